/*
 * Draws small synthetic images into packed DIBs and compares the stored pixels with values worked
 * out in the tests. MakeImage fills an image row by row, Dib owns and locks the target block, and
 * Draw gives up that lock around the call to DrawImageIntoDib; Dib::At then reads pixels back from
 * the block's memory. The table-driven cases run once with the image in memory and, where it has
 * enough rows, again with it paged, and the two results must agree byte for byte. Further tests
 * cover pattern origins, refused headers, conversion from 24 bits and moves of overlapping
 * rectangles.
 */
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace dib_drawing_test {

struct ImageDeleter {
    void operator()(CRasterImage* image) const { delete image; }
};
using ImagePtr = std::unique_ptr<CRasterImage, ImageDeleter>;

// An image of the layout whose row y is filled by fill(row, y).
ImagePtr MakeImage(int32_t format, int32_t alpha, int32_t bits, int32_t width, int32_t height,
                   const std::function<void(uint8_t*, int32_t)>& fill = {}) {
    // Create receives only the width and height, so the format, alpha and depth have to be in the
    // fields before it is called.
    ImagePtr image(CreateRasterImage(0));
    image->pixelFormat = format;
    image->hasAlpha = alpha;
    image->bitsPerChannel = bits;
    if (image->Create(width, height) != 1)
        return nullptr;
    // An empty fill counts as false and skips the loop, since calling an empty std::function would
    // throw. Such an image keeps the pixels Create gave it.
    for (int32_t y = 0; y < height && fill; ++y) {
        int32_t count = 1;
        // Rows are locked one at a time, so the same loop serves a paged image whose window holds
        // just a few rows. The last lock leaves that window on the last rows.
        uint8_t** row = image->LockRows(y, &count, ROWLOCK_WRITE | ROWLOCK_LOAD);
        fill(*row, y);
        // Marks the locked row as changed. The flag is still 1 when a filled image is returned,
        // and Cases compares it again after the drawing.
        image->dirty = 1;
    }
    return image;
}

// A locked packed DIB for the test's reading and writing.
class Dib {
public:
    // m_block is declared before m_header, so the block exists when the body locks it. The lock is
    // held for the object's lifetime, except during Draw.
    Dib(int32_t width, int32_t height, int32_t bits)
        : m_block(CreatePackedDib(width, height, bits)) {
        m_header = static_cast<BITMAPINFOHEADER*>(GlobalLock(m_block));
    }
    // The lock is released before the block is freed, the reverse of the constructor's order.
    ~Dib() {
        GlobalUnlock(m_block);
        GlobalFree(m_block);
    }
    HGLOBAL Handle() const { return m_block; }
    BITMAPINFOHEADER* Header() const { return m_header; }
    // Takes y from the top of the picture while the rows lie bottom-up in memory. With biHeight
    // 10, y = 0 is nine strides past the first stored row and y = 9 is that first row. It relies
    // on a positive biHeight.
    uint8_t* Row(int32_t y) const {
        // The stride includes the padding to four bytes: ten pixels at 24 bits take 30 bytes and a
        // stride of 32.
        const int64_t stride = DibStride(m_header->biWidth, m_header->biBitCount);
        return reinterpret_cast<uint8_t*>(m_header) + GetDibBitsOffset(m_header) +
               (m_header->biHeight - 1 - y) * stride;
    }
    // A pixel's stored value: a bit, a nibble, a byte, a little-endian word, or 0xRRGGBB.
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* row = Row(y);
        switch (m_header->biBitCount) {
        case 1:
            // The leftmost pixel is the highest bit. For x = 10 this reads byte 1 and shifts by 7
            // - 2 = 5.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            // Even columns are in the high nibble, odd ones in the low nibble.
            return (x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 15;
        case 8:
            return row[x];
        case 16:
            return row[2 * x] | (row[2 * x + 1] << 8);
        default:
            // Pixels lie as blue, green, red. This branch steps three bytes for each pixel, so it
            // does not suit a 32-bit DIB; the 32-bit case therefore has no probes.
            return (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x];
        }
    }
    // Copies the whole block with header, colour table, rows and padding, so comparing two results
    // also catches stray writes outside the pixels.
    std::string Bytes() const {
        return std::string(reinterpret_cast<const char*>(m_header), GlobalSize(m_block));
    }
    // Overwrites from the first row to the end of the block and leaves the header and colour table
    // alone. A table must be in place beforehand, because the offset is computed from the header.
    void Fill(uint8_t value) const {
        const int64_t offset = GetDibBitsOffset(m_header);
        std::memset(reinterpret_cast<uint8_t*>(m_header) + offset, value,
                    GlobalSize(m_block) - offset);
    }

private:
    HGLOBAL m_block;
    BITMAPINFOHEADER* m_header;
};

// Hands the block over unlocked and locks it again afterwards, so the lock count is back to what
// Dib's destructor expects. The result is returned only after relocking, for refused drawings too.
uint32_t Draw(const Dib& dib, POINT origin, SIZE size, RECT clip, CRasterImage* image,
              const POINT* pattern = nullptr) {
    GlobalUnlock(dib.Handle());
    uint32_t result = DrawImageIntoDib(dib.Handle(), origin, size, clip, image, pattern);
    GlobalLock(dib.Handle());
    return result;
}

// Clip rectangles exclude their right and bottom edges. 1 << 20 is 1048576, far beyond the widest
// canvas used here, 2100, so this clip cuts nothing off.
constexpr RECT kEverywhere = {0, 0, 1 << 20, 1 << 20};

// One expected pixel, with y counted from the top and the value in the form Dib::At returns for
// that depth.
struct Probe {
    int32_t x, y;
    uint32_t value;
};

// One drawing: the image, the DIB, the canvas and what the DIB then holds.
struct DrawCase {
    const char* name;
    // A factory and not a finished image, because each case creates its image anew for the
    // in-memory and the paged pass.
    std::function<ImagePtr()> image;
    int32_t dibWidth, dibHeight, dibBits;
    // The canvas position that falls on the DIB's pixel (0, 0).
    POINT origin;
    // The size of the whole scaled canvas, which sets the zoom: an image 100 wide on a canvas 200
    // wide is drawn at 200 %. The DIB may show just a part of it.
    SIZE size;
    // Given in canvas coordinates, not in DIB coordinates.
    RECT clip;
    // 0 for a drawing that succeeds. With any other value the test also demands that the DIB's
    // bytes are unchanged.
    uint32_t result;
    std::vector<Probe> probes;
    // The default -1 skips the count. 0 could not serve for that, because grey 0 really expects no
    // bit to be set.
    int32_t setBitsInFirstBlock = -1; // 1-bit DIBs: bits set among the 8 x 8 pixels at (0, 0)
};

ImagePtr Columns100() {
    // Column x holds blue x, green 0, red 255 - x; row y adds nothing, so columns tell sources.
    return MakeImage(PIXEL_RGB, 0, 8, 100, 100, [](uint8_t* row, int32_t y) {
        for (int32_t x = 0; x < 100; ++x) {
            row[3 * x] = static_cast<uint8_t>(x);
            // Green carries the row, so a probe names both source coordinates: Rgb(254, 2, 1) is
            // column 1 of row 2.
            row[3 * x + 1] = static_cast<uint8_t>(y);
            row[3 * x + 2] = static_cast<uint8_t>(255 - x);
        }
    });
}

// The length of the pixel vector is the distance between pixels: one byte for grey or an index,
// two with alpha, three for RGB, four for RGB with alpha. A side of 4 is too few rows for the
// paged pass.
ImagePtr Solid(int32_t format, int32_t alpha, std::vector<uint8_t> pixel, int32_t side = 16) {
    return MakeImage(format, alpha, 8, side, side, [pixel, side](uint8_t* row, int32_t) {
        for (int32_t x = 0; x < side; ++x)
            std::memcpy(row + x * pixel.size(), pixel.data(), pixel.size());
    });
}

// Builds the value Dib::At returns at 24 bits. The arguments must lie in 0 to 255, since nothing
// is masked.
uint32_t Rgb(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint32_t>((r << 16) | (g << 8) | b);
}

TEST(DrawImageIntoDib, Cases) {
    // The scaled cases follow a 16.16 fixed-point step. Enlarging 100 to 200 steps by 32768, so
    // canvas column 3 gives 98304 >> 16 = 1. Shrinking 100 to 50 steps by (99 << 16) / 49 =
    // 132409, so column 49 reaches 6488041 >> 16 = 98 and not 99. With the origin at (60, 20), the
    // first pixel comes from column 30 of row 10.
    const DrawCase cases[] = {
        {"each source pixel fills two columns and two rows at 200 %",
         Columns100,
         200,
         200,
         24,
         {0, 0},
         {200, 200},
         kEverywhere,
         0,
         {{0, 0, Rgb(255, 0, 0)},
          {1, 1, Rgb(255, 0, 0)},
          {2, 0, Rgb(254, 0, 1)},
          {3, 5, Rgb(254, 2, 1)},
          {199, 199, Rgb(156, 99, 99)}}},
        {"shrinking truncates: canvas column 49 shows source column 98",
         Columns100,
         50,
         50,
         24,
         {0, 0},
         {50, 50},
         kEverywhere,
         0,
         {{0, 0, Rgb(255, 0, 0)}, {49, 0, Rgb(255 - 98, 0, 98)}}},
        {"a scaled width of one shows source column 0",
         Columns100,
         1,
         100,
         24,
         {0, 0},
         {1, 100},
         kEverywhere,
         0,
         {{0, 0, Rgb(255, 0, 0)}, {0, 99, Rgb(255, 99, 0)}}},
        {"the origin is the scroll position",
         Columns100,
         10,
         10,
         24,
         {60, 20},
         {200, 200},
         kEverywhere,
         0,
         {{0, 0, Rgb(255 - 30, 10, 30)}, {9, 9, Rgb(255 - 34, 14, 34)}}},
        {"a clip outside the DIB's part draws nothing",
         Columns100,
         10,
         10,
         24,
         {0, 0},
         {100, 100},
         {50, 50, 60, 60},
         0,
         {{0, 0, 0}, {9, 9, 0}}},
        {"a 32-bit DIB has no routine",
         Columns100,
         4,
         4,
         32,
         {0, 0},
         {4, 4},
         kEverywhere,
         ERR_UNSUPPORTED,
         {}},
        {"16-bit channels have no routine",
         [] { return MakeImage(PIXEL_RGB, 0, 16, 4, 4); },
         4,
         4,
         24,
         {0, 0},
         {4, 4},
         kEverywhere,
         ERR_UNSUPPORTED,
         {{0, 0, 0}}},
        {"CMYK has no routine",
         [] { return MakeImage(PIXEL_CMYK, 0, 8, 4, 4); },
         4,
         4,
         24,
         {0, 0},
         {4, 4},
         kEverywhere,
         ERR_UNSUPPORTED,
         {{0, 0, 0}}},
        {"grey 128 sets half of every 8 x 8 block of a one-bit DIB",
         [] { return Solid(PIXEL_GREY, 0, {128}); },
         16,
         16,
         1,
         {0, 0},
         {16, 16},
         kEverywhere,
         0,
         {},
         32},
        {"grey 255 sets every bit",
         [] { return Solid(PIXEL_GREY, 0, {255}); },
         16,
         16,
         1,
         {0, 0},
         {16, 16},
         kEverywhere,
         0,
         {},
         64},
        {"grey 0 sets none",
         [] { return Solid(PIXEL_GREY, 0, {0}); },
         16,
         16,
         1,
         {0, 0},
         {16, 16},
         kEverywhere,
         0,
         {},
         0},
        {"red is cube index 5",
         [] {
             // The bytes are blue, green, red. A cube index is red + 6 * green + 36 * blue with
             // levels 0 to 5, so full red is 5.
             return Solid(PIXEL_RGB, 0, {0, 0, 255});
         },
         8,
         8,
         8,
         {0, 0},
         {8, 8},
         kEverywhere,
         0,
         {{0, 0, 5}, {7, 7, 5}}},
        {"blue is cube index 180",
         [] {
             // Full blue is level 5 with weight 36, which makes 180.
             return Solid(PIXEL_RGB, 0, {255, 0, 0});
         },
         8,
         8,
         8,
         {0, 0},
         {8, 8},
         kEverywhere,
         0,
         {{3, 4, 180}}},
        {"white is cube index 215",
         [] {
             // All three levels at 5 give 5 + 30 + 180 = 215, the cube's last entry.
             return Solid(PIXEL_RGB, 0, {255, 255, 255});
         },
         8,
         8,
         8,
         {0, 0},
         {8, 8},
         kEverywhere,
         0,
         {{5, 1, 215}}},
        {"alpha 0 shows the checkerboard cell",
         [] {
             // The fourth byte is the alpha. The colour 9, 9, 9 would show up in the probes if the
             // alpha were ignored; the probes at columns 0 and 8 fall into neighbouring cells of
             // different grey.
             return Solid(PIXEL_RGB, 1, {9, 9, 9, 0});
         },
         16,
         16,
         24,
         {0, 0},
         {16, 16},
         kEverywhere,
         0,
         {{0, 0, Rgb(255, 255, 255)}, {8, 0, Rgb(192, 192, 192)}, {8, 8, Rgb(255, 255, 255)}}},
        {"alpha 255 shows the pixel",
         [] {
             // Stored blue first, so the expected colour is Rgb(3, 2, 1). The probe at column 9
             // lies over a darker cell than column 0 and would differ if the background came
             // through.
             return Solid(PIXEL_RGB, 1, {1, 2, 3, 255});
         },
         16,
         16,
         24,
         {0, 0},
         {16, 16},
         kEverywhere,
         0,
         {{0, 0, Rgb(3, 2, 1)}, {9, 0, Rgb(3, 2, 1)}}},
        {"grey with alpha 0 over one bit takes the cell's grey",
         [] {
             // Two bytes for each pixel, grey then alpha. The counted block lies on a white cell,
             // so 64 bits are set, while the pixel's own grey 0 would set none.
             return Solid(PIXEL_GREY, 1, {0, 0});
         },
         16,
         16,
         1,
         {0, 0},
         {16, 16},
         kEverywhere,
         0,
         {},
         64},
        {"bilevel into four bits indexes the greys 0 and 15",
         [] {
             // 0xA0 is 1010 0000 with the leftmost pixel in the top bit, hence 15, 0, 15, 0. The
             // single row limits this case to the in-memory pass.
             return MakeImage(PIXEL_BILEVEL, 0, 1, 8, 1,
                              [](uint8_t* row, int32_t) { row[0] = 0xA0; });
         },
         8,
         1,
         4,
         {0, 0},
         {8, 1},
         kEverywhere,
         0,
         {{0, 0, 15}, {1, 0, 0}, {2, 0, 15}, {3, 0, 0}}},
        {"bilevel into 16 bits is 0 or 0x7FFF",
         [] {
             // Just the leftmost pixel is set. White in 16 bits is three channels of five ones,
             // 0x7FFF, with the top bit left clear.
             return MakeImage(PIXEL_BILEVEL, 0, 1, 8, 1,
                              [](uint8_t* row, int32_t) { row[0] = 0x80; });
         },
         8,
         1,
         16,
         {0, 0},
         {8, 1},
         kEverywhere,
         0,
         {{0, 0, 0x7FFF}, {1, 0, 0}}},
        {"palette indexes are copied into eight bits",
         [] {
             // Index 200 lies past the two palette entries on purpose: an eight-bit DIB receives
             // the index itself, with no lookup.
             auto image = Solid(PIXEL_PALETTE, 0, {200}, 4);
             RGBQUAD palette[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
             image->SetPalette(palette, 2);
             return image;
         },
         4,
         4,
         8,
         {0, 0},
         {4, 4},
         kEverywhere,
         0,
         {{0, 0, 200}}},
        {"an index past the palette shows black",
         [] {
             auto image = Solid(PIXEL_PALETTE, 0, {200}, 4);
             // Both entries are white, so an index that was clamped or wrapped into the palette
             // would show white; black proves that the range was checked.
             RGBQUAD palette[2] = {{255, 255, 255, 0}, {255, 255, 255, 0}};
             image->SetPalette(palette, 2);
             return image;
         },
         4,
         4,
         24,
         {0, 0},
         {4, 4},
         kEverywhere,
         0,
         {{0, 0, 0}, {3, 3, 0}}},
    };
    // Each case with its image in memory, then with a window of a few rows over the swap file
    // (the last rows, written last and not yet written back): the paged image draws the same
    // pixels, and the drawing leaves its window where it stood.
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the DIB's bytes from the first pass for comparison in the second, which is why the
        // unpaged pass has to come first.
        std::string inMemory;
        for (const bool paged : {false, true}) {
            SCOPED_TRACE(paged ? "paged" : "in memory");
            // The override is in force just while the image is created. It is put back before the
            // first assertion that could leave the test, so a failure here does not make later
            // images paged.
            SetAvailableMemoryOverride(paged ? 1 : 0);
            ImagePtr image = c.image();
            SetAvailableMemoryOverride(0);
            ASSERT_NE(image, nullptr);
            // An image this small would fit into the window and not be paged, so the second pass
            // is skipped, as for the palette cases with their four rows.
            if (paged && image->rowCount <= 5) // the smallest window an image has
                continue;
            // Without this check the second pass could run in memory unnoticed and prove nothing.
            ASSERT_EQ(image->Paged(), paged);
            const int32_t windowRow = image->windowFirstRow;
            const int32_t dirty = image->dirty;
            Dib dib(c.dibWidth, c.dibHeight, c.dibBits);
            (void)SetDibColorTable(dib.Header(), image.get()); // 0 for a DIB without a table
            // Taken after the colour table is set, so the only difference a refused drawing could
            // show is one it made itself.
            const std::string before = dib.Bytes();
            EXPECT_EQ(Draw(dib, c.origin, c.size, c.clip, image.get()), c.result);
            if (c.result != 0) {
                EXPECT_EQ(dib.Bytes(), before) << "a refused drawing wrote pixels";
            }
            for (const Probe& p : c.probes)
                EXPECT_EQ(dib.At(p.x, p.y), p.value) << "at " << p.x << "," << p.y;
            if (c.setBitsInFirstBlock >= 0) {
                // Sums the 64 single-bit pixels. A dithered grey is judged by its number of set
                // bits and not by their places: grey 128 has to give 32.
                int32_t set = 0;
                for (int32_t y = 0; y < 8; ++y)
                    for (int32_t x = 0; x < 8; ++x)
                        set += static_cast<int32_t>(dib.At(x, y));
                EXPECT_EQ(set, c.setBitsInFirstBlock);
            }
            if (!paged) {
                inMemory = dib.Bytes();
                continue;
            }
            EXPECT_EQ(dib.Bytes(), inMemory) << "the paged image drew other pixels";
            // Checked after the pixels: a drawing may read rows outside the window, but it has to
            // do so without moving the window or clearing the dirty flag, which would disturb rows
            // still being edited.
            EXPECT_EQ(image->windowFirstRow, windowRow) << "the drawing moved the window";
            EXPECT_EQ(image->dirty, dirty) << "the drawing wrote the window back";
        }
    }
}

// Draws a 40 x 30 image whole, then a 16 x 10 cut-out with a pattern origin, and expects the same
// palette indexes in both.
TEST(DrawImageIntoDib, APieceWithItsPatternOriginMatchesTheWholeCanvas) {
    // Dithered colours with alpha into four bits: both patterns depend on the canvas position.
    ImagePtr image = MakeImage(PIXEL_RGB, 1, 8, 40, 30, [](uint8_t* row, int32_t y) {
        for (int32_t x = 0; x < 40; ++x) {
            uint8_t* p = row + 4 * x;
            p[0] = static_cast<uint8_t>(x * 6);
            p[1] = static_cast<uint8_t>(y * 8);
            p[2] = static_cast<uint8_t>(100 + x);
            // Alpha varies with both coordinates and wraps at the far corner: x = 39, y = 29 gives
            // 263, stored as 7. Blending is thus tested from clear to nearly opaque.
            p[3] = static_cast<uint8_t>(x * 6 + y);
        }
    });
    Dib whole(40, 30, 4), piece(16, 10, 4);
    ASSERT_EQ(SetDibColorTable(whole.Header(), image.get()), 1);
    // Both DIBs get their table from the same image, so equal indexes mean equal colours.
    ASSERT_EQ(SetDibColorTable(piece.Header(), image.get()), 1);
    ASSERT_EQ(Draw(whole, {0, 0}, {40, 30}, kEverywhere, image.get()), 0u);
    // The piece is the part at (16, 8) drawn at its own origin (0, 0) of a smaller canvas.
    ImagePtr part = MakeImage(PIXEL_RGB, 1, 8, 16, 10, [&](uint8_t* row, int32_t y) {
        int32_t count = 1;
        // Locks the source for reading while MakeImage holds a row of the new image; these are two
        // separate images. The copy skips 16 pixels of four bytes and takes the next 16.
        uint8_t** source = image->LockRows(y + 8, &count, ROWLOCK_LOAD);
        std::memcpy(row, *source + 4 * 16, 4 * 16);
    });
    // Tells the drawing that the piece's corner is canvas position (16, 8). That is two
    // checkerboard cells across and one down, so without it the light and dark cells would be
    // swapped.
    const POINT pattern = {16, 8};
    ASSERT_EQ(Draw(piece, {0, 0}, {16, 10}, kEverywhere, part.get(), &pattern), 0u);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(piece.At(x, y), whole.At(x + 16, y + 8)) << x << "," << y;
}

TEST(DrawImageIntoDib, AHeaderThatDoesNotFitItsBlockIsRefused) {
    ImagePtr image = Columns100();
    // A header that claims more rows than its block holds would let the rows run past it.
    HGLOBAL small = CreatePackedDib(10, 10, 24);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(small));
    // Ten rows of 32 bytes were allocated, and the header now asks for 32000 bytes. The block
    // itself keeps its size, which is what the check has to compare with.
    header->biHeight = 1000;
    GlobalUnlock(small);
    EXPECT_EQ(DrawImageIntoDib(small, {0, 0}, {100, 100}, kEverywhere, image.get(), nullptr), 87u);
    // A null handle is answered with the same code as the header that does not fit.
    EXPECT_EQ(DrawImageIntoDib(nullptr, {0, 0}, {100, 100}, kEverywhere, image.get(), nullptr),
              87u);
    GlobalFree(small);
}

