/*
 * Converts the selected area of an image to the destination's pixel format, one row at a time.
 * ConvertPixelFormat picks a row routine from the target's table, using the source's format, alpha
 * and depth, then completes the destination's layout, creates it and runs the routine on each row.
 * Two-level targets work in two stages, first grey levels and then bits; the other targets write
 * their pixels directly. A ConvertState made for the call carries tables and buffers to the
 * routines, and also the row counter and diffusion errors, so two-level rows must be handled one
 * at a time from top to bottom.
 */
#include "processing/PixelFormatConvert.h"

#include "processing/ColorMapper.h"
#include "processing/ImageOperation.h"
#include "processing/RowArithmetic.h"

#include "core/CheckedAlloc.h"
#include "core/DitherMatrix.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

void BuildPaletteGrayTable(uint8_t* table, int size, const RGBQUAD* palette, int count) {
    // With no table or no room nothing is written; a null palette still clears the whole table.
    if (table == nullptr || size <= 0)
        return;
    // A count outside the table is cut: with size 256, 300 acts as 256 and -1 as 0, which also
    // keeps the length of the final memset from going negative.
    const int n = palette != nullptr ? std::clamp(count, 0, size) : 0;
    for (int i = 0; i < n; ++i)
        table[i] = static_cast<uint8_t>(
            Luminance(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue));
    // Zeroing the rest makes an index beyond the palette count as black, the same answer
    // PaletteToRgb gives for it.
    std::memset(table + n, 0, static_cast<size_t>(size - n));
}

