// The pattern editor driven as a user would: the canvas's tools by mouse messages, read back bit
// by bit from the 32 x 32 pattern; the ink and tool choices; loading and saving pattern files;
// the opacity and colour the fill takes.
#include "editing/ui/PatternEdit.h"

#include "platform/framework/CommonDialogs.h"
#include "platform/framework/WindowWidgets.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace pattern_edit_test {

// Each test builds its dialog, acts on it while DoModal is running, and reads the result from the
// canvas during the run or from the dialog's members after it.
class PatternEditTest : public FrameworkTest {};

using Pixels = std::set<std::pair<int, int>>;

// The clear bits (black, left alone by the fill) of the canvas.
Pixels ClearBits(CPatternEditDlg& dialog) {
    // The pattern has 32 rows of 4 bytes, and the lowest bit of a byte is its leftmost pixel.
    // Pixel (10, 2) is therefore in byte 2 * 4 + 1 = 9, at bit 10 % 8 = 2.
    uint8_t pattern[PATTERN_BYTES];
    EXPECT_TRUE(dialog.m_canvas.GetPattern(pattern));
    Pixels clear;
    for (int y = 0; y < PATTERN_SIDE; ++y)
        for (int x = 0; x < PATTERN_SIDE; ++x)
            if ((pattern[y * 4 + x / 8] & (1 << (x % 8))) == 0)
                clear.insert({x, y});
    return clear;
}

// The white pixels, worked out as those missing from ClearBits, so the bit layout is read in one
// place.
Pixels SetBits(CPatternEditDlg& dialog) {
    const Pixels clear = ClearBits(dialog);
    Pixels set;
    for (int y = 0; y < PATTERN_SIDE; ++y)
        for (int x = 0; x < PATTERN_SIDE; ++x)
            if (clear.count({x, y}) == 0)
                set.insert({x, y});
    return set;
}

// The mouse on the canvas, at the middle of a pattern pixel.
class Mouse {
public:
    // Keeps a reference to the dialog's canvas, so the dialog has to outlive the Mouse.
    explicit Mouse(CPatternEditDlg& dialog) : m_canvas(dialog.m_canvas) {}
    // Down and Move report the left button as held; Up reports no keys, as the button is no longer
    // down when that message comes.
    void Down(int x, int y) { Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y); }
    void Move(int x, int y) { Send(WM_MOUSEMOVE, MK_LBUTTON, x, y); }
    void Up(int x, int y) { Send(WM_LBUTTONUP, 0, x, y); }
    // Presses at the first point, moves through the rest and releases at the last. A single point
    // makes a plain click. The list must not be empty, since front() and back() need an element.
    void Drag(std::vector<std::pair<int, int>> points) {
        Down(points.front().first, points.front().second);
        for (size_t i = 1; i < points.size(); ++i)
            Move(points[i].first, points[i].second);
        Up(points.back().first, points.back().second);
    }

private:
    void Send(UINT message, WPARAM keys, int x, int y) {
        RECT inner = {};
        // Asked again for each message, so the points stay right after the canvas has been resized
        // or zoomed.
        ASSERT_TRUE(m_canvas.GetCanvasRect(nullptr, &inner));
        const int zoom = m_canvas.GetZoom();
        // Half a zoom step puts the point in the middle of the enlarged pixel. At zoom 10 with the
        // inner corner at (4, 40), pixel (5, 7) becomes 4 + 50 + 5 = 59 and 40 + 70 + 5 = 115.
        const int cx = inner.left + x * zoom + zoom / 2, cy = inner.top + y * zoom + zoom / 2;
        ::SendMessage(m_canvas.m_hWnd, message, keys, MAKELPARAM(cx, cy));
    }
    CPatternCanvasCtrl& m_canvas;
};

