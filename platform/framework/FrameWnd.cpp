#include "platform/framework/FrameWnd.h"

#include "platform/framework/CommonDialogs.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinResource.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

constexpr char kBarClass[] = "AfxControlBar";
constexpr char kFrameClass[] = "AfxFrameOrView";
constexpr char kViewClass[] = "AfxView";
constexpr int kCaptionHeight = 20;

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

QString MenuText(const char* text) {
    std::string t = text != nullptr ? text : "";
    size_t tab = t.find('\t');
    return ToQString(t.substr(0, tab).c_str());
}

// The state of a menu item or tool-bar button, set by the frame's update handlers.
class ActionCmdUI : public CCmdUI {
public:
    ActionCmdUI(QAction* action, bool menu) : m_action(action), m_menu(menu) {}
    void Enable(BOOL on) override {
        m_action->setEnabled(on != FALSE);
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int check) override {
        m_action->setCheckable(true);
        m_action->setChecked(check != 0);
    }
    void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
    // A new text keeps the item's key unless it names one itself.
    void SetText(LPCSTR text) override {
        QString next = ToQString(text);
        const QString now = m_action->text();
        const qsizetype tab = now.indexOf('\t');
        if (!next.contains('\t') && tab >= 0)
            next += now.mid(tab);
        m_action->setText(next);
    }
    void SetVisible(BOOL on) override { m_action->setVisible(on != FALSE); }
    BOOL GetMenuText(std::string* text) const override {
        if (text == nullptr || !m_menu)
            return FALSE;
        *text = FromQString(m_action->text());
        return TRUE;
    }

private:
    QAction* m_action;
    bool m_menu;
};

UINT ActionCommand(const QAction* action) {
    return action->data().isValid() ? action->data().toUInt() : 0;
}

void UpdateActions(const QList<QAction*>& actions, CFrameWnd* frame, bool menu = true) {
    if (frame == nullptr)
        return;
    for (QAction* action : actions) {
        UINT id = ActionCommand(action);
        if (id == 0 || action->menu() != nullptr)
            continue;
        ActionCmdUI state(action, menu);
        state.m_nID = id;
        state.DoUpdate(frame, TRUE);
    }
}

