// Up-down controls: drawn here on a plain widget; a click on the upper half steps up, on the lower
// half down. The buddy window before it may show the position (UDS_SETBUDDYINT).
#include "platform/framework/ControlsPrivate.h"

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

LRESULT OnCreate(const UpDownCall& c) {
    if ((c.style & UDS_AUTOBUDDY) != 0)
        c.record->buddy = GetWindow(c.window, GW_HWNDPREV);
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
    return reinterpret_cast<LRESULT>(previous);
}

LRESULT OnGetBuddy(const UpDownCall& c) {
    return reinterpret_cast<LRESULT>(c.record->buddy);
}

LRESULT OnUpDownLButtonDown(const UpDownCall& c) {
    RECT client;
    GetClientRect(c.window, &client);
    int delta = GET_Y_LPARAM(c.lParam) < client.bottom / 2 ? 1 : -1;
    if (c.record->upDownLower > c.record->upDownUpper)
        delta = -delta;
    NMUPDOWN change = {};
    change.hdr.code = UDN_DELTAPOS;
    change.iPos = c.record->upDownPos;
    change.iDelta = delta;
    if (NotifyParent(c.window, &change.hdr) != 0)
        return 0; // the owner refused the change
    // The owner may have destroyed the control meanwhile.
    WindowRecord* record = FindWindowRecord(c.window);
    if (record == nullptr)
        return 0;
    int low = std::min(record->upDownLower, record->upDownUpper);
    int high = std::max(record->upDownLower, record->upDownUpper);
    int64_t next = static_cast<int64_t>(record->upDownPos) + change.iDelta;
    if ((c.style & UDS_WRAP) != 0)
        next = next > high ? low : next < low ? high : next;
    record->upDownPos = static_cast<int>(std::clamp<int64_t>(next, low, high));
    UpdateBuddy(record, c.style);
    SendMessage(GetParent(c.window), (c.style & 0x80) != 0 ? WM_HSCROLL : WM_VSCROLL,
                MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(record->upDownPos)),
                reinterpret_cast<LPARAM>(c.window));
    return 0;
}

LRESULT OnUpDownPaint(const UpDownCall& c) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(c.window, &paint);
    RECT client;
    GetClientRect(c.window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT upper = {client.left, client.top, client.right, client.bottom / 2};
    RECT lower = {client.left, client.bottom / 2, client.right, client.bottom};
    FrameRect(dc, &upper, GetSysColorBrush(COLOR_BTNSHADOW));
    FrameRect(dc, &lower, GetSysColorBrush(COLOR_BTNSHADOW));
    EndPaint(c.window, &paint);
    return 0;
}

LRESULT OnEraseBackground(const UpDownCall&) {
    return 1;
}

const MessageTable<UpDownCall>& UpDownHandlers() {
    static const auto* table = new MessageTable<UpDownCall>{
        {WM_CREATE, OnCreate},        {UDM_SETRANGE32, OnSetRange},
        {UDM_GETRANGE32, OnGetRange}, {UDM_SETPOS32, OnSetPos},
        {UDM_GETPOS32, OnGetPos},     {UDM_SETBUDDY, OnSetBuddy},
        {UDM_GETBUDDY, OnGetBuddy},   {WM_LBUTTONDOWN, OnUpDownLButtonDown},
        {WM_PAINT, OnUpDownPaint},    {WM_ERASEBKGND, OnEraseBackground},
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
