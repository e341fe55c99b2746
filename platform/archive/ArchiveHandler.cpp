// The archive handlers over libarchive. A handler lists its archive once when it is opened and
// keeps the item records; every extraction and every item stream is a fresh reading pass from
// the start of the archive, because libarchive reads archives as streams.
#include "platform/archive/ArchiveInterfaces.h"

#include "platform/win32/WinText.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

enum class Kind {
    Zip,
    Bzip2,
    Rar,
    Compress,
    Lha,
    SevenZip,
    Cab,
    Iso,
    Tar,
    Gzip,
    Lzma,
    Xz,
    Xar,
    Rpm,
    Ar,
    Cpio,
};

struct KindRow {
    uint8_t formatByte;
    Kind kind;
};

// The formats read here. Every other format byte answers CLASS_E_CLASSNOTAVAILABLE.
constexpr KindRow kKinds[] = {
    {0x01, Kind::Zip}, {0x02, Kind::Bzip2},    {0x03, Kind::Rar},  {0x05, Kind::Compress},
    {0x06, Kind::Lha}, {0x07, Kind::SevenZip}, {0x08, Kind::Cab},  {0xE7, Kind::Iso},
    {0xEE, Kind::Tar}, {0xEF, Kind::Gzip},     {0x0A, Kind::Lzma}, {0x0C, Kind::Xz},
    {0xE1, Kind::Xar}, {0xEB, Kind::Rpm},      {0xEC, Kind::Ar},   {0xED, Kind::Cpio},
};

constexpr uint32_t kBlockBytes = 65536;
// What one read of the archive asks for. Extraction hands the sinks blocks inside this buffer,
// so it is kept small enough to stay in the processor's cache while they are copied out; and
// after a skip over an item's data the next header costs a small read, not a large one.
constexpr uint32_t kSourceBytes = 1u << 16;
// What a read right after a skip over an item's data asks for: the next header is small, and a
// full read would mostly fetch data the next skip passes over. Reads that follow one another
// double from there back to kSourceBytes.
constexpr uint32_t kAfterSkipBytes = 1u << 12;
// Items of up to this size are read into memory once when streamed, so that a reader that
// seeks back and forth (a nested zip or 7z) does not restart the decompression each time.
constexpr uint64_t kCachedItemBytes = 64ull << 20;
constexpr int kMaxVolumes = 999;

bool IsSingleStream(Kind kind) {
    return kind == Kind::Bzip2 || kind == Kind::Compress || kind == Kind::Gzip ||
           kind == Kind::Lzma || kind == Kind::Xz;
}

// Each support call must answer ARCHIVE_OK: ARCHIVE_WARN means libarchive would start an
// external program for the filter, which the program never does.
bool Supported(int result) {
    return result == ARCHIVE_OK;
}

bool ConfigureReader(struct archive* reader, Kind kind) {
    switch (kind) {
    case Kind::Zip:
        return Supported(archive_read_support_format_zip_seekable(reader));
    case Kind::Bzip2:
        return Supported(archive_read_support_format_raw(reader)) &&
               Supported(archive_read_support_filter_bzip2(reader));
    case Kind::Rar:
        return Supported(archive_read_support_format_rar(reader)) &&
               Supported(archive_read_support_format_rar5(reader));
    case Kind::Compress:
        return Supported(archive_read_support_format_raw(reader)) &&
               Supported(archive_read_support_filter_compress(reader));
    case Kind::Lha:
        return Supported(archive_read_support_format_lha(reader));
    case Kind::SevenZip:
        return Supported(archive_read_support_format_7zip(reader));
    case Kind::Cab:
        return Supported(archive_read_support_format_cab(reader));
    case Kind::Iso:
        return Supported(archive_read_support_format_iso9660(reader));
    case Kind::Tar:
        return Supported(archive_read_support_format_tar(reader));
    case Kind::Gzip:
        return Supported(archive_read_support_format_raw(reader)) &&
               Supported(archive_read_support_filter_gzip(reader));
    case Kind::Lzma:
        return Supported(archive_read_support_format_raw(reader)) &&
               Supported(archive_read_support_filter_lzma(reader));
    case Kind::Xz:
        return Supported(archive_read_support_format_raw(reader)) &&
               Supported(archive_read_support_filter_xz(reader));
    case Kind::Xar:
        return Supported(archive_read_support_format_xar(reader));
    case Kind::Rpm:
        // The payload of an RPM package is a cpio archive, compressed by one of these.
        return Supported(archive_read_support_filter_rpm(reader)) &&
               Supported(archive_read_support_filter_gzip(reader)) &&
               Supported(archive_read_support_filter_bzip2(reader)) &&
               Supported(archive_read_support_filter_xz(reader)) &&
               Supported(archive_read_support_filter_lzma(reader)) &&
               Supported(archive_read_support_filter_zstd(reader)) &&
               Supported(archive_read_support_format_cpio(reader));
    case Kind::Ar:
        return Supported(archive_read_support_format_ar(reader));
    case Kind::Cpio:
        return Supported(archive_read_support_format_cpio(reader));
    }
    return false;
}

int ExpectedFilter(Kind kind) {
    switch (kind) {
    case Kind::Bzip2:
        return ARCHIVE_FILTER_BZIP2;
    case Kind::Compress:
        return ARCHIVE_FILTER_COMPRESS;
    case Kind::Gzip:
        return ARCHIVE_FILTER_GZIP;
    case Kind::Lzma:
        return ARCHIVE_FILTER_LZMA;
    case Kind::Xz:
        return ARCHIVE_FILTER_XZ;
    case Kind::Rpm:
        return ARCHIVE_FILTER_RPM;
    default:
        return ARCHIVE_FILTER_NONE;
    }
}

// Whether libarchive on this system reads the kind with its own code only; asked once per kind.
bool KindAvailable(Kind kind) {
    static std::atomic<int8_t> known[16] = {};
    int slot = static_cast<int>(kind);
    int8_t state = known[slot].load();
    if (state == 0) {
        struct archive* probe = archive_read_new();
        if (probe == nullptr)
            return false;
        state = ConfigureReader(probe, kind) ? 1 : -1;
        archive_read_free(probe);
        known[slot].store(state);
    }
    return state > 0;
}

