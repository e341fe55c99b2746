// The palette grid and the palette dialogs, driven by messages and the modal script.
#include "editing/ui/PaletteDialogs.h"

#include "formats/palette/PaletteFiles.h"
#include "platform/framework/CommonDialogs.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {
namespace palette_dialogs_test {

// Stands in for the dialog that owns a palette grid. The grids under test are its child windows,
// so what they report arrives here and is kept for the test to read.
class CGridHost : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // The wParam and the window from each report, in order of arrival. Nothing in the host empties
    // the list, so a size check counts the reports since the fixture was made.
    std::vector<std::pair<WPARAM, HWND>> edits;

protected:
    // The sender's window handle travels in the LPARAM and is cast back here, so a test can tell
    // which grid reported as well as which entry.
    LRESULT OnEdited(WPARAM index, LPARAM grid) {
        edits.emplace_back(index, reinterpret_cast<HWND>(grid));
        return 0;
    }
};

// Without this entry the message would go to default handling and edits would stay empty, however
// often a grid reported.
BEGIN_MESSAGE_MAP(CGridHost, CDialog)
ON_MESSAGE(UM_PALETTE_EDITED, OnEdited)
END_MESSAGE_MAP()

const ResDialogTemplate kHostTemplate = {
    9402, WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 200, "", nullptr, 0};

// Builds a palette whose entries all differ, since green equals the index. RGBQUAD lists blue
// first, then green, then red, so entry 2 is blue 253, green 2, red 1 and entry 200 is blue 55,
// green 200, red 100.
std::array<RGBQUAD, 256> Ramp() {
    std::array<RGBQUAD, 256> entries{};
    for (int i = 0; i < 256; ++i)
        entries[static_cast<size_t>(i)] =
            RGBQUAD{static_cast<BYTE>(255 - i), static_cast<BYTE>(i), static_cast<BYTE>(i / 2), 0};
    return entries;
}

