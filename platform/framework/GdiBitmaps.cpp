// Bitmaps, DIB sections and blits: device-dependent bitmaps (32-bit images), DIB sections drawn
// into in their own memory, DIBs drawn through the mapping, and the raster operations that
// combine a source, the brush and the destination.
#include "platform/framework/GdiPrivate.h"

#include "platform/win32/WinError.h"

#include <QPaintEngine>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Pictures up to this many pixels are handed to Qt to scale as a whole on the views' own path.
constexpr int64_t kQtScaledPixels = 16 * 1024 * 1024;

// Pixels of one band of converted DIB rows: 256 KiB.
constexpr int kConvertedBandPixels = 65536;

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels a round, four from each 16-byte load spread out by one byte shuffle. The last
// load of a round reads four bytes past it, so rounds stop while at least two pixels follow.
__attribute__((target("ssse3"))) int BgrRowToRgb32Shuffled(QRgb* out, const uint8_t* in,
                                                           int count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 18 <= count; x += 16, in += 48)
        for (int part = 0; part < 4; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12 * part));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * part),
                             _mm_or_si128(_mm_shuffle_epi8(bytes, spread), opaque));
        }
    return x;
}
#endif

// Blue, green, red pixels into 32-bit ones, four at a time from three words (no byte read past
// the last pixel).
void BgrRowToRgb32(QRgb* out, const uint8_t* in, int count) {
    auto word = [](const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    int x = 0;
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles) {
        x = BgrRowToRgb32Shuffled(out, in, count);
        in += 3 * static_cast<ptrdiff_t>(x);
    }
#endif
    for (; x + 4 <= count; x += 4, in += 12) {
        const uint32_t a = word(in), b = word(in + 4), c = word(in + 8);
        out[x] = 0xFF000000u | a;
        out[x + 1] = 0xFF000000u | a >> 24 | b << 8;
        out[x + 2] = 0xFF000000u | b >> 16 | c << 16;
        out[x + 3] = 0xFF000000u | c >> 8;
    }
    for (; x < count; ++x, in += 3)
        out[x] =
            0xFF000000u | static_cast<QRgb>(in[2]) << 16 | static_cast<QRgb>(in[1]) << 8 | in[0];
}

// The painter's logical area that a drawing can reach: the region being painted (the engine's
// system clip, in device pixels) and the painter's own clip; a huge rectangle when neither
// limits it or the device transform is more than a move.
QRect PaintableArea(QPainter* painter) {
    QRect area(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25);
    const QTransform device = painter->deviceTransform();
    if (device.type() > QTransform::TxTranslate)
        return area;
    const QRegion system = painter->paintEngine()->systemClip();
    if (!system.isEmpty())
        area &= system.boundingRect().translated(-static_cast<int>(device.dx()),
                                                 -static_cast<int>(device.dy()));
    if (painter->hasClipping())
        area &= painter->clipBoundingRect().toAlignedRect();
    return area;
}

} // namespace

// Converts a DIB (header, colour table, rows) to a 32-bit image, into reuse when it is given
// and has the size already; a null image when the layout is not one a DIB can have or the rows
// would run past what the header says.
QImage ImageFromDib(const BITMAPINFOHEADER* header, const void* bits, const RGBQUAD* colors,
                    QImage* reuse) {
    if (header == nullptr || bits == nullptr)
        return QImage();
    int width = header->biWidth;
    bool topDown = header->biHeight < 0;
    int64_t height64 = topDown ? -static_cast<int64_t>(header->biHeight) : header->biHeight;
    int bitCount = header->biBitCount;
    if (width <= 0 || height64 <= 0 || width > 32767 || height64 > 32767)
        return QImage();
    int height = static_cast<int>(height64);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        return QImage();
    uint32_t masks[3] = {0, 0, 0};
    if (header->biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)) {
        std::memcpy(masks, reinterpret_cast<const uint8_t*>(header) + header->biSize, sizeof masks);
    } else if (header->biCompression != BI_RGB) {
        return QImage();
    } else if (bitCount == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    int64_t rowBytes = ((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4;
    QImage image;
    if (reuse != nullptr && reuse->width() == width && reuse->height() == height &&
        reuse->format() == QImage::Format_RGB32)
        image = std::move(*reuse); // unshared, so that writing its rows copies nothing
    else
        image = QImage(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    auto channel = [](uint32_t value, uint32_t mask) -> int {
        if (mask == 0)
            return 0;
        int shift = __builtin_ctz(mask);
        uint32_t max = mask >> shift;
        return static_cast<int>(((value & mask) >> shift) * 255 / max);
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* row =
            static_cast<const uint8_t*>(bits) + (topDown ? y : height - 1 - y) * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The views paint 24-bit DIBs all the time: their rows go without the general decoding.
        if (bitCount == 24) {
            for (int x = 0; x < width; ++x, row += 3)
                out[x] = 0xFF000000u | (static_cast<QRgb>(row[2]) << 16) |
                         (static_cast<QRgb>(row[1]) << 8) | row[0];
            continue;
        }
        for (int x = 0; x < width; ++x) {
            QRgb pixel = 0;
            switch (bitCount) {
            case 1:
            case 4:
            case 8: {
                int perByte = 8 / bitCount;
                int shift = (perByte - 1 - x % perByte) * bitCount;
                int index = (row[x / perByte] >> shift) & ((1 << bitCount) - 1);
                RGBQUAD c = colors != nullptr ? colors[index] : RGBQUAD{0, 0, 0, 0};
                pixel = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
                break;
            }
            case 16: {
                uint32_t v = static_cast<uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8));
                pixel = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
                break;
            }
            case 24:
                pixel = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
                break;
            case 32: {
                uint32_t v;
                std::memcpy(&v, row + x * 4, 4);
                if (header->biCompression == BI_BITFIELDS)
                    pixel = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
                else
                    pixel = qRgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
                break;
            }
            }
            out[x] = pixel;
        }
    }
    return image;
}

const RGBQUAD* DibColors(const BITMAPINFO* info) {
    if (info == nullptr)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    size_t offset = header.biSize + (header.biCompression == BI_BITFIELDS ? 12 : 0);
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + offset);
}

