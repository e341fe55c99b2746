// The playback strip along the bottom of the preview for media and animations: play or pause,
// stop and mute buttons, a position slider and a volume slider, drawn from one sprite bitmap.
// It tells its owner what the user did with UM_PLAYBACK_COMMAND.
#pragma once

#include "platform/framework/Wnd.h"

// The wParam is the code and the lParam its value: 0 a dragged position, 1 a dragged volume, 4 to
// 6 play, pause and stop, 7 mute (1 on, 0 off), 8 the start and 9 the end of a position drag. An
// answer of 0 to code 7 accepts the change.
constexpr UINT UM_PLAYBACK_COMMAND = WM_USER + 20;
constexpr UINT_PTR TIMER_PLAYBACK_HOVER = 521;
constexpr int PLAYBACK_STRIP_HEIGHT = 53;

// The elements, by id.
enum PlaybackElement {
    PLAYBACK_TRACK = 0,
    PLAYBACK_THUMB = 1,
    PLAYBACK_LEFT_CAP = 2,
    PLAYBACK_RIGHT_CAP = 3,
    // Play to mute must stay consecutive: loops and range checks run over them, and the ids of
    // play, pause and stop are sent as command codes.
    PLAYBACK_PLAY = 4,
    PLAYBACK_PAUSE = 5,
    PLAYBACK_STOP = 6,
    PLAYBACK_MUTE = 7,
    PLAYBACK_VOLUME_TRACK = 8,
    PLAYBACK_VOLUME_THUMB = 9,
};
// State bits, which can be combined; painting picks one look from them by priority.
constexpr DWORD PLAYBACK_HOT = 0x1;
constexpr DWORD PLAYBACK_PRESSED = 0x2;
// Set on the mute button alone, where it is the record of whether the sound is off.
constexpr DWORD PLAYBACK_CHECKED = 0x4;
constexpr DWORD PLAYBACK_DISABLED = 0x8;
constexpr DWORD PLAYBACK_HIDDEN = 0x10;

class CPlaybackCtrl : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CPlaybackCtrl();
    ~CPlaybackCtrl() override;

    [[nodiscard]] BOOL Create(CWnd* owner, DWORD style, UINT id);
    void Layout(RECT* rect, BOOL move);
    void SetRange(int minimum, int maximum, int position);
    void SetPosition(int position);
    void SetState(int state);
    BOOL IsMuted() const { return (m_elements[PLAYBACK_MUTE].state & PLAYBACK_CHECKED) != 0; }
    int GetVolume() const { return m_volume; }
    int GetPosition() const { return m_position; }
    int GetRangeMaximum() const { return m_maximum; }
    bool IsRangeEmpty() const { return m_rangeEmpty; }
    int GetPlayState() const { return m_playState; }
    DWORD GetElementState(int id) const { return m_elements[id].state; }
    RECT GetElementRect(int id) const { return m_elements[id].hit; }
    int GetHeight() const { return m_height; }
    // The element under a client point, or -1.
    int HitTest(POINT point) const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    void OnTimer(UINT_PTR id);

private:
    // One entry of the table: hit is in client coordinates, source in the sprite's for the normal
    // look.
    struct Element {
        RECT hit;
        bool elliptic;
        RECT source;
        DWORD state;
    };
    void LayoutElements(int cx);
    void PlaceThumb();
    void Repaint(int id);
    void SetElementState(int id, DWORD bits, bool on);
    void DragPosition(int x);
    void DragVolume(int x);
    void EndCapture(bool command, POINT point);
    void UpdateHover(POINT point);
    LRESULT Notify(WPARAM code, LPARAM value);

    HWND m_owner = nullptr;
    int m_height = PLAYBACK_STRIP_HEIGHT;
    CBitmap m_sprite;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
    bool m_rangeEmpty = false;
    bool m_wideEnough = false;
    // From -10000 at the left end to 0 at the right; kept while muted.
    int m_volume = 0;
    int m_clientWidth = 0;
    Element m_elements[10] = {};
    // The element holding the mouse, or -1. A press on either slider's track is kept as its thumb.
    int m_captured = -1;
    int m_hot = -1;
    bool m_hoverTimer = false;
    // 0 stopped, 1 paused, 2 playing.
    int m_playState = 0;
};
