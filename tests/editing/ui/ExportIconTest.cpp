// The icon export: the page's list rules (one row per size and depth, Replace for the PNG flag,
// Remove, the order it hands out), the sheet's OK following the list, the colour button, and the
// whole export from the sheet through the file dialog to the file, which is the icon writer's
// file for the same choice; a failure leaves the old file.
#include "editing/ui/ExportIcon.h"

#include "core/ErrorCodes.h"
#include "core/ui/PageMessages.h"
#include "platform/framework/CommonDialogs.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {
namespace export_icon_test {

class ExportIconTest : public FrameworkTest {};

// A 64 x 48 picture without alpha whose top-left 8 x 8 block is pure green.
ImagePtr Picture() {
    return MakeSampledImage(ImageSpec(PIXEL_RGB), 64, 48, [](int32_t x, int32_t y, int32_t c) {
        if (x < 8 && y < 8)
            return c == 1 ? 255u : 0u;
        return static_cast<uint32_t>(c == 0 ? 3 * x : c == 1 ? 4 * y : 100 + x);
    });
}

HWND Item(CWnd* page, UINT id) {
    return GetDlgItem(page->m_hWnd, static_cast<int>(id));
}

bool Enabled(CWnd* page, UINT id) {
    return IsWindowEnabled(Item(page, id)) != FALSE;
}

// Picks list entries as a person does: the selection, then the list's notification.
void Choose(CWnd* page, UINT id, int index) {
    HWND list = Item(page, id);
    SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(page->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(list));
}

// Size and depth by list index, the PNG box as asked, then Add.
void AddEntry(CWnd* page, int sizeIndex, int depthIndex, bool png = false) {
    Choose(page, IDC_ICON_SIZE, sizeIndex);
    Choose(page, IDC_ICON_DEPTH, depthIndex);
    if ((IsDlgButtonChecked(page->m_hWnd, IDC_ICON_PNG) == BST_CHECKED) != png)
        ClickButton(page->m_hWnd, IDC_ICON_PNG);
    ClickButton(page->m_hWnd, IDC_ICON_ADD);
}

int Rows(CWnd* page) {
    return static_cast<int>(SendMessage(Item(page, IDC_ICON_FORMATS), LVM_GETITEMCOUNT, 0, 0));
}

void SelectRow(CWnd* page, int row) {
    LVITEM item = {};
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    SendMessage(Item(page, IDC_ICON_FORMATS), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                reinterpret_cast<LPARAM>(&item));
}

std::string Cell(CWnd* page, int row, int column) {
    char text[64] = "";
    LVITEM item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(Item(page, IDC_ICON_FORMATS), LVM_GETITEMTEXT, static_cast<WPARAM>(row),
                reinterpret_cast<LPARAM>(&item));
    return text;
}

bool OkEnabled(CExportIcon* sheet) {
    return IsWindowEnabled(GetDlgItem(sheet->m_hWnd, IDOK)) != FALSE;
}

// Runs the sheet over the image; the action gets it while it is open.
INT_PTR RunSheet(CExportIcon& sheet, const CRasterImage* image,
                 const std::function<void(CExportIcon*, CExportIconPage*)>& action) {
    sheet.SetSourceImage(image);
    Script().ExpectDialog(IDD_EXPORT_ICON, [&](ModalRun& run) {
        auto* shown = dynamic_cast<CExportIcon*>(run.window);
        ASSERT_EQ(shown, &sheet);
        action(shown, &shown->m_page);
    });
    return sheet.DoModal();
}

// The save dialog shows the export's title and the icon filter. A name typed without an icon
// extension comes back with the filter's first one, for the user to confirm.
void AnswerFileDialog(const std::string& path) {
    Script().Expect(MODAL_FILE_DIALOG, [=](ModalRun& run) {
        auto* dialog = dynamic_cast<CFileDialog*>(run.window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->m_bOpenFileDialog);
        EXPECT_STREQ(dialog->m_ofn.lpstrTitle, "Export as Icon");
        ASSERT_NE(dialog->m_ofn.lpstrFilter, nullptr);
        EXPECT_STREQ(dialog->m_ofn.lpstrFilter, "Icons and cursors (*.ico, *.cur)");
        dialog->SetFileNameBoxText(path.c_str());
        dialog->PressOK();
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ico") != 0) {
            EXPECT_EQ(dialog->GetFileNameBoxText(), name + ".ico");
            dialog->PressOK();
        }
    });
}

