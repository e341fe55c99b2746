/*
 * Checks the SGI loader and writer against other programs and against files built byte by byte.
 * The interoperability tests create all their files first, let the tools run over them together,
 * and then compare pixels by index. The reader tests assemble files from Header and RunLengthFile
 * to reach layouts, short rows and errors that the tools would not write. The writer tests compare
 * exact packets, tables and planes, and follow the progress calls through a cancelled save. Two
 * facts run through the expected values: rows are stored bottom first, and channels lie in
 * separate planes.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "formats/sgi/SgiCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace sgi_test {

using namespace rastertest;

// Builds the 512-byte header, with its numbers stored most significant byte first. Storage is 0
// for verbatim and 1 for run-length. Only the low byte of the channel count is written, so zsize
// must stay below 256. The largest sample value at byte 16 is left 0, and tests of the writer
// patch it in.
std::string Header(int storage, int bytesPerSample, int width, int height, int zsize,
                   uint32_t colourMap = 0) {
    std::string h(512, '\0');
    h[0] = 0x01;
    h[1] = static_cast<char>(0xDA);
    h[2] = static_cast<char>(storage);
    h[3] = static_cast<char>(bytesPerSample);
    h[5] = 3;
    PatchBe16(h, 6, width);
    PatchBe16(h, 8, height);
    h[11] = static_cast<char>(zsize);
    PatchBe32(h, 104, colourMap);
    return h;
}

// A run-length file of one channel: each row's packets, placed one after another.
std::string RunLengthFile(int width, const std::vector<std::string>& rows, int bytesPerSample = 1) {
    const int height = static_cast<int>(rows.size());
    std::string starts, lengths, data;
    // Row data begins after the header and two tables of 4 bytes a row, one of starts and one of
    // lengths. With two rows the first lies at 512 + 16 = 528. rows[0] is the bottom row of the
    // picture.
    uint32_t offset = 512 + 8 * height;
    for (const std::string& row : rows) {
        starts += Be32(offset);
        lengths += Be32(static_cast<uint32_t>(row.size()));
        offset += static_cast<uint32_t>(row.size());
        data += row;
    }
    return Header(1, bytesPerSample, width, height, 1) + starts + lengths + data;
}

// The most significant byte of every 16-bit sample.
Picture HighBytes(Picture picture) {
    // Models the reduction to 8 bits as dropping the low byte, so 0x1234 becomes 0x12 without
    // rounding.
    for (auto& sample : picture.samples)
        sample = static_cast<uint16_t>(sample >> 8);
    picture.maxval = 255;
    return picture;
}

// Files written by netpbm and ImageMagick, verbatim and run-length encoded, grey, RGB and
// RGB with alpha, 8 and 16 bits, load to the pixels they were made from.
TEST(SgiInterop, OracleFilesLoadToTheirPixels) {
    struct Case {
        const char* command; // {in} is a netpbm or PAM file of the source, {out} the SGI file
        int channels;
        uint32_t maxval;
    };
    const Case cases[] = {
        {"pnmtosgi -rle {in} > {out}", 1, 255},
        {"pnmtosgi -verbatim {in} > {out}", 1, 255},
        {"pnmtosgi -rle {in} > {out}", 3, 255},
        {"pnmtosgi -verbatim {in} > {out}", 3, 255},
        {"pnmtosgi -rle {in} > {out}", 1, 65535},
        {"pnmtosgi -verbatim {in} > {out}", 1, 65535},
        {"pnmtosgi -rle {in} > {out}", 3, 65535},
        {"pnmtosgi -verbatim -imagename picture {in} > {out}", 3, 65535},
        {"{convert} {in} sgi:{out}", 1, 255},
        {"{convert} {in} -compress none sgi:{out}", 1, 255},
        {"{convert} {in} sgi:{out}", 3, 255},
        {"{convert} {in} -compress none sgi:{out}", 3, 255},
        {"{convert} {in} sgi:{out}", 4, 255},
        {"{convert} {in} -compress none sgi:{out}", 4, 255},
        {"{convert} {in} sgi:{out}", 1, 65535},
        {"{convert} {in} sgi:{out}", 3, 65535},
        {"{convert} {in} sgi:{out}", 4, 65535},
    };
    // The sources first, then every tool's file (ImageMagick's in one convert), then the loads.
    std::vector<Picture> sources;
    std::vector<std::string> outs;
    std::vector<ShellLine> lines;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        sources.push_back(RandomPicture(57, 13, c.channels, c.maxval, seed++));
        // PPM and PGM have no alpha channel, so the four-channel sources are written as PAM.
        std::string in = UniqueTestPath(c.channels == 4   ? ".pam"
                                        : c.channels == 1 ? ".pgm"
                                                          : ".ppm");
        outs.push_back(UniqueTestPath(".sgi"));
        ASSERT_TRUE(WriteWholeFile(in, EncodeNetpbm(sources.back())));
        // Sources, output paths and command lines are added in the order of the cases, and the
        // loop below relies on the same index in each.
        lines.push_back({c.command, {{"{in}", in}, {"{out}", outs.back()}}});
    }
    (void)RunShellLinesChecked(lines); // a failed line is a test failure; its load fails too
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        const Picture& source = sources[i];
        const std::string& out = outs[i];
        SCOPED_TRACE(std::string(c.command) + " channels " + std::to_string(c.channels) +
                     " maxval " + std::to_string(c.maxval));
        const bool wide = c.maxval > 255;

        uint32_t result;
        // The request allows the most: RGB, alpha and 16 bits. The checks show that it is only an
        // upper limit, since a file without alpha loads with hasAlpha 0 and an 8-bit file stays at
        // 8.
        auto full = LoadFile(LoadSgiImage, out, LoadRequest{PIXEL_RGB, 1, 16}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(full->pixelFormat, PIXEL_RGB);
        EXPECT_EQ(full->hasAlpha, c.channels == 4 ? 1 : 0);
        EXPECT_EQ(full->bitsPerChannel, wide ? 16 : 8);
        EXPECT_EQ(ImagePicture(full.get()).samples, AsRgb(source).samples);

        // This request leaves the format to the file but refuses alpha and 16 bits, so grey stays
        // grey, alpha is dropped and wide samples are cut to their high byte.
        auto any = LoadFile(LoadSgiImage, out, LoadRequest{PIXEL_ANY, 0, 8}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(any->pixelFormat, c.channels == 1 ? PIXEL_GREY : PIXEL_RGB);
        EXPECT_EQ(any->hasAlpha, 0);
        EXPECT_EQ(any->bitsPerChannel, 8);
        EXPECT_EQ(ImagePicture(any.get()).samples,
                  WithoutAlpha(wide ? HighBytes(source) : source).samples);
    }
}

// What the writer saves, verbatim and run-length encoded, ImageMagick and netpbm read back
// (netpbm without alpha).
TEST(SgiInterop, WrittenFilesReadBackInOracles) {
    struct Case {
        int format;
        int channels;
        uint32_t maxval;
    };
    const Case cases[] = {{PIXEL_GREY, 1, 255},  {PIXEL_GREY, 2, 255},   {PIXEL_RGB, 3, 255},
                          {PIXEL_RGB, 4, 255},   {PIXEL_GREY, 1, 65535}, {PIXEL_GREY, 2, 65535},
                          {PIXEL_RGB, 3, 65535}, {PIXEL_RGB, 4, 65535}};
    struct Written {
        std::string name;
        // Refers into the cases array, which is declared earlier in the same test and so outlives
        // the written list.
        const Case& c;
        Picture source;
        std::string path;
    };
    std::vector<Written> written;
    uint32_t seed = 60;
    for (const Case& c : cases) {
        for (int rle : {0, 1}) {
            const std::string name = "channels " + std::to_string(c.channels) + " maxval " +
                                     std::to_string(c.maxval) + " rle " + std::to_string(rle);
            SCOPED_TRACE(name);
            // 300 wide, so rows need several packets of each kind.
            Picture source = RandomPicture(300, 7, c.channels, c.maxval, seed++);
            // Gives the top row 200 equal pixels. A packet counts at most 127 samples, so this run
            // must be split, 127 + 73, while the 100 random pixels after it mostly need literal
            // packets.
            for (int32_t x = 0; x < 200; x++)
                for (int32_t ch = 0; ch < c.channels; ch++)
                    source.samples[x * c.channels + ch] = 77;
            auto image = MakeImage(source, c.format, c.maxval > 255 ? 16 : 8);
            std::string path = UniqueTestPath(".sgi");
            SgiSaveOptions options{rle};
            ASSERT_EQ(SaveFile(SaveSgiImage, image.get(), path, &options), 0u);
            written.push_back({name, c, source, path});
        }
    }
    // Collected so that ImageMagick decodes the files in one go; its pictures come back in the
    // order of the paths.
    std::vector<std::string> paths;
    for (const Written& w : written)
        paths.push_back(w.path);
    const std::vector<Picture> magick = DecodeEachWithImageMagick(paths);
    for (size_t i = 0; i < written.size(); i++) {
        const Written& w = written[i];
        SCOPED_TRACE(w.name);
        // ImageMagick reads grey with alpha as grey alone.
        EXPECT_EQ(AsRgb(Rescaled(magick[i], w.c.maxval)).samples,
                  AsRgb(w.c.channels == 2 ? WithoutAlpha(w.source) : w.source).samples);
        // The output of sgitopnm has no alpha, so the source is compared without it here for grey
        // as well as colour.
        Picture netpbm = DecodeToolOutput({"sgitopnm", w.path});
        EXPECT_EQ(Rescaled(netpbm, w.c.maxval).samples, WithoutAlpha(w.source).samples);
    }
}

TEST(SgiReader, LayoutsLoadToTheirPixels) {
    struct Case {
        const char* name;
        std::string file;
        LoadRequest request;
        int format;
        int alpha;
        std::vector<uint16_t> samples; // as ImagePicture gives them, top row first
    };
    // Two pixels in two planes: grey 10, 20 and then alpha 200, 100. Interleaved by pixel they
    // load as 10, 200, 20, 100.
    const std::string greyAlpha = Header(0, 1, 2, 1, 2) + Bytes({10, 20, 200, 100});
    const std::string rgbAlpha = Header(0, 1, 1, 1, 4) + Bytes({1, 2, 3, 4});
    // In the run-length rows, 0x82 announces two literals, 7 and 8, and 0x05 asks for five 9s of
    // which only one fits into a width of 3. That row is stored first and is therefore the bottom
    // one, so 1, 2, 3 come before it in the result. In the row that ends early, 0x02 repeats 5
    // twice and the 0 ends it, leaving two pixels at 0, each expanded to three channels.
    const Case cases[] = {
        // Rows are stored bottom first.
        {"verbatim rows",
         Header(0, 1, 2, 2, 1) + Bytes({1, 2, 3, 4}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         0,
         {3, 4, 1, 2}},
        {"grey with alpha", greyAlpha, {PIXEL_ANY, 1, 8}, PIXEL_GREY, 1, {10, 200, 20, 100}},
        {"grey with alpha as RGB",
         greyAlpha,
         {PIXEL_RGB, 1, 8},
         PIXEL_RGB,
         1,
         {10, 10, 10, 200, 20, 20, 20, 100}},
        {"grey with alpha refused", greyAlpha, {PIXEL_ANY, 0, 8}, PIXEL_GREY, 0, {10, 20}},
        {"RGB with alpha refused", rgbAlpha, {PIXEL_ANY, 0, 8}, PIXEL_RGB, 0, {1, 2, 3}},
        {"16-bit to 8",
         Header(0, 2, 1, 1, 3) + Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}),
         {PIXEL_ANY, 0, 8},
         PIXEL_RGB,
         0,
         {0x12, 0x56, 0x9A}},
        {"16-bit kept",
         Header(0, 2, 1, 1, 1) + Bytes({0x12, 0x34}),
         {PIXEL_ANY, 0, 16},
         PIXEL_GREY,
         0,
         {0x1234}},
        // A packet longer than the rest of the row is cut.
        {"run-length rows",
         RunLengthFile(3, {Bytes({0x82, 7, 8, 0x05, 9, 0}), Bytes({0x83, 1, 2, 3, 0})}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         0,
         {1, 2, 3, 7, 8, 9}},
        // 16-bit packets: the count in the low byte of a word.
        {"run-length 16-bit",
         RunLengthFile(3, {Bytes({0, 3, 0x12, 0x34, 0, 0})}, 2),
         {PIXEL_ANY, 0, 16},
         PIXEL_GREY,
         0,
         {0x1234, 0x1234, 0x1234}},
        // A row that ends early leaves the rest of its channel 0.
        {"run-length row ends early",
         RunLengthFile(4, {Bytes({0x02, 5, 0})}),
         {PIXEL_RGB, 0, 8},
         PIXEL_RGB,
         0,
         {5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        auto image = LoadBytes(LoadSgiImage, c.file, c.request, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(image->pixelFormat, c.format);
        EXPECT_EQ(image->hasAlpha, c.alpha);
        EXPECT_EQ(ImagePicture(image.get()).samples, c.samples);
    }
}

// A row that ends early must not keep what an earlier row left in the slot of a window that
// holds only a few rows.
TEST(SgiReader, ShortRowIsDefinedInAPagedImage) {
    // The tiny limit forces a window smaller than the picture, so its slots are used again for
    // later rows.
    SetAvailableMemoryOverride(1);
    std::vector<std::string> rows(40, Bytes({0x83, 9, 9, 9, 0}));
    // The last stored row is the top one of the picture. It holds a single 4 and then ends, where
    // the other rows fill all three samples with 9; a leftover 9 would show up in samples 1 and 2.
    rows.back() = Bytes({0x01, 4, 0});
    uint32_t result;
    auto image = LoadBytes(LoadSgiImage, RunLengthFile(3, rows), {PIXEL_ANY, 0, 8}, &result);
    // Reset before the first ASSERT, so that a failure cannot leave the limit on for other tests.
    SetAvailableMemoryOverride(0);
    ASSERT_EQ(result, 0u);
    // Without this the test would prove nothing: if all 40 rows fitted into the window, no slot
    // would be used twice.
    ASSERT_LT(image->windowCapacity, 40);
    std::vector<uint16_t> expected(3 * 40, 9);
    expected[0] = 4;
    expected[1] = 0;
    expected[2] = 0;
    EXPECT_EQ(ImagePicture(image.get()).samples, expected);
}

TEST(SgiReader, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string file;
        uint32_t error;
    };
    // The file is otherwise complete, with its one sample present, so the changed second magic
    // byte is the sole reason to refuse it.
    std::string wrongMagic = Header(0, 1, 1, 1, 1) + "x";
    wrongMagic[1] = 0x5A;
    // One channel of two rows needs 16 bytes of tables, so the first row starts at 528. The second
    // claims to start at 999, far beyond the 531 bytes of the file.
    std::string pastTheEnd =
        Header(1, 1, 1, 2, 1) + Be32(528) + Be32(999) + Be32(2) + Be32(2) + Bytes({0x01, 5, 0});
    // Two kinds of short data give different errors. For 4 x 4 x 3 verbatim samples, 20 of 48
    // bytes leave rows that start beyond the data, a bad offset. For 4 x 2, 7 of 8 bytes cut a row
    // that starts inside the file, which is an end of file. The cut run-length packet announces
    // three literals and holds one.
    const Case cases[] = {
        {"wrong magic", wrongMagic, ERR_SGI_SIGNATURE},
        {"short header", Header(0, 1, 1, 1, 1).substr(0, 300), ERROR_HANDLE_EOF},
        {"colour map", Header(0, 1, 1, 1, 1, 1) + "x", ERR_UNSUPPORTED},
        {"storage 2", Header(2, 1, 1, 1, 1) + "x", ERR_UNSUPPORTED},
        {"3 bytes a sample", Header(0, 3, 1, 1, 1) + "xyz", ERR_UNSUPPORTED},
        {"5 channels", Header(0, 1, 1, 1, 5) + "abcde", ERR_UNSUPPORTED},
        {"no channels", Header(0, 1, 1, 1, 0) + "a", ERR_UNSUPPORTED},
        {"short start table", Header(1, 1, 1, 4, 1) + Be32(600), ERROR_HANDLE_EOF},
        {"row past the end", pastTheEnd, ERR_SGI_BAD_OFFSET},
        {"verbatim rows past the end", Header(0, 1, 4, 4, 3) + std::string(20, '\0'),
         ERR_SGI_BAD_OFFSET},
        {"verbatim last row cut", Header(0, 1, 4, 2, 1) + std::string(7, '\0'), ERROR_HANDLE_EOF},
        {"run-length data cut", RunLengthFile(3, {Bytes({0x83, 1})}), ERROR_HANDLE_EOF},
        {"zero width", Header(0, 1, 0, 1, 1), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        LoadBytes(LoadSgiImage, c.file, {PIXEL_ANY, 0, 8}, &result);
        EXPECT_EQ(result, c.error);
    }
}

TEST(SgiReader, CountingPagesReadsNothing) {
    ImagePtr image(CreateRasterImage(LOADFLAG_COUNT_PAGES));
    // Cleared first so that the 1 below must come from the loader. The null stream shows that
    // counting works without any file data.
    image->pageCount = 0;
    EXPECT_EQ(LoadSgiImage(image.get(), nullptr, nullptr), 0u);
    EXPECT_EQ(image->pageCount, 1);
    EXPECT_EQ(image->width, 0);
}

TEST(SgiWriter, RunLengthPackets) {
    struct Case {
        const char* name;
        std::vector<uint16_t> samples;
        int sampleBytes;
        std::string packets;
    };
    // A count byte with the top bit set announces that many literals; without it, one sample is
    // repeated. A 0 ends the row. So 200 equal samples become 0x7F and 0x49, runs of 127 and 73.
    std::vector<uint16_t> equal200(200, 6), alternating(130);
    for (size_t i = 0; i < alternating.size(); i++)
        alternating[i] = static_cast<uint16_t>(i & 1);
    // The 130 alternating samples exceed one packet: 0xFF carries the first 127, and 0x83 the
    // remaining 1, 0, 1.
    std::string alternatingPackets = Bytes({0xFF});
    for (int i = 0; i < 127; i++)
        alternatingPackets += static_cast<char>(i & 1);
    alternatingPackets += Bytes({0x83, 1, 0, 1, 0});
    const Case cases[] = {
        {"5 5 5 7 8", {5, 5, 5, 7, 8}, 1, Bytes({0x03, 5, 0x82, 7, 8, 0})},
        {"200 equal", equal200, 1, Bytes({0x7F, 6, 0x49, 6, 0})},
        {"literals of at most 127", alternating, 1, alternatingPackets},
        // Two equal samples stay in a literal packet; three make a run.
        {"literal stops before three equal",
         {1, 2, 2, 3, 3, 3},
         1,
         Bytes({0x83, 1, 2, 2, 0x03, 3, 0})},
        {"16-bit words",
         {0x1234, 0x1234, 0x1234, 0xABCD},
         2,
         Bytes({0, 3, 0x12, 0x34, 0, 0x81, 0xAB, 0xCD, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in;
        for (uint16_t sample : c.samples) {
            if (c.sampleBytes == 2) {
                uint8_t word[2];
                // Wide samples go in as they lie in memory, in the machine's own byte order, while
                // the expected packets hold the high byte first.
                std::memcpy(word, &sample, 2);
                in.insert(in.end(), word, word + 2);
            } else {
                in.push_back(static_cast<uint8_t>(sample));
            }
        }
        const int32_t n = static_cast<int32_t>(c.samples.size());
        // Leaves room for a count and a value for each sample, plus the closing 0: 11 units for 5
        // samples.
        std::vector<uint8_t> out(static_cast<size_t>(c.sampleBytes) * (2 * n + 1));
        int64_t size = EncodeSgiRow(in.data(), n, 1, c.sampleBytes, out.data());
        // Built with an explicit length because packets contain zero bytes, at which a plain C
        // string would stop.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), size), c.packets);
    }
}

// The header, the tables (a row's start and length at y + z x height, bottom row first) and the
// channel planes of a small RGB file; verbatim files hold the planes one after another.
TEST(SgiWriter, HeaderTablesAndPlanes) {
    // One pixel wide and two high: the top row is 1, 2, 3 and the bottom row 4, 5, 6. Three
    // channels make six stored rows.
    Picture picture{1, 2, 3, 255, {1, 2, 3, 4, 5, 6}};
    auto image = MakeImage(picture, PIXEL_RGB, 8);
    std::string bytes;
    ASSERT_EQ(SaveBytes(SaveSgiImage, image.get(), bytes, nullptr), 0u);
    std::string header = Header(1, 1, 1, 2, 3);
    // The writer records the largest sample value at byte 16, a field the helper leaves 0.
    header.replace(16, 4, Be32(255));
    ASSERT_EQ(bytes.size(), 512u + 48u + 6u * 3u);
    EXPECT_EQ(bytes.substr(0, 512), header);
    std::string starts, lengths;
    for (uint32_t i = 0; i < 6; i++) {
        // The tables take 6 x 8 = 48 bytes, so data starts at 560. Each row is one literal packet
        // of 3 bytes: 0x81, the sample and the closing 0.
        starts += Be32(560 + 3 * i);
        lengths += Be32(3);
    }
    EXPECT_EQ(bytes.substr(512, 48), starts + lengths);
    // Plane by plane and bottom row first: red 4 and 1, green 5 and 2, blue 6 and 3.
    EXPECT_EQ(bytes.substr(560),
              Bytes({0x81, 4, 0, 0x81, 1, 0, 0x81, 5, 0, 0x81, 2, 0, 0x81, 6, 0, 0x81, 3, 0}));

    SgiSaveOptions verbatim{0};
    Picture wide{2, 1, 1, 65535, {0x1234, 0xFFFE}};
    auto grey = MakeImage(wide, PIXEL_GREY, 16);
    // With run-length off there are no tables, and the samples follow the header directly. Null
    // options above gave a run-length file, so that is the default.
    ASSERT_EQ(SaveBytes(SaveSgiImage, grey.get(), bytes, &verbatim), 0u);
    header = Header(0, 2, 2, 1, 1);
    header.replace(16, 4, Be32(65535));
    EXPECT_EQ(bytes, header + Bytes({0x12, 0x34, 0xFF, 0xFE}));
}

// Saving steps once per channel row, every channel of every row, and stops on a cancel
// without writing the tables.
TEST(SgiWriter, StepsEveryChannelRowAndStopsOnCancel) {
    Picture picture = RandomPicture(2, 3, 3, 255, 5);
    auto image = MakeImage(picture, PIXEL_RGB, 8);
    // 0 lets the save run to its end, and 4 cancels it at the fourth step.
    for (int32_t cancelAt : {0, 4}) {
        SCOPED_TRACE(cancelAt);
        codectest::ScriptedProgress progress;
        progress.cancelAtStep = cancelAt;
        CMemoryByteStream out;
        ASSERT_EQ(out.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
        EXPECT_EQ(SaveSgiImage(&out, image.get(), nullptr, &progress),
                  cancelAt ? ERR_CANCELLED : 0u);
        // Three rows of three channels make 9 steps, announced once at the start whether or not
        // the save is cancelled later.
        EXPECT_EQ(progress.begins, std::vector<int32_t>{9});
        EXPECT_EQ(progress.steps.size(), cancelAt ? 4u : 9u);
        // The start table is written only once every row is in.
        std::string bytes(static_cast<size_t>(out.GetLength64()), '\0');
        // The writer leaves the stream at some other position, so the test goes back to the start
        // before reading the whole file.
        ASSERT_TRUE(out.Seek(0, 0));
        ASSERT_EQ(out.Read(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
        // Bytes 512 to 515 hold the first row's start. After a full save this is past the header
        // and so not 0; after a cancel it must still be 0.
        EXPECT_EQ(bytes.substr(512, 4) == Be32(0), cancelAt != 0);
    }
}

TEST(SgiWriter, RefusesWhatSgiCannotHold) {
    Picture colour{1, 1, 3, 255, {1, 2, 3}};
    Picture bits{1, 1, 1, 255, {255}};
    // Palette and bilevel images are both refused. Saving reports the error and CanSaveSgiImage
    // returns 0, so the question asked beforehand and the save itself must agree.
    ImagePtr images[] = {MakeImage(colour, PIXEL_PALETTE, 8), MakeImage(bits, PIXEL_BILEVEL, 1)};
    for (auto& image : images) {
        std::string bytes;
        EXPECT_EQ(SaveBytes(SaveSgiImage, image.get(), bytes, nullptr), ERR_UNSUPPORTED);
        EXPECT_EQ(CanSaveSgiImage(image.get()), 0);
    }
}

} // namespace sgi_test
} // namespace
