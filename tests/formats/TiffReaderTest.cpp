// The reader's choices that no tool's file shows: small files built by hand or written with
// libtiff itself, each showing one rule.
#include "formats/tiff/TiffReader.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "formats/FormatRegistry.h"
#include "tests/formats/TiffTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <tiffio.h>

namespace {
namespace tiff_reader_test {

// An uncompressed single-strip file of width x height with the given samples.
std::string PlainTiff(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                      std::vector<TiffEntry> extra, const std::string& data) {
    // StripOffsets (273) is fixed at 8 because BuildTiff puts the data right behind the 8-byte
    // header. RowsPerStrip (278) is absent, so a case that needs it passes it in extra.
    std::vector<TiffEntry> entries = {Long(256, {width}),
                                      Long(257, {height}),
                                      Short(258, {bits}),
                                      Short(259, {1}),
                                      Long(273, {8}),
                                      Short(277, {samples}),
                                      Long(279, {static_cast<uint32_t>(data.size())})};
    // BitsPerSample carries one value per sample, so 3 samples of 8 bits give {8, 8, 8}. It is
    // patched in by position: entries[2] must stay tag 258.
    std::vector<uint32_t> bitsPerSample(samples, bits);
    entries[2].values = bitsPerSample;
    // Extras may come in any order, since BuildTiff sorts by tag. A tag already in the list above
    // would end up in the directory twice.
    for (TiffEntry& e : extra)
        entries.push_back(e);
    return BuildTiff(entries, data);
}

// One load and what it must deliver. request is filled in the order pixel format, alpha, bits per
// channel; what a case leaves out keeps LoadRequest's defaults of no alpha and 8 bits.
struct PixelCase {
    const char* name;
    std::string file;
    LoadRequest request;
    int32_t format;
    int32_t alpha;
    std::string pixels; // the delivered row bytes, packed
};

TEST(TiffReader, DeliversTheSamplesEachRuleSays) {
    const std::string grey6 = Bytes({0, 51, 102, 153, 204, 255});
    // A 2-bit palette has 4 colours, and a TIFF colour map stores them by channel: 4 reds, 4
    // greens, 4 blues. Index 1 is therefore m[1], m[5], m[9] = 11, 101, 201, delivered as blue,
    // green, red: 201, 101, 11.
    const std::vector<uint32_t> map8 = [] {
        std::vector<uint32_t> m(3 * 4, 0);
        for (int i = 0; i < 4; ++i) {
            m[i] = 10 + i;      // red
            m[4 + i] = 100 + i; // green
            m[8 + i] = 200 + i; // blue
        }
        return m;
    }();
    // Multiplying by 257 repeats the byte in both halves, so 10 becomes 2570 = 0x0A0A, whose high
    // byte is 10 again. Both maps must therefore give the same pixels.
    std::vector<uint32_t> map16 = map8;
    for (uint32_t& v : map16)
        v *= 257;
    // Some expected values worked out: un-premultiplying 64 at alpha 128 gives 64 * 255 / 128 =
    // 127.5, rounded to 128, while 90 at alpha 60 gives 382 and is capped at 255. The byte 0x1B is
    // 00 01 10 11, the four palette indices 0 to 3. CMYK 255, 128, 0, 64 leaves 191 of 255 after
    // black, so green is 127 * 191 / 255 = 95 and the pixel is 191, 95, 0 in blue, green, red
    // order.
    const PixelCase cases[] = {
        {"no RowsPerStrip is one strip of all rows",
         PlainTiff(3, 2, 8, 1, {Short(262, {1})}, grey6), {PIXEL_ANY}, PIXEL_GREY, 0, grey6},
        {"RowsPerStrip beyond the image is cut to it",
         PlainTiff(3, 2, 8, 1, {Short(262, {1}), Long(278, {1000})}, grey6), {PIXEL_ANY},
         PIXEL_GREY, 0, grey6},
        {"WhiteIsZero inverts grey",
         PlainTiff(3, 2, 8, 1, {Short(262, {0})}, grey6), {PIXEL_ANY}, PIXEL_GREY, 0,
         Bytes({255, 204, 153, 102, 51, 0})},
        {"4-bit WhiteIsZero as RGB",
         PlainTiff(2, 1, 4, 1, {Short(262, {0})}, Bytes({0x0F})), {PIXEL_RGB}, PIXEL_RGB, 0,
         Bytes({255, 255, 255, 0, 0, 0})},
        {"associated grey+alpha un-premultiplied",
         PlainTiff(2, 1, 8, 2, {Short(262, {1}), Short(338, {1})}, Bytes({64, 128, 0, 0})),
         {PIXEL_ANY, 1}, PIXEL_GREY, 1, Bytes({128, 128, 0, 0})},
        {"associated grey without alpha asked",
         PlainTiff(2, 1, 8, 2, {Short(262, {1}), Short(338, {1})}, Bytes({64, 128, 0, 0})),
         {PIXEL_ANY, 0}, PIXEL_GREY, 0, Bytes({64, 0})},
        {"associated colour above its alpha saturates",
         PlainTiff(1, 1, 8, 2, {Short(262, {1}), Short(338, {1})}, Bytes({200, 100})),
         {PIXEL_ANY, 1}, PIXEL_GREY, 1, Bytes({255, 100})},
        {"associated RGBA above its alpha saturates",
         PlainTiff(1, 1, 8, 4, {Short(262, {2}), Short(338, {1})}, Bytes({90, 40, 20, 60})),
         {PIXEL_RGB, 1}, PIXEL_RGB, 1, Bytes({85, 170, 255, 60})},
        {"RGBA with unspecified extra sample is unassociated",
         PlainTiff(1, 1, 8, 4, {Short(262, {2}), Short(338, {0})}, Bytes({10, 20, 30, 40})),
         {PIXEL_RGB, 1}, PIXEL_RGB, 1, Bytes({30, 20, 10, 40})},
        {"grey+alpha with unspecified extra sample has no alpha",
         PlainTiff(1, 1, 8, 2, {Short(262, {1}), Short(338, {0})}, Bytes({10, 20})),
         {PIXEL_ANY, 1}, PIXEL_GREY, 0, Bytes({10})},
        {"8-bit colour map values taken as they are",
         PlainTiff(4, 1, 2, 1, {Short(262, {3}), {320, 3, map8}}, Bytes({0x1B})), {PIXEL_RGB},
         PIXEL_RGB, 0, Bytes({200, 100, 10, 201, 101, 11, 202, 102, 12, 203, 103, 13})},
        {"16-bit colour map values give their high byte",
         PlainTiff(4, 1, 2, 1, {Short(262, {3}), {320, 3, map16}}, Bytes({0x1B})), {PIXEL_RGB},
         PIXEL_RGB, 0, Bytes({200, 100, 10, 201, 101, 11, 202, 102, 12, 203, 103, 13})},
        {"palette indices kept",
         PlainTiff(4, 1, 2, 1, {Short(262, {3}), {320, 3, map16}}, Bytes({0x1B})), {PIXEL_ANY},
         PIXEL_PALETTE, 0, Bytes({0, 1, 2, 3})},
        {"CMYK as RGB by the ink formula",
         PlainTiff(2, 1, 8, 4, {Short(262, {5})}, Bytes({0, 0, 0, 0, 255, 128, 0, 64})),
         {PIXEL_RGB}, PIXEL_RGB, 0, Bytes({255, 255, 255, 191, 95, 0})},
        {"16-bit grey asked for 16 bits keeps the samples",
         PlainTiff(2, 1, 16, 1, {Short(262, {1})}, Bytes({0x34, 0x12, 0xCD, 0xAB})),
         {PIXEL_ANY, 0, 16}, PIXEL_GREY, 0, Bytes({0x34, 0x12, 0xCD, 0xAB})},
        {"16-bit grey asked for 8 bits gives the high byte",
         PlainTiff(2, 1, 16, 1, {Short(262, {1})}, Bytes({0x34, 0x12, 0xCD, 0xAB})),
         {PIXEL_ANY}, PIXEL_GREY, 0, Bytes({0x12, 0xAB})},
        {"big-endian 16-bit RGB arrives in host order, reordered",
         [] {
             // The same layout with every number big-endian: data at 8, directory at 14.
             std::string f = Bytes({'M', 'M', 0, 42, 0, 0, 0, 14, 0x11, 0x22, 0x33, 0x44, 0x55,
                                    0x66, 0, 8});
             // Appends one 12-byte directory entry with a count of 1. A SHORT sits at the front of
             // the 4-byte value field and a LONG fills it, so 16 becomes 0, 16, 0, 0 as a SHORT
             // and 0, 0, 0, 16 as a LONG. Values must stay below 65536.
             auto entry = [&](int tag, int type, int value) {
                 f += Bytes({tag >> 8, tag & 255, 0, type, 0, 0, 0, 1});
                 f += type == 3 ? Bytes({value >> 8, value & 255, 0, 0})
                                : Bytes({0, 0, value >> 8, value & 255});
             };
             // Eight entries must follow, because the directory's count of 8 is already written as
             // the last two bytes of the string above. BuildTiff's sort is not used here, so the
             // calls themselves keep the tags ascending.
             entry(256, 4, 1);
             entry(257, 4, 1);
             // A single value of 16 stands for all three samples, as the helper writes no longer
             // lists.
             entry(258, 3, 16);
             entry(259, 3, 1);
             entry(262, 3, 2);
             // The strip starts right behind the header; its length, given below, is 3 samples of
             // 2 bytes, which ends at offset 14 where the directory begins.
             entry(273, 4, 8);
             entry(277, 3, 3);
             entry(279, 4, 6);
             // A next-directory offset of zero ends the chain, so the file has one page.
             f += Bytes({0, 0, 0, 0});
             return f;
         }(),
         {PIXEL_RGB, 0, 16}, PIXEL_RGB, 0, Bytes({0x66, 0x55, 0x44, 0x33, 0x22, 0x11})},
    };
    // The trace names the failing case. A failed load ends the whole test, since the image's
    // fields and rows mean nothing after it; a wrong field or pixel only marks the case and lets
    // the others run.
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image;
        ASSERT_EQ(LoadTiffBytes(c.file, c.request, image), 0u);
        EXPECT_EQ(image->pixelFormat, c.format);
        EXPECT_EQ(image->hasAlpha, c.alpha);
        EXPECT_EQ(image->rawDecoded, 0);
        // The rows are compared without any padding between them: an image 3 wide and 2 high must
        // give exactly 6 bytes.
        std::string pixels = PackedRows(image.get());
        EXPECT_EQ(pixels, c.pixels);
    }
}

// Writes a 16 x 2 1-bit file with libtiff, without PhotometricInterpretation.
std::string OneBitWithoutPhotometric(uint16_t compression) {
    // The strip has to pass through a real file, as libtiff writes it by path.
    // PhotometricInterpretation is left unset on purpose, so the reader has to choose the meaning
    // of the bits itself.
    std::string path = UniqueTestPath(".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Two rows per strip make the whole image one strip: 16 pixels are 2 bytes a row, 4 bytes in
    // all.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    // The compression must be set before the strip is written, since libtiff encodes the data with
    // the codec chosen at that moment.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    unsigned char rows[4] = {0x0F, 0xF0, 0x00, 0xFF};
    EXPECT_EQ(TIFFWriteEncodedStrip(tiff, 0, rows, 4), 4);
    // Closing is what writes the directory, so the file can be read back only after this.
    TIFFClose(tiff);
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes));
    return bytes;
}

