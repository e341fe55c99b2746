// GDI over QPainter. Memory device contexts draw into the 32-bit image of the bitmap selected
// into them; window device contexts draw with the painter of the widget's paint event.
#include "platform/framework/WinGdi.h"

#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WindowSystem.h"
#include "platform/win32/WinError.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QRegion>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A font's Qt face and metrics, made from its LOGFONT once: looking the face up again for every
// piece of text costs more than drawing it.
struct FontFace {
    explicit FontFace(const QFont& f)
        : font(f), metrics(f),
          plainFixedPitch(QFontInfo(f).fixedPitch() && !f.underline() && !f.strikeOut()) {}
    QFont font;
    QFontMetrics metrics;
    // A fixed-pitch face without lines: printable ASCII text in it is its glyphs side by side at
    // their advances, which the face gives without shaping the text (see ExtTextOut).
    bool plainFixedPitch;
    // The face's glyph tables, made on the user-interface thread on first use there (Qt's font
    // engines belong to the thread that made them).
    mutable QRawFont raw;
};

struct GdiObject {
    enum Kind { Brush, Pen, Font, Bitmap, Palette, Region };
    explicit GdiObject(Kind k) : kind(k) {}
    Kind kind;
    bool stock = false;
    COLORREF color = 0;
    int style = 0;
    int width = 1;
    LOGFONT font = {};
    std::once_flag faceMade; // a font's face is made on first use, once even when shared
    std::optional<FontFace> face;
    QImage image;
    std::vector<PALETTEENTRY> entries;
    QRegion region;
};

struct IconObject {
    QImage image;
    QPoint hotSpot;
    bool shared = false;
};

namespace {

struct DcState {
    COLORREF background;
    COLORREF text;
    int backgroundMode;
    HBRUSH brush;
    HPEN pen;
    HFONT font;
};

} // namespace

struct DeviceContext {
    QPainter* painter = nullptr;
    bool ownsPainter = false;
    QPaintDevice* device = nullptr;
    bool memory = false;
    HBITMAP bitmap = nullptr;
    COLORREF background = RGB(255, 255, 255);
    COLORREF text = RGB(0, 0, 0);
    int backgroundMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    HPALETTE palette = nullptr;
    QPoint position;
    QPoint viewport;
    std::vector<DcState> saved;
};

