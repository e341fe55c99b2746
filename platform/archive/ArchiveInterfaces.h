// The archive library's interface as the archive client calls it: class and interface ids,
// reference-counted COM-style objects, property values, and CreateObject, which hands out a
// handler for one archive format. The handlers read through libarchive; each enables only its
// own format and filters, so no external program is ever started.
#pragma once

#include "platform/win32/WinCom.h"
#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

// Text of the library's interfaces: UTF-16 behind a 32-bit byte count, as SysAllocStringLen
// makes it. Freed with SysFreeString; a secret is wiped first with SecureFreeString.
typedef WCHAR* BSTR;
BSTR SysAllocStringLen(const WCHAR* text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);
void SecureFreeString(BSTR text);
// A BSTR of UTF-8 text; null without memory.
BSTR Utf8ToBstr(const char* text);

typedef uint16_t VARTYPE;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_LPSTR = 30;
constexpr VARTYPE VT_LPWSTR = 31;
constexpr VARTYPE VT_FILETIME = 64;
constexpr int16_t VARIANT_TRUE = -1;
constexpr int16_t VARIANT_FALSE = 0;

struct PROPVARIANT {
    VARTYPE vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        int16_t boolVal;
        uint8_t bVal;
        uint16_t uiVal;
        uint32_t ulVal;
        uint64_t uhVal;
        FILETIME filetime;
        BSTR bstrVal;
        char* pszVal;
        WCHAR* pwszVal;
    };
};
// Frees what the value owns (a BSTR; VT_LPSTR and VT_LPWSTR from malloc) and empties it.
void PropVariantClear(PROPVARIANT* value);

typedef uint32_t PROPID;
// Item and archive properties.
constexpr PROPID kpidMainSubfile = 1;
constexpr PROPID kpidPath = 3;
constexpr PROPID kpidName = 4;
constexpr PROPID kpidIsDir = 6;
constexpr PROPID kpidSize = 7;
constexpr PROPID kpidPackSize = 8;
constexpr PROPID kpidAttrib = 9;
constexpr PROPID kpidCTime = 10;
constexpr PROPID kpidATime = 11;
constexpr PROPID kpidMTime = 12;
constexpr PROPID kpidEncrypted = 15;
constexpr PROPID kpidCRC = 19;
// The item's POSIX mode (type and permission bits), VT_UI4.
constexpr PROPID kpidPosixAttrib = 53;
// The target of a symbolic or hard link, VT_BSTR; absent for other items.
constexpr PROPID kpidLinkTarget = 54;

// Attribute bits of kpidAttrib. With FILE_ATTRIBUTE_UNIX_EXTENSION the high 16 bits hold the
// POSIX mode.
constexpr uint32_t FILE_ATTRIBUTE_UNIX_EXTENSION = 0x8000;

// Results of IArchiveExtractCallback::SetOperationResult.
constexpr int32_t kOperationOK = 0;
constexpr int32_t kOperationUnsupportedMethod = 1;
constexpr int32_t kOperationDataError = 2;
constexpr int32_t kOperationCRCError = 3;
constexpr int32_t kOperationUnavailable = 4;
constexpr int32_t kOperationUnexpectedEnd = 5;
constexpr int32_t kOperationWrongPassword = 9;
// A write to the item's stream failed (the sink refused more bytes or its medium did).
constexpr int32_t kOperationWriteError = 10;

// Ask modes of IArchiveExtractCallback::GetStream and PrepareOperation.
constexpr int32_t kAskExtract = 0;
constexpr int32_t kAskTest = 1;
constexpr int32_t kAskSkip = 2;

class ISequentialInStream : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;
};

class ISequentialOutStream : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};

class IInStream : public ISequentialInStream {
public:
    // origin 0 from the start, 1 from the position, 2 from the end.
    [[nodiscard]] virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
};

class IStreamGetSize : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT GetSize(uint64_t* size) = 0;
};

class IProgress : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT SetTotal(uint64_t total) = 0;
    [[nodiscard]] virtual HRESULT SetCompleted(const uint64_t* completed) = 0;
};

