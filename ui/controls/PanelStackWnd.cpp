/*
 * Stacks child dialogs under clickable captions and scrolls them as one column. OnCreate makes the
 * section list, so the window must exist before sections are added. RecalcLayout measures the
 * content, decides on the scroll bar and stores caption and section rectangles in content
 * coordinates; PlaceWindows then moves the dialogs in client coordinates, shifted by the scroll
 * position. Hit testing and painting convert between the two through ScrollPosition. The mouse
 * handlers share m_hot, m_pressed and m_captured, and a click completed on one caption flips its
 * collapsed flag and lays the stack out again.
 */
#include "ui/controls/PanelStackWnd.h"

#include "core/ScopeGuard.h"
#include "platform/framework/WinApp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char kStackClass[] = "orvalixPanelStack";
// The framework's menu images are 16 pixels square; the expanding box sits in a square that
// wide at the caption's right end.
constexpr int kMenuImageSize = 16;
// Pixels moved by one line command of the scroll bar, and so by one notch of the wheel.
constexpr int kLineStep = 10;

int Height(const RECT& rect) {
    return rect.bottom - rect.top;
}

// The colours of the current style.
COLORREF BackgroundColor() {
    return GetSysColor(COLOR_BTNFACE);
}
COLORREF CaptionColor() {
    return GetSysColor(COLOR_3DSHADOW);
}
COLORREF CaptionTextColor() {
    return GetSysColor(COLOR_BTNHIGHLIGHT);
}
COLORREF HotCaptionTextColor() {
    return GetSysColor(COLOR_HOTLIGHT);
}

} // namespace

IMPLEMENT_DYNAMIC(CPanelStackWnd, CWnd)

