#include "formats/gif/GifCodec.h"
#include "core/AppServices.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "platform/win32/WinError.h"
#include "tests/formats/CodecOracle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

namespace {
namespace gif_codec_test {

using namespace codectest;

// A picture of many colours, 13 x 21, so that every interlace pass has rows.
std::string SourcePicture() {
    std::string ppm = "P6\n13 21\n255\n";
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 13; ++x)
            ppm += {char(x * 19), char(y * 12), char(x * y * 7 % 256)};
    std::string path = UniqueTestPath(".ppm");
    WriteWholeFile(path, ppm);
    return path;
}

std::string MakeWithMagick(const std::string& options, const std::string& extension = ".gif") {
    std::string path = UniqueTestPath(extension);
    std::string failure = MagickConvert(Argv{}.Options(options).Add(path));
    EXPECT_EQ(failure, "");
    return path;
}

struct FrameFacts {
    int delay, disposal, left, top, width, height;
};

// What ImageMagick says of each frame.
std::vector<FrameFacts> MagickFrames(const std::string& path) {
    ToolRun run =
        RunProgram({tool::kIdentify, "-format", "%T %D %X %Y %w %h\\n", path}, ErrorOutput::Merged);
    EXPECT_EQ(run.status, 0) << run.Describe() << run.out;
    std::vector<FrameFacts> frames;
    std::istringstream lines(run.out);
    std::string disposal;
    FrameFacts f;
    while (lines >> f.delay >> disposal >> f.left >> f.top >> f.width >> f.height) {
        f.disposal = disposal == "None"         ? 1
                     : disposal == "Background" ? 2
                     : disposal == "Previous"   ? 3
                                                : 0;
        frames.push_back(f);
    }
    return frames;
}

// Three frames at offsets on a 20 x 15 screen, each with its own delay and disposal; the second
// has a transparent colour and its own colour table.
std::string AnimationFixture() {
    return MakeWithMagick(
        "+dither -delay 10 -dispose None -size 20x15 gradient:'#336699'-'#99ccff' "
        "( -delay 25 -dispose Background -size 6x5 xc:red -fill blue "
        "-draw 'rectangle 2,1 4,3' -transparent red -repage 20x15+3+2 ) "
        "( -delay 40 -dispose Previous -size 8x4 gradient:green-yellow -repage 20x15+10+9 ) "
        "-loop 0");
}

// A reader over the file's bytes through the frame functions the animation player uses.
struct FrameReader {
    explicit FrameReader(const std::string& fileBytes) : bytes(fileBytes) {
        stream.Attach(bytes.data(), static_cast<int64_t>(bytes.size()), GENERIC_READ, 0);
        EXPECT_EQ(InitGifReader(&codec), 1);
        codec.stream = &stream;
    }
    ~FrameReader() { FreeGifCodec(&codec); }
    std::string bytes;
    CMemoryByteStream stream;
    GifCodec codec;
};

TEST(GifReader, AnimationFromImageMagickKeepsEveryFrameDelayAndDisposal) {
    const std::string path = AnimationFixture();
    const std::string file = FileBytes(path);
    const std::vector<FrameFacts> facts = MagickFrames(path);
    ASSERT_EQ(facts.size(), 3u);
    // ImageMagick's pixels of the three frames in one run; only the second has alpha.
    std::vector<std::string> frames;
    ASSERT_EQ(MagickPixelsOfEach(
                  {{path + "[0]", "rgb"}, {path + "[1]", "rgba"}, {path + "[2]", "rgb"}}, frames),
              "");

    FrameReader reader(file);
    GifCodec& codec = reader.codec;
    ASSERT_EQ(ReadGifHeader(&codec), 1);
    EXPECT_EQ(codec.screenWidth, 20);
    EXPECT_EQ(codec.screenHeight, 15);
    EXPECT_EQ(SkipGifImages(&codec, -1), 3);
    EXPECT_EQ(SkipGifImages(&codec, 0), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        codec.truecolor = 1;
        codec.withAlpha = 1;
        codec.rowsDone = 0;
        ASSERT_EQ(ReadGifImageHeader(&codec), 1);
        EXPECT_EQ(codec.delay, facts[i].delay);
        EXPECT_EQ(codec.disposal, facts[i].disposal);
        EXPECT_EQ(codec.imageLeft, facts[i].left);
        EXPECT_EQ(codec.imageTop, facts[i].top);
        EXPECT_EQ(codec.imageWidth, facts[i].width);
        EXPECT_EQ(codec.imageHeight, facts[i].height);
        EXPECT_EQ(codec.withAlpha, i == 1); // only the second names a transparent colour
        const int bytesPerPixel = codec.withAlpha ? 4 : 3;
        std::vector<std::string> rows(codec.imageHeight,
                                      std::string(codec.imageWidth * bytesPerPixel, '\0'));
        std::string decoded;
        for (std::string& row : rows) {
            uint8_t* p = reinterpret_cast<uint8_t*>(row.data());
            ASSERT_EQ(ReadGifImageRows(&codec, &p, 1), 1);
            for (int x = 0; x < codec.imageWidth; ++x) { // blue, green, red -> red, green, blue
                decoded += {row[x * bytesPerPixel + 2], row[x * bytesPerPixel + 1],
                            row[x * bytesPerPixel]};
                if (codec.withAlpha)
                    decoded += row[x * bytesPerPixel + 3];
            }
        }
        EXPECT_EQ(ReadGifImageRows(&codec, nullptr, 1), 0); // no rows left
        EXPECT_EQ(decoded, frames[i]);
    }
    EXPECT_EQ(ReadGifImageHeader(&codec), 0);
    EXPECT_EQ(codec.error, ERR_GIF_NO_IMAGE);

    // Through the registry's load, with every page asked for and allowed.
    SetLoadAllPagesSwitch(1);
    auto image = NewImage(PIXEL_RGB, 1, LOADFLAG_ALL_PAGES);
    EXPECT_EQ(LoadFromBytes(LoadGifImage, file, image.get()), 0u);
    SetLoadAllPagesSwitch(0);
    ASSERT_EQ(image->pageCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        CRasterImage* page = image->GetPage(i);
        ASSERT_NE(page, nullptr);
        if (i > 0) {
            ASSERT_EQ(page->SwapIn(), 1);
        }
        EXPECT_EQ(page->pageIndex, i);
        EXPECT_EQ(page->pageCount, 3);
        EXPECT_EQ(page->width, facts[i].width);
        EXPECT_EQ(page->hasAlpha, i == 1);
        EXPECT_EQ(ImageRgbBytes(page, page->hasAlpha), frames[i]);
    }

    // Without the switch only the first image loads, whatever page is asked for.
    auto first = NewImage(PIXEL_ANY, 0, LOADFLAG_ALL_PAGES | LOADFLAG_PAGES_IF_NO_INDEX);
    first->pageIndex = 2;
    EXPECT_EQ(LoadFromBytes(LoadGifImage, file, first.get()), 0u);
    EXPECT_EQ(first->pageCount, 3);
    EXPECT_EQ(first->pageIndex, 0);
    EXPECT_EQ(first->GetPage(1), nullptr);
    EXPECT_EQ(first->width, 20);
    EXPECT_EQ(first->pixelFormat, PIXEL_PALETTE);
}

TEST(GifReader, FramesComposeOntoTheScreen) {
    const std::string path = AnimationFixture();
    const std::string file = FileBytes(path);
    // The second frame over the first, as ImageMagick composes it (the first is kept).
    std::string out = UniqueTestPath(".rgb"), expected;
    ASSERT_EQ(MagickConvert({path, "-coalesce", "-delete", "0,2", "-depth", "8", "rgb:" + out}),
              "");
    ASSERT_TRUE(ReadWholeFile(out, expected));

    auto paged = NewImage(PIXEL_RGB);
    CDibImage dib(0, 1);
    dib.pixelFormat = PIXEL_RGB;
    for (CRasterImage* canvas : {paged.get(), static_cast<CRasterImage*>(&dib)}) {
        SCOPED_TRACE(canvas->dibBacked ? "DIB canvas" : "paged canvas");
        FrameReader reader(file);
        GifCodec& codec = reader.codec;
        codec.composeOnScreen = 1;
        codec.truecolor = 1;
        ASSERT_EQ(ReadGifHeader(&codec), 1);
        ASSERT_EQ(SkipGifImages(&codec, 0), 0);
        ASSERT_EQ(canvas->Create(codec.screenWidth, codec.screenHeight), 1);
        for (int frame = 0; frame < 2; ++frame) {
            codec.rowsDone = 0;
            ASSERT_EQ(ReadGifImageHeader(&codec), 1);
            ASSERT_EQ(ReadGifRows(canvas, &codec, nullptr), 0u);
        }
        EXPECT_EQ(ImageRgbBytes(canvas), expected);
    }

    // A canvas narrower than the screen would be written past its rows: refused.
    FrameReader reader(file);
    reader.codec.composeOnScreen = 1;
    ASSERT_EQ(ReadGifHeader(&reader.codec), 1);
    ASSERT_EQ(SkipGifImages(&reader.codec, 0), 0);
    ASSERT_EQ(ReadGifImageHeader(&reader.codec), 1);
    auto narrow = NewImage(PIXEL_PALETTE);
    RGBQUAD black = {};
    narrow->SetPalette(&black, 1);
    ASSERT_EQ(narrow->Create(16, 15), 1);
    EXPECT_EQ(ReadGifRows(narrow.get(), &reader.codec, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(GifReader, ImageMagickFilesOfEveryKind) {
    struct Case {
        const char* name;
        const char* options;
        const char* coder;
        bool interlaced;
        bool transparent;
    };
    const Case cases[] = {
        {"64 colours", "+dither -colors 64", "GIF", false, false},
        {"interlaced", "+dither -colors 64 -interlace GIF", "GIF", true, false},
        {"GIF87a", "+dither -colors 64", "GIF87", false, false},
        {"two colours", "-type bilevel", "GIF", false, false},
        {"256 colours", "+dither -colors 256", "GIF", false, false},
        {"transparent",
         "+dither -colors 16 -fill '#ff00ff' -draw 'rectangle 2,2 6,8' -transparent '#ff00ff'",
         "GIF", false, true},
        {"interlaced and transparent",
         "+dither -colors 16 -fill '#ff00ff' -draw 'rectangle 2,2 6,8' -transparent '#ff00ff' "
         "-interlace "
         "GIF",
         "GIF", true, true},
    };
    // ImageMagick writes every file in one run, then gives the pixels of all in another.
    const std::string source = SourcePicture();
    std::vector<std::string> paths;
    std::vector<MagickJob> writes;
    std::vector<PixelsOf> reads;
    for (const Case& c : cases) {
        paths.push_back(UniqueTestPath(".gif"));
        writes.push_back(
            {Argv{source}.Options(c.options), std::string(c.coder) + ":" + paths.back()});
        reads.push_back({paths.back(), c.transparent ? "rgba" : "rgb"});
        reads.push_back({paths.back(), "rgb"});
    }
    ASSERT_TRUE(RunMagickBatchChecked(writes));
    std::vector<std::string> pixels;
    ASSERT_EQ(MagickPixelsOfEach(reads, pixels), "");
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        const std::string file = FileBytes(paths[n]);
        FrameReader reader(file);
        ASSERT_EQ(ReadGifHeader(&reader.codec), 1);
        ASSERT_EQ(SkipGifImages(&reader.codec, 0), 0);
        ASSERT_EQ(ReadGifImageHeader(&reader.codec), 1);
        ASSERT_EQ(reader.codec.interlaced, c.interlaced);
        ASSERT_EQ(reader.codec.hasTransparent, c.transparent);

        const std::string& expected = pixels[2 * n];
        auto rgb = NewImage(PIXEL_RGB, 1);
        ASSERT_EQ(LoadFromBytes(LoadGifImage, file, rgb.get()), 0u);
        EXPECT_EQ(rgb->hasAlpha, c.transparent);
        EXPECT_EQ(rgb->pageCount, 1);
        EXPECT_EQ(rgb->sourceBitsPerPixel, 8);
        EXPECT_EQ(ImageRgbBytes(rgb.get(), c.transparent), expected);

        // Kept as indices, a transparent colour stays an index and brings no alpha.
        auto indices = NewImage(PIXEL_ANY, 1);
        ASSERT_EQ(LoadFromBytes(LoadGifImage, file, indices.get()), 0u);
        EXPECT_EQ(indices->pixelFormat, PIXEL_PALETTE);
        EXPECT_EQ(indices->hasAlpha, 0);
        const std::string& opaque = pixels[2 * n + 1];
        if (!c.transparent) {
            EXPECT_EQ(ImageRgbBytes(indices.get()), opaque);
        }
        int transparentPixels = 0;
        for (int32_t y = 0; y < indices->rowCount; ++y) {
            const uint8_t* row = LockRowForRead(indices.get(), y);
            for (int32_t x = 0; x < indices->width; ++x) {
                bool clear =
                    expected.size() == size_t(13 * 21 * 4) && expected[(y * 13 + x) * 4 + 3] == 0;
                if (clear) {
                    ++transparentPixels;
                    EXPECT_EQ(row[x], reader.codec.transparentIndex);
                }
            }
        }
        EXPECT_EQ(transparentPixels, c.transparent ? 5 * 7 : 0);
    }
}

// A GIF built by hand: a 4 x 2 screen with a global table of four colours, then the blocks.
std::string HandMadeGif(const std::string& blocks, const char* signature = "GIF89a") {
    return signature + Bytes({4, 0, 2, 0, 0x81, 0, 0}) +
           Bytes({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}) + blocks;
}

// An image descriptor at 0, 0 of width x 2 with its minimum code size, then the data.
std::string Image(int width, const std::string& data, int minimum = 2) {
    return Bytes({0x2C, 0, 0, 0, 0, width, 0, 2, 0, 0, minimum}) + data;
}

// LZW codes, each with its width, packed least significant bit first into one sub-block.
std::string CodeBlock(std::vector<std::pair<int, int>> codes) {
    std::string bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (auto [code, size] : codes) {
        buffer |= uint32_t(code) << bits;
        bits += size;
        for (; bits >= 8; bits -= 8, buffer >>= 8)
            bytes += char(buffer & 0xFF);
    }
    if (bits > 0)
        bytes += char(buffer);
    return char(bytes.size()) + bytes;
}

// Minimum code size 2: clear is 4, end 5; codes widen to 4 bits once the table holds 8 entries.
// These stand for 1 2 3 0 1 2 3 0.
const std::vector<std::pair<int, int>> kEightPixels = {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4},
                                                       {1, 4}, {2, 4}, {3, 4}, {0, 4}, {5, 4}};

std::vector<int> PixelIndices(CRasterImage* image) {
    std::vector<int> pixels;
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = LockRowForRead(image, y);
        pixels.insert(pixels.end(), row, row + image->width);
    }
    return pixels;
}

TEST(GifReader, DamagedAndUnusualFiles) {
    const std::string eight = CodeBlock(kEightPixels) + '\0';
    const std::string endingEarly = CodeBlock({{4, 3}, {1, 3}, {2, 3}, {5, 3}}) + '\0';
    const std::string noEndCode = CodeBlock({{4, 3}, {1, 3}, {2, 3}, {3, 3}}) + '\0';
    struct Case {
        const char* name;
        std::string file;
        uint32_t error;
        std::vector<int> pixels; // of a successful load, top row first
    };
    const Case cases[] = {
        {"plain", HandMadeGif(Image(4, eight) + ";"), 0, {1, 2, 3, 0, 1, 2, 3, 0}},
        {"GIF87a", HandMadeGif(Image(4, eight) + ";", "GIF87a"), 0, {1, 2, 3, 0, 1, 2, 3, 0}},
        {"end code before the last pixel",
         HandMadeGif(Image(4, endingEarly) + ";"),
         0,
         {1, 2, 0, 0, 0, 0, 0, 0}},
        {"sub-blocks ending before the last pixel",
         HandMadeGif(Image(4, noEndCode) + ";"),
         0,
         {1, 2, 3, 0, 0, 0, 0, 0}},
        {"a first code without a clear code",
         HandMadeGif(Image(4, CodeBlock({{2, 3}, {1, 3}, {5, 3}}) + '\0') + ";"),
         0,
         {2, 1, 0, 0, 0, 0, 0, 0}},
        {"extensions and stray bytes before the image",
         HandMadeGif(Bytes({0x21, 0xFE, 3, 'a', 'b', 'c', 0, 7, 0x21, 0x01, 2, 'x', 'y', 0}) +
                     Image(4, eight) + ";"),
         0,
         {1, 2, 3, 0, 1, 2, 3, 0}},
        {"not a GIF", "GIX" + HandMadeGif(Image(4, eight) + ";").substr(3), ERR_GIF_SIGNATURE, {}},
        {"no image before the trailer", HandMadeGif(";"), ERR_GIF_NO_IMAGE, {}},
        {"no trailer", HandMadeGif(Image(4, eight)), ERROR_HANDLE_EOF, {}},
        {"cut in the header", HandMadeGif("").substr(0, 10), ERROR_HANDLE_EOF, {}},
        {"cut in the global table", HandMadeGif("").substr(0, 16), ERROR_HANDLE_EOF, {}},
        {"minimum code size 1", HandMadeGif(Image(4, eight, 1) + ";"), ERR_GIF_BAD_DATA, {}},
        {"minimum code size 9", HandMadeGif(Image(4, eight, 9) + ";"), ERR_GIF_BAD_DATA, {}},
        {"zero width", HandMadeGif(Image(0, eight) + ";"), ERROR_INVALID_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = NewImage(PIXEL_ANY);
        EXPECT_EQ(LoadFromBytes(LoadGifImage, c.file, image.get()), c.error);
        if (c.error == 0) {
            EXPECT_EQ(PixelIndices(image.get()), c.pixels);
        }
    }

    // A control extension of another size is passed over: no transparency.
    FrameReader odd(HandMadeGif(Bytes({0x21, 0xF9, 5, 1, 0, 0, 2, 0, 0}) + Image(4, eight) + ";"));
    ASSERT_EQ(ReadGifHeader(&odd.codec), 1);
    ASSERT_EQ(SkipGifImages(&odd.codec, 0), 0);
    ASSERT_EQ(ReadGifImageHeader(&odd.codec), 1);
    EXPECT_EQ(odd.codec.hasTransparent, 0);
    EXPECT_EQ(odd.codec.imageWidth, 4);
}

// Image data whose sub-blocks go on after the last pixel, with bytes that look like block
// introducers: the next image must still be found where it is.
TEST(GifReader, LeftoverDataIsNotTakenForBlocks) {
    const std::string first = CodeBlock(kEightPixels) + Bytes({3, ',', '!', ';', 0});
    const std::string second =
        CodeBlock(
            {{4, 3}, {3, 3}, {3, 3}, {2, 3}, {2, 4}, {1, 4}, {1, 4}, {0, 4}, {0, 4}, {5, 4}}) +
        '\0';
    const std::string file = HandMadeGif(Image(4, first) + Image(4, second) + ";");

    SetLoadAllPagesSwitch(1);
    auto image = NewImage(PIXEL_ANY, 0, LOADFLAG_ALL_PAGES);
    EXPECT_EQ(LoadFromBytes(LoadGifImage, file, image.get()), 0u);
    SetLoadAllPagesSwitch(0);
    ASSERT_EQ(image->pageCount, 2);
    EXPECT_EQ(PixelIndices(image.get()), (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0}));
    CRasterImage* page = image->GetPage(1);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->SwapIn(), 1);
    EXPECT_EQ(PixelIndices(page), (std::vector<int>{3, 3, 2, 2, 1, 1, 0, 0}));
}

