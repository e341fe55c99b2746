// The Exif page's texts, on files that exiftool tags and on TIFF structures built byte by byte
// where a value must be exact (denominators of 0 and 10^7, numerators past 32 bits when scaled),
// and the edits stored into a record and written into a JPEG, read back by exiftool and exiv2.
#include "metadata/ExifTagText.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "metadata/MetadataFile.h"
#include "metadata/MetadataReader.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinResource.h"
#include "tests/metadata/MetadataTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneGuard.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace exif_tag_text_test {

// Loads the library from which Text takes its strings, before the first test runs. A module that
// is already set stays in place, and a fatal failure here keeps the tests from running.
class ExifTextEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (GetResourceModule() == nullptr)
            SetResourceModule(LoadLibrary("orvxres.so"));
        ASSERT_NE(GetResourceModule(), nullptr);
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ExifTextEnvironment);

using Rows = std::map<std::pair<uint32_t, uint32_t>, std::string>;

// Keeps the texts by group and row, copied out of the pointer the formatter passes. A row never
// set has no key, so it can be told from one set to an empty text.
class RowCollector : public ExifRowSink {
public:
    void SetRowText(uint32_t group, uint32_t row, const char* text) override {
        rows[{group, row}] = text;
    }
    Rows rows;
};

// The context carries the byte order of the file the record came from. It holds only a pointer to
// the collector, which must therefore outlive the formatting call.
Rows FormatRecord(const MetadataRecord& record) {
    RowCollector collector;
    ExifFormatContext context{&collector, record.fileByteOrder};
    FormatExifTags(&context, record.tags);
    return collector.rows;
}

uint32_t ReadFile(MetadataRecord* record, const std::string& path, FileType type) {
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        return 2;
    return ReadMetadata(record, &stream, type, 0);
}

// A missing string comes back as a text naming its id, so the failed comparison shows which one is
// absent and no null reaches std::string.
std::string Text(uint32_t id) {
    const char* text = FindStringResource(GetResourceModule(), id);
    return text != nullptr ? text : "(missing " + std::to_string(id) + ")";
}

// Compresses an 8 by 8 gradient, 64 pixels of three bytes, into a new file for each call. The
// write is checked with EXPECT because GoogleTest's ASSERT macros return void and cannot stand in
// a function with a result.
std::string MakeJpeg() {
    std::string ppm = "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i)
        ppm += {char(i * 4), char(255 - i * 4), char(i % 8 * 32)};
    std::string ppmPath = UniqueTestPath(".ppm");
    EXPECT_TRUE(WriteWholeFile(ppmPath, ppm));
    std::string path = UniqueTestPath(".jpg");
    RunToolChecked({tool::kCjpeg, "-outfile", path, ppmPath});
    return path;
}

// One cell and its text. ShowsExactRationalsAsExiftoolReadsThem also uses two short forms in text:
// a single ? for the unknown-value string, and ! with a number for the string of that id.
struct RowCase {
    uint32_t group;
    uint32_t row;
    std::string text;
};

