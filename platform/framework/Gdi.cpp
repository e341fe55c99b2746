// GDI over QPainter: the drawing objects, device contexts and their state. Memory device
// contexts draw into the image of the bitmap selected into them (a DIB section's own memory);
// window device contexts draw with the painter of the widget's paint event. Text is in
// GdiText.cpp, shapes and paths in GdiShapes.cpp, bitmaps and blits in GdiBitmaps.cpp, the
// mapping, clip and regions in GdiMapping.cpp.
#include "platform/framework/GdiPrivate.h"

#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinError.h"

#include <QCursor>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

// COLORREF keeps red in its low byte and QRgb keeps blue there, so colours cross between the two
// by channel and are not cast. A palette flag in the top byte is ignored here; ResolveColor has to
// turn such values into plain RGB first.
QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

namespace {

COLORREF FromQRgb(QRgb c) {
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

// The stock flag is what makes DeleteObject leave the object alone, so one instance can be handed
// out again and again and callers may still "delete" it.
GdiObject* MakeStock(GdiObject::Kind kind, COLORREF color, int style) {
    auto* object = new GdiObject(kind);
    object->stock = true;
    object->color = color;
    object->style = style;
    return object;
}

// Made on first use and shared from then on; the language runs a local static's initialiser once
// even when threads race. FaceOf also falls back to this font for a null handle.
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

// The one-pixel placeholder that a new memory DC holds until a real bitmap is selected into it.
// BeginOnBitmap recognises it by its stock flag and opens no painter on it.
HBITMAP DefaultBitmap() {
    static GdiObject* bitmap = [] {
        GdiObject* object = MakeStock(GdiObject::Bitmap, 0, 0);
        object->image = QImage(1, 1, QImage::Format_RGB32);
        object->image.fill(Qt::black);
        return object;
    }();
    return bitmap;
}

// Points the DC at the bitmap now in dc->bitmap, so SelectObject must store the new bitmap before
// calling this. The painter and dc->device refer to the image inside that bitmap object, which
// therefore has to stay alive while it is selected.
void BeginOnBitmap(HDC dc) {
    // The painter of the previous bitmap must end before another is opened, or two painters could
    // be active on one image when the same bitmap is selected again.
    if (dc->painter != nullptr) {
        dc->painter->end();
        delete dc->painter;
        dc->painter = nullptr;
    }
    // The stock bitmap that a DC is given back before it goes is shared by every memory DC, and
    // a picture takes one painter at a time: a DC holding it draws nothing, as a new one.
    if (dc->bitmap->stock) {
        dc->device = nullptr;
        return;
    }
    QImage& image = dc->bitmap->image;
    dc->painter = new QPainter(&image);
    dc->ownsPainter = true;
    dc->device = &image;
    dc->painter->setRenderHint(QPainter::Antialiasing, false);
    // A bottom-up DIB section lies upside down in its image: device row y is image row h - 1 - y.
    dc->base = dc->bitmap->flipped ? QTransform(1, 0, 0, -1, 0, image.height()) : QTransform();
    // With an image 10 rows high, the flipped base sends y to 10 - y: device row 0, which spans 0
    // to 1, lands on 9 to 10, which is image row 9. Code that reads the image without the painter
    // has to flip for itself, as GetPixel does.
    dc->painter->setTransform(dc->base);
    // A new painter starts without a clip, so the clip held by the DC has to be put on it again or
    // drawing would spill past it after a bitmap change.
    ApplyClip(dc);
}

// The screen's size in pixels: the X root's, all monitors, else the primary screen's; read on
// the user-interface thread and kept for DCs that other threads make (Qt's screens and its
// connection belong to that thread).
std::atomic<uint64_t> g_screenSize{(uint64_t{1024} << 32) | 768};

// Refreshes the stored size when called on the application's thread and otherwise returns what was
// stored last, which is 1024 by 768 until a first reading succeeds. An empty size is not stored,
// so the last good one stays.
QSize ScreenSize() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize root = ScreenRootSize();
            const QSize size = root.isEmpty() ? screen->size() : root;
            if (size.width() > 0 && size.height() > 0)
                g_screenSize.store((uint64_t(size.width()) << 32) | uint32_t(size.height()));
        }
    }
    // Width sits in the upper 32 bits and height in the lower. One atomic value holds both, so a
    // reader on another thread can't pair a new width with an old height.
    const uint64_t packed = g_screenSize.load();
    return QSize(static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFFFFFF));
}

} // namespace