TEST(GifReader, PagesProgressAndRegistryRow) {
    const std::string file = FileBytes(AnimationFixture());
    auto counted = NewImage(PIXEL_ANY, 0, LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(LoadFromBytes(LoadGifImage, file, counted.get()), 0u);
    EXPECT_EQ(counted->pageCount, 3);
    EXPECT_EQ(counted->created, 0);

    ScriptedProgress quiet;
    quiet.beginAnswer = 1;
    auto image = NewImage(PIXEL_ANY);
    EXPECT_EQ(LoadFromBytes(LoadGifImage, file, image.get(), &quiet), 0u);
    EXPECT_TRUE(quiet.steps.empty());

    // Cancelling on the second page ends the whole load with the cancel code.
    SetLoadAllPagesSwitch(1);
    ScriptedProgress cancelling;
    cancelling.cancelAtStep = 15 + 2;
    image = NewImage(PIXEL_ANY, 0, LOADFLAG_ALL_PAGES);
    EXPECT_EQ(LoadFromBytes(LoadGifImage, file, image.get(), &cancelling), ERR_CANCELLED);
    SetLoadAllPagesSwitch(0);
    EXPECT_EQ(cancelling.begins.front(), 15 * 3);

    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_GIF);
    EXPECT_EQ(entry.Load, LoadGifImage);
    EXPECT_EQ(entry.Save, SaveGifImage);
    EXPECT_EQ(entry.CanSave, CanSaveGifImage);
}

