#include "viewers/ui/ImageViewer.h"

#include "core/ByteStream.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/ImageMemory.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/FileTypeDetection.h"
#include "formats/ImageLoader.h"
#include "metadata/ui/ImageInfoDlg.h"
#include "platform/framework/SplitterWnd.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "processing/ColorValue.h"
#include "processing/RectHelpers.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "ui/controls/PanelStackWnd.h"
#include "viewers/ui/PictureDecode.h"
#include "viewers/ui/ViewWnd.h"
#include "viewers/ui/ViewerFactory.h"
#include "viewers/ui/ViewerHost.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

// Hands a pane to its window once the window exists; answers the pane either way.
template <typename Pane> Pane* LetWindowOwn(std::unique_ptr<Pane>* pane) {
    Pane* raw = pane->get();
    if (raw != nullptr && raw->m_hWnd != nullptr)
        (void)pane->release();
    return raw;
}

void Rewind(CByteStream* stream) {
    // A stream that cannot go back fails the decode that follows, which reports it.
    if (stream->Tell() != 0)
        (void)stream->Seek(0, 0);
}

} // namespace

namespace {

// Not a static owner: the page is a window, and it must go (DestroyImageInfoPage) while the
// application still runs, never after it in the process's static destruction.
CImageInfoDlg* g_imageInfoPage = nullptr;

} // namespace

HRESULT AddImageInfoPage(CPanelStackWnd* host, const ImageInfo& info) {
    if (host == nullptr || host->m_hWnd == nullptr)
        return E_INVALIDARG;
    if (g_imageInfoPage == nullptr) {
        g_imageInfoPage = new (std::nothrow) CImageInfoDlg;
        if (g_imageInfoPage == nullptr)
            return E_FAIL;
    }
    // The page goes with the window it was made in; it is made again in the next host.
    if (g_imageInfoPage->m_hWnd == nullptr && !g_imageInfoPage->Create(host))
        return E_FAIL;
    // A page shown again in the same stack moves to its end instead of showing twice.
    (void)host->RemoveSection(g_imageInfoPage, FALSE); // 0 when it was not shown there
    if (host->AddSection(g_imageInfoPage, -1, nullptr, 0, 0, 1) < 0)
        return E_FAIL;
    g_imageInfoPage->ShowInfo(&info);
    return S_OK;
}

void DestroyImageInfoPage() {
    if (g_imageInfoPage == nullptr)
        return;
    if (g_imageInfoPage->m_hWnd != nullptr)
        g_imageInfoPage->DestroyWindow();
    delete g_imageInfoPage;
    g_imageInfoPage = nullptr;
}

// What a picture decode shares with its viewer. The decode's thread may run on after the
// viewer has gone (a reader that hears its cancel only between large tiles), so it holds the
// stream itself; its picture waits here, under the lock, until the viewer takes it.
struct PictureJob {
    std::shared_ptr<CByteStream> stream;
    std::string path;
    LoadImageFn load = nullptr;
    int page = 0;
    SIZE box = {0, 0};
    // Taken by the decode's thread as it stores its picture and by the interface thread as it
    // takes it.
    std::mutex lock;
    ImagePtr image;
    SIZE sourceSize = {0, 0};
};

namespace {

uint32_t RunPictureJob(PictureJob& job, const CancelToken& cancel) {
    CByteStream* stream = job.stream.get();
    if (!stream->IsOpen() && !stream->Open(job.path.c_str(), GENERIC_READ))
        return stream->error != 0 ? stream->error : static_cast<uint32_t>(ERR_GENERAL);
    Rewind(stream);
    ImageLoadRequest request;
    request.reader = job.load;
    request.loadFlags = LOADFLAG_PAGES_IF_NO_INDEX;
    request.pageIndex = job.page;
    request.targetBox = job.box;
    request.cancel = &cancel;
    LoadedImage loaded;
    uint32_t code = LoadImageFromStream(stream, request, &loaded);
    (void)stream->Close(); // read only: its close has nothing to say
    if (code != 0)
        return code;
    // A reader that decodes only whole pages gave more than the box: the shrinking is done
    // here, where it costs the window nothing, and the picture is held no larger than shown.
    CCancelTokenSink polled(&cancel, nullptr);
    const int64_t readRows = loaded.image->rowCount;
    if ((code = ShrinkIntoBox(&loaded.image, job.box, &polled)) != 0)
        return code;
    // The whole page read is gone: its memory goes back to the system now rather than being
    // kept for a next picture of its size, which a window that shows pictures shrunk rarely has.
    if (loaded.image->rowCount != readRows)
        TrimImageMemory(0);
    std::lock_guard<std::mutex> hold(job.lock);
    job.image = std::move(loaded.image);
    job.sourceSize = loaded.sourceSize;
    return 0;
}

} // namespace

