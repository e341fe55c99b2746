/*
 * Lets the user choose the files of a batch job, the folder and format for the results, and what
 * happens when a file exists. OnInitDialog fills the controls, and the handlers then update the
 * members and refill what depends on them. Source, filter and subfolder changes go through
 * RefillSourceList, format changes through OnFormatChange. Both report to the parent sheet with
 * TellSheetValidity, and CollectListedItems hands over the listed names. The extension, save
 * options and options dialog belong to one format and are dropped together.
 */
#include "editing/ui/BatchSelectFilesPage.h"

#include "core/PathHelpers.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/PageMessages.h"
#include "editing/ui/DialogLists.h"
#include "formats/FileTypeDetection.h"
#include "formats/FileTypeFilters.h"
#include "platform/framework/DataExchange.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"
#include "resources/ResourceIds.h"

#include <cstdlib>
#include <cstring>

// Starting values for the next page: the constructor copies these three and only RememberChoices
// writes them back, so changes on a page stay local until that call.
std::string g_batchSourceFolder;
std::string g_batchOutputFolder;
int32_t g_batchFilterIndex = 0;

// Builds the filter mask for the formats able to store a kind of image. Grey with 16 bits and
// alpha, for example, gives FILTER_MASK_GREY with the 16-bit and alpha flags added.
uint32_t OutputFormatMask(PixelFormat format, int32_t bitsPerChannel, int32_t alpha) {
    uint32_t mask;
    switch (format) {
    case PIXEL_BILEVEL:
        mask = FILTER_MASK_BILEVEL;
        break;
    case PIXEL_PALETTE:
        mask = FILTER_MASK_PALETTE;
        break;
    case PIXEL_GREY:
        mask = FILTER_MASK_GREY;
        break;
    case PIXEL_LAB:
        mask = FILTER_MASK_LAB;
        break;
    case PIXEL_CMYK:
        mask = FILTER_MASK_CMYK;
        break;
    // Any pixel format not named above counts as RGB.
    default:
        mask = FILTER_MASK_RGB;
        break;
    }
    if (bitsPerChannel == 16)
        mask |= FILTER_MASK_16_BITS;
    if (alpha) {
        // RGB with alpha is a kind of its own; the others only narrow the list to formats that
        // keep an alpha channel at all.
        if (mask == FILTER_MASK_RGB)
            mask = FILTER_MASK_RGB_ALPHA;
        else
            mask |= FILTER_MASK_ALPHA;
    }
    return mask;
}

IMPLEMENT_DYNAMIC(CSelectFilesPage, CPropertyPage)

BEGIN_MESSAGE_MAP(CSelectFilesPage, CPropertyPage)
ON_BN_CLICKED(IDC_SELECT_SOURCE_BROWSE, OnBrowseSource)
ON_BN_CLICKED(IDC_SELECT_OUTPUT_BROWSE, OnBrowseOutput)
ON_BN_CLICKED(IDC_SELECT_SUBFOLDERS, OnSubfoldersClicked)
ON_BN_CLICKED(IDC_SELECT_OPTIONS, OnSaveOptions)
ON_CBN_SELCHANGE(IDC_SELECT_FILTER, OnFilterChange)
ON_CBN_SELCHANGE(IDC_SELECT_FORMAT, OnFormatChange)
ON_CBN_SELCHANGE(IDC_SELECT_EXISTS_MODE, OnExistsModeChange)
ON_MESSAGE(UM_QUERY_PAGE_VALID, OnQueryPageValid)
ON_MESSAGE(UM_FILE_COUNT_CHANGED, OnFileCountChanged)
END_MESSAGE_MAP()

CSelectFilesPage::CSelectFilesPage()
    : CPropertyPage(IDD_SELECT_FILES), m_sourceFolder(g_batchSourceFolder),
      m_filterIndex(g_batchFilterIndex), m_outputFolder(g_batchOutputFolder) {
    // The sheet reads the list when it collects a job, whether or not the page was ever shown.
    m_psp.dwFlags |= PSP_PREMATURE;
    m_fileList.m_notify = 1;
    m_filterPairs.Init(1024, 10);
    m_patterns.Init(256, 10);
    m_formatPairs.Init(1024, 10);
}

// The options record belongs to the page and is released with free, so an options dialog must
// allocate it with malloc or its relatives.
CSelectFilesPage::~CSelectFilesPage() {
    std::free(m_saveOptions);
}

