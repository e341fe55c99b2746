// The batch tools' source and output page in a real batch sheet: the listed entries, the format
// list for each kind of image, the output extension and the sheet's OK and Apply.
#include "editing/ui/BatchSelectFilesPage.h"

#include "editing/ui/MyPropertySheet.h"
#include "formats/FileTypeDetection.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "formats/ui/ExportDlg.h"
#include "resources/ResourceIds.h"

#include "core/AppServices.h"
#include "core/StringList.h"
#include "core/ui/PageMessages.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/ImageList.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinResource.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace batch_select_files_test {

class CSelectSheet : public CMyPropertySheet {
public:
    CSelectSheet() : CMyPropertySheet("Convert") { AddPage(&page); }
    CSelectFilesPage page;
};

class BatchSelectFilesTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The file-type lists come from the resource library, as the program sets at start.
        SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
        g_batchSourceFolder.clear();
        g_batchOutputFolder.clear();
        g_batchFilterIndex = 0;
    }
    void TearDown() override {
        g_batchSourceFolder.clear();
        g_batchOutputFolder.clear();
        g_batchFilterIndex = 0;
        SetAppStringSource(nullptr);
        FrameworkTest::TearDown();
    }
};

std::vector<std::string> Rows(const CBatchFileListCtrl& list) {
    std::vector<std::string> rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rows.push_back(list.GetItemText(row, 0));
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> Strings(const StringList& list) {
    std::vector<std::string> strings;
    for (int32_t i = 0; i < list.count; ++i)
        strings.push_back(list.GetAt(i));
    std::sort(strings.begin(), strings.end());
    return strings;
}

void Choose(HWND dialog, int id, int index) {
    HWND combo = GetDlgItem(dialog, id);
    ASSERT_NE(SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0), CB_ERR);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void SelectRows(CBatchFileListCtrl& list, const std::vector<std::string>& names) {
    for (int row = 0; row < list.GetItemCount(); ++row) {
        std::string text = list.GetItemText(row, 0);
        bool wanted = names.empty() || std::find(names.begin(), names.end(), text) != names.end();
        list.SetItemState(row, wanted ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
}

// The picture index of the row of that name, -1 when there is no such row.
int RowPicture(CBatchFileListCtrl& list, const std::string& name) {
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (list.GetItemText(row, 0) == name) {
            LVITEM item = {};
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            list.SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
            return item.iImage;
        }
    return -1;
}

// The first extension of each offered format, in list order.
std::vector<std::string> OfferedExtensions(const CSelectFilesPage& page) {
    std::vector<std::string> extensions;
    for (int32_t i = 1; i < page.m_formatPairs.count; i += 2) {
        std::string pattern = page.m_formatPairs.GetAt(i);
        extensions.push_back(pattern.substr(2, pattern.find(';') - 2));
    }
    return extensions;
}

// src: a.jpg b.png c.txt, a name with a line feed and one that is no UTF-8, sub/d.txt.
struct SourceTree {
    SourceTree() : root(UniqueTestPath(".select")) {
        source = root + "/src";
        output = root + "/out";
        for (const std::string& folder : {root, source, source + "/sub", output})
            EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
        for (const std::string& name : files)
            EXPECT_TRUE(WriteWholeFile(source + "/" + name, "x")) << name;
        EXPECT_TRUE(WriteWholeFile(source + "/sub/d.txt", "x"));
    }
    std::string root, source, output;
    const std::vector<std::string> files = {"a.jpg", "b.png", "c.txt", "new\nline.jpg",
                                            "bad\xff.jpg"};
};

// The list shows the source folder's entries as the filter and the subfolder box say; what
// stays after Delete is what the job gets, names byte for byte; OK and Apply follow the rows,
// the output folder and the extension.
TEST_F(BatchSelectFilesTest, ListedEntriesDeleteAndValidity) {
    SourceTree tree;
    g_batchSourceFolder = tree.source;
    g_batchFilterIndex = 1000; // beyond the list: the last entry, all files
    CSelectSheet sheet;
    CSelectFilesPage& page = sheet.page;
    Script().ExpectDialog(IDD_SELECT_FILES, [&](ModalRun& run) {
        HWND ok = GetDlgItem(run.handle, IDOK);
        HWND apply = GetDlgItem(run.handle, ID_APPLY_NOW);
        HWND list = page.m_fileList.m_hWnd;
        const std::string all[] = {"a.jpg", "b.png",         "bad\xff.jpg",
                                   "c.txt", "new\nline.jpg", "sub"};
        EXPECT_EQ(Rows(page.m_fileList), std::vector<std::string>(std::begin(all), std::end(all)));
        // A folder and a file picture from the library's bitmap.
        EXPECT_EQ(ImageListImageCount(reinterpret_cast<HIMAGELIST>(
                      page.m_fileList.SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL))),
                  2);
        EXPECT_EQ(RowPicture(page.m_fileList, "sub"), 0);
        EXPECT_EQ(RowPicture(page.m_fileList, "a.jpg"), 1);
        EXPECT_STREQ(page.m_extension, "bmp");
        // No output folder yet: the page holds rows but cannot run.
        EXPECT_FALSE(IsWindowEnabled(ok));
        EXPECT_EQ(SendMessage(page.m_hWnd, UM_QUERY_PAGE_VALID, 0, 0), 0);
        Script().Expect(MODAL_FOLDER_PICKER, [&](ModalRun& picker) {
            auto* run = dynamic_cast<CFolderPickerRun*>(picker.window);
            ASSERT_NE(run, nullptr);
            run->SetFolder(tree.output.c_str());
            run->PressOK();
        });
        ClickButton(page.m_hWnd, IDC_SELECT_OUTPUT_BROWSE);
        EXPECT_EQ(page.m_outputFolder, tree.output);
        EXPECT_EQ(WindowText(GetDlgItem(page.m_hWnd, IDC_SELECT_OUTPUT_FOLDER)), tree.output);
        EXPECT_TRUE(IsWindowEnabled(ok));
        EXPECT_TRUE(IsWindowEnabled(apply));

        // Without subfolders no folder is listed; with them a folder is listed even under a
        // filter that takes none of its files.
        ClickButton(page.m_hWnd, IDC_SELECT_SUBFOLDERS);
        EXPECT_EQ(Rows(page.m_fileList).size(), 5u);
        ClickButton(page.m_hWnd, IDC_SELECT_SUBFOLDERS);
        int jpeg = -1;
        for (int32_t i = 1; i < page.m_filterPairs.count && jpeg < 0; i += 2)
            if (std::strncmp(page.m_filterPairs.GetAt(i), "*.jpg;", 6) == 0)
                jpeg = i / 2;
        ASSERT_GE(jpeg, 0);
        Choose(page.m_hWnd, IDC_SELECT_FILTER, jpeg);
        EXPECT_EQ(page.m_filterIndex, jpeg);
        EXPECT_EQ(Rows(page.m_fileList),
                  (std::vector<std::string>{"a.jpg", "bad\xff.jpg", "new\nline.jpg", "sub"}));
        EXPECT_EQ(WindowText(GetDlgItem(page.m_hWnd, IDC_SELECT_COUNT)), "4 files and folders");

        StringList files, folders;
        files.Init(1024, 10);
        folders.Init(1024, 10);
        ASSERT_GE(files.Insert(-1, "stale"), 0);
        EXPECT_EQ(page.CollectListedItems(&files, &folders), 1);
        EXPECT_EQ(Strings(files),
                  (std::vector<std::string>{"a.jpg", "bad\xff.jpg", "new\nline.jpg"}));
        EXPECT_EQ(Strings(folders), (std::vector<std::string>{"sub"}));
        for (int32_t i = 0; i < files.count; ++i) {
            struct stat st;
            EXPECT_EQ(::stat((tree.source + "/" + files.GetAt(i)).c_str(), &st), 0)
                << "the collected name finds its file: " << files.GetAt(i);
        }

        // Delete without a selection does nothing; with one it removes just those rows.
        SelectRows(page.m_fileList, {"nothing"});
        SendMessage(list, WM_KEYDOWN, VK_DELETE, 0);
        EXPECT_EQ(page.m_fileList.GetItemCount(), 4);
        SelectRows(page.m_fileList, {"a.jpg", "sub"});
        // The key as the user presses it on the list.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(WidgetFromWindow(list), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(WidgetFromWindow(list), &release);
        EXPECT_EQ(Rows(page.m_fileList),
                  (std::vector<std::string>{"bad\xff.jpg", "new\nline.jpg"}));
        EXPECT_EQ(WindowText(GetDlgItem(page.m_hWnd, IDC_SELECT_COUNT)), "2 files and folders");
        EXPECT_TRUE(IsWindowEnabled(apply));
        EXPECT_EQ(page.CollectListedItems(&files, nullptr), 1);
        EXPECT_EQ(Strings(files), (std::vector<std::string>{"bad\xff.jpg", "new\nline.jpg"}));
        SelectRows(page.m_fileList, {});
        SendMessage(list, WM_KEYDOWN, VK_DELETE, 0);
        EXPECT_EQ(page.m_fileList.GetItemCount(), 0);
        EXPECT_EQ(WindowText(GetDlgItem(page.m_hWnd, IDC_SELECT_COUNT)), "0 files and folders");
        EXPECT_FALSE(IsWindowEnabled(ok));
        EXPECT_FALSE(IsWindowEnabled(apply));
        EXPECT_EQ(page.CollectListedItems(&files, &folders), 0);
        EXPECT_EQ(files.count + folders.count, 0);

        // A source folder that cannot be listed leaves the list empty and the page invalid.
        page.m_sourceFolder = tree.root + "/missing";
        page.RefillSourceList();
        EXPECT_EQ(page.m_fileList.GetItemCount(), 0);
        EXPECT_FALSE(IsWindowEnabled(ok));
        page.m_sourceFolder = tree.source;
        page.RefillSourceList();
        EXPECT_TRUE(IsWindowEnabled(ok));
        sheet.PressCancel();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);

    // What the sheet keeps as it closes is where the next page starts.
    sheet.page.RememberChoices();
    CSelectFilesPage next;
    EXPECT_EQ(next.m_sourceFolder, tree.source);
    EXPECT_EQ(next.m_outputFolder, tree.output);
    EXPECT_EQ(next.m_filterIndex, sheet.page.m_filterIndex);
}

// The kind of image a tool writes decides the formats offered; a format the new list still
// has stays chosen with its options, otherwise the first one is chosen and the options go.
TEST_F(BatchSelectFilesTest, OutputFormatsFollowTheImageKind) {
    struct Case {
        const char* name;
        PixelFormat format;
        int32_t bits;
        int32_t alpha;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"rgb",
         PIXEL_RGB,
         8,
         0,
         {"bmp", "jp2", "jpg", "pcx", "pic", "pix", "png", "pnm", "ras", "rle", "sgi", "tga",
          "tif"}},
        {"rgb alpha", PIXEL_RGB, 8, 1, {"jp2", "png", "ras", "rle", "sgi", "tif"}},
        {"rgb 16", PIXEL_RGB, 16, 0, {"jp2", "png", "sgi", "tif"}},
        {"bilevel",
         PIXEL_BILEVEL,
         1,
         0,
         {"bmp", "gif", "msp", "pcx", "png", "pnm", "ras", "tif", "wbmp", "xbm"}},
        {"palette",
         PIXEL_PALETTE,
         8,
         0,
         {"bmp", "cut", "gif", "pcx", "png", "ras", "rle", "tga", "tif"}},
        {"palette alpha", PIXEL_PALETTE, 8, 1, {"png", "tif"}},
        {"grey 16 alpha", PIXEL_GREY, 16, 1, {"jp2", "png", "sgi", "tif"}},
        {"cmyk", PIXEL_CMYK, 8, 0, {"jpg", "tif"}},
        {"lab", PIXEL_LAB, 8, 0, {"tif"}},
    };
    CSelectSheet sheet;
    CSelectFilesPage& page = sheet.page;
    Script().ExpectDialog(IDD_SELECT_FILES, [&](ModalRun&) {
        for (const Case& c : cases) {
            page.RefillOutputFormats(c.format, c.bits, c.alpha);
            EXPECT_EQ(OfferedExtensions(page), c.offered) << c.name;
        }

        page.RefillOutputFormats(PIXEL_RGB, 8, 0);
        Choose(page.m_hWnd, IDC_SELECT_FORMAT, 6);
        ASSERT_STREQ(page.m_extension, "png");
        void* options = std::malloc(16);
        page.m_saveOptions = options;
        page.RefillOutputFormats(PIXEL_RGB, 8, 1);
        EXPECT_STREQ(page.m_extension, "png");
        EXPECT_EQ(page.m_saveOptions, options) << "png is still offered: its options stay";
        EXPECT_EQ(SendDlgItemMessage(page.m_hWnd, IDC_SELECT_FORMAT, CB_GETCURSEL, 0, 0), 1);
        page.RefillOutputFormats(PIXEL_CMYK, 8, 0);
        EXPECT_STREQ(page.m_extension, "jpg");
        EXPECT_EQ(page.m_saveOptions, nullptr);
        EXPECT_EQ(SendDlgItemMessage(page.m_hWnd, IDC_SELECT_FORMAT, CB_GETCURSEL, 0, 0), 0);
        sheet.PressCancel();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// Formats given by the sheet: the extension is the first pattern without its star and dot, at
// most nine characters; the options button follows the format's options dialog, whose record
// the page keeps until the format changes.
TEST_F(BatchSelectFilesTest, OutputExtensionAndOptions) {
    RegisterSaveOptionsHandlers();
    SourceTree tree;
    g_batchSourceFolder = tree.source;
    g_batchOutputFolder = tree.output;
    struct Case {
        const char* patterns;
        const char* extension;
        bool options;
    };
    const Case cases[] = {
        {"*.tiff;*.tif", "tiff", true},
        {"*.abcdefghijkl;*.x", "abcdefghi", false},
        {"*.png", "png", true},
        {"*.", "", false},
    };
    CSelectSheet sheet;
    CSelectFilesPage& page = sheet.page;
    page.m_fixedFormats = 1;
    for (const Case& c : cases) {
        ASSERT_GE(page.m_formatPairs.Insert(-1, "format"), 0);
        ASSERT_GE(page.m_formatPairs.Insert(-1, c.patterns), 0);
    }
    Script().ExpectDialog(IDD_SELECT_FILES, [&](ModalRun& run) {
        HWND options = GetDlgItem(page.m_hWnd, IDC_SELECT_OPTIONS);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            Choose(page.m_hWnd, IDC_SELECT_FORMAT, static_cast<int>(i));
            EXPECT_STREQ(page.m_extension, c.extension) << c.patterns;
            EXPECT_EQ(IsWindowEnabled(options) != FALSE, c.options) << c.patterns;
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(run.handle, IDOK)) != FALSE, c.extension[0] != 0)
                << c.patterns;
        }
        // A later kind of image never rebuilds formats the sheet fixed.
        Choose(page.m_hWnd, IDC_SELECT_FORMAT, 0);
        page.RefillOutputFormats(PIXEL_CMYK, 8, 0);
        EXPECT_STREQ(page.m_extension, "tiff");
        EXPECT_EQ(page.m_formatPairs.count, 8);
        Script().ExpectDialog(IDD_TIFF_OPTIONS, [](ModalRun& dialog) {
            ClickButton(dialog.handle, IDC_TIFF_LZW);
            ClickButton(dialog.handle, IDOK);
        });
        ClickButton(page.m_hWnd, IDC_SELECT_OPTIONS);
        ASSERT_NE(page.m_saveOptions, nullptr);
        EXPECT_EQ(static_cast<TiffSaveOptions*>(page.m_saveOptions)->compression, 5);
        Choose(page.m_hWnd, IDC_SELECT_FORMAT, 0);
        EXPECT_NE(page.m_saveOptions, nullptr) << "the same format keeps its options";
        Choose(page.m_hWnd, IDC_SELECT_FORMAT, 2);
        EXPECT_EQ(page.m_saveOptions, nullptr);
        Choose(page.m_hWnd, IDC_SELECT_EXISTS_MODE, 2);
        EXPECT_EQ(page.m_existsMode, 2);
        sheet.PressCancel();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

const ResDialogItem kListItems[] = {
    {"SysListView32", "", IDC_SELECT_FILES, WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 5, 5, 150, 80},
    {"Static", "", IDC_SELECT_COUNT, WS_CHILD | WS_VISIBLE, 0, 5, 90, 150, 9},
    {"Button", "OK", IDOK, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 5, 102, 50, 14},
};
const ResDialogTemplate kListTemplate = {
    9620, WS_POPUP | WS_CAPTION, 0, 0, 0, 160, 120, "Rename", kListItems, 3};

class CCountRecorder : public CDialog {
public:
    std::vector<WPARAM> counts;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == UM_FILE_COUNT_CHANGED)
            counts.push_back(wParam);
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

// In a dialog of its own (as batch rename has it) the list keeps the dialog's OK and count text
// in step with its rows, and tells the parent only when asked to.
TEST_F(BatchSelectFilesTest, FileListInADialogKeepsOkAndCountInStep) {
    SourceTree tree;
    CCountRecorder dialog;
    ASSERT_TRUE(dialog.CreateIndirect(&kListTemplate));
    CBatchFileListCtrl list;
    list.m_countStringId = IDS_SELECT_COUNT;
    list.m_countControlId = IDC_SELECT_COUNT;
    ASSERT_TRUE(list.SubclassDlgItem(IDC_SELECT_FILES, &dialog));
    StringList patterns;
    patterns.Init(64, 4);
    ASSERT_GE(patterns.Insert(-1, "*.png"), 0);
    EXPECT_EQ(list.FillFromFolder(tree.source.c_str(), &patterns, FILE_ATTRIBUTE_DIRECTORY), 1);
    EXPECT_EQ(list.FillFromFolder(tree.source.c_str(), nullptr, 0), 7) << "rows are appended";
    EXPECT_EQ(list.FillFromFolder((tree.root + "/missing").c_str(), nullptr, 0), 7);
    SelectRows(list, {"b.png"});
    SendMessage(list.m_hWnd, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(WindowText(GetDlgItem(dialog.m_hWnd, IDC_SELECT_COUNT)), "5 files and folders");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)));
    EXPECT_TRUE(dialog.counts.empty()) << "notification is off";
    list.m_notify = 1;
    SelectRows(list, {});
    SendMessage(list.m_hWnd, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(WindowText(GetDlgItem(dialog.m_hWnd, IDC_SELECT_COUNT)), "0 files and folders");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, IDOK)));
    EXPECT_EQ(dialog.counts, (std::vector<WPARAM>{0}));
    list.UnsubclassWindow();
    dialog.DestroyWindow();
}

} // namespace batch_select_files_test
} // namespace
