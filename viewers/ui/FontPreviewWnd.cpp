/*
 * Shows the glyphs of a font as a centred grid of equal cells that scrolls vertically. Opening a
 * font, changing the pixel size and resizing the window lead to UpdateLayout, which works out the
 * columns, the content height and the scroll range. OnPaint relies on those values and on the
 * scroll position, and renders just the glyphs whose cells touch the update rectangle. Whatever
 * changes the cell size or the glyph count must therefore run UpdateLayout before the next paint.
 */
#include "viewers/ui/FontPreviewWnd.h"

#include "core/DibImage.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/ScreenDepth.h"

#include <algorithm>
#include <cstring>

BEGIN_MESSAGE_MAP(CFontPreviewWnd, CScrollingViewWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CFontPreviewWnd::CFontPreviewWnd() : CScrollingViewWnd(SB_LINEUP, SB_LINEDOWN) {}

CFontPreviewWnd::~CFontPreviewWnd() {
    // The window goes before the face is closed, so no paint can reach a closed face.
    if (m_hWnd != nullptr)
        DestroyWindow();
    m_face.Close();
}

BOOL CFontPreviewWnd::PreCreateWindow(CREATESTRUCT& create) {
    create.style |= WS_VSCROLL;
    return CWnd::PreCreateWindow(create);
}

BOOL CFontPreviewWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(DocumentViewClassName(), "", style, rect, parent, id);
}

DWORD CFontPreviewWnd::OpenFont(CByteStream* stream, int32_t ownsStream, int32_t pixelWidth,
                                int32_t pixelHeight) {
    const DWORD result = m_face.OpenFont(stream, ownsStream, pixelWidth, pixelHeight);
    // Runs whatever the result, so that the old grid and scroll range are cleared when no face is
    // left.
    UpdateLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return result;
}

DWORD CFontPreviewWnd::SetPixelSize(int32_t width, int32_t height) {
    const DWORD result = m_face.SetPixelSize(width, height);
    if (result == 0)
        UpdateLayout();
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return result;
}

int32_t CFontPreviewWnd::GridLeft() const {
    RECT client;
    GetClientRect(&client);
    // One gap more than there are columns: three columns have four. A grid wider than the client
    // area starts at 0 and is cut off at the right.
    const int64_t grid =
        int64_t{m_columns} * (m_face.CellWidth() + FONT_CELL_SPACING) + FONT_CELL_SPACING;
    return static_cast<int32_t>(std::max<int64_t>((client.right - grid) / 2, 0));
}

void CFontPreviewWnd::UpdateLayout() {
    // Showing or hiding the bar changes the client area, and the WM_SIZE sent from within that
    // call comes back here through OnSize; m_busy ends that inner call. Without a window nothing
    // is worked out, and a later WM_SIZE does it.
    if (m_busy || m_hWnd == nullptr)
        return;
    m_busy = true;
    if (!m_face.HasFace()) {
        m_columns = 0;
        m_contentHeight = 0;
        m_scroll.Set(m_hWnd, SB_VERT, false, 0, 1, 0);
        m_busy = false;
        return;
    }
    SIZE client;
    SIZE bars;
    const bool fits = GetClientSizeForStyle(m_hWnd, GetStyle(), &client, &bars) != 0;
    m_columns = FontGridColumns(client.cx, m_face.CellWidth());
    m_contentHeight = FontGridHeight(m_face.GlyphCount(), m_columns, m_face.CellHeight());
    // A content height equal to the client height needs no bar. When one is needed it takes
    // bars.cx of the width, so columns and height are counted again.
    const bool needBar = fits && m_contentHeight > client.cy;
    if (needBar) {
        m_columns = FontGridColumns(client.cx - bars.cx, m_face.CellWidth());
        m_contentHeight = FontGridHeight(m_face.GlyphCount(), m_columns, m_face.CellHeight());
    }
    m_scroll.Set(m_hWnd, SB_VERT, needBar, m_contentHeight, client.cy, m_scroll.Position());
    m_busy = false;
}