// The LOGFONT never changes after the font is made, so its face is kept with it.
const FontFace& FaceOf(HFONT handle) {
    GdiObject* object = handle != nullptr ? handle : DefaultFont();
    // Threads may share a font, the default one above all. call_once lets one of them build the
    // face while the others wait for it.
    std::call_once(object->faceMade, [object] {
        const LOGFONT& lf = object->font;
        QFont font(QString::fromUtf8(lf.lfFaceName[0] != '\0' ? lf.lfFaceName : "DejaVu Sans"));
        // A negative lfHeight is the character height and is used as it is: -11 gives 11 pixels. A
        // positive one is the cell height, which includes internal leading, so three quarters of
        // it is taken: 16 gives 12. Zero picks 11.
        int height = lf.lfHeight != 0 ? (lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight * 3 / 4) : 11;
        // The lower bound matters for small cell heights: lfHeight 1 becomes 1 * 3 / 4 = 0, and Qt
        // does not accept a pixel size of zero.
        font.setPixelSize(std::clamp(height, 1, 4096));
        font.setBold(lf.lfWeight >= FW_BOLD);
        font.setItalic(lf.lfItalic != 0);
        font.setUnderline(lf.lfUnderline != 0);
        font.setStrikeOut(lf.lfStrikeOut != 0);
        object->face.emplace(font);
    });
    return *object->face;
}

// The gate for drawing calls. It fails for a null DC, for a memory DC that still holds the stock
// bitmap, and for a painter that has already ended.
bool Ready(HDC dc) {
    return dc != nullptr && dc->painter != nullptr && dc->painter->isActive();
}

// The screen flag is tested first because a screen DC is built as a memory DC and has no device of
// its own to measure. A DC with neither gives an invalid QSize, whose width and height are -1.
QSize DeviceSize(HDC dc) {
    if (dc == nullptr)
        return QSize();
    if (dc->screen)
        return ScreenSize();
    if (dc->device != nullptr)
        return QSize(dc->device->width(), dc->device->height());
    return QSize();
}

// The pixel the position reads, for memory device contexts.
QImage* BitmapImage(HDC dc) {
    if (dc == nullptr || !dc->memory || dc->bitmap == nullptr)
        return nullptr;
    return &dc->bitmap->image;
}

namespace {

COLORREF PlainColor(HDC dc, COLORREF color) {
    // PALETTEINDEX values name an entry of the selected palette; the other flags are plain RGB.
    if ((color >> 24) == 0x01) {
        const size_t index = color & 0xFFFF;
        if (dc != nullptr && dc->palette != nullptr && index < dc->palette->entries.size()) {
            const PALETTEENTRY& e = dc->palette->entries[index];
            return RGB(e.peRed, e.peGreen, e.peBlue);
        }
        return RGB(0, 0, 0);
    }
    // Drops the flag byte, so 0x02112233 becomes 0x00112233 and can be compared with or returned
    // as an ordinary colour.
    return color & 0x00FFFFFF;
}

} // namespace

