// The shell's file information, system image lists and default programs, Linux forms: type
// names come from shared-mime-info (through QMimeDatabase) by a file's name and kind, icons
// from the icon theme (else Qt's own icons) through an index cache that stands for the system
// image lists, and a file opens in its default program through QDesktopServices (xdg-open).
// Nothing here opens the file it describes.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinShell.h"

struct SHFILEINFO {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    CHAR szDisplayName[MAX_PATH];
    CHAR szTypeName[80];
};

constexpr UINT SHGFI_LARGEICON = 0x0;
constexpr UINT SHGFI_SMALLICON = 0x1;
constexpr UINT SHGFI_PIDL = 0x8;
constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x10;
constexpr UINT SHGFI_DISPLAYNAME = 0x200;
constexpr UINT SHGFI_TYPENAME = 0x400;
constexpr UINT SHGFI_ATTRIBUTES = 0x800;
constexpr UINT SHGFI_SYSICONINDEX = 0x4000;

// Describes a file, a folder or (with SHGFI_PIDL) an id list of the namespace:
// - SHGFI_TYPENAME: the type name of shared-mime-info for the name and kind, cut to whole
//   characters within 79 bytes; with SHGFI_USEFILEATTRIBUTES the kind comes from the given
//   attributes (FILE_ATTRIBUTE_DIRECTORY or not), otherwise from the entry's own kind (folder,
//   file, FIFO, socket, device), looked at without opening it;
// - SHGFI_SYSICONINDEX: the icon index in the system image lists, the same for the same type;
// - SHGFI_DISPLAYNAME: the name a list shows;
// - SHGFI_ATTRIBUTES: the entry's SFGAO_ bits.
// With SHGFI_SYSICONINDEX the result is the small (SHGFI_SMALLICON) or normal system image
// list, else nonzero on success; 0 when the entry cannot be described.
DWORD_PTR SHGetFileInfo(LPCSTR pathOrIdList, DWORD fileAttributes, SHFILEINFO* info, UINT infoSize,
                        UINT flags);

// The system image lists (one index per icon, shared by both sizes).
int ImageList_GetImageCount(HIMAGELIST imageList);
BOOL ImageList_GetIconSize(HIMAGELIST imageList, int* width, int* height);

// Opening a file in its default program.
constexpr ULONG SEE_MASK_IDLIST = 0x4;
constexpr ULONG SEE_MASK_INVOKEIDLIST = 0xC;

struct SHELLEXECUTEINFO {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb; // null or "open"
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    INT_PTR hInstApp; // above 32 on success
    PCIDLIST_ABSOLUTE lpIDList;
};

// Hands the file (its path, or with SEE_MASK_INVOKEIDLIST its id list) to the desktop's
// default program as a file:// URL made from the path's own bytes, so a name that is not UTF-8
// still names its file. Where the platform has no desktop services (the offscreen platform of
// the tests) xdg-open is started directly. FALSE with the last error set when nothing could be
// started (the program's answer comes later and is not waited for).
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);
