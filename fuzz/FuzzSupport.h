// Set-up shared by the fuzz targets: a swap storage for the images the readers create, made once
// per process in its temporary folder.
#pragma once

#include "formats/FormatRegistry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Installs the application swap storage on first use; every target calls it at the start of
// each input.
void EnsureFuzzSwapStorage();

// The image a reader's target asks for.
struct FuzzRequest {
    int32_t pixelFormat;
    int32_t hasAlpha;
    int32_t bitsPerChannel;
    int32_t loadFlags = 0;
    int32_t pageIndex = 0;
};

// One input of a reader's target: the bytes load through load into an image prepared as asked,
// and an image that loads is saved through save (when there is one) with options into memory,
// so that the writer sees every image the reader delivers.
void FuzzLoadAndSave(const uint8_t* bytes, size_t size, const FuzzRequest& request,
                     LoadImageFn load, SaveImageFn save, const void* options);
class CMemoryByteStream;

// Opens input for reading over the given bytes, which must outlive it; false when they are
// more than a stream can hold.
bool OpenFuzzInput(CMemoryByteStream& input, const uint8_t* data, size_t size);

// A file in memory behind the I/O callbacks of a container file, at most
// FUZZ_MEMORY_FILE_BYTES long.
struct FuzzMemoryFile {
    std::string bytes;
    size_t position = 0;
};
constexpr size_t FUZZ_MEMORY_FILE_BYTES = 16u << 20;
struct ContainerIo;
const ContainerIo& FuzzMemoryFileIo();

// Aborts the run when condition is false: how a target reports a wrong answer.
void FuzzCheck(bool condition);

// The entries of a list of NUL-terminated strings ended by an empty one, as the drop data
// readers answer; aborts unless the whole list, its closing empty entry included, lies inside
// the bytes.
std::vector<std::string> SplitFuzzStringList(const char* list, size_t bytes);
