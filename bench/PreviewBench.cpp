// The live previews of the adjustment and filter dialogs on a 6000 x 4000 RGB picture, in the
// program's own frame with its view at 1920 x 1080:
//  (a) levels, hue and saturation and the channel mixer: from UM_SLIDER_CHANGED at the dialog
//      to the view's DIB updated, at fit zoom and at 100 %; each against the kernel alone on a
//      1920 x 1080 picture;
//  (b) the filter dialogs' before-and-after preview at the control's size (ComputeFilteredPreview)
//      for Gaussian blur radius 5 and 50, unsharp mask and median radius 4; each against the
//      kernel alone on a 1920 x 1080 picture.
// The aim is at most 50 ms each. Every preview is checked: the view's DIB against the kernel
// applied by the bench to the DIB the view showed before (the adjustments act on each pixel on
// its own, so they commute with the view's sampling), the filter preview against the kernel run
// on the same visible part. Each time is the best of 5 runs with the spread (worst over best).
// Run under QT_QPA_PLATFORM=offscreen.
#include "BenchPicture.h"
#include "BenchTiming.h"

#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/ImagoroView.h"
#include "app/ui/MainFrame.h"
#include "bench/BenchProgram.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/RasterImage.h"
#include "editing/ui/AdjustDialogs.h"
#include "editing/ui/DialogMakers.h"
#include "editing/ui/FilterDialogs.h"
#include "editing/ui/FilterPreviewCtrl.h"
#include "processing/FilterDriver.h"
#include "processing/Stretch.h"
#include "resources/ResourceIds.h"

#include <QApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = bench::kWidth;
constexpr int kHeight = bench::kHeight;
constexpr int kRuns = 5;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

[[noreturn]] void Fail(const std::string& what) {
    BenchFail("preview_bench", what);
}

void Report(const std::string& name, const BenchTiming& ours, const BenchTiming& kernel) {
    std::printf("%-34s %7.1f ms (spread %.2f)  kernel alone %7.1f ms (spread %.2f)  ratio %5.2f  "
                "aim %s\n",
                name.c_str(), ours.best * 1e3, ours.worst / ours.best, kernel.best * 1e3,
                kernel.worst / kernel.best, ours.best / kernel.best,
                ours.best <= 0.050 ? "met" : "missed");
}

// A 1920 x 1080 RGB picture of the same kind, for the kernels alone.
std::unique_ptr<CRasterImage> SmallPicture() {
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    image->pagingEnabled = 0;
    if (image->Create(kViewWidth, kViewHeight) == 0)
        Fail("no small picture");
    uint32_t seed = 777;
    for (int y = 0; y < kViewHeight; ++y) {
        int32_t count = 1;
        uint8_t* row = *image->LockRows(y, &count, ROWLOCK_WRITE);
        for (int x = 0; x < kViewWidth * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<uint8_t>((x / 3 + y) / 12 + (seed >> 28));
        }
        image->dirty = 1;
    }
    return image;
}

std::string DibBytes(HGLOBAL dib) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header == nullptr)
        Fail("a DIB cannot be read");
    // The header and the rows it describes; the block may be larger.
    const size_t stride = (static_cast<size_t>(header->biWidth) * header->biBitCount + 31) / 32 * 4;
    const size_t used = static_cast<size_t>(GetDibBitsOffset(header)) +
                        stride * static_cast<size_t>(std::abs(header->biHeight));
    std::string bytes(reinterpret_cast<const char*>(header),
                      std::min<size_t>(used, GlobalSize(dib)));
    GlobalUnlock(dib);
    return bytes;
}

// What the view shows of the picture with the kernel applied: the picture sampled at the view's
// scale from its top-left corner (the view is scrolled to 0, 0) into a piece of the DIB's size,
// the kernel on that piece, and the piece drawn into a DIB like the view's.
std::string ExpectedViewDib(HGLOBAL shown, CRasterImage* image, SIZE scaled, ImageOperationFn op,
                            const void* params) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(shown));
    const SIZE size = {header->biWidth, std::abs(header->biHeight)};
    const int bits = header->biBitCount;
    GlobalUnlock(shown);
    std::unique_ptr<CRasterImage> piece(CreateRasterImage(0));
    piece->pagingEnabled = 0;
    const POINT origin = {0, 0};
    const RECT clip = {0, 0, size.cx, size.cy};
    if (CopyImageLayout(piece.get(), image) != 0 || piece->Create(size.cx, size.cy) == 0 ||
        StretchImageNearest(piece.get(), &origin, &scaled, &clip, image) != 0 ||
        op(piece.get(), piece.get(), params, nullptr) != 0)
        Fail("the kernel failed on the view's piece");
    HGLOBAL dib = CreatePackedDib(size.cx, size.cy, bits);
    if (DrawImageIntoDib(dib, origin, size, clip, piece.get(), &origin) != 0)
        Fail("the view's piece cannot be drawn");
    std::string expected = DibBytes(dib);
    GlobalFree(dib);
    return expected;
}

