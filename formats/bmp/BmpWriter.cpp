/*
 * Saves a raster image as an uncompressed BMP, with either the 40-byte header or the 12-byte core
 * header. The image's pixel format decides the bit depth and colour table; the header step then
 * checks the size, makes the row buffer, writes headers and table in one piece and leaves a row
 * function in the codec. Rows follow one at a time, bottom row first, so the header step must
 * succeed before the first row goes out. The codec carries the stream, buffer and error code
 * between these steps.
 */
#include "formats/bmp/BmpCodec.h"

#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/SaveOptions.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

// The headers and colour table, gathered for one write: at most 14 + 40 + 256 x 4 bytes.
struct HeaderBytes {
    uint8_t bytes[14 + 40 + 256 * 4];
    // Both the next write position and the final length. The Put functions do no bounds check;
    // they rely on the table having at most 256 entries.
    uint32_t size = 0;
    void Put8(uint32_t value) { bytes[size++] = static_cast<uint8_t>(value); }
    void Put16(uint32_t value) {
        StoreLe16(bytes + size, value);
        size += 2;
    }
    void Put32(uint32_t value) {
        StoreLe32(bytes + size, value);
        size += 4;
    }
};

// Writes the full stride, padding included, so the callers need to fill just the pixel bytes.
int WriteStoredRow(BmpCodec* state) {
    if (!state->stream->Write(state->rowBuffer, static_cast<uint32_t>(state->stride)))
        return Fail(state, StreamError(state->stream, ERROR_WRITE_FAULT));
    return 1;
}

// Rows of 8 bits or less are the image's packed bytes; the buffer's padding stays zero.
int EncodePackedRow(BmpCodec* state, uint8_t* row) {
    std::memcpy(state->rowBuffer, row, static_cast<size_t>(state->stride - state->padBytes));
    return WriteStoredRow(state);
}

int EncodeRgbRow(BmpCodec* state, uint8_t* row) {
    // The copy stops at width x 3, so the padding keeps the zeros set when the buffer was made: a
    // width of 5 copies 15 bytes and writes 16.
    std::memcpy(state->rowBuffer, row, static_cast<size_t>(state->width) * 3);
    return WriteStoredRow(state);
}

} // namespace

