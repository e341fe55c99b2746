// The organizer's work on the catalogue's categories: listing, making, renaming, re-iconing,
// deleting, moving and copying categories in qzCategory with the file links of
// qzJoinFileCategory that follow them, and the progress record that every long organizer
// operation polls. Every operation takes the connection; the ones that change several rows hold
// CATALOG_LOCK and one transaction themselves, so that a failed or cancelled one leaves the
// catalogue as it was. Names given and handed back are in the system code page, names in the
// catalogue UTF-8; every value is bound to a parameter.
#pragma once

#include "core/ErrorCodes.h"
#include "platform/win32/WinTypes.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct WindowObject;
typedef WindowObject* HWND;

// Change bits of SetCategoryRowProperties.
constexpr uint32_t CATEGORY_CHANGE_ICON = 1;
constexpr uint32_t CATEGORY_CHANGE_NAME = 2;

// The icon of the categories root.
constexpr int32_t CATEGORY_ROOT_ICON = 6;

// Shared by an organizer operation and the window that shows its progress, all on the
// user-interface thread. The operation's walks poll it before each step; the user-interface
// layer sets poll, which shows the progress dialog once the operation has run a second and lets
// the thread's messages run; its Cancel button sets the cancel flag.
struct OrganizerProgress {
    std::atomic<int32_t> cancel;
    int32_t done;
    int32_t ownerDisabled;
    HWND dialog;
    HWND owner;
    int32_t shown;
    UINT captionId;
    UINT textId;
    uint64_t started; // the clock's milliseconds when the operation began
    uint64_t shownAt;
    uint64_t lastPump;
    void (*poll)(OrganizerProgress* progress);
};

// The cancel flag (0 without a record), after the record's poll has kept its dialog alive.
int32_t PollOrganizerProgress(OrganizerProgress* progress);

// One entry of the work list of a move or copy.
struct CategoryMoveRecord {
    int64_t newParentId;
    int64_t rowId;
    int64_t oldParentId;
    int32_t icon;
    std::string name; // as stored (UTF-8)
};

// Called for each child category with (parent ROWID, ROWID, icon, UTF-8 name, user value); a
// nonzero result ends the listing and is its result.
typedef uint32_t (*CategoryRowCallback)(int64_t parentId, int64_t rowId, int32_t icon,
                                        const char* name, void* user)
    __attribute__((warn_unused_result));

// Lists the categories whose parent is parentId (-1: the top level). A row whose name is no
// well-formed UTF-8 text ends the listing as damaged (ERR_SQLITE_BASE + 1).
[[nodiscard]] uint32_t EnumChildCategories(sqlite3* connection, int64_t parentId,
                                           CategoryRowCallback callback, void* user);

// Inserts a category row; its ROWID goes to *rowId.
[[nodiscard]] uint32_t InsertCategoryRow(int64_t* rowId, sqlite3* connection, int64_t parentId,
                                         int32_t icon, const char* utf8Name);

// Deletes the categories of the list from the last to the first, each with its file links,
// polling the progress (none: no polls) before each; a cancel gives ERR_CANCELLED. The caller
// holds the lock and the transaction.
[[nodiscard]] uint32_t DeleteCategoryRows(sqlite3* connection, const int64_t* rowIds, size_t count,
                                          OrganizerProgress* progress);

// Links the files of the list to the category, touching only those not yet linked to it (each
// file once, however often it is listed). fromCategoryId -1: new links; another category: the
// links of the files to it are carried over, and a file already linked to the target keeps its
// link to the other category. The caller holds the lock and the transaction.
[[nodiscard]] uint32_t LinkFileRowsToCategory(sqlite3* connection, int64_t categoryId,
                                              const int64_t* fileIds, size_t count,
                                              int64_t fromCategoryId);

// The work list of moving or copying the category sourceId under targetId (-1: the top level):
// ERR_CATEGORY_ONTO_ITSELF for the same category, ERR_CATEGORY_INSIDE_SOURCE for a source of -1
// or a target inside the source's subtree, ERR_CATEGORY_ROW_MISSING without the source's row.
[[nodiscard]] uint32_t PrepareCategoryMove(std::vector<CategoryMoveRecord>* work,
                                           sqlite3* connection, int64_t targetId, int64_t sourceId);

// The category and every category below it, breadth-first from it; a chain that runs in a
// circle or deeper than CATALOG_DEPTH_LIMIT gives ERR_SQLITE_BASE + SQLITE_CORRUPT. The progress
// is polled for each category.
[[nodiscard]] uint32_t CollectCategorySubtree(std::vector<int64_t>* rowIds, sqlite3* connection,
                                              int64_t categoryId, OrganizerProgress* progress);

// Makes a category under parentId (-1: the top level) named name, or, when a sibling bears that
// name without regard to case, name followed by "(2)", "(3)" and so on: ERR_CATEGORY_NO_FREE_NAME
// when none is free, ERROR_NOT_ENOUGH_MEMORY when the name does not convert. The new ROWID and the
// name used (system code page) are handed back.
[[nodiscard]] uint32_t NewCategoryRow(int64_t* rowId, std::string* usedName, sqlite3* connection,
                                      int64_t parentId, const char* name, int32_t icon);

// Deletes the category with everything below it in one transaction: the deepest categories and
// their links first; the files stay catalogued. Nothing for -1.
[[nodiscard]] uint32_t DeleteCategoryTree(sqlite3* connection, int64_t categoryId,
                                          OrganizerProgress* progress);

// Renames the category (CATEGORY_CHANGE_NAME) and changes its icon (CATEGORY_CHANGE_ICON):
// ERROR_ALREADY_EXISTS when a sibling bears the new name without regard to case; a name equal byte
// for byte and an unchanged icon are not written. *written gets the bits written.
// ERROR_INVALID_PARAMETER for -1, ERR_CATEGORY_ROW_MISSING without the row, ERROR_NOT_ENOUGH_MEMORY
// when the name does not convert.
[[nodiscard]] uint32_t SetCategoryRowProperties(uint32_t* written, sqlite3* connection,
                                                int64_t categoryId, uint32_t changeBits,
                                                int32_t icon, const char* name);

// Moves the category with its subtree under targetId in one transaction. Where the target
// already holds a category of the same name (without regard to ASCII case), the two merge: the
// moved category's files are carried over, its children merge or move the same way, and it is
// deleted. A move that would change nothing (the category already lies under the target) ends
// with 0 and *changed 0.
[[nodiscard]] uint32_t MoveCategoryRows(int32_t* changed, sqlite3* connection, int64_t targetId,
                                        int64_t sourceId, OrganizerProgress* progress);

// Copies the category with its subtree and file links under targetId in one transaction,
// merging by name as a move does; links the copy already has are not made twice. Copying a
// category into its own parent changes nothing (*changed 0).
[[nodiscard]] uint32_t CopyCategoryRows(int32_t* changed, sqlite3* connection, int64_t targetId,
                                        int64_t sourceId, OrganizerProgress* progress);
