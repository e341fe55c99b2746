#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinString.h"

#include <gtest/gtest.h>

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
