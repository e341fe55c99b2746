/*
 * Turns an image stream into a packed 24-bit thumbnail DIB. DecodeThumbnail has the loader produce
 * a DIB-backed image, detaches its memory block and hands it to ShrinkDibToBox, which checks the
 * header and reduces the pixels. The reduction runs the same one-dimensional filter twice, first
 * across the rows into a scratch buffer and then down the columns into the new block. Ownership of
 * the block moves along with the handle, so a handle given to ShrinkDibToBox must not be used by
 * the caller again.
 */
#include "browser/ui/Thumbnails.h"

#include "core/DibImage.h"
#include "formats/ImageLoader.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinGlobalMemory.h"
#include "processing/RectHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One pass of the box filter over count lines of length source -> target (channels of 3 bytes):
// read(line, i) gives source pixel i of a line, write(line, j, rgb) stores target pixel j.
template <class Read, class Write>
void BoxFilterPass(int64_t lines, int64_t source, int64_t target, Read read, Write write) {
    // Source pixels per target pixel. With 10 pixels going to 4 the ratio is 2.5, and target pixel
    // 1 spans 2.5 to 5.0: half of source pixel 2 and the whole of pixels 3 and 4. At a ratio of 1
    // the pass copies the pixels unchanged.
    const double ratio = static_cast<double>(source) / static_cast<double>(target);
    for (int64_t line = 0; line < lines; ++line) {
        for (int64_t j = 0; j < target; ++j) {
            double start = static_cast<double>(j) * ratio;
            double end = static_cast<double>(j + 1) * ratio;
            double sum[3] = {0, 0, 0};
            int64_t first = static_cast<int64_t>(std::floor(start));
            int64_t last = static_cast<int64_t>(std::ceil(end)) - 1;
            for (int64_t i = first; i <= last; ++i) {
                double cover = std::min(end, static_cast<double>(i + 1)) -
                               std::max(start, static_cast<double>(i));
                if (cover <= 0)
                    continue;
                // Rounding can put end slightly above source, which makes last equal to source;
                // the clamp then reads the final pixel again and not one past the line.
                const uint8_t* pixel = read(line, std::min(i, source - 1));
                for (int c = 0; c < 3; ++c)
                    sum[c] += cover * pixel[c];
            }
            uint8_t out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c] / ratio), 0L, 255L));
            // The covers of one target pixel add up to ratio, so dividing by it gives the weighted
            // mean.
            write(line, j, out);
        }
    }
}

int64_t RowBytes(int64_t width, int bits) {
    // DIB rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and are
    // stored in 16.
    return ((width * bits + 31) / 32) * 4;
}

} // namespace