// Whether the opener wants the open to stop: its progress call refuses the count read so far.
bool OpenStopped(IArchiveOpenCallback* callback, uint64_t files) {
    return callback != nullptr && callback->SetCompleted(&files, nullptr) != S_OK;
}

FILETIME TimeToFileTime(int64_t seconds, long nanoseconds) {
    constexpr int64_t kEpochDifference = 11644473600;
    FILETIME result = {0xFFFFFFFFu, 0xFFFFFFFFu};
    if (seconds < -kEpochDifference || seconds > (INT64_MAX / 10000000) - kEpochDifference)
        return result;
    uint64_t ticks = static_cast<uint64_t>(seconds + kEpochDifference) * 10000000u +
                     static_cast<uint64_t>(nanoseconds < 0 ? 0 : nanoseconds / 100);
    result.dwLowDateTime = static_cast<DWORD>(ticks);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

// The entry's path in UTF-8. A path of ASCII characters reads the same in every character set
// the library converts from, so it is taken as the library holds it: asking for UTF-8 would open
// a converter for each entry.
const char* EntryPath(struct archive_entry* entry) {
    const char* held = archive_entry_pathname(entry);
    if (held != nullptr) {
        const char* c = held;
        while (*c != '\0' && static_cast<unsigned char>(*c) < 0x80)
            ++c;
        if (*c == '\0')
            return held;
    }
    const char* utf8 = archive_entry_pathname_utf8(entry);
    return utf8 != nullptr ? utf8 : held;
}

struct ItemRecord {
    const char* path = "";            // kept by the handler's item table
    const char* linkTarget = nullptr; // kept by the item table; null when the entry is no link
    uint64_t size = 0;
    uint32_t mode = 0;
    uint32_t ordinal = 0; // the entry's place among all headers of the archive
    FILETIME mtime = {};
    FILETIME ctime = {};
    FILETIME atime = {};
    bool sizeKnown = false;
    bool isDir = false;
    bool encrypted = false;
    bool hasMTime = false;
    bool hasCTime = false;
    bool hasATime = false;
};

// The item records of an archive and their texts, in blocks that never move. An archive of a
// hundred thousand entries would otherwise copy its records each time one array of them grew,
// touching fresh pages every time, and give each path a heap block of its own.
class ItemTable {
public:
    ItemTable() = default;
    ItemTable(const ItemTable&) = delete;
    ItemTable& operator=(const ItemTable&) = delete;

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    ItemRecord& operator[](size_t index) { return m_blocks[index >> kShift][index & kMask]; }
    const ItemRecord& operator[](size_t index) const {
        return m_blocks[index >> kShift][index & kMask];
    }

    // Appends a record; false without memory.
    [[nodiscard]] bool Append(const ItemRecord& item) {
        if ((m_count & kMask) == 0 && (m_count >> kShift) == m_blocks.size()) {
            std::unique_ptr<ItemRecord[]> block(new (std::nothrow) ItemRecord[kBlockItems]);
            if (!block || !Hold(m_blocks, std::move(block)))
                return false;
        }
        (*this)[m_count++] = item;
        return true;
    }
    // A lasting copy of length bytes of text with a NUL after them; null without memory or for
    // a text longer than a path may be.
    const char* Keep(const char* text, size_t length) {
        if (length > ARCHIVE_MAX_PATH_BYTES)
            return nullptr;
        if (length >= kTextBlockBytes - m_textUsed) {
            std::unique_ptr<char[]> block(new (std::nothrow) char[kTextBlockBytes]);
            if (!block || !Hold(m_texts, std::move(block)))
                return nullptr;
            m_textUsed = 0;
        }
        char* copy = m_texts.back().get() + m_textUsed;
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        m_textUsed += length + 1;
        return copy;
    }
    void Clear() {
        m_blocks.clear();
        m_texts.clear();
        m_count = 0;
        m_textUsed = kTextBlockBytes;
    }

private:
    static constexpr size_t kShift = 12;
    static constexpr size_t kBlockItems = size_t{1} << kShift;
    static constexpr size_t kMask = kBlockItems - 1;
    static constexpr size_t kTextBlockBytes = 64 * 1024;
    static_assert(ARCHIVE_MAX_PATH_BYTES < kTextBlockBytes);

    template <typename T>
    static bool Hold(std::vector<std::unique_ptr<T[]>>& blocks, std::unique_ptr<T[]> block) {
        try {
            blocks.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    std::vector<std::unique_ptr<ItemRecord[]>> m_blocks;
    size_t m_count = 0;
    std::vector<std::unique_ptr<char[]>> m_texts;
    size_t m_textUsed = kTextBlockBytes;
};

// One input of a reading pass: a volume stream and the pass's own position in it, so that two
// passes over one stream never disturb each other.
struct Source {
    IInStream* stream = nullptr;
    int64_t position = 0;
    int64_t size = -1;
    uint32_t readBytes = kSourceBytes;
    uint8_t buffer[kSourceBytes];
};

class Handler;

// One reading of the archive from its start, with its own libarchive reader.
class ReadPass {
public:
    explicit ReadPass(Handler* handler) : m_handler(handler) {}
    ~ReadPass() {
        if (m_reader != nullptr)
            archive_read_free(m_reader);
        WipePassword();
    }
    ReadPass(const ReadPass&) = delete;
    ReadPass& operator=(const ReadPass&) = delete;

    // Opens the reader over the handler's volumes: ARCHIVE_OK or libarchive's failure.
    int Begin(IUnknown* passwordSource);
    // The next header: ARCHIVE_OK (warnings too), ARCHIVE_EOF, or a failure. Counts ordinals.
    int Next(struct archive_entry** entry) {
        int result = archive_read_next_header(m_reader, entry);
        if (result == ARCHIVE_WARN)
            result = ARCHIVE_OK;
        if (result == ARCHIVE_OK) {
            ++m_ordinal;
            m_passwordAsks = 0;
        }
        return result;
    }
    // Moves to the header with that ordinal: true when it was reached.
    bool SeekOrdinal(uint32_t ordinal) {
        struct archive_entry* entry = nullptr;
        while (m_ordinal < static_cast<int64_t>(ordinal) + 1) {
            if (Next(&entry) != ARCHIVE_OK)
                return false;
        }
        return m_ordinal == static_cast<int64_t>(ordinal) + 1;
    }
    struct archive* Reader() {
        return m_reader;
    }
    uint64_t BytesConsumed() {
        int64_t bytes = archive_filter_bytes(m_reader, -1);
        return bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
    }
    // The operation result of a failed data read.
    int32_t FailureResult() {
        if (m_passwordCancelled)
            return kOperationUnavailable;
        if (m_passwordWrong)
            return kOperationWrongPassword;
        const char* text = archive_error_string(m_reader);
        if (text != nullptr &&
            (strcasestr(text, "passphrase") != nullptr || strcasestr(text, "password") != nullptr))
            return kOperationWrongPassword;
        if (text != nullptr &&
            (strcasestr(text, "unsupported") != nullptr || strcasestr(text, "encrypt") != nullptr))
            return kOperationUnsupportedMethod;
        return kOperationDataError;
    }
    // The operation result of a data read that ended in a warning.
    int32_t WarningResult() {
        const char* text = archive_error_string(m_reader);
        if (text != nullptr &&
            (strcasestr(text, "crc") != nullptr || strcasestr(text, "checksum") != nullptr))
            return kOperationCRCError;
        return kOperationDataError;
    }
    bool PasswordCancelled() const { return m_passwordCancelled; }

private:
    static la_ssize_t ReadCallback(struct archive* reader, void* data, const void** block);
    static la_int64_t SeekCallback(struct archive* reader, void* data, la_int64_t offset,
                                   int whence);
    static la_int64_t SkipCallback(struct archive* reader, void* data, la_int64_t request);
    static const char* PasswordCallback(struct archive* reader, void* data);
    // The callback's work: the question through the password source, the answer kept.
    const char* AskPassword();
    static int64_t SourceSize(Source* source);
    void WipePassword() {
        if (!m_password.empty())
            explicit_bzero(m_password.data(), m_password.size());
        m_password.clear();
    }

    Handler* m_handler;
    struct archive* m_reader = nullptr;
    std::vector<std::unique_ptr<Source>> m_sources;
    ICryptoGetTextPassword* m_passwordSource = nullptr;
    std::string m_password;
    int m_passwordAsks = 0;
    bool m_passwordWrong = false;
    bool m_passwordCancelled = false;
    int64_t m_ordinal = 0;
};

class ItemStream;

class Handler final
    : public CComObjectBase<ComInterface<IInArchive, &IID_IInArchive>,
                            ComInterface<IInArchiveGetStream, &IID_IInArchiveGetStream>> {
public:
    explicit Handler(Kind kind) : m_kind(kind) {}

    HRESULT Open(IInStream* stream, const uint64_t* maxCheckStartPosition,
                 IArchiveOpenCallback* callback) override;
    HRESULT Close() override {
        for (IInStream* volume : m_volumes)
            volume->Release();
        m_volumes.clear();
        if (m_openCallback != nullptr)
            m_openCallback->Release();
        m_openCallback = nullptr;
        m_items.Clear();
        m_ordinalToIndex.clear();
        return S_OK;
    }
    HRESULT GetNumberOfItems(uint32_t* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<uint32_t>(m_items.size());
        return S_OK;
    }
    HRESULT GetProperty(uint32_t index, PROPID property, PROPVARIANT* value) override;
    HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                    IArchiveExtractCallback* callback) override;
    HRESULT GetArchiveProperty(PROPID property, PROPVARIANT* value) override {
        if (value == nullptr)
            return E_POINTER;
        PropVariantClear(value);
        // A compressed single stream's content is its main sub-file: the descent opens it.
        if (property == kpidMainSubfile && IsSingleStream(m_kind) && !m_items.empty()) {
            value->vt = VT_UI4;
            value->ulVal = 0;
        }
        return S_OK;
    }
    HRESULT GetStream(uint32_t index, ISequentialInStream** stream) override;

    const std::vector<IInStream*>& Volumes() const { return m_volumes; }
    IUnknown* OpenCallback() const { return m_openCallback; }
    Kind GetKind() const { return m_kind; }
    const ItemRecord* Item(uint32_t index) const {
        return index < m_items.size() ? &m_items[index] : nullptr;
    }
    // Learns an unknown item size by reading the item to its end within the viewing budget.
    bool MeasureItem(uint32_t index);
    void LearnSize(uint32_t index, uint64_t size) {
        if (index < m_items.size() && !m_items[index].sizeKnown) {
            m_items[index].size = size;
            m_items[index].sizeKnown = true;
        }
    }

private:
    ~Handler() override { Close(); }
    void GatherVolumes(IArchiveOpenCallback* callback);
    void ReadGzipTime();

    Kind m_kind;
    std::vector<IInStream*> m_volumes;
    IUnknown* m_openCallback = nullptr;
    ItemTable m_items;
    std::vector<int32_t> m_ordinalToIndex;
    bool m_measureFailed = false;
};

// The content of one item as a seekable stream for a nested archive or a viewer.
class ItemStream final
    : public CComObjectBase<ComInterface<IInStream, &IID_ISequentialInStream, &IID_IInStream>,
                            ComInterface<IStreamGetSize, &IID_IStreamGetSize>> {
public:
    ItemStream(Handler* handler, uint32_t index) : m_handler(handler), m_index(index) {
        m_handler->AddRef();
    }

    HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
    HRESULT GetSize(uint64_t* size) override {
        if (size == nullptr)
            return E_POINTER;
        if (!KnowSize())
            return E_FAIL;
        *size = m_handler->Item(m_index)->size;
        return S_OK;
    }

private:
    ~ItemStream() override { m_handler->Release(); }
    bool KnowSize() {
        const ItemRecord* item = m_handler->Item(m_index);
        return item != nullptr && (item->sizeKnown || m_handler->MeasureItem(m_index));
    }
    bool FillCache();
    // Positions the streaming pass at m_position: a new pass when it is behind.
    bool StreamTo(uint64_t position);

    Handler* m_handler;
    uint32_t m_index;
    uint64_t m_position = 0;
    std::vector<uint8_t> m_cache;
    bool m_cached = false;
    bool m_failed = false;
    std::unique_ptr<ReadPass> m_pass;
    uint64_t m_passPosition = 0;
    bool m_passEnded = false;
};

// ---------------------------------------------------------------------------------------------
// ReadPass

int64_t ReadPass::SourceSize(Source* source) {
    if (source->size >= 0)
        return source->size;
    IStreamGetSize* getSize = nullptr;
    uint64_t size = 0;
    if (source->stream->QueryInterface(IID_IStreamGetSize, reinterpret_cast<void**>(&getSize)) ==
        S_OK) {
        HRESULT result = getSize->GetSize(&size);
        getSize->Release();
        if (result == S_OK && size <= static_cast<uint64_t>(INT64_MAX)) {
            source->size = static_cast<int64_t>(size);
            return source->size;
        }
    }
    if (source->stream->Seek(0, 2, &size) == S_OK && size <= static_cast<uint64_t>(INT64_MAX))
        source->size = static_cast<int64_t>(size);
    return source->size;
}

la_ssize_t ReadPass::ReadCallback(struct archive* reader, void* data, const void** block) {
    auto* source = static_cast<Source*>(data);
    uint64_t position = 0;
    uint32_t got = 0;
    *block = source->buffer;
    if (source->stream->Seek(source->position, 0, &position) != S_OK ||
        position != static_cast<uint64_t>(source->position) ||
        FAILED(source->stream->Read(source->buffer, source->readBytes, &got)) ||
        got > source->readBytes) {
        archive_set_error(reader, EIO, "The archive could not be read");
        return -1;
    }
    source->position += got;
    source->readBytes = std::min(source->readBytes * 2, kSourceBytes);
    return static_cast<la_ssize_t>(got);
}

la_int64_t ReadPass::SeekCallback(struct archive* reader, void* data, la_int64_t offset,
                                  int whence) {
    auto* source = static_cast<Source*>(data);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = source->position;
    } else if (whence == SEEK_END) {
        base = SourceSize(source);
        if (base < 0) {
            archive_set_error(reader, EIO, "The archive's size is not known");
            return ARCHIVE_FATAL;
        }
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) {
        archive_set_error(reader, EINVAL, "Seek outside the archive");
        return ARCHIVE_FATAL;
    }
    source->position = target;
    return target;
}

la_int64_t ReadPass::SkipCallback(struct archive*, void* data, la_int64_t request) {
    auto* source = static_cast<Source*>(data);
    if (request <= 0)
        return 0;
    int64_t size = SourceSize(source);
    int64_t skip = request;
    if (size >= 0)
        skip = std::min<int64_t>(skip, std::max<int64_t>(0, size - source->position));
    source->position += skip;
    source->readBytes = kAfterSkipBytes;
    return skip;
}

const char* ReadPass::PasswordCallback(struct archive*, void* data) {
    auto* pass = static_cast<ReadPass*>(data);
    // libarchive's C frames are below: no exception may leave this call. Without the memory for
    // the question or the answer the entry goes without a password, as when none is given.
    try {
        return pass->AskPassword();
    } catch (const std::bad_alloc&) {
        pass->WipePassword();
        pass->m_passwordCancelled = true;
        return nullptr;
    }
}

const char* ReadPass::AskPassword() {
    // libarchive asks again for the same entry only after the last answer failed to decrypt
    // it: that answer was wrong, and the entry fails rather than asking without end.
    if (m_passwordAsks++ > 0) {
        m_passwordWrong = true;
        return nullptr;
    }
    if (m_passwordSource == nullptr || m_passwordCancelled)
        return nullptr;
    BSTR text = nullptr;
    HRESULT result = m_passwordSource->CryptoGetTextPassword(&text);
    // Freed on every way out, a thrown one too.
    struct Answer {
        BSTR text;
        ~Answer() { SecureFreeString(text); }
    } answer{text};
    if (result != S_OK || text == nullptr) {
        m_passwordCancelled = true;
        return nullptr;
    }
    WipePassword();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(SysStringLen(text)), nullptr,
                                    0, nullptr, nullptr);
    if (bytes >= 0) {
        m_password.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(SysStringLen(text)),
                            m_password.data(), bytes, nullptr, nullptr);
    }
    return m_password.c_str();
}

