// What the writer saves in each compression and layout, tiffinfo decodes without complaint and
// ImageMagick and the reader read back to the pixels saved.
#include "formats/tiff/TiffWriter.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "metadata/MetadataRecord.h"
#include "tests/formats/TiffTestSupport.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <tiffio.h>
#include <vector>

namespace {
namespace tiff_writer_test {

// The pixels ImageMagick should report for an image, in the map the case names.
std::string ExpectedPixels(CRasterImage* image) {
    // Begins with the image's own row bytes. Colour, grey and CMYK images are returned that way at
    // the end; bilevel and palette images are first expanded to the samples that MagickMap asks
    // ImageMagick for, so the two functions must change together.
    std::string pixels = PackedRows(image);
    if (image->pixelFormat == PIXEL_BILEVEL) {
        // A set bit is white.
        std::string grey;
        for (int32_t y = 0; y < image->rowCount; ++y)
            for (int32_t x = 0; x < image->width; ++x) {
                // Rows are whole bytes with the leftmost pixel in the highest bit. At width 37 a
                // row takes 5 bytes, and pixel 10 is byte 1, bit 5.
                uint8_t byte = uint8_t(pixels[size_t(y) * ((image->width + 7) / 8) + x / 8]);
                grey += (byte >> (7 - x % 8) & 1) ? '\xFF' : '\0';
            }
        return grey;
    }
    if (image->pixelFormat == PIXEL_PALETTE) {
        int32_t entries = 0;
        RGBQUAD* palette = image->GetPalette(&entries);
        std::string bgr;
        for (char index : pixels) {
            // The cast keeps indices from 128 up from turning negative where char is signed.
            const RGBQUAD& e = palette[uint8_t(index)];
            bgr += {char(e.rgbBlue), char(e.rgbGreen), char(e.rgbRed)};
        }
        return bgr;
    }
    return pixels;
}

const char* MagickMap(const CRasterImage* image) {
    switch (image->pixelFormat) {
    case PIXEL_BILEVEL:
        return "gray";
    case PIXEL_PALETTE:
        // Palette images are compared as colours, because ExpectedPixels looks the indices up.
        return "bgr";
    case PIXEL_GREY:
        return image->hasAlpha ? "graya" : "gray";
    case PIXEL_CMYK:
        return "cmyk";
    default:
        return image->hasAlpha ? "bgra" : "bgr";
    }
}

// Asks libtiff directly and not the reader under test. It returns 0 when the file does not open,
// which matches none of the compressions saved here.
uint16_t StoredCompression(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    uint16_t compression = 0;
    if (tiff != nullptr) {
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tiff);
    }
    return compression;
}

struct Layout {
    const char* name;
    int32_t format;
    int32_t bits;
    int32_t alpha;
};

// Saves each layout in each compression, 10 x 6 = 60 files, and checks them in three ways: the
// compression tag right after the save, then tiffinfo and ImageMagick over the whole set, and last
// the reader file by file.
TEST(TiffWriter, EveryCompressionIsReadBackByTiffinfoImageMagickAndTheReader) {
    const Layout layouts[] = {
        {"bilevel", PIXEL_BILEVEL, 1, 0}, {"palette", PIXEL_PALETTE, 8, 0},
        {"grey8", PIXEL_GREY, 8, 0},      {"grey16", PIXEL_GREY, 16, 0},
        {"grey+alpha", PIXEL_GREY, 8, 1}, {"rgb8", PIXEL_RGB, 8, 0},
        {"rgba8", PIXEL_RGB, 8, 1},       {"rgb16", PIXEL_RGB, 16, 0},
        {"rgba16", PIXEL_RGB, 16, 1},     {"cmyk8", PIXEL_CMYK, 8, 0},
    };
    const int32_t compressions[] = {1, 3, 4, 5, 32773, 32946};
    // Every file is written first; tiffinfo and ImageMagick then read them all, one run each.
    struct Written {
        std::string trace;
        const Layout* layout;
        ImagePtr image;
        std::string path;
    };
    std::vector<Written> written;
    std::vector<PixelsRequest> reads;
    Argv tiffinfo{tool::kTiffinfo, "-D"};
    // A new seed per file gives each one its own pattern, so results mixed up between files of a
    // batch would not pass.
    uint32_t seed = 1;
    for (const Layout& layout : layouts) {
        for (int32_t compression : compressions) {
            Written w{std::string(layout.name) + " compression " + std::to_string(compression),
                      &layout,
                      PatternImage(layout.format, layout.bits, layout.alpha, 37, 23, seed++),
                      UniqueTestPath(".tif")};
            SCOPED_TRACE(w.trace);
            ASSERT_NE(w.image, nullptr);
            w.image->xResolution = w.image->yResolution = RESOLUTION_72_DPI;
            // The second value is the mask of metadata parts to write; 0 asks for none.
            TiffSaveOptions options = {compression, 0};
            ASSERT_EQ(SaveTiffFile(w.path, w.image.get(), &options), 0u);

            // Compressions 3 and 4 are the fax codings, which exist only for bilevel data. For
            // other layouts the writer must store 1, uncompressed, and still report success.
            const bool fax = compression == 3 || compression == 4;
            EXPECT_EQ(StoredCompression(w.path),
                      fax && layout.format != PIXEL_BILEVEL ? 1 : compression);
            tiffinfo.Add(w.path);
            reads.push_back({w.path, MagickMap(w.image.get()), layout.bits == 16 ? 16 : 8});
            // written, reads and the tiffinfo arguments grow together, so index n means the same
            // file in the loop below. The layout pointer stays good because the table outlives the
            // list.
            written.push_back(std::move(w));
        }
    }

    // Error output is merged in, so that warnings printed there are found by the search below.
    ToolRun run = RunProgram(tiffinfo, ErrorOutput::Merged);
    EXPECT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
    // Given several files, tiffinfo names each before its directories.
    std::string report;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // Lines that name a file are dropped before the search, since a path could itself contain
        // one of the words.
        if (line.rfind("File ", 0) != 0)
            report += line + "\n";
    }
    // Without its first letter the word is found in both spellings, Error and error.
    EXPECT_EQ(report.find("rror"), std::string::npos) << run.out;
    EXPECT_EQ(report.find("arning"), std::string::npos) << run.out;