BEGIN_MESSAGE_MAP(CPanelStackWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_TIMER()
ON_MESSAGE(WM_SETTINGCHANGE, OnSettingChange)
END_MESSAGE_MAP()

CPanelStackWnd::CPanelStackWnd() : CPanelStackWnd(0, 0, 0, 0, 0) {}

// The first four numbers are margins around the stack, not a rectangle; the spacing goes between
// sections only.
CPanelStackWnd::CPanelStackWnd(int left, int top, int right, int bottom, int spacing)
    : m_left(left), m_top(top), m_right(right), m_bottom(bottom), m_spacing(spacing) {}

CPanelStackWnd::~CPanelStackWnd() {
    // The dialogs belong to their owners; only the captions and the list are ours.
    for (int i = 0; i < GetSectionCount(); ++i)
        std::free(SectionAt(i)->caption);
    FreeArray(m_sections);
}

// The class is registered by the first stack and found again by later ones. It has no background
// brush, since painting covers the background itself. WS_VSCROLL in the style is what allows the
// stack to scroll later on.
BOOL CPanelStackWnd::Create(CWnd* parent, DWORD style, const RECT& rect, UINT id) {
    WNDCLASS existing;
    if (!GetClassInfo(AfxGetInstanceHandle(), kStackClass, &existing)) {
        WNDCLASS wc = {};
        wc.style = CS_VREDRAW | CS_HREDRAW;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kStackClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    return CWnd::Create(kStackClass, "", style, rect, parent, id);
}

// Callers such as TrackPointer pass -1 for "no section" and rely on getting null back. The pointer
// leads into the list, so do not hold it across an insertion or removal.
PanelSection* CPanelStackWnd::SectionAt(int index) const {
    return static_cast<PanelSection*>(RecordArrayAt(m_sections, index));
}

const PanelSection* CPanelStackWnd::GetSection(int index) const {
    return SectionAt(index);
}

// The caption must hold both a line of text and the expanding box, plus 2 pixels: text 13 high
// gives 16 + 2 = 18, text 20 high gives 22.
int CPanelStackWnd::MeasureCaptionHeight() {
    CClientDC dc(this);
    HGDIOBJ previous = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    const int text = dc.GetTextExtent("Ag", 2).cy;
    dc.SelectObject(previous);
    return std::max(text, kMenuImageSize) + 2;
}

int CPanelStackWnd::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // Hiding the bar clears the style bit, so whether the stack may scroll is kept apart.
    m_scrolls = (create->style & WS_VSCROLL) != 0;
    // Returning -1 makes the creation of the window fail, so a stack that was created has its
    // list.
    m_sections = CreateRecordArray(sizeof(PanelSection), 8);
    if (m_sections == nullptr)
        return -1;
    m_captionHeight = MeasureCaptionHeight();
    return 0;
}

LRESULT CPanelStackWnd::OnSettingChange(WPARAM, LPARAM) {
    m_captionHeight = MeasureCaptionHeight();
    return 0;
}

// Takes the dialog over as a child and records it in the list. With relayout 0 the dialog stays
// where it is until RecalcLayout is called, which lets a caller add several sections and lay them
// out once.
int CPanelStackWnd::AddSection(CWnd* dialog, int index, const char* caption, int collapsed,
                               int destroyOnRemove, int relayout) {
    if (m_hWnd == nullptr || m_sections == nullptr || dialog == nullptr ||
        dialog->m_hWnd == nullptr)
        return -1;
    PanelSection section = {};
    // The list's section owns the copy once it is in.
    std::unique_ptr<char, FreeDeleter> copied;
    if (caption != nullptr && caption[0] != '\0') {
        copied.reset(strdup(caption));
        if (copied == nullptr)
            return -1;
        section.caption = copied.get();
        section.captionRect = RECT{0, 0, 0, m_captionHeight};
    }
    section.dialog = dialog;
    section.collapsed = collapsed;
    section.destroyOnRemove = destroyOnRemove;
    // The layout takes only the height from this rectangle; the position and width are replaced
    // when the dialog is placed.
    dialog->GetWindowRect(&section.bodyRect);
    ScreenToClient(&section.bodyRect);
    // Read before SetParent below, as RemoveSectionAt hands the dialog back to this window.
    section.formerParent = ::GetParent(dialog->m_hWnd);
    if (index < 0 || index > m_sections->count)
        index = m_sections->count;
    const int placed = RecordArrayInsert(m_sections, index, &section);
    if (placed < 0) {
        dialog->ShowWindow(SW_HIDE);
        return -1;
    }
    // Ownership passes only after the insertion has succeeded; on the failure path above, the copy
    // is still freed here.
    copied.release();
    if (section.formerParent != m_hWnd)
        ::SetParent(dialog->m_hWnd, m_hWnd);
    // A collapsed section is shown here as well; PlaceWindows hides it at the next layout.
    if (!dialog->IsWindowVisible())
        dialog->ShowWindow(SW_SHOWNOACTIVATE);
    if (relayout)
        RecalcLayout();
    return placed;
}

// Undoes AddSection: the dialog goes back to its former parent, is hidden and, if so agreed,
// destroyed. A dialog whose window is already gone is merely dropped from the list.
int CPanelStackWnd::RemoveSectionAt(int index, int relayout) {
    PanelSection* found = SectionAt(index);
    if (found == nullptr)
        return 0;
    // A copy, because the caption pointer is still needed to free the string once the record has
    // left the list.
    const PanelSection section = *found;
    if (section.dialog != nullptr && section.dialog->m_hWnd != nullptr) {
        if (section.formerParent != m_hWnd)
            ::SetParent(section.dialog->m_hWnd, section.formerParent);
        section.dialog->ShowWindow(SW_HIDE);
        if (section.destroyOnRemove)
            section.dialog->DestroyWindow();
    }
    const std::unique_ptr<char, FreeDeleter> caption(section.caption);
    (void)RecordArrayRemove(m_sections, index); // index is a section's, so in range
    // Sections after the removed one move up by one, and the stored indices follow: removing 1
    // turns a hot 3 into 2, while removing 3 itself leaves -1.
    if (m_hot == index)
        m_hot = -1;
    else if (m_hot > index)
        --m_hot;
    if (m_pressed == index)
        m_pressed = -1;
    else if (m_pressed > index)
        --m_pressed;
    if (relayout)
        RecalcLayout();
    return 1;
}

int CPanelStackWnd::RemoveSection(CWnd* dialog, int relayout) {
    for (int i = 0; i < GetSectionCount(); ++i) {
        if (SectionAt(i)->dialog == dialog)
            return RemoveSectionAt(i, relayout);
    }
    return 0;
}

// Gives 0 while the bar is hidden, so that content and client coordinates then coincide. Layout,
// hit testing and painting all take the offset from here.
int CPanelStackWnd::ScrollPosition() const {
    if (!m_scrolls || !(GetStyle() & WS_VSCROLL))
        return 0;
    return GetScrollPos(SB_VERT);
}

// Runs in two passes: the first sums the heights to learn whether a bar is needed, the second
// assigns positions in the width that remains.
void CPanelStackWnd::RecalcLayout() {
    if (m_layoutRunning || m_hWnd == nullptr)
        return;
    // Showing the bar or changing the range can resize the client area and bring OnSize back in
    // here; the flag turns that nested call away. Each way out below has to clear it.
    m_layoutRunning = true;
    const int count = GetSectionCount();
    if (count == 0) {
        if (m_scrolls)
            ShowScrollBar(m_hWnd, SB_VERT, FALSE);
        m_contentHeight = 0;
        m_layoutRunning = false;
        // The last caption goes from the screen too.
        Invalidate(TRUE);
        return;
    }
    // Summed in 64 bits and clamped afterwards, so that very tall dialogs cannot overflow an int.
    // With margins of 4 and 4, a spacing of 6 and three sections, the sum starts at 4 + 4 + 12 =
    // 20.
    int64_t content = int64_t{m_top} + m_bottom + int64_t{m_spacing} * (count - 1);
    for (int i = 0; i < count; ++i) {
        const PanelSection* section = SectionAt(i);
        content += Height(section->captionRect);
        if (IsRectEmpty(&section->captionRect) || !section->collapsed)
            content += Height(section->bodyRect);
    }
    m_contentHeight = static_cast<int>(std::clamp<int64_t>(content, 0, INT32_MAX));

    int scroll = ScrollPosition();
    // The whole window, as if no scroll bar showed: whether one is needed decides the width.
    RECT window;
    GetWindowRect(&window);
    int clientWidth = window.right - window.left;
    const int clientHeight = window.bottom - window.top;
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    const bool needed = m_scrolls && clientHeight < m_contentHeight;
    if (needed) {
        info.nPage = static_cast<UINT>(clientHeight);
        info.nMin = 0;
        // The range includes its last value, hence the -1. For content 500 high in a window of
        // 200, the range is 0 to 499 with a page of 200, and the furthest position is 300; a
        // scroll of 350 left from taller content is pulled back to it.
        info.nMax = m_contentHeight - 1;
        scroll = std::clamp(scroll, 0, m_contentHeight - clientHeight);
        info.nPos = scroll;
        clientWidth -= GetSystemMetrics(SM_CXVSCROLL);
    } else {
        scroll = 0;
    }
    // When no bar is needed, the zeroed range and position are written too, so an old offset does
    // not come back when the bar next appears.
    if (m_scrolls) {
        SetScrollInfo(SB_VERT, &info, TRUE);
        ShowScrollBar(m_hWnd, SB_VERT, needed);
    }

    // Never left of the left margin, so a very narrow window gives captions of zero width and not
    // inverted ones.
    const int right = std::max(m_left, clientWidth - m_right);
    int y = m_top;
    for (int i = 0; i < count; ++i) {
        PanelSection* section = SectionAt(i);
        int height = 0;
        if (section->caption != nullptr) {
            section->captionRect = RECT{m_left, y, right, y + m_captionHeight};
            height += m_captionHeight;
        } else {
            SetRectEmpty(&section->captionRect);
        }
        // Without a caption there is nothing to click for expanding, so such a section shows its
        // body whatever its collapsed flag says. With a top margin of 4, a caption of 18, a body
        // of 100 and a spacing of 6, a section spans 4 to 122 and the next starts at 128;
        // collapsed, it spans 4 to 22 and the next starts at 28.
        if (section->caption == nullptr || !section->collapsed)
            height += Height(section->bodyRect);
        section->sectionRect = RECT{m_left, y, right, y + height};
        y += height + m_spacing;
    }
    PlaceWindows(scroll);
    m_layoutRunning = false;
    Invalidate(TRUE);
    UpdateWindow();
}

// Walks the sections with the same steps as the second pass of RecalcLayout, only starting higher
// by the scroll offset. The two must advance alike, or the dialogs drift away from their captions.
// With a top margin of 4 and a scroll of 40, the first caption starts at -36.
void CPanelStackWnd::PlaceWindows(int scroll) {
    RECT client;
    GetClientRect(&client);
    const int width = std::max(0, client.right - client.left - m_left - m_right);
    const int x = m_left;
    int y = m_top - scroll;
    for (int i = 0; i < GetSectionCount(); ++i) {
        PanelSection* section = SectionAt(i);
        if (section->caption != nullptr)
            y += m_captionHeight;
        CWnd* dialog = section->dialog;
        const bool alive = dialog != nullptr && dialog->m_hWnd != nullptr;
        const int height = Height(section->bodyRect);
        // The body rectangle is left alone here: its height is what the section gets back when it
        // is expanded.
        if (section->caption != nullptr && section->collapsed) {
            if (alive && dialog->IsWindowVisible())
                dialog->ShowWindow(SW_HIDE);
            y += m_spacing;
            continue;
        }
        const RECT wanted = {x, y, x + width, y + height};
        if (alive) {
            RECT now;
            dialog->GetWindowRect(&now);
            ScreenToClient(&now);
            UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
            const bool visible = dialog->IsWindowVisible() != FALSE;
            if (!visible)
                flags |= SWP_SHOWWINDOW;
            // A dialog that is visible and already in place is not touched, which spares it a
            // needless move.
            if (std::memcmp(&now, &wanted, sizeof now) != 0 || !visible)
                dialog->SetWindowPos(nullptr, x, y, width, height, flags);
        }
        section->bodyRect = wanted;
        y += height + m_spacing;
    }
}

void CPanelStackWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    RecalcLayout();
}