// What a page fit shares with the viewer: the page it copies and the box (none: the whole page,
// for the editor), and its copy with the page's size in the file, stored under the viewer's lock
// for the interface thread to take.
struct PageFitJob {
    int page = 0;
    SIZE box = {0, 0};
    bool whole = false;
    ImagePtr image;
    SIZE sourceSize = {0, 0};
};

ViewerHostCalls& GetViewerHostCalls() {
    static ViewerHostCalls calls;
    return calls;
}

CImageViewer::CImageViewer(std::unique_ptr<CByteStream> stream, LoadImageFn load)
    : m_stream(std::move(stream)), m_load(load) {}

CImageViewer::~CImageViewer() {
    // A picture decode ends on its own: it holds what it reads.
    LetTaskEndAlone(std::move(m_decode));
    // The page fits use the loader's pages: they stop at their next row and are waited for
    // before the pages go.
    for (auto* tasks : {&m_fits, &m_editCopies})
        for (const std::unique_ptr<CTask>& task : *tasks)
            task->Cancel();
    for (auto* tasks : {&m_fits, &m_editCopies})
        for (const std::unique_ptr<CTask>& task : *tasks)
            task->Wait();
    m_fits.clear();
    m_editCopies.clear();
    // The loader stops before its image and stream go, and the filmstrip's rendering with it.
    m_loader.Cancel();
    m_loader.Wait();
    if (m_canvas != nullptr && m_canvas->GetViewer() == this)
        m_canvas->SetViewer(nullptr);
    if (m_splitter != nullptr) {
        // The filmstrip's worker ends with its window, before the image it renders goes.
        m_splitter->DestroyWindow();
        m_splitter.reset();
    } else if (m_ownsCanvas && m_canvas != nullptr && m_canvas->m_hWnd != nullptr) {
        m_canvas->DestroyWindow();
    }
    m_canvas = nullptr;
}

HRESULT CImageViewer::SetCanvas(CViewWnd* canvas) {
    if (canvas == nullptr || canvas->m_hWnd == nullptr)
        return E_INVALIDARG;
    m_canvas = canvas;
    m_ownsCanvas = false;
    return S_OK;
}

