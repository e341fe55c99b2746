// The image view in the running program: the zoom steps, fitting and the wheel, what it
// paints at 100 % and 200 %, scrolling that draws only what came into view, the keys, and
// middle-button panning driven by the pointer.
#include "app/ui/LoadImageFile.h"
#include "app/ui/PanAnchorWnd.h"
#include "core/AppServices.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "resources/ResourceIds.h"
#include "tests/app/ui/document/DocumentTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace {
namespace view_test {

// An image that counts the rows drawn from it.
class CountingImage : public CRasterImage {
public:
    CountingImage() : CRasterImage(GetAppTempStorage(), 0, 0) {}
    // Counts calls made without ROWLOCK_WRITE, not rows. The count equals the rows drawn only
    // while the drawing locks one row per call, which the scrolling test relies on when it expects
    // 30 locks for 30 rows.
    uint8_t** LockRows(int32_t row, int32_t* count, uint32_t flags) override {
        if ((flags & ROWLOCK_WRITE) == 0)
            ++locks;
        return CRasterImage::LockRows(row, count, flags);
    }
    int locks = 0;
};

// Copies the pattern row by row, because MakePatternImage makes an image that does not count. The
// caller gets a bare pointer; the tests hand it to the document through Show and do not delete it
// themselves.
CountingImage* MakeCountingImage(int width, int height) {
    ImagePtr pattern(MakePatternImage(PictureKind::Rgb, width, height));
    auto* image = new CountingImage;
    image->pixelFormat = PIXEL_RGB;
    EXPECT_EQ(image->Create(width, height), 1);
    for (int y = 0; y < height; ++y) {
        int32_t count = 1;
        // Three bytes per pixel match PIXEL_RGB set above. Only the pixels are copied, so a row of
        // 300 pixels moves 900 bytes whatever its full length is.
        std::memcpy(*image->LockRows(y, &count, ROWLOCK_WRITE),
                    *pattern->LockRows(y, &count, ROWLOCK_LOAD), static_cast<size_t>(width) * 3);
        image->dirty = 1;
    }
    // The copying locks above carry ROWLOCK_WRITE and do not count; the reset drops anything else
    // counted up to here.
    image->locks = 0;
    return image;
}

class ViewTest : public ProgramFixture {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it, so later checks may
    // then fail as well.
    void Show(CRasterImage* image) {
        // The view is in front only in edit mode.
        ASSERT_NE(Frame()->SetBrowseMode(FALSE), 0);
        ASSERT_EQ(Doc()->SetImage(image, FALSE, nullptr), 1);
    }
    // The area without the scroll bars. Showing, hiding or fitting can change the bars, so a test
    // reads it again after such a step.
    RECT Client() {
        RECT client;
        View()->GetClientRect(&client);
        return client;
    }
    // sendEvent delivers the press before it returns, so the scroll positions can be checked
    // straight after the call.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(WidgetFromWindow(View()->m_hWnd), &press);
    }
};

