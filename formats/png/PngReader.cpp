#include "formats/png/PngCodecInternal.h"

#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/MemoryPool.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "formats/ZlibSupport.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Row unpackers: the current row's samples into a destination image row, at the pass's columns.

constexpr int kOutGrey = 0;
constexpr int kOutRgb = 2;
constexpr int kOutPalette = 3;
constexpr int kOutRgba = 6;

int32_t OutputChannels(int32_t outputType) {
    switch (outputType) {
    case kOutRgb:
        return 3;
    case kOutRgba:
        return 4;
    default:
        return 1;
    }
}

struct DestinationColumns {
    uint8_t* first;
    ptrdiff_t stride;
};

DestinationColumns ColumnsOf(const PngCodecState* state, uint8_t* destination, int32_t pixelBytes) {
    int32_t firstRow, rowStep, firstColumn, columnStep;
    GetPngPassGeometry(state, &firstRow, &rowStep, &firstColumn, &columnStep);
    return {destination + static_cast<ptrdiff_t>(firstColumn) * pixelBytes,
            static_cast<ptrdiff_t>(columnStep) * pixelBytes};
}

// One output sample from sample index `sample` of a pixel. The row's 16-bit samples are
// little-endian by now, so an 8-bit output takes the second, high byte.
template <int InBytes, int OutBytes>
inline void PutSample(uint8_t* out, const uint8_t* in, int sample) {
    if constexpr (OutBytes == 2) {
        out[0] = in[2 * sample];
        out[1] = in[2 * sample + 1];
    } else if constexpr (InBytes == 2) {
        out[0] = in[2 * sample + 1];
    } else {
        out[0] = in[sample];
    }
}

// Grey, grey+alpha, RGB and RGBA rows of 8 or 16 bits.
template <int InChannels, int InBytes, int OutType, int OutBytes>
void UnpackSamples(PngCodecState* state, uint8_t* destination) {
    constexpr int outPixel = (OutType == kOutGrey ? 1 : OutType == kOutRgb ? 3 : 4) * OutBytes;
    constexpr int red = 0;
    constexpr int green = InChannels >= 3 ? 1 : 0;
    constexpr int blue = InChannels >= 3 ? 2 : 0;
    constexpr int alpha = InChannels - 1; // used only for grey+alpha and RGBA input
    DestinationColumns columns = ColumnsOf(state, destination, outPixel);
    const uint8_t* in = state->currentRow + 1;
    uint8_t* out = columns.first;
    for (int32_t i = 0; i < state->rowPixels;
         ++i, in += InChannels * InBytes, out += columns.stride) {
        if constexpr (OutType == kOutGrey) {
            PutSample<InBytes, OutBytes>(out, in, 0);
        } else {
            PutSample<InBytes, OutBytes>(out, in, blue);
            PutSample<InBytes, OutBytes>(out + OutBytes, in, green);
            PutSample<InBytes, OutBytes>(out + 2 * OutBytes, in, red);
            if constexpr (OutType == kOutRgba)
                PutSample<InBytes, OutBytes>(out + 3 * OutBytes, in, alpha);
        }
    }
}

enum PackedOutput { kPackedGrey, kPackedGreyAsRgb, kPackedIndex, kPackedPaletteRgb };

