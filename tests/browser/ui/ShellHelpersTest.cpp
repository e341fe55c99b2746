/*
 * Checks the helpers that read drop lists, take paths apart and look up windows. The drop tests
 * build raw blocks byte by byte and compare the list that comes back, including who has to free
 * it. In the path tests an item id list is simply a path string, so joining, measuring and
 * comparing are string operations. The last test needs real windows and therefore the framework
 * fixture.
 */
#include "browser/ui/ShellHelpers.h"

#include "platform/win32/WinOleMime.h"
#include "tests/support/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace shell_helpers_test {

// Always places the list directly behind the header but writes the given offset unchecked, so a
// case can point into the header or past the end. The header takes 20 bytes, which makes 20 the
// matching offset.
std::vector<char> DropBlock(uint32_t offset, bool wide, const std::u16string& wideList,
                            const std::string& list) {
    DROPFILES header = {offset, {0, 0}, FALSE, wide ? TRUE : FALSE};
    std::vector<char> block(sizeof header);
    std::memcpy(block.data(), &header, sizeof header);
    if (wide) {
        // The units are copied as they lie in memory, low byte first. An x is 78 00 and a slash 2F
        // 00, so reading one byte late joins 00 and 2F into U+2F00.
        const char* bytes = reinterpret_cast<const char*>(wideList.data());
        block.insert(block.end(), bytes, bytes + wideList.size() * sizeof(char16_t));
    } else {
        block.insert(block.end(), list.begin(), list.end());
    }
    return block;
}

// The list of a drop comes from any program: it is read only where it lies inside its block.
TEST(ShellHelpersTest, DropListsAreReadInsideTheirBlock) {
    struct Case {
        const char* name;
        uint32_t offset;
        bool wide;
        std::u16string wideList;
        std::string list;
        const char* expected; // the list up to its closing NUL pair; null: refused
        size_t expectedBytes;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"ansi", 20, false, u"", "/a\0/b c\0\0"s, "/a\0/b c\0", 8},
        {"wide", 20, true, u"/\u00e9\0/x\0\0"s, "", "/\xc3\xa9\0/x\0", 7},
        {"unterminated", 20, false, u"", "/a\0/b"s, nullptr, 0},
        {"unterminated wide", 20, true, u"/a\0/b"s, "", nullptr, 0},
        {"offset past the block", 400, false, u"", "/a\0\0"s, nullptr, 0},
        {"offset inside the header", 8, false, u"", "/a\0\0"s, nullptr, 0},
        // Read where it lies, unit by unit, whatever the alignment: U+2F00 U+6100.
        {"wide list at an odd offset", 21, true, u"x/a\0\0"s, "", "\xe2\xbc\x80\xe6\x84\x80\0", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> block = DropBlock(c.offset, c.wide, c.wideList, c.list);
        // Starts as TRUE, so a refused list passes only if the helper resets it.
        BOOL allocated = TRUE;
        char* list = GetDropFilesList(reinterpret_cast<const DROPFILES*>(block.data()),
                                      block.size(), &allocated);
        if (c.expected == nullptr) {
            EXPECT_EQ(list, nullptr);
            EXPECT_FALSE(allocated);
            continue;
        }
        ASSERT_NE(list, nullptr);
        // Compared with an explicit length because the lists contain NULs.
        EXPECT_EQ(std::string(list, c.expectedBytes), std::string(c.expected, c.expectedBytes));
        // A narrow list is returned where it lies in the block; a wide one is converted to UTF-8
        // in memory that the caller frees.
        EXPECT_EQ(allocated, c.wide ? TRUE : FALSE);
        if (allocated)
            std::free(list);
    }
    EXPECT_EQ(GetDropFilesList(nullptr, 100, nullptr), nullptr);
}

TEST(ShellHelpersTest, IdListHelpers) {
    struct Join {
        const char* folder;
        const char* child;
        const char* joined;
    };
    const Join joins[] = {
        {"", "/home/u", "/home/u"}, {"/", "x", "/x"}, {"/a", "/b", "/a/b"}, {"/a", "b", "/a/b"}};
    // Joining leaves exactly one slash between the parts, whether the folder ends with one, the
    // child begins with one or neither does.
    for (const Join& j : joins) {
        IdListPtr joined(ConcatPidls(j.folder, j.child));
        ASSERT_NE(joined, nullptr);
        EXPECT_STREQ(joined.get(), j.joined);
    }
    EXPECT_STREQ(FindLastPidlItem("/a/b"), "b");
    // The root has no last part and is returned whole.
    EXPECT_STREQ(FindLastPidlItem("/"), "/");
    EXPECT_STREQ(FindLastPidlItem(""), "");
    // Counts the characters without the closing NUL.
    EXPECT_EQ(GetPidlSize("/a/b"), 4);
    EXPECT_EQ(GetPidlSize(nullptr), 0);
    EXPECT_TRUE(PidlsEqual(nullptr, "/a", "/a"));
    // Paths differ by case here.
    EXPECT_FALSE(PidlsEqual(nullptr, "/a", "/A"));
    // Backslashes are ordinary characters of names here.
    EXPECT_STREQ(FindFileNamePart("/a\\b/c\\d"), "c\\d");
    // Without any slash the result is null, not the whole name.
    EXPECT_EQ(FindFileNamePart("name"), nullptr);
    EXPECT_STREQ(GetDesktopRelativePidl("/x"), "/x");
    EXPECT_TRUE(IsDriveRootPath("/"));
    EXPECT_FALSE(IsDriveRootPath("/proc/self"));
    ULONGLONG total = 0, available = 0;
    ASSERT_TRUE(GetDiskSpace("/", &total, &available));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
}

class ShellWindowHelpersTest : public FrameworkTest {};

// Builds a chain of a child list in a popup that is owned by another popup.
TEST_F(ShellWindowHelpersTest, TopLevelOwnerAndListData) {
    HWND top = CreateWindowEx(0, "#32770", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
    HWND popup =
        CreateWindowEx(0, "#32770", "", WS_POPUP, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
    HWND list = CreateWindowEx(0, "SysListView32", "", WS_CHILD | LVS_REPORT, 0, 0, 40, 40, popup,
                               nullptr, nullptr, nullptr);
    // The search has to climb from child to parent and then from popup to owner; stopping at the
    // first popup would be wrong.
    EXPECT_EQ(GetTopLevelOwner(list), top);
    EXPECT_EQ(GetTopLevelOwner(top), top);
    // The list has no rows, so even index 0 yields null.
    EXPECT_EQ(GetListItemData(list, 0), nullptr);
    EXPECT_FALSE(HasListImageList(list));
    SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL,
                reinterpret_cast<LPARAM>(GetSystemImageList(TRUE)));
    EXPECT_TRUE(HasListImageList(list));
    EXPECT_GT(GetAverageCharWidth(list), 0);
    // Takes the owned popup and its child list along.
    DestroyWindow(top);
}

} // namespace shell_helpers_test
} // namespace
