// The page turn's fold geometry, and its drawing operations at every depth checked pixel by
// pixel against a reference written from the formulas (positions computed afresh for every
// pixel rather than advanced by steps).
#include "viewers/PageTurn.h"

#include "core/DibDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
namespace page_turn_test {

// A DIB in memory: 40-byte header, a colour table below 16 bits, rows bottom-up or top-down.
class TestDib {
public:
    // Lays out one buffer as header, colour table and rows, so that the drawing code finds the
    // pixels from the header alone. At 4 bits the 16 table entries take 64 bytes and the rows
    // start at 104; from 16 bits up there is no table and they start at 40. The table stays zero,
    // because these tests compare stored indices and not colours.
    TestDib(int32_t width, int32_t height, int32_t bits, bool topDown = false)
        : m_width(width), m_height(height), m_bits(bits), m_topDown(topDown) {
        const int64_t colours = bits <= 8 ? (int64_t{1} << bits) : 0;
        m_offset = 40 + 4 * colours;
        m_stride = DibStride(width, bits);
        m_bytes.assign(static_cast<size_t>(m_offset + m_stride * height), 0);
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = width;
        // A negative biHeight is how a DIB header marks rows stored from the top down. m_height
        // stays positive, and Row() handles the order through m_topDown.
        h.biHeight = topDown ? -height : height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(bits);
        h.biCompression = BI_RGB;
        std::memcpy(m_bytes.data(), &h, sizeof h);
    }
    // The pointer goes into m_bytes, which is not resized after construction, so it holds for as
    // long as this object lives. Drawing through it changes what Get, Pixels and Snapshot see.
    BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(m_bytes.data()); }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t Bits() const { return m_bits; }

    // y counts from the top of the picture whichever way the rows are stored. In a bottom-up DIB 5
    // rows high, y = 0 lies 4 strides past the start of the rows.
    uint8_t* Row(int32_t y) {
        return m_bytes.data() + m_offset + (m_topDown ? y : m_height - 1 - y) * m_stride;
    }
    // The stored value: a bit, a nibble, a byte, a little-endian word, or blue | green << 8 |
    // red << 16 as the bytes lie.
    uint32_t Get(int32_t x, int32_t y) {
        const uint8_t* r = Row(y);
        switch (m_bits) {
        case 1:
            // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down
            // by 5.
            return (r[x / 8] >> (7 - x % 8)) & 1;
        case 4:
            return x % 2 == 0 ? r[x / 2] >> 4 : r[x / 2] & 15;
        case 8:
            return r[x];
        case 16:
            return static_cast<uint32_t>(r[2 * x] | r[2 * x + 1] << 8);
        case 24:
            return static_cast<uint32_t>(r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16);
        case 32:
            // The fourth byte is left out, so a change to it shows in Snapshot() but not in
            // Pixels().
            return static_cast<uint32_t>(r[4 * x] | r[4 * x + 1] << 8 | r[4 * x + 2] << 16);
        }
        return 0;
    }
    // Takes a value in the form Get returns and keeps only the low bits that fit the depth, which
    // lets Randomise pass whole 32-bit random numbers. Below 8 bits the byte is read and merged,
    // so that the neighbouring pixels survive.
    void Set(int32_t x, int32_t y, uint32_t v) {
        uint8_t* r = Row(y);
        switch (m_bits) {
        case 1:
            r[x / 8] =
                static_cast<uint8_t>((r[x / 8] & ~(0x80 >> x % 8)) | ((v & 1) << (7 - x % 8)));
            break;
        case 4:
            // An even x is the high nibble. The other nibble is masked out of the old byte and put
            // back unchanged.
            r[x / 2] = x % 2 == 0 ? static_cast<uint8_t>((r[x / 2] & 15) | (v & 15) << 4)
                                  : static_cast<uint8_t>((r[x / 2] & 0xF0) | (v & 15));
            break;
        case 8:
            r[x] = static_cast<uint8_t>(v);
            break;
        case 16:
            r[2 * x] = static_cast<uint8_t>(v), r[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            break;
        case 24:
            for (int k = 0; k < 3; ++k)
                r[3 * x + k] = static_cast<uint8_t>(v >> (8 * k));
            break;
        case 32:
            for (int k = 0; k < 4; ++k)
                r[4 * x + k] = static_cast<uint8_t>(v >> (8 * k));
            break;
        }
    }
    // Draws one number per pixel in picture order, so the row order of the DIB does not change
    // which picture a given generator state yields. Row padding keeps its zeros.
    void Randomise(std::mt19937& random) {
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x = 0; x < m_width; ++x)
                Set(x, y, static_cast<uint32_t>(random()));
    }
    // Every byte of the rows, padding included: operations keep what lies outside their area.
    std::vector<uint8_t> Snapshot() const { return m_bytes; }
    // The pixel values in picture order, for comparing against a reference.
    std::vector<uint32_t> Pixels() {
        // The pixel (x, y) lands at index y * width + x. The reference code in the tests below
        // indexes its expected pictures the same way.
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x = 0; x < m_width; ++x)
                pixels.push_back(Get(x, y));
        return pixels;
    }

private:
    int32_t m_width, m_height, m_bits;
    bool m_topDown;
    int64_t m_offset = 0, m_stride = 0;
    std::vector<uint8_t> m_bytes;
};

