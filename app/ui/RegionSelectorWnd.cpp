/*
 * Shows a frozen copy of the screen in a full-screen window and collects points on it until the
 * choice is complete. Start takes the copy and then shows the window; mouse and key handlers feed
 * MoveTo, which repaints the changed area, and AddPoint, which stores fixed points. Every ending
 * goes through Finish, which notifies the owner synchronously, so the owner must read the result
 * during that message, before the window and this object go. The window sits at (0,0) without a
 * border, so client and screen coordinates are equal and mouse points mix with cursor positions.
 */
#include "app/ui/RegionSelectorWnd.h"

#include "app/ui/CaptureHelpers.h"
#include "app/ui/ErrorReport.h"
#include "core/ErrorCodes.h"
#include "inputmon/InputMonitor.h"
#include "platform/framework/ScreenCapture.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinInput.h"
#include "processing/RectHelpers.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr char kSelectorClass[] = "orvalixSnagRegion";
// The monitor's mode that also takes the keyboard, so the selector hears keys while another
// program is active.
constexpr unsigned long kKeyboardMode = 10;

// What GetSelection answers for a command that chooses no area.
constexpr uint32_t kNoAreaCommand = 22;
// The low word of WM_ACTIVATE's wParam when the window is losing activation.
constexpr WORD kInactive = 0;

CRegionSelectorWnd* g_selector = nullptr;

// The right and bottom edges are the larger coordinates themselves, so callers widen the result
// before using it as a RECT with exclusive edges.
RECT Normalised(POINT a, POINT b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Grows into to the union of both. An empty rectangle on either side counts as nothing, so
// starting from {0,0,0,0} does not stretch the result to the screen's origin.
void Include(RECT& into, const RECT& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    if (into.right <= into.left || into.bottom <= into.top) {
        into = rect;
        return;
    }
    into = {std::min(into.left, rect.left), std::min(into.top, rect.top),
            std::max(into.right, rect.right), std::max(into.bottom, rect.bottom)};
}

} // namespace

