// Icon files written from a master picture: what icotool lists, each entry as ImageMagick reads
// it against the master resized, the directory's fields, the alpha threshold of the DIB entries,
// and the failures that leave the old file.
#include "formats/ico/IconWriter.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "formats/ico/IconReader.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinResource.h"
#include "processing/ColorValue.h"
#include "processing/Resample.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
namespace icon_writer_test {

// The palette depths take their colours from the resource library.
class IconWriterEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A module that is already set is kept, so this environment can run alongside other code
        // that loads the library first.
        if (GetResourceModule() == nullptr)
            SetResourceModule(LoadLibrary("orvxres.so"));
        ASSERT_NE(GetResourceModule(), nullptr);
    }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new IconWriterEnvironment);

// A 64 x 48 RGB picture of smooth colours, without alpha; its top-left 8 x 8 block is pure
// green, the colour the tests key out.
ImagePtr Picture() {
    return MakeSampledImage(ImageSpec(PIXEL_RGB), 64, 48, [](int32_t x, int32_t y, int32_t c) {
        if (x < 8 && y < 8)
            return c == 1 ? 255u : 0u;
        // The largest values are 189, 188 and 163, so no channel overflows a byte. Blue is at
        // least 100 outside the corner block, which keeps the pure green key from matching
        // anywhere else.
        return static_cast<uint32_t>(c == 0 ? 3 * x : c == 1 ? 4 * y : 100 + x);
    });
}

ImagePtr Master(const ColorValue* key) {
    ImagePtr source = Picture();
    // A null key means that nothing is keyed out. The source is released on return, so the master
    // has to stand on its own.
    ImagePtr master = NewImage(PIXEL_RGB);
    EXPECT_EQ(PrepareIconMasterImage(master.get(), source.get(), key, 0), 0u);
    return master;
}

ColorValue Green() {
    ColorValue green;
    green.model = PIXEL_RGB;
    green.green = 255;
    return green;
}

TEST(PrepareIconMasterImage, FitsCentresAndKeysThePicture) {
    const ColorValue green = Green();
    ImagePtr master = Master(&green);
    ASSERT_EQ(master->width, 256);
    ASSERT_EQ(master->rowCount, 256);
    EXPECT_EQ(master->hasAlpha, 1);
    const std::string rows = PackedRows(master.get());
    // Pixels are 4 bytes with alpha last, in rows of 256 from the top. The cast makes 255 compare
    // as 255 and not as -1 where char is signed.
    auto alphaAt = [&](int x, int y) { return static_cast<uint8_t>(rows[(y * 256 + x) * 4 + 3]); };
    // 64 x 48 becomes 256 x 192, from row 32 to row 223.
    EXPECT_EQ(alphaAt(128, 31), 0) << "above the picture";
    EXPECT_EQ(alphaAt(128, 32), 255);
    EXPECT_EQ(alphaAt(128, 223), 255);
    EXPECT_EQ(alphaAt(128, 224), 0) << "below it";
    // Scaling by 4 turns the 8 x 8 block into columns 0 to 31 and rows 32 to 63. This pixel lies
    // well inside, away from edges that resampling blends.
    EXPECT_EQ(alphaAt(8, 40), 0) << "the keyed green block";
    EXPECT_EQ(alphaAt(100, 100), 255);

    ImagePtr opaque = Master(nullptr);
    // The same pixel as in the keyed check, now opaque, so the transparency there came from the
    // key.
    EXPECT_EQ(PackedRows(opaque.get())[(40 * 256 + 8) * 4 + 3], '\xFF') << "nothing keyed";

    ImagePtr deep = MakeImage(PIXEL_RGB, 0, 4, 4, {}, 16);
    ImagePtr refused = NewImage(PIXEL_RGB);
    EXPECT_EQ(PrepareIconMasterImage(refused.get(), deep.get(), nullptr, 0), ERR_UNSUPPORTED);

    ImagePtr palette = PatternImage(PIXEL_PALETTE, 8, 0, 16, 16, 3);
    ImagePtr fromPalette = NewImage(PIXEL_RGB);
    ASSERT_EQ(PrepareIconMasterImage(fromPalette.get(), palette.get(), nullptr, 0), 0u);
    EXPECT_EQ(fromPalette->pixelFormat, PIXEL_RGB);
    // The master has an alpha channel even when its source has none and no key is given, because
    // the space around a picture that is not square must be transparent.
    EXPECT_EQ(fromPalette->hasAlpha, 1);
}

// The entries are square, so width serves as the height too. A png of 1 stores the entry as a PNG,
// and 0 stores it as a bitmap.
struct Entry {
    int width;
    int depth;
    int png;
};

