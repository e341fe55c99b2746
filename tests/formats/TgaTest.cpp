/*
 * Checks the Targa loader and writer in two ways: against netpbm and ImageMagick, and against
 * small files spelled out byte by byte. The interop tests make pictures from a seed, pass them
 * through the tools in one direction or the other, and compare samples once both sides are in the
 * same RGB form. The byte-level tests build a header, append map and pixel data by hand, and
 * expect exact samples, packets or error codes. Each test makes its own pictures and files, so
 * none depends on another having run.
 */
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "formats/tga/TgaCodec.h"
#include "platform/win32/Win32.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace tga_test {

using namespace rastertest;

// Colours from a 6-level cube, so that palette writers keep every one of them.
Picture CubePicture(int32_t width, int32_t height, int32_t channels, uint32_t seed) {
    // The random samples run from 0 to 5, so a three-channel picture has at most 6 x 6 x 6 = 216
    // colours and fits a 256-entry palette without loss.
    Picture picture = RandomPicture(width, height, channels, 5, seed);
    picture.maxval = 255;
    // 5 x 51 = 255, so the six levels spread evenly over the full 8-bit range: 0, 51, 102, 153,
    // 204, 255.
    for (auto& sample : picture.samples)
        sample = static_cast<uint16_t>(sample * 51);
    return picture;
}

// Bit 1 of flip reverses the order of the rows and bit 2 the order of the columns, so 3 turns the
// picture by 180 degrees. Each output pixel is fetched from its mirrored place in the untouched
// source, never from the copy being filled.
Picture Flipped(const Picture& picture, int flip) {
    Picture out = picture;
    for (int32_t y = 0; y < picture.height; y++)
        for (int32_t x = 0; x < picture.width; x++)
            for (int32_t c = 0; c < picture.channels; c++) {
                int32_t fromX = flip & 2 ? picture.width - 1 - x : x;
                int32_t fromY = flip & 1 ? picture.height - 1 - y : y;
                out.samples[(static_cast<size_t>(y) * out.width + x) * out.channels + c] =
                    picture.At(fromX, fromY, c);
            }
    return out;
}

// Adding half of maxval before the division rounds to the nearest level: 16 of 31 gives (4080 +
// 15) / 31 = 132, where plain truncation would give 131. The caller passes maxval, which must not
// be zero; the picture's own maxval is not consulted.
Picture ScaledTo255(Picture picture, uint32_t maxval) {
    for (auto& sample : picture.samples)
        sample = static_cast<uint16_t>((sample * 255 + maxval / 2) / maxval);
    picture.maxval = 255;
    return picture;
}

// How the expected pixels are found: the source itself; the source at the nearest 5-bit levels;
// or, for ImageMagick's 5-bit files, whose levels follow a rule of its own, netpbm's reading.
enum Levels { EXACT, ROUNDED_5BIT, AS_TGATOPPM };

// 5-bit levels read back as round(v x 255 / 31).
Picture FiveBitLevels(const Picture& picture) {
    // Expects samples on the 0 to 255 scale. For example 51 becomes (1581 + 127) / 255 = 6, which
    // reads back as (1530 + 15) / 31 = 49. The copy still says maxval 255 in between, which is why
    // 31 is passed on explicitly.
    Picture out = picture;
    for (auto& sample : out.samples)
        sample = static_cast<uint16_t>((sample * 31 + 127) / 255);
    return ScaledTo255(out, 31);
}

