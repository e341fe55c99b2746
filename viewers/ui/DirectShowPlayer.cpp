#include "viewers/ui/DirectShowPlayer.h"

#include "core/ErrorCodes.h"
#include "metadata/MediaInfo.h"
#include "platform/framework/SignalConnection.h"
#include "platform/framework/ThreadHandOff.h"
#include "platform/framework/WinApp.h"
#include "viewers/ui/MediaBackend.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QImage>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

const char kVideoWindowClass[] = "orvalixVideoWindow";
const char kMessageWindowClass[] = "orvalixMediaMessages";

void RegisterWindowClass(const char* name) {
    WNDCLASS existing;
    if (GetClassInfo(AfxGetInstanceHandle(), name, &existing))
        return;
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.hInstance = AfxGetInstanceHandle();
    windowClass.lpszClassName = name;
    (void)RegisterClass(&windowClass); // a class that cannot be had fails the window's creation
}

// The player's own steps, on its message window.
// Those of the player thread carry the open's id as lParam.
constexpr UINT kBackendStarted = WM_APP + 1; // the wait's code: 0 when the backend is ready
constexpr UINT kFileLoaded = WM_APP + 2;
constexpr UINT kFileFailed = WM_APP + 3;
constexpr UINT kMediaEnded = WM_APP + 4;
constexpr UINT kSeekingChanged = WM_APP + 5; // wParam: whether the file can be sought
constexpr UINT kFrameReady = WM_APP + 7;

// The frame handler's closure is made on the player thread, run on the media thread and
// dropped on either: handed over by the toolkit's connection lock and reference count, which
// the thread sanitizer does not see, so each side marks its turn here.
char g_frameHandlerTurn;

// Marks the handler's turn received for its run, and handed back once the run ends.
struct FrameHandlerRun {
    FrameHandlerRun() { MarkReceived(&g_frameHandlerTurn); }
    ~FrameHandlerRun() { MarkHandedOver(&g_frameHandlerTurn); }
    FrameHandlerRun(const FrameHandlerRun&) = delete;
    FrameHandlerRun& operator=(const FrameHandlerRun&) = delete;
};

} // namespace

struct CVideoWindow::Frame {
    QImage image;
};

// The latest frame, made a picture on the media thread and taken by the interface thread.
struct CDirectShowPlayer::FrameSlot {
    // Taken by the media thread (a frame in) and the interface thread (the frame out).
    std::mutex lock;
    QImage image;
    // A kFrameReady is on its way: later frames only replace the picture.
    bool posted = false;
};

// What the player thread last told of the file, read by the interface thread at any time.
struct CDirectShowPlayer::Told {
    std::atomic<int64_t> position{0}; // milliseconds
    std::atomic<int64_t> duration{0}; // milliseconds
    std::atomic<bool> audio{false};
    std::atomic<bool> video{false};
    std::atomic<bool> seekable{false};
};

// The media library's objects: made, used and ended on the player thread alone, the video sink
// moved on to the media thread. Left to the process when the player thread ended first (the
// application's end).
struct CDirectShowPlayer::Parts {
    QMediaPlayer* player = nullptr;
    QAudioOutput* audio = nullptr;
    QVideoSink* sink = nullptr;
};

struct CDirectShowPlayer::Media {
    std::shared_ptr<Parts> parts = std::make_shared<Parts>();
    std::shared_ptr<Told> told = std::make_shared<Told>();
    std::shared_ptr<FrameSlot> frames = std::make_shared<FrameSlot>();
    // Which open the player thread's messages are about: one of a player closed since is not
    // this one's.
    LPARAM id = 0;
};

namespace {

// A message from the player thread about the open: one that cannot be made for want of memory is
// dropped there, since the exception must not cross the toolkit's signal.
void PostFromPlayerThread(HWND window, UINT message, WPARAM wParam, LPARAM id) {
    try {
        ::PostMessage(window, message, wParam, id);
    } catch (const std::bad_alloc&) {
    }
}

// Each open's own, for the messages the player thread sends about it. Interface thread.
LPARAM NextMediaId() {
    static LPARAM next = 0;
    return ++next;
}

} // namespace

