// The objects through which files leave the browser: the data object that carries a file list
// onto the clipboard or into a drag, the enumerator of its formats, and the drop source that
// follows the mouse buttons during a drag. Each lives as long as its references; the last
// Release frees it.
#pragma once

#include "platform/win32/WinOle.h"

// The most formats one data object holds.
constexpr int FILE_DATA_OBJECT_FORMATS = 8;

class CFileDataObject : public CComObjectBase<ComInterface<IDataObject, &IID_IDataObject>> {
public:
    // Empty, with one reference.
    CFileDataObject();

    // The first entry of the same format and aspect whose storage the request shares: a global
    // block is handed out as it is, with the object itself as the medium's releaser (one
    // reference added), so the receiver never frees the block, which stays valid while the
    // object lives; a stream is copied into a new stream on global memory. E_INVALIDARG for no
    // match and for a match without data; E_OUTOFMEMORY when a stream cannot be copied.
    [[nodiscard]] HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    [[nodiscard]] HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    // S_OK for a matching entry, else S_FALSE.
    [[nodiscard]] HRESULT QueryGetData(FORMATETC* format) override;
    [[nodiscard]] HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) override;
    // Takes over the medium (release must be set, else E_INVALIDARG): it replaces the data of an
    // entry of the same format, storage and aspect (a medium without data changes nothing),
    // else takes the first free entry; E_OUTOFMEMORY when all are in use.
    [[nodiscard]] HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    // An enumerator over the entries in use; E_INVALIDARG when there are none.
    [[nodiscard]] HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override;
    [[nodiscard]] HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                  DWORD* connection) override;
    [[nodiscard]] HRESULT DUnadvise(DWORD connection) override;
    [[nodiscard]] HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) override;

protected:
    // Releases every stored medium.
    virtual ~CFileDataObject();

private:
    FORMATETC m_formats[FILE_DATA_OBJECT_FORMATS] = {};
    STGMEDIUM m_media[FILE_DATA_OBJECT_FORMATS] = {};
};

// Puts a global block into a data object under a format (aspect content, index -1, storage
// global memory), handing it the right to free the block. The block is freed here when the
// object refuses it.
[[nodiscard]] HRESULT SetDataHGlobal(IDataObject* data, CLIPFORMAT format, HGLOBAL block);

class CFormatEtcEnumerator
    : public CComObjectBase<ComInterface<IEnumFORMATETC, &IID_IEnumFORMATETC>> {
public:
    CFormatEtcEnumerator(const FORMATETC* formats, ULONG count, ULONG position);

    // Copies at most the remaining entries and advances; S_OK only when all asked for came.
    [[nodiscard]] HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) override;
    [[nodiscard]] HRESULT Skip(ULONG count) override;
    [[nodiscard]] HRESULT Reset() override;
    [[nodiscard]] HRESULT Clone(IEnumFORMATETC** enumerator) override;

protected:
    virtual ~CFormatEtcEnumerator() = default;

private:
    FORMATETC m_formats[FILE_DATA_OBJECT_FORMATS] = {};
    ULONG m_count;
    ULONG m_position;
};

// A new enumerator with one reference over a copy of the formats: E_INVALIDARG for no array or
// a count below 1, E_OUTOFMEMORY for more than 8 or no memory.
[[nodiscard]] HRESULT CreateFormatEtcEnumerator(IEnumFORMATETC** enumerator,
                                                const FORMATETC* formats, int count);

class CFileDropSource : public CComObjectBase<ComInterface<IDropSource, &IID_IDropSource>> {
public:
    // Holds the data object being dragged (one reference), released with the source.
    explicit CFileDropSource(IDataObject* data);

    // Escape cancels. The mouse buttons held at the first call are remembered: while one of
    // them is down the same set goes on and a changed set cancels; with none of them down the
    // drop happens.
    [[nodiscard]] HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    [[nodiscard]] HRESULT GiveFeedback(DWORD effect) override;

protected:
    virtual ~CFileDropSource();

private:
    DWORD m_buttons = 0;
    bool m_started = false;
    IDataObject* m_data;
};
