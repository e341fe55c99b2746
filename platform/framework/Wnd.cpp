/*
 * Ties window objects to window handles and carries a window's messages through the message maps.
 * The link has two sides, m_hWnd in the object and cwnd in the window record, so code that makes
 * or breaks it must change both. A message enters at AfxCallWndProc, passes WindowProc and
 * OnWndMsg, and falls to DefWindowProc when no handler takes it; Default gets there from inside a
 * handler through the t_messages stack. CreateEx hands its object to the new window through
 * t_creatingWindow. The data exchange functions at the end move values between controls and
 * members and leave by exception on failure.
 */
#include "platform/framework/Wnd.h"

#include "platform/framework/DataExchange.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystemPrivate.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// Set by CreateEx just before the window is made and taken by AttachCreatingWindow. It is per
// thread, so windows being created on two threads cannot pick up each other's object.
thread_local CWnd* t_creatingWindow = nullptr;

struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// A stack, because a handler may send further messages before it returns. The last entry is the
// innermost message, which is the one Default replays.
thread_local std::vector<CurrentMessage> t_messages;

// Temporary objects of windows that no CWnd owns; freed when their window goes.
std::unordered_map<HWND, CWnd*> g_temporaryWindows;

} // namespace

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

void AfxWindowDestroyed(HWND window) {
    auto it = g_temporaryWindows.find(window);
    if (it == g_temporaryWindows.end())
        return;
    // The entry leaves the map and the handle is cleared before the delete, so nobody can find the
    // dying object and its destructor returns at once instead of touching the window.
    CWnd* temporary = it->second;
    g_temporaryWindows.erase(it);
    temporary->m_hWnd = nullptr;
    delete temporary;
}

LRESULT AfxCallWndProc(CWnd* window, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    t_messages.push_back(CurrentMessage{message, wParam, lParam});
    // Popped also when the handler throws: the dispatch above stops what it throws.
    struct Current {
        ~Current() { t_messages.pop_back(); }
    };
    // The result is kept in a local because the object may be gone by the time it is returned.
    LRESULT result;
    {
        // The inner block ends the message before the clean-up below, so a Default called from
        // PostNcDestroy does not replay WM_NCDESTROY.
        const Current current;
        result = window->WindowProc(message, wParam, lParam);
    }
    // The links are cut only after the handler has run, since DefWindowProc still needs m_hWnd and
    // m_pfnSuper for this last message. The record is looked up afresh and cleared only if it
    // still names this object.
    if (message == WM_NCDESTROY) {
        if (WindowRecord* record = FindWindowRecord(handle))
            if (record->cwnd == window)
                record->cwnd = nullptr;
        window->m_hWnd = nullptr;
        window->m_routed = false;
        window->m_pfnSuper = nullptr;
        // The main window's end is the end of the message loop.
        if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == window) {
            app->m_pMainWnd = nullptr;
            PostQuitMessage(0);
        }
        // An override may delete the object here, so nothing after this call may touch window.
        window->PostNcDestroy();
    }
    return result;
}

// What happens to the window depends on how it was linked: a routed one (created or subclassed) is
// destroyed with its object, while one joined by Attach lives on and merely loses the link.
// Temporary objects never touch their window.
CWnd::~CWnd() {
    if (m_temporary || m_hWnd == nullptr)
        return;
    WindowRecord* record = FindWindowRecord(m_hWnd);
    if (record == nullptr)
        return;
    if (m_routed) {
        // The object goes first: the window must not route messages to it any more.
        HWND window = m_hWnd;
        record->cwnd = nullptr;
        m_routed = false;
        m_hWnd = nullptr;
        ::DestroyWindow(window);
    } else if (record->cwnd == this) {
        record->cwnd = nullptr;
    }
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    return record != nullptr ? record->cwnd : nullptr;
}

CWnd* CWnd::FromHandle(HWND window) {
    if (window == nullptr || !::IsWindow(window))
        return nullptr;
    if (CWnd* permanent = FromHandlePermanent(window))
        return permanent;
    // The reference points into the map, so filling it stores the new object there. A second call
    // for the same handle returns the same object until AfxWindowDestroyed frees it. m_routed
    // stays false, so a temporary object receives no messages.
    CWnd*& temporary = g_temporaryWindows[window];
    if (temporary == nullptr) {
        temporary = new CWnd;
        temporary->m_hWnd = window;
        temporary->m_temporary = true;
    }
    return temporary;
}