namespace {

int DrawDibToDevice(HDC dc, QRect target, QRect source, const BITMAPINFO* info, const void* bits,
                    UINT usage, DWORD rop);

} // namespace

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* bitmap = new GdiObject(GdiObject::Bitmap);
    bitmap->image = QImage(width, height, QImage::Format_RGB32);
    if (bitmap->image.isNull()) {
        delete bitmap;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bitmap->image.fill(Qt::black);
    return bitmap;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || planes != 1 ||
        bitsPerPixel != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    image.fill(Qt::black);
    const int rowBytes = (width + 15) / 16 * 2;
    for (int y = 0; y < height && bits != nullptr; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(bits) + int64_t{y} * rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    auto* bitmap = new GdiObject(GdiObject::Bitmap);
    bitmap->image = image;
    bitmap->monochrome = true;
    return bitmap;
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT) {
    if (header == nullptr)
        return nullptr;
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if ((init & CBM_INIT) == 0)
        return CreateCompatibleBitmap(dc, header->biWidth, height);
    QImage image = ImageFromDib(info != nullptr ? &info->bmiHeader : header, bits, DibColors(info));
    if (image.isNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* bitmap = new GdiObject(GdiObject::Bitmap);
    bitmap->image = image;
    return bitmap;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    if (!Ready(dc) || info == nullptr)
        return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (!dc->translationOnly || usage != DIB_RGB_COLORS) {
        // Unscaled whatever the mapping: the rows land at the mapped point, pixel for pixel.
        if (width > 32767 || height > 32767)
            return 0;
        const QPoint at = MapToDevicePoint(dc, xDest, yDest);
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        return DrawDibToDevice(dc, QRect(at.x(), at.y(), w, h), QRect(xSrc, ySrc, w, h), info, bits,
                               usage, SRCCOPY) != 0
                   ? static_cast<int>(lines)
                   : 0;
    }
    xDest += dc->translation.x();
    yDest += dc->translation.y();
    if ((header.biBitCount == 24 || header.biBitCount == 32) && header.biCompression == BI_RGB &&
        header.biHeight > 0 && header.biWidth > 0 && header.biWidth <= 32767 &&
        header.biHeight <= 32767 && width <= 32767 && height <= 32767) {
        // Destination row yDest + j shows DIB row ySrc + height - 1 - j counted from the bottom,
        // as GDI counts them and as the rows lie; column xDest + i shows column xSrc + i.
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        QRect area = QRect(xDest, yDest, w, h) &
                     QRect(xDest - xSrc, yDest + ySrc + h - header.biHeight, header.biWidth,
                           header.biHeight) &
                     PaintableArea(dc->painter);
        if (area.isEmpty())
            return static_cast<int>(lines);
        // Only the part the paint can show is converted, a band of rows at a time into a buffer
        // small enough to stay in the processor's cache until Qt copies it as it stands. Qt's
        // own drawing of upside-down rows would convert and flip every pixel through its
        // general path. The views paint 24-bit DIBs; the slide show copies a 32-bit buffer at
        // every transition step, whose unused fourth byte is made opaque on the way.
        const int bytes = header.biBitCount / 8;
        const int band = std::clamp(kConvertedBandPixels / area.width(), 1, area.height());
        thread_local std::vector<QRgb> converted;
        converted.resize(static_cast<size_t>(band) * area.width());
        const int64_t stride = (int64_t{header.biWidth} * header.biBitCount + 31) / 32 * 4;
        const int firstColumn = xSrc + area.left() - xDest;
        for (int top = 0; top < area.height(); top += band) {
            const int rows = std::min(band, area.height() - top);
            for (int j = 0; j < rows; ++j) {
                const int row = ySrc + h - 1 - (area.top() - yDest + top + j);
                const uint8_t* in = static_cast<const uint8_t*>(bits) + row * stride +
                                    bytes * static_cast<int64_t>(firstColumn);
                QRgb* out = converted.data() + static_cast<size_t>(j) * area.width();
                if (bytes == 3) {
                    BgrRowToRgb32(out, in, area.width());
                    continue;
                }
                const auto* words = reinterpret_cast<const QRgb*>(in);
                for (int x = 0; x < area.width(); ++x)
                    out[x] = words[x] | 0xFF000000u;
            }
            const QImage image(reinterpret_cast<const uchar*>(converted.data()), area.width(), rows,
                               area.width() * 4, QImage::Format_RGB32);
            dc->painter->drawImage(QPoint(area.left(), area.top() + top), image);
        }
        return static_cast<int>(lines);
    }
    // Views paint a DIB of the same size again and again: its conversion reuses one image.
    thread_local QImage scratch;
    QImage image = ImageFromDib(&info->bmiHeader, bits, DibColors(info), &scratch);
    if (image.isNull())
        return 0;
    // Source coordinates count from the DIB's bottom row, as GDI counts them.
    int sourceTop = image.height() - ySrc - static_cast<int>(height);
    dc->painter->drawImage(
        QPoint(xDest, yDest), image,
        QRect(xSrc, sourceTop, static_cast<int>(width), static_cast<int>(height)));
    scratch = std::move(image);
    return static_cast<int>(lines);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
    if (!Ready(dc) || info == nullptr || bits == nullptr)
        return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const int64_t pixels = int64_t{header.biWidth} * std::abs(int64_t{header.biHeight});
    // The views' own case: a copy, a move at most, sizes as given, a picture of moderate size,
    // which Qt scales (smoothly when halftoning). The rest is sampled pixel by pixel, only where
    // the device shows it.
    if (rop != SRCCOPY || !dc->translationOnly || usage != DIB_RGB_COLORS || destWidth <= 0 ||
        destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || pixels > kQtScaledPixels) {
        if (dc->pathOpen)
            return 0;
        const QPoint a = MapToDevicePoint(dc, xDest, yDest);
        const QPoint b = MapToDevicePoint(
            dc,
            static_cast<int>(std::clamp<int64_t>(int64_t{xDest} + destWidth, INT32_MIN, INT32_MAX)),
            static_cast<int>(
                std::clamp<int64_t>(int64_t{yDest} + destHeight, INT32_MIN, INT32_MAX)));
        return DrawDibToDevice(dc, QRect(a.x(), a.y(), b.x() - a.x(), b.y() - a.y()),
                               QRect(xSrc, ySrc, srcWidth, srcHeight), info, bits, usage, rop) != 0
                   ? std::abs(srcHeight)
                   : 0;
    }
    xDest += dc->translation.x();
    yDest += dc->translation.y();
    QImage image = ImageFromDib(&info->bmiHeader, bits, DibColors(info));
    if (image.isNull())
        return 0;
    const int sourceTop = image.height() - ySrc - srcHeight;
    dc->painter->save();
    dc->painter->setRenderHint(QPainter::SmoothPixmapTransform, dc->stretchMode == HALFTONE);
    const QRect target(xDest, yDest, destWidth, destHeight);
    const QRect source(xSrc, sourceTop, srcWidth, srcHeight);
    if (dc->stretchMode == HALFTONE && source == image.rect())
        // A whole-picture shrink averages the pixels it drops, as halftone stretching does.
        dc->painter->drawImage(target.topLeft(), image.scaled(target.size(), Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation));
    else
        dc->painter->drawImage(target, image, source);
    dc->painter->restore();
    CountPainted(dc, target);
    return srcHeight;
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
    if (bitmap == nullptr || bitmap->kind != GdiObject::Bitmap || info == nullptr)
        return 0;
    const QImage& image = bitmap->image;
    BITMAPINFOHEADER& header = info->bmiHeader;
    if (bits == nullptr) {
        header.biWidth = image.width();
        header.biHeight = image.height();
        header.biPlanes = 1;
        if (header.biBitCount != 24)
            header.biBitCount = 32;
        header.biCompression = BI_RGB;
        header.biSizeImage =
            static_cast<DWORD>((image.width() * header.biBitCount + 31) / 32 * 4 * image.height());
        return image.height();
    }
    const int bitCount = header.biBitCount;
    if ((bitCount != 24 && bitCount != 32) || header.biWidth != image.width() ||
        header.biCompression != BI_RGB)
        return 0;
    const bool topDown = header.biHeight < 0;
    const int64_t height = topDown ? -static_cast<int64_t>(header.biHeight) : header.biHeight;
    if (height != image.height() || start >= static_cast<UINT>(height))
        return 0;
    const UINT count = std::min<UINT>(lines, static_cast<UINT>(height) - start);
    const int64_t stride = (static_cast<int64_t>(image.width()) * bitCount + 31) / 32 * 4;
    const QImage rgb =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_RGB32);
    // The width read once: the rows' stores could alias the image for the compiler, which then
    // calls for it at every pixel.
    const int width = image.width();
    // Row k of the DIB (counted in storage order from start) holds image row y.
    for (UINT k = 0; k < count; ++k) {
        const int64_t dibRow = start + k;
        int y = static_cast<int>(topDown ? dibRow : height - 1 - dibRow);
        if (bitmap->flipped)
            y = static_cast<int>(height) - 1 - y;
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uint8_t* out = static_cast<uint8_t*>(bits) + static_cast<int64_t>(k) * stride;
        if (bitCount == 32) {
            std::memcpy(out, in, static_cast<size_t>(width) * 4);
            continue;
        }
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = static_cast<uint8_t>(qBlue(in[x]));
            out[1] = static_cast<uint8_t>(qGreen(in[x]));
            out[2] = static_cast<uint8_t>(qRed(in[x]));
        }
    }
    return static_cast<int>(count);
}