int ReadPass::Begin(IUnknown* passwordSource) {
    m_reader = archive_read_new();
    if (m_reader == nullptr || !ConfigureReader(m_reader, m_handler->GetKind()))
        return ARCHIVE_FATAL;
    if (passwordSource != nullptr &&
        passwordSource->QueryInterface(IID_ICryptoGetTextPassword,
                                       reinterpret_cast<void**>(&m_passwordSource)) == S_OK) {
        // Held for the pass only: the source outlives it.
        m_passwordSource->Release();
    }
    archive_read_set_passphrase_callback(m_reader, this, PasswordCallback);
    archive_read_set_read_callback(m_reader, ReadCallback);
    archive_read_set_seek_callback(m_reader, SeekCallback);
    archive_read_set_skip_callback(m_reader, SkipCallback);
    for (IInStream* volume : m_handler->Volumes()) {
        // Not value-initialised: the buffer is filled before it is read.
        std::unique_ptr<Source> source(new Source);
        source->stream = volume;
        Source* raw = source.get();
        m_sources.push_back(std::move(source));
        int result = m_sources.size() == 1 ? archive_read_set_callback_data(m_reader, raw)
                                           : archive_read_append_callback_data(m_reader, raw);
        if (result != ARCHIVE_OK)
            return ARCHIVE_FATAL;
    }
    return archive_read_open1(m_reader);
}

