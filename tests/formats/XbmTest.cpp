/*
 * Tests the X bitmap reader and writer, with ImageMagick as an independent judge of the pixels and
 * literal texts for the exact layout and the errors. Bitmap is the common form: random ones go out
 * as plain PBM or as a bilevel image, and what comes back is turned into a Bitmap again and
 * compared. Black is 1 in a Bitmap and in the file but a clear bit in a bilevel image, so the two
 * conversion helpers invert. CountingSink stands in for a progress display and can cancel a load
 * or save at a chosen step.
 */
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/xbm/XbmCodec.h"
#include "platform/win32/Win32.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace xbm_test {

// A picture of black (foreground) and white pixels, as the oracle's plain PBM holds it.
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> black; // 1 = black, row by row

    // Rows follow each other without padding: in a bitmap 10 wide, (3, 2) is element 2 * 10 + 3 =
    // 23. The coordinates are not checked, so callers stay within width and height.
    bool At(int32_t x, int32_t y) const { return black[static_cast<size_t>(y) * width + x]; }
};

// The generator's sequence is fixed by the C++ standard, so a given seed and size yield the same
// picture on every run and a failing case can be repeated.
Bitmap RandomBitmap(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    Bitmap bitmap{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    for (auto& pixel : bitmap.black)
        pixel = random() & 1;
    return bitmap;
}

// Plain PBM uses 1 for black, as Bitmap does, so the values go out unchanged. A 2x1 picture of
// black then white becomes "P1", "2 1" and "1 0 " on three lines.
std::string PlainPbm(const Bitmap& bitmap) {
    std::ostringstream text;
    text << "P1\n" << bitmap.width << " " << bitmap.height << "\n";
    for (int32_t y = 0; y < bitmap.height; y++) {
        for (int32_t x = 0; x < bitmap.width; x++)
            text << (bitmap.At(x, y) ? "1 " : "0 ");
        text << "\n";
    }
    return text.str();
}

// Reads tokens separated by white space and returns false on a wrong magic, an unreadable size or
// too few pixels; the bitmap may then be partly filled. Text after the last pixel is ignored.
bool ParsePlainPbm(const std::string& text, Bitmap& bitmap) {
    std::istringstream in(text);
    std::string magic;
    in >> magic >> bitmap.width >> bitmap.height;
    if (magic != "P1" || !in)
        return false;
    bitmap.black.assign(static_cast<size_t>(bitmap.width) * bitmap.height, 0);
    // Each extraction takes a whole number, so the digits must stand apart: "1 0" is two pixels,
    // while "10" would be read as one value. The "-compress none" jobs below ask for this plain
    // form.
    for (auto& pixel : bitmap.black) {
        int value;
        if (!(in >> value))
            return false;
        pixel = static_cast<uint8_t>(value);
    }
    return true;
}

// The image is present even when the load failed, so result has to be checked before its pixels
// are used.
struct LoadedImage {
    ImagePtr image;
    uint32_t result;
};

LoadedImage LoadXbm(CByteStream* stream, int32_t pixelFormat = PIXEL_ANY,
                    CProgressSink* progress = nullptr) {
    LoadedImage loaded{ImagePtr(CreateRasterImage(0)), 0};
    // The field works in both directions: it holds the caller's request before the load and the
    // format actually delivered after it. A request of PIXEL_ANY comes back as PIXEL_BILEVEL.
    loaded.image->pixelFormat = pixelFormat;
    loaded.result = LoadXbmImage(loaded.image.get(), stream, progress);
    return loaded;
}

LoadedImage LoadXbmText(const std::string& text, int32_t pixelFormat = PIXEL_ANY) {
    // The stream is gone when this returns, while callers still read rows from the image, so the
    // loader must be finished with it by then.
    auto stream = MemoryOver(text);
    return LoadXbm(stream.get(), pixelFormat);
}

// The image's pixels as black and white, checking that the bits past the width are clear.
Bitmap BitmapOfImage(CRasterImage* image) {
    Bitmap bitmap{image->width, image->rowCount,
                  std::vector<uint8_t>(static_cast<size_t>(image->width) * image->rowCount)};
    for (int32_t y = 0; y < image->rowCount; y++) {
        const uint8_t* row = LockRowForRead(image, y);
        EXPECT_NE(row, nullptr);
        // An ASSERT macro returns without a value and cannot be used in a function that returns a
        // Bitmap, so the null case is reported by EXPECT and left by hand.
        if (row == nullptr)
            return bitmap;
        for (int32_t x = 0; x < image->width; x++) {
            bool black;
            if (image->pixelFormat == PIXEL_BILEVEL) {
                // The leftmost pixel is the top bit and a set bit is white, hence the negation.
                // Pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
                black = !((row[x / 8] >> (7 - x % 8)) & 1);
            } else {
                // The three channels must be equal and either 0 or 255, so testing the first one
                // is enough to tell black from white.
                EXPECT_TRUE(row[3 * x] == row[3 * x + 1] && row[3 * x] == row[3 * x + 2]);
                EXPECT_TRUE(row[3 * x] == 0 || row[3 * x] == 255);
                black = row[3 * x] == 0;
            }
            bitmap.black[static_cast<size_t>(y) * image->width + x] = black;
        }
        if (image->pixelFormat == PIXEL_BILEVEL && image->width % 8 != 0) {
            // For width 10 the mask is 0xFF >> 2 = 0x3F, applied to byte 1: the six bits after the
            // last two pixels. A width divisible by 8 has no such partly used byte, and the index
            // would lie past the last pixel, so it is skipped.
            EXPECT_EQ(row[image->width / 8] & (0xFF >> (image->width % 8)), 0) << "row " << y;
        }
    }
    return bitmap;
}

// Builds the writer's input, the inverse of BitmapOfImage. Format and depth are set before Create,
// which takes only the size.
ImagePtr BilevelImage(const Bitmap& bitmap) {
    ImagePtr image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_BILEVEL;
    image->bitsPerChannel = 1;
    image->hasAlpha = 0;
    EXPECT_EQ(image->Create(bitmap.width, bitmap.height), 1);
    for (int32_t y = 0; y < bitmap.height; y++) {
        uint8_t* row = LockRowForWrite(image.get(), y);
        // Garbage past the width must not reach the file.
        std::memset(row, 0xA5, static_cast<size_t>(image->rowBytes));
        for (int32_t x = 0; x < bitmap.width; x++) {
            // Because the row starts out as garbage, every pixel must be written, white by setting
            // its bit and black by clearing it. Pixel 10 has the mask 0x80 >> 2 = 0x20 in byte 1.
            uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
            if (bitmap.At(x, y))
                row[x / 8] &= static_cast<uint8_t>(~mask);
            else
                row[x / 8] |= mask;
        }
        image->dirty = 1;
    }
    return image;
}

// Counts the calls a codec makes and gives the answers a test has chosen. The fields are set
// before the codec runs and read after it.
class CountingSink : public CProgressSink {
public:
    int32_t Begin(int32_t total) override {
        begins++;
        // The parameter hides the field of the same name, so this-> is needed to store it.
        this->total = total;
        return beginAnswer;
    }
    uint32_t Step(int32_t) override {
        // Counted before the comparison, so steps are numbered from 1: with cancelAtStep = 2 the
        // first step passes and the second one cancels.
        steps++;
        return steps == cancelAtStep ? ERR_CANCELLED : 0;
    }
    void End() override {}

    // Zero lets the codec report its steps; the progress test shows that with 1 the work still
    // completes but Step is not called.
    int32_t beginAnswer = 0;
    // The count is at least 1 when compared, so -1 never matches and nothing is cancelled.
    int32_t cancelAtStep = -1;
    int32_t begins = 0;
    int32_t steps = 0;
    int32_t total = 0;
};

// Widths below one byte, of whole bytes and with a partly used last byte. 37 pixels take 5 bytes
// and 200 take 25, odd counts that leave half of a row's last 16-bit value unfilled.
const int32_t kSizes[][2] = {{1, 1}, {7, 3}, {8, 2}, {10, 5}, {16, 4}, {37, 11}, {200, 3}};

TEST(XbmReader, ImageMagickFilesLoadToTheSamePixels) {
    // ImageMagick writes every size's file in one run. Its two-colour writers quantize every
    // picture, and a dithering quantizer first clears a 128 MB cache (a second and more of a
    // run's time each); the pictures are black and white already, so without dithering they come
    // out the same, bit for bit.
    uint32_t seed = 1;
    // The three vectors are filled in the order of kSizes, so that after the batch index n finds
    // the source and the file of the same size.
    std::vector<Bitmap> sources;
    std::vector<std::string> xbms;
    std::vector<MagickJob> jobs;
    for (const auto& size : kSizes) {
        sources.push_back(RandomBitmap(size[0], size[1], seed++));
        std::string pbm = UniqueTestPath(".pbm");
        xbms.push_back(UniqueTestPath(".xbm"));
        ASSERT_TRUE(WriteWholeFile(pbm, PlainPbm(sources.back())));
        jobs.push_back({Argv{"+dither", pbm, "-compress", "none"}, xbms.back()});
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (size_t n = 0; n < std::size(kSizes); ++n) {
        const auto& size = kSizes[n];
        const Bitmap& source = sources[n];
        for (int32_t format : {PIXEL_ANY, PIXEL_BILEVEL, PIXEL_RGB}) {
            // Opened anew for each requested format, so that every load starts at the beginning of
            // the file.
            CFileByteStream stream;
            ASSERT_EQ(stream.Open(xbms[n].c_str(), GENERIC_READ), 1);
            LoadedImage loaded = LoadXbm(&stream, format);
            ASSERT_EQ(loaded.result, 0u) << size[0] << "x" << size[1];
            CRasterImage* image = loaded.image.get();
            EXPECT_EQ(image->pixelFormat, format == PIXEL_RGB ? PIXEL_RGB : PIXEL_BILEVEL);
            EXPECT_EQ(image->bitsPerChannel, format == PIXEL_RGB ? 8 : 1);
            EXPECT_EQ(image->sourceBitsPerPixel, 1);
            EXPECT_EQ(image->hasAlpha, 0);
            EXPECT_EQ(image->pageCount, 1);
            Bitmap loadedBits = BitmapOfImage(image);
            // The pixel vector alone does not fix the shape, since 8x2 and 16x1 both have 16
            // elements, so the sizes are compared too.
            EXPECT_EQ(loadedBits.width, source.width);
            EXPECT_EQ(loadedBits.height, source.height);
            EXPECT_EQ(loadedBits.black, source.black) << size[0] << "x" << size[1];
        }
    }
}

TEST(XbmWriter, ImageMagickReadsBackWhatIsSaved) {
    // Every file is saved first; ImageMagick turns them all into plain PBM in one run (without
    // dithering, which leaves black and white unchanged, as above).
    struct Saved {
        Bitmap source;
        int32_t valueSize;
        std::string xbm;
        std::string pbm;
    };
    std::vector<Saved> saved;
    std::vector<MagickJob> jobs;
    uint32_t seed = 100;
    // 1 makes the writer produce unsigned char values and 0 unsigned short ones; each kind is
    // tried with all sizes.
    for (int32_t valueSize : {1, 0}) {
        for (const auto& size : kSizes) {
            Saved s{RandomBitmap(size[0], size[1], seed++), valueSize, UniqueTestPath(".xbm"),
                    UniqueTestPath(".pbm")};
            auto image = BilevelImage(s.source);
            CFileByteStream stream;
            ASSERT_EQ(stream.Open(s.xbm.c_str(), GENERIC_WRITE), 1);
            XbmSaveOptions options = {valueSize};
            ASSERT_EQ(SaveXbmImage(&stream, image.get(), &options, nullptr), 0u);
            // Closed before the batch starts, so that the file is complete when another process,
            // or the text replacement below, reads it.
            ASSERT_EQ(stream.Close(), 1);

            std::string oracleInput = s.xbm;
            if (valueSize == 0) {
                // ImageMagick takes 16-bit values only from an array declared "static short";
                // the values, which are what this checks, stay as written.
                std::string text;
                ASSERT_TRUE(ReadWholeFile(s.xbm, text));
                size_t at = text.find("static unsigned short ");
                ASSERT_NE(at, std::string::npos);
                // 22 is the length of the searched text with its trailing space, so exactly the
                // declaration's beginning is replaced and the array name stays.
                text.replace(at, 22, "static short ");
                // The altered text goes to a file of its own; the saved one is kept as written for
                // our own reader at the end.
                oracleInput = UniqueTestPath(".xbm");
                ASSERT_TRUE(WriteWholeFile(oracleInput, text));
            }
            // The job gets its copy of the path before s is moved into saved on the next line; in
            // the other order s.pbm could already be empty.
            jobs.push_back({Argv{"+dither", oracleInput, "-compress", "none"}, s.pbm});
            saved.push_back(std::move(s));
        }
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (const Saved& s : saved) {
        std::string text;
        ASSERT_TRUE(ReadWholeFile(s.pbm, text));
        Bitmap readBack;
        ASSERT_TRUE(ParsePlainPbm(text, readBack)) << text;
        EXPECT_EQ(readBack.width, s.source.width);
        EXPECT_EQ(readBack.height, s.source.height);
        EXPECT_EQ(readBack.black, s.source.black) << s.source.width << "x" << s.source.height
                                                  << (s.valueSize == 0 ? " 16-bit" : " 8-bit");

        // And our own reader agrees.
        CFileByteStream again;
        ASSERT_EQ(again.Open(s.xbm.c_str(), GENERIC_READ), 1);
        LoadedImage loaded = LoadXbm(&again);
        ASSERT_EQ(loaded.result, 0u);
        EXPECT_EQ(BitmapOfImage(loaded.image.get()).black, s.source.black);
    }
}

TEST(XbmWriter, TextLayout) {
    struct Case {
        const char* name;
        int32_t width, height;
        const XbmSaveOptions* options;
        std::string expected;
    };
    // A valueSize of 0 selects 16-bit values. The 5 below shows that a nonzero size other than 1
    // selects 8-bit ones, as do null options.
    const XbmSaveOptions shorts = {0};
    const XbmSaveOptions chars = {5};
    const std::string white8 = "0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00";
    const std::string white16 = "0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000,0x0000";
    // 200 white pixels are 25 bytes: lines of 12, 12 and 1 values as chars, or 13 shorts in lines
    // of 9 and 4. The 16x2 picture has two bytes in each row and yet all four values share a line,
    // so the end of a row does not break it.
    const Case cases[] = {
        {"16x2 white, default options", 16, 2, nullptr,
         "#define xbm_width 16\n#define xbm_height 2\nstatic unsigned char xbm_bits[] = {\n"
         "\t0x00,0x00,0x00,0x00\n};\n"},
        {"12 values a line, counted across rows", 200, 1, &chars,
         "#define xbm_width 200\n#define xbm_height 1\nstatic unsigned char xbm_bits[] = {\n"
         "\t" +
             white8 + ",\n\t" + white8 + ",\n\t0x00\n};\n"},
        {"9 values a line of 16-bit values", 200, 1, &shorts,
         "#define xbm_width 200\n#define xbm_height 1\nstatic unsigned short xbm_bits[] = {\n"
         "\t" +
             white16 + ",\n\t0x0000,0x0000,0x0000,0x0000\n};\n"},
    };
    for (const Case& c : cases) {
        Bitmap white{c.width, c.height,
                     std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height, 0)};
        auto image = BilevelImage(white);
        CMemoryByteStream stream;
        ASSERT_EQ(stream.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
        ASSERT_EQ(SaveXbmImage(&stream, image.get(), c.options, nullptr), 0u) << c.name;
        EXPECT_EQ(MemoryContents(stream), c.expected) << c.name;
    }

    // Black pixels are set bits, the leftmost in the least significant bit; bits past the
    // width stay 0.
    Bitmap pattern{10, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    // Pixels 0 and 9 are black, giving bit 0 of the first byte and bit 1 of the second: 0x01 and
    // 0x02, or 0x0201 as one value with the first byte low. BilevelImage leaves garbage in the
    // last six bits of the row, so 0x02 also shows that the writer masks them.
    auto image = BilevelImage(pattern);
    for (const XbmSaveOptions* options : {&chars, &shorts}) {
        CMemoryByteStream stream;
        ASSERT_EQ(stream.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
        ASSERT_EQ(SaveXbmImage(&stream, image.get(), options, nullptr), 0u);
        std::string text = MemoryContents(stream);
        // The options are told apart by their address, which picks the expected text for the 8-bit
        // or the 16-bit form.
        EXPECT_NE(text.find(options == &chars ? "{\n\t0x01,0x02\n};" : "{\n\t0x0201\n};"),
                  std::string::npos)
            << text;
    }
}

TEST(XbmReader, TextForms) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t result;
        // The file's bits are reversed and inverted on the way in. Values 1 and 2 at width 10 make
        // pixels 0 and 9 black, so the row is 0x7F, then 0x80: pixel 8 white, pixel 9 black and
        // the six unused bits clear. A value of 15 blackens pixels 0 to 3 and gives 0x0F.
        std::vector<uint8_t> firstRow; // image bytes of row 0 when the load succeeds
    };
    const std::string head10 = "#define a_width 10\n#define a_height 1\n";
    // Bad declarations answer ERR_XBM_HEADER, and data that runs out answers ERROR_HANDLE_EOF. In
    // the unclosed comment 8x2 needs two values, but the comment swallows all after the first.
    // 0xFFFFFFFF counts as negative because it is -1 in 32 bits. A row of 30001 pixels takes 3751
    // bytes; that case carries 7502 commas, so its text is not short for the declared size, unlike
    // the 30000x30000 case with three values.
    const Case cases[] = {
        {"second value fills two pixels",
         head10 + "static unsigned char a_bits[] = { 0x01, 0x02 };",
         0,
         {0x7F, 0x80}},
        {"16-bit value, low byte first",
         head10 + "static unsigned short a_bits[] = {0x0201};",
         0,
         {0x7F, 0x80}},
        {"blank between # and define",
         "#  define a_width 10\n# define a_height 1\nstatic unsigned char a_bits[] = {1,2};",
         0,
         {0x7F, 0x80}},
        {"octal, hexadecimal and decimal",
         "#define a_width 24\n#define a_height 1\nstatic unsigned char a_bits[]={017,0x0F,15};",
         0,
         {0x0F, 0x0F, 0x0F}},
        {"comments anywhere",
         "/* x */#define a_width /* 99 */ 10\n#define a_height 1\n"
         "static unsigned char a_bits[] = { 0x01, /* 0xff, */ 0x02 /* end */ };",
         0,
         {0x7F, 0x80}},
        {"hot spot read and ignored",
         head10 + "#define a_x_hot 3\n#define a_y_hot 4\nstatic unsigned char a_bits[]={1,2};",
         0,
         {0x7F, 0x80}},
        {"CR LF line ends, no spaces",
         "#define a_width 10\r\n#define a_height 1\r\nstatic unsigned char a_bits[]={1,2}",
         0,
         {0x7F, 0x80}},
        {"plain char array as written by ImageMagick",
         head10 + "static char a_bits[] = {\n  0x01, 0x02, };\n",
         0,
         {0x7F, 0x80}},
        {"int array", head10 + "static unsigned int a_bits[] = {1,2};", ERR_XBM_HEADER, {}},
        {"no array", head10, ERR_XBM_HEADER, {}},
        {"no width",
         "#define a_height 1\nstatic unsigned char a_bits[] = {1,2};",
         ERR_XBM_HEADER,
         {}},
        {"zero height",
         "#define a_width 10\n#define a_height 0\nstatic char a_bits[] = {1};",
         ERR_XBM_HEADER,
         {}},
        {"negative width",
         "#define a_width 0xFFFFFFFF\n#define a_height 1\nstatic char b[]={1};",
         ERR_XBM_HEADER,
         {}},
        {"empty file", "", ERR_XBM_HEADER, {}},
        {"shorter than a header", "#def", ERR_XBM_HEADER, {}},
        {"too few values", head10 + "static char a_bits[] = {1};", ERROR_HANDLE_EOF, {}},
        {"number cut off by the end", "#define a_width ", ERROR_HANDLE_EOF, {}},
        {"values in an unclosed comment",
         "#define a_width 8\n#define a_height 2\nstatic char a_bits[] = {1, /* 2, 3 };",
         ERROR_HANDLE_EOF,
         {}},
        {"huge declared size",
         "#define a_width 30000\n#define a_height 30000\nstatic char a_bits[] = {1,2,3};",
         ERROR_HANDLE_EOF,
         {}},
        {"wider than an image can be",
         "#define a_width 30001\n#define a_height 1\nstatic char a_bits[] = {" +
             std::string(3751 * 2, ',') + "1};",
         ERR_BAD_IMAGE_SIZE,
         {}},
        {"a word longer than any header word",
         "#define a_width 8\n" + std::string(70000, 'w'),
         ERR_XBM_HEADER,
         {}},
    };
    for (const Case& c : cases) {
        LoadedImage loaded = LoadXbmText(c.text);
        EXPECT_EQ(loaded.result, c.result) << c.name;
        // Pixels are compared only if success was both expected and obtained; a wrong answer has
        // already been reported above, and a failed load may have no row to lock.
        if (c.result != 0 || loaded.result != 0)
            continue;
        const uint8_t* row = LockRowForRead(loaded.image.get(), 0);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(row, row + c.firstRow.size()), c.firstRow) << c.name;
    }
}

TEST(XbmReader, CountingPagesReadsNothing) {
    auto stream = MemoryOver("not an x bitmap at all");
    ImagePtr image(CreateRasterImage(LOADFLAG_COUNT_PAGES));
    // Values the loader would not produce, so the checks below prove that it sets both fields
    // itself.
    image->pageCount = 7;
    image->pageIndex = 3;
    EXPECT_EQ(LoadXbmImage(image.get(), stream.get(), nullptr), 0u);
    EXPECT_EQ(image->pageCount, 1);
    EXPECT_EQ(image->pageIndex, 0);
    EXPECT_EQ(image->created, 0);
    // The text is not a valid bitmap and the position is still 0, so the count of one page is
    // given without looking at the data.
    EXPECT_EQ(stream->Tell(), 0);
}

TEST(XbmCodec, ProgressAndCancel) {
    Bitmap source = RandomBitmap(9, 6, 7);
    auto image = BilevelImage(source);
    CMemoryByteStream saved;
    ASSERT_EQ(saved.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
    CountingSink saveSink;
    ASSERT_EQ(SaveXbmImage(&saved, image.get(), nullptr, &saveSink), 0u);
    EXPECT_EQ(saveSink.begins, 1);
    EXPECT_EQ(saveSink.total, 6);
    // One step for each of the 6 rows, matching the total announced to Begin.
    EXPECT_EQ(saveSink.steps, 6);
    std::string text = MemoryContents(saved);

    CountingSink silent;
    silent.beginAnswer = 1;
    auto stream = MemoryOver(text);
    EXPECT_EQ(LoadXbm(stream.get(), PIXEL_ANY, &silent).result, 0u);
    EXPECT_EQ(silent.steps, 0);

    CountingSink cancelling;
    cancelling.cancelAtStep = 2;
    // The previous load has used up its stream, so the cancelled one gets a new one over the same
    // text.
    stream = MemoryOver(text);
    EXPECT_EQ(LoadXbm(stream.get(), PIXEL_ANY, &cancelling).result, ERR_CANCELLED);
    // Exactly 2 of the 6 steps: once the sink has cancelled, the codec asks no further.
    EXPECT_EQ(cancelling.steps, 2);

    CountingSink cancellingSave;
    cancellingSave.cancelAtStep = 3;
    CMemoryByteStream other;
    ASSERT_EQ(other.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
    EXPECT_EQ(SaveXbmImage(&other, image.get(), nullptr, &cancellingSave), ERR_CANCELLED);
    EXPECT_EQ(cancellingSave.steps, 3);
}

TEST(XbmWriter, RefusesWhatItCannotHold) {
    ImagePtr grey(CreateRasterImage(0));
    grey->pixelFormat = PIXEL_GREY;
    grey->bitsPerChannel = 8;
    ASSERT_EQ(grey->Create(4, 4), 1);
    CMemoryByteStream stream;
    ASSERT_EQ(stream.Open("out", GENERIC_READ | GENERIC_WRITE), 1);
    EXPECT_EQ(SaveXbmImage(&stream, grey.get(), nullptr, nullptr), ERR_UNSUPPORTED);
    // The refusal comes before any output, so the stream is still empty and can serve again for
    // the empty image below.
    EXPECT_EQ(stream.GetLength64(), 0);

    auto image = BilevelImage(RandomBitmap(4, 4, 3));
    // Never opened, and used for both directions: saving to it and loading from it answer
    // ERROR_NOT_READY.
    CMemoryByteStream closed;
    EXPECT_EQ(SaveXbmImage(&closed, image.get(), nullptr, nullptr), ERROR_NOT_READY);
    ImagePtr empty(CreateRasterImage(0));
    // Format and depth are made acceptable, so that the missing Create is the one thing left for
    // the writer to refuse.
    empty->pixelFormat = PIXEL_BILEVEL;
    empty->bitsPerChannel = 1;
    EXPECT_EQ(SaveXbmImage(&stream, empty.get(), nullptr, nullptr), ERROR_NOT_READY);
    EXPECT_EQ(LoadXbm(&closed).result, ERROR_NOT_READY);
}

// Ties the file type to these functions, so that callers going through the registry reach the same
// reader and writer as the tests above.
TEST(XbmCodec, RegistryRow) {
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_XBM);
    EXPECT_EQ(entry.Load, LoadXbmImage);
    EXPECT_EQ(entry.Save, SaveXbmImage);
    EXPECT_EQ(entry.CanSave, CanSaveXbmImage);
}

} // namespace xbm_test
} // namespace
