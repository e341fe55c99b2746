// Path checks and error mapping shared by the system layer's file and folder calls.
#pragma once

#include "platform/win32/WinTypes.h"

#include <string>

// False (with ERROR_INVALID_PARAMETER for null, ERROR_PATH_NOT_FOUND for an empty path) when the
// path cannot name anything.
[[nodiscard]] bool ValidPathArgument(LPCSTR path);

// The folder part of a path: "." without a slash, "/" for a name in the root.
std::string ParentFolder(const std::string& path);

// The Win32 code for errno from a call on path; ENOENT is "path not found" (3) when a folder on
// the way is missing, else "file not found" (2), as on Windows.
[[nodiscard]] DWORD ErrorForPath(int err, const char* path);