HRESULT CImageViewer::SetRect(int x, int y, int width, int height) {
    CWnd* window = m_splitter != nullptr ? static_cast<CWnd*>(m_splitter.get()) : m_canvas;
    if (window == nullptr || window->m_hWnd == nullptr)
        return E_FAIL;
    window->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CImageViewer::SetBackgroundColor(COLORREF color) {
    if (m_canvas == nullptr || m_canvas->m_hWnd == nullptr)
        return E_FAIL;
    m_canvas->SetBackgroundColor(color);
    if (CFilmstripView* strip = GetFilmstrip())
        strip->SetBackgroundColor(color);
    return S_OK;
}

CFilmstripView* CImageViewer::GetFilmstrip() const {
    return m_filmstrip != nullptr
               ? static_cast<CFilmstripView*>(CWnd::FromHandlePermanent(m_filmstrip))
               : nullptr;
}

HRESULT CImageViewer::Attach(CWnd* host) {
    if (m_stateFlags & VIEWER_OPENED)
        return S_OK;
    if (m_stream == nullptr)
        return E_INVALIDARG;
    if (!m_stream->IsOpen() && !m_stream->Open(m_stream->GetName(), GENERIC_READ))
        return E_FAIL;
    Rewind(m_stream.get());
    if (m_load == nullptr) {
        FormatEntry entry;
        GetFormatEntry(&entry, DetectFileType(m_stream.get()));
        Rewind(m_stream.get());
        if (entry.Load == nullptr)
            return E_UNEXPECTED;
        m_load = entry.Load;
    }
    {
        LoadedImage counted;
        if (Decode(LOADFLAG_COUNT_PAGES, 0, nullptr, &counted) != 0)
            return E_FAIL;
        m_pageCount = counted.image->pageCount;
        Rewind(m_stream.get());
    }
    if (m_stream->GetName() != nullptr)
        m_path = m_stream->GetName();
    if (m_canvas == nullptr || m_canvas->m_hWnd == nullptr) {
        m_canvas = nullptr;
        if (m_pageCount > 1) {
            if (host == nullptr || host->m_hWnd == nullptr)
                return E_INVALIDARG;
            std::unique_ptr<CSplitterWnd> splitter(new (std::nothrow) CSplitterWnd);
            if (splitter == nullptr)
                return E_FAIL;
            std::unique_ptr<CFilmstripView> newStrip(new (std::nothrow) CFilmstripView);
            std::unique_ptr<CViewWnd> newCanvas(new (std::nothrow) CViewWnd);
            const RECT empty = {0, 0, 0, 0};
            bool made =
                newStrip != nullptr && newCanvas != nullptr &&
                splitter->CreateStatic(host, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST) &&
                newStrip->Create(splitter.get(), WS_CHILD | WS_VISIBLE | WS_VSCROLL, empty,
                                 AFX_IDW_PANE_FIRST);
            if (made) {
                newCanvas->EnableTransitions(FALSE);
                made = newCanvas->Create(splitter.get(), WS_CHILD | WS_VISIBLE, empty,
                                         AFX_IDW_PANE_FIRST + 1) != FALSE;
            }
            // A pane whose window exists deletes itself with its window; the others go with
            // their owner here.
            CFilmstripView* strip = LetWindowOwn(&newStrip);
            CViewWnd* canvas = LetWindowOwn(&newCanvas);
            if (!made) {
                splitter->DestroyWindow();
                return E_FAIL;
            }
            strip = static_cast<CFilmstripView*>(CWnd::FromHandlePermanent(strip->m_hWnd));
            RECT client;
            host->GetClientRect(&client);
            const int width =
                std::min<int>(GetSystemMetrics(SM_CXVSCROLL) + 104, client.right - client.left);
            splitter->SetPane(0, 0, strip);
            splitter->SetPane(0, 1, canvas);
            splitter->SetColumnInfo(0, width, 0);
            strip->SetNotify(OnFilmstripNotify, reinterpret_cast<uintptr_t>(this));
            m_splitter = std::move(splitter);
            m_filmstrip = strip->m_hWnd;
            m_canvas = canvas;
            m_ownsCanvas = false;
        } else {
            CViewWnd* canvas = nullptr;
            const HRESULT hr = CreateViewerCanvas(host, &canvas);
            if (FAILED(hr))
                return hr;
            m_canvas = canvas;
            m_ownsCanvas = true;
        }
    }
    m_image.reset();
    if (m_canvas->IsSlideShow()) {
        // The show's picture is decoded off the interface thread into the show's window, the
        // picture before it staying on show meanwhile; Play draws nothing until it is in.
        m_currentPage = 0;
        StartPictureDecode(0, CanvasBox());
    } else if (m_pageCount < 2) {
        // The picture is decoded off the interface thread once Play knows the canvas's size:
        // a large file would otherwise hold the window for seconds and its whole picture in
        // memory for as long as it is shown.
        m_currentPage = 0;
    } else {
        TaskStart start;
        start.name = "orvx-pageload";
        start.priority = THREAD_PRIORITY_BELOW_NORMAL;
        if (!m_loader.Start(start, [this](const CancelToken&, CProgressSink*) {
                RunLoader();
                return 0u;
            }))
            RunLoader();
    }
    m_canvas->SetViewer(this);
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

uint32_t CImageViewer::Decode(int32_t loadFlags, int page, const CancelToken* cancel,
                              LoadedImage* out) {
    ImageLoadRequest request;
    request.reader = m_load;
    request.loadFlags = loadFlags;
    request.pageIndex = page;
    request.cancel = cancel;
    return LoadImageFromStream(m_stream.get(), request, out);
}

SIZE CImageViewer::CanvasBox() const {
    const SIZE box = m_canvas->GetDecodeBox();
    if (box.cx > 0 && box.cy > 0)
        return box;
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void CImageViewer::StartPictureDecode(int page, SIZE box) {
    if (m_decode != nullptr && !m_decode->IsDone()) {
        // The stream is the running decode's: it stops at its next row first.
        m_decode->Cancel();
        m_decode->Wait();
    }
    if (m_decode == nullptr)
        m_decode.reset(new (std::nothrow) CTask);
    std::shared_ptr<PictureJob> job(new (std::nothrow) PictureJob);
    m_decodeNumber = NextDecodeNumber();
    m_decodePage = page;
    m_decoding = true;
    m_decodeFailure = 0;
    if (job == nullptr || m_decode == nullptr) {
        m_job.reset();
        PostMessage(m_canvas->m_hWnd, UM_PICTURE_DECODED, ERROR_NOT_ENOUGH_MEMORY, m_decodeNumber);
        return;
    }
    job->stream = m_stream;
    job->path = m_path;
    job->load = m_load;
    job->page = page;
    job->box = box;
    m_job = job;
    TaskStart start;
    start.name = "orvx-picture";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = m_canvas->m_hWnd;
    start.doneMessage = UM_PICTURE_DECODED;
    start.doneParam = m_decodeNumber;
    CTask::Work work = [job](const CancelToken& cancel, CProgressSink*) {
        return RunPictureJob(*job, cancel);
    };
    if (!m_decode->Start(start, work))
        (void)m_decode->RunInPlace(start, work); // its message brings the code
}

void CImageViewer::OnPictureDecoded(uint32_t code, LPARAM decode) {
    if (decode == m_fitNumber && m_fitting) {
        OnPageFitted(code);
        return;
    }
    if (decode == m_editNumber && m_editJob != nullptr) {
        OnPageCopiedForEditing(code);
        return;
    }
    if (decode != m_decodeNumber || !m_decoding)
        return;
    m_decoding = false;
    if (code == 0 && m_job != nullptr) {
        std::lock_guard<std::mutex> jobHold(m_job->lock);
        std::unique_lock<std::mutex> hold(m_lock);
        WaitForLentPage(hold, nullptr); // the pages go with the image
        m_image = std::move(m_job->image);
        m_sourceSize = m_job->sourceSize;
        m_allPages = false;
        m_currentPage = m_decodePage;
    }
    m_job.reset();
    if (code == ERR_CANCELLED)
        return;
    if (m_canvas != nullptr && m_canvas->IsSlideShow()) {
        if (code != 0) {
            // The show drops an item it cannot show and goes on with the next.
            m_canvas->SlideFailed(this);
            return;
        }
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (CRasterImage* page = TakePage(hold, m_currentPage))
                (void)m_canvas->ShowSlideFrame(page, nullptr); // undrawn: the last one stays
        }
        m_canvas->ContinueSlideShow();
        return;
    }
    if (code != 0) {
        // The preview says why it stays empty, as opening the file does: out of memory, a file
        // that lies about its size, one that ends too soon.
        m_decodeFailure = code;
        if (m_canvas != nullptr)
            m_canvas->ShowMessage(LoadErrorReason(code));
    } else {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (CRasterImage* page = TakePage(hold, m_currentPage))
                (void)m_canvas->ShowSlideFrame(page, nullptr); // undrawn: the window stays
        }
        // The canvas may have grown while the decode ran.
        DecodeAgainIfShownLarger();
    }
    // The frame's status and the properties pane learn the picture's size now.
    if (GetViewerHostCalls().showPreviewInfo != nullptr)
        GetViewerHostCalls().showPreviewInfo(m_currentPage);
}

void CImageViewer::DecodeAgainIfShownLarger() {
    if (!(m_stateFlags & VIEWER_OPENED) || m_canvas == nullptr || m_canvas->IsSlideShow() ||
        m_pageCount >= 2 || m_decodeFailure != 0 || m_decoding)
        return;
    SIZE box = m_canvas->GetDecodeBox();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (box.cx < 1 || box.cy < 1) {
            if (m_image != nullptr)
                return;
            // A canvas that has no size yet grows no larger than the screen.
            box = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        }
        if (m_image != nullptr) {
            const SIZE wanted = FitIntoBox(m_sourceSize, box);
            if (wanted.cx <= m_image->width && wanted.cy <= m_image->rowCount)
                return;
        }
    }
    StartPictureDecode(0, box);
}

