#include "platform/win32/WinDrive.h"

#include "platform/win32/WinError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

struct MountEntry {
    UINT major = 0;
    UINT minor = 0;
    std::string mountPoint;
    std::string fileSystemType;
    std::string source;
};

// The mount table escapes blanks, tabs, line feeds and backslashes as three octal digits.
std::string UnescapeMountField(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Parses the text of a mount table into its entries.
void ParseMountTable(const std::string& text, std::vector<MountEntry>& mounts) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source options
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options, word;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options))
            continue;
        while (fields >> word && word != "-") {
        }
        MountEntry entry;
        if (word != "-" || !(fields >> entry.fileSystemType >> entry.source))
            continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2)
            continue;
        entry.major = major;
        entry.minor = minor;
        entry.mountPoint = UnescapeMountField(mountPoint);
        entry.source = UnescapeMountField(entry.source);
        mounts.push_back(std::move(entry));
    }
}

bool ReadWholeFile(int fd, std::string& text) {
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

constexpr const char* kKernelMountTable = "/proc/self/mountinfo";

using MountTable = std::shared_ptr<const std::vector<MountEntry>>;

// Everything of an entry that its drive kind depends on.
std::string KindKey(const MountEntry& entry) {
    return entry.mountPoint + '\n' + entry.fileSystemType + '\n' + entry.source + '\n' +
           std::to_string(entry.major) + ':' + std::to_string(entry.minor);
}

// The kernel's mount table as last read, kept while it stays the same. The kernel flags an open
// mount table for poll (POLLPRI and POLLERR) as soon as any mount of the namespace comes, goes or
// moves after the handle was opened or last polled, so one poll without waiting tells whether
// the table read before is still the one in force; its times say nothing of the mounts. The
// handle is opened before the first read, and a change that comes while the text is being read
// is flagged at the next poll, so a table is never kept past a change. A child made by fork shares
// the open handle (and its flag) with its parent: it forgets the table and opens its own.
// Tests point the drive calls at files of their own; those are read at every call.
struct MountTableCache {
    std::mutex lock; // any thread that asks for a drive, and the fork handler
    std::string path = kKernelMountTable;
    int fd = -1;
    MountTable table;
    // Drive kinds asked for since the table was read, by KindKey.
    std::map<std::string, UINT> kinds;
    // Counts the reads of the kernel's table, so that a kind found in one table is not kept with
    // the next.
    uint64_t generation = 0;

    void Forget() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        table.reset();
        kinds.clear();
    }
};

MountTableCache& Mounts() {
    static MountTableCache* cache = [] {
        auto* made = new MountTableCache; // lives to the end: threads may ask while exit runs
        pthread_atfork(nullptr, nullptr, [] {
            // One thread in the child: the lock is not held by anyone that still runs.
            new (&Mounts().lock) std::mutex;
            Mounts().Forget();
        });
        return made;
    }();
    return *cache;
}

// The mount table in force, or null when it cannot be read. *generation gets the read of the
// kernel's table it is (never 0), or 0 for a table of a test that is not kept.
MountTable CurrentMountTable(uint64_t* generation = nullptr) {
    MountTableCache& cache = Mounts();
    std::lock_guard<std::mutex> hold(cache.lock);
    if (generation != nullptr)
        *generation = 0;
    if (cache.path != kKernelMountTable) {
        std::ifstream in(cache.path);
        if (!in)
            return nullptr;
        std::stringstream text;
        text << in.rdbuf();
        auto mounts = std::make_shared<std::vector<MountEntry>>();
        ParseMountTable(text.str(), *mounts);
        return mounts;
    }
    if (cache.fd >= 0 && cache.table != nullptr) {
        pollfd changed = {cache.fd, POLLPRI, 0};
        if (::poll(&changed, 1, 0) == 0) {
            if (generation != nullptr)
                *generation = cache.generation;
            return cache.table;
        }
    }
    if (cache.fd < 0)
        cache.fd = ::open(kKernelMountTable, O_RDONLY | O_CLOEXEC);
    std::string text;
    if (cache.fd < 0 || ::lseek(cache.fd, 0, SEEK_SET) != 0 || !ReadWholeFile(cache.fd, text)) {
        cache.Forget();
        return nullptr;
    }
    auto mounts = std::make_shared<std::vector<MountEntry>>();
    ParseMountTable(text, *mounts);
    cache.table = mounts;
    cache.kinds.clear();
    ++cache.generation;
    if (generation != nullptr)
        *generation = cache.generation;
    return cache.table;
}

