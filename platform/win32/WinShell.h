// The shell namespace, Linux form: a small namespace of the program's own.
//
// An item id list is a NUL-terminated text allocated through the shell allocator (SHAlloc,
// SHFree): the absolute path of a file-system entry in one normal form (a leading '/', no ".",
// ".." or empty components, no trailing '/'), so that one entry has exactly one id list; or the
// empty text, the desktop's own id list. The desktop is a virtual folder that holds the home
// folder, the file system root "/" and the volumes of GetLogicalDriveStrings; the parent of "/"
// is the desktop. Paths are bytes: a name that is not valid UTF-8 keeps its own bytes.
//
// A child id handed to a folder is the text behind the folder's own id list: for the desktop a
// child's whole path, for a file-system folder the entry's name, with or without the '/' in
// front of it.
#pragma once

#include "platform/win32/WinResult.h"
#include "platform/win32/WinTypes.h"

#include <memory>

typedef char* PIDLIST_ABSOLUTE;
typedef const char* PCIDLIST_ABSOLUTE;
typedef char* PITEMID_CHILD;
typedef const char* PCUITEMID_CHILD;

// The shell allocator: the C heap.
void* SHAlloc(SIZE_T bytes);
void SHFree(void* memory);

// Owners of memory the shell hands out (id lists, display-name text), freed with SHFree when they
// go so that every early return frees them. Where the memory crosses a Win32-shaped boundary (an
// out-parameter, a record of items, a message's LPARAM) the raw pointer is taken over or handed
// out right there.
struct ShellMemoryDeleter {
    void operator()(void* memory) const noexcept { SHFree(memory); }
};
template <class T> using ShellMemoryPtr = std::unique_ptr<T, ShellMemoryDeleter>;
using IdListPtr = ShellMemoryPtr<char>;

// A copy of an id list through the shell allocator; null without memory or for null.
PIDLIST_ABSOLUTE ILCloneFull(PCIDLIST_ABSOLUTE idList);
// The path an id list stands for: the text itself, or null for the desktop's own id list (and
// for null). The Linux form of SHGetPathFromIDList, which copies into no fixed-size buffer.
LPCSTR ILGetPath(PCIDLIST_ABSOLUTE idList);
// 1 for the desktop's own id list.
[[nodiscard]] BOOL ILIsDesktop(PCIDLIST_ABSOLUTE idList);
// The id list of the parent: the desktop for "/", the folder above for any other path; null for
// the desktop itself or without memory.
PIDLIST_ABSOLUTE ILCloneParent(PCIDLIST_ABSOLUTE idList);

// Writes the normal form of an absolute path: "." and empty components dropped, ".." taking
// away the component before it ("/.." stays "/"), no trailing '/'. Nothing on disk is read.
// E_INVALIDARG for a relative or null path; E_OUTOFMEMORY.
[[nodiscard]] HRESULT SHParseDisplayName(LPCSTR path, PIDLIST_ABSOLUTE* idList);

// Special folders.
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_DRIVES = 0x0011;  // the computer's folder: the desktop here
constexpr int CSIDL_PROFILE = 0x0028; // the home folder
[[nodiscard]] HRESULT SHGetSpecialFolderLocation(int folder, PIDLIST_ABSOLUTE* idList);

// 1 when the path is "/" or one of the volumes of GetLogicalDriveStrings (the Linux form of a
// drive root such as "C:\").
[[nodiscard]] BOOL PathIsDriveRoot(LPCSTR path);

// Folder attributes (SFGAO_...).
constexpr ULONG SFGAO_CANCOPY = 0x1;
constexpr ULONG SFGAO_CANMOVE = 0x2;
constexpr ULONG SFGAO_CANLINK = 0x4;
constexpr ULONG SFGAO_STORAGE = 0x8;
constexpr ULONG SFGAO_CANRENAME = 0x10;
constexpr ULONG SFGAO_CANDELETE = 0x20;
constexpr ULONG SFGAO_HASPROPSHEET = 0x40;
constexpr ULONG SFGAO_DROPTARGET = 0x100;
constexpr ULONG SFGAO_LINK = 0x10000;
constexpr ULONG SFGAO_READONLY = 0x40000;
constexpr ULONG SFGAO_HIDDEN = 0x80000;
constexpr ULONG SFGAO_STREAM = 0x400000;
constexpr ULONG SFGAO_REMOVABLE = 0x2000000;
constexpr ULONG SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr ULONG SFGAO_FOLDER = 0x20000000;
constexpr ULONG SFGAO_FILESYSTEM = 0x40000000;
constexpr ULONG SFGAO_HASSUBFOLDER = 0x80000000;

// Enumeration flags.
constexpr DWORD SHCONTF_FOLDERS = 0x20;
constexpr DWORD SHCONTF_NONFOLDERS = 0x40;
constexpr DWORD SHCONTF_INCLUDEHIDDEN = 0x80;

