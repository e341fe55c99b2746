// A cancel reaches every decode at once: the browse preview cancels its decode when the user
// moves on and waits for it to end, so a stretch of a reader that polls nothing holds the
// window. Each reader decodes a large honest picture (small on disk) through the load service
// into the preview's box, and a cancel set at a chosen progress call ends it quickly.
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/FileType.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/ImageLoader.h"
#include "formats/SaveOptions.h"
#include "platform/win32/WinError.h"
#include "tests/formats/RasterTestSupport.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace decode_cancel_test {

using Clock = std::chrono::steady_clock;

std::string Times(const std::string& piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; i++)
        out += piece;
    return out;
}

// Sets the token at its cancelAt-th call of Step (at Begin for 0) and keeps the time.
// The processor time the process has used so far, every thread's.
double ProcessorSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class CancellingSink final : public CProgressSink {
public:
    CancellingSink(CancelToken* token, int32_t cancelAt) : m_token(token), m_cancelAt(cancelAt) {}
    int32_t Begin(int32_t) override {
        if (m_cancelAt == 0)
            Cancel();
        return 0;
    }
    uint32_t Step(int32_t) override {
        if (++m_steps == m_cancelAt)
            Cancel();
        return 0;
    }
    void End() override {}

    bool cancelled = false;
    Clock::time_point cancelledAt;
    double processorAtCancel = 0;

private:
    void Cancel() {
        if (cancelled)
            return;
        cancelled = true;
        cancelledAt = Clock::now();
        processorAtCancel = ProcessorSeconds();
        m_token->Cancel();
    }
    CancelToken* m_token;
    int32_t m_cancelAt;
    int32_t m_steps = 0;
};

// --- The files ----------------------------------------------------------------------------------

constexpr int kSide = 12000;

std::string TargaGrey(int width, int height, const std::string& data) {
    std::string header(18, '\0');
    header[2] = 11; // run-length grey
    PatchLe16(header, 12, width);
    PatchLe16(header, 14, height);
    header[16] = 8;
    header[17] = 0x20; // top-down
    return header + data;
}

std::string PcxGrey(int width, int height, const std::string& data) {
    std::string header(128, '\0');
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    PatchLe16(header, 8, width - 1);
    PatchLe16(header, 10, height - 1);
    header[65] = 1;
    PatchLe16(header, 66, width);
    PatchLe16(header, 68, 2);
    return header + data;
}

std::string SunRunLength(int width, int height, const std::string& data) {
    return Be32(0x59A66A95) + Be32(width) + Be32(height) + Be32(8) + Be32(data.size()) + Be32(2) +
           Be32(0) + Be32(0) + data;
}

// Utah RLE of one 8-bit channel without a background.
std::string UtahRleGrey(int width, int height, const std::string& data) {
    std::string header("\x52\xCC", 2);
    header += Le16(0) + Le16(0) + Le16(width) + Le16(height);
    header += std::string("\x02\x01\x08\x00\x00", 5);
    return header + std::string(1, '\0') + data; // the filler after an odd header
}

std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return Be32(data.size()) + typed + Be32(crc);
}

std::string PngGreyZeros(int width, int height) {
    const std::string rows(static_cast<size_t>(width + 1) * height, '\0');
    uLongf size = compressBound(rows.size());
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
              reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 1);
    compressed.resize(size);
    const std::string ihdr = Be32(width) + Be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", compressed) + PngChunk("IEND", "");
}

// Rows of one grey run each, as BMP's RLE8 codes them: runs of 250 and the end of each line.
std::string BmpRunLength(int width, int height) {
    const std::string line = Times(std::string("\xFA\x07", 2), width / 250) + std::string(2, '\0');
    const std::string data = Times(line, height) + std::string("\x00\x01", 2);
    std::string file = "BM" + Le32(54 + 1024 + data.size()) + Le32(0) + Le32(54 + 1024);
    file += Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(8) + Le32(1);
    file += Le32(data.size()) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    return file + std::string(1024, '\0') + data;
}

// A grey PSD composite in PackBits runs of 128.
std::string PsdGrey(int width, int height) {
    std::string row = Times(std::string("\x81\x40", 2), width / 128);
    if (width % 128 != 0)
        row += std::string(1, static_cast<char>(257 - width % 128)) + "\x40";
    std::string file = "8BPS" + Be16(1) + std::string(6, '\0') + Be16(1) + Be32(height) +
                       Be32(width) + Be16(8) + Be16(1);
    file += Be32(0) + Be32(0) + Be32(0) + Be16(1);
    return file + Times(Be16(row.size()), height) + Times(row, height);
}

// One strip of LZW over the whole picture, written row by row.
std::string TiffOneStrip(int side) {
    const std::string path = UniqueTestPath(".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(nullptr, tiff);
    if (tiff == nullptr)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side);
    std::vector<uint8_t> row(static_cast<size_t>(side), 0x30);
    for (int y = 0; y < side; ++y)
        TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0);
    TIFFClose(tiff);
    return FileBytes(path);
}

std::string TiffTiles(int side) {
    const std::string path = UniqueTestPath(".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(nullptr, tiff);
    if (tiff == nullptr)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 512);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 512);
    std::vector<uint8_t> tile(512 * 512, 0x30);
    for (uint32_t t = 0; t < TIFFNumberOfTiles(tiff); ++t)
        TIFFWriteEncodedTile(tiff, t, tile.data(), static_cast<tmsize_t>(tile.size()));
    TIFFClose(tiff);
    return FileBytes(path);
}

