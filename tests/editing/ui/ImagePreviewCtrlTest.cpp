// The image and selection previews: zoom, the DIB of the visible part, panning by strips, picking.
#include "editing/ui/ImagePreviewCtrl.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/ScreenDepth.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/WidgetAccess.h"
#include "viewers/ui/SlideTransitions.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
namespace image_preview_ctrl_test {

// One report from the control: the message's WPARAM, and the point it carried in image
// coordinates. POINT has no operator== of its own, so this one lets EXPECT_EQ compare whole
// vectors of reports.
struct Pick {
    WPARAM pressed;
    POINT point;
    bool operator==(const Pick& o) const {
        return pressed == o.pressed && point.x == o.point.x && point.y == o.point.y;
    }
};

// Stands as the parent window of the previews and records each UM_PICK_COLOR sent to it, in order
// of arrival, so a test can compare the list with what it expects.
class CPickHost : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<Pick> picks;

protected:
    LRESULT OnPick(WPARAM pressed, LPARAM point) {
        // LPARAM carries the address of a POINT. The point is copied here, so the record does not
        // depend on the sender's variable after the handler returns.
        picks.push_back({pressed, *reinterpret_cast<const POINT*>(point)});
        return 0;
    }
};

// Without this entry the message would pass OnPick by and picks would stay empty, which the cases
// that expect no report would not notice.
BEGIN_MESSAGE_MAP(CPickHost, CDialog)
ON_MESSAGE(UM_PICK_COLOR, OnPick)
END_MESSAGE_MAP()

const ResDialogTemplate kHostTemplate = {
    9401, WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 200, "", nullptr, 0};

// Copies the whole packed block, that is header, colour table and pixels, so comparing two results
// compares all three. A handle that can't be locked gives an empty vector.
std::vector<uint8_t> DibBytes(HGLOBAL dib) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header == nullptr)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(header);
    std::vector<uint8_t> copy(bytes, bytes + GetPackedDibSize(header));
    GlobalUnlock(dib);
    return copy;
}

// The DIB the control should hold: the image at the control's scaled size, drawn whole from
// the pan.
std::vector<uint8_t> DrawnWhole(CRasterImage* image, SIZE scaled, SIZE dibSize, POINT pan,
                                int depth) {
    HGLOBAL dib = CreatePackedDib(dibSize.cx, dibSize.cy, depth);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    (void)SetDibColorTable(header, image); // 0 also for a depth without a table
    GlobalUnlock(dib);
    // The clip is in scaled image coordinates and has the DIB's size. At pan (180, 160) a 120 x
    // 100 DIB covers 180 to 300 and 160 to 260, the far corner of a 300 x 260 image.
    const RECT clip = {pan.x, pan.y, pan.x + dibSize.cx, pan.y + dibSize.cy};
    EXPECT_EQ(DrawImageIntoDib(dib, pan, scaled, clip, image, nullptr), 0u);
    std::vector<uint8_t> bytes = DibBytes(dib);
    GlobalFree(dib);
    return bytes;
}

SIZE DibSizeOf(HGLOBAL dib) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header == nullptr)
        return SIZE{0, 0};
    // A top-down DIB stores its height as a negative number, so the sign is dropped.
    SIZE size = {header->biWidth, std::abs(header->biHeight)};
    GlobalUnlock(dib);
    return size;
}

class ImagePreviewCtrlTest : public FrameworkTest {
protected:
    // The screen depth is fixed before any control makes a DIB, and the host has to exist before
    // Bind can put a child in it.
    void SetUp() override {
        FrameworkTest::SetUp();
        SetScreenBitsForTesting(24);
        ASSERT_TRUE(host.CreateIndirect(&kHostTemplate));
    }
    void TearDown() override {
        host.DestroyWindow();
        SetScreenBitsForTesting(0);
        FrameworkTest::TearDown();
    }
    // A static of the given pixel size inside the host, bound to the control.
    void Bind(CWnd& control, int width, int height) {
        HWND window = CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 4, 4, width, height,
                                     host.m_hWnd, reinterpret_cast<HMENU>(50), nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(control.SubclassWindow(window));
    }
    // Packs a client point as mouse messages do, 16 signed bits for each coordinate. Going through
    // int16_t keeps points left of or above the client: -300 travels as 65236 and reads back as
    // -300.
    static LPARAM At(int x, int y) {
        return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)),
                          static_cast<WORD>(static_cast<int16_t>(y)));
    }
    CPickHost host;
};

