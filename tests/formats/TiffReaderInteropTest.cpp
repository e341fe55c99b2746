// Files written by ImageMagick and tiffcp in every layout the reader takes load to the pixels
// ImageMagick reads from them; the layouts the reader refuses are refused.
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "tests/formats/TiffTestSupport.h"
#include "tests/support/TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace tiff_reader_interop_test {

class TiffReaderInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new std::string(TestTempDir() + "/tiff-sources");
        const std::string& f = *s_folder;
        ASSERT_TRUE(::mkdir(f.c_str(), 0777) == 0 || errno == EEXIST) << f;
        // The source's alpha from a second picture, copied in as the opacity.
        const std::string alpha = "( -size 37x23 -seed 9 plasma: -colorspace gray ";
        const std::string asAlpha = " ) -alpha off -compose CopyOpacity -composite -depth ";
        // Noise-like pictures, 37 x 23 so that neither side is a multiple of a tile or a strip;
        // the associated-alpha source keeps alpha at 128 or more, where premultiplied 8-bit
        // values still hold the colour to within one step.
        const std::string plasma = "-size 37x23 -seed 3 plasma: -depth ";
        // One run of ImageMagick makes them all; the later ones read the first two.
        const std::vector<MagickJob> jobs = {
            {Argv{}.Options(plasma + "8"), f + "/rgb8.ppm"},
            {Argv{}.Options(plasma + "16"), f + "/rgb16.ppm"},
            {Argv{f + "/rgb8.ppm"}.Options(alpha + asAlpha + "8"), f + "/rgba8.png"},
            {Argv{f + "/rgb8.ppm"}.Options(alpha + "+level 50%,100%" + asAlpha + "8"),
             f + "/rgba8-high.png"},
            {Argv{f + "/rgb16.ppm"}.Options(alpha + asAlpha + "16"), f + "/rgba16.png"},
        };
        ASSERT_TRUE(RunMagickBatchChecked(jobs));
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::string Source(const std::string& name) { return *s_folder + "/" + name; }
    static std::string* s_folder;
};
std::string* TiffReaderInterop::s_folder = nullptr;

struct InteropCase {
    const char* name;
    const char* source;
    // How the TIFF is made from the source: ImageMagick options, or a tiffcp command line
    // (starting with "tiffcp") applied to an uncompressed TIFF of the source.
    const char* make;
    LoadRequest request;
    const char* map; // ImageMagick's raw map of what the load delivers
    int depth;
    int tolerance;
    int32_t deliveredFormat;
};

