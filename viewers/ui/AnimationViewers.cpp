#include "viewers/ui/AnimationViewers.h"

#include "core/Arrays.h"
#include "core/ByteStream.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "formats/ico/IconReader.h"
#include "metadata/ui/ImageInfoDlg.h"
#include "platform/win32/WinFile.h"
#include "viewers/ui/ImageViewer.h"
#include "viewers/ui/PictureDecode.h"
#include "viewers/ui/ViewWnd.h"
#include "viewers/ui/ViewerFactory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

UINT GifFrameDelay(uint16_t hundredths) {
    return hundredths == 0 ? 100u : hundredths * 10u;
}

UINT AniStepDelay(uint32_t jiffies) {
    const uint64_t ms = uint64_t{jiffies} * 16;
    return ms >= 1 && ms <= 500 ? static_cast<UINT>(ms) : 80u;
}

// ---------------------------------------------------------------------------------------------

CAnimationViewer::CAnimationViewer(std::unique_ptr<CByteStream> stream, UINT delay)
    : m_stream(std::move(stream)), m_delay(delay) {}

CAnimationViewer::~CAnimationViewer() = default;

void CAnimationViewer::Destroy() {
    if (!(m_stateFlags & VIEWER_CLOSED))
        (void)Close(); // the viewer goes whatever closing answers
    if (m_canvas != nullptr && m_canvas->GetViewer() == this)
        m_canvas->SetViewer(nullptr);
    if (m_ownsCanvas && m_canvas != nullptr && m_canvas->m_hWnd != nullptr)
        m_canvas->DestroyWindow();
    m_canvas = nullptr;
    m_stream.reset();
}

HRESULT CAnimationViewer::SetCanvas(CViewWnd* canvas) {
    if (canvas == nullptr || canvas->m_hWnd == nullptr)
        return E_INVALIDARG;
    m_canvas = canvas;
    m_ownsCanvas = false;
    return S_OK;
}

