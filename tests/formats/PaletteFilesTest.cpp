/*
 * Checks reading and writing of palette files in two layouts, RIFF and colour table, and loading
 * of palettes kept as resources. Entries built by Ramp go out through a writer, the bytes on disk
 * are compared with a layout spelled out by hand, and a reader brings them back for SameEntries.
 * Damaged files are assembled from raw bytes instead. The readers and the resource loader share
 * one count convention: with a null buffer the count is only reported, with a buffer the count
 * passed in caps the copy.
 */
#include "formats/palette/PaletteFiles.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace palette_files_test {

// RGBQUAD holds blue, green, red and reserved in that order, so entry i has red i, green 7 * i and
// blue 255 - i. Entry 1 is red 1, green 7, blue 254, and a swap of red and blue shows. Values wrap
// at 8 bits: green of entry 37 is 259 - 256 = 3.
std::vector<RGBQUAD> Ramp(int32_t count) {
    std::vector<RGBQUAD> entries;
    for (int32_t i = 0; i < count; i++)
        entries.push_back(RGBQUAD{static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                                  static_cast<uint8_t>(i), 0});
    return entries;
}

// The reserved byte has to be 0 on both sides, not merely equal, so a reader that leaves something
// in it fails the comparison.
bool SameEntries(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].rgbRed != b[i].rgbRed || a[i].rgbGreen != b[i].rgbGreen ||
            a[i].rgbBlue != b[i].rgbBlue || a[i].rgbReserved != 0 || b[i].rgbReserved != 0)
            return false;
    return true;
}

// A RIFF palette with the given count field and data chunk length (entries of grey i).
std::string RiffPalette(uint32_t count, uint32_t dataSize) {
    // The count field and the chunk length are independent, so a test can make them disagree.
    // Entries are added until the chunk is long enough, then resize cuts it to the exact length.
    std::string data = Le16(0x300) + Le16(count);
    for (uint32_t i = 0; data.size() < dataSize; i++)
        data += std::string(3, static_cast<char>(i)) + '\0';
    data.resize(dataSize);
    // The RIFF size covers what follows it: 12 bytes for form type, chunk name and chunk length,
    // plus the data. 16 entries make 4 + 16 * 4 = 68 bytes of data and a RIFF size of 80.
    return "RIFF" + Le32(dataSize + 12) + "PAL data" + Le32(dataSize) + data;
}

TEST(PaletteFilesTest, RiffPalettesRoundTripInTheirLayout) {
    const std::vector<RGBQUAD> entries = Ramp(16);
    const std::string path = UniqueTestPath(".pal");
    ASSERT_EQ(WriteRiffPaletteFile(path.c_str(), entries.data(), 16), 0u);
    std::string expected = "RIFF" + Le32(80) + "PAL data" + Le32(68) + Le16(0x300) + Le16(16);
    for (const RGBQUAD& e : entries)
        expected += std::string{static_cast<char>(e.rgbRed), static_cast<char>(e.rgbGreen),
                                static_cast<char>(e.rgbBlue), '\0'};
    EXPECT_EQ(FileBytes(path), expected);

    std::vector<RGBQUAD> read(16);
    int32_t count = 16;
    ASSERT_EQ(ReadRiffPaletteFile(read.data(), &count, path.c_str()), 0u);
    EXPECT_EQ(count, 16);
    EXPECT_TRUE(SameEntries(read, entries));

    // Saving no entries counts as success but must not create a file.
    const std::string empty = UniqueTestPath(".pal");
    EXPECT_EQ(WriteRiffPaletteFile(empty.c_str(), entries.data(), 0), 0u);
    EXPECT_EQ(access(empty.c_str(), F_OK), -1);
}

