/*
 * Opens an archive file through handler objects chosen from a format table, goes on into an
 * archive packed inside it, and lists the innermost one as a tree of folders and files.
 * OpenArchive comes first: it wraps the byte stream in a CArchiveOpenCallback and fills the levels
 * of a CArchiveContext, outermost at index 0. LoadItemTree then turns the innermost level's items
 * into nodes. The same callback object serves the handlers as input stream, volume finder,
 * password source, progress receiver and extraction target, so its cancel flags and kept password
 * apply to all of these. The hooks and the temporary root are process-wide, each behind its own
 * lock.
 */
#include "viewers/ArchiveClient.h"

#include "core/Arrays.h"
#include "core/ByteStream.h"
#include "core/Digest.h"
#include "core/ScopeGuard.h"
#include "formats/FileTypeDetection.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinThread.h"
#include "viewers/ArchiveExtraction.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <strings.h>
#include <sys/stat.h>

// Rows 0-14 are the FileType codes 1000-1014 minus 1000.
const ArchiveFormat ArchiveFormatTable[ARCHIVE_FORMAT_COUNT] = {
    {0x01, 1, "zip\0", ""},
    {0x02, 1, "bz2\0bzip2\0tbz2\0tbz\0", "tar"},
    {0x03, 0, "rar\0r00\0", ""},
    {0x04, 0, "arj\0", ""},
    {0x05, 0, "z\0taz\0", "tar"},
    {0x06, 0, "lzh\0lha\0", ""},
    {0x07, 1, "7z\0", ""},
    {0x08, 0, "cab\0", ""},
    {0xDC, 0, "vhd\0", "mbr"},
    {0xE0, 0, "iso\0img\0", ""},
    {0xE6, 1, "wim\0swm\0", ""},
    {0xE7, 0, "iso\0img\0", ""},
    {0xE8, 0, "bkf\0", ""},
    {0xEE, 1, "tar\0", ""},
    {0xEF, 1, "gz\0gzip\0tgz\0tpz\0", "tar"},
    {0x09, 0, "", ""},
    {0x0A, 0, "lzma\0", ""},
    {0x0B, 0, "lzma86\0", ""},
    {0x0C, 1, "xz\0txz\0", "tar"},
    {0x0D, 0, "pmd\0", ""},
    {0xD2, 0, "squashfs\0", ""},
    {0xD3, 0, "cramfs\0", ""},
    {0xD4, 0, "", ""},
    {0xD5, 0, "", ""},
    {0xD6, 0, "flv\0", ""},
    {0xD7, 0, "swf\0", ""},
    {0xD8, 0, "", ""},
    {0xD9, 0, "ntfs\0img\0", ""},
    {0xDA, 0, "fat\0img\0", ""},
    {0xDB, 0, "mbr\0", ""},
    {0xDD, 0, "exe\0dll\0sys\0", ""},
    {0xDE, 0, "", ""},
    {0xDF, 0, "", ""},
    {0xE1, 0, "xar\0", ""},
    {0xE2, 0, "", ""},
    {0xE3, 0, "hfs\0", ""},
    {0xE4, 0, "dmg\0", ""},
    {0xE5, 0, "msi\0msp\0doc\0xls\0ppt\0", ""},
    {0xE9, 0, "chm\0", ""},
    {0xEA, 0, "001\0", ""},
    {0xEB, 0, "rpm\0", ""},
    {0xEC, 0, "deb\0", ""},
    {0xED, 0, "cpio\0", ""},
};

namespace {

// Both are indexes into ArchiveFormatTable. OpenArchive tries row 11 when the library has no class
// for row 9, so the two must move with the table's rows.
constexpr int kUdfRow = 9;
constexpr int kIsoRow = 11;
// Without the final NUL: a buffer for such a name needs one byte more.
constexpr size_t kMaxNameBytes = 259;
// The most one read of a listing that can be left takes from the archive file.
constexpr uint32_t kListingReadBytes = 4096;

// Guards the three hook variables below. It is held just long enough to copy or set them, not
// while a hook runs, so a hook may itself call the setters without a deadlock.
std::mutex g_hooksLock;
// Null means that the library's own CreateObject is used.
ArchiveObjectFactory g_factory = nullptr;
ArchivePasswordAsker g_asker = nullptr;
// Written and read in the same locked section as g_asker, so that an asker is not called with the
// user pointer of another.
void* g_askerUser = nullptr;
// Stands for the application's lock around its temporary-folder setting.
std::mutex& g_tempRootLock = *new std::mutex;
// Never destroyed, nor is its lock: the application object clears it from its own destructor,
// which runs after the statics of this file are gone when they were made after it.
std::string& g_tempRoot = *new std::string;

// The factory pointer is copied under the lock and called after it is released, since creating an
// object can take long or come back into this code.
[[nodiscard]] HRESULT CreateArchiveObject(const GUID* classId, const GUID* interfaceId,
                                          void** object) {
    ArchiveObjectFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_hooksLock);
        factory = g_factory;
    }
    return factory != nullptr ? factory(classId, interfaceId, object)
                              : CreateObject(classId, interfaceId, object);
}

// Makes the node and its name in one block, the name directly behind the structure, so one free
// releases both and the name must not be freed alone. Being zeroed, the node starts without
// children and with size, packed size and CRC 0. It is not yet in the parent's lists: the caller
// adds it, or frees it.
ArchiveItemNode* NewNode(const char* name, uint32_t flags, int32_t itemIndex,
                         ArchiveItemNode* parent) {
    size_t length = std::strlen(name);
    auto* node =
        static_cast<ArchiveItemNode*>(std::calloc(1, sizeof(ArchiveItemNode) + length + 1));
    if (node == nullptr)
        return nullptr;
    node->name = reinterpret_cast<char*>(node + 1);
    std::memcpy(node->name, name, length + 1);
    node->flags = flags;
    // Set explicitly, so that a missing time does not depend on what the zero bytes from calloc
    // mean.
    node->lastWriteTime = ARCHIVE_NO_TIME;
    node->itemIndex = itemIndex;
    node->parent = parent;
    return node;
}

// The list is created with its first child, so a null list means no children. On false the node is
// in no list and still belongs to the caller. A list created just before a failed insert stays
// with the folder and goes when the tree is freed.
bool AppendChild(PointerArray** list, int32_t at, ArchiveItemNode* node) {
    if (*list == nullptr) {
        *list = CreatePointerArray(ARRAY_GROW_AUTO);
        if (*list == nullptr)
            return false;
    }
    return PointerArrayInsert(*list, at, reinterpret_cast<uintptr_t>(node)) >= 0;
}

