// Headers that announce far more picture than their files hold, one hand-built file per reader,
// and the densest honest files of the run-length formats and of JPEG beside them: the liars are
// refused at once and with little memory, the honest ones still load.
#include "core/ErrorCodes.h"
#include "core/FileType.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "platform/win32/WinError.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace {
namespace lying_header_test {

using namespace rastertest;

// Small enough for the signed 16-bit size fields that several of these headers use, yet 30000 x
// 30000 pixels of three bytes come to 2.7 GB, so a reader that allocates before it checks stands
// out.
constexpr int kSide = 30000; // the largest side an image can be made with

// Pieces are passed as std::string with an explicit length wherever they contain zero bytes; a
// bare literal would be cut at its first zero. A count of 0 gives an empty string.
std::string Times(const std::string& piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; i++)
        out += piece;
    return out;
}

// A figure of /proc/self/status in kB, -1 when it is not there.
int64_t StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // rfind with position 0 can match only at the line's start, so it serves as a prefix test.
    // stoll skips the blanks after the colon and stops at the unit: "VmHWM:   1234 kB" gives 1234.
    // If the file cannot be opened, the loop ends at once and -1 is returned.
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

// Sets the process's peak resident size back to its present size, so that the peak after a
// load is what that load took.
bool ResetPeakMemory() {
    // Writing 5 here makes Linux reset VmHWM, the peak that StatusKb reads later.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush the digit would still sit in the stream's buffer when its state is tested,
    // and a refused write would be reported as success.
    clear.flush();
    return static_cast<bool>(clear);
}

// What one load gave and cost. A refused load is recognised by a nonzero code together with a
// width of 0; peakKb is the absolute peak, and peakGrowthKb is that peak less the resident size
// just before the load.
struct Outcome {
    uint32_t code = 0;
    int32_t width = 0, height = 0;
    int64_t milliseconds = 0;
    int64_t peakKb = 0;
    // Below zero when the process gave back more than the load took (a sanitizer's runtime
    // returns its own memory from a thread of its own).
    int64_t peakGrowthKb = 0;
};

// Writes the bytes to a file of their own, loads them with the reader registered for the type and
// measures only the load. The type is given by the caller, so the .bin suffix plays no part in
// choosing the reader.
Outcome LoadThroughRegistry(FileType type, const std::string& bytes) {
    const std::string path = UniqueTestPath(".bin");
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    FormatEntry entry{};
    GetFormatEntry(&entry, type);
    Outcome outcome;
    // The peak is reset after the test file has been built and written, so that this work does not
    // count as the load's, and before the starting size is read.
    EXPECT_TRUE(ResetPeakMemory());
    const int64_t before = StatusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    ImagePtr image = LoadFile(entry.Load, path, LoadRequest{}, &outcome.code);
    outcome.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    // Read after the clock has stopped, so that going through /proc does not add to the measured
    // time.
    outcome.peakKb = StatusKb("VmHWM");
    outcome.peakGrowthKb = outcome.peakKb - before;
    // The image is read after a refusal too, so LoadFile has to return an object even then; the
    // tests of lying headers expect its width to be 0.
    outcome.width = image->width;
    outcome.height = image->rowCount;
    return outcome;
}

// --- Hand-built headers -----------------------------------------------------------------------

std::string Bmp(int width, int height, int bits, int compression, const std::string& data) {
    // Up to 8 bits the header is followed by 2^bits palette entries of four bytes: 4 << 8 is 1024,
    // which puts the pixel data at 54 + 1024 = 1078. Deeper pictures have no table and start at
    // 54.
    const int tableBytes = bits <= 8 ? 4 << bits : 0;
    std::string file = "BM" + Le32(0) + Le32(0) + Le32(54 + tableBytes);
    file += Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(bits) + Le32(compression);
    file += Le32(0) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    // The palette is all zeros: these tests check codes and sizes, not colours.
    return file + std::string(tableBytes, '\0') + data;
}

// Types used here are 2 for stored colour, 10 for run-length colour and 11 for run-length grey.
// The zeroed bytes announce neither an identification field nor a colour map, so the data starts
// right at byte 18.
std::string Targa(int type, int width, int height, int depth, const std::string& data) {
    std::string header(18, '\0');
    header[2] = static_cast<char>(type);
    PatchLe16(header, 12, width);
    PatchLe16(header, 14, height);
    header[16] = static_cast<char>(depth);
    header[17] = 0x20; // top-down
    return header + data;
}