namespace {

// A large section's pages come from the system as 2 MB pages where it allows them, so that
// drawing over it for the first time takes one fault for each 2 MB rather than each 4 KB: on a
// picture of tens of megabytes those faults cost more than the drawing.
void AskForHugePages(uint8_t* memory, size_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kHugePage - 1);
    // Only a hint: where it is refused, the pages come as before.
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE section, DWORD) {
    if (bits != nullptr)
        *bits = nullptr;
    if (info == nullptr || section != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const int64_t width = header.biWidth;
    const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
    QImage::Format format;
    switch (header.biBitCount) {
    case 16:
        format = QImage::Format_RGB555; // x-5-5-5 words, as a 16-bit BI_RGB DIB holds them
        break;
    case 24:
        format = QImage::Format_BGR888; // blue, green, red bytes
        break;
    case 32:
        format = QImage::Format_RGB32; // blue, green, red and an unused byte
        break;
    default:
        format = QImage::Format_Invalid;
        break;
    }
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB ||
        format == QImage::Format_Invalid || width < 1 || height < 1 || width > 32767 ||
        height > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int64_t stride = (width * header.biBitCount + 31) / 32 * 4;
    // Zeroed pages come from the system untouched until drawn on.
    auto* memory = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride * height), 1));
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    AskForHugePages(memory, static_cast<size_t>(stride * height));
    auto* bitmap = new GdiObject(GdiObject::Bitmap);
    bitmap->dibBits.reset(memory);
    bitmap->image = QImage(memory, static_cast<int>(width), static_cast<int>(height),
                           static_cast<qsizetype>(stride), format);
    bitmap->flipped = header.biHeight > 0;
    if (bits != nullptr)
        *bits = memory;
    return bitmap;
}

