/*
 * Encodes a bilevel, palette or grey image as a single-frame GIF with LZW compression.
 * SaveGifImage sets up one GifCodec and runs the steps in a fixed order: header, optional control
 * extension, image header, rows, trailer. Pixels pass from the row functions through the string
 * table to the bit packer, then into data blocks of up to 255 bytes that go to the stream. All of
 * these stages keep their position in the shared GifCodec, so the image header must reset it
 * before the first row is encoded.
 */
#include "formats/gif/GifCodec.h"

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

// Records the stream's error in the state, with a write fault as the fallback, so callers only
// have to pass the false on.
bool WriteBytes(GifCodec* state, const void* bytes, uint32_t n) {
    if (state->stream->Write(bytes, n))
        return true;
    state->error = StreamError(state->stream, ERROR_WRITE_FAULT);
    return false;
}

// The block pointer doubles as the sign that InitGifWriter got its tables.
bool WriterReady(GifCodec* state) {
    return state->stream != nullptr && state->stream->IsOpen() && state->block != nullptr;
}

// The colour table of the size code, red, green, blue per entry, zero beyond the colours.
bool WriteColorTable(GifCodec* state, int32_t sizeCode) {
    // 768 bytes hold 256 entries of three, so the size code must not exceed 8, which is the most
    // GifColorSizeCode returns.
    uint8_t table[768] = {};
    const int32_t entries = 1 << sizeCode;
    for (int32_t i = 0; i < std::min(entries, state->colorCount); ++i) {
        table[3 * i] = state->palette[i].rgbRed;
        table[3 * i + 1] = state->palette[i].rgbGreen;
        table[3 * i + 2] = state->palette[i].rgbBlue;
    }
    return WriteBytes(state, table, static_cast<uint32_t>(3 * entries));
}

// Byte 0 of the block is its length and the data starts at byte 1, so one write covers both. An
// empty block is skipped because a zero length would end the image data.
bool FlushBlock(GifCodec* state) {
    if (state->blockLength == 0)
        return true;
    state->block[0] = static_cast<uint8_t>(state->blockLength);
    const uint32_t bytes = static_cast<uint32_t>(state->blockLength + 1);
    // Cleared before the write, so the block counts as empty even if the write fails.
    state->blockLength = 0;
    return WriteBytes(state, state->block, bytes);
}

bool PutDataByte(GifCodec* state, uint8_t byte) {
    state->block[1 + state->blockLength++] = byte;
    return state->blockLength < 255 || FlushBlock(state);
}

// Codes are packed lowest bit first. Fewer than 8 bits remain between calls and a code has at most
// 12, so the buffer never holds more than 19 bits.
bool EmitCode(GifCodec* state, int32_t code) {
    state->bitBuffer |= static_cast<uint32_t>(code) << state->bitCount;
    state->bitCount += state->codeSize;
    while (state->bitCount >= 8) {
        if (!PutDataByte(state, static_cast<uint8_t>(state->bitBuffer)))
            return false;
        state->bitBuffer >>= 8;
        state->bitCount -= 8;
    }
    return true;
}

void ResetWriterTable(GifCodec* state) {
    // -1 marks a free slot. The prefix and suffix arrays need no clearing, since they are only
    // read through codes found in the hash.
    std::fill(state->hash, state->hash + GIF_HASH_SLOTS, int16_t{-1});
    state->nextFree = state->firstFree;
    state->codeSize = state->minCodeSize + 1;
    state->codeLimit = (1 << state->codeSize) - 1;
}

// Extends the current string by one pixel. If the table knows the longer string, its code becomes
// current and nothing is written; otherwise the current code is emitted, the longer string is
// added, and the pixel starts a new string.
bool EncodePixel(GifCodec* state, uint8_t pixel) {
    // Negative means no string is open yet, as at the start of an image.
    if (state->currentCode < 0) {
        state->currentCode = pixel;
        return true;
    }
    int32_t slot = (state->currentCode ^ (pixel << 8)) % GIF_HASH_SLOTS;
    for (;;) {
        const int32_t code = state->hash[slot];
        if (code < 0)
            break;
        if (state->prefix[code] == state->currentCode && state->suffix[code] == pixel) {
            state->currentCode = code;
            return true;
        }
        // Probing ends only at a match or a free slot, so GIF_HASH_SLOTS must exceed the number of
        // table entries and share no factor with 2039.
        slot = (slot + 2039) % GIF_HASH_SLOTS;
    }
    if (!EmitCode(state, state->currentCode))
        return false;
    if (state->nextFree < GIF_MAX_CODES) {
        const int32_t added = state->nextFree++;
        state->prefix[added] = static_cast<uint16_t>(state->currentCode);
        state->suffix[added] = pixel;
        // The probe stopped at this free slot, so the new entry is found there by the next search
        // for the same pair.
        state->hash[slot] = static_cast<int16_t>(added);
        // Widening waits until the added code no longer fits, because the decoder's table runs one
        // entry behind. With 9-bit codes the limit is 511, so adding 512 makes the next code 10
        // bits wide. The last code, 4095, still fits in 12.
        if (added > state->codeLimit) {
            ++state->codeSize;
            state->codeLimit = (1 << state->codeSize) - 1;
        }
    } else {
        // The table is full: a clear code, still at 12 bits, starts a new one.
        if (!EmitCode(state, state->clearCode))
            return false;
        ResetWriterTable(state);
    }
    state->currentCode = pixel;
    return true;
}