// Joins the object waiting in CreateEx to its new window. With no object waiting, as for a window
// made by a direct ::CreateWindowEx call, nothing is changed.
void CWnd::AttachCreatingWindow(HWND window) {
    CWnd* creating = t_creatingWindow;
    if (creating == nullptr)
        return;
    // Cleared before anything else, so child windows created while this one is still being set up
    // are not given the same object.
    t_creatingWindow = nullptr;
    WindowRecord* record = FindWindowRecord(window);
    creating->m_hWnd = window;
    creating->m_routed = true;
    // The class's own procedure is remembered here; DefWindowProc passes on to it what the message
    // maps leave unhandled.
    creating->m_pfnSuper = record->proc;
    record->cwnd = creating;
}

// Attach sets the handle but not m_routed, so an attached window answers false here and a
// subclassed one true.
bool CWnd::RoutesMessages(CWnd* window, HWND handle) {
    return window->m_routed && window->m_hWnd == handle;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    CREATESTRUCT create = {param, AfxGetInstanceHandle(),   idOrMenu,   parent,    height, width, y,
                           x,     static_cast<LONG>(style), windowName, className, exStyle};
    // PreCreateWindow may change the structure or refuse the creation. That is why the call below
    // reads its values from create and not from the parameters.
    if (!PreCreateWindow(create))
        return FALSE;
    t_creatingWindow = this;
    HWND window =
        ::CreateWindowEx(create.dwExStyle, create.lpszClass, create.lpszName,
                         static_cast<DWORD>(create.style), create.x, create.y, create.cx, create.cy,
                         create.hwndParent, create.hMenu, create.hInstance, create.lpCreateParams);
    // Needed when creation fails before the window was attached; otherwise the next window made on
    // this thread would take this object.
    t_creatingWindow = nullptr;
    return window != nullptr;
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, LPVOID param) {
    // The rectangle's edges become a position and a size: left 10 and right 110 give x 10 and
    // width 100. For a child window the menu argument carries the control id.
    return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    parent != nullptr ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), param);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// Fails without changing anything when the window has no record, when another object owns it, or
// when this object already has a window.
BOOL CWnd::SubclassWindow(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr || (record->cwnd != nullptr && record->cwnd != this) || m_hWnd != nullptr)
        return FALSE;
    m_hWnd = window;
    m_routed = true;
    m_pfnSuper = record->proc;
    record->cwnd = this;
    // Called with the link complete, so an override can already use m_hWnd and send messages to
    // the window.
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = parent != nullptr ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return control != nullptr && SubclassWindow(control);
}

// Gives the window back to its own procedure without destroying it. The handle is returned because
// the object no longer knows it.
HWND CWnd::UnsubclassWindow() {
    HWND window = m_hWnd;
    if (WindowRecord* record = FindWindowRecord(window))
        if (record->cwnd == this)
            record->cwnd = nullptr;
    m_hWnd = nullptr;
    m_routed = false;
    m_pfnSuper = nullptr;
    return window;
}

// Links object and window for lookup only: FromHandle then finds this object, but without m_routed
// the messages keep going past it.
BOOL CWnd::Attach(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr || record->cwnd != nullptr || m_hWnd != nullptr)
        return FALSE;
    m_hWnd = window;
    record->cwnd = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (WindowRecord* record = FindWindowRecord(window))
        if (record->cwnd == this)
            record->cwnd = nullptr;
    m_hWnd = nullptr;
    m_routed = false;
    return window;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;) {
        // Fetched before the send, because the child may be destroyed while handling the message.
        HWND next = ::GetWindow(child, GW_HWNDNEXT);
        ::SendMessage(child, message, wParam, lParam);
        // FromHandle gives a child without an object of its own a temporary one, so the descent
        // also passes through plain controls.
        if (deep && ::IsWindow(child))
            if (CWnd* window = FromHandle(child))
                window->SendMessageToDescendants(message, wParam, lParam, TRUE);
        child = next;
    }
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetOwner() const {
    return GetParent();
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
    DWORD style = GetStyle();
    // Bits in add win over bits in remove. Style 5 with remove 4 and add 2 becomes 3, and a bit
    // named in both ends up set.
    DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    return TRUE;
}

