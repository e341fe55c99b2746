// Accelerator tables the program builds and reads itself (the hot keys become the frame's
// shortcuts), and the key a character is typed with.
#pragma once

#include "platform/framework/Accelerators.h"

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
    BYTE fVirt; // FVIRTKEY and the modifiers
    WORD key;   // a virtual-key code with FVIRTKEY, else a character
    WORD cmd;
};
typedef ACCEL* LPACCEL;

// With a null buffer, the number of entries of the table; otherwise the first count entries are
// copied and their number returned. 0 for no table.
int CopyAcceleratorTable(HACCEL table, LPACCEL entries, int count);
// A new table of the entries (null for none or a count below 1); DestroyAcceleratorTable ends it.
HACCEL CreateAcceleratorTable(LPACCEL entries, int count);

// The key a character is typed with on a US keyboard: the virtual-key code in the low byte, the
// shift state in the high byte (1 Shift, 2 Ctrl, 4 Alt); -1 for a character no key gives.
SHORT VkKeyScan(char character);