// Display-name flags.
constexpr DWORD SHGDN_NORMAL = 0x0;
constexpr DWORD SHGDN_INFOLDER = 0x1;
constexpr DWORD SHGDN_FORPARSING = 0x8000;

// A display name handed out by a folder. Here always STRRET_WSTR: pOleStr is heap text of the
// system code page, freed with SHFree by whoever takes it.
constexpr UINT STRRET_WSTR = 0;
constexpr UINT STRRET_OFFSET = 1;
constexpr UINT STRRET_CSTR = 2;
struct STRRET {
    UINT uType;
    union {
        char* pOleStr;
        UINT uOffset;
        char cStr[MAX_PATH];
    };
};

// The children of a folder, one id at a time.
class IEnumIDList {
public:
    // S_OK with *child (allocated with SHAlloc, the caller frees it), S_FALSE after the last.
    // Only one child per call is supported.
    [[nodiscard]] virtual HRESULT Next(ULONG count, PITEMID_CHILD* child, ULONG* fetched) = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IEnumIDList() = default;
};

// A folder of the namespace: the desktop or a file-system folder. Reference-counted.
class IShellFolder {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The id list (absolute) of a name: for the desktop an absolute path, for a file-system
    // folder a name in it or an absolute path. The entry must exist (links are not followed).
    // With attributes, *attributes is narrowed to the wanted bits that apply.
    [[nodiscard]] virtual HRESULT ParseDisplayName(LPCSTR name, PIDLIST_ABSOLUTE* idList,
                                                   ULONG* attributes) = 0;
    [[nodiscard]] virtual HRESULT EnumObjects(DWORD flags, IEnumIDList** enumerator) = 0;
    // The folder of a child that is a folder itself.
    [[nodiscard]] virtual HRESULT BindToObject(PCUITEMID_CHILD child, IShellFolder** folder) = 0;
    // The order of two children for column 0: MAKE_HRESULT(0, 0, order) with order -1, 0 or 1
    // as a 16-bit code.
    [[nodiscard]] virtual HRESULT CompareIDs(LPARAM column, PCUITEMID_CHILD first,
                                             PCUITEMID_CHILD second) = 0;
    // Narrows *attributes to the wanted bits that apply to every child of the list.
    [[nodiscard]] virtual HRESULT GetAttributesOf(UINT count, PCUITEMID_CHILD* children,
                                                  ULONG* attributes) = 0;
    [[nodiscard]] virtual HRESULT GetDisplayNameOf(PCUITEMID_CHILD child, DWORD flags,
                                                   STRRET* name) = 0;
    // Renames a child; a name that exists is never replaced. The new absolute id list, when
    // asked for, is allocated with SHAlloc.
    [[nodiscard]] virtual HRESULT SetNameOf(PCUITEMID_CHILD child, LPCSTR newName, DWORD flags,
                                            PIDLIST_ABSOLUTE* newIdList) = 0;

protected:
    virtual ~IShellFolder() = default;
};

[[nodiscard]] HRESULT SHGetDesktopFolder(IShellFolder** folder);
// The display name of an id list as heap text (SHFree): SIGDN_NORMALDISPLAY gives the name a
// list shows ("Desktop" for the desktop), SIGDN_FILESYSPATH the path (none for the desktop).
constexpr DWORD SIGDN_NORMALDISPLAY = 0x0;
constexpr DWORD SIGDN_FILESYSPATH = 0x80058000;
[[nodiscard]] HRESULT SHGetNameFromIDList(PCIDLIST_ABSOLUTE idList, DWORD kind, char** name);

// Change notices to other programs: nothing here. Every program that watches a folder (the
// program's own watcher included) learns of a change from the file system itself.
constexpr LONG SHCNE_RENAMEITEM = 0x1;
constexpr LONG SHCNE_MKDIR = 0x8;
constexpr LONG SHCNE_RENAMEFOLDER = 0x20000;
constexpr UINT SHCNF_PATHA = 0x1;
inline void SHChangeNotify(LONG, UINT, LPCVOID, LPCVOID) {}

// The file list of a drop or the clipboard: this header, then at pFiles the paths, each ended
// by a NUL, and one more NUL; wide (UTF-16) paths when fWide is set. Blocks come from other
// programs too.
#pragma pack(push, 1)
struct DROPFILES {
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};
#pragma pack(pop)
static_assert(sizeof(DROPFILES) == 20);

// 1 when name can be the name of an entry in a folder: not empty, not "." or "..", without '/'
// and at most 255 bytes (a NUL ends the text, so it cannot be inside).
[[nodiscard]] BOOL IsValidEntryName(LPCSTR name);
// Why a name cannot be an entry's: 0 when it can, ERROR_FILENAME_EXCED_RANGE when it is longer
// than the file systems take, else ERROR_INVALID_NAME.
[[nodiscard]] DWORD CheckEntryName(LPCSTR name);
