/*
 * Lets the user build a list of icon formats and writes the picture as an icon file with them. The
 * page keeps the formats in m_formats, and each list row stores the index of its entry, which is
 * how the row text, Replace and Remove find it. Edits to the list refresh the buttons and tell the
 * sheet, by message, whether at least one row is left, which switches OK on or off.
 * ExportImageAsIcon runs the sheet, asks for the file name, prepares the master image and only
 * then fetches the cleaned and sorted formats for the writer.
 */
#include "editing/ui/ExportIcon.h"

#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/PageMessages.h"
#include "editing/ui/ColorInfoDlg.h"
#include "editing/ui/DialogLists.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"
#include "ui/controls/SaveDialog.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

// Both tables are read with the combo box index, so their order must match the strings that
// OnInitDialog adds. The initial indexes 3 and 2 give 32 pixels and 8 bits.
const int32_t IconSizeTable[ICON_SIZE_COUNT] = {8, 16, 24, 32, 48, 64, 72, 96, 128, 256};
const int32_t IconDepthTable[ICON_DEPTH_COUNT] = {1, 4, 8, 24, 32};

namespace {

// Marks the width and height of an entry whose row was deleted; no size in IconSizeTable equals
// it.
constexpr int32_t REMOVED = -1;

// Bits above the low 16 are ignored: 0x10020 counts as 32.
int32_t Depth(const IconFormat& format) {
    return format.depth & 0xFFFF;
}

std::string LoadText(UINT id) {
    std::string text;
    AfxLoadString(id, text);
    return text;
}

} // namespace

// The product is taken in 64 bits so that large sides cannot overflow. Area outranks depth: 16 x
// 16 at 32 bits (256 pixels) sorts before 24 x 24 at 1 bit (576 pixels).
int CompareIconFormats(const IconFormat& a, const IconFormat& b) {
    const int64_t areaA = int64_t{a.width} * a.height;
    const int64_t areaB = int64_t{b.width} * b.height;
    if (areaA != areaB)
        return areaA < areaB ? -1 : 1;
    return Depth(a) - Depth(b);
}

IMPLEMENT_DYNCREATE(CExportIconPage, CPropertyPage)

BEGIN_MESSAGE_MAP(CExportIconPage, CPropertyPage)
ON_CBN_SELCHANGE(IDC_ICON_SIZE, OnSizeChange)
ON_CBN_SELCHANGE(IDC_ICON_DEPTH, OnDepthChange)
ON_BN_CLICKED(IDC_ICON_PNG, OnPngClicked)
ON_BN_CLICKED(IDC_ICON_ADD, OnAddFormat)
ON_BN_CLICKED(IDC_ICON_REPLACE, OnReplaceFormat)
ON_BN_CLICKED(IDC_ICON_REMOVE, OnRemoveFormats)
ON_BN_CLICKED(IDC_ICON_TRANSPARENT, OnPickTransparentColor)
ON_NOTIFY(LVN_GETDISPINFO, IDC_ICON_FORMATS, OnGetDispInfo)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_ICON_FORMATS, OnItemChanged)
ON_MESSAGE(UM_QUERY_PAGE_VALID, OnQueryPageValid)
END_MESSAGE_MAP()

CExportIconPage::CExportIconPage() : CPropertyPage(IDD_EXPORT_ICON) {
    m_transparent.model = NO_COLOR;
}

// The pointer leads into the page, so it is valid only while the page lives.
const ColorValue* CExportIconPage::GetTransparentColor(int32_t* tolerance) {
    if (tolerance != nullptr)
        *tolerance = m_tolerance;
    return m_transparent.model == NO_COLOR ? nullptr : &m_transparent;
}

IconFormat* CExportIconPage::GetIconFormats(int32_t* count) {
    // Erasing and sorting change the indexes that the list rows store, so this may run only once
    // the sheet has closed. Removed entries must go before the sort, where -1 x -1 would count as
    // an area of 1.
    std::erase_if(m_formats,
                  [](const IconFormat& f) { return f.width == REMOVED || f.height == REMOVED; });
    std::stable_sort(
        m_formats.begin(), m_formats.end(),
        [](const IconFormat& a, const IconFormat& b) { return CompareIconFormats(a, b) < 0; });
    if (count != nullptr)
        *count = static_cast<int32_t>(m_formats.size());
    return m_formats.data();
}

void CExportIconPage::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_ICON_PREVIEW, m_preview);
}

