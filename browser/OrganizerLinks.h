// The organizer's work on file membership and ratings: linking files and whole folder trees to a
// category (optionally mirroring the folders as sub-categories), removing files from a
// category, and setting or clearing ratings, folders included at every depth. Paths come as a
// double-NUL list in the system code page; only paths on fixed drives are handled, and the
// missing folder and file rows are added on the way.
//
// The walks follow no symbolic link and open no file: a link, a FIFO, a socket or a device is
// no file of theirs, a folder met twice (by device and inode) is walked once, and folders deeper
// than CATALOG_DEPTH_LIMIT below a given path are left out. An entry the catalogue cannot hold
// (a name that is not UTF-8, a path too long) is skipped without ending the walk.
//
// Each runs inside the caller's CATALOG_LOCK and transaction, polls the progress before each
// step (a cancel gives ERR_CANCELLED) and ends at the first failure, which is its result.
#pragma once

#include "browser/OrganizerCategories.h"

#include <sqlite3.h>

#include <cstdint>

// What a folder in the list does when linking.
constexpr int32_t LINK_MODE_FILES = 0;        // its files, at every depth, go to the category
constexpr int32_t LINK_MODE_FOLDERS = 1;      // its folder tree is mirrored as sub-categories
constexpr int32_t LINK_MODE_FOLDER_FILES = 2; // mirrored, each folder's files linked to its own

// Links the paths to the category (icon: the one the mirrored sub-categories get). Files are
// never linked to the categories root (-1); there, modes 1 and 2 make top-level categories.
[[nodiscard]] uint32_t LinkPathsToCategory(sqlite3* connection, int64_t categoryId, int32_t icon,
                                           const char* paths, int32_t mode,
                                           OrganizerProgress* progress);

// Removes the links to the category of the listed files and of every file below the listed
// folders. A path that is not there counts as a file; folders without rows stay without them.
[[nodiscard]] uint32_t UnlinkPathsFromCategory(sqlite3* connection, int64_t categoryId,
                                               const char* paths, OrganizerProgress* progress);

// Sets the rating (clamped into 0 to 5) of the listed files and every file below the listed
// folders, adding the rows of files not yet catalogued. With a filter other than -1 a clearing
// (rating 0) changes only rows rated as the filter says.
[[nodiscard]] uint32_t SetRatingOfPaths(sqlite3* connection, int32_t rating, const char* paths,
                                        int32_t filter, OrganizerProgress* progress);
