/*
 * Checks how metadata in a JPEG is replaced or removed, first on bytes in memory and then on files
 * on disk. The helpers build a JPEG from segments, Rewrite runs RewriteJpegMetadata over it, and
 * Layout or a byte comparison shows the outcome. The argument of OwnedRecord names the parts a
 * rewrite deals with and partsPresent those the record holds: a part in both is written, one only
 * in the first is removed, and the others stay. The file tests go through RewriteMetadataFile and
 * also check that a refusal leaves the original bytes and no second file in the folder.
 */
#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "metadata/JpegSegmentWriter.h"
#include "metadata/MetadataFile.h"
#include "metadata/MetadataReader.h"
#include "platform/win32/WinError.h"
#include "tests/metadata/MetadataTestSupport.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace jpeg_metadata_rewrite_test {

// The length field counts its own two bytes but not the marker, hence the + 2.
std::string Segment(uint8_t marker, const std::string& payload) {
    return std::string{char(0xFF), char(marker)} + U16(uint32_t(payload.size() + 2)) + payload;
}

const std::string kScan = "\xFF\xDA" + U16(2) + "entropy \xFF\x00 coded\xFF\xD9";
// The length is given because the terminating zero is part of the signature, and a plain literal
// would lose it.
const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kPhotoshop("Photoshop 3.0\0", 14);

// One Photoshop resource. The name is stored behind a length byte and padded to an even total, so
// "Path 1" takes 1 + 6 + 1 = 8 bytes and an empty name takes 2. The data is padded to even as
// well, but its size field leaves the pad out: "abc" is stored with size 3 in 4 bytes.
std::string Resource(uint16_t id, const std::string& name, const std::string& data) {
    std::string field = char(name.size()) + name;
    if (field.size() & 1)
        field += '\0';
    std::string bytes = "8BIM" + U16(id) + field + U32(uint32_t(data.size())) + data;
    return data.size() & 1 ? bytes + '\0' : bytes;
}

std::string Exif(const std::string& tiff) {
    return Segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

// The names in a folder, "." and ".." not counted.
int EntriesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    int entries = 0;
    while (dirent* entry = ::readdir(dir))
        entries += entry->d_name[0] != '.';
    ::closedir(dir);
    return entries;
}

// The markers of the segments before the scan, with the signature's first letter of APP1 and
// APP13 segments ("E1:E" Exif, "E1:h" XMP, "ED:P" Photoshop).
std::vector<std::string> Layout(const std::string& jpeg) {
    std::vector<std::string> layout;
    // Starts behind the two bytes of the SOI marker.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at + 1]) != 0xDA) {
        char name[8];
        uint8_t marker = uint8_t(jpeg[at + 1]);
        std::snprintf(name, sizeof(name), "%02X", marker);
        std::string entry = name;
        if (marker == 0xE1 || marker == 0xED)
            entry += std::string(":") + jpeg[at + 4];
        layout.push_back(entry);
        // The length at at + 2 excludes the two marker bytes, so they are added: an APP0 segment
        // holding "JFIF" has length 6 and moves the position from 2 to 10.
        at += 2 + (uint8_t(jpeg[at + 2]) << 8 | uint8_t(jpeg[at + 3]));
    }
    return layout;
}

// Replaces jpeg with what the stream holds afterwards, also when the rewrite fails, so a test of a
// refusal can compare it with the original. The block comes from malloc and is not freed here; the
// stream receives it with 1 as the last argument, where a string's own buffer is attached with 0.
uint32_t Rewrite(std::string& jpeg, MetadataRecord* record) {
    void* block = std::malloc(jpeg.size());
    std::memcpy(block, jpeg.data(), jpeg.size());
    CMemoryByteStream stream;
    stream.Attach(block, int64_t(jpeg.size()), GENERIC_READ | GENERIC_WRITE, 1);
    uint32_t result = RewriteJpegMetadata(&stream, record);
    jpeg = MemoryContents(stream);
    return result;
}

// Frees the block set before, so a record can be given new bytes. The extra byte, not counted in
// the length, keeps the allocation above zero size for an empty string.
void SetBlock(uint8_t** block, uint32_t* length, const std::string& bytes) {
    std::free(*block);
    *block = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
    std::memcpy(*block, bytes.data(), bytes.size());
    *length = uint32_t(bytes.size());
}