bool EndImageData(GifCodec* state) {
    if (state->currentCode >= 0) {
        if (!EmitCode(state, state->currentCode))
            return false;
        // The decoder adds a table entry for that last code and widens its codes when the
        // table reaches the next power of two, so the end code comes at that width.
        if (state->nextFree == state->codeLimit + 1 && state->codeSize < 12)
            ++state->codeSize;
        state->currentCode = -1;
    }
    if (!EmitCode(state, state->endCode))
        return false;
    // The last partial byte goes out with its unused high bits zero.
    if (state->bitCount > 0 && !PutDataByte(state, static_cast<uint8_t>(state->bitBuffer)))
        return false;
    state->bitBuffer = 0;
    state->bitCount = 0;
    const uint8_t terminator = 0;
    // The zero byte is an empty block, which tells the decoder that the image data is over.
    return FlushBlock(state) && WriteBytes(state, &terminator, 1);
}

} // namespace

// Smallest code whose power of two holds the count, capped at 8: 5 colours give 3, a table of 8
// entries. Zero means no table, and a single colour still gets two entries.
int32_t GifColorSizeCode(int32_t count) {
    if (count <= 0)
        return 0;
    int32_t code = 1;
    while (code < 8 && (1 << code) < count)
        ++code;
    return code;
}

