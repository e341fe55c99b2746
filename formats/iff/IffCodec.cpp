/*
 * Decodes IFF pictures of the FORM types ILBM, PBM, RGB8 and RGBN into rows of palette indices or
 * of blue, green, red and optional alpha bytes. LoadIffImage drives it: ReadIffHeader walks the
 * chunks as far as BODY, then SelectIffConverter picks the row function for the layout found, and
 * ReadIffRows calls that function once per row. These steps share one IffReader, which must start
 * zeroed and is emptied with FreeIffReader. Its pixelFormat and alpha hold the caller's wish
 * before the header is read and what the rows really deliver afterwards. Rows come strictly in
 * order, because compressed data and unfinished runs continue from one to the next.
 */
#include "formats/iff/IffCodec.h"

#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/RowReaders.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The names are compared with LoadBe32 of the file's bytes, so a three-letter name needs its
// trailing space to fill the four bytes.
constexpr uint32_t ID_FORM = FourCcBe("FORM");
constexpr uint32_t ID_ILBM = FourCcBe("ILBM");
constexpr uint32_t ID_PBM = FourCcBe("PBM ");
constexpr uint32_t ID_RGB8 = FourCcBe("RGB8");
constexpr uint32_t ID_RGBN = FourCcBe("RGBN");
constexpr uint32_t ID_BMHD = FourCcBe("BMHD");
constexpr uint32_t ID_CMAP = FourCcBe("CMAP");
constexpr uint32_t ID_CAMG = FourCcBe("CAMG");
constexpr uint32_t ID_DPI = FourCcBe("DPI ");
constexpr uint32_t ID_BODY = FourCcBe("BODY");
constexpr uint32_t ID_END = FourCcBe("END ");

// A BMHD of another length is refused, while a longer CMAP is only cut off: 768 bytes are 256
// colours of three bytes.
constexpr uint32_t BMHD_BYTES = 20;
constexpr uint32_t CMAP_MAX_BYTES = 768;

// The row's encoded bytes into the row buffer.
bool ReadEncodedRow(IffReader* reader) {
    uint32_t code;
    // One call unpacks the planes of the row together, the mask plane included, since
    // totalRowBytes covers them.
    if (reader->compression == 0)
        code = ReadRawRow(reader->rowBuffer, reader->totalRowBytes, reader->stream);
    else if (reader->compression == 1)
        code = UnpackBitsRow(reader->rowBuffer, reader->totalRowBytes, reader->stream);
    else
        code = ERR_UNSUPPORTED;
    return code == 0 || Fail(reader, code);
}

// The leftmost pixel is a byte's highest bit: x = 10 reads byte 1 shifted right by 5. maskPlane is
// set only for IFF_MASK_PLANE, so callers establish that masking first.
bool MaskBit(const IffReader* reader, int32_t x) {
    return (reader->maskPlane[x >> 3] >> (7 - (x & 7))) & 1;
}

// The pixel values of an ILBM row, plane 0 the least significant bit, into the work area.
uint32_t* PlanarValues(IffReader* reader) {
    auto* values = reinterpret_cast<uint32_t*>(reader->workArea);
    // The bits are ORed in below, so what the previous row left here must be cleared first.
    std::memset(values, 0, static_cast<size_t>(reader->width) * sizeof(uint32_t));
    for (int32_t k = 0; k < reader->planes; k++) {
        const uint8_t* plane = reader->rowBuffer + static_cast<size_t>(k) * reader->planeRowBytes;
        // Each plane adds one bit to the pixel's value: with three planes holding 1, 0 and 1 at x,
        // the value grows from 1 to 5.
        for (int32_t x = 0; x < reader->width; x++)
            values[x] |= static_cast<uint32_t>((plane[x >> 3] >> (7 - (x & 7))) & 1) << k;
    }
    return values;
}