BEGIN_MESSAGE_MAP(CVideoWindow, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CVideoWindow::CVideoWindow() : m_frame(std::make_unique<Frame>()) {}

CVideoWindow::~CVideoWindow() = default;

bool CVideoWindow::HasFrame() const {
    return !m_frame->image.isNull();
}

BOOL CVideoWindow::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CVideoWindow::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    const int32_t width = client.right - client.left;
    const int32_t height = client.bottom - client.top;
    dc.FillSolidRect(&client, RGB(0, 0, 0));
    const QImage& frame = m_frame->image;
    if (frame.isNull() || width <= 0 || height <= 0)
        return;
    // The picture keeps its shape, scaled to fit and centred; the rest stays black.
    const VideoPlacement place = FitVideoRect(width, height, frame.width(), frame.height());
    if (place.width <= 0 || place.height <= 0)
        return;
    const QImage picture =
        frame.scaled(place.width, place.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width();
    info.bmiHeader.biHeight = -picture.height(); // top-down, as the image's rows are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc.m_hDC, place.x, place.y, static_cast<DWORD>(picture.width()),
                      static_cast<DWORD>(picture.height()), 0, 0, 0,
                      static_cast<UINT>(picture.height()), picture.constBits(), &info,
                      DIB_RGB_COLORS);
}

BOOL CMediaMessageWnd::Create(HWND parent, Handler handler) {
    RegisterWindowClass(kMessageWindowClass);
    m_handler = std::move(handler);
    return CreateEx(0, kMessageWindowClass, "", WS_CHILD, 0, 0, 0, 0, parent, nullptr);
}

LRESULT CMediaMessageWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_APP && message <= 0xBFFF && m_handler) {
        m_handler(message, wParam, lParam);
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

CDirectShowPlayer::CDirectShowPlayer() = default;

CDirectShowPlayer::~CDirectShowPlayer() {
    Close();
}

HRESULT CDirectShowPlayer::Open(const char* path, FileType) {
    if (m_owner == nullptr)
        return E_FAIL;
    if (path == nullptr || path[0] == '\0')
        return E_INVALIDARG;
    Close();
    const MediaBackendState backend = GetMediaBackendState();
    if (backend == MEDIA_BACKEND_FAILED)
        return E_FAIL;
    if (!m_messages.Create(m_owner, [this](UINT message, WPARAM wParam, LPARAM lParam) {
            OnMessage(message, wParam, lParam);
        }))
        return E_FAIL;
    m_path = path;
    m_open = m_opening = true;
    m_state = 0;
    m_volume = 0;
    // No video window until the file is loaded: the host paints its own background meanwhile.
    ::SendMessage(m_owner, UM_MEDIA_STATE, MEDIA_STATE_NO_VIDEO, 0);
    if (backend == MEDIA_BACKEND_READY) {
        LoadFile();
        return S_OK;
    }
    // GStreamer's first start on a profile waits seconds for its scanner of plugins: the
    // interface thread goes on meanwhile, and the file loads once it has started.
    StartMediaBackend();
    TaskStart start;
    start.name = "orvx-mediawait";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = m_messages.m_hWnd;
    start.doneMessage = kBackendStarted;
    if (!m_backendWait.Start(start, [](const CancelToken& cancel, CProgressSink*) {
            return WaitForMediaBackend(cancel) == MEDIA_BACKEND_READY
                       ? 0u
                       : static_cast<uint32_t>(cancel.IsCancelled() ? ERR_CANCELLED : ERR_GENERAL);
        })) {
        Close();
        return E_FAIL;
    }
    return S_OK;
}

void CDirectShowPlayer::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The player thread's messages about an open closed since (its window's handle taken again
    // by this one) are not this open's.
    const bool current = m_media != nullptr && lParam == m_media->id;
    switch (message) {
    case kBackendStarted:
        m_backendWait.Wait(); // it has ended: its message is its last act
        if (!m_opening || m_media != nullptr)
            return;
        if (wParam == 0)
            LoadFile();
        else
            FailOpen();
        return;
    case kFileLoaded:
        if (current)
            OnLoaded();
        return;
    case kFileFailed:
        if (current && m_opening)
            FailOpen();
        return;
    case kSeekingChanged:
        if (current)
            OnSeekingChanged(wParam != 0);
        return;
    case kFrameReady:
        TakeFrame();
        return;
    case kMediaEnded:
        if (!current)
            return;
        m_events.push_back(EC_COMPLETE);
        // Sent, not posted: the host calls back into this player, which lives while its own
        // window does.
        if (m_notify != nullptr)
            ::SendMessage(m_notify, UM_MEDIA_EVENT, 0, reinterpret_cast<LPARAM>(this));
        return;
    }
}