BOOL GdiFlush() {
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode) {
    if (dc == nullptr)
        return 0;
    int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Raster operations

// The result of a raster operation's truth table (bits 16-23 of the code) on pattern, source and
// destination, bit by bit: entry (p << 2 | s << 1 | d) says what each combination gives.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (code & (1 << i))
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r & 0xFFFFFF;
}

bool UsesSource(uint8_t code) {
    return (((code >> 2) ^ code) & 0x33) != 0;
}

// A memory DC's bitmap read and written by device pixel.
struct DevicePixels {
    QImage* image = nullptr;
    bool flipped = false;
    explicit DevicePixels(HDC dc)
        : image(BitmapImage(dc)), flipped(image != nullptr && dc->bitmap->flipped) {}
    int Row(int y) const { return flipped ? image->height() - 1 - y : y; }
    QRgb Get(int x, int y) const { return image->pixel(x, Row(y)); }
    void Set(int x, int y, QRgb v) { image->setPixel(x, Row(y), v | 0xFF000000u); }
};

// The device area a blit may reach: the target cut to the device and the clip's box.
QRect VisibleArea(HDC dc, const QRect& target) {
    QRect visible = target.intersected(QRect(QPoint(0, 0), DeviceSize(dc)));
    if (dc->clipped)
        visible = visible.intersected(dc->clip.boundingRect());
    return visible;
}

