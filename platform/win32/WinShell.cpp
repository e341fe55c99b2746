/*
 * Presents the file system as a shell namespace in which an id list is plain text on the heap:
 * empty for the desktop, otherwise an absolute path in normal form. SHGetDesktopFolder gives the
 * top object, whose child ids are full paths; BindToObject turns a child into a folder object,
 * which lists its children by bare name. CFolderBase holds the shared operations and leaves it to
 * the derived classes to turn a child id into a path. Ids are compared as text, so they must be
 * normal. Those handed out are allocated with SHAlloc and belong to the caller, who releases them
 * with SHFree.
 */
#include "platform/win32/WinShell.h"

#include "platform/win32/WinCom.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <pwd.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Counted in bytes, not characters.
constexpr size_t kNameMax = 255;

// Builds the normal form of an absolute path; false for a relative or null path.
bool NormalizePath(const char* path, std::string& normal) {
    if (path == nullptr || path[0] != '/')
        return false;
    // Works on the text alone: nothing has to exist, and ".." drops the last component written
    // even if that is a link. "/a//b/./../c/" becomes "/a/c". path must not point into normal,
    // which is cleared here.
    normal.clear();
    normal.push_back('/');
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/')
            ++p;
        const char* end = p;
        while (*end != '\0' && *end != '/')
            ++end;
        size_t length = static_cast<size_t>(end - p);
        // An empty component comes from a slash at the end; like ".", it adds nothing.
        if (length == 0 || (length == 1 && p[0] == '.')) {
            // nothing
        } else if (length == 2 && p[0] == '.' && p[1] == '.') {
            size_t slash = normal.find_last_of('/');
            // The leading slash must survive: "/a" followed by ".." gives "/", and ".." at the
            // root stays there.
            normal.erase(slash == 0 ? 1 : slash);
        } else {
            // The root already ends in a slash, so a separator is added only after a component.
            if (normal.size() > 1)
                normal += '/';
            normal.append(p, length);
        }
        p = end;
    }
    return true;
}

// Paths such as "/a/" or "/a/../b" fail, as rebuilding them gives a different text. Null fails
// before the comparison is reached.
bool IsNormalPath(const char* path) {
    std::string normal;
    return NormalizePath(path, normal) && normal == path;
}