namespace {

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
COLORREF FromQRgb(QRgb c) {
    return RGB(qRed(c), qGreen(c), qBlue(c));
}
QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

GdiObject* MakeStock(GdiObject::Kind kind, COLORREF color, int style) {
    auto* object = new GdiObject(kind);
    object->stock = true;
    object->color = color;
    object->style = style;
    return object;
}

HFONT DefaultFont() {
    static GdiObject* font = [] {
        GdiObject* object = MakeStock(GdiObject::Font, 0, 0);
        object->font.lfHeight = -11;
        object->font.lfWeight = FW_NORMAL;
        std::strcpy(object->font.lfFaceName, "DejaVu Sans");
        return object;
    }();
    return font;
}

HBITMAP DefaultBitmap() {
    static GdiObject* bitmap = [] {
        GdiObject* object = MakeStock(GdiObject::Bitmap, 0, 0);
        object->image = QImage(1, 1, QImage::Format_RGB32);
        object->image.fill(Qt::black);
        return object;
    }();
    return bitmap;
}

// The LOGFONT never changes after the font is made, so its face is kept with it.
const FontFace& FaceOf(HFONT handle) {
    GdiObject* object = handle != nullptr ? handle : DefaultFont();
    std::call_once(object->faceMade, [object] {
        const LOGFONT& lf = object->font;
        QFont font(QString::fromUtf8(lf.lfFaceName[0] != '\0' ? lf.lfFaceName : "DejaVu Sans"));
        int height = lf.lfHeight != 0 ? (lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight * 3 / 4) : 11;
        font.setPixelSize(std::max(height, 1));
        font.setBold(lf.lfWeight >= FW_BOLD);
        font.setItalic(lf.lfItalic != 0);
        font.setUnderline(lf.lfUnderline != 0);
        font.setStrikeOut(lf.lfStrikeOut != 0);
        object->face.emplace(font);
    });
    return *object->face;
}

bool Ready(HDC dc) {
    return dc != nullptr && dc->painter != nullptr && dc->painter->isActive();
}

void Fill(HDC dc, const QRect& rect, COLORREF color) {
    if (Ready(dc) && !rect.isEmpty())
        dc->painter->fillRect(rect, ToQColor(color));
}

// The pixel the position reads, for memory device contexts.
QImage* BitmapImage(HDC dc) {
    if (dc == nullptr || !dc->memory || dc->bitmap == nullptr)
        return nullptr;
    return &dc->bitmap->image;
}

void BeginOnBitmap(HDC dc) {
    if (dc->painter != nullptr) {
        dc->painter->end();
        delete dc->painter;
        dc->painter = nullptr;
    }
    dc->painter = new QPainter(&dc->bitmap->image);
    dc->ownsPainter = true;
    dc->device = &dc->bitmap->image;
    dc->painter->setRenderHint(QPainter::Antialiasing, false);
}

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

// Converts a DIB (header, colour table, rows) to a 32-bit image, into reuse when it is given
// and has the size already; a null image when the layout is not one a DIB can have or the rows
// would run past what the header says.
QImage ImageFromDib(const BITMAPINFOHEADER* header, const void* bits, const RGBQUAD* colors,
                    QImage* reuse = nullptr) {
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

} // namespace

// ---------------------------------------------------------------------------------------------

HDC CreatePainterDC(QPainter* painter, QPaintDevice* device) {
    auto* dc = new DeviceContext;
    dc->painter = painter;
    dc->ownsPainter = true;
    dc->device = device;
    dc->font = DefaultFont();
    dc->brush = GetStockObject(WHITE_BRUSH);
    dc->pen = GetStockObject(BLACK_PEN);
    painter->setRenderHint(QPainter::Antialiasing, false);
    return dc;
}

void DeletePainterDC(HDC dc) {
    DeleteDC(dc);
}

COLORREF GetSysColor(int index) {
    switch (index) {
    case COLOR_SCROLLBAR:
        return RGB(200, 200, 200);
    case COLOR_BACKGROUND:
        return RGB(0, 0, 0);
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
        return RGB(100, 100, 100);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
        return RGB(0, 120, 215);
    case COLOR_BTNFACE:
        return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
        return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_3DDKSHADOW:
        return RGB(105, 105, 105);
    case COLOR_3DLIGHT:
        return RGB(227, 227, 227);
    case COLOR_HOTLIGHT:
        return RGB(0, 102, 204);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    }
    return RGB(0, 0, 0);
}

HBRUSH GetSysColorBrush(int index) {
    static GdiObject* brushes[32] = {};
    if (index < 0 || index >= 32)
        return nullptr;
    if (brushes[index] == nullptr)
        brushes[index] = MakeStock(GdiObject::Brush, GetSysColor(index), BS_SOLID);
    return brushes[index];
}

HGDIOBJ GetStockObject(int index) {
    static GdiObject* objects[] = {
        MakeStock(GdiObject::Brush, RGB(255, 255, 255), BS_SOLID),
        MakeStock(GdiObject::Brush, RGB(192, 192, 192), BS_SOLID),
        MakeStock(GdiObject::Brush, RGB(128, 128, 128), BS_SOLID),
        MakeStock(GdiObject::Brush, RGB(64, 64, 64), BS_SOLID),
        MakeStock(GdiObject::Brush, RGB(0, 0, 0), BS_SOLID),
        MakeStock(GdiObject::Brush, 0, BS_NULL),
        MakeStock(GdiObject::Pen, RGB(255, 255, 255), PS_SOLID),
        MakeStock(GdiObject::Pen, RGB(0, 0, 0), PS_SOLID),
        MakeStock(GdiObject::Pen, 0, PS_NULL),
    };
    if (index >= 0 && index < static_cast<int>(std::size(objects)))
        return objects[index];
    if (index == DEFAULT_GUI_FONT)
        return DefaultFont();
    return nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* brush = new GdiObject(GdiObject::Brush);
    brush->color = color;
    brush->style = BS_SOLID;
    return brush;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* logBrush) {
    if (logBrush == nullptr || (logBrush->lbStyle != BS_SOLID && logBrush->lbStyle != BS_NULL))
        return nullptr;
    auto* brush = new GdiObject(GdiObject::Brush);
    brush->color = logBrush->lbColor;
    brush->style = static_cast<int>(logBrush->lbStyle);
    return brush;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto* pen = new GdiObject(GdiObject::Pen);
    pen->style = style;
    pen->width = std::max(width, 1);
    pen->color = color;
    return pen;
}

HFONT CreateFontIndirect(const LOGFONT* logFont) {
    if (logFont == nullptr)
        return nullptr;
    auto* font = new GdiObject(GdiObject::Font);
    font->font = *logFont;
    font->font.lfFaceName[sizeof font->font.lfFaceName - 1] = '\0';
    return font;
}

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
                      UINT, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    if (!Ready(dc) || info == nullptr)
        return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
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
        static std::vector<QRgb> converted;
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
    static QImage scratch;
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
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT,
                  DWORD rop) {
    if (!Ready(dc) || info == nullptr || rop != SRCCOPY || destWidth <= 0 || destHeight <= 0 ||
        srcWidth <= 0 || srcHeight <= 0)
        return 0;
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
    // Row k of the DIB (counted in storage order from start) holds image row y.
    for (UINT k = 0; k < count; ++k) {
        const int64_t dibRow = start + k;
        const int y = static_cast<int>(topDown ? dibRow : height - 1 - dibRow);
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uint8_t* out = static_cast<uint8_t*>(bits) + static_cast<int64_t>(k) * stride;
        if (bitCount == 32) {
            std::memcpy(out, in, static_cast<size_t>(image.width()) * 4);
            continue;
        }
        for (int x = 0; x < image.width(); ++x, out += 3) {
            out[0] = static_cast<uint8_t>(qBlue(in[x]));
            out[1] = static_cast<uint8_t>(qGreen(in[x]));
            out[2] = static_cast<uint8_t>(qRed(in[x]));
        }
    }
    return static_cast<int>(count);
}

