// Valid tiled TIFF files, RGB or grey, of large pages in a few kilobytes a page, made in a
// moment with zlib: every tile of a page names one of a few deflated tiles of one colour, so a
// page of many millions of pixels costs its offset tables on disk and a whole decode in memory.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace huge_tiff {

constexpr uint32_t kTile = 512;

// One page: its size and the colours of its tiles by turns, each red, green, blue; a grey page
// (one sample a pixel) takes the blue byte of each.
struct Page {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> colours; // 0xRRGGBB
    bool grey = false;
};

inline void PutLe16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline void PutLe32(std::string& out, uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

// One whole tile of a colour, deflated.
inline std::string DeflatedTile(uint32_t colour, bool grey) {
    const char pixel[3] = {static_cast<char>(colour >> 16), static_cast<char>(colour >> 8),
                           static_cast<char>(colour)};
    const size_t samples = grey ? 1 : 3;
    std::string raw;
    raw.reserve(size_t{kTile} * kTile * samples);
    for (uint32_t i = 0; i < kTile * kTile; ++i)
        raw.append(pixel + 3 - samples, samples);
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9),
              Z_OK);
    packed.resize(size);
    return packed;
}

// The pages in file order, each directory followed by its tables and its tiles' data.
inline std::string TiledTiff(const std::vector<Page>& pages) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    constexpr uint32_t kEntries = 11;
    std::string tiff = "II*";
    tiff += '\0';
    PutLe32(tiff, 8);
    for (size_t p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        std::vector<std::string> tiles;
        for (uint32_t colour : page.colours)
            tiles.push_back(DeflatedTile(colour, page.grey));
        const uint32_t across = (page.width + kTile - 1) / kTile;
        const uint32_t count = across * ((page.height + kTile - 1) / kTile);
        const auto ifd = static_cast<uint32_t>(tiff.size());
        const uint32_t samples = page.grey ? 1 : 3;
        const uint32_t bits = ifd + 2 + kEntries * 12 + 4;
        const uint32_t offsets = bits + 6;
        const uint32_t counts = offsets + count * 4;
        uint32_t end = counts + count * 4;
        std::vector<uint32_t> starts;
        for (const std::string& tile : tiles) {
            starts.push_back(end);
            end += static_cast<uint32_t>(tile.size());
        }
        const Entry entries[kEntries] = {
            {256, 4, 1, page.width},
            {257, 4, 1, page.height},
            {258, 3, samples, samples == 1 ? 8 : bits},
            {259, 3, 1, 8},
            {262, 3, 1, samples == 1 ? 1u : 2u},
            {277, 3, 1, samples},
            {284, 3, 1, 1},
            {322, 3, 1, kTile},
            {323, 3, 1, kTile},
            // One tile's offset and size stand in the entries themselves, as any value of four
            // bytes or less does.
            {324, 4, count, count == 1 ? starts[0] : offsets},
            {325, 4, count, count == 1 ? static_cast<uint32_t>(tiles[0].size()) : counts},
        };
        PutLe16(tiff, kEntries);
        for (const Entry& entry : entries) {
            PutLe16(tiff, entry.tag);
            PutLe16(tiff, entry.type);
            PutLe32(tiff, entry.count);
            if (entry.type == 3 && entry.count == 1) {
                PutLe16(tiff, entry.value);
                PutLe16(tiff, 0);
            } else {
                PutLe32(tiff, entry.value);
            }
        }
        PutLe32(tiff, p + 1 < pages.size() ? end : 0); // the next page's directory
        for (int i = 0; i < 3; ++i)
            PutLe16(tiff, 8);
        for (uint32_t t = 0; t < count; ++t)
            PutLe32(tiff, starts[t % starts.size()]);
        for (uint32_t t = 0; t < count; ++t)
            PutLe32(tiff, static_cast<uint32_t>(tiles[t % tiles.size()].size()));
        for (const std::string& tile : tiles)
            tiff += tile;
    }
    return tiff;
}

inline void WriteTiledTiff(const std::filesystem::path& path, const std::vector<Page>& pages) {
    std::ofstream(path, std::ios::binary) << TiledTiff(pages);
}

} // namespace huge_tiff
