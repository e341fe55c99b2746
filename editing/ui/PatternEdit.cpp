/*
 * Lets the user draw a small two-colour pattern at an enlarged size and hands it to a fill
 * together with a colour and an opacity. The pattern lives in a one-bit bitmap kept selected in a
 * memory context; mouse messages are turned into pattern points, drawn there with GDI and shown by
 * stretching the bitmap to the control. The dialog passes tool and ink choices from its combo
 * boxes to the canvas, and moves pattern bytes between the canvas, its own array and pattern
 * files. CreateCanvas has to succeed first: until it sets the size, setting, reading and drawing
 * do nothing.
 */
#include "editing/ui/PatternEdit.h"

#include "core/DibImage.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/OffscreenDc.h"
#include "platform/framework/OwnerDrawnCombo.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"
#include "ui/controls/SaveDialog.h"

#include <algorithm>
#include <cstring>

namespace {

// Pen to ellipse. The pixel tool has no row, so a row is the tool less PATTERN_TOOL_PEN.
constexpr int kToolRows = 5;
constexpr int kToolImageWidth = 20;
constexpr int kInkImageWidth = 16;

// Bit x of a pattern row is column x; a one-bit DIB holds column x in bit 7 - x % 8 of its
// byte.
uint8_t ReverseBits(uint8_t b) {
    // Swaps the nibbles, then the pairs, then the neighbours: 0x01 becomes 0x10, 0x40 and at last
    // 0x80. Reversing twice gives the byte back, so the same function serves both directions.
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Measured in the font DrawRowText selects, so that the row heights derived from it fit the text.
int TextHeight() {
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {0, 0};
    GetTextExtentPoint32(screen, "Ag", 2, &size);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return size.cy;
}

std::string LoadText(UINT id) {
    // Holds 80 characters and the terminator; a longer text is cut, and one that cannot be loaded
    // stays empty.
    char text[81] = "";
    LoadString(AfxGetResourceHandle(), id, text, sizeof text);
    return text;
}

// The part of an owner-drawn row common to both combo boxes: the window colour, the highlight
// right of the picture when selected, the text and the focus frame.
void DrawRowText(DRAWITEMSTRUCT* draw, int imageWidth, int textLeft, UINT textId) {
    HDC dc = draw->hDC;
    const RECT& item = draw->rcItem;
    const bool selected = (draw->itemState & ODS_SELECTED) != 0;
    const GdiObjectPtr window(CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
    // The whole row is filled first, which also removes the focus frame and highlight of an
    // earlier state. The part under the picture keeps the window colour even when selected.
    FillRect(dc, &item, window.get());
    if (selected) {
        RECT highlight = {item.left + imageWidth, item.top, item.right, item.bottom};
        const GdiObjectPtr brush(CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT)));
        FillRect(dc, &highlight, brush.get());
    }
    const std::string text = LoadText(textId);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor =
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
    RECT area = {item.left + textLeft, item.top, item.right, item.bottom};
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &area,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    if ((draw->itemState & ODS_FOCUS) != 0) {
        const GdiObjectPtr focus(CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT)));
        FrameRect(dc, &item, focus.get());
    }
}

} // namespace

HCURSOR LoadPatternToolCursor(int tool) {
    // Loaded once for the process, as the system's shared cursors are.
    static HCURSOR cursors[3] = {};
    // The pixel tool shares the pen's cursor; the line, the rectangle, the ellipse and any unknown
    // value take the shape cursor.
    const int index = tool == PATTERN_TOOL_PIXEL || tool == PATTERN_TOOL_PEN ? 0
                      : tool == PATTERN_TOOL_FILL                            ? 1
                                                                             : 2;
    const UINT ids[3] = {IDC_PATTERN_PEN_CURSOR, IDC_PATTERN_FILL_CURSOR, IDC_PATTERN_SHAPE_CURSOR};
    // A failed load leaves the slot null, so the next call tries again.
    if (cursors[index] == nullptr)
        cursors[index] = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(ids[index]));
    return cursors[index];
}

int32_t PatternOpacityFromPercent(uint32_t percent) {
    // Capping before the product keeps it small enough not to overflow. 100 gives 255, and 50
    // gives 12750 / 100 = 127.
    return static_cast<int32_t>(std::min<uint32_t>(percent, 100) * 255 / 100);
}

uint32_t PatternPercentFromOpacity(int32_t opacity) {
    // Out-of-range opacities are clamped first. 255 gives 100, and 127 gives 12700 / 255 = 49.
    return static_cast<uint32_t>(std::clamp(opacity, 0, 255) * 100 / 255);
}