// Loads what each row's tool wrote and compares it with what ImageMagick reads from it.
// clang-format off
const InteropCase kInteropCases[] = {
    {"rgb8 none", "rgb8.ppm", "-compress none", {PIXEL_RGB}, "bgr", 8, 0, PIXEL_RGB},
    {"rgb8 lzw", "rgb8.ppm", "-compress lzw", {PIXEL_RGB}, "bgr", 8, 0, PIXEL_RGB},
    {"rgb8 deflate", "rgb8.ppm", "-compress zip", {PIXEL_ANY}, "bgr", 8, 0, PIXEL_RGB},
    {"rgb8 packbits", "rgb8.ppm", "-compress rle", {PIXEL_RGB}, "bgr", 8, 0, PIXEL_RGB},
    {"rgb8 jpeg", "rgb8.ppm", "-compress jpeg", {PIXEL_RGB}, "bgr", 8, 0, PIXEL_RGB},
    {"rgb8 one row per strip", "rgb8.ppm", "-define tiff:rows-per-strip=1 -compress lzw",
     {PIXEL_RGB}, "bgr", 8, 0, PIXEL_RGB},
    {"rgb8 16x16 tiles", "rgb8.ppm", "-define tiff:tile-geometry=16x16 -compress lzw",
     {PIXEL_RGB}, "bgr", 8, 0, PIXEL_RGB},
    {"rgb8 separate planes", "rgb8.ppm", "-interlace plane -compress zip", {PIXEL_RGB}, "bgr", 8,
     0, PIXEL_RGB},
    {"rgb8 tiffcp tiles", "rgb8.ppm", "tiffcp -c lzw -t -w 16 -l 32", {PIXEL_RGB}, "bgr", 8, 0,
     PIXEL_RGB},
    {"rgb8 tiffcp planes in tiles", "rgb8.ppm", "tiffcp -c zip -p separate -t -w 32 -l 16",
     {PIXEL_RGB}, "bgr", 8, 0, PIXEL_RGB},
    {"rgb8 tiffcp packbits strips of 5", "rgb8.ppm", "tiffcp -c packbits -r 5", {PIXEL_RGB},
     "bgr", 8, 0, PIXEL_RGB},
    {"rgb16 kept at 16 bits", "rgb16.ppm", "-depth 16 -compress lzw", {PIXEL_RGB, 0, 16}, "bgr",
     16, 0, PIXEL_RGB},
    {"rgb16 separate planes at 16 bits", "rgb16.ppm", "-depth 16 -interlace plane",
     {PIXEL_RGB, 0, 16}, "bgr", 16, 0, PIXEL_RGB},
    // ImageMagick rounds 16 bits down to 8; the reader takes the high byte.
    {"rgb16 to 8 bits", "rgb16.ppm", "-depth 16 -compress zip", {PIXEL_RGB}, "bgr", 8, 1,
     PIXEL_RGB},
    {"rgba8 unassociated", "rgba8.png", "-define tiff:alpha=unassociated -compress lzw",
     {PIXEL_RGB, 1}, "bgra", 8, 0, PIXEL_RGB},
    {"rgba8 associated", "rgba8-high.png", "-define tiff:alpha=associated -compress lzw",
     {PIXEL_RGB, 1}, "bgra", 8, 2, PIXEL_RGB},
    {"rgba8 alpha not asked", "rgba8.png", "-define tiff:alpha=unassociated", {PIXEL_RGB}, "bgr",
     8, 0, PIXEL_RGB},
    {"rgba8 separate planes", "rgba8.png", "-define tiff:alpha=unassociated -interlace plane",
     {PIXEL_RGB, 1}, "bgra", 8, 0, PIXEL_RGB},
    {"rgba16 unassociated at 16 bits", "rgba16.png", "-depth 16 -define tiff:alpha=unassociated",
     {PIXEL_RGB, 1, 16}, "bgra", 16, 0, PIXEL_RGB},
    {"grey8 deflate", "rgb8.ppm", "-colorspace gray -depth 8 -compress zip", {PIXEL_ANY}, "gray",
     8, 0, PIXEL_GREY},
    {"grey8 as rgb", "rgb8.ppm", "-colorspace gray -depth 8", {PIXEL_RGB}, "bgr", 8, 0,
     PIXEL_RGB},
    {"grey16 kept at 16 bits", "rgb16.ppm", "-colorspace gray -depth 16 -compress lzw",
     {PIXEL_ANY, 0, 16}, "gray", 16, 0, PIXEL_GREY},
    {"grey4", "rgb8.ppm", "-colorspace gray -depth 4", {PIXEL_ANY}, "gray", 8, 0, PIXEL_GREY},
    {"grey2 as rgb", "rgb8.ppm", "-colorspace gray -depth 2", {PIXEL_RGB}, "bgr", 8, 0,
     PIXEL_RGB},
    {"grey+alpha", "rgba8.png", "-type GrayscaleAlpha -depth 8", {PIXEL_RGB, 1}, "bgra", 8, 0,
     PIXEL_RGB},
    {"bilevel none", "rgb8.ppm", "-threshold 50% -type bilevel -depth 1 -compress none", {PIXEL_ANY},
     "gray", 8, 0, PIXEL_GREY},
    {"bilevel group 3", "rgb8.ppm", "-threshold 50% -type bilevel -compress fax", {PIXEL_ANY},
     "gray", 8, 0, PIXEL_GREY},
    {"bilevel group 4", "rgb8.ppm", "-threshold 50% -type bilevel -compress group4", {PIXEL_RGB},
     "bgr", 8, 0, PIXEL_RGB},
    {"bilevel tiffcp group 4 tiles", "rgb8.ppm",
     "-threshold 50% -type bilevel -depth 1 -compress none >tiffcp -c g4 -t -w 16 -l 16", {PIXEL_ANY},
     "gray", 8, 0, PIXEL_GREY},
    // ImageMagick's colour maps hold 16-bit values it rounds to 8 bits; the reader takes their
    // high byte.
    {"palette 8 bits lzw", "rgb8.ppm", "+dither -colors 200 -type Palette -compress lzw", {PIXEL_RGB},
     "bgr", 8, 1, PIXEL_RGB},
    {"palette 4 bits", "rgb8.ppm", "+dither -colors 16 -type Palette", {PIXEL_RGB}, "bgr", 8, 1,
     PIXEL_RGB},
    {"palette 2 bits packbits", "rgb8.ppm", "+dither -colors 4 -type Palette -compress rle", {PIXEL_RGB},
     "bgr", 8, 1, PIXEL_RGB},
    {"cmyk8", "rgb8.ppm", "-colorspace CMYK -depth 8 -compress lzw", {PIXEL_ANY}, "cmyk", 8, 0,
     PIXEL_CMYK},
    {"cmyk16 kept at 16 bits", "rgb16.ppm", "-colorspace CMYK -depth 16", {PIXEL_ANY, 0, 16},
     "cmyk", 16, 0, PIXEL_CMYK},
    {"cmyk8 separate planes", "rgb8.ppm", "-colorspace CMYK -depth 8 -interlace plane",
     {PIXEL_ANY}, "cmyk", 8, 0, PIXEL_CMYK},
};
// clang-format on

