/*
 * Checks how a per-user data path is chosen from XDG_DATA_HOME and HOME, and which folders the
 * call makes on the way. Each test points the environment at a fresh root through scoped
 * overrides, calls GetUserDataPath, and then looks at both the returned text and the folders on
 * disk. The overrides must stay alive during the calls, since the lookup depends on them. They put
 * the old values back on leaving their scope, so later tests in the process see the environment
 * they started with.
 */
#include "core/UserDataPath.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {
namespace user_data_path_test {

// Sets or, for a null value, unsets one environment variable for the life of the object. The
// environment belongs to the whole process, so scopes for the same name must end in the reverse
// order of their making.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        // Remembered apart from the text, because a variable that was set but empty must come back
        // as empty, not as unset.
        m_had = old != nullptr;
        // The text is copied before the variable changes, since a later setenv or unsetenv may
        // invalidate the pointer getenv gave.
        if (m_had)
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentScope() {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* m_name;
    bool m_had;
    std::string m_old;
};

// Returns the permission bits of a folder, or 0 if the path is missing or isn't a folder. That
// lets one comparison check both that the folder exists and that its mode is right.
mode_t FolderMode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    return st.st_mode & 0777;
}

TEST(UserDataPathTest, BuildsThePathAndMakesTheFolders) {
    const std::string root = UniqueTestPath("-data");
    struct Case {
        const char* name;
        std::string xdg; // empty: unset
        std::string home;
        std::string folder; // the folder that must exist afterwards
    };
    const Case cases[] = {
        {"data home", root + "/a/share", root + "/unused", root + "/a/share/Tessaro/Orvalix"},
        {"relative data home is ignored", "relative/share", root + "/home",
         root + "/home/.local/share/Tessaro/Orvalix"},
        {"no data home", "", root + "/home2", root + "/home2/.local/share/Tessaro/Orvalix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both scopes end with each pass of the loop, so no case sees the values of the one
        // before.
        EnvironmentScope xdg("XDG_DATA_HOME", c.xdg.empty() ? nullptr : c.xdg.c_str());
        EnvironmentScope home("HOME", c.home.c_str());
        char path[4096];
        ASSERT_EQ(GetUserDataPath(path, sizeof path, "Tessaro/Orvalix", "orvalix.dbf"), 0u);
        EXPECT_EQ(path, c.folder + "/orvalix.dbf");
        EXPECT_EQ(FolderMode(c.folder), 0700u);
        // A second call finds the folders made.
        ASSERT_EQ(GetUserDataPath(path, sizeof path, "Tessaro/Orvalix", nullptr), 0u);
        EXPECT_EQ(path, c.folder);
    }
}

TEST(UserDataPathTest, Failures) {
    const std::string root = UniqueTestPath("-data");
    EnvironmentScope xdg("XDG_DATA_HOME", root.c_str());
    char path[4096];
    // The path and its NUL must fit.
    const std::string expected = root + "/Tessaro/orvalix.dbf";
    // size() doesn't count the NUL, so this buffer is one byte too small; the call below adds that
    // byte and succeeds.
    EXPECT_EQ(GetUserDataPath(path, expected.size(), "Tessaro", "orvalix.dbf"), 206u);
    EXPECT_EQ(FolderMode(root), 0u); // nothing made
    // This call also makes the root folder, which the blocking file written below needs.
    ASSERT_EQ(GetUserDataPath(path, expected.size() + 1, "Tessaro", "orvalix.dbf"), 0u);
    EXPECT_EQ(path, expected);
    // A file where a folder must go.
    ASSERT_TRUE(WriteWholeFile(root + "/Blocked", "x"));
    // "Blocked" is now a regular file, so no folder can be made beneath it.
    EXPECT_EQ(GetUserDataPath(path, sizeof path, "Blocked/Orvalix", "orvalix.dbf"),
              static_cast<uint32_t>(-1));
}

} // namespace user_data_path_test
} // namespace
