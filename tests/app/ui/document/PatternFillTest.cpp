// Image > Pattern Fill: the pattern editor's pattern, colour and opacity painted over the image,
// repeated every 32 pixels from the image's origin, undoable; Cancel changes nothing.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "editing/ui/PatternEdit.h"
#include "resources/ResourceIds.h"
#include "tests/support/TestSupport.h"

#include <set>
#include <string>
#include <utility>

namespace {
namespace pattern_fill_test {

// Runs the Pattern Fill command with scripted dialog input and compares the image's bytes before
// and after. Each dialog run is scripted before the command is sent, because the command opens the
// dialog modally and the script has to close it. SetUp opens a 37 x 23 image: wider than one
// 32-pixel tile, so the pattern starts again at x = 32, and lower than one, so it does not repeat
// downwards.
class PatternFillTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        m_file = UniqueTestPath(".png");
        ASSERT_TRUE(WritePattern(m_file, 37, 23));
        ASSERT_TRUE(Open(m_file));
    }
    std::string Pixels() { return ImagePixels(Doc()->GetImage()); }
    std::string m_file;
};

// Clicks pattern pixel (x, y) of the editor's canvas with the current tool.
void Click(CPatternEditDlg* dialog, int x, int y) {
    RECT inner = {};
    ASSERT_TRUE(dialog->m_canvas.GetCanvasRect(nullptr, &inner));
    const int zoom = dialog->m_canvas.GetZoom();
    // Aims at the middle of the zoomed pixel, away from its borders: at zoom 8, x = 5 lands 5 * 8
    // + 4 = 44 client pixels right of inner.left.
    const LPARAM at = MAKELPARAM(inner.left + x * zoom + zoom / 2, inner.top + y * zoom + zoom / 2);
    SendMessage(dialog->m_canvas.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessage(dialog->m_canvas.m_hWnd, WM_LBUTTONUP, 0, at);
}

void Choose(HWND dialog, int id, int row) {
    HWND combo = GetDlgItem(dialog, id);
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the dialog has to be told here that the choice
    // changed.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

TEST_F(PatternFillTest, PaintsTheSetBitsInTheColourAtTheOpacity) {
    m_app->m_settings.prefs.backgroundColor = RGB(250, 0, 100);
    const std::string before = Pixels();
    // A pattern of two set bits, (0, 0) and (1, 1), at 100 %.
    Script().ExpectDialog(IDD_PATTERN_EDIT, [](ModalRun& run) {
        auto* dialog = dynamic_cast<CPatternEditDlg*>(run.window);
        ASSERT_NE(dialog, nullptr);
        Choose(run.handle, IDC_PATTERN_TOOL, PATTERN_TOOL_FILL - PATTERN_TOOL_PEN);
        Click(dialog, 5, 5);
        Choose(run.handle, IDC_PATTERN_INK, 1);
        Choose(run.handle, IDC_PATTERN_TOOL, 0);
        Click(dialog, 0, 0);
        Click(dialog, 1, 1);
        ClickButton(run.handle, IDOK);
    });
    Command(ID_IMAGE_PATTERN_FILL);
    const std::string after = Pixels();
    ASSERT_EQ(after.size(), before.size());
    const std::set<std::pair<int, int>> painted = {{0, 0}, {32, 0}, {1, 1}, {33, 1}};
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const size_t at = (static_cast<size_t>(y) * 37 + x) * 3;
            // The explicit length 3 keeps the zero green byte, which would otherwise end the
            // string after FA.
            const std::string expected =
                painted.count({x, y}) ? std::string("\xFA\x00\x64", 3) : before.substr(at, 3);
            ASSERT_EQ(after.substr(at, 3), expected) << x << "," << y;
        }
    EXPECT_TRUE(Doc()->IsModified());
    Command(ID_EDIT_UNDO);
    EXPECT_EQ(Pixels(), before);

    // Half the opacity lands between the old pixel and the colour; Cancel leaves the image.
    Script().ExpectDialog(IDD_PATTERN_EDIT, [](ModalRun& run) {
        HWND edit = GetDlgItem(run.handle, IDC_PATTERN_OPACITY);
        SendMessage(edit, EM_SETSEL, 0, -1);
        TypeText(edit, "50");
        ClickButton(run.handle, IDOK);
    });
    Command(ID_IMAGE_PATTERN_FILL);
    const std::string half = Pixels();
    for (size_t i = 0; i < half.size(); i += 3) {
        const int red = static_cast<uint8_t>(half[i]), old = static_cast<uint8_t>(before[i]);
        // 50 % counts as 127 of 255: an old red of 100 becomes 100 + 150 * 127 / 255 = 174. The
        // loop checks each pixel, so the dialog is expected to open with all its bits set, not
        // with the two bits of the first run.
        EXPECT_NEAR(red, old + (250 - old) * 127 / 255, 1) << i / 3;
    }
    Script().ExpectDialog(IDD_PATTERN_EDIT,
                          [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    Command(ID_IMAGE_PATTERN_FILL);
    EXPECT_EQ(Pixels(), half);
}

} // namespace pattern_fill_test
} // namespace
