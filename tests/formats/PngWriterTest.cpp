/*
 * Checks the PNG writer from several sides: through an independent decoder, through the project's
 * own reader, and by taking the written bytes apart. Deterministic pictures are built in memory
 * and saved to a file or a memory stream; the result is then compared with the source image, with
 * a second calculation of filters and compression, or with an expected error code. Some tests
 * drive the writer's steps by hand on a codec state, where the order is header, image data, pass,
 * rows, finish, end. The image rows hold blue first and 16-bit samples low byte first, while PNG
 * wants red first and high byte first, so the comparisons convert between the two.
 */
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/PagedRowBuffer.h"
#include "core/ProgressSink.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "tests/formats/PngTestSupport.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <set>

namespace {
namespace png_writer_test {

using namespace pngtest;

class PngWriterTest : public ::testing::Test {
protected:
    // Window sizes come from a fixed memory figure, not from the machine.
    void SetUp() override { SetAvailableMemoryOverride(64ull << 20); }
    // Set back to 0 so that the fixed figure does not carry over into tests outside this fixture.
    void TearDown() override { SetAvailableMemoryOverride(0); }
};

// A hash of position and channel, the same in each run, so a failure can be repeated. All of it is
// unsigned, where overflow wraps by definition. Callers shift or mask the 32 bits down to the
// sample size they need.
uint32_t Noise(int x, int y, int c) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// Gradients, noise and rows of small alternating values, so that each filter has rows it suits
// (None wins on the alternating rows, Sub on the gradients, Up and Paeth on what repeats rows).
uint32_t Picture(int x, int y, int c, int bits) {
    uint32_t value;
    // Rows 3, 10 and 17 of a 23-row picture alternate between two values that differ by 2, alike
    // in all channels.
    if (y % 7 == 3)
        value = (x % 2) * 2;
    else if (x < 20)
        value = x * 9 + (y / 4) * 5 + c * 40;
    else
        value = Noise(x, y / 2, c);
    // The lower rows are shifted by 128 and the sum wraps to a byte: x 19, y 12, channel 2 gives
    // 171 + 15 + 80 = 266, which becomes 10.
    value = (value + (y > 15 ? 128 : 0)) & 0xFF;
    // The largest 16-bit sample is 255 * 251 + 255 = 64260, so it fits. The noise in the low part
    // makes high and low byte differ in general, which lets swapped bytes show.
    return bits == 16 ? value * 251 + (Noise(x, y, c) & 0xFF) : value;
}

struct Layout {
    const char* name;
    int32_t format, alpha, bits;
};

// Nine layouts, which the first test multiplies by six filter choices and two interlace settings
// into 108 files.
const Layout kLayouts[] = {
    {"grey 8", PIXEL_GREY, 0, 8},       {"grey 16", PIXEL_GREY, 0, 16},
    {"grey+alpha 8", PIXEL_GREY, 1, 8}, {"grey+alpha 16", PIXEL_GREY, 1, 16},
    {"RGB 8", PIXEL_RGB, 0, 8},         {"RGB 16", PIXEL_RGB, 0, 16},
    {"RGBA 8", PIXEL_RGB, 1, 8},        {"RGBA 16", PIXEL_RGB, 1, 16},
    {"palette", PIXEL_PALETTE, 0, 8},
};

ImagePtr MakeLayoutImage(const Layout& layout, int32_t width, int32_t height) {
    ImagePtr image;
    if (layout.format == PIXEL_PALETTE) {
        ImageSpec spec{PIXEL_PALETTE};
        // The first component is i itself, so no two of the 200 entries are equal and a wrong
        // index changes the colour. The third wraps: entry 40 has 280 - 256 = 24.
        for (int i = 0; i < 200; ++i)
            spec.palette.push_back({BYTE(i), BYTE(255 - i), BYTE(i * 7), 0});
        // The remainder keeps each index inside the 200 entries; a picture value of 203 becomes
        // index 3.
        return MakeSampledImage(spec, width, height,
                                [](int x, int y, int) { return Picture(x, y, 0, 8) % 200; });
    }
    return MakeSampledImage({layout.format, layout.alpha, layout.bits}, width, height,
                            [&](int x, int y, int c) { return Picture(x, y, c, layout.bits); });
}

// What ImageMagick should see at a pixel: red, green, blue, alpha in 16 bits.
void ExpectedPixel(CRasterImage* image, int32_t x, int32_t y, uint16_t rgba[4]) {
    int32_t count = 1;
    const uint8_t* row = *image->LockRows(y, &count, ROWLOCK_LOAD);
    if (image->pixelFormat == PIXEL_PALETTE) {
        const RGBQUAD& entry = image->palette[row[x]];
        // Multiplying by 257 repeats the byte in both halves, so 0xAB becomes 0xABAB and 255
        // becomes exactly 65535.
        rgba[0] = entry.rgbRed * 257;
        rgba[1] = entry.rgbGreen * 257;
        rgba[2] = entry.rgbBlue * 257;
        rgba[3] = 65535;
        return;
    }
    // GetChannelCount leaves alpha out, so it is added to get the distance between pixels: 4
    // samples for RGB with alpha.
    const int channels = image->GetChannelCount() + image->hasAlpha;
    // Reads 16-bit samples low byte first. For x 2 and channel 1 of 4 the sample index is 9, so
    // its bytes are 18 and 19.
    auto sample = [&](int c) -> uint16_t {
        if (image->bitsPerChannel == 16)
            return uint16_t(row[(x * channels + c) * 2] | row[(x * channels + c) * 2 + 1] << 8);
        return uint16_t(row[x * channels + c] * 257);
    };
    if (image->pixelFormat == PIXEL_GREY) {
        rgba[0] = rgba[1] = rgba[2] = sample(0);
        rgba[3] = image->hasAlpha ? sample(1) : 65535;
    } else {
        // The row holds blue, green, red, so channels 2 and 0 change places for the oracle's
        // order.
        rgba[0] = sample(2);
        rgba[1] = sample(1);
        rgba[2] = sample(0);
        rgba[3] = image->hasAlpha ? sample(3) : 65535;
    }
}

void ExpectImageMagickSees(const std::string& path, bool read, const OraclePixels& oracle,
                           CRasterImage* image) {
    // A failed ASSERT leaves only this function, so a caller that goes through many files still
    // compares the rest, and a bad file reports its first wrong sample alone.
    ASSERT_TRUE(read) << "ImageMagick could not read " << path;
    // The sizes must agree before the loops, which use the oracle's size to index the image's rows
    // as well.
    ASSERT_EQ(oracle.width, image->width);
    ASSERT_EQ(oracle.height, image->rowCount);
    for (int32_t y = 0; y < oracle.height; ++y)
        for (int32_t x = 0; x < oracle.width; ++x) {
            uint16_t want[4];
            ExpectedPixel(image, x, y, want);
            const uint16_t* got = oracle.At(x, y);
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(got[c], want[c]) << "x " << x << " y " << y << " channel " << c;
        }
}

void ExpectImageMagickSees(const std::string& path, CRasterImage* image) {
    std::vector<OraclePixels> decoded;
    const std::vector<bool> read = ReadEachWithImageMagick({path}, decoded);
    // Both vectors have one element per path even when the run fails, so index 0 is valid here.
    ExpectImageMagickSees(path, read[0], decoded[0], image);
}

uint32_t SaveToFile(CRasterImage* image, const PngSaveOptions* options, const std::string& path) {
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_WRITE))
        return stream.error;
    uint32_t code = SavePngImage(&stream, image, options, nullptr);
    // Close stands first in the condition so that it runs after a failed save too. Its error is
    // reported only if the save itself gave none, which keeps the first cause.
    if (!stream.Close() && code == 0)
        code = stream.error;
    return code;
}

