#include "browser/ui/FolderItemListCtrl.h"

#include "browser/ui/ItemInfo.h"
#include "browser/ui/ShellHelpers.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/WinApp.h"

#include <cstring>
#include <memory>

BEGIN_MESSAGE_MAP(CFolderItemListCtrl, CListCtrl)
ON_MESSAGE(UM_LIST_FILLED, OnListFilled)
ON_MESSAGE(UM_SHOW_FOLDER, OnShowFolder)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CFolderItemListCtrl::~CFolderItemListCtrl() {
    // A window that outlives the object is destroyed by the base without this class hearing of
    // it: the rows' items go now, while their controller is still there to free them.
    FreeRowItems();
}

BOOL CFolderItemListCtrl::PreCreateWindow(CREATESTRUCT& create) {
    create.style = static_cast<LONG>((static_cast<DWORD>(create.style) & ~LVS_TYPEMASK) | LVS_ICON |
                                     LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE);
    create.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    return CListCtrl::PreCreateWindow(create);
}

BOOL CFolderItemListCtrl::ShowFolder(CWnd* parent, UINT id, PCIDLIST_ABSOLUTE idList) {
    if (m_hWnd == nullptr) {
        if (parent == nullptr || parent->m_hWnd == nullptr ||
            !CreateEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent->m_hWnd,
                      reinterpret_cast<HMENU>(static_cast<uintptr_t>(id))))
            return FALSE;
        if (HIMAGELIST small = GetSystemImageList(TRUE))
            SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
        if (HIMAGELIST normal = GetSystemImageList(FALSE))
            SendMessage(LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(normal));
    }
    if (m_controller != nullptr) {
        FreeRowItems();
        m_controller.reset();
    }
    m_controller.reset(CreateFolderController(FOLDER_CONTROLLER_SHELL));
    if (m_controller == nullptr)
        return FALSE;
    if (!m_controller->Attach(m_hWnd, nullptr, idList, 0))
        return FALSE;
    m_controller->SetThreaded(FALSE);
    m_filter.Free();
    m_filter.Init(1024, 10);
    // Every entry, the hidden ones too; the rows come with UM_LIST_FILLED, sent before Refill
    // returns.
    m_controller->Refill(0, &m_filter);
    return TRUE;
}

int CFolderItemListCtrl::CompareItemsProc(LPARAM first, LPARAM second, LPARAM sortParam) {
    auto* controller = reinterpret_cast<CFolderController*>(sortParam);
    return controller->CompareItems(reinterpret_cast<const FileListItem*>(first),
                                    reinterpret_cast<const FileListItem*>(second), ITEM_KEY_NAME);
}

LRESULT CFolderItemListCtrl::OnListFilled(WPARAM wParam, LPARAM lParam) {
    // Only the notice of the controller's current listing moves items.
    if (m_controller == nullptr ||
        reinterpret_cast<CFolderController*>(lParam) != m_controller.get() ||
        static_cast<uint32_t>(wParam) != m_controller->GetListingNumber())
        return 0;
    CWaitCursor wait;
    m_controller->MoveItemsToList(nullptr, FALSE, CompareItemsProc,
                                  reinterpret_cast<LPARAM>(m_controller.get()));
    m_controller->StopListing();
    return 0;
}

LRESULT CFolderItemListCtrl::OnShowFolder(WPARAM, LPARAM lParam) {
    // Opening a folder row hands its new controller to the list. This list shows only the
    // folder it was given: the controller is taken over and deleted rather than left behind.
    // The opening controller is still on the stack, so it cannot be replaced here.
    std::unique_ptr<CFolderController> dropped(reinterpret_cast<CFolderController*>(lParam));
    return 1;
}

void CFolderItemListCtrl::OnDestroy() {
    FreeRowItems();
    CListCtrl::OnDestroy();
}

void CFolderItemListCtrl::FreeRowItems() {
    if (!::IsWindow(m_hWnd))
        return;
    const int rows = CListCtrl::GetItemCount();
    for (int row = 0; row < rows; ++row) {
        FileListItem* item = GetListItemData(m_hWnd, row);
        LVITEM data = {};
        data.mask = LVIF_PARAM;
        data.iItem = row;
        data.lParam = 0;
        SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&data));
        if (item != nullptr && item->controller != nullptr)
            item->controller->FreeItem(item);
    }
    DeleteAllItems();
}

BOOL CFolderItemListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT* result) {
    if (message != WM_NOTIFY)
        return CListCtrl::OnChildNotify(message, wParam, lParam, result);
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->hwndFrom != m_hWnd)
        return FALSE;
    switch (header->code) {
    case LVN_GETDISPINFO: {
        auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
        auto* item = reinterpret_cast<FileListItem*>(info->item.lParam);
        if (item == nullptr)
            item = GetListItemData(m_hWnd, info->item.iItem);
        if (item == nullptr)
            break;
        if (info->item.mask & LVIF_IMAGE)
            info->item.iImage = GetItemIcon(item, 0);
        if ((info->item.mask & LVIF_TEXT) && info->item.pszText != nullptr &&
            info->item.cchTextMax > 0) {
            const char* name = item->name != nullptr ? item->name : "";
            std::strncpy(info->item.pszText, name, static_cast<size_t>(info->item.cchTextMax));
            info->item.pszText[info->item.cchTextMax - 1] = '\0';
        }
        break;
    }
    case LVN_DELETEITEM: {
        auto* item = reinterpret_cast<FileListItem*>(reinterpret_cast<NMLISTVIEW*>(header)->lParam);
        if (item != nullptr && item->controller != nullptr)
            item->controller->FreeItem(item);
        break;
    }
    case NM_DBLCLK:
    case NM_RETURN: {
        if (m_controller == nullptr)
            break;
        const int row = GetNextItem(-1, LVNI_FOCUSED | LVNI_SELECTED);
        if (row < 0)
            break;
        CWnd* frame = AfxGetMainWnd();
        // A row that does not open stays as it is.
        (void)m_controller->OpenItem(frame != nullptr ? frame->m_hWnd : nullptr, row);
        break;
    }
    default:
        return FALSE;
    }
    if (result != nullptr)
        *result = 0;
    return TRUE;
}
