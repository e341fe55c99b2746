// Valid animated GIF files of large frames in a few kilobytes a frame, made in a moment: each
// frame one colour of the global table, its LZW codes growing runs of that index until the table
// is full and cleared again. What a window must never wait for while it plays the frames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace huge_gif {

// Codes of a growing width, least significant bit first, as GIF packs them.
class CodeWriter {
public:
    void Put(uint32_t code, int width) {
        m_bits |= static_cast<uint64_t>(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes += static_cast<char>(m_bits & 0xFF);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // The codes in sub-blocks of up to 255 bytes and the terminator.
    std::string Blocks() {
        if (m_count > 0)
            m_bytes += static_cast<char>(m_bits & 0xFF);
        m_bits = 0;
        m_count = 0;
        std::string blocks;
        for (size_t at = 0; at < m_bytes.size(); at += 255) {
            const size_t n = std::min<size_t>(255, m_bytes.size() - at);
            blocks += static_cast<char>(n);
            blocks.append(m_bytes, at, n);
        }
        return blocks + '\0';
    }

private:
    std::string m_bytes;
    uint64_t m_bits = 0;
    int m_count = 0;
};

// The image data of count pixels of one index, minimum code size 2.
inline std::string SolidImageData(uint8_t index, uint64_t count) {
    constexpr int kMinimum = 2;
    constexpr uint32_t kClear = 1u << kMinimum, kEnd = kClear + 1;
    CodeWriter out;
    std::unordered_map<uint32_t, uint32_t> table; // (prefix code << 8 | index) -> code
    uint32_t next = kEnd + 1;
    int width = kMinimum + 1;
    out.Put(kClear, width);
    uint32_t prefix = index;
    for (uint64_t i = 1; i < count; ++i) {
        const uint32_t key = (prefix << 8) | index;
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        out.Put(prefix, width);
        if (next < 4095) {
            table[key] = next++;
            // The reader widens its codes once it has made the entry of 2^width.
            if (next > (1u << width) && width < 12)
                ++width;
        } else {
            out.Put(kClear, width);
            table.clear();
            next = kEnd + 1;
            width = kMinimum + 1;
        }
        prefix = index;
    }
    out.Put(prefix, width);
    out.Put(kEnd, width);
    return std::string(1, static_cast<char>(kMinimum)) + out.Blocks();
}

inline void PutLe16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// A looping GIF of side x side pixels whose frames are whole screens of the given colours
// (0xRRGGBB, up to four), each shown for delay hundredths of a second.
inline std::string SolidFramesGif(uint32_t side, const std::vector<uint32_t>& colours,
                                  uint32_t delay) {
    std::string gif = "GIF89a";
    PutLe16(gif, side);
    PutLe16(gif, side);
    gif += static_cast<char>(0xF1); // a global table of four entries
    gif += '\0';
    gif += '\0';
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t colour = i < colours.size() ? colours[i] : 0;
        gif += static_cast<char>(colour >> 16);
        gif += static_cast<char>(colour >> 8);
        gif += static_cast<char>(colour);
    }
    gif += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loops for ever
    for (size_t frame = 0; frame < colours.size(); ++frame) {
        gif += std::string("\x21\xF9\x04\x00", 4);
        PutLe16(gif, delay);
        gif += '\0';
        gif += '\0';
        gif += ',';
        PutLe16(gif, 0);
        PutLe16(gif, 0);
        PutLe16(gif, side);
        PutLe16(gif, side);
        gif += '\0';
        gif += SolidImageData(static_cast<uint8_t>(frame), uint64_t{side} * side);
    }
    return gif + ';';
}

inline void WriteSolidFramesGif(const std::filesystem::path& path, uint32_t side,
                                const std::vector<uint32_t>& colours, uint32_t delay) {
    std::ofstream(path, std::ios::binary) << SolidFramesGif(side, colours, delay);
}

} // namespace huge_gif
