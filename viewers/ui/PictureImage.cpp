#include "viewers/ui/PictureImage.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/ImageLoader.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinGlobalMemory.h"

#include <cstring>

QImage DecodeDocumentPicture(const void* data, size_t size) {
    if (data == nullptr || size == 0 || size > UINT32_MAX)
        return QImage();
    CMemoryByteStream stream;
    // The bytes are read in place: the stream borrows them and never writes.
    stream.Attach(const_cast<void*>(data), static_cast<int64_t>(size), GENERIC_READ, 0);
    LoadedImage loaded;
    if (LoadImageFromStream(&stream, ImageLoadRequest{}, &loaded) != 0)
        return QImage();
    CRasterImage* image = loaded.image.get();
    const int32_t width = image->width;
    const int32_t height = image->rowCount;
    if (width < 1 || height < 1 || int64_t{width} * height > DOCUMENT_PICTURE_MAX_PIXELS)
        return QImage();

    const GlobalMemoryGuard dib(CreatePackedDib(width, height, 24));
    if (!dib)
        return QImage();
    {
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib.Get()));
        if (header == nullptr)
            return QImage();
        (void)SetDibColorTable(header, image); // 0 also means no table is needed
        GlobalUnlock(dib.Get());
    }
    if (DrawImageIntoDib(dib.Get(), POINT{0, 0}, SIZE{width, height}, RECT{0, 0, width, height},
                         image, nullptr) != 0)
        return QImage();
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib.Get()));
    if (header == nullptr)
        return QImage();
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
    const int64_t stride = DibStride(width, 24);
    QImage picture(width, height, QImage::Format_BGR888);
    if (!picture.isNull()) {
        // DIB rows run bottom-up.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(picture.scanLine(y), bits + (height - 1 - y) * stride,
                        static_cast<size_t>(width) * 3);
    }
    GlobalUnlock(dib.Get());
    return picture;
}
