// A 6000 x 4000 JPEG printed fitted on A4 at 300 dpi into a PDF file: the program's own start-up,
// the picture opened as a document and the print command's job (prepared, placed, resampled and
// drawn page by page through the printer context) against ImageMagick's
// `convert-im6.q16 -limit thread 1 in.jpg -resize WxH -density 300 PDFA:out.pdf`, WxH being the
// size the program placed. The two sides take turns, each round starting with the other, five
// rounds each; a figure is the best run with the range of all runs beside it, wall clock and
// CPU, with the machine's one-minute load average. Both PDFs are checked: ours is one A4 page
// whose picture lies where it was placed, white around it; each picture is rasterised by
// pdftoppm and compared with the source resized to the placed size by Qt's smooth scaling.
// Beside the times: each PDF's size and image objects (pdfimages -list). Run under
// QT_QPA_PLATFORM=offscreen; needs libjpeg-turbo-progs, imagemagick-6.q16 and poppler-utils.
#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PrintPlacement.h"
#include "app/ui/ViewPrint.h"
#include "bench/BenchProgram.h"
#include "bench/BenchTiming.h"
#include "core/RasterImage.h"
#include "platform/printing/PrinterDc.h"

#include <QApplication>
#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "print_bench";
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 5;
constexpr int kDpi = 300;
// The mean difference per channel, in levels, that a picture may have from the source resized:
// both sides resample with their own filters and store JPEG data.
constexpr double kMeanTolerance = 4.0;

// Something like a photograph, kept away from white so that the picture's box shows on the
// page: broad gradients, hard-edged blocks and grain.
void WritePicture(const std::string& ppm) {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    std::vector<char> row(kWidth * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28);
            const bool block = ((x / 300) + (y / 250)) % 3 == 0;
            row[x * 3] = static_cast<char>(20 + x * 150 / kWidth + grain + (block ? 30 : 0));
            row[x * 3 + 1] = static_cast<char>(20 + y * 170 / kHeight + grain);
            row[x * 3 + 2] = static_cast<char>(60 + (x + y) * 120 / (kWidth + kHeight) + grain);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

std::string Run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        if (::pclose(pipe) != 0)
            BenchFail(kProgram, "failed: " + command);
    } else {
        BenchFail(kProgram, "cannot run: " + command);
    }
    return output;
}

// Image objects of a PDF: the rows of pdfimages' list below its two heading lines.
int ImageObjects(const std::string& pdf) {
    const std::string list = Run("pdfimages -list '" + pdf + "'");
    return std::max<int>(0, static_cast<int>(std::count(list.begin(), list.end(), '\n')) - 2);
}

// The first page at 300 dpi, as RGB.
QImage Rasterise(const std::string& pdf, const std::string& base) {
    Run("pdftoppm -r 300 -png -singlefile '" + pdf + "' '" + base + "'");
    QImage page(QString::fromStdString(base + ".png"));
    if (page.isNull())
        BenchFail(kProgram, "pdftoppm gave no page for " + pdf);
    return page.convertToFormat(QImage::Format_RGB888);
}

// The mean absolute difference per channel between a part of the page and the reference.
double MeanDifference(const QImage& page, int left, int top, const QImage& reference) {
    if (left < 0 || top < 0 || left + reference.width() > page.width() ||
        top + reference.height() > page.height())
        return 255;
    double sum = 0;
    for (int y = 0; y < reference.height(); ++y) {
        const uchar* a = page.constScanLine(top + y) + 3 * left;
        const uchar* b = reference.constScanLine(y);
        for (int i = 0; i < 3 * reference.width(); ++i)
            sum += std::abs(a[i] - b[i]);
    }
    return sum / (3.0 * reference.width() * reference.height());
}

// The box of the pixels that are not white.
QRect InkBox(const QImage& page) {
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        const uchar* row = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x)
            if (row[3 * x] < 240 || row[3 * x + 1] < 240 || row[3 * x + 2] < 240) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

