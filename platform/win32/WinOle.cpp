#include "platform/win32/WinOle.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinOleMime.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDropSource = {0x00000121, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDropTarget = {0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0, 0xAA, 0, 0x44, 0x77, 0x3D}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---------------------------------------------------------------------------------------------
// Registered formats

namespace {

constexpr UINT kFirstRegisteredFormat = 0xC000;
constexpr size_t kRegisteredFormatLimit = 0x4000;

struct FormatTable {
    std::mutex lock;
    std::vector<std::string> names; // index + 0xC000 is the id
};

FormatTable& Formats() {
    static FormatTable table;
    return table;
}

bool SameNameIgnoringAsciiCase(const std::string& a, const char* b) {
    size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

UINT RegisterClipboardFormat(LPCSTR name) {
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    FormatTable& table = Formats();
    std::lock_guard<std::mutex> guard(table.lock);
    for (size_t i = 0; i < table.names.size(); ++i)
        if (SameNameIgnoringAsciiCase(table.names[i], name))
            return kFirstRegisteredFormat + static_cast<UINT>(i);
    if (table.names.size() >= kRegisteredFormatLimit) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    try {
        table.names.emplace_back(name);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return kFirstRegisteredFormat + static_cast<UINT>(table.names.size() - 1);
}

int GetClipboardFormatName(UINT format, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    buffer[0] = '\0';
    FormatTable& table = Formats();
    std::lock_guard<std::mutex> guard(table.lock);
    if (format < kFirstRegisteredFormat || format - kFirstRegisteredFormat >= table.names.size())
        return 0;
    const std::string& name = table.names[format - kFirstRegisteredFormat];
    size_t length = std::min(name.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// ---------------------------------------------------------------------------------------------
// Media and streams

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (medium == nullptr)
        return;
    if (medium->pUnkForRelease != nullptr) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL) {
        if (medium->hGlobal != nullptr)
            GlobalFree(medium->hGlobal);
    } else if (medium->tymed == TYMED_ISTREAM) {
        if (medium->pstm != nullptr)
            medium->pstm->Release();
    }
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

namespace {

class CGlobalStream final
    : public CComObjectBase<ComInterface<IStream, &IID_ISequentialStream, &IID_IStream>> {
public:
    CGlobalStream(HGLOBAL block, BOOL deleteOnRelease, ULONGLONG size)
        : m_block(block), m_delete(deleteOnRelease), m_size(size) {}

    HRESULT Read(void* buffer, ULONG bytes, ULONG* read) override {
        if (read != nullptr)
            *read = 0;
        if (buffer == nullptr && bytes > 0)
            return STG_E_INVALIDPOINTER;
        ULONGLONG available = m_position < m_size ? m_size - m_position : 0;
        ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(bytes, available));
        if (count > 0) {
            auto* data = static_cast<const char*>(GlobalLock(m_block));
            if (data == nullptr)
                return E_FAIL;
            std::memcpy(buffer, data + m_position, count);
            GlobalUnlock(m_block);
            m_position += count;
        }
        if (read != nullptr)
            *read = count;
        return count == bytes ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) override {
        if (written != nullptr)
            *written = 0;
        if (buffer == nullptr && bytes > 0)
            return STG_E_INVALIDPOINTER;
        if (bytes == 0)
            return S_OK;
        ULONGLONG end = m_position + bytes;
        if (end > m_size && Resize(end) != S_OK)
            return STG_E_MEDIUMFULL;
        auto* data = static_cast<char*>(GlobalLock(m_block));
        if (data == nullptr)
            return E_FAIL;
        std::memcpy(data + m_position, buffer, bytes);
        GlobalUnlock(m_block);
        m_position = end;
        if (written != nullptr)
            *written = bytes;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        LONGLONG base;
        switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(m_position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(m_size);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        LONGLONG target = base + move.QuadPart;
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        m_position = static_cast<ULONGLONG>(target);
        if (position != nullptr)
            position->QuadPart = m_position;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER size) override { return Resize(size.QuadPart); }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override {
        if (read != nullptr)
            read->QuadPart = 0;
        if (written != nullptr)
            written->QuadPart = 0;
        if (target == nullptr)
            return STG_E_INVALIDPOINTER;
        ULONGLONG available = m_position < m_size ? m_size - m_position : 0;
        ULONGLONG count = std::min(bytes.QuadPart, available);
        ULONGLONG done = 0;
        while (done < count) {
            ULONG chunk = static_cast<ULONG>(std::min<ULONGLONG>(count - done, 1u << 30));
            auto* data = static_cast<const char*>(GlobalLock(m_block));
            if (data == nullptr)
                return E_FAIL;
            ULONG put = 0;
            HRESULT result = target->Write(data + m_position, chunk, &put);
            GlobalUnlock(m_block);
            m_position += put;
            done += put;
            if (written != nullptr)
                written->QuadPart = done;
            if (read != nullptr)
                read->QuadPart = done;
            if (FAILED(result))
                return result;
        }
        return S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        stat->pwcsName = nullptr;
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_size;
        return S_OK;
    }
    HRESULT Clone(IStream** stream) override {
        if (stream != nullptr)
            *stream = nullptr;
        return E_NOTIMPL;
    }

private:
    ~CGlobalStream() override {
        if (m_delete && m_block != nullptr)
            GlobalFree(m_block);
    }

    HRESULT Resize(ULONGLONG size) {
        if (size > 0x7FFFFFFFull)
            return STG_E_MEDIUMFULL;
        if (size > GlobalSize(m_block)) {
            HGLOBAL grown = m_block == nullptr
                                ? GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size))
                                : GlobalReAlloc(m_block, static_cast<SIZE_T>(size), GMEM_MOVEABLE);
            if (grown == nullptr)
                return E_OUTOFMEMORY;
            m_block = grown;
        }
        m_size = size;
        return S_OK;
    }

    HGLOBAL m_block;
    BOOL m_delete;
    ULONGLONG m_size;
    ULONGLONG m_position = 0;
};

} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream) {
    if (stream == nullptr)
        return E_INVALIDARG;
    *stream = nullptr;
    ULONGLONG size = block != nullptr ? GlobalSize(block) : 0;
    auto* created = new (std::nothrow) CGlobalStream(block, deleteOnRelease, size);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    *stream = created;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The clipboard

namespace {

struct ClipboardState {
    std::mutex lock;
    IClipboardBridge* bridge = nullptr;
    IDataObject* data = nullptr; // the object this process put there, held
    DWORD sets = 0;              // how many times this process put something there
};

ClipboardState& Clipboard() {
    static ClipboardState state;
    return state;
}

} // namespace

void SetClipboardBridge(IClipboardBridge* bridge) {
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> guard(state.lock);
    state.bridge = bridge;
}

HRESULT OleSetClipboard(IDataObject* data) {
    ClipboardState& state = Clipboard();
    IDataObject* previous = nullptr;
    HRESULT result = S_OK;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.bridge != nullptr)
            result = state.bridge->Publish(data);
        if (SUCCEEDED(result)) {
            if (data != nullptr)
                data->AddRef();
            previous = state.data;
            state.data = data;
            ++state.sets;
        }
    }
    // Released outside the lock: a last Release may run code that asks the clipboard.
    if (previous != nullptr)
        previous->Release();
    return result;
}

