#include "viewers/ui/DirectShowPlayer.h"

#include "metadata/MediaInfo.h"
#include "platform/framework/SignalConnection.h"
#include "platform/framework/WinApp.h"

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstring>

namespace {

const char kVideoWindowClass[] = "orvalixVideoWindow";

void RegisterVideoWindowClass() {
    static bool registered = false;
    if (registered)
        return;
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.hInstance = AfxGetInstanceHandle();
    windowClass.lpszClassName = kVideoWindowClass;
    registered = RegisterClass(&windowClass) != 0;
}

// Runs the event loop, user input excluded, until done() or the time is up.
template <class Done> bool WaitFor(Done done, int32_t milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= milliseconds)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

} // namespace

struct CVideoWindow::Frame {
    QImage image;
};

struct CDirectShowPlayer::Media {
    std::unique_ptr<QMediaPlayer> player;
    std::unique_ptr<QAudioOutput> audio;
    std::unique_ptr<QVideoSink> sink;

    // The player stops and lets go of its outputs before they go.
    ~Media() {
        if (player == nullptr)
            return;
        player->stop();
        player->setVideoSink(nullptr);
        player->setAudioOutput(nullptr);
        player.reset();
        sink.reset();
        audio.reset();
    }
};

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
    m_media = std::make_unique<Media>();
    QMediaPlayer* player = (m_media->player = std::make_unique<QMediaPlayer>()).get();
    // An audio output is always attached: without one the backend does not advance audio.
    m_media->audio = std::make_unique<QAudioOutput>();
    m_media->sink = std::make_unique<QVideoSink>();
    player->setAudioOutput(m_media->audio.get());
    player->setVideoSink(m_media->sink.get());
    AfxConnectSignal(m_media->sink.get(), &QVideoSink::videoFrameChanged, player,
                     [this](const QVideoFrame& frame) {
                         if (m_video == nullptr || !frame.isValid())
                             return;
                         m_videoWidth = frame.width();
                         m_videoHeight = frame.height();
                         m_video->m_frame->image = frame.toImage();
                         if (m_video->m_hWnd != nullptr)
                             m_video->Invalidate(FALSE);
                     });
    AfxConnectSignal(m_media->player.get(), &QMediaPlayer::mediaStatusChanged,
                     m_media->player.get(), [this](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia)
                             OnEndOfMedia();
                     });
    bool failed = false;
    AfxConnectSignal(m_media->player.get(), &QMediaPlayer::errorOccurred, m_media->player.get(),
                     [&failed](QMediaPlayer::Error, const QString&) { failed = true; });
    m_media->player->setSource(QUrl::fromLocalFile(QString::fromUtf8(path)));
    // Loading is waited for here, so that the host can play at once.
    const bool loaded = WaitFor(
        [&] {
            const QMediaPlayer::MediaStatus status = m_media->player->mediaStatus();
            return failed || status == QMediaPlayer::LoadedMedia ||
                   status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::InvalidMedia;
        },
        MEDIA_LOAD_TIMEOUT_MS);
    QObject::disconnect(m_media->player.get(), &QMediaPlayer::errorOccurred, nullptr, nullptr);
    if (!loaded || failed || m_media->player->mediaStatus() == QMediaPlayer::InvalidMedia ||
        (!m_media->player->hasAudio() && !m_media->player->hasVideo())) {
        Close();
        return E_FAIL;
    }
    m_noVideo = !m_media->player->hasVideo();
    m_noAudio = !m_media->player->hasAudio();
    // Some files (an MP3 without a frame index) tell their length and seekability only a
    // moment after loading; the host reads the length as soon as Open returns.
    WaitFor([&] { return m_media->player->duration() > 0 && m_media->player->isSeekable(); },
            MEDIA_DURATION_WAIT_MS);
    m_seekable = m_media->player->isSeekable();
    if (m_noVideo) {
        ::SendMessage(m_owner, UM_MEDIA_STATE, MEDIA_STATE_NO_VIDEO, 0);
    } else {
        RegisterVideoWindowClass();
        m_video = std::make_unique<CVideoWindow>();
        RECT owner;
        ::GetClientRect(m_owner, &owner);
        if (!m_video->CreateEx(0, kVideoWindowClass, "",
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                               owner.right, owner.bottom, m_owner, nullptr)) {
            m_video.reset();
            Close();
            return E_FAIL;
        }
    }
    m_state = 0;
    ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_OPENED, 0);
    return S_OK;
}