// The channels of a 16- or 24-bit value and back: 5-6-5 fields, or blue, green, red bytes.
struct Channels {
    // The order depends on the depth: v[0] is red at 16 bits and blue at 24. Green is v[1] in
    // both, which is what ChannelMax relies on.
    int32_t v[3];
};
// The top field is shifted but not masked, so the value must have no bits above its depth;
// TestDib::Get ensures that. At 24 bits 0x123456 splits into 0x56, 0x34, 0x12.
Channels Split(uint32_t value, int32_t bits) {
    if (bits == 16)
        return {{static_cast<int32_t>(value >> 11), static_cast<int32_t>((value >> 5) & 63),
                 static_cast<int32_t>(value & 31)}};
    return {{static_cast<int32_t>(value & 255), static_cast<int32_t>((value >> 8) & 255),
             static_cast<int32_t>(value >> 16)}};
}
// The inverse of Split. Nothing is masked here, so a channel above its ChannelMax would spill into
// the next field; callers keep the channels in range.
uint32_t Join(const Channels& c, int32_t bits) {
    if (bits == 16)
        return static_cast<uint32_t>(c.v[0] << 11 | c.v[1] << 5 | c.v[2]);
    return static_cast<uint32_t>(c.v[0] | c.v[1] << 8 | c.v[2] << 16);
}
int32_t ChannelMax(int32_t bits, int k) {
    return bits == 16 ? (k == 1 ? 63 : 31) : 255;
}

// Turns coverage 0 to 255 into a 16.16 fraction in which 255 is exactly 65536, a whole 1. Coverage
// 128 gives 32897, slightly more than a half.
int32_t AlphaOf(int32_t m) {
    return static_cast<int32_t>(std::lround(m * 65536.0 / 255.0));
}

// The view's table: 0.75 at the line, rising by round(16384 / n) over n pixels.
std::vector<int32_t> ViewShadeTable(int32_t n) {
    // For n = 4 the step is 4096 and the table is 0xC000, 0xD000, 0xE000, 0xF000. The next step
    // would be 65536, full brightness, which is why pixels past the end of the table can stay as
    // they are without a visible edge.
    std::vector<int32_t> table;
    for (int32_t i = 0; i < n; ++i)
        table.push_back(0xC000 + i * static_cast<int32_t>(std::lround(16384.0 / n)));
    return table;
}

// The shading of the pixel at (x, y) from the line, written out afresh per pixel.
uint32_t ReferenceShade(uint32_t value, int32_t bits, const PageDrawParams& p, int32_t x,
                        int32_t y) {
    // Palette indices cannot be darkened by arithmetic, so depths up to 8 bits pass through. The
    // test for shade also comes before the division below, which needs a line whose A and B are
    // not both zero.
    if (p.shade == 0 || bits <= 8)
        return value;
    // Scales the line to unit length in 16.16, so that d below is the signed distance from the
    // line in 1/65536 pixels. Each coefficient is rounded on its own; the code under test has to
    // round alike to match bit for bit.
    const double s = 65536.0 / std::sqrt(double{p.lineA} * p.lineA + double{p.lineB} * p.lineB);
    const auto ax = static_cast<int64_t>(std::nearbyint(s * p.lineA));
    const auto by = static_cast<int64_t>(std::nearbyint(s * p.lineB));
    const auto c = static_cast<int64_t>(std::nearbyint(s * p.lineC));
    const int64_t d = x * ax + y * by + c;
    // The right shift rounds down, so the two sides of the line differ: half a pixel on the
    // positive side gives index 0, and half a pixel on the negative side gives -(-1) = 1.
    const int64_t index = d < 0 ? -(d >> 16) : d >> 16;
    if (index >= p.shadeCount)
        return value;
    Channels ch = Split(value, bits);
    // Multiplies by the 16.16 factor and rounds to nearest. The clamp matters only for factors
    // above 65536, which would otherwise push a channel into its neighbour in Join.
    for (int k = 0; k < 3; ++k)
        ch.v[k] = std::min<int32_t>(
            static_cast<int32_t>((int64_t{ch.v[k]} * p.shadeTable[index] + 0x8000) >> 16),
            ChannelMax(bits, k));
    return Join(ch, bits);
}

uint32_t ReferenceBlend(uint32_t target, uint32_t page, int32_t m, int32_t bits) {
    // AlphaOf(255) is exactly 65536, so the formula below would give the page value too; this is a
    // shortcut and not a special result.
    if (m == 255)
        return page;
    Channels t = Split(target, bits);
    const Channels p = Split(page, bits);
    // Moves the target towards the page by the coverage. From 10 to 20 at m = 128: 32897 * 10 +
    // 0x8000 is 361738, shifted to 5, giving 15. For a negative difference the shift rounds down,
    // and 20 towards 10 gives 15 as well.
    for (int k = 0; k < 3; ++k)
        t.v[k] += (AlphaOf(m) * (p.v[k] - t.v[k]) + 0x8000) >> 16;
    return Join(t, bits);
}

