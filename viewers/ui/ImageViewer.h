// The viewer of every image type with a reader: one page drawn into a picture window, and for a
// multi-page file in the preview a filmstrip of its pages beside it, the pages decoded on a
// worker thread.
#pragma once

#include "core/CancelToken.h"
#include "core/ImagePtr.h"
#include "core/ProgressSink.h"
#include "formats/FormatRegistry.h"
#include "platform/framework/TaskService.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/FilmstripView.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CByteStream;
class CRasterImage;
struct PictureJob;
struct PageFitJob;
class CSplitterWnd;
struct ImageInfo;
struct LoadedImage;

// The one image information page of the process, shared by the image viewers: made on first use
// as a child of host, appended to host's stack without caption and filled with info.
// E_INVALIDARG without a host window, E_FAIL when the page cannot be made or added.
[[nodiscard]] HRESULT AddImageInfoPage(CPanelStackWnd* host, const ImageInfo& info);
// Destroys the shared page; the application calls it as it ends.
void DestroyImageInfoPage();

class CImageViewer : public CContentViewer, public CFilmstripPageSource {
public:
    // The Load may be null (found again from the stream).
    CImageViewer(std::unique_ptr<CByteStream> stream, LoadImageFn load);

    [[nodiscard]] HRESULT SetCanvas(CViewWnd* canvas) override;
    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;
    [[nodiscard]] HRESULT SetBackgroundColor(COLORREF color) override;
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    [[nodiscard]] HRESULT Play() override;
    [[nodiscard]] HRESULT Redraw() override;
    [[nodiscard]] HRESULT NextPage() override;
    [[nodiscard]] HRESULT PreviousPage() override;
    [[nodiscard]] HRESULT GetLength(int64_t* length, BOOL* inSeconds) override;
    [[nodiscard]] HRESULT GetPosition(int64_t* position) override;
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;
    [[nodiscard]] HRESULT AddInfoPage(CPanelStackWnd* host) override;
    const char* GetFilePath() override;
    [[nodiscard]] virtual HRESULT GoToPage(int page);

    int GetPageCount() override;
    [[nodiscard]] uint32_t DrawPage(BITMAPINFOHEADER* header, void* pixels, int page,
                                    COLORREF background, const CancelToken* stop) override;

    // For the host and the tests.
    CViewWnd* GetCanvas() const { return m_canvas; }
    CFilmstripView* GetFilmstrip() const;
    CSplitterWnd* GetSplitter() const { return m_splitter.get(); }
    int GetCurrentPage() const { return m_currentPage; }
    int GetFilePageCount() const { return m_pageCount; }
    // Waits until the multi-page loader, the decode of the picture on show, or the fitting of
    // the page chosen, has ended.
    void WaitForLoader();
    // Whether the picture on show (or the page asked for) is still being decoded or fitted.
    bool IsDecoding() const { return m_decoding || m_fitting; }
    // The canvas's UM_PICTURE_DECODED: the picture of decode number `decode` is in (code 0),
    // or could not be made. Numbers are the process's, so that a decode of a viewer gone is
    // never taken for one of the next viewer on the same canvas.
    void OnPictureDecoded(uint32_t code, LPARAM decode);
    // The picture's own size and the size it is held at (0 x 0 while none is decoded): a
    // preview holds it shrunk to what it shows.
    SIZE GetPictureSourceSize();
    SIZE GetPictureHeldSize();

protected:
    ~CImageViewer() override;

private:
    static void OnFilmstripNotify(HWND strip, int code, int tile, uintptr_t user);
    void RunLoader();
    CRasterImage* PageOf(int page);
    // Under the lock: returns once the filmstrip's worker no longer draws the page (any page
    // when null), which it gives back at its next row when asked. The worker draws it again
    // only after the caller has let go of the lock.
    void WaitForLentPage(std::unique_lock<std::mutex>& hold, const CRasterImage* page);
    // Under the lock: PageOf(page), taken back from the filmstrip's worker first if it was
    // drawing it, for the caller's use until it lets go of the lock.
    CRasterImage* TakePage(std::unique_lock<std::mutex>& hold, int page);
    // The page's size in the file (under the lock).
    SIZE SizeInFile(CRasterImage* page) const;
    // The file through the load service with the viewer's reader, from the stream's position;
    // the token (or none) stops it.
    [[nodiscard]] uint32_t Decode(int32_t loadFlags, int page, const CancelToken* cancel,
                                  LoadedImage* out);
    // The picture of a page, decoded off the interface thread into the canvas's box (the
    // preview's, or the slide show's whole window); a decode already under way is stopped
    // first. Its end comes as the canvas's UM_PICTURE_DECODED.
    void StartPictureDecode(int page, SIZE box);
    // The box of the slide show's decodes and of the page fits: the canvas, or the screen while
    // it has no size yet.
    SIZE CanvasBox() const;
    // A larger decode when the canvas now shows the picture larger than it was decoded.
    void DecodeAgainIfShownLarger();
    // A page of the loader's image copied into the canvas's box off the interface thread: the
    // page is swapped in there, the copy shown once in (OnPageFitted), the page shown before
    // staying meanwhile. A fit under way is cancelled, not waited for.
    void StartPageFit(int page, SIZE box);
    // A whole copy of a page for the editor, made the same way; the document takes it once in
    // (OnPageCopiedForEditing). A copy under way is cancelled, not waited for.
    void StartEditCopy(int page);
    void OnPageCopiedForEditing(uint32_t code);
    // Starts a fit's or a copy's task among the tasks of its kind, the last of them cancelled:
    // the job it shares (null when none could be made; the number's message then brings the
    // failure).
    std::shared_ptr<PageFitJob> StartPageTask(std::vector<std::unique_ptr<CTask>>& tasks,
                                              LPARAM number, int page, SIZE box);
    // The fit's work on its task: borrows the page from every other thread, copies it and
    // gives it back.
    uint32_t RunPageFit(PageFitJob& job, const CancelToken& cancel);
    void OnPageFitted(uint32_t code);
    // A larger copy of the page on show when the canvas now shows it larger.
    void FitAgainIfShownLarger();
    // Under the lock: whether a page fit holds the page.
    bool IsFitting(const CRasterImage* page) const;

