/*
 * Produces predictable test pictures, reads pictures back as flat byte strings, and runs the
 * program inside the test process. The same coordinate formulas feed the picture files and most
 * in-memory pictures, so a test can work out an expected pixel from its position. The readers
 * return rows top to bottom without padding, so their strings can be compared directly. The
 * fixture starts the program for each test and shuts it down afterwards, and its accessors work on
 * the main window found at start.
 */
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "core/RasterImage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// The cast keeps the low eight bits, so values wrap instead of saturating: x = 40, y = 0 gives
// 280, stored as 24.
uint8_t PatternRed(int x, int y) {
    return static_cast<uint8_t>(x * 7 + y * 3);
}
uint8_t PatternGreen(int x, int y) {
    return static_cast<uint8_t>(x * x + 5 * y);
}
uint8_t PatternBlue(int x, int y) {
    return static_cast<uint8_t>((x ^ y) * 5 + 1);
}
uint8_t PatternAlpha(int x, int y) {
    return static_cast<uint8_t>(x * 11 + y * 13);
}

namespace document_test_support {

// The stream closes on return, so the whole file is written before a caller hands it to
// ImageMagick. The header's depth must match the bytes put per pixel, three or four.
void WritePatternPam(const std::string& pam, int width, int height, bool alpha) {
    {
        std::ofstream out(pam, std::ios::binary);
        out << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH " << (alpha ? 4 : 3)
            << "\nMAXVAL 255\nTUPLTYPE " << (alpha ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                out.put(static_cast<char>(PatternRed(x, y)));
                out.put(static_cast<char>(PatternGreen(x, y)));
                out.put(static_cast<char>(PatternBlue(x, y)));
                if (alpha)
                    out.put(static_cast<char>(PatternAlpha(x, y)));
            }
    }
}

} // namespace document_test_support

// The suffix is added to the full name, so "a.png" goes through "a.png.pam" and the source never
// overwrites the target. The temporary file is removed before the check, so a failed conversion
// leaves none behind.
bool WritePattern(const std::string& path, int width, int height, bool alpha) {
    std::string pam = path + ".pam";
    document_test_support::WritePatternPam(pam, width, height, alpha);
    const ToolRun run = RunProgram({tool::kConvert, pam, path});
    std::filesystem::remove(pam);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    return run.Succeeded();
}

// The extra options follow the input file and therefore act on the loaded picture. A layout such
// as "rgb" becomes "rgb:-", which sends raw samples to standard output. A failure marks the test
// as failed and returns an empty string.
std::string MagickPixels(const std::string& file, const std::string& layout,
                         const std::string& extra) {
    const ToolRun run = RunProgram(
        Argv{tool::kConvert, file}.Options(extra).Options("-depth 8").Add(layout + ":-"));
    EXPECT_TRUE(run.Succeeded()) << "ImageMagick could not read " << file << ": " << run.Describe();
    return run.Succeeded() ? run.out : std::string();
}

// The PAM file is written at once, but the conversion is only queued: the target is not produced
// until Run, and the PAM file must stay in place until then.
void MagickBatch::WritePattern(const std::string& path, int width, int height, bool alpha) {
    const std::string pam = path + ".pam";
    document_test_support::WritePatternPam(pam, width, height, alpha);
    m_jobs.push_back({Argv{pam}, path});
}

// The returned index counts pixel requests, not jobs: after one WritePattern, the first request
// still gets 0. Pass it to the other Pixels overload after Run.
size_t MagickBatch::Pixels(const std::string& file, const std::string& layout,
                           const std::string& extra) {
    m_pixelFiles.push_back(UniqueTestPath("." + layout));
    m_jobs.push_back(
        {Argv{file}.Options(extra).Options("-depth 8"), layout + ":" + m_pixelFiles.back()});
    return m_pixelFiles.size() - 1;
}

bool MagickBatch::Run() {
    return RunMagickBatchChecked(m_jobs);
}

// An unknown index or an unreadable file gives an empty string without failing the test.
std::string MagickBatch::Pixels(size_t index) const {
    std::string pixels;
    if (index >= m_pixelFiles.size() || !ReadWholeFile(m_pixelFiles[index], pixels))
        return std::string();
    return pixels;
}