void CImageViewer::StartPageFit(int page, SIZE box) {
    m_fitNumber = NextDecodeNumber();
    m_fitting = true;
    m_fitJob = StartPageTask(m_fits, m_fitNumber, page, box);
}

void CImageViewer::StartEditCopy(int page) {
    m_editNumber = NextDecodeNumber();
    m_editJob = StartPageTask(m_editCopies, m_editNumber, page, {0, 0});
}

std::shared_ptr<PageFitJob> CImageViewer::StartPageTask(std::vector<std::unique_ptr<CTask>>& tasks,
                                                        LPARAM number, int page, SIZE box) {
    std::erase_if(tasks, [](const std::unique_ptr<CTask>& task) { return task->IsDone(); });
    // The page asked for before is not waited for: it stops at its next row, on its own.
    if (!tasks.empty())
        tasks.back()->Cancel();
    std::shared_ptr<PageFitJob> job(new (std::nothrow) PageFitJob);
    std::unique_ptr<CTask> task(new (std::nothrow) CTask);
    bool kept = job != nullptr && task != nullptr;
    if (kept) {
        try {
            tasks.push_back(std::move(task));
        } catch (const std::bad_alloc&) {
            kept = false;
        }
    }
    if (!kept) {
        PostMessage(m_canvas->m_hWnd, UM_PICTURE_DECODED, ERROR_NOT_ENOUGH_MEMORY, number);
        return nullptr;
    }
    job->page = page;
    job->box = box;
    job->whole = box.cx == 0;
    TaskStart start;
    start.name = "orvx-pagefit";
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = m_canvas->m_hWnd;
    start.doneMessage = UM_PICTURE_DECODED;
    start.doneParam = number;
    CTask::Work work = [this, job](const CancelToken& cancel, CProgressSink*) {
        return RunPageFit(*job, cancel);
    };
    CTask* started = tasks.back().get();
    if (!started->Start(start, work))
        (void)started->RunInPlace(start, work); // its message brings the code
    return job;
}

bool CImageViewer::IsFitting(const CRasterImage* page) const {
    return std::find(m_fitPages.begin(), m_fitPages.end(), page) != m_fitPages.end();
}