void CDirectShowPlayer::Call(std::function<void()> call) {
    if (m_media != nullptr)
        (void)RunOnMediaPlayerThread(std::move(call)); // no player thread: no player either
}

void CDirectShowPlayer::LoadFile() {
    // Frames become pictures on the processor. Left to choose, the toolkit converts them through
    // a GPU context that it makes on the interface thread for the first frame (half a second
    // and more under a software renderer), and then passes on barely a frame a second. The
    // program draws no widget through OpenGL, so forcing raster widgets changes nothing else.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    m_media = std::make_unique<Media>();
    m_media->id = NextMediaId();
    const std::shared_ptr<Parts> parts = m_media->parts;
    const std::shared_ptr<Told> told = m_media->told;
    const std::shared_ptr<FrameSlot> frames = m_media->frames;
    const HWND window = m_messages.m_hWnd;
    const LPARAM id = m_media->id;
    const QUrl source = QUrl::fromLocalFile(QString::fromUtf8(m_path.c_str()));
    // The player thread makes the player, attaches its outputs and sets its file, and tells
    // this one through the player's window what comes of it.
    const bool handed = RunOnMediaPlayerThread([parts, told, frames, window, id, source] {
        try {
            MakeParts(*parts, told, frames, window, id, source);
        } catch (const std::bad_alloc&) {
            // What was made goes with the player's end.
            PostFromPlayerThread(window, kFileFailed, 0, id);
        }
    });
    if (!handed)
        FailOpen();
}

void CDirectShowPlayer::MakeParts(Parts& parts, const std::shared_ptr<Told>& told,
                                  const std::shared_ptr<FrameSlot>& frames, HWND window, LPARAM id,
                                  const QUrl& source) {
    QMediaPlayer* player = parts.player = new QMediaPlayer;
    // An audio output is always attached: without one the backend does not advance audio.
    parts.audio = new QAudioOutput;
    parts.sink = new QVideoSink;
    // The toolkit's video renderer hands each frame to its sink's thread and waits for it,
    // up to a few hundred milliseconds: the sink lives on the media thread, so that a seek,
    // stop or pause here, which waits for that very frame, is not the thread it waits for.
    if (QThread* media = MediaBackendThread())
        parts.sink->moveToThread(media);
    player->setVideoSink(parts.sink);
    // Called on the sink's thread, where the frame also becomes a picture. Not through the
    // dispatch's boundary, whose report belongs to the interface thread: a frame that cannot
    // be held is dropped here, and the next one comes.
    QObject::connect(parts.sink, &QVideoSink::videoFrameChanged, parts.sink,
                     [frames, window](const QVideoFrame& frame) {
                         const FrameHandlerRun run;
                         if (!frame.isValid())
                             return;
                         try {
                             QImage image = frame.toImage();
                             std::lock_guard<std::mutex> hold(frames->lock);
                             frames->image = std::move(image);
                             if (!frames->posted)
                                 frames->posted = ::PostMessage(window, kFrameReady, 0, 0) != FALSE;
                         } catch (const std::bad_alloc&) {
                         }
                     });
    MarkHandedOver(&g_frameHandlerTurn);
    auto tracks = [player, told] {
        told->audio = player->hasAudio();
        told->video = player->hasVideo();
        told->seekable = player->isSeekable();
        told->duration = player->duration();
    };
    // The open's end goes through the player's window: it may close the player, which must
    // not happen inside the media library's own signal.
    QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                     [window, id, tracks](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia) {
                             PostFromPlayerThread(window, kMediaEnded, 0, id);
                         } else if (status == QMediaPlayer::LoadedMedia ||
                                    status == QMediaPlayer::BufferedMedia) {
                             tracks();
                             PostFromPlayerThread(window, kFileLoaded, 0, id);
                         } else if (status == QMediaPlayer::InvalidMedia) {
                             PostFromPlayerThread(window, kFileFailed, 0, id);
                         }
                     });
    QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                     [window, id](QMediaPlayer::Error, const QString&) {
                         PostFromPlayerThread(window, kFileFailed, 0, id);
                     });
    // Some files (an MP3 without a frame index) tell their length and seekability only a
    // moment after loading.
    auto seeking = [window, id, tracks, told] {
        tracks();
        PostFromPlayerThread(window, kSeekingChanged, told->seekable ? 1 : 0, id);
    };
    QObject::connect(player, &QMediaPlayer::durationChanged, player,
                     [seeking](qint64) { seeking(); });
    QObject::connect(player, &QMediaPlayer::seekableChanged, player,
                     [seeking](bool) { seeking(); });
    QObject::connect(player, &QMediaPlayer::positionChanged, player,
                     [told](qint64 position) { told->position = position; });
    // The audio sinks are tried in turn here, each sound server asked.
    player->setAudioOutput(parts.audio);
    player->setSource(source);
}