HPALETTE CreatePalette(const LOGPALETTE* logPalette) {
    if (logPalette == nullptr || logPalette->palNumEntries == 0)
        return nullptr;
    auto* palette = new GdiObject(GdiObject::Palette);
    palette->entries.assign(logPalette->palPalEntry,
                            logPalette->palPalEntry + logPalette->palNumEntries);
    return palette;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
    if (palette == nullptr || palette->kind != GdiObject::Palette)
        return 0;
    if (entries == nullptr)
        return static_cast<UINT>(palette->entries.size());
    UINT n = 0;
    for (UINT i = start; i < palette->entries.size() && n < count; ++i, ++n)
        entries[n] = palette->entries[i];
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    if (palette == nullptr || palette->kind != GdiObject::Palette || entries == nullptr)
        return 0;
    UINT n = 0;
    for (UINT i = start; i < palette->entries.size() && n < count; ++i, ++n)
        palette->entries[i] = entries[n];
    return n;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    if (dc == nullptr)
        return nullptr;
    HPALETTE previous = dc->palette;
    dc->palette = palette;
    return previous;
}

// A 32-bit display maps every colour itself: realising changes no entry.
UINT RealizePalette(HDC) {
    return 0;
}

int GetObject(HGDIOBJ object, int size, LPVOID buffer) {
    if (object == nullptr)
        return 0;
    switch (object->kind) {
    case GdiObject::Bitmap: {
        if (buffer == nullptr)
            return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        BITMAP bitmap = {
            0,      object->image.width(), object->image.height(), object->image.width() * 4, 1, 32,
            nullptr};
        std::memcpy(buffer, &bitmap, sizeof bitmap);
        return sizeof(BITMAP);
    }
    case GdiObject::Palette:
        if (buffer != nullptr && size >= 2) {
            WORD count = static_cast<WORD>(object->entries.size());
            std::memcpy(buffer, &count, 2);
        }
        return 2;
    case GdiObject::Font:
        if (buffer == nullptr)
            return sizeof(LOGFONT);
        if (size < static_cast<int>(sizeof(LOGFONT)))
            return 0;
        std::memcpy(buffer, &object->font, sizeof(LOGFONT));
        return sizeof(LOGFONT);
    case GdiObject::Brush: {
        if (buffer == nullptr)
            return sizeof(LOGBRUSH);
        LOGBRUSH brush = {static_cast<UINT>(object->style), object->color, 0};
        std::memcpy(buffer, &brush, std::min<size_t>(sizeof brush, static_cast<size_t>(size)));
        return sizeof(LOGBRUSH);
    }
    case GdiObject::Pen:
    case GdiObject::Region:
        return 0;
    }
    return 0;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr)
        return FALSE;
    if (!object->stock)
        delete object;
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr)
        return nullptr;
    if (object == nullptr) {
        // Taking the bitmap out of a memory DC (the framework's own use when releasing one).
        HBITMAP previous = dc->bitmap;
        if (dc->memory && dc->painter != nullptr) {
            dc->painter->end();
            delete dc->painter;
            dc->painter = nullptr;
        }
        dc->bitmap = nullptr;
        return previous;
    }
    HGDIOBJ previous = nullptr;
    switch (object->kind) {
    case GdiObject::Brush:
        previous = dc->brush;
        dc->brush = object;
        break;
    case GdiObject::Pen:
        previous = dc->pen;
        dc->pen = object;
        break;
    case GdiObject::Font:
        previous = dc->font;
        dc->font = object;
        if (Ready(dc))
            dc->painter->setFont(FaceOf(object).font);
        break;
    case GdiObject::Bitmap:
        if (!dc->memory)
            return nullptr;
        previous = dc->bitmap;
        dc->bitmap = object;
        BeginOnBitmap(dc);
        dc->painter->setFont(FaceOf(dc->font).font);
        break;
    case GdiObject::Palette:
        return SelectPalette(dc, object, FALSE);
    case GdiObject::Region:
        if (Ready(dc))
            dc->painter->setClipRegion(object->region);
        return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(SIMPLEREGION));
    }
    return previous;
}

