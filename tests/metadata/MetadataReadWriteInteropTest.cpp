// The metadata reader and the rewrites checked against exiftool and exiv2 on files that exiftool
// itself tags: every value the record holds is what exiftool prints with -n, and after a rewrite
// the tools read the edited values, exiftool's validation finds nothing new, and the image data
// are unchanged byte for byte.
#include "core/Arrays.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "metadata/IptcData.h"
#include "metadata/JpegSegmentWriter.h"
#include "metadata/MetadataFile.h"
#include "metadata/MetadataReader.h"
#include "platform/win32/WinError.h"
#include "tests/metadata/MetadataTestSupport.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace metadata_read_write_interop_test {

// A small but well-formed ICC profile: the header and one white-point tag.
std::string IccProfile() {
    std::string p(164, '\0');
    auto put32 = [&p](size_t at, uint32_t v) { PatchBe32(p, at, v); };
    put32(0, 164);
    p.replace(4, 4, "none");
    put32(8, 0x02100000);
    p.replace(12, 4, "mntr");
    p.replace(16, 4, "RGB ");
    p.replace(20, 4, "XYZ ");
    p.replace(36, 4, "acsp");
    put32(68, 63190);
    put32(72, 65536);
    put32(76, 54061);
    put32(128, 1);
    p.replace(132, 4, "wtpt");
    put32(136, 144);
    put32(140, 20);
    p.replace(144, 4, "XYZ ");
    put32(152, 63190);
    put32(156, 65536);
    put32(160, 54061);
    return p;
}

enum class Kind { Jpeg, TiffLittle, TiffBig, Psd };

struct Fixture {
    Kind kind;
    std::string path;
    FileType type() const {
        return kind == Kind::Jpeg  ? FILETYPE_JPEG
               : kind == Kind::Psd ? FILETYPE_PSD
                                   : FILETYPE_TIFF;
    }
};

// An 8 x 8 RGB picture as a PPM file; its path.
std::string WritePpm() {
    std::string ppm = "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i)
        ppm += {char(i * 4), char(255 - i * 4), char(i % 8 * 32)};
    std::string ppmPath = UniqueTestPath(".ppm");
    EXPECT_TRUE(WriteWholeFile(ppmPath, ppm));
    return ppmPath;
}

// The picture of WritePpm as JPEG (cjpeg) or TIFF (ImageMagick, in either byte order), one file
// of each kind, all tagged by one start of exiftool.
std::vector<Fixture> MakeFixtures(const std::vector<Kind>& kinds) {
    std::string ppmPath = WritePpm();
    std::string iccPath = UniqueTestPath(".icc");
    EXPECT_TRUE(WriteWholeFile(iccPath, IccProfile()));
    std::vector<Fixture> fixtures;
    Argv tag = Argv{tool::kExiftool}
                   .Options("-q -overwrite_original -DateTimeOriginal='2024:05:06 07:08:09' "
                            "-ModifyDate='2024:05:07 08:09:10' -ExposureTime=1/250 "
                            "-FNumber=2.8 -ISO=400 -ExposureCompensation=-0.7 "
                            "-GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 "
                            "-GPSLongitudeRef=E -GPSAltitude=35 -Orientation#=6 "
                            "-ImageDescription='An ASCII comment' "
                            "-UserComment='An undefined comment' -IPTC:Keywords=harbour "
                            "-IPTC:Keywords=dusk -IPTC:Caption-Abstract='A quiet harbour' "
                            "-XMP-dc:Title='Harbour at dusk'")
                   .Add("-ICC_Profile<=" + iccPath);
    // ImageMagick writes all of its files in one start.
    std::vector<MagickJob> magick;
    for (Kind kind : kinds) {
        Fixture fixture{kind, UniqueTestPath(kind == Kind::Jpeg  ? ".jpg"
                                             : kind == Kind::Psd ? ".psd"
                                                                 : ".tif")};
        if (kind == Kind::Jpeg) {
            ToolRun run =
                RunProgram({tool::kCjpeg, "-outfile", fixture.path, ppmPath}, ErrorOutput::Merged);
            EXPECT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
        } else if (kind == Kind::Psd) {
            magick.push_back({Argv{ppmPath}, fixture.path});
        } else {
            magick.push_back({Argv{ppmPath, "-compress", "none", "-define",
                                   kind == Kind::TiffBig ? "tiff:endian=msb" : "tiff:endian=lsb"},
                              fixture.path});
        }
        tag.Add(fixture.path);
        fixtures.push_back(fixture);
    }
    if (!magick.empty()) {
        EXPECT_TRUE(RunMagickBatchChecked(magick));
    }
    ToolRun run = RunProgram(tag, ErrorOutput::Merged);
    EXPECT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
    return fixtures;
}

