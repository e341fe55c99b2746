/*
 * Connects libtiff to a CByteStream through a set of client procedures and turns what goes wrong
 * into the program's error codes. OpenTiffOnStream checks the header of a stream opened for
 * reading, then creates one TiffClient record, which libtiff passes back to each procedure and
 * message handler. Reads, writes and seeks go to the stream unless TiffMapProc has given libtiff a
 * block of memory to read from. A failed stream call is noted in the record first, and the message
 * handler then decides whether that code or the class of libtiff's message becomes the last error.
 * The record lives until TiffCloseProc deletes it, so the getters at the end need a handle that is
 * still open.
 */
#include "formats/tiff/TiffStream.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "formats/CodecSupport.h"
#include "platform/win32/WinError.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// What the adapter keeps per handle; the handle's client data. The stream belongs to the caller.
struct TiffClient {
    // Borrowed: it has to outlive the handle, because libtiff may still write to it while closing.
    CByteStream* stream;
    int writing;
    // Stays set after later calls succeed, so it tells something only once a call has failed.
    uint32_t lastError;
    uint32_t lastWarning;
    // The stream's own failure in a procedure since libtiff last reported one: libtiff's message
    // that follows says more than "end of data", but a real input/output error must survive it.
    uint32_t streamError;
    // Set while libtiff reads from memory; it changes how failed directory reads are classified.
    int mapped;
    void* heapMapping;      // the copy of a file or container stream; memory streams map in place
    CodecProgress* reading; // stepped between the pieces of a read; null: read in one go
};

// The cast is unchecked: the client data must be the record that OpenTiffOnStream made.
TiffClient* ClientOf(thandle_t client) {
    return static_cast<TiffClient*>(client);
}

TiffClient* ClientOfHandle(TIFF* handle) {
    return handle != nullptr ? ClientOf(TIFFClientdata(handle)) : nullptr;
}

// libtiff never stops writing its messages' words; the table keys on the parts that say what
// failed. The first match decides, so the more particular keys come first.
struct MessageClass {
    // Matched as a case-sensitive substring. Keys that lack their first letter, such as "ut of
    // memory", match the word with a capital or a small one.
    const char* key;
    uint32_t code;
    bool directoryRead; // a read of directory data: beyond the data when the file is in memory
};

