// The JPEG codec against independent tools: files written by libjpeg's cjpeg and by ImageMagick
// load to the pixels djpeg gives with the same transform (the same library, so exactly); what
// the writer saves is read back by djpeg, ImageMagick and exiftool.
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/SaveOptions.h"
#include "formats/jpeg/JpegCodec.h"
#include "metadata/MetadataRecord.h"
#include "tests/formats/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace jpeg_interop_test {

// Not whole blocks either way, and large enough that reading and writing pass through several
// stream buffers.
constexpr int32_t kWidth = 157;
constexpr int32_t kHeight = 93;

// The test picture as PPM and PGM files, made once per test program.
const std::string& PicturePath(int32_t channels) {
    static const std::string colour = [] {
        std::string path = UniqueTestPath(".ppm");
        WriteWholeFile(path, FormatPnm(MakeTestPicture(kWidth, kHeight, 3)));
        return path;
    }();
    static const std::string grey = [] {
        std::string path = UniqueTestPath(".pgm");
        WriteWholeFile(path, FormatPnm(MakeTestPicture(kWidth, kHeight, 1)));
        return path;
    }();
    return channels == 1 ? grey : colour;
}

// Runs a tool command with {ppm}, {pgm} and {out} filled in; the JPEG's path.
std::string MakeJpegWithTool(const std::string& command) {
    std::string out = UniqueTestPath(".jpg");
    ToolRun run = RunShellLine(
        FillShellLine(command,
                      {{"{ppm}", PicturePath(3)}, {"{pgm}", PicturePath(1)}, {"{out}", out}}),
        ErrorOutput::Merged);
    EXPECT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
    return out;
}

// The JPEGs of many commands, each made as MakeJpegWithTool makes it, with ImageMagick's plain
// conversions of the colour picture in one convert.
std::vector<std::string> MakeJpegsWithTools(const std::vector<std::string>& commands) {
    static const std::string kFromColour = "{convert} {ppm} ";
    std::vector<ShellLine> lines;
    std::vector<std::string> outs;
    for (const std::string& command : commands) {
        outs.push_back(UniqueTestPath(".jpg"));
        // The batch takes the lines that convert {in}: the colour picture is named so there.
        std::string line = command;
        if (line.compare(0, kFromColour.size(), kFromColour) == 0)
            line = "{convert} {in} " + line.substr(kFromColour.size());
        lines.push_back({line,
                         {{"{in}", PicturePath(3)},
                          {"{ppm}", PicturePath(3)},
                          {"{pgm}", PicturePath(1)},
                          {"{out}", outs.back()}}});
    }
    (void)RunShellLinesChecked(lines); // a failed command is a test failure; its load fails too
    return outs;
}

// djpeg's output; a damaged file may make it warn (exit status 2) when the caller allows it.
PnmImage Djpeg(const std::string& jpeg, const std::string& switches, bool warningsAllowed = false) {
    std::string out = UniqueTestPath(".pnm");
    ToolRun run =
        RunProgram(Argv{tool::kDjpeg}.Options(switches).Add("-outfile").Add(out).Add(jpeg),
                   ErrorOutput::Merged);
    EXPECT_TRUE(run.status == 0 || (warningsAllowed && run.status == 2)) << run.Describe() << "\n"
                                                                         << run.out;
    PnmImage image;
    EXPECT_TRUE(ReadPnmFile(out, &image)) << "djpeg " << switches << " " << jpeg;
    return image;
}

// Where two pixel strings first differ, or an empty string.
std::string FirstDifference(const std::string& actual, const std::string& expected, int32_t width,
                            int32_t channels) {
    if (actual.size() != expected.size())
        return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            size_t pixel = i / channels;
            return "pixel (" + std::to_string(pixel % width) + ", " +
                   std::to_string(pixel / width) + ") channel " + std::to_string(i % channels) +
                   ": " + std::to_string(uint8_t(actual[i])) + " instead of " +
                   std::to_string(uint8_t(expected[i]));
        }
    }
    return "";
}

