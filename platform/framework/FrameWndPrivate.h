// What the frame's files (FrameWnd, ControlBars, MenuBar, ToolBar, StatusBar, Docking,
// FrameWorkspace) share: the frame's own window classes, the commands of the bars as Qt actions,
// and the records of the docked panes' layout. Only those files include it.
#pragma once

#include "platform/framework/FrameWnd.h"
#include "platform/framework/WindowSystemPrivate.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QTabBar>

#include <algorithm>
#include <memory>
#include <vector>

class QAction;

// Registers a window class of the frame's own windows, once (FrameWnd.cpp).
void EnsureClass(const char* name, int color);

// Commands as Qt actions (ControlBars.cpp). An action's command id travels in its data.
UINT ActionCommand(const QAction* action);
// Runs the frame's update handlers for the actions' commands.
void UpdateActions(const QList<QAction*>& actions, CFrameWnd* frame, bool menu = true);
// An action that sends its command to the window as WM_COMMAND.
QAction* CommandAction(QWidget* owner, UINT id, const QString& text, HWND commandWindow);
void ReportActionState(const QAction* action, BOOL* enabled, BOOL* checked);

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