void CSelectFilesPage::RememberChoices() const {
    g_batchSourceFolder = m_sourceFolder;
    g_batchOutputFolder = m_outputFolder;
    g_batchFilterIndex = m_filterIndex;
}

// The window test comes first because the list has no rows to count before it is created. Folder
// rows count as well as files. An empty m_extension means that no output format is usable.
bool CSelectFilesPage::IsPageValid() const {
    return m_fileList.m_hWnd != nullptr && m_fileList.GetItemCount() > 0 &&
           !m_outputFolder.empty() && m_extension[0] != '\0';
}

void CSelectFilesPage::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_SELECT_FILES, m_fileList);
}

BOOL CSelectFilesPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    ::CheckDlgButton(m_hWnd, IDC_SELECT_SUBFOLDERS, m_includeSubfolders ? BST_CHECKED : 0);
    ::SetDlgItemText(m_hWnd, IDC_SELECT_SOURCE_FOLDER, m_sourceFolder.c_str());

    // A failed build may leave some entries behind, so the list is emptied and the page goes on
    // with no filters.
    m_filterPairs.Clear();
    if (BuildFileFilters(&m_filterPairs, FILTER_MASK_ALL_FORMATS, 1) != 0)
        m_filterPairs.Clear();
    // Entries alternate between a name and its patterns: filter i has its patterns at i * 2 + 1,
    // so filter 2 uses entry 5.
    const int32_t filters = m_filterPairs.count / 2;
    // The index may come from an earlier page. The upper limit must be applied first: with no
    // filters it gives -1, which the next test raises to 0.
    if (m_filterIndex >= filters)
        m_filterIndex = filters - 1;
    if (m_filterIndex < 0)
        m_filterIndex = 0;
    FillComboFromPairs(&m_filterPairs, m_hWnd, IDC_SELECT_FILTER, m_filterIndex);
    m_patterns.Clear();
    // A filter that yields no pattern lists every file, as "all files" does.
    if (filters > 0)
        (void)ParsePatternList(&m_patterns, m_filterPairs.GetAt(m_filterIndex * 2 + 1));
    RefillSourceList();

    ::SetDlgItemText(m_hWnd, IDC_SELECT_OUTPUT_FOLDER, m_outputFolder.c_str());
    // The row number is used directly as m_existsMode, so the order of these strings fixes the
    // meaning of its values.
    FillDialogList(m_hWnd, IDC_SELECT_EXISTS_MODE,
                   {IDS_EXISTS_KEEP, IDS_EXISTS_REPLACE, IDS_EXISTS_NUMBER});
    ::SendDlgItemMessage(m_hWnd, IDC_SELECT_EXISTS_MODE, CB_SETCURSEL,
                         static_cast<WPARAM>(m_existsMode), 0);

    // With fixed formats m_formatPairs is used as it stands and never rebuilt here. OnFormatChange
    // is called by hand because selecting a row by program sends no CBN_SELCHANGE.
    if (m_fixedFormats) {
        FillComboFromPairs(&m_formatPairs, m_hWnd, IDC_SELECT_FORMAT, 0);
        OnFormatChange();
    } else {
        RefillOutputFormats(m_pixelFormat, m_bitsPerChannel, m_alpha);
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SELECT_OPTIONS), m_showSaveOptions != nullptr);
    TellSheetValidity();
    // Set last, so that the format code above leaves the options button and the sheet alone until
    // both have been brought up to date once, just before this.
    m_initialised = 1;
    return TRUE;
}

// The page goes in lParam as a CPropertyPage pointer; the cast before reinterpret_cast matters,
// since the receiver can only turn the value back into that same type.
void CSelectFilesPage::TellSheetValidity() {
    if (HWND sheet = ::GetParent(m_hWnd))
        ::SendMessage(sheet, UM_PAGE_VALIDITY_CHANGED, IsPageValid() ? 1 : 0,
                      reinterpret_cast<LPARAM>(static_cast<CPropertyPage*>(this)));
}

void CSelectFilesPage::UpdateCountText() {
    ::SetDlgItemText(m_hWnd, IDC_SELECT_COUNT,
                     FormatCountText(IDS_SELECT_COUNT, m_fileList.GetItemCount()).c_str());
}

