/*
 * Converts colours between pixel formats and uses the result to fill images, read single pixels,
 * copy an image and shade a packed colour. A conversion passes through 8-bit red, green and blue,
 * whatever the two formats are. The fills first bring the colour into the image's own format, then
 * pick a row routine from a table indexed by pixel layout, and run it over locked rows that they
 * mark dirty. An empty table slot means the layout is refused with ERR_UNSUPPORTED. In an RGB
 * ColorValue the blue component lives in value, which also serves as the grey level, bit or
 * palette index of the other formats.
 */
#include "processing/ColorValue.h"

#include "processing/Compositing.h"
#include "processing/ImageOperation.h"

#include "core/ImagePtr.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

// Division truncates, so of the 16-bit levels only 65535 gives 255: 65534 x 255 / 65535 comes to
// 254. The largest product, 65535 x 255, still fits in 32 bits.
int32_t Narrow16(int32_t v, int32_t bits) {
    return bits > 8 ? std::clamp(v, 0, 65535) * 255 / 65535 : std::clamp(v, 0, 255);
}

// 65535 is 255 x 257, so the division is exact and each level is multiplied by 257: 128 becomes
// 32896, which Narrow16 takes back to 128. The input must already be 0..255.
int32_t Widen8(int32_t v, int32_t bits) {
    return bits > 8 ? v * 65535 / 255 : v;
}

} // namespace

