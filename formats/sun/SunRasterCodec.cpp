/*
 * Reads and writes Sun raster images, plain or run-length encoded. Loading runs ReadSunHeader,
 * which also reads the colour map and picks a row converter from a table, then ReadSunRows, whose
 * converters pull their input through ReadSunByte, where runs are expanded. Saving runs
 * WriteSunHeader, which picks from a second table, then WriteSunRows, and the length field of an
 * encoded file is filled in at the end. The cursor and bytesLeft fields change meaning with the
 * direction: the unread part of the stream's buffer when loading, the row buffer and its padded
 * size when saving.
 */
#include "formats/sun/SunRasterCodec.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "formats/BufferedBytes.h"
#include "formats/CodecSupport.h"
#include "formats/SaveOptions.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t HEADER_BYTES = 32;
constexpr int32_t POOL_GROW_STEP = 4;
constexpr uint8_t RLE_MARK = 0x80;
// The count byte holds the run length less one, so 255 stands for 256.
constexpr int32_t MAX_RUN = 256;

// Data bytes of a row, and the row with its pad to a whole number of 16-bit units.
int64_t DataRowBytes(int64_t width, int32_t depth) {
    return (width * depth + 7) / 8;
}

int64_t PaddedRowBytes(int64_t width, int32_t depth) {
    return ((width * depth + 15) / 8) & ~int64_t{1};
}

int RowDone(SunCodec* codec) {
    // ReadSunByte returns 0 on failure, which looks like data, so converters fill the row
    // regardless and test the error once at its end.
    return codec->error == 0 ? 1 : 0;
}

void PutBgr(uint8_t* out, const RGBQUAD& colour) {
    out[0] = colour.rgbBlue;
    out[1] = colour.rgbGreen;
    out[2] = colour.rgbRed;
}

// Unpacks the row's pixels of Depth bits (1, 4 or 8), most significant first, and hands each
// value with its column to put.
template <int Depth, typename Put> int UnpackRow(SunCodec* codec, uint8_t* row, Put put) {
    uint8_t byte = 0;
    for (int32_t x = 0; x < codec->width; x++) {
        const int32_t bit = (x * Depth) & 7;
        // A new byte is fetched at bit 0, so each row starts on a fresh byte and unused bits of
        // the row before are dropped. With Depth 4, column 1 has bit 4 and shift 0, the low half
        // of the byte; with Depth 1, column 10 has bit 2 and shift 5.
        if (bit == 0)
            byte = ReadSunByte(codec);
        put(row, x, static_cast<uint8_t>((byte >> (8 - Depth - bit)) & ((1 << Depth) - 1)));
    }
    return RowDone(codec);
}

// The file's bit set means black; the image's set bit means white.
int BilevelRow(SunCodec* codec, uint8_t* row) {
    const int64_t bytes = DataRowBytes(codec->width, 1);
    for (int64_t i = 0; i < bytes; i++)
        row[i] = static_cast<uint8_t>(~ReadSunByte(codec));
    return RowDone(codec);
}

int BilevelRowToRgb(SunCodec* codec, uint8_t* row) {
    return UnpackRow<1>(codec, row, [](uint8_t* out, int32_t x, uint8_t bit) {
        // A set bit is black, so all three samples become 0; a clear bit gives 255.
        std::memset(out + 3 * static_cast<int64_t>(x), bit ? 0 : 255, 3);
    });
}

template <int Depth> int IndexRow(SunCodec* codec, uint8_t* row) {
    return UnpackRow<Depth>(codec, row, [](uint8_t* out, int32_t x, uint8_t v) { out[x] = v; });
}

template <int Depth> int IndexRowToRgb(SunCodec* codec, uint8_t* row) {
    // The palette has 2^Depth entries, black where the file's map was short, so no pixel value can
    // index past it.
    const RGBQUAD* palette = codec->palette;
    return UnpackRow<Depth>(codec, row, [palette](uint8_t* out, int32_t x, uint8_t v) {
        PutBgr(out + 3 * static_cast<int64_t>(x), palette[v]);
    });
}

int NibbleGreyRow(SunCodec* codec, uint8_t* row) {
    return UnpackRow<4>(codec, row, [](uint8_t* out, int32_t x, uint8_t v) {
        // Multiplying by 17 spreads 0..15 evenly over 0..255: 8 becomes 136 and 15 becomes 255.
        out[x] = static_cast<uint8_t>(v * 17);
    });
}

