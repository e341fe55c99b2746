#include "viewers/ui/ViewerFactory.h"

#include "browser/FileItems.h"
#include "browser/ui/FolderController.h"
#include "core/ByteStream.h"
#include "formats/FileTypeDetection.h"
#include "formats/FormatRegistry.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinShell.h"
#include "viewers/ui/AnimationViewers.h"
#include "viewers/ui/ImageViewer.h"
#include "viewers/ui/MediaViewer.h"
#include "viewers/ui/ViewWnd.h"
#include "viewers/ui/ViewerHost.h"

#include <cstring>
#include <new>

namespace {

HRESULT MakeGifViewer(CContentViewer** out, ViewerInput* input) {
    auto* viewer = new (std::nothrow) CGifViewer(input->stream);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    input->streamTaken = true;
    *out = viewer;
    return S_OK;
}

HRESULT MakeAniViewer(CContentViewer** out, ViewerInput* input) {
    auto* viewer = new (std::nothrow) CAniViewer(input->stream);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    input->streamTaken = true;
    *out = viewer;
    return S_OK;
}

HRESULT MakeImageViewer(CContentViewer** out, ViewerInput* input) {
    FormatEntry entry;
    GetFormatEntry(&entry, input->type);
    auto* viewer = new (std::nothrow) CImageViewer(input->stream, entry.Load);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    input->streamTaken = true;
    *out = viewer;
    return S_OK;
}

// Audio and video play from a file of their own: the player opens the file the stream reads (the
// name it was opened under: for an archive item, the extracted copy, not the item's display
// name). RealMedia plays only when the preference asks for it.
HRESULT MakeMediaViewer(CContentViewer** out, ViewerInput* input) {
    const bool realMediaOff =
        input->type == FILETYPE_REALMEDIA &&
        (GetViewerHostCalls().playRealMedia == nullptr || !GetViewerHostCalls().playRealMedia());
    if (input->stream->kind != STREAM_FILE || realMediaOff || input->stream->name == nullptr)
        return E_UNEXPECTED;
    auto* viewer = new (std::nothrow) CMediaViewer(input->stream->name, input->type);
    if (viewer == nullptr)
        return E_OUTOFMEMORY;
    *out = viewer;
    return S_OK;
}

// Kinds whose viewers are not part of the program yet have no row: their items leave the
// preview empty, as an item whose viewer cannot be made does.
const ViewerMakerRow kViewerMakers[] = {
    {FILETYPE_GIF, FILETYPE_GIF, true, MakeGifViewer},
    {FILETYPE_ANI, FILETYPE_ANI, true, MakeAniViewer},
    {FILETYPE_BMP, FILETYPE_DDS, true, MakeImageViewer},
    {FILETYPE_WAV, 3004, false, MakeMediaViewer},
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
    CByteStream* stream = item->controller->CreateItemStream(item->sourceEntry);
    if (stream == nullptr)
        return E_OUTOFMEMORY;
    if (!stream->Open(path, GENERIC_READ)) {
        delete stream;
        return E_FAIL;
    }
    if (item->fileType == -1) {
        item->fileType = DetectFileType(stream);
        stream->Seek(0, 0);
    }
    ViewerInput input = {stream, item->fileType, path, false};
    FormatEntry entry;
    GetFormatEntry(&entry, input.type);
    const bool image = entry.Load != nullptr && input.type >= 0 && input.type < FILETYPE_NONE;
    HRESULT result = E_UNEXPECTED;
    if (image || !imagesOnly) {
        int count = 0;
        const ViewerMakerRow* rows = GetViewerMakers(&count);
        for (int i = 0; i < count; ++i) {
            const ViewerMakerRow& row = rows[i];
            if (input.type < row.first || input.type > row.last || row.image != image)
                continue;
            result = row.make(out, &input);
            break;
        }
    }
    if (!input.streamTaken)
        delete stream;
    if (SUCCEEDED(result) && *out != nullptr) {
        (*out)->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return FAILED(result) ? result : E_UNEXPECTED;
}

// Folders are shown by the folder viewers, which are not part of the program yet.
HRESULT CreateFolderViewer(CContentViewer** out, FileListItem* item, const char*) {
    if (out == nullptr || item == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    return E_UNEXPECTED;
}

HRESULT CreateShellFolderViewer(CContentViewer** out, FileListItem* item) {
    if (out == nullptr || item == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    return E_UNEXPECTED;
}

HRESULT CreateViewerCanvas(CWnd* host, CViewWnd** out) {
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    if (host == nullptr || host->m_hWnd == nullptr)
        return E_INVALIDARG;
    auto* canvas = new (std::nothrow) CViewWnd;
    if (canvas == nullptr)
        return E_OUTOFMEMORY;
    canvas->EnableTransitions(FALSE);
    const RECT empty = {0, 0, 0, 0};
    if (!canvas->Create(host, WS_CHILD | WS_VISIBLE, empty, VIEWER_WINDOW_ID)) {
        delete canvas;
        return E_FAIL;
    }
    *out = canvas;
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
