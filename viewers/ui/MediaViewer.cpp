/*
 * Plays one audio or video file in a host window and collects what the information page and the
 * host show about it. Attach sets two things going that can end in either order: the player's
 * open, reported to OnPlayerOpened, and a background task running ReadFacts, whose end reaches
 * OnFactsRead as a window message. Whichever ends last leads to TakeFacts, which copies the facts
 * into the viewer and tells the host. The task works on a shared job and not on the viewer, so the
 * viewer can go while a slow file is still being read. The player counts in 100-nanosecond units,
 * the viewer's callers in whole seconds.
 */
#include "viewers/ui/MediaViewer.h"

#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "metadata/ui/MediaInfoDlg.h"
#include "platform/framework/Wnd.h"
#include "ui/controls/PanelStackWnd.h"
#include "viewers/ui/MediaBackend.h"
#include "viewers/ui/PictureDecode.h"
#include "viewers/ui/PlaybackCtrl.h"
#include "viewers/ui/PreviewWindow.h"
#include "viewers/ui/ViewerHost.h"

#include <new>

namespace {

constexpr int64_t kUnitsPerSecond = 10000000; // the player's 100-nanosecond units
// Both arrive at the viewer's own message window: the first is the task's done message, the second
// is posted by OnPlayerOpened to run TakeFacts in a later turn.
constexpr UINT kFactsRead = WM_APP + 1;
constexpr UINT kShowFacts = WM_APP + 2;

// The playback strip of the host (the preview's), if it has one.
CPlaybackCtrl* HostStrip(HWND host) {
    // Null also when the host has a child under that id which is no CPlaybackCtrl: the cast is
    // checked, so callers need only test the pointer.
    CWnd* window = host != nullptr ? CWnd::FromHandle(host) : nullptr;
    return window != nullptr ? dynamic_cast<CPlaybackCtrl*>(window->GetDlgItem(ID_PLAYBACK_STRIP))
                             : nullptr;
}

} // namespace

CMediaViewer::CMediaViewer(const char* path, FileType type)
    : m_path(path != nullptr ? path : ""), m_type(type) {}

// The task is given up, not waited for; its lambda holds the job alone, so it may run on after the
// members are gone. The page leaves its stack while the stack's pointer is still held, and the
// message window goes last.
CMediaViewer::~CMediaViewer() {
    LetTaskEndAlone(std::move(m_task));
    RemoveInfoPage();
    m_player.Close();
    if (m_messages.m_hWnd != nullptr)
        m_messages.DestroyWindow();
}

void CMediaViewer::RemoveInfoPage() {
    if (m_infoPage == nullptr)
        return;
    // A page that lost its window went with its stack's window; the stack is not touched then.
    if (m_infoPage->m_hWnd != nullptr) {
        // Null when AddInfoPage failed halfway, since it records the stack only after success: the
        // page is then destroyed without asking a stack to drop it.
        if (m_infoHost != nullptr)
            (void)m_infoHost->RemoveSection(m_infoPage.get(), FALSE); // 0 when it was not there
        m_infoPage->DestroyWindow();
    }
    m_infoPage.reset();
    m_infoHost = nullptr;
}

HRESULT CMediaViewer::AddInfoPage(CPanelStackWnd* host) {
    if (host == nullptr || host->m_hWnd == nullptr)
        return E_INVALIDARG;
    if (m_player.NoAudio() && m_player.NoVideo())
        return VFW_E_NO_AUDIO_OR_VIDEO;
    RemoveInfoPage();
    // The page takes the seconds as two 32-bit halves. 300 gives low 300 and high 0; the unknown
    // length -1 gives -1 in both, as the shift is done on the unsigned value.
    const auto durationLow = static_cast<int32_t>(static_cast<uint64_t>(m_duration));
    const auto durationHigh = static_cast<int32_t>(static_cast<uint64_t>(m_duration) >> 32);
    // An empty text is passed as null. The pointers lead into the viewer's own strings, which stay
    // unchanged during ShowInfo.
    auto text = [](const std::string& value) { return value.empty() ? nullptr : value.c_str(); };
    if (m_player.NoVideo()) {
        auto* page = new (std::nothrow) CAudioInfoDlg;
        if (page == nullptr)
            return E_FAIL;
        // Owned by the viewer before its window is made, so that RemoveInfoPage can clean up after
        // a failure at either of the next two steps.
        m_infoPage.reset(page);
        if (!page->Create(host) || host->AddSection(page, -1, nullptr, 0, 0, 1) < 0) {
            RemoveInfoPage();
            return E_FAIL;
        }
        const AudioInfo info = {durationLow,     durationHigh,   m_channels,     m_sampleRate,
                                m_bitsPerSample, text(m_title),  text(m_artist), text(m_album),
                                text(m_year),    text(m_comment)};
        page->ShowInfo(&info);
    } else {
        auto* page = new (std::nothrow) CVideoInfoDlg;
        if (page == nullptr)
            return E_FAIL;
        m_infoPage.reset(page);
        if (!page->Create(host) || host->AddSection(page, -1, nullptr, 0, 0, 1) < 0) {
            RemoveInfoPage();
            return E_FAIL;
        }
        const VideoInfo info = {
            durationLow,  durationHigh,  m_framesPerSecond, static_cast<uint32_t>(m_unknownValue),
            m_videoWidth, m_videoHeight, m_channels};
        page->ShowInfo(&info);
    }
    m_infoHost = host;
    return S_OK;
}

