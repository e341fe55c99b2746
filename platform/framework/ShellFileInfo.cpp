/*
 * Answers questions about a path or id list (type name, icon, display name, attributes) and opens
 * one with the desktop's program for it. SHGetFileInfo first settles the kind of entry, from the
 * caller's attributes or by looking on disk, then takes a MIME type from the kind or the name, and
 * an icon index from kind and type. The indexes point into one process-wide icon cache behind a
 * lock, which the image list functions read too. ShellExecuteEx stands apart from the cache: it
 * turns the path into a file URL and hands that to Qt, or else to xdg-open.
 */
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WindowSystemPrivate.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// The system image lists: one index per distinct icon, the same index in both sizes.
struct ImageListObject {
    int size;
};

namespace {

// MimeForKind indexes its kNames table by these values, so the two must keep the same order.
enum class EntryKind { Desktop, Drive, Folder, File, Fifo, Socket, CharDevice, BlockDevice };

// The addresses of these two objects are the handles: SHGetFileInfo returns one of them, and the
// image list functions refuse other values.
ImageListObject g_smallList{16};
ImageListObject g_normalList{32};

// Icons are appended and not removed or reordered, so an index once handed out stays good for the
// life of the process. Both containers change together under the lock.
struct IconCache {
    std::mutex lock;
    std::map<std::pair<int, std::string>, int> indexes;
    std::vector<QIcon> icons;
};

IconCache& Icons() {
    static IconCache cache;
    return cache;
}

QMimeType MimeForKind(EntryKind kind, const char* name) {
    static const char* const kNames[] = {
        "inode/directory", "inode/mount-point", "inode/directory",  nullptr,
        "inode/fifo",      "inode/socket",      "inode/chardevice", "inode/blockdevice"};
    QMimeDatabase database;
    const char* mimeName = kNames[static_cast<int>(kind)];
    if (mimeName != nullptr)
        return database.mimeTypeForName(QString::fromLatin1(mimeName));
    // By the name alone: the file is not opened.
    return database.mimeTypeForFile(QFile::decodeName(name), QMimeDatabase::MatchExtension);
}

// The kind of an existing entry, looked at without opening it; false when it is not there.
bool KindOfEntry(const char* path, EntryKind* kind) {
    struct stat st;
    // stat follows a link to its target. lstat is the second try, for a link whose target is gone;
    // that link then counts as a File, as none of the tests below match a link.
    if (::stat(path, &st) != 0 && ::lstat(path, &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        *kind = EntryKind::Folder;
    else if (S_ISFIFO(st.st_mode))
        *kind = EntryKind::Fifo;
    else if (S_ISSOCK(st.st_mode))
        *kind = EntryKind::Socket;
    else if (S_ISCHR(st.st_mode))
        *kind = EntryKind::CharDevice;
    else if (S_ISBLK(st.st_mode))
        *kind = EntryKind::BlockDevice;
    else
        *kind = EntryKind::File;
    return true;
}

QIcon IconForKind(EntryKind kind, const QMimeType& mime) {
    QFileIconProvider provider;
    QIcon fallback;
    switch (kind) {
    case EntryKind::Desktop:
        fallback = provider.icon(QAbstractFileIconProvider::Desktop);
        break;
    case EntryKind::Drive:
        fallback = provider.icon(QAbstractFileIconProvider::Drive);
        break;
    case EntryKind::Folder:
        fallback = provider.icon(QAbstractFileIconProvider::Folder);
        break;
    default:
        fallback = provider.icon(QAbstractFileIconProvider::File);
        break;
    }
    // The theme's icon for the MIME type comes first, then its generic icon, then the provider's
    // picture.
    return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), fallback));
}

int IconIndex(EntryKind kind, const QMimeType& mime) {
    IconCache& cache = Icons();
    std::lock_guard<std::mutex> guard(cache.lock);
    // The kind is part of the key because the desktop and a folder share inode/directory but
    // differ in their fallback picture: (0, inode/directory) and (2, inode/directory) get an index
    // each.
    std::pair<int, std::string> key(static_cast<int>(kind), mime.name().toStdString());
    auto found = cache.indexes.find(key);
    if (found != cache.indexes.end())
        return found->second;
    int index = static_cast<int>(cache.icons.size());
    // Pictures need the GUI; without it the index alone is kept.
    cache.icons.push_back(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                              ? IconForKind(kind, mime)
                              : QIcon());
    cache.indexes.emplace(std::move(key), index);
    return index;
}

