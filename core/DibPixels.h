// Pixel access inside DIB rows, shared by the drawing of images into DIBs and the page-turn
// operations: sub-byte pixels (one bit, most significant first; four bits, the even column in
// the high nibble), the alpha factor table, and the rows of a locked DIB counted from the top
// of the picture whatever their storage order.
#pragma once

#include "platform/win32/WinDib.h"

#include <array>
#include <cstdint>

// A[a] = round(a x 65536 / 255): the weight of a sample with alpha (or coverage) a over what lies
// beneath it, as a 16.16 factor.
inline constexpr std::array<int32_t, 256> kAlphaFactor = [] {
    std::array<int32_t, 256> t{};
    for (int32_t a = 0; a < 256; ++a)
        t[static_cast<size_t>(a)] = static_cast<int32_t>(a * 65536.0 / 255.0 + 0.5);
    return t;
}();

inline int32_t GetBit(const uint8_t* row, int32_t column) {
    return (row[column >> 3] >> (7 - (column & 7))) & 1;
}

inline void PutBit(uint8_t* row, int32_t column, int32_t bit) {
    uint8_t& byte = row[column >> 3];
    const auto mask = static_cast<uint8_t>(0x80 >> (column & 7));
    byte = static_cast<uint8_t>(bit != 0 ? byte | mask : byte & ~mask);
}

inline int32_t GetNibble(const uint8_t* row, int32_t column) {
    return (column & 1) == 0 ? row[column >> 1] >> 4 : row[column >> 1] & 0x0F;
}

inline void PutNibble(uint8_t* row, int32_t column, int32_t value) {
    uint8_t& byte = row[column >> 1];
    byte = (column & 1) == 0 ? static_cast<uint8_t>((byte & 0x0F) | (value << 4))
                             : static_cast<uint8_t>((byte & 0xF0) | (value & 0x0F));
}

// The rows of a locked DIB (a 40-byte header, its colour table, then the rows), row 0 the top of
// the picture.
struct DibRows {
    uint8_t* bits = nullptr;
    int64_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    bool bottomUp = true;

    // False for a null header, a header whose colour table cannot be sized, or a width or height
    // of 0 or less.
    bool Open(const BITMAPINFOHEADER* header);
    uint8_t* Row(int32_t r) const {
        return bottomUp ? bits + (height - 1 - static_cast<int64_t>(r)) * stride
                        : bits + static_cast<int64_t>(r) * stride;
    }
};