// ---------------------------------------------------------------------------------------------
// The canvas

BEGIN_MESSAGE_MAP(CPatternCanvasCtrl, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_NCHITTEST()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_MESSAGE(WM_SETCURSOR, OnSetCursorMessage)
END_MESSAGE_MAP()

CPatternCanvasCtrl::~CPatternCanvasCtrl() {
    // The bitmap leaves the memory context before either goes.
    if (m_memory.GetSafeHdc() != nullptr && m_previousBitmap != nullptr)
        m_memory.SelectObject(m_previousBitmap);
    // The pens and brushes are declared after m_memory and so are destroyed before it; deleting
    // the context here puts it ahead of them.
    m_memory.DeleteDC();
}

// Works once: a second call finds the context in place and returns FALSE with the bitmap
// untouched. The cursors are set before that test, so the control has them even when no canvas can
// be made.
BOOL CPatternCanvasCtrl::CreateCanvas(int width, int height) {
    m_arrowCursor = LoadCursor(nullptr, IDC_ARROW);
    if (m_canvasCursor == nullptr)
        m_canvasCursor = LoadPatternToolCursor(m_tool);
    if (m_memory.GetSafeHdc() != nullptr || width <= 0 || height <= 0)
        return FALSE;
    // The local owner frees the bitmap if the context cannot be created; only after both succeed
    // does m_bitmap take it over.
    GdiObjectPtr bitmap(CreateBitmap(width, height, 1, 1, nullptr));
    if (bitmap == nullptr || !m_memory.CreateCompatibleDC(nullptr))
        return FALSE;
    m_bitmap.Attach(bitmap.release());
    // The context's original bitmap is kept because GetPattern and the destructor must select it
    // back to free m_bitmap.
    m_previousBitmap = m_memory.SelectObject(&m_bitmap);
    m_whitePen.CreatePen(PS_SOLID, 1, PATTERN_INK_WHITE);
    m_blackPen.CreatePen(PS_SOLID, 1, PATTERN_INK_BLACK);
    m_whiteBrush.CreateSolidBrush(PATTERN_INK_WHITE);
    m_blackBrush.CreateSolidBrush(PATTERN_INK_BLACK);
    m_hollowBrush.CreateStockObject(HOLLOW_BRUSH);
    // The size is set last. A failure above leaves it at 0, which the other methods take as the
    // sign that there is no canvas.
    m_width = width;
    m_height = height;
    return TRUE;
}

// Changes the bitmap only; a caller with a visible control has to invalidate it, as OnLoad does.
void CPatternCanvasCtrl::SetPattern(const uint8_t* pattern) {
    if (m_width <= 0 || pattern == nullptr)
        return;
    // A one-bit DIB needs its two colours directly behind the header. Entry 0 stays black from the
    // zero initialisation and entry 1 becomes white, so set bits show white.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = PATTERN_SIDE;
    info.header.biHeight = PATTERN_SIDE;
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    info.colors[1] = RGBQUAD{255, 255, 255, 0};
    // Bottom-up rows of four bytes: pattern row 0 is the DIB's last row.
    uint8_t rows[PATTERN_SIDE * 4];
    // Pattern row 0 goes to bytes 124 to 127, and its column 0 moves from bit 0 to bit 7 of byte
    // 124.
    for (int row = 0; row < PATTERN_SIDE; ++row)
        for (int i = 0; i < 4; ++i)
            rows[(PATTERN_SIDE - 1 - row) * 4 + i] = ReverseBits(pattern[row * 4 + i]);
    StretchDIBits(m_memory, 0, 0, m_width, m_height, 0, 0, PATTERN_SIDE, PATTERN_SIDE, rows,
                  reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
}

BOOL CPatternCanvasCtrl::GetPattern(uint8_t* pattern) {
    if (m_width <= 0 || pattern == nullptr)
        return FALSE;
    // The bitmap is read while no context holds it.
    m_memory.SelectObject(m_previousBitmap);
    const GlobalMemoryGuard owned(
        BitmapToDib(m_memory, static_cast<HBITMAP>(m_bitmap.GetSafeHandle()), nullptr, 1));
    // Selected back before any return below, so that a failed read still leaves a canvas that can
    // be drawn on.
    m_memory.SelectObject(&m_bitmap);
    HGLOBAL dib = owned.Get();
    if (dib == nullptr)
        return FALSE;
    BOOL read = FALSE;
    if (const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib))) {
        // A positive height means bottom-up rows, which the loop below relies on. Any other layout
        // returns FALSE with the caller's pattern unchanged.
        if (header->biBitCount == 1 && header->biHeight > 0) {
            const uint8_t* bits =
                reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
            // DIB rows are padded to four bytes: a width of 32 gives 63 / 32 * 4 = 4, a width of
            // 33 gives 8.
            const int64_t stride = (int64_t{header->biWidth} + 31) / 32 * 4;
            const int rows = std::min<int>(header->biHeight, PATTERN_SIDE);
            const int bytes = static_cast<int>(std::min<int64_t>((header->biWidth + 7) / 8, 4));
            // Cleared because a canvas smaller than the pattern fills only some rows and bytes;
            // the rest must come out as 0.
            std::memset(pattern, 0, PATTERN_BYTES);
            for (int row = 0; row < rows; ++row) {
                const uint8_t* in = bits + (header->biHeight - 1 - row) * stride;
                for (int i = 0; i < bytes; ++i)
                    pattern[row * 4 + i] = ReverseBits(in[i]);
            }
            read = TRUE;
        }
        GlobalUnlock(dib);
    }
    return read;
}