QAction* CommandAction(QWidget* owner, UINT id, const QString& text, HWND commandWindow) {
    auto* action = new QAction(text, owner);
    action->setData(QVariant::fromValue<uint>(id));
    QObject::connect(action, &QAction::triggered, [commandWindow, id] {
        if (IsWindow(commandWindow))
            SendMessage(commandWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    });
    return action;
}

// Builds the items of one menu level: a popup's items follow it, the last item of a level
// carries the end flag.
void BuildMenuLevel(const ResMenu* menu, uint16_t* index, QWidget* target, HWND commandWindow,
                    HACCEL accelerators) {
    while (*index < menu->itemCount) {
        const ResMenuItem& item = menu->items[(*index)++];
        if ((item.flags & RES_MENU_POPUP) != 0) {
            auto* popup = new QMenu(MenuText(item.text), target);
            BuildMenuLevel(menu, index, popup, commandWindow, accelerators);
            QObject::connect(popup, &QMenu::aboutToShow, [popup, commandWindow] {
                UpdateActions(popup->actions(),
                              dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(commandWindow)));
            });
            // The item under the pointer has its prompt in the status bar until the menu
            // closes.
            QObject::connect(popup, &QMenu::hovered, [commandWindow](QAction* action) {
                if (IsWindow(commandWindow))
                    SendMessage(commandWindow, WM_SETMESSAGESTRING, action->data().toUInt(), 0);
            });
            QObject::connect(popup, &QMenu::aboutToHide, [commandWindow] {
                if (IsWindow(commandWindow))
                    SendMessage(commandWindow, WM_POPMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
            });
            target->addAction(popup->menuAction());
        } else if ((item.flags & RES_MENU_SEPARATOR) != 0 || item.text == nullptr) {
            auto* separator = new QAction(target);
            separator->setSeparator(true);
            target->addAction(separator);
        } else {
            // The key beside an item is the frame's accelerator for its command (the frame
            // translates the keys; the menu only shows them), unless the item names its own.
            std::string text = item.text;
            if (text.find('\t') == std::string::npos) {
                const std::string key = AcceleratorText(accelerators, item.id);
                if (!key.empty())
                    text += "\t" + key;
            }
            QAction* action =
                CommandAction(target, item.id, ToQString(text.c_str()), commandWindow);
            if ((item.flags & RES_MENU_GRAYED) != 0)
                action->setEnabled(false);
            target->addAction(action);
        }
        if ((item.flags & RES_MENU_END) != 0)
            return;
    }
}

// A packed DIB of the resource library as a Qt image: with a file header in front it is a BMP
// file, which Qt reads.
QImage ImageFromPackedDib(const ResBlob* blob) {
    if (blob == nullptr || blob->size < 40)
        return QImage();
    uint32_t headerSize, colorsUsed;
    uint16_t bitCount;
    std::memcpy(&headerSize, blob->data, 4);
    std::memcpy(&bitCount, blob->data + 14, 2);
    std::memcpy(&colorsUsed, blob->data + 32, 4);
    uint32_t colorCount = bitCount <= 8 ? (colorsUsed != 0 ? colorsUsed : 1u << bitCount) : 0;
    uint32_t offset = 14 + headerSize + colorCount * 4;
    uint32_t fileSize = 14 + blob->size;
    QByteArray file;
    file.append("BM", 2);
    file.append(reinterpret_cast<const char*>(&fileSize), 4);
    file.append(4, '\0');
    file.append(reinterpret_cast<const char*>(&offset), 4);
    file.append(reinterpret_cast<const char*>(blob->data), static_cast<qsizetype>(blob->size));
    return QImage::fromData(file, "BMP");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Documents and views

IMPLEMENT_DYNCREATE(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(AFX_ID_FILE_SAVE, OnFileSave)
ON_COMMAND(AFX_ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::~CDocument() {
    if (m_view != nullptr && m_view->m_pDocument == this)
        m_view->m_pDocument = nullptr;
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCSTR) {
    return FALSE;
}

BOOL CDocument::OnSaveDocument(LPCSTR) {
    return FALSE;
}

void CDocument::DeleteContents() {}

void CDocument::SetPathName(LPCSTR path, BOOL addToRecentFiles) {
    m_strPathName = path != nullptr ? path : "";
    size_t slash = m_strPathName.rfind('/');
    SetTitle(
        (slash == std::string::npos ? m_strPathName : m_strPathName.substr(slash + 1)).c_str());
    if (addToRecentFiles && !m_strPathName.empty())
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(m_strPathName.c_str());
}

void CDocument::SetTitle(LPCSTR title) {
    m_strTitle = title != nullptr ? title : "";
}

BOOL CDocument::IsModified() {
    return m_bModified;
}

void CDocument::SetModifiedFlag(BOOL modified) {
    m_bModified = modified;
}

BOOL CDocument::DoSave(LPCSTR path, BOOL replace) {
    std::string name = path != nullptr ? path : "";
    if (name.empty()) {
        CFileDialog dialog(FALSE, nullptr, m_strPathName.c_str(),
                           OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, AfxGetMainWnd());
        if (dialog.DoModal() != IDOK)
            return FALSE;
        name = dialog.GetPathName();
    }
    if (!OnSaveDocument(name.c_str()))
        return FALSE;
    if (replace)
        SetPathName(name.c_str(), TRUE);
    return TRUE;
}

BOOL CDocument::DoFileSave() {
    // A read-only file is saved under another name.
    if (m_strPathName.empty() ||
        (::access(m_strPathName.c_str(), F_OK) == 0 && ::access(m_strPathName.c_str(), W_OK) != 0))
        return DoSave(nullptr, TRUE);
    return DoSave(m_strPathName.c_str(), TRUE);
}

BOOL CDocument::SaveModified() {
    if (!IsModified())
        return TRUE;
    std::string name = m_strTitle;
    if (!m_strPathName.empty()) {
        size_t slash = m_strPathName.rfind('/');
        name = slash == std::string::npos ? m_strPathName : m_strPathName.substr(slash + 1);
    }
    if (name.empty())
        AfxLoadString(AFX_IDS_UNTITLED, name);
    std::string question;
    AfxLoadString(AFX_IDP_ASK_TO_SAVE, question);
    if (size_t mark = question.find("%1"); mark != std::string::npos)
        question.replace(mark, 2, name);
    switch (AfxMessageBox(question.c_str(), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return DoFileSave();
    default:
        return TRUE;
    }
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
    if (m_view != nullptr && m_view != sender && m_view->m_hWnd != nullptr)
        m_view->OnUpdate(sender, hint, hintObject);
}

void CDocument::OnFileSave() {
    DoFileSave();
}

void CDocument::OnFileSaveAs() {
    DoSave(nullptr, TRUE);
}

IMPLEMENT_DYNCREATE(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CView::~CView() {
    if (m_pDocument != nullptr && m_pDocument->m_view == this)
        m_pDocument->m_view = nullptr;
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CView::PostNcDestroy() {
    delete this;
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CObject*) {
    Invalidate(TRUE);
}

void CView::OnPrepareDC(CDC*) {}

void CView::OnDraw(CDC*) {}

// ---------------------------------------------------------------------------------------------
// Bars

IMPLEMENT_DYNAMIC(CBasePane, CWnd)

CFrameWnd* CBasePane::GetDockFrame() const {
    return dynamic_cast<CFrameWnd*>(GetParent());
}

BOOL CBasePane::CreateBar(CWnd* parent, DWORD style, UINT id, LPCSTR title) {
    if (parent == nullptr || parent->m_hWnd == nullptr)
        return FALSE;
    EnsureClass(kBarClass, COLOR_BTNFACE);
    m_paneStyle = style;
    RECT rect = {0, 0, 0, 0};
    return Create(kBarClass, title,
                  (style & (WS_VISIBLE | WS_DISABLED)) | WS_CHILD | WS_CLIPSIBLINGS |
                      WS_CLIPCHILDREN,
                  rect, parent, id);
}

LRESULT CBasePane::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        if (QWidget* surface = Surface()) {
            for (QObject* child : surface->children()) {
                if (auto* bar = qobject_cast<QMenuBar*>(child))
                    bar->setGeometry(0, 0, surface->width(), surface->height());
                else if (auto* tools = qobject_cast<QToolBar*>(child))
                    tools->setGeometry(0, 0, surface->width(), surface->height());
            }
        }
        if (auto* status = dynamic_cast<CMFCStatusBar*>(this))
            status->LayoutPanes();
    }
    if (message == WM_COMMAND && lParam != 0 && ::GetParent(m_hWnd) != nullptr)
        return ::SendMessage(::GetParent(m_hWnd), message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

QWidget* CBasePane::Surface() const {
    return WidgetFromWindow(m_hWnd);
}

IMPLEMENT_DYNAMIC(CMFCMenuBar, CBasePane)

BOOL CMFCMenuBar::Create(CWnd* parent, DWORD style, UINT id) {
    if (!CreateBar(parent, style, id, nullptr))
        return FALSE;
    auto* bar = new QMenuBar(Surface());
    bar->setNativeMenuBar(false);
    if (auto* frame = dynamic_cast<CFrameWnd*>(parent); frame != nullptr && frame->GetResourceId())
        LoadMenuResource(frame->GetResourceId());
    return TRUE;
}

BOOL CMFCMenuBar::CreateEx(CWnd* parent, DWORD, DWORD style, RECT, UINT id) {
    return Create(parent, style, id);
}

BOOL CMFCMenuBar::LoadMenuResource(UINT menuId) {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    const ResMenu* menu = FindMenuResource(AfxGetResourceHandle(), menuId);
    if (bar == nullptr || menu == nullptr)
        return FALSE;
    bar->clear();
    HWND frame = ::GetParent(m_hWnd);
    auto* frameWindow = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame));
    HACCEL accelerators = frameWindow != nullptr ? frameWindow->m_hAccelTable : nullptr;
    uint16_t index = 0;
    while (index < menu->itemCount)
        BuildMenuLevel(menu, &index, bar, frame, accelerators);
    bar->resize(surface->width(), bar->sizeHint().height());
    return TRUE;
}

int CMFCMenuBar::GetCount() const {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    return bar != nullptr ? static_cast<int>(bar->actions().size()) : 0;
}

std::string CMFCMenuBar::GetMenuTitle(int index) const {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    if (bar == nullptr || index < 0 || index >= bar->actions().size())
        return std::string();
    return FromQString(bar->actions().at(index)->text().remove('&'));
}

namespace {
// The action of a command in a menu tree, with the menu that holds it.
QAction* FindMenuAction(const QList<QAction*>& actions, UINT id, QWidget** holder, QWidget* owner) {
    for (QAction* action : actions) {
        if (action->menu() != nullptr) {
            if (QAction* found =
                    FindMenuAction(action->menu()->actions(), id, holder, action->menu()))
                return found;
        } else if (ActionCommand(action) == id) {
            *holder = owner;
            return action;
        }
    }
    return nullptr;
}

void ReportActionState(const QAction* action, BOOL* enabled, BOOL* checked) {
    if (enabled != nullptr)
        *enabled = action->isEnabled() ? TRUE : FALSE;
    if (checked != nullptr)
        *checked = action->isChecked() ? TRUE : FALSE;
}
} // namespace

BOOL CMFCMenuBar::GetItemState(UINT id, BOOL* enabled, BOOL* checked) const {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    QWidget* holder = nullptr;
    QAction* action = bar != nullptr ? FindMenuAction(bar->actions(), id, &holder, bar) : nullptr;
    if (action == nullptr)
        return FALSE;
    UpdateActions(holder->actions(), GetDockFrame());
    ReportActionState(action, enabled, checked);
    return TRUE;
}

int CMFCMenuBar::GetBarHeight() const {
    QWidget* surface = Surface();
    auto* bar = surface != nullptr ? surface->findChild<QMenuBar*>() : nullptr;
    return bar != nullptr ? bar->sizeHint().height() : 0;
}

namespace {
BOOL g_forceMenuFocus = TRUE;
}

void CMFCPopupMenu::SetForceMenuFocus(BOOL on) {
    g_forceMenuFocus = on;
}

BOOL CMFCPopupMenu::GetForceMenuFocus() {
    return g_forceMenuFocus;
}

IMPLEMENT_DYNCREATE(CMFCToolBarComboBoxButton, CObject)

void CMFCToolBarComboBoxButton::CopyFrom(const CMFCToolBarComboBoxButton& source) {
    m_nID = source.m_nID;
    m_image = source.m_image;
    m_style = source.m_style;
    m_width = source.m_width;
    m_items = source.m_items;
    m_iSelIndex = source.m_iSelIndex;
}

int CMFCToolBarComboBoxButton::AddItem(LPCSTR text) {
    m_items.push_back(text != nullptr ? text : "");
    if (m_hCombo != nullptr)
        ::SendMessage(m_hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_items.back().c_str()));
    return static_cast<int>(m_items.size()) - 1;
}

BOOL CMFCToolBarComboBoxButton::HasFocus() const {
    if (m_hCombo == nullptr || !::IsWindow(m_hCombo))
        return FALSE;
    HWND focus = ::GetFocus();
    if (focus == m_hCombo || ::IsChild(m_hCombo, focus))
        return TRUE;
    auto* combo = qobject_cast<QComboBox*>(WidgetFromWindow(m_hCombo));
    if (combo == nullptr)
        return FALSE;
    return combo->hasFocus() || (combo->lineEdit() != nullptr && combo->lineEdit()->hasFocus()) ||
           (combo->view() != nullptr && combo->view()->isVisible());
}

BOOL CMFCToolBarComboBoxButton::NotifyCommand(int notifyCode) {
    if (m_hCombo == nullptr)
        return FALSE;
    if (notifyCode == CBN_SELCHANGE || notifyCode == CBN_SELENDOK) {
        m_iSelIndex = static_cast<int>(::SendMessage(m_hCombo, CB_GETCURSEL, 0, 0));
        return TRUE;
    }
    return FALSE;
}

void CMFCToolBarComboBoxButton::OnChangeParentWnd(CWnd* parent) {
    m_pParentBar = parent;
}

void CMFCToolBarComboBoxButton::OnSize(int width) {
    m_width = width;
    if (QWidget* combo = WidgetFromWindow(m_hCombo))
        combo->setFixedWidth(std::max(width, 1));
}

namespace {

// Enter in a tool-bar combo box's edit carries out the box's command, and the edit keeps the key
// to itself so that the box does not take the text as a new list item.
class ComboEnterFilter : public QObject {
public:
    ComboEnterFilter(HWND combo, UINT id, QObject* parent)
        : QObject(parent), m_combo(combo), m_id(id) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return QObject::eventFilter(watched, event);
        if (CWnd* main = AfxGetMainWnd(); main != nullptr && ::IsWindow(m_combo))
            main->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_id), 0),
                              reinterpret_cast<LPARAM>(m_combo));
        return true;
    }

private:
    HWND m_combo;
    UINT m_id;
};

} // namespace