// One control goes through all the cases in turn, so each also shows that nothing of the previous
// image or zoom lingers.
TEST_F(ImagePreviewCtrlTest, ZoomIsClampedFittedAndSizesTheDib) {
    CImagePreviewCtrl preview;
    Bind(preview, 202, 202);
    ImagePtr small = PatternImage(PIXEL_RGB, 8, 0, 10, 10, 1);
    ImagePtr wide = PatternImage(PIXEL_RGB, 8, 0, 400, 100, 2);
    struct Case {
        const char* name;
        CRasterImage* image;
        float zoom;
        float expectedZoom;
        SIZE dib;
    };
    // The 202-pixel control leaves 200 x 200 inside its frame. A zoom of -1 asks for a fit that
    // never enlarges: 400 x 100 takes min(200 / 400, 200 / 100) = 0.5 and gives 200 x 50. At zoom
    // 1 the same image is cut to 200 across but keeps its height of 100.
    const Case cases[] = {
        {"zoom 0 shows the whole at 1 / max(width, height)", small.get(), 0.0f, 0.1f, {1, 1}},
        {"zoom 100 becomes 16", small.get(), 100.0f, 16.0f, {160, 160}},
        {"a small image fitted stays at 1", small.get(), -1.0f, 1.0f, {10, 10}},
        {"a wide image fitted", wide.get(), -1.0f, 0.5f, {200, 50}},
        {"at 1 the DIB is the client less the frame", wide.get(), 1.0f, 1.0f, {200, 100}},
    };
    for (const Case& c : cases) {
        preview.SetImage(c.image, c.zoom, TRUE);
        EXPECT_FLOAT_EQ(preview.GetZoom(), c.expectedZoom) << c.name;
        EXPECT_EQ(DibSizeOf(preview.GetPreviewDib()).cx, c.dib.cx) << c.name;
        EXPECT_EQ(DibSizeOf(preview.GetPreviewDib()).cy, c.dib.cy) << c.name;
    }
    preview.SetImage(small.get(), -1.0f, TRUE);
    preview.ZoomToFit(TRUE, TRUE);
    // The fit ratio is 20; every zoom the control takes is clamped at 16.
    EXPECT_FLOAT_EQ(preview.GetZoom(), 16.0f);
    EXPECT_EQ(DibSizeOf(preview.GetPreviewDib()).cx, 160);
    // The fit query returns the bare ratio, 200 / 10 = 20, without the clamp that applies once a
    // zoom is set. Its second argument allows enlarging; with FALSE the answer stops at 1.
    EXPECT_FLOAT_EQ(preview.GetFitZoom(small.get(), TRUE), 20.0f);
    EXPECT_FLOAT_EQ(preview.GetFitZoom(small.get(), FALSE), 1.0f);

    // An image of width 0 counts as none: the preview is cleared and the placeholder shows.
    ImagePtr empty = NewImage(PIXEL_RGB);
    preview.SetImage(empty.get(), 1.0f, TRUE);
    EXPECT_EQ(preview.GetImage(), nullptr);
    EXPECT_EQ(preview.GetPreviewDib(), nullptr);
    const QImage shot = WidgetFromWindow(preview.m_hWnd)->grab().toImage();
    const QRgb face = shot.pixel(0, 0);
    int drawn = 0;
    // The middle of the 202-pixel control is 101, so 85 to 116 spans a 32 x 32 square around it.
    // Pixels that differ from the corner's colour count as drawn.
    for (int y = 85; y < 117; ++y)
        for (int x = 85; x < 117; ++x)
            drawn += shot.pixel(x, y) != face;
    EXPECT_GT(drawn, 100) << "the placeholder icon in the middle";
    // The window belongs to the host and outlives this local control, so it is detached before the
    // control goes out of scope.
    preview.UnsubclassWindow();
}