// Alpha of an ILBM pixel: the mask plane's bit, or the value against the transparent colour.
uint8_t PlanarAlpha(const IffReader* reader, int32_t x, uint32_t value) {
    if (reader->masking == IFF_MASK_PLANE)
        return MaskBit(reader, x) ? 255 : 0;
    // The converters ask for alpha only with a mask plane or a transparent colour, so what remains
    // here is the transparent colour.
    return value == reader->transparentColor ? 0 : 255;
}

// RGBQUAD colours go out blue first, and the returned position lets the caller append an alpha
// byte or the next pixel.
uint8_t* PutColor(uint8_t* out, const RGBQUAD& color) {
    out[0] = color.rgbBlue;
    out[1] = color.rgbGreen;
    out[2] = color.rgbRed;
    return out + 3;
}

// A count of zero means that a wider one follows: first a byte, then a 16-bit word. An RGBN word
// with count bits 0, then a byte 0, then the word 300 gives a run of 300. False means the bytes
// could not be read; a count still zero after the word returns true and is left to the caller to
// refuse.
bool ReadRunCount(BufferedByteReader& in, uint32_t bits, int32_t& count) {
    count = static_cast<int32_t>(bits);
    uint8_t b0;
    if (count != 0)
        return true;
    if (!in.Next(b0))
        return false;
    count = b0;
    if (count != 0)
        return true;
    uint16_t word;
    if (!in.NextBe16(word))
        return false;
    count = word;
    return true;
}

// The run-length rows of RGB8 (32-bit run words) and RGBN (16-bit ones).
template <bool Rgb8> int RunLengthRow(IffReader* reader, uint8_t* row) {
    BufferedByteReader in(reader->stream);
    for (int32_t x = 0; x < reader->width; x++) {
        // The run's colour and remaining length live in the reader, so a run may cross rows: at
        // width 4, a run of 6 leaves two pixels for the next row.
        if (reader->runLeft == 0) {
            uint8_t word[4];
            const int32_t size = Rgb8 ? 4 : 2;
            for (int32_t i = 0; i < size; i++)
                if (!in.Next(word[i]))
                    return Fail(reader, in.Error());
            uint32_t countBits;
            if (Rgb8) {
                // The 32-bit word is three colour bytes, then the genlock bit above a 7-bit count.
                reader->runRed = word[0];
                reader->runGreen = word[1];
                reader->runBlue = word[2];
                reader->runGenlock = word[3] >> 7;
                countBits = word[3] & 0x7F;
            } else {
                // The 16-bit word is three 4-bit levels, the genlock bit and a 3-bit count.
                // Multiplying by 17 spreads 0-15 over the full range: 15 becomes 255 and 8 becomes
                // 136.
                reader->runRed = (word[0] >> 4) * 17;
                reader->runGreen = (word[0] & 0xF) * 17;
                reader->runBlue = (word[1] >> 4) * 17;
                reader->runGenlock = (word[1] >> 3) & 1;
                countBits = word[1] & 7;
            }
            int32_t count;
            if (!ReadRunCount(in, countBits, count))
                return Fail(reader, in.Error());
            // A zero run would take runLeft to -1 at the decrement below, and later pixels would
            // repeat this colour instead of reading a new word.
            if (count == 0)
                return Fail(reader, ERR_UNSUPPORTED);
            reader->runLeft = count;
        }
        *row++ = static_cast<uint8_t>(reader->runBlue);
        *row++ = static_cast<uint8_t>(reader->runGreen);
        *row++ = static_cast<uint8_t>(reader->runRed);
        // A set genlock bit marks the pixel as transparent.
        if (reader->alpha)
            *row++ = reader->runGenlock ? 0 : 255;
        reader->runLeft--;
    }
    return 1;
}

