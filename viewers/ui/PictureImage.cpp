/*
 * Decodes a picture held in memory into tightly packed 24-bit rows, top row first. The bytes go
 * through the general image loader, the result is drawn into a temporary bottom-up DIB, and its
 * rows are then copied out in reverse. Drawing into a 24-bit DIB gives one pixel layout whatever
 * format the source had.
 */
#include "viewers/ui/PictureImage.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/ImageLoader.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinGlobalMemory.h"

#include <cstring>

bool DecodeDocumentPicture(const void* data, size_t size, DocumentPicture* picture) {
    *picture = DocumentPicture{};
    if (data == nullptr || size == 0 || size > UINT32_MAX)
        return false;
    CMemoryByteStream stream;
    // The bytes are read in place: the stream borrows them and never writes.
    stream.Attach(const_cast<void*>(data), static_cast<int64_t>(size), GENERIC_READ, 0);
    LoadedImage loaded;
    if (LoadImageFromStream(&stream, ImageLoadRequest{}, &loaded) != 0)
        return false;
    CRasterImage* image = loaded.image.get();
    const int32_t width = image->width;
    const int32_t height = image->rowCount;
    // The 64-bit product cannot overflow, so the limit holds for huge sizes too: 8192 by 8192 is
    // exactly 64 << 20 and passes, one more row fails.
    if (width < 1 || height < 1 || int64_t{width} * height > DOCUMENT_PICTURE_MAX_PIXELS)
        return false;

    const GlobalMemoryGuard dib(CreatePackedDib(width, height, 24));
    if (!dib)
        return false;
    {
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib.Get()));
        if (header == nullptr)
            return false;
        (void)SetDibColorTable(header, image); // 0 also means no table is needed
        GlobalUnlock(dib.Get());
    }
    if (DrawImageIntoDib(dib.Get(), POINT{0, 0}, SIZE{width, height}, RECT{0, 0, width, height},
                         image, nullptr) != 0)
        return false;
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib.Get()));
    if (header == nullptr)
        return false;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
    // DIB rows are padded to four bytes and the output rows are not: at width 5 a row is 15 bytes
    // but the stride is 16.
    const int64_t stride = DibStride(width, 24);
    const size_t row = static_cast<size_t>(width) * 3;
    // Nothing below returns false, so a failed call leaves the picture empty.
    picture->pixels.resize(row * static_cast<size_t>(height));
    // DIB rows run bottom-up.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(picture->pixels.data() + row * static_cast<size_t>(y),
                    bits + (height - 1 - y) * stride, row);
    GlobalUnlock(dib.Get());
    picture->width = width;
    picture->height = height;
    return true;
}
