// Fill pattern files and the whole-file reads and writes under them.
#include "editing/PatternFile.h"
#include "editing/FileBytes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace pattern_file_test {

// Checks the pattern file format from both sides, then the byte-count rules of the plain reads and
// writes. WriteBytes and FileContent use standard streams, so the loader is given files the saver
// did not make, and saved files are inspected without the loader. A valid file is 136 bytes: four
// of magic, a four-byte version and 128 of pattern.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no whitespace, so every byte arrives as stored; a file that
    // cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a pattern file by hand; a nonzero extra makes it that many bytes too long or too short.
std::vector<uint8_t> PatternFileBytes(const char* magic, uint32_t version, uint8_t seed,
                                      int extra = 0) {
    std::vector<uint8_t> bytes(magic, magic + 4);
    // Lowest byte first: version 7 becomes 7, 0, 0, 0.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(version >> (8 * i)));
    // The values wrap at 256: with seed 3, index 36 gives 255 and index 37 gives 6.
    for (int i = 0; i < 128; ++i)
        bytes.push_back(static_cast<uint8_t>(seed + i * 7));
    // Added as int so that a negative extra works: 136 - 1 drops the last pattern byte, 136 + 1
    // appends one 0xAB.
    bytes.resize(static_cast<size_t>(static_cast<int>(bytes.size()) + extra), 0xAB);
    return bytes;
}

TEST(PatternFile, SavedPatternIsTheMagicVersionOneAndTheRowsAndReadsBack) {
    uint8_t pattern[PATTERN_BYTES];
    // The step of 37 is odd, so no value repeats within 256 positions and shifted or swapped bytes
    // would show.
    for (uint32_t i = 0; i < PATTERN_BYTES; ++i)
        pattern[i] = static_cast<uint8_t>(i * 37 + 5);
    const std::string path = UniqueTestPath(".pat");
    ASSERT_EQ(SavePatternFile(path.c_str(), pattern), 1);
    std::vector<uint8_t> expected = {'T', 'A', 'P', 'G', 1, 0, 0, 0};
    expected.insert(expected.end(), pattern, pattern + PATTERN_BYTES);
    EXPECT_EQ(FileContent(path), expected);
    uint8_t back[PATTERN_BYTES] = {};
    ASSERT_EQ(LoadPatternFile(path.c_str(), back), 1);
    EXPECT_EQ(std::memcmp(back, pattern, PATTERN_BYTES), 0);
}

TEST(PatternFile, OnlyExactly136BytesWithTheMagicAreLoaded) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int loaded;
    };
    // The version is not a condition, as 7 loads too; the size and the magic are.
    const Case cases[] = {
        {"version 7", PatternFileBytes("TAPG", 7, 3), 1},
        {"137 bytes", PatternFileBytes("TAPG", 1, 3, 1), 0},
        {"135 bytes", PatternFileBytes("TAPG", 1, 3, -1), 0},
        {"another magic", PatternFileBytes("TAPH", 1, 3), 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        const std::string path = UniqueTestPath(".pat");
        WriteBytes(path, c.bytes);
        uint8_t pattern[PATTERN_BYTES];
        // The filler differs from the first pattern byte of the refused files, which is 3, so a
        // load that copied before checking would be noticed.
        std::memset(pattern, 0x5A, sizeof pattern);
        EXPECT_EQ(LoadPatternFile(path.c_str(), pattern), c.loaded) << c.name;
        if (c.loaded != 0)
            EXPECT_EQ(std::memcmp(pattern, c.bytes.data() + 8, PATTERN_BYTES), 0) << c.name;
        else
            EXPECT_EQ(pattern[0], 0x5A) << c.name; // untouched
    }
    uint8_t pattern[PATTERN_BYTES];
    EXPECT_EQ(LoadPatternFile(UniqueTestPath(".missing").c_str(), pattern), 0);
}

TEST(PatternFile, AWriteThatCannotFinishLeavesWhatWasThere) {
    uint8_t pattern[PATTERN_BYTES];
    std::memset(pattern, 0xFF, sizeof pattern);
    // A folder in the target's place cannot be replaced once the bytes are written: it stays,
    // and no part of the new file is left beside it.
    const std::filesystem::path folder = UniqueTestPath("-patterns");
    const std::filesystem::path target = folder / "taken";
    // The inner folder keeps the target from being empty, so neither a rename over it nor a simple
    // directory removal can succeed.
    std::filesystem::create_directories(target / "kept");
    const std::string old = (folder / "old.pat").string();
    WriteBytes(old, PatternFileBytes("TAPG", 1, 9));
    EXPECT_EQ(SavePatternFile(target.c_str(), pattern), 0);
    EXPECT_TRUE(std::filesystem::is_directory(target / "kept"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order. A leftover temporary file would appear as a third
    // name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.pat", "taken"}));
    // A folder that does not exist: nothing is made.
    EXPECT_EQ(SavePatternFile((folder / "none" / "x.pat").c_str(), pattern), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "none"));
    // Over an existing file, the new pattern replaces the old one whole.
    ASSERT_EQ(SavePatternFile(old.c_str(), pattern), 1);
    EXPECT_EQ(FileContent(old).size(), PATTERN_FILE_BYTES);
    // Offset 8 is the first pattern byte, just after the header; the old file held 9 there.
    EXPECT_EQ(FileContent(old)[8], 0xFF);
}

TEST(FileBytes, ReadsExactlyTheCountAndOnlyAWholeFileWhenAsked) {
    const std::string path = UniqueTestPath(".bin");
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    ASSERT_EQ(WriteFileBytes(path.c_str(), bytes.data(), 5), 1);
    uint8_t buffer[8] = {};
    EXPECT_EQ(ReadFileBytes(path.c_str(), buffer, 4), 1); // the first four of a longer file
    EXPECT_EQ(buffer[3], 4);
    // The last argument demands that the file's size equal the count: of this five-byte file, 4 is
    // refused and 5 accepted. Without it a longer file is fine, but a shorter one still fails.
    EXPECT_EQ(ReadFileBytes(path.c_str(), buffer, 4, 1), 0);
    EXPECT_EQ(ReadFileBytes(path.c_str(), buffer, 5, 1), 1);
    EXPECT_EQ(ReadFileBytes(path.c_str(), buffer, 6), 0); // short
    EXPECT_EQ(ReadFileBytes(nullptr, buffer, 4), 0);
}

} // namespace pattern_file_test
} // namespace
