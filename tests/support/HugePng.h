// Valid PNG files of 30000 x 30000 pixels under a megabyte, made in a moment with zlib: what a
// decode must read row by row for seconds, for the tests that the window never waits for one.
// A build that runs slower (the thread sanitizer's) gets a smaller picture that still takes
// seconds there, rather than minutes.
#pragma once

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace huge_png {

constexpr uint32_t kSide = 30000;
constexpr uint32_t kBand = 1000;

// The banded picture's side for this build, in whole bands: the side shrinks by the build's
// slowdown, and so the decode's work by its square. The thread sanitizer slows the per-pixel
// work of the shrinking decode some fifty times, far more than the time bounds' factor, and the
// decode runs below normal priority beside the other tests: a 9000-pixel side still took over
// two minutes there on two busy processors.
inline uint32_t BandedSide() {
    const double slowdown = static_cast<double>(ScaledTestTime(1000)) / 1000.0;
    const auto bands = static_cast<uint32_t>(kSide / kBand / slowdown);
    return std::max<uint32_t>(bands, 2) * kBand;
}

inline void PutBe32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

inline std::string Chunk(const char* type, const std::string& data) {
    std::string chunk;
    PutBe32(chunk, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    chunk += body;
    PutBe32(chunk, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return chunk;
}

inline std::string Header(uint8_t colourType, uint32_t side = kSide) {
    std::string ihdr;
    PutBe32(ihdr, side);
    PutBe32(ihdr, side);
    ihdr += std::string{8, static_cast<char>(colourType), 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", ihdr);
}

// Raw deflate of rows of one palette index, ended by a full flush: byte-aligned and free of
// references behind it, so that copies of it follow one another in one deflate stream.
inline std::string DeflatedRows(uint8_t index, uint32_t rows, uLong* adler, uint32_t side = kSide) {
    std::string raw;
    for (uint32_t r = 0; r < rows; ++r) {
        raw += '\0'; // no filter
        raw.append(side, static_cast<char>(index));
    }
    *adler = adler32(1, reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size()));
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed(deflateBound(&stream, raw.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(raw.data());
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = uInt(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    packed.resize(packed.size() - stream.avail_out);
    deflateEnd(&stream);
    return packed;
}

// A valid square palette PNG (30000 x 30000 unless the build is slower) of red and blue bands
// 1000 rows high, as tightly packed as deflate goes (under a megabyte), made in a moment from two
// compressed bands.
inline void WriteBandedPng(const std::filesystem::path& path, uint32_t side = BandedSide()) {
    uLong adlers[2];
    const std::string bands[2] = {DeflatedRows(0, kBand, &adlers[0], side),
                                  DeflatedRows(1, kBand, &adlers[1], side)};
    const uLong bandBytes = uLong(kBand) * (side + 1);
    std::string data = "\x78\xda";
    uLong adler = 1;
    for (uint32_t band = 0; band < side / kBand; ++band) {
        data += bands[band % 2];
        adler = adler32_combine(adler, adlers[band % 2], bandBytes);
    }
    data += std::string("\x03\x00", 2); // the last block: empty, fixed codes
    PutBe32(data, static_cast<uint32_t>(adler));
    std::string file = Header(3, side) + Chunk("PLTE", std::string("\xff\x00\x00\x00\x00\xff", 6));
    for (size_t at = 0; at < data.size(); at += 1 << 18)
        file += Chunk("IDAT", data.substr(at, 1 << 18));
    file += Chunk("IEND", "");
    std::ofstream(path, std::ios::binary) << file;
}

} // namespace huge_png
