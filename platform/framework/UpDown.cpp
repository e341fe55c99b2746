// Up-down controls: drawn here on a plain widget; a click on the upper half steps up, on the lower
// half down (with UDS_HORZ the right half up, the left down). The buddy window before it may show
// the position (UDS_SETBUDDYINT) and pass its Up and Down keys to it (UDS_ARROWKEYS).
#include "platform/framework/ControlsPrivate.h"

#include <QKeyEvent>

#include <algorithm>
#include <string>

namespace {

// With UDS_SETBUDDYINT the buddy shows the position.
void UpdateBuddy(const WindowRecord* record, DWORD style) {
    if ((style & UDS_SETBUDDYINT) != 0 && IsWindow(record->buddy))
        SetWindowText(record->buddy, std::to_string(record->upDownPos).c_str());
}

// A message to the up-down control with its record, which keeps the range, the position and the
// buddy.
struct UpDownCall : ControlMessage {
    WindowRecord* record;
    DWORD style;
};

void WatchBuddyKeys(const UpDownCall& c, HWND buddy);

LRESULT OnCreate(const UpDownCall& c) {
    if ((c.style & UDS_AUTOBUDDY) != 0) {
        c.record->buddy = GetWindow(c.window, GW_HWNDPREV);
        WatchBuddyKeys(c, c.record->buddy);
    }
    return 0;
}

LRESULT OnSetRange(const UpDownCall& c) {
    c.record->upDownLower = static_cast<int>(c.wParam);
    c.record->upDownUpper = static_cast<int>(c.lParam);
    return 0;
}

LRESULT OnGetRange(const UpDownCall& c) {
    if (c.wParam != 0)
        *reinterpret_cast<int*>(c.wParam) = c.record->upDownLower;
    if (c.lParam != 0)
        *reinterpret_cast<int*>(c.lParam) = c.record->upDownUpper;
    return 0;
}

LRESULT OnSetPos(const UpDownCall& c) {
    int previous = c.record->upDownPos;
    int low = std::min(c.record->upDownLower, c.record->upDownUpper);
    int high = std::max(c.record->upDownLower, c.record->upDownUpper);
    c.record->upDownPos = std::clamp(static_cast<int>(c.lParam), low, high);
    UpdateBuddy(c.record, c.style);
    return previous;
}

LRESULT OnGetPos(const UpDownCall& c) {
    if (c.lParam != 0)
        *reinterpret_cast<BOOL*>(c.lParam) = FALSE;
    return c.record->upDownPos;
}

LRESULT OnSetBuddy(const UpDownCall& c) {
    HWND previous = c.record->buddy;
    c.record->buddy = reinterpret_cast<HWND>(c.wParam);
    WatchBuddyKeys(c, c.record->buddy);
    return reinterpret_cast<LRESULT>(previous);
}

LRESULT OnGetBuddy(const UpDownCall& c) {
    return reinterpret_cast<LRESULT>(c.record->buddy);
}

// One step up (delta 1) or down, as the owner lets it: the position moves within the range and
// the owner hears of it by a scroll message.
void Step(HWND window, int delta) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return;
    if (record->upDownLower > record->upDownUpper)
        delta = -delta;
    NMUPDOWN change = {};
    change.hdr.code = UDN_DELTAPOS;
    change.iPos = record->upDownPos;
    change.iDelta = delta;
    if (NotifyParent(window, &change.hdr) != 0)
        return; // the owner refused the change
    // The owner may have destroyed the control meanwhile.
    record = FindWindowRecord(window);
    if (record == nullptr)
        return;
    const DWORD style = record->style;
    int low = std::min(record->upDownLower, record->upDownUpper);
    int high = std::max(record->upDownLower, record->upDownUpper);
    int64_t next = static_cast<int64_t>(record->upDownPos) + change.iDelta;
    if ((style & UDS_WRAP) != 0)
        next = next > high ? low : next < low ? high : next;
    record->upDownPos = static_cast<int>(std::clamp<int64_t>(next, low, high));
    UpdateBuddy(record, style);
    SendMessage(GetParent(window), (style & UDS_HORZ) != 0 ? WM_HSCROLL : WM_VSCROLL,
                MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(record->upDownPos)),
                reinterpret_cast<LPARAM>(window));
}