void CWnd::GetWindowText(std::string& text) const {
    int length = GetWindowTextLength();
    // One character more than the length leaves room for the terminating null. Only the count
    // really copied goes into text, so the terminator and unused bytes stay out.
    std::string buffer(static_cast<size_t>(length) + 1, '\0');
    int copied = ::GetWindowText(m_hWnd, buffer.data(), length + 1);
    text.assign(buffer.data(), static_cast<size_t>(copied));
}

void CWnd::ScreenToClient(RECT* rect) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::ClientToScreen(RECT* rect) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}

// Works in screen coordinates, taking the owner's rectangle as the area when the owner is visible
// and the main screen otherwise. An area from 0 to 1000 and a width of 200 give x = 400; a window
// larger than the area gets a position before its edge.
void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT window;
    GetWindowRect(&window);
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    CWnd* owner = alternateOwner != nullptr ? alternateOwner : GetParent();
    if (owner != nullptr && owner->IsWindowVisible())
        owner->GetWindowRect(&area);
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    int x = (area.left + area.right - width) / 2;
    int y = (area.top + area.bottom - height) / 2;
    // A child is positioned relative to its parent's client area, so the screen point has to be
    // converted first.
    if (GetStyle() & WS_CHILD) {
        POINT p = {x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}
CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}
CWnd* CWnd::GetCapture() {
    return FromHandle(::GetCapture());
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    return ::MessageBox(m_hWnd, text, caption != nullptr ? caption : AfxGetAppName(), type);
}