HRESULT CAnimationViewer::SetRect(int x, int y, int width, int height) {
    if (m_canvas == nullptr || m_canvas->m_hWnd == nullptr)
        return E_FAIL;
    m_canvas->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CAnimationViewer::SetBackgroundColor(COLORREF color) {
    if (m_canvas == nullptr || m_canvas->m_hWnd == nullptr)
        return E_FAIL;
    m_canvas->SetBackgroundColor(color);
    return S_OK;
}

HRESULT CAnimationViewer::PrepareAttach(CWnd* host) {
    if (m_stream == nullptr)
        return E_INVALIDARG;
    if (!m_stream->IsOpen() && !m_stream->Open(m_stream->GetName(), GENERIC_READ))
        return E_FAIL;
    if (m_stream->Tell() != 0 && !m_stream->Seek(0, 0))
        return E_FAIL;
    if (m_canvas == nullptr || m_canvas->m_hWnd == nullptr) {
        CViewWnd* canvas = nullptr;
        const HRESULT hr = CreateViewerCanvas(host, &canvas);
        if (FAILED(hr))
            return hr;
        m_canvas = canvas;
        m_ownsCanvas = true;
    }
    return S_OK;
}

HRESULT CAnimationViewer::StopAnimation() {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (m_timerRunning) {
        if (m_canvas == nullptr || !m_canvas->KillTimer(TIMER_ANIMATION_FRAME))
            return E_FAIL;
        m_timerRunning = false;
    }
    m_stateFlags &= ~VIEWER_PLAYING;
    return S_OK;
}

HRESULT CAnimationViewer::Pause() {
    const HRESULT hr = StopAnimation();
    if (SUCCEEDED(hr))
        m_stateFlags |= VIEWER_PAUSED;
    return hr;
}

HRESULT CAnimationViewer::Stop() {
    if (m_stateFlags & VIEWER_STOPPED)
        return S_OK;
    const HRESULT hr = StopAnimation();
    if (FAILED(hr))
        return hr;
    const int64_t first = 0;
    (void)Seek(&first); // a first frame that cannot come back leaves the current one shown
    if (m_canvas != nullptr && !m_canvas->IsSlideShow() && m_canvas->GetParent() != nullptr)
        m_canvas->GetParent()->SendMessage(UM_MEDIA_STATE, 4, 0);
    m_stateFlags &= ~VIEWER_PAUSED;
    m_stateFlags |= VIEWER_STOPPED;
    return S_OK;
}

HRESULT CAnimationViewer::GetLength(int64_t* length, BOOL* inSeconds) {
    if (length == nullptr || inSeconds == nullptr)
        return E_INVALIDARG;
    *length = LengthUnits();
    *inSeconds = FALSE;
    return S_OK;
}

HRESULT CAnimationViewer::ExchangeRepeat(BOOL* repeat) {
    if (repeat == nullptr)
        return E_INVALIDARG;
    std::swap(*repeat, m_repeat);
    return S_OK;
}

const char* CAnimationViewer::GetFilePath() {
    return m_stream != nullptr ? m_stream->GetName() : nullptr;
}

HRESULT CAnimationViewer::AfterFrame(bool last) {
    if (last && !m_repeat) {
        EndOfFrames();
        return S_OK;
    }
    if (!m_transitionRunning && (m_stateFlags & VIEWER_PLAYING) &&
        !(m_timerRunning && m_timerDelay == m_delay)) {
        if (m_canvas->SetTimer(TIMER_ANIMATION_FRAME, m_delay) == 0) {
            m_timerRunning = false;
            m_stateFlags &= ~VIEWER_PLAYING;
            return E_FAIL;
        }
        m_timerRunning = true;
        m_timerDelay = m_delay;
    }
    return S_OK;
}

HRESULT CAnimationViewer::StartPlaying() {
    if (m_stateFlags & VIEWER_PLAYING)
        return S_OK;
    m_stateFlags &= ~(VIEWER_PAUSED | VIEWER_STOPPED);
    m_stateFlags |= VIEWER_PLAYING;
    const HRESULT hr = NextPage();
    // Only the first frame of a show may come in with a transition.
    m_transitionRunning = FALSE;
    return hr;
}

void CAnimationViewer::EndOfFrames() {
    // Nothing waits on the answers: the show goes on, or the animation stands still.
    if (m_canvas->IsSlideShow()) {
        (void)Close();
        m_canvas->ContinueSlideShow();
    } else {
        (void)Stop();
    }
}

// ---------------------------------------------------------------------------------------------

// What the frame task works on: the reader and the logical screen, which only one thread
// touches at a time (the task's while it runs, the interface thread's between runs), and the
// frame it is asked for and makes.
struct CGifViewer::FrameJob {
    FrameJob() : screen(LOADFLAG_PAGES_IF_NO_INDEX, 1) {}
    ~FrameJob() {
        if (codecReady)
            FreeGifCodec(&codec);
    }
    FrameJob(const FrameJob&) = delete;
    FrameJob& operator=(const FrameJob&) = delete;

    GifCodec codec = {};
    bool codecReady = false;
    CDibImage screen;
    std::unique_ptr<uint8_t[]> savedRows; // the rows a frame of disposal 3 covers
    bool filled = false;                  // the screen has had its background
    COLORREF background = 0;
    // Asked: the frame (-1: the next in the file) and the box it is fitted into.
    int32_t rewindTo = -1;
    SIZE box = {0, 0};
    // Made: the frame fitted, and its delay.
    ImagePtr shown;
    UINT delay = 0;
};

namespace {

// Paints the screen with the background, hearing the cancel at every row; 0 or a code.
uint32_t FillScreen(CDibImage& screen, COLORREF color, const CancelToken& cancel) {
    int32_t rows = screen.rowCount;
    uint8_t** table = screen.LockRows(0, &rows, ROWLOCK_WRITE);
    if (table == nullptr || rows < 1)
        return screen.lastError != 0 ? screen.lastError : ERR_GENERAL;
    const size_t bytes = 3 * static_cast<size_t>(screen.width);
    for (int32_t x = 0; x < screen.width; ++x) {
        table[0][3 * x] = GetBValue(color);
        table[0][3 * x + 1] = GetGValue(color);
        table[0][3 * x + 2] = GetRValue(color);
    }
    for (int32_t y = 1; y < rows; ++y) {
        std::memcpy(table[y], table[0], bytes);
        if (cancel.IsCancelled())
            return ERR_CANCELLED;
    }
    return 0;
}

} // namespace

CGifViewer::CGifViewer(std::unique_ptr<CByteStream> stream)
    : CAnimationViewer(std::move(stream), 100) {}

CGifViewer::~CGifViewer() {
    Destroy();
}

HRESULT CGifViewer::Attach(CWnd* host) {
    if (m_stateFlags & VIEWER_OPENED)
        return S_OK;
    const HRESULT prepared = PrepareAttach(host);
    if (FAILED(prepared))
        return prepared;
    std::shared_ptr<FrameJob> job(new (std::nothrow) FrameJob);
    m_task.reset(new (std::nothrow) CTask);
    if (job == nullptr || m_task == nullptr)
        return E_OUTOFMEMORY;
    if (!InitGifReader(&job->codec))
        return E_FAIL;
    job->codecReady = true;
    job->codec.stream = m_stream.get();
    job->codec.composeOnScreen = 1;
    job->codec.truecolor = 1;
    if (!ReadGifHeader(&job->codec))
        return E_FAIL;
    // The screen buffer is made only for a screen the program can hold: a damaged header can
    // name 65535 x 65535 pixels.
    const int64_t width = job->codec.screenWidth, height = job->codec.screenHeight;
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return E_FAIL;
    const uint64_t available = GetAvailablePhysicalMemory();
    if (available != 0 && static_cast<uint64_t>(width * height * 3) > available / 2)
        return E_FAIL;
    job->screen.pixelFormat = PIXEL_RGB;
    job->screen.bitsPerChannel = 8;
    job->screen.hasAlpha = 0;
    // The block comes zeroed from the system page by page: the task paints its background.
    if (!job->screen.Create(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return E_FAIL;
    m_frameCount = SkipGifImages(&job->codec, -1);
    if (m_frameCount < 1 || SkipGifImages(&job->codec, 0) < 0)
        return E_FAIL;
    m_screenWidth = static_cast<int32_t>(width);
    m_screenHeight = static_cast<int32_t>(height);
    m_job = std::move(job);
    m_canvas->SetViewer(this);
    m_stateFlags = VIEWER_OPENED;
    return S_OK;
}

SIZE CGifViewer::GetFrameHeldSize() const {
    return m_shown != nullptr ? SIZE{m_shown->width, m_shown->rowCount} : SIZE{0, 0};
}

CDibImage* CGifViewer::GetFrameBuffer() {
    return m_job != nullptr && m_making < 0 ? &m_job->screen : nullptr;
}

void CGifViewer::StartFrame(int32_t index, bool rewind) {
    FrameJob* job = m_job.get();
    job->rewindTo = rewind || m_rewind ? index : -1;
    m_rewind = false;
    job->background = m_canvas->GetBackgroundColor();
    job->box = m_canvas->GetDecodeBox();
    if (job->box.cx < 1 || job->box.cy < 1)
        job->box = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    job->shown.reset();
    m_making = index;
    m_makeNumber = NextDecodeNumber();
    TaskStart start;
    start.name = "orvx-gif-frame";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = m_canvas->m_hWnd;
    start.doneMessage = UM_PICTURE_DECODED;
    start.doneParam = m_makeNumber;
    std::shared_ptr<FrameJob> held = m_job;
    CTask::Work work = [held](const CancelToken& cancel, CProgressSink* progress) -> uint32_t {
        FrameJob& on = *held;
        CDibImage& screen = on.screen;
        if (!on.filled) {
            if (const uint32_t code = FillScreen(screen, on.background, cancel))
                return code;
            on.filled = true;
        }
        if (on.rewindTo >= 0 && SkipGifImages(&on.codec, on.rewindTo) < 0)
            return ERR_GENERAL;
        if (!ReadGifImageHeader(&on.codec))
            return ERR_GENERAL;
        const int32_t disposal = on.codec.disposal;
        // Only the screen rows under the frame change: those are what disposal 3 puts back.
        const int32_t first = std::min<int32_t>(on.codec.imageTop, screen.rowCount);
        const int32_t count = std::min<int32_t>(on.codec.imageHeight, screen.rowCount - first);
        const size_t bytes = 3 * static_cast<size_t>(screen.width);
        if (disposal == 3 && count > 0) {
            if (on.savedRows == nullptr)
                on.savedRows.reset(new (std::nothrow)
                                       uint8_t[bytes * static_cast<size_t>(screen.rowCount)]);
            if (on.savedRows == nullptr)
                return ERROR_NOT_ENOUGH_MEMORY;
            int32_t rows = 0;
            uint8_t** table = screen.LockRows(first, &rows, 0);
            for (int32_t y = 0; table != nullptr && y < std::min(count, rows); ++y)
                std::memcpy(on.savedRows.get() + bytes * static_cast<size_t>(y), table[y], bytes);
        }
        // The row count is the caller's to reset for each image, as the registry's load does.
        on.codec.rowsDone = 0;
        const uint32_t read = on.codec.interlaced
                                  ? ReadGifRowsInterlaced(&screen, &on.codec, progress)
                                  : ReadGifRows(&screen, &on.codec, progress);
        if (read != 0)
            return read;
        on.delay = GifFrameDelay(on.codec.delay);
        if (const uint32_t code = CopyIntoBox(&screen, on.box, progress, &on.shown))
            return code;
        if (disposal == 2)
            return FillScreen(screen, on.background, cancel);
        if (disposal == 3 && count > 0) {
            int32_t rows = 0;
            uint8_t** table = screen.LockRows(first, &rows, ROWLOCK_WRITE);
            for (int32_t y = 0; table != nullptr && y < std::min(count, rows); ++y)
                std::memcpy(table[y], on.savedRows.get() + bytes * static_cast<size_t>(y), bytes);
        }
        return 0;
    };
    if (!m_task->Start(start, work))
        (void)m_task->RunInPlace(start, work); // its message brings the code
}

void CGifViewer::NextInOrder(int32_t* index, bool* rewind) const {
    const int32_t after = m_made != nullptr ? m_madeFrame : m_currentFrame;
    *rewind = after >= m_frameCount - 1;
    *index = *rewind ? 0 : after + 1;
}

void CGifViewer::OnFrameMade(uint32_t code, LPARAM made) {
    if (made != m_makeNumber || m_making < 0 || !(m_stateFlags & VIEWER_OPENED))
        return;
    const int32_t frame = m_making;
    m_making = -1;
    if (m_seekTo >= 0) {
        // A seek came while the frame was made: it goes next, from its own frame.
        const int32_t wanted = m_seekTo;
        m_seekTo = -1;
        StartFrame(wanted, true);
        return;
    }
    if (code != 0) {
        // The reader may stand inside the frame it stopped in.
        m_rewind = true;
        if (code == ERR_CANCELLED)
            return;
        m_showWhenMade = false;
        if (m_shown == nullptr) {
            // Nothing to show: the show drops the item and goes on with the next one, the
            // preview says why it stays empty.
            if (m_canvas->IsSlideShow())
                m_canvas->SlideFailed(this); // which lets this viewer go
            else
                m_canvas->ShowMessage(LoadErrorReason(code));
            return;
        }
        // A frame that cannot be read ends the play, the frame on show staying; a show goes on.
        (void)StopAnimation();
        m_canvas->ContinueSlideShow();
        return;
    }
    m_made = std::move(m_job->shown);
    m_madeFrame = frame;
    m_madeDelay = m_job->delay;
    if (m_showWhenMade)
        ShowMadeFrame();
}

void CGifViewer::ShowMadeFrame() {
    m_showWhenMade = false;
    m_shown = std::move(m_made);
    m_currentFrame = m_madeFrame;
    m_delay = m_madeDelay;
    BOOL allowed = m_arrivalTransition;
    m_arrivalTransition = FALSE;
    const bool again = std::exchange(m_madeAgain, false);
    if (m_frameCount == 1) {
        (void)m_canvas->ShowSlideFrame(m_shown.get(), &allowed); // undrawn: the last stays
        // The canvas may have grown while the frame was made.
        MakeAgainIfShownLarger();
        if (!again)
            m_canvas->ContinueSlideShow();
        return;
    }
    m_transitionRunning = allowed;
    (void)m_canvas->ShowSlideFrame(m_shown.get(), &m_transitionRunning); // undrawn: the last stays
    // A frame the play reached may be its last; one a seek chose leaves the timer as it is.
    if (m_playOnShow && FAILED(AfterFrame(m_currentFrame >= m_frameCount - 1)))
        return;
    if (!(m_stateFlags & VIEWER_PLAYING)) {
        if (m_stateFlags & VIEWER_OPENED)
            MakeAgainIfShownLarger();
        return;
    }
    // The next frame is made while this one is on show.
    int32_t next = 0;
    bool rewind = false;
    NextInOrder(&next, &rewind);
    StartFrame(next, rewind);
}

HRESULT CGifViewer::NextPage() {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (m_frameCount == 1) {
        m_canvas->ContinueSlideShow();
        return S_OK;
    }
    m_playOnShow = true;
    m_arrivalTransition = m_transitionRunning;
    if (m_made != nullptr) {
        ShowMadeFrame();
        return S_OK;
    }
    m_showWhenMade = true;
    if (m_making < 0) {
        int32_t next = 0;
        bool rewind = false;
        NextInOrder(&next, &rewind);
        StartFrame(next, rewind);
    }
    return S_OK;
}

HRESULT CGifViewer::Play() {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (m_frameCount == 1) {
        if (m_currentFrame < 0) {
            if (m_making < 0) {
                m_showWhenMade = true;
                m_arrivalTransition = TRUE;
                StartFrame(0, false);
            }
            return S_OK; // the show goes on once the frame is on show
        }
        BOOL allowed = TRUE;
        (void)m_canvas->ShowSlideFrame(m_shown.get(), &allowed); // undrawn: the last stays
        m_canvas->ContinueSlideShow();
        return S_OK;
    }
    return StartPlaying();
}

HRESULT CGifViewer::Seek(const int64_t* position) {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (position == nullptr)
        return E_INVALIDARG;
    if (m_frameCount < 2)
        return S_OK;
    const int32_t frame = static_cast<int32_t>(std::clamp<int64_t>(*position, 0, m_frameCount - 1));
    m_made.reset();
    m_showWhenMade = true;
    m_playOnShow = false;
    m_arrivalTransition = FALSE;
    if (m_making >= 0) {
        // The frame under way stops at its next row; the seek follows its end.
        m_seekTo = frame;
        m_task->Cancel();
        return S_OK;
    }
    StartFrame(frame, true);
    return S_OK;
}

HRESULT CGifViewer::Redraw() {
    if (!(m_stateFlags & VIEWER_OPENED) || m_canvas == nullptr)
        return E_FAIL;
    if (m_shown != nullptr)
        (void)m_canvas->ShowSlideFrame(m_shown.get(),
                                       &m_transitionRunning); // undrawn: the last frame stays
    MakeAgainIfShownLarger();
    return S_OK;
}

void CGifViewer::MakeAgainIfShownLarger() {
    // A playing animation's next frames come at the new size anyway.
    if (m_shown == nullptr || m_making >= 0 || m_currentFrame < 0 || m_canvas->IsSlideShow() ||
        (m_stateFlags & VIEWER_PLAYING))
        return;
    const SIZE box = m_canvas->GetDecodeBox();
    const SIZE wanted = FitIntoBox({m_screenWidth, m_screenHeight}, box);
    if (box.cx < 1 || box.cy < 1 || (wanted.cx <= m_shown->width && wanted.cy <= m_shown->rowCount))
        return;
    // The frame on show made again over the screen it left: a frame that put back what was
    // under it, or left itself on the screen, comes out the same.
    m_made.reset();
    m_madeAgain = true;
    m_showWhenMade = true;
    m_playOnShow = false;
    m_arrivalTransition = FALSE;
    StartFrame(m_currentFrame, true);
}

HRESULT CGifViewer::Close() {
    if (m_stateFlags & VIEWER_CLOSED)
        return S_OK;
    (void)StopAnimation(); // a viewer never opened has no timer to stop
    if (m_task != nullptr) {
        m_task->Cancel();
        m_task->Wait(); // every step of the frame's work stops at its next row
    }
    m_making = -1;
    m_seekTo = -1;
    m_showWhenMade = false;
    m_madeAgain = false;
    m_job.reset();
    m_made.reset();
    m_stateFlags = VIEWER_CLOSED;
    return S_OK;
}

HRESULT CGifViewer::GetPosition(int64_t* position) {
    if (position == nullptr)
        return E_INVALIDARG;
    *position = m_currentFrame;
    return S_OK;
}

BOOL CGifViewer::IsMedia() {
    return (m_stateFlags & VIEWER_OPENED) && m_frameCount > 1;
}

HRESULT CGifViewer::GetInfoText(char* buffer, int size) {
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    if (FAILED(cleared))
        return cleared;
    std::snprintf(buffer, static_cast<size_t>(size), "%dx%dx%d", m_screenWidth, m_screenHeight,
                  m_frameCount);
    return S_OK;
}

HRESULT CGifViewer::AddInfoPage(CPanelStackWnd* host) {
    ImageInfo info = {};
    info.width = m_screenWidth;
    info.height = m_screenHeight;
    info.bitsPerPixel = 8;
    info.pageCount = m_frameCount;
    return AddImageInfoPage(host, info);
}

// ---------------------------------------------------------------------------------------------

CAniViewer::CAniViewer(std::unique_ptr<CByteStream> stream)
    : CAnimationViewer(std::move(stream), 80) {}

CAniViewer::~CAniViewer() {
    Destroy();
    FreeFrames();
}

void CAniViewer::FreeFrames() {
    FreeAniCursor(&m_cursor);
    m_frames.reset();
}

HRESULT CAniViewer::Attach(CWnd* host) {
    if (m_stateFlags & VIEWER_OPENED)
        return S_OK;
    const HRESULT prepared = PrepareAttach(host);
    if (FAILED(prepared))
        return prepared;
    m_frames.reset(new (std::nothrow) CDibImage(LOADFLAG_PAGES_IF_NO_INDEX, 0));
    if (m_frames == nullptr)
        return E_OUTOFMEMORY;
    if (ReadAniCursor(&m_cursor, m_stream.get()) != 0) {
        FreeFrames();
        return E_FAIL;
    }
    (void)m_stream->Close(); // read only: its close has nothing to say
    const int32_t frames = m_cursor.frames != nullptr ? m_cursor.frames->count : 0;
    for (int32_t i = 0; i < frames; ++i) {
        CRasterImage* image = i == 0 ? m_frames.get() : m_frames->NewPage(1);
        const auto* block = reinterpret_cast<const uint8_t*>(PointerArrayAt(m_cursor.frames, i));
        uint32_t size = 0;
        if (image == nullptr || block == nullptr) {
            FreeFrames();
            return E_FAIL;
        }
        std::memcpy(&size, block, 4);
        image->pixelFormat = PIXEL_RGB;
        image->loadFlags = LOADFLAG_PAGES_IF_NO_INDEX;
        image->pageIndex = 0;
        CMemoryByteStream frame;
        frame.Attach(const_cast<uint8_t*>(block + 8), size, GENERIC_READ, 0);
        if (LoadIcoImage(image, &frame, nullptr) != 0) {
            FreeFrames();
            return E_FAIL;
        }
    }
    m_canvas->SetViewer(this);
    m_stateFlags = VIEWER_OPENED;
    return S_OK;
}

CRasterImage* CAniViewer::FrameOfIndex(int32_t index) {
    if (m_frames == nullptr)
        return nullptr;
    int32_t pages = 0;
    m_frames->GetPages(&pages);
    // A sequence may name a frame the file does not have: the first one stands in.
    if (index < 0 || index > pages)
        return m_frames.get();
    CRasterImage* page = m_frames->GetPage(index);
    return page != nullptr ? page : m_frames.get();
}

HRESULT CAniViewer::NextPage() {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (m_cursor.frameCount < 2 || m_cursor.stepCount < 2) {
        m_canvas->ContinueSlideShow();
        return S_OK;
    }
    m_step = m_step + 1 >= m_cursor.stepCount ? 0 : m_step + 1;
    const int32_t index =
        m_cursor.sequence != nullptr ? static_cast<int32_t>(m_cursor.sequence[m_step]) : m_step;
    if (CRasterImage* frame = FrameOfIndex(index); frame != nullptr && frame->width > 0)
        (void)m_canvas->ShowSlideFrame(frame,
                                       &m_transitionRunning); // undrawn: the last frame stays
    m_delay = AniStepDelay(m_cursor.rates != nullptr ? m_cursor.rates[m_step] : 0);
    return AfterFrame(m_step >= m_cursor.stepCount - 1);
}

HRESULT CAniViewer::Play() {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (m_cursor.frameCount < 2 || m_cursor.stepCount < 2) {
        BOOL allowed = TRUE;
        if (CRasterImage* frame = FrameOfIndex(0); frame != nullptr && frame->width > 0)
            (void)m_canvas->ShowSlideFrame(frame, &allowed); // undrawn: the last frame stays
        m_canvas->ContinueSlideShow();
        return S_OK;
    }
    return StartPlaying();
}

HRESULT CAniViewer::Seek(const int64_t* position) {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (position == nullptr)
        return E_INVALIDARG;
    if (m_cursor.frameCount <= 1 || m_cursor.stepCount <= 1)
        return S_OK;
    m_step = static_cast<int32_t>(std::clamp<int64_t>(*position, 0, m_cursor.stepCount - 1));
    BOOL none = FALSE;
    if (CRasterImage* frame = FrameOfIndex(m_step); frame != nullptr && frame->width > 0)
        (void)m_canvas->ShowSlideFrame(frame, &none); // undrawn: the last frame stays
    return S_OK;
}

HRESULT CAniViewer::Redraw() {
    if (!(m_stateFlags & VIEWER_OPENED) || m_canvas == nullptr)
        return E_FAIL;
    if (CRasterImage* frame = FrameOfIndex(std::max(m_step, 0));
        frame != nullptr && frame->width > 0)
        (void)m_canvas->ShowSlideFrame(frame,
                                       &m_transitionRunning); // undrawn: the last frame stays
    return S_OK;
}

HRESULT CAniViewer::Close() {
    if (m_stateFlags & VIEWER_CLOSED)
        return S_OK;
    (void)StopAnimation(); // a viewer never opened has no timer to stop
    FreeFrames();
    m_stateFlags = VIEWER_CLOSED;
    return S_OK;
}

HRESULT CAniViewer::GetPosition(int64_t* position) {
    if (position == nullptr)
        return E_INVALIDARG;
    *position = m_step;
    return S_OK;
}

BOOL CAniViewer::IsMedia() {
    return (m_stateFlags & VIEWER_OPENED) && m_cursor.frameCount >= 2 && m_cursor.stepCount >= 2;
}

HRESULT CAniViewer::GetInfoText(char* buffer, int size) {
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    if (FAILED(cleared))
        return cleared;
    const int32_t frames = m_cursor.frames != nullptr ? m_cursor.frames->count : 0;
    const int32_t width = m_frames != nullptr ? m_frames->width : 0;
    const int32_t height = m_frames != nullptr ? m_frames->rowCount : 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%dx%dx%d", width, height, frames);
    return S_OK;
}

HRESULT CAniViewer::AddInfoPage(CPanelStackWnd* host) {
    ImageInfo info = {};
    if (m_frames != nullptr) {
        info.width = m_frames->width;
        info.height = m_frames->rowCount;
        info.bitsPerPixel = m_frames->sourceBitsPerPixel;
    }
    info.pageCount = m_cursor.frames != nullptr ? m_cursor.frames->count : 0;
    return AddImageInfoPage(host, info);
}