    const std::vector<std::string> magick = MagickPixelsOfEach(reads);
    for (size_t n = 0; n < written.size(); ++n) {
        const Written& w = written[n];
        SCOPED_TRACE(w.trace);
        std::string expected = ExpectedPixels(w.image.get());
        EXPECT_TRUE(magick[n] == expected);

        ImagePtr back;
        ASSERT_EQ(LoadTiffFile(w.path, {PIXEL_ANY, w.layout->alpha, w.layout->bits}, back), 0u);
        EXPECT_EQ(back->hasAlpha, w.layout->alpha);
        if (w.layout->format == PIXEL_BILEVEL) {
            // A bilevel image comes back as grey with one byte of 0 or 255 per pixel, the same
            // form ExpectedPixels gives, so it is compared with that and not with the packed bits.
            EXPECT_EQ(back->pixelFormat, PIXEL_GREY);
            EXPECT_TRUE(PackedRows(back.get()) == expected);
        } else {
            EXPECT_EQ(back->pixelFormat, w.layout->format);
            EXPECT_TRUE(PackedRows(back.get()) == PackedRows(w.image.get()));
        }
    }
}

TEST(TiffWriter, StripsResolutionPagesAndProgress) {
    // 2048-byte rows give libtiff's default strips of 4 rows; 10 rows make 3 strips, the last
    // holding 2 rows of the image and 2 of zeros.
    ImagePtr image = PatternImage(PIXEL_GREY, 8, 0, 2048, 10, 7);
    image->xResolution = RESOLUTION_72_DPI;
    // Resolutions are 16.16 fixed point, so 300 << 16 is 300 dots per inch and must read back as
    // 300.0.
    image->yResolution = 300 << 16;
    // The image gets a second page, yet the file must hold one directory: the writer saves only
    // the page it is given.
    ImagePtr second(image->NewPage(1));
    (void)second.release(); // owned by its first page
    ASSERT_TRUE(image->GetPage(1) != nullptr);
    std::string path = UniqueTestPath(".tif");
    TestProgress progress;
    ASSERT_EQ(SaveTiffFile(path, image.get(), nullptr, &progress), 0u);
    // The writer reports strips, not rows: 3 for the 10 rows here, whereas the reader counts rows.
    EXPECT_EQ(progress.lastTotal, 3);
    EXPECT_EQ(progress.steps, 3);

    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), 1u);
    EXPECT_EQ(TIFFNumberOfStrips(tiff), 3u);
    EXPECT_EQ(TIFFGetStrileByteCount(tiff, 2), 4u * 2048);
    // The buffer starts as 0x55, so zeros found in it afterwards must come from the file.
    std::string last(4 * 2048, '\x55');
    EXPECT_EQ(TIFFReadRawStrip(tiff, 2, last.data(), last.size()), tmsize_t(last.size()));
    EXPECT_EQ(last.substr(2 * 2048), std::string(2 * 2048, '\0'));
    // Raw strip bytes can be compared with pixels because a save without options is uncompressed.
    // Rows 8 and 9 start at byte 8 * 2048.
    EXPECT_EQ(last.substr(0, 2 * 2048), PackedRows(image.get()).substr(8 * 2048));
    float x = 0, y = 0;
    uint16_t unit = 0, orientation = 0;
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x));
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y));
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit));
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation));
    EXPECT_EQ(x, 72.0f);
    EXPECT_EQ(y, 300.0f);
    EXPECT_EQ(unit, RESUNIT_INCH);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    TIFFClose(tiff);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));

    // Cancelled at the second of three strips, the writer must pass the sink's code on, and
    // SaveTiffFile then deletes the unfinished file.
    TestProgress cancelling(2);
    EXPECT_EQ(SaveTiffFile(UniqueTestPath(".tif"), image.get(), nullptr, &cancelling),
              ERR_CANCELLED);

    // Changing the format makes the image unusable for further saves, so this comes after the good
    // ones.
    image->pixelFormat = PIXEL_RESERVED4;
    CMemoryByteStream stream;
    ASSERT_TRUE(stream.Open("unsupported", GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(WriteTiff(&stream, image.get(), nullptr, nullptr), ERR_UNSUPPORTED);
    ImagePtr empty(CreateRasterImage(0));
    CMemoryByteStream another;
    ASSERT_TRUE(another.Open("empty", GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(WriteTiff(&another, empty.get(), nullptr, nullptr), 87u);

    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_TIFF);
    EXPECT_EQ(entry.Save, WriteTiff);
}

void Put(MetadataTagTable* table, uint16_t tag, uint16_t type, uint32_t count, const void* data) {
    // An assertion in a helper only leaves the helper; the calling test is marked as failed but
    // goes on.
    ASSERT_EQ(SetTagValue(AddMetadataTag(table, tag, 1), type, count, data), 0u);
}

uint8_t* HeapCopy(const std::string& bytes) {
    // The block comes from malloc and is not freed here: the tests hand it to a MetadataRecord,
    // which they end with FreeMetadata.
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

TEST(TiffWriter, MetadataAsExiftoolReadsIt) {
    MetadataRecord record = {};
    record.tags = CreateTagTable();
    record.partsPresent = META_TAGS | META_XMP | META_IPTC;
    // ASCII counts include the closing zero: 11 letters and spaces make 12.
    Put(record.tags, 271, FIELD_ASCII, 12, "Orvalix Cam");
    Put(record.tags, 315, FIELD_ASCII, 3, "Al"); // short enough to be held inline
    Put(record.tags, 33432, FIELD_ASCII, 9, "(c) 2026");
    uint16_t orientation = 6; // not one of the tags the writer copies
    Put(record.tags, 274, FIELD_SHORT, 1, &orientation);
    // Adds a pointer tag whose value is a table of its own instead of data, and returns that table
    // to be filled. This is how the Exif and GPS directories hang below the main one.
    auto nested = [&](uint16_t tag) {
        MetadataTag* pointer = AddMetadataTag(record.tags, tag, 1);
        pointer->flags = TAG_NESTED;
        pointer->type = FIELD_LONG;
        pointer->count = 1;
        auto* table = CreateTagTable();
        pointer->value = table;
        return table;
    };
    MetadataTagTable* exif = nested(34665);
    // One RATIONAL is two 32-bit numbers, numerator and denominator, so the count is 1 and
    // exiftool prints 1/250.
    uint32_t exposure[2] = {1, 250};
    Put(exif, 33434, FIELD_RATIONAL, 1, exposure);
    uint16_t iso = 400;
    Put(exif, 34855, FIELD_SHORT, 1, &iso);
    MetadataTagTable* gps = nested(34853);
    Put(gps, 1, FIELD_ASCII, 2, "N");
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' "
                            "dc:format='image/tiff'/></rdf:RDF></x:xmpmeta>";
    record.xmp = HeapCopy(xmp);
    record.xmpLength = static_cast<uint32_t>(xmp.size());
    // An IPTC dataset is the marker 0x1C, record 2, dataset 5, a big-endian length of 5 and the
    // text. The explicit length keeps the zero byte inside the string.
    const std::string iptc = std::string("\x1C\x02\x05\x00\x05", 5) + "Title";
    record.iptc = HeapCopy(iptc);
    record.iptcLength = static_cast<uint32_t>(iptc.size());

    ImagePtr image = PatternImage(PIXEL_RGB, 8, 0, 9, 5, 3);
    image->metadata = &record;
    // Metadata is written only when the image lends a record and the mask asks for it; the last
    // two cases take away one condition each.
    struct MaskCase {
        const char* name;
        uint32_t mask;
        bool lend;
        bool written;
    } cases[] = {
        {"all parts", 0xFFFFFFFF, true, true},
        {"no parts asked", 0, true, false},
        {"nothing lent", 0xFFFFFFFF, false, false},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        image->metadata = c.lend ? &record : nullptr;
        std::string path = UniqueTestPath(".tif");
        TiffSaveOptions options = {5, c.mask};
        ASSERT_EQ(SaveTiffFile(path, image.get(), &options), 0u);
        ToolRun run = RunProgram(Argv{tool::kExiftool}
                                     .Options("-s -s -G1 -Make -Artist -Copyright -Orientation "
                                              "-ExposureTime -ISO -GPSLatitudeRef -Format "
                                              "-Headline -ObjectName")
                                     .Add(path),
                                 ErrorOutput::Merged);
        const std::string& output = run.out;
        ASSERT_EQ(run.status, 0) << run.Describe() << "\n" << output;
        const char* expected[] = {
            "Make: Orvalix Cam",   "Artist: Al",       "Copyright: (c) 2026",
            "ExposureTime: 1/250", "ISO: 400",         "GPSLatitudeRef: North",
            "Format: image/tiff",  "ObjectName: Title"};
        // One list serves both ways: the lines must all be there when metadata was written, and
        // none of them when it was not.
        for (const char* line : expected)
            EXPECT_EQ(output.find(line) != std::string::npos, c.written) << line << "\n" << output;
        EXPECT_EQ(output.find("Orientation: Rotate"), std::string::npos) << output;
        ImagePtr back;
        ASSERT_EQ(LoadTiffFile(path, {PIXEL_RGB}, back), 0u);
        // The pixels must be the same in all three cases, with or without metadata around them.
        EXPECT_TRUE(PackedRows(back.get()) == PackedRows(image.get()));
        if (c.written) {
            // The Exif directory lies before the main directory, which points at it.
            std::string bytes;
            ASSERT_TRUE(ReadWholeFile(path, bytes));
            // Bytes 4 to 7 of the header hold the offset of the main directory.
            const uint32_t mainAt = Le32At(bytes, 4);
            TIFF* tiff = TIFFOpen(path.c_str(), "r");
            uint64_t exifAt = 0;
            EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exifAt));
            TIFFClose(tiff);
            EXPECT_GT(exifAt, 8u);
            EXPECT_LT(exifAt, mainAt);
        }
    }
    // The image only borrows the record and outlives the call below, so the pointer is taken away
    // before the record's blocks are freed.
    image->metadata = nullptr;
    FreeMetadata(&record);
}

// What a picture from a file without metadata lends with the box ticked (an empty tag table and
// an IPTC block of nothing but its version) writes no IPTC tag the file did not have.
TEST(TiffWriter, AnIptcBlockOfOnlyItsVersionIsNotWritten) {
    MetadataRecord record = {};
    record.tags = CreateTagTable();
    // One dataset and nothing else: marker, record 2, dataset 0, length 2, value 4. That makes 7
    // bytes, with the length given because of the zeros.
    const std::string version("\x1C\x02\x00\x00\x02\x00\x04", 7);
    record.iptc = HeapCopy(version);
    record.iptcLength = static_cast<uint32_t>(version.size());
    record.partsPresent = META_TAGS | META_IPTC;
    ImagePtr image = PatternImage(PIXEL_RGB, 8, 0, 9, 5, 3);
    image->metadata = &record;
    const std::string path = UniqueTestPath(".tif");
    // The mask asks for every part, so a missing IPTC tag is due to the block's content and not to
    // the options.
    TiffSaveOptions options = {1, 0xFFFFFFFF};
    ASSERT_EQ(SaveTiffFile(path, image.get(), &options), 0u);
    image->metadata = nullptr;
    FreeMetadata(&record);
    // With -f exiftool prints a dash for a tag it does not find, so two dashes mean that both the
    // TIFF tag and the version inside it are absent.
    EXPECT_EQ(RunToolChecked({tool::kExiftool, "-q", "-s3", "-f", "-IFD0:IPTC-NAA",
                              "-IPTC:ApplicationRecordVersion", path}),
              "-\n-\n");
}

TEST(TiffWriter, LabIsWrittenSoThatOtherReadersSeeTheSameColours) {
    // Lab pixels held as b, a, L with a and b offset by 128: white, black, mid grey, and the
    // sRGB primaries red and blue.
    const uint8_t lab[][3] = {
        {128, 128, 255}, {128, 128, 0}, {128, 128, 136}, {194, 207, 135}, {18, 206, 82}};
    const int expected[][3] = {
        {255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {255, 0, 0}, {0, 0, 255}};
    const auto* labBytes = reinterpret_cast<const uint8_t*>(lab);
    ImagePtr image = MakeImage(PIXEL_LAB, 0, 5, 1, {labBytes, labBytes + sizeof(lab)});
    ASSERT_NE(image, nullptr);
    std::string path = UniqueTestPath(".tif");
    ASSERT_EQ(SaveTiffFile(path, image.get(), nullptr), 0u);

    std::string rgba = UniqueTestPath(".tif");
    // Two readers judge the file separately: libtiff's own conversion through tiff2rgba, and
    // ImageMagick's. A wrong sign or offset of a and b would shift the colours in both.
    ToolRun run = RunProgram({tool::kTiff2rgba, path, rgba}, ErrorOutput::Merged);
    ASSERT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
    std::string viaLibtiff = MagickPixels(rgba, "rgb", 8);
    run = RunProgram({tool::kConvert, path, "-colorspace", "sRGB", "-depth", "8", "rgb:-"});
    ASSERT_EQ(run.status, 0) << run.Describe();
    const std::string& output2 = run.out;
    ASSERT_EQ(viaLibtiff.size(), 15u);
    ASSERT_EQ(output2.size(), 15u);
    for (int i = 0; i < 5; ++i) {
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(std::to_string(i) + "/" + std::to_string(c));
            // The margin of 8 allows for the rounding of Lab to 8 bits and for differences between
            // the two conversions.
            EXPECT_NEAR(uint8_t(viaLibtiff[i * 3 + c]), expected[i][c], 8);
            EXPECT_NEAR(uint8_t(output2[i * 3 + c]), expected[i][c], 8);
        }
    }
}

TEST(TiffWriter, SixteenBitLabReadsBackInImageMagick) {
    // White and sRGB red, held as b, a, L with a and b offset by 32768.
    const uint16_t lab[2][3] = {{32768, 32768, 65535}, {50038, 53352, 34891}};
    const int expected[2][3] = {{255, 255, 255}, {255, 0, 0}};
    // MakeImage takes bytes, so the samples go in as they lie in memory, 2 pixels of 6 bytes, and
    // the last argument says that they are 16-bit.
    const auto* labBytes = reinterpret_cast<const uint8_t*>(lab);
    ImagePtr image = MakeImage(PIXEL_LAB, 0, 2, 1, {labBytes, labBytes + sizeof(lab)}, 16);
    ASSERT_NE(image, nullptr);
    std::string path = UniqueTestPath(".tif");
    ASSERT_EQ(SaveTiffFile(path, image.get(), nullptr), 0u);
    ToolRun run = RunProgram({tool::kConvert, path, "-colorspace", "sRGB", "-depth", "8", "rgb:-"});
    ASSERT_EQ(run.status, 0) << run.Describe();
    const std::string& output = run.out;
    ASSERT_EQ(output.size(), 6u);
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(uint8_t(output[i * 3 + c]), expected[i][c], 8) << i << "/" << c;
}

} // namespace tiff_writer_test
} // namespace
