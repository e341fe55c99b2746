/*
 * Lists the system's icons by number and saves the selected one as a bitmap or an icon file.
 * OnInitDialog corrects the list's style, fills the size box and loads the large icons; a change
 * of size runs the same fill again. Items carry only their index, from which the caption is made
 * on demand and by which the image is found when saving. The save buttons follow the selection: a
 * refill turns them off, a newly selected item turns them on.
 */
#include "app/ui/IconListDlg.h"

#include "app/ui/CaptureHelpers.h"
#include "browser/ui/ShellHelpers.h"
#include "core/DibFile.h"
#include "core/ui/DialogHelpers.h"
#include "formats/ui/IconHandles.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"
#include "ui/controls/SaveDialog.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace {

// These are the list view's own style bits, which lie in the low 16 bits of the window style.
constexpr DWORD kIconListStyle =
    LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE;

} // namespace

BEGIN_MESSAGE_MAP(CIconListDlg, CDialog)
ON_CBN_SELCHANGE(IDC_ICON_LIST_SIZE, OnSizeChange)
ON_NOTIFY(LVN_GETDISPINFO, IDC_ICON_LIST_ICONS, OnGetDispInfo)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_ICON_LIST_ICONS, OnItemChanged)
ON_BN_CLICKED(IDC_ICON_LIST_SAVE_PICTURE, OnSavePicture)
ON_BN_CLICKED(IDC_ICON_LIST_SAVE_ICON, OnSaveIcon)
END_MESSAGE_MAP()

CIconListDlg::CIconListDlg(CWnd* parent) : CDialog(IDD_ICON_LIST, parent) {}

BOOL CIconListDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, IDC_ICON_LIST_ICONS);
    if (list != nullptr) {
        const auto style = static_cast<DWORD>(::GetWindowLongPtr(list, GWL_STYLE));
        // Only the low word is replaced, so general window styles such as WS_CHILD and WS_VISIBLE
        // survive. LVS_SHAREIMAGELISTS has to be in place before the first fill, because
        // FillIconList refuses to work without it.
        if ((style & 0xFFFF) != kIconListStyle)
            ::SetWindowLongPtr(list, GWL_STYLE,
                               static_cast<LONG_PTR>((style & 0xFFFF0000u) | kIconListStyle));
    }
    std::string sizes;
    if (AfxLoadString(IDS_ICON_LIST_SIZES, sizes)) {
        std::istringstream lines(sizes);
        // Each line of the string resource becomes one entry, so the order of the lines decides
        // what an index means.
        for (std::string line; std::getline(lines, line);)
            SendDlgItemMessage(IDC_ICON_LIST_SIZE, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(line.c_str()));
    }
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the first fill is called directly. It fails when no
    // sizes were loaded, and the list then stays empty.
    if (SendDlgItemMessage(IDC_ICON_LIST_SIZE, CB_SETCURSEL, 0, 0) != CB_ERR)
        FillIconList(FALSE);
    else
        EnableSaveButtons(FALSE);
    return TRUE;
}

void CIconListDlg::EnableSaveButtons(BOOL enable) {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ICON_LIST_SAVE_PICTURE), enable);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ICON_LIST_SAVE_ICON), enable);
}

void CIconListDlg::FillIconList(BOOL small) {
    HWND list = ::GetDlgItem(m_hWnd, IDC_ICON_LIST_ICONS);
    if (list == nullptr || (::GetWindowLongPtr(list, GWL_STYLE) & LVS_SHAREIMAGELISTS) == 0)
        return;
    HIMAGELIST system = GetSystemImageList(small);
    auto* current = reinterpret_cast<HIMAGELIST>(
        ::SendMessage(list, LVM_GETIMAGELIST, static_cast<WPARAM>(LVSIL_NORMAL), 0));
    // Choosing the size already on show ends here, which keeps the items and the selection.
    if (system == nullptr || system == current)
        return;
    ::SendMessage(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    ::SendMessage(list, LVM_SETIMAGELIST, static_cast<WPARAM>(LVSIL_NORMAL),
                  reinterpret_cast<LPARAM>(system));
    // Announcing the count first lets the control allocate once instead of growing during the
    // inserts.
    const int count = ImageListImageCount(system);
    ::SendMessage(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
    for (int i = 0; i < count; ++i) {
        LVITEM item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        // The caption is not stored: the control asks OnGetDispInfo for it, which works it out
        // from lParam.
        item.pszText = LPSTR_TEXTCALLBACK;
        item.iImage = i;
        item.lParam = i;
        ::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    ::SendMessage(list, WM_SETREDRAW, TRUE, 0);
    // Deleting the items removed the selection, so there is nothing to save yet.
    EnableSaveButtons(FALSE);
}

void CIconListDlg::OnSizeChange() {
    // Entry 0 means large icons and a later entry small ones.
    FillIconList(SendDlgItemMessage(IDC_ICON_LIST_SIZE, CB_GETCURSEL, 0, 0) != 0);
}

void CIconListDlg::OnGetDispInfo(NMHDR* header, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
    *result = 0;
    // More than 32 characters are enough for any 64-bit number with sign and terminator, so the
    // caption is never cut.
    if ((info->item.mask & LVIF_TEXT) == 0 || info->item.iSubItem != 0 ||
        info->item.pszText == nullptr || info->item.cchTextMax <= 32)
        return;
    // Icons are numbered from 1.
    std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "%lld",
                  static_cast<long long>(info->item.lParam) + 1);
}

void CIconListDlg::OnItemChanged(NMHDR* header, LRESULT* result) {
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    *result = 0;
    if (change->uNewState != change->uOldState && (change->uNewState & LVIS_SELECTED) != 0)
        EnableSaveButtons(TRUE);
}

// LVM_GETNEXTITEM searching from -1 covers the whole list and gives -1 when nothing is selected,
// which both save handlers test for. Item index and image index are the same.
int CIconListDlg::SelectedIcon() const {
    return static_cast<int>(SendDlgItemMessage(IDC_ICON_LIST_ICONS, LVM_GETNEXTITEM,
                                               static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void CIconListDlg::OnSavePicture() {
    const int index = SelectedIcon();
    if (index < 0)
        return;
    char path[MAX_PATH] = {};
    if (!PromptSaveFileName(path, MAX_PATH, IDS_BMP_FILTER_NAME, IDS_BMP_FILTER_PATTERN,
                            IDS_SAVE_ICON_PICTURE_TITLE, this))
        return;
    // The picture is taken from the list on show, so it has the size chosen in the dialog.
    auto* shown = reinterpret_cast<HIMAGELIST>(
        SendDlgItemMessage(IDC_ICON_LIST_ICONS, LVM_GETIMAGELIST, LVSIL_NORMAL, 0));
    const GlobalMemoryGuard dib(ImageListIconToDib(shown, index));
    if (!dib)
        return;
    // The save dialog asked before a file is replaced; a failed save is not reported.
    (void)SaveDibAsBmpFile(dib.Get(), path);
}

// Unlike the picture, the icon file is given both the small and the large image list, whichever
// size is on show; the same index is used in both.
void CIconListDlg::OnSaveIcon() {
    const int index = SelectedIcon();
    if (index < 0)
        return;
    char path[MAX_PATH] = {};
    if (!PromptSaveFileName(path, MAX_PATH, IDS_ICON_FILTER_NAME, IDS_ICON_FILTER_PATTERN,
                            IDS_EXPORT_ICON_TITLE, this))
        return;
    // A failed save is not reported: the user sees no file and can try again.
    (void)SaveImageListIcon(path, GetSystemImageList(TRUE), GetSystemImageList(FALSE), index, 0);
}
