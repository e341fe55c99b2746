// The batch conversion page as a user drives it: groups enabled by their check boxes, units that
// change a field's range, the adjustment's dialog made and dropped with the kind, the colour depth
// told to the sheet, the palette options taken, overlays rendered after OK, and a field out of
// range keeping the page.
#include "editing/ui/BatchProcessPage.h"

#include "core/ui/PageMessages.h"
#include "editing/ui/AdjustDialogs.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace batch_process_page_test {

class CRecordingSheet : public CPropertySheet {
    DECLARE_MESSAGE_MAP()
public:
    CRecordingSheet() : CPropertySheet("Batch") { AddPage(&page); }
    LRESULT OnSheetValues(WPARAM wParam, LPARAM lParam) {
        values.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
        return 0;
    }
    CBatchProcessPage page;
    std::vector<std::pair<int, int>> values;
};

BEGIN_MESSAGE_MAP(CRecordingSheet, CPropertySheet)
ON_MESSAGE(UM_SHEET_VALUES, OnSheetValues)
END_MESSAGE_MAP()

bool Enabled(HWND page, int id) {
    return IsWindowEnabled(GetDlgItem(page, id)) != FALSE;
}

void Choose(HWND page, int comboId, int entry) {
    HWND combo = GetDlgItem(page, comboId);
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    SendMessage(page, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(combo));
}

using BatchProcessPageTest = FrameworkTest;