// The buddy's Up and Down keys step the control, ahead of the buddy's own handling of them.
class BuddyArrowKeys : public QObject {
public:
    BuddyArrowKeys(HWND upDown, QObject* parent) : QObject(parent), m_upDown(upDown) {
        setObjectName(kName);
    }
    static constexpr const char* kName = "buddy arrow keys";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const WindowRecord* record = FindWindowRecord(m_upDown);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (record == nullptr || watched != WidgetFromWindow(record->buddy) ||
            (key != Qt::Key_Up && key != Qt::Key_Down) || !IsWindowEnabled(m_upDown))
            return false;
        Step(m_upDown, key == Qt::Key_Up ? 1 : -1);
        return true;
    }

private:
    HWND m_upDown;
};

void WatchBuddyKeys(const UpDownCall& c, HWND buddy) {
    QWidget* self = WidgetFromWindow(c.window);
    QWidget* target = WidgetFromWindow(buddy);
    if ((c.style & UDS_ARROWKEYS) == 0 || self == nullptr || target == nullptr)
        return;
    QObject* keys = self->findChild<QObject*>(BuddyArrowKeys::kName, Qt::FindDirectChildrenOnly);
    if (keys == nullptr)
        keys = new BuddyArrowKeys(c.window, self);
    target->installEventFilter(keys);
}

// The up-down class takes no double clicks: a quick second click is a second step.
LRESULT OnUpDownLButtonDown(const UpDownCall& c) {
    RECT client;
    GetClientRect(c.window, &client);
    const bool up = (c.style & UDS_HORZ) != 0 ? GET_X_LPARAM(c.lParam) >= client.right / 2
                                              : GET_Y_LPARAM(c.lParam) < client.bottom / 2;
    Step(c.window, up ? 1 : -1);
    return 0;
}

// An arrow's triangle, centred in its half, in rows (or columns) a pixel narrower each.
void FillArrow(HDC dc, const RECT& half, bool horizontal, bool up, HBRUSH brush) {
    const int across = horizontal ? half.bottom - half.top : half.right - half.left;
    const int along = horizontal ? half.right - half.left : half.bottom - half.top;
    const int depth = std::max(1, std::min((across - 2) / 4, (along - 2) / 2));
    const int middle = horizontal ? (half.top + half.bottom) / 2 : (half.left + half.right) / 2;
    const int start =
        horizontal ? (half.left + half.right - depth) / 2 : (half.top + half.bottom - depth) / 2;
    for (int i = 0; i < depth; ++i) {
        // The point is the narrowest line: at the top (or right) for up, the bottom for down.
        const int spread = up != horizontal ? i : depth - 1 - i;
        const RECT line =
            horizontal ? RECT{start + i, middle - spread, start + i + 1, middle + spread + 1}
                       : RECT{middle - spread, start + i, middle + spread + 1, start + i + 1};
        FillRect(dc, &line, brush);
    }
}

LRESULT OnUpDownPaint(const UpDownCall& c) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(c.window, &paint);
    RECT client;
    GetClientRect(c.window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT upper = {client.left, client.top, client.right, client.bottom / 2};
    RECT lower = {client.left, client.bottom / 2, client.right, client.bottom};
    const bool horizontal = (c.style & UDS_HORZ) != 0;
    if (horizontal) {
        upper = {client.right / 2, client.top, client.right, client.bottom};
        lower = {client.left, client.top, client.right / 2, client.bottom};
    }
    HBRUSH arrows = GetSysColorBrush(IsWindowEnabled(c.window) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (const RECT* half : {&upper, &lower}) {
        FrameRect(dc, half, GetSysColorBrush(COLOR_BTNSHADOW));
        FillArrow(dc, *half, horizontal, half == &upper, arrows);
    }
    EndPaint(c.window, &paint);
    return 0;
}

LRESULT OnEraseBackground(const UpDownCall&) {
    return 1;
}

const MessageTable<UpDownCall>& UpDownHandlers() {
    static const auto* table = new MessageTable<UpDownCall>{
        {WM_CREATE, OnCreate},
        {UDM_SETRANGE32, OnSetRange},
        {UDM_GETRANGE32, OnGetRange},
        {UDM_SETPOS32, OnSetPos},
        {UDM_GETPOS32, OnGetPos},
        {UDM_SETBUDDY, OnSetBuddy},
        {UDM_GETBUDDY, OnGetBuddy},
        {WM_LBUTTONDOWN, OnUpDownLButtonDown},
        {WM_LBUTTONDBLCLK, OnUpDownLButtonDown},
        {WM_PAINT, OnUpDownPaint},
        {WM_ERASEBKGND, OnEraseBackground},
    };
    return *table;
}

} // namespace

LRESULT UpDownProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return 0;
    const UpDownCall call{{window, message, wParam, lParam}, record, record->style};
    if (auto handler = UpDownHandlers().Find(message))
        return handler(call);
    return DefWindowProc(window, message, wParam, lParam);
}