namespace {

// The per-call state of every conversion: the method and row counter of a two-level target, its
// error row and clamp table, the grey levels of a source palette, one row of levels, and the
// palette and mapper of the other targets.
struct ConvertState {
    // WriteBits reads this for every row; ConvertPixelFormat has already reduced unknown values to
    // the threshold method.
    int32_t method = BILEVEL_THRESHOLD;
    // Counts rows of the selection, not of the source image. Its low three bits choose the dither
    // matrix row and its lowest bit the sweep direction.
    int32_t rowCounter = 0;
    // Holds sums in sixteenths of a level. The extra slot at each end takes the share that falls
    // outside the row, so the sweep needs no edge test.
    CheckedBuffer<int32_t> errorRow;   // width + 2; column x at x + 1
    CheckedBuffer<int32_t> clampTable; // -256..511 at index v + 256
    uint8_t paletteGrey[256] = {};
    // Allocated for two-level targets only, one byte per selected column.
    CheckedBuffer<uint8_t> levelRow;
    const RGBQUAD* palette = nullptr; // the source's palette
    int32_t paletteCount = 0;
    // Belongs to the caller and is set only when RGB is mapped to a palette.
    ColorMapper* mapper = nullptr;
};

using ConvertRowFn = void (*)(uint8_t* destination, int32_t destinationFirst, const uint8_t* source,
                              int32_t sourceFirst, int32_t count, ConvertState* state);

// A level composited over white by its alpha.
inline uint8_t OverWhite(int32_t v, int32_t alpha) {
    // Computes 255 + (v - 255) x weight, with the weight in 65536ths and 32768 added for rounding.
    // For v = 55 and a weight of 32768 the sum is 10190848, which shifts down to 155. A weight of
    // 0 gives white whatever the level.
    return static_cast<uint8_t>(((v - 255) * UnitFractionTable[alpha] + 255 * 65536 + 32768) >> 16);
}

// ---------------------------------------------------------------------------------------------
// Levels of a source row, for the two-level and grey targets.

void LevelsOfPalette(uint8_t* out, const uint8_t* s, int32_t first, int32_t n,
                     const ConvertState* st) {
    // Any byte is a valid subscript here, as the table has 256 entries and those past the palette
    // are 0.
    s += first;
    for (int32_t i = 0; i < n; ++i)
        out[i] = st->paletteGrey[s[i]];
}
void LevelsOfGreyAlpha(uint8_t* out, const uint8_t* s, int32_t first, int32_t n,
                       const ConvertState*) {
    s += static_cast<ptrdiff_t>(first) * 2;
    for (int32_t i = 0; i < n; ++i)
        out[i] = OverWhite(s[2 * i], s[2 * i + 1]);
}
void LevelsOfRgb(uint8_t* out, const uint8_t* s, int32_t first, int32_t n, const ConvertState*) {
    LuminanceRow(out, s + static_cast<ptrdiff_t>(first) * 3, n);
}
void LevelsOfRgbAlpha(uint8_t* out, const uint8_t* s, int32_t first, int32_t n,
                      const ConvertState*) {
    s += static_cast<ptrdiff_t>(first) * 4;
    // Pixels are stored blue, green, red, alpha, hence the reversed subscripts. The luminance is
    // taken first and then composited, so only one value per pixel is blended.
    for (int32_t i = 0; i < n; ++i, s += 4)
        out[i] = OverWhite(Luminance(s[2], s[1], s[0]), s[3]);
}

using LevelsFn = void (*)(uint8_t* out, const uint8_t* source, int32_t first, int32_t n,
                          const ConvertState* state);

// Writes levels as bits from bit first of the destination row, by the state's method; the bits
// outside the run are kept.
void WriteBits(uint8_t* d, int32_t first, const uint8_t* levels, int32_t n, ConvertState* st) {
    // Each method takes x from the start of the run, so dither pattern and error columns are
    // anchored to the selection's left edge, whatever first is.
    switch (st->method) {
    case BILEVEL_ORDERED: {
        // The comparison is strict, so level 0 never sets a bit, whatever the threshold.
        const uint8_t* thresholds = OrderedDitherMatrix[st->rowCounter & 7];
        for (int32_t x = 0; x < n; ++x)
            SetRowBit(d, first + x, thresholds[x & 7] < levels[x]);
        break;
    }
    case BILEVEL_ERROR_DIFFUSION: {
        // Even rows run left to right and odd rows right to left; "ahead" and "behind" below
        // follow that direction.
        const int32_t direction = (st->rowCounter & 1) == 0 ? 1 : -1;
        int32_t* e = st->errorRow.data();
        const int32_t* clamp = st->clampTable.data() + 256;
        // carry goes to the next pixel of this row. pending gathers what the column just passed
        // will hand to the row below, and previous is the last error, whose single sixteenth falls
        // one column ahead.
        int32_t carry = 0, pending = 0, previous = 0;
        int32_t x = direction > 0 ? 0 : n - 1;
        for (int32_t k = 0; k < n; ++k, x += direction) {
            // The stored share from the row above and the carry are summed in sixteenths, and 8
            // rounds the shift. Errors stay within -127..127 and their weights total at most 16,
            // so the subscript stays within about -127..382, well inside the table.
            const int32_t v = clamp[levels[x] + ((e[x + 1] + carry + 8) >> 4)];
            const int32_t bit = v >= 128 ? 1 : 0;
            SetRowBit(d, first + x, bit);
            // Level 100 with no incoming error gives bit 0 and error 100; the carry of 700 then
            // adds (700 + 8) >> 4 = 44 to the next pixel.
            const int32_t err = v - 255 * bit;
            // Writes the column behind, whose old value has already been read, so one row can
            // serve as both input and output. It completes that column's sum: 1 from the pixel
            // before it, 5 from its own and 3 from this one. At the first pixel this lands in a
            // spare end slot.
            e[x + 1 - direction] = pending + 3 * err;
            pending = previous + 5 * err;
            previous = err;
            carry = 7 * err;
        }
        // The pixel below the last one starts the next sweep and takes its seven sixteenths.
        if (n > 0)
            e[x - direction + 1] = carry;
        break;
    }
    default:
        for (int32_t x = 0; x < n; ++x)
            SetRowBit(d, first + x, levels[x] >= 128);
        break;
    }
    // Advances for every method, once per call, so a row skipped or converted twice would shift
    // the dither pattern and reverse the sweep.
    ++st->rowCounter;
}

// Joins a level reader to WriteBits through the shared level row, which must hold at least n
// entries.
template <LevelsFn Levels>
void ToBilevel(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
               ConvertState* st) {
    Levels(st->levelRow.data(), s, sFirst, n, st);
    WriteBits(d, dFirst, st->levelRow.data(), n, st);
}

void GreyToBilevel(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
                   ConvertState* st) {
    WriteBits(d, dFirst, s + sFirst, n, st); // the grey row is its own level row
}

// ---------------------------------------------------------------------------------------------
// The other targets.

void BitsToIndexes(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
                   ConvertState*) {
    // The value 255 serves both tables that use this routine: it is white as a grey level and also
    // as an index into the 256-entry grey ramp.
    for (int32_t x = 0; x < n; ++x)
        d[dFirst + x] = GetRowBit(s, sFirst + x) ? 255 : 0;
}

// Reads levels straight into the destination, one byte per pixel. Any source alpha is therefore
// already composited or absent.
template <LevelsFn Levels>
void ToGrey(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
            ConvertState* st) {
    Levels(d + dFirst, s, sFirst, n, st);
}

void GreyToIndexes(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
                   ConvertState*) {
    std::memcpy(d + dFirst, s + sFirst, static_cast<size_t>(n));
}

void RgbToIndexes(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
                  ConvertState* st) {
    uint8_t* destination = d + dFirst;
    const uint8_t* source = s + static_cast<ptrdiff_t>(sFirst) * 3;
    (void)n; // the mapper was prepared for rows as wide as the selection
    // It fails only for a mapper not yet prepared, and this one was before the first row.
    (void)MapColorRows(st->mapper, &destination, &source, 1);
}

void RgbAlphaToGreyAlpha(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
                         ConvertState*) {
    d += static_cast<ptrdiff_t>(dFirst) * 2;
    s += static_cast<ptrdiff_t>(sFirst) * 4;
    // Alpha is carried over unchanged and the grey is not blended with white, unlike the two-level
    // path, because the grey destination keeps its alpha channel.
    for (int32_t i = 0; i < n; ++i, s += 4, d += 2) {
        d[0] = static_cast<uint8_t>(Luminance(s[2], s[1], s[0]));
        d[1] = s[3];
    }
}

void BitsToRgb(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
               ConvertState*) {
    d += static_cast<ptrdiff_t>(dFirst) * 3;
    for (int32_t x = 0; x < n; ++x, d += 3)
        d[0] = d[1] = d[2] = GetRowBit(s, sFirst + x) ? 255 : 0;
}

void PaletteToRgb(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
                  ConvertState* st) {
    d += static_cast<ptrdiff_t>(dFirst) * 3;
    s += sFirst;
    for (int32_t x = 0; x < n; ++x, d += 3) {
        // An index beyond the palette reads as black, never past the entries.
        if (s[x] >= st->paletteCount) {
            d[0] = d[1] = d[2] = 0;
            continue;
        }
        // Palette entries are copied by field name into the blue, green, red order of the pixels.
        const RGBQUAD& e = st->palette[s[x]];
        d[0] = e.rgbBlue, d[1] = e.rgbGreen, d[2] = e.rgbRed;
    }
}

void GreyToRgb(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
               ConvertState*) {
    d += static_cast<ptrdiff_t>(dFirst) * 3;
    s += sFirst;
    for (int32_t x = 0; x < n; ++x, d += 3)
        d[0] = d[1] = d[2] = s[x];
}

void GreyAlphaToRgbAlpha(uint8_t* d, int32_t dFirst, const uint8_t* s, int32_t sFirst, int32_t n,
                         ConvertState*) {
    d += static_cast<ptrdiff_t>(dFirst) * 4;
    s += static_cast<ptrdiff_t>(sFirst) * 2;
    for (int32_t x = 0; x < n; ++x, d += 4, s += 2) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = s[1];
    }
}