// Fills the list from the current folder, patterns and subfolder choice, so callers must set those
// first. Drawing is off meanwhile to avoid a repaint for each row.
void CSelectFilesPage::RefillSourceList() {
    if (m_fileList.m_hWnd == nullptr)
        return;
    m_fileList.SendMessage(WM_SETREDRAW, FALSE);
    m_fileList.DeleteAllItems();
    // Without subfolders the folders are left out of the list altogether, whatever the filter.
    (void)m_fileList.FillFromFolder( // the count shows in the list itself
        m_sourceFolder.c_str(), &m_patterns, m_includeSubfolders ? 0 : FILE_ATTRIBUTE_DIRECTORY);
    m_fileList.SendMessage(WM_SETREDRAW, TRUE);
    m_fileList.Invalidate();
    TellSheetValidity();
    UpdateCountText();
}

// Sorts the rows into files and folders. Either list may be null: rows of that kind are then
// passed over without counting as a failure. Gives 1 only if there was at least one row and every
// wanted name was stored; after a 0 the lists may still hold part of the names.
int CSelectFilesPage::CollectListedItems(StringList* files, StringList* folders) {
    if (files != nullptr)
        files->Clear();
    if (folders != nullptr)
        folders->Clear();
    const int rows = m_fileList.m_hWnd != nullptr ? m_fileList.GetItemCount() : 0;
    bool complete = true;
    for (int row = 0; row < rows; ++row) {
        // The item data of a row holds the file attributes, which tell a folder from a file.
        const bool folder = (m_fileList.GetItemData(row) & FILE_ATTRIBUTE_DIRECTORY) != 0;
        StringList* target = folder ? folders : files;
        // A name that cannot be stored would silently leave its file out of the run.
        if (target != nullptr && target->Insert(-1, m_fileList.GetItemText(row, 0).c_str()) < 0)
            complete = false;
    }
    return rows > 0 && complete ? 1 : 0;
}

// Clears everything tied to the current format. The pointer is set to null after the free because
// the destructor frees it again. m_formatIndex is left to the caller.
void CSelectFilesPage::DropFormat() {
    std::free(m_saveOptions);
    m_saveOptions = nullptr;
    m_extension[0] = '\0';
    m_showSaveOptions = nullptr;
}

// Rebuilds the format combo for another kind of image and keeps the chosen format if the new list
// still has it. Does nothing for a fixed list or before the page has a window.
void CSelectFilesPage::RefillOutputFormats(PixelFormat format, int32_t bitsPerChannel,
                                           int32_t alpha) {
    if (m_fixedFormats || m_hWnd == nullptr)
        return;
    // No combo row has index -1, so OnFormatChange will see a change unless the search below finds
    // the old extension.
    m_formatIndex = -1;
    m_formatPairs.Clear();
    const uint32_t code =
        BuildFileFilters(&m_formatPairs, OutputFormatMask(format, bitsPerChannel, alpha), 0);
    // A kind no format can store fails as a build does: an extension kept from the last kind
    // would name a format the combo no longer offers.
    if (code != 0 || m_formatPairs.count < 2) {
        m_formatPairs.Clear();
        ::SendDlgItemMessage(m_hWnd, IDC_SELECT_FORMAT, CB_RESETCONTENT, 0, 0);
        DropFormat();
        if (m_initialised) {
            ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SELECT_OPTIONS), FALSE);
            TellSheetValidity();
        }
        return;
    }
    // If the old extension is found in pair 3, both m_formatIndex and the combo are 3, and
    // OnFormatChange returns at once, keeping the save options. If it is not found, the combo
    // shows row 0 against an index of -1, and the first format is taken up afresh.
    if (m_extension[0] != '\0') {
        for (int32_t pair = 0; pair * 2 + 1 < m_formatPairs.count; ++pair)
            if (FindInExtensionList(m_formatPairs.GetAt(pair * 2 + 1), m_extension) >= 0) {
                m_formatIndex = pair;
                break;
            }
    }
    FillComboFromPairs(&m_formatPairs, m_hWnd, IDC_SELECT_FORMAT,
                       m_formatIndex >= 0 ? m_formatIndex : 0);
    OnFormatChange();
}