// The largest whole factor that fits both ways once the one-pixel frame on each side is taken off.
// A 200 x 200 client and a side of 32 give 198 / 32 = 6. A client too small for the pattern still
// gives 1, so callers can divide by the result.
int CPatternCanvasCtrl::GetZoom() const {
    if (m_hWnd == nullptr || m_width <= 0 || m_height <= 0)
        return 1;
    CRect client;
    GetClientRect(&client);
    const int zoom = std::min((client.Height() - 2) / m_height, (client.Width() - 2) / m_width);
    return std::max(zoom, 1);
}

// Centres the canvas. With a 200-pixel client and zoom 6 the width is 194, left is 3 and the inner
// part runs from 4 to 196, right edge excluded. A canvas larger than the client starts at 0 and
// runs past the edge. Either pointer may be null.
BOOL CPatternCanvasCtrl::GetCanvasRect(RECT* canvas, RECT* inner) const {
    if (m_hWnd == nullptr || m_width <= 0 || m_height <= 0)
        return FALSE;
    CRect client;
    GetClientRect(&client);
    const int zoom = GetZoom();
    const int width = m_width * zoom + 2, height = m_height * zoom + 2;
    const int left = std::max((client.Width() - width) / 2, 0);
    const int top = std::max((client.Height() - height) / 2, 0);
    const RECT outer = {left, top, left + width, top + height};
    if (canvas != nullptr)
        *canvas = outer;
    if (inner != nullptr)
        *inner = RECT{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
    return TRUE;
}

// Undoes the enlargement: with the inner left at 4 and zoom 6, client x 22 is column 3. The result
// is not clamped, so a drag outside the canvas gives coordinates outside the pattern, where GDI
// clips the drawing.
POINT CPatternCanvasCtrl::ToPattern(CPoint point) const {
    RECT inner = {};
    GetCanvasRect(nullptr, &inner);
    const int zoom = GetZoom();
    return POINT{(point.x - inner.left) / zoom, (point.y - inner.top) / zoom};
}

void CPatternCanvasCtrl::OnPaint() {
    CPaintDC paintDc(this);
    CRect client;
    GetClientRect(&client);
    COffscreenDC offscreen(&paintDc, client.Width(), client.Height(), &client);
    CDC* dc = offscreen.IsActive() ? static_cast<CDC*>(&offscreen) : &paintDc;
    // OnEraseBkgnd erases nothing, so the whole client area has to be filled here, even when there
    // is no canvas to show.
    dc->FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    RECT canvas = {}, inner = {};
    if (!GetCanvasRect(&canvas, &inner))
        return;
    const GdiObjectPtr shadow(CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW)));
    FrameRect(*dc, &canvas, shadow.get());
    const int zoom = GetZoom();
    if (zoom == 1)
        dc->BitBlt(inner.left, inner.top, m_width, m_height, &m_memory, 0, 0, SRCCOPY);
    else
        dc->StretchBlt(inner.left, inner.top, m_width * zoom, m_height * zoom, &m_memory, 0, 0,
                       m_width, m_height, SRCCOPY);
    // At this size one-pixel grid lines would cover every pattern pixel.
    if (zoom == 1)
        return;
    // The grid: one-pixel lines every zoom pixels, the last on the inner right and bottom.
    const COLORREF oldText = dc->SetTextColor(RGB(192, 192, 192));
    const COLORREF oldBack = dc->SetBkColor(RGB(128, 128, 128));
    HGDIOBJ oldBrush = dc->SelectObject(CDC::GetHalftoneBrush());
    // The bound is inclusive: from 4 to 196 in steps of 6 gives 33 lines for 32 columns, the last
    // one on the frame's right column.
    for (int x = inner.left; x <= inner.right; x += zoom)
        PatBlt(*dc, x, inner.top, 1, inner.bottom - inner.top, PATCOPY);
    for (int y = inner.top; y <= inner.bottom; y += zoom)
        PatBlt(*dc, inner.left, y, inner.right - inner.left, 1, PATCOPY);
    dc->SelectObject(oldBrush);
    dc->SetBkColor(oldBack);
    dc->SetTextColor(oldText);
}