// Brings each pixel format to RGB or RGBA order. With alpha requested, a picture that has none
// reports 255. One row that cannot be locked discards the whole result.
std::string ImagePixels(CRasterImage* image, bool alpha) {
    std::string pixels;
    int32_t entries = 0;
    const RGBQUAD* palette = image->GetPalette(&entries);
    for (int32_t y = 0; y < image->rowCount; ++y) {
        int32_t count = 1;
        uint8_t** rows = image->LockRows(y, &count, ROWLOCK_LOAD);
        if (rows == nullptr)
            return std::string();
        const uint8_t* row = *rows;
        for (int32_t x = 0; x < image->width; ++x) {
            uint8_t r = 0, g = 0, b = 0, a = 255;
            switch (image->pixelFormat) {
            case PIXEL_BILEVEL:
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
                r = g = b = ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 255 : 0;
                break;
            case PIXEL_PALETTE:
                // An index past the palette's end, or a missing palette, leaves the pixel black.
                if (palette != nullptr && row[x] < entries) {
                    r = palette[row[x]].rgbRed;
                    g = palette[row[x]].rgbGreen;
                    b = palette[row[x]].rgbBlue;
                }
                break;
            case PIXEL_GREY:
                r = g = b = row[x * (image->hasAlpha ? 2 : 1)];
                if (image->hasAlpha)
                    a = row[x * 2 + 1];
                break;
            default: {
                // Rows store blue first, so the channels are swapped into red, green, blue here.
                const int step = image->hasAlpha ? 4 : 3;
                b = row[x * step];
                g = row[x * step + 1];
                r = row[x * step + 2];
                if (image->hasAlpha)
                    a = row[x * step + 3];
            }
            }
            pixels += static_cast<char>(r);
            pixels += static_cast<char>(g);
            pixels += static_cast<char>(b);
            if (alpha)
                pixels += static_cast<char>(a);
        }
    }
    return pixels;
}

// The format, alpha flag, depth and palette are set before Create, which is given only the size.
CRasterImage* MakePatternImage(PictureKind kind, int width, int height) {
    CRasterImage* image = CreateRasterImage(0);
    image->pixelFormat = kind == PictureKind::Grey      ? PIXEL_GREY
                         : kind == PictureKind::Palette ? PIXEL_PALETTE
                         : kind == PictureKind::Bilevel ? PIXEL_BILEVEL
                                                        : PIXEL_RGB;
    image->hasAlpha = kind == PictureKind::RgbAlpha ? 1 : 0;
    image->bitsPerChannel = kind == PictureKind::Bilevel ? 1 : 8;
    if (kind == PictureKind::Palette) {
        RGBQUAD palette[256];
        // The initializer follows RGBQUAD's order of blue, green, red, reserved. Entry 0 becomes
        // blue 16, green 35, red 3.
        for (int i = 0; i < 256; ++i)
            palette[i] = {PatternBlue(i, 3), PatternGreen(i, 7), PatternRed(i, 1), 0};
        image->SetPalette(palette, 256);
    }
    EXPECT_EQ(image->Create(width, height), 1);
    for (int y = 0; y < height; ++y) {
        int32_t count = 1;
        uint8_t* row = *image->LockRows(y, &count, ROWLOCK_WRITE);
        for (int x = 0; x < width; ++x) {
            switch (kind) {
            case PictureKind::Grey:
                row[x] = PatternRed(x, y);
                break;
            case PictureKind::Palette:
                // The index wraps at 256 and the palette has 256 entries, so every index is valid.
                row[x] = static_cast<uint8_t>(x * 3 + y * 7);
                break;
            case PictureKind::Bilevel:
                // Each byte is cleared at its first pixel because the later step only sets bits;
                // this relies on x running left to right.
                if (x % 8 == 0)
                    row[x / 8] = 0;
                // Forms a checkerboard of cells 3 wide and 5 high. At x = 10, y = 0 the cell
                // number is 3, which is odd, so bit 0x20 of byte 1 is set.
                if (((x / 3) ^ (y / 5)) & 1)
                    row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
                break;
            default: {
                uint8_t* p = row + x * (kind == PictureKind::RgbAlpha ? 4 : 3);
                p[0] = PatternBlue(x, y);
                p[1] = PatternGreen(x, y);
                p[2] = PatternRed(x, y);
                if (kind == PictureKind::RgbAlpha)
                    p[3] = PatternAlpha(x, y);
            }
            }
        }
        image->dirty = 1;
    }
    return image;
}

