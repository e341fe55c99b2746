// The placement dialog driven as a user would: a unit change converts the position (or keeps
// it), the turn's direction signs the angle, and the preview shows the overlay where composing
// puts it.
#include "editing/ui/OverlayPlacementDlg.h"

#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/WidgetAccess.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {
namespace overlay_placement_dlg_test {

class OverlayPlacementDlgTest : public FrameworkTest {};

void Choose(HWND dialog, int comboId, int item) {
    HWND combo = GetDlgItem(dialog, comboId);
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(combo));
}

void Retype(HWND dialog, int id, const std::string& text) {
    SetDlgItemText(dialog, id, text.c_str());
}

std::string Field(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

// Runs the dialog with the action inside its loop, then presses OK.
void RunPlacement(COverlayPlacementDlg& dialog, const std::function<void(HWND)>& action) {
    Script().ExpectDialog(IDD_OVERLAY_PLACEMENT, [&](ModalRun& run) {
        action(run.handle);
        ClickButton(run.handle, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

bool IsRed(uint8_t blue, uint8_t green, uint8_t red) {
    return red > 200 && green < 60 && blue < 60;
}

// The bounds of the red pixels among width x height, each read as blue, green, red.
Box RedBox(int width, int height, const std::function<void(int, int, uint8_t*)>& pixel) {
    Box box{width, height, -1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t bgr[3];
            pixel(x, y, bgr);
            if (!IsRed(bgr[0], bgr[1], bgr[2]))
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

// An 8-bit RGB image keeps blue, green, red.
Box RedBox(const CRasterImage* image) {
    const std::string pixels = PackedRows(image);
    return RedBox(image->width, image->rowCount, [&](int x, int y, uint8_t* bgr) {
        const size_t at = (static_cast<size_t>(y) * image->width + x) * 3;
        for (int c = 0; c < 3; ++c)
            bgr[c] = static_cast<uint8_t>(pixels[at + static_cast<size_t>(c)]);
    });
}

Box RedBox(const QImage& image) {
    return RedBox(image.width(), image.height(), [&](int x, int y, uint8_t* bgr) {
        const QRgb c = image.pixel(x, y);
        bgr[0] = static_cast<uint8_t>(qBlue(c));
        bgr[1] = static_cast<uint8_t>(qGreen(c));
        bgr[2] = static_cast<uint8_t>(qRed(c));
    });
}

ImagePtr Solid(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
    return MakeSampledImage({PIXEL_RGB, 0, 8, {}}, width, height,
                            [=](int32_t, int32_t, int32_t c) -> uint32_t {
                                return c == 0 ? blue : c == 1 ? green : red;
                            });
}

// A 100-pixel overlay on a 500-pixel base: 200 and -100 pixels (100 from the right edge) are 50
// and 75 percent; 50 percent is 200 pixels; with keep-values the number stays, held to the new
// range.
TEST_F(OverlayPlacementDlgTest, UnitChangesConvertOrKeepThePosition) {
    ImagePtr base = MakeImage(PIXEL_RGB, 0, 500, 40);
    ImagePtr overlay = MakeImage(PIXEL_RGB, 0, 100, 10);
    struct Case {
        const char* name;
        int32_t x;
        uint32_t percent;
        int keep;
        int32_t expected;
    };
    const Case cases[] = {
        {"pixels 200 to percent", 200, 0, 0, 50},
        {"pixels -100 to percent", -100, 0, 0, 75},
        {"percent 50 to pixels", 50, 1, 0, 200},
        {"kept percent 50 as pixels", 50, 1, 1, 50},
        {"kept pixels 300 held to 100 percent", 300, 0, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COverlayPlacementDlg dialog;
        dialog.m_baseImage = base.get();
        dialog.m_overlayImage = overlay.get();
        dialog.m_keepValues = c.keep;
        dialog.m_placement.x = c.x;
        dialog.m_placement.xIsPercent = c.percent;
        RunPlacement(dialog, [&](HWND handle) {
            Choose(handle, IDC_PLACE_X_UNIT, c.percent != 0 ? 0 : 1);
            EXPECT_EQ(Field(handle, IDC_PLACE_X), std::to_string(c.expected));
        });
        EXPECT_EQ(dialog.m_placement.x, c.expected);
        EXPECT_EQ(dialog.m_placement.xIsPercent, c.percent != 0 ? 0u : 1u);
    }

    // Pixel positions range over the base's width, or over 30000 without a base or a limit.
    struct Range {
        const char* name;
        bool withBase;
        int32_t limit;
        int32_t expected;
    };
    for (const Range& r : {Range{"base and limit", true, 1, 500}, Range{"no base", false, 1, 30000},
                           Range{"no limit", true, 0, 30000}}) {
        SCOPED_TRACE(r.name);
        COverlayPlacementDlg dialog;
        dialog.m_baseImage = r.withBase ? base.get() : nullptr;
        dialog.m_limit = r.limit;
        dialog.m_placement.x = 0;
        dialog.m_placement.xIsPercent = 0;
        // OK refuses the position beyond the range, saying so, and sets the nearest.
        RunPlacement(dialog, [&](HWND handle) {
            Retype(handle, IDC_PLACE_X, "-32000");
            Script().ExpectMessageBox(IDOK);
            ClickButton(handle, IDOK);
        });
        ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
        EXPECT_NE(Script().messageBoxTexts[0].find(std::to_string(r.expected)), std::string::npos);
        Script().messageBoxTexts.clear();
        EXPECT_EQ(dialog.m_placement.x, -r.expected);
    }
}

// Angle 30 shows as 30 turning anticlockwise; the clockwise item makes the stored angle -30. The
// opacity comes out as 0..255 and the shrink box toggles the flag.
TEST_F(OverlayPlacementDlgTest, DirectionSignsTheAngle) {
    COverlayPlacementDlg dialog;
    dialog.m_placement.angle = 30;
    RunPlacement(dialog, [](HWND handle) {
        EXPECT_EQ(Field(handle, IDC_PLACE_ANGLE), "30");
        EXPECT_EQ(SendDlgItemMessage(handle, IDC_PLACE_DIRECTION, CB_GETCURSEL, 0, 0), 1);
        Choose(handle, IDC_PLACE_DIRECTION, 0);
        Retype(handle, IDC_PLACE_OPACITY, "50");
        ClickButton(handle, IDC_PLACE_SHRINK);
    });
    OverlayItem placed;
    dialog.GetPlacement(&placed);
    EXPECT_EQ(placed.angle, -30);
    EXPECT_EQ(placed.opacity, 127);
    EXPECT_EQ(placed.shrinkToFit, 1u);
    EXPECT_EQ(placed.image, nullptr);

    // A turn started negative shows its size with the clockwise item.
    COverlayPlacementDlg negative;
    negative.m_placement.angle = -45;
    RunPlacement(negative, [](HWND handle) {
        EXPECT_EQ(Field(handle, IDC_PLACE_ANGLE), "45");
        EXPECT_EQ(SendDlgItemMessage(handle, IDC_PLACE_DIRECTION, CB_GETCURSEL, 0, 0), 0);
        Retype(handle, IDC_PLACE_ANGLE, "90");
    });
    EXPECT_EQ(negative.m_placement.angle, -90);
}

// A red 100 x 50 overlay centred on a white 400 x 300 base: the reduced composite holds it at the
// reduced centre, the control shows it, and a new position moves it on the screen.
TEST_F(OverlayPlacementDlgTest, PreviewShowsTheOverlayWhereItGoes) {
    ImagePtr base = Solid(400, 300, 255, 255, 255);
    ImagePtr overlay = Solid(100, 50, 0, 0, 255);
    COverlayPlacementDlg dialog;
    dialog.m_baseImage = base.get();
    dialog.m_overlayImage = overlay.get();
    RunPlacement(dialog, [&](HWND) {
        const float zoom = dialog.GetPreviewZoom();
        ASSERT_LT(zoom, 1.0f) << "the base is reduced to the control";
        const CRasterImage* composite = dialog.GetComposite();
        ASSERT_NE(composite, nullptr);
        const Box reduced = RedBox(composite);
        EXPECT_NEAR(reduced.left, 150 * zoom, 1.5);
        EXPECT_NEAR(reduced.top, 125 * zoom, 1.5);
        EXPECT_NEAR(reduced.Width(), 100 * zoom, 1.5);
        EXPECT_NEAR(reduced.Height(), 50 * zoom, 1.5);
        EXPECT_EQ(base->width, 400) << "the base itself is left alone";

        QWidget* widget = WidgetFromWindow(dialog.m_preview.m_hWnd);
        ASSERT_NE(widget, nullptr);
        const Box centred = RedBox(widget->grab().toImage());
        EXPECT_EQ(centred.Width(), reduced.Width());
        EXPECT_EQ(centred.Height(), reduced.Height());

        // To the left edge in pixels: the red moves left by the reduced centre's offset.
        Choose(dialog.m_hWnd, IDC_PLACE_X_UNIT, 0);
        Retype(dialog.m_hWnd, IDC_PLACE_X, "0");
        EXPECT_EQ(RedBox(composite).left, 0);
        const Box moved = RedBox(widget->grab().toImage());
        EXPECT_EQ(centred.left - moved.left, reduced.left);
        EXPECT_EQ(moved.top, centred.top);
    });
}

} // namespace overlay_placement_dlg_test
} // namespace