void ExpectLoadsLike(const std::string& jpeg, int32_t request, int32_t expectedFormat,
                     const PnmImage& expected, int32_t loadFlags = 0) {
    auto image = NewImage(request, 0, loadFlags);
    ASSERT_EQ(LoadJpegFile(jpeg, image.get()), 0u);
    EXPECT_EQ(image->pixelFormat, expectedFormat);
    EXPECT_EQ(image->bitsPerChannel, 8);
    EXPECT_EQ(image->hasAlpha, 0);
    ASSERT_EQ(image->width, expected.width);
    ASSERT_EQ(image->rowCount, expected.height);
    EXPECT_EQ(FirstDifference(PnmOrderPixels(image.get()), expected.pixels, expected.width,
                              expected.channels),
              "");
}

enum class GreyRequest { Luminance, Refused, IsFileModel };

struct ToolCase {
    const char* name;
    const char* command;
    int32_t fileModel; // what PIXEL_ANY gives
    GreyRequest grey;  // what asking for PIXEL_GREY gives
};

const ToolCase kToolCases[] = {
    {"cjpeg baseline", "cjpeg -outfile {out} {ppm}", PIXEL_RGB, GreyRequest::Luminance},
    {"cjpeg progressive", "cjpeg -progressive -outfile {out} {ppm}", PIXEL_RGB,
     GreyRequest::Luminance},
    {"cjpeg grey", "cjpeg -outfile {out} {pgm}", PIXEL_GREY, GreyRequest::IsFileModel},
    {"cjpeg 4:4:4", "cjpeg -sample 1x1 -outfile {out} {ppm}", PIXEL_RGB, GreyRequest::Luminance},
    {"cjpeg 4:2:2", "cjpeg -sample 2x1 -outfile {out} {ppm}", PIXEL_RGB, GreyRequest::Luminance},
    {"cjpeg 4:2:0", "cjpeg -sample 2x2 -quality 92 -outfile {out} {ppm}", PIXEL_RGB,
     GreyRequest::Luminance},
    {"cjpeg restart every row", "cjpeg -restart 1 -outfile {out} {ppm}", PIXEL_RGB,
     GreyRequest::Luminance},
    {"cjpeg restart every 5 blocks, progressive",
     "cjpeg -restart 5B -progressive -outfile {out} {ppm}", PIXEL_RGB, GreyRequest::Luminance},
    {"cjpeg RGB colour space", "cjpeg -rgb -outfile {out} {ppm}", PIXEL_RGB, GreyRequest::Refused},
    {"ImageMagick baseline", "{convert} {ppm} -quality 85 {out}", PIXEL_RGB,
     GreyRequest::Luminance},
    {"ImageMagick progressive", "{convert} {ppm} -interlace JPEG -quality 85 {out}", PIXEL_RGB,
     GreyRequest::Luminance},
    {"ImageMagick grey", "{convert} {ppm} -colorspace Gray -quality 85 {out}", PIXEL_GREY,
     GreyRequest::IsFileModel},
    {"ImageMagick 4:4:4", "{convert} {ppm} -sampling-factor 1x1 {out}", PIXEL_RGB,
     GreyRequest::Luminance},
    {"ImageMagick 4:2:2", "{convert} {ppm} -sampling-factor 2x1 {out}", PIXEL_RGB,
     GreyRequest::Luminance},
    {"ImageMagick 4:2:0", "{convert} {ppm} -sampling-factor 2x2 {out}", PIXEL_RGB,
     GreyRequest::Luminance},
    {"ImageMagick with restart markers added by jpegtran",
     "{convert} {ppm} -quality 80 jpg:{out}.im && jpegtran -restart 2 -outfile {out} "
     "{out}.im",
     PIXEL_RGB, GreyRequest::Luminance},
};

TEST(JpegInterop, ToolFilesLoadToDjpegPixelsInEveryModel) {
    std::vector<std::string> commands;
    for (const ToolCase& c : kToolCases)
        commands.push_back(c.command);
    const std::vector<std::string> jpegs = MakeJpegsWithTools(commands);
    for (size_t i = 0; i < std::size(kToolCases); i++) {
        const ToolCase& c = kToolCases[i];
        SCOPED_TRACE(c.name);
        const std::string& jpeg = jpegs[i];
        // The reader's normal transform is the fast integer one.
        ExpectLoadsLike(jpeg, PIXEL_ANY, c.fileModel, Djpeg(jpeg, "-dct fast"));
        ExpectLoadsLike(jpeg, PIXEL_RGB, PIXEL_RGB, Djpeg(jpeg, "-dct fast -rgb"));
        if (c.grey == GreyRequest::Refused) {
            auto image = NewImage(PIXEL_GREY);
            EXPECT_EQ(LoadJpegFile(jpeg, image.get()), ERR_JPEG_CONVERSION);
            EXPECT_EQ(image->rowCount, 0);
        } else {
            ExpectLoadsLike(jpeg, PIXEL_GREY, PIXEL_GREY, Djpeg(jpeg, "-dct fast -grayscale"));
        }
    }
}

