// The print preview on a PDF printer: the page read through the printer context, the image's
// size and place on it, and what the control shows.
#include "editing/ui/PrintPreviewCtrl.h"

#include "core/RasterImage.h"
#include "platform/framework/Dialog.h"
#include "platform/printing/PrinterDc.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {
namespace print_preview_ctrl_test {

// Checks a print preview against the PDF printer it previews. The fixture puts the control on a
// 300 by 400 child window and builds the two global blocks, device names and DEVMODE, that
// SetPrinter takes. A second printer context opened from the same settings supplies the expected
// page measures. UpdatePreview needs both an image and a printer before it yields a bitmap;
// SetImagePosition then places that bitmap, and a grab of the widget shows what was painted.
// Expected sizes go from printer dots to control pixels through GetScale.
const ResDialogTemplate kHostTemplate = {
    9403, WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 260, "", nullptr, 0};

// A DEVMODE block naming paper, orientation and resolution.
HGLOBAL MakeDevMode(short paper, short orientation, short dpi) {
    // The block is zeroed, so members not set below are 0 instead of leftover memory. It is
    // moveable, so it must be locked to get a pointer.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DEVMODE));
    auto* mode = static_cast<DEVMODE*>(GlobalLock(block));
    mode->dmSize = sizeof(DEVMODE);
    // dmFields tells which members count. With the Y resolution flagged too, dmPrintQuality holds
    // the horizontal dots per inch, so both are set to dpi.
    mode->dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY | DM_YRESOLUTION;
    mode->dmPaperSize = paper;
    mode->dmOrientation = orientation;
    mode->dmPrintQuality = dpi;
    mode->dmYResolution = dpi;
    GlobalUnlock(block);
    return block;
}

class PrintPreviewCtrlTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateIndirect(&kHostTemplate));
        // The tests repeat 300 and 400 as literals in their scale and centring sums, so a change
        // of size here must be made there too.
        HWND window = CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 400,
                                     host.m_hWnd, reinterpret_cast<HMENU>(70), nullptr, nullptr);
        ASSERT_TRUE(preview.SubclassWindow(window));
        pdf = UniqueTestPath(".pdf");
        names = CreateDevNames("PDF", "PDF", pdf.c_str());
        mode = MakeDevMode(DMPAPER_A4, DMORIENT_PORTRAIT, 300);
    }
    void TearDown() override {
        // Detach the control while its window still exists, because destroying the host destroys
        // its child windows as well.
        preview.UnsubclassWindow();
        host.DestroyWindow();
        GlobalFree(names);
        GlobalFree(mode);
        FrameworkTest::TearDown();
    }
    CDialog host;
    CPrintPreviewCtrl preview;
    std::string pdf;
    // Both blocks belong to the fixture: SetUp makes them, TearDown frees them, and tests only
    // pass them on.
    HGLOBAL names = nullptr;
    HGLOBAL mode = nullptr;
};

// The printer context answers the page in printer dots, and the PDF it prints has that paper.
TEST_F(PrintPreviewCtrlTest, PrinterContextAnswersThePageOfItsSettings) {
    // Letter is 8.5 by 11 inches, so landscape at 150 dpi gives 11 * 150 = 1650 by 1275 dots. The
    // media box is in points and does not depend on the dpi: 11 * 72 = 792 by 612.
    struct Case {
        const char* name;
        short paper, orientation, dpi;
        int paperWidth, paperHeight; // dots
        const char* mediaBox;        // in points
    };
    const Case cases[] = {
        {"A4 portrait at 300", DMPAPER_A4, DMORIENT_PORTRAIT, 300, 2480, 3508,
         "/MediaBox [0 0 595.000000 842.000000]"},
        {"letter landscape at 150", DMPAPER_LETTER, DMORIENT_LANDSCAPE, 150, 1650, 1275,
         "/MediaBox [0 0 792.000000 612.000000]"},
    };
    for (const Case& c : cases) {
        const std::string file = UniqueTestPath(".pdf");
        HGLOBAL settings = MakeDevMode(c.paper, c.orientation, c.dpi);
        CPrinterDC printer;
        ASSERT_TRUE(printer.CreateDC("PDF", "PDF", file.c_str(),
                                     static_cast<const DEVMODE*>(GlobalLock(settings))));
        // The block is gone before the first query, so the checks below also require that the
        // context took its settings during CreateDC.
        GlobalUnlock(settings);
        GlobalFree(settings);
        EXPECT_EQ(printer.GetDeviceCaps(LOGPIXELSX), c.dpi) << c.name;
        EXPECT_EQ(printer.GetDeviceCaps(LOGPIXELSY), c.dpi) << c.name;
        EXPECT_NEAR(printer.GetDeviceCaps(PHYSICALWIDTH), c.paperWidth, 1) << c.name;
        EXPECT_NEAR(printer.GetDeviceCaps(PHYSICALHEIGHT), c.paperHeight, 1) << c.name;
        const int offsetX = printer.GetDeviceCaps(PHYSICALOFFSETX);
        EXPECT_GE(offsetX, 0) << c.name;
        // The left margin plus the printable width must stay within the sheet.
        EXPECT_LE(printer.GetDeviceCaps(HORZRES) + offsetX, printer.GetDeviceCaps(PHYSICALWIDTH))
            << c.name;
        // One page printed through the context's printer.
        {
            // The painter's scope matters: its destructor ends the print job, which completes the
            // PDF before the file is read back.
            QPainter painter(printer.Printer());
            ASSERT_TRUE(painter.isActive()) << c.name;
            painter.fillRect(QRect(0, 0, 100, 100), Qt::black);
        }
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        const size_t box = text.find("/MediaBox");
        // This must stop the test, since substr throws when given npos as its start.
        ASSERT_NE(box, std::string::npos) << c.name << " " << text.size();
        EXPECT_EQ(text.substr(box, std::strlen(c.mediaBox)), c.mediaBox) << c.name;
    }
    CPrinterDC unknown;
    EXPECT_FALSE(unknown.CreateDC("winspool", "No Such Printer", "", nullptr));
    // After a failed CreateDC a query answers 0, and the same object can be tried again.
    EXPECT_EQ(unknown.GetDeviceCaps(HORZRES), 0);
    EXPECT_FALSE(unknown.CreateDC("PDF", "PDF", "", nullptr)) << "a PDF printer needs a file";
}