// R2_NOT ignores the pen's colour, so calling this again with the same two points in the same
// order restores the bitmap. When both points are equal LineTo draws nothing and just the end
// pixel is inverted.
void CPatternCanvasCtrl::InvertLine(POINT from, POINT to) {
    const int oldRop = SetROP2(m_memory, R2_NOT);
    MoveToEx(m_memory, from.x, from.y, nullptr);
    LineTo(m_memory, to.x, to.y);
    SetROP2(m_memory, oldRop);
    // The line leaves out its end pixel, which goes with it: a rubber band that moves on
    // leaves no pixel behind.
    const COLORREF end = m_memory.GetPixel(to.x, to.y);
    // GetPixel gives CLR_INVALID outside the bitmap, where there is no pixel to invert.
    if (end != CLR_INVALID)
        m_memory.SetPixel(to.x, to.y, end ^ 0xFFFFFF);
}

void CPatternCanvasCtrl::DrawBox(POINT a, POINT b, bool inverted) {
    // The corners may come in any order, and right and bottom are exclusive. From (5,2) to (3,2)
    // gives left 3, right 6, top 2 and bottom 3: one row of three pixels.
    const int left = std::min(a.x, b.x), right = std::max(a.x, b.x) + 1;
    const int top = std::min(a.y, b.y), bottom = std::max(a.y, b.y) + 1;
    if (m_tool == PATTERN_TOOL_ELLIPSE) {
        // The outline comes from the pen Draw has selected; the hollow brush leaves the pixels
        // inside as they are.
        HGDIOBJ oldBrush = m_memory.SelectObject(&m_hollowBrush);
        const int oldRop = SetROP2(m_memory, inverted ? R2_NOT : R2_COPYPEN);
        Ellipse(m_memory, left, top, right, bottom);
        SetROP2(m_memory, oldRop);
        m_memory.SelectObject(oldBrush);
        return;
    }
    // Each outline pixel once, so that drawing it inverted twice gives the canvas back: the top
    // and bottom rows across the width, the sides between them.
    const DWORD rop = inverted ? DSTINVERT : PATCOPY;
    HGDIOBJ oldBrush =
        m_memory.SelectObject(m_color == PATTERN_INK_WHITE ? &m_whiteBrush : &m_blackBrush);
    PatBlt(m_memory, left, top, right - left, 1, rop);
    if (bottom - top > 1)
        PatBlt(m_memory, left, bottom - 1, right - left, 1, rop);
    // Sides exist only from three rows on. The width test keeps a one-pixel-wide box from drawing
    // the same column twice, which would cancel out when inverted.
    if (bottom - top > 2) {
        PatBlt(m_memory, left, top + 1, 1, bottom - top - 2, rop);
        if (right - left > 1)
            PatBlt(m_memory, right - 1, top + 1, 1, bottom - top - 2, rop);
    }
    m_memory.SelectObject(oldBrush);
}

// First takes away the shape shown for m_last, then draws nothing when cancelled, the inverted
// form while the button is down, or the final ink once m_drawing is 0. Draw must therefore leave
// m_last at the previous point until this returns.
void CPatternCanvasCtrl::DrawShape(POINT to) {
    if (m_tool == PATTERN_TOOL_LINE) {
        if (m_shapeShown)
            InvertLine(m_start, m_last);
        if (m_cancel)
            return;
        if (m_drawing) {
            InvertLine(m_start, to);
            return;
        }
        // The final stroke: the whole line in ink, its end pixel included.
        MoveToEx(m_memory, m_start.x, m_start.y, nullptr);
        LineTo(m_memory, to.x, to.y);
        m_memory.SetPixel(to.x, to.y, m_color);
        return;
    }
    if (m_shapeShown)
        DrawBox(m_start, m_last, true);
    // After the release m_drawing is 0, and the box is drawn in ink instead of inverted.
    if (!m_cancel)
        DrawBox(m_start, to, m_drawing != 0);
}