HRESULT CMediaViewer::QueryInterface(const void* interfaceId, void** out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    if (interfaceId == nullptr)
        return E_NOINTERFACE;
    return m_player.QueryInterface(*static_cast<const IID*>(interfaceId), out);
}

HRESULT CMediaViewer::SetRect(int x, int y, int width, int height) {
    // Sound alone has no video window to move: its viewer still takes the rectangle.
    (void)m_player.SetVideoRect(x, y, width, height);
    return S_OK;
}

HRESULT CMediaViewer::Attach(CWnd* host) {
    if (host == nullptr || host->m_hWnd == nullptr)
        return E_INVALIDARG;
    // A second Attach on an open player changes nothing, not even the host.
    if (m_player.IsOpen())
        return S_OK;
    m_host = host->m_hWnd;
    m_player.SetNotifyWindow(host->m_hWnd);
    m_player.SetOwnerWindow(host->m_hWnd);
    // Set before Open, so that the result has somewhere to go however soon it comes.
    m_player.SetOpenListener([this](HRESULT result) { OnPlayerOpened(result); });
    const HRESULT opened = m_player.Open(m_path.c_str(), m_type);
    if (FAILED(opened))
        return opened;
    m_duration = -1;
    m_factsTaken = false;
    // Made once and kept across a Close and a new Attach. The player is checked again when
    // kShowFacts arrives, because it may have been closed after the message was posted.
    if (m_messages.m_hWnd == nullptr &&
        !m_messages.Create(host->m_hWnd, [this](UINT message, WPARAM, LPARAM) {
            if (message == kFactsRead)
                OnFactsRead();
            else if (message == kShowFacts && m_player.IsOpen() && !m_player.IsOpening())
                TakeFacts();
        })) {
        m_player.Close();
        return E_FAIL;
    }
    TaskStart start;
    start.name = "orvx-mediafacts";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = m_messages.m_hWnd;
    start.doneMessage = kFactsRead;
    // Without a thread the page shows what the player alone tells: read here, the facts would
    // hold the window for as long as GStreamer takes.
    LetTaskEndAlone(std::move(m_task));
    // A fresh job for each open: a task given up above may still be writing into the old one,
    // which its own reference keeps alive.
    m_facts.reset(new (std::nothrow) FactsJob);
    m_task.reset(new (std::nothrow) CTask);
    if (m_facts == nullptr || m_task == nullptr)
        return S_OK;
    m_facts->path = m_path;
    m_facts->type = m_type;
    m_readingFacts = true;
    // Captured by value in place of the viewer, so the job lasts until both the task and the
    // viewer have let go of it.
    std::shared_ptr<FactsJob> job = m_facts;
    if (!m_task->Start(start, [job](const CancelToken& cancel, CProgressSink*) {
            return ReadFacts(*job, cancel);
        }))
        m_readingFacts = false;
    return S_OK;
}

