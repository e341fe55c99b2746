/*
 * Runs common dialogs, exchanges text with controls and works out client sizes and scroll
 * positions. A file choice starts in PromptOpenFileName, which builds the dialog and its string
 * list, and ends in RunFileDialog, which points the dialog at the caller's buffer and shows it.
 * The folder picker goes through the shell, which calls back into BrowseForFolderCallback to set
 * the start folder. The other functions work on window handles by direct calls and messages, and
 * nothing here is kept between calls.
 */
#include "core/ui/DialogHelpers.h"

#include "core/PathHelpers.h"
#include "core/StringList.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinResource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr UINT kFolderTitleId = 114;

} // namespace

int RunFileDialog(char* path, int size, StringList* list, UINT filterNameId, UINT filterPatternId,
                  UINT titleId, CFileDialog* dialog) {
    if (path == nullptr || size <= 0 || list == nullptr || dialog == nullptr)
        return 0;
    char name[256];
    char pattern[256];
    if (LoadString(AfxGetResourceHandle(), filterNameId, name, sizeof name) > 0)
        list->Insert(-1, name);
    if (LoadString(AfxGetResourceHandle(), filterPatternId, pattern, sizeof pattern) > 0)
        list->Insert(-1, pattern);
    // The list must arrive empty, because one filter is exactly two entries, name then pattern. A
    // string that fails to load, or an entry left from before, makes the count differ from 2 and
    // the dialog is not shown.
    if (list->count != 2)
        return 0;
    char title[256];
    LoadString(AfxGetResourceHandle(), titleId, title, sizeof title);
    // The dialog reads this buffer as the initial file name, so it must start as an empty string.
    path[0] = '\0';
    // The dialog keeps these pointers and copies nothing, so path, list and title must live until
    // DoModal returns. As title is local, the same dialog must not be run again later without
    // setting it anew.
    dialog->m_ofn.lpstrFile = path;
    dialog->m_ofn.nMaxFile = static_cast<DWORD>(size);
    dialog->m_ofn.lpstrFilter = list->buffer;
    // Filter indices count from 1; 0 would mean the custom filter.
    dialog->m_ofn.nFilterIndex = 1;
    dialog->m_ofn.lpstrFileTitle = nullptr;
    dialog->m_ofn.lpstrTitle = title;
    return dialog->DoModal() == IDOK ? 1 : 0;
}

int PromptOpenFileName(char* path, int size, UINT filterNameId, UINT filterPatternId, UINT titleId,
                       CWnd* parent) {
    StringList list;
    list.Init(1024, 10);
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr,
                       parent);
    dialog.m_ofn.Flags |= OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    return RunFileDialog(path, size, &list, filterNameId, filterPatternId, titleId, &dialog);
}

int BrowseForFolderCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    // The selection can be set only once the dialog exists, which this message reports. TRUE says
    // that data is a path string and not an item list; without a start folder the shell's own
    // selection stays.
    if (message == BFFM_INITIALIZED && data != 0)
        SendMessage(window, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

int BrowseForFolder(HWND owner, char* path, const char* initialFolder, BOOL newStyle) {
    // The chosen item list is the shell's memory and goes back through this allocator, so it is
    // fetched first and the dialog is not shown without it.
    IMalloc* allocator = nullptr;
    if (path == nullptr || SHGetMalloc(&allocator) != S_OK || allocator == nullptr)
        return 0;
    char title[64];
    LoadString(AfxGetResourceHandle(), kFolderTitleId, title, sizeof title);
    BROWSEINFO info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | (newStyle ? BIF_NEWDIALOGSTYLE : 0);
    info.lpfn = BrowseForFolderCallback;
    info.lParam = reinterpret_cast<LPARAM>(initialFolder);
    int result = 0;
    if (LPITEMIDLIST chosen = SHBrowseForFolder(&info)) {
        result = SHGetPathFromIDList(chosen, path);
        allocator->Free(chosen);
    }
    allocator->Release();
    return result;
}

BOOL GetDlgItemTextBuffer(HWND dialog, int id, std::string* buffer) {
    if (buffer == nullptr)
        return FALSE;
    HWND control = GetDlgItem(dialog, id);
    try {
        // A missing control counts as empty text and still gives TRUE; FALSE is left for a null
        // buffer or failed allocation.
        const int length = control != nullptr ? GetWindowTextLength(control) : 0;
        // The extra character holds the terminator: "abc" has length 3, gets a buffer of 4, and is
        // cut back to the 3 characters copied.
        buffer->assign(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
        const int copied =
            control != nullptr ? GetWindowText(control, buffer->data(), length + 1) : 0;
        buffer->resize(static_cast<size_t>(std::max(copied, 0)));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

int FillComboFromPairs(const StringList* pairs, HWND dialog, int id, int select) {
    HWND combo = GetDlgItem(dialog, id);
    if (combo == nullptr || pairs == nullptr)
        return 0;
    if (SendMessage(combo, CB_GETCOUNT, 0, 0) > 0)
        SendMessage(combo, CB_RESETCONTENT, 0, 0);
    // Only even entries are shown, so in an unsorted box item 2 belongs to the pair at entries 4
    // and 5.
    for (int32_t i = 0; i < pairs->count; i += 2)
        if (SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pairs->GetAt(i))) ==
            CB_ERR)
            return 0;
    // With 3 items, a select of 7 becomes 2 and -1 becomes 0, so -1 cannot be used to leave
    // nothing selected.
    LRESULT count = SendMessage(combo, CB_GETCOUNT, 0, 0);
    if (count > 0)
        SendMessage(combo, CB_SETCURSEL,
                    static_cast<WPARAM>(std::clamp<LRESULT>(select, 0, count - 1)), 0);
    return 1;
}

int FillPatternCombo(StringList* output, HWND dialog, int id, const void* source) {
    HWND window = GetDlgItem(dialog, id);
    if (window == nullptr)
        return 0;
    SendMessage(window, CB_LIMITTEXT, 40, 0);
    const auto* patterns = static_cast<const StringList*>(source);
    if (patterns == nullptr || patterns->count == 0)
        return 0;
    for (int32_t i = 0; i < patterns->count; ++i)
        SendMessage(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(patterns->GetAt(i)));
    SendMessage(window, CB_SETCURSEL, 0, 0);
    // The selected text is read at its real length, not into a fixed buffer.
    LRESULT length = SendMessage(window, CB_GETLBTEXTLEN, 0, 0);
    // A negative length means that there is no such item; output then keeps its old contents.
    if (length >= 0 && output != nullptr) {
        std::string text(static_cast<size_t>(length) + 1, '\0');
        SendMessage(window, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text.data()));
        output->Clear();
        // A text without a pattern leaves the list empty, which is the answer then.
        (void)ParsePatternList(output, text.c_str());
    }
    return 1;
}

int GetClientSizeForStyle(HWND window, DWORD style, SIZE* client, SIZE* scrollBars) {
    RECT rect = {0, 0, 0, 0};
    GetClientRect(window, &rect);
    SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
    SIZE bars = {GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL)};
    // With a border each bar counts one pixel thinner, both in the size added back and in the
    // sizes reported.
    if (style & WS_BORDER) {
        bars.cx -= 1;
        bars.cy -= 1;
    }
    // The client rectangle leaves visible bars out, so they are added back: 300 wide with a
    // 17-pixel vertical bar gives 317.
    if (style & WS_VSCROLL)
        size.cx += bars.cx;
    if (style & WS_HSCROLL)
        size.cy += bars.cy;
    if (client != nullptr)
        *client = size;
    if (scrollBars != nullptr)
        *scrollBars = bars;
    return size.cx > bars.cx && size.cy > bars.cy;
}

int ComputeScrollPos(int* position, HWND window, int code, int bar, int amount) {
    SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    if (code == SB_THUMBTRACK)
        info.fMask |= SIF_TRACKPOS;
    if (!GetScrollInfo(window, bar, &info)) {
        info.nMin = info.nMax = info.nPos = 0;
        info.nPage = 0;
        info.nTrackPos = position != nullptr ? *position : 0;
    }
    // 64-bit arithmetic: a position near the limits must not wrap.
    int64_t current = info.nPos;
    int64_t next = current;
    switch (code) {
    case SB_LINEUP:
        next = current - amount;
        break;
    case SB_LINEDOWN:
        next = current + amount;
        break;
    case SB_PAGEUP:
        next = current - static_cast<int64_t>(info.nPage);
        break;
    case SB_PAGEDOWN:
        next = current + static_cast<int64_t>(info.nPage);
        break;
    case SB_THUMBTRACK:
        next = info.nTrackPos;
        break;
    case SB_TOP:
        next = 0;
        break;
    case SB_BOTTOM:
        next = 0x7FFFFFFF;
        break;
    }
    // The last position is the one that shows the final page: with nMax 99 and a page of 20 it is
    // 80, so a page down from 70 stops at 80, not 90. The lower limit is 0 whatever nMin says, and
    // SB_BOTTOM relies on this clamp.
    int64_t highest = static_cast<int64_t>(info.nMax) + 1 - static_cast<int64_t>(info.nPage);
    next = std::clamp<int64_t>(next, 0, std::max<int64_t>(highest, 0));
    if (next != current) {
        SCROLLINFO update = {sizeof update, SIF_POS, 0, 0, 0, static_cast<int>(next), 0};
        SetScrollInfo(window, bar, &update, TRUE);
    }
    // The old position goes out here and the new one is returned, so their difference is the
    // distance to scroll.
    if (position != nullptr)
        *position = static_cast<int>(current);
    return static_cast<int>(next);
}