TEST(RewriteJpegMetadata, PutsNewSegmentsBehindApp0AndMergesTheOldExifBlock) {
    // Builds an old block with three directories: an Exif directory with a maker note, a thumbnail
    // directory, and the first directory, which points to both. The first is added last because it
    // needs the offsets of the other two.
    TiffBytes old(BYTE_ORDER_BIG);
    uint32_t exif = old.AddIfd({{37500, FIELD_UNDEFINED, 8, "makernot"}});
    uint32_t thumbnail = old.AddIfd({{259, FIELD_SHORT, 1, old.S(6)}});
    old.SetFirst(old.AddIfd({{274, FIELD_SHORT, 1, old.S(1)}, {34665, FIELD_LONG, 1, old.L(exif)}},
                            thumbnail));
    // Two Exif segments, both behind the ICC segment. The result has a single one, directly behind
    // APP0.
    std::string jpeg = "\xFF\xD8" + Segment(0xE0, "JFIF") + Segment(0xE2, "ICC_PROFILE") +
                       Exif("stale") + Exif(old.bytes) + kScan;
    OwnedRecord record(META_TAGS);
    record.tags = CreateTagTable();
    record.partsPresent = META_TAGS;
    // The count of 4 includes the terminating zero of "Cam".
    ASSERT_EQ(SetTagValue(AddMetadataTag(record.tags, 271, 1), FIELD_ASCII, 4, "Cam"), 0u);
    ASSERT_EQ(Rewrite(jpeg, &record), 0u);
    EXPECT_EQ(Layout(jpeg), (std::vector<std::string>{"E0", "E1:E", "E2"}));
    EXPECT_EQ(jpeg.substr(jpeg.size() - kScan.size()), kScan);
    // The old block's maker note and thumbnail directory are still there at their offsets.
    std::string block = jpeg.substr(2 + 8 + 4 + 6);
    // Compares only from the Exif directory on, since the header before it may point to a new
    // first directory. Offsets inside a maker note can count from the start of the block, so
    // moving these bytes could break them.
    EXPECT_EQ(block.substr(0, old.bytes.size()).substr(exif), old.bytes.substr(exif));
    OwnedRecord back(META_TAGS);
    CMemoryByteStream stream;
    stream.Attach(jpeg.data(), int64_t(jpeg.size()), GENERIC_READ, 0);
    ASSERT_EQ(ReadMetadata(&back, &stream, FILETYPE_JPEG, 0), 0u);
    EXPECT_EQ(ValueBytes(FindTag(back.tags, 271), 4), std::string("Cam\0", 4));
    // The record never held tag 274, so it can only have come from the old block.
    EXPECT_NE(FindTag(back.tags, 274), nullptr);
}

TEST(RewriteJpegMetadata, RemovesAPartTheRecordDoesNotHoldAndKeepsTheOthers) {
    // A continuation of a large XMP packet has a signature of its own. Removing XMP must take it
    // along with the main packet; either one left behind would appear in the layout as "E1:h".
    const std::string extended =
        Segment(0xE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35) +
                          std::string(40, 'x') + "chunk");
    std::string jpeg = "\xFF\xD8" + Exif("II*\0\x08\0\0\0\0\0\0\0\0\0") +
                       Segment(0xE1, kXmpSignature + "<x/>") + extended +
                       Segment(0xED, kPhotoshop + Resource(0x0404, "", "iptc")) + kScan;
    // Names XMP but holds none, which asks for its removal. Exif and IPTC are not named and stay.
    OwnedRecord record(META_XMP);
    ASSERT_EQ(Rewrite(jpeg, &record), 0u);
    EXPECT_EQ(Layout(jpeg), (std::vector<std::string>{"E1:E", "ED:P"}));
}

TEST(RewriteJpegMetadata, ReplacesIptcKeepingTheOtherPhotoshopResourcesInOrder) {
    const std::string resolution = Resource(0x03ED, "", std::string(16, 'r'));
    const std::string path = Resource(0x07D0, "Path 1", std::string(26, 'p'));
    const std::string kept = Resource(0x0400, "odd", "abc");
    std::string jpeg = "\xFF\xD8" +
                       Segment(0xED, kPhotoshop + resolution + Resource(0x0404, "", "old") +
                                         Resource(0x040F, "", "icc") + path +
                                         Resource(0x0424, "", "<x/>") + kept) +
                       kScan;
    OwnedRecord record(META_IPTC);
    SetBlock(&record.iptc, &record.iptcLength, "\x1C\x02\x78\x00\x03new");
    record.partsPresent = META_IPTC;
    ASSERT_EQ(Rewrite(jpeg, &record), 0u);
    const std::string expected =
        kPhotoshop + resolution + path + kept + Resource(0x0404, "", "\x1C\x02\x78\x00\x03new");
    EXPECT_EQ(jpeg, "\xFF\xD8" + Segment(0xED, expected) + kScan);
}

