// The global atom table: strings held by the process under 16-bit numbers, so that a message can
// carry a path in its wParam. Names are compared without regard to ASCII case, and each add of
// a name already there counts one more reference, as on Windows.
#pragma once

#include "platform/win32/WinTypes.h"

typedef WORD ATOM;

// The longest name: a path of MAX_PATH with its NUL, where Windows stops at 255 bytes, so that
// every path the program's own buffers hold fits.
constexpr int ATOM_NAME_LIMIT = MAX_PATH - 1;

// The atom of the name (0xC000 and up), one more reference on it; 0 for an empty or too long
// name (ERROR_INVALID_PARAMETER) or a full table (ERROR_NOT_ENOUGH_MEMORY).
ATOM GlobalAddAtom(LPCSTR name);
// One reference less, the atom gone with its last: 0 on success, else the atom
// (ERROR_INVALID_HANDLE).
ATOM GlobalDeleteAtom(ATOM atom);
// Copies the name into buffer (at most size - 1 bytes and a NUL) and returns its length; 0 for an
// unknown atom (ERROR_INVALID_HANDLE) or no room (ERROR_INSUFFICIENT_BUFFER).
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size);
