// The properties pane in the running program: the tabs each kind of item shows, the items it
// owns, and the metadata commands read back by exiftool: writes that keep what they do not name,
// removals, imports, and a file changed since it was read left alone.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "app/ui/PropertiesPane.h"
#include "browser/ui/FilePropertyDlg.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "core/AppServices.h"
#include "core/FileType.h"
#include "core/Formatting.h"
#include "metadata/IptcFields.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/win32/WinShell.h"
#include "resources/ResourceIds.h"
#include "tests/support/EventWait.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "viewers/ui/ArchiveFolderController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace properties_pane_test {

namespace fs = std::filesystem;

// Runs the properties pane inside the program's frame and judges most outcomes by the files on
// disk, with exiftool as the independent reader. TaggedJpeg makes a file with known tags, Show
// hands an item for it to the pane, a test sends a metadata command or types into a grid, and Tags
// or FileBytes tells what the file then holds. Show's items stay with the fixture, which releases
// them with free. ArchiveListing lists a folder and enters an archive in it, for an item that is
// no file of its own.
struct FreeItem {
    void operator()(FileListItem* item) const { std::free(item); }
};
using ItemPtr = std::unique_ptr<FileListItem, FreeItem>;

// A list window of the test's own that a folder's controller and the archive entered from it
// fill, their notices caught as the file list catches them.
class ArchiveListing {
public:
    ArchiveListing() {
        m_parent = CreateWindowEx(0, "#32770", "", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
        m_list =
            CreateWindowEx(0, "SysListView32", "", WS_CHILD | LVS_REPORT, 0, 0, 300, 200, m_parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(1)), nullptr, nullptr);
        // The old procedure is saved before ListProc goes in, since ListProc passes each message
        // on to it.
        s_base = reinterpret_cast<WNDPROC>(GetWindowLongPtr(m_list, GWLP_WNDPROC));
        SetWindowLongPtr(m_list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc));
        // These statics outlive an object, so whatever an earlier listing left is dropped; its
        // pointers would lead to deleted controllers.
        s_filled.clear();
        s_shown = nullptr;
        // The application's start lets the browser open archives as folders.
        InstallArchiveFolders();
    }
    ~ArchiveListing() {
        // The rows go first, while the controllers still exist. The controllers follow in reverse,
        // so the archive's goes before that of the folder it was entered from, and destroying the
        // parent last takes the list window with it.
        SendMessage(m_list, LVM_DELETEALLITEMS, 0, 0);
        for (auto it = m_controllers.rbegin(); it != m_controllers.rend(); ++it)
            delete *it;
        DestroyWindow(m_parent);
    }
    // A copy would delete the controllers and destroy the window a second time.
    ArchiveListing(const ArchiveListing&) = delete;
    ArchiveListing& operator=(const ArchiveListing&) = delete;

    // The folder listed, then the entry opened and listed in its turn; null on a failure.
    CFolderController* Enter(const std::string& folder, const std::string& entry) {
        PIDLIST_ABSOLUTE idList = nullptr;
        if (FAILED(SHParseDisplayName(folder.c_str(), &idList)))
            return nullptr;
        CFolderController* shell = CreateFolderController(FOLDER_CONTROLLER_SHELL);
        // Noted before anything can fail, so the destructor deletes it whichever way Enter
        // returns.
        m_controllers.push_back(shell);
        const bool attached = shell->Attach(m_list, m_parent, idList, 0);
        // Freed before the result is looked at, so no return below leaks it.
        SHFree(idList);
        // The order matters: RowOf finds the entry only after Fill has put the rows in the list,
        // and s_shown is set by ListProc when opening the entry brings UM_SHOW_FOLDER. An entry
        // that opens without that notice counts as a failure.
        if (!attached || !Fill(shell) || !shell->OpenItem(nullptr, RowOf(entry)) ||
            s_shown == nullptr)
            return nullptr;
        // The entered controller now belongs to this object too; the caller gets a borrowed
        // pointer that ends with the listing.
        m_controllers.push_back(s_shown);
        return Fill(s_shown) ? s_shown : nullptr;
    }
    // The item stays the list's, and the next Fill clears the rows; a name that is not listed
    // gives null.
    FileListItem* Item(const std::string& name) const {
        const int row = RowOf(name);
        return row >= 0 ? GetListItemData(m_list, row) : nullptr;
    }

