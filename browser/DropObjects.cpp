/*
 * Holds clipboard and drag data as pairs of format and medium in two arrays that share an index,
 * and hands them out through the OLE interfaces. SetDataHGlobal is the way in for global memory:
 * it passes a block to SetData, which stores it, and GetData later looks it up by format.
 * EnumFormatEtc copies the formats into a separate enumerator, so later changes to the data object
 * don't reach an enumeration under way. The drop source keeps the data object referenced and
 * decides from the mouse buttons whether a drag goes on, drops or cancels.
 */
#include "browser/DropObjects.h"

#include "platform/win32/WinGlobalMemory.h"

#include <algorithm>
#include <new>

namespace {

// The mouse buttons of a drag's key state (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON).
constexpr DWORD kMouseButtons = 0x0001 | 0x0002 | 0x0010;

// Only global memory and streams can count as data. A medium of any other storage kind reads as
// empty, whatever its handle holds.
bool MediumHasData(const STGMEDIUM& medium) {
    switch (medium.tymed) {
    case TYMED_HGLOBAL:
        return medium.hGlobal != nullptr;
    case TYMED_ISTREAM:
        return medium.pstm != nullptr;
    default:
        return false;
    }
}

// A copy of a stored stream on new global memory, rewound; the stored one is read from its
// start.
[[nodiscard]] HRESULT CopyStream(IStream* stored, IStream** copy) {
    *copy = nullptr;
    // STATFLAG_NONAME leaves the stream's name out, so there is no name string to free here; only
    // the size is used.
    STATSTG stat = {};
    if (FAILED(stored->Stat(&stat, STATFLAG_NONAME)))
        return E_OUTOFMEMORY;
    IStream* created = nullptr;
    // TRUE makes the new stream own its global block, which goes with the stream's last reference.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &created)))
        return E_OUTOFMEMORY;
    LARGE_INTEGER start = {};
    ULARGE_INTEGER read = {}, written = {};
    // The stored stream is rewound first because an earlier copy left its position at the end. A
    // short write counts as a failure, and the new stream is rewound because CopyTo leaves it at
    // its end, where a receiver would read nothing.
    if (FAILED(stored->Seek(start, STREAM_SEEK_SET, nullptr)) ||
        FAILED(stored->CopyTo(created, stat.cbSize, &read, &written)) ||
        written.QuadPart != stat.cbSize.QuadPart ||
        FAILED(created->Seek(start, STREAM_SEEK_SET, nullptr))) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    *copy = created;
    return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CFileDataObject

CFileDataObject::CFileDataObject() = default;

CFileDataObject::~CFileDataObject() {
    // A medium without data may still carry a releaser, whose reference must be given back, so
    // both are tested.
    for (STGMEDIUM& medium : m_media)
        if (MediumHasData(medium) || medium.pUnkForRelease != nullptr)
            ReleaseStgMedium(&medium);
}

HRESULT CFileDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (format == nullptr || medium == nullptr)
        return E_INVALIDARG;
    *medium = STGMEDIUM{};
    for (int i = 0; i < FILE_DATA_OBJECT_FORMATS; ++i) {
        const FORMATETC& entry = m_formats[i];
        // A cfFormat of 0 marks a free entry. Storage kinds are bits and one shared bit is enough:
        // a request for TYMED_HGLOBAL | TYMED_ISTREAM (1 | 4 = 5) meets a stream entry, since 4 &
        // 5 is 4.
        if (entry.cfFormat == 0 || entry.cfFormat != format->cfFormat ||
            entry.dwAspect != format->dwAspect || (entry.tymed & format->tymed) == 0)
            continue;
        const STGMEDIUM& stored = m_media[i];
        if (!MediumHasData(stored))
            return E_INVALIDARG;
        if (stored.tymed == TYMED_HGLOBAL) {
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = stored.hGlobal;
            // With a releaser set, ReleaseStgMedium calls Release on it instead of freeing the
            // block. The AddRef below is the reference that call gives back; without it the
            // receiver would drop one that belongs to somebody else.
            medium->pUnkForRelease = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        if (stored.tymed == TYMED_ISTREAM) {
            IStream* copy = nullptr;
            if (CopyStream(stored.pstm, &copy) != S_OK)
                return E_OUTOFMEMORY;
            medium->tymed = TYMED_ISTREAM;
            medium->pstm = copy;
            // The stored medium keeps its own reference to its releaser, so the copy needs another
            // one for the receiver to drop.
            medium->pUnkForRelease = stored.pUnkForRelease;
            if (medium->pUnkForRelease != nullptr)
                medium->pUnkForRelease->AddRef();
            return S_OK;
        }
        return E_INVALIDARG;
    }
    return E_INVALIDARG;
}

// Filling storage supplied by the caller is not offered; data leaves through GetData.
HRESULT CFileDataObject::GetDataHere(FORMATETC*, STGMEDIUM*) {
    return E_NOTIMPL;
}

HRESULT CFileDataObject::QueryGetData(FORMATETC* format) {
    if (format == nullptr)
        return S_FALSE;
    // The same test as in GetData, so a request accepted here finds the same entry there.
    for (const FORMATETC& entry : m_formats)
        if (entry.cfFormat != 0 && entry.cfFormat == format->cfFormat &&
            entry.dwAspect == format->dwAspect && (entry.tymed & format->tymed) != 0)
            return S_OK;
    return S_FALSE;
}

// Formats are not told apart by target device, so each is its own canonical form; the device
// pointer is cleared so that the caller reads no stray value.
HRESULT CFileDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical) {
    if (canonical != nullptr)
        canonical->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

// On an error the medium stays the caller's. A call without release is refused because the object
// would then need its own copy of the data. Unlike GetData, the storage kinds must be equal here:
// a format offered as 5 does not replace an entry stored as 1.
HRESULT CFileDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) {
    if (!release || format == nullptr || medium == nullptr || format->cfFormat == 0)
        return E_INVALIDARG;
    for (int i = 0; i < FILE_DATA_OBJECT_FORMATS; ++i) {
        FORMATETC& entry = m_formats[i];
        if (entry.cfFormat == format->cfFormat && entry.tymed == format->tymed &&
            entry.dwAspect == format->dwAspect) {
            if (!MediumHasData(*medium))
                return S_OK;
            // The old medium must go before it is overwritten, or its block or stream would leak.
            ReleaseStgMedium(&m_media[i]);
            m_media[i] = *medium;
            return S_OK;
        }
    }
    // Free entries are looked for only after the whole table has been searched for a match, so new
    // data for a known format replaces the old. Entries fill from the front and are not emptied
    // again, which EnumFormatEtc relies on.
    for (int i = 0; i < FILE_DATA_OBJECT_FORMATS; ++i) {
        if (m_formats[i].cfFormat != 0)
            continue;
        if (!MediumHasData(*medium))
            return S_OK;
        m_formats[i] = *format;
        // A target device would be the caller's memory: the object keeps none.
        m_formats[i].ptd = nullptr;
        // The plain copy of the structure is the transfer of ownership: from here the object
        // releases the handle.
        m_media[i] = *medium;
        return S_OK;
    }
    return E_OUTOFMEMORY;
}

HRESULT CFileDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** enumerator) {
    if (enumerator == nullptr)
        return E_INVALIDARG;
    *enumerator = nullptr;
    // The entries in use form an unbroken run from index 0, so the first free one gives their
    // count. The direction argument is ignored.
    int used = 0;
    while (used < FILE_DATA_OBJECT_FORMATS && m_formats[used].cfFormat != 0)
        ++used;
    if (used == 0)
        return E_INVALIDARG;
    return CreateFormatEtcEnumerator(enumerator, m_formats, used);
}

