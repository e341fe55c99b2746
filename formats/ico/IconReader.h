// Windows icon and cursor files: a 6-byte header, a directory of 16-byte entries, and each
// entry's data, either a PNG stream or a DIB of twice the image's height (the colour rows, then
// a 1-bit mask whose set bits are transparent). Every entry is a page.
#pragma once

#include "core/NearestColor.h"
#include "platform/win32/WinDib.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

// The format registry's Load of icon and cursor files; also run over a memory stream holding
// one icon file (an animated cursor's frame).
[[nodiscard]] uint32_t LoadIcoImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);

// Bytes between a DIB's header and its bits: the colour table, plus 12 for BI_BITFIELDS masks.
int32_t GetDibColorTableSize(const BITMAPINFOHEADER* header);
