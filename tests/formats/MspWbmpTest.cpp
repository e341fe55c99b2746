/*
 * Checks the readers and writers of two black-and-white formats, MSP and WBMP, from both ends.
 * Small files are put together byte by byte and loaded from memory, and the rows or the error code
 * are compared; images go the other way and the saved bytes are compared. Random pictures then
 * make round trips, through the MSP writer and reader and, for WBMP, through the Netpbm tools. The
 * MSP builders always compute a right checksum, so a test that wants a damaged header has to spoil
 * it afterwards.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/msp/MspCodec.h"
#include "formats/wbmp/WbmpCodec.h"
#include "platform/win32/WinError.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace msp_wbmp_test {

using namespace rastertest;

// An MSP header built from the format's layout, with its checksum right.
std::string MspHeader(const char* key, int width, int height) {
    std::string header(32, '\0');
    // The key chooses the layout: after "DanM" the rows are stored as they are, after "LinS" come
    // a row map and packets.
    header.replace(0, 4, key);
    PatchLe16(header, 4, width);
    PatchLe16(header, 6, height);
    PatchLe16(header, 8, 3); // aspect and printer fields: the reader ignores them
    PatchLe16(header, 18, 7);
    int sum = 0;
    // Covers bytes 0 to 23, so it must run after the fields above are set; the result goes into
    // bytes 24 and 25.
    for (size_t i = 0; i < 24; i += 2)
        sum ^= Le16At(header, i);
    PatchLe16(header, 24, sum);
    return header;
}

// A version-2 file: header, the row map of each row's packet bytes, the packets.
std::string MspVersion2(int width, const std::vector<std::string>& rows) {
    // The number of strings becomes the height. The map takes two bytes a row, so with four rows
    // the packets start at 32 + 8 = 40, and a row's packets must stay below 65536 bytes.
    std::string file = MspHeader("LinS", width, static_cast<int>(rows.size()));
    std::string map(rows.size() * 2, '\0');
    for (size_t i = 0; i < rows.size(); i++)
        PatchLe16(map, i * 2, static_cast<int>(rows[i].size()));
    file += map;
    for (const auto& row : rows)
        file += row;
    return file;
}

// A bilevel image whose rows hold the given bytes.
ImagePtr BilevelImage(int32_t width, const std::vector<std::string>& rows) {
    // Callers give rows of (width + 7) / 8 bytes, such as two for a width of 12, because the rows
    // are simply joined end to end.
    std::string bytes;
    for (const std::string& row : rows)
        bytes += row;
    return MakeImage(PIXEL_BILEVEL, 0, width, static_cast<int32_t>(rows.size()),
                     {bytes.begin(), bytes.end()}, 1);
}

// The rows of a loaded bilevel image as bytes.
std::vector<std::string> RowStrings(CRasterImage* image) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image->rowCount; y++) {
        const uint8_t* row = LockRowForRead(image, y);
        // Only the bytes that hold pixels are copied, by count, so zero bytes are kept and any
        // padding of the row stays out of the comparison.
        rows.emplace_back(reinterpret_cast<const char*>(row), (image->width + 7) / 8);
    }
    return rows;
}

// PIXEL_ANY lets the image keep the file's own format, so RowStrings can read packed bits from it.
const LoadRequest kBilevel{PIXEL_ANY, 0, 8};

// A random black-and-white picture as grey 0/1 (a PBM's maxval).
Picture RandomBits(int32_t width, int32_t height, uint32_t seed) {
    return RandomPicture(width, height, 1, 1, seed);
}

TEST(Msp, HeaderChecksumGuardsEveryHeaderByte) {
    std::string file = MspHeader("DanM", 8, 1) + Bytes({0xA5});
    uint32_t result;
    auto image = LoadBytes(LoadMspImage, file, kBilevel, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(RowStrings(image.get())[0], Bytes({0xA5}));
    // Starts at 4 because a changed key is answered with ERR_MSP_FORMAT instead, and ends at 25,
    // the checksum's own last byte. Flipping one bit always changes the exclusive or. A width of 8
    // becomes 24 at byte 4, which one data byte cannot fill, yet the checksum error must come
    // first.
    for (size_t at = 4; at < 26; at++) {
        std::string damaged = file;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        LoadBytes(LoadMspImage, damaged, kBilevel, &result);
        EXPECT_EQ(result, ERR_MSP_CORRUPT) << "byte " << at;
    }
}

TEST(Msp, RefusesWhatIsNotAnMspFile) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    };
    // The sizes miss by known amounts: 31 of 32 header bytes, 150 of the 200 map bytes that 100
    // rows need, and 7 of the 8 bytes in four rows of two.
    const Case kCases[] = {
        {"unknown key", MspHeader("DanX", 8, 1) + "x", ERR_MSP_FORMAT},
        {"short header", MspHeader("LinS", 8, 1).substr(0, 31), ERR_MSP_FORMAT},
        {"row map beyond the file", MspHeader("LinS", 8, 100) + std::string(150, '\0'),
         ERR_MSP_CORRUPT},
        {"version-1 rows missing", MspHeader("DanM", 16, 4) + std::string(7, '\0'),
         ERROR_HANDLE_EOF},
    };
    for (const Case& c : kCases) {
        uint32_t result;
        LoadBytes(LoadMspImage, c.bytes, kBilevel, &result);
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(Msp, Version2PacketsStayInsideTheirRow) {
    // Two bytes a row: a fill of 5 and a literal of 3 both reach past the row's end; what is
    // beyond it is dropped and the next row starts at its own packet.
    std::string file = MspVersion2(16, {Bytes({0, 5, 0xAA}), Bytes({3, 1, 2, 3}),
                                        Bytes({1, 0x11, 0, 1, 0x22}), Bytes({0, 2, 0x0F})});
    uint32_t result;
    auto image = LoadBytes(LoadMspImage, file, kBilevel, &result);
    ASSERT_EQ(result, 0u);
    // A packet that starts with 0 is a fill, a count and a value; any other first byte is the
    // number of literal bytes after it. Row 2 mixes both: one literal 0x11, then a fill of one
    // 0x22.
    const std::vector<std::string> expected = {Bytes({0xAA, 0xAA}), Bytes({1, 2}),
                                               Bytes({0x11, 0x22}), Bytes({0x0F, 0x0F})};
    EXPECT_EQ(RowStrings(image.get()), expected);
}

TEST(Msp, Version2RowsEndingEarlyAreBlackNotStale) {
    // The second row promises three literal bytes and the file ends after one. The load reports
    // the end of the file but still returns the image, and the missing byte must be 0, not the
    // 0xFF left from the row before.
    std::string file = MspVersion2(16, {Bytes({1, 0xFF, 1, 0xFF}), Bytes({3, 0xFF})});
    uint32_t result;
    auto image = LoadBytes(LoadMspImage, file, kBilevel, &result);
    EXPECT_EQ(result, ERROR_HANDLE_EOF);
    ASSERT_EQ(image->rowCount, 2);
    EXPECT_EQ(RowStrings(image.get())[1], Bytes({0xFF, 0}));
}

TEST(Msp, Version2EncodesRunsAndLiteralsIntoTheRowMap) {
    std::string row300(300, '\x5A');
    // Four zeros become a fill, the lone 0xFF a literal and the three 0x12 a fill: 3 + 2 + 3 = 8
    // bytes, the value of the map's only entry at 32. No options are given, and version 2 is the
    // result.
    auto image = BilevelImage(64, {Bytes({0, 0, 0, 0, 0xFF, 0x12, 0x12, 0x12})});
    std::string file;
    ASSERT_EQ(SaveBytes(SaveMspImage, image.get(), file, nullptr), 0u);
    EXPECT_EQ(file.substr(0, 4), "LinS");
    EXPECT_EQ(Le16At(file, 32), 8);
    EXPECT_EQ(file.substr(34), Bytes({0, 4, 0, 1, 0xFF, 0, 3, 0x12}));

    auto wide = BilevelImage(2400, {row300, row300});
    ASSERT_EQ(SaveBytes(SaveMspImage, wide.get(), file, nullptr), 0u);
    EXPECT_EQ(Le16At(file, 32), 6);
    EXPECT_EQ(Le16At(file, 34), 6);
    // A fill counts to 255 at most, so 300 equal bytes split into 255 + 45 (0x2D), six bytes a
    // row. Two map entries push the packets to 36.
    EXPECT_EQ(file.substr(36), Bytes({0, 0xFF, 0x5A, 0, 0x2D, 0x5A, 0, 0xFF, 0x5A, 0, 0x2D, 0x5A}));
}

TEST(Msp, WriterHeaderAndVersionChoice) {
    auto image = BilevelImage(12, {Bytes({0xF0, 0x30}), Bytes({0x0F, 0xC0})});
    // 0 selects version 1; the 7 further down must give version 2, just as passing no options
    // does.
    MspSaveOptions version1{0};
    std::string file;
    ASSERT_EQ(SaveBytes(SaveMspImage, image.get(), file, &version1), 0u);
    // Aspect, printer aspect and printer size all say the image's size; the corrections are 0.
    std::string expected =
        Bytes({'D', 'a', 'n', 'M', 12, 0, 2, 0, 12, 0, 2, 0, 12, 0, 2, 0, 12, 0, 2, 0, 0, 0, 0, 0});
    // The four pairs of 12 and 2 cancel out, which leaves the key's words: 0x6144 ^ 0x4D6E =
    // 0x2C2A, stored as 0x2A, 0x2C.
    int sum = 0;
    for (size_t i = 0; i < 24; i += 2)
        sum ^= Le16At(expected, i);
    expected += Bytes({sum & 0xFF, sum >> 8, 0, 0, 0, 0, 0, 0, 0xF0, 0x30, 0x0F, 0xC0});
    EXPECT_EQ(file, expected);

    MspSaveOptions version2{7};
    ASSERT_EQ(SaveBytes(SaveMspImage, image.get(), file, &version2), 0u);
    EXPECT_EQ(file.substr(0, 4), "LinS");
}

TEST(Msp, RoundTripsBothVersionsAsBilevelAndRgb) {
    // A width of 37 needs five bytes a row and leaves three bits over, so a mistake at the row's
    // end would show.
    const Picture bits = RandomBits(37, 9, 5);
    auto image = MakeImage(bits, PIXEL_BILEVEL, 1);
    MspSaveOptions version1{0};
    // The casts give both entries one type, which the braced list needs; the null pointer stands
    // for the default, version 2.
    for (const void* options :
         {static_cast<const void*>(&version1), static_cast<const void*>(nullptr)}) {
        std::string file;
        ASSERT_EQ(SaveBytes(SaveMspImage, image.get(), file, options), 0u);
        for (int32_t format : {PIXEL_ANY, PIXEL_RGB}) {
            SCOPED_TRACE(testing::Message() << file.substr(0, 4) << " as " << format);
            uint32_t result;
            auto loaded = LoadBytes(LoadMspImage, file, {format, 0, 8}, &result);
            ASSERT_EQ(result, 0u);
            EXPECT_EQ(loaded->pixelFormat, format == PIXEL_RGB ? PIXEL_RGB : PIXEL_BILEVEL);
            EXPECT_EQ(loaded->sourceBitsPerPixel, 1);
            // The picture was made with samples 0 and 1, while a loaded image is compared on the
            // scale of 0 to 255.
            Picture expected = Rescaled(bits, 255);
            if (format == PIXEL_RGB)
                expected = AsRgb(expected);
            EXPECT_EQ(ImagePicture(loaded.get()).samples, expected.samples);
        }
    }
}

// Neither writer converts: an 8-bit grey image is refused with ERR_UNSUPPORTED.
TEST(MspWbmp, WritersTakeOnlyOneBitImages) {
    const Picture grey = RandomPicture(4, 4, 1, 255, 1);
    auto image = MakeImage(grey, PIXEL_GREY, 8);
    std::string file;
    EXPECT_EQ(SaveBytes(SaveMspImage, image.get(), file, nullptr), ERR_UNSUPPORTED);
    EXPECT_EQ(SaveBytes(SaveWbmpImage, image.get(), file, nullptr), ERR_UNSUPPORTED);
}

TEST(Wbmp, WriterHeaderUsesMultiByteIntegers) {
    auto tiny = BilevelImage(1, {Bytes({0x80})});
    std::string file;
    ASSERT_EQ(SaveBytes(SaveWbmpImage, tiny.get(), file, nullptr), 0u);
    EXPECT_EQ(file, Bytes({0, 0, 1, 1, 0x80}));
    auto wide = BilevelImage(200, {std::string(25, '\x33')});
    ASSERT_EQ(SaveBytes(SaveWbmpImage, wide.get(), file, nullptr), 0u);
    // 200 is 1 x 128 + 72, so the width takes two bytes: 0x81 with the continuation bit set, then
    // 0x48. The height of 1 fits in one.
    EXPECT_EQ(file.substr(0, 5), Bytes({0, 0, 0x81, 0x48, 1}));
    EXPECT_EQ(file.size(), 5u + 25u);
}

TEST(Wbmp, RefusesOtherTypesAndEmptySizes) {
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t result;
    };
    // The refused height decodes to 0xFFFFFFFF. In the last row the width is 2^31 - 7, which is
    // allowed, but adding 7 to round up to whole bytes reaches 2^31 and would overflow a signed
    // 32-bit integer; the answer must still be a plain end of file. "rows missing" needs 3 x 2 = 6
    // bytes and has 4.
    const Case kCases[] = {
        {"type 2", Bytes({2, 0, 1, 1, 0}), ERR_WBMP_FORMAT},
        {"width 0", Bytes({0, 0, 0, 1, 0}), ERR_WBMP_FORMAT},
        {"height beyond 31 bits", Bytes({0, 0, 1, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), ERR_WBMP_FORMAT},
        {"header cut short", Bytes({0, 0, 0x81}), ERROR_HANDLE_EOF},
        {"rows missing", Bytes({0, 0, 9, 3, 0, 0, 0, 0}), ERROR_HANDLE_EOF},
        {"width 2^31 - 7, rows missing", Bytes({0, 0, 0x87, 0xFF, 0xFF, 0xFF, 0x79, 0x79}),
         ERROR_HANDLE_EOF},
    };
    for (const Case& c : kCases) {
        uint32_t result;
        LoadBytes(LoadWbmpImage, c.bytes, kBilevel, &result);
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(Wbmp, FixedHeaderExtensionBytesArePassedOver) {
    uint32_t result;
    // The high bit of 0x80 and of 0x81 says that another byte follows, and 0x00 ends the chain.
    // Only then come width 8, height 1 and the row; a reader that skipped just one byte would take
    // 0x81 for the start of the width.
    auto image =
        LoadBytes(LoadWbmpImage, Bytes({0, 0x80, 0x81, 0x00, 8, 1, 0x3C}), kBilevel, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(RowStrings(image.get())[0], Bytes({0x3C}));
}

TEST(Wbmp, ReadsWhatPbmtowbmpWrites) {
    for (int32_t format : {PIXEL_ANY, PIXEL_RGB}) {
        // The fixed seed gives both passes the same picture. 203 is above 127, so the width is a
        // two-byte integer, and it leaves five unused bits in each row.
        const Picture bits = RandomBits(203, 17, 11);
        std::string pbm = UniqueTestPath(".pbm"), wbmp = UniqueTestPath(".wbmp");
        ASSERT_TRUE(WriteWholeFile(pbm, EncodeNetpbm(bits)));
        // The tool's standard output is the WBMP file, so this reads a file that the program's own
        // writer had no part in.
        ASSERT_TRUE(WriteWholeFile(wbmp, RunToolChecked({"pbmtowbmp", pbm})));
        uint32_t result;
        auto image = LoadFile(LoadWbmpImage, wbmp, {format, 0, 8}, &result);
        ASSERT_EQ(result, 0u);
        Picture expected = Rescaled(bits, 255);
        if (format == PIXEL_RGB)
            expected = AsRgb(expected);
        EXPECT_EQ(ImagePicture(image.get()).samples, expected.samples) << format;
    }
}

TEST(Wbmp, WbmptopbmReadsWhatTheWriterSaves) {
    const Picture bits = RandomBits(130, 21, 3);
    auto image = MakeImage(bits, PIXEL_BILEVEL, 1);
    std::string wbmp = UniqueTestPath(".wbmp");
    ASSERT_EQ(SaveFile(SaveWbmpImage, image.get(), wbmp, nullptr), 0u);
    Picture decoded = DecodeToolOutput({"wbmptopbm", wbmp});
    EXPECT_EQ(decoded.width, 130);
    EXPECT_EQ(decoded.height, 21);
    // Compared without rescaling, because the tool's bitmap comes back with samples 0 and 1 like
    // the original.
    EXPECT_EQ(decoded.samples, bits.samples);
}

} // namespace msp_wbmp_test
} // namespace