TEST(RewriteJpegMetadata, RemovingIptcKeepsTheOtherPhotoshopResources) {
    const std::string resolution = Resource(0x03ED, "", std::string(16, 'r'));
    const std::string path = Resource(0x07D0, "Clip", std::string(26, 'p'));
    const std::string iptc = Resource(0x0404, "", "old");
    // IPTC is named but not present, so the rewrite takes it out. The same record serves both
    // JPEGs below.
    OwnedRecord record(META_IPTC);
    std::string jpeg = "\xFF\xD8" + Segment(0xE0, "JFIF") +
                       Segment(0xED, kPhotoshop + resolution + iptc + path) + kScan;
    ASSERT_EQ(Rewrite(jpeg, &record), 0u);
    EXPECT_EQ(jpeg, "\xFF\xD8" + Segment(0xE0, "JFIF") +
                        Segment(0xED, kPhotoshop + resolution + path) + kScan);
    // A segment that held nothing else goes.
    std::string onlyIptc = "\xFF\xD8" + Segment(0xED, kPhotoshop + iptc) + kScan;
    ASSERT_EQ(Rewrite(onlyIptc, &record), 0u);
    EXPECT_EQ(onlyIptc, "\xFF\xD8" + kScan);
}

TEST(RewriteJpegMetadata, RefusesBeforeWritingAnything) {
    const std::string original = "\xFF\xD8" + Segment(0xE1, kXmpSignature + "<x/>") + kScan;
    OwnedRecord record(META_XMP);
    // One byte too many: a segment length of at most 65535 leaves 65533 bytes for the payload, and
    // the 29-byte signature leaves 65504 for the packet.
    SetBlock(&record.xmp, &record.xmpLength, std::string(65505, ' '));
    record.partsPresent = META_XMP;
    std::string jpeg = original;
    EXPECT_EQ(Rewrite(jpeg, &record), ERR_JPEG_BAD_LENGTH);
    EXPECT_EQ(jpeg, original);

    // Through the file: unchanged, and no copy left beside it.
    std::string folder = UniqueTestPath();
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::string file = folder + "/photo.jpg";
    ASSERT_TRUE(WriteWholeFile(file, original));
    EXPECT_EQ(RewriteMetadataFile(file.c_str(), FILETYPE_JPEG, &record, 0), ERR_JPEG_BAD_LENGTH);
    std::string after;
    ASSERT_TRUE(ReadWholeFile(file, after));
    EXPECT_EQ(after, original);
    // Only photo.jpg itself may be in the folder.
    EXPECT_EQ(EntriesIn(folder), 1);

    // The record is still too large, so getting this error shows that the start of the file is
    // checked before the packet's length.
    std::string notJpeg = "GIF89a";
    EXPECT_EQ(Rewrite(notJpeg, &record), ERR_JPEG_NO_SOI);
}