struct ExiftoolValue {
    std::string name;
    std::string value;
};

// exiftool's numeric values of the TIFF-structured tags by group and tag number.
Argv ExiftoolTagsCommand(const std::string& path) {
    return Argv{}.Options("-D -n -G1 -a -s -IFD0:all -ExifIFD:all -GPS:all").Add(path);
}

// The tags of ExiftoolTagsCommand's output.
std::map<std::pair<std::string, int>, ExiftoolValue> ParseExiftoolTags(const std::string& output) {
    std::map<std::pair<std::string, int>, ExiftoolValue> tags;
    static const std::regex line(R"(^\[(\w+)\]\s+(\d+) (\w+)\s*: (.*)$)");
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            tags[{m[1], std::stoi(m[2])}] = {m[3], m[4]};
    }
    return tags;
}

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    for (double v; in >> v;)
        numbers.push_back(v);
    return numbers;
}

// Checks one entry of the record against exiftool's value.
void ExpectSameValue(const std::string& group, const MetadataTag& entry,
                     const std::string& theirs) {
    SCOPED_TRACE(group + " tag " + std::to_string(entry.tag) + ", exiftool: " + theirs);
    ASSERT_TRUE(entry.flags & (TAG_INLINE | TAG_HEAP));
    const uint8_t* bytes =
        (entry.flags & TAG_HEAP) ? static_cast<const uint8_t*>(entry.value) : entry.inlineValue;
    auto u16 = [bytes](uint32_t i) {
        uint16_t v;
        std::memcpy(&v, bytes + 2 * i, 2);
        return v;
    };
    auto u32 = [bytes](uint32_t i) {
        uint32_t v;
        std::memcpy(&v, bytes + 4 * i, 4);
        return v;
    };
    std::string ours;
    switch (entry.type) {
    case FIELD_ASCII:
        ours.assign(reinterpret_cast<const char*>(bytes), strnlen((const char*)bytes, entry.count));
        EXPECT_EQ(ours, theirs);
        return;
    case FIELD_BYTE:
    case FIELD_SHORT:
    case FIELD_LONG:
        for (uint32_t i = 0; i < entry.count; ++i) {
            uint32_t v = entry.type == FIELD_BYTE    ? bytes[i]
                         : entry.type == FIELD_SHORT ? u16(i)
                                                     : u32(i);
            ours += (i ? " " : "") + std::to_string(v);
        }
        EXPECT_EQ(ours, theirs);
        return;
    case FIELD_RATIONAL:
    case FIELD_SRATIONAL: {
        std::vector<double> values;
        for (uint32_t i = 0; i < entry.count; ++i) {
            double n = entry.type == FIELD_SRATIONAL ? double(int32_t(u32(2 * i))) : u32(2 * i);
            double d =
                entry.type == FIELD_SRATIONAL ? double(int32_t(u32(2 * i + 1))) : u32(2 * i + 1);
            values.push_back(n / d);
        }
        // exiftool gives GPS positions in decimal degrees.
        if (group == "GPS" && values.size() == 3 && (entry.tag == 2 || entry.tag == 4))
            values = {values[0] + values[1] / 60 + values[2] / 3600};
        std::vector<double> numbers = Numbers(theirs);
        ASSERT_EQ(numbers.size(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], numbers[i], 1e-9 * std::max(1.0, std::fabs(numbers[i])));
        return;
    }
    case FIELD_UNDEFINED:
        if (entry.tag == 37510) { // UserComment: an 8-byte character code, then the text
            ASSERT_GE(entry.count, 8u);
            ours.assign(reinterpret_cast<const char*>(bytes) + 8, entry.count - 8);
            EXPECT_EQ(ours, theirs);
        } else if (entry.tag == 37121) { // ComponentsConfiguration
            for (uint32_t i = 0; i < entry.count; ++i)
                ours += (i ? " " : "") + std::to_string(bytes[i]);
            EXPECT_EQ(ours, theirs);
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), entry.count), theirs);
        }
        return;
    default:
        ADD_FAILURE() << "type " << entry.type << " not in the fixtures";
    }
}