IMPLEMENT_DYNAMIC(CMFCToolBar, CBasePane)

namespace {
QToolBar* ToolBarOf(QWidget* surface) {
    return surface != nullptr ? surface->findChild<QToolBar*>() : nullptr;
}
} // namespace

BOOL CMFCToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, RECT, UINT id) {
    if (!CreateBar(parent, style, id, nullptr))
        return FALSE;
    auto* bar = new QToolBar(Surface());
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return TRUE;
}

BOOL CMFCToolBar::LoadToolBar(UINT resourceId) {
    QToolBar* bar = ToolBarOf(Surface());
    const ResToolBar* resource = FindToolBarResource(AfxGetResourceHandle(), resourceId);
    if (bar == nullptr || resource == nullptr)
        return FALSE;
    bar->clear();
    m_resourceId = resourceId;
    QImage strip =
        ImageFromPackedDib(FindBlobResource(AfxGetResourceHandle(), RES_BITMAP, resourceId));
    HWND frame = ::GetParent(m_hWnd);
    int slot = 0;
    for (uint16_t i = 0; i < resource->count; ++i) {
        UINT id = resource->commands[i];
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        std::string tip;
        AfxLoadString(id, tip);
        QAction* action = CommandAction(bar, id, ToQString(tip.c_str()), frame);
        int x = slot++ * resource->buttonWidth;
        if (!strip.isNull() && x + resource->buttonWidth <= strip.width()) {
            // Tool-bar pictures mark their transparent pixels with magenta.
            QPixmap picture =
                QPixmap::fromImage(strip.copy(x, 0, resource->buttonWidth, resource->buttonHeight));
            picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
            action->setIcon(QIcon(picture));
        }
        bar->addAction(action);
    }
    bar->resize(Surface()->width(), bar->sizeHint().height());
    ::SendMessage(frame, AFX_WM_RESETTOOLBAR, resourceId, 0);
    return TRUE;
}

int CMFCToolBar::GetCount() const {
    QToolBar* bar = ToolBarOf(Surface());
    return bar != nullptr ? static_cast<int>(bar->actions().size()) : 0;
}

UINT CMFCToolBar::GetItemID(int index) const {
    QToolBar* bar = ToolBarOf(Surface());
    if (bar == nullptr || index < 0 || index >= bar->actions().size())
        return 0;
    return ActionCommand(bar->actions().at(index));
}

int CMFCToolBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItemID(i) == id)
            return i;
    return -1;
}

CMFCToolBar::~CMFCToolBar() {
    for (CMFCToolBarComboBoxButton* button : m_comboButtons)
        delete button;
}

int CMFCToolBar::ReplaceButton(UINT id, const CMFCToolBarComboBoxButton& button) {
    QToolBar* bar = ToolBarOf(Surface());
    if (bar == nullptr)
        return 0;
    int replaced = 0;
    for (QAction* action : bar->actions()) {
        if (ActionCommand(action) != id || bar->widgetForAction(action) == nullptr ||
            qobject_cast<QComboBox*>(bar->widgetForAction(action)) != nullptr)
            continue;
        // The tool bar keeps a copy of the button's own class, as a saved layout would make it.
        auto* copy =
            dynamic_cast<CMFCToolBarComboBoxButton*>(button.GetRuntimeClass()->CreateObject());
        if (copy == nullptr)
            continue;
        copy->CopyFrom(button);
        DWORD style = button.m_style != 0 ? button.m_style : CBS_DROPDOWN;
        HWND combo = ::CreateWindowEx(
            0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, button.m_width,
            200, m_hWnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
        if (combo == nullptr) {
            delete copy;
            continue;
        }
        copy->m_hCombo = combo;
        for (const std::string& item : copy->m_items)
            ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        auto* widget = qobject_cast<QComboBox*>(WidgetFromWindow(combo));
        if (widget != nullptr) {
            widget->setInsertPolicy(QComboBox::NoInsert);
            if (widget->lineEdit() != nullptr)
                widget->lineEdit()->installEventFilter(new ComboEnterFilter(combo, id, widget));
        }
        QAction* slot = bar->insertWidget(action, WidgetFromWindow(combo));
        slot->setData(QVariant::fromValue<uint>(id));
        bar->removeAction(action);
        m_comboButtons.push_back(copy);
        copy->OnChangeParentWnd(this);
        ++replaced;
    }
    return replaced;
}

HWND CMFCToolBar::GetComboBox(UINT id) const {
    return m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, static_cast<int>(id)) : nullptr;
}

CMFCToolBarComboBoxButton* CMFCToolBar::GetComboButton(UINT id) const {
    for (CMFCToolBarComboBoxButton* button : m_comboButtons)
        if (button->m_nID == id)
            return button;
    return nullptr;
}

LRESULT CMFCToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A box's notifications go to its button first.
    if (message == WM_COMMAND && lParam != 0)
        for (CMFCToolBarComboBoxButton* button : m_comboButtons)
            if (button->m_hCombo == reinterpret_cast<HWND>(lParam) &&
                button->NotifyCommand(HIWORD(wParam)))
                return 0;
    return CBasePane::WindowProc(message, wParam, lParam);
}

int CMFCToolBar::GetBarHeight() const {
    QToolBar* bar = ToolBarOf(Surface());
    return bar != nullptr ? bar->sizeHint().height() : 0;
}

void CMFCToolBar::UpdateButtons() {
    QToolBar* bar = ToolBarOf(Surface());
    if (bar == nullptr)
        return;
    QList<QAction*> buttons;
    for (QAction* action : bar->actions())
        if (qobject_cast<QComboBox*>(bar->widgetForAction(action)) == nullptr)
            buttons.push_back(action);
    UpdateActions(buttons, GetDockFrame(), false);
    // A combo box's command is brought up to date too: its handler may write the box's text.
    for (CMFCToolBarComboBoxButton* button : m_comboButtons) {
        if (button->m_hCombo == nullptr || GetDockFrame() == nullptr)
            continue;
        CCmdUI state;
        state.m_nID = button->m_nID;
        state.m_pOther = button->GetComboBox();
        state.DoUpdate(GetDockFrame(), TRUE);
    }
}

