/*
 * Holds what the PNG reader and writer share: setting up and freeing their state, zlib's memory
 * callbacks, row buffers and the geometry of interlaced passes. The state, its I/O buffer, its
 * rows and zlib's blocks all come from one memory pool, so freeing the pool ends them together.
 * For each pass the caller sets state->pass and then calls BeginPngPass, which works out the row
 * size from the image size and bits per pixel. The counting functions use the same pass table to
 * foretell how many rows and bytes the image data has.
 */
#include "formats/png/PngCodecInternal.h"

#include "core/CheckedMath.h"
#include "core/MemoryPool.h"
#include "platform/win32/WinError.h"

#include <cstring>
#include <new>

namespace {

// Adam7: first row, row step, first column, column step of passes 0..6.
constexpr int32_t kAdam7[7][4] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                  {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};

// Counts first, first + step and so on below size, rounding up. With first 4 and step 8, a size of
// 5 gives (5 - 4 + 7) / 8 = 1 and a size of 4 gives 0.
int32_t PassCount(int64_t size, int32_t first, int32_t step) {
    return size > first ? static_cast<int32_t>((size - first + step - 1) / step) : 0;
}

} // namespace

voidpf PngZlibAlloc(voidpf pool, uInt items, uInt size) {
    int64_t bytes;
    // A product that overflows is answered like a lack of memory, which zlib reports to its
    // caller.
    if (!CheckedMul(items, size, bytes))
        return Z_NULL;
    void* block = PoolAlloc(static_cast<MemoryPool*>(pool), bytes);
    if (block != nullptr)
        std::memset(block, 0, static_cast<size_t>(bytes));
    return block;
}

void PngZlibFree(voidpf pool, voidpf block) {
    PoolFree(static_cast<MemoryPool*>(pool), block, 0);
}