template <int Depth> int GreyRowToRgb(SunCodec* codec, uint8_t* row) {
    constexpr int scale = Depth == 4 ? 17 : 1;
    return UnpackRow<Depth>(codec, row, [](uint8_t* out, int32_t x, uint8_t v) {
        std::memset(out + 3 * static_cast<int64_t>(x), v * scale, 3);
    });
}

// 24- and 32-bit pixels: the file's bytes land at the image places order[i] (blue 0, green 1,
// red 2, alpha 3; -1 drops the byte).
template <int FileBytes, int OutBytes, int O0, int O1, int O2, int O3 = -1>
int DirectRow(SunCodec* codec, uint8_t* row) {
    // An order of -1, 2, 1, 0 skips the first byte of a four-byte pixel and stores the next three
    // as red, green and blue.
    constexpr int order[4] = {O0, O1, O2, O3};
    for (int32_t x = 0; x < codec->width; x++, row += OutBytes) {
        for (int i = 0; i < FileBytes; i++) {
            const uint8_t value = ReadSunByte(codec);
            if (order[i] >= 0)
                row[order[i]] = value;
        }
    }
    return RowDone(codec);
}

// Image rows into the zeroed row buffer in file order; the pad byte stays 0.
void PackBilevel(SunCodec* codec, const uint8_t* row) {
    const int64_t bytes = DataRowBytes(codec->width, 1);
    for (int64_t i = 0; i < bytes; i++)
        codec->cursor[i] = static_cast<uint8_t>(~row[i]);
    // Bits past the last pixel stay clear.
    if (codec->width % 8 != 0)
        codec->cursor[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (codec->width % 8));
}

void PackIndex(SunCodec* codec, const uint8_t* row) {
    std::memcpy(codec->cursor, row, static_cast<size_t>(codec->width));
}

void PackBgr(SunCodec* codec, const uint8_t* row) {
    std::memcpy(codec->cursor, row, static_cast<size_t>(codec->width) * 3);
}

void PackAbgr(SunCodec* codec, const uint8_t* row) {
    uint8_t* out = codec->cursor;
    for (int32_t x = 0; x < codec->width; x++, row += 4, out += 4) {
        // Image pixels are blue, green, red, alpha; the file takes alpha first and then the
        // colours in the same order.
        out[0] = row[3];
        out[1] = row[0];
        out[2] = row[1];
        out[3] = row[2];
    }
}

template <void (*Pack)(SunCodec*, const uint8_t*), bool RunLength>
int WriteRow(SunCodec* codec, uint8_t* row) {
    Pack(codec, row);
    // When saving, bytesLeft stays at the padded row size that WriteSunHeader stored, so the pad
    // byte is written, or encoded, with the row.
    const int32_t bytes = static_cast<int32_t>(codec->bytesLeft);
    if (RunLength)
        return WriteSunRle(codec, codec->cursor, bytes);
    if (!codec->stream->Write(codec->cursor, static_cast<uint32_t>(bytes)))
        return Fail(codec, codec->stream->error);
    codec->dataBytes += bytes;
    return 1;
}

