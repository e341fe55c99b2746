// The properties pane on the right of the main window: the selected item's catalogue fields,
// file facts (with the viewer's own information pages below them), Exif and IPTC fields, each a
// tab that shows only when it applies. It is where metadata is edited and written back, and what
// the document's save takes the edited metadata from.
#pragma once

#include "browser/FileItems.h"
#include "browser/ui/DatabasePropertyDlg.h"
#include "browser/ui/FilePropertyDlg.h"
#include "core/ScopeGuard.h"
#include "metadata/MetadataFile.h"
#include "metadata/MetadataRecord.h"
#include "metadata/ui/ExifPropertyCtrl.h"
#include "metadata/ui/IptcPropertyCtrl.h"
#include "metadata/ui/MetadataGridOwner.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/MFCTabCtrl.h"
#include "resources/ResourceIds.h"
#include "ui/controls/PanelStackWnd.h"

#include <memory>
#include <string>

class CContentViewer;

// The placeholder page shown while nothing is selected (template 255).
class CPropertiesEmptyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertiesEmptyPage)
public:
    CPropertiesEmptyPage() : CDialog(IDD_PROPERTIES_EMPTY) {}
    // A page inside a pane is never ended by Enter or Esc.
    void OnOK() override {}
    void OnCancel() override {}
};

// The import dialog (template 291): the parts to import and the file they come from.
class CImportMetadataDlg : public CDialog {
    DECLARE_DYNAMIC(CImportMetadataDlg)
    DECLARE_MESSAGE_MAP()
public:
    explicit CImportMetadataDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnBrowse();

    BOOL m_exif = TRUE;
    BOOL m_iptc = TRUE;
    // The source; empty unless the edit held 1 to 259 characters.
    std::string m_path;
};

// The pane's tabs, in their order.
enum PropertiesTab {
    PROPERTIES_TAB_DATABASE = 0,
    PROPERTIES_TAB_FILE = 1,
    PROPERTIES_TAB_EXIF = 2,
    PROPERTIES_TAB_IPTC = 3,
    PROPERTIES_TAB_EMPTY = 4,
};

class CPropertiesPane : public CDockablePane, public CMetadataGridOwner {
    DECLARE_DYNAMIC(CPropertiesPane)
    DECLARE_MESSAGE_MAP()
public:
    CPropertiesPane();
    ~CPropertiesPane() override;

    // The file list whose selection the database page's apply action writes to.
    void SetLinkedWnd(CWnd* fileList);
    // Shows the item (null: nothing) in every tab. viewer adds its information pages to the file
    // tab; an owned item is freed with free once replaced or when the pane goes.
    void SetSelection(CContentViewer* viewer, FileListItem* item, BOOL owned, int page);
    // The shown file's metadata with the user's edits: the pane's own record (newCopy FALSE; not
    // to be freed) or a new one the caller frees with FreeMetadata and free, even on failure.
    [[nodiscard]] BOOL GetMetadata(MetadataRecord** out, BOOL newCopy, uint32_t parts);
    // Reads the metadata of the item's file into the pane's record and shows it in the grids.
    void LoadMetadata(const char* path, FileListItem* item, int page);
    // Writes record into the item's file; 0 or the error. A file changed since the pane read it
    // is left alone (ERR_METADATA_FILE_CHANGED).
    [[nodiscard]] uint32_t SaveMetadataToFile(FileListItem* item, int page, MetadataRecord* record);

    // CMetadataGridOwner: the commands of the grids' context menu.
    void OnMetadataCommand(int grid, UINT id) override;
    int GetShownFileType() const override;

    // What the pane holds, for its holders and tests.
    FileListItem* GetItem() const { return m_item; }
    BOOL IsItemOwned() const { return m_ownedItem != nullptr; }
    int GetPage() const { return m_page; }
    const MetadataRecord& GetRecord() const { return m_record; }
    CMFCTabCtrl& Tabs() { return m_tabs; }
    CFilePropertyDlg& FilePage() { return m_filePage; }
    CDatabasePropertyDlg& DatabasePage() { return m_databasePage; }
    CPanelStackWnd& FileStack() { return m_fileStack; }
    CExifPropertyCtrl& ExifGrid() { return m_exifGrid; }
    CIptcPropertyCtrl& IptcGrid() { return m_iptcGrid; }

    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);

private:
    void FreeRecord();
    // The path of the item's file: its id list's or its text; null for none.
    static const char* ItemPath(const FileListItem* item);
    // What the item's metadata is read by: a file's path, an archive member's name in its
    // archive; null for folders and other items.
    static const char* MetadataPath(const FileListItem* item);
    void ImportMetadata();
    // Writes the records in turn into one copy of the item's file that then replaces it.
    [[nodiscard]] uint32_t SaveMetadataSteps(FileListItem* item, int page,
                                             MetadataRecord* const* records, int count);
    // Writes and, whatever the result, shows the file again; a failure is told once.
    void RewriteAndReload(MetadataRecord* const* records, int count);
    void ReportWriteFailure(uint32_t code);

    MetadataRecord m_record{};
    CMFCTabCtrl m_tabs;
    CPanelStackWnd m_databaseStack;
    CPanelStackWnd m_fileStack;
    CExifPropertyCtrl m_exifGrid;
    CIptcPropertyCtrl m_iptcGrid;
    CPropertiesEmptyPage m_emptyPage;
    CDatabasePropertyDlg m_databasePage;
    CFilePropertyDlg m_filePage;
    FileListItem* m_item = nullptr;
    // m_item again when the pane was handed it to keep (a block from malloc).
    std::unique_ptr<FileListItem, FreeDeleter> m_ownedItem;
    int m_page = -1;
    // What the shown file was when the pane read it: a rewrite touches only that file.
    MetadataFileIdentity m_identity{};
    bool m_identityKnown = false;
};