uint32_t CreatePngState(PngCodecState** state) {
    *state = nullptr;
    auto* pool = new (std::nothrow) MemoryPool;
    if (pool == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    InitMemoryPool(pool, 20);
    // One block holds the state with the I/O buffer directly behind it.
    void* block =
        PoolAlloc(pool, static_cast<int64_t>(sizeof(PngCodecState)) + PNG_IO_BUFFER_BYTES);
    if (block == nullptr) {
        FreeMemoryPool(pool);
        delete pool;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    // The empty braces zero the members, so row pointers, flags and error start out clear and just
    // the fields below need a value.
    auto* created = new (block) PngCodecState{};
    created->pool = pool;
    created->ioBuffer = static_cast<uint8_t*>(block) + sizeof(PngCodecState);
    created->ioBufferSize = PNG_IO_BUFFER_BYTES;
    // zlib reads these three when its inflate or deflate start-up runs, so they have to be in
    // place by then. It hands opaque back as the first argument of both callbacks.
    created->zlib.zalloc = PngZlibAlloc;
    created->zlib.zfree = PngZlibFree;
    created->zlib.opaque = pool;
    created->idatChunkLimit = PNG_MAX_CHUNK_BYTES;
    *state = created;
    return 0;
}

int32_t PngChannelCount(int32_t colourType) {
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    // Grey (0) and palette (3) have one sample per pixel.
    default:
        return 1;
    }
}

void FreePngState(PngCodecState** state) {
    if (state == nullptr || *state == nullptr)
        return;
    // The pool pointer is copied out first because the state itself lies in the pool's memory and
    // is gone once the pool is freed.
    MemoryPool* pool = (*state)->pool;
    *state = nullptr;
    FreeMemoryPool(pool);
    delete pool;
}

uint8_t* AllocatePngRow(PngCodecState* state) {
    // Whole bytes of one pixel, at least 1 for depths below 8 bits.
    const int64_t pixelBytes = (state->bitsPerPixel + 7) / 8;
    // Rounding up to 8 pixels makes the bit count divide evenly by 8. Ten pixels at 1 bit become
    // 16, so 2 bytes, plus the filter byte and one spare pixel byte: 4 in all.
    const int64_t roundedWidth = (int64_t{state->width} + 7) / 8 * 8;
    int64_t bits;
    int64_t bytes;
    // Too large a row gives null, just as a lack of memory does; state->error is not set here.
    if (!CheckedMul(roundedWidth, state->bitsPerPixel, bits) ||
        !CheckedAdd(bits / 8, 1 + pixelBytes, bytes))
        return nullptr;
    void* row = PoolAlloc(state->pool, bytes);
    if (row != nullptr)
        std::memset(row, 0, static_cast<size_t>(bytes));
    return static_cast<uint8_t*>(row);
}

bool IsPngChunkTypeValid(const uint8_t* type) {
    for (int i = 0; i < 4; ++i) {
        // Setting bit 0x20 turns capitals into small letters, so one range test covers both. The
        // neighbours stay out: '[' becomes 0x7B, just above 'z', and '@' becomes 0x60, just below
        // 'a'.
        uint8_t letter = type[i] | 0x20;
        if (letter < 'a' || letter > 'z')
            return false;
    }
    return true;
}

void GetPngPassGeometry(const PngCodecState* state, int32_t* firstRow, int32_t* rowStep,
                        int32_t* firstColumn, int32_t* columnStep) {
    // Without interlacing the whole image counts as one pass that starts at 0 and steps by 1.
    if (state->interlaceMethod == 1 && state->pass >= 0 && state->pass <= 6) {
        const int32_t* pass = kAdam7[state->pass];
        *firstRow = pass[0];
        *rowStep = pass[1];
        *firstColumn = pass[2];
        *columnStep = pass[3];
    } else {
        *firstRow = *firstColumn = 0;
        *rowStep = *columnStep = 1;
    }
}

int32_t BeginPngPass(PngCodecState* state) {
    // Checked here because GetPngPassGeometry would answer such a pass with the full image.
    if (state->interlaceMethod == 1 && (state->pass < 0 || state->pass > 6))
        return -1;
    int32_t firstRow, rowStep, firstColumn, columnStep;
    GetPngPassGeometry(state, &firstRow, &rowStep, &firstColumn, &columnStep);
    int32_t pixels = PassCount(state->width, firstColumn, columnStep);
    state->rowPixels = pixels;
    // Ten pixels wide in pass 3 (first column 2, step 4) leaves 2 pixels; at 24 bits that is 6
    // bytes plus the filter byte, 7. A pass without columns still gets 1 here, so callers go by
    // the returned 0.
    state->rowBytes = static_cast<int32_t>((int64_t{pixels} * state->bitsPerPixel + 7) / 8 + 1);
    return pixels;
}

int32_t CountPngPassRows(const PngCodecState* state) {
    int64_t rows = state->height;
    if (state->interlaceMethod == 1) {
        rows = 0;
        for (const auto& pass : kAdam7) {
            // A narrow image has passes without columns, and those have no rows in the data. An 8
            // by 8 image has 1 + 1 + 1 + 2 + 2 + 4 + 4 = 15 rows.
            if (PassCount(state->width, pass[2], pass[3]) > 0)
                rows += PassCount(state->height, pass[0], pass[1]);
        }
    }
    // The height is unsigned 32-bit, so the sum is kept in 64 bits and capped to fit the result.
    return rows > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rows);
}

int64_t CountPngImageDataBytes(const PngCodecState* state) {
    auto passBytes = [state](int32_t firstRow, int32_t rowStep, int32_t firstColumn,
                             int32_t columnStep) -> int64_t {
        const int64_t pixels = PassCount(state->width, firstColumn, columnStep);
        // Rows without pixels are left out of the data, filter byte included.
        if (pixels == 0)
            return 0;
        return PassCount(state->height, firstRow, rowStep) *
               ((pixels * state->bitsPerPixel + 7) / 8 + 1);
    };
    if (state->interlaceMethod != 1)
        return passBytes(0, 1, 0, 1);
    // An 8 by 8 image at 8 bits takes 64 pixel bytes and 15 filter bytes, 79, against 72 without
    // interlacing.
    int64_t bytes = 0;
    for (const auto& pass : kAdam7)
        bytes += passBytes(pass[0], pass[1], pass[2], pass[3]);
    return bytes;
}

void SwapBytes16InPlace(void* values, int32_t count) {
    // Working byte by byte puts no demand on the alignment of values and gives the same result on
    // any host byte order.
    auto* bytes = static_cast<uint8_t*>(values);
    for (int32_t i = 0; i < count; ++i, bytes += 2) {
        uint8_t first = bytes[0];
        bytes[0] = bytes[1];
        bytes[1] = first;
    }
}