std::string Pcx(int width, int height, const std::string& data, int bytesPerLine = 0) {
    std::string header(128, '\0');
    header[0] = 10;
    header[1] = 5;
    header[2] = 1; // run-length encoded
    header[3] = 8;
    // PCX stores the last column and row instead of a size, with the first ones left at 0: a width
    // of 630 is written as 629.
    PatchLe16(header, 8, width - 1);
    PatchLe16(header, 10, height - 1);
    PatchLe16(header, 12, 72);
    PatchLe16(header, 14, 72);
    header[65] = 1;
    // A bytesPerLine of 0 stands for the width, which is right for one plane of 8 bits.
    PatchLe16(header, 66, bytesPerLine > 0 ? bytesPerLine : width);
    PatchLe16(header, 68, 2); // grey
    return header + data;
}

std::string Sun(int width, int height, int type, const std::string& data) {
    // Eight big-endian words: magic, width, height, a depth of 8, data length, type, and two zeros
    // that say there is no colour map. Type 2 selects run-length data.
    return Be32(0x59A66A95) + Be32(width) + Be32(height) + Be32(8) + Be32(data.size()) +
           Be32(type) + Be32(0) + Be32(0) + data;
}

// A run-length SGI file whose start table sends every row to the same data after the tables.
std::string SgiRunLength(int width, int height, const std::string& lengthTable,
                         const std::string& data) {
    std::string header(512, '\0');
    PatchBe16(header, 0, 474);
    header[2] = 1; // run-length encoded
    header[3] = 1;
    PatchBe16(header, 4, 2);
    PatchBe16(header, 6, width);
    PatchBe16(header, 8, height);
    PatchBe16(header, 10, 1);
    PatchBe32(header, 16, 255);
    // Two tables of four bytes a row follow the 512-byte header, the starts and then the lengths,
    // so for 1000 rows the shared data lies at 512 + 8000 = 8512. With an empty lengthTable and
    // 30000 rows the file ends at 120512, while its start entries point to 240512.
    const uint32_t rowData = 512 + 8 * static_cast<uint32_t>(height);
    return header + Times(Be32(rowData), height) + lengthTable + data;
}

std::string DdsRgb32(int width, int height, const std::string& data) {
    std::string header(128, '\0');
    header.replace(0, 4, "DDS ");
    // The offsets include the four-byte signature, so this structure of 124 bytes ends at 128,
    // where the pixels begin. Height comes before width in it.
    PatchLe32(header, 4, 124);
    PatchLe32(header, 8, 0x1007);
    PatchLe32(header, 12, height);
    PatchLe32(header, 16, width);
    PatchLe32(header, 76, 32);
    PatchLe32(header, 80, 0x40); // RGB
    PatchLe32(header, 88, 32);
    // Red, green and blue masks of a 32-bit little-endian pixel: the bytes lie in the order blue,
    // green, red, unused.
    PatchLe32(header, 92, 0xFF0000);
    PatchLe32(header, 96, 0x00FF00);
    PatchLe32(header, 100, 0x0000FF);
    PatchLe32(header, 108, 0x1000);
    return header + data;
}

std::string Iff(const char* type, int width, int height, int planes, int compression,
                const std::string& body) {
    // The fields have to add up to the 20 bytes announced for BMHD: size 4, position 4, planes,
    // masking, compression and padding 4, transparent colour 2, aspect 2, page size 4.
    std::string bmhd = Be16(width) + Be16(height) + Be32(0);
    bmhd += std::string(1, static_cast<char>(planes)) + std::string(1, '\0') +
            std::string(1, static_cast<char>(compression)) + std::string(1, '\0');
    bmhd += Be16(0) + std::string(1, '\1') + std::string(1, '\1') + Be16(width) + Be16(height);
    std::string chunks = std::string(type) + "BMHD" + Be32(20) + bmhd + "BODY" + Be32(body.size()) +
                         body + (body.size() & 1 ? "\0" : "");
    // The FORM length counts the four-byte type and the chunks after it, but not the eight bytes
    // of "FORM" and the length itself.
    return "FORM" + Be32(chunks.size()) + chunks;
}