// An image for the writer with random pixels: indices below indexRange for palette images.
ImagePtr WriterImage(int32_t format, int32_t paletteEntries, int32_t indexRange, int32_t width,
                     int32_t height, uint32_t seed) {
    ImageSpec spec{format};
    for (int32_t i = 0; format == PIXEL_PALETTE && i < paletteEntries; ++i)
        spec.palette.push_back({BYTE(i * 5), BYTE(255 - i), BYTE(i * 11), 0});
    std::mt19937 noise(seed);
    return MakeFilledImage(spec, width, height, [&](int32_t, int32_t) {
        const uint8_t value = uint8_t(noise());
        return format == PIXEL_PALETTE ? uint8_t(value % indexRange) : value;
    });
}

TEST(GifWriter, ImageMagickReadsBackWhatIsWritten) {
    struct Case {
        const char* name;
        int32_t format, paletteEntries, indexRange;
        GifSaveOptions options;
        int tableEntries, minimumCodeSize;
    };
    const Case cases[] = {
        {"bilevel", PIXEL_BILEVEL, 0, 0, {0, -1}, 2, 2},
        {"100 colours", PIXEL_PALETTE, 100, 100, {0, -1}, 128, 7},
        {"256 colours", PIXEL_PALETTE, 256, 256, {0, -1}, 256, 8},
        {"grey", PIXEL_GREY, 0, 0, {0, -1}, 256, 8},
        {"3 colours, interlaced, index 2 transparent", PIXEL_PALETTE, 3, 3, {1, 2}, 4, 2},
        {"16 colours, interlaced, index 5 transparent", PIXEL_PALETTE, 16, 16, {1, 5}, 16, 4},
        // Indices the palette does not have still need codes of their own: the table grows,
        // in black.
        {"4 colours, indices up to 9", PIXEL_PALETTE, 4, 10, {0, -1}, 16, 4},
    };
    // Every file is written and its layout checked first; ImageMagick then reads them all in
    // one run.
    std::vector<ImagePtr> images;
    std::vector<PixelsOf> reads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        images.push_back(WriterImage(c.format, c.paletteEntries, c.indexRange, 13, 21, 7));
        CRasterImage* image = images.back().get();
        std::string path = UniqueTestPath(".gif");
        ASSERT_EQ(SaveToFile(SaveGifImage, image, path, &c.options), 0u);
        const std::string file = FileBytes(path);
        const int code = __builtin_ctz(c.tableEntries);
        ASSERT_EQ(file.substr(0, 6), "GIF89a");
        EXPECT_EQ(uint8_t(file[10]), 0x80 + (code - 1) * 17);
        if (c.format == PIXEL_PALETTE) { // padded with black beyond the palette
            const size_t padding = 3 * size_t(c.tableEntries - c.paletteEntries);
            EXPECT_EQ(file.substr(13 + 3 * c.paletteEntries, padding), std::string(padding, '\0'));
        }
        size_t at = 13 + 3 * c.tableEntries;
        const bool transparent = c.options.transparentIndex >= 0;
        if (transparent) {
            EXPECT_EQ(file.substr(at, 4), Bytes({0x21, 0xF9, 4, 1}));
            EXPECT_EQ(uint8_t(file[at + 6]), c.options.transparentIndex);
            at += 8;
        }
        ASSERT_EQ(file[at], ',');
        EXPECT_EQ(uint8_t(file[at + 9]), (c.options.interlaced ? 0x40 : 0) | (0x80 + code - 1));
        // Every file carries the same table as global and local table.
        EXPECT_EQ(file.substr(at + 10, 3 * c.tableEntries), file.substr(13, 3 * c.tableEntries));
        EXPECT_EQ(int(file[at + 10 + 3 * c.tableEntries]), c.minimumCodeSize);
        EXPECT_EQ(file.back(), ';');
        reads.push_back({path, transparent ? "rgba" : "rgb"});
    }
    std::vector<std::string> pixels;
    ASSERT_EQ(MagickPixelsOfEach(reads, pixels), "");
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        CRasterImage* image = images[n].get();
        const bool transparent = c.options.transparentIndex >= 0;
        std::string ours = ImageRgbBytes(image, transparent);
        if (transparent) {
            for (int32_t y = 0, i = 0; y < image->rowCount; ++y) {
                const uint8_t* row = LockRowForRead(image, y);
                for (int32_t x = 0; x < image->width; ++x, i += 4)
                    if (row[x] == c.options.transparentIndex)
                        ours[i + 3] = 0;
            }
        }
        EXPECT_EQ(pixels[n], ours);

        auto back = NewImage(PIXEL_ANY);
        ASSERT_EQ(LoadFromBytes(LoadGifImage, FileBytes(reads[n].file), back.get()), 0u);
        if (c.format == PIXEL_PALETTE) {
            EXPECT_EQ(PixelIndices(back.get()), PixelIndices(image));
        } else {
            EXPECT_EQ(ImageRgbBytes(back.get()), ImageRgbBytes(image));
        }
    }
}