// Runs DoDataExchange in the given direction, TRUE for controls to members. The first failure ends
// the run and returns FALSE, but members stored before it keep their new values.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const CDataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        int id = ::GetDlgCtrlID(child);
        // Skips controls without a usable command id, such as labels with id -1.
        if (id <= 0 || id >= 0xFFFF)
            continue;
        CCmdUI state;
        state.m_nID = static_cast<UINT>(id);
        state.m_pOther = FromHandle(child);
        // Only push buttons are disabled for lack of a handler: they are the controls that
        // stand for commands.
        char className[16];
        ::GetClassName(child, className, sizeof className);
        // The button kind is a number in the low style bits, not a set of flags, so it is masked
        // out and compared whole. Testing bits would take an auto radio button (9) for a default
        // push button (1).
        DWORD style = static_cast<DWORD>(::GetWindowLongPtr(child, GWL_STYLE));
        bool pushButton =
            std::string(className) == "Button" &&
            ((style & BS_TYPEMASK) == BS_PUSHBUTTON || (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        state.DoUpdate(target, disableIfNoHandler && pushButton);
    }
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Returns TRUE as soon as one window takes the message, which then must not be dispatched. Windows
// without a permanent object are passed over.
BOOL AfxPreTranslateInput(MSG* message) {
    HWND capture = ::GetCapture();
    if (capture != nullptr && capture != message->hwnd)
        if (CWnd* holder = CWnd::FromHandlePermanent(capture))
            if (holder->PreTranslateMessage(message))
                return TRUE;
    for (HWND window = message->hwnd; window != nullptr && ::IsWindow(window);
         window = ::GetParent(window)) {
        if (CWnd* target = CWnd::FromHandlePermanent(window))
            if (target->PreTranslateMessage(message))
                return TRUE;
        // The walk ends at the first window that is not a child. For a popup GetParent gives the
        // owner, which must not see the popup's keys and clicks.
        if ((::GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) == 0)
            break;
    }
    return FALSE;
}

int CWnd::GetScrollPos(int bar) const {
    SCROLLINFO info = {};
    return GetScrollInfo(bar, &info, SIF_POS) ? info.nPos : 0;
}

int CWnd::SetScrollPos(int bar, int position, BOOL redraw) {
    int previous = GetScrollPos(bar);
    SCROLLINFO info = {sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
    ::SetScrollInfo(m_hWnd, bar, &info, redraw);
    return previous;
}

int CWnd::GetScrollLimit(int bar) const {
    SCROLLINFO info = {};
    if (!GetScrollInfo(bar, &info, SIF_RANGE | SIF_PAGE))
        return 0;
    // Computed in 64 bits so that extreme ranges cannot overflow. An end of 99 with a page of 10
    // gives 90; a page of 0 counts as 1 and gives 99. A page larger than the range gives 0.
    int64_t limit = static_cast<int64_t>(info.nMax) - std::max<int64_t>(info.nPage, 1) + 1;
    return static_cast<int>(std::max<int64_t>(limit, 0));
}

static bool IsControlColorMessage(UINT message) {
    switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Returns TRUE when a handler took the message and only then writes *result, so WindowProc can
// fall back to DefWindowProc. Commands and notifications go their own ways; the rest is looked up
// in the message map.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT value = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // The header is checked here because OnNotify reads it without a test.
        if (header == nullptr || header->hwndFrom == nullptr || !OnNotify(wParam, lParam, &value))
            return FALSE;
        *result = value;
        return TRUE;
    }
    if (IsControlColorMessage(message) && lParam != 0) {
        // The asking control may answer itself (a reflected colour handler).
        CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        if (child != nullptr && child != this &&
            child->OnChildNotify(message, wParam, lParam, &value)) {
            *result = value;
            return TRUE;
        }
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message);
    if (entry == nullptr)
        return FALSE;
    AfxMessageCall call = {message, wParam, lParam, 0, nullptr, 0};
    // A map entry may still decline the message; it then counts as unhandled and gets the default
    // treatment.
    if (!entry->pfn(this, call))
        return FALSE;
    *result = call.result;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr)
        return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// A null control means a menu item or accelerator, anything else a notification from a control.
// The control is offered its own notification before the command route of this window.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    int code = HIWORD(wParam);
    if (control == nullptr) {
        // A menu item or accelerator: a command whose state says disabled is not carried out.
        struct EnableProbe : CCmdUI {
            BOOL enabled = TRUE;
            void Enable(BOOL on) override {
                enabled = on;
                m_bEnableChanged = TRUE;
            }
            void SetCheck(int) override {}
            void SetRadio(BOOL) override {}
            void SetText(LPCSTR) override {}
        } probe;
        // The update handler runs against a probe that only records Enable. Without such a handler
        // enabled stays TRUE and the command goes ahead; a disabled one returns TRUE, so it counts
        // as handled and goes no further.
        probe.m_nID = id;
        OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
        if (!probe.enabled)
            return TRUE;
        // The high word tells menu from accelerator (0 or 1) here, so it is replaced to make both
        // reach the same handler.
        code = CN_COMMAND;
    } else {
        if (!::IsWindow(control) || id == 0)
            return FALSE;
        if (CWnd* child = FromHandlePermanent(control); child != nullptr && child != this)
            if (child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr))
                return TRUE;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The sending control sees its own notification first, so a control keeps its behaviour
    // whatever window it is placed in; the parent's map only gets what the control leaves.
    if (CWnd* child = FromHandlePermanent(header->hwndFrom); child != nullptr && child != this)
        if (child->OnChildNotify(WM_NOTIFY, wParam, lParam, result))
            return TRUE;
    UINT id = static_cast<UINT>(header->idFrom);
    AFX_NOTIFY notify = {result, header};
    // The low word holds the code cut to 16 bits, so -2 becomes 0xFFFE, and the high word marks it
    // as a notification. Codes from OnCommand have an empty high word, so the two kinds stay apart
    // in the map.
    return OnCmdMsg(id, static_cast<int>(MAKELONG(static_cast<WORD>(header->code), WM_NOTIFY)),
                    &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Only colour requests come back by default; commands and notifications are a control's to
    // take by overriding this.
    if (!IsControlColorMessage(message) || result == nullptr)
        return FALSE;
    // The shifted number is looked up in the control's own map, so a control can tell its own
    // colour request from one sent by its children.
    return OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, result);
}
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) {
    return TRUE;
}
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}
void CWnd::DoDataExchange(CDataExchange*) {}