// The picture the program's own writers code: one grey, or one palette colour.
std::string Written(FileType type, int32_t format, int width, int height, const void* options) {
    std::vector<RGBQUAD> palette;
    if (format == PIXEL_PALETTE)
        palette.assign(256, RGBQUAD{40, 90, 160, 0});
    ImagePtr image = MakeFilledImage(ImageSpec(format, 0, 8, palette), width, height,
                                     [](int32_t, int32_t) { return uint8_t{0x5A}; });
    FormatEntry entry{};
    GetFormatEntry(&entry, type);
    std::string bytes;
    EXPECT_EQ(0u, rastertest::SaveBytes(entry.Save, image.get(), bytes, options));
    return bytes;
}

struct Case {
    const char* name;
    FileType type;
    std::string bytes;
    int32_t cancelAt; // the Step call the cancel comes at; 0: at Begin
};

TEST(DecodeCancel, EveryReaderEndsSoonAfterTheCancel) {
    const int pixels = kSide * kSide;
    // Literal packets of 128 grey pixels reach row 200 and end there, with more data than the
    // densest runs would need for the whole picture: the rows not read are then cleared.
    const int rowsRead = 200;
    const std::string literals =
        Times(std::string(1, '\x7F') + std::string(128, '\x22'), rowsRead * kSide / 128);
    JpegSaveOptions progressive = kDefaultJpegSaveOptions;
    progressive.progressive = 1;
    const Case kCases[] = {
        {"Targa runs across rows", FILETYPE_TGA,
         TargaGrey(kSide, kSide, Times(std::string("\xFF\x40", 2), pixels / 128)), 0},
        {"Targa cut after its first rows, cancelled at the last row read", FILETYPE_TGA,
         TargaGrey(kSide, kSide, literals), rowsRead},
        // Its first instruction fails, and every scanline after the first is cleared.
        {"Utah RLE of an unknown instruction", FILETYPE_UTAH_RLE,
         UtahRleGrey(kSide, kSide, std::string("\x3F\x00", 2)), 0},
        {"PCX runs of 60", FILETYPE_PCX,
         PcxGrey(kSide, kSide, Times(std::string("\xFC\x07", 2), pixels / 60)), 0},
        {"Sun raster runs across rows", FILETYPE_SUN_RASTER,
         SunRunLength(kSide, kSide, Times(std::string("\x80\xFF\x22", 3), pixels / 256)), 0},
        {"PNM bitmap", FILETYPE_PNM, "P4\n8000 8000\n" + std::string(8000 / 8 * 8000, '\x55'), 0},
        {"PNG of zeros", FILETYPE_PNG, PngGreyZeros(kSide, kSide), 0},
        {"BMP RLE8", FILETYPE_BMP, BmpRunLength(kSide, kSide), 0},
        {"PSD PackBits", FILETYPE_PSD, PsdGrey(kSide, kSide), 0},
        {"TIFF deflate tiles", FILETYPE_TIFF, TiffTiles(kSide), 0},
        {"TIFF of one LZW strip", FILETYPE_TIFF, TiffOneStrip(kSide), 0},
        {"GIF", FILETYPE_GIF, Written(FILETYPE_GIF, PIXEL_PALETTE, 8000, 8000, nullptr), 0},
        {"JPEG baseline", FILETYPE_JPEG, Written(FILETYPE_JPEG, PIXEL_GREY, 8000, 8000, nullptr),
         0},
        {"JPEG progressive", FILETYPE_JPEG,
         Written(FILETYPE_JPEG, PIXEL_GREY, 8000, 8000, &progressive), 0},
        // The program's writer makes tiles of 64 rows.
        {"JPEG 2000 of many tiles", FILETYPE_JP2,
         Written(FILETYPE_JP2, PIXEL_GREY, 4000, 2000, nullptr), 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryByteStream> stream = MemoryOver(c.bytes);
        CancelToken token;
        CancellingSink sink(&token, c.cancelAt);
        ImageLoadRequest request;
        request.type = c.type;
        request.pixelFormat = PIXEL_ANY;
        request.targetBox = {800, 600}; // the preview's
        request.cancel = &token;
        request.progress = &sink;
        LoadedImage loaded;
        const uint32_t code = LoadImageFromStream(stream.get(), request, &loaded);
        const auto ended = Clock::now();
        const double spent = ProcessorSeconds() - sink.processorAtCancel;
        ASSERT_TRUE(sink.cancelled) << "the decode ended with " << code << " before the cancel";
        EXPECT_EQ(ERR_CANCELLED, code);
        EXPECT_EQ(nullptr, loaded.image);
        const auto late =
            std::chrono::duration_cast<std::chrono::milliseconds>(ended - sink.cancelledAt).count();
        // What the decode spent after the cancel, less the machine's waits for a processor; the
        // wall time beside it is a guard against waits of the program's own.
        EXPECT_LT(spent * 1000, ScaledTestTime(100))
            << "ms of processor time from the cancel to the end of the decode";
        EXPECT_LT(late, ScaledTestTime(300)) << "ms from the cancel to the end of the decode";
    }
}

} // namespace decode_cancel_test
} // namespace
