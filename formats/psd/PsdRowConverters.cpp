// The row converters of the PSD reader: one image row from one row of each channel plane, in
// the layout the reader announced (blue, green, red for RGB and Lab; inks for CMYK; alpha last).
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/psd/PsdReader.h"
#include "platform/win32/WinError.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Selects the per-pixel branch that ConvertRow is compiled with, so the choice costs nothing
// inside the pixel loop. Lab that stays Lab has no kind of its own: it runs through Rgb, which
// just reorders three planes.
enum class RowKind { GreyToRgb, Grey, Rgb, InksToRgb, Inks, LabToRgb };

constexpr int32_t MODE_BITMAP = 0;
constexpr int32_t MODE_GREY = 1;
constexpr int32_t MODE_INDEXED = 2;
constexpr int32_t MODE_RGB = 3;
constexpr int32_t MODE_CMYK = 4;
constexpr int32_t MODE_DUOTONE = 8;
constexpr int32_t MODE_LAB = 9;

// Row currentRow of every plane the page has (colour planes, then alpha); false with the
// plane's error in the reader.
bool LockPlaneRows(PsdReader* reader, const uint8_t** rows, int32_t count) {
    // The pointers in rows are complete only when this returns true. The loop stops at the first
    // plane that cannot be locked, so later entries keep whatever they held before.
    for (int32_t i = 0; i < count; i++) {
        CPagedRowBuffer* plane = reader->planes[i];
        int32_t n = 1;
        uint8_t** entry =
            plane != nullptr ? plane->LockRows(reader->currentRow, &n, ROWLOCK_LOAD) : nullptr;
        if (entry == nullptr) {
            // A missing plane, or a failed lock that left no code in its plane, becomes
            // ERROR_NOT_READY, so a false result comes with a nonzero error.
            reader->error = static_cast<int32_t>(
                plane != nullptr && plane->lastError != 0 ? plane->lastError : ERROR_NOT_READY);
            return false;
        }
        rows[i] = *entry;
    }
    return true;
}

// Samples as stored (host order after the reader's swap) and their reduction to the output.
template <typename In> struct Sample;

template <> struct Sample<uint8_t> {
    static constexpr double kMax = 255.0;
    static uint8_t Get(const uint8_t* row, int32_t x) { return row[x]; }
    static uint8_t To8(uint8_t v) { return v; }
    // Multiplying by 257 repeats the byte in both halves of the word, which maps the ends exactly:
    // 0 stays 0, 128 becomes 32896 (0x8080) and 255 becomes 65535.
    static uint16_t To16(uint8_t v) { return static_cast<uint16_t>(v * 257); }
    static uint32_t Wide(uint8_t v) { return v; }
};

