// Unique file names, the temporary folder and the file-type filters of the open dialogs.
#include "app/AppHelpers.h"
#include "core/AppServices.h"
#include "core/StringList.h"
#include "platform/win32/WinResource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace app_helpers_test {

bool IsFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(MakeUniqueFileNameTest, TriesTheBareNameThenCountsOn) {
    struct Case {
        const char* name;
        const char* base;
        int32_t counter;
        int radix;
        std::vector<std::string> existing;
        std::string want;
        int32_t counterAfter;
    };
    const std::vector<Case> cases = {
        {"counter 0: bare name", "scan.bmp", 0, 10, {}, "scan.bmp", 2},
        {"counter 0: then 2", "scan.bmp", 0, 10, {"scan.bmp"}, "scan2.bmp", 3},
        {"counter -1: bare name, then 1", "scan", -1, 10, {"scan.bmp"}, "scan1.bmp", 2},
        {"counter 5 never tries the bare name", "scan", 5, 10, {}, "scan5.bmp", 6},
        {"radix 16 in lower case", "orvx", 0xBEEF, 16, {"orvxbeef.bmp"}, "orvxbef0.bmp", 0xBEF1},
        {"only the last dot ends the base", "my.photo.jpg", 0, 10, {}, "my.photo.bmp", 2},
    };
    for (const Case& c : cases) {
        std::string folder = UniqueTestPath("-unique");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        for (const std::string& name : c.existing)
            ASSERT_TRUE(WriteWholeFile(folder + "/" + name, ""));
        char path[MAX_PATH];
        int32_t counter = c.counter;
        ASSERT_EQ(MakeUniqueFileName(path, folder.c_str(), c.base, &counter, "bmp", c.radix), 0u)
            << c.name;
        EXPECT_EQ(std::string(path), folder + "/" + c.want) << c.name;
        EXPECT_EQ(counter, c.counterAfter) << c.name;
    }
}

TEST(MakeUniqueFileNameTest, RunsOutAndRefusesWhatDoesNotFit) {
    std::string folder = UniqueTestPath("-unique");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/a7ffffffe.tmp", ""));
    char path[MAX_PATH];
    int32_t counter = 0x7FFFFFFE;
    EXPECT_EQ(MakeUniqueFileName(path, folder.c_str(), "a", &counter, "tmp", 16), 80u);
    counter = 0;
    EXPECT_EQ(MakeUniqueFileName(path, folder.c_str(), std::string(300, 'n').c_str(), &counter,
                                 "tmp", 16),
              206u);
    EXPECT_EQ(MakeUniqueFileName(path, folder.c_str(), "a", &counter, "tmp", 1), 87u);
}

TEST(MakeTempFolderPathTest, TheFolderIsAlwaysOneNamedTSRTempOfThisUsersOwn) {
    std::string base = UniqueTestPath("-chosen");
    const std::string fallback = DefaultTempFolder();
    std::string blocker = UniqueTestPath("-file");
    ASSERT_TRUE(WriteWholeFile(blocker, "x"));
    // A link where the folder would be, and an earlier, wider folder of this user.
    const std::string elsewhere = UniqueTestPath("-elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((base).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/linked").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (base + "/linked/TSRTemp").c_str()), 0);
    ASSERT_EQ(::mkdir((base + "/wide").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/wide/TSRTemp").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((base + "/wide/TSRTemp").c_str(), 0777), 0);
    struct Case {
        const char* name;
        std::string chosen;
        std::string want;
        bool created;
    };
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
            ASSERT_EQ(::lstat(out, &info), 0) << c.name;
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.name;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
        }
    }
    EXPECT_TRUE(IsFolder(elsewhere)) << "the link's target is left alone";
    char small[8];
    MakeTempFolderPath(small, sizeof small, (base + "/z").c_str());
    EXPECT_STREQ(small, "");
}