// Per target, the 12-slot form by source: alpha + 2 for 16-bit + 4 x the group of the source
// among the three formats the target accepts (16-bit slots empty).
constexpr RowKernelTable<ConvertRowFn, 12> kToBilevel = {{
    ToBilevel<LevelsOfPalette>,
    nullptr,
    nullptr,
    nullptr,
    GreyToBilevel,
    ToBilevel<LevelsOfGreyAlpha>,
    nullptr,
    nullptr,
    ToBilevel<LevelsOfRgb>,
    ToBilevel<LevelsOfRgbAlpha>,
    nullptr,
    nullptr,
}};
// Grey with alpha is flattened over white here, since the palette target has no alpha. RGB with
// alpha has an empty slot and is refused.
constexpr RowKernelTable<ConvertRowFn, 12> kToPalette = {{
    BitsToIndexes,
    nullptr,
    nullptr,
    nullptr,
    GreyToIndexes,
    ToGrey<LevelsOfGreyAlpha>,
    nullptr,
    nullptr,
    RgbToIndexes,
    nullptr,
    nullptr,
    nullptr,
}};
// Only the RGB source with alpha yields two bytes per pixel, which agrees with the destination
// taking its hasAlpha from the source.
constexpr RowKernelTable<ConvertRowFn, 12> kToGrey = {{
    BitsToIndexes,
    nullptr,
    nullptr,
    nullptr,
    ToGrey<LevelsOfPalette>,
    nullptr,
    nullptr,
    nullptr,
    ToGrey<LevelsOfRgb>,
    RgbAlphaToGreyAlpha,
    nullptr,
    nullptr,
}};
constexpr RowKernelTable<ConvertRowFn, 12> kToRgb = {{
    BitsToRgb,
    nullptr,
    nullptr,
    nullptr,
    PaletteToRgb,
    nullptr,
    nullptr,
    nullptr,
    GreyToRgb,
    GreyAlphaToRgbAlpha,
    nullptr,
    nullptr,
}};