// Gives the colour that will really reach the surface. Palette indexes are looked up at each call,
// so a later SetPaletteEntries or SelectPalette changes what the same COLORREF draws.
COLORREF ResolveColor(HDC dc, COLORREF color) {
    const COLORREF plain = PlainColor(dc, color);
    if (dc == nullptr || !dc->memory || dc->bitmap == nullptr || !dc->bitmap->monochrome)
        return plain;
    // A one-bit bitmap holds black and white only: the nearer of the two.
    auto square = [](int v) { return v * v; };
    const int r = GetRValue(plain), g = GetGValue(plain), b = GetBValue(plain);
    // Compares squared distances, which order the same as the distances themselves. Grey 128 is 3
    // * 128² = 49152 from black and 3 * 127² = 48387 from white, so it turns white; pure red is
    // 65025 from black and 130050 from white, so it turns black. A tie would go to white.
    const int toBlack = square(r) + square(g) + square(b);
    const int toWhite = square(255 - r) + square(255 - g) + square(255 - b);
    return toWhite <= toBlack ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// Adds to the DC's running total of painted pixels. The bounds must already be in device pixels;
// what lies outside the surface or the clip is cut off first. The clip counts by its bounding box,
// so under a ragged clip the total is higher than the pixels touched.
void CountPainted(HDC dc, const QRectF& deviceBounds) {
    if (dc == nullptr)
        return;
    const QSize size = DeviceSize(dc);
    QRectF visible = deviceBounds.intersected(QRectF(0, 0, size.width(), size.height()));
    if (dc->clipped)
        visible = visible.intersected(QRectF(dc->clip.boundingRect()));
    // Partial pixels count as whole ones: a visible area of 2.5 by 1.2 adds 3 * 2 = 6.
    if (!visible.isEmpty())
        dc->painted +=
            static_cast<int64_t>(std::ceil(visible.width()) * std::ceil(visible.height()));
}

int64_t GetDCPaintedPixels(HDC dc) {
    return dc != nullptr ? dc->painted : 0;
}

// ---------------------------------------------------------------------------------------------

HDC CreatePainterDC(QPainter* painter, QPaintDevice* device) {
    auto* dc = new DeviceContext;
    dc->painter = painter;
    dc->ownsPainter = true;
    dc->device = device;
    dc->font = DefaultFont();
    dc->brush = GetStockObject(WHITE_BRUSH);
    dc->pen = GetStockObject(BLACK_PEN);
    // The transform found on the painter becomes the base, so an offset or scale set up by whoever
    // opened it is kept beneath the DC's own mapping.
    dc->base = painter->transform();
    painter->setRenderHint(QPainter::Antialiasing, false);
    return dc;
}

void DeletePainterDC(HDC dc) {
    DeleteDC(dc);
}

// The result is a memory DC with the screen flag set. DeviceSize and GetPixel look at that flag
// before the memory state, as they would otherwise answer for the one-pixel placeholder bitmap.
HDC CreateScreenDC() {
    HDC dc = CreateCompatibleDC(nullptr);
    dc->screen = true;
    ScreenSize(); // notes the screen's size while on the user-interface thread
    return dc;
}

// A fixed light colour scheme; it does not follow the desktop's theme. An index without a case
// gives black, which can't be told apart from a colour that is really black.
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
    case COLOR_ACTIVECAPTION:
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

// Makes the brush for an index on first request and returns that same handle afterwards. The
// brushes are stock objects, so a caller that passes one to DeleteObject does no harm to the next
// user.
HBRUSH GetSysColorBrush(int index) {
    static GdiObject* brushes[32] = {};
    if (index < 0 || index >= 32)
        return nullptr;
    if (brushes[index] == nullptr)
        brushes[index] = MakeStock(GdiObject::Brush, GetSysColor(index), BS_SOLID);
    return brushes[index];
}

// The index is the position in the table, so the order of the entries must match the numeric
// values of the Win32 constants: WHITE_BRUSH is 0, NULL_BRUSH is 5, NULL_PEN is 8. The default GUI
// font has a number far outside the table and is handled on its own.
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

// Solid, null and hatched brushes can be made this way. Other styles, pattern brushes among them,
// give null.
HBRUSH CreateBrushIndirect(const LOGBRUSH* logBrush) {
    if (logBrush == nullptr)
        return nullptr;
    if (logBrush->lbStyle == BS_HATCHED)
        return CreateHatchBrush(static_cast<int>(logBrush->lbHatch), logBrush->lbColor);
    if (logBrush->lbStyle != BS_SOLID && logBrush->lbStyle != BS_NULL)
        return nullptr;
    auto* brush = new GdiObject(GdiObject::Brush);
    brush->color = logBrush->lbColor;
    brush->style = static_cast<int>(logBrush->lbStyle);
    return brush;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto* pen = new GdiObject(GdiObject::Pen);
    // Keeps only the line style; the end cap, join and pen type bits that share the same integer
    // are cut off.
    pen->style = style & static_cast<int>(PS_STYLE_MASK);
    // The two widths differ only for a request of zero or less: width 0 is stored as width 1 and
    // logicalWidth 0. That keeps a request for the thinnest line distinct from one for a line one
    // unit wide.
    pen->width = std::max(width, 1);
    pen->logicalWidth = std::max(width, 0);
    pen->color = color;
    return pen;
}

HFONT CreateFontIndirect(const LOGFONT* logFont) {
    if (logFont == nullptr)
        return nullptr;
    auto* font = new GdiObject(GdiObject::Font);
    font->font = *logFont;
    // The caller's face name may fill the array without a terminator, while FaceOf reads it as a C
    // string, so the last byte is forced to zero.
    font->font.lfFaceName[sizeof font->font.lfFaceName - 1] = '\0';
    return font;
}

HPALETTE CreatePalette(const LOGPALETTE* logPalette) {
    if (logPalette == nullptr || logPalette->palNumEntries == 0)
        return nullptr;
    auto* palette = new GdiObject(GdiObject::Palette);
    // palPalEntry is declared as a short array at the end of the struct, and the entries run on
    // behind it. The caller's memory must really hold palNumEntries of them; they are copied, so
    // it may be freed afterwards.
    palette->entries.assign(logPalette->palPalEntry,
                            logPalette->palPalEntry + logPalette->palNumEntries);
    return palette;
}

// With a null buffer it returns the total number of entries, and start and count are ignored.
// Otherwise it returns how many were copied: from 256 entries, start 250 and count 10 give 6, and
// a start past the end gives 0.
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

// Overwrites existing entries and never grows the palette; what would run past the end is dropped
// and left out of the returned count. Colours given as palette indexes see the new values from the
// next ResolveColor on.
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
    if (palette == nullptr || palette->kind != GdiObject::Palette || entries == nullptr)
        return 0;
    UINT n = 0;
    for (UINT i = start; i < palette->entries.size() && n < count; ++i, ++n)
        palette->entries[i] = entries[n];
    return n;
}