private:
    // The notices are just recorded here and still passed on; Fill and Enter act on them later,
    // outside the window procedure.
    static LRESULT ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == UM_LIST_FILLED)
            s_filled.emplace_back(static_cast<uint32_t>(wParam),
                                  reinterpret_cast<CFolderController*>(lParam));
        if (message == UM_SHOW_FOLDER)
            s_shown = reinterpret_cast<CFolderController*>(lParam);
        return CallWindowProc(s_base, window, message, wParam, lParam);
    }
    // Starts a listing and waits until its own notice has come, then moves the items into the
    // list. Returns false when the time runs out.
    bool Fill(CFolderController* controller) {
        SendMessage(m_list, LVM_DELETEALLITEMS, 0, 0);
        controller->Refill(0, nullptr);
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            // Notices are never removed, so while the archive is filled the folder's notice is
            // still here. Controller and listing number must both match, which also passes over
            // the notice of an earlier listing by the same controller.
            for (const auto& [number, from] : s_filled)
                if (from == controller && number == controller->GetListingNumber()) {
                    controller->MoveItemsToList(nullptr, FALSE, nullptr, 0);
                    controller->StopListing();
                    return true;
                }
            // Checked after the search, so a notice that came during the last wait still counts.
            if (timer.elapsed() > ScaledTestTime(20000))
                return false;
            WaitForEvents(5);
        }
    }
    // Compares names exactly, including case, and returns the first match or -1.
    int RowOf(const std::string& name) const {
        const int rows = static_cast<int>(SendMessage(m_list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < rows; ++row)
            if (FileListItem* item = GetListItemData(m_list, row); item && name == item->name)
                return row;
        return -1;
    }

    // Static because a window procedure gets no object pointer; that allows one ArchiveListing at
    // a time.
    static inline WNDPROC s_base = nullptr;
    static inline std::vector<std::pair<uint32_t, CFolderController*>> s_filled;
    static inline CFolderController* s_shown = nullptr;
    HWND m_parent = nullptr;
    HWND m_list = nullptr;
    std::vector<CFolderController*> m_controllers;
};

