// A picture copied to the clipboard, as Edit > Copy hands it over (SetClipboardData with its
// DIB), for pictures of 6.4 megapixels (a tenth of the copy journey's), 64 megapixels (the
// journey's) and 640 megapixels (ten times: 1.9 GB of rows; a hundred times would pass the 4 GB
// a BMP file can hold, the form other programs read): the program's clipboard, which takes the
// DIB as it is and makes the BMP file and then the PNG file on a task, against the same two
// forms made on the calling thread, as the copy made the BMP file and another program's paste
// the PNG file. The two sides in turns, best of five with the spread. Figures: the whole time
// until the PNG file is offered, and the longest the interface thread was held at once (its
// processor time in SetClipboardData, and in each pass of the event loop after it; the other
// side's is its whole work). Both are checked: the same BMP file and the same PNG file.
//
// clipboard_copy_bench
#include "BenchTiming.h"
#include "BenchWindow.h"

#include "app/ui/ClipboardImageCodec.h"
#include "core/AppServices.h"
#include "core/TempStorage.h"
#include "platform/framework/ClipboardBridge.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinOleMime.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kRuns = 5;
constexpr const char* kProgram = "clipboard_copy_bench";

double ThreadCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A bottom-up 24-bit DIB of width x height in bands of red and blue, 1000 rows each, as the
// journey's picture.
std::string BandedDib(int width, int height) {
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    std::string dib(40 + stride * static_cast<size_t>(height), '\0');
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            dib[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    put32(8, static_cast<uint32_t>(height));
    dib[12] = 1;  // planes
    dib[14] = 24; // bits
    for (int y = 0; y < height; ++y) {
        const int top = height - 1 - y;
        const bool red = (top / 1000) % 2 == 0;
        char* row = dib.data() + 40 + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<char>(red ? 0 : 255);
            row[3 * x + 2] = static_cast<char>(red ? 255 : 0);
        }
    }
    return dib;
}

HGLOBAL BlockOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == nullptr)
        BenchFail(kProgram, "no memory for the DIB");
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

std::string Bytes(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void Copy(int width, int height) {
    const std::string dib = BandedDib(width, height);
    bench::RunTimes ours, oursHeld, peer, peerHeld;
    std::string ourBmp, ourPng, peerBmp, peerPng;
    for (int run = 0; run < kRuns; ++run) {
        double longest = 0;
        HGLOBAL block = BlockOf(dib);
        bench::TimeInProcess(ours, [&] {
            double start = ThreadCpuSeconds();
            if (!OpenClipboard(nullptr) || !EmptyClipboard() ||
                SetClipboardData(CF_DIB, block) == nullptr || !CloseClipboard())
                BenchFail(kProgram, "the clipboard took no picture");
            longest = ThreadCpuSeconds() - start;
            for (;;) {
                const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
                if (offered != nullptr && offered->hasFormat(MIME_IMAGE_PNG))
                    break;
                start = ThreadCpuSeconds();
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                longest = std::max(longest, ThreadCpuSeconds() - start);
            }
        });
        oursHeld.wall.push_back(longest);
        if (run == 0) {
            const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
            ourBmp = Bytes(offered->data(MIME_IMAGE_BMP));
            ourPng = Bytes(offered->data(MIME_IMAGE_PNG));
        }
        if (!OpenClipboard(nullptr) || !EmptyClipboard() || !CloseClipboard())
            BenchFail(kProgram, "the clipboard did not empty");

        double held = 0;
        HGLOBAL own = BlockOf(dib);
        bench::TimeInProcess(peer, [&] {
            const double start = ThreadCpuSeconds();
            std::string bmp, png;
            const char* bytes = static_cast<const char*>(GlobalLock(own));
            const bool made = BmpFileFromPackedDib(bytes, GlobalSize(own), &bmp);
            GlobalUnlock(own);
            if (!made || !ClipboardDibToPng(own, &png, nullptr))
                BenchFail(kProgram, "the forms were not made in place");
            held = ThreadCpuSeconds() - start;
            if (run == 0) {
                peerBmp = std::move(bmp);
                peerPng = std::move(png);
            }
        });
        GlobalFree(own);
        peerHeld.wall.push_back(held);
    }
    if (ourBmp != peerBmp || ourPng != peerPng || ourPng.empty())
        BenchFail(kProgram, "the clipboard's forms are not those made in place");
    std::printf("a %dx%d picture (%.1f megapixels) copied\n", width, height,
                static_cast<double>(width) * height / 1e6);
    std::printf("  until PNG is offered: ours %s, in place %s (%s)\n",
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(peer.wall).c_str(), bench::LoadNow().c_str());
    std::printf("  the interface thread held at once: ours %s, in place %s\n",
                bench::RunTimes::Describe(oursHeld.wall).c_str(),
                bench::RunTimes::Describe(peerHeld.wall).c_str());
    std::fflush(stdout);
}

} // namespace

int main() {
    // The pictures' rows go to a swap file of their own, as the program's do.
    const char* tmp = std::getenv("TMPDIR");
    char swapPath[MAX_PATH];
    if (!GetTempFileName(tmp != nullptr ? tmp : "/tmp", "orvx", 0, swapPath))
        BenchFail(kProgram, "no temporary name for the swap file");
    (void)DeleteFile(swapPath); // Create makes it anew, exclusively
    CTempStorage storage;
    if (!storage.Create(swapPath, 1))
        BenchFail(kProgram, "no swap file");
    SetAppTempStorage(&storage);
    bench::StartWindowApplication(kProgram);
    InstallClipboardBridge();
    InstallClipboardImageCodec();
    Copy(3200, 2000);
    Copy(8000, 8000);
    Copy(32000, 20000);
    RemoveClipboardBridge();
    return 0;
}
