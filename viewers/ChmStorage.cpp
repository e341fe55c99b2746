/*
 * Serves the internal files of a compiled-help file as read-only streams, with libmspack parsing
 * the directory and unpacking the LZX data. The library is given a table of callbacks that read
 * from a CByteStream and collect extracted bytes in a std::string. Opening a storage builds a
 * lower-case name index and finds the length of the compressed section; OpenStream then relies on
 * both to find an entry and check its place. A stream holds a reference on its storage and
 * extracts its whole entry at the first Read. Extractions share one sink in the storage's Io, so
 * two of them on the same storage must not overlap.
 */
#include "viewers/ChmStorage.h"

#include "core/AnsiText.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "core/FileByteStream.h"
#include "core/ScopeGuard.h"
#include "platform/win32/WinError.h"

#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The name under which libmspack is asked to write an extracted file: the storage's own sink,
// never a file on disk.
const char kSinkName[] = "\x01sink";

// No single allocation of libmspack is larger than its LZX window and a directory chunk; a
// header value asking for more is refused.
constexpr size_t kMaxLibraryAllocation = size_t{64} << 20;

// Index keys and looked-up names both pass through here; folding only one of them would make names
// with capitals impossible to find.
std::string Lower(std::string text) {
    for (char& c : text)
        c = AnsiToLower(c);
    return text;
}

// Codes without a case of their own, such as a failed decompression or a write refused by IoWrite,
// come out as STG_E_DOCFILECORRUPT.
[[nodiscard]] HRESULT ResultOfLibraryError(int error) {
    switch (error) {
    case MSPACK_ERR_OK:
        return S_OK;
    case MSPACK_ERR_OPEN:
        return STG_E_FILENOTFOUND;
    case MSPACK_ERR_READ:
    case MSPACK_ERR_SEEK:
        return STG_E_READFAULT;
    case MSPACK_ERR_NOMEMORY:
        return STG_E_INSUFFICIENTMEMORY;
    case MSPACK_ERR_SIGNATURE:
        return STG_E_INVALIDHEADER;
    default:
        return STG_E_DOCFILECORRUPT;
    }
}

} // namespace

// libmspack's input and output: the file's bytes through a CByteStream, and extracted files
// into memory.
struct CChmStorage::Io {
    mspack_system system; // first, so that libmspack's self pointer is this record
    // Either the caller's stream or the one held by owned, which is set only when the storage was
    // opened by path.
    CByteStream* stream = nullptr;
    std::unique_ptr<CByteStream> owned;
    int64_t length = 0;
    // Set only while Extract runs; null at other times, which makes IoWrite fail.
    std::string* sink = nullptr;
    uint64_t sinkLimit = 0;
};

