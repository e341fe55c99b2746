// Picture files of 20000 and 30000 pixels a side that take a moment to make and little disk:
// headers that claim that size over a few bytes, and valid files whose pixels cost nothing to
// store (a sparse file's holes read as zeros; tiles or tile-parts that all share one compressed
// block). What a window must never wait for, for the user's-road journeys. A build that runs
// slower (the thread sanitizer's) gets smaller sides, as the banded PNG does, so that a read
// still takes seconds there rather than many minutes.
#pragma once

#include "tests/support/HugePng.h"
#include "tests/support/HugeTiff.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace huge_files {

namespace fs = std::filesystem;

// The side of the files here for this build: 30000 unless the build is slower.
inline uint32_t Side() {
    return huge_png::BandedSide();
}

using huge_tiff::PutLe16;
using huge_tiff::PutLe32;

inline void PutBe16(std::string& out, uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

inline void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Header bytes, then the file grown to its full size with a hole: the pixels read as zeros.
inline void WriteSparse(const fs::path& path, const std::string& header, uint64_t size) {
    Write(path, header);
    fs::resize_file(path, size);
}

// 70 bytes: a 24-bit BMP whose header says 30000 x 30000, and 16 bytes of pixels.
inline std::string LyingBmp(uint32_t side = Side()) {
    std::string bmp = "BM";
    PutLe32(bmp, 70);
    PutLe32(bmp, 0);
    PutLe32(bmp, 54);
    PutLe32(bmp, 40);
    PutLe32(bmp, side);
    PutLe32(bmp, side);
    PutLe16(bmp, 1);
    PutLe16(bmp, 24);
    PutLe32(bmp, 0);
    PutLe32(bmp, 0);
    PutLe32(bmp, 2835);
    PutLe32(bmp, 2835);
    PutLe32(bmp, 0);
    PutLe32(bmp, 0);
    return bmp + std::string(16, '\x40');
}

// 48 bytes: an uncompressed 24-bit Targa whose header says 30000 x 30000, and 30 bytes of
// pixels.
inline std::string LyingTga(uint32_t side = Side()) {
    std::string tga(12, '\0');
    tga[2] = 2; // uncompressed true colour
    PutLe16(tga, side);
    PutLe16(tga, side);
    tga += static_cast<char>(24);
    tga += static_cast<char>(0x20); // top-down
    return tga + std::string(30, '\x40');
}

// 68 bytes: an RGB PNG whose header says 30000 x 30000, and three bytes of image data.
inline std::string LyingPng(uint32_t side = Side()) {
    Bytef packed[64];
    uLongf packedSize = sizeof packed;
    const Bytef zeros[3] = {};
    EXPECT_EQ(compress2(packed, &packedSize, zeros, sizeof zeros, 9), Z_OK);
    return huge_png::Header(2, side) +
           huge_png::Chunk("IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize)) +
           huge_png::Chunk("IEND", "");
}

// A PPM whose header says 30000 x 30000, and 12 bytes of pixels.
inline std::string LyingPnm(uint32_t side = Side()) {
    return "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" +
           std::string(12, '\x40');
}

// A valid grey PGM of side x side pixels, black: a header and a hole.
inline void WriteSparsePgm(const fs::path& path, uint32_t side = Side()) {
    const std::string header =
        "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    WriteSparse(path, header, header.size() + uint64_t{side} * side);
}

// A valid uncompressed RGB PSD of 30000 x 30000 pixels, black: the header and a hole.
inline void WriteSparsePsd(const fs::path& path, uint32_t side = Side()) {
    std::string psd = "8BPS";
    PutBe16(psd, 1);
    psd += std::string(6, '\0');
    PutBe16(psd, 3); // channels
    psd += static_cast<char>(side >> 24);
    psd += static_cast<char>(side >> 16);
    PutBe16(psd, side & 0xFFFF); // height
    psd += static_cast<char>(side >> 24);
    psd += static_cast<char>(side >> 16);
    PutBe16(psd, side & 0xFFFF);  // width
    PutBe16(psd, 8);              // bits per channel
    PutBe16(psd, 3);              // RGB
    psd += std::string(12, '\0'); // no colour mode data, image resources or layers
    PutBe16(psd, 0);              // raw planes follow
    WriteSparse(path, psd, psd.size() + uint64_t{side} * side * 3);
}

// A valid RGB TIFF of side x side pixels in 512 x 512 tiles, deflated, red and blue tiles by
// turns: every tile's offset names one of two compressed tiles.
inline void WriteTiledTiff(const fs::path& path, uint32_t side = Side()) {
    huge_tiff::WriteTiledTiff(path, {{side, side, {0xFF0000, 0x0000FF}}});
}

// A valid red JPEG 2000 code stream of side x side pixels in tiles of 2048: opj_compress makes
// one red tile, and its tile-part is repeated for every tile under a main header that says the
// whole size. The tiles' side is a multiple of the code blocks' at every resolution, so that
// every tile is cut into blocks as the first one is.
inline void WriteTiledJ2k(const fs::path& path, uint32_t side = 0) {
    constexpr uint32_t kTile = 2048;
    // 20480 (ten tiles a side) unless the build is slower, then fewer whole tiles.
    if (side == 0)
        side = std::max<uint32_t>(2, Side() * 10 / 30000) * kTile;
    const fs::path red = fs::path(TestTempDir()) / "j2k-red-tile.ppm";
    const fs::path one = fs::path(TestTempDir()) / "j2k-red-tile.j2k";
    std::string ppm = "P6\n2048 2048\n255\n";
    for (uint32_t i = 0; i < kTile * kTile; ++i)
        ppm += std::string("\xff\x00\x00", 3);
    Write(red, ppm);
    RunToolChecked({tool::kOpjCompress, "-i", red.string(), "-o", one.string()});
    std::string stream;
    ASSERT_TRUE(ReadWholeFile(one.string(), stream));
    const size_t sot = stream.find("\xff\x90", 0);
    ASSERT_NE(sot, std::string::npos);
    ASSERT_EQ(stream.substr(0, 4), std::string("\xff\x4f\xff\x51", 4));
    auto putBe32 = [](std::string& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    std::string header = stream.substr(0, sot);
    putBe32(header, 8, side);   // Xsiz
    putBe32(header, 12, side);  // Ysiz
    putBe32(header, 24, kTile); // XTsiz
    putBe32(header, 28, kTile); // YTsiz
    const uint32_t partLength = (uint8_t(stream[sot + 6]) << 24) |
                                (uint8_t(stream[sot + 7]) << 16) | (uint8_t(stream[sot + 8]) << 8) |
                                uint8_t(stream[sot + 9]);
    const std::string part = stream.substr(sot, partLength);
    const uint32_t tiles = (side / kTile) * (side / kTile);
    std::string out = header;
    for (uint32_t t = 0; t < tiles; ++t) {
        std::string copy = part;
        copy[4] = static_cast<char>(t >> 8); // Isot
        copy[5] = static_cast<char>(t & 0xFF);
        out += copy;
    }
    out += std::string("\xff\xd9", 2);
    Write(path, out);
}

} // namespace huge_files