// Panning moves the drawn pixels and draws only the uncovered strips; the result must equal
// the DIB drawn whole at the final pan, at the screen depths with and without a colour table.
TEST_F(ImagePreviewCtrlTest, PansEndWithTheDibDrawnWholeAtTheFinalPan) {
    ImagePtr image = PatternImage(PIXEL_RGB, 8, 0, 300, 260, 7);
    // A 32-bit screen gets a 24-bit DIB: the drawing routines stop there.
    for (int depth : {24, 8, 16, 32}) {
        // Set before SetImage, because the DIB takes its depth from the screen depth in force.
        SetScreenBitsForTesting(depth);
        CImagePreviewCtrl preview;
        Bind(preview, 122, 102);
        preview.m_mode = PREVIEW_MODE_PAN;
        preview.SetImage(image.get(), 1.0f, TRUE);
        const SIZE dib = DibSizeOf(preview.GetPreviewDib());
        ASSERT_EQ(dib.cx, 120);
        ASSERT_EQ(dib.cy, 100);
        // The pan follows the pointer's travel; the fourth drag leaves nothing of the old view.
        const POINT drags[][2] = {
            {{50, 50}, {80, 70}},   {{80, 70}, {60, 40}},    {{10, 10}, {90, 5}},
            {{60, 60}, {400, 400}}, {{40, 40}, {-300, -10}}, {{30, 30}, {31, 90}},
        };
        for (const auto& drag : drags) {
            preview.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(drag[0].x, drag[0].y));
            // The stop halfway makes each drag two pans, so the second shifts a DIB that was
            // itself pieced together from moved pixels and strips.
            preview.SendMessage(WM_MOUSEMOVE, MK_LBUTTON,
                                At((drag[0].x + drag[1].x) / 2, (drag[0].y + drag[1].y) / 2));
            preview.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(drag[1].x, drag[1].y));
            preview.SendMessage(WM_LBUTTONUP, 0, At(drag[1].x, drag[1].y));
            // The pan is the old one plus the pointer's travel, held to 0..180 and 0..160. The
            // last three drags end at (180, 160), (0, 110) and (1, 160) wherever the fourth began.
            const POINT pan = preview.GetPan();
            EXPECT_GE(pan.x, 0);
            EXPECT_LE(pan.x, 300 - 120);
            EXPECT_GE(pan.y, 0);
            EXPECT_LE(pan.y, 260 - 100);
            EXPECT_EQ(DibBytes(preview.GetPreviewDib()),
                      DrawnWhole(image.get(), SIZE{300, 260}, dib, pan, std::min(depth, 24)))
                << "depth " << depth << " pan " << pan.x << "," << pan.y;
        }
        EXPECT_EQ(GetCapture(), nullptr);
        // The drags above end at both far edges and back at 0 across.
        preview.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(60, 50));
        // Both extremes are reached under one press, with no release between them.
        preview.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(-1000, -1000));
        EXPECT_EQ(preview.GetPan().x, 0);
        EXPECT_EQ(preview.GetPan().y, 0);
        preview.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(1000, 1000));
        EXPECT_EQ(preview.GetPan().x, 180);
        EXPECT_EQ(preview.GetPan().y, 160);
        // The button is still down here: cancelling must give up the capture without a
        // WM_LBUTTONUP.
        preview.SendMessage(WM_CANCELMODE, 0, 0);
        EXPECT_EQ(GetCapture(), nullptr);
        preview.UnsubclassWindow();
    }
}

