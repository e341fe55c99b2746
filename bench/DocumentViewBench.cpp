// Opening and showing a 24-megapixel JPEG in the program's own frame, 1920 x 1080 pixels, with
// paging on (the program's own start-up: its swap file, its settings):
//  (a) the document's open to the first paint of the view, against plain libjpeg decoding the
//      same file with the same transform (the fast integer one, the reader's normal one) into one
//      buffer and painting the part a window of the view's size shows into a QImage. Both sides
//      write their pixels into memory kept from the run before: ours into the image memory the
//      last document left, the reference into one buffer it keeps from run to run;
//  (b) the fit command to the repaint of the view, against a window of the view's size that
//      repaints itself with QPainter::drawImage of the whole picture at the fitted size without
//      smoothing (nearest, as the view samples);
//  (c) the peak resident growth of the first open, against the picture's pixel bytes.
// Every output is checked against the decoded pixels by the view's stepping rule on sampled rows
// (the reference's nearest sampling takes pixel centres: it may pick another pixel of the same
// step). Each time is the best of 5 rounds in which the two sides take turns, with the spread
// (worst over best) beside it and the machine's one-minute load average after the rounds; a
// ratio is ours over the reference's (1.00 = the same speed). Both sides decode and paint on one
// thread. Run under QT_QPA_PLATFORM=offscreen.
#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/ImagoroView.h"
#include "app/ui/MainFrame.h"
#include "bench/BenchProgram.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/RasterImage.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 5;
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "document_view_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Timing {
    double best;
    double worst;
};

// The two sides' timings of kRuns rounds in which each runs once, ours first; prepare, when
// given, runs before each of ours outside the time.
std::pair<Timing, Timing> TimeInTurn(const std::function<void()>& ours,
                                     const std::function<void()>& reference,
                                     const std::function<void()>& prepare = nullptr) {
    Timing timings[2] = {{1e9, 0}, {1e9, 0}};
    for (int i = 0; i < kRuns; ++i)
        for (int side = 0; side < 2; ++side) {
            if (side == 0 && prepare)
                prepare();
            auto start = std::chrono::steady_clock::now();
            (side == 0 ? ours : reference)();
            double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            timings[side].best = std::min(timings[side].best, s);
            timings[side].worst = std::max(timings[side].worst, s);
        }
    return {timings[0], timings[1]};
}

