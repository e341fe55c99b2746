/*
 * Sets up and releases the bitmap state record, drives the row function stored in it, and converts
 * resolutions. The record must be initialised before use; freeing it releases its pool and
 * whatever was allocated there.
 */
#include "formats/bmp/BmpCodec.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int InitBmpCodec(BmpCodec* state) {
    std::memset(state, 0, sizeof *state);
    InitMemoryPool(&state->pool, 8);
    return 1;
}

void FreeBmpCodec(BmpCodec* state) {
    FreeMemoryPool(&state->pool);
}

int32_t TransferBmpRows(BmpCodec* state, uint8_t** rows, int32_t count) {
    if (state->rowFunction == nullptr) {
        state->error = ERROR_NOT_READY;
        return 0;
    }
    const int32_t n = std::min(count, state->height - state->rowsDone);
    for (int32_t i = 0; i < n; ++i) {
        // A row that fails still counts as done, and the call then returns 0 even if earlier rows
        // succeeded.
        int ok = state->rowFunction(state, rows[i]);
        ++state->rowsDone;
        if (!ok)
            return 0;
    }
    return n < 0 ? 0 : n;
}

namespace {
int32_t RoundToInt32(double value) {
    value = std::floor(value + 0.5);
    // Clamped first, since casting a double beyond the int32_t range is undefined. 2835 pixels per
    // metre become 4719191, about 72 dpi in 16.16.
    return value >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(value);
}
} // namespace

// The format's factors are single-precision constants: 65536 / 39.37 and its inverse.
int32_t BmpResolutionToFixed(int32_t pixelsPerMetre) {
    return pixelsPerMetre <= 0 ? 0 : RoundToInt32(pixelsPerMetre * double{1664.6178f});
}

int32_t FixedToBmpResolution(int32_t fixed) {
    return fixed <= 0 ? 0 : RoundToInt32(fixed * double{0.00060073851f});
}
