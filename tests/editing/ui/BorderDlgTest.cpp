// The border dialog driven as a user would: its widths kept in step, the shadow's offset and
// background, and the last values carried from one dialog to the next.
#include "editing/ui/BorderDlg.h"

#include "platform/framework/CommonDialogs.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"

#include <gtest/gtest.h>

#include <string>

namespace {
namespace border_dlg_test {

class BorderDlgTest : public FrameworkTest {};

void Retype(HWND dialog, int id, const std::string& text) {
    HWND edit = GetDlgItem(dialog, id);
    SendMessage(edit, EM_SETSEL, 0, -1);
    TypeText(edit, text);
}

std::string Field(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

void ExpectWidths(HWND dialog, const char* left, const char* top, const char* right,
                  const char* bottom) {
    EXPECT_EQ(Field(dialog, IDC_BORDER_LEFT), left);
    EXPECT_EQ(Field(dialog, IDC_BORDER_TOP), top);
    EXPECT_EQ(Field(dialog, IDC_BORDER_RIGHT), right);
    EXPECT_EQ(Field(dialog, IDC_BORDER_BOTTOM), bottom);
}

// The last values live for the program's run, so one test walks through the dialogs in turn.
TEST_F(BorderDlgTest, DialogsCarryTheLastOkAndKeepTheirFieldsInStep) {
    // Unshown, the records already hold the starting values.
    {
        CBorderDlg unshown;
        const BorderSettings& border = unshown.GetBorderSettings();
        EXPECT_EQ(border.left + border.top + border.right + border.bottom, 16);
        EXPECT_EQ(border.style, 1);
        EXPECT_EQ(border.colour.red + border.colour.green + border.colour.value, 3 * 255);
        EXPECT_EQ(unshown.GetBorderEdgeSettings().offset, 4);
        EXPECT_EQ(unshown.GetBorderEdgeSettings().soft, 1);
        EXPECT_EQ(unshown.GetBorderEdgeSettings().shadow.red, 0);
    }

    // One width for all: typing into the top field, or moving a spin, sets all four. The shadow
    // goes off with 9 in its field; the colour is picked through the colour dialog.
    CBorderDlg first;
    Script().ExpectDialog(IDD_BORDER, [&](ModalRun& run) {
        ExpectWidths(run.handle, "4", "4", "4", "4");
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_BORDER_SAME_WIDTH), 1u);
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_BORDER_SHADOW), 1u);
        Retype(run.handle, IDC_BORDER_TOP, "10");
        ExpectWidths(run.handle, "10", "10", "10", "10");
        HWND spin = GetDlgItem(run.handle, IDC_BORDER_RIGHT_SPIN);
        SendMessage(spin, UDM_SETPOS32, 0, 12);
        SendMessage(run.handle, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 12),
                    reinterpret_cast<LPARAM>(spin));
        ExpectWidths(run.handle, "12", "12", "12", "12");
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_BORDER_LEFT_SPIN, UDM_GETPOS32, 0, 0), 12);
        ClickButton(run.handle, IDC_BORDER_SHADOW);
        Retype(run.handle, IDC_BORDER_SHADOW_OFFSET, "9");
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_BORDER_SHADOW_SPIN, UDM_GETPOS32, 0, 0), 9);
        Script().Expect(MODAL_COLOR_DIALOG, [](ModalRun& colourRun) {
            auto* dialog = dynamic_cast<CColorDialog*>(colourRun.window);
            ASSERT_NE(dialog, nullptr);
            dialog->SetCurrentColor(RGB(200, 100, 50));
            dialog->PressOK();
        });
        HWND swatch = GetDlgItem(run.handle, IDC_BORDER_COLOR);
        SendMessage(swatch, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessage(swatch, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        ClickButton(run.handle, IDOK);
    });
    ASSERT_EQ(first.DoModal(), IDOK);
    const BorderSettings border = first.GetBorderSettings();
    EXPECT_EQ(border.left, 12);
    EXPECT_EQ(border.bottom, 12);
    EXPECT_EQ(border.colour.red, 200);
    EXPECT_EQ(border.colour.green, 100);
    EXPECT_EQ(border.colour.value, 50);
    EXPECT_EQ(first.GetBorderEdgeSettings().offset, 0) << "the shadow is off";

    // The next dialog shows that choice. Widths apart: a width above 64 is refused at OK with
    // the field's message; then with the shadow on over a picture with alpha, the area the
    // shadow adds is transparent.
    ImagePtr withAlpha = MakeImage(PIXEL_RGB, 1, 4, 4);
    CBorderDlg second;
    second.SetImage(withAlpha.get());
    Script().ExpectDialog(IDD_BORDER, [&](ModalRun& run) {
        ExpectWidths(run.handle, "12", "12", "12", "12");
        EXPECT_EQ(Field(run.handle, IDC_BORDER_SHADOW_OFFSET), "9");
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_BORDER_SHADOW), 0u);
        ClickButton(run.handle, IDC_BORDER_SAME_WIDTH);
        ClickButton(run.handle, IDC_BORDER_SHADOW);
        Retype(run.handle, IDC_BORDER_LEFT, "70");
        EXPECT_EQ(Field(run.handle, IDC_BORDER_TOP), "12");
        Script().ExpectMessageBox(IDOK);
        ClickButton(run.handle, IDOK);
        EXPECT_TRUE(IsWindowVisible(run.handle)) << "still open after the refused width";
        Retype(run.handle, IDC_BORDER_LEFT, "0");
        ClickButton(run.handle, IDOK);
    });
    ASSERT_EQ(second.DoModal(), IDOK);
    EXPECT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(second.GetBorderSettings().left, 0);
    EXPECT_EQ(second.GetBorderSettings().top, 12);
    EXPECT_EQ(second.GetBorderEdgeSettings().offset, 9);
    EXPECT_EQ(second.GetBorderEdgeSettings().background.alpha, 0);

    // Cancel keeps the last values; over a picture without alpha the background is white.
    CBorderDlg cancelled;
    Script().ExpectDialog(IDD_BORDER, [&](ModalRun& run) {
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_BORDER_SAME_WIDTH), 0u);
        Retype(run.handle, IDC_BORDER_TOP, "33");
        ClickButton(run.handle, IDCANCEL);
    });
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    ImagePtr opaque = MakeImage(PIXEL_RGB, 0, 4, 4);
    CBorderDlg third;
    third.SetImage(opaque.get());
    Script().ExpectDialog(IDD_BORDER, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    ASSERT_EQ(third.DoModal(), IDOK);
    EXPECT_EQ(third.GetBorderSettings().left, 0);
    EXPECT_EQ(third.GetBorderSettings().top, 12);
    EXPECT_EQ(third.GetBorderEdgeSettings().offset, 9);
    const ColorValue background = third.GetBorderEdgeSettings().background;
    EXPECT_EQ(background.alpha, 255);
    EXPECT_EQ(background.red + background.green + background.value, 3 * 255);
}

} // namespace border_dlg_test
} // namespace
