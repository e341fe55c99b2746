// The browse mode's pictures, timed against references doing the same work in the same run:
//  (1) one step of every slide transition at 1920 x 1080 in 32 bits with its copy to a window
//      bitmap, at 50 percent (the step's cost), against a plain memcpy of the frame plus the same
//      copy; the display at 50 percent is checked to hold both pictures where the transition
//      puts them (some new, some old) and at 100 percent to equal the new picture;
//  (2) ShowItem of a 6000 x 4000 JPEG to the 1280 x 800 preview painted, against LoadImageFile
//      plus ResizeImage to the same fitted size; the preview's grab is compared with the
//      reference's picture;
//  (3) CPU per frame of a 640 x 480, 100-frame GIF playing in the preview (frame timer ticks
//      sent to its canvas), against `convert-im6.q16 -limit thread 1 anim.gif -coalesce null:`
//      per frame; frames compared with ImageMagick's coalesced ones.
// Best of 5 with the spread; ratios are ours over the reference's. Run under
// QT_QPA_PLATFORM=offscreen.
#include "BenchTiming.h"

#include "app/ui/LoadImageFile.h"
#include "browser/FileItems.h"
#include "browser/ui/FolderController.h"
#include "core/AppServices.h"
#include "core/DibImage.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowWidgets.h"
#include "processing/Resample.h"
#include "viewers/ui/AnimationViewers.h"
#include "viewers/ui/ImageViewer.h"
#include "viewers/ui/PreviewWindow.h"
#include "viewers/ui/SlideTransitions.h"
#include "viewers/ui/ViewWnd.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRuns = 5;
const char* kProgram = "browse_view_bench";

class BenchApp : public CWinApp {
public:
    BenchApp() : CWinApp("Orvalix") {}
};

void Shell(const std::string& line) {
    if (std::system(line.c_str()) != 0)
        BenchFail(kProgram, "failed: " + line);
}

void FillPicture(ScreenDib* dib, uint32_t seed) {
    for (int y = 0; y < dib->height; ++y) {
        uint8_t* row = dib->Row(y);
        for (int i = 0; i < dib->width * 4; ++i)
            row[i] = static_cast<uint8_t>(i * 3 + y * 5 + seed * 77);
    }
}

bool Same(const ScreenDib& a, const ScreenDib& b) {
    return a.bits == b.bits;
}

void Transitions() {
    std::printf(
        "(1) one transition step at 1920 x 1080, 32 bits, with its copy to a window bitmap\n");
    SetScreenBitsForTesting(32);
    TransitionContext context;
    context.width = 1920;
    context.height = 1080;
    if (!CreateTransitionBuffers(&context))
        BenchFail(kProgram, "no transition buffers");
    HDC window = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(window, 1920, 1080);
    SelectObject(window, bitmap);
    FillPicture(&context.source, 2);
    ScreenDib old;
    std::vector<uint8_t> scratch(context.display.bits.size());
    const BenchTiming reference = TimeBestOf(
        kRuns,
        [&] {
            std::memcpy(scratch.data(), context.source.bits.data(), scratch.size());
            CopyScreenDibToDC(window, context.display);
        },
        [] {});
    double worstStep = 0;
    for (int t = 0; t < SLIDE_TRANSITION_COUNT; ++t) {
        auto prepare = [&] {
            FillPicture(&context.display, 1);
            if (!SlideTransitions[t].begin(&context))
                BenchFail(kProgram, "a transition did not begin");
        };
        const BenchTiming step = TimeBestOf(
            kRuns,
            [&] {
                SlideTransitions[t].step(&context, 50);
                CopyScreenDibToDC(window, context.display);
            },
            prepare);
        // Checked outside the time: half-way some of each picture shows, at the end the new one.
        old = context.source;
        FillPicture(&old, 1);
        const bool mixed = !Same(context.display, context.source) && !Same(context.display, old);
        SlideTransitions[t].step(&context, 100);
        const bool finished = Same(context.display, context.source);
        SlideTransitions[t].end(&context);
        if (!mixed || !finished)
            BenchFail(kProgram, "transition " + std::to_string(t) + " drew a wrong picture");
        worstStep = std::max(worstStep, step.best);
        std::printf(
            "  transition %2d  %6.2f ms (spread %3.0f%%)  reference %6.2f ms  ratio %5.2f\n", t,
            step.best * 1e3, step.Spread(), reference.best * 1e3, step.best / reference.best);
    }
    std::printf("  slowest step %.2f ms (aim: under 5 ms)\n", worstStep * 1e3);
    DeleteDC(window);
    DeleteObject(bitmap);
    FreeTransitionBuffers(&context);
    SetScreenBitsForTesting(0);
}