TEST(TiffReader, OneBitFileWithoutPhotometricIsWhiteIsZeroOnlyForFaxCompression) {
    // Row one is 0x0F 0xF0: 4 clear bits, 8 set, 4 clear. Row two, 0x00 0xFF, is 8 clear and 8
    // set. These strings hold the rows with a set bit as 255.
    std::string first = std::string(4, '\0') + std::string(4, '\xFF') + std::string(4, '\xFF') +
                        std::string(4, '\0');
    std::string second = std::string(8, '\0') + std::string(8, '\xFF');
    std::string inverted;
    // The complement swaps 0 and 255, which is the whole difference between the two readings of a
    // bit.
    for (char c : first + second)
        inverted += static_cast<char>(~c);
    ImagePtr image;
    ASSERT_EQ(LoadTiffBytes(OneBitWithoutPhotometric(COMPRESSION_CCITTFAX4), {PIXEL_ANY}, image),
              0u);
    EXPECT_EQ(PackedRows(image.get()), inverted);
    // The same bits under LZW come out uninverted, so the inversion above follows from the fax
    // compression and not from the missing tag alone.
    ASSERT_EQ(LoadTiffBytes(OneBitWithoutPhotometric(COMPRESSION_LZW), {PIXEL_ANY}, image), 0u);
    EXPECT_EQ(PackedRows(image.get()), first + second);
}