// Builds only the fixed 18 bytes; the caller appends the ID, the colour map and the pixel data, in
// that order. In the descriptor, 0x20 means the top row comes first, 0x10 that pixels run right to
// left, and the low four bits count alpha bits, so 0x28 is a top-down file with 8 bits of alpha.
std::string Header(int type, int width, int height, int depth, int descriptor, int mapType = 0,
                   int mapFirst = 0, int mapLength = 0, int mapBits = 0, int idLength = 0) {
    // Starting from zeros leaves the image origin, bytes 8 to 11, at 0,0.
    std::string h(18, '\0');
    h[0] = static_cast<char>(idLength);
    h[1] = static_cast<char>(mapType);
    h[2] = static_cast<char>(type);
    // The 16-bit fields are little-endian, and the one at offset 3 is not aligned, so they are
    // patched in bytewise and not laid over a struct.
    PatchLe16(h, 3, mapFirst);
    PatchLe16(h, 5, mapLength);
    h[7] = static_cast<char>(mapBits);
    PatchLe16(h, 12, width);
    PatchLe16(h, 14, height);
    h[16] = static_cast<char>(depth);
    h[17] = static_cast<char>(descriptor);
    return h;
}

// Files written by the oracle tools load to the pixels those tools were given.
TEST(TgaInterop, OracleFilesLoadToTheirPixels) {
    // ImageMagick stores its rows top first whatever orientation it writes in the descriptor,
    // so its files mean the source flipped as the descriptor says: flip 1 upside down, 2 left
    // to right, 3 both.
    struct Case {
        const char* command; // {in} and {out} stand for the source and the Targa file
        int channels;        // of the source: 1 grey, 3 RGB, 4 RGB + alpha
        int anyFormat;       // what a PIXEL_ANY load delivers
        int flip;
        Levels levels;
    };
    // The palette rows rely on the limited colours of CubePicture: with more than 256 colours the
    // tools could not store the source exactly and EXACT would not hold.
    const Case cases[] = {
        {"ppmtotga -rgb {in} > {out}", 3, PIXEL_RGB, 0, EXACT},
        {"ppmtotga -rgb -norle {in} > {out}", 3, PIXEL_RGB, 0, EXACT},
        {"ppmtotga -cmap {in} > {out}", 3, PIXEL_PALETTE, 0, EXACT},
        {"ppmtotga -cmap -norle {in} > {out}", 3, PIXEL_PALETTE, 0, EXACT},
        {"ppmtotga -cmap16 {in} > {out}", 3, PIXEL_PALETTE, 0, ROUNDED_5BIT},
        {"ppmtotga -mono {in} > {out}", 1, PIXEL_GREY, 0, EXACT},
        {"ppmtotga -mono -norle {in} > {out}", 1, PIXEL_GREY, 0, EXACT},
        {"ppmtotga -name picture -rgb {in} > {out}", 3, PIXEL_RGB, 0, EXACT},
        {"pamtotga {in} > {out}", 4, PIXEL_RGB, 0, EXACT},
        {"{convert} {in} {out}", 3, PIXEL_RGB, 1, EXACT},
        {"{convert} {in} -compress RLE {out}", 3, PIXEL_RGB, 1, EXACT},
        {"{convert} {in} -type Palette {out}", 3, PIXEL_PALETTE, 1, EXACT},
        {"{convert} {in} -type Palette -compress RLE {out}", 3, PIXEL_PALETTE, 1, EXACT},
        {"{convert} {in} -type Grayscale {out}", 1, PIXEL_GREY, 1, EXACT},
        {"{convert} {in} -type Grayscale -compress RLE {out}", 1, PIXEL_GREY, 1, EXACT},
        {"{convert} {in} -orient TopLeft {out}", 3, PIXEL_RGB, 0, EXACT},
        {"{convert} {in} -orient TopRight {out}", 3, PIXEL_RGB, 2, EXACT},
        {"{convert} {in} -orient BottomRight -compress RLE {out}", 3, PIXEL_RGB, 3, EXACT},
        {"{convert} {in} -orient BottomLeft {out}", 3, PIXEL_RGB, 1, EXACT},
        {"{convert} {in} {out}", 4, PIXEL_RGB, 1, EXACT},
        {"{convert} {in} -compress RLE {out}", 4, PIXEL_RGB, 1, EXACT},
        {"{convert} {in} -depth 5 {out}", 3, PIXEL_RGB, 1, AS_TGATOPPM},
    };
    // Every file is made first, ImageMagick's in one run.
    uint32_t seed = 1;
    // These three lists run parallel to cases: entry n of each belongs to case n, and the checking
    // loop finds its source and file by that index alone.
    std::vector<Picture> sources;
    std::vector<std::string> outs;
    std::vector<ShellLine> lines;
    for (const Case& c : cases) {
        // A width of 141 is more than the 128 pixels a packet can hold, so no row fits in a single
        // one. The seed moves on with each case, so a file mixed up with another case's shows as a
        // mismatch.
        sources.push_back(CubePicture(141, 19, c.channels, seed++));
        // PGM and PPM have no alpha channel, so four-channel sources need a PAM file.
        std::string in = UniqueTestPath(c.channels == 4   ? ".pam"
                                        : c.channels == 1 ? ".pgm"
                                                          : ".ppm");
        outs.push_back(UniqueTestPath(".tga"));
        ASSERT_TRUE(WriteWholeFile(in, EncodeNetpbm(sources.back())));
        lines.push_back({c.command, {{"{in}", in}, {"{out}", outs.back()}}});
    }
    RunShellLinesChecked(lines);
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::string(c.command) + " channels " + std::to_string(c.channels));
        const Picture& source = sources[n];
        const std::string& out = outs[n];
        // The picture is flipped after its levels are chosen. For AS_TGATOPPM this value is
        // replaced just below by what tgatoppm decodes, which needs no flip because that tool
        // applies the descriptor's orientation itself.
        Picture expected = Flipped(c.levels == EXACT ? source : FiveBitLevels(source), c.flip);
        if (c.levels == AS_TGATOPPM)
            expected = ScaledTo255(DecodeToolOutput({"tgatoppm", out}), 31);

        uint32_t result;
        // Alpha is asked for in every case, so hasAlpha below must come from the file: it stays 0
        // for the one- and three-channel sources.
        auto rgb = LoadFile(LoadTgaImage, out, LoadRequest{PIXEL_RGB, 1, 8}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(rgb->pixelFormat, PIXEL_RGB);
        EXPECT_EQ(rgb->hasAlpha, c.channels == 4 ? 1 : 0);
        Picture loaded = ImagePicture(rgb.get());
        EXPECT_EQ(loaded.samples, AsRgb(expected).samples);

        // The second load asks for the file's own format and no alpha, so the alpha is taken out
        // of the expected picture before the comparison.
        auto any = LoadFile(LoadTgaImage, out, LoadRequest{PIXEL_ANY, 0, 8}, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(any->pixelFormat, c.anyFormat);
        EXPECT_EQ(any->hasAlpha, 0);
        EXPECT_EQ(AsRgb(ImagePicture(any.get())).samples, AsRgb(WithoutAlpha(expected)).samples);
    }
}