BEGIN_MESSAGE_MAP(CRegionSelectorWnd, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_KEYDOWN()
ON_MESSAGE(WM_ACTIVATE, OnActivateMessage)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CRegionSelectorWnd::CRegionSelectorWnd() {
    // The latest selector becomes the current one; the destructor clears the pointer only if it
    // still names the object being destroyed.
    g_selector = this;
}

CRegionSelectorWnd::~CRegionSelectorWnd() {
    (void)picUninstallInputMonitor(); // harmless when it never ran
    // The screen's bitmap leaves the DC before either goes.
    if (m_frozen != nullptr && m_oldBitmap != nullptr)
        SelectObject(m_frozen.get(), m_oldBitmap);
    // Members are destroyed in reverse order of declaration, which would free m_screen before
    // m_frozen, so the DC is released here first.
    m_frozen.reset();
    if (m_cursor != nullptr)
        DestroyCursor(m_cursor);
    if (g_selector == this)
        g_selector = nullptr;
}

CRegionSelectorWnd* CRegionSelectorWnd::Current() {
    return g_selector;
}

BOOL CRegionSelectorWnd::Start(CWnd* owner, UINT command, HCURSOR cursor, POINT cursorPosition) {
    m_owner = owner;
    m_command = command;
    WNDCLASS existing;
    // A class name can be registered only once per module, so a second selector must find the
    // class rather than register it again.
    if (!GetClassInfo(AfxGetInstanceHandle(), kSelectorClass, &existing)) {
        WNDCLASS wc = {};
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.lpszClassName = kSelectorClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return FALSE;
    m_width = GetDeviceCaps(screen, HORZRES);
    m_height = GetDeviceCaps(screen, VERTRES);
    m_frozen.reset(CreateCompatibleDC(screen));
    m_screen.reset(m_frozen != nullptr ? CreateCompatibleBitmap(screen, m_width, m_height)
                                       : nullptr);
    BOOL copied = FALSE;
    if (m_screen != nullptr) {
        m_oldBitmap = SelectObject(m_frozen.get(), m_screen.get());
        // The copy is made before this window is shown, so the selector never appears in its own
        // picture. BitBlt from the screen leaves out the mouse cursor, which is why it is drawn in
        // separately.
        copied = BitBlt(m_frozen.get(), 0, 0, m_width, m_height, screen, 0, 0, SRCCOPY);
        DrawCursorAt(m_frozen.get(), cursor, &cursorPosition);
    }
    ReleaseDC(nullptr, screen);
    if (!copied)
        return FALSE;
    LOGBRUSH hollow = {BS_NULL, 0, 0};
    // The hollow brush keeps Ellipse to its outline; with a filled brush the R2_NOT drawing would
    // invert the inside as well.
    m_hollow.reset(CreateBrushIndirect(&hollow));
    // The selector stands alone rather than owned by the frame: the frame may be hidden for the
    // capture, and a window manager keeps the windows of a hidden owner out of sight too.
    if (!CreateEx(WS_EX_TOPMOST, kSelectorClass, "", WS_POPUP, 0, 0, m_width, m_height, nullptr,
                  nullptr))
        return FALSE;
    m_cursor =
        LoadCursor(AfxGetResourceHandle(),
                   MAKEINTRESOURCE(command == ID_CAPTURE_COLOR ? IDC_PICK_COLOR : IDC_SELECT_AREA));
    SetWindowCursor(m_hWnd, m_cursor);
    if (owner == nullptr || !owner->IsWindowVisible())
        (void)picInstallInputMonitor(m_hWnd, kKeyboardMode); // without it the keys come by focus
    (void)m_magnifier.Create(this, m_frozen.get());          // the selection works without it
    // The window becomes visible only now, with the frozen copy ready for the first paint.
    // SWP_NOZORDER makes the null insert-after argument ignored and so keeps the topmost place.
    SetWindowPos(nullptr, 0, 0, m_width, m_height, SWP_NOZORDER | SWP_SHOWWINDOW);
    SetForegroundWindow(m_hWnd);
    SetFocus();
    return TRUE;
}

// Turns the monitor's key message into an ordinary key message, so that OnKeyDown serves both
// routes. Bit 31 of lParam is the transition state, set when a key is released. The test for zero
// keeps WM_NULL, which is also 0, from being taken for a key while no message number is known.
LRESULT CRegionSelectorWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    unsigned int mouseMessage = 0, keyMessage = 0;
    picGetMsgs(&mouseMessage, &keyMessage);
    if (message == keyMessage && keyMessage != 0)
        message = (static_cast<uint32_t>(lParam) & 0x80000000u) != 0 ? WM_KEYUP : WM_KEYDOWN;
    return CWnd::WindowProc(message, wParam, lParam);
}

// Keys that come by focus reach only the window that holds it, so focus is taken on activation if
// the default handling left it elsewhere. On deactivation it is left alone.
LRESULT CRegionSelectorWnd::OnActivateMessage(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = DefWindowProc(WM_ACTIVATE, wParam, lParam);
    if (LOWORD(wParam) != kInactive && ::GetFocus() != m_hWnd)
        SetFocus();
    return result;
}

// Each press fixes a point and the release fixes none: a rectangle takes two clicks, say at
// (10,10) and (60,40), not one drag. For a freehand outline the held button makes MoveTo add
// points.
void CRegionSelectorWnd::OnLButtonDown(UINT, CPoint point) {
    m_buttonDown = true;
    AddPoint(point.x, point.y);
}

void CRegionSelectorWnd::MoveTo(POINT point) {
    if (m_finished)
        return;
    if (m_magnifier.m_hWnd != nullptr)
        m_magnifier.Update(point.x, point.y);
    // The old shape's bounds are taken before m_mouse changes and joined with the new ones below.
    // With only the new bounds, the parts of the band that moved away would stay on the screen.
    RECT dirty = ShapeBounds();
    m_mouse = point;
    if (m_command == ID_CAPTURE_FREEHAND && m_buttonDown) {
        AddPoint(point.x, point.y);
        if (m_hWnd == nullptr || m_finished)
            return;
    }
    Include(dirty, ShapeBounds());
    // The bounds are empty before the first point, so plain mouse movement repaints nothing.
    // UpdateWindow paints at once, so the band keeps up with the mouse.
    if (dirty.right > dirty.left) {
        InvalidateRect(&dirty, FALSE);
        UpdateWindow();
    }
}

void CRegionSelectorWnd::OnMouseMove(UINT, CPoint point) {
    MoveTo(point);
}

// Lifting the button only pauses a freehand outline: the next press adds a point that is joined to
// the last one by a straight line.
void CRegionSelectorWnd::OnLButtonUp(UINT, CPoint) {
    m_buttonDown = false;
}

void CRegionSelectorWnd::OnRButtonUp(UINT, CPoint) {
    Finish(FALSE);
}

void CRegionSelectorWnd::OnKeyDown(UINT key, UINT repeat, UINT) {
    if (m_finished)
        return;
    const int count = std::max(1, static_cast<int>(repeat));
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    switch (key) {
    case VK_RETURN:
        // Enter fixes a point for a colour, or with Ctrl for any command, as a click would;
        // otherwise it accepts what has been chosen so far. This is how a freehand outline is
        // completed, as no number of points ends it.
        if (m_command == ID_CAPTURE_COLOR || (GetKeyState(VK_CONTROL) & 0x8000) != 0)
            AddPoint(cursor.x, cursor.y);
        else
            Finish(TRUE);
        return;
    case VK_ESCAPE:
    case VK_CANCEL:
        Finish(FALSE);
        return;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
        POINT moved = cursor;
        // A repeated key moves by its repeat count, in pixels. At x = 3, Left with a count of 5
        // gives -2, which the clamp turns into 0; at the edge itself nothing moves and the method
        // returns.
        moved.x += key == VK_LEFT ? -count : key == VK_RIGHT ? count : 0;
        moved.y += key == VK_UP ? -count : key == VK_DOWN ? count : 0;
        moved.x =
            std::clamp(moved.x, LONG{0}, static_cast<LONG>(GetSystemMetrics(SM_CXSCREEN) - 1));
        moved.y =
            std::clamp(moved.y, LONG{0}, static_cast<LONG>(GetSystemMetrics(SM_CYSCREEN) - 1));
        if (moved.x == cursor.x && moved.y == cursor.y)
            return;
        SetCursorPos(moved.x, moved.y);
        // Called directly, so that the band and magnifier follow without waiting for a mouse
        // message.
        MoveTo(moved);
        return;
    }
    default:
        return;
    }
}