// Copies text into a fixed field, cut at a character boundary.
void CopyCut(char* field, size_t size, const std::string& text) {
    // The size must be at least 1, for the terminating zero. Where the cut would split a UTF-8
    // character it moves back to that character's start: "abcé" has 5 bytes, so a field of 5 has
    // room for 4; byte 4 is a continuation byte, the length drops to 3, and the field receives
    // "abc".
    size_t length = text.size() < size ? text.size() : size - 1;
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

ULONG AttributesOfIdList(PCIDLIST_ABSOLUTE idList) {
    if (ILIsDesktop(idList))
        return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
    IdListPtr parent(ILCloneParent(idList));
    if (parent == nullptr)
        return 0;
    IShellFolder* desktop = nullptr;
    IShellFolder* folder = nullptr;
    // Goes in as the mask of attributes asked for, here every bit, and comes back as those the
    // entry has.
    ULONG attributes = 0xFFFFFFFFu;
    if (SUCCEEDED(SHGetDesktopFolder(&desktop))) {
        if (ILIsDesktop(parent.get())) {
            folder = desktop;
            // This second reference keeps folder valid after desktop is released below, and is
            // given back by folder's own release at the end.
            folder->AddRef();
        } else {
            (void)desktop->BindToObject(parent.get(), &folder); // failing, it leaves folder null
        }
        desktop->Release();
    }
    // An id list is handled as path text here, and the child is what follows the parent's text in
    // it: a pointer into idList, not a copy.
    PCUITEMID_CHILD child = ILIsDesktop(parent.get()) ? idList : idList + std::strlen(parent.get());
    if (folder == nullptr || FAILED(folder->GetAttributesOf(1, &child, &attributes)))
        attributes = 0;
    if (folder != nullptr)
        folder->Release();
    return attributes;
}

// Percent-encodes a path's bytes into a file:// URL: any byte, valid UTF-8 or not, survives.
QByteArray FileUrlOf(const char* path) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray url("file://");
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p) {
        unsigned char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url.append(static_cast<char>(c));
        } else {
            url.append('%');
            url.append(kHex[c >> 4]);
            url.append(kHex[c & 15]);
        }
    }
    return url;
}

} // namespace

