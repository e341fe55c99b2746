/*
 * Turns one row of decoded TIFF samples into an image row: grey, palette indices, blue-green-red,
 * or the CMYK inks, with alpha last where it is delivered. ChooseTiffRowConverter maps a page's
 * format to one template instantiation, so depth, layout and alpha are settled once per page and
 * not tested for each pixel; a null result means the combination is not offered, and
 * ChoosePageFormat then refuses the page. ReadTiffPage calls the chosen function for each row of
 * each block, with pointers to that block's row in every plane it decoded. A converter writes just
 * count pixels from column on, which lets tiles fill one image row piece by piece.
 */
#include "formats/tiff/TiffRowConverter.h"

#include "core/RasterImage.h"

#include <array>
#include <cstring>

namespace {

// T(a) = round(255 x 65536 / a) for every 8-bit alpha, T(0) = 0.
const std::array<uint32_t, 256>& UnpremultiplyTable() {
    // Built on the first call and shared by every later one; the language makes the initialisation
    // of a local static run once even when threads race for it.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        // Starts at 1 to avoid dividing by zero. Entry 0 keeps its zero, which makes a fully
        // transparent pixel black.
        for (uint32_t a = 1; a < 256; ++a)
            t[a] = (255u * 65536u + a / 2) / a;
        return t;
    }();
    return table;
}

// The decoded samples of one pixel after another. Blocks are only byte-aligned at the row
// start, so 16-bit samples are copied out rather than dereferenced.
template <typename In, bool Planar> class PixelWalker {
public:
    // The stride counts samples and matters for contiguous data alone; with separate planes each
    // step is one sample. The planes array is kept by pointer, so it must outlive the walker.
    PixelWalker(const uint8_t* const* planes, int32_t stride)
        : m_planes(planes), m_at(planes[0]),
          m_step(Planar ? sizeof(In) : static_cast<size_t>(stride) * sizeof(In)) {}
    uint32_t operator()(int32_t channel) const {
        // Separate planes share one offset and channel picks the plane, so every channel asked for
        // must have been decoded; contiguous data finds the channel beside the first sample of the
        // pixel.
        const uint8_t* p = Planar ? m_planes[channel] + m_offset : m_at + channel * sizeof(In);
        In value;
        std::memcpy(&value, p, sizeof(In));
        return value;
    }
    void Next() {
        if constexpr (Planar)
            m_offset += m_step;
        else
            m_at += m_step;
    }

private:
    const uint8_t* const* m_planes;
    const uint8_t* m_at;
    size_t m_offset = 0;
    size_t m_step;
};

// A sample at the output depth: 16-bit samples give their high byte to 8-bit rows.
template <typename In, typename Out> inline uint32_t Reduce(uint32_t value) {
    // For example 0xABCD becomes 0xAB. The fraction is cut off, not rounded.
    if constexpr (sizeof(In) == 2 && sizeof(Out) == 1)
        return value >> 8;
    else
        return value;
}

// Value and alpha must both be at the output depth already, since the quotient is scaled to that
// depth's full range.
template <typename Out> inline uint32_t Unpremultiply(uint32_t value, uint32_t alpha) {
    if constexpr (sizeof(Out) == 1) {
        return UnpremultiplyTiff8(value, alpha);
    } else {
        if (alpha == 0)
            return 0;
        // The largest product, 65535 x 65535, plus half the largest alpha is 4294868992, which
        // still fits 32 bits. Adding half the divisor rounds to nearest.
        uint32_t straight = (value * 65535u + alpha / 2) / alpha;
        return straight > 65535u ? 65535u : straight;
    }
}

// The index counts samples, not bytes. Copying the bytes lets 16-bit output go to a row typed as
// bytes without an aliasing or alignment assumption.
template <typename Out> inline void PutTiffSample(uint8_t* row, size_t index, uint32_t value) {
    Out v = static_cast<Out>(value);
    std::memcpy(row + index * sizeof(Out), &v, sizeof(Out));
}

template <typename In> constexpr uint32_t InvertMask() {
    return sizeof(In) == 1 ? 0xFFu : 0xFFFFu;
}

