/*
 * Turns folder entries into the records of a file list and orders their names. EnumFolderFiles
 * walks a folder and hands each entry that passes its filters to a callback; AddFileItem is such a
 * callback, which builds a record with NewPathItem and puts it into the caller's array.
 * DescribePath produces the same kind of find data for a single path without a listing, and
 * RefreshItemFacts uses it to bring an existing record up to date. CompareNamesNatural stands
 * apart and works on plain names.
 */
#include "browser/FileItems.h"

#include "browser/ItemEnumerator.h"
#include "core/Arrays.h"
#include "core/PathHelpers.h"
#include "core/StringList.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Takes an unsigned byte and ignores the locale, so bytes of multi-byte characters are never taken
// for digits.
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Folds only the ASCII letters; bytes from 0x80 up are compared as they stand.
unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

} // namespace

// The tests run from left to right and stop at the terminator, so a short name is not read past
// its end. ".git" and "..." are ordinary names.
bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

uint32_t ItemFlagsFromAttributes(DWORD attributes) {
    uint32_t flags = ITEM_FILESYSTEM;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        flags |= ITEM_FOLDER;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        flags |= ITEM_READONLY;
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        flags |= ITEM_HIDDEN;
    return flags;
}

// The path is copied, so the caller may reuse its buffer at once. fullPath and findData must not
// be null; AddFileItem checks both before it calls.
FileListItem* NewPathItem(CFolderController* controller, const char* fullPath, int32_t nameOffset,
                          const WIN32_FIND_DATA* findData, int32_t fileType) {
    size_t length = std::strlen(fullPath);
    // An offset equal to the length is allowed and gives an empty name; a larger one would point
    // past the terminator.
    if (nameOffset < 0 || static_cast<size_t>(nameOffset) > length)
        return nullptr;
    auto* item = static_cast<FileListItem*>(std::malloc(sizeof(FileListItem) + length + 1));
    if (item == nullptr)
        return nullptr;
    // The text starts right behind the record. Both path and name point into this same block, so
    // one free releases everything, and a byte copy of the record would still point into the old
    // block.
    char* text = reinterpret_cast<char*>(item + 1);
    std::memcpy(text, fullPath, length + 1);
    item->controller = controller;
    item->sourceEntry = nullptr;
    item->fileType = fileType;
    item->flags = ItemFlagsFromAttributes(findData->dwFileAttributes);
    item->iconIndex = -1;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    item->size = (static_cast<uint64_t>(findData->nFileSizeHigh) << 32) | findData->nFileSizeLow;
    item->packedSize = 0;
    item->creationTime = findData->ftCreationTime;
    item->lastAccessTime = findData->ftLastAccessTime;
    item->lastWriteTime = findData->ftLastWriteTime;
    item->path = text;
    item->nameOffset = static_cast<uint32_t>(nameOffset);
    item->name = text + nameOffset;
    item->typeName = nullptr;
    return item;
}

int AddFileItem(const char* fullPath, int32_t nameOffset, const WIN32_FIND_DATA* findData,
                void* user) {
    auto* context = static_cast<AddItemContext*>(user);
    if (context == nullptr || fullPath == nullptr || findData == nullptr)
        return 0;
    // Tested before the item is allocated, so a cancelled listing stops without building another
    // record.
    if (context->cancel != nullptr && context->cancel->IsCancelled())
        return 0;
    FileListItem* item =
        NewPathItem(context->controller, fullPath, nameOffset, findData, context->fileType);
    if (item == nullptr)
        return 0;
    // A negative result means that the array did not take the item. Nobody else knows of it then,
    // so it is freed here.
    if (PointerArrayInsert(context->items, POINTER_ARRAY_MAX_COUNT,
                           reinterpret_cast<uintptr_t>(item)) < 0) {
        std::free(item);
        return 0;
    }
    return 1;
}

