/*
 * Tests the PNM loader and saver from both sides. Random pictures pass through netpbm and
 * ImageMagick commands into the loader, or through the saver into those tools, while small literal
 * files pin down exact samples, error codes and output bytes. Both routes meet in Picture, a list
 * of samples with a channel count and a maxval, which MakeImage turns into a raster image and
 * ImagePicture takes out of one. Rescaled brings two pictures to a common maxval before their
 * samples are compared. The interop tests need the outside programs; the others build their input
 * in memory.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/pnm/PnmCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {
namespace pnm_test {

using namespace rastertest;

// The maxval has to be tested first: a bilevel picture also has one channel and would otherwise be
// reported as grey.
int32_t FormatOf(const Picture& picture) {
    if (picture.maxval == 1)
        return PIXEL_BILEVEL;
    return picture.channels == 1 ? PIXEL_GREY : PIXEL_RGB;
}

// Files written by netpbm and ImageMagick, plain and raw, at every depth, load to the pixels
// they were made from. Odd maxvals make every scaled sample fall between two levels.
TEST(PnmInterop, OracleFilesLoadToTheirPixels) {
    struct Case {
        const char* command; // {in} is a raw file of the source picture, {out} the file loaded
        int channels;
        uint32_t maxval;
    };
    const Case cases[] = {
        {"cp {in} {out}", 1, 1},
        {"pnmtoplainpnm {in} > {out}", 1, 1},
        {"pnmnoraw {in} > {out}", 1, 1},
        {"{convert} {in} {out}", 1, 1},
        {"{convert} {in} -compress none {out}", 1, 1},
        {"pnmtopnm {in} > {out}", 1, 255},
        {"pnmtoplainpnm {in} > {out}", 1, 255},
        {"pamdepth 101 {in} > {out}", 1, 255},
        {"pamdepth 101 {in} | pnmtoplainpnm > {out}", 1, 255},
        {"pnmtopnm {in} > {out}", 1, 65535},
        {"pnmtoplainpnm {in} > {out}", 1, 65535},
        {"pamdepth 1001 {in} > {out}", 1, 65535},
        {"pamdepth 1001 {in} | pnmtoplainpnm > {out}", 1, 65535},
        {"{convert} {in} {out}", 1, 255},
        {"{convert} {in} -compress none {out}", 1, 255},
        {"{convert} {in} {out}", 1, 65535},
        {"{convert} {in} -compress none {out}", 1, 65535},
        {"pnmtopnm {in} > {out}", 3, 255},
        {"pnmtoplainpnm {in} > {out}", 3, 255},
        {"pamdepth 101 {in} > {out}", 3, 255},
        {"pamdepth 101 {in} | pnmtoplainpnm > {out}", 3, 255},
        {"pnmtopnm {in} > {out}", 3, 65535},
        {"pnmtoplainpnm {in} > {out}", 3, 65535},
        {"pamdepth 1001 {in} > {out}", 3, 65535},
        {"{convert} {in} {out}", 3, 255},
        {"{convert} {in} -compress none {out}", 3, 255},
        {"{convert} {in} {out}", 3, 65535},
        {"{convert} {in} -compress none {out}", 3, 65535},
    };
    // Every file is made first, ImageMagick's in one run.
    uint32_t seed = 7;
    // sources, outs and cases run in parallel: entry n of each belongs to the same case, which the
    // checking loop relies on after all commands have run.
    std::vector<Picture> sources;
    std::vector<std::string> outs;
    std::vector<ShellLine> lines;
    for (const Case& c : cases) {
        // A width of 45 is no multiple of 8, so a raw bitmap row ends in a partly used byte (5
        // full bytes and 5 bits). The growing seed gives each case its own pixels.
        sources.push_back(RandomPicture(45, 13, c.channels, c.maxval, seed++));
        // ImageMagick chooses the format it writes from the extension, so the suffix has to match
        // the kind of picture.
        const char* suffix = c.maxval == 1 ? ".pbm" : c.channels == 1 ? ".pgm" : ".ppm";
        std::string in = UniqueTestPath(suffix);
        outs.push_back(UniqueTestPath(suffix));
        ASSERT_TRUE(WriteWholeFile(in, EncodeNetpbm(sources.back())));
        lines.push_back({c.command, {{"{in}", in}, {"{out}", outs.back()}}});
    }
    RunShellLinesChecked(lines);
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::string(c.command) + " maxval " + std::to_string(c.maxval) + " channels " +
                     std::to_string(c.channels));
        // A copy, because the pamdepth cases replace it with the picture at the lowered maxval.
        Picture source = sources[n];
        const std::string& out = outs[n];
        // What the file holds after the tool, which may have lowered the maxval.
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(out, bytes));
        uint32_t fileMaxval = c.maxval;
        if (std::string(c.command).find("pamdepth") != std::string::npos) {
            // These numbers must match the ones in the commands: 65535 sources are lowered to 1001
            // and 255 sources to 101. The expected pixels then start from the samples the tool
            // rounded, not from the finer originals, which the file no longer holds.
            fileMaxval = c.maxval > 255 ? 1001 : 101;
            source = Rescaled(source, fileMaxval);
        }

        uint32_t result;
        // PIXEL_ANY with 16 bits lets the file decide: format and depth come back as stored, so
        // this load shows what the reader detected.
        auto any = LoadBytes(LoadPnmImage, bytes, LoadRequest{PIXEL_ANY, 0, 16}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(any->pixelFormat, FormatOf(source));
        // A maxval above 255 needs two bytes per sample. A file at 1001 therefore loads as 16 bits
        // and is scaled to 65535, while one at 101 stays at 8 bits and is scaled to 255.
        const bool wide = fileMaxval > 255;
        EXPECT_EQ(any->bitsPerChannel, c.maxval == 1 ? 1 : wide ? 16 : 8);
        EXPECT_EQ(ImagePicture(any.get()).samples, Rescaled(source, c.maxval == 1 ? 255
                                                                    : wide        ? 65535
                                                                                  : 255)
                                                       .samples);

        // The default request means RGB at 8 bits, so the same bytes now also go through the depth
        // reduction and, for bitmaps and greymaps, the spreading of one sample over three
        // channels.
        auto rgb = LoadBytes(LoadPnmImage, bytes, LoadRequest{}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(rgb->pixelFormat, PIXEL_RGB);
        EXPECT_EQ(rgb->bitsPerChannel, 8);
        EXPECT_EQ(ImagePicture(rgb.get()).samples, AsRgb(Rescaled(source, 255)).samples);
    }
}

// What the writer saves, ImageMagick and netpbm read back to the same pixels.
TEST(PnmInterop, WrittenFilesReadBackInOracles) {
    struct Case {
        int channels;
        uint32_t maxval;
    };
    const Case cases[] = {{1, 1}, {1, 255}, {1, 65535}, {3, 255}, {3, 65535}};
    // netpbm reads each file from its input; ImageMagick reads them all in one convert after.
    struct Written {
        // The name is kept with the file because ImageMagick's results are checked in a later
        // loop, where the trace of this one is gone.
        std::string name;
        uint32_t maxval;
        Picture source;
        std::string path;
    };
    // saved and paths grow together, so index i means the same file in both and in the pictures
    // ImageMagick returns.
    std::vector<Written> saved;
    std::vector<std::string> paths;
    uint32_t seed = 50;
    for (const Case& c : cases) {
        for (int plain : {0, 1}) {
            const std::string name = "channels " + std::to_string(c.channels) + " maxval " +
                                     std::to_string(c.maxval) + " plain " + std::to_string(plain);
            SCOPED_TRACE(name);
            // 83 pixels are 10 full bytes and 3 bits, so raw bitmaps are also checked for the
            // padding at the end of each row.
            Picture source = RandomPicture(83, 9, c.channels, c.maxval, seed++);
            auto image = MakeImage(source, FormatOf(source), c.maxval > 255 ? 16 : 8);
            // All kinds share the suffix .pnm, which leaves the signature inside the file to tell
            // the tools what they are reading.
            std::string path = UniqueTestPath(".pnm");
            PnmSaveOptions options{plain};
            ASSERT_EQ(SaveFile(SavePnmImage, image.get(), path, &options), 0u);
            std::string written;
            ASSERT_TRUE(ReadWholeFile(path, written));
            Picture netpbm = DecodeToolOutput({"pamtopam"}, written);
            // Brought back to the maxval of the source, so that the comparison does not depend on
            // the maxval the tool answers with.
            EXPECT_EQ(Rescaled(netpbm, c.maxval).samples, source.samples);
            saved.push_back({name, c.maxval, source, path});
            paths.push_back(path);
        }
    }
    const std::vector<Picture> magick = DecodeEachWithImageMagick(paths);
    for (size_t i = 0; i < saved.size(); i++) {
        SCOPED_TRACE(saved[i].name);
        EXPECT_EQ(Rescaled(magick[i], saved[i].maxval).samples, saved[i].source.samples);
    }
}

TEST(PnmReader, FilesLoadToTheirPixels) {
    struct Case {
        const char* name;
        std::string file;
        LoadRequest request;
        int format;
        int bits;
        std::vector<uint16_t> samples; // as ImagePicture gives them
    };
    // The length is the 13 header characters plus two samples of two bytes. Samples are stored
    // high byte first, so 12 34 is 0x1234, which becomes 18 (0x12) when 8 bits are asked.
    const std::string wideGrey("P5 2 1 65535\n\x12\x34\xFF\xFF", 17);
    // Expected samples are scaled to the full range of the depth. With maxval 15, the 7 gives 7 *
    // 255 / 15 = 119, and the 20 is first clamped to 15 and gives 255. In bitmaps a 1 is black, so
    // 1 0 1 loads as 0, 255, 0; in the row 9 wide the ninth pixel is the leading bit of the second
    // byte. In the junk header, letters and punctuation only separate the numbers 2, 1 and 255.
    // Literals with raw sample bytes carry an explicit length, which must change with the text.
    const Case cases[] = {
        {"16-bit grey kept", wideGrey, {PIXEL_ANY, 0, 16}, PIXEL_GREY, 16, {0x1234, 0xFFFF}},
        {"16-bit grey as RGB", wideGrey, {}, PIXEL_RGB, 8, {18, 18, 18, 255, 255, 255}},
        {"16-bit grey to 8 bits", wideGrey, {PIXEL_ANY, 0, 8}, PIXEL_GREY, 8, {18, 255}},
        {"plain grey with comment",
         "P2\n# made by hand\n2 1 15\n0 15\n",
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         8,
         {0, 255}},
        {"plain bitmap", "P1\n3 1\n1 0 1\n", {PIXEL_ANY, 0, 8}, PIXEL_BILEVEL, 1, {0, 255, 0}},
        // netpbm writes plain bitmaps without separators: one character per pixel.
        {"plain bitmap without separators",
         "P1\n3 1\n101",
         {PIXEL_ANY, 0, 8},
         PIXEL_BILEVEL,
         1,
         {0, 255, 0}},
        {"plain bitmap as RGB", "P1 2 1 10", {}, PIXEL_RGB, 8, {0, 0, 0, 255, 255, 255}},
        {"raw bitmap 9 wide",
         std::string("P4 9 1\n\x80\x80", 9),
         {PIXEL_ANY, 0, 8},
         PIXEL_BILEVEL,
         1,
         {0, 255, 255, 255, 255, 255, 255, 255, 0}},
        {"plain pixmap", "P3\n1 1\n255\n10 20 30\n", {}, PIXEL_RGB, 8, {10, 20, 30}},
        // A number that the end of the file ends is whole.
        {"plain pixmap ending in a digit", "P3 1 1 255 10 20 30", {}, PIXEL_RGB, 8, {10, 20, 30}},
        {"maxval 0 taken as 255",
         std::string("P5 1 1 0\n\x80", 10),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         8,
         {128}},
        // Samples above maxval are clamped, never wrapped.
        {"plain sample above maxval",
         "P2 2 1 15 20 7 ",
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         8,
         {255, 119}},
        {"raw sample above maxval",
         std::string("P5 1 1 100\n\xC8", 12),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         8,
         {255}},
        {"16-bit sample above maxval",
         std::string("P5 1 1 1000\n\xFF\xFF", 14),
         {PIXEL_ANY, 0, 16},
         PIXEL_GREY,
         16,
         {65535}},
        {"raw pixmap 16-bit",
         std::string("P6 1 1 65535\n\x01\x02\x03\x04\x05\x06", 19),
         {PIXEL_ANY, 0, 16},
         PIXEL_RGB,
         16,
         {0x0102, 0x0304, 0x0506}},
        {"header junk skipped", "P2 x2,1;255\n5 6\n", {PIXEL_ANY, 0, 8}, PIXEL_GREY, 8, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        auto image = LoadBytes(LoadPnmImage, c.file, c.request, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(image->pixelFormat, c.format);
        EXPECT_EQ(image->bitsPerChannel, c.bits);
        EXPECT_EQ(ImagePicture(image.get()).samples, c.samples);
    }
}

TEST(PnmReader, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string file;
        uint32_t error;
    };
    // The codes separate the causes: a wrong signature is a format error, data that stops in the
    // header or in a plain raster is end of file, and a zero width is told apart from one that is
    // too large. The plain raster has one number where 2 x 1 needs two.
    const Case cases[] = {
        {"P7", "P7\nWIDTH 1\n", ERR_PNM_FORMAT},
        {"not P", "Q6 1 1 255\n", ERR_PNM_FORMAT},
        {"one byte", "P", ERR_PNM_FORMAT},
        {"header ends early", "P6 1 ", ERROR_HANDLE_EOF},
        {"plain raster ends early", "P2 2 1 255 7", ERROR_HANDLE_EOF},
        {"zero width", "P5 0 1 255\n", ERROR_INVALID_PARAMETER},
        {"too wide", "P5 30001 1 255\n", ERR_BAD_IMAGE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        LoadBytes(LoadPnmImage, c.file, {PIXEL_ANY, 0, 8}, &result);
        EXPECT_EQ(result, c.error);
    }
}

// A raw raster the file cannot hold is refused before the image is made; a plain one whose
// numbers end early still fills the samples it does not reach with 0, never with whatever the
// row held.
TEST(PnmReader, TruncatedRasterIsDefined) {
    // The raster needs 2 * 2 * 3 = 12 bytes and the file has 5. The width of 0 checked below shows
    // that the image was not set up.
    uint32_t result;
    auto image = LoadBytes(LoadPnmImage, std::string("P6 2 2 255\n\x09\x08\x07\x06\x05", 16),
                           {PIXEL_ANY, 0, 8}, &result);
    EXPECT_EQ(result, ERROR_HANDLE_EOF);
    EXPECT_EQ(image->width, 0);

    // Six numbers fill the first row of two RGB pixels, so the whole second row must read as 0.
    // The error is still reported, although the image has its full size.
    image =
        LoadBytes(LoadPnmImage, "P3 2 2 255\n100 100 100 100 100 100 ", {PIXEL_ANY, 0, 8}, &result);
    EXPECT_EQ(result, ERROR_HANDLE_EOF);
    std::vector<uint16_t> expected = {100, 100, 100, 100, 100, 100, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ImagePicture(image.get()).samples, expected);
}

TEST(PnmReader, CountingPagesReadsNothing) {
    ImagePtr image(CreateRasterImage(LOADFLAG_COUNT_PAGES));
    // Cleared first, so that the 1 found afterwards must come from the loader.
    image->pageCount = 0;
    // With null for both other arguments, the call can only succeed if counting is answered before
    // any input is touched.
    EXPECT_EQ(LoadPnmImage(image.get(), nullptr, nullptr), 0u);
    EXPECT_EQ(image->pageCount, 1);
    EXPECT_EQ(image->width, 0);
}

TEST(PnmWriter, WritesHeaderAndSamples) {
    struct Case {
        const char* name;
        Picture picture;
        int format;
        int bits;
        int plain;
        std::string bytes;
    };
    // The expected files carry this line between the signature and the dimensions, so a change in
    // the writer's text has to be made here too.
    const std::string comment = "# Created by Orvalix\n";
    // Bitmaps have no maxval, and their samples are inverted on the way out: 0 is black and is
    // written as 1, so nine pixels that are black at both ends become 80 80. Wide samples are
    // written high byte first. Plain numbers are each followed by a space, the last one included.
    // The final zero byte of the 16-bit case is appended as a string of its own, since a zero
    // inside a literal would end it.
    const Case cases[] = {
        {"raw pixmap",
         {2, 1, 3, 255, {1, 2, 3, 4, 5, 6}},
         PIXEL_RGB,
         8,
         0,
         "P6\n" + comment + "2 1 255\n\x01\x02\x03\x04\x05\x06"},
        {"plain pixmap",
         {2, 1, 3, 255, {1, 2, 3, 40, 50, 255}},
         PIXEL_RGB,
         8,
         1,
         "P3\n" + comment + "2 1 255\n1 2 3 40 50 255 "},
        {"raw 16-bit greymap",
         {2, 1, 1, 65535, {0x1234, 0xFF00}},
         PIXEL_GREY,
         16,
         0,
         "P5\n" + comment + "2 1 65535\n\x12\x34\xFF" + std::string(1, '\0')},
        {"raw bitmap",
         {9, 1, 1, 1, {0, 1, 1, 1, 1, 1, 1, 1, 0}},
         PIXEL_BILEVEL,
         1,
         0,
         "P4\n" + comment + "9 1\n\x80\x80"},
        {"plain bitmap",
         {3, 1, 1, 1, {0, 1, 0}},
         PIXEL_BILEVEL,
         1,
         1,
         "P1\n" + comment + "3 1\n1 0 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeImage(c.picture, c.format, c.bits);
        std::string bytes;
        PnmSaveOptions options{c.plain};
        ASSERT_EQ(SaveBytes(SavePnmImage, image.get(), bytes, &options), 0u);
        EXPECT_EQ(bytes, c.bytes);
    }
}

// Plain lines stay within 70 characters, each line break standing where a space would.
TEST(PnmWriter, PlainLinesStayShort) {
    for (int bits : {8, 16}) {
        // 40 x 3 pixels of three channels are 360 numbers, of up to three digits at 8 bits and
        // five at 16, enough for many line breaks at either depth.
        Picture picture = RandomPicture(40, 3, 3, bits == 16 ? 65535 : 255, 9);
        auto image = MakeImage(picture, PIXEL_RGB, bits);
        std::string bytes;
        PnmSaveOptions options{1};
        ASSERT_EQ(SaveBytes(SavePnmImage, image.get(), bytes, &options), 0u);
        // The raster's lines: full up to a number that would not fit, never past 70.
        std::istringstream lines(bytes.substr(
            bytes.find("65535\n") != std::string::npos && bits == 16 ? bytes.find("65535\n") + 6
                                                                     : bytes.find("255\n") + 4));
        // Holds the text after the maxval line. The search finds the header's maxval first because
        // the header precedes the raster; 6 and 4 are the lengths of the maxval with its line
        // break.
        std::vector<std::string> raster;
        for (std::string line; std::getline(lines, line);)
            raster.push_back(line);
        ASSERT_GT(raster.size(), 2u);
        for (size_t i = 0; i < raster.size(); i++) {
            EXPECT_LE(raster[i].size(), 70u) << raster[i];
            // Only the last line may be short. A five-digit number and its space take six
            // characters, so a line broken because the next number did not fit is still longer
            // than 55.
            if (i + 1 < raster.size()) {
                EXPECT_GE(raster[i].size(), 55u) << raster[i];
            }
        }
    }
}

TEST(PnmWriter, RefusesWhatPnmCannotHold) {
    Picture rgba{1, 1, 4, 255, {1, 2, 3, 4}};
    Picture colour{1, 1, 3, 255, {1, 2, 3}};
    // One picture has a fourth channel; the other is an ordinary colour picture in an image of
    // palette format. Either must be refused.
    ImagePtr images[] = {MakeImage(rgba, PIXEL_RGB, 8), MakeImage(colour, PIXEL_PALETTE, 8)};
    for (auto& image : images) {
        std::string bytes;
        EXPECT_EQ(SaveBytes(SavePnmImage, image.get(), bytes, nullptr), ERR_UNSUPPORTED);
        // The query has to agree with the save, so that a caller can ask before starting to write.
        EXPECT_EQ(CanSavePnmImage(image.get()), 0);
    }
}

} // namespace pnm_test
} // namespace
