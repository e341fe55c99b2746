// The file-type filters of the open dialogs.
#include "formats/FileTypeFilters.h"
#include "core/AppServices.h"
#include "core/StringList.h"
#include "platform/win32/WinResource.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace file_type_filters_test {

// The module and the string source are shared by the tests of the suite, so they are set once, and
// a test that swaps the source has to put it back.
class FileFiltersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A module that is already set is kept, as when the suite runs again in one process: the
        // teardown clears the string source but not the module.
        if (GetResourceModule() == nullptr)
            SetResourceModule(LoadLibrary("orvxres.so"));
        ASSERT_NE(GetResourceModule(), nullptr);
        SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
    }
    static void TearDownTestSuite() { SetAppStringSource(nullptr); }

    // The extensions of the rows a list holds, found by their pattern strings.
    static std::vector<std::string> Extensions(const StringList& list, int pairs) {
        // The list holds pairs, with the pattern second, at 2i + 1. A pattern that equals no row's
        // string adds nothing, so a pattern that was cut shows up as a missing extension.
        std::vector<std::string> out;
        for (int i = 0; i < pairs; ++i)
            for (const FileTypeFilterRow& row : FileTypeFilterTable)
                if (std::string(list.GetAt(2 * i + 1)) ==
                    FindStringResource(GetResourceModule(), row.patternId))
                    out.push_back(row.extension);
        return out;
    }
};

// The formats keep the table's order whatever the mask, and two masks may choose the same ones, as
// 0x40000010 and 0x80000002 do.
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
    // Each format gives two strings; the 2 added to the rows stands for the combined pair and the
    // all-files pair.
    ASSERT_EQ(list.count, 2 * (FILE_TYPE_FILTER_ROWS + 2));
    std::string joined;
    for (int i = 0; i < FILE_TYPE_FILTER_ROWS; ++i) {
        std::string pattern = list.GetAt(2 * i + 1);
        joined += (joined.empty() ? "" : ";") + pattern;
        // A pattern cut to its room keeps whole entries: a stray "*" would list every file.
        EXPECT_LE(pattern.size(), 79u);
        // The position runs over the semicolons, with 0 standing for the first entry: in
        // "*.jpg;*.jpeg" it takes 0 and 5, so entries are checked at 0 and 6.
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
    // String 117 belongs to the bmp row. Extensions reads the resource module directly and not
    // through this source, so it still recognises the remaining rows; the build itself returns 0
    // in spite of the gap.
    SetAppStringSource([](uint32_t id) -> const char* {
        return id == 117 ? nullptr : FindStringResource(GetResourceModule(), id);
    });
    StringList list;
    list.Init(1024, 16);
    ASSERT_EQ(BuildFileFilters(&list, 0x00000001, 0), 0u);
    EXPECT_EQ(
        Extensions(list, list.count / 2),
        (std::vector<std::string>{"gif", "msp", "pcx", "png", "pnm", "ras", "tif", "wbmp", "xbm"}));
    // The tests that follow need the full set of strings again.
    SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
}

} // namespace file_type_filters_test
} // namespace