// The tags exiftool writes, each with the text its row must show.
TEST(ExifTagText, ShowsWhatExiftoolWroteInBothByteOrders) {
    // A # after a tag name has exiftool take the raw number, not its printed form. The quotes keep
    // a value with blanks together as one argument.
    const std::string kTags =
        "-Make=Orvalix -Model=Mödel\xE2\x85\xA9 -OwnerName=Ann -SerialNumber=B42 -LensMake=LM "
        "-LensModel='Zoom 18-55' -LensSerialNumber=L7 -ImageDescription=Harbour "
        "-Software=Tool -ModifyDate='2012:10:29 14:05:00' -Artist=Doe "
        "-Copyright='(c) Doe' -DateTimeOriginal='2012:10:28 09:00:00' "
        "-SubSecTime=12 -SubSecTimeOriginal=34 -SubSecTimeDigitized=56 "
        "-ComponentsConfiguration#='1 2 3 0' -CompressedBitsPerPixel=2 -ColorSpace#=65535 "
        "-ExifImageWidth=8 -ExifImageHeight=6 -Orientation#=6 -YCbCrPositioning#=2 "
        "-UserComment='Grüße ☃' -ExposureTime=10/2500 -FNumber=inf -ExposureProgram#=3 "
        "-SpectralSensitivity=Red -ISO=400 -ExposureCompensation#=-0.7 -ApertureValue#=4 "
        "-MeteringMode#=5 -LightSource#=255 -ExifIFD:Flash#=25 "
        "-FocalLength=50 -FlashEnergy=12 -FocalPlaneXResolution=300 "
        "-FocalPlaneResolutionUnit#=2 -SubjectArea#=0 -SubjectLocation#='10 20' "
        "-SensingMethod#=2 -FileSource#=3 -SceneType#=1 -CustomRendered#=1 "
        "-ExposureMode#=2 -WhiteBalance#=1 -FocalLengthIn35mmFormat=75 "
        "-SceneCaptureType#=3 -GainControl#=0 -Contrast#=1 -Saturation#=2 -Sharpness#=2 "
        "-SubjectDistanceRange#=3 -ExifVersion=0230 -FlashpixVersion=0100 -ImageUniqueID=U1 "
        "-GPSVersionID=2.3.0.0 -GPSLatitudeRef=N -GPSLatitude='48 51 18' -GPSLongitudeRef=W "
        "-GPSLongitude='2 17 40.2' -GPSAltitudeRef#=1 -GPSAltitude=35 "
        "-GPSTimeStamp=12:34:56.7 -GPSSatellites=5 -GPSStatus#=A -GPSMeasureMode=3 "
        "-GPSDOP=1.5 -GPSSpeedRef#=K -GPSSpeed=12.25 -GPSTrackRef=T -GPSTrack=90 "
        "-GPSImgDirectionRef=M -GPSMapDatum=WGS-84 -GPSDestBearingRef=T "
        "-GPSDestDistanceRef=N -GPSProcessingMethod=GPS -GPSAreaInformation=Bay "
        "-GPSDateStamp=2012:10:29 -GPSDifferential#=1 -GPSHPositioningError=3.5";
    // Some texts are literal, others are looked up by resource id. Worked cases: 10/2500 s becomes
    // 1/250 s, the 56.7 seconds of the time stamp round up to 57, and the 40.2 seconds of
    // longitude round down to 40.
    const std::vector<RowCase> kRows = {
        {0, 0, "Orvalix"},
        {0, 1, "Mödel\xE2\x85\xA9"},
        {0, 2, "Ann"},
        {0, 3, "B42"},
        {0, 5, "LM"},
        {0, 6, "Zoom 18-55"},
        {0, 7, "L7"},
        {1, 0, "Harbour"},
        {1, 1, "Tool"},
        {1, 2, "2012:10:29 14:05:00"}, // date rows get the stored text; the grid converts it
        {1, 3, "Doe"},
        {1, 4, "(c) Doe"},
        {1, 5, "2012:10:28 09:00:00"},
        {1, 7, "12"},
        {1, 8, "34"},
        {1, 9, "56"},
        {1, 10, "YCbCr"},
        {1, 11, "2.00"},
        {1, 12, "Uncalibrated"},
        {1, 13, "8"},
        {1, 14, "6"},
        {1, 15, Text(36044)},
        {1, 16, Text(36048)},
        {1, 17, "Grüße ☃"},
        {2, 0, "1/250 s"},
        {2, 1, Text(kExifUnknownValueId)}, // inf is 1/0
        {2, 2, Text(35955)},
        {2, 3, "Red"},
        {2, 4, "400"},
        {2, 7, "4.00"},
        {2, 9, "-0.70"},
        {2, 12, Text(35965)},
        {2, 13, Text(35952)},
        {2, 14, Text(35995)},
        {2, 15, "50.00 mm"},
        {2, 17, "12.00 BCPS"},
        {2, 19, "300.00"},
        {2, 21, Text(36051)},
        {2, 22, "x:10 y:20"},
        {2, 24, Text(36008)},
        {2, 25, Text(36014)},
        {2, 26, Text(36015)},
        {2, 28, Text(36017)},
        {2, 29, Text(36020)},
        {2, 30, Text(36022)},
        {2, 32, "75 mm"},
        {2, 33, Text(36026)},
        {2, 34, Text(36049)},
        {2, 35, Text(36032)},
        {2, 36, Text(36035)},
        {2, 37, Text(36033)},
        {2, 39, Text(36038)},
        {3, 0, "2.30"},
        {3, 1, "1.0"},
        {3, 3, "U1"},
        {4, 0, "2.300"},
        {4, 1, Text(36200)},
        {4, 2, "48 51'18\""},
        {4, 3, Text(36203)},
        {4, 4, "2 17'40\""},
        {4, 5, Text(36205)},
        {4, 6, "35.00 m"},
        {4, 7, "12:34:57"},
        {4, 8, "5"},
        {4, 9, Text(36206)},
        {4, 10, Text(36209)},
        {4, 11, "1.50"},
        {4, 12, Text(36210)},
        {4, 13, "12.25"},
        {4, 14, Text(36213)},
        {4, 15, "90.00"},
        {4, 16, Text(36214)},
        {4, 18, "WGS-84"},
        {4, 23, Text(36213)},
        {4, 25, Text(36217)},
        {4, 27, "GPS"},
        {4, 28, "Bay"},
        {4, 29, "2012:10:29"},
        {4, 30, Text(36219)},
        {4, 31, "3.50 m"},
    };
    // II and MM are the TIFF marks for little- and big-endian. The same rows must come out of
    // both, so no text may depend on the file's order.
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        std::string path = MakeJpeg();
        ToolRun run = RunProgram(Argv{tool::kExiftool}
                                     .Options("-q -overwrite_original")
                                     .Add(std::string("-ExifByteOrder=") + order)
                                     .Options(kTags)
                                     .Add(path),
                                 ErrorOutput::Merged);
        ASSERT_EQ(run.status, 0) << run.Describe() << run.out;
        OwnedRecord record(META_TAGS);
        ASSERT_EQ(ReadFile(&record, path, FILETYPE_JPEG), 0u);
        // Confirms that exiftool obeyed the option; otherwise both passes could test the same
        // order unnoticed.
        EXPECT_EQ(record.fileByteOrder,
                  std::string(order) == "II" ? BYTE_ORDER_LITTLE : BYTE_ORDER_BIG);
        Rows rows = FormatRecord(record);
        std::set<std::pair<uint32_t, uint32_t>> expected;
        for (const RowCase& c : kRows) {
            expected.insert({c.group, c.row});
            // Looked up with find, since operator[] would add an empty row and hide the difference
            // between a missing row and an empty one.
            auto found = rows.find({c.group, c.row});
            if (found == rows.end())
                ADD_FAILURE() << "row " << c.group << "/" << c.row << " not filled";
            else
                EXPECT_EQ(found->second, c.text) << "row " << c.group << "/" << c.row;
        }
        // Nothing else is filled: the interoperability directory, exiftool's own tags and the
        // tags without rows stay out.
        for (const auto& [place, text] : rows)
            EXPECT_TRUE(expected.count(place))
                << "row " << place.first << "/" << place.second << " filled with " << text;
    }
}