void CDirectShowPlayer::TakeFrame() {
    if (m_media == nullptr)
        return;
    QImage image;
    {
        std::lock_guard<std::mutex> hold(m_media->frames->lock);
        m_media->frames->posted = false;
        // A frame before the video window is kept for it (the paused first frame comes once).
        if (m_video == nullptr)
            return;
        image = std::move(m_media->frames->image);
        m_media->frames->image = QImage();
    }
    if (image.isNull())
        return;
    m_videoWidth = image.width();
    m_videoHeight = image.height();
    m_video->m_frame->image = std::move(image);
    if (m_video->m_hWnd != nullptr)
        m_video->Invalidate(FALSE);
}

void CDirectShowPlayer::OnLoaded() {
    if (!m_opening || m_media == nullptr)
        return;
    const Told& told = *m_media->told;
    if (!told.audio && !told.video) {
        FailOpen();
        return;
    }
    m_opening = false;
    m_noVideo = !told.video;
    m_noAudio = !told.audio;
    m_seekable = told.seekable;
    if (!m_noVideo) {
        RegisterWindowClass(kVideoWindowClass);
        m_video = std::make_unique<CVideoWindow>();
        RECT place = m_videoRect;
        if (!m_haveVideoRect) {
            ::GetClientRect(m_owner, &place);
        }
        if (!m_video->CreateEx(0, kVideoWindowClass, "",
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                               place.left, place.top, place.right - place.left,
                               place.bottom - place.top, m_owner, nullptr)) {
            m_video.reset();
            FailOpen();
            return;
        }
    }
    TakeFrame();
    if (!m_noAudio) {
        const float gain = static_cast<float>(VolumeToGain(m_volume));
        Call([parts = m_media->parts, gain] { parts->audio->setVolume(gain); });
    }
    ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_OPENED, 0);
    // What the host asked for while the file opened.
    if (m_state == 2) {
        Call([parts = m_media->parts] { parts->player->play(); });
        StartTimer();
    } else if (m_state == 1) {
        Call([parts = m_media->parts] { parts->player->pause(); });
    }
    Tell(S_OK);
}

void CDirectShowPlayer::FailOpen() {
    Close();
    Tell(E_FAIL);
}

void CDirectShowPlayer::OnSeekingChanged(bool seekable) {
    if (!Loaded())
        return;
    if (seekable == m_seekable && !seekable)
        return;
    m_seekable = seekable;
    Tell(S_OK);
}

void CDirectShowPlayer::Tell(HRESULT result) {
    if (m_listener)
        m_listener(result);
}