int WriteBmpHeader(BmpCodec* state) {
    CByteStream* stream = state->stream;
    if (stream == nullptr || !stream->IsOpen())
        return Fail(state, ERROR_NOT_READY);
    if (state->compression != 0)
        return Fail(state, ERR_BMP_COMPRESSED);
    const int32_t bits = state->bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return Fail(state, ERR_UNSUPPORTED);
    // The core header holds 16-bit sizes; every size keeps the file size within 32 bits.
    const int64_t widest = state->os2Format ? 0xFFFF : MAX_IMAGE_SIDE;
    if (state->width < 1 || state->height < 1 || state->width > widest || state->height > widest)
        return Fail(state, ERROR_INVALID_PARAMETER);

    const int64_t used = (int64_t{bits} * state->width + 7) / 8;
    // Rounds the row up to a multiple of 4 bytes. For 5 pixels of 24 bits, (120 + 31) >> 3 is 18,
    // which the mask lowers to 16; 15 bytes are used and 1 is padding.
    state->stride = static_cast<int32_t>(((int64_t{bits} * state->width + 31) >> 3) & ~int64_t{3});
    state->padBytes = static_cast<int32_t>(state->stride - used);
    state->rowBuffer = static_cast<uint8_t*>(PoolAlloc(&state->pool, state->stride));
    if (state->rowBuffer == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    std::memset(state->rowBuffer, 0, static_cast<size_t>(state->stride));

    const int32_t entries = bits <= 8 ? 1 << bits : 0;
    const int64_t headerAndTable = state->os2Format ? 12 + 3 * entries : 40 + 4 * entries;
    const int64_t fileSize = int64_t{state->stride} * state->height + headerAndTable + 14;
    HeaderBytes out;
    out.Put8('B');
    out.Put8('M');
    out.Put32(static_cast<uint32_t>(fileSize));
    out.Put32(0);
    // Where the pixels start. An 8-bit image with the 40-byte header gives 40 + 1024 + 14 = 1078.
    out.Put32(static_cast<uint32_t>(headerAndTable + 14));
    if (state->os2Format) {
        out.Put32(12);
        out.Put16(static_cast<uint32_t>(state->width));
        out.Put16(static_cast<uint32_t>(state->height));
        out.Put16(1);
        out.Put16(static_cast<uint32_t>(bits));
    } else {
        out.Put32(40);
        out.Put32(static_cast<uint32_t>(state->width));
        // A positive height tells readers that the bottom row comes first, which is the order
        // SaveBmpImage sends the rows in.
        out.Put32(static_cast<uint32_t>(state->height));
        out.Put16(1);
        out.Put16(static_cast<uint32_t>(bits));
        out.Put32(0); // compression
        out.Put32(0); // image size
        out.Put32(static_cast<uint32_t>(state->xPixelsPerMetre));
        out.Put32(static_cast<uint32_t>(state->yPixelsPerMetre));
        out.Put32(0); // colours used: all 2^bits
        out.Put32(0);
    }
    // The table is written in full even when the image has fewer colours, because the pixel offset
    // and the zero colours-used field both count on 2^bits entries. The missing ones become black.
    const int32_t given = state->colorTable != nullptr ? std::min(entries, state->colorCount) : 0;
    for (int32_t i = 0; i < entries; ++i) {
        RGBQUAD entry = i < given ? state->colorTable[i] : RGBQUAD{0, 0, 0, 0};
        out.Put8(entry.rgbBlue);
        out.Put8(entry.rgbGreen);
        out.Put8(entry.rgbRed);
        if (!state->os2Format)
            out.Put8(entry.rgbReserved);
    }
    if (!stream->Write(out.bytes, out.size))
        return Fail(state, StreamError(stream, ERROR_WRITE_FAULT));
    state->rowFunction = bits <= 8 ? EncodePackedRow : EncodeRgbRow;
    return 1;
}

uint32_t SaveBmpImage(CByteStream* stream, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    if (stream == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (image->hasAlpha || image->bitsPerChannel > 8)
        return ERR_UNSUPPORTED;

    BmpCodec codec;
    InitBmpCodec(&codec);
    // Frees the codec on each return below, including those where the header or a row fails.
    ScopeGuard scope([&] { FreeBmpCodec(&codec); });
    codec.stream = stream;
    codec.width = image->width;
    codec.height = image->rowCount;
    codec.compression = 0;
    codec.xPixelsPerMetre = FixedToBmpResolution(image->xResolution);
    codec.yPixelsPerMetre = FixedToBmpResolution(image->yResolution);
    codec.os2Format =
        options != nullptr && static_cast<const BmpSaveOptions*>(options)->os2Format == 1;

    // The codec keeps a pointer to this array, so it must live until the header has been written.
    RGBQUAD table[256];
    switch (image->pixelFormat) {
    case PIXEL_BILEVEL:
        codec.bitCount = 1;
        table[0] = {0, 0, 0, 0};
        table[1] = {255, 255, 255, 0};
        codec.colorTable = table;
        codec.colorCount = 2;
        break;
    case PIXEL_PALETTE:
        codec.bitCount = 8;
        codec.colorTable = image->GetPalette(&codec.colorCount);
        break;
    case PIXEL_GREY:
        codec.bitCount = 8;
        FillGreyColorTable(table, 8);
        codec.colorTable = table;
        codec.colorCount = 256;
        break;
    case PIXEL_RGB:
        codec.bitCount = 24;
        break;
    default:
        return ERR_UNSUPPORTED;
    }
    if (!WriteBmpHeader(&codec))
        return codec.error;

    CodecProgress steps(progress);
    steps.Begin(codec.height);
    for (int32_t row = codec.height - 1; row >= 0; --row) {
        uint8_t* pixels = LockRowForRead(image, row, true);
        if (pixels == nullptr)
            return image->lastError;
        if (TransferBmpRows(&codec, &pixels, 1) != 1)
            return codec.error;
        // Passes the number of rows finished: with 10 rows, row 9 reports 1 and row 0 reports 10.
        // A non-zero answer ends the save and becomes its result.
        if (uint32_t cancelled = steps.Step(codec.height - row))
            return cancelled;
    }
    return 0;
}
