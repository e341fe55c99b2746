#include "app/ui/LoadImageFile.h"

#include "core/FileByteStream.h"
#include "core/RasterImage.h"
#include "formats/ImageLoader.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"

#include <optional>

uint32_t LoadImageFile(CRasterImage** out, int pixelFormat, const char* path,
                       const char* extensionHint, int type, CWnd* window, CProgressSink* progress) {
    if (out == nullptr)
        return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    CFileByteStream stream;
    if (!stream.Open(path, GENERIC_READ))
        return stream.error != 0 ? stream.error : ERROR_FILE_NOT_FOUND;

    std::optional<CWaitCursor> wait;
    if (progress == nullptr)
        wait.emplace();
    ImageLoadRequest request;
    request.type = type;
    request.extensionHint = extensionHint;
    request.pixelFormat = pixelFormat;
    request.loadFlags = window != nullptr && ::IsWindow(window->m_hWnd) ? LOADFLAG_ALL_PAGES : 0;
    request.progress = progress;
    LoadedImage loaded;
    const uint32_t result = LoadImageFromStream(&stream, request, &loaded);
    if (result == 0)
        *out = loaded.image.release();
    return result;
}