// The default folder is the session's runtime folder when that is the user's alone, else a
// name with the user id in the shared temporary folder, so that two users never meet in it.
TEST(MakeTempFolderPathTest, TheDefaultFolderIsEachUsersOwn) {
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string tmp = std::getenv("TMPDIR");
    const std::string shared = tmp + "/TSRTemp-" + std::to_string(::geteuid());
    const std::string open = UniqueTestPath("-open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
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
        EXPECT_EQ(DefaultTempFolder(), c.want) << c.name;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

class FileFiltersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (GetResourceModule() == nullptr)
            SetResourceModule(LoadLibrary("orvxres.so"));
        ASSERT_NE(GetResourceModule(), nullptr);
        SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
    }
    static void TearDownTestSuite() { SetAppStringSource(nullptr); }

    // The extensions of the rows a list holds, found by their pattern strings.
    static std::vector<std::string> Extensions(const StringList& list, int pairs) {
        std::vector<std::string> out;
        for (int i = 0; i < pairs; ++i)
            for (const FileTypeFilterRow& row : FileTypeFilterTable)
                if (std::string(list.GetAt(2 * i + 1)) ==
                    FindStringResource(GetResourceModule(), row.patternId))
                    out.push_back(row.extension);
        return out;
    }
};

TEST_F(FileFiltersTest, TheMaskChoosesTheFormatsInTableOrder) {
    struct Case {
        uint32_t mask;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {0x00000001, {"bmp", "gif", "msp", "pcx", "png", "pnm", "ras", "tif", "wbmp", "xbm"}},
        {0x40000010, {"jp2", "png", "sgi", "tif"}},
        {0x80000002, {"jp2", "png", "sgi", "tif"}},
        {0x00000100, {"jp2", "png", "ras", "rle", "sgi", "tif"}},
    };
    for (const Case& c : cases) {
        StringList list;
        list.Init(1024, 16);
        ASSERT_EQ(BuildFileFilters(&list, c.mask, 0), 0u);
        ASSERT_EQ(list.count % 2, 0);
        EXPECT_EQ(Extensions(list, list.count / 2), c.want) << std::hex << c.mask;
    }
}

TEST_F(FileFiltersTest, EveryFormatThenTheCombinedEntryAndAllFiles) {
    StringList list;
    list.Init(1024, 16);
    ASSERT_EQ(BuildFileFilters(&list, FILTER_MASK_ALL_FORMATS, 1), 0u);
    ASSERT_EQ(list.count, 2 * (FILE_TYPE_FILTER_ROWS + 2));
    std::string joined;
    for (int i = 0; i < FILE_TYPE_FILTER_ROWS; ++i) {
        std::string pattern = list.GetAt(2 * i + 1);
        joined += (joined.empty() ? "" : ";") + pattern;
        // A pattern cut to its room keeps whole entries: a stray "*" would list every file.
        EXPECT_LE(pattern.size(), 79u);
        for (size_t at = 0; at != std::string::npos; at = pattern.find(';', at + 1)) {
            size_t start = at == 0 ? 0 : at + 1;
            EXPECT_EQ(pattern.compare(start, 2, "*."), 0) << pattern;
            EXPECT_NE(pattern[start + 2], ';') << pattern;
        }
    }
    int combined = 2 * FILE_TYPE_FILTER_ROWS;
    EXPECT_STREQ(list.GetAt(combined), FindStringResource(GetResourceModule(), 130));
    EXPECT_EQ(std::string(list.GetAt(combined + 1)), joined);
    EXPECT_STREQ(list.GetAt(combined + 2), FindStringResource(GetResourceModule(), 131));
    EXPECT_STREQ(list.GetAt(combined + 3), FindStringResource(GetResourceModule(), 132));
    // The buffer is the dialog's filter text as it stands: pairs ending in two NULs.
    EXPECT_EQ(list.buffer[list.usedBytes], '\0');
}

TEST_F(FileFiltersTest, AMissingStringDropsItsRow) {
    SetAppStringSource([](uint32_t id) -> const char* {
        return id == 117 ? nullptr : FindStringResource(GetResourceModule(), id);
    });
    StringList list;
    list.Init(1024, 16);
    ASSERT_EQ(BuildFileFilters(&list, 0x00000001, 0), 0u);
    EXPECT_EQ(
        Extensions(list, list.count / 2),
        (std::vector<std::string>{"gif", "msp", "pcx", "png", "pnm", "ras", "tif", "wbmp", "xbm"}));
    SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
}

} // namespace app_helpers_test
} // namespace