std::string Msp(int width, int height, const std::string& data, const char* key = "DanM") {
    std::string header(32, '\0');
    header.replace(0, 4, key);
    PatchLe16(header, 4, width);
    PatchLe16(header, 6, height);
    int sum = 0;
    // The checksum is the exclusive or of the twelve 16-bit words in bytes 0 to 23, so it has to
    // be worked out after the key and the size are in place. With a wrong one the reader would
    // refuse the file for that and its size would go untested.
    for (size_t i = 0; i < 24; i += 2)
        sum ^= Le16At(header, i);
    PatchLe16(header, 24, sum);
    return header + data;
}

// 30000 as a WBMP multi-byte integer: seven bits a byte, the high ones first.
const std::string kWbmpSide("\x81\xEA\x30", 3);

std::string UtahRle(int width, int height, const std::string& data) {
    std::string header("\x52\xCC", 2);
    header += Le16(0) + Le16(0) + Le16(width) + Le16(height);
    // Magic, position, size and these five bytes make 15, so the single filler byte lets the
    // opcodes start at the even offset 16.
    header += std::string("\x02\x03\x08\x00\x00", 5); // no background, 3 channels of 8 bits
    return header + std::string(1, '\0') + data;      // the filler after an odd header
}

std::string Pic(int width, int height, uint8_t packetType, const std::string& data) {
    std::string header(104, '\0');
    PatchBe32(header, 0, 0x5380F634);
    header.replace(88, 4, "PICT");
    PatchBe16(header, 92, width);
    PatchBe16(header, 94, height);
    PatchBe16(header, 100, 3);
    // One packet describes all the pixels: the first byte, 0, says that no other packet follows,
    // then come 8 bits a channel, the coding, and 0xE0 for red, green and blue. The braces build
    // the string from characters, so the leading zero is kept.
    const std::string packet{'\0', '\x08', static_cast<char>(packetType), '\xE0'};
    return header + packet + data;
}

std::string Cut(int width, int height, const std::string& data) {
    // The third word is reserved. The data that follows gives every row its own 16-bit byte count
    // before its runs.
    return Le16(width) + Le16(height) + Le16(0) + data;
}

std::string Icon(int width, int height, const std::string& pixels) {
    // An icon's DIB states twice the picture's height, since the mask's rows are counted with the
    // colour rows.
    std::string dib = Le32(40) + Le32(width) + Le32(2 * height) + Le16(1) + Le16(32) + Le32(0);
    dib += std::string(20, '\0') + pixels;
    // The entry's one-byte width and height stay 0, so the lie is found only in the DIB header.
    // The image starts at 22, after the 6-byte directory header and this 16-byte entry.
    std::string entry = std::string(8, '\0') + Le32(dib.size()) + Le32(22);
    return Le16(0) + Le16(1) + Le16(1) + entry + dib;
}

std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    // The CRC covers type and data, while the length counts the data alone. A right CRC keeps a
    // reader from refusing the chunk as damaged before it has judged the size.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return Be32(data.size()) + typed + Be32(crc);
}

// The rows must include one filter byte each: a grey picture 1000 wide takes 1001 bytes a row.
std::string PngGrey(int width, int height, const std::string& rows) {
    uLongf size = compressBound(rows.size());
    std::string compressed(size, '\0');
    // On entry size is the buffer's capacity, taken from compressBound; on return it is the
    // compressed length, to which the string is then cut so that no slack ends up in IDAT.
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
              reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 9);
    compressed.resize(size);
    const std::string ihdr = Be32(width) + Be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", compressed) + PngChunk("IEND", "");
}

std::string Gif(int width, int height) {
    std::string file = "GIF89a" + Le16(width) + Le16(height) + std::string(3, '\0');
    file += "," + Le16(0) + Le16(0) + Le16(width) + Le16(height) + std::string(1, '\0');
    // A code size of 2 makes the first LZW codes 3 bits wide, low bits first. The single data byte
    // 0x44 thus holds 4, which is clear, then 0, which is one pixel, then two left-over bits: one
    // pixel for a picture that claims 900 million.
    return file + std::string("\x02\x01\x44\x00;", 5);
}