TEST(PaletteFilesTest, RiffReaderCountsCopiesAndRefuses) {
    const std::string full = UniqueTestPath(".pal");
    ASSERT_TRUE(WriteWholeFile(full, RiffPalette(256, 4 + 4 * 256)));
    int32_t count = 0;
    ASSERT_EQ(ReadRiffPaletteFile(nullptr, &count, full.c_str()), 0u);
    EXPECT_EQ(count, 256);
    std::vector<RGBQUAD> few(16);
    count = 16;
    ASSERT_EQ(ReadRiffPaletteFile(few.data(), &count, full.c_str()), 0u);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(few[15].rgbRed, 15);

    struct Case {
        const char* name;
        std::string bytes;
        uint32_t expected;
        int32_t count;
    };
    // Byte 4 is the low byte of the RIFF size; clearing it turns 80 into 0, which no longer fits
    // the 68 bytes of data.
    std::string wrongRiffSize = RiffPalette(16, 68);
    wrongRiffSize[4] = 0;
    // The count stays 0 wherever the reader refuses the file. A data chunk of 8 bytes has room for
    // one entry, not the 256 it claims; the file cut to 60 bytes keeps 40 of its 68 data bytes.
    const std::vector<Case> cases = {
        {"16 entries, extra bytes", RiffPalette(16, 68) + "tail", 0, 16},
        {"256 entries in 8 bytes", RiffPalette(256, 8), ERR_BAD_CHUNK, 0},
        {"data chunk past the file", RiffPalette(16, 68).substr(0, 60), ERR_BAD_CHUNK, 0},
        {"RIFF size", wrongRiffSize, ERR_PALETTE_FORMAT, 0},
        {"not PAL", RiffPalette(16, 68).replace(8, 4, "WAVE"), ERR_PALETTE_FORMAT, 0},
        {"data size below 4", RiffPalette(0, 2), ERR_PALETTE_FORMAT, 0},
        {"short header", "RIFF", ERR_PALETTE_FORMAT, 0},
    };
    for (const Case& c : cases) {
        const std::string path = UniqueTestPath(".pal");
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        count = 0;
        EXPECT_EQ(ReadRiffPaletteFile(nullptr, &count, path.c_str()), c.expected) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
    count = 0;
    EXPECT_EQ(ReadRiffPaletteFile(nullptr, &count, UniqueTestPath(".pal").c_str()),
              static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ReadRiffPaletteFile(nullptr, nullptr, full.c_str()),
              static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST(PaletteFilesTest, ColourTablesRoundTripInTheirLayout) {
    struct Case {
        int32_t count;
        size_t fileSize;
        int32_t readBack;
    };
    // The table takes 256 triples, 768 bytes. Fewer entries add a 4-byte trailer with their
    // number, giving 772; 300 entries are cut to 256 and need no trailer.
    for (const Case& c :
         {Case{256, 768, 256}, Case{300, 768, 256}, Case{16, 772, 16}, Case{255, 772, 255}}) {
        const std::vector<RGBQUAD> entries = Ramp(c.count);
        const std::string path = UniqueTestPath(".act");
        ASSERT_EQ(WriteActPaletteFile(path.c_str(), entries.data(), c.count), 0u);
        const std::string bytes = FileBytes(path);
        ASSERT_EQ(bytes.size(), c.fileSize) << c.count;
        EXPECT_EQ(static_cast<uint8_t>(bytes[3]), entries[1].rgbRed);
        if (c.fileSize == 772) {
            // The count is stored high byte first: 16 gives 00 10 FF FF. Unused triples before the
            // trailer are 0, here bytes 48 to 767.
            const std::string trailer = {static_cast<char>(c.count >> 8),
                                         static_cast<char>(c.count), '\xFF', '\xFF'};
            EXPECT_EQ(bytes.substr(768), trailer);
            EXPECT_EQ(bytes.substr(3 * c.count, 768 - 3 * c.count),
                      std::string(768 - 3 * c.count, '\0'));
        }
        std::vector<RGBQUAD> read(256);
        int32_t count = 256;
        ASSERT_EQ(ReadActPaletteFile(read.data(), &count, path.c_str()), 0u);
        EXPECT_EQ(count, c.readBack);
        read.resize(count);
        EXPECT_TRUE(
            SameEntries(read, std::vector<RGBQUAD>(entries.begin(), entries.begin() + c.readBack)))
            << c.count;
    }
    const std::string none = UniqueTestPath(".act");
    EXPECT_EQ(WriteActPaletteFile(none.c_str(), Ramp(1).data(), 0), 0u);
    EXPECT_EQ(access(none.c_str(), F_OK), -1);

    struct ReadCase {
        const char* name;
        std::string bytes;
        uint32_t expected;
        int32_t count;
    };
    // The explicit lengths keep the leading NUL, at which a plain literal would end. A tail of 2
    // bytes is no trailer, so 770 bytes still give 256 entries, while a trailer count of 0x0101 =
    // 257 exceeds the table.
    const std::string table(768, '\x11');
    for (const ReadCase& c :
         {ReadCase{"768 bytes", table, 0, 256},
          ReadCase{"count 16", table + std::string("\x00\x10\xFF\xFF", 4), 0, 16},
          ReadCase{"count 257", table + "\x01\x01\xFF\xFF", ERR_PALETTE_FORMAT, 0},
          ReadCase{"767 bytes", table.substr(1), ERR_PALETTE_FORMAT, 0},
          ReadCase{"770 bytes", table + std::string("\x00\x10", 2), 0, 256}}) {
        const std::string path = UniqueTestPath(".act");
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        int32_t count = 0;
        EXPECT_EQ(ReadActPaletteFile(nullptr, &count, path.c_str()), c.expected) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

// A save that fails on the way (here: the file-size limit) leaves the old file as it was and
// no partial file beside it.
TEST(PaletteFilesTest, FailedSaveLeavesNoPartialFile) {
    const std::string folder = UniqueTestPath("");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/old.pal";
    ASSERT_TRUE(WriteWholeFile(path, "old palette"));
    const std::vector<RGBQUAD> entries = Ramp(256);
    // The limit is set in a child so that the test process itself can go on writing larger files.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past the limit the kernel sends SIGXFSZ, which ends the process by default; when it is
        // ignored, the write fails with an error the writer can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {100, 100};
        // Both files are longer than 100 bytes, 1048 for the RIFF palette and 768 for the table,
        // so neither can be written in full.
        setrlimit(RLIMIT_FSIZE, &limit);
        bool riffFailed = WriteRiffPaletteFile(path.c_str(), entries.data(), 256) != 0;
        bool actFailed = WriteActPaletteFile(path.c_str(), entries.data(), 256) != 0;
        // _exit ends the child without running the exit handlers it inherited from the test
        // process.
        _exit(riffFailed && actFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save did not fail";
    EXPECT_EQ(FileBytes(path), "old palette");
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    EXPECT_EQ(names, std::vector<std::string>{"old.pal"});
}

TEST(PaletteFilesTest, PaletteResources) {
    // The module is shared by the whole process, so one that is already set is kept.
    if (GetResourceModule() == nullptr)
        SetResourceModule(LoadLibrary("orvxres.so"));
    ASSERT_NE(GetResourceModule(), nullptr);
    struct Case {
        UINT id;
        int32_t count;
    };
    for (const Case& c :
         {Case{IDR_PALETTE_256, 256}, Case{IDR_PALETTE_216, 216}, Case{IDR_PALETTE_16, 16}}) {
        int32_t count = 0;
        ASSERT_EQ(LoadPaletteResource(nullptr, &count, c.id), 0u) << c.id;
        EXPECT_EQ(count, c.count) << c.id;
    }
    std::vector<RGBQUAD> standard(16);
    int32_t count = 16;
    ASSERT_EQ(LoadPaletteResource(standard.data(), &count, IDR_PALETTE_16), 0u);
    EXPECT_EQ(standard[9].rgbRed, 255);
    EXPECT_EQ(standard[9].rgbBlue, 0);
    EXPECT_EQ(standard[15].rgbGreen, 255);
    std::vector<RGBQUAD> few(4);
    count = 4;
    ASSERT_EQ(LoadPaletteResource(few.data(), &count, IDR_PALETTE_256), 0u);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(LoadPaletteResource(nullptr, &count, 4321),
              static_cast<uint32_t>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadPaletteResource(nullptr, &count, 0),
              static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

} // namespace palette_files_test
} // namespace
