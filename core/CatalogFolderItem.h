// The item data of the catalogue folder tree, and the two callbacks the tree hands to the
// catalogue's child-row enumeration and to the tree control's sorting of one level.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

// One folder row of the catalogue as a tree item: allocated with malloc when the item is
// inserted (the record and its path text in one block), freed with free when it is deleted.
struct CatalogFolderItem {
    int64_t rowId;
    // Leading characters of path that belong to the parent: the parent's path length, plus 1
    // when a separator was added; 0 for the top-level item.
    int32_t nameOffset;
    // The folder's full path: the parent's path, a '/' unless it already ends in one, then the
    // row's name. The top-level item, the file system root, holds "/".
    char path[1];
};

// Per-row callback of the child-row enumeration: the row has a child, so store 1 into the
// int32_t that context points at and stop the enumeration after this first row.
[[nodiscard]] uint32_t ProbeChildFolderCallback(int64_t rowId, const char* name, void* context);

// Sort callback of one tree level: orders two items (each a CatalogFolderItem) by their own
// names alone, never by the parent path in front of them; sortParam is not read.
[[nodiscard]] int CompareCatalogFolderItems(LPARAM first, LPARAM second, LPARAM sortParam);