// Grey of 8 or 16 bits: grey, grey+alpha, RGB or RGBA rows.
template <typename In, typename Out, bool Planar, bool Rgb, bool Alpha, bool Associated>
void ConvertGrey(uint8_t* row, int32_t column, int32_t count, const uint8_t* const* planes,
                 const TiffConvertParams* params, int) {
    constexpr size_t out = (Rgb ? 3 : 1) + (Alpha ? 1 : 0);
    const int32_t stride = params->samplesPerPixel;
    // The extra samples follow the colour channels, so the first of them is the alpha: grey with
    // one extra gives 2 - 1 = 1.
    const int32_t alphaIndex = params->samplesPerPixel - params->extraSamples;
    const uint32_t invert = params->invert ? InvertMask<In>() : 0;
    // The column shifts the output alone; the source pointers already stand at the block's own
    // left edge. A tile at column 256 with three samples per pixel starts at output sample 768.
    size_t o = static_cast<size_t>(column) * out;
    PixelWalker<In, Planar> pixel(planes, stride);
    for (int32_t i = 0; i < count; ++i, o += out, pixel.Next()) {
        // The inversion works on the full stored sample, before the depth is reduced, so the mask
        // has the width of the input type.
        uint32_t grey = Reduce<In, Out>(pixel(0) ^ invert);
        uint32_t alpha = 0;
        if constexpr (Alpha) {
            alpha = Reduce<In, Out>(pixel(alphaIndex));
            if constexpr (Associated)
                grey = Unpremultiply<Out>(grey, alpha);
        }
        PutTiffSample<Out>(row, o, grey);
        if constexpr (Rgb) {
            PutTiffSample<Out>(row, o + 1, grey);
            PutTiffSample<Out>(row, o + 2, grey);
        }
        if constexpr (Alpha)
            PutTiffSample<Out>(row, o + out - 1, alpha);
    }
}

// Grey of 1, 2 or 4 bits, most significant bits first, scaled to 0..255.
template <int Bits, bool Rgb>
void ConvertGreyBits(uint8_t* row, int32_t column, int32_t count, const uint8_t* const* planes,
                     const TiffConvertParams* params, int) {
    constexpr uint32_t mask = (1u << Bits) - 1;
    // Exact for each packed depth: 255 for 1 bit, 85 for 2 and 17 for 4, so the largest value
    // reaches 255.
    constexpr uint32_t scale = 255u / mask;
    const uint8_t invert = params->invert ? 0xFF : 0;
    const uint8_t* source = planes[0];
    uint8_t* o = row + static_cast<size_t>(column) * (Rgb ? 3 : 1);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bit = static_cast<uint32_t>(i) * Bits;
        // Inverting the whole byte inverts every sample packed in it. With 2 bits, pixel 5 starts
        // at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4. Samples are taken as one per pixel,
        // which holds because ChoosePageFormat refuses contiguous multi-sample pixels below 8
        // bits.
        uint32_t value = ((source[bit >> 3] ^ invert) >> (8 - Bits - (bit & 7))) & mask;
        uint8_t grey = static_cast<uint8_t>(value * scale);
        *o++ = grey;
        if constexpr (Rgb) {
            *o++ = grey;
            *o++ = grey;
        }
    }
}

// Palette indices of 1, 2, 4 or 8 bits: the index itself, or the entry's colour.
template <int Bits, bool Rgb>
void ConvertPalette(uint8_t* row, int32_t column, int32_t count, const uint8_t* const* planes,
                    const TiffConvertParams* params, int planar) {
    constexpr uint32_t mask = (1u << Bits) - 1;
    // Extra samples may sit between 8-bit indices in contiguous data and are stepped over. The
    // layout is a run-time argument here, unlike in the converters that walk samples by template.
    const size_t stride = planar ? 1 : params->samplesPerPixel;
    const uint8_t* source = planes[0];
    uint8_t* o = row + static_cast<size_t>(column) * (Rgb ? 3 : 1);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t index;
        if constexpr (Bits == 8) {
            index = source[static_cast<size_t>(i) * stride];
        } else {
            uint32_t bit = static_cast<uint32_t>(i) * Bits;
            index = (source[bit >> 3] >> (8 - Bits - (bit & 7))) & mask;
        }
        if constexpr (Rgb) {
            // The index is below 2^Bits, the number of entries BuildPalette fills, so no unset
            // entry is read. Rows of plain indices don't touch the palette.
            const RGBQUAD& entry = params->palette[index];
            *o++ = entry.rgbBlue;
            *o++ = entry.rgbGreen;
            *o++ = entry.rgbRed;
        } else {
            *o++ = static_cast<uint8_t>(index);
        }
    }
}