TEST_F(ViewTest, ZoomStepsAndTheirLimits) {
    struct Case {
        const char* name;
        int width, height;
        int32_t xResolution, yResolution;
        float start;
        UINT command;
        float expected;
    };
    // Below 1 the steps halve or double but stop at 1: 0.75 gives 0.375, 0.3 gives 0.6, and 0.6
    // gives 1.0 rather than 1.2. Resolutions hold the dpi in the upper 16 bits; 300 dpi gives 72 /
    // 300 = 0.24, and unequal ones give 1.0. In the last row 0.05 would halve to 0.025, but at
    // 1/30 the 30-pixel side is already down to one pixel.
    const Case cases[] = {
        {"a 1 x 1 image cannot shrink", 1, 1, 0, 0, 1.0f, ID_VIEW_ZOOM_OUT, 1.0f},
        {"zoom out from 3.5", 40, 30, 0, 0, 3.5f, ID_VIEW_ZOOM_OUT, 3.0f},
        {"zoom out from 2.5", 40, 30, 0, 0, 2.5f, ID_VIEW_ZOOM_OUT, 1.0f},
        {"zoom out from 1.5", 40, 30, 0, 0, 1.5f, ID_VIEW_ZOOM_OUT, 1.0f},
        {"zoom out from 0.75", 40, 30, 0, 0, 0.75f, ID_VIEW_ZOOM_OUT, 0.375f},
        {"zoom in from 0.3", 40, 30, 0, 0, 0.3f, ID_VIEW_ZOOM_IN, 0.6f},
        {"zoom in from 0.6", 40, 30, 0, 0, 0.6f, ID_VIEW_ZOOM_IN, 1.0f},
        {"zoom in from 2.7", 40, 30, 0, 0, 2.7f, ID_VIEW_ZOOM_IN, 3.0f},
        {"zoom in stops at 16", 40, 30, 0, 0, 16.0f, ID_VIEW_ZOOM_IN, 16.0f},
        {"actual size", 40, 30, 0, 0, 5.0f, ID_VIEW_ACTUAL_SIZE, 1.0f},
        {"print size of 300 dpi", 40, 30, 300 << 16, 300 << 16, 1.0f, ID_VIEW_PRINT_SIZE, 0.24f},
        {"print size of unequal resolutions", 40, 30, 300 << 16, 150 << 16, 2.0f,
         ID_VIEW_PRINT_SIZE, 1.0f},
        {"the shorter side sets the smallest zoom", 40, 30, 0, 0, 0.05f, ID_VIEW_ZOOM_OUT,
         1.0f / 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRasterImage* image = MakePatternImage(PictureKind::Rgb, c.width, c.height);
        image->xResolution = c.xResolution;
        image->yResolution = c.yResolution;
        Show(image);
        // Each case sets its own start, so the result does not depend on the zoom the previous
        // case left.
        View()->SetZoom(c.start);
        Command(c.command);
        EXPECT_NEAR(View()->GetZoom(), c.expected, 1e-6);
    }
    // A 1 x 1 image reaches 16 in 15 steps.
    Show(MakePatternImage(PictureKind::Rgb, 1, 1));
    // Starts at 2 because a newly shown image stands at 1 and the first command already leaves it.
    // This also shows that Show does not keep the 1/30 the table ended with.
    for (int step = 2; step <= 16; ++step) {
        Command(ID_VIEW_ZOOM_IN);
        EXPECT_EQ(View()->GetZoom(), static_cast<float>(step));
    }
    // 10000 x 100: the smallest zoom is 0.01, a total of 100 x 1.
    Show(MakePatternImage(PictureKind::Rgb, 10000, 100));
    // SetZoom itself applies the lower limit, not just the commands: 0 is raised to one over the
    // shorter side, 1/100.
    View()->SetZoom(0.0f);
    EXPECT_NEAR(View()->GetZoom(), 0.01f, 1e-7);
    EXPECT_EQ(View()->m_totalSize.cx, 100);
    EXPECT_EQ(View()->m_totalSize.cy, 1);
    // Without an image the commands are greyed.
    Doc()->OnNewDocument();
    // Starts as TRUE, so that FALSE can only have come from GetItemState.
    BOOL enabled = TRUE;
    ASSERT_TRUE(Frame()->MenuBar().GetItemState(ID_VIEW_ZOOM_IN, &enabled, nullptr));
    EXPECT_FALSE(enabled);
    // Printing stays greyed until its dialogs exist.
    Show(MakePatternImage(PictureKind::Rgb, 4, 4));
    for (UINT id : {ID_FILE_PRINT, ID_FILE_PAGE_SETUP}) {
        ASSERT_TRUE(Frame()->MenuBar().GetItemState(id, &enabled, nullptr));
        EXPECT_FALSE(enabled) << id;
    }
}

TEST_F(ViewTest, FitShowsTheWholeImageAndNeverEnlarges) {
    Show(MakePatternImage(PictureKind::Rgb, 40, 30));
    Command(ID_VIEW_FIT);
    EXPECT_EQ(View()->GetZoom(), 1.0f);

    // One picture is four times as wide as high, the other more than three times as high as wide,
    // so that either direction can be the one that limits the zoom.
    for (SIZE size : {SIZE{4000, 1000}, SIZE{700, 2400}}) {
        Show(MakePatternImage(PictureKind::Rgb, size.cx, size.cy));
        // At 100 % both bars are shown; fitting counts their room as the view's.
        EXPECT_NE(View()->GetStyle() & (WS_HSCROLL | WS_VSCROLL), 0u);
        Command(ID_VIEW_FIT);
        // Read after fitting, when the bars are gone; a size taken earlier would still lack the
        // room they used.
        const RECT client = Client();
        EXPECT_EQ(View()->GetStyle() & (WS_HSCROLL | WS_VSCROLL), 0u) << "a bar stayed";
        EXPECT_LE(View()->m_totalSize.cx, client.right);
        EXPECT_LE(View()->m_totalSize.cy, client.bottom);
        // The picture keeps its proportions, so only one direction has to fill the view. One pixel
        // of slack allows for sizes cut to whole pixels.
        EXPECT_TRUE(View()->m_totalSize.cx >= client.right - 1 ||
                    View()->m_totalSize.cy >= client.bottom - 1)
            << "the image does not fill the view in either direction";
    }

    // A picture a little taller than twice the window: the fitted DIB is narrower than the one
    // at 100 % and takes over its block; it holds what a DIB of its own would.
    const RECT client = Client();
    // At half size the width would fit exactly but the height would be 45 pixels too large, so the
    // height decides. With a client area of 800 x 600 the picture is 1600 x 1290, the zoom about
    // 0.465 and the fitted width about 744.
    Show(MakePatternImage(PictureKind::Rgb, 2 * client.right, 2 * client.bottom + 90));
    Command(ID_VIEW_FIT);
    const SIZE fitted = View()->m_totalSize;
    // Without a narrower result the case of a smaller DIB in a larger block would not be tested at
    // all.
    ASSERT_LT(fitted.cx, client.right);
    HGLOBAL fresh = CreatePackedDib(fitted.cx, fitted.cy, 24);
    ASSERT_EQ(DrawImageIntoDib(fresh, POINT{0, 0}, fitted, RECT{0, 0, fitted.cx, fitted.cy},
                               Doc()->GetImage(), nullptr),
              0u);
    auto* expected = static_cast<BITMAPINFOHEADER*>(GlobalLock(fresh));
    auto* shown = static_cast<BITMAPINFOHEADER*>(GlobalLock(View()->m_previewDib.Get()));
    EXPECT_EQ(shown->biWidth, fitted.cx);
    EXPECT_EQ(shown->biHeight, fitted.cy);
    // Compares from the start of the pixels over stride times height, so the padding at the row
    // ends has to agree too. Rows still laid out with the stride of the wider picture would differ
    // here.
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(shown) + GetDibBitsOffset(shown),
                          reinterpret_cast<uint8_t*>(expected) + GetDibBitsOffset(expected),
                          static_cast<size_t>(DibStride(fitted.cx, 24) * fitted.cy)),
              0);
    GlobalUnlock(View()->m_previewDib.Get());
    GlobalUnlock(fresh);
    GlobalFree(fresh);
}