// ---------------------------------------------------------------------------------------------
// Handler

void Handler::GatherVolumes(IArchiveOpenCallback* callback) {
    IArchiveOpenVolumeCallback* volumes = nullptr;
    if (callback == nullptr || callback->QueryInterface(IID_IArchiveOpenVolumeCallback,
                                                        reinterpret_cast<void**>(&volumes)) != S_OK)
        return;
    PROPVARIANT value = {};
    std::string name;
    if (volumes->GetProperty(kpidName, &value) == S_OK && value.vt == VT_BSTR) {
        int bytes =
            WideCharToMultiByte(CP_UTF8, 0, value.bstrVal, -1, nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            name.resize(static_cast<size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, value.bstrVal, -1, name.data(), bytes, nullptr,
                                nullptr);
            name.resize(static_cast<size_t>(bytes - 1));
        }
    }
    PropVariantClear(&value);
    // The next names: "x.part2.rar" after "x.part1.rar" (keeping the number's width), or
    // "x.r00", "x.r01" ... after "x.rar".
    std::string stem;
    std::string suffix;
    int number = 0;
    int width = 0;
    bool oldStyle = false;
    size_t length = name.size();
    if (length > 4 && strcasecmp(name.c_str() + length - 4, ".rar") == 0) {
        size_t digitsEnd = length - 4;
        size_t digitsStart = digitsEnd;
        while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9')
            --digitsStart;
        if (digitsStart < digitsEnd && digitsEnd - digitsStart <= 6 && digitsStart >= 5 &&
            strncasecmp(name.c_str() + digitsStart - 5, ".part", 5) == 0) {
            stem = name.substr(0, digitsStart);
            suffix = name.substr(digitsEnd);
            number = std::atoi(name.substr(digitsStart, digitsEnd - digitsStart).c_str());
            width = static_cast<int>(digitsEnd - digitsStart);
        } else {
            stem = name.substr(0, length - 4);
            oldStyle = true;
            number = -1;
        }
    } else {
        volumes->Release();
        return;
    }
    for (int i = 0; i < kMaxVolumes; ++i) {
        ++number;
        char numberText[16];
        std::string next;
        if (oldStyle) {
            std::snprintf(numberText, sizeof numberText, ".r%02d", number);
            next = stem + numberText;
        } else {
            std::snprintf(numberText, sizeof numberText, "%0*d", width, number);
            next = stem + numberText + suffix;
        }
        BSTR wide = Utf8ToBstr(next.c_str());
        if (wide == nullptr)
            break;
        IInStream* volume = nullptr;
        HRESULT result = volumes->GetStream(wide, &volume);
        SysFreeString(wide);
        if (result != S_OK || volume == nullptr)
            break;
        m_volumes.push_back(volume);
    }
    volumes->Release();
}