// Digit runs are compared as text and never converted, so their length cannot overflow a number.
// "file10" sorts after "file9": the longer run has one extra digit, '1', which is not a zero.
// Without caseSensitive, names that differ only in ASCII case compare equal.
int CompareNamesNatural(const char* first, const char* second, int caseSensitive) {
    auto p = reinterpret_cast<const unsigned char*>(first != nullptr ? first : "");
    auto q = reinterpret_cast<const unsigned char*>(second != nullptr ? second : "");
    for (;;) {
        if (IsDigit(*p) && IsDigit(*q)) {
            size_t n1 = 0, n2 = 0;
            while (IsDigit(p[n1]))
                ++n1;
            while (IsDigit(q[n2]))
                ++n2;
            // The longer run's extra leading digits must be zeros for the values to be equal.
            for (size_t i = 0; n1 > n2 && i < n1 - n2; ++i)
                if (p[i] != '0')
                    return 1;
            // The mirror case: a nonzero extra digit makes the second number the larger one.
            for (size_t i = 0; n2 > n1 && i < n2 - n1; ++i)
                if (q[i] != '0')
                    return -1;
            // Skips the extra zeros so that both runs line up digit by digit. For "007" and "7", a
            // starts at the third digit and one digit is compared.
            const unsigned char* a = p + (n1 > n2 ? n1 - n2 : 0);
            const unsigned char* b = q + (n2 > n1 ? n2 - n1 : 0);
            for (size_t i = 0; i < (n1 < n2 ? n1 : n2); ++i)
                if (a[i] != b[i])
                    return static_cast<int>(a[i]) - static_cast<int>(b[i]);
            // Equal values: more leading zeros sort later, before the rest is looked at.
            if (n1 != n2)
                return n1 > n2 ? 1 : -1;
            // Reached only with two identical runs, so both names go on behind them.
            p += n1;
            q += n2;
            continue;
        }
        unsigned char c1 = *p, c2 = *q;
        if (!caseSensitive) {
            c1 = Fold(c1);
            c2 = Fold(c2);
        }
        int result = static_cast<int>(c1) - static_cast<int>(c2);
        if (result != 0)
            return result;
        // Both bytes are equal here, so a terminator in one is the end of both.
        if (c2 == '\0')
            return 0;
        ++p;
        ++q;
    }
}

// One buffer serves the whole walk: it first holds the search pattern, then each entry's full path
// in turn.
int EnumFolderFiles(const char* folderPath, DWORD skipMask, const StringList* filter,
                    FolderFileCallback callback, void* user) {
    if (folderPath == nullptr || folderPath[0] == '\0' || callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char* buffer = nullptr;
    int32_t prefixLength = 0;
    if (FAILED(MakeFindPattern(&buffer, &prefixLength, folderPath))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Names are written over the wildcard from this offset on, and the callback gets the same
    // offset as the start of the name.
    size_t prefix = static_cast<size_t>(prefixLength);
    // "*" matches every name in one test; the listing filters by extension itself.
    buffer[prefix + 1] = '\0';

    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(buffer, &data);
    if (find == INVALID_HANDLE_VALUE) {
        // Freeing the buffer may change the last error, so it is saved first and set again
        // afterwards.
        DWORD error = GetLastError();
        std::free(buffer);
        SetLastError(error);
        return 0;
    }
    bool filtered = filter != nullptr && filter->count > 0;
    do {
        // In a do-while loop, continue jumps to the condition, so FindNextFile still moves on to
        // the next entry.
        if (IsDotEntry(data.cFileName) || (data.dwFileAttributes & skipMask) != 0)
            continue;
        // A negative result means that no pattern matched the extension.
        if (filtered && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            MatchPatternList(filter, GetFileExtension(data.cFileName)) < 0)
            continue;
        // The pattern's buffer holds the longest name a find record can hold behind the prefix.
        size_t nameLength = strnlen(data.cFileName, sizeof data.cFileName);
        // A name that fills the whole field has no terminator and is left out; for the others the
        // copy below includes it.
        if (nameLength >= sizeof data.cFileName)
            continue;
        std::memcpy(buffer + prefix, data.cFileName, nameLength + 1);
        // The path text and find data are overwritten by the next entry, so a callback must copy
        // what it wants to keep, as NewPathItem does.
        if (callback(buffer, static_cast<int32_t>(prefix), &data, user) == 0)
            break;
    } while (FindNextFile(find, &data));
    FindClose(find);
    std::free(buffer);
    // Also 1 when the callback stopped the walk; a caller that must know needs to note it in its
    // own user record.
    return 1;
}

// The file is read from the path argument, not from the item's own path. Flags, names and icon
// index keep their values.
bool RefreshItemFacts(FileListItem* item, const char* path) {
    WIN32_FIND_DATA data;
    if (item == nullptr || !DescribePath(path, &data))
        return false;
    item->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    item->creationTime = data.ftCreationTime;
    item->lastAccessTime = data.ftLastAccessTime;
    item->lastWriteTime = data.ftLastWriteTime;
    return true;
}

// When the attributes cannot be read, data is left as it was.
bool DescribePath(const char* path, WIN32_FIND_DATA* data) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (path == nullptr || data == nullptr ||
        !GetFileAttributesEx(path, GetFileExInfoStandard, &attributes))
        return false;
    *data = WIN32_FIND_DATA{};
    data->dwFileAttributes = attributes.dwFileAttributes;
    data->ftCreationTime = attributes.ftCreationTime;
    data->ftLastAccessTime = attributes.ftLastAccessTime;
    data->ftLastWriteTime = attributes.ftLastWriteTime;
    data->nFileSizeHigh = attributes.nFileSizeHigh;
    data->nFileSizeLow = attributes.nFileSizeLow;
    // A path without a slash is taken as the name itself, and one ending in a slash gives an empty
    // name. A name too long for the field is cut.
    const char* slash = std::strrchr(path, '/');
    std::snprintf(data->cFileName, sizeof data->cFileName, "%s",
                  slash != nullptr ? slash + 1 : path);
    return true;
}
