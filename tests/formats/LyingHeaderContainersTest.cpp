// Container files whose header claims a picture their data cannot hold: TIFF strips and tiles,
// Photoshop documents and JPEG 2000 code streams, each refused through the load service with
// the code that says why, at once and without the pixel buffer the header asked for.
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "formats/ImageLoader.h"
#include "platform/win32/WinError.h"
#include "tests/formats/PsdTestSupport.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace lying_header_containers_test {
namespace {

// The process's peak resident memory in KiB, as /proc tells it.
int64_t PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return -1;
}

// Starts the peak over from what the process holds now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A directory entry of SHORT (3) or LONG (4) values.
struct Field {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
};

Field Shorts(uint16_t tag, std::vector<uint32_t> values) {
    return {tag, 3, std::move(values)};
}

Field Longs(uint16_t tag, std::vector<uint32_t> values) {
    return {tag, 4, std::move(values)};
}

// A little-endian TIFF of 30000 x 30000 pixels: data at offset 8, then the directory, whose
// every block (strip or tile) starts at the data and is byteCount bytes long.
std::string TiffOverBlocks(std::vector<Field> fields, size_t blocks, bool tiled, uint32_t byteCount,
                           const std::string& data) {
    fields.push_back(Longs(256, {30000}));
    fields.push_back(Longs(257, {30000}));
    fields.push_back(Longs(tiled ? 324 : 273, std::vector<uint32_t>(blocks, 8)));
    fields.push_back(Longs(tiled ? 325 : 279, std::vector<uint32_t>(blocks, byteCount)));
    std::sort(fields.begin(), fields.end(),
              [](const Field& a, const Field& b) { return a.tag < b.tag; });
    psdtest::ByteWriter file(false);
    const uint32_t directory = static_cast<uint32_t>(8 + data.size() + data.size() % 2);
    file.Text("II").U16(42).U32(directory).Append(data).Fill(data.size() % 2);
    uint32_t valuesAt = directory + 2 + 12 * static_cast<uint32_t>(fields.size()) + 4;
    psdtest::ByteWriter values(false);
    file.U16(static_cast<uint32_t>(fields.size()));
    for (const Field& f : fields) {
        psdtest::ByteWriter packed(false);
        for (uint32_t v : f.values)
            f.type == 3 ? packed.U16(v) : packed.U32(v);
        file.U16(f.tag).U16(f.type).U32(static_cast<uint32_t>(f.values.size()));
        if (packed.Size() <= 4) {
            file.Append(packed.bytes).Fill(4 - packed.Size());
        } else {
            file.U32(valuesAt + static_cast<uint32_t>(values.Size()));
            values.Append(packed.bytes);
        }
    }
    file.U32(0);
    return file.Append(values.bytes).bytes;
}

// A Photoshop document of 30000 x 30000 RGB pixels of 8 bits; the layer section and the image
// data as given.
std::string Psd(const std::string& layers, const std::string& imageData) {
    psdtest::ByteWriter w(true);
    w.Text("8BPS").U16(1).Fill(6).U16(3).U32(30000).U32(30000).U16(8).U16(3);
    w.U32(0).U32(0); // no colour data, no resources
    w.U32(static_cast<uint32_t>(layers.size())).Append(layers);
    return w.Append(imageData).bytes;
}

// One layer of 30000 x 30000 pixels whose three channel blocks are PackBits of 10 bytes.
std::string ShortLayer() {
    psdtest::ByteWriter record(true);
    record.U16(1).U32(0).U32(0).U32(30000).U32(30000).U16(3);
    for (int c = 0; c < 3; ++c)
        record.U16(c).U32(10);
    record.Text("8BIMnorm").U8(255).U8(0).U8(0).U8(0).U32(0);
    for (int c = 0; c < 3; ++c)
        record.U16(1).Fill(8, 0);
    psdtest::ByteWriter section(true);
    section.U32(static_cast<uint32_t>(record.Size())).Append(record.bytes);
    return section.bytes;
}

