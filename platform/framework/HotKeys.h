// System-wide hot keys: a key combination that reaches a window of the program whatever window
// has the keyboard. On X11 each is a passive grab of the key on the root window, made for every
// state of NumLock and CapsLock so that neither lock hides it. A combination another client
// grabbed first stays that client's: the registration is refused. Without an X display (Wayland,
// offscreen) there are no hot keys.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/WinError.h"

// wParam: the hot key's id; lParam: the modifiers in the low word, the key in the high word.
constexpr UINT WM_HOTKEY = 0x0312;

constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_WIN = 0x0008;

// Registers the key with the modifiers for the window under the id. FALSE with
// ERROR_HOTKEY_ALREADY_REGISTERED when the combination is taken (by this program or another
// client), ERROR_NOT_SUPPORTED without an X display, ERROR_INVALID_PARAMETER for a key X does
// not have.
[[nodiscard]] BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT key);
// Releases every combination registered for the window under the id; FALSE with
// ERROR_HOTKEY_NOT_REGISTERED when there is none.
BOOL UnregisterHotKey(HWND window, int id);

// Whether hot keys can be registered at all: the program runs on an X display.
BOOL HotKeysAvailable();
