// Creating a folder with all its missing parents, and deleting the contents of a folder tree.
// Paths use "/" as their separator; the file system root stands where a drive root would.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

// How deep DeleteDirectoryTree goes when it is asked for no limit.
constexpr int32_t FOLDER_TREE_DEPTH_LIMIT = 256;

// Creates path and every missing folder above it; the security attributes (or null) go to the
// last folder only. 0 when the folder exists or was made; ERROR_BAD_PATHNAME for a null or empty
// path or one whose existing part cannot be found; ERROR_FILENAME_EXCED_RANGE for a path of 260
// characters or more; ERROR_FILE_EXISTS when a part of the path names something that is not a
// folder; else the system's code of the failed creation.
[[nodiscard]] uint32_t CreateDirectoryTree(const char* path,
                                           SECURITY_ATTRIBUTES* securityAttributes);

// Deletes the files and sub-folders inside path (read-only attributes cleared first) and, with
// removeFolder, path itself. depth limits the levels: 1 is path's own entries only, 0 returns
// 124 at once, and a negative depth is FOLDER_TREE_DEPTH_LIMIT. A folder deeper than the limit
// stops the walk with 124. Symbolic links met inside the tree are removed themselves and never
// followed, so nothing outside the tree is touched. The first failure stops the walk and is
// returned (ERROR_BAD_PATHNAME for a null or empty path, ERROR_NOT_ENOUGH_MEMORY without memory,
// else the system's code); 0 on success.
[[nodiscard]] uint32_t DeleteDirectoryTree(const char* path, int removeFolder, int32_t depth);
