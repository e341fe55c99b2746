// What the drawing files of the framework (Gdi*.cpp) share: the drawing objects and device
// contexts behind the GDI handles, the mapping from logical units to device pixels, and the
// helpers every drawing call goes through. Only those files include it.
//
// Device pixels: the painter of a DC always carries its base transform (identity, or a flip for
// a bottom-up DIB section, whose rows lie in memory from the bottom up), so device pixel (x, y)
// is picture pixel (x, y) counted from the top-left. Every call maps its logical coordinates to
// device pixels itself, rounds them as GDI does, and draws at the base transform.
#pragma once

#include "platform/framework/WinGdi.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRawFont>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
    int style = 0; // a brush's BS_ style, a pen's PS_ style (the low four bits)
    int width = 1; // a pen's width, at least 1
    // Brushes: the HS_ hatch, or the pattern (a one-bit pattern keeps 0 and 1 as black and white
    // and takes the DC's colours when drawn).
    int hatch = 0;
    QImage pattern;
    bool monochromePattern = false;
    // Pens: the width asked for (0: one device pixel whatever the mapping), the end caps, joins
    // and type of ExtCreatePen, and a user style's dash and gap lengths.
    int logicalWidth = 0;
    DWORD penFlags = 0;
    std::vector<double> userStyle;
    LOGFONT font = {};
    std::once_flag faceMade; // a font's face is made on first use, once even when shared
    std::optional<FontFace> face;
    // Bitmaps: the pixels. A DIB section's image lies over its own memory (rows in memory order,
    // so a bottom-up one is upside down in the image: flipped).
    QImage image;
    struct FreeBits {
        void operator()(uint8_t* bits) const { std::free(bits); }
    };
    std::unique_ptr<uint8_t, FreeBits> dibBits;
    bool flipped = false;
    // A one-bit bitmap: kept as 32-bit pixels that are only ever black or white, since Qt's
    // raster operations work on 32-bit pixels alone. Colours drawn into it become black or white.
    bool monochrome = false;
    std::vector<PALETTEENTRY> entries;
    QRegion region;
};

struct IconObject {
    QImage image;
    QPoint hotSpot;
    bool shared = false;
    bool cursor = false;
};

// The window-to-viewport mapping and world transform of a DC.
struct DcMapping {
    int mapMode = MM_TEXT;
    QPoint windowOrg{0, 0};
    QPoint viewportOrg{0, 0};
    QSize windowExt{1, 1};
    QSize viewportExt{1, 1};
    int graphicsMode = GM_COMPATIBLE;
    QTransform world;
};

// What SaveDC keeps and RestoreDC puts back.
struct DcState {
    COLORREF background;
    COLORREF text;
    int backgroundMode;
    HBRUSH brush;
    HPEN pen;
    HFONT font;
    HPALETTE palette;
    DcMapping mapping;
    bool clipped;
    QRegion clip;
    int rop2;
    int polyFillMode;
    UINT textAlign;
    int textExtra;
    int arcDirection;
    int stretchMode;
    QPoint brushOrg;
    float miterLimit;
    QPoint position;
};

struct DeviceContext {
    QPainter* painter = nullptr;
    bool ownsPainter = false;
    QPaintDevice* device = nullptr;
    bool memory = false;
    bool screen = false; // GetDC of no window: reports the primary screen's size
    HBITMAP bitmap = nullptr;
    COLORREF background = RGB(255, 255, 255);
    COLORREF text = RGB(0, 0, 0);
    int backgroundMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    HPALETTE palette = nullptr;
    QPoint position; // the current position, logical
    DcMapping mapping;
    // Logical to device pixels; when it is a move by whole pixels, translation says by how much.
    QTransform toDevice;
    bool translationOnly = true;
    QPoint translation;
    QTransform base; // the painter's transform into device pixels
    bool clipped = false;
    QRegion clip; // device pixels
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int textExtra = 0;
    int arcDirection = AD_COUNTERCLOCKWISE;
    QPoint brushOrg;
    float miterLimit = 10.0f;
    // The path bracket: open between BeginPath and EndPath; the path in device pixels.
    bool pathOpen = false;
    bool pathDone = false;
    QPainterPath path;
    int64_t pathPoints = 0;
    int64_t painted = 0;
    std::vector<DcState> saved;
};

// ---------------------------------------------------------------------------------------------
// Shared helpers (Gdi.cpp unless said otherwise)

QColor ToQColor(COLORREF c);
// A colour as the DC draws it: a PALETTEINDEX through the selected palette, the rest as RGB.
COLORREF ResolveColor(HDC dc, COLORREF color);
bool Ready(HDC dc);
// The device's pixel size (the bitmap's for memory DCs).
QSize DeviceSize(HDC dc);
// The pixels of the bitmap selected into a memory DC; null for other DCs.
QImage* BitmapImage(HDC dc);
const FontFace& FaceOf(HFONT handle);
// Puts the DC's clip on its painter.
void ApplyClip(HDC dc);
// Adds the device area of a drawing, cut to the device and the clip, to the DC's count.
void CountPainted(HDC dc, const QRectF& deviceBounds);
// Converts a DIB (header, colour table, rows) to a 32-bit image; null when the layout is not one
// a DIB can have.
QImage ImageFromDib(const BITMAPINFOHEADER* header, const void* bits, const RGBQUAD* colors,
                    QImage* reuse = nullptr);
const RGBQUAD* DibColors(const BITMAPINFO* info);

// The mapping (GdiMapping.cpp).
void UpdateMapping(HDC dc);
QPointF MapToDevice(HDC dc, double x, double y);
// Mapped and rounded to whole device pixels as GDI rounds, held within +-2^26.
QPoint MapToDevicePoint(HDC dc, int x, int y);
// The rectangle's corners mapped and rounded; normalised (left <= right, top <= bottom).
QRect MapRectToDevice(HDC dc, int left, int top, int right, int bottom);
// How many device pixels one logical unit measures across (the mapping's mean scale).
double DeviceScale(HDC dc);

// Shapes (GdiShapes.cpp).
// The composition mode of an R2_ mode; false for R2_NOP (nothing is drawn).
bool SetRop2Mode(QPainter* painter, int rop2);
// The Qt brush of a GDI brush as the DC draws it (colours, pattern origin); Qt::NoBrush for a
// null brush.
QBrush BrushFor(HDC dc, HBRUSH brush);
// Fills a logical rectangle with a brush whatever the raster operation (FillRect's fill).
void FillLogicalRect(HDC dc, const RECT& rect, HBRUSH brush);
// A polygon cut to a box (Sutherland-Hodgman; the inside keeps its winding numbers), and a
// polyline cut to one (the pieces that stay inside).
QPolygonF CutPolygonToBox(const QPolygonF& polygon, const QRectF& box);
QList<QPolygonF> CutLineToBox(const QPolygonF& line, const QRectF& box);
// Polygons in device pixels made safe for the painter: cut to a box around the device (margin
// pixels beyond each edge), so that far-off coordinates cost nothing and overflow nothing.
QList<QPolygonF> CutToDevice(HDC dc, const QList<QPolygonF>& polygons, double margin, bool closed);

// The screen's pixels of an area (ScreenCapture.cpp): the root window's, black where the area
// leaves the screen; null when the screen cannot be read.
QImage GrabScreenPixels(const QRect& area);
// The root window's size, all monitors; empty without an X display.
QSize ScreenRootSize();