// A JPEG the program writes of a 16 x 16 picture, its frame then claiming side x side pixels.
// patchScan places the first scan's spectral selection and approximation bytes (Ss, Se, AhAl).
std::string JpegClaiming(int channels, bool progressive, int side,
                         const std::string& patchScan = {}) {
    ImagePtr image = MakeImage(RandomPicture(16, 16, channels, 255, 7),
                               channels == 1 ? PIXEL_GREY : PIXEL_RGB, 8);
    JpegSaveOptions options = kDefaultJpegSaveOptions;
    options.progressive = progressive ? 1 : 0;
    FormatEntry entry{};
    GetFormatEntry(&entry, FILETYPE_JPEG);
    std::string bytes;
    EXPECT_EQ(0u, SaveBytes(entry.Save, image.get(), bytes, &options));
    // Marker C2 begins the frame of a progressive file, C0 that of a baseline one, so this search
    // also shows that the writer honoured the option.
    const size_t frame = bytes.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    EXPECT_NE(std::string::npos, frame);
    // After the marker come two bytes of length and one of precision, so height is at +5 and width
    // at +7. The coded data is untouched: a grey file still holds 2 x 2 = 4 blocks, while a side
    // of 30000 claims 3750 x 3750 = 14062500.
    PatchBe16(bytes, frame + 5, side);
    PatchBe16(bytes, frame + 7, side);
    if (!patchScan.empty()) {
        const size_t scan = bytes.find("\xFF\xDA");
        // The component count follows the marker and the length, and each component then takes two
        // bytes. In a grey scan the three bytes to replace therefore start at 5 + 2 = 7.
        const size_t components = static_cast<uint8_t>(bytes[scan + 4]);
        bytes.replace(scan + 5 + 2 * components, patchScan.size(), patchScan);
    }
    return bytes;
}

// --- The rows -----------------------------------------------------------------------------------

struct Liar {
    const char* name;
    FileType type;
    std::string bytes;
    uint32_t code;
};