TEST_F(PngWriterTest, ImageMagickReadsBackEveryLayoutFilterAndInterlacing) {
    // Every file is written first, so that ImageMagick reads them all in one run.
    struct Written {
        std::string trace;
        size_t layout;
        std::string path;
    };
    // The images stay alive until the end, because the comparisons start only after the last file
    // is written.
    std::vector<ImagePtr> images;
    std::vector<Written> written;
    std::vector<std::string> paths;
    for (const Layout& layout : kLayouts) {
        // Neither 37 nor 23 is a multiple of 8, so the interlace passes end in incomplete 8 by 8
        // blocks.
        images.push_back(MakeLayoutImage(layout, 37, 23));
        for (int32_t filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVERAGE,
                                PNG_FILTER_PAETH, PNG_FILTER_ALL})
            for (int32_t interlaced : {0, 1}) {
                // The layout is kept as the index of the image just added, which stays valid while
                // the vector grows.
                Written w{std::string(layout.name) + ", filters " + std::to_string(filters) +
                              ", interlaced " + std::to_string(interlaced),
                          images.size() - 1, UniqueTestPath(".png")};
                SCOPED_TRACE(w.trace);
                const PngSaveOptions options = {interlaced, filters};
                ASSERT_EQ(SaveToFile(images.back().get(), &options, w.path), 0u);
                paths.push_back(w.path);
                written.push_back(w);
            }
    }
    std::vector<OraclePixels> decoded;
    const std::vector<bool> read = ReadEachWithImageMagick(paths, decoded);
    // written, paths, read and decoded run in parallel, so one index n serves them all.
    for (size_t n = 0; n < written.size(); ++n) {
        SCOPED_TRACE(written[n].trace);
        ExpectImageMagickSees(written[n].path, read[n], decoded[n],
                              images[written[n].layout].get());
    }
}