BOOL CExportIconPage::OnInitDialog() {
    // The base class comes first: its data exchange attaches m_preview to the control, which is
    // used further down.
    CPropertyPage::OnInitDialog();
    FillDialogList(m_hWnd, IDC_ICON_SIZE,
                   {IDS_ICON_SIZE_8, IDS_ICON_SIZE_16, IDS_ICON_SIZE_24, IDS_ICON_SIZE_32,
                    IDS_ICON_SIZE_48, IDS_ICON_SIZE_64, IDS_ICON_SIZE_72, IDS_ICON_SIZE_96,
                    IDS_ICON_SIZE_128, IDS_ICON_SIZE_256});
    FillDialogList(m_hWnd, IDC_ICON_DEPTH,
                   {IDS_ICON_DEPTH_1, IDS_ICON_DEPTH_4, IDS_ICON_DEPTH_8, IDS_ICON_DEPTH_24,
                    IDS_ICON_DEPTH_32});
    ::SendDlgItemMessage(m_hWnd, IDC_ICON_SIZE, CB_SETCURSEL, static_cast<WPARAM>(m_sizeIndex), 0);
    ::SendDlgItemMessage(m_hWnd, IDC_ICON_DEPTH, CB_SETCURSEL, static_cast<WPARAM>(m_depthIndex),
                         0);
    ::CheckDlgButton(m_hWnd, IDC_ICON_PNG, m_png != 0 ? BST_CHECKED : BST_UNCHECKED);
    m_preview.ZoomToFit(FALSE, TRUE);
    // Only a picture without alpha can have a colour keyed out: an alpha picture keeps its own.
    const CRasterImage* image = m_preview.GetImage();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ICON_TRANSPARENT),
                   image != nullptr && image->hasAlpha == 0);
    InitFormatColumns();
    // No rows exist yet, so Replace and Remove start disabled, and the 0 sent below disables the
    // sheet's OK button.
    UpdateButtons();
    ::SendMessage(::GetParent(m_hWnd), UM_PAGE_VALIDITY_CHANGED, 0, 0);
    return 1;
}

void CExportIconPage::InitFormatColumns() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_ICON_FORMATS);
    RECT client = {};
    ::GetClientRect(list, &client);
    // The size column takes half the list width and the others a quarter each: 200 pixels split
    // into 100, 50 and 50.
    const struct {
        UINT title;
        int width;
    } columns[] = {{IDS_FILE_INFO_SIZE_COLUMN, client.right / 2},
                   {IDS_ICON_DEPTH_COLUMN, client.right / 4},
                   {IDS_ICON_PNG_COLUMN, client.right / 4}};
    for (int i = 0; i < 3; ++i) {
        std::string title = LoadText(columns[i].title);
        LVCOLUMN column = {};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = columns[i].width;
        // The column structure wants a writable pointer, and title must stay alive until the
        // insert message returns.
        column.pszText = title.data();
        column.iSubItem = i;
        ::SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(i),
                      reinterpret_cast<LPARAM>(&column));
    }
}

IconFormat CExportIconPage::CurrentChoice() const {
    const int32_t side = IconSizeTable[m_sizeIndex];
    return IconFormat{side, side, IconDepthTable[m_depthIndex], m_png};
}

// The PNG flag is left out of the comparison, so a size and depth can be listed once, either with
// or without PNG. Comparing the width is enough because choices are square, and a removed entry
// with width -1 cannot match.
int32_t CExportIconPage::ListedMatch() const {
    const IconFormat choice = CurrentChoice();
    for (size_t i = 0; i < m_formats.size(); ++i)
        if (m_formats[i].width == choice.width && Depth(m_formats[i]) == choice.depth)
            return static_cast<int32_t>(i);
    return -1;
}

// Rows are counted rather than m_formats, which still holds the removed entries.
int CExportIconPage::RowCount() const {
    return static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_ICON_FORMATS, LVM_GETITEMCOUNT, 0, 0));
}

int CExportIconPage::FirstSelectedRow() const {
    return static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_ICON_FORMATS, LVM_GETNEXTITEM,
                                                 static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Row and entry numbers drift apart after a removal: with the first of three entries removed, row
// 0 stores index 1. Code that needs the entry must therefore go through here.
int32_t CExportIconPage::RowEntry(int row) const {
    if (row < 0)
        return -1;
    LVITEM item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!::SendDlgItemMessage(m_hWnd, IDC_ICON_FORMATS, LVM_GETITEM, 0,
                              reinterpret_cast<LPARAM>(&item)))
        return -1;
    if (item.lParam < 0 || item.lParam >= static_cast<LPARAM>(m_formats.size()))
        return -1;
    return static_cast<int32_t>(item.lParam);
}

