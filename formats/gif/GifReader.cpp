#include "formats/gif/GifCodec.h"

#include "core/AppServices.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "formats/StreamBytes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

// An LZW code takes two bits at the least and stands for 4096 pixels at the most.
constexpr DensestCoding kLzwDensest{4096 * 4, 1};

bool ReadBytes(GifCodec* state, void* buffer, uint32_t n) {
    if (state->stream->Read(buffer, n) == n)
        return true;
    state->error = StreamError(state->stream);
    return false;
}

// The next byte, or -1 with the error set.
int32_t NextByte(GifCodec* state) {
    uint8_t byte;
    return ReadBytes(state, &byte, 1) ? byte : -1;
}

// Passes data sub-blocks up to and including the zero-length one that ends them.
bool SkipSubBlocks(GifCodec* state) {
    for (;;) {
        int32_t length = NextByte(state);
        if (length < 0)
            return false;
        if (length == 0)
            return true;
        if (!state->stream->Seek(length, 1)) {
            state->error = StreamError(state->stream);
            return false;
        }
    }
}

bool ReaderReady(GifCodec* state) {
    return state->stream != nullptr && state->stream->IsOpen() && state->block != nullptr;
}

// The next code of the current size, least significant bit first across sub-blocks, a byte
// taken only when its bits are needed; -1 at the zero-length sub-block or when a read fails
// (which sets the error).
int32_t ReadCodeAcrossBlocks(GifCodec* state) {
    while (state->bitCount < state->codeSize) {
        if (state->blockPosition >= state->blockLength) {
            int32_t length = NextByte(state);
            if (length <= 0) {
                if (length == 0)
                    state->dataOpen = 0;
                return -1;
            }
            if (!ReadBytes(state, state->block + 1, static_cast<uint32_t>(length)))
                return -1;
            state->blockLength = length;
            state->blockPosition = 0;
        }
        state->bitBuffer |= uint32_t{state->block[1 + state->blockPosition++]} << state->bitCount;
        state->bitCount += 8;
    }
    const int32_t code = static_cast<int32_t>(state->bitBuffer & ((1u << state->codeSize) - 1));
    state->bitBuffer >>= state->codeSize;
    state->bitCount -= state->codeSize;
    return code;
}

// Once the data has ended, every pixel still asked for is 0, and nothing more is read: what
// follows the image's data belongs to the next block.
void EndData(GifCodec* state) {
    state->dataEnded = 1;
    state->stackSize = 0;
}

void ResetTable(GifCodec* state) {
    state->codeSize = state->minCodeSize + 1;
    state->codeLimit = 1 << state->codeSize;
    state->nextFree = state->firstFree;
    state->previousCode = -1;
    state->tableSound = 1;
}

// Pushes the string of a code (root last) for the pixels after its first one; false with the
// data ended when the string cannot be held. Entries a damaged stream made may chain into each
// other in a loop, which the stack's size ends.
bool PushString(GifCodec* state, int32_t code) {
    uint8_t* const stack = state->stack;
    int32_t size = state->stackSize;
    if (code >= state->nextFree) {
        // Not in the table yet: the previous string followed by its own first pixel.
        stack[size++] = static_cast<uint8_t>(state->firstChar);
        code = state->previousCode;
    }
    while (code >= state->firstFree) {
        if (size >= GIF_MAX_CODES) {
            state->error = ERR_GIF_BAD_DATA;
            EndData(state);
            return false;
        }
        stack[size++] = state->suffix[code];
        code = state->prefix[code];
    }
    state->stackSize = size;
    state->firstChar = code;
    return true;
}

