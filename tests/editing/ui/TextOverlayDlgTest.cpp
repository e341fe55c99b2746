// The text overlay dialog driven as a user would: its list of texts with Add, Replace and Remove,
// the values an entry carries back into the controls, the font and shadow dialogs, placement,
// and the texts rendered into overlay items (measured against ImageMagick's DejaVu text).
#include "editing/ui/TextOverlayDlg.h"

#include "editing/ui/OverlayPlacementDlg.h"
#include "platform/framework/FontDialog.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {
namespace text_overlay_dlg_test {

class TextOverlayDlgTest : public FrameworkTest {
protected:
    void TearDown() override {
        OverlayDefaultPlacement = {nullptr, 50, 0, 1, 50, 0, 1, 0, 0, 100};
        FrameworkTest::TearDown();
    }
};

bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

void SetText(HWND dialog, const std::string& text) {
    SetDlgItemText(dialog, IDC_TEXT_EDIT, text.c_str());
}

void SelectLine(HWND dialog, int line) {
    HWND list = GetDlgItem(dialog, IDC_TEXT_LIST);
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEXT_LIST, LBN_SELCHANGE),
                reinterpret_cast<LPARAM>(list));
}

std::string Line(HWND dialog, int line) {
    HWND list = GetDlgItem(dialog, IDC_TEXT_LIST);
    const auto length = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(line), 0);
    std::string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Clicks the box when it does not show the state yet (the dialog starts from the last OK's).
void SetCheck(HWND dialog, int id, bool on) {
    if ((IsDlgButtonChecked(dialog, id) != 0) != on)
        ClickButton(dialog, id);
}

int LineCount(HWND dialog) {
    return static_cast<int>(SendDlgItemMessage(dialog, IDC_TEXT_LIST, LB_GETCOUNT, 0, 0));
}

LOGFONT DejaVu(LONG pixels) {
    LOGFONT font = {};
    font.lfHeight = -pixels;
    font.lfWeight = FW_NORMAL;
    std::strcpy(font.lfFaceName, "DejaVu Sans");
    return font;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    int64_t dark = 0;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// The dark pixels of an 8-bit RGB image, and how many there are.
Box DarkBox(const CRasterImage* image) {
    const std::string pixels = PackedRows(image);
    Box box{image->width, image->rowCount, -1, -1, 0};
    for (int y = 0; y < image->rowCount; ++y)
        for (int x = 0; x < image->width; ++x) {
            const size_t at = (static_cast<size_t>(y) * image->width + x) * 3;
            if (static_cast<uint8_t>(pixels[at + 1]) >= 128)
                continue;
            ++box.dark;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

ImagePtr White(int width, int height) {
    return MakeSampledImage({PIXEL_RGB, 0, 8, {}}, width, height,
                            [](int32_t, int32_t, int32_t) -> uint32_t { return 255; });
}

TEST(TextListLineTest, CutsAfterThirtyFiveWholeCharacters) {
    const std::string e = "\xC3\xA9";            // é, two bytes
    const std::string euro = "\xE2\x82\xAC";     // €, three bytes
    const std::string note = "\xF0\x9D\x84\x9E"; // a musical symbol, four bytes
    std::string accents;
    for (int i = 0; i < 36; ++i)
        accents += e;
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"forty letters", std::string(40, 'a'), std::string(35, 'a') + "..."},
        {"exactly thirty-five", std::string(35, 'b'), std::string(35, 'b')},
        {"empty", "", ""},
        {"two-byte characters", accents, accents.substr(0, 70) + "..."},
        {"a three-byte character last", std::string(34, 'c') + euro + "d",
         std::string(34, 'c') + euro + "..."},
        {"a four-byte character across the byte limit", std::string(33, 'f') + note + "gh",
         std::string(33, 'f') + note + "g..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextListLine(c.text), c.line) << c.name;
}

TEST_F(TextOverlayDlgTest, ListAddReplaceRemoveAndValuesCarriedBack) {
    ImagePtr target = White(120, 80);
    CTextOverlayDlg dialog;
    dialog.m_targetImage = target.get();
    const std::string forty = "The quick brown fox jumps over the lazy";
    ASSERT_EQ(forty.size(), 39u);
    Script().ExpectDialog(IDD_TEXT_OVERLAY, [&](ModalRun& run) {
        HWND handle = run.handle;
        EXPECT_FALSE(Enabled(handle, IDOK)) << "no entry yet";
        EXPECT_FALSE(Enabled(handle, IDC_OVERLAY_ADD)) << "no text yet";
        EXPECT_EQ(IsDlgButtonChecked(handle, IDC_TEXT_TRANSPARENT), 1u);
        EXPECT_EQ(IsDlgButtonChecked(handle, IDC_TEXT_SMOOTH), 1u);
        EXPECT_FALSE(Enabled(handle, IDC_TEXT_FRAME_WIDTH));

        // An empty text adds nothing, even when Add is pressed anyway.
        SendMessage(handle, WM_COMMAND, MAKEWPARAM(IDC_OVERLAY_ADD, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(handle, IDC_OVERLAY_ADD)));
        EXPECT_EQ(LineCount(handle), 0);

        // The first: long, transparent behind, listed cut.
        SetText(handle, forty + "!");
        EXPECT_TRUE(Enabled(handle, IDC_OVERLAY_ADD));
        ClickButton(handle, IDC_OVERLAY_ADD);
        EXPECT_EQ(Line(handle, 0), forty.substr(0, 35) + "...");
        EXPECT_TRUE(Enabled(handle, IDOK));

        // The second: on blue, with the frame box on at width 0, which stores no frame.
        ClickButton(handle, IDC_TEXT_TRANSPARENT);
        dialog.m_backgroundSwatch.SetColor(RGB(0, 0, 255));
        ClickButton(handle, IDC_TEXT_FRAME);
        EXPECT_TRUE(Enabled(handle, IDC_TEXT_FRAME_WIDTH));
        SetDlgItemText(handle, IDC_TEXT_FRAME_WIDTH, "0");
        SetText(handle, "second");
        ClickButton(handle, IDC_OVERLAY_ADD);

        // The third: a 3-pixel frame.
        SetDlgItemText(handle, IDC_TEXT_FRAME_WIDTH, "3");
        SetText(handle, "third");
        ClickButton(handle, IDC_OVERLAY_ADD);
        ASSERT_EQ(dialog.Entries().size(), 3u);
        EXPECT_EQ(dialog.Entries()[1]->backgroundColour, RGB(0, 0, 255));
        EXPECT_EQ(dialog.Entries()[1]->frameWidth, 0);
        EXPECT_EQ(dialog.Entries()[2]->frameWidth, 3);

        // Selecting the first entry shows its values: the transparent box on, the background
        // swatch still blue; the frame off.
        SelectLine(handle, 0);
        EXPECT_EQ(WindowText(GetDlgItem(handle, IDC_TEXT_EDIT)), forty + "!");
        EXPECT_EQ(dialog.Entries()[0]->backgroundColour, CLR_INVALID);
        EXPECT_EQ(IsDlgButtonChecked(handle, IDC_TEXT_TRANSPARENT), 1u);
        EXPECT_EQ(dialog.m_backgroundSwatch.GetColor(), RGB(0, 0, 255));
        EXPECT_EQ(IsDlgButtonChecked(handle, IDC_TEXT_FRAME), 0u);
        EXPECT_TRUE(Enabled(handle, IDC_TEXT_REPLACE));

        // Replacing the second keeps it second, in the list and in the entries.
        SelectLine(handle, 1);
        EXPECT_EQ(IsDlgButtonChecked(handle, IDC_TEXT_TRANSPARENT), 0u);
        SetText(handle, "SECOND");
        ClickButton(handle, IDC_TEXT_REPLACE);
        ASSERT_EQ(LineCount(handle), 3);
        EXPECT_EQ(Line(handle, 1), "SECOND");
        EXPECT_EQ(dialog.Entries()[1]->text, "SECOND");
        EXPECT_EQ(dialog.Entries()[2]->text, "third");
        EXPECT_EQ(SendDlgItemMessage(handle, IDC_TEXT_LIST, LB_GETCURSEL, 0, 0), 1);

        // Removing the third leaves no line chosen.
        SelectLine(handle, 2);
        ClickButton(handle, IDC_OVERLAY_REMOVE);
        EXPECT_EQ(LineCount(handle), 2);
        EXPECT_FALSE(Enabled(handle, IDC_OVERLAY_REMOVE));
        ClickButton(handle, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(dialog.Entries().size(), 2u);

    // Frame width 0 with the box on draws as no frame at all.
    OverlayItem* items = nullptr;
    int32_t count = 0;
    ASSERT_EQ(dialog.RenderTextOverlays(&items, &count, target.get()), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(items[1].image->hasAlpha, 1);
    EXPECT_EQ(items[1].opacity, 255);
    EXPECT_EQ(items[1].xIsPercent, 1u);
    FreeOverlayItems(items, count);
    EXPECT_EQ(dialog.RenderTextOverlays(nullptr, &count, target.get()), 87);
    CTextOverlayDlg empty;
    EXPECT_EQ(empty.RenderTextOverlays(&items, &count, target.get()), 87);

    // The next dialog starts from the values of this OK: background opaque, frame on.
    CTextOverlayDlg next;
    Script().ExpectDialog(IDD_TEXT_OVERLAY, [&](ModalRun& run) {
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_TEXT_TRANSPARENT), 0u);
        EXPECT_EQ(next.m_backgroundSwatch.GetColor(), RGB(0, 0, 255));
        ClickButton(run.handle, IDCANCEL);
    });
    EXPECT_EQ(next.DoModal(), IDCANCEL);
}

// DejaVu Sans at 40 pixels, chosen through the font dialog, drawn black without smoothing onto
// white: its bounding box and ink agree with ImageMagick's drawing of the same text. Placed at
// 45 degrees, the item carries the turned picture with transparent corners.
TEST_F(TextOverlayDlgTest, DejaVuTextMeasuresAsImageMagickDrawsIt) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string oracle = UniqueTestPath(".png");
    RunToolChecked({tool::kConvert, "-density", "72", "-font", font, "-pointsize", "40", "label:HI",
                    "-trim", oracle});
    const std::string size =
        RunToolChecked({tool::kIdentify, "-format", "%w %h %[fx:mean]", oracle});
    int oracleWidth = 0, oracleHeight = 0;
    double whiteShare = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d %lf", &oracleWidth, &oracleHeight, &whiteShare), 3);
    // The exact ink: ImageMagick's coverage summed over its smoothed drawing.
    const double oracleInk = (1 - whiteShare) * oracleWidth * oracleHeight;

    ImagePtr target = White(300, 200);
    CTextOverlayDlg dialog;
    dialog.m_targetImage = target.get();
    Script().ExpectDialog(IDD_TEXT_OVERLAY, [&](ModalRun& run) {
        HWND handle = run.handle;
        Script().Expect(MODAL_FONT_DIALOG, [](ModalRun& fontRun) {
            auto* chooser = dynamic_cast<CFontDialog*>(fontRun.window);
            ASSERT_NE(chooser, nullptr);
            chooser->SetCurrentFont(DejaVu(40));
            chooser->PressOK();
        });
        ClickButton(handle, IDC_TEXT_FONT);
        EXPECT_STREQ(dialog.WorkingValues().font.lfFaceName, "DejaVu Sans");
        EXPECT_EQ(dialog.WorkingValues().font.lfItalic, 0) << "the upright face, not its oblique";
        EXPECT_EQ(dialog.WorkingValues().font.lfHeight, -40);
        // A cancelled font dialog keeps the font.
        Script().Expect(MODAL_FONT_DIALOG, [](ModalRun& fontRun) {
            auto* chooser = dynamic_cast<CFontDialog*>(fontRun.window);
            ASSERT_NE(chooser, nullptr);
            chooser->SetCurrentFont(DejaVu(12));
            chooser->PressCancel();
        });
        ClickButton(handle, IDC_TEXT_FONT);
        EXPECT_EQ(dialog.WorkingValues().font.lfHeight, -40);

        SetCheck(handle, IDC_TEXT_SMOOTH, false);
        SetCheck(handle, IDC_TEXT_TRANSPARENT, true);
        SetCheck(handle, IDC_TEXT_FRAME, false);
        SetCheck(handle, IDC_TEXT_DROP_SHADOW, false);
        SetCheck(handle, IDC_TEXT_SHADOW, false);
        SetText(handle, "HI");
        ClickButton(handle, IDC_OVERLAY_ADD);

        // The shadow's settings come back from their own dialog.
        ClickButton(handle, IDC_TEXT_SHADOW);
        Script().ExpectDialog(IDD_TEXT_SHADOW, [](ModalRun& shadowRun) {
            EXPECT_EQ(WindowText(GetDlgItem(shadowRun.handle, IDC_PLACE_X)), "1");
            EXPECT_EQ(WindowText(GetDlgItem(shadowRun.handle, IDC_PLACE_OPACITY)), "100");
            SetDlgItemText(shadowRun.handle, IDC_PLACE_X, "-5");
            SetDlgItemText(shadowRun.handle, IDC_PLACE_OPACITY, "40");
            ClickButton(shadowRun.handle, IDOK);
        });
        ClickButton(handle, IDC_TEXT_SHADOW_SETTINGS);
        EXPECT_EQ(dialog.WorkingValues().shadowX, -5);
        EXPECT_EQ(dialog.WorkingValues().shadowOpacity, 40);
        ClickButton(handle, IDC_TEXT_SHADOW);

        // The second text is placed at 45 degrees over a preview already showing the first.
        SetText(handle, "turned");
        Script().ExpectDialog(IDD_OVERLAY_PLACEMENT, [](ModalRun& placeRun) {
            auto* place = dynamic_cast<COverlayPlacementDlg*>(placeRun.window);
            ASSERT_NE(place, nullptr);
            ASSERT_NE(place->m_overlayImage, nullptr) << "the current text";
            EXPECT_LT(DarkBox(place->m_baseImage).dark, int64_t{300} * 200)
                << "the first text is already on the preview's base";
            EXPECT_GT(DarkBox(place->m_baseImage).dark, 0);
            SetDlgItemText(placeRun.handle, IDC_PLACE_ANGLE, "45");
            ClickButton(placeRun.handle, IDOK);
        });
        ClickButton(handle, IDC_TEXT_PLACE);
        EXPECT_EQ(dialog.CurrentPlacement().angle, 45);
        ClickButton(handle, IDC_OVERLAY_ADD);
        ClickButton(handle, IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(OverlayDefaultPlacement.angle, 45) << "OK keeps the placement for the run";

    OverlayItem* items = nullptr;
    int32_t count = 0;
    ASSERT_EQ(dialog.RenderTextOverlays(&items, &count, target.get()), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(items[0].angle, 0);
    EXPECT_EQ(items[1].angle, 0);
    CRasterImage* turned = items[1].image;
    ASSERT_EQ(turned->hasAlpha, 1);
    const std::string turnedPixels = PackedRows(turned);
    EXPECT_EQ(static_cast<uint8_t>(turnedPixels[3]), 0) << "the top-left corner is transparent";

    // Only the first (unturned) text, composed on the centre of the white target.
    ASSERT_EQ(ComposeOverlays(target.get(), items, 1, 0, nullptr), 0);
    FreeOverlayItems(items, count);
    const Box ink = DarkBox(target.get());
    EXPECT_NEAR(ink.Width(), oracleWidth, 2);
    EXPECT_NEAR(ink.Height(), oracleHeight, 2);
    // Unsmoothed, every pixel the outline reaches is ink, so the strokes run up to a pixel wider
    // than the exact coverage; a bold face or a second copy would pass half again as much.
    EXPECT_GT(static_cast<double>(ink.dark), oracleInk * 0.9);
    EXPECT_LT(static_cast<double>(ink.dark), oracleInk * 1.35);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 150, 3) << "centred by the default placement";
}

} // namespace text_overlay_dlg_test
} // namespace