// Replacing must not create a second entry of the same size and depth. A choice not yet listed may
// replace the selected row; a listed one may replace only its own row, and only if something
// differs. With 32 x 32 at 8 bits selected, ticking PNG enables Replace, and unticking it disables
// Replace again.
BOOL CExportIconPage::CanReplaceFormat() {
    const int row = FirstSelectedRow();
    if (row < 0)
        return FALSE;
    const int32_t match = ListedMatch();
    if (match < 0)
        return TRUE;
    if (RowEntry(row) != match)
        return FALSE;
    const IconFormat choice = CurrentChoice();
    const IconFormat& listed = m_formats[static_cast<size_t>(match)];
    return listed.width != choice.width || listed.height != choice.height ||
           Depth(listed) != choice.depth || listed.png != choice.png;
}

void CExportIconPage::UpdateButtons() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ICON_ADD), ListedMatch() < 0);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ICON_REPLACE), CanReplaceFormat());
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ICON_REMOVE), FirstSelectedRow() >= 0);
}

void CExportIconPage::TellSheetValidity() {
    ::SendMessage(::GetParent(m_hWnd), UM_PAGE_VALIDITY_CHANGED, RowCount() > 0 ? 1 : 0, 0);
}

void CExportIconPage::OnSizeChange() {
    const auto selected =
        static_cast<int32_t>(::SendDlgItemMessage(m_hWnd, IDC_ICON_SIZE, CB_GETCURSEL, 0, 0));
    // Without a selection the message yields -1; the old index then stays, which keeps the table
    // lookup in range.
    if (selected >= 0 && selected < ICON_SIZE_COUNT && selected != m_sizeIndex)
        m_sizeIndex = selected;
    UpdateButtons();
}

void CExportIconPage::OnDepthChange() {
    const auto selected =
        static_cast<int32_t>(::SendDlgItemMessage(m_hWnd, IDC_ICON_DEPTH, CB_GETCURSEL, 0, 0));
    if (selected >= 0 && selected < ICON_DEPTH_COUNT && selected != m_depthIndex)
        m_depthIndex = selected;
    UpdateButtons();
}

void CExportIconPage::OnPngClicked() {
    // The box does not check itself: the page keeps it and the flag in step.
    const bool png = ::IsDlgButtonChecked(m_hWnd, IDC_ICON_PNG) != BST_CHECKED;
    ::CheckDlgButton(m_hWnd, IDC_ICON_PNG, png ? BST_CHECKED : BST_UNCHECKED);
    m_png = png ? 1 : 0;
    UpdateButtons();
}

void CExportIconPage::OnAddFormat() {
    // Checked here as well as through the button state, so that no duplicate gets in however the
    // command arrives.
    if (ListedMatch() >= 0)
        return;
    try {
        // The entry goes in before its row, because the list may ask for the row's text as soon as
        // it exists. If memory runs out, the array and the list both stay as they were.
        m_formats.push_back(CurrentChoice());
    } catch (const std::bad_alloc&) {
        return;
    }
    LVITEM item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = RowCount();
    // The list stores no text but asks OnGetDispInfo for it, so a replaced entry needs just a
    // repaint.
    item.pszText = LPSTR_TEXTCALLBACK;
    item.lParam = static_cast<LPARAM>(m_formats.size() - 1);
    // While this is set, OnItemChanged ignores the notifications of the insertion; the buttons are
    // refreshed once at the end.
    m_updating = 1;
    ::SendDlgItemMessage(m_hWnd, IDC_ICON_FORMATS, LVM_INSERTITEM, 0,
                         reinterpret_cast<LPARAM>(&item));
    m_updating = 0;
    TellSheetValidity();
    UpdateButtons();
}

void CExportIconPage::OnReplaceFormat() {
    const int row = FirstSelectedRow();
    const int32_t match = ListedMatch();
    const int32_t entry = RowEntry(row);
    // The entry is overwritten in place, so the index stored in its row stays right. With several
    // rows selected, only the first is replaced.
    if (entry >= 0 && (match < 0 || match == entry)) {
        m_formats[static_cast<size_t>(entry)] = CurrentChoice();
        ::InvalidateRect(::GetDlgItem(m_hWnd, IDC_ICON_FORMATS), nullptr, TRUE);
    }
    UpdateButtons();
}

