/*
 * Runs folder controllers against a plain list view by stepping into two window procedures: the
 * parent's hands the item of a deleted row back to its controller, and the list's stores notices
 * in the harness. Both reach the harness through one global pointer. A test attaches a controller,
 * then List or Reload starts a listing, WaitFilled pumps until the matching notice is stored, and
 * the items are moved or merged into rows that the remaining methods query by message. A
 * controller must outlive its rows, because items are freed through it.
 */
#include "tests/browser/ui/ListHarness.h"

#include "browser/ui/ShellHelpers.h"
#include "platform/win32/WinShell.h"
#include "tests/support/EventWait.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>

namespace list_harness {

ListHarness* g_harness = nullptr;
// The list view's own procedure, which ListProc calls for whatever it does not store.
WNDPROC g_listProc = nullptr;

LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_harness != nullptr && message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == LVN_DELETEITEM) {
            auto* item =
                reinterpret_cast<FileListItem*>(reinterpret_cast<NMLISTVIEW*>(lParam)->lParam);
            // A row may carry no item; it is then neither freed nor counted.
            if (item != nullptr) {
                item->controller->FreeItem(item);
                ++g_harness->freedItems;
            }
            return 0;
        }
        // TRUE would suppress the LVN_DELETEITEM notices for the rows, and their items would never
        // be freed.
        if (header->code == LVN_DELETEALLITEMS)
            return FALSE; // one notice per row, please
    }
    if (g_harness != nullptr && message == UM_REFRESH_TREE) {
        ++g_harness->treeRefreshes;
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_harness != nullptr && message == UM_LIST_FILLED) {
        // Stored with its number because notices of older listings stay in the vector; WaitFilled
        // tells them apart by it.
        g_harness->filled.emplace_back(static_cast<uint32_t>(wParam),
                                       reinterpret_cast<CFolderController*>(lParam));
        return 0;
    }
    if (g_harness != nullptr && message == UM_SHOW_FOLDER) {
        g_harness->shown.emplace_back(wParam, reinterpret_cast<CFolderController*>(lParam));
        return 0;
    }
    return CallWindowProc(g_listProc, window, message, wParam, lParam);
}

} // namespace list_harness

// Both rows must have items. If CompareItems calls "Photos" and "photos" equal, strcmp puts
// "Photos" first, as 'P' is the smaller byte.
int CompareRowsByName(LPARAM first, LPARAM second, LPARAM) {
    auto* a = reinterpret_cast<FileListItem*>(first);
    auto* b = reinterpret_cast<FileListItem*>(second);
    int order = a->controller->CompareItems(a, b, ITEM_KEY_NAME);
    // Names that differ only in case come in byte order, so that rows have one order.
    return order != 0 ? order : std::strcmp(a->name, b->name);
}

ListHarness::ListHarness() {
    EnsureFrameworkTestApp();
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = list_harness::ParentProc;
    windowClass.lpszClassName = "OrvxTestListParent";
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
        RegisterClass(&windowClass);
    parent = CreateWindowEx(0, windowClass.lpszClassName, "list parent", WS_POPUP | WS_VISIBLE, 10,
                            10, 400, 300, nullptr, nullptr, nullptr, nullptr);
    list = CreateWindowEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400,
                          300, parent, reinterpret_cast<HMENU>(static_cast<uintptr_t>(1)), nullptr,
                          nullptr);
    // Saved before the replacement; read afterwards, it would be ListProc itself, which would then
    // call itself without end.
    list_harness::g_listProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(list, GWLP_WNDPROC));
    SetWindowLongPtr(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_harness::ListProc));
    list_harness::g_harness = this;
}