class PropertiesPaneTest : public ProgramFixture {
protected:
    CPropertiesPane* Pane() { return Frame()->GetPropertiesPane(); }
    // Made on the first call and the same afterwards, so a test's files lie together in a folder
    // that holds nothing else.
    std::string Folder() {
        if (m_folder.empty()) {
            m_folder = UniqueTestPath("-files");
            fs::create_directories(m_folder);
        }
        return m_folder;
    }
    // The visible tabs as letters: D database, F file, E Exif, I IPTC, P placeholder.
    std::string Tabs() {
        std::string tabs;
        // The letter's place in the literal is the pane's tab number, so tabs 1, 2 and 3 visible
        // give "FEI". A change of the tab order must be made here too.
        for (int tab = 0; tab < 5; ++tab)
            if (Pane()->Tabs().IsTabVisible(tab))
                tabs += "DFEIP"[tab];
        return tabs;
    }
    // A JPEG with Exif, GPS, IPTC and XMP written by exiftool.
    std::string TaggedJpeg(const std::string& name, const std::string& make) {
        const std::string path = Folder() + "/" + name;
        EXPECT_TRUE(WritePattern(path, 32, 24));
        // Without -overwrite_original exiftool would leave a second copy beside the file, and the
        // import test counts the folder's entries.
        RunToolChecked(Argv{tool::kExiftool}
                           .Options("-q -overwrite_original -Make=" + make +
                                    " -Software=Painter -GPSLatitude=48.1375 "
                                    "-GPSLatitudeRef=N -IPTC:Keywords=harbour "
                                    "-IPTC:By-line='Doe, John' -XMP-dc:Title=Evening")
                           .Add(path));
        return path;
    }
    std::string Tags(const std::string& path) {
        // Numbers are unformatted and each line has the form "[group] Tag: value", so two readings
        // can be compared as whole texts and searched for pieces such as "Make: Cam".
        return RunToolChecked(Argv{tool::kExiftool, "-n", "-s", "-s", "-G1"}
                                  .Options("-Make -Software -GPSLatitude -Keywords -By-line "
                                           "-Title")
                                  .Add(path));
    }
    void Show(const std::string& path) {
        m_item.reset(CreateFileItemForPath(path.c_str()));
        // A failed assertion ends this helper alone; the calling test goes on.
        ASSERT_NE(m_item, nullptr) << path;
        Pane()->SetSelection(nullptr, m_item.get(), FALSE, 0);
    }
    // Types a text into a grid's row as the user does, through its in-place edit, with the
    // grid's tab in front.
    void Type(CMFCPropertyGridCtrl& grid, CMFCPropertyGridProperty* row, const std::string& text) {
        ASSERT_NE(row, nullptr);
        // The pane in front of the organizer, as its tab's click brings it.
        Frame()->ShowPane(Pane(), TRUE, FALSE, TRUE);
        // The grid is told by its address; one that is not the Exif grid is taken for the IPTC
        // grid.
        ASSERT_TRUE(Pane()->Tabs().SetActiveTab(
            &grid == &Pane()->ExifGrid() ? PROPERTIES_TAB_EXIF : PROPERTIES_TAB_IPTC));
        ASSERT_TRUE(grid.EditItem(row));
        // The editor is asked for after EditItem, which opens it for this row.
        CWnd* editor = row->GetInPlaceWnd();
        ASSERT_NE(editor, nullptr);
        auto* line = qobject_cast<QLineEdit*>(WidgetFromWindow(editor->m_hWnd));
        ASSERT_NE(line, nullptr);
        line->setText(QString::fromStdString(text));
        // TRUE takes the text over into the row. The file is untouched until a write command or a
        // document's save follows.
        ASSERT_TRUE(grid.EndEditItem(TRUE));
    }
    std::string m_folder;
    ItemPtr m_item;
};

TEST_F(PropertiesPaneTest, EachKindOfItemShowsItsTabs) {
    ASSERT_NE(Pane(), nullptr);
    ASSERT_NE(Pane()->m_hWnd, nullptr);
    EXPECT_EQ(Tabs(), "P");
    const std::string png = Folder() + "/plain.png";
    const std::string bare = Folder() + "/bare.jpg";
    ASSERT_TRUE(WritePattern(png, 16, 16));
    ASSERT_TRUE(WritePattern(bare, 16, 16));
    // Strips whatever metadata the picture writer may have put in, so the case really has none.
    RunToolChecked(Argv{tool::kExiftool}.Options("-q -overwrite_original -all=").Add(bare));
    const std::string raw = TestDataDir() + "/raw/bayer-rggb-96x64.dng";
    ASSERT_TRUE(fs::exists(raw)) << raw;
    // The database tab depends on an open catalogue, so the expected letters follow what this run
    // has.
    const bool catalogue = GetAppCatalog() != nullptr;
    struct Case {
        const char* name;
        std::string path;
        std::string tabs;
        int kind;
    };
    const Case cases[] = {
        {"a folder", Folder(), "F", -1},
        {"a PNG", png, catalogue ? "DF" : "F", FILETYPE_PNG},
        {"a JPEG without metadata", bare, catalogue ? "DFEI" : "FEI", FILETYPE_JPEG},
        {"a camera-raw TIFF with tags", raw, catalogue ? "DFE" : "FE", FILETYPE_CAMERA_RAW},
    };
    for (const Case& c : cases) {
        Show(c.path);
        EXPECT_EQ(Tabs(), c.tabs) << c.name;
        // The folder's -1 means there is no file type to compare.
        if (c.kind >= 0) {
            EXPECT_EQ(Pane()->GetShownFileType(), c.kind) << c.name;
        }
    }
    Pane()->SetSelection(nullptr, nullptr, FALSE, -1);
    EXPECT_EQ(Tabs(), "P");
    EXPECT_EQ(Pane()->GetShownFileType(), -1);
}

