// Catalogue jobs that keep the rows of files and folders in step with changes made on disk.
#pragma once

#include <sqlite3.h>

#include <cstdint>

// Renames the catalogue row of a file (folder 0) or folder (folder 1) that was renamed on disk
// from oldPath to newName in the same folder: inside CATALOG_LOCK and one transaction, which is
// committed whatever the outcome. 0, the lookup's or the rename's code (3 when the folder is not
// catalogued), 8 when a text does not convert to UTF-8, 87 for a missing argument.
uint32_t RenameCatalogRows(sqlite3* catalog, const char* oldPath, const char* newName, int folder);