// Values exiftool cannot be made to write: exact rationals, placed by hand in a TIFF structure;
// exiftool's reading of the same file confirms the tag and value each row was made from.
TEST(ExifTagText, ShowsExactRationalsAsExiftoolReadsThem) {
    struct Case {
        const char* name;
        bool gps;
        // A function, not a finished entry, because the bytes of the value depend on the order of
        // the TiffBytes it is given, and each case is built in both orders. The lambdas capture
        // nothing, so they convert to this plain pointer.
        TiffEntry (*entry)(const TiffBytes&);
        RowCase row;
        const char* exiftoolTag;
        double exiftoolValue; // NaN: exiftool's text is not a number
    };
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const Case kCases[] = {
        {"exposure 10/2500",
         false,
         [](const TiffBytes& t) {
             return TiffEntry{33434, FIELD_RATIONAL, 1, t.R(10, 2500)};
         },
         {2, 0, "1/250 s"},
         "ExposureTime",
         0.004},
        {"exposure 2/1",
         false,
         [](const TiffBytes& t) {
             return TiffEntry{33434, FIELD_RATIONAL, 1, t.R(2, 1)};
         },
         {2, 0, "2.00 s"},
         "ExposureTime",
         2},
        {"exposure 0/1",
         false,
         [](const TiffBytes& t) {
             return TiffEntry{33434, FIELD_RATIONAL, 1, t.R(0, 1)};
         },
         {2, 0, "0 s"},
         "ExposureTime",
         0},
        {"f-number 28/0",
         false,
         [](const TiffBytes& t) {
             // A zero denominator makes the f-number unknown, whereas the altitude and the degrees
             // below show 0 for it.
             return TiffEntry{33437, FIELD_RATIONAL, 1, t.R(28, 0)};
         },
         {2, 1, "?"},
         "FNumber",
         kNaN},
        {"exposure near 2^32",
         false,
         [](const TiffBytes& t) {
             // 4294967295 / 3 = 1431655765 without remainder; the denominator is the largest that
             // 32 bits can hold.
             return TiffEntry{33434, FIELD_RATIONAL, 1, t.R(3, 4294967295u)};
         },
         {2, 0, "1/1431655765 s"},
         "ExposureTime",
         3.0 / 4294967295.0},
        {"subject distance infinite",
         false,
         [](const TiffBytes& t) {
             // All 32 bits set in the numerator mean infinity for this tag, so a fixed string is
             // shown and not a distance.
             return TiffEntry{37382, FIELD_RATIONAL, 1, t.R(0xFFFFFFFF, 1)};
         },
         {2, 11, "!36050"},
         "SubjectDistance",
         4294967295.0},
        {"brightness unknown",
         false,
         [](const TiffBytes& t) {
             // The same bits as above, but in a signed field: exiftool reads -1, while the row
             // treats the pattern as unknown.
             return TiffEntry{37379, FIELD_SRATIONAL, 1, t.R(0xFFFFFFFF, 1)};
         },
         {2, 8, "?"},
         "BrightnessValue",
         -1},
        {"shutter speed signed",
         false,
         [](const TiffBytes& t) {
             // -75 / 10 must keep its sign; read as unsigned, the numerator would be 4294967221.
             return TiffEntry{37377, FIELD_SRATIONAL, 1, t.R(uint32_t(-75), 10)};
         },
         {2, 6, "-7.50"},
         "ShutterSpeedValue",
         kNaN},
        {"latitude with minutes over 10^7",
         true,
         [](const TiffBytes& t) {
             // 513000000 / 10000000 = 51.3 minutes, and the 0.3 is carried into the seconds as 18.
             // Times 100, this numerator no longer fits in 32 bits.
             return TiffEntry{2, FIELD_RATIONAL, 3,
                              t.R(48, 1) + t.R(513000000, 10000000) + t.R(0, 1)};
         },
         {4, 2, "48 51'18\""},
         "GPSLatitude",
         48.855},
        {"longitude with seconds over 10^7",
         true,
         [](const TiffBytes& t) {
             return TiffEntry{4, FIELD_RATIONAL, 3,
                              t.R(2, 1) + t.R(17, 1) + t.R(402000000, 10000000)};
         },
         {4, 4, "2 17'40\""},
         "GPSLongitude",
         2 + 17 / 60.0 + 40.2 / 3600},
        {"latitude degrees over 0",
         true,
         [](const TiffBytes& t) {
             // Each part is judged alone: 48/0 degrees and 0/0 seconds count as 0, and 5130/100 =
             // 51.3 minutes still give 51'18".
             return TiffEntry{2, FIELD_RATIONAL, 3, t.R(48, 0) + t.R(5130, 100) + t.R(0, 0)};
         },
         {4, 2, "0 51'18\""},
         "GPSLatitude",
         kNaN},
        {"altitude over 0",
         true,
         [](const TiffBytes& t) {
             return TiffEntry{6, FIELD_RATIONAL, 1, t.R(35, 0)};
         },
         {4, 6, "0.00 m"},
         "GPSAltitude",
         kNaN},
        {"time stamp over 10^7",
         true,
         [](const TiffBytes& t) {
             return TiffEntry{7, FIELD_RATIONAL, 3,
                              t.R(12, 1) + t.R(34, 1) + t.R(567000000, 10000000)};
         },
         {4, 7, "12:34:57"},
         "GPSTimeStamp",
         kNaN},
    };
    // Commands are gathered here and run together after the loops. Results are matched by
    // position, so commands and checked must grow in step.
    std::vector<Argv> commands;
    std::vector<std::pair<const Case*, std::string>> checked;
    for (int32_t order : {BYTE_ORDER_LITTLE, BYTE_ORDER_BIG}) {
        for (const Case& c : kCases) {
            std::string name = std::string(c.name) + (order == BYTE_ORDER_LITTLE ? " II" : " MM");
            SCOPED_TRACE(name);
            TiffBytes tiff(order);
            // The sub-directory is added first because the first directory needs its offset for
            // the pointer entry.
            uint32_t sub = tiff.AddIfd({c.entry(tiff)});
            // The 16-bit width is followed by a zero to fill the entry's four-byte value field.
            // The other entry is the pointer: 34853 leads to a GPS directory, 34665 to an Exif
            // one.
            uint32_t first =
                tiff.AddIfd({{256, FIELD_SHORT, 1, tiff.S(1) + tiff.S(0)},
                             {uint16_t(c.gps ? 34853 : 34665), FIELD_LONG, 1, tiff.L(sub)}});
            tiff.SetFirst(first);
            std::string path = UniqueTestPath(".tif");
            ASSERT_TRUE(WriteWholeFile(path, tiff.bytes));
            OwnedRecord record(META_TAGS);
            ASSERT_EQ(ReadFile(&record, path, FILETYPE_TIFF), 0u);
            Rows rows = FormatRecord(record);
            std::string expected = c.row.text == "?" ? Text(kExifUnknownValueId)
                                   : c.row.text[0] == '!'
                                       ? Text(uint32_t(std::stoul(c.row.text.substr(1))))
                                       : c.row.text;
            EXPECT_EQ(rows[std::make_pair(c.row.group, c.row.row)], expected);
            // -n asks for plain numbers and -s3 for the bare value, so that the output can be
            // parsed; -m lets exiftool go on past minor errors.
            commands.push_back(Argv{"-n", "-s3", "-m", std::string("-") + c.exiftoolTag, path});
            checked.push_back({&c, name});
        }
    }
    std::vector<ExiftoolOutput> outputs = RunExiftoolBatch(commands);
    ASSERT_EQ(outputs.size(), checked.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Case& c = *checked[i].first;
        SCOPED_TRACE(checked[i].second);
        ASSERT_EQ(outputs[i].status, 0);
        ASSERT_FALSE(outputs[i].out.empty()) << "exiftool does not see " << c.exiftoolTag;
        if (!std::isnan(c.exiftoolValue)) {
            // std::stod throws on text that is not a number, so the NaN cases must not get here.
            EXPECT_NEAR(std::stod(outputs[i].out), c.exiftoolValue, 1e-9) << outputs[i].out;
        }
    }
}

