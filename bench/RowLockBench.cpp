// One full pass that reads and rewrites every row of a 50-megapixel RGB image through LockRows,
// against the same byte movements on a plain block of memory. Run once with a window of all rows
// and once with a window of 64 rows; each figure is the best of several passes. A window that
// moves writes its dirty rows back and reads the next ones, so the 64-row figure includes the
// swap file's traffic; the whole window never moves and stays in memory.
#include "BenchSwapFile.h"

#include "core/AppServices.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "platform/win32/WinFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 8660;
constexpr int32_t kHeight = 5774; // 50.0 megapixels
constexpr int kPasses = 5;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Each row is copied out to a scratch row and written back changed by one byte, as a row
// operation would.
double PlainPass(std::vector<uint8_t>& image, std::vector<uint8_t>& scratch, int32_t rowBytes) {
    auto start = std::chrono::steady_clock::now();
    for (int32_t r = 0; r < kHeight; ++r) {
        uint8_t* row = image.data() + static_cast<size_t>(r) * rowBytes;
        std::memcpy(scratch.data(), row, rowBytes);
        scratch[r % rowBytes] ^= 1;
        std::memcpy(row, scratch.data(), rowBytes);
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

double PagedPass(CRasterImage& image, std::vector<uint8_t>& scratch) {
    const int32_t rowBytes = image.rowBytes;
    auto start = std::chrono::steady_clock::now();
    for (int32_t r = 0; r < kHeight;) {
        int32_t count = kHeight - r;
        uint8_t** rows = image.LockRows(r, &count, ROWLOCK_LOAD | ROWLOCK_WRITE);
        if (rows == nullptr) {
            std::fprintf(stderr, "LockRows failed at row %d: error %u\n", r, image.lastError);
            std::exit(1);
        }
        for (int32_t i = 0; i < count; ++i, ++r) {
            std::memcpy(scratch.data(), rows[i], rowBytes);
            scratch[r % rowBytes] ^= 1;
            std::memcpy(rows[i], scratch.data(), rowBytes);
        }
        image.dirty = 1;
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

} // namespace

int main() {
    CTempStorage storage;
    bench::CreateSwapFile(storage, "row_lock_bench");
    SetAppTempStorage(&storage);

    CRasterImage image(&storage, 0, 1);
    image.pixelFormat = PIXEL_RGB;
    if (!image.Create(kWidth, kHeight)) {
        std::fprintf(stderr, "Create failed: error %u\n", image.lastError);
        return 1;
    }
    const int32_t rowBytes = image.rowBytes;
    std::vector<uint8_t> plain(static_cast<size_t>(rowBytes) * kHeight, 0x42);
    std::vector<uint8_t> scratch(rowBytes);

    double plainBest = 1e9;
    for (int i = 0; i < kPasses; ++i)
        plainBest = std::min(plainBest, PlainPass(plain, scratch, rowBytes));

    std::printf("image %d x %d RGB, %.1f MB, best of %d passes\n", kWidth, kHeight,
                static_cast<double>(rowBytes) * kHeight / 1e6, kPasses);
    std::printf("%-26s %9.1f ms   1.00x\n", "plain memory", plainBest * 1e3);
    for (int32_t windowRows : {kHeight, 64}) {
        if (!image.SetWindowRows(windowRows)) {
            std::fprintf(stderr, "SetWindowRows(%d) failed: error %u\n", windowRows,
                         image.lastError);
            return 1;
        }
        PagedPass(image, scratch); // the first pass brings the rows into the page cache
        double best = 1e9;
        for (int i = 0; i < kPasses; ++i)
            best = std::min(best, PagedPass(image, scratch));
        char label[64];
        std::snprintf(label, sizeof label, "LockRows, window %d rows", windowRows);
        std::printf("%-26s %9.1f ms   %.2fx\n", label, best * 1e3, best / plainBest);
    }
    SetAppTempStorage(nullptr);
    return 0;
}