void CPatternCanvasCtrl::Draw(CPoint point) {
    if (m_width <= 0)
        return;
    // Selected for all tools; the pen, the final line and the final ellipse take their ink from
    // it.
    HGDIOBJ oldPen =
        m_memory.SelectObject(m_color == PATTERN_INK_WHITE ? &m_whitePen : &m_blackPen);
    const POINT p = ToPattern(point);
    switch (m_tool) {
    case PATTERN_TOOL_PIXEL:
        m_memory.SetPixel(p.x, p.y, m_color);
        break;
    case PATTERN_TOOL_PEN:
        // Joining the previous point to this one leaves no gaps when the mouse moves fast. LineTo
        // omits its end point, so that pixel is set separately.
        MoveToEx(m_memory, m_last.x, m_last.y, nullptr);
        LineTo(m_memory, p.x, p.y);
        m_memory.SetPixel(p.x, p.y, m_color);
        break;
    case PATTERN_TOOL_FILL: {
        HGDIOBJ oldBrush =
            m_memory.SelectObject(m_color == PATTERN_INK_WHITE ? &m_whiteBrush : &m_blackBrush);
        // The fill spreads over the connected area that has the colour found under the point; a
        // point outside the bitmap is skipped.
        const COLORREF found = m_memory.GetPixel(p.x, p.y);
        if (found != CLR_INVALID)
            ExtFloodFill(m_memory, p.x, p.y, found, FLOODFILLSURFACE);
        m_memory.SelectObject(oldBrush);
        // One fill per press.
        m_drawing = 0;
        break;
    }
    default:
        DrawShape(p);
        break;
    }
    // Updated only after the tool has run, since the pen and the shapes still need the previous
    // point.
    m_last = p;
    m_memory.SelectObject(oldPen);
    RECT canvas = {};
    if (GetCanvasRect(&canvas, nullptr)) {
        InvalidateRect(&canvas, FALSE);
        // Paints at once instead of waiting for the queue to empty, so the drawing keeps up with
        // the mouse.
        UpdateWindow();
    }
}

// A stroke starts only on the pattern itself, not on the frame or the margin. The capture then
// keeps moves and the release coming when the mouse leaves the control.
void CPatternCanvasCtrl::OnLButtonDown(UINT, CPoint point) {
    RECT inner = {};
    if (!GetCanvasRect(nullptr, &inner) || !PtInRect(&inner, point))
        return;
    SetCapture();
    m_start = m_last = ToPattern(point);
    m_drawing = 1;
    m_shapeShown = 0;
    const int tool = m_tool;
    // A pen stroke has no previous point yet, so its first point is drawn as a single pixel and
    // the tool is put back afterwards.
    if (tool == PATTERN_TOOL_PEN)
        m_tool = PATTERN_TOOL_PIXEL;
    Draw(point);
    m_tool = tool;
    // Set after the first Draw, which has just put the inverted shape on the canvas; from here on
    // DrawShape has to remove it before drawing the next. The other tools do not read the flag.
    m_shapeShown = 1;
}

void CPatternCanvasCtrl::OnMouseMove(UINT, CPoint point) {
    if (m_drawing)
        Draw(point);
}

void CPatternCanvasCtrl::OnLButtonUp(UINT, CPoint point) {
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (!m_drawing)
        return;
    // Cleared before Draw, which makes DrawShape finish the shape in ink. The pen simply adds its
    // last segment.
    m_drawing = 0;
    Draw(point);
}

void CPatternCanvasCtrl::OnCancelMode() {
    CStatic::OnCancelMode();
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    if (m_drawing) {
        m_drawing = 0;
        // Only shapes have an inverted form to remove; what the pen has drawn so far is ink and
        // stays.
        if (m_tool >= PATTERN_TOOL_LINE && m_tool <= PATTERN_TOOL_ELLIPSE) {
            m_cancel = 1;
            RECT inner = {};
            GetCanvasRect(nullptr, &inner);
            const int zoom = GetZoom();
            // Draw expects a client point, so m_last is enlarged again. Column 3 at zoom 6 with
            // the inner left at 4 gives 22, which ToPattern turns back into 3. With m_cancel set,
            // DrawShape stops once the old shape is gone.
            Draw(CPoint(inner.left + m_last.x * zoom, inner.top + m_last.y * zoom));
            m_cancel = 0;
            m_shapeShown = 0;
        }
    }
    Invalidate(FALSE);
}

