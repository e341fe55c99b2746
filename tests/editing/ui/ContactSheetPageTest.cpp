// The contact sheet tool end to end: the page's fields keep to their ranges, a text typed on the
// page reaches the sheet when OK is pressed at once, and only listed files are placed.
#include "editing/ui/ContactSheetPage.h"

#include "core/AppServices.h"
#include "core/ui/PageMessages.h"
#include "editing/ui/ContactSheetText.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <set>
#include <string>

namespace {
namespace contact_sheet_page_test {

namespace fs = std::filesystem;

class ContactSheetPageTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
    }
    void TearDown() override {
        g_batchSourceFolder.clear();
        g_batchOutputFolder.clear();
        g_batchFilterIndex = 0;
        SetAppStringSource(nullptr);
        FrameworkTest::TearDown();
    }
};

std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

void SetField(HWND page, UINT id, const std::string& text) {
    HWND field = GetDlgItem(page, static_cast<int>(id));
    SetFocus(field);
    SetWindowText(field, text.c_str());
    SendMessage(page, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(field));
}

TEST_F(ContactSheetPageTest, TypedTextReachesTheSheetAndFoldersTakeNoPart) {
    const std::string root = UniqueTestPath(".contact");
    const std::string source = root + "/src";
    const std::string output = root + "/out";
    fs::create_directories(source + "/sub");
    fs::create_directories(output);
    // Made in the reverse of their names' order: the cells follow the names.
    ASSERT_TRUE(RunMagickBatchChecked({{Argv{"-size", "40x30", "xc:blue"}, source + "/sub/d.png"},
                                       {Argv{"-size", "40x30", "xc:blue"}, source + "/c.png"},
                                       {Argv{"-size", "40x30", "xc:lime"}, source + "/b.png"},
                                       {Argv{"-size", "40x30", "xc:red"}, source + "/a.png"}}));
    g_batchSourceFolder = source;
    g_batchOutputFolder = output;
    g_batchFilterIndex = 1000; // all files

    CContactSheet sheet("Contact Sheet");
    CThumbnailPage& page = sheet.m_thumbnailPage;
    Script().ExpectDialog(IDD_SELECT_FILES, [&](ModalRun& run) {
        ASSERT_TRUE(sheet.SetActivePage(1));
        // A cell of 256 cannot be entered; rows stop at 32; a field left with a bad text shows
        // its value again.
        SetField(page.m_hWnd, IDC_THUMB_CELL_WIDTH, "256");
        EXPECT_EQ(page.Value(IDC_THUMB_CELL_WIDTH), 255u);
        SetField(page.m_hWnd, IDC_THUMB_ROWS, "40");
        EXPECT_EQ(page.Value(IDC_THUMB_ROWS), 32u);
        SetField(page.m_hWnd, IDC_THUMB_CELL_WIDTH, "60");
        SetField(page.m_hWnd, IDC_THUMB_CELL_HEIGHT, "50");
        SetField(page.m_hWnd, IDC_THUMB_COLUMNS, "4");
        SetFocus(GetDlgItem(page.m_hWnd, IDC_THUMB_TEXT));
        EXPECT_EQ(WindowText(GetDlgItem(page.m_hWnd, IDC_THUMB_CELL_WIDTH)), "60");
        // The caption is blanked and the header typed; OK comes straight after the typing.
        HWND element = GetDlgItem(page.m_hWnd, IDC_THUMB_TEXT_ELEMENT);
        SendMessage(element, CB_SETCURSEL, CONTACT_TEXT_CAPTION, 0);
        SendMessage(page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_THUMB_TEXT_ELEMENT, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(element));
        EXPECT_EQ(WindowText(GetDlgItem(page.m_hWnd, IDC_THUMB_TEXT)), "%f\\n%x");
        SetWindowText(GetDlgItem(page.m_hWnd, IDC_THUMB_TEXT), "");
        SendMessage(element, CB_SETCURSEL, CONTACT_TEXT_HEADER, 0);
        SendMessage(page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_THUMB_TEXT_ELEMENT, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(element));
        SetWindowText(GetDlgItem(page.m_hWnd, IDC_THUMB_TEXT), "Proofs");
        Script().ExpectDialog(IDD_BATCH_PROGRESS, [](ModalRun&) {});
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(page.m_texts[CONTACT_TEXT_HEADER].text, "Proofs");
    // Three listed files in one row of four columns, in the first format offered; the listed
    // folder is left out.
    ASSERT_EQ(FilesUnder(output), (std::set<std::string>{"Contact Sheet.bmp"}));
    const int header = MeasureTemplateHeight("Proofs", nullptr);
    ASSERT_GT(header, 0);
    // The sheet's size, the darkness of where the header's text is drawn and the colour of each
    // cell's middle, from one start of ImageMagick.
    const std::string written = output + "/Contact Sheet.bmp", size = UniqueTestPath(".size"),
                      dark = UniqueTestPath(".dark"), cells = UniqueTestPath(".cells");
    std::string middles;
    for (int cell = 0; cell < 3; ++cell)
        middles += "%[pixel:p{" + std::to_string(5 + cell * (10 + 60) + 30) + "," +
                   std::to_string(5 + header + 4 + 25) + "}] ";
    EXPECT_TRUE(
        RunMagickBatchChecked({{Argv{written, "-format", "%w %h"}, "info:" + size},
                               {Argv{written, "-crop", "200x" + std::to_string(header) + "+0+7",
                                     "-threshold", "50%", "-format", "%[fx:mean]"},
                                "info:" + dark},
                               {Argv{written, "-format", middles}, "info:" + cells}}));
    EXPECT_EQ(FileBytes(cells), "srgb(255,0,0) srgb(0,255,0) srgb(0,0,255) ");
    EXPECT_EQ(FileBytes(size), std::to_string(3 * (10 + 60) + 5 + 5 - 10) + " " +
                                   std::to_string(50 + 5 + 5 + header + 4));
    // The header's text is drawn above the cells.
    const std::string mean = FileBytes(dark);
    EXPECT_LT(std::stod(mean.empty() ? "1" : mean), 0.99) << mean;
}

} // namespace contact_sheet_page_test
} // namespace