    // Shared with a picture decode, which may end after the viewer has gone.
    std::shared_ptr<CByteStream> m_stream;
    LoadImageFn m_load;
    CViewWnd* m_canvas = nullptr;
    bool m_ownsCanvas = false;
    std::unique_ptr<CSplitterWnd> m_splitter;
    HWND m_filmstrip = nullptr;
    int m_pageCount = 0;
    int m_currentPage = -1;
    ImagePtr m_image;
    bool m_allPages = false; // the image holds every page (the loader's), not the one on show
    // The file's path, for GetFilePath while a decode reopens the stream on its thread.
    std::string m_path;
    // The page on show as the file has it; the image may hold it shrunk into a box.
    SIZE m_sourceSize = {0, 0};
    // The picture decodes (interface thread only): the number of the last one started, the
    // page it reads, whether it still runs, and the code of the last one that failed.
    LPARAM m_decodeNumber = 0;
    int m_decodePage = 0;
    bool m_decoding = false;
    uint32_t m_decodeFailure = 0;
    // What the decode on its way and the viewer share, and its task; the task is given up
    // rather than waited for when the viewer goes.
    std::shared_ptr<PictureJob> m_job;
    std::unique_ptr<CTask> m_decode;
    // The page fits of a multi-page file (interface thread only): the number of the last one
    // started, whether it still runs, what it shares with its task, and the copy on show with
    // its page and that page's size in the file. A fit given up runs on until its next row;
    // its task stays here until it has ended, for it uses the loader's pages.
    LPARAM m_fitNumber = 0;
    bool m_fitting = false;
    std::shared_ptr<PageFitJob> m_fitJob;
    std::vector<std::unique_ptr<CTask>> m_fits;
    // The copies of pages for the editor, likewise: the number of the last one started and what
    // it shares with its task (null once taken).
    LPARAM m_editNumber = 0;
    std::shared_ptr<PageFitJob> m_editJob;
    std::vector<std::unique_ptr<CTask>> m_editCopies;
    ImagePtr m_fitted;
    int m_fittedPage = -1;
    SIZE m_fittedSourceSize = {0, 0};
    // Guards the decoded image, the current page and the page lent to the filmstrip. Taken by
    // the user-interface thread (page notifications, Play, Redraw, the information calls, page
    // changes), by the loader task as it stores its image and by the filmstrip's worker in
    // GetPageCount and as DrawPage borrows and gives back its page; never across a page's
    // drawing, whose work grows with the page. Nothing that may call back into the viewer runs
    // under it.
    std::mutex m_lock;
    // The pages the page fits' tasks hold, swapped in and copied off the lock: like the lent
    // page, nobody else touches or frees them until they are given back (m_pageBack). Under the
    // lock.
    std::vector<const CRasterImage*> m_fitPages;
    // The page the filmstrip's worker draws: no other thread touches its rows, its window or
    // its palette, nor frees it, until it is given back (m_pageBack). A thread that needs it
    // counts itself in m_pagesWanted and sets m_giveBack, which the drawing hears between rows;
    // the worker lends it again only once nobody waits for a page. Under the lock, but for the
    // token, which the drawing polls.
    CRasterImage* m_lentPage = nullptr;
    int m_pagesWanted = 0;
    CancelToken m_giveBack;
    std::condition_variable m_pageBack;
    // The multi-page loader; its token also stops the filmstrip's rendering of pages. Last: it
    // ends before anything its work uses goes.
    CTask m_loader;
};