BOOL CMFCToolBar::GetButtonState(UINT id, BOOL* enabled, BOOL* checked) const {
    QToolBar* bar = ToolBarOf(Surface());
    if (bar == nullptr)
        return FALSE;
    for (QAction* action : bar->actions())
        if (ActionCommand(action) == id) {
            ReportActionState(action, enabled, checked);
            return TRUE;
        }
    return FALSE;
}

struct CMFCStatusBar::Pane {
    UINT id = 0;
    UINT style = SBPS_NORMAL;
    int width = 0;
    QPointer<QLabel> label;
    QPointer<QProgressBar> progress;
};

IMPLEMENT_DYNAMIC(CMFCStatusBar, CBasePane)

BOOL CMFCStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
    return CreateBar(parent, style, id, nullptr);
}

BOOL CMFCStatusBar::SetIndicators(const UINT* ids, int count) {
    QWidget* surface = Surface();
    if (surface == nullptr || count < 0 || (count > 0 && ids == nullptr))
        return FALSE;
    for (auto& pane : m_panes) {
        delete pane->label.data();
        delete pane->progress.data();
    }
    m_panes.clear();
    for (int i = 0; i < count; ++i) {
        auto pane = std::make_shared<Pane>();
        pane->id = ids[i];
        pane->style = i == 0 ? SBPS_STRETCH : SBPS_NORMAL;
        pane->width = 100;
        pane->label = new QLabel(surface);
        pane->label->setFrameShape(QFrame::StyledPanel);
        pane->label->setFrameShadow(QFrame::Sunken);
        pane->label->show();
        m_panes.push_back(pane);
    }
    LayoutPanes();
    return TRUE;
}

void CMFCStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
    if (index < 0 || index >= GetCount())
        return;
    m_panes[index]->id = id;
    m_panes[index]->style = style;
    m_panes[index]->width = std::max(width, 0);
    LayoutPanes();
}

int CMFCStatusBar::GetPaneWidth(int index) const {
    return index >= 0 && index < GetCount() ? m_panes[index]->width : 0;
}

UINT CMFCStatusBar::GetPaneStyle(int index) const {
    return index >= 0 && index < GetCount() ? m_panes[index]->style : 0;
}

BOOL CMFCStatusBar::SetPaneText(int index, LPCSTR text, BOOL update) {
    if (index < 0 || index >= GetCount() || m_panes[index]->label == nullptr)
        return FALSE;
    m_panes[index]->label->setText(ToQString(text != nullptr ? text : ""));
    if (update)
        m_panes[index]->label->repaint();
    return TRUE;
}

std::string CMFCStatusBar::GetPaneText(int index) const {
    if (index < 0 || index >= GetCount() || m_panes[index]->label == nullptr)
        return std::string();
    return FromQString(m_panes[index]->label->text());
}

void CMFCStatusBar::EnablePaneProgressBar(int index, long total, BOOL displayText, COLORREF,
                                          COLORREF, COLORREF) {
    if (index < 0 || index >= GetCount())
        return;
    Pane& pane = *m_panes[index];
    if (total < 0) {
        delete pane.progress.data();
        pane.progress = nullptr;
    } else {
        if (pane.progress == nullptr)
            pane.progress = new QProgressBar(Surface());
        pane.progress->setRange(0, static_cast<int>(std::min<long>(total, 0x7FFFFFFF)));
        pane.progress->setValue(0);
        pane.progress->setTextVisible(displayText != FALSE);
        pane.progress->show();
    }
    LayoutPanes();
}

void CMFCStatusBar::SetPaneProgress(int index, long current, BOOL update) {
    if (index < 0 || index >= GetCount() || m_panes[index]->progress == nullptr)
        return;
    QProgressBar* bar = m_panes[index]->progress;
    const int value = static_cast<int>(std::clamp<long>(current, 0, bar->maximum()));
    // Long operations set the same value row after row: only a change is painted, and that at
    // the next pass of the operation's message pump rather than at once.
    if (value == bar->value())
        return;
    // QProgressBar repaints inside setValue; with updates held back the change only marks the bar
    // for the next paint.
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
    if (update)
        bar->update();
}

BOOL CMFCStatusBar::GetPaneProgress(int index, long* current, long* total) const {
    if (index < 0 || index >= GetCount() || m_panes[index]->progress == nullptr)
        return FALSE;
    if (current != nullptr)
        *current = m_panes[index]->progress->value();
    if (total != nullptr)
        *total = m_panes[index]->progress->maximum();
    return TRUE;
}

int CMFCStatusBar::GetBarHeight() const {
    QWidget* surface = Surface();
    return surface != nullptr ? surface->fontMetrics().height() + 10 : 0;
}

int CMFCStatusBar::GetTextWidth(LPCSTR text) const {
    QWidget* surface = Surface();
    if (surface == nullptr || QGuiApplication::primaryScreen() == nullptr)
        return 100;
    return QFontMetrics(surface->font()).horizontalAdvance(ToQString(text)) + 8;
}

void CMFCStatusBar::LayoutPanes() {
    QWidget* surface = Surface();
    if (surface == nullptr)
        return;
    int width = surface->width(), height = surface->height();
    int fixed = 0;
    for (auto& pane : m_panes)
        if ((pane->style & SBPS_STRETCH) == 0)
            fixed += pane->width + 2;
    int x = 0;
    for (auto& pane : m_panes) {
        int w = (pane->style & SBPS_STRETCH) != 0 ? std::max(width - fixed - 2, 0) : pane->width;
        QRect rect(x + 1, 2, w, std::max(height - 4, 0));
        if (pane->label != nullptr)
            pane->label->setGeometry(rect);
        if (pane->progress != nullptr)
            pane->progress->setGeometry(rect);
        x += w + 2;
    }
}

IMPLEMENT_DYNAMIC(CDockablePane, CBasePane)