// The target after DrawPageBackside with the params, each pixel's source position computed
// afresh from the formulas.
std::vector<uint32_t> ReferenceBackside(TestDib& target, TestDib& source, const PageDrawParams& p) {
    const int32_t bits = target.Bits();
    // The angle becomes 16.16 sine and cosine once, and the positions below are exact integer sums
    // of them. Any error against the drawing code is then a real difference and not floating-point
    // noise.
    const auto sin16 = static_cast<int64_t>(std::nearbyint(std::sin(p.angle) * 65536));
    const auto cos16 = static_cast<int64_t>(std::nearbyint(std::cos(p.angle) * 65536));
    // Starts from the current target, so pixels the mask leaves out are expected to keep their
    // value. It must therefore be called before the drawing.
    std::vector<uint32_t> expected = target.Pixels();
    for (int32_t y = std::max(p.maskTop, 0); y < target.Height(); ++y)
        for (int32_t x = std::max(p.maskLeft, 0); x < target.Width(); ++x) {
            // Position within the mask. A mask that starts left of or above the target loses its
            // first columns or rows: with maskLeft = -1, target column 0 reads mask column 1.
            const int32_t mx = x - p.maskLeft, my = y - p.maskTop;
            if (mx >= p.maskWidth || my >= p.maskHeight)
                continue;
            const int32_t m = p.mask[static_cast<size_t>(my * p.maskStride + mx)];
            // Indices cannot be mixed, so at up to 8 bits a pixel is either taken whole, from
            // coverage 128 up, or left alone. At 16 and 24 bits every coverage above 0
            // contributes.
            if (bits <= 8 ? m <= 127 : m == 0)
                continue;
            // Rotates the target pixel about the pivot into the source and then adds the 16.16
            // offset. At angle 0 with offsets of -2 and 1 pixels this is simply x - 2 and y + 1.
            // The products are taken in 64 bits, as a coordinate times 65536 can pass 32 bits.
            const int64_t sx = int64_t{p.pivotX} * 65536 + (y - p.pivotY) * sin16 +
                               (x - p.pivotX) * cos16 + p.offsetX;
            const int64_t sy = int64_t{p.pivotY} * 65536 + (y - p.pivotY) * cos16 -
                               (x - p.pivotX) * sin16 + p.offsetY;
            // The shift rounds down, also for negative positions, and the clamp repeats the page's
            // edge pixels for anything outside it.
            const int32_t ix =
                static_cast<int32_t>(std::clamp<int64_t>(sx >> 16, 0, source.Width() - 1));
            const int32_t iy =
                static_cast<int32_t>(std::clamp<int64_t>(sy >> 16, 0, source.Height() - 1));
            uint32_t& out = expected[static_cast<size_t>(y * target.Width() + x)];
            if (bits <= 8) {
                out = source.Get(ix, iy);
                continue;
            }
            // On the last column or row the neighbour is the pixel itself, so interpolation there
            // stays inside the page.
            const int32_t jx = std::min(ix + 1, source.Width() - 1);
            const int32_t jy = std::min(iy + 1, source.Height() - 1);
            // The fractions come from the position before clamping. At -0.25 the low 16 bits are
            // 0.75, so left of the page columns 0 and 1 are still mixed, while past the right edge
            // both neighbours are the last column and the fraction has no effect.
            const int64_t fx = sx & 0xFFFF, fy = sy & 0xFFFF;
            const Channels a = Split(source.Get(ix, iy), bits), b = Split(source.Get(jx, iy), bits),
                           c = Split(source.Get(ix, jy), bits), d = Split(source.Get(jx, jy), bits);
            // Rounds after every step, so the order is part of the result: first along x in both
            // rows, then between the rows. Swapping the axes could change a channel by one.
            auto lerp = [](int64_t u, int64_t v, int64_t f) {
                return (u * 65536 + f * (v - u) + 0x8000) >> 16;
            };
            Channels value{};
            for (int k = 0; k < 3; ++k)
                value.v[k] = static_cast<int32_t>(
                    lerp(lerp(a.v[k], b.v[k], fx), lerp(c.v[k], d.v[k], fx), fy));
            // The blend comes first and the shading darkens its result, so at a partly covered
            // pixel the old target's share is darkened too.
            out = ReferenceShade(ReferenceBlend(out, Join(value, bits), m, bits), bits, p, x, y);
        }
    return expected;
}

// 32 bits is missing because the drawing operations do nothing at that depth;
// ThirtyTwoBitsAndMixedDepthsDrawNothing checks this.
constexpr int32_t kDepths[] = {1, 4, 8, 16, 24};

// ---------------------------------------------------------------------------------------------

PageFold Spread400x300() {
    // Two pages of 200 columns. right and bottom are exclusive, so the last column is 399 and the
    // last row 299; the spine, 199, is the last column of the left page.
    PageFold fold{};
    fold.left = 0, fold.top = 0, fold.right = 400, fold.bottom = 300, fold.spine = 199;
    return fold;
}

// Where DrawPageBackside reads the back page for target pixel (x, y), in whole pixels.
POINT BackPageSpot(const PageFold& fold, int32_t x, int32_t y) {
    // The same mapping as in ReferenceBackside, with the fold point as pivot. The result is
    // rounded to the nearest pixel instead of down, since the caller compares it with a page
    // corner within one pixel.
    const auto sin16 = static_cast<int64_t>(std::nearbyint(std::sin(fold.angle) * 65536));
    const auto cos16 = static_cast<int64_t>(std::nearbyint(std::cos(fold.angle) * 65536));
    const int64_t sx = int64_t{fold.foldX} * 65536 + (y - fold.foldY) * sin16 +
                       (x - fold.foldX) * cos16 + fold.offsetX;
    const int64_t sy = int64_t{fold.foldY} * 65536 + (y - fold.foldY) * cos16 -
                       (x - fold.foldX) * sin16 + fold.offsetY;
    return POINT{static_cast<LONG>(std::nearbyint(sx / 65536.0)),
                 static_cast<LONG>(std::nearbyint(sy / 65536.0))};
}