TEST_F(ViewTest, TheWheelZoomsUnlessShiftOrCtrlIsHeld) {
    struct Case {
        short delta;
        UINT keys;
        float factor;
    };
    // The factor is 1 + |delta| / 120 and a negative delta enlarges: -240 gives 3, 120 gives 1/2
    // and 60 gives 1/1.5. With Ctrl or Shift held the zoom stays at 1.
    const Case cases[] = {{-120, 0, 2.0f},          {120, 0, 0.5f},         {-240, 0, 3.0f},
                          {-120, MK_CONTROL, 1.0f}, {-120, MK_SHIFT, 1.0f}, {60, 0, 1.0f / 1.5f}};
    Show(MakePatternImage(PictureKind::Rgb, 200, 100));
    for (const Case& c : cases) {
        View()->SetZoom(1.0f);
        // The delta travels in the high word as a 16-bit pattern, -120 as 0xFF88, and the held
        // keys in the low word.
        View()->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(c.keys, static_cast<WORD>(c.delta)),
                            MAKELPARAM(10, 10));
        EXPECT_NEAR(View()->GetZoom(), c.factor, 1e-5) << c.delta << " " << c.keys;
    }
}

TEST_F(ViewTest, TheCornerBetweenBothScrollBarsIsPainted) {
    // The view paints its whole area itself, nothing beneath it: the square between its two
    // bars, outside the client area, must be painted with it rather than left as it was.
    Show(MakePatternImage(PictureKind::Rgb, 3000, 2000));
    View()->UpdateWindow();
    QWidget* widget = WidgetFromWindow(View()->m_hWnd);
    ASSERT_NE(widget, nullptr);
    RECT client = Client();
    // Both bars must be there, or the loops below would have no corner to look at and the test
    // would pass without checking a pixel.
    ASSERT_LT(client.right, widget->width()) << "a vertical bar";
    ASSERT_LT(client.bottom, widget->height()) << "a horizontal bar";
    // Grabs the whole widget with its bars, not just the client area. The conversion makes pixel()
    // return opaque values that compare directly with the palette colour.
    const QImage whole = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb corner = widget->palette().window().color().rgb();
    for (int y = client.bottom; y < widget->height(); ++y)
        for (int x = client.right; x < widget->width(); ++x)
            ASSERT_EQ(whole.pixel(x, y), corner) << x << "," << y;
}

