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
constexpr UINT kBackendStarted = WM_APP + 1; // the wait's code: 0 when the backend is ready
constexpr UINT kFileLoaded = WM_APP + 2;
constexpr UINT kFileFailed = WM_APP + 3;
constexpr UINT kMediaEnded = WM_APP + 4;
constexpr UINT kAttachSound = WM_APP + 5;
constexpr UINT kSetSource = WM_APP + 6;
constexpr UINT kFrameReady = WM_APP + 7;

// The frame handler's closure is made on the interface thread, run on the media thread and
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

struct CDirectShowPlayer::Media {
    std::unique_ptr<QMediaPlayer> player;
    std::unique_ptr<QAudioOutput> audio;
    std::unique_ptr<QVideoSink> sink; // on the media thread when it runs
    std::shared_ptr<FrameSlot> frames = std::make_shared<FrameSlot>();

    // The player lets go of its outputs before they go (a disposal's task ends the player).
    ~Media() {
        if (player != nullptr) {
            player->setVideoSink(nullptr);
            player->setAudioOutput(nullptr);
            player.reset();
        }
        // A sink of the media thread goes there, after any frame it is still handing on.
        if (sink != nullptr && sink->thread() != QThread::currentThread())
            sink.release()->deleteLater();
        sink.reset();
        audio.reset();
    }
};

// A closed player on its way out: the media library's player goes on a task's thread, since
// taken down on the interface thread it holds that thread for up to a second and more (its
// video renderer waits for the interface thread, up to a timeout, as the pipeline stops); the
// outputs go on the interface thread once it has gone.
struct CDirectShowPlayer::Disposal {
    std::unique_ptr<Media> media;
    CTask task;
};

std::vector<std::unique_ptr<CDirectShowPlayer::Disposal>>& CDirectShowPlayer::Disposals() {
    // Interface thread only. Never destroyed: emptied by the application's end (and the
    // process's, in a program without one) while the toolkit is still there.
    static auto* disposals = new std::vector<std::unique_ptr<Disposal>>;
    return *disposals;
}

void CDirectShowPlayer::EndDisposals(bool wait) {
    auto& all = Disposals();
    for (auto held = all.begin(); held != all.end();) {
        if (wait)
            (*held)->task.Wait();
        held = (*held)->task.IsDone() ? all.erase(held) : held + 1;
    }
}

void CDirectShowPlayer::DisposeLater(std::unique_ptr<Media> media) {
    static bool registered = false;
    if (!registered) {
        qAddPostRoutine([] { EndDisposals(true); });
        std::atexit([] { EndDisposals(true); });
        registered = true;
    }
    EndDisposals(false);
    // Silent at once; the player belongs to no thread from here, so the task may end it.
    media->player->pause();
    media->player->moveToThread(nullptr);
    auto disposal = std::make_unique<Disposal>();
    disposal->media = std::move(media);
    Media* ending = disposal->media.get();
    TaskStart start;
    start.name = "orvx-mediaend";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    if (!disposal->task.Start(start, [ending](const CancelToken&, CProgressSink*) {
            ending->player->setVideoSink(nullptr);
            ending->player->setAudioOutput(nullptr);
            ending->player.reset();
            return 0u;
        })) {
        disposal->media.reset(); // no thread: here, for all it holds this one
        return;
    }
    Disposals().push_back(std::move(disposal));
}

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
    if (!m_messages.Create(
            m_owner, [this](UINT message, WPARAM wParam, LPARAM) { OnMessage(message, wParam); }))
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

void CDirectShowPlayer::OnMessage(UINT message, WPARAM wParam) {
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
        OnLoaded();
        return;
    case kFileFailed:
        if (m_opening)
            FailOpen();
        return;
    case kAttachSound:
        // The audio sinks are tried in turn here, each sound server asked.
        if (m_opening && m_media != nullptr) {
            m_media->player->setAudioOutput(m_media->audio.get());
            m_messages.PostMessage(kSetSource);
        }
        return;
    case kSetSource:
        if (m_opening && m_media != nullptr)
            m_media->player->setSource(QUrl::fromLocalFile(QString::fromUtf8(m_path.c_str())));
        return;
    case kFrameReady:
        TakeFrame();
        return;
    case kMediaEnded:
        // Sent, not posted: the host calls back into this player, which lives while its own
        // window does.
        if (m_notify != nullptr)
            ::SendMessage(m_notify, UM_MEDIA_EVENT, 0, reinterpret_cast<LPARAM>(this));
        return;
    }
}