// Builds the palette of 2^depth entries from the map's colours, the rest black, and skips
// whatever of the map it does not use. A planar map holds a third of its length per plane, so
// the planes of a map longer than the depth needs are each read from their own start.
int ReadColourMap(SunCodec* codec, uint32_t mapType, uint32_t mapLength) {
    CByteStream* stream = codec->stream;
    // The map follows the header directly, so this must run while the stream still stands behind
    // the header's 32 bytes.
    const int64_t mapStart = stream->Tell();
    if (codec->depth >= 1 && codec->depth <= 8 && mapType != 0 && mapLength > 0) {
        // The palette always gets 2^depth entries, so that each value a pixel can take has a
        // colour even if the map is shorter.
        const int32_t entries = 1 << codec->depth;
        codec->palette =
            static_cast<RGBQUAD*>(PoolAlloc(&codec->pool, entries * int64_t{sizeof(RGBQUAD)}));
        uint8_t* map = static_cast<uint8_t*>(PoolAlloc(&codec->pool, 3 * entries));
        if (codec->palette == nullptr || map == nullptr)
            return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
        std::memset(codec->palette, 0, entries * sizeof(RGBQUAD));
        const bool planar = mapType == 1;
        // Example: a planar map of 768 bytes at depth 4 gives n = 16 and plane = 256, so 16 bytes
        // are read at each of the offsets 0, 256 and 512.
        const int32_t n = static_cast<int32_t>(std::min<uint32_t>(mapLength / 3, entries));
        const int64_t plane = mapLength / 3;
        for (int32_t c = 0; c < (planar ? 3 : 1); c++) {
            const uint32_t bytes = static_cast<uint32_t>(planar ? n : 3 * n);
            // The first read needs no seek, as the stream is already at mapStart. Interleaved maps
            // are done after this one read of 3 x n bytes.
            if ((c > 0 && !stream->Seek(mapStart + c * plane, 0)) ||
                stream->Read(map + c * n, bytes) != bytes)
                return Fail(codec, StreamError(stream));
        }
        for (int32_t i = 0; i < n; i++) {
            RGBQUAD& entry = codec->palette[i];
            entry.rgbRed = planar ? map[i] : map[3 * i];
            // In memory the planes are packed n apart, not at the file's plane distance.
            entry.rgbGreen = planar ? map[n + i] : map[3 * i + 1];
            entry.rgbBlue = planar ? map[2 * n + i] : map[3 * i + 2];
        }
        codec->paletteEntries = entries;
    }
    // This runs for maps that were not used too, and leaves the stream at the first byte of pixel
    // data, where ReadSunHeader picks up its buffer.
    if (!stream->Seek(mapStart + mapLength, 0))
        return Fail(codec, StreamError(stream));
    return 1;
}

// The converter index of the layout read, or -1 for a depth the reader does not take.
int32_t ReadConverterIndex(const SunCodec* codec, bool rgbAsked) {
    // Depths 1, 4 and 8 have four converters each: plain, plain to RGB, mapped, mapped to RGB. An
    // 8-bit file with a palette and RGB asked is 8 + 3 = 11, IndexRowToRgb<8>.
    const bool mapped = codec->palette != nullptr;
    const int32_t variant = rgbAsked ? (mapped ? 3 : 1) : (mapped ? 2 : 0);
    switch (codec->depth) {
    case 1:
        return 0 + variant;
    case 4:
        return 4 + variant;
    case 8:
        return 8 + variant;
    case 24:
        return codec->type == SUN_TYPE_RGB ? 12 : 13;
    case 32:
        // Example: 32 bits with alpha and a type other than SUN_TYPE_RGB give 14 + 2 + 1 = 17, the
        // converter that reads alpha, blue, green, red.
        return 14 + (codec->alpha ? 2 : 0) + (codec->type == SUN_TYPE_RGB ? 0 : 1);
    default:
        return -1;
    }
}

// Whether the data can fill every row: plain rows are stored whole (the last pad may be
// missing); run-length encoded, a three-byte run gives at most 256 bytes, and runs go on across
// rows. A file shorter than that is refused before an image of its announced size is made.
bool DataCanFillRows(const SunCodec& codec) {
    const int64_t total = PictureUnits(PaddedRowBytes(codec.width, codec.depth), codec.height);
    if (codec.type == SUN_TYPE_BYTE_ENCODED)
        return StreamCanHold(codec.stream, total, DensestCoding{MAX_RUN, 3});
    return StreamCanHold(codec.stream, total - codec.rowPadding, kStoredBytes);
}

// Readers of run-length files take the length field as the encoded data's size, which is known
// only once the rows are written: the header's word is replaced then.
[[nodiscard]] uint32_t PatchDataLength(CByteStream* stream, int64_t headerStart,
                                       int64_t dataBytes) {
    uint8_t word[4];
    StoreBe32(word, static_cast<uint32_t>(std::min<int64_t>(dataBytes, UINT32_MAX)));
    // The length is the fifth 32-bit word of the header, hence offset 16. It is counted from
    // headerStart because the raster need not begin at the start of the stream.
    if (!stream->Seek(headerStart + 16, 0) || !stream->Write(word, 4) || !stream->Seek(0, 2))
        return StreamError(stream);
    return 0;
}

} // namespace