// A comment is an 8-byte character code followed by text. ASCII text is taken as it is, Unicode is
// converted from UTF-16 in the given order to UTF-8, and the other codes tried here give nothing.
TEST(ExifTagText, DecodesCommentsByTheirCharacterCode) {
    struct Case {
        const char* name;
        std::string value;
        uint32_t order;
        const char* text; // null: nothing
    };
    // The lengths are spelled out because the codes contain NULs, at which a std::string made from
    // the bare literal would stop.
    const std::string ascii("ASCII\0\0\0", 8);
    const std::string unicode("UNICODE\0", 8);
    // In the little-endian case 47 00, FC 00 and 03 26 are U+0047, U+00FC and U+2603. The pair
    // D83D DE00 joins to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, while a D83D without its
    // partner becomes U+FFFD and the letter after it survives.
    const Case kCases[] = {
        {"ascii ending in the digit 0", ascii + "abc0", BYTE_ORDER_BIG, "abc0"},
        {"ascii with its terminator", ascii + std::string("abc\0", 4), BYTE_ORDER_BIG, "abc"},
        {"code alone", ascii, BYTE_ORDER_BIG, nullptr},
        {"shorter than a code", "ASC", BYTE_ORDER_BIG, nullptr},
        {"jis", std::string("JIS\0\0\0\0\0abc", 11), BYTE_ORDER_BIG, nullptr},
        {"undefined code", std::string(8, '\0') + "abc", BYTE_ORDER_BIG, nullptr},
        {"unicode little-endian", unicode + std::string("G\0\xFC\0\x03\x26", 6), BYTE_ORDER_LITTLE,
         "G\xC3\xBC\xE2\x98\x83"},
        {"unicode big-endian", unicode + std::string("\0G\0\xFC\x26\x03", 6), BYTE_ORDER_BIG,
         "G\xC3\xBC\xE2\x98\x83"},
        {"unicode with a terminator", unicode + std::string("\0a\0\0", 4), BYTE_ORDER_BIG, "a"},
        {"unicode of one byte", unicode + "a", BYTE_ORDER_BIG, nullptr},
        {"unicode terminator alone", unicode + std::string("\0\0", 2), BYTE_ORDER_BIG, nullptr},
        {"unicode surrogate pair", unicode + std::string("\xD8\x3D\xDE\x00", 4), BYTE_ORDER_BIG,
         "\xF0\x9F\x98\x80"},
        {"unicode lone surrogate", unicode + std::string("\xD8\x3D\0a", 4), BYTE_ORDER_BIG,
         "\xEF\xBF\xBD"
         "a"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // On the way in, the length counts the code and the text in bytes. On the way out it is
        // the size of the decoded text with its NUL, so abc gives 4, or 0 if there is no text.
        auto length = static_cast<uint32_t>(c.value.size());
        std::unique_ptr<char[]> text = DecodeExifCommentText(
            &length, reinterpret_cast<const uint8_t*>(c.value.data()), c.order);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(length, 0u);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text.get(), c.text);
            EXPECT_EQ(length, std::strlen(c.text) + 1);
        }
    }
}