LRESULT CPatternCanvasCtrl::OnSetCursorMessage(WPARAM, LPARAM) {
    RECT inner = {};
    if (!GetCanvasRect(nullptr, &inner))
        return Default();
    CRect client;
    GetClientRect(&client);
    RECT over = {};
    // At zoom 1 the pattern can be larger than the control, so the drawing cursor is limited to
    // the part inside the client area.
    IntersectRect(&over, &inner, &client);
    POINT cursor = {};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    SetCursor(PtInRect(&over, cursor) && m_canvasCursor != nullptr ? m_canvasCursor
                                                                   : m_arrowCursor);
    // TRUE tells Windows that the cursor is set and ends the processing of the message.
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The combo boxes

BOOL CImageListComboBox::LoadImages() {
    // A repeated call keeps the pictures already loaded.
    if (m_images.GetSafeHandle() != nullptr)
        return TRUE;
    const ResBlob* strip = FindBlobResource(AfxGetResourceHandle(), RES_BITMAP, IDB_PATTERN_TOOLS);
    if (strip == nullptr || !m_images.Create(16, 16, ILC_COLOR24 | ILC_MASK, kToolRows, 0))
        return FALSE;
    // A list with too few pictures is deleted, so the handle is null again and a later call can
    // retry rather than take it as loaded.
    if (m_images.AddStrip(strip->data, strip->size, RGB(192, 192, 192)) < kToolRows) {
        m_images.DeleteImageList();
        return FALSE;
    }
    return TRUE;
}

void CImageListComboBox::AddTools() {
    for (int row = 0; row < kToolRows; ++row) {
        // The row shows its drawn picture, which holds the text.
        const int index = AddString("");
        // DrawItem and OnToolChange read the tool from the item data; a row that could not be
        // added is skipped.
        if (index >= 0)
            SetItemData(index, static_cast<DWORD_PTR>(PATTERN_TOOL_PEN + row));
    }
}

void CImageListComboBox::MeasureItem(MEASUREITEMSTRUCT* measure) {
    // Leaves at least 20 pixels, which is the 16-pixel picture with 2 above and below. A text
    // height of 13 gives 17 and so still 20.
    measure->itemHeight = static_cast<UINT>(std::max(TextHeight() + 4, 20));
}

void CImageListComboBox::DrawItem(DRAWITEMSTRUCT* draw) {
    const int tool = static_cast<int>(draw->itemData);
    if (tool < PATTERN_TOOL_PEN || tool > PATTERN_TOOL_ELLIPSE)
        return;
    const int row = tool - PATTERN_TOOL_PEN;
    // The text ids must run on from the first in the order of the tool constants, as must the
    // pictures in the strip, because the row number selects both. The picture is drawn afterwards,
    // since this call fills the whole row.
    DrawRowText(draw, kToolImageWidth, 22, IDS_PATTERN_TOOL_FIRST + static_cast<UINT>(row));
    const RECT& item = draw->rcItem;
    const POINT at = {item.left + 2, item.top + (item.bottom - item.top - 16) / 2};
    m_images.Draw(draw->hDC, row, at, ILD_TRANSPARENT);
}

// Call it once the rows are in place. The entries are at least 60 pixels wide even in a very
// narrow box.
void CImageListComboBox::RenderRows() {
    MEASUREITEMSTRUCT measure = {};
    MeasureItem(&measure);
    CRect box;
    GetClientRect(&box);
    RenderComboEntries(
        m_hWnd, std::max(box.Width() - 24, 60), static_cast<int>(measure.itemHeight),
        [](void* combo, DRAWITEMSTRUCT* draw) {
            // The callback captures nothing; the control reaches it through the untyped pointer
            // passed as the last argument.
            static_cast<CImageListComboBox*>(combo)->DrawItem(draw);
        },
        this);
}

void CPatternComboBox::AddInks() {
    // The rows show their drawn pictures, which hold the texts.
    for (int row = 0; row < 2; ++row) {
        // Row 0 is black and row 1 white. DrawItem, OnInkChange and the first selection in
        // OnInitDialog rely on this order.
        const int index = AddString("");
        if (index >= 0)
            SetItemData(index, static_cast<DWORD_PTR>(row));
    }
}

void CPatternComboBox::MeasureItem(MEASUREITEMSTRUCT* measure) {
    // At least 16 pixels: the 14-pixel swatch with one pixel above and below.
    measure->itemHeight = static_cast<UINT>(std::max(TextHeight() + 2, 16));
}

void CPatternComboBox::DrawItem(DRAWITEMSTRUCT* draw) {
    const auto row = static_cast<int>(draw->itemData);
    if (row < 0 || row > 1)
        return;
    DrawRowText(draw, kInkImageWidth, 19, row == 0 ? IDS_PATTERN_INK_BLACK : IDS_PATTERN_INK_WHITE);
    const RECT& item = draw->rcItem;
    const int top = item.top + (item.bottom - item.top - 14) / 2;
    RECT swatch = {item.left + 1, top, item.left + 15, top + 14};
    const GdiObjectPtr frame(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
    FrameRect(draw->hDC, &swatch, frame.get());
    // Shrinking by one pixel on each side leaves 12 x 12 for the ink inside the frame, which keeps
    // white visible on a light row.
    InflateRect(&swatch, -1, -1);
    const GdiObjectPtr ink(CreateSolidBrush(row == 0 ? PATTERN_INK_BLACK : PATTERN_INK_WHITE));
    FillRect(draw->hDC, &swatch, ink.get());
}

void CPatternComboBox::RenderRows() {
    MEASUREITEMSTRUCT measure = {};
    MeasureItem(&measure);
    CRect box;
    GetClientRect(&box);
    RenderComboEntries(
        m_hWnd, std::max(box.Width() - 24, 60), static_cast<int>(measure.itemHeight),
        [](void* combo, DRAWITEMSTRUCT* draw) {
            static_cast<CPatternComboBox*>(combo)->DrawItem(draw);
        },
        this);
}

// ---------------------------------------------------------------------------------------------
// The dialog

BEGIN_MESSAGE_MAP(CPatternEditDlg, CDialog)
ON_CBN_SELCHANGE(IDC_PATTERN_TOOL, OnToolChange)
ON_CBN_SELCHANGE(IDC_PATTERN_INK, OnInkChange)
ON_BN_CLICKED(IDC_PATTERN_LOAD, OnLoad)
ON_BN_CLICKED(IDC_PATTERN_SAVE, OnSave)
END_MESSAGE_MAP()

CPatternEditDlg::CPatternEditDlg(CWnd* parent, COLORREF startColor)
    : CDialog(IDD_PATTERN_EDIT, parent), m_startColor(startColor & 0xFFFFFF) {
    // A new pattern paints every pixel.
    std::memset(m_pattern, 0xFF, sizeof m_pattern);
    // Keeps the word form equal to the bytes set above until GetPattern rebuilds it.
    for (uint32_t& row : m_fillPattern.rows)
        row = 0xFFFFFFFFu;
}

// Only ties the controls to their members. The values are moved by hand in OnInitDialog and OnOK.
void CPatternEditDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PATTERN_TOOL, m_toolCombo);
    DDX_Control(dx, IDC_PATTERN_INK, m_inkCombo);
    DDX_Control(dx, IDC_PATTERN_CANVAS, m_canvas);
    DDX_Control(dx, IDC_PATTERN_OPACITY, m_opacityEdit);
    DDX_Control(dx, IDC_PATTERN_COLOR, m_colorSwatch);
}

