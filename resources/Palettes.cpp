// The built-in palettes: the 16 standard colours, the 216-colour cube of six levels per channel,
// and a 256-colour palette of the 16 standard colours, the cube and 24 greys.
#include "resources/ResourceLibrary.h"

#include "resources/ResourceIds.h"

#include <vector>

namespace {

struct Colour {
    uint8_t r, g, b;
};

const Colour kStandardColours[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// Blue runs fastest, so a colour's place in the cube is 36r + 6g + b for levels 0 to 5. The step
// of 51 makes the last level exactly 255: r = 5, g = 0, b = 0 is entry 180, pure red.
void AddCube(std::vector<Colour>& colours) {
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++)
                colours.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                   static_cast<uint8_t>(b * 51)});
}

// version 0x300, count, then red, green, blue, flags 0 per entry.
std::vector<uint8_t> LogPalette(const std::vector<Colour>& colours) {
    // The count is stored low byte first: 256 colours give 0x00, 0x01.
    std::vector<uint8_t> bytes = {0x00, 0x03, static_cast<uint8_t>(colours.size()),
                                  static_cast<uint8_t>(colours.size() >> 8)};
    for (const Colour& c : colours)
        bytes.insert(bytes.end(), {c.r, c.g, c.b, 0});
    return bytes;
}

struct PaletteSet {
    std::vector<uint8_t> full, cube, standard;
    std::vector<ResBlob> blobs;

    PaletteSet() {
        std::vector<Colour> colours(kStandardColours, kStandardColours + 16);
        standard = LogPalette(colours);
        std::vector<Colour> cubeColours;
        AddCube(cubeColours);
        cube = LogPalette(cubeColours);
        colours.insert(colours.end(), cubeColours.begin(), cubeColours.end());
        // These greys fill the palette up to 16 + 216 + 24 = 256. Their levels run from 10 (255 /
        // 25) to 244 (6120 / 25), leaving out black and white, which are already present.
        for (int i = 1; i <= 24; i++) {
            uint8_t level = static_cast<uint8_t>(i * 255 / 25);
            colours.push_back({level, level, level});
        }
        full = LogPalette(colours);
        // Built last, because the blobs point into the three vectors and any later change to those
        // could move their bytes. A copied PaletteSet would still point into the original.
        blobs = {{static_cast<uint16_t>(IDR_PALETTE_256), full.data(),
                  static_cast<uint32_t>(full.size())},
                 {static_cast<uint16_t>(IDR_PALETTE_216), cube.data(),
                  static_cast<uint32_t>(cube.size())},
                 {static_cast<uint16_t>(IDR_PALETTE_16), standard.data(),
                  static_cast<uint32_t>(standard.size())}};
    }
};

} // namespace

const ResBlob* ResourcePalettes(uint32_t* count) {
    // Built on the first call and kept until the program ends, so the returned pointers stay
    // valid.
    static const PaletteSet palettes;
    *count = static_cast<uint32_t>(palettes.blobs.size());
    return palettes.blobs.data();
}
