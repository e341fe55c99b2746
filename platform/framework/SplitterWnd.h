// A static splitter: panes in a fixed grid of one row and several columns, separated by bars
// that the mouse drags to change the widths. The panes are child windows of the splitter that
// their owner creates and hands in; the splitter places them and destroys them with itself.
#pragma once

#include "platform/framework/FrameWnd.h"
#include "platform/framework/Wnd.h"

#include <vector>

class CSplitterWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CSplitterWnd();
    ~CSplitterWnd() override;

    // Creates the splitter as a child of the parent; rows must be 1.
    BOOL CreateStatic(CWnd* parent, int rows, int columns, DWORD style, UINT id);
    // The pane window of a column (a child of the splitter) and its ideal and smallest width;
    // the last column takes what the others leave.
    void SetPane(int row, int column, CWnd* pane);
    CWnd* GetPane(int row, int column) const;
    void SetColumnInfo(int column, int ideal, int minimum);
    void GetColumnInfo(int column, int& current, int& minimum) const;
    void RecalcLayout();
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }

    static constexpr int kBarWidth = 6;

protected:
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();

private:
    struct Column {
        CWnd* pane = nullptr;
        int ideal = 0;
        int minimum = 0;
        int current = 0;
    };
    int BarAt(int x) const;
    std::vector<Column> m_columns;
    int m_dragging = -1;
    int m_dragOffset = 0;
};

typedef CSplitterWnd CSplitterWndEx;