TEST(TiffReader, AFileWhoseDataEndsEarlyIsRefusedBeforeItsRowsAreMade) {
    // 4 x 8 grey in strips of 2 rows; the file ends inside the third strip.
    std::string data;
    // The samples run 1, 9, 17 up to 249. They differ from one another and none is zero, so a
    // shifted strip or a row left at zero would show.
    for (int i = 0; i < 32; ++i)
        data += static_cast<char>(i * 8 + 1);
    std::vector<TiffEntry> entries = {Long(256, {4}),  Long(257, {8}),  Short(258, {8}),
                                      Short(259, {1}), Short(262, {1}), Long(278, {2}),
                                      Short(277, {1})};
    // Data behind the directory, so that cutting the file cuts the data.
    std::string head = BuildTiff(entries, "");
    // The offsets must be known before the final directory is built. The two entries added below
    // take 24 bytes and their two lists of four LONGs another 32, so the file grows by 56, which
    // the 64 reserved here cover.
    uint32_t dataAt = static_cast<uint32_t>(head.size() + 64);
    entries.push_back(Long(273, {dataAt, dataAt + 8, dataAt + 16, dataAt + 24}));
    entries.push_back(Long(279, {8, 8, 8, 8}));
    std::string file = BuildTiff(entries, "");
    // Guards that reserve: if the directory ever outgrew dataAt, the resize below would cut it
    // instead of padding it.
    ASSERT_LE(file.size(), dataAt);
    file.resize(dataAt, '\0');
    file += data;
    ImagePtr image;
    // The uncut file must load first, so that the refusals below can only come from the cut.
    ASSERT_EQ(LoadTiffBytes(file, {PIXEL_ANY}, image), 0u);
    EXPECT_EQ(PackedRows(image.get()), data);
    // Cut inside the third strip, and inside the first.
    for (size_t cut : {dataAt + 20u, dataAt + 17u, dataAt + 3u}) {
        SCOPED_TRACE(cut);
        // substr keeps the front of the file, so the directory stays whole and still claims four
        // strips of 8 bytes.
        ASSERT_EQ(LoadTiffBytes(file.substr(0, cut), {PIXEL_ANY}, image), ERR_TIFF_TRUNCATED);
        EXPECT_EQ(image->created, 0);
    }
}