HGLOBAL ShrinkDibToBox(HGLOBAL dib, int boxWidth, int boxHeight) {
    GlobalMemoryGuard source(dib);
    if (dib == nullptr || boxWidth < 1 || boxHeight < 1)
        return nullptr;
    SIZE_T blockSize = GlobalSize(dib);
    auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header == nullptr)
        return nullptr;
    // Declared after the guard and therefore destroyed before it, so the block is unlocked before
    // it is freed or reaches the caller.
    struct Unlock {
        HGLOBAL block;
        ~Unlock() { GlobalUnlock(block); }
    } unlock{dib};
    // Every size from the header is checked against the block before a row is read.
    if (blockSize < sizeof(BITMAPINFOHEADER) || header->biSize < sizeof(BITMAPINFOHEADER) ||
        header->biSize > blockSize || (header->biBitCount != 24 && header->biBitCount != 32) ||
        header->biWidth < 1 || header->biHeight == 0 || header->biHeight == INT32_MIN)
        return nullptr;
    const int bits = header->biBitCount;
    const int64_t width = header->biWidth;
    const int64_t height = std::abs(static_cast<int64_t>(header->biHeight));
    const bool bottomUp = header->biHeight > 0;
    // The pixels follow the header. With BI_BITFIELDS and the plain 40-byte header, three 4-byte
    // colour masks lie in between, so the pixels start at 52; longer headers hold the masks inside
    // biSize.
    int64_t offset = header->biSize;
    if (header->biCompression == BI_BITFIELDS && header->biSize == sizeof(BITMAPINFOHEADER))
        offset += 12;
    else if (header->biCompression != BI_RGB && header->biCompression != BI_BITFIELDS)
        return nullptr;
    const int64_t sourceRow = RowBytes(width, bits);
    if (offset + sourceRow * height > static_cast<int64_t>(blockSize))
        return nullptr;
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(header) + offset;
    const int step = bits / 8;
    // Row y counted from the top.
    auto sourcePixel = [&](int64_t y, int64_t x) {
        int64_t row = bottomUp ? height - 1 - y : y;
        return pixels + row * sourceRow + x * step;
    };

    bool fits = width <= boxWidth && height <= boxHeight;
    if (fits && bits == 24) {
        // Release keeps the guard from freeing the block that is now the result.
        return source.Release();
    }
    SIZE target = {static_cast<LONG>(width), static_cast<LONG>(height)};
    // A 32-bit picture that fits keeps its own size as target, so both passes run at ratio 1 and
    // merely drop the fourth byte.
    if (!fits) {
        SIZE box = {boxWidth, boxHeight};
        SIZE picture = {static_cast<LONG>(width), static_cast<LONG>(height)};
        ScaleToFit(&target, &box, &picture);
        if (target.cx < 1 || target.cy < 1)
            return nullptr;
    }
    const int64_t targetWidth = target.cx;
    const int64_t targetHeight = target.cy;

    // Across into a scratch of 24-bit rows of the target width, then down into the new DIB.
    std::vector<uint8_t> scratch;
    // The scratch has the target width but still the source height: for 400 x 300 going to 96 x 72
    // it takes 96 * 3 * 300 = 86400 bytes. Its rows have no padding and run from the top, whatever
    // the order in the source.
    try {
        scratch.resize(static_cast<size_t>(targetWidth * 3 * height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    BoxFilterPass(
        height, width, targetWidth, [&](int64_t y, int64_t x) { return sourcePixel(y, x); },
        [&](int64_t y, int64_t x, const uint8_t* rgb) {
            std::memcpy(&scratch[static_cast<size_t>((y * targetWidth + x) * 3)], rgb, 3);
        });
    const int64_t targetRow = RowBytes(targetWidth, 24);
    // Zero-filled memory clears the row padding and the header fields that are not set below.
    HGLOBAL result =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                    static_cast<SIZE_T>(sizeof(BITMAPINFOHEADER) + targetRow * targetHeight));
    if (result == nullptr)
        return nullptr;
    auto* out = static_cast<BITMAPINFOHEADER*>(GlobalLock(result));
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biWidth = static_cast<LONG>(targetWidth);
    out->biHeight = static_cast<LONG>(targetHeight);
    out->biPlanes = 1;
    out->biBitCount = 24;
    out->biCompression = BI_RGB;
    out->biSizeImage = static_cast<DWORD>(targetRow * targetHeight);
    uint8_t* outPixels = reinterpret_cast<uint8_t*>(out + 1);
    // Down the columns: a "line" is a column here.
    BoxFilterPass(
        targetWidth, height, targetHeight,
        [&](int64_t x, int64_t y) {
            // A line is column x and the position in it is row y, so the index formula is the one
            // the first pass wrote with.
            return &scratch[static_cast<size_t>((y * targetWidth + x) * 3)];
        },
        [&](int64_t x, int64_t y, const uint8_t* rgb) {
            // The positive biHeight means bottom-up storage, so the top row, y = 0, goes to the
            // last row of the block.
            std::memcpy(outPixels + (targetHeight - 1 - y) * targetRow + x * 3, rgb, 3);
        });
    GlobalUnlock(result);
    return result;
}

HGLOBAL DecodeThumbnail(CByteStream* stream, FileType type, int boxWidth, int boxHeight,
                        SIZE* sourceSize, const CancelToken* cancel) {
    // Cleared first, so that a failed decode leaves 0 x 0. Once the decode succeeds the real size
    // is stored, even if the shrinking then gives null.
    if (sourceSize != nullptr)
        *sourceSize = SIZE{0, 0};
    if (stream == nullptr || !IsImageFileType(type))
        return nullptr;
    ImageLoadRequest request;
    request.type = type;
    request.loadFlags = LOADFLAG_PAGES_IF_NO_INDEX;
    // The cast to CDibImage further down depends on this setting.
    request.dibBacked = true;
    request.targetBox = SIZE{boxWidth, boxHeight};
    request.cancel = cancel;
    LoadedImage loaded;
    if (LoadImageFromStream(stream, request, &loaded) != 0)
        return nullptr;
    if (sourceSize != nullptr)
        *sourceSize = loaded.sourceSize;
    // A reduced decode is shrunk to the fit of the whole picture: the smaller image's own fit
    // can round to another size.
    SIZE box = {boxWidth, boxHeight};
    const SIZE source = loaded.sourceSize;
    if (source.cx != loaded.image->width || source.cy != loaded.image->rowCount) {
        SIZE fitted = {0, 0};
        ScaleToFit(&fitted, &box, &source);
        // An empty fit leaves the caller's box in force, since ShrinkDibToBox refuses a side below
        // 1.
        if (fitted.cx > 0 && fitted.cy > 0)
            box = fitted;
    }
    HGLOBAL dib = static_cast<CDibImage*>(loaded.image.get())->DetachDib();
    return dib != nullptr ? ShrinkDibToBox(dib, box.cx, box.cy) : nullptr;
}