// A gzip member's header carries the compressed file's time; libarchive does not hand it on.
void Handler::ReadGzipTime() {
    uint8_t header[10];
    uint32_t got = 0;
    uint64_t position = 0;
    IInStream* stream = m_volumes.front();
    if (stream->Seek(0, 0, &position) != S_OK || stream->Read(header, 10, &got) != S_OK ||
        got != 10 || header[0] != 0x1F || header[1] != 0x8B)
        return;
    uint32_t seconds = static_cast<uint32_t>(header[4]) | (static_cast<uint32_t>(header[5]) << 8) |
                       (static_cast<uint32_t>(header[6]) << 16) |
                       (static_cast<uint32_t>(header[7]) << 24);
    if (seconds != 0 && !m_items.empty()) {
        m_items[0].mtime = TimeToFileTime(seconds, 0);
        m_items[0].hasMTime = true;
    }
}

HRESULT Handler::Open(IInStream* stream, const uint64_t*, IArchiveOpenCallback* callback) {
    if (stream == nullptr)
        return E_INVALIDARG;
    Close();
    stream->AddRef();
    m_volumes.push_back(stream);
    if (callback != nullptr) {
        callback->AddRef();
        m_openCallback = callback;
    }
    if (m_kind == Kind::Rar)
        GatherVolumes(callback);

    ReadPass pass(this);
    if (pass.Begin(m_openCallback) != ARCHIVE_OK) {
        Close();
        return OpenStopped(callback, 0) ? E_ABORT : S_FALSE;
    }
    struct archive_entry* entry = nullptr;
    uint32_t ordinal = 0;
    bool first = true;
    for (;;) {
        int result = pass.Next(&entry);
        if (result == ARCHIVE_EOF)
            break;
        if (result != ARCHIVE_OK) {
            // A read the opener stopped fails like a damaged one: what was read is no listing.
            if (OpenStopped(callback, m_items.size())) {
                Close();
                return E_ABORT;
            }
            // A damaged archive lists what could be read; one whose first header fails is
            // not of this format.
            if (first) {
                Close();
                return S_FALSE;
            }
            break;
        }
        if (first) {
            first = false;
            int expected = ExpectedFilter(m_kind);
            if (expected != ARCHIVE_FILTER_NONE) {
                bool found = false;
                int filters = archive_filter_count(pass.Reader());
                for (int i = 0; i < filters; ++i)
                    found = found || archive_filter_code(pass.Reader(), i) == expected;
                if (!found) {
                    Close();
                    return S_FALSE;
                }
            }
        }
        uint32_t thisOrdinal = ordinal++;
        m_ordinalToIndex.push_back(-1);
        if (m_items.size() >= ARCHIVE_MAX_ITEMS)
            break;
        ItemRecord item;
        if (!IsSingleStream(m_kind)) {
            const char* path = EntryPath(entry);
            size_t length = path != nullptr ? std::strlen(path) : 0;
            if (path == nullptr || length > ARCHIVE_MAX_PATH_BYTES)
                continue;
            item.path = m_items.Keep(path, length);
            if (item.path == nullptr) {
                Close();
                return E_OUTOFMEMORY;
            }
        }
        item.ordinal = thisOrdinal;
        item.mode = archive_entry_mode(entry);
        item.isDir = archive_entry_filetype(entry) == AE_IFDIR;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
            !IsSingleStream(m_kind)) {
            item.size = item.isDir ? 0 : static_cast<uint64_t>(archive_entry_size(entry));
            item.sizeKnown = true;
        }
        item.encrypted = archive_entry_is_encrypted(entry) != 0;
        const char* link = archive_entry_symlink_utf8(entry);
        if (link == nullptr)
            link = archive_entry_symlink(entry);
        if (link == nullptr)
            link = archive_entry_hardlink_utf8(entry);
        if (link == nullptr)
            link = archive_entry_hardlink(entry);
        if (link != nullptr) {
            item.linkTarget = m_items.Keep(link, strnlen(link, ARCHIVE_MAX_PATH_BYTES));
            if (item.linkTarget == nullptr) {
                Close();
                return E_OUTOFMEMORY;
            }
        }
        if (archive_entry_mtime_is_set(entry)) {
            item.mtime =
                TimeToFileTime(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
            item.hasMTime = true;
        }
        if (archive_entry_birthtime_is_set(entry)) {
            item.ctime =
                TimeToFileTime(archive_entry_birthtime(entry), archive_entry_birthtime_nsec(entry));
            item.hasCTime = true;
        }
        // libarchive's ZIP reader gives every entry an access time, 0 when no extra field
        // holds one: a ZIP entry's access time at the epoch's very start is one it does not
        // hold.
        const bool noZipAccessTime = m_kind == Kind::Zip && archive_entry_atime(entry) == 0 &&
                                     archive_entry_atime_nsec(entry) == 0;
        if (archive_entry_atime_is_set(entry) && !noZipAccessTime) {
            item.atime =
                TimeToFileTime(archive_entry_atime(entry), archive_entry_atime_nsec(entry));
            item.hasATime = true;
        }
        m_ordinalToIndex.back() = static_cast<int32_t>(m_items.size());
        if (!m_items.Append(item)) {
            Close();
            return E_OUTOFMEMORY;
        }
        if ((m_items.size() & 255) == 0 && OpenStopped(callback, m_items.size())) {
            Close();
            return E_ABORT;
        }
        // A single stream has one item; reading on would decompress it all.
        if (IsSingleStream(m_kind))
            break;
    }
    if (first) {
        Close();
        return S_FALSE;
    }
    if (m_kind == Kind::Gzip)
        ReadGzipTime();
    return S_OK;
}

