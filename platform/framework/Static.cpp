// Statics: text, filled rectangles and frames, painted here on a plain widget. A static lets the
// mouse through to its parent unless it has SS_NOTIFY.
#include "platform/framework/ControlsPrivate.h"

namespace {

// A message to the static with its style.
struct StaticCall : ControlMessage {
    DWORD style;
};

LRESULT OnPaint(const StaticCall& c) {
    PAINTSTRUCT paint;
    HDC dc = c.wParam != 0 ? reinterpret_cast<HDC>(c.wParam) : BeginPaint(c.window, &paint);
    RECT client;
    GetClientRect(c.window, &client);
    DWORD type = c.style & SS_TYPEMASK;
    switch (type) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT: {
        auto brush = reinterpret_cast<HBRUSH>(SendMessage(GetParent(c.window), WM_CTLCOLORSTATIC,
                                                          reinterpret_cast<WPARAM>(dc),
                                                          reinterpret_cast<LPARAM>(c.window)));
        if (brush != nullptr)
            FillRect(dc, &client, brush);
        WindowRecord* record = FindWindowRecord(c.window);
        if (record != nullptr) {
            if ((c.style & WS_DISABLED) != 0)
                SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
            UINT format = (type == SS_CENTER  ? DT_CENTER
                           : type == SS_RIGHT ? DT_RIGHT
                                              : DT_LEFT) |
                          DT_WORDBREAK;
            DrawText(dc, record->text.c_str(), -1, &client, format);
        }
        break;
    }
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
        FillRect(dc, &client,
                 GetSysColorBrush(type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
                                  : type == SS_GRAYRECT ? COLOR_BTNSHADOW
                                                        : COLOR_WINDOW));
        break;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
        FrameRect(dc, &client,
                  GetSysColorBrush(type == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                                   : type == SS_GRAYFRAME ? COLOR_BTNSHADOW
                                                          : COLOR_WINDOW));
        break;
    case SS_ETCHEDFRAME:
        FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
        break;
    }
    if (c.wParam == 0)
        EndPaint(c.window, &paint);
    return 0;
}

LRESULT OnEraseBackground(const StaticCall&) {
    return 1;
}

LRESULT OnNcHitTest(const StaticCall& c) {
    return (c.style & SS_NOTIFY) != 0 ? HTCLIENT : -1;
}

LRESULT OnLButtonUp(const StaticCall& c) {
    if ((c.style & SS_NOTIFY) != 0)
        NotifyParent(c.window, STN_CLICKED);
    return 0;
}

LRESULT OnGetDlgCode(const StaticCall&) {
    return DLGC_STATIC;
}

const MessageTable<StaticCall>& StaticHandlers() {
    static const auto* table = new MessageTable<StaticCall>{
        {WM_PAINT, OnPaint},           {WM_ERASEBKGND, OnEraseBackground},
        {WM_NCHITTEST, OnNcHitTest},   {WM_LBUTTONUP, OnLButtonUp},
        {WM_GETDLGCODE, OnGetDlgCode},
    };
    return *table;
}

} // namespace

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const StaticCall call{{window, message, wParam, lParam},
                          static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE))};
    if (auto handler = StaticHandlers().Find(message))
        return handler(call);
    return DefWindowProc(window, message, wParam, lParam);
}
