/*
 * Copies, blends, tiles, flattens and colour-keys raster images one row at a time. An operation
 * first checks pointers and formats and settles the area, then runs a lambda through RunRows that
 * locks the source row, locks the destination row and passes both to a copy or a row kernel.
 * CopyImageRegion and BlendImages clip a shared Span first and return 0 when nothing is left.
 * BlendImages and TileImage draw their kernels from kBlendRows, where an empty slot means an
 * unsupported format. FlattenAlphaOntoColor and ColorKeyToAlpha instead build the destination
 * anew, so they finish their format checks before changing its fields.
 */
#include "processing/RegionCopy.h"

#include "processing/Compositing.h"
#include "processing/ImageOperation.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Moves whole bytes while both offsets sit on a byte boundary, then the rest bit by bit. With
// offsets 8 and 16 and count 21, two bytes are moved, the offsets become 24 and 32, and 5 bits
// remain for the loop.
void CopyBitRun(uint8_t* destinationRow, int64_t destinationBit, const uint8_t* sourceRow,
                int64_t sourceBit, int64_t count) {
    if (count <= 0)
        return;
    // The OR tests the low three bits of both offsets at once. Offsets that are equal but not
    // multiples of 8, such as 3 and 3, go entirely through the bit loop.
    if (((destinationBit | sourceBit) & 7) == 0) {
        const int64_t bytes = count >> 3;
        std::memmove(destinationRow + (destinationBit >> 3), sourceRow + (sourceBit >> 3),
                     static_cast<size_t>(bytes));
        destinationBit += bytes * 8, sourceBit += bytes * 8, count -= bytes * 8;
    }
    for (int64_t i = 0; i < count; ++i)
        SetRowBit(destinationRow, destinationBit + i, GetRowBit(sourceRow, sourceBit + i));
}