TEST(RewriteJpegMetadata, NoMemoryForTheCopyLeavesTheFileAlone) {
    const std::string original = "\xFF\xD8" + Segment(0xE1, kXmpSignature + "<x/>") + kScan;
    OwnedRecord record(META_XMP);
    SetBlock(&record.xmp, &record.xmpLength, "<y/>");
    record.partsPresent = META_XMP;
    std::string folder = UniqueTestPath();
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::string file = folder + "/photo.jpg";
    ASSERT_TRUE(WriteWholeFile(file, original));
    // Makes the first checked allocation fail. The result is stored and the failure switched off
    // again before anything is asserted, so that neither the checks below nor later tests run with
    // failing allocations.
    FailCheckedAllocationsAfter(0);
    const uint32_t result = RewriteMetadataFile(file.c_str(), FILETYPE_JPEG, &record, 0);
    FailCheckedAllocationsAfter(-1);
    EXPECT_EQ(result, static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
    std::string after;
    ASSERT_TRUE(ReadWholeFile(file, after));
    EXPECT_EQ(after, original);
    EXPECT_EQ(EntriesIn(folder), 1);
}

TEST(RewriteJpegMetadata, RefusesAFileTooLargeForTheFormat) {
    std::string path = UniqueTestPath(".jpg");
    ASSERT_TRUE(WriteWholeFile(path, "\xFF\xD8"));
    // 2^31 bytes, one more than a signed 32-bit size can express. The file is sparse, so it takes
    // up almost no disk space.
    ASSERT_EQ(::truncate(path.c_str(), int64_t(1) << 31), 0); // sparse
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE));
    OwnedRecord record(META_XMP);
    EXPECT_EQ(RewriteJpegMetadata(&stream, &record), uint32_t(ERROR_FILE_TOO_LARGE));
    (void)stream.Close(); // the rewrite's failure was the point; the file goes next
    ::unlink(path.c_str());
}

// A file changed, replaced or grown since it was read is not written over, at any of the three
// checks, and nothing is left beside it; the identity it was read with lets the rewrite through.
TEST(RewriteMetadataFile, WritesOnlyTheFileItWasReadFrom) {
    const std::string original = "\xFF\xD8" + Segment(0xE1, kXmpSignature + "<x/>") + kScan;
    OwnedRecord record(META_XMP);
    SetBlock(&record.xmp, &record.xmpLength, "<y/>");
    record.partsPresent = META_XMP;
    std::string folder = UniqueTestPath();
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::string file = folder + "/photo.jpg";

    struct Case {
        const char* name;
        // Plain function pointers suffice, as the lambdas capture nothing. They return void, which
        // ASSERT macros require; a failed one leaves only the lambda, not the test.
        void (*change)(const std::string& file);
    };
    const Case cases[] = {
        {"same size, newer time",
         [](const std::string& path) {
             // Leaves the access time alone and sets the modification time to a fixed value, so
             // the time is the only thing that differs from when the identity was read.
             const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"another file under the name",
         [](const std::string& path) {
             // The new file has the same name and the same bytes and must still be refused, so
             // equal content is not enough to pass.
             std::string bytes;
             ASSERT_TRUE(ReadWholeFile(path, bytes));
             ASSERT_EQ(::unlink(path.c_str()), 0);
             ASSERT_TRUE(WriteWholeFile(path, bytes));
         }},
        {"gone", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteWholeFile(file, original));
        // The order matters: the identity is read first, the file is changed next, and its bytes
        // are read after that as the state the refused rewrite has to leave.
        MetadataFileIdentity read;
        ASSERT_TRUE(GetMetadataFileIdentity(file.c_str(), &read));
        c.change(file);
        std::string before;
        const bool there = ReadWholeFile(file, before);
        EXPECT_EQ(RewriteMetadataFile(file.c_str(), FILETYPE_JPEG, &record, 0, &read),
                  ERR_METADATA_FILE_CHANGED)
            << c.name;
        std::string after;
        EXPECT_EQ(ReadWholeFile(file, after), there) << c.name;
        EXPECT_EQ(after, before) << c.name;
        // For the deleted file the count must be 0, as the rewrite may not create it again.
        EXPECT_EQ(EntriesIn(folder), there ? 1 : 0) << c.name;
    }

    ASSERT_TRUE(WriteWholeFile(file, original));
    MetadataFileIdentity read;
    ASSERT_TRUE(GetMetadataFileIdentity(file.c_str(), &read));
    // A read-only file is refused (also for root, whom its mode does not stop).
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(RewriteMetadataFile(file.c_str(), FILETYPE_JPEG, &record, 0, &read),
              static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(FileBytes(file), original);
    EXPECT_EQ(EntriesIn(folder), 1);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // The identity is read again after the mode changes, so it describes the file as it now stands
    // and the rewrite can go through.
    ASSERT_TRUE(GetMetadataFileIdentity(file.c_str(), &read));
    ASSERT_EQ(RewriteMetadataFile(file.c_str(), FILETYPE_JPEG, &record, 0, &read), 0u);
    std::string after;
    ASSERT_TRUE(ReadWholeFile(file, after));
    EXPECT_NE(after.find("<y/>"), std::string::npos);
}

} // namespace jpeg_metadata_rewrite_test
} // namespace
