// The slider bar, the palette grid and the batch log dialog.
#include "editing/ui/BatchLogDlg.h"
#include "editing/ui/CustomStaticCtrl.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/WindowSystem.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <vector>

namespace {

// A dialog that hosts one drawn control and records what its slider tells it.
class CHostDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // Arrival order is kept, so comparing the whole vector checks the sequence of the slider's
    // messages as well as their values.
    std::vector<std::pair<UINT, WPARAM>> notices;

protected:
    LRESULT OnChanged(WPARAM value, LPARAM) {
        notices.emplace_back(UM_SLIDER_CHANGED, value);
        return 0;
    }
    LRESULT OnEnded(WPARAM, LPARAM) {
        // The message's own WPARAM is dropped and 0 stored in its place, so the expected lists do
        // not depend on what comes with the end of a drag.
        notices.emplace_back(UM_SLIDER_DRAG_ENDED, 0);
        return 0;
    }
};

BEGIN_MESSAGE_MAP(CHostDialog, CDialog)
ON_MESSAGE(UM_SLIDER_CHANGED, OnChanged)
ON_MESSAGE(UM_SLIDER_DRAG_ENDED, OnEnded)
END_MESSAGE_MAP()

const ResDialogItem kItems[] = {{"Static", "", 40, WS_CHILD | WS_VISIBLE, 0, 0, 0, 108, 20}};
// The one item fills the whole template. Its width of 108 dialog units becomes 162 pixels, and the
// pixel positions in both control tests are worked out from that.
const ResDialogTemplate kTemplate = {9400, WS_POPUP | WS_VISIBLE, 0, 0, 0, 108, 20, "", kItems, 1};

class EditingControlsTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The tests subclass child 40 of this window, so it has to exist first; a fatal failure
        // here keeps the test body from running.
        ASSERT_TRUE(host.CreateIndirect(&kTemplate));
    }
    void TearDown() override {
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    CHostDialog host;
};

TEST_F(EditingControlsTest, SliderReportsEachChangeWhileDraggedAndTheEndOfTheDrag) {
    CSliderBarCtrl slider;
    ASSERT_TRUE(slider.SubclassWindow(GetDlgItem(host, 40)));
    RECT client;
    slider.GetClientRect(&client);
    ASSERT_EQ(client.right, 162); // 108 dialog units
    slider.SetRange(0, 150, FALSE);
    // The expected return is 0, not the new position; the effect of asking for 500 shows only in
    // GetPos.
    EXPECT_EQ(slider.SetPos(500, FALSE), 0);
    EXPECT_EQ(slider.GetPos(), 150) << "the value is clamped into the range";
    // Narrowing the range moves a position that no longer fits to the nearer end, here from 150 to
    // 20.
    slider.SetRange(10, 20, FALSE);
    EXPECT_EQ(slider.GetPos(), 20);
    slider.SetRange(0, 150, FALSE);

    // The track runs from x = 6 to x = 156: one unit per pixel.
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(46, 5));
    slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(46, 9)); // same value: no notice
    // Values are x - 6: the press at 46 gives 40 by itself, without any move, and this move to 96
    // gives 90.
    slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(96, 9));
    slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(96, 9));
    std::vector<std::pair<UINT, WPARAM>> expected = {
        {UM_SLIDER_CHANGED, 40}, {UM_SLIDER_CHANGED, 90}, {UM_SLIDER_DRAG_ENDED, 0}};
    EXPECT_EQ(host.notices, expected);
    // The button's release must also give up the mouse capture, or later mouse input would still
    // go to the slider.
    EXPECT_EQ(GetCapture(), nullptr);

    // Losing the capture, or resting for a tick of the timer, ends a drag too.
    host.notices.clear();
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(6, 5));
    // No button-up is sent for this drag, so the loss of capture alone has to produce the end
    // notice.
    ReleaseCapture();
    // The two presses hit the ends of the track: x = 6 gives 0 and x = 156 gives 150. Both differ
    // from the position before them, so each reports a change before its drag ends.
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(156, 5));
    // Nothing releases the button or the capture here; the wait must be long enough for the
    // slider's timer to tick and end the drag.
    PumpFor(1300);
    expected = {{UM_SLIDER_CHANGED, 0},
                {UM_SLIDER_DRAG_ENDED, 0},
                {UM_SLIDER_CHANGED, 150},
                {UM_SLIDER_DRAG_ENDED, 0}};
    EXPECT_EQ(host.notices, expected);
    // The slider is a local, while its window belongs to the host and lives until TearDown, so the
    // two are separated while both still exist.
    slider.UnsubclassWindow();
}