void CDirectShowPlayer::Close() {
    m_backendWait.Cancel();
    if (!m_open)
        return;
    KillPositionTimer();
    // The host hears the stop; the player itself goes on the player thread.
    if (Loaded() && m_state != 0)
        ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_STOPPED, 0);
    m_events.clear();
    if (m_video != nullptr) {
        m_video->ShowWindow(SW_HIDE);
        m_video->DestroyWindow();
        m_video.reset();
    }
    // Its messages still on their way go with it.
    if (m_messages.m_hWnd != nullptr)
        m_messages.DestroyWindow();
    // The wait hears its cancel within a few tens of milliseconds.
    m_backendWait.Wait();
    m_open = m_opening = false;
    ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_CLOSED, 0);
    if (m_media != nullptr) {
        // The player thread ends it, after the calls handed to it before: its signals first,
        // then the player, which stops its pipeline (up to a second on a busy machine, its
        // video renderer waiting for the media thread), then its outputs. The sink goes on the
        // media thread, after any frame it is still handing on.
        // What a making short of memory left is ended the same way.
        Call([parts = m_media->parts] {
            if (parts->player != nullptr)
                QObject::disconnect(parts->player, nullptr, nullptr, nullptr);
            if (parts->sink != nullptr) {
                MarkReceived(&g_frameHandlerTurn); // the frame handler may go here
                QObject::disconnect(parts->sink, nullptr, nullptr, nullptr);
            }
            if (parts->player != nullptr) {
                parts->player->setVideoSink(nullptr);
                parts->player->setAudioOutput(nullptr);
                delete parts->player;
            }
            delete parts->audio;
            if (parts->sink != nullptr)
                parts->sink->deleteLater();
            *parts = Parts();
        });
        m_media.reset();
    }
    m_state = 0;
    m_stoppedAt = 0;
    m_seekable = false;
    m_noAudio = m_noVideo = true;
    m_videoWidth = m_videoHeight = 0;
}

void CDirectShowPlayer::StartTimer() {
    if (!m_timerRunning && m_notify != nullptr) {
        ::SetTimer(m_notify, TIMER_MEDIA_POSITION, 100, nullptr);
        m_timerRunning = true;
    }
}

void CDirectShowPlayer::KillPositionTimer() {
    if (m_timerRunning)
        ::KillTimer(m_notify, TIMER_MEDIA_POSITION);
    m_timerRunning = false;
}

HRESULT CDirectShowPlayer::Run() {
    if (!m_open)
        return E_FAIL;
    if (m_opening) {
        m_state = 2;
        return S_OK;
    }
    if (m_state != 2) {
        Call([parts = m_media->parts] { parts->player->play(); });
        m_state = 2;
    }
    StartTimer();
    return S_OK;
}

HRESULT CDirectShowPlayer::Pause() {
    KillPositionTimer();
    if (!m_open || m_state != 2)
        return S_OK;
    if (m_opening) {
        m_state = 1;
        return S_OK;
    }
    Call([parts = m_media->parts] { parts->player->pause(); });
    m_state = 1;
    return S_OK;
}

void CDirectShowPlayer::StopAtStart() {
    m_stoppedAt = 0;
    m_media->told->position = 0;
    // A paused player at the start shows the first frame, as a stopped graph does when ready.
    Call([parts = m_media->parts, seekable = m_seekable, video = !m_noVideo] {
        parts->player->stop();
        if (seekable)
            parts->player->setPosition(0);
        if (video)
            parts->player->pause();
    });
}

HRESULT CDirectShowPlayer::Stop() {
    if (!m_open)
        return S_OK;
    KillPositionTimer();
    if (m_state != 0) {
        if (!m_opening)
            StopAtStart();
        m_state = 0;
    }
    ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_STOPPED, 0);
    return S_OK;
}

HRESULT CDirectShowPlayer::GetDuration(int64_t* duration) {
    if (duration == nullptr)
        return E_INVALIDARG;
    if (!Loaded() || !m_seekable || m_media->told->duration <= 0)
        return E_FAIL;
    *duration = m_media->told->duration * 10000;
    return S_OK;
}

HRESULT CDirectShowPlayer::GetPosition(int64_t* position) {
    if (position == nullptr)
        return E_INVALIDARG;
    if (!Loaded() || !m_seekable)
        return E_FAIL;
    *position = m_state == 0 ? m_stoppedAt : m_media->told->position * 10000;
    return S_OK;
}

HRESULT CDirectShowPlayer::SetPosition(int64_t position) {
    if (!Loaded() || !m_seekable || position < 0)
        return E_FAIL;
    const int64_t end = m_media->told->duration;
    const int64_t at = end > 0 ? std::min(position / 10000, end) : position / 10000;
    // Where the seek goes, until the player thread tells where the pipeline stands.
    m_media->told->position = at;
    Call([parts = m_media->parts, at] { parts->player->setPosition(at); });
    if (m_state == 0)
        m_stoppedAt = at * 10000;
    return S_OK;
}

