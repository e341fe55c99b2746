#include "formats/ImageLoader.h"

#include "core/ByteStream.h"
#include "core/CancelToken.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "formats/FileTypeDetection.h"
#include "formats/ReducedDecode.h"
#include "formats/bmp/BmpCodec.h"
#include "formats/gif/GifCodec.h"
#include "formats/jp2/Jpeg2000Codec.h"
#include "formats/jpeg/JpegCodec.h"
#include "formats/pcx/PcxCodec.h"
#include "formats/png/PngCodec.h"
#include "formats/pnm/PnmCodec.h"
#include "formats/psd/PsdReader.h"
#include "formats/sun/SunRasterCodec.h"
#include "formats/tga/TgaCodec.h"
#include "formats/tiff/TiffReader.h"
#include "platform/win32/WinError.h"

#include <memory>
#include <new>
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
    {FILETYPE_JP2, ReadJp2ImageSize},
    {FILETYPE_J2K, ReadJ2kImageSize},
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

// The readers that write each pixel of a page once through LockRows and never read a row back
// once written, whatever their order: the load service shrinks their rows as they come
// (CReducingImage) when the picture is larger than the box.
constexpr LoadImageFn kRowReducibleReaders[] = {
    LoadPngImage, LoadGifImage, LoadBmpImage,       ReadTiff,     LoadPnmImage,
    LoadTgaImage, LoadPcxImage, LoadSunRasterImage, LoadPsdImage,
};

bool IsRowReducible(LoadImageFn load, const ImageLoadRequest& request) {
    if (request.targetBox.cx < 1 || request.targetBox.cy < 1 ||
        (request.loadFlags & (LOADFLAG_COUNT_PAGES | LOADFLAG_ALL_PAGES)) != 0 ||
        request.pageIndex < 0)
        return false;
    for (LoadImageFn reader : kRowReducibleReaders) {
        if (reader == load)
            return true;
    }
    return false;
}

enum class Reduction { Done, ReadWhole };

// Reads the page shrunk into the box as its rows come. ReadWhole, with the stream back where
// the picture starts, when the page fits the box or the reader asked for what a reduction
// cannot give; otherwise Done with the load's code in *result.
Reduction LoadReduced(CByteStream* stream, LoadImageFn load, const ImageLoadRequest& request,
                      CProgressSink* progress, LoadedImage* out, uint32_t* result) {
    *result = 0;
    const int64_t start = stream->Tell();
    std::unique_ptr<CReducingImage> reducing(
        new (std::nothrow) CReducingImage(request.targetBox, request.dibBacked, request.loadFlags));
    if (reducing == nullptr) {
        *result = ERROR_NOT_ENOUGH_MEMORY;
        return Reduction::Done;
    }
    reducing->pixelFormat = request.pixelFormat;
    reducing->hasAlpha = request.alpha ? 1 : 0;
    reducing->pageIndex = request.pageIndex;
    *result = load(reducing.get(), stream, progress);
    if (*result == ERR_CANCELLED)
        return Reduction::Done;
    if (reducing->FitsWhole() || reducing->Refused()) {
        if (stream->Seek(start, 0))
            return Reduction::ReadWhole;
        *result = stream->error != 0 ? stream->error : static_cast<uint32_t>(ERR_GENERAL);
        return Reduction::Done;
    }
    if (*result != 0)
        return Reduction::Done;
    *result = reducing->Finish(&out->image);
    out->sourceSize = reducing->SourceSize();
    if (*result != 0)
        out->image.reset();
    return Reduction::Done;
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

    CProgressSink* progress = request.progress;
    std::optional<CCancelTokenSink> polled;
    if (request.cancel != nullptr) {
        if (request.cancel->IsCancelled())
            return ERR_CANCELLED;
        progress = &polled.emplace(request.cancel, request.progress);
    }
    if (IsRowReducible(load, request)) {
        uint32_t result = 0;
        if (LoadReduced(stream, load, request, progress, out, &result) == Reduction::Done)
            return result;
    }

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

    if (const uint32_t result = load(image.get(), stream, progress))
        return result;
    out->sourceSize = source.cx > 0 ? source : SIZE{image->width, image->rowCount};
    out->image = std::move(image);
    return 0;
}
