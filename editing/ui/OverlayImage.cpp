#include "editing/ui/OverlayImage.h"

#include "core/ErrorCodes.h"
#include "processing/RotateAngle.h"

namespace {

int32_t g_interpolate = 1;

} // namespace

void SetOverlayInterpolation(int32_t interpolate) {
    g_interpolate = interpolate != 0 ? 1 : 0;
}

int PrepareOverlayImage(CRasterImage** result, const CRasterImage* source, int angle, int addAlpha,
                        CProgressSink* progress) {
    if (result == nullptr || source == nullptr)
        return 87;
    *result = nullptr;
    if (addAlpha != 0 && source->hasAlpha == 0)
        return static_cast<int>(ERR_UNSUPPORTED);
    const ImageSelection area = source->GetSelection();
    const RECT in = {area.x, area.y, area.x + area.width - 1, area.y + area.height - 1};
    RECT out;
    RotatedBoundingRect(&out, &in, 0, 0, angle);
    const int64_t width = int64_t{out.right} - out.left + 1;
    const int64_t height = int64_t{out.bottom} - out.top + 1;
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return static_cast<int>(ERR_BAD_IMAGE_SIZE);
    CRasterImage* image = CreateRasterImage(0);
    if (image == nullptr)
        return 8;
    uint32_t code = CopyImageLayout(image, const_cast<CRasterImage*>(source));
    if (code == 0 && image->Create(static_cast<int32_t>(width), static_cast<int32_t>(height)) == 0)
        code = image->lastError != 0 ? image->lastError : 8;
    if (code == 0) {
        const POINT origin = {out.left, out.top};
        code = static_cast<uint32_t>(RotateImageByAngle(image, &origin, source, 0, 0, angle,
                                                        g_interpolate, nullptr, progress));
    }
    if (code != 0) {
        if (!image->notOwned)
            delete image;
        return static_cast<int>(code);
    }
    *result = image;
    return 0;
}