HRESULT CDirectShowPlayer::SetVideoRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_videoRect = RECT{x, y, x + width, y + height};
    m_haveVideoRect = true;
    if (m_video == nullptr)
        return E_FAIL;
    m_video->MoveWindow(x, y, width, height, TRUE);
    return S_OK;
}

void CDirectShowPlayer::HandleEvents() {
    while (!m_events.empty() && m_media != nullptr) {
        const int32_t event = m_events.front();
        m_events.pop_front();
        if (event != EC_COMPLETE)
            continue;
        if (m_repeat) {
            // The media has ended, so it plays again from its start.
            const bool seeks = SetPosition(0) == S_OK;
            Call([parts = m_media->parts, seeks] {
                if (!seeks)
                    parts->player->stop();
                parts->player->play();
            });
            continue;
        }
        KillPositionTimer();
        StopAtStart();
        m_state = 0;
        ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_STOPPED, 0);
    }
}

HRESULT CDirectShowPlayer::SetVolume(int32_t volume) {
    if (m_open && m_opening) {
        m_volume = volume;
        return S_OK;
    }
    if (!Loaded() || m_noAudio)
        return E_FAIL;
    m_volume = volume;
    const float gain = static_cast<float>(VolumeToGain(volume));
    Call([parts = m_media->parts, gain] { parts->audio->setVolume(gain); });
    return S_OK;
}

HRESULT CDirectShowPlayer::GetVolume(int32_t* volume) {
    if (volume == nullptr)
        return E_INVALIDARG;
    if (m_open && m_opening) {
        *volume = m_volume;
        return S_OK;
    }
    if (!Loaded() || m_noAudio)
        return E_FAIL;
    *volume = m_volume;
    return S_OK;
}

// The interface ids of the player's two ports, our own.
const IID IID_IMediaControl = {
    0x3A1C5E20, 0x7F1B, 0x4C52, {0x9E, 0x61, 0x0C, 0x2D, 0x4B, 0x11, 0xA7, 0x01}};
const IID IID_IBasicAudio = {
    0x3A1C5E21, 0x7F1B, 0x4C52, {0x9E, 0x61, 0x0C, 0x2D, 0x4B, 0x11, 0xA7, 0x01}};

HRESULT CDirectShowPlayer::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    if (!Loaded())
        return E_NOINTERFACE;
    if (iid == IID_IMediaControl) {
        m_controlPort.AddRef();
        *out = static_cast<IMediaControl*>(&m_controlPort);
        return S_OK;
    }
    if (iid == IID_IBasicAudio && !m_noAudio) {
        m_audioPort.AddRef();
        *out = static_cast<IBasicAudio*>(&m_audioPort);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CDirectShowPlayer::CMediaControlPort::Run() {
    if (!GetOwner()->Loaded())
        return E_FAIL;
    GetOwner()->Call([parts = GetOwner()->m_media->parts] { parts->player->play(); });
    return S_OK;
}

HRESULT CDirectShowPlayer::CMediaControlPort::Pause() {
    if (!GetOwner()->Loaded())
        return E_FAIL;
    GetOwner()->Call([parts = GetOwner()->m_media->parts] { parts->player->pause(); });
    return S_OK;
}

HRESULT CDirectShowPlayer::CMediaControlPort::Stop() {
    // Qt's stop goes back to the start; a paused player keeps the position the drag chose and
    // shows its picture, as a stopped graph does.
    return Pause();
}

HRESULT CDirectShowPlayer::CBasicAudioPort::put_Volume(long volume) {
    return GetOwner()->SetVolume(static_cast<int32_t>(volume));
}

HRESULT CDirectShowPlayer::CBasicAudioPort::get_Volume(long* volume) {
    if (volume == nullptr)
        return E_INVALIDARG;
    int32_t value = 0;
    const HRESULT result = GetOwner()->GetVolume(&value);
    if (SUCCEEDED(result))
        *volume = value;
    return result;
}
