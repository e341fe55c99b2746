/*
 * Looks up a list item's type name, icon index and detected file type when a caller asks. The
 * first two go through SHGetFileInfo and are kept in the item, so later calls return the stored
 * value. Type names point into one pool shared by all items, while the file type is worked out
 * afresh on each call by opening the item's stream. Where ITEM_PIDL is set, the item's path holds
 * an id list, and each lookup takes another route for it.
 */
#include "browser/ui/ItemInfo.h"

#include "browser/ui/FolderController.h"
#include "core/ByteStream.h"
#include "core/SortedStringSet.h"
#include "formats/FileTypeDetection.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/win32/WinFile.h"

#include <memory>
#include <mutex>

namespace {

// The pool of type names: made before the program starts, its strings live until it ends. The
// lookups beside the window share it under the lock.
CSortedStringSet g_typeNamePool;
std::mutex g_typeNamePoolLock;

// The pooled copy of a type name; the empty string for none.
const char* PooledTypeName(BOOL found, const SHFILEINFO& info) {
    if (!found || info.szTypeName[0] == '\0')
        return "";
    // Held over both the search and the insert, so that two threads missing the same name cannot
    // both add it.
    std::lock_guard<std::mutex> hold(g_typeNamePoolLock);
    const char* pooled = g_typeNamePool.Find(nullptr, info.szTypeName, 1);
    if (pooled == nullptr)
        pooled = g_typeNamePool.Insert(info.szTypeName, 1);
    return pooled != nullptr ? pooled : "";
}

} // namespace

// Goes by the name and the folder flag alone, so the path need not exist.
const char* LookUpTypeName(const char* path, bool folder) {
    SHFILEINFO info = {};
    const BOOL found =
        SHGetFileInfo(path, folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &info,
                      sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES) != 0;
    return PooledTypeName(found, info);
}

const char* GetItemTypeName(FileListItem* item) {
    if (item == nullptr)
        return "";
    if (item->typeName != nullptr)
        return item->typeName;
    if (item->flags & ITEM_PIDL) {
        SHFILEINFO info = {};
        const BOOL found =
            SHGetFileInfo(item->path, 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_PIDL) != 0;
        // A failed lookup is stored too, as the empty string; not being null, it keeps the next
        // call from asking again.
        item->typeName = PooledTypeName(found, info);
    } else {
        item->typeName = LookUpTypeName(item->path, (item->flags & ITEM_FOLDER) != 0);
    }
    return item->typeName;
}

// A failure leaves iconIndex at -1, so the next call tries again. Once an index is stored,
// shellFlags no longer matters.
int32_t GetItemIcon(FileListItem* item, uint32_t shellFlags) {
    if (item == nullptr)
        return -1;
    if (item->iconIndex != -1)
        return item->iconIndex;
    SHFILEINFO info = {};
    info.iIcon = -1;
    UINT flags = SHGFI_SYSICONINDEX | shellFlags;
    // Folders and archive entries skip the lookup on the path itself and go straight to the one by
    // attributes below.
    bool byAttributes =
        !(item->flags & ITEM_PIDL) && (item->flags & (ITEM_FOLDER | ITEM_ARCHIVE_ENTRY)) != 0;
    BOOL found = FALSE;
    if (item->flags & ITEM_PIDL)
        found = SHGetFileInfo(item->path, 0, &info, sizeof info, flags | SHGFI_PIDL) != 0;
    else if (!byAttributes)
        found = SHGetFileInfo(item->path, 0, &info, sizeof info, flags) != 0;
    if (!found) {
        // By name and kind alone: also for an entry that has gone since it was listed.
        DWORD attributes =
            (item->flags & ITEM_FOLDER) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        found = SHGetFileInfo(item->path, attributes, &info, sizeof info,
                              flags | SHGFI_USEFILEATTRIBUTES) != 0;
    }
    if (found)
        item->iconIndex = info.iIcon;
    return item->iconIndex;
}

FileType GetItemFileType(FileListItem* item) {
    if (item == nullptr || (item->flags & ITEM_FOLDER) || !(item->flags & ITEM_FILESYSTEM))
        return FILETYPE_UNKNOWN;
    const char* path = (item->flags & ITEM_PIDL) ? ILGetPath(item->path) : item->path;
    if (path == nullptr)
        return FILETYPE_UNKNOWN;
    // Only regular files are read: a FIFO without a writer would block the reader.
    DWORD attributes = GetFileAttributes(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, the device bit included, so it is ruled out
    // first; such a path still goes on to the stream.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE))
        return FILETYPE_UNKNOWN;
    std::unique_ptr<CByteStream> stream(item->controller != nullptr
                                            ? item->controller->CreateItemStream(item->sourceEntry)
                                            : nullptr);
    if (stream == nullptr)
        return -1;
    // Stays -1 when the stream does not open.
    FileType type = -1;
    if (stream->Open(path, GENERIC_READ))
        type = DetectFileType(stream.get());
    return type;
}