char* HeapCopy(const std::string& text) {
    // The extra byte holds the terminator. Null means out of memory, which callers turn into
    // E_OUTOFMEMORY.
    auto* copy = static_cast<char*>(SHAlloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Call it straight after the failing function, before another call changes the last error. Code 0
// becomes E_FAIL, because HRESULT_FROM_WIN32 would turn it into success.
[[nodiscard]] HRESULT LastErrorResult() {
    DWORD code = GetLastError();
    return code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

const char* BaseName(const std::string& path) {
    if (path == "/")
        return "/";
    // The result points into path and is valid only as long as path is. Without a slash, npos + 1
    // wraps to 0 and the whole text is the name.
    return path.c_str() + path.find_last_of('/') + 1;
}

// The home folder in normal form, when it is an existing folder other than the root.
bool HomeFolder(std::string& home) {
    const char* text = std::getenv("HOME");
    std::string fromPasswd;
    if (text == nullptr || text[0] != '/') {
        struct passwd entry;
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
            found == nullptr || found->pw_dir == nullptr)
            return false;
        // pw_dir points into buffer, which is gone after this block, so the text is copied first.
        fromPasswd = found->pw_dir;
        text = fromPasswd.c_str();
    }
    struct stat st;
    // home is filled in before the later tests, so its content counts only when the result is
    // true.
    return NormalizePath(text, home) && home != "/" && ::stat(home.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

std::vector<std::string> DriveRoots() {
    std::vector<std::string> roots;
    // The first call only asks for the size and the second fills the buffer. The roots stand one
    // after another, each with its own NUL, and an empty string ends the list: "/", NUL, "/mnt",
    // NUL, NUL gives two roots.
    DWORD needed = GetLogicalDriveStrings(0, nullptr);
    if (needed == 0)
        return roots;
    std::vector<char> buffer(needed + 1);
    DWORD written = GetLogicalDriveStrings(static_cast<DWORD>(buffer.size()), buffer.data());
    // A result that does not fit, for instance because a volume was mounted between the two calls,
    // yields no roots rather than a partial list.
    if (written == 0 || written >= buffer.size())
        return roots;
    for (const char* point = buffer.data(); *point != '\0'; point += std::strlen(point) + 1)
        roots.emplace_back(point);
    return roots;
}

// The desktop's children in the order it lists them: home, the root, the other volumes.
std::vector<std::string> DesktopChildren() {
    std::vector<std::string> children;
    std::string home;
    if (HomeFolder(home))
        children.push_back(home);
    children.emplace_back("/");
    // The root, or a home folder on a volume of its own, may turn up again among the drives; each
    // path is listed once.
    for (const std::string& root : DriveRoots()) {
        bool known = false;
        for (const std::string& child : children)
            known = known || child == root;
        if (!known)
            children.push_back(root);
    }
    return children;
}

// Follows the order of DesktopChildren: 0 for home, 1 for the root, 2 for the rest. HomeFolder
// refuses "/", so the first two cannot coincide.
int DesktopRank(const char* path) {
    std::string home;
    if (HomeFolder(home) && home == path)
        return 0;
    return std::strcmp(path, "/") == 0 ? 1 : 2;
}

bool IsHiddenName(const char* name) {
    return name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The attributes of an existing entry (links described themselves); 0 when it is gone.
ULONG AttributesOfPath(const std::string& path, bool desktopChild) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    ULONG attributes = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANLINK | SFGAO_HASPROPSHEET;
    bool folder = S_ISDIR(st.st_mode);
    // A link to a folder gets both the link and the folder attributes. A broken link, or one to a
    // file, gets neither folder nor stream, since st describes the link itself.
    if (S_ISLNK(st.st_mode)) {
        attributes |= SFGAO_LINK;
        struct stat target;
        folder = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    // SFGAO_HASSUBFOLDER is given to every folder without looking inside, which saves reading it;
    // it means only that there may be subfolders.
    if (folder)
        attributes |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASSUBFOLDER | SFGAO_DROPTARGET |
                      SFGAO_STORAGE;
    else if (S_ISREG(st.st_mode))
        attributes |= SFGAO_STREAM;
    // Judged by the owner's write bit alone. Links are left out because their own mode says
    // nothing about the target.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
        attributes |= SFGAO_READONLY;
    if (IsHiddenName(BaseName(path)))
        attributes |= SFGAO_HIDDEN;
    if (desktopChild) {
        // The desktop shows places, not entries: they are neither moved, renamed nor deleted
        // from there.
        UINT kind = GetDriveType(path.c_str());
        if (PathIsDriveRoot(path.c_str()) && (kind == DRIVE_REMOVABLE || kind == DRIVE_CDROM))
            attributes |= SFGAO_REMOVABLE;
    } else {
        attributes |= SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE;
    }
    return attributes;
}

// The text is a fresh copy, which the receiver of name must release with SHFree.
[[nodiscard]] HRESULT SetDisplayName(STRRET* name, const std::string& text) {
    if (name == nullptr)
        return E_INVALIDARG;
    name->uType = STRRET_WSTR;
    name->pOleStr = HeapCopy(text);
    return name->pOleStr != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Puts the order into the low 16 bits of a success code: -1 becomes 0xFFFF, which still passes
// SUCCEEDED. To read it back, the caller converts HRESULT_CODE to a signed 16-bit number.
[[nodiscard]] HRESULT OrderResult(int order) {
    return MAKE_HRESULT(0, 0, static_cast<uint16_t>(static_cast<int16_t>(order)));
}

// strcmp may return any int, and one such as 65536 would be cut to 0 in 16 bits; reducing it to
// -1, 0 or 1 keeps the order intact.
int Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// Hands out a list taken when the enumerator was made, so later changes in the folder do not show.
// It has one owner: Release deletes it at once, without a count.
class CIdListEnum final : public IEnumIDList {
public:
    explicit CIdListEnum(std::vector<std::string> children) : m_children(std::move(children)) {}
    HRESULT Next(ULONG count, PITEMID_CHILD* child, ULONG* fetched) override {
        if (fetched != nullptr)
            *fetched = 0;
        // Ids are given one at a time, so a request for any other count is refused.
        if (child == nullptr || count != 1)
            return E_INVALIDARG;
        *child = nullptr;
        if (m_next >= m_children.size())
            return S_FALSE;
        *child = HeapCopy(m_children[m_next]);
        if (*child == nullptr)
            return E_OUTOFMEMORY;
        // Advances only after the copy has succeeded, so a call that ran out of memory can be
        // repeated without skipping a child.
        ++m_next;
        if (fetched != nullptr)
            *fetched = 1;
        return S_OK;
    }
    ULONG Release() override {
        delete this;
        return 0;
    }

private:
    std::vector<std::string> m_children;
    size_t m_next = 0;
};

// Every operation first passes the child id through ChildPath, which checks it and builds the full
// path. IsDesktop decides whether children are treated as places or as ordinary entries.
class CFolderBase : public CComCounted<IShellFolder> {
public:
    HRESULT GetAttributesOf(UINT count, PCUITEMID_CHILD* children, ULONG* attributes) override {
        if (attributes == nullptr || (count > 0 && children == nullptr))
            return E_INVALIDARG;
        // The incoming value is a mask of the attributes asked about, and what remains is what all
        // the children share. A child that is gone contributes 0 and clears everything. The
        // caller's value changes only if every id is accepted.
        ULONG common = *attributes;
        for (UINT i = 0; i < count; ++i) {
            std::string path;
            if (!ChildPath(children[i], path))
                return E_INVALIDARG;
            common &= AttributesOfPath(path, IsDesktop());
        }
        *attributes = common;
        return S_OK;
    }
    // The name a list shows is the entry's own (the root's is "/"), for parsing its path.
    HRESULT GetDisplayNameOf(PCUITEMID_CHILD child, DWORD flags, STRRET* name) override {
        std::string path;
        if (!ChildPath(child, path))
            return E_INVALIDARG;
        return SetDisplayName(name, (flags & SHGDN_FORPARSING) ? path : BaseName(path));
    }
    HRESULT BindToObject(PCUITEMID_CHILD child, IShellFolder** folder) override;
    // The id returned is an absolute path whichever folder is asked, not a child id relative to
    // it.
    HRESULT ParseDisplayName(LPCSTR name, PIDLIST_ABSOLUTE* idList, ULONG* attributes) override {
        if (idList == nullptr)
            return E_INVALIDARG;
        *idList = nullptr;
        std::string path;
        if (name == nullptr || !ResolveName(name, path))
            return E_INVALIDARG;
        struct stat st;
        // lstat lets a broken link be parsed, since the link itself exists.
        if (::lstat(path.c_str(), &st) != 0)
            return HRESULT_FROM_WIN32(ErrorForMissing());
        // The desktop can parse any path, but only those it lists count as places; others keep the
        // move, rename and delete attributes. The incoming value serves as a mask here too.
        if (attributes != nullptr)
            *attributes &= AttributesOfPath(path, IsDesktop() && IsDesktopChild(path));
        *idList = HeapCopy(path);
        return *idList != nullptr ? S_OK : E_OUTOFMEMORY;
    }

protected:
    virtual bool IsDesktop() const = 0;
    // The path of a child id; false when it is not one of this folder's.
    virtual bool ChildPath(PCUITEMID_CHILD child, std::string& path) const = 0;
    virtual bool ResolveName(LPCSTR name, std::string& path) const = 0;

    // Builds the list anew on each call, so changes to the mounts are seen at the price of
    // querying the drives.
    static bool IsDesktopChild(const std::string& path) {
        for (const std::string& child : DesktopChildren())
            if (child == path)
                return true;
        return false;
    }
    // Reads errno, so it must be called directly after the failed call.
    static DWORD ErrorForMissing() {
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
    }
};

class CDesktopFolder final : public CFolderBase {
public:
    HRESULT EnumObjects(DWORD flags, IEnumIDList** enumerator) override {
        if (enumerator == nullptr)
            return E_INVALIDARG;
        std::vector<std::string> children;
        // The desktop holds only folders; when folders are not asked for, the result is an empty
        // enumerator and not an error.
        if (flags & SHCONTF_FOLDERS)
            for (std::string& child : DesktopChildren())
                if ((flags & SHCONTF_INCLUDEHIDDEN) || !IsHiddenName(BaseName(child)))
                    children.push_back(std::move(child));
        *enumerator = new (std::nothrow) CIdListEnum(std::move(children));
        return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT CompareIDs(LPARAM, PCUITEMID_CHILD first, PCUITEMID_CHILD second) override {
        if (first == nullptr || second == nullptr)
            return E_INVALIDARG;
        // Rank decides first; byte order matters only between volumes, which all have rank 2.
        int order = DesktopRank(first) - DesktopRank(second);
        if (order == 0)
            order = std::strcmp(first, second);
        return OrderResult(Sign(order));
    }
    HRESULT SetNameOf(PCUITEMID_CHILD, LPCSTR, DWORD, PIDLIST_ABSOLUTE* newIdList) override {
        // The home folder, the root and mount points keep their names.
        if (newIdList != nullptr)
            *newIdList = nullptr;
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }

protected:
    bool IsDesktop() const override { return true; }
    bool ChildPath(PCUITEMID_CHILD child, std::string& path) const override {
        // Any normal absolute path is accepted, not just the listed children, so an absolute id
        // can be bound or queried directly from the desktop.
        if (child == nullptr || !IsNormalPath(child))
            return false;
        path = child;
        return true;
    }
    bool ResolveName(LPCSTR name, std::string& path) const override {
        return NormalizePath(name, path);
    }
};

// Represents one real folder. m_path must be absolute and normal, as ChildPath supplies it to
// BindToObject; the folder is not held open between calls.
class CFileSystemFolder final : public CFolderBase {
public:
    explicit CFileSystemFolder(std::string path) : m_path(std::move(path)) {}

    HRESULT EnumObjects(DWORD flags, IEnumIDList** enumerator) override {
        if (enumerator == nullptr)
            return E_INVALIDARG;
        *enumerator = nullptr;
        DIR* dir = ::opendir(m_path.c_str());
        if (dir == nullptr)
            return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
        std::vector<std::string> children;
        while (struct dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (IsHiddenName(name) && !(flags & SHCONTF_INCLUDEHIDDEN))
                continue;
            std::string path = Join(name);
            struct stat st;
            // stat follows links, so a link to a folder is listed with the folders. A broken link
            // or an entry that cannot be examined counts as a non-folder.
            bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            if (flags & (folder ? SHCONTF_FOLDERS : SHCONTF_NONFOLDERS))
                children.emplace_back(name);
        }
        ::closedir(dir);
        // In name order, as find-file gives a folder's entries.
        std::sort(children.begin(), children.end(), [](const std::string& a, const std::string& b) {
            return CompareFolderEntryNames(a.c_str(), b.c_str()) < 0;
        });
        *enumerator = new (std::nothrow) CIdListEnum(std::move(children));
        return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT CompareIDs(LPARAM, PCUITEMID_CHILD first, PCUITEMID_CHILD second) override {
        std::string a, b;
        // Both ids must be valid names, but the entries need not exist.
        if (!ChildPath(first, a) || !ChildPath(second, b))
            return E_INVALIDARG;
        // Names that differ only in case are different entries here: case decides last.
        int order = strcasecmp(BaseName(a), BaseName(b));
        if (order == 0)
            order = std::strcmp(BaseName(a), BaseName(b));
        return OrderResult(Sign(order));
    }
    HRESULT SetNameOf(PCUITEMID_CHILD child, LPCSTR newName, DWORD,
                      PIDLIST_ABSOLUTE* newIdList) override {
        if (newIdList != nullptr)
            *newIdList = nullptr;
        std::string path;
        // A valid name has no slash, so the rename cannot take the entry out of this folder.
        if (!ChildPath(child, path) || !IsValidEntryName(newName))
            return E_INVALIDARG;
        std::string target = Join(newName);
        if (!MoveFile(path.c_str(), target.c_str()))
            return LastErrorResult();
        // By now the rename has happened; E_OUTOFMEMORY here means only that the new id could not
        // be returned.
        if (newIdList != nullptr) {
            *newIdList = HeapCopy(target);
            if (*newIdList == nullptr)
                return E_OUTOFMEMORY;
        }
        return S_OK;
    }

protected:
    bool IsDesktop() const override { return false; }
    bool ChildPath(PCUITEMID_CHILD child, std::string& path) const override {
        if (child == nullptr)
            return false;
        // One leading slash is allowed and dropped: in folder "/a", both "b" and "/b" mean "/a/b".
        // "/b/c" is refused, as the name check rejects the slash that remains.
        if (child[0] == '/')
            ++child;
        if (!IsValidEntryName(child))
            return false;
        path = Join(child);
        return true;
    }
    bool ResolveName(LPCSTR name, std::string& path) const override {
        if (name[0] == '/')
            return NormalizePath(name, path);
        // Joining before normalising lets ".." climb: "../x" in "/a/b" gives "/a/x". The joined
        // temporary lives until the call returns.
        return NormalizePath(Join(name).c_str(), path);
    }

private:
    std::string Join(const char* name) const {
        std::string path;
        // The root adds nothing of its own, so a child of "/" becomes "/name" and not "//name".
        if (m_path != "/")
            path = m_path;
        path.push_back('/');
        path.append(name);
        return path;
    }
    std::string m_path;
};

// Defined down here because it creates a CFileSystemFolder, which must be complete first. The
// desktop's children are bound to the same class.
HRESULT CFolderBase::BindToObject(PCUITEMID_CHILD child, IShellFolder** folder) {
    if (folder == nullptr)
        return E_INVALIDARG;
    *folder = nullptr;
    std::string path;
    if (!ChildPath(child, path))
        return E_INVALIDARG;
    struct stat st;
    // stat follows links, so a link to a folder opens as that folder, while the new object keeps
    // the link's own path.
    if (::stat(path.c_str(), &st) != 0)
        return HRESULT_FROM_WIN32(ErrorForMissing());
    if (!S_ISDIR(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    *folder = new (std::nothrow) CFileSystemFolder(path);
    return *folder != nullptr ? S_OK : E_OUTOFMEMORY;
}

} // namespace

void* SHAlloc(SIZE_T bytes) {
    // malloc(0) may return null, which callers would take for a lack of memory, so at least one
    // byte is requested.
    return std::malloc(bytes != 0 ? bytes : 1);
}

void SHFree(void* memory) {
    std::free(memory);
}

PIDLIST_ABSOLUTE ILCloneFull(PCIDLIST_ABSOLUTE idList) {
    return idList != nullptr ? HeapCopy(idList) : nullptr;
}

// Returns the id itself, not a copy, so it must not be freed separately. The desktop has no path
// and gives null, as a null id does.
LPCSTR ILGetPath(PCIDLIST_ABSOLUTE idList) {
    return idList != nullptr && idList[0] != '\0' ? idList : nullptr;
}

BOOL ILIsDesktop(PCIDLIST_ABSOLUTE idList) {
    return idList != nullptr && idList[0] == '\0';
}

// Repeated calls climb from "/a/b" to "/a", to "/", to the desktop's empty id, and then to null.
// Null can also mean out of memory.
PIDLIST_ABSOLUTE ILCloneParent(PCIDLIST_ABSOLUTE idList) {
    if (idList == nullptr || idList[0] == '\0')
        return nullptr;
    std::string path = idList;
    if (path == "/")
        return HeapCopy("");
    size_t slash = path.find_last_of('/');
    path.erase(slash == 0 ? 1 : slash);
    return HeapCopy(path);
}

// Only the form of the path is checked; unlike a folder's ParseDisplayName, it does not need to
// exist.
HRESULT SHParseDisplayName(LPCSTR path, PIDLIST_ABSOLUTE* idList) {
    if (idList == nullptr)
        return E_INVALIDARG;
    *idList = nullptr;
    std::string normal;
    if (!NormalizePath(path, normal))
        return E_INVALIDARG;
    *idList = HeapCopy(normal);
    return *idList != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SHGetSpecialFolderLocation(int folder, PIDLIST_ABSOLUTE* idList) {
    if (idList == nullptr)
        return E_INVALIDARG;
    *idList = nullptr;
    std::string path;
    // For the desktop and the drives path stays empty, so both give the desktop's id.
    if (folder == CSIDL_PROFILE) {
        if (!HomeFolder(path))
            return E_FAIL;
    } else if (folder != CSIDL_DESKTOP && folder != CSIDL_DRIVES) {
        return E_INVALIDARG;
    }
    *idList = HeapCopy(path);
    return *idList != nullptr ? S_OK : E_OUTOFMEMORY;
}

BOOL PathIsDriveRoot(LPCSTR path) {
    if (path == nullptr || path[0] != '/')
        return FALSE;
    if (std::strcmp(path, "/") == 0)
        return TRUE;
    // An exact match on text, so a root written with a slash at the end is not recognised.
    for (const std::string& root : DriveRoots())
        if (root == path)
            return TRUE;
    return FALSE;
}

HRESULT SHGetDesktopFolder(IShellFolder** folder) {
    if (folder == nullptr)
        return E_INVALIDARG;
    *folder = new (std::nothrow) CDesktopFolder;
    return *folder != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SHGetNameFromIDList(PCIDLIST_ABSOLUTE idList, DWORD kind, char** name) {
    if (name == nullptr)
        return E_INVALIDARG;
    *name = nullptr;
    if (idList == nullptr || (idList[0] != '\0' && !IsNormalPath(idList)))
        return E_INVALIDARG;
    std::string text;
    if (kind == SIGDN_FILESYSPATH) {
        // The desktop is not a folder on disk, so it has a display name but no file system path.
        if (idList[0] == '\0')
            return E_INVALIDARG;
        text = idList;
    } else if (kind == SIGDN_NORMALDISPLAY) {
        text = idList[0] == '\0' ? "Desktop" : BaseName(idList);
    } else {
        return E_INVALIDARG;
    }
    *name = HeapCopy(text);
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

DWORD CheckEntryName(LPCSTR name) {
    if (name == nullptr || name[0] == '\0' || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return ERROR_INVALID_NAME;
    // Scans at most 256 bytes, enough to tell that a name is too long. A 256-byte name without a
    // slash gives ERROR_FILENAME_EXCED_RANGE; a slash within those bytes is reported first, as an
    // invalid name.
    size_t length = strnlen(name, kNameMax + 1);
    if (std::memchr(name, '/', length) != nullptr)
        return ERROR_INVALID_NAME;
    return length <= kNameMax ? 0 : ERROR_FILENAME_EXCED_RANGE;
}

BOOL IsValidEntryName(LPCSTR name) {
    return CheckEntryName(name) == 0 ? TRUE : FALSE;
}
