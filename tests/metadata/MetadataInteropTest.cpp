// What the segment writers produce must be read back by an independent reader: a tiny JPEG made
// by cjpeg gets our Exif, XMP and Photoshop segments and exiftool reports their values.
#include "metadata/JpegSegmentWriter.h"

#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "tests/metadata/MetadataTestSupport.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {
namespace metadata_interop_test {

// The count is in units of the field type, not bytes: ASCII counts its terminating NUL, so "Model
// 7" passes 8, and one RATIONAL covers two uint32 values, numerator then denominator. A failed
// assertion here returns only from this helper; the calling test runs on.
void Put(MetadataTagTable* table, uint16_t tag, uint16_t type, uint32_t count, const void* data) {
    ASSERT_EQ(SetTagValue(AddMetadataTag(table, tag, 1), type, count, data), 0u);
}

// Blocks held by a record are released with free, so the copy has to come from malloc, not new or
// a string's own buffer.
uint8_t* HeapCopy(const std::string& bytes) {
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

TEST(MetadataInterop, ExiftoolReadsTheSegmentsWrittenIntoACjpegFile) {
    std::string ppm = "P6\n8 8\n255\n";
    // Red climbs and green falls by 4 per pixel while blue steps by 32 along a row, which keeps
    // every sample within a byte: the last pixel is 252, 3, 224.
    for (int i = 0; i < 64; ++i)
        ppm += {char(i * 4), char(255 - i * 4), char(i % 8 * 32)};
    std::string ppmPath = UniqueTestPath(".ppm");
    std::string plainPath = UniqueTestPath(".jpg");
    ASSERT_TRUE(WriteWholeFile(ppmPath, ppm));
    ToolRun run = RunProgram({tool::kCjpeg, "-outfile", plainPath, ppmPath}, ErrorOutput::Merged);
    ASSERT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
    std::string plain;
    ASSERT_TRUE(ReadWholeFile(plainPath, plain));
    // cjpeg starts with SOI and a JFIF APP0; the new segments go right behind them.
    ASSERT_GE(plain.size(), 6u);
    ASSERT_EQ(plain.substr(0, 4), "\xFF\xD8\xFF\xE0");
    // The segment length is big-endian at offset 4 and counts its own two bytes, so adding it to 4
    // lands on the first byte after APP0; a length of 16 gives 20.
    size_t split = 4 + Be16At(plain, 4);
    ASSERT_LT(split, plain.size());

    // Zeroing leaves the parts not filled in below, such as the ICC profile, null and empty.
    MetadataRecord record = {};
    record.tags = CreateTagTable();
    record.partsPresent = META_TAGS | META_XMP | META_IPTC;
    Put(record.tags, 271, FIELD_ASCII, 12, "Orvalix Cam");
    Put(record.tags, 272, FIELD_ASCII, 8, "Model 7");
    uint16_t orientation = 6;
    Put(record.tags, 274, FIELD_SHORT, 1, &orientation);
    uint32_t resolution[2] = {300, 1};
    Put(record.tags, 282, FIELD_RATIONAL, 1, resolution);
    // The Exif directory hangs off this IFD0 entry: TAG_NESTED marks its value as a pointer to
    // another tag table instead of plain data, so Put cannot set it.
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
    // Record version 2:0, then the caption 2:120; an odd total, so the resource is padded.
    const std::string caption = "A quiet harbour";
    // Each dataset is 0x1C, record, number, a two-byte big-endian length and the data. The first
    // literal needs its explicit length of 7 because it contains NULs. With a 15-byte caption the
    // total is 7 + 5 + 15 = 27.
    const std::string iptc = std::string("\x1C\x02\x00\x00\x02\x00\x04", 7) + "\x1C\x02\x78" +
                             char(0) + char(caption.size()) + caption;
    // Guards the padding case: a caption changed to an even length would otherwise stop exercising
    // it unnoticed.
    ASSERT_EQ(iptc.size() % 2, 1u);
    record.iptc = HeapCopy(iptc);
    record.iptcLength = static_cast<uint32_t>(iptc.size());

    std::string path = UniqueTestPath(".jpg");
    CFileByteStream file;
    ASSERT_TRUE(file.Open(path.c_str(), GENERIC_WRITE));
    ASSERT_TRUE(file.Write(plain.data(), static_cast<uint32_t>(split)));
    CMemoryByteStream exifScratch, photoshopScratch;
    ASSERT_TRUE(exifScratch.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
    ASSERT_TRUE(photoshopScratch.Open(nullptr, GENERIC_READ | GENERIC_WRITE));
    // EXPECT rather than ASSERT, so one failing writer does not keep the others from running.
    EXPECT_EQ(WriteExifSegment(&file, &exifScratch, &record), 0u);
    EXPECT_EQ(WriteXmpSegment(&file, record.xmp, record.xmpLength), 0u);
    EXPECT_EQ(WritePhotoshopSegment(&file, &photoshopScratch, &record), 0u);
    ASSERT_TRUE(file.Write(plain.data() + split, static_cast<uint32_t>(plain.size() - split)));
    // The file must be closed before the external tools open it by path.
    ASSERT_TRUE(file.Close());
    FreeMetadata(&record);

    // -G1 puts the directory name before each tag, and the # suffix asks for the raw orientation
    // number instead of its description. Warning and Error are requested by name so that the two
    // searches at the end can find them.
    run = RunProgram(Argv{tool::kExiftool}
                         .Options("-j -G1 -a -Warning -Error -IFD0:Make -IFD0:Model "
                                  "-IFD0:Orientation# -IFD0:XResolution -ExifIFD:ExposureTime "
                                  "-ExifIFD:ISO -ExifIFD:DateTimeOriginal -XMP-dc:Title "
                                  "-IPTC:Caption-Abstract")
                         .Add(path),
                     ErrorOutput::Merged);
    std::string output = run.out;
    ASSERT_EQ(run.status, 0) << run.Describe() << "\n" << output;
    for (const char* expected : {
             "\"IFD0:Make\": \"Orvalix Cam\"",
             "\"IFD0:Model\": \"Model 7\"",
             "\"IFD0:Orientation\": 6",
             "\"IFD0:XResolution\": 300",
             "\"ExifIFD:ExposureTime\": \"1/250\"",
             "\"ExifIFD:ISO\": 400",
             "\"ExifIFD:DateTimeOriginal\": \"2024:05:06 07:08:09\"",
             "\"XMP-dc:Title\": \"Harbour at dusk\"",
             "\"IPTC:Caption-Abstract\": \"A quiet harbour\"",
         })
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;

    // exiftool's structure checks (entry order, value alignment, offsets) find nothing; it
    // only misses the tags a camera would add, which this record does not hold.
    run = RunProgram({tool::kExiftool, "-validate", "-warning", "-a", "-s3", path},
                     ErrorOutput::Merged);
    output = run.out;
    ASSERT_EQ(run.status, 0) << run.Describe();
    // Without a newline, find returns npos and adding 1 wraps to 0, which the next assertion
    // catches.
    size_t lineStart = output.find('\n') + 1; // the first line is the summary
    ASSERT_GT(lineStart, 0u) << output;
    // Takes each newline-terminated line after the summary; 17 is the length of the prefix,
    // including its trailing space.
    for (size_t end; (end = output.find('\n', lineStart)) != std::string::npos; lineStart = end + 1)
        EXPECT_EQ(output.compare(lineStart, 17, "Missing required "), 0)
            << output.substr(lineStart, end - lineStart);

    // The image data behind the new segments is still a whole JPEG.
    run = RunProgram({tool::kDjpeg, "-outfile", "/dev/null", path}, ErrorOutput::Merged);
    // djpeg has to decode the whole scan to succeed, and it also exits non-zero when it only warns
    // about corrupt data.
    EXPECT_EQ(run.status, 0) << run.Describe() << "\n" << run.out;
}

} // namespace metadata_interop_test
} // namespace
