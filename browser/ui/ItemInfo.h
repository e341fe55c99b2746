// What a file list shows of an item and what opening it needs: the type name from the shared
// pool, the icon index in the system image lists and the file type of its content.
#pragma once

#include "browser/FileItems.h"
#include "core/FileType.h"

#include <cstdint>

// The item's type name, taken once by its name and kind (a file is never opened for it), cut to
// whole characters within 79 bytes and kept in the process's shared pool, so items of one type
// share one string; the empty string when none can be had.
const char* GetItemTypeName(FileListItem* item);
// The type name GetItemTypeName gives a file-system item (not an id list) of that path and kind,
// from any thread: the lookups of many items are made beside the window.
const char* LookUpTypeName(const char* path, bool folder);

// The item's index in the system image lists, filled on first use; shellFlags is passed on
// (SHGFI_SMALLICON).
int32_t GetItemIcon(FileListItem* item, uint32_t shellFlags);

// The FileType of an item's content: FILETYPE_UNKNOWN for a folder, an item without a file-system
// path and a FIFO, socket or device (never opened); -1 when the file cannot be opened or no memory
// is left.
FileType GetItemFileType(FileListItem* item);