// Each row goes through the registry and is held to four things: its error code, no picture,
// little time and little memory.
TEST(LyingHeader, EveryReaderRefusesASizeItsDataCannotHoldAtOnce) {
    const std::string few(16, '\x5A');
    // Used twice: the DCX row puts a 12-byte directory before it, made of the magic, one offset of
    // 12 and a 0 that ends the list.
    const std::string pcxLiar = Pcx(kSide, kSide, few);
    const std::string xpm = "/* XPM */\nstatic char *a[] = {\n\"30000 30000 1 1\",\n"
                            "\"a c #000000\",\n\"aaaa\",\n};\n";
    // Some rows hold valid data, just far too little: the Softimage row has eight mixed runs of
    // 0x7530 = 30000 pixels, eight full rows out of 30000. The expected codes differ because the
    // icon, PNG, GIF and JPEG readers answer with codes of their own instead of ERROR_HANDLE_EOF.
    const Liar kLiars[] = {
        {"BMP of 24 bits", FILETYPE_BMP, Bmp(kSide, kSide, 24, 0, few), ERROR_HANDLE_EOF},
        {"BMP RLE8 without data", FILETYPE_BMP, Bmp(kSide, kSide, 8, 1, ""), ERROR_HANDLE_EOF},
        {"Targa stored", FILETYPE_TGA, Targa(2, kSide, kSide, 24, few), ERROR_HANDLE_EOF},
        {"Targa run-length", FILETYPE_TGA, Targa(10, kSide, kSide, 24, few), ERROR_HANDLE_EOF},
        {"PCX", FILETYPE_PCX, pcxLiar, ERROR_HANDLE_EOF},
        {"DCX", FILETYPE_DCX, Le32(0x3ADE68B1) + Le32(12) + Le32(0) + pcxLiar, ERROR_HANDLE_EOF},
        {"PNM raw greymap", FILETYPE_PNM, "P5\n30000 30000\n255\n" + few, ERROR_HANDLE_EOF},
        {"PNM plain pixmap", FILETYPE_PNM, "P3 30000 30000 255\n1 2 3 4\n", ERROR_HANDLE_EOF},
        {"PNM plain bitmap", FILETYPE_PNM, "P1 30000 30000\n0101\n", ERROR_HANDLE_EOF},
        {"Sun raster run-length", FILETYPE_SUN_RASTER, Sun(kSide, kSide, 2, "\x80\xFF\x01"),
         ERROR_HANDLE_EOF},
        {"SGI run-length", FILETYPE_SGI, SgiRunLength(kSide, kSide, "", ""), ERROR_HANDLE_EOF},
        {"DDS", FILETYPE_DDS, DdsRgb32(kSide, kSide, few), ERROR_HANDLE_EOF},
        {"IFF ILBM PackBits", FILETYPE_IFF, Iff("ILBM", kSide, kSide, 8, 1, "\x81\x00\x81\x00"),
         ERROR_HANDLE_EOF},
        {"IFF RGBN", FILETYPE_IFF, Iff("RGBN", kSide, kSide, 13, 4, few), ERROR_HANDLE_EOF},
        {"Alias PIX", FILETYPE_PIX, Be16(kSide) + Be16(kSide) + Be32(0) + Be16(24) + few,
         ERROR_HANDLE_EOF},
        {"XBM", FILETYPE_XBM,
         "#define a_width 30000\n#define a_height 30000\nstatic char a_bits[] = {0x00, 0x01};\n",
         ERROR_HANDLE_EOF},
        {"XPM", FILETYPE_XPM, xpm, ERROR_HANDLE_EOF},
        {"MSP", FILETYPE_MSP, Msp(kSide, kSide, few), ERROR_HANDLE_EOF},
        {"WBMP", FILETYPE_WBMP, std::string(2, '\0') + kWbmpSide + kWbmpSide + few,
         ERROR_HANDLE_EOF},
        {"Utah RLE without data", FILETYPE_UTAH_RLE, UtahRle(kSide, kSide, ""), ERROR_HANDLE_EOF},
        {"Softimage PIC mixed runs", FILETYPE_SOFTIMAGE_PIC,
         Pic(kSide, kSide, 2, Times(std::string("\x80\x75\x30\x01\x02\x03", 6), 8)),
         ERROR_HANDLE_EOF},
        {"Dr. Halo CUT", FILETYPE_CUT, Cut(kSide, kSide, std::string("\x02\x00\x81\x05", 4)),
         ERROR_HANDLE_EOF},
        {"icon", FILETYPE_ICO, Icon(kSide, kSide, few), ERR_ICON_FORMAT},
        {"PNG", FILETYPE_PNG, PngGrey(kSide, kSide, std::string(5, '\0')), ERR_BAD_IMAGE_SIZE},
        {"GIF", FILETYPE_GIF, Gif(kSide, kSide), ERR_BAD_IMAGE_SIZE},
        {"JPEG baseline colour", FILETYPE_JPEG, JpegClaiming(3, false, 20000),
         ERR_JPEG_TOO_LITTLE_DATA},
        {"JPEG baseline grey", FILETYPE_JPEG, JpegClaiming(1, false, kSide),
         ERR_JPEG_TOO_LITTLE_DATA},
        {"JPEG progressive colour", FILETYPE_JPEG, JpegClaiming(3, true, 20000),
         ERR_JPEG_TOO_LITTLE_DATA},
        {"JPEG progressive grey", FILETYPE_JPEG, JpegClaiming(1, true, kSide),
         ERR_JPEG_TOO_LITTLE_DATA},
        // A first scan of AC coefficients codes its blocks in end-of-band runs: no count of
        // bytes bounds it.
        {"JPEG progressive opening with an AC scan", FILETYPE_JPEG,
         JpegClaiming(1, true, kSide, std::string("\x01\x3F\x00", 3)), ERR_JPEG_BAD_PROGRESSION},
    };
    for (const Liar& liar : kLiars) {
        SCOPED_TRACE(liar.name);
        const Outcome outcome = LoadThroughRegistry(liar.type, liar.bytes);
        EXPECT_EQ(liar.code, outcome.code);
        EXPECT_EQ(0, outcome.width) << "no image is made for a header that lies";
        // The limit goes through ScaledTestTime instead of being compared as a bare 500 ms.
        EXPECT_LT(outcome.milliseconds, ScaledTestTime(500));
        // The picture would take 2.7 GB (a lying BMP's load once peaked 966 MB above where it
        // began); a refusal stays within what a sanitizer's first touches of memory may cost.
        EXPECT_GT(outcome.peakKb, 0) << "no peak memory figure";
        // The limit is 64 MB in kB, and negative growth passes. The check above is needed because
        // a missing /proc figure is -1 before and after, and the growth of 0 would pass here.
        EXPECT_LT(outcome.peakGrowthKb, 64 * 1024);
    }
}

// A valid file and the size its load must report.
struct Honest {
    const char* name;
    FileType type;
    std::string bytes;
    int32_t width, height;
};