TEST_F(PrintPreviewCtrlTest, SetPrinterScalesThePaperIntoTheControl) {
    // Each refused call returns 0 and must leave the control without a valid printer: first a
    // missing mode, then missing names, then a printer that does not exist.
    EXPECT_EQ(preview.SetPrinter(nullptr, names), 0);
    EXPECT_EQ(preview.SetPrinter(mode, nullptr), 0);
    EXPECT_FALSE(preview.IsValid());
    HGLOBAL nowhere = CreateDevNames("winspool", "No Such Printer", "");
    EXPECT_EQ(preview.SetPrinter(mode, nowhere), 0);
    GlobalFree(nowhere);

    ASSERT_EQ(preview.SetPrinter(mode, names), 1);
    EXPECT_TRUE(preview.IsValid());
    CPrinterDC printer;
    ASSERT_TRUE(
        printer.CreateDC("PDF", "PDF", pdf.c_str(), static_cast<const DEVMODE*>(GlobalLock(mode))));
    GlobalUnlock(mode);
    const int offsetX = printer.GetDeviceCaps(PHYSICALOFFSETX);
    const int offsetY = printer.GetDeviceCaps(PHYSICALOFFSETY);
    // Paper size is taken as the printable size plus the left or top margin twice, which treats
    // opposite margins as equal.
    const int paperWidth = printer.GetDeviceCaps(HORZRES) + 2 * offsetX;
    const int paperHeight = printer.GetDeviceCaps(VERTRES) + 2 * offsetY;
    // The smaller ratio keeps the whole sheet visible. For about 2480 by 3508 dots the ratios are
    // 0.121 and 0.114, so height decides and the paper becomes about 283 by 400 pixels.
    const float scale = std::min(300.0f / paperWidth, 400.0f / static_cast<float>(paperHeight));
    EXPECT_FLOAT_EQ(preview.GetScale(), scale);
    EXPECT_EQ(preview.GetPaperSize().cx, std::lround(paperWidth * static_cast<double>(scale)));
    EXPECT_EQ(preview.GetPaperSize().cy, std::lround(paperHeight * static_cast<double>(scale)));
    EXPECT_EQ(preview.GetPrintableOffset().x, std::lround(offsetX * static_cast<double>(scale)));
    EXPECT_LE(preview.GetPaperSize().cx, 300);
    EXPECT_LE(preview.GetPaperSize().cy, 400);
}