namespace {

// A rectangle shared by a destination and a source (and masks), clipped to every extent.
struct Span {
    // Both origins share one width and height, so a cut at the left or top must move dx and sx, or
    // dy and sy, by the same amount to keep the pixels paired.
    int32_t dx, dy, sx, sy, width, height;
};

// Cuts the rectangle at (x, y) of one image to the extent [left, left + w) x [top, top + h),
// moving the other origins (others) with any raise. False when nothing is left.
bool ClipTo(Span& span, int32_t& x, int32_t& y, int64_t left, int64_t top, int64_t w, int64_t h,
            int32_t* othersX[], int32_t* othersY[], int n) {
    // With x = -5, left = 0 and width 20 the raise is 5: the width drops to 15, x becomes 0 and
    // the other origins move 5 to the right. The right edge stays where it was.
    if (x < left) {
        const int64_t raise = left - x;
        span.width = static_cast<int32_t>(std::max<int64_t>(0, span.width - raise));
        for (int i = 0; i < n; ++i)
            *othersX[i] = static_cast<int32_t>(*othersX[i] + raise);
        x = static_cast<int32_t>(left);
    }
    if (y < top) {
        const int64_t raise = top - y;
        span.height = static_cast<int32_t>(std::max<int64_t>(0, span.height - raise));
        for (int i = 0; i < n; ++i)
            *othersY[i] = static_cast<int32_t>(*othersY[i] + raise);
        y = static_cast<int32_t>(top);
    }
    // The current size is the upper bound, so this can only shrink it, and the lower bound 0
    // covers a rectangle that starts past the far edge. With x = 90, width 20 and an extent ending
    // at 100, the width becomes 10.
    span.width = static_cast<int32_t>(std::clamp<int64_t>(left + w - x, 0, span.width));
    span.height = static_cast<int32_t>(std::clamp<int64_t>(top + h - y, 0, span.height));
    return span.width > 0 && span.height > 0;
}

// Cuts to the destination selection first and then to the source selection. The second cut cannot
// push the rectangle out of the first extent, because a raise takes from the width or height
// exactly what it adds to the origin.
bool ClipToSelections(Span& span, const CRasterImage* destination, const CRasterImage* source,
                      int32_t* extraX[] = nullptr, int32_t* extraY[] = nullptr, int extras = 0) {
    ImageSelection d = destination->GetSelection(), s = source->GetSelection();
    // ClipTo uses width and height as upper bounds of std::clamp with 0 as the lower one, so a
    // negative size must not get that far.
    if (span.width <= 0 || span.height <= 0)
        return false;
    // Each list names the origins that follow when the other image's origin is raised; the extras
    // belong to both lists. The arrays have three places, one of them taken, so extras must not
    // exceed 2.
    int32_t *withDx[3] = {&span.sx}, *withDy[3] = {&span.sy};
    int32_t *withSx[3] = {&span.dx}, *withSy[3] = {&span.dy};
    for (int i = 0; i < extras; ++i) {
        withDx[1 + i] = extraX[i], withDy[1 + i] = extraY[i];
        withSx[1 + i] = extraX[i], withSy[1 + i] = extraY[i];
    }
    return ClipTo(span, span.dx, span.dy, d.x, d.y, d.width, d.height, withDx, withDy,
                  1 + extras) &&
           ClipTo(span, span.sx, span.sy, s.x, s.y, s.width, s.height, withSx, withSy, 1 + extras);
}

// Alpha is left out on purpose of the callers: CopyImageRegion compares hasAlpha itself, while the
// blends accept a difference and encode it in the kernel index.
bool SameLayout(const CRasterImage* a, const CRasterImage* b) {
    return a->pixelFormat == b->pixelFormat && a->bitsPerChannel == b->bitsPerChannel;
}

// ---------------------------------------------------------------------------------------------
// Blend row kernels: (destination row, first, destination mask bytes or null, source row,
// first, source mask bytes or null, count, opacity).

using BlendRowFn = void (*)(uint8_t* target, int32_t targetFirst, const uint8_t* targetMask,
                            const uint8_t* source, int32_t sourceFirst, const uint8_t* sourceMask,
                            int32_t count, int32_t opacity);

// Bits and palette indexes cannot be mixed in proportion, so a mask byte is a yes or no here: 127
// keeps the target, 128 replaces it. An absent mask lets the pixel through.
inline bool MasksPass(const uint8_t* targetMask, const uint8_t* sourceMask, int32_t i) {
    return (targetMask == nullptr || targetMask[i] >= 128) &&
           (sourceMask == nullptr || sourceMask[i] >= 128);
}

// Opacity has no effect on two-level pixels: a bit that passes the masks is replaced outright.
// Without masks the whole run can go through CopyBitRun and its byte path.
void BlendBits(uint8_t* target, int32_t targetFirst, const uint8_t* targetMask,
               const uint8_t* source, int32_t sourceFirst, const uint8_t* sourceMask, int32_t count,
               int32_t) {
    if (targetMask == nullptr && sourceMask == nullptr) {
        CopyBitRun(target, targetFirst, source, sourceFirst, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        if (MasksPass(targetMask, sourceMask, i))
            SetRowBit(target, int64_t{targetFirst} + i,
                      GetRowBit(source, int64_t{sourceFirst} + i));
}

// As with bits, opacity is ignored, since a value between two palette indexes would be an
// unrelated colour.
void BlendIndexes(uint8_t* target, int32_t targetFirst, const uint8_t* targetMask,
                  const uint8_t* source, int32_t sourceFirst, const uint8_t* sourceMask,
                  int32_t count, int32_t) {
    if (targetMask == nullptr && sourceMask == nullptr) {
        CopyRowBytes(target, targetFirst, source, sourceFirst, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        if (MasksPass(targetMask, sourceMask, i))
            target[targetFirst + i] = source[sourceFirst + i];
}

// Adding 32768, half of 65536, before the shift rounds to the nearest value instead of down. The
// result stays usable as the c of another Scale, so several factors can be chained.
inline int32_t Scale(int32_t c, int32_t byte) {
    return (c * UnitFractionTable[byte] + 32768) >> 16;
}

// Folds opacity, both mask bytes and the source alpha into one coefficient per pixel, then applies
// it to the colour channels. Alpha is stored after the colours, so the step from pixel to pixel is
// Channels plus the alpha flag of that image, and the two sides may differ.
template <int Channels, int TargetAlpha, int SourceAlpha>
void BlendPixels(uint8_t* target, int32_t targetFirst, const uint8_t* targetMask,
                 const uint8_t* source, int32_t sourceFirst, const uint8_t* sourceMask,
                 int32_t count, int32_t opacity) {
    uint8_t* t = target + static_cast<int64_t>(targetFirst) * (Channels + TargetAlpha);
    const uint8_t* s = source + static_cast<int64_t>(sourceFirst) * (Channels + SourceAlpha);
    const bool masked = targetMask != nullptr || sourceMask != nullptr;
    for (int32_t i = 0; i < count; ++i, t += Channels + TargetAlpha, s += Channels + SourceAlpha) {
        int32_t c = opacity;
        if (masked) {
            if (targetMask != nullptr)
                c = Scale(c, targetMask[i]);
            if (sourceMask != nullptr)
                c = Scale(c, sourceMask[i]);
        }
        // Without source alpha, s[Channels] would be the first byte of the next pixel, so the read
        // is compiled in only for sources that have one.
        if constexpr (SourceAlpha == 1)
            c = Scale(c, s[Channels]);
        // c is a table index here. It starts from the opacity, which BlendImages and TileImage
        // clamp to 0..255 before calling.
        const int32_t k = UnitFractionTable[c];
        if constexpr (TargetAlpha == 1) {
            SourceOver<Channels>(t, s, k);
        } else {
            for (int j = 0; j < Channels; ++j)
                t[j] = LinearStep(t[j], s[j], k);
        }
    }
}

// Slots are numbered 32 * layout group plus flags: 1 destination alpha, 2 destination mask, 4
// source alpha, 8 source mask, 16 more than 8 bits per channel. No slot with flag 16 is filled, so
// deeper images end in ERR_UNSUPPORTED. This numbering must match BlendIndex.
constexpr RowKernelTable<BlendRowFn, 128> BuildBlendTable() {
    RowKernelTable<BlendRowFn, 128> table{};
    // Stepping by 2 leaves out destination alpha and the test leaves out source alpha, so the
    // values used are 0, 2, 8 and 10, the same four as in the next loop.
    for (int masks = 0; masks < 16; masks += 2) {
        // Two-level and palette images have no alpha: only the mask bits (2 and 8) select.
        if ((masks & 4) == 0) {
            table.slots[32 * 0 + masks] = BlendBits;
            table.slots[32 * 1 + masks] = BlendIndexes;
        }
    }
    // 64 is the grey group and 96 the RGB group. RGB onto RGB with alpha under a source mask is 96
    // + 8 + 1 = 105, which holds BlendPixels<3, 1, 0>.
    for (int masks : {0, 2, 8, 10}) {
        table.slots[64 + masks + 0] = BlendPixels<1, 0, 0>;
        table.slots[64 + masks + 1] = BlendPixels<1, 1, 0>;
        table.slots[64 + masks + 4] = BlendPixels<1, 0, 1>;
        table.slots[64 + masks + 5] = BlendPixels<1, 1, 1>;
        table.slots[96 + masks + 0] = BlendPixels<3, 0, 0>;
        table.slots[96 + masks + 1] = BlendPixels<3, 1, 0>;
        table.slots[96 + masks + 4] = BlendPixels<3, 0, 1>;
        table.slots[96 + masks + 5] = BlendPixels<3, 1, 1>;
    }
    return table;
}
constexpr RowKernelTable<BlendRowFn, 128> kBlendRows = BuildBlendTable();

// Format and depth are read from the destination alone, so callers must have passed SameLayout
// first; only alpha is taken from both images.
int32_t BlendIndex(const CRasterImage* destination, const CRasterImage* source, bool targetMask,
                   bool sourceMask) {
    int32_t group = destination->pixelFormat > 8 ? -1 : GetLayoutGroup(destination->pixelFormat);
    if (group < 0)
        return -1;
    return (destination->hasAlpha ? 1 : 0) + (targetMask ? 2 : 0) + (source->hasAlpha ? 4 : 0) +
           (sourceMask ? 8 : 0) + (destination->bitsPerChannel > 8 ? 16 : 0) + 32 * group;
}

} // namespace

// Replaces pixels without conversion, alpha included, which is why format, depth and alpha must
// all agree. The request may reach outside either selection; only the part common to both is
// copied.
int CopyImageRegion(CRasterImage* destination, int32_t dx, int32_t dy, int32_t width,
                    int32_t height, const CRasterImage* source, int32_t sx, int32_t sy,
                    CProgressSink* sink) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (!SameLayout(destination, source) || destination->hasAlpha != source->hasAlpha)
        return ERR_UNSUPPORTED;
    Span span = {dx, dy, sx, sy, width, height};
    if (!ClipToSelections(span, destination, source))
        return 0;
    // Two-level pixels are addressed by bit, so they have no byte size; pixelBytes is 0 for them
    // and stays unused.
    const bool bits = destination->pixelFormat == PIXEL_BILEVEL;
    const int64_t pixelBytes = bits ? 0 : BytesPerPixel(destination);
    // The row mode is derived from the area really written, so this has to come after the
    // clipping.
    const uint32_t mode = RowModeForArea(destination, span.dx, span.dy, span.width, span.height);
    RowProgress progress(sink, span.height);
    return static_cast<int>(
        RunRows(span.height, progress, StepPosition::RowsDone, [&](int32_t i) -> uint32_t {
            const uint8_t* from = LockSourceRow(source, span.sy + i);
            if (from == nullptr)
                return ImageError(source);
            uint8_t* to = LockImageRow(destination, span.dy + i, mode);
            if (to == nullptr)
                return ImageError(destination);
            // Both branches take offsets in pixels from the row start, but the byte branch scales
            // them by pixelBytes. memmove is used there because the two runs may overlap when both
            // images are the same.
            if (bits)
                CopyBitRun(to, span.dx, from, span.sx, span.width);
            else
                std::memmove(to + span.dx * pixelBytes, from + span.sx * pixelBytes,
                             static_cast<size_t>(span.width * pixelBytes));
            destination->dirty = 1;
            return 0;
        }));
}

// Blends the part of the rectangle that lies in both selections and within each mask given. Pixels
// beyond a mask's edge are thus left alone, not treated as fully covered.
int BlendImages(CRasterImage* destination, int32_t dx, int32_t dy, int32_t width, int32_t height,
                const CRasterImage* destinationMask, int32_t destinationMaskX,
                int32_t destinationMaskY, const CRasterImage* source, int32_t sx, int32_t sy,
                const CRasterImage* sourceMask, int32_t sourceMaskX, int32_t sourceMaskY,
                int32_t opacity, CProgressSink* sink) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (!SameLayout(destination, source))
        return ERR_UNSUPPORTED;
    // Mask positions are kept as the offset of the rectangle into each mask, so that clipping
    // moves them with the rectangle.
    int32_t tmx = dx - destinationMaskX, tmy = dy - destinationMaskY;
    // With sx = 30 and sourceMaskX = 10, smx is 20, the mask column of the first source pixel.
    // With sx = 5 it is -5, and clipping to the mask later drops the first five columns.
    int32_t smx = sx - sourceMaskX, smy = sy - sourceMaskY;
    Span span = {dx, dy, sx, sy, width, height};
    int32_t* maskX[2] = {&tmx, &smx};
    int32_t* maskY[2] = {&tmy, &smy};
    if (!ClipToSelections(span, destination, source, maskX, maskY, 2))
        return 0;
    const CRasterImage* masks[2] = {destinationMask, sourceMask};
    // Each mask present cuts the shared rectangle further, so the cut for the second one must
    // still move the offset already settled for the first.
    for (int m = 0; m < 2; ++m) {
        if (masks[m] == nullptr)
            continue;
        // The kernels read one byte per pixel from a mask row.
        if (masks[m]->pixelFormat != PIXEL_GREY || masks[m]->hasAlpha ||
            masks[m]->bitsPerChannel != 8)
            return ERR_UNSUPPORTED;
        // The other mask's offset moves with any raise of this one.
        int32_t* others[3] = {&span.dx, &span.sx, m == 0 ? &smx : &tmx};
        int32_t* othersY[3] = {&span.dy, &span.sy, m == 0 ? &smy : &tmy};
        // These are references, so a raise in ClipTo lands directly in tmx, tmy, smx or smy, which
        // the row loop reads later.
        int32_t& ox = m == 0 ? tmx : smx;
        int32_t& oy = m == 0 ? tmy : smy;
        // The extent is the whole mask, not its selection.
        if (!ClipTo(span, ox, oy, 0, 0, masks[m]->width, masks[m]->rowCount, others, othersY, 3))
            return 0;
    }
    BlendRowFn blend = kBlendRows.Find(
        BlendIndex(destination, source, destinationMask != nullptr, sourceMask != nullptr));
    if (blend == nullptr)
        return ERR_UNSUPPORTED;
    // The pixel kernels use the coefficient as a table index, so an opacity out of range must be
    // cut before any row is blended.
    opacity = std::clamp(opacity, 0, 255);
    RowProgress progress(sink, span.height);
    return static_cast<int>(
        RunRows(span.height, progress, StepPosition::RowsDone, [&](int32_t i) -> uint32_t {
            const uint8_t* from = LockSourceRow(source, span.sy + i);
            if (from == nullptr)
                return ImageError(source);
            // The result depends on the old pixels, so the row is locked for reading as well as
            // writing.
            uint8_t* to = LockImageRow(destination, span.dy + i, ROW_READ_WRITE);
            if (to == nullptr)
                return ImageError(destination);
            // A null entry tells the kernel that there is no mask, matching the flags given to
            // BlendIndex.
            const uint8_t* maskRows[2] = {nullptr, nullptr};
            for (int m = 0; m < 2; ++m) {
                if (masks[m] == nullptr)
                    continue;
                const int32_t row = (m == 0 ? tmy : smy) + i;
                const uint8_t* bytes = LockSourceRow(masks[m], row);
                if (bytes == nullptr)
                    return ImageError(masks[m]);
                // The mask pointer is advanced here because the kernels index mask bytes from 0,
                // whereas the image rows are passed whole with a first pixel.
                maskRows[m] = bytes + (m == 0 ? tmx : smx);
            }
            blend(to, span.dx, maskRows[0], from, span.sx, maskRows[1], span.width, opacity);
            destination->dirty = 1;
            return 0;
        }));
}

// Repeats the source selection over the destination selection, with the first tile at its top left
// corner. No Span is needed: tiles start inside the selection and are cut only at its right and
// bottom.
int TileImage(CRasterImage* destination, const CRasterImage* source, int32_t opacity,
              CProgressSink* sink) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (!SameLayout(destination, source))
        return ERR_UNSUPPORTED;
    ImageSelection s = source->GetSelection(), d = destination->GetSelection();
    // An empty tile would make the row remainder divide by zero and the column loop advance by 0
    // without end.
    if (s.width < 1 || s.height < 1)
        return 0;
    BlendRowFn blend = kBlendRows.Find(BlendIndex(destination, source, false, false));
    if (blend == nullptr)
        return ERR_UNSUPPORTED;
    opacity = std::clamp(opacity, 0, 255);
    RowProgress progress(sink, d.height);
    return static_cast<int>(
        RunRows(d.height, progress, StepPosition::Zero, [&](int32_t i) -> uint32_t {
            // Rows wrap within the selection: with a height of 4, destination row 9 takes source
            // row 1 of the tile.
            const uint8_t* from = LockSourceRow(source, s.y + i % s.height);
            if (from == nullptr)
                return ImageError(source);
            uint8_t* to = LockImageRow(destination, d.y + i, ROW_READ_WRITE);
            if (to == nullptr)
                return ImageError(destination);
            // The last tile is cut to what remains: a width of 10 filled with tiles of 4 takes
            // runs of 4, 4 and 2.
            for (int32_t x = 0; x < d.width; x += s.width)
                blend(to, d.x + x, nullptr, from, s.x, nullptr, std::min(s.width, d.width - x),
                      opacity);
            destination->dirty = 1;
            return 0;
        }));
}

namespace {

// Source pixels carry one byte more than target pixels, their alpha, which sets how far each
// channel goes from the background to the source colour.
template <int Channels>
void FlattenRow(uint8_t* target, const uint8_t* source, int32_t count, const uint8_t* background) {
    for (int32_t i = 0; i < count; ++i, target += Channels, source += Channels + 1) {
        const int32_t k = UnitFractionTable[source[Channels]];
        for (int c = 0; c < Channels; ++c)
            target[c] = LinearStep(background[c], source[c], k);
    }
}

} // namespace

// Makes the destination an image without alpha, the size of the source selection. A null
// background stands for white.
int FlattenAlphaOntoColor(CRasterImage* destination, const ColorValue* background,
                          const CRasterImage* source, CProgressSink* sink) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (!source->hasAlpha)
        return ERR_UNSUPPORTED;
    ColorValue white;
    white.model = PIXEL_RGB, white.bits = 8, white.value = white.green = white.red = 255;
    white.alpha = -1;
    ColorValue colour;
    // Model and bits are set before the conversion because they tell ConvertColorValue which
    // format the background is wanted in. Its error code is returned while the destination is
    // still untouched.
    colour.model = source->pixelFormat;
    colour.bits = source->bitsPerChannel;
    if (int code = ConvertColorValue(&colour, background != nullptr ? background : &white))
        return code;
    // FlattenRow handles one byte per channel and one or three channels, so other layouts and
    // depths stop here.
    const int32_t group = GetLayoutGroup(source->pixelFormat);
    if ((group != LAYOUT_GREY && group != LAYOUT_RGB) || source->bitsPerChannel != 8)
        return ERR_UNSUPPORTED;
    ImageSelection s = source->GetSelection();
    // Create receives only the size, so format, depth and alpha must be in the fields before the
    // call.
    destination->pixelFormat = source->pixelFormat;
    destination->bitsPerChannel = source->bitsPerChannel;
    destination->hasAlpha = 0;
    CopyResolution(destination, source);
    if (!destination->Create(s.width, s.height))
        return static_cast<int>(ImageError(destination));
    // The order value, green, red follows the bytes of a pixel; for grey only the first entry is
    // read.
    const uint8_t back[3] = {static_cast<uint8_t>(colour.value), static_cast<uint8_t>(colour.green),
                             static_cast<uint8_t>(colour.red)};
    const int32_t channels = group == LAYOUT_GREY ? 1 : 3;
    RowProgress progress(sink, s.height);
    return static_cast<int>(
        RunRows(s.height, progress, StepPosition::RowsDone, [&](int32_t i) -> uint32_t {
            const uint8_t* from = LockSourceRow(source, s.y + i);
            if (from == nullptr)
                return ImageError(source);
            uint8_t* to = LockImageRow(destination, i, ROW_WRITE);
            if (to == nullptr)
                return ImageError(destination);
            // Only the source is shifted, since the new image starts at the selection's left edge.
            // For RGB with s.x = 10 this skips 40 bytes, alpha included.
            from += static_cast<int64_t>(s.x) * (channels + 1);
            if (channels == 1)
                FlattenRow<1>(to, from, s.width, back);
            else
                FlattenRow<3>(to, from, s.width, back);
            destination->dirty = 1;
            return 0;
        }));
}