TEST_F(PropertiesPaneTest, AnItemIsOwnedOnlyWhenHandedOverAnew) {
    const std::string path = TaggedJpeg("owned.jpg", "Orvalix");
    // A bare pointer and not an ItemPtr, because the last hand-over below makes the pane its
    // owner; freeing it here as well would free it twice.
    FileListItem* item = CreateFileItemForPath(path.c_str());
    ASSERT_NE(item, nullptr);
    Pane()->SetSelection(nullptr, item, FALSE, 0);
    // The same item again, now said to be owned: it stays the caller's.
    Pane()->SetSelection(nullptr, item, TRUE, 0);
    EXPECT_FALSE(Pane()->IsItemOwned());
    // The selection is cleared in between, so that the same pointer then counts as a new item and
    // its ownership flag is heeded.
    Pane()->SetSelection(nullptr, nullptr, FALSE, -1);
    EXPECT_EQ(item->fileType, FILETYPE_JPEG); // still the caller's memory
    // Handed over: the pane frees it when another item comes (checked by the sanitizers).
    Pane()->SetSelection(nullptr, item, TRUE, 0);
    EXPECT_TRUE(Pane()->IsItemOwned());
    Pane()->SetSelection(nullptr, nullptr, FALSE, -1);
    EXPECT_EQ(Pane()->GetItem(), nullptr);
}

TEST_F(PropertiesPaneTest, WritingAllKeepsXmpAndTheFieldsAsRead) {
    const std::string path = TaggedJpeg("keep.jpg", "Orvalix");
    const std::string tags = Tags(path);
    // The raw XMP packet is taken too, since Tags would not notice a packet that was rewritten
    // with the same title.
    const std::string xmp = RunToolChecked(Argv{tool::kExiftool, "-b", "-XMP"}.Add(path));
    ASSERT_FALSE(xmp.empty());
    Show(path);
    Pane()->OnMetadataCommand(kMetadataGridExif, ID_METADATA_WRITE_ALL);
    EXPECT_EQ(Tags(path), tags);
    EXPECT_EQ(RunToolChecked(Argv{tool::kExiftool, "-b", "-XMP"}.Add(path)), xmp);
    // Makes sure the comparison above was not between two texts that both lacked the field; its
    // comma must survive as part of one value.
    EXPECT_NE(tags.find("Doe, John"), std::string::npos) << tags;
}