void CSelectFilesPage::OnFormatChange() {
    const int selection =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_SELECT_FORMAT, CB_GETCURSEL, 0, 0));
    // The same format keeps its extension and the options the user set for it.
    if (selection == m_formatIndex)
        return;
    // The old options go before the new format is known, as a record made for one format must not
    // reach another. If nothing usable is selected, the extension stays empty and the page is not
    // valid.
    DropFormat();
    m_formatIndex = selection;
    const char* patterns =
        selection >= 0 ? m_formatPairs.GetAt(static_cast<int32_t>(selection) * 2 + 1) : nullptr;
    // Skips the leading "*." and takes the text up to the first ";": "*.tif;*.tiff" gives "tif". A
    // longer extension is cut to OUTPUT_EXTENSION_MAX, so m_extension needs one more byte for the
    // NUL.
    if (patterns != nullptr && std::strlen(patterns) > 2) {
        const char* first = patterns + 2;
        size_t length = std::strcspn(first, ";");
        if (length > OUTPUT_EXTENSION_MAX)
            length = OUTPUT_EXTENSION_MAX;
        std::memcpy(m_extension, first, length);
        m_extension[length] = '\0';
        FormatEntry entry;
        GetFormatEntry(&entry, GetFileTypeFromExtension(m_extension, nullptr));
        // Null for a format with no options dialog, which turns the options button off below.
        m_showSaveOptions = entry.ShowSaveOptions;
    }
    if (m_initialised) {
        ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SELECT_OPTIONS), m_showSaveOptions != nullptr);
        TellSheetValidity();
    }
}

// m_saveOptions goes by address so that the dialog can store its record there; the page then owns
// it until DropFormat or the destructor frees it.
void CSelectFilesPage::OnSaveOptions() {
    // The options dialog stores its record even when cancelled; only its values differ.
    if (m_showSaveOptions != nullptr)
        (void)m_showSaveOptions(&m_saveOptions, this, 0, nullptr);
}

void CSelectFilesPage::OnExistsModeChange() {
    const int selection =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_SELECT_EXISTS_MODE, CB_GETCURSEL, 0, 0));
    // With no selection CB_GETCURSEL gives -1, and the earlier mode is kept.
    if (selection >= 0)
        m_existsMode = selection;
}

// Cancelling the folder dialog leaves the folder and the list as they were.
void CSelectFilesPage::OnBrowseSource() {
    char chosen[MAX_PATH];
    if (!BrowseForFolder(m_hWnd, chosen, m_sourceFolder.c_str(), FALSE))
        return;
    m_sourceFolder = chosen;
    ::SetDlgItemText(m_hWnd, IDC_SELECT_SOURCE_FOLDER, m_sourceFolder.c_str());
    RefillSourceList();
}

void CSelectFilesPage::OnBrowseOutput() {
    char chosen[MAX_PATH];
    if (!BrowseForFolder(m_hWnd, chosen, m_outputFolder.c_str(), TRUE))
        return;
    m_outputFolder = chosen;
    ::SetDlgItemText(m_hWnd, IDC_SELECT_OUTPUT_FOLDER, m_outputFolder.c_str());
    // Needed here because no list is refilled; for the source folder RefillSourceList tells the
    // sheet.
    TellSheetValidity();
}

void CSelectFilesPage::OnSubfoldersClicked() {
    m_includeSubfolders = ::IsDlgButtonChecked(m_hWnd, IDC_SELECT_SUBFOLDERS) == BST_CHECKED;
    RefillSourceList();
}

void CSelectFilesPage::OnFilterChange() {
    const int selection =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_SELECT_FILTER, CB_GETCURSEL, 0, 0));
    // Cleared before parsing so that patterns of the old filter do not stay in force beside the
    // new ones.
    m_patterns.Clear();
    if (selection >= 0) {
        m_filterIndex = selection;
        (void)ParsePatternList(&m_patterns, m_filterPairs.GetAt(selection * 2 + 1));
    }
    RefillSourceList();
}

LRESULT CSelectFilesPage::OnQueryPageValid(WPARAM, LPARAM) {
    return IsPageValid() ? 1 : 0;
}

// The message carries the window of the list in lParam, and one from another window is ignored.
// The count text is updated even during set-up, while the sheet is told only afterwards.
LRESULT CSelectFilesPage::OnFileCountChanged(WPARAM, LPARAM lParam) {
    if (reinterpret_cast<HWND>(lParam) != m_fileList.m_hWnd)
        return 0;
    if (m_initialised)
        TellSheetValidity();
    UpdateCountText();
    return 0;
}
