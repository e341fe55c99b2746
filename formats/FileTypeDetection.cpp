/*
 * Names the kind of a file from its content first and its name second. DetectFileType reads the
 * header into a zero-filled buffer, Classify holds it against the signatures in a fixed order, and
 * the helpers settle the cases where the first bytes alone do not decide: RIFF and FORM
 * containers, possible camera RAW files and disc images. What is still open goes to the extension
 * table. The only state the steps share is the stream's position, which the helpers move freely
 * because DetectFileType puts it back at the end.
 */
#include "formats/FileTypeDetection.h"

#include "core/AnsiText.h"
#include "core/ByteOrder.h"
#include "core/ByteStream.h"
#include "core/PathHelpers.h"
#include "core/RasterImage.h"
#include "formats/raw/CameraRaw.h"

#include <cstring>

namespace {

// Large enough for every fixed offset the tests below use: the deepest is the tar mark, "GNUtar"
// at 257, which ends at byte 262. A test further in than 512 needs a larger header.
constexpr uint32_t kHeaderBytes = 512;
// Disc images keep their volume descriptors from 32 KB on, one per 2048-byte sector.
constexpr int64_t kDiscDescriptorsStart = 0x8000;
// Sectors are read whole into a local buffer of this size.
constexpr uint32_t kSectorBytes = 2048;
// Bounds the scan of a disc image: 48 sectors of 2048 bytes are 96 KB, so it ends at most 128 KB
// past the start of the content.
constexpr int kMaxSectors = 48;

// True when the bytes at offset are those of the literal (its terminating NUL not counted;
// NULs inside it are compared).
template <size_t N> bool At(const uint8_t* bytes, size_t offset, const char (&signature)[N]) {
    // N counts the closing NUL, so "BZh" (N is 4) compares three bytes. There is no length check:
    // offset plus the literal's length must stay inside the buffer. The comparison has to be
    // memcmp, as a string compare would stop at the NULs that several signatures contain.
    return std::memcmp(bytes + offset, signature, N - 1) == 0;
}

// One row of the extension table. Several rows may share a type, as "JPG" and "JFIF" do.
struct ExtensionKey {
    const char* name; // upper case, at most four characters
    FileType type;
    bool withHeader; // also accepted when detection falls back: the kind has no signature
};

// Searched from the top, the first match deciding. The comparison is exact over four characters,
// so "TIF" does not cover "TIFF" and each spelling needs its own row. Set withHeader only for
// kinds that Classify can miss in a genuine file; otherwise a file with the wrong content would be
// taken at its name's word.
const ExtensionKey kExtensions[] = {
    {"BMP", FILETYPE_BMP, false},
    {"DIB", FILETYPE_BMP, false},
    {"EMF", FILETYPE_METAFILE, false},
    {"WMF", FILETYPE_METAFILE, true},
    {"GIF", FILETYPE_GIF, false},
    {"ICO", FILETYPE_ICO, true},
    {"CUR", FILETYPE_ICO, true},
    {"JPG", FILETYPE_JPEG, false},
    {"JPE", FILETYPE_JPEG, false},
    {"JPEG", FILETYPE_JPEG, false},
    {"JFIF", FILETYPE_JPEG, false},
    {"MSP", FILETYPE_MSP, false},
    {"PCX", FILETYPE_PCX, false},
    {"PIX", FILETYPE_PIX, true},
    {"PNG", FILETYPE_PNG, false},
    {"PBM", FILETYPE_PNM, false},
    {"PGM", FILETYPE_PNM, false},
    {"PPM", FILETYPE_PNM, false},
    {"RAS", FILETYPE_SUN_RASTER, false},
    {"SGI", FILETYPE_SGI, false},
    {"TGA", FILETYPE_TGA, true},
    {"TIF", FILETYPE_TIFF, false},
    {"TIFF", FILETYPE_TIFF, false},
    {"WBMP", FILETYPE_WBMP, true},
    {"ANI", FILETYPE_ANI, false},
    {"CUT", FILETYPE_CUT, true},
    {"DCX", FILETYPE_DCX, false},
    {"IFF", FILETYPE_IFF, false},
    {"ILBM", FILETYPE_IFF, false},
    {"LBM", FILETYPE_IFF, false},
    {"JP2", FILETYPE_JP2, false},
    {"PCD", FILETYPE_PCD, true},
    {"PIC", FILETYPE_SOFTIMAGE_PIC, false},
    {"PSD", FILETYPE_PSD, false},
    {"PSB", FILETYPE_PSD, false},
    {"PSP", FILETYPE_PSP, false},
    {"RLE", FILETYPE_UTAH_RLE, false},
    {"XBM", FILETYPE_XBM, true},
    {"XPM", FILETYPE_XPM, true},
    {"J2K", FILETYPE_J2K, false},
    {"J2C", FILETYPE_J2K, false},
    {"ABR", FILETYPE_ABR, true},
    {"DDS", FILETYPE_DDS, false},
    {"ZIP", FILETYPE_ZIP, false},
    {"BZ2", FILETYPE_BZIP2, false},
    {"BZIP", FILETYPE_BZIP2, false},
    {"TBZ", FILETYPE_BZIP2, false},
    {"TBZ2", FILETYPE_BZIP2, false},
    {"RAR", FILETYPE_RAR, false},
    {"ARJ", FILETYPE_ARJ, false},
    {"Z", FILETYPE_COMPRESS, false},
    {"TAZ", FILETYPE_COMPRESS, false},
    {"LHA", FILETYPE_LHA, false},
    {"LZH", FILETYPE_LHA, false},
    {"7Z", FILETYPE_7Z, false},
    {"CAB", FILETYPE_CAB, false},
    {"VHD", FILETYPE_VHD, false},
    {"WIM", FILETYPE_WIM, false},
    {"SWM", FILETYPE_WIM, false},
    {"ISO", FILETYPE_ISO, false},
    {"TAR", FILETYPE_TAR, true},
    {"GZ", FILETYPE_GZIP, false},
    {"GZIP", FILETYPE_GZIP, false},
    {"TGZ", FILETYPE_GZIP, false},
    {"TPZ", FILETYPE_GZIP, false},
    {"WAV", FILETYPE_WAV, false},
    {"MID", FILETYPE_MIDI, false},
    {"MIDI", FILETYPE_MIDI, false},
    {"RMI", FILETYPE_MIDI, false},
    {"AU", FILETYPE_AU, false},
    {"SND", FILETYPE_AU, false},
    {"MP1", FILETYPE_MPEG_AUDIO, true},
    {"MP2", FILETYPE_MPEG_AUDIO, true},
    {"MPA", FILETYPE_MPEG_AUDIO, true},
    {"MP3", FILETYPE_MP3, true},
    {"AIF", FILETYPE_AIFF, false},
    {"AIFC", FILETYPE_AIFF, false},
    {"AIFF", FILETYPE_AIFF, false},
    {"AVI", FILETYPE_AVI, false},
    {"ASF", FILETYPE_ASF, false},
    {"WMA", FILETYPE_ASF, false},
    {"WMV", FILETYPE_ASF, false},
    {"RM", FILETYPE_REALMEDIA, false},
    {"RAM", FILETYPE_REALMEDIA, false},
    {"RMVB", FILETYPE_REALMEDIA, false},
    {"MPG", FILETYPE_MPEG_VIDEO, true},
    {"MPE", FILETYPE_MPEG_VIDEO, true},
    {"MPEG", FILETYPE_MPEG_VIDEO, true},
    {"MLV", FILETYPE_MPEG_VIDEO, true},
    {"TXT", FILETYPE_TEXT, true},
    {"HTM", FILETYPE_HTML, true},
    {"HTML", FILETYPE_HTML, true},
    {"MHT", FILETYPE_HTML, true},
    {"CHM", FILETYPE_CHM, true},
    {"RTF", FILETYPE_RTF, false},
    {"PDF", FILETYPE_PDF, false},
    {"TTF", FILETYPE_TRUETYPE, false},
    {"TTC", FILETYPE_TRUETYPE, false},
    {"OTF", FILETYPE_TRUETYPE, false},
    {"FON", FILETYPE_BITMAP_FONT, false},
    {"BDF", FILETYPE_FONT_OTHER, false},
    {"CFF", FILETYPE_FONT_OTHER, false},
    {"PFB", FILETYPE_FONT_OTHER, false},
    {"PFR", FILETYPE_FONT_OTHER, false},
    {"EXE", FILETYPE_EXECUTABLE, false},
    {"DLL", FILETYPE_EXECUTABLE, false},
};

// The extension fall-back: the stream's name decides, with or without the header.
FileType FromName(CByteStream* stream, const uint8_t* header) {
    // A stream need not have a name; without one there is nothing to fall back on.
    const char* name = stream->GetName();
    if (name == nullptr)
        return FILETYPE_UNKNOWN;
    // The header's bytes are not looked at there. Only whether the pointer is null matters: null
    // opens all rows, anything else just those marked withHeader.
    return GetFileTypeFromExtension(GetFileExtension(name), header);
}

// Files that begin "II" or "MM" without a TIFF signature: a few RAW formats say so in their
// header; the rest only the RAW decoder can tell. What it refuses goes by its extension, all
// extensions accepted: a BigTIFF file ("II" 2B 00) named .tif is for the TIFF reader.
FileType ClassifyRawCandidate(CByteStream* stream, const uint8_t* header, int64_t start) {
    // The first letter also gives the byte order of the word after it, so one constant covers both
    // spellings: "IIRO" read low byte first and "MMOR" read high byte first both give 0x4F52.
    uint16_t word = header[0] == 'I' ? LoadLe16(header + 2) : LoadBe16(header + 2);
    if (word == 0x4F52 || word == 0x5352 || At(header, 6, "HEAPCCDR"))
        return FILETYPE_CAMERA_RAW;
    // A throw-away image: the trial decode is run for its result code, and what it leaves in the
    // probe is dropped on return.
    CRasterImage probe(nullptr, LOADFLAG_COUNT_PAGES, 1);
    // The header read has moved the stream, so the decoder must be taken back to the start of the
    // content first. A failed seek counts like a refusal and leaves the decision to the name.
    if (stream->Seek(start, 0) && LoadCameraRawImage(&probe, stream, nullptr) == 0)
        return FILETYPE_CAMERA_RAW;
    return FromName(stream, nullptr);
}

// The volume descriptors of disc images: an ISO 9660 descriptor may be followed by a UDF one,
// which wins.
FileType ScanDiscSectors(CByteStream* stream, int64_t start) {
    int64_t length = stream->GetLength64();
    int64_t remaining;
    // Leaves early when the stream ends at or before the first descriptor: with exactly 32768
    // bytes left there is no sector to read. Passing this test also means that start +
    // kDiscDescriptorsStart lies below the length, so the sum in the seek cannot overflow.
    if (__builtin_sub_overflow(length, start, &remaining) || remaining <= kDiscDescriptorsStart)
        return FILETYPE_UNKNOWN;
    if (!stream->Seek(start + kDiscDescriptorsStart, 0))
        return FILETYPE_UNKNOWN;
    FileType found = FILETYPE_UNKNOWN;
    uint8_t sector[kSectorBytes];
    for (int i = 0; i < kMaxSectors; ++i) {
        // A short read is the end of the stream, not a failure: an ISO descriptor found in an
        // earlier sector still counts.
        if (stream->Read(sector, kSectorBytes) != kSectorBytes)
            break;
        // The identifier follows one leading byte in the sector. Four characters are compared so
        // that both "NSR02" and "NSR03" match.
        if (At(sector, 1, "NSR0"))
            return FILETYPE_UDF;
        // Only noted, not returned, because a UDF descriptor may still come. A plain ISO image is
        // therefore read to the end of the scan.
        if (At(sector, 1, "CD001"))
            found = FILETYPE_ISO;
    }
    return found;
}

// RIFF is a container shared by several kinds; the four bytes at offset 8, after the tag and the
// size, tell which. An unknown form goes by its name under the narrow rule: named .mpg it is MPEG
// video, named .avi it stays unknown.
FileType ClassifyRiff(CByteStream* stream, const uint8_t* header) {
    if (At(header, 8, "ACON"))
        return FILETYPE_ANI;
    if (At(header, 8, "WAVE"))
        return FILETYPE_WAV;
    if (At(header, 8, "RMID"))
        return FILETYPE_MIDI;
    if (At(header, 8, "AVI ") || At(header, 8, "AVIX") || At(header, 8, "AVI\x19") ||
        At(header, 8, "AMV "))
        return FILETYPE_AVI;
    // Accepted only when the sizes agree: the size at offset 4 must be the one at offset 40 plus
    // 36, the bytes lying between the two fields' ends. With 1000 at offset 40, offset 4 must hold
    // 1036. The sum is made in 64 bits so that a size near 4 GB cannot wrap round to a small
    // matching number.
    if (At(header, 8, "CDXA") &&
        LoadLe32(header + 4) == static_cast<uint64_t>(LoadLe32(header + 40)) + 36)
        return FILETYPE_MPEG_VIDEO;
    return FromName(stream, header);
}

// FORM is likewise shared, by pictures and sound, and its type also stands at offset 8.
FileType ClassifyForm(CByteStream* stream, const uint8_t* header) {
    if (At(header, 8, "ILBM") || At(header, 8, "RGB8") || At(header, 8, "RGBN") ||
        At(header, 8, "PBM "))
        return FILETYPE_IFF;
    if (At(header, 8, "AIFF"))
        return FILETYPE_AIFF;
    return FromName(stream, header);
}

// Camera RAW files that some image's signature would otherwise claim show "IIII" or "MMMM"
// early on.
bool HasRawMarkEarly(const uint8_t* header) {
    // Tries every byte position, not just aligned ones. The last comparison, at 28, reads bytes 28
    // to 31, so the mark must lie wholly within the first 32 bytes.
    for (size_t offset = 0; offset <= 28; ++offset) {
        if (At(header, offset, "IIII") || At(header, offset, "MMMM"))
            return true;
    }
    return false;
}

// The content tests in their order; the first that matches decides.
FileType Classify(CByteStream* stream, const uint8_t* h, int64_t start) {
    // Long, distinctive signatures can stand anywhere in this order; the two- and three-byte ones
    // further down match by chance more easily, so a new test must be placed with regard to what
    // they would claim.
    if (At(h, 0, "Paint Shop Pro Image File\n\x1a"))
        return FILETYPE_PSP;
    if (At(h, 0, "\x00\x00\x00\x0cjP  \r\n\x87\n"))
        return FILETYPE_JP2;
    if (At(h, 0, "MSWIM\x00\x00\x00"))
        return FILETYPE_WIM;
    if (At(h, 0, "conectix"))
        return FILETYPE_VHD;
    // A tar archive begins with the name of its first member, which can be any text. Tested later,
    // an archive whose first member is called "BM.txt" would pass for a BMP file.
    if (At(h, 257, "ustar") || At(h, 257, "GNUtar"))
        return FILETYPE_TAR;
    if (At(h, 0, "Rar!\x1a\x07\x00"))
        return FILETYPE_RAR;
    if (At(h, 0, "7z\xbc\xaf\x27\x1c"))
        return FILETYPE_7Z;
    if (At(h, 0, "PK\x03\x04"))
        return FILETYPE_ZIP;
    if (At(h, 0, "MSCF"))
        return FILETYPE_CAB;
    if (At(h, 0, "\x1f\x8b\x08"))
        return FILETYPE_GZIP;
    if (At(h, 0, "BZh"))
        return FILETYPE_BZIP2;
    if (At(h, 0, "\x60\xea"))
        return FILETYPE_ARJ;
    if (At(h, 0, "\x1f\x9d"))
        return FILETYPE_COMPRESS;
    // The character at offset 5 names the compression method and is left open, so "-lh0-" and
    // "-lh5-" both match.
    if (At(h, 2, "-lh") && At(h, 6, "-"))
        return FILETYPE_LHA;
    if (At(h, 0, "FUJIFILM") || At(h, 0, "NOKIARAW") || At(h, 0, "DSC-Image"))
        return FILETYPE_CAMERA_RAW;
    if (At(h, 0, "\x89PNG\r\n\x1a\n"))
        return FILETYPE_PNG;
    if (At(h, 0, "\x00\x01\x00\x01\x00\x40"))
        return FILETYPE_CAMERA_RAW;
    // Must come before the bare "II" and "MM" test below. A file with a regular TIFF signature is
    // settled here and never reaches the trial decode.
    if (At(h, 0, "II\x2a\x00") || At(h, 0, "MM\x00\x2a"))
        return FILETYPE_TIFF;
    if (At(h, 0, "DanM") || At(h, 0, "LinS"))
        return FILETYPE_MSP;
    // The first mark lies inside the header at offset 40, the second at the very start. A WMF file
    // may lack the second, which is why its extension is accepted in the fall-back.
    if (At(h, 40, " EMF") || At(h, 0, "\xd7\xcd\xc6\x9a"))
        return FILETYPE_METAFILE;
    // These three signatures stand at the very start of their files, while "IIII" or "MMMM"
    // may turn up inside their headers by chance: they are looked at before the RAW mark.
    if (At(h, 0, "GIF"))
        return FILETYPE_GIF;
    if (At(h, 0, "\xff\xd8\xff"))
        return FILETYPE_JPEG;
    if (At(h, 0, "BM"))
        return FILETYPE_BMP;
    // Also ahead of the "II" and "MM" test: a file starting "IIII" is known as RAW at once,
    // without running the decoder.
    if (HasRawMarkEarly(h))
        return FILETYPE_CAMERA_RAW;
    if (At(h, 0, "\x00MRM") || At(h, 0, "FOVb") || At(h, 0, "PWAD") || At(h, 0, "qktn") ||
        At(h, 0, "qktk"))
        return FILETYPE_CAMERA_RAW;
    if (At(h, 25, "ARECOYK"))
        return FILETYPE_CAMERA_RAW;
    if (At(h, 0, "PXN") || At(h, 0, "CI"))
        return FILETYPE_CAMERA_RAW;
    if (At(h, 0, "\x59\xa6\x6a\x95"))
        return FILETYPE_SUN_RASTER;
    if (At(h, 0, "DDS "))
        return FILETYPE_DDS;
    if (At(h, 0, "8BPS"))
        return FILETYPE_PSD;
    if (At(h, 0, "FORM"))
        return ClassifyForm(stream, h);
    if (At(h, 0, "\xb1\x68\xde\x3a"))
        return FILETYPE_DCX;
    if (At(h, 0, "\x53\x80\xf6\x34"))
        return FILETYPE_SOFTIMAGE_PIC;
    // The byte at offset 1, the version, is not checked; offset 2 is the encoding, of which 0 and
    // 1 are accepted.
    if (h[0] == 0x0A && (h[2] == 0x00 || h[2] == 0x01))
        return FILETYPE_PCX;
    if (At(h, 0, "\x52\xcc"))
        return FILETYPE_UTAH_RLE;
    // Covers "P1" to "P6", the text and binary forms of bitmap, grey and colour. Names such as
    // "PFR0" pass by because their second character is no digit.
    if (h[0] == 'P' && h[1] >= '1' && h[1] <= '6')
        return FILETYPE_PNM;
    if (At(h, 0, "\x01\xda"))
        return FILETYPE_SGI;
    if (At(h, 0, "\xff\x4f"))
        return FILETYPE_J2K;
    // Programs and bitmap fonts share this mark, so the name tells them apart: .exe gives an
    // executable, .fon a font. The null header is needed, as neither row is marked withHeader.
    if (At(h, 0, "MZ"))
        return FromName(stream, nullptr);
    // Two letters prove little, and the regular TIFF files are gone by now; the helper looks
    // closer.
    if (At(h, 0, "II") || At(h, 0, "MM"))
        return ClassifyRawCandidate(stream, h, start);
    if (At(h, 0, "\x01\x00\x04") || At(h, 0, "\x80\x01"))
        return FILETYPE_FONT_OTHER;
    if (At(h, 0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c"))
        return FILETYPE_ASF;
    if (At(h, 0, "RIFF"))
        return ClassifyRiff(stream, h);
    // The ON2 video container, which wraps AVI.
    if (At(h, 0, "ON2 ") && At(h, 8, "ON2f"))
        return FILETYPE_AVI;
    if (At(h, 0, ".RMF") || At(h, 0, "\x2e\x72\x61\xfd"))
        return FILETYPE_REALMEDIA;
    if (At(h, 0, ".snd"))
        return FILETYPE_AU;
    if (At(h, 0, "MThd"))
        return FILETYPE_MIDI;
    if (At(h, 0, "%PDF"))
        return FILETYPE_PDF;
    if (At(h, 0, "{\\rtf"))
        return FILETYPE_RTF;
    if (At(h, 0, "\x00\x01\x00\x00") || At(h, 0, "\x00\x02\x00\x00") || At(h, 0, "true") ||
        At(h, 0, "OTTO") || At(h, 0, "ttcf"))
        return FILETYPE_TRUETYPE;
    if (At(h, 0, "\x01\x66\x63\x70"))
        return FILETYPE_BITMAP_FONT;
    if (At(h, 0, "PFR0") || At(h, 0, "STAR"))
        return FILETYPE_FONT_OTHER;
    if (At(h, 0, "ITSF"))
        return FromName(stream, nullptr);
    // Kept for last because it alone among the remaining steps leaves the header and reads the
    // stream, up to 96 KB of it.
    FileType disc = ScanDiscSectors(stream, start);
    if (disc != FILETYPE_UNKNOWN)
        return disc;
    // The header is passed on to narrow the table: unrecognised content named .tga is taken as
    // Targa, while the same content named .png stays unknown, since a real PNG file would have
    // matched above.
    return FromName(stream, h);
}

} // namespace

FileType DetectFileType(CByteStream* stream) {
    if (stream == nullptr)
        return FILETYPE_UNKNOWN;
    // Signatures are looked for relative to this position, so content that begins in the middle of
    // a stream is recognised too.
    int64_t start = stream->Tell();
    uint8_t header[kHeaderBytes];
    uint32_t got = stream->Read(header, kHeaderBytes);
    // A count above what was asked for cannot be a length and is taken as nothing read. Left as it
    // is, it would put the fill below outside the buffer and make its unsigned size wrap.
    if (got > kHeaderBytes)
        got = 0;
    // Lets the tests compare at any offset without asking how much was read: in a 10-byte file
    // offset 257 holds zeros and matches no tar mark.
    std::memset(header + got, 0, kHeaderBytes - got);
    FileType type = Classify(stream, header, start);
    // A reader would start where the stream was left, not at the content that was recognised.
    if (!stream->Seek(start, 0))
        return FILETYPE_UNKNOWN;
    return type;
}

// Copies the extension into a four-byte upper-case key and looks that up. The extension comes
// without its period.
FileType GetFileTypeFromExtension(const char* extension, const void* header) {
    if (extension == nullptr || extension[0] == '\0')
        return FILETYPE_UNKNOWN;
    // Only the first four characters count; a shorter extension is padded with NULs.
    char key[4] = {};
    // "jpegx" becomes "JPEG" and "tif" becomes "TIF" plus one NUL. The test for the end of the
    // text keeps the loop from reading past a short extension.
    for (int i = 0; i < 4 && extension[i] != '\0'; ++i)
        key[i] = AnsiToUpper(extension[i]);
    for (const ExtensionKey& entry : kExtensions) {
        // A four-letter key has no closing NUL, so the comparison must be limited to four. For
        // shorter keys the padding takes part: "Z" does not match "ZIP".
        if ((header == nullptr || entry.withHeader) && std::strncmp(key, entry.name, 4) == 0)
            return entry.type;
    }
    return FILETYPE_UNKNOWN;
}
