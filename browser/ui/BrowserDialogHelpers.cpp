/*
 * Places dialog windows and fills the list and texts they show. A window is positioned by working
 * out two rectangles, the one to centre on and the one to stay inside, and running each axis
 * through the same clamping step. The file list is built in two stages: the columns must be set up
 * first, then each row is inserted with its label and gets its other cells by column number.
 * Labels and titles come from string resources.
 */
#include "browser/ui/BrowserDialogHelpers.h"

#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "core/Formatting.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "resources/ResourceIds.h"

#include <string>

namespace {

// The columns of the file information list: title string and width in average characters.
struct InfoColumn {
    UINT titleId;
    int width;
};
// The order fixes the column numbers: AddFileInfoRow writes the type to 1, the size to 2 and the
// time to 3, so a moved entry needs those calls changed too.
constexpr InfoColumn kInfoColumns[] = {
    {IDS_FILE_INFO_LABEL_COLUMN, 16},
    {IDS_FILE_INFO_TYPE_COLUMN, 12},
    {IDS_FILE_INFO_SIZE_COLUMN, 14},
    {IDS_FILE_INFO_DATE_COLUMN, 24},
};

// The left or top edge of a window of a size centred on a span and kept inside an area.
LONG PlaceInside(LONG centreStart, LONG centreEnd, LONG size, LONG areaStart, LONG areaEnd) {
    // With an area of 0 to 1920, an owner from 1700 to 1900 and a size of 400, the centred edge is
    // 1600; it would end at 2000, so the result is 1520.
    LONG edge = centreStart + (centreEnd - centreStart - size) / 2;
    if (edge < areaStart)
        return areaStart;
    if (edge + size > areaEnd)
        return areaEnd - size;
    return edge;
}

void SetSubItemText(HWND list, int row, int column, const char* text) {
    LVITEM item = {};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text);
    SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

} // namespace

void CenterWindowOnOwner(HWND owner, HWND window) {
    if (window == nullptr || !IsWindow(window))
        return;
    // The style decides the coordinates used below: SetWindowPos takes a child's position relative
    // to its parent's client area, but a pop-up's in screen coordinates.
    bool child = (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0;
    if (owner == nullptr)
        owner = GetParent(window);
    RECT rect;
    GetWindowRect(window, &rect);
    LONG width = rect.right - rect.left;
    LONG height = rect.bottom - rect.top;
    RECT area;
    RECT target;
    if (child) {
        HWND parent = GetParent(window);
        if (parent == nullptr || !GetClientRect(parent, &area))
            return;
        // The parent's own area is the target unless an owner is given, whose client rectangle
        // must first be mapped into the parent's coordinates.
        target = area;
        if (owner != nullptr && GetClientRect(owner, &target))
            MapWindowPoints(owner, parent, reinterpret_cast<POINT*>(&target), 2);
    } else {
        if (owner != nullptr && (!IsWindowVisible(owner) || IsIconic(owner)))
            owner = nullptr;
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        HMONITOR handle = owner != nullptr ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                                           : MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
        if (!GetMonitorInfo(handle, &monitor))
            return;
        area = monitor.rcWork;
        // Without a usable owner the target equals the work area, so the window ends up in the
        // middle of the monitor.
        if (owner == nullptr || !GetWindowRect(owner, &target))
            target = area;
    }
    LONG x = PlaceInside(target.left, target.right, width, area.left, area.right);
    LONG y = PlaceInside(target.top, target.bottom, height, area.top, area.bottom);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int InitFileInfoList(HWND list) {
    if (list == nullptr)
        return 0;
    SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL,
                reinterpret_cast<LPARAM>(GetSystemImageList(TRUE)));
    int charWidth = GetAverageCharWidth(list);
    int index = 0;
    for (const InfoColumn& column : kInfoColumns) {
        std::string title;
        AfxLoadString(column.titleId, title);
        LVCOLUMN entry = {};
        entry.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        entry.fmt = LVCFMT_LEFT;
        // Widths follow the list's font: at 7 pixels a character the label column is 112 pixels
        // wide.
        entry.cx = column.width * charWidth;
        entry.pszText = title.data();
        entry.iSubItem = index;
        SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(index++),
                    reinterpret_cast<LPARAM>(&entry));
    }
    return 1;
}

int AddFileInfoRow(HWND list, int row, UINT labelId, const WIN32_FIND_DATA* findData, DWORD mask,
                   const char* path) {
    if (list == nullptr || path == nullptr)
        return -1;
    // Clearing the mask keeps every later read of findData behind a bit that can no longer be set.
    if (findData == nullptr)
        mask = 0;
    SHFILEINFO info = {};
    info.iIcon = -1;
    UINT flags = SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_SMALLICON;
    // The type and icon then follow from the given attributes and the path's name, so the file
    // itself need not be read.
    if (mask & FILE_INFO_ATTRIBUTES)
        flags |= SHGFI_USEFILEATTRIBUTES;
    SHGetFileInfo(path, (mask & FILE_INFO_ATTRIBUTES) ? findData->dwFileAttributes : 0, &info,
                  sizeof info, flags);
    std::string label;
    AfxLoadString(labelId, label);
    LVITEM item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = row;
    item.pszText = label.data();
    item.iImage = info.iIcon;
    int inserted =
        static_cast<int>(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    if (inserted < 0)
        return -1;
    // The cells go to the row the control reported, which can differ from the one asked for.
    SetSubItemText(list, inserted, 1, info.szTypeName);
    char text[64] = "--";
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32: high 1
    // and low 0 give 4294967296 bytes.
    if (mask & FILE_INFO_SIZE)
        FormatByteSize(text, (static_cast<uint64_t>(findData->nFileSizeHigh) << 32) |
                                 findData->nFileSizeLow);
    SetSubItemText(list, inserted, 2, text);
    std::string time = "--";
    if (mask & FILE_INFO_TIME) {
        char formatted[64] = "";
        FormatFileTime(formatted, findData->ftLastWriteTime);
        time = formatted;
    }
    SetSubItemText(list, inserted, 3, time.c_str());
    return inserted;
}

void SetProgressDialogTexts(HWND dialog, UINT captionId, UINT textId) {
    if (dialog == nullptr)
        return;
    std::string text;
    AfxLoadString(captionId, text);
    // The caption has to be set before the next load, which reuses the same string.
    SetWindowText(dialog, text.c_str());
    AfxLoadString(textId, text);
    SetDlgItemText(dialog, IDC_PROGRESS_TEXT, text.c_str());
}