// A message from a scroll bar control goes back to that control; the rest handles the window's own
// bar.
void CPanelStackWnd::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    if (scrollBar != nullptr) {
        scrollBar->SendMessage(WM_VSCROLL, MAKEWPARAM(code, position), 0);
        return;
    }
    if (!(GetStyle() & WS_VSCROLL) || GetSectionCount() == 0)
        return;
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    if (!GetScrollInfo(SB_VERT, &info))
        return;
    const int page = static_cast<int>(info.nPage);
    int pos = info.nPos;
    switch (code) {
    case SB_LINEUP:
        pos -= kLineStep;
        break;
    case SB_LINEDOWN:
        pos += kLineStep;
        break;
    case SB_PAGEUP:
        pos -= page;
        break;
    case SB_PAGEDOWN:
        pos += page;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // The bar's whole track position: the message carries only 16 bits of it.
        pos = info.nTrackPos;
        break;
    case SB_TOP:
        pos = 0;
        break;
    case SB_BOTTOM:
        pos = m_contentHeight;
        break;
    default:
        return;
    }
    // Limits every command at once: SB_BOTTOM asks for the full content height and ends at that
    // height less one page.
    pos = std::clamp(pos, 0, std::max(0, m_contentHeight - page));
    if (pos == info.nPos)
        return;
    // The position is stored before the repaint, because OnPaint reads it back through
    // ScrollPosition.
    SetScrollPos(SB_VERT, pos, TRUE);
    PlaceWindows(pos);
    Invalidate(TRUE);
    UpdateWindow();
}

