// The ordered-dither threshold matrix the whole program shares: the 8 x 8 Bayer index matrix
// times 4, indexed [y AND 7][x AND 7]. A level shows one step higher where the threshold at its
// position is below what the level leaves over.
#pragma once

#include <cstdint>

inline constexpr uint8_t OrderedDitherMatrix[8][8] = {
    {0, 192, 48, 240, 12, 204, 60, 252},  {128, 64, 176, 112, 140, 76, 188, 124},
    {32, 224, 16, 208, 44, 236, 28, 220}, {160, 96, 144, 80, 172, 108, 156, 92},
    {8, 200, 56, 248, 4, 196, 52, 244},   {136, 72, 184, 120, 132, 68, 180, 116},
    {40, 232, 24, 216, 36, 228, 20, 212}, {168, 104, 152, 88, 164, 100, 148, 84},
};
