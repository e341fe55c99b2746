#include "app/ui/PropertiesPane.h"

#include "browser/FileItems.h"
#include "browser/ui/FolderController.h"
#include "core/AppServices.h"
#include "core/Arrays.h"
#include "core/ErrorMessages.h"
#include "core/FileByteStream.h"
#include "core/RasterImage.h"
#include "core/ui/DialogHelpers.h"
#include "formats/FileTypeDetection.h"
#include "formats/raw/CameraRaw.h"
#include "metadata/IptcData.h"
#include "metadata/IptcFields.h"
#include "metadata/MetadataReader.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinShell.h"
#include "viewers/ui/ContentViewer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Every part but the ICC profile: what "all metadata" means to the grids' commands.
constexpr uint32_t kAllButProfile = 0xFFFFFFEFu;
// The parts the pane reads: tags, XMP, IPTC and the ICC profile; extended XMP is not read.
constexpr uint32_t kShownParts = META_TAGS | META_XMP | META_IPTC | META_ICC_PROFILE;
constexpr int kMaxSourcePath = 259;

struct RecordDeleter {
    void operator()(MetadataRecord* record) const {
        FreeMetadata(record);
        std::free(record);
    }
};
using HeapRecord = std::unique_ptr<MetadataRecord, RecordDeleter>;

// The kind of the stream's file, a TIFF that the camera-raw decoder accepts counting as camera
// raw. The stream stands where it stood before.
FileType DetectShownKind(CByteStream* stream, int32_t cached) {
    FileType kind = cached >= 0 ? static_cast<FileType>(cached) : DetectFileType(stream);
    if (kind == FILETYPE_TIFF) {
        const int64_t start = stream->Tell();
        CRasterImage probe(nullptr, LOADFLAG_COUNT_PAGES, 1);
        if (LoadCameraRawImage(&probe, stream, nullptr) == 0)
            kind = FILETYPE_CAMERA_RAW;
        (void)stream->Seek(start, 0); // a failed seek shows in the read that follows
    }
    return kind;
}

// A JPEG's Exif segment is at most 64 KiB: a buffer of that size reads the head of a camera's
// picture (Exif with its thumbnail and maker notes, then IPTC) in one read, and the readers'
// jumps to IFD offsets inside the segment stay in the buffer.
constexpr int32_t kHeadBufferBytes = 64 * 1024;

// A stream on the item's content: its controller's (archive members) or a file's.
CByteStream* MakeItemStream(FileListItem* item) {
    if (item->controller != nullptr)
        return item->controller->CreateItemStream(item->sourceEntry);
    return new (std::nothrow) CFileByteStream(kHeadBufferBytes);
}

} // namespace

IMPLEMENT_DYNAMIC(CPropertiesEmptyPage, CDialog)

IMPLEMENT_DYNAMIC(CImportMetadataDlg, CDialog)