// Fills n image pixels (palette indices) in order, one whole code's string at a time. Each entry
// keeps the last 1 to 8 pixels of its string and the entry holding the rest, whose pieces are
// all 8 pixels long; a string is stored piece by piece from its end. A string running past n
// is stacked from the prefix chain and its rest handed out first in the next call.
void DecodePixels(GifCodec* state, uint8_t* out, int32_t n) {
    int32_t i = 0;
    while (i < n && state->stackSize > 0)
        out[i++] = state->stack[--state->stackSize];
    // The decoder's state is worked on in locals: the record could otherwise be read again
    // after every pixel stored, as far as the compiler knows.
    const int32_t firstFree = state->firstFree;
    const int32_t clearCode = state->clearCode;
    const int32_t endCode = state->endCode;
    const uint8_t* const block = state->block + 1;
    uint16_t* const length = state->length;
    uint16_t* const heads = state->heads;
    uint8_t* const tails = state->tails;
    uint16_t* const prefix = state->prefix;
    uint8_t* const suffix = state->suffix;
    uint32_t bitBuffer;
    int32_t bitCount, blockPosition, blockLength, codeSize, codeLimit, nextFree, previousCode,
        firstChar, sound;
    auto load = [&] {
        bitBuffer = state->bitBuffer;
        bitCount = state->bitCount;
        blockPosition = state->blockPosition;
        blockLength = state->blockLength;
        codeSize = state->codeSize;
        codeLimit = state->codeLimit;
        nextFree = state->nextFree;
        previousCode = state->previousCode;
        firstChar = state->firstChar;
        sound = state->tableSound;
    };
    auto save = [&] {
        state->bitBuffer = bitBuffer;
        state->bitCount = bitCount;
        state->blockPosition = blockPosition;
        state->blockLength = blockLength;
        state->codeSize = codeSize;
        state->codeLimit = codeLimit;
        state->nextFree = nextFree;
        state->previousCode = previousCode;
        state->firstChar = firstChar;
        state->tableSound = sound;
    };
    // While two bytes are left in the sub-block, the zero, one or two bytes a code needs are
    // taken at once; the sub-block's end goes the byte-by-byte way.
    auto readCode = [&]() -> int32_t {
        if (blockLength - blockPosition < 2) {
            save();
            const int32_t code = ReadCodeAcrossBlocks(state);
            load();
            return code;
        }
        const int32_t needed = (codeSize - bitCount + 7) >> 3;
        const uint32_t bytes = LoadLe16(block + blockPosition);
        const uint32_t bits = bitBuffer | (bytes & ((1u << (8 * needed)) - 1)) << bitCount;
        blockPosition += needed;
        bitBuffer = bits >> codeSize;
        bitCount += 8 * needed - codeSize;
        return static_cast<int32_t>(bits & ((1u << codeSize) - 1));
    };
    load();
    while (i < n) {
        if (state->dataEnded) {
            std::memset(out + i, 0, static_cast<size_t>(n - i));
            break;
        }
        int32_t code = readCode();
        if (code == clearCode) {
            codeSize = state->minCodeSize + 1;
            codeLimit = 1 << codeSize;
            nextFree = firstFree;
            previousCode = -1;
            sound = 1;
            do
                code = readCode();
            while (code == clearCode);
        }
        if (code < 0 || code == endCode) {
            EndData(state);
            continue;
        }
        if (previousCode < 0) {
            // The first code of a table stands for itself.
            if (code >= nextFree)
                code = 0;
            previousCode = firstChar = code;
            out[i++] = static_cast<uint8_t>(code);
            continue;
        }
        // A code past the next free entry names an entry of an earlier table (or none): from
        // here to the next clear, strings are walked as their chains stand, lengths unknown.
        if (code > nextFree)
            sound = 0;
        // Single pixels have a length of 1 in the table too.
        const int32_t stringLength = code < nextFree ? length[code] : length[previousCode] + 1;
        // The last piece of a string may be stored up to 7 bytes past its end, into pixels
        // the strings after it write again.
        if (sound && stringLength + 7 <= n - i) {
            // A code not in the table yet is the previous string and its first pixel, which
            // goes in after the pieces, one of which may reach over it.
            const bool repeat = code == nextFree;
            const int32_t last = repeat ? previousCode : code;
            int32_t at = i + stringLength - repeat - 1 - ((length[last] - 1) & 7);
            const uint8_t* piece = tails + 8 * last;
            std::memcpy(out + at, piece, 8);
            for (int32_t link = heads[last]; at > i; link = heads[link]) {
                at -= 8;
                piece = tails + 8 * link;
                std::memcpy(out + at, piece, 8);
            }
            if (repeat)
                out[i + stringLength - 1] = static_cast<uint8_t>(firstChar);
            firstChar = piece[0];
            i += stringLength;
        } else {
            save();
            const bool pushed = PushString(state, code);
            load();
            if (!pushed)
                continue;
            out[i++] = static_cast<uint8_t>(firstChar);
            while (i < n && state->stackSize > 0)
                out[i++] = state->stack[--state->stackSize];
        }
        if (nextFree < codeLimit) {
            // The new entry: the previous string and the first pixel of this one.
            prefix[nextFree] = static_cast<uint16_t>(previousCode);
            suffix[nextFree] = static_cast<uint8_t>(firstChar);
            const int32_t previousLength = length[previousCode];
            const int32_t held = ((previousLength - 1) & 7) + 1;
            uint8_t* tail = tails + 8 * nextFree;
            if (held < 8) {
                std::memcpy(tail, tails + 8 * previousCode, 8);
                tail[held] = static_cast<uint8_t>(firstChar);
                heads[nextFree] = heads[previousCode];
            } else {
                tail[0] = static_cast<uint8_t>(firstChar);
                heads[nextFree] = static_cast<uint16_t>(previousCode);
            }
            length[nextFree] = static_cast<uint16_t>(previousLength + 1);
            if (++nextFree >= codeLimit && codeSize < 12) {
                ++codeSize;
                codeLimit <<= 1;
            }
        }
        previousCode = code;
    }
    save();
}

