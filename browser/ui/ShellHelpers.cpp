/*
 * Wraps the shell namespace and list view calls the browser needs, on a platform where an id list
 * is a NUL-terminated path. That is why string functions can measure, split and compare id lists
 * here. The functions keep no state between calls apart from the cached system image lists. Id
 * lists and folders that are newly made belong to the caller, while the name lookups return
 * pointers into the text they were given.
 */
#include "browser/ui/ShellHelpers.h"

#include "platform/framework/ShellFileInfo.h"
#include "platform/win32/WinDrive.h"

#include <cstring>
#include <mutex>
#include <string>

int32_t GetPidlSize(PCIDLIST_ABSOLUTE idList) {
    return idList != nullptr ? static_cast<int32_t>(std::strlen(idList)) : 0;
}

PIDLIST_ABSOLUTE ConcatPidls(PCIDLIST_ABSOLUTE folder, PCUITEMID_CHILD child) {
    if (folder == nullptr || child == nullptr)
        return nullptr;
    // The desktop's own id list is empty, so a child of it is already a complete id list and a
    // copy is enough.
    if (ILIsDesktop(folder))
        return ILCloneFull(child);
    std::string path = folder;
    // The separator is left out for the root: "/" and "etc" give "/etc", while "/home" and "docs"
    // give "/home/docs". A leading slash of the child is dropped below for the same reason.
    if (path != "/")
        path += '/';
    path += child[0] == '/' ? child + 1 : child;
    PIDLIST_ABSOLUTE idList = nullptr;
    return SUCCEEDED(SHParseDisplayName(path.c_str(), &idList)) ? idList : nullptr;
}

PCUITEMID_CHILD FindLastPidlItem(PCIDLIST_ABSOLUTE idList) {
    if (idList == nullptr)
        return nullptr;
    const char* name = FindFileNamePart(idList);
    // "/home/docs" gives "docs". For "/" the part behind the slash is empty, so the whole text is
    // returned instead. The result lives as long as idList.
    return name != nullptr && name[0] != '\0' ? name : idList;
}

BOOL PidlsEqual(IShellFolder* folder, PCUITEMID_CHILD first, PCUITEMID_CHILD second) {
    if (first == second)
        return TRUE;
    if (first == nullptr || second == nullptr)
        return FALSE;
    if (std::strcmp(first, second) == 0)
        return TRUE;
    if (folder == nullptr)
        return FALSE;
    // The low word of a successful result holds the order, 0 for equal. A failed comparison counts
    // as different.
    HRESULT order = folder->CompareIDs(0, first, second);
    return SUCCEEDED(order) && HRESULT_CODE(order) == 0;
}

PCIDLIST_ABSOLUTE GetDesktopRelativePidl(PCIDLIST_ABSOLUTE idList) {
    return idList;
}

IShellFolder* BindToFolder(PCIDLIST_ABSOLUTE idList) {
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)))
        return nullptr;
    // The desktop reference itself goes to the caller here; on the other path it is released once
    // the folder is bound. Either way the caller releases what it gets.
    if (idList == nullptr || ILIsDesktop(idList))
        return desktop;
    IShellFolder* folder = nullptr;
    if (FAILED(desktop->BindToObject(idList, &folder)))
        folder = nullptr;
    desktop->Release();
    return folder;
}

void GetDisplayNameText(STRRET* name, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    buffer[0] = '\0';
    if (name == nullptr)
        return;
    ShellMemoryPtr<char> owned;
    if (name->uType == STRRET_WSTR) {
        // The text moves to owned, which frees it on return. Clearing the pointer keeps a second
        // call with the same name from freeing it again.
        owned.reset(name->pOleStr);
        name->pOleStr = nullptr;
    }
    const char* text = name->uType == STRRET_WSTR   ? owned.get()
                       : name->uType == STRRET_CSTR ? name->cStr
                                                    : nullptr;
    if (text != nullptr) {
        size_t length = std::strlen(text);
        if (length >= static_cast<size_t>(size)) {
            length = static_cast<size_t>(size) - 1;
            // Steps back over UTF-8 continuation bytes. For "abé" (4 bytes) and a size of 4,
            // length starts at 3, in the middle of "é", and goes back to 2, so "ab" is copied.
            while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
                --length;
        }
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
    }
}

PIDLIST_ABSOLUTE PathToPidl(const char* path, IShellFolder* folder) {
    IShellFolder* parser = folder;
    if (parser == nullptr && FAILED(SHGetDesktopFolder(&parser)))
        return nullptr;
    PIDLIST_ABSOLUTE idList = nullptr;
    if (path == nullptr || FAILED(parser->ParseDisplayName(path, &idList, nullptr)))
        idList = nullptr;
    // A folder passed in stays the caller's; just the desktop fetched here is released.
    if (folder == nullptr)
        parser->Release();
    return idList;
}

BOOL GetDiskSpace(const char* path, ULONGLONG* totalBytes, ULONGLONG* freeBytes) {
    // The system call takes the free bytes before the total, the reverse of this function's order.
    // They are the bytes available to the calling user, which a quota can make fewer than the
    // volume's.
    return GetDiskFreeSpaceEx(path, freeBytes, totalBytes, nullptr);
}

HIMAGELIST GetSystemImageList(BOOL small) {
    static HIMAGELIST lists[2] = {};
    static std::once_flag fetched[2];
    int which = small ? 1 : 0;
    // Each size has its own flag, so asking for one does not fetch the other. A null result is
    // kept as well and not fetched again.
    std::call_once(fetched[which], [&] {
        SHFILEINFO info = {};
        lists[which] = reinterpret_cast<HIMAGELIST>(
            SHGetFileInfo("/", 0, &info, sizeof info,
                          SHGFI_SYSICONINDEX | (small ? SHGFI_SMALLICON : SHGFI_LARGEICON)));
    });
    return lists[which];
}

int GetAverageCharWidth(HWND window) {
    HDC dc = GetDC(window);
    if (dc == nullptr)
        return 8;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(window, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE extent = {};
    BOOL measured = GetTextExtentPoint32(dc, ".0aA", 4, &extent);
    if (previous != nullptr)
        SelectObject(dc, previous);
    ReleaseDC(window, dc);
    // A width of 30 gives 7. Widths below 4 would divide to 0, so they give 8 too, and callers can
    // divide by the result.
    return measured && extent.cx >= 4 ? extent.cx / 4 : 8;
}

HWND GetTopLevelOwner(HWND window) {
    HWND top = window;
    for (HWND above = GetParent(top); above != nullptr; above = GetParent(top))
        top = above;
    return top;
}

BOOL IsDriveRootPath(const char* path) {
    return PathIsDriveRoot(path);
}

BOOL HasListImageList(HWND list) {
    return SendMessage(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0) != 0 ||
           SendMessage(list, LVM_GETIMAGELIST, LVSIL_NORMAL, 0) != 0;
}

FileListItem* GetListItemData(HWND list, int row) {
    if (list == nullptr || row < 0)
        return nullptr;
    LVITEM item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // The message fails for a row past the end, which gives null. The item remains the list's.
    if (!SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<FileListItem*>(item.lParam);
}

const char* FindFileNamePart(const char* path) {
    if (path == nullptr)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    // A path ending in '/' gives an empty string, not null; FindLastPidlItem tests for both.
    return slash != nullptr ? slash + 1 : nullptr;
}