TEST_F(PngWriterTest, OwnReaderGetsBackEverySample) {
    struct Case {
        Layout layout;
        PngSaveOptions options;
    };
    const Case cases[] = {
        {{"RGBA 16", PIXEL_RGB, 1, 16}, {0, PNG_FILTER_ALL}},
        {{"RGBA 16 interlaced", PIXEL_RGB, 1, 16}, {1, PNG_FILTER_ALL}},
        {{"grey 16", PIXEL_GREY, 0, 16}, {1, PNG_FILTER_PAETH}},
        {{"palette", PIXEL_PALETTE, 0, 8}, {1, PNG_FILTER_ALL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.name);
        auto image = MakeLayoutImage(c.layout, 37, 23);
        uint32_t code;
        const std::string file = SaveToBytes(image.get(), &c.options, &code);
        ASSERT_EQ(code, 0u);
        // RGB layouts name their pixel format; grey and palette leave it open and must come back
        // as they were saved. All cases ask for 16 bits, yet the palette is still expected at 8.
        Loaded back = LoadPngBytes(file, c.layout.format == PIXEL_RGB ? PIXEL_RGB : PIXEL_ANY,
                                   c.layout.alpha, 16);
        ASSERT_EQ(back.code, 0u);
        EXPECT_EQ(back.image->pixelFormat, c.layout.format);
        EXPECT_EQ(back.image->hasAlpha, c.layout.alpha);
        EXPECT_EQ(back.image->bitsPerChannel, c.layout.bits);
        // Must hold before the rows are compared, since the source's row size is used to read from
        // both images.
        ASSERT_EQ(back.image->rowBytes, image->rowBytes);
        for (int32_t y = 0; y < 23; ++y) {
            int32_t count = 1;
            const uint8_t* want = *image->LockRows(y, &count, ROWLOCK_LOAD);
            EXPECT_EQ(back.RowBytes(y, image->rowBytes),
                      std::string(reinterpret_cast<const char*>(want), image->rowBytes))
                << "row " << y;
        }
        if (c.layout.format == PIXEL_PALETTE) {
            int32_t n = 0;
            const RGBQUAD* palette = back.image->GetPalette(&n);
            // Checked first, because the comparison below reads 200 entries from the loaded
            // palette.
            ASSERT_EQ(n, 200);
            EXPECT_EQ(std::memcmp(palette, image->palette, 200 * sizeof(RGBQUAD)), 0);
        }
    }
}

// The bytes a row filter gives, and their cost, as the PNG format defines them.
std::string FilterRow(int type, const std::string& row, const std::string& previous, size_t bpp) {
    // previous must be as long as row; for the first row of an image it is all zeros.
    std::string out(row.size(), '\0');
    for (size_t i = 0; i < row.size(); ++i) {
        // a is the byte one whole pixel to the left, b the one above, c the one above a. Left of
        // the row's start both a and c count as 0.
        int a = i >= bpp ? uint8_t(row[i - bpp]) : 0;
        int b = uint8_t(previous[i]);
        int c = i >= bpp ? uint8_t(previous[i - bpp]) : 0;
        int predictor = 0;
        switch (type) {
        case 1:
            predictor = a;
            break;
        case 2:
            predictor = b;
            break;
        case 3:
            // Added as int, so the sum does not wrap at 256: 200 and 100 give 150.
            predictor = (a + b) / 2;
            break;
        case 4: {
            // Takes the neighbour nearest to a + b - c, with ties going to a, then b. For a 10, b
            // 20, c 12 the estimate is 18 and the distances are 8, 2 and 6, so b is the predictor.
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
        }
        }
        // The cast keeps the difference modulo 256: 5 - 10 is stored as 251.
        out[i] = static_cast<char>(uint8_t(row[i]) - predictor);
    }
    return out;
}

uint64_t Cost(const std::string& bytes) {
    uint64_t cost = 0;
    // Each byte counts as a signed distance from zero, so 251 costs 5, as -5 does, and 128 costs
    // the most, 128.
    for (char ch : bytes)
        cost += std::abs(int(int8_t(ch)));
    return cost;
}

TEST_F(PngWriterTest, RowFiltersAndStrategyFollowTheOptions) {
    auto image = MakeLayoutImage({"RGB 8", PIXEL_RGB, 0, 8}, 37, 23);
    // allowedTypes holds each filter type a row may use, and strategy the zlib strategy expected.
    // In the table the strategy is the default one wherever None is allowed and Z_FILTERED
    // elsewhere.
    struct Case {
        const char* name;
        bool withOptions;
        PngSaveOptions options;
        std::set<int> allowedTypes;
        int strategy;
    };
    const Case cases[] = {
        {"no options", false, {}, {0}, Z_DEFAULT_STRATEGY},
        {"None", true, {0, PNG_FILTER_NONE}, {0}, Z_DEFAULT_STRATEGY},
        {"Sub", true, {0, PNG_FILTER_SUB}, {1}, Z_FILTERED},
        {"Up", true, {0, PNG_FILTER_UP}, {2}, Z_FILTERED},
        {"Average", true, {0, PNG_FILTER_AVERAGE}, {3}, Z_FILTERED},
        {"Paeth", true, {0, PNG_FILTER_PAETH}, {4}, Z_FILTERED},
        {"None and Sub", true, {0, PNG_FILTER_NONE | PNG_FILTER_SUB}, {0, 1}, Z_DEFAULT_STRATEGY},
        {"Up and Paeth", true, {0, PNG_FILTER_UP | PNG_FILTER_PAETH}, {2, 4}, Z_FILTERED},
        {"all", true, {0, PNG_FILTER_ALL}, {0, 1, 2, 3, 4}, Z_DEFAULT_STRATEGY},
        {"no filter bit means all", true, {0, 0x1}, {0, 1, 2, 3, 4}, Z_DEFAULT_STRATEGY},
        // Only the low byte is the interlace method.
        {"all, interlaced", true, {0x101, PNG_FILTER_ALL}, {0, 1, 2, 3, 4}, Z_DEFAULT_STRATEGY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t code;
        const std::string file =
            SaveToBytes(image.get(), c.withOptions ? &c.options : nullptr, &code);
        ASSERT_EQ(code, 0u);
        const auto chunks = ListChunks(file);
        // An RGB image has no palette, so the chunks are IHDR, IDAT and IEND, and index 1 below is
        // the whole image data.
        ASSERT_EQ(chunks.size(), 3u);
        const bool interlaced = (c.options.interlaced & 0xFF) == 1;
        // The interlace method is the last of the 13 header bytes.
        EXPECT_EQ(chunks[0].data[12], interlaced ? 1 : 0);
        const std::string raw = Inflate(chunks[1].data);
        const std::vector<int> types = RowFilterTypes(raw, 37, 23, 24, interlaced);
        ASSERT_EQ(types.size(),
                  interlaced ? 44u : 23u); // 37 x 23: passes of 3, 3, 3, 6, 6, 12, 11 rows
        // std::includes needs both ranges sorted, which std::set provides.
        std::set<int> used(types.begin(), types.end());
        EXPECT_TRUE(
            std::includes(c.allowedTypes.begin(), c.allowedTypes.end(), used.begin(), used.end()));
        // The subset check alone would pass if one filter were used for all rows, so a real choice
        // has to show as well.
        if (c.allowedTypes.size() > 1) {
            EXPECT_GT(used.size(), 1u) << "the picture should make the choice vary";
        }

        // The image data is deflate at level 9 with the strategy the filters call for.
        z_stream zs = {};
        // 15 and 8 are the window and memory settings that plain deflateInit uses. They shape the
        // output as much as level and strategy do, so the byte-for-byte comparison below depends
        // on them.
        deflateInit2(&zs, 9, Z_DEFLATED, 15, 8, c.strategy);
        // Asked after the init, so the bound fits these settings and a single call with Z_FINISH
        // has room to complete.
        std::string again(deflateBound(&zs, raw.size()), '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        zs.avail_in = static_cast<uInt>(raw.size());
        zs.next_out = reinterpret_cast<Bytef*>(again.data());
        zs.avail_out = static_cast<uInt>(again.size());
        ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        again.resize(zs.total_out);
        deflateEnd(&zs);
        // EXPECT_TRUE on the comparison keeps a failure from printing two long binary strings.
        EXPECT_TRUE(again == chunks[1].data);
    }
}

TEST_F(PngWriterTest, SeveralFiltersPickTheCheapestRowEarlierFirstOnTies) {
    // Rows in the file's byte order, rebuilt from the image, against each filter's cost.
    for (int32_t allowed : {PNG_FILTER_ALL, PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH}) {
        SCOPED_TRACE(allowed);
        auto image = MakeLayoutImage({"RGB 8", PIXEL_RGB, 0, 8}, 37, 23);
        const PngSaveOptions options = {0, allowed};
        uint32_t code;
        const std::string file = SaveToBytes(image.get(), &options, &code);
        ASSERT_EQ(code, 0u);
        const std::string raw = Inflate(ListChunks(file)[1].data);
        // The row above the first one counts as zeros.
        std::string previous(37 * 3, '\0');
        for (int32_t y = 0; y < 23; ++y) {
            int32_t count = 1;
            const uint8_t* pixels = *image->LockRows(y, &count, ROWLOCK_LOAD);
            std::string row(37 * 3, '\0');
            // Turns blue, green, red into the file's order: pixel 1 fills bytes 3, 4, 5 from bytes
            // 5, 4, 3.
            for (int x = 0; x < 37; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = static_cast<char>(pixels[x * 3 + 2 - c]);
            int bestType = -1;
            uint64_t bestCost = UINT64_MAX;
            for (int type = 0; type <= 4; ++type) {
                // The filter flags are neighbouring bits in the order of the type numbers, so
                // shifting the None bit by the type gives that filter's flag.
                if (!(allowed & (PNG_FILTER_NONE << type)))
                    continue;
                uint64_t cost = Cost(type == 0 ? row : FilterRow(type, row, previous, 3));
                // Strictly less, so on equal cost the lower type number stays.
                if (cost < bestCost) {
                    bestCost = cost;
                    bestType = type;
                }
            }
            // Each row takes 111 bytes and its filter byte, so row 2 starts at 224.
            const size_t at = size_t(y) * (37 * 3 + 1);
            ASSERT_EQ(int(uint8_t(raw[at])), bestType) << "row " << y;
            EXPECT_EQ(raw.substr(at + 1, 37 * 3),
                      bestType == 0 ? row : FilterRow(bestType, row, previous, 3));
            // A first row never takes Up (it costs what None costs) or Paeth (it is Sub).
            if (y == 0) {
                EXPECT_TRUE(bestType == 0 || bestType == 1 || (allowed & PNG_FILTER_NONE) == 0);
            }
            // The next row is predicted from the unfiltered pixels, not from the bytes stored in
            // the file.
            previous = row;
        }
    }
}

TEST_F(PngWriterTest, FileHoldsHeaderPaletteOneImageDataChunkAndEnd) {
    struct Case {
        const char* name;
        Layout layout;
        int32_t width, height;
        std::vector<std::string> types;
    };
    const Case cases[] = {
        // Noise compresses badly, so the image data is many times the 8192-byte buffer.
        {"RGBA 16 of noise", {"RGBA 16", PIXEL_RGB, 1, 16}, 160, 90, {"IHDR", "IDAT", "IEND"}},
        {"palette", {"palette", PIXEL_PALETTE, 0, 8}, 37, 23, {"IHDR", "PLTE", "IDAT", "IEND"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The noise case fills whole 16-bit samples from the upper half of the hash. That is 160 *
        // 90 * 8 = 115200 bytes before compression, which leaves room to stay above the 65536
        // checked below.
        ImagePtr image =
            c.layout.format == PIXEL_PALETTE
                ? MakeLayoutImage(c.layout, c.width, c.height)
                : MakeSampledImage({PIXEL_RGB, 1, 16}, c.width, c.height,
                                   [](int x, int y, int ch) { return Noise(x, y, ch) >> 16; });
        image->xResolution = image->yResolution = 0x480000; // no pHYs is written all the same
        uint32_t code;
        const std::string file = SaveToBytes(image.get(), nullptr, &code);
        ASSERT_EQ(code, 0u);
        EXPECT_EQ(file.substr(0, 8), kSignature);
        const auto chunks = ListChunks(file);
        std::vector<std::string> types;
        // Starts with the eight signature bytes; each chunk then adds its data and 12 bytes of
        // framing.
        size_t total = 8;
        for (const ChunkInfo& chunk : chunks) {
            types.push_back(chunk.type);
            EXPECT_TRUE(chunk.crcMatches) << chunk.type;
            total += 12 + chunk.data.size();
        }
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(total, file.size()); // every length field is right, the image data's too
        // Ihdr returns a whole chunk, so length and type are cut off in front and the CRC behind.
        // Colour type 3 is palette, 6 is RGB with alpha.
        EXPECT_EQ(chunks[0].data,
                  Ihdr(c.width, c.height, c.layout.bits, c.layout.format == PIXEL_PALETTE ? 3 : 6)
                      .substr(8, 13));
        if (c.layout.format != PIXEL_PALETTE)
            EXPECT_GT(chunks[1].data.size(), 8u * 8192);
        else
            EXPECT_EQ(chunks[1].data.size(), 600u); // 200 entries
    }
}

TEST_F(PngWriterTest, PaletteHoldsAtMost256Entries) {
    RGBQUAD entries[300];
    // Entries past 255 wrap in the first component, so entry 299 starts with 43.
    for (int i = 0; i < 300; ++i)
        entries[i] = {BYTE(i), BYTE(i / 2), BYTE(i / 3), 0};
    ImagePtr image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_PALETTE;
    image->SetPalette(entries, 300);
    ASSERT_EQ(image->Create(2, 2), 1);
    uint32_t code;
    const std::string file = SaveToBytes(image.get(), nullptr, &code);
    ASSERT_EQ(code, 0u);
    // 256 entries of three bytes; the palette is the second chunk, after the header.
    EXPECT_EQ(ListChunks(file)[1].data.size(), 768u);

    // Handed straight to the writer, 300 entries still give 256.
    PngCodecState* state = nullptr;
    ASSERT_EQ(CreatePngWriter(&state), 0u);
    CMemoryByteStream stream;
    ASSERT_EQ(stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE), 1);
    state->stream = &stream;
    ASSERT_EQ(WritePngPalette(state, entries, 300), 1);
    // WritePngPalette writes the chunk alone, without a signature ahead of it.
    EXPECT_EQ(stream.GetLength64(), 12 + 768);
    // The palette data starts after 8 bytes of length and type. Entry 255 is blue 255, green 127,
    // red 85, and the file must hold it as red, green, blue: 85, 127, 255.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.bufferStart) + 8 + 3 * 255, 3),
              std::string({char(255 / 3), char(255 / 2), char(255)}));
    // An empty palette is an error and not an empty chunk.
    EXPECT_EQ(WritePngPalette(state, entries, 0), 0);
    EXPECT_EQ(state->error, ERR_PNG_NO_PALETTE);
    // Takes the pointer's address, because it also sets the caller's pointer to null.
    FreePngWriter(&state);
    EXPECT_EQ(state, nullptr);
}

TEST_F(PngWriterTest, RefusesWhatItCannotWriteBeforeWritingAnything) {
    auto rgb = MakeLayoutImage({"RGB 8", PIXEL_RGB, 0, 8}, 5, 5);
    ImagePtr bilevel(CreateRasterImage(0));
    bilevel->pixelFormat = PIXEL_BILEVEL;
    ASSERT_EQ(bilevel->Create(8, 2), 1);
    ImagePtr cmyk(CreateRasterImage(0));
    cmyk->pixelFormat = PIXEL_CMYK;
    ASSERT_EQ(cmyk->Create(8, 2), 1);
    ImagePtr noPalette(CreateRasterImage(0));
    noPalette->pixelFormat = PIXEL_PALETTE;
    ASSERT_EQ(noPalette->Create(8, 2), 1);
    auto palette16 = MakeLayoutImage({"palette", PIXEL_PALETTE, 0, 8}, 5, 5);
    // Changed after the pixels were made, so the rows still have the old layout and only the field
    // is out of range; the refusal must come before any row is used. The two grey images below are
    // treated alike.
    palette16->bitsPerChannel = 16;
    auto grey12 = MakeLayoutImage({"grey 16", PIXEL_GREY, 0, 16}, 5, 5);
    grey12->bitsPerChannel = 12;
    auto grey264 = MakeLayoutImage({"grey 8", PIXEL_GREY, 0, 8}, 5, 5);
    grey264->bitsPerChannel = 264; // would read as 8 in a byte
    // PNG defines only the methods 0 and 1.
    const PngSaveOptions interlace2 = {2, PNG_FILTER_NONE};
    struct Case {
        const char* name;
        CRasterImage* image;
        const PngSaveOptions* options;
        uint32_t code;
    };
    const Case cases[] = {
        {"bilevel", bilevel.get(), nullptr, ERR_UNSUPPORTED},
        {"CMYK", cmyk.get(), nullptr, ERR_UNSUPPORTED},
        {"palette without entries", noPalette.get(), nullptr, ERR_PNG_NO_PALETTE},
        {"palette of 16 bits", palette16.get(), nullptr, ERR_UNSUPPORTED},
        {"grey of 12 bits", grey12.get(), nullptr, ERR_UNSUPPORTED},
        {"grey of 264 bits", grey264.get(), nullptr, ERR_UNSUPPORTED},
        {"interlace method 2", rgb.get(), &interlace2, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t code;
        // An empty result shows that not even the signature was written.
        EXPECT_EQ(SaveToBytes(c.image, c.options, &code), "");
        EXPECT_EQ(code, c.code);
    }
    // This stream was never opened, while the image is one the writer accepts, so the code can
    // only come from the stream's state.
    CMemoryByteStream closed;
    EXPECT_EQ(SavePngImage(&closed, rgb.get(), nullptr, nullptr), ERROR_NOT_READY);
}

TEST_F(PngWriterTest, HeaderAndChunkChecks) {
    PngCodecState* state = nullptr;
    ASSERT_EQ(CreatePngWriter(&state), 0u);
    CMemoryByteStream stream;
    ASSERT_EQ(stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE), 1);
    state->stream = &stream;
    // A chunk type must be four letters, and the digit breaks that.
    EXPECT_EQ(WritePngChunk(state, "IDA1", "x", 1), 0);
    EXPECT_EQ(state->error, ERR_PNG_CHUNK_TYPE);
    // No data pointer although five bytes are announced.
    EXPECT_EQ(WritePngChunk(state, "tEXt", nullptr, 5), 0);
    EXPECT_EQ(state->error, ERROR_INVALID_PARAMETER);
    // Colour type 2 with 8 bits and a height of 1 is valid, which leaves the width as the only
    // thing wrong with the header.
    state->colourType = 2;
    state->bitDepth = 8;
    state->height = 1;
    EXPECT_EQ(WritePngHeader(state), 0); // width 0
    EXPECT_EQ(state->error, ERROR_INVALID_PARAMETER);
    // None of the three refused calls may have left bytes behind.
    EXPECT_EQ(stream.GetLength64(), 0);
    ASSERT_EQ(WritePngChunk(state, "teST", "abc", 3), 1);
    // ListChunks skips eight bytes, so zeros take the place of the signature. The chunk itself is
    // 12 + 3 = 15 bytes.
    EXPECT_EQ(ListChunks(std::string(8, '\0') +
                         std::string(reinterpret_cast<char*>(stream.bufferStart), 15))[0]
                  .crcMatches,
              true);
    FreePngWriter(&state);
}

TEST_F(PngWriterTest, ImageDataGoesOnInFurtherChunksAtTheLimit) {
    auto image = MakeSampledImage({PIXEL_RGB, 0, 8}, 120, 80,
                                  [](int x, int y, int c) { return Noise(x, y, c) >> 24; });
    const std::string path = UniqueTestPath(".png");
    CFileByteStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), GENERIC_WRITE), 1);
    PngCodecState* state = nullptr;
    ASSERT_EQ(CreatePngWriter(&state), 0u);
    state->stream = &stream;
    state->width = 120;
    state->height = 80;
    state->bitDepth = 8;
    state->colourType = 2;
    state->flags = PNG_FILTER_ALL;
    // The raw data is 80 rows of 361 bytes, 28880 in all. Noise hardly shrinks, so a limit of
    // 10000 needs at least the three chunks expected below.
    state->idatChunkLimit = 10000;
    ASSERT_EQ(WritePngHeader(state), 1);
    ASSERT_EQ(BeginPngImageData(state), 1);
    // Returns the number of columns in the pass, here the full width as the image is not
    // interlaced.
    ASSERT_EQ(BeginPngPass(state), 120);
    for (int32_t y = 0; y < 80; ++y) {
        int32_t count = 1;
        ASSERT_EQ(WritePngRow(state, *image->LockRows(y, &count, ROWLOCK_LOAD)), 1);
    }
    ASSERT_EQ(FinishPngImageData(state), 1);
    ASSERT_EQ(WritePngEnd(state), 1);
    FreePngWriter(&state);
    // Closed before the file is read back, so that an error on closing is caught here and not
    // taken for a wrong file.
    ASSERT_EQ(stream.Close(), 1);

    std::string file;
    ASSERT_TRUE(ReadWholeFile(path, file));
    const auto chunks = ListChunks(file);
    size_t imageData = 0, total = 8;
    for (const ChunkInfo& chunk : chunks) {
        total += 12 + chunk.data.size();
        EXPECT_TRUE(chunk.crcMatches);
        if (chunk.type == "IDAT") {
            ++imageData;
            EXPECT_LE(chunk.data.size(), 10000u);
        }
    }
    EXPECT_EQ(total, file.size());
    EXPECT_GE(imageData, 3u);
    // The chunks must also decode as one continuous compressed stream, which the size and CRC
    // checks cannot show.
    ExpectImageMagickSees(path, image.get());
}

TEST_F(PngWriterTest, OnePixelInterlacedWritesOnlyTheFirstPass) {
    auto image = MakeSampledImage({PIXEL_GREY, 0, 8}, 1, 1, [](int, int, int) { return 0xAB; });
    const PngSaveOptions options = {1, PNG_FILTER_ALL};
    uint32_t code;
    const std::string file = SaveToBytes(image.get(), &options, &code);
    ASSERT_EQ(code, 0u);
    // Only the first pass has a pixel. With nothing to the left or above, each filter leaves 0xAB
    // at a cost of 85, so the tie goes to None, type 0. The length 2 is needed because the string
    // starts with a zero byte.
    EXPECT_EQ(Inflate(ListChunks(file)[1].data), std::string("\0\xAB", 2));
}

// The -1 in total shows that Begin was not called, and the -1 in cancelAt never equals a count
// that starts at 0.
class CountingSink : public CProgressSink {
public:
    int32_t total = -1;
    int32_t steps = 0;
    int32_t cancelAt = -1;
    int32_t Begin(int32_t n) override {
        total = n;
        return 0;
    }
    // Compares the count before raising it, so cancelAt 4 cancels on the fifth call and leaves
    // steps at 5.
    uint32_t Step(int32_t) override { return steps++ == cancelAt ? ERR_CANCELLED : 0; }
    // The writer reports progress but must leave End to the caller, so a call from the writer
    // fails the test.
    void End() override { ADD_FAILURE() << "the sink's owner ends it"; }
};

TEST_F(PngWriterTest, StepsOnceForEveryRowOfEveryPassAndStopsWhenCancelled) {
    auto image = MakeLayoutImage({"grey 8", PIXEL_GREY, 0, 8}, 5, 9);
    const PngSaveOptions options = {1, PNG_FILTER_ALL};
    CountingSink sink;
    uint32_t code;
    SaveToBytes(image.get(), &options, &code, &sink);
    EXPECT_EQ(code, 0u);
    // The seven passes of a 5 by 9 image have 2, 2, 1, 3, 2, 5 and 4 rows, 19 together.
    EXPECT_EQ(sink.total, 19);
    EXPECT_EQ(sink.steps, 19);

    CountingSink canceller;
    canceller.cancelAt = 4;
    SaveToBytes(image.get(), &options, &code, &canceller);
    EXPECT_EQ(code, ERR_CANCELLED);
    // No further step may follow the one that returned the cancel code.
    EXPECT_EQ(canceller.steps, 5);
}

TEST(PngRegistry, RowEightIsThePngCodec) {
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_PNG);
    // Function addresses are compared, so the entry must name exactly these functions and not
    // merely ones that behave alike.
    EXPECT_EQ(entry.Load, LoadPngImage);
    EXPECT_EQ(entry.Save, SavePngImage);
    EXPECT_EQ(entry.CanSave, CanSavePngImage);
}

} // namespace png_writer_test
} // namespace