TEST(PageFoldTest, FoldsOfTheSpreadForDraggedCorners) {
    // A foldX of 0 and empty point lists mean that the value is not checked, not that it should be
    // zero or empty.
    struct Case {
        const char* name;
        int32_t corner, x, y;
        int expected;
        int32_t foldX;             // when accepted
        std::vector<POINT> lifted; // when given
        std::vector<POINT> turned; // when given
    };
    // Corners are numbered top-left 0, bottom-left 1, top-right 2, bottom-right 3. For a straight
    // drag the fold is halfway: from 399 to 300 is 349.5, rounded to the even 350, and from 399 to
    // 150 is 274.5, rounded to the even 274.
    const Case cases[] = {
        {"on the corner's vertical edge", 2, 399, 10, 0, 0, {}, {}},
        {"straight left, a tie rounded to even",
         2,
         300,
         0,
         1,
         350,
         {{350, 0}, {399, 0}, {399, 299}, {350, 299}},
         {{350, 0}, {300, 0}, {300, 299}, {350, 299}}},
        {"far left, still on the right half", 2, 150, 0, 1, 274, {}, {}},
        {"past the spine", 2, -10, 0, 0, 0, {}, {}},
        {"bottom-right corner up and left: a triangle", 3, 370, 250, 1, 0, {}, {}},
        {"top-left corner to the right", 0, 100, 0, 1, 50, {}, {}},
        {"bottom-left corner up and right", 1, 40, 280, 1, 0, {}, {}},
        {"a point beyond 32767", 2, 40000, 0, 0, 0, {}, {}},
        {"a point beyond -32767", 3, 300, -40000, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        PageFold fold = Spread400x300();
        const int result = ComputePageFold(&fold, c.x, c.y, c.corner);
        ASSERT_EQ(result, c.expected) << c.name;
        // The corner is written whatever the answer.
        EXPECT_EQ(fold.cornerX, c.corner >= 2 ? 399 : 0) << c.name;
        EXPECT_EQ(fold.cornerY, c.corner == 1 || c.corner == 3 ? 299 : 0) << c.name;
        // After a refusal only the corner is defined for this test; the fold and the polygons are
        // not looked at.
        if (result == 0)
            continue;
        if (c.foldX != 0) {
            EXPECT_EQ(fold.foldX, c.foldX) << c.name;
        }
        EXPECT_EQ(fold.foldY, fold.cornerY) << c.name;
        EXPECT_EQ(fold.turnedCount, fold.liftedCount) << c.name;
        // Vertex 1 of the lifted part is the dragged corner, so its mirror image must be exactly
        // the point it was dragged to.
        EXPECT_EQ(fold.turned[1].x, c.x) << c.name;
        EXPECT_EQ(fold.turned[1].y, c.y) << c.name;
        for (size_t i = 0; i < c.lifted.size(); ++i) {
            EXPECT_EQ(fold.lifted[i].x, c.lifted[i].x) << c.name << " lifted " << i;
            EXPECT_EQ(fold.lifted[i].y, c.lifted[i].y) << c.name << " lifted " << i;
        }
        for (size_t i = 0; i < c.turned.size(); ++i) {
            EXPECT_EQ(fold.turned[i].x, c.turned[i].x) << c.name << " turned " << i;
            EXPECT_EQ(fold.turned[i].y, c.turned[i].y) << c.name << " turned " << i;
        }
        // Every lifted vertex but the corner lies on the fold line, and the turned part is the
        // lifted part mirrored across it.
        for (int32_t i = 0; i < fold.liftedCount; ++i) {
            const POINT l = fold.lifted[i], t = fold.turned[i];
            // Dividing by the length of (lineA, lineB) gives distances in pixels, so the
            // tolerances below mean the same for every slant.
            const double norm = std::hypot(fold.lineA, fold.lineB);
            const double dl = (fold.lineA * l.x + fold.lineB * l.y + fold.lineC) / norm;
            const double dt = (fold.lineA * t.x + fold.lineB * t.y + fold.lineC) / norm;
            // The vertices are whole pixels while the line is not. In the straight drag the vertex
            // at 350 is 0.5 from the line at 349.5 in both polygons, so dl and -dt already differ
            // by 1.0.
            EXPECT_NEAR(dl, -dt, 1.5) << c.name << " vertex " << i;
            // A fold that crosses both horizontal edges lifts four vertices, and vertex 2 is then
            // the page's other corner. Like vertex 1 it lies away from the fold and is left out.
            if (i != 1 && !(fold.liftedCount == 4 && i == 2)) {
                EXPECT_NEAR(dl, 0, 1.0) << c.name << " vertex " << i;
            }
        }
        // The dragged point maps onto the matching corner of the back page's image: top-right
        // for corner 0, bottom-right for 1, top-left for 2, bottom-left for 3.
        const int32_t pageRight = (fold.right - fold.left) / 2 - 1, pageBottom = 299;
        // The back page's corner that belongs here is the horizontal opposite of the dragged one,
        // because turning a leaf swaps its left and right edges.
        const POINT expected = {c.corner < 2 ? pageRight : 0,
                                c.corner == 1 || c.corner == 3 ? pageBottom : 0};
        const POINT spot = BackPageSpot(fold, c.x, c.y);
        EXPECT_NEAR(spot.x, expected.x, 1) << c.name;
        EXPECT_NEAR(spot.y, expected.y, 1) << c.name;
    }
    PageFold triangle = Spread400x300();
    ASSERT_EQ(ComputePageFold(&triangle, 370, 250, 3), 1);
    EXPECT_EQ(triangle.liftedCount, 3);
    EXPECT_EQ(triangle.lifted[1].x, 399);
    EXPECT_EQ(triangle.lifted[1].y, 299);
    EXPECT_EQ(triangle.lifted[2].x, 399) << "the fold crosses the right edge";
    PageFold straight = Spread400x300();
    ASSERT_EQ(ComputePageFold(&straight, 300, 0, 2), 1);
    // For a level drag the line is upright at the exact midpoint, x = (399 + 300) / 2 = 349.5. The
    // line keeps the half that foldX loses to rounding.
    EXPECT_EQ(straight.lineA, 1.0f);
    EXPECT_EQ(straight.lineB, 0.0f);
    EXPECT_EQ(straight.lineC, -349.5f);
}

TEST(PageFoldTest, PolygonBounds) {
    RECT r{};
    const POINT points[] = {{3, 4}, {10, 1}, {7, 9}};
    GetPolygonBounds(&r, points, 3);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.top, 1);
    // The right and bottom edges are exclusive: the largest x is 10 and the largest y is 9, so the
    // bounds end at 11 and 10.
    EXPECT_EQ(r.right, 11);
    EXPECT_EQ(r.bottom, 10);
    r = RECT{5, 5, 5, 5};
    // A null array must clear the rectangle whatever the count says. With a count of zero, below,
    // any empty rectangle will do.
    GetPolygonBounds(&r, nullptr, 3);
    EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
    r = RECT{5, 5, 5, 5};
    GetPolygonBounds(&r, points, 0);
    EXPECT_TRUE(r.right <= r.left && r.bottom <= r.top);
}