// Only swaps the handle; the DC does not own the palette, so it has to outlive its selection. A
// null palette is accepted, after which PALETTEINDEX colours resolve to black.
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

// Copies a description of the object into the buffer. For bitmaps, fonts and brushes a null buffer
// asks for the size needed; for bitmaps and fonts a buffer that is too small gets nothing and the
// call returns 0. Pens and regions are not described and give 0.
int GetObject(HGDIOBJ object, int size, LPVOID buffer) {
    if (object == nullptr)
        return 0;
    switch (object->kind) {
    case GdiObject::Bitmap: {
        if (buffer == nullptr)
            return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        // A DIB section tells its own layout and rows; one-bit bitmaps have rows of 16-bit
        // words; the others are 32-bit.
        const bool dib = object->dibBits != nullptr;
        const int bits = dib ? object->image.depth() : object->monochrome ? 1 : 32;
        // One-bit rows are rounded up to whole 16-bit words: a width of 17 gives (17 + 15) / 16 *
        // 2 = 4 bytes. The bits pointer is set for DIB sections only, and it points at their live
        // memory, not at a copy.
        BITMAP bitmap = {0,
                         object->image.width(),
                         object->image.height(),
                         dib                  ? static_cast<LONG>(object->image.bytesPerLine())
                         : object->monochrome ? (object->image.width() + 15) / 16 * 2
                                              : object->image.width() * 4,
                         1,
                         static_cast<WORD>(bits),
                         dib ? object->dibBits.get() : nullptr};
        std::memcpy(buffer, &bitmap, sizeof bitmap);
        return sizeof(BITMAP);
    }
    case GdiObject::Palette:
        // A palette is described by its entry count alone, as a 16-bit number; the entries
        // themselves come from GetPaletteEntries.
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
        // The copy stops at the smaller of the two sizes, so a short buffer receives just the
        // leading fields.
        std::memcpy(buffer, &brush, std::min<size_t>(sizeof brush, static_cast<size_t>(size)));
        return sizeof(LOGBRUSH);
    }
    case GdiObject::Pen:
    case GdiObject::Region:
        return 0;
    }
    return 0;
}

