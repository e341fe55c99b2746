// The reduced decode against the whole picture shrunk afterwards, over the shapes a file can
// give its rows in: TIFF strips and tiles of every proportion (a band of tiles taller than the
// reduction's window among them), Photoshop channel planes and JPEG 2000 resolution levels.
// Each source pixel is folded once, whatever the shape.
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/PagedRowBuffer.h"
#include "formats/ImageLoader.h"
#include "formats/ReducedDecode.h"
#include "formats/tiff/TiffReader.h"
#include "processing/Resample.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace reduced_decode_shapes_test {
namespace {

// The box is reached by width: 517 / 60 is about 8.62 and 389 / 8.62 about 45.1, hence 60 x 45.
// Neither ratio is a whole number, so source pixels are split between neighbouring target pixels
// on both axes.
constexpr int32_t kWidth = 517, kHeight = 389;
constexpr SIZE kBox = {60, 60};
constexpr int32_t kFitWidth = 60, kFitHeight = 45;

// Puts the override back to 0 on every way out of the test. A failed ASSERT returns at once, and
// without this the small memory limit would stay set for the tests that run afterwards.
struct MemoryBack {
    ~MemoryBack() { SetAvailableMemoryOverride(0); }
};

// The largest difference of two images' samples, row by row.
int WorstDifference(CRasterImage* a, CRasterImage* b) {
    // Bytes are compared up to a's row count and rowBytes, so b must have the same size and
    // layout. Callers assert the size first.
    int worst = 0;
    for (int32_t y = 0; y < a->rowCount; ++y) {
        int32_t one = 1, other = 1;
        const uint8_t* p = *a->LockRows(y, &one, ROWLOCK_LOAD);
        const uint8_t* q = *b->LockRows(y, &other, ROWLOCK_LOAD);
        for (int32_t i = 0; i < a->rowBytes; ++i)
            worst = std::max(worst, std::abs(p[i] - q[i]));
    }
    return worst;
}

// The whole picture shrunk to the reduced one's size by the resampler's area average.
ImagePtr Shrunk(CRasterImage* whole, int32_t width, int32_t height) {
    // The layout has to be copied before Create, which lays out the rows by it. Success is 0 for
    // CopyImageLayout and ResizeImage but nonzero for Create. Any failure gives a null pointer,
    // which the callers assert against.
    ImagePtr shrunk(CreateRasterImage(0));
    if (CopyImageLayout(shrunk.get(), whole) != 0 || !shrunk->Create(width, height) ||
        ResizeImage(shrunk.get(), whole, RESAMPLE_LINEAR, nullptr) != 0)
        return nullptr;
    return shrunk;
}

std::string MakeFolder(const char* suffix) {
    const std::string folder = UniqueTestPath(suffix);
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    return folder;
}

TEST(ReducedDecodeShapes, TiffStripsAndTilesOfAnyShapeFoldEachPixelOnce) {
    const std::string folder = MakeFolder("-shapes");
    // The fixed seed makes each case start from the same plasma, and the size in the text must
    // stay equal to kWidth x kHeight. The alpha variant takes a vertical gradient as its opacity,
    // so alpha differs from row to row.
    const std::string picture = "-seed 11 -size 517x389 plasma:";
    const std::string alpha = picture + " ( -size 517x389 gradient:white-black ) -alpha off "
                                        "-compose CopyOpacity -composite";
    struct Case {
        const char* name;
        std::string options;
        std::string file;
    };
    // The sizes are chosen to leave partial pieces at the edges. Strips of 37 rows end in one of
    // 19 (389 = 10 x 37 + 19), tiles of 16 x 16 leave 5 columns and 5 rows in the last ones, 528
    // is wider than the picture and 400 higher.
    const std::vector<Case> cases = {
        {"strips of one row", picture + " -define tiff:rows-per-strip=1", "rows1.tif"},
        {"strips of 37 rows, LZW", picture + " -compress lzw -define tiff:rows-per-strip=37",
         "rows37.tif"},
        {"one strip, deflate", picture + " -compress zip -define tiff:rows-per-strip=389",
         "strip.tif"},
        {"tiles of 16 x 16", picture + " -define tiff:tile-geometry=16x16", "small.tif"},
        {"tiles wider than the picture",
         picture + " -compress lzw -define tiff:tile-geometry=528x16", "wide.tif"},
        {"tiles taller than the window", picture + " -define tiff:tile-geometry=16x400",
         "tall.tif"},
        {"tiles in separate planes", picture + " -interlace plane -define tiff:tile-geometry=64x48",
         "planar.tif"},
        {"tiles with alpha", alpha + " -compress zip -define tiff:tile-geometry=32x96",
         "alpha.tif"},
        {"tiles of a palette",
         picture + " -colors 50 -type Palette -define tiff:tile-geometry=48x144", "palette.tif"},
        {"tiles of 16-bit grey",
         picture + " -colorspace Gray -depth 16 -define tiff:tile-geometry=80x208", "grey16.tif"},
    };
    std::vector<MagickJob> jobs;
    for (const Case& c : cases)
        jobs.push_back({Argv{}.Options(c.options), folder + "/" + c.file});
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    // Windows of 16 rows: every band of tiles above is taller than that.
    SetAvailableMemoryOverride(64 << 10);
    // Declared before the loop, so a failed ASSERT in any case still runs its destructor.
    MemoryBack memoryBack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = FileBytes(folder + "/" + c.file);
        ImagePtr whole(CreateRasterImage(0));
        // Alpha is requested for both decodes, otherwise the case with alpha could not compare it.
        // What the reader settles on is checked for equality further down.
        whole->hasAlpha = 1;
        auto stream = MemoryOver(bytes);
        ASSERT_EQ(ReadTiff(whole.get(), stream.get(), nullptr), 0u);

        // The reducing image is passed to the same reader in place of an ordinary one. Rows
        // written to it are folded into target pixels, and Finish hands over the small picture
        // once the read is done.
        CReducingImage reducing(kBox, false, 0);
        reducing.pixelFormat = PIXEL_RGB;
        reducing.hasAlpha = 1;
        // The first read has moved the old stream on, so the second decode gets a new one over the
        // same bytes.
        stream = MemoryOver(bytes);
        ASSERT_EQ(ReadTiff(&reducing, stream.get(), nullptr), 0u);
        ImagePtr reduced;
        ASSERT_EQ(reducing.Finish(&reduced), 0u);
        // The count must be exactly 517 x 389 = 201113. A tile folded twice would raise it, and so
        // would padding: the 528 wide tiles carry 11 extra columns, 4279 pixels over 389 rows.
        EXPECT_EQ(reducing.FoldedPixels(), int64_t{kWidth} * kHeight);
        ASSERT_EQ(reduced->width, kFitWidth);
        ASSERT_EQ(reduced->rowCount, kFitHeight);
        // Format and alpha must agree before the samples are compared, since the comparison walks
        // raw row bytes.
        ASSERT_EQ(reduced->pixelFormat, whole->pixelFormat);
        ASSERT_EQ(reduced->hasAlpha, whole->hasAlpha);
        ImagePtr shrunk = Shrunk(whole.get(), kFitWidth, kFitHeight);
        ASSERT_NE(shrunk, nullptr);
        // A step of 1 is allowed because the fold and the resampler may round the same average
        // differently.
        EXPECT_LE(WorstDifference(reduced.get(), shrunk.get()), 1);
    }
}