QImage GrabView(CImagoroView* view) {
    QWidget* widget = WidgetFromWindow(view->m_hWnd);
    RECT client;
    view->GetClientRect(&client);
    return widget->grab(QRect(0, 0, client.right, client.bottom))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The right and bottom edges are exclusive, and the rectangle must lie inside the image, as
// QImage::pixel has no defined result outside it.
std::string QImagePixels(const QImage& image, int x, int y, int width, int height) {
    std::string pixels;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            QRgb p = image.pixel(column, row);
            pixels += static_cast<char>(qRed(p));
            pixels += static_cast<char>(qGreen(p));
            pixels += static_cast<char>(qBlue(p));
        }
    return pixels;
}

// ---------------------------------------------------------------------------------------------

void ProgramFixture::SetUpTestSuite() {
    // QApplication keeps references to these arguments, so they are static. Only one instance may
    // exist, so later suites reuse it.
    static int argc = 1;
    static char name[] = "document_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

void ProgramFixture::SetUp() {
    Script().Clear();
    Script().messageBoxTexts.clear();
    AfxSetModalHook(&Script());
    AfxSetModalTimeout(10000);
    // Every test starts as on a new machine, also when one process runs them all.
    m_config = UniqueTestPath("-config");
    std::filesystem::create_directories(m_config);
    ::setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    // Starting comes last because the modal hook and the configuration directory must be in place
    // before InitInstance runs.
    StartApp();
}

void ProgramFixture::TearDown() {
    // Checked before Clear, which would discard the steps still waiting.
    EXPECT_TRUE(Script().Done()) << "the script expected more modal runs";
    Script().Clear();
    StopApp();
}

// May be called again after StopApp to restart within a test; the configuration directory stays
// the same.
void ProgramFixture::StartApp(const std::vector<std::string>& arguments) {
    m_arguments = {"orvalix"};
    m_arguments.insert(m_arguments.end(), arguments.begin(), arguments.end());
    m_argv.clear();
    // Pointers are taken only once the list is complete, since growing the vector could move the
    // strings. Both vectors are members so that the program's argument pointers stay valid.
    for (std::string& argument : m_arguments)
        m_argv.push_back(argument.data());
    // The closing null is not counted: one extra argument gives m_argc 2 and three entries here.
    m_argv.push_back(nullptr);
    m_app = std::make_unique<CImagoroApp>();
    m_app->m_argc = static_cast<int>(m_arguments.size());
    m_app->m_argv = m_argv.data();
    bool started = m_app->InitInstance();
    std::string trace;
    for (const std::string& step : m_app->Trace())
        trace += step + "; ";
    ASSERT_TRUE(started) << trace;
    m_frame = GetMainFrame();
    ASSERT_NE(m_frame, nullptr);
    // A window of a known size, larger than the first window's default.
    m_frame->MoveWindow(0, 0, 1000, 700);
    PumpFor(0);
}

// Does nothing when already stopped, so a test may call it before TearDown does.
void ProgramFixture::StopApp() {
    if (m_app == nullptr)
        return;
    // A picture left modified would ask to be saved.
    if (CImagoroDoc* doc = Doc(); doc != nullptr && doc->IsModified())
        doc->OnNewDocument();
    if (m_app->m_pMainWnd != nullptr)
        m_app->m_pMainWnd->SendMessage(WM_CLOSE);
    m_app->ExitInstance();
    m_app.reset();
    // Makes Doc and View return null until the next start.
    m_frame = nullptr;
    // The main window's end asked the program's loop to quit; one turn of the loop takes it, so
    // that it does not end the next test's loops.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // The queued timer ends this loop even when no quit is pending.
    QCoreApplication::exec();
}

// SendMessage returns after the command is handled, so a test can check its effect on the next
// line.
void ProgramFixture::Command(UINT id) {
    m_frame->SendMessage(WM_COMMAND, id, 0);
}

bool ProgramFixture::Open(const std::string& path) {
    return m_app->OpenDocumentFile(path.c_str()) != nullptr;
}

CImagoroDoc* ProgramFixture::Doc() const {
    return m_frame != nullptr ? m_frame->GetActiveImageDocument() : nullptr;
}

// Also null when the active view is of another class.
CImagoroView* ProgramFixture::View() const {
    return m_frame != nullptr ? dynamic_cast<CImagoroView*>(m_frame->GetActiveView()) : nullptr;
}

// Needs a running program, unlike Doc and View, which accept a missing frame.
std::string ProgramFixture::StatusText() const {
    return m_frame->StatusBar().GetPaneText(2);
}