// Control characters, invisible ones and those that change the writing direction each become one
// U+FFFD, even if they take several bytes. Broken UTF-8 gets one for each byte: two for a cut E2
// 98, three for the encoded surrogate ED A0 80.
TEST(ExifTagText, CellsShowTextWithoutInterpretingIt) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // 32768 characters of two bytes make 65536 bytes. The expected text is kExifCellMaxChars whole
    // characters, so the limit counts characters, not bytes, and must not exceed 32768 for this
    // case to hold.
    std::string longText;
    for (int i = 0; i < 32768; ++i)
        longText += "\xC3\xA9"; // 64 KiB of two-byte characters
    std::string cut;
    for (size_t i = 0; i < kExifCellMaxChars; ++i)
        cut += "\xC3\xA9";
    const Case kCases[] = {
        {"plain", "Harbour", "Harbour"},
        {"stops at a NUL", std::string("ab\0cd", 5), "ab"},
        {"controls", "a\tb\nc\x1B[31m\x7F",
         "a" + kReplacement + "b" + kReplacement + "c" + kReplacement + "[31m" + kReplacement},
        {"C1 control", "a\xC2\x85z", "a" + kReplacement + "z"},
        {"zero-width space and byte order mark",
         "a\xE2\x80\x8B"
         "b\xEF\xBB\xBF",
         "a" + kReplacement + "b" + kReplacement},
        {"a character beyond the first plane", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"bidirectional override and isolate",
         "a\xE2\x80\xAE"
         "cba\xE2\x81\xA6x",
         "a" + kReplacement + "cba" + kReplacement + "x"},
        {"invalid byte",
         "a\xFF"
         "b",
         "a" + kReplacement + "b"},
        {"cut sequence at the end", "ab\xE2\x98", "ab" + kReplacement + kReplacement},
        {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        {"encoded surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"64 KiB cut on a character boundary", longText, cut},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeExifCellText(c.in.data(), c.in.size()), c.out);
    }
}

// Dates read as local time under the zone rules of the date itself.
TEST(ExifTagText, DateRowsConvertWithTheDatesOwnZoneRules) {
    // One hour ahead of UTC in winter and two in summer, which ends on the last Sunday of October.
    // The first date below is the day after that change, so its 14:05 is 13:05 UTC; the second
    // lies in summer, and its 14:05 is 12:05 UTC.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        const char* exif;
        const char* shown; // empty: the row is empty and its time invalid
        WORD utcHour;
    };
    const Case kCases[] = {
        {"2012:10:29 14:05:00", "2012-10-29 14:05:00", 13}, // winter time
        {"2012:07:01 14:05:00", "2012-07-01 14:05:00", 12}, // summer time
        {"2012:10:29", "", 0},
        {"not a date", "", 0},
        {"2012:13:01 00:00:00", "", 0},
        {"    :  :     :  :  ", "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.exif);
        ExifDateRow row = ParseExifDateRow(c.exif);
        EXPECT_EQ(row.text, c.shown);
        EXPECT_EQ(row.valid, *c.shown != 0);
        if (row.valid) {
            EXPECT_EQ(row.utc.wHour, c.utcHour);
            // Both ways back from UTC are checked: the shown form with dashes and the stored form
            // with colons must each return what went in.
            EXPECT_EQ(FormatExifDateRowText(row.utc), c.shown);
            std::string stored = FormatExifDateTag(row.utc);
            EXPECT_EQ(stored, c.exif);
        }
    }
}

// AddMetadataTag serves as the lookup here: for a tag already stored it hands back that entry.
// type and count are written only if there is an entry, so callers initialise them first.
std::string StoredBytes(MetadataTagTable* table, uint16_t tag, uint16_t* type, uint32_t* count) {
    MetadataTag* entry = AddMetadataTag(table, tag, 0);
    if (entry == nullptr)
        return "(absent)";
    *type = entry->type;
    *count = entry->count;
    return ValueBytes(entry, entry->count);
}

TEST(ExifTagText, StoresEditsAsTheWritersExpectThem) {
    MetadataTagTable* table = CreateTagTable();
    ASSERT_NE(table, nullptr);
    // The rows are picked by their place in the table; the check on 37510 catches a reordering
    // that moves the comment.
    const ExifEditableTag& make = kExifEditableTags[0];
    const ExifEditableTag& comment = kExifEditableTags[9];
    ASSERT_EQ(comment.tag, 37510);
    ASSERT_TRUE(StoreExifEditText(table, make, "Cam"));
    ASSERT_TRUE(StoreExifEditText(table, comment, "abc"));
    uint16_t type = 0;
    uint32_t count = 0;
    EXPECT_EQ(StoredBytes(table, 271, &type, &count), std::string("Cam\0", 4));
    EXPECT_EQ(type, FIELD_ASCII);
    EXPECT_EQ(count, 4u);
    // The comment goes into an Exif sub-directory made for it.
    MetadataTagTable* exif = SubTable(table, 34665);
    ASSERT_NE(exif, nullptr);
    // Eight bytes of character code, three of text and the NUL make 12. The field type is
    // UNDEFINED, not ASCII, because of the code in front.
    EXPECT_EQ(StoredBytes(exif, 37510, &type, &count), std::string("ASCII\0\0\0abc\0", 12));
    EXPECT_EQ(type, FIELD_UNDEFINED);
    EXPECT_EQ(count, 12u);
    // A longer text reuses the heap entry; a cleared row leaves a tag of count 0.
    ASSERT_TRUE(StoreExifEditText(table, make, "A longer make"));
    EXPECT_EQ(StoredBytes(table, 271, &type, &count), std::string("A longer make\0", 14));
    ASSERT_TRUE(StoreExifEditText(table, make, ""));
    // A count of 0 leads the writer to leave the tag out of the file: the JPEG test below finds
    // its cleared Artist row gone.
    EXPECT_EQ(AddMetadataTag(table, 271, 0)->count, 0u);
    ASSERT_TRUE(StoreExifEditText(table, comment, ""));
    EXPECT_EQ(AddMetadataTag(exif, 37510, 0)->count, 0u);
    FreeTagTable(table);
}

// Everything of the file but the metadata segments.
std::string ImageData(const std::string& jpeg) {
    // Starts behind the two-byte start marker and hops from segment to segment. The loop condition
    // keeps the four bytes of a marker and its length within the data.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        uint8_t marker = uint8_t(jpeg[at + 1]);
        // 0xDA begins the scan. The segments ahead of it are passed over, tables as well as
        // metadata, so the returned bytes start at this marker.
        if (marker == 0xDA)
            break;
        // The length is big-endian and counts its own two bytes but not the marker, hence the
        // extra 2 below: a length of 16 moves on by 18.
        size_t length = (uint8_t(jpeg[at + 2]) << 8) | uint8_t(jpeg[at + 3]);
        at += 2 + length;
    }
    // A length that is too large can carry the position past the end, where substr would throw;
    // the limit yields an empty string.
    return jpeg.substr(std::min(at, jpeg.size()));
}