uint32_t CMediaViewer::ReadFacts(FactsJob& job, const CancelToken& cancel) {
    if (job.type == FILETYPE_MP3) {
        CFileByteStream stream;
        uint8_t tag[128];
        // A missing or wrong tag leaves the texts empty.
        if (stream.Open(job.path.c_str(), GENERIC_READ) &&
            ReadId3v1Tag(tag, sizeof tag, &stream) == 0)
            ParseId3v1Fields(tag, &job.tag);
    }
    // The discoverer needs GStreamer, whose first start is waited for here, where the viewer's
    // end is heard: GStreamer's own start cannot be left halfway.
    if (WaitForMediaBackend(cancel) != MEDIA_BACKEND_READY) {
        // The tag read above stays in the job: OnFactsRead takes the texts whatever this result
        // is.
        job.result = E_FAIL;
        return cancel.IsCancelled() ? ERR_CANCELLED : 0;
    }
    job.result = ReadMediaFacts(job.path.c_str(), &job.facts, &cancel);
    return job.result == E_ABORT ? ERR_CANCELLED : 0;
}

void CMediaViewer::OnFactsRead() {
    if (m_task != nullptr)
        m_task->Wait(); // it has ended: its message is its last act
    // Close lowers the flag, so a done message still queued at that time is dropped here.
    if (!m_readingFacts || m_facts == nullptr)
        return;
    m_readingFacts = false;
    m_title = std::move(m_facts->tag.title);
    m_artist = std::move(m_facts->tag.artist);
    m_album = std::move(m_facts->tag.album);
    m_year = std::move(m_facts->tag.year);
    m_comment = std::move(m_facts->tag.comment);
    // If the file is still opening, nothing is shown yet: OnPlayerOpened finds the flag lowered
    // and posts kShowFacts itself.
    if (m_player.IsOpen() && !m_player.IsOpening())
        TakeFacts();
}

void CMediaViewer::OnPlayerOpened(HRESULT result) {
    if (FAILED(result)) {
        if (m_task != nullptr)
            m_task->Cancel();
        ShowNothing();
        return;
    }
    // Kept for comparison, as the facts may have been taken before this call, with no length
    // known. If m_duration then goes from -1 to 200, the host is told a second time.
    const int64_t shown = m_duration;
    ShowLength();
    // A turn of the message loop of its own: the frame reads the file's properties again.
    if (!m_readingFacts && (!m_factsTaken || m_duration != shown))
        m_messages.PostMessage(kShowFacts);
}

void CMediaViewer::ShowLength() {
    int64_t length = 0;
    if (FAILED(GetLength(&length, nullptr)))
        return;
    m_duration = length;
    // The preview set its strip's range while the file was still opening, when no length
    // could be read: the strip learns it now.
    CPlaybackCtrl* strip = HostStrip(m_host);
    // A strip that already has a range is left alone. A file shorter than a second has length 0
    // after the division and gives the strip no range.
    if (strip == nullptr || !strip->IsRangeEmpty() || length <= 0)
        return;
    int64_t position = 0;
    if (FAILED(GetPosition(&position)))
        position = 0;
    strip->SetRange(0, static_cast<int>(length), static_cast<int>(position));
}

void CMediaViewer::TakeFacts() {
    // Set even when the discoverer failed, or IsPending would stay true for a file that plays; the
    // numbers then keep the values they had.
    m_factsTaken = true;
    // The sample format and the picture's rate and size come from GStreamer's discoverer: the
    // player's own metadata does not carry them.
    if (m_facts != nullptr && SUCCEEDED(m_facts->result)) {
        const MediaFacts& facts = m_facts->facts;
        if (facts.hasAudio) {
            m_channels = facts.channels;
            m_sampleRate = facts.sampleRate;
            m_bitsPerSample = facts.bitsPerSample;
        }
        if (facts.hasVideo && !m_player.NoVideo()) {
            // A rate that is zero or below is stored as -1, the value the field starts with.
            m_framesPerSecond = facts.framesPerSecond > 0 ? facts.framesPerSecond : -1;
            m_videoWidth = facts.width;
            m_videoHeight = facts.height;
        }
    }
    // The frame's status and the properties pane learn the length and the facts now.
    if (GetViewerHostCalls().showPreviewInfo != nullptr)
        GetViewerHostCalls().showPreviewInfo(-1);
}

void CMediaViewer::ShowNothing() {
    CPlaybackCtrl* strip = HostStrip(m_host);
    if (strip != nullptr && strip->IsWindowVisible())
        strip->SetWindowPos(nullptr, 0, 0, 0, 0,
                            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                                SWP_HIDEWINDOW);
    // The host heard at the open that it paints its own background.
    if (m_host != nullptr)
        ::InvalidateRect(m_host, nullptr, TRUE);
    if (GetViewerHostCalls().showProperties != nullptr)
        GetViewerHostCalls().showProperties(nullptr, nullptr, -1);
}