std::string Block(const uint8_t* data, uint32_t length) {
    return std::string(reinterpret_cast<const char*>(data), length);
}

constexpr uint32_t kAllParts = META_TAGS | META_XMP | META_IPTC | META_ICC_PROFILE;

uint32_t ReadFile(const Fixture& fixture, MetadataRecord* record) {
    CFileByteStream stream;
    if (!stream.Open(fixture.path.c_str(), GENERIC_READ))
        return stream.error;
    return ReadMetadata(record, &stream, fixture.type(), 0);
}

std::vector<std::string> IptcTexts(const MetadataRecord& record, uint32_t dataset) {
    IptcData index;
    EXPECT_EQ(ParseIptcBlock(&index, &record), 0u);
    std::vector<std::string> texts;
    for (int32_t i = 0; index.lists[1] != nullptr && i < index.lists[1]->count; ++i) {
        auto* item = static_cast<IptcDataset*>(RecordArrayAt(index.lists[1], i));
        if (item->dataset == dataset)
            texts.push_back(DecodeIptcText(&index, item->data, item->size));
    }
    FreeIptcData(&index);
    return texts;
}

std::string Join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

// Every tag value of the record against exiftool; every tag of the record is one exiftool
// lists. The number of values compared.
size_t ExpectTagsMatch(const MetadataRecord& record,
                       const std::map<std::pair<std::string, int>, ExiftoolValue>& theirs) {
    EXPECT_TRUE(record.partsPresent & META_TAGS);
    size_t compared = 0;
    std::function<void(const std::string&, const MetadataTagTable*)> compare =
        [&](const std::string& group, const MetadataTagTable* table) {
            for (uint32_t i = 0; i < table->count; ++i) {
                const MetadataTag& entry = table->entries[i];
                if (entry.flags & TAG_NESTED) {
                    const char* sub = entry.tag == 34665 ? "ExifIFD" : "GPS";
                    compare(sub, static_cast<const MetadataTagTable*>(entry.value));
                    continue;
                }
                auto found = theirs.find({group, entry.tag});
                ASSERT_NE(found, theirs.end())
                    << group << " tag " << entry.tag << " not in exiftool";
                ExpectSameValue(group, entry, found->second.value);
                ++compared;
            }
        };
    if (record.partsPresent & META_TAGS)
        compare("IFD0", record.tags);
    return compared;
}

// The exiftool commands whose outputs ExpectRecordMatches compares, in its order.
std::vector<Argv> RecordCommands(const std::string& path) {
    return {ExiftoolTagsCommand(path),
            {"-b", "-XMP", path},
            {"-b", "-ICC_Profile", path},
            {"-n", "-s3", "-sep", ", ", "-IPTC:Keywords", path},
            {"-n", "-s3", "-IPTC:Caption-Abstract", path}};
}

// The tags as above, and the XMP, ICC and IPTC blocks of the exiftool-tagged fixtures, against
// the outputs of RecordCommands from `theirs` on.
void ExpectRecordMatches(const MetadataRecord& record, const ExiftoolOutput* theirs,
                         const std::string& errors) {
    EXPECT_EQ(theirs[0].status, 0) << errors << "\n" << theirs[0].out;
    EXPECT_GE(ExpectTagsMatch(record, ParseExiftoolTags(theirs[0].out)), 15u);
    // The blocks, byte for byte.
    ASSERT_TRUE(record.partsPresent & META_XMP);
    EXPECT_EQ(theirs[1].status, 0) << errors;
    EXPECT_EQ(Block(record.xmp, record.xmpLength), theirs[1].out);
    // JPEG files keep their profile in APP2 segments, which the reader leaves to the codec.
    if (record.partsPresent & META_ICC_PROFILE) {
        EXPECT_EQ(theirs[2].status, 0) << errors;
        EXPECT_EQ(Block(record.iccProfile, record.iccProfileLength), theirs[2].out);
    }
    EXPECT_EQ(Join(IptcTexts(record, 25)) + "\n", theirs[3].out) << errors;
    EXPECT_EQ(Join(IptcTexts(record, 120)) + "\n", theirs[4].out) << errors;
}