// What the writer saves, ImageMagick and netpbm read back to the same pixels.
TEST(TgaInterop, WrittenFilesReadBackInOracles) {
    // Each format is saved raw and run-length encoded, which makes six files.
    const int formats[] = {PIXEL_PALETTE, PIXEL_GREY, PIXEL_RGB};
    // netpbm reads each file as it is written; ImageMagick reads them all in one convert after.
    std::vector<std::string> names, paths;
    std::vector<Picture> sources;
    uint32_t seed = 100;
    for (int format : formats) {
        for (int rle : {0, 1}) {
            const std::string name =
                "format " + std::to_string(format) + " rle " + std::to_string(rle);
            SCOPED_TRACE(name);
            // 300 pixels wide, so rows need runs longer than one packet.
            Picture source = CubePicture(300, 7, format == PIXEL_GREY ? 1 : 3, seed++);
            // The index has no row term, so only the top row gets the run: 200 equal pixels, which
            // take at least two packets, 128 and 72. The value 51 is already a cube level, so the
            // palette format still has at most 216 colours.
            for (int32_t x = 0; x < 200; x++)
                for (int32_t c = 0; c < source.channels; c++)
                    source.samples[x * source.channels + c] = 51;
            auto image = MakeImage(source, format, 8);
            std::string path = UniqueTestPath(".tga");
            TgaSaveOptions options{rle};
            ASSERT_EQ(SaveFile(SaveTgaImage, image.get(), path, &options), 0u);
            EXPECT_EQ(AsRgb(DecodeToolOutput({"tgatoppm", path})).samples, AsRgb(source).samples);
            names.push_back(name);
            paths.push_back(path);
            sources.push_back(source);
        }
    }
    // The results are matched to sources and names by position. The trace of the loop above has
    // ended by now, so the name is added to the failure message instead.
    const std::vector<Picture> magick = DecodeEachWithImageMagick(paths);
    for (size_t i = 0; i < paths.size(); i++)
        EXPECT_EQ(AsRgb(magick[i]).samples, AsRgb(sources[i]).samples) << names[i];
}