// The caller fills in the target's model, bits and palette beforehand; only the colour fields are
// written. Because everything goes through 8 bits, a 16-bit colour loses its low-order detail even
// when the target is 16-bit too. Red and green of the target are set only for PIXEL_RGB and
// otherwise keep what they held.
int ConvertColorValue(ColorValue* target, const ColorValue* source) {
    if (target == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    int32_t red = 0, green = 0, blue = 0;
    switch (source->model) {
    case PIXEL_BILEVEL:
        red = green = blue = source->value != 0 ? 255 : 0;
        break;
    case PIXEL_PALETTE:
        // An index outside the palette, or no palette at all, is not an error: the colour stays
        // black.
        if (source->palette != nullptr && source->value >= 0 &&
            source->value < source->paletteCount) {
            const RGBQUAD& entry = source->palette[source->value];
            red = entry.rgbRed, green = entry.rgbGreen, blue = entry.rgbBlue;
        }
        break;
    case PIXEL_GREY:
        red = green = blue = Narrow16(source->value, source->bits);
        break;
    case PIXEL_RGB:
        red = Narrow16(source->red, source->bits);
        green = Narrow16(source->green, source->bits);
        blue = Narrow16(source->value, source->bits);
        break;
    default:
        return ERR_UNSUPPORTED;
    }
    switch (target->model) {
    case PIXEL_BILEVEL:
        target->value = Luminance(red, green, blue) >= 128 ? 1 : 0;
        break;
    case PIXEL_PALETTE: {
        int32_t index =
            FindNearestPaletteColor(target->palette, target->paletteCount, red, green, blue);
        // A negative index means no entry was found, and the target is left untouched.
        if (index < 0)
            return ERR_UNSUPPORTED;
        target->value = index;
        break;
    }
    case PIXEL_GREY:
        target->value = Widen8(Luminance(red, green, blue), target->bits);
        break;
    case PIXEL_RGB:
        target->value = Widen8(blue, target->bits);
        target->green = Widen8(green, target->bits);
        target->red = Widen8(red, target->bits);
        break;
    default:
        return ERR_UNSUPPORTED;
    }
    // Alpha is copied unscaled, since it is held as 0..255 at either depth. The error returns
    // above leave it unset.
    target->alpha = source->alpha;
    return 0;
}

namespace {

// The colour in the image's own format.
int ConvertForImage(ColorValue& converted, const CRasterImage* image, const ColorValue* colour) {
    // Starting from a cleared record gives red and green defined values for formats where the
    // conversion does not write them.
    converted = ColorValue{};
    converted.model = image->pixelFormat;
    converted.bits = image->bitsPerChannel;
    converted.palette = Unconst(image)->GetPalette(&converted.paletteCount);
    return ConvertColorValue(&converted, colour);
}

// The colour's bytes as an 8-bit pixel of the layout: value, or blue, green, red; then alpha.
void PixelBytes(uint8_t* bytes, const ColorValue& colour, int32_t channels) {
    bytes[0] = static_cast<uint8_t>(colour.value);
    if (channels == 3) {
        bytes[1] = static_cast<uint8_t>(colour.green);
        bytes[2] = static_cast<uint8_t>(colour.red);
    }
    bytes[channels] = static_cast<uint8_t>(std::clamp(colour.alpha, 0, 255));
}

using FillRowFn = void (*)(uint8_t* row, int32_t first, int32_t count, const ColorValue* colour);

void FillBits(uint8_t* row, int32_t first, int32_t count, const ColorValue* colour) {
    for (int32_t i = 0; i < count; ++i)
        SetRowBit(row, int64_t{first} + i, colour->value & 1);
}

// Serves both palette indexes and 8-bit grey, as each is one byte a pixel. The count must not be
// negative, since it is converted to size_t.
void FillBytes(uint8_t* row, int32_t first, int32_t count, const ColorValue* colour) {
    std::memset(row + first, static_cast<uint8_t>(colour->value), static_cast<size_t>(count));
}

// Builds the pixel once and stamps it along the row. Alpha is replaced along with the colour, not
// blended.
template <int Channels, int Alpha>
void FillValuePixels(uint8_t* row, int32_t first, int32_t count, const ColorValue* colour) {
    uint8_t pixel[4];
    PixelBytes(pixel, *colour, Channels);
    uint8_t* p = row + static_cast<int64_t>(first) * (Channels + Alpha);
    for (int32_t i = 0; i < count; ++i, p += Channels + Alpha)
        std::memcpy(p, pixel, Channels + Alpha);
}

// Four slots to a format: 8-bit, 8-bit with alpha, 16-bit, 16-bit with alpha. The 16-bit slots are
// empty, so such images cannot be filled.
constexpr RowKernelTable<FillRowFn, 16> kFillRows = {{
    FillBits, nullptr, nullptr, nullptr,                            // bilevel
    FillBytes, nullptr, nullptr, nullptr,                           // palette
    FillBytes, FillValuePixels<1, 1>, nullptr, nullptr,             // grey
    FillValuePixels<3, 0>, FillValuePixels<3, 1>, nullptr, nullptr, // RGB family
}};

using PatternRowFn = void (*)(uint8_t* row, int32_t first, int32_t count, const ColorValue* colour,
                              uint32_t pattern, int32_t opacity);

// Bit 0 is column 0 and the pattern repeats every 32 columns of the image, not of the rectangle:
// column 35 tests bit 3.
inline bool PatternBit(uint32_t pattern, int64_t x) {
    return (pattern >> (x & 31)) & 1;
}

// Bits and palette indexes cannot be blended, so the opacity is ignored here and in PatternBytes:
// a set pattern bit writes the colour in full.
void PatternBits(uint8_t* row, int32_t first, int32_t count, const ColorValue* colour,
                 uint32_t pattern, int32_t) {
    for (int64_t x = first; x < int64_t{first} + count; ++x)
        if (PatternBit(pattern, x))
            SetRowBit(row, x, colour->value & 1);
}

void PatternBytes(uint8_t* row, int32_t first, int32_t count, const ColorValue* colour,
                  uint32_t pattern, int32_t) {
    for (int64_t x = first; x < int64_t{first} + count; ++x)
        if (PatternBit(pattern, x))
            row[x] = static_cast<uint8_t>(colour->value);
}

template <int Channels, int Alpha>
void PatternPixels(uint8_t* row, int32_t first, int32_t count, const ColorValue* colour,
                   uint32_t pattern, int32_t opacity) {
    uint8_t c[4];
    PixelBytes(c, *colour, Channels);
    // The opacity indexes a table, so it must be 0..255 on entry; FillImageRect clamps it.
    const int32_t k = UnitFractionTable[opacity];
    for (int64_t x = first; x < int64_t{first} + count; ++x) {
        if (!PatternBit(pattern, x))
            continue;
        uint8_t* p = row + x * (Channels + Alpha);
        // With an alpha channel the colour's own alpha, in c[Channels], is handed on as well as
        // the opacity. Without one, only the opacity decides how far each channel moves to the
        // colour.
        if constexpr (Alpha == 1) {
            SourceOver<Channels>(p, c, k);
        } else {
            for (int i = 0; i < Channels; ++i)
                p[i] = LinearStep(p[i], c[i], k);
        }
    }
}

constexpr RowKernelTable<PatternRowFn, 16> kPatternRows = {{
    PatternBits, nullptr, nullptr, nullptr,                     // bilevel
    PatternBytes, nullptr, nullptr, nullptr,                    // palette
    PatternPixels<1, 0>, PatternPixels<1, 1>, nullptr, nullptr, // grey
    PatternPixels<3, 0>, PatternPixels<3, 1>, nullptr, nullptr, // RGB family
}};

using ReadPixelFn = void (*)(ColorValue* out, const uint8_t* row, int32_t x);

// The readers report alpha 255 for layouts that store none. Those for one-channel layouts leave
// red and green as the caller had them.
void ReadBit(ColorValue* out, const uint8_t* row, int32_t x) {
    out->value = GetRowBit(row, x);
    out->alpha = 255;
}
void ReadByte(ColorValue* out, const uint8_t* row, int32_t x) {
    out->value = row[x];
    out->alpha = 255;
}
void ReadGreyAlpha(ColorValue* out, const uint8_t* row, int32_t x) {
    out->value = row[int64_t{x} * 2];
    out->alpha = row[int64_t{x} * 2 + 1];
}
template <int Alpha> void ReadRgb(ColorValue* out, const uint8_t* row, int32_t x) {
    const uint8_t* p = row + int64_t{x} * (3 + Alpha);
    out->value = p[0], out->green = p[1], out->red = p[2];
    out->alpha = Alpha ? p[3] : 255;
}

// 16-bit samples as host-order words; the value keeps its depth, alpha comes to 0..255.
template <int Channels, int Alpha> void ReadWords(ColorValue* out, const uint8_t* row, int32_t x) {
    // The offset is counted in 16-bit words, not bytes, hence the cast before the addition.
    const auto* p = reinterpret_cast<const uint16_t*>(row) + int64_t{x} * (Channels + Alpha);
    out->value = p[0];
    if constexpr (Channels == 3)
        out->green = p[1], out->red = p[2];
    out->alpha = Alpha ? p[Channels] >> 8 : 255;
}

constexpr RowKernelTable<ReadPixelFn, 16> kReadPixel = {{
    ReadBit, nullptr, nullptr, nullptr,                        // bilevel
    ReadByte, nullptr, nullptr, nullptr,                       // palette
    ReadByte, ReadGreyAlpha, ReadWords<1, 0>, ReadWords<1, 1>, // grey
    ReadRgb<0>, ReadRgb<1>, ReadWords<3, 0>, ReadWords<3, 1>,  // RGB family
}};

// The program-wide solid pattern.
const FillPattern& SolidPattern() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const FillPattern solid = [] {
        FillPattern p;
        std::fill(std::begin(p.rows), std::end(p.rows), 0xFFFFFFFFu);
        return p;
    }();
    return solid;
}

} // namespace