void CRegionSelectorWnd::AddPoint(int x, int y) {
    if (m_finished)
        return;
    try {
        // Growing the vector can fail during a long freehand outline; the selection is then
        // reported and cancelled rather than letting the exception pass through the window
        // procedure.
        m_points.push_back(POINT{x, y});
    } catch (const std::bad_alloc&) {
        (void)ReportError(ERROR_NOT_ENOUGH_MEMORY);
        Finish(FALSE);
        return;
    }
    // One point completes a colour and two complete a rectangle or ellipse. SIZE_MAX is never
    // reached, so a freehand outline stays open.
    const size_t needed = m_command == ID_CAPTURE_COLOR      ? 1
                          : m_command == ID_CAPTURE_FREEHAND ? SIZE_MAX
                                                             : 2;
    if (m_points.size() >= needed)
        Finish(TRUE);
}

void CRegionSelectorWnd::Finish(BOOL accepted) {
    if (m_finished)
        return;
    // Set before anything is sent or destroyed, so that messages arriving meanwhile cannot finish
    // a second time. It also makes DrawShape draw nothing, which leaves the frozen copy alone in
    // the repaint below.
    m_finished = true;
    if (m_magnifier.m_hWnd != nullptr)
        m_magnifier.DestroyWindow();
    if (accepted) {
        // The capture reads the screen, which must show the frozen copy alone.
        m_labelRect = {-1, -1, -1, -1};
        Invalidate(FALSE);
        UpdateWindow();
    }
    // The handle is copied because the owner may destroy the window inside SendMessage, and
    // PostNcDestroy then deletes this object. After the message only the local copy is used to
    // find out.
    const HWND self = m_hWnd;
    if (m_owner != nullptr && m_owner->m_hWnd != nullptr)
        m_owner->SendMessage(UM_REGION_SELECTED, accepted ? 1 : 0, reinterpret_cast<LPARAM>(this));
    // The frame has read the choice; the window goes now, unless the frame's closing took it.
    if (::IsWindow(self))
        DestroyWindow();
}