// ---------------------------------------------------------------------------------------------
// Drawing

class PageDrawTest : public ::testing::Test {
protected:
    // The seed is fixed and GoogleTest builds a new fixture for each test, so a failing picture
    // comes back on the next run, whichever tests run with it. Adding a draw inside a test changes
    // all its later pictures.
    std::mt19937 random{20240517};

    // Fills the whole stride, so the bytes beyond the mask's width are random as well and reading
    // them as coverage would show up in the pixels.
    std::vector<uint8_t> RandomMask(int32_t height, int32_t stride) {
        std::vector<uint8_t> mask(static_cast<size_t>(stride) * height);
        // Zero, full and partial coverage all occur, each often.
        const uint8_t levels[] = {0, 255, 1, 100, 127, 128, 200, 254};
        // About a third of the values are arbitrary; the rest come from the list, where 127 and
        // 128 stand on either side of the threshold for palette depths.
        for (uint8_t& m : mask)
            m = random() % 3 == 0 ? static_cast<uint8_t>(random()) : levels[random() % 8];
        return mask;
    }
};

TEST_F(PageDrawTest, SpreadCopiesBothPagesCutToTheTargetWithTheGutterShadow) {
    const std::vector<int32_t> shades = ViewShadeTable(4);
    struct Place {
        const char* name;
        int32_t x, y;
        bool shade;
    };
    const Place places[] = {
        {"inside", 2, 1, false},
        {"shaded along the spine", 1, 2, true},
        {"cut at the right and bottom", 7, 5, true},
        {"negative position counts as 0", -3, -2, false},
    };
    for (int32_t bits : kDepths)
        for (const Place& place : places)
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(std::string(place.name) + " at " + std::to_string(bits) + " bits" +
                             (topDown ? ", top-down pages" : ""));
                // The pages differ in size and have opposite row orders, so a mix-up of their
                // heights, strides or directions changes the picture.
                TestDib target(17, 9, bits), first(6, 5, bits, topDown),
                    second(5, 6, bits, !topDown);
                target.Randomise(random), first.Randomise(random), second.Randomise(random);
                std::vector<uint32_t> expected = target.Pixels();
                PageDrawParams p{};
                p.target = target.Header();
                p.x = place.x, p.y = place.y;
                p.firstPage = first.Header(), p.secondPage = second.Header();
                // Puts the line at the first column of the second page, which is 6 columns, the
                // first page's width, after the start. The shadow then falls on both pages.
                p.lineA = 1, p.lineB = 0, p.lineC = -(std::max(place.x, 0) + 6.0f);
                p.shade = place.shade ? 1 : 0;
                p.shadeCount = static_cast<int32_t>(shades.size());
                p.shadeTable = shades.data();
                // A negative position moves the spread to 0 and cuts nothing off its left or top,
                // unlike the negative x of BlitDibRect further down.
                const int32_t x0 = std::max(place.x, 0), y0 = std::max(place.y, 0);
                // The second page starts after the visible columns of the first. With x = 7 the
                // first covers 7 to 12 and the second begins at 13, losing its last column to the
                // 17-column target.
                const int32_t firstColumns = std::min(first.Width(), target.Width() - x0);
                auto put = [&](TestDib& page, int32_t left) {
                    for (int32_t y = 0; y < page.Height() && y0 + y < target.Height(); ++y)
                        for (int32_t x = 0; x < page.Width() && left + x < target.Width(); ++x)
                            expected[static_cast<size_t>((y0 + y) * target.Width() + left + x)] =
                                ReferenceShade(page.Get(x, y), bits, p, left + x, y0 + y);
                };
                put(first, x0);
                put(second, x0 + std::max(firstColumns, 0));
                DrawPageSpread(&p);
                EXPECT_EQ(target.Pixels(), expected);
            }
}

TEST_F(PageDrawTest, SpreadWithOnePageOrNone) {
    TestDib target(10, 4, 24), page(3, 3, 24);
    page.Randomise(random);
    PageDrawParams p{};
    p.target = target.Header();
    p.secondPage = page.Header();
    DrawPageSpread(&p);
    EXPECT_EQ(target.Get(0, 0), page.Get(0, 0)) << "with no first page the second starts at x";
    const std::vector<uint8_t> before = target.Snapshot();
    // With neither page there is nothing to copy. The snapshot also covers the header, the colour
    // table and the padding.
    p.secondPage = nullptr;
    DrawPageSpread(&p);
    EXPECT_EQ(target.Snapshot(), before);
}