HRESULT OleGetClipboard(IDataObject** data) {
    if (data == nullptr)
        return E_INVALIDARG;
    *data = nullptr;
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.bridge != nullptr && !state.bridge->OwnsClipboard())
        return state.bridge->Fetch(data);
    if (state.data == nullptr)
        return CLIPBRD_E_CANT_OPEN;
    state.data->AddRef();
    *data = state.data;
    return S_OK;
}

DWORD GetClipboardSequenceNumber() {
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.sets + (state.bridge != nullptr ? state.bridge->Changes() : 0);
}

HRESULT OleFlushClipboard() {
    ClipboardState& state = Clipboard();
    IDataObject* current = nullptr;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.data == nullptr || (state.bridge != nullptr && !state.bridge->OwnsClipboard()))
            return S_OK;
        current = state.data;
        current->AddRef();
    }
    MimeData snapshot;
    HRESULT result = ExportDataObjectAsMime(current, &snapshot);
    IDataObject* holder = nullptr;
    if (SUCCEEDED(result))
        result = CreateMimeDataObject(snapshot, &holder);
    if (SUCCEEDED(result)) {
        std::lock_guard<std::mutex> guard(state.lock);
        // Only when nobody has put something else there meanwhile.
        if (state.data == current) {
            state.data = holder;
            holder = current;
        }
    }
    if (holder != nullptr)
        holder->Release();
    current->Release();
    return result;
}

HRESULT OleIsCurrentClipboard(IDataObject* data) {
    ClipboardState& state = Clipboard();
    std::lock_guard<std::mutex> guard(state.lock);
    if (data == nullptr || state.data != data)
        return S_FALSE;
    if (state.bridge != nullptr && !state.bridge->OwnsClipboard())
        return S_FALSE;
    return S_OK;
}

HRESULT OleQueryClipboard(CLIPFORMAT format) {
    ClipboardState& state = Clipboard();
    IDataObject* data = nullptr;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.bridge != nullptr && !state.bridge->OwnsClipboard())
            return state.bridge->Offers(format) ? S_OK : S_FALSE;
        if (state.data == nullptr)
            return S_FALSE;
        data = state.data;
        data->AddRef();
    }
    FORMATETC wanted = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    const HRESULT result = data->QueryGetData(&wanted) == S_OK ? S_OK : S_FALSE;
    data->Release();
    return result;
}