// The source's group among the three formats a target accepts, in the order of its table.
int32_t SourceSlot(const CRasterImage* source, const int32_t (&formats)[3]) {
    // For a two-level target, 8-bit grey with alpha is group 1, so its slot is 1 + 0 + 4 = 5, the
    // composited grey routine. The order of formats passed in must match the order of the table. A
    // format not listed, such as grey to grey, gives -1.
    for (int32_t group = 0; group < 3; ++group)
        if (source->pixelFormat == formats[group])
            return (source->hasAlpha ? 1 : 0) + (source->bitsPerChannel > 8 ? 2 : 0) + 4 * group;
    return -1;
}

// Keeps the code stored in the destination equal to the one returned to the caller.
[[nodiscard]] uint32_t Record(CRasterImage* destination, uint32_t code) {
    destination->lastError = code;
    return code;
}

} // namespace

int ConvertPixelFormat(CRasterImage* destination, const CRasterImage* source, const void* options,
                       CProgressSink* sink) {
    // Returns without Record, because there may be no destination to hold the code.
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    const ImageSelection area = source->GetSelection();
    std::unique_ptr<ConvertState> state(new (std::nothrow) ConvertState);
    if (!state)
        return static_cast<int>(Record(destination, ERROR_NOT_ENOUGH_MEMORY));
    state->palette = source->palette;
    // A missing palette counts as zero entries, so PaletteToRgb writes black and never follows the
    // null pointer.
    state->paletteCount = source->palette != nullptr ? source->paletteEntries : 0;
    ConvertRowFn routine = nullptr;
    const int32_t target = destination->pixelFormat;
    // A 16-bit source has no routine in any table; palette and bilevel sources are 8 and 1 bit.
    switch (target) {
    case PIXEL_BILEVEL: {
        routine = kToBilevel.Find(SourceSlot(source, {PIXEL_PALETTE, PIXEL_GREY, PIXEL_RGB}));
        state->method =
            options != nullptr ? *static_cast<const int32_t*>(options) : BILEVEL_THRESHOLD;
        if (state->method != BILEVEL_ORDERED && state->method != BILEVEL_ERROR_DIFFUSION)
            state->method = BILEVEL_THRESHOLD;
        if (state->method == BILEVEL_ERROR_DIFFUSION) {
            if (!state->errorRow.Allocate(int64_t(area.width) + 2) ||
                !state->clampTable.Allocate(768))
                return static_cast<int>(Record(destination, ERROR_NOT_ENOUGH_MEMORY));
            // Maps -256 to subscript 0 and 511 to 767, the offset WriteBits undoes by pointing 256
            // entries in.
            for (int v = -256; v < 512; ++v)
                state->clampTable[v + 256] = std::clamp(v, 0, 255);
        }
        if (!state->levelRow.Allocate(area.width))
            return static_cast<int>(Record(destination, ERROR_NOT_ENOUGH_MEMORY));
        break;
    }
    case PIXEL_PALETTE: {
        routine = kToPalette.Find(SourceSlot(source, {PIXEL_BILEVEL, PIXEL_GREY, PIXEL_RGB}));
        // Leaves before SetPalette, so an unsupported source does not change the destination's
        // palette.
        if (routine == nullptr)
            break;
        // The routine decides what the indexes mean: the mapper's palette for RGB, a grey ramp for
        // the two-level and grey sources.
        if (routine == RgbToIndexes) {
            if (options == nullptr)
                return static_cast<int>(Record(destination, ERROR_INVALID_PARAMETER));
            // The options arrive const, but the mapping call takes a mutable mapper; the caller
            // keeps ownership and must keep it alive until the conversion returns.
            auto* mapper = const_cast<ColorMapper*>(static_cast<const ColorMapper*>(options));
            // The mapper must be prepared for rows as wide as the selection: a narrower
            // preparation would leave indexes unwritten, a wider one read past the row.
            if (mapper->mapRow == nullptr || mapper->palette == nullptr || mapper->count < 1 ||
                mapper->width != area.width)
                return static_cast<int>(Record(destination, ERROR_INVALID_PARAMETER));
            state->mapper = mapper;
            if (!destination->SetPalette(mapper->palette, mapper->count))
                return static_cast<int>(destination->lastError);
        } else {
            RGBQUAD ramp[256];
            // Entry i is grey level i, so the grey routines can write levels unchanged as indexes.
            for (int i = 0; i < 256; ++i)
                ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
            if (!destination->SetPalette(ramp, 256))
                return static_cast<int>(destination->lastError);
        }
        destination->bitsPerChannel = 8;
        destination->hasAlpha = 0;
        break;
    }
    case PIXEL_GREY:
        routine = kToGrey.Find(SourceSlot(source, {PIXEL_BILEVEL, PIXEL_PALETTE, PIXEL_RGB}));
        break;
    case PIXEL_RGB:
        routine = kToRgb.Find(SourceSlot(source, {PIXEL_BILEVEL, PIXEL_PALETTE, PIXEL_GREY}));
        break;
    default:
        break;
    }
    if (routine == nullptr)
        return static_cast<int>(Record(destination, ERR_UNSUPPORTED));
    // Must come before the first row, because LevelsOfPalette reads only this table and not the
    // palette itself.
    if (source->pixelFormat == PIXEL_PALETTE)
        BuildPaletteGrayTable(state->paletteGrey, 256, state->palette, state->paletteCount);
    // Settled before Create, as the routines step through the output by a pixel size that depends
    // on alpha: 2 bytes for grey with alpha, 4 for RGB with alpha.
    if (target == PIXEL_GREY || target == PIXEL_RGB) {
        destination->bitsPerChannel = source->bitsPerChannel > 8 ? 16 : 8;
        destination->hasAlpha = source->hasAlpha;
    }
    CopyResolution(destination, source);
    if (!destination->Create(area.width, area.height))
        return static_cast<int>(destination->lastError);

    RowProgress progress(sink, area.height);
    ConvertState* st = state.get();
    return static_cast<int>(
        RunRows(area.height, progress, StepPosition::RowsDone, [&](int32_t i) -> uint32_t {
            // The source row is offset by the selection's top, while the left offset goes to the
            // routine as its first column. Output always starts at row 0, column 0.
            const uint8_t* row = LockSourceRow(source, area.y + i);
            if (row == nullptr)
                return ImageError(source);
            uint8_t* out = LockImageRow(destination, i, ROW_WRITE);
            if (out == nullptr)
                return destination->lastError;
            routine(out, 0, row, area.x, area.width, st);
            destination->dirty = 1;
            return 0;
        }));
}