// CB_SETCURSEL changes the row without telling the parent, so the change notification is sent by
// hand; the dialog passes the choice on to the canvas when it gets it.
void ChooseRow(HWND dialog, int id, int row) {
    HWND combo = GetDlgItem(dialog, id);
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Relies on the list showing the tools in the order of their constants, starting with the pen in
// row 0.
void ChooseTool(HWND dialog, int tool) {
    ChooseRow(dialog, IDC_PATTERN_TOOL, tool - PATTERN_TOOL_PEN);
}

// Starts over from a solid pattern.
void Clear(CPatternEditDlg& dialog) {
    // A set bit is white, so bytes of 0xFF make a pattern without a black pixel, for which
    // ClearBits returns an empty set.
    uint8_t solid[PATTERN_BYTES];
    std::fill(std::begin(solid), std::end(solid), 0xFF);
    dialog.m_canvas.SetPattern(solid);
}

// Runs the dialog with the action inside it, then OK.
void RunDialog(CPatternEditDlg& dialog, const std::function<void(HWND)>& action) {
    // Queued before DoModal, which does not return until the dialog closes; the action runs inside
    // that call. Taking the action by reference is sound because the dialog is over before this
    // function returns.
    Script().ExpectDialog(IDD_PATTERN_EDIT, [&](ModalRun& run) {
        action(run.handle);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

// Both ends are included, so Row(2, 2, 10) holds nine pixels. If x1 is less than x0 the result is
// empty.
Pixels Row(int y, int x0, int x1) {
    Pixels p;
    for (int x = x0; x <= x1; ++x)
        p.insert({x, y});
    return p;
}

// The upright counterpart of Row, with both ends included as well.
Pixels Column(int x, int y0, int y1) {
    Pixels p;
    for (int y = y0; y <= y1; ++y)
        p.insert({x, y});
    return p;
}

// As a union of sets it counts a shared pixel once, so the rows and columns of an outline may
// overlap at the corners.
Pixels Join(std::initializer_list<Pixels> parts) {
    Pixels all;
    for (const Pixels& p : parts)
        all.insert(p.begin(), p.end());
    return all;
}

// The stream is a temporary, closed at the end of the statement, so the file is complete when this
// returns. Binary mode keeps the bytes from being altered as line ends.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Builds a pattern file: four bytes of magic, the version with its low byte first, then the
// pattern, 8 + 128 = 136 bytes in all. Version 7 is stored as 7, 0, 0, 0. Nothing is checked here,
// so a test can spoil the result before writing it.
std::vector<uint8_t> PatternFileBytes(uint32_t version, const std::vector<uint8_t>& pattern) {
    std::vector<uint8_t> bytes = {'T', 'A', 'P', 'G'};
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(version >> (8 * i)));
    bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    return bytes;
}

// A null start pattern gives a solid one. What is checked while the dialog is open covers the
// controls and the canvas; what follows covers the values the caller takes away after OK.
TEST_F(PatternEditTest, StartsSolidWithThePenInBlackAndTheStartColour) {
    CPatternEditDlg dialog(nullptr, RGB(10, 20, 30));
    RunDialog(dialog, [&](HWND handle) {
        EXPECT_TRUE(ClearBits(dialog).empty());
        EXPECT_EQ(dialog.m_canvas.m_tool, PATTERN_TOOL_PEN);
        EXPECT_EQ(dialog.m_canvas.m_color, PATTERN_INK_BLACK);
        EXPECT_EQ(SendMessage(GetDlgItem(handle, IDC_PATTERN_TOOL), CB_GETCOUNT, 0, 0), 5);
        EXPECT_EQ(SendMessage(GetDlgItem(handle, IDC_PATTERN_TOOL), CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(SendMessage(GetDlgItem(handle, IDC_PATTERN_INK), CB_GETCURSEL, 0, 0), 0);
        // The field shows percent, while m_opacity below holds the same setting on a scale up to
        // 255.
        EXPECT_EQ(WindowText(GetDlgItem(handle, IDC_PATTERN_OPACITY)), "100");
    });
    EXPECT_EQ(dialog.m_opacity, 255);
    ColorValue colour;
    dialog.GetColorValue(&colour);
    EXPECT_EQ(colour.model, PIXEL_RGB);
    EXPECT_EQ(colour.bits, 8);
    EXPECT_EQ(colour.palette, nullptr);
    EXPECT_EQ(colour.red, 10);
    EXPECT_EQ(colour.green, 20);
    // The third component comes back in the member called value: it is the blue 30 of the start
    // colour.
    EXPECT_EQ(colour.value, 30);
    EXPECT_EQ(colour.alpha, 255);
    const FillPattern* pattern = dialog.GetPattern();
    // One 32-bit word per row; with all its bits set a row is fully white.
    for (uint32_t row : pattern->rows)
        EXPECT_EQ(row, 0xFFFFFFFFu);
}

// The open tool list highlights the row under the choice as the editor draws a selected row: the
// highlight fills the row right of the tool's picture, under its text, not only the strip beside.
TEST_F(PatternEditTest, TheOpenToolListHighlightsTheWholeChosenRow) {
    CPatternEditDlg dialog(nullptr, RGB(10, 20, 30));
    RunDialog(dialog, [&](HWND handle) {
        // Goes from the window handle to the Qt widget behind it, because the open list can be
        // reached and painted through Qt.
        auto* box =
            qobject_cast<QComboBox*>(WidgetFromWindow(GetDlgItem(handle, IDC_PATTERN_TOOL)));
        ASSERT_NE(box, nullptr);
        box->showPopup();
        QAbstractItemView* list = box->view();
        // Makes row 2 the current one in the list without picking it, which is the state in which
        // it is drawn highlighted.
        list->setCurrentIndex(list->model()->index(2, 0));
        // Lets the popup handle its pending events before the row is measured and painted.
        QApplication::processEvents();
        // The row's picture, as wide as the box less its arrow, starts the row.
        QRect row = list->visualRect(list->currentIndex());
        // Cuts the row to the width of the picture, so that a highlight in the strip beside it
        // cannot make up the count.
        row.setWidth(std::min(row.width(), box->iconSize().width()));
        const QImage shot = list->viewport()->grab(row).toImage();
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        // A COLORREF and a QRgb hold red and blue in opposite places, so the colour is rebuilt
        // from its components.
        const QRgb wanted = qRgb(GetRValue(highlight), GetGValue(highlight), GetBValue(highlight));
        int lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                lit += shot.pixel(x, y) == wanted ? 1 : 0;
        box->hidePopup();
        // More than half is asked for, not the whole area, because the tool's picture and text
        // cover some of the highlighted pixels.
        EXPECT_GT(lit, shot.width() * shot.height() / 2)
            << "the highlight covers " << lit << " of " << shot.width() * shot.height();
    });
}

// The canvas measures 32 * zoom + 2 pixels a side, the 2 being its border, and is centred in the
// control. For 100 x 70 the zoom is 2 and the side 66, so left is (100 - 66) / 2 = 17 and top is
// (70 - 66) / 2 = 2.
TEST_F(PatternEditTest, CanvasZoomsToTheSmallerSideAndCentres) {
    CPatternEditDlg dialog;
    RunDialog(dialog, [&](HWND) {
        struct Case {
            int width, height, zoom;
            RECT canvas;
        } const cases[] = {
            {100, 70, 2, {17, 2, 83, 68}},
            {70, 100, 2, {2, 17, 68, 83}},
            {30, 30, 1, {0, 0, 34, 34}}, // too small: zoom 1, never a negative offset
            {328, 400, 10, {3, 39, 325, 361}},
        };
        for (const Case& c : cases) {
            // Resizes the control in place. The zoom and the rectangles asked for next must
            // already follow the new size.
            dialog.m_canvas.SetWindowPos(nullptr, 0, 0, c.width, c.height,
                                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            EXPECT_EQ(dialog.m_canvas.GetZoom(), c.zoom) << c.width << "x" << c.height;
            RECT canvas = {}, inner = {};
            ASSERT_TRUE(dialog.m_canvas.GetCanvasRect(&canvas, &inner));
            EXPECT_TRUE(EqualRect(&canvas, &c.canvas))
                << c.width << "x" << c.height << ": " << canvas.left << "," << canvas.top << ","
                << canvas.right << "," << canvas.bottom;
            // The inner rectangle lies one pixel inside the canvas; pattern pixels are counted
            // from its corner, as Mouse does.
            EXPECT_EQ(inner.left, canvas.left + 1);
            EXPECT_EQ(inner.bottom, canvas.bottom - 1);
        }
    });
}

TEST_F(PatternEditTest, PenDrawsItsFirstPointAloneAndThenJoinsThePoints) {
    CPatternEditDlg dialog;
    RunDialog(dialog, [&](HWND) {
        Mouse mouse(dialog);
        // A press without a move leaves one pixel.
        mouse.Down(5, 7);
        mouse.Up(5, 7);
        EXPECT_EQ(ClearBits(dialog), (Pixels{{5, 7}}));
        Clear(dialog);
        // Moves arrive far apart, so the pen has to fill the gaps: columns 2 to 10 of row 2, then
        // down column 10 to row 6. The bend at (10, 2) is in both parts.
        mouse.Drag({{2, 2}, {10, 2}, {10, 6}});
        EXPECT_EQ(ClearBits(dialog), Join({Row(2, 2, 10), Column(10, 2, 6)}));
        // A press outside the pattern's pixels draws nothing.
        Clear(dialog);
        RECT canvas = {};
        dialog.m_canvas.GetCanvasRect(&canvas, nullptr);
        // The corner of the outer rectangle lies on the border, just outside the inner one, so it
        // belongs to no pattern pixel. The message is sent directly because Mouse aims at pixel
        // centres.
        SendMessage(dialog.m_canvas.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON,
                    MAKELPARAM(canvas.left, canvas.top));
        SendMessage(dialog.m_canvas.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(canvas.left, canvas.top));
        EXPECT_TRUE(ClearBits(dialog).empty());
    });
}

// Follows one drag step by step through the shapes it shows, then a second one with a steep line.
// Every move has to take away the line shown before it, or stray black pixels remain in the
// pattern.
TEST_F(PatternEditTest, LineRubberBandLeavesNoTrailAndTheReleaseInksTheWholeLine) {
    CPatternEditDlg dialog;
    RunDialog(dialog, [&](HWND handle) {
        ChooseTool(handle, PATTERN_TOOL_LINE);
        // Makes sure the list choice has reached the canvas, as the rest of the test means nothing
        // with the pen.
        ASSERT_EQ(dialog.m_canvas.m_tool, PATTERN_TOOL_LINE);
        Mouse mouse(dialog);
        mouse.Down(2, 2);
        EXPECT_EQ(ClearBits(dialog), (Pixels{{2, 2}}));
        // While dragging, the line is shown inverted, its moving end included.
        mouse.Move(20, 2);
        EXPECT_EQ(ClearBits(dialog), Row(2, 2, 20));
        // This long slanting line is not checked itself; it is there to leave pixels behind if the
        // next move did not remove it.
        mouse.Move(20, 25);
        mouse.Move(2, 12);
        EXPECT_EQ(ClearBits(dialog), Column(2, 2, 12)) << "no pixel of the earlier lines stays";
        mouse.Move(9, 9);
        mouse.Up(9, 9);
        Pixels diagonal;
        for (int i = 2; i <= 9; ++i)
            diagonal.insert({i, i});
        // The line ends where the button was released: eight pixels from (2, 2) to (9, 9).
        EXPECT_EQ(ClearBits(dialog), diagonal);

        // A steep line over a black area: inverted while dragged, black once released.
        Clear(dialog);
        // Swings out to (30, 30) before ending at (7, 20). The final line covers rows 3 to 20,
        // which is 18 pixels, and moves just three columns to the side.
        mouse.Drag({{4, 3}, {30, 30}, {7, 20}});
        const Pixels line = ClearBits(dialog);
        EXPECT_EQ(line.size(), 18u) << "one pixel per row from 3 to 20";
        // Eighteen pixels on eighteen different rows means there is no gap and no doubled row.
        std::set<int> rows;
        for (const auto& [x, y] : line) {
            rows.insert(y);
            EXPECT_GE(x, 4);
            EXPECT_LE(x, 7);
        }
        EXPECT_EQ(rows.size(), 18u);
        EXPECT_TRUE(line.count({4, 3}) && line.count({7, 20}));
    });
}

TEST_F(PatternEditTest, RectangleIsAOnePixelOutlineOverBothCorners) {
    CPatternEditDlg dialog;
    RunDialog(dialog, [&](HWND handle) {
        ChooseTool(handle, PATTERN_TOOL_RECTANGLE);
        Mouse mouse(dialog);
        // Dragged out large first, then back from the far corner: only the last one stays.
        mouse.Drag({{10, 9}, {30, 31}, {0, 0}, {4, 5}});
        EXPECT_EQ(ClearBits(dialog),
                  Join({Row(5, 4, 10), Row(9, 4, 10), Column(4, 5, 9), Column(10, 5, 9)}));
        // Thin boxes: a single row and a single column are drawn once, not inverted away.
        struct Case {
            int x0, y0, x1, y1;
            Pixels expected;
        } const cases[] = {
            {3, 12, 8, 12, Row(12, 3, 8)},
            {15, 2, 15, 6, Column(15, 2, 6)},
            {20, 20, 21, 21, Join({Row(20, 20, 21), Row(21, 20, 21)})},
            {6, 6, 6, 6, Pixels{{6, 6}}},
        };
        // For a box one pixel thick the opposite sides fall on the same pixels, where inverting
        // twice would give white again. The 2 x 2 box has no inside, so its outline is all four
        // pixels.
        for (const Case& c : cases) {
            Clear(dialog);
            mouse.Drag({{c.x0, c.y0}, {c.x1, c.y1}});
            EXPECT_EQ(ClearBits(dialog), c.expected) << c.x0 << "," << c.y0;
        }
    });
}

// The last drag point fixes the box at columns 4 to 14 and rows 4 to 12, centred on (9, 8). The
// larger box passed on the way must leave nothing behind.
TEST_F(PatternEditTest, EllipseStaysInsideItsBoxAndTouchesEverySide) {
    CPatternEditDlg dialog;
    RunDialog(dialog, [&](HWND handle) {
        ChooseTool(handle, PATTERN_TOOL_ELLIPSE);
        Mouse mouse(dialog);
        mouse.Drag({{4, 4}, {31, 31}, {14, 12}});
        const Pixels ellipse = ClearBits(dialog);
        ASSERT_FALSE(ellipse.empty());
        // The starting values lie outside the 0 to 31 of the pattern, so the first pixel found
        // replaces each of them.
        int left = 99, right = -1, top = 99, bottom = -1;
        for (const auto& [x, y] : ellipse) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            // Turned half round the box's centre, the outline is itself.
            EXPECT_TRUE(ellipse.count({18 - x, 16 - y})) << x << "," << y;
        }
        EXPECT_EQ(left, 4);
        EXPECT_EQ(right, 14);
        EXPECT_EQ(top, 4);
        EXPECT_EQ(bottom, 12);
        EXPECT_EQ(ellipse.count({9, 8}), 0u) << "hollow";
    });
}

// Three fills follow each other on one canvas: black inside an outline, white over the black
// square, and black over the whole solid pattern. Each one starts from what the last one left.
TEST_F(PatternEditTest, FillCoversTheAreaOfThePressedColourInTheInk) {
    CPatternEditDlg dialog;
    RunDialog(dialog, [&](HWND handle) {
        Mouse mouse(dialog);
        ChooseTool(handle, PATTERN_TOOL_RECTANGLE);
        // Columns and rows 4 to 12 make a 9 x 9 square: 32 pixels of outline and 49 inside, 81
        // once it is filled.
        mouse.Drag({{4, 4}, {12, 12}});
        ChooseTool(handle, PATTERN_TOOL_FILL);
        // One fill per press: moving on afterwards fills nothing more.
        mouse.Drag({{8, 8}, {20, 20}});
        const Pixels filled = ClearBits(dialog);
        EXPECT_EQ(filled.size(), 81u);
        EXPECT_TRUE(filled.count({4, 4}) && filled.count({12, 12}) && filled.count({8, 8}));
        // Outside the square, and the end of the drag. It would be black if the fill leaked
        // through the outline or ran again at the new position.
        EXPECT_EQ(filled.count({20, 20}), 0u);

        // In white: filling the white around the square changes nothing, filling the square
        // clears it.
        ChooseRow(handle, IDC_PATTERN_INK, 1);
        ASSERT_EQ(dialog.m_canvas.m_color, PATTERN_INK_WHITE);
        // The area around the square is white already, so a white fill pressed there has nothing
        // to change and must still end.
        mouse.Drag({{0, 0}});
        EXPECT_EQ(ClearBits(dialog).size(), 81u);
        // Outline and inside are the same black by now, so one press turns the whole square white.
        mouse.Drag({{8, 8}});
        EXPECT_TRUE(ClearBits(dialog).empty());
        // And the pen in white on black.
        ChooseRow(handle, IDC_PATTERN_INK, 0);
        ChooseTool(handle, PATTERN_TOOL_FILL);
        // The canvas is solid white again, so a black fill from the corner reaches every pixel and
        // leaves no set bit.
        mouse.Drag({{0, 0}});
        EXPECT_TRUE(SetBits(dialog).empty());
        ChooseRow(handle, IDC_PATTERN_INK, 1);
        ChooseTool(handle, PATTERN_TOOL_PEN);
        mouse.Drag({{3, 30}});
        EXPECT_EQ(SetBits(dialog), (Pixels{{3, 30}}));
    });
}

// The three shape tools share one canvas without a reset: each turn starts solid because the
// cancel before it removed the shape.
TEST_F(PatternEditTest, CancelledShapeIsErasedAndTheToolsSwitchCursors) {
    CPatternEditDlg dialog;
    RunDialog(dialog, [&](HWND handle) {
        Mouse mouse(dialog);
        for (int tool : {PATTERN_TOOL_LINE, PATTERN_TOOL_RECTANGLE, PATTERN_TOOL_ELLIPSE}) {
            ChooseTool(handle, tool);
            mouse.Down(3, 3);
            mouse.Move(15, 11);
            EXPECT_FALSE(ClearBits(dialog).empty()) << tool;
            // Stands for the system breaking off the drag, as when another window takes over. The
            // shape shown so far has to leave the pattern, not just the screen.
            SendMessage(dialog.m_canvas.m_hWnd, WM_CANCELMODE, 0, 0);
            EXPECT_TRUE(ClearBits(dialog).empty()) << tool;
            // The button coming up afterwards draws nothing.
            mouse.Up(15, 11);
            EXPECT_TRUE(ClearBits(dialog).empty()) << tool;
        }
        // Each cursor is told by its hot spot: the pencil's tip, the bucket's drop, the cross.
        const std::pair<int, POINT> cursors[] = {
            {PATTERN_TOOL_PEN, {1, 30}},
            {PATTERN_TOOL_FILL, {15, 16}},
            {PATTERN_TOOL_LINE, {15, 15}},
            {PATTERN_TOOL_ELLIPSE, {15, 15}},
        };
        for (const auto& [tool, spot] : cursors) {
            ChooseTool(handle, tool);
            // Starts outside any cursor, so a call that wrote nothing could not pass for a correct
            // hot spot.
            POINT hotSpot = {-1, -1};
            ASSERT_TRUE(GetIconHotSpot(dialog.m_canvas.m_canvasCursor, &hotSpot)) << tool;
            EXPECT_EQ(hotSpot.x, spot.x) << tool;
            EXPECT_EQ(hotSpot.y, spot.y) << tool;
        }
    });
}

// The percentage is scaled to 255 and the fraction dropped: 50 gives 127.5, stored as 127, and 1
// gives 2.55, stored as 2.
TEST_F(PatternEditTest, OpacityIsTakenInPercent) {
    for (const auto& [typed, opacity] : {std::pair{"50", 127}, {"100", 255}, {"0", 0}, {"1", 2}}) {
        CPatternEditDlg dialog;
        RunDialog(dialog, [&](HWND handle) {
            HWND edit = GetDlgItem(handle, IDC_PATTERN_OPACITY);
            // Selects the 100 already in the field, so typing replaces it.
            SendMessage(edit, EM_SETSEL, 0, -1);
            TypeText(edit, typed);
        });
        EXPECT_EQ(dialog.m_opacity, opacity) << typed;
    }
    // A value past 100 keeps the dialog open with the field's message.
    CPatternEditDlg dialog;
    Script().ExpectDialog(IDD_PATTERN_EDIT, [&](ModalRun& run) {
        HWND edit = GetDlgItem(run.handle, IDC_PATTERN_OPACITY);
        SendMessage(edit, EM_SETSEL, 0, -1);
        TypeText(edit, "150");
        // Queued just before the click on OK that sets off the message, from inside the dialog
        // that is still open.
        Script().ExpectMessageBox(IDOK);
        ClickButton(run.handle, IDOK);
        // The refused value must leave the dialog up, so the test has to close it itself with
        // Cancel, or DoModal would not return.
        EXPECT_TRUE(IsWindow(run.handle) && IsWindowVisible(run.handle));
        ClickButton(run.handle, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // After the cancel the opacity is what it was at the start; the refused 150 has not reached
    // it.
    EXPECT_EQ(dialog.m_opacity, 255);
    // Going back also drops the fraction: 127 * 100 / 255 is 49.8, giving 49. A typed 50 therefore
    // does not come back as 50.
    EXPECT_EQ(PatternPercentFromOpacity(127), 49u);
    EXPECT_EQ(PatternPercentFromOpacity(255), 100u);
}

TEST_F(PatternEditTest, SavedPatternLoadsBackAndOtherFilesArePassedOver) {
    const std::string saved = UniqueTestPath(".pat");
    auto answerFile = [](const std::string& path) {
        // The path is captured by value, because the file dialog opens long after this helper has
        // returned.
        Script().Expect(MODAL_FILE_DIALOG, [path](ModalRun& run) {
            auto* file = dynamic_cast<CFileDialog*>(run.window);
            ASSERT_NE(file, nullptr);
            file->SetFileNameBoxText(path.c_str());
            EXPECT_TRUE(file->PressOK());
        });
    };

    // Saved: a checkerboard corner and a diagonal, written as a 136-byte file.
    CPatternEditDlg first;
    Script().ExpectDialog(IDD_PATTERN_EDIT, [&](ModalRun& run) {
        Mouse mouse(first);
        // Draws the main diagonal, 32 pixels, and the next two clicks add (1, 0) and (31, 0): 34
        // black pixels, the number looked for after loading.
        mouse.Drag({{0, 0}, {31, 31}});
        mouse.Drag({{1, 0}});
        mouse.Drag({{31, 0}});
        // Saving takes the canvas as it stands, so the file is written even though the dialog is
        // then cancelled.
        ClickButton(run.handle, IDC_PATTERN_SAVE);
        ClickButton(run.handle, IDCANCEL);
    });
    // Queued after the dialog's own entry, since the file dialog opens while that one is running.
    answerFile(saved);
    EXPECT_EQ(first.DoModal(), IDCANCEL);
    ASSERT_EQ(std::filesystem::file_size(saved), PATTERN_FILE_BYTES);
    uint8_t stored[PATTERN_BYTES];
    ASSERT_EQ(LoadPatternFile(saved.c_str(), stored), 1);
    for (int y = 0; y < PATTERN_SIDE; ++y)
        for (int x = 0; x < PATTERN_SIDE; ++x) {
            // The black pixels just drawn: the diagonal and the two extra ones in row 0. Black is
            // stored as a 0 bit, hence the swapped values in the check.
            const bool clear = x == y || (y == 0 && (x == 1 || x == 31));
            EXPECT_EQ((stored[y * 4 + x / 8] >> (x % 8)) & 1, clear ? 0 : 1) << x << "," << y;
        }

    // Files that are not patterns leave the canvas alone; version 7 with the magic loads.
    std::vector<uint8_t> stripes(PATTERN_BYTES);
    // Four bytes make a row, so i / 4 is the row number: even rows get 0x0F and odd rows 0xF0. In
    // 0x0F the four low bits are set, so the left half of each group of eight pixels is white.
    for (size_t i = 0; i < stripes.size(); ++i)
        stripes[i] = (i / 4) % 2 == 0 ? 0x0F : 0xF0;
    const std::string longer = UniqueTestPath(".pat"), wrongMagic = UniqueTestPath(".pat"),
                      version7 = UniqueTestPath(".pat");
    std::vector<uint8_t> bytes = PatternFileBytes(1, stripes);
    // One byte too many, 137 in place of 136, with the rest of the file valid, so the length is
    // the one thing wrong with it.
    bytes.push_back(0);
    WriteBytes(longer, bytes);
    bytes = PatternFileBytes(1, stripes);
    // Here the length is right and the first byte of the magic is not.
    bytes[0] = 'X';
    WriteBytes(wrongMagic, bytes);
    WriteBytes(version7, PatternFileBytes(7, stripes));

    CPatternEditDlg second;
    Script().ExpectDialog(IDD_PATTERN_EDIT, [&](ModalRun& run) {
        // The four loads take the answers queued below in order: the saved file, the long one, the
        // one with the wrong magic and version 7. The two in the middle must leave the 34 pixels
        // in place, so a good file has to come first.
        ClickButton(run.handle, IDC_PATTERN_LOAD);
        EXPECT_EQ(ClearBits(second).size(), 34u) << "the saved pattern";
        ClickButton(run.handle, IDC_PATTERN_LOAD);
        ClickButton(run.handle, IDC_PATTERN_LOAD);
        EXPECT_EQ(ClearBits(second).size(), 34u) << "137 bytes or another magic are passed over";
        ClickButton(run.handle, IDC_PATTERN_LOAD);
        // OK this time, so that the stripes of the last load reach GetPattern.
        ClickButton(run.handle, IDOK);
    });
    answerFile(saved);
    answerFile(longer);
    answerFile(wrongMagic);
    answerFile(version7);
    EXPECT_EQ(second.DoModal(), IDOK);
    const FillPattern* pattern = second.GetPattern();
    // The four bytes of a row are alike, so the expected words are the same in either byte order.
    for (int y = 0; y < PATTERN_SIDE; ++y)
        EXPECT_EQ(pattern->rows[y], y % 2 == 0 ? 0x0F0F0F0Fu : 0xF0F0F0F0u) << y;
}

} // namespace pattern_edit_test
} // namespace