// The part after the last '/' or '\', or the whole name.
const char* AfterLastSeparator(const char* path) {
    // Both separators count: "a/b\c.zip" gives "c.zip", and "a/" gives the empty text behind the
    // slash. The result points into the argument and lives as long as it does.
    const char* result = path;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '/' || *p == '\\')
            result = p + 1;
    }
    return result;
}

bool HasSeparator(const char* path) {
    return std::strpbrk(path, "/\\") != nullptr;
}

// A level's name: the path's last part without its extension; none without a separator.
char* LevelName(const char* path) {
    if (path == nullptr || !HasSeparator(path))
        return nullptr;
    const char* base = AfterLastSeparator(path);
    // The last dot alone ends the name, so "/x/notes.txt.gz" gives "notes.txt". A last part that
    // begins with its one dot, as in "/x/.tar", gives an empty name, which is not the same as
    // null. The caller frees the result.
    const char* dot = std::strrchr(base, '.');
    size_t length = dot != nullptr ? static_cast<size_t>(dot - base) : std::strlen(base);
    char* name = static_cast<char*>(std::malloc(length + 1));
    if (name != nullptr) {
        std::memcpy(name, base, length);
        name[length] = 0;
    }
    return name;
}

// The list is a run of NUL-terminated entries ended by an empty one. The second NUL comes from the
// literal itself: "z\0taz\0" is read as "z", "taz", end. An empty list therefore matches nothing,
// and case is ignored.
bool ExtensionListHas(const char* list, const char* extension) {
    for (const char* p = list; *p != 0; p += std::strlen(p) + 1) {
        if (strcasecmp(p, extension) == 0)
            return true;
    }
    return false;
}

std::string WideToUtf8(const WCHAR* text, int length) {
    std::string out;
    // The first call measures the bytes and the second writes them. When the measure is zero or
    // fails, the result is the empty string, so a caller cannot tell a failed conversion from
    // empty text.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
        out.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    }
    return out;
}

} // namespace

// The row is not checked here; callers pass rows below ARCHIVE_FORMAT_COUNT.
GUID ArchiveClassId(int row) {
    return MakeArchiveClassId(ArchiveFormatTable[row].formatByte);
}

void SetArchiveObjectFactory(ArchiveObjectFactory factory) {
    std::lock_guard<std::mutex> guard(g_hooksLock);
    g_factory = factory;
}

void SetArchivePasswordAsker(ArchivePasswordAsker asker, void* user) {
    std::lock_guard<std::mutex> guard(g_hooksLock);
    g_asker = asker;
    g_askerUser = user;
}

// Null and the empty string both mean that no root is set, and MakeArchiveTempPath then gives no
// path.
void SetArchiveTempRoot(const char* folder) {
    std::lock_guard<std::mutex> guard(g_tempRootLock);
    g_tempRoot = folder != nullptr ? folder : "";
}

// Hands out a copy made under the lock, so a later change of the root cannot alter the text while
// the caller uses it.
std::string GetArchiveTempRoot() {
    std::lock_guard<std::mutex> guard(g_tempRootLock);
    return g_tempRoot;
}

// ---------------------------------------------------------------------------------------------
// Tree

int32_t ArchiveFolderCount(const ArchiveItemNode* node) {
    // A null node and a node without a list both count as 0, which lets loops over children run
    // without a check of their own.
    return node != nullptr && node->folders != nullptr ? node->folders->count : 0;
}
int32_t ArchiveFileCount(const ArchiveItemNode* node) {
    return node != nullptr && node->files != nullptr ? node->files->count : 0;
}
ArchiveItemNode* ArchiveChildFolder(const ArchiveItemNode* node, int32_t i) {
    return node == nullptr ? nullptr
                           : reinterpret_cast<ArchiveItemNode*>(PointerArrayAt(node->folders, i));
}
ArchiveItemNode* ArchiveChildFile(const ArchiveItemNode* node, int32_t i) {
    return node == nullptr ? nullptr
                           : reinterpret_cast<ArchiveItemNode*>(PointerArrayAt(node->files, i));
}

// Cuts an item's path into names at both kinds of slash, dropping what would make it absolute or
// relative. "C:\a\..\b//c" gives a, b, c with hasParent set: the ".." is noted but does not take
// "a" away again. The flags tell the caller what was found; the parts alone do not show it.
void SplitArchivePath(const std::string& path, ArchivePathParts* out) {
    out->parts.clear();
    out->hasParent = false;
    out->hasNul = path.find('\0') != std::string::npos;
    out->tooDeep = false;
    size_t start = 0;
    // With "<=" the text behind the last separator is handled too, even when empty. After the last
    // part start is size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            out->hasParent = true;
            continue;
        }
        // A drive ("C:") leading a path is a root, dropped like "/".
        if (out->parts.empty() && part.size() == 2 && part[1] == ':' &&
            ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
            continue;
        // Tested before the push, so a path of exactly ARCHIVE_TREE_MAX_DEPTH names still passes;
        // one more real name sets the flag and stops the split.
        if (static_cast<int>(out->parts.size()) >= ARCHIVE_TREE_MAX_DEPTH) {
            out->tooDeep = true;
            break;
        }
        out->parts.push_back(std::move(part));
    }
}