// The brush's pixels over a device area.
QImage PatternOver(HDC dc, const QRect& area) {
    QImage pattern(area.size(), QImage::Format_RGB32);
    pattern.fill(Qt::black);
    QBrush brush = BrushFor(dc, dc->brush);
    if (brush.style() != Qt::NoBrush) {
        brush.setTransform(brush.transform() *
                           QTransform::fromTranslate(-area.left(), -area.top()));
        QPainter painter(&pattern);
        painter.fillRect(pattern.rect(), brush);
    }
    return pattern;
}

// Combines the device area (already cut to the device) with the source (the area's size; pixels
// with no alpha are left out) and the brush by the raster operation.
bool RopBlit(HDC dc, const QRect& area, const QImage* source, DWORD rop) {
    if (area.isEmpty())
        return true;
    const auto code = static_cast<uint8_t>(rop >> 16);
    QPainter* painter = dc->painter;
    CountPainted(dc, area);
    // What the painter does itself.
    auto withSource = [&](QPainter::CompositionMode mode) {
        if (source == nullptr)
            return false;
        painter->setCompositionMode(mode);
        painter->drawImage(area.topLeft(), *source);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    };
    auto withFill = [&](QPainter::CompositionMode mode, const QBrush& brush) {
        painter->setCompositionMode(mode);
        painter->fillRect(area, brush);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    };
    switch (code) {
    case 0xAA:
        return true; // the destination as it is
    case 0xCC:
        return withSource(QPainter::CompositionMode_SourceOver);
    case 0x33:
        return withSource(QPainter::RasterOp_NotSource);
    case 0x66:
        return withSource(QPainter::RasterOp_SourceXorDestination);
    case 0x88:
        return withSource(QPainter::RasterOp_SourceAndDestination);
    case 0xEE:
        return withSource(QPainter::RasterOp_SourceOrDestination);
    case 0x00:
        return withFill(QPainter::CompositionMode_SourceOver, QBrush(Qt::black));
    case 0xFF:
        return withFill(QPainter::CompositionMode_SourceOver, QBrush(Qt::white));
    case 0x55:
        return withFill(QPainter::RasterOp_NotDestination, QBrush(Qt::black));
    case 0xF0:
        return withFill(QPainter::CompositionMode_SourceOver, BrushFor(dc, dc->brush));
    case 0x5A:
        return withFill(QPainter::RasterOp_SourceXorDestination, BrushFor(dc, dc->brush));
    default:
        break;
    }
    // The rest pixel by pixel, on bitmaps only.
    DevicePixels pixels(dc);
    if (pixels.image == nullptr || (UsesSource(code) && source == nullptr))
        return false;
    const QImage pattern = PatternOver(dc, area);
    const QRegion region = dc->clipped ? dc->clip.intersected(area) : QRegion(area);
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(pattern.constScanLine(y - area.top()));
            const QRgb* s =
                source != nullptr
                    ? reinterpret_cast<const QRgb*>(source->constScanLine(y - area.top()))
                    : nullptr;
            for (int x = r.left(); x <= r.right(); ++x) {
                const int i = x - area.left();
                if (s != nullptr && qAlpha(s[i]) == 0)
                    continue;
                pixels.Set(x, y,
                           Rop3(code, p[i] & 0xFFFFFF, s != nullptr ? s[i] & 0xFFFFFF : 0,
                                pixels.Get(x, y) & 0xFFFFFF));
            }
        }
    return true;
}

// Nearest-pixel sampling of a source rectangle (left, top and size; a negative size mirrors) onto
// a device target, for the part of it that is visible: the visible area's pixels, alpha 0 where
// the source has none. read(x, y) gives a source pixel; the source is width x height.
template <typename Read>
QImage SampleOnto(const QRect& visible, const QRect& target, double sourceLeft, double sourceTop,
                  double sourceWidth, double sourceHeight, int width, int height, Read read) {
    QImage sampled(visible.size(), QImage::Format_ARGB32);
    sampled.fill(0);
    std::vector<int> columns(static_cast<size_t>(visible.width()));
    for (int i = 0; i < visible.width(); ++i) {
        const double u = (visible.left() + i - target.left() + 0.5) / target.width();
        const double x = sourceLeft + u * sourceWidth;
        columns[static_cast<size_t>(i)] = static_cast<int>(std::floor(x));
    }
    for (int j = 0; j < visible.height(); ++j) {
        const double v = (visible.top() + j - target.top() + 0.5) / target.height();
        const int y = static_cast<int>(std::floor(sourceTop + v * sourceHeight));
        if (y < 0 || y >= height)
            continue;
        auto* out = reinterpret_cast<QRgb*>(sampled.scanLine(j));
        for (int i = 0; i < visible.width(); ++i) {
            const int x = columns[static_cast<size_t>(i)];
            if (x >= 0 && x < width)
                out[i] = read(x, y) | 0xFF000000u;
        }
    }
    return sampled;
}