TEST(LyingHeaderContainers, AreRefusedAtOnceWithLittleMemory) {
    // A real code stream in tiles, to cut and to make lie about its size.
    const std::string folder = UniqueTestPath("-lying");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(RunMagickBatchChecked(
        {{Argv{}.Options("-seed 3 -size 256x256 plasma: -depth 8"), folder + "/source.ppm"}}));
    RunToolChecked({tool::kOpjCompress, "-i", folder + "/source.ppm", "-o", folder + "/tiles.j2k",
                    "-t", "64,64"});
    const std::string stream = FileBytes(folder + "/tiles.j2k");
    ASSERT_GT(stream.size(), 400u);
    std::string claiming = stream;
    // SIZ follows SOC: its marker, length and capabilities, then the reference grid's size,
    // its origin and the tiles' size. 30000 x 30000 pixels in 13924 tiles of 256 x 256: a code
    // stream holds at least 14 bytes a tile.
    ASSERT_EQ(claiming.substr(2, 2), "\xFF\x51");
    auto patch32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            claiming[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    patch32(8, 30000);
    patch32(12, 30000);
    patch32(24, 256);
    patch32(28, 256);
    ASSERT_LT(claiming.size(), 13924u * 14);

    const std::string grey = "\x01\x02\x03\x04\x05\x06\x07\x08";
    const std::vector<Field> grey8 = {Shorts(258, {8}), Shorts(262, {1}), Shorts(277, {1})};
    const std::vector<Field> rgbLzw = {Shorts(258, {8, 8, 8}), Shorts(259, {5}), Shorts(262, {2}),
                                       Shorts(277, {3}), Longs(278, {64})};
    std::vector<Field> deflateTiles = grey8;
    deflateTiles.push_back(Shorts(259, {8}));
    deflateTiles.push_back(Longs(322, {512}));
    deflateTiles.push_back(Longs(323, {512}));
    const std::vector<Field> faxG4 = {Shorts(258, {1}), Shorts(259, {4}), Shorts(262, {0}),
                                      Shorts(277, {1})};
    struct Case {
        const char* name;
        FileType type;
        int32_t pageIndex;
        std::string file;
        uint32_t code;
    };
    const std::vector<Case> cases = {
        {"TIFF strip that runs past the end of the file", FILETYPE_TIFF, 0,
         TiffOverBlocks(grey8, 1, false, 900000000u, grey), ERR_TIFF_TRUNCATED},
        {"TIFF deflate tiles of 16 bytes", FILETYPE_TIFF, 0,
         TiffOverBlocks(deflateTiles, 59 * 59, true, 8, grey), ERR_BAD_IMAGE_SIZE},
        {"TIFF LZW strips of 8 bytes", FILETYPE_TIFF, 0,
         TiffOverBlocks(rgbLzw, 469, false, 8, grey), ERR_BAD_IMAGE_SIZE},
        {"TIFF Group 4 strip of fewer bits than rows", FILETYPE_TIFF, 0,
         TiffOverBlocks(faxG4, 1, false, 8, grey), ERR_BAD_IMAGE_SIZE},
        {"PSD raw composite of a few bytes", FILETYPE_PSD, 0,
         Psd("", std::string("\0\0", 2) + grey), ERROR_HANDLE_EOF},
        {"PSD PackBits composite of a few bytes", FILETYPE_PSD, 0,
         Psd("", std::string("\0\1", 2) + grey), ERROR_HANDLE_EOF},
        {"PSD layer whose blocks are shorter than its rows", FILETYPE_PSD, 1,
         Psd(ShortLayer(), std::string("\0\0", 2)), ERR_BAD_IMAGE_SIZE},
        {"JPEG 2000 code stream cut short", FILETYPE_J2K, 0, stream.substr(0, stream.size() / 2),
         ERR_JPEG2000_DECODE},
        {"JPEG 2000 grid of more tiles than the stream holds", FILETYPE_J2K, 0, claiming,
         ERR_BAD_IMAGE_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPeak();
        const int64_t before = PeakKiB();
        ASSERT_GT(before, 0);
        const auto start = std::chrono::steady_clock::now();
        auto memory = MemoryOver(c.file);
        ImageLoadRequest request;
        request.type = c.type;
        request.pageIndex = c.pageIndex;
        LoadedImage loaded;
        EXPECT_EQ(LoadImageFromStream(memory.get(), request, &loaded), c.code);
        EXPECT_EQ(loaded.image, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(ScaledTestTime(300)));
        // A pixel buffer of the claimed size would take gigabytes.
        EXPECT_LT(PeakKiB() - before, 32 * 1024);
    }
}

} // namespace
} // namespace lying_header_containers_test