// Gives a set because the caller only asks which warnings are new, not in what order or how often
// they appear.
std::set<std::string> ValidateWarnings(const std::string& path) {
    ToolRun run = RunProgram({tool::kExiftool, "-validate", "-warning", "-a", "-s3", path});
    EXPECT_EQ(run.status, 0) << run.Describe();
    std::set<std::string> warnings;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        warnings.insert(line);
    return warnings;
}

// The ten rows stored into the file's own record and written with the pane's rewrite: exiftool and
// exiv2 read every edit, UTF-8 included; the tags left alone and the image data are unchanged.
TEST(ExifTagText, EditsWrittenIntoAJpegReadBackInOtherTools) {
    // In POSIX notation -1 means one hour ahead of UTC, here without summer time, so 14:05 local
    // time is 13:05 UTC.
    ZoneGuard zone("XXX-1");
    std::string path = MakeJpeg();
    RunToolChecked(
        Argv{tool::kExiftool}
            .Options("-q -overwrite_original -Make=Old -Model=Kept -ISO=200 -FNumber=2.8 "
                     "-GPSLatitude=10 -GPSLatitudeRef=S -Artist=Someone "
                     "-DateTimeOriginal='2001:02:03 04:05:06'")
            .Add(path));
    // Taken after exiftool has set the first tags and before the rewrite, so the comparison at the
    // end covers the rewrite alone.
    const std::string before = FileBytes(path);
    const std::set<std::string> warningsBefore = ValidateWarnings(path);

    OwnedRecord record(META_TAGS);
    ASSERT_EQ(ReadFile(&record, path, FILETYPE_JPEG), 0u);
    // Date rows come back through their UTC time, as the grid keeps them.
    ExifDateRow modified = ParseExifDateRow("2012:10:29 14:05:00");
    ASSERT_TRUE(modified.valid);
    EXPECT_EQ(modified.utc.wHour, 13);
    // The order is that of kExifEditableTags. The sixth text is empty and clears Artist; ISO,
    // FNumber and the GPS tags get no edit and must keep their old values.
    const std::string kTexts[kExifEditableTagCount] = {"Niçoise",
                                                       "X\xE2\x85\xA9",
                                                       "Köln at dusk",
                                                       "Orvalix",
                                                       FormatExifDateTag(modified.utc),
                                                       "",
                                                       "© Ann",
                                                       "2012:10:28 09:08:07",
                                                       "2012:10:28 09:08:08",
                                                       "Grüße aus Köln"};
    for (uint32_t i = 0; i < kExifEditableTagCount; ++i)
        ASSERT_TRUE(StoreExifEditText(record.tags, kExifEditableTags[i], kTexts[i])) << i;
    record.partsMask = META_TAGS;
    ASSERT_EQ(RewriteMetadataFile(path.c_str(), FILETYPE_JPEG, &record, 0), 0u);

    ToolRun run =
        RunProgram(Argv{tool::kExiftool, "-s", "-s", "-charset", "UTF8"}
                       .Options("-Make -Model -ImageDescription -Software -ModifyDate -Artist "
                                "-Copyright -DateTimeOriginal -CreateDate -UserComment -ISO "
                                "-FNumber -GPSLatitude# -GPSLatitudeRef")
                       .Add(path));
    ASSERT_EQ(run.status, 0) << run.Describe();
    std::map<std::string, std::string> tags;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first colon followed by a blank, so the colons inside a date stay in the
        // value.
        size_t colon = line.find(": ");
        if (colon != std::string::npos)
            tags[line.substr(0, colon)] = line.substr(colon + 2);
    }
    // The last four entries were never edited; finding them shows that the rewrite carries the
    // other tags over.
    const std::map<std::string, std::string> kExpected = {
        {"Make", "Niçoise"},
        {"Model", "X\xE2\x85\xA9"},
        {"ImageDescription", "Köln at dusk"},
        {"Software", "Orvalix"},
        {"ModifyDate", "2012:10:29 14:05:00"},
        {"Copyright", "© Ann"},
        {"DateTimeOriginal", "2012:10:28 09:08:07"},
        {"CreateDate", "2012:10:28 09:08:08"},
        {"UserComment", "Grüße aus Köln"},
        {"ISO", "200"},
        {"FNumber", "2.8"},
        {"GPSLatitude", "-10"},
        {"GPSLatitudeRef", "South"},
    };
    for (const auto& [name, value] : kExpected)
        EXPECT_EQ(tags[name], value) << name;
    EXPECT_EQ(tags.count("Artist"), 0u) << "a cleared row removes its tag";

    std::string exiv2 =
        RunToolChecked({tool::kExiv2, "-pa", "-K", "Exif.Image.Make", "-K",
                        "Exif.Photo.DateTimeDigitized", "-K", "Exif.Image.ImageDescription", path});
    EXPECT_NE(exiv2.find("Niçoise"), std::string::npos) << exiv2;
    EXPECT_NE(exiv2.find("2012:10:28 09:08:08"), std::string::npos) << exiv2;
    EXPECT_NE(exiv2.find("Köln at dusk"), std::string::npos) << exiv2;

    EXPECT_EQ(ImageData(FileBytes(path)), ImageData(before));
    std::set<std::string> warningsAfter = ValidateWarnings(path);
    // Warnings that vanish are accepted; each one that remains must have been there before the
    // edits.
    for (const std::string& warning : warningsAfter)
        EXPECT_TRUE(warningsBefore.count(warning)) << "new warning: " << warning;
}