// The order of the entries is bound to the numbers ReadConverterIndex computes; moving one here
// means changing it there.
const SunRowFn SunReadConverters[18] = {
    BilevelRow,
    BilevelRowToRgb,
    IndexRow<1>,
    IndexRowToRgb<1>,
    NibbleGreyRow,
    GreyRowToRgb<4>,
    IndexRow<4>,
    IndexRowToRgb<4>,
    IndexRow<8>,
    GreyRowToRgb<8>,
    IndexRow<8>,
    IndexRowToRgb<8>,
    DirectRow<3, 3, 2, 1, 0>,
    DirectRow<3, 3, 0, 1, 2>,
    DirectRow<4, 3, -1, 2, 1, 0>,
    DirectRow<4, 3, -1, 0, 1, 2>,
    DirectRow<4, 4, 3, 2, 1, 0>,
    DirectRow<4, 4, 3, 0, 1, 2>,
};

// Entries are found at base + 2 for alpha + 1 for run-length, with the base set per pixel format
// in WriteSunHeader. The nulls are bilevel and 8-bit images with alpha, which are refused.
const SunRowFn SunWriteConverters[12] = {
    WriteRow<PackBilevel, false>,
    WriteRow<PackBilevel, true>,
    nullptr,
    nullptr,
    WriteRow<PackIndex, false>,
    WriteRow<PackIndex, true>,
    nullptr,
    nullptr,
    WriteRow<PackBgr, false>,
    WriteRow<PackBgr, true>,
    WriteRow<PackAbgr, false>,
    WriteRow<PackAbgr, true>,
};

int InitSunCodec(SunCodec* codec) {
    // Everything starts at zero, and the pool is set up after the clearing, which would otherwise
    // wipe it.
    std::memset(codec, 0, sizeof(*codec));
    InitMemoryPool(&codec->pool, POOL_GROW_STEP);
    return 1;
}

void FreeSunCodec(SunCodec* codec) {
    // The palette and buffer that this codec allocated come from the pool and go with it, so the
    // pointers are cleared rather than freed one by one.
    FreeMemoryPool(&codec->pool);
    codec->palette = nullptr;
    codec->cursor = nullptr;
}

int EnsureSunInput(SunCodec* codec) {
    // Bytes still in the buffer count as input before the stream is asked for more.
    if (codec->bytesLeft > 0)
        return 1;
    if (codec->error != 0)
        return 0;
    uint32_t code = RefillStreamBuffer(&codec->bytesLeft, &codec->cursor, codec->stream, 1);
    if (code == 0 && codec->bytesLeft > 0)
        return 1;
    // A refill that reports success but brings no bytes means the data has ended, so it gets the
    // end-of-file code.
    return Fail(codec, code != 0 ? code : ERROR_HANDLE_EOF);
}

namespace {

bool NextByte(SunCodec* codec, uint8_t& value) {
    // The error is tested first, so that after a failure nothing more is taken, even if bytes are
    // left in the buffer.
    if (codec->error != 0 || !EnsureSunInput(codec))
        return false;
    value = *codec->cursor++;
    codec->bytesLeft--;
    return true;
}

} // namespace

uint8_t ReadSunByte(SunCodec* codec) {
    // A pending run is served before any input is read. It lives in the codec rather than in a
    // row, so it carries on into the pad byte and the next row.
    if (codec->runCount > 0) {
        codec->runCount--;
        return codec->runValue;
    }
    uint8_t value;
    if (!NextByte(codec, value))
        return 0;
    if (codec->type != SUN_TYPE_BYTE_ENCODED || value != RLE_MARK)
        return value;
    uint8_t count;
    if (!NextByte(codec, count))
        return 0;
    // The mark followed by 0 stands for a single data byte equal to the mark.
    if (count == 0)
        return RLE_MARK;
    if (!NextByte(codec, value))
        return 0;
    // The bytes 0x80 4 7 mean five sevens: this call returns the first and runCount leaves four
    // for later calls.
    codec->runValue = value;
    codec->runCount = count;
    return value;
}