// Where a row's pixels go and how many are kept: in compose mode the row is a screen row and
// the image is clipped at the screen's right edge.
uint8_t* RowStart(GifCodec* state, uint8_t* row, int32_t bytesPerPixel, int32_t* visible) {
    if (!state->composeOnScreen) {
        *visible = state->imageWidth;
        return row;
    }
    *visible = std::clamp(state->screenWidth - state->imageLeft, 0, int32_t{state->imageWidth});
    return *visible > 0 ? row + state->imageLeft * bytesPerPixel : row;
}

bool KeepsTransparent(const GifCodec* state) {
    return state->composeOnScreen && state->hasTransparent;
}

int DeliverIndexRow(GifCodec* state, uint8_t* row) {
    int32_t visible;
    uint8_t* out = RowStart(state, row, 1, &visible);
    if (visible == state->imageWidth && !KeepsTransparent(state)) {
        DecodePixels(state, out, visible);
        return 1;
    }
    const uint8_t* pixels = state->pixelRow;
    DecodePixels(state, state->pixelRow, state->imageWidth);
    const uint8_t transparent = static_cast<uint8_t>(state->transparentIndex);
    const bool keep = KeepsTransparent(state);
    for (int32_t x = 0; x < visible; ++x)
        if (!keep || pixels[x] != transparent)
            out[x] = pixels[x];
    return 1;
}

int DeliverBgrRow(GifCodec* state, uint8_t* row) {
    int32_t visible;
    uint8_t* out = RowStart(state, row, 3, &visible);
    const uint8_t* pixels = state->pixelRow;
    DecodePixels(state, state->pixelRow, state->imageWidth);
    const RGBQUAD* palette = state->palette;
    if (!KeepsTransparent(state)) {
        // An entry's blue, green and red come first: four bytes stored a pixel apart, the
        // fourth overwritten by the next pixel, and the last pixel three.
        int32_t x = 0;
        for (; x + 1 < visible; ++x)
            std::memcpy(out + 3 * x, &palette[pixels[x]], 4);
        if (x < visible)
            std::memcpy(out + 3 * x, &palette[pixels[x]], 3);
        return 1;
    }
    const int32_t transparent = state->transparentIndex;
    for (int32_t x = 0; x < visible; ++x)
        if (pixels[x] != transparent)
            std::memcpy(out + 3 * x, &palette[pixels[x]], 3);
    return 1;
}

