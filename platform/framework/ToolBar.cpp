// The frame's tool bars: buttons from the tool-bar resources and their bitmap strips, and the
// combo boxes that replace buttons.

#include "platform/framework/FrameWndPrivate.h"

#include "platform/framework/WinApp.h"
#include "platform/win32/WinResource.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBitmap>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolBar>

#include <algorithm>
#include <cstring>

namespace {

// A packed DIB of the resource library as a Qt image: with a file header in front it is a BMP
// file, which Qt reads.
QImage ImageFromPackedDib(const ResBlob* blob) {
    // 40 bytes is the length of a BITMAPINFOHEADER, which holds the fields read below.
    if (blob == nullptr || blob->size < 40)
        return QImage();
    uint32_t headerSize, colorsUsed;
    uint16_t bitCount;
    // The fields are copied out bytewise, so the blob needs no particular alignment.
    std::memcpy(&headerSize, blob->data, 4);
    std::memcpy(&bitCount, blob->data + 14, 2);
    std::memcpy(&colorsUsed, blob->data + 32, 4);
    // Up to 8 bits a pixel a palette follows the header, and a count of 0 means the full one: 8
    // bits give 256 entries.
    uint32_t colorCount = bitCount <= 8 ? (colorsUsed != 0 ? colorsUsed : 1u << bitCount) : 0;
    // Where the pixels start in the finished file: a 40-byte header with 256 colours gives 14 + 40
    // + 1024 = 1078.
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
        // The command goes straight to the main window with notification code 0, so it does not
        // pass through the tool bar's WindowProc. The box may be gone by now, hence the IsWindow
        // test.
        if (CWnd* main = AfxGetMainWnd(); main != nullptr && ::IsWindow(m_combo))
            main->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(m_id), 0),
                              reinterpret_cast<LPARAM>(m_combo));
        // The key is swallowed even when no command could be sent.
        return true;
    }

private:
    HWND m_combo;
    UINT m_id;
};

// The QToolBar is looked up among the surface's children on each use, not stored; the result is
// null before CreateEx has made it.
QToolBar* ToolBarOf(QWidget* surface) {
    return surface != nullptr ? surface->findChild<QToolBar*>() : nullptr;
}

} // namespace

IMPLEMENT_DYNCREATE(CMFCToolBarComboBoxButton, CObject)

void CMFCToolBarComboBoxButton::CopyFrom(const CMFCToolBarComboBoxButton& source) {
    // The box's window and the parent bar are not copied: ReplaceButton gives each copy its own.
    m_nID = source.m_nID;
    m_image = source.m_image;
    m_style = source.m_style;
    m_width = source.m_width;
    m_items = source.m_items;
    m_iSelIndex = source.m_iSelIndex;
}

// Works before the box exists too: the text is kept in m_items, and ReplaceButton fills the new
// box from there. Returns the item's index in m_items.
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
    // The focus may sit in the box's line edit, and an open list counts as focus as well.
    return combo->hasFocus() || (combo->lineEdit() != nullptr && combo->lineEdit()->hasFocus()) ||
           (combo->view() != nullptr && combo->view()->isVisible());
}

BOOL CMFCToolBarComboBoxButton::NotifyCommand(int notifyCode) {
    if (m_hCombo == nullptr)
        return FALSE;
    // The selection is read back from the box, so m_iSelIndex follows it. TRUE makes the tool
    // bar's WindowProc stop the notification there; other codes go on to the base class.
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
    // m_width keeps the value as given; only the widget's width is held to at least 1.
    if (QWidget* combo = WidgetFromWindow(m_hCombo))
        combo->setFixedWidth(std::max(width, 1));
}

IMPLEMENT_DYNAMIC(CMFCToolBar, CBasePane)

