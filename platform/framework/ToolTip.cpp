// Tooltip controls: a frameless tool window that never takes the activation. The tools' window
// relays its mouse messages; over a tool of an active tip the tip shows the tool's text, asked of
// the tool's window with TTN_GETDISPINFO for a callback text.
#include "platform/framework/ControlsPrivate.h"

#include <QEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ToolTipTool {
    HWND window = nullptr;
    UINT_PTR id = 0;
    RECT rect = {};
    bool callback = false;
    std::string text;
    LPARAM lParam = 0;
};

// Ends a shown tip when its tool's window can no longer be pointed at: the pointer left it, it
// was hidden or disabled (a modal dialog disables the windows under it), or its window was
// blocked by a dialog of the toolkit's. The tools' window relays only the mouse messages it
// gets, and gets none of these, so the tip would stay on the screen, over the dialog too.
class TipEnder : public QObject {
public:
    explicit TipEnder(HWND tip) : m_tip(tip) {}
    // Watches the tool's window (and its top-level window) from now on; none stops watching.
    void Watch(QWidget* widget) {
        for (const QPointer<QWidget>& watched : {m_widget, m_topLevel})
            if (watched != nullptr)
                watched->removeEventFilter(this);
        m_widget = widget;
        m_topLevel = widget != nullptr ? widget->window() : nullptr;
        for (const QPointer<QWidget>& watched : {m_widget, m_topLevel})
            if (watched != nullptr)
                watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HWND m_tip;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_topLevel;
};

struct ToolTipState {
    std::vector<ToolTipTool> tools;
    bool active = true;
    // The tool the shown tip describes, by window and id.
    HWND shownWindow = nullptr;
    UINT_PTR shownId = 0;
    // Made with the tip's window, a child of its widget.
    TipEnder* ender = nullptr;
};

std::map<HWND, ToolTipState>& ToolTipStates() {
    static std::map<HWND, ToolTipState> states;
    return states;
}

void HideTip(HWND tip, ToolTipState& state) {
    state.shownWindow = nullptr;
    state.shownId = 0;
    if (state.ender != nullptr)
        state.ender->Watch(nullptr);
    ShowWindow(tip, SW_HIDE);
}

bool TipEnder::eventFilter(QObject* watched, QEvent* event) {
    bool ends = false;
    switch (event->type()) {
    case QEvent::Leave:
    case QEvent::Hide:
        ends = watched == m_widget;
        break;
    case QEvent::EnabledChange:
        ends = watched == m_widget && !m_widget->isEnabled();
        break;
    case QEvent::WindowBlocked:
        ends = true;
        break;
    default:
        break;
    }
    if (ends) {
        auto found = ToolTipStates().find(m_tip);
        if (found != ToolTipStates().end())
            HideTip(m_tip, found->second);
    }
    return false;
}

std::string ToolText(HWND tip, const ToolTipTool& tool) {
    if (!tool.callback)
        return tool.text;
    NMTTDISPINFO info = {};
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFO;
    info.lParam = tool.lParam;
    SendMessage(tool.window, WM_NOTIFY, static_cast<WPARAM>(tool.id),
                reinterpret_cast<LPARAM>(&info));
    if (info.lpszText != nullptr && info.lpszText != LPSTR_TEXTCALLBACK)
        return info.lpszText;
    return std::string(info.szText, strnlen(info.szText, sizeof info.szText));
}

void ShowTip(HWND tip, ToolTipState& state, const ToolTipTool& tool, POINT screen) {
    const std::string text = ToolText(tip, tool);
    if (text.empty()) {
        HideTip(tip, state);
        return;
    }
    state.shownWindow = tool.window;
    state.shownId = tool.id;
    SetWindowText(tip, text.c_str());
    QWidget* widget = WidgetFromWindow(tip);
    QSize size(80, 20);
    if (widget != nullptr) {
        QFontMetrics metrics(widget->font());
        size = QSize(metrics.horizontalAdvance(ToQString(text.c_str())) + 8, metrics.height() + 4);
    }
    // Below and to the right of the pointer, as the system places its tips.
    SetWindowPos(tip, nullptr, screen.x + 12, screen.y + 20, size.width(), size.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(tip, SW_SHOWNOACTIVATE);
    InvalidateRect(tip, nullptr, TRUE);
    if (state.ender != nullptr)
        state.ender->Watch(WidgetFromWindow(tool.window));
}

bool IsRelayedMouse(UINT message) {
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return true;
    default:
        return false;
    }
}

// A message to a tip with its tools.
struct ToolTipCall : ControlMessage {
    ToolTipState& state;
};

LRESULT OnAddTool(const ToolTipCall& c) {
    auto* info = reinterpret_cast<const TOOLINFO*>(c.lParam);
    if (info == nullptr)
        return FALSE;
    ToolTipTool tool;
    tool.window = info->hwnd;
    tool.id = info->uId;
    tool.rect = info->rect;
    tool.callback = info->lpszText == LPSTR_TEXTCALLBACK;
    if (!tool.callback && info->lpszText != nullptr)
        tool.text = info->lpszText;
    tool.lParam = info->lParam;
    c.state.tools.push_back(tool);
    return TRUE;
}

LRESULT OnDelTool(const ToolTipCall& c) {
    auto* info = reinterpret_cast<const TOOLINFO*>(c.lParam);
    if (info == nullptr)
        return 0;
    std::erase_if(c.state.tools, [&](const ToolTipTool& tool) {
        return tool.window == info->hwnd && tool.id == info->uId;
    });
    if (c.state.shownWindow == info->hwnd && c.state.shownId == info->uId)
        HideTip(c.window, c.state);
    return 0;
}

LRESULT OnActivate(const ToolTipCall& c) {
    c.state.active = c.wParam != 0;
    if (!c.state.active)
        HideTip(c.window, c.state);
    return 0;
}

LRESULT OnGetToolCount(const ToolTipCall& c) {
    return static_cast<LRESULT>(c.state.tools.size());
}

LRESULT OnRelayEvent(const ToolTipCall& c) {
    auto* relayed = reinterpret_cast<const MSG*>(c.lParam);
    if (relayed == nullptr || !IsRelayedMouse(relayed->message))
        return 0;
    POINT at = {GET_X_LPARAM(relayed->lParam), GET_Y_LPARAM(relayed->lParam)};
    const ToolTipTool* over = nullptr;
    for (const ToolTipTool& tool : c.state.tools)
        if (tool.window == relayed->hwnd && PtInRect(&tool.rect, at))
            over = &tool;
    // A press ends the tip, as on Windows; so does leaving every tool.
    if (!c.state.active || over == nullptr || relayed->message != WM_MOUSEMOVE) {
        HideTip(c.window, c.state);
        return 0;
    }
    if (c.state.shownWindow == over->window && c.state.shownId == over->id &&
        IsWindowVisible(c.window))
        return 0;
    POINT screen = at;
    ClientToScreen(relayed->hwnd, &screen);
    ShowTip(c.window, c.state, *over, screen);
    return 0;
}

LRESULT OnPaint(const ToolTipCall& c) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(c.window, &paint);
    RECT client = {};
    GetClientRect(c.window, &client);
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    char text[1024] = "";
    GetWindowText(c.window, text, sizeof text);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    DrawText(dc, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, font);
    EndPaint(c.window, &paint);
    return 0;
}

