#include "platform/win32/WinOleMime.h"

#include "platform/win32/WinText.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kPreferredDropEffect = "Preferred DropEffect";
// Lines longer than this cannot hold a path of URI_LIST_PATH_LIMIT bytes even fully escaped.
constexpr size_t kUriLineLimit = 3 * URI_LIST_PATH_LIMIT + 512;

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool EqualsIgnoringAsciiCase(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

const std::string& HostName() {
    static const std::string name = [] {
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0)
            return std::string();
        return std::string(buffer);
    }();
    return name;
}

// One URI of a list to a path, or false when it is to be dropped.
bool UriToPath(const char* uri, size_t length, std::string& path) {
    if (length < 7 || !EqualsIgnoringAsciiCase(uri, 7, "file://"))
        return false;
    const char* authority = uri + 7;
    const char* end = uri + length;
    const char* slash = static_cast<const char*>(std::memchr(authority, '/', end - authority));
    if (slash == nullptr)
        return false;
    size_t hostLength = static_cast<size_t>(slash - authority);
    if (hostLength > 0 && !EqualsIgnoringAsciiCase(authority, hostLength, "localhost") &&
        (HostName().empty() || !EqualsIgnoringAsciiCase(authority, hostLength, HostName().c_str())))
        return false;
    path.clear();
    for (const char* p = slash; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '?' || c == '#' || c < 0x20 || c == 0x7F)
            return false;
        if (c == '%') {
            if (end - p < 3)
                return false;
            int high = HexValue(p[1]), low = HexValue(p[2]);
            if (high < 0 || low < 0)
                return false;
            c = static_cast<unsigned char>(high * 16 + low);
            // An escaped '/' would join two names into one path component's place; an escaped
            // NUL or control character has no place in a name.
            if (c == '/' || c < 0x20 || c == 0x7F)
                return false;
            p += 2;
        }
        path.push_back(static_cast<char>(c));
        if (path.size() > URI_LIST_PATH_LIMIT)
            return false;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Each component is checked: "." and ".." would make the path name another place than it
    // reads.
    size_t start = 1;
    while (start <= path.size()) {
        size_t next = path.find('/', start);
        if (next == std::string::npos)
            next = path.size();
        std::string_view component(path.data() + start, next - start);
        if (component == "." || component == "..")
            return false;
        start = next + 1;
    }
    return true;
}

// Walks the lines of a text: LF or CR LF ends one.
template <typename Visit> void ForEachLine(const char* bytes, size_t length, Visit visit) {
    size_t start = 0;
    while (start < length) {
        const void* found = std::memchr(bytes + start, '\n', length - start);
        size_t end = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - bytes)
                                      : length;
        size_t lineEnd = end;
        if (lineEnd > start && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        if (!visit(bytes + start, lineEnd - start))
            return;
        start = end + 1;
    }
}

UINT PreferredDropEffectFormat() {
    static const UINT format = RegisterClipboardFormat(kPreferredDropEffect);
    return format;
}

std::atomic<const ClipboardImageCodec*> g_imageCodec{nullptr};

uint32_t ReadLe32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