TEST_F(BatchProcessPageTest, ControlsKeepTheSettings) {
    CRecordingSheet sheet;
    CBatchProcessPage& page = sheet.page;
    const BatchProcessSettings& s = page.m_settings;
    Script().ExpectDialog(IDD_BATCH_PROCESS, [&](ModalRun& run) {
        HWND p = page.m_hWnd;
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(Enabled(p, IDC_BATCH_WIDTH));
        EXPECT_FALSE(Enabled(p, IDC_BATCH_ADJUSTMENT_SETTINGS));
        EXPECT_FALSE(Enabled(p, IDC_BATCH_DEPTH_OPTIONS));
        EXPECT_FALSE(Enabled(p, IDC_BATCH_TEXT_OVERLAYS));
        EXPECT_EQ(WindowText(GetDlgItem(p, IDC_BATCH_WIDTH)), "100");

        // Resize: pixels allow up to 30000; back to percent the value is clamped to 100.
        ClickButton(p, IDC_BATCH_RESIZE);
        EXPECT_TRUE(Enabled(p, IDC_BATCH_WIDTH));
        Choose(p, IDC_BATCH_WIDTH_UNIT, 0);
        SetDlgItemText(p, IDC_BATCH_WIDTH, "640");
        EXPECT_EQ(s.width, 640);
        EXPECT_EQ(s.widthInPercent, 0);
        Choose(p, IDC_BATCH_WIDTH_UNIT, 1);
        EXPECT_EQ(s.width, 100);
        EXPECT_EQ(WindowText(GetDlgItem(p, IDC_BATCH_WIDTH)), "100");
        ClickButton(p, IDC_BATCH_KEEP_PROPORTIONS);
        EXPECT_EQ(s.keepProportions, 0);

        // Rotation: clockwise by 45.
        ClickButton(p, IDC_BATCH_ROTATE);
        ClickButton(p, IDC_ROTATE_SECOND_DIRECTION);
        SetDlgItemText(p, IDC_ROTATE_ANGLE, "45");
        EXPECT_EQ(s.direction, 1);
        EXPECT_EQ(s.angle, 45);

        // An adjustment with a dialog: cancelling it puts its record back.
        Choose(p, IDC_BATCH_ADJUSTMENT, ADJUST_BRIGHTNESS_CONTRAST + 1);
        CAdjustImageDlg* dialog = page.AdjustmentDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(s.adjustmentRecord, dialog->GetParams());
        EXPECT_TRUE(Enabled(p, IDC_BATCH_ADJUSTMENT_SETTINGS));
        const auto before = *static_cast<BrightnessContrastParams*>(dialog->GetParams());
        Script().ExpectDialog(IDD_BRIGHTNESS_CONTRAST, [&](ModalRun& adjust) {
            static_cast<BrightnessContrastParams*>(dialog->GetParams())->brightness = 77;
            ClickButton(adjust.handle, IDCANCEL);
        });
        ClickButton(p, IDC_BATCH_ADJUSTMENT_SETTINGS);
        EXPECT_EQ(static_cast<BrightnessContrastParams*>(dialog->GetParams())->brightness,
                  before.brightness);
        Choose(p, IDC_BATCH_ADJUSTMENT, ADJUST_BRIGHTNESS_CONTRAST + 1);
        EXPECT_EQ(page.AdjustmentDialog(), dialog) << "the same kind keeps its dialog";
        Choose(p, IDC_BATCH_ADJUSTMENT, ADJUST_INVERT + 1);
        EXPECT_EQ(page.AdjustmentDialog(), nullptr);
        EXPECT_EQ(s.adjustmentRecord, nullptr);
        EXPECT_EQ(s.adjustmentKind, ADJUST_INVERT);
        EXPECT_FALSE(Enabled(p, IDC_BATCH_ADJUSTMENT_SETTINGS));

        // Colour depth: the sheet hears of each target; the palette's options give 16 colours
        // made per picture.
        ClickButton(p, IDC_BATCH_DEPTH_BILEVEL);
        ClickButton(p, IDC_BATCH_DEPTH_PALETTE);
        EXPECT_EQ(sheet.values, (std::vector<std::pair<int, int>>{{PIXEL_BILEVEL, 0x10000},
                                                                  {PIXEL_PALETTE, 0x80000}}));
        EXPECT_TRUE(Enabled(p, IDC_BATCH_DEPTH_OPTIONS));
        Script().ExpectDialog(IDD_INDEXED_COLOR, [](ModalRun& colours) {
            SetDlgItemText(colours.handle, IDC_PALETTE_COLOR_COUNT, "16");
            ClickButton(colours.handle, IDOK);
        });
        ClickButton(p, IDC_BATCH_DEPTH_OPTIONS);
        EXPECT_EQ(s.colorTarget, PIXEL_PALETTE);
        EXPECT_EQ(s.colorCount, 16);
        EXPECT_EQ(s.paletteSource, 1);

        // Overlays: a text typed in the overlay dialog becomes one item after its OK.
        ClickButton(p, IDC_BATCH_OVERLAYS);
        EXPECT_TRUE(Enabled(p, IDC_BATCH_TEXT_OVERLAYS));
        Script().ExpectDialog(IDD_TEXT_OVERLAY, [](ModalRun& text) {
            SetDlgItemText(text.handle, IDC_TEXT_EDIT, "Orvalix");
            ClickButton(text.handle, IDC_OVERLAY_ADD);
            ClickButton(text.handle, IDOK);
        });
        ClickButton(p, IDC_BATCH_TEXT_OVERLAYS);
        EXPECT_EQ(s.textItemCount, 1);
        ASSERT_NE(s.textItems, nullptr);
        EXPECT_NE(s.textItems[0].image, nullptr);

        // An angle out of range keeps the page, with the range message.
        SetDlgItemText(p, IDC_ROTATE_ANGLE, "400");
        Script().ExpectMessageBox(IDOK);
        EXPECT_FALSE(page.OnKillActive());
        SetDlgItemText(p, IDC_ROTATE_ANGLE, "90");
        EXPECT_TRUE(page.OnKillActive());
        EXPECT_EQ(SendMessage(p, UM_QUERY_PAGE_VALID, 0, 0), 1);
        ClickButton(run.handle, IDCANCEL);
    });
    sheet.DoModal();

    // The steps the page's settings make, in order.
    BatchStep* steps = nullptr;
    int32_t count = 0;
    ASSERT_EQ(page.BuildBatchSteps(&steps, &count), 0);
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < count; ++i)
        kinds.push_back(steps[i].kind);
    EXPECT_EQ(kinds,
              (std::vector<int32_t>{BATCH_STEP_ADJUSTMENT, BATCH_STEP_RESIZE, BATCH_STEP_ROTATE,
                                    BATCH_STEP_OVERLAYS, BATCH_STEP_COLOR_DEPTH}));
    EXPECT_EQ(static_cast<int32_t>(static_cast<intptr_t>(steps[2].parameter)), -90);
    FreeBatchSteps(steps, count);
}

} // namespace batch_process_page_test
} // namespace