namespace {

// Holds what stays the same for all rows. The pointers are borrowed: the palette is a local array
// of ColorKeyToAlpha and lives only as long as that call.
struct KeyRow {
    const ColorValue* key;
    int32_t tolerance;
    const RGBQUAD* palette; // 256 entries
};

using KeyRowFn = void (*)(uint8_t* target, const uint8_t* source, int32_t count, const KeyRow& k);

// Writes grey and alpha, two bytes per pixel. With key value 0, a 0 bit becomes 0, 0 and a 1 bit
// becomes 255, 255. Any key value other than 0 counts as 1, and tolerance is not used.
void KeyBits(uint8_t* target, const uint8_t* source, int32_t count, const KeyRow& k) {
    const int32_t keyBit = k.key->value != 0 ? 1 : 0;
    for (int32_t i = 0; i < count; ++i, target += 2) {
        const int32_t bit = GetRowBit(source, i);
        target[0] = bit == keyBit ? 0 : static_cast<uint8_t>(bit * 255);
        target[1] = bit == keyBit ? 0 : 255;
    }
}

// Compares indexes, not colours: another entry with the same colour as the key stays opaque.
// Tolerance is not used, as neighbouring indexes need not be similar colours.
void KeyIndexes(uint8_t* target, const uint8_t* source, int32_t count, const KeyRow& k) {
    for (int32_t i = 0; i < count; ++i, target += 4) {
        if (source[i] == k.key->value) {
            std::memset(target, 0, 4);
            continue;
        }
        const RGBQUAD& e = k.palette[source[i]];
        target[0] = e.rgbBlue, target[1] = e.rgbGreen, target[2] = e.rgbRed, target[3] = 255;
    }
}

// A pixel matches only if every channel is within the tolerance, bounds included. With key 100 and
// tolerance 5, 95 to 105 match, and a single channel at 106 keeps the pixel. A match clears colour
// and alpha alike.
template <int Channels, int Alpha>
void KeyPixels(uint8_t* target, const uint8_t* source, int32_t count, const KeyRow& k) {
    const int32_t key[3] = {k.key->value, k.key->green, k.key->red};
    for (int32_t i = 0; i < count; ++i, target += Channels + 1, source += Channels + Alpha) {
        bool outside = false;
        for (int c = 0; c < Channels; ++c)
            outside = outside || std::abs(source[c] - key[c]) > k.tolerance;
        if (!outside) {
            std::memset(target, 0, Channels + 1);
            continue;
        }
        std::memcpy(target, source, Channels);
        // Existing alpha of a kept pixel is carried over; it plays no part in the comparison.
        target[Channels] = Alpha ? source[Channels] : 255;
    }
}

// Four slots per layout group, the second for a source with alpha. A null slot makes
// ColorKeyToAlpha return ERR_UNSUPPORTED.
constexpr RowKernelTable<KeyRowFn, 16> kKeyRows = {{
    KeyBits, nullptr, nullptr, nullptr,                 // bilevel
    KeyIndexes, nullptr, nullptr, nullptr,              // palette
    KeyPixels<1, 0>, KeyPixels<1, 1>, nullptr, nullptr, // grey
    KeyPixels<3, 0>, KeyPixels<3, 1>, nullptr, nullptr, // RGB family
}};

} // namespace