namespace {

// One open handle of the library. Each has its own position, though all input handles share one
// stream.
struct IoFile {
    CChmStorage::Io* io;
    bool sink;
    int64_t position;
};

struct IoAccess {
    static CChmStorage::Io* Of(mspack_system* system) {
        return reinterpret_cast<CChmStorage::Io*>(system);
    }
};

// The name only tells sink from input; no file is opened by it. Reading the sink and writing the
// input are both refused by the first comparison (true == true, false == false), and the second
// test refuses the update and append modes on the sink.
mspack_file* IoOpen(mspack_system* self, const char* name, int mode) {
    CChmStorage::Io* io = IoAccess::Of(self);
    const bool sink = std::strcmp(name, kSinkName) == 0;
    if ((mode == MSPACK_SYS_OPEN_READ) == sink || (sink && mode != MSPACK_SYS_OPEN_WRITE))
        return nullptr;
    auto* file = static_cast<IoFile*>(std::malloc(sizeof(IoFile)));
    if (file == nullptr)
        return nullptr;
    *file = IoFile{io, sink, 0};
    return reinterpret_cast<mspack_file*>(file);
}

void IoClose(mspack_file* file) {
    std::free(file);
}

// Returns the bytes read, 0 at the end and -1 on failure, as libmspack expects.
int IoRead(mspack_file* handle, void* buffer, int bytes) {
    auto* file = reinterpret_cast<IoFile*>(handle);
    if (file->sink || bytes < 0)
        return -1;
    CByteStream* stream = file->io->stream;
    if (bytes == 0 || file->position >= file->io->length)
        return 0;
    // Another handle may have moved the shared stream, so every read first seeks to this handle's
    // own position.
    if (!stream->Seek(file->position, 0))
        return -1;
    // Cleared so that an error left by an earlier call does not turn a short read at the end into
    // a failure.
    stream->error = 0;
    const uint32_t got = stream->Read(buffer, static_cast<uint32_t>(bytes));
    if (got < static_cast<uint32_t>(bytes) && stream->error != 0 &&
        stream->error != ERROR_HANDLE_EOF)
        return -1;
    // chmcmd (Free Pascal's compiler) writes the header's first GUID where the second belongs.
    // The system's storage takes such files; libmspack checks both GUIDs, so it is shown the
    // second one as it is meant.
    static const uint8_t kFirstGuid[16] = {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                                           0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
    constexpr int64_t kSecondGuidAt = 0x28;
    // The bytes are changed only when one read covers all 16 of them: a read at 0 must bring at
    // least 0x38 bytes. Only the buffer is altered, never the stream's data.
    if (file->position <= kSecondGuidAt && file->position + got >= kSecondGuidAt + 16) {
        uint8_t* guid = static_cast<uint8_t*>(buffer) + (kSecondGuidAt - file->position);
        if (std::memcmp(guid, kFirstGuid, 16) == 0)
            guid[0] = 0x11;
    }
    file->position += got;
    return static_cast<int>(got);
}

// A refusal returns -1, which makes the library give up the extraction.
int IoWrite(mspack_file* handle, void* buffer, int bytes) {
    auto* file = reinterpret_cast<IoFile*>(handle);
    CChmStorage::Io* io = file->io;
    if (!file->sink || bytes < 0 || io->sink == nullptr)
        return -1;
    // An extracted file never grows past the length its entry gave.
    if (io->sink->size() + static_cast<uint64_t>(bytes) > io->sinkLimit)
        return -1;
    io->sink->append(static_cast<const char*>(buffer), static_cast<size_t>(bytes));
    return bytes;
}

// A target equal to the length is allowed: with 100 bytes, seeking 0 from the end gives 100, and
// the next read returns 0. A negative, overflowing or later target fails and leaves the position
// as it was.
int IoSeek(mspack_file* handle, off_t offset, int mode) {
    auto* file = reinterpret_cast<IoFile*>(handle);
    if (file->sink)
        return -1;
    int64_t base = mode == MSPACK_SYS_SEEK_START ? 0
                   : mode == MSPACK_SYS_SEEK_CUR ? file->position
                                                 : file->io->length;
    int64_t target;
    if (__builtin_add_overflow(base, static_cast<int64_t>(offset), &target) || target < 0 ||
        target > file->io->length)
        return -1;
    file->position = target;
    return 0;
}

off_t IoTell(mspack_file* handle) {
    return static_cast<off_t>(reinterpret_cast<IoFile*>(handle)->position);
}

void IoMessage(mspack_file*, const char*, ...) {
    // libmspack's warnings about damaged files are not shown; its results say what matters.
}

// A refused size looks to the library like memory running out.
void* IoAlloc(mspack_system*, size_t bytes) {
    return bytes <= kMaxLibraryAllocation ? std::malloc(bytes) : nullptr;
}

void IoFree(void* block) {
    std::free(block);
}

// The library passes the source first, the reverse of memmove's order.
void IoCopy(void* source, void* destination, size_t bytes) {
    std::memmove(destination, source, bytes);
}

mschm_decompressor* Decompressor(void* handle) {
    return static_cast<mschm_decompressor*>(handle);
}

mschmd_header* Header(void* handle) {
    return static_cast<mschmd_header*>(handle);
}

} // namespace

CChmStorage::CChmStorage() = default;

// The order matters: the header is closed through the decompressor, and both are freed through the
// callbacks in m_io, so m_io goes last. A storage whose Open failed part-way is handled too, since
// each handle is tested first.
CChmStorage::~CChmStorage() {
    if (m_decompressor != nullptr) {
        if (m_header != nullptr)
            Decompressor(m_decompressor)->close(Decompressor(m_decompressor), Header(m_header));
        mspack_destroy_chm_decompressor(Decompressor(m_decompressor));
    }
    delete m_io;
}

// Call once per object. With stream null the file at path is opened and owned; otherwise the
// stream is borrowed and path may be null. A failure leaves what was built so far for the
// destructor.
HRESULT CChmStorage::Open(const char* path, CByteStream* stream) {
    m_io = new (std::nothrow) Io;
    if (m_io == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    m_io->system = mspack_system{IoOpen,    IoClose, IoRead, IoWrite, IoSeek, IoTell,
                                 IoMessage, IoAlloc, IoFree, IoCopy,  nullptr};
    if (stream == nullptr) {
        auto file = std::make_unique<CFileByteStream>();
        if (!file->Open(path, GENERIC_READ))
            return file->error == ERROR_ACCESS_DENIED ? STG_E_ACCESSDENIED : STG_E_FILENOTFOUND;
        stream = file.get();
        m_io->owned = std::move(file);
    }
    m_io->stream = stream;
    stream->error = 0;
    // Taken once; IoRead and IoSeek use it as the end of the file from here on.
    m_io->length = stream->GetLength64();
    if (stream->error != 0)
        return STG_E_READFAULT;

    // Checks that the library was built with the same off_t size as this code; otherwise the
    // arguments of IoSeek and IoTell would not match.
    int selfTest;
    MSPACK_SYS_SELFTEST(selfTest);
    if (selfTest != MSPACK_ERR_OK)
        return REGDB_E_CLASSNOTREG;
    mschm_decompressor* decompressor = mspack_create_chm_decompressor(&m_io->system);
    if (decompressor == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    m_decompressor = decompressor;
    // The library keeps the pointer to the name and opens the file by it again when extracting, so
    // the text must live as long as the header.
    m_path = path != nullptr ? path : "stream";
    mschmd_header* header = decompressor->open(decompressor, m_path.c_str());
    if (header == nullptr)
        return ResultOfLibraryError(decompressor->last_error(decompressor));
    m_header = header;

    // Every entry is looked up by its name without regard to ASCII case, as the directory is
    // ordered; the first of equal names counts.
    for (mschmd_file* list : {header->files, header->sysfiles})
        for (mschmd_file* file = list; file != nullptr; file = file->next)
            if (file->filename != nullptr)
                m_entries.emplace(Lower(file->filename), file);

    // The LZX section's length, uncompressed, from its reset table (or its span information):
    // no entry of that section may lie past it.
    for (mschmd_file* info : {header->sec1.rtable, header->sec1.spaninfo}) {
        // Only a table in the uncompressed section (id 0) will do, because the compressed
        // section's length is what is being sought. The minimum sizes guarantee that the 8 bytes
        // loaded below exist.
        if (info == nullptr || info->section == nullptr || info->section->id != 0 ||
            info->length < (info == header->sec1.rtable ? 0x28 : 8) || info->length > 1 << 20)
            continue;
        std::string bytes;
        if (Extract(info, static_cast<uint64_t>(info->length), &bytes) != S_OK)
            continue;
        // The length is a little-endian 64-bit value, at 0x10 in the reset table and at the start
        // of the span information.
        const size_t at = info == header->sec1.rtable ? 0x10 : 0;
        m_sectionLength = LoadLe64(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
        break;
    }
    return S_OK;
}

// Needs a successful Open. Names keep their stored case, and equal names are all listed, unlike in
// m_entries.
std::vector<std::string> CChmStorage::InternalFileNames() const {
    std::vector<std::string> names;
    for (mschmd_file* list : {Header(m_header)->files, Header(m_header)->sysfiles})
        for (mschmd_file* file = list; file != nullptr; file = file->next)
            if (file->filename != nullptr)
                names.emplace_back(file->filename);
    return names;
}

// Gives exactly size bytes or an error with data empty. The size must be bounded by the caller,
// since it is reserved at once.
HRESULT CChmStorage::Extract(const void* entry, uint64_t size, std::string* data) {
    data->clear();
    if (size == 0)
        return S_OK;
    // Reserving the full size first means that IoWrite's append never has to grow the string, so
    // no std::bad_alloc is thrown through the library's C code. If the reserve itself throws, the
    // sink is not yet set.
    data->reserve(static_cast<size_t>(size));
    m_io->sink = data;
    m_io->sinkLimit = size;
    auto* file = const_cast<mschmd_file*>(static_cast<const mschmd_file*>(entry));
    const int error =
        Decompressor(m_decompressor)->extract(Decompressor(m_decompressor), file, kSinkName);
    m_io->sink = nullptr;
    // An extraction that reports success but delivers fewer bytes counts as a read fault.
    if (error != MSPACK_ERR_OK || data->size() != size) {
        data->clear();
        return error != MSPACK_ERR_OK ? ResultOfLibraryError(error) : STG_E_READFAULT;
    }
    return S_OK;
}

// Finds and checks the entry but extracts nothing, so damaged compressed data shows only at the
// stream's first Read.
HRESULT CChmStorage::OpenStream(const WCHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                                CChmStream** stream) {
    if (stream == nullptr)
        return STG_E_INVALIDPARAMETER;
    *stream = nullptr;
    // Only plain reading is taken, with or without STGM_SHARE_DENY_WRITE.
    if (name == nullptr || reserved1 != nullptr || reserved2 != 0 ||
        (mode & ~STGM_SHARE_DENY_WRITE) != STGM_READ)
        return STG_E_INVALIDPARAMETER;
    char* ansi = WideToAnsi(name);
    if (ansi == nullptr)
        return STG_E_INVALIDPARAMETER;
    std::string key = ansi;
    std::free(ansi);
    // Directory names begin with "/" or, for the system's own, "::". So "#SYSTEM" is looked up as
    // "/#system", while "::DataSpace/NameList" gets no slash.
    if (key.rfind("/", 0) != 0 && key.rfind("::", 0) != 0)
        key.insert(0, "/");
    const auto found = m_entries.find(Lower(key));
    if (found == m_entries.end())
        return STG_E_FILENOTFOUND;
    const auto* file = static_cast<const mschmd_file*>(found->second);
    if (file->section == nullptr || file->offset < 0 || file->length < 0)
        return STG_E_DOCFILECORRUPT;
    // The entry's place is checked against its section before the library reads anything.
    const uint64_t offset = static_cast<uint64_t>(file->offset);
    const uint64_t length = static_cast<uint64_t>(file->length);
    uint64_t sectionLength;
    if (file->section->id == 0) {
        const mschmd_header* header = Header(m_header);
        const int64_t start = header->sec0.offset;
        // The uncompressed section runs from its start to the end of the file: 1000 bytes with a
        // start of 200 leave 800. A start outside the file leaves 0, which only an empty entry at
        // offset 0 can pass.
        sectionLength =
            start >= 0 && start <= m_io->length ? static_cast<uint64_t>(m_io->length - start) : 0;
    } else {
        sectionLength = m_sectionLength;
    }
    // Subtracting instead of adding keeps huge values from wrapping; the first test ensures offset
    // is not past the end. With a section of 100, an entry at 90 of length 20 is refused, as 20 >
    // 10.
    if (offset > sectionLength || length > sectionLength - offset)
        return STG_E_DOCFILECORRUPT;
    auto* opened = new (std::nothrow) CChmStream(this, file, length);
    if (opened == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    *stream = opened;
    return S_OK;
}

CChmStream::CChmStream(CChmStorage* storage, const void* entry, uint64_t size)
    : m_storage(storage), m_entry(entry), m_size(size) {
    // m_entry points into the library's header, which the storage's destructor frees; the
    // reference lets a caller release the storage before the stream.
    m_storage->AddRef();
}

CChmStream::~CChmStream() {
    m_storage->Release();
}

// The size comes from the directory, without extracting, so Stat can succeed where Read then
// fails.
HRESULT CChmStream::Stat(ChmStat* stat, DWORD) {
    if (stat == nullptr)
        return STG_E_INVALIDPARAMETER;
    stat->size = m_size;
    return S_OK;
}

// Reading at the end gives S_OK with *read 0, not an error. A failed extraction is not remembered;
// the next call tries again.
HRESULT CChmStream::Read(void* buffer, ULONG count, ULONG* read) {
    if (read != nullptr)
        *read = 0;
    if (buffer == nullptr && count > 0)
        return STG_E_INVALIDPARAMETER;
    if (!m_loaded) {
        // Tested before Extract reserves memory for a size that the file itself states.
        if (m_size > static_cast<uint64_t>(CHM_MAX_INTERNAL_FILE))
            return STG_E_INSUFFICIENTMEMORY;
        const HRESULT result = CatchNoMemory(static_cast<uint32_t>(STG_E_INSUFFICIENTMEMORY), [&] {
            return static_cast<uint32_t>(m_storage->Extract(m_entry, m_size, &m_data));
        });
        if (FAILED(static_cast<HRESULT>(result)))
            return static_cast<HRESULT>(result);
        m_loaded = true;
    }
    // With 10 bytes and the position at 8, a count of 5 leaves 2 to copy; the call after that
    // copies none.
    const uint64_t left = m_data.size() - std::min<uint64_t>(m_position, m_data.size());
    const ULONG n = static_cast<ULONG>(std::min<uint64_t>(count, left));
    if (n > 0)
        std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    if (read != nullptr)
        *read = n;
    return S_OK;
}

HRESULT CChmStorageSystem::StgOpenStorage(const WCHAR* path, void* priority, DWORD mode,
                                          void* exclude, DWORD reserved, CChmStorage** storage) {
    if (storage == nullptr)
        return STG_E_INVALIDPARAMETER;
    *storage = nullptr;
    if (path == nullptr || priority != nullptr || exclude != nullptr || reserved != 0 ||
        (mode & ~STGM_SHARE_DENY_WRITE) != STGM_READ)
        return STG_E_INVALIDPARAMETER;
    char* ansi = WideToAnsi(path);
    if (ansi == nullptr)
        return STG_E_INVALIDPARAMETER;
    // Frees the converted path on every return; Open copies it into m_path, so the storage does
    // not depend on it.
    std::unique_ptr<char, FreeDeleter> ansiPath(ansi);
    auto* opened = new (std::nothrow) CChmStorage;
    if (opened == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    const HRESULT result =
        static_cast<HRESULT>(CatchNoMemory(static_cast<uint32_t>(STG_E_INSUFFICIENTMEMORY), [&] {
            return static_cast<uint32_t>(opened->Open(ansi, nullptr));
        }));
    if (FAILED(result)) {
        // Dropping the reference destroys the half-opened storage, and *storage stays null.
        opened->Release();
        return result;
    }
    *storage = opened;
    return S_OK;
}

// The stream is not owned. It must outlive the storage and the streams opened from it, because
// their data is read from it only when first needed.
HRESULT CChmStorageSystem::StgOpenStorageOnStream(CByteStream* stream, CChmStorage** storage) {
    if (storage == nullptr)
        return STG_E_INVALIDPARAMETER;
    *storage = nullptr;
    if (stream == nullptr || !stream->IsOpen() || !(stream->access & GENERIC_READ))
        return STG_E_INVALIDPARAMETER;
    auto* opened = new (std::nothrow) CChmStorage;
    if (opened == nullptr)
        return STG_E_INSUFFICIENTMEMORY;
    const HRESULT result =
        static_cast<HRESULT>(CatchNoMemory(static_cast<uint32_t>(STG_E_INSUFFICIENTMEMORY), [&] {
            return static_cast<uint32_t>(opened->Open(nullptr, stream));
        }));
    if (FAILED(result)) {
        opened->Release();
        return result;
    }
    *storage = opened;
    return S_OK;
}