BOOL CDockablePane::Create(LPCSTR caption, CWnd* parent, const RECT& rect, BOOL, UINT id,
                           DWORD style, DWORD, DWORD controlBarStyle) {
    m_caption = caption != nullptr ? caption : "";
    m_requested = SIZE{rect.right - rect.left, rect.bottom - rect.top};
    m_controlBarStyle = controlBarStyle;
    if (!CreateBar(parent, style, id, caption))
        return FALSE;
    m_dockAlignment = style & CBRS_ALIGN_ANY;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Frames and docking

namespace {

// The border between two docked areas (a side column and the centre, or two groups of one
// column): dragged, it tells how far the pointer went from where it was pressed.
class DockSplitter : public QWidget {
public:
    DockSplitter(QWidget* parent, Qt::Orientation across, std::function<void()> pressed,
                 std::function<void(int)> dragged)
        : QWidget(parent), m_across(across), m_pressed(std::move(pressed)),
          m_dragged(std::move(dragged)) {
        setCursor(across == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        setAttribute(Qt::WA_NoMousePropagation);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        m_start = event->globalPosition().toPoint();
        m_dragging = true;
        m_pressed();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging)
            return;
        const QPoint moved = event->globalPosition().toPoint() - m_start;
        m_dragged(m_across == Qt::Horizontal ? moved.x() : moved.y());
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
    }

private:
    Qt::Orientation m_across;
    std::function<void()> m_pressed;
    std::function<void(int)> m_dragged;
    QPoint m_start;
    bool m_dragging = false;
};

// The width of a border between docked areas, and the least a column, a group or the centre
// keeps when a border is dragged.
constexpr int kDockBorder = 5;
constexpr int kDockMinimum = 40;

} // namespace

struct CFrameWnd::DockGroup {
    std::vector<CDockablePane*> panes;
    std::vector<bool> shown;
    int active = 0;
    // The group's share of its column's height (0: its pane's requested height), and the height
    // it was last laid out with.
    int weight = 0;
    int laidHeight = 0;
    QPointer<QLabel> caption;
    QPointer<QTabBar> tabs;
    // The border below the group, to the next group of its column.
    QPointer<QWidget> border;
    ~DockGroup() {
        delete caption.data();
        delete tabs.data();
        delete border.data();
    }
};

struct CFrameWnd::DockLayout {
    std::vector<CBasePane*> topBars;
    std::vector<std::unique_ptr<DockGroup>> columns[2]; // left, right
    DWORD docking = 0;
    DWORD autoHide = 0;
    // A column's width as the user dragged it (0: its panes' requested width), the width it
    // was last laid out with, and the border between it and the centre.
    int columnWidth[2] = {0, 0};
    int laidWidth[2] = {0, 0};
    QPointer<QWidget> columnBorder[2];
    // A border drag under way: the sizes it started from.
    struct {
        int width = 0;
        DockGroup* upper = nullptr;
        DockGroup* lower = nullptr;
        int upperHeight = 0;
        int lowerHeight = 0;
    } drag;
    ~DockLayout() {
        for (auto& border : columnBorder)
            delete border.data();
    }

    // The groups of a column that show a pane, from the top.
    std::vector<DockGroup*> VisibleGroups(int column) const {
        std::vector<DockGroup*> groups;
        for (const auto& group : columns[column])
            if (std::find(group->shown.begin(), group->shown.end(), true) != group->shown.end())
                groups.push_back(group.get());
        return groups;
    }

    bool Find(const CDockablePane* pane, int* column, size_t* group, size_t* slot) const {
        for (int c = 0; c < 2; ++c)
            for (size_t g = 0; g < columns[c].size(); ++g)
                for (size_t s = 0; s < columns[c][g]->panes.size(); ++s)
                    if (columns[c][g]->panes[s] == pane) {
                        *column = c;
                        *group = g;
                        *slot = s;
                        return true;
                    }
        return false;
    }
    void Remove(const CDockablePane* pane) {
        int c;
        size_t g, s;
        if (!Find(pane, &c, &g, &s))
            return;
        DockGroup& group = *columns[c][g];
        group.panes.erase(group.panes.begin() + static_cast<long>(s));
        group.shown.erase(group.shown.begin() + static_cast<long>(s));
        if (group.active >= static_cast<int>(s) && group.active > 0)
            --group.active;
        if (group.panes.empty()) {
            if (drag.upper == &group || drag.lower == &group)
                drag.upper = drag.lower = nullptr;
            columns[c].erase(columns[c].begin() + static_cast<long>(g));
        }
    }
};

CDockablePane::~CDockablePane() {
    // A pane that goes before its frame leaves the frame's layout.
    if (m_hWnd != nullptr)
        if (CFrameWnd* frame = GetDockFrame()) {
            frame->m_dock->Remove(this);
            frame->RecalcLayout();
        }
}

BOOL CDockablePane::DockToWindow(CDockablePane* target, DWORD alignment) {
    CFrameWnd* frame = GetDockFrame();
    if (frame == nullptr || target == nullptr || target == this)
        return FALSE;
    CFrameWnd::DockLayout& dock = *frame->m_dock;
    dock.Remove(this);
    int c;
    size_t g, s;
    if (!dock.Find(target, &c, &g, &s))
        return FALSE;
    auto group = std::make_unique<CFrameWnd::DockGroup>();
    group->panes.push_back(this);
    group->shown.push_back(IsVisible() != FALSE);
    size_t at = (alignment & CBRS_ALIGN_TOP) != 0 ? g : g + 1;
    dock.columns[c].insert(dock.columns[c].begin() + static_cast<long>(at), std::move(group));
    frame->RecalcLayout();
    return TRUE;
}

BOOL CDockablePane::AttachToTabWnd(CDockablePane* target, BOOL setActive) {
    CFrameWnd* frame = GetDockFrame();
    if (frame == nullptr || target == nullptr || target == this)
        return FALSE;
    CFrameWnd::DockLayout& dock = *frame->m_dock;
    dock.Remove(this);
    int c;
    size_t g, s;
    if (!dock.Find(target, &c, &g, &s))
        return FALSE;
    CFrameWnd::DockGroup& group = *dock.columns[c][g];
    group.panes.push_back(this);
    group.shown.push_back(IsVisible() != FALSE);
    if (setActive)
        group.active = static_cast<int>(group.panes.size()) - 1;
    frame->RecalcLayout();
    return TRUE;
}

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_POPMESSAGESTRING, OnPopMessageString)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() : m_dock(std::make_unique<DockLayout>()) {}

