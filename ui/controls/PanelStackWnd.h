// A child window that stacks child dialogs from top to bottom, each under an optional caption
// band that collapses or expands it, with a vertical scroll bar when the stack is taller than the
// window. The dialogs keep their own heights; the stack only places them and stretches them to
// its width.
#pragma once

#include "core/Arrays.h"
#include "platform/framework/Wnd.h"

struct PanelSection {
    RECT captionRect; // content coordinates; empty without caption
    RECT bodyRect;    // the dialog's window rectangle in client coordinates, as last placed
    RECT sectionRect; // content coordinates, caption top to body bottom (caption bottom collapsed)
    CWnd* dialog;     // not owned
    char* caption;    // heap copy, or null
    int collapsed;
    int destroyOnRemove;
    HWND formerParent;
    int state; // PANEL_SECTION_HOT, PANEL_SECTION_PRESSED
};

constexpr int PANEL_SECTION_HOT = 1;
constexpr int PANEL_SECTION_PRESSED = 2;
// The hover timer that clears a hot caption once the pointer has left it.
constexpr UINT_PTR PANEL_HOVER_TIMER = 12;

class CPanelStackWnd : public CWnd {
    DECLARE_DYNAMIC(CPanelStackWnd)
    DECLARE_MESSAGE_MAP()
public:
    CPanelStackWnd();
    CPanelStackWnd(int left, int top, int right, int bottom, int spacing);
    ~CPanelStackWnd() override;

    // A child window of the stack's own class.
    [[nodiscard]] BOOL Create(CWnd* parent, DWORD style, const RECT& rect, UINT id);

    // The section's index, or -1. A negative index or one past the end appends.
    [[nodiscard]] int AddSection(CWnd* dialog, int index, const char* caption, int collapsed,
                                 int destroyOnRemove, int relayout);
    // 1, or 0 when there is no such section.
    [[nodiscard]] int RemoveSectionAt(int index, int relayout);
    [[nodiscard]] int RemoveSection(CWnd* dialog, int relayout);
    void RecalcLayout();

    int GetSectionCount() const { return m_sections != nullptr ? m_sections->count : 0; }
    const PanelSection* GetSection(int index) const;
    int GetContentHeight() const { return m_contentHeight; }
    int GetCaptionHeight() const { return m_captionHeight; }

    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnTimer(UINT_PTR id);
    LRESULT OnSettingChange(WPARAM wParam, LPARAM lParam);

private:
    PanelSection* SectionAt(int index) const;
    int MeasureCaptionHeight();
    int ScrollPosition() const;
    void PlaceWindows(int scroll);
    int HitTestCaption(CPoint point) const;
    void RedrawCaption(int index);
    void DrawCaption(CDC* dc, const PanelSection& section);
    void TrackPointer(CPoint point);

    int m_hoverTimer = 0;
    RecordArray* m_sections = nullptr;
    int m_captionHeight = 12;
    bool m_layoutRunning = false;
    int m_left, m_top, m_right, m_bottom, m_spacing;
    int m_wheel = 0;
    int m_contentHeight = 0;
    int m_hot = -1;
    int m_pressed = -1;
    bool m_captured = false;
    bool m_scrolls = false; // created with WS_VSCROLL
};
