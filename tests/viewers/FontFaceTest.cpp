/*
 * Checks font loading, cell sizes, glyph rendering and the conversion of FreeType bitmaps to DIB
 * rows. The CFontFace tests open installed fonts and compare the results with what fontTools,
 * fc-scan or FreeType itself reports, then try input that must be refused. The GlyphBitmapToDib
 * tests need no font: Convert lays out a synthetic glyph in memory, runs the conversion and cuts
 * the result into rows that are compared byte for byte.
 */
#include "viewers/FontFace.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace font_face_test {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kFixed13[] = "/usr/share/fonts/X11/misc/6x13.pcf.gz";

// The stream is made with new and not deleted by the tests. They pass it to OpenFont with 1 as the
// second argument, while streams that live on the stack are passed with 0. A failed open is
// recorded, but the stream is still returned.
CFileByteStream* OpenFile(const char* path) {
    auto* stream = new CFileByteStream;
    EXPECT_EQ(stream->Open(path, GENERIC_READ), 1) << path;
    return stream;
}

TEST(CFontFace, DejaVuSansAgainstFontTools) {
    const std::string out = RunToolChecked(
        {"/usr/bin/python3", "-c",
         "import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
         "h = f['head']; print(f['maxp'].numGlyphs, h.unitsPerEm, h.xMin, h.yMin, h.xMax, h.yMax)",
         kDejaVu});
    // Stops here if the tool failed, since its output would not hold the six numbers read next.
    ASSERT_FALSE(HasFailure());
    std::istringstream values(out);
    int64_t glyphs, unitsPerEm, xMin, yMin, xMax, yMax;
    ASSERT_TRUE(values >> glyphs >> unitsPerEm >> xMin >> yMin >> xMax >> yMax);

    CFontFace face;
    ASSERT_EQ(face.OpenFont(OpenFile(kDejaVu), 1, 0, 0), 0u);
    EXPECT_EQ(face.GlyphCount(), glyphs);
    // The cell is the bounding box at 24 pixels to the EM, rounded.
    EXPECT_EQ(face.CellWidth(), ((xMax - xMin) * 24 + unitsPerEm / 2) / unitsPerEm);
    // Adding half of unitsPerEm before the integer division rounds to the nearest pixel. With 2048
    // units to the EM a side of 3030 units is 35.5 pixels at size 24, and (72720 + 1024) / 2048
    // gives 36.
    EXPECT_EQ(face.CellHeight(), ((yMax - yMin) * 24 + unitsPerEm / 2) / unitsPerEm);
    // A size of 0 stands for the default of 24 pixels, so here only the width doubles its scale
    // and the height stays as it was. Calling it with two zeros further down restores both.
    ASSERT_EQ(face.SetPixelSize(48, 0), 0u);
    EXPECT_EQ(face.CellWidth(), ((xMax - xMin) * 48 + unitsPerEm / 2) / unitsPerEm);
    EXPECT_EQ(face.CellHeight(), ((yMax - yMin) * 24 + unitsPerEm / 2) / unitsPerEm);

    // A rendered glyph: its DIB is the size FreeType gives, bottom-up, with ink in it.
    ASSERT_EQ(face.SetPixelSize(0, 0), 0u);
    BITMAPINFOHEADER header;
    CheckedBuffer<uint8_t> buffer;
    const int64_t glyphA = FT_Get_Char_Index(face.Face(), 'A');
    // The glyph is asked for at 8 bits and inverted, so full coverage is stored as 0 and ink has
    // the low values.
    ASSERT_EQ(face.RenderGlyph(glyphA, 8, 1, &header, &buffer), 0u);
    EXPECT_EQ(header.biWidth, static_cast<LONG>(face.Face()->glyph->bitmap.width));
    EXPECT_EQ(header.biHeight, static_cast<LONG>(face.Face()->glyph->bitmap.rows));
    int dark = 0;
    // DIB rows are padded to a multiple of four bytes: a width of 17 takes 20 bytes per row.
    for (int64_t i = 0; i < header.biHeight * ((header.biWidth + 3) / 4 * 4); ++i)
        dark += buffer[i] < 0x80;
    EXPECT_GT(dark, 10);
    // Valid indexes run from 0 to the count less one, so the count itself is the first that must
    // be refused.
    EXPECT_EQ(face.RenderGlyph(glyphs, 8, 1, &header, &buffer), ERR_FREETYPE_BASE + 0x10);

    // 600 glyphs in a window 300 pixels wide: as many cells per row as fit, rows for the rest.
    const int32_t columns = FontGridColumns(300, face.CellWidth());
    // Each cell takes 4 extra pixels, and 4 more are set aside once. A cell 36 wide gives 296 / 40
    // = 7 columns; 600 glyphs then need 86 rows, the last one partly filled.
    EXPECT_EQ(columns, (300 - 4) / (face.CellWidth() + 4));
    EXPECT_EQ(FontGridHeight(600, columns, face.CellHeight()),
              (600 + columns - 1) / columns * (face.CellHeight() + 4) + 4);
    // There is at least one column even if a cell is wider than the window, which also keeps the
    // row count from dividing by zero.
    EXPECT_EQ(FontGridColumns(10, 500), 1);
    // No glyphs give a height of 0, without the 4 pixels that are otherwise added.
    EXPECT_EQ(FontGridHeight(0, 4, 30), 0);
}

