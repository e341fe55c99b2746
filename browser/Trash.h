// Delete with undo: moving files and folders to the freedesktop.org Trash, from where the
// desktop's file managers (and trash-cli) restore them.
//
// A file on the home trash's file system goes to $XDG_DATA_HOME/Trash (~/.local/share/Trash by
// default); a file on another file system to that file system's own trash at its mount point:
// $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder that is not a link, else
// $topdir/.Trash-$uid. Trash folders are made private (mode 0700) when missing; a trash folder
// that is a link, that another user owns, or that lies on another file system than the file is
// not used. The info file is made exclusively first, so two deletes never share a name; a name
// that is taken gets a keep-both name in the trash.
#pragma once

#include "platform/win32/WinError.h"

#include <cstdint>
#include <string>

// The entry cannot go to a trash (no usable trash folder on its file system).
constexpr uint32_t TRASH_NOT_AVAILABLE = ERROR_NOT_SUPPORTED;

// Moves the entry at the absolute path (a link as itself) to its trash. 0 with the path of the
// trashed entry in *trashedPath (when given); TRASH_NOT_AVAILABLE; or the failure's code, the
// entry then left where it was and no info file left behind.
[[nodiscard]] uint32_t MoveToTrash(const char* path, std::string* trashedPath);

// The home trash folder; empty when neither XDG_DATA_HOME nor HOME is set.
std::string GetHomeTrashPath();