ListHarness::~ListHarness() {
    // The rows go first, while their controllers still live and the harness pointer still leads
    // ParentProc to free the items.
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    // As the file list does: a listing ends before its controller goes.
    for (auto& entry : shown) {
        entry.second->StopListing();
        delete entry.second;
    }
    for (CFolderController* controller : m_controllers) {
        controller->StopListing();
        delete controller;
    }
    DestroyWindow(parent);
    PumpFor(0);
    // Cleared only after the windows are destroyed and the queue is pumped, so late messages still
    // find the harness.
    list_harness::g_harness = nullptr;
}

CFolderController* ListHarness::Attach(const std::string& location) {
    PIDLIST_ABSOLUTE idList = nullptr;
    // An empty location skips the parsing and leaves the id list null, which becomes "" in the
    // call to Attach.
    if (!location.empty() && FAILED(SHParseDisplayName(location.c_str(), &idList)))
        return nullptr;
    CFolderController* controller = CreateFolderController(FOLDER_CONTROLLER_SHELL);
    bool attached = controller->Attach(list, parent, idList != nullptr ? idList : "", 0);
    SHFree(idList);
    if (!attached) {
        delete controller;
        return nullptr;
    }
    // Only an attached controller is recorded; a failed one is already deleted above and must not
    // reach the destructor.
    m_controllers.push_back(controller);
    return controller;
}

bool ListHarness::WaitFilled(CFolderController* controller, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // With listing 2 running, a stored notice of listing 1 does not match. The scan comes
        // before the time check, so a notice from the last wait still counts.
        for (auto& entry : filled)
            if (entry.second == controller && entry.first == controller->GetListingNumber())
                return true;
        if (timer.elapsed() > ScaledTestTime(milliseconds))
            return false;
        WaitForEvents(5);
    }
}

bool ListHarness::List(CFolderController* controller, DWORD flags) {
    controller->Refill(flags, nullptr);
    // On a timeout no rows are moved and the listing is left for the destructor to stop.
    if (!WaitFilled(controller, 20000))
        return false;
    controller->MoveItemsToList(nullptr, FALSE, CompareRowsByName, 0);
    controller->StopListing();
    return true;
}

bool ListHarness::Reload(CFolderController* controller, DWORD flags) {
    if (!controller->Update(flags, nullptr) || !WaitFilled(controller, 20000))
        return false;
    // The merge gets a time limit of its own, checked between slices, so a slow listing does not
    // shorten it.
    QElapsedTimer timer;
    timer.start();
    while (!controller->MergeReloadSlice(5)) {
        if (timer.elapsed() > ScaledTestTime(20000))
            return false;
        WaitForEvents(0);
    }
    return !controller->IsReloading();
}

int ListHarness::RowCount() const {
    return static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
}

FileListItem* ListHarness::Item(int row) const {
    return GetListItemData(list, row);
}

std::vector<std::string> ListHarness::RowNames() const {
    std::vector<std::string> names;
    // A row without an item still gets an entry, which keeps each index equal to its row number.
    for (int row = 0; row < RowCount(); ++row)
        names.emplace_back(Item(row) != nullptr ? Item(row)->name : "(none)");
    return names;
}

// The match is exact, including case; the first matching row wins, and -1 means none.
int ListHarness::RowOf(const std::string& name) const {
    for (int row = 0; row < RowCount(); ++row)
        if (Item(row) != nullptr && name == Item(row)->name)
            return row;
    return -1;
}

int ListHarness::FocusedRow() const {
    return static_cast<int>(
        SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

std::vector<int> ListHarness::SelectedRows() const {
    std::vector<int> rows;
    // Each search starts after the row found last, so rows come in ascending order: with 1 and 3
    // selected it goes from -1 to 1, to 3, and ends at -1.
    for (int row = static_cast<int>(
             SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
         row >= 0; row = static_cast<int>(
                       SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED)))
        rows.push_back(row);
    return rows;
}

void ListHarness::SetState(int row, UINT state, UINT mask) {
    LVITEM item = {};
    item.state = state;
    // Only bits in the mask change: state 0 with LVIS_SELECTED deselects the row and leaves its
    // focus alone.
    item.stateMask = mask;
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}
