// The frame window: its making from a resource, its view, its commands routed through the
// view and the application, its accelerators and status prompts, and its look.

#include "platform/framework/FrameWndPrivate.h"

#include "platform/framework/WinApp.h"

#include <QApplication>
#include <QPalette>

namespace {

constexpr char kFrameClass[] = "AfxFrameOrView";
constexpr char kViewClass[] = "AfxView";

} // namespace

// Registers the class on first use only, so it can be called before each window creation. The
// colour counts only then: a later call with another colour leaves the existing class as it is.
void EnsureClass(const char* name, int color) {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, name, &existing))
        return;
    WNDCLASS wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProc;
    wc.hbrBackground = GetSysColorBrush(color);
    wc.lpszClassName = name;
    RegisterClass(&wc);
}

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_SETFOCUS()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_POPMESSAGESTRING, OnPopMessageString)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() : m_dock(std::make_unique<DockLayout>()) {}

// The table belongs to the frame object, not to its window, and goes with it.
CFrameWnd::~CFrameWnd() {
    DestroyAcceleratorTable(m_hAccelTable);
}

// Creation runs through the other methods: CreateEx gets no class name, so PreCreateWindow
// supplies one, and the context travels as the creation parameter to OnCreate, which makes the
// view from it. A table that is already loaded is kept.
BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = resourceId;
    // Before the window: its menu bar shows the keys of the table beside the items.
    if (m_hAccelTable == nullptr)
        m_hAccelTable = LoadAccelerators(AfxGetResourceHandle(), MAKEINTRESOURCE(resourceId));
    std::string title;
    // A resource without a string falls back to the application's name as title.
    if (!AfxLoadString(resourceId, title))
        title = AfxGetAppName();
    if (!CreateEx(0, nullptr, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, parent != nullptr ? parent->m_hWnd : nullptr, nullptr, context))
        return FALSE;
    // Only a top-level frame asks the application to load its state, and only once its window
    // exists.
    if (parent == nullptr && AfxGetApp() != nullptr)
        AfxGetApp()->PreLoadState();
    return TRUE;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& create) {
    if (create.lpszClass == nullptr) {
        EnsureClass(kFrameClass, COLOR_BTNFACE);
        create.lpszClass = kFrameClass;
    }
    return TRUE;
}

// Returning -1 makes the window creation fail, so a view that cannot be made also fails LoadFrame.
// The default handling runs first.
int CFrameWnd::OnCreate(LPCREATESTRUCT create) {
    if (Default() == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(create->lpCreateParams);
    return OnCreateClient(create, context) ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    // A frame without a context or view class is valid and simply has no view.
    if (context == nullptr || context->m_pNewViewClass == nullptr)
        return TRUE;
    auto* view = dynamic_cast<CView*>(context->m_pNewViewClass->CreateObject());
    if (view == nullptr)
        return FALSE;
    EnsureClass(kViewClass, COLOR_WINDOW);
    // Set before Create, because messages sent during the view's creation may already ask for its
    // document.
    view->m_pDocument = context->m_pCurrentDoc;
    if (context->m_pCurrentDoc != nullptr)
        context->m_pCurrentDoc->m_view = view;
    RECT rect = {0, 0, 0, 0};
    if (!view->Create(kViewClass, nullptr, WS_CHILD | WS_VISIBLE, rect, this, AFX_IDW_PANE_FIRST)) {
        delete view;
        return FALSE;
    }
    // Set only after the view's window exists, so commands and focus are not routed to a view that
    // failed.
    m_activeView = view;
    return TRUE;
}

void CFrameWnd::OnSize(UINT, int, int) {
    RecalcLayout();
}

void CFrameWnd::OnClose() {
    // A modified document is offered for saving first; a cancel keeps the window.
    if (CDocument* document = GetActiveDocument(); document != nullptr && !document->SaveModified())
        return;
    // Destroying the window leads to PostNcDestroy, which deletes the frame; nothing may use the
    // object after this call.
    DestroyWindow();
}

// Hands the focus on to the view, so keys go there when the frame is activated.
void CFrameWnd::OnSetFocus(CWnd* oldWindow) {
    if (m_activeView != nullptr && m_activeView->m_hWnd != nullptr)
        m_activeView->SetFocus();
    else
        CWnd::OnSetFocus(oldWindow);
}

// Looks at direct children only. A child window without a wrapper object gives null, which the
// cast passes on as null, so it is skipped.
LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        if (auto* toolBar = dynamic_cast<CMFCToolBar*>(FromHandlePermanent(child)))
            toolBar->UpdateButtons();
    return 0;
}

// A command's string may hold a prompt and, after a newline, a short tip; only the prompt is
// wanted: "Open a document\nOpen" gives "Open a document".
void CFrameWnd::GetMessageString(UINT id, std::string& message) const {
    AfxLoadString(id, message);
    if (size_t end = message.find('\n'); end != std::string::npos)
        message.resize(end);
}

