/*
 * Checks reading and writing of PIC files held in memory as byte strings. Header, Packets and
 * hand-written row data are joined into one file, LoadPic decodes it and hands back the image with
 * the result code, and the tests compare the pixels as a flat byte string. The reader tests pass
 * one small picture through different packet layouts, then try overlong runs and damaged files.
 * The writer tests compare the saved bytes with the same Header helper and load them again; the
 * last one also drives the codec directly, between InitPicCodec and FreePicCodec.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/pic/PicCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace pic_test {

using codectest::ImageRgbBytes;
using codectest::LoadFromBytes;

// The 104-byte header with the given size and fields value.
std::string Header(int width, int height, int fields = 3) {
    // The parts add up to 104 bytes: 8 at the start, 80 zeros, PICT at offset 88, width at 92,
    // height at 94 and fields at 100. The Errors test patches bytes 0 and 88, so the order matters
    // there.
    std::string header = Bytes({0x53, 0x80, 0xF6, 0x34, 0x40, 0x60, 0x01, 0xA3});
    header += std::string(80, '\0') + "PICT";
    header += Bytes({width >> 8, width & 0xFF, height >> 8, height & 0xFF, 0x3F, 0x80, 0, 0,
                     fields >> 8, fields & 0xFF, 0, 0});
    return header;
}

// One entry of the packet chain. The low bits of type choose the encoding (0 raw, 1 pure runs, 2
// mixed runs); mask names the channels carried: 0x80 red, 0x40 green, 0x20 blue, 0x10 alpha.
struct Packet {
    int type;
    int mask;
    int bits = 8;
};

std::string Packets(const std::vector<Packet>& packets) {
    std::string out;
    // The first byte of an entry is 1 while another entry follows and 0 on the last, which is how
    // the reader finds the end of the chain. An empty list gives no bytes.
    for (size_t i = 0; i < packets.size(); i++)
        out += Bytes(
            {i + 1 < packets.size() ? 1 : 0, packets[i].bits, packets[i].type, packets[i].mask});
    return out;
}

struct Loaded {
    ImagePtr image;
    uint32_t result;
};

Loaded LoadPic(const std::string& bytes, int32_t alpha = 0) {
    Loaded loaded{NewImage(PIXEL_ANY, alpha), 0};
    loaded.result = LoadFromBytes(LoadPicImage, bytes, loaded.image.get());
    return loaded;
}

// A failed load is recorded as a test failure and yields an empty string, so pixels are read only
// after success. A non-zero alpha adds a fourth byte per pixel.
std::string RgbOf(const std::string& bytes, int32_t alpha = 0) {
    Loaded loaded = LoadPic(bytes, alpha);
    EXPECT_EQ(loaded.result, 0u);
    return loaded.result == 0 ? ImageRgbBytes(loaded.image.get(), alpha != 0) : "";
}

std::string Repeat(const std::string& pixel, int count) {
    std::string out;
    for (int i = 0; i < count; i++)
        out += pixel;
    return out;
}

// Files of 4 x 2 pixels in every packet layout and encoding; each holds the same picture:
// row 0 red, red, green, blue; row 1 four grey pixels (alpha 9 where a file has alpha).
TEST(PicReader, PacketLayoutsAndEncodings) {
    const std::string expected =
        Bytes({255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}) + Repeat(Bytes({7, 7, 7}), 4);
    const int E = 0xE0;
    // Pure runs put a count before the colour: 2 red, 1 green, 9 blue cut to the one pixel left,
    // 200 grey cut to 4. In mixed runs a count byte below 128 announces that many plus one literal
    // pixels, so 1 means two; above 128 it repeats one pixel count minus 127 times, so 129 gives
    // two and 131 four; 128 itself is followed by a 16-bit count, 0x012C being 300. With several
    // packets, a row holds the data of the first packet, then that of the next, before the next
    // row starts.
    struct Case {
        const char* name;
        std::vector<Packet> packets;
        std::string data;
        bool alpha = false;
    } const kCases[] = {
        {"one raw packet", {{0, E}}, Bytes({255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                                            7,   7, 7, 7,   7, 7, 7, 7,   7, 7, 7, 7})},
        {"pure runs, the last cut at the row end",
         {{1, E}},
         Bytes({2, 255, 0, 0, 1, 0, 255, 0, 9, 0, 0, 255, 200, 7, 7, 7})},
        {"mixed runs: literals, a short run and a counted run",
         {{2, E}},
         Bytes({129, 255, 0, 0, 1, 0, 255, 0, 0, 0, 255, 128, 1, 0x2C, 7, 7, 7})},
        // Separate mixed-run packets for red, green and blue read like one of all three.
        {"a packet per channel",
         {{2, 0x80}, {2, 0x40}, {2, 0x20}},
         Bytes({129, 255, 1, 0, 0, 129, 0, 1, 255, 0, 130, 0, 0, 255, 131, 7, 131, 7, 131, 7})},
        // Alpha read into an image that did not ask for it is consumed and dropped.
        {"alpha in its own packet",
         {{0, E}, {1, 0x10}},
         Bytes({255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 4, 9}) + std::string(12, 7) +
             Bytes({4, 9}),
         true},
        {"alpha in the colour packet",
         {{0, 0xF0}},
         Bytes({255, 0, 0, 9, 255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9}) +
             Repeat(Bytes({7, 7, 7, 9}), 4),
         true},
        {"type high bits ignored", {{0x30, E}}, Bytes({255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                                                       7,   7, 7, 7,   7, 7, 7, 7,   7, 7, 7, 7})},
    };
    for (const auto& c : kCases) {
        std::string file = Header(4, 2) + Packets(c.packets) + c.data;
        Loaded loaded = LoadPic(file);
        ASSERT_EQ(loaded.result, 0u) << c.name;
        EXPECT_EQ(loaded.image->pixelFormat, PIXEL_RGB) << c.name;
        EXPECT_EQ(loaded.image->hasAlpha, 0) << c.name;
        EXPECT_EQ(loaded.image->sourceBitsPerPixel, 24) << c.name;
        EXPECT_EQ(ImageRgbBytes(loaded.image.get()), expected) << c.name;
        const bool fileHasAlpha = c.alpha;
        // The second load asks for alpha, and hasAlpha must then follow the file: it stays 0 when
        // no packet carries that channel.
        Loaded withAlpha = LoadPic(file, 1);
        ASSERT_EQ(withAlpha.result, 0u) << c.name;
        EXPECT_EQ(withAlpha.image->hasAlpha, fileHasAlpha ? 1 : 0) << c.name;
        if (fileHasAlpha) {
            std::string rgba = ImageRgbBytes(withAlpha.image.get(), true);
            // Alpha is the last of four bytes, so it sits at index 3, 7, 11 and so on.
            for (size_t i = 3; i < rgba.size(); i += 4)
                EXPECT_EQ(rgba[i], 9) << c.name << " pixel " << i / 4;
        }
    }
}

TEST(PicReader, LongRunsStopAtTheRowEnd) {
    // 0x80 0x01 0x2C: 300 pixels of one colour, cut at the 200 of the row; the next row's data
    // follows directly.
    std::string file = Header(200, 2) + Packets({{2, 0xE0}}) +
                       Bytes({128, 1, 0x2C, 10, 20, 30, 128, 0, 200, 40, 50, 60});
    // The second row has a count of exactly 200, so a run that just fits is covered too. If the
    // 100 surplus pixels of the first run were carried over, they would show at the start of row
    // two.
    EXPECT_EQ(RgbOf(file), Repeat(Bytes({10, 20, 30}), 200) + Repeat(Bytes({40, 50, 60}), 200));
}

TEST(PicReader, Errors) {
    // Four pixels of three bytes need these 12 bytes, so the body completes a valid 2 x 2 file.
    // The 16-bit case below gets 24 bytes and cannot fail for lack of data, while 9 bytes end
    // halfway through the second row.
    const std::string body = Packets({{0, 0xE0}}) + std::string(12, '\x11');
    std::string wrongMagic = Header(2, 2) + body;
    wrongMagic[0] = 0x54;
    std::string noPict = Header(2, 2) + body;
    noPict[88] = 'X';
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    } const kCases[] = {
        {"104 bytes only", Header(2, 2), ERR_PIC_SIGNATURE},
        {"wrong magic", wrongMagic, ERR_PIC_SIGNATURE},
        {"no PICT", noPict, ERR_UNSUPPORTED},
        {"fields 0", Header(2, 2, 0) + body, ERR_PIC_FIELDS},
        {"16-bit packet", Header(2, 2) + Packets({{0, 0xE0, 16}}) + std::string(24, '\0'),
         ERR_UNSUPPORTED},
        {"blue missing", Header(2, 2) + Packets({{0, 0xD0}}) + std::string(12, '\0'),
         ERR_UNSUPPORTED},
        {"mask bit 3 set", Header(2, 2) + Packets({{0, 0xE8}}) + std::string(12, '\0'),
         ERR_UNSUPPORTED},
        {"packet type 3", Header(2, 2) + Packets({{3, 0xE0}}) + std::string(12, '\0'),
         ERR_UNSUPPORTED},
        {"chain cut short", Header(2, 2) + Bytes({1, 8, 0, 0x80, 1}), ERROR_HANDLE_EOF},
        {"rows cut short", Header(2, 2) + Packets({{0, 0xE0}}) + std::string(9, '\0'),
         ERROR_HANDLE_EOF},
        {"zero width", Header(0, 2) + body, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LoadPic(c.bytes).result, c.result) << c.name;
    // A load that only counts pages succeeds on the valid file and reports one page.
    auto counting = NewImage(PIXEL_ANY, 0, LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(LoadFromBytes(LoadPicImage, Header(2, 2) + body, counting.get()), 0u);
    EXPECT_EQ(counting->pageCount, 1);
}

TEST(PicWriter, WritesUncompressedPacketsThatReadBack) {
    for (int channels : {3, 4}) {
        rastertest::Picture picture = rastertest::RandomPicture(23, 7, channels, 255, 11);
        auto image = rastertest::MakeImage(picture, PIXEL_RGB, 8);
        std::string bytes;
        ASSERT_EQ(rastertest::SaveBytes(SavePicImage, image.get(), bytes, nullptr), 0u);
        const bool alpha = channels == 4;
        std::string expectedHeader = Header(23, 7) + (alpha ? Bytes({1, 8, 0, 0xE0, 0, 8, 0, 0x10})
                                                            : Bytes({0, 8, 0, 0xE0}));
        EXPECT_EQ(bytes.substr(0, expectedHeader.size()), expectedHeader);
        // Without alpha, 23 x 7 pixels take 483 bytes after a 108-byte header; with alpha, 644
        // bytes after 112, because the chain has a second entry.
        EXPECT_EQ(bytes.size(), expectedHeader.size() + 23u * 7 * channels);
        // The first row: red, green, blue of each pixel, then the alpha of each.
        EXPECT_EQ(static_cast<uint8_t>(bytes[expectedHeader.size()]), picture.At(0, 0, 0));
        if (alpha) {
            EXPECT_EQ(static_cast<uint8_t>(bytes[expectedHeader.size() + 23 * 3]),
                      picture.At(0, 0, 3));
        }
        // Alpha is requested in both rounds, so the three-channel file also proves that none is
        // invented.
        Loaded loaded = LoadPic(bytes, 1);
        ASSERT_EQ(loaded.result, 0u);
        EXPECT_EQ(loaded.image->hasAlpha, alpha ? 1 : 0);
        EXPECT_EQ(ImageRgbBytes(loaded.image.get(), alpha), ImageRgbBytes(image.get(), alpha));
    }
}

TEST(PicWriter, RefusesWhatItCannotWrite) {
    auto grey = rastertest::MakeImage(rastertest::RandomPicture(4, 4, 1, 255, 1), PIXEL_GREY, 8);
    std::string bytes;
    EXPECT_EQ(rastertest::SaveBytes(SavePicImage, grey.get(), bytes, nullptr), ERR_UNSUPPORTED);
    auto deep = rastertest::MakeImage(rastertest::RandomPicture(4, 4, 3, 65535, 1), PIXEL_RGB, 16);
    EXPECT_EQ(rastertest::SaveBytes(SavePicImage, deep.get(), bytes, nullptr), ERR_UNSUPPORTED);

    CMemoryByteStream stream;
    ASSERT_EQ(stream.Open("pic", GENERIC_READ | GENERIC_WRITE), 1);
    // Filling the codec by hand tests the header writer without an image. The stream is declared
    // first and so outlives the codec that points to it.
    PicCodec codec;
    InitPicCodec(&codec);
    codec.stream = &stream;
    codec.pixelFormat = PIXEL_RGB;
    codec.bitsPerChannel = 8;
    // 65536 needs 17 bits but the header field has 16; its low 16 bits alone would read as width
    // 0.
    codec.width = 65536;
    codec.height = 1;
    EXPECT_EQ(WritePicHeader(&codec), 0);
    EXPECT_EQ(codec.error, ERR_UNSUPPORTED);
    // The codec is reused, so the second failure must replace the error left by the first.
    codec.width = 0;
    EXPECT_EQ(WritePicHeader(&codec), 0);
    EXPECT_EQ(codec.error, static_cast<uint32_t>(ERROR_NOT_READY));
    FreePicCodec(&codec);

    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_SOFTIMAGE_PIC);
    EXPECT_EQ(entry.Load, LoadPicImage);
    EXPECT_EQ(entry.Save, SavePicImage);
}

} // namespace pic_test
} // namespace
