// The media player under the media viewer: a file played through Qt Multimedia (its GStreamer
// backend), with a video window of our own in the host, graph events and positions reported to
// the host with window messages, seeking, volume and run, pause and stop.
#pragma once

#include "core/FileType.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinCom.h"
#include "platform/win32/WinResult.h"

#include <cstdint>
#include <deque>
#include <memory>

// Messages to the host: a graph event is waiting (lParam the player); the player's state.
constexpr UINT UM_MEDIA_EVENT = WM_USER + 15;
constexpr UINT UM_MEDIA_STATE = WM_USER + 16;
constexpr WPARAM MEDIA_STATE_CLOSED = 0;
constexpr WPARAM MEDIA_STATE_OPENED = 1;
constexpr WPARAM MEDIA_STATE_TICK = 2;
constexpr WPARAM MEDIA_STATE_STOPPED = 4;
constexpr WPARAM MEDIA_STATE_NO_VIDEO = 5;

// The position timer on the notify window, every 100 ms while playing.
constexpr UINT_PTR TIMER_MEDIA_POSITION = 520;

// The graph event of the end of the media.
constexpr int32_t EC_COMPLETE = 1;

// How long Open waits for the file to load before it gives up.
constexpr int32_t MEDIA_LOAD_TIMEOUT_MS = 10000;
// How long Open waits after loading for a length that the file does not give at once.
constexpr int32_t MEDIA_DURATION_WAIT_MS = 2000;

// The video window: the latest frame, letterboxed and centred, on black.
class CVideoWindow : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CVideoWindow();
    ~CVideoWindow() override;
    // Whether the player has handed the window a frame yet.
    bool HasFrame() const;

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);

private:
    friend class CDirectShowPlayer;
    // The frame in the media library's form, which only the player's file knows.
    struct Frame;
    std::unique_ptr<Frame> m_frame;
};

// The player's run, pause and stop for a caller that holds the playback still for a moment (the
// preview while the position is dragged) without changing the player's own state.
extern const IID IID_IMediaControl;
class IMediaControl : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT Run() = 0;
    [[nodiscard]] virtual HRESULT Pause() = 0;
    // Holds the picture where it is: unlike the player's Stop, the position stays.
    [[nodiscard]] virtual HRESULT Stop() = 0;
};

// The player's volume, hundredths of a decibel.
extern const IID IID_IBasicAudio;
class IBasicAudio : public IUnknown {
public:
    [[nodiscard]] virtual HRESULT put_Volume(long volume) = 0;
    [[nodiscard]] virtual HRESULT get_Volume(long* volume) = 0;
};

class CDirectShowPlayer {
public:
    CDirectShowPlayer();
    virtual ~CDirectShowPlayer();
    CDirectShowPlayer(const CDirectShowPlayer&) = delete;
    CDirectShowPlayer& operator=(const CDirectShowPlayer&) = delete;

    void SetNotifyWindow(HWND window) { m_notify = window; }
    void SetOwnerWindow(HWND window) { m_owner = window; }

    // Opens the file and waits (user input excluded, at most MEDIA_LOAD_TIMEOUT_MS) until it is
    // loaded, so that it can be played at once. E_FAIL without an owner window or for a file
    // that does not load; E_INVALIDARG for an empty path. Leaves the player stopped.
    [[nodiscard]] HRESULT Open(const char* path, FileType type);
    void Close();
    [[nodiscard]] HRESULT Run();
    [[nodiscard]] HRESULT Pause();
    [[nodiscard]] HRESULT Stop();
    // In 100-nanosecond units.
    [[nodiscard]] HRESULT GetDuration(int64_t* duration);
    [[nodiscard]] HRESULT GetPosition(int64_t* position);
    [[nodiscard]] HRESULT SetPosition(int64_t position);
    [[nodiscard]] HRESULT SetVideoRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // Handles the graph events that are waiting (UM_MEDIA_EVENT).
    void HandleEvents();
    // Hundredths of a decibel, -10000 (silence) to 0.
    [[nodiscard]] HRESULT SetVolume(int32_t volume);
    [[nodiscard]] HRESULT GetVolume(int32_t* volume);

    // IMediaControl, and IBasicAudio when the file has sound, with a reference added; they live
    // as long as the player and answer E_FAIL once it is closed. E_NOINTERFACE for other ids.
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** out);

    bool IsOpen() const { return m_media != nullptr; }
    int32_t State() const { return m_state; } // 0 stopped, 1 paused, 2 running
    bool NoAudio() const { return m_noAudio; }
    bool NoVideo() const { return m_noVideo; }
    bool Repeat() const { return m_repeat; }
    void SetRepeat(bool repeat) { m_repeat = repeat; }
    CVideoWindow* VideoWindow() const { return m_video.get(); }
    int32_t VideoWidth() const { return m_videoWidth; }
    int32_t VideoHeight() const { return m_videoHeight; }

private:
    // The interfaces handed out are parts of the player: their references are counted, but the
    // player frees them, and every query goes to the player's own.
    class CMediaControlPort : public CComContainedObject<IMediaControl, CDirectShowPlayer> {
    public:
        using CComContainedObject::CComContainedObject;
        [[nodiscard]] HRESULT Run() override;
        [[nodiscard]] HRESULT Pause() override;
        [[nodiscard]] HRESULT Stop() override;
    };
    class CBasicAudioPort : public CComContainedObject<IBasicAudio, CDirectShowPlayer> {
    public:
        using CComContainedObject::CComContainedObject;
        [[nodiscard]] HRESULT put_Volume(long volume) override;
        [[nodiscard]] HRESULT get_Volume(long* volume) override;
    };

    void OnEndOfMedia();
    void StartTimer();
    void KillPositionTimer();
    // Stopped with the first frame shown, as at the start.
    void StopAtStart();

    // The media library's player with its audio output and video sink, while a file is open:
    // only the player's file knows their types.
    struct Media;
    std::unique_ptr<Media> m_media;
    std::unique_ptr<CVideoWindow> m_video;
    HWND m_notify = nullptr;
    HWND m_owner = nullptr;
    int32_t m_state = 0;
    bool m_noAudio = true;
    bool m_noVideo = true;
    bool m_repeat = true;
    bool m_seekable = false;
    bool m_timerRunning = false;
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    std::deque<int32_t> m_events;
    CMediaControlPort m_controlPort{this};
    CBasicAudioPort m_audioPort{this};
};