uint16_t ReadLe16(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void AppendLe32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

constexpr uint32_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// The bytes of a DIB's header, masks and colour table, from its header alone; 0 when the header
// is not a known size or does not fit. Colours beyond 2^16 cannot be meant and are refused.
uint64_t DibTableEnd(const char* dib, uint64_t length) {
    if (length < 12)
        return 0;
    const uint32_t headerBytes = ReadLe32(dib);
    if (headerBytes == 12) {
        const uint16_t bits = ReadLe16(dib + 10);
        return 12 + (bits <= 8 ? uint64_t{3} << bits : 0);
    }
    if (headerBytes != 40 && headerBytes != 52 && headerBytes != 56 && headerBytes != 64 &&
        headerBytes != 108 && headerBytes != 124)
        return 0;
    if (length < headerBytes)
        return 0;
    const uint16_t bits = ReadLe16(dib + 14);
    const uint32_t compression = ReadLe32(dib + 16);
    const uint64_t used = ReadLe32(dib + 32);
    const uint64_t colours = used != 0 ? used : (bits <= 8 ? uint64_t{1} << bits : 0);
    if (colours > 65536)
        return 0;
    uint64_t masks = 0;
    if (headerBytes == 40 && compression == kBiBitfields)
        masks = 12;
    else if (headerBytes == 40 && compression == kBiAlphaBitfields)
        masks = 16;
    return headerBytes + masks + colours * 4;
}

// The bytes of a global block, or false.
bool ReadGlobal(HGLOBAL block, std::string& bytes) {
    SIZE_T size = GlobalSize(block);
    if (size == 0) {
        bytes.clear();
        return true;
    }
    const void* data = GlobalLock(block);
    if (data == nullptr)
        return false;
    bytes.assign(static_cast<const char*>(data), size);
    GlobalUnlock(block);
    return true;
}

// A format's global block as the data object holds it, locked for reading in place while this
// lives: a list of a million paths is read where it lies, not copied first.
class LockedGlobalData {
public:
    LockedGlobalData(IDataObject* data, CLIPFORMAT format) {
        FORMATETC wanted = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (data->GetData(&wanted, &m_medium) != S_OK) {
            m_medium = STGMEDIUM{};
            return;
        }
        m_size = m_medium.tymed == TYMED_HGLOBAL ? GlobalSize(m_medium.hGlobal) : 0;
        if (m_size != 0)
            m_bytes = static_cast<const char*>(GlobalLock(m_medium.hGlobal));
    }
    ~LockedGlobalData() {
        if (m_bytes != nullptr)
            GlobalUnlock(m_medium.hGlobal);
        ReleaseStgMedium(&m_medium);
    }
    LockedGlobalData(const LockedGlobalData&) = delete;
    LockedGlobalData& operator=(const LockedGlobalData&) = delete;
    // Null when the object has no such block or it is empty.
    const char* Bytes() const { return m_bytes; }
    SIZE_T Size() const { return m_bytes != nullptr ? m_size : 0; }

private:
    STGMEDIUM m_medium = {};
    SIZE_T m_size = 0;
    const char* m_bytes = nullptr;
};

// How many paths of a list are written out between two questions whether to stop.
constexpr size_t kPathsBetweenCancelChecks = 4096;

void AppendFileUri(std::string& text, const char* path) {
    static const char kHex[] = "0123456789ABCDEF";
    text += "file://";
    for (const char* p = path; p != nullptr && *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (IsUnreserved(c) || c == '/') {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back('%');
            text.push_back(kHex[c >> 4]);
            text.push_back(kHex[c & 15]);
        }
    }
}

bool GetGlobalData(IDataObject* data, CLIPFORMAT format, std::string& bytes) {
    FORMATETC wanted = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (data->GetData(&wanted, &medium) != S_OK)
        return false;
    bool read = medium.tymed == TYMED_HGLOBAL && ReadGlobal(medium.hGlobal, bytes);
    ReleaseStgMedium(&medium);
    return read;
}

HGLOBAL GlobalFromBytes(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == nullptr || bytes.empty())
        return block;
    void* data = GlobalLock(block);
    if (data == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

const MimeEntry* FindEntry(const MimeData& mime, const char* type) {
    for (const MimeEntry& entry : mime)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

// The paths of GNOME's list: its first line is "copy" or "cut", the others are URIs.
size_t ParseGnomeList(const std::string& bytes, std::string& paths, std::string& verb) {
    size_t newline = bytes.find('\n');
    verb = bytes.substr(0, newline);
    if (!verb.empty() && verb.back() == '\r')
        verb.pop_back();
    if (newline == std::string::npos) {
        paths.assign(1, '\0');
        return 0;
    }
    return ParseUriList(bytes.data() + newline + 1, bytes.size() - newline - 1, paths);
}

// What the program's read-only data objects answer alike: they take no data, render into no
// medium of the caller's, list no formats and send no advice.
class CReadOnlyDataObject : public CComObjectBase<ComInterface<IDataObject, &IID_IDataObject>> {
public:
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* canonical) override {
        if (canonical != nullptr)
            canonical->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** enumerator) override {
        if (enumerator != nullptr)
            *enumerator = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD* connection) override {
        if (connection != nullptr)
            *connection = 0;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT DUnadvise(DWORD) override { return OLE_E_NOCONNECTION; }
    HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) override {
        if (enumerator != nullptr)
            *enumerator = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }
};

// A data object over MIME entries: what another program's clipboard or drag offers.
class CMimeDataObject final : public CReadOnlyDataObject {
public:
    explicit CMimeDataObject(MimeData mime) : m_mime(std::move(mime)) {}

    // Builds the formats the program reads; false without memory.
    bool Prepare() {
        try {
            std::string paths, gnomePaths, verb;
            size_t count = 0;
            if (const MimeEntry* list = FindEntry(m_mime, MIME_URI_LIST))
                count = ParseUriList(list->bytes.data(), list->bytes.size(), paths);
            const MimeEntry* gnome = FindEntry(m_mime, MIME_GNOME_COPIED_FILES);
            if (gnome != nullptr) {
                size_t gnomeCount = ParseGnomeList(gnome->bytes, gnomePaths, verb);
                if (count == 0) {
                    count = gnomeCount;
                    paths.swap(gnomePaths);
                }
            }
            if (count > 0) {
                std::string block;
                DROPFILES header = {sizeof(DROPFILES), {0, 0}, FALSE, FALSE};
                block.assign(reinterpret_cast<const char*>(&header), sizeof header);
                block += paths;
                m_formats.push_back({CF_HDROP, std::move(block)});
            }
            DWORD effect = DROPEFFECT_NONE;
            std::string own =
                MimeTypeOfFormat(static_cast<CLIPFORMAT>(PreferredDropEffectFormat()));
            const MimeEntry* preferred = FindEntry(m_mime, own.c_str());
            const MimeEntry* kde = FindEntry(m_mime, MIME_KDE_CUT_SELECTION);
            if (preferred != nullptr && preferred->bytes.size() >= sizeof(DWORD))
                std::memcpy(&effect, preferred->bytes.data(), sizeof effect);
            else if (verb == "cut" || (kde != nullptr && kde->bytes.compare(0, 1, "1") == 0))
                effect = DROPEFFECT_MOVE;
            else if (verb == "copy")
                effect = DROPEFFECT_COPY;
            if (effect != DROPEFFECT_NONE || preferred != nullptr)
                m_formats.push_back(
                    {static_cast<CLIPFORMAT>(PreferredDropEffectFormat()),
                     std::string(reinterpret_cast<const char*>(&effect), sizeof effect)});
            size_t prefix = std::strlen(MIME_REGISTERED_FORMAT_PREFIX);
            for (const MimeEntry& entry : m_mime) {
                if (entry.type.size() <= prefix + 1 || entry.type.back() != '"' ||
                    entry.type.compare(0, prefix, MIME_REGISTERED_FORMAT_PREFIX) != 0)
                    continue;
                std::string name = entry.type.substr(prefix, entry.type.size() - prefix - 1);
                UINT format = RegisterClipboardFormat(name.c_str());
                if (format != 0 && format != PreferredDropEffectFormat())
                    m_formats.push_back({static_cast<CLIPFORMAT>(format), entry.bytes});
            }
            std::string dib;
            const MimeEntry* bmp = FindEntry(m_mime, MIME_IMAGE_BMP);
            const MimeEntry* png = FindEntry(m_mime, MIME_IMAGE_PNG);
            const ClipboardImageCodec* codec = g_imageCodec.load();
            if (bmp != nullptr) {
                if (PackedDibFromBmpFile(bmp->bytes.data(), bmp->bytes.size(), &dib))
                    m_formats.push_back({CF_DIB, std::move(dib)});
            } else if (png != nullptr && codec != nullptr && codec->pngToDib(png->bytes, &dib)) {
                m_formats.push_back({CF_DIB, std::move(dib)});
            }
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    const MimeData& Mime() const { return m_mime; }

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (format == nullptr || medium == nullptr)
            return E_INVALIDARG;
        *medium = STGMEDIUM{};
        const Format* found = Find(format);
        if (found == nullptr)
            return DV_E_FORMATETC;
        HGLOBAL block = GlobalFromBytes(found->bytes);
        if (block == nullptr)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        return S_OK;
    }
    HRESULT QueryGetData(FORMATETC* format) override {
        return Find(format) != nullptr ? S_OK : S_FALSE;
    }

private:
    struct Format {
        CLIPFORMAT format;
        std::string bytes;
    };

    ~CMimeDataObject() override = default;

    const Format* Find(const FORMATETC* format) const {
        if (format == nullptr || (format->tymed & TYMED_HGLOBAL) == 0 ||
            format->dwAspect != DVASPECT_CONTENT)
            return nullptr;
        for (const Format& entry : m_formats)
            if (entry.format == format->cfFormat)
                return &entry;
        return nullptr;
    }

    MimeData m_mime;
    std::vector<Format> m_formats;
};

// A data object over a packed DIB that this process put on the clipboard: it holds the block as
// it came, so publishing costs nothing that grows with the picture.
class CDibDataObject final : public CReadOnlyDataObject {
public:
    explicit CDibDataObject(HGLOBAL block) : m_block(block) {}

    HGLOBAL Block() const { return m_block.load(std::memory_order_acquire); }
    HGLOBAL TakeBack() { return m_block.exchange(nullptr, std::memory_order_acq_rel); }

    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (format == nullptr || medium == nullptr)
            return E_INVALIDARG;
        *medium = STGMEDIUM{};
        if (QueryGetData(format) != S_OK)
            return DV_E_FORMATETC;
        std::string bytes;
        try {
            if (!ReadGlobal(Block(), bytes))
                return E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        HGLOBAL copy = GlobalFromBytes(bytes);
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        return S_OK;
    }
    HRESULT QueryGetData(FORMATETC* format) override {
        return format != nullptr && format->cfFormat == CF_DIB &&
                       (format->tymed & TYMED_HGLOBAL) != 0 &&
                       format->dwAspect == DVASPECT_CONTENT && Block() != nullptr
                   ? S_OK
                   : S_FALSE;
    }

private:
    ~CDibDataObject() override {
        if (HGLOBAL block = TakeBack())
            GlobalFree(block);
    }

    std::atomic<HGLOBAL> m_block;
};

} // namespace

std::string MimeTypeOfFormat(CLIPFORMAT format) {
    if (format == CF_HDROP)
        return MIME_URI_LIST;
    char name[256];
    if (GetClipboardFormatName(format, name, sizeof name) <= 0)
        return std::string();
    return std::string(MIME_REGISTERED_FORMAT_PREFIX) + name + "\"";
}

std::string FileUriFromPath(const char* path) {
    std::string uri;
    AppendFileUri(uri, path);
    return uri;
}

std::string BuildUriList(const char* paths) {
    std::string list;
    for (const char* path = paths; path != nullptr && *path != '\0';
         path += std::strlen(path) + 1) {
        AppendFileUri(list, path);
        list += "\r\n";
    }
    return list;
}

size_t ParseUriList(const char* bytes, size_t length, std::string& paths) {
    paths.clear();
    size_t count = 0;
    std::string path;
    if (bytes != nullptr) {
        ForEachLine(bytes, length, [&](const char* line, size_t lineLength) {
            if (lineLength == 0 || line[0] == '#' || lineLength > kUriLineLimit)
                return true;
            if (!UriToPath(line, lineLength, path))
                return true;
            paths.append(path.c_str(), path.size() + 1);
            return ++count < URI_LIST_ENTRY_LIMIT;
        });
    }
    paths.push_back('\0');
    return count;
}

char* GetDropFilesList(const DROPFILES* block, SIZE_T blockBytes, BOOL* allocated) {
    if (allocated != nullptr)
        *allocated = FALSE;
    if (block == nullptr || blockBytes < sizeof(DROPFILES) || block->pFiles < sizeof(DROPFILES) ||
        block->pFiles >= blockBytes)
        return nullptr;
    const char* start = reinterpret_cast<const char*>(block) + block->pFiles;
    size_t available = blockBytes - block->pFiles;
    if (!block->fWide) {
        // The list ends at the first empty string, which must lie inside the block: a string's
        // end is found at once, not a byte at a time (a list of 100,000 paths is megabytes).
        if (available >= 2 && start[0] == '\0')
            return const_cast<char*>(start);
        size_t at = 0;
        while (at + 1 < available) {
            const void* end = std::memchr(start + at, '\0', available - 1 - at);
            if (end == nullptr)
                return nullptr;
            at = static_cast<size_t>(static_cast<const char*>(end) - start);
            if (start[at + 1] == '\0')
                return const_cast<char*>(start);
            ++at;
        }
        return nullptr;
    }
    // Wide paths, read unit by unit: the block need not be aligned for them.
    size_t units = available / sizeof(WCHAR);
    std::vector<WCHAR> wide;
    try {
        wide.reserve(units);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    bool ended = false;
    for (size_t i = 0; i < units && !ended; ++i) {
        WCHAR unit;
        std::memcpy(&unit, start + i * sizeof(WCHAR), sizeof unit);
        ended = unit == 0 && (wide.empty() || wide.back() == 0);
        wide.push_back(unit);
    }
    if (!ended || wide.size() > 0x7FFFFFFFu)
        return nullptr;
    int count = static_cast<int>(wide.size());
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return nullptr;
    auto* list = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
    if (list == nullptr || WideCharToMultiByte(CP_ACP, 0, wide.data(), count, list, bytes, nullptr,
                                               nullptr) != bytes) {
        std::free(list);
        return nullptr;
    }
    if (allocated != nullptr)
        *allocated = TRUE;
    return list;
}

namespace {

// A movable block of a DROPFILES header and room for bytes of paths after it, locked, with that
// room in *room; null without memory.
HGLOBAL LockedDropFilesBlock(size_t bytes, char** room) {
    if (bytes > SIZE_MAX - sizeof(DROPFILES))
        return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + bytes);
    if (block == nullptr)
        return nullptr;
    auto* data = static_cast<char*>(GlobalLock(block));
    if (data == nullptr) {
        GlobalFree(block);
        return nullptr;
    }
    DROPFILES header = {sizeof(DROPFILES), {0, 0}, FALSE, FALSE};
    std::memcpy(data, &header, sizeof header);
    *room = data + sizeof header;
    return block;
}

} // namespace

HGLOBAL CreateDropFilesBlock(const char* paths, size_t bytes) {
    char* room = nullptr;
    HGLOBAL block = paths != nullptr ? LockedDropFilesBlock(bytes, &room) : nullptr;
    if (block == nullptr)
        return nullptr;
    std::memcpy(room, paths, bytes);
    GlobalUnlock(block);
    return block;
}

HGLOBAL CreateDropFilesBlock(const std::vector<const char*>& paths) {
    size_t bytes = 1;
    for (const char* path : paths) {
        const size_t length = std::strlen(path) + 1;
        if (length > SIZE_MAX - bytes)
            return nullptr;
        bytes += length;
    }
    char* at = nullptr;
    HGLOBAL block = LockedDropFilesBlock(bytes, &at);
    if (block == nullptr)
        return nullptr;
    for (const char* path : paths) {
        const size_t length = std::strlen(path) + 1;
        std::memcpy(at, path, length);
        at += length;
    }
    *at = '\0';
    GlobalUnlock(block);
    return block;
}

HRESULT ExportDataObjectAsMime(IDataObject* data, MimeData* mime,
                               const std::function<bool()>* cancelled) {
    if (data == nullptr || mime == nullptr)
        return E_INVALIDARG;
    mime->clear();
    if (auto* picture = dynamic_cast<CDibDataObject*>(data)) {
        std::string dib, file;
        try {
            if (!ReadGlobal(picture->Block(), dib))
                return E_OUTOFMEMORY;
            if (!BmpFileFromPackedDib(dib.data(), dib.size(), &file))
                return E_FAIL;
            mime->push_back({MIME_IMAGE_BMP, std::move(file)});
        } catch (const std::bad_alloc&) {
            mime->clear();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    if (auto* holder = dynamic_cast<CMimeDataObject*>(data)) {
        try {
            *mime = holder->Mime();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    try {
        std::string bytes;
        DWORD effect = DROPEFFECT_NONE;
        if (GetGlobalData(data, static_cast<CLIPFORMAT>(PreferredDropEffectFormat()), bytes) &&
            bytes.size() >= sizeof effect)
            std::memcpy(&effect, bytes.data(), sizeof effect);
        const LockedGlobalData files(data, CF_HDROP);
        BOOL allocated = FALSE;
        char* paths = GetDropFilesList(reinterpret_cast<const DROPFILES*>(files.Bytes()),
                                       files.Size(), &allocated);
        const std::unique_ptr<char, decltype(&std::free)> converted(allocated ? paths : nullptr,
                                                                    &std::free);
        if (paths != nullptr) {
            const bool cut = (effect & DROPEFFECT_MOVE) != 0;
            // GNOME's list names the same URIs, one a line after the verb: both are written in
            // one pass.
            std::string list, gnome = cut ? "cut" : "copy";
            size_t count = 0;
            for (const char* path = paths; *path != '\0'; path += std::strlen(path) + 1) {
                if (++count % kPathsBetweenCancelChecks == 0 && cancelled != nullptr &&
                    (*cancelled)()) {
                    mime->clear();
                    return E_ABORT;
                }
                const size_t start = list.size();
                AppendFileUri(list, path);
                gnome.append("\n").append(list, start, list.size() - start);
                list += "\r\n";
            }
            mime->push_back({MIME_URI_LIST, std::move(list)});
            mime->push_back({MIME_GNOME_COPIED_FILES, std::move(gnome)});
            if (cut)
                mime->push_back({MIME_KDE_CUT_SELECTION, "1"});
        }
        IEnumFORMATETC* formats = nullptr;
        if (data->EnumFormatEtc(DATADIR_GET, &formats) == S_OK && formats != nullptr) {
            FORMATETC format;
            while (formats->Next(1, &format, nullptr) == S_OK) {
                if (format.cfFormat == CF_HDROP || (format.tymed & TYMED_HGLOBAL) == 0)
                    continue;
                std::string type = MimeTypeOfFormat(format.cfFormat);
                if (!type.empty() && GetGlobalData(data, format.cfFormat, bytes))
                    mime->push_back({type, bytes});
            }
            formats->Release();
        }
    } catch (const std::bad_alloc&) {
        mime->clear();
        return E_OUTOFMEMORY;
    }
    if (cancelled != nullptr && (*cancelled)()) {
        mime->clear();
        return E_ABORT;
    }
    return S_OK;
}

HRESULT CreateMimeDataObject(const MimeData& mime, IDataObject** data) {
    if (data == nullptr)
        return E_INVALIDARG;
    *data = nullptr;
    CMimeDataObject* object = nullptr;
    try {
        object = new CMimeDataObject(mime);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!object->Prepare()) {
        object->Release();
        return E_OUTOFMEMORY;
    }
    *data = object;
    return S_OK;
}

void SetClipboardImageCodec(const ClipboardImageCodec* codec) {
    g_imageCodec.store(codec);
}

bool HasClipboardImageCodec() {
    return g_imageCodec.load() != nullptr;
}

bool EncodeClipboardPng(HGLOBAL packedDib, std::string* png,
                        const std::function<bool()>* cancelled) {
    const ClipboardImageCodec* codec = g_imageCodec.load();
    if (codec == nullptr || png == nullptr)
        return false;
    try {
        return codec->dibToPng(packedDib, png, cancelled);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

HRESULT CreateDibDataObject(HGLOBAL dib, IDataObject** data) {
    if (data == nullptr)
        return E_INVALIDARG;
    *data = nullptr;
    std::string header;
    const SIZE_T size = dib != nullptr ? GlobalSize(dib) : 0;
    const void* bytes = size != 0 ? GlobalLock(dib) : nullptr;
    if (bytes == nullptr)
        return E_INVALIDARG;
    const bool isDib = BmpFileHeaderOfPackedDib(static_cast<const char*>(bytes), size, &header);
    GlobalUnlock(dib);
    if (!isDib)
        return E_INVALIDARG;
    try {
        *data = new CDibDataObject(dib);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HGLOBAL DibBlockOf(IDataObject* data) {
    auto* picture = dynamic_cast<CDibDataObject*>(data);
    return picture != nullptr ? picture->Block() : nullptr;
}

HGLOBAL TakeBackDibBlock(IDataObject* data) {
    auto* picture = dynamic_cast<CDibDataObject*>(data);
    return picture != nullptr ? picture->TakeBack() : nullptr;
}

bool BmpFileHeaderOfPackedDib(const char* dib, size_t length, std::string* header) {
    if (dib == nullptr || header == nullptr)
        return false;
    const uint64_t tableEnd = DibTableEnd(dib, length);
    const uint64_t total = uint64_t{kBmpFileHeaderBytes} + length;
    if (tableEnd == 0 || tableEnd > length || total > 0xFFFFFFFFu)
        return false;
    try {
        header->clear();
        header->append("BM");
        AppendLe32(*header, static_cast<uint32_t>(total));
        AppendLe32(*header, 0);
        AppendLe32(*header, static_cast<uint32_t>(kBmpFileHeaderBytes + tableEnd));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool BmpFileFromPackedDib(const char* dib, size_t length, std::string* file) {
    if (file == nullptr || !BmpFileHeaderOfPackedDib(dib, length, file))
        return false;
    try {
        file->reserve(file->size() + length);
        file->append(dib, length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PackedDibFromBmpFile(const char* bytes, size_t length, std::string* dib) {
    if (bytes == nullptr || dib == nullptr || length < kBmpFileHeaderBytes + 12 ||
        bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const char* header = bytes + kBmpFileHeaderBytes;
    const uint64_t tableEnd = DibTableEnd(header, length - kBmpFileHeaderBytes);
    const uint64_t pixels = ReadLe32(bytes + 10);
    if (tableEnd == 0 || kBmpFileHeaderBytes + tableEnd > pixels || pixels > length)
        return false;
    try {
        dib->assign(header, static_cast<size_t>(tableEnd));
        dib->append(bytes + pixels, length - static_cast<size_t>(pixels));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