TEST(JpegInterop, SubimageAndThumbnailLoadsUseTheAccurateTransform) {
    std::string jpeg = MakeJpegWithTool("cjpeg -quality 60 -outfile {out} {ppm}");
    PnmImage accurate = Djpeg(jpeg, "-dct int");
    ASSERT_NE(accurate.pixels, Djpeg(jpeg, "-dct fast").pixels) << "the fixture cannot tell";
    for (int32_t flags : {LOADFLAG_SUBIMAGE, LOADFLAG_PAGES_IF_NO_INDEX}) {
        SCOPED_TRACE(flags);
        ExpectLoadsLike(jpeg, PIXEL_ANY, PIXEL_RGB, accurate, flags);
    }
}

// The ink formula of the reader: red = 255 - (K + (C x (256 - K) >> 8)) and so on.
std::string InksToRgb(const std::string& inks) {
    std::string rgb;
    for (size_t i = 0; i + 3 < inks.size(); i += 4) {
        uint32_t k = uint8_t(inks[i + 3]);
        for (int channel = 0; channel < 3; ++channel)
            rgb += char(255 - (k + ((uint8_t(inks[i + channel]) * (256 - k)) >> 8)));
    }
    return rgb;
}

// The inks libjpeg decodes from a CMYK or YCCK file, as ImageMagick reports them: it reads
// through the same library, always with the accurate transform, and turns Adobe's inverted
// values into inks.
std::string ImageMagickInks(const std::string& jpeg) {
    std::string raw = UniqueTestPath(".cmyk");
    ToolRun run =
        RunProgram({tool::kConvert, jpeg, "-depth", "8", "cmyk:" + raw}, ErrorOutput::Merged);
    EXPECT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
    std::string inks;
    EXPECT_TRUE(ReadWholeFile(raw, inks));
    return inks;
}

std::string LoadedPixels(const std::string& jpeg, int32_t request, int32_t loadFlags = 0) {
    auto image = NewImage(request, 0, loadFlags);
    uint32_t result = LoadJpegFile(jpeg, image.get());
    return result == 0 ? PnmOrderPixels(image.get()) : "error " + std::to_string(result);
}

// djpeg turns Adobe's inverted CMYK into RGB by its own rounding, stored C x K / 255, which the
// ink formula can miss by one.
void ExpectCloseToDjpeg(const std::string& jpeg, const std::string& rgb) {
    PnmImage djpeg = Djpeg(jpeg, "-dct fast");
    ASSERT_EQ(djpeg.channels, 3);
    ASSERT_EQ(djpeg.pixels.size(), rgb.size());
    int worst = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(rgb[i])) - int(uint8_t(djpeg.pixels[i]))));
    EXPECT_LE(worst, 1);
}

TEST(JpegInterop, AdobeCmykFromImageMagickLoadsAsInksAndThroughTheInkFormula) {
    // ImageMagick writes CMYK as Adobe YCCK with inverted inks.
    std::string jpeg = MakeJpegWithTool("{convert} {ppm} -colorspace CMYK -quality 90 {out}");
    std::string inks = ImageMagickInks(jpeg);
    ASSERT_EQ(inks.size(), size_t(kWidth) * kHeight * 4);

    // Compared with ImageMagick at its transform, the accurate one.
    EXPECT_EQ(FirstDifference(LoadedPixels(jpeg, PIXEL_CMYK, LOADFLAG_SUBIMAGE), inks, kWidth, 4),
              "");
    ExpectLoadsLike(jpeg, PIXEL_ANY, PIXEL_RGB, PnmImage{kWidth, kHeight, 3, InksToRgb(inks)},
                    LOADFLAG_SUBIMAGE);

    // With the normal, fast transform: the colour image is the ink formula of the inks, and
    // djpeg's own conversion agrees with it.
    std::string fastInks = LoadedPixels(jpeg, PIXEL_CMYK);
    std::string fastRgb = LoadedPixels(jpeg, PIXEL_ANY);
    EXPECT_EQ(FirstDifference(fastRgb, InksToRgb(fastInks), kWidth, 3), "");
    ExpectCloseToDjpeg(jpeg, fastRgb);

    auto grey = NewImage(PIXEL_GREY);
    EXPECT_EQ(LoadJpegFile(jpeg, grey.get()), ERR_JPEG_CONVERSION);
    EXPECT_EQ(grey->rowCount, 0);
}

