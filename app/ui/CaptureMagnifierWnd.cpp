/*
 * Shows and moves a small child window that enlarges the pixels around the cursor. Create stores
 * the source DC, the parent and the font before it makes the window, because OnCreate works out
 * the size and layout from the parent's client area and that font. After that, Update records the
 * cursor position in m_last, lets Reposition get out of the cursor's way and forces a paint.
 * OnPaint composes the picture off screen, and DrawContents adds the enlarged square, the text and
 * the swatch for m_last. Mouse moves that land on the magnifier are sent on to the parent in the
 * parent's coordinates.
 */
#include "app/ui/CaptureMagnifierWnd.h"

#include "core/ui/GdiHelpers.h"
#include "platform/framework/OffscreenDc.h"
#include "platform/framework/WinApp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kMagnifierClass[] = "orvalixZoomView";
// Used both to measure the text height in OnCreate and to build the text in DescribePixel. A red
// pixel at (100,200) gives "(100,200) (255,0,0)".
constexpr char kTextFormat[] = "(%d,%d) (%d,%d,%d)";
// The zoom square starts at 26: a 2-pixel border, this strip and a 4-pixel gap. OnCreate holds
// that sum as plain numbers, so a new height must be carried over there.
constexpr int kStripHeight = 20;

} // namespace

