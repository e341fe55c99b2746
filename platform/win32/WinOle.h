// OLE data transfer, Linux form: the COM-shaped interfaces of data objects, format enumerators,
// drop sources and drop targets, the storage medium that carries data between them, streams on
// movable global memory, registered clipboard formats and the clipboard that holds one data
// object. Objects are reference-counted and used on the user-interface thread; their counts are
// kept with atomic operations all the same.
#pragma once

#include "platform/win32/WinCom.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

extern const IID IID_IDataObject;
extern const IID IID_IEnumFORMATETC;
extern const IID IID_IDropSource;
extern const IID IID_IDropTarget;
extern const IID IID_ISequentialStream;
extern const IID IID_IStream;

// Drop effects.
typedef DWORD DROPEFFECT;
constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;
constexpr DWORD DROPEFFECT_SCROLL = 0x80000000u;

// The key state bit of the Alt key in the key states of a drag (the mouse buttons, Shift and
// Ctrl are the MK_ bits of the window messages).
constexpr DWORD MK_ALT = 0x20;

// Clipboard formats: the predefined ones and the registered ones from 0xC000.
typedef WORD CLIPFORMAT;
constexpr CLIPFORMAT CF_TEXT = 1;
constexpr CLIPFORMAT CF_DIB = 8;
constexpr CLIPFORMAT CF_UNICODETEXT = 13;
constexpr CLIPFORMAT CF_HDROP = 15;

// The id of a named format, the same for the same name (ASCII case ignored) for the whole run;
// 0 with ERROR_INVALID_PARAMETER for an empty name, with ERROR_NOT_ENOUGH_MEMORY when the 16384 ids
// are used up.
UINT RegisterClipboardFormat(LPCSTR name);
// The name of a registered format (cut to the buffer, NUL-terminated); its length, 0 for a
// predefined or unknown format.
int GetClipboardFormatName(UINT format, LPSTR buffer, int size);

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DATADIR_GET = 1;

constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;

struct DVTARGETDEVICE;

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

class IStream;

// The carrier of one format's data. The receiver of a medium releases it with ReleaseStgMedium:
// with a releaser the releaser is released (the data stays its owner's), without one the data
// itself is freed.
struct STGMEDIUM {
    DWORD tymed;
    union {
        HGLOBAL hGlobal;
        IStream* pstm;
    };
    IUnknown* pUnkForRelease;
};
void ReleaseStgMedium(STGMEDIUM* medium);

// The description of a stream for Stat: only the size and the type are filled.
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_NONAME = 1;
struct STATSTG {
    WCHAR* pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

class ISequentialStream : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT Read(void* buffer, ULONG bytes, ULONG* read) = 0;
    [[nodiscard]] virtual HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) = 0;

protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
public:
    [[nodiscard]] virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin,
                                       ULARGE_INTEGER* position) = 0;
    [[nodiscard]] virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
    [[nodiscard]] virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes,
                                         ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
    [[nodiscard]] virtual HRESULT Commit(DWORD flags) = 0;
    [[nodiscard]] virtual HRESULT Revert() = 0;
    [[nodiscard]] virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes,
                                             DWORD type) = 0;
    [[nodiscard]] virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes,
                                               DWORD type) = 0;
    [[nodiscard]] virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
    [[nodiscard]] virtual HRESULT Clone(IStream** stream) = 0;

protected:
    ~IStream() = default;
};

// A stream over a movable block (null: a new empty one), with one reference. The stream grows
// the block as it is written; with deleteOnRelease the last Release frees the block.
[[nodiscard]] HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream);

class IEnumFORMATETC : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumFORMATETC** enumerator) = 0;

protected:
    ~IEnumFORMATETC() = default;
};

class IAdviseSink;
class IEnumSTATDATA;

class IDataObject : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    [[nodiscard]] virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    [[nodiscard]] virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    [[nodiscard]] virtual HRESULT GetCanonicalFormatEtc(FORMATETC* format,
                                                        FORMATETC* canonical) = 0;
    [[nodiscard]] virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    [[nodiscard]] virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) = 0;
    [[nodiscard]] virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                          DWORD* connection) = 0;
    [[nodiscard]] virtual HRESULT DUnadvise(DWORD connection) = 0;
    [[nodiscard]] virtual HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) = 0;

protected:
    ~IDataObject() = default;
};

class IDropSource : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    [[nodiscard]] virtual HRESULT GiveFeedback(DWORD effect) = 0;

protected:
    ~IDropSource() = default;
};

struct POINTL {
    LONG x;
    LONG y;
};

class IDropTarget : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                            DWORD* effect) = 0;
    [[nodiscard]] virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    [[nodiscard]] virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point,
                                       DWORD* effect) = 0;

protected:
    ~IDropTarget() = default;
};

// The clipboard, Linux form: it holds one data object of this process. The framework connects
// it to the desktop's clipboard through a bridge; without one the clipboard serves this process
// alone.
class IClipboardBridge {
public:
    // Offers the data object's formats to other programs (null: empties the clipboard).
    [[nodiscard]] virtual HRESULT Publish(IDataObject* data) = 0;
    // A data object over what the clipboard holds now, with one reference; E_FAIL when empty.
    [[nodiscard]] virtual HRESULT Fetch(IDataObject** data) = 0;
    // Whether the clipboard still holds what this process published last.
    virtual BOOL OwnsClipboard() = 0;
    // Whether another program's data offers the format, from the list of types the bridge keeps
    // since the clipboard last changed: asking here never waits for the other program.
    virtual BOOL Offers(CLIPFORMAT format) = 0;
    // How many times the desktop's clipboard has changed since the bridge was made.
    virtual unsigned Changes() const = 0;

protected:
    ~IClipboardBridge() = default;
};
// Installs the bridge (null: this process's clipboard only). Not owned.
void SetClipboardBridge(IClipboardBridge* bridge);

// Puts a data object on the clipboard (one reference held) in place of the one before; null
// empties it.
[[nodiscard]] HRESULT OleSetClipboard(IDataObject* data);
// The clipboard's data object with one reference added; CLIPBRD_E_CANT_OPEN when it is empty.
[[nodiscard]] HRESULT OleGetClipboard(IDataObject** data);
// Keeps the clipboard's data but lets its object go: the data is copied into a holder of its
// own (the file-list formats and registered formats, see WinOleMime.h).
[[nodiscard]] HRESULT OleFlushClipboard();
// S_OK when the data object is the one the clipboard holds, else S_FALSE.
[[nodiscard]] HRESULT OleIsCurrentClipboard(IDataObject* data);
// S_OK when the clipboard holds data of the format (this process's own object asked, another
// program's from the bridge's list), else S_FALSE.
[[nodiscard]] HRESULT OleQueryClipboard(CLIPFORMAT format);
// A number that changes whenever what the clipboard holds changes, through this process or
// another program: what was worked out from its content holds while the number stays.
DWORD GetClipboardSequenceNumber();
