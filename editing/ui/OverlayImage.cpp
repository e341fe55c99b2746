/*
 * Rotates an image's selection into a newly allocated image that the caller then owns, giving it
 * an alpha channel first when asked and needed. PrepareOverlayImage sizes the result from the
 * rotated bounding rectangle, has MakeOpaqueAlphaCopy build a temporary copy with alpha if
 * required, then creates the result and rotates into it. Temporaries are freed on success and
 * failure alike, and the caller gets an image only once all steps have succeeded. The
 * interpolation switch is shared state, so it must be set before the call it is to affect.
 */
#include "editing/ui/OverlayImage.h"

#include "core/ErrorCodes.h"
#include "processing/ColorValue.h"
#include "processing/PixelFormatConvert.h"
#include "processing/RegionCopy.h"
#include "processing/RotateAngle.h"

namespace {

int32_t g_interpolate = 1;

} // namespace

void SetOverlayInterpolation(int32_t interpolate) {
    g_interpolate = interpolate != 0 ? 1 : 0;
}

namespace {

void DeleteOwned(CRasterImage* image) {
    if (image != nullptr && !image->notOwned)
        delete image;
}

// A copy of the source's pixels with an alpha channel in which every pixel stays opaque: a key
// that matches no pixel. A two-level image has no such key (every key is one of its two
// levels), so it becomes grey first.
uint32_t MakeOpaqueAlphaCopy(CRasterImage** copy, const CRasterImage* source,
                             CProgressSink* progress) {
    *copy = nullptr;
    CRasterImage* grey = nullptr;
    if (source->pixelFormat == PIXEL_BILEVEL) {
        grey = CreateRasterImage(0);
        if (grey == nullptr)
            return 8;
        grey->pixelFormat = PIXEL_GREY;
        grey->bitsPerChannel = 8;
        const int code = ConvertPixelFormat(grey, source, nullptr, nullptr);
        if (code != 0) {
            DeleteOwned(grey);
            return static_cast<uint32_t>(code);
        }
        source = grey;
    }
    CRasterImage* image = CreateRasterImage(0);
    if (image == nullptr) {
        DeleteOwned(grey);
        return 8;
    }
    ColorValue key;
    key.model = source->pixelFormat;
    key.bits = source->bitsPerChannel;
    int32_t entries = 0;
    key.palette = const_cast<CRasterImage*>(source)->GetPalette(&entries);
    key.paletteCount = entries;
    key.value = -1; // no index; with a tolerance below 0 no level or colour is near it either
    int code = ColorKeyToAlpha(image, source, &key, -1, progress);
    if (code == 0)
        image->SetSelection(source->GetSelection());
    DeleteOwned(grey);
    if (code != 0) {
        DeleteOwned(image);
        return static_cast<uint32_t>(code);
    }
    *copy = image;
    return 0;
}

} // namespace

int PrepareOverlayImage(CRasterImage** result, const CRasterImage* source, int angle, int addAlpha,
                        CProgressSink* progress) {
    if (result == nullptr || source == nullptr)
        return 87;
    *result = nullptr;
    const ImageSelection area = source->GetSelection();
    // The rectangle's right and bottom are inclusive: a selection at x 10 of width 100 ends at
    // 109. The sizes below therefore add 1 back.
    const RECT in = {area.x, area.y, area.x + area.width - 1, area.y + area.height - 1};
    RECT out;
    RotatedBoundingRect(&out, &in, 0, 0, angle);
    // Widened to 64 bits before subtracting, so that a far-off rectangle cannot overflow and slip
    // past the size check.
    const int64_t width = int64_t{out.right} - out.left + 1;
    const int64_t height = int64_t{out.bottom} - out.top + 1;
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return static_cast<int>(ERR_BAD_IMAGE_SIZE);
    // An image that already has alpha needs no copy. The copy adds its own rows to the progress
    // count: 600 source rows and a result of 800 rows make 1400.
    const bool copyFirst = addAlpha != 0 && source->hasAlpha == 0;
    // One count for both passes; the operations' own Begin calls keep it.
    if (progress != nullptr)
        progress->Begin(static_cast<int32_t>((copyFirst ? source->rowCount : 0) + height));
    CRasterImage* alphaCopy = nullptr;
    if (copyFirst) {
        const uint32_t code = MakeOpaqueAlphaCopy(&alphaCopy, source, progress);
        if (code != 0)
            return static_cast<int>(code);
        source = alphaCopy;
    }
    CRasterImage* image = CreateRasterImage(0);
    uint32_t code =
        image == nullptr ? 8 : CopyImageLayout(image, const_cast<CRasterImage*>(source));
    // Create reports failure as 0; should lastError be 0 as well, the fallback to 8 keeps the
    // failure from looking like success.
    if (code == 0 && image->Create(static_cast<int32_t>(width), static_cast<int32_t>(height)) == 0)
        code = image->lastError != 0 ? image->lastError : 8;
    if (code == 0) {
        const POINT origin = {out.left, out.top};
        code = static_cast<uint32_t>(RotateImageByAngle(image, &origin, source, 0, 0, angle,
                                                        g_interpolate, nullptr, progress));
    }
    // From here source may point at freed memory, so nothing below may read it.
    DeleteOwned(alphaCopy);
    if (code != 0) {
        DeleteOwned(image);
        return static_cast<int>(code);
    }
    *result = image;
    return 0;
}
