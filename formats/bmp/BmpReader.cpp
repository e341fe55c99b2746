/*
 * Decodes a bitmap file into an image, one row at a time. LoadBmpImage prepares a state record,
 * ReadBmpHeader parses the headers into it, leaves the stream at the pixels and picks a row
 * decoder, and the load loop then calls that decoder through TransferBmpRows. The decoders share
 * the record's stream position and buffers, and the run-length one also carries state from row to
 * row, so rows must be decoded in stored order. Palette rows pass through indexRow and
 * EmitIndices, the others go straight to blue, green, red. Errors are left in the record, whose
 * pool owns the buffers.
 */
#include "formats/bmp/BmpCodec.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads n bytes; what a short read leaves out becomes zero, and the stream's error is kept.
bool ReadFully(BmpCodec* state, uint8_t* buffer, uint32_t n) {
    uint32_t got = state->stream->Read(buffer, n);
    if (got == n)
        return true;
    std::memset(buffer + got, 0, n - got);
    state->error = StreamError(state->stream);
    return false;
}

// A distance of zero or less succeeds without touching the stream, so callers can pass a computed
// gap as it is.
bool Skip(BmpCodec* state, int64_t bytes) {
    if (bytes <= 0)
        return true;
    if (!state->stream->Seek(bytes, 1)) {
        state->error = StreamError(state->stream);
        return false;
    }
    return true;
}

// Hands the row of palette indices on as indices or as the palette's colours.
void EmitIndices(BmpCodec* state, uint8_t* row) {
    const uint8_t* index = state->indexRow;
    if (state->outputBits == 8) {
        std::memcpy(row, index, static_cast<size_t>(state->width));
        return;
    }
    // No bounds check is needed: an index is one byte and the table has 256 entries. Entries
    // beyond colorCount are zero and come out black.
    for (int32_t x = 0; x < state->width; ++x, row += 3) {
        const RGBQUAD& color = state->colorTable[index[x]];
        row[0] = color.rgbBlue;
        row[1] = color.rgbGreen;
        row[2] = color.rgbRed;
    }
}