TEST_F(ViewTest, AZoomThatChangesNothingDrawsNothing) {
    CountingImage* image = MakeCountingImage(300, 200);
    Show(image);
    View()->SetZoom(2.0f);
    image->locks = 0;
    View()->SetZoom(2.0f);
    EXPECT_EQ(image->locks, 0);
    View()->SetZoom(1.5f);
    // Nothing asks for a repaint in between, so the rows must have been drawn inside SetZoom
    // itself.
    EXPECT_GT(image->locks, 0);
}

TEST_F(ViewTest, PicturesAt100And200PercentAreThePixelsOfTheFile) {
    const std::string png = UniqueTestPath(".png");
    MagickBatch magick;
    magick.WritePattern(png, 64, 48);
    // These calls only queue work and return indexes; the pixels can be fetched after Run, which
    // also writes the file opened below. "-sample" repeats pixels without blending, so at 200 %
    // the view has to double them exactly.
    const size_t atFull = magick.Pixels(png, "rgb"),
                 atDouble = magick.Pixels(png, "rgb", "-sample 200%");
    ASSERT_TRUE(magick.Run());
    ASSERT_TRUE(Open(png));
    RECT client = Client();
    // A small image is centred on the window's colour.
    for (float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        View()->SetZoom(zoom);
        View()->UpdateWindow();
        const int width = static_cast<int>(64 * zoom), height = static_cast<int>(48 * zoom);
        // Whole-number halves, as the view must round them: in a client area 801 wide, a 64-pixel
        // picture starts at (801 - 64) / 2 = 368.
        const int left = (client.right - width) / 2, top = (client.bottom - height) / 2;
        QImage picture = GrabView(View());
        const std::string expected = magick.Pixels(zoom == 1.0f ? atFull : atDouble);
        EXPECT_TRUE(QImagePixels(picture, left, top, width, height) == expected);
        EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(picture.pixel(client.right - 1, client.bottom - 1), qRgb(255, 255, 255));
        // The pixel just left of the picture is still background, so the picture starts exactly at
        // left and not a column earlier.
        EXPECT_EQ(picture.pixel(left - 1, top + 1), qRgb(255, 255, 255));
    }

    // The same drawing into a DIB of its own, 1:1 and at 200 %.
    CRasterImage* image = nullptr;
    // This image never goes to the document, so the test owns it and deletes it at the end.
    ASSERT_EQ(LoadImageFile(&image, PIXEL_RGB, png.c_str(), nullptr, -1, nullptr, nullptr), 0u);
    for (int scale : {1, 2}) {
        HGLOBAL dib = CreatePackedDib(64 * scale, 48 * scale, 24);
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
        (void)SetDibColorTable(header, image); // 24 bits: no table, and 0 says only that
        GlobalUnlock(dib);
        ASSERT_EQ(DrawImageIntoDib(dib, POINT{0, 0}, SIZE{64 * scale, 48 * scale},
                                   RECT{0, 0, 64 * scale, 48 * scale}, image, nullptr),
                  0u);
        // Locked afresh, since the pointer from the first lock is not to be used after its unlock.
        header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
        const uint8_t* bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
        const int64_t stride = DibStride(64 * scale, 24);
        std::string drawn;
        for (int y = 0; y < 48 * scale; ++y)
            for (int x = 0; x < 64 * scale; ++x) {
                // The DIB is stored bottom-up: at scale 1, row 0 of the picture is row 47 in
                // memory. Its bytes run blue, green, red, so they are taken from p[2] down to p[0]
                // to match the "rgb" order of the reference.
                const uint8_t* p = bits + (48 * scale - 1 - y) * stride + 3 * x;
                drawn += static_cast<char>(p[2]);
                drawn += static_cast<char>(p[1]);
                drawn += static_cast<char>(p[0]);
            }
        GlobalUnlock(dib);
        GlobalFree(dib);
        EXPECT_TRUE(drawn == magick.Pixels(scale == 1 ? atFull : atDouble)) << "scale " << scale;
    }
    delete image;
}