BOOL CMFCToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, RECT, UINT id) {
    if (!CreateBar(parent, style, id, nullptr))
        return FALSE;
    // The surface is there only after CreateBar, and as its child the tool bar can be found by
    // ToolBarOf.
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
        // Only buttons use up a picture; separators have none in the strip. With 16-pixel buttons,
        // the commands 10, 0, 11 take their pictures from x = 0 and x = 16.
        int x = slot++ * resource->buttonWidth;
        // A button whose picture would run past the strip's end is still added, without an icon.
        if (!strip.isNull() && x + resource->buttonWidth <= strip.width()) {
            // Tool-bar pictures mark their transparent pixels with magenta.
            QPixmap picture =
                QPixmap::fromImage(strip.copy(x, 0, resource->buttonWidth, resource->buttonHeight));
            picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255)));
            action->setIcon(QIcon(picture));
        }
        bar->addAction(action);
    }
    // The reset message that follows goes out only once the buttons are in place: ReplaceButton
    // finds the button to replace by its command, so a handler calling it needs them there.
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
    // The index counts separators and combo boxes too, as GetCount does.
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
    // The tool bar owns the copies made in ReplaceButton, not the buttons its callers passed in.
    for (CMFCToolBarComboBoxButton* button : m_comboButtons)
        delete button;
}

int CMFCToolBar::ReplaceButton(UINT id, const CMFCToolBarComboBoxButton& button) {
    QToolBar* bar = ToolBarOf(Surface());
    if (bar == nullptr)
        return 0;
    int replaced = 0;
    // actions() returns a list by value, so inserting and removing actions in the loop does not
    // disturb it.
    for (QAction* action : bar->actions()) {
        // An action that already shows a combo box is passed over, so a second call for the same
        // command does not replace it again.
        if (ActionCommand(action) != id || bar->widgetForAction(action) == nullptr ||
            qobject_cast<QComboBox*>(bar->widgetForAction(action)) != nullptr)
            continue;
        // The tool bar keeps a copy of the button's own class, as a saved layout would make it.
        auto* copy =
            dynamic_cast<CMFCToolBarComboBoxButton*>(button.GetRuntimeClass()->CreateObject());
        if (copy == nullptr)
            continue;
        // CreateObject makes an object of the button's runtime class, which CopyFrom then fills.
        copy->CopyFrom(button);
        DWORD style = button.m_style != 0 ? button.m_style : CBS_DROPDOWN;
        HWND combo = ::CreateWindowEx(
            0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, button.m_width,
            200, m_hWnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
        if (combo == nullptr) {
            // The copy is not yet in m_comboButtons, so the destructor would not free it.
            delete copy;
            continue;
        }
        copy->m_hCombo = combo;
        // The items are sent to the box directly, because AddItem would append them to m_items a
        // second time.
        for (const std::string& item : copy->m_items)
            ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        auto* widget = qobject_cast<QComboBox*>(WidgetFromWindow(combo));
        if (widget != nullptr) {
            widget->setInsertPolicy(QComboBox::NoInsert);
            // Only an editable box has a line edit. The filter is a child of the box's widget and
            // is destroyed with it.
            if (widget->lineEdit() != nullptr)
                widget->lineEdit()->installEventFilter(new ComboEnterFilter(combo, id, widget));
        }
        // The old action marks the place, so the box is inserted in front of it before it is
        // removed. The new action carries the same command id.
        QAction* slot = bar->insertWidget(action, WidgetFromWindow(combo));
        slot->setData(QVariant::fromValue<uint>(id));
        bar->removeAction(action);
        m_comboButtons.push_back(copy);
        copy->OnChangeParentWnd(this);
        ++replaced;
    }
    return replaced;
}

// Finds the box by its child id, which ReplaceButton set to the command id when creating the
// window.
HWND CMFCToolBar::GetComboBox(UINT id) const {
    return m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, static_cast<int>(id)) : nullptr;
}

CMFCToolBarComboBoxButton* CMFCToolBar::GetComboButton(UINT id) const {
    // If several buttons share a command, the first one added is returned.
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
    // Combo boxes are left out of the general button update and handled one by one below.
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
        // Passes the box along with the command, so that an update handler can reach it.
        state.m_pOther = button->GetComboBox();
        state.DoUpdate(GetDockFrame(), TRUE);
    }
}

BOOL CMFCToolBar::GetButtonState(UINT id, BOOL* enabled, BOOL* checked) const {
    QToolBar* bar = ToolBarOf(Surface());
    if (bar == nullptr)
        return FALSE;
    // The first action with the command decides. When there is none, the result is FALSE and
    // neither output is written.
    for (QAction* action : bar->actions())
        if (ActionCommand(action) == id) {
            ReportActionState(action, enabled, checked);
            return TRUE;
        }
    return FALSE;
}