// Expected samples are listed from the top left in RGB order, whatever order the file stores.
// Targa keeps colours as blue, green, red, so the bytes 10, 20, 30 are expected as 30, 20, 10.
TEST(TgaReader, LayoutsLoadToTheirPixels) {
    struct Case {
        const char* name;
        std::string file;
        LoadRequest request;
        int format;
        std::vector<uint16_t> samples; // as ImagePicture gives them
    };
    // Some rows by their numbers: packet 0x82 is a run of three and 0x00 one raw pixel. The word
    // 0x001F has only its five blue bits set; 0xFC00 has all five red bits plus the top bit, which
    // must not change the colour. The map entry 0x03E0 is full green, and packet 0x81 then repeats
    // index 0 twice. In the grey file the map takes 2 x 3 = 6 bytes, so 42 is the first pixel.
    const Case cases[] = {
        // Bottom-up, right to left: the first stored pixel is the bottom-right one.
        {"bottom-up right-to-left",
         Header(3, 2, 2, 8, 0x10) + Bytes({1, 2, 3, 4}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         {4, 3, 2, 1}},
        {"top-down",
         Header(3, 2, 2, 8, 0x20) + Bytes({1, 2, 3, 4}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         {1, 2, 3, 4}},
        // A run packet that ends in the next row goes on there.
        {"run across rows",
         Header(11, 2, 2, 8, 0x20) + Bytes({0x82, 9, 0x00, 7}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         {9, 9, 9, 7}},
        {"grey expanded",
         Header(3, 1, 1, 8, 0x20) + Bytes({77}),
         {PIXEL_RGB, 0, 8},
         PIXEL_RGB,
         {77, 77, 77}},
        // A grey file carrying a colour map loads with the map skipped.
        {"grey with map",
         Header(3, 1, 1, 8, 0x20, 1, 0, 2, 24) + Bytes({1, 2, 3, 4, 5, 6, 42}),
         {PIXEL_ANY, 0, 8},
         PIXEL_GREY,
         {42}},
        {"15-bit words",
         Header(2, 2, 1, 16, 0x20) + Bytes({0x1F, 0x00, 0x00, 0xFC}),
         {PIXEL_ANY, 0, 8},
         PIXEL_RGB,
         {0, 0, 255, 255, 0, 0}},
        {"32-bit without alpha asked",
         Header(2, 1, 1, 32, 0x28) + Bytes({10, 20, 30, 40}),
         {PIXEL_ANY, 0, 8},
         PIXEL_RGB,
         {30, 20, 10}},
        {"32-bit with alpha asked",
         Header(2, 1, 1, 32, 0x28) + Bytes({10, 20, 30, 40}),
         {PIXEL_ANY, 1, 8},
         PIXEL_RGB,
         {30, 20, 10, 40}},
        {"colour-mapped expanded",
         Header(1, 2, 1, 8, 0x20, 1, 0, 2, 24) + Bytes({1, 2, 3, 4, 5, 6, 1, 0}),
         {PIXEL_RGB, 0, 8},
         PIXEL_RGB,
         {6, 5, 4, 3, 2, 1}},
        // Without a map the indices reach 256 black entries, as the expanded load shows them.
        {"colour-mapped without a map",
         Header(1, 2, 1, 8, 0x20) + Bytes({0, 200}),
         {PIXEL_ANY, 0, 8},
         PIXEL_PALETTE,
         {0, 0, 0, 0, 0, 0}},
        {"16-bit map entries",
         Header(9, 2, 1, 8, 0x20, 1, 0, 1, 16) + Bytes({0xE0, 0x03, 0x81, 0}),
         {PIXEL_ANY, 0, 8},
         PIXEL_PALETTE,
         {0, 255, 0, 0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        auto image = LoadBytes(LoadTgaImage, c.file, c.request, &result);
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(image->pixelFormat, c.format);
        EXPECT_EQ(ImagePicture(image.get()).samples, c.samples);
    }
}

// A map starting at entry 250 with 10 entries fills 250-255 and skips the rest.
TEST(TgaReader, ColourMapBeyondTheLastEntryIsSkipped) {
    // Entry i is stored as blue i, green 100 + i, red 200 + i / 2, so a colour in the result tells
    // which stored entry it came from.
    std::string map;
    for (int i = 0; i < 10; i++)
        map += Bytes({i, 100 + i, 200 + i / 2});
    // Pixel data follows all ten stored entries. The loader must step over the 12 bytes of the
    // last four, or it would take them for pixel indices.
    std::string file = Header(1, 2, 1, 8, 0x20, 1, 250, 10, 24) + map + Bytes({250, 255});
    uint32_t result;
    auto image = LoadBytes(LoadTgaImage, file, {PIXEL_ANY, 0, 8}, &result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(image->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(image->paletteEntries, 256);
    // Entry 255 is the sixth stored one, i = 5, so its green is 105.
    EXPECT_EQ(image->palette[255].rgbGreen, 105);
    // An index that wrapped from 256 to 0 would leave green 106 here.
    EXPECT_EQ(image->palette[0].rgbGreen, 0);
    EXPECT_EQ(ImagePicture(image.get()).samples, (std::vector<uint16_t>{200, 100, 0, 202, 105, 5}));
}

TEST(TgaReader, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::string file;
        uint32_t error;
    };
    // The unsupported files that have an image carry enough bytes for their single pixel, so their
    // error cannot come from running out of data. The short ones break off in a known part: the ID
    // promises 40 bytes and has 2, the map needs 4 x 3 = 12 and has 3, and the run 0x81 covers two
    // of four pixels.
    const Case cases[] = {
        {"no image", Header(0, 1, 1, 8, 0), ERR_TGA_NO_IMAGE},
        {"unknown type", Header(4, 1, 1, 8, 0) + Bytes({0}), ERR_TGA_UNSUPPORTED},
        {"colour-mapped 16-bit", Header(1, 1, 1, 16, 0) + Bytes({0, 0}), ERR_TGA_UNSUPPORTED},
        {"grey 16-bit", Header(3, 1, 1, 16, 0) + Bytes({0, 0}), ERR_TGA_UNSUPPORTED},
        {"true-colour 8-bit", Header(2, 1, 1, 8, 0) + Bytes({0}), ERR_TGA_UNSUPPORTED},
        {"map entries of 8 bits", Header(1, 1, 1, 8, 0, 1, 0, 1, 8) + Bytes({0, 0}),
         ERR_TGA_UNSUPPORTED},
        {"short header", Header(2, 1, 1, 24, 0).substr(0, 17), ERROR_HANDLE_EOF},
        {"short ID", Header(2, 1, 1, 24, 0, 0, 0, 0, 0, 40) + "id", ERROR_HANDLE_EOF},
        {"short colour map", Header(1, 1, 1, 8, 0, 1, 0, 4, 24) + Bytes({1, 2, 3}),
         ERROR_HANDLE_EOF},
        {"short raster", Header(2, 2, 2, 24, 0) + Bytes({1, 2, 3}), ERROR_HANDLE_EOF},
        {"short run-length raster", Header(10, 2, 2, 24, 0) + Bytes({0x81, 1, 2, 3}),
         ERROR_HANDLE_EOF},
        {"zero width", Header(2, 0, 1, 24, 0), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t result;
        LoadBytes(LoadTgaImage, c.file, {PIXEL_ANY, 0, 8}, &result);
        EXPECT_EQ(result, c.error);
    }
}

// The pixels a truncated file does not reach read as black, never as earlier pixels.
TEST(TgaReader, TruncatedRowIsDefined) {
    // Packet 0x01 announces two raw pixels and both are present; the data ends where the next
    // packet header should be, with two pixels of the row still to come.
    std::string file = Header(10, 4, 1, 24, 0x20) + Bytes({0x01, 9, 9, 9, 8, 8, 8});
    uint32_t result;
    auto image = LoadBytes(LoadTgaImage, file, {PIXEL_ANY, 0, 8}, &result);
    // The load reports the error and still hands back the image, so the partly filled row can be
    // compared.
    EXPECT_EQ(result, ERROR_HANDLE_EOF);
    EXPECT_EQ(ImagePicture(image.get()).samples,
              (std::vector<uint16_t>{9, 9, 9, 8, 8, 8, 0, 0, 0, 0, 0, 0}));
}

TEST(TgaReader, CountingPagesReadsNothing) {
    ImagePtr image(CreateRasterImage(LOADFLAG_COUNT_PAGES));
    // Cleared first, so that the 1 expected below can only have been set by the load.
    image->pageCount = 0;
    // With null for both other arguments, the count has to be answered before anything is read
    // through them.
    EXPECT_EQ(LoadTgaImage(image.get(), nullptr, nullptr), 0u);
    EXPECT_EQ(image->pageCount, 1);
    EXPECT_EQ(image->width, 0);
}

// A packet header holds the pixel count less one in its low seven bits, and the top bit marks a
// run. The packets are compared byte for byte, so a different split that decodes to the same row
// also fails.
TEST(TgaWriter, RunLengthPackets) {
    struct Case {
        const char* name;
        std::vector<uint8_t> row;
        int pixelBytes;
        std::string packets;
    };
    // 300 equal pixels split into 128 + 128 + 44, and 0xAB is 0x80 + 43. The alternating row never
    // repeats a pixel, so its 130 pixels become raw packets of 128 and 2.
    std::vector<uint8_t> equal300(300, 5), alternating(130);
    for (size_t i = 0; i < alternating.size(); i++)
        alternating[i] = static_cast<uint8_t>(i & 1);
    std::string alternatingPackets = Bytes({0x7F});
    alternatingPackets.append(reinterpret_cast<const char*>(alternating.data()), 128);
    alternatingPackets += Bytes({0x01, 0, 1});
    // Two equal pixels are already enough to end a raw packet and start a run. Equality is judged
    // on whole pixels: 1, 2, 4 differs from 1, 2, 3 in its last byte only and gets a packet of its
    // own.
    const Case cases[] = {
        {"A A B C C", {'A', 'A', 'B', 'C', 'C'}, 1, Bytes({0x81, 'A', 0x00, 'B', 0x81, 'C'})},
        {"300 equal", equal300, 1, Bytes({0xFF, 5, 0xFF, 5, 0xAB, 5})},
        {"raw packets of at most 128", alternating, 1, alternatingPackets},
        {"raw then run", {1, 2, 3, 3}, 1, Bytes({0x01, 1, 2, 0x81, 3})},
        {"three-byte pixels",
         {1, 2, 3, 1, 2, 3, 1, 2, 4},
         3,
         Bytes({0x81, 1, 2, 3, 0x00, 1, 2, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t width = static_cast<int32_t>(c.row.size()) / c.pixelBytes;
        // One header byte for each pixel is the worst case, so width x (pixelBytes + 1) holds
        // whatever split the encoder picks.
        std::vector<uint8_t> out(static_cast<size_t>(width) * (c.pixelBytes + 1));
        int64_t n = EncodeTgaRow(c.row.data(), width, c.pixelBytes, out.data());
        // The string is built with the returned length, since packets contain zero bytes and the
        // buffer is usually longer than what was written.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), c.packets);
    }
}

TEST(TgaWriter, HeaderAndRawRows) {
    Picture picture{2, 1, 3, 255, {10, 20, 30, 40, 50, 60}};
    auto image = MakeImage(picture, PIXEL_RGB, 8);
    std::string bytes;
    TgaSaveOptions raw{0};
    ASSERT_EQ(SaveBytes(SaveTgaImage, image.get(), bytes, &raw), 0u);
    // The writer stores the top row first, hence descriptor 0x20, and swaps each pixel to blue,
    // green, red.
    EXPECT_EQ(bytes, Header(2, 2, 1, 24, 0x20) + Bytes({30, 20, 10, 60, 50, 40}));

    // Without options the rows are run-length encoded; a palette image carries its map.
    Picture mapped{2, 1, 3, 255, {10, 20, 30, 10, 20, 30}};
    // Both pixels have the same colour, so the palette holds one entry, and the row is one run of
    // two pixels with index 0.
    auto palette = MakeImage(mapped, PIXEL_PALETTE, 8);
    ASSERT_EQ(SaveBytes(SaveTgaImage, palette.get(), bytes, nullptr), 0u);
    EXPECT_EQ(bytes, Header(9, 2, 1, 8, 0x20, 1, 0, 1, 24) + Bytes({30, 20, 10, 0x81, 0}));
}

// A one-pixel raw packet before each two-pixel run makes a row longer than its pixels and a
// header per 128 of them (found by fuzzing).
TEST(TgaWriter, RowOfShortRunsFitsItsBuffer) {
    // Every three pixels take 2 bytes of raw packet and 2 of run, so the 12 pixels need 16 bytes,
    // while one header for the whole row would make only 13.
    Picture picture{12, 1, 1, 255, {1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8}};
    auto image = MakeImage(picture, PIXEL_GREY, 8);
    std::string bytes;
    ASSERT_EQ(SaveBytes(SaveTgaImage, image.get(), bytes, nullptr), 0u);
    std::string packets;
    // Group i holds the values 1 + 2i once and 2 + 2i twice: 1, 2, 2 for the first and 7, 8, 8 for
    // the last.
    for (int i = 0; i < 4; i++)
        packets += Bytes({0x00, 1 + 2 * i, 0x81, 2 + 2 * i});
    EXPECT_EQ(bytes, Header(11, 12, 1, 8, 0x20) + packets);
}

TEST(TgaWriter, RefusesWhatTargaCannotHold) {
    Picture rgba{1, 1, 4, 255, {1, 2, 3, 4}};
    Picture grey{1, 1, 1, 65535, {1000}};
    Picture bits{1, 1, 1, 255, {255}};
    // The three refusals have different grounds: an alpha channel, 16 bits per channel and one bit
    // per pixel. The loader does deliver alpha from 32-bit files, so reading and writing are not
    // symmetrical here.
    ImagePtr images[] = {MakeImage(rgba, PIXEL_RGB, 8), MakeImage(grey, PIXEL_GREY, 16),
                         MakeImage(bits, PIXEL_BILEVEL, 1)};
    for (auto& image : images) {
        std::string bytes;
        EXPECT_EQ(SaveBytes(SaveTgaImage, image.get(), bytes, nullptr), ERR_UNSUPPORTED);
        // The query must agree with the save itself, so a format added to one has to be added to
        // the other.
        EXPECT_EQ(CanSaveTgaImage(image.get()), 0);
    }
}

} // namespace tga_test
} // namespace