LRESULT OnNcHitTest(const ToolTipCall&) {
    // The pointer passes through a tip to what lies under it.
    return -1;
}

const MessageTable<ToolTipCall>& ToolTipHandlers() {
    static const auto* table = new MessageTable<ToolTipCall>{
        {TTM_ADDTOOL, OnAddTool},       {TTM_DELTOOL, OnDelTool},
        {TTM_ACTIVATE, OnActivate},     {TTM_GETTOOLCOUNT, OnGetToolCount},
        {TTM_RELAYEVENT, OnRelayEvent}, {WM_PAINT, OnPaint},
        {WM_NCHITTEST, OnNcHitTest},
    };
    return *table;
}

LRESULT ToolTipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& states = ToolTipStates();
    if (message == WM_CREATE) {
        ToolTipState state;
        if (QWidget* widget = WidgetFromWindow(window)) {
            state.ender = new TipEnder(window);
            state.ender->setParent(widget);
        }
        states[window] = std::move(state);
        return 0;
    }
    if (message == WM_NCDESTROY) {
        states.erase(window);
        return 0;
    }
    auto found = states.find(window);
    if (found == states.end())
        return DefWindowProc(window, message, wParam, lParam);
    const ToolTipCall call{{window, message, wParam, lParam}, found->second};
    if (auto handler = ToolTipHandlers().Find(message))
        return handler(call);
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

BOOL RegisterToolTipClass() {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, TOOLTIPS_CLASS, &existing))
        return TRUE;
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = ToolTipProc;
    windowClass.lpszClassName = TOOLTIPS_CLASS;
    return RegisterClass(&windowClass);
}
