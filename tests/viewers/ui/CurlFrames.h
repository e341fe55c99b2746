// One full forward turn of a 1920 x 1080 book in 24 bits, frame by frame: the pages, the 25
// points the dragged corner passes through and the digest of every frame's book picture. The
// book view's test pins the frames to these digests; the curl benchmark draws the same frames
// and checks its output against them.
#pragma once

#include "platform/win32/WinDib.h"
#include "viewers/ui/PageSource.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace curl {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 25;
constexpr int kPages = 6;

// 24-bit pages whose every pixel differs with its place and its page, so that a page drawn
// moved, turned or mirrored shows in the digest; numbers beyond the count are white.
class PatternPages : public CPageSourceBase {
public:
    PatternPages() : CPageSourceBase(1) { pageCount = kPages; }
    int RenderPage(BITMAPINFOHEADER* header, int32_t page, uint32_t) override {
        if (header->biBitCount != 24)
            return 0;
        const int32_t width = header->biWidth;
        const int32_t height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
        const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        uint8_t* bits = reinterpret_cast<uint8_t*>(header) + header->biSize;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = bits + stride * static_cast<size_t>(y);
            for (int32_t x = 0; x < width; ++x) {
                const bool blank = page > pageCount;
                row[3 * x] = blank ? 255 : static_cast<uint8_t>(x * 3 + page * 40);
                row[3 * x + 1] = blank ? 255 : static_cast<uint8_t>(y * 5 + page * 90);
                row[3 * x + 2] = blank ? 255 : static_cast<uint8_t>((x ^ y) + page * 17);
            }
        }
        return 1;
    }
};

// Point k (1 to 25) of the turn of the lower right corner: across the spread to its left edge,
// lifted on the way in an arc of a third of the page's height.
inline POINT TurnPoint(const RECT& spread, int k) {
    const double t = static_cast<double>(k) / kFrames;
    const double width = static_cast<double>(spread.right - 1 - spread.left);
    const double lift = (spread.bottom - spread.top) / 3.0 * std::sin(t * 3.14159265358979);
    return POINT{static_cast<LONG>(std::lround(spread.right - 1 - t * width)),
                 static_cast<LONG>(std::lround(spread.bottom - 1 - lift))};
}

// FNV-1a over the bytes.
inline uint64_t Digest(const uint8_t* bytes, size_t count) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// The digests of the book picture's pixels after frames 1 to 25.
constexpr uint64_t kFrameDigests[kFrames] = {
    0x8af20d1b4f27b9e5ull, 0x4b7b5e4e5bb4a374ull, 0x7dc4f2c12e738fe7ull, 0x7eec9a19479c67ffull,
    0x7eb763c912e00f56ull, 0x3cbfb914ef2c21cdull, 0xaf1c763413c76885ull, 0x3c5f853aa803141dull,
    0xa718544e39a2fbadull, 0xb137f39f142e5beull,  0x3f58bd897f5f2edaull, 0x74717e93b347ef8ull,
    0x202ceb75d607cfa0ull, 0x9953d352fc4b5194ull, 0x5325b8b3a166b199ull, 0x99115aa9faa1c605ull,
    0x158a9362857333a5ull, 0x6d9e1612c7f5c3d0ull, 0xabcde320e7385173ull, 0x8f3820e06ca433a1ull,
    0xb50ae1f8ffcfac5full, 0x7cc431bd186d9fbdull, 0x5ab95d1ce72258c7ull, 0xc672e08923382ce2ull,
    0x9db8fbb5c1069501ull,
};

} // namespace curl
