// The icon tool end to end: the sheet offers only the icon format, and OK makes an icon for every
// page of every listed picture, listed folders with their subtrees, under the output folder.
#include "editing/ui/IconWizardSheet.h"

#include "core/AppServices.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <set>
#include <string>

namespace {
namespace icon_wizard_sheet_test {

namespace fs = std::filesystem;

class IconWizardSheetTest : public FrameworkTest {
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

TEST_F(IconWizardSheetTest, OkMakesIconsOfListedFilesAndFolderTrees) {
    const std::string root = UniqueTestPath(".wizard");
    const std::string source = root + "/src";
    const std::string output = root + "/out";
    fs::create_directories(source + "/sub/deep");
    fs::create_directories(output);
    RunToolChecked({tool::kConvert, "-size", "40x30", "xc:magenta", source + "/a.png"});
    RunToolChecked({tool::kConvert, "-size", "24x24", "xc:blue", source + "/sub/deep/b.png"});
    RunToolChecked({tool::kConvert, "-size", "20x20", "xc:red", "-size", "30x10", "xc:green",
                    source + "/pages.tif"});
    ASSERT_TRUE(WriteWholeFile(source + "/notes.txt", "no picture\n"));
    g_batchSourceFolder = source;
    g_batchOutputFolder = output;
    g_batchFilterIndex = 1000; // beyond the list: the last entry, all files

    CIconSheet sheet("Icon Wizard");
    Script().ExpectDialog(IDD_SELECT_FILES, [&](ModalRun& run) {
        CSelectFilesPage& select = sheet.m_selectPage;
        // The one fixed output: the icon pair, its extension taken from the pattern.
        EXPECT_EQ(SendDlgItemMessage(select.m_hWnd, IDC_SELECT_FORMAT, CB_GETCOUNT, 0, 0), 1);
        EXPECT_STREQ(select.m_extension, "ico");
        ASSERT_TRUE(sheet.SetActivePage(1));
        CExportIconPage& icons = sheet.m_iconPage;
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, IDOK))) << "no entries yet";
        for (int depth : {2, 4}) { // 8 bits, then 32 bits, of the default 32 x 32
            HWND list = GetDlgItem(icons.m_hWnd, IDC_ICON_DEPTH);
            SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(depth), 0);
            SendMessage(icons.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_ICON_DEPTH, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(list));
            ClickButton(icons.m_hWnd, IDC_ICON_ADD);
        }
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, IDOK)));
        Script().ExpectDialog(IDD_BATCH_PROGRESS, [](ModalRun&) {});
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    // The text file is no picture: its failure is logged and the run goes on.
    EXPECT_EQ(FilesUnder(output),
              (std::set<std::string>{"a.ico", "pages.ico", "pages1.ico", "sub/deep/b.ico"}));
    for (const char* icon : {"a.ico", "pages.ico", "pages1.ico", "sub/deep/b.ico"}) {
        ToolRun run = RunProgram({tool::kIcotool, "-l", output + "/" + icon});
        EXPECT_TRUE(run.Succeeded()) << run.Describe();
        EXPECT_NE(run.out.find("--width=32 --height=32 --bit-depth=8"), std::string::npos)
            << icon << run.out;
        EXPECT_NE(run.out.find("--width=32 --height=32 --bit-depth=32"), std::string::npos)
            << icon << run.out;
    }
    EXPECT_EQ(g_batchSourceFolder, source) << "the sheet keeps its folders for the next one";
}

} // namespace icon_wizard_sheet_test
} // namespace