// exiftool's validation: warnings and errors, one per line after a summary.
Argv ValidationCommand(const std::string& path) {
    return {"-validate", "-warning", "-error", "-a", "-s3", path};
}

std::set<std::string> ValidationWarnings(const std::string& output) {
    std::set<std::string> warnings;
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line); // the summary
    while (std::getline(lines, line))
        warnings.insert(line);
    return warnings;
}

// JPEG: everything from the first SOS on, found by walking the segments.
std::string ScanData(const std::string& jpeg) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker == 0xDA)
            return jpeg.substr(at);
        at += 2 + Be16At(jpeg, at + 2);
    }
    ADD_FAILURE() << "no SOS";
    return {};
}

// TIFF: where the strips are, as exiftool finds them.
Argv StripsCommand(const std::string& path) {
    return {"-n", "-s3", "-IFD0:StripOffsets", "-IFD0:StripByteCounts", path};
}

// The image data: a JPEG's from its scan on; a TIFF's strips, wherever StripsCommand's output
// says they are.
std::string ImageData(const Fixture& fixture, const std::string& strips = {}) {
    std::string file;
    EXPECT_TRUE(ReadWholeFile(fixture.path, file));
    if (fixture.kind == Kind::Jpeg)
        return ScanData(file);
    std::istringstream lines(strips);
    std::string offsetsLine, countsLine;
    std::getline(lines, offsetsLine);
    std::getline(lines, countsLine);
    std::vector<double> offsets = Numbers(offsetsLine), counts = Numbers(countsLine);
    EXPECT_EQ(offsets.size(), counts.size());
    EXPECT_FALSE(offsets.empty()) << strips;
    std::string data;
    for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
        data += file.substr(size_t(offsets[i]), size_t(counts[i]));
    return data;
}

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Jpeg:
        return "JPEG";
    case Kind::TiffLittle:
        return "TIFF II";
    case Kind::TiffBig:
        return "TIFF MM";
    default:
        return "PSD";
    }
}

TEST(MetadataInterop, ReadsEveryValueAsExiftoolPrintsIt) {
    const std::vector<Fixture> fixtures =
        MakeFixtures({Kind::Jpeg, Kind::TiffLittle, Kind::TiffBig, Kind::Psd});
    // Every value of every file comes from one start of exiftool.
    std::vector<Argv> commands;
    for (const Fixture& fixture : fixtures)
        for (Argv& command : RecordCommands(fixture.path))
            commands.push_back(std::move(command));
    std::string errors;
    const std::vector<ExiftoolOutput> theirs = RunExiftoolBatch(commands, &errors);
    const size_t perFile = commands.size() / fixtures.size();
    for (size_t n = 0; n < fixtures.size(); ++n) {
        const Fixture& fixture = fixtures[n];
        SCOPED_TRACE(KindName(fixture.kind));
        OwnedRecord record;
        record.partsMask = kAllParts;
        ASSERT_EQ(ReadFile(fixture, &record), 0u);
        ExpectRecordMatches(record, &theirs[n * perFile], errors);
        EXPECT_EQ((record.partsPresent & META_ICC_PROFILE) != 0, fixture.kind != Kind::Jpeg);
        // f/2.8 is kept as the file holds it, not rounded.
        MetadataTag* fNumber = FindTag(SubTable(record.tags, 34665), 33437);
        ASSERT_NE(fNumber, nullptr);
        uint32_t pair[2];
        std::memcpy(pair, fNumber->inlineValue, 8);
        EXPECT_EQ(double(pair[0]) / pair[1], 2.8);
    }
}

