/*
 * Turns a DIB header into the row pointer, stride and direction that DibRows::Row works with; it
 * copies no pixels, so the block must stay locked while the rows are used.
 */
#include "core/DibPixels.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"

bool DibRows::Open(const BITMAPINFOHEADER* header) {
    // INT32_MIN is refused because its negation below would overflow.
    if (header == nullptr || header->biWidth <= 0 || header->biHeight == 0 ||
        header->biHeight == INT32_MIN)
        return false;
    const int64_t offset = GetDibBitsOffset(header);
    if (offset < 0)
        return false;
    bits = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(header)) + offset;
    width = header->biWidth;
    bottomUp = header->biHeight > 0;
    height = bottomUp ? header->biHeight : -header->biHeight;
    bitCount = header->biBitCount;
    stride = DibStride(width, bitCount);
    return true;
}