BOOL CPatternEditDlg::OnInitDialog() {
    // Comes first because the controls must be attached before the lines below use them.
    CDialog::OnInitDialog();
    m_canvas.m_canvasCursor = LoadPatternToolCursor(m_canvas.m_tool);
    // Without a canvas the dialog still opens, and GetPattern then returns the pattern held in
    // m_pattern.
    if (m_canvas.CreateCanvas(PATTERN_SIDE, PATTERN_SIDE))
        m_canvas.SetPattern(m_pattern);
    (void)m_toolCombo.LoadImages(); // without its pictures the list shows the names alone
    m_toolCombo.AddTools();
    m_toolCombo.m_tool = m_canvas.m_tool;
    m_toolCombo.SetCurSel(m_canvas.m_tool - PATTERN_TOOL_PEN);
    m_toolCombo.RenderRows();
    m_inkCombo.AddInks();
    m_inkCombo.m_color = m_canvas.m_color;
    m_inkCombo.SetCurSel(m_canvas.m_color == PATTERN_INK_WHITE ? 1 : 0);
    m_inkCombo.RenderRows();
    m_opacityEdit.SetValueType(NUMERIC_INT8, 0);
    const uint32_t lowest = 0, highest = 100;
    m_opacityEdit.SetRange(&lowest, &highest);
    // The edit shows percent while m_opacity holds 0 to 255, so the initial 255 appears as 100.
    const uint32_t percent = PatternPercentFromOpacity(m_opacity);
    m_opacityEdit.SetValue(&percent);
    m_colorSwatch.SetColor(m_startColor);
    return TRUE;
}