// Gives each test a visible parent window. The grids are locals of the tests, so they are gone
// before TearDown runs and have to let go of their windows within the test body.
class PaletteGridTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateIndirect(&kHostTemplate));
    }
    // The reverse order of SetUp: the window goes first, while the base fixture it was created
    // under is still in place.
    void TearDown() override {
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Makes a plain static child of the host and subclasses it, so that messages sent to the
    // window reach the grid object. For a child window the menu argument carries the control ID,
    // here 60. A failed assertion leaves this helper alone, not the calling test, which then runs
    // on with an unbound grid.
    void Bind(CPaletteGridCtrl& grid, int width, int height) {
        HWND window = CreateWindowEx(0, "Static", "", WS_CHILD | WS_VISIBLE, 2, 2, width, height,
                                     host.m_hWnd, reinterpret_cast<HMENU>(60), nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(grid.SubclassWindow(window));
    }
    // Packs a client point as mouse messages carry it: x in the low word, y in the high word.
    static LPARAM At(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }
    // One pixel in from the top left corner, so a click does not depend on how the very edge of a
    // cell is treated.
    static POINT Inside(const RECT& cell) { return POINT{cell.left + 1, cell.top + 1}; }
    CGridHost host;
};

// The pitch is (side - 2) / 16; 4 pixels or less lays out (and draws, and hits) nothing.
TEST_F(PaletteGridTest, GridPitchDecidesWhetherAnythingIsLaidOut) {
    struct Case {
        int side;
        bool laidOut;
    };
    // The pitches are 58 / 16 = 3, 64 / 16 = 4 and 80 / 16 = 5 in whole numbers, so 66 and 82
    // stand on the two sides of the limit.
    const Case cases[] = {{60, false}, {66, false}, {82, true}};
    std::array<RGBQUAD, 256> entries = Ramp();
    for (const Case& c : cases) {
        // A new grid for each size, so no layout or palette is carried over from the case before.
        CPaletteGridCtrl grid;
        Bind(grid, c.side, c.side);
        grid.SetPalette(entries.data(), 256, FALSE, -1);
        RECT cell;
        // The return value tells whether there is a layout; the rectangle is read further down
        // only where one is expected.
        EXPECT_EQ(grid.GetCellRect(17, &cell) != FALSE, c.laidOut) << c.side;
        // RGB32 has a fixed opaque alpha, so its pixels can be compared directly with qRgb values.
        const QImage shot =
            WidgetFromWindow(grid.m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Counts the pixels that differ from the top left one. Zero means the picture is one flat
        // colour, whatever that colour is.
        int drawn = 0;
        for (int y = 0; y < c.side; ++y)
            for (int x = 0; x < c.side; ++x)
                drawn += shot.pixel(x, y) != shot.pixel(0, 0);
        if (!c.laidOut) {
            EXPECT_EQ(drawn, 0) << c.side;
            // The point lies within both small controls, so the miss comes from the absent layout
            // and not from a click outside the window.
            EXPECT_EQ(grid.HitTest(CPoint(30, 30)), -1) << c.side;
        } else {
            // Pitch 5 in 82 pixels: the grid of 82 pixels fills the control; cell 17 (row 1,
            // column 1) has its 3-pixel colour square from 2 pixels into its pitch.
            EXPECT_EQ(cell.left, 7);
            EXPECT_EQ(cell.top, 7);
            // Right and bottom are exclusive: the square starts at 5 + 2 = 7 and ends before 7 + 3
            // = 10, so it covers pixels 7 to 9 and its middle is pixel 8.
            EXPECT_EQ(cell.right, 10);
            EXPECT_EQ(cell.bottom, 10);
            // A one-pixel halftone frame inside the square leaves one pixel of the colour.
            const RGBQUAD e = entries[17];
            EXPECT_EQ(shot.pixel(8, 8), qRgb(e.rgbRed, e.rgbGreen, e.rgbBlue));
            EXPECT_EQ(grid.HitTest(CPoint(8, 8)), 17);
            // Pixel 6 belongs to the pitch of cell 17, which starts at 5, but comes before its
            // square at 7. The square of the cell before ends at pixel 4.
            EXPECT_EQ(grid.HitTest(CPoint(6, 6)), -1) << "between the squares";
        }
        // Takes the grid object off the window before the object goes out of scope at the end of
        // this pass.
        grid.UnsubclassWindow();
        grid.DestroyWindow();
    }
}

// One grid takes four palettes in turn, each call replacing what the last one set. The count ends
// between 0 and 256 and the selection between -1, for none, and the count less one.
TEST_F(PaletteGridTest, SetPaletteClampsCountAndSelection) {
    CPaletteGridCtrl grid;
    Bind(grid, 162, 162);
    // Longer than the 256 entries a grid can show. The colours do not matter here, only the
    // counts.
    std::vector<RGBQUAD> entries(300);
    struct Case {
        const char* name;
        RGBQUAD* palette;
        int count, selected;
        int shownCount, shownSelected;
    };
    // Selection 300 is held to 255 because the count is cut to 256 first, and 25 of 20 becomes 19.
    // With a null palette the given count of 20 is ignored, which leaves no cell for selection 3.
    const Case cases[] = {
        {"300 entries show 256", entries.data(), 300, 300, 256, 255},
        {"a negative selection is none", entries.data(), 20, -7, 20, -1},
        {"a selection beyond the count", entries.data(), 20, 25, 20, 19},
        {"no palette has no cells", nullptr, 20, 3, 0, -1},
    };
    for (const Case& c : cases) {
        grid.SetPalette(c.palette, c.count, FALSE, c.selected);
        EXPECT_EQ(grid.GetCount(), c.shownCount) << c.name;
        EXPECT_EQ(grid.GetSelection(), c.shownSelected) << c.name;
    }
    grid.UnsubclassWindow();
}

// One grid goes through the whole sequence, so the steps build on each other: the second colour
// dialog relies on the colour stored by the first, and the edits list keeps its single entry to
// the end.
TEST_F(PaletteGridTest, ClicksSelectOrOpenTheColourDialogOnTheCellPressedAndReleased) {
    CPaletteGridCtrl grid;
    Bind(grid, 162, 162);
    std::array<RGBQUAD, 256> entries = Ramp();
    RECT cell2, cell3, cell30;
    grid.SetPalette(entries.data(), 20, FALSE, -1);
    ASSERT_TRUE(grid.GetCellRect(2, &cell2));
    ASSERT_TRUE(grid.GetCellRect(3, &cell3));
    // Cell 30 has a rectangle although the palette holds 20 entries: the layout covers positions
    // past the count, which is what lets the test press on an unused one.
    ASSERT_TRUE(grid.GetCellRect(30, &cell30));

    // A grid that does not edit selects, and a press beside every cell (or on a cell at or
    // beyond the count) clears the selection.
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Inside(cell3)));
    // SendMessage returns after the grid has handled the message, so the selection and the capture
    // can be checked straight away.
    grid.SendMessage(WM_LBUTTONUP, 0, At(Inside(cell3)));
    EXPECT_EQ(grid.GetSelection(), 3);
    EXPECT_EQ(GetCapture(), nullptr);
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Inside(cell30)));
    // The press alone clears the selection; no release has been sent yet.
    EXPECT_EQ(grid.GetSelection(), -1);

    // An editable grid: press and release on one cell opens the dialog at the cell's colour.
    grid.SetPalette(entries.data(), 20, TRUE, -1);
    // Queued before the click, because the colour dialog is modal: it opens, is answered here and
    // closes while the button-up message is still being handled.
    Script().Expect(MODAL_COLOR_DIALOG, [&](ModalRun& run) {
        auto* dialog = dynamic_cast<CColorDialog*>(run.window);
        ASSERT_NE(dialog, nullptr);
        // Entry 2 of the ramp has red 2 / 2 = 1, green 2 and blue 255 - 2 = 253.
        EXPECT_EQ(dialog->GetCurrentColor(), RGB(1, 2, 253));
        // With this flag the colour dialog opens with its custom colour part already showing.
        EXPECT_NE(dialog->m_cc.Flags & CC_FULLOPEN, 0u);
        dialog->SetCurrentColor(RGB(10, 20, 30));
        dialog->PressOK();
    });
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Inside(cell2)));
    // The capture brings the release to the grid even when the pointer has left it, which is how a
    // press can end on another cell or outside.
    EXPECT_EQ(GetCapture(), grid.m_hWnd);
    grid.SendMessage(WM_LBUTTONUP, 0, At(Inside(cell2)));
    // The new colour lands in the array given to SetPalette, not in a private copy, so that array
    // has to live as long as the grid uses it.
    EXPECT_EQ(entries[2].rgbRed, 10);
    EXPECT_EQ(entries[2].rgbGreen, 20);
    EXPECT_EQ(entries[2].rgbBlue, 30);
    EXPECT_TRUE(grid.IsModified());
    // In an editable grid a click edits and does not select.
    EXPECT_EQ(grid.GetSelection(), -1);
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].first, 2u);
    EXPECT_EQ(host.edits[0].second, grid.m_hWnd);

    // The same colour chosen again changes nothing and tells nobody.
    Script().Expect(MODAL_COLOR_DIALOG,
                    [](ModalRun& run) { dynamic_cast<CColorDialog*>(run.window)->PressOK(); });
    // The dialog now opens at RGB(10, 20, 30), the colour just stored, and OK hands the same value
    // back, so the list of reports must not grow.
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Inside(cell2)));
    grid.SendMessage(WM_LBUTTONUP, 0, At(Inside(cell2)));
    EXPECT_EQ(host.edits.size(), 1u);

    // Released on another cell, or cancelled, no dialog opens and the press is forgotten.
    const RGBQUAD before = entries[3];
    // Nothing is queued in the script for these last presses, since none of them should open a
    // dialog.
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Inside(cell3)));
    grid.SendMessage(WM_LBUTTONUP, 0, At(Inside(cell2)));
    EXPECT_EQ(grid.GetSelection(), -1);
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(Inside(cell3)));
    // Windows sends this message to make a window drop modes such as a mouse capture; here it ends
    // the press before any release arrives.
    grid.SendMessage(WM_CANCELMODE, 0, 0);
    EXPECT_EQ(grid.GetSelection(), -1);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(std::memcmp(&entries[3], &before, sizeof before), 0);
    grid.UnsubclassWindow();
}