CFrameWnd::~CFrameWnd() {
    DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = resourceId;
    // Before the window: its menu bar shows the keys of the table beside the items.
    if (m_hAccelTable == nullptr)
        m_hAccelTable = LoadAccelerators(AfxGetResourceHandle(), MAKEINTRESOURCE(resourceId));
    std::string title;
    if (!AfxLoadString(resourceId, title))
        title = AfxGetAppName();
    if (!CreateEx(0, nullptr, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, parent != nullptr ? parent->m_hWnd : nullptr, nullptr, context))
        return FALSE;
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

int CFrameWnd::OnCreate(LPCREATESTRUCT create) {
    if (Default() == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(create->lpCreateParams);
    return OnCreateClient(create, context) ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (context == nullptr || context->m_pNewViewClass == nullptr)
        return TRUE;
    auto* view = dynamic_cast<CView*>(context->m_pNewViewClass->CreateObject());
    if (view == nullptr)
        return FALSE;
    EnsureClass(kViewClass, COLOR_WINDOW);
    view->m_pDocument = context->m_pCurrentDoc;
    if (context->m_pCurrentDoc != nullptr)
        context->m_pCurrentDoc->m_view = view;
    RECT rect = {0, 0, 0, 0};
    if (!view->Create(kViewClass, nullptr, WS_CHILD | WS_VISIBLE, rect, this, AFX_IDW_PANE_FIRST)) {
        delete view;
        return FALSE;
    }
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
    DestroyWindow();
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        if (auto* toolBar = dynamic_cast<CMFCToolBar*>(FromHandlePermanent(child)))
            toolBar->UpdateButtons();
    return 0;
}

void CFrameWnd::GetMessageString(UINT id, std::string& message) const {
    AfxLoadString(id, message);
    if (size_t end = message.find('\n'); end != std::string::npos)
        message.resize(end);
}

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

LRESULT CFrameWnd::OnPopMessageString(WPARAM wParam, LPARAM lParam) {
    return SendMessage(WM_SETMESSAGESTRING, wParam, lParam);
}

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
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

namespace {

// Keys that change the text of a text field or move in it: the field keeps them, although the
// frame's table may list them (Ctrl+C copies the field's text, Del deletes a character).
bool IsTextEditingKey(const MSG* message) {
    char className[16] = "";
    ::GetClassName(message->hwnd, className, sizeof className);
    const std::string name = className;
    const auto style = static_cast<DWORD>(::GetWindowLongPtr(message->hwnd, GWL_STYLE));
    const bool textField =
        name == "Edit" || (name == "ComboBox" && (style & 3) != CBS_DROPDOWNLIST);
    if (!textField)
        return false;
    const auto key = static_cast<UINT>(message->wParam);
    if ((GetKeyState(VK_MENU) & 0x8000) != 0 || (key >= VK_F1 && key < VK_F1 + 24) ||
        key == VK_ESCAPE || key == VK_PAUSE)
        return false;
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

BOOL CFrameWnd::EnableDocking(DWORD alignment) {
    m_dock->docking |= alignment & CBRS_ALIGN_ANY;
    return TRUE;
}

BOOL CFrameWnd::EnableAutoHidePanes(DWORD alignment) {
    m_dock->autoHide |= alignment & CBRS_ALIGN_ANY;
    return TRUE;
}

void CFrameWnd::DockPane(CBasePane* pane, UINT dockBarId) {
    if (pane == nullptr)
        return;
    auto* dockable = dynamic_cast<CDockablePane*>(pane);
    if (dockable == nullptr) {
        if (std::find(m_dock->topBars.begin(), m_dock->topBars.end(), pane) ==
            m_dock->topBars.end())
            m_dock->topBars.push_back(pane);
        RecalcLayout();
        return;
    }
    m_dock->Remove(dockable);
    if (dockBarId == 0)
        dockBarId = (dockable->GetEnabledAlignment() & CBRS_ALIGN_LEFT) != 0
                        ? AFX_IDW_DOCKBAR_LEFT
                        : AFX_IDW_DOCKBAR_RIGHT;
    auto group = std::make_unique<DockGroup>();
    group->panes.push_back(dockable);
    group->shown.push_back(dockable->IsVisible() != FALSE);
    // A pane docked at a side goes to the edge: the outermost group of its column.
    m_dock->columns[dockBarId == AFX_IDW_DOCKBAR_LEFT ? 0 : 1].insert(
        m_dock->columns[dockBarId == AFX_IDW_DOCKBAR_LEFT ? 0 : 1].begin(), std::move(group));
    RecalcLayout();
}

void CFrameWnd::ShowPane(CBasePane* pane, BOOL show, BOOL delay, BOOL) {
    if (pane == nullptr || pane->m_hWnd == nullptr)
        return;
    int c;
    size_t g, s;
    auto* dockable = dynamic_cast<CDockablePane*>(pane);
    if (dockable != nullptr && m_dock->Find(dockable, &c, &g, &s)) {
        DockGroup& group = *m_dock->columns[c][g];
        group.shown[s] = show != FALSE;
        if (show)
            group.active = static_cast<int>(s);
    } else {
        pane->ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
    // Delayed: the caller shows or hides several and lays them out once, so that no pane is
    // sized for a layout that only lasts until the next one.
    if (!delay)
        RecalcLayout();
}

BOOL CFrameWnd::IsPaneShown(const CBasePane* pane) const {
    if (pane == nullptr || pane->m_hWnd == nullptr)
        return FALSE;
    int c;
    size_t g, s;
    if (auto* dockable = dynamic_cast<const CDockablePane*>(pane);
        dockable != nullptr && m_dock->Find(dockable, &c, &g, &s))
        return m_dock->columns[c][g]->shown[s] ? TRUE : FALSE;
    return pane->IsVisible();
}

BOOL CFrameWnd::GetPaneGroup(const CDockablePane* pane, std::vector<CDockablePane*>* group,
                             int* active) const {
    int c;
    size_t g, s;
    if (!m_dock->Find(pane, &c, &g, &s))
        return FALSE;
    if (group != nullptr)
        *group = m_dock->columns[c][g]->panes;
    if (active != nullptr)
        *active = m_dock->columns[c][g]->active;
    return TRUE;
}

BOOL CFrameWnd::GetPaneDockPlace(const CDockablePane* pane, UINT* side, int* groupIndex) const {
    int c;
    size_t g, s;
    if (!m_dock->Find(pane, &c, &g, &s))
        return FALSE;
    if (side != nullptr)
        *side = c == 0 ? AFX_IDW_DOCKBAR_LEFT : AFX_IDW_DOCKBAR_RIGHT;
    if (groupIndex != nullptr)
        *groupIndex = static_cast<int>(g);
    return TRUE;
}

void CFrameWnd::BeginGroupDrag(int column, DockGroup* upper) {
    auto& drag = m_dock->drag;
    drag.upper = drag.lower = nullptr;
    const std::vector<DockGroup*> groups = m_dock->VisibleGroups(column);
    auto at = std::find(groups.begin(), groups.end(), upper);
    if (at == groups.end() || at + 1 == groups.end())
        return;
    drag.upper = upper;
    drag.lower = *(at + 1);
    drag.upperHeight = upper->laidHeight;
    drag.lowerHeight = drag.lower->laidHeight;
    // From now on every group of the column keeps the height it shows.
    for (DockGroup* group : groups)
        group->weight = std::max(group->laidHeight, 1);
}

void CFrameWnd::DragGroupBorder(int moved) {
    auto& drag = m_dock->drag;
    if (drag.upper == nullptr || drag.lower == nullptr)
        return;
    const int both = drag.upperHeight + drag.lowerHeight;
    const int least = std::min(kDockMinimum, both / 2);
    const int upper = std::clamp(drag.upperHeight + moved, least, std::max(both - least, least));
    drag.upper->weight = std::max(upper, 1);
    drag.lower->weight = std::max(both - upper, 1);
    RecalcLayout();
}

void CFrameWnd::ActivateTab(CDockablePane* pane) {
    int c;
    size_t g, s;
    if (!m_dock->Find(pane, &c, &g, &s))
        return;
    m_dock->columns[c][g]->active = static_cast<int>(s);
    RecalcLayout();
}

void CFrameWnd::RecalcLayout(BOOL) {
    if (m_hWnd == nullptr)
        return;
    QWidget* surface = WidgetFromWindow(m_hWnd);
    RECT client;
    GetClientRect(&client);
    int top = client.top, bottom = client.bottom;
    for (CBasePane* bar : m_dock->topBars) {
        if (bar->m_hWnd == nullptr || !bar->IsVisible())
            continue;
        int height = bar->GetBarHeight();
        bar->MoveWindow(client.left, top, client.right - client.left, height);
        top += height;
    }
    if (auto* status = dynamic_cast<CMFCStatusBar*>(GetDlgItem(AFX_IDW_STATUS_BAR));
        status != nullptr && status->IsVisible()) {
        int height = status->GetBarHeight();
        bottom -= height;
        status->MoveWindow(client.left, bottom, client.right - client.left, height);
        status->LayoutPanes();
    }
    int left = client.left, right = client.right;
    for (int c = 0; c < 2; ++c) {
        std::vector<DockGroup*> visible;
        int width = 0, weight = 0;
        for (auto& group : m_dock->columns[c]) {
            bool any =
                std::find(group->shown.begin(), group->shown.end(), true) != group->shown.end();
            if (!any) {
                for (CDockablePane* pane : group->panes)
                    pane->ShowWindow(SW_HIDE);
                if (group->caption != nullptr)
                    group->caption->hide();
                if (group->tabs != nullptr)
                    group->tabs->hide();
                if (group->border != nullptr)
                    group->border->hide();
                continue;
            }
            if (!group->shown[static_cast<size_t>(group->active)])
                group->active =
                    static_cast<int>(std::find(group->shown.begin(), group->shown.end(), true) -
                                     group->shown.begin());
            visible.push_back(group.get());
            SIZE size = group->panes[static_cast<size_t>(group->active)]->GetRequestedSize();
            width = std::max(width, static_cast<int>(size.cx));
            weight += group->weight > 0 ? group->weight : std::max(static_cast<int>(size.cy), 1);
        }
        if (visible.empty()) {
            if (m_dock->columnBorder[c] != nullptr)
                m_dock->columnBorder[c]->hide();
            continue;
        }
        // A width the user chose keeps the centre and the column their least; the panes'
        // own request takes at most half the room.
        const int room = std::max(right - left - kDockBorder, 0);
        if (m_dock->columnWidth[c] > 0)
            width = std::clamp(m_dock->columnWidth[c], std::min(kDockMinimum, room),
                               std::max(room - kDockMinimum, std::min(kDockMinimum, room)));
        else
            width = std::min(width, (right - left) / 2);
        m_dock->laidWidth[c] = width;
        int x = c == 0 ? left : right - width;
        if (m_dock->columnBorder[c] == nullptr) {
            CFrameWnd* self = this;
            m_dock->columnBorder[c] = new DockSplitter(
                surface, Qt::Horizontal,
                [self, c] { self->m_dock->drag.width = self->m_dock->laidWidth[c]; },
                [self, c](int moved) {
                    self->m_dock->columnWidth[c] =
                        std::max(self->m_dock->drag.width + (c == 0 ? moved : -moved), 1);
                    self->RecalcLayout();
                });
        }
        m_dock->columnBorder[c]->setGeometry(c == 0 ? x + width : x - kDockBorder, top, kDockBorder,
                                             std::max(bottom - top, 0));
        m_dock->columnBorder[c]->show();
        m_dock->columnBorder[c]->raise();
        if (c == 0)
            left += width + kDockBorder;
        else
            right -= width + kDockBorder;
        const int borders = kDockBorder * static_cast<int>(visible.size() - 1);
        const int height = std::max(bottom - top - borders, 0);
        int y = top, used = 0;
        for (size_t i = 0; i < visible.size(); ++i) {
            DockGroup& group = *visible[i];
            SIZE size = group.panes[static_cast<size_t>(group.active)]->GetRequestedSize();
            used += group.weight > 0 ? group.weight : std::max(static_cast<int>(size.cy), 1);
            int groupBottom = i + 1 == visible.size()
                                  ? bottom
                                  : top + static_cast<int>(i) * kDockBorder +
                                        static_cast<int>(static_cast<int64_t>(height) * used /
                                                         std::max(weight, 1));
            groupBottom = std::max(groupBottom, y);
            group.laidHeight = groupBottom - y;
            CDockablePane* active = group.panes[static_cast<size_t>(group.active)];
            if (group.caption == nullptr)
                group.caption = new QLabel(surface);
            group.caption->setText(ToQString(active->GetCaption().c_str()));
            group.caption->setGeometry(x, y, width, kCaptionHeight);
            group.caption->setFrameShape(QFrame::StyledPanel);
            group.caption->show();
            int contentTop = y + kCaptionHeight, contentBottom = groupBottom;
            int shownCount =
                static_cast<int>(std::count(group.shown.begin(), group.shown.end(), true));
            if (shownCount > 1) {
                if (group.tabs == nullptr) {
                    group.tabs = new QTabBar(surface);
                    group.tabs->setShape(QTabBar::RoundedSouth);
                }
                QTabBar* tabs = group.tabs;
                QSignalBlocker block(tabs);
                while (tabs->count() > 0)
                    tabs->removeTab(0);
                for (size_t p = 0; p < group.panes.size(); ++p)
                    if (group.shown[p]) {
                        int index = tabs->addTab(ToQString(group.panes[p]->GetCaption().c_str()));
                        tabs->setTabData(index, QVariant::fromValue<qulonglong>(
                                                    reinterpret_cast<uintptr_t>(group.panes[p])));
                        if (static_cast<int>(p) == group.active)
                            tabs->setCurrentIndex(index);
                    }
                QObject::disconnect(tabs, &QTabBar::currentChanged, nullptr, nullptr);
                CFrameWnd* self = this;
                QObject::connect(tabs, &QTabBar::currentChanged, [self, tabs](int index) {
                    auto* pane = reinterpret_cast<CDockablePane*>(
                        static_cast<uintptr_t>(tabs->tabData(index).toULongLong()));
                    QMetaObject::invokeMethod(
                        tabs, [self, pane] { self->ActivateTab(pane); }, Qt::QueuedConnection);
                });
                int tabHeight = tabs->sizeHint().height();
                contentBottom -= tabHeight;
                tabs->setGeometry(x, contentBottom, width, tabHeight);
                tabs->show();
            } else if (group.tabs != nullptr) {
                group.tabs->hide();
            }
            for (size_t p = 0; p < group.panes.size(); ++p) {
                CDockablePane* pane = group.panes[p];
                if (static_cast<int>(p) == group.active) {
                    pane->MoveWindow(x, contentTop, width, std::max(contentBottom - contentTop, 0));
                    pane->ShowWindow(SW_SHOW);
                } else {
                    pane->ShowWindow(SW_HIDE);
                }
            }
            // The border to the next group of the column; the last group has none.
            if (i + 1 == visible.size()) {
                if (group.border != nullptr)
                    group.border->hide();
            } else {
                if (group.border == nullptr) {
                    CFrameWnd* self = this;
                    DockGroup* upper = &group;
                    group.border = new DockSplitter(
                        surface, Qt::Vertical, [self, upper, c] { self->BeginGroupDrag(c, upper); },
                        [self](int moved) { self->DragGroupBorder(moved); });
                }
                group.border->setGeometry(x, groupBottom, width, kDockBorder);
                group.border->show();
                group.border->raise();
            }
            y = groupBottom + kDockBorder;
        }
    }
    if (CWnd* view = GetDlgItem(AFX_IDW_PANE_FIRST))
        view->MoveWindow(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

// ---------------------------------------------------------------------------------------------
// Workspace

namespace {

// A workspace value: 32-bit integers in a binary value.
void WriteNumbers(HKEY key, const char* name, const std::vector<int32_t>& numbers) {
    // The workspace is a convenience: a value not saved means the default layout next time.
    (void)RegSetValueEx(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(numbers.data()),
                        static_cast<DWORD>(numbers.size() * sizeof(int32_t)));
}

std::vector<int32_t> ReadNumbers(HKEY key, const char* name) {
    DWORD type = REG_NONE, size = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size % sizeof(int32_t) != 0 || size > 65536)
        return {};
    std::vector<int32_t> numbers(size / sizeof(int32_t));
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(numbers.data()),
                        &size) != ERROR_SUCCESS)
        return {};
    return numbers;
}

// Records of the docked panes and of the bars, each this many numbers.
constexpr size_t kPaneRecord = 4; // id, shown, active, height
constexpr size_t kBarRecord = 2;  // id, shown

} // namespace

BOOL CFrameWnd::SaveWorkspace(HKEY key) {
    QWidget* window = WidgetFromWindow(m_hWnd);
    if (key == nullptr || window == nullptr)
        return FALSE;
    // A maximised (or minimised) window keeps the place it had before, to come back to it.
    const bool maximized = window->isMaximized();
    QRect normal = window->geometry();
    if ((maximized || window->isMinimized()) && window->normalGeometry().isValid())
        normal = window->normalGeometry();
    WriteNumbers(key, "Placement",
                 {normal.x(), normal.y(), normal.width(), normal.height(), maximized ? 1 : 0});
    std::vector<int32_t> columns;
    for (int c = 0; c < 2; ++c)
        columns.push_back(m_dock->VisibleGroups(c).empty() ? m_dock->columnWidth[c]
                                                           : m_dock->laidWidth[c]);
    WriteNumbers(key, "Columns", columns);
    std::vector<int32_t> panes;
    for (int c = 0; c < 2; ++c) {
        const std::vector<DockGroup*> visible = m_dock->VisibleGroups(c);
        for (const auto& group : m_dock->columns[c]) {
            const bool shown =
                std::find(visible.begin(), visible.end(), group.get()) != visible.end();
            for (size_t p = 0; p < group->panes.size(); ++p)
                panes.insert(panes.end(), {group->panes[p]->GetDlgCtrlID(), group->shown[p] ? 1 : 0,
                                           static_cast<int>(p) == group->active ? 1 : 0,
                                           shown ? group->laidHeight : group->weight});
        }
    }
    WriteNumbers(key, "Panes", panes);
    std::vector<int32_t> bars;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        auto* bar = dynamic_cast<CBasePane*>(FromHandlePermanent(child));
        if (bar != nullptr && dynamic_cast<CDockablePane*>(bar) == nullptr)
            bars.insert(bars.end(), {bar->GetDlgCtrlID(), bar->IsVisible() ? 1 : 0});
    }
    WriteNumbers(key, "Bars", bars);
    return TRUE;
}

BOOL CFrameWnd::LoadWorkspace(HKEY key) {
    if (key == nullptr || m_hWnd == nullptr)
        return FALSE;
    const std::vector<int32_t> columns = ReadNumbers(key, "Columns");
    if (columns.size() == 2)
        for (int c = 0; c < 2; ++c)
            if (columns[static_cast<size_t>(c)] > 0)
                m_dock->columnWidth[c] = columns[static_cast<size_t>(c)];
    const std::vector<int32_t> panes = ReadNumbers(key, "Panes");
    for (size_t r = 0; r + kPaneRecord <= panes.size(); r += kPaneRecord) {
        auto* pane = dynamic_cast<CDockablePane*>(GetDlgItem(panes[r]));
        int c;
        size_t g, slot;
        if (pane == nullptr || !m_dock->Find(pane, &c, &g, &slot))
            continue;
        DockGroup& group = *m_dock->columns[c][g];
        group.shown[slot] = panes[r + 1] != 0;
        if (panes[r + 2] != 0)
            group.active = static_cast<int>(slot);
        if (panes[r + 3] > 0)
            group.weight = panes[r + 3];
    }
    const std::vector<int32_t> bars = ReadNumbers(key, "Bars");
    for (size_t r = 0; r + kBarRecord <= bars.size(); r += kBarRecord) {
        // The menu bar always shows: without it the frame's commands could not be reached.
        if (static_cast<UINT>(bars[r]) == AFX_IDW_MENUBAR)
            continue;
        auto* bar = dynamic_cast<CBasePane*>(GetDlgItem(bars[r]));
        if (bar != nullptr && dynamic_cast<CDockablePane*>(bar) == nullptr)
            bar->ShowWindow(bars[r + 1] != 0 ? SW_SHOW : SW_HIDE);
    }
    RecalcLayout();
    return TRUE;
}

BOOL CFrameWnd::ReadWorkspacePlacement(HKEY key, RECT* rect, BOOL* maximized) {
    const std::vector<int32_t> placement = ReadNumbers(key, "Placement");
    if (placement.size() != 5 || placement[2] <= 0 || placement[3] <= 0)
        return FALSE;
    if (rect != nullptr)
        *rect = RECT{placement[0], placement[1], placement[0] + placement[2],
                     placement[1] + placement[3]};
    if (maximized != nullptr)
        *maximized = placement[4] != 0 ? TRUE : FALSE;
    return TRUE;
}

IMPLEMENT_DYNAMIC(CFrameWndEx, CFrameWnd)

BEGIN_MESSAGE_MAP(CFrameWndEx, CFrameWnd)
ON_WM_CLOSE()
END_MESSAGE_MAP()

namespace {

// The workspace key of the application's frame, opened for reading; null without one.
HKEY OpenFrameWorkspace() {
    auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp());
    const std::string path = app != nullptr ? app->GetWorkspaceKeyPath() : std::string();
    HKEY key = nullptr;
    if (path.empty() || RegOpenKeyEx(HKEY_CURRENT_USER, (path + "\\Frame").c_str(), 0, KEY_READ,
                                     &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

} // namespace

BOOL CFrameWndEx::PreCreateWindow(CREATESTRUCT& create) {
    if (!CFrameWnd::PreCreateWindow(create))
        return FALSE;
    HKEY key = OpenFrameWorkspace();
    if (key == nullptr)
        return TRUE;
    RECT saved;
    BOOL maximized = FALSE;
    const BOOL found = ReadWorkspacePlacement(key, &saved, &maximized);
    RegCloseKey(key);
    if (!found)
        return TRUE;
    // A place on a screen that is gone (or a size no screen shows enough of) is not taken.
    const QRect wanted(saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top);
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect seen = wanted & screen->availableGeometry();
        if (seen.width() >= 100 && seen.height() >= 60)
            onScreen = true;
    }
    if (!onScreen)
        return TRUE;
    create.x = wanted.x();
    create.y = wanted.y();
    create.cx = wanted.width();
    create.cy = wanted.height();
    m_restoreMaximized = maximized;
    return TRUE;
}

BOOL CFrameWndEx::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    if (!CFrameWnd::LoadFrame(resourceId, style, parent, context))
        return FALSE;
    if (auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp()); app != nullptr && parent == nullptr)
        app->LoadState(this);
    // Shown later, the window opens maximised.
    if (m_restoreMaximized)
        if (QWidget* window = WidgetFromWindow(m_hWnd))
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return TRUE;
}

void CFrameWndEx::OnClose() {
    if (auto* app = dynamic_cast<CWinAppEx*>(AfxGetApp()))
        app->SaveState(this);
    CFrameWnd::OnClose();
}

// ---------------------------------------------------------------------------------------------
// Look

namespace {
CMFCVisualManagerOffice2007::Style g_style = CMFCVisualManagerOffice2007::Office2007_LunaBlue;
}

void CMFCVisualManagerOffice2007::SetStyle(Style style) {
    static const QRgb kFaces[] = {0xD6E4F3, 0x9A9DA3, 0xD4E6F0, 0xE0E3E8};
    if (style < Office2007_LunaBlue || style > Office2007_Silver)
        return;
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

// ---------------------------------------------------------------------------------------------
// Document template

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)

CDocTemplate::CDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass,
                           CRuntimeClass* viewClass)
    : m_resourceId(resourceId), m_documentClass(documentClass), m_frameClass(frameClass),
      m_viewClass(viewClass) {}

CDocTemplate::~CDocTemplate() {
    if (m_frame != nullptr && m_frame->m_hWnd != nullptr)
        m_frame->DestroyWindow();
    delete m_document;
}

CDocument* CDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible) {
    m_lastOpenCancelled = FALSE;
    if (m_document == nullptr) {
        m_document = dynamic_cast<CDocument*>(m_documentClass->CreateObject());
        if (m_document == nullptr)
            return nullptr;
        m_document->m_pDocTemplate = this;
    }
    bool newFrame = m_frame == nullptr;
    if (!newFrame && !m_document->SaveModified()) {
        m_lastOpenCancelled = TRUE;
        return nullptr;
    }
    if (m_frame == nullptr) {
        auto* frame = dynamic_cast<CFrameWnd*>(m_frameClass->CreateObject());
        if (frame == nullptr)
            return nullptr;
        CCreateContext context;
        context.m_pNewViewClass = m_viewClass;
        context.m_pCurrentDoc = m_document;
        context.m_pNewDocTemplate = this;
        if (!frame->LoadFrame(m_resourceId, WS_OVERLAPPEDWINDOW, nullptr, &context)) {
            // A frame whose window was never made is not deleted by its window's end.
            if (frame->m_hWnd == nullptr)
                delete frame;
            return nullptr;
        }
        m_frame = frame;
        if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == nullptr)
            app->m_pMainWnd = frame;
    }
    BOOL opened = FALSE;
    if (path != nullptr && path[0] != '\0') {
        // The document reads the file; on failure it keeps what it held (a new frame starts
        // empty).
        opened = m_document->OnOpenDocument(path);
        if (opened)
            m_document->SetPathName(path, TRUE);
        else if (newFrame)
            m_document->OnNewDocument();
    } else {
        opened = m_document->OnNewDocument();
    }
    if ((opened || newFrame) && m_document->m_view != nullptr &&
        m_document->m_view->m_hWnd != nullptr)
        m_document->m_view->OnInitialUpdate();
    if (makeVisible && m_frame != nullptr)
        m_frame->ShowWindow(SW_SHOW);
    return opened ? m_document : nullptr;
}

void CDocTemplate::FrameDestroyed(CFrameWnd* frame) {
    if (frame != m_frame)
        return;
    m_frame = nullptr;
}

void CCommandLineInfo::Parse(int argc, const char* const* argv) {
    m_nShellCommand = FileNew;
    m_strFileName.clear();
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || argv[i][0] == '\0' || argv[i][0] == '-')
            continue;
        m_strFileName = argv[i];
        m_nShellCommand = FileOpen;
        return;
    }
}