HRESULT CMediaViewer::Close() {
    // Only asks the task to stop and does not wait, so closing is not held up by the discoverer.
    if (m_task != nullptr)
        m_task->Cancel();
    m_readingFacts = false;
    m_player.Close();
    return S_OK;
}

HRESULT CMediaViewer::Play() {
    return m_player.Run();
}

HRESULT CMediaViewer::Pause() {
    return m_player.Pause();
}

HRESULT CMediaViewer::Stop() {
    return m_player.Stop();
}

HRESULT CMediaViewer::GetLength(int64_t* length, BOOL* inSeconds) {
    if (length == nullptr)
        return E_INVALIDARG;
    int64_t duration = 0;
    // Fails while no duration can be read, and leaves both outputs untouched. The division drops
    // the fraction: 1,259,000,000 units, or 125.9 seconds, give 125.
    if (FAILED(m_player.GetDuration(&duration)))
        return E_FAIL;
    *length = duration / kUnitsPerSecond;
    if (inSeconds != nullptr)
        *inSeconds = TRUE;
    return S_OK;
}

HRESULT CMediaViewer::Seek(const int64_t* position) {
    if (position == nullptr)
        return E_INVALIDARG;
    // Seconds in the low 32 bits; a negative second is refused by the player.
    const auto seconds = static_cast<int32_t>(static_cast<uint32_t>(*position));
    // Widened before multiplying: 215 seconds are 2,150,000,000 units, already more than 32 signed
    // bits hold.
    return m_player.SetPosition(int64_t{seconds} * kUnitsPerSecond);
}

HRESULT CMediaViewer::GetPosition(int64_t* position) {
    if (position == nullptr)
        return E_INVALIDARG;
    int64_t units = 0;
    if (FAILED(m_player.GetPosition(&units)))
        return E_FAIL;
    *position = units / kUnitsPerSecond;
    return S_OK;
}

HRESULT CMediaViewer::ExchangeRepeat(BOOL* repeat) {
    if (repeat == nullptr)
        return E_INVALIDARG;
    // Read before the new setting goes in, since the one parameter carries the new value in and
    // the old one out.
    const BOOL old = m_player.Repeat() ? TRUE : FALSE;
    m_player.SetRepeat(*repeat != FALSE);
    *repeat = old;
    return S_OK;
}

HRESULT CMediaViewer::HasAudio(BOOL* hasAudio) {
    if (hasAudio == nullptr)
        return E_INVALIDARG;
    *hasAudio = m_player.NoAudio() ? FALSE : TRUE;
    return S_OK;
}

HRESULT CMediaViewer::SetVolume(long volume) {
    // Limited before the narrowing, so a wide long cannot wrap to another volume: 500 becomes 0
    // and -12000 becomes -10000.
    return m_player.SetVolume(static_cast<int32_t>(volume < -10000 ? -10000
                                                   : volume > 0    ? 0
                                                                   : volume));
}

HRESULT CMediaViewer::GetVolume(long* volume) {
    if (volume == nullptr)
        return E_INVALIDARG;
    int32_t value = 0;
    const HRESULT result = m_player.GetVolume(&value);
    if (SUCCEEDED(result))
        *volume = value;
    return result;
}

BOOL CMediaViewer::IsMedia() {
    return TRUE;
}

uint32_t CMediaViewer::GetStateFlags() {
    // No flag at all for a player that is not open, which callers can tell apart from
    // VIEWER_STOPPED.
    if (!m_player.IsOpen())
        return 0;
    switch (m_player.State()) {
    case 2:
        return VIEWER_PLAYING;
    case 1:
        return VIEWER_PAUSED;
    default:
        return VIEWER_STOPPED;
    }
}

HRESULT CMediaViewer::GetInfoText(char* buffer, int size) {
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    if (FAILED(cleared))
        return cleared;
    int64_t length = 0;
    BOOL inSeconds = FALSE;
    // While the length cannot be read, the caller gets the error and the buffer as ClearInfoBuffer
    // left it.
    const HRESULT result = GetLength(&length, &inSeconds);
    if (FAILED(result))
        return result;
    FormatSecondsHMS(buffer, static_cast<size_t>(size), length);
    return S_OK;
}

const char* CMediaViewer::GetFilePath() {
    // Points into the viewer's own string, so it must not be used after the viewer is gone.
    return m_path.c_str();
}