int ReadSunHeader(SunCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(codec, ERROR_NOT_READY);
    // Zero-filled, so the signature can be tested after a short read: a tiny file that is no Sun
    // raster gets the signature error, not an end-of-file one.
    uint8_t header[HEADER_BYTES] = {};
    const uint32_t got = stream->Read(header, HEADER_BYTES);
    if (LoadBe32(header) != SUN_RASTER_MAGIC)
        return Fail(codec, ERR_SUN_SIGNATURE);
    if (got != HEADER_BYTES)
        return Fail(codec, StreamError(stream));
    // Sizes beyond what an image can hold stay beyond it, for Create to refuse.
    codec->width = static_cast<int32_t>(std::min<uint32_t>(LoadBe32(header + 4), INT32_MAX));
    codec->height = static_cast<int32_t>(std::min<uint32_t>(LoadBe32(header + 8), INT32_MAX));
    const uint32_t depth = LoadBe32(header + 12);
    // The field is 16 bits wide, so larger depths are cut to 0xFFFF; the comparison with the full
    // value further down refuses them.
    codec->depth = static_cast<uint16_t>(std::min<uint32_t>(depth, 0xFFFF));
    const uint32_t type = LoadBe32(header + 20);
    // The colour map depends on codec->depth, so the depth must be stored before this call.
    if (!ReadColourMap(codec, LoadBe32(header + 24), LoadBe32(header + 28)))
        return 0;
    if (type >= 6)
        return Fail(codec, ERR_SUN_FORMAT);
    codec->type = static_cast<int32_t>(type);
    // Only 32-bit pixels have a fourth byte to take alpha from.
    if (codec->depth < 32)
        codec->alpha = 0;
    // Taken before pixelFormat is overwritten with the format the rows will have.
    const bool rgbAsked = codec->pixelFormat == PIXEL_RGB;
    const bool mapped = codec->palette != nullptr;
    // Pixels stay packed at one bit just for unmapped bilevel output; in the other cases each
    // sample fills a byte.
    codec->bits = codec->depth == 1 && !mapped && !rgbAsked ? 1 : 8;
    if (codec->depth > 8 || rgbAsked)
        codec->pixelFormat = PIXEL_RGB;
    else if (mapped)
        codec->pixelFormat = PIXEL_PALETTE;
    else
        codec->pixelFormat = codec->depth == 1 ? PIXEL_BILEVEL : PIXEL_GREY;
    const int32_t index = depth == codec->depth ? ReadConverterIndex(codec, rgbAsked) : -1;
    if (index < 0)
        return Fail(codec, ERR_SUN_FORMAT);
    codec->rowConverter = SunReadConverters[index];
    codec->rowPadding = static_cast<int32_t>(PaddedRowBytes(codec->width, codec->depth) -
                                             DataRowBytes(codec->width, codec->depth));
    // The codec takes over the stream's own buffer from here on and reads through its copy of the
    // cursor, which ReadSunRows hands back. Seeks and reads on the stream must therefore be
    // finished by now.
    codec->cursor = stream->cursor;
    codec->bytesLeft = stream->GetBufferedBytes();
    codec->runCount = 0;
    return 1;
}

int32_t ReadSunRows(SunCodec* codec, uint8_t** rows, int32_t n) {
    if (codec->rowConverter == nullptr)
        return Fail(codec, ERROR_NOT_READY);
    int32_t done = 0;
    while (done < n && codec->rowsDone < codec->height) {
        if (!codec->rowConverter(codec, rows[done]))
            break;
        // The pad is one byte at most and is read through the decoder, as it may be part of a run.
        // A failure here does not spoil the finished row; it shows when the next row is converted,
        // so a missing last pad does no harm.
        if (codec->rowPadding)
            ReadSunByte(codec);
        done++;
        codec->rowsDone++;
    }
    // Gives the position back to the stream, also when a row failed.
    codec->stream->cursor = codec->cursor;
    return done;
}

