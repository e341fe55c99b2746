// Parents, children and siblings, window texts, and the dialog items found by their ids.

#include "platform/framework/WindowSystemPrivate.h"

#include "platform/win32/WinError.h"

#include <algorithm>

HWND GetParent(HWND window) {
    WindowRecord* record = RequireRecord(window);
    return record != nullptr ? record->parent : nullptr;
}

// Moves a window between two links that must agree: the parent's children list and the record's
// own parent field. Null comes back on failure and also when there was no previous parent, so the
// result alone does not tell them apart.
HWND SetParent(HWND window, HWND parent) {
    WindowRecord* record = RequireRecord(window);
    WindowRecord* parentRecord = FindWindowRecord(parent);
    if (record == nullptr || (parent != nullptr && parentRecord == nullptr))
        return nullptr;
    HWND previous = record->parent;
    // A window without WS_CHILD was not put in the list here, and then the erase removes nothing.
    // Setting the same parent again moves a child to the end of its siblings, which changes what
    // GetWindow and GetDlgItem find first.
    if (WindowRecord* old = FindWindowRecord(previous)) {
        auto& siblings = old->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    record->parent = parent;
    if (parentRecord != nullptr && (record->style & WS_CHILD) != 0) {
        parentRecord->children.push_back(window);
        // Qt hides a widget when its parent changes, so its visibility is read before and put back
        // after. It is asked relative to the parent, so a child in a hidden parent is not mistaken
        // for one hidden itself.
        bool visible = record->widget->isVisibleTo(record->widget->parentWidget());
        record->widget->setParent(parentRecord->widget);
        record->widget->setVisible(visible);
    }
    return previous;
}

// Searches direct children only, in list order: with duplicate ids the first one wins.
HWND GetDlgItem(HWND dialog, int id) {
    WindowRecord* record = RequireRecord(dialog);
    if (record == nullptr)
        return nullptr;
    for (HWND child : record->children) {
        WindowRecord* childRecord = FindWindowRecord(child);
        if (childRecord != nullptr && childRecord->id == id)
            return child;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    WindowRecord* record = RequireRecord(window);
    return record != nullptr ? record->id : 0;
}

HWND GetWindow(HWND window, UINT relation) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return nullptr;
    if (relation == GW_CHILD)
        return record->children.empty() ? nullptr : record->children.front();
    WindowRecord* parentRecord = FindWindowRecord(record->parent);
    // Sibling order exists only for WS_CHILD windows; an owned window has a parent but no place in
    // that parent's list.
    if (parentRecord == nullptr || (record->style & WS_CHILD) == 0)
        return nullptr;
    auto& siblings = parentRecord->children;
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (it == siblings.end())
        return nullptr;
    if (relation == GW_HWNDNEXT)
        return it + 1 != siblings.end() ? *(it + 1) : nullptr;
    if (relation == GW_HWNDPREV)
        return it != siblings.begin() ? *(it - 1) : nullptr;
    return nullptr;
}

// Climbs one parent at a time, checking the style of the window just left. For a button in a panel
// in a dialog, the button's style is checked, then the panel's, before the dialog matches. A popup
// on the way ends the climb with FALSE, and a window is not its own child.
BOOL IsChild(HWND parent, HWND window) {
    for (HWND w = GetParent(window); w != nullptr; w = GetParent(w)) {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr || (record->style & WS_CHILD) == 0)
            return FALSE;
        if (w == parent)
            return TRUE;
        window = w;
    }
    return FALSE;
}

BOOL SetWindowText(HWND window, LPCSTR text) {
    if (FindWindowRecord(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessage(window, WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0;
}

int GetWindowText(HWND window, LPSTR buffer, int size) {
    // Emptied first, so the caller has a terminated string even when the window is not found.
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    if (FindWindowRecord(window) == nullptr)
        return 0;
    return static_cast<int>(SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                        reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND window) {
    return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    return SetWindowText(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
    return static_cast<UINT>(GetWindowText(GetDlgItem(dialog, id), buffer, size));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND button = GetDlgItem(dialog, id);
    if (button == nullptr)
        return FALSE;
    SendMessage(button, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// Both ends are included: ids 10 to 12 with 11 chosen clear 10, check 11 and clear 12. Ids without
// a control are passed over, and a choice outside the range leaves the whole group unchecked.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id)
        CheckDlgButton(dialog, id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SendMessage(control, message, wParam, lParam) : 0;
}