TEST(CFontFace, ThirteenPixelBitmapFont) {
    std::string out;
    out = RunToolChecked({"fc-scan", "--format", "%{pixelsize}", kFixed13});
    ASSERT_FALSE(HasFailure());
    const int pixels = std::stoi(out);
    EXPECT_EQ(pixels, 13);
    CFontFace face;
    ASSERT_EQ(face.OpenFont(OpenFile(kFixed13), 1, 0, 0), 0u);
    EXPECT_FALSE(FT_IS_SCALABLE(face.Face()));
    // The font's one strike is used, not the 24 pixels asked for.
    EXPECT_EQ(face.Face()->size->metrics.y_ppem, pixels);
    EXPECT_EQ(face.CellHeight(), pixels);
    EXPECT_EQ(face.CellWidth(), 6);
    BITMAPINFOHEADER header;
    CheckedBuffer<uint8_t> buffer;
    ASSERT_EQ(face.RenderGlyph(FT_Get_Char_Index(face.Face(), 'W'), 4, 1, &header, &buffer), 0u);
    // The depth of 4 applies to the DIB only; FreeType's own bitmap keeps one bit per pixel, so
    // the conversion must widen it.
    EXPECT_EQ(face.Face()->glyph->bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
}

TEST(CFontFace, NotAFontAndStreamsOf4GiB) {
    CMemoryByteStream text;
    std::string bytes = "this is not a font at all, only some text";
    text.Attach(bytes.data(), static_cast<int64_t>(bytes.size()), GENERIC_READ, 0);
    // The answer is FreeType's own for those bytes, plus the base.
    FT_Library library;
    // A separate FreeType library opens the same bytes directly from memory, which gives the
    // expected error without writing its number into the test.
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face memoryFace = nullptr;
    const FT_Error expected =
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &memoryFace);
    FT_Done_FreeType(library);
    ASSERT_NE(expected, 0);
    CFontFace face;
    EXPECT_EQ(face.OpenFont(&text, 0, 0, 0), ERR_FREETYPE_BASE + static_cast<DWORD>(expected));
    EXPECT_FALSE(face.HasFace());
    EXPECT_EQ(face.OpenFont(nullptr, 0, 0, 0), ERROR_INVALID_PARAMETER);
    // After the failed opens there is no face to set a size on, and this must give an error too.
    EXPECT_EQ(face.SetPixelSize(10, 10), ERR_FREETYPE_BASE + 0x23);

    const std::string path = UniqueTestPath(".ttf");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending the file with ftruncate sets its length without writing data. The length is
    // 4294967296, one more than 32 bits can hold, and the cast is needed because the shift would
    // overflow an int.
    ASSERT_EQ(::ftruncate(fd, int64_t{4} << 30), 0);
    ::close(fd);
    CFileByteStream huge;
    ASSERT_EQ(huge.Open(path.c_str(), GENERIC_READ), 1);
    EXPECT_EQ(face.OpenFont(&huge, 0, 0, 0), ERR_FREETYPE_BASE + 0x51);
    // The stream is still at its start after the refusal.
    EXPECT_EQ(huge.Tell(), 0);
}

