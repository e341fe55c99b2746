// The small controls the program draws itself into static controls of its dialog templates: the
// common base, the value slider, the colour ramp and the histogram plot. An owner dialog binds
// each to a static control by id (DDX_Control), so the template fixes its place and size.
#pragma once

#include "platform/framework/StdControls.h"

#include <cstdint>
#include <memory>

// Paints through an off-screen buffer: the background the parent asks for (WM_CTLCOLORSTATIC,
// else the button face), then Paint. Destroying the object destroys its window.
class CCustomStaticCtrl : public CStatic {
    DECLARE_MESSAGE_MAP()
public:
    // Draws the control's content into the device context; nothing in the base.
    virtual void Paint(HDC dc);

protected:
    void OnPaint();
    // Painting covers the whole client area, so nothing is erased first.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
};

// The "no image" icon the drawn image controls show in place of a picture, once the first image
// preview has loaded it from the resource library; null before.
HICON GetPreviewPlaceholderIcon();
void SetPreviewPlaceholderIcon(HICON icon);

// Sent (not posted) to the slider's parent; lParam is the slider's window, whose control id
// tells the parent's sliders apart. UM_PREVIEW_CHANGED carries the new value and comes at every
// change of value during a drag; UM_SLIDER_CHANGED (wParam 0) settles a pending change, once,
// when the drag ends or the pointer rests.
constexpr UINT UM_PREVIEW_CHANGED = WM_USER + 1;
constexpr UINT UM_SLIDER_CHANGED = WM_USER + 2;

// A horizontal value slider beside a numeric edit that is its keyboard path: the slider itself
// takes neither the focus nor keys.
class CSliderBarCtrl : public CCustomStaticCtrl {
    DECLARE_MESSAGE_MAP()
public:
    // Neither call notifies the parent; redraw repaints at once.
    void SetRange(int minimum, int maximum, BOOL redraw);
    // The value clamped into the range; returns the previous value.
    int SetPos(int value, BOOL redraw);
    int GetPos() const { return m_value; }
    int GetRangeMin() const { return m_minimum; }
    int GetRangeMax() const { return m_maximum; }
    void Paint(HDC dc) override;

    // The settle timer's id and period.
    static constexpr UINT_PTR SETTLE_TIMER = 1;
    static constexpr UINT SETTLE_MILLISECONDS = 1000;

protected:
    LRESULT OnNcHitTest(CPoint) { return HTCLIENT; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    void OnTimer(UINT_PTR id);

private:
    // The track: left and right (exclusive) and the top of its 11-pixel band.
    void GetTrack(int* left, int* right, int* top) const;
    int ThumbX();
    void EndDrag();
    void SendToParent(UINT message, WPARAM wParam);

    int32_t m_minimum = 0;
    int32_t m_maximum = 100;
    int32_t m_value = 0;
    int32_t m_thumbX = -1; // -1: computed at the next paint
    int32_t m_changePending = 0;
    UINT_PTR m_timer = 0;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
};

// A 256-pixel colour ramp in a black outline, across or down.
class CGradientBarCtrl : public CCustomStaticCtrl {
    DECLARE_MESSAGE_MAP()
public:
    void Paint(HDC dc) override;
    // Turns the client rectangle into the bar's rectangle.
    virtual void GetBarRect(RECT* rect);
    void SetColors(COLORREF from, COLORREF to);

    COLORREF m_from = 0x000000;
    COLORREF m_to = 0xFFFFFF;
    int32_t m_vertical = 0;
};

// What the histogram graph tells its owner: the level under the pointer, -1 when it leaves.
class CHistogramLevelSink {
public:
    virtual ~CHistogramLevelSink() = default;
    virtual void ShowLevel(int level) = 0;
};

// 256 vertical bars in a black frame, one per level.
class CHistogramGraphCtrl : public CCustomStaticCtrl {
    DECLARE_MESSAGE_MAP()
public:
    void Paint(HDC dc) override;
    // counts: 256 entries; the tallest bar shows scaleMaximum. 1, or 0 for null counts, no
    // window or no memory for the bars.
    [[nodiscard]] int SetHistogram(const uint32_t* counts, int32_t scaleMaximum, BOOL redraw);
    // The bar tops in client rows, or null before the first SetHistogram.
    const int32_t* GetBarTops() const { return m_barTops.get(); }

    // Set by the owner once its dialog is initialised; hover reports go to it while set.
    CHistogramLevelSink* m_owner = nullptr;

protected:
    LRESULT OnNcHitTest(CPoint) { return HTCLIENT; }
    void OnMouseMove(UINT flags, CPoint point);
    void OnCancelMode();

private:
    int FrameLeft() const;
    std::unique_ptr<int32_t[]> m_barTops; // 256 entries
};