TEST_F(PageDrawTest, MaskedPartTakesThePageInsideTheMask) {
    const std::vector<int32_t> shades = ViewShadeTable(3);
    struct Place {
        const char* name;
        int32_t fromLeft, x, y, maskLeft, maskTop, maskWidth, maskHeight;
        bool shade;
    };
    // In the second case the page begins at column 1 + 6 = 7 and the mask at column 6, so one mask
    // column lies outside the page. In the last the page ends at column 5 and the mask begins at
    // 9, so nothing may change.
    const Place places[] = {
        {"left page, mask inside it", 1, 1, 1, 2, 2, 4, 3, false},
        {"right page, shaded", 0, 1, 0, 6, 1, 6, 5, true},
        {"mask over the target's edges", 0, 2, 1, -2, -1, 30, 20, true},
        {"mask beside the page", 1, 0, 0, 9, 0, 3, 3, false},
    };
    for (int32_t bits : kDepths)
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(place.name) + " at " + std::to_string(bits) + " bits");
            TestDib target(16, 8, bits), first(6, 6, bits, true), second(7, 7, bits);
            target.Randomise(random), first.Randomise(random), second.Randomise(random);
            // The stride is wider than the mask, so code that steps by maskWidth goes wrong from
            // the second row on.
            const int32_t stride = place.maskWidth + 3;
            const std::vector<uint8_t> mask = RandomMask(place.maskHeight, stride);
            PageDrawParams p{};
            p.target = target.Header();
            p.x = place.x, p.y = place.y;
            p.firstPage = first.Header(), p.secondPage = second.Header();
            p.fromLeft = place.fromLeft;
            p.mask = mask.data();
            p.maskWidth = place.maskWidth, p.maskHeight = place.maskHeight, p.maskStride = stride;
            p.maskLeft = place.maskLeft, p.maskTop = place.maskTop;
            p.lineA = 0.6f, p.lineB = -0.8f, p.lineC = 2.5f;
            p.shade = place.shade ? 1 : 0;
            p.shadeCount = static_cast<int32_t>(shades.size());
            p.shadeTable = shades.data();
            // Here fromLeft = 1 selects the first page. DrawPageBackside takes the opposite one
            // for the same flag, as the next test expects.
            TestDib& page = place.fromLeft == 1 ? first : second;
            const int32_t pageX = place.fromLeft == 1 ? place.x : place.x + first.Width();
            std::vector<uint32_t> expected = target.Pixels();
            for (int32_t y = 0; y < target.Height(); ++y)
                for (int32_t x = 0; x < target.Width(); ++x) {
                    const int32_t mx = x - place.maskLeft, my = y - place.maskTop;
                    const int32_t px = x - pageX, py = y - place.y;
                    // A pixel is drawn only where the target, the mask and the page all overlap.
                    if (mx < 0 || my < 0 || mx >= place.maskWidth || my >= place.maskHeight ||
                        px < 0 || py < 0 || px >= page.Width() || py >= page.Height())
                        continue;
                    const int32_t m = mask[static_cast<size_t>(my * stride + mx)];
                    // Any coverage above 0 counts at every depth here, so at palette depths a
                    // coverage of 1 already copies the whole pixel.
                    if (m == 0)
                        continue;
                    uint32_t& out = expected[static_cast<size_t>(y * target.Width() + x)];
                    out = bits <= 8 ? page.Get(px, py)
                                    : ReferenceShade(ReferenceBlend(out, page.Get(px, py), m, bits),
                                                     bits, p, x, y);
                }
            DrawMaskedPagePart(&p);
            EXPECT_EQ(target.Pixels(), expected);
        }
}

TEST_F(PageDrawTest, BacksideRotatesTheOtherPageIntoTheMask) {
    const std::vector<int32_t> shades = ViewShadeTable(5);
    struct Turn {
        const char* name;
        int32_t fromLeft;
        float angle;
        int32_t pivotX, pivotY, offsetX, offsetY;
        bool shade;
    };
    // The quarter turn gives sine 65536 and cosine 0. With its pivot (4, 2) and offsets of 3 and
    // -1 pixels, the source column is y + 5 and the source row 5 - x, so the axes change places
    // and the clamping starts early.
    const Turn turns[] = {
        {"no rotation, moved", 1, 0.0f, 3, 0, -2 * 65536, 65536, false},
        {"a quarter turn", 0, 1.5707963f, 4, 2, 3 * 65536, -65536, true},
        {"a slant with fractions", 1, -0.41f, 6, 1, 12345, -54321, true},
        {"beyond the page: clamped to its edges", 0, 2.9f, 0, 7, 40 * 65536, 9 * 65536, false},
    };
    for (int32_t bits : kDepths)
        for (const Turn& turn : turns) {
            SCOPED_TRACE(std::string(turn.name) + " at " + std::to_string(bits) + " bits");
            TestDib target(14, 9, bits), first(7, 6, bits), second(6, 8, bits, true);
            target.Randomise(random), first.Randomise(random), second.Randomise(random);
            // The mask reaches from column -1 to 11 and from row 1 to 10, so the 14 by 9 target
            // cuts it at the left and at the bottom.
            constexpr int32_t kMaskLeft = -1, kMaskTop = 1, kMaskWidth = 13, kMaskHeight = 10;
            const int32_t stride = kMaskWidth + 1;
            const std::vector<uint8_t> mask = RandomMask(kMaskHeight, stride);
            PageDrawParams p{};
            p.target = target.Header();
            p.firstPage = first.Header(), p.secondPage = second.Header();
            p.fromLeft = turn.fromLeft;
            p.mask = mask.data();
            p.maskWidth = kMaskWidth, p.maskHeight = kMaskHeight, p.maskStride = stride;
            p.maskLeft = kMaskLeft, p.maskTop = kMaskTop;
            p.lineA = 1, p.lineB = 1, p.lineC = -8;
            p.shade = turn.shade ? 1 : 0;
            p.shadeCount = static_cast<int32_t>(shades.size());
            p.shadeTable = shades.data();
            p.angle = turn.angle;
            p.pivotX = turn.pivotX, p.pivotY = turn.pivotY;
            p.offsetX = turn.offsetX, p.offsetY = turn.offsetY;
            // The back of the left page is the second page and the reverse. This must run before
            // the drawing, as the reference reads the target's old pixels.
            const std::vector<uint32_t> expected =
                ReferenceBackside(target, turn.fromLeft == 1 ? second : first, p);
            DrawPageBackside(&p);
            EXPECT_EQ(target.Pixels(), expected);
        }
}

