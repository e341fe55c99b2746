// One step of the scrolling capture of another program's window measured from its content: the
// shift search between the pictures before and after a wheel step (FindContentShift), on the
// window of the road journeys (500 x 400, zenity's text window), on a window of 10x its area
// (1600 x 1250, about a full-HD screen) and of 100x (5000 x 4000). The pictures are a text
// window as the screen shows it: a fixed header and footer, lines of text in between with a
// scroll bar's slider beside them, moved by 46 rows (GTK's wheel step in a window of that
// height) between the two. Each figure is the best of five runs with the range of all runs and
// the time per million pixels, which stays level when the search is linear in the area; every
// run's answer must be the shift the pictures were made with. There is no peer: no other
// program measures this.
#include "app/ScrollCapture.h"
#include "bench/BenchTiming.h"
#include "core/DibImage.h"
#include "platform/win32/WinGlobalMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kRuns = 5;
constexpr int kShift = 46;

// A text window: header and footer of 40 rows, lines of 21 rows (letters in rows 4 to 15, a
// pattern of their own in each line) and a slider of 60 rows over the right 12 columns, which
// the step moves down by 3 rows.
HGLOBAL MakeWindow(int width, int height, int offset, int slider) {
    HGLOBAL dib = CreatePackedDib(width, height, 24);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    const size_t rowBytes = static_cast<size_t>(24 * width + 31) / 32 * 4;
    uint8_t* bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bits + static_cast<size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            uint8_t grey = 250;
            if (y < 40 || y >= height - 40) {
                grey = static_cast<uint8_t>(x * 3 + y * 7);
            } else if (x >= width - 12) {
                grey = y >= slider && y < slider + 60 ? 120 : 230;
            } else {
                const int text = y - 40 + offset, line = text / 21, part = text % 21;
                if (part >= 4 && part < 16 && (x * 7 + line * 13 + part * 5) % 17 < 6)
                    grey = static_cast<uint8_t>(20 + line % 97);
            }
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = grey;
        }
    }
    GlobalUnlock(dib);
    return dib;
}

void Measure(const char* name, int width, int height) {
    const GlobalMemoryGuard before(MakeWindow(width, height, 0, 100));
    const GlobalMemoryGuard after(MakeWindow(width, height, kShift, 103));
    bench::RunTimes times;
    for (int run = 0; run < kRuns; ++run) {
        int found = 0;
        bench::TimeInProcess(
            times, [&] { found = FindContentShift(before.Get(), after.Get(), height / 2); });
        if (found != kShift) {
            std::fprintf(stderr, "%s: found a shift of %d rows, not %d\n", name, found, kShift);
            std::exit(1);
        }
    }
    const double megapixels = static_cast<double>(width) * height / 1e6;
    std::printf("%-34s %5d x %-5d %s  %6.2f ms per million pixels\n", name, width, height,
                bench::RunTimes::Describe(times.wall).c_str(), times.BestWall() * 1e3 / megapixels);
}

} // namespace

int main() {
    std::printf("The shift search of one scrolling-capture step (best of %d, range)\n", kRuns);
    Measure("the road journeys' window", 500, 400);
    Measure("10x its area (about full HD)", 1600, 1250);
    Measure("100x its area", 5000, 4000);
    return 0;
}