TEST(TiffReader, RefusalsAndLayoutFailures) {
    const std::string grey = Bytes({1, 2, 3, 4});
    // Files that must be refused, with the code each gives. The first four fail in the header or
    // at the directory's offset, 0x40 in a file of 8 bytes. The others have a readable directory
    // and fail on what it describes.
    struct Failing {
        const char* name;
        std::string file;
        uint32_t code;
    } cases[] = {
        {"BigTIFF header", Bytes({'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         ERR_TIFF_NOT_TIFF},
        {"no byte order mark", Bytes({'I', 'M', 42, 0, 8, 0, 0, 0}), ERR_TIFF_NOT_TIFF},
        {"shorter than a header", Bytes({'I', 'I', 42}), 38u},
        {"directory beyond the data", Bytes({'I', 'I', 42, 0, 0x40, 0, 0, 0}), ERR_TIFF_FAILED},
        {"YCbCr", PlainTiff(1, 1, 8, 3, {Short(262, {6})}, Bytes({1, 2, 3})), ERR_UNSUPPORTED},
        {"CIELab", PlainTiff(1, 1, 8, 3, {Short(262, {8})}, Bytes({1, 2, 3})), ERR_UNSUPPORTED},
        {"RGB of 4 bits", PlainTiff(2, 1, 4, 3, {Short(262, {2})}, Bytes({1, 2, 3})),
         ERR_UNSUPPORTED},
        {"contiguous grey+alpha of 4 bits",
         PlainTiff(2, 2, 4, 2, {Short(262, {1}), Short(338, {2})}, grey), ERR_UNSUPPORTED},
        {"CMYK of another ink set", PlainTiff(1, 1, 8, 4, {Short(262, {5}), Short(332, {2})}, grey),
         ERR_UNSUPPORTED},
        {"LogL without SGI Log compression", PlainTiff(2, 1, 16, 1, {Short(262, {32844})}, grey),
         ERR_UNSUPPORTED},
        {"32-bit grey", PlainTiff(1, 1, 32, 1, {Short(262, {1})}, grey), ERR_UNSUPPORTED},
        {"wider than an image may be", PlainTiff(30001, 1, 1, 1, {Short(262, {1})}, grey),
         ERR_BAD_IMAGE_SIZE},
    };
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image;
        // An expectation and not an assertion, so one wrong code does not hide the cases after it.
        EXPECT_EQ(LoadTiffBytes(c.file, {PIXEL_ANY}, image), c.code);
    }
}

TEST(TiffReader, ProgressCountsRowsAndCancelStopsTheLoad) {
    std::string data(6 * 5, '\x7F');
    // Without RowsPerStrip the 5 rows are one strip. The totals of 5 below thus show that the
    // reader reports rows and not strips.
    std::string file = PlainTiff(6, 5, 8, 1, {Short(262, {1})}, data);
    ImagePtr image;
    TestProgress progress;
    ASSERT_EQ(LoadTiffBytes(file, {PIXEL_ANY}, image, &progress), 0u);
    EXPECT_EQ(progress.lastTotal, 5);
    EXPECT_EQ(progress.steps, 5);
    EXPECT_EQ(progress.ends, 1);

    // The sink answers ERR_CANCELLED from its third step on. A count that stays at 3 shows that
    // the reader stops at the first such answer and passes the code on.
    TestProgress cancelling(3);
    EXPECT_EQ(LoadTiffBytes(file, {PIXEL_ANY}, image, &cancelling), ERR_CANCELLED);
    EXPECT_EQ(cancelling.steps, 3);

    // The registry's row 13 is this reader.
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_TIFF);
    EXPECT_EQ(entry.Load, ReadTiff);
}

TEST(TiffReader, CameraRawFilesGoToTheRawLoaderAndCannotBeSavedAsTiff) {
    // Absent test data fails the test instead of skipping it, so the RAW path cannot go unchecked
    // without notice.
    if (TestDataDir().empty())
        FAIL() << "the shared test data (raw/*.dng) is absent";
    struct RawCase {
        const char* name;
        int32_t width, height;
    } cases[] = {{"bayer-rggb-96x64.dng", 96, 64}, {"linear-rgb-80x120.dng", 80, 120}};
    // The same ReadTiff entry is used as for a plain TIFF, with no hint about the content.
    // rawDecoded tells which path was taken, and CanSaveTiffImage must answer 0 for such an image.
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = TestDataDir() + "/raw/" + c.name;
        ImagePtr image;
        ASSERT_EQ(LoadTiffFile(path, {PIXEL_ANY}, image), 0u);
        EXPECT_EQ(image->rawDecoded, 1);
        EXPECT_EQ(image->pixelFormat, PIXEL_RGB);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->rowCount, c.height);
        EXPECT_EQ(CanSaveTiffImage(image.get()), 0);

        // A cancel while the RAW decoder works ends the load; the file is not read again as a
        // plain TIFF.
        TestProgress cancelling(1);
        EXPECT_EQ(LoadTiffFile(path, {PIXEL_ANY}, image, &cancelling), ERR_CANCELLED);
        EXPECT_EQ(cancelling.steps, 1);
        EXPECT_EQ(image->created, 0);
    }
    // A plain TIFF is the TIFF reader's and may be saved again.
    ImagePtr image;
    // The counterpart to the loop: a one-pixel grey file through the same entry must leave
    // rawDecoded at 0.
    ASSERT_EQ(
        LoadTiffBytes(PlainTiff(1, 1, 8, 1, {Short(262, {1})}, Bytes({7})), {PIXEL_ANY}, image),
        0u);
    EXPECT_EQ(image->rawDecoded, 0);
    EXPECT_EQ(CanSaveTiffImage(image.get()), 1);
}