// What the browse preview asks of the load service: a Photoshop document shrunk as its rows
// come, and JPEG 2000 decoded at the lowest resolution level still at least as large as the
// fit, the pixels OpenJPEG's own tool gives at that level. Both still tell the picture's size.
TEST(ReducedDecodeShapes, PhotoshopAndJpeg2000DecodeForTheBox) {
    const std::string folder = MakeFolder("-box");
    // The PPM feeds the JPEG 2000 encoder. Both Photoshop files come from the same seed, one
    // stored plain and one packed, so each way of storing rows is read.
    ASSERT_TRUE(RunMagickBatchChecked(
        {{Argv{}.Options("-seed 5 -size 517x389 plasma: -depth 8"), folder + "/source.ppm"},
         {Argv{}.Options("-seed 5 -size 517x389 plasma: -depth 8 -compress None"),
          folder + "/plain.psd"},
         {Argv{}.Options("-seed 5 -size 517x389 plasma: -depth 8 -compress RLE"),
          folder + "/packed.psd"}}));
    struct Stream {
        const char* name;
        std::string options;
        std::string file;
        int reduce; // the resolution levels left out for the box
    };
    // Level 3 of the first stream is 65 x 49, still covering the 60 x 45 fit, while level 4 would
    // be only 33 wide. With three resolutions in the second, at most 2 can be left out, which
    // gives 130 x 98.
    const std::vector<Stream> streams = {
        {"JP2 of six levels", "", "six.jp2", 3},
        {"code stream of three levels in tiles", "-n 3 -t 128,96", "three.j2k", 2},
    };
    std::vector<ShellLine> lines;
    for (const Stream& s : streams) {
        const std::string out = folder + "/" + s.file;
        // The && keeps the decoder from running when the encoder fails. The PPM it writes at the
        // same reduction holds the expected pixels for the load below.
        lines.push_back(
            {"opj_compress -i {in} -o {out} " + s.options +
                 " && opj_decompress -i {out} -o {ppm} -r " + std::to_string(s.reduce),
             {{"{in}", folder + "/source.ppm"}, {"{out}", out}, {"{ppm}", out + ".ppm"}}});
    }
    ASSERT_TRUE(RunShellLinesChecked(lines));

    for (const char* psd : {"plain.psd", "packed.psd"}) {
        SCOPED_TRACE(psd);
        const std::string bytes = FileBytes(folder + "/" + psd);
        ImageLoadRequest request;
        LoadedImage whole, reduced;
        auto stream = MemoryOver(bytes);
        ASSERT_EQ(LoadImageFromStream(stream.get(), request, &whole), 0u);
        // The box is set only after the first load, so the same request first yields the whole
        // picture and then the reduced one.
        request.targetBox = kBox;
        stream = MemoryOver(bytes);
        ASSERT_EQ(LoadImageFromStream(stream.get(), request, &reduced), 0u);
        EXPECT_EQ(reduced.sourceSize.cx, kWidth);
        EXPECT_EQ(reduced.sourceSize.cy, kHeight);
        ASSERT_EQ(reduced.image->width, kFitWidth);
        ASSERT_EQ(reduced.image->rowCount, kFitHeight);
        ImagePtr shrunk = Shrunk(whole.image.get(), kFitWidth, kFitHeight);
        ASSERT_NE(shrunk, nullptr);
        EXPECT_LE(WorstDifference(reduced.image.get(), shrunk.get()), 1);
    }
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        const std::string path = folder + "/" + s.file;
        ImageLoadRequest request;
        request.targetBox = kBox;
        LoadedImage reduced;
        auto stream = MemoryOver(FileBytes(path));
        ASSERT_EQ(LoadImageFromStream(stream.get(), request, &reduced), 0u);
        EXPECT_EQ(reduced.sourceSize.cx, kWidth);
        EXPECT_EQ(reduced.sourceSize.cy, kHeight);
        const int32_t side = 1 << s.reduce;
        // Each level halves the size and rounds up: with side 8, (517 + 7) / 8 = 65 and (389 + 7)
        // / 8 = 49.
        ASSERT_EQ(reduced.image->width, (kWidth + side - 1) / side);
        ASSERT_EQ(reduced.image->rowCount, (kHeight + side - 1) / side);
        // OpenJPEG's tool writes a comment line after the magic number.
        const std::string ppm = FileBytes(path + ".ppm");
        std::istringstream head(ppm);
        std::string magic, line;
        int width = 0, height = 0, maximum = 0;
        std::getline(head, magic);
        while (head.peek() == '#')
            std::getline(head, line);
        head >> width >> height >> maximum;
        // Exactly one whitespace byte follows the maximum value. It has to be consumed here so
        // that tellg gives the offset of the first sample.
        head.get();
        ASSERT_EQ(magic, "P6");
        ASSERT_EQ(width, reduced.image->width);
        ASSERT_EQ(height, reduced.image->rowCount);
        ASSERT_EQ(maximum, 255);
        const size_t pixelsAt = static_cast<size_t>(head.tellg());
        // The size must match exactly, 65 x 49 x 3 = 9555 bytes for the first stream, which also
        // keeps the indexing below within the string.
        ASSERT_EQ(ppm.size() - pixelsAt, size_t(width) * height * 3);
        int worst = 0;
        for (int32_t y = 0; y < reduced.image->rowCount; ++y) {
            int32_t one = 1;
            const uint8_t* row = *reduced.image->LockRows(y, &one, ROWLOCK_LOAD);
            for (int32_t x = 0; x < reduced.image->width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const auto expected =
                        static_cast<uint8_t>(ppm[pixelsAt + (size_t(y) * width + x) * 3 + c]);
                    // Image rows hold blue first and the PPM red first, so channel c is found at 2
                    // - c.
                    worst = std::max(worst, std::abs(row[x * 3 + (2 - c)] - expected));
                }
            }
        }
        // No tolerance here: the resolution level is taken as decoded, with no averaging that
        // could round differently.
        EXPECT_EQ(worst, 0);
    }
}

} // namespace
} // namespace reduced_decode_shapes_test