// Order matters where one message fits two keys. "Cannot read offset/size" stands before "Cannot
// read": were they swapped, the general key would win and a mapped file would give
// ERR_TIFF_TRUNCATED instead of ERR_TIFF_BEYOND_DATA.
const MessageClass kMessageClasses[] = {
    {"Not a TIFF", ERR_TIFF_NOT_TIFF, false},
    {"Memory allocation of", ERROR_NOT_ENOUGH_MEMORY, false},
    {"ut of memory", ERROR_NOT_ENOUGH_MEMORY, false},
    {"Not enough memory", ERROR_NOT_ENOUGH_MEMORY, false},
    {"annot allocate", ERROR_NOT_ENOUGH_MEMORY, false},
    {"No space", ERROR_NOT_ENOUGH_MEMORY, false},
    {"Maximum TIFF file size exceeded", ERROR_HANDLE_EOF, false},
    {"exceeds 32 bit range", ERROR_HANDLE_EOF, false},
    {"Strip out of range", ERR_TIFF_BLOCK_INDEX, false},
    {"Tile out of range", ERR_TIFF_BLOCK_INDEX, false},
    {"out of range, max", ERR_TIFF_BLOCK_INDEX, false},
    {"not open for writing", ERR_TIFF_CANNOT_WRITE, false},
    {"Can not write", ERR_TIFF_CANNOT_WRITE, false},
    {"Must set", ERR_TIFF_CANNOT_WRITE, false},
    {"Can not grow", ERR_TIFF_CANNOT_WRITE, false},
    {"cannot be written", ERR_TIFF_CANNOT_WRITE, false},
    {"rror writing", ERR_TIFF_CANNOT_WRITE, false},
    {"Write error", ERR_TIFF_CANNOT_WRITE, false},
    {"Cannot write", ERR_TIFF_CANNOT_WRITE, false},
    {"rror flushing", ERR_TIFF_CANNOT_WRITE, false},
    {"not open for reading", ERR_TIFF_CANNOT_READ, false},
    {"Can not read scanlines from a tiled", ERR_TIFF_CANNOT_READ, false},
    {"Can not read tiles from a striped", ERR_TIFF_CANNOT_READ, false},
    {"does not support random access", ERR_TIFF_CANNOT_READ, false},
    {"issing required", ERR_TIFF_LAYOUT, false},
    {"Missing needed", ERR_TIFF_LAYOUT, false},
    {"Cannot handle zero number", ERR_TIFF_LAYOUT, false},
    {"Samples per pixel is zero", ERR_TIFF_LAYOUT, false},
    {"td_samplesperpixel", ERR_TIFF_LAYOUT, false},
    {"SamplesPerPixel", ERR_TIFF_LAYOUT, false},
    {"uffer too small", ERR_TIFF_BLOCK_SIZE, false},
    {"buffer not large enough", ERR_TIFF_BLOCK_SIZE, false},
    {"Too large strip byte count", ERR_TIFF_BLOCK_SIZE, false},
    {"Too large tile byte count", ERR_TIFF_BLOCK_SIZE, false},
    {"Too large uncompressed", ERR_TIFF_BLOCK_SIZE, false},
    {"too large for", ERR_TIFF_BLOCK_SIZE, false},
    {"Bad field type", ERR_TIFF_BAD_TYPE, false},
    {"Invalid data type", ERR_TIFF_BAD_TYPE, false},
    {"unknown tag type", ERR_TIFF_BAD_TYPE, false},
    {"Invalid type for", ERR_TIFF_BAD_TYPE, false},
    {"Unknown field with tag", ERR_TIFF_UNKNOWN_TAG, false},
    {"nknown tag", ERR_TIFF_UNKNOWN_TAG, false},
    {"nknown pseudo-tag", ERR_TIFF_UNKNOWN_TAG, false},
    {"not supported by libtiff", ERR_TIFF_UNKNOWN_TAG, false},
    {"Could not find tag", ERR_TIFF_UNKNOWN_TAG, false},
    {"is not implemented", ERR_TIFF_NO_CODEC, false},
    {"not configured", ERR_TIFF_NO_CODEC, false},
    {"encoding not supported", ERR_TIFF_NO_CODEC, false},
    {"Cannot modify tag", ERR_TIFF_FAILED, false},
    {"does not exist", ERR_TIFF_FAILED, false},
    {"not allowed for", ERR_TIFF_FAILED, false},
    {"must be", ERR_TIFF_FAILED, false},
    {"Can not read TIFF directory", ERR_TIFF_TRUNCATED, true},
    {"Error fetching directory", ERR_TIFF_TRUNCATED, true},
    {"IO error during reading", ERR_TIFF_TRUNCATED, true},
    {"Cannot read offset/size", ERR_TIFF_TRUNCATED, true},
    {"accessing TIFF directory", ERR_TIFF_TRUNCATED, true},
    {"Read error", ERR_TIFF_TRUNCATED, false},
    {"Seek error", ERR_TIFF_TRUNCATED, false},
    {"Premature", ERR_TIFF_TRUNCATED, false},
    {"Not enough data", ERR_TIFF_TRUNCATED, false},
    {"File too short", ERR_TIFF_TRUNCATED, false},
    {"Cannot read", ERR_TIFF_TRUNCATED, false},
    {"no progress is possible", ERR_TIFF_TRUNCATED, false},
};