int DeliverBgraRow(GifCodec* state, uint8_t* row) {
    int32_t visible;
    uint8_t* out = RowStart(state, row, 4, &visible);
    const uint8_t* pixels = state->pixelRow;
    DecodePixels(state, state->pixelRow, state->imageWidth);
    for (int32_t x = 0; x < visible; ++x) {
        const RGBQUAD& color = state->palette[pixels[x]];
        out[4 * x] = color.rgbBlue;
        out[4 * x + 1] = color.rgbGreen;
        out[4 * x + 2] = color.rgbRed;
        out[4 * x + 3] = state->hasTransparent && pixels[x] == state->transparentIndex ? 0 : 255;
    }
    return 1;
}

int32_t BytesPerPixel(const GifCodec* state) {
    return state->truecolor ? (state->withAlpha ? 4 : 3) : 1;
}

// The image's rows must hold what the decoder delivers into them.
bool RowsFit(CRasterImage* image, const GifCodec* state) {
    const int64_t pixels = state->composeOnScreen ? state->screenWidth : state->imageWidth;
    return image->created && int64_t{BytesPerPixel(state)} * pixels <= image->rowBytes;
}

} // namespace

int InitGifReader(GifCodec* state) {
    std::memset(state, 0, sizeof *state);
    InitMemoryPool(&state->pool, 8);
    // The tables, then a row of pixel indices, which needs no clearing: every row is decoded
    // into it before it is read.
    constexpr size_t kTables =
        8 * GIF_MAX_CODES + 3 * 2 * GIF_MAX_CODES + 2 * GIF_MAX_CODES + 1024 + 768 + 264;
    auto* tables = static_cast<uint8_t*>(PoolAlloc(&state->pool, kTables + 65536));
    if (tables == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    std::memset(tables, 0, kTables);
    uint8_t* next = tables;
    auto take = [&next](size_t bytes) {
        uint8_t* start = next;
        next += bytes;
        return start;
    };
    state->tails = take(8 * GIF_MAX_CODES);
    state->prefix = reinterpret_cast<uint16_t*>(take(2 * GIF_MAX_CODES));
    state->heads = reinterpret_cast<uint16_t*>(take(2 * GIF_MAX_CODES));
    state->length = reinterpret_cast<uint16_t*>(take(2 * GIF_MAX_CODES));
    state->suffix = take(GIF_MAX_CODES);
    state->stack = take(GIF_MAX_CODES);
    state->palette = reinterpret_cast<RGBQUAD*>(take(1024));
    state->globalTable = take(768);
    state->block = take(264);
    state->pixelRow = take(65536);
    return 1;
}

void FreeGifCodec(GifCodec* state) {
    FreeMemoryPool(&state->pool);
    state->block = nullptr;
}

int ReadGifHeader(GifCodec* state) {
    if (!ReaderReady(state))
        return Fail(state, ERROR_NOT_READY);
    uint8_t header[13];
    if (!ReadBytes(state, header, sizeof header))
        return 0;
    if (std::memcmp(header, "GIF", 3) != 0)
        return Fail(state, ERR_GIF_SIGNATURE);
    state->screenWidth = LoadLe16(header + 6);
    state->screenHeight = LoadLe16(header + 8);
    state->background = header[11];
    state->globalCount = 0;
    if (header[10] & 0x80) {
        const int32_t count = 2 << (header[10] & 7);
        if (!ReadBytes(state, state->globalTable, static_cast<uint32_t>(3 * count)))
            return 0;
        state->globalCount = count;
    }
    return 1;
}

int32_t SkipGifImages(GifCodec* state, int32_t n) {
    if (!ReaderReady(state)) {
        state->error = ERROR_NOT_READY;
        return -1;
    }
    if (!state->stream->Seek(13 + 3 * int64_t{state->globalCount}, 0)) {
        state->error = StreamError(state->stream);
        return -1;
    }
    state->dataOpen = 0;
    int32_t passed = 0;
    while (n < 0 || passed < n) {
        int32_t introducer = NextByte(state);
        if (introducer < 0)
            return -1;
        if (introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            if (NextByte(state) < 0 || !SkipSubBlocks(state))
                return -1;
        } else if (introducer == 0x2C) {
            uint8_t descriptor[9];
            if (!ReadBytes(state, descriptor, sizeof descriptor))
                return -1;
            if ((descriptor[8] & 0x80) && !state->stream->Seek(3 * (2 << (descriptor[8] & 7)), 1)) {
                state->error = StreamError(state->stream);
                return -1;
            }
            if (NextByte(state) < 0 || !SkipSubBlocks(state))
                return -1;
            ++passed;
        }
    }
    return passed;
}

int ReadGifImageHeader(GifCodec* state) {
    if (!ReaderReady(state))
        return Fail(state, ERROR_NOT_READY);
    state->error = 0;
    state->disposal = 0;
    state->userInput = 0;
    state->hasTransparent = 0;
    state->transparentIndex = 0;
    state->delay = 0;
    // A previous image decoded only in part leaves its sub-blocks behind; their bytes must not
    // be taken for block introducers.
    if (state->dataOpen) {
        if (!SkipSubBlocks(state))
            return 0;
        state->dataOpen = 0;
    }
    for (;;) {
        int32_t introducer = NextByte(state);
        if (introducer < 0)
            return 0;
        if (introducer == 0x3B)
            return Fail(state, ERR_GIF_NO_IMAGE);
        if (introducer == 0x2C)
            break;
        if (introducer != 0x21)
            continue;
        int32_t label = NextByte(state);
        if (label < 0)
            return 0;
        if (label == 0xF9) {
            int32_t size = NextByte(state);
            if (size < 0)
                return 0;
            if (size == 0)
                continue;
            if (size == 4) {
                uint8_t control[4];
                if (!ReadBytes(state, control, sizeof control))
                    return 0;
                state->hasTransparent = control[0] & 1;
                state->userInput = (control[0] >> 1) & 1;
                state->disposal = (control[0] >> 2) & 7;
                state->delay = LoadLe16(control + 1);
                state->transparentIndex = control[3];
            } else if (!state->stream->Seek(size, 1)) {
                return Fail(state, StreamError(state->stream));
            }
        }
        if (!SkipSubBlocks(state))
            return 0;
    }

    uint8_t descriptor[9];
    if (!ReadBytes(state, descriptor, sizeof descriptor))
        return 0;
    state->imageLeft = LoadLe16(descriptor);
    state->imageTop = LoadLe16(descriptor + 2);
    state->imageWidth = LoadLe16(descriptor + 4);
    state->imageHeight = LoadLe16(descriptor + 6);
    state->interlaced = (descriptor[8] >> 6) & 1;
    state->withAlpha = state->withAlpha && state->hasTransparent && state->truecolor;
    if (descriptor[8] & 0x80) {
        const int32_t count = 2 << (descriptor[8] & 7);
        uint8_t table[768];
        if (!ReadBytes(state, table, static_cast<uint32_t>(3 * count)))
            return 0;
        for (int32_t i = 0; i < count; ++i)
            state->palette[i] = {table[3 * i + 2], table[3 * i + 1], table[3 * i], 0};
        state->colorCount = count;
        state->usesGlobalTable = 0;
    } else {
        const uint8_t* table = state->globalTable;
        for (int32_t i = 0; i < state->globalCount; ++i)
            state->palette[i] = {table[3 * i + 2], table[3 * i + 1], table[3 * i], 0};
        state->colorCount = state->globalCount;
        state->usesGlobalTable = 1;
    }
    // Entries a smaller table does not cover must not keep a previous image's colours.
    std::memset(state->palette + state->colorCount, 0,
                sizeof(RGBQUAD) * static_cast<size_t>(256 - state->colorCount));

    const int32_t minimum = NextByte(state);
    if (minimum < 0)
        return 0;
    // Codes of 2 to 8 bits reach every index of a 256-entry table and no further.
    if (minimum < 2 || minimum > 8)
        return Fail(state, ERR_GIF_BAD_DATA);
    state->minCodeSize = minimum;
    state->clearCode = 1 << minimum;
    state->endCode = state->clearCode + 1;
    state->firstFree = state->clearCode + 2;
    ResetTable(state);
    // Codes below the first free entry are single pixels (the clear and end codes never reach
    // the table walk).
    for (int32_t code = 0; code < state->firstFree; ++code) {
        state->length[code] = 1;
        state->tails[8 * code] = static_cast<uint8_t>(code);
    }
    state->firstChar = 0;
    state->stackSize = 0;
    state->bitBuffer = 0;
    state->bitCount = 0;
    state->blockLength = 0;
    state->blockPosition = 0;
    state->dataOpen = 1;
    state->dataEnded = 0;
    state->rowFunction = !state->truecolor  ? DeliverIndexRow
                         : state->withAlpha ? DeliverBgraRow
                                            : DeliverBgrRow;
    return 1;
}

int32_t ReadGifImageRows(GifCodec* state, uint8_t** rows, int32_t n) {
    if (state->rowFunction == nullptr) {
        state->error = ERROR_NOT_READY;
        return 0;
    }
    n = std::min(n, state->imageHeight - state->rowsDone);
    for (int32_t i = 0; i < n; ++i) {
        state->rowFunction(state, rows[i]);
        ++state->rowsDone;
    }
    return std::max(n, 0);
}

uint32_t ReadGifRows(CRasterImage* image, GifCodec* state, CProgressSink* progress) {
    if (image == nullptr || !RowsFit(image, state))
        return ERROR_INVALID_PARAMETER;
    int32_t first = 0;
    int32_t count = state->imageHeight;
    uint32_t flags = ROWLOCK_WRITE;
    if (state->composeOnScreen) {
        first = state->imageTop;
        count = std::clamp(state->screenHeight - first, 0, count);
        // Pixels the frame leaves alone keep the picture below it, so rows entering the
        // window must come from the image, not stand empty.
        flags |= ROWLOCK_LOAD;
    }
    CodecProgress steps(progress);
    steps.Begin(count);
    for (int32_t r = 0; r < count; ++r) {
        int32_t available = 1;
        uint8_t** entry = image->LockRows(first + r, &available, flags);
        if (entry == nullptr)
            return image->lastError;
        uint8_t* row = *entry;
        ReadGifImageRows(state, &row, 1);
        image->dirty = 1;
        if (uint32_t cancelled = steps.Step(r + 1))
            return cancelled;
    }
    return state->error;
}

uint32_t ReadGifRowsInterlaced(CRasterImage* image, GifCodec* state, CProgressSink* progress) {
    if (image == nullptr || !RowsFit(image, state))
        return ERROR_INVALID_PARAMETER;
    const int32_t offset = state->composeOnScreen ? state->imageTop : 0;
    const int32_t lastRow = state->composeOnScreen
                                ? std::min<int32_t>(state->screenHeight, image->rowCount)
                                : image->rowCount;
    static const int32_t kPassStart[4] = {0, 4, 2, 1};
    static const int32_t kPassStep[4] = {8, 8, 4, 2};
    CodecProgress steps(progress);
    steps.Begin(state->imageHeight);
    int32_t done = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (int32_t y = kPassStart[pass]; y < state->imageHeight; y += kPassStep[pass]) {
            uint8_t* row;
            if (offset + y < lastRow) {
                int32_t available = 1;
                uint8_t** entry =
                    image->LockRows(offset + y, &available, ROWLOCK_WRITE | ROWLOCK_LOAD);
                if (entry == nullptr)
                    return image->lastError;
                row = *entry;
                image->dirty = 1;
            } else {
                // Below the screen: decoded all the same, for the rows of later passes.
                if (state->scratchRow == nullptr)
                    state->scratchRow =
                        static_cast<uint8_t*>(PoolAlloc(&state->pool, image->rowBytes));
                if (state->scratchRow == nullptr)
                    return ERROR_NOT_ENOUGH_MEMORY;
                row = state->scratchRow;
            }
            ReadGifImageRows(state, &row, 1);
            if (uint32_t cancelled = steps.Step(++done))
                return cancelled;
        }
    }
    return state->error;
}

