/*
 * Feeds byte strings to DetectFileType and checks which type comes back, first from the content
 * and then, where the content decides nothing, from the extension in the stream's name. Detect
 * sends the bytes through a memory stream, where other data may stand before them, and DetectFile
 * sends them through a file on disk; both also check that the stream position is unchanged
 * afterwards. Put and DiscImage build inputs that need a mark at a given offset. The extension
 * lookup is also tested directly, with and without a header.
 */
#include "formats/FileTypeDetection.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {
namespace file_type_detection_test {

using namespace std::string_literals;

// bytes with text written over them at offset.
std::string Put(std::string bytes, size_t offset, const std::string& text) {
    // Growing fills the gap before the text with zeros: Put("file.txt", 257, "GNUtar ") turns 8
    // bytes into 264, with zeros at 8 to 256. Without it, replace would throw for an offset past
    // the end.
    if (bytes.size() < offset + text.size())
        bytes.resize(offset + text.size(), '\0');
    bytes.replace(offset, text.size(), text);
    return bytes;
}

// Detects bytes placed after lead bytes of other data in a memory stream of the given name,
// the stream positioned at their start, and checks that the position is kept.
FileType Detect(const std::string& bytes, const char* name = nullptr, size_t lead = 0) {
    CMemoryByteStream stream;
    // A null name leaves no extension to fall back on. The checks are EXPECT because ASSERT works
    // only in functions that return void.
    EXPECT_EQ(stream.Open(name, GENERIC_READ | GENERIC_WRITE), 1);
    // The lead bytes are 0x5A and not zeros, so a detector that measured from the start of the
    // stream instead of its current position would read them and miss the signature.
    std::string all = std::string(lead, '\x5A') + bytes;
    if (!all.empty()) {
        EXPECT_EQ(stream.Write(all.data(), static_cast<uint32_t>(all.size())), 1);
    }
    EXPECT_EQ(stream.Seek(static_cast<int64_t>(lead), 0), 1);
    FileType type = DetectFileType(&stream);
    EXPECT_EQ(stream.Tell(), static_cast<int64_t>(lead)) << "position after detection";
    return type;
}

// The same through a file of that name on disk, read from the start.
FileType DetectFile(const std::string& bytes, const std::string& fileName) {
    // The name goes in as the tail of the path, because detection takes the extension from the
    // path's end.
    const std::string path = UniqueTestPath("-" + fileName);
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    CFileByteStream stream;
    EXPECT_EQ(stream.Open(path.c_str(), GENERIC_READ), 1);
    FileType type = DetectFileType(&stream);
    // Detection has to read the header, and sectors of long data, so 0 here means that it went
    // back afterwards.
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(stream.Close(), 1);
    return type;
}

struct SignatureCase {
    const char* name;
    std::string bytes;
    FileType type;
};

// The s suffix keeps the NUL bytes, at which a plain C string would end. Some literals are split
// because a \x escape takes in every hex digit that follows: "\x14ftyp" in one piece would read
// the f as part of the number.
const SignatureCase kSignatures[] = {
    {"Paint Shop Pro", "Paint Shop Pro Image File\n\x1a\0\0"s, FILETYPE_PSP},
    {"JP2 box",
     "\0\0\0\x0cjP  \r\n\x87\n\0\0\0\x14"
     "ftyp"s,
     FILETYPE_JP2},
    {"WIM", "MSWIM\0\0\0\xd0\0\0\0"s, FILETYPE_WIM},
    {"VHD", "conectix\0\0\0\x02"s, FILETYPE_VHD},
    {"tar ustar",
     Put("file.txt"s, 257,
         "ustar\x00"
         "00"s),
     FILETYPE_TAR},
    {"tar GNU", Put("file.txt"s, 257, "GNUtar "s), FILETYPE_TAR},
    {"RAR", "Rar!\x1a\x07\x00\xcf\x90"s, FILETYPE_RAR},
    {"7-Zip", "7z\xbc\xaf\x27\x1c\0\x04"s, FILETYPE_7Z},
    {"ZIP", "PK\x03\x04\x14\0\0\0"s, FILETYPE_ZIP},
    {"CAB", "MSCF\0\0\0\0"s, FILETYPE_CAB},
    {"gzip", "\x1f\x8b\x08\0\0\0\0\0"s, FILETYPE_GZIP},
    {"bzip2", "BZh91AY&SY"s, FILETYPE_BZIP2},
    {"ARJ", "\x60\xea\x2a\0"s, FILETYPE_ARJ},
    {"compress", "\x1f\x9d\x90"s, FILETYPE_COMPRESS},
    {"LHA", "\x24\x2a-lh5-\x10\0"s, FILETYPE_LHA},
    {"Fuji RAF", "FUJIFILMCCD-RAW "s, FILETYPE_CAMERA_RAW},
    {"Nokia", "NOKIARAW\0\0"s, FILETYPE_CAMERA_RAW},
    {"DSC-Image", "DSC-Image\0"s, FILETYPE_CAMERA_RAW},
    {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"s, FILETYPE_PNG},
    {"RAW 00 01 00 01 00 40", "\0\x01\0\x01\0\x40\0\0"s, FILETYPE_CAMERA_RAW},
    {"TIFF little-endian", "II\x2a\0\x08\0\0\0"s, FILETYPE_TIFF},
    {"TIFF big-endian", "MM\0\x2a\0\0\0\x08"s, FILETYPE_TIFF},
    {"MSP DanM", "DanM\x20\0\x10\0"s, FILETYPE_MSP},
    {"MSP LinS", "LinS\x20\0\x10\0"s, FILETYPE_MSP},
    {"EMF", Put("\x01\0\0\0\x6c\0\0\0"s, 40, " EMF"), FILETYPE_METAFILE},
    {"placeable WMF", "\xd7\xcd\xc6\x9a\0\0"s, FILETYPE_METAFILE},
    {"RAW mark IIII", Put("\x12\x34"s, 10, "IIII"), FILETYPE_CAMERA_RAW},
    {"RAW mark MMMM at 28", Put(""s, 28, "MMMM"), FILETYPE_CAMERA_RAW},
    {"Minolta MRW", "\0MRM\0\0\0\0"s, FILETYPE_CAMERA_RAW},
    {"Foveon", "FOVb\0\0"s, FILETYPE_CAMERA_RAW},
    {"PWAD", "PWAD\0\0"s, FILETYPE_CAMERA_RAW},
    {"qktn", "qktn\0\0"s, FILETYPE_CAMERA_RAW},
    {"qktk", "qktk\0\0"s, FILETYPE_CAMERA_RAW},
    {"ARECOYK", Put("\x05"s, 25, "ARECOYK"), FILETYPE_CAMERA_RAW},
    {"PXN", "PXN\0"s, FILETYPE_CAMERA_RAW},
    {"CI", "CI\0\0"s, FILETYPE_CAMERA_RAW},
    {"Sun raster", "\x59\xa6\x6a\x95\0\0\0\x10"s, FILETYPE_SUN_RASTER},
    {"DDS", "DDS \x7c\0\0\0"s, FILETYPE_DDS},
    {"PSD", "8BPS\0\x01"s, FILETYPE_PSD},
    {"IFF ILBM", "FORM\0\0\0\x40ILBMBMHD"s, FILETYPE_IFF},
    {"IFF RGB8", "FORM\0\0\0\x40RGB8"s, FILETYPE_IFF},
    {"IFF RGBN", "FORM\0\0\0\x40RGBN"s, FILETYPE_IFF},
    {"IFF PBM", "FORM\0\0\0\x40PBM "s, FILETYPE_IFF},
    {"AIFF",
     "FORM\0\0\0\x40"
     "AIFFCOMM"s,
     FILETYPE_AIFF},
    {"DCX", "\xb1\x68\xde\x3a\x10\0\0\0"s, FILETYPE_DCX},
    {"Softimage PIC", "\x53\x80\xf6\x34\0\0"s, FILETYPE_SOFTIMAGE_PIC},
    {"GIF", "GIF89a\x01\0"s, FILETYPE_GIF},
    {"JPEG", "\xff\xd8\xff\xe0\0\x10JFIF"s, FILETYPE_JPEG},
    {"BMP", "BM\x3e\0\0\0"s, FILETYPE_BMP},
    {"PCX version 0", "\x0a\x05\x00\x08"s, FILETYPE_PCX},
    {"PCX RLE", "\x0a\x05\x01\x08"s, FILETYPE_PCX},
    {"Utah RLE", "\x52\xcc\0\0"s, FILETYPE_UTAH_RLE},
    {"PNM P1", "P1\n1 1\n0\n"s, FILETYPE_PNM},
    {"PNM P6", "P6\n1 1\n255\n"s, FILETYPE_PNM},
    {"SGI", "\x01\xda\x01\x01"s, FILETYPE_SGI},
    {"J2K", "\xff\x4f\xff\x51"s, FILETYPE_J2K},
    {"font 01 00 04", "\x01\0\x04\x02"s, FILETYPE_FONT_OTHER},
    {"Type 1 PFB", "\x80\x01\x10\0"s, FILETYPE_FONT_OTHER},
    {"ASF", "\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c\0\0"s, FILETYPE_ASF},
    {"animated cursor", "RIFF\0\x10\0\0ACONanih"s, FILETYPE_ANI},
    {"WAV", "RIFF\0\x10\0\0WAVEfmt "s, FILETYPE_WAV},
    {"RIFF MIDI", "RIFF\0\x10\0\0RMIDdata"s, FILETYPE_MIDI},
    {"AVI",
     "RIFF\0\x10\0\0"
     "AVI LIST"s,
     FILETYPE_AVI},
    {"AVIX",
     "RIFF\0\x10\0\0"
     "AVIX"s,
     FILETYPE_AVI},
    {"AVI 19",
     "RIFF\0\x10\0\0"
     "AVI\x19"s,
     FILETYPE_AVI},
    {"AMV",
     "RIFF\0\x10\0\0"
     "AMV "s,
     FILETYPE_AVI},
    {"video CD",
     Put("RIFF\x40\x20\0\0"
         "CDXA"s,
         40, "\x1c\x20\0\0"s),
     FILETYPE_MPEG_VIDEO},
    {"ON2 container", "ON2 \0\0\0\x10ON2f"s, FILETYPE_AVI},
    {"RealMedia", ".RMF\0\0\0\x12"s, FILETYPE_REALMEDIA},
    {"RealAudio", "\x2e\x72\x61\xfd\0\x04"s, FILETYPE_REALMEDIA},
    {"Sun audio", ".snd\0\0\0\x18"s, FILETYPE_AU},
    {"MIDI", "MThd\0\0\0\x06"s, FILETYPE_MIDI},
    {"PDF", "%PDF-1.4\n"s, FILETYPE_PDF},
    {"RTF", "{\\rtf1\\ansi"s, FILETYPE_RTF},
    {"TrueType", "\0\x01\0\0\0\x0c"s, FILETYPE_TRUETYPE},
    {"TrueType 2", "\0\x02\0\0\0\x0c"s, FILETYPE_TRUETYPE},
    {"Apple TrueType", "true\0\x0c"s, FILETYPE_TRUETYPE},
    {"OpenType CFF", "OTTO\0\x0c"s, FILETYPE_TRUETYPE},
    {"font collection", "ttcf\0\x01"s, FILETYPE_TRUETYPE},
    {"bitmap font", "\x01\x66\x63\x70\x04"s, FILETYPE_BITMAP_FONT},
    {"PFR", "PFR0\0\0"s, FILETYPE_FONT_OTHER},
    {"STAR font", "STARFONT"s, FILETYPE_FONT_OTHER},
    // A short file: the header past its end reads as zeros.
    {"three bytes GIF", "GIF"s, FILETYPE_GIF},
};

// The name misleading.tga is a telling decoy: the lookup accepts tga even when a header is at
// hand, so a missed signature would come back as FILETYPE_TGA and not just as unknown.
TEST(DetectFileType, RecognisesEverySignature) {
    for (const SignatureCase& c : kSignatures) {
        for (size_t lead : {0, 7}) {
            EXPECT_EQ(Detect(c.bytes, nullptr, lead), c.type) << c.name << ", lead " << lead;
            // A signature is not an extension: a misleading name changes nothing.
            EXPECT_EQ(Detect(c.bytes, "misleading.tga", lead), c.type) << c.name;
        }
    }
}

// These bytes satisfy two tests at once or just miss one, so the expected type shows which test
// runs first. Reordering the detector can break rows here while each signature on its own still
// passes.
TEST(DetectFileType, FollowsItsOrderWhereSignaturesOverlap) {
    const std::string rawMark = "IIII";
    struct Case {
        const char* name;
        std::string bytes;
        FileType type;
    };
    // "MMMM" at 28 fills bytes 28 to 31, the last place that counts; at 29 it ends on byte 32, so
    // the DDS signature decides. The PCX near miss has 2 in its third byte, where the recognised
    // headers have 0 or 1.
    const Case cases[] = {
        // An image whose own signature stands at its start is never taken for RAW because
        // "IIII" or "MMMM" turns up in its header.
        {"GIF with IIII", Put("GIF89a"s, 10, rawMark), FILETYPE_GIF},
        {"JPEG with MMMM", Put("\xff\xd8\xff\xe1"s, 20, "MMMM"), FILETYPE_JPEG},
        {"BMP with IIII", Put("BM"s, 26, rawMark), FILETYPE_BMP},
        // Every other signature keeps its place after the RAW mark...
        {"PSD with IIII", Put("8BPS"s, 10, rawMark), FILETYPE_CAMERA_RAW},
        {"DDS with MMMM", Put("DDS "s, 28, "MMMM"), FILETYPE_CAMERA_RAW},
        {"PCX with IIII", Put("\x0a\x05\x01"s, 12, rawMark), FILETYPE_CAMERA_RAW},
        // ...and only the first 32 bytes count.
        {"DDS with MMMM at 29", Put("DDS "s, 29, "MMMM"), FILETYPE_DDS},
        // The tests before the RAW mark still win.
        {"TIFF with IIII", Put("II\x2a\0"s, 10, rawMark), FILETYPE_TIFF},
        {"PNG with IIII", Put("\x89PNG\r\n\x1a\n"s, 12, rawMark), FILETYPE_PNG},
        {"ZIP with tar mark", Put("PK\x03\x04"s, 257, "ustar"), FILETYPE_TAR},
        // Near misses.
        {"PCX with a bad encoding byte", "\x0a\x05\x02\x08"s, FILETYPE_UNKNOWN},
        {"P7 is no PNM", "P7\nWIDTH 1\n"s, FILETYPE_UNKNOWN},
        {"ON2 with a digit zero", "0N2 \0\0\0\x10ON2f"s, FILETYPE_UNKNOWN},
        {"ON2 without its second mark", "ON2 \0\0\0\x10ON2x"s, FILETYPE_UNKNOWN},
        {"LHA without its closing dash", "\x24\x2a-lh5x"s, FILETYPE_UNKNOWN},
        {"empty", ""s, FILETYPE_UNKNOWN},
        {"one byte", "B"s, FILETYPE_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Detect(c.bytes), c.type) << c.name;
}

TEST(DetectFileType, RawBranchTellsRawHeadersApart) {
    struct Case {
        const char* name;
        std::string bytes;
        FileType type;
    };
    // The first two letters set the byte order of the word after them: "RO" read little-endian and
    // "OR" read big-endian both give 0x4F52, and "RS" and "SR" likewise give 0x5352. "IIOR" gives
    // 0x524F, which matches neither.
    const Case cases[] = {
        {"Olympus IIRO", "IIRO\x08\0\0\0"s, FILETYPE_CAMERA_RAW},
        {"Olympus IIRS", "IIRS\x08\0\0\0"s, FILETYPE_CAMERA_RAW},
        {"Olympus MMOR", "MMOR\0\0\0\x08"s, FILETYPE_CAMERA_RAW},
        {"Olympus MMSR", "MMSR\0\0\0\x08"s, FILETYPE_CAMERA_RAW},
        {"Canon CRW", "II\x1a\0\0\0HEAPCCDR"s, FILETYPE_CAMERA_RAW},
        // The order word is read in the byte order the file names.
        {"swapped order word", "IIOR\x08\0\0\0"s, FILETYPE_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Detect(c.bytes, nullptr, 3), c.type) << c.name;
}

TEST(DetectFileType, RawProbeRefusesOtherFiles) {
    // Files that begin "II" or "MM" without a RAW mark go to the RAW decoder, which must
    // refuse these; the extension then decides, any extension (the first is a BigTIFF header).
    const std::string notRaw[] = {
        "II\x2b\0\x08\0\0\0"s + std::string(200, '\0'),
        "MM some text that only starts like a TIFF file"s,
        "II"s + RandomBytes(3000, 11),
    };
    // One content gets three types from three names, so the content decided nothing. The jpg name
    // is accepted here, although the lookup refuses JPEG extensions when it is given a header:
    // after a refused "II" or "MM" that restriction does not apply.
    for (const std::string& bytes : notRaw) {
        EXPECT_EQ(DetectFile(bytes, "scan.tif"), FILETYPE_TIFF);
        EXPECT_EQ(DetectFile(bytes, "notes.txt"), FILETYPE_TEXT);
        EXPECT_EQ(DetectFile(bytes, "photo.jpg"), FILETYPE_JPEG);
        EXPECT_EQ(Detect(bytes, nullptr, 9), FILETYPE_UNKNOWN);
    }
}

TEST(DetectFileType, RawProbeAcceptsWhatTheDecoderKnows) {
    const std::string dir = TestDataDir();
    // Absent samples fail the test instead of skipping it, so a run without them cannot look like
    // a pass.
    if (dir.empty())
        FAIL() << "the shared test data (camera RAW samples) is absent";
    std::string dng;
    ASSERT_TRUE(ReadWholeFile(dir + "/raw/bayer-rggb-96x64.dng", dng));
    EXPECT_EQ(DetectFile(dng, "a.dng"), FILETYPE_TIFF); // a DNG carries the TIFF signature
    // Without the TIFF number the content reaches the decoder, which identifies the camera
    // file whatever its name says.
    dng[2] = '\x2b';
    // Byte 2 now holds 0x2B instead of 0x2A, so the TIFF signature no longer matches, while the
    // two letters before it still lead to the RAW decoder.
    EXPECT_EQ(DetectFile(dng, "a.bmp"), FILETYPE_CAMERA_RAW);
    EXPECT_EQ(Detect(dng, nullptr, 0), FILETYPE_CAMERA_RAW);
}

TEST(DetectFileType, FallsBackToTheExtension) {
    // The "video CD" row in kSignatures has 0x2040 at offset 4 and 0x201C at offset 40, a
    // difference of 36. Here the second number is 0x201D, the difference is 35, and the name has
    // to decide.
    const std::string riffCdxaMismatch = Put("RIFF\x40\x20\0\0"
                                             "CDXA"s,
                                             40, "\x1d\x20\0\0"s);
    // 40 KB is 20 sectors of 2048 bytes, which is past the 32 KB where the disc scan begins:
    // sectors 16 to 19 can be read but hold no mark.
    const std::string zeros40k(40 * 1024, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        const char* fileName;
        FileType type;
    };
    // After "MZ" or "ITSF" the name is taken even for a type that has its own signature, so
    // photo.jpg gives JPEG and help.gif gives GIF. With other content such a name is refused when
    // the signature is missing: "hello" in readme.png and zeros in x.bmp stay unknown, while tga,
    // txt, xbm and tar are believed. The upper-case extensions check that case is ignored.
    const Case cases[] = {
        {"unknown FORM", "FORM\0\0\0\x40XXXX"s, "clip.mpg", FILETYPE_MPEG_VIDEO},
        {"unknown FORM, no (h) extension", "FORM\0\0\0\x40XXXX"s, "x.iff", FILETYPE_UNKNOWN},
        {"unknown RIFF", "RIFF\0\x10\0\0XXXX"s, "clip.avi", FILETYPE_UNKNOWN},
        {"CDXA sizes disagree", riffCdxaMismatch, "clip.mpg", FILETYPE_MPEG_VIDEO},
        {"CDXA sizes disagree, avi", riffCdxaMismatch, "clip.avi", FILETYPE_UNKNOWN},
        {"executable named jpg", "MZ\x90\0\x03\0"s, "photo.jpg", FILETYPE_JPEG},
        {"executable", "MZ\x90\0\x03\0"s, "tool.exe", FILETYPE_EXECUTABLE},
        {"executable without extension", "MZ\x90\0"s, "tool", FILETYPE_UNKNOWN},
        {"compiled help", "ITSF\x03\0\0\0"s, "help.chm", FILETYPE_CHM},
        {"compiled help named gif", "ITSF\x03\0\0\0"s, "help.gif", FILETYPE_GIF},
        {"zeros named tga", zeros40k, "x.tga", FILETYPE_TGA},
        {"zeros named bmp", zeros40k, "x.bmp", FILETYPE_UNKNOWN},
        {"empty named xbm", ""s, "icon.XBM", FILETYPE_XBM},
        {"text", "hello\n"s, "readme.TXT", FILETYPE_TEXT},
        {"text named png", "hello\n"s, "readme.png", FILETYPE_UNKNOWN},
        {"tar without its mark", "file.txt\0"s, "a.tar", FILETYPE_TAR},
        {"no extension", "hello\n"s, "README", FILETYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        // The first call finds the extension in a path on disk, the second in the bare name given
        // to a memory stream, with five bytes before the data.
        EXPECT_EQ(DetectFile(c.bytes, c.fileName), c.type) << c.what;
        EXPECT_EQ(Detect(c.bytes, c.fileName, 5), c.type) << c.what;
    }
    EXPECT_EQ(Detect(zeros40k, nullptr), FILETYPE_UNKNOWN); // a stream without a name

    // Only the last component of the name gives the extension.
    const std::string folder = UniqueTestPath(".tga");
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/noext", zeros40k));
    CFileByteStream stream;
    ASSERT_EQ(stream.Open((folder + "/noext").c_str(), GENERIC_READ), 1);
    // If the folder's .tga counted, these zeros would give FILETYPE_TGA, as they do in the row for
    // x.tga.
    EXPECT_EQ(DetectFileType(&stream), FILETYPE_UNKNOWN);
}

// A disc image: 2048-byte sectors, with the given marks at byte 1 of sectors from 16 on.
std::string DiscImage(size_t sectors, std::initializer_list<std::pair<size_t, const char*>> marks) {
    // Sector numbers count from the start of the image, not from 16, and byte 0 of the sector is
    // left zero: a mark for sector 16 goes to 16 x 2048 + 1 = 32769.
    std::string bytes(sectors * 2048, '\0');
    for (const auto& [sector, mark] : marks)
        bytes = Put(bytes, sector * 2048 + 1, mark);
    return bytes;
}

// A UDF mark outranks an ISO 9660 one, so "CD001" in sector 16 must not end the scan: "NSR02" in
// sector 18 still turns the result into UDF.
TEST(DetectFileType, ScansDiscSectors) {
    struct Case {
        const char* what;
        std::string bytes;
        FileType type;
    };
    // Sector 63 is the 48th counted from 16, and 64 is the first one beyond. The short-sector row
    // has 16 whole sectors and 7 bytes more; its mark stands at the right offset, but an
    // incomplete sector does not count.
    const Case cases[] = {
        {"ISO 9660 then UDF", DiscImage(24, {{16, "CD001"}, {18, "NSR02"}}), FILETYPE_UDF},
        {"ISO 9660", DiscImage(24, {{16, "CD001"}, {17, "CD001"}}), FILETYPE_ISO},
        {"UDF alone", DiscImage(20, {{17, "NSR03"}}), FILETYPE_UDF},
        {"mark in the 48th sector", DiscImage(64, {{63, "CD001"}}), FILETYPE_ISO},
        {"mark beyond 48 sectors", DiscImage(65, {{64, "NSR02"}}), FILETYPE_UNKNOWN},
        {"mark in a short sector", DiscImage(16, {}) + Put(""s, 1, "CD001") + "x",
         FILETYPE_UNKNOWN},
        {"exactly 32 KB", std::string(0x8000, '\0'), FILETYPE_UNKNOWN},
        {"nothing", DiscImage(24, {}), FILETYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Detect(c.bytes), c.type) << c.what;
        // With 100 bytes in front, the marks are no longer at byte 1 of a 2048-byte block of the
        // stream, so this passes only if sectors are measured from the start position.
        EXPECT_EQ(Detect(c.bytes, nullptr, 100), c.type) << c.what << ", not at the start";
    }
    // The 32 KB are counted from the start position: with 100 bytes of other data before it, a
    // stream 0x8000 + 100 bytes long holds no sector to scan.
    std::string shortDisc = Put(std::string(0x8000 - 100, '\0'), 0x8000 - 100 - 2047, "CD001");
    // shortDisc is 32668 bytes long with its mark at 30621, so it ends before the 32 KB point and
    // the name decides.
    EXPECT_EQ(Detect(shortDisc, "disc.tga", 100), FILETYPE_TGA);
}

// The extension is cut to four characters and must then match as a whole, whatever its case:
// "JPEGX" becomes "JPEG" and "htmlx" becomes "html", but "jp" is not completed to a longer
// extension.
TEST(GetFileTypeFromExtension, LooksUpTheFirstFourCharacters) {
    const char header[512] = {};
    struct Case {
        const char* extension;
        FileType plain;      // without a header
        FileType withHeader; // when detection falls back
    };
    // The columns differ where the bytes should have been recognised already: a .png that lacks
    // the PNG signature is refused. Formats that may lack a mark are believed either way, such as
    // tga, txt and tar. wmf is kept and emf refused although both are FILETYPE_METAFILE, so the
    // choice hangs on the extension and not on the type.
    const Case cases[] = {
        {"jpeg", FILETYPE_JPEG, FILETYPE_UNKNOWN},
        {"JPEGX", FILETYPE_JPEG, FILETYPE_UNKNOWN},
        {"Jpe", FILETYPE_JPEG, FILETYPE_UNKNOWN},
        {"jp", FILETYPE_UNKNOWN, FILETYPE_UNKNOWN},
        {"tga", FILETYPE_TGA, FILETYPE_TGA},
        {"png", FILETYPE_PNG, FILETYPE_UNKNOWN},
        {"wmf", FILETYPE_METAFILE, FILETYPE_METAFILE},
        {"emf", FILETYPE_METAFILE, FILETYPE_UNKNOWN},
        {"ico", FILETYPE_ICO, FILETYPE_ICO},
        {"cur", FILETYPE_ICO, FILETYPE_ICO},
        {"pix", FILETYPE_PIX, FILETYPE_PIX},
        {"cut", FILETYPE_CUT, FILETYPE_CUT},
        {"xbm", FILETYPE_XBM, FILETYPE_XBM},
        {"xpm", FILETYPE_XPM, FILETYPE_XPM},
        {"txt", FILETYPE_TEXT, FILETYPE_TEXT},
        {"mlv", FILETYPE_MPEG_VIDEO, FILETYPE_MPEG_VIDEO},
        {"pcd", FILETYPE_PCD, FILETYPE_PCD},
        {"WBMP", FILETYPE_WBMP, FILETYPE_WBMP},
        {"tiff", FILETYPE_TIFF, FILETYPE_UNKNOWN},
        {"psb", FILETYPE_PSD, FILETYPE_UNKNOWN},
        {"abr", FILETYPE_ABR, FILETYPE_ABR},
        {"Z", FILETYPE_COMPRESS, FILETYPE_UNKNOWN},
        {"gz", FILETYPE_GZIP, FILETYPE_UNKNOWN},
        {"7z", FILETYPE_7Z, FILETYPE_UNKNOWN},
        {"tbz2", FILETYPE_BZIP2, FILETYPE_UNKNOWN},
        {"swm", FILETYPE_WIM, FILETYPE_UNKNOWN},
        {"tar", FILETYPE_TAR, FILETYPE_TAR},
        {"au", FILETYPE_AU, FILETYPE_UNKNOWN},
        {"mp3", FILETYPE_MP3, FILETYPE_MP3},
        {"mpa", FILETYPE_MPEG_AUDIO, FILETYPE_MPEG_AUDIO},
        {"aifc", FILETYPE_AIFF, FILETYPE_UNKNOWN},
        {"rm", FILETYPE_REALMEDIA, FILETYPE_UNKNOWN},
        {"wmv", FILETYPE_ASF, FILETYPE_UNKNOWN},
        {"mpeg", FILETYPE_MPEG_VIDEO, FILETYPE_MPEG_VIDEO},
        {"avi", FILETYPE_AVI, FILETYPE_UNKNOWN},
        {"html", FILETYPE_HTML, FILETYPE_HTML},
        {"htmlx", FILETYPE_HTML, FILETYPE_HTML},
        {"mht", FILETYPE_HTML, FILETYPE_HTML},
        {"chm", FILETYPE_CHM, FILETYPE_CHM},
        {"rtf", FILETYPE_RTF, FILETYPE_UNKNOWN},
        {"otf", FILETYPE_TRUETYPE, FILETYPE_UNKNOWN},
        {"fon", FILETYPE_BITMAP_FONT, FILETYPE_UNKNOWN},
        {"pfb", FILETYPE_FONT_OTHER, FILETYPE_UNKNOWN},
        {"dll", FILETYPE_EXECUTABLE, FILETYPE_UNKNOWN},
        {"xyz", FILETYPE_UNKNOWN, FILETYPE_UNKNOWN},
        {"\xC3\xA9", FILETYPE_UNKNOWN, FILETYPE_UNKNOWN},
        {"", FILETYPE_UNKNOWN, FILETYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileTypeFromExtension(c.extension, nullptr), c.plain) << c.extension;
        EXPECT_EQ(GetFileTypeFromExtension(c.extension, header), c.withHeader) << c.extension;
    }
    // A null extension is allowed and gives the same answer as an empty one.
    EXPECT_EQ(GetFileTypeFromExtension(nullptr, nullptr), FILETYPE_UNKNOWN);
    EXPECT_EQ(GetFileTypeFromExtension(nullptr, header), FILETYPE_UNKNOWN);
    const std::string longest(5000, 'J');
    EXPECT_EQ(GetFileTypeFromExtension(("JPEG" + longest).c_str(), nullptr), FILETYPE_JPEG);
}

} // namespace file_type_detection_test
} // namespace