// RGB of 8 or 16 bits into blue, green, red (alpha).
template <typename In, typename Out, bool Planar, bool Alpha, bool Associated>
void ConvertRgb(uint8_t* row, int32_t column, int32_t count, const uint8_t* const* planes,
                const TiffConvertParams* params, int) {
    constexpr size_t out = Alpha ? 4 : 3;
    const int32_t stride = params->samplesPerPixel;
    const int32_t alphaIndex = params->samplesPerPixel - params->extraSamples;
    size_t o = static_cast<size_t>(column) * out;
    PixelWalker<In, Planar> pixel(planes, stride);
    for (int32_t i = 0; i < count; ++i, o += out, pixel.Next()) {
        uint32_t red = Reduce<In, Out>(pixel(0));
        uint32_t green = Reduce<In, Out>(pixel(1));
        uint32_t blue = Reduce<In, Out>(pixel(2));
        if constexpr (Alpha) {
            // Alpha is reduced like the colours before the division, so both share one scale:
            // 16-bit 0x4000 over 0x8000 becomes 64 over 128, which gives 128.
            uint32_t alpha = Reduce<In, Out>(pixel(alphaIndex));
            if constexpr (Associated) {
                red = Unpremultiply<Out>(red, alpha);
                green = Unpremultiply<Out>(green, alpha);
                blue = Unpremultiply<Out>(blue, alpha);
            }
            PutTiffSample<Out>(row, o + 3, alpha);
        }
        PutTiffSample<Out>(row, o, blue);
        PutTiffSample<Out>(row, o + 1, green);
        PutTiffSample<Out>(row, o + 2, red);
    }
}

// CMYK of 8 or 16 bits: the inks as they are, or RGB through the ink formula.
template <typename In, typename Out, bool Planar, bool Rgb>
void ConvertCmyk(uint8_t* row, int32_t column, int32_t count, const uint8_t* const* planes,
                 const TiffConvertParams* params, int) {
    // CMYK rows have no alpha form; any samples past the fourth are skipped by the stride.
    constexpr size_t out = Rgb ? 3 : 4;
    constexpr uint32_t full = sizeof(Out) == 1 ? 255u : 65535u;
    constexpr uint32_t shift = sizeof(Out) == 1 ? 8 : 16;
    const int32_t stride = params->samplesPerPixel;
    size_t o = static_cast<size_t>(column) * out;
    PixelWalker<In, Planar> pixel(planes, stride);
    for (int32_t i = 0; i < count; ++i, o += out, pixel.Next()) {
        uint32_t ink[4];
        for (int32_t c = 0; c < 4; ++c)
            ink[c] = Reduce<In, Out>(pixel(c));
        if constexpr (Rgb) {
            const uint32_t k = ink[3];
            // Black is added to the part of the ink that falls on the remaining white. At 8 bits,
            // ink 128 with black 128 gives 255 - (128 + (128 x 128 >> 8)) = 63. The sum stays at
            // or below full, because ink is less than full + 1, so the subtraction cannot wrap.
            auto channel = [&](uint32_t amount) {
                return full - (k + static_cast<uint32_t>(
                                       (static_cast<uint64_t>(amount) * (full + 1 - k)) >> shift));
            };
            // Yellow, magenta and cyan absorb blue, green and red, so the inks are taken in
            // reverse to give the blue-first order.
            PutTiffSample<Out>(row, o, channel(ink[2]));
            PutTiffSample<Out>(row, o + 1, channel(ink[1]));
            PutTiffSample<Out>(row, o + 2, channel(ink[0]));
        } else {
            for (int32_t c = 0; c < 4; ++c)
                PutTiffSample<Out>(row, o + c, ink[c]);
        }
    }
}

