/*
 * Shared helpers for image readers and writers: progress stepping, row locking, clearing of
 * undecoded rows, 1-bit expansion and resolution conversion. The row loops in the header lock a
 * row, let the codec work on it and then call Step; when decoding fails, ReadImageRows hands the
 * remaining rows to ClearRowsNotRead with the same progress object. Resolutions are 16.16
 * fixed-point dots per inch, and zero or negative input converts to 0.
 */
#include "formats/CodecSupport.h"

#include "core/ErrorCodes.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void CodecProgress::Begin(int32_t total) {
    m_stepping = m_sink != nullptr && m_sink->Begin(total) == 0;
}

uint32_t CodecProgress::Step(int32_t done) {
    if (!m_stepping)
        return 0;
    uint32_t answer = m_sink->Step(done);
    if (answer == ERR_CANCELLED)
        return ERR_CANCELLED;
    // The sink wants no more steps, but the operation goes on: later calls return 0 without asking
    // it.
    if (answer == 1)
        m_stepping = false;
    return 0;
}

namespace {
uint8_t* LockOneRow(CRasterImage* image, int32_t row, uint32_t flags) {
    int32_t count = 1;
    uint8_t** entry = image->LockRows(row, &count, flags);
    return entry != nullptr ? *entry : nullptr;
}
} // namespace

uint8_t* LockRowForWrite(CRasterImage* image, int32_t row, bool upward) {
    return LockOneRow(image, row, ROWLOCK_WRITE | (upward ? ROWLOCK_UPWARD : 0));
}

uint8_t* LockRowForRead(CRasterImage* image, int32_t row, bool upward) {
    return LockOneRow(image, row, ROWLOCK_LOAD | (upward ? ROWLOCK_UPWARD : 0));
}

uint32_t ClearRowsNotRead(CRasterImage* image, bool upward, int32_t done, CodecProgress* steps) {
    const int32_t height = image->rowCount;
    // Counts in file order, continuing the caller's loop. With 10 rows stored upward, done = 3
    // clears row 6 next and row 0 last.
    for (; done < height; done++) {
        uint8_t* row = LockRowForWrite(image, upward ? height - 1 - done : done, upward);
        // Ends the clearing with 0, so ReadImageRows still reports the decoding error that led
        // here.
        if (row == nullptr)
            return 0;
        image->dirty = 1;
        std::memset(row, 0, static_cast<size_t>(image->rowBytes));
        if (steps->Step(done + 1) == ERR_CANCELLED)
            return ERR_CANCELLED;
    }
    return 0;
}

namespace {
int32_t ClampToInt32(double value) {
    value = std::nearbyint(value);
    // The upper limit is exact in a double, so a clamped value always fits the cast. A resolution
    // of 32768 dpi would give 2147483648 and is held at 2147483647.
    return static_cast<int32_t>(std::clamp(value, 0.0, 2147483647.0));
}
} // namespace

bool BeginSinglePageLoad(CRasterImage* image, uint32_t* result) {
    *result = 0;
    if (image == nullptr) {
        *result = ERROR_INVALID_PARAMETER;
        return false;
    }
    image->pageCount = 1;
    image->pageIndex = 0;
    return !(image->loadFlags & LOADFLAG_COUNT_PAGES);
}

uint8_t* ExpandBitsToRgb(uint8_t* destination, const uint8_t* source, int32_t n,
                         const RGBQUAD* palette) {
    static const RGBQUAD kBlackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    if (palette == nullptr)
        palette = kBlackWhite;
    for (int32_t x = 0; x < n; x++) {
        // The leftmost pixel is the top bit: x = 10 reads byte 1 and shifts it right by 5.
        const RGBQUAD& entry = palette[(source[x >> 3] >> (7 - (x & 7))) & 1];
        *destination++ = entry.rgbBlue;
        *destination++ = entry.rgbGreen;
        *destination++ = entry.rgbRed;
    }
    return destination;
}

int32_t DpiToFixed(int32_t dotsPerInch) {
    return dotsPerInch <= 0 ? 0 : ClampToInt32(static_cast<double>(dotsPerInch) * 65536.0);
}

// An inch is taken as 1/39.37 metre. 2835 pixels per metre gives 4719191, about 72.009 dpi, which
// FixedToDpi turns back into 72.
int32_t PixelsPerMetreToFixed(int64_t pixelsPerMetre) {
    return pixelsPerMetre <= 0
               ? 0
               : ClampToInt32(static_cast<double>(pixelsPerMetre) * 65536.0 / 39.37);
}

int32_t PixelsPerCentimetreToFixed(double pixelsPerCentimetre) {
    return pixelsPerCentimetre <= 0 ? 0 : ClampToInt32(pixelsPerCentimetre * 2.54 * 65536.0);
}

int32_t FixedToDpi(int32_t fixed) {
    // Adding half a unit rounds to nearest, so 72.5 becomes 73. The sum is 64-bit because it would
    // overflow an int32 near the top of the range.
    return fixed <= 0 ? 0 : static_cast<int32_t>((static_cast<int64_t>(fixed) + 0x8000) >> 16);
}

int32_t FixedToPixelsPerMetre(int32_t fixed) {
    return fixed <= 0 ? 0 : ClampToInt32(static_cast<double>(fixed) * 39.37 / 65536.0);
}
