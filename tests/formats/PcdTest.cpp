/*
 * Tests the PCD reader on packs written by ImageMagick and on packs laid out byte by byte.
 * ImageMagick's decoding serves as the reference for real pictures, within a tolerance. The
 * hand-made Pack gives exact control of resolution code, orientation, base images and residual
 * rows, so turned, damaged, cut and incomplete files have pixels that can be worked out
 * beforehand. Most loads run through LoadPcd, which returns image and result together; one case
 * drives the reader directly, in the order header, rows, free. Progress steps and the codes for a
 * cancelled load are checked at the end.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/pcd/PcdCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/CodecOracle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace pcd_test {

using codectest::ImageRgbBytes;
using codectest::LargestSampleDifference;
using codectest::LoadFromBytes;
using codectest::MagickPixelsJob;

constexpr size_t kSector = 2048;

// The share of samples that differ by more than the limit.
double ShareAbove(const std::string& a, const std::string& b, int limit) {
    // Pictures of different size, or empty ones, count as wholly different, so a failed load
    // cannot pass a check for a small share.
    if (a.size() != b.size() || a.empty())
        return 1;
    size_t above = 0;
    // Samples go through uint8_t because char may be signed: 0xFF against 0 has to differ by 255,
    // not by 1.
    for (size_t i = 0; i < a.size(); i++)
        above += std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])) > limit;
    return static_cast<double>(above) / a.size();
}

struct Loaded {
    ImagePtr image;
    uint32_t result;
};

// The image comes back also when the load fails, so callers check the result before they look at
// pixels.
Loaded LoadPcd(const std::string& bytes, int32_t loadFlags = 0, CProgressSink* progress = nullptr) {
    Loaded loaded{NewImage(PIXEL_ANY, 1, loadFlags), 0};
    loaded.result = LoadFromBytes(LoadPcdImage, bytes, loaded.image.get(), progress);
    return loaded;
}

// A pack built by hand: the header (resolution code, orientation, sector of resolution 4) and
// the three base images with Y, C1 and C2 given per luma sample position.
struct Pack {
    std::string bytes;

    // 384 sectors hold exactly the three base images, the last of which starts at sector 96 and
    // takes 288. The resolution code sits above the two orientation bits: code 1 with orientation
    // 2 gives 6. The sector number is stored high byte first, so 5000 = 0x1388 becomes 0x13, 0x88.
    Pack(int code, int orientation, int sector4 = 0) : bytes(384 * kSector, '\0') {
        std::memcpy(&bytes[2048], "PCD_IPI", 7);
        bytes[3586] = static_cast<char>(code << 2 | orientation);
        bytes[3587] = static_cast<char>(sector4 >> 8);
        bytes[3588] = static_cast<char>(sector4);
        bytes[3593] = 1;
    }
    template <typename Y> void FillBases(Y luma, uint8_t c1, uint8_t c2) {
        // Starting sectors of the 192x128, 384x256 and 768x512 images. Two rows of luma share one
        // row each of C1 and C2 at half width, so a pair takes 3 * w bytes. The smallest image
        // needs 64 * 576 = 36864 bytes, 18 sectors, and ends before sector 22.
        const size_t sectors[3] = {4, 23, 96};
        for (int b = 0; b < 3; b++) {
            const int w = 192 << b, h = 128 << b;
            size_t at = sectors[b] * kSector;
            for (int pair = 0; pair < h / 2; pair++) {
                for (int row = 2 * pair; row < 2 * pair + 2; row++)
                    for (int x = 0; x < w; x++)
                        bytes[at++] = static_cast<char>(luma(x, row, w, h));
                bytes.replace(at, w / 2, w / 2, static_cast<char>(c1));
                at += w / 2;
                bytes.replace(at, w / 2, w / 2, static_cast<char>(c2));
                at += w / 2;
            }
        }
    }
    // Resolution 3's table: the 1-bit code 0 adds 10; codes starting with 1 are invalid.
    // Then the residual rows given, each a sync, its header and 1536 codes (0 bits, or a 1 bit
    // first for a damaged row).
    void AddResolution3(const std::vector<int>& rows, int damagedRow = -1) {
        // The table fills sector 388 and the rows start at sector 389, whatever their number. The
        // call therefore belongs after FillBases and is made once per pack.
        bytes.resize(388 * kSector, '\0');
        std::string table = {0, 0, 0, 0, 10};
        table.resize(kSector, '\0');
        bytes += table;
        for (int row : rows) {
            // Three sync bytes, then twice the row number as 16 bits, high byte first. Row 517
            // gives 1034 = 0x040A, so the bytes are 4 and 10.
            bytes += {'\xFF',
                      '\xFF',
                      '\xFE',
                      static_cast<char>(row >> 7),
                      static_cast<char>((row & 0x7F) << 1),
                      0};
            // 1536 codes of one bit fill 192 bytes, which with the 6 bytes before them makes 198
            // per row. Setting the top bit of the first byte makes the very first code invalid.
            std::string codes(1536 / 8, '\0');
            if (row == damagedRow)
                codes[0] = '\x80';
            bytes += codes;
        }
    }
};

std::vector<int> AllRows(int count) {
    std::vector<int> rows(count);
    for (int i = 0; i < count; i++)
        rows[i] = i;
    return rows;
}

std::string RowOf(const std::string& rgb, int width, int row) {
    return rgb.substr(static_cast<size_t>(row) * width * 3, static_cast<size_t>(width) * 3);
}

// The colour models agree to a level. ImageMagick spreads chroma between samples in its own
// way, so where the colour changes fast a few samples differ more: a grey picture must match
// closely everywhere, a coloured one nearly everywhere.
TEST(PcdReader, ImageMagickPacksAtEveryResolution) {
    const char* const kPictures[] = {"gradient:white-black", "radial-gradient:yellow-navy"};
    struct Case {
        const char* name;
        int32_t resolution; // -1: through LoadPcdImage with LOADFLAG_SUBIMAGE, 4: without
        int32_t width, height;
        const char* frame; // ImageMagick's scene of that size
    } const kCases[] = {
        {"sub-image flag", -1, 192, 128, "[1]"},
        {"resolution 1", 1, 384, 256, "[2]"},
        {"highest in a pack of three", 4, 768, 512, "[3]"},
    };
    // One convert writes both packs and reads every scene of them.
    std::vector<MagickJob> jobs;
    // Packs are indexed by picture and scenes by picture and case, and the checking loops below
    // walk them in the same order. Each job reads what an earlier one wrote: picture to PPM, PPM
    // to pack, pack to raw RGB.
    std::vector<std::string> packs;
    std::vector<std::vector<std::string>> scenes;
    for (const char* picture : kPictures) {
        std::string ppm = UniqueTestPath(".ppm");
        packs.push_back(UniqueTestPath(".pcd"));
        jobs.push_back({Argv{"-size", "300x200", picture}, ppm});
        jobs.push_back({Argv{ppm}, "pcd:" + packs.back()});
        scenes.emplace_back();
        for (const auto& c : kCases) {
            scenes.back().push_back(UniqueTestPath(".rgb"));
            jobs.push_back(MagickPixelsJob({packs.back() + c.frame, "rgb"}, scenes.back().back()));
        }
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (size_t p = 0; p < std::size(kPictures); p++) {
        // Only the grey gradient's name starts with g; the other picture starts with r.
        const bool grey = kPictures[p][0] == 'g';
        const int tolerance = grey ? 2 : 32;
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(packs[p], bytes));
        for (size_t k = 0; k < std::size(kCases); k++) {
            const Case& c = kCases[k];
            std::string expected;
            ASSERT_TRUE(ReadWholeFile(scenes[p][k], expected)) << c.name;
            std::string got;
            // This resolution is asked for by setting it in the reader before ReadPcdHeader. The
            // test then checks that the header left the request as it was.
            if (c.resolution == 1) {
                CMemoryByteStream stream;
                ASSERT_EQ(stream.Open("pcd", GENERIC_READ | GENERIC_WRITE), 1);
                ASSERT_EQ(stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
                ASSERT_EQ(stream.Open("pcd", GENERIC_READ), 1);
                PcdReader reader = {};
                reader.stream = &stream;
                reader.resolution = 1;
                ASSERT_EQ(ReadPcdHeader(&reader), 1) << reader.error;
                EXPECT_EQ(reader.resolution, 1);
                // The row buffer is sized from the expected width, so a different width must stop
                // the test before any row is written.
                ASSERT_EQ(reader.outputWidth, c.width);
                std::vector<uint8_t> row(static_cast<size_t>(c.width) * 3);
                for (int32_t y = 0; y < reader.outputHeight; y++) {
                    uint8_t* rows[] = {row.data()};
                    ASSERT_EQ(ReadPcdRows(&reader, rows, 1), 1);
                    // The reader delivers blue, green, red; the reference is in RGB order.
                    for (size_t i = 0; i < row.size(); i += 3)
                        got += {static_cast<char>(row[i + 2]), static_cast<char>(row[i + 1]),
                                static_cast<char>(row[i])};
                }
                FreePcdReader(&reader);
            } else {
                Loaded loaded = LoadPcd(bytes, c.resolution < 0 ? LOADFLAG_SUBIMAGE : 0);
                ASSERT_EQ(loaded.result, 0u) << c.name;
                EXPECT_EQ(loaded.image->width, c.width) << c.name;
                EXPECT_EQ(loaded.image->rowCount, c.height) << c.name;
                EXPECT_EQ(loaded.image->pixelFormat, PIXEL_RGB);
                EXPECT_EQ(loaded.image->hasAlpha, 0);
                got = ImageRgbBytes(loaded.image.get());
            }
            EXPECT_LE(LargestSampleDifference(got, expected), tolerance) << c.name;
            EXPECT_LE(ShareAbove(got, expected, 3), 0.01) << c.name;
        }
    }
}

TEST(PcdReader, OrientationTurnsTheOutput) {
    // A picture whose samples differ by position, so every turn shows.
    Pack pack(0, 0);
    pack.FillBases([](int x, int y, int w, int) { return (x * 255 / w + y * 3) & 0xFF; }, 140, 150);
    Loaded upright = LoadPcd(pack.bytes);
    ASSERT_EQ(upright.result, 0u);
    const std::string base = ImageRgbBytes(upright.image.get());
    const int W = 768, H = 512;
    auto pixel = [&](int row, int column) {
        return base.substr((static_cast<size_t>(row) * W + column) * 3, 3);
    };
    for (int orientation = 1; orientation < 4; orientation++) {
        // The resolution code of this pack is 0, so the byte is the orientation alone.
        pack.bytes[3586] = static_cast<char>(orientation);
        Loaded turned = LoadPcd(pack.bytes);
        ASSERT_EQ(turned.result, 0u);
        const bool sideways = orientation != 2;
        const int w = sideways ? H : W, h = sideways ? W : H;
        ASSERT_EQ(turned.image->width, w);
        ASSERT_EQ(turned.image->rowCount, h);
        const std::string rgb = ImageRgbBytes(turned.image.get());
        for (int r : {0, 1, h / 2, h - 1}) {
            for (int x : {0, 5, w - 1}) {
                // Orientation 1 turns the picture a quarter counterclockwise, 2 by half, 3 a
                // quarter clockwise. With orientation 1, output row 0, column 5 comes from base
                // row 5, column 767: the right edge becomes the top row. The rows and columns
                // tried include the corners, where a position off by one would show.
                std::string expected = orientation == 1   ? pixel(x, W - 1 - r)
                                       : orientation == 2 ? pixel(H - 1 - r, W - 1 - x)
                                                          : pixel(H - 1 - x, r);
                EXPECT_EQ(rgb.substr((static_cast<size_t>(r) * w + x) * 3, 3), expected)
                    << "orientation " << orientation << " row " << r << " column " << x;
            }
        }
    }
    pack.bytes[3586] = 1;
    Loaded small = LoadPcd(pack.bytes, LOADFLAG_SUBIMAGE);
    ASSERT_EQ(small.result, 0u);
    EXPECT_EQ(small.image->width, 128);
    EXPECT_EQ(small.image->rowCount, 192);
}

TEST(PcdReader, NeutralColoursSpanBlackToWhite) {
    for (int level : {0, 255}) {
        Pack pack(0, 0);
        // 156 and 137 are the neutral values of C1 and C2: with them luma 0 must give pure black
        // and 255 pure white in every sample.
        pack.FillBases([level](int, int, int, int) { return level; }, 156, 137);
        Loaded loaded = LoadPcd(pack.bytes, LOADFLAG_SUBIMAGE);
        ASSERT_EQ(loaded.result, 0u);
        const std::string rgb = ImageRgbBytes(loaded.image.get());
        EXPECT_EQ(rgb, std::string(rgb.size(), static_cast<char>(level)));
    }
}

TEST(PcdReader, ResidualsOfResolution3) {
    auto flat = [](int level) { return [level](int, int, int, int) { return level; }; };
    Pack plain(0, 0);
    // A luma of 100 plus the residual of 10 must look like a base image of luma 110 with the same
    // chroma. The two flat packs therefore supply the expected colours, and no conversion formula
    // is repeated here.
    plain.FillBases(flat(110), 150, 140);
    Pack lower(0, 0);
    lower.FillBases(flat(100), 150, 140);
    const std::string row110 = RowOf(ImageRgbBytes(LoadPcd(plain.bytes).image.get()), 768, 0);
    const std::string row100 = RowOf(ImageRgbBytes(LoadPcd(lower.bytes).image.get()), 768, 0);
    // If both rows were equal, the cases below could not tell a corrected row from an untouched
    // one.
    ASSERT_NE(row110, row100);
    // Resolution 3 doubles 768 pixels to 1536: each output row is the base colour, twice.
    auto doubled = [](const std::string& row) {
        std::string out;
        for (size_t i = 0; i < row.size(); i += 3)
            out += row.substr(i, 3) + row.substr(i, 3);
        return out;
    };

    struct Case {
        const char* name;
        std::vector<int> rows;
        int damagedRow;
        // The cut lies 50 bytes into the record of row 700, after its 6-byte header and 44 bytes
        // of codes. The row is still expected to be plain over its full width, so a partly read
        // row is not applied, and the load succeeds.
        size_t cutTo;           // 0: the whole stream
        bool (*plain)(int row); // rows left as the interpolation of the base image
    } const kCases[] = {
        {"every row", AllRows(1024), -1, 0, [](int) { return false; }},
        {"an invalid code", AllRows(1024), 517, 0, [](int row) { return row == 517; }},
        {"rows missing from the stream",
         {0, 1, 2, 1000},
         -1,
         0,
         [](int row) { return row > 2 && row != 1000; }},
        {"stream cut in row 700", AllRows(1024), -1, 389 * kSector + 700 * 198 + 50,
         [](int row) { return row >= 700; }},
    };
    for (const auto& c : kCases) {
        Pack pack(1, 0);
        pack.FillBases(flat(100), 150, 140);
        pack.AddResolution3(c.rows, c.damagedRow);
        if (c.cutTo != 0)
            pack.bytes.resize(c.cutTo);
        Loaded loaded = LoadPcd(pack.bytes);
        ASSERT_EQ(loaded.result, 0u) << c.name;
        ASSERT_EQ(loaded.image->width, 1536) << c.name;
        ASSERT_EQ(loaded.image->rowCount, 1024) << c.name;
        const std::string rgb = ImageRgbBytes(loaded.image.get());
        // The rows lie on both sides of each change: 2 and 3, 699 and 700, and 1000 between two
        // missing neighbours. Rows around the damaged one show that decoding picks up again at the
        // next sync.
        for (int row : {0, 2, 3, 517, 600, 699, 700, 701, 999, 1000, 1001, 1023})
            EXPECT_EQ(RowOf(rgb, 1536, row), doubled(c.plain(row) ? row100 : row110))
                << c.name << " row " << row;
    }

    // A pack that offers resolution 4 whose tables lie beyond the file comes at resolution 3.
    Pack pack(2, 0, 5000);
    pack.FillBases(flat(100), 150, 140);
    pack.AddResolution3(AllRows(1024));
    Loaded loaded = LoadPcd(pack.bytes);
    ASSERT_EQ(loaded.result, 0u);
    EXPECT_EQ(loaded.image->width, 1536);
    EXPECT_EQ(RowOf(ImageRgbBytes(loaded.image.get()), 1536, 5), doubled(row110));
}

TEST(PcdReader, ErrorsAndProgress) {
    Pack pack(0, 0);
    pack.FillBases([](int, int, int, int) { return 50; }, 156, 137);
    std::string noSignature = pack.bytes;
    noSignature[2048] = 'X';
    std::string badByte = pack.bytes;
    badByte[3593] = 2;
    // The header case stops short of three sectors (6144 bytes). 100 sectors end inside the
    // 768x512 image, which starts at 96, but 23 sectors hold all of the smallest one, so the
    // sub-image still loads.
    struct Case {
        const char* name;
        std::string bytes;
        int32_t flags;
        uint32_t result;
    } const kCases[] = {
        {"header cut short", pack.bytes.substr(0, 6000), 0, ERROR_HANDLE_EOF},
        {"no signature", noSignature, 0, ERR_UNSUPPORTED},
        {"byte 3593 above 1", badByte, 0, ERR_UNSUPPORTED},
        {"base cut short", pack.bytes.substr(0, 100 * kSector), 0, ERROR_HANDLE_EOF},
        {"sub-image of a short file", pack.bytes.substr(0, 23 * kSector), LOADFLAG_SUBIMAGE, 0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(LoadPcd(c.bytes, c.flags).result, c.result) << c.name;

    codectest::ScriptedProgress progress;
    Loaded loaded = LoadPcd(pack.bytes, LOADFLAG_SUBIMAGE, &progress);
    ASSERT_EQ(loaded.result, 0u);
    // Base rows in pairs, the final upsampling of two chroma planes, then the output rows.
    EXPECT_EQ(progress.begins, std::vector<int32_t>{64 + 128 + 128});
    EXPECT_EQ(progress.steps.size(), 64u + 2 * 64 + 128);
    codectest::ScriptedProgress cancelInDecoding;
    // The code depends on the phase. Step 10 falls into the decoding of row pairs, step 197 into
    // the output rows after the 192 steps of decoding and upsampling.
    cancelInDecoding.cancelAtStep = 10;
    EXPECT_EQ(LoadPcd(pack.bytes, LOADFLAG_SUBIMAGE, &cancelInDecoding).result, ERR_READ_CANCELLED);
    codectest::ScriptedProgress cancelInRows;
    cancelInRows.cancelAtStep = 64 + 128 + 5;
    EXPECT_EQ(LoadPcd(pack.bytes, LOADFLAG_SUBIMAGE, &cancelInRows).result, ERR_CANCELLED);

    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_PCD);
    EXPECT_EQ(entry.Load, LoadPcdImage);
    EXPECT_EQ(entry.Save, nullptr);
}

} // namespace pcd_test
} // namespace