int WriteSunHeader(SunCodec* codec) {
    CByteStream* stream = codec->stream;
    if (stream == nullptr || !stream->IsOpen() || codec->width < 1 || codec->height < 1)
        return Fail(codec, ERROR_NOT_READY);
    int32_t bits, channels, base;
    switch (codec->pixelFormat) {
    case PIXEL_BILEVEL:
        bits = 1, channels = 1, base = 0;
        break;
    case PIXEL_PALETTE:
    case PIXEL_GREY:
        bits = 8, channels = 1, base = 4;
        break;
    case PIXEL_RGB:
        bits = 8, channels = 3, base = 8;
        break;
    default:
        return Fail(codec, ERR_UNSUPPORTED);
    }
    // A bit depth that does not belong to the pixel format is refused, since the packers assume
    // it: one bit for bilevel, eight for the rest.
    if (codec->bits != bits)
        return Fail(codec, ERR_UNSUPPORTED);
    const int32_t alpha = codec->alpha ? 1 : 0;
    // Example: RGB with alpha, run-length encoded, is 8 + 2 + 1 = 11, and the depth below becomes
    // (3 + 1) x 8 = 32.
    const int32_t index = base + 2 * alpha + (codec->type == SUN_TYPE_BYTE_ENCODED ? 1 : 0);
    if (SunWriteConverters[index] == nullptr)
        return Fail(codec, ERR_UNSUPPORTED);
    codec->rowConverter = SunWriteConverters[index];
    codec->depth = static_cast<uint16_t>((channels + alpha) * bits);
    const int64_t padded = PaddedRowBytes(codec->width, codec->depth);
    codec->rowPadding = static_cast<int32_t>(padded - DataRowBytes(codec->width, codec->depth));
    const int32_t entries =
        codec->palette != nullptr ? std::clamp(codec->paletteEntries, 0, 256) : 0;
    int64_t dataLength;
    // The length field has 32 bits, so a picture whose padded rows exceed it is refused before
    // anything is allocated or written.
    if (!CheckedMul(padded, codec->height, dataLength) || dataLength > UINT32_MAX)
        return Fail(codec, ERR_UNSUPPORTED);
    // One buffer serves the colour map first and the rows later, so it takes the larger need: 256
    // colours and rows of 10 bytes make it 768.
    const int64_t bufferBytes = std::max<int64_t>(padded, 3 * entries);
    codec->cursor = static_cast<uint8_t*>(PoolAlloc(&codec->pool, bufferBytes));
    if (codec->cursor == nullptr)
        return Fail(codec, ERROR_NOT_ENOUGH_MEMORY);
    codec->bytesLeft = padded;

    uint8_t header[HEADER_BYTES];
    // For a run-length file the length written here is the unencoded size, which PatchDataLength
    // replaces once the rows are done.
    const uint32_t words[8] = {SUN_RASTER_MAGIC,
                               static_cast<uint32_t>(codec->width),
                               static_cast<uint32_t>(codec->height),
                               codec->depth,
                               static_cast<uint32_t>(dataLength),
                               static_cast<uint32_t>(codec->type),
                               entries > 0 ? 1u : 0u,
                               static_cast<uint32_t>(3 * entries)};
    for (int i = 0; i < 8; i++)
        StoreBe32(header + 4 * i, words[i]);
    if (!stream->Write(header, HEADER_BYTES))
        return Fail(codec, stream->error);
    if (entries > 0) {
        // The map is written as planes, all reds, then greens, then blues, which is what map type
        // 1 means to ReadColourMap.
        uint8_t* map = codec->cursor;
        for (int32_t i = 0; i < entries; i++) {
            map[i] = codec->palette[i].rgbRed;
            map[entries + i] = codec->palette[i].rgbGreen;
            map[2 * entries + i] = codec->palette[i].rgbBlue;
        }
        if (!stream->Write(map, static_cast<uint32_t>(3 * entries)))
            return Fail(codec, stream->error);
    }
    // The map may have left colours in the buffer. The packers write the data bytes of a row and
    // not its pad, so the pad must be zeroed here.
    std::memset(codec->cursor, 0, static_cast<size_t>(bufferBytes));
    return 1;
}

int32_t WriteSunRows(SunCodec* codec, uint8_t** rows, int32_t n) {
    if (codec->rowConverter == nullptr || codec->cursor == nullptr)
        return Fail(codec, ERROR_NOT_READY);
    int32_t done = 0;
    while (done < n && codec->rowsDone < codec->height) {
        if (!codec->rowConverter(codec, rows[done]))
            break;
        done++;
        codec->rowsDone++;
    }
    return done;
}

// Encodes one padded row; a run never goes on into the next call. Lone bytes are stored as they
// are, unless they equal the mark.
int WriteSunRle(SunCodec* codec, const uint8_t* bytes, int32_t count) {
    BufferedByteWriter output(codec->stream);
    int64_t written = 0;
    for (int32_t at = 0; at < count;) {
        const int32_t limit = std::min(count - at, MAX_RUN);
        int32_t run = 1;
        while (run < limit && bytes[at + run] == bytes[at])
            run++;
        // Three bytes are the longest code, so one reservation covers whichever branch follows.
        if (!output.Reserve(3))
            return Fail(codec, output.Error());
        // A pair is also coded as a run: 7 7 becomes 0x80 1 7. Encoded data can thus be longer
        // than the row it came from.
        if (run >= 2) {
            written += 3;
            output.PutReserved(RLE_MARK);
            output.PutReserved(static_cast<uint8_t>(run - 1));
            output.PutReserved(bytes[at]);
        } else if (bytes[at] == RLE_MARK) {
            written += 2;
            output.PutReserved(RLE_MARK);
            output.PutReserved(0);
        } else {
            written += 1;
            output.PutReserved(bytes[at]);
        }
        at += run;
    }
    // Added up over all rows, this is the length that SaveSunRasterImage patches into the header.
    codec->dataBytes += written;
    return 1;
}