// Grey and palette rows of 1, 2, 4 and 8 bits, most significant sample first.
template <int Bits, PackedOutput Output>
void UnpackPacked(PngCodecState* state, uint8_t* destination) {
    constexpr int mask = (1 << Bits) - 1;
    // Scales a grey sample to the full 8-bit range: 1 to 255, 3 to 255, 15 to 255.
    constexpr int scale = Bits == 1 ? 255 : Bits == 2 ? 0x55 : Bits == 4 ? 0x11 : 1;
    constexpr int outPixel = Output == kPackedGreyAsRgb || Output == kPackedPaletteRgb ? 3 : 1;
    DestinationColumns columns = ColumnsOf(state, destination, outPixel);
    const uint8_t* in = state->currentRow + 1;
    const RGBQUAD* palette = state->palette;
    uint8_t* out = columns.first;
    const int32_t pixels = state->rowPixels;
    for (int32_t i = 0; i < pixels; ++i, out += columns.stride) {
        const int32_t bit = i * Bits;
        const int value = (in[bit >> 3] >> (8 - Bits - (bit & 7))) & mask;
        if constexpr (Output == kPackedGrey) {
            out[0] = static_cast<uint8_t>(value * scale);
        } else if constexpr (Output == kPackedGreyAsRgb) {
            out[0] = out[1] = out[2] = static_cast<uint8_t>(value * scale);
        } else if constexpr (Output == kPackedIndex) {
            out[0] = static_cast<uint8_t>(value);
        } else {
            // The table has 256 entries, those beyond the palette's count zero.
            const RGBQUAD& entry = palette[value];
            out[0] = entry.rgbBlue;
            out[1] = entry.rgbGreen;
            out[2] = entry.rgbRed;
        }
    }
}

template <int Bits> PngRowFunction PackedUnpacker(bool palette, int32_t outputType) {
    if (palette)
        return outputType == kOutPalette ? &UnpackPacked<Bits, kPackedIndex>
                                         : &UnpackPacked<Bits, kPackedPaletteRgb>;
    return outputType == kOutGrey ? &UnpackPacked<Bits, kPackedGrey>
                                  : &UnpackPacked<Bits, kPackedGreyAsRgb>;
}

template <int InChannels, int InBytes>
PngRowFunction SampleUnpacker(int32_t outputType, int32_t outputBits) {
    const bool wide = InBytes == 2 && outputBits == 16;
    switch (outputType) {
    case kOutGrey:
        if constexpr (InChannels <= 2)
            return wide ? &UnpackSamples<InChannels, InBytes, kOutGrey, 2>
                        : &UnpackSamples<InChannels, InBytes, kOutGrey, 1>;
        return nullptr;
    case kOutRgb:
        return wide ? &UnpackSamples<InChannels, InBytes, kOutRgb, 2>
                    : &UnpackSamples<InChannels, InBytes, kOutRgb, 1>;
    case kOutRgba:
        if constexpr (InChannels == 2 || InChannels == 4)
            return wide ? &UnpackSamples<InChannels, InBytes, kOutRgba, 2>
                        : &UnpackSamples<InChannels, InBytes, kOutRgba, 1>;
        return nullptr;
    default:
        return nullptr;
    }
}

template <int InChannels>
PngRowFunction WholeSampleUnpacker(int32_t depth, int32_t outputType, int32_t outputBits) {
    if (depth == 8)
        return SampleUnpacker<InChannels, 1>(outputType, outputBits);
    if (depth == 16)
        return SampleUnpacker<InChannels, 2>(outputType, outputBits);
    return nullptr;
}

// The unpacker of a file layout and output, or null for a layout PNG does not define.
PngRowFunction ChooseUnpacker(int32_t colourType, int32_t depth, int32_t outputType,
                              int32_t outputBits) {
    switch (colourType) {
    case 0:
        switch (depth) {
        case 1:
            return PackedUnpacker<1>(false, outputType);
        case 2:
            return PackedUnpacker<2>(false, outputType);
        case 4:
            return PackedUnpacker<4>(false, outputType);
        default:
            return WholeSampleUnpacker<1>(depth, outputType, outputBits);
        }
    case 3:
        switch (depth) {
        case 1:
            return PackedUnpacker<1>(true, outputType);
        case 2:
            return PackedUnpacker<2>(true, outputType);
        case 4:
            return PackedUnpacker<4>(true, outputType);
        case 8:
            return PackedUnpacker<8>(true, outputType);
        default:
            return nullptr;
        }
    case 2:
        return WholeSampleUnpacker<3>(depth, outputType, outputBits);
    case 4:
        return WholeSampleUnpacker<2>(depth, outputType, outputBits);
    case 6:
        return WholeSampleUnpacker<4>(depth, outputType, outputBits);
    default:
        return nullptr;
    }
}