TEST_F(ViewTest, ScrollingOneLineDrawsOnlyItsStripAndMatchesAFullRedraw) {
    CountingImage* image = MakeCountingImage(1500, 3000);
    Show(image);
    const RECT client = Client();
    ASSERT_LT(client.bottom, 3000);
    // A line is a hundredth of the picture: 3000 rows give 30 here, and 1500 columns give the 15
    // expected below.
    ASSERT_EQ(View()->m_lineSize.cy, 30);
    image->locks = 0;
    View()->SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(View()->GetScrollPos(SB_VERT), 30);
    EXPECT_EQ(image->locks, 30) << "only the strip that came into view is drawn";
    // Kept before the full redraw below, so that the moved pixels together with the new strip can
    // be compared with a drawing made in one go.
    const QImage scrolled = GrabView(View());
    // The strip is where the full drawing has it.
    View()->OnUpdate(nullptr, 0, nullptr);
    EXPECT_EQ(View()->GetScrollPos(SB_VERT), 30);
    EXPECT_TRUE(GrabView(View()) == scrolled);
    // Across: a strip of columns in every row.
    image->locks = 0;
    // SB_LINEDOWN has the same value as SB_LINERIGHT, so on the horizontal bar it means one line
    // to the right.
    View()->SendMessage(WM_HSCROLL, SB_LINEDOWN);
    EXPECT_EQ(View()->GetScrollPos(SB_HORZ), 15);
    // The strip is only 15 pixels wide but crosses every visible row, so there is one lock per row
    // of the client area.
    EXPECT_EQ(image->locks, client.bottom);
}

TEST_F(ViewTest, KeysScrollByLinePageAndToTheEnds) {
    Show(MakePatternImage(PictureKind::Rgb, 2000, 2000));
    const int limitX = View()->GetScrollLimit(SB_HORZ), limitY = View()->GetScrollLimit(SB_VERT);
    ASSERT_GT(limitX, 0);
    ASSERT_GT(limitY, 0);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int x, y; // the positions after the key
    };
    // The rows build on each other: each key starts where the one before it stopped. A line is 20
    // and a page 200, so Page Down goes from 20 to 220. End and Home alone move across; with Ctrl
    // they move both ways. The last row checks that Left stays put at 0.
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, 20, 0},
        {Qt::Key_Down, Qt::NoModifier, 20, 20},
        {Qt::Key_PageDown, Qt::NoModifier, 20, 220},
        {Qt::Key_Up, Qt::NoModifier, 20, 200},
        {Qt::Key_End, Qt::NoModifier, limitX, 200},
        {Qt::Key_End, Qt::ControlModifier, limitX, limitY},
        {Qt::Key_Home, Qt::NoModifier, 0, limitY},
        {Qt::Key_Home, Qt::ControlModifier, 0, 0},
        {Qt::Key_Left, Qt::NoModifier, 0, 0},
    };
    for (const Case& c : cases) {
        Key(c.key, c.modifiers);
        EXPECT_EQ(View()->GetScrollPos(SB_HORZ), c.x) << c.key;
        EXPECT_EQ(View()->GetScrollPos(SB_VERT), c.y) << c.key;
    }
}