// Long noisy images fill the 4096-code table again and again; smooth ones make long strings.
TEST(GifWriter, FullDictionariesAndLongStringsDecodeBack) {
    struct Case {
        const char* name;
        int32_t width, height, colours;
        bool smooth;
    };
    const Case cases[] = {
        {"noise, 256 colours", 200, 120, 256, false},
        {"noise, 4 colours", 300, 100, 4, false},
        {"one colour", 400, 50, 2, true},
        {"slow gradient", 500, 40, 64, true},
    };
    // Every file is written first, so that ImageMagick reads them all in one run.
    std::vector<ImagePtr> images;
    std::vector<PixelsOf> reads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        images.push_back(WriterImage(PIXEL_PALETTE, c.colours, c.colours, c.width, c.height, 11));
        CRasterImage* image = images.back().get();
        if (c.smooth) {
            for (int32_t y = 0; y < c.height; ++y) {
                uint8_t* row = LockRowForWrite(image, y);
                for (int32_t x = 0; x < c.width; ++x)
                    row[x] = c.colours == 2 ? 1 : uint8_t((x / 9 + y) % c.colours);
                image->dirty = 1;
            }
        }
        reads.push_back({UniqueTestPath(".gif"), "rgb"});
        ASSERT_EQ(SaveToFile(SaveGifImage, image, reads.back().file), 0u);
    }
    std::vector<std::string> pixels;
    ASSERT_EQ(MagickPixelsOfEach(reads, pixels), "");
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].name);
        CRasterImage* image = images[n].get();
        EXPECT_TRUE(pixels[n] == ImageRgbBytes(image));
        auto back = NewImage(PIXEL_ANY);
        ASSERT_EQ(LoadFromBytes(LoadGifImage, FileBytes(reads[n].file), back.get()), 0u);
        EXPECT_TRUE(PixelIndices(back.get()) == PixelIndices(image));
    }
}