void CDirectShowPlayer::LoadFile() {
    // Frames become pictures on the processor. Left to choose, the toolkit converts them through
    // a GPU context that it makes on the interface thread for the first frame (half a second
    // and more under a software renderer), and then passes on barely a frame a second. The
    // program draws no widget through OpenGL, so forcing raster widgets changes nothing else.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    m_media = std::make_unique<Media>();
    QMediaPlayer* player = (m_media->player = std::make_unique<QMediaPlayer>()).get();
    // An audio output is always attached: without one the backend does not advance audio.
    m_media->audio = std::make_unique<QAudioOutput>();
    m_media->sink = std::make_unique<QVideoSink>();
    // The toolkit's video renderer hands each frame to its sink's thread and waits for it, up to
    // a few hundred milliseconds: with the sink here, a seek, stop or pause on this thread, which
    // waits for that very frame, held the window that long.
    if (QThread* media = MediaBackendThread())
        m_media->sink->moveToThread(media);
    player->setVideoSink(m_media->sink.get());
    // Called on the sink's thread, where the frame also becomes a picture. Not through the
    // dispatch's boundary, whose report belongs to the interface thread: a frame that cannot be
    // held is dropped here, and the next one comes.
    QObject::connect(
        m_media->sink.get(), &QVideoSink::videoFrameChanged, m_media->sink.get(),
        [frames = m_media->frames, window = m_messages.m_hWnd](const QVideoFrame& frame) {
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
    // The open's end goes through the player's window: it may close the player, which must not
    // happen inside the media library's own signal.
    AfxConnectSignal(m_media->player.get(), &QMediaPlayer::mediaStatusChanged,
                     m_media->player.get(), [this](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia)
                             OnEndOfMedia();
                         else if (m_opening && (status == QMediaPlayer::LoadedMedia ||
                                                status == QMediaPlayer::BufferedMedia))
                             m_messages.PostMessage(kFileLoaded);
                         else if (m_opening && status == QMediaPlayer::InvalidMedia)
                             m_messages.PostMessage(kFileFailed);
                     });
    AfxConnectSignal(m_media->player.get(), &QMediaPlayer::errorOccurred, m_media->player.get(),
                     [this](QMediaPlayer::Error, const QString&) {
                         if (m_opening)
                             m_messages.PostMessage(kFileFailed);
                     });
    // Some files (an MP3 without a frame index) tell their length and seekability only a
    // moment after loading.
    AfxConnectSignal(m_media->player.get(), &QMediaPlayer::durationChanged, m_media->player.get(),
                     [this](qint64) { OnSeekingChanged(); });
    AfxConnectSignal(m_media->player.get(), &QMediaPlayer::seekableChanged, m_media->player.get(),
                     [this](bool) { OnSeekingChanged(); });
    // The player is made, its sound attached and its file set in three turns of the message
    // loop: each takes a good part of the time a window has to answer under load.
    m_messages.PostMessage(kAttachSound);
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
    if (!m_media->player->hasAudio() && !m_media->player->hasVideo()) {
        FailOpen();
        return;
    }
    m_opening = false;
    m_noVideo = !m_media->player->hasVideo();
    m_noAudio = !m_media->player->hasAudio();
    m_seekable = m_media->player->isSeekable();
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
    if (!m_noAudio)
        m_media->audio->setVolume(static_cast<float>(VolumeToGain(m_volume)));
    ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_OPENED, 0);
    // What the host asked for while the file opened.
    if (m_state == 2) {
        m_media->player->play();
        StartTimer();
    } else if (m_state == 1) {
        m_media->player->pause();
    }
    Tell(S_OK);
}

void CDirectShowPlayer::FailOpen() {
    Close();
    Tell(E_FAIL);
}

void CDirectShowPlayer::OnSeekingChanged() {
    if (!Loaded())
        return;
    const bool seekable = m_media->player->isSeekable();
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
    // The host hears the stop; the player itself is paused as it goes (DisposeLater).
    if (Loaded() && m_state != 0)
        ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_STOPPED, 0);
    // No more events: the signals are cut and what waits is dropped.
    if (m_media != nullptr) {
        QObject::disconnect(m_media->player.get(), nullptr, nullptr, nullptr);
        MarkReceived(&g_frameHandlerTurn); // the frame handler may go here
        QObject::disconnect(m_media->sink.get(), nullptr, nullptr, nullptr);
    }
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
    if (m_media != nullptr)
        DisposeLater(std::move(m_media));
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
        m_media->player->play();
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
    m_media->player->pause();
    m_state = 1;
    return S_OK;
}

void CDirectShowPlayer::StopAtStart() {
    m_stoppedAt = 0;
    m_media->player->stop();
    if (m_seekable)
        m_media->player->setPosition(0);
    // A paused player at the start shows the first frame, as a stopped graph does when ready.
    if (!m_noVideo)
        m_media->player->pause();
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
    if (!Loaded() || !m_seekable || m_media->player->duration() <= 0)
        return E_FAIL;
    *duration = m_media->player->duration() * 10000;
    return S_OK;
}

HRESULT CDirectShowPlayer::GetPosition(int64_t* position) {
    if (position == nullptr)
        return E_INVALIDARG;
    if (!Loaded() || !m_seekable)
        return E_FAIL;
    *position = m_state == 0 ? m_stoppedAt : m_media->player->position() * 10000;
    return S_OK;
}

HRESULT CDirectShowPlayer::SetPosition(int64_t position) {
    if (!Loaded() || !m_seekable || position < 0)
        return E_FAIL;
    m_media->player->setPosition(position / 10000);
    if (m_state == 0) {
        const int64_t end = m_media->player->duration();
        m_stoppedAt = (end > 0 ? std::min(position / 10000, end) : position / 10000) * 10000;
    }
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

void CDirectShowPlayer::OnEndOfMedia() {
    m_events.push_back(EC_COMPLETE);
    m_messages.PostMessage(kMediaEnded);
}

void CDirectShowPlayer::HandleEvents() {
    while (!m_events.empty() && m_media != nullptr) {
        const int32_t event = m_events.front();
        m_events.pop_front();
        if (event != EC_COMPLETE)
            continue;
        if (m_repeat) {
            // The media has ended, so it plays again from its start.
            if (SetPosition(0) != S_OK)
                m_media->player->stop();
            m_media->player->play();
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
    m_media->audio->setVolume(static_cast<float>(VolumeToGain(volume)));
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
    *volume = GainToVolume(m_media->audio->volume());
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
    GetOwner()->m_media->player->play();
    return S_OK;
}

HRESULT CDirectShowPlayer::CMediaControlPort::Pause() {
    if (!GetOwner()->Loaded())
        return E_FAIL;
    GetOwner()->m_media->player->pause();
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