HRESULT Handler::GetProperty(uint32_t index, PROPID property, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    PropVariantClear(value);
    if (index >= m_items.size())
        return E_INVALIDARG;
    const ItemRecord& item = m_items[index];
    switch (property) {
    case kpidPath:
        value->bstrVal = Utf8ToBstr(item.path);
        if (value->bstrVal == nullptr)
            return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        break;
    case kpidIsDir:
        value->vt = VT_BOOL;
        value->boolVal = item.isDir ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case kpidSize:
        if (!item.sizeKnown && IsSingleStream(m_kind) && !m_measureFailed)
            MeasureItem(index);
        if (m_items[index].sizeKnown) {
            value->vt = VT_UI8;
            value->uhVal = m_items[index].size;
        }
        break;
    case kpidAttrib: {
        uint32_t attributes = FILE_ATTRIBUTE_UNIX_EXTENSION | (item.mode << 16);
        if (item.isDir)
            attributes |= 0x10;
        if (item.mode != 0 && (item.mode & S_IWUSR) == 0)
            attributes |= 0x1;
        value->vt = VT_UI4;
        value->ulVal = attributes;
        break;
    }
    case kpidPosixAttrib:
        value->vt = VT_UI4;
        value->ulVal = item.mode;
        break;
    case kpidLinkTarget:
        if (item.linkTarget != nullptr) {
            value->bstrVal = Utf8ToBstr(item.linkTarget);
            if (value->bstrVal == nullptr)
                return E_OUTOFMEMORY;
            value->vt = VT_BSTR;
        }
        break;
    case kpidMTime:
    case kpidCTime:
    case kpidATime: {
        bool known = property == kpidMTime   ? item.hasMTime
                     : property == kpidCTime ? item.hasCTime
                                             : item.hasATime;
        if (known) {
            value->vt = VT_FILETIME;
            value->filetime = property == kpidMTime   ? item.mtime
                              : property == kpidCTime ? item.ctime
                                                      : item.atime;
        }
        break;
    }
    case kpidEncrypted:
        value->vt = VT_BOOL;
        value->boolVal = item.encrypted ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    default:
        break;
    }
    return S_OK;
}

bool Handler::MeasureItem(uint32_t index) {
    if (index >= m_items.size())
        return false;
    if (m_items[index].sizeKnown)
        return true;
    ReadPass pass(this);
    if (pass.Begin(m_openCallback) != ARCHIVE_OK || !pass.SeekOrdinal(m_items[index].ordinal)) {
        m_measureFailed = true;
        return false;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlockBytes]);
    if (!block)
        return false;
    uint64_t total = 0;
    for (;;) {
        la_ssize_t got = archive_read_data(pass.Reader(), block.get(), kBlockBytes);
        if (got == 0)
            break;
        if (got < 0 ||
            ArchiveViewBudgetExceeded(total + static_cast<uint64_t>(got), pass.BytesConsumed())) {
            m_measureFailed = true;
            return false;
        }
        total += static_cast<uint64_t>(got);
    }
    LearnSize(index, total);
    return true;
}