// A TIFF file without an Exif directory, in either byte order: the rows that live in the Exif
// directory make one, and the tools read every edit; the pixels stay.
TEST(ExifTagText, EditsWrittenIntoATiffWithoutExifMakeItsExifDirectory) {
    ZoneGuard zone("XXX-1");
    std::string ppm = "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i)
        ppm += {char(i * 3), char(200 - i), char(i % 8 * 30)};
    std::string ppmPath = UniqueTestPath(".ppm");
    ASSERT_TRUE(WriteWholeFile(ppmPath, ppm));
    // One start of ImageMagick writes both files and their pixels, one more reads the pixels
    // after the edits.
    const char* const endians[] = {"lsb", "msb"};
    std::vector<std::string> paths;
    // The order within made matters: the .before pixels are read from the file that the job ahead
    // of them writes. The .after jobs are filled in at the same time but must not run until the
    // edits are done.
    std::vector<MagickJob> made, edited;
    for (const char* endian : endians) {
        paths.push_back(UniqueTestPath(".tif"));
        made.push_back(
            {Argv{ppmPath, "-compress", "none", "-define", std::string("tiff:endian=") + endian},
             paths.back()});
        made.push_back({Argv{paths.back()}, "rgb:" + paths.back() + ".before"});
        edited.push_back({Argv{paths.back()}, "rgb:" + paths.back() + ".after"});
    }
    ASSERT_TRUE(RunMagickBatchChecked(made));
    for (size_t i = 0; i < std::size(endians); ++i) {
        SCOPED_TRACE(endians[i]);
        const std::string& path = paths[i];
        OwnedRecord record(META_TAGS);
        ASSERT_EQ(ReadFile(&record, path, FILETYPE_TIFF), 0u);
        ASSERT_NE(record.tags, nullptr);
        ASSERT_EQ(SubTable(record.tags, 34665), nullptr);
        // Row 0 belongs to the first directory; rows 7 and 9 belong to the Exif directory and
        // force it to be made.
        const std::pair<size_t, std::string> kEdits[] = {
            {0, "Niçoise"}, {7, "2012:10:28 09:08:07"}, {9, "Grüße"}};
        for (const auto& [row, text] : kEdits)
            ASSERT_TRUE(StoreExifEditText(record.tags, kExifEditableTags[row], text));
        ASSERT_EQ(RewriteMetadataFile(path.c_str(), FILETYPE_TIFF, &record, 0), 0u);

        std::string out =
            RunToolChecked(Argv{tool::kExiftool, "-s3", "-charset", "UTF8"}
                               .Options("-IFD0:Make -ExifIFD:DateTimeOriginal -ExifIFD:UserComment")
                               .Add(path));
        // exiftool prints the bare values in the order asked for, and the group names in front of
        // the tags make sure that each sits in the right directory.
        EXPECT_EQ(out, "Niçoise\n2012:10:28 09:08:07\nGrüße\n");
        std::string exiv2 =
            RunToolChecked({tool::kExiv2, "-pa", "-K", "Exif.Photo.DateTimeOriginal", "-K",
                            "Exif.Image.Make", path});
        EXPECT_NE(exiv2.find("2012:10:28 09:08:07"), std::string::npos) << exiv2;
        EXPECT_NE(exiv2.find("Niçoise"), std::string::npos) << exiv2;
    }
    ASSERT_TRUE(RunMagickBatchChecked(edited));
    // The decoded samples are compared, not the TIFF files, because the rewrite changes the file
    // around them.
    for (size_t i = 0; i < std::size(endians); ++i)
        EXPECT_EQ(FileBytes(paths[i] + ".after"), FileBytes(paths[i] + ".before")) << endians[i];
}

} // namespace exif_tag_text_test
} // namespace