// The master resized as the writer resizes it, as RGBA bytes.
std::string Resized(CRasterImage* master, int side) {
    ImagePtr resized = MakeLike(master, side, side);
    // The filter has to be the writer's own: the 24-bit and 32-bit entries are compared byte for
    // byte, and another filter would fail them.
    EXPECT_EQ(ResizeImage(resized.get(), master, RESAMPLE_CUBIC, nullptr), 0);
    std::string bgra = PackedRows(resized.get());
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    return bgra;
}

TEST(WriteIconFile, IcotoolListsEveryEntryAndEachIsTheMasterResized) {
    const ColorValue green = Green();
    ImagePtr master = Master(&green);
    const std::vector<Entry> entries = {{16, 4, 0}, {32, 8, 0}, {48, 24, 0}, {256, 32, 1}};
    std::vector<IconFormat> formats;
    for (const Entry& e : entries)
        formats.push_back({e.width, e.width, e.depth, e.png});
    const std::string path = UniqueTestPath(".ico");
    ASSERT_EQ(WriteIconFile(path.c_str(), formats.data(), static_cast<int32_t>(formats.size()),
                            master.get()),
              0u);
    const std::string listing = RunToolChecked({"icotool", "-l", path});
    for (const Entry& e : entries) {
        const std::string w = std::to_string(e.width);
        EXPECT_NE(listing.find("--width=" + w + " --height=" + w +
                               " --bit-depth=" + std::to_string(e.depth)),
                  std::string::npos)
            << listing;
    }

    const std::string folder = UniqueTestPath("-entries");
    ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
    RunToolChecked({"icotool", "-x", "-o", folder, path});
    std::vector<MagickJob> jobs;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string w = std::to_string(entries[i].width);
        // Rebuilds the name icotool gives an extracted entry: the file's base name, a number
        // counted from 1, and the size and depth. For /tmp/a.ico the first entry is
        // a_1_16x16x4.png; the 4 taken off the length is ".ico".
        const std::string png =
            folder + "/" + path.substr(path.rfind('/') + 1, path.size() - 4 - path.rfind('/') - 1) +
            "_" + std::to_string(i + 1) + "_" + w + "x" + w + "x" +
            std::to_string(entries[i].depth) + ".png";
        jobs.push_back({Argv{png}.Options("-depth 8"), "rgba:" + folder + "/" + std::to_string(i)});
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].width);
        const std::string got = FileBytes(folder + "/" + std::to_string(i));
        const std::string want = Resized(master.get(), entries[i].width);
        ASSERT_EQ(got.size(), want.size());
        int64_t spread = 0;
        for (size_t p = 0; p < want.size(); p += 4) {
            // Below 32 bits an entry has just a one-bit mask, so alpha is reduced to 0 or 255 with
            // the cut at 128. The 32-bit entry keeps the full alpha and is compared whole.
            const bool opaque = static_cast<uint8_t>(want[p + 3]) >= 128;
            if (entries[i].depth == 32) {
                ASSERT_EQ(got.substr(p, 4), want.substr(p, 4)) << "pixel " << p / 4;
            } else {
                ASSERT_EQ(static_cast<uint8_t>(got[p + 3]), opaque ? 255 : 0) << "pixel " << p / 4;
            }
            // The colour under a transparent pixel is not compared, since the writer need not keep
            // it.
            if (entries[i].depth == 32 || !opaque)
                continue;
            if (entries[i].depth == 24) {
                ASSERT_EQ(got.substr(p, 3), want.substr(p, 3)) << "pixel " << p / 4;
                continue;
            }
            for (int c = 0; c < 3; ++c)
                spread += std::abs(static_cast<int>(static_cast<uint8_t>(got[p + c])) -
                                   static_cast<uint8_t>(want[p + c]));
        }
        // The palette depths diffuse their error: close on average, not pixel by pixel.
        if (entries[i].depth < 24) {
            // The average runs over all colour samples, with transparent pixels adding nothing. At
            // 16 x 16 that is 768 samples, so a limit of 30 allows a total below 23040. The
            // 16-colour entry gets the wider limit because its palette is coarser.
            EXPECT_LT(spread / static_cast<int64_t>(want.size() / 4 * 3),
                      entries[i].depth == 4 ? 30 : 14);
        }
    }
}