TEST(MetadataInterop, RewriteKeepsImageDataAndToolsReadTheEdits) {
    // The files are made, rewritten and read back together, each step's exiftool commands for all
    // of them in one start.
    const std::vector<Fixture> fixtures =
        MakeFixtures({Kind::Jpeg, Kind::TiffLittle, Kind::TiffBig});
    std::vector<Argv> before;
    for (const Fixture& fixture : fixtures) {
        before.push_back(ValidationCommand(fixture.path));
        before.push_back(StripsCommand(fixture.path));
    }
    std::string errors;
    const std::vector<ExiftoolOutput> beforeOutputs = RunExiftoolBatch(before, &errors);
    std::vector<std::string> imagesBefore;
    for (size_t n = 0; n < fixtures.size(); ++n)
        imagesBefore.push_back(ImageData(fixtures[n], beforeOutputs[2 * n + 1].out));

    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(KindName(fixture.kind));
        OwnedRecord record;
        record.partsMask = kAllParts;
        ASSERT_EQ(ReadFile(fixture, &record), 0u);
        // Edits: a new IFD0 tag (the directory grows), a longer and a shorter value, a removed
        // GPS tag, a new keyword in UTF-8, a new XMP packet.
        ASSERT_EQ(SetTagValue(AddMetadataTag(record.tags, 271, 1), FIELD_ASCII, 8, "Orvalix"), 0u);
        ASSERT_EQ(SetTagValue(FindTag(record.tags, 270), FIELD_ASCII, 40,
                              "A much longer ASCII comment than before"),
                  0u);
        MetadataTagTable* exif = SubTable(record.tags, 34665);
        ASSERT_NE(exif, nullptr);
        ASSERT_EQ(SetTagValue(FindTag(exif, 36867), FIELD_ASCII, 20, "2025:01:02 03:04:05"), 0u);
        uint32_t exposure[2] = {1, 500};
        ASSERT_EQ(SetTagValue(FindTag(exif, 33434), FIELD_RATIONAL, 1, exposure), 0u);
        MetadataTagTable* gps = SubTable(record.tags, 34853);
        ASSERT_NE(gps, nullptr);
        FindTag(gps, 6)->count = 0;

        IptcData index;
        ASSERT_EQ(ParseIptcBlock(&index, &record), 0u);
        const std::string keyword = "caf\xC3\xA9";
        IptcDataset item = {25, uint32_t(keyword.size()),
                            reinterpret_cast<const uint8_t*>(keyword.data())};
        ASSERT_GE(RecordArrayInsert(index.lists[1], index.lists[1]->count, &item), 0);
        uint8_t* iptc;
        uint32_t iptcLength;
        ASSERT_EQ(BuildIptcBlock(&iptc, &iptcLength, &index), 0u);
        FreeIptcData(&index);
        std::free(record.iptc);
        record.iptc = iptc;
        record.iptcLength = iptcLength;

        const std::string xmp =
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
            "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
            "<rdf:li xml:lang='x-default'>Pier at dawn</rdf:li></rdf:Alt></dc:title>"
            "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
        std::free(record.xmp);
        record.xmp = static_cast<uint8_t*>(std::malloc(xmp.size()));
        std::memcpy(record.xmp, xmp.data(), xmp.size());
        record.xmpLength = uint32_t(xmp.size());

        ASSERT_EQ(RewriteMetadataFile(fixture.path.c_str(), fixture.type(), &record, 0), 0u);
    }

    // Per file: the edited values, the character set, the validation, the strips, and what
    // the record read back needs.
    std::vector<Argv> after;
    for (const Fixture& fixture : fixtures) {
        after.push_back(Argv{}
                            .Options("-n -s -G1 -a -IFD0:Make -IFD0:ImageDescription "
                                     "-ExifIFD:DateTimeOriginal -ExifIFD:ExposureTime "
                                     "-GPS:GPSAltitude -GPS:GPSLatitude -IPTC:Keywords "
                                     "-IPTC:CodedCharacterSet -XMP-dc:Title -sep ', '")
                            .Add(fixture.path));
        after.push_back({"-s3", "-IPTC:CodedCharacterSet", fixture.path});
        after.push_back(ValidationCommand(fixture.path));
        after.push_back(StripsCommand(fixture.path));
        for (Argv& command : RecordCommands(fixture.path))
            after.push_back(std::move(command));
    }
    const std::vector<ExiftoolOutput> afterOutputs = RunExiftoolBatch(after, &errors);
    const size_t perFile = after.size() / fixtures.size();
    for (size_t n = 0; n < fixtures.size(); ++n) {
        const Fixture& fixture = fixtures[n];
        SCOPED_TRACE(KindName(fixture.kind));
        const ExiftoolOutput* theirs = &afterOutputs[n * perFile];
        std::string output = theirs[0].out;
        ASSERT_EQ(theirs[0].status, 0) << errors << "\n" << output;
        for (const char* expected : {
                 "[IFD0]          Make                            : Orvalix",
                 "[IFD0]          ImageDescription                : A much longer ASCII "
                 "comment than before",
                 "[ExifIFD]       DateTimeOriginal                : 2025:01:02 03:04:05",
                 "[ExifIFD]       ExposureTime                    : 0.002",
                 "[GPS]           GPSLatitude                     : 48.8583",
                 "[IPTC]          Keywords                        : harbour, dusk, caf\xC3\xA9",
                 "[XMP-dc]        Title                           : Pier at dawn",
             })
            EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
        EXPECT_EQ(output.find("GPSAltitude"), std::string::npos) << output;
        EXPECT_EQ(theirs[1].out, "UTF8\n");

        // The IPTC block of a TIFF file is written as UNDEFINED, one of the two types TIFF
        // readers take for it; exiftool would have chosen LONG and says so.
        ASSERT_FALSE(beforeOutputs[2 * n].out.empty()) << errors; // the validation's summary
        ASSERT_FALSE(theirs[2].out.empty()) << errors;
        const std::set<std::string> warningsBefore = ValidationWarnings(beforeOutputs[2 * n].out);
        for (const std::string& warning : ValidationWarnings(theirs[2].out))
            EXPECT_TRUE(warningsBefore.count(warning) ||
                        warning == "Non-standard format (undef) for IFD0 0x83bb IPTC-NAA")
                << "new: " << warning;
        EXPECT_EQ(ImageData(fixture, theirs[3].out), imagesBefore[n]);

        ToolRun run =
            RunProgram(Argv{tool::kExiv2}
                           .Options("-q -K Exif.Photo.DateTimeOriginal -K Exif.Image.Make "
                                    "-K Iptc.Application2.Keywords -Pv")
                           .Add(fixture.path),
                       ErrorOutput::Merged);
        output = run.out;
        ASSERT_EQ(run.status, 0) << run.Describe() << "\n" << output;
        EXPECT_EQ(output, "Orvalix\n2025:01:02 03:04:05\nharbour\ndusk\ncaf\xC3\xA9\n");

        // What the file now holds reads back through our reader as exiftool prints it.
        OwnedRecord again;
        again.partsMask = kAllParts;
        ASSERT_EQ(ReadFile(fixture, &again), 0u);
        ExpectRecordMatches(again, theirs + 4, errors);
    }
}