// Edits typed into the grids reach the file by each grid's own write, and a document's save
// lends them to the copy it writes; the rows not edited stay as they were read.
TEST_F(PropertiesPaneTest, EditsReachTheFileAndTheDocumentsSave) {
    const std::string path = TaggedJpeg("edited.jpg", "Cam");
    Show(path);
    // Row 1 of group 0 is the one exiftool reads back below as Model; row 0, the Make, is left
    // alone to show that it stays.
    Type(Pane()->ExifGrid(), Pane()->ExifGrid().GetRowProperty(0, 1), "Road Model");
    Pane()->OnMetadataCommand(kMetadataGridExif, ID_METADATA_WRITE_PART);
    // Field 25 is read back below as Keywords. The Exif edit is already in the file, so this write
    // must also keep it.
    Type(Pane()->IptcGrid(), Pane()->IptcGrid().GetRowProperty(uint32_t(FindIptcRow(25))),
         "harbour, quay");
    Pane()->OnMetadataCommand(kMetadataGridIptc, ID_METADATA_WRITE_PART);
    const std::string written = RunToolChecked(
        Argv{tool::kExiftool, "-s", "-s"}.Options("-Make -Model -Keywords -By-line").Add(path));
    EXPECT_NE(written.find("Make: Cam"), std::string::npos) << written;
    EXPECT_NE(written.find("Model: Road Model"), std::string::npos) << written;
    EXPECT_NE(written.find("Keywords: harbour, quay"), std::string::npos) << written;
    EXPECT_NE(written.find("By-line: Doe, John"), std::string::npos) << written;

    // In the editor: an edit not written to the file goes with the saved copy.
    ASSERT_TRUE(Open(path));
    ASSERT_NE(Pane()->GetItem(), nullptr);
    // Opening the document gave the pane an item of its own, unlike the one Show lent it.
    EXPECT_TRUE(Pane()->IsItemOwned());
    Type(Pane()->ExifGrid(), Pane()->ExifGrid().GetRowProperty(0, 1), "Saved Model");
    const std::string copy = Folder() + "/saved.jpg";
    // The answer is set up before DoSave, because the dialog runs inside that call. The box is
    // checked explicitly, so the outcome does not depend on how it stood.
    Script().ExpectDialog(IDD_JPEG_OPTIONS, [](ModalRun& run) {
        CheckDlgButton(run.handle, IDC_SAVE_METADATA, BST_CHECKED);
        ClickButton(run.handle, IDOK);
    });
    ASSERT_TRUE(Doc()->DoSave(copy.c_str(), FALSE));
    const std::string saved = RunToolChecked(
        Argv{tool::kExiftool, "-s", "-s"}.Options("-Make -Model -Keywords -Title").Add(copy));
    EXPECT_NE(saved.find("Model: Saved Model"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Make: Cam"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Keywords: harbour, quay"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Title: Evening"), std::string::npos) << saved;
    // The typed model went into the copy alone; the opened file still has its earlier one.
    EXPECT_EQ(Tags(path).find("Saved Model"), std::string::npos);
}

TEST_F(PropertiesPaneTest, RemovalsTakeTheirPartsOnly) {
    struct Case {
        const char* name;
        int grid;
        UINT command;
        bool make, keywords, title;
    };
    // The three flags say what must still be there afterwards: removing the IPTC part takes the
    // keywords and leaves make and title, while removing all leaves none of them.
    const Case cases[] = {
        {"the IPTC part", kMetadataGridIptc, ID_METADATA_REMOVE_PART, true, false, true},
        {"the Exif part", kMetadataGridExif, ID_METADATA_REMOVE_PART, false, true, true},
        {"all", kMetadataGridExif, ID_METADATA_REMOVE_ALL, false, false, false},
    };
    int number = 0;
    auto fileText = [&](int id) {
        char text[256] = {};
        ::GetDlgItemText(Pane()->FilePage().m_hWnd, id, text, sizeof text);
        return std::string(text);
    };
    for (const Case& c : cases) {
        // Each case gets a fresh file, remove0.jpg to remove2.jpg, since the command before has
        // already stripped its own.
        const std::string path = TaggedJpeg("remove" + std::to_string(number++) + ".jpg", "Cam");
        // Written long ago: the rewrite's own time shows as a change of the page.
        const timespec old[2] = {{978307200, 0}, {978307200, 0}};
        // The time is set before Show, so that the page first shows the old one.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        Show(path);
        const std::string modifiedBefore = fileText(IDC_FILE_PROP_MODIFIED);
        Pane()->OnMetadataCommand(c.grid, c.command);
        // The file page shows the file as the rewrite left it.
        char size[64];
        FormatByteSize(size, fs::file_size(path));
        EXPECT_EQ(fileText(IDC_FILE_PROP_SIZE), size) << c.name;
        EXPECT_NE(fileText(IDC_FILE_PROP_MODIFIED), modifiedBefore) << c.name;
        const std::string tags = Tags(path);
        EXPECT_EQ(tags.find("Make: Cam") != std::string::npos, c.make) << c.name << tags;
        EXPECT_EQ(tags.find("Keywords: harbour") != std::string::npos, c.keywords)
            << c.name << tags;
        EXPECT_EQ(tags.find("Title: Evening") != std::string::npos, c.title) << c.name << tags;
        // The pane shows what the file now holds.
        EXPECT_EQ((Pane()->GetRecord().partsPresent & META_IPTC) != 0, c.keywords) << c.name;
        // Searches the validation's output for errors alone; warnings are let pass.
        EXPECT_EQ(RunToolChecked(
                      Argv{tool::kExiftool, "-validate", "-warning", "-s", "-s", "-s"}.Add(path))
                      .find("Error"),
                  std::string::npos)
            << c.name;
    }
}

TEST_F(PropertiesPaneTest, ImportReplacesTheChosenPartsWhole) {
    const std::string target = TaggedJpeg("target.jpg", "Old");
    // Artist and the keyword only-here exist in the target and not in the source. A merge would
    // leave them behind, so their absence below proves that the parts were replaced whole.
    RunToolChecked(Argv{tool::kExiftool}
                       .Options("-q -overwrite_original -Artist=Someone -IPTC:Keywords=only-here")
                       .Add(target));
    const std::string source = Folder() + "/source.jpg";
    ASSERT_TRUE(WritePattern(source, 8, 8));
    RunToolChecked(Argv{tool::kExiftool}
                       .Options("-q -overwrite_original -Make=New -IPTC:Keywords=imported")
                       .Add(source));
    Show(target);

    // Both boxes off: nothing is written.
    const std::string before = FileBytes(target);
    // The answer is scripted first, as the command runs the dialog before it returns.
    Script().ExpectDialog(IDD_IMPORT_METADATA, [&](ModalRun& run) {
        SetDlgItemText(run.handle, IDC_IMPORT_SOURCE, source.c_str());
        CheckDlgButton(run.handle, IDC_IMPORT_EXIF, BST_UNCHECKED);
        CheckDlgButton(run.handle, IDC_IMPORT_IPTC, BST_UNCHECKED);
        ClickButton(run.handle, IDOK);
    });
    Pane()->OnMetadataCommand(kMetadataGridExif, ID_METADATA_IMPORT);
    EXPECT_EQ(FileBytes(target), before);

    Script().ExpectDialog(IDD_IMPORT_METADATA, [&](ModalRun& run) {
        // Both boxes must be on again although the last run switched them off, so the choice is
        // not carried over.
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_IMPORT_EXIF), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_IMPORT_IPTC), static_cast<UINT>(BST_CHECKED));
        SetDlgItemText(run.handle, IDC_IMPORT_SOURCE, source.c_str());
        ClickButton(run.handle, IDOK);
    });
    Pane()->OnMetadataCommand(kMetadataGridExif, ID_METADATA_IMPORT);
    const std::string tags = RunToolChecked(
        Argv{tool::kExiftool, "-s", "-s"}.Options("-Make -Artist -Keywords -Title").Add(target));
    EXPECT_NE(tags.find("Make: New"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("Artist"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Keywords: imported"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("only-here"), std::string::npos) << tags;
    // XMP was not chosen: it stays.
    EXPECT_NE(tags.find("Title: Evening"), std::string::npos) << tags;
    // No copy is left beside the file.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Folder()))
        ++entries;
    // The target and the source; a backup or a temporary file left behind would make three.
    EXPECT_EQ(entries, 2);
}

// The source through the dialog's Browse button: a cancelled choice keeps what was typed, a
// chosen file fills the box and is the one imported.
TEST_F(PropertiesPaneTest, BrowseChoosesTheImportSource) {
    const std::string target = TaggedJpeg("browse-target.jpg", "Old");
    const std::string source = Folder() + "/browsed.jpg";
    ASSERT_TRUE(WritePattern(source, 8, 8));
    RunToolChecked(
        Argv{tool::kExiftool}.Options("-q -overwrite_original -Make=Browsed").Add(source));
    Show(target);
    auto boxText = [](HWND dialog) {
        char text[600] = "";
        GetDlgItemText(dialog, IDC_IMPORT_SOURCE, text, sizeof text);
        return std::string(text);
    };
    Script().ExpectDialog(IDD_IMPORT_METADATA, [&](ModalRun& run) {
        SetDlgItemText(run.handle, IDC_IMPORT_SOURCE, "typed");
        // The file dialog opens on top of the import dialog, so its answer is queued from inside
        // this handler, just before the click that brings it up.
        Script().Expect(MODAL_FILE_DIALOG, [](ModalRun& files) {
            auto* dialog = dynamic_cast<CFileDialog*>(files.window);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->m_bOpenFileDialog);
            dialog->PressCancel();
        });
        ClickButton(run.handle, IDC_IMPORT_BROWSE);
        // The click returns after the file dialog has closed, so the box can be read at once.
        EXPECT_EQ(boxText(run.handle), "typed");
        Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& files) {
            auto* dialog = dynamic_cast<CFileDialog*>(files.window);
            ASSERT_NE(dialog, nullptr);
            dialog->SetFileNameBoxText(source.c_str());
            // PressOK also tells whether the dialog accepted the name.
            EXPECT_TRUE(dialog->PressOK());
        });
        ClickButton(run.handle, IDC_IMPORT_BROWSE);
        EXPECT_EQ(boxText(run.handle), source);
        ClickButton(run.handle, IDOK);
    });
    Pane()->OnMetadataCommand(kMetadataGridExif, ID_METADATA_IMPORT);
    EXPECT_NE(Tags(target).find("Browsed"), std::string::npos) << Tags(target);
}