// Looks a subfolder up by name, and makes it when create is set. The folder list is kept sorted
// without regard to case, which the binary search relies on, so nothing else may be inserted there
// out of order. "Docs" and "docs" are one folder, with the spelling that came first. Null means
// not found, or out of memory when creating.
ArchiveItemNode* FindArchiveFolder(ArchiveItemNode* folder, const char* name, int32_t itemIndex,
                                   int create) {
    if (folder == nullptr || name == nullptr)
        return nullptr;
    int32_t low = 0;
    int32_t high = ArchiveFolderCount(folder);
    // When nothing matches, low ends as the place where the name belongs. Looking for "d" among
    // "a", "c", "e": "c" is smaller, so low becomes 2; "e" is greater, so high becomes 2; the new
    // node goes in at 2, between them.
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        int order = strcasecmp(ArchiveChildFolder(folder, middle)->name, name);
        if (order == 0) {
            ArchiveItemNode* found = ArchiveChildFolder(folder, middle);
            // A folder first made because some item's path ran through it has index -1. It gets
            // its real index when its own item turns up; callers that pass -1 leave a known index
            // alone.
            if (itemIndex >= 0)
                found->itemIndex = itemIndex;
            return found;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (!create)
        return nullptr;
    ArchiveItemNode* node = NewNode(name, ARCHIVE_NODE_FOLDER, itemIndex, folder);
    if (node == nullptr)
        return nullptr;
    if (!AppendChild(&folder->folders, low, node)) {
        std::free(node);
        return nullptr;
    }
    return node;
}

// Frees the nodes, their lists and, as they share the nodes' blocks, their names. Pointers into
// the tree, such as a context's current folder, are dead afterwards and must be reset by the
// caller.
void FreeArchiveItemTree(ArchiveItemNode* root) {
    if (root == nullptr)
        return;
    // Depth first with an explicit stack: a deep tree cannot exhaust the thread's stack.
    std::vector<ArchiveItemNode*> stack;
    try {
        stack.push_back(root);
    } catch (const std::bad_alloc&) {
        return;
    }
    while (!stack.empty()) {
        ArchiveItemNode* node = stack.back();
        stack.pop_back();
        // Files have no children, so they are freed at once and do not go on the stack.
        for (int32_t i = 0; i < ArchiveFileCount(node); ++i)
            std::free(ArchiveChildFile(node, i));
        bool pushed = true;
        for (int32_t i = 0; i < ArchiveFolderCount(node); ++i) {
            try {
                stack.push_back(ArchiveChildFolder(node, i));
            } catch (const std::bad_alloc&) {
                pushed = false;
            }
        }
        if (!pushed)
            continue; // without memory the rest leaks rather than being freed twice
        // The child folders are on the stack by now, so the lists that led to them and the node
        // itself can go first. The children's parent pointers dangle from here on, but nothing in
        // this loop reads them.
        FreeArray(node->folders);
        FreeArray(node->files);
        std::free(node);
    }
}

// Joins folder, name and extension. With folder "out/", name "a.b/data.tar" and extension "txt",
// replace 0 gives "out/a.b/data.tar" and replace 1 gives "out/a.b/data.txt". Folder, name and
// extension may each be null. When memory runs out, the output may hold a part of the name.
HRESULT MakeArchiveItemName(const char* folder, const char* name, const char* extension,
                            int replace, std::string* out) {
    try {
        out->clear();
        if (folder != nullptr && *folder != 0) {
            out->assign(folder);
            // Trailing separators are taken off and one is put back, so "out" and "out//" give the
            // same result. A folder of "/" becomes empty and then "/" again, so the root is kept.
            while (!out->empty() && (out->back() == '/' || out->back() == '\\'))
                out->pop_back();
            out->push_back('/');
        }
        const char* stemEnd = nullptr;
        const char* ownExtension = nullptr;
        if (name != nullptr) {
            // The dot is looked for in the last part alone; otherwise "a.b/data" would be cut
            // inside its folder's name.
            const char* base = AfterLastSeparator(name);
            const char* dot = std::strrchr(base, '.');
            stemEnd = dot != nullptr ? dot : name + std::strlen(name);
            // A dot with nothing behind it is not an extension: "data." loses its dot and takes
            // the given extension, or becomes "data" when there is none.
            if (dot != nullptr && dot[1] != 0)
                ownExtension = dot + 1;
            out->append(name, static_cast<size_t>(stemEnd - name));
        }
        const char* chosen = extension != nullptr && *extension != 0 ? extension : nullptr;
        // Without replace the name's own extension wins and the given one is just a default.
        if (!replace && ownExtension != nullptr)
            chosen = ownExtension;
        if (chosen != nullptr) {
            out->push_back('.');
            out->append(chosen);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Wide text comes out as UTF-8, while VT_LPSTR is copied byte for byte. An empty value is a
// success with empty text. A type that holds no text gives E_FAIL, also with empty text, so
// callers that have a fallback name need to stop for E_OUTOFMEMORY alone.
HRESULT PropVariantToAnsi(std::string* out, const PROPVARIANT* value) {
    try {
        out->clear();
        switch (value->vt) {
        case VT_EMPTY:
            return S_OK;
        case VT_BSTR:
            // The length comes from the BSTR itself, so NULs inside the text are kept;
            // SplitArchivePath reports them in hasNul.
            if (value->bstrVal != nullptr)
                *out = WideToUtf8(value->bstrVal, static_cast<int>(SysStringLen(value->bstrVal)));
            return S_OK;
        case VT_LPWSTR:
            if (value->pwszVal != nullptr) {
                int length = 0;
                while (value->pwszVal[length] != 0)
                    ++length;
                *out = WideToUtf8(value->pwszVal, length);
            }
            return S_OK;
        case VT_LPSTR:
            if (value->pszVal != nullptr)
                out->assign(value->pszVal);
            return S_OK;
        default:
            return E_FAIL;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Takes the unsigned types alone. Anything else, an empty value included, gives false and 0, which
// is why a missing size is listed as 0.
bool PropVariantToUInt64(const PROPVARIANT* value, uint64_t* out) {
    switch (value->vt) {
    case VT_UI1:
        *out = value->bVal;
        return true;
    case VT_UI2:
        *out = value->uiVal;
        return true;
    case VT_UI4:
        *out = value->ulVal;
        return true;
    case VT_UI8:
        *out = value->uhVal;
        return true;
    default:
        *out = 0;
        return false;
    }
}

// The type must be VT_BOOL: a number other than zero does not count as true.
bool PropVariantIsTrue(const PROPVARIANT* value) {
    return value->vt == VT_BOOL && value->boolVal != VARIANT_FALSE;
}

// Reads the properties of each item and hangs it into a tree under a nameless root. On failure
// *root may already hold a partial tree, which belongs to the caller just as a full one does.
// Folders that archives imply without listing them are made on the way. Progress is counted in
// items, not bytes, and a result other than S_OK from it ends the listing.
HRESULT BuildArchiveItemTree(ArchiveItemNode** root, int32_t* hasEncrypted, IInArchive* archive,
                             const char* levelName, const char* defaultInnerExtension,
                             IProgress* progress) {
    *root = nullptr;
    *hasEncrypted = 0;
    uint32_t count = 0;
    HRESULT result = archive->GetNumberOfItems(&count);
    if (result != S_OK)
        return result;
    *root = NewNode("", ARCHIVE_NODE_FOLDER, -1, nullptr);
    if (*root == nullptr)
        return E_OUTOFMEMORY;
    if (progress != nullptr) {
        result = progress->SetTotal(count);
        if (result != S_OK)
            return result;
    }
    bool hasExtension = defaultInnerExtension != nullptr && *defaultInnerExtension != 0;
    int32_t unnamed = 0;
    // One variable serves every property read below. It must be cleared after each use: a property
    // that is not given leaves it as it was, and would otherwise take the value of the one before.
    PROPVARIANT value = {};
    std::string path;
    ArchivePathParts parts;
    ArchivePathParts previousParts;
    // The folder of each leading part of previousParts.
    std::vector<ArchiveItemNode*> previousFolders;
    for (uint32_t index = 0; index < count; ++index) {
        if (progress != nullptr) {
            uint64_t done = index;
            result = progress->SetCompleted(&done);
            if (result != S_OK)
                return result;
        }
        // A property the archive does not give leaves the value empty: what it would set keeps
        // its default.
        (void)archive->GetProperty(index, kpidPath, &value);
        // Text that cannot be had is treated like a missing path and gets a made-up name below.
        result = PropVariantToAnsi(&path, &value);
        PropVariantClear(&value);
        if (result == E_OUTOFMEMORY)
            return result;
        try {
            if (path.empty()) {
                if (levelName != nullptr) {
                    // The item is named after its archive: "/x/data.tgz" has the level name
                    // "data", which with the default "tar" gives "data.tar". For "/x/notes.txt.gz"
                    // the level name "notes.txt" keeps its own extension and "tar" is not used.
                    result =
                        MakeArchiveItemName(nullptr, levelName, defaultInnerExtension, 0, &path);
                    if (result != S_OK)
                        return result;
                } else {
                    char text[kMaxNameBytes + 1];
                    // Counts the nameless items from 1 and not the item index, giving
                    // "Content[1].tar", "Content[2].tar" and so on.
                    ++unnamed;
                    if (hasExtension)
                        std::snprintf(text, sizeof text, "Content[%d].%s", unnamed,
                                      defaultInnerExtension);
                    else
                        std::snprintf(text, sizeof text, "Content[%d]", unnamed);
                    path = text;
                }
            }
            SplitArchivePath(path, &parts);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Items deeper than the tree may go, and items whose path is only "." or "..", are
        // not shown: no such entry can become a node.
        if (parts.tooDeep || parts.parts.empty())
            continue;
        // At least one part is left at this point, so the subtraction cannot wrap. The last part
        // is the item itself; those before it are its folders.
        size_t last = parts.parts.size() - 1;
        // Archives list the items of one folder together: the folders of the item before, which
        // never move, are taken again as far as the paths agree, without searching.
        size_t same = 0;
        // After "a/b/x", the path "a/b/y" agrees in two folders, and the start is
        // previousFolders[1], the node of "b". The compare is exact, so "A/b/y" takes the search,
        // which ignores case. previousFolders is shorter than previousParts, so its size bounds
        // both reads.
        while (same < last && same < previousFolders.size() &&
               parts.parts[same] == previousParts.parts[same])
            ++same;
        ArchiveItemNode* folder = same > 0 ? previousFolders[same - 1] : *root;
        try {
            // Cut back to the shared part first, so that entry i stays the folder of part i when
            // the new ones are added.
            previousFolders.resize(same);
            for (size_t i = same; i < last && folder != nullptr; ++i) {
                // Index -1 marks a folder known from a path alone and keeps the index of one that
                // was already listed.
                folder = FindArchiveFolder(folder, parts.parts[i].c_str(), -1, 1);
                previousFolders.push_back(folder);
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (folder == nullptr)
            return E_OUTOFMEMORY;
        (void)archive->GetProperty(index, kpidIsDir, &value);
        bool isDir = PropVariantIsTrue(&value);
        PropVariantClear(&value);
        ArchiveItemNode* node;
        if (isDir) {
            // Goes through the search because the folder may exist from the path of an earlier
            // item; it is then completed with its own index, not made twice.
            node = FindArchiveFolder(folder, parts.parts[last].c_str(), static_cast<int32_t>(index),
                                     1);
            if (node == nullptr)
                return E_OUTOFMEMORY;
        } else {
            // Files are added without a search, so two items with the same path get two nodes,
            // told apart by their item index.
            node = NewNode(parts.parts[last].c_str(), 0, static_cast<int32_t>(index), folder);
            if (node == nullptr || !AppendChild(&folder->files, INT32_MAX, node)) {
                // The node may be null here, which free accepts. Once it is in the list it belongs
                // to the tree.
                std::free(node);
                return E_OUTOFMEMORY;
            }
            (void)archive->GetProperty(index, kpidSize, &value);
            (void)PropVariantToUInt64(&value, &node->size);
            PropVariantClear(&value);
            (void)archive->GetProperty(index, kpidPackSize, &value);
            (void)PropVariantToUInt64(&value, &node->packedSize);
            PropVariantClear(&value);
            (void)archive->GetProperty(index, kpidCRC, &value);
            // A CRC of another type or none leaves 0, so 0 does not tell whether the archive gave
            // one.
            if (value.vt == VT_UI4)
                node->crc = value.ulVal;
            PropVariantClear(&value);
            (void)archive->GetProperty(index, kpidEncrypted, &value);
            if (PropVariantIsTrue(&value)) {
                node->flags |= ARCHIVE_NODE_ENCRYPTED;
                *hasEncrypted = 1;
            }
            PropVariantClear(&value);
        }
        (void)archive->GetProperty(index, kpidAttrib, &value);
        // These are the Windows attribute bits: a value of 0x21 has 0x1 but not 0x2, so it sets
        // read-only and not hidden. Folders go through here as well as files.
        if (value.vt == VT_UI4) {
            if (value.ulVal & 0x1)
                node->flags |= ARCHIVE_NODE_READONLY;
            if (value.ulVal & 0x2)
                node->flags |= ARCHIVE_NODE_HIDDEN;
        }
        PropVariantClear(&value);
        (void)archive->GetProperty(index, kpidMTime, &value);
        node->lastWriteTime = value.vt == VT_FILETIME ? value.filetime : ARCHIVE_NO_TIME;
        PropVariantClear(&value);
        // Hands this item's parts on for the next compare; the old ones are cleared by the next
        // split, and their memory is used again. Skipped items do not get here, so previousParts
        // and previousFolders go on describing the same path.
        std::swap(parts, previousParts);
    }
    // The loop reports before each item, so it stops one short of the total; this reports the end.
    if (progress != nullptr) {
        uint64_t done = count;
        result = progress->SetCompleted(&done);
        if (result != S_OK)
            return result;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CArchiveOpenCallback

CArchiveOpenCallback::CArchiveOpenCallback(CByteStream* stream, int ownsStream)
    : m_stream(stream), m_ownsStream(ownsStream) {}

// The kept password is wiped, not just freed. A stream that is not owned stays open for whoever
// lent it.
CArchiveOpenCallback::~CArchiveOpenCallback() {
    ForgetPassword();
    if (m_ownsStream)
        delete m_stream;
}

HRESULT CArchiveOpenCallback::Read(void* data, uint32_t size, uint32_t* processed) {
    if (processed != nullptr)
        *processed = 0;
    if (m_stream == nullptr)
        return E_INVALIDARG;
    // One entry can hold gigabytes that the library decompresses to reach the next header: a
    // listing that has been left stops at its next read, not at that header.
    if (listingCancel != nullptr && listingCancel->IsCancelled())
        return E_ABORT;
    // A read without a buffer becomes a read of zero bytes and succeeds.
    if (data == nullptr)
        size = 0;
    // The library inflates all of a read before it asks for the next, and a read of an entry
    // that compresses a thousandfold (a disk image's zeros) inflates for a third of a second per
    // 64 KB: a listing that can be left reads in small pieces.
    if (listingCancel != nullptr && size > kListingReadBytes)
        size = kListingReadBytes;
    uint32_t got = size == 0 ? 0 : m_stream->Read(data, size);
    m_bytesRead += got;
    if (processed != nullptr)
        *processed = got;
    // A short read at the end of the file is a success with the smaller count; one for another
    // reason gives S_FALSE. Since size was cut above, a full 4096-byte piece of a 64 KB request is
    // S_OK too, and the library sees from *processed that it has to ask again.
    return got == size || m_stream->error == ERROR_HANDLE_EOF ? S_OK : S_FALSE;
}

// Origins 0, 1 and 2 are start, current position and end, and are passed on unchanged.
HRESULT CArchiveOpenCallback::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    if (origin > 2)
        return STG_E_INVALIDFUNCTION;
    if (m_stream == nullptr || !m_stream->Seek(offset, static_cast<int32_t>(origin)))
        return E_FAIL;
    if (newPosition != nullptr)
        *newPosition = static_cast<uint64_t>(m_stream->Tell());
    return S_OK;
}

HRESULT CArchiveOpenCallback::GetSize(uint64_t* size) {
    if (size == nullptr)
        return E_POINTER;
    *size = m_stream == nullptr ? 0 : static_cast<uint64_t>(m_stream->GetLength64());
    return S_OK;
}

// Setting the pointer to null makes the next request ask again, and keeps the destructor from
// freeing the string twice.
void CArchiveOpenCallback::ForgetPassword() {
    SecureFreeString(m_password);
    m_password = nullptr;
}

// Gives the library a password of its own to free. A kept one is copied without asking; otherwise
// the question goes to this callback's questions object, or to the process-wide asker when there
// is none. An answer is kept until SetOperationResult reports it wrong. With nobody to ask, or no
// answer, the result is E_ABORT.
HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) {
    if (password == nullptr)
        return E_POINTER;
    *password = nullptr;
    if (m_password != nullptr) {
        *password = SysAllocStringLen(m_password, SysStringLen(m_password));
        return *password != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    ArchivePasswordRequest request;
    std::memset(&request, 0, sizeof request);
    // The answer normally goes into the request itself. An asker with a longer one points buffer
    // at memory of its own, which must come from malloc and end in a NUL, as it is measured by
    // that NUL and freed below.
    request.buffer = request.inlineBuffer;
    request.capacity = sizeof request.inlineBuffer;
    int answered = 0;
    if (questions != nullptr) {
        answered = questions->AskPassword(&request);
    } else {
        ArchivePasswordAsker asker;
        void* user;
        {
            // Both are copied together, and the question is asked without the lock, since it may
            // wait for a person.
            std::lock_guard<std::mutex> guard(g_hooksLock);
            asker = g_asker;
            user = g_askerUser;
        }
        if (asker == nullptr)
            return E_ABORT;
        answered = asker(&request, user);
    }
    HRESULT result = E_ABORT;
    if (answered) {
        // The inline buffer is read no further than its capacity, even without a NUL. A replaced
        // buffer has no known size, so its NUL is the one end.
        size_t length = strnlen(
            request.buffer, request.buffer == request.inlineBuffer ? request.capacity : SIZE_MAX);
        int units =
            MultiByteToWideChar(CP_UTF8, 0, request.buffer, static_cast<int>(length), nullptr, 0);
        // The string is made with room for the units and filled below. An empty answer, or one
        // that cannot be converted, gives an empty string that is not null, and so still counts as
        // a kept password.
        m_password = SysAllocStringLen(nullptr, static_cast<uint32_t>(units < 0 ? 0 : units));
        if (m_password == nullptr) {
            result = E_OUTOFMEMORY;
        } else {
            if (units > 0)
                MultiByteToWideChar(CP_UTF8, 0, request.buffer, static_cast<int>(length),
                                    m_password, units);
            *password = SysAllocStringLen(m_password, SysStringLen(m_password));
            result = *password != nullptr ? S_OK : E_OUTOFMEMORY;
        }
    }
    // The answer is a secret: no copy of it outlives this call but the kept one.
    if (request.buffer != request.inlineBuffer) {
        // explicit_bzero is used because a plain memset right before free may be dropped as having
        // no effect. The length must be taken before the first byte is wiped.
        explicit_bzero(request.buffer, std::strlen(request.buffer));
        std::free(request.buffer);
    }
    explicit_bzero(request.inlineBuffer, sizeof request.inlineBuffer);
    return result;
}

HRESULT CArchiveOpenCallback::SetTotal(const uint64_t*, const uint64_t*) {
    return S_OK;
}

HRESULT CArchiveOpenCallback::SetCompleted(const uint64_t*, const uint64_t*) {
    // The library asks between entries: a listing that has been left stops its open here.
    return StopAsked() ? E_ABORT : S_OK;
}

HRESULT CArchiveOpenCallback::SetSubArchiveName(const WCHAR* name) {
    if (name == nullptr)
        return E_INVALIDARG;
    try {
        m_subArchiveName = WideToUtf8(name, -1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_subArchiveNameSet = true;
    return S_OK;
}

HRESULT CArchiveOpenCallback::GetProperty(PROPID property, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    // Cleared first, so that a failure leaves the caller an empty value.
    PropVariantClear(value);
    if (m_stream == nullptr)
        return E_UNEXPECTED;
    if (property == kpidName) {
        const char* name = m_stream->GetName();
        if (name == nullptr)
            return E_UNEXPECTED;
        // The name goes out without its folder; GetStream puts the folder of this stream in front
        // of the volume names that come back.
        value->bstrVal = Utf8ToBstr(AfterLastSeparator(name));
        if (value->bstrVal == nullptr)
            return E_OUTOFMEMORY;
        // The type is set after the string exists; a failed allocation thus leaves the value empty
        // and not a BSTR holding null.
        value->vt = VT_BSTR;
        return S_OK;
    }
    if (property == kpidSize) {
        value->vt = VT_UI8;
        value->uhVal = static_cast<uint64_t>(m_stream->GetLength64());
        return S_OK;
    }
    return E_UNEXPECTED;
}

// Opens another volume of the same archive. For the stream "/x/a.rar" and the volume "a.r00" it
// opens "/x/a.r00". S_FALSE tells the library that there is no such volume; E_FAIL means that the
// file is there but did not open.
HRESULT CArchiveOpenCallback::GetStream(const WCHAR* name, IInStream** stream) {
    if (stream == nullptr || name == nullptr)
        return E_POINTER;
    *stream = nullptr;
    // A stream without a name has no folder to look in, so it has no further volumes.
    const char* current = m_stream != nullptr ? m_stream->GetName() : nullptr;
    if (current == nullptr)
        return S_FALSE;
    std::string volume;
    std::string path;
    try {
        volume = WideToUtf8(name, -1);
        // A volume is a sibling of the archive: a name that reaches anywhere else is not one.
        if (volume.empty() || volume == "." || volume == ".." ||
            volume.find_first_of("/\\") != std::string::npos)
            return S_FALSE;
        path.assign(current, static_cast<size_t>(AfterLastSeparator(current) - current));
        path += volume;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The volume is read through a clone, so this stream keeps its file and position while both
    // are in use.
    CByteStream* clone = m_stream->Clone();
    if (clone == nullptr)
        return E_OUTOFMEMORY;
    if (!clone->Open(path.c_str(), GENERIC_READ)) {
        // Taken before the delete, as it lives in the clone.
        uint32_t error = clone->error;
        delete clone;
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? S_FALSE : E_FAIL;
    }
    // From here the new callback owns the clone and deletes it in its destructor; up to this point
    // each failure has to delete it here.
    auto* owner = new (std::nothrow) CArchiveOpenCallback(clone, 1);
    if (owner == nullptr) {
        delete clone;
        return E_OUTOFMEMORY;
    }
    *stream = static_cast<IInStream*>(owner);
    return S_OK;
}

// The total is in bytes during an extraction, but BuildArchiveItemTree calls this with the number
// of items.
HRESULT CArchiveOpenCallback::SetTotal(uint64_t total) {
    extractionTotal = total;
    return S_OK;
}

HRESULT CArchiveOpenCallback::SetCompleted(const uint64_t* completed) {
    if (StopAsked())
        return E_ABORT;
    if (questions != nullptr && extractionTotal != 0 && completed != nullptr) {
        // Held to the total, so the percentage cannot pass 100: 50 of 200 shows 25, and 250 of 200
        // shows 100.
        uint64_t done = *completed > extractionTotal ? extractionTotal : *completed;
        // 64-bit arithmetic: done x 100 cannot overflow below 2^57 bytes.
        questions->ShowProgress(static_cast<int>(
            done / (extractionTotal / 100 + 1) > 100 ? 100 : done * 100 / extractionTotal));
    }
    return S_OK;
}

// Asks the sink whether and how to write the item. S_OK with a null stream tells the library to
// pass over the item, which is also the answer in modes other than extraction.
HRESULT CArchiveOpenCallback::GetStream(uint32_t index, ISequentialOutStream** stream,
                                        int32_t askMode) {
    if (stream == nullptr)
        return E_POINTER;
    *stream = nullptr;
    if (askMode != kAskExtract)
        return S_OK;
    // After a cancel no further item is prepared, whether or not the library asked for
    // progress in between.
    if (cancel.load() != 0)
        return E_ABORT;
    if (itemSink == nullptr)
        return E_FAIL;
    int skip = 0;
    int result = 0;
    HRESULT prepared = itemSink->PrepareItem(&skip, &result, this,
                                             hasInnermostName ? innermostName.c_str() : nullptr,
                                             defaultInnerExtension.c_str(), index);
    if (FAILED(prepared))
        return prepared;
    // Result 4 ends the whole extraction: this item is passed over, and the flag makes the next
    // request for an item return E_ABORT.
    if (result == 4) {
        cancel.store(1);
        return S_OK;
    }
    // Result 2 skips this one item; the next is prepared as usual.
    if (skip || result == 2)
        return S_OK;
    // The library releases the stream it is given, so it needs a reference of its own; the sink is
    // used again for the next item.
    itemSink->AddRef();
    *stream = itemSink;
    return S_OK;
}

HRESULT CArchiveOpenCallback::PrepareOperation(int32_t) {
    return S_OK;
}

HRESULT CArchiveOpenCallback::SetOperationResult(int32_t result) {
    // A wrong password is forgotten, so that the next item or try asks again.
    if (result == kOperationWrongPassword)
        ForgetPassword();
    if (itemSink == nullptr)
        return S_OK;
    // AbortItem gets the library's code for each outcome but success, a wrong password included,
    // so the sink can tell the reasons apart.
    if (result == kOperationOK)
        itemSink->FinishItem();
    else
        itemSink->AbortItem(result);
    return S_OK;
}

// Gives the folder for this archive's extracted files, below "Archives" in the temporary root, or
// an empty string when there is none. Once found, it is kept for the life of the callback, so a
// later change to another root does not move it. For an archive file the path is just worked out;
// for another stream the folder is also created.
std::string CArchiveOpenCallback::MakeArchiveTempPath() {
    std::string root;
    {
        std::lock_guard<std::mutex> guard(g_tempRootLock);
        if (m_stream == nullptr || g_tempRoot.empty())
            return std::string();
        root = g_tempRoot;
    }
    if (!m_tempPath.empty())
        return m_tempPath;
    std::string archives = root;
    if (archives.back() != '/')
        archives.push_back('/');
    archives += "Archives";
    const char* name = m_stream->GetName();
    struct stat status;
    // stat decides whether the name is a real file; a stream can have a name that is none.
    if (name == nullptr || stat(name, &status) != 0) {
        // A stream that is no file gets a new folder of its own.
        if (mkdir(archives.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string();
        // mkdtemp replaces the X characters in place and creates the folder, readable by its owner
        // alone.
        std::string pattern = archives + "/stream-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return std::string();
        m_tempPath = pattern;
        return m_tempPath;
    }
    // The same archive file gives the same folder in every run; a changed one another.
    Md5Context context;
    // The digest covers the name, size and modification time, so that a rewritten archive does not
    // meet the files extracted from its earlier state. It serves as a folder name and nothing
    // else.
    Md5Init(&context);
    Md5Update(&context, name, static_cast<int64_t>(std::strlen(name)));
    // Widened to 64 bits, so that the hashed bytes do not depend on how wide the system's own
    // fields are.
    int64_t facts[3] = {static_cast<int64_t>(status.st_size),
                        static_cast<int64_t>(status.st_mtim.tv_sec),
                        static_cast<int64_t>(status.st_mtim.tv_nsec)};
    Md5Update(&context, facts, sizeof facts);
    // 32 hexadecimal digits and the NUL.
    char digits[33];
    Md5FinalHex(digits, &context);
    try {
        m_tempPath = archives + "/";
        m_tempPath.append(digits, 32);
    } catch (const std::bad_alloc&) {
        // Half a path must not stay behind, as the next call would take it for the finished one.
        m_tempPath.clear();
    }
    return m_tempPath;
}

// ---------------------------------------------------------------------------------------------
// Context

CArchiveContext::CArchiveContext(int notCountedFlag) : notCounted(notCountedFlag) {
    InitializeCriticalSection(&lock);
}

CArchiveContext::~CArchiveContext() {
    // Set before the wait for the lock and the join below; otherwise the destructor would wait
    // until a running extraction had written its last item.
    if (callback != nullptr)
        callback->cancel.store(1);
    EnterCriticalSection(&lock);
    // The thread must have ended before the levels go, since it works with their archives and the
    // callback.
    extractionThread.Join();
    ReleaseLevels();
    FreeArchiveItemTree(root);
    root = nullptr;
    currentFolder = nullptr;
    LeaveCriticalSection(&lock);
    DeleteCriticalSection(&lock);
}

// A context made with the flag is not counted: Release does not delete it, and whoever made it
// must destroy it.
void CArchiveContext::AddRef() {
    if (!notCounted)
        ++references;
}

void CArchiveContext::Release() {
    if (!notCounted && --references == 0)
        delete this;
}

void CArchiveContext::ReleaseLevels() {
    // Innermost first, because an inner archive reads through a stream of the level around it, and
    // level 0 through the callback, which is released last. Entries are reset as they go, so a
    // second call finds nothing to free.
    for (int32_t i = levelCount - 1; i >= 0; --i) {
        if (levels[i].archive != nullptr) {
            levels[i].archive->Close();
            levels[i].archive->Release();
        }
        std::free(levels[i].name);
        levels[i] = ArchiveLevel{};
    }
    levelCount = 0;
    if (callback != nullptr)
        callback->Release();
    callback = nullptr;
}

// Replaces the tree with one of the innermost level, so OpenArchive must have succeeded before.
// Node pointers from an earlier listing are dead after this call. After a failure the context
// keeps what was listed up to then, and frees it with the next listing or at its end.
HRESULT CArchiveContext::LoadItemTree(const CancelToken* listingCancel) {
    CriticalSectionLock guard(&lock);
    FreeArchiveItemTree(root);
    root = nullptr;
    currentFolder = nullptr;
    hasEncrypted = 0;
    IInArchive* archive = Innermost();
    if (archive == nullptr || callback == nullptr)
        return E_FAIL;
    // A cancel left from an earlier extraction is taken back; otherwise GetStream would go on
    // refusing items with E_ABORT.
    callback->cancel.store(0);
    // The token is borrowed for this one listing. While it is set, Read works in small pieces and
    // stops once it is cancelled.
    callback->listingCancel = listingCancel;
    const ArchiveLevel& level = levels[levelCount - 1];
    HRESULT result = BuildArchiveItemTree(&root, &hasEncrypted, archive, level.name,
                                          ArchiveFormatTable[level.row].defaultInnerExtension,
                                          static_cast<IArchiveExtractCallback*>(callback));
    // The result is held back until the token is dropped, on failure too: the token belongs to the
    // caller and may be gone when the callback reads next.
    callback->listingCancel = nullptr;
    currentFolder = root;
    return result;
}

// ---------------------------------------------------------------------------------------------
// OpenArchive

namespace {

// Creates the row's handler and opens it on the stream; the handler or the failure.
[[nodiscard]] HRESULT OpenLevel(int row, IInStream* stream, CArchiveOpenCallback* callback,
                                IInArchive** out) {
    *out = nullptr;
    uint64_t position = 0;
    // An earlier try or the type detection has moved the stream, and a handler expects the archive
    // at position 0.
    HRESULT result = stream->Seek(0, 0, &position);
    if (result != S_OK)
        return result;
    GUID classId = ArchiveClassId(row);
    IInArchive* archive = nullptr;
    result = CreateArchiveObject(&classId, &IID_IInArchive, reinterpret_cast<void**>(&archive));
    if (result != S_OK)
        return result;
    // S_FALSE is how a handler says that the data is not its format. It counts as not opened and
    // is passed on unchanged, so callers must compare with S_OK and not use SUCCEEDED.
    result = archive->Open(stream, nullptr, static_cast<IArchiveOpenCallback*>(callback));
    if (result != S_OK) {
        archive->Release();
        return result;
    }
    *out = archive;
    return S_OK;
}

// Opens the main content of the innermost level as the next level. S_OK with *opened when a
// level was added; S_OK without it when the descent ends here; otherwise its failure.
[[nodiscard]] HRESULT DescendOneLevel(CArchiveContext* context, bool* opened) {
    *opened = false;
    ArchiveLevel& inner = context->levels[context->levelCount - 1];
    PROPVARIANT value = {};
    // An archive that names no main item leaves the value empty: the descent ends here.
    (void)inner.archive->GetArchiveProperty(kpidMainSubfile, &value);
    if (value.vt != VT_UI4) {
        PropVariantClear(&value);
        return S_OK;
    }
    uint32_t index = value.ulVal;
    uint32_t count = 0;
    HRESULT result = inner.archive->GetNumberOfItems(&count);
    // An index beyond the item count is taken as no main item: result is S_OK then, and the level
    // stays the innermost.
    if (result != S_OK || index >= count)
        return result;
    std::string path;
    (void)inner.archive->GetProperty(index, kpidPath, &value); // none: named from the level below
    result = PropVariantToAnsi(&path, &value);
    PropVariantClear(&value);
    if (result == E_OUTOFMEMORY)
        return result;
    if (path.empty()) {
        // A nameless main item gets the same name as in BuildArchiveItemTree: inside "/x/data.tgz"
        // it is "data.tar", whose extension then puts the tar row first in the order below.
        result = MakeArchiveItemName(nullptr, inner.name,
                                     ArchiveFormatTable[inner.row].defaultInnerExtension, 0, &path);
        if (result != S_OK)
            return result;
    }
    // Rows whose extensions hold the item's own come first, then the others, each once.
    const char* base = AfterLastSeparator(path.c_str());
    const char* dot = std::strrchr(base, '.');
    const char* extension = dot != nullptr && dot[1] != 0 ? dot + 1 : nullptr;
    // The rows to try, as indexes. For "disc.iso" the order starts 9, 11 and goes on 0, 1, 2 and
    // so on without these two. As no row enters twice, the array is exactly full at the end.
    int order[ARCHIVE_FORMAT_COUNT];
    int candidates = 0;
    if (extension != nullptr) {
        for (int row = 0; row < ARCHIVE_FORMAT_COUNT; ++row) {
            if (ExtensionListHas(ArchiveFormatTable[row].extensions, extension))
                order[candidates++] = row;
        }
    }
    for (int row = 0; row < ARCHIVE_FORMAT_COUNT; ++row) {
        bool taken = false;
        for (int i = 0; i < candidates && !taken; ++i)
            taken = order[i] == row;
        if (!taken)
            order[candidates++] = row;
    }
    IInArchiveGetStream* getStream = nullptr;
    if (inner.archive->QueryInterface(IID_IInArchiveGetStream,
                                      reinterpret_cast<void**>(&getStream)) != S_OK)
        return E_FAIL;
    HRESULT last = E_FAIL;
    // Each try takes a new stream from the outer archive, as the one before was read and released.
    for (int i = 0; i < candidates; ++i) {
        ISequentialInStream* sequential = nullptr;
        IInStream* stream = nullptr;
        if (getStream->GetStream(index, &sequential) != S_OK || sequential == nullptr) {
            last = E_FAIL;
            break;
        }
        // Handlers need to seek, which a plain sequential stream cannot do. Without a seekable
        // stream no format could open the content, so the search ends, and the item stays an
        // ordinary item of this level.
        HRESULT asked =
            sequential->QueryInterface(IID_IInStream, reinterpret_cast<void**>(&stream));
        sequential->Release();
        if (asked != S_OK) {
            last = E_FAIL;
            break;
        }
        IInArchive* archive = nullptr;
        last = OpenLevel(order[i], stream, context->callback, &archive);
        // The handler holds its own reference for as long as it is open, so this one can go
        // whatever the outcome.
        stream->Release();
        // A format the library does not read is passed over; the next may still open.
        if (last == CLASS_E_CLASSNOTAVAILABLE)
            continue;
        // These two would meet the next format as well, or mean that the user has left; other
        // failures just say that this format does not fit.
        if (last == E_OUTOFMEMORY || last == E_ABORT)
            break;
        if (last == S_OK) {
            // The caller's loop runs while levelCount is below ARCHIVE_MAX_LEVELS, so this entry
            // exists.
            ArchiveLevel& next = context->levels[context->levelCount];
            next.archive = archive;
            next.row = order[i];
            // Null for a path without a folder such as "data.tar", and "data" for "dir/data.tar".
            // With null, BuildArchiveItemTree falls back to "Content[n]" for nameless items.
            next.name = LevelName(path.c_str());
            ++context->levelCount;
            *opened = true;
            getStream->Release();
            return S_OK;
        }
    }
    getStream->Release();
    // Content that no format opens is an item of this level, which is then the innermost.
    return last == E_OUTOFMEMORY || last == E_ABORT ? last : S_OK;
}

} // namespace

// Opens the stream as level 0 and then descends as far as there is an archive inside. With
// ownsStream set, the stream is taken over whatever the result, so the caller must not delete it
// after a failure. The levels of an earlier archive are closed first, even if the new one does not
// open. The item tree is not touched: LoadItemTree has to follow. The context's lock is held
// throughout.
HRESULT OpenArchive(CArchiveContext* context, CByteStream* stream, FileType format, int ownsStream,
                    const CancelToken* cancel) {
    if (context == nullptr || stream == nullptr) {
        if (ownsStream)
            delete stream;
        return E_INVALIDARG;
    }
    CriticalSectionLock guard(&context->lock);
    context->ReleaseLevels();
    auto* callback = new (std::nothrow) CArchiveOpenCallback(stream, ownsStream);
    if (callback == nullptr) {
        if (ownsStream)
            delete stream;
        return E_OUTOFMEMORY;
    }
    // The context holds the callback from here on, so the failures below need no clean-up: the
    // next ReleaseLevels frees it and an owned stream with it.
    context->callback = callback;
    callback->listingCancel = cancel;
    // Drops the caller's token on each way out, since the callback lives on in the context after
    // this call.
    const ScopeGuard forgetCancel([callback] { callback->listingCancel = nullptr; });
    if (!stream->IsOpen() && !stream->Open(stream->GetName(), GENERIC_READ))
        return E_FAIL;
    // A format of -1 asks for detection, which has to start at the beginning of the stream.
    if (format == -1) {
        if (stream->Tell() != 0 && !stream->Seek(0, 0))
            return E_FAIL;
        format = DetectFileType(stream);
    }
    // The first table rows follow the type codes, so 1009 gives row 9. Types below the zip code or
    // past the table are not archives and end in E_UNEXPECTED with no level open.
    int row = format - FILETYPE_ZIP;
    if (format < FILETYPE_ZIP || row >= ARCHIVE_FORMAT_COUNT)
        return E_UNEXPECTED;
    IInStream* input = static_cast<IInStream*>(callback);
    IInArchive* archive = nullptr;
    HRESULT result = OpenLevel(row, input, callback, &archive);
    // A UDF image is read through the ISO 9660 tree that bridge discs also carry.
    if (result == CLASS_E_CLASSNOTAVAILABLE && row == kUdfRow) {
        row = kIsoRow;
        result = OpenLevel(row, input, callback, &archive);
    }
    if (result != S_OK)
        return result;
    // Filled in only after the open succeeded, so ReleaseLevels does not meet a half-made level.
    context->levels[0].archive = archive;
    context->levels[0].row = row;
    context->levels[0].name = LevelName(stream->GetName());
    context->levelCount = 1;
    // Level 0 counts towards the limit, which also ends the descent into archives nested without
    // end.
    while (context->levelCount < ARCHIVE_MAX_LEVELS) {
        bool opened = false;
        // Content that is no archive gives S_OK and ends the loop. Another failure is returned at
        // the end, while the levels opened so far stay in the context until they are released.
        result = DescendOneLevel(context, &opened);
        if (!opened)
            break;
    }
    // The callback hands these to the sink for naming items that have no path. The separate flag
    // keeps a missing name apart from an empty one.
    const ArchiveLevel& innermost = context->levels[context->levelCount - 1];
    callback->defaultInnerExtension = ArchiveFormatTable[innermost.row].defaultInnerExtension;
    callback->hasInnermostName = innermost.name != nullptr;
    callback->innermostName = innermost.name != nullptr ? innermost.name : "";
    return result;
}