// Makes one zeroed block for the encoded row and the work area behind it, so that a single free
// releases both. totalRowBytes, planeRowBytes and masking must be final before the call. A row of
// 10 bytes puts the work area at offset 12.
bool AllocateRowBuffer(IffReader* reader, size_t workBytes) {
    // The work area holds 32-bit pixel values, so it starts on a 4-byte boundary.
    const size_t workOffset = (static_cast<size_t>(reader->totalRowBytes) + 3) & ~size_t{3};
    reader->rowBuffer = static_cast<uint8_t*>(std::calloc(workOffset + workBytes, 1));
    if (reader->rowBuffer == nullptr)
        return Fail(reader, ERROR_NOT_ENOUGH_MEMORY);
    reader->workArea = reader->rowBuffer + workOffset;
    // In the unpacked row the mask plane follows the last colour plane.
    if (reader->masking == IFF_MASK_PLANE)
        reader->maskPlane =
            reader->rowBuffer + static_cast<size_t>(reader->planes) * reader->planeRowBytes;
    return true;
}

// An extra-half-brite picture's sixth plane selects the first 32 colours at half their level:
// such files hold only 32 colours in their CMAP, and a value of 32 or more would otherwise read
// whatever the map did not fill.
void AddHalfBriteColors(IffReader* reader) {
    // A colorCount of zero means the palette is the grey ramp, which already fills the upper
    // entries.
    if (reader->planes != 6 || !(reader->camgMode & IFF_CAMG_EHB) || reader->colorCount == 0)
        return;
    for (int32_t i = 0; i < 32; i++) {
        const RGBQUAD& c = reader->palette[i];
        // With red 200 in colour 1, colour 33 gets red 100. Map entries from 32 to 63 are
        // overwritten if the file had them.
        reader->palette[i + 32] =
            RGBQUAD{static_cast<uint8_t>(c.rgbBlue >> 1), static_cast<uint8_t>(c.rgbGreen >> 1),
                    static_cast<uint8_t>(c.rgbRed >> 1), 0};
    }
    // Six planes can select 64 values, and LoadIffImage passes this count to the image's palette.
    reader->colorCount = 64;
}

void StoreColorMap(IffReader* reader, const uint8_t* triples, int32_t count) {
    uint8_t largest = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* t = triples + 3 * i;
        // The file's order is red, green, blue, while RGBQUAD starts with blue.
        reader->palette[i] = RGBQUAD{t[2], t[1], t[0], 0};
        largest = std::max({largest, t[0], t[1], t[2]});
    }
    // Colour maps of 4-bit hardware store the levels 0-15 as they are.
    if (largest <= 15) {
        // The choice is made for the map as a whole: a single component of 16 or more leaves all
        // colours as stored.
        for (int32_t i = 0; i < count; i++) {
            RGBQUAD& c = reader->palette[i];
            c.rgbRed = static_cast<uint8_t>(c.rgbRed * 17);
            c.rgbGreen = static_cast<uint8_t>(c.rgbGreen * 17);
            c.rgbBlue = static_cast<uint8_t>(c.rgbBlue * 17);
        }
    }
    reader->colorCount = count;
}

} // namespace

// Chunks are padded to an even length that their size does not count, so an odd size has one more
// byte to skip. The buffer must hold size bytes.
uint32_t ReadIffChunk(CByteStream* stream, uint8_t* data, uint32_t size) {
    if (uint32_t code = ReadStreamExact(stream, data, size))
        return code;
    return SkipStreamBytes(stream, size & 1);
}

uint32_t ReadIffChunkPrefix(CByteStream* stream, uint8_t* data, uint32_t size, uint32_t n) {
    // With n = 768, a chunk of 771 bytes gives 768 to the buffer and skips 3 more plus the padding
    // byte, which leaves the stream at the next chunk.
    uint32_t taken = size < n ? size : n;
    if (uint32_t code = ReadStreamExact(stream, data, taken))
        return code;
    return SkipStreamBytes(stream, static_cast<int64_t>(size - taken) + (size & 1));
}

// The sum is made in 64 bits, since the largest odd size plus its padding byte would wrap to 0 in
// 32.
uint32_t SkipIffChunk(CByteStream* stream, uint32_t size) {
    return SkipStreamBytes(stream, static_cast<int64_t>(size) + (size & 1));
}

