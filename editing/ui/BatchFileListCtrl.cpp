/*
 * Fills a list control with the entries of a folder and lets the user take rows out with the
 * Delete key. FillFromFolder hands each entry found to AppendEntry, which adds a row at the end.
 * After a deletion the control updates its parent directly: the OK button, the count text and, if
 * asked for, a message. Filling does none of this, so whoever fills the list must set the button
 * and the count itself.
 */
#include "editing/ui/BatchFileListCtrl.h"

#include "browser/FileItems.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"

#include <cstdio>

namespace {

constexpr int kPictureSize = 16;
constexpr int kFolderPicture = 0;
constexpr int kFilePicture = 1;

int AppendEntry(const char* fullPath, int32_t nameOffset, const WIN32_FIND_DATA* data, void* user) {
    auto* list = static_cast<CBatchFileListCtrl*>(user);
    LVITEM item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    // The picture index is set only when an image list is attached, since PreSubclassWindow can
    // end without one.
    if (list->SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL) != 0) {
        item.mask |= LVIF_IMAGE;
        item.iImage =
            (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kFolderPicture : kFilePicture;
    }
    item.iItem = list->GetItemCount();
    // The name goes in whole, whatever bytes it holds: the job finds the entry by this text.
    item.pszText = const_cast<LPSTR>(fullPath + nameOffset);
    item.lParam = static_cast<LPARAM>(data->dwFileAttributes);
    return list->InsertItem(&item) >= 0 ? 1 : 0;
}

} // namespace

std::string FormatCountText(UINT stringId, int count) {
    std::string format;
    if (!AfxLoadString(stringId, format))
        return {};
    char number[16];
    // The count goes in as text because the loaded string holds a "%s": "%s files" with 12 gives
    // "12 files". A string with any other conversion would read an argument that is not passed.
    std::snprintf(number, sizeof number, "%d", count);
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), number);
    return text;
}

BEGIN_MESSAGE_MAP(CBatchFileListCtrl, CListCtrl)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CBatchFileListCtrl::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    // A control with LVS_SHAREIMAGELISTS gets no pictures from here, and a list already made is
    // not made twice. If the strip is missing or does not load, the image list is dropped and the
    // rows show names only.
    if ((GetStyle() & LVS_SHAREIMAGELISTS) == 0 && m_images.GetSafeHandle() == nullptr) {
        const ResBlob* strip =
            FindBlobResource(AfxGetResourceHandle(), RES_BITMAP, IDB_BATCH_FILE_KINDS);
        if (strip != nullptr &&
            m_images.Create(kPictureSize, kPictureSize, ILC_COLOR24 | ILC_MASK, 2, 0) &&
            m_images.AddStrip(strip->data, strip->size, RGB(255, 0, 255)) > 0)
            SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL,
                        reinterpret_cast<LPARAM>(m_images.GetSafeHandle()));
        else
            m_images.DeleteImageList();
    }
    std::string title;
    AfxLoadString(IDS_BATCH_FILE_COLUMN, title);
    RECT client = {};
    GetClientRect(&client);
    // Room for the vertical scroll bar is left from the start, so its appearance does not bring up
    // a horizontal one. A client width of 300 with a bar of 17 gives a column of 282.
    InsertColumn(0, title.c_str(), LVCFMT_LEFT,
                 client.right - client.left - ::GetSystemMetrics(SM_CXVSCROLL) - 1);
}

int CBatchFileListCtrl::FillFromFolder(const char* folder, const StringList* patterns,
                                       DWORD skipMask) {
    // A folder that cannot be listed leaves the rows as they are; the caller sees the count.
    (void)EnumFolderFiles(folder, skipMask, patterns, AppendEntry, this);
    // The count covers rows that were there before too, as filling only appends. For a fresh
    // listing the caller must delete the old rows first.
    return GetItemCount();
}

void CBatchFileListCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_DELETE && GetSelectedCount() > 0) {
        DeleteSelectedRows();
        return;
    }
    CListCtrl::OnKeyDown(key, repeat, flags);
}

void CBatchFileListCtrl::DeleteSelectedRows() {
    const int before = GetItemCount();
    // From the last row up, so the indexes still to visit stay valid.
    for (int row = before - 1; row >= 0; --row)
        if (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)
            SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(row));
    const int count = GetItemCount();
    HWND parent = ::GetParent(m_hWnd);
    // With no row gone the parent's button and text are still right, so nothing is sent.
    if (count == before || parent == nullptr)
        return;
    if (HWND ok = ::GetDlgItem(parent, IDOK))
        ::EnableWindow(ok, count > 0);
    // Both ids must be set; with either one at -1 the parent's text is left alone.
    if (m_countStringId != -1 && m_countControlId != -1)
        ::SetDlgItemText(parent, m_countControlId,
                         FormatCountText(static_cast<UINT>(m_countStringId), count).c_str());
    if (m_notify)
        ::SendMessage(parent, UM_FILE_COUNT_CHANGED, static_cast<WPARAM>(count),
                      reinterpret_cast<LPARAM>(m_hWnd));
}