// Centres the text on the band, then pushes it inside the client area. On 1920x1080 a 50x16 text
// on {100,100,200,140} lands at (125,112); on {1900,0,1920,20} the centred x of 1885 would end at
// 1935, so it becomes 1870. A text larger than the client starts at 0 and runs over the far edge.
RECT CRegionSelectorWnd::PlaceLabel(const RECT& band, SIZE text, SIZE client) {
    int x = std::max(0, static_cast<int>(band.left + band.right - text.cx) / 2);
    int y = std::max(0, static_cast<int>(band.top + band.bottom - text.cy) / 2);
    if (x + text.cx > client.cx)
        x = std::max(0, static_cast<int>(client.cx - text.cx));
    if (y + text.cy > client.cy)
        y = std::max(0, static_cast<int>(client.cy - text.cy));
    return {x, y, x + text.cx, y + text.cy};
}

RECT CRegionSelectorWnd::ShapeBounds() const {
    RECT bounds = {0, 0, 0, 0};
    if (m_points.empty() || m_mouse.x < 0 || m_finished)
        return bounds;
    // Only the line from the last fixed point to the mouse can change in a freehand outline. The
    // margin covers the end pixels: (10,10) to (14,12) gives {9,9,16,14}.
    if (m_command == ID_CAPTURE_FREEHAND) {
        RECT line = Normalised(m_points.back(), m_mouse);
        line.right += 2, line.bottom += 2, line.left -= 1, line.top -= 1;
        return line;
    }
    RECT band = Normalised(m_points.front(), m_mouse);
    band.right += 1, band.bottom += 1;
    Include(bounds, band);
    // The label may sit anywhere the band's size puts it: its widest text, centred.
    SIZE widest = {0, 0};
    // This runs outside painting, so a temporary memory DC does the measuring.
    const DcPtr dc(CreateCompatibleDC(nullptr));
    GetTextExtentPoint32(dc.get(), "99999x99999", 11, &widest);
    Include(bounds, PlaceLabel(band, widest, SIZE{m_width, m_height}));
    // The label drawn last must be repainted too, or its remains would stay when the new one is
    // narrower or elsewhere. When none shows, the rectangle is empty and adds nothing.
    Include(bounds, m_labelRect);
    return bounds;
}

void CRegionSelectorWnd::DrawBandRect(HDC dc, const RECT& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (m_command == ID_CAPTURE_ELLIPSE) {
        const int oldRop = SetROP2(dc, R2_NOT);
        HGDIOBJ oldBrush = SelectObject(dc, m_hollow.get());
        Ellipse(dc, rect.left, rect.top, rect.right, rect.bottom);
        SelectObject(dc, oldBrush);
        SetROP2(dc, oldRop);
    } else {
        // Each border pixel must be inverted exactly once, since a second inversion would restore
        // it. The rows own the corners and the columns take the rest: for 4x3 that is 4 + 4 + 1 +
        // 1 = 10 pixels. The height and width tests keep a band one pixel thick from being
        // inverted twice and vanishing.
        PatBlt(dc, rect.left, rect.top, w, 1, DSTINVERT);
        if (h > 1)
            PatBlt(dc, rect.left, rect.bottom - 1, w, 1, DSTINVERT);
        if (h > 2) {
            PatBlt(dc, rect.left, rect.top + 1, 1, h - 2, DSTINVERT);
            if (w > 1)
                PatBlt(dc, rect.right - 1, rect.top + 1, 1, h - 2, DSTINVERT);
        }
    }
    // Both sizes are positive here, so the longest text is 10 + 1 + 10 characters and the
    // terminator, 22 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", w, h);
    SIZE extent = {0, 0};
    GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &extent);
    // Kept for ShapeBounds, which uses it at the next move to clear this label.
    m_labelRect = PlaceLabel(rect, extent, SIZE{m_width, m_height});
    const COLORREF oldBack = SetBkColor(dc, RGB(255, 255, 0));
    const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
    const int oldMode = SetBkMode(dc, OPAQUE);
    ExtTextOut(dc, m_labelRect.left, m_labelRect.top, ETO_OPAQUE, &m_labelRect, text,
               static_cast<UINT>(std::strlen(text)), nullptr);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBack);
}