// Run-time choices become template arguments here. Each family rejects the pixel formats it cannot
// deliver, so a caller gets null and not a converter that writes a different pixel size.
template <typename In, typename Out, bool Planar>
TiffRowConverter PickDepth(const TiffConverterChoice& c) {
    const bool rgb = c.pixelFormat == PIXEL_RGB;
    switch (c.family) {
    case TIFF_FAMILY_GREY:
        if (c.pixelFormat != PIXEL_GREY && !rgb)
            return nullptr;
        if (!c.outputAlpha)
            return rgb ? ConvertGrey<In, Out, Planar, true, false, false>
                       : ConvertGrey<In, Out, Planar, false, false, false>;
        if (c.associated)
            return rgb ? ConvertGrey<In, Out, Planar, true, true, true>
                       : ConvertGrey<In, Out, Planar, false, true, true>;
        return rgb ? ConvertGrey<In, Out, Planar, true, true, false>
                   : ConvertGrey<In, Out, Planar, false, true, false>;
    case TIFF_FAMILY_RGB:
        if (!rgb)
            return nullptr;
        if (!c.outputAlpha)
            return ConvertRgb<In, Out, Planar, false, false>;
        return c.associated ? ConvertRgb<In, Out, Planar, true, true>
                            : ConvertRgb<In, Out, Planar, true, false>;
    case TIFF_FAMILY_CMYK:
        if (c.outputAlpha)
            return nullptr;
        if (rgb)
            return ConvertCmyk<In, Out, Planar, true>;
        return c.pixelFormat == PIXEL_CMYK ? ConvertCmyk<In, Out, Planar, false> : nullptr;
    default:
        return nullptr;
    }
}

// Three depth pairs exist; 8-bit samples are not widened to 16-bit output.
template <bool Planar> TiffRowConverter PickLayout(const TiffConverterChoice& c) {
    if (c.bits == 8 && c.outputBits == 8)
        return PickDepth<uint8_t, uint8_t, Planar>(c);
    if (c.bits == 16 && c.outputBits == 8)
        return PickDepth<uint16_t, uint8_t, Planar>(c);
    if (c.bits == 16 && c.outputBits == 16)
        return PickDepth<uint16_t, uint16_t, Planar>(c);
    return nullptr;
}

template <int Bits> TiffRowConverter PickPacked(const TiffConverterChoice& c) {
    const bool rgb = c.pixelFormat == PIXEL_RGB;
    if (c.outputAlpha || c.outputBits != 8)
        return nullptr;
    if (c.family == TIFF_FAMILY_PALETTE) {
        if (rgb)
            return ConvertPalette<Bits, true>;
        return c.pixelFormat == PIXEL_PALETTE ? ConvertPalette<Bits, false> : nullptr;
    }
    // Grey of 8 bits goes through PickLayout, so the 8-bit instantiation of this function serves
    // palettes alone.
    if (c.family == TIFF_FAMILY_GREY && Bits < 8) {
        if (rgb)
            return ConvertGreyBits<Bits, true>;
        return c.pixelFormat == PIXEL_GREY ? ConvertGreyBits<Bits, false> : nullptr;
    }
    return nullptr;
}

} // namespace

uint8_t UnpremultiplyTiff8(uint32_t value, uint32_t alpha) {
    // The mask keeps the index inside the table. Value 64 with alpha 128 gives (64 x 130560 +
    // 32768) >> 16 = 128. For 8-bit values the sum fits 32 bits even at alpha 1.
    uint32_t straight = (value * UnpremultiplyTable()[alpha & 0xFF] + 32768u) >> 16;
    // Colours brighter than their alpha come from damaged files; they saturate instead of
    // wrapping round to dark values.
    return static_cast<uint8_t>(straight > 255u ? 255u : straight);
}

TiffRowConverter ChooseTiffRowConverter(const TiffConverterChoice& c) {
    // Packed samples (and 8-bit palette indices) are read from the first plane alone, which is
    // where they are in both layouts.
    if (c.family == TIFF_FAMILY_PALETTE || (c.family == TIFF_FAMILY_GREY && c.bits < 8)) {
        switch (c.bits) {
        case 1:
            return PickPacked<1>(c);
        case 2:
            return PickPacked<2>(c);
        case 4:
            return PickPacked<4>(c);
        case 8:
            return PickPacked<8>(c);
        default:
            return nullptr;
        }
    }
    // What remains is whole-byte samples, where the layout decides how the walker finds each
    // channel.
    return c.planar ? PickLayout<true>(c) : PickLayout<false>(c);
}