void CExportIconPage::OnRemoveFormats() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_ICON_FORMATS);
    ::SendMessage(list, WM_SETREDRAW, FALSE, 0);
    m_updating = 1;
    // Runs from the bottom up, since a deletion moves the later rows up by one: with rows 1 and 3
    // selected, deleting 3 first leaves row 1 where it was.
    for (int row = RowCount() - 1; row >= 0; --row) {
        if ((::SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) &
             LVIS_SELECTED) == 0)
            continue;
        const int32_t entry = RowEntry(row);
        if (entry < 0)
            continue;
        // The entry is marked, not erased, because erasing would shift the indexes held by the
        // remaining rows.
        m_formats[static_cast<size_t>(entry)].width = REMOVED;
        m_formats[static_cast<size_t>(entry)].height = REMOVED;
        ::SendMessage(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    }
    // Must follow the deletions, as validity is judged by the rows that remain.
    TellSheetValidity();
    UpdateButtons();
    m_updating = 0;
    ::SendMessage(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

void CExportIconPage::OnPickTransparentColor() {
    CColorInfoDlg dialog(this);
    dialog.SetImage(m_preview.GetImage());
    dialog.SetColorValue(&m_transparent);
    if (dialog.DoModal() == IDOK)
        m_transparent = dialog.m_color;
}

void CExportIconPage::OnGetDispInfo(NMHDR* header, LRESULT* result) {
    *result = 0;
    auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
    LVITEM& item = info->item;
    // The list may ask for other item data than text, and then there is no buffer to fill. The
    // length in cchTextMax bounds the output, so a long text is cut.
    if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax < 1)
        return;
    if (item.lParam < 0 || item.lParam >= static_cast<LPARAM>(m_formats.size()))
        return;
    const IconFormat& format = m_formats[static_cast<size_t>(item.lParam)];
    const auto room = static_cast<size_t>(item.cchTextMax);
    switch (item.iSubItem) {
    case 0:
        std::snprintf(item.pszText, room, "%d x %d", format.width, format.height);
        break;
    case 1:
        std::snprintf(item.pszText, room, "%d", Depth(format));
        break;
    case 2:
        std::snprintf(item.pszText, room, "%s", format.png != 0 ? "Y" : "N");
        break;
    default:
        item.pszText[0] = '\0';
        break;
    }
}

void CExportIconPage::OnItemChanged(NMHDR*, LRESULT* result) {
    *result = 0;
    if (m_updating == 0)
        UpdateButtons();
}

LRESULT CExportIconPage::OnQueryPageValid(WPARAM, LPARAM) {
    return RowCount() > 0 ? 1 : 0;
}

IMPLEMENT_DYNAMIC(CExportIcon, CPropertySheet)

BEGIN_MESSAGE_MAP(CExportIcon, CPropertySheet)
ON_MESSAGE(UM_PAGE_VALIDITY_CHANGED, OnPageValidityChanged)
END_MESSAGE_MAP()

CExportIcon::CExportIcon(LPCSTR caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {
    // Removes the Apply and Help buttons from the sheet.
    m_psh.dwFlags = (m_psh.dwFlags | PSH_NOAPPLYNOW) & ~PSH_HASHELP;
    AddPage(&m_page);
}

// Call this before DoModal, because the page's initialisation zooms the preview and reads the
// image's alpha flag.
void CExportIcon::SetSourceImage(const CRasterImage* image) {
    m_page.m_preview.SetImage(image, 1.0f, TRUE);
}

LRESULT CExportIcon::OnPageValidityChanged(WPARAM valid, LPARAM) {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), valid != 0);
    return 1;
}

uint32_t ExportImageAsIcon(const CRasterImage* image, CWnd* parent) {
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    const std::string caption = LoadText(IDS_EXPORT_ICON_TITLE);
    CExportIcon sheet(caption.c_str(), parent);
    sheet.SetSourceImage(image);
    if (sheet.DoModal() != IDOK)
        return ERR_CANCELLED;
    char path[MAX_PATH];
    if (PromptSaveFileName(path, sizeof path, IDS_ICON_FILTER_NAME, IDS_ICON_FILTER_PATTERN,
                           IDS_EXPORT_ICON_TITLE, parent) == 0)
        return ERR_CANCELLED;
    ImagePtr master(CreateRasterImage(0));
    if (!master)
        return ERROR_NOT_ENOUGH_MEMORY;
    int32_t tolerance = 0;
    // The pointer refers to a member of the sheet's page, which lives until this function returns.
    const ColorValue* transparent = sheet.m_page.GetTransparentColor(&tolerance);
    if (const uint32_t code = PrepareIconMasterImage(master.get(), image, transparent, tolerance);
        code != 0)
        return code;
    // The sheet has closed, so the entries may be reordered. OK was available only with a row in
    // the list.
    int32_t count = 0;
    const IconFormat* formats = sheet.m_page.GetIconFormats(&count);
    return WriteIconFile(path, formats, count, master.get());
}