// Runs a tiffcp command line (its words, then the input and the output).
void Tiffcp(const std::string& command, const std::string& in, const std::string& out) {
    ToolRun run = RunProgram(Argv{}.Options(command).Add(in).Add(out), ErrorOutput::Merged);
    ASSERT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
}

TEST_F(TiffReaderInterop, LoadsWhatImageMagickReads) {
    // ImageMagick writes every row's file in one run, tiffcp rewrites the rows that name it,
    // and ImageMagick reads every file's pixels in a second run.
    struct Made {
        std::string path;
        std::string tiffcp; // the tiffcp command that turns path + ".plain.tif" into path
    };
    std::vector<Made> made;
    std::vector<MagickJob> writes;
    std::vector<PixelsRequest> reads;
    for (const InteropCase& c : kInteropCases) {
        std::string make = c.make;
        Made m{UniqueTestPath(".tif"), make.rfind("tiffcp", 0) == 0 ? make : ""};
        std::string magickOptions = make;
        if (size_t split = make.find(">tiffcp"); split != std::string::npos) {
            magickOptions = make.substr(0, split);
            m.tiffcp = make.substr(split + 1);
        } else if (!m.tiffcp.empty()) {
            magickOptions = "-depth 8 -compress none";
        }
        // A thresholded picture is black and white already, so a bilevel type's quantizer
        // changes nothing, but a dithering one first clears a 128 MB cache: seconds of the run.
        Argv words = magickOptions.find("-threshold") != std::string::npos
                         ? Argv{"+dither", Source(c.source)}
                         : Argv{Source(c.source)};
        writes.push_back(
            {words.Options(magickOptions), m.tiffcp.empty() ? m.path : m.path + ".plain.tif"});
        reads.push_back({m.path, c.map, c.depth});
        made.push_back(m);
    }
    ASSERT_TRUE(RunMagickBatchChecked(writes));
    for (const Made& m : made) {
        if (!m.tiffcp.empty()) {
            ASSERT_NO_FATAL_FAILURE(Tiffcp(m.tiffcp, m.path + ".plain.tif", m.path));
        }
    }
    const std::vector<std::string> pixels = MagickPixelsOfEach(reads);

    for (size_t n = 0; n < made.size(); ++n) {
        const InteropCase& c = kInteropCases[n];
        SCOPED_TRACE(c.name);
        ImagePtr image;
        ASSERT_EQ(LoadTiffFile(made[n].path, c.request, image), 0u);
        EXPECT_EQ(image->pixelFormat, c.deliveredFormat);
        EXPECT_EQ(image->bitsPerChannel, c.depth);
        EXPECT_EQ(image->width, 37);
        EXPECT_EQ(image->rowCount, 23);
        std::string ours = PackedRows(image.get());
        const std::string& theirs = pixels[n];
        ASSERT_EQ(ours.size(), theirs.size());
        int worst = 0;
        if (c.depth == 16) {
            for (size_t i = 0; i + 1 < ours.size(); i += 2) {
                int a = uint8_t(ours[i]) | uint8_t(ours[i + 1]) << 8;
                int b = uint8_t(theirs[i]) | uint8_t(theirs[i + 1]) << 8;
                worst = std::max(worst, std::abs(a - b));
            }
        } else {
            for (size_t i = 0; i < ours.size(); ++i)
                worst = std::max(worst, std::abs(int(uint8_t(ours[i])) - int(uint8_t(theirs[i]))));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(TiffReaderInterop, RefusesYCbCrLabAndFloatingPointFiles) {
    struct Refused {
        const char* name;
        const char* magick;
        const char* tiffcp;
    } cases[] = {
        {"YCbCr JPEG", "-compress none", "tiffcp -c jpeg"},
        {"CIELab", "-colorspace Lab -compress none", nullptr},
        {"floating point", "-define quantum:format=floating-point -depth 32 -compress zip",
         nullptr},
    };
    std::vector<std::string> paths;
    std::vector<MagickJob> writes;
    for (const Refused& c : cases) {
        paths.push_back(UniqueTestPath(".tif"));
        writes.push_back({Argv{Source("rgb8.ppm"), "-depth", "8"}.Options(c.magick),
                          c.tiffcp != nullptr ? paths.back() + ".plain.tif" : paths.back()});
    }
    ASSERT_TRUE(RunMagickBatchChecked(writes));
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Refused& c = cases[n];
        SCOPED_TRACE(c.name);
        if (c.tiffcp != nullptr) {
            ASSERT_NO_FATAL_FAILURE(Tiffcp(c.tiffcp, paths[n] + ".plain.tif", paths[n]));
        }
        for (int32_t format : {PIXEL_ANY, PIXEL_RGB}) {
            ImagePtr image;
            EXPECT_EQ(LoadTiffFile(paths[n], {format}, image), ERR_UNSUPPORTED);
        }
    }
}

TEST_F(TiffReaderInterop, PagesOfAMultiPageFile) {
    std::string path = UniqueTestPath(".tif");
    // Three pages of different sizes and kinds.
    ToolRun run =
        RunProgram({tool::kConvert, Source("rgb8.ppm"), "(", Source("rgb8.ppm"), "-resize",
                    "20x10!", "-colorspace", "gray", ")", "(", Source("rgb8.ppm"), "-resize",
                    "7x9!", ")", "-depth", "8", "-compress", "lzw", path},
                   ErrorOutput::Merged);
    ASSERT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
    const int sizes[3][2] = {{37, 23}, {20, 10}, {7, 9}};
    // ImageMagick's pixels of each page, read in one run.
    std::vector<PixelsRequest> reads;
    for (int n = 0; n < 3; ++n)
        reads.push_back({path + "[" + std::to_string(n) + "]", "bgr", 8});
    const std::vector<std::string> pages = MagickPixelsOfEach(reads);

    ImagePtr image;
    ASSERT_EQ(LoadTiffFile(path, {PIXEL_RGB, 0, 8, LOADFLAG_COUNT_PAGES}, image), 0u);
    EXPECT_EQ(image->pageCount, 3);
    EXPECT_EQ(image->created, 0);

    for (int32_t index : {1, 2, 5, -1}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(LoadTiffFile(path, {PIXEL_RGB, 0, 8, 0, index}, image), 0u);
        int32_t expected = index >= 0 && index < 3 ? index : 0;
        EXPECT_EQ(image->pageIndex, expected);
        EXPECT_EQ(image->pageCount, 3);
        EXPECT_EQ(image->width, sizes[expected][0]);
        EXPECT_EQ(image->rowCount, sizes[expected][1]);
        EXPECT_TRUE(PackedRows(image.get()) == pages[expected]);
        EXPECT_EQ(image->GetPage(1), nullptr);
    }

    TestProgress progress;
    ASSERT_EQ(
        LoadTiffFile(path, {PIXEL_RGB, 0, 8, LOADFLAG_PAGES_IF_NO_INDEX, -1}, image, &progress),
        0u);
    EXPECT_EQ(progress.begins, 3);
    EXPECT_EQ(progress.ends, 3);
    EXPECT_EQ(progress.steps, 23 + 10 + 9);
    for (int32_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        CRasterImage* page = image->GetPage(n);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->pageIndex, n);
        EXPECT_EQ(page->pageCount, 3);
        if (n > 0) {
            ASSERT_EQ(page->SwapIn(), 1);
        }
        EXPECT_TRUE(PackedRows(page) == pages[n]);
    }

    // The all-pages flag needs the process-wide switch; without it one page is read.
    ASSERT_EQ(LoadTiffFile(path, {PIXEL_RGB, 0, 8, LOADFLAG_ALL_PAGES, 0}, image), 0u);
    EXPECT_EQ(image->GetPage(1), nullptr);

    // A cancel on the second page is the load's result, and the page is gone.
    TestProgress cancelling(23 + 4);
    EXPECT_EQ(
        LoadTiffFile(path, {PIXEL_RGB, 0, 8, LOADFLAG_PAGES_IF_NO_INDEX, -1}, image, &cancelling),
        ERR_CANCELLED);
    EXPECT_EQ(image->GetPage(1), nullptr);
}

} // namespace tiff_reader_interop_test
} // namespace
