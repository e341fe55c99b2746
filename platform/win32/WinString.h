// String comparison of the Windows API.
#pragma once

#include "platform/win32/WinTypes.h"

// Compares two texts by the collation of the process's locale (LC_COLLATE, set by the program at
// start), case-sensitively. Texts that the locale collates alike but whose bytes differ are
// ordered by their bytes, so that only equal texts compare equal.
int lstrcmpA(LPCSTR first, LPCSTR second);
