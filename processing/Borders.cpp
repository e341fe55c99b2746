/*
 * Builds a bordered or shadowed copy of an image in the source's own pixel format. Colours are
 * first converted to raw pixel values, so that rows can be filled without converting again.
 * AddImageBorder works out where the picture sits on the canvas, then writes its rows as frame,
 * middle and frame, the middle being picture or solid fill. AddDropShadow uses that solid fill to
 * draw the shadow, blurs it if asked, and copies the picture over it last.
 */
#include "processing/Borders.h"

#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "platform/win32/WinError.h"
#include "processing/FilterDriver.h"
#include "processing/GaussianBlur.h"
#include "processing/ImageOperation.h"
#include "processing/RegionCopy.h"

#include <algorithm>
#include <memory>

namespace {

// A colour as the bytes (or the bit) of one pixel of an image's layout.
struct PixelValue {
    uint8_t bytes[4] = {};
    int32_t size = 0; // 0: one bit
};

// Converts the colour to the image's own model, depth and palette. When the conversion fails, its
// code is returned and out stays untouched.
int ToPixelValue(const CRasterImage* image, const ColorValue& colour, PixelValue& out) {
    ColorValue target;
    target.model = image->pixelFormat;
    target.bits = image->bitsPerChannel;
    target.palette = image->palette;
    target.paletteCount = image->paletteEntries;
    if (int code = ConvertColorValue(&target, &colour))
        return code;
    switch (image->pixelFormat) {
    case PIXEL_BILEVEL:
        out.bytes[0] = static_cast<uint8_t>(target.value);
        out.size = 0;
        return 0;
    case PIXEL_PALETTE:
    case PIXEL_GREY:
        out.bytes[0] = static_cast<uint8_t>(target.value);
        out.size = 1;
        break;
    default:
        out.bytes[0] = static_cast<uint8_t>(target.value);
        out.bytes[1] = static_cast<uint8_t>(target.green);
        out.bytes[2] = static_cast<uint8_t>(target.red);
        out.size = 3;
        break;
    }
    // Alpha follows the colour bytes: grey with alpha takes 2 bytes, and RGB with alpha takes 4,
    // which fills the array.
    if (image->hasAlpha)
        out.bytes[out.size++] = static_cast<uint8_t>(target.alpha);
    return 0;
}

// Positions and counts are in pixels, whatever the layout; a count of 0 writes nothing, as for a
// border side of width 0.
void FillPixels(uint8_t* row, int32_t from, int32_t count, const PixelValue& value) {
    if (value.size == 0) {
        for (int32_t i = 0; i < count; ++i)
            SetRowBit(row, int64_t(from) + i, value.bytes[0]);
        return;
    }
    uint8_t* p = row + int64_t(from) * value.size;
    for (int32_t i = 0; i < count; ++i, p += value.size)
        std::copy(value.bytes, value.bytes + value.size, p);
}

void CopyPixels(uint8_t* to, int32_t toX, const uint8_t* from, int32_t fromX, int32_t count,
                int32_t pixelBytes) {
    // Bilevel rows pack several pixels into a byte, so they are copied as a run of bits that may
    // start inside a byte.
    if (pixelBytes == 0)
        CopyBitRun(to, toX, from, fromX, count);
    else
        CopyRowBytes(to, toX * pixelBytes, from, fromX * pixelBytes, count * pixelBytes);
}

} // namespace

