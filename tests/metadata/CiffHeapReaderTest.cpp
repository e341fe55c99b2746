/*
 * Builds camera raw files in memory, has ReadMetadata turn them into tags, and compares the tags
 * with values worked out by hand or printed by exiftool and exiv2. A test describes a heap as
 * HeapRecord values, CrwFile lays them out behind a header, and ReadRaw hands the bytes to the
 * reader. SubTable and FindTag then locate the tags, and small accessors decode them, turning an
 * absent tag into a value that no present tag is expected to have. The last tests cover the number
 * helpers and other raw containers.
 */
#include "metadata/CiffHeapReader.h"

#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "metadata/MetadataFile.h"
#include "metadata/MetadataReader.h"
#include "tests/metadata/MetadataTestSupport.h"
#include "tests/support/OracleTools.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <vector>

namespace {
namespace ciff_heap_reader_test {

constexpr int32_t LE = BYTE_ORDER_LITTLE;

// Bit 0x4000 of type is tested first and puts the data into the table row itself. Otherwise a
// non-empty sub wins, and data is ignored.
struct HeapRecord {
    HeapRecord(uint16_t t, std::string d, std::vector<HeapRecord> s = {})
        : type(t), data(std::move(d)), sub(std::move(s)) {}
    uint16_t type;
    std::string data;            // the data, or the 8 in-record bytes with bit 0x4000
    std::vector<HeapRecord> sub; // a sub-heap's records when type marks one
};

// A little-endian heap: the data, the record table, and the table's offset in the last 4 bytes.
std::string Heap(const std::vector<HeapRecord>& records) {
    std::string data, table = U16(uint32_t(records.size()), LE);
    for (const HeapRecord& r : records) {
        if (r.type & 0x4000) {
            // Zeros fill the field so that each row stays 10 bytes long. More than 8 bytes would
            // wrap the unsigned subtraction and make the string constructor throw.
            table += U16(r.type, LE) + r.data + std::string(8 - r.data.size(), '\0');
            continue;
        }
        // The recursive call starts with empty data of its own, so offsets inside a sub-heap count
        // from the sub-heap's start, not from the outer heap's.
        std::string payload = r.sub.empty() ? r.data : Heap(r.sub);
        table +=
            U16(r.type, LE) + U32(uint32_t(payload.size()), LE) + U32(uint32_t(data.size()), LE);
        data += payload;
        // The row already holds the unpadded size; the zero byte only moves the next record to an
        // even offset. A 13-byte text is recorded as 13, and the record after it starts at 14.
        if (data.size() & 1)
            data += '\0';
    }
    return data + table + U32(uint32_t(data.size()), LE);
}

// The header is 2 + 4 + 8 + 2 + 2 + 8 = 26 bytes long, the number stored in its second field, and
// the heap runs from there to the end of the file.
std::string CrwFile(const std::vector<HeapRecord>& records) {
    return "II" + U32(26, LE) + "HEAPCCDR" + U16(1, LE) + U16(2, LE) + std::string(8, '\0') +
           Heap(records);
}

// Negative values wrap to 16-bit two's complement: -16 is stored as 0xFFF0.
std::string Shorts(const std::vector<int>& values) {
    std::string bytes;
    for (int v : values)
        bytes += U16(uint16_t(v), LE);
    return bytes;
}

// The stream is attached for reading only, hence the cast, and lives no longer than the call, so a
// temporary string may be passed. Returns the reader's code, 0 for success; after a failure the
// record can still hold tags.
uint32_t ReadRaw(MetadataRecord* record, const std::string& bytes) {
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(bytes.data()), int64_t(bytes.size()), GENERIC_READ, 0);
    return ReadMetadata(record, &stream, FILETYPE_CAMERA_RAW, 0);
}

// Returns exactly count bytes, so expectations must spell out a stored NUL.
std::string Ascii(MetadataTag* entry) {
    if (entry == nullptr)
        return "(absent)";
    return ValueBytes(entry, entry->count);
}

uint32_t Short(MetadataTag* entry) {
    if (entry == nullptr)
        return 0x10000;
    uint16_t v;
    std::memcpy(&v, entry->inlineValue, 2);
    return v;
}

// The numerator is widened to 64 bits to hold both kinds: 0xFFFFFFFF is -1 in a signed rational
// and 4294967295 in an unsigned one. An absent tag gives -1 over 0.
std::pair<int64_t, uint32_t> Rational(MetadataTag* entry) {
    if (entry == nullptr)
        return {-1, 0};
    uint32_t pair[2];
    std::memcpy(pair, entry->inlineValue, 8);
    return {entry->type == FIELD_SRATIONAL ? int64_t(int32_t(pair[0])) : int64_t(pair[0]), pair[1]};
}

TEST(ReadCiffHeap, ConvertsTheRecordsItKnows) {
    // Shot information: aperture v4 = 192 (2^3 = 8), shutter v5 = 96 (1/8), bias v6 = -16
    // (-1/2), white balance v7 = 9, FNumber v21 = 64 (2), exposure time v22 = 160 (1/32).
    std::vector<int> shot(34, 0);
    shot[4] = 192, shot[5] = 96, shot[6] = -16, shot[7] = 9, shot[21] = 64, shot[22] = 160;
    // Camera settings: flash 1, zoom 2, contrast 0xFFFF, saturation 1, sharpness 5, ISO 17,
    // metering 4, program 3, maximum aperture 80 (5/2).
    std::vector<int> camera(47, 0);
    camera[4] = 1, camera[12] = 2, camera[13] = -1, camera[14] = 1, camera[15] = 5, camera[16] = 17,
    camera[17] = 4, camera[20] = 3, camera[26] = 80;
    float exposure[3] = {0.0f, -5.0f, 2.8f};
    std::string exposureBytes(reinterpret_cast<const char*>(exposure), 12);
    std::string crw = CrwFile({
        {0x0805, "A description"},
        {0x102A, Shorts(shot)},
        {0x102D, Shorts(camera)},
        {0x1810, U32(3072, LE) + U32(2048, LE) + U32(0, LE) + U32(uint32_t(-90), LE)},
        {0x1818, exposureBytes},
        {0x5029, U16(0, LE) + U16(50, LE)}, // millimetres: the settings give no units
        {0x50B4, U16(1, LE)},
        {0x580B, U32(4294967295u, LE)},
        {0x580E, U32(0, LE)},
        {0x300A, "", {{0x080A, std::string("Canon\0Canon EOS D30\0", 20)}}},
    });
    OwnedRecord record(META_TAGS);
    ASSERT_EQ(ReadRaw(&record, crw), 0u);
    MetadataTagTable* ifd0 = record.tags;
    MetadataTagTable* exif = SubTable(ifd0, 34665);
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(FindTag(ifd0, 34665)->type, FIELD_IFD);
    EXPECT_EQ(Ascii(FindTag(ifd0, 270)), std::string("A description"));
    EXPECT_EQ(FindTag(ifd0, 271)->count, 6u);
    EXPECT_EQ(Ascii(FindTag(ifd0, 271)), std::string("Canon\0", 6));
    EXPECT_EQ(FindTag(ifd0, 272)->count, 14u);
    EXPECT_EQ(Short(FindTag(ifd0, 274)), 8u);
    // Record 0x1818 decides both APEX values here. The shot record alone would give 192 / 32 = 6
    // for the aperture and 96 / 32 = 3 for the shutter, but 2.8 and -5 are expected.
    EXPECT_EQ(Rational(FindTag(exif, 37378)), std::make_pair(int64_t(14), 5u)); // 2.8, exactly
    EXPECT_EQ(Rational(FindTag(exif, 37377)), std::make_pair(int64_t(-5), 1u));
    EXPECT_EQ(Rational(FindTag(exif, 37380)), std::make_pair(int64_t(-1), 2u));
    EXPECT_EQ(Short(FindTag(exif, 41987)), 1u);
    EXPECT_EQ(Rational(FindTag(exif, 33437)), std::make_pair(int64_t(2), 1u));
    EXPECT_EQ(Rational(FindTag(exif, 33434)), std::make_pair(int64_t(1), 32u));
    EXPECT_EQ(Short(FindTag(exif, 37385)), 0x18u);
    EXPECT_EQ(Rational(FindTag(exif, 41988)), std::make_pair(int64_t(4), 1u));
    EXPECT_EQ(Short(FindTag(exif, 41992)), 1u);
    EXPECT_EQ(Short(FindTag(exif, 41993)), 2u);
    EXPECT_EQ(Short(FindTag(exif, 41994)), 0xFFFFu);
    EXPECT_EQ(Short(FindTag(exif, 34855)), 100u);
    EXPECT_EQ(Short(FindTag(exif, 37383)), 6u);
    EXPECT_EQ(Short(FindTag(exif, 34850)), 3u);
    EXPECT_EQ(Rational(FindTag(exif, 37381)), std::make_pair(int64_t(5), 2u));
    EXPECT_EQ(Rational(FindTag(exif, 37386)), std::make_pair(int64_t(50), 1u));
    EXPECT_EQ(Short(FindTag(exif, 40961)), 1u);
    EXPECT_EQ(Ascii(FindTag(exif, 42033)), std::string("4294967295\0", 11));
    EXPECT_EQ(Ascii(FindTag(exif, 36867)), std::string("1970:01:01 00:00:00\0", 20));
    uint32_t width;
    std::memcpy(&width, FindTag(exif, 40962)->inlineValue, 4);
    EXPECT_EQ(width, 3072u);
}

// Thirteen settings end at index 12, the zoom, so contrast, ISO and the others behind it must
// yield no tag; the count of 4 shows that none was made.
TEST(ReadCiffHeap, ShortRecordsSetOnlyTheTagsTheirSizeCovers) {
    std::vector<int> camera(13, 0);
    camera[4] = 6, camera[12] = 1;
    struct Case {
        std::string info;
        uint32_t orientation;
    };
    // The fourth number is a rotation in degrees: -270 is the same turn as 90 and gives 6, while
    // 45 is no quarter turn and gives 1. The last record ends after width and height, so no
    // orientation is made and Short returns 0x10000.
    for (const Case& c : {Case{U32(1, LE) + U32(2, LE) + U32(0, LE) + U32(45, LE), 1},
                          Case{U32(1, LE) + U32(2, LE) + U32(0, LE) + U32(180, LE), 3},
                          Case{U32(1, LE) + U32(2, LE) + U32(0, LE) + U32(uint32_t(-270), LE), 6},
                          Case{U32(1, LE) + U32(2, LE), 0x10000}}) {
        OwnedRecord record(META_TAGS);
        ASSERT_EQ(ReadRaw(&record, CrwFile({{0x102D, Shorts(camera)},
                                            {0x1810, c.info},
                                            {0x080A, std::string("Canon\0", 6)}})),
                  0u);
        MetadataTagTable* exif = SubTable(record.tags, 34665);
        EXPECT_EQ(exif->count, 4u); // flash, zoom, width, height
        EXPECT_EQ(Short(FindTag(exif, 37385)), 0x40u);
        EXPECT_EQ(Rational(FindTag(exif, 41988)), std::make_pair(int64_t(2), 1u));
        EXPECT_EQ(Short(FindTag(record.tags, 274)), c.orientation);
        EXPECT_EQ(FindTag(record.tags, 272), nullptr); // a make alone leaves the model absent
    }
}

// An absent tag becomes -1 over 0, minus infinity in double, which fails a comparison without
// stopping the program.
double RationalValue(MetadataTag* entry) {
    std::pair<int64_t, uint32_t> r = Rational(entry);
    return double(r.first) / r.second;
}

TEST(ReadCiffHeap, ShotInformationGivesApexValuesThatAgreeWithTheFNumberAndSeconds) {
    // The camera's aperture and shutter steps, 1/32 of an APEX unit each, stored twice in the
    // record: as the values ApertureValue and ShutterSpeedValue come from, and as the ones
    // FNumber and ExposureTime come from.
    struct Case {
        const char* name;
        int aperture;
        int shutter;
    };
    // In the second case 101 / 32 = 3.15625 gives about f/2.99, and -40 / 32 = -1.25 gives 2^1.25,
    // about 2.38 s. The last gives 2^(10/2) = 32 and 2^-13 = 1/8192.
    for (const Case& c : {Case{"f/8 at 1/8 s", 192, 96}, Case{"between stops, 2.4 s", 101, -40},
                          Case{"f/1 at 1 s", 0, 0}, Case{"f/32 at 1/8192 s", 320, 416}}) {
        SCOPED_TRACE(c.name);
        std::vector<int> shot(34, 0);
        shot[4] = shot[21] = c.aperture;
        shot[5] = shot[22] = c.shutter;
        OwnedRecord record(META_TAGS);
        ASSERT_EQ(ReadRaw(&record, CrwFile({{0x102A, Shorts(shot)}})), 0u);
        MetadataTagTable* exif = SubTable(record.tags, 34665);
        MetadataTag* av = FindTag(exif, 37378);
        MetadataTag* tv = FindTag(exif, 37377);
        ASSERT_NE(av, nullptr);
        ASSERT_NE(tv, nullptr);
        EXPECT_EQ(av->type, FIELD_RATIONAL);
        EXPECT_EQ(tv->type, FIELD_SRATIONAL);
        double apertureValue = RationalValue(av);
        double shutterSpeedValue = RationalValue(tv);
        // Thirty-seconds are exact in binary, so equality holds without a tolerance. The f-number
        // and seconds can be irrational powers of two rounded to a fraction, hence the relative
        // 1e-6 below.
        EXPECT_EQ(apertureValue, c.aperture / 32.0);
        EXPECT_EQ(shutterSpeedValue, c.shutter / 32.0);
        // The Exif definitions: FNumber = 2^(Av / 2), ExposureTime = 2^-Tv.
        double fNumber = std::pow(2.0, apertureValue / 2);
        double seconds = std::pow(2.0, -shutterSpeedValue);
        EXPECT_NEAR(RationalValue(FindTag(exif, 33437)), fNumber, 1e-6 * fNumber);
        EXPECT_NEAR(RationalValue(FindTag(exif, 33434)), seconds, 1e-6 * seconds);
    }
}

// Index 25 holds the focal units. With 25 values or fewer the record ends before it, and
// focalUnits is dropped.
HeapRecord CameraSettings(int focalUnits, size_t values) {
    std::vector<int> settings(values, 0);
    if (values > 25)
        settings[25] = focalUnits;
    return HeapRecord(0x102D, Shorts(settings));
}

// The length is the stored 224 divided by the units: 224 / 32 = 7, while 224 / 3 stays a fraction.
// Missing units and units of 0 both leave it undivided.
TEST(ReadCiffHeap, FocalLengthIsTheStoredValueInTheUnitsTheCameraSettingsGive) {
    // Lens type, focal length, focal-plane width and height.
    HeapRecord focal(0x5029, U16(2, LE) + U16(224, LE) + U16(1000, LE) + U16(700, LE));
    struct Case {
        const char* name;
        std::vector<HeapRecord> records;
        std::pair<int64_t, uint32_t> focalLength;
    };
    for (const Case& c : {
             // The settings follow the focal record in one case and precede it in another, so the
             // result must not depend on which the reader meets first.
             Case{"no settings: millimetres", {focal}, {224, 1}},
             Case{"32 units per mm, given after it", {focal, CameraSettings(32, 47)}, {7, 1}},
             Case{"3 units per mm, in a sub-heap before it",
                  {{0x0805, "A description"}, {0x300B, "", {CameraSettings(3, 47)}}, focal},
                  {224, 3}},
             Case{"units 0", {focal, CameraSettings(0, 47)}, {224, 1}},
             Case{"settings that end before the units", {CameraSettings(32, 25), focal}, {224, 1}},
         }) {
        SCOPED_TRACE(c.name);
        OwnedRecord record(META_TAGS);
        ASSERT_EQ(ReadRaw(&record, CrwFile(c.records)), 0u);
        MetadataTagTable* exif = SubTable(record.tags, 34665);
        EXPECT_EQ(Rational(FindTag(exif, 37386)), c.focalLength);
        // The focal-plane sizes hold true only for some models; no tag is made from them.
        EXPECT_EQ(FindTag(exif, 41486), nullptr);
        EXPECT_EQ(FindTag(exif, 41487), nullptr);
    }
}

// exiftool's numeric values of the tags named (with their groups) in tags, by tag name.
std::map<std::string, double> ExiftoolNumbers(const std::string& tags, const std::string& path) {
    std::string output =
        RunToolChecked(Argv{tool::kExiftool, "-n", "-s", "-a"}.Options(tags).Add(path));
    std::map<std::string, double> values;
    std::istringstream lines(output);
    // A value that is not a number leaves the stream failed and ends the loop, so later tags are
    // missing from the map. A repeated name keeps its last value.
    for (std::string name, colon; lines >> name >> colon;) {
        double value = NAN;
        lines >> value;
        values[name] = value;
    }
    return values;
}

TEST(MetadataInterop, CanonHeapValuesAgreeWithExiftoolAndSurviveAJpegRewrite) {
    // A PowerShot-like heap: target aperture and shutter between stops and a long exposure,
    // the FNumber and exposure time the camera took, 32 focal units per millimetre.
    std::vector<int> shot(34, 0);
    shot[4] = 101, shot[5] = -40, shot[21] = 112, shot[22] = 192;
    std::string crw = CrwFile({
        {0x300A, "", {{0x080A, std::string("Canon\0Canon PowerShot G2\0", 25)}}},
        {0x300B,
         "",
         {{0x102A, Shorts(shot)},
          CameraSettings(32, 47),
          {0x5029, U16(2, LE) + U16(224, LE) + U16(0, LE) + U16(0, LE)}}},
    });
    std::string crwPath = UniqueTestPath(".crw");
    ASSERT_TRUE(WriteWholeFile(crwPath, crw));
    std::map<std::string, double> camera = ExiftoolNumbers(
        "-Canon:TargetAperture -Canon:TargetExposureTime -Canon:FNumber -Canon:ExposureTime "
        "-Canon:FocalLength",
        crwPath);
    // The lookups below use operator[], which would supply 0 for a missing tag; the size check
    // catches that first, here and for the JPEG file.
    ASSERT_EQ(camera.size(), 5u);

    OwnedRecord record(META_TAGS);
    ASSERT_EQ(ReadRaw(&record, crw), 0u);
    MetadataTagTable* exif = SubTable(record.tags, 34665);
    auto expectNear = [](double ours, double theirs) {
        EXPECT_NEAR(ours, theirs, 1e-6 * std::fabs(theirs));
    };
    // The APEX values by the Exif definitions give what exiftool makes of the camera's steps.
    expectNear(std::pow(2.0, RationalValue(FindTag(exif, 37378)) / 2), camera["TargetAperture"]);
    expectNear(std::pow(2.0, -RationalValue(FindTag(exif, 37377))), camera["TargetExposureTime"]);
    expectNear(RationalValue(FindTag(exif, 33437)), camera["FNumber"]);
    expectNear(RationalValue(FindTag(exif, 33434)), camera["ExposureTime"]);
    EXPECT_EQ(RationalValue(FindTag(exif, 37386)), camera["FocalLength"]);

    // The record written into a JPEG file of its own: exiftool turns the APEX values back into
    // the f-number and seconds, and exiv2 reads them as stored.
    std::string ppmPath = UniqueTestPath(".ppm");
    std::string jpegPath = UniqueTestPath(".jpg");
    ASSERT_TRUE(WriteWholeFile(ppmPath, "P6\n2 2\n255\n" + std::string(12, '\x80')));
    ToolRun cjpeg = RunProgram({tool::kCjpeg, "-outfile", jpegPath, ppmPath});
    ASSERT_TRUE(cjpeg.Succeeded()) << cjpeg.Describe();
    ASSERT_EQ(RewriteMetadataFile(jpegPath.c_str(), FILETYPE_JPEG, &record, 0), 0u);
    std::map<std::string, double> written =
        ExiftoolNumbers("-ExifIFD:ApertureValue -ExifIFD:ShutterSpeedValue -ExifIFD:FNumber "
                        "-ExifIFD:ExposureTime -ExifIFD:FocalLength",
                        jpegPath);
    ASSERT_EQ(written.size(), 5u);
    expectNear(written["ApertureValue"], camera["TargetAperture"]);
    expectNear(written["ShutterSpeedValue"], camera["TargetExposureTime"]);
    expectNear(written["FNumber"], camera["FNumber"]);
    expectNear(written["ExposureTime"], camera["ExposureTime"]);
    EXPECT_EQ(written["FocalLength"], camera["FocalLength"]);
    ToolRun exiv2 =
        RunProgram(Argv{tool::kExiv2}
                       .Options("-q -Pv -K Exif.Photo.ApertureValue "
                                "-K Exif.Photo.ShutterSpeedValue -K Exif.Photo.FocalLength")
                       .Add(jpegPath));
    ASSERT_TRUE(exiv2.Succeeded()) << exiv2.Describe();
    // exiv2 prints the fractions themselves: -40/32 reduces to -5/4, 101/32 is already in lowest
    // terms, and 224/32 is 7/1.
    EXPECT_EQ(exiv2.out, "-5/4\n101/32\n7/1\n"); // in tag order: 37377, 37378, 37386
}

TEST(ReadCiffHeap, EndsOnlyRealLoopsAndRefusesMalformedHeaps) {
    // A table count above 100.
    std::string crowded = "II" + U32(26, LE) + "HEAPCCDR" + std::string(12, '\0') + U16(101, LE) +
                          std::string(1010, '\0') + U32(0, LE);
    OwnedRecord record(META_TAGS);
    EXPECT_EQ(ReadRaw(&record, crowded), ERR_UNSUPPORTED);
    // A sub-heap that is its parent: offset 0 and the parent's whole size.
    std::string heap = Heap({{0x0805, "Hello"}});
    std::string looping = heap.substr(0, heap.size() - 4);
    uint16_t count = 2;
    looping.replace(6, 2, U16(count, LE));
    looping += U16(0x300A, LE) + U32(uint32_t(looping.size() + 10 + 4), LE) + U32(0, LE);
    looping += U32(6, LE);
    OwnedRecord loop(META_TAGS);
    // The loop ends the reading with code 1, yet the description stays in the record.
    EXPECT_EQ(ReadRaw(&loop, "II" + U32(26, LE) + "HEAPCCDR" + std::string(12, '\0') + looping),
              1u);
    EXPECT_EQ(Ascii(FindTag(loop.tags, 270)), std::string("Hello"));
    // A sub-heap whose data come first in its parent starts where the parent does, and is
    // read all the same.
    OwnedRecord leading(META_TAGS);
    // Offset 0 alone is no sign of a loop: this sub-heap has 22 bytes in a parent of 38.
    EXPECT_EQ(ReadRaw(&leading, CrwFile({{0x300A, "", {{0x0805, "Hello"}}}})), 0u);
    EXPECT_EQ(Ascii(FindTag(leading.tags, 270)), std::string("Hello"));
    // Data beyond the heap are passed over, not read.
    std::string far = CrwFile({{0x0805, "Hello"}});
    // Going back 4 bytes for the table offset and 10 for the only row, then 2 forward past the
    // type, reaches the size field.
    far.replace(far.size() - 4 - 10 + 2, 4, U32(0x7FFFFFFF, LE));
    OwnedRecord beyond(META_TAGS);
    EXPECT_EQ(ReadRaw(&beyond, far), 0u);
    EXPECT_EQ(FindTag(beyond.tags, 270), nullptr);
}

TEST(RationalFromFloat, GivesTheSimplestFractionOfTheValue) {
    struct Case {
        double value;
        int64_t numerator;
        uint32_t denominator;
    };
    // 0.008f and 2.8f are not exact in binary, yet give 1/125 and 14/5, not the long fraction of
    // the stored bits. The numerator takes the sign, NaN becomes 0/1, and a value too large for 32
    // bits is held at 4294967295.
    for (const Case& c :
         {Case{2.5, 5, 2}, Case{0.008f, 1, 125}, Case{2.8f, 14, 5}, Case{5.6f, 28, 5},
          Case{-0.6875, -11, 16}, Case{3.0, 3, 1}, Case{NAN, 0, 1}, Case{1e12, 4294967295, 1}}) {
        SCOPED_TRACE(c.value);
        int64_t numerator;
        uint32_t denominator;
        RationalFromFloat(&numerator, &denominator, c.value);
        EXPECT_EQ(numerator, c.numerator);
        EXPECT_EQ(denominator, c.denominator);
    }
}

// The result counts digits without the NUL, which takes one place of the buffer: size 4 leaves
// room for 123 out of 12345. Size 0 has no room even for the NUL and gives -1.
TEST(FormatUnsignedDecimal, KeepsTheLeadingDigitsThatFit) {
    char buffer[16];
    EXPECT_EQ(FormatUnsignedDecimal(buffer, 16, 4294967295u), 10);
    EXPECT_STREQ(buffer, "4294967295");
    EXPECT_EQ(FormatUnsignedDecimal(buffer, 4, 12345), 3);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(FormatUnsignedDecimal(buffer, 0, 1), -1);
}

TEST(ReadRawMetadata, FindsTheTiffStructureInsideEachContainer) {
    TiffBytes tiff(BYTE_ORDER_BIG);
    tiff.SetFirst(tiff.AddIfd({{271, FIELD_ASCII, 6, "Maker"}, {272, FIELD_ASCII, 8, "Model 1"}}));
    // The segment length counts itself and the 6 bytes of Exif header but not the two markers: 2 +
    // 6 + the TIFF size.
    const std::string jpegExif =
        "\xFF\xD8\xFF\xE1" + U16(uint32_t(tiff.bytes.size() + 8)) + std::string("Exif\0\0", 6);
    // Name and filler take 84 bytes; the number 100 and 12 more zeros fill up to byte 100, where
    // the JPEG data begin, so the number is their offset.
    std::string fuji = "FUJIFILM" + std::string(76, '\0') + U32(100) + std::string(12, '\0') +
                       jpegExif + tiff.bytes;
    // The outer length covers the whole PRD block (8 + 8) and the 8-byte head of TTW before the
    // TIFF data.
    std::string minolta = std::string("\0MRM", 4) + U32(uint32_t(16 + 8 + tiff.bytes.size())) +
                          std::string("\0PRD", 4) + U32(8) + std::string(8, '\0') +
                          std::string("\0TTW", 4) + U32(uint32_t(tiff.bytes.size())) + tiff.bytes;
    struct Case {
        const char* name;
        std::string bytes;
        bool tagged;
    };
    for (const Case& c :
         {Case{"plain", tiff.bytes, true}, Case{"Fujifilm", fuji, true},
          Case{"Minolta", minolta, true},
          Case{"Minolta area claimed past the data",
               std::string("\0MRM", 4) + U32(0xFFFFFFF0) + std::string(8, '\0'), false},
          Case{"IIII in the header", tiff.bytes.substr(0, 20) + "IIII", false},
          Case{"other", "not a raw file at all", false}}) {
        SCOPED_TRACE(c.name);
        OwnedRecord record(META_TAGS);
        // Finding no tags is not an error: the call must return 0 in each case, and partsPresent
        // tells whether there were tags.
        ASSERT_EQ(ReadRaw(&record, c.bytes), 0u);
        EXPECT_EQ((record.partsPresent & META_TAGS) != 0, c.tagged);
        if (c.tagged) {
            EXPECT_EQ(Ascii(FindTag(record.tags, 272)), std::string("Model 1\0", 8));
        }
    }
}

} // namespace ciff_heap_reader_test
} // namespace