// Every message no key names is about a value or coded data that makes no sense.
[[nodiscard]] uint32_t ClassifyTiffMessage(const char* message, int mapped) {
    // The mapped flag changes the answer only for entries marked directoryRead. "Error fetching
    // directory" gives ERR_TIFF_BEYOND_DATA for a mapped handle and ERR_TIFF_TRUNCATED for one
    // read through the stream.
    for (const MessageClass& entry : kMessageClasses)
        if (std::strstr(message, entry.key) != nullptr)
            return entry.directoryRead && mapped ? ERR_TIFF_BEYOND_DATA : entry.code;
    return ERR_TIFF_DAMAGED;
}

// Runs inside the failing libtiff call, also during the open, when no handle has been returned
// yet. That is why it works from the user pointer and ignores the TIFF argument.
int TiffErrorHandler(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    TiffClient* client = static_cast<TiffClient*>(user);
    char message[512];
    // Cuts the text at 511 characters, so a key further along in a long message is not found.
    std::vsnprintf(message, sizeof(message), format, arguments);
    uint32_t code = ClassifyTiffMessage(message, client->mapped);
    // A real stream failure or a cancel outranks the words of the message. ERROR_HANDLE_EOF does
    // not, since the message says more exactly which data was missing.
    if (client->streamError != 0 && client->streamError != ERROR_HANDLE_EOF)
        code = client->streamError;
    // Used up by one message; if it stayed, later unrelated failures would be reported with the
    // old stream code.
    client->streamError = 0;
    client->lastError = code;
    return 1; // handled: libtiff's process-wide handler stays quiet
}

// Leaves lastError and streamError alone, so a warning that comes between a failed read and its
// error message does not lose the stream's code.
int TiffWarningHandler(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    TiffClient* client = static_cast<TiffClient*>(user);
    char message[512];
    std::vsnprintf(message, sizeof(message), format, arguments);
    client->lastWarning = ClassifyTiffMessage(message, client->mapped);
    return 1;
}

// Sets both fields: lastError holds the code even if libtiff gives no message, and streamError
// lets it prevail over a message that does follow.
void KeepStreamError(TiffClient* client) {
    uint32_t code = StreamError(client->stream);
    client->streamError = code;
    client->lastError = code;
}

// libtiff hands over sizes of 64 bits; the stream moves at most 32 bits a call.
constexpr tmsize_t kChunk = 0x40000000;

} // namespace