// The kernel run on the top-left part of the picture of the preview DIB's size, drawn into a
// DIB like the control's.
std::string ExpectedFilterDib(HGLOBAL shown, CRasterImage* image, ImageFilterFn kernel,
                              const void* params) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(shown));
    const SIZE size = {header->biWidth, std::abs(header->biHeight)};
    const int bits = header->biBitCount;
    GlobalUnlock(shown);
    std::unique_ptr<CRasterImage> crop(CreateRasterImage(0));
    std::unique_ptr<CRasterImage> filtered(CreateRasterImage(0));
    const POINT origin = {0, 0};
    const SIZE whole = {image->width, image->rowCount};
    const RECT clip = {0, 0, size.cx, size.cy};
    if (CopyImageLayout(crop.get(), image) != 0 || crop->Create(size.cx, size.cy) == 0 ||
        StretchImageNearest(crop.get(), &origin, &whole, &clip, image) != 0 ||
        kernel(filtered.get(), crop.get(), FILTER_WHOLE_IMAGE, params, nullptr) != 0)
        Fail("the filter failed on the visible part");
    HGLOBAL dib = CreatePackedDib(size.cx, size.cy, bits);
    if (DrawImageIntoDib(dib, POINT{0, 0}, size, clip, filtered.get(), nullptr) != 0)
        Fail("the filtered part cannot be drawn");
    std::string expected = DibBytes(dib);
    GlobalFree(dib);
    return expected;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string home = bench::MakeBenchUser("orvx-preview-bench");
    const std::string ppm = home + "/picture.ppm";
    bench::WritePhotoPpm(ppm, kWidth, kHeight);

    QApplication qt(argc, argv);
    CImagoroApp app;
    if (!bench::StartProgram(app))
        Fail("the program did not start");
    auto* frame = GetMainFrame();
    frame->MoveWindow(0, 0, kViewWidth + 600, kViewHeight + 300);
    QApplication::processEvents();
    if (app.OpenDocumentFile(ppm.c_str()) == nullptr)
        Fail("the program did not open the picture");
    auto* document = frame->GetActiveImageDocument();
    auto view = [&] { return dynamic_cast<CImagoroView*>(frame->GetActiveView()); };
    // The frame grows or shrinks until the view's client area is 1920 x 1080.
    for (int attempt = 0; attempt < 4; ++attempt) {
        RECT client, outer;
        view()->GetClientRect(&client);
        frame->GetWindowRect(&outer);
        if (client.right == kViewWidth && client.bottom == kViewHeight)
            break;
        frame->MoveWindow(0, 0, outer.right - outer.left + kViewWidth - client.right,
                          outer.bottom - outer.top + kViewHeight - client.bottom);
        QApplication::processEvents();
    }
    RECT client;
    view()->GetClientRect(&client);
    std::printf("picture %d x %d RGB, view %ld x %ld\n", kWidth, kHeight, long(client.right),
                long(client.bottom));
    SetSharedPreviewSetting(1);
    auto small = SmallPicture();

    // (a) The adjustments.
    struct Adjustment {
        const char* name;
        UINT command;
        UINT templateId;
        UINT slider;
        std::function<void(CAdjustImageDlg&)> fill;
    };
    const Adjustment adjustments[] = {
        {"levels", ID_ADJUST_LEVELS, IDD_LEVELS, IDC_GAMMA_SLIDER,
         [](CAdjustImageDlg& d) {
             auto& levels = static_cast<CLevelsDlg&>(d).m_params;
             levels.curves[0] = {20, 230, 1.4f, 5, 250};
             levels.curves[2] = {0, 200, 0.8f, 0, 255};
         }},
        {"hue and saturation", ID_ADJUST_HUE_SATURATION, IDD_HUE_SATURATION, IDC_HUE_SLIDER,
         [](CAdjustImageDlg& d) {
             auto& hue = static_cast<CHueSaturationDlg&>(d).m_params;
             hue.ranges[0] = {25, 20000, 255, 9000, 0};
             hue.ranges[3] = {-40, 30000, 255, 0, 255};
         }},
        {"channel mixer", ID_ADJUST_CHANNEL_MIXER, IDD_CHANNEL_MIXER, IDC_MIX_RED_SLIDER,
         [](CAdjustImageDlg& d) {
             auto& mixer = static_cast<CChannelMixerDlg&>(d).m_params;
             mixer.rows[0][0] = 45875, mixer.rows[0][1] = 19661, mixer.rows[0][4] = 3277;
             mixer.rows[2][1] = -13107, mixer.rows[2][2] = 78643;
         }},
    };
    for (bool fit : {true, false}) {
        if (fit)
            view()->SetZoom(view()->GetFitZoom());
        else
            view()->SetZoom(1.0f);
        QApplication::processEvents();
        view()->UpdateWindow();
        for (const Adjustment& a : adjustments) {
            std::unique_ptr<CAdjustImageDlg> dialog(
                GetAdjustDialogMaker(a.command)(nullptr, nullptr));
            // Levels start from their defaults at every opening; the others hold the kernel's
            // form until they open.
            const bool fillAfterOpening = a.command == ID_ADJUST_LEVELS;
            if (!fillAfterOpening)
                a.fill(*dialog);
            dialog->m_preview = 1;
            dialog->SetDocument(document);
            document->EndPreviewInViews();
            if (!dialog->Create(a.templateId, frame))
                Fail("a dialog cannot be made");
            if (fillAfterOpening)
                a.fill(*dialog);
            HWND slider = ::GetDlgItem(dialog->m_hWnd, static_cast<int>(a.slider));
            BenchTiming ours;
            for (int run = 0; run < kRuns; ++run) {
                const auto start = std::chrono::steady_clock::now();
                dialog->SendMessage(UM_SLIDER_CHANGED, 0, reinterpret_cast<LPARAM>(slider));
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ours.best = std::min(ours.best, seconds);
                ours.worst = std::max(ours.worst, seconds);
            }
            // The record the kernel saw: the shown dialog's units converted as OK does.
            dialog->SendMessage(WM_COMMAND, IDOK);
            const void* params = dialog->GetParams();
            if (DibBytes(view()->m_previewDib.Get()) !=
                ExpectedViewDib(view()->m_previewDib.Get(), document->GetImage(),
                                view()->m_totalSize, dialog->GetOperation(), params))
                Fail(std::string(a.name) + ": the view's DIB is not the kernel's result");
            std::unique_ptr<CRasterImage> out(CreateRasterImage(0));
            out->pagingEnabled = 0;
            if (CopyImageLayout(out.get(), small.get()) != 0 ||
                out->Create(kViewWidth, kViewHeight) == 0)
                Fail(std::string(a.name) + ": no image for the kernel's result");
            const BenchTiming kernel = TimeBestOf(
                kRuns,
                [&] {
                    if (dialog->GetOperation()(out.get(), small.get(), params, nullptr) != 0)
                        Fail(std::string(a.name) + ": the kernel failed");
                },
                [] {});
            dialog->DestroyWindow();
            document->EndPreviewInViews();
            Report(std::string(a.name) + (fit ? " (fit)" : " (100 %)"), ours, kernel);
        }
    }

    // (b) The filter previews.
    struct Filter {
        const char* name;
        UINT command;
        UINT templateId;
        std::function<void(CFilterDlg&)> fill;
    };
    const Filter filters[] = {
        {"Gaussian blur radius 5", ID_FILTER_GAUSSIAN_BLUR, IDD_GAUSSIAN_BLUR,
         [](CFilterDlg& d) { static_cast<CGaussianBlurDlg&>(d).m_radius = 5.0f; }},
        {"Gaussian blur radius 50", ID_FILTER_GAUSSIAN_BLUR, IDD_GAUSSIAN_BLUR,
         [](CFilterDlg& d) { static_cast<CGaussianBlurDlg&>(d).m_radius = 50.0f; }},
        {"unsharp mask radius 5", ID_FILTER_UNSHARP_MASK, IDD_UNSHARP_MASK,
         [](CFilterDlg& d) { static_cast<CUnsharpMaskDlg&>(d).m_amount = 98304; }},
        {"median radius 4", ID_FILTER_MEDIAN, IDD_MEDIAN,
         [](CFilterDlg& d) { static_cast<CMedianFilterDlg&>(d).m_radius = 4; }},
    };
    for (const Filter& f : filters) {
        std::unique_ptr<CFilterDlg> dialog(GetFilterDialogMaker(f.command)(f.command, nullptr));
        f.fill(*dialog);
        dialog->m_preview = 1;
        dialog->SetDocument(document);
        if (!dialog->Create(f.templateId, frame))
            Fail("a dialog cannot be made");
        alignas(8) uint8_t params[CFilterDlg::FILTER_PARAMS_BUFFER] = {};
        dialog->GetParams(params);
        const ImageFilterFn kernel = dialog->GetFilterFunction();
        CFilterPreviewCtrl& preview = dialog->PreviewControl();
        const BenchTiming ours = TimeBestOf(
            kRuns, [&] { preview.ComputeFilteredPreview(kernel, params); }, [] {});
        if (preview.GetPreviewDib() == nullptr ||
            DibBytes(preview.GetPreviewDib()) !=
                ExpectedFilterDib(preview.GetPreviewDib(), document->GetImage(), kernel, params))
            Fail(std::string(f.name) + ": the preview is not the kernel's result");
        const BenchTiming alone = TimeBestOf(
            kRuns,
            [&] {
                std::unique_ptr<CRasterImage> out(CreateRasterImage(0));
                out->pagingEnabled = 0;
                if (kernel(out.get(), small.get(), FILTER_WHOLE_IMAGE, params, nullptr) != 0)
                    Fail(std::string(f.name) + ": the filter failed");
            },
            [] {});
        const auto* header =
            static_cast<const BITMAPINFOHEADER*>(GlobalLock(preview.GetPreviewDib()));
        const std::string size =
            " at " + std::to_string(header->biWidth) + " x " + std::to_string(header->biHeight);
        GlobalUnlock(preview.GetPreviewDib());
        dialog->DestroyWindow();
        Report(std::string(f.name) + size, ours, alone);
    }
    app.ExitInstance();
    std::filesystem::remove_all(home);
    return 0;
}