DWORD GetObjectType(HGDIOBJ object) {
    if (object == nullptr)
        return 0;
    switch (object->kind) {
    case GdiObject::Pen:
        return OBJ_PEN;
    case GdiObject::Brush:
        return OBJ_BRUSH;
    case GdiObject::Font:
        return OBJ_FONT;
    case GdiObject::Bitmap:
        return OBJ_BITMAP;
    case GdiObject::Palette:
        return OBJ_PAL;
    case GdiObject::Region:
        return OBJ_REGION;
    }
    return 0;
}

// Stock objects report success and stay alive. Others are freed at once with no check for a DC
// that still holds them, so select something else into the DC first.
BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr)
        return FALSE;
    if (!object->stock)
        delete object;
    return TRUE;
}

// Puts the object in the slot for its kind and returns what was there, so the caller can select it
// back later. The DC only borrows the object; neither the old nor the new one is freed here.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr)
        return nullptr;
    if (object == nullptr) {
        // Taking the bitmap out of a memory DC (the framework's own use when releasing one).
        HBITMAP previous = dc->bitmap;
        // The painter has to end before the bitmap leaves, because the caller may delete the
        // bitmap next and Qt requires a painter to be finished before its device goes away.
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
        break;
    case GdiObject::Bitmap:
        // A window DC draws on its widget and can't be redirected to a bitmap; it refuses and
        // keeps its state.
        if (!dc->memory)
            return nullptr;
        previous = dc->bitmap;
        dc->bitmap = object;
        BeginOnBitmap(dc);
        break;
    case GdiObject::Palette:
        return SelectPalette(dc, object, FALSE);
    case GdiObject::Region:
        // For a region the result is not a handle but the region type code from SelectClipRgn,
        // cast to fit the return type. It must not be selected back or deleted.
        return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(SelectClipRgn(dc, object)));
    }
    return previous;
}

// The source DC is ignored, since colour depth comes from the bitmap selected later. Until then
// the DC holds the shared placeholder and Ready refuses it for drawing.
HDC CreateCompatibleDC(HDC) {
    auto* dc = new DeviceContext;
    dc->memory = true;
    dc->font = DefaultFont();
    dc->brush = GetStockObject(WHITE_BRUSH);
    dc->pen = GetStockObject(BLACK_PEN);
    dc->bitmap = DefaultBitmap();
    return dc;
}

// Frees the DC and its painter but none of the selected objects, which stay with their owners. A
// bitmap still selected must be alive at this point, as the painter is ended on its image.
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

// Depth and resolution are constants for every DC; only the four size queries depend on the DC. An
// index without a case gives 0.
int GetDeviceCaps(HDC dc, int index) {
    constexpr int kDotsPerInch = 96;
    switch (index) {
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        // The Windows answer for a device with more than 8 bits per pixel, where a count of
        // colours has no use.
        return -1;
    case RASTERCAPS:
        // No raster capability is claimed, the palette one included, so callers that test for it
        // take the true-colour path. This agrees with RealizePalette, which changes nothing.
        return 0;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return kDotsPerInch;
    case HORZRES:
    case VERTRES:
    case HORZSIZE:
    case VERTSIZE: {
        const QSize size = DeviceSize(dc);
        const int pixels = index == HORZRES || index == HORZSIZE ? size.width() : size.height();
        if (index == HORZRES || index == VERTRES)
            return pixels;
        // Millimetres at the logical resolution, rounded.
        return static_cast<int>((int64_t{pixels} * 254 + kDotsPerInch * 5) / (kDotsPerInch * 10));
    }
    }
    return 0;
}