// One synthetic glyph: rows of source bytes, pixel mode and width.
struct Glyph {
    unsigned char mode;
    // Counted in pixels, not bytes: five one-bit pixels fit into a single byte of a row.
    unsigned int width;
    std::vector<std::vector<uint8_t>> rows; // top to bottom
};

// The DIB rows (bottom-up) as written, for a pitch of either sign.
std::vector<std::vector<uint8_t>> Convert(const Glyph& glyph, int depth, int invert, bool upward,
                                          DWORD* code) {
    // Three bytes more than a row needs, filled with 0xAA below, so that a conversion which takes
    // rows as lying close together picks up wrong bytes. Five grey bytes give a pitch of 8.
    const int pitch = static_cast<int>(glyph.rows.empty() ? 1 : glyph.rows[0].size()) + 3;
    std::vector<uint8_t> memory(glyph.rows.size() * static_cast<size_t>(pitch), 0xAA);
    for (size_t y = 0; y < glyph.rows.size(); ++y) {
        // With a negative pitch the rows lie in memory from bottom to top, so of two rows the top
        // one goes to place 1. The buffer pointer is the lowest address for both signs.
        const size_t place = upward ? glyph.rows.size() - 1 - y : y;
        std::copy(glyph.rows[y].begin(), glyph.rows[y].end(), memory.begin() + place * pitch);
    }
    FT_Bitmap bitmap = {};
    bitmap.rows = static_cast<unsigned int>(glyph.rows.size());
    bitmap.width = glyph.width;
    bitmap.pitch = upward ? -pitch : pitch;
    bitmap.buffer = memory.data();
    bitmap.pixel_mode = glyph.mode;
    BITMAPINFOHEADER header = {};
    header.biBitCount = static_cast<WORD>(depth);
    CheckedBuffer<uint8_t> buffer;
    EXPECT_TRUE(buffer.Allocate(64, 0x55)); // stale contents must not show through
    *code = GlyphBitmapToDib(&header, &buffer, &bitmap, invert);
    std::vector<std::vector<uint8_t>> rows;
    // After an error the header and the buffer are not looked at, and the caller gets no rows.
    if (*code != 0)
        return rows;
    // Rows are rounded up to 32 bits using the depth the header holds after the call. Five pixels
    // take 8 bytes at depth 8 and 4 bytes at depth 4 or 1. A request for 24 bits must therefore
    // come back with 8 in the header, or the rows would be cut at 16 bytes.
    const int rowBytes = (header.biWidth * header.biBitCount + 31) / 32 * 4;
    for (int y = 0; y < header.biHeight; ++y)
        rows.emplace_back(buffer.data() + y * rowBytes, buffer.data() + (y + 1) * rowBytes);
    return rows;
}