TEST_F(PrintPreviewCtrlTest, ImageSizeAndPlaceOnThePaper) {
    // Green 220 fills rows 0 to 74 and the rest is black, so a sampled pixel tells which half of
    // the image lies there.
    ImagePtr image =
        MakeSampledImage(ImageSpec(PIXEL_RGB), 300, 150,
                         [](int32_t, int32_t y, int32_t c) { return c == 1 && y < 75 ? 220 : 0; });
    EXPECT_EQ(preview.UpdatePreview(0, 24), 0) << "no image";
    preview.m_image = image.get();
    EXPECT_EQ(preview.UpdatePreview(0, 24), 0) << "no printer";
    ASSERT_EQ(preview.SetPrinter(mode, names), 1);
    const double scale = preview.GetScale();
    const SIZE paper = preview.GetPaperSize();
    const POINT offset = preview.GetPrintableOffset();

    struct Case {
        const char* name;
        int32_t resolution; // 16.16 dots per inch
        double dpi;
    };
    const Case cases[] = {
        {"resolution 0 counts as 72 dpi", 0, 72},
        {"150 dpi", 150 << 16, 150},
        {"149.6 dpi rounds to 150", static_cast<int32_t>(149.6 * 65536), 150},
    };
    for (const Case& c : cases) {
        image->xResolution = image->yResolution = c.resolution;
        ASSERT_EQ(preview.UpdatePreview(0, 24), 1) << c.name;
        const auto* header =
            static_cast<const BITMAPINFOHEADER*>(GlobalLock(preview.GetPreviewDib()));
        // Image pixels over image dpi give inches, times the printer's 300 dpi give dots, times
        // scale give control pixels. At 150 dpi, 300 pixels are 2 inches, 600 dots, or about 68
        // pixels at scale 0.114.
        EXPECT_EQ(header->biWidth, std::lround(300 * 300 * scale / c.dpi)) << c.name;
        // A DIB's height may be negative to mark top-down rows, so only its magnitude is compared.
        EXPECT_EQ(std::abs(header->biHeight), std::lround(150 * 300 * scale / c.dpi)) << c.name;
        GlobalUnlock(preview.GetPreviewDib());
    }
    // Fitted: as wide as the printable area (the image is wider than the page's proportion).
    ASSERT_EQ(preview.UpdatePreview(PRINT_SIZE_FIT, 24), 1);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(preview.GetPreviewDib()));
    // Copy the sizes out now, because the header pointer must not be used once the block is
    // unlocked.
    const LONG fittedWidth = header->biWidth;
    const LONG fittedHeight = std::abs(header->biHeight);
    GlobalUnlock(preview.GetPreviewDib());
    EXPECT_NEAR(fittedWidth, paper.cx - 2 * offset.x, 1);

    // Placed at 0 mm: at the printable offset, not the paper's corner; at 20 mm: 20 mm in.
    preview.SetImagePosition(PRINT_PLACE_AT, 0, 0, TRUE);
    EXPECT_EQ(preview.GetImagePosition().x, offset.x);
    EXPECT_EQ(preview.GetImagePosition().y, offset.y);
    preview.SetImagePosition(PRINT_PLACE_AT, 20, 30, TRUE);
    // 0.039370079 is inches per millimetre: 20 mm is 0.787 inch, 236 dots, or about 27 pixels at
    // scale 0.114. A position inside the margin is raised to the printable offset.
    EXPECT_EQ(preview.GetImagePosition().x,
              std::max<long>(offset.x, std::lround(300 * scale * 20 * 0.039370079)));
    EXPECT_EQ(preview.GetImagePosition().y,
              std::max<long>(offset.y, std::lround(300 * scale * 30 * 0.039370079)));
    preview.SetImagePosition(0, 0, 0, TRUE);
    // A fitted image nearly fills the printable width, so rounding could centre it a pixel inside
    // the margin; the offset is the lower bound.
    EXPECT_EQ(preview.GetImagePosition().x, std::max<long>(offset.x, (paper.cx - fittedWidth) / 2));
    EXPECT_EQ(preview.GetImagePosition().y, (paper.cy - fittedHeight) / 2);

    // The control shows white paper centred, with the image on it.
    const QImage shot =
        WidgetFromWindow(preview.m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int paperLeft = (300 - paper.cx) / 2;
    const int paperTop = (400 - paper.cy) / 2;
    // Samples are taken a pixel or two inside each edge, so rounding of the edge itself does not
    // decide the result.
    EXPECT_EQ(shot.pixel(paperLeft + 1, paperTop + 1), qRgb(255, 255, 255));
    const POINT at = preview.GetImagePosition();
    EXPECT_EQ(shot.pixel(paperLeft + at.x + 2, paperTop + at.y + 2), qRgb(0, 220, 0));
    EXPECT_EQ(shot.pixel(paperLeft + at.x + fittedWidth - 2, paperTop + at.y + fittedHeight - 2),
              qRgb(0, 0, 0))
        << "the image's lower half is black";
    EXPECT_NE(shot.pixel(0, 0), qRgb(255, 255, 255)) << "the background beside the paper";

    // Placed 20 mm across and 250 mm down, the fitted image is cut at the printable area's right
    // and bottom edges: its top-left part shows, the green upper half.
    preview.SetImagePosition(PRINT_PLACE_AT, 20, 250, TRUE);
    const POINT moved = preview.GetImagePosition();
    // Guards the corner check below: the image's middle row must fall beyond the printable bottom,
    // or the last visible row would be black instead of green.
    ASSERT_GT(moved.y + fittedHeight / 2, paper.cy - offset.y) << "less than half shows";
    const QImage cut =
        WidgetFromWindow(preview.m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int rightEdge = paperLeft + paper.cx - offset.x; // first column not shown
    const int bottomEdge = paperTop + paper.cy - offset.y; // first row not shown
    EXPECT_EQ(cut.pixel(paperLeft + moved.x + 1, paperTop + moved.y + 1), qRgb(0, 220, 0));
    EXPECT_EQ(cut.pixel(rightEdge - 1, bottomEdge - 1), qRgb(0, 220, 0));
    // One column or row past the printable edge is still on the sheet, so it shows white paper.
    // This needs margins at least one pixel wide after scaling.
    EXPECT_EQ(cut.pixel(rightEdge, paperTop + moved.y + 1), qRgb(255, 255, 255));
    EXPECT_EQ(cut.pixel(rightEdge - 1, bottomEdge), qRgb(255, 255, 255));
}

} // namespace print_preview_ctrl_test
} // namespace
