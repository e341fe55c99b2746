#include "formats/ImageLoader.h"

#include "core/ByteStream.h"
#include "core/CancelToken.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "formats/FileTypeDetection.h"
#include "formats/jpeg/JpegCodec.h"
#include "platform/win32/WinError.h"

#include <optional>

namespace {

// The readers that honour fitWidth and fitHeight, with what tells the full size they reduce
// from: the reduced image alone no longer says it.
struct ReducingReader {
    FileType type;
    uint32_t (*readSize)(CByteStream* stream, int32_t* width, int32_t* height);
};

constexpr ReducingReader kReducingReaders[] = {
    {FILETYPE_JPEG, ReadJpegImageSize},
};

const ReducingReader* FindReducingReader(FileType type) {
    for (const ReducingReader& reader : kReducingReaders) {
        if (reader.type == type)
            return &reader;
    }
    return nullptr;
}

// Asks a reducing reader for a smaller decode when the picture is larger than the box; the
// full size goes to *source ({0, 0} when the header does not tell it). False when the stream
// cannot be put back where the picture starts.
bool PrepareReducedLoad(CByteStream* stream, FileType type, const SIZE& box, CRasterImage* image,
                        SIZE* source) {
    *source = SIZE{0, 0};
    const ReducingReader* reader = FindReducingReader(type);
    if (reader == nullptr || box.cx < 1 || box.cy < 1)
        return true;
    const int64_t start = stream->Tell();
    int32_t width = 0, height = 0;
    if (reader->readSize(stream, &width, &height) == 0 && width > 0 && height > 0)
        *source = SIZE{width, height};
    if (!stream->Seek(start, 0))
        return false;
    if (source->cx > box.cx || source->cy > box.cy) {
        image->fitWidth = box.cx;
        image->fitHeight = box.cy;
    }
    return true;
}

} // namespace

uint32_t LoadImageFromStream(CByteStream* stream, const ImageLoadRequest& request,
                             LoadedImage* out) {
    if (out == nullptr)
        return ERROR_INVALID_PARAMETER;
    out->image.reset();
    out->sourceSize = SIZE{0, 0};
    if (stream == nullptr)
        return ERROR_INVALID_PARAMETER;

    FileType type = request.type;
    if (type == FILETYPE_DETECT)
        type = request.extensionHint != nullptr && *request.extensionHint != '\0'
                   ? GetFileTypeFromExtension(request.extensionHint, nullptr)
                   : DetectFileType(stream);
    LoadImageFn load = request.reader;
    if (load == nullptr) {
        FormatEntry entry;
        GetFormatEntry(&entry, type);
        load = entry.Load;
    }
    if (load == nullptr)
        return ERR_GENERAL;

    ImagePtr image(request.dibBacked ? CreateDibImage(request.loadFlags)
                                     : CreateRasterImage(request.loadFlags));
    if (image == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    image->pixelFormat = request.pixelFormat;
    image->hasAlpha = request.alpha ? 1 : 0;
    image->pageIndex = request.pageIndex;
    SIZE source;
    if (!PrepareReducedLoad(stream, type, request.targetBox, image.get(), &source))
        return stream->error != 0 ? stream->error : static_cast<uint32_t>(ERR_GENERAL);

    CProgressSink* progress = request.progress;
    std::optional<CCancelTokenSink> polled;
    if (request.cancel != nullptr) {
        if (request.cancel->IsCancelled())
            return ERR_CANCELLED;
        progress = &polled.emplace(request.cancel, request.progress);
    }
    if (const uint32_t result = load(image.get(), stream, progress))
        return result;
    out->sourceSize = source.cx > 0 ? source : SIZE{image->width, image->rowCount};
    out->image = std::move(image);
    return 0;
}