// A JPEG inside a zip, selected in the archive's listing: its file facts and metadata are
// shown (no catalogue page: it is no file of its own), a write is refused and told, the archive
// is left as it was, and the member stays shown.
TEST_F(PropertiesPaneTest, AnArchiveMemberIsShownButNeverWritten) {
    TaggedJpeg("member.jpg", "Inside");
    const std::string archive = Folder() + "/album.zip";
    RunShellLineChecked("cd " + ShellQuote(Folder()) + " && zip -q album.zip member.jpg");
    ArchiveListing listing;
    ASSERT_NE(listing.Enter(Folder(), "album.zip"), nullptr);
    FileListItem* member = listing.Item("member.jpg");
    ASSERT_NE(member, nullptr);
    // The loose member.jpg still lies in the folder; the flag proves that this item comes from
    // inside the zip.
    ASSERT_TRUE(member->flags & ITEM_ARCHIVE_ENTRY);

    // Gives an empty text when the row is missing or hidden, so the checks below fail with a
    // readable value instead of reading through null.
    auto shownMake = [&] {
        CMFCPropertyGridProperty* make = Pane()->ExifGrid().GetRowProperty(0, 0);
        return make != nullptr && make->IsVisible() ? make->GetValue().text : std::string();
    };
    Pane()->SetSelection(nullptr, member, FALSE, 0);
    // No D is expected here, whether or not a catalogue is open.
    EXPECT_EQ(Tabs(), "FEI");
    EXPECT_EQ(shownMake(), "Inside");
    EXPECT_EQ(Pane()->IptcGrid().GetRowProperty(uint32_t(FindIptcRow(25)))->GetValue().text,
              "harbour");
    std::string name;
    Pane()->FilePage().GetDlgItem(IDC_FILE_PROP_NAME)->GetWindowText(name);
    EXPECT_EQ(name, "member.jpg");

    const std::string bytes = FileBytes(archive);
    Script().ExpectMessageBox(IDOK);
    Pane()->OnMetadataCommand(kMetadataGridExif, ID_METADATA_REMOVE_ALL);
    EXPECT_EQ(Script().messageBoxTexts.size(), 1u);
    // Compared byte by byte, as even a repacked archive with the same contents would count as a
    // write.
    EXPECT_EQ(FileBytes(archive), bytes);
    EXPECT_EQ(Tabs(), "FEI");
    EXPECT_EQ(shownMake(), "Inside");
    // The member belongs to listing, which is destroyed at the end of the test, so the pane lets
    // go of it first.
    Pane()->SetSelection(nullptr, nullptr, FALSE, -1);
}