HDC CreateCompatibleDC(HDC) {
    auto* dc = new DeviceContext;
    dc->memory = true;
    dc->font = DefaultFont();
    dc->brush = GetStockObject(WHITE_BRUSH);
    dc->pen = GetStockObject(BLACK_PEN);
    dc->bitmap = DefaultBitmap();
    return dc;
}

BOOL DeleteDC(HDC dc) {
    if (dc == nullptr)
        return FALSE;
    if (dc->painter != nullptr && dc->ownsPainter) {
        if (dc->painter->isActive())
            dc->painter->end();
        delete dc->painter;
    }
    delete dc;
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    switch (index) {
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return 0;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case HORZRES:
    case VERTRES:
        if (dc != nullptr && dc->device != nullptr)
            return index == HORZRES ? dc->device->width() : dc->device->height();
        return 0;
    }
    return 0;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (dc == nullptr)
        return CLR_INVALID;
    COLORREF previous = dc->background;
    dc->background = color;
    return previous;
}

COLORREF GetBkColor(HDC dc) {
    return dc != nullptr ? dc->background : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
    if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int previous = dc->backgroundMode;
    dc->backgroundMode = mode;
    return previous;
}

int GetBkMode(HDC dc) {
    return dc != nullptr ? dc->backgroundMode : 0;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    if (dc == nullptr)
        return CLR_INVALID;
    COLORREF previous = dc->text;
    dc->text = color;
    return previous;
}

