/*
 * Checks the PIX codec and the reader of the DCX page table on byte strings in memory. PIX files
 * are put together from PixHeader and count-and-colour packets, decoded, and compared with an
 * RgbPicture, in which grey is held as three equal bytes. In the other direction images are saved
 * to a memory stream, compared byte by byte or read back, and colour files are also given to
 * ImageMagick as an independent reader. The DCX tests read tables of page offsets, complete and
 * cut short, and check what the directory holds before and after it is freed.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/pcx/DcxDirectory.h"
#include "formats/pix/PixCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/RunLengthTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace pix_test {

using namespace runlengthtest;

// The offsets are ignored by the reader and written as 0.
std::string PixHeader(int width, int height, int bits, char offsets = 7) {
    // The cast keeps a char above 127 from turning negative when it is widened. The header comes
    // to ten bytes, five 16-bit values with the high byte first.
    const auto offset = static_cast<uint8_t>(offsets);
    return Be16(width) + Be16(height) + Be16(offset) + Be16(offset) + Be16(bits);
}

// A picture from one grey (or RGB) value per pixel, row by row.
RgbPicture GreyPicture(int32_t width, int32_t height, const std::vector<uint8_t>& grey) {
    // Each value is stored three times, so grey must hold width times height entries for the
    // picture to match its size.
    RgbPicture picture{width, height, {}};
    for (uint8_t v : grey)
        picture.rgb.insert(picture.rgb.end(), {v, v, v});
    return picture;
}

TEST(PixCodecTest, DecodesHandMadeFiles) {
    // Expected rows for the first case: 3 pixels of 10 and 97 of 20, since the run of 250 is cut
    // at pixel 100, then 100 pixels of 30 from a run of 200.
    std::vector<uint8_t> runs(100, 20);
    runs[0] = runs[1] = runs[2] = 10;
    std::vector<uint8_t> twoRows = runs;
    twoRows.insert(twoRows.end(), 100, 30);
    struct Case {
        const char* name;
        std::string bytes;
        int32_t request;
        int32_t format;
        RgbPicture expected;
    } cases[] = {
        // The rest of the 250-pixel run is dropped; the next row starts with the next packet.
        {"long run cut at the row end", PixHeader(100, 2, 8) + Bytes({3, 10, 250, 20, 200, 30}),
         PIXEL_ANY, PIXEL_GREY, GreyPicture(100, 2, twoRows)},
        {"zero count gives nothing", PixHeader(2, 1, 8) + Bytes({0, 99, 1, 5, 1, 6}), PIXEL_PALETTE,
         PIXEL_GREY, GreyPicture(2, 1, {5, 6})},
        {"grey asked as RGB", PixHeader(2, 1, 8) + Bytes({2, 77}), PIXEL_RGB, PIXEL_RGB,
         GreyPicture(2, 1, {77, 77})},
        {"colour packet is blue, green, red", PixHeader(2, 1, 24) + Bytes({2, 0x10, 0x20, 0x30}),
         PIXEL_GREY, PIXEL_RGB, RgbPicture{2, 1, {0x30, 0x20, 0x10, 0x30, 0x20, 0x10}}},
    };
    // The request does not always decide the format: grey data becomes RGB when asked for, but a
    // palette request still gives grey, and 24-bit data stays RGB even when grey was requested.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadBytes(LoadPixImage, c.bytes, c.request);
        ASSERT_EQ(loaded.result, 0u);
        EXPECT_EQ(loaded.image->pixelFormat, c.format);
        // Byte 9 is the low byte of the header's last field, the bits per pixel.
        EXPECT_EQ(loaded.image->sourceBitsPerPixel, c.bytes[9]);
        EXPECT_EQ(PictureOf(loaded.image.get()), c.expected);
    }
}

TEST(PixCodecTest, RefusesBadFiles) {
    // Width 30001 comes with 120 packets of 255 pixels, 30600 in all, so that case fails on its
    // size and not on missing data. In the 24-bit case the first packet is whole and the second
    // ends after one of its three colour bytes.
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    } cases[] = {
        {"16 bits per pixel", PixHeader(1, 1, 16) + Bytes({1, 1, 1, 1}), ERR_PIX_BAD_HEADER},
        {"no width", PixHeader(0, 1, 8) + Bytes({1, 1}), ERR_PIX_BAD_HEADER},
        {"short header", Bytes({0, 1, 0}), ERR_PIX_BAD_HEADER},
        {"rows missing", PixHeader(4, 3, 8) + Bytes({4, 1, 4, 2}), ERROR_HANDLE_EOF},
        {"row ends inside a packet", PixHeader(4, 1, 24) + Bytes({1, 1, 2, 3, 3, 1}),
         ERROR_HANDLE_EOF},
        {"larger than an image may be", PixHeader(30001, 1, 8) + std::string(240, '\xff'),
         ERR_BAD_IMAGE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadBytes(LoadPixImage, c.bytes).result, c.result);
    }
}

TEST(PixCodecTest, WritesRunsOfAtMost255) {
    // A count is one byte, so 300 equal pixels must be split into 255 and 45; the differing last
    // pixel then gets a packet of its own. The offsets are expected as 0.
    std::vector<uint8_t> grey(300, 9);
    grey.push_back(4);
    auto image = ImageOf(GreyPicture(301, 1, grey), PIXEL_GREY);
    CMemoryByteStream out;
    ASSERT_EQ(out.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
    ASSERT_EQ(SavePixImage(&out, image.get(), nullptr, nullptr), 0u);
    EXPECT_EQ(MemoryContents(out), PixHeader(301, 1, 8, 0) + Bytes({255, 9, 45, 9, 1, 4}));
}

TEST(PixCodecTest, RefusesImagesItCannotHold) {
    // The picture is built as grey and only relabelled as palette, so the pixel format alone has
    // to cause the refusal.
    auto palette = ImageOf(RunnyPicture(3, 2, 1, true), PIXEL_GREY);
    palette->pixelFormat = PIXEL_PALETTE;
    ImagePtr alpha(CreateRasterImage(0));
    alpha->pixelFormat = PIXEL_RGB;
    // RGB by itself can be saved, as the colour cases of the ImageMagick test show; the alpha
    // channel is what makes this image unacceptable.
    alpha->hasAlpha = 1;
    ASSERT_EQ(alpha->Create(2, 2), 1);
    for (CRasterImage* image : {palette.get(), alpha.get()}) {
        CMemoryByteStream out;
        ASSERT_EQ(out.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
        EXPECT_EQ(SavePixImage(&out, image, nullptr, nullptr), ERR_UNSUPPORTED);
    }
}

// What we write, we read back to the same pixels, and so does ImageMagick for colour files. Its
// 8-bit reader scales the grey index to 16 bits and cannot be the oracle of grey files; "[0]"
// keeps it from taking whatever follows the last row for a further image's header.
TEST(PixCodecTest, ImageMagickReadsWhatWeWrite) {
    // Widths 300 and 513 exceed the 255 pixels one packet can hold, so a long run has to be split
    // and joined again; the other sizes cover a single pixel and a tall, narrow picture.
    struct Case {
        int32_t width, height;
        bool grey;
    } cases[] = {{1, 1, true}, {300, 7, true}, {513, 5, false}, {17, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The third argument differs for each size, for example 1 * 31 + 1 = 32, and is the same
        // on each run, so a failure can be repeated.
        RgbPicture picture = RunnyPicture(c.width, c.height, c.width * 31 + c.height, c.grey);
        auto image = ImageOf(picture, c.grey ? PIXEL_GREY : PIXEL_RGB);
        std::string path = UniqueTestPath(".pix");
        {
            CMemoryByteStream out;
            ASSERT_EQ(out.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
            FormatEntry entry;
            // Saving goes through the registry entry, which also checks that FILETYPE_PIX is
            // connected to a working CanSave and Save.
            GetFormatEntry(&entry, FILETYPE_PIX);
            ASSERT_EQ(entry.CanSave(image.get()), 1);
            ASSERT_EQ(entry.Save(&out, image.get(), nullptr, nullptr), 0u);
            ASSERT_TRUE(WriteWholeFile(path, MemoryContents(out)));
            Loaded back = LoadBytes(LoadPixImage, MemoryContents(out));
            ASSERT_EQ(back.result, 0u);
            EXPECT_EQ(back.image->pixelFormat, c.grey ? PIXEL_GREY : PIXEL_RGB);
            EXPECT_EQ(PictureOf(back.image.get()), picture);
        }
        // Grey files have been checked by our own reader above and stop here.
        if (c.grey)
            continue;
        EXPECT_EQ(NetpbmOutput({tool::kConvert, "pix:" + path + "[0]", "-depth", "8", "ppm:-"}),
                  picture);
    }
}

TEST(DcxDirectoryTest, ReadsPageOffsets) {
    // Builds a table with all DCX_MAX_PAGES entries used and no zero at the end. Entry i - 1 holds
    // i * 16, so the last one is DCX_MAX_PAGES * 16.
    std::string full = Le32(DCX_MAGIC);
    for (uint32_t i = 1; i <= DCX_MAX_PAGES; i++)
        full += Le32(i * 16);
    // Offsets are 32-bit, low byte first, and a zero ends the list, so the text after it is not
    // taken for a page. Two bytes of magic count as an early end of file, not as a wrong magic.
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
        std::vector<uint32_t> offsets;
    } cases[] = {
        {"two pages",
         Le32(DCX_MAGIC) + Le32(0x400) + Le32(0x900) + Le32(0) + "pcx",
         0,
         {0x400, 0x900}},
        {"ends after the magic", Le32(DCX_MAGIC), ERROR_HANDLE_EOF, {}},
        {"ends before the terminator", Le32(DCX_MAGIC) + Le32(0x400), ERROR_HANDLE_EOF, {}},
        {"wrong magic", Le32(DCX_MAGIC + 1) + Le32(0x400) + Le32(0), ERR_PCX_BAD_HEADER, {}},
        {"short magic", Bytes({1, 2}), ERROR_HANDLE_EOF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = MemoryOver(c.bytes);
        DcxDirectory directory;
        EXPECT_EQ(ReadDcxDirectory(&directory, stream.get()), c.result);
        // The file length is filled in even when reading the table fails.
        EXPECT_EQ(directory.fileLength, static_cast<int64_t>(c.bytes.size()));
        ASSERT_EQ(directory.count, static_cast<int32_t>(c.offsets.size()));
        // Failure leaves no partial result: in the case without a terminator one offset precedes
        // the end of the data, yet count is 0 and offsets is null.
        EXPECT_EQ(directory.offsets == nullptr, c.result != 0);
        for (int32_t i = 0; i < directory.count; i++)
            EXPECT_EQ(directory.offsets[i], c.offsets[i]);
        // Freeing must also work on a directory whose read failed, and it leaves offsets null.
        FreeDcxDirectory(&directory);
        EXPECT_EQ(directory.offsets, nullptr);
    }
    // A full table needs no terminator; the stream stands after the last entry.
    auto stream = MemoryOver(full + "rest");
    DcxDirectory directory;
    ASSERT_EQ(ReadDcxDirectory(&directory, stream.get()), 0u);
    EXPECT_EQ(directory.count, DCX_MAX_PAGES);
    EXPECT_EQ(directory.offsets[DCX_MAX_PAGES - 1], DCX_MAX_PAGES * 16u);
    // Reading must stop right after the last entry; looking for a terminator would consume the
    // four bytes of "rest".
    EXPECT_EQ(stream->Tell(), static_cast<int64_t>(full.size()));
    FreeDcxDirectory(&directory);
    // A null directory is accepted and ignored.
    FreeDcxDirectory(nullptr);
}

} // namespace pix_test
} // namespace