// Gathers small wheel movements until they make a full notch of 120. Three deltas of 50 add up to
// 150, which sends one line up and leaves 30. A message sends at most one line step. With Shift or
// Ctrl held, the wheel is reported as not handled.
BOOL CPanelStackWnd::OnMouseWheel(UINT flags, short delta, CPoint) {
    if (flags & (MK_SHIFT | MK_CONTROL))
        return FALSE;
    // A change of direction discards the remainder, so the new movement need not first work it
    // off.
    if ((m_wheel > 0 && delta < 0) || (m_wheel < 0 && delta > 0))
        m_wheel = 0;
    m_wheel += delta;
    if (m_wheel > 119 || m_wheel < -119) {
        SendMessage(WM_VSCROLL, m_wheel > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        m_wheel += m_wheel < 0 ? 120 : -120;
    }
    return TRUE;
}

// Takes a client point and adds the scroll offset, since captions are stored in content
// coordinates. Bodies, gaps and margins give -1.
int CPanelStackWnd::HitTestCaption(CPoint point) const {
    const POINT content = {point.x, point.y + ScrollPosition()};
    for (int i = 0; i < GetSectionCount(); ++i) {
        const PanelSection* section = SectionAt(i);
        if (section->caption != nullptr && PtInRect(&section->captionRect, content))
            return i;
    }
    return -1;
}

void CPanelStackWnd::RedrawCaption(int index) {
    const PanelSection* section = SectionAt(index);
    if (section == nullptr || section->caption == nullptr)
        return;
    RECT band = section->captionRect;
    // Back from content to client coordinates, which InvalidateRect expects.
    OffsetRect(&band, 0, -ScrollPosition());
    InvalidateRect(&band, FALSE);
    UpdateWindow();
}

void CPanelStackWnd::OnLButtonDown(UINT, CPoint point) {
    // Captured even when no caption is hit: TrackPointer then sees a drag that began elsewhere and
    // lights no caption on its way.
    SetCapture();
    m_captured = true;
    const int hit = HitTestCaption(point);
    if (hit >= 0) {
        SectionAt(hit)->state |= PANEL_SECTION_PRESSED;
        m_pressed = hit;
        RedrawCaption(hit);
    }
}

void CPanelStackWnd::OnLButtonUp(UINT, CPoint point) {
    if (!m_captured)
        return;
    ReleaseCapture();
    m_captured = false;
    if (m_pressed < 0)
        return;
    // The press is ended before the layout runs, so messages handled meanwhile do not find it
    // still active.
    const int pressed = m_pressed;
    m_pressed = -1;
    PanelSection* section = SectionAt(pressed);
    if (section == nullptr)
        return;
    section->state &= ~PANEL_SECTION_PRESSED;
    // The section toggles only if the button comes up on the caption where it went down; moving
    // off before letting go cancels the click.
    if (HitTestCaption(point) == pressed) {
        section->collapsed = !section->collapsed;
        RecalcLayout();
    }
    RedrawCaption(pressed);
}

// Keeps at most one caption hot. During a press only the pressed caption can be hot, and only
// while the pointer is over it; otherwise the highlight moves from the old caption to the one
// under the pointer.
void CPanelStackWnd::TrackPointer(CPoint point) {
    if (m_captured && m_pressed < 0)
        return;
    const int hit = HitTestCaption(point);
    if (m_pressed >= 0) {
        PanelSection* section = SectionAt(m_pressed);
        const bool over = hit == m_pressed;
        if (over != ((section->state & PANEL_SECTION_HOT) != 0)) {
            section->state ^= PANEL_SECTION_HOT;
            RedrawCaption(m_pressed);
        }
        return;
    }
    if (hit == m_hot)
        return;
    if (PanelSection* old = SectionAt(m_hot)) {
        old->state &= ~PANEL_SECTION_HOT;
        RedrawCaption(m_hot);
    }
    m_hot = hit;
    if (PanelSection* now = SectionAt(hit)) {
        now->state |= PANEL_SECTION_HOT;
        RedrawCaption(hit);
        // One timer serves however many captions the pointer crosses; m_hoverTimer prevents a
        // second start until OnTimer has stopped it.
        if (!m_hoverTimer && SetTimer(PANEL_HOVER_TIMER, 100) != 0)
            m_hoverTimer = 1;
    }
}

void CPanelStackWnd::OnMouseMove(UINT, CPoint point) {
    TrackPointer(point);
}

void CPanelStackWnd::OnTimer(UINT_PTR id) {
    if (id != PANEL_HOVER_TIMER) {
        CWnd::OnTimer(id);
        return;
    }
    POINT pointer;
    GetCursorPos(&pointer);
    ScreenToClient(&pointer);
    RECT client;
    GetClientRect(&client);
    bool overBody = false;
    for (int i = 0; i < GetSectionCount() && !overBody; ++i) {
        const PanelSection* section = SectionAt(i);
        // Body rectangles are in client coordinates already, so the pointer is compared without
        // the scroll offset.
        if (section->dialog != nullptr && section->dialog->m_hWnd != nullptr &&
            section->dialog->IsWindowVisible() && PtInRect(&section->bodyRect, pointer))
            overBody = true;
    }
    // The dialogs take the mouse messages over their bodies, so the stack no longer sees the
    // pointer move there: the timer clears the hot caption instead.
    if (PtInRect(&client, pointer) && !overBody)
        return;
    KillTimer(PANEL_HOVER_TIMER);
    m_hoverTimer = 0;
    TrackPointer(CPoint(pointer.x, pointer.y));
}

BOOL CPanelStackWnd::OnEraseBkgnd(CDC*) {
    return TRUE; // OnPaint fills every pixel
}

// Draws in content coordinates and so depends on the viewport origin and the font that OnPaint has
// set.
void CPanelStackWnd::DrawCaption(CDC* dc, const PanelSection& section) {
    RECT band = section.captionRect;
    dc->FillSolidRect(&band, CaptionColor());
    // The expanding box: a square with a minus, and a vertical stroke while closed.
    RECT boxArea = {std::max(band.left, band.right - kMenuImageSize), band.top, band.right,
                    band.bottom};
    // At most 9 pixels, less in a tight caption, and no box below 5. In an area 16 wide and 18
    // high the box sits 3 in and 4 down, and its strokes are 5 long and cross at offset 4, the
    // exact middle of 9.
    const int side = std::min<int>(9, std::min(boxArea.right - boxArea.left, Height(band)));
    if (side >= 5) {
        const int bx = boxArea.left + (boxArea.right - boxArea.left - side) / 2;
        const int by = band.top + (Height(band) - side) / 2;
        const COLORREF ink = CaptionTextColor();
        dc->FillSolidRect(bx, by, side, side, GetSysColor(COLOR_WINDOW));
        dc->Draw3dRect(bx, by, side, side, ink, ink);
        const int mid = side / 2;
        dc->FillSolidRect(bx + 2, by + mid, side - 4, 1, GetSysColor(COLOR_WINDOWTEXT));
        if (section.collapsed)
            dc->FillSolidRect(bx + mid, by + 2, 1, side - 4, GetSysColor(COLOR_WINDOWTEXT));
    }
    // The text ends where the box begins, and a longer caption is cut with an ellipsis.
    RECT text = {band.left + 4, band.top, boxArea.left, band.bottom};
    if (text.right > text.left) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor((section.state & PANEL_SECTION_HOT) ? HotCaptionTextColor()
                                                             : CaptionTextColor());
        dc->DrawText(section.caption, -1, &text,
                     DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
}

void CPanelStackWnd::OnPaint() {
    CPaintDC paint(this);
    RECT update = paint.m_ps.rcPaint;
    RECT client;
    GetClientRect(&client);
    if (IsRectEmpty(&update))
        update = client;
    const int scroll = ScrollPosition();
    // Content coordinates from here on.
    paint.SetBkMode(TRANSPARENT);
    OffsetRect(&update, 0, scroll);
    // With a scroll of 40, content row 40 now lands on client row 0, so stored rectangles can be
    // drawn unchanged.
    SetViewportOrgEx(paint.m_hDC, 0, -scroll, nullptr);
    const COLORREF background = BackgroundColor();
    const int count = GetSectionCount();
    // Paints only the part of an area that lies within the update rectangle.
    auto fill = [&](RECT area) {
        RECT part;
        if (IntersectRect(&part, &area, &update))
            paint.FillSolidRect(&part, background);
    };
    if (count == 0) {
        fill(update);
        return;
    }
    const int width = std::max<int>(client.right, update.right);
    fill(RECT{0, 0, width, m_top});
    HGDIOBJ previousFont = paint.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
    for (int i = 0; i < count; ++i) {
        const PanelSection* section = SectionAt(i);
        const RECT& area = section->sectionRect;
        // The margins beside each section and the gaps between them are filled piece by piece. The
        // body areas are left to the dialogs that cover them.
        fill(RECT{0, area.top, area.left, area.bottom});
        fill(RECT{area.right, area.top, width, area.bottom});
        if (i + 1 < count)
            fill(RECT{0, area.bottom, width, area.bottom + m_spacing});
        RECT meet;
        if (section->caption != nullptr && IntersectRect(&meet, &section->captionRect, &update))
            DrawCaption(&paint, *section);
    }
    paint.SelectObject(previousFont);
    const int end = SectionAt(count - 1)->sectionRect.bottom;
    // Reaches down to the end of the update area when the stack is shorter than the window: with
    // the last section ending at 122, a bottom margin of 4 and an update down to 300, rows 122 to
    // 300 are filled.
    fill(RECT{0, end, width, std::max<int>(end + m_bottom, update.bottom)});
}