// All or nothing: it returns n, or 0 when any piece falls short, although the buffer may then be
// partly filled.
tmsize_t TiffReadProc(thandle_t handle, void* buffer, tmsize_t n) {
    TiffClient* client = ClientOf(handle);
    if (n <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // With a progress set, a read of 2.5 MiB is made as 1 MiB, 1 MiB and 0.5 MiB, with a step
    // before the second and the third piece. Without one, pieces are 1 GiB, which fits the 32-bit
    // count of the stream.
    const tmsize_t piece = client->reading != nullptr ? TIFF_READ_PIECE : kChunk;
    for (tmsize_t done = 0; done < n;) {
        // The first piece is read without a step, so a read of at most TIFF_READ_PIECE bytes does
        // not notice a cancel. Other results of the step are ignored here.
        if (done > 0 && client->reading != nullptr && client->reading->Step(0) == ERR_CANCELLED) {
            // Kept as the stream's failure: libtiff's message about the failed read follows.
            client->streamError = ERR_CANCELLED;
            client->lastError = ERR_CANCELLED;
            return 0;
        }
        uint32_t part = static_cast<uint32_t>(n - done < piece ? n - done : piece);
        uint32_t got = client->stream->Read(out + done, part);
        if (got != part) {
            KeepStreamError(client);
            return 0;
        }
        done += part;
    }
    return n;
}

tmsize_t TiffWriteProc(thandle_t handle, void* buffer, tmsize_t n) {
    TiffClient* client = ClientOf(handle);
    if (n <= 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (tmsize_t done = 0; done < n;) {
        uint32_t part = static_cast<uint32_t>(n - done < kChunk ? n - done : kChunk);
        if (!client->stream->Write(in + done, part)) {
            KeepStreamError(client);
            return 0;
        }
        done += part;
    }
    return n;
}

// Returns the new absolute position, which libtiff compares with the one it asked for; all bits
// set is the failure value.
toff_t TiffSeekProc(thandle_t handle, toff_t offset, int origin) {
    TiffClient* client = ClientOf(handle);
    if (offset == static_cast<toff_t>(-1))
        return static_cast<toff_t>(-1);
    // An origin other than SEEK_CUR and SEEK_END counts from the start of the stream.
    int32_t from = origin == SEEK_CUR ? 1 : origin == SEEK_END ? 2 : 0;
    // Offsets are 64 bits wide: a backward move relative to the position arrives as the two's
    // complement of its distance.
    if (!client->stream->Seek(static_cast<int64_t>(offset), from)) {
        KeepStreamError(client);
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(client->stream->Tell());
}

int TiffCloseProc(thandle_t handle) {
    // The last thing libtiff does with a handle: the adapter's record goes, the stream stays.
    delete ClientOf(handle);
    // The client data is gone from here on; a close is the last use of the handle.
    return 0;
}

toff_t TiffSizeProc(thandle_t handle) {
    int64_t length = ClientOf(handle)->stream->GetLength64();
    // A negative length must not reach the unsigned type, where -1 would become the largest
    // possible size.
    return length > 0 ? static_cast<toff_t>(length) : 0;
}

// Returning 0 is no failure for the open: libtiff then works through the read and seek procedures.
// Only streams opened purely for reading are mapped, as a mapping would not show later writes.
int TiffMapProc(thandle_t handle, void** base, toff_t* size) {
    TiffClient* client = ClientOf(handle);
    CByteStream* stream = client->stream;
    if (client->writing || stream->access != GENERIC_READ)
        return 0;
    if (stream->kind != STREAM_MEMORY && stream->kind != STREAM_FILE &&
        stream->kind != STREAM_CONTAINER)
        return 0;
    if (!stream->Seek(0, 0))
        return 0;
    // Memory streams lend their own buffer. heapMapping stays null, which keeps TiffUnmapProc from
    // freeing memory that belongs to the stream.
    if (stream->kind == STREAM_MEMORY) {
        *base = stream->bufferStart;
        *size = static_cast<toff_t>(stream->GetBufferedBytes());
        client->mapped = 1;
        return 1;
    }
    int64_t length = stream->GetLength64();
    // The limit also keeps the length within the 32-bit count of the read below.
    if (length <= 0 || length > TIFF_MAP_LIMIT)
        return 0;
    void* block = std::malloc(static_cast<size_t>(length));
    if (block == nullptr)
        return 0;
    if (stream->Read(block, static_cast<uint32_t>(length)) != static_cast<uint32_t>(length)) {
        KeepStreamError(client);
        std::free(block);
        return 0;
    }
    // Recorded so that TiffUnmapProc, or a failed open, can free the copy.
    client->heapMapping = block;
    client->mapped = 1;
    *base = block;
    *size = static_cast<toff_t>(length);
    return 1;
}

void TiffUnmapProc(thandle_t handle, void* base, toff_t) {
    TiffClient* client = ClientOf(handle);
    // Frees only the copy made by TiffMapProc. Clearing the pointer keeps the cleanup of a failed
    // open from freeing it a second time.
    if (client->heapMapping != nullptr && client->heapMapping == base) {
        std::free(client->heapMapping);
        client->heapMapping = nullptr;
    }
    client->mapped = 0;
}

uint32_t OpenTiffOnStream(TIFF** handle, CByteStream* stream) {
    if (handle == nullptr)
        return ERROR_INVALID_PARAMETER;
    *handle = nullptr;
    if (stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    const int writing = stream->access != GENERIC_READ;

    if (!writing) {
        // libtiff also takes BigTIFF; the program reads classic TIFF only, so the header is
        // checked here first.
        int64_t start = stream->Tell();
        // A classic header is 8 bytes: byte order, version and the offset of the first directory.
        // Anything shorter ends with the stream's error.
        uint8_t header[8];
        uint32_t got = stream->Read(header, sizeof(header));
        if (got != sizeof(header))
            return StreamError(stream);
        bool little = header[0] == 'I' && header[1] == 'I';
        bool big = header[0] == 'M' && header[1] == 'M';
        // The version is read in the file's own order: both "II" 2A 00 and "MM" 00 2A give 42.
        // BigTIFF carries 43 and is refused.
        uint16_t version = little ? LoadLe16(header + 2) : LoadBe16(header + 2);
        if ((!little && !big) || version != 42)
            return ERR_TIFF_NOT_TIFF;
        if (!stream->Seek(start, 0))
            return stream->error;
    }

    // The values follow the order of the fields in TiffClient, so a new field must be added in the
    // same place here.
    auto* client = new (std::nothrow) TiffClient{stream, writing, 0, 0, 0, 0, nullptr, nullptr};
    if (client == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        delete client;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, client);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, client);
    // A hostile directory must not make libtiff allocate without bound.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, 1ll << 30);
    const char* name = stream->GetName();
    if (name == nullptr || *name == '\0')
        name = "tiff stream";
    // The "l" fixes little-endian output whatever the machine; the directories TiffWriter.cpp
    // appends itself rely on that order.
    TIFF* tiff = TIFFClientOpenExt(name, writing ? "wl" : "r", client, TiffReadProc, TiffWriteProc,
                                   TiffSeekProc, TiffCloseProc, TiffSizeProc, TiffMapProc,
                                   TiffUnmapProc, options);
    // The options are needed only for the open; libtiff has taken over the handlers and the limit.
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        // Read before the record is deleted. No handle exists, so TiffCloseProc will not run and
        // the cleanup has to happen here.
        uint32_t code = client->lastError;
        if (client->heapMapping != nullptr)
            std::free(client->heapMapping);
        delete client;
        // When reading, only a lack of memory keeps its own code. When writing, whatever was
        // recorded is returned, with ERR_TIFF_CANNOT_WRITE standing in if nothing was.
        if (writing || code == ERROR_NOT_ENOUGH_MEMORY)
            return code != 0 ? code : ERR_TIFF_CANNOT_WRITE;
        // The header was sound, so what failed is the first directory.
        return ERR_TIFF_FAILED;
    }
    *handle = tiff;
    return 0;
}

// Keeps only the pointer: the progress must be replaced or set to null before it is destroyed. A
// null handle is ignored.
void SetTiffReadProgress(TIFF* handle, CodecProgress* progress) {
    if (TiffClient* client = ClientOfHandle(handle))
        client->reading = progress;
}

uint32_t GetTiffErrorCode(TIFF* handle) {
    TiffClient* client = ClientOfHandle(handle);
    return client != nullptr ? client->lastError : ERROR_INVALID_PARAMETER;
}

// A null handle comes back as ERROR_INVALID_PARAMETER, not as ERR_TIFF_FAILED.
uint32_t GetTiffFailureCode(TIFF* handle) {
    uint32_t code = GetTiffErrorCode(handle);
    return code != 0 ? code : ERR_TIFF_FAILED;
}

uint32_t GetTiffWarningCode(TIFF* handle) {
    TiffClient* client = ClientOfHandle(handle);
    return client != nullptr ? client->lastWarning : 0;
}

CByteStream* GetTiffStream(TIFF* handle) {
    TiffClient* client = ClientOfHandle(handle);
    return client != nullptr ? client->stream : nullptr;
}

int IsTiffHandleMapped(TIFF* handle) {
    TiffClient* client = ClientOfHandle(handle);
    return client != nullptr && client->mapped;
}