FileListItem* ItemFor(CFolderController* controller, const std::string& path) {
    WIN32_FIND_DATA data = {};
    const size_t slash = path.rfind('/');
    std::strncpy(data.cFileName, path.c_str() + slash + 1, sizeof data.cFileName - 1);
    return NewPathItem(controller, path.c_str(), static_cast<int32_t>(slash + 1), &data, -1);
}

void PreviewOfLargeJpeg(const std::string& folder, CFolderController* controller) {
    std::printf("(2) ShowItem of a 6000 x 4000 JPEG to the painted 1280 x 800 preview\n");
    const std::string path = folder + "/large.jpg";
    Shell("convert-im6.q16 -size 6000x4000 plasma:fractal -seed 7 -quality 90 " + path);
    CWnd frame;
    frame.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, nullptr);
    CPreviewWnd preview;
    if (!preview.Create(&frame, WS_CHILD | WS_VISIBLE, ID_PREVIEW_WINDOW))
        BenchFail(kProgram, "no preview window");
    preview.MoveWindow(0, 0, 1280, 800);
    GetViewSettings().fitMode = 0;
    FileListItem* item = ItemFor(controller, path);
    QImage shown;
    const BenchTiming ours = TimeBestOf(
        kRuns,
        [&] {
            if (!preview.ShowItem(item, FALSE))
                BenchFail(kProgram, "the preview did not show the JPEG");
            // The picture is decoded off the interface thread and shows when its message comes.
            auto* image = dynamic_cast<CImageViewer*>(preview.GetViewer());
            if (image == nullptr)
                BenchFail(kProgram, "the preview chose no picture viewer");
            while (image->IsDecoding())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            shown = WidgetFromWindow(preview.m_hWnd)->grab().toImage();
        },
        [] {});
    CRasterImage* fitted = nullptr;
    const BenchTiming reference = TimeBestOf(
        kRuns,
        [&] {
            CRasterImage* image = nullptr;
            if (LoadImageFile(&image, PIXEL_RGB, path.c_str(), nullptr, -1, nullptr, nullptr) != 0)
                BenchFail(kProgram, "LoadImageFile failed");
            fitted = CreateRasterImage(LOADFLAG_PAGES_IF_NO_INDEX);
            if (CopyImageLayout(fitted, image) != 0 || fitted->Create(1200, 800) == 0 ||
                ResizeImage(fitted, image, RESAMPLE_LINEAR, nullptr) != 0)
                BenchFail(kProgram, "the reference's resize failed");
            delete image;
        },
        [&] {
            delete fitted;
            fitted = nullptr;
        });
    // The picture is 1200 x 800 in the middle of the preview.
    int worst = 0;
    for (int y = 0; y < 800; y += 7) {
        int32_t one = 1;
        const uint8_t* row = *fitted->LockRows(y, &one, 0);
        for (int x = 0; x < 1200; x += 5) {
            const QColor c = shown.pixelColor(40 + x, y);
            worst = std::max({worst, std::abs(c.blue() - row[3 * x]),
                              std::abs(c.green() - row[3 * x + 1]),
                              std::abs(c.red() - row[3 * x + 2])});
        }
    }
    // The preview reads the JPEG reduced (the decoder's own scaling) before it shrinks it, the
    // reference reads it whole: they round a colour differently by a few steps; a wrong picture
    // differs by far more.
    if (worst > 12)
        BenchFail(kProgram,
                  "the preview's picture differs from the scaled one by " + std::to_string(worst));
    std::printf("  largest channel difference from the reference's picture: %d\n", worst);
    std::printf("  ours %7.1f ms (spread %3.0f%%)  reference %7.1f ms (spread %3.0f%%)  ratio %.2f "
                "(aim: within 1.1)\n",
                ours.best * 1e3, ours.Spread(), reference.best * 1e3, reference.Spread(),
                ours.best / reference.best);
    delete fitted;
    preview.DestroyWindow();
    frame.DestroyWindow();
    controller->FreeItem(item);
}