template <> struct Sample<uint16_t> {
    static constexpr double kMax = 65535.0;
    static uint16_t Get(const uint8_t* row, int32_t x) {
        // Copied through memcpy because the row is a plain byte pointer, with no promise that it
        // is aligned for a 16-bit load.
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    static uint8_t To8(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
    static uint16_t To16(uint16_t v) { return v; }
    static uint32_t Wide(uint16_t v) { return v; }
};

// Floats are clamped at both ends: a negative or NaN sample is 0, one above 1.0 the maximum.
[[nodiscard]] uint32_t ScaleFloat(float v, double maximum) {
    const double scaled = std::nearbyint(static_cast<double>(v) * maximum);
    // The negated test is deliberate: a comparison with NaN is false, so NaN lands here as 0.
    // Written as scaled <= 0.0 it would let NaN through to the integer cast, whose result is
    // undefined.
    if (!(scaled > 0.0))
        return 0;
    return scaled >= maximum ? static_cast<uint32_t>(maximum) : static_cast<uint32_t>(scaled);
}

// Has neither kMax nor Wide, so ConvertRow cannot be built from floats for LabToRgb or InksToRgb;
// ByDepth keeps those combinations from being instantiated.
template <> struct Sample<float> {
    static float Get(const uint8_t* row, int32_t x) {
        float v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    static uint8_t To8(float v) { return static_cast<uint8_t>(ScaleFloat(v, 255.0)); }
    static uint16_t To16(float v) { return static_cast<uint16_t>(ScaleFloat(v, 65535.0)); }
};

template <typename Out> struct Output;
template <> struct Output<uint8_t> {
    static constexpr uint32_t kMax = 255;
    template <typename In> static uint8_t From(In v) { return Sample<In>::To8(v); }
    // Moves the caller's pointer on by one sample. The value is narrowed without clamping, so it
    // must already lie within kMax.
    static void Put(uint8_t*& out, uint32_t v) { *out++ = static_cast<uint8_t>(v); }
};
template <> struct Output<uint16_t> {
    static constexpr uint32_t kMax = 65535;
    template <typename In> static uint16_t From(In v) { return Sample<In>::To16(v); }
    static void Put(uint8_t*& out, uint32_t v) {
        const uint16_t word = static_cast<uint16_t>(v);
        std::memcpy(out, &word, 2);
        out += 2;
    }
};

// The ink formula: k is the black ink, each colour ink is laid over what black leaves. Done at
// the file's precision; 8-bit output from 16-bit files keeps the high byte.
template <typename In> uint32_t InkToLight(uint32_t storedInk, uint32_t k) {
    // With 8-bit samples, stored ink 155 under k = 100 gives 156 * 100 >> 8 = 60, and 255 - 160 =
    // 95 as light. The factor full + 1 - k makes the sum at most full, so the subtraction cannot
    // wrap. The largest 16-bit product, 65536 * 65535, still fits in 32 bits.
    constexpr uint32_t full = std::is_same_v<In, uint8_t> ? 255 : 65535;
    constexpr int shift = std::is_same_v<In, uint8_t> ? 8 : 16;
    return full - (k + (((full + 1 - k) * (full - storedInk)) >> shift));
}

void LabToRgb(PsdReader* reader, double L, double a, double b, double maximum) {
    // Stored samples run from 0 to maximum and are spread to 0..100 for lightness and -128..128
    // for the two colour axes. An 8-bit L of 255 becomes 100, which makes f[1] exactly 1, the
    // reference white's own Y.
    const double lightness = 100.0 * L / maximum;
    const double aStar = 256.0 * a / maximum - 128.0;
    const double bStar = 256.0 * b / maximum - 128.0;
    double f[3];
    f[1] = (lightness + 16.0) / 116.0;
    f[0] = f[1] + aStar / 500.0;
    f[2] = f[1] - bStar / 200.0;
    // Undoes the CIE Lab curve: a cube above the threshold and a straight line below it. The two
    // meet at 0.2069, where both give about 0.00886, so dark tones show no step.
    for (double& value : f)
        value =
            value > 0.2069 ? value * value * value : (value - 16.0 / 116.0) * 0.1284191601386927;
    // The table in the reader carries both the input and the result. The caller has to take red,
    // green and blue out of it before the next pixel overwrites them.
    XyzToSrgbTable& table = reader->labTable;
    table.X = f[0] * reader->referenceWhite[0];
    table.Y = f[1] * reader->referenceWhite[1];
    table.Z = f[2] * reader->referenceWhite[2];
    ConvertXyzToSrgb(&table);
}

template <typename In, typename Out, RowKind kind>
int ConvertRow(uint8_t* destination, PsdReader* reader) {
    // The alpha plane, when there is one, sits right after the colour planes at index colours. The
    // total must stay within PSD_MAX_PLANES, the size of the row array.
    const int32_t colours = reader->channelsUsed;
    const int32_t planes = colours + (reader->alpha ? 1 : 0);
    const uint8_t* rows[PSD_MAX_PLANES] = {};
    if (!LockPlaneRows(reader, rows, planes))
        return 0;
    uint8_t* out = destination;
    using O = Output<Out>;
    for (int32_t x = 0; x < reader->pageWidth; x++) {
        if constexpr (kind == RowKind::GreyToRgb || kind == RowKind::Grey) {
            const Out grey = O::From(Sample<In>::Get(rows[0], x));
            for (int c = 0; c < (kind == RowKind::Grey ? 1 : 3); c++)
                O::Put(out, grey);
        } else if constexpr (kind == RowKind::Rgb) {
            // Planes come in the order red, green, blue while the output starts with blue, hence
            // the countdown. For Lab kept as Lab the same loop writes b, a, L.
            for (int c = 2; c >= 0; c--)
                O::Put(out, O::From(Sample<In>::Get(rows[c], x)));
        } else if constexpr (kind == RowKind::Inks) {
            for (int c = 0; c < 4; c++) {
                // Stored values are the light left, 255 meaning no ink; without a black plane
                // there is no black ink.
                const Out stored = c < colours ? O::From(Sample<In>::Get(rows[c], x)) : O::kMax;
                O::Put(out, O::kMax - stored);
            }
        } else if constexpr (kind == RowKind::InksToRgb) {
            constexpr uint32_t full = std::is_same_v<In, uint8_t> ? 255 : 65535;
            // With k = 0 the ink formula gives back the stored value unchanged, so a file with
            // three ink planes is taken as plain light values.
            const uint32_t k =
                colours > 3 ? full - Sample<In>::Wide(Sample<In>::Get(rows[3], x)) : 0;
            for (int c = 2; c >= 0; c--) {
                // InkToLight answers at the file's precision. Only 16-bit input with 8-bit output
                // needs reducing, for example 0x8000 to 0x80; the other pairs already match the
                // output's range.
                const uint32_t light =
                    InkToLight<In>(Sample<In>::Wide(Sample<In>::Get(rows[c], x)), k);
                O::Put(out, std::is_same_v<In, uint16_t> && std::is_same_v<Out, uint8_t>
                                ? light >> 8
                                : light);
            }
        } else if constexpr (kind == RowKind::LabToRgb) {
            LabToRgb(reader, Sample<In>::Get(rows[0], x), Sample<In>::Get(rows[1], x),
                     Sample<In>::Get(rows[2], x), Sample<In>::kMax);
            // The 8-bit table holds values up to 255, the 16-bit one up to 65535.
            const XyzToSrgbTable& table = reader->labTable;
            O::Put(out, static_cast<Out>(table.blue));
            O::Put(out, static_cast<Out>(table.green));
            O::Put(out, static_cast<Out>(table.red));
        }
        // Alpha is scaled like a grey sample and not inverted, even in the ink kinds where the
        // colour samples are.
        if (planes > colours)
            O::Put(out, O::From(Sample<In>::Get(rows[colours], x)));
    }
    return 1;
}

// Photoshop's bitmap mode stores ink: a set bit is black, the opposite of a bilevel image.
int BitmapToRgb(uint8_t* destination, PsdReader* reader) {
    static const RGBQUAD kInk[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    const uint8_t* row;
    if (!LockPlaneRows(reader, &row, 1))
        return 0;
    ExpandBitsToRgb(destination, row, reader->pageWidth, kInk);
    return 1;
}

int BitmapToBilevel(uint8_t* destination, PsdReader* reader) {
    const uint8_t* row;
    if (!LockPlaneRows(reader, &row, 1))
        return 0;
    // Rounds up to whole bytes: 10 pixels take 2 bytes. The unused bits of the last byte are
    // inverted along with the rest.
    const size_t bytes = (static_cast<size_t>(reader->pageWidth) + 7) / 8;
    for (size_t i = 0; i < bytes; i++)
        destination[i] = static_cast<uint8_t>(~row[i]);
    return 1;
}

int IndexedToRgb(uint8_t* destination, PsdReader* reader) {
    const uint8_t* row;
    if (!LockPlaneRows(reader, &row, 1))
        return 0;
    // An index byte can be as high as 255 and is used as it stands, so colourData has to provide
    // 256 RGBQUAD entries.
    const auto* palette = static_cast<const RGBQUAD*>(reader->colourData);
    for (int32_t x = 0; x < reader->pageWidth; x++) {
        const RGBQUAD& entry = palette[row[x]];
        *destination++ = entry.rgbBlue;
        *destination++ = entry.rgbGreen;
        *destination++ = entry.rgbRed;
    }
    return 1;
}

int IndexedToPalette(uint8_t* destination, PsdReader* reader) {
    const uint8_t* row;
    if (!LockPlaneRows(reader, &row, 1))
        return 0;
    std::memcpy(destination, row, static_cast<size_t>(reader->pageWidth));
    return 1;
}

template <RowKind kind, RowKind sixteenKind = kind>
PsdRowConverter ByDepth(int32_t depth, bool sixteen) {
    // The sixteen flag matters only for 16-bit and 32-bit files; 8-bit files give 8-bit samples
    // either way. A null result means that no converter exists for the depth.
    switch (depth) {
    case 8:
        return ConvertRow<uint8_t, uint8_t, kind>;
    case 16:
        return sixteen ? ConvertRow<uint16_t, uint16_t, kind> : ConvertRow<uint16_t, uint8_t, kind>;
    case 32:
        // Must be if constexpr: a plain if would still compile the float versions of the Lab and
        // ink kinds, and Sample<float> lacks the members they use.
        if constexpr (kind == RowKind::GreyToRgb || kind == RowKind::Grey || kind == RowKind::Rgb)
            return sixteen ? ConvertRow<float, uint16_t, kind> : ConvertRow<float, uint8_t, kind>;
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace

PsdRowConverter ChoosePsdRowConverter(int32_t colourMode, int32_t depth, bool rgbOutput,
                                      bool sixteenBitOutput) {
    // Returns null for a mode or depth without a converter, so the result has to be tested before
    // a row is asked for. Duotone files share the grey path, and their ink colours are not
    // applied.
    switch (colourMode) {
    case MODE_BITMAP:
        return depth == 1 ? (rgbOutput ? BitmapToRgb : BitmapToBilevel) : nullptr;
    case MODE_INDEXED:
        return depth == 8 ? (rgbOutput ? IndexedToRgb : IndexedToPalette) : nullptr;
    case MODE_GREY:
    case MODE_DUOTONE:
        return rgbOutput ? ByDepth<RowKind::GreyToRgb>(depth, sixteenBitOutput)
                         : ByDepth<RowKind::Grey>(depth, sixteenBitOutput);
    case MODE_RGB:
        return ByDepth<RowKind::Rgb>(depth, sixteenBitOutput);
    case MODE_CMYK:
        return rgbOutput ? ByDepth<RowKind::InksToRgb>(depth, sixteenBitOutput)
                         : ByDepth<RowKind::Inks>(depth, sixteenBitOutput);
    case MODE_LAB:
        // Lab kept as Lab keeps its stored encoding in the places of blue, green and red.
        return rgbOutput ? ByDepth<RowKind::LabToRgb>(depth, sixteenBitOutput)
                         : ByDepth<RowKind::Rgb>(depth, sixteenBitOutput);
    default:
        return nullptr;
    }
}