// The colour is stored as given, palette flags included, so GetBkColor returns exactly what was
// set.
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

// An unknown mode leaves the current one in place and returns 0, which is neither of the two valid
// modes and so marks failure.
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
    if (dc != nullptr && dc->screen) {
        // The point is checked against the screen's bounds before the grab, so positions off the
        // screen give CLR_INVALID without asking the window system.
        const QPoint p = MapToDevicePoint(dc, x, y);
        if (!QRect(QPoint(0, 0), DeviceSize(dc)).contains(p))
            return CLR_INVALID;
        const QImage pixel = GrabScreenPixels(QRect(p, QSize(1, 1)));
        return pixel.isNull() ? CLR_INVALID : FromQRgb(pixel.pixel(0, 0));
    }
    QImage* image = BitmapImage(dc);
    if (image == nullptr)
        return CLR_INVALID;
    QPoint p = MapToDevicePoint(dc, x, y);
    // The read goes straight to the image and so misses the painter's base transform; the row is
    // flipped by hand. In a flipped image 10 rows high, device row 2 is image row 7.
    if (dc->bitmap->flipped)
        p.setY(image->height() - 1 - p.y());
    if (!image->valid(p))
        return CLR_INVALID;
    return FromQRgb(image->pixel(p));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    if (!Ready(dc))
        return CLR_INVALID;
    const QPoint p = MapToDevicePoint(dc, x, y);
    // While a path is being recorded nothing is painted or counted, and the colour comes back
    // unchanged.
    if (dc->pathOpen)
        return color;
    const COLORREF drawn = ResolveColor(dc, color);
    dc->painter->fillRect(QRect(p, QSize(1, 1)), ToQColor(drawn));
    CountPainted(dc, QRectF(p, QSizeF(1, 1)));
    // Returns the colour really used, which on a one-bit bitmap is black or white and may differ
    // from the one asked for.
    return drawn;
}

// Returns 1 once the arguments are valid, even if the rectangle turns out to be empty or wholly
// clipped.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (dc == nullptr || rect == nullptr || brush == nullptr || brush->kind != GdiObject::Brush)
        return 0;
    FillLogicalRect(dc, *rect, brush);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (dc == nullptr || rect == nullptr || brush == nullptr || brush->style == BS_NULL)
        return 0;
    const RECT& r = *rect;
    if (r.right <= r.left || r.bottom <= r.top)
        return 1;
    // Right and bottom are exclusive, so the border lies inside the rectangle: for 0,0,10,5 the
    // strips cover row 0, row 4, column 0 and column 9. They are one logical unit thick, and the
    // corners are filled twice, which doesn't show with a solid brush.
    FillLogicalRect(dc, RECT{r.left, r.top, r.right, r.top + 1}, brush);
    FillLogicalRect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, brush);
    FillLogicalRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, brush);
    FillLogicalRect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, brush);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Icons and cursors

