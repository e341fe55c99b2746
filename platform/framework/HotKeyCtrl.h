// The hot-key control ("msctls_hotkey32"): the user presses a key with its modifiers, and the
// control shows and holds that one combination.
#pragma once

#include "platform/framework/WinUser.h"

// wParam: the virtual key in the low byte, the HOTKEYF_ flags in the high byte (0 clears).
constexpr UINT HKM_SETHOTKEY = WM_USER + 1;
// Answers the key in the same form, 0 when the control holds none.
constexpr UINT HKM_GETHOTKEY = WM_USER + 2;

constexpr BYTE HOTKEYF_SHIFT = 0x01;
constexpr BYTE HOTKEYF_CONTROL = 0x02;
constexpr BYTE HOTKEYF_ALT = 0x04;