void CFontPreviewWnd::OnPaint() {
    CPaintDC dc(this);
    const RECT paint = dc.m_ps.rcPaint;
    // Comes before the early return, so that a window without a font is cleared too.
    dc.FillSolidRect(&paint, GetSysColor(COLOR_WINDOW));
    if (!m_face.HasFace() || m_face.GlyphCount() <= 0 || m_columns <= 0)
        return;

    const int32_t screenBits = ScreenBitsPerPixel();
    // A 24-bit screen gets 8 bits, that is 256 greys; a 4-bit screen gets 16.
    const int32_t depth = screenBits < 4 ? 1 : screenBits < 8 ? 4 : 8;
    // The header and a grey ramp of the depth's levels.
    struct {
        // The colours must directly follow the header, since the struct is passed to GDI as a
        // BITMAPINFO.
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } info = {};
    FillGreyColorTable(info.colors, depth);
    HPALETTE oldPalette = nullptr;
    if (screenBits <= 8) {
        // The palette is kept between paints and rebuilt only when the depth changes.
        if (m_palette.GetSafeHandle() == nullptr || m_paletteDepth != depth) {
            m_palette.DeleteObject();
            BITMAPINFOHEADER& header = info.header;
            header.biSize = sizeof header;
            header.biBitCount = static_cast<WORD>(depth);
            header.biClrUsed = 1u << depth;
            m_palette.Attach(CreateDibPalette(&header));
            m_paletteDepth = depth;
        }
        if (m_palette.GetSafeHandle() != nullptr) {
            oldPalette = dc.SelectPalette(m_palette.GetSafeHandle(), FALSE);
            dc.RealizePalette();
        }
    }

    const int32_t cellWidth = m_face.CellWidth();
    const int32_t cellHeight = m_face.CellHeight();
    const int64_t pitchX = int64_t{cellWidth} + FONT_CELL_SPACING;
    const int64_t pitchY = int64_t{cellHeight} + FONT_CELL_SPACING;
    const int64_t left = GridLeft();
    const int64_t top = -m_scroll.Position();
    const int64_t glyphs = m_face.GlyphCount();
    // The first row that can reach the update rectangle. Were the spacing 4 and the cell height
    // 46, position 250 and paint.top 0 would give 246 / 50 = 4; row 4 ends at 0 and is skipped
    // below, row 5 starts at 4.
    const int64_t firstRow = std::max<int64_t>((paint.top - top - FONT_CELL_SPACING) / pitchY, 0);
    CheckedBuffer<uint8_t> bits;
    for (int64_t row = firstRow;; ++row) {
        const int64_t cellTop = top + FONT_CELL_SPACING + row * pitchY;
        if (cellTop >= paint.bottom || row * m_columns >= glyphs)
            break;
        for (int32_t column = 0; column < m_columns; ++column) {
            const int64_t index = row * m_columns + column;
            // The last row may be short: 10 glyphs in 4 columns stop after index 9.
            if (index >= glyphs)
                break;
            const int64_t cellLeft = left + FONT_CELL_SPACING + column * pitchX;
            if (cellLeft >= paint.right || cellLeft + cellWidth <= paint.left ||
                cellTop + cellHeight <= paint.top)
                continue;
            // A glyph that cannot be rendered leaves its cell empty.
            if (m_face.RenderGlyph(index, depth, 1, &info.header, &bits) != 0)
                continue;
            const int32_t width = info.header.biWidth;
            const int32_t height = info.header.biHeight;
            // Centres the bitmap by the size it was rendered at: 21 pixels in a cell of 30 start 4
            // pixels in.
            const int64_t x = cellLeft + (cellWidth - width) / 2;
            const int64_t y = cellTop + (cellHeight - height) / 2;
            SetDIBitsToDevice(dc.m_hDC, static_cast<int>(x), static_cast<int>(y),
                              static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                              static_cast<UINT>(height), bits.data(),
                              reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
        }
    }
    // The palette outlives this paint, so it must not stay selected in the device context.
    if (oldPalette != nullptr)
        dc.SelectPalette(oldPalette, FALSE);
}

void CFontPreviewWnd::OnSize(UINT, int, int) {
    UpdateLayout();
    // The grid is centred, so a new width can move every cell.
    Invalidate(FALSE);
}

void CFontPreviewWnd::OnVScroll(UINT code, UINT, CWnd*) {
    bool changed = false;
    m_scroll.Scroll(m_hWnd, SB_VERT, static_cast<int>(code), m_face.CellHeight(), &changed);
    if (changed)
        Invalidate(FALSE);
}
