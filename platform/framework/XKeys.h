// Virtual-key codes and X keysyms, both ways, for the code that meets the X display directly
// (the input monitor, hot keys).
#pragma once

#include "platform/framework/WinUser.h"

#include <cstdint>

// The virtual-key code of an X keysym, 0 for keys the program has no use for.
UINT VirtualKeyFromKeysym(uint32_t keysym);
// The keysym a virtual-key code stands for (letters as lower-case keysyms), 0 for none.
uint32_t KeysymFromVirtualKey(UINT key);