TEST_F(ExportIconTest, OneRowPerSizeAndDepthAndReplaceTakesThePngFlag) {
    ImagePtr image = Picture();
    CExportIcon sheet("Export as Icon");
    RunSheet(sheet, image.get(), [&](CExportIcon* s, CExportIconPage* page) {
        EXPECT_EQ(GetDlgItem(s->m_hWnd, ID_APPLY_NOW), nullptr) << "no Apply";
        EXPECT_FALSE(OkEnabled(s)) << "OK waits for a row";
        EXPECT_EQ(SendMessage(Item(page, IDC_ICON_SIZE), CB_GETCOUNT, 0, 0), ICON_SIZE_COUNT);
        EXPECT_EQ(SendMessage(Item(page, IDC_ICON_SIZE), CB_GETCURSEL, 0, 0), 3);
        EXPECT_EQ(SendMessage(Item(page, IDC_ICON_DEPTH), CB_GETCURSEL, 0, 0), 2);
        EXPECT_TRUE(Enabled(page, IDC_ICON_TRANSPARENT)) << "a picture without alpha";

        // 32 x 32 at 8 bits, twice: one row, and Add waits for another choice.
        AddEntry(page, 3, 2);
        ClickButton(page->m_hWnd, IDC_ICON_ADD);
        EXPECT_EQ(Rows(page), 1);
        EXPECT_FALSE(Enabled(page, IDC_ICON_ADD));
        EXPECT_TRUE(OkEnabled(s));
        EXPECT_EQ(SendMessage(page->m_hWnd, UM_QUERY_PAGE_VALID, 0, 0), 1);
        EXPECT_EQ(Cell(page, 0, 0), "32 x 32");
        EXPECT_EQ(Cell(page, 0, 1), "8");
        EXPECT_EQ(Cell(page, 0, 2), "N");
        EXPECT_FALSE(Enabled(page, IDC_ICON_REPLACE)) << "nothing selected";
        EXPECT_FALSE(Enabled(page, IDC_ICON_REMOVE));

        SelectRow(page, 0);
        EXPECT_TRUE(Enabled(page, IDC_ICON_REMOVE));
        EXPECT_FALSE(Enabled(page, IDC_ICON_REPLACE)) << "the row is the choice already";
        ClickButton(page->m_hWnd, IDC_ICON_PNG);
        EXPECT_EQ(IsDlgButtonChecked(page->m_hWnd, IDC_ICON_PNG), BST_CHECKED);
        EXPECT_TRUE(Enabled(page, IDC_ICON_REPLACE));
        ClickButton(page->m_hWnd, IDC_ICON_REPLACE);
        EXPECT_EQ(Cell(page, 0, 2), "Y");
        EXPECT_FALSE(Enabled(page, IDC_ICON_REPLACE));

        // Another size: Add comes back, and the selected row may take the new choice.
        Choose(page, IDC_ICON_SIZE, 4);
        EXPECT_TRUE(Enabled(page, IDC_ICON_ADD));
        EXPECT_TRUE(Enabled(page, IDC_ICON_REPLACE));
        ClickButton(page->m_hWnd, IDC_ICON_REPLACE);
        EXPECT_EQ(Cell(page, 0, 0), "48 x 48");
        EXPECT_EQ(Rows(page), 1);

        SelectRow(page, 0);
        ClickButton(page->m_hWnd, IDC_ICON_REMOVE);
        EXPECT_EQ(Rows(page), 0);
        EXPECT_FALSE(OkEnabled(s)) << "the only row went";
        EXPECT_EQ(SendMessage(page->m_hWnd, UM_QUERY_PAGE_VALID, 0, 0), 0);
        s->PressCancel();
    });
    int32_t count = -1;
    sheet.m_page.GetIconFormats(&count);
    EXPECT_EQ(count, 0) << "the removed entry is not handed out";
}

TEST_F(ExportIconTest, EntriesComeBackSmallestFirstAndRemovedOnesStayOut) {
    ImagePtr image = Picture();
    CExportIcon sheet("Export as Icon");
    const INT_PTR result = RunSheet(sheet, image.get(), [&](CExportIcon* s, CExportIconPage* page) {
        AddEntry(page, 9, 4); // 256 x 256 x 32
        AddEntry(page, 1, 1); // 16 x 16 x 4
        AddEntry(page, 4, 3); // 48 x 48 x 24, removed again
        AddEntry(page, 1, 0); // 16 x 16 x 1
        ASSERT_EQ(Rows(page), 4);
        SelectRow(page, 2);
        ClickButton(page->m_hWnd, IDC_ICON_REMOVE);
        EXPECT_EQ(Rows(page), 3);
        EXPECT_EQ(Cell(page, 2, 0), "16 x 16") << "the rows after it keep their entries";
        EXPECT_EQ(Cell(page, 2, 1), "1");
        s->PressOK();
    });
    EXPECT_EQ(result, IDOK);
    int32_t count = 0;
    const IconFormat* formats = sheet.m_page.GetIconFormats(&count);
    ASSERT_EQ(count, 3);
    const int want[][2] = {{16, 1}, {16, 4}, {256, 32}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(formats[i].width, want[i][0]);
        EXPECT_EQ(formats[i].height, want[i][0]);
        EXPECT_EQ(formats[i].depth, want[i][1]);
    }
}

TEST_F(ExportIconTest, APictureWithAlphaKeepsItsOwnTransparency) {
    ImagePtr image = PatternImage(PIXEL_RGB, 8, 1, 4, 4, 1);
    CExportIcon sheet("Export as Icon");
    RunSheet(sheet, image.get(), [&](CExportIcon* s, CExportIconPage* page) {
        EXPECT_FALSE(Enabled(page, IDC_ICON_TRANSPARENT));
        s->PressCancel();
    });
    int32_t tolerance = -1;
    EXPECT_EQ(sheet.m_page.GetTransparentColor(&tolerance), nullptr);
    EXPECT_EQ(tolerance, 0);
}

