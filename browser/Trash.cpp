#include "browser/Trash.h"

#include "browser/FileOperation.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinOleMime.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kInfoExtension = ".trashinfo";
constexpr size_t kTrashNameLimit = 255;
constexpr uint32_t kNameAttempts = 10000;

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A trash folder that may be used: a real folder (not a link) of this user, on the volume.
bool IsUsableTrashFolder(const std::string& path, ULONGLONG volume) {
    ENTRY_STATUS status;
    return GetEntryStatus(path.c_str(), FALSE, &status) &&
           (status.mode & ENTRY_TYPE_MASK) == ENTRY_TYPE_FOLDER &&
           status.owner == GetCurrentUserId() && status.volume == volume;
}

// Makes the folder private when it is missing; then it must be usable.
bool EnsureTrashFolder(const std::string& path, ULONGLONG volume) {
    ENTRY_STATUS status;
    if (!GetEntryStatus(path.c_str(), FALSE, &status) && !CreatePrivateDirectory(path.c_str()) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    return IsUsableTrashFolder(path, volume);
}

// A trash with its files/ and info/ folders ready.
bool PrepareTrash(const std::string& trash, ULONGLONG volume) {
    return EnsureTrashFolder(trash, volume) && EnsureTrashFolder(trash + "/files", volume) &&
           EnsureTrashFolder(trash + "/info", volume);
}

// The trash of the entry's volume, and the folder its info paths are relative to (empty for
// absolute paths). False when it has none.
bool ChooseTrash(const std::string& path, ULONGLONG volume, std::string& trash,
                 std::string& topdir) {
    std::string home = GetHomeTrashPath();
    if (!home.empty()) {
        // The home trash's volume is that of the folder it is (or will be) made in.
        std::string existing = home;
        ENTRY_STATUS status;
        while (!existing.empty() && !GetEntryStatus(existing.c_str(), TRUE, &status))
            existing = existing == "/" ? std::string() : ParentOf(existing);
        if (!existing.empty() && status.volume == volume) {
            topdir.clear();
            trash = home;
            return PrepareTrash(trash, volume);
        }
    }
    char mount[PATH_MAX];
    if (!GetVolumePathName(ParentOf(path).c_str(), mount, sizeof mount))
        return false;
    std::string top = mount;
    std::string prefix = top == "/" ? std::string() : top;
    std::string uid = std::to_string(GetCurrentUserId());
    // $topdir/.Trash is shared by the users of the volume: only a sticky folder that is not a
    // link may hold their trashes.
    std::string shared = prefix + "/.Trash";
    ENTRY_STATUS status;
    if (GetEntryStatus(shared.c_str(), FALSE, &status) &&
        (status.mode & ENTRY_TYPE_MASK) == ENTRY_TYPE_FOLDER && (status.mode & ENTRY_STICKY) &&
        status.volume == volume && PrepareTrash(shared + "/" + uid, volume)) {
        trash = shared + "/" + uid;
        topdir = top;
        return true;
    }
    trash = prefix + "/.Trash-" + uid;
    topdir = top;
    return PrepareTrash(trash, volume);
}

// The name cut so that it and the info extension fit a name, at a whole UTF-8 character.
std::string FittingName(const char* name) {
    std::string text = name;
    size_t room = kTrashNameLimit - std::strlen(kInfoExtension) - 8;
    if (text.size() <= room)
        return text;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::string DeletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Writes the info file of a trashed entry, made exclusively: false with ERROR_FILE_EXISTS when the
// name is taken.
bool WriteInfoFile(const std::string& infoPath, const std::string& originalPath) {
    HANDLE file = CreateFile(infoPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The path as a URI's path part: every byte outside the unreserved characters escaped.
    std::string escaped = FileUriFromPath(originalPath.c_str()).substr(7);
    std::string text = "[Trash Info]\nPath=" + escaped + "\nDeletionDate=" + DeletionDate() + "\n";
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    DWORD error = GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = FALSE;
        error = GetLastError();
    }
    if (!ok) {
        (void)DeleteFile(infoPath.c_str()); // the write's failure is the one to report
        SetLastError(error);
        return false;
    }
    return true;
}

} // namespace

std::string GetHomeTrashPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/share/Trash";
    return std::string();
}

uint32_t MoveToTrash(const char* path, std::string* trashedPath) {
    if (path == nullptr || path[0] != '/')
        return ERROR_INVALID_PARAMETER;
    ENTRY_STATUS entry;
    if (!GetEntryStatus(path, FALSE, &entry))
        return GetLastError();
    std::string original = path;
    const char* name = std::strrchr(path, '/') + 1;
    if (name[0] == '\0')
        return TRASH_NOT_AVAILABLE;
    std::string trash, topdir;
    if (!ChooseTrash(original, entry.volume, trash, topdir))
        return TRASH_NOT_AVAILABLE;
    // A trash on a volume of its own keeps paths relative to the volume's top folder, so that
    // they stay right wherever the volume is mounted next.
    std::string recorded = original;
    if (!topdir.empty()) {
        size_t skip = topdir == "/" ? 1 : topdir.size() + 1;
        recorded = original.substr(std::min(skip, original.size()));
    }
    std::string base = FittingName(name);
    std::string candidate = base;
    for (uint32_t number = 1; number < kNameAttempts; ++number) {
        if (number > 1 && !FormatKeepBothName(base.c_str(), number, candidate))
            return ERROR_FILENAME_EXCED_RANGE;
        std::string info = trash + "/info/" + candidate + kInfoExtension;
        if (!WriteInfoFile(info, recorded)) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return error;
        }
        std::string target = trash + "/files/" + candidate;
        if (MoveFile(path, target.c_str())) {
            if (trashedPath != nullptr)
                *trashedPath = target;
            return 0;
        }
        DWORD error = GetLastError();
        (void)DeleteFile(info.c_str()); // the move's failure decides what follows
        // A name in files/ without its info file: another name is taken.
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            continue;
        return error == ERROR_NOT_SAME_DEVICE ? TRASH_NOT_AVAILABLE : error;
    }
    return ERROR_FILE_EXISTS;
}