uint32_t CImageViewer::RunPageFit(PageFitJob& job, const CancelToken& cancel) {
    CRasterImage* page = nullptr;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            if (cancel.IsCancelled())
                return ERR_CANCELLED;
            page = PageOf(job.page);
            if (page == nullptr)
                return ERROR_INVALID_PARAMETER;
            if (page == m_lentPage) {
                WaitForLentPage(hold, page); // the strip gives it back at its next row
            } else if (IsFitting(page)) {
                // A fit given up still holds it: it lets go at its next row.
                m_pageBack.wait(hold);
            } else {
                break;
            }
        }
        try {
            m_fitPages.push_back(page);
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    // The work that grows with the page runs off the lock, and off the interface thread.
    uint32_t code = 0;
    ImagePtr fitted;
    CCancelTokenSink polled(&cancel, nullptr);
    if (!page->SwapIn(&polled)) {
        code = page->lastError != 0 ? page->lastError : ERROR_NOT_ENOUGH_MEMORY;
    } else {
        if (job.whole) {
            CRasterImage* made = nullptr;
            code = static_cast<uint32_t>(DuplicateImage(&made, page, &polled));
            fitted.reset(made);
        } else {
            code = CopyIntoBox(page, job.box, &polled, &fitted);
        }
        // A page kept in memory is only memory once its copy is made; one whose fit was given
        // up goes out too, for nobody is about to use it.
        (void)page->SwapOut(); // a page that cannot go out stays whole
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_fitPages.erase(std::find(m_fitPages.begin(), m_fitPages.end(), page));
        if (code == 0) {
            job.image = std::move(fitted);
            job.sourceSize = {page->width, page->rowCount};
        }
    }
    m_pageBack.notify_all();
    return code;
}

void CImageViewer::OnPageFitted(uint32_t code) {
    m_fitting = false;
    std::shared_ptr<PageFitJob> job = std::move(m_fitJob);
    if (code == ERR_CANCELLED)
        return;
    if (job != nullptr) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_currentPage = job->page;
        m_fitted = std::move(job->image);
        m_fittedPage = m_fitted != nullptr ? job->page : -1;
        m_fittedSourceSize = job->sourceSize;
    }
    if (m_canvas != nullptr) {
        if (code != 0)
            m_canvas->ShowMessage(LoadErrorReason(code));
        else
            (void)m_canvas->ShowSlideFrame(m_fitted.get(), nullptr); // undrawn: the last stays
    }
    // The frame's status and the properties pane learn the page's size now.
    if (GetViewerHostCalls().showPreviewInfo != nullptr)
        GetViewerHostCalls().showPreviewInfo(m_currentPage);
}

void CImageViewer::OnPageCopiedForEditing(uint32_t code) {
    std::shared_ptr<PageFitJob> job = std::move(m_editJob);
    ImagePtr copy;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        copy = std::move(job->image);
    }
    if (code != 0 || copy == nullptr || GetViewerHostCalls().editPage == nullptr)
        return;
    const std::string path = GetFilePath() != nullptr ? GetFilePath() : "";
    GetViewerHostCalls().editPage(copy.release(), path.empty() ? nullptr : path.c_str());
}

void CImageViewer::FitAgainIfShownLarger() {
    if (!(m_stateFlags & VIEWER_OPENED) || m_canvas == nullptr || m_fitting ||
        m_fitted == nullptr || m_fittedPage != m_currentPage)
        return;
    const SIZE box = m_canvas->GetDecodeBox();
    if (box.cx < 1 || box.cy < 1)
        return;
    const SIZE wanted = FitIntoBox(m_fittedSourceSize, box);
    if (wanted.cx > m_fitted->width || wanted.cy > m_fitted->rowCount)
        StartPageFit(m_currentPage, box);
}

SIZE CImageViewer::GetPictureSourceSize() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_image != nullptr && !m_allPages ? m_sourceSize : SIZE{0, 0};
}

SIZE CImageViewer::GetPictureHeldSize() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_image != nullptr && !m_allPages ? SIZE{m_image->width, m_image->rowCount} : SIZE{0, 0};
}

void CImageViewer::RunLoader() {
    LoadedImage loaded;
    if (Decode(LOADFLAG_PAGES_IF_NO_INDEX, -1, &m_loader.Token(), &loaded) != 0)
        return;
    (void)m_stream->Close(); // read only: its close has nothing to say
    std::unique_lock<std::mutex> hold(m_lock);
    WaitForLentPage(hold, nullptr); // the pages go with the image
    m_image = std::move(loaded.image);
    m_allPages = true;
    if (m_filmstrip != nullptr)
        PostMessage(m_filmstrip, UM_SET_PAGE_SOURCE, 0,
                    reinterpret_cast<LPARAM>(static_cast<CFilmstripPageSource*>(this)));
}

void CImageViewer::WaitForLoader() {
    m_loader.Wait();
    if (m_decode != nullptr)
        m_decode->Wait();
    for (auto* tasks : {&m_fits, &m_editCopies})
        for (const std::unique_ptr<CTask>& task : *tasks)
            task->Wait();
}

CRasterImage* CImageViewer::PageOf(int page) {
    if (m_image == nullptr || page < 0)
        return nullptr;
    // While the file is shown one page at a time the image is that page.
    if (!m_allPages)
        return page == m_currentPage ? m_image.get() : nullptr;
    int32_t count = 0;
    m_image->GetPages(&count);
    return page <= count ? m_image->GetPage(page) : nullptr;
}

