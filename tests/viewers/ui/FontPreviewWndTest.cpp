// The font preview on the screen: the glyphs of a TrueType font in index order in a centred
// grid, each drawn from FreeType's bitmap in its cell, scrolled by cell heights; a file that is
// no font draws nothing.
#include "viewers/ui/FontPreviewWnd.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/WinFile.h"
#include "tests/support/MemoryStreams.h"
#include "tests/viewers/ui/DocumentViewHarness.h"

#include <string>

namespace {
namespace font_preview_wnd_test {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontPreviewWndTest : public DocumentViewTest {
protected:
    QRgb WindowColour() const {
        const COLORREF c = GetSysColor(COLOR_WINDOW);
        return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
    // Whether the picture shows glyph index's bitmap in the cell whose top left corner is
    // (cellX, cellY): the grey of the inverted coverage, centred in the cell.
    ::testing::AssertionResult ShowsGlyph(const QImage& picture, CFontFace& face, int64_t index,
                                          int cellX, int cellY) {
        BITMAPINFOHEADER header;
        CheckedBuffer<uint8_t> bits;
        if (face.RenderGlyph(index, 8, 1, &header, &bits) != 0)
            return ::testing::AssertionFailure() << "glyph " << index << " does not render";
        const int width = header.biWidth;
        const int height = header.biHeight;
        const int x0 = cellX + (face.CellWidth() - width) / 2;
        const int y0 = cellY + (face.CellHeight() - height) / 2;
        const int stride = (width + 3) / 4 * 4;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int grey = bits[static_cast<size_t>((height - 1 - y) * stride + x)];
                if ((picture.pixel(x0 + x, y0 + y) & 0xFFFFFF) !=
                    (qRgb(grey, grey, grey) & 0xFFFFFF))
                    return ::testing::AssertionFailure()
                           << "glyph " << index << " differs at " << x << "," << y;
            }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(FontPreviewWndTest, GlyphsInIndexOrderInACentredGridThatScrollsByCellHeights) {
    CFontPreviewWnd view;
    const RECT rect = {0, 0, 300, 400};
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, rect, &host, 1));
    auto* stream = new CFileByteStream;
    ASSERT_TRUE(stream->Open(kDejaVu, GENERIC_READ));
    ASSERT_EQ(view.OpenFont(stream, 1, 0, 0), 0u);
    const CFontFace& face = view.Face();
    ASSERT_GT(face.GlyphCount(), 600);

    // Taller than the window: the bar, and the columns of the narrower width.
    EXPECT_NE(view.GetStyle() & WS_VSCROLL, 0u);
    RECT client;
    view.GetClientRect(&client);
    EXPECT_EQ(client.right, 300 - GetSystemMetrics(SM_CXVSCROLL));
    const int columns = FontGridColumns(client.right, face.CellWidth());
    EXPECT_EQ(view.Columns(), columns);
    EXPECT_EQ(view.ContentHeight(), FontGridHeight(face.GlyphCount(), columns, face.CellHeight()));
    const int left = (client.right - columns * (face.CellWidth() + 4) - 4) / 2;
    EXPECT_EQ(view.GridLeft(), left);

    CFontFace glyphs;
    auto* again = new CFileByteStream;
    ASSERT_TRUE(again->Open(kDejaVu, GENERIC_READ));
    ASSERT_EQ(glyphs.OpenFont(again, 1, 0, 0), 0u);
    const int pitchX = face.CellWidth() + 4;
    const int pitchY = face.CellHeight() + 4;
    // Glyph i sits in row i / columns, column i % columns (glyphs with ink, a row apart).
    const int64_t shown[] = {4, 4 + columns + 1};
    auto cellX = [&](int64_t i) { return left + 4 + static_cast<int>(i % columns) * pitchX; };
    auto cellY = [&](int64_t i) { return 4 + static_cast<int>(i / columns) * pitchY; };
    const QImage first = Grab(view);
    for (int64_t i : shown)
        EXPECT_TRUE(ShowsGlyph(first, glyphs, i, cellX(i), cellY(i)));

    // Down moves the grid up by one cell height; End to the last row.
    PressKey(view, VK_DOWN);
    EXPECT_EQ(view.ScrollPosition(), face.CellHeight());
    const QImage down = Grab(view);
    EXPECT_TRUE(
        ShowsGlyph(down, glyphs, shown[1], cellX(shown[1]), cellY(shown[1]) - face.CellHeight()));
    PressKey(view, VK_END);
    EXPECT_EQ(view.ScrollPosition(), view.ContentHeight() - client.bottom);
    TurnWheel(view, 120);
    EXPECT_EQ(view.ScrollPosition(), view.ContentHeight() - client.bottom - face.CellHeight());
}

TEST_F(FontPreviewWndTest, AFileThatIsNoFontDrawsNothing) {
    CFontPreviewWnd view;
    const RECT rect = {0, 0, 300, 200};
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, rect, &host, 1));
    auto stream = MemoryOver(std::string(4096, 'x'));
    EXPECT_EQ(view.OpenFont(stream.get(), 0, 0, 0), ERR_FREETYPE_BASE + 2); // unknown format
    EXPECT_EQ(view.OpenFont(nullptr, 0, 0, 0), 87u);
    EXPECT_EQ(view.GetStyle() & WS_VSCROLL, 0u);
    EXPECT_EQ(view.Columns(), 0);
    EXPECT_TRUE(AllOneColour(Grab(view), QRect(0, 0, 300, 200), WindowColour()));
}

} // namespace font_preview_wnd_test
} // namespace
