// The editor view's drawing of an RGB picture whose rows do not all fit in memory: a window of a
// tenth of its rows (at its end, dirty, as a decode leaves it) over the swap file, drawn into a
// 1920 x 1080 DIB fitted whole and at its own size at its middle, against the same drawing of the
// same picture with every row in memory. Pictures of 3000, 9500 and 30000 pixels a side (1, 10
// and 100 times the pixels). Both DIBs are checked to be the same bytes. Each time is the best of
// 5 rounds in which the two sides take turns, with the spread (worst over best); a ratio is the
// paged picture's over the one in memory. Also the bytes the paged side read from the swap file.
#include "BenchSwapFile.h"

#include "core/AppServices.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "platform/win32/WinFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 5;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "paged_draw_bench: %s\n", what.c_str());
    std::exit(1);
}

// A picture of side pixels whose window holds windowRows rows, filled with a pattern that tells
// rows and columns apart; the window ends at the last row, not written back.
std::unique_ptr<CRasterImage> MakePicture(CTempStorage* storage, int32_t side, int32_t windowRows) {
    auto image = std::make_unique<CRasterImage>(storage, 0, 1);
    image->pixelFormat = PIXEL_RGB;
    if (!image->Create(side, side) || !image->SetWindowRows(windowRows))
        Fail("a picture of " + std::to_string(side) + " pixels: error " +
             std::to_string(image->lastError));
    for (int32_t y = 0; y < side;) {
        int32_t count = side - y;
        uint8_t** rows = image->LockRows(y, &count, ROWLOCK_WRITE);
        if (rows == nullptr)
            Fail("LockRows: error " + std::to_string(image->lastError));
        for (int32_t i = 0; i < count; ++i)
            for (int32_t x = 0; x < side; ++x) {
                uint8_t* p = rows[i] + 3 * static_cast<int64_t>(x);
                p[0] = static_cast<uint8_t>(x * 7 + y + i);
                p[1] = static_cast<uint8_t>((y + i) * 3);
                p[2] = static_cast<uint8_t>(x ^ (y + i));
            }
        image->dirty = 1;
        y += count;
    }
    return image;
}

long long ReadBytesSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0)
            return std::stoll(line.substr(6));
    return 0;
}

struct Drawing {
    const char* name;
    POINT origin; // the canvas point at the view's top left
    SIZE canvas;
};

double DrawSeconds(HGLOBAL dib, const Drawing& d, CRasterImage* image) {
    const auto start = std::chrono::steady_clock::now();
    const RECT clip = {d.origin.x, d.origin.y, d.origin.x + kViewWidth, d.origin.y + kViewHeight};
    if (DrawImageIntoDib(dib, d.origin, d.canvas, clip, image, nullptr) != 0)
        Fail("a drawing failed: error " + std::to_string(image->lastError));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string DibBytes(HGLOBAL dib) {
    const auto* block = static_cast<const char*>(GlobalLock(dib));
    std::string bytes(block, GlobalSize(dib));
    GlobalUnlock(dib);
    return bytes;
}

} // namespace

int main() {
    CTempStorage storage;
    bench::CreateSwapFile(storage, "paged_draw_bench");
    SetAppTempStorage(&storage);

    std::printf("an RGB picture drawn into a %d x %d view, its window a tenth of its rows, against "
                "all rows in memory; best of %d rounds (spread)\n",
                kViewWidth, kViewHeight, kRounds);
    std::printf("%-7s %-16s %12s %12s %7s %14s\n", "side", "drawing", "paged ms", "memory ms",
                "ratio", "read from file");
    for (const int32_t side : {3000, 9500, 30000}) {
        std::unique_ptr<CRasterImage> paged = MakePicture(&storage, side, side / 10);
        std::unique_ptr<CRasterImage> whole = MakePicture(&storage, side, side);
        if (!paged->Paged() || whole->Paged())
            Fail("the pictures are not paged and whole");
        const int32_t fit = std::min(kViewWidth, kViewHeight);
        const Drawing drawings[] = {
            {"fitted", {0, 0}, {fit, fit}},
            {"own size, middle",
             {side / 2 - kViewWidth / 2, side / 2 - kViewHeight / 2},
             {side, side}},
        };
        for (const Drawing& d : drawings) {
            HGLOBAL ours = CreatePackedDib(kViewWidth, kViewHeight, 24);
            HGLOBAL theirs = CreatePackedDib(kViewWidth, kViewHeight, 24);
            double best[2] = {1e9, 1e9}, worst[2] = {0, 0};
            long long read = 0;
            for (int round = 0; round < kRounds; ++round) {
                const long long before = ReadBytesSoFar();
                const double a = DrawSeconds(ours, d, paged.get());
                read = ReadBytesSoFar() - before;
                const double b = DrawSeconds(theirs, d, whole.get());
                best[0] = std::min(best[0], a);
                worst[0] = std::max(worst[0], a);
                best[1] = std::min(best[1], b);
                worst[1] = std::max(worst[1], b);
            }
            if (DibBytes(ours) != DibBytes(theirs))
                Fail(std::string(d.name) + ": the paged picture drew other pixels");
            std::printf("%-7d %-16s %6.2f (%.2f) %6.2f (%.2f) %7.2f %11.1f MB\n", side, d.name,
                        best[0] * 1e3, worst[0] / best[0], best[1] * 1e3, worst[1] / best[1],
                        best[0] / best[1], static_cast<double>(read) / 1e6);
            GlobalFree(ours);
            GlobalFree(theirs);
        }
    }
    SetAppTempStorage(nullptr);
    return 0;
}
