// Dialog helpers many windows share: single-filter open and save dialogs, the folder picker,
// a control's whole text, combo-box fillers, and the client-size and scroll arithmetic of
// self-scrolling windows.
#pragma once

#include "platform/framework/CommonDialogs.h"

#include <string>

struct StringList;

// An open dialog for one filter made of two strings of the resource library, with a title
// string (the save dialog for one filter is PromptSaveFileName, beside the Save As dialog). 1
// when the user chose a file (its path in the buffer), else 0.
int PromptOpenFileName(char* path, int size, UINT filterNameId, UINT filterPatternId, UINT titleId,
                       CWnd* parent);
// Loads the filter's two strings into list (nothing is shown unless both load) and the title,
// and runs the prepared dialog on the caller's buffer. 1 for IDOK.
int RunFileDialog(char* path, int size, StringList* list, UINT filterNameId, UINT filterPatternId,
                  UINT titleId, CFileDialog* dialog);

// The folder picker with title string 114, file-system folders only, opening at the initial
// folder. Nonzero with the chosen path in the buffer (at least 260 bytes), 0 when cancelled.
int BrowseForFolder(HWND owner, char* path, const char* initialFolder, BOOL newStyle);
int BrowseForFolderCallback(HWND window, UINT message, LPARAM lParam, LPARAM data);

// The control's text into buffer, grown to the text's length + 1 when smaller; FALSE when it
// cannot grow.
[[nodiscard]] BOOL GetDlgItemTextBuffer(HWND dialog, int id, std::string* buffer);

// Fills a combo box with the texts of (text, value) pairs and selects the item clamped into the
// list. 1, or 0 when the control is missing or the box refuses an item.
int FillComboFromPairs(const StringList* pairs, HWND dialog, int id, int select);
// Fills a combo box with the pattern texts of source (a record that begins with a StringList),
// selects the first and parses it into output. Nonzero when the box was filled.
int FillPatternCombo(StringList* output, HWND dialog, int id, const void* source);

// The client size a window has for its style without its scroll bars, and the bars' sizes; 1
// when both bars would fit.
int GetClientSizeForStyle(HWND window, DWORD style, SIZE* client, SIZE* scrollBars);
// The new position of a scroll bar for a scroll code, set on the bar when it changed; the old
// position goes to *position.
int ComputeScrollPos(int* position, HWND window, int code, int bar, int amount);