uint32_t LoadGifImage(CRasterImage* image, CByteStream* stream, CProgressSink* progress) {
    if (image == nullptr || stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    GifCodec codec;
    ScopeGuard scope([&] { FreeGifCodec(&codec); });
    if (!InitGifReader(&codec))
        return codec.error;
    codec.stream = stream;
    if (!ReadGifHeader(&codec))
        return codec.error;
    const int32_t imageCount = SkipGifImages(&codec, -1);
    if (imageCount < 0)
        return codec.error;
    if (imageCount == 0)
        return ERR_GIF_NO_IMAGE;
    if (image->loadFlags & LOADFLAG_COUNT_PAGES) {
        image->pageCount = imageCount;
        return 0;
    }
    const int32_t pages =
        (image->loadFlags & LOADFLAG_ALL_PAGES) && GetLoadAllPagesSwitch() ? imageCount : 1;
    if (SkipGifImages(&codec, 0) < 0)
        return codec.error;

    // The request stands in the first image; the pages report what they got in the same fields.
    const int32_t wantRgb = image->pixelFormat == PIXEL_RGB;
    const int32_t wantAlpha = image->hasAlpha;
    CodecProgress steps(progress);
    for (int32_t page = 0; page < pages; ++page) {
        CRasterImage* target = page == 0 ? image : image->NewPage(1);
        if (target == nullptr)
            return 0;
        auto failed = [&](uint32_t code) -> uint32_t {
            if (page == 0 || code == ERR_CANCELLED)
                return code;
            image->RemovePage(target);
            return 0;
        };
        codec.truecolor = wantRgb;
        codec.withAlpha = wantAlpha;
        codec.rowsDone = 0;
        if (!ReadGifImageHeader(&codec))
            return failed(codec.error);
        if (page == 0)
            steps.Begin(codec.imageHeight * pages);
        target->sourceBitsPerPixel = 8;
        target->pageCount = imageCount;
        target->pageIndex = page;
        target->bitsPerChannel = 8;
        if (codec.truecolor) {
            target->pixelFormat = PIXEL_RGB;
            target->hasAlpha = codec.withAlpha;
        } else {
            target->pixelFormat = PIXEL_PALETTE;
            target->hasAlpha = 0;
            // A file without any colour table still gets a palette its indices can reach.
            int32_t entries = codec.colorCount > 0 ? codec.colorCount : 1 << codec.minCodeSize;
            if (!target->SetPalette(codec.palette, entries))
                return failed(target->lastError);
        }
        // A frame whose pixels the rest of the file could not hold even at LZW's best is
        // refused before its rows are made.
        if (!StreamCanHold(stream, PictureUnits(codec.imageWidth, codec.imageHeight), kLzwDensest))
            return failed(ERR_BAD_IMAGE_SIZE);
        if (!target->Create(codec.imageWidth, codec.imageHeight))
            return failed(target->lastError);
        const uint32_t result = codec.interlaced ? ReadGifRowsInterlaced(target, &codec, progress)
                                                 : ReadGifRows(target, &codec, progress);
        if (result != 0)
            return failed(result);
        if (page > 0)
            (void)target->SwapOut(); // a page that cannot go out stays whole in memory
    }
    return 0;
}
