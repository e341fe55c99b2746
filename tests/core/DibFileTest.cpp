// Packed DIBs written as BMP files: the file header's sizes, and ImageMagick reading the file
// back to the pixels of the DIB; a failed write keeps the file that was there.
#include "core/DibFile.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {
namespace dib_file_test {

// Makes an unlocked global block with a copy of the bytes, so a test can spell out a damaged or
// unusual DIB. The caller frees it.
HGLOBAL BlockOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GHND, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

// Copies the whole block and releases its lock again, leaving the handle ready for the next call.
std::string BlockBytes(HGLOBAL block) {
    std::string bytes(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// Has ImageMagick turn the file into bare 8-bit triples, red green blue from the top row down. The
// result has no header or row padding, so it can be compared directly with a literal.
std::string RgbOf(const std::string& path) {
    const std::string out = UniqueTestPath(".rgb");
    RunToolChecked(Argv{tool::kConvert, path}.Options("-depth 8").Add("rgb:" + out));
    return FileBytes(out);
}

TEST(SaveDibAsBmpFile, WritesTheDibBehindAFileHeaderThatImageMagickReads) {
    // 3 x 2 at 24 bits, bottom-up, biSizeImage left 0: the writer fills it in.
    HGLOBAL dib = CreatePackedDib(3, 2, 24);
    ASSERT_NE(dib, nullptr);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    header->biSizeImage = 0;
    // At 24 bits without a colour table the rows start right behind the header.
    uint8_t* rows = reinterpret_cast<uint8_t*>(header + 1);
    // A row of three pixels is 9 bytes padded to 12. The loop fills the padding as well, which
    // shows that it is written to the file but does not reach the decoded pixels.
    for (int i = 0; i < 12; ++i) {
        rows[i] = static_cast<uint8_t>(10 * i);       // bottom row
        rows[12 + i] = static_cast<uint8_t>(200 + i); // top row
    }
    GlobalUnlock(dib);
    const std::string path = UniqueTestPath(".bmp");
    ASSERT_EQ(SaveDibAsBmpFile(dib, path.c_str()), 0u);
    const std::string file = FileBytes(path);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(Le32At(file, 2), file.size());
    EXPECT_EQ(file.size(), 14u + 40 + 24);
    // The offset of the rows: 14 bytes of file header and 40 of DIB header.
    EXPECT_EQ(Le32At(file, 10), 54u);
    // Offset 20 is biSizeImage, two rows of 12 bytes. It is read from the block, so the writer has
    // to update the caller's DIB and not just the file.
    EXPECT_EQ(Le32At(BlockBytes(dib), 20), 24u) << "biSizeImage filled in";
    EXPECT_EQ(file.substr(14), BlockBytes(dib));
    // Top row first, red green blue.
    const std::string expected = {'\xCA', '\xC9', '\xC8', '\xCD', '\xCC', '\xCB',
                                  '\xD0', '\xCF', '\xCE', '\x14', '\x0A', '\x00',
                                  '\x32', '\x28', '\x1E', '\x50', '\x46', '\x3C'};
    // The top left pixel is stored as 200, 201, 202 in the order blue, green, red, so it is read
    // back as CA C9 C8.
    EXPECT_EQ(RgbOf(path), expected);
    GlobalFree(dib);
}

TEST(SaveDibAsBmpFile, CoreHeaderAndPalette) {
    // 12-byte header, 1 bit: the table is two triples.
    const std::string dib = Le32(12) + Le16(2) + Le16(1) + Le16(1) + Le16(1) +
                            std::string{'\0', '\0', '\0', '\x10', '\x20', '\x30'} +
                            std::string{'\x40', '\0', '\0', '\0'};
    HGLOBAL block = BlockOf(dib);
    const std::string path = UniqueTestPath(".bmp");
    ASSERT_EQ(SaveDibAsBmpFile(block, path.c_str()), 0u);
    const std::string file = FileBytes(path);
    // The rows follow 14 bytes of file header, 12 of core header and two table entries of three
    // bytes, at offset 32.
    EXPECT_EQ(Le32At(file, 10), 14u + 12 + 6);
    EXPECT_EQ(Le32At(file, 2), file.size());
    // The row byte 0x40 is 01 in its top two bits: the left pixel takes entry 0, black, the right
    // one entry 1, whose bytes 10 20 30 are blue first.
    EXPECT_EQ(RgbOf(path), (std::string{'\0', '\0', '\0', '\x30', '\x20', '\x10'}));
    GlobalFree(block);
}

TEST(SaveDibAsBmpFile, AFailureLeavesTheOldFile) {
    const std::string path = UniqueTestPath(".bmp");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    struct Bad {
        const char* what;
        std::string dib;
        uint32_t code;
    };
    // The second header claims 100 rows of 300 bytes, but the block ends with the 40-byte header.
    const Bad bad[] = {
        {"a V5 header", Le32(124) + std::string(200, '\0'), ERR_GENERAL},
        {"rows the block does not hold",
         Le32(40) + Le32(100) + Le32(100) + Le16(1) + Le16(24) + std::string(24, '\0'),
         ERR_BMP_BAD_LAYOUT},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        HGLOBAL block = BlockOf(b.dib);
        EXPECT_EQ(SaveDibAsBmpFile(block, path.c_str()), b.code);
        GlobalFree(block);
        // The old content must survive each refusal, so the target may not be emptied before the
        // DIB has been checked.
        EXPECT_EQ(FileBytes(path), "old");
    }
    HGLOBAL dib = CreatePackedDib(2, 2, 8);
    // The folder does not exist, so a valid DIB fails on its path here; the two calls after it
    // fail on a null argument.
    EXPECT_EQ(SaveDibAsBmpFile(dib, (TestTempDir() + "/missing/x.bmp").c_str()), 3u);
    EXPECT_EQ(SaveDibAsBmpFile(nullptr, path.c_str()), 87u);
    EXPECT_EQ(SaveDibAsBmpFile(dib, nullptr), 87u);
    GlobalFree(dib);
}

TEST(SaveDibAsBmpFile, KeepExistingNeverReplacesAFile) {
    HGLOBAL dib = CreatePackedDib(2, 2, 8);
    ASSERT_NE(dib, nullptr);
    const std::string path = UniqueTestPath(".bmp");
    // Nothing has this name yet, so KeepExisting writes the file normally.
    ASSERT_EQ(SaveDibAsBmpFile(dib, path.c_str(), BmpTarget::KeepExisting), 0u);
    const std::string written = FileBytes(path);
    EXPECT_EQ(written.substr(0, 2), "BM");
    // A second write to the name fails and leaves the first file alone.
    ASSERT_TRUE(WriteWholeFile(path, "kept"));
    // The file now holds other text than the DIB would produce, so an overwrite with the same DIB
    // would be noticed.
    EXPECT_EQ(SaveDibAsBmpFile(dib, path.c_str(), BmpTarget::KeepExisting), 183u);
    EXPECT_EQ(FileBytes(path), "kept");
    // A failed write leaves nothing of its own: neither the target nor a temporary file.
    const std::string folder = UniqueTestPath();
    // A folder of its own, so that being empty afterwards proves that nothing was left behind
    // under any name.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    HGLOBAL bad =
        BlockOf(Le32(40) + Le32(100) + Le32(100) + Le16(1) + Le16(24) + std::string(24, '\0'));
    EXPECT_EQ(SaveDibAsBmpFile(bad, (folder + "/x.bmp").c_str(), BmpTarget::KeepExisting),
              ERR_BMP_BAD_LAYOUT);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    GlobalFree(bad);
    GlobalFree(dib);
}

} // namespace dib_file_test
} // namespace