TEST_F(EditingControlsTest, PaletteGridSelectsOrEditsTheClickedCell) {
    CPaletteGridCtrl grid;
    ASSERT_TRUE(grid.SubclassWindow(GetDlgItem(host, 40)));
    // Each entry is a grey equal to its own index, so a colour seen later tells which cell it came
    // from.
    RGBQUAD entries[20];
    for (int i = 0; i < 20; ++i)
        entries[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    grid.SetPalette(entries, 20, FALSE, 25);
    EXPECT_EQ(grid.GetSelection(), 19) << "the selection is clamped to the cells";
    // Without entries the count of 20 and the wanted selection of 3 are both ignored: the grid is
    // empty and nothing is selected.
    grid.SetPalette(nullptr, 20, FALSE, 3);
    EXPECT_EQ(grid.GetCount(), 0);
    EXPECT_EQ(grid.GetSelection(), -1);

    // 162 pixels wide: cells of 10 pixels, 16 to a row; 20 entries make two rows.
    grid.SetPalette(entries, 20, FALSE, -1);
    // Column 35 / 10 = 3 and row 15 / 10 = 1, so the cell is 1 * 16 + 3 = 19, the last one.
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(35, 15)); // row 1, column 3
    EXPECT_EQ(grid.GetSelection(), 19);
    // This is cell 16 + 5 = 21, past the 20 entries; such a click clears the selection of 19
    // instead of keeping it.
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(55, 15)); // beyond the last cell
    EXPECT_EQ(grid.GetSelection(), -1);

    // With TRUE as the third argument a click opens the colour dialog for the cell, where FALSE
    // made it select.
    grid.SetPalette(entries, 20, TRUE, -1);
    // The answer is registered before the click because the modal dialog runs inside that
    // SendMessage. The click at (25, 5) hits cell 2, hence the starting colour RGB(2, 2, 2).
    Script().Expect(MODAL_COLOR_DIALOG, [](ModalRun& run) {
        auto* dialog = dynamic_cast<CColorDialog*>(run.window);
        EXPECT_EQ(dialog->GetCurrentColor(), RGB(2, 2, 2));
        dialog->SetCurrentColor(RGB(255, 0, 0));
        dialog->PressOK();
    });
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 5));
    // RGBQUAD stores blue first while a COLORREF has red in its low byte; checking both ends shows
    // that the conversion did not swap them.
    EXPECT_EQ(grid.GetEntries()[2].rgbRed, 255);
    EXPECT_EQ(grid.GetEntries()[2].rgbBlue, 0);
    grid.UnsubclassWindow();
}

class BatchLogTest : public FrameworkTest {};

TEST_F(BatchLogTest, LoadingSplitsAtLineFeedsAndKeepsCarriageReturns) {
    struct Case {
        const char* name;
        std::string bytes;
        // 1 when lines were loaded; an empty file gives 0, the same as a null path or a missing
        // file below.
        int result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"two entries", "a.jpg\nbad\nb.png\nworse\n", 1, {"a.jpg", "bad", "b.png", "worse"}},
        {"a last line without a line feed", "x\ny", 1, {"x", "y"}},
        {"carriage returns stay", "x\r\ny\r\n", 1, {"x\r", "y\r"}},
        {"an empty line", "\nmessage\n", 1, {"", "message"}},
        {"an empty file", "", 0, {}},
    };
    for (const Case& c : cases) {
        std::string path = UniqueTestPath(".log");
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        CBatchLogDlg dialog;
        EXPECT_EQ(dialog.LoadLogFile(path.c_str()), c.result) << c.name;
        std::vector<std::string> lines;
        for (int32_t i = 0; i < dialog.Lines().count; ++i)
            lines.push_back(dialog.Lines().GetAt(i));
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    CBatchLogDlg dialog;
    EXPECT_EQ(dialog.LoadLogFile(nullptr), 0);
    EXPECT_EQ(dialog.LoadLogFile((TestTempDir() + "/none.log").c_str()), 0);
}

// Reads one column of a list view from top to bottom through messages; a text longer than 299
// characters would be cut to fit the buffer.
std::vector<std::string> ColumnTexts(HWND list, int column) {
    std::vector<std::string> texts;
    int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char buffer[300];
        LVITEM item = {};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        texts.push_back(buffer);
    }
    return texts;
}

TEST_F(BatchLogTest, EntriesAreNumberedAndAnUnpairedLastLineIsNotListed) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> numbers;
        std::vector<std::string> texts;
    };
    // Lines are taken in pairs, and only the first row of a pair gets a number. Of five lines the
    // last, "c", has no partner, so four rows remain.
    const Case cases[] = {
        {"six lines",
         "a\n1\nb\n2\nc\n3\n",
         {"1", "", "2", "", "3", ""},
         {"a", "1", "b", "2", "c", "3"}},
        {"five lines", "a\n1\nb\n2\nc\n", {"1", "", "2", ""}, {"a", "1", "b", "2"}},
    };
    for (const Case& c : cases) {
        std::string path = UniqueTestPath(".log");
        WriteWholeFile(path, c.bytes);
        CBatchLogDlg dialog;
        ASSERT_EQ(dialog.LoadLogFile(path.c_str()), 1);
        // The lambda holds references to this iteration's case, which is still alive because
        // DoModal below runs it before the iteration ends.
        Script().ExpectDialog(IDD_BATCH_LOG, [&](ModalRun& run) {
            HWND list = GetDlgItem(run.handle, IDC_BATCH_LOG_LIST);
            EXPECT_EQ(ColumnTexts(list, 0), c.numbers) << c.name;
            EXPECT_EQ(ColumnTexts(list, 1), c.texts) << c.name;
            RECT client;
            GetClientRect(list, &client);
            // The number column has a fixed width of 24 and the text column takes the rest of the
            // client area, but never less than 24.
            EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), 24);
            EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 1, 0),
                      std::max<LONG>(client.right - 24, 24));
            ClickButton(run.handle, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
}

// A template without the list makes the dialog end at once.
TEST_F(BatchLogTest, WithoutItsListTheDialogEndsAtOnce) {
    static const ResDialogItem items[] = {
        {"Button", "OK", IDOK, WS_CHILD | WS_VISIBLE, 0, 5, 5, 40, 14}};
    // It keeps the dialog's usual ID but has only an OK button, so looking up the list fails. No
    // scripted answer is registered, since the dialog is expected to close by itself with -1.
    static const ResDialogTemplate listless = {IDD_BATCH_LOG, WS_POPUP, 0, 0, 0, 60, 30, "",
                                               items,         1};
    CBatchLogDlg dialog;
    dialog.InitModalIndirect(&listless);
    EXPECT_EQ(dialog.DoModal(), -1);
}

} // namespace