// Converts one green picture to each target depth and reads the first stored pixel. That pixel
// belongs to the bottom row, which does not matter because all pixels are alike.
TEST(DibConversion, GreenInEveryDepthAndTheMasksOf565) {
    struct Case {
        int32_t bits;
        DWORD compression;
        uint32_t expected; // the first pixel's stored value
    };
    // Six green bits at position 5 give 0x07E0, five give 0x03E0. At 32 bits the fourth byte is
    // 255. In the cubes green has weight 6 with level 5 at eight bits, and weight 2 with level 1
    // at four bits.
    const Case cases[] = {
        {16, BI_BITFIELDS, 0x07E0}, {16, BI_RGB, 0x03E0}, {32, BI_RGB, 0xFF00FF00},
        {8, BI_RGB, 6 * 5},         {4, BI_RGB, 2},       {1, BI_RGB, 1}};
    Dib source(8, 8, 24);
    // A new DIB is all zero, so writing the middle byte of each pixel is enough to make it pure
    // green.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            source.Row(y)[3 * x + 1] = 255;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // Room behind the header for the three masks.
        HGLOBAL block = GlobalAlloc(GHND, 40 + 12 + 1024 + 8 * 8 * 4);
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
        *header = {40, 8, 8, 1, static_cast<WORD>(c.bits), c.compression, 0, 0, 0, 0, 0};
        // The destination comes first, the source second. The destination's table and masks are
        // still zero here; the conversion has to write them.
        ASSERT_EQ(ConvertDibFrom24Bit(header, source.Header(), 0, 0), 1);
        // Computed after the conversion, since the offset depends on the colour count in the
        // header and the conversion may set it.
        const uint8_t* bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
        uint32_t value = 0;
        if (c.bits == 32)
            value = static_cast<uint32_t>(bits[0] | bits[1] << 8 | bits[2] << 16 | bits[3] << 24);
        else if (c.bits == 16)
            value = bits[0] | (bits[1] << 8);
        else if (c.bits == 8)
            value = bits[0];
        else if (c.bits == 4)
            value = bits[0] >> 4;
        else
            value = bits[0] >> 7;
        EXPECT_EQ(value, c.expected);
        if (c.compression == BI_BITFIELDS) {
            // The masks lie directly behind the 40-byte header, copied out here as three 32-bit
            // values for red, green and blue.
            uint32_t masks[3];
            std::memcpy(masks, header + 1, sizeof masks);
            EXPECT_EQ(masks[0], 0xF800u);
            EXPECT_EQ(masks[1], 0x07E0u);
            EXPECT_EQ(masks[2], 0x001Fu);
        }
        GlobalUnlock(block);
        GlobalFree(block);
    }
    // Only 24-bit rows are converted.
    Dib eight(8, 8, 8), other(8, 8, 16);
    // The destination has a depth that is supported, so the refusal comes from the eight-bit
    // source.
    EXPECT_EQ(ConvertDibFrom24Bit(other.Header(), eight.Header(), 0, 0), 0);
    EXPECT_EQ(GetDibRowReader(eight.Header(), 8), nullptr);
}