// Reads the whole stride, padding included, so that the stream stands at the next row afterwards.
// After a short read the missing bytes count as zero and the row is still emitted; only the result
// tells of the failure.
int DecodePackedRow(BmpCodec* state, uint8_t* row) {
    bool ok = ReadFully(state, state->rowBuffer, static_cast<uint32_t>(state->stride));
    const uint8_t* packed = state->rowBuffer;
    uint8_t* index = state->indexRow;
    switch (state->bitCount) {
    // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
    case 1:
        for (int32_t x = 0; x < state->width; ++x)
            index[x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;
        break;
    case 4:
        for (int32_t x = 0; x < state->width; ++x)
            index[x] = (x & 1) ? packed[x >> 1] & 0x0F : packed[x >> 1] >> 4;
        break;
    default:
        std::memcpy(index, packed, static_cast<size_t>(state->width));
        break;
    }
    EmitIndices(state, row);
    return ok;
}

// One row of RLE8 or RLE4 data. Pixels that no run reaches, after an end of line, a delta or
// the end of the bitmap, get index 0.
int DecodeRunLengthRow(BmpCodec* state, uint8_t* row) {
    uint8_t* index = state->indexRow;
    const int64_t width = state->width;
    const bool nibbles = state->compression == BI_RLE4;
    std::memset(index, 0, static_cast<size_t>(width));
    int ok = 1;
    if (state->rleEnded) {
        EmitIndices(state, row);
        return 1;
    }
    // A delta of 3 rows leaves rleSkipRows at 2: the current row ends, two calls give blank rows
    // without reading data, and the third resumes at rleStartColumn.
    if (state->rleSkipRows > 0) {
        --state->rleSkipRows;
        EmitIndices(state, row);
        return 1;
    }
    int64_t x = state->rleStartColumn;
    state->rleStartColumn = 0;
    // Reaching the right edge does not end the row; only an escape or a read failure does. The
    // end-of-line code after a full row is therefore consumed here, where otherwise it would be
    // taken for an empty next row.
    for (;;) {
        uint8_t pair[2];
        if (!ReadFully(state, pair, 2)) {
            ok = 0;
            break;
        }
        const int32_t count = pair[0];
        const uint8_t value = pair[1];
        if (count > 0) {
            // Pixels past the right edge are dropped. In RLE4 the two nibbles alternate, high one
            // first: count 5 with value 0x12 gives 1, 2, 1, 2, 1.
            for (int32_t i = 0; i < count && x < width; ++i, ++x)
                index[x] = !nibbles ? value : (i & 1) ? value & 0x0F : value >> 4;
            continue;
        }
        if (value == 0) // end of line
            break;
        if (value == 1) { // end of bitmap
            state->rleEnded = 1;
            break;
        }
        if (value == 2) { // delta: right and further rows on
            uint8_t move[2];
            if (!ReadFully(state, move, 2)) {
                ok = 0;
                break;
            }
            // May move x past the width, which the x < width tests of the copy loops then catch.
            // Being 64-bit, x has ample room for repeated deltas.
            x += move[0];
            if (move[1] > 0) {
                state->rleSkipRows = move[1] - 1;
                // Capped at the width, so the column fits its 32-bit field and a resumed row that
                // starts there draws nothing.
                state->rleStartColumn = static_cast<int32_t>(std::min(x, width));
                break;
            }
            continue;
        }
        // Literal pixels, stored in a whole number of 16-bit words.
        const int32_t bytes = nibbles ? (value + 1) / 2 : value;
        // Large enough for the longest literal: 255 RLE8 pixels plus one padding byte.
        uint8_t literal[256];
        // The padding must be read too, or the next pair would start one byte early. Five RLE4
        // pixels take 3 bytes, so 4 are read.
        if (!ReadFully(state, literal, static_cast<uint32_t>(bytes + (bytes & 1)))) {
            ok = 0;
            break;
        }
        for (int32_t i = 0; i < value && x < width; ++i, ++x)
            index[x] = !nibbles  ? literal[i]
                       : (i & 1) ? literal[i >> 1] & 0x0F
                                 : literal[i >> 1] >> 4;
    }
    // Also reached after a failed read: the pixels decoded so far are kept and the rest of the row
    // is index 0.
    EmitIndices(state, row);
    return ok;
}

int DecodeBitFieldRow(BmpCodec* state, uint8_t* row) {
    bool ok = ReadFully(state, state->rowBuffer, static_cast<uint32_t>(state->stride));
    const BmpBitFields& fields = *state->bitFields;
    const uint8_t* stored = state->rowBuffer;
    const bool wide = state->bitCount == 32;
    for (int32_t x = 0; x < state->width; ++x, row += 3) {
        uint32_t pixel = wide ? LoadLe32(stored + 4 * x) : LoadLe16(stored + 2 * x);
        // The tables run red, green, blue while the row is written blue first, hence the reversed
        // numbers. Masking before the shift keeps each index within its table.
        row[0] = fields.table[2][(pixel & fields.mask[2]) >> fields.shift[2]];
        row[1] = fields.table[1][(pixel & fields.mask[1]) >> fields.shift[1]];
        row[2] = fields.table[0][(pixel & fields.mask[0]) >> fields.shift[0]];
    }
    return ok;
}

int DecodeRgbRow(BmpCodec* state, uint8_t* row) {
    bool ok = ReadFully(state, state->rowBuffer, static_cast<uint32_t>(state->stride));
    // Stored pixels are already in the output's blue, green, red order. Only width * 3 bytes are
    // copied, since the destination need not have room for the file's padding.
    std::memcpy(row, state->rowBuffer, static_cast<size_t>(state->width) * 3);
    return ok;
}

// The bit counts and compressions the reader decodes.
bool IsReadableLayout(uint16_t bits, uint32_t compression) {
    // ReadBmpHeader relies on this list when it sizes the colour table by the bit count and picks
    // a decoder: run-length data comes only with 4 or 8 bits, and masks only with 16 or 32.
    switch (bits) {
    case 1:
    case 24:
        return compression == BI_RGB;
    case 4:
        return compression == BI_RGB || compression == BI_RLE4;
    case 8:
        return compression == BI_RGB || compression == BI_RLE8;
    case 16:
    case 32:
        return compression == BI_RGB || compression == BI_BITFIELDS;
    default:
        return false;
    }
}

// Whether the data after the headers can hold the rows. Plain and bit-field rows are stored
// whole, padding included. A run-length bitmap can end at once: its end-of-bitmap escape
// leaves every pixel after it at index 0, so two bytes are the most that can be asked of it.
bool BmpDataCanHoldRows(const BmpCodec& codec) {
    // A begun packet counts as whole, so a single remaining byte passes and only an empty rest is
    // refused.
    if (codec.compression == BI_RLE8 || codec.compression == BI_RLE4)
        return StreamCanHold(codec.stream, 1, DensestCoding{1, 2});
    return StreamCanHold(codec.stream, PictureUnits(codec.stride, codec.height), kStoredBytes);
}

} // namespace