void CDirectShowPlayer::Close() {
    if (m_media == nullptr)
        return;
    if (m_state != 0)
        (void)Stop(); // it goes below all the same
    KillPositionTimer();
    // No more events: the signals are cut and what waits is dropped.
    QObject::disconnect(m_media->player.get(), nullptr, nullptr, nullptr);
    QObject::disconnect(m_media->sink.get(), nullptr, nullptr, nullptr);
    m_events.clear();
    if (m_video != nullptr) {
        m_video->ShowWindow(SW_HIDE);
        m_video->DestroyWindow();
        m_video.reset();
    }
    ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_CLOSED, 0);
    m_media.reset();
    m_state = 0;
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
    if (m_media == nullptr)
        return E_FAIL;
    if (m_state != 2) {
        m_media->player->play();
        m_state = 2;
    }
    StartTimer();
    return S_OK;
}

HRESULT CDirectShowPlayer::Pause() {
    KillPositionTimer();
    if (m_media == nullptr || m_state != 2)
        return S_OK;
    m_media->player->pause();
    m_state = 1;
    return S_OK;
}

void CDirectShowPlayer::StopAtStart() {
    m_media->player->stop();
    if (m_seekable)
        m_media->player->setPosition(0);
    // A paused player at the start shows the first frame, as a stopped graph does when ready.
    if (!m_noVideo)
        m_media->player->pause();
    WaitFor([&] { return m_media->player->playbackState() != QMediaPlayer::PlayingState; }, 500);
}

HRESULT CDirectShowPlayer::Stop() {
    if (m_media == nullptr)
        return S_OK;
    KillPositionTimer();
    if (m_state != 0) {
        StopAtStart();
        m_state = 0;
    }
    ::SendMessage(m_notify, UM_MEDIA_STATE, MEDIA_STATE_STOPPED, 0);
    return S_OK;
}

HRESULT CDirectShowPlayer::GetDuration(int64_t* duration) {
    if (duration == nullptr)
        return E_INVALIDARG;
    if (m_media == nullptr || !m_seekable || m_media->player->duration() <= 0)
        return E_FAIL;
    *duration = m_media->player->duration() * 10000;
    return S_OK;
}

HRESULT CDirectShowPlayer::GetPosition(int64_t* position) {
    if (position == nullptr)
        return E_INVALIDARG;
    if (m_media == nullptr || !m_seekable)
        return E_FAIL;
    *position = m_media->player->position() * 10000;
    return S_OK;
}

HRESULT CDirectShowPlayer::SetPosition(int64_t position) {
    if (m_media == nullptr || !m_seekable || position < 0)
        return E_FAIL;
    m_media->player->setPosition(position / 10000);
    return S_OK;
}

HRESULT CDirectShowPlayer::SetVideoRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (m_video == nullptr)
        return E_FAIL;
    m_video->MoveWindow(x, y, width, height, TRUE);
    return S_OK;
}

void CDirectShowPlayer::OnEndOfMedia() {
    m_events.push_back(EC_COMPLETE);
    ::PostMessage(m_notify, UM_MEDIA_EVENT, 0, reinterpret_cast<LPARAM>(this));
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
    if (m_media == nullptr || m_noAudio)
        return E_FAIL;
    m_media->audio->setVolume(static_cast<float>(VolumeToGain(volume)));
    return S_OK;
}

HRESULT CDirectShowPlayer::GetVolume(int32_t* volume) {
    if (volume == nullptr)
        return E_INVALIDARG;
    if (m_media == nullptr || m_noAudio)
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
    if (m_media == nullptr)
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
    if (GetOwner()->m_media == nullptr)
        return E_FAIL;
    GetOwner()->m_media->player->play();
    return S_OK;
}

HRESULT CDirectShowPlayer::CMediaControlPort::Pause() {
    if (GetOwner()->m_media == nullptr)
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
