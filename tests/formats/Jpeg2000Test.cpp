/*
 * Checks the JPEG 2000 loaders and saver against the opj_compress, opj_decompress and opj_dump
 * command line tools. For loading, a generated picture is written to disk, compressed by the tool,
 * then decoded both by the codec and by opj_decompress, and the two results must be equal. For
 * saving, the codec writes the file and both opj_decompress and the codec's own loader must come
 * back close to the source. Further tests cover cut streams, page counting, progress totals and
 * cancelling. Tests share no fixture: files get unique paths, and a failed tool run or comparison
 * is reported through gtest.
 */
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/FileTypeDetection.h"
#include "formats/jp2/Jpeg2000Codec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
namespace jpeg2000_test {

using namespace rastertest;

using codectest::ScriptedProgress;

// A smooth picture, so that the irreversible wavelet keeps it close.
Picture SmoothPicture(int32_t width, int32_t height, int32_t channels, uint32_t maxval) {
    // The factors of x and y are at most 4 and 3, so their sum stays below 4 * (width + height)
    // and the quotient below maxval. In a 10 x 10 grey picture with maxval 255 the last sample is
    // (9 * 1 + 9 * 3) * 255 / 80 = 114. Channels get different slopes, so swapped channels show up
    // in a comparison.
    Picture picture{width, height, channels, maxval, {}};
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            for (int32_t c = 0; c < channels; c++)
                picture.samples.push_back(static_cast<uint16_t>(
                    (static_cast<uint64_t>(x * (c + 1) + y * (3 - c % 3)) * maxval) /
                    ((width + height) * 4)));
    return picture;
}

// Writes the picture as a file opj_compress reads: PGM or PPM, PNG when it has alpha. The PNG
// is ImageMagick's conversion, left in `pending` for a batch of them when that is given.
std::string SourceFile(const Picture& picture, std::vector<MagickJob>* pending = nullptr) {
    // Two and four channels mean grey or RGB with alpha, which PGM and PPM cannot hold; such a
    // picture goes through PAM to PNG.
    const bool alpha = picture.channels == 2 || picture.channels == 4;
    const std::string netpbm = UniqueTestPath(alpha                   ? ".pam"
                                              : picture.channels == 1 ? ".pgm"
                                                                      : ".ppm");
    EXPECT_TRUE(WriteWholeFile(netpbm, EncodeNetpbm(picture)));
    if (!alpha)
        return netpbm;
    const std::string png = UniqueTestPath(".png");
    // With `pending` the returned PNG does not exist yet: the caller has to run the batch before
    // handing the path to opj_compress.
    if (pending != nullptr)
        pending->push_back({Argv{netpbm}, png});
    else
        RunToolChecked({tool::kConvert, netpbm, png});
    return png;
}

// The file as opj_decompress decodes it (PGM, PPM, or PAM with alpha).
Picture OpjDecompress(const std::string& file) {
    const std::string pnm = UniqueTestPath(".pnm");
    RunToolChecked({tool::kOpjDecompress, "-quiet", "-i", file, "-o", pnm});
    std::string bytes;
    Picture picture;
    // These are EXPECTs because the function returns a value. After a failure the picture comes
    // back as far as it was filled, and the caller's comparison reports the rest.
    EXPECT_TRUE(ReadWholeFile(pnm, bytes)) << pnm;
    EXPECT_TRUE(DecodeNetpbm(bytes, picture)) << pnm;
    return picture;
}

void ExpectSamePicture(const Picture& got, const Picture& expected, const std::string& what,
                       int tolerance = 0) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // case. Sizes are compared first because the loop indexes both sample vectors by the same i.
    ASSERT_EQ(got.width, expected.width) << what;
    ASSERT_EQ(got.height, expected.height) << what;
    ASSERT_EQ(got.channels, expected.channels) << what;
    ASSERT_EQ(got.maxval, expected.maxval) << what;
    ASSERT_EQ(got.samples.size(), expected.samples.size()) << what;
    // Samples are subtracted as int, so a smaller `got` gives a negative difference and not a
    // wrapped one.
    for (size_t i = 0; i < got.samples.size(); i++)
        ASSERT_LE(std::abs(static_cast<int>(got.samples[i]) - expected.samples[i]), tolerance)
            << what << " sample " << i;
}