namespace {

// Reads the largest image of an .ico or .cur file image: a DIB entry with its AND mask (32-bit
// entries carry their own alpha).
IconObject* IconFromFileImage(const uint8_t* data, size_t size, bool cursor) {
    // Reads little-endian values byte by byte, so entries need no alignment. There is no bounds
    // check inside; the size tests below have to come before the reads they cover.
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(data[o] | (data[o + 1] << 8)); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    // The file starts with three 16-bit words: zero, the type (1 for icons, 2 for cursors) and the
    // number of entries. A file of the other type is refused.
    if (data == nullptr || size < 6 || u16(0) != 0 || u16(2) != (cursor ? 2u : 1u))
        return nullptr;
    uint32_t count = u16(4);
    // Checks that the whole directory of 16-byte entries fits before the loop reads it: three
    // entries need 6 + 3 * 16 = 54 bytes.
    if (count == 0 || 6 + static_cast<size_t>(count) * 16 > size)
        return nullptr;
    size_t best = 0;
    int bestArea = -1;
    for (uint32_t i = 0; i < count; ++i) {
        size_t entry = 6 + i * 16;
        // The directory has one byte per dimension, so 256 is written as 0.
        int w = data[entry] == 0 ? 256 : data[entry];
        int h = data[entry + 1] == 0 ? 256 : data[entry + 1];
        // Only area counts, not colour depth; among entries of equal size the first one wins.
        if (w * h > bestArea) {
            bestArea = w * h;
            best = entry;
        }
    }
    uint32_t bytes = u32(best + 8);
    uint32_t offset = u32(best + 12);
    // Written as a subtraction because offset + bytes could wrap around in 32 bits and pass the
    // test with a huge value. The order matters too: offset is known to be within size before it
    // is subtracted.
    if (offset > size || bytes > size - offset || bytes < sizeof(BITMAPINFOHEADER))
        return nullptr;
    BITMAPINFOHEADER header;
    std::memcpy(&header, data + offset, sizeof header);
    // Besides limiting the dimensions, this turns away entries stored as PNG, whose signature
    // stands where biSize would be and is not 40.
    if (header.biSize != 40 || header.biWidth <= 0 || header.biHeight <= 0 ||
        header.biWidth > 256 || header.biHeight > 512)
        return nullptr;
    int width = header.biWidth;
    // The header's height covers the colour rows and the mask rows together, so a 32-row icon says
    // 64.
    int height = header.biHeight / 2;
    uint32_t colorCount = header.biBitCount <= 8
                              ? (header.biClrUsed != 0 ? header.biClrUsed : 1u << header.biBitCount)
                              : 0;
    size_t colorBytes = static_cast<size_t>(colorCount) * 4;
    size_t xorRow = ((static_cast<size_t>(width) * header.biBitCount + 31) / 32) * 4;
    size_t andRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
    // For 32 by 32 at 4 bits: a table of 16 * 4 = 64 bytes, colour rows of 16 bytes and mask rows
    // of 4 give 40 + 64 + 512 + 128 = 744. Both row lengths are rounded up to 4 bytes, as DIB rows
    // are.
    size_t needed = 40 + colorBytes + xorRow * height + andRow * height;
    if (needed > bytes)
        return nullptr;
    const uint8_t* colorTable = data + offset + 40;
    const uint8_t* xorBits = colorTable + colorBytes;
    const uint8_t* andBits = xorBits + xorRow * height;
    BITMAPINFOHEADER colourHeader = header;
    // The copy carries the halved height so that ImageFromDib reads the colour rows only and does
    // not take the mask for more picture.
    colourHeader.biHeight = height;
    QImage colour =
        ImageFromDib(&colourHeader, xorBits, reinterpret_cast<const RGBQUAD*>(colorTable));
    if (colour.isNull())
        return nullptr;
    QImage image = colour.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        // Both blocks are stored bottom-up while the image's scan lines run top-down, so image row
        // 0 takes the last stored row.
        const uint8_t* mask = andBits + (height - 1 - y) * andRow;
        const uint8_t* xorLine = xorBits + (height - 1 - y) * xorRow;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 7 - 2 = 5.
            // A set bit makes the pixel fully transparent, even in a 32-bit image with an alpha of
            // its own.
            bool transparent = ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
            int alpha = header.biBitCount == 32 ? xorLine[x * 4 + 3] : 255;
            out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), transparent ? 0 : alpha);
        }
    }
    auto* icon = new IconObject;
    icon->image = image;
    icon->cursor = cursor;
    // A cursor's directory entry holds the hot spot at bytes 4 and 6. In an icon the same bytes
    // mean planes and bit count, so they are not read there.
    if (cursor)
        icon->hotSpot = QPoint(static_cast<int>(u16(best + 4)), static_cast<int>(u16(best + 6)));
    return icon;
}

} // namespace