// Tags whose rows once refused what files hold: BitsPerSample of one, four and five samples
// (the count follows SamplesPerPixel) and GainControl as the SHORT Exif defines.
TEST(MetadataInterop, PerSampleAndGainControlTagsReadAndRewriteAsToolsSeeThem) {
    std::string ppm = WritePpm();
    std::string rgba = UniqueTestPath(".tif");
    struct Case {
        const char* name;
        Kind kind;
        const char* make; // the line that writes the file to {out} from {in}
        const char* group;
        uint16_t tag;
        const char* exiftoolValue;
        const char* exiv2Key;
    };
    const Case cases[] = {
        {"grey", Kind::TiffLittle, "{convert} {in} -colorspace gray {out}", "IFD0", 258, "8",
         "Exif.Image.BitsPerSample"},
        {"grey, 16 bits, MM", Kind::TiffBig,
         "{convert} {in} -colorspace gray -depth 16 -define tiff:endian=msb {out}", "IFD0", 258,
         "16", "Exif.Image.BitsPerSample"},
        {"CMYK", Kind::TiffLittle, "{convert} {in} -colorspace cmyk {out}", "IFD0", 258, "8 8 8 8",
         "Exif.Image.BitsPerSample"},
        {"RGBA by tiffcp", Kind::TiffLittle,
         "{convert} {in} -alpha set -channel A -evaluate set 50% +channel {rgba}"
         " && tiffcp -c lzw {rgba} {out}",
         "IFD0", 258, "8 8 8 8", "Exif.Image.BitsPerSample"},
        {"CMYK with alpha", Kind::TiffLittle, "{convert} {in} -colorspace cmyk -alpha set {out}",
         "IFD0", 258, "8 8 8 8 8", "Exif.Image.BitsPerSample"},
        {"JPEG with GainControl", Kind::Jpeg,
         "cjpeg -outfile {out} {in} && exiftool -q -overwrite_original "
         "-ExifIFD:GainControl#=2 {out}",
         "ExifIFD", 41991, "2", "Exif.Photo.GainControl"},
    };
    // The files are made and read first; exiftool's commands of each step run for all of them
    // in one start.
    constexpr size_t kCases = std::size(cases);
    // The plain conversions among them take one start of ImageMagick.
    std::vector<Fixture> fixtures;
    std::vector<ShellLine> made;
    for (const Case& c : cases) {
        fixtures.push_back({c.kind, UniqueTestPath(c.kind == Kind::Jpeg ? ".jpg" : ".tif")});
        made.push_back(
            {c.make, {{"{in}", ppm}, {"{rgba}", rgba}, {"{out}", fixtures.back().path}}});
    }
    ASSERT_TRUE(RunShellLinesChecked(made));
    std::vector<std::unique_ptr<OwnedRecord>> records;
    for (size_t n = 0; n < kCases; ++n) {
        SCOPED_TRACE(cases[n].name);
        records.push_back(std::make_unique<OwnedRecord>(kAllParts));
        ASSERT_EQ(ReadFile(fixtures[n], records.back().get()), 0u);
    }
    // The tags as made; then the JPEG file loses its tag, so only the record can bring it back,
    // and the TIFF files say where their strips are.
    std::vector<Argv> before;
    for (const Fixture& fixture : fixtures) {
        before.push_back(ExiftoolTagsCommand(fixture.path));
        before.push_back(fixture.kind == Kind::Jpeg ? Argv{"-q", "-overwrite_original",
                                                           "-ExifIFD:GainControl=", fixture.path}
                                                    : StripsCommand(fixture.path));
    }
    std::string errors;
    const std::vector<ExiftoolOutput> beforeOutputs = RunExiftoolBatch(before, &errors);
    std::vector<std::string> imagesBefore;
    for (size_t n = 0; n < kCases; ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        const Fixture& fixture = fixtures[n];
        OwnedRecord& record = *records[n];
        auto theirs = ParseExiftoolTags(beforeOutputs[2 * n].out);
        ASSERT_EQ(theirs[std::make_pair(std::string(c.group), int(c.tag))].value, c.exiftoolValue);
        ExpectTagsMatch(record, theirs);
        MetadataTagTable* table = c.tag == 41991 ? SubTable(record.tags, 34665) : record.tags;
        ASSERT_NE(FindTag(table, c.tag), nullptr);
        ASSERT_EQ(beforeOutputs[2 * n + 1].status, 0) << errors;

        // The rewrite: the TIFF directory grows by a tag and moves, its entries written anew
        // from the record.
        imagesBefore.push_back(
            ImageData(fixture, fixture.kind == Kind::Jpeg ? "" : beforeOutputs[2 * n + 1].out));
        ASSERT_EQ(SetTagValue(AddMetadataTag(record.tags, 271, 1), FIELD_ASCII, 8, "Orvalix"), 0u);
        ASSERT_EQ(RewriteMetadataFile(fixture.path.c_str(), fixture.type(), &record, 0), 0u);
    }

    std::vector<Argv> after;
    for (const Fixture& fixture : fixtures) {
        after.push_back(ExiftoolTagsCommand(fixture.path));
        after.push_back(StripsCommand(fixture.path));
    }
    const std::vector<ExiftoolOutput> afterOutputs = RunExiftoolBatch(after, &errors);
    for (size_t n = 0; n < kCases; ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        const Fixture& fixture = fixtures[n];
        EXPECT_EQ(ImageData(fixture, afterOutputs[2 * n + 1].out), imagesBefore[n]);
        auto theirs = ParseExiftoolTags(afterOutputs[2 * n].out);
        EXPECT_EQ(theirs[std::make_pair(std::string(c.group), int(c.tag))].value, c.exiftoolValue);
        ToolRun exiv2 = RunProgram({tool::kExiv2, "-q", "-Pv", "-K", c.exiv2Key, fixture.path});
        ASSERT_TRUE(exiv2.Succeeded()) << exiv2.Describe();
        EXPECT_EQ(exiv2.out, std::string(c.exiftoolValue) + "\n");

        OwnedRecord again;
        again.partsMask = kAllParts;
        ASSERT_EQ(ReadFile(fixture, &again), 0u);
        ExpectTagsMatch(again, theirs);
        EXPECT_NE(FindTag(c.tag == 41991 ? SubTable(again.tags, 34665) : again.tags, c.tag),
                  nullptr);
    }
}

} // namespace metadata_read_write_interop_test
} // namespace