struct ReadCase {
    const char* name;
    int32_t channels;
    uint32_t maxval;
    const char* options; // for opj_compress
    const char* suffix;
    // Pixel format, whether alpha is wanted, and bits per channel, in that order.
    LoadRequest request;
};

TEST(Jpeg2000Test, LoadsWhatOpjCompressWritesAsOpjDecompressDecodesIt) {
    // Both decoders read the same compressed file, so lossy rows can be held to tolerance 0 and
    // noise will do as a source. At 70 x 45 the tiles do not fit evenly: 32 x 32 tiles give 3
    // columns and 2 rows, with narrower and lower ones at the edges.
    const std::vector<ReadCase> cases = {
        {"grey lossless, 32 x 32 tiles", 1, 255, "-t 32,32 -n 3", ".jp2", {PIXEL_ANY, 0, 8}},
        {"grey lossy as RGB", 1, 255, "-r 20 -I", ".jp2", {PIXEL_RGB, 0, 8}},
        {"RGB lossless, 5 resolutions", 3, 255, "-n 5", ".jp2", {PIXEL_ANY, 0, 8}},
        {"RGB lossy, 40 x 24 tiles", 3, 255, "-r 30 -t 40,24 -n 3 -I", ".jp2", {PIXEL_ANY, 0, 8}},
        {"RGB code stream", 3, 255, "-t 64,64", ".j2k", {PIXEL_ANY, 0, 8}},
        {"RGBA", 4, 255, "-t 32,48 -n 4", ".jp2", {PIXEL_ANY, 1, 8}},
        {"grey and alpha", 2, 255, "", ".jp2", {PIXEL_ANY, 1, 8}},
        {"grey and alpha as RGB", 2, 255, "-r 10", ".j2k", {PIXEL_RGB, 1, 8}},
        {"RGB 16 bits kept", 3, 65535, "-t 32,32 -n 4", ".jp2", {PIXEL_ANY, 0, 16}},
        {"RGBA 16 bits kept", 4, 65535, "", ".jp2", {PIXEL_ANY, 1, 16}},
        {"grey 16 bits kept", 1, 65535, "-r 5", ".jp2", {PIXEL_ANY, 0, 16}},
    };
    // The sources first, ImageMagick's PNGs of them in one convert.
    std::vector<std::string> sources;
    std::vector<MagickJob> conversions;
    for (const ReadCase& c : cases)
        sources.push_back(
            SourceFile(RandomPicture(70, 45, c.channels, c.maxval, c.channels * 7), &conversions));
    // The PNG sources are made here, so this has to come before the first opj_compress run. It
    // stops the test on failure, as the alpha cases would have no input.
    ASSERT_TRUE(RunMagickBatchChecked(conversions));
    for (size_t i = 0; i < cases.size(); i++) {
        const ReadCase& c = cases[i];
        const std::string file = UniqueTestPath(c.suffix);
        RunToolChecked(Argv{tool::kOpjCompress, "-i", sources[i], "-o", file}.Options(c.options));
        Picture expected = OpjDecompress(file);
        // opj_decompress gives grey for a grey file, so its result is widened to RGB when the
        // request asked for that.
        if (c.request.pixelFormat == PIXEL_RGB)
            expected = AsRgb(expected);
        uint32_t result;
        auto image = LoadFile(std::string(c.suffix) == ".jp2" ? LoadJp2Image : LoadJ2kImage, file,
                              c.request, &result);
        ASSERT_EQ(result, 0u) << c.name;
        // The source depth describes the file and not the request: grey with alpha read as RGB
        // still reports 8 * 2 = 16.
        EXPECT_EQ(image->sourceBitsPerPixel, (c.maxval == 255 ? 8 : 16) * c.channels) << c.name;
        ExpectSamePicture(ImagePicture(image.get()), expected, c.name);
    }
}

