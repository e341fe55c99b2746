#include "viewers/ui/ViewerFactory.h"

#include "browser/FileItems.h"
#include "browser/ItemEnumerator.h"
#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FolderController.h"
#include "core/ByteStream.h"
#include "core/FileType.h"
#include "formats/FileTypeDetection.h"
#include "formats/FormatRegistry.h"
#include "platform/framework/Dc.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinShell.h"
#include "viewers/TextFile.h"
#include "viewers/ui/AnimationViewers.h"
#include "viewers/ui/ArchiveViewer.h"
#include "viewers/ui/DocumentViewInput.h"
#include "viewers/ui/DocumentViewers.h"
#include "viewers/ui/FolderViewers.h"
#include "viewers/ui/ImageViewer.h"
#include "viewers/ui/MediaViewer.h"
#include "viewers/ui/ViewWnd.h"
#include "viewers/ui/ViewerHost.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

[[nodiscard]] HRESULT MakeGifViewer(CContentViewer** out, ViewerInput* input) {
    auto* viewer = new (std::nothrow) CGifViewer(std::move(input->stream));
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

[[nodiscard]] HRESULT MakeAniViewer(CContentViewer** out, ViewerInput* input) {
    auto* viewer = new (std::nothrow) CAniViewer(std::move(input->stream));
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

[[nodiscard]] HRESULT MakeImageViewer(CContentViewer** out, ViewerInput* input) {
    FormatEntry entry;
    GetFormatEntry(&entry, input->type);
    auto* viewer = new (std::nothrow) CImageViewer(std::move(input->stream), entry.Load);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

[[nodiscard]] HRESULT MakeArchiveViewer(CContentViewer** out, ViewerInput* input) {
    auto* viewer = new (std::nothrow) CArchiveViewer(std::move(input->stream), input->type);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

// Every hexadecimal dump draws with its own 9-point Courier New.
[[nodiscard]] HRESULT MakeHexViewer(CContentViewer** out, ViewerInput* input) {
    CFont font;
    font.Attach(CreatePointSizeFont(90, "Courier New", nullptr));
    // Without memory the viewer is not made and neither argument is taken.
    auto* viewer =
        new (std::nothrow) CHexViewer(std::move(input->stream), static_cast<HFONT>(font.Detach()));
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

// The text test: text is shown as text, anything else as a hexadecimal dump. The test reads the
// whole file, so the viewer that runs it off the interface thread stands in for the one it
// chooses.
[[nodiscard]] HRESULT MakeTextOrHexViewer(CContentViewer** out, ViewerInput* input) {
    auto* viewer = new (std::nothrow) CTextTestViewer(std::move(*input));
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

// The viewer of what the text test found: text held in memory, text too large to hold shown
// through its stream (which the viewer takes), or a dump.
[[nodiscard]] HRESULT MakeTestedViewer(CContentViewer** out, ViewerInput* input,
                                       TextTestResult* result) {
    CContentViewer* viewer = nullptr;
    switch (result->verdict) {
    case TextVerdict::Held:
        viewer =
            new (std::nothrow) CTextViewer(input->path, std::move(result->text), result->length);
        break;
    case TextVerdict::Streamed:
        viewer = new (std::nothrow) CTextViewer(input->path, std::move(input->stream));
        break;
    case TextVerdict::NotText:
        return MakeHexViewer(out, input);
    }
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

// The numbers of the text tests; interface thread only.
LPARAM g_textTestCount = 0;

// Audio and video play from a file of their own: the player opens the file the stream reads (the
// name it was opened under: for an archive item, the extracted copy, not the item's display
// name). RealMedia plays only when the preference asks for it, else it is a hexadecimal dump;
// media that is not in a file goes to the text test.
[[nodiscard]] HRESULT MakeMediaViewer(CContentViewer** out, ViewerInput* input) {
    if (input->stream->kind != STREAM_FILE || input->stream->name == nullptr)
        return MakeTextOrHexViewer(out, input);
    if (input->type == FILETYPE_REALMEDIA &&
        (GetViewerHostCalls().playRealMedia == nullptr || !GetViewerHostCalls().playRealMedia()))
        return MakeHexViewer(out, input);
    auto* viewer = new (std::nothrow) CMediaViewer(input->stream->name, input->type);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

// A web page is read from its file; in memory it is taken as text.
[[nodiscard]] HRESULT MakeHtmlViewer(CContentViewer** out, ViewerInput* input) {
    if (input->stream->kind != STREAM_FILE || input->stream->name == nullptr) {
        input->type = FILETYPE_TEXT;
        return MakeTextOrHexViewer(out, input);
    }
    auto* viewer = new (std::nothrow) CHtmlViewer(input->stream->name);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

// Compiled help is read from its file (for an archive item, the extracted copy); in memory it
// is a hexadecimal dump.
[[nodiscard]] HRESULT MakeChmViewer(CContentViewer** out, ViewerInput* input) {
    if (input->stream->kind != STREAM_FILE || input->stream->name == nullptr)
        return MakeHexViewer(out, input);
    try {
        *out = new CChmViewer(input->stream->name);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

[[nodiscard]] HRESULT MakeRichTextViewer(CContentViewer** out, ViewerInput* input) {
    auto* viewer = new (std::nothrow) CRichTextViewer(std::move(input->stream));
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

[[nodiscard]] HRESULT MakeFontViewer(CContentViewer** out, ViewerInput* input) {
    auto* viewer = new (std::nothrow) CFontViewer(std::move(input->stream));
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

// A kind without a row goes to the text test.
const ViewerMakerRow kViewerMakers[] = {
    {FILETYPE_GIF, FILETYPE_GIF, true, MakeGifViewer},
    {FILETYPE_ANI, FILETYPE_ANI, true, MakeAniViewer},
    {FILETYPE_BMP, FILETYPE_DDS, true, MakeImageViewer},
    {FILETYPE_ARCHIVE_FIRST, FILETYPE_ARCHIVE_LAST, false, MakeArchiveViewer},
    {FILETYPE_AUDIO_FIRST, FILETYPE_VIDEO_LAST, false, MakeMediaViewer}, // audio and video
    {FILETYPE_HTML, FILETYPE_HTML, false, MakeHtmlViewer},
    {FILETYPE_CHM, FILETYPE_CHM, false, MakeChmViewer},
    {FILETYPE_RTF, FILETYPE_RTF, false, MakeRichTextViewer},
    {FILETYPE_TRUETYPE, FILETYPE_FONT_OTHER, false, MakeFontViewer},
};

} // namespace

const ViewerMakerRow* GetViewerMakers(int* count) {
    if (count != nullptr)
        *count = static_cast<int>(sizeof kViewerMakers / sizeof kViewerMakers[0]);
    return kViewerMakers;
}

HRESULT CreateViewerForItem(CContentViewer** out, FileListItem* item, BOOL imagesOnly) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    if (item == nullptr)
        return E_INVALIDARG;
    if (!(item->flags & ITEM_FILESYSTEM))
        return imagesOnly ? E_UNEXPECTED : CreateShellFolderViewer(out, item);
    const char* path = (item->flags & ITEM_PIDL)
                           ? ILGetPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(item->path))
                           : item->path;
    if (path == nullptr)
        path = "";
    if (!(item->flags & ITEM_FOLDER))
        return CreateContentViewer(out, item, path, imagesOnly);
    return imagesOnly ? E_UNEXPECTED : CreateFolderViewer(out, item, path);
}

HRESULT CreateContentViewer(CContentViewer** out, FileListItem* item, const char* path,
                            BOOL imagesOnly) {
    if (out == nullptr || item == nullptr || item->controller == nullptr || path == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    std::unique_ptr<CByteStream> stream(item->controller->CreateItemStream(item->sourceEntry));
    if (stream == nullptr)
        return E_OUTOFMEMORY;
    if (!stream->Open(path, GENERIC_READ))
        return E_FAIL;
    if (item->fileType == -1) {
        item->fileType = DetectFileType(stream.get());
        if (!stream->Seek(0, 0))
            return E_FAIL;
    }
    // A maker whose viewer does not take the stream leaves it here, to go with the input.
    ViewerInput input = {std::move(stream), item->fileType, path};
    FormatEntry entry;
    GetFormatEntry(&entry, input.type);
    const bool image = entry.Load != nullptr && IsImageFileType(input.type);
    HRESULT result = E_UNEXPECTED;
    if (image || !imagesOnly) {
        int count = 0;
        const ViewerMakerRow* rows = GetViewerMakers(&count);
        bool matched = false;
        for (int i = 0; i < count && !matched; ++i) {
            const ViewerMakerRow& row = rows[i];
            if (input.type < row.first || input.type > row.last || row.image != image)
                continue;
            matched = true;
            result = row.make(out, &input);
        }
        if (!matched && !imagesOnly)
            result = MakeTextOrHexViewer(out, &input);
    }
    if (SUCCEEDED(result) && *out != nullptr) {
        (*out)->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return FAILED(result) ? result : E_UNEXPECTED;
}

// A folder shows as a book or as thumbnails, as the file list's setting says.
HRESULT CreateFolderViewer(CContentViewer** out, FileListItem* item, const char* path) {
    if (out == nullptr || item == nullptr || item->controller == nullptr || path == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    CItemEnumerator* enumerator = item->controller->CreateItemEnumerator(path, 0);
    if (enumerator == nullptr)
        return E_OUTOFMEMORY;
    CContentViewer* viewer = nullptr;
    if (g_folderPreviewAsBook)
        viewer = new (std::nothrow) CFolderBookViewer(enumerator);
    else
        viewer = new (std::nothrow) CFolderThumbnailViewer(enumerator);
    if (viewer == nullptr) {
        enumerator->Release();
        return E_OUTOFMEMORY;
    }
    viewer->AddRef();
    *out = viewer;
    return S_OK;
}

// The viewer borrows the item's id list: the item outlives the preview's viewer.
HRESULT CreateShellFolderViewer(CContentViewer** out, FileListItem* item) {
    if (out == nullptr || item == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    if (!(item->flags & ITEM_PIDL))
        return E_UNEXPECTED;
    auto* viewer = new (std::nothrow) CShellFolderViewer(item->path);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    viewer->AddRef();
    *out = viewer;
    return S_OK;
}

BEGIN_MESSAGE_MAP(CTextTestWnd, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CTextTestWnd::Create(CWnd* parent, UINT id) {
    const RECT empty = {0, 0, 0, 0};
    return CWnd::Create(ViewerWindowClass("orvalixTextTest", IDC_WAIT), "", WS_CHILD | WS_VISIBLE,
                        empty, parent, id);
}

BOOL CTextTestWnd::OnEraseBkgnd(CDC*) {
    return TRUE; // painted whole
}

void CTextTestWnd::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
}

CTextTestViewer::CTextTestViewer(ViewerInput input)
    : m_path(input.path != nullptr ? input.path : ""), m_type(input.type),
      m_stream(std::move(input.stream)), m_number(++g_textTestCount) {}

CTextTestViewer::~CTextTestViewer() {
    // The test stops within a block of the file; the stream and the text it reads into go after.
    m_task.Cancel();
    m_task.Wait();
    if (m_window.m_hWnd != nullptr)
        m_window.DestroyWindow();
}

HRESULT CTextTestViewer::Attach(CWnd* host) {
    if (m_stateFlags & VIEWER_OPENED)
        return S_OK;
    if (host == nullptr || host->m_hWnd == nullptr || m_stream == nullptr)
        return E_INVALIDARG;
    if (m_window.m_hWnd == nullptr && !m_window.Create(host, VIEWER_WINDOW_ID))
        return E_FAIL;
    TaskStart start;
    start.name = "orvx-texttest";
    // Below the window's own: on a busy machine the window answers first.
    start.priority = THREAD_PRIORITY_BELOW_NORMAL;
    start.owner = host->m_hWnd;
    start.doneMessage = UM_VIEWER_CHOSEN;
    start.doneParam = m_number;
    // A file typed as text is taken as text unread, unless its mark says how it is coded.
    const int32_t check = m_type != FILETYPE_TEXT ? 1 : 0;
    CTask::Work work = [this, check](const CancelToken& cancel, CProgressSink*) {
        return RunTextTest(m_stream.get(), check, &cancel, &m_result);
    };
    if (!m_task.Start(start, work))
        (void)m_task.RunInPlace(start, work); // its message brings the code
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

const char* CTextTestViewer::GetFilePath() {
    return m_path.c_str();
}

HRESULT CTextTestViewer::TakeChosenViewer(CContentViewer** out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    // The task's stores come before its end is seen: what it read is the interface thread's now.
    if (m_taken || !(m_stateFlags & VIEWER_OPENED) || !m_task.IsDone())
        return E_UNEXPECTED;
    m_taken = true;
    // Every viewer reads its stream from the start: one that cannot go back shows nothing.
    if (m_task.Result() != 0)
        return E_FAIL;
    ViewerInput input = {std::move(m_stream), m_type, m_path.c_str()};
    const HRESULT result = MakeTestedViewer(out, &input, &m_result);
    if (FAILED(result) || *out == nullptr) {
        *out = nullptr;
        return FAILED(result) ? result : E_UNEXPECTED;
    }
    (*out)->AddRef();
    return S_OK;
}

HRESULT CreateViewerCanvas(CWnd* host, CViewWnd** out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    if (host == nullptr || host->m_hWnd == nullptr)
        return E_INVALIDARG;
    std::unique_ptr<CViewWnd> canvas(new (std::nothrow) CViewWnd);
    if (canvas == nullptr)
        return E_OUTOFMEMORY;
    canvas->EnableTransitions(FALSE);
    const RECT empty = {0, 0, 0, 0};
    if (!canvas->Create(host, WS_CHILD | WS_VISIBLE, empty, VIEWER_WINDOW_ID))
        return E_FAIL;
    // The canvas deletes itself with its window.
    *out = canvas.release();
    return S_OK;
}

HFONT CreatePointSizeFont(int tenthsOfPoint, const char* faceName, HDC dc) {
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    LOGFONT font = {};
    font.lfHeight = -MulDiv(tenthsOfPoint, dpi, 720);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = 1; // DEFAULT_CHARSET
    if (faceName != nullptr)
        std::strncpy(font.lfFaceName, faceName, sizeof font.lfFaceName - 1);
    return CreateFontIndirect(&font);
}