void CPatternEditDlg::OnToolChange() {
    const int row = m_toolCombo.GetCurSel();
    // GetCurSel is negative when nothing is selected; the tool in use then stays.
    if (row < 0 || row >= kToolRows)
        return;
    const int tool = static_cast<int>(m_toolCombo.GetItemData(row));
    m_canvas.m_tool = m_toolCombo.m_tool = tool;
    // Changed together with the tool; it appears with the next cursor message over the canvas.
    m_canvas.m_canvasCursor = LoadPatternToolCursor(tool);
}

void CPatternEditDlg::OnInkChange() {
    // Any selection other than row 1, including none, means black.
    const COLORREF ink = m_inkCombo.GetCurSel() == 1 ? PATTERN_INK_WHITE : PATTERN_INK_BLACK;
    m_canvas.m_color = m_inkCombo.m_color = ink;
}

void CPatternEditDlg::OnLoad() {
    char path[260] = "";
    if (PromptOpenFileName(path, sizeof path, IDS_PATTERN_FILTER, IDS_PATTERN_FILTER_PATTERN,
                           IDS_PATTERN_OPEN_TITLE, this) == 0)
        return;
    // Read into a local buffer first, so that a failed load leaves both m_pattern and the drawing
    // as they were.
    uint8_t pattern[PATTERN_BYTES];
    // Anything but a pattern file is passed over without a word.
    if (LoadPatternFile(path, pattern) == 0)
        return;
    std::memcpy(m_pattern, pattern, sizeof m_pattern);
    m_canvas.SetPattern(m_pattern);
    // SetPattern has changed only the bitmap, so the control must be repainted here.
    m_canvas.Invalidate(FALSE);
    m_canvas.UpdateWindow();
}

void CPatternEditDlg::OnSave() {
    char path[260] = "";
    if (PromptSaveFileName(path, sizeof path, IDS_PATTERN_FILTER, IDS_PATTERN_FILTER_PATTERN,
                           IDS_PATTERN_SAVE_TITLE, this) == 0)
        return;
    uint8_t pattern[PATTERN_BYTES];
    // Saves what is on the canvas, because m_pattern does not follow the strokes drawn since it
    // was last set.
    if (!m_canvas.GetPattern(pattern))
        return;
    // A failed save leaves the old file as it was; the dialog stays as it is.
    (void)SavePatternFile(path, pattern);
}

void CPatternEditDlg::OnOK() {
    // An invalid entry keeps the dialog open and m_opacity unchanged. The base call, which closes
    // the dialog, comes last, while the edit can still be read.
    if (!m_opacityEdit.Validate())
        return;
    uint32_t percent = 0;
    m_opacityEdit.GetValue(&percent);
    m_opacity = PatternOpacityFromPercent(percent);
    CDialog::OnOK();
}

void CPatternEditDlg::GetColorValue(ColorValue* value) const {
    if (value == nullptr)
        return;
    const COLORREF color = m_colorSwatch.GetColor();
    *value = ColorValue{};
    // Plain RGB without a palette; the blue component goes into the field named value.
    value->model = PIXEL_RGB;
    value->bits = 8;
    value->palette = nullptr;
    value->paletteCount = 0;
    value->red = GetRValue(color);
    value->green = GetGValue(color);
    value->value = GetBValue(color);
    value->alpha = 255;
}

// The bitmap belongs to the dialog object and not to its window, so the drawing can still be read
// after the dialog has closed. The returned pointer is to a member: it lasts as long as the dialog
// object, and the next call overwrites its contents.
const FillPattern* CPatternEditDlg::GetPattern() {
    uint8_t pattern[PATTERN_BYTES];
    if (m_canvas.GetPattern(pattern))
        std::memcpy(m_pattern, pattern, sizeof m_pattern);
    for (int row = 0; row < PATTERN_SIDE; ++row) {
        const uint8_t* p = m_pattern + row * 4;
        // Byte 0 supplies the lowest bits, so bit x stays column x: the bytes 01 00 00 80 give
        // 0x80000001, columns 0 and 31. Shifting gives the same word whatever the machine's byte
        // order.
        m_fillPattern.rows[row] =
            uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    return &m_fillPattern;
}