// Overwrites the part of the rectangle inside the image's selection, or the whole selection when
// the rectangle is null.
int FillImage(CRasterImage* image, const RECT* rectangle, const ColorValue* colour,
              CProgressSink* sink) {
    if (image == nullptr || colour == nullptr)
        return ERROR_INVALID_PARAMETER;
    ColorValue converted;
    if (int code = ConvertForImage(converted, image, colour))
        return code;
    FillRowFn fill = image->pixelFormat > 8 ? nullptr : kFillRows.Find(PixelLayoutIndex16(image));
    if (fill == nullptr)
        return ERR_UNSUPPORTED;
    ImageSelection s = image->GetSelection();
    // The edges are 64-bit so that position plus size cannot overflow; right and bottom are
    // exclusive. A selection of x 10, width 100 and a rectangle from 50 to 200 leave columns 50 to
    // 109, a width of 60.
    int64_t left = s.x, top = s.y, right = int64_t{s.x} + s.width, bottom = int64_t{s.y} + s.height;
    if (rectangle != nullptr) {
        left = std::max<int64_t>(left, rectangle->left);
        top = std::max<int64_t>(top, rectangle->top);
        right = std::min<int64_t>(right, rectangle->right);
        bottom = std::min<int64_t>(bottom, rectangle->bottom);
    }
    // Nothing to fill counts as success, and no row is locked.
    if (right <= left || bottom <= top)
        return 0;
    const int32_t x = static_cast<int32_t>(left), y = static_cast<int32_t>(top);
    const int32_t width = static_cast<int32_t>(right - left);
    const int32_t height = static_cast<int32_t>(bottom - top);
    const uint32_t mode = RowModeForArea(image, x, y, width, height);
    RowProgress progress(sink, height);
    return static_cast<int>(
        RunRows(height, progress, StepPosition::Zero, [&](int32_t i) -> uint32_t {
            uint8_t* row = LockImageRow(image, y + i, mode);
            if (row == nullptr)
                return image->lastError;
            fill(row, x, width, &converted);
            // Set row by row, so that rows already written are marked even if a later lock fails.
            image->dirty = 1;
            return 0;
        }));
}