TEST(Jpeg2000Test, NarrowsAndDropsWhatWasNotAskedFor) {
    // 16-bit samples read for 8 bits keep their high bytes; alpha not asked for is left out.
    const Picture source = RandomPicture(33, 20, 4, 65535, 11);
    const std::string file = UniqueTestPath(".jp2");
    RunToolChecked({tool::kOpjCompress, "-i", SourceFile(source), "-o", file, "-n", "3"});
    // The expectation starts from the 16-bit decode and is narrowed here by dropping low bytes, so
    // 0xABCD becomes 0xAB. A loader that rounded to the nearest 8-bit value would fail.
    Picture expected = WithoutAlpha(OpjDecompress(file));
    for (uint16_t& sample : expected.samples)
        sample >>= 8;
    // ExpectSamePicture compares maxval too, so it has to follow the shifted samples.
    expected.maxval = 255;
    uint32_t result;
    auto image = LoadFile(LoadJp2Image, file, LoadRequest{PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(image->hasAlpha, 0);
    EXPECT_EQ(image->bitsPerChannel, 8);
    ExpectSamePicture(ImagePicture(image.get()), expected, "RGBA 16 as RGB 8");
}

// Raw component planes for opj_compress's -F option (big-endian 16-bit samples above 8 bits).
std::string RawFile(const std::string& bytes) {
    const std::string path = UniqueTestPath(".raw");
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
}

TEST(Jpeg2000Test, ComponentLayoutsAndPrecisions) {
    // Subsampled chroma: the first component alone is read, as grey.
    std::string planes;
    // The first plane counts from 0 to 255 in row order, so the sample at (x, y) is 16 * y + x and
    // tells its own position. The two planes behind it are 8 x 8 and constant.
    for (int i = 0; i < 16 * 16; i++)
        planes += static_cast<char>(i);
    planes += std::string(2 * 8 * 8, '\x40');
    const std::string subsampled = UniqueTestPath(".j2k");
    RunToolChecked({tool::kOpjCompress, "-i", RawFile(planes), "-F", "16,16,3,8,u@1x1:2x2:2x2",
                    "-n", "2", "-o", subsampled});
    uint32_t result;
    auto grey = LoadFile(LoadJ2kImage, subsampled, LoadRequest{PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(grey->pixelFormat, PIXEL_GREY);
    Picture first = ImagePicture(grey.get());
    EXPECT_EQ(first.channels, 1);
    // Without a rate option opj_compress is lossless, so the exact value 37 can be expected.
    EXPECT_EQ(first.At(5, 2, 0), 2 * 16 + 5);

    // Signed samples are moved up by half their range.
    const std::string signedFile = UniqueTestPath(".j2k");
    // The length is given because the bytes contain a zero, which would end a plain literal after
    // two samples.
    RunToolChecked({tool::kOpjCompress, "-i", RawFile(std::string("\x80\x7F\x00\xFF", 4)), "-F",
                    "2,2,1,8,s", "-n", "1", "-o", signedFile});
    auto moved = LoadFile(LoadJ2kImage, signedFile, LoadRequest{PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    // Adding 128 takes -128, 127, 0 and -1 to 0, 255, 128 and 127.
    EXPECT_EQ(ImagePicture(moved.get()).samples, (std::vector<uint16_t>{0, 255, 128, 127}));

    // Twelve bits are not read.
    const std::string twelve = UniqueTestPath(".j2k");
    // Sixteen samples of two bytes make the 32 bytes; each is 0x0101 = 257, which fits in twelve
    // bits.
    RunToolChecked({tool::kOpjCompress, "-i", RawFile(std::string(32, '\x01')), "-F", "4,4,1,12,u",
                    "-n", "1", "-o", twelve});
    LoadFile(LoadJ2kImage, twelve, LoadRequest{PIXEL_ANY, 0, 8}, &result);
    EXPECT_EQ(result, ERR_UNSUPPORTED);
}

TEST(Jpeg2000Test, RefusesDamagedStreams) {
    const Picture source = RandomPicture(40, 40, 3, 255, 3);
    const std::string file = UniqueTestPath(".jp2");
    RunToolChecked(
        {tool::kOpjCompress, "-i", SourceFile(source), "-o", file, "-t", "16,16", "-n", "3"});
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(file, bytes));
    uint32_t result;
    // Forty bytes end long before any tile data, so there is nothing to decode.
    LoadBytes(LoadJp2Image, bytes.substr(0, 40), LoadRequest{}, &result);
    EXPECT_EQ(result, ERR_JPEG2000_DECODE);
    LoadBytes(LoadJ2kImage, bytes, LoadRequest{}, &result);
    EXPECT_EQ(result, ERR_JPEG2000_DECODE) << "a JP2 file is not a bare code stream";
    // Half the file may already hold whole tiles, so just a failure is required here and no
    // particular code.
    LoadBytes(LoadJp2Image, bytes.substr(0, bytes.size() / 2), LoadRequest{}, &result);
    EXPECT_NE(result, 0u);

    // Page counting must report one page without making an image, which the row count of 0 shows.
    auto counted = ImagePtr(CreateRasterImage(LOADFLAG_COUNT_PAGES));
    EXPECT_EQ(codectest::LoadFromBytes(LoadJp2Image, bytes, counted.get()), 0u);
    EXPECT_EQ(counted->pageCount, 1);
    EXPECT_EQ(counted->rowCount, 0);

    // Progress: one step per row of each tile column (40 rows, 3 columns of 16).
    ScriptedProgress progress;
    auto image = NewImage(PIXEL_RGB);
    EXPECT_EQ(codectest::LoadFromBytes(LoadJp2Image, bytes, image.get(), &progress), 0u);
    EXPECT_EQ(progress.begins, std::vector<int32_t>{120});
    EXPECT_EQ(progress.steps.size(), 120u);
    // Assigning a fresh object clears the begins and steps recorded by the complete load.
    progress = ScriptedProgress();
    progress.cancelAtStep = 20;
    image = NewImage(PIXEL_RGB);
    EXPECT_EQ(codectest::LoadFromBytes(LoadJp2Image, bytes, image.get(), &progress), ERR_CANCELLED);
}

// The tile rows opj_dump reports for a file.
std::string DumpTiles(const std::string& file) {
    // Error output is merged in so that a failed run shows its messages; the callers search the
    // text and are not disturbed by extra lines.
    ToolRun run = RunProgram({tool::kOpjDump, "-i", file}, ErrorOutput::Merged);
    EXPECT_EQ(run.status, 0) << run.Describe() << run.out;
    return run.out;
}

TEST(Jpeg2000Test, SavedFilesReadBackThroughOpjDecompress) {
    struct Case {
        const char* name;
        int32_t width, height, channels;
        uint32_t maxval;
        int32_t pixelFormat;
    };
    // Alpha is carried by the channel count alone: 2 channels are still PIXEL_GREY and 4 are
    // PIXEL_RGB. Heights of 65 and 129 leave a last tile row of a single pixel row, as 129 = 2 *
    // 64 + 1.
    const std::vector<Case> cases = {
        {"grey 10 x 10", 10, 10, 1, 255, PIXEL_GREY},
        {"RGB of two tiles", 90, 100, 3, 255, PIXEL_RGB},
        {"RGBA", 70, 65, 4, 255, PIXEL_RGB},
        {"grey and alpha", 30, 20, 2, 255, PIXEL_GREY},
        {"grey 16", 64, 70, 1, 65535, PIXEL_GREY},
        {"RGB 16", 20, 129, 3, 65535, PIXEL_RGB},
    };
    for (const Case& c : cases) {
        const Picture picture = SmoothPicture(c.width, c.height, c.channels, c.maxval);
        auto image = MakeImage(picture, c.pixelFormat, c.maxval == 255 ? 8 : 16);
        ASSERT_EQ(CanSaveJpeg2000Image(image.get()), 1) << c.name;
        // Saved under a code-stream name: still a JP2 file.
        const std::string file = UniqueTestPath(".j2k");
        ASSERT_EQ(SaveFile(SaveJpeg2000Image, image.get(), file, nullptr), 0u) << c.name;
        // The irreversible wavelet moves samples by a few levels.
        ExpectSamePicture(OpjDecompress(file), picture, c.name, c.maxval == 255 ? 3 : 3 * 257);

        CFileByteStream stream;
        ASSERT_EQ(stream.Open(file.c_str(), GENERIC_READ), 1);
        // Detection reads the content through the stream, so the .j2k name must not mislead it.
        EXPECT_EQ(DetectFileType(&stream), FILETYPE_JP2) << c.name;
        EXPECT_EQ(stream.Close(), 1);
        uint32_t result;
        // An even channel count means alpha, so it is asked for exactly when the picture has it;
        // otherwise the channel counts would differ.
        auto back = LoadFile(LoadJp2Image, file,
                             LoadRequest{PIXEL_ANY, c.channels % 2 == 0, c.maxval == 255 ? 8 : 16},
                             &result);
        ASSERT_EQ(result, 0u) << c.name;
        // Three levels of 8 bits are 3 * 257 = 771 of 16 bits, since 255 * 257 = 65535.
        ExpectSamePicture(ImagePicture(back.get()), picture, c.name, c.maxval == 255 ? 3 : 3 * 257);
    }
    // Tiles are the image's width (at least 64) and 64 rows high.
    auto grey = MakeImage(SmoothPicture(10, 10, 1, 255), PIXEL_GREY, 8);
    const std::string small = UniqueTestPath(".jp2");
    ASSERT_EQ(SaveFile(SaveJpeg2000Image, grey.get(), small, nullptr), 0u);
    const std::string smallDump = DumpTiles(small);
    // The image is 10 pixels wide, so the minimum width of 64 applies and one tile holds the whole
    // picture.
    EXPECT_NE(smallDump.find("tdx=64, tdy=64"), std::string::npos) << smallDump;
    EXPECT_NE(smallDump.find("tw=1, th=1"), std::string::npos) << smallDump;
    auto tall = MakeImage(SmoothPicture(90, 100, 3, 255), PIXEL_RGB, 8);
    const std::string twoTiles = UniqueTestPath(".jp2");
    ASSERT_EQ(SaveFile(SaveJpeg2000Image, tall.get(), twoTiles, nullptr), 0u);
    const std::string tallDump = DumpTiles(twoTiles);
    EXPECT_NE(tallDump.find("tdx=90, tdy=64"), std::string::npos) << tallDump;
    // 100 rows in tiles of 64 need two tile rows, the second with 36 rows of picture.
    EXPECT_NE(tallDump.find("tw=1, th=2"), std::string::npos) << tallDump;
}

TEST(Jpeg2000Test, SaveRefusesOtherFormatsAndStopsWhenCancelled) {
    auto palette = MakeImage(RandomPicture(8, 8, 3, 255, 1), PIXEL_PALETTE, 8);
    std::string bytes;
    EXPECT_EQ(SaveBytes(SaveJpeg2000Image, palette.get(), bytes, nullptr), ERR_UNSUPPORTED);
    // The query has to agree with the saver's refusal above.
    EXPECT_EQ(CanSaveJpeg2000Image(palette.get()), 0);

    auto image = MakeImage(SmoothPicture(20, 100, 3, 255), PIXEL_RGB, 8);
    ScriptedProgress progress;
    // Row 70 lies past the first 64-row tile, so the cancel arrives when one tile's rows are
    // already complete.
    progress.cancelAtStep = 70;
    CMemoryByteStream out;
    ASSERT_EQ(out.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
    EXPECT_EQ(SaveJpeg2000Image(&out, image.get(), nullptr, &progress), ERR_CANCELLED);
    // The total is the image's row count, given once, even though the save is cut short.
    EXPECT_EQ(progress.begins, std::vector<int32_t>{100});
    EXPECT_EQ(progress.steps.size(), 70u);

    // Into memory, the box headers filled in afterwards land in their places.
    ASSERT_EQ(SaveBytes(SaveJpeg2000Image, image.get(), bytes, nullptr), 0u);
    uint32_t result;
    auto back = LoadBytes(LoadJp2Image, bytes, LoadRequest{PIXEL_RGB, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(back->rowCount, 100);
}

} // namespace jpeg2000_test
} // namespace