// Fills a DIB with noise, remembers the source rectangle, moves it and compares. The rectangles
// overlap, so a copy in the wrong direction would read pixels it had already overwritten.
TEST(MoveDibRect, MovesOverlappingRectanglesExactly) {
    struct Case {
        const char* name;
        int32_t bits;
        // Destination corner, source corner and size in pixels, with y counted from the top.
        int32_t dx, dy, sx, sy, w, h;
    };
    const Case cases[] = {
        {"one bit, three to the right", 1, 8, 4, 5, 4, 20, 10},
        {"one bit, three to the left", 1, 5, 4, 8, 4, 20, 10},
        {"four bits, one to the right", 4, 6, 2, 5, 2, 11, 7},
        {"24 bits, ten rows down", 24, 4, 12, 4, 2, 20, 15},
        {"24 bits, ten rows up", 24, 4, 2, 4, 12, 20, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dib dib(40, 30, c.bits);
        // A fixed seed makes failures repeatable. The fill takes bits from 16 upwards because the
        // low bits of such a generator repeat after short periods.
        uint32_t seed = 7;
        for (int32_t y = 0; y < 30; ++y)
            for (int64_t i = 0; i < DibStride(40, c.bits); ++i)
                dib.Row(y)[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
        // Read before the move, because the overlap destroys part of the source.
        std::vector<uint32_t> expected;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                expected.push_back(dib.At(c.sx + x, c.sy + y));
        // The pixel just right of the destination's first row. In the first case that is column
        // 28, which shares byte 3 with the last moved column, 27, so a write of whole bytes would
        // change it.
        const uint32_t outside = dib.At(c.dx + c.w, c.dy);
        ASSERT_EQ(MoveDibRect(dib.Header(), static_cast<int64_t>(GlobalSize(dib.Handle())), c.dx,
                              c.dy, c.sx, c.sy, c.w, c.h),
                  1);
        size_t k = 0;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                ASSERT_EQ(dib.At(c.dx + x, c.dy + y), expected[k++]) << x << "," << y;
        EXPECT_EQ(dib.At(c.dx + c.w, c.dy), outside) << "a neighbour of the rectangle changed";
    }
    Dib dib(10, 10, 24);
    const int64_t bytes = static_cast<int64_t>(GlobalSize(dib.Handle()));
    EXPECT_EQ(MoveDibRect(dib.Header(), bytes, 9, 0, 0, 0, 0, 5), 0) << "empty";
    // Column 10 is the first one past the right edge, so no part of the rectangle is left after
    // clipping.
    EXPECT_EQ(MoveDibRect(dib.Header(), bytes, 10, 0, 0, 0, 5, 5), 0) << "nothing fits";
    // One byte less than the header's rows need is enough for a refusal.
    EXPECT_EQ(MoveDibRect(dib.Header(), bytes - 1, 1, 0, 0, 0, 5, 5), 0) << "a short block";
}

TEST(DrawImageIntoDib, ColourRowsInto24BitsFollowTheSteppingRuleAndStayInsideTheRun) {
    // Every pixel differs from its neighbours, rows are longer than the pieces a row is drawn
    // in, and the DIB around the drawn part keeps its bytes: pixels move as words, so a run's
    // first source column and its last pixel are where a word would reach outside.
    constexpr int32_t kSourceWidth = 700, kSourceHeight = 9;
    ImagePtr image =
        MakeImage(PIXEL_RGB, 0, 8, kSourceWidth, kSourceHeight, [](uint8_t* row, int32_t y) {
            for (int32_t x = 0; x < kSourceWidth; ++x) {
                // Blue holds the low byte of the column and green its upper bits beside the row.
                // For x = 300, y = 2 the bytes are 44, 33 and 78.
                row[3 * x] = static_cast<uint8_t>(x);
                row[3 * x + 1] = static_cast<uint8_t>((x >> 8) | (y << 4));
                row[3 * x + 2] = static_cast<uint8_t>(x * 7 + y * 13);
            }
        });
    // The expected source position, worked out apart from the drawing code. Enlarging 700 to 2100
    // gives a step of 21845, so column 3 reaches 65535 and still shows source column 0. Reducing
    // 700 to 175 gives 263273, so the last column, 174, shows source 698.
    auto step = [](int64_t n, int64_t scaled) {
        // A scaled size of one would divide by zero, so its step is 0 and it shows the first
        // source position.
        if (scaled <= n)
            return scaled > 1 ? ((n - 1) << 16) / (scaled - 1) : int64_t{0};
        return (n << 16) / scaled;
    };
    struct Case {
        const char* name;
        SIZE size;
        POINT origin;
        RECT clip;
    };
    const Case cases[] = {
        {"1:1", {700, 9}, {0, 0}, kEverywhere},
        {"reduced, odd step", {613, 7}, {0, 0}, kEverywhere},
        {"reduced to a quarter", {175, 3}, {0, 0}, kEverywhere},
        {"enlarged three times", {2100, 27}, {0, 0}, kEverywhere},
        {"enlarged, scrolled", {2100, 27}, {1234, 5}, kEverywhere},
        {"enlarged, odd clip", {1750, 22}, {0, 0}, {1, 3, 1001, 20}},
        {"1:1, clip at column 0", {700, 9}, {0, 0}, {0, 0, 1, 9}},
        {"1:1, scrolled and clipped", {700, 9}, {37, 2}, {40, 3, 650, 8}},
        {"reduced, scrolled and clipped", {613, 7}, {101, 1}, {103, 2, 600, 6}},
    };
    for (const Case& c : cases) {
        constexpr int32_t kDibWidth = 640, kDibHeight = 8;
        Dib dib(kDibWidth, kDibHeight, 24);
        // Gives the untouched bytes a known value, so a write beside the drawn run shows up as
        // something other than 0xA5.
        dib.Fill(0xA5);
        ASSERT_EQ(Draw(dib, c.origin, c.size, c.clip, image.get()), 0u) << c.name;
        const int64_t xstep = step(kSourceWidth, c.size.cx), ystep = step(kSourceHeight, c.size.cy);
        for (int32_t y = 0; y < kDibHeight; ++y)
            for (int32_t x = 0; x < kDibWidth; ++x) {
                const int64_t cx = c.origin.x + x, cy = c.origin.y + y;
                // A pixel is drawn where clip and canvas overlap, both without their end edges.
                // With origin 37 and clip 40 to 650, DIB columns 3 to 612 are drawn and the rest
                // must keep the fill.
                const bool drawn = cx >= c.clip.left && cx < c.clip.right && cx < c.size.cx &&
                                   cy >= c.clip.top && cy < c.clip.bottom && cy < c.size.cy;
                uint32_t expected = 0xA5A5A5;
                if (drawn) {
                    const int64_t sx = (cx * xstep) >> 16;
                    // The row is held to the last source row, 8.
                    const int64_t sy = std::min<int64_t>((cy * ystep) >> 16, kSourceHeight - 1);
                    expected =
                        Rgb(static_cast<uint8_t>(sx * 7 + sy * 13),
                            static_cast<uint8_t>((sx >> 8) | (sy << 4)), static_cast<uint8_t>(sx));
                }
                ASSERT_EQ(dib.At(x, y), expected) << c.name << " at " << x << "," << y;
            }
    }
}

} // namespace dib_drawing_test
} // namespace