bool IsUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The mount that holds an absolute path: the device of its nearest existing folder, and among
// the mounts of that device the one with the longest mount point above the path (the last
// listed when several mounts share a point: it is the one on top).
[[nodiscard]] DWORD FindMount(LPCSTR path, MountEntry& found, uint64_t* generation = nullptr) {
    if (path == nullptr || path[0] != '/')
        return ERROR_INVALID_PARAMETER;
    std::string existing = path;
    struct stat st;
    while (::stat(existing.c_str(), &st) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || existing == "/")
            return Win32ErrorFromErrno(errno);
        size_t slash = existing.find_last_of('/');
        existing.erase(slash == 0 ? 1 : slash);
    }
    char resolved[PATH_MAX];
    std::string real = ::realpath(existing.c_str(), resolved) != nullptr ? resolved : existing;

    const MountTable mounts = CurrentMountTable(generation);
    if (mounts == nullptr)
        return ERROR_FILE_NOT_FOUND;
    const MountEntry* best = nullptr;
    for (int pass = 0; pass < 2 && best == nullptr; ++pass) {
        for (const MountEntry& entry : *mounts) {
            // First only the mounts of the path's own device; a file system whose files report
            // another device number than its mount (some btrfs set-ups) falls back to the prefix.
            if (pass == 0 && (entry.major != major(st.st_dev) || entry.minor != minor(st.st_dev)))
                continue;
            if (!IsUnder(real, entry.mountPoint))
                continue;
            if (best == nullptr || entry.mountPoint.size() >= best->mountPoint.size())
                best = &entry;
        }
    }
    if (best == nullptr)
        return ERROR_FILE_NOT_FOUND;
    found = *best;
    return ERROR_SUCCESS;
}

