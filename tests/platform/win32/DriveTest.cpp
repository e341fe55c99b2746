#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {
namespace drive_test {

TEST(DriveTest, MountKindsWithoutBlockDevices) {
    struct Case {
        const char* type;
        const char* source;
        UINT kind;
    };
    const Case cases[] = {
        {"nfs4", "server:/export/photos", DRIVE_REMOTE},
        {"cifs", "//server/share", DRIVE_REMOTE},
        {"fuse.sshfs", "user@host:/home", DRIVE_REMOTE},
        {"fuse.something", "//host/share", DRIVE_REMOTE},
        {"tmpfs", "tmpfs", DRIVE_RAMDISK},
        {"ramfs", "none", DRIVE_RAMDISK},
        {"iso9660", "/dev/sr0", DRIVE_CDROM},
        {"udf", "/dev/sr1", DRIVE_CDROM},
        {"overlay", "overlay", DRIVE_FIXED},
        {"zfs", "tank/photos", DRIVE_FIXED},
        {"proc", "proc", DRIVE_UNKNOWN},
        {"sysfs", "sysfs", DRIVE_UNKNOWN},
        {"fuse.portal", "portal", DRIVE_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(DriveTypeOfMount(c.type, c.source, 0, 0), c.kind);
    }
}

TEST(DriveTest, PathsOfThisMachine) {
    EXPECT_EQ(GetDriveType("relative/path"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveType(nullptr), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveType("/proc/self/status"), DRIVE_UNKNOWN);
    EXPECT_EQ(GetDriveType("/dev/shm"), DRIVE_RAMDISK);
    // The root of this machine kind is a fixed disk; a path below it that does not exist yet is
    // on the same volume.
    EXPECT_EQ(GetDriveType("/"), DRIVE_FIXED);
    const std::string tmp = std::getenv("TMPDIR");
    EXPECT_EQ(GetDriveType((tmp + "/no/such/file").c_str()), GetDriveType(tmp.c_str()));

    char volume[4096];
    ASSERT_TRUE(GetVolumePathName("/dev/shm/no/such/file", volume, sizeof volume));
    EXPECT_STREQ(volume, "/dev/shm");
    ASSERT_TRUE(GetVolumePathName("/proc/self/status", volume, sizeof volume));
    EXPECT_STREQ(volume, "/proc");
    EXPECT_FALSE(GetVolumePathName("/dev/shm", volume, 8)); // "/dev/shm" and its NUL need 9
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(GetVolumePathName("dev/shm", volume, sizeof volume));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The mount table is kept between calls: a volume mounted or unmounted between two calls is
// seen at the second. A child process in a mount namespace of its own mounts and unmounts a
// RAM disk on a folder; the parent has read and kept its table before the child was made.
TEST(DriveTest, AVolumeMountedOrUnmountedBetweenTwoCallsIsSeenAtTheSecond) {
    const std::string folder = std::string(std::getenv("TMPDIR")) + "/mount-point";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    char volume[4096];
    ASSERT_TRUE(GetVolumePathName(folder.c_str(), volume, sizeof volume));
    const std::string outer = volume;
    ASSERT_NE(outer, folder);
    const UINT outerKind = GetDriveType(folder.c_str());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child answers by its exit code: the number of the step that went wrong.
        auto volumeOf = [&](const std::string& path) {
            char found[4096];
            return GetVolumePathName(path.c_str(), found, sizeof found) ? std::string(found)
                                                                        : std::string("(none)");
        };
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(11);
        // The child's own table, read and kept: a child that went on with the parent's open
        // table (and its change flag) would never see the mount below.
        if (volumeOf(folder) != outer || GetDriveType(folder.c_str()) != outerKind)
            _exit(12);
        if (mount("none", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(13);
        if (volumeOf(folder) != folder || volumeOf(folder + "/inside") != folder)
            _exit(14);
        if (GetDriveType(folder.c_str()) != DRIVE_RAMDISK)
            _exit(15);
        if (umount(folder.c_str()) != 0)
            _exit(16);
        if (volumeOf(folder) != outer || GetDriveType(folder.c_str()) != outerKind)
            _exit(17);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "11: no mount namespace of its own (user namespaces are needed), 12: the table "
           "before the mount, 13: no RAM disk mounted, 14-15: the new volume not seen, 16: no "
           "unmount, 17: the unmounted volume still seen";
    // The parent's own namespace never changed.
    ASSERT_TRUE(GetVolumePathName(folder.c_str(), volume, sizeof volume));
    EXPECT_EQ(std::string(volume), outer);
    rmdir(folder.c_str());
}

TEST(StringTest, LstrcmpOrdersCaseSensitivelyAndTotally) {
    struct Case {
        const char* first;
        const char* second;
        int sign;
    };
    const Case cases[] = {
        {"a", "b", -1}, {"b", "a", 1},        {"abc", "abc", 0},  {"a", "A", 1},
        {"ab", "a", 1}, {"", "a", -1},        {nullptr, "a", -1}, {nullptr, nullptr, 0},
        {"B", "a", -1}, {"\xC3\xA9", "e", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.first ? c.first : "(null)") << " vs "
                                          << (c.second ? c.second : "(null)"));
        EXPECT_EQ(lstrcmpA(c.first, c.second), c.sign);
    }
}

} // namespace drive_test
} // namespace