void CImageViewer::WaitForLentPage(std::unique_lock<std::mutex>& hold, const CRasterImage* page) {
    auto lent = [&] { return m_lentPage != nullptr && (page == nullptr || m_lentPage == page); };
    // Every page goes: the page fits' too. They run only once the pages are in.
    if (page == nullptr)
        m_pageBack.wait(hold, [this] { return m_fitPages.empty(); });
    if (!lent())
        return;
    ++m_pagesWanted;
    m_giveBack.Cancel();
    m_pageBack.wait(hold, [&] { return !lent(); });
    // The worker lends a page again once nobody waits, and only after this holder lets go.
    if (--m_pagesWanted == 0)
        m_pageBack.notify_all();
}

CRasterImage* CImageViewer::TakePage(std::unique_lock<std::mutex>& hold, int page) {
    for (;;) {
        CRasterImage* taken = PageOf(page);
        if (taken == nullptr)
            return nullptr;
        // The image may have changed while the lock was left: the page is looked up again.
        if (taken == m_lentPage)
            WaitForLentPage(hold, taken);
        else if (IsFitting(taken))
            m_pageBack.wait(hold); // a fit lets go once its copy is made or given up
        else
            return taken;
    }
}

HRESULT CImageViewer::Play() {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    // In the slide show the picture's decode draws it and lets the show go on once it is in.
    if (m_decoding && m_canvas->IsSlideShow())
        return S_OK;
    DecodeAgainIfShownLarger();
    if (m_allPages) {
        // A page of the loader's is shown through its copy fitted off the interface thread.
        if (m_fitted != nullptr && m_fittedPage == m_currentPage)
            (void)m_canvas->ShowSlideFrame(m_fitted.get(), nullptr); // undrawn: the last stays
        FitAgainIfShownLarger();
    } else {
        std::unique_lock<std::mutex> hold(m_lock);
        if (CRasterImage* page = TakePage(hold, m_currentPage))
            (void)m_canvas->ShowSlideFrame(page, nullptr); // undrawn: the last page stays
    }
    m_canvas->ContinueSlideShow();
    return S_OK;
}

HRESULT CImageViewer::Redraw() {
    if (m_allPages) {
        // The copy on show, the page's own work left to a new fit when it now shows larger.
        if (m_canvas == nullptr || m_fitted == nullptr || m_fittedPage != m_currentPage)
            return E_FAIL;
        BOOL transition = FALSE;
        (void)m_canvas->ShowSlideFrame(m_fitted.get(), &transition); // undrawn: the last stays
        FitAgainIfShownLarger();
        return S_OK;
    }
    {
        std::unique_lock<std::mutex> hold(m_lock);
        CRasterImage* page = TakePage(hold, m_currentPage);
        if (page == nullptr || m_canvas == nullptr)
            return E_FAIL;
        BOOL transition = FALSE;
        (void)m_canvas->ShowSlideFrame(page, &transition); // undrawn: the last page stays
    }
    // A window grown, or a fit that shows more of the picture: it is decoded again for that,
    // the smaller one shown meanwhile.
    DecodeAgainIfShownLarger();
    return S_OK;
}

HRESULT CImageViewer::NextPage() {
    return GoToPage(m_currentPage + 1);
}

HRESULT CImageViewer::PreviousPage() {
    return GoToPage(m_currentPage - 1);
}

HRESULT CImageViewer::GoToPage(int page) {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (!m_canvas->IsSlideShow())
        return S_OK;
    if (page < 0 || page >= m_pageCount)
        return E_INVALIDARG;
    if (m_decoding && m_decodePage == page)
        return S_OK; // its decode's end goes on with the show
    if (page != m_currentPage) {
        // The page on show stays until the next is in; the decode's end draws it and lets the
        // show go on.
        StartPictureDecode(page, CanvasBox());
        return S_OK;
    }
    m_canvas->ContinueSlideShow();
    return S_OK;
}

HRESULT CImageViewer::GetLength(int64_t* length, BOOL* inSeconds) {
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    if (length != nullptr)
        *length = m_pageCount;
    if (inSeconds != nullptr)
        *inSeconds = FALSE;
    return S_OK;
}

HRESULT CImageViewer::GetPosition(int64_t* position) {
    if (!(m_stateFlags & VIEWER_OPENED)) {
        if (position != nullptr)
            *position = 0;
        return E_FAIL;
    }
    if (position == nullptr)
        return E_INVALIDARG;
    *position = m_currentPage;
    return S_OK;
}

HRESULT CImageViewer::GetInfoText(char* buffer, int size) {
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    if (FAILED(cleared))
        return cleared;
    std::lock_guard<std::mutex> hold(m_lock);
    if (CRasterImage* page = PageOf(m_currentPage)) {
        const SIZE inFile = SizeInFile(page);
        std::snprintf(buffer, static_cast<size_t>(size), "%dx%d", static_cast<int>(inFile.cx),
                      static_cast<int>(inFile.cy));
    }
    return S_OK;
}

