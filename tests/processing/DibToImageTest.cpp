// Packed DIBs of every layout the clipboard and the scanner hand over, read into images and
// compared with the pixels they stand for; the layouts and sizes that must be refused; and the
// round trip through ImageToDib.
#include "core/ErrorCodes.h"
#include "platform/win32/WinDib.h"
#include "processing/ImageToDib.h"
#include "tests/processing/ProcessingTestSupport.h"
#include "tests/support/ByteBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace dib_to_image_test {

using optest::RecordingSink;

// Owns the block a test hands to DibToImage.
struct Block {
    // The memory is movable, so it has to be locked to get a pointer, and it is unlocked again
    // before the handle is passed on.
    explicit Block(const std::string& bytes) {
        handle = GlobalAlloc(GHND, bytes.size());
        void* p = GlobalLock(handle);
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(handle);
    }
    // The block stays with the test: DibToImage only borrows the handle, and freeing it there as
    // well would free it twice.
    ~Block() { GlobalFree(handle); }
    HGLOBAL handle;
};

// Writes the fields of a 40-byte info header in stored order. The size argument changes only the
// number written, so a caller that claims a longer header must append the extra bytes itself, as
// the V5 case does with 124 - 40 = 84.
std::string InfoHeader(int32_t width, int32_t height, int bits, uint32_t compression = BI_RGB,
                       uint32_t colours = 0, int planes = 1, uint32_t size = 40) {
    // A negative height is stored as its two's complement, -2 as 0xFFFFFFFE, which marks the rows
    // as top-down.
    return Le32(size) + Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height)) +
           Le16(planes) + Le16(bits) + Le32(compression) + Le32(0) + Le32(0) + Le32(0) +
           Le32(colours) + Le32(0);
}

std::string Quad(uint8_t b, uint8_t g, uint8_t r, uint8_t reserved = 0) {
    // The brace list keeps zero bytes; building the string from a C string would stop at the first
    // one.
    return std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r),
                       static_cast<char>(reserved)};
}

// DIB rows are padded to a multiple of 4 bytes: one byte of 1-bit pixels becomes 4, and two 24-bit
// pixels grow from 6 bytes to 8.
std::string Row(std::initializer_list<int> bytes) {
    std::string row;
    for (int b : bytes)
        row.push_back(static_cast<char>(b));
    while (row.size() % 4 != 0)
        row.push_back('\0');
    return row;
}

std::string BlackWhite() {
    return Quad(0, 0, 0) + Quad(255, 255, 255);
}

// 16 entries: entry i is blue i, green 16 i, red 255 - i.
std::string Table16() {
    std::string t;
    for (int i = 0; i < 16; ++i)
        t += Quad(static_cast<uint8_t>(i), static_cast<uint8_t>(16 * i),
                  static_cast<uint8_t>(255 - i));
    return t;
}

// Entry i is blue i, green 255 - i, red i / 2, so no two entries are alike and a wrong index
// shows.
std::string Table256() {
    std::string t;
    for (int i = 0; i < 256; ++i)
        t += Quad(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i / 2));
    return t;
}

