// Accelerator tables: keys of a resource table that stand for commands. The frame loads the
// table of its resource id and translates every key before the window it was meant for sees it.
#pragma once

#include "platform/framework/WinUser.h"

#include <string>
#include <vector>

struct AcceleratorObject;
typedef AcceleratorObject* HACCEL;

// Keys this layer names beyond those of WinUser.h.
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_APPS = 0x5D;
constexpr UINT VK_F2 = 0x71;
constexpr UINT VK_F5 = 0x74;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F11 = 0x7A;

// A table of the module's accelerator resource (MAKEINTRESOURCE of its id); null when there is
// none. The table lives until DestroyAcceleratorTable.
HACCEL LoadAccelerators(HINSTANCE module, LPCSTR name);
BOOL DestroyAcceleratorTable(HACCEL table);

// A key press (WM_KEYDOWN or WM_SYSKEYDOWN) that the table lists with the modifier keys held now
// becomes a WM_COMMAND for the window (high word of wParam 1), and the answer is non-zero; any
// other message, or a key the table does not list, answers 0 and goes on to its window.
// A key the table lists more than once stands for the first of its commands that a window on
// the way from the message's window (the focus) up to this one carries out itself and enables,
// else for the first that this window enables now, so one key can serve the window with the
// focus, and the window in front in each of the frame's modes. A listed key whose commands are
// all disabled (greyed on the menus) sends nothing and still answers non-zero: it does not go on
// to its window.
int TranslateAccelerator(HWND window, HACCEL table, MSG* message);

// The commands a key stands for, in the table's order (the window's state not asked).
std::vector<UINT> AcceleratorCommands(HACCEL table, UINT key, bool shift, bool control, bool alt);
// The text of the first key the table gives a command ("Ctrl+O", "F11", "Del"); empty when the
// table gives it none.
std::string AcceleratorText(HACCEL table, UINT command);