int InitGifWriter(GifCodec* state) {
    // Wipes the whole state, so the stream, sizes and options must be set after this call.
    std::memset(state, 0, sizeof *state);
    InitMemoryPool(&state->pool, 8);
    // One allocation holds all tables in this order: block, suffixes, prefixes, hash and 256
    // palette entries. The offsets below must change together with these sizes.
    constexpr int64_t bytes = 260 + 4096 + 8192 + 2 * GIF_HASH_SLOTS + 1024;
    auto* tables = static_cast<uint8_t*>(PoolAlloc(&state->pool, bytes));
    if (tables == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    std::memset(tables, 0, bytes);
    state->block = tables;
    state->suffix = tables + 260;
    state->prefix = reinterpret_cast<uint16_t*>(tables + 260 + 4096);
    state->hash = reinterpret_cast<int16_t*>(tables + 260 + 4096 + 8192);
    state->palette = reinterpret_cast<RGBQUAD*>(tables + 260 + 4096 + 8192 + 2 * GIF_HASH_SLOTS);
    state->currentCode = -1;
    return 1;
}

int WriteGifHeader(GifCodec* state) {
    if (!WriterReady(state))
        return Fail(state, ERROR_NOT_READY);
    const int32_t code = GifColorSizeCode(state->colorCount);
    uint8_t header[13] = {'G', 'I', 'F', '8', '9', 'a'};
    StoreLe16(header + 6, state->screenWidth);
    StoreLe16(header + 8, state->screenHeight);
    // The high bit announces a global table; the size code less one fills both the colour
    // resolution and the table size. Code 8 gives 0xF7.
    header[10] = code > 0 ? static_cast<uint8_t>(0x80 + (code - 1) * 16 + (code - 1)) : 0;
    header[11] = static_cast<uint8_t>(state->background);
    header[12] = 0;
    if (!WriteBytes(state, header, sizeof header))
        return 0;
    return code == 0 || WriteColorTable(state, code);
}

int WriteGifControlExtension(GifCodec* state) {
    if (!WriterReady(state))
        return Fail(state, ERROR_NOT_READY);
    uint8_t extension[8] = {0x21, 0xF9, 4};
    // Transparency is bit 0, user input bit 1 and disposal bits 2 to 4: a transparent image with
    // disposal 2 gives 9.
    extension[3] = static_cast<uint8_t>((state->hasTransparent & 1) | (state->userInput & 1) << 1 |
                                        (state->disposal & 7) << 2);
    StoreLe16(extension + 4, state->delay);
    extension[6] = static_cast<uint8_t>(state->transparentIndex);
    extension[7] = 0;
    return WriteBytes(state, extension, sizeof extension);
}

int WriteGifImageHeader(GifCodec* state) {
    if (!WriterReady(state))
        return Fail(state, ERROR_NOT_READY);
    const int32_t code = GifColorSizeCode(state->colorCount);
    uint8_t descriptor[10] = {0x2C};
    StoreLe16(descriptor + 1, state->imageLeft);
    StoreLe16(descriptor + 3, state->imageTop);
    StoreLe16(descriptor + 5, state->imageWidth);
    StoreLe16(descriptor + 7, state->imageHeight);
    descriptor[9] =
        static_cast<uint8_t>((state->interlaced ? 0x40 : 0) | (code > 0 ? 0x80 + code - 1 : 0));
    if (!WriteBytes(state, descriptor, sizeof descriptor))
        return 0;
    // The same palette is written again as the image's local table.
    if (code > 0 && !WriteColorTable(state, code))
        return 0;
    // GIF allows no minimum below 2, so a two-colour image uses 2: clear code 4, end code 5, first
    // free code 6, and codes starting at 3 bits. Without a table, 8 covers every byte value.
    state->minCodeSize = code == 0 ? 8 : code == 1 ? 2 : code;
    const uint8_t minimum = static_cast<uint8_t>(state->minCodeSize);
    if (!WriteBytes(state, &minimum, 1))
        return 0;
    state->clearCode = 1 << state->minCodeSize;
    state->endCode = state->clearCode + 1;
    state->firstFree = state->clearCode + 2;
    state->currentCode = -1;
    state->bitBuffer = 0;
    state->bitCount = 0;
    state->blockLength = 0;
    state->rowsDone = 0;
    ResetWriterTable(state);
    return EmitCode(state, state->clearCode);
}

// Returns the number of rows taken, or 0 on failure. Rows past the image height are dropped, and
// each pixel must be below the clear code.
int32_t WriteGifImageRows(GifCodec* state, uint8_t** rows, int32_t n) {
    // The clear code stays zero until the image header has been written.
    if (!WriterReady(state) || state->clearCode == 0) {
        state->error = ERROR_NOT_READY;
        return 0;
    }
    n = std::min(n, state->imageHeight - state->rowsDone);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t x = 0; x < state->imageWidth; ++x)
            if (!EncodePixel(state, rows[i][x]))
                return 0;
        // The last row closes the code stream by itself, so callers make no separate end call.
        if (++state->rowsDone == state->imageHeight && !EndImageData(state))
            return 0;
    }
    return std::max(n, 0);
}

int WriteGifTrailer(GifCodec* state) {
    if (!WriterReady(state))
        return Fail(state, ERROR_NOT_READY);
    const uint8_t trailer = 0x3B;
    return WriteBytes(state, &trailer, 1);
}

namespace {

// One image row as index bytes; bilevel rows are widened, most significant bit first.
[[nodiscard]] uint32_t FeedRow(CRasterImage* image, GifCodec* state, int32_t y) {
    uint8_t* row = LockRowForRead(image, y);
    if (row == nullptr)
        return image->lastError;
    if (image->pixelFormat == PIXEL_BILEVEL) {
        // Pixel 10, for example, is in byte 1, shifted right by 5.
        for (int32_t x = 0; x < image->width; ++x)
            state->rowBuffer[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        row = state->rowBuffer;
    }
    if (WriteGifImageRows(state, &row, 1) != 1)
        return state->error != 0 ? state->error : ERROR_WRITE_FAULT;
    return 0;
}

} // namespace

uint32_t WriteGifRows(CRasterImage* image, GifCodec* state, CProgressSink* progress) {
    CodecProgress steps(progress);
    steps.Begin(image->rowCount);
    for (int32_t y = 0; y < image->rowCount; ++y) {
        if (uint32_t failed = FeedRow(image, state, y))
            return state->error = failed;
        if (uint32_t cancelled = steps.Step(y + 1))
            return state->error = cancelled;
    }
    return 0;
}

// Feeds rows in GIF's four-pass order; the encoder just takes them as they come. Ten rows go out
// as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
uint32_t WriteGifRowsInterlaced(CRasterImage* image, GifCodec* state, CProgressSink* progress) {
    static const int32_t kPassStart[4] = {0, 4, 2, 1};
    static const int32_t kPassStep[4] = {8, 8, 4, 2};
    CodecProgress steps(progress);
    steps.Begin(image->rowCount);
    int32_t done = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (int32_t y = kPassStart[pass]; y < image->rowCount; y += kPassStep[pass]) {
            if (uint32_t failed = FeedRow(image, state, y))
                return state->error = failed;
            // Progress counts rows written, since y jumps about between passes.
            if (uint32_t cancelled = steps.Step(++done))
                return state->error = cancelled;
        }
    }
    return 0;
}