TEST(GlyphBitmapToDib, PixelModesDepthsAndPitch) {
    // Two rows of 5 pixels; the top row is full coverage at x 0 and 4, half at x 2.
    const Glyph mono{FT_PIXEL_MODE_MONO, 5, {{0b10001000}, {0b01010000}}};
    const Glyph gray{
        FT_PIXEL_MODE_GRAY, 5, {{0xFF, 0x00, 0x80, 0x00, 0xFF}, {0x00, 0xFF, 0x00, 0xFF, 0x00}}};
    // Four pixels to a byte, from the high bits down: the top row reads 3, 0, 2, 0 and then 3. A
    // level is scaled by 85, so 2 becomes 170, or 0xAA.
    const Glyph gray2{FT_PIXEL_MODE_GRAY2, 5, {{0b11001000, 0b11000000}, {0b00110011, 0}}};
    // Two pixels to a byte, high half first, scaled by 17: the 8 becomes 136, or 0x88.
    const Glyph gray4{FT_PIXEL_MODE_GRAY4, 5, {{0xF0, 0x80, 0xF0}, {0x0F, 0x0F, 0x00}}};
    struct Case {
        const char* name;
        const Glyph* glyph;
        int depth;
        int invert;
        std::vector<std::vector<uint8_t>> rows; // bottom row first
    };
    // Going from grey to 4 bits keeps the high half of each byte, so 0x80 becomes 8. Going to 1
    // bit sets a pixel at 0x80, which is why the middle of the top row is on there but not in the
    // mono glyph. Bytes that pad a row are 0, even when the pixels are inverted.
    const Case cases[] = {
        {"mono to 1", &mono, 1, 0, {{0b01010000, 0, 0, 0}, {0b10001000, 0, 0, 0}}},
        // Inverted: complemented, with the bits past the width masked.
        {"mono to 1 inverted", &mono, 1, 1, {{0b10101000, 0, 0, 0}, {0b01110000, 0, 0, 0}}},
        {"mono to 4", &mono, 4, 0, {{0x0F, 0x0F, 0x00, 0}, {0xF0, 0x00, 0xF0, 0}}},
        {"mono to 8",
         &mono,
         8,
         1,
         {{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0, 0, 0}, {0x00, 0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0}}},
        {"gray to 8",
         &gray,
         8,
         0,
         {{0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0, 0}, {0xFF, 0x00, 0x80, 0x00, 0xFF, 0, 0, 0}}},
        {"gray to 4", &gray, 4, 0, {{0x0F, 0x0F, 0x00, 0}, {0xF0, 0x80, 0xF0, 0}}},
        {"gray to 1", &gray, 1, 0, {{0b01010000, 0, 0, 0}, {0b10101000, 0, 0, 0}}},
        {"gray above 8 bits",
         &gray,
         24,
         0,
         {{0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0, 0}, {0xFF, 0x00, 0x80, 0x00, 0xFF, 0, 0, 0}}},
        // 2- and 4-bit grey as 8-bit coverage: 3 is full, 2 two thirds; 15 full, 8 about half.
        {"gray2 to 8",
         &gray2,
         8,
         0,
         {{0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0, 0}, {0xFF, 0x00, 0xAA, 0x00, 0xFF, 0, 0, 0}}},
        {"gray4 to 8",
         &gray4,
         8,
         0,
         {{0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0, 0}, {0xFF, 0x00, 0x88, 0x00, 0xFF, 0, 0, 0}}},
    };
    // The direction of the rows in memory must make no difference, so both signs of the pitch are
    // held to the same expected rows.
    for (const Case& c : cases)
        for (bool upward : {false, true}) {
            DWORD code;
            EXPECT_EQ(Convert(*c.glyph, c.depth, c.invert, upward, &code), c.rows)
                << c.name << (upward ? " upward" : "");
            EXPECT_EQ(code, 0u) << c.name;
        }
    DWORD code;
    // A depth of 2 is refused, although two-bit glyphs are accepted as a source.
    Convert(gray, 2, 0, false, &code);
    EXPECT_EQ(code, ERR_FREETYPE_BASE + 6);
    Glyph lcd = gray;
    // The bytes stay those of the grey glyph, so only the pixel mode can cause the refusal.
    lcd.mode = FT_PIXEL_MODE_LCD;
    Convert(lcd, 8, 0, false, &code);
    EXPECT_EQ(code, ERR_FREETYPE_BASE + 0x12);
    // A pitch too short for the width would read into the next row.
    FT_Bitmap bitmap = {};
    uint8_t memory[2] = {1, 2};
    // Nine grey pixels need nine bytes per row, and the pitch gives one. The memory holds only two
    // bytes, so the check has to come before any pixel is copied.
    bitmap.rows = 2;
    bitmap.width = 9;
    bitmap.pitch = 1;
    bitmap.buffer = memory;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    BITMAPINFOHEADER header = {};
    header.biBitCount = 8;
    CheckedBuffer<uint8_t> buffer;
    EXPECT_EQ(GlyphBitmapToDib(&header, &buffer, &bitmap, 0), ERR_FREETYPE_BASE + 0x12);
}

} // namespace font_face_test
} // namespace
