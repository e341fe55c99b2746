// The browser's helpers over the shell namespace and the list view: id lists (which are paths
// here), folders bound from them, display names, volume sizes, the system image lists, a
// window's average character width and top-level owner, and a list row's item.
#pragma once

#include "browser/FileItems.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinShell.h"

#include <cstdint>

// Bytes of an id list without its NUL; 0 for none.
int32_t GetPidlSize(PCIDLIST_ABSOLUTE idList);
// A new id list (SHAlloc) of a folder's id list and a child id of it.
PIDLIST_ABSOLUTE ConcatPidls(PCIDLIST_ABSOLUTE folder, PCUITEMID_CHILD child);
// The last level of an id list: the entry's name ("/" for the root, the whole text for the
// desktop).
PCUITEMID_CHILD FindLastPidlItem(PCIDLIST_ABSOLUTE idList);
// Same pointer, same bytes, or the folder's CompareIDs says equal.
BOOL PidlsEqual(IShellFolder* folder, PCUITEMID_CHILD first, PCUITEMID_CHILD second);
// The part behind the desktop's own id list, which is empty: the list itself.
PCIDLIST_ABSOLUTE GetDesktopRelativePidl(PCIDLIST_ABSOLUTE idList);
// The folder of an absolute id list (the desktop for none); null when it is not a folder.
IShellFolder* BindToFolder(PCIDLIST_ABSOLUTE idList);
// Copies a folder's display name into the buffer (cut at a character boundary) and frees it.
void GetDisplayNameText(STRRET* name, char* buffer, int size);
// The id list of a path through a folder (null: the desktop); null when it is not there.
PIDLIST_ABSOLUTE PathToPidl(const char* path, IShellFolder* folder);
// Total and free bytes of the volume that holds the path.
[[nodiscard]] BOOL GetDiskSpace(const char* path, ULONGLONG* totalBytes, ULONGLONG* freeBytes);
// The small or normal system image list, fetched once per process.
HIMAGELIST GetSystemImageList(BOOL small);
// The width of ".0aA" in the window's font divided by 4; 8 without a device context.
int GetAverageCharWidth(HWND window);
// The top window above a window through parents of child windows and owners of pop-ups.
HWND GetTopLevelOwner(HWND window);
// "/" or a volume's mount point.
BOOL IsDriveRootPath(const char* path);
BOOL HasListImageList(HWND list);
// A row's item, or null out of range.
FileListItem* GetListItemData(HWND list, int row);
// The part of a path behind its last '/' ('\' is an ordinary character of names here); null
// when there is no '/'.
const char* FindFileNamePart(const char* path);
