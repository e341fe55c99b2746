// Numbered names that no entry has yet.
#include "core/UniqueFileName.h"
#include "platform/win32/WinTypes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace unique_file_name_test {

// Each case runs in its own new folder, so files made for one case can't take a name in another.
// The extension argument replaces whatever follows the last dot of the base, which is why
// "scan.bmp" and "scan" can lead to the same names.
TEST(MakeUniqueFileNameTest, TriesTheBareNameThenCountsOn) {
    struct Case {
        const char* name;
        const char* base;
        int32_t counter;
        int radix;
        std::vector<std::string> existing;
        std::string want;
        // One past the number used. The bare name counts as 1 when the counter starts at 0, so the
        // next number is 2; starting at -1 it counts as 0, so the next is 1.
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
    // The file made above holds this number in hex. The only number left is 0x7FFFFFFF, the
    // largest int32_t, and the call gives up with 80 instead of using it or wrapping round.
    int32_t counter = 0x7FFFFFFE;
    EXPECT_EQ(MakeUniqueFileName(path, folder.c_str(), "a", &counter, "tmp", 16), 80u);
    counter = 0;
    // 300 characters can't fit the MAX_PATH buffer, whatever number would follow.
    EXPECT_EQ(MakeUniqueFileName(path, folder.c_str(), std::string(300, 'n').c_str(), &counter,
                                 "tmp", 16),
              206u);
    // Radix 1 has no digits to count with, so it is refused as an argument.
    EXPECT_EQ(MakeUniqueFileName(path, folder.c_str(), "a", &counter, "tmp", 1), 87u);
}

} // namespace unique_file_name_test
} // namespace