// Works on the whole source, not its selection, and creates the destination with alpha. The key
// must already be in the source's own format, because it is compared without conversion.
int ColorKeyToAlpha(CRasterImage* destination, const CRasterImage* source, const ColorValue* key,
                    int32_t tolerance, CProgressSink* sink) {
    if (destination == nullptr || source == nullptr || key == nullptr)
        return ERROR_INVALID_PARAMETER;
    const int32_t group = GetLayoutGroup(source->pixelFormat);
    // The bits of a value count only where they give its width: grey and RGB.
    const bool bitsMatter = group == LAYOUT_GREY || group == LAYOUT_RGB;
    if (key->model != source->pixelFormat || source->pixelFormat > 8 ||
        (bitsMatter && key->bits != source->bitsPerChannel))
        return ERR_UNSUPPORTED;
    int32_t entries = 0;
    // A palette key is an index and has meaning only in its own palette, so the very same palette
    // pointer and entry count are required; an equal copy is refused.
    const RGBQUAD* palette = Unconst(source)->GetPalette(&entries);
    if (group == LAYOUT_PALETTE &&
        (key->palette == nullptr || key->palette != palette || key->paletteCount != entries))
        return ERR_UNSUPPORTED;
    KeyRowFn routine = kKeyRows.Find(PixelLayoutIndex16(source));
    if (routine == nullptr)
        return ERR_UNSUPPORTED;
    // Indexes are looked up in a full table whose unused entries are black.
    RGBQUAD table[256];
    Unconst(source)->CopyPalette(table, 256, 1);
    const KeyRow row = {key, tolerance, table};

    // The kernels for bits and indexes write 2 and 4 bytes per pixel, so the destination must
    // become grey or RGB with alpha at 8 bits; other sources keep their format and depth.
    destination->pixelFormat = group == LAYOUT_BILEVEL   ? PIXEL_GREY
                               : group == LAYOUT_PALETTE ? PIXEL_RGB
                                                         : source->pixelFormat;
    destination->bitsPerChannel = group <= LAYOUT_PALETTE ? 8 : source->bitsPerChannel;
    destination->hasAlpha = 1;
    CopyResolution(destination, source);
    if (!destination->Create(source->width, source->rowCount))
        return static_cast<int>(ImageError(destination));
    RowProgress progress(sink, source->rowCount);
    return static_cast<int>(
        RunRows(source->rowCount, progress, StepPosition::Zero, [&](int32_t i) -> uint32_t {
            const uint8_t* from = LockSourceRow(source, i);
            if (from == nullptr)
                return ImageError(source);
            uint8_t* to = LockImageRow(destination, i, ROW_WRITE);
            if (to == nullptr)
                return ImageError(destination);
            routine(to, from, source->width, row);
            destination->dirty = 1;
            return 0;
        }));
}