uint32_t ReadIffDpiChunk(IffReader* reader, uint32_t size) {
    // A chunk of another size is passed over without an error and leaves the resolution as it was.
    if (size != 4)
        return SkipIffChunk(reader->stream, size);
    uint8_t data[4];
    if (uint32_t code = ReadIffChunk(reader->stream, data, 4))
        return code;
    reader->xDpi = LoadBe16(data);
    reader->yDpi = LoadBe16(data + 2);
    return 0;
}

// Returns non-zero on success, or 0 with the code in reader->error. On success the stream stands
// at the first byte of the BODY data and the row function is chosen.
int ReadIffHeader(IffReader* reader) {
    CByteStream* stream = reader->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(reader, ERROR_NOT_READY);
    // Position 0 could be taken for a real one, so -1 stands for a BODY not found yet.
    reader->bodyPosition = -1;
    uint8_t form[12];
    if (uint32_t code = ReadStreamExact(stream, form, sizeof(form)))
        return Fail(reader, code);
    uint32_t formSize = LoadBe32(form + 4);
    reader->formType = LoadBe32(form + 8);
    if (LoadBe32(form) != ID_FORM || formSize <= 4 ||
        (reader->formType != ID_ILBM && reader->formType != ID_PBM && reader->formType != ID_RGB8 &&
         reader->formType != ID_RGBN))
        return Fail(reader, ERR_UNSUPPORTED);
    // The FORM's size counts the four bytes of its type, which have been read already.
    int64_t remaining = static_cast<int64_t>(formSize) - 4;
    bool hasCmap = false;
    while (remaining >= 8) {
        uint8_t header[8];
        if (uint32_t code = ReadStreamExact(stream, header, sizeof(header)))
            return Fail(reader, code);
        const uint32_t id = LoadBe32(header);
        const uint32_t size = LoadBe32(header + 4);
        // A chunk of 5 bytes uses 14: its header, the data and one byte of padding.
        remaining -= 8 + static_cast<int64_t>(size) + (size & 1);
        // A chunk that claims more than the FORM has left is still handled, but it is the last
        // one. A BODY with an overstated size is therefore found.
        if (remaining < 0)
            remaining = 0;
        uint32_t code = 0;
        if (id == ID_BMHD) {
            // The buffer and the field offsets below rest on this exact length.
            if (size != BMHD_BYTES)
                return Fail(reader, ERR_UNSUPPORTED);
            uint8_t bmhd[BMHD_BYTES];
            if ((code = ReadIffChunk(stream, bmhd, BMHD_BYTES)) == 0) {
                reader->width = LoadBe16(bmhd);
                reader->height = LoadBe16(bmhd + 2);
                reader->planes = bmhd[8];
                reader->masking = bmhd[9];
                reader->compression = bmhd[10];
                reader->transparentColor = LoadBe16(bmhd + 12);
            }
        } else if (id == ID_CMAP) {
            uint8_t triples[CMAP_MAX_BYTES];
            if ((code = ReadIffChunkPrefix(stream, triples, size, CMAP_MAX_BYTES)) == 0) {
                // The division drops an incomplete last triple: 100 bytes make 33 colours.
                StoreColorMap(reader, triples,
                              static_cast<int32_t>(std::min(size, CMAP_MAX_BYTES) / 3));
                hasCmap = true;
            }
        } else if (id == ID_CAMG && size <= 4) {
            // Zeroed first, so that a chunk of fewer than four bytes leaves no undefined bits in
            // the mode.
            uint8_t mode[4] = {0, 0, 0, 0};
            if ((code = ReadIffChunk(stream, mode, size)) == 0) {
                reader->camgMode = LoadBe32(mode);
                // Kept apart from the mode's value, because SelectIffConverter treats six planes
                // without a CAMG differently from six planes with a CAMG of zero.
                reader->hasCamg = 1;
            }
        } else if (id == ID_DPI) {
            code = ReadIffDpiChunk(reader, size);
        } else if (id == ID_BODY) {
            // The walk ends here without reading the data, so chunks after the BODY have no
            // effect.
            reader->bodyPosition = stream->Tell();
            break;
        } else if (id == ID_END) {
            break;
        } else {
            code = SkipIffChunk(stream, size);
        }
        if (code != 0)
            return Fail(reader, code);
    }
    // Without a BODY there is nothing to read: the rows would come from whatever lies at the
    // start of the stream.
    if (reader->bodyPosition < 0)
        return Fail(reader, ERR_UNSUPPORTED);
    // An empty map counts as a missing one. The grey ramp is stored with colorCount 0, which tells
    // AddHalfBriteColors and LoadIffImage that no map was read.
    if (reader->planes <= 8 && (!hasCmap || reader->colorCount == 0)) {
        for (int32_t i = 0; i < 256; i++)
            reader->palette[i] = RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                         static_cast<uint8_t>(i), 0};
        reader->colorCount = 0;
    }
    // This waits until the walk is over because the choice depends on BMHD, CAMG and CMAP
    // together, in whatever order they came. Without a BMHD a zeroed reader still has no planes,
    // which is refused there for each form type.
    return SelectIffConverter(reader);
}