TEST_F(PageDrawTest, BacksideOfALargePageAtEveryAngle) {
    // Pages wide enough that most of a run reads inside the page with no clamping, entered and
    // left across each of its edges by runs of full coverage, with the shading line crossing
    // them from either side or lying along the rows.
    const std::vector<int32_t> shades = ViewShadeTable(6);
    struct Turn {
        const char* name;
        float angle;
        float lineA, lineB;
    };
    const Turn turns[] = {
        {"none", 0.0f, 1, 0},
        {"a slight slant", 0.05f, -1, 0.3f},
        {"a steep slant", 1.2f, 0, 1},
        {"beyond a quarter turn", 2.2f, 0.7f, -0.7f},
        {"upside down", 3.14159f, 1, 1},
        {"backwards", -0.6f, -0.2f, -1},
    };
    // Only these depths interpolate, blend and shade; the palette depths copy single pixels and
    // are covered by the test above.
    for (int32_t bits : {16, 24})
        for (bool topDown : {false, true})
            for (const Turn& turn : turns) {
                SCOPED_TRACE(std::string(turn.name) + " at " + std::to_string(bits) + " bits" +
                             (topDown ? ", top-down page" : ""));
                TestDib target(70, 52, bits), page(41, 33, bits, topDown);
                target.Randomise(random), page.Randomise(random);
                constexpr int32_t kMaskLeft = 2, kMaskTop = 1, kMaskWidth = 66, kMaskHeight = 50;
                std::vector<uint8_t> mask(static_cast<size_t>(kMaskWidth * kMaskHeight), 255);
                // Partial and zero coverage here and there, as at a polygon's edges.
                for (size_t i = 0; i < mask.size(); i += 1 + random() % 29)
                    mask[i] = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
                PageDrawParams p{};
                p.target = target.Header();
                // The same page stands on both sides, so fromLeft does not matter here.
                p.firstPage = page.Header(), p.secondPage = page.Header();
                p.fromLeft = 0;
                p.mask = mask.data();
                p.maskWidth = kMaskWidth, p.maskHeight = kMaskHeight, p.maskStride = kMaskWidth;
                p.maskLeft = kMaskLeft, p.maskTop = kMaskTop;
                p.lineA = turn.lineA, p.lineB = turn.lineB, p.lineC = -30;
                p.shade = 1;
                p.shadeCount = static_cast<int32_t>(shades.size());
                p.shadeTable = shades.data();
                p.angle = turn.angle;
                p.pivotX = 35, p.pivotY = 26;
                // The fractions of about 0.36 and 0.61 pixels make even the turn without rotation
                // mix four source pixels.
                p.offsetX = -15 * 65536 + 23456, p.offsetY = -9 * 65536 + 40000;
                const std::vector<uint32_t> expected = ReferenceBackside(target, page, p);
                DrawPageBackside(&p);
                EXPECT_EQ(target.Pixels(), expected);
            }
}

TEST_F(PageDrawTest, MaskThresholdsAtOneBit) {
    // One target pixel, one page pixel set: DrawPageBackside copies above 127 only, the masked
    // part for any coverage.
    for (uint8_t coverage : {uint8_t{128}, uint8_t{100}, uint8_t{1}}) {
        TestDib target(8, 1, 1), page(8, 1, 1);
        // The rest of the page is 0, like the target, so the single set bit shows whether the
        // pixel was copied.
        page.Set(0, 0, 1);
        PageDrawParams p{};
        p.target = target.Header();
        p.firstPage = page.Header(), p.secondPage = page.Header();
        p.fromLeft = 1;
        p.mask = &coverage;
        p.maskWidth = 1, p.maskHeight = 1, p.maskStride = 1;
        DrawPageBackside(&p);
        EXPECT_EQ(target.Get(0, 0), coverage > 127 ? 1u : 0u) << int{coverage};
        // DrawPageBackside has set this pixel when the coverage is 128. Clearing it makes sure
        // that the next check sees the work of DrawMaskedPagePart.
        target.Set(0, 0, 0);
        DrawMaskedPagePart(&p);
        EXPECT_EQ(target.Get(0, 0), 1u) << int{coverage};
    }
}

TEST_F(PageDrawTest, ShadingDarkensByTheTableAndStopsAtItsEnd) {
    const std::vector<int32_t> shades = ViewShadeTable(4);
    TestDib target(8, 1, 24), page(8, 1, 24);
    for (int32_t x = 0; x < 8; ++x)
        page.Set(x, 0, 0xC8C8C8);
    PageDrawParams p{};
    p.target = target.Header();
    p.firstPage = page.Header();
    p.lineA = 1, p.lineB = 0, p.lineC = 0; // the line x = 0
    p.shade = 1;
    p.shadeCount = 4;
    p.shadeTable = shades.data();
    DrawPageSpread(&p);
    // 200 is 0xC8, and 200 * 0xC000 >> 16 is 150, or 0x96, in all three channels.
    EXPECT_EQ(target.Get(0, 0), 0x969696u) << "200 x 0.75 at the line";
    EXPECT_LT(target.Get(3, 0) & 0xFF, 200u);
    // Column 3 uses the last factor, 0xF000, and gives 188. Column 4 has index 4, equal to
    // shadeCount, and must stay unshaded without a read beyond the table.
    EXPECT_EQ(target.Get(4, 0), 0xC8C8C8u) << "4 pixels from the line: past the table";
    // An 8-bit target is never shaded.
    TestDib grey(4, 1, 8), greyPage(4, 1, 8);
    greyPage.Set(0, 0, 200);
    // shade is still 1 and the pixel lies on the line, so shading by mistake would turn 200 into
    // 150.
    p.target = grey.Header(), p.firstPage = greyPage.Header();
    DrawPageSpread(&p);
    EXPECT_EQ(grey.Get(0, 0), 200u);
}