COLORREF GetTextColor(HDC dc) {
    return dc != nullptr ? dc->text : CLR_INVALID;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    QImage* image = BitmapImage(dc);
    if (image == nullptr || !image->valid(x, y))
        return CLR_INVALID;
    return FromQRgb(image->pixel(x, y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    if (!Ready(dc))
        return CLR_INVALID;
    dc->painter->fillRect(QRect(x, y, 1, 1), ToQColor(color));
    return color;
}

namespace {

// The glyphs of text in a plain fixed-pitch face, placed at the face's advances: the glyphs and
// places shaping gives such a face, at a fraction of its cost (views of many rows, such as the hex
// view, draw a page of text at every scroll). Only printable ASCII whose every character the face
// has, and only on the user-interface thread; false leaves the text to the shaper. *width is the
// text's advance.
bool PlainGlyphRun(const FontFace& face, const QString& text, QGlyphRun* run, qreal* width) {
    if (!face.plainFixedPitch || text.isEmpty() || QCoreApplication::instance() == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    if (!face.raw.isValid()) {
        face.raw = QRawFont::fromFont(face.font);
        if (!face.raw.isValid())
            return false;
    }
    int count = static_cast<int>(text.size());
    QList<quint32> glyphs(count);
    if (!face.raw.glyphIndexesForChars(text.constData(), count, glyphs.data(), &count) ||
        count != text.size())
        return false;
    for (quint32 glyph : glyphs)
        if (glyph == 0)
            return false;
    QList<QPointF> positions(count);
    if (!face.raw.advancesForGlyphIndexes(glyphs.constData(), positions.data(), count))
        return false;
    // The advances become the places, each the sum of those before it.
    qreal x = 0;
    for (QPointF& position : positions) {
        const qreal advance = position.x();
        position = QPointF(x, 0);
        x += advance;
    }
    run->setRawFont(face.raw);
    run->setGlyphIndexes(glyphs);
    run->setPositions(positions);
    *width = x;
    return true;
}

} // namespace

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                const int*) {
    if (!Ready(dc))
        return FALSE;
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr)
        Fill(dc, ToQRect(*rect), dc->background);
    if (text == nullptr || count == 0)
        return TRUE;
    QString string = QString::fromUtf8(text, static_cast<qsizetype>(count));
    const FontFace& face = FaceOf(dc->font);
    QPainter* painter = dc->painter;
    // Only a clip needs putting back afterwards; the painter's font is the selected font's (set
    // by SelectObject) and its pen is set by every call that draws with one.
    const bool clipped = (options & ETO_CLIPPED) != 0 && rect != nullptr;
    if (clipped) {
        painter->save();
        painter->setClipRect(ToQRect(*rect), Qt::IntersectClip);
    }
    if (painter->font() != face.font)
        painter->setFont(face.font);
    QGlyphRun run;
    qreal advance = 0;
    const bool glyphs = PlainGlyphRun(face, string, &run, &advance);
    const int width = glyphs ? qRound(advance) : face.metrics.horizontalAdvance(string);
    if (dc->backgroundMode == OPAQUE)
        painter->fillRect(QRect(x, y, width, face.metrics.height()), ToQColor(dc->background));
    painter->setPen(ToQColor(dc->text));
    if (glyphs)
        painter->drawGlyphRun(QPointF(x, y + face.metrics.ascent()), run);
    else
        painter->drawText(x, y + face.metrics.ascent(), string);
    if (clipped)
        painter->restore();
    return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) {
    if (count < 0)
        count = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
    return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

int DrawText(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
    if (dc == nullptr || text == nullptr || rect == nullptr)
        return 0;
    QString string = count < 0 ? QString::fromUtf8(text) : QString::fromUtf8(text, count);
    const FontFace& face = FaceOf(dc->font);
    const QFontMetrics& metrics = face.metrics;
    int flags = 0;
    flags |= (format & DT_CENTER)  ? Qt::AlignHCenter
             : (format & DT_RIGHT) ? Qt::AlignRight
                                   : Qt::AlignLeft;
    if (format & DT_SINGLELINE)
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
    else
        flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if ((format & DT_NOPREFIX) == 0)
        flags |= Qt::TextShowMnemonic;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    QRect box = ToQRect(*rect);
    if (format & DT_END_ELLIPSIS)
        string = metrics.elidedText(string, Qt::ElideRight, box.width());
    QRect bounds = metrics.boundingRect(box, flags, string);
    if (format & DT_CALCRECT) {
        rect->right = rect->left + bounds.width();
        rect->bottom = rect->top + bounds.height();
        return bounds.height();
    }
    if (!Ready(dc))
        return 0;
    dc->painter->save();
    dc->painter->setFont(face.font);
    if (dc->backgroundMode == OPAQUE)
        dc->painter->fillRect(bounds.intersected(box), ToQColor(dc->background));
    dc->painter->setPen(ToQColor(dc->text));
    dc->painter->drawText(box, flags, string);
    dc->painter->restore();
    return bounds.height();
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size) {
    if (dc == nullptr || text == nullptr || size == nullptr || count < 0)
        return FALSE;
    const QFontMetrics& metrics = FaceOf(dc->font).metrics;
    QString string = QString::fromUtf8(text, count);
    *size = SIZE{metrics.horizontalAdvance(string), metrics.height()};
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (dc == nullptr || rect == nullptr || brush == nullptr || brush->kind != GdiObject::Brush)
        return 0;
    if (brush->style != BS_NULL)
        Fill(dc, ToQRect(*rect), brush->color);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (dc == nullptr || rect == nullptr || brush == nullptr || brush->style == BS_NULL)
        return 0;
    QRect r = ToQRect(*rect);
    if (r.isEmpty())
        return 1;
    Fill(dc, QRect(r.left(), r.top(), r.width(), 1), brush->color);
    Fill(dc, QRect(r.left(), r.bottom(), r.width(), 1), brush->color);
    Fill(dc, QRect(r.left(), r.top(), 1, r.height()), brush->color);
    Fill(dc, QRect(r.right(), r.top(), 1, r.height()), brush->color);
    return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!Ready(dc))
        return FALSE;
    QRect r(left, top, right - left, bottom - top);
    if (r.isEmpty())
        return TRUE;
    int penWidth = dc->pen != nullptr && dc->pen->style != PS_NULL ? dc->pen->width : 0;
    if (dc->brush != nullptr && dc->brush->style != BS_NULL)
        Fill(dc, r.adjusted(penWidth, penWidth, -penWidth, -penWidth), dc->brush->color);
    if (penWidth > 0) {
        COLORREF c = dc->pen->color;
        Fill(dc, QRect(r.left(), r.top(), r.width(), penWidth), c);
        Fill(dc, QRect(r.left(), r.bottom() - penWidth + 1, r.width(), penWidth), c);
        Fill(dc, QRect(r.left(), r.top(), penWidth, r.height()), c);
        Fill(dc, QRect(r.right() - penWidth + 1, r.top(), penWidth, r.height()), c);
    }
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (!Ready(dc))
        return FALSE;
    dc->painter->save();
    if (dc->brush != nullptr && dc->brush->style != BS_NULL)
        dc->painter->setBrush(ToQColor(dc->brush->color));
    else
        dc->painter->setBrush(Qt::NoBrush);
    if (dc->pen != nullptr && dc->pen->style != PS_NULL)
        dc->painter->setPen(QPen(ToQColor(dc->pen->color), dc->pen->width));
    else
        dc->painter->setPen(Qt::NoPen);
    dc->painter->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
    dc->painter->restore();
    return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = POINT{dc->position.x(), dc->position.y()};
    dc->position = QPoint(x, y);
    return TRUE;
}

namespace {

// The pixels of a thin solid line from `from` to `to`, the end point left out as GDI does, filled
// in runs. Qt's thin lines leave out whichever end lies rightmost (or lowest), so a line drawn
// leftwards or upwards would lose its start and keep its end.
void ThinLine(HDC dc, QPoint from, QPoint to, const QColor& color) {
    const int dx = std::abs(to.x() - from.x());
    const int dy = -std::abs(to.y() - from.y());
    const int sx = from.x() < to.x() ? 1 : -1;
    const int sy = from.y() < to.y() ? 1 : -1;
    int error = dx + dy;
    QRect run(from, QSize(1, 1));
    for (QPoint p = from; p != to;) {
        const int doubled = 2 * error;
        if (doubled >= dy) {
            error += dy;
            p.rx() += sx;
        }
        if (doubled <= dx) {
            error += dx;
            p.ry() += sy;
        }
        const bool extendsRow = run.height() == 1 && p.y() == run.top() &&
                                (p.x() == run.left() - 1 || p.x() == run.right() + 1);
        const bool extendsColumn = run.width() == 1 && p.x() == run.left() &&
                                   (p.y() == run.top() - 1 || p.y() == run.bottom() + 1);
        if (p == to || !(extendsRow || extendsColumn)) {
            dc->painter->fillRect(run, color);
            run = QRect(p, QSize(1, 1));
        } else {
            run |= QRect(p, QSize(1, 1));
        }
    }
}

} // namespace

BOOL LineTo(HDC dc, int x, int y) {
    if (!Ready(dc))
        return FALSE;
    QPoint from = dc->position;
    QPoint to(x, y);
    dc->position = to;
    if (dc->pen == nullptr || dc->pen->style == PS_NULL || from == to)
        return TRUE;
    if (dc->pen->style == PS_SOLID && dc->pen->width <= 1) {
        ThinLine(dc, from, to, ToQColor(dc->pen->color));
        return TRUE;
    }
    // A wide line with a flat cap stops at the end point's edge whichever way it runs.
    dc->painter->save();
    QPen pen(ToQColor(dc->pen->color), dc->pen->width);
    pen.setCapStyle(Qt::FlatCap);
    if (dc->pen->style == PS_DASH)
        pen.setStyle(Qt::DashLine);
    else if (dc->pen->style == PS_DOT)
        pen.setStyle(Qt::DotLine);
    dc->painter->setPen(pen);
    dc->painter->drawLine(from, to);
    dc->painter->restore();
    return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
            DWORD rop) {
    return StretchBlt(dest, x, y, width, height, source, xSrc, ySrc, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                int srcWidth, int srcHeight, DWORD rop) {
    QImage* image = BitmapImage(source);
    if (!Ready(dest) || image == nullptr || rop != SRCCOPY)
        return FALSE;
    dest->painter->save();
    dest->painter->setCompositionMode(QPainter::CompositionMode_Source);
    dest->painter->setRenderHint(QPainter::SmoothPixmapTransform, dest->stretchMode == HALFTONE);
    dest->painter->drawImage(QRect(x, y, width, height), *image,
                             QRect(xSrc, ySrc, srcWidth, srcHeight));
    dest->painter->restore();
    return TRUE;
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                    int srcWidth, int srcHeight, UINT transparent) {
    QImage* image = BitmapImage(source);
    if (!Ready(dest) || image == nullptr || width <= 0 || height <= 0)
        return FALSE;
    const QRect part = QRect(xSrc, ySrc, srcWidth, srcHeight) & image->rect();
    if (part.isEmpty())
        return FALSE;
    QImage keyed = image->copy(part).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(GetRValue(transparent), GetGValue(transparent), GetBValue(transparent));
    for (int row = 0; row < keyed.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int column = 0; column < keyed.width(); ++column)
            if ((line[column] & 0xFFFFFF) == (key & 0xFFFFFF))
                line[column] = 0;
    }
    dest->painter->save();
    dest->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dest->painter->drawImage(
        QRect(x, y, width * part.width() / srcWidth, height * part.height() / srcHeight), keyed);
    dest->painter->restore();
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode) {
    if (dc == nullptr)
        return 0;
    int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

int GetClipBox(HDC dc, RECT* rect) {
    if (dc == nullptr || rect == nullptr)
        return 0;
    QRect box;
    if (Ready(dc) && dc->painter->hasClipping())
        box = dc->painter->clipBoundingRect().toAlignedRect();
    else if (dc->device != nullptr)
        box = QRect(0, 0, dc->device->width(), dc->device->height());
    *rect = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    return box.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (!Ready(dc))
        return 0;
    dc->painter->setClipRect(QRect(left, top, right - left, bottom - top), Qt::IntersectClip);
    return SIMPLEREGION;
}

int SaveDC(HDC dc) {
    if (dc == nullptr)
        return 0;
    dc->saved.push_back(
        DcState{dc->background, dc->text, dc->backgroundMode, dc->brush, dc->pen, dc->font});
    if (Ready(dc))
        dc->painter->save();
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    if (dc == nullptr || dc->saved.empty())
        return FALSE;
    if (saved < 0)
        saved = static_cast<int>(dc->saved.size()) + saved + 1;
    if (saved < 1 || saved > static_cast<int>(dc->saved.size()))
        return FALSE;
    while (static_cast<int>(dc->saved.size()) >= saved) {
        DcState state = dc->saved.back();
        dc->saved.pop_back();
        dc->background = state.background;
        dc->text = state.text;
        dc->backgroundMode = state.backgroundMode;
        dc->brush = state.brush;
        dc->pen = state.pen;
        dc->font = state.font;
        if (Ready(dc))
            dc->painter->restore();
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Icons and cursors

namespace {

// Reads the largest image of an .ico or .cur file image: a DIB entry with its AND mask (32-bit
// entries carry their own alpha).
IconObject* IconFromFileImage(const uint8_t* data, size_t size, bool cursor) {
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(data[o] | (data[o + 1] << 8)); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    if (data == nullptr || size < 6 || u16(0) != 0 || u16(2) != (cursor ? 2u : 1u))
        return nullptr;
    uint32_t count = u16(4);
    if (count == 0 || 6 + static_cast<size_t>(count) * 16 > size)
        return nullptr;
    size_t best = 0;
    int bestArea = -1;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = 6 + i * 16;
        int w = data[entry] == 0 ? 256 : data[entry];
        int h = data[entry + 1] == 0 ? 256 : data[entry + 1];
        if (w * h > bestArea) {
            bestArea = w * h;
            best = entry;
        }
    }
    uint32_t bytes = u32(best + 8);
    uint32_t offset = u32(best + 12);
    if (offset > size || bytes > size - offset || bytes < sizeof(BITMAPINFOHEADER))
        return nullptr;
    BITMAPINFOHEADER header;
    std::memcpy(&header, data + offset, sizeof header);
    if (header.biSize != 40 || header.biWidth <= 0 || header.biHeight <= 0 ||
        header.biWidth > 256 || header.biHeight > 512)
        return nullptr;
    int width = header.biWidth;
    int height = header.biHeight / 2;
    uint32_t colorCount = header.biBitCount <= 8
                              ? (header.biClrUsed != 0 ? header.biClrUsed : 1u << header.biBitCount)
                              : 0;
    size_t colorBytes = static_cast<size_t>(colorCount) * 4;
    size_t xorRow = ((static_cast<size_t>(width) * header.biBitCount + 31) / 32) * 4;
    size_t andRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
    size_t needed = 40 + colorBytes + xorRow * height + andRow * height;
    if (needed > bytes)
        return nullptr;
    const uint8_t* colorTable = data + offset + 40;
    const uint8_t* xorBits = colorTable + colorBytes;
    const uint8_t* andBits = xorBits + xorRow * height;
    BITMAPINFOHEADER colourHeader = header;
    colourHeader.biHeight = height;
    QImage colour =
        ImageFromDib(&colourHeader, xorBits, reinterpret_cast<const RGBQUAD*>(colorTable));
    if (colour.isNull())
        return nullptr;
    QImage image = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const uint8_t* mask = andBits + (height - 1 - y) * andRow;
        const uint8_t* xorLine = xorBits + (height - 1 - y) * xorRow;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            bool transparent = ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
            int alpha = header.biBitCount == 32 ? xorLine[x * 4 + 3] : 255;
            out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), transparent ? 0 : alpha);
        }
    }
    auto* icon = new IconObject;
    icon->image = image;
    if (cursor)
        icon->hotSpot = QPoint(static_cast<int>(u16(best + 4)), static_cast<int>(u16(best + 6)));
    return icon;
}

} // namespace

