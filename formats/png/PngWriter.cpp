/*
 * Writes a raster image to a stream as a PNG file. SavePngImage drives it: it checks the image,
 * creates the state, then has the header, any palette, the image data and the end chunk written in
 * that order. Each row is packed into the current row, filtered and given to deflate, whose output
 * collects in the I/O buffer and leaves as IDAT chunks. The steps share one PngCodecState with the
 * row buffers, the zlib stream, the running CRC and the error; a writing step that fails returns 0
 * and its caller reads the error there.
 */
#include "formats/png/PngCodecInternal.h"

#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/SaveOptions.h"
#include "formats/ZlibSupport.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// ---------------------------------------------------------------------------------------------
// Row packers: one image row, at the pass's columns, into the current row after its filter byte.
// The image's blue, green, red become red, green, blue; its little-endian 16-bit samples are
// written big-endian here already. The filters work bytewise on whole pixels, so the byte order
// within a sample changes neither their result nor their cost.

template <int Channels, int Bytes, bool Reorder>
void PackSamples(PngCodecState* state, uint8_t* imageRow) {
    constexpr int pixel = Channels * Bytes;
    int32_t firstRow, rowStep, firstColumn, columnStep;
    GetPngPassGeometry(state, &firstRow, &rowStep, &firstColumn, &columnStep);
    const uint8_t* in = imageRow + static_cast<ptrdiff_t>(firstColumn) * pixel;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(columnStep) * pixel;
    uint8_t* out = state->currentRow + 1;
    // A plain copy needs one-byte samples, no channel swap and neighbouring columns; 16-bit rows
    // always take the loop, as their bytes have to be swapped.
    if (!Reorder && Bytes == 1 && columnStep == 1) {
        std::memcpy(out, in, static_cast<size_t>(state->rowPixels) * pixel);
        return;
    }
    for (int32_t i = 0; i < state->rowPixels; ++i, in += stride, out += pixel) {
        for (int c = 0; c < Channels; ++c) {
            // The first three channels are mirrored and alpha keeps its place. For 16-bit RGBA, c
            // = 0 gives source 2, so out[0] takes in[5], the high byte of red, and out[1] takes
            // in[4].
            const int source = Reorder && c < 3 ? 2 - c : c;
            if constexpr (Bytes == 1) {
                out[c] = in[source];
            } else {
                out[2 * c] = in[2 * source + 1];
                out[2 * c + 1] = in[2 * source];
            }
        }
    }
}