HRESULT Handler::Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                         IArchiveExtractCallback* callback) {
    if (callback == nullptr)
        return E_INVALIDARG;
    bool all = indices == nullptr && count == 0xFFFFFFFFu;
    if (!all && indices == nullptr && count != 0)
        return E_INVALIDARG;
    std::vector<uint8_t> wanted;
    size_t wantedCount = 0;
    uint64_t total = 0;
    try {
        wanted.assign(m_items.size(), all ? 1 : 0);
        if (!all) {
            for (uint32_t i = 0; i < count; ++i) {
                if (indices[i] < m_items.size() && !wanted[indices[i]]) {
                    wanted[indices[i]] = 1;
                    ++wantedCount;
                }
            }
        } else {
            wantedCount = m_items.size();
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (wantedCount == 0)
        return S_OK;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (wanted[i] && m_items[i].sizeKnown)
            total += m_items[i].size;
    }
    HRESULT result = callback->SetTotal(total);
    if (result != S_OK)
        return result;

    auto pass = std::make_unique<ReadPass>(this);
    if (pass->Begin(callback) != ARCHIVE_OK)
        return E_FAIL;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlockBytes]);
    if (!block)
        return E_OUTOFMEMORY;
    uint64_t completed = 0;
    size_t done = 0;
    std::vector<uint8_t> reached(m_items.size(), 0);
    struct archive_entry* entry = nullptr;
    uint32_t ordinal = 0;
    bool ended = false;
    while (done < wantedCount && !ended) {
        int next = pass->Next(&entry);
        if (next != ARCHIVE_OK)
            break;
        uint32_t thisOrdinal = ordinal++;
        if (thisOrdinal >= m_ordinalToIndex.size())
            break;
        int32_t index = m_ordinalToIndex[thisOrdinal];
        if (index < 0 || !wanted[static_cast<size_t>(index)])
            continue;
        reached[static_cast<size_t>(index)] = 1;
        ++done;
        ISequentialOutStream* out = nullptr;
        result = callback->GetStream(static_cast<uint32_t>(index), &out,
                                     testMode ? kAskTest : kAskExtract);
        if (result == E_ABORT) {
            if (out != nullptr)
                out->Release();
            return E_ABORT;
        }
        // Another item's failure to be written stops only that item.
        if (FAILED(result) || out == nullptr) {
            if (out != nullptr)
                out->Release();
            continue;
        }
        if (callback->PrepareOperation(testMode ? kAskTest : kAskExtract) == E_ABORT) {
            out->Release();
            return E_ABORT;
        }
        int32_t operation = kOperationOK;
        uint64_t itemBytes = 0;
        for (;;) {
            // The library's own blocks go to the sink without a copy; a gap before a block (a
            // sparse file's hole) is written as zeros.
            const void* data = nullptr;
            size_t got = 0;
            la_int64_t offset = 0;
            int read = archive_read_data_block(pass->Reader(), &data, &got, &offset);
            if (read == ARCHIVE_EOF) {
                // A sparse file may end in a hole, which no block stands for.
                const ItemRecord& record = m_items[static_cast<size_t>(index)];
                if (archive_entry_sparse_count(entry) > 0 && record.sizeKnown &&
                    record.size > itemBytes) {
                    got = 0;
                    data = nullptr;
                    offset = static_cast<la_int64_t>(record.size);
                } else {
                    break;
                }
            }
            // A warning from a data read is the library's check of the item failing (a zip
            // entry's CRC, for one): what was read is wrong, so the item fails.
            if (read == ARCHIVE_WARN) {
                operation = pass->WarningResult();
                // An encrypted item that fails its check was read with a wrong password that got
                // through the format's short check of it (one byte, for zip's traditional
                // encryption): it fails as a wrong password, which is forgotten, so that the next
                // try asks again instead of failing with it for the archive's life.
                if (archive_entry_is_data_encrypted(entry))
                    operation = kOperationWrongPassword;
                break;
            }
            if (read < ARCHIVE_WARN) {
                operation = pass->FailureResult();
                if (read == ARCHIVE_FATAL)
                    ended = true;
                break;
            }
            if (offset < 0 || static_cast<uint64_t>(offset) < itemBytes) {
                operation = kOperationDataError;
                break;
            }
            uint64_t gap = static_cast<uint64_t>(offset) - itemBytes;
            bool failed = false;
            while (!failed && (gap > 0 || got > 0)) {
                const void* chunk = data;
                uint32_t size;
                if (gap > 0) {
                    std::memset(block.get(), 0, kBlockBytes);
                    chunk = block.get();
                    size = static_cast<uint32_t>(std::min<uint64_t>(gap, kBlockBytes));
                    gap -= size;
                } else {
                    size = static_cast<uint32_t>(std::min<size_t>(got, 1u << 30));
                    data = static_cast<const uint8_t*>(data) + size;
                    got -= size;
                }
                uint32_t written = 0;
                HRESULT wrote = out->Write(chunk, size, &written);
                if (wrote != S_OK || written != size) {
                    operation = kOperationWriteError;
                    failed = true;
                }
                itemBytes += size;
                completed += size;
            }
            if (failed || read == ARCHIVE_EOF)
                break;
            if (callback->SetCompleted(&completed) != S_OK) {
                out->Release();
                (void)callback->SetOperationResult(kOperationUnavailable); // stopping either way
                return E_ABORT;
            }
        }
        out->Release();
        result = callback->SetOperationResult(operation);
        if (pass->PasswordCancelled())
            return E_ABORT;
        if (result == E_ABORT)
            return E_ABORT;
        if (operation == kOperationWrongPassword && !ended) {
            // The library keeps every password it was given for the rest of its reading and
            // tries them first on later entries, where a one-byte check lets a wrong one through
            // one time in 256, to a CRC failure. A fresh reading forgets the wrong password; it
            // goes on after this item's header.
            auto fresh = std::make_unique<ReadPass>(this);
            if (fresh->Begin(callback) != ARCHIVE_OK || !fresh->SeekOrdinal(thisOrdinal))
                break;
            pass = std::move(fresh);
        }
    }
    // Items the archive ended before are reported as failed, so nothing wanted goes unnoticed.
    for (size_t i = 0; i < m_items.size() && done < wantedCount; ++i) {
        if (!wanted[i] || reached[i])
            continue;
        ++done;
        ISequentialOutStream* out = nullptr;
        result = callback->GetStream(static_cast<uint32_t>(i), &out, kAskExtract);
        if (out != nullptr) {
            const bool stop =
                result == E_ABORT || callback->PrepareOperation(kAskExtract) == E_ABORT;
            out->Release();
            if (stop || callback->SetOperationResult(kOperationUnexpectedEnd) == E_ABORT)
                return E_ABORT;
        }
        if (result == E_ABORT)
            return E_ABORT;
    }
    return callback->SetCompleted(&completed) == E_ABORT ? E_ABORT : S_OK;
}