// Needs no host window: the functions and dialogs under test open their own windows, and the
// queued script answers them.
class PaletteDialogsTest : public FrameworkTest {};

// Answers the next file dialog with a name and a filter row.
void AnswerFileDialog(const std::string& path, DWORD row, const char* title) {
    // Captures by value, because the lambda runs when the dialog opens, after this function has
    // returned and its parameters are gone. The title is kept as a pointer, so callers pass string
    // literals.
    Script().Expect(MODAL_FILE_DIALOG, [=](ModalRun& run) {
        auto* dialog = dynamic_cast<CFileDialog*>(run.window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->m_ofn.lpstrTitle, title);
        // Has to be checked before SelectFilter changes the row. Rows count from 1.
        EXPECT_EQ(dialog->m_ofn.nFilterIndex, 1u) << "the first row is preselected";
        dialog->SelectFilter(row);
        dialog->SetFileNameBoxText(path.c_str());
        // The save dialog puts the row's extension in place of another and asks again.
        if (!dialog->PressOK())
            dialog->PressOK();
    });
}

// Goes through save, load by the matching row and load by the other row for both formats, then the
// two ways a save can end without a file: a cancel and a failed write.
TEST_F(PaletteDialogsTest, PaletteFilesFollowTheFilterRowNotTheName) {
    std::array<RGBQUAD, 256> entries = Ramp();
    struct Case {
        const char* name;
        const char* typed;
        const char* saved; // the name the save dialog ends with
        DWORD row;
        uint64_t size; // RIFF: 24 + 4 per entry; colour table: 772 bytes for fewer than 256
    };
    // With 20 entries the RIFF file takes 24 + 80 = 104 bytes, well apart from 772, so the size
    // alone shows which format was written.
    const Case cases[] = {
        {"row 1 writes a RIFF palette", "riff.pal", "riff.pal", 1, 24 + 4 * 20},
        {"row 2 writes a colour table, the typed .pal becoming .act", "table.pal", "table.act", 2,
         772},
    };
    for (const Case& c : cases) {
        // A folder of its own for each case keeps the fixed file names from meeting files of
        // another case.
        const std::string folder = UniqueTestPath();
        std::filesystem::create_directory(folder);
        AnswerFileDialog(folder + "/" + c.typed, c.row, "Save Palette");
        ASSERT_EQ(SavePaletteFile(entries.data(), 20, nullptr), 1) << c.name;
        const std::string saved = folder + "/" + c.saved;
        // This overload of file_size throws when the file is missing, so it also proves that the
        // dialog ended with the expected name.
        EXPECT_EQ(std::filesystem::file_size(saved), c.size) << c.name;

        // Loading reads by the row, whatever the name: the file under a name of the other
        // format's extension reads by its own row into a buffer of 256, 20 entries, the rest
        // untouched.
        const std::string renamed = folder + (c.row == 1 ? "/as.act" : "/as.pal");
        std::filesystem::copy_file(saved, renamed);
        std::array<RGBQUAD, 256> read{};
        // A marker in the first entry past the 20 that are read. Its green of 2 must still be
        // there after the load.
        read[20] = RGBQUAD{1, 2, 3, 0};
        // Goes in as the room in the buffer and comes back as the number of entries read.
        int32_t count = 256;
        AnswerFileDialog(renamed, c.row, "Load Palette");
        ASSERT_EQ(LoadPaletteFile(read.data(), &count, nullptr), 1) << c.name;
        EXPECT_EQ(count, 20) << c.name;
        // Compares all four bytes of each entry, so the reserved byte has to be 0 after loading,
        // as it is in the ramp.
        EXPECT_EQ(std::memcmp(read.data(), entries.data(), 20 * sizeof(RGBQUAD)), 0) << c.name;
        EXPECT_EQ(read[20].rgbGreen, 2) << c.name;

        // The other row's reader refuses the file and leaves buffer and count alone.
        std::array<RGBQUAD, 256> untouched{};
        count = 256;
        // Swaps the row, so a RIFF file meets the colour table reader and the other way round.
        AnswerFileDialog(saved, c.row == 1 ? 2 : 1, "Load Palette");
        EXPECT_EQ(LoadPaletteFile(untouched.data(), &count, nullptr), 0) << c.name;
        EXPECT_EQ(count, 256) << c.name;
        EXPECT_EQ(untouched[0].rgbRed, 0) << c.name;
    }
    // Cancel writes nothing.
    Script().Expect(MODAL_FILE_DIALOG,
                    [](ModalRun& run) { dynamic_cast<CFileDialog*>(run.window)->PressCancel(); });
    // The result is 0 for a cancel as well as for a failure; what tells them apart is the message
    // box.
    EXPECT_EQ(SavePaletteFile(entries.data(), 20, nullptr), 0);
    EXPECT_TRUE(Script().messageBoxTexts.empty()) << "a cancel says nothing";

    // A write that fails says so, naming the file (a folder no one may make files in).
    AnswerFileDialog("/proc/self/palette.pal", 1, "Save Palette");
    // Queued after the file dialog's answer, in the order in which the two windows appear.
    Script().ExpectMessageBox(IDOK);
    EXPECT_EQ(SavePaletteFile(entries.data(), 20, nullptr), 0);
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(Script().messageBoxTexts[0],
              "The palette could not be saved to this file:\n/proc/self/palette.pal");
}