// Returns 0 with the last error set on failure, otherwise 1 or, with SHGFI_SYSICONINDEX, an image
// list handle. A null info is accepted from a caller that wants just the result.
DWORD_PTR SHGetFileInfo(LPCSTR pathOrIdList, DWORD fileAttributes, SHFILEINFO* info, UINT,
                        UINT flags) {
    if (pathOrIdList == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    EntryKind kind = EntryKind::File;
    IdListPtr idList;
    std::string name;
    if (flags & SHGFI_USEFILEATTRIBUTES) {
        // Any name will do, as it is never looked up.
        const char* slash = std::strrchr(pathOrIdList, '/');
        name = slash != nullptr ? slash + 1 : pathOrIdList;
        // idList stays null in this branch, so further down the display name is this name and the
        // attributes are 0.
        kind = (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
    } else {
        PIDLIST_ABSOLUTE given = nullptr;
        // An empty id list means the desktop and is cloned directly; other input, id lists
        // included, goes through the parser as text.
        HRESULT parsed = pathOrIdList[0] == '\0' && (flags & SHGFI_PIDL)
                             ? ((given = ILCloneFull("")) != nullptr ? S_OK : E_OUTOFMEMORY)
                             : SHParseDisplayName(pathOrIdList, &given);
        // Owned before the result is tested, so the early returns below release it.
        idList.reset(given);
        if (FAILED(parsed)) {
            SetLastError(parsed == E_OUTOFMEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_PATH_NOT_FOUND);
            return 0;
        }
        bool known = true;
        // A drive root counts as a drive only when it comes as an id list; given as a path it is
        // looked up on disk like other entries.
        if (ILIsDesktop(idList.get()))
            kind = EntryKind::Desktop;
        else if ((flags & SHGFI_PIDL) && PathIsDriveRoot(idList.get()))
            kind = EntryKind::Drive;
        else
            known = KindOfEntry(idList.get(), &kind);
        if (!known) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        // "/usr/lib" gives "lib"; in "/" nothing follows the slash, so the whole text is the name.
        const char* slash = std::strrchr(idList.get(), '/');
        name = slash != nullptr && slash[1] != '\0' ? slash + 1 : idList.get();
    }

    DWORD_PTR result = 1;
    QMimeType mime = MimeForKind(kind, name.c_str());
    if (info != nullptr && (flags & SHGFI_TYPENAME))
        CopyCut(info->szTypeName, sizeof info->szTypeName, mime.comment().toStdString());
    if (flags & SHGFI_SYSICONINDEX) {
        int index = IconIndex(kind, mime);
        if (info != nullptr)
            info->iIcon = index;
        result =
            reinterpret_cast<DWORD_PTR>((flags & SHGFI_SMALLICON) ? &g_smallList : &g_normalList);
    }
    if (info != nullptr && (flags & SHGFI_DISPLAYNAME)) {
        char* given = nullptr;
        HRESULT named = idList != nullptr
                            ? SHGetNameFromIDList(idList.get(), SIGDN_NORMALDISPLAY, &given)
                            : E_INVALIDARG;
        // Takes over the returned text, so that it is released whichever branch runs.
        ShellMemoryPtr<char> text(given);
        if (SUCCEEDED(named)) {
            CopyCut(info->szDisplayName, sizeof info->szDisplayName, text.get());
        } else {
            CopyCut(info->szDisplayName, sizeof info->szDisplayName, name);
        }
    }
    if (info != nullptr && (flags & SHGFI_ATTRIBUTES))
        info->dwAttributes = idList != nullptr ? AttributesOfIdList(idList.get()) : 0;
    return result;
}

int ImageList_GetImageCount(HIMAGELIST imageList) {
    if (imageList != &g_smallList && imageList != &g_normalList)
        return 0;
    IconCache& cache = Icons();
    std::lock_guard<std::mutex> guard(cache.lock);
    return static_cast<int>(cache.icons.size());
}

// The icon is copied while the lock is held, since an append from another thread may move the
// vector's storage.
QIcon ImageListIcon(HIMAGELIST imageList, int index) {
    if (imageList != &g_smallList && imageList != &g_normalList)
        return QIcon();
    IconCache& cache = Icons();
    std::lock_guard<std::mutex> guard(cache.lock);
    return index >= 0 && index < static_cast<int>(cache.icons.size())
               ? cache.icons[static_cast<size_t>(index)]
               : QIcon();
}

BOOL ImageList_GetIconSize(HIMAGELIST imageList, int* width, int* height) {
    if ((imageList != &g_smallList && imageList != &g_normalList) || width == nullptr ||
        height == nullptr)
        return FALSE;
    *width = *height = imageList->size;
    return TRUE;
}

BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first, so the failing returns below leave 0. Success stores 42, as Win32 callers
    // read values above 32 as success.
    info->hInstApp = 0;
    if (info->lpVerb != nullptr && info->lpVerb[0] != '\0' &&
        std::strcmp(info->lpVerb, "open") != 0) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    // The id list wins when the mask announces it; an announced but null list falls back to
    // lpFile. If the path is null in the end, the call fails with file not found.
    const char* path = (info->fMask & SEE_MASK_IDLIST) && info->lpIDList != nullptr
                           ? ILGetPath(info->lpIDList)
                           : info->lpFile;
    PIDLIST_ABSOLUTE given = nullptr;
    HRESULT parsed = path != nullptr ? SHParseDisplayName(path, &given) : E_INVALIDARG;
    IdListPtr normal(given);
    if (FAILED(parsed)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    QByteArray encoded = FileUrlOf(normal.get());
    bool started = QDesktopServices::openUrl(QUrl::fromEncoded(encoded, QUrl::StrictMode));
    if (!started) {
        // The platform plugin has no desktop services: the freedesktop.org opener is what they
        // would have run.
        started =
            QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(encoded)});
    }
    // Started means that the request was handed over, not that the entry was opened in the end:
    // startDetached does not wait for xdg-open to finish.
    if (!started) {
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    info->hInstApp = 42;
    return TRUE;
}