TEST(LyingHeader, TheDensestHonestFilesStillLoad) {
    // Each file codes its picture as densely as its format can, runs crossing rows where the
    // format lets them: a bound a byte too strict refuses it.
    const int side = 1000;
    // Run counts below are rounded up from this: 128 pixels a Targa run gives 7813 runs, 256 a Sun
    // run gives 3907. The last run then passes the picture's end, by 64 and 192 pixels, and the
    // reader has to accept that.
    const int pixels = side * side;
    // 0xFF is a run of 63, so ten pairs fill a line of 630 and the 63000 pixels take 2000 bytes.
    std::string pcxLines = Times(Times(std::string("\xFF\x07", 2), 10), 100);
    std::string plainBits = "P1 8 2\n" + std::string("0101010110101010");
    // Several formats can end a picture or a row early, so a tiny file is honest: the BMP row
    // holds only the end-of-bitmap code, the Utah row only its end opcode, and all 1000 SGI rows
    // share one zero byte. The IFF row uses 0x81, a run of 128, eight times for 1024 pixels.
    const Honest kFiles[] = {
        {"BMP RLE8 ended at once", FILETYPE_BMP, Bmp(side, side, 8, 1, std::string("\0\1", 2)),
         side, side},
        {"Targa runs across rows", FILETYPE_TGA,
         Targa(11, side, side, 8, Times(std::string("\xFF\x40", 2), (pixels + 127) / 128)), side,
         side},
        {"PCX runs of 63", FILETYPE_PCX, Pcx(630, 100, pcxLines), 630, 100},
        // A byte below 0xC0 stands for itself: a line of one byte takes one.
        {"PCX lines of one plain byte", FILETYPE_PCX, Pcx(1, 100, std::string(100, '\x07'), 1), 1,
         100},
        // Version 2 rows of one byte, each a literal packet of two bytes: less than a run's
        // three.
        {"MSP rows of one literal", FILETYPE_MSP,
         Msp(8, 100, Times(Le16(2), 100) + Times(std::string("\x01\x55", 2), 100), "LinS"), 8, 100},
        {"Sun raster runs across rows", FILETYPE_SUN_RASTER,
         Sun(side, side, 2, Times(std::string("\x80\xFF\x22", 3), (pixels + 255) / 256)), side,
         side},
        {"SGI rows sharing one ended row", FILETYPE_SGI,
         SgiRunLength(side, side, Times(Be32(1), side), std::string(1, '\0')), side, side},
        {"IFF PBM runs of 128", FILETYPE_IFF,
         Iff("PBM ", 1024, 100, 8, 1, Times(std::string("\x81\x09", 2), 8 * 100)), 1024, 100},
        {"PNM plain bitmap without separators", FILETYPE_PNM, plainBits, 8, 2},
        {"PNM plain greymap of one digit each", FILETYPE_PNM, "P2 4 2 9\n1 2 3 4 5 6 7 8\n", 4, 2},
        {"XBM of one digit each", FILETYPE_XBM,
         "#define a_width 16\n#define a_height 4\nstatic char a_bits[] = {0,1,2,3,4,5,6,7};", 16,
         4},
        {"Utah RLE ended at once", FILETYPE_UTAH_RLE, UtahRle(side, side, std::string("\x07\0", 2)),
         side, side},
        {"Softimage PIC one mixed run a row", FILETYPE_SOFTIMAGE_PIC,
         Pic(side, side, 2, Times(std::string("\x80\x03\xE8\x01\x02\x03", 6), side)), side, side},
        {"Dr. Halo CUT of empty rows", FILETYPE_CUT, Cut(side, side, Times(Le16(0), side)), side,
         side},
        {"PNG of zeros", FILETYPE_PNG, PngGrey(side, side, std::string((side + 1) * side, '\0')),
         side, side},
    };
    // Only the code and the size are compared here, not the pixels.
    for (const Honest& file : kFiles) {
        SCOPED_TRACE(file.name);
        const Outcome outcome = LoadThroughRegistry(file.type, file.bytes);
        EXPECT_EQ(0u, outcome.code);
        EXPECT_EQ(file.width, outcome.width);
        EXPECT_EQ(file.height, outcome.height);
    }
}