TEST_F(PaletteDialogsTest, PaletteTypeKeepsTheKnownMethods) {
    CPaletteTypeDlg dialog;
    EXPECT_EQ(dialog.GetPaletteType(), 0) << "unset";
    // Methods 1 and 2 are kept as given; 7 and -1 fall back to 0, the unset value.
    for (const auto& [given, kept] : {std::pair{1, 1}, {2, 2}, {0, 0}, {7, 0}, {-1, 0}}) {
        dialog.SetPaletteType(given);
        EXPECT_EQ(dialog.GetPaletteType(), kept) << given;
    }
    dialog.SetPaletteType(2);
    // Type 2 must arrive as the checked diffusion button, and choosing the ordered one must come
    // back as 1, so both directions of the mapping are covered.
    Script().ExpectDialog(IDD_PALETTE_TYPE, [](ModalRun& run) {
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_PALETTE_DIFFUSION), 1u);
        ClickButton(run.handle, IDC_PALETTE_ORDERED);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPaletteType(), 1);
}

// Picks a row as a user would. CB_SETCURSEL does not send CBN_SELCHANGE to the parent, so without
// the second message the dialog would not notice the new row.
void SelectChoice(HWND dialog, int item) {
    SendDlgItemMessage(dialog, IDC_PALETTE_CHOICE, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_PALETTE_CHOICE, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_PALETTE_CHOICE)));
}