uint32_t LoadSunRasterImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (uint32_t begun; !BeginSinglePageLoad(image, &begun))
        return begun;
    SunCodec codec;
    InitSunCodec(&codec);
    codec.stream = stream;
    // Format and alpha go in as the caller's wishes; ReadSunHeader changes them to what the file
    // can give.
    codec.pixelFormat = image->pixelFormat;
    codec.alpha = image->hasAlpha;
    uint32_t result = 0;
    if (!ReadSunHeader(&codec)) {
        result = codec.error;
    } else if (!DataCanFillRows(codec)) {
        result = ERROR_HANDLE_EOF;
    } else {
        image->sourceBitsPerPixel = codec.depth;
        image->pixelFormat = codec.pixelFormat;
        image->hasAlpha = codec.alpha;
        image->bitsPerChannel = codec.bits;
        // The palette is handed over before Create is called, and a failure of either leaves its
        // code in the image.
        if ((codec.pixelFormat == PIXEL_PALETTE &&
             !image->SetPalette(codec.palette, codec.paletteEntries)) ||
            !image->Create(codec.width, codec.height)) {
            result = image->lastError;
        } else {
            // One row per call: a count of 1 becomes the success code 0, anything else the codec's
            // error.
            result = ReadImageRows(image, false, progress, [&codec](uint8_t* row) {
                return ReadSunRows(&codec, &row, 1) == 1 ? 0u : codec.error;
            });
        }
    }
    FreeSunCodec(&codec);
    return result;
}

uint32_t SaveSunRasterImage(CByteStream* stream, CRasterImage* image, const void* options,
                            CProgressSink* progress) {
    // Grey with alpha is refused here. A palette image with alpha gets past this test and is
    // refused by the null entries of SunWriteConverters.
    if (image == nullptr || image->bitsPerChannel > 8 ||
        (image->pixelFormat == PIXEL_GREY && image->hasAlpha) ||
        (image->pixelFormat != PIXEL_BILEVEL && image->pixelFormat != PIXEL_PALETTE &&
         image->pixelFormat != PIXEL_GREY && image->pixelFormat != PIXEL_RGB))
        return ERR_UNSUPPORTED;
    SunCodec codec;
    InitSunCodec(&codec);
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    const auto* sunOptions = static_cast<const SunSaveOptions*>(options);
    // Without options the file is run-length encoded; a plain one has to be asked for with rle set
    // to 0.
    codec.type =
        sunOptions != nullptr && sunOptions->rle == 0 ? SUN_TYPE_STANDARD : SUN_TYPE_BYTE_ENCODED;
    codec.pixelFormat = image->pixelFormat;
    codec.bits = image->bitsPerChannel;
    codec.alpha = image->hasAlpha;
    if (image->pixelFormat == PIXEL_PALETTE) {
        codec.palette = image->palette;
        codec.paletteEntries = image->palette != nullptr ? image->paletteEntries : 0;
    }
    // The start is noted before the header is written, as PatchDataLength needs it later. A
    // missing or closed stream gets 0 here and is refused by WriteSunHeader.
    const int64_t start = stream != nullptr && stream->IsOpen() ? stream->Tell() : 0;
    uint32_t result = 0;
    if (!WriteSunHeader(&codec)) {
        result = codec.error;
    } else {
        result = WriteImageRows(image, false, progress, [&codec](uint8_t* row) {
            return WriteSunRows(&codec, &row, 1) == 1 ? 0u : codec.error;
        });
    }
    // Plain files already have their true length in the header, and a failed save is not patched.
    if (result == 0 && codec.type == SUN_TYPE_BYTE_ENCODED)
        result = PatchDataLength(stream, start, codec.dataBytes);
    // The palette belongs to the image; only the pool's blocks are freed.
    codec.palette = nullptr;
    FreeSunCodec(&codec);
    return result;
}
