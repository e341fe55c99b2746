/*
 * Takes apart, matches and builds path strings. Pattern lists come in two shapes: raw
 * ";"-separated text, which FindInExtensionList walks in place, and a StringList, which
 * ParsePatternList fills and MatchPatternList searches. Both searches take an extension without
 * its period, as GetFileExtension returns it, and compare it with what follows an entry's "*.".
 * For a new file, UniqueDateFileName makes the folder first, then has BuildTargetPath assemble one
 * candidate path after another until one names nothing.
 */
#include "core/PathHelpers.h"

#include "core/Algorithms.h"
#include "core/AnsiText.h"
#include "core/CheckedMath.h"
#include "core/FolderWalk.h"
#include "core/StringList.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

// The most characters a pattern may have, as in a 260-byte path buffer.
constexpr size_t kMaxPatternLength = 259;

// Skips the star and the period of a pattern without running past its own end.
const char* SkipStarDot(const char* entry, const char* end) {
    // An entry shorter than two characters yields an empty rest; without the bound the pointer
    // would step over the ";" into the next entry.
    for (int i = 0; i < 2 && entry < end; ++i)
        ++entry;
    return entry;
}

} // namespace

const char* GetFileExtension(const char* name) {
    if (name == nullptr)
        return nullptr;
    const char* component = std::strrchr(name, '/');
    component = component != nullptr ? component + 1 : name;
    const char* period = std::strrchr(component, '.');
    // A name without a period gives a pointer to its own NUL, not null, so the result can be used
    // as a string whenever name is not null.
    return period != nullptr ? period + 1 : component + std::strlen(component);
}