double Load() {
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

void Report(const char* name, Timing ours, Timing reference, double load) {
    std::printf("%-34s ours %7.1f ms (spread %.2f)  reference %7.1f ms (spread %.2f)  ratio %.2f"
                "  load %.2f\n",
                name, ours.best * 1e3, ours.worst / ours.best, reference.best * 1e3,
                reference.worst / reference.best, ours.best / reference.best, load);
}

// Something like a photograph: broad gradients, hard edges and grain.
void WritePicture(const std::string& ppm) {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    std::vector<char> row(kWidth * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int grain = static_cast<int>(seed >> 28);
            bool block = ((x / 300) + (y / 250)) % 3 == 0;
            row[x * 3] = static_cast<char>(x * 200 / kWidth + grain + (block ? 40 : 0));
            row[x * 3 + 1] = static_cast<char>(y * 180 / kHeight + grain);
            row[x * 3 + 2] = static_cast<char>((x + y) * 120 / (kWidth + kHeight) + 60 + grain);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

// Plain libjpeg: the file into an RGB buffer with the fast integer transform; a buffer of the
// picture's size is used as it stands.
void PlainDecode(const std::string& path, std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        Fail("cannot open " + path);
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&info);
    rgb.resize(static_cast<size_t>(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            rgb.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
}

// The part of the picture a window of the given size shows at 100 %, painted into it.
void PaintVisible(const std::vector<uint8_t>& rgb, QImage& window, int width, int height) {
    QImage part(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgb.data() + static_cast<size_t>(y) * kWidth * 3;
        auto* out = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = qRgb(in[0], in[1], in[2]);
    }
    QPainter painter(&window);
    painter.drawImage(0, 0, part);
}

int64_t Step(int source, int scaled) {
    if (scaled <= source)
        return scaled > 1 ? (static_cast<int64_t>(source - 1) << 16) / (scaled - 1) : 0;
    return (static_cast<int64_t>(source) << 16) / scaled;
}

// A source pixel as red, green, blue.
using Source = std::function<const uint8_t*(int64_t x, int64_t y)>;

Source FromBuffer(const std::vector<uint8_t>& rgb) {
    return [&rgb](int64_t x, int64_t y) { return rgb.data() + (y * kWidth + x) * 3; };
}

// The document's image: blue, green, red rows, turned round into red, green, blue.
Source FromImage(CRasterImage* image) {
    return [image](int64_t x, int64_t y) {
        static thread_local uint8_t pixel[3];
        int32_t count = 1;
        const uint8_t* p = *image->LockRows(static_cast<int32_t>(y), &count, ROWLOCK_LOAD) + x * 3;
        pixel[0] = p[2];
        pixel[1] = p[1];
        pixel[2] = p[0];
        return static_cast<const uint8_t*>(pixel);
    };
}

// Checks the visible top-left part (width x height) of a picture of the image scaled to cx x cy
// against its source by the stepping rule, on every 37th row; a tolerance lets a source pixel
// that many pixels from the rule's stand for it (the reference samples pixel centres, so it may
// pick another pixel of the same step).
void Check(const char* what, const Source& source, int cx, int cy, int width, int height,
           const std::function<QRgb(int, int)>& pixel, int tolerance) {
    const int64_t xstep = Step(kWidth, cx), ystep = Step(kHeight, cy);
    for (int y = 0; y < height; y += 37) {
        const int64_t sy = (y * ystep) >> 16;
        for (int x = 0; x < width; ++x) {
            const int64_t sx = (x * xstep) >> 16;
            const QRgb got = pixel(x, y);
            bool found = false;
            for (int64_t dy = -tolerance; dy <= tolerance && !found; ++dy)
                for (int64_t dx = -tolerance; dx <= tolerance && !found; ++dx) {
                    const uint8_t* s = source(std::clamp<int64_t>(sx + dx, 0, kWidth - 1),
                                              std::clamp<int64_t>(sy + dy, 0, kHeight - 1));
                    found = qRed(got) == s[0] && qGreen(got) == s[1] && qBlue(got) == s[2];
                }
            if (!found)
                Fail(std::string(what) + ": pixel " + std::to_string(x) + "," + std::to_string(y) +
                     " is not the picture's");
        }
    }
}

// The view's DIB pixel at (x, y), the top row first.
QRgb DibPixel(HGLOBAL dib, int x, int y) {
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
    const uint8_t* p = bits + (header->biHeight - 1 - y) * DibStride(header->biWidth, 24) + x * 3;
    QRgb result = qRgb(p[2], p[1], p[0]);
    GlobalUnlock(dib);
    return result;
}

// The reference window: the whole picture drawn at a size, nearest, on every paint.
class ScaledPictureWidget : public QWidget {
public:
    const QImage* picture = nullptr;
    QSize size;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(QPoint(0, 0), size), *picture);
    }
};

int64_t ResidentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(field));
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A user of its own: settings, the private temporary folder (and swap file) and the
    // running-instance socket.
    char home[] = "/tmp/orvx-docview-bench-XXXXXX";
    if (::mkdtemp(home) == nullptr)
        Fail("no folder");
    for (const char* name : {"TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        std::string folder = std::string(home) + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        ::setenv(name, folder.c_str(), 1);
    }
    const std::string ppm = std::string(home) + "/picture.ppm";
    const std::string jpeg = std::string(home) + "/picture.jpg";
    WritePicture(ppm);
    if (std::system(("cjpeg -quality 90 -outfile " + jpeg + " " + ppm).c_str()) != 0)
        Fail("cjpeg failed (libjpeg-turbo-progs)");
    std::remove(ppm.c_str());
    std::vector<uint8_t> decoded;
    PlainDecode(jpeg, decoded);

    QApplication qt(argc, argv);
    CImagoroApp app;
    if (!bench::StartProgram(app))
        Fail("the program did not start");
    auto* frame = GetMainFrame();
    frame->MoveWindow(0, 0, kFrameWidth, kFrameHeight);
    QApplication::processEvents();
    auto view = [&] { return dynamic_cast<CImagoroView*>(frame->GetActiveView()); };

    // (c) first: the first open, with no picture before it.
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = ResidentKiB("VmRSS:");
    if (app.OpenDocumentFile(jpeg.c_str()) == nullptr)
        Fail("the program did not open the picture");
    const int64_t peak = ResidentKiB("VmHWM:");
    const double pixelKiB = static_cast<double>(kWidth) * kHeight * 3 / 1024;

    // (a) open to first paint; the reference's buffer is in use from a decode before its runs,
    // as ours is from the open above.
    RECT client;
    view()->GetClientRect(&client);
    QImage window(client.right, client.bottom, QImage::Format_RGB32);
    std::vector<uint8_t> reused;
    PlainDecode(jpeg, reused);
    const auto [open, plainOpen] =
        TimeInTurn([&] { app.OpenDocumentFile(jpeg.c_str()); },
                   [&] {
                       PlainDecode(jpeg, reused);
                       PaintVisible(reused, window, client.right, client.bottom);
                   });
    auto* document = frame->GetActiveImageDocument();
    Check(
        "the opened view", FromImage(document->GetImage()), kWidth, kHeight, client.right,
        client.bottom, [&](int x, int y) { return DibPixel(view()->m_previewDib.Get(), x, y); }, 0);
    Check(
        "the plain window", FromBuffer(decoded), kWidth, kHeight, client.right, client.bottom,
        [&](int x, int y) { return window.pixel(x, y); }, 0);

    const double openLoad = Load();

    // (b) fit to repaint, each of ours from a settled view at 1:1. One fit outside the time
    // gives the size the reference draws at.
    auto settle = [&] {
        view()->SetZoom(1.0f);
        view()->UpdateWindow();
        QApplication::processEvents();
    };
    auto fitView = [&] {
        frame->SendMessage(WM_COMMAND, ID_VIEW_FIT);
        view()->UpdateWindow();
    };
    settle();
    fitView();
    const SIZE fitted = view()->m_totalSize;
    QImage whole(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* in = decoded.data() + static_cast<size_t>(y) * kWidth * 3;
        auto* out = reinterpret_cast<QRgb*>(whole.scanLine(y));
        for (int x = 0; x < kWidth; ++x, in += 3)
            out[x] = qRgb(in[0], in[1], in[2]);
    }
    // Fitting hides the scroll bars: the window is the whole view.
    RECT fittedClient;
    view()->GetClientRect(&fittedClient);
    ScaledPictureWidget reference;
    reference.picture = &whole;
    reference.size = QSize(fitted.cx, fitted.cy);
    reference.setGeometry(0, 0, fittedClient.right, fittedClient.bottom);
    reference.show();
    QApplication::processEvents();
    const auto [fit, plainFit] = TimeInTurn(
        fitView, [&] { reference.repaint(); }, settle);
    const double fitLoad = Load();
    Check(
        "the fitted view", FromImage(document->GetImage()), fitted.cx, fitted.cy, fitted.cx,
        fitted.cy, [&](int x, int y) { return DibPixel(view()->m_previewDib.Get(), x, y); }, 0);
    const QImage fittedWindow = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int oneStep = static_cast<int>(std::ceil(std::max(
        static_cast<double>(kWidth) / fitted.cx, static_cast<double>(kHeight) / fitted.cy)));
    Check(
        "the plain fitted window", FromBuffer(decoded), fitted.cx, fitted.cy, fitted.cx, fitted.cy,
        [&](int x, int y) { return fittedWindow.pixel(x, y); }, oneStep);
    reference.hide();

    std::printf("%d x %d JPEG (cjpeg -quality 90) in a %d x %d frame; view %ld x %ld, fitted "
                "%ld x %ld\n",
                kWidth, kHeight, kFrameWidth, kFrameHeight, static_cast<long>(client.right),
                static_cast<long>(client.bottom), static_cast<long>(fitted.cx),
                static_cast<long>(fitted.cy));
    Report("(a) open to first paint", open, plainOpen, openLoad);
    Report("(b) fit to repaint", fit, plainFit, fitLoad);
    std::printf("(c) peak resident growth of the first open: %.1f MiB, %.2f x the %.1f MiB of "
                "pixels\n",
                static_cast<double>(peak - before) / 1024,
                static_cast<double>(peak - before) / pixelKiB, pixelKiB / 1024);

    frame->SendMessage(WM_CLOSE);
    app.ExitInstance();
    std::system(("rm -rf " + std::string(home)).c_str());
    return 0;
}