// Change notifications are not offered. The connection is set to 0 so that the caller holds no
// stray number.
HRESULT CFileDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD* connection) {
    if (connection != nullptr)
        *connection = 0;
    return E_NOTIMPL;
}

HRESULT CFileDataObject::DUnadvise(DWORD) {
    return OLE_E_NOCONNECTION;
}

HRESULT CFileDataObject::EnumDAdvise(IEnumSTATDATA** enumerator) {
    if (enumerator != nullptr)
        *enumerator = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT SetDataHGlobal(IDataObject* data, CLIPFORMAT format, HGLOBAL block) {
    // A null data object also ends with the block freed, so the caller must not touch the block
    // after a failed call.
    GlobalMemoryGuard owned(block); // until the object takes it
    if (data == nullptr || block == nullptr)
        return E_INVALIDARG;
    FORMATETC entry = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = block;
    HRESULT result = data->SetData(&entry, &medium, TRUE);
    // The object now owns the block; if the guard kept it, the block would be freed twice.
    if (SUCCEEDED(result))
        owned.Release();
    return result;
}

// ---------------------------------------------------------------------------------------------
// CFormatEtcEnumerator

CFormatEtcEnumerator::CFormatEtcEnumerator(const FORMATETC* formats, ULONG count, ULONG position)
    : m_count(std::min<ULONG>(count, FILE_DATA_OBJECT_FORMATS)),
      m_position(std::min(position, m_count)) {
    // m_count is declared before m_position and so is ready when the position is limited to it.
    // That keeps m_position <= m_count from the start.
    std::copy(formats, formats + m_count, m_formats);
}

// With three entries and the position at 2, a call for two copies one, moves the position to 3 and
// returns S_FALSE with 1 fetched. A call for none succeeds even without an array.
HRESULT CFormatEtcEnumerator::Next(ULONG count, FORMATETC* formats, ULONG* fetched) {
    if (fetched != nullptr)
        *fetched = 0;
    if (formats == nullptr && count > 0)
        return E_INVALIDARG;
    // The subtraction cannot wrap below zero, because the position never passes the count.
    ULONG copied = std::min(count, m_count - m_position);
    std::copy(m_formats + m_position, m_formats + m_position + copied, formats);
    m_position += copied;
    if (fetched != nullptr)
        *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
}

// Skipping past the end stops at the end: 5 asked with 3 left moves by 3 and returns S_FALSE.
HRESULT CFormatEtcEnumerator::Skip(ULONG count) {
    ULONG skipped = std::min(count, m_count - m_position);
    m_position += skipped;
    return skipped == count ? S_OK : S_FALSE;
}

HRESULT CFormatEtcEnumerator::Reset() {
    m_position = 0;
    return S_OK;
}

// The clone starts at the current position and then moves independently of this enumerator.
HRESULT CFormatEtcEnumerator::Clone(IEnumFORMATETC** enumerator) {
    if (enumerator == nullptr)
        return E_INVALIDARG;
    *enumerator = new (std::nothrow) CFormatEtcEnumerator(m_formats, m_count, m_position);
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateFormatEtcEnumerator(IEnumFORMATETC** enumerator, const FORMATETC* formats,
                                  int count) {
    if (enumerator == nullptr)
        return E_INVALIDARG;
    *enumerator = nullptr;
    // A negative count must be caught before the cast to ULONG, which would turn it into a huge
    // one.
    if (formats == nullptr || count < 1)
        return E_INVALIDARG;
    // Too many formats are refused here, whereas the constructor would silently cut the list.
    if (count > FILE_DATA_OBJECT_FORMATS)
        return E_OUTOFMEMORY;
    *enumerator = new (std::nothrow) CFormatEtcEnumerator(formats, static_cast<ULONG>(count), 0);
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------------
// CFileDropSource

CFileDropSource::CFileDropSource(IDataObject* data) : m_data(data) {
    if (m_data != nullptr)
        m_data->AddRef();
}

CFileDropSource::~CFileDropSource() {
    if (m_data != nullptr)
        m_data->Release();
}

// Say the drag began with the left button, 0x1. A later 0x1 goes on, 0x3 cancels because the right
// button joined, and 0 drops. If no button is down at the first call, the drop happens at once.
HRESULT CFileDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    if (escapePressed)
        return DRAGDROP_S_CANCEL;
    // The mask removes Shift and Ctrl, so pressing them during a drag doesn't count as a changed
    // set.
    DWORD buttons = keyState & kMouseButtons;
    if (!m_started) {
        // A separate flag marks the first call, since an m_buttons of 0 can also be a remembered
        // set.
        m_started = true;
        m_buttons = buttons;
    }
    // Releasing the buttons the drag began with drops; pressing another one while they are
    // down cancels.
    if ((buttons & m_buttons) == 0)
        return DRAGDROP_S_DROP;
    return buttons == m_buttons ? S_OK : DRAGDROP_S_CANCEL;
}

HRESULT CFileDropSource::GiveFeedback(DWORD) {
    return DRAGDROP_S_USEDEFAULTCURSORS;
}
