/*
 * Feeds codecs and the container file from memory and keeps their output there. A load and save
 * run wraps the input bytes in one stream, decodes them into an image and encodes that image into
 * a second stream. Container access goes through four callbacks instead, which share the file
 * object passed as their handle: a seek sets its position, and each successful read or write moves
 * it on. Failed checks abort the process, so that the fuzzer records the input.
 */
#include "fuzz/FuzzSupport.h"

#include "core/AppServices.h"
#include "core/ContainerFile.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

void EnsureFuzzSwapStorage() {
    // The initialiser runs on the first call alone. The storage is never deleted here, so the
    // pointer handed to the application stays valid until the process ends.
    static CTempStorage* storage = [] {
        // Window sizes should not depend on the machine, and a hostile size must not make the
        // fuzzer allocate gigabytes for a window.
        SetAvailableMemoryOverride(256ull << 20);
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps fuzzers running in parallel from sharing one swap file.
        std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-fuzz-" +
                           std::to_string(::getpid()) + ".tmp";
        auto* created = new CTempStorage;
        if (!created->Create(path.c_str(), 1)) {
            std::fprintf(stderr, "swap file %s: error %u\n", path.c_str(), created->lastError);
            std::abort();
        }
        SetAppTempStorage(created);
        return created;
    }();
    (void)storage;
}

bool OpenFuzzInput(CMemoryByteStream& input, const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return false;
    input.Attach(const_cast<uint8_t*>(data), static_cast<int64_t>(size), GENERIC_READ, 0);
    return true;
}

void FuzzLoadAndSave(const uint8_t* bytes, size_t size, const FuzzRequest& request,
                     LoadImageFn load, SaveImageFn save, const void* options) {
    CMemoryByteStream input;
    if (!OpenFuzzInput(input, bytes, size))
        return;
    // Declared after input, so the image is destroyed before the stream it was loaded from.
    std::unique_ptr<CRasterImage> image(CreateRasterImage(request.loadFlags));
    if (!image)
        return;
    image->pageIndex = request.pageIndex;
    image->pixelFormat = request.pixelFormat;
    image->hasAlpha = request.hasAlpha;
    image->bitsPerChannel = request.bitsPerChannel;
    if (load(image.get(), &input, nullptr) != 0 || save == nullptr)
        return;
    CMemoryByteStream output;
    // The save's result is not the target's concern: it looks for faults on every path. (A
    // result through a function pointer is not silenced by a cast to void.)
    if (output.Open("output", GENERIC_READ | GENERIC_WRITE)) {
        [[maybe_unused]] const uint32_t saved = save(&output, image.get(), options, nullptr);
    }
}

namespace {

uint32_t MemoryClose(void*) {
    return 0;
}

uint32_t MemoryRead(void* buffer, uint32_t count, void* handle) {
    auto* file = static_cast<FuzzMemoryFile*>(handle);
    // A seek may leave the position past the end, so that is tested first; otherwise the
    // subtraction would wrap. Reads are all or nothing: with 10 bytes, position 8 and count 4, the
    // call fails and the position stays 8.
    if (file->position > file->bytes.size() || file->bytes.size() - file->position < count)
        return ERROR_HANDLE_EOF;
    std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return 0;
}

uint32_t MemoryWrite(const void* buffer, uint32_t count, void* handle) {
    auto* file = static_cast<FuzzMemoryFile*>(handle);
    if (file->position > FUZZ_MEMORY_FILE_BYTES - count)
        return ERROR_DISK_FULL;
    // Writing past the end fills the gap with zeros: 100 bytes, position 512 and count 512 grow
    // the file to 1024, with bytes 100 to 511 zero.
    if (file->bytes.size() < file->position + count)
        file->bytes.resize(file->position + count);
    std::memcpy(&file->bytes[file->position], buffer, count);
    file->position += count;
    return 0;
}

uint32_t MemorySeek(uint32_t low, int32_t high, uint32_t origin, void* handle) {
    auto* file = static_cast<FuzzMemoryFile*>(handle);
    // A negative high half becomes a huge unsigned offset, which the limit below refuses.
    uint64_t offset = static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low;
    if (origin != FILE_BEGIN || offset > FUZZ_MEMORY_FILE_BYTES)
        return ERROR_INVALID_PARAMETER;
    file->position = static_cast<size_t>(offset);
    return 0;
}

} // namespace

const ContainerIo& FuzzMemoryFileIo() {
    static const ContainerIo io = {MemoryClose, MemoryRead, MemoryWrite, MemorySeek};
    return io;
}

void FuzzCheck(bool condition) {
    // Unlike assert, this still checks when NDEBUG is defined.
    if (!condition)
        std::abort();
}

std::vector<std::string> SplitFuzzStringList(const char* list, size_t bytes) {
    std::vector<std::string> entries;
    size_t at = 0;
    for (;;) {
        // For "a\0b\0\0" in 5 bytes, at goes 0, 2, 4 and the empty entry at 4 ends the list; with
        // 4 bytes, at reaches 4 and this aborts.
        FuzzCheck(at < bytes);
        const void* end = std::memchr(list + at, '\0', bytes - at);
        FuzzCheck(end != nullptr);
        size_t length = static_cast<size_t>(static_cast<const char*>(end) - (list + at));
        if (length == 0)
            return entries;
        entries.emplace_back(list + at, length);
        at += length + 1;
    }
}