// Turns the caller's wish into what the file can give: pixelFormat and alpha are overwritten with
// the result, so the wish is copied first. The branches fix the row's byte count before
// AllocateRowBuffer uses it.
int SelectIffConverter(IffReader* reader) {
    const bool rgbAsked = reader->pixelFormat == PIXEL_RGB;
    const bool alphaAsked = reader->alpha == 1;
    const int32_t planes = reader->planes;
    reader->bits = 8;
    // Each plane's row is padded to 16 bits: a width of 20 takes 4 bytes.
    reader->planeRowBytes = ((reader->width + 15) / 16) * 2;
    if (reader->formType == ID_PBM) {
        if (planes != 8 || reader->masking == IFF_MASK_PLANE)
            return Fail(reader, ERR_UNSUPPORTED);
        // Chunky rows are padded to an even length, as the programs that write them do.
        reader->totalRowBytes = reader->width + (reader->width & 1);
        if (rgbAsked) {
            reader->pixelFormat = PIXEL_RGB;
            // Only the transparent colour can give alpha here, since a mask plane was refused
            // above.
            reader->alpha = alphaAsked && reader->masking == IFF_MASK_TRANSPARENT;
            reader->convertRow = reader->alpha ? IffPbmRowToRgba : IffPbmRowToRgb;
        } else {
            reader->pixelFormat = PIXEL_PALETTE;
            reader->alpha = 0;
            reader->convertRow = IffPbmRowToIndices;
        }
        return AllocateRowBuffer(reader, 0);
    }
    if (reader->formType == ID_RGB8 || reader->formType == ID_RGBN) {
        const bool rgb8 = reader->formType == ID_RGB8;
        // The plane count is the colour bits plus the genlock bit: 24 + 1 or 12 + 1.
        if (planes != (rgb8 ? 25 : 13))
            return Fail(reader, ERR_UNSUPPORTED);
        reader->pixelFormat = PIXEL_RGB;
        reader->alpha = alphaAsked;
        reader->convertRow = rgb8 ? IffRgb8Row : IffRgbnRow;
        // No row buffer is made, because the run-length rows go from the stream straight to the
        // output.
        return 1;
    }
    // No planes means no pixel data at all (a colour map alone): nothing to make an image of,
    // and every row of any size would "decode" from zero bytes.
    if (planes < 1 || planes > 24)
        return Fail(reader, ERR_UNSUPPORTED);
    // A width of 20 with five planes and a mask takes 6 x 4 = 24 bytes.
    reader->totalRowBytes = planes * reader->planeRowBytes +
                            (reader->masking == IFF_MASK_PLANE ? reader->planeRowBytes : 0);
    // Other masking values carry no transparency, so the wish for alpha is dropped.
    const bool maskedAlpha = alphaAsked && (reader->masking == IFF_MASK_PLANE ||
                                            reader->masking == IFF_MASK_TRANSPARENT);
    if (planes > 8) {
        reader->pixelFormat = PIXEL_RGB;
        // These values are colours rather than palette indices, so the transparent colour is not
        // used and only a mask plane gives alpha.
        reader->alpha = alphaAsked && reader->masking == IFF_MASK_PLANE;
        reader->convertRow = IffDeepRow;
        const int32_t top = (1 << (planes / 3)) - 1;
        // Spreads the levels over 0-255 in 16.16 fixed point, with 0x8000 added to round. Fifteen
        // planes give 5 bits and top = 31: step is 539086, level 1 becomes 8 and level 31 becomes
        // 255.
        const int32_t step = 0xFF0000 / top;
        for (int32_t i = 0; i <= top; i++)
            reader->levels[i] = static_cast<uint8_t>((0x8000 + i * step) >> 16);
    } else if (planes >= 3 &&
               ((reader->camgMode & IFF_CAMG_HAM) || (planes == 6 && !reader->hasCamg))) {
        // Hold-and-modify needs its two control planes and at least one data plane.
        reader->pixelFormat = PIXEL_RGB;
        // Six planes without a CAMG are taken as hold-and-modify; with a CAMG that lacks the flag
        // they go on to the palette branches. The result is RGB even if a palette was asked for,
        // as a pixel's colour can depend on its neighbour.
        reader->alpha = maskedAlpha;
        reader->convertRow = IffHamRow;
    } else if (rgbAsked) {
        AddHalfBriteColors(reader);
        reader->pixelFormat = PIXEL_RGB;
        reader->alpha = maskedAlpha;
        reader->convertRow = IffPlanarRowToRgb;
    } else {
        // The palette is completed before LoadIffImage hands it to the image.
        AddHalfBriteColors(reader);
        reader->pixelFormat = PIXEL_PALETTE;
        reader->alpha = 0;
        reader->convertRow = IffPlanarRowToIndices;
    }
    // The work area takes one 32-bit value per pixel for PlanarValues.
    return AllocateRowBuffer(reader, static_cast<size_t>(reader->width) * sizeof(uint32_t));
}