HICON IconFromResourceBlob(const uint8_t* data, size_t size, bool cursor) {
    return IconFromFileImage(data, size, cursor);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT) {
    if (!Ready(dc) || icon == nullptr)
        return FALSE;
    if (width <= 0)
        width = icon->image.width();
    if (height <= 0)
        height = icon->image.height();
    dc->painter->drawImage(QRect(x, y, width, height), icon->image);
    return TRUE;
}

QCursor CursorFromIcon(HICON icon) {
    if (icon == nullptr || icon->image.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(QPixmap::fromImage(icon->image), icon->hotSpot.x(), icon->hotSpot.y());
}

BOOL DestroyIcon(HICON icon) {
    if (icon == nullptr)
        return FALSE;
    if (!icon->shared)
        delete icon;
    return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
    return DestroyIcon(cursor);
}

BOOL GetIconHotSpot(HICON icon, POINT* hotSpot) {
    if (icon == nullptr || hotSpot == nullptr)
        return FALSE;
    *hotSpot = POINT{icon->hotSpot.x(), icon->hotSpot.y()};
    return TRUE;
}

HICON SharedSystemCursor(LPCSTR name) {
    static IconObject arrow{QImage(32, 32, QImage::Format_ARGB32), QPoint(0, 0), true};
    static IconObject beam{QImage(32, 32, QImage::Format_ARGB32), QPoint(16, 16), true};
    static IconObject wait{QImage(32, 32, QImage::Format_ARGB32), QPoint(16, 16), true};
    static IconObject hand{QImage(32, 32, QImage::Format_ARGB32), QPoint(6, 0), true};
    if (name == IDC_IBEAM)
        return &beam;
    if (name == IDC_WAIT)
        return &wait;
    if (name == IDC_HAND)
        return &hand;
    return &arrow;
}

// ---------------------------------------------------------------------------------------------
// Rectangles

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (rect == nullptr)
        return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) {
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL IsRectEmpty(const RECT* rect) {
    return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    return rect != nullptr && point.x >= rect->left && point.x < rect->right &&
           point.y >= rect->top && point.y < rect->bottom;
}

BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
    if (result == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    RECT r = {std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
              std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        SetRectEmpty(result);
        return FALSE;
    }
    *result = r;
    return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top &&
           a->right == b->right && a->bottom == b->bottom;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    // Rounds halves away from zero, as the Windows function does.
    int64_t product = static_cast<int64_t>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    int64_t magnitude = product < 0 ? -product : product;
    int64_t divisor = denominator < 0 ? -static_cast<int64_t>(denominator) : denominator;
    int64_t result = (magnitude + divisor / 2) / divisor;
    if (result > INT32_MAX)
        return -1;
    return static_cast<int>(negative ? -result : result);
}

// ---------------------------------------------------------------------------------------------
// Regions and the viewport

namespace {

HRGN MakeRegion(const QRegion& region) {
    auto* object = new GdiObject(GdiObject::Region);
    object->region = region;
    return object;
}

int RegionKind(const QRegion& region) {
    return region.isEmpty() ? NULLREGION : region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return MakeRegion(QRegion(QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                                    QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1))));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    return MakeRegion(QRegion(QRect(left, top, right - left, bottom - top), QRegion::Ellipse));
}