// The PNG colour type of the unpacked rows for a file's colour type and the caller's request.
int32_t ChooseOutputType(int32_t colourType, int32_t request) {
    if (request == kOutRgba)
        return colourType == 4 || colourType == 6 ? kOutRgba : kOutRgb;
    if (request == kOutRgb)
        return kOutRgb;
    switch (colourType) {
    case 0:
    case 4:
        return kOutGrey;
    case 3:
        return kOutPalette;
    default:
        return kOutRgb;
    }
}

// ---------------------------------------------------------------------------------------------
// Unfiltering, bytewise over the row's n bytes after the filter byte.

void UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* previous, size_t n, size_t bpp) {
    switch (type) {
    case 1:
        for (size_t i = bpp; i < n; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = static_cast<uint8_t>(row[i] + previous[i]);
        break;
    case 3:
        for (size_t i = 0; i < bpp && i < n; ++i)
            row[i] = static_cast<uint8_t>(row[i] + (previous[i] >> 1));
        for (size_t i = bpp; i < n; ++i)
            row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + previous[i]) >> 1));
        break;
    case 4:
        // Left and upper-left are 0 for the first pixel, which leaves up as the predictor.
        for (size_t i = 0; i < bpp && i < n; ++i)
            row[i] = static_cast<uint8_t>(row[i] + previous[i]);
        for (size_t i = bpp; i < n; ++i)
            row[i] = static_cast<uint8_t>(
                row[i] + PaethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
        break;
    default:
        // None, and the undefined types above 4, which are taken as unfiltered.
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading chunks.

// Reads exactly count bytes; a short read leaves the stream's error (38 at the end of the data).
bool ReadExact(PngCodecState* state, void* buffer, uint32_t count) {
    if (state->stream->Read(buffer, count) == count)
        return true;
    state->error = StreamError(state->stream);
    return false;
}

// Length and type of the next chunk; the CRC starts with the type of a critical chunk only,
// since ancillary CRCs are never compared.
bool ReadChunkHead(PngCodecState* state) {
    uint8_t head[8];
    if (!ReadExact(state, head, 8))
        return false;
    state->chunkBytesLeft = LoadBe32(head);
    std::memcpy(state->chunkType, head + 4, 4);
    state->crc = crc32(0, Z_NULL, 0);
    if (IsPngChunkCritical(state->chunkType))
        state->crc = crc32(state->crc, state->chunkType, 4);
    return true;
}

bool IsChunk(const PngCodecState* state, const char* type) {
    return std::memcmp(state->chunkType, type, 4) == 0;
}

// Reads count bytes of the current chunk's data into buffer, adding them to the CRC when asked.
bool ReadChunkData(PngCodecState* state, uint8_t* buffer, uint32_t count, bool withCrc) {
    if (!ReadExact(state, buffer, count))
        return false;
    state->chunkBytesLeft -= count;
    if (withCrc)
        state->crc = crc32(state->crc, buffer, count);
    return true;
}

bool SkipChunkData(PngCodecState* state, bool withCrc) {
    while (state->chunkBytesLeft > 0) {
        uint32_t piece = std::min<uint32_t>(state->chunkBytesLeft, state->ioBufferSize);
        if (!ReadChunkData(state, state->ioBuffer, piece, withCrc))
            return false;
    }
    return true;
}

// Reads the stored CRC; matches tells whether it equals the running one.
bool ReadChunkCrc(PngCodecState* state, bool* matches) {
    uint8_t stored[4];
    if (!ReadExact(state, stored, 4))
        return false;
    *matches = LoadBe32(stored) == state->crc;
    return true;
}

// Skips the rest of a chunk and checks its CRC when it is critical.
bool FinishChunk(PngCodecState* state) {
    const bool critical = IsPngChunkCritical(state->chunkType);
    bool matches;
    if (!SkipChunkData(state, critical) || !ReadChunkCrc(state, &matches))
        return false;
    return !critical || matches || Fail(state, ERR_PNG_BAD_CHUNK);
}

bool ReadPngHeader(PngCodecState* state) {
    if (state->chunkBytesLeft < 13)
        return Fail(state, ERR_PNG_BAD_CHUNK);
    uint8_t header[13];
    if (!ReadChunkData(state, header, 13, true) || !FinishChunk(state))
        return false;
    state->width = LoadBe32(header);
    state->height = LoadBe32(header + 4);
    state->bitDepth = header[8];
    state->colourType = header[9];
    state->compressionMethod = header[10];
    state->filterMethod = header[11];
    state->interlaceMethod = header[12];
    if (state->compressionMethod != 0 || state->filterMethod != 0 || state->interlaceMethod > 1)
        return Fail(state, ERR_PNG_BAD_HEADER);
    // The row buffers are sized from the width, so a hostile size is refused here, with the
    // codes the image would give for it.
    if (state->width == 0 || state->height == 0)
        return Fail(state, ERROR_INVALID_PARAMETER);
    if (state->width > MAX_IMAGE_SIDE || state->height > MAX_IMAGE_SIDE)
        return Fail(state, ERR_BAD_IMAGE_SIZE);
    state->flags |= PNG_READ_HEADER;

    const int32_t depth = state->bitDepth;
    state->outputBits = state->outputBits == 16 && depth == 16 ? 16 : 8;
    state->outputColourType = ChooseOutputType(state->colourType, state->outputColourType);
    state->rowFunction =
        ChooseUnpacker(state->colourType, depth, state->outputColourType, state->outputBits);
    if (state->rowFunction == nullptr)
        return Fail(state, ERR_UNSUPPORTED);
    state->channels = PngChannelCount(state->colourType);
    state->bitsPerPixel = depth * state->channels;

    state->previousRow = AllocatePngRow(state);
    state->currentRow = AllocatePngRow(state);
    if (state->previousRow == nullptr || state->currentRow == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

bool ReadPngPaletteChunk(PngCodecState* state) {
    const int32_t entries =
        static_cast<int32_t>(std::min<uint32_t>(state->chunkBytesLeft / 3, 256));
    if (state->palette == nullptr) {
        state->palette = static_cast<RGBQUAD*>(PoolAlloc(state->pool, 256 * sizeof(RGBQUAD)));
        if (state->palette == nullptr)
            return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
        std::memset(state->palette, 0, 256 * sizeof(RGBQUAD));
    }
    // Not the I/O buffer: skipping the rest of the chunk goes through that.
    uint8_t rgb[3 * 256];
    if (!ReadChunkData(state, rgb, static_cast<uint32_t>(3 * entries), true) || !FinishChunk(state))
        return false;
    for (int32_t i = 0; i < entries; ++i)
        state->palette[i] = {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
    // Indices beyond the count must give black also after a longer earlier palette.
    std::memset(state->palette + entries, 0, (256 - entries) * sizeof(RGBQUAD));
    state->paletteCount = entries;
    state->flags |= PNG_READ_PALETTE;
    return true;
}

// Hands inflate the next piece of the image data, moving on to the next IDAT chunk at the end
// of the current one.
bool RefillImageData(PngCodecState* state) {
    while (state->chunkBytesLeft == 0) {
        bool matches;
        if (!ReadChunkCrc(state, &matches))
            return false;
        if (!matches)
            return Fail(state, ERR_PNG_BAD_CHUNK);
        if (!ReadChunkHead(state))
            return false;
        if (!IsChunk(state, "IDAT"))
            return Fail(state, ERR_PNG_IMAGE_DATA);
    }
    uint32_t piece = std::min<uint32_t>(state->chunkBytesLeft, state->ioBufferSize);
    if (!ReadChunkData(state, state->ioBuffer, piece, true))
        return false;
    state->zlib.next_in = state->ioBuffer;
    state->zlib.avail_in = piece;
    return true;
}

// Inflates the current row; the count of bytes it got through out.
bool InflateRow(PngCodecState* state, uint32_t* produced) {
    z_stream& zlib = state->zlib;
    zlib.next_out = state->currentRow;
    zlib.avail_out = static_cast<uInt>(state->rowBytes);
    while (zlib.avail_out > 0) {
        // inflate goes first even without input: output held back from the last row may still
        // finish this one without another chunk.
        int result = inflate(&zlib, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            state->flags |= PNG_READ_ZLIB_ENDED;
            break;
        }
        if (result == Z_DATA_ERROR) {
            if (inflateSync(&zlib) == Z_OK)
                continue;
            return Fail(state, ZlibResultToError(Z_DATA_ERROR));
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            return Fail(state, ZlibResultToError(result));
        if (zlib.avail_out == 0)
            break;
        if (zlib.avail_in == 0) {
            if (!RefillImageData(state))
                return false;
        } else if (result == Z_BUF_ERROR) {
            return Fail(state, ZlibResultToError(result));
        }
    }
    *produced = static_cast<uint32_t>(state->rowBytes) - zlib.avail_out;
    return true;
}

// Sets the pass's pixels of a destination row to 0, for rows the image data never reached.
void ClearPassPixels(PngCodecState* state, uint8_t* destination) {
    const int32_t pixelBytes = OutputChannels(state->outputColourType) * state->outputBits / 8;
    DestinationColumns columns = ColumnsOf(state, destination, pixelBytes);
    if (columns.stride == pixelBytes) {
        std::memset(columns.first, 0, static_cast<size_t>(state->rowPixels) * pixelBytes);
        return;
    }
    uint8_t* out = columns.first;
    for (int32_t i = 0; i < state->rowPixels; ++i, out += columns.stride)
        std::memset(out, 0, static_cast<size_t>(pixelBytes));
}

// Whether the file ends before its IEND chunk: inside the current IDAT chunk or a chunk after
// it, or right after one. Only the chunk heads are read, and the stream goes back to where it
// was. 0 or the stream's error.
[[nodiscard]] uint32_t FindCutBeforeEnd(PngCodecState* state, bool* cut) {
    CByteStream* stream = state->stream;
    const int64_t length = stream->GetLength64();
    const int64_t resume = stream->Tell();
    int64_t next = resume + int64_t{state->chunkBytesLeft} + 4;
    *cut = false;
    uint32_t code = 0;
    for (;;) {
        if (length - next < 8) {
            *cut = true;
            break;
        }
        uint8_t head[8];
        if (!stream->Seek(next, 0) || stream->Read(head, 8) != 8) {
            code = StreamError(stream);
            break;
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        next += 12 + int64_t{LoadBe32(head)};
    }
    if (!stream->Seek(resume, 0) && code == 0)
        code = StreamError(stream);
    return code;
}

} // namespace

uint32_t CreatePngReader(PngCodecState** state) {
    if (state == nullptr)
        return ERROR_INVALID_PARAMETER;
    uint32_t code = CreatePngState(state);
    if (code != 0)
        return code;
    int result = inflateInit(&(*state)->zlib);
    if (result != Z_OK) {
        FreePngState(state);
        return result == Z_MEM_ERROR ? ERROR_NOT_ENOUGH_MEMORY : ZlibResultToError(result);
    }
    return 0;
}

void FreePngReader(PngCodecState** state) {
    if (state == nullptr || *state == nullptr)
        return;
    inflateEnd(&(*state)->zlib);
    FreePngState(state);
}

int ReadPngSignature(PngCodecState* state) {
    if (state->stream == nullptr || !state->stream->IsOpen())
        return Fail(state, ERROR_NOT_READY);
    uint8_t signature[8];
    if (!ReadExact(state, signature, 8))
        return 0;
    if (std::memcmp(signature, PNG_SIGNATURE, 8) != 0)
        return Fail(state, ERR_PNG_SIGNATURE);
    return 1;
}

int ReadPngHeaderChunks(PngCodecState* state) {
    for (;;) {
        if (!ReadChunkHead(state))
            return 0;
        if (IsChunk(state, "IHDR")) {
            // A second header would resize the rows under a palette and a request meant for
            // the first.
            if (state->flags & PNG_READ_HEADER)
                return Fail(state, ERR_PNG_BAD_HEADER);
            if (!ReadPngHeader(state))
                return 0;
        } else if (IsChunk(state, "PLTE")) {
            if (!ReadPngPaletteChunk(state))
                return 0;
        } else if (IsChunk(state, "IDAT")) {
            if (!(state->flags & PNG_READ_HEADER))
                return Fail(state, ERR_PNG_IMAGE_DATA);
            // A palette of no entries is no palette: every index would be out of range.
            if (state->colourType == 3 && (state->palette == nullptr || state->paletteCount == 0))
                return Fail(state, ERR_PNG_NO_PALETTE);
            state->flags |= PNG_READ_IMAGE_DATA;
            return 1;
        } else if (IsChunk(state, "IEND")) {
            return Fail(state, ERR_PNG_NO_IMAGE_DATA);
        } else if (!IsPngChunkTypeValid(state->chunkType)) {
            return Fail(state, ERR_PNG_BAD_CHUNK);
        } else if (!FinishChunk(state)) {
            // Unknown chunks, critical ones too, are skipped; only their CRC counts.
            return 0;
        }
    }
}

int DecodePngRow(PngCodecState* state, uint8_t* destination) {
    if (state->flags & PNG_READ_ZLIB_ENDED) {
        ClearPassPixels(state, destination);
        return 1;
    }
    uint32_t produced = 0;
    if (!InflateRow(state, &produced))
        return 0;
    if (produced == 0) {
        ClearPassPixels(state, destination);
        return 1;
    }
    uint8_t* row = state->currentRow;
    const size_t rowBytes = static_cast<size_t>(state->rowBytes);
    // The image data ended within the row: the rest of it is zero, not an earlier row's bytes.
    std::memset(row + produced, 0, rowBytes - produced);
    if (state->bitDepth == 16)
        SwapBytes16InPlace(row + 1, state->rowPixels * state->channels);
    UnfilterRow(row[0], row + 1, state->previousRow + 1, rowBytes - 1,
                static_cast<size_t>((state->bitsPerPixel + 7) / 8));
    state->rowFunction(state, destination);
    std::swap(state->previousRow, state->currentRow);
    return 1;
}

int EndPngImageData(PngCodecState* state) {
    inflateReset(&state->zlib);
    state->zlib.avail_in = 0;
    bool matches;
    if (!SkipChunkData(state, true) || !ReadChunkCrc(state, &matches))
        return 0;
    if (!matches)
        return Fail(state, ERR_PNG_BAD_CHUNK);
    state->flags &= ~PNG_READ_ZLIB_ENDED;
    return 1;
}

int ReadPngTrailingChunks(PngCodecState* state) {
    for (;;) {
        if (!ReadChunkHead(state))
            return 0;
        if (!IsPngChunkTypeValid(state->chunkType))
            return Fail(state, ERR_PNG_BAD_CHUNK);
        if (IsChunk(state, "IEND")) {
            bool matches;
            if (!SkipChunkData(state, false) || !ReadChunkCrc(state, &matches))
                return 0;
            state->flags |= PNG_READ_END;
            return 1;
        }
        if (!FinishChunk(state))
            return 0;
    }
}

uint32_t LoadPngImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    image->pageCount = 1;
    image->pageIndex = 0;
    if (image->loadFlags & LOADFLAG_COUNT_PAGES)
        return 0;

    PngCodecState* state = nullptr;
    uint32_t code = CreatePngReader(&state);
    if (code != 0)
        return code;
    ScopeGuard guard([&] { FreePngReader(&state); });
    state->stream = stream;
    state->outputBits = image->bitsPerChannel;
    state->outputColourType =
        image->pixelFormat == PIXEL_RGB ? (image->hasAlpha ? kOutRgba : kOutRgb) : -1;
    if (!ReadPngSignature(state) || !ReadPngHeaderChunks(state))
        return state->error;
    // A header whose rows the rest of the file could not hold even at deflate's best is refused
    // before the rows are made, instead of decoding 30000 x 30000 pixels of nothing. Only a
    // file whole up to its IEND makes the header the liar: in a file cut short the rows run
    // into its end, and that is what the load would report once it got there.
    if (!StreamCanHold(stream, CountPngImageDataBytes(state), kDeflateDensest)) {
        bool cut = false;
        if (uint32_t failure = FindCutBeforeEnd(state, &cut); failure != 0)
            return failure;
        return cut ? ERROR_HANDLE_EOF : ERR_BAD_IMAGE_SIZE;
    }

    image->sourceBitsPerPixel = state->bitsPerPixel;
    image->hasAlpha = state->outputColourType == kOutRgba ? 1 : 0;
    image->bitsPerChannel = state->outputBits;
    switch (state->outputColourType) {
    case kOutGrey:
        image->pixelFormat = PIXEL_GREY;
        break;
    case kOutPalette:
        image->pixelFormat = PIXEL_PALETTE;
        if (!image->SetPalette(state->palette, state->paletteCount))
            return image->lastError;
        break;
    default:
        image->pixelFormat = PIXEL_RGB;
        break;
    }
    if (!image->Create(static_cast<int32_t>(state->width), static_cast<int32_t>(state->height)))
        return image->lastError;

    CodecProgress steps(progress);
    steps.Begin(CountPngPassRows(state));
    const bool interlaced = state->interlaceMethod == 1;
    // Interlaced rows are read back, so that the pixels of earlier passes stay.
    const uint32_t lockFlags = interlaced ? ROWLOCK_WRITE | ROWLOCK_LOAD : ROWLOCK_WRITE;
    const int32_t height = static_cast<int32_t>(state->height);
    bool reachedEnd = false;
    int32_t endRow = 0;
    for (int32_t pass = 0; pass < (interlaced ? 7 : 1) && !reachedEnd; ++pass) {
        state->pass = pass;
        if (BeginPngPass(state) <= 0)
            continue;
        std::memset(state->previousRow + 1, 0, static_cast<size_t>(state->rowBytes) - 1);
        int32_t firstRow, rowStep, firstColumn, columnStep;
        GetPngPassGeometry(state, &firstRow, &rowStep, &firstColumn, &columnStep);
        for (int32_t y = firstRow; y < height; y += rowStep) {
            if (state->flags & PNG_READ_ZLIB_ENDED) {
                reachedEnd = true;
                endRow = y;
                break;
            }
            int32_t count = 1;
            uint8_t** entry = image->LockRows(y, &count, lockFlags);
            if (entry == nullptr)
                return image->lastError;
            if (!DecodePngRow(state, *entry))
                return state->error;
            image->dirty = 1;
            if (steps.Step(0) == ERR_CANCELLED)
                return ERR_CANCELLED;
        }
    }
    // The image data ended early: the rows it did not reach are set to 0. Rows outside the
    // window are zero in the swap file already, but the window's slots may still hold earlier
    // rows. Interlaced rows are read back, so there only the pixels of later passes are
    // missing, and they are zero too.
    if (reachedEnd && !interlaced) {
        int32_t count = height - endRow;
        uint8_t** rows = image->LockRows(endRow, &count, ROWLOCK_WRITE);
        if (rows == nullptr)
            return image->lastError;
        for (int32_t i = 0; i < count; ++i)
            std::memset(rows[i], 0, static_cast<size_t>(image->rowBytes));
        image->dirty = 1;
    }

    // What follows the image data cannot change the pixels; only the CRC of the image data's
    // own chunk still decides, as a damaged chunk may have given damaged rows.
    if (!EndPngImageData(state)) {
        if (state->error == ERR_PNG_BAD_CHUNK)
            return ERR_PNG_BAD_CHUNK;
        return 0;
    }
    (void)ReadPngTrailingChunks(state); // see above: nothing after the data decides
    return 0;
}