TEST(GifWriter, RefusalsOptionsAndCancel) {
    struct Case {
        const char* name;
        int32_t format, bits, alpha;
    };
    const Case refused[] = {
        {"rgb", PIXEL_RGB, 8, 0},
        {"grey with alpha", PIXEL_GREY, 8, 1},
        {"16-bit grey", PIXEL_GREY, 16, 0},
        {"cmyk", PIXEL_CMYK, 8, 0},
    };
    for (const Case& c : refused) {
        auto image = NewImage(c.format, c.alpha);
        image->bitsPerChannel = c.bits;
        ASSERT_EQ(image->Create(2, 2), 1) << c.name;
        CMemoryByteStream stream;
        ASSERT_TRUE(stream.Open("out", GENERIC_READ | GENERIC_WRITE));
        EXPECT_EQ(SaveGifImage(&stream, image.get(), nullptr, nullptr), ERR_UNSUPPORTED) << c.name;
        EXPECT_EQ(stream.GetLength64(), 0) << c.name;
    }

    // Only an index that a colour table can hold names a transparent colour.
    auto image = WriterImage(PIXEL_GREY, 0, 0, 5, 3, 1);
    for (int32_t index : {-1, -7, 256, 0}) {
        const GifSaveOptions options = {0, index};
        std::string path = UniqueTestPath(".gif");
        ASSERT_EQ(SaveToFile(SaveGifImage, image.get(), path, &options), 0u);
        const std::string file = FileBytes(path);
        EXPECT_EQ(file[13 + 768] == 0x21, index == 0) << index;
    }

    ScriptedProgress cancelling;
    cancelling.cancelAtStep = 2;
    CMemoryByteStream stream;
    ASSERT_TRUE(stream.Open("out", GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(SaveGifImage(&stream, image.get(), nullptr, &cancelling), ERR_CANCELLED);
    EXPECT_EQ(cancelling.begins, std::vector<int32_t>{3});
    // The trailer ends even a cancelled file.
    int64_t length = 0;
    auto* bytes = static_cast<uint8_t*>(stream.Detach(&length));
    ASSERT_GT(length, 0);
    EXPECT_EQ(bytes[length - 1], 0x3B);
    std::free(bytes);
}

// Runs of one colour growing from 1 to 40 pixels over 9 colours: the writer's strings take every
// length, many of them the previous string again (a code for the entry being made), and a row
// end falls inside strings at every point of their 8-pixel pieces.
ImagePtr RunsPicture(int32_t width, int32_t height) {
    auto image = WriterImage(PIXEL_PALETTE, 9, 9, width, height, 3);
    int32_t run = 1, left = 1, colour = 0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = LockRowForWrite(image.get(), y);
        for (int32_t x = 0; x < width; ++x) {
            row[x] = uint8_t(colour);
            if (--left == 0) {
                run = run % 40 + 1;
                left = run;
                colour = (colour + 4) % 9;
            }
        }
        image->dirty = 1;
    }
    return image;
}

// Where the image descriptor of a file the writer made starts.
size_t DescriptorOffset(const std::string& file) {
    size_t at = 13 + ((file[10] & 0x80) ? 3 * (2 << (file[10] & 7)) : 0);
    while (at < file.size() && file[at] == 0x21)
        at += 2 + 1 + uint8_t(file[at + 2]) + 1;
    return at;
}

TEST(GifReader, StringsOfEveryLengthAcrossRowEnds) {
    for (int32_t width : {1, 3, 7, 8, 9, 16, 17, 61}) {
        for (int32_t interlaced : {0, 1}) {
            SCOPED_TRACE("width " + std::to_string(width) + (interlaced ? ", interlaced" : ""));
            auto source = RunsPicture(width, 37);
            const GifSaveOptions options = {interlaced, -1};
            std::string path = UniqueTestPath(".gif");
            ASSERT_EQ(SaveToFile(SaveGifImage, source.get(), path, &options), 0u);
            const std::string file = FileBytes(path);
            auto back = NewImage(PIXEL_ANY);
            ASSERT_EQ(LoadFromBytes(LoadGifImage, file, back.get()), 0u);
            EXPECT_TRUE(PixelIndices(back.get()) == PixelIndices(source.get()));

            // Composed as the player does, 2 pixels in from the left, in colour and as indices:
            // on a screen one pixel wider than the rest of the frame (that pixel must keep the
            // canvas), and on a screen of the frame's width, which cuts 2 pixels off.
            for (int32_t screenWidth : {width + 3, width}) {
                for (int32_t truecolor : {1, 0}) {
                    SCOPED_TRACE("screen width " + std::to_string(screenWidth) +
                                 (truecolor ? " in colour" : " as indices"));
                    std::string moved = file;
                    moved[6] = char(screenWidth);
                    moved[DescriptorOffset(file) + 1] = 2;
                    FrameReader reader(moved);
                    GifCodec& codec = reader.codec;
                    codec.composeOnScreen = 1;
                    codec.truecolor = truecolor;
                    ASSERT_EQ(ReadGifHeader(&codec), 1);
                    ASSERT_EQ(SkipGifImages(&codec, 0), 0);
                    CDibImage canvas(0, 1);
                    canvas.pixelFormat = truecolor ? PIXEL_RGB : PIXEL_PALETTE;
                    if (!truecolor) {
                        ASSERT_EQ(canvas.SetPalette(source->palette, 9), 1);
                    }
                    ASSERT_EQ(canvas.Create(screenWidth, 37), 1);
                    std::string expected;
                    for (int32_t y = 0; y < 37; ++y) {
                        uint8_t* row = LockRowForWrite(&canvas, y);
                        const uint8_t* indices = LockRowForRead(source.get(), y);
                        for (int32_t x = 0; x < screenWidth; ++x) {
                            const int i = x - 2;
                            const bool inFrame = i >= 0 && i < width;
                            if (truecolor) {
                                row[3 * x] = 7, row[3 * x + 1] = 8, row[3 * x + 2] = 9;
                                const RGBQUAD c =
                                    inFrame ? source->palette[indices[i]] : RGBQUAD{7, 8, 9, 0};
                                expected += {char(c.rgbRed), char(c.rgbGreen), char(c.rgbBlue)};
                            } else {
                                row[x] = 5;
                                expected += char(inFrame ? indices[i] : 5);
                            }
                        }
                        canvas.dirty = 1;
                    }
                    ASSERT_EQ(ReadGifImageHeader(&codec), 1);
                    ASSERT_EQ(codec.interlaced, interlaced);
                    ASSERT_EQ(interlaced ? ReadGifRowsInterlaced(&canvas, &codec, nullptr)
                                         : ReadGifRows(&canvas, &codec, nullptr),
                              0u);
                    std::string composed;
                    for (int32_t y = 0; y < 37 && !truecolor; ++y) {
                        const uint8_t* row = LockRowForRead(&canvas, y);
                        composed.append(reinterpret_cast<const char*>(row), size_t(screenWidth));
                    }
                    EXPECT_TRUE((truecolor ? ImageRgbBytes(&canvas) : composed) == expected);
                }
            }
        }
    }
}

// LZW codes, each of the width the reader expects at that point, in sub-blocks of 255 bytes
// and the terminator. The width grows once the table holds 2^width entries, up to 12 bits.
class CodeStream {
public:
    explicit CodeStream(int minimum) : m_minimum(minimum), m_size(minimum + 1) { Clear(); }
    // The clear code, of the width before it.
    void Clear() {
        Put(1 << m_minimum);
        m_size = m_minimum + 1;
        m_next = (1 << m_minimum) + 2;
        m_first = true;
    }
    // A code that is not the clear code: one table entry more unless it is the first.
    void Code(int code) {
        Put(code);
        if (!m_first && m_next < (1 << m_size)) {
            ++m_next;
            if (m_next == (1 << m_size) && m_size < 12)
                ++m_size;
        }
        m_first = false;
    }
    int NextFree() const { return m_next; }
    // The bits written so far.
    size_t Bits() const { return 8 * m_bytes.size() + size_t(m_bits); }
    std::string Data() const {
        std::string bytes = m_bytes;
        if (m_bits > 0)
            bytes += char(m_buffer);
        std::string blocks;
        for (size_t at = 0; at < bytes.size(); at += 255) {
            const std::string block = bytes.substr(at, 255);
            blocks += char(block.size()) + block;
        }
        return blocks + '\0';
    }

private:
    void Put(int code) {
        m_buffer |= uint32_t(code) << m_bits;
        for (m_bits += m_size; m_bits >= 8; m_bits -= 8, m_buffer >>= 8)
            m_bytes += char(m_buffer & 0xFF);
    }
    int m_minimum, m_size, m_next = 0, m_bits = 0;
    uint32_t m_buffer = 0;
    bool m_first = true;
    std::string m_bytes;
};

// A 4-colour image of width x height from its code stream, read as indices.
std::vector<int> DecodeStream(const CodeStream& codes, int width, int height, uint32_t* error) {
    const std::string file =
        "GIF89a" + Bytes({width, 0, height, 0, 0x81, 0, 0}) + std::string(12, '\x40') +
        Bytes({0x2C, 0, 0, 0, 0, width, 0, height, 0, 0, 2}) + codes.Data() + ";";
    auto image = NewImage(PIXEL_ANY);
    *error = LoadFromBytes(LoadGifImage, file, image.get());
    return *error == 0 ? PixelIndices(image.get()) : std::vector<int>{};
}

TEST(GifReader, CodesForEntriesBeingMadeAndPastThem) {
    struct Case {
        const char* name;
        std::vector<int> codes; // -1 for a clear code
        uint32_t error;
        std::vector<int> pixels;
    };
    const Case cases[] = {
        // 1, then 6 and 7 each the entry being made: 1 1 and 1 1 1; 8 is 1 1 1 2, cut by the
        // image's end.
        {"codes for the entry being made", {1, 6, 7, 2, 8}, 0, {1, 1, 1, 1, 1, 1, 2, 1}},
        // 7 is past the next free entry (6): taken as the previous string and its first pixel,
        // like 6 would be. After the clear, strings come from the new table.
        {"a code past the next free entry, then a clear",
         {1, 7, -1, 2, 6, 6},
         0,
         {1, 1, 1, 2, 2, 2, 2, 2}},
        // The code past the next free entry (7) becomes the prefix of entry 7 itself: a string
        // that chains into itself ends the data as damaged.
        {"an entry chaining into itself", {1, 7, 3, 7}, ERR_GIF_BAD_DATA, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeStream stream(2);
        for (int code : c.codes)
            code < 0 ? stream.Clear() : stream.Code(code);
        stream.Code(5);
        uint32_t error = 0;
        EXPECT_EQ(DecodeStream(stream, 4, 2, &error), c.pixels);
        EXPECT_EQ(error, c.error);
    }
}

// A table filled to its 4096 entries is kept (the clear may come much later) and its codes stay
// 12 bits wide; after the clear, codes are 3 bits again.
TEST(GifReader, FullTableUntilALateClear) {
    CodeStream stream(2);
    std::vector<int> expected, literals;
    for (int k = 0; stream.NextFree() < 4096; ++k) {
        literals.push_back((k * k + k / 3) % 4);
        stream.Code(literals.back());
    }
    // Literal k after the first made entry 5 + k of literals k - 1 and k.
    expected = literals;
    for (int entry : {4095, 6, 1000, 2047, 2048}) {
        stream.Code(entry);
        expected.insert(expected.end(), {literals[entry - 6], literals[entry - 5]});
    }
    stream.Code(2);
    expected.push_back(2);
    EXPECT_EQ(stream.NextFree(), 4096);
    stream.Clear();
    stream.Code(3);
    stream.Code(6);
    stream.Code(5);
    expected.insert(expected.end(), {3, 3, 3});
    const int width = 61, height = int(expected.size()) / width + 2;
    expected.resize(size_t(width * height), 0);
    uint32_t error = 1;
    EXPECT_TRUE(DecodeStream(stream, width, height, &error) == expected);
    EXPECT_EQ(error, 0u);
}

// Data cut inside a sub-block: the pixels of the codes in the whole sub-blocks before the cut
// are kept, the rest are index 0, and the read answers the stream's error.
TEST(GifReader, DataCutInsideASubBlock) {
    CodeStream stream(2);
    // 300 bytes into the data: the first sub-block's 255 bytes and 43 of the second, which
    // cannot be read whole.
    const size_t bitsBeforeCut = 8 * 255;
    std::vector<int> expected;
    for (int k = 0; k < 2400; ++k) {
        stream.Code(k % 4);
        expected.push_back(stream.Bits() <= bitsBeforeCut ? k % 4 : 0);
    }
    const std::string file = "GIF89a" + Bytes({40, 0, 60, 0, 0x81, 0, 0}) +
                             Bytes({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}) +
                             Bytes({0x2C, 0, 0, 0, 0, 40, 0, 60, 0, 0, 2}) + stream.Data();
    FrameReader reader(file.substr(0, 13 + 12 + 11 + 300));
    ASSERT_EQ(ReadGifHeader(&reader.codec), 1);
    ASSERT_EQ(ReadGifImageHeader(&reader.codec), 1);
    auto image = NewImage(PIXEL_PALETTE);
    RGBQUAD black = {};
    image->SetPalette(&black, 1);
    ASSERT_EQ(image->Create(40, 60), 1);
    EXPECT_EQ(ReadGifRows(image.get(), &reader.codec, nullptr), uint32_t(ERROR_HANDLE_EOF));
    EXPECT_TRUE(PixelIndices(image.get()) == expected);
    EXPECT_GT(std::count(expected.begin(), expected.end(), 3), 50);
}

} // namespace gif_codec_test
} // namespace