void CRegionSelectorWnd::DrawShape(HDC dc) {
    if (m_points.empty() || m_finished)
        return;
    if (m_command == ID_CAPTURE_FREEHAND) {
        const int oldRop = SetROP2(dc, R2_NOT);
        Polyline(dc, m_points.data(), static_cast<int>(m_points.size()));
        if (m_mouse.x >= 0) {
            MoveToEx(dc, m_points.back().x, m_points.back().y, nullptr);
            LineTo(dc, m_mouse.x, m_mouse.y);
        }
        SetROP2(dc, oldRop);
        return;
    }
    if (m_mouse.x < 0)
        return;
    RECT band;
    RectFromPoints(&band, m_points.front().x, m_points.front().y, m_mouse.x, m_mouse.y);
    DrawBandRect(dc, band);
}

// First restores the frozen pixels, then inverts the shape over them, so inversion always starts
// from the original picture. The whole shape is drawn each time, but the paint DC clips to the
// update region, so parts already on the screen are not inverted back.
void CRegionSelectorWnd::OnPaint() {
    CPaintDC paint(this);
    const RECT& area = paint.m_ps.rcPaint;
    BitBlt(paint.GetSafeHdc(), area.left, area.top, area.right - area.left, area.bottom - area.top,
           m_frozen.get(), area.left, area.top, SRCCOPY);
    m_labelRect = {-1, -1, -1, -1};
    DrawShape(paint.GetSafeHdc());
}

// Reports the background as erased; OnPaint covers the whole update area, and erasing first would
// only flicker.
BOOL CRegionSelectorWnd::OnEraseBkgnd(CDC*) {
    return TRUE;
}

// The point count is tested before the command, so a single picked pixel yields
// ERR_CAPTURE_NO_REGION. For a rectangle *region stays null. A region handed out belongs to the
// caller; if none is asked for, shape frees it on return.
uint32_t CRegionSelectorWnd::GetSelection(RECT* rect, HRGN* region) const {
    if (region != nullptr)
        *region = nullptr;
    if (m_points.size() < 2)
        return ERR_CAPTURE_NO_REGION;
    RECT area;
    GdiObjectPtr shape;
    switch (m_command) {
    case ID_CAPTURE_RECTANGLE:
    case ID_CAPTURE_ELLIPSE:
        RectFromPoints(&area, m_points[0].x, m_points[0].y, m_points[1].x, m_points[1].y);
        if (m_command == ID_CAPTURE_ELLIPSE)
            shape.reset(CreateEllipticRgnIndirect(&area));
        break;
    case ID_CAPTURE_FREEHAND:
        BoundingRectOfPoints(&area, m_points.data(), static_cast<int>(m_points.size()));
        shape.reset(
            CreatePolygonRgn(m_points.data(), static_cast<int>(m_points.size()), ALTERNATE));
        break;
    default:
        return kNoAreaCommand;
    }
    // Moves the region from screen coordinates to the rectangle's own: with area.left = 100, a
    // region edge at 130 ends up at 30.
    if (shape != nullptr)
        OffsetRgn(shape.get(), -area.left, -area.top);
    if (rect != nullptr)
        *rect = area;
    if (region != nullptr)
        *region = shape.release();
    return 0;
}

// The -1 equals CLR_INVALID, 0xFFFFFFFF, which no RGB value can take.
COLORREF CRegionSelectorWnd::GetPickedColor() const {
    if (m_points.empty())
        return static_cast<COLORREF>(-1);
    return GetScreenPixel(m_points.front().x, m_points.front().y);
}

// The window owns its object, so a selector must be created with new and not deleted while its
// window exists.
void CRegionSelectorWnd::PostNcDestroy() {
    delete this;
}
