// The folder rows of the catalogue one level at a time, as the clean-up dialog's tree shows
// them: each row's whole path, where its own name begins, whether it has rows below it and,
// for the top level (the one row of the file system root, "/"), whether it exists on disk.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

struct CatalogFolderEntry {
    int64_t rowId;
    std::string path;   // system code page
    int32_t nameOffset; // 0 for the root
    int32_t hasChildren;
    int32_t exists; // top level only: 1 when the path is there, else 0
};

// Appends the folder rows below parentId (-1: the top level) in the order of their names
// (compared as the locale compares texts, case-sensitively); parentPath is the parent's path
// (none for the top level). Inside CATALOG_LOCK. 0; 0x20001195 for a row whose name is no
// name; ERROR_NOT_ENOUGH_MEMORY when a name does not convert; the catalogue's code. The entries
// read before a failure stay.
[[nodiscard]] uint32_t ReadCatalogFolderLevel(std::vector<CatalogFolderEntry>* entries,
                                              sqlite3* connection, int64_t parentId,
                                              const char* parentPath);
