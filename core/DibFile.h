// A packed DIB written as a BMP file: the 14-byte file header in front of the DIB as it stands.
#pragma once

#include "platform/win32/WinGlobalMemory.h"

#include <cstdint>

// Writes the DIB (40- or 12-byte header) to path. A 40-byte DIB whose biSizeImage is 0 gets it
// filled in. The file is written beside the target and takes its place only when complete, so a
// failure leaves an existing file as it was. 0, ERROR_INVALID_PARAMETER for a null argument,
// ERR_GENERAL for another header size, ERR_BMP_BAD_LAYOUT when the sizes the header gives run past
// the block, or the Win32 code of locking, creating or writing.
[[nodiscard]] uint32_t SaveDibAsBmpFile(HGLOBAL dib, const char* path);

// How SaveDibAsBmpFile treats a file of that name.
enum class BmpTarget { Replace, KeepExisting };

// As above; with KeepExisting a file of that name, there before the write or made meanwhile by
// another writer, is never replaced: the write fails with ERROR_ALREADY_EXISTS (183) and leaves
// no file of its own, so that a caller naming files by number can move on to the next one.
[[nodiscard]] uint32_t SaveDibAsBmpFile(HGLOBAL dib, const char* path, BmpTarget target);