// Like the other row functions, returns 1, or 0 with the error already in the reader. It is chosen
// for at most 8 planes, so a value fits the byte.
int IffPlanarRowToIndices(IffReader* reader, uint8_t* row) {
    if (!ReadEncodedRow(reader))
        return 0;
    const uint32_t* values = PlanarValues(reader);
    for (int32_t x = 0; x < reader->width; x++)
        row[x] = static_cast<uint8_t>(values[x]);
    return 1;
}

int IffPlanarRowToRgb(IffReader* reader, uint8_t* row) {
    if (!ReadEncodedRow(reader))
        return 0;
    const uint32_t* values = PlanarValues(reader);
    for (int32_t x = 0; x < reader->width; x++) {
        row = PutColor(row, reader->palette[values[x] & 0xFF]);
        if (reader->alpha)
            *row++ = PlanarAlpha(reader, x, values[x]);
    }
    return 1;
}

int IffHamRow(IffReader* reader, uint8_t* row) {
    if (!ReadEncodedRow(reader))
        return 0;
    const uint32_t* values = PlanarValues(reader);
    // The top two bits of a value are the control and the rest is data: six planes give 4 data
    // bits, eight give 6.
    const int32_t dataBits = reader->planes - 2;
    const uint32_t dataMask = (1u << dataBits) - 1;
    // A modified component takes its high bits from the data and keeps its own low bits: the low
    // four for six planes, the low two for eight.
    const uint8_t keptMask = static_cast<uint8_t>((1u << (8 - dataBits)) - 1);
    // Each row starts again from colour 0, so nothing is held over from the row before.
    RGBQUAD color = reader->palette[0];
    for (int32_t x = 0; x < reader->width; x++) {
        const uint32_t data = values[x] & dataMask;
        const uint8_t modified = static_cast<uint8_t>(data << (8 - dataBits));
        // With six planes the value 0x2A has control 2 and data 10: red becomes 0xA0 plus its old
        // low four bits, while blue and green stay. The default case is control 3.
        switch (values[x] >> dataBits) {
        case 0:
            color = reader->palette[data];
            break;
        case 1:
            color.rgbBlue = static_cast<uint8_t>(modified | (color.rgbBlue & keptMask));
            break;
        case 2:
            color.rgbRed = static_cast<uint8_t>(modified | (color.rgbRed & keptMask));
            break;
        default:
            color.rgbGreen = static_cast<uint8_t>(modified | (color.rgbGreen & keptMask));
            break;
        }
        row = PutColor(row, color);
        if (reader->alpha)
            *row++ = PlanarAlpha(reader, x, data);
    }
    return 1;
}

