#include "app/ui/LoadImageFile.h"

#include "core/ErrorCodes.h"
#include "core/FileByteStream.h"
#include "core/RasterImage.h"
#include "formats/FileTypeDetection.h"
#include "formats/FormatRegistry.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinError.h"

#include <memory>
#include <optional>
#include <sys/stat.h>

uint32_t LoadImageFile(CRasterImage** out, int pixelFormat, const char* path,
                       const char* extensionHint, int type, CWnd* window, CProgressSink* progress) {
    if (out == nullptr)
        return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A folder, a FIFO or a device named as an image is no file to read: opening a FIFO would
    // wait for a writer, reading a device might never end.
    struct stat info;
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode))
        return ERR_UNSUPPORTED;

    CFileByteStream stream;
    if (!stream.Open(path, GENERIC_READ))
        return stream.error != 0 ? stream.error : ERROR_FILE_NOT_FOUND;
    FileType fileType = static_cast<FileType>(type);
    if (type == -1)
        fileType = extensionHint != nullptr && *extensionHint != '\0'
                       ? GetFileTypeFromExtension(extensionHint, nullptr)
                       : DetectFileType(&stream);
    FormatEntry entry;
    GetFormatEntry(&entry, fileType);
    if (entry.Load == nullptr)
        return ERR_GENERAL;
    CRasterImage* image = CreateRasterImage(0);
    if (image == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;

    std::optional<CWaitCursor> wait;
    if (progress == nullptr)
        wait.emplace();
    image->pixelFormat = pixelFormat;
    image->hasAlpha = 1;
    image->loadFlags = window != nullptr && ::IsWindow(window->m_hWnd) ? LOADFLAG_ALL_PAGES : 0;
    uint32_t result = entry.Load(image, &stream, progress);
    if (result != 0) {
        if (!image->notOwned)
            delete image;
        return result;
    }
    *out = image;
    return 0;
}