int CopyFirstListItem(char* buffer, int32_t size, const char* text) {
    if (buffer == nullptr || size <= 0)
        return 0;
    if (text == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    size_t itemLength = std::strcspn(text, ";");
    // An item exactly as long as the buffer is cut too, because the NUL needs a place: "*.gif"
    // with size 5 leaves "*.gi" and returns 0, with size 6 it fits.
    size_t copied = itemLength < static_cast<size_t>(size) ? itemLength : size - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return copied == itemLength ? 1 : 0;
}

int32_t FindInExtensionList(const char* listText, const char* extension) {
    if (listText == nullptr || extension == nullptr || extension[0] == '\0')
        return -1;
    size_t extensionLength = std::strlen(extension);
    int32_t index = 0;
    // Empty entries count as well, so in "*.bmp;;*.gif" the extension "gif" has index 2.
    for (const char* entry = listText;; ++index) {
        const char* end = entry + std::strcspn(entry, ";");
        const char* text = SkipStarDot(entry, end);
        // Equal lengths are required first: this keeps the comparison inside the entry and stops
        // "tif" from matching "*.tiff".
        if (static_cast<size_t>(end - text) == extensionLength) {
            size_t i = 0;
            while (i < extensionLength && AnsiToLower(text[i]) == AnsiToLower(extension[i]))
                ++i;
            if (i == extensionLength)
                return index;
        }
        if (*end == '\0')
            return -1;
        entry = end + 1;
    }
}

int32_t MatchPatternList(const StringList* list, const char* extension) {
    if (list == nullptr || extension == nullptr)
        return -1;
    for (int32_t i = 0; i < list->count; ++i) {
        const char* pattern = list->GetAt(i);
        // Only the part behind "*." is matched, so "*.jp?" is tried as "jp?" and "*.*" as "*".
        if (MatchWildcard(SkipStarDot(pattern, pattern + list->GetLength(i)), extension))
            return i;
    }
    return -1;
}

int ParsePatternList(StringList* list, const char* text) {
    if (list == nullptr || text == nullptr)
        return 0;
    // The loop cuts the text by writing NULs over its separators, so it works on a copy of its
    // own.
    char* copy = strdup(text);
    if (copy == nullptr)
        return 0;
    char* entry = copy;
    for (bool more = true; more;) {
        char* end = entry + std::strcspn(entry, ";");
        // Read before the NUL replaces the separator; afterwards every entry would look like the
        // last one.
        more = *end != '\0';
        *end = '\0';
        size_t length = static_cast<size_t>(end - entry);
        if (length >= 3 && length <= kMaxPatternLength && entry[0] == '*' && entry[1] == '.') {
            if (length == 3 && entry[2] == '*') {
                // All files are wanted: any other pattern is pointless.
                list->Clear();
                list->Insert(-1, entry);
                break;
            }
            // An entry with a forbidden character or one already in the list is passed over and
            // the parse goes on. Only a failed Insert ends it, and the patterns gathered so far
            // stay in the list.
            if (HasNoForbiddenChars(FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_PATTERN_CHARACTER_COUNT,
                                    entry + 2) &&
                list->FindNoCase(entry, -1) < 0 && list->Insert(-1, entry) < 0)
                break;
        }
        // After the last entry this points just past the copy, but more is then false and nothing
        // is read there.
        entry = end + 1;
    }
    std::free(copy);
    // Patterns the list held before the call count too, so the result can be 1 although this text
    // added none.
    return list->count > 0 ? 1 : 0;
}

int HasNoForbiddenChars(const char* characters, int32_t count, const char* text) {
    if (text == nullptr)
        return 0;
    if (characters == nullptr || count <= 0)
        return 1;
    // A NUL in the set has to end the loop: strchr would find the terminator of text and so refuse
    // every text.
    for (int32_t i = 0; i < count && characters[i] != '\0'; ++i) {
        if (std::strchr(text, characters[i]) != nullptr)
            return 0;
    }
    return 1;
}

char* JoinDrivePath(const char* folder, const char* name) {
    if (folder == nullptr || folder[0] != '/' || name == nullptr || name[0] == '\0')
        return nullptr;
    // A name that is a path of its own would lead out of the folder.
    if (std::strchr(name, '/') != nullptr || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return nullptr;
    size_t folderLength = std::strlen(folder);
    size_t nameLength = std::strlen(name);
    // The first character is known to be "/", so the folder has at least one character and this
    // index is valid.
    bool addSeparator = folder[folderLength - 1] != '/';
    int64_t bytes;
    // The 2 covers the separator and the NUL: "/tmp" and "a" take 4 + 1 + 2 = 7 bytes. One byte
    // stays spare when the folder already ends in "/".
    if (!CheckedAdd(static_cast<int64_t>(folderLength), static_cast<int64_t>(nameLength) + 2,
                    bytes) ||
        !FitsAllocation(bytes))
        return nullptr;
    auto* path = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
    if (path == nullptr)
        return nullptr;
    std::memcpy(path, folder, folderLength);
    size_t at = folderLength;
    if (addSeparator)
        path[at++] = '/';
    std::memcpy(path + at, name, nameLength + 1);
    return path;
}

int BuildTargetPath(std::string& path, const char* folder, const char* fileName, int dropExtension,
                    const char* extension, int keepExtension) {
    path.clear();
    try {
        std::string folderText = folder != nullptr ? folder : "";
        // The root "/" is left whole; the test before the separator is added below then keeps it
        // from being doubled.
        if (folderText.size() > 1 && folderText.back() == '/')
            folderText.pop_back();
        std::string name = fileName != nullptr ? fileName : "";
        size_t dot = name.rfind('.');
        bool hasOwnExtension = dot != std::string::npos && dot + 1 < name.size();
        if (dropExtension && dot != std::string::npos) {
            name.erase(dot);
            hasOwnExtension = false;
        }
        path = folderText;
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
        // keepExtension refers to the given extension. With "photo.tif" and "png": dropExtension
        // gives "photo.png", neither flag gives "photo.tif", and keepExtension alone gives
        // "photo.tif.png".
        if (extension != nullptr && extension[0] != '\0' && (keepExtension || !hasOwnExtension)) {
            path += '.';
            path += extension;
        }
    } catch (const std::bad_alloc&) {
        path.clear();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

uint32_t UniqueDateFileName(std::string& path, const char* folder, const char* prefix,
                            const char* extension, const SYSTEMTIME& time) {
    path.clear();
    if (const uint32_t made = CreateDirectoryTree(folder, nullptr); made != 0)
        return made;
    for (int n = 1; n <= 99; ++n) {
        char name[MAX_PATH];
        // Each part after the year is padded to two digits, which keeps the names of one prefix in
        // time order: "scan" at 09:05:02 on 7 March 2024 gives "scan2024030709050201" for n = 1.
        std::snprintf(name, sizeof name, "%s%d%.2d%.2d%.2d%.2d%.2d%.2d",
                      prefix != nullptr ? prefix : "", time.wYear, time.wMonth, time.wDay,
                      time.wHour, time.wMinute, time.wSecond, n);
        // The name is taken whole: a dot in the prefix is no extension of it.
        if (const int built = BuildTargetPath(path, folder, name, 0, extension, 1); built != 0)
            return static_cast<uint32_t>(built);
        // Anything that has attributes takes the name, a folder as well as a file.
        if (GetFileAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        // Only a name known to be free counts: a folder that cannot be searched is an error,
        // not 99 taken names.
        const DWORD reason = GetLastError();
        if (reason == ERROR_FILE_NOT_FOUND)
            return 0;
        path.clear();
        return reason;
    }
    path.clear();
    return ERROR_FILE_EXISTS;
}

uint32_t UniqueDateFileName(std::string& path, const char* folder, const char* prefix,
                            const char* extension) {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    SYSTEMTIME time = {};
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 become 2024 and 3.
    time.wYear = static_cast<WORD>(local.tm_year + 1900);
    time.wMonth = static_cast<WORD>(local.tm_mon + 1);
    time.wDay = static_cast<WORD>(local.tm_mday);
    time.wHour = static_cast<WORD>(local.tm_hour);
    time.wMinute = static_cast<WORD>(local.tm_min);
    time.wSecond = static_cast<WORD>(local.tm_sec);
    return UniqueDateFileName(path, folder, prefix, extension, time);
}

int32_t ReplaceExtension(char* destination, int32_t destinationSize, const char* name,
                         const char* extension, const char* separators) {
    // A null destination counts as size 0, so the call then only measures: nothing is written and
    // the length comes back negated.
    if (destination == nullptr)
        destinationSize = 0;
    const size_t nameLength = std::strlen(name);
    // A dot in a folder name is not the file's extension.
    const char* file = name;
    // Leaves file behind the last separator, so "a.b/file" has no dot to replace and the new
    // extension is appended to the whole name.
    for (const char* c = name; *c != '\0'; ++c)
        if (std::strchr(separators, *c) != nullptr)
            file = c + 1;
    const char* dot = std::strrchr(file, '.');
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - name) : nameLength;
    const size_t extensionLength = std::strlen(extension);
    const int64_t length = static_cast<int64_t>(stem) + 1 + static_cast<int64_t>(extensionLength);
    // "picture.gif" with "pal" has stem 7 and length 7 + 1 + 3 = 11, so the destination needs 12
    // bytes; with 11 the result is -11.
    if (length >= INT32_MAX || destinationSize < length + 1) {
        if (destinationSize > 0)
            destination[0] = '\0';
        return static_cast<int32_t>(-std::min<int64_t>(length, INT32_MAX));
    }
    // memcpy demands that name and extension lie outside the destination, so a name cannot be
    // changed in its own buffer.
    std::memcpy(destination, name, stem);
    destination[stem] = '.';
    std::memcpy(destination + stem + 1, extension, extensionLength);
    destination[length] = '\0';
    return static_cast<int32_t>(length);
}
