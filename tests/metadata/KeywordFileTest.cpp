// The keyword file and the keyword set: pieces split as typed, duplicates by case passed over,
// the file read back as written, every damaged or hostile file ignored, and a write that fails
// leaving neither a half-written file nor a temporary one.
#include "metadata/KeywordFile.h"
#include "core/SmallFile.h"
#include "platform/win32/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace keyword_file_test {

std::vector<std::string> Keywords(const CSortedStringSet& set) {
    int32_t count = 0;
    const uintptr_t* items = set.GetItems(&count);
    std::vector<std::string> keywords;
    for (int32_t i = 0; i < count; ++i)
        keywords.emplace_back(reinterpret_cast<const char*>(items[i]));
    return keywords;
}

std::string Header(uint32_t length) {
    std::string bytes = "orvalix keyword file";
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>(length >> shift));
    return bytes;
}

// The names in a folder other than "." and "..".
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, ".."))
            names.emplace_back(entry->d_name);
    }
    if (dir != nullptr)
        closedir(dir);
    return names;
}

TEST(KeywordFileTest, PiecesAreSplitAtBothSeparatorsAndTakenAsTyped) {
    struct Case {
        const char* text;
        std::vector<std::string> keywords;
        std::vector<std::string> inserted;
    };
    const Case cases[] = {
        {"sky;Sky,sea;;", {"sea", "sky"}, {"sky", "sea"}},
        {"b; a", {" a", "b"}, {"b", " a"}},
        {";,;", {}, {}},
        // Case folds ASCII letters only, so an upper-case umlaut is another keyword.
        {"Zürich,zürich,ZÜRICH", {"ZÜRICH", "Zürich"}, {"Zürich", "ZÜRICH"}},
    };
    for (const Case& c : cases) {
        CSortedStringSet set;
        std::vector<char*> inserted;
        InsertKeywords(&set, c.text, &inserted);
        EXPECT_EQ(Keywords(set), c.keywords) << c.text;
        EXPECT_EQ(std::vector<std::string>(inserted.begin(), inserted.end()), c.inserted) << c.text;
    }
    // A keyword already in the set is not inserted again, whatever its case.
    CSortedStringSet set;
    InsertKeywords(&set, "Sea", nullptr);
    std::vector<char*> inserted;
    InsertKeywords(&set, "sea;SEA;sand", &inserted);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_STREQ(inserted[0], "sand");
    EXPECT_EQ(JoinKeywords(set, ';'), "sand;Sea");
}

TEST(KeywordFileTest, AWrittenFileReadsBackAndAnEmptyOneIsTheBareHeader) {
    const std::string path = UniqueTestPath(".kwf");
    CSortedStringSet set;
    InsertKeywords(&set, "Sky;sea;€uro;𝄞", nullptr);
    ASSERT_EQ(WriteKeywordFile(path.c_str(), set), 0u);
    const std::string bytes = FileBytes(path);
    // "sea;Sky;€uro;𝄞": 12 units, the clef a surrogate pair, little-endian.
    ASSERT_EQ(bytes.size(), 24u + 2 * 15);
    EXPECT_EQ(bytes.substr(0, 24), Header(30));
    EXPECT_EQ(bytes.substr(24, 4), std::string("s\0e\0", 4));
    EXPECT_EQ(bytes.substr(24 + 2 * 13), std::string("\x34\xD8\x1E\xDD", 4));
    std::string text;
    ASSERT_TRUE(ReadKeywordFile(path.c_str(), &text));
    EXPECT_EQ(text, "sea;Sky;€uro;𝄞");

    CSortedStringSet empty;
    ASSERT_EQ(WriteKeywordFile(path.c_str(), empty), 0u);
    EXPECT_EQ(FileBytes(path), Header(0));
    EXPECT_FALSE(ReadKeywordFile(path.c_str(), &text));
}

TEST(KeywordFileTest, DamagedFilesAreIgnored) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"odd length", Header(3) + std::string("a\0b", 3)},
        {"length short of the file", Header(2) + std::string("a\0b\0", 4)},
        {"length past the file", Header(6) + std::string("a\0b\0", 4)},
        {"wrong signature", "orvalix keyword fila" + Header(2).substr(20) + std::string("a\0", 2)},
        {"header alone", Header(0)},
        {"shorter than a header", "orvalix"},
        {"a lone surrogate", Header(2) + std::string("\x00\xD8", 2)},
    };
    for (const Case& c : cases) {
        std::string text = "untouched";
        EXPECT_FALSE(ParseKeywordFile(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                      c.bytes.size(), &text))
            << c.what;
        EXPECT_EQ(text, "untouched") << c.what;
    }
}

TEST(KeywordFileTest, OnlyRegularFilesWithinTheLimitAreRead) {
    std::vector<uint8_t> bytes;
    // A FIFO is refused at once: it would block a plain open until a writer came.
    const std::string fifo = UniqueTestPath(".kwf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadSmallFile(fifo.c_str(), &bytes), ERROR_ACCESS_DENIED);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(ScaledTestTime(2000)));
    EXPECT_EQ(ReadSmallFile(TestTempDir().c_str(), &bytes), ERROR_ACCESS_DENIED);
    // A sparse file over the limit is refused before its bytes are allocated.
    const std::string large = UniqueTestPath(".kwf");
    ASSERT_TRUE(WriteWholeFile(large, Header(0)));
    ASSERT_EQ(truncate(large.c_str(), SMALL_FILE_LIMIT + 1), 0);
    EXPECT_EQ(ReadSmallFile(large.c_str(), &bytes), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadSmallFile(UniqueTestPath(".kwf").c_str(), &bytes), ERROR_FILE_NOT_FOUND);
}

TEST(KeywordFileTest, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    const std::string folder = UniqueTestPath();
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A folder where the file should be: the rename over it fails after every byte is out.
    const std::string target = folder + "/orvalix.kwf";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    CSortedStringSet set;
    InsertKeywords(&set, "sky", nullptr);
    EXPECT_NE(WriteKeywordFile(target.c_str(), set), 0u);
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"orvalix.kwf"});
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

} // namespace keyword_file_test
} // namespace