// Client points map to image points by taking off the image's corner and dividing by the zoom:
// (21, 31) gives ((21 - 1) / 2, (31 - 11) / 2) = (10, 10). The 11 is the frame's 1 plus half of
// the 20 rows left over.
TEST_F(ImagePreviewCtrlTest, PickModeReportsImagePointsAndPressesOnTheImageOnly) {
    CImagePreviewCtrl preview;
    Bind(preview, 102, 102);
    ImagePtr image = PatternImage(PIXEL_RGB, 8, 0, 50, 40, 3);
    preview.m_mode = PREVIEW_MODE_PICK;
    preview.SetImage(image.get(), 2.0f, TRUE); // 100 x 80 scaled: the image from (1, 11)
    struct Case {
        const char* name;
        UINT message;
        int x, y;
        std::vector<Pick> picks;
    };
    // Hover points are not held to the image: (4, 2) gives 1.5 and -4.5, reported as 2 and -5, and
    // (101, 99) gives column 50 of a 50-wide image. A press has to hit the image, and (50, 95)
    // falls on row 42 of 40. The hover moves are sent with the button flag set yet expect 0, so
    // the first value tells a press from a hover, not the button's state.
    const Case cases[] = {
        {"a press on the image", WM_LBUTTONDOWN, 21, 31, {{1, {10, 10}}}},
        {"the release reports the hover point", WM_LBUTTONUP, 21, 31, {{0, {10, 10}}}},
        {"hovering above the image", WM_MOUSEMOVE, 4, 2, {{0, {2, -5}}}},
        {"hovering beyond the image", WM_MOUSEMOVE, 101, 99, {{0, {50, 44}}}},
        {"a press beside the image reports nothing", WM_LBUTTONDOWN, 50, 95, {}},
    };
    for (const Case& c : cases) {
        host.picks.clear();
        preview.SendMessage(c.message, c.message == WM_LBUTTONUP ? 0 : MK_LBUTTON, At(c.x, c.y));
        EXPECT_EQ(host.picks, c.picks) << c.name;
    }
    EXPECT_EQ(GetCapture(), nullptr);
    preview.m_mode = PREVIEW_MODE_NONE;
    host.picks.clear();
    preview.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(21, 31));
    preview.SendMessage(WM_MOUSEMOVE, 0, At(22, 31));
    EXPECT_TRUE(host.picks.empty()) << "mode 0 leaves the mouse alone";
    preview.UnsubclassWindow();
}

TEST_F(ImagePreviewCtrlTest, PaintFramesTheDibAndTheSelectionOverIt) {
    CSelectionPreviewCtrl preview;
    Bind(preview, 102, 92);
    // A 10 x 9 image is enlarged ten times: the last image pixel lands on the DIB's last pixel.
    ImagePtr image = MakeSampledImage(ImageSpec(PIXEL_RGB), 10, 9,
                                      [](int32_t, int32_t, int32_t c) { return c == 1 ? 200 : 0; });
    preview.SetImage(image.get(), 1.0f, FALSE);
    preview.ZoomToFit();
    EXPECT_FLOAT_EQ(preview.GetZoom(), 10.0f);
    // The corners are put in order first, giving 2, 1 to 9, 8 in image pixels. Pixel 9 maps to 9 x
    // 99 / 9 = 99 and row 8 to 89; the stored right and bottom are one past those, 100 and 90.
    const RECT picked = {9, 8, 2, 1}; // corners in either order
    preview.SetSelection(&picked, TRUE);
    const RECT stored = preview.GetSelection();
    EXPECT_EQ(stored.left, 22); // floor(2 x 99 / 9)
    EXPECT_EQ(stored.top, 11);  // floor(1 x 89 / 8)
    EXPECT_EQ(stored.right, 100);
    EXPECT_EQ(stored.bottom, 90);

    // Format_RGB32 makes each pixel opaque, so it can be compared directly with qRgb values.
    const QImage shot =
        WidgetFromWindow(preview.m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ink =
        qRgb(GetRValue(GetSysColor(COLOR_BTNTEXT)), GetGValue(GetSysColor(COLOR_BTNTEXT)),
             GetBValue(GetSysColor(COLOR_BTNTEXT)));
    EXPECT_EQ(shot.pixel(0, 0), ink) << "the frame around the 100 x 90 DIB";
    EXPECT_EQ(shot.pixel(101, 91), ink);
    EXPECT_EQ(shot.pixel(5, 5), qRgb(0, 200, 0)) << "the image";
    const QRgb red = qRgb(255, 74, 74);
    // The grab includes the 1-pixel frame, so DIB point (22, 11) is found at (23, 12).
    EXPECT_EQ(shot.pixel(1 + 22, 1 + 11), red) << "the selection's top-left corner";
    EXPECT_EQ(shot.pixel(1 + 60, 1 + 11), red);
    EXPECT_EQ(shot.pixel(1 + 22, 1 + 50), red);
    // The selection is only outlined: between its edges the image's green still shows.
    EXPECT_EQ(shot.pixel(1 + 60, 1 + 50), qRgb(0, 200, 0)) << "inside the selection";
    preview.UnsubclassWindow();
}

} // namespace image_preview_ctrl_test
} // namespace
