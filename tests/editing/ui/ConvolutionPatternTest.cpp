// The custom filter's pattern files: 27 little-endian integers, read from the first 108 bytes
// and clamped, written whole or not at all.
#include "editing/ui/FilterDialogs.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {
namespace convolution_pattern_test {

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> LittleEndian(const std::vector<int32_t>& values) {
    std::vector<uint8_t> bytes;
    for (int32_t v : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    return bytes;
}

TEST(ConvolutionPatternTest, ASavedPatternIsTwentySevenLittleEndianIntegers) {
    ConvolutionRecord record = kConvolutionPresets[7];
    record.offset = -300;
    const std::string path = UniqueTestPath(".ckr");
    ASSERT_EQ(SaveConvolutionPattern(path.c_str(), &record), 1);
    // od prints the file as signed 32-bit little-endian words, as the reader takes them.
    const std::string words =
        RunToolChecked({"od", "-An", "-t", "d4", "-v", "--endian=little", path});
    std::vector<int32_t> read;
    for (const std::string& word : SplitWords(words))
        read.push_back(std::stoi(word));
    std::vector<int32_t> expected(record.weights, record.weights + 25);
    expected.push_back(record.divisor);
    expected.push_back(record.offset);
    EXPECT_EQ(read, expected);
    ConvolutionRecord back = {};
    ASSERT_EQ(LoadConvolutionPattern(path.c_str(), &back), 1);
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);
}

TEST(ConvolutionPatternTest, ShortFilesAreIgnoredLongOnesReadToTheirFirst108BytesAndValuesClamped) {
    std::vector<int32_t> values(27, 0);
    values[0] = 5000;   // a weight above 999
    values[24] = -1200; // one below -999
    values[12] = 7;
    values[25] = 0;      // divisor 0
    values[26] = 123456; // offset beyond 9999
    std::vector<uint8_t> bytes = LittleEndian(values);

    const std::string shortFile = UniqueTestPath(".ckr");
    WriteBytes(shortFile, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 107));
    ConvolutionRecord record = kConvolutionPresets[0];
    const ConvolutionRecord untouched = record;
    EXPECT_EQ(LoadConvolutionPattern(shortFile.c_str(), &record), 0);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);
    EXPECT_EQ(LoadConvolutionPattern(UniqueTestPath(".missing").c_str(), &record), 0);

    const std::string longFile = UniqueTestPath(".ckr");
    std::vector<uint8_t> longer = bytes;
    longer.resize(200, 0x7F); // what follows the 108 bytes is not read
    WriteBytes(longFile, longer);
    ASSERT_EQ(LoadConvolutionPattern(longFile.c_str(), &record), 1);
    EXPECT_EQ(record.weights[0], 999);
    EXPECT_EQ(record.weights[24], -999);
    EXPECT_EQ(record.weights[12], 7);
    EXPECT_EQ(record.divisor, 1);
    EXPECT_EQ(record.offset, 9999);
}

TEST(ConvolutionPatternTest, AFailedSaveLeavesTheOldFileAndNoPartOfTheNewOne) {
    // A folder cannot be replaced by the finished file: the rename fails after the write.
    const std::filesystem::path folder = UniqueTestPath("-kernel");
    std::filesystem::create_directories(folder / "kept");
    const ConvolutionRecord record = kConvolutionPresets[2];
    EXPECT_EQ(SaveConvolutionPattern(folder.c_str(), &record), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "kept"));
    for (const auto& entry : std::filesystem::directory_iterator(folder.parent_path()))
        EXPECT_EQ(entry.path().string().find(folder.string() + ".part"), std::string::npos)
            << entry.path();
    // Over an existing file, the new content replaces the old.
    const std::string path = UniqueTestPath(".ckr");
    WriteBytes(path, {1, 2, 3});
    ASSERT_EQ(SaveConvolutionPattern(path.c_str(), &record), 1);
    EXPECT_EQ(std::filesystem::file_size(path), 108u);
}

} // namespace convolution_pattern_test
} // namespace
