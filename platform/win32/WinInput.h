// The keyboard state that long operations poll to let the user stop them.
#pragma once

#include "platform/win32/WinTypes.h"

constexpr int VK_CANCEL = 0x03; // Ctrl+Break
constexpr int VK_ESCAPE = 0x1B;

// The high bit (0x8000) is set while the key is held down.
typedef SHORT (*AsyncKeyStateSource)(int virtualKey);

// This layer has no keyboard of its own: the user-interface layer installs the source of key
// states at start-up (tests install their own). Without a source no key is ever down.
void SetAsyncKeyStateSource(AsyncKeyStateSource source);
SHORT GetAsyncKeyState(int virtualKey);
