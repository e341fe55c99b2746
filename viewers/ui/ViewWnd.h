// The picture window of the image viewers and the full-window slide show. Every image, GIF and
// animated-cursor viewer draws into one: a canvas it made inside the preview (embedded, no
// transitions), or the slide show itself, which lends itself to the viewer of its current item.
// The window fits the picture by the process-wide view settings, converts it once to a DIB in
// the screen's depth and paints it centred on its background.
#pragma once

#include "core/Algorithms.h"
#include "platform/framework/Wnd.h"
#include "resources/ResourceIds.h"
#include "viewers/ui/DirectShowPlayer.h"
#include "viewers/ui/SlideTransitions.h"

#include <cstdint>
#include <string>
#include <vector>

class CContentViewer;
class CRasterImage;

constexpr UINT_PTR TIMER_SLIDE = 516;
constexpr UINT_PTR TIMER_ANIMATION_FRAME = 517;
constexpr UINT_PTR TIMER_TRANSITION = 518;
constexpr UINT SLIDE_INTERVAL = 1000;
constexpr UINT TRANSITION_INTERVAL = 50;
// Posted to a canvas when its image viewer's picture has been decoded off the interface
// thread: wParam the decode's code, lParam the viewer's number of that decode.
constexpr UINT UM_PICTURE_DECODED = WM_APP + 40;

// The view settings shared by every picture window (not saved).
struct ViewSettings {
    int fitMode = 1;  // 0 whole picture, 1 fit width, 2 fit height
    int rotation = 0; // 0 none, 1 a quarter turn left, 2 half a turn, 3 a quarter turn right
    bool enlargeSmall = false;
};
ViewSettings& GetViewSettings();

// The view word of FitImageToWindow: fit mode in bits 0-1, rotation in bits 2-3, enlarging in
// bit 4.
constexpr uint32_t MakeViewWord(int fitMode, int rotation, bool enlarge) {
    return static_cast<uint32_t>(fitMode & 3) | static_cast<uint32_t>(rotation & 3) << 2 |
           (enlarge ? 0x10u : 0u);
}

// The picture fitted, turned and converted for a window of width x height: a packed DIB (the
// caller frees it) in the screen's depth, with the palette of a depth below 24 bits stored
// through palette (an older one deleted). Null for an image or window without size or when
// memory runs out.
[[nodiscard]] HGLOBAL FitImageToWindow(HPALETTE* palette, int32_t width, int32_t height,
                                       CRasterImage* image, COLORREF background, uint32_t viewWord);
// The size FitImageToWindow makes the picture before turning it (0 x 0 when nothing is drawn).
SIZE FittedPictureSize(int32_t width, int32_t height, int32_t imageWidth, int32_t imageHeight,
                       uint32_t viewWord);

// The rows of a file list to show: file-system items, not folders, of an image type or one not
// yet known, in row order. Whether any row was taken.
BOOL CollectImageItems(std::vector<int>* rows, HWND list);

class CViewWnd : public CWnd {
    DECLARE_DYNCREATE(CViewWnd)
    DECLARE_MESSAGE_MAP()
public:
    CViewWnd();
    ~CViewWnd() override;

    // Set before the window is created: a full-window slide show rather than a canvas.
    bool m_slideShow = false;

    [[nodiscard]] BOOL Create(CWnd* parent, DWORD style, const RECT& rect, UINT id);
    int SetItemList(HWND list);
    int RefreshItemList();
    [[nodiscard]] BOOL Play();
    [[nodiscard]] BOOL Pause();
    [[nodiscard]] BOOL Resume();
    // Draws an image; a transition may run when flag is null or points to a non-zero value, and
    // *flag then says whether one started. 0 when nothing was drawn.
    [[nodiscard]] int ShowSlideFrame(CRasterImage* image, BOOL* flag);
    void ContinueSlideShow();
    BOOL EnableTransitions(BOOL enable);
    void StopSlideShow();
    // The next item in the current direction: its index, or -1.
    int ShowNextSlide();
    // The viewer of the item on show could not make its picture after all (its decode ended in
    // a failure): the item is dropped and the show goes on with the next, as when its viewer
    // cannot be made.
    void SlideFailed(CContentViewer* viewer);

