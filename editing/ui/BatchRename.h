// Renaming a folder's files by a name pattern and setting their times, one file at a time, with
// the catalogue rows following. Names are UTF-8: a "?" of a pattern takes one whole character and
// nothing is ever cut inside one.
#pragma once

#include "platform/framework/WinUser.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <string>

struct StringList;
struct sqlite3;

// Room for a name with its NUL, as the dialogs count it.
constexpr int32_t RENAME_NAME_CAPACITY = 260;

struct RenameContext {
    std::string buffer; // the folder and a '/', then the new name (the full new path)
    size_t newName = 0; // where the new name starts in buffer
    int32_t capacity = RENAME_NAME_CAPACITY;
    std::string namePattern;      // the pattern up to its last dot
    std::string extensionPattern; // after its last dot
    std::string find;
    std::string replace;
    uint32_t counter = 0;
    int32_t digits = 1;
    int32_t extensionFlag = 0;
    int32_t caseChange = 0; // 0 none, 1/2 name lower/upper, 3/4 extension, 5/6 both
    sqlite3* catalog = nullptr;
    int64_t folderId = -1;

    const char* NewName() const { return buffer.c_str() + newName; }
    const char* NewPath() const { return buffer.c_str(); }
};

// Sets up the context for fileCount files starting at startNumber.
void InitRenameContext(RenameContext* context, const char* folder, const char* pattern,
                       const char* find, const char* replace, uint32_t startNumber,
                       uint32_t fileCount, int32_t extensionFlag, int32_t caseChange);

// The new name of currentName into the context (and so its full new path); the counter moves on.
// 0, or ERROR_FILENAME_EXCED_RANGE when the name does not fit (the new name is then what fitted).
[[nodiscard]] uint32_t ExpandRenameName(const char* currentName, RenameContext* context);

// Expands pattern into out: "#" the number in exactly digits places ("##" a "#"), "*" the source
// from the cursor, "?" one character at the cursor, anything else itself. *capacity comes back
// as the room left plus 1: 0 or less when something was cut. The bytes written.
int32_t ExpandRenamePattern(char* out, int32_t* capacity, const char* pattern, const char* source,
                            uint32_t number, int32_t digits);

// Replaces every occurrence of find (bytes, with case) in text, a buffer of *capacity bytes, by
// replace, cut to the room left; *capacity comes back as the room left plus 1.
void ReplaceText(char* text, int32_t* capacity, const char* find, const char* replace);

// A name a rename may give: one component that is not empty, "." or "..".
bool IsSingleNameComponent(const char* name);

// Renames one file of the folder (fullPath, its name within it); the catalogue row follows a
// rename that happened. Never replaces a file: a taken name fails with ERROR_ALREADY_EXISTS and
// changes nothing.
[[nodiscard]] uint32_t RenameFileCallback(const char* fullPath, const char* name, void* context);

constexpr DWORD FILETIMES_CREATION = 1;
constexpr DWORD FILETIMES_LAST_WRITE = 2;
constexpr DWORD FILETIMES_LAST_ACCESS = 4;

struct FileTimesContext {
    sqlite3* catalog = nullptr;
    int64_t folderId = -1;
    DWORD flags = 0;
    FILETIME creation{};
    FILETIME lastAccess{};
    FILETIME lastWrite{};
};

// Sets the checked times of one file (a folder is left alone). A creation time cannot be set on
// this system: that flag is ignored, for the file and its catalogue row alike.
[[nodiscard]] uint32_t SetFileTimesCallback(const char* fullPath, const char* name, void* context);

using BatchFileCallback = uint32_t (*)(const char* fullPath, const char* name, void* context);

// Runs callback over every name of the folder in order, with the status-bar progress; a cancel
// key stops after the current file. The callbacks' codes are not reported.
void BatchFileDriver(const char* folder, const StringList* names, BatchFileCallback callback,
                     void* context, HWND owner);
