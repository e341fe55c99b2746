// Window and list helpers the browser's progress and confirmation dialogs share: centring a
// window over its owner, the file information list of the replace questions, and a progress
// dialog's texts.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/WinFolder.h"

// Moves the window, without resizing or activating it, to the centre of its owner (none: its
// parent or owner), kept inside the usable area: a child window inside its parent's client area,
// a pop-up inside the work area of its owner's monitor. A pop-up ignores a hidden or minimised
// owner and is then centred on its own monitor's work area.
void CenterWindowOnOwner(HWND owner, HWND window);

// Prepares a list view with the small system image list and four left-aligned columns (the
// label, type, size and date); 0 without a list, else 1.
[[nodiscard]] int InitFileInfoList(HWND list);

// Field mask bits of AddFileInfoRow: the find data's attributes decide the type, its size and
// its last-write time are shown.
constexpr DWORD FILE_INFO_ATTRIBUTES = 0x1;
constexpr DWORD FILE_INFO_SIZE = 0x2;
constexpr DWORD FILE_INFO_TIME = 0x4;

// Inserts a row describing a file: the label string with the file's icon, its type name, and
// its size and last-write time when the mask asks for them ("--" otherwise). Without find data
// the mask is 0. The row, or -1.
[[nodiscard]] int AddFileInfoRow(HWND list, int row, UINT labelId, const WIN32_FIND_DATA* findData,
                                 DWORD mask, const char* path);

// The caption and the text of control 1453 from two strings.
void SetProgressDialogTexts(HWND dialog, UINT captionId, UINT textId);