void GifPlayback(const std::string& folder, CFolderController* controller) {
    std::printf("(3) CPU per frame of a 640 x 480, 100-frame GIF playing in the preview\n");
    const std::string path = folder + "/anim.gif";
    std::string line = "convert-im6.q16 -delay 4 -size 640x480 plasma:fractal -seed 3 -colors 200";
    for (int i = 1; i < 100; ++i)
        line +=
            " \\( -clone 0 -roll +" + std::to_string(6 * i) + "+" + std::to_string(4 * i) + " \\)";
    line += " -loop 0 " + path;
    Shell(line);
    Shell("convert-im6.q16 " + path + " -coalesce -depth 8 " + folder + "/frame-%d.ppm");
    CWnd frame;
    frame.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, nullptr);
    CPreviewWnd preview;
    if (!preview.Create(&frame, WS_CHILD | WS_VISIBLE, ID_PREVIEW_WINDOW))
        BenchFail(kProgram, "no preview window");
    preview.MoveWindow(0, 0, 1280, 800);
    FileListItem* item = ItemFor(controller, path);
    bench::RunTimes ours;
    for (int run = 0; run < kRuns; ++run) {
        if (!preview.ShowItem(item, FALSE))
            BenchFail(kProgram, "the preview did not show the GIF");
        auto* gif = dynamic_cast<CGifViewer*>(preview.GetViewer());
        CViewWnd* canvas = gif->GetCanvas();
        // Frames are made off the interface thread and come as messages: each wait sleeps until
        // one comes, spending no processor time of its own.
        auto waitFor = [&](auto done) {
            while (!done())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        // Frame 0 on show and frame 1 made ahead; the ticks below bring frames 1 to 99 and
        // nothing else, each waited for.
        waitFor([&] { return gif->GetCurrentFrame() == 0; });
        (void)gif->StopAnimation();
        waitFor([&] { return !gif->IsMakingFrame(); });
        bench::TimeInProcess(ours, [&] {
            for (int i = 1; i < 100; ++i) {
                canvas->SendMessage(WM_TIMER, TIMER_ANIMATION_FRAME, 0);
                waitFor([&] { return gif->GetCurrentFrame() == i; });
            }
        });
        waitFor([&] { return !gif->IsMakingFrame(); });
        if (run == 0) {
            // The last frame shown against ImageMagick's.
            const QImage expected(QString::fromStdString(folder + "/frame-99.ppm"));
            int32_t rows = 480;
            uint8_t** table = gif->GetFrameBuffer()->LockRows(0, &rows, 0);
            for (int y = 0; y < 480; y += 3)
                for (int x = 0; x < 640; x += 3)
                    if (QColor(table[y][3 * x + 2], table[y][3 * x + 1], table[y][3 * x]) !=
                        expected.pixelColor(x, y))
                        BenchFail(kProgram, "frame 99 differs from ImageMagick's");
        }
    }
    bench::RunTimes reference;
    for (int run = 0; run < kRuns; ++run)
        if (!bench::TimeProcess(reference, {"convert-im6.q16", "-limit", "thread", "1", path,
                                            "-coalesce", "null:"}))
            BenchFail(kProgram, "convert failed");
    const double perFrame = ours.BestCpu() / 99, referencePerFrame = reference.BestCpu() / 100;
    std::printf("  ours %.3f ms CPU a frame (spread %.3f-%.3f)  reference %.3f ms a frame  ratio "
                "%.2f (aim: ahead, under 2 ms)\n",
                perFrame * 1e3, perFrame * 1e3, bench::RunTimes::Worst(ours.cpu) / 99 * 1e3,
                referencePerFrame * 1e3, perFrame / referencePerFrame);
    preview.DestroyWindow();
    frame.DestroyWindow();
    controller->FreeItem(item);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    new BenchApp;
    HINSTANCE resources = LoadLibrary("orvxres.so");
    if (resources != nullptr)
        AfxSetResourceHandle(resources);
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("browse-bench-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(folder);
    CTempStorage storage;
    if (storage.Create((folder + "/swap.tmp").c_str(), 1) != 1)
        BenchFail(kProgram, "no swap file");
    SetAppTempStorage(&storage);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    CFolderController controller;
    Transitions();
    PreviewOfLargeJpeg(folder, &controller);
    GifPlayback(folder, &controller);
    SetAppTempStorage(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