TEST_F(PageDrawTest, BlitAndFillAtEveryDepth) {
    for (int32_t bits : kDepths) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        // A negative x moves the source start by as much; the rectangle is cut to both DIBs.
        TestDib target(9, 6, bits), source(12, 5, bits, true);
        target.Randomise(random), source.Randomise(random);
        std::vector<uint32_t> expected = target.Pixels();
        // The x of -5 drops 5 of the 12 columns and starts the source at 1 + 5 = 6. Of the 7
        // columns left, the 12-column source can supply 6, so target columns 0 to 5 change.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 7 && x < 12 - 5 - 1; ++x)
                expected[static_cast<size_t>((2 + y) * 9 + x)] = source.Get(5 + 1 + x, 1 + y);
        BlitDibRect(target.Header(), -5, 2, 12, 3, source.Header(), 1, 1);
        EXPECT_EQ(target.Pixels(), expected);
        EXPECT_EQ(target.Get(0, 2), source.Get(6, 1)) << "source column 5 past the start";

        // Fill: -1 sizes mean the DIB's; negative positions become 0; the colour's low bits.
        const uint32_t colour = bits == 24 ? 0x123456u : 0xABCDu;
        // 0xABCD ends in the bits 1101, which gives 1, 0xD and 0xCD at the small depths. At 24
        // bits the colour has red in its low byte, as a COLORREF does, while a DIB stores blue
        // first, so 0x123456 reads back as 0x563412.
        const uint32_t stored = bits == 1    ? 1u
                                : bits == 4  ? 0xDu
                                : bits == 8  ? 0xCDu
                                : bits == 16 ? 0xABCDu
                                             : 0x563412u; // blue, green, red as the bytes lie
        expected = target.Pixels();
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 9; ++x)
                expected[static_cast<size_t>(y * 9 + x)] = stored;
        // The x of -4 becomes 0 and the width stays whole, so all 9 columns are filled. Likewise y
        // = -1 becomes 0 and both rows are kept; nothing is subtracted from the size.
        FillDibRect(target.Header(), -4, -1, -1, 2, colour);
        EXPECT_EQ(target.Pixels(), expected);
    }
    TestDib white(5, 4, 24);
    FillDibRect(white.Header(), 0, 0, -1, -1, 0xFFFFFF);
    for (uint32_t pixel : white.Pixels())
        EXPECT_EQ(pixel, 0xFFFFFFu);
}

TEST_F(PageDrawTest, SubBytePixelsOutsideTheRunAreKept) {
    // Runs starting and ending inside bytes at 1 and 4 bits leave their neighbours' bits alone.
    for (int32_t bits : {1, 4}) {
        TestDib target(21, 2, bits), source(21, 2, bits);
        target.Randomise(random), source.Randomise(random);
        std::vector<uint32_t> expected = target.Pixels();
        // Target columns 3 to 13 come from source columns 1 to 11. The two runs start at different
        // places within their bytes, so whole bytes cannot simply be copied and the bits have to
        // be shifted.
        for (int32_t x = 3; x < 14; ++x)
            expected[static_cast<size_t>(21 + x)] = source.Get(x - 2, 1);
        BlitDibRect(target.Header(), 3, 1, 11, 1, source.Header(), 1, 1);
        EXPECT_EQ(target.Pixels(), expected) << bits << " bits";
    }
}

TEST_F(PageDrawTest, ThirtyTwoBitsAndMixedDepthsDrawNothing) {
    const std::vector<int32_t> shades = ViewShadeTable(3);
    TestDib target(6, 6, 32), page(4, 4, 32);
    target.Randomise(random), page.Randomise(random);
    // Full coverage over the whole target, so an operation that did draw would have pixels to
    // change.
    std::vector<uint8_t> mask(36, 255);
    PageDrawParams p{};
    p.target = target.Header();
    p.firstPage = page.Header(), p.secondPage = page.Header();
    p.fromLeft = 1;
    p.mask = mask.data();
    p.maskWidth = 6, p.maskHeight = 6, p.maskStride = 6;
    p.shade = 1, p.shadeCount = 3, p.shadeTable = shades.data();
    p.lineA = 1;
    // The whole buffer is compared because Pixels() would miss the fourth byte of a 32-bit pixel.
    const std::vector<uint8_t> before = target.Snapshot();
    DrawPageSpread(&p);
    DrawMaskedPagePart(&p);
    DrawPageBackside(&p);
    BlitDibRect(target.Header(), 0, 0, 4, 4, page.Header(), 0, 0);
    FillDibRect(target.Header(), 0, 0, -1, -1, 0xFFFFFF);
    EXPECT_EQ(target.Snapshot(), before);

    // A page of another depth than the target draws nothing either.
    TestDib target24(6, 6, 24), page16(4, 4, 16);
    target24.Randomise(random), page16.Randomise(random);
    const std::vector<uint8_t> before24 = target24.Snapshot();
    // Only the target and the pages are replaced. The mask, the line and the shading stay valid,
    // which leaves the unequal depths as the reason for drawing nothing.
    p.target = target24.Header();
    p.firstPage = page16.Header(), p.secondPage = page16.Header();
    DrawPageSpread(&p);
    DrawMaskedPagePart(&p);
    DrawPageBackside(&p);
    BlitDibRect(target24.Header(), 0, 0, 4, 4, page16.Header(), 0, 0);
    EXPECT_EQ(target24.Snapshot(), before24);
}

} // namespace page_turn_test
} // namespace