// Red is the lowest byte: 0x00FF8040 gives red 64, green 128 and blue 255. The top byte is
// ignored.
ColorValue OpaqueRgbColor(uint32_t colorref) {
    ColorValue colour;
    colour.model = PIXEL_RGB;
    colour.bits = 8;
    colour.red = static_cast<int32_t>(colorref & 0xFF);
    colour.green = static_cast<int32_t>((colorref >> 8) & 0xFF);
    colour.value = static_cast<int32_t>((colorref >> 16) & 0xFF);
    colour.alpha = 255;
    return colour;
}

int FillImageWithColor(CRasterImage* image, uint32_t colorref, CProgressSink* sink) {
    const ColorValue colour = OpaqueRgbColor(colorref);
    return FillImage(image, nullptr, &colour, sink);
}

// Paints the colour through a 32 x 32 bit mask at the given opacity, within the selection. A null
// pattern paints every pixel.
int FillImageRect(CRasterImage* image, int32_t x, int32_t y, int32_t width, int32_t height,
                  const ColorValue* colour, const FillPattern* pattern, int32_t opacity,
                  CProgressSink* sink) {
    if (image == nullptr || colour == nullptr)
        return ERROR_INVALID_PARAMETER;
    ColorValue converted;
    if (int code = ConvertForImage(converted, image, colour))
        return code;
    ImageSelection s = image->GetSelection();
    x = std::max(x, s.x);
    y = std::max(y, s.y);
    int64_t w = std::min<int64_t>(width, int64_t{s.x} + s.width - x);
    int64_t h = std::min<int64_t>(height, int64_t{s.y} + s.height - y);
    if (w < 1 || h < 1)
        return 0;
    PatternRowFn paint =
        image->pixelFormat > 8 ? nullptr : kPatternRows.Find(PixelLayoutIndex16(image));
    if (paint == nullptr)
        return ERR_UNSUPPORTED;
    const FillPattern& mask = pattern != nullptr ? *pattern : SolidPattern();
    opacity = std::clamp(opacity, 0, 255);
    RowProgress progress(sink, static_cast<int32_t>(h));
    return static_cast<int>(RunRows(
        static_cast<int32_t>(h), progress, StepPosition::RowsDone, [&](int32_t i) -> uint32_t {
            const int32_t row = y + i;
            // The old pixels must be read in: those under clear pattern bits are kept, and the
            // others may be blended with the colour.
            uint8_t* bytes = LockImageRow(image, row, ROW_READ_WRITE);
            if (bytes == nullptr)
                return image->lastError;
            // The mask row follows the image row, as its columns do, so separately painted
            // rectangles share one continuous pattern: image row 33 uses mask row 1.
            paint(bytes, x, static_cast<int32_t>(w), &converted, mask.rows[row % 32], opacity);
            image->dirty = 1;
            return 0;
        }));
}