HRESULT CImageViewer::AddInfoPage(CPanelStackWnd* host) {
    ImageInfo info = {};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (CRasterImage* page = PageOf(m_currentPage)) {
            const SIZE size = SizeInFile(page);
            info.width = size.cx;
            info.height = size.cy;
            info.bitsPerPixel = page->sourceBitsPerPixel;
            info.xResolution = page->xResolution;
            info.yResolution = page->yResolution;
            info.pageCount = m_pageCount;
        }
    }
    return AddImageInfoPage(host, info);
}

const char* CImageViewer::GetFilePath() {
    if (!m_path.empty())
        return m_path.c_str();
    return m_stream != nullptr ? m_stream->GetName() : nullptr;
}

SIZE CImageViewer::SizeInFile(CRasterImage* page) const {
    // The preview's picture may be held shrunk; the file's size is what is told.
    if (page == m_image.get() && !m_allPages && m_sourceSize.cx > 0)
        return m_sourceSize;
    return {page->width, page->rowCount};
}

int CImageViewer::GetPageCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_image == nullptr || !m_allPages)
        return 0;
    int32_t count = 0;
    m_image->GetPages(&count);
    return 1 + count;
}

namespace {

// Hears any of a few tokens at each step, where CCancelTokenSink hears one. No one token stands
// for them all, so work on other threads stops with the thread that steps.
class CAnyTokenSink final : public CProgressSink {
public:
    explicit CAnyTokenSink(std::array<const CancelToken*, 3> tokens) : m_tokens(tokens) {}
    int32_t Begin(int32_t) override { return 0; }
    [[nodiscard]] uint32_t Step(int32_t) override { return CancelAsked() ? ERR_CANCELLED : 0; }
    void End() override {}
    [[nodiscard]] bool CancelAsked() override {
        return std::any_of(m_tokens.begin(), m_tokens.end(), [](const CancelToken* token) {
            return token != nullptr && token->IsCancelled();
        });
    }

private:
    std::array<const CancelToken*, 3> m_tokens;
};

// The tile of a page that the filmstrip's worker holds alone, swapped in: the page flattened
// onto the background where it has alpha, shrunk into the header's box and converted to the
// header's rows.
uint32_t DrawPageTile(CRasterImage* source, BITMAPINFOHEADER* header, void* pixels,
                      COLORREF background, CProgressSink* cancel) {
    const bool shrink = source->width > header->biWidth || source->rowCount > header->biHeight;
    CRasterImage* picture = source;
    ImagePtr flattened, scaled;
    if (source->hasAlpha) {
        flattened.reset(CreateRasterImage(LOADFLAG_PAGES_IF_NO_INDEX));
        if (flattened == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        flattened->pixelFormat = PIXEL_RGB;
        ColorValue color;
        color.value = GetBValue(background);
        color.green = GetGValue(background);
        color.red = GetRValue(background);
        if (const int code = FlattenAlphaOntoColor(flattened.get(), &color, source, cancel))
            return static_cast<uint32_t>(code);
        picture = flattened.get();
    }
    if (shrink) {
        SIZE fitted;
        const SIZE box = {header->biWidth, header->biHeight};
        const SIZE size = {picture->width, picture->rowCount};
        ScaleToFit(&fitted, &box, &size);
        scaled.reset(CreateDibImage(LOADFLAG_PAGES_IF_NO_INDEX));
        if (scaled == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (CopyImageLayout(scaled.get(), picture) != 0 ||
            !scaled->Create(std::max<LONG>(1, fitted.cx), std::max<LONG>(1, fitted.cy)))
            return scaled->lastError != 0 ? scaled->lastError : ERR_UNSUPPORTED;
        if (const int code = ResizeImage(scaled.get(), picture, RESAMPLE_LINEAR, cancel)) {
            return static_cast<uint32_t>(code);
        }
        picture = scaled.get();
    }
    const DibRowReader reader = GetDibRowReader(header, 24);
    if (reader == nullptr)
        return ERR_UNSUPPORTED;
    const int32_t w = picture->width, h = picture->rowCount;
    // The picture as 24-bit rows first: the row reader converts from blue, green, red.
    const GlobalMemoryGuard rgb(CreatePackedDib(w, h, 24));
    if (!rgb)
        return ERROR_NOT_ENOUGH_MEMORY;
    const POINT origin = {0, 0};
    const SIZE size = {w, h};
    const RECT clip = {0, 0, w, h};
    uint32_t code = DrawImageIntoDib(rgb.Get(), origin, size, clip, picture, &origin);
    if (code == 0) {
        const auto* dib = static_cast<const BITMAPINFOHEADER*>(GlobalLock(rgb.Get()));
        const uint8_t* rows = reinterpret_cast<const uint8_t*>(dib) + GetDibBitsOffset(dib);
        const int64_t inStride = DibStride(w, 24);
        const int64_t outStride = DibStride(w, header->biBitCount);
        header->biWidth = w;
        header->biHeight = h;
        header->biSizeImage = static_cast<DWORD>(outStride * h);
        // Both bottom-up: row y from the top is h - 1 - y in storage.
        for (int32_t y = 0; y < h && code == 0; ++y) {
            reader(static_cast<uint8_t*>(pixels) + (h - 1 - y) * outStride,
                   rows + (h - 1 - y) * inStride, w, y, 0, 0);
            if (cancel->Step(y) == ERR_CANCELLED)
                code = ERR_CANCELLED;
        }
        GlobalUnlock(rgb.Get());
    }
    return code;
}

} // namespace

uint32_t CImageViewer::DrawPage(BITMAPINFOHEADER* header, void* pixels, int page,
                                COLORREF background, const CancelToken* stop) {
    if (header == nullptr || pixels == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Heard between rows: the viewer going away, the strip's own stop, and another thread
    // asking for the page back.
    CAnyTokenSink cancel({&m_loader.Token(), stop, &m_giveBack});
    auto stopping = [&] {
        return m_loader.Token().IsCancelled() || (stop != nullptr && stop->IsCancelled());
    };
    const SIZE box = {header->biWidth, header->biHeight};
    for (;;) {
        header->biWidth = box.cx;
        header->biHeight = box.cy;
        CRasterImage* source = nullptr;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            for (;;) {
                m_pageBack.wait(hold, [this] { return m_pagesWanted == 0; });
                if (m_image == nullptr)
                    return ERROR_NOT_READY;
                source = PageOf(page);
                if (source == nullptr)
                    return ERROR_INVALID_PARAMETER;
                if (!IsFitting(source))
                    break;
                // The page is being fitted for the canvas: its tile waits, hearing its stops,
                // which nothing signals.
                if (stopping())
                    return ERR_CANCELLED;
                m_pageBack.wait_for(hold, std::chrono::milliseconds(10));
            }
            m_giveBack.Reset();
            m_lentPage = source;
        }
        // The page's own work, which grows with its size, runs off the lock: the interface
        // thread keeps answering meanwhile, and takes the page back if it needs it.
        uint32_t code;
        if (!source->SwapIn(&cancel)) {
            code = source->lastError != 0 ? source->lastError : ERROR_NOT_ENOUGH_MEMORY;
        } else {
            code = DrawPageTile(source, header, pixels, background, &cancel);
            // A page kept in memory is only memory once its tile is made. One given up stays
            // as it is: a stop waits for no write of the whole page, and whoever took the page
            // back is about to use it.
            if (code != ERR_CANCELLED)
                (void)source->SwapOut(); // a page that cannot go out stays whole
        }
        const bool askedBack = code == ERR_CANCELLED && !stopping();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_lentPage = nullptr;
        }
        m_pageBack.notify_all();
        if (!askedBack)
            return code;
    }
}

void CImageViewer::OnFilmstripNotify(HWND, int code, int tile, uintptr_t user) {
    auto* viewer = reinterpret_cast<CImageViewer*>(user);
    if (viewer == nullptr)
        return;
    // The frame's calls ask this viewer for its text again: they run once the lock is left.
    if (code == FILMSTRIP_NOTIFY_CURRENT) {
        if (!(viewer->m_stateFlags & VIEWER_OPENED) || viewer->m_canvas == nullptr)
            return;
        if (viewer->m_fitting && viewer->m_fitJob != nullptr && tile == viewer->m_fitJob->page)
            return; // on its way
        if (tile == viewer->m_currentPage) {
            // Back to the page on show: the one asked for since is given up.
            if (viewer->m_fitting && !viewer->m_fits.empty())
                viewer->m_fits.back()->Cancel();
            viewer->m_fitting = false;
            viewer->m_fitJob.reset();
            return;
        }
        {
            // A page chosen that is not there (none yet, or past the pages) changes nothing.
            std::lock_guard<std::mutex> hold(viewer->m_lock);
            if (!viewer->m_allPages || viewer->PageOf(tile) == nullptr)
                return;
        }
        // The page is swapped in and fitted off the interface thread, the page on show staying
        // until its copy is in; the status learns its size then.
        viewer->StartPageFit(tile, viewer->CanvasBox());
    } else if (code == FILMSTRIP_NOTIFY_DBLCLK || code == FILMSTRIP_NOTIFY_ENTER) {
        if (GetViewerHostCalls().editPage == nullptr || !(viewer->m_stateFlags & VIEWER_OPENED) ||
            viewer->m_canvas == nullptr)
            return;
        {
            // A page that is not there (none yet, or past the pages) opens nothing.
            std::lock_guard<std::mutex> hold(viewer->m_lock);
            if (!viewer->m_allPages || viewer->PageOf(tile) == nullptr)
                return;
        }
        // The document takes a copy of the page, swapped in and made off the interface thread
        // with the page borrowed from every other thread, as a fit borrows it.
        viewer->StartEditCopy(tile);
    }
}