int IffDeepRow(IffReader* reader, uint8_t* row) {
    if (!ReadEncodedRow(reader))
        return 0;
    const uint32_t* values = PlanarValues(reader);
    const int32_t n = reader->planes / 3;
    const uint32_t top = (1u << n) - 1;
    for (int32_t x = 0; x < reader->width; x++) {
        // Red is in the lowest planes and blue in the highest, so blue, which is written first,
        // needs the largest shift: 16 with 24 planes.
        const uint32_t v = values[x];
        *row++ = reader->levels[(v >> (2 * n)) & top];
        *row++ = reader->levels[(v >> n) & top];
        *row++ = reader->levels[v & top];
        if (reader->alpha)
            *row++ = MaskBit(reader, x) ? 255 : 0;
    }
    return 1;
}

int IffPbmRowToIndices(IffReader* reader, uint8_t* row) {
    if (!ReadEncodedRow(reader))
        return 0;
    // Only width bytes are copied, which leaves out the padding byte of an odd row.
    std::memcpy(row, reader->rowBuffer, static_cast<size_t>(reader->width));
    return 1;
}

int IffPbmRowToRgb(IffReader* reader, uint8_t* row) {
    if (!ReadEncodedRow(reader))
        return 0;
    for (int32_t x = 0; x < reader->width; x++)
        row = PutColor(row, reader->palette[reader->rowBuffer[x]]);
    return 1;
}

// Chosen only when the masking is a transparent colour. That colour is a 16-bit number compared
// with a byte, so one above 255 makes no pixel transparent.
int IffPbmRowToRgba(IffReader* reader, uint8_t* row) {
    if (!ReadEncodedRow(reader))
        return 0;
    for (int32_t x = 0; x < reader->width; x++) {
        const uint8_t value = reader->rowBuffer[x];
        row = PutColor(row, reader->palette[value]);
        *row++ = value == reader->transparentColor ? 0 : 255;
    }
    return 1;
}

int IffRgb8Row(IffReader* reader, uint8_t* row) {
    return RunLengthRow<true>(reader, row);
}

int IffRgbnRow(IffReader* reader, uint8_t* row) {
    return RunLengthRow<false>(reader, row);
}

// Returns how many rows were filled. Fewer than n means either a failed row, with its code in
// reader->error, or the picture's end, which sets no error.
int32_t ReadIffRows(IffReader* reader, uint8_t** rows, int32_t n) {
    if (reader->convertRow == nullptr) {
        reader->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < n && reader->rowsDone < reader->height) {
        if (!reader->convertRow(reader, rows[done]))
            return done;
        done++;
        // Counted only after a successful row, so the count is also the index of the next row to
        // decode.
        reader->rowsDone++;
    }
    return done;
}

