// The temporary folder of the settings.
#include "app/AppHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace app_helpers_test {

// Uses stat, which follows links, so a link to a folder counts as a folder; a missing path gives
// false.
bool IsFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Runs MakeTempFolderPath on a table of chosen folders. Rows that expect a folder under the chosen
// path also have its type and permissions checked; rows that expect the fallback compare only the
// path.
TEST(MakeTempFolderPathTest, TheFolderIsAlwaysOneNamedTSRTempOfThisUsersOwn) {
    std::string base = UniqueTestPath("-chosen");
    const std::string fallback = DefaultTempFolder();
    std::string blocker = UniqueTestPath("-file");
    // A regular file, so no folder can be made below it; the "cannot be made" row relies on this.
    ASSERT_TRUE(WriteWholeFile(blocker, "x"));
    // A link where the folder would be, and an earlier, wider folder of this user.
    const std::string elsewhere = UniqueTestPath("-elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((base).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/linked").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (base + "/linked/TSRTemp").c_str()), 0);
    ASSERT_EQ(::mkdir((base + "/wide").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/wide/TSRTemp").c_str(), 0777), 0);
    // The umask may remove bits from the mode given to mkdir, so chmod is needed to get a folder
    // that is really open to everyone.
    ASSERT_EQ(::chmod((base + "/wide/TSRTemp").c_str(), 0777), 0);
    struct Case {
        const char* name;
        std::string chosen;
        std::string want;
        bool created;
    };
    // The "work", "x" and "y" folders do not exist beforehand, so their rows also need the missing
    // parents to be made.
    const Case cases[] = {
        {"a chosen folder gets its own TSRTemp", base + "/work", base + "/work/TSRTemp", true},
        {"one already named so is kept", base + "/x/tsrtemp", base + "/x/tsrtemp", true},
        {"a trailing slash", base + "/y/", base + "/y/TSRTemp", true},
        {"an earlier folder of this user is narrowed", base + "/wide", base + "/wide/TSRTemp",
         true},
        {"the default folder stored as the setting stays itself", fallback, fallback, true},
        {"so does the shared default of a session without a runtime folder",
         base + "/TSRTemp-" + std::to_string(::geteuid()),
         base + "/TSRTemp-" + std::to_string(::geteuid()), true},
        {"empty", "", fallback, false},
        {"relative", "somewhere", fallback, false},
        {"cannot be made", blocker + "/sub", fallback, false},
        {"a link in its place", base + "/linked", fallback, false},
    };
    for (const Case& c : cases) {
        char out[MAX_PATH];
        MakeTempFolderPath(out, sizeof out, c.chosen.c_str());
        EXPECT_EQ(std::string(out), c.want) << c.name;
        if (c.created) {
            struct stat info;
            // Uses lstat so that a link to a folder would fail the check for a real folder.
            ASSERT_EQ(::lstat(out, &info), 0) << c.name;
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.name;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
        }
    }
    EXPECT_TRUE(IsFolder(elsewhere)) << "the link's target is left alone";
    // "/z/TSRTemp" alone is 10 characters, so the path cannot fit in 8 bytes. The result must then
    // be empty, not a shortened path that names some other place.
    char small[8];
    MakeTempFolderPath(small, sizeof small, (base + "/z").c_str());
    EXPECT_STREQ(small, "");
}

// The default folder is the session's runtime folder when that is the user's alone, else a
// name with the user id in the shared temporary folder, so that two users never meet in it.
TEST(MakeTempFolderPathTest, TheDefaultFolderIsEachUsersOwn) {
    // Both variables must be set when the test starts, since a std::string cannot be built from a
    // null pointer. The copy keeps the value for restoring it after the loop has changed the
    // environment.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string tmp = std::getenv("TMPDIR");
    const std::string shared = tmp + "/TSRTemp-" + std::to_string(::geteuid());
    const std::string open = UniqueTestPath("-open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // Read and enter rights for others are what should disqualify this folder, although this user
    // owns it.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    struct Case {
        const char* name;
        const char* runtime;
        std::string want;
    };
    const Case cases[] = {
        {"the runtime folder", runtime.c_str(), runtime + "/TSRTemp"},
        {"no runtime folder", nullptr, shared},
        {"a runtime folder others may enter", open.c_str(), shared},
        {"a relative runtime folder", "run", shared},
    };
    for (const Case& c : cases) {
        if (c.runtime != nullptr)
            ::setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // The expected folder changes from row to row, so the function must look at the
        // environment on each call. A mismatch does not end the test here, so the restoring line
        // below is still reached.
        EXPECT_EQ(DefaultTempFolder(), c.want) << c.name;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

} // namespace app_helpers_test
} // namespace