TEST_F(ViewTest, ADisplayDeeperThan24BitsDrawsThroughA24BitDib) {
    // Set before the picture is shown, so that the preview DIB made for it is created under the
    // deeper display.
    m_app->m_colorDepthClass = 32;
    Show(MakePatternImage(PictureKind::Rgb, 50, 40));
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(View()->m_previewDib.Get()));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biBitCount, 24);
    GlobalUnlock(View()->m_previewDib.Get());
    const RECT client = Client();
    QImage picture = GrabView(View());
    const int left = (client.right - 50) / 2, top = (client.bottom - 40) / 2;
    EXPECT_EQ(picture.pixel(left + 3, top + 2),
              qRgb(PatternRed(3, 2), PatternGreen(3, 2), PatternBlue(3, 2)));
}

TEST_F(ViewTest, TheMiddleButtonPansTowardsThePointerUntilAKeyEndsIt) {
    // No scroll bar: the press does nothing special.
    Show(MakePatternImage(PictureKind::Rgb, 30, 30));
    View()->SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(View()->m_anchor, nullptr);

    Show(MakePatternImage(PictureKind::Rgb, 3000, 3000));
    View()->SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(100, 80));
    // The view owns the anchor; this pointer is borrowed and stays usable only while the view
    // keeps that object.
    CPanAnchorWnd* anchor = View()->m_anchor.get();
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->m_cursorId, IDC_PAN_BOTH);
    EXPECT_EQ(GetCapture(), anchor->m_hWnd);
    // A round window of 32 x 32 pixels around the point.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into a region that already exists, hence the empty one made first. The
    // circle has its centre at 16,16 and a radius of about 16, so 1,1 lies about 21 pixels away
    // and outside.
    EXPECT_NE(GetWindowRgn(anchor->m_hWnd, region), 0);
    EXPECT_TRUE(PtInRegion(region, 16, 16));
    EXPECT_FALSE(PtInRegion(region, 1, 1));
    DeleteObject(region);
    // A frameless tool window over the others that never takes the activation.
    const Qt::WindowFlags flags = WidgetFromWindow(anchor->m_hWnd)->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Qt's window kinds share bits, so the masked value is compared as a whole; testing the Tool
    // flag alone would also accept a splash screen.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    RECT rect;
    anchor->GetWindowRect(&rect);
    POINT point = {100, 80};
    // The message carried client coordinates while the window rectangle is in screen coordinates,
    // so the point is converted before the two are compared.
    View()->ClientToScreen(&point);
    EXPECT_EQ(rect.left, point.x - 16);
    EXPECT_EQ(rect.top, point.y - 16);

    // The pointer 100 pixels right of and 50 below the anchor: ten and five pixels a tick.
    SetCursorPos(rect.right + 100, rect.bottom + 50);
    // At least one tick, however late a loaded machine runs the timer.
    for (int waited = 0; View()->GetScrollPos(SB_HORZ) < 10 && waited < 5000; waited += 10)
        PumpFor(10);
    const int x = View()->GetScrollPos(SB_HORZ), y = View()->GetScrollPos(SB_VERT);
    EXPECT_GE(x, 10);
    // The number of ticks is not known, only what each one adds: three ticks give 30 and 15. Hence
    // the multiple of ten and the ratio of two instead of fixed positions.
    EXPECT_EQ(x % 10, 0);
    EXPECT_EQ(y * 2, x);
    EXPECT_EQ(anchor->m_shownCursorId, IDC_PAN_SOUTHEAST);
    // Back on the anchor: it stays.
    SetCursorPos(point.x, point.y);
    // Gives a tick time to see the new pointer position before the reference position is taken;
    // the second wait then shows that nothing moves any more.
    PumpFor(120);
    const int stillX = View()->GetScrollPos(SB_HORZ);
    PumpFor(120);
    EXPECT_EQ(View()->GetScrollPos(SB_HORZ), stillX);
    EXPECT_EQ(anchor->m_shownCursorId, IDC_PAN_BOTH);

    // A key ends it: the capture goes back, the timer stops, the window goes.
    Key(Qt::Key_A);
    PumpFor(120);
    // The key destroys the window but leaves the anchor object with the view, which is why the
    // pointer can still be read here.
    EXPECT_EQ(anchor->m_hWnd, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetCursor(), nullptr);
    // Puts the pointer back where it caused panning before, so an unchanged position shows that no
    // tick acts on it any longer.
    SetCursorPos(rect.right + 100, rect.bottom + 50);
    PumpFor(120);
    EXPECT_EQ(View()->GetScrollPos(SB_HORZ), stillX) << "panning went on";

    // Losing the mouse to another window ends it too.
    View()->SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(50, 50));
    // Fetched again, since a new press may have replaced the object the old pointer referred to.
    anchor = View()->m_anchor.get();
    ASSERT_NE(anchor, nullptr);
    ASSERT_EQ(GetCapture(), anchor->m_hWnd);
    Frame()->SetCapture();
    PumpFor(120);
    EXPECT_EQ(anchor->m_hWnd, nullptr);
    // Ending the pan must not release a capture that now belongs to the frame.
    EXPECT_EQ(GetCapture(), Frame()->m_hWnd);
    ReleaseCapture();

    // A second middle click ends panning at once.
    View()->SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(50, 50));
    ASSERT_NE(View()->m_anchor, nullptr);
    // The object alone would prove little, as it outlives its window when a key or a lost capture
    // ends the pan; only a live window shows that panning is on.
    ASSERT_NE(View()->m_anchor->m_hWnd, nullptr);
    View()->SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(50, 50));
    // Checked without pumping events: the second click drops the object itself within the message,
    // unlike the two endings above.
    EXPECT_EQ(View()->m_anchor, nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}