BOOL PtInRegion(HRGN region, int x, int y) {
    return region != nullptr && region->kind == GdiObject::Region &&
           region->region.contains(QPoint(x, y));
}

int GetRgnBox(HRGN region, RECT* box) {
    if (region == nullptr || region->kind != GdiObject::Region || box == nullptr)
        return 0;
    QRect r = region->region.boundingRect();
    *box = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return RegionKind(region->region);
}

int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || (region != nullptr && region->kind != GdiObject::Region))
        return 0;
    // The system owns the region from here on.
    if (region != nullptr) {
        widget->setMask(region->region);
        delete region;
    } else {
        widget->clearMask();
    }
    if (redraw)
        widget->update();
    return 1;
}

int GetWindowRgn(HWND window, HRGN region) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || region == nullptr || region->kind != GdiObject::Region ||
        widget->mask().isEmpty())
        return 0;
    region->region = widget->mask();
    return RegionKind(region->region);
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = POINT{dc->viewport.x(), dc->viewport.y()};
    dc->viewport = QPoint(x, y);
    if (Ready(dc)) {
        QTransform transform;
        transform.translate(x, y);
        dc->painter->setTransform(transform);
    }
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    if (dc == nullptr || origin == nullptr)
        return FALSE;
    *origin = POINT{dc->viewport.x(), dc->viewport.y()};
    return TRUE;
}

BOOL DrawImageListIcon(ImageListObject* imageList, int index, HDC dc, int x, int y) {
    if (!Ready(dc))
        return FALSE;
    QIcon icon = ImageListIcon(imageList, index);
    int width = 0, height = 0;
    if (icon.isNull() || !ImageList_GetIconSize(imageList, &width, &height))
        return FALSE;
    dc->painter->drawPixmap(x, y, icon.pixmap(width, height));
    return TRUE;
}