// The choices are 0 for an optimised palette, 1 for 216 colours, 2 for 256 colours and 3 for a
// palette file. Each case checks which controls are enabled while the dialog is open and what it
// returns after OK.
TEST_F(PaletteDialogsTest, IndexedColoursEndWithAChoiceAndACountInRange) {
    struct Case {
        const char* name;
        int given;
        int select;        // -1: keep the given choice
        const char* typed; // null: leave the edit
        int choice, count; // returned
        int firstGreen;    // -1: the buffer is not written
    };
    // The last case selects the file row but loads nothing, so OK returns choice 0 with 256
    // colours and the buffer stays as it was.
    const Case cases[] = {
        {"optimised with a typed count", 0, -1, "37", 0, 37, -1},
        {"216 fixed colours", 0, 1, nullptr, 1, 216, 0},
        {"256 fixed colours", 3, 2, nullptr, 2, 256, 0},
        {"a palette file never loaded falls back to optimised", 0, 3, nullptr, 0, 256, -1},
    };
    for (const Case& c : cases) {
        std::array<RGBQUAD, 256> buffer{};
        // A marker that the fixed palettes overwrite, as their first entry has green 0. If 99 is
        // still there, the dialog has not filled the buffer.
        buffer[0].rgbGreen = 99;
        CIndexedColorDlg dialog(buffer.data(), 256);
        dialog.m_choice = c.given;
        Script().ExpectDialog(IDD_INDEXED_COLOR, [&](ModalRun& run) {
            HWND edit = GetDlgItem(run.handle, IDC_PALETTE_COLOR_COUNT);
            if (c.given == 0) {
                EXPECT_EQ(WindowText(edit), "256") << c.name;
            }
            if (c.select >= 0)
                SelectChoice(run.handle, c.select);
            // The count can be typed for the optimised palette alone. The row in force is the
            // selected one, or the given one when the case selects nothing.
            const bool optimised = (c.select >= 0 ? c.select : c.given) == 0;
            EXPECT_EQ(IsWindowEnabled(edit) != FALSE, optimised) << c.name;
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(run.handle, IDC_PALETTE_LOAD)) != FALSE,
                      c.select == 3)
                << c.name;
            if (c.typed != nullptr) {
                // Selects the whole text first, so the typed digits replace 256 instead of being
                // added to it.
                SendMessage(edit, EM_SETSEL, 0, -1);
                TypeText(edit, c.typed);
            }
            ClickButton(run.handle, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.name;
        EXPECT_EQ(dialog.m_choice, c.choice) << c.name;
        EXPECT_EQ(dialog.m_colorCount, c.count) << c.name;
        // No case touches the dither setting, so it must come back with its starting value.
        EXPECT_EQ(dialog.m_dither, 1) << c.name;
        if (c.firstGreen >= 0) {
            EXPECT_EQ(buffer[0].rgbGreen, c.firstGreen) << c.name << ": the fixed palette";
        } else {
            EXPECT_EQ(buffer[0].rgbGreen, 99) << c.name;
        }
    }
}

TEST_F(PaletteDialogsTest, TheEditorChangesTheCallersPaletteAndSaysSo) {
    std::array<RGBQUAD, 256> buffer = Ramp();
    const std::string file = UniqueTestPath("-three.act");
    // Blue comes first, so the last entry has blue 7, green 8 and red 9; the 9 is looked for in
    // buffer[2] after loading.
    const RGBQUAD three[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    // This writer returns 0 for success, unlike SavePaletteFile, which returns 1.
    ASSERT_EQ(WriteActPaletteFile(file.c_str(), three, 3), 0u);

    // The dialog works on the caller's buffer itself, so the checks below read new colours from it
    // while the dialog is still open.
    CPaletteEditDlg dialog(buffer.data(), 256);
    Script().ExpectDialog(IDD_PALETTE_EDIT, [&](ModalRun& run) {
        EXPECT_EQ(dialog.m_grid.GetCount(), 256);
        EXPECT_EQ(dialog.m_grid.GetSelection(), -1);
        EXPECT_EQ(dialog.m_changed, 0);
        SelectChoice(run.handle, 1);
        // Before the choice, entry 200 of the ramp had red 100 and blue 55, so both checks show a
        // real change.
        EXPECT_EQ(buffer[200].rgbRed, 200) << "a grey ramp";
        EXPECT_EQ(buffer[200].rgbBlue, 200);
        EXPECT_EQ(dialog.m_changed, 1);
        // Queued from inside the running dialog, just before the click that opens the file dialog.
        // Row 2 is the colour table format the file was written in.
        AnswerFileDialog(file, 2, "Load Palette");
        ClickButton(run.handle, IDC_PALETTE_LOAD);
        EXPECT_EQ(buffer[2].rgbRed, 9);
        EXPECT_EQ(buffer[3].rgbRed, 0) << "entries after those read are cleared";
        // Entry 200 held 200 a moment ago, so this shows that clearing reaches far past the three
        // entries read.
        EXPECT_EQ(buffer[200].rgbRed, 0);
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_PALETTE_CHOICE, CB_GETCURSEL, 0, 0), 0);
        // An edit in the grid returns the list to its first item.
        SelectChoice(run.handle, 2);
        // Sends what a grid sends after an edit: the entry's index and its own handle. Row 2 was
        // selected just before, so the return to row 0 can be seen.
        SendMessage(run.handle, UM_PALETTE_EDITED, 5,
                    reinterpret_cast<LPARAM>(dialog.m_grid.m_hWnd));
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_PALETTE_CHOICE, CB_GETCURSEL, 0, 0), 0);
        // The dialog shows its grid and list.
        const QImage shot = WidgetFromWindow(run.handle)->grab().toImage();
        RECT cell;
        ASSERT_TRUE(dialog.m_grid.GetCellRect(0, &cell));
        // Three pixels in from the corner, past the frame drawn along the edge of the square.
        POINT p = {cell.left + 3, cell.top + 3};
        // The picture shows the whole dialog, so the point has to be moved from the grid's
        // coordinates to the dialog's.
        MapWindowPoints(dialog.m_grid.m_hWnd, run.handle, &p, 1);
        // The mask drops the alpha byte, since this picture has not been converted to a format
        // with a fixed alpha.
        EXPECT_EQ(shot.pixel(p.x, p.y) & 0xFFFFFFu,
                  qRgb(buffer[0].rgbRed, buffer[0].rgbGreen, buffer[0].rgbBlue) & 0xFFFFFFu);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_changed, 1);
}

} // namespace palette_dialogs_test
} // namespace