// Coordinates are checked against the whole image, not the selection. The value keeps the image's
// format and depth, so a palette pixel comes back as its index with the palette beside it.
int GetPixelColor(ColorValue* out, const CRasterImage* image, int32_t x, int32_t y) {
    if (out == nullptr || image == nullptr || x < 0 || x >= image->width || y < 0 ||
        y >= image->rowCount)
        return ERROR_INVALID_PARAMETER;
    const uint8_t* row = LockSourceRow(image, y);
    if (row == nullptr)
        return static_cast<int>(ImageError(image));
    out->model = image->pixelFormat;
    out->bits = image->bitsPerChannel;
    out->palette = Unconst(image)->GetPalette(&out->paletteCount);
    ReadPixelFn read =
        image->pixelFormat > 8 ? nullptr : kReadPixel.Find(PixelLayoutIndex16(image));
    // By now the model, bits and palette of the result are already written, though its colour is
    // not.
    if (read == nullptr)
        return ERR_UNSUPPORTED;
    read(out, row, x);
    return 0;
}

// The caller's pointer is null until the copy is complete; on failure the owning pointer disposes
// of the partial image.
int DuplicateImage(CRasterImage** copy, const CRasterImage* source, CProgressSink* sink) {
    if (copy == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    *copy = nullptr;
    ImagePtr owned(Unconst(source)->NewPage(0));
    if (owned == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    CRasterImage* image = owned.get();
    CopyResolution(image, source);
    // Create receives only the dimensions, so the format, alpha flag and palette are set before
    // it.
    image->pixelFormat = source->pixelFormat;
    image->bitsPerChannel = source->bitsPerChannel;
    image->hasAlpha = source->hasAlpha;
    if (source->pixelFormat == PIXEL_PALETTE) {
        int32_t n = 0;
        RGBQUAD* entries = Unconst(source)->GetPalette(&n);
        if (!image->SetPalette(entries, n))
            return static_cast<int>(ImageError(image));
    }
    if (!image->Create(source->width, source->rowCount))
        return static_cast<int>(ImageError(image));
    image->selection = source->selection;
    // The two images may differ in row length; the shorter one keeps the copy inside both buffers.
    const size_t bytes = static_cast<size_t>(std::min(image->rowBytes, source->rowBytes));
    RowProgress progress(sink, source->rowCount);
    uint32_t code =
        RunRows(source->rowCount, progress, StepPosition::RowsDone, [&](int32_t i) -> uint32_t {
            const uint8_t* from = LockSourceRow(source, i);
            if (from == nullptr)
                return ImageError(source);
            uint8_t* to = LockImageRow(image, i, ROW_WRITE);
            if (to == nullptr)
                return ImageError(image);
            std::memcpy(to, from, bytes);
            image->dirty = 1;
            return 0;
        });
    if (code != 0)
        return static_cast<int>(code);
    *copy = owned.release();
    return 0;
}

// Shifts each channel separately and holds it at 0..255, so no carry reaches its neighbour:
// 0x00F01020 with delta 32 gives 0x00FF3040, blue stopping at 255. The sum is 64-bit, so an
// extreme delta cannot overflow. The top byte comes out zero.
uint32_t OffsetColor(uint32_t colorref, int32_t delta) {
    auto shade = [&](int shift) {
        return static_cast<uint32_t>(
                   std::clamp<int64_t>(int64_t((colorref >> shift) & 0xFF) + delta, 0, 255))
               << shift;
    };
    return shade(0) | shade(8) | shade(16);
}