HICON IconFromResourceBlob(const uint8_t* data, size_t size, bool cursor) {
    return IconFromFileImage(data, size, cursor);
}

// A width or height of zero or less means the image's own size; otherwise the image is stretched
// to the target. Both corners go through the mapping, so the DC's scaling applies to the size as
// well. The frame step, background brush and flags are ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT) {
    if (!Ready(dc) || icon == nullptr)
        return FALSE;
    if (width <= 0)
        width = icon->image.width();
    if (height <= 0)
        height = icon->image.height();
    const QRect target = MapRectToDevice(dc, x, y, x + width, y + height);
    dc->painter->drawImage(target, icon->image);
    return TRUE;
}

// Falls back to the arrow for a missing icon or an empty image, so the caller gets a usable cursor
// either way. Qt pixmaps belong to the user-interface thread, so call it there.
QCursor CursorFromIcon(HICON icon) {
    if (icon == nullptr || icon->image.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(QPixmap::fromImage(icon->image), icon->hotSpot.x(), icon->hotSpot.y());
}

BOOL DestroyIcon(HICON icon) {
    if (icon == nullptr)
        return FALSE;
    // Shared icons survive and the call still reports success, as DeleteObject does for stock
    // objects.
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
    // The IDC names are small integers cast to pointers, not strings, so they are compared by
    // value and must not be dereferenced. Any other name gets the arrow. The handles point to
    // statics, so repeated calls return the same ones.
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

// A null rectangle counts as empty, and so does one whose edges are reversed, not only one of zero
// size.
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

// Negative amounts shrink the rectangle. Shrinking by more than half its size reverses the edges,
// which IsRectEmpty then reports as empty.
BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (rect == nullptr)
        return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

// Left and top belong to the rectangle, right and bottom do not: with edges 0 and 10, x = 9 is
// inside and x = 10 is outside. Adjoining rectangles therefore never both claim a point.
BOOL PtInRect(const RECT* rect, POINT point) {
    return rect != nullptr && point.x >= rect->left && point.x < rect->right &&
           point.y >= rect->top && point.y < rect->bottom;
}

BOOL IntersectRect(RECT* result, const RECT* a, const RECT* b) {
    if (result == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    // Worked out in a local first, so result may be the same rectangle as a or b. Rectangles that
    // only touch, such as 0 to 10 and 10 to 20, give a width of zero, and result is then set to
    // all zeros.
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

// The product is formed in 64 bits, where two 32-bit factors can't overflow. A zero denominator or
// a result too large for an int gives -1, which is also a possible true result.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    // Rounds halves away from zero, as the Windows function does.
    int64_t product = static_cast<int64_t>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    int64_t magnitude = product < 0 ? -product : product;
    int64_t divisor = denominator < 0 ? -static_cast<int64_t>(denominator) : denominator;
    // Works on magnitudes and puts the sign back at the end, so both directions round alike: 5 * 1
    // / 2 is (5 + 1) / 2 = 3, and -5 * 1 / 2 is -3.
    int64_t result = (magnitude + divisor / 2) / divisor;
    if (result > INT32_MAX)
        return -1;
    return static_cast<int>(negative ? -result : result);
}

// Only the position goes through the DC's mapping; the picture is requested at the image list's
// own icon size and is not stretched, unlike in DrawIconEx. An index without an icon fails and
// draws nothing.
BOOL DrawImageListIcon(ImageListObject* imageList, int index, HDC dc, int x, int y) {
    if (!Ready(dc))
        return FALSE;
    QIcon icon = ImageListIcon(imageList, index);
    int width = 0, height = 0;
    if (icon.isNull() || !ImageList_GetIconSize(imageList, &width, &height))
        return FALSE;
    dc->painter->drawPixmap(MapToDevicePoint(dc, x, y), icon.pixmap(width, height));
    return TRUE;
}