// The Part's four entries in a scrambled order, the green block picked as the transparent colour:
// the file is what the icon writer makes of that master, smallest entry first.
TEST_F(ExportIconTest, ExportWritesTheChosenEntriesWithThePickedColourKeyedOut) {
    ImagePtr image = Picture();
    Script().ExpectDialog(IDD_EXPORT_ICON, [&](ModalRun& run) {
        auto* sheet = dynamic_cast<CExportIcon*>(run.window);
        ASSERT_NE(sheet, nullptr);
        char caption[64] = {};
        GetWindowText(sheet->m_hWnd, caption, sizeof caption);
        EXPECT_STREQ(caption, "Export as Icon");
        CExportIconPage* page = &sheet->m_page;
        AddEntry(page, 9, 4, true); // 256 x 256 x 32, PNG
        AddEntry(page, 4, 3);       // 48 x 48 x 24
        AddEntry(page, 1, 1);       // 16 x 16 x 4
        AddEntry(page, 3, 2);       // 32 x 32 x 8
        ClickButton(page->m_hWnd, IDC_ICON_TRANSPARENT);
        sheet->PressOK();
    });
    Script().ExpectDialog(IDD_COLOR_INFO, [](ModalRun& picker) {
        POINT at = {3, 3};
        SendMessage(picker.handle, UM_PICK_COLOR, 1, reinterpret_cast<LPARAM>(&at));
        ClickButton(picker.handle, IDOK);
    });
    // Typed without its extension, the name takes the filter's first one.
    const std::string path = UniqueTestPath(".ico");
    AnswerFileDialog(path.substr(0, path.size() - 4));
    ASSERT_EQ(ExportImageAsIcon(image.get(), nullptr), 0u);

    const std::string listing = RunToolChecked({"icotool", "-l", path});
    size_t at = 0;
    for (const char* entry :
         {"--width=16 --height=16 --bit-depth=4", "--width=32 --height=32 --bit-depth=8",
          "--width=48 --height=48 --bit-depth=24", "--width=256 --height=256 --bit-depth=32"}) {
        const size_t found = listing.find(entry, at);
        EXPECT_NE(found, std::string::npos) << entry << " in order in\n" << listing;
        at = found == std::string::npos ? at : found;
    }

    ColorValue green;
    green.model = PIXEL_RGB;
    green.green = 255;
    ImagePtr master = NewImage(PIXEL_RGB);
    ASSERT_EQ(PrepareIconMasterImage(master.get(), image.get(), &green, 0), 0u);
    const IconFormat formats[] = {
        {16, 16, 4, 0}, {32, 32, 8, 0}, {48, 48, 24, 0}, {256, 256, 32, 1}};
    const std::string reference = UniqueTestPath(".ico");
    ASSERT_EQ(WriteIconFile(reference.c_str(), formats, 4, master.get()), 0u);
    EXPECT_TRUE(FileBytes(path) == FileBytes(reference))
        << "the export's file is the writer's for the keyed master";
}

TEST_F(ExportIconTest, AnIconThatCannotBeMadeLeavesTheOldFile) {
    const std::string path = UniqueTestPath(".ico");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    // Sixteen bits per channel have no icon form.
    ImagePtr deep = MakeImage(PIXEL_RGB, 0, 4, 4, {}, 16);
    Script().ExpectDialog(IDD_EXPORT_ICON, [](ModalRun& run) {
        auto* sheet = dynamic_cast<CExportIcon*>(run.window);
        AddEntry(&sheet->m_page, 1, 3);
        sheet->PressOK();
    });
    AnswerFileDialog(path);
    Script().ExpectMessageBox(IDYES); // replace the file
    EXPECT_EQ(ExportImageAsIcon(deep.get(), nullptr), ERR_UNSUPPORTED);
    EXPECT_EQ(FileBytes(path), "old");

    // Stopping in the sheet or in the file dialog writes nothing.
    Script().ExpectDialog(IDD_EXPORT_ICON, [](ModalRun& run) {
        dynamic_cast<CExportIcon*>(run.window)->PressCancel();
    });
    ImagePtr image = Picture();
    EXPECT_EQ(ExportImageAsIcon(image.get(), nullptr), ERR_CANCELLED);
    Script().ExpectDialog(IDD_EXPORT_ICON, [](ModalRun& run) {
        auto* sheet = dynamic_cast<CExportIcon*>(run.window);
        AddEntry(&sheet->m_page, 1, 3);
        sheet->PressOK();
    });
    Script().Expect(MODAL_FILE_DIALOG,
                    [](ModalRun& run) { dynamic_cast<CFileDialog*>(run.window)->PressCancel(); });
    EXPECT_EQ(ExportImageAsIcon(image.get(), nullptr), ERR_CANCELLED);
    EXPECT_EQ(FileBytes(path), "old");
}

} // namespace export_icon_test
} // namespace