uint32_t SaveGifImage(CByteStream* stream, CRasterImage* image, const void* options,
                      CProgressSink* progress) {
    if (stream == nullptr || image == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (image->bitsPerChannel > 8 || image->hasAlpha ||
        (image->pixelFormat != PIXEL_BILEVEL && image->pixelFormat != PIXEL_PALETTE &&
         image->pixelFormat != PIXEL_GREY))
        return ERR_UNSUPPORTED;
    if (image->width < 1 || image->rowCount < 1)
        return ERROR_INVALID_PARAMETER;

    GifCodec codec;
    // The guard can stand before the setup because InitGifWriter clears the codec before anything
    // in it can fail.
    ScopeGuard scope([&] { FreeGifCodec(&codec); });
    if (!InitGifWriter(&codec))
        return codec.error;
    codec.stream = stream;
    codec.screenWidth = static_cast<uint16_t>(image->width);
    codec.screenHeight = static_cast<uint16_t>(image->rowCount);
    // Without options the zeroed state stands: not interlaced and no transparent colour.
    if (options != nullptr) {
        const auto* gif = static_cast<const GifSaveOptions*>(options);
        codec.interlaced = gif->interlaced != 0;
        // Only an index a colour table can have names a transparent colour.
        if (gif->transparentIndex >= 0 && gif->transparentIndex <= 255) {
            codec.hasTransparent = 1;
            codec.transparentIndex = gif->transparentIndex;
        }
    }

    switch (image->pixelFormat) {
    case PIXEL_BILEVEL:
        codec.palette[0] = {0, 0, 0, 0};
        codec.palette[1] = {255, 255, 255, 0};
        codec.colorCount = 2;
        codec.rowBuffer = static_cast<uint8_t*>(PoolAlloc(&codec.pool, image->width));
        if (codec.rowBuffer == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        break;
    case PIXEL_PALETTE: {
        codec.colorCount = image->CopyPalette(codec.palette, 256, 1);
        // Indices beyond the palette would be taken for control codes when the table, and so
        // the code size, is smaller than they are: the table grows to reach them, in black.
        int32_t highest = 0;
        // The scan stops at 255, as the table cannot grow further. With 4 colours and a pixel of
        // 9, the count becomes 10, the code size 4 and the clear code 16, safely above the pixel.
        for (int32_t y = 0; y < image->rowCount && highest < 255; ++y) {
            const uint8_t* row = LockRowForRead(image, y);
            if (row == nullptr)
                return image->lastError;
            highest = std::max<int32_t>(highest, *std::max_element(row, row + image->width));
        }
        codec.colorCount = std::max(codec.colorCount, highest + 1);
        break;
    }
    default:
        FillGreyColorTable(codec.palette, 8);
        codec.colorCount = 256;
        break;
    }
    codec.imageLeft = 0;
    codec.imageTop = 0;
    codec.imageWidth = codec.screenWidth;
    codec.imageHeight = codec.screenHeight;

    if (!WriteGifHeader(&codec))
        return codec.error;
    // The control extension applies to the image that follows it, so it has to come before the
    // image header.
    if ((codec.hasTransparent && !WriteGifControlExtension(&codec)) ||
        !WriteGifImageHeader(&codec)) {
        (void)WriteGifTrailer(&codec); // the header's failure is the one to report
        return codec.error;
    }
    const uint32_t result = codec.interlaced ? WriteGifRowsInterlaced(image, &codec, progress)
                                             : WriteGifRows(image, &codec, progress);
    // A partly written file still ends properly; the caller decides whether to keep it.
    const int ended = WriteGifTrailer(&codec);
    // A row failure or cancellation takes precedence over a trailer failure.
    if (result != 0)
        return result;
    return ended ? 0 : codec.error;
}