HRESULT Handler::GetStream(uint32_t index, ISequentialInStream** stream) {
    if (stream == nullptr)
        return E_POINTER;
    *stream = nullptr;
    if (index >= m_items.size() || m_items[index].isDir)
        return E_INVALIDARG;
    auto* item = new (std::nothrow) ItemStream(this, index);
    if (item == nullptr)
        return E_OUTOFMEMORY;
    *stream = item;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// ItemStream

bool ItemStream::FillCache() {
    const ItemRecord* item = m_handler->Item(m_index);
    ReadPass pass(m_handler);
    if (pass.Begin(m_handler->OpenCallback()) != ARCHIVE_OK || !pass.SeekOrdinal(item->ordinal))
        return false;
    try {
        m_cache.resize(static_cast<size_t>(item->size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // No item gives more than its declared size: the rest is not read.
    size_t filled = 0;
    while (filled < m_cache.size()) {
        size_t want = std::min<size_t>(kBlockBytes, m_cache.size() - filled);
        la_ssize_t got = archive_read_data(pass.Reader(), m_cache.data() + filled, want);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    m_cache.resize(filled);
    m_cached = true;
    return true;
}

bool ItemStream::StreamTo(uint64_t position) {
    const ItemRecord* item = m_handler->Item(m_index);
    if (!m_pass || m_passPosition > position) {
        m_pass = std::make_unique<ReadPass>(m_handler);
        m_passPosition = 0;
        m_passEnded = false;
        if (m_pass->Begin(m_handler->OpenCallback()) != ARCHIVE_OK ||
            !m_pass->SeekOrdinal(item->ordinal)) {
            m_pass.reset();
            return false;
        }
    }
    uint8_t scratch[4096];
    while (m_passPosition < position && !m_passEnded) {
        size_t want =
            static_cast<size_t>(std::min<uint64_t>(sizeof scratch, position - m_passPosition));
        la_ssize_t got = archive_read_data(m_pass->Reader(), scratch, want);
        if (got < 0)
            return false;
        if (got == 0) {
            m_passEnded = true;
            m_handler->LearnSize(m_index, m_passPosition);
            break;
        }
        m_passPosition += static_cast<uint64_t>(got);
        if (ArchiveViewBudgetExceeded(m_passPosition, m_pass->BytesConsumed()))
            return false;
    }
    return true;
}

HRESULT ItemStream::Read(void* data, uint32_t size, uint32_t* processed) {
    if (processed != nullptr)
        *processed = 0;
    if (size == 0)
        return S_OK;
    if (data == nullptr)
        return E_INVALIDARG;
    if (m_failed)
        return E_FAIL;
    const ItemRecord* item = m_handler->Item(m_index);
    if (item->sizeKnown && item->size <= kCachedItemBytes) {
        if (!m_cached && !FillCache()) {
            m_failed = true;
            return E_FAIL;
        }
        if (m_position >= m_cache.size())
            return S_OK;
        uint32_t take =
            static_cast<uint32_t>(std::min<uint64_t>(size, m_cache.size() - m_position));
        std::memcpy(data, m_cache.data() + m_position, take);
        m_position += take;
        if (processed != nullptr)
            *processed = take;
        return S_OK;
    }
    if (item->sizeKnown && m_position >= item->size)
        return S_OK;
    if (!StreamTo(m_position)) {
        m_failed = true;
        return E_FAIL;
    }
    if (m_passEnded || m_passPosition != m_position)
        return S_OK;
    uint64_t room = size;
    if (item->sizeKnown)
        room = std::min<uint64_t>(room, item->size - m_position);
    la_ssize_t got = archive_read_data(m_pass->Reader(), data, static_cast<size_t>(room));
    if (got < 0) {
        m_failed = true;
        return E_FAIL;
    }
    if (got == 0) {
        m_passEnded = true;
        m_handler->LearnSize(m_index, m_passPosition);
        return S_OK;
    }
    m_passPosition += static_cast<uint64_t>(got);
    m_position += static_cast<uint64_t>(got);
    if (ArchiveViewBudgetExceeded(m_passPosition, m_pass->BytesConsumed())) {
        m_failed = true;
        return E_FAIL;
    }
    if (processed != nullptr)
        *processed = static_cast<uint32_t>(got);
    return S_OK;
}

HRESULT ItemStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    int64_t base = 0;
    if (origin == 1) {
        base = static_cast<int64_t>(m_position);
    } else if (origin == 2) {
        if (!KnowSize())
            return E_FAIL;
        base = static_cast<int64_t>(m_handler->Item(m_index)->size);
    } else if (origin != 0) {
        return STG_E_INVALIDFUNCTION;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return E_INVALIDARG;
    m_position = static_cast<uint64_t>(target);
    if (newPosition != nullptr)
        *newPosition = m_position;
    return S_OK;
}

} // namespace

HRESULT CreateObject(const GUID* classId, const GUID* interfaceId, void** object) {
    if (classId == nullptr || interfaceId == nullptr || object == nullptr)
        return E_POINTER;
    *object = nullptr;
    const KindRow* found = nullptr;
    for (const KindRow& row : kKinds) {
        if (*classId == MakeArchiveClassId(row.formatByte))
            found = &row;
    }
    if (found == nullptr || !KindAvailable(found->kind))
        return CLASS_E_CLASSNOTAVAILABLE;
    if (!(*interfaceId == IID_IInArchive))
        return E_NOINTERFACE;
    auto* handler = new (std::nothrow) Handler(found->kind);
    if (handler == nullptr)
        return E_OUTOFMEMORY;
    *object = static_cast<IInArchive*>(handler);
    return S_OK;
}
