/*
 * Turns an image's pixel format, sample width and alpha flag into the slot numbers by which
 * operations look up their row kernels, and locks the rows those kernels work on. The index
 * functions start from GetLayoutGroup and answer -1 for a format their table form leaves out,
 * which RowKernelTable::Find turns into a null kernel. The lock helpers all end in
 * CRasterImage::LockRows; a failure shows as a null pointer, with the code to be fetched from the
 * image.
 */
#include "processing/ImageOperation.h"

#include "platform/win32/WinError.h"

#include <cstring>

int32_t GetLayoutGroup(int32_t pixelFormat) {
    switch (pixelFormat) {
    case PIXEL_BILEVEL:
        return LAYOUT_BILEVEL;
    case PIXEL_PALETTE:
        return LAYOUT_PALETTE;
    case PIXEL_GREY:
        return LAYOUT_GREY;
    case PIXEL_RGB:
    case PIXEL_RESERVED4:
    case PIXEL_RESERVED5:
    case PIXEL_LAB:
    case PIXEL_RESERVED7:
    case PIXEL_RESERVED8:
        return LAYOUT_RGB;
    default:
        return -1;
    }
}

namespace {
// Gives 0 to 3, the position inside a block of four slots. A 16-bit image with alpha gives 3, so
// as RGB it lands in slot 3 + 4 * 3 = 15 of the 16-slot form.
int32_t AlphaAndWidth(const CRasterImage* image) {
    return (image->hasAlpha ? 1 : 0) + (image->bitsPerChannel > 8 ? 2 : 0);
}
} // namespace

int32_t PixelLayoutIndex16(const CRasterImage* image) {
    int32_t group = GetLayoutGroup(image->pixelFormat);
    return group < 0 ? -1 : AlphaAndWidth(image) + 4 * group;
}

int32_t PixelLayoutIndex12(const CRasterImage* image) {
    int32_t group = GetLayoutGroup(image->pixelFormat);
    // The test drops both -1 and bilevel (0); group - 1 then closes the gap: 8-bit grey without
    // alpha is 0 + 4 * (2 - 1) = slot 4.
    return group < LAYOUT_PALETTE ? -1 : AlphaAndWidth(image) + 4 * (group - 1);
}

int32_t PixelLayoutIndex8(const CRasterImage* image) {
    int32_t group = GetLayoutGroup(image->pixelFormat);
    if (group == LAYOUT_PALETTE)
        return AlphaAndWidth(image);
    return group == LAYOUT_RGB ? AlphaAndWidth(image) + 4 : -1;
}

int32_t PixelLayoutIndexGreyRgb(const CRasterImage* image) {
    int32_t group = GetLayoutGroup(image->pixelFormat);
    if (group == LAYOUT_GREY)
        return AlphaAndWidth(image);
    return group == LAYOUT_RGB ? AlphaAndWidth(image) + 4 : -1;
}

int32_t PixelLayoutIndex4(const CRasterImage* image, bool greyAsPalette) {
    int32_t group = GetLayoutGroup(image->pixelFormat);
    int32_t wide = image->bitsPerChannel > 8 ? 1 : 0;
    if (group == LAYOUT_RGB)
        return wide + 2;
    if (group == LAYOUT_PALETTE || (greyAsPalette && group == LAYOUT_GREY))
        return wide;
    return -1;
}

int32_t PixelLayoutIndexEqualize(const CRasterImage* image, bool luminanceMode) {
    int32_t group = GetLayoutGroup(image->pixelFormat);
    if (group < LAYOUT_PALETTE)
        return -1;
    return (image->bitsPerChannel > 8 ? 1 : 0) + (luminanceMode ? 2 : 0) + 4 * (group - 1);
}

void CopyRowBytes(uint8_t* destinationRow, int32_t destinationOffset, const uint8_t* sourceRow,
                  int32_t sourceOffset, int32_t count) {
    // A negative count would become a huge size_t in the cast.
    if (count > 0)
        std::memmove(destinationRow + destinationOffset, sourceRow + sourceOffset,
                     static_cast<size_t>(count));
}

int32_t BytesPerPixel(const CRasterImage* image) {
    int32_t channels = image->GetChannelCount();
    if (channels < 1)
        return 0;
    return (channels + (image->hasAlpha ? 1 : 0)) * (image->bitsPerChannel > 8 ? 2 : 1);
}

uint8_t* LockImageRow(CRasterImage* image, int32_t row, uint32_t mode) {
    int32_t count = 1;
    uint8_t** rows = image->LockRows(row, &count, mode);
    return rows == nullptr ? nullptr : rows[0];
}

const uint8_t* LockSourceRow(const CRasterImage* image, int32_t row, uint32_t mode) {
    return LockImageRow(Unconst(image), row, mode);
}

uint8_t* const* LockSourceRows(const CRasterImage* image, int32_t row, int32_t count) {
    CRasterImage* rows = Unconst(image);
    // LockRows takes the number of rows wanted here and writes back how many it granted, so count
    // is kept apart for the comparison.
    int32_t available = count;
    uint8_t** table = rows->LockRows(row, &available, ROW_READ);
    if (table == nullptr)
        return nullptr;
    if (available < count) {
        // The window is smaller than the neighbourhood asked for.
        rows->lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    return table;
}

uint32_t ImageError(const CRasterImage* image) {
    // Callers return this where 0 means success, so a failed lock that left lastError at 0 must
    // still yield an error code.
    return image->lastError != 0 ? image->lastError : ERR_GENERAL;
}

uint32_t RowModeForArea(const CRasterImage* image, int32_t x, int32_t y, int32_t width,
                        int32_t height) {
    return x == 0 && y == 0 && width == image->width && height == image->rowCount ? ROW_WRITE
                                                                                  : ROW_READ_WRITE;
}
