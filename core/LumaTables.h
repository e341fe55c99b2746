// The BT.601 luminance of an 8-bit colour, 0.299 R + 0.587 G + 0.114 B, through three tables of
// 16.16 fixed-point products (rounded half up). The image core draws palette and colour images
// into one-bit displays with it and the image operations compute every grey level with it, so
// both give the same level for the same colour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace luma_detail {
template <typename Rule> constexpr std::array<int32_t, 256> BuildLumaTable(Rule rule) {
    std::array<int32_t, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<int32_t>(rule(static_cast<double>(i)) + 0.5);
    return table;
}
} // namespace luma_detail

inline constexpr std::array<int32_t, 256> LumaRedTable =
    luma_detail::BuildLumaTable([](double v) { return v * 0.299 * 65536.0; });
inline constexpr std::array<int32_t, 256> LumaGreenTable =
    luma_detail::BuildLumaTable([](double v) { return v * 0.587 * 65536.0; });
inline constexpr std::array<int32_t, 256> LumaBlueTable =
    luma_detail::BuildLumaTable([](double v) { return v * 0.114 * 65536.0; });

// 0.299 R + 0.587 G + 0.114 B of an 8-bit colour, rounded: 0..255.
inline int32_t Luminance(int32_t red, int32_t green, int32_t blue) {
    return (LumaRedTable[red] + LumaGreenTable[green] + LumaBlueTable[blue] + 32768) >> 16;
}