// Picks the packer for a PNG colour type and bit depth. A null result makes WritePngHeader fail
// with ERR_UNSUPPORTED, so depths 1, 2 and 4 and 16-bit palette images are refused before any row.
PngRowFunction ChoosePacker(int32_t colourType, int32_t depth) {
    const bool wide = depth == 16;
    if (depth != 8 && depth != 16)
        return nullptr;
    switch (colourType) {
    case 0:
        return wide ? &PackSamples<1, 2, false> : &PackSamples<1, 1, false>;
    case 4:
        return wide ? &PackSamples<2, 2, false> : &PackSamples<2, 1, false>;
    case 2:
        return wide ? &PackSamples<3, 2, true> : &PackSamples<3, 1, true>;
    case 6:
        return wide ? &PackSamples<4, 2, true> : &PackSamples<4, 1, true>;
    case 3:
        return wide ? nullptr : &PackSamples<1, 1, false>;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Filters.

// The predictor of byte i from its left neighbour a, the byte above b and the upper-left c; the
// first pixel of a row has no left and upper-left bytes and predicts with 0 for them.
template <int Type> inline uint8_t Predict(int a, int b, int c) {
    if constexpr (Type == 1)
        return static_cast<uint8_t>(a);
    if constexpr (Type == 2)
        return static_cast<uint8_t>(b);
    // The sum is taken in int to keep its ninth bit: 200 and 100 predict 150, where a sum cut to a
    // byte would give 22.
    if constexpr (Type == 3)
        return static_cast<uint8_t>((a + b) >> 1);
    return PaethPredictor(a, b, c);
}

// A filtered byte read as a signed value, by its magnitude: the usual measure of how well a
// row will compress.
[[nodiscard]] inline uint32_t Magnitude(uint8_t b) {
    return b < 128 ? b : 256u - b;
}

uint64_t RowCost(const uint8_t* row, size_t n) {
    uint64_t cost = 0;
    for (size_t i = 0; i < n; ++i)
        cost += Magnitude(row[i]);
    return cost;
}

// Writes filter Type of the row into out. With Counting it sums the cost and stops once the sum
// passes limit, as the filter can no longer win; the sum returned is then above limit.
template <int Type, bool Counting>
uint64_t ApplyFilter(const uint8_t* row, const uint8_t* previous, uint8_t* out, size_t n,
                     size_t bpp, uint64_t limit) {
    // The limit is tested once per block, which keeps the inner loop free of an exit. A block adds
    // at most 256 * 128 = 32768, so 32 bits hold blockCost.
    constexpr size_t kBlock = 256;
    uint64_t cost = 0;
    size_t i = 0;
    // The first pixel is handled apart because row[i - bpp] would lie before the row. Sub must not
    // read previous, which may be null when no filter needs the row above.
    for (; i < bpp && i < n; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - Predict<Type>(0, Type == 1 ? 0 : previous[i], 0));
        cost += Magnitude(out[i]);
    }
    while (i < n) {
        const size_t end = std::min(n, i + kBlock);
        uint32_t blockCost = 0;
        for (; i < end; ++i) {
            // The difference is stored modulo 256, and a reader adds the prediction back the same
            // way: 3 with a prediction of 5 is stored as 254.
            const uint8_t value = static_cast<uint8_t>(
                row[i] - Predict<Type>(row[i - bpp], Type == 1 ? 0 : previous[i],
                                       Type == 4 ? previous[i - bpp] : 0));
            out[i] = value;
            if constexpr (Counting)
                blockCost += Magnitude(value);
        }
        cost += blockCost;
        if (Counting && cost > limit)
            return cost;
    }
    return cost;
}

// Turns the run-time type and counting switch into one of eight template instances, so the byte
// loops test neither. The key for Average (3) with counting is 7. Type must be 1 to 4, as any
// other value lands in default and is filtered as Paeth.
uint64_t ApplyFilterType(int type, const uint8_t* row, const uint8_t* previous, uint8_t* out,
                         size_t n, size_t bpp, bool counting, uint64_t limit) {
    switch (type * 2 + (counting ? 1 : 0)) {
    case 2:
        return ApplyFilter<1, false>(row, previous, out, n, bpp, limit);
    case 3:
        return ApplyFilter<1, true>(row, previous, out, n, bpp, limit);
    case 4:
        return ApplyFilter<2, false>(row, previous, out, n, bpp, limit);
    case 5:
        return ApplyFilter<2, true>(row, previous, out, n, bpp, limit);
    case 6:
        return ApplyFilter<3, false>(row, previous, out, n, bpp, limit);
    case 7:
        return ApplyFilter<3, true>(row, previous, out, n, bpp, limit);
    case 8:
        return ApplyFilter<4, false>(row, previous, out, n, bpp, limit);
    default:
        return ApplyFilter<4, true>(row, previous, out, n, bpp, limit);
    }
}

// Filters the packed current row and returns the row to compress (filter byte first): the one
// allowed filter, or among several the one of least cost, ties going to the earlier of None,
// Sub, Up, Average, Paeth.
uint8_t* FilterPngRow(PngCodecState* state) {
    // Not 0 here, because WritePngHeader turns an empty choice into all filters. With 0 the loop
    // below would find no candidate and null would be returned.
    const uint32_t allowed = state->flags & PNG_FILTER_ALL;
    const size_t n = static_cast<size_t>(state->rowBytes) - 1;
    const size_t bpp = static_cast<size_t>((state->bitsPerPixel + 7) / 8);
    const uint8_t* row = state->currentRow + 1;
    const uint8_t* previous = state->previousRow != nullptr ? state->previousRow + 1 : nullptr;
    struct Candidate {
        uint32_t bit;
        int type;
        uint8_t* out;
    };
    const Candidate candidates[4] = {{PNG_FILTER_SUB, 1, state->subRow},
                                     {PNG_FILTER_UP, 2, state->upRow},
                                     {PNG_FILTER_AVERAGE, 3, state->averageRow},
                                     {PNG_FILTER_PAETH, 4, state->paethRow}};

    if (allowed == PNG_FILTER_NONE)
        return state->currentRow;
    // Clearing the lowest set bit leaves 0 only if no other bit was set. A sole filter has no
    // rival, so it runs without counting and is returned at once.
    const bool single = (allowed & (allowed - 1)) == 0;
    uint8_t* best = nullptr;
    uint64_t bestCost = UINT64_MAX;
    // None needs no filtering, so its cost sets the first limit for the others. Without it the
    // limit stays at UINT64_MAX and the first allowed filter becomes best, so best is not null at
    // the end.
    if (!single && (allowed & PNG_FILTER_NONE)) {
        best = state->currentRow;
        bestCost = RowCost(row, n);
    }
    for (const Candidate& candidate : candidates) {
        if (!(allowed & candidate.bit))
            continue;
        uint64_t cost = ApplyFilterType(candidate.type, row, previous, candidate.out + 1, n, bpp,
                                        !single, bestCost);
        if (single)
            return candidate.out;
        // A filter stopped early returns a sum above bestCost and fails this test, which matters
        // because its output row is incomplete. The strict comparison leaves a tie with the
        // earlier filter.
        if (cost < bestCost) {
            bestCost = cost;
            best = candidate.out;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Writing.

bool WriteBytes(PngCodecState* state, const void* data, uint32_t count) {
    // An empty write succeeds without touching the stream, which lets WritePngChunk pass on the
    // null data of IEND.
    if (count == 0 || state->stream->Write(data, count))
        return true;
    return Fail(state, StreamError(state->stream, ERROR_WRITE_FAULT));
}

bool WriteBigEndian32(PngCodecState* state, uint32_t value) {
    uint8_t bytes[4];
    StoreBe32(bytes, value);
    return WriteBytes(state, bytes, 4);
}

// The head of an IDAT chunk whose length is patched when the chunk is closed.
bool OpenImageDataChunk(PngCodecState* state) {
    static const uint8_t head[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    if (!WriteBytes(state, head, 8))
        return false;
    std::memcpy(state->chunkType, head + 4, 4);
    // A chunk's checksum covers its type and data but not its length, so patching the length later
    // leaves it valid.
    state->crc = crc32(crc32(0, Z_NULL, 0), head + 4, 4);
    // While writing, this field counts the data bytes already in the open chunk, not those left.
    state->chunkBytesLeft = 0;
    return true;
}

// Ends the open IDAT chunk. The stream must stand right after the chunk's data on entry and must
// be able to seek, as the length is filled in afterwards.
bool CloseImageDataChunk(PngCodecState* state) {
    const int64_t length = state->chunkBytesLeft;
    CByteStream* stream = state->stream;
    if (!WriteBigEndian32(state, state->crc))
        return false;
    // Back over the checksum (4), the data, the type (4) and the length field (4). With 100 data
    // bytes that is 112; once the length is written, 108 forward reaches the chunk's end again.
    if (!stream->Seek(-(length + 12), 1))
        return Fail(state, StreamError(stream, ERROR_SEEK));
    if (!WriteBigEndian32(state, static_cast<uint32_t>(length)))
        return false;
    if (!stream->Seek(length + 8, 1))
        return Fail(state, StreamError(stream, ERROR_SEEK));
    return true;
}

// Hands the compressed bytes that deflate left in the I/O buffer to the IDAT chunk.
bool DrainCompressedOutput(PngCodecState* state) {
    const uint32_t count = static_cast<uint32_t>(state->ioBufferSize) - state->zlib.avail_out;
    if (count > 0) {
        // A buffer's worth is not split: if it would pass the limit, a new chunk is begun for it.
        // An empty chunk takes it whatever its size, which avoids closing a chunk without data.
        if (state->chunkBytesLeft > 0 && count > state->idatChunkLimit - state->chunkBytesLeft &&
            (!CloseImageDataChunk(state) || !OpenImageDataChunk(state)))
            return false;
        if (!WriteBytes(state, state->ioBuffer, count))
            return false;
        state->crc = crc32(state->crc, state->ioBuffer, count);
        state->chunkBytesLeft += count;
    }
    state->zlib.next_out = state->ioBuffer;
    state->zlib.avail_out = static_cast<uInt>(state->ioBufferSize);
    return true;
}

} // namespace

// Creates the state with its deflate stream. On success the caller must release it with
// FreePngWriter; a state whose deflateInit failed is released here.
uint32_t CreatePngWriter(PngCodecState** state) {
    if (state == nullptr)
        return ERROR_INVALID_PARAMETER;
    uint32_t code = CreatePngState(state);
    if (code != 0)
        return code;
    int result = deflateInit(&(*state)->zlib, 9);
    if (result != Z_OK) {
        FreePngState(state);
        return result == Z_MEM_ERROR ? ERROR_NOT_ENOUGH_MEMORY : ZlibResultToError(result);
    }
    return 0;
}

// deflateEnd has to come first, because the zlib stream lies inside the state that FreePngState
// releases.
void FreePngWriter(PngCodecState** state) {
    if (state == nullptr || *state == nullptr)
        return;
    deflateEnd(&(*state)->zlib);
    FreePngState(state);
}

int WritePngChunk(PngCodecState* state, const char* type, const void* data, uint32_t length) {
    const auto* typeBytes = reinterpret_cast<const uint8_t*>(type);
    if (typeBytes == nullptr || !IsPngChunkTypeValid(typeBytes))
        return Fail(state, ERR_PNG_CHUNK_TYPE);
    if (length > 0 && data == nullptr)
        return Fail(state, ERROR_INVALID_PARAMETER);
    uint8_t head[8];
    StoreBe32(head, length);
    std::memcpy(head + 4, typeBytes, 4);
    uint32_t crc = crc32(crc32(0, Z_NULL, 0), head + 4, 4);
    // For a null buffer zlib's crc32 returns its start value 0, so an empty chunk such as IEND
    // must skip this call to keep the checksum of its type.
    if (length > 0)
        crc = crc32(crc, static_cast<const Bytef*>(data), length);
    return WriteBytes(state, head, 8) && WriteBytes(state, data, length) &&
           WriteBigEndian32(state, crc);
}

// Checks the parameters, allocates the row buffers and writes the signature and IHDR. It has to
// run before the other steps, which use the rowFunction, pixel size and filter flags it sets. The
// first write comes after the checks and allocations, so a refused image leaves the stream
// untouched.
int WritePngHeader(PngCodecState* state) {
    if (state->width == 0 || state->height == 0 || state->compressionMethod != 0 ||
        state->filterMethod != 0 || state->interlaceMethod > 1)
        return Fail(state, ERROR_INVALID_PARAMETER);
    state->rowFunction = ChoosePacker(state->colourType, state->bitDepth);
    if (state->rowFunction == nullptr)
        return Fail(state, ERR_UNSUPPORTED);
    state->channels = PngChannelCount(state->colourType);
    // At 16-bit RGBA this is 64. The size test below then admits widths up to 268435445, as
    // (268435445 + 8) * 64 / 8 + 16 = 2147483640 still fits in 32 signed bits.
    state->bitsPerPixel = state->bitDepth * state->channels;
    // Row sizes are kept in 32 bits; PNG's own limit on the sides is 2^31 - 1.
    if (state->width > PNG_MAX_CHUNK_BYTES || state->height > PNG_MAX_CHUNK_BYTES ||
        (int64_t{state->width} + 8) * state->bitsPerPixel / 8 + 16 > INT32_MAX)
        return Fail(state, ERROR_INVALID_PARAMETER);

    if (!(state->flags & PNG_FILTER_ALL))
        state->flags |= PNG_FILTER_ALL;
    const uint32_t allowed = state->flags;
    state->currentRow = AllocatePngRow(state);
    if (state->currentRow == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    if (allowed & (PNG_FILTER_UP | PNG_FILTER_AVERAGE | PNG_FILTER_PAETH)) {
        state->previousRow = AllocatePngRow(state);
        if (state->previousRow == nullptr)
            return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    }
    struct FilterRow {
        uint32_t bit;
        uint8_t type;
        uint8_t** row;
    };
    const FilterRow filterRows[4] = {{PNG_FILTER_SUB, 1, &state->subRow},
                                     {PNG_FILTER_UP, 2, &state->upRow},
                                     {PNG_FILTER_AVERAGE, 3, &state->averageRow},
                                     {PNG_FILTER_PAETH, 4, &state->paethRow}};
    // Only filters that may be tried get a buffer. The type byte is written once, as filtering
    // fills these rows from byte 1 on and the row swap leaves them alone.
    for (const FilterRow& filterRow : filterRows) {
        if (!(allowed & filterRow.bit))
            continue;
        *filterRow.row = AllocatePngRow(state);
        if (*filterRow.row == nullptr)
            return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
        (*filterRow.row)[0] = filterRow.type;
    }

    uint8_t header[13];
    StoreBe32(header, state->width);
    StoreBe32(header + 4, state->height);
    header[8] = state->bitDepth;
    header[9] = static_cast<uint8_t>(state->colourType);
    header[10] = state->compressionMethod;
    header[11] = state->filterMethod;
    header[12] = state->interlaceMethod;
    return WriteBytes(state, PNG_SIGNATURE, 8) && WritePngChunk(state, "IHDR", header, 13);
}

int WritePngPalette(PngCodecState* state, const RGBQUAD* entries, int32_t count) {
    // A PLTE without entries makes a file that no reader takes.
    if (entries == nullptr || count < 1)
        return Fail(state, ERR_PNG_NO_PALETTE);
    // PNG allows at most 256 entries, which also bounds rgb; further entries are dropped.
    count = std::min(count, 256);
    uint8_t rgb[3 * 256];
    for (int32_t i = 0; i < count; ++i) {
        rgb[3 * i] = entries[i].rgbRed;
        rgb[3 * i + 1] = entries[i].rgbGreen;
        rgb[3 * i + 2] = entries[i].rgbBlue;
    }
    return WritePngChunk(state, "PLTE", rgb, static_cast<uint32_t>(3 * count));
}

// Opens the first IDAT chunk and readies deflate. A palette has to be written before this, since
// an IDAT chunk stays open until FinishPngImageData.
int BeginPngImageData(PngCodecState* state) {
    if (!OpenImageDataChunk(state))
        return 0;
    // Filtered rows hold small values scattered over the byte range, which Z_FILTERED suits.
    const int strategy = (state->flags & PNG_FILTER_NONE) ? Z_DEFAULT_STRATEGY : Z_FILTERED;
    int result = deflateParams(&state->zlib, 9, strategy);
    if (result != Z_OK)
        return Fail(state, ZlibResultToError(result));
    state->zlib.next_out = state->ioBuffer;
    state->zlib.avail_out = static_cast<uInt>(state->ioBufferSize);
    return 1;
}

int WritePngRow(PngCodecState* state, uint8_t* imageRow) {
    state->rowFunction(state, imageRow);
    uint8_t* chosen = FilterPngRow(state);
    z_stream& zlib = state->zlib;
    zlib.next_in = chosen;
    zlib.avail_in = static_cast<uInt>(state->rowBytes);
    while (zlib.avail_in > 0) {
        int result = deflate(&zlib, Z_NO_FLUSH);
        if (result != Z_OK)
            return Fail(state, ZlibResultToError(result));
        // Emptying a full buffer in the same turn leaves room for the next deflate call, even one
        // made for the next row. Without room deflate returns Z_BUF_ERROR, which counts as a
        // failure here.
        if (zlib.avail_out == 0 && !DrainCompressedOutput(state))
            return 0;
    }
    // The predictors work on unfiltered bytes, so the packed row, not the chosen one, becomes the
    // row above. The next call packs over the older row.
    if (state->previousRow != nullptr)
        std::swap(state->previousRow, state->currentRow);
    return 1;
}

// Has deflate give out what it still holds. Z_OK means that output remains, so the buffer is
// drained and deflate called again until Z_STREAM_END.
int FinishPngImageData(PngCodecState* state) {
    for (;;) {
        int result = deflate(&state->zlib, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END)
            return Fail(state, ZlibResultToError(result));
        if (!DrainCompressedOutput(state))
            return 0;
        if (result == Z_STREAM_END)
            break;
    }
    deflateReset(&state->zlib);
    return CloseImageDataChunk(state);
}

int WritePngEnd(PngCodecState* state) {
    return WritePngChunk(state, "IEND", nullptr, 0);
}

// Saves the image and returns 0 or an error code. Without options the file is not interlaced and
// uses filter None; options without any filter bit lead to all filters.
uint32_t SavePngImage(CByteStream* stream, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    if (stream == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    int32_t colourType;
    switch (image->pixelFormat) {
    case PIXEL_PALETTE:
        colourType = 3;
        break;
    case PIXEL_GREY:
        colourType = image->hasAlpha ? 4 : 0;
        break;
    case PIXEL_RGB:
        colourType = image->hasAlpha ? 6 : 2;
        break;
    default:
        return ERR_UNSUPPORTED;
    }
    int32_t paletteCount = 0;
    const RGBQUAD* palette = colourType == 3 ? image->GetPalette(&paletteCount) : nullptr;
    // Refused before anything is written: a palette PNG without PLTE is not a valid file.
    if (colourType == 3 && (palette == nullptr || paletteCount < 1))
        return ERR_PNG_NO_PALETTE;

    PngCodecState* state = nullptr;
    uint32_t code = CreatePngWriter(&state);
    if (code != 0)
        return code;
    // Set up only once the writer exists, as CreatePngWriter cleans up after a failed deflateInit
    // itself. The returns below read state->error before the guard releases the state.
    ScopeGuard guard([&] { FreePngWriter(&state); });
    const auto* saveOptions = static_cast<const PngSaveOptions*>(options);
    state->stream = stream;
    state->width = static_cast<uint32_t>(std::max(image->width, 0));
    state->height = static_cast<uint32_t>(std::max(image->rowCount, 0));
    // A depth the byte cannot hold is no depth PNG has.
    state->bitDepth = image->bitsPerChannel > 0 && image->bitsPerChannel < 256
                          ? static_cast<uint8_t>(image->bitsPerChannel)
                          : 0;
    state->colourType = colourType;
    state->interlaceMethod =
        saveOptions != nullptr ? static_cast<uint8_t>(saveOptions->interlaced & 0xFF) : 0;
    state->flags = saveOptions != nullptr
                       ? static_cast<uint32_t>(saveOptions->filters) & PNG_FILTER_ALL
                       : PNG_FILTER_NONE;

    if (!WritePngHeader(state))
        return state->error;
    if (palette != nullptr && !WritePngPalette(state, palette, paletteCount))
        return state->error;
    if (!BeginPngImageData(state))
        return state->error;

    CodecProgress steps(progress);
    steps.Begin(CountPngPassRows(state));
    const bool interlaced = state->interlaceMethod == 1;
    const int32_t height = static_cast<int32_t>(state->height);
    for (int32_t pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        state->pass = pass;
        // In a small interlaced image a pass may have no pixels, and PNG stores nothing for it,
        // not even filter bytes.
        if (BeginPngPass(state) <= 0)
            continue;
        // PNG takes the row above the first row of a pass as zeros, so the last row of the pass
        // before must not serve as predictor. The filter byte is left alone.
        if (state->previousRow != nullptr)
            std::memset(state->previousRow + 1, 0, static_cast<size_t>(state->rowBytes) - 1);
        int32_t firstRow, rowStep, firstColumn, columnStep;
        GetPngPassGeometry(state, &firstRow, &rowStep, &firstColumn, &columnStep);
        // Rows are taken in the order of the pass: a first row of 4 and a step of 8 visit image
        // rows 4, 12, 20 and so on.
        for (int32_t y = firstRow; y < height; y += rowStep) {
            uint8_t* row = LockRowForRead(image, y);
            if (row == nullptr)
                return image->lastError;
            if (!WritePngRow(state, row))
                return state->error;
            if (steps.Step(0) == ERR_CANCELLED)
                return ERR_CANCELLED;
        }
    }
    if (!FinishPngImageData(state) || !WritePngEnd(state))
        return state->error;
    return 0;
}