// Replays the innermost message with its original parameters, so values a handler changed in its
// own arguments have no effect. Outside a dispatch it returns 0. It must be called on the object
// whose message is being handled.
LRESULT CWnd::Default() {
    if (t_messages.empty())
        return 0;
    CurrentMessage current = t_messages.back();
    return DefWindowProc(current.message, current.wParam, current.lParam);
}

// This and the handlers below ignore their arguments, because Default takes the raw message from
// the stack. An override that calls its base version therefore still gets the window's standard
// behaviour.
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonUp(UINT, CPoint) {
    Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnHScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CWnd*) {
    Default();
}
BOOL CWnd::OnQueryNewPalette() {
    return static_cast<BOOL>(Default());
}
void CWnd::OnPaletteChanged(CWnd*) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
LRESULT CWnd::OnNcHitTest(CPoint) {
    return Default();
}
void CWnd::OnCancelMode() {
    Default();
}
void CWnd::OnCaptureChanged(CWnd*) {
    Default();
}
UINT CWnd::OnGetDlgCode() {
    return static_cast<UINT>(Default());
}
void CWnd::OnEnable(BOOL) {
    Default();
}

// ---------------------------------------------------------------------------------------------
// Data exchange

HWND CDataExchange::PrepareCtrl(int id) {
    // Remembered so that Fail can point the user to the control. A missing control leaves null
    // here, and Fail then skips the focus.
    m_hWndLastControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    return m_hWndLastControl;
}

// Never returns, which the exchange functions rely on when they go on without a return after it.
// Only when saving does it move the focus and select the whole text for retyping; UpdateData
// catches the exception.
void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_hWndLastControl != nullptr) {
        ::SetFocus(m_hWndLastControl);
        ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw CDataExchangeFailure{};
}

// Subclasses the control on the first exchange. Later ones find the handle set and do nothing, so
// the direction of the exchange does not matter.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd != nullptr)
        return;
    HWND window = dx->PrepareCtrl(id);
    if (window == nullptr || !control.SubclassWindow(window))
        dx->Fail();
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND button = dx->PrepareCtrl(id);
    if (button == nullptr)
        dx->Fail();
    // The states are 0 unchecked, 1 checked and 2 undetermined. A member outside that range, such
    // as 5, is shown as unchecked.
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(button, BM_GETCHECK, 0, 0));
    else
        ::SendMessage(button, BM_SETCHECK, static_cast<WPARAM>(value < 0 || value > 2 ? 0 : value),
                      0);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
    HWND list = dx->PrepareCtrl(id);
    if (list == nullptr)
        dx->Fail();
    // An index of -1 stands for no selection in both directions: reading gives it when nothing is
    // chosen, and writing it clears the choice.
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(list, CB_GETCURSEL, 0, 0));
    else
        ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

namespace {

bool IsRadioButton(HWND window) {
    char className[16];
    ::GetClassName(window, className, sizeof className);
    DWORD type = static_cast<DWORD>(::GetWindowLongPtr(window, GWL_STYLE)) & BS_TYPEMASK;
    return std::string(className) == "Button" &&
           (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

} // namespace

// Exchanges a radio group as the index of its checked button. The id must name the first button;
// the group runs through the following siblings to the next one with WS_GROUP. Saving gives -1
// when none is checked, and loading -1 clears them all.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
    HWND first = dx->PrepareCtrl(id);
    if (first == nullptr || !IsRadioButton(first))
        dx->Fail();
    if (dx->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    for (HWND button = first; button != nullptr; button = ::GetWindow(button, GW_HWNDNEXT)) {
        DWORD style = static_cast<DWORD>(::GetWindowLongPtr(button, GWL_STYLE));
        // The first button usually carries WS_GROUP itself, so it is exempt from the test that
        // ends the group.
        if (button != first && (style & WS_GROUP) != 0)
            break;
        // Other controls between the buttons are not counted: with radio, label, radio the second
        // radio has index 1.
        if (!IsRadioButton(button))
            continue;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = index;
        } else {
            ::SendMessage(button, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}