std::string Field(const std::string& info, const std::string& name) {
    const size_t at = info.find(name);
    if (at == std::string::npos)
        return "";
    const size_t end = info.find('\n', at);
    std::string value = info.substr(at + name.size(), end - at - name.size());
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A user of its own: settings, the private temporary folder (and swap file) and the
    // running-instance socket.
    char home[] = "/tmp/orvx-print-bench-XXXXXX";
    if (::mkdtemp(home) == nullptr)
        BenchFail(kProgram, "no folder");
    for (const char* name : {"TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = std::string(home) + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        ::setenv(name, folder.c_str(), 1);
    }
    const std::string folder = home;
    const std::string ppm = folder + "/picture.ppm";
    const std::string jpeg = folder + "/picture.jpg";
    // Two names for the same file, opened in turns, so that every open really loads.
    const std::string jpegs[2] = {jpeg, folder + "/picture-again.jpg"};
    WritePicture(ppm);
    if (std::system(("cjpeg -quality 90 -outfile '" + jpeg + "' '" + ppm + "'").c_str()) != 0)
        BenchFail(kProgram, "cjpeg failed (libjpeg-turbo-progs)");
    std::filesystem::copy_file(jpeg, jpegs[1]);
    const QImage source = [&] {
        QImage picture(QString::fromStdString(ppm));
        if (picture.isNull())
            BenchFail(kProgram, "cannot read the source picture");
        return picture.convertToFormat(QImage::Format_RGB888);
    }();
    std::remove(ppm.c_str());

    QApplication qt(argc, argv);
    CImagoroApp app;
    if (!bench::StartProgram(app))
        BenchFail(kProgram, "the program did not start");
    app.m_settings.prefs.printPlacement = PRINT_PLACE_FIT;
    CWnd* frame = app.m_pMainWnd;

    // A printer without a queue that writes the file: A4, portrait, 300 dpi.
    DEVMODE mode = {};
    mode.dmSize = sizeof mode;
    mode.dmSpecVersion = DM_SPECVERSION;
    mode.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY | DM_YRESOLUTION;
    mode.dmPaperSize = DMPAPER_A4;
    mode.dmOrientation = DMORIENT_PORTRAIT;
    mode.dmPrintQuality = kDpi;
    mode.dmYResolution = kDpi;
    const std::string ours = folder + "/ours.pdf";
    const std::string theirs = folder + "/theirs.pdf";

    // The placed size, from the rule the job follows, for the peer's resize: the picture opened
    // once before the rounds.
    CPrinterDC probe;
    if (!probe.CreateDC("PDF", "", ours.c_str(), &mode))
        BenchFail(kProgram, "no PDF printer context");
    auto* opened = CImagoroDoc::FromDocument(app.OpenDocumentFile(jpegs[1].c_str()));
    if (opened == nullptr || opened->GetImage() == nullptr)
        BenchFail(kProgram, "the program did not open the picture");
    RECT placement = {};
    if (opened->GetImage()->width != kWidth || opened->GetImage()->rowCount != kHeight)
        BenchFail(kProgram, "the picture was not opened whole");
    if (ComputePrintPlacement(&placement, &probe, PRINT_PLACE_FIT, 0, 0, opened->GetImage()) != 0)
        BenchFail(kProgram, "the picture does not fit the page");
    const QPoint pageOrigin(probe.GetDeviceCaps(PHYSICALOFFSETX),
                            probe.GetDeviceCaps(PHYSICALOFFSETY));
    const std::string size =
        std::to_string(placement.right) + "x" + std::to_string(placement.bottom);
    std::printf("picture %d x %d JPEG, opened as %d x %d; placed %s at %ld,%ld of the printable "
                "area (origin %d,%d on the paper)\n",
                kWidth, kHeight, opened->GetImage()->width, opened->GetImage()->rowCount,
                size.c_str(), static_cast<long>(placement.left), static_cast<long>(placement.top),
                pageOrigin.x(), pageOrigin.y());

    bench::RunTimes ourTimes, openTimes, peerTimes;
    for (int round = 0; round < kRuns; ++round) {
        auto runOurs = [&] {
            bench::TimeInProcess(ourTimes, [&] {
                CImagoroDoc* document = nullptr;
                bench::TimeInProcess(openTimes, [&] {
                    document =
                        CImagoroDoc::FromDocument(app.OpenDocumentFile(jpegs[round % 2].c_str()));
                });
                if (document == nullptr || document->GetImage() == nullptr ||
                    document->GetImage()->width != kWidth)
                    BenchFail(kProgram, "the program did not open the picture");
                CPrinterDC printer;
                if (!printer.CreateDC("PDF", "", ours.c_str(), &mode))
                    BenchFail(kProgram, "no PDF printer context");
                if (const uint32_t error = PrintDocumentImage(
                        &printer, document->GetImage(), "picture.jpg", ours.c_str(), 1, frame))
                    BenchFail(kProgram, "printing failed: " + std::to_string(error));
            });
        };
        auto runTheirs = [&] {
            if (!bench::TimeProcess(peerTimes,
                                    {"convert-im6.q16", "-limit", "thread", "1", jpeg, "-resize",
                                     size, "-density", std::to_string(kDpi), "PDFA:" + theirs}))
                BenchFail(kProgram, "convert-im6.q16 failed (imagemagick-6.q16)");
        };
        if (round % 2 == 0)
            runOurs(), runTheirs();
        else
            runTheirs(), runOurs();
    }
    const std::string load = bench::LoadNow();

    // Our page: one A4 page, the picture in its placed box and nothing outside it.
    const std::string info = Run("pdfinfo '" + ours + "'");
    const std::string pages = Field(info, "Pages:");
    const std::string paper = Field(info, "Page size:");
    bool right = pages == "1" && paper.find("(A4)") != std::string::npos;
    const QImage reference = source.scaled(placement.right, placement.bottom, Qt::IgnoreAspectRatio,
                                           Qt::SmoothTransformation);
    const QImage ourPage = Rasterise(ours, folder + "/ours");
    const QRect placed(pageOrigin + QPoint(placement.left, placement.top),
                       QSize(placement.right, placement.bottom));
    const QRect ink = InkBox(ourPage);
    const bool inPlace = std::abs(ink.left() - placed.left()) <= 1 &&
                         std::abs(ink.top() - placed.top()) <= 1 &&
                         std::abs(ink.right() - placed.right()) <= 1 &&
                         std::abs(ink.bottom() - placed.bottom()) <= 1;
    const double ourDifference = MeanDifference(ourPage, placed.left(), placed.top(), reference);
    // ImageMagick's page is its picture at 300 dpi; its resize may round a side the other way.
    const QImage theirPage = Rasterise(theirs, folder + "/theirs");
    const QImage theirReference =
        theirPage.size() == reference.size()
            ? reference
            : source.scaled(theirPage.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double theirDifference = MeanDifference(theirPage, 0, 0, theirReference);
    right =
        right && inPlace && ourDifference <= kMeanTolerance && theirDifference <= kMeanTolerance;

    std::printf("ours: %s pages, %s; picture at %d,%d %d x %d on the page (placed %d,%d %d x %d)\n",
                pages.c_str(), paper.c_str(), ink.left(), ink.top(), ink.width(), ink.height(),
                placed.left(), placed.top(), placed.width(), placed.height());
    std::printf("mean difference from the source resized: ours %.2f, ImageMagick %.2f (page %d x "
                "%d); tolerance %.1f\n",
                ourDifference, theirDifference, theirPage.width(), theirPage.height(),
                kMeanTolerance);
    std::printf("ours (open and print):  %s wall, %s CPU; PDF %jd bytes, %d image objects\n",
                bench::RunTimes::Describe(ourTimes.wall).c_str(),
                bench::RunTimes::Describe(ourTimes.cpu).c_str(),
                static_cast<intmax_t>(std::filesystem::file_size(ours)), ImageObjects(ours));
    std::printf("  of which opening:     %s wall, %s CPU\n",
                bench::RunTimes::Describe(openTimes.wall).c_str(),
                bench::RunTimes::Describe(openTimes.cpu).c_str());
    std::printf("ImageMagick:            %s wall, %s CPU; PDF %jd bytes, %d image objects\n",
                bench::RunTimes::Describe(peerTimes.wall).c_str(),
                bench::RunTimes::Describe(peerTimes.cpu).c_str(),
                static_cast<intmax_t>(std::filesystem::file_size(theirs)), ImageObjects(theirs));
    std::printf("ratio ours / ImageMagick: %.2f wall, %.2f CPU; %s\n",
                ourTimes.BestWall() / peerTimes.BestWall(),
                ourTimes.BestCpu() / peerTimes.BestCpu(), load.c_str());
    if (!right)
        std::fprintf(stderr, "%s: a result is not right\n", kProgram);
    frame->SendMessage(WM_CLOSE);
    app.ExitInstance();
    std::filesystem::remove_all(folder);
    return right ? 0 : 1;
}