    // The viewer drawing in this window (no reference held, except the slide show's own).
    void SetViewer(CContentViewer* viewer) { m_viewer = viewer; }
    CContentViewer* GetViewer() const { return m_viewer; }
    void SetBackgroundColor(COLORREF color) { m_context.background = color; }
    COLORREF GetBackgroundColor() const { return m_context.background; }
    bool IsSlideShow() const { return m_slideShow; }
    int GetPlayState() const { return m_playState; }
    int GetCurrentIndex() const { return m_current; }
    const std::vector<int>& GetItems() const { return m_items; }
    int GetTransitionCount() const { return m_transitionCount; }
    int GetRunningTransition() const { return m_transition; }
    int GetTransitionProgress() const { return m_progress; }
    // Forces the next chosen transition (tests and the benchmark); -1 returns to random choice.
    void ForceTransition(int index) { m_forcedTransition = index; }
    const TransitionContext& GetContext() const { return m_context; }
    POINT GetScrollOffsets() const { return {m_scrollX, m_scrollY}; }
    // The picture's size as drawn (0 x 0 without one).
    SIZE GetPictureSize() const;
    // The box a picture is fitted into by the view settings in force, in the picture's own
    // orientation: the client size, or only its width (fit width) or height (fit height) with
    // the other side unbounded. {0, 0} while the window has no size.
    SIZE GetDecodeBox() const;
    // Shows a line in place of a picture that could not be made (empty: nothing).
    void ShowMessage(const std::string& text);
    const std::string& GetMessage() const { return m_message; }
    // The cursor that says where the picture can scroll (277-282), or 0 for the default one.
    UINT ScrollCursorId() const;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnDestroy();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnTimer(UINT_PTR id);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    LRESULT OnPictureDecoded(WPARAM wParam, LPARAM lParam);
    void OnMouseMove(UINT flags, CPoint point);
    void PostNcDestroy() override;

    void OnPlay();
    void OnUpdatePlay(CCmdUI* cmdUI);
    void OnPause();
    void OnUpdatePause(CCmdUI* cmdUI);
    void OnPreviousItem();
    void OnNextItem();
    void OnUpdateItemNavigation(CCmdUI* cmdUI);
    void OnUpdateZoomBox(CCmdUI* cmdUI);
    void OnRotation(UINT id);
    void OnUpdateRotation(CCmdUI* cmdUI);
    void OnFitMode(UINT id);
    void OnUpdateFitMode(CCmdUI* cmdUI);
    void OnEnlargeSmall();
    void OnUpdateEnlargeSmall(CCmdUI* cmdUI);

private:
    void PaintInto(HDC dc);
    void PaintNow();
    // Ends a transition that has not reached 100 percent, optionally drawing its last step.
    void FinishTransition(bool show);
    void EndTransition();
    void KillTransitionTimer();
    void ReleaseViewer();
    void ShowAdjacent(bool forward);
    bool ScrollsPicture() const;
    void Scroll(int dx, int dy, bool absoluteX, bool absoluteY);
    void SettingChanged();

    CContentViewer* m_viewer = nullptr;
    bool m_ownsViewerReference = false;
    TransitionContext m_context;
    int m_playState = 0; // 0 stopped, 1 paused, 2 playing
    bool m_backward = false;
    // The direction in which the item on show was reached, and whether its picture, decoded
    // after that, arrives without a transition (an item stepped to by hand).
    bool m_reachedBackward = false;
    bool m_quietArrival = false;
    HWND m_list = nullptr;
    std::vector<int> m_items;
    int m_current = -1;
    int m_transitionCount = 40;
    int m_transition = -1;
    int m_progress = 100;
    int m_forcedTransition = -1;
    RandomSequence m_random = {};
    UINT_PTR m_slideTimer = 0;
    UINT_PTR m_transitionTimer = 0;
    bool m_shownWithoutTransition = false;
    int m_scrollX = 0;
    int m_scrollY = 0;
    int m_wheel = 0;
    bool m_suppressTransitions = false;
    HCURSOR m_cursors[6] = {};
    std::string m_message;
};