TEST(WriteIconFile, DirectoryOfASmallDibAndALargePngEntry) {
    ImagePtr master = Master(nullptr);
    const IconFormat formats[] = {{16, 16, 4, 0}, {256, 256, 32, 1}};
    const std::string path = UniqueTestPath(".ico");
    ASSERT_EQ(WriteIconFile(path.c_str(), formats, 2, master.get()), 0u);
    const std::string file = FileBytes(path);
    EXPECT_EQ(Le16At(file, 2), 1);
    EXPECT_EQ(Le16At(file, 4), 2);
    // The directory records start at 6 and 22. One byte cannot hold 256, so that width is stored
    // as 0, and the colour count is filled in for the 4-bit entry but is 0 at 32 bits.
    EXPECT_EQ(file[6], 16);
    EXPECT_EQ(file[22], 0) << "256 is written as 0";
    EXPECT_EQ(file[8], 16) << "colour count";
    EXPECT_EQ(file[24], 0);
    const uint32_t first = Le32At(file, 6 + 8);
    // The header takes 40 bytes and 16 colours take 64. Each of the 16 rows has 8 bytes of 4-bit
    // pixels and a 2-byte mask padded to 4, which adds 192 and makes 296.
    EXPECT_EQ(first, 40u + 64 + (8 + 4) * 16);
    // Data begins right after the directory, at 6 + 2 * 16 = 38, and the PNG follows without a gap
    // at 38 + 296 = 334.
    EXPECT_EQ(Le32At(file, 6 + 12), 38u);
    EXPECT_EQ(Le32At(file, 22 + 12), 38u + first);
    // A PNG signature has one byte ahead of the letters, hence the + 1.
    EXPECT_EQ(file.substr(38 + first + 1, 3), "PNG");
    EXPECT_EQ(file.size(), 38u + first + Le32At(file, 22 + 8));
}

// One pixel at alpha 127: transparent in a 24-bit entry, kept in a 32-bit one.
TEST(WriteIconEntryDib, AlphaThresholdOfTheDepths) {
    // 127 is the highest alpha that still counts as transparent, so a threshold that is off by one
    // shows up here.
    ImagePtr pixel = MakeImage(PIXEL_RGB, 1, 1, 1, {10, 20, 30, 127});
    struct Case {
        int depth;
        std::string colour; // the XOR bytes of the pixel
        int andBit;
    };
    for (const Case& c :
         {Case{24, std::string(3, '\0'), 1}, Case{32, std::string{10, 20, 30, 127}, 0}}) {
        SCOPED_TRACE(c.depth);
        CMemoryByteStream stream;
        ASSERT_TRUE(stream.Open("entry", GENERIC_READ | GENERIC_WRITE));
        uint32_t bytes = 0;
        ASSERT_EQ(WriteIconEntryDib(&bytes, &stream, c.depth, pixel.get()), 0u);
        // After the 40-byte header come one colour row and one mask row, both padded to 4 bytes;
        // neither depth has a colour table.
        ASSERT_EQ(bytes, 40u + 4 + 4);
        std::string entry(bytes, '\0');
        // Writing leaves the position at the end of the stream, so it goes back to the start
        // before reading.
        ASSERT_TRUE(stream.Seek(0, 0));
        ASSERT_EQ(stream.Read(entry.data(), bytes), bytes);
        EXPECT_EQ(Le32At(entry, 8), 2u) << "twice the height";
        EXPECT_EQ(entry.substr(40, c.colour.size()), c.colour);
        // The mask row starts at 40 + 4 = 44 and its top bit belongs to the first pixel. At 24
        // bits that bit is set and the colour bytes are zero; at 32 bits the alpha byte does the
        // work and the bit stays clear.
        EXPECT_EQ(static_cast<uint8_t>(entry[44]) >> 7, c.andBit);
    }
}

TEST(WriteIconFile, FailuresLeaveTheOldFile) {
    ImagePtr master = Master(nullptr);
    const std::string path = UniqueTestPath(".ico");
    ASSERT_TRUE(WriteWholeFile(path, "old"));
    // The first format is valid and the second is not, so one bad format must refuse the whole
    // file without replacing the old one.
    const IconFormat sixteenBits[] = {{16, 16, 24, 0}, {32, 32, 16, 0}};
    EXPECT_EQ(WriteIconFile(path.c_str(), sixteenBits, 2, master.get()), ERR_ICON_FORMAT);
    const IconFormat pngSixteen[] = {{16, 16, 16, 1}};
    EXPECT_EQ(WriteIconFile(path.c_str(), pngSixteen, 1, master.get()), ERR_ICON_FORMAT);
    EXPECT_EQ(FileBytes(path), "old");
    // With a count of 1 the array offers just its valid first format, which leaves the null path
    // as the sole reason for refusal. The null format list and the zero count are isolated the
    // same way.
    EXPECT_EQ(WriteIconFile(nullptr, sixteenBits, 1, master.get()), 87u);
    EXPECT_EQ(WriteIconFile(path.c_str(), nullptr, 1, master.get()), 87u);
    EXPECT_EQ(WriteIconFile(path.c_str(), sixteenBits, 0, master.get()), 87u);
    const IconFormat fine[] = {{16, 16, 8, 0}};
    // The format is valid, so the failure comes from the missing folder. The exact code is left
    // open; it must not be 0.
    EXPECT_NE(WriteIconFile((TestTempDir() + "/missing/x.ico").c_str(), fine, 1, master.get()), 0u);
}

} // namespace icon_writer_test
} // namespace