TEST_F(PropertiesPaneTest, AFileChangedSinceItWasReadIsNotWritten) {
    const std::string path = TaggedJpeg("changed.jpg", "First");
    Show(path);
    // exiftool rewrites the file behind the pane's back, so what the pane read no longer matches
    // the disk.
    RunToolChecked(Argv{tool::kExiftool}.Options("-q -overwrite_original -Make=Second").Add(path));
    const std::string changed = FileBytes(path);
    Script().ExpectMessageBox(IDOK);
    Pane()->OnMetadataCommand(kMetadataGridExif, ID_METADATA_REMOVE_ALL);
    EXPECT_EQ(FileBytes(path), changed);
    // An assertion that stops the test, because the next line reads the first text.
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_NE(Script().messageBoxTexts[0].find(path), std::string::npos);
    // Shown again as it is now: a second command is let through.
    Pane()->OnMetadataCommand(kMetadataGridExif, ID_METADATA_REMOVE_ALL);
    EXPECT_EQ(Tags(path).find("Second"), std::string::npos);

    // A file gone is reported the same way and nothing appears in its place.
    const std::string gone = TaggedJpeg("gone.jpg", "Cam");
    Show(gone);
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    Script().ExpectMessageBox(IDOK);
    Pane()->OnMetadataCommand(kMetadataGridIptc, ID_METADATA_REMOVE_PART);
    EXPECT_FALSE(fs::exists(gone));
    // The texts add up over the test: one from the changed file and one from this. The repeated
    // command in between therefore showed none.
    EXPECT_EQ(Script().messageBoxTexts.size(), 2u);
}