BEGIN_MESSAGE_MAP(CCaptureMagnifierWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

BOOL CCaptureMagnifierWnd::Create(CWnd* parent, HDC source) {
    WNDCLASS existing;
    // Registering a class name twice fails, so a later magnifier finds the class here and skips
    // the registration.
    if (!GetClassInfo(AfxGetInstanceHandle(), kMagnifierClass, &existing)) {
        WNDCLASS wc = {};
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kMagnifierClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    // These are set before CWnd::Create because WM_CREATE arrives inside that call, and OnCreate
    // reads m_parent and m_font.
    m_source = source;
    m_parent = parent;
    m_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    RECT empty = {0, 0, 0, 0};
    // Made empty and without WS_VISIBLE: OnCreate gives the window its size, and the Reposition
    // below shows it.
    if (!CWnd::Create(kMagnifierClass, "", WS_CHILD, empty, parent, ID_CAPTURE_MAGNIFIER))
        return FALSE;
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    ::ScreenToClient(parent->m_hWnd, &cursor);
    Reposition(cursor.x, cursor.y);
    return TRUE;
}

int CCaptureMagnifierWnd::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    SIZE text = {0, 0};
    {
        DcPtr dc(CreateCompatibleDC(nullptr));
        HGDIOBJ oldFont = SelectObject(dc.get(), m_font);
        char widest[64];
        std::snprintf(widest, sizeof widest, kTextFormat, 9999, 9999, 255, 255, 255);
        GetTextExtentPoint32(dc.get(), widest, static_cast<int>(std::strlen(widest)), &text);
        SelectObject(dc.get(), oldFont);
    }
    RECT parentClient = {0, 0, 0, 0};
    if (m_parent != nullptr)
        m_parent->GetClientRect(&parentClient);
    m_screenWidth = parentClient.right;
    m_screenHeight = parentClient.bottom;
    // The window is kept within a quarter of the parent each way, less its margins and text. With
    // a 1920x1080 parent and text 13 high, byWidth is (480 - 12) / 8 = 58 and byHeight is (270 -
    // 13 - 36) / 8 = 27.
    const int byWidth = (m_screenWidth / 4 - 12) / MAGNIFIER_FACTOR;
    const int byHeight = (m_screenHeight / 4 - text.cy - 36) / MAGNIFIER_FACTOR;
    // The cell count must be odd so that one cell is the centre. The smaller value, 27, gives
    // m_half 13, so 27 cells, a side of 216 and a window of 228 by 265. A tiny or empty parent
    // still gets m_half 1, which is three cells.
    m_half = std::clamp((std::min(byWidth, byHeight) - 1) / 2, 1, 96);
    const int side = (2 * m_half + 1) * MAGNIFIER_FACTOR;
    const int width = side + 12, height = text.cy + side + 36;
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_corner = 0;
    m_textRect = {6, height - text.cy - 6, width - 6, height - 6};
    m_zoomRect = {(width - side) / 2, 26, (width - side) / 2 + side, 26 + side};
    return 0;
}

void CCaptureMagnifierWnd::Reposition(int x, int y) {
    if (m_hWnd == nullptr || m_parent == nullptr)
        return;
    RECT own;
    GetWindowRect(&own);
    ::ScreenToClient(m_parent->m_hWnd, reinterpret_cast<POINT*>(&own.left));
    ::ScreenToClient(m_parent->m_hWnd, reinterpret_cast<POINT*>(&own.right));
    // Sharing a column or a row with the window already counts as near; the cursor need not be
    // over it.
    const bool near = (x >= own.left && x < own.right) || (y >= own.top && y < own.bottom);
    const bool visible = IsWindowVisible() != FALSE;
    if (visible && !near)
        return;
    const bool upper = 2 * y <= m_screenHeight;
    const bool left = 2 * x <= m_screenWidth;
    // Names the cursor's quarter, not the window's: 2 for the upper half plus 1 for the left. On a
    // 1920x1080 parent a cursor at (100,100) gives 3 and sends a near window of 228 by 265 to
    // (1692,815).
    m_corner = (upper ? 2 : 0) | (left ? 1 : 0);
    // The opposite quarter's corner.
    const int width = own.right - own.left, height = own.bottom - own.top;
    const int toX = left ? m_screenWidth - width : 0;
    const int toY = upper ? m_screenHeight - height : 0;
    if (visible)
        ShowWindow(SW_HIDE);
    // A hidden window that is not in the cursor's way is shown where it stands. Neither branch
    // activates it, so the focus stays where it was.
    if (near)
        SetWindowPos(nullptr, toX, toY, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    else
        ShowWindow(SW_SHOWNA);
}

void CCaptureMagnifierWnd::Update(int x, int y) {
    // Stored first because UpdateWindow paints before it returns, and OnPaint takes the position
    // from here.
    m_last = {x, y};
    Reposition(x, y);
    // Only the enlarged square and the text change with the mouse.
    InvalidateRect(&m_zoomRect, FALSE);
    InvalidateRect(&m_textRect, FALSE);
    UpdateWindow();
}

POINT CCaptureMagnifierWnd::Clamped(int x, int y) const {
    // The inner max keeps the upper bound from falling below 0 while the size is 0, since
    // std::clamp needs its bounds in order. On a 1920-wide screen, x = 1920 becomes 1919.
    return {std::clamp(x, 0, std::max(0, m_screenWidth - 1)),
            std::clamp(y, 0, std::max(0, m_screenHeight - 1))};
}

std::string CCaptureMagnifierWnd::DescribePixel(int x, int y) const {
    const POINT p = Clamped(x, y);
    const COLORREF colour = m_source != nullptr ? GetPixel(m_source, p.x, p.y) : 0;
    char text[64];
    std::snprintf(text, sizeof text, kTextFormat, static_cast<int>(p.x), static_cast<int>(p.y),
                  GetRValue(colour), GetGValue(colour), GetBValue(colour));
    return text;
}

// Draws at the rectangles OnCreate laid out and puts the DC's font, text colour and background
// mode back afterwards. The background must be filled beforehand, as OnPaint does, because the
// gaps around the square and inside the swatch's frame are not painted here.
void CCaptureMagnifierWnd::DrawContents(HDC dc, int x, int y) {
    const POINT p = Clamped(x, y);
    // The source square, cut where it leaves the screen; the destination cut by a cell for
    // every pixel cut away.
    int left = p.x - m_half, top = p.y - m_half, right = p.x + m_half + 1,
        bottom = p.y + m_half + 1;
    // With m_half 13 and p.x = 5, left is -8 and right is 19. The target loses 8 * 8 = 64 pixels
    // on its left, and the remaining 152 hold 19 source columns, still 8 pixels each.
    RECT target = m_zoomRect;
    if (left < 0)
        target.left += -left * MAGNIFIER_FACTOR, left = 0;
    if (top < 0)
        target.top += -top * MAGNIFIER_FACTOR, top = 0;
    if (right > m_screenWidth)
        target.right -= (right - m_screenWidth) * MAGNIFIER_FACTOR, right = m_screenWidth;
    if (bottom > m_screenHeight)
        target.bottom -= (bottom - m_screenHeight) * MAGNIFIER_FACTOR, bottom = m_screenHeight;
    CDC wrapper;
    wrapper.Attach(dc);
    FillRectExcept(&wrapper, &m_zoomRect, &target, RGB(0, 0, 0));
    // The DC belongs to the caller, so the wrapper lets go of it before going out of scope.
    wrapper.Detach();
    if (m_source != nullptr && right > left && bottom > top)
        StretchBlt(dc, target.left, target.top, target.right - target.left,
                   target.bottom - target.top, m_source, left, top, right - left, bottom - top,
                   SRCCOPY);
    // Measured from the whole square, not from the cut target, so the frame stays on the cursor's
    // pixel at the screen's edges too.
    const RECT centre = {m_zoomRect.left + m_half * MAGNIFIER_FACTOR,
                         m_zoomRect.top + m_half * MAGNIFIER_FACTOR,
                         m_zoomRect.left + (m_half + 1) * MAGNIFIER_FACTOR,
                         m_zoomRect.top + (m_half + 1) * MAGNIFIER_FACTOR};
    const GdiObjectPtr red(CreateSolidBrush(RGB(255, 0, 0)));
    FrameRect(dc, &centre, red.get());

    const COLORREF colour = m_source != nullptr ? GetPixel(m_source, p.x, p.y) : 0;
    const std::string text = DescribePixel(p.x, p.y);
    const int h = m_textRect.bottom - m_textRect.top;
    RECT swatch = {m_textRect.right - h, m_textRect.top, m_textRect.right, m_textRect.bottom};
    const GdiObjectPtr frame(CreateSolidBrush(GetSysColor(COLOR_BTNTEXT)));
    FrameRect(dc, &swatch, frame.get());
    RECT inside = {swatch.left + 2, swatch.top + 2, swatch.right - 2, swatch.bottom - 2};
    FillSolidRect(dc, &inside, colour);
    RECT label = {m_textRect.left, m_textRect.top, swatch.left - 4, m_textRect.bottom};
    FillSolidRect(dc, &label, GetSysColor(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(dc, m_font);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &label,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, oldText);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

void CCaptureMagnifierWnd::OnPaint() {
    CPaintDC paint(this);
    RECT client;
    GetClientRect(&client);
    // The whole picture is composed even when Update invalidated just two rectangles; the paint DC
    // clips what reaches the window.
    COffscreenDC dc(&paint, client.right, client.bottom, nullptr);
    const RECT inner = {client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    FillRectExcept(&dc, &client, &inner, GetSysColor(COLOR_ACTIVECAPTION));
    const RECT strip = {inner.left, inner.top, inner.right, inner.top + kStripHeight};
    FillGradientRect(dc.GetSafeHdc(), -1, &strip, 0x968C14, 0xC8B41E, TRUE);
    const RECT rest = {inner.left, strip.bottom, inner.right, inner.bottom};
    FillSolidRect(dc.GetSafeHdc(), &rest, GetSysColor(COLOR_BTNFACE));
    DrawContents(dc.GetSafeHdc(), m_last.x, m_last.y);
}

void CCaptureMagnifierWnd::OnMouseMove(UINT flags, CPoint point) {
    // The selector keeps following the mouse over the magnifier.
    POINT p = point;
    ::ClientToScreen(m_hWnd, &p);
    if (m_parent != nullptr) {
        ::ScreenToClient(m_parent->m_hWnd, &p);
        // The coordinates travel as 16-bit values, so a position left of or above the parent must
        // be read back as signed: -5 is sent as 0xFFFB.
        m_parent->SendMessage(WM_MOUSEMOVE, flags,
                              MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    }
}
