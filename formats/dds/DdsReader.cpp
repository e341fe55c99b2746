/*
 * Loads DDS textures as pages of 8-bit blue, green, red and optional alpha. The header step reads
 * the 128 header bytes, picks a row decoder from the channel masks or the block code, works out
 * how far apart the pages lie and makes the buffers. The loader then seeks to a page and pulls its
 * rows through that decoder. Rows must be read in order from a page's start, because
 * block-compressed data is decoded four rows at a time and handed out from a cache. One reader
 * struct holds the layout, position, buffers and last error throughout.
 */
#include "formats/dds/DdsReader.h"

#include "core/AppServices.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <cstdlib>
#include <cstring>

// Indexed by a 5-bit channel value, so callers must mask or shift down to 0..31 first. The ends
// map to 0 and 255, which keeps black and full intensity exact.
const uint8_t Expand5To8Table[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
                                     90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
                                     180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

const uint8_t Expand6To8Table[64] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  49,  53,  57,  61,
    65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125,
    130, 134, 138, 142, 146, 150, 154, 159, 163, 167, 171, 175, 179, 183, 187, 191,
    194, 198, 202, 206, 210, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255};

namespace {

constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDSCAPS2_CUBEMAP_FACES = 0xFC00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;
// The 4-byte magic plus the 124-byte header; page offsets are counted from here.
constexpr int64_t DDS_DATA_START = 128;

// Reads exactly count bytes; false with the stream's error (ERROR_HANDLE_EOF when the data ends) in
// error.
bool ReadExact(DdsReader* reader, uint8_t* buffer, uint32_t count) {
    // Success sets the error to 0, so it reflects the latest read rather than an earlier failure.
    reader->error = ReadStreamExact(reader->stream, buffer, count);
    return reader->error == 0;
}

int32_t AlphaBytes(const DdsReader* reader) {
    return reader->hasAlpha ? 1 : 0;
}

// --- Uncompressed layouts -------------------------------------------------------------------

bool ReadStoredRow(DdsReader* reader) {
    // Reads the padding along with the pixels, which leaves the stream at the start of the next
    // row.
    return ReadExact(reader, reader->rowBuffer, reader->storedRowBytes);
}

// The 16-bit layouts: each pixel expanded into blue, green, red and alpha.
void ExpandA1R5G5B5(uint16_t pixel, uint8_t* out) {
    out[0] = Expand5To8Table[pixel & 0x1F];
    out[1] = Expand5To8Table[(pixel >> 5) & 0x1F];
    out[2] = Expand5To8Table[(pixel >> 10) & 0x1F];
    out[3] = (pixel & 0x8000) ? 255 : 0;
}

void ExpandA4R4G4B4(uint16_t pixel, uint8_t* out) {
    // Multiplying by 17 spreads 4 bits over the full byte: 0xF becomes 255 and 8 becomes 136. The
    // lowest four bits are blue, so the loop already runs in output order.
    for (int c = 0; c < 4; c++)
        out[c] = static_cast<uint8_t>(((pixel >> (4 * c)) & 0xF) * 17);
}

void Expand565(uint16_t pixel, uint8_t* out) {
    out[0] = Expand5To8Table[pixel & 0x1F];
    out[1] = Expand6To8Table[(pixel >> 5) & 0x3F];
    out[2] = Expand5To8Table[pixel >> 11];
    out[3] = 255;
}

// One row loop shared by the 16-bit layouts. Each pixel is expanded to four bytes in a local array
// and the first 3 or 4 are copied, so the last pixel cannot write past a row without alpha.
template <void (*Expand)(uint16_t, uint8_t*)> bool Decode16BitRow(DdsReader* reader, uint8_t* out) {
    if (!ReadStoredRow(reader))
        return false;
    const uint8_t* in = reader->rowBuffer;
    const int32_t pixelBytes = 3 + AlphaBytes(reader);
    for (uint32_t x = 0; x < reader->width; x++, in += 2, out += pixelBytes) {
        uint8_t pixel[4];
        Expand(LoadLe16(in), pixel);
        std::memcpy(out, pixel, pixelBytes);
    }
    return true;
}

bool DecodeR8G8B8(DdsReader* reader, uint8_t* out) {
    if (!ReadStoredRow(reader))
        return false;
    std::memcpy(out, reader->rowBuffer, static_cast<size_t>(reader->width) * 3);
    return true;
}

bool DecodeA8R8G8B8(DdsReader* reader, uint8_t* out) {
    if (!ReadStoredRow(reader))
        return false;
    const uint8_t* in = reader->rowBuffer;
    if (reader->hasAlpha) {
        std::memcpy(out, in, static_cast<size_t>(reader->width) * 4);
        return true;
    }
    // Without alpha in the output, the fourth stored byte of each pixel is skipped.
    for (uint32_t x = 0; x < reader->width; x++, in += 4, out += 3)
        std::memcpy(out, in, 3);
    return true;
}

// Any other masks: each channel scaled from its mask's range to 0..255 in 16.16 fixed point.
bool DecodeMasked(DdsReader* reader, uint8_t* out) {
    if (!ReadStoredRow(reader))
        return false;
    const uint32_t bytes = reader->rgbBitCount / 8;
    const uint8_t* in = reader->rowBuffer;
    // Output order blue, green, red, alpha; masks are kept red, green, blue, alpha.
    static const int kChannelOfOutput[4] = {2, 1, 0, 3};
    const int channels = 3 + AlphaBytes(reader);
    for (uint32_t x = 0; x < reader->width; x++, in += bytes) {
        // ChooseRgbDecoder lets through only 16, 24 and 32 bits, so the last case is a 4-byte
        // pixel.
        uint32_t pixel = bytes == 2 ? LoadLe16(in) : bytes == 3 ? LoadLe24(in) : LoadLe32(in);
        for (int c = 0; c < channels; c++) {
            int k = kChannelOfOutput[c];
            // For a 10-bit mask the scale is 0xFF0000 / 1023 = 16335, and the value 1023 gives
            // (16710705 + 32768) >> 16 = 255. A channel with no mask has a scale of 0 and comes
            // out as 0.
            uint64_t value = static_cast<uint64_t>((pixel & reader->masks[k]) >> reader->shifts[k]);
            *out++ = static_cast<uint8_t>((value * reader->scales[k] + 0x8000) >> 16);
        }
    }
    return true;
}

// --- Block compression ----------------------------------------------------------------------

// Decodes a colour block into 16 pixels of blue, green, red, alpha.
void DecodeColourBlock(const uint8_t* block, bool allowThreeColour, uint8_t pixels[16][4]) {
    // A block is 8 bytes: two end colours in 5-6-5 form, then sixteen 2-bit indexes with the first
    // pixel in the lowest bits.
    uint16_t c0 = LoadLe16(block), c1 = LoadLe16(block + 2);
    uint8_t colours[4][4];
    Expand565(c0, colours[0]);
    Expand565(c1, colours[1]);
    // The order of the end colours selects the mode. Normally two colours are blended in between
    // at thirds: channel ends of 255 and 0 give 170 and 85. If the first is not greater and the
    // caller allows it, there is one midpoint and the fourth entry is black with zero alpha.
    if (!allowThreeColour || c0 > c1) {
        for (int ch = 0; ch < 3; ch++) {
            colours[2][ch] = static_cast<uint8_t>((2 * colours[0][ch] + colours[1][ch]) / 3);
            colours[3][ch] = static_cast<uint8_t>((colours[0][ch] + 2 * colours[1][ch]) / 3);
        }
        colours[2][3] = colours[3][3] = 255;
    } else {
        for (int ch = 0; ch < 3; ch++)
            colours[2][ch] = static_cast<uint8_t>((colours[0][ch] + colours[1][ch]) / 2);
        colours[2][3] = 255;
        std::memset(colours[3], 0, 4);
    }
    uint32_t indexes = LoadLe32(block + 4);
    for (int i = 0; i < 16; i++)
        std::memcpy(pixels[i], colours[(indexes >> (2 * i)) & 3], 4);
}

void DecodeExplicitAlpha(const uint8_t* block, uint8_t pixels[16][4]) {
    // Each byte holds two pixels, the low four bits first. This replaces the alpha of 255 set by
    // DecodeColourBlock, so it has to run after it.
    for (int i = 0; i < 16; i++)
        pixels[i][3] = static_cast<uint8_t>(((block[i / 2] >> (4 * (i & 1))) & 0xF) * 17);
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t pixels[16][4]) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint8_t alphas[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
    // A larger first value gives six steps between the ends: 210 and 70 give 190 down to 90.
    // Otherwise there are four steps, so 50 and 100 give 60 to 90, and the last two entries are
    // fixed at 0 and 255.
    if (a0 > a1) {
        for (uint32_t t = 2; t < 8; t++)
            alphas[t] = static_cast<uint8_t>(((8 - t) * a0 + (t - 1) * a1) / 7);
    } else {
        for (uint32_t t = 2; t < 6; t++)
            alphas[t] = static_cast<uint8_t>(((6 - t) * a0 + (t - 1) * a1) / 5);
        alphas[6] = 0;
        alphas[7] = 255;
    }
    // Six bytes hold sixteen 3-bit indexes. They are joined into one number because some indexes
    // cross a byte boundary.
    uint64_t indexes = 0;
    for (int b = 0; b < 6; b++)
        indexes |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
    for (int i = 0; i < 16; i++)
        pixels[i][3] = alphas[(indexes >> (3 * i)) & 7];
}

// Reads the next row of blocks and decodes it into the four rows of blockRows.
bool ReadBlockRow(DdsReader* reader) {
    // Rounded up, so a width of 5 takes 2 blocks, the second of which supplies one column.
    const uint32_t blocksAcross = (reader->width + 3) / 4;
    if (!ReadExact(reader, reader->rowBuffer, blocksAcross * reader->blockBytes))
        return false;
    const int32_t pixelBytes = 3 + AlphaBytes(reader);
    const size_t rowBytes = static_cast<size_t>(reader->width) * pixelBytes;
    for (uint32_t b = 0; b < blocksAcross; b++) {
        const uint8_t* block = reader->rowBuffer + static_cast<size_t>(b) * reader->blockBytes;
        uint8_t pixels[16][4];
        if (reader->fourCC == FourCcLe("DXT1")) {
            DecodeColourBlock(block, true, pixels);
        } else {
            // In the 16-byte blocks the alpha half comes first and the colour half starts at byte
            // 8.
            DecodeColourBlock(block + 8, false, pixels);
            if (reader->fourCC == FourCcLe("DXT3"))
                DecodeExplicitAlpha(block, pixels);
            else
                DecodeInterpolatedAlpha(block, pixels);
        }
        // A last block column or row that the image does not fill is cut.
        for (uint32_t i = 0; i < 4; i++) {
            for (uint32_t j = 0; j < 4 && b * 4 + j < reader->width; j++) {
                uint8_t* out = reader->blockRows + i * rowBytes + (b * 4 + j) * pixelBytes;
                std::memcpy(out, pixels[4 * i + j], pixelBytes);
            }
        }
    }
    return true;
}

bool DecodeBlockRow(DdsReader* reader, uint8_t* out) {
    // A new row of blocks is read at rows 0, 4, 8 and so on; the three rows after it come from the
    // cache. This works only if currentRow advances by one for each decoded row, as ReadDdsRows
    // does.
    uint32_t line = reader->currentRow % 4;
    if (line == 0 && !ReadBlockRow(reader))
        return false;
    const size_t rowBytes = static_cast<size_t>(reader->width) * (3 + AlphaBytes(reader));
    std::memcpy(out, reader->blockRows + line * rowBytes, rowBytes);
    return true;
}

// --- Header ---------------------------------------------------------------------------------

int LowestSetBit(uint32_t mask) {
    // The builtin is undefined for zero, so an absent mask is given a shift of 0.
    return mask == 0 ? 0 : __builtin_ctz(mask);
}

// Bytes one page takes: its first level and every mip level below it; -1 when the sum does not
// fit 64 bits.
int64_t PageBytes(const DdsReader* reader) {
    // The mip count is used only when the flags say it is valid and the texture is not a volume.
    // Otherwise a page is one level.
    uint32_t levels = 1;
    if ((reader->flags & DDSD_CAPS) && (reader->flags & DDSD_MIPMAPCOUNT) &&
        (reader->caps & DDSCAPS_MIPMAP) && !(reader->caps2 & DDSCAPS2_VOLUME) &&
        reader->mipMapCount != 0)
        levels = reader->mipMapCount;
    const bool blocks = (reader->pixelFormatFlags & DDPF_RGB) == 0;
    int64_t w = reader->width, h = reader->height, total = 0;
    for (uint32_t level = 0; level < levels; level++) {
        int64_t bytes;
        if (blocks) {
            // Partial blocks count as whole ones. An 8 x 8 image with 8-byte blocks and all its
            // mip levels takes 32 + 8 + 8 + 8 = 56 bytes.
            if (!CheckedMul((w + 3) / 4, (h + 3) / 4, bytes) ||
                !CheckedMul(bytes, reader->blockBytes, bytes))
                return -1;
        } else if (!CheckedMul(((w * reader->rgbBitCount + 31) / 32) * 4, h, bytes)) {
            return -1;
        }
        if (!CheckedAdd(total, bytes, total))
            return -1;
        // Stops at the 1 x 1 level whatever the count in the file says, which also bounds the loop
        // for an absurdly large count.
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

int32_t CountPages(const DdsReader* reader) {
    if (!(reader->flags & DDSD_CAPS) || !(reader->caps & DDSCAPS_COMPLEX))
        return 1;
    uint32_t pages = 1;
    if (reader->caps2 & DDSCAPS2_CUBEMAP)
        pages = __builtin_popcount(reader->caps2 & DDSCAPS2_CUBEMAP_FACES);
    else if ((reader->flags & DDSD_DEPTH) && (reader->caps2 & DDSCAPS2_VOLUME))
        pages = reader->depth;
    // A depth the page fields cannot hold counts as one page.
    if (pages == 0 || pages > INT32_MAX)
        return 1;
    return static_cast<int32_t>(pages);
}

// The fixed decoders ignore the masks, so all four must match exactly before one is chosen. A
// 32-bit layout with no alpha mask, for example, falls through to DecodeMasked.
bool MasksAre(const DdsReader* reader, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return reader->masks[0] == r && reader->masks[1] == g && reader->masks[2] == b &&
           reader->masks[3] == a;
}

bool ChooseRgbDecoder(DdsReader* reader) {
    const uint32_t bits = reader->rgbBitCount;
    if (bits != 16 && bits != 24 && bits != 32) {
        reader->error = ERR_UNSUPPORTED;
        return false;
    }
    // On entry this is the caller's request. It survives only if the file both flags alpha and has
    // a mask for it.
    reader->hasAlpha =
        reader->hasAlpha && (reader->pixelFormatFlags & DDPF_ALPHAPIXELS) && reader->masks[3] != 0;
    if (bits == 16 && MasksAre(reader, 0x7C00, 0x03E0, 0x001F, 0x8000))
        reader->decoder = Decode16BitRow<ExpandA1R5G5B5>;
    else if (bits == 16 && MasksAre(reader, 0x0F00, 0x00F0, 0x000F, 0xF000))
        reader->decoder = Decode16BitRow<ExpandA4R4G4B4>;
    else if (bits == 16 && MasksAre(reader, 0xF800, 0x07E0, 0x001F, 0))
        reader->decoder = Decode16BitRow<Expand565>;
    else if (bits == 24 && MasksAre(reader, 0xFF0000, 0xFF00, 0xFF, 0))
        reader->decoder = DecodeR8G8B8;
    else if (bits == 32 && MasksAre(reader, 0xFF0000, 0xFF00, 0xFF, 0xFF000000))
        reader->decoder = DecodeA8R8G8B8;
    else
        reader->decoder = DecodeMasked;
    for (int k = 0; k < 4; k++) {
        reader->shifts[k] = LowestSetBit(reader->masks[k]);
        // Shifting the mask down gives the channel's largest value: 0x03E0 >> 5 is 31, for a scale
        // of 0xFF0000 / 31 = 539086.
        uint32_t range = reader->masks[k] >> reader->shifts[k];
        reader->scales[k] = range == 0 ? 0 : 0xFF0000u / range;
    }
    const uint64_t bitsPerRow = static_cast<uint64_t>(bits) * reader->width;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, stored in 16 bytes with 1 of
    // padding.
    reader->storedRowBytes = static_cast<uint32_t>((bitsPerRow + 31) / 32 * 4);
    reader->rowPadding = reader->storedRowBytes - static_cast<uint32_t>((bitsPerRow + 7) / 8);
    return true;
}

bool ChooseBlockDecoder(DdsReader* reader) {
    if (reader->fourCC == FourCcLe("DXT1")) {
        // Alpha is dropped for this code even if the caller asked for it, so the transparent entry
        // of a three-colour block shows as plain black.
        reader->hasAlpha = 0;
        reader->blockBytes = 8;
    } else if (reader->fourCC == FourCcLe("DXT3") || reader->fourCC == FourCcLe("DXT5")) {
        reader->blockBytes = 16;
    } else {
        reader->error = ERR_UNSUPPORTED;
        return false;
    }
    reader->decoder = DecodeBlockRow;
    // The size of one row of blocks, which covers four image rows; the row buffer is made this
    // large.
    reader->storedRowBytes = (reader->width + 3) / 4 * reader->blockBytes;
    return true;
}

} // namespace

int ReadDdsHeader(DdsReader* reader) {
    CByteStream* stream = reader->stream;
    if (stream == nullptr || !stream->IsOpen()) {
        reader->error = ERROR_NOT_READY;
        return 0;
    }
    uint8_t header[128];
    // The magic and the header size are checked before the other 120 bytes are read, so a foreign
    // file is refused as unsupported even if it is very short.
    if (!ReadExact(reader, header, 8))
        return 0;
    if (LoadLe32(header) != FourCcLe("DDS ") || LoadLe32(header + 4) != 124) {
        reader->error = ERR_UNSUPPORTED;
        return 0;
    }
    if (!ReadExact(reader, header + 8, 120))
        return 0;
    // Offsets into the buffer include the 4-byte magic. The fields must be loaded before a decoder
    // is chosen, since that step uses the width, masks and block code.
    reader->flags = LoadLe32(header + 8);
    reader->height = LoadLe32(header + 12);
    reader->width = LoadLe32(header + 16);
    reader->pitchOrLinearSize = LoadLe32(header + 20);
    reader->depth = LoadLe32(header + 24);
    reader->mipMapCount = LoadLe32(header + 28);
    reader->pixelFormatFlags = LoadLe32(header + 80);
    reader->fourCC = LoadLe32(header + 84);
    reader->rgbBitCount = LoadLe32(header + 88);
    for (int k = 0; k < 4; k++)
        reader->masks[k] = LoadLe32(header + 92 + 4 * k);
    reader->caps = LoadLe32(header + 108);
    reader->caps2 = LoadLe32(header + 112);

    // Masks win when a file sets both flags, and the page size and data checks test the same flag
    // to agree with this choice.
    if (reader->pixelFormatFlags & DDPF_RGB) {
        if (!ChooseRgbDecoder(reader))
            return 0;
    } else if (reader->pixelFormatFlags & DDPF_FOURCC) {
        if (!ChooseBlockDecoder(reader))
            return 0;
    } else {
        reader->error = ERR_UNSUPPORTED;
        return 0;
    }

    reader->pageCount = CountPages(reader);
    reader->pageSize = PageBytes(reader);
    // Pages whose size cannot be represented cannot be placed: the file counts as one page.
    if (reader->pageSize < 0) {
        reader->pageCount = 1;
        reader->pageSize = 0;
    }

    // The row buffers are made only for sizes an image can have: a larger one is refused when
    // the image is created.
    if (reader->width >= 1 && reader->width <= MAX_IMAGE_SIDE) {
        reader->rowBuffer = static_cast<uint8_t*>(std::malloc(reader->storedRowBytes));
        if (reader->rowBuffer == nullptr) {
            reader->error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        if (reader->decoder == DecodeBlockRow) {
            // Four rows of 4 bytes a pixel with alpha, or 3 without. A failure here leaves the row
            // buffer for FreeDdsReader to release.
            size_t bytes = static_cast<size_t>(reader->width) * (reader->hasAlpha ? 16 : 12);
            reader->blockRows = static_cast<uint8_t*>(std::malloc(bytes));
            if (reader->blockRows == nullptr) {
                reader->error = ERROR_NOT_ENOUGH_MEMORY;
                return 0;
            }
        }
    }
    reader->bitsPerChannel = 8;
    reader->pixelFormat = PIXEL_RGB;
    return 1;
}

int SeekDdsPage(DdsReader* reader, int32_t page) {
    int64_t offset;
    // With 56-byte pages, page 2 starts at 2 x 56 + 128 = 240. An offset that overflows is refused
    // like a page number out of range.
    if (page < 0 || page >= reader->pageCount ||
        !CheckedMulAdd(page, reader->pageSize, DDS_DATA_START, offset)) {
        reader->error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (!reader->stream->Seek(offset, 0)) {
        reader->error = reader->stream->error;
        return 0;
    }
    // Makes the next row the first of its block row, so the decoder reads fresh data rather than
    // serving the previous page's cache.
    reader->currentRow = 0;
    return 1;
}

// Returns fewer than n rows at a failure or at the end of the page. Only a failure sets the error,
// and the failed row is not counted in currentRow.
int32_t ReadDdsRows(DdsReader* reader, uint8_t** rows, int32_t n) {
    if (reader->decoder == nullptr || reader->rowBuffer == nullptr) {
        reader->error = ERROR_NOT_READY;
        return 0;
    }
    int32_t done = 0;
    while (done < n && reader->currentRow < reader->height) {
        if (!reader->decoder(reader, rows[done]))
            break;
        reader->currentRow++;
        done++;
    }
    return done;
}

void FreeDdsReader(DdsReader* reader) {
    std::free(reader->rowBuffer);
    std::free(reader->blockRows);
    reader->rowBuffer = nullptr;
    reader->blockRows = nullptr;
    // With no decoder, a later ReadDdsRows reports ERROR_NOT_READY instead of using the freed
    // buffers.
    reader->decoder = nullptr;
}

namespace {

// Whether the data from the page's start can hold its top level: blocks of 4 x 4 pixels at a
// fixed size, or RGB rows padded to 4 bytes, with no coding denser than that.
bool DataCanHoldPage(const DdsReader* reader) {
    // Mip levels are left out because only the top level is decoded. The stream must already be at
    // the page's start.
    const int64_t width = reader->width, height = reader->height;
    if ((reader->pixelFormatFlags & DDPF_RGB) == 0) {
        const int64_t rowBlocks = PictureUnits((width + 3) / 4, reader->blockBytes);
        return StreamCanHold(reader->stream, PictureUnits(rowBlocks, (height + 3) / 4),
                             kStoredBytes);
    }
    const int64_t rowBytes = (width * reader->rgbBitCount + 31) / 32 * 4;
    return StreamCanHold(reader->stream, PictureUnits(rowBytes, height), kStoredBytes);
}

[[nodiscard]] uint32_t LoadDdsPages(CRasterImage* image, DdsReader* reader,
                                    CProgressSink* progress) {
    if (image->loadFlags & LOADFLAG_COUNT_PAGES) {
        image->pageCount = reader->pageCount;
        return 0;
    }
    const bool allPages =
        ((image->loadFlags & LOADFLAG_ALL_PAGES) && GetLoadAllPagesSwitch()) ||
        ((image->loadFlags & LOADFLAG_PAGES_IF_NO_INDEX) && image->pageIndex == -1);
    int32_t first = 0, last = reader->pageCount - 1;
    if (!allPages) {
        first =
            image->pageIndex >= 0 && image->pageIndex < reader->pageCount ? image->pageIndex : 0;
        last = first;
    }
    const int64_t totalRows = static_cast<int64_t>(last - first + 1) * reader->height;
    CodecProgress steps(progress);
    // Pages times rows can pass 32 bits, so the total is computed in 64 and capped for the
    // progress count.
    steps.Begin(totalRows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(totalRows));
    const int32_t loadFlags = image->loadFlags;
    for (int32_t index = first; index <= last; index++) {
        CRasterImage* page = image;
        if (index != first) {
            page = image->NewPage(1);
            if (page == nullptr)
                return 0;
        }
        uint32_t result = 0;
        if (!SeekDdsPage(reader, index)) {
            result = reader->error;
        } else {
            page->loadFlags = loadFlags;
            page->pixelFormat = PIXEL_RGB;
            page->hasAlpha = reader->hasAlpha;
            page->bitsPerChannel = 8;
            page->pageCount = reader->pageCount;
            page->pageIndex = index;
            page->sourceBitsPerPixel = (reader->pixelFormatFlags & DDPF_RGB)
                                           ? static_cast<int32_t>(reader->rgbBitCount)
                                           : (3 + reader->hasAlpha) * 8;
            if (reader->width > INT32_MAX || reader->height > INT32_MAX) {
                result = ERR_BAD_IMAGE_SIZE;
            } else if (CreatableSize(reader->width, reader->height) && !DataCanHoldPage(reader)) {
                result = ERROR_HANDLE_EOF;
            } else if (!page->Create(static_cast<int32_t>(reader->width),
                                     static_cast<int32_t>(reader->height))) {
                result = page->lastError;
            }
            for (int32_t y = 0; result == 0 && y < page->rowCount; y++) {
                uint8_t* row = LockRowForWrite(page, y);
                if (row == nullptr) {
                    result = page->lastError;
                    break;
                }
                page->dirty = 1;
                if (ReadDdsRows(reader, &row, 1) != 1)
                    result = reader->error;
                else
                    result = steps.Step(0);
            }
        }
        if (result != 0) {
            // A failure on the first page, or a cancel anywhere, fails the whole load. A later
            // damaged page is removed instead, and the load succeeds with the pages before it.
            if (page == image || result == ERR_CANCELLED) {
                if (page != image)
                    image->RemovePage(page);
                return result;
            }
            image->RemovePage(page);
            return 0;
        }
        if (page != image)
            (void)page->SwapOut(); // a page that cannot go out stays whole in memory
    }
    return 0;
}

} // namespace

uint32_t LoadDdsImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    DdsReader reader;
    // Zeroing makes both buffers null, so FreeDdsReader below has valid pointers to release even
    // when the header is refused early.
    std::memset(&reader, 0, sizeof reader);
    reader.stream = stream;
    reader.hasAlpha = image->hasAlpha;
    reader.pixelFormat = image->pixelFormat;
    uint32_t result =
        ReadDdsHeader(&reader) ? LoadDdsPages(image, &reader, progress) : reader.error;
    FreeDdsReader(&reader);
    return result;
}