// A LogL or LogLuv file written with libtiff from floating-point values; its path.
std::string SgiLogFile(bool luv, const std::vector<float>& values, int32_t width) {
    std::string path = UniqueTestPath(".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, luv ? 3 : 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, luv ? PHOTOMETRIC_LOGLUV : PHOTOMETRIC_LOGL);
    // The compression comes before the data format below, because that one is a pseudo-tag libtiff
    // knows only once the SGI Log codec is set.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
    // Tells the codec that the caller hands over floats: one Y per pixel for LogL, an X, Y, Z
    // triple for LogLuv. The file itself holds the log encoding.
    TIFFSetField(tiff, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    // libtiff takes a non-const buffer and may work in it, so it gets a copy and not the caller's
    // values.
    std::vector<float> row = values;
    EXPECT_GE(TIFFWriteEncodedStrip(tiff, 0, row.data(), tmsize_t(row.size() * sizeof(float))), 0);
    TIFFClose(tiff);
    return path;
}

// libtiff's own RGBA rendering of a file's only row, as blue, green, red.
std::string LibtiffBgr(const std::string& path, int32_t width) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::vector<uint32_t> raster(width);
    // The raster's origin is the bottom left, which makes no difference with a single row. Each
    // pixel is one packed 32-bit number, taken apart with libtiff's macros.
    EXPECT_TRUE(TIFFReadRGBAImage(tiff, width, 1, raster.data(), 0));
    TIFFClose(tiff);
    std::string bgr;
    for (uint32_t p : raster)
        bgr += {char(TIFFGetB(p)), char(TIFFGetG(p)), char(TIFFGetR(p))};
    return bgr;
}

TEST(TiffReader, SgiLogFilesAreReadAsEightBitSamplesAsLibtiffRendersThem) {
    // LogL: libtiff's 8-bit luminance is 256 x the square root of Y, capped at 255.
    std::string path = SgiLogFile(false, {0.0f, 0.25f, 1.0f}, 3);
    ImagePtr image;
    ASSERT_EQ(LoadTiffFile(path, {PIXEL_ANY}, image), 0u);
    EXPECT_EQ(image->pixelFormat, PIXEL_GREY);
    std::string grey = PackedRows(image.get());
    ASSERT_EQ(grey.size(), 3u);
    EXPECT_EQ(uint8_t(grey[0]), 0);
    // For Y = 0.25 the root is 0.5 and 256 * 0.5 = 128. The log encoding is coarse, hence the
    // margin of 2. Y = 1 would give 256 and meets the cap.
    EXPECT_NEAR(uint8_t(grey[1]), 128, 2);
    EXPECT_EQ(uint8_t(grey[2]), 255);
    ASSERT_EQ(LoadTiffFile(path, {PIXEL_RGB}, image), 0u);
    EXPECT_EQ(PackedRows(image.get()), LibtiffBgr(path, 3));

    // LogLuv: white, a red and black.
    path = SgiLogFile(true, {0.9505f, 1.0f, 1.089f, 0.4f, 0.2f, 0.02f, 0, 0, 0}, 3);
    ASSERT_EQ(LoadTiffFile(path, {PIXEL_ANY}, image), 0u);
    EXPECT_EQ(image->pixelFormat, PIXEL_RGB);
    EXPECT_EQ(PackedRows(image.get()), LibtiffBgr(path, 3));
}

} // namespace tiff_reader_test
} // namespace
