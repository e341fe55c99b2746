// Statics: text, filled rectangles and frames, painted here on a plain widget. A static lets the
// mouse through to its parent unless it has SS_NOTIFY. A text static's mnemonic moves the focus
// to the control after it, as a label does for the box it names.
#include "platform/framework/ControlsPrivate.h"
#include "platform/framework/Dialog.h"

namespace {

// A message to the static with its style.
struct StaticCall : ControlMessage {
    // Read by StaticProc for each message, so a changed style counts from the next message on.
    DWORD style;
};

LRESULT OnPaint(const StaticCall& c) {
    PAINTSTRUCT paint;
    // A nonzero wParam is a device context lent by the sender; BeginPaint and EndPaint are then
    // both skipped, and the drawing goes to that context.
    HDC dc = c.wParam != 0 ? reinterpret_cast<HDC>(c.wParam) : BeginPaint(c.window, &paint);
    RECT client;
    GetClientRect(c.window, &client);
    DWORD type = c.style & SS_TYPEMASK;
    switch (type) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT: {
        // The parent picks the background and may set colours on the same device context. Without
        // a brush the background is left as it is.
        auto brush = reinterpret_cast<HBRUSH>(SendMessage(GetParent(c.window), WM_CTLCOLORSTATIC,
                                                          reinterpret_cast<WPARAM>(dc),
                                                          reinterpret_cast<LPARAM>(c.window)));
        if (brush != nullptr)
            FillRect(dc, &client, brush);
        WindowRecord* record = FindWindowRecord(c.window);
        if (record != nullptr) {
            // Set after the parent's answer, so that the grey of a disabled static wins over a
            // text colour the parent chose.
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
        // Just the border is drawn; the inside keeps what was there.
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

// Reports the background as done, so no default erase runs before OnPaint fills what its type
// needs.
LRESULT OnEraseBackground(const StaticCall&) {
    return 1;
}

LRESULT OnNcHitTest(const StaticCall& c) {
    // The -1 sends the mouse on to the window beneath, so a static without SS_NOTIFY normally sees
    // no clicks.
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

bool IsTextStatic(DWORD style) {
    const DWORD type = style & SS_TYPEMASK;
    return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
}

// The first sibling after the label that takes the focus from the keyboard gets it.
void FocusControlAfter(HWND label) {
    // Walks the siblings in window order from the label on, without wrapping round to the first.
    // Disabled, hidden and non-tabstop siblings are passed over, and if none is left the focus
    // stays where it is.
    for (HWND next = GetWindow(label, GW_HWNDNEXT); next != nullptr;
         next = GetWindow(next, GW_HWNDNEXT)) {
        const auto style = static_cast<DWORD>(GetWindowLongPtr(next, GWL_STYLE));
        if ((style & WS_TABSTOP) == 0 || (style & WS_VISIBLE) == 0 || (style & WS_DISABLED) != 0)
            continue;
        AfxSetDlgFocus(next);
        return;
    }
}

// Alt and the letter after the text's '&' ("&&" is a plain ampersand), live while the label's
// window is active and the label shows.
void UpdateMnemonic(HWND window, DWORD style) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return;
    // Rectangles, frames and statics with SS_NOPREFIX have no mnemonic, so an empty text is handed
    // over for them.
    const bool hasMnemonic = IsTextStatic(style) && (style & SS_NOPREFIX) == 0;
    auto focusNext = [window] {
        // The callback runs later, on a key press, when the label may already be gone; it
        // therefore holds the handle and tests it instead of keeping the record.
        if (IsWindow(window))
            FocusControlAfter(window);
    };
    SetDialogMnemonic(window, hasMnemonic ? ToQString(record->text.c_str()) : QString(), focusNext,
                      focusNext);
}

LRESULT OnCreate(const StaticCall& c) {
    UpdateMnemonic(c.window, c.style);
    return DefWindowProc(c.window, c.message, c.wParam, c.lParam);
}

LRESULT OnSetText(const StaticCall& c) {
    // The default procedure runs first because UpdateMnemonic reads the text from the window
    // record; the other way round it would take the letter of the old text. With "&Name" replaced
    // by "&Size", the key has to change from N to S.
    const LRESULT result = DefWindowProc(c.window, c.message, c.wParam, c.lParam);
    UpdateMnemonic(c.window, c.style);
    return result;
}

const MessageTable<StaticCall>& StaticHandlers() {
    // Built at the first message and never deleted, so it stays usable for messages that arrive
    // while the program shuts down.
    static const auto* table = new MessageTable<StaticCall>{
        {WM_PAINT, OnPaint},           {WM_ERASEBKGND, OnEraseBackground},
        {WM_NCHITTEST, OnNcHitTest},   {WM_LBUTTONUP, OnLButtonUp},
        {WM_GETDLGCODE, OnGetDlgCode}, {WM_CREATE, OnCreate},
        {WM_SETTEXT, OnSetText},
    };
    return *table;
}

} // namespace

// Bundles the message with the current style and hands it to the handler in the table. Messages
// without a handler go to DefWindowProc, while OnCreate and OnSetText call it themselves, because
// they add to the default work and do not replace it.
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const StaticCall call{{window, message, wParam, lParam},
                          static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE))};
    if (auto handler = StaticHandlers().Find(message))
        return handler(call);
    return DefWindowProc(window, message, wParam, lParam);
}