// An operation of the colour adjustments' shape: every sample inverted, in place.
int InvertSamples(CRasterImage* destination, const CRasterImage* source, const void*,
                  CProgressSink*) {
    // LockRows is not a const method, so the source has to lose its const even though its samples
    // are only read through row.
    auto* image = const_cast<CRasterImage*>(source);
    for (int32_t y = 0; y < image->rowCount; ++y) {
        int32_t count = 1;
        uint8_t* row = *image->LockRows(y, &count, ROWLOCK_WRITE | ROWLOCK_LOAD);
        uint8_t* out = *destination->LockRows(y, &count, ROWLOCK_WRITE | ROWLOCK_LOAD);
        // Source and destination may be the same image; each byte is read before it is written at
        // the same place, so working in place is sound. The length is the source's, so the
        // destination's rows must be at least as long.
        for (int32_t i = 0; i < image->rowBytes; ++i)
            out[i] = static_cast<uint8_t>(255 - row[i]);
        destination->dirty = 1;
    }
    return 0;
}

TEST_F(ViewTest, APreviewShowsTheOperationOnTheVisiblePartUntilItEnds) {
    Show(MakePatternImage(PictureKind::Rgb, 2000, 1500));
    View()->SetZoom(2.0f);
    // Scrolled away from the origin in both directions, so that a preview computed from the wrong
    // part of the picture would not match.
    View()->SendMessage(WM_HSCROLL, SB_PAGEDOWN);
    View()->SendMessage(WM_VSCROLL, SB_PAGEDOWN);
    View()->UpdateWindow();
    const QImage before = GrabView(View());
    View()->PreviewOperation(InvertSamples, nullptr);
    View()->UpdateWindow();
    const QImage preview = GrabView(View());
    // The first and last pixels of the view and one inside it, so a preview that stopped short of
    // an edge would show. A red of 200 must turn into 55.
    for (QPoint p :
         {QPoint(0, 0), QPoint(37, 211), QPoint(before.width() - 1, before.height() - 1)}) {
        const QRgb a = before.pixel(p), b = preview.pixel(p);
        EXPECT_EQ(qRed(b), 255 - qRed(a)) << p.x() << "," << p.y();
        EXPECT_EQ(qGreen(b), 255 - qGreen(a));
        EXPECT_EQ(qBlue(b), 255 - qBlue(a));
    }
    // The document's picture is untouched; the end of the preview shows it again.
    View()->EndPreview();
    View()->UpdateWindow();
    EXPECT_TRUE(GrabView(View()) == before);
}

} // namespace view_test
} // namespace
