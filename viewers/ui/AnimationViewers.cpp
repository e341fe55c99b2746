#include "viewers/ui/AnimationViewers.h"

#include "core/Arrays.h"
#include "core/ByteStream.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "formats/ico/IconReader.h"
#include "metadata/ui/ImageInfoDlg.h"
#include "platform/win32/WinFile.h"
#include "viewers/ui/ImageViewer.h"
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

CGifViewer::CGifViewer(std::unique_ptr<CByteStream> stream)
    : CAnimationViewer(std::move(stream), 100), m_frame(LOADFLAG_PAGES_IF_NO_INDEX, 1) {}

CGifViewer::~CGifViewer() {
    Destroy();
}

HRESULT CGifViewer::Attach(CWnd* host) {
    if (m_stateFlags & VIEWER_OPENED)
        return S_OK;
    const HRESULT prepared = PrepareAttach(host);
    if (FAILED(prepared))
        return prepared;
    if (!InitGifReader(&m_codec))
        return E_FAIL;
    m_codecReady = true;
    m_codec.stream = m_stream.get();
    m_codec.composeOnScreen = 1;
    m_codec.truecolor = 1;
    if (!ReadGifHeader(&m_codec))
        return E_FAIL;
    // The screen buffer is made only for a screen the program can hold: a damaged header can
    // name 65535 x 65535 pixels.
    const int64_t width = m_codec.screenWidth, height = m_codec.screenHeight;
    if (width < 1 || height < 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return E_FAIL;
    const uint64_t available = GetAvailablePhysicalMemory();
    if (available != 0 && static_cast<uint64_t>(width * height * 3) > available / 2)
        return E_FAIL;
    m_frame.pixelFormat = PIXEL_RGB;
    m_frame.bitsPerChannel = 8;
    m_frame.hasAlpha = 0;
    if (!m_frame.Create(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return E_FAIL;
    m_frameCount = SkipGifImages(&m_codec, -1);
    if (m_frameCount < 1 || SkipGifImages(&m_codec, 0) < 0)
        return E_FAIL;
    FillBackground();
    m_canvas->SetViewer(this);
    m_stateFlags = VIEWER_OPENED;
    return S_OK;
}

void CGifViewer::FillBackground() {
    const COLORREF color = m_canvas != nullptr ? m_canvas->GetBackgroundColor() : 0;
    int32_t rows = m_frame.rowCount;
    uint8_t** table = m_frame.LockRows(0, &rows, ROWLOCK_WRITE);
    if (table == nullptr || rows < 1)
        return;
    const size_t bytes = 3 * static_cast<size_t>(m_frame.width);
    for (int32_t x = 0; x < m_frame.width; ++x) {
        table[0][3 * x] = GetBValue(color);
        table[0][3 * x + 1] = GetGValue(color);
        table[0][3 * x + 2] = GetRValue(color);
    }
    for (int32_t y = 1; y < rows; ++y)
        std::memcpy(table[y], table[0], bytes);
}

// The screen rows a frame of disposal 3 covers, kept in a buffer made once for the whole
// screen; false without memory.
bool CGifViewer::SaveFrameRows(int32_t first, int32_t count) {
    const size_t bytes = 3 * static_cast<size_t>(m_frame.width);
    if (m_savedRows == nullptr) {
        m_savedRows.reset(new (std::nothrow)
                              uint8_t[bytes * static_cast<size_t>(m_frame.rowCount)]);
        if (m_savedRows == nullptr)
            return false;
    }
    int32_t rows = 0;
    uint8_t** table = count > 0 ? m_frame.LockRows(first, &rows, 0) : nullptr;
    for (int32_t y = 0; y < std::min(count, rows); ++y)
        std::memcpy(m_savedRows.get() + bytes * static_cast<size_t>(y), table[y], bytes);
    return true;
}

void CGifViewer::RestoreFrameRows(int32_t first, int32_t count) {
    const size_t bytes = 3 * static_cast<size_t>(m_frame.width);
    int32_t rows = 0;
    uint8_t** table = count > 0 ? m_frame.LockRows(first, &rows, ROWLOCK_WRITE) : nullptr;
    for (int32_t y = 0; y < std::min(count, rows); ++y)
        std::memcpy(table[y], m_savedRows.get() + bytes * static_cast<size_t>(y), bytes);
}

HRESULT CGifViewer::DecodeFrame(BOOL* transition) {
    if (!ReadGifImageHeader(&m_codec))
        return E_FAIL;
    const int32_t disposal = m_codec.disposal;
    // Only the screen rows under the frame change: those are what disposal 3 puts back.
    const int32_t first = std::min<int32_t>(m_codec.imageTop, m_frame.rowCount);
    const int32_t count = std::min<int32_t>(m_codec.imageHeight, m_frame.rowCount - first);
    if (disposal == 3 && !SaveFrameRows(first, count))
        return E_FAIL;
    // The row count is the caller's to reset for each image, as the registry's load does.
    m_codec.rowsDone = 0;
    const uint32_t code = m_codec.interlaced ? ReadGifRowsInterlaced(&m_frame, &m_codec, nullptr)
                                             : ReadGifRows(&m_frame, &m_codec, nullptr);
    if (code != 0)
        return E_FAIL;
    m_delay = GifFrameDelay(m_codec.delay);
    (void)m_canvas->ShowSlideFrame(&m_frame, transition); // undrawn: the last frame stays
    if (disposal == 2)
        FillBackground();
    else if (disposal == 3)
        RestoreFrameRows(first, count);
    return S_OK;
}

HRESULT CGifViewer::NextPage() {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (m_frameCount == 1) {
        m_canvas->ContinueSlideShow();
        return S_OK;
    }
    if (m_currentFrame >= m_frameCount - 1) {
        if (SkipGifImages(&m_codec, 0) < 0)
            return E_FAIL;
        m_currentFrame = -1;
    }
    const HRESULT hr = DecodeFrame(&m_transitionRunning);
    if (FAILED(hr))
        return hr;
    ++m_currentFrame;
    return AfterFrame(m_currentFrame >= m_frameCount - 1);
}

HRESULT CGifViewer::Play() {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (m_frameCount == 1) {
        if (m_currentFrame < 0) {
            BOOL allowed = TRUE;
            const HRESULT hr = DecodeFrame(&allowed);
            if (FAILED(hr))
                return hr;
            m_currentFrame = 0;
            (void)m_stream->Close(); // read only: its close has nothing to say
        } else {
            BOOL allowed = TRUE;
            (void)m_canvas->ShowSlideFrame(&m_frame, &allowed); // undrawn: the last frame stays
        }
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
    if (SkipGifImages(&m_codec, frame) < 0)
        return E_FAIL;
    BOOL none = FALSE;
    const HRESULT hr = DecodeFrame(&none);
    if (FAILED(hr))
        return hr;
    m_currentFrame = frame;
    return S_OK;
}

HRESULT CGifViewer::Redraw() {
    if (!(m_stateFlags & VIEWER_OPENED) || m_canvas == nullptr)
        return E_FAIL;
    (void)m_canvas->ShowSlideFrame(&m_frame,
                                   &m_transitionRunning); // undrawn: the last frame stays
    return S_OK;
}

HRESULT CGifViewer::Close() {
    if (m_stateFlags & VIEWER_CLOSED)
        return S_OK;
    (void)StopAnimation(); // a viewer never opened has no timer to stop
    if (m_codecReady) {
        FreeGifCodec(&m_codec);
        m_codecReady = false;
    }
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
    std::snprintf(buffer, static_cast<size_t>(size), "%dx%dx%d", m_codec.screenWidth,
                  m_codec.screenHeight, m_frameCount);
    return S_OK;
}

HRESULT CGifViewer::AddInfoPage(CPanelStackWnd* host) {
    ImageInfo info = {};
    info.width = m_codec.screenWidth;
    info.height = m_codec.screenHeight;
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
