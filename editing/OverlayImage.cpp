/*
 * Turns, shrinks and blends overlay images onto a target. ComposeOverlays hands the items to
 * PlaceOverlay in array order, first in a measuring pass if asked. PlaceOverlay rotates the item
 * through PrepareOverlayImage, fixes its position, shrinks it to the room left, clips it to the
 * target's selection and blends what remains. The measuring and drawing modes share the same
 * geometry code, so a change to a drawing step needs the matching change to its row count. The
 * file-wide filter settings apply to each rotation and resize made here.
 */
#include "editing/OverlayImage.h"

#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "platform/win32/WinError.h"
#include "processing/ColorValue.h"
#include "processing/PixelFormatConvert.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "processing/RotateAngle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// g_interpolate is derived from g_filter, so the two change only together, in
// SetOverlayInterpolation. The starting values already agree: cubic, therefore interpolated.
int32_t g_filter = RESAMPLE_CUBIC;
int32_t g_interpolate = 1;

} // namespace

OverlayItem OverlayDefaultPlacement = {nullptr, 50, 0, 1, 50, 0, 1, 0, 0, 100};

void SetOverlayInterpolation(int32_t filter) {
    // A value outside the range from nearest to cubic falls back to cubic instead of being kept,
    // so the resize never sees an unknown filter. The range test relies on the numeric order of
    // the constants.
    g_filter = filter >= RESAMPLE_NEAREST && filter <= RESAMPLE_CUBIC ? filter : RESAMPLE_CUBIC;
    g_interpolate = g_filter != RESAMPLE_NEAREST ? 1 : 0;
}

int32_t GetOverlayInterpolation() {
    return g_filter;
}

