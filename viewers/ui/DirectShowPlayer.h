// The media player under the media viewer: a file played through Qt Multimedia (its GStreamer
// backend), with a video window of our own in the host, graph events and positions reported to
// the host with window messages, seeking, volume and run, pause and stop. A file opens while the
// interface thread goes on: the media backend's start and the file's loading end later, as
// messages run. The media library's player lives on the player thread (MediaBackend.h): the
// interface thread hands it its calls and never waits for one, and reads what the player thread
// last told of the position, the length and the tracks.
#pragma once

#include "core/FileType.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinCom.h"
#include "platform/win32/WinResult.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QUrl;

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

// A hidden child window that hands the messages posted to it from WM_APP on to its owner's
// call: the target of a media part's task completions and of its own later steps. It goes with
// its owner's file, and a message still on its way then goes with it.
class CMediaMessageWnd : public CWnd {
public:
    using Handler = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;
    [[nodiscard]] BOOL Create(HWND parent, Handler handler);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    Handler m_handler;
};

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

    // Called as an open ends: S_OK once the file is loaded (the host heard MEDIA_STATE_OPENED),
    // E_FAIL when it does not play (the player closed again). Called with S_OK again when the
    // file tells its length or its seeking only later.
    void SetOpenListener(std::function<void(HRESULT)> listener) {
        m_listener = std::move(listener);
    }

    // Begins to open the file and returns: the media backend is started first where it has not
    // been (MediaBackend.h), then the file loads, and the open ends (the listener) as messages run.
    // Meanwhile there is no video window (the owner hears MEDIA_STATE_NO_VIDEO at once), and
    // Run, Pause, Stop and the volume take effect when it ends. E_FAIL without an owner window
    // or when the backend could not start; E_INVALIDARG for an empty path. Leaves the player
    // stopped.
    [[nodiscard]] HRESULT Open(const char* path, FileType type);
    void Close();
    [[nodiscard]] HRESULT Run();
    [[nodiscard]] HRESULT Pause();
    [[nodiscard]] HRESULT Stop();
    // In 100-nanosecond units; E_FAIL while opening.
    [[nodiscard]] HRESULT GetDuration(int64_t* duration);
    [[nodiscard]] HRESULT GetPosition(int64_t* position);
    [[nodiscard]] HRESULT SetPosition(int64_t position);
    // E_FAIL without a video window; the rectangle is kept for one made later all the same.
    [[nodiscard]] HRESULT SetVideoRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // Handles the graph events that are waiting (UM_MEDIA_EVENT, which the host is sent while
    // the player lives).
    void HandleEvents();
    // Hundredths of a decibel, -10000 (silence) to 0. While opening the volume is kept for the
    // file's sound, if it has any.
    [[nodiscard]] HRESULT SetVolume(int32_t volume);
    [[nodiscard]] HRESULT GetVolume(int32_t* volume);

    // IMediaControl, and IBasicAudio when the file has sound, with a reference added; they live
    // as long as the player and answer E_FAIL once it is closed. E_NOINTERFACE for other ids.
    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** out);

    // From Open until Close, opening included.
    bool IsOpen() const { return m_open; }
    bool IsOpening() const { return m_opening; }
    // 0 stopped, 1 paused, 2 running; while opening, the state the file starts in.
    int32_t State() const { return m_state; }
    // Both set until the file is loaded.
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

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Hands the call to the player thread, where the media library's objects live.
    void Call(std::function<void()> call);
    // The media thread's latest frame into the video window.
    void TakeFrame();
    // The media library's player made and the file's loading begun (the backend ready).
    void LoadFile();
    // The file is loaded: the outputs it needs, then the state asked for meanwhile.
    void OnLoaded();
    void FailOpen();
    void OnSeekingChanged(bool seekable);
    void Tell(HRESULT result);
    bool Loaded() const { return m_media != nullptr && !m_opening; }
    void StartTimer();
    void KillPositionTimer();
    // Stopped with the first frame shown, as at the start.
    void StopAtStart();

    // The media library's player with its audio output and video sink, while a file is open,
    // and what the player thread tells of it: only the player's file knows their types.
    struct Media;
    struct Parts;
    struct Told;
    struct FrameSlot;
    // On the player thread: the player and its outputs, their signals connected to tell the
    // player's window, and the file set. Throws std::bad_alloc with what was made in the parts.
    static void MakeParts(Parts& parts, const std::shared_ptr<Told>& told,
                          const std::shared_ptr<FrameSlot>& frames, HWND window, LPARAM id,
                          const QUrl& source);
    std::unique_ptr<Media> m_media;
    std::unique_ptr<CVideoWindow> m_video;
    CMediaMessageWnd m_messages;
    HWND m_notify = nullptr;
    HWND m_owner = nullptr;
    std::function<void(HRESULT)> m_listener;
    std::string m_path;
    bool m_open = false;
    bool m_opening = false;
    int32_t m_state = 0;
    // Where a stopped player stands (100 ns units): its start after a stop, or where a seek
    // while stopped put it. The toolkit's player reports where its pipeline is, which a busy
    // machine can let run on for a moment after a stop.
    int64_t m_stoppedAt = 0;
    int32_t m_volume = 0;
    RECT m_videoRect = {0, 0, 0, 0};
    bool m_haveVideoRect = false;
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
    // Waits for the media backend's start; last, so that it ends before anything else goes.
    CTask m_backendWait;
};