// A DIB's pixels read one at a time: 1, 4, 8, 16, 24 and 32 bits, BI_RGB or BI_BITFIELDS, with
// RGB colours or indexes into the DC's palette.
class DibPixelReader {
public:
    bool Open(HDC dc, const BITMAPINFO* info, const void* bits, UINT usage) {
        const BITMAPINFOHEADER& h = info->bmiHeader;
        m_width = h.biWidth;
        const int64_t height = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
        m_bitCount = h.biBitCount;
        if (h.biSize < sizeof(BITMAPINFOHEADER) || m_width < 1 || m_width > 32767 || height < 1 ||
            height > 32767)
            return false;
        m_height = static_cast<int>(height);
        m_topDown = h.biHeight < 0;
        m_bits = static_cast<const uint8_t*>(bits);
        m_stride = (int64_t{m_width} * m_bitCount + 31) / 32 * 4;
        if (m_bitCount == 1 || m_bitCount == 4 || m_bitCount == 8) {
            if (h.biCompression != BI_RGB)
                return false;
            const uint32_t entries = 1u << m_bitCount;
            const uint32_t count =
                h.biClrUsed != 0 ? std::min<uint32_t>(h.biClrUsed, entries) : entries;
            m_table.assign(entries, qRgb(0, 0, 0));
            const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + h.biSize;
            for (uint32_t i = 0; i < count; ++i) {
                if (usage == DIB_PAL_COLORS) {
                    uint16_t index;
                    std::memcpy(&index, table + 2 * i, 2);
                    const COLORREF c = ResolveColor(dc, 0x01000000u | index);
                    m_table[i] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
                } else {
                    m_table[i] = qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
                }
            }
            return true;
        }
        if (m_bitCount == 24)
            return h.biCompression == BI_RGB;
        if (m_bitCount != 16 && m_bitCount != 32)
            return false;
        if (h.biCompression == BI_BITFIELDS) {
            std::memcpy(m_masks, reinterpret_cast<const uint8_t*>(info) + h.biSize, sizeof m_masks);
        } else if (h.biCompression != BI_RGB) {
            return false;
        } else if (m_bitCount == 16) {
            m_masks[0] = 0x7C00, m_masks[1] = 0x03E0, m_masks[2] = 0x001F;
        } else {
            m_masks[0] = 0xFF0000, m_masks[1] = 0xFF00, m_masks[2] = 0xFF;
        }
        return true;
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // The pixel at (x, y), y counted from the picture's top.
    QRgb At(int x, int y) const {
        const uint8_t* row = m_bits + (m_topDown ? y : m_height - 1 - y) * m_stride;
        switch (m_bitCount) {
        case 1:
            return m_table[(row[x >> 3] >> (7 - (x & 7))) & 1];
        case 4:
            return m_table[(x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4];
        case 8:
            return m_table[row[x]];
        case 24:
            return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        case 16: {
            const uint32_t v = static_cast<uint32_t>(row[2 * x] | row[2 * x + 1] << 8);
            return qRgb(Channel(v, m_masks[0]), Channel(v, m_masks[1]), Channel(v, m_masks[2]));
        }
        default: {
            uint32_t v;
            std::memcpy(&v, row + 4 * int64_t{x}, 4);
            return qRgb(Channel(v, m_masks[0]), Channel(v, m_masks[1]), Channel(v, m_masks[2]));
        }
        }
    }

private:
    static int Channel(uint32_t value, uint32_t mask) {
        if (mask == 0)
            return 0;
        const int shift = __builtin_ctz(mask);
        const uint32_t max = mask >> shift;
        return static_cast<int>(((value & mask) >> shift) * 255 / max);
    }

    const uint8_t* m_bits = nullptr;
    int m_width = 0, m_height = 0, m_bitCount = 0;
    int64_t m_stride = 0;
    bool m_topDown = false;
    uint32_t m_masks[3] = {0, 0, 0};
    std::vector<QRgb> m_table;
};

int DrawDibToDevice(HDC dc, QRect target, QRect source, const BITMAPINFO* info, const void* bits,
                    UINT usage, DWORD rop) {
    DibPixelReader dib;
    if (!Ready(dc) || info == nullptr || bits == nullptr || !dib.Open(dc, info, bits, usage))
        return 0;
    if (target.width() == 0 || target.height() == 0 || source.width() == 0 || source.height() == 0)
        return 0;
    // A negative size on one side only mirrors the picture.
    const bool mirrorX = (target.width() < 0) != (source.width() < 0);
    const bool mirrorY = (target.height() < 0) != (source.height() < 0);
    const QRect dest = target.normalized();
    const QRect from = source.normalized();
    // Source rows are counted from the picture's bottom, as GDI counts them.
    const double top = static_cast<double>(dib.Height()) - from.top() - from.height();
    const double left = from.left();
    const QRect visible =
        VisibleArea(dc, QRect(dest.left(), dest.top(), dest.width(), dest.height()));
    if (visible.isEmpty())
        return 1;
    const QRect oriented(dest.left(), dest.top(), dest.width(), dest.height());
    const QImage sampled =
        SampleOnto(visible, oriented, mirrorX ? left + from.width() : left,
                   mirrorY ? top + from.height() : top, mirrorX ? -from.width() : from.width(),
                   mirrorY ? -from.height() : from.height(), dib.Width(), dib.Height(),
                   [&](int x, int y) { return dib.At(x, y); });
    return RopBlit(dc, visible, &sampled, rop) ? 1 : 0;
}

// The picture pixel (x, y) of a memory DC's bitmap.
QRgb PicturePixel(const QImage& image, bool flipped, int x, int y) {
    return image.pixel(x, flipped ? image.height() - 1 - y : y);
}

} // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
            DWORD rop) {
    return StretchBlt(dest, x, y, width, height, source, xSrc, ySrc, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                int srcWidth, int srcHeight, DWORD rop) {
    if (!Ready(dest))
        return FALSE;
    const auto code = static_cast<uint8_t>(rop >> 16);
    const QPoint a = MapToDevicePoint(dest, x, y);
    const QPoint b = MapToDevicePoint(
        dest, static_cast<int>(std::clamp<int64_t>(int64_t{x} + width, INT32_MIN, INT32_MAX)),
        static_cast<int>(std::clamp<int64_t>(int64_t{y} + height, INT32_MIN, INT32_MAX)));
    const QRect target(a, QSize(b.x() - a.x(), b.y() - a.y()));
    if (!UsesSource(code))
        return RopBlit(dest, VisibleArea(dest, target.normalized()), nullptr, rop) ? TRUE : FALSE;
    if (source == nullptr)
        return FALSE;
    const QPoint sa = MapToDevicePoint(source, xSrc, ySrc);
    const QPoint sb = MapToDevicePoint(
        source,
        static_cast<int>(std::clamp<int64_t>(int64_t{xSrc} + srcWidth, INT32_MIN, INT32_MAX)),
        static_cast<int>(std::clamp<int64_t>(int64_t{ySrc} + srcHeight, INT32_MIN, INT32_MAX)));
    QRect from(sa, QSize(sb.x() - sa.x(), sb.y() - sa.y()));
    if (target.width() == 0 || target.height() == 0 || from.width() == 0 || from.height() == 0)
        return FALSE;
    // The screen's DC reads the root: only the part copied is taken from the display.
    QImage grabbed;
    if (source->screen) {
        const QRect area = from.normalized();
        grabbed = GrabScreenPixels(area);
        if (grabbed.isNull())
            return FALSE;
        from.translate(-area.topLeft());
    }
    QImage* image = source->screen ? &grabbed : BitmapImage(source);
    if (image == nullptr)
        return FALSE;
    const bool flipped = !source->screen && source->bitmap->flipped;
    if (rop == SRCCOPY && target.width() > 0 && target.height() > 0 && from.width() > 0 &&
        from.height() > 0 && !flipped) {
        // The windows' own copies: Qt scales, smoothly when halftoning.
        dest->painter->save();
        dest->painter->setCompositionMode(QPainter::CompositionMode_Source);
        dest->painter->setRenderHint(QPainter::SmoothPixmapTransform,
                                     dest->stretchMode == HALFTONE);
        dest->painter->drawImage(target, *image, from);
        dest->painter->restore();
        CountPainted(dest, target);
        return TRUE;
    }
    const QRect visible = VisibleArea(dest, target.normalized());
    if (visible.isEmpty())
        return TRUE;
    const QRect dn = target.normalized();
    const bool mirrorX = (target.width() < 0) != (from.width() < 0);
    const bool mirrorY = (target.height() < 0) != (from.height() < 0);
    const QRect fn = from.normalized();
    const QImage sampled =
        SampleOnto(visible, dn, mirrorX ? fn.left() + fn.width() : fn.left(),
                   mirrorY ? fn.top() + fn.height() : fn.top(), mirrorX ? -fn.width() : fn.width(),
                   mirrorY ? -fn.height() : fn.height(), image->width(), image->height(),
                   [&](int px, int py) { return PicturePixel(*image, flipped, px, py); });
    return RopBlit(dest, visible, &sampled, rop) ? TRUE : FALSE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    if (!Ready(dc) || UsesSource(static_cast<uint8_t>(rop >> 16)))
        return FALSE;
    const QPoint a = MapToDevicePoint(dc, x, y);
    const QPoint b = MapToDevicePoint(
        dc, static_cast<int>(std::clamp<int64_t>(int64_t{x} + width, INT32_MIN, INT32_MAX)),
        static_cast<int>(std::clamp<int64_t>(int64_t{y} + height, INT32_MIN, INT32_MAX)));
    const QRect target = QRect(a, QSize(b.x() - a.x(), b.y() - a.y())).normalized();
    return RopBlit(dc, VisibleArea(dc, target), nullptr, rop) ? TRUE : FALSE;
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                    int srcWidth, int srcHeight, UINT transparent) {
    QImage* image = BitmapImage(source);
    if (!Ready(dest) || image == nullptr || width <= 0 || height <= 0 || srcWidth <= 0 ||
        srcHeight <= 0)
        return FALSE;
    const QPoint sourceAt = MapToDevicePoint(source, xSrc, ySrc);
    const QImage picture = source->bitmap->flipped ? image->mirrored(false, true) : *image;
    const QRect part = QRect(sourceAt, QSize(srcWidth, srcHeight)) & picture.rect();
    if (part.isEmpty())
        return FALSE;
    QImage keyed = picture.copy(part).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
    for (int row = 0; row < keyed.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int column = 0; column < keyed.width(); ++column)
            if ((line[column] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[column] = 0;
    }
    const QPoint at = MapToDevicePoint(dest, x, y);
    const QRect target(at.x(), at.y(), width * part.width() / srcWidth,
                       height * part.height() / srcHeight);
    dest->painter->save();
    dest->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dest->painter->drawImage(target, keyed);
    dest->painter->restore();
    CountPainted(dest, target);
    return TRUE;
}

BOOL ExtFloodFill(HDC dc, int x, int y, COLORREF color, UINT type) {
    if (!Ready(dc) || (type != FLOODFILLBORDER && type != FLOODFILLSURFACE))
        return FALSE;
    DevicePixels pixels(dc);
    if (pixels.image == nullptr)
        return FALSE;
    const QPoint seed = MapToDevicePoint(dc, x, y);
    const QRect area = VisibleArea(dc, QRect(QPoint(0, 0), DeviceSize(dc)));
    const QRegion allowed = dc->clipped ? dc->clip.intersected(area) : QRegion(area);
    if (!allowed.contains(seed))
        return FALSE;
    const QRgb key = ToQColor(ResolveColor(dc, color)).rgb() & 0xFFFFFF;
    auto fillable = [&](int px, int py) {
        const bool same = (pixels.Get(px, py) & 0xFFFFFF) == key;
        return type == FLOODFILLSURFACE ? same : !same;
    };
    if (!fillable(seed.x(), seed.y()))
        return FALSE;
    // The pixels to fill are found first, span by span, then painted with the brush, so that
    // painting cannot change what is found. A seed is kept per run of fillable pixels next to a
    // span, not per pixel.
    const int width = area.width(), height = area.height();
    std::vector<bool> reached(static_cast<size_t>(width) * height, false);
    auto index = [&](int px, int py) {
        return static_cast<size_t>(py - area.top()) * width + (px - area.left());
    };
    auto open = [&](int px, int py) {
        return !reached[index(px, py)] && allowed.contains(QPoint(px, py)) && fillable(px, py);
    };
    std::vector<QPoint> seeds{seed};
    std::vector<QRect> spans;
    while (!seeds.empty()) {
        const QPoint p = seeds.back();
        seeds.pop_back();
        if (!open(p.x(), p.y()))
            continue;
        int left = p.x(), right = p.x();
        while (left > area.left() && open(left - 1, p.y()))
            --left;
        while (right < area.right() && open(right + 1, p.y()))
            ++right;
        for (int i = left; i <= right; ++i)
            reached[index(i, p.y())] = true;
        spans.emplace_back(QPoint(left, p.y()), QPoint(right, p.y()));
        for (int dy : {-1, 1}) {
            const int ny = p.y() + dy;
            if (ny < area.top() || ny > area.bottom())
                continue;
            for (int i = left; i <= right; ++i)
                if (open(i, ny) && (i == left || !open(i - 1, ny)))
                    seeds.emplace_back(i, ny);
        }
    }
    const QBrush brush = BrushFor(dc, dc->brush);
    for (const QRect& span : spans) {
        dc->painter->fillRect(span, brush);
        dc->painted += span.width();
    }
    return TRUE;
}