// All command lines are built first and run in one go; then each JPEG is loaded in the order of
// the table.
TEST(LyingHeader, TheDensestHonestJpegsStillLoad) {
    // One colour throughout, so that every block after the first codes a DC difference of 0 and
    // an end of block; with Huffman tables made for the picture (cjpeg's -optimize, and
    // ImageMagick's own choice) each takes the one-bit codes the bound counts on.
    const char* kCjpegGrey =
        "{convert} -size {size} xc:#5a5a5a pgm:- | cjpeg {options} -outfile {out}";
    // The same pipe with a PPM in between, so cjpeg receives three channels and, unless told
    // otherwise, halves the colour resolution both ways.
    const char* kCjpegColour =
        "{convert} -size {size} xc:#336699 ppm:- | cjpeg {options} -outfile {out}";
    // One JPEG to make: tool is a command template, and options fills its {options} where it has
    // one. The ImageMagick rows carry their settings in the template and leave options empty.
    struct Row {
        const char* name;
        int32_t width, height;
        const char* tool;
        const char* options;
    };
    // The rows vary what changes the bytes spent on a block: sampling, progressive scans, restart
    // markers and arithmetic coding. For cjpeg, -restart 1 means every row of blocks and 1B every
    // single block. The smallest pictures are there because headers and rounding weigh most in
    // them.
    const Row kRows[] = {
        {"one pixel", 1, 1, kCjpegColour, "-optimize -quality 100"},
        {"one block", 8, 8, kCjpegGrey, "-optimize -quality 1"},
        {"baseline grey, quality 1", 4000, 4000, kCjpegGrey, "-optimize -quality 1"},
        {"baseline grey, quality 100", 3000, 2000, kCjpegGrey, "-optimize -quality 100"},
        {"baseline colour 4:2:0, quality 50", 2000, 2000, kCjpegColour, "-optimize -quality 50"},
        {"baseline colour 4:4:4, quality 100", 2000, 1500, kCjpegColour,
         "-optimize -sample 1x1 -quality 100"},
        {"baseline with a restart every row", 2000, 2000, kCjpegColour,
         "-optimize -restart 1 -quality 90"},
        {"baseline with a restart every block", 1000, 1000, kCjpegGrey,
         "-optimize -restart 1B -quality 5"},
        {"progressive grey, quality 1", 3000, 3000, kCjpegGrey, "-progressive -quality 1"},
        {"progressive colour 4:2:0, quality 100", 2000, 2000, kCjpegColour,
         "-progressive -quality 100"},
        {"progressive colour 4:4:4 with restarts", 1500, 1500, kCjpegColour,
         "-progressive -sample 1x1 -restart 3B -quality 75"},
        {"arithmetic coding", 2000, 2000, kCjpegColour, "-arithmetic -quality 75"},
        {"ImageMagick baseline, quality 1", 2500, 1500,
         "{convert} -size {size} xc:#808080 -quality 1 jpg:{out}", ""},
        {"ImageMagick progressive 4:4:4, quality 100", 1500, 1500,
         "{convert} -size {size} xc:#c03020 -interlace Plane -sampling-factor 1x1 -quality 100 "
         "jpg:{out}",
         ""},
        {"ImageMagick grey, quality 60", 2000, 2000,
         "{convert} -size {size} xc:#777777 -colorspace Gray -quality 60 jpg:{out}", ""},
    };
    std::vector<ShellLine> lines;
    // Runs parallel to kRows: the path at index i belongs to row i, which the loading loop relies
    // on.
    std::vector<std::string> paths;
    for (const Row& row : kRows) {
        paths.push_back(UniqueTestPath(".jpg"));
        // The options are words of the line, not one quoted value.
        std::string line = row.tool;
        // 9 is the length of "{options}". Templates without that word are left as they are.
        if (const size_t at = line.find("{options}"); at != std::string::npos)
            line.replace(at, 9, row.options);
        // Size and output path are handed over as values beside the line, not pasted into it;
        // {convert} stays in the text for RunShellLinesChecked.
        lines.push_back({line,
                         {{"{size}", std::to_string(row.width) + "x" + std::to_string(row.height)},
                          {"{out}", paths.back()}}});
    }
    // Stops the test when a tool fails, since the loads below would otherwise report missing files
    // as reader errors.
    ASSERT_TRUE(RunShellLinesChecked(lines));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(kRows[i].name);
        // The file is read into memory before LoadThroughRegistry starts to measure, which then
        // loads a copy of it.
        const Outcome outcome = LoadThroughRegistry(FILETYPE_JPEG, FileBytes(paths[i]));
        EXPECT_EQ(0u, outcome.code);
        EXPECT_EQ(kRows[i].width, outcome.width);
        EXPECT_EQ(kRows[i].height, outcome.height);
    }
}

} // namespace lying_header_test
} // namespace
