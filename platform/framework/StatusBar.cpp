// The frame's status bar: its panes of text and their progress bars.

#include "platform/framework/FrameWndPrivate.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>

// Keeps a row of panes on the bar's surface, each a framed label with an optional progress bar
// over the same rectangle. SetIndicators builds the row and has to come first, because the other
// pane methods find a pane by its index and ignore, or answer with an empty result for, an index
// outside it. Changes to a pane's style, width or progress bar end in LayoutPanes, which places
// the whole row again. The surface is the Qt parent of the widgets, so the panes hold them through
// QPointer, which turns null when a widget is destroyed.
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

// Replaces the whole row; a count of 0 empties it. The arguments are checked before anything is
// deleted, so a FALSE result leaves the old panes as they were.
BOOL CMFCStatusBar::SetIndicators(const UINT* ids, int count) {
    QWidget* surface = Surface();
    if (surface == nullptr || count < 0 || (count > 0 && ids == nullptr))
        return FALSE;
    for (auto& pane : m_panes) {
        // Clearing the list would drop only the QPointers and leave the widgets on the surface, so
        // they are deleted here. A widget that is already gone reads as null, which delete
        // accepts.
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
        // A child added to a parent that is already visible stays hidden until it is shown.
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

// This is the stored width, not the one on screen: a first pane left at its defaults answers 100
// however far it stretches.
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
    // repaint draws at once, so the text shows even while a long operation keeps the event loop
    // waiting.
    if (update)
        m_panes[index]->label->repaint();
    return TRUE;
}

std::string CMFCStatusBar::GetPaneText(int index) const {
    if (index < 0 || index >= GetCount() || m_panes[index]->label == nullptr)
        return std::string();
    return FromQString(m_panes[index]->label->text());
}

// A negative total removes the bar; any other total creates it or restarts the existing one at 0.
// The three colours are ignored.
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
        // QProgressBar counts in int, so where long is wider a total of 3000000000 is held at
        // 2147483647.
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
    // With a maximum of 200, 250 becomes 200 and -5 becomes 0.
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

// Fixed panes take their width plus a gap of 2, and a stretch pane gets what is left. With a
// surface 400 wide and panes stretch, 100 and 100, fixed is 204 and the stretch pane gets 194; the
// panes start at 1, 197 and 299. The sum fits one stretch pane, since each would get the full
// remainder.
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
        // Both widgets get the same rectangle. The progress bar is created after the label and so
        // lies above it; the label keeps its text for when the bar is removed.
        if (pane->label != nullptr)
            pane->label->setGeometry(rect);
        if (pane->progress != nullptr)
            pane->progress->setGeometry(rect);
        x += w + 2;
    }
}