uint32_t SaveToFile(CRasterImage* image, const std::string& path, const JpegSaveOptions* options) {
    CFileByteStream file;
    if (!file.Open(path.c_str(), GENERIC_WRITE))
        return file.error;
    uint32_t result = SaveJpegImage(&file, image, options, nullptr);
    if (!file.Close() && result == 0)
        result = file.error;
    return result;
}

// The bytes behind the SOI and the JFIF segment, which hold the density.
std::string AfterJfif(const std::string& jpeg) {
    if (jpeg.size() < 6 || jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0") != 0)
        return "no JFIF segment";
    return jpeg.substr(4 + Be16At(jpeg, 4));
}

TEST(JpegInterop, SavedFilesEqualCjpegOutputForTheSameSettings) {
    struct Case {
        const char* name;
        int32_t channels;
        bool withOptions;
        JpegSaveOptions options;
        const char* cjpegSwitches;
    };
    const Case cases[] = {
        {"colour without options", 3, false, {}, "-quality 75"},
        {"colour, quality 30, progressive", 3, true, {0, 30, 1}, "-quality 30 -progressive"},
        {"colour, quality 95", 3, true, {0, 95, 0}, "-quality 95"},
        {"grey, quality 50", 1, true, {0, 50, 0}, "-quality 50"},
        {"grey, progressive", 1, true, {0, 75, 1}, "-progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PnmImage picture = MakeTestPicture(kWidth, kHeight, c.channels);
        auto image = ImageFromPixels(c.channels == 1 ? PIXEL_GREY : PIXEL_RGB, kWidth, kHeight,
                                     picture.pixels);
        ASSERT_NE(image, nullptr);
        image->xResolution = image->yResolution = 72 << 16;
        std::string ours = UniqueTestPath(".jpg");
        ASSERT_EQ(SaveToFile(image.get(), ours, c.withOptions ? &c.options : nullptr), 0u);

        std::string theirs =
            MakeJpegWithTool(std::string("cjpeg -dct fast ") + c.cjpegSwitches +
                             " -outfile {out} " + (c.channels == 1 ? "{pgm}" : "{ppm}"));
        std::string saved = FileBytes(ours);
        EXPECT_TRUE(AfterJfif(saved) == AfterJfif(FileBytes(theirs)));
        // Density unit 1 (dots per inch), 72 by 72.
        ASSERT_GT(saved.size(), 18u);
        EXPECT_EQ(saved.substr(13, 5), std::string("\x01\x00\x48\x00\x48", 5));

        // What djpeg reads back equals what the reader makes of the file.
        ExpectLoadsLike(ours, PIXEL_ANY, c.channels == 1 ? PIXEL_GREY : PIXEL_RGB,
                        Djpeg(ours, "-dct fast"));
    }
}

TEST(JpegInterop, SavedCmykHoldsAdobeInvertedInksThatOtherToolsRead) {
    PnmImage picture = MakeTestPicture(kWidth, kHeight, 4);
    // The first pixel is pure cyan ink.
    picture.pixels.replace(0, 4, std::string("\xFF\x00\x00\x00", 4));
    auto image = ImageFromPixels(PIXEL_CMYK, kWidth, kHeight, picture.pixels);
    ASSERT_NE(image, nullptr);
    std::string path = UniqueTestPath(".jpg");
    JpegSaveOptions options = {0, 95, 0};
    ASSERT_EQ(SaveToFile(image.get(), path, &options), 0u);

    auto reloaded = NewImage(PIXEL_ANY);
    ASSERT_EQ(LoadJpegFile(path, reloaded.get()), 0u);
    EXPECT_EQ(reloaded->pixelFormat, PIXEL_CMYK);
    std::string inks = PnmOrderPixels(reloaded.get());
    EXPECT_EQ(FirstDifference(ImageMagickInks(path),
                              LoadedPixels(path, PIXEL_CMYK, LOADFLAG_SUBIMAGE), kWidth, 4),
              "");

    // djpeg shows the stored, inverted values as C x K / 255.
    std::string expected;
    for (size_t i = 0; i < inks.size(); i += 4) {
        double k = 255 - uint8_t(inks[i + 3]);
        for (int channel = 0; channel < 3; ++channel)
            expected += char(int((255 - uint8_t(inks[i + channel])) * k / 255.0 + 0.5));
    }
    PnmImage djpeg = Djpeg(path, "-dct fast");
    EXPECT_EQ(FirstDifference(djpeg.pixels, expected, kWidth, 3), "");
    // Cyan ink leaves green and blue.
    ASSERT_GE(djpeg.pixels.size(), 3u);
    EXPECT_LT(uint8_t(djpeg.pixels[0]), 16);
    EXPECT_GT(uint8_t(djpeg.pixels[1]), 239);
    EXPECT_GT(uint8_t(djpeg.pixels[2]), 239);
}

// The entropy-coded bytes of the first scan: from behind its SOS segment to the next marker.
void FirstScanData(const std::string& jpeg, size_t* start, size_t* end) {
    size_t sos = jpeg.find(std::string("\xFF\xDA", 2));
    ASSERT_NE(sos, std::string::npos);
    *start = sos + 2 + (uint8_t(jpeg[sos + 2]) << 8 | uint8_t(jpeg[sos + 3]));
    *end = *start;
    while (*end + 1 < jpeg.size() &&
           !(uint8_t(jpeg[*end]) == 0xFF && uint8_t(jpeg[*end + 1]) != 0 &&
             (uint8_t(jpeg[*end + 1]) < 0xD0 || uint8_t(jpeg[*end + 1]) > 0xD7)))
        ++*end;
}

TEST(JpegInterop, CutAndGarbledImageDataLoadLikeDjpeg) {
    // Rows the data does not reach come out as libjpeg fills them, with every row defined.
    enum class Damage { CutInFirstScan, CutAtThreeFifths, Garbled };
    struct Case {
        const char* name;
        const char* command;
        Damage damage;
    };
    const Case cases[] = {
        {"baseline cut in its scan", "cjpeg -quality 90 -outfile {out} {ppm}",
         Damage::CutInFirstScan},
        {"progressive cut after some scans", "cjpeg -progressive -outfile {out} {ppm}",
         Damage::CutAtThreeFifths},
        {"baseline with garbled scan data", "cjpeg -outfile {out} {ppm}", Damage::Garbled},
        {"restart markers and garbled scan data", "cjpeg -restart 1 -outfile {out} {ppm}",
         Damage::Garbled},
        {"progressive with a garbled first scan", "cjpeg -progressive -outfile {out} {ppm}",
         Damage::Garbled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = FileBytes(MakeJpegWithTool(c.command));
        size_t start = 0, end = 0;
        FirstScanData(bytes, &start, &end);
        ASSERT_GT(end, start + 64);
        if (c.damage == Damage::Garbled) {
            std::string noise = RandomBytes((end - start) / 2, 5);
            std::replace(noise.begin(), noise.end(), '\xFF', '\x5A');
            bytes.replace(start + (end - start) / 4, noise.size(), noise);
        } else if (c.damage == Damage::CutInFirstScan) {
            bytes.resize(start + (end - start) * 3 / 5);
        } else {
            bytes.resize(bytes.size() * 3 / 5);
        }
        std::string path = UniqueTestPath(".jpg");
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        ExpectLoadsLike(path, PIXEL_ANY, PIXEL_RGB, Djpeg(path, "-dct fast", true));
    }
}

void Put(MetadataTagTable* table, uint16_t tag, uint16_t type, uint32_t count, const void* data) {
    ASSERT_EQ(SetTagValue(AddMetadataTag(table, tag, 1), type, count, data), 0u);
}

uint8_t* HeapCopy(const std::string& bytes) {
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

TEST(JpegInterop, ExiftoolFindsTheMetadataTheWriterWasLent) {
    MetadataRecord record = {};
    record.tags = CreateTagTable();
    record.partsPresent = META_TAGS | META_XMP | META_IPTC;
    Put(record.tags, 271, FIELD_ASCII, 12, "Orvalix Cam");
    Put(record.tags, 272, FIELD_ASCII, 8, "Model 7");
    uint16_t orientation = 6;
    Put(record.tags, 274, FIELD_SHORT, 1, &orientation);
    MetadataTag* pointer = AddMetadataTag(record.tags, 34665, 1);
    pointer->flags = TAG_NESTED;
    pointer->type = FIELD_LONG;
    pointer->count = 1;
    auto* exif = CreateTagTable();
    pointer->value = exif;
    uint32_t exposure[2] = {1, 250};
    Put(exif, 33434, FIELD_RATIONAL, 1, exposure);
    uint16_t iso = 400;
    Put(exif, 34855, FIELD_SHORT, 1, &iso);
    Put(exif, 36867, FIELD_ASCII, 20, "2024:05:06 07:08:09");
    const std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour at dusk</rdf:li></rdf:Alt>"
        "</dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    record.xmp = HeapCopy(xmp);
    record.xmpLength = static_cast<uint32_t>(xmp.size());
    const std::string caption = "A quiet harbour";
    const std::string iptc = std::string("\x1C\x02\x00\x00\x02\x00\x04", 7) + "\x1C\x02\x78" +
                             char(0) + char(caption.size()) + caption;
    record.iptc = HeapCopy(iptc);
    record.iptcLength = static_cast<uint32_t>(iptc.size());

    PnmImage picture = MakeTestPicture(kWidth, kHeight, 3);
    auto image = ImageFromPixels(PIXEL_RGB, kWidth, kHeight, picture.pixels);
    ASSERT_NE(image, nullptr);
    image->metadata = &record;
    // What the save-options dialog stores when metadata is to be kept.
    JpegSaveOptions options = {0xFFFFFFFF, 80, 1};
    std::string path = UniqueTestPath(".jpg");
    EXPECT_EQ(SaveToFile(image.get(), path, &options), 0u);
    image->metadata = nullptr;
    FreeMetadata(&record);

    ToolRun run = RunProgram(Argv{tool::kExiftool}
                                 .Options("-j -G1 -a -Warning -Error -IFD0:Make -IFD0:Model "
                                          "-IFD0:Orientation# -ExifIFD:ExposureTime -ExifIFD:ISO "
                                          "-ExifIFD:DateTimeOriginal -XMP-dc:Title "
                                          "-IPTC:Caption-Abstract -File:EncodingProcess")
                                 .Add(path),
                             ErrorOutput::Merged);
    const std::string& output = run.out;
    ASSERT_EQ(run.status, 0) << run.Describe() << "\n" << output;
    for (const char* expected : {
             "\"IFD0:Make\": \"Orvalix Cam\"",
             "\"IFD0:Model\": \"Model 7\"",
             "\"IFD0:Orientation\": 6",
             "\"ExifIFD:ExposureTime\": \"1/250\"",
             "\"ExifIFD:ISO\": 400",
             "\"ExifIFD:DateTimeOriginal\": \"2024:05:06 07:08:09\"",
             "\"XMP-dc:Title\": \"Harbour at dusk\"",
             "\"IPTC:Caption-Abstract\": \"A quiet harbour\"",
             "\"File:EncodingProcess\": \"Progressive DCT, Huffman coding\"",
         })
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;

    ExpectLoadsLike(path, PIXEL_ANY, PIXEL_RGB, Djpeg(path, "-dct fast"));
}

// A record as the properties pane lends it for a picture whose file holds no tags: an empty tag
// table and an IPTC block of nothing but the record version.
struct UntaggedFileRecord : MetadataRecord {
    UntaggedFileRecord() : MetadataRecord() {
        tags = CreateTagTable();
        const std::string version("\x1C\x02\x00\x00\x02\x00\x04", 7);
        iptc = HeapCopy(version);
        iptcLength = static_cast<uint32_t>(version.size());
        partsPresent = META_TAGS | META_IPTC;
    }
    ~UntaggedFileRecord() { FreeMetadata(this); }
};

// A JPEG of cjpeg's (a JFIF segment with no unit and a 1:1 aspect ratio, no other segment),
// read and saved with the metadata box ticked: the file written holds no Exif, IPTC or
// Photoshop segment it did not have, and its JFIF density is still no unit, 1:1.
TEST(JpegInterop, AnUntaggedPictureSavedWithItsMetadataGainsNoBlockAndKeepsItsDensity) {
    const std::string jpeg = MakeJpegWithTool("cjpeg -outfile {out} {ppm}");
    auto image = NewImage(PIXEL_RGB, 0, 0);
    ASSERT_EQ(LoadJpegFile(jpeg, image.get()), 0u);
    UntaggedFileRecord record;
    image->metadata = &record;
    const JpegSaveOptions options = {0xFFFFFFFF, 75, 0};
    const std::string saved = UniqueTestPath(".jpg");
    EXPECT_EQ(SaveToFile(image.get(), saved, &options), 0u);
    image->metadata = nullptr;

    ToolRun run = RunProgram(Argv{tool::kExiftool}
                                 .Options("-q -s3 -n -f -JFIF:ResolutionUnit -JFIF:XResolution "
                                          "-JFIF:YResolution -EXIF:ExifByteOrder "
                                          "-IPTC:ApplicationRecordVersion")
                                 .Add(saved));
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_EQ(run.out, "0\n1\n1\n-\n-\n");
    // The quantisation tables follow the JFIF segment at once, as in the file read.
    EXPECT_EQ(AfterJfif(FileBytes(saved)).substr(0, 2), "\xFF\xDB");
}

// The JFIF density a file was read with is written back as it stood while the picture's
// resolution still says what it said, whatever its unit; a resolution set since is written in
// dots per inch.
TEST(JpegInterop, TheDensityReadIsWrittenBackWhileTheResolutionStands) {
    const std::string plain = FileBytes(MakeJpegWithTool("cjpeg -outfile {out} {ppm}"));
    ASSERT_EQ(plain.compare(6, 5, std::string("JFIF\0", 5)), 0) << "cjpeg wrote no JFIF segment";
    struct Case {
        const char* name;
        uint8_t unit, x, y;  // the density stored in the file read
        int32_t newDpi;      // a resolution set after reading, 0 for none
        const char* written; // unit, x and y as exiftool reads them
    };
    const Case cases[] = {
        {"no unit, 1:1", 0, 1, 1, 0, "0\n1\n1\n"},
        {"no unit, 2:1", 0, 2, 1, 0, "0\n2\n1\n"},
        {"dots per centimetre", 2, 118, 59, 0, "2\n118\n59\n"},
        {"dots per inch", 1, 200, 100, 0, "1\n200\n100\n"},
        {"no unit, then 150 dpi set", 0, 1, 1, 150, "1\n150\n150\n"},
    };
    Argv exiftool{
        tool::kExiftool,    "-q", "-s3", "-n", "-JFIF:ResolutionUnit", "-JFIF:XResolution",
        "-JFIF:YResolution"};
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = plain;
        // The JFIF segment's unit at offset 13, then the two densities, big-endian.
        bytes.replace(13, 5, std::string{char(c.unit), 0, char(c.x), 0, char(c.y)});
        const std::string read = UniqueTestPath(".jpg");
        ASSERT_TRUE(WriteWholeFile(read, bytes));
        auto image = NewImage(PIXEL_RGB, 0, 0);
        ASSERT_EQ(LoadJpegFile(read, image.get()), 0u);
        if (c.newDpi != 0)
            image->xResolution = image->yResolution = c.newDpi << 16;
        const std::string saved = UniqueTestPath(".jpg");
        ASSERT_EQ(SaveToFile(image.get(), saved, nullptr), 0u);
        exiftool.Add(saved);
        expected += c.written;
    }
    ToolRun run = RunProgram(exiftool);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    EXPECT_EQ(run.out, expected);
}

} // namespace jpeg_interop_test
} // namespace