BEGIN_MESSAGE_MAP(CImportMetadataDlg, CDialog)
ON_BN_CLICKED(IDC_IMPORT_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CImportMetadataDlg::CImportMetadataDlg(CWnd* parent) : CDialog(IDD_IMPORT_METADATA, parent) {}

BOOL CImportMetadataDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CheckDlgButton(IDC_IMPORT_EXIF, m_exif ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_IMPORT_IPTC, m_iptc ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CImportMetadataDlg::OnBrowse() {
    char path[4096] = "";
    if (PromptOpenFileName(path, sizeof path, IDS_FILTER_ALL_FILES, IDS_FILTER_ALL_FILES_PATTERN,
                           IDS_OPEN_TITLE, this))
        SetDlgItemText(IDC_IMPORT_SOURCE, path);
}

void CImportMetadataDlg::OnOK() {
    m_exif = IsDlgButtonChecked(IDC_IMPORT_EXIF) == BST_CHECKED;
    m_iptc = IsDlgButtonChecked(IDC_IMPORT_IPTC) == BST_CHECKED;
    std::string text;
    if (CWnd* edit = GetDlgItem(IDC_IMPORT_SOURCE))
        edit->GetWindowText(text);
    m_path = !text.empty() && text.size() <= kMaxSourcePath ? text : std::string();
    CDialog::OnOK();
}

IMPLEMENT_DYNAMIC(CPropertiesPane, CDockablePane)

BEGIN_MESSAGE_MAP(CPropertiesPane, CDockablePane)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

CPropertiesPane::CPropertiesPane() = default;

CPropertiesPane::~CPropertiesPane() {
    FreeRecord();
}

const char* CPropertiesPane::ItemPath(const FileListItem* item) {
    if (item == nullptr)
        return nullptr;
    return (item->flags & ITEM_PIDL) ? ILGetPath(item->path) : item->path;
}

const char* CPropertiesPane::MetadataPath(const FileListItem* item) {
    if (item == nullptr || (item->flags & ITEM_FOLDER))
        return nullptr;
    // An archive's member is read through its archive, by its name there.
    if (item->flags & ITEM_ARCHIVE_ENTRY)
        return item->path;
    return (item->flags & ITEM_FILESYSTEM) ? ItemPath(item) : nullptr;
}

void CPropertiesPane::FreeRecord() {
    // The IPTC grid's parsed block points into the record's block: it goes first.
    m_iptcGrid.FreeData();
    FreeMetadata(&m_record);
    m_record = MetadataRecord{};
    m_identityKnown = false;
}

int CPropertiesPane::OnCreate(LPCREATESTRUCT create) {
    if (CDockablePane::OnCreate(create) == -1)
        return -1;
    const RECT none = {0, 0, 0, 0};
    if (!m_tabs.Create(CMFCTabCtrl::STYLE_3D_VS2005, none, this, ID_PANE_PROPERTIES_TABS,
                       CMFCTabCtrl::LOCATION_BOTTOM, FALSE))
        return -1;
    m_exifGrid.SetMetadataOwner(this);
    m_iptcGrid.SetMetadataOwner(this);
    const DWORD visibleChild = WS_CHILD | WS_VISIBLE;
    if (!m_databaseStack.Create(&m_tabs, visibleChild | WS_VSCROLL, none,
                                ID_PROPERTIES_DATABASE_STACK) ||
        !m_fileStack.Create(&m_tabs, visibleChild | WS_VSCROLL, none, ID_PROPERTIES_FILE_STACK))
        return -1;
    m_databaseStack.SetWindowText("Database Property");
    m_fileStack.SetWindowText("File Property");
    if (!m_exifGrid.Create(visibleChild, none, &m_tabs, ID_PROPERTIES_EXIF_GRID) ||
        !m_iptcGrid.Create(visibleChild, none, &m_tabs, ID_PROPERTIES_IPTC_GRID))
        return -1;
    if (!m_databasePage.Create(&m_databaseStack) || !m_filePage.Create(&m_fileStack) ||
        !m_emptyPage.Create(IDD_PROPERTIES_EMPTY, &m_tabs))
        return -1;
    if (m_databaseStack.AddSection(&m_databasePage, -1, nullptr, 0, 0, 0) < 0 ||
        m_fileStack.AddSection(&m_filePage, -1, nullptr, 0, 0, 0) < 0)
        return -1;
    std::string databaseLabel, fileLabel, emptyLabel;
    AfxLoadString(IDS_PROPERTIES_DATABASE_TAB, databaseLabel);
    AfxLoadString(IDS_PROPERTIES_FILE_TAB, fileLabel);
    AfxLoadString(IDS_PROPERTIES_EMPTY_TAB, emptyLabel);
    m_tabs.AddTab(&m_databaseStack, databaseLabel.c_str(), static_cast<UINT>(-1), FALSE);
    m_tabs.AddTab(&m_fileStack, fileLabel.c_str(), static_cast<UINT>(-1), FALSE);
    m_tabs.AddTab(&m_exifGrid, "EXIF", static_cast<UINT>(-1), FALSE);
    m_tabs.AddTab(&m_iptcGrid, "IPTC", static_cast<UINT>(-1), FALSE);
    m_tabs.AddTab(&m_emptyPage, emptyLabel.c_str(), static_cast<UINT>(-1), FALSE);
    for (int tab = 0; tab < m_tabs.GetTabsNum(); ++tab)
        m_tabs.ShowTab(tab, FALSE, FALSE, FALSE);
    m_tabs.ShowTab(PROPERTIES_TAB_EMPTY, TRUE, TRUE, FALSE);
    return 0;
}

void CPropertiesPane::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    if (m_tabs.m_hWnd != nullptr)
        m_tabs.SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPropertiesPane::SetLinkedWnd(CWnd* fileList) {
    m_databasePage.SetLinkedWnd(fileList);
}

int CPropertiesPane::GetShownFileType() const {
    return m_item != nullptr ? m_item->fileType : -1;
}

void CPropertiesPane::SetSelection(CContentViewer* viewer, FileListItem* item, BOOL owned,
                                   int page) {
    m_page = page;
    if (item != m_item) {
        m_ownedItem.reset(item != nullptr && owned ? item : nullptr);
        m_item = item;
    }
    if (m_hWnd == nullptr)
        return;
    if (item != nullptr) {
        m_tabs.ShowTab(PROPERTIES_TAB_EMPTY, FALSE, FALSE, FALSE);
        const bool plainFile =
            (item->flags & ITEM_FILESYSTEM) && !(item->flags & (ITEM_FOLDER | ITEM_ARCHIVE_ENTRY));
        const char* path = plainFile ? ItemPath(item) : nullptr;
        sqlite3* catalog = plainFile ? GetAppCatalog() : nullptr;
        // A file the catalogue cannot read shows an empty page.
        (void)m_databasePage.SetFile(path, catalog);
        m_tabs.ShowTab(PROPERTIES_TAB_DATABASE, catalog != nullptr, FALSE, FALSE);

        for (int section = m_fileStack.GetSectionCount() - 1; section >= 1; --section)
            (void)m_fileStack.RemoveSectionAt(section, FALSE); // section is in range
        if (viewer != nullptr)
            (void)viewer->AddInfoPage(&m_fileStack); // a viewer without pages adds none
        m_fileStack.RecalcLayout();
        m_filePage.ShowItem(item);
        m_tabs.ShowTab(PROPERTIES_TAB_FILE, TRUE, FALSE, FALSE);

        LoadMetadata(MetadataPath(item), item, page);
    } else {
        for (int tab = 0; tab < m_tabs.GetTabsNum(); ++tab)
            m_tabs.ShowTab(tab, FALSE, FALSE, FALSE);
        m_tabs.ShowTab(PROPERTIES_TAB_EMPTY, TRUE, FALSE, FALSE);
    }
    m_tabs.RecalcLayout();
}

void CPropertiesPane::LoadMetadata(const char* path, FileListItem* item, int page) {
    if (m_record.partsPresent != 0 || m_record.tags != nullptr)
        FreeRecord();
    uint32_t shown = 0;
    std::unique_ptr<CByteStream> stream;
    if (path != nullptr && item != nullptr)
        stream.reset(MakeItemStream(item));
    if (stream != nullptr && stream->Open(path, GENERIC_READ)) {
        // Taken before the read: a change between the two is caught when the file is written.
        const bool plainFile = item->controller == nullptr || !(item->flags & ITEM_ARCHIVE_ENTRY);
        m_identityKnown = plainFile && GetMetadataFileIdentity(path, &m_identity);
        const FileType kind = DetectShownKind(stream.get(), item->fileType);
        item->fileType = kind;
        m_record.partsMask = kShownParts;
        const MetadataKindParts parts = MetadataPartsOf(kind);
        // What was read before an error is shown.
        (void)ReadMetadata(&m_record, stream.get(), kind, page < 0 ? 0 : page);
        // A kind the pane writes shows both grids, empty ones too, so that fields can be added;
        // another shows what its file holds.
        constexpr uint32_t kGrids = META_TAGS | META_IPTC;
        shown = (parts.written & kGrids) | (m_record.partsPresent & parts.read & kGrids);
        // A grid that cannot show the record stays empty.
        (void)m_exifGrid.ShowMetadata(&m_record);
        (void)m_iptcGrid.ShowMetadata(&m_record);
    }
    m_tabs.ShowTab(PROPERTIES_TAB_EXIF, (shown & META_TAGS) != 0, FALSE, FALSE);
    m_tabs.ShowTab(PROPERTIES_TAB_IPTC, (shown & META_IPTC) != 0, FALSE, FALSE);
}

BOOL CPropertiesPane::GetMetadata(MetadataRecord** out, BOOL newCopy, uint32_t parts) {
    MetadataRecord* record = &m_record;
    if (newCopy) {
        record = static_cast<MetadataRecord*>(std::calloc(1, sizeof(MetadataRecord)));
        if (record == nullptr) {
            *out = nullptr;
            return FALSE;
        }
    }
    *out = record;
    if (parts & META_TAGS) {
        if (record->tags == nullptr) {
            record->tags = CreateTagTable();
            if (record->tags == nullptr)
                return FALSE;
            record->partsPresent |= META_TAGS;
        }
        if (!m_exifGrid.StoreEdits(record->tags))
            return FALSE;
    }
    if (parts & META_IPTC) {
        if (!m_iptcGrid.IsBuilt())
            return FALSE;
        IptcDatasetList built;
        if (!m_iptcGrid.BuildIptcList(&built, m_iptcGrid.IsUtf8()))
            return FALSE;
        // The datasets the grid has no row for go back as they were read, after its own.
        const IptcData* asRead = m_iptcGrid.GetIptcData();
        if (const RecordArray* application = asRead->lists[1]) {
            for (int32_t i = 0; i < application->count; ++i) {
                const auto* item = static_cast<const IptcDataset*>(RecordArrayAt(application, i));
                if (!IsIptcGridDataset(item->dataset) &&
                    RecordArrayInsert(built.list, -1, item) < 0) {
                    FreeIptcDatasetList(&built);
                    return FALSE;
                }
            }
        }
        IptcData copy = *asRead;
        copy.lists[1] = built.list;
        uint8_t* block = nullptr;
        uint32_t length = 0;
        const uint32_t serialised = BuildIptcBlock(&block, &length, &copy);
        FreeIptcDatasetList(&built);
        if (serialised != 0)
            return FALSE;
        // The grid's parsed block points into the block about to go: it is parsed again from
        // the new one, the rows and the user's changes staying as they are.
        if (record == &m_record)
            FreeIptcData(m_iptcGrid.GetIptcData());
        std::free(record->iptc);
        record->iptc = block;
        record->iptcLength = length;
        record->partsPresent |= META_IPTC;
        if (record == &m_record && ParseIptcBlock(m_iptcGrid.GetIptcData(), record) != 0)
            return FALSE;
    }
    if (record == &m_record)
        return TRUE;
    if ((parts & META_XMP) && (m_record.partsPresent & META_XMP) && m_record.xmp != nullptr) {
        record->xmp =
            static_cast<uint8_t*>(std::malloc(m_record.xmpLength ? m_record.xmpLength : 1));
        if (record->xmp == nullptr)
            return FALSE;
        std::memcpy(record->xmp, m_record.xmp, m_record.xmpLength);
        record->xmpLength = m_record.xmpLength;
        record->partsPresent |= META_XMP;
    }
    if ((parts & META_ICC_PROFILE) && (m_record.partsPresent & META_ICC_PROFILE) &&
        m_record.iccProfile != nullptr) {
        const uint32_t size = m_record.iccProfileLength;
        record->iccProfile = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        if (record->iccProfile == nullptr)
            return FALSE;
        std::memcpy(record->iccProfile, m_record.iccProfile, size);
        record->iccProfileLength = size;
        record->partsPresent |= META_ICC_PROFILE;
    }
    return TRUE;
}

uint32_t CPropertiesPane::SaveMetadataToFile(FileListItem* item, int page, MetadataRecord* record) {
    MetadataRecord* steps[1] = {record};
    return SaveMetadataSteps(item, page, steps, 1);
}

uint32_t CPropertiesPane::SaveMetadataSteps(FileListItem* item, int page,
                                            MetadataRecord* const* records, int count) {
    // Only a file of its own is written: an archive's member is read through the archive.
    if (item == nullptr || !(item->flags & ITEM_FILESYSTEM) ||
        (item->flags & (ITEM_FOLDER | ITEM_ARCHIVE_ENTRY)))
        return ERR_UNSUPPORTED;
    const char* path = ItemPath(item);
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    FileType kind;
    {
        CFileByteStream stream;
        if (!stream.Open(path, GENERIC_READ))
            return stream.error != 0 ? stream.error : static_cast<uint32_t>(ERROR_FILE_NOT_FOUND);
        kind = DetectShownKind(&stream, item->fileType);
        (void)stream.Close(); // read only: its close has nothing to say
    }
    item->fileType = kind;
    if (MetadataPartsOf(kind).written == 0)
        return ERR_UNSUPPORTED;
    return RewriteMetadataFileSteps(path, kind, records, count, page < 0 ? 0 : page,
                                    m_identityKnown ? &m_identity : nullptr);
}

void CPropertiesPane::ReportWriteFailure(uint32_t code) {
    if (code == 0 || m_item == nullptr)
        return;
    const char* path = ItemPath(m_item);
    std::string format;
    std::string text;
    char message[1024];
    if (code == ERR_METADATA_FILE_CHANGED) {
        AfxLoadString(IDS_METADATA_CHANGED, format);
        std::snprintf(message, sizeof message, format.c_str(), path != nullptr ? path : "");
    } else {
        AfxLoadString(IDS_METADATA_WRITE_FAILED, format);
        std::snprintf(message, sizeof message, format.c_str(), path != nullptr ? path : "",
                      LoadErrorMessage(code).c_str());
    }
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
}

void CPropertiesPane::RewriteAndReload(MetadataRecord* const* records, int count) {
    const uint32_t result = SaveMetadataSteps(m_item, m_page, records, count);
    ReportWriteFailure(result);
    // The rewrite changed the file's size and times as well: the file page shows them anew,
    // whatever became of the write.
    if ((m_item->flags & ITEM_FILESYSTEM) && !(m_item->flags & ITEM_ARCHIVE_ENTRY) &&
        RefreshItemFacts(m_item, ItemPath(m_item)))
        m_filePage.ShowItem(m_item);
    LoadMetadata(MetadataPath(m_item), m_item, m_page);
    m_tabs.RecalcLayout();
}

void CPropertiesPane::OnMetadataCommand(int grid, UINT id) {
    if (m_item == nullptr)
        return;
    const uint32_t part = grid == kMetadataGridExif ? META_TAGS : META_IPTC;
    switch (id) {
    case ID_METADATA_WRITE_PART:
    case ID_METADATA_WRITE_ALL: {
        // The pane never edits XMP: leaving it out of the mask keeps the file's XMP segments,
        // extended ones included, byte for byte.
        const uint32_t parts =
            id == ID_METADATA_WRITE_PART ? part : kAllButProfile & ~(META_XMP | META_XMP_EXTENDED);
        MetadataRecord* raw = nullptr;
        const BOOL got = GetMetadata(&raw, TRUE, parts);
        HeapRecord record(raw);
        if (!got)
            return;
        record->partsMask = parts;
        MetadataRecord* steps[1] = {record.get()};
        RewriteAndReload(steps, 1);
        break;
    }
    case ID_METADATA_REMOVE_PART:
    case ID_METADATA_REMOVE_ALL: {
        MetadataRecord empty{};
        empty.partsMask = id == ID_METADATA_REMOVE_PART ? part : kAllButProfile;
        MetadataRecord* steps[1] = {&empty};
        RewriteAndReload(steps, 1);
        break;
    }
    case ID_METADATA_IMPORT:
        ImportMetadata();
        break;
    default:
        break;
    }
}

void CPropertiesPane::ImportMetadata() {
    CImportMetadataDlg dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    const uint32_t chosen = (dialog.m_exif ? META_TAGS : 0) | (dialog.m_iptc ? META_IPTC : 0);
    if (chosen == 0 || dialog.m_path.empty())
        return;
    HeapRecord source(static_cast<MetadataRecord*>(std::calloc(1, sizeof(MetadataRecord))));
    if (source == nullptr)
        return;
    {
        CFileByteStream stream;
        if (!stream.Open(dialog.m_path.c_str(), GENERIC_READ))
            return;
        const FileType kind = DetectShownKind(&stream, -1);
        source->partsMask = chosen;
        if (ReadMetadata(source.get(), &stream, kind, m_page < 0 ? 0 : m_page) != 0)
            return;
    }
    // A part the file and the source both hold is replaced whole: the file's is removed first,
    // in the same copy that then takes the source's, so that no old tag stays behind.
    MetadataRecord removal{};
    removal.partsMask = chosen & m_record.partsPresent & source->partsPresent;
    source->partsMask = chosen;
    MetadataRecord* steps[2] = {&removal, source.get()};
    if (removal.partsMask != 0)
        RewriteAndReload(steps, 2);
    else
        RewriteAndReload(steps + 1, 1);
}
