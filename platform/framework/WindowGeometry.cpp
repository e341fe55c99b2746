// Showing, enabling, placing and sizing windows, their client areas, and points between
// windows and the screen.

#include "platform/framework/WindowSystemPrivate.h"

#include <algorithm>

// A combo box whose list drops down is one line high, as on Windows: the height its creator
// gives (a template's included) is that of the box with its list dropped.
int ShownHeight(const WindowRecord* record, int height) {
    // The low two bits of the style hold the combo box type, so they are compared as a number. A
    // simple combo box keeps its list in view and therefore its full height; other window classes
    // keep theirs too.
    if (record->windowClass == nullptr || record->windowClass->kind != WidgetKind::ComboBox ||
        (record->style & 3) == CBS_SIMPLE || record->widget == nullptr)
        return height;
    return record->widget->sizeHint().height();
}

BOOL ShowWindow(HWND window, int command) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    // Visibility is read from the style bit, not from the widget: a child with the bit set counts
    // as shown even while its parent is hidden.
    BOOL wasVisible = (record->style & WS_VISIBLE) != 0;
    bool show = command != SW_HIDE;
    if (show)
        record->style |= WS_VISIBLE;
    else
        record->style &= ~WS_VISIBLE;
    if (show != static_cast<bool>(wasVisible))
        SendMessage(window, WM_SHOWWINDOW, show, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window, so the record is fetched again.
    record = FindWindowRecord(window);
    if (record != nullptr && record->widget != nullptr) {
        const bool topLevel = (record->style & WS_CHILD) == 0;
        const bool activates = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
        if (!activates)
            record->widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        // Must be known before setVisible, for a hidden window may no longer hold the activation.
        // The owner is copied for the same reason: hiding may run other code.
        const bool passActivation = topLevel && !show && wasVisible && HoldsActivation(window);
        const HWND owner = record->parent;
        record->widget->setVisible(show);
        // A window that has just appeared needs painting in full.
        if (show && !wasVisible)
            record->invalid = record->widget->rect();
        if (topLevel && show && !wasVisible && activates)
            NoteActivationRequest(record->widget);
        if (passActivation)
            PassActivationToOwner(owner);
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    // Climbs from child to parent and stops at the first top-level window, so a hidden owner does
    // not make its dialog invisible. An unknown handle, or a chain that breaks off, gives FALSE.
    for (WindowRecord* record = FindWindowRecord(window); record != nullptr;
         record = FindWindowRecord(record->parent)) {
        if ((record->style & WS_VISIBLE) == 0)
            return FALSE;
        if ((record->style & WS_CHILD) == 0)
            return TRUE;
    }
    return FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr)
        return FALSE;
    BOOL wasDisabled = (record->style & WS_DISABLED) != 0;
    if (enable)
        record->style &= ~WS_DISABLED;
    else
        record->style |= WS_DISABLED;
    if (record->widget != nullptr)
        record->widget->setEnabled(enable != 0);
    // Equal values mean a change: disabled before and enabling now, or enabled before and
    // disabling now. Enabling a window that is already enabled compares false with true and sends
    // nothing.
    if (static_cast<bool>(wasDisabled) == static_cast<bool>(enable))
        SendMessage(window, WM_ENABLE, enable, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    // Looks at the window's own bit; a disabled parent is not considered.
    return record != nullptr && (record->style & WS_DISABLED) == 0;
}

void PlaceWindowWidget(WindowRecord* record, const QRect& geometry) {
    constexpr DWORD kThickFrame = 0x00040000;
    constexpr DWORD kMaximizeBox = 0x00010000;
    const DWORD style = record->style;
    // Without it the window manager draws a sizing handle along the window's foot and offers to
    // maximise it, which the platform's fixed frame of a dialog never shows. A window with a
    // maximise box is a main window, sized by the user.
    if ((style & WS_CHILD) == 0 && (style & WS_CAPTION) == WS_CAPTION &&
        (style & (kThickFrame | kMaximizeBox)) == 0)
        record->widget->setFixedSize(geometry.size());
    // Follows setFixedSize, because a widget is held to its fixed size: in the other order, a
    // second call would be limited to the size set by the first.
    record->widget->setGeometry(geometry);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    const QRect before = record->widget->geometry();
    PlaceWindowWidget(record,
                      QRect(x, y, std::max(width, 0), std::max(ShownHeight(record, height), 0)));
    if (repaint)
        record->widget->update();
    // Compared after the move with what the widget really took, which its size limits may make
    // different from what was asked.
    if (repaint || record->widget->geometry() != before)
        record->invalid = record->widget->rect();
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    // Starts from the present geometry, so that whatever SWP_NOMOVE or SWP_NOSIZE excludes stays
    // as it is.
    QRect geometry = record->widget->geometry();
    if ((flags & SWP_NOMOVE) == 0)
        geometry.moveTo(x, y);
    if ((flags & SWP_NOSIZE) == 0)
        geometry.setSize(QSize(std::max(width, 0), std::max(ShownHeight(record, height), 0)));
    if (geometry != record->widget->geometry()) {
        PlaceWindowWidget(record, geometry);
        record->invalid = record->widget->rect();
    }
    // Showing comes after placing, so the window appears at its new place. With both flags set it
    // ends up hidden.
    if ((flags & SWP_SHOWWINDOW) != 0)
        ShowWindow(window, SW_SHOW);
    if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

QSize ClientAreaSize(const WindowRecord* record) {
    if (record == nullptr || record->widget == nullptr)
        return QSize(0, 0);
    int width = record->widget->width();
    int height = record->widget->height();
    // Here a style bit means that the bar is showing. With a bar 17 wide, a window 300 wide has
    // 283 left, and one 10 wide has 0 rather than -7.
    if (record->liveScrollBars) {
        if ((record->style & WS_VSCROLL) != 0)
            width -= GetSystemMetrics(SM_CXVSCROLL);
        if ((record->style & WS_HSCROLL) != 0)
            height -= GetSystemMetrics(SM_CYHSCROLL);
    }
    return QSize(std::max(width, 0), std::max(height, 0));
}

BOOL GetClientRect(HWND window, RECT* rect) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr || rect == nullptr)
        return FALSE;
    QSize size = ClientAreaSize(record);
    *rect = RECT{0, 0, size.width(), size.height()};
    return TRUE;
}