int AddImageBorder(CRasterImage* destination, const CRasterImage* source,
                   const BorderSettings* border, const DropShadowSettings* inner,
                   CProgressSink* sink) {
    if (destination == nullptr || source == nullptr || border == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A negative width would put the picture outside the canvas it is copied into.
    if (border->left < 0 || border->top < 0 || border->right < 0 || border->bottom < 0)
        return ERROR_INVALID_PARAMETER;
    // PixelValue holds one byte per channel, so deeper images are refused before any colour is
    // converted.
    if (source->pixelFormat > PIXEL_RESERVED8 || source->bitsPerChannel > 8 ||
        GetLayoutGroup(source->pixelFormat) < 0)
        return static_cast<int>(ERR_UNSUPPORTED);
    PixelValue frame, fill;
    if (int code = ToPixelValue(source, border->colour, frame))
        return code;
    if (inner != nullptr)
        if (int code = ToPixelValue(source, inner->shadow, fill))
            return code;

    int32_t left = border->left, top = border->top, right = border->right, bottom = border->bottom;
    const int32_t width = source->width, height = source->rowCount;
    int64_t newWidth = width, newHeight = height;
    int32_t pictureWidth, pictureHeight, sourceX, sourceY;
    // With a style other than 0 the canvas grows and the whole picture is kept, shifted by the
    // left and top widths.
    if (border->style != 0) {
        newWidth = int64_t(width) + left + right;
        newHeight = int64_t(height) + top + bottom;
        pictureWidth = width, pictureHeight = height;
        sourceX = sourceY = 0;
    } else {
        // Left and top are served first, and right and bottom get what remains. With width 10,
        // left 8 and right 5, right becomes 2 and no picture column is left.
        left = std::min(left, width);
        right = std::min(right, width - left);
        top = std::min(top, height);
        bottom = std::min(bottom, height - top);
        pictureWidth = width - left - right, pictureHeight = height - top - bottom;
        sourceX = left, sourceY = top;
    }
    // The sums were made in 64 bits, so very wide borders are caught here instead of wrapping
    // round; after this check the sizes are narrowed to 32 bits.
    if (newWidth > MAX_IMAGE_SIDE || newHeight > MAX_IMAGE_SIDE)
        return static_cast<int>(ERR_BAD_IMAGE_SIZE);

    CopyResolution(destination, source);
    // Create receives only the width and height, so the format, depth, alpha flag and palette have
    // to be set before it.
    destination->pixelFormat = source->pixelFormat;
    destination->bitsPerChannel = source->bitsPerChannel;
    destination->hasAlpha = source->hasAlpha;
    if (source->pixelFormat == PIXEL_PALETTE &&
        !destination->SetPalette(source->palette, source->paletteEntries))
        return static_cast<int>(destination->lastError);
    if (!destination->Create(static_cast<int32_t>(newWidth), static_cast<int32_t>(newHeight)))
        return static_cast<int>(destination->lastError);

    // 0 stands for one bit per pixel, the same convention as PixelValue's size.
    const int32_t pixelBytes = source->pixelFormat == PIXEL_BILEVEL ? 0 : BytesPerPixel(source);
    const int32_t canvasWidth = static_cast<int32_t>(newWidth);
    RowProgress progress(sink, static_cast<int32_t>(newHeight));
    return static_cast<int>(RunRows(
        static_cast<int32_t>(newHeight), progress, StepPosition::Zero, [&](int32_t y) -> uint32_t {
            uint8_t* row = LockImageRow(destination, y, ROW_WRITE);
            if (row == nullptr)
                return destination->lastError;
            // Rows above and below the picture are all frame, and so is every row when the side
            // borders leave no picture width.
            const bool picture = y >= top && y < top + pictureHeight && pictureWidth > 0;
            if (!picture) {
                FillPixels(row, 0, canvasWidth, frame);
            } else {
                FillPixels(row, 0, left, frame);
                const int32_t after = left + pictureWidth;
                FillPixels(row, after, canvasWidth - after, frame);
                // With inner, the source's pixels are never read; only its size, format and
                // palette shape the result.
                if (inner != nullptr) {
                    FillPixels(row, left, pictureWidth, fill);
                } else {
                    // When the border lies over the picture, sourceY equals top, so canvas row y
                    // reads source row y and the picture does not move. On a grown canvas with top
                    // 5, row 5 reads source row 0.
                    const uint8_t* from = LockSourceRow(source, sourceY + (y - top));
                    if (from == nullptr)
                        return ImageError(source);
                    CopyPixels(row, left, from, sourceX, pictureWidth, pixelBytes);
                }
            }
            destination->dirty = 1;
            return 0;
        }));
}

int AddDropShadow(CRasterImage* destination, const CRasterImage* source,
                  const DropShadowSettings* shadow, CProgressSink* sink) {
    if (destination == nullptr || source == nullptr || shadow == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Bilevel and palette images get the hard shadow even when a soft one is asked for; averaging
    // palette indexes would give unrelated colours.
    const bool soft = shadow->soft != 0 && source->pixelFormat != PIXEL_BILEVEL &&
                      source->pixelFormat != PIXEL_PALETTE;
    const int32_t offset = shadow->offset;
    // The total covers the canvas rows, two more rounds of them for the blur, and the final copy.
    // For 100 rows and offset 10 that is 430 steps when soft and 210 when hard.
    if (sink != nullptr)
        sink->Begin(static_cast<int32_t>(std::clamp<int64_t>(
            source->rowCount + (int64_t(offset) + source->rowCount) * (soft ? 3 : 1), 0,
            INT32_MAX)));
    BorderSettings border{};
    border.style = 1;
    border.colour = shadow->background;
    if (soft) {
        // The growth is split around the shadow so that the blur can spread on all sides, while
        // the canvas still grows by exactly the offset: 5 gives 2 at the left and top and 3 at the
        // right and bottom.
        const int32_t half = offset / 2;
        border.left = border.top = half;
        border.right = border.bottom = offset - half;
        ImagePtr canvas(Unconst(source)->NewPage(0));
        if (canvas == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (int code = AddImageBorder(canvas.get(), source, &border, shadow, sink))
            return code;
        // The blur parameter is twice the offset, so a more distant shadow is also softer. The
        // sharp canvas is only an intermediate; the blurred result goes to the destination.
        const GaussianBlurParams blur = {2.0f * static_cast<float>(offset)};
        if (int code = GaussianBlur(destination, canvas.get(), FILTER_WHOLE_IMAGE, &blur, sink))
            return code;
    } else {
        // The whole growth goes to the left and top, which moves the shadow down and right by the
        // full offset. A negative offset is refused by AddImageBorder in both branches.
        border.left = border.top = offset;
        border.right = border.bottom = 0;
        if (int code = AddImageBorder(destination, source, &border, shadow, sink))
            return code;
    }
    // The copy must come last: it covers the part of the shadow under the picture and leaves
    // visible only what lies beyond its right and bottom edges.
    return CopyImageRegion(destination, 0, 0, source->width, source->rowCount, source, 0, 0, sink);
}
