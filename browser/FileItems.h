// File items: the record of one entry of a file list, its flags, the natural order of names,
// and the listing of a folder's entries into items.
#pragma once

#include "core/CancelToken.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CFolderController;
struct PointerArray;
struct StringList;

// Item flags.
constexpr uint32_t ITEM_FOLDER = 0x1;
constexpr uint32_t ITEM_ARCHIVE_ENTRY = 0x2;
constexpr uint32_t ITEM_FILESYSTEM = 0x20;
constexpr uint32_t ITEM_DRIVE = 0x40;
constexpr uint32_t ITEM_READONLY = 0x80;
constexpr uint32_t ITEM_HIDDEN = 0x100;
constexpr uint32_t ITEM_NAME_MARK = 0x200;
constexpr uint32_t ITEM_NO_RENAME = 0x1000;
constexpr uint32_t ITEM_PIDL = 0x4000;

// One entry of a file list: one heap block of this record followed by its text (path items:
// the full path; ITEM_PIDL items: the display name), made by a controller's listing and freed
// only through that controller's FreeItem.
struct FileListItem {
    CFolderController* controller;
    // The listing source's own record of the entry (the archive controller's); null for shell,
    // catalogue and search items. Handed to CreateItemStream.
    void* sourceEntry;
    int32_t fileType; // -1 until first needed
    uint32_t flags;
    int32_t iconIndex; // -1 until GetItemIcon fills it
    uint64_t size;     // a fixed drive root: its capacity
    uint64_t packedSize;
    FILETIME creationTime;
    FILETIME lastAccessTime;
    FILETIME lastWriteTime;
    // The full path text behind the record; with ITEM_PIDL the entry's absolute item id list
    // (allocated with SHAlloc).
    char* path;
    // Offset of the name in the path text; with ITEM_PIDL the length of the parent folder's id
    // list, so that path + nameOffset is the entry's own child id.
    uint32_t nameOffset;
    const char* name;     // the display name
    const char* typeName; // from the shared pool; null until asked; never freed with the item
};

// The record of the listing callback AddFileItem.
struct AddItemContext {
    CFolderController* controller; // stamped into the items
    // The controller's listing token (null: never cancelled); once cancelled, no item is added.
    const CancelToken* cancel;
    PointerArray* items; // receives the items
    int32_t fileType;    // -1 for a fresh listing; a rename hands the old item's value on
};

// Appends one path item to context's array: 1 to go on, 0 to stop (cancelled, or no memory:
// the items built so far stay).
[[nodiscard]] int AddFileItem(const char* fullPath, int32_t nameOffset,
                              const WIN32_FIND_DATA* findData, void* context);

// Allocates a path item (record and text in one block) from find data; null without memory.
FileListItem* NewPathItem(CFolderController* controller, const char* fullPath, int32_t nameOffset,
                          const WIN32_FIND_DATA* findData, int32_t fileType);

// The find data of the entry a path names, as a listing of its folder describes it (a link
// described itself), its name part included; false when it is not there.
[[nodiscard]] bool DescribePath(const char* path, WIN32_FIND_DATA* data);

// Takes the size and the three times of the file at path into the item, as a listing of its
// folder would now give them: for an item whose file the program itself just rewrote. False,
// the item unchanged, when the file is not there.
[[nodiscard]] bool RefreshItemFacts(FileListItem* item, const char* path);

// 1 for the entries "." and "..", which listings leave out.
[[nodiscard]] bool IsDotEntry(const char* name);

// The item flags of find-data attributes: ITEM_FILESYSTEM always, plus folder, read-only and
// hidden.
[[nodiscard]] uint32_t ItemFlagsFromAttributes(DWORD attributes);

// Compares two names with digit runs by numeric value; only the sign of the result counts. A
// missing name counts as empty; without caseSensitive 'A'-'Z' fold to lower case.
[[nodiscard]] int CompareNamesNatural(const char* first, const char* second, int caseSensitive);

// The listing callback: full path, offset of the name in it, the entry's find data, user data;
// 0 stops the listing.
typedef int (*FolderFileCallback)(const char* fullPath, int32_t nameOffset,
                                  const WIN32_FIND_DATA* findData, void* user)
    __attribute__((warn_unused_result));

// Calls back for each entry of the folder except "." and "..", entries whose attributes meet
// skipMask, and files whose extension matches no pattern of a non-empty filter (folders are
// never filtered by extension); stops when the callback returns 0. 1; 0 with the last error
// ERROR_INVALID_PARAMETER for a missing path or callback, ERROR_NOT_ENOUGH_MEMORY without memory,
// or the find error when the folder cannot be opened.
[[nodiscard]] int EnumFolderFiles(const char* folderPath, DWORD skipMask, const StringList* filter,
                                  FolderFileCallback callback, void* user);
