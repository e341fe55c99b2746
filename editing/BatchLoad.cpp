/*
 * Loads one image file and passes its pages in turn to the image function of the load context.
 * LoadAndDispatch opens the stream, detects the type and decodes, then sends the image and its
 * further pages through DispatchPage until one gives a non-zero code. The stream stays open
 * throughout, because the metadata is read from it for each page. FinishLoadJob calls the
 * context's end function if it has one. Both entry points take the context as an untyped pointer
 * that must be a LoadContext.
 */
#include "editing/BatchLoad.h"

#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/FileByteStream.h"
#include "formats/FileTypeDetection.h"
#include "formats/ImageLoader.h"
#include "metadata/MetadataReader.h"
#include "metadata/MetadataRecord.h"
#include "platform/win32/WinError.h"

namespace {

constexpr uint32_t kAllMetadataParts =
    META_TAGS | META_XMP | META_IPTC | META_XMP_EXTENDED | META_ICC_PROFILE;

// One page through the image function, with the file's metadata for this page lent to it.
uint32_t DispatchPage(CFileByteStream* stream, FileType type, int32_t index, CRasterImage* page,
                      const char* outputFolder, const char* sourcePath, const LoadContext* context,
                      HANDLE logFile) {
    MetadataRecord record{};
    bool lent = false;
    // Decoding and earlier pages have moved the stream, so it goes back to the start. Metadata
    // that cannot be read is no error: the page is then handled without it.
    if (context->metadata && stream->Seek(0, 0)) {
        record.partsMask = kAllMetadataParts;
        if (ReadMetadata(&record, stream, type, index) == 0) {
            record.partsMask = kAllMetadataParts;
            page->metadata = &record;
            lent = true;
        }
    }
    uint32_t code;
    CCancelTokenSink cancel(context->cancel, nullptr);
    if (!page->SwapIn(&cancel)) {
        // A failed swap-in must not return 0, which would count as success and let the next page
        // run.
        code = page->lastError != 0 ? page->lastError : ERROR_NOT_ENOUGH_MEMORY;
    } else {
        code = context->imageFunction(outputFolder, sourcePath, page, context->parameters, logFile);
        // Only frees memory; the page is not used again. A cancelled run goes on to no later
        // page, and writing this one out to the swap file would hold the cancel up.
        if (code != ERR_CANCELLED)
            (void)page->SwapOut();
    }
    // The record lives on this stack frame, so the page must let go of it before it is freed.
    if (lent)
        page->metadata = nullptr;
    FreeMetadata(&record);
    return code;
}

} // namespace

uint32_t LoadAndDispatch(const char* outputFolder, const char* sourcePath, void* contextPointer,
                         HANDLE logFile) {
    auto* context = static_cast<LoadContext*>(contextPointer);
    CFileByteStream stream;
    if (!stream.Open(sourcePath, GENERIC_READ)) {
        WriteErrorLogLine(logFile, sourcePath, stream.error);
        return stream.error;
    }
    ImageLoadRequest request;
    request.type = DetectFileType(&stream);
    request.pixelFormat = PIXEL_RGB;
    request.alpha = context->alpha != 0;
    request.cancel = context->cancel;
    // Every page whatever the viewer's all-pages preference says: the tool asked for them.
    if (context->allPages) {
        request.loadFlags = LOADFLAG_ALL_PAGES | LOADFLAG_PAGES_IF_NO_INDEX;
        request.pageIndex = -1;
    }
    LoadedImage loaded;
    uint32_t code = LoadImageFromStream(&stream, request, &loaded);
    if (code != 0) {
        // Only failures to open or load are logged here; the image function gets the log handle,
        // and its code is returned without a log line.
        WriteErrorLogLine(logFile, sourcePath, code);
        return code;
    }
    // loaded keeps ownership, so the image and the pages reached through it are valid only until
    // this function returns.
    CRasterImage* image = loaded.image.get();
    code =
        DispatchPage(&stream, request.type, 0, image, outputFolder, sourcePath, context, logFile);
    int32_t pages = 0;
    image->GetPages(&pages);
    // Page 0 was the image itself, so the others start at 1: with pages at 2, indices 0, 1 and 2
    // are sent. A page that comes back null is skipped without an error.
    for (int32_t n = 1; n <= pages && code == 0; ++n) {
        CRasterImage* page = image->GetPage(n);
        if (page != nullptr)
            code = DispatchPage(&stream, request.type, n, page, outputFolder, sourcePath, context,
                                logFile);
    }
    return code;
}

void FinishLoadJob(const char* outputFolder, void* contextPointer, HANDLE logFile) {
    auto* context = static_cast<LoadContext*>(contextPointer);
    if (context->endFunction != nullptr)
        context->endFunction(outputFolder, context->parameters, logFile);
}
