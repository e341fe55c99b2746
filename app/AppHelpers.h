// Services of the application object: the fixed drives, the temporary folder and registry
// strings.
#pragma once

#include "platform/win32/WinRegistry.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The fixed drives, one character each in order, NUL-terminated (out holds 27 bytes); their
// count. Linux has no drive letters: the file system root is the one fixed drive, written "/".
int ListFixedDrives(char* out);

// The temporary folder of this user when the settings name none: "TSRTemp" in the session's
// runtime folder ($XDG_RUNTIME_DIR) when that is the user's own, else "TSRTemp-<user id>" in the
// system's temporary folder ($TMPDIR, else /tmp). Not created here.
std::string DefaultTempFolder();

// The temporary folder that holds the program's own temporary files: a folder named "TSRTemp"
// inside the chosen one (the chosen folder itself when it already ends in that name, or in the
// default's "TSRTemp-<user id>"), created with its parents and kept to this user
// (PrepareOwnFolder). When the chosen text is empty, relative or the folder cannot be made this
// user's own, the default folder, not created here. The output is empty only when even that does
// not fit.
void MakeTempFolderPath(char* out, size_t size, const char* chosen);

// A heap (malloc) copy of a REG_SZ value of an open key, NUL-terminated whatever was stored;
// null when it is missing, not REG_SZ, empty or unreadable. The caller frees it.
char* ReadRegistryString(HKEY key, const char* valueName);
// Writes text as REG_SZ (its length + 1 bytes) when all three are given; the registry's code.
[[nodiscard]] LONG WriteRegistryString(HKEY key, const char* valueName, const char* text);
