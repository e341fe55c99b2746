// One frame of a page turn in the book view at 1920 x 1080 in 24 bits: the curl drawn for a
// point (the saved picture copied back, both masks rasterised, the uncovered page and the back
// of the leaf drawn through them) and the paint's copy of the book picture to the window, over
// the 25 points of a full turn of the lower right corner. Every frame's picture is checked
// against the book view test's digests, and the painted window against the picture. The
// reference is a plain memcpy of the book picture, the least a frame can cost. Best of 5 runs,
// with the spread; the load average is printed with the figures, since other work on the
// machine shows in them, and the frames' processor time beside their wall time, as the steadier
// figure on a loaded machine (the offscreen platform paints on this thread). Run under
// QT_QPA_PLATFORM=offscreen.
#include "BenchTiming.h"

#include "platform/framework/ScreenDepth.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystem.h"
#include "tests/viewers/ui/CurlFrames.h"
#include "viewers/ui/PageTurnView.h"
#include "viewers/ui/SlideTransitions.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;
const char* kProgram = "curl_frame_bench";

class BenchApp : public CWinApp {
public:
    BenchApp() : CWinApp("Orvalix") {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// This thread's processor time, in seconds.
double ThreadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The figures of one run over the 25 frames, in milliseconds.
struct RunFigures {
    double medianFrame = 0, worstFrame = 0, medianCurl = 0, medianPaint = 0, medianCopy = 0;
    double medianFrameCpu = 0, worstFrameCpu = 0;
};

std::string LoadAverage() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

void Report(const char* what, const std::vector<double>& values) {
    const double best = *std::min_element(values.begin(), values.end());
    const double worst = *std::max_element(values.begin(), values.end());
    std::printf("  %-34s %7.2f ms (runs %.2f-%.2f, spread %3.0f%%)\n", what, best, best, worst,
                best > 0 ? (worst - best) / best * 100 : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    new BenchApp;
    SetScreenBitsForTesting(24);
    CWnd host;
    if (!host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, curl::kWidth, curl::kHeight,
                       nullptr, nullptr))
        BenchFail(kProgram, "no host window");
    CPageTurnView view;
    const RECT rect = {0, 0, curl::kWidth, curl::kHeight};
    if (!view.Create(&host, WS_CHILD | WS_VISIBLE, rect, PAGE_TURN_VIEW_ID))
        BenchFail(kProgram, "no book view");
    auto* pages = new curl::PatternPages;
    pages->AddRef();
    if (view.SetPageSource(pages) != 1)
        BenchFail(kProgram, "the book was not laid out");
    pages->Release();
    if (view.GetBookPicture().Header()->biBitCount != 24)
        BenchFail(kProgram, "the book is not in 24 bits");
    // The window paints only once the platform has shown it: until then the paint's copy
    // would not run at all.
    for (int i = 0;
         i < 50 && !(host.m_hWnd != nullptr &&
                     WidgetFromWindow(host.m_hWnd)->window()->windowHandle()->isExposed());
         ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!WidgetFromWindow(host.m_hWnd)->window()->windowHandle()->isExposed())
        BenchFail(kProgram, "the window was never shown");
    view.UpdateWindow();

    const size_t stride = (curl::kWidth * 3 + 3) & ~size_t{3};
    const size_t bytes = stride * curl::kHeight;
    std::vector<uint8_t> copy(bytes);
    std::printf("(1) one curl frame at %d x %d, 24 bits, over the %d points of a full turn\n",
                curl::kWidth, curl::kHeight, curl::kFrames);
    std::printf("  load average before: %s\n", LoadAverage().c_str());
    std::vector<RunFigures> runs;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<double> frames, curls, paints, copies, frameCpus;
        for (int k = 1; k <= curl::kFrames; ++k) {
            const POINT point = curl::TurnPoint(view.GetSpreadRect(), k);
            const double cpuStart = ThreadSeconds();
            const auto start = std::chrono::steady_clock::now();
            if (!view.DrawTurnFrame(point, TURN_CORNER_BOTTOM_RIGHT))
                BenchFail(kProgram, "no fold at point " + std::to_string(k));
            const double curl = Seconds(start);
            const auto paintStart = std::chrono::steady_clock::now();
            view.InvalidateRect(nullptr, FALSE);
            view.UpdateWindow();
            const double paint = Seconds(paintStart);
            frameCpus.push_back((ThreadSeconds() - cpuStart) * 1e3);
            frames.push_back((curl + paint) * 1e3);
            curls.push_back(curl * 1e3);
            paints.push_back(paint * 1e3);
            const uint8_t* picture = view.GetBookPicture().Bits();
            if (curl::Digest(picture, bytes) != curl::kFrameDigests[k - 1])
                BenchFail(kProgram, "frame " + std::to_string(k) + " differs from the test's");
            const auto copyStart = std::chrono::steady_clock::now();
            std::memcpy(copy.data(), picture, bytes);
            copies.push_back(Seconds(copyStart) * 1e3);
            if (copy[bytes / 2] != picture[bytes / 2])
                BenchFail(kProgram, "the reference copy differs");
        }
        RunFigures figures;
        figures.medianFrame = Median(frames);
        figures.worstFrame = *std::max_element(frames.begin(), frames.end());
        figures.medianCurl = Median(curls);
        figures.medianPaint = Median(paints);
        figures.medianCopy = Median(copies);
        figures.medianFrameCpu = Median(frameCpus);
        figures.worstFrameCpu = *std::max_element(frameCpus.begin(), frameCpus.end());
        runs.push_back(figures);
    }
    // The last frame as the window shows it: the book picture's pixels, rows bottom-up.
    const QImage shown = WidgetFromWindow(view.m_hWnd)->grab().toImage();
    const uint8_t* picture = view.GetBookPicture().Bits();
    for (int y = 0; y < curl::kHeight; y += 3)
        for (int x = 0; x < curl::kWidth; x += 3) {
            const uint8_t* pixel = picture + stride * static_cast<size_t>(curl::kHeight - 1 - y) +
                                   3 * static_cast<size_t>(x);
            if (shown.pixel(x, y) != qRgb(pixel[2], pixel[1], pixel[0]))
                BenchFail(kProgram, "the painted window differs from the book picture");
        }

    auto pick = [&](double RunFigures::*field) {
        std::vector<double> values;
        for (const RunFigures& figures : runs)
            values.push_back(figures.*field);
        return values;
    };
    Report("median frame (curl and paint)", pick(&RunFigures::medianFrame));
    Report("worst frame (curl and paint)", pick(&RunFigures::worstFrame));
    Report("median frame, processor time", pick(&RunFigures::medianFrameCpu));
    Report("worst frame, processor time", pick(&RunFigures::worstFrameCpu));
    Report("median curl", pick(&RunFigures::medianCurl));
    Report("median paint's copy", pick(&RunFigures::medianPaint));
    Report("reference: memcpy of the picture", pick(&RunFigures::medianCopy));
    const std::vector<double> frames = pick(&RunFigures::medianFrame);
    const std::vector<double> copies = pick(&RunFigures::medianCopy);
    std::printf("  ratio of the median frame to the reference: %.1f\n",
                *std::min_element(frames.begin(), frames.end()) /
                    *std::min_element(copies.begin(), copies.end()));
    std::printf("  load average after: %s\n", LoadAverage().c_str());
    view.DestroyWindow();
    host.DestroyWindow();
    return 0;
}