// Unlike Row this adds no padding, since PackedRows is compared without any. It also spells out
// indices and bilevel bytes, not just colours.
std::string Bgr(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// One DIB with what must come out of it. The name goes into the failure trace.
struct Case {
    const char* what;
    std::string dib;
    // The preset is what the image asks for before the read; format and alpha below are what it
    // must have afterwards, and the two may differ.
    int32_t presetFormat;
    int32_t presetAlpha;
    int32_t format;
    int32_t alpha;
    std::string pixels; // top row first, as the image holds them
};

// Each DIB is 2 x 2; bottom-up unless its height is negative, so its first stored row is the
// bottom one.
std::vector<Case> Cases() {
    std::vector<Case> c;
    // 0x80 is the bits 1, 0 and 0x40 is 0, 1. The second stored row is the top one, so the image
    // starts black, white and continues white, black.
    c.push_back({"1 bit into RGB", InfoHeader(2, 2, 1) + BlackWhite() + Row({0x80}) + Row({0x40}),
                 PIXEL_RGB, 0, PIXEL_RGB, 0,
                 Bgr({0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0})});
    // With no format asked for, a black-white table lets the bits be taken over as they are, one
    // byte per row here, with only the row order turned round.
    c.push_back({"1 bit black then white keeps its bits",
                 InfoHeader(2, 2, 1) + BlackWhite() + Row({0x80}) + Row({0x40}), PIXEL_ANY, 0,
                 PIXEL_BILEVEL, 0, Bgr({0x40, 0x80})});
    // The same bits under a reversed table cannot stay bilevel without swapping colours, so they
    // become one index per byte: 0x40 gives 0, 1.
    c.push_back(
        {"1 bit white then black is a palette",
         InfoHeader(2, 2, 1) + Quad(255, 255, 255) + Quad(0, 0, 0) + Row({0x80}) + Row({0x40}),
         PIXEL_ANY, 0, PIXEL_PALETTE, 0, Bgr({0, 1, 1, 0})});
    // The top row is 0xF0: index 15 first, which is blue 15, green 240, red 240, then index 0,
    // which is 0, 0, 255.
    c.push_back({"4 bits into RGB, high nibble first",
                 InfoHeader(2, 2, 4) + Table16() + Row({0x12}) + Row({0xF0}), PIXEL_RGB, 0,
                 PIXEL_RGB, 0, Bgr({15, 240, 240, 0, 0, 255, 1, 16, 254, 2, 32, 253})});
    c.push_back({"4 bits as indices", InfoHeader(2, 2, 4) + Table16() + Row({0x12}) + Row({0xF0}),
                 PIXEL_PALETTE, 0, PIXEL_PALETTE, 0, Bgr({15, 0, 1, 2})});
    // The colour count of 2 also fixes where the rows start, right after two entries. Index 9 has
    // no entry and reads as black.
    c.push_back(
        {"8 bits with two stored colours, the rest black",
         InfoHeader(2, 2, 8, BI_RGB, 2) + Quad(1, 2, 3) + Quad(4, 5, 6) + Row({0, 1}) + Row({1, 9}),
         PIXEL_RGB, 0, PIXEL_RGB, 0, Bgr({4, 5, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6})});
    // A colour count of 0 stands for the full 256 entries.
    c.push_back({"8 bits as indices",
                 InfoHeader(2, 2, 8) + Table256() + Row({0, 1}) + Row({7, 200}), PIXEL_PALETTE, 0,
                 PIXEL_PALETTE, 0, Bgr({7, 200, 0, 1})});
    // Five-bit values are scaled to the full byte range: 0x0010 is blue 16, and 16 x 255 / 31
    // rounds to 132, while 31 becomes 255.
    c.push_back({"16 bits 5-5-5 by default",
                 InfoHeader(2, 2, 16) + Le16(0x7FFF) + Le16(0x001F) + Le16(0x0010) + Le16(0x7C00),
                 PIXEL_RGB, 0, PIXEL_RGB, 0,
                 Bgr({132, 0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0})});
    // The three masks lie between the header and the rows. Green has six bits here, so 0x0020 is
    // green 1 and 255 / 63 rounds to 4.
    c.push_back({"16 bits with 5-6-5 fields",
                 InfoHeader(2, 2, 16, BI_BITFIELDS) + Le32(0xF800) + Le32(0x07E0) + Le32(0x001F) +
                     Le16(0xF800) + Le16(0x07E0) + Le16(0x0020) + Le16(0xFFFF),
                 PIXEL_RGB, 0, PIXEL_RGB, 0, Bgr({0, 4, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0})});
    // 0x03E0 is pure green in 5-5-5 and would not be in 5-6-5, so this pixel tells the two
    // readings apart.
    c.push_back({"16 bits with zero fields reads as 5-5-5",
                 InfoHeader(2, 2, 16, BI_BITFIELDS) + Le32(0) + Le32(0) + Le32(0) + Le16(0x03E0) +
                     Le16(0x7FFF) + Le16(0x7C00) + Le16(0x001F),
                 PIXEL_RGB, 0, PIXEL_RGB, 0,
                 Bgr({0, 0, 255, 255, 0, 0, 0, 255, 0, 255, 255, 255})});
    // A negative height keeps the stored row order, and the two padding bytes of each row must not
    // reach the image.
    c.push_back({"24 bits top-down",
                 InfoHeader(2, -2, 24) + Row({1, 2, 3, 4, 5, 6}) + Row({7, 8, 9, 10, 11, 12}),
                 PIXEL_ANY, 0, PIXEL_RGB, 0, Bgr({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
    const std::string rgba = Row({1, 2, 3, 4, 5, 6, 7, 8}) + Row({9, 10, 11, 12, 13, 14, 15, 16});
    c.push_back({"32 bits without an alpha preset", InfoHeader(2, 2, 32) + rgba, PIXEL_RGB, 0,
                 PIXEL_RGB, 0, Bgr({9, 10, 11, 13, 14, 15, 1, 2, 3, 5, 6, 7})});
    c.push_back({"32 bits keep the fourth byte as alpha when asked", InfoHeader(2, 2, 32) + rgba,
                 PIXEL_RGB, 1, PIXEL_RGB, 1,
                 Bgr({9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8})});
    // Alpha is asked for, but with explicit masks the fourth byte belongs to no field, so the
    // image must end up without alpha.
    c.push_back(
        {"32 bits with fields give no alpha",
         InfoHeader(2, 2, 32, BI_BITFIELDS) + Le32(0xFF0000) + Le32(0xFF00) + Le32(0xFF) + rgba,
         PIXEL_RGB, 1, PIXEL_RGB, 0, Bgr({9, 10, 11, 13, 14, 15, 1, 2, 3, 5, 6, 7})});
    // Ten-bit fields are scaled down: 0x200 is blue 512 of 1023, and 512 x 255 / 1023 rounds to
    // 128.
    c.push_back({"32 bits with a 10-bit field above the others",
                 InfoHeader(2, 1, 32, BI_BITFIELDS) + Le32(0x3FF00000) + Le32(0x000FFC00) +
                     Le32(0x3FF) + Le32(0x3FFFFFFF) + Le32(0x00000200),
                 PIXEL_RGB, 0, PIXEL_RGB, 0, Bgr({255, 255, 255, 128, 0, 0})});
    std::string triples;
    for (int i = 0; i < 256; ++i)
        triples += Bgr({i, 255 - i, 7});
    // The old header has 16-bit sizes and no colour count, and its table entries take 3 bytes
    // instead of 4. The rows therefore start at 12 + 256 x 3 = 780, and reading 4-byte entries
    // would miss them.
    c.push_back({"12-byte header reads 256 triples and the rows right behind them",
                 Le32(12) + Le16(2) + Le16(1) + Le16(1) + Le16(8) + triples + Row({255, 0}),
                 PIXEL_RGB, 0, PIXEL_RGB, 0, Bgr({255, 0, 7, 0, 255, 7})});
    return c;
}

TEST(DibToImage, EveryLayoutGivesItsPixels) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        Block block(c.dib);
        ImagePtr image = NewImage(c.presetFormat, c.presetAlpha);
        ASSERT_EQ(DibToImage(image.get(), block.handle, nullptr), 0u);
        EXPECT_EQ(image->pixelFormat, c.format);
        EXPECT_EQ(image->hasAlpha, c.alpha);
        EXPECT_EQ(image->bitsPerChannel, c.format == PIXEL_BILEVEL ? 1 : 8);
        EXPECT_EQ(PackedRows(image.get()), c.pixels);
    }
}

// The image asks for grey, but a two-colour table other than black then white turns it into a
// palette image that carries the stored colours.
TEST(DibToImage, PaletteImagesTakeTheWholeTable) {
    Block block(InfoHeader(2, 2, 1) + Quad(255, 255, 255) + Quad(10, 20, 30) + Row({0}) + Row({0}));
    ImagePtr image = NewImage(PIXEL_GREY);
    ASSERT_EQ(DibToImage(image.get(), block.handle, nullptr), 0u);
    ASSERT_EQ(image->pixelFormat, PIXEL_PALETTE);
    int32_t n = 0;
    const RGBQUAD* palette = image->GetPalette(&n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(palette[1].rgbBlue, 10);
    EXPECT_EQ(palette[1].rgbRed, 30);
}

TEST(DibToImage, RefusesWhatItCannotReadOrWhatDoesNotFit) {
    // Enough bytes for the small sizes below, so that those cases are refused for their headers
    // and not for missing rows.
    const std::string pixels(64, '\0');
    struct Refusal {
        const char* what;
        std::string dib;
        uint32_t code;
    };
    // The size limits come before the layout: 30001 one-bit pixels also need more bytes than the
    // block has, yet the size error is expected. 30000 x 30000 passes the limits, but its
    // 120000-byte rows add up to 3,600,000,000 bytes, above INT32_MAX. INT32_MIN is listed because
    // its negation does not fit in 32 bits.
    const Refusal refusals[] = {
        {"V5 header", InfoHeader(2, 2, 24, BI_RGB, 0, 1, 124) + std::string(84, '\0') + pixels,
         ERR_UNSUPPORTED},
        {"run-length compression", InfoHeader(2, 2, 8, 1) + Table256() + pixels, ERR_UNSUPPORTED},
        {"2 bits", InfoHeader(2, 2, 2) + std::string(16, '\0') + pixels, ERR_UNSUPPORTED},
        {"two planes", InfoHeader(2, 2, 24, BI_RGB, 0, 2) + pixels, ERR_UNSUPPORTED},
        {"a 16-bit colour count for 8 bits", InfoHeader(2, 2, 8, BI_RGB, 257) + Table256() + pixels,
         ERR_BMP_BAD_LAYOUT},
        {"rows past the block", InfoHeader(4, 4, 24) + Row({1, 2, 3}), ERR_BMP_BAD_LAYOUT},
        {"a table past the block", InfoHeader(1, 1, 8) + Table16(), ERR_BMP_BAD_LAYOUT},
        {"masks past the block", InfoHeader(1, 1, 16, BI_BITFIELDS) + Le32(0xF800),
         ERR_BMP_BAD_LAYOUT},
        {"a header cut short", InfoHeader(2, 2, 24).substr(0, 20), ERR_BMP_BAD_LAYOUT},
        {"a scattered mask",
         InfoHeader(1, 1, 16, BI_BITFIELDS) + Le32(0xF0F0) + Le32(0x0F00) + Le32(0xF) + pixels,
         ERR_BMP_BAD_LAYOUT},
        {"a mask beyond 16 bits",
         InfoHeader(1, 1, 16, BI_BITFIELDS) + Le32(0x1F0000) + Le32(0x07E0) + Le32(0x1F) + pixels,
         ERR_BMP_BAD_LAYOUT},
        {"a height whose rows overflow 32 bits", InfoHeader(30000, 30000, 32) + pixels,
         ERR_BMP_BAD_LAYOUT},
        {"a width beyond 30000", InfoHeader(30001, 1, 1) + BlackWhite() + pixels,
         ERR_BAD_IMAGE_SIZE},
        {"a width of 0", InfoHeader(0, 1, 24) + pixels, ERR_BAD_IMAGE_SIZE},
        {"the lowest height", InfoHeader(1, INT32_MIN, 24) + pixels, ERR_BAD_IMAGE_SIZE},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        Block block(r.dib);
        ImagePtr image = NewImage(PIXEL_RGB);
        EXPECT_EQ(DibToImage(image.get(), block.handle, nullptr), r.code);
        // Each refusal must come before the image is created, so its width stays 0.
        EXPECT_EQ(image->width, 0) << "nothing created";
    }
    ImagePtr image = NewImage(PIXEL_RGB);
    // The block itself is readable, so in the two calls below only the null argument can cause the
    // refusal.
    Block block(InfoHeader(1, 1, 24) + pixels);
    EXPECT_EQ(DibToImage(nullptr, block.handle, nullptr), 87u);
    EXPECT_EQ(DibToImage(image.get(), nullptr, nullptr), 87u);
}

TEST(DibToImage, StepsEachRowAndStopsWhenCancelled) {
    std::string rows;
    // Each stored row holds its own number. Stored bottom-up, row 3 is the top row of the image.
    for (int y = 0; y < 4; ++y)
        rows += Row({y, y, y});
    Block block(InfoHeader(1, 4, 24) + rows);
    RecordingSink counting;
    ImagePtr image = NewImage(PIXEL_RGB);
    ASSERT_EQ(DibToImage(image.get(), block.handle, &counting), 0u);
    EXPECT_EQ(counting.begins, std::vector<int32_t>{4});
    EXPECT_EQ(counting.steps, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(counting.ends, 0) << "the owner ends the sink";

    RecordingSink cancelling(0, 2);
    ImagePtr cut = NewImage(PIXEL_RGB);
    EXPECT_EQ(DibToImage(cut.get(), block.handle, &cancelling), ERR_CANCELLED);
    // Conversion runs from the top of the image down, so two steps leave rows 3 and 2 in place.
    EXPECT_EQ(PackedRows(cut.get()).substr(0, 6), Bgr({3, 3, 3, 2, 2, 2}))
        << "the rows converted so far stay";

    RecordingSink silent(1);
    ImagePtr quiet = NewImage(PIXEL_RGB);
    ASSERT_EQ(DibToImage(quiet.get(), block.handle, &silent), 0u);
    EXPECT_TRUE(silent.steps.empty()) << "a sink that shows nothing is not stepped";
}

// What ImageToDib puts on the clipboard comes back unchanged.
TEST(DibToImage, ReadsBackWhatImageToDibWrote) {
    struct Layout {
        int32_t format;
        int32_t alpha;
    };
    for (const Layout& l : {Layout{PIXEL_RGB, 0}, Layout{PIXEL_RGB, 1}, Layout{PIXEL_PALETTE, 0},
                            Layout{PIXEL_BILEVEL, 0}}) {
        SCOPED_TRACE(l.format * 10 + l.alpha);
        // A whole number of bytes per row: the padding bits of a bilevel row are not pixels.
        ImagePtr source =
            PatternImage(l.format, l.format == PIXEL_BILEVEL ? 1 : 8, l.alpha, 40, 11, 5);
        HGLOBAL dib = nullptr;
        ASSERT_EQ(ImageToDib(&dib, source.get(), nullptr), 0u);
        // RGB is asked for with its alpha, because the fourth byte is dropped otherwise. Palette
        // and bilevel leave the choice to the stored table, which has to lead back to the source
        // format.
        ImagePtr back = NewImage(l.format == PIXEL_RGB ? PIXEL_RGB : PIXEL_ANY, l.alpha);
        // A failure here must not end the test, or the handle below would not be freed.
        EXPECT_EQ(DibToImage(back.get(), dib, nullptr), 0u);
        // ImageToDib leaves the handle to its caller. The comparisons run after this, so the image
        // must hold its own pixels.
        GlobalFree(dib);
        EXPECT_EQ(back->pixelFormat, source->pixelFormat);
        EXPECT_EQ(back->hasAlpha, source->hasAlpha);
        EXPECT_EQ(PackedRows(back.get()), PackedRows(source.get()));
    }
}

} // namespace dib_to_image_test
} // namespace