namespace {

// A copy of the source's pixels with an alpha channel in which every pixel stays opaque: a key
// that matches no pixel. A two-level image has no such key (every key is one of its two
// levels), so it becomes grey first.
uint32_t MakeOpaqueAlphaCopy(CRasterImage** copy, const CRasterImage* source,
                             CProgressSink* progress) {
    *copy = nullptr;
    ImagePtr grey;
    if (source->pixelFormat == PIXEL_BILEVEL) {
        grey.reset(CreateRasterImage(0));
        if (grey == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        // The wanted format is set on the empty image before the conversion is called with it as
        // the destination.
        grey->pixelFormat = PIXEL_GREY;
        grey->bitsPerChannel = 8;
        const int code = ConvertPixelFormat(grey.get(), source, nullptr, nullptr);
        if (code != 0)
            return static_cast<uint32_t>(code);
        // From here on the grey copy stands in for the source. It is owned by grey, which lives
        // until the function returns, so the pointer stays valid for the key and the copy below.
        source = grey.get();
    }
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    ColorValue key;
    key.model = source->pixelFormat;
    key.bits = source->bitsPerChannel;
    int32_t entries = 0;
    key.palette = const_cast<CRasterImage*>(source)->GetPalette(&entries);
    key.paletteCount = entries;
    key.value = -1; // no index; with a tolerance below 0 no level or colour is near it either
    int code = ColorKeyToAlpha(image.get(), source, &key, -1, progress);
    if (code != 0)
        return static_cast<uint32_t>(code);
    // The caller rotates the selection, not the whole image, and has already sized its result from
    // the original's selection. The copy must therefore carry the same one.
    image->SetSelection(source->GetSelection());
    *copy = image.release();
    return 0;
}

} // namespace

int PrepareOverlayImage(CRasterImage** result, const CRasterImage* source, int angle, int addAlpha,
                        CProgressSink* progress) {
    if (result == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const ImageSelection area = source->GetSelection();
    // The corners are inclusive: a 100 pixel wide selection at 0 spans 0 to 99. This is why the
    // width and height below add 1 again.
    const RECT in = {area.x, area.y, area.x + area.width - 1, area.y + area.height - 1};
    RECT out;
    RotatedBoundingRect(&out, &in, 0, 0, angle);
    // Widened to 64 bits before subtracting, so that extreme bounds cannot overflow ahead of the
    // size check.
    const int64_t width = int64_t{out.right} - out.left + 1;
    const int64_t height = int64_t{out.bottom} - out.top + 1;
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return static_cast<int>(ERR_BAD_IMAGE_SIZE);
    // An image that already has alpha is rotated directly. Otherwise the copy adds all rows of the
    // source to the total: 200 source rows and a rotated height of 300 announce 500.
    const bool copyFirst = addAlpha != 0 && source->hasAlpha == 0;
    // One count for both passes; the operations' own Begin calls keep it.
    if (progress != nullptr)
        progress->Begin(static_cast<int32_t>((copyFirst ? source->rowCount : 0) + height));
    ImagePtr alphaCopy;
    if (copyFirst) {
        CRasterImage* made = nullptr;
        const uint32_t code = MakeOpaqueAlphaCopy(&made, source, progress);
        if (code != 0)
            return static_cast<int>(code);
        alphaCopy.reset(made);
        // alphaCopy keeps ownership while source merely points at the copy, so the layout and the
        // rotation below both see the alpha channel.
        source = made;
    }
    ImagePtr image(CreateRasterImage(0));
    uint32_t code = image == nullptr
                        ? ERROR_NOT_ENOUGH_MEMORY
                        : CopyImageLayout(image.get(), const_cast<CRasterImage*>(source));
    // If Create fails without leaving an error, a memory error is substituted, because a code of 0
    // would be taken for success.
    if (code == 0 && image->Create(static_cast<int32_t>(width), static_cast<int32_t>(height)) == 0)
        code = image->lastError != 0 ? image->lastError : ERROR_NOT_ENOUGH_MEMORY;
    if (code == 0) {
        // The rotated rectangle rarely starts at (0, 0). Its top left corner is passed along so
        // that this point lands on the first pixel of the new image.
        const POINT origin = {out.left, out.top};
        code = static_cast<uint32_t>(RotateImageByAngle(image.get(), &origin, source, 0, 0, angle,
                                                        g_interpolate, nullptr, progress));
    }
    if (code != 0)
        return static_cast<int>(code);
    *result = image.release();
    return 0;
}

void ComputeRotationOffsets(OverlayItem* item, RECT* bounds, const CRasterImage* image,
                            int32_t angle) {
    if (image == nullptr)
        return;
    const ImageSelection area = image->GetSelection();
    const RECT in = {area.x, area.y, area.x + area.width - 1, area.y + area.height - 1};
    RECT out;
    RotatedBoundingRect(&out, &in, (in.left + in.right) / 2, (in.top + in.bottom) / 2, angle);
    if (item != nullptr) {
        // Only pixel positions need the shift, since percentages are worked out from the turned
        // size. A 100 by 50 selection turned by 90 degrees gets an x offset of about 25 and a y
        // offset of about -25.
        if (item->xIsPercent == 0)
            item->xOffset = out.left - in.left;
        if (item->yIsPercent == 0)
            item->yOffset = out.top - in.top;
    }
    if (bounds != nullptr)
        *bounds = out;
}

namespace {

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Where the overlay of size (overlaySide) lands along one axis of a target of targetSide; a
// negative pixel position counts from the far edge of the unturned overlay (imageSide).
int32_t OverlayPosition(int32_t position, int32_t offset, uint32_t isPercent, int32_t targetSide,
                        int32_t overlaySide, int32_t imageSide) {
    // The percentage applies to the free space: a 100 wide overlay at 50 percent of a 400 wide
    // target lands at 150. An overlay wider than the target gives a negative position, so 500 on
    // 400 lands at -50 and overhangs equally on both sides.
    if (isPercent != 0)
        return ClampToInt32((int64_t{targetSide} - overlaySide) * position / 100);
    int64_t at = int64_t{position} + offset;
    // Position -10 with a 100 wide image on a 400 wide target gives 290, leaving 10 pixels at the
    // far edge. The unturned side is used because the offset is itself measured from the unturned
    // image's near edge.
    if (position < 0)
        at += int64_t{targetSide} - imageSide;
    return ClampToInt32(at);
}

// Temporary overlay images of one placement, deleted when it returns.
struct TemporaryImages {
    ImagePtr rotated;
    ImagePtr resized;
};

} // namespace

int PlaceOverlay(CRasterImage* target, int measureOnly, OverlayItem* item,
                 CProgressSink* progress) {
    if (target == nullptr || item == nullptr || item->image == nullptr)
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    const ImageSelection t = target->GetSelection();
    const ImageSelection i = item->image->GetSelection();
    ImageSelection s = i;
    const CRasterImage* overlay = item->image;
    TemporaryImages temporary;
    int64_t work = 0;
    if (item->angle != 0) {
        RECT bounds;
        ComputeRotationOffsets(item, &bounds, item->image, item->angle);
        // Size only, as the rotated image starts at its own origin. When drawing, the real image's
        // selection replaces this below.
        s = {0, 0, bounds.right - bounds.left + 1, bounds.bottom - bounds.top + 1};
        if (measureOnly != 0) {
            // Mirrors the total PrepareOverlayImage announces: the rotated rows, plus the source's
            // rows if an alpha channel has to be added first.
            work = s.height + (item->image->hasAlpha == 0 ? item->image->rowCount : 0);
        } else {
            CRasterImage* rotated = nullptr;
            const int code = PrepareOverlayImage(&rotated, item->image, item->angle, 1, progress);
            if (code != 0)
                return code;
            temporary.rotated.reset(rotated);
            overlay = rotated;
            s = overlay->GetSelection();
        }
    }
    int32_t x =
        OverlayPosition(item->x, item->xOffset, item->xIsPercent, t.width, s.width, i.width);
    int32_t y =
        OverlayPosition(item->y, item->yOffset, item->yIsPercent, t.height, s.height, i.height);
    if (item->shrinkToFit != 0) {
        // The room is measured from the overlay's position to the far edges, so a negative start
        // is moved to 0 first.
        x = std::max(x, 0);
        y = std::max(y, 0);
        const int32_t roomWidth = t.width - x;
        const int32_t roomHeight = t.height - y;
        if (roomWidth > 0 && roomHeight > 0 && (s.width > roomWidth || s.height > roomHeight)) {
            // The smaller ratio keeps the proportions and fits both sides. A 400 by 100 overlay at
            // (200, 100) on a 400 by 300 target has 200 by 200 of room, so the ratio is 0.5 and
            // the result 200 by 50. Since one side exceeds its room, this never enlarges.
            const double ratio = std::min(
                static_cast<double>(roomWidth) / s.width,
                static_cast<double>(static_cast<float>(roomHeight) / static_cast<float>(s.height)));
            // A thin overlay could round away to nothing: 2 rows at a ratio of 0.1 round to 0 and
            // are kept as 1.
            const int32_t width =
                std::max<int32_t>(1, static_cast<int32_t>(std::lround(s.width * ratio)));
            const int32_t height =
                std::max<int32_t>(1, static_cast<int32_t>(std::lround(s.height * ratio)));
            if (measureOnly != 0) {
                work += int64_t{s.height} + height;
            } else {
                temporary.resized.reset(CreateRasterImage(0));
                CRasterImage* resized = temporary.resized.get();
                if (resized == nullptr)
                    return static_cast<int>(ERROR_NOT_ENOUGH_MEMORY);
                uint32_t code = CopyImageLayout(resized, const_cast<CRasterImage*>(overlay));
                if (code == 0 && resized->Create(width, height) == 0)
                    code = resized->lastError != 0 ? resized->lastError : ERROR_NOT_ENOUGH_MEMORY;
                if (code == 0)
                    code = static_cast<uint32_t>(ResizeImage(resized, overlay, g_filter, progress));
                if (code != 0)
                    return static_cast<int>(code);
                overlay = resized;
            }
            // The shrunk image is used from its own origin, so any offset of the earlier selection
            // must be dropped.
            s = {0, 0, width, height};
        }
    }
    int32_t sourceX = s.x;
    int32_t sourceY = s.y;
    // The part left of or above the target is skipped in the overlay instead: x = -30 starts
    // reading 30 columns further in and draws at 0.
    if (x < 0) {
        sourceX = ClampToInt32(int64_t{sourceX} - x);
        x = 0;
    }
    if (y < 0) {
        sourceY = ClampToInt32(int64_t{sourceY} - y);
        y = 0;
    }
    // The smaller of the room in the target and the overlay columns left. A 100 wide overlay at
    // 350 on a 400 wide target copies 50; at 450 the result is -50, which counts as nothing to
    // draw.
    const int64_t copyWidth =
        std::min<int64_t>(int64_t{t.width} - x, int64_t{s.x} + s.width - sourceX);
    const int64_t copyHeight =
        std::min<int64_t>(int64_t{t.height} - y, int64_t{s.y} + s.height - sourceY);
    const bool anything = copyWidth > 0 && copyHeight > 0;
    // Rotation and resizing are counted even if the overlay misses the target, because drawing
    // does them before the clipping is known.
    if (measureOnly != 0)
        return ClampToInt32(work + (anything ? copyHeight : 0));
    if (!anything)
        return 0;
    // Positions so far are relative to the target's selection; its origin is added only here.
    return BlendImages(target, t.x + x, t.y + y, static_cast<int32_t>(copyWidth),
                       static_cast<int32_t>(copyHeight), nullptr, 0, 0, overlay, sourceX, sourceY,
                       nullptr, 0, 0, item->opacity, progress);
}

int ComposeOverlays(CRasterImage* target, OverlayItem* items, int32_t count, int measureFirst,
                    CProgressSink* progress) {
    if (target == nullptr || items == nullptr || count < 1)
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    if (measureFirst != 0) {
        int64_t work = 0;
        for (int32_t n = 0; n < count; ++n) {
            // Without this test PlaceOverlay would return ERROR_INVALID_PARAMETER for an empty
            // item, and the sum would take that code for rows.
            if (items[n].image != nullptr)
                work += PlaceOverlay(target, 1, &items[n], nullptr);
        }
        if (progress == nullptr)
            return ClampToInt32(work);
        progress->Begin(ClampToInt32(work));
    }
    for (int32_t n = 0; n < count; ++n) {
        if (items[n].image == nullptr)
            continue;
        const int code = PlaceOverlay(target, 0, &items[n], progress);
        if (code != 0)
            return code;
    }
    return 0;
}

void FreeOverlayItems(OverlayItem* items, int32_t count) {
    if (items == nullptr)
        return;
    for (int32_t n = 0; n < count; ++n)
        ImageDeleter()(items[n].image);
    std::free(items);
}

// Zeroed slots have no image, so they count as empty items. The capacity is not stored: callers
// check Allocated first and append no more than they asked for.
OverlayItemArray::OverlayItemArray(size_t capacity)
    : m_items(static_cast<OverlayItem*>(std::calloc(capacity, sizeof(OverlayItem)))) {}

void OverlayItemArray::Release(OverlayItem** items, int32_t* count) {
    *items = m_items;
    *count = m_count;
    // Forgetting the array makes the destructor's FreeOverlayItems call do nothing, so the items
    // have one owner.
    m_items = nullptr;
    m_count = 0;
}
