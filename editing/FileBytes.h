// Small fixed-size files of the editing dialogs (convolution kernels, fill patterns), read and
// written whole.
#pragma once

#include <cstdint>

// Reads count bytes from the start of an existing file. 1 only when exactly that many were
// read; with wholeFile the file must also hold no more than that.
[[nodiscard]] int ReadFileBytes(const char* path, void* buffer, uint32_t count, int wholeFile = 0);

// Creates or replaces the file with count bytes. The bytes go to a file beside the target that
// takes its place only once complete, so a failed write leaves the old file as it was and no
// part of the new one. 1 on success.
[[nodiscard]] int WriteFileBytes(const char* path, const void* buffer, uint32_t count);