int SetupBmpBitFields(BmpCodec* state, const uint32_t masks[3]) {
    auto* fields = static_cast<BmpBitFields*>(PoolAlloc(&state->pool, sizeof(BmpBitFields)));
    if (fields == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    // Kept in 64 bits, because the limit for 32-bit pixels, 2^32, does not fit in 32.
    const uint64_t pixelRange = state->bitCount >= 32 ? 0x100000000ull : 1ull << state->bitCount;
    for (int c = 0; c < 3; ++c) {
        const uint32_t mask = masks[c];
        // Zero has to be turned away before __builtin_ctz, whose result for 0 is undefined.
        if (mask == 0 || mask >= pixelRange)
            return Fail(state, ERR_BMP_BAD_LAYOUT);
        int32_t shift = __builtin_ctz(mask);
        uint32_t max = mask >> shift;
        // A solid run of ones shares no bit with its successor: 0x1F and 0x20 give 0, while 0x1B
        // and 0x1C give 0x18 and are refused.
        if ((max & (max + 1)) != 0) // holes in the mask
            return Fail(state, ERR_BMP_BAD_LAYOUT);
        // A channel wider than 16 bits is looked up by its top 16 bits, so that no table
        // outgrows 2^16 entries.
        const int32_t width = __builtin_popcount(max);
        if (width > 16) {
            // For the 20-bit mask 0xFFFFF000 the shift grows from 12 to 16 and max becomes 0xFFFF,
            // so the lowest 4 bits of the channel are ignored.
            shift += width - 16;
            max = 0xFFFF;
        }
        auto* table = static_cast<uint8_t*>(PoolAlloc(&state->pool, int64_t{max} + 1));
        if (table == nullptr)
            return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
        // The step is 255 / max in 16.16 fixed point, rounded, and 0x8000 below adds the half that
        // rounds each entry. With max 31 the step is 539086: entry 16 becomes 132 and entry 31
        // becomes 255.
        const uint32_t step = (max / 2 + 0xFF0000u) / max;
        for (uint32_t i = 0; i <= max; ++i)
            table[i] = static_cast<uint8_t>((0x8000u + i * step) >> 16);
        fields->mask[c] = mask;
        fields->shift[c] = shift;
        fields->table[c] = table;
    }
    // Set only once all three tables exist, so a failure never leaves half-built fields in the
    // record. Blocks already allocated stay with the pool.
    state->bitFields = fields;
    return 1;
}

// Reads strictly forward. consumed counts the bytes from the start of the file, so that the gap to
// pixelOffset can be checked and skipped at the end; an offset of 0 is taken to mean that the
// pixels follow the headers directly.
int ReadBmpHeader(BmpCodec* state) {
    CByteStream* stream = state->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(state, ERROR_NOT_READY);
    uint8_t fileHeader[14];
    if (stream->Read(fileHeader, sizeof fileHeader) != sizeof fileHeader)
        return Fail(state, StreamError(stream));
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return Fail(state, ERR_BMP_SIGNATURE);
    const int64_t pixelOffset = LoadLe32(fileHeader + 10);

    uint8_t info[124];
    if (stream->Read(info, 4) != 4)
        return Fail(state, StreamError(stream));
    const uint32_t headerSize = LoadLe32(info);
    // Besides choosing the known forms, this bounds the next read: the largest size accepted, 124,
    // is exactly that of info.
    if (headerSize != 12 && headerSize != 40 && headerSize != 108 && headerSize != 124)
        return Fail(state, ERR_BMP_UNSUPPORTED);
    if (stream->Read(info + 4, headerSize - 4) != headerSize - 4)
        return Fail(state, StreamError(stream));
    int64_t consumed = 14 + int64_t{headerSize};

    int64_t width;
    int64_t height;
    uint32_t colorsUsed = 0;
    if (headerSize == 12) {
        state->os2Format = 1;
        width = LoadLe16(info + 4);
        height = LoadLe16(info + 6);
        state->bitCount = LoadLe16(info + 10);
        state->compression = BI_RGB;
    } else {
        width = static_cast<int32_t>(LoadLe32(info + 4));
        height = static_cast<int32_t>(LoadLe32(info + 8));
        state->bitCount = LoadLe16(info + 14);
        state->compression = LoadLe32(info + 16);
        state->xPixelsPerMetre = static_cast<int32_t>(LoadLe32(info + 24));
        state->yPixelsPerMetre = static_cast<int32_t>(LoadLe32(info + 28));
        colorsUsed = LoadLe32(info + 32);
    }
    // A negative height is a top-down file; a height of 0 has no rows.
    if (height < 0) {
        state->topDown = 1;
        // The 64-bit type matters here: the lowest 32-bit height, -2147483648, can be negated
        // without overflow and goes on to the size check.
        height = -height;
    }
    if (width < 1 || height < 1)
        return Fail(state, ERROR_INVALID_PARAMETER);
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return Fail(state, ERR_BAD_IMAGE_SIZE);
    state->width = static_cast<int32_t>(width);
    state->height = static_cast<int32_t>(height);
    const uint16_t bits = state->bitCount;
    if (!IsReadableLayout(bits, state->compression))
        return Fail(state, ERR_BMP_UNSUPPORTED);

    // Made for all bit counts and always with 256 entries, because pixel data may use indices
    // beyond the colours the file stores.
    state->colorTable = static_cast<RGBQUAD*>(PoolAlloc(&state->pool, 256 * sizeof(RGBQUAD)));
    if (state->colorTable == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    std::memset(state->colorTable, 0, 256 * sizeof(RGBQUAD));

    if (bits <= 8) {
        const int64_t most = int64_t{1} << bits;
        const int64_t entryBytes = state->os2Format ? 3 : 4;
        // A colour count of 0 stands for a full table, and a larger count than the bits can
        // address is cut: a 4-bit file gets at most 16 entries.
        int64_t entries =
            state->os2Format || colorsUsed == 0 ? most : std::min<int64_t>(colorsUsed, most);
        // The table cannot reach into the pixels: what lies before them is all of it.
        if (pixelOffset != 0) {
            if (pixelOffset < consumed)
                return Fail(state, ERR_BMP_BAD_LAYOUT);
            // An 8-bit file with a 40-byte header has consumed 54 bytes; if its pixels start at
            // 118, only (118 - 54) / 4 = 16 colours are read, whatever the header claims.
            entries = std::min(entries, (pixelOffset - consumed) / entryBytes);
        }
        if (entries < 1)
            return Fail(state, ERR_BMP_BAD_LAYOUT);
        uint8_t stored[256 * 4];
        if (stream->Read(stored, static_cast<uint32_t>(entries * entryBytes)) !=
            entries * entryBytes)
            return Fail(state, StreamError(stream));
        for (int64_t i = 0; i < entries; ++i) {
            const uint8_t* entry = stored + i * entryBytes;
            state->colorTable[i] = {entry[0], entry[1], entry[2], 0};
        }
        state->colorCount = static_cast<int32_t>(entries);
        consumed += entries * entryBytes;
        // Without an offset, surplus colours still lie before the pixels. A 4-bit file that claims
        // 20 colours has 16 read and 4 * 4 bytes skipped.
        if (pixelOffset == 0 && colorsUsed > entries && !Skip(state, (colorsUsed - entries) * 4))
            return 0;
    } else {
        if (bits == 16 || bits == 32) {
            // Layouts used when the file gives no masks of its own: 5 bits per channel in 16-bit
            // pixels, 8 per channel in 32-bit ones.
            uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
            if (bits == 32) {
                masks[0] = 0xFF0000;
                masks[1] = 0x00FF00;
                masks[2] = 0x0000FF;
            }
            if (state->compression == BI_BITFIELDS) {
                // After a 40-byte header the masks are 12 extra bytes in the file and count as
                // consumed. The longer headers hold them at offset 40, already read into info.
                if (headerSize == 40) {
                    uint8_t stored[12];
                    if (pixelOffset != 0 && pixelOffset < consumed + 12)
                        return Fail(state, ERR_BMP_BAD_LAYOUT);
                    if (stream->Read(stored, 12) != 12)
                        return Fail(state, StreamError(stream));
                    consumed += 12;
                    for (int c = 0; c < 3; ++c)
                        masks[c] = LoadLe32(stored + 4 * c);
                } else {
                    for (int c = 0; c < 3; ++c)
                        masks[c] = LoadLe32(info + 40 + 4 * c);
                }
            }
            if (!SetupBmpBitFields(state, masks))
                return 0;
        }
        // Pixels of more than 8 bits make no use of a colour table, but one may still be stored,
        // and with no offset given it has to be stepped over.
        if (pixelOffset == 0 && !Skip(state, int64_t{colorsUsed} * 4))
            return 0;
    }
    if (pixelOffset != 0) {
        if (pixelOffset < consumed)
            return Fail(state, ERR_BMP_BAD_LAYOUT);
        if (!Skip(state, pixelOffset - consumed))
            return 0;
    }

    state->outputBits = state->expandToRgb || bits > 8 ? 24 : 8;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits fill 15 bytes, giving a stride of 16 and 1
    // byte of padding.
    const int64_t used = (int64_t{bits} * width + 7) / 8;
    state->stride = static_cast<int32_t>((int64_t{bits} * width + 31) / 32 * 4);
    state->padBytes = static_cast<int32_t>(state->stride - used);
    state->rowBuffer = static_cast<uint8_t*>(PoolAlloc(&state->pool, state->stride));
    state->indexRow = static_cast<uint8_t*>(PoolAlloc(&state->pool, width));
    if (state->rowBuffer == nullptr || state->indexRow == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    // Compression is tested first, since run-length files also have 8 bits or fewer and would
    // otherwise be decoded as packed rows.
    if (state->compression == BI_RLE8 || state->compression == BI_RLE4)
        state->rowFunction = DecodeRunLengthRow;
    else if (bits <= 8)
        state->rowFunction = DecodePackedRow;
    else if (bits == 24)
        state->rowFunction = DecodeRgbRow;
    else
        state->rowFunction = DecodeBitFieldRow;
    return 1;
}

uint32_t LoadBmpImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    image->pageCount = 1;
    image->pageIndex = 0;
    // A caller that only counts pages gets its answer before the stream is touched.
    if (image->loadFlags & LOADFLAG_COUNT_PAGES)
        return 0;

    BmpCodec codec;
    InitBmpCodec(&codec);
    // Frees the pool on every return below, so it has to follow InitBmpCodec, which sets that pool
    // up.
    ScopeGuard scope([&] { FreeBmpCodec(&codec); });
    codec.stream = stream;
    // Takes the caller's wish from pixelFormat before the field is overwritten with the format
    // actually produced.
    codec.expandToRgb = image->pixelFormat == PIXEL_RGB;
    if (!ReadBmpHeader(&codec))
        return codec.error;
    // When the stream's length is known, a plain bitmap cut short is refused here, before the
    // image is created. 10 x 10 pixels of 24 bits need 32 * 10 = 320 bytes.
    if (!BmpDataCanHoldRows(codec))
        return ERROR_HANDLE_EOF;

    image->hasAlpha = 0;
    image->sourceBitsPerPixel = codec.bitCount;
    image->bitsPerChannel = 8;
    if (codec.outputBits == 8) {
        image->pixelFormat = PIXEL_PALETTE;
        if (!image->SetPalette(codec.colorTable, codec.colorCount))
            return image->lastError;
    } else {
        image->pixelFormat = PIXEL_RGB;
    }
    image->xResolution = BmpResolutionToFixed(codec.xPixelsPerMetre);
    image->yResolution = BmpResolutionToFixed(codec.yPixelsPerMetre);
    if (!image->Create(codec.width, codec.height))
        return image->lastError;

    CodecProgress steps(progress);
    steps.Begin(codec.height);
    uint32_t result = 0;
    for (int32_t i = 0; i < codec.height; ++i) {
        // Decoding follows the file's order and only the target row changes: in a bottom-up
        // picture of 4 rows, the first stored row goes to row 3.
        const int32_t row = codec.topDown ? i : codec.height - 1 - i;
        uint8_t* pixels = LockRowForWrite(image, row, !codec.topDown);
        if (pixels == nullptr)
            return image->lastError;
        // Padding and, after a failure, the rows the data no longer reaches stay zero.
        std::memset(pixels, 0, static_cast<size_t>(image->rowBytes));
        // After the first failure nothing more is decoded, but the loop runs on so that the
        // remaining rows are cleared too. The first error is kept and returned beside the partial
        // picture.
        if (result == 0 && TransferBmpRows(&codec, &pixels, 1) != 1)
            result = codec.error;
        image->dirty = 1;
        // A cancel stops at once and its code replaces an earlier decoding error; the rows not yet
        // visited are left as they were.
        if (uint32_t cancelled = steps.Step(i + 1))
            return cancelled;
    }
    return result;
}