// maskPlane and workArea point into the row buffer and are cleared with it, which makes a second
// call harmless. The reader itself stays with the caller.
void FreeIffReader(IffReader* reader) {
    std::free(reader->rowBuffer);
    reader->rowBuffer = nullptr;
    reader->maskPlane = nullptr;
    reader->workArea = nullptr;
}

namespace {

// Whether the BODY's data can hold every row: stored rows whole, PackBits rows at two bytes for
// each 128 of a row at best. An RGB8 or RGBN run (its colour word, a zero count and a 16-bit
// count: 7 or 5 bytes) stands for up to 65535 pixels, and runs go on across rows.
bool DataCanHoldBody(const IffReader* reader) {
    // The stream is at the start of the BODY data here, where ReadIffHeader stopped. These types
    // are tested first because their rows ignore the compression field and leave totalRowBytes at
    // zero.
    if (reader->formType == ID_RGB8 || reader->formType == ID_RGBN)
        return StreamCanHold(reader->stream, PictureUnits(reader->width, reader->height),
                             DensestCoding{0xFFFF, reader->formType == ID_RGB8 ? 7 : 5});
    if (reader->compression == 1)
        return StreamCanHold(
            reader->stream,
            PictureUnits(LeastPackBitsRowBytes(reader->totalRowBytes), reader->height),
            kStoredBytes);
    if (reader->compression == 0)
        return StreamCanHold(reader->stream, PictureUnits(reader->totalRowBytes, reader->height),
                             kStoredBytes);
    return true; // a compression the rows refuse as unsupported
}

} // namespace

uint32_t LoadIffImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    // The zeroes matter: the plane count, colour count, CAMG flag, rows done and run length have
    // no other starting value.
    auto* reader = static_cast<IffReader*>(std::calloc(1, sizeof(IffReader)));
    if (reader == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    reader->stream = stream;
    reader->pixelFormat = image->pixelFormat;
    reader->alpha = image->hasAlpha;
    uint32_t result = 0;
    if (!ReadIffHeader(reader)) {
        result = reader->error;
    } else if (CreatableSize(reader->width, reader->height) && !DataCanHoldBody(reader)) {
        // Found before the image is created, so a short file that claims a huge picture costs no
        // pixel memory. A size that cannot be created skips this test and gets its code from
        // Create instead.
        result = ERROR_HANDLE_EOF;
    } else {
        image->bitsPerChannel = 8;
        image->hasAlpha = reader->alpha;
        image->pixelFormat = reader->pixelFormat;
        image->sourceBitsPerPixel = reader->planes;
        // Both values must be present; otherwise the image's resolution is left alone.
        if (reader->xDpi != 0 && reader->yDpi != 0) {
            // The resolution is 16.16 fixed point: 300 becomes 0x012C0000.
            image->xResolution = static_cast<int32_t>(reader->xDpi) << 16;
            image->yResolution = static_cast<int32_t>(reader->yDpi) << 16;
        }
        // A palette picture without a colour map gets the grey ramp's first 2^planes levels.
        int32_t colors = reader->colorCount > 0 ? reader->colorCount : 1 << reader->planes;
        // The steps run in order and the first that fails sets the result, so no row is read
        // before the palette, the pixels and the stream position are ready.
        if (reader->pixelFormat == PIXEL_PALETTE && !image->SetPalette(reader->palette, colors))
            result = image->lastError;
        else if (!image->Create(reader->width, reader->height))
            result = image->lastError;
        else if (!stream->Seek(reader->bodyPosition, 0))
            result = StreamError(stream);
        else
            result = ReadImageRows(image, false, progress, [reader](uint8_t* row) {
                // One row is asked for at a time, and a failed one passes on the code its
                // converter recorded.
                return ReadIffRows(reader, &row, 1) == 1 ? 0u : reader->error;
            });
    }
    // Success and failure after the allocation both arrive here. The row buffer goes first, as its
    // pointer is in the reader, and it may be null if the header failed.
    FreeIffReader(reader);
    std::free(reader);
    return result;
}
