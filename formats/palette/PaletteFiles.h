// Colour palettes moved between memory (RGBQUAD: blue, green, red, 0) and their outside forms:
// RIFF "PAL " files, 768- or 772-byte colour tables (red, green, blue per entry) and the
// palette resources of the resource library.
//
// The readers take (entries or null, count in/out, source): with null entries they only store
// how many entries the source holds; otherwise they copy min(*count, held) entries and store
// the number copied. Every function returns 0 or an error code.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

[[nodiscard]] uint32_t ReadRiffPaletteFile(RGBQUAD* entries, int32_t* count, const char* fileName);
// A count of 0 or less writes nothing. The file is replaced only when it was written whole.
[[nodiscard]] uint32_t WriteRiffPaletteFile(const char* fileName, const RGBQUAD* entries,
                                            int32_t count);
[[nodiscard]] uint32_t ReadActPaletteFile(RGBQUAD* entries, int32_t* count, const char* fileName);
// A count below 1 writes nothing; above 255 it is taken as 256, which writes the plain 768-byte
// table; fewer entries add the count and the transparent index (FF FF) in 772 bytes.
[[nodiscard]] uint32_t WriteActPaletteFile(const char* fileName, const RGBQUAD* entries,
                                           int32_t count);
[[nodiscard]] uint32_t LoadPaletteResource(RGBQUAD* entries, int32_t* count, UINT resourceId);
