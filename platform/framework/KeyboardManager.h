// The keyboard manager: the frame's shortcut keys (its accelerator table) kept between runs in
// the application's workspace, so keys the program set while it ran come back at the next start.
#pragma once

#include "platform/framework/WinUser.h"

class CFrameWnd;

class CKeyboardManager {
public:
    // Writes the frame's accelerator table under the workspace key (a path under
    // HKEY_CURRENT_USER); FALSE when the frame has no table or the key cannot be written.
    BOOL SaveState(LPCSTR workspaceKey, CFrameWnd* frame);
    // Replaces the frame's table with the one saved; FALSE (the table kept) when none was saved
    // or the saved value is damaged.
    BOOL LoadState(LPCSTR workspaceKey, CFrameWnd* frame);
};

// The application's keyboard manager; null until CWinAppEx::InitKeyboardManager.
CKeyboardManager* AfxGetKeyboardManager();
