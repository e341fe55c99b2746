#include "formats/gif/GifCodec.h"

#include "core/AppServices.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorReturn.h"
#include "core/RasterImage.h"
#include "core/ScopeGuard.h"
#include "formats/CodecSupport.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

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

// The next code of the current size, least significant bit first across sub-blocks; -1 at the
// zero-length sub-block or when a read fails (which sets the error).
int32_t ReadCode(GifCodec* state) {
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
int32_t EndData(GifCodec* state) {
    state->dataEnded = 1;
    state->stackSize = 0;
    return 0;
}

bool Push(GifCodec* state, uint8_t pixel) {
    if (state->stackSize >= GIF_MAX_CODES) {
        state->error = ERR_GIF_BAD_DATA;
        return false;
    }
    state->stack[state->stackSize++] = pixel;
    return true;
}

// The next pixel of the image: strings come off the stack one pixel at a time.
int32_t NextPixel(GifCodec* state) {
    if (state->stackSize > 0)
        return state->stack[--state->stackSize];
    if (state->dataEnded)
        return 0;
    int32_t code = ReadCode(state);
    if (code == state->clearCode) {
        state->codeSize = state->minCodeSize + 1;
        state->codeLimit = 1 << state->codeSize;
        state->nextFree = state->firstFree;
        do
            code = ReadCode(state);
        while (code == state->clearCode);
        state->previousCode = -1;
    }
    if (code < 0 || code == state->endCode)
        return EndData(state);
    if (state->previousCode < 0) {
        // The first code of a table stands for itself.
        if (code >= state->nextFree)
            code = 0;
        state->previousCode = state->firstChar = code;
        return code;
    }
    const int32_t incoming = code;
    if (code >= state->nextFree) {
        // Not in the table yet: the previous string followed by its own first pixel.
        if (!Push(state, static_cast<uint8_t>(state->firstChar)))
            return EndData(state);
        code = state->previousCode;
    }
    while (code >= state->firstFree) {
        if (!Push(state, state->suffix[code]))
            return EndData(state);
        code = state->prefix[code];
    }
    state->firstChar = code;
    if (state->nextFree < state->codeLimit) {
        state->prefix[state->nextFree] = static_cast<uint16_t>(state->previousCode);
        state->suffix[state->nextFree] = static_cast<uint8_t>(state->firstChar);
        ++state->nextFree;
        if (state->nextFree >= state->codeLimit && state->codeSize < 12) {
            ++state->codeSize;
            state->codeLimit <<= 1;
        }
    }
    state->previousCode = incoming;
    return state->firstChar;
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

bool SkipsPixel(GifCodec* state, int32_t pixel) {
    return state->composeOnScreen && state->hasTransparent && pixel == state->transparentIndex;
}

int DeliverIndexRow(GifCodec* state, uint8_t* row) {
    int32_t visible;
    uint8_t* out = RowStart(state, row, 1, &visible);
    for (int32_t x = 0; x < state->imageWidth; ++x) {
        int32_t pixel = NextPixel(state);
        if (x < visible && !SkipsPixel(state, pixel))
            out[x] = static_cast<uint8_t>(pixel);
    }
    return 1;
}

int DeliverBgrRow(GifCodec* state, uint8_t* row) {
    int32_t visible;
    uint8_t* out = RowStart(state, row, 3, &visible);
    for (int32_t x = 0; x < state->imageWidth; ++x) {
        int32_t pixel = NextPixel(state);
        if (x >= visible || SkipsPixel(state, pixel))
            continue;
        const RGBQUAD& color = state->palette[pixel];
        out[3 * x] = color.rgbBlue;
        out[3 * x + 1] = color.rgbGreen;
        out[3 * x + 2] = color.rgbRed;
    }
    return 1;
}

int DeliverBgraRow(GifCodec* state, uint8_t* row) {
    int32_t visible;
    uint8_t* out = RowStart(state, row, 4, &visible);
    for (int32_t x = 0; x < state->imageWidth; ++x) {
        int32_t pixel = NextPixel(state);
        if (x >= visible)
            continue;
        const RGBQUAD& color = state->palette[pixel];
        out[4 * x] = color.rgbBlue;
        out[4 * x + 1] = color.rgbGreen;
        out[4 * x + 2] = color.rgbRed;
        out[4 * x + 3] = state->hasTransparent && pixel == state->transparentIndex ? 0 : 255;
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
    auto* tables = static_cast<uint8_t*>(PoolAlloc(&state->pool, 18436));
    if (tables == nullptr)
        return Fail(state, ERROR_NOT_ENOUGH_MEMORY);
    std::memset(tables, 0, 18436);
    state->block = tables;
    state->prefix = reinterpret_cast<uint16_t*>(tables + 260);
    state->suffix = tables + 260 + 8192;
    state->stack = tables + 260 + 8192 + 4096;
    state->palette = reinterpret_cast<RGBQUAD*>(tables + 260 + 8192 + 4096 + 4096);
    state->globalTable = tables + 260 + 8192 + 4096 + 4096 + 1024;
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
    state->nextFree = state->firstFree;
    state->codeSize = minimum + 1;
    state->codeLimit = 1 << state->codeSize;
    state->previousCode = -1;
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
        if (!target->Create(codec.imageWidth, codec.imageHeight))
            return failed(target->lastError);
        const uint32_t result = codec.interlaced ? ReadGifRowsInterlaced(target, &codec, progress)
                                                 : ReadGifRows(target, &codec, progress);
        if (result != 0)
            return failed(result);
        if (page > 0)
            target->SwapOut();
    }
    return 0;
}