// The desktop draws the frames of top-level windows, so a window rectangle here is the client
// area's place on the screen.
BOOL GetWindowRect(HWND window, RECT* rect) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr || rect == nullptr)
        return FALSE;
    // Right and bottom lie just past the last pixel, as in a Windows RECT: a widget of 200 by 80
    // at (100, 50) gives 100, 50, 300, 130. QRect's own right() would be one less.
    QPoint origin = record->widget->mapToGlobal(QPoint(0, 0));
    *rect = RECT{origin.x(), origin.y(), origin.x() + record->widget->width(),
                 origin.y() + record->widget->height()};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    // On failure the point is left untouched; MapWindowPoints counts on this and goes on with (0,
    // 0).
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || point == nullptr)
        return FALSE;
    QPoint p = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || point == nullptr)
        return FALSE;
    QPoint p = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT origin = {0, 0};
    if (from != nullptr)
        ClientToScreen(from, &origin);
    POINT target = {0, 0};
    if (to != nullptr)
        ClientToScreen(to, &target);
    // A null window stands for the screen, with its origin at (0, 0). From a window at (100, 50)
    // to one at (30, 20) the shift is (70, 30), and the point (5, 5) becomes (75, 35).
    int dx = origin.x - target.x;
    int dy = origin.y - target.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift is packed as two 16-bit halves, x in the low one. A shift of -1 is stored as
    // 0xFFFF, so the caller must read each half as signed.
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}
