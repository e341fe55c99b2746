// The middle-button pan anchor of the image view: a small round pop-up at the point where the
// middle button went down. While it is shown it holds the mouse, and every 50 ms it scrolls the
// view towards the pointer by a tenth of the pointer's distance beyond it; any key, button or
// wheel (or a middle-button release away from the anchor) ends panning.
#pragma once

#include "platform/framework/Wnd.h"

class CImagoroView;

constexpr UINT_PTR TIMER_PAN_ANCHOR = 0xE000;
constexpr UINT PAN_ANCHOR_INTERVAL = 50;

class CPanAnchorWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CPanAnchorWnd();
    ~CPanAnchorWnd() override;

    // The anchor cursor, which also says which axes may pan: 31009 across, 31010 up and down,
    // 31011 both.
    void SetCursorId(UINT id) { m_cursorId = id; }
    // Makes the anchor at the view's client point; it takes the mouse and starts its timer.
    [[nodiscard]] BOOL Create(CPoint point, CImagoroView* view);
    BOOL PreTranslateMessage(MSG* message) override;

    UINT m_cursorId = 0;
    // The cursor shown last (the anchor's, or a direction's), for the user and for tests.
    UINT m_shownCursorId = 0;
    CPoint m_anchor;      // screen coordinates
    RECT m_dragRect = {}; // screen coordinates: a release inside keeps panning
    bool m_stop = false;
    CImagoroView* m_view = nullptr;

protected:
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnCancelMode();
    void OnCaptureChanged(CWnd* window);
    void OnDestroy();

private:
    HCURSOR CursorOf(UINT id);
    // Ends panning on every way out: the capture goes back, the timer stops, the cursor clears.
    void Release();
    HCURSOR m_cursors[14] = {};
    bool m_released = false;
};
