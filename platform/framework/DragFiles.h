// Files dropped on a window, the shell's simple form of drag and drop: a window that accepts
// files gets WM_DROPFILES with a drop handle for every drop of a file list over it (or over a
// child that takes no drops itself), reads the names with DragQueryFile and frees the handle
// with DragFinish. The list comes from the drag's "text/uri-list", read by ParseUriList, so
// only absolute paths of this host reach the window.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/WinGlobalMemory.h"

constexpr UINT WM_DROPFILES = 0x0233;

// A movable block holding a DROPFILES header and the names.
typedef HGLOBAL HDROP;

// Whether the window takes dropped files.
void DragAcceptFiles(HWND window, BOOL accept);

// With index 0xFFFFFFFF the number of names; with a null buffer the length of name index
// (without its NUL); else copies that name and its NUL and returns its length. 0 for a bad
// handle or index, and when the name does not fit the buffer, which is left empty: a cut name
// would be another path.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size);

// Where the drop happened, in the client coordinates of the window; FALSE outside it.
BOOL DragQueryPoint(HDROP drop, POINT* point);

// Frees the drop handle.
void DragFinish(HDROP drop);
