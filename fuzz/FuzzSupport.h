// Set-up shared by the fuzz targets: a swap storage for the images the readers create, made once
// per process in its temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Installs the application swap storage on first use; every target calls it at the start of
// each input.
void EnsureFuzzSwapStorage();

class CMemoryByteStream;

// Opens input for reading over the given bytes; false when they cannot be held.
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
