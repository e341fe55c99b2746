// Docking: the frame's layout of its top bars, the status bar, the columns of docked panes in
// groups and tabs at either side, the borders between them that the user drags, and the view
// in the centre.

#include "platform/framework/FrameWndPrivate.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <functional>

namespace {

constexpr int kCaptionHeight = 20;

// The tabs of a group are a toolkit widget of their own, not a window of the program: a key
// they have the focus for goes through the frame's accelerators first, as every key on Windows
// does, or Alt+Right, greyed on the menu, would turn to the next tab as Right.
class TabKeysThroughFrame : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        auto* press = static_cast<QKeyEvent*>(event);
        HWND window = nullptr;
        for (QWidget* w = static_cast<QWidget*>(watched); w != nullptr && window == nullptr;
             w = w->parentWidget())
            window = WindowFromWidget(w);
        const UINT key = VirtualKeyFromQt(press->key());
        if (window == nullptr || key == 0)
            return QObject::eventFilter(watched, event);
        SetKeyboardModifiers(press->modifiers(), QGuiApplication::mouseButtons());
        const LPARAM flags = 1 | (press->isAutoRepeat() ? (1 << 30) : 0);
        const QPoint at = QCursor::pos();
        MSG message = {window, WM_KEYDOWN, key, flags, 0, POINT{at.x(), at.y()}};
        if (AfxPreTranslateInput(&message) == FALSE)
            return QObject::eventFilter(watched, event);
        press->accept();
        return true;
    }
};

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
                    group.tabs->installEventFilter(new TabKeysThroughFrame(group.tabs));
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