// A text in lParam wins over a string id in wParam; with both zero the prompt is cleared. The
// result is the id shown before, where 0 also stands for a literal text. The id is recorded even
// when there is no status bar to show it.
LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
    const UINT previous = m_nIDLastMessage;
    std::string message;
    if (lParam != 0)
        message = reinterpret_cast<LPCSTR>(lParam);
    else if (wParam != 0)
        GetMessageString(static_cast<UINT>(wParam), message);
    if (auto* status = dynamic_cast<CMFCStatusBar*>(GetDlgItem(AFX_IDW_STATUS_BAR));
        status != nullptr && status->GetCount() > 0)
        status->SetPaneText(0, message.c_str());
    m_nIDLastMessage = lParam != 0 ? 0 : static_cast<UINT>(wParam);
    return previous;
}

// Setting and popping do the same here: the caller names the prompt that is to replace the current
// one.
LRESULT CFrameWnd::OnPopMessageString(WPARAM wParam, LPARAM lParam) {
    return SendMessage(WM_SETMESSAGESTRING, wParam, lParam);
}

// The last call the frame gets for its window. The template is told while the object is still
// whole, and the object then deletes itself, so a frame must be created with new and not deleted
// by its owner as well.
void CFrameWnd::PostNcDestroy() {
    if (CWinApp* app = AfxGetApp())
        if (CDocTemplate* docTemplate = app->m_pDocTemplate)
            docTemplate->FrameDestroyed(this);
    m_activeView = nullptr;
    delete this;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The view (and through it the document) first, then the frame, then the application.
    if (m_activeView != nullptr && m_activeView->m_hWnd != nullptr &&
        m_activeView->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // Qualified, so this searches the frame's own handlers and does not call this override again.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

namespace {

// Keys that change the text of a text field or move in it: the field keeps them, although the
// frame's table may list them (Ctrl+C copies the field's text, Del deletes a character).
bool IsTextEditingKey(const MSG* message) {
    // A longer class name is cut to 15 characters, which cannot make it equal to either name
    // compared below.
    char className[16] = "";
    ::GetClassName(message->hwnd, className, sizeof className);
    const std::string name = className;
    const auto style = static_cast<DWORD>(::GetWindowLongPtr(message->hwnd, GWL_STYLE));
    // The low two style bits hold the combo box kind; a drop-down list has no field to type in, so
    // its keys may be accelerators.
    const bool textField =
        name == "Edit" || (name == "ComboBox" && (style & 3) != CBS_DROPDOWNLIST);
    if (!textField)
        return false;
    const auto key = static_cast<UINT>(message->wParam);
    // Alt combinations, F1 to F24, Escape and Pause go to the frame's table even from a text
    // field. Alt is tested before Ctrl, so Ctrl+Alt goes there too.
    if ((GetKeyState(VK_MENU) & 0x8000) != 0 || (key >= VK_F1 && key < VK_F1 + 24) ||
        key == VK_ESCAPE || key == VK_PAUSE)
        return false;
    // Without Ctrl, each remaining key belongs to the field, be it a letter, an arrow or Delete.
    // With Ctrl only the keys listed below do: Ctrl+C stays with the field, while Ctrl+S may run a
    // command.
    if ((GetKeyState(VK_CONTROL) & 0x8000) == 0)
        return true;
    switch (key) {
    case 'A':
    case 'C':
    case 'V':
    case 'X':
    case 'Y':
    case 'Z':
    case VK_INSERT:
    case VK_DELETE:
    case VK_BACK:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
        return true;
    }
    return false;
}

} // namespace

// TRUE means an accelerator has used the key and the message goes no further; FALSE lets it take
// its normal way to the focused window.
BOOL CFrameWnd::PreTranslateMessage(MSG* message) {
    if (message == nullptr || m_hAccelTable == nullptr ||
        (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return FALSE;
    if (IsTextEditingKey(message))
        return FALSE;
    return TranslateAccelerator(m_hWnd, m_hAccelTable, message) != 0;
}

CDocument* CFrameWnd::GetActiveDocument() const {
    return m_activeView != nullptr ? m_activeView->GetDocument() : nullptr;
}

// The look: the style's face colour for the whole application.
namespace {
CMFCVisualManagerOffice2007::Style g_style = CMFCVisualManagerOffice2007::Office2007_LunaBlue;
}

void CMFCVisualManagerOffice2007::SetStyle(Style style) {
    // Indexed by the style, so the order must follow the enumerators and a new style needs an
    // entry here; the range check below guards the index.
    static const QRgb kFaces[] = {0xD6E4F3, 0x9A9DA3, 0xD4E6F0, 0xE0E3E8};
    if (style < Office2007_LunaBlue || style > Office2007_Silver)
        return;
    // Remembered even before there is an application object, so GetStyle reports it; the palette
    // is changed only when one exists.
    g_style = style;
    if (qApp == nullptr)
        return;
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(kFaces[style]));
    palette.setColor(QPalette::Button, QColor(kFaces[style]));
    QApplication::setPalette(palette);
}

CMFCVisualManagerOffice2007::Style CMFCVisualManagerOffice2007::GetStyle() {
    return g_style;
}