class IArchiveOpenCallback : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
    [[nodiscard]] virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

class IArchiveOpenVolumeCallback : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT GetProperty(PROPID property, PROPVARIANT* value) = 0;
    [[nodiscard]] virtual HRESULT GetStream(const WCHAR* name, IInStream** stream) = 0;
};

class IArchiveOpenSetSubArchiveName : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT SetSubArchiveName(const WCHAR* name) = 0;
};

class ICryptoGetTextPassword : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;
};

class IArchiveExtractCallback : public IProgress {
public:
    [[nodiscard]] virtual HRESULT GetStream(uint32_t index, ISequentialOutStream** stream,
                                            int32_t askMode) = 0;
    [[nodiscard]] virtual HRESULT PrepareOperation(int32_t askMode) = 0;
    [[nodiscard]] virtual HRESULT SetOperationResult(int32_t result) = 0;
};

class IInArchive : public IUnknown {
public:
    // 0 when the stream holds this format, anything else when not.
    [[nodiscard]] virtual HRESULT Open(IInStream* stream, const uint64_t* maxCheckStartPosition,
                                       IArchiveOpenCallback* callback) = 0;
    virtual HRESULT Close() = 0;
    [[nodiscard]] virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
    [[nodiscard]] virtual HRESULT GetProperty(uint32_t index, PROPID property,
                                              PROPVARIANT* value) = 0;
    // Null indices with the count 0xFFFFFFFF: every item.
    [[nodiscard]] virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                                          IArchiveExtractCallback* callback) = 0;
    [[nodiscard]] virtual HRESULT GetArchiveProperty(PROPID property, PROPVARIANT* value) = 0;
};

class IInArchiveGetStream : public IUnknown {
public:
    // The item's content as a stream that also answers IInStream and IStreamGetSize.
    [[nodiscard]] virtual HRESULT GetStream(uint32_t index, ISequentialInStream** stream) = 0;
};

// Interface ids: 23170F69-40C1-278A-0000-00GG00II0000.
extern const GUID IID_IProgress;
extern const GUID IID_ISequentialInStream;
extern const GUID IID_ISequentialOutStream;
extern const GUID IID_IInStream;
extern const GUID IID_IStreamGetSize;
extern const GUID IID_ICryptoGetTextPassword;
extern const GUID IID_IArchiveOpenCallback;
extern const GUID IID_IArchiveExtractCallback;
extern const GUID IID_IArchiveOpenVolumeCallback;
extern const GUID IID_IInArchiveGetStream;
extern const GUID IID_IArchiveOpenSetSubArchiveName;
extern const GUID IID_IInArchive;
extern const GUID IID_IOutArchive;

// The class id of a format byte: 23170F69-40C1-278A-1000-000110XX0000.
GUID MakeArchiveClassId(uint8_t formatByte);

// A new handler (one reference) of the format the class id names, for the interface
// IID_IInArchive. CLASS_E_CLASSNOTAVAILABLE for a format that is not read here,
// E_NOINTERFACE for another interface, E_OUTOFMEMORY.
[[nodiscard]] HRESULT CreateObject(const GUID* classId, const GUID* interfaceId, void** object);

// The most items a handler lists, the longest item path it takes (in bytes; longer ones are left
// out of the listing and cannot be extracted), and the budget of bytes that one reading of an
// item for viewing may give: past 1 GiB only while within 200 times the archive bytes read.
constexpr uint32_t ARCHIVE_MAX_ITEMS = 4000000;
constexpr uint32_t ARCHIVE_MAX_PATH_BYTES = 4096;
constexpr uint64_t ARCHIVE_VIEW_BYTES_FLOOR = 1ull << 30;
constexpr uint64_t ARCHIVE_VIEW_RATIO = 200;
// Whether a reading for viewing that has produced `produced` bytes from `consumed` archive bytes
// has passed its budget.
[[nodiscard]] bool ArchiveViewBudgetExceeded(uint64_t produced, uint64_t consumed);