TEST_F(PropertiesPaneTest, ANewCopyCarriesXmpAndProfileOnlyWhenAsked) {
    const std::string path = TaggedJpeg("copy.jpg", "Cam");
    Show(path);
    struct Case {
        uint32_t parts;
        uint32_t present;
    };
    // Each case asks for some parts and must get exactly those: META_XMP alone gives a copy
    // without tags or IPTC, although the shown file has both.
    for (const Case& c :
         {Case{META_XMP, META_XMP}, Case{META_TAGS, META_TAGS},
          Case{META_TAGS | META_IPTC | META_XMP, META_TAGS | META_IPTC | META_XMP}}) {
        MetadataRecord* copy = nullptr;
        EXPECT_TRUE(Pane()->GetMetadata(&copy, TRUE, c.parts)) << c.parts;
        ASSERT_NE(copy, nullptr);
        // META_VISITED_IFDS is masked out, so that those bits do not disturb the comparison of the
        // parts.
        EXPECT_EQ(copy->partsPresent & ~META_VISITED_IFDS, c.present) << c.parts;
        EXPECT_EQ(copy->partsMask, 0u);
        if (c.parts & META_XMP) {
            // Compared by length and not as C strings, so a zero byte in the packet would not cut
            // the check short.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->xmp), copy->xmpLength),
                      std::string(reinterpret_cast<const char*>(Pane()->GetRecord().xmp),
                                  Pane()->GetRecord().xmpLength));
        }
        // The copy is the caller's and goes in two steps: FreeMetadata needs the record to reach
        // what it holds, so the record itself is freed last.
        FreeMetadata(copy);
        std::free(copy);
    }
}

} // namespace properties_pane_test
} // namespace