bool ReadSysFile(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::getline(in, text);
    return true;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool InList(const char* text, const char* const* list) {
    for (; *list != nullptr; ++list)
        if (std::strcmp(text, *list) == 0)
            return true;
    return false;
}

UINT DriveTypeOfBlockDevice(UINT major, UINT minor) {
    std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char resolved[PATH_MAX];
    if (::realpath(link.c_str(), resolved) == nullptr)
        return DRIVE_FIXED; // a block device without sysfs (a container): a local disk
    std::string device = resolved;
    struct stat st;
    // A partition's removable flag is its disk's.
    if (::stat((device + "/partition").c_str(), &st) == 0)
        device.erase(device.find_last_of('/'));
    std::string name = device.substr(device.find_last_of('/') + 1);
    if (major == 11 || StartsWith(name.c_str(), "sr"))
        return DRIVE_CDROM;
    if (StartsWith(name.c_str(), "zram") || StartsWith(name.c_str(), "ram"))
        return DRIVE_RAMDISK;
    std::string removable;
    if (ReadSysFile(device + "/removable", removable) && removable == "1")
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

} // namespace

UINT DriveTypeOfMount(LPCSTR fileSystemType, LPCSTR source, UINT deviceMajor, UINT deviceMinor) {
    static const char* const kRemote[] = {
        "nfs",   "nfs4",       "cifs",       "smb3",        "smbfs",
        "ncpfs", "afs",        "ceph",       "9p",          "glusterfs",
        "davfs", "fuse.sshfs", "fuse.davfs", "fuse.rclone", "fuse.glusterfs",
        nullptr};
    static const char* const kRam[] = {"tmpfs", "ramfs", nullptr};
    static const char* const kOptical[] = {"iso9660", "udf", nullptr};
    // Local storage without a block device of its own in the mount table.
    static const char* const kLocal[] = {"overlay", "zfs", "aufs", nullptr};
    if (fileSystemType == nullptr || source == nullptr)
        return DRIVE_UNKNOWN;
    if (InList(fileSystemType, kRemote) || StartsWith(source, "//"))
        return DRIVE_REMOTE;
    if (InList(fileSystemType, kRam))
        return DRIVE_RAMDISK;
    if (InList(fileSystemType, kOptical))
        return DRIVE_CDROM;
    struct stat st;
    if (StartsWith(source, "/dev/") && ::stat(source, &st) == 0 && S_ISBLK(st.st_mode))
        return DriveTypeOfBlockDevice(major(st.st_rdev), minor(st.st_rdev));
    if (InList(fileSystemType, kLocal))
        return DRIVE_FIXED;
    // The mount table names a real device (major above 0) whose node is not visible here.
    if (deviceMajor != 0 && StartsWith(source, "/dev/"))
        return DriveTypeOfBlockDevice(deviceMajor, deviceMinor);
    return DRIVE_UNKNOWN;
}

UINT GetDriveType(LPCSTR rootPathName) {
    MountEntry mount;
    uint64_t generation = 0;
    DWORD error = FindMount(rootPathName, mount, &generation);
    if (error == ERROR_INVALID_PARAMETER)
        return DRIVE_NO_ROOT_DIR;
    if (error != ERROR_SUCCESS)
        return DRIVE_UNKNOWN;
    // A mount's kind is kept with the table it was found in: it changes only with the mount.
    MountTableCache& cache = Mounts();
    if (generation != 0) {
        std::lock_guard<std::mutex> hold(cache.lock);
        auto known = cache.kinds.find(KindKey(mount));
        if (cache.generation == generation && known != cache.kinds.end())
            return known->second;
    }
    const UINT kind = DriveTypeOfMount(mount.fileSystemType.c_str(), mount.source.c_str(),
                                       mount.major, mount.minor);
    if (generation != 0) {
        std::lock_guard<std::mutex> hold(cache.lock);
        if (cache.generation == generation)
            cache.kinds[KindKey(mount)] = kind;
    }
    return kind;
}

BOOL GetVolumePathName(LPCSTR fileName, LPSTR volumePathName, DWORD bufferLength) {
    MountEntry mount;
    DWORD error = FindMount(fileName, mount);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    if (volumePathName == nullptr || mount.mountPoint.size() >= bufferLength) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::memcpy(volumePathName, mount.mountPoint.c_str(), mount.mountPoint.size() + 1);
    return TRUE;
}

namespace {

// Places of the system whose mounts are not the user's volumes.
bool IsSystemMountPoint(const std::string& point) {
    static const char* const kSystem[] = {"/proc", "/sys", "/dev", "/boot", "/run", nullptr};
    if (point == "/run/media" || IsUnder(point, "/run/media"))
        return false;
    for (const char* const* place = kSystem; *place != nullptr; ++place)
        if (IsUnder(point, *place))
            return true;
    return false;
}

bool IsDriveKind(UINT kind) {
    return kind == DRIVE_FIXED || kind == DRIVE_REMOVABLE || kind == DRIVE_CDROM ||
           kind == DRIVE_REMOTE;
}

} // namespace

[[nodiscard]] DWORD GetLogicalDriveStrings(DWORD bufferLength, LPSTR buffer) {
    const MountTable mounts = CurrentMountTable();
    if (mounts == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::vector<std::string> points = {"/"};
    for (const MountEntry& entry : *mounts) {
        const std::string& point = entry.mountPoint;
        if (point.empty() || point[0] != '/' || IsSystemMountPoint(point))
            continue;
        bool known = false;
        for (const std::string& listed : points)
            known = known || listed == point;
        if (known)
            continue;
        // The mount table also holds files bound into place (a container's /etc/hosts).
        struct stat st;
        if (::stat(point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (IsDriveKind(DriveTypeOfMount(entry.fileSystemType.c_str(), entry.source.c_str(),
                                         entry.major, entry.minor)))
            points.push_back(point);
    }
    uint64_t needed = 1;
    for (const std::string& point : points)
        needed += point.size() + 1;
    if (needed > 0xFFFFFFFFu) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW);
        return 0;
    }
    if (buffer == nullptr || needed > bufferLength)
        return static_cast<DWORD>(needed);
    char* out = buffer;
    for (const std::string& point : points) {
        std::memcpy(out, point.c_str(), point.size() + 1);
        out += point.size() + 1;
    }
    *out = '\0';
    return static_cast<DWORD>(needed - 1);
}

BOOL GetDiskFreeSpaceEx(LPCSTR directoryName, ULONGLONG* freeBytesAvailable,
                        ULONGLONG* totalNumberOfBytes, ULONGLONG* totalNumberOfFreeBytes) {
    if (directoryName == nullptr || directoryName[0] != '/') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct statvfs volume;
    if (::statvfs(directoryName, &volume) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    // The products stay far below 2^64 for any real volume; saturate rather than wrap.
    auto bytes = [&](unsigned long long blocks) {
        unsigned long long size = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
        return size != 0 && blocks > ~0ULL / size ? ~0ULL : blocks * size;
    };
    if (freeBytesAvailable != nullptr)
        *freeBytesAvailable = bytes(volume.f_bavail);
    if (totalNumberOfBytes != nullptr)
        *totalNumberOfBytes = bytes(volume.f_blocks);
    if (totalNumberOfFreeBytes != nullptr)
        *totalNumberOfFreeBytes = bytes(volume.f_bfree);
    return TRUE;
}

void SetMountTablePath(LPCSTR path) {
    MountTableCache& cache = Mounts();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.Forget();
    cache.path = path != nullptr ? path : kKernelMountTable;
}
