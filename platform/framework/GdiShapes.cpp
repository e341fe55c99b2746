// Lines, polygons, curves, paths and regions drawn with the DC's pen and brush, through its
// mapping, raster operation and clip.
//
// GDI's pixel rules: integer device coordinates are pixel centres for outlines (a line lights
// the pixels from its start up to, not including, its end) and pixel edges for areas (a
// rectangle from (0, 0) to (4, 4) fills 4 x 4 pixels). Qt's aliased painting lights pixels whose
// centres lie inside, so outlines are stroked half a pixel on, and areas are filled as they are.
#include "platform/framework/GdiPrivate.h"

#include "platform/win32/WinError.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Paths hold at most this many points.
constexpr qsizetype kMaxPathElements = 1000000;
// Dash patterns of at most this many entries.
constexpr DWORD kMaxUserStyles = 16;
// Pattern brushes of at most this many pixels (each kept as a 32-bit picture).
constexpr int64_t kMaxPatternPixels = 16 * 1024 * 1024;

// Added to whole device points to reach pixel centres: a point at (2, 3) is stroked through (2.5,
// 3.5), and StrokeThin's floor brings it back to pixel (2, 3).
const QPointF kHalf(0.5, 0.5);

QPointF ToPointF(QPoint p) {
    return QPointF(p);
}

// ---------------------------------------------------------------------------------------------
// Pens

struct PenSpec {
    // A null pen and PS_NULL leave this set; the other fields then keep their defaults and mean
    // nothing, so test it before using them.
    bool none = true;
    bool thin = false; // a solid line one pixel wide: drawn pixel by pixel
    // In device pixels, from 1 up to MaxPenWidth.
    double width = 1;
    QPen pen;
    // Already resolved through the DC's palette; thin lines are filled with it directly, without
    // the QPen.
    QColor color;
};

// The widest pen that is drawn, in device pixels: an 800 x 600 device gives 2 * 800 + 16 = 1616.
// Without the cap, a large logical width or scale would inflate the cutting margin and the
// stroker's coordinates.
double MaxPenWidth(HDC dc) {
    const QSize size = DeviceSize(dc);
    return 2.0 * std::max(size.width(), size.height()) + 16;
}

// Turns the selected GDI pen into a Qt pen in device pixels. The result depends on the mapping,
// the palette and the miter limit of the moment, so it is worked out for each drawing rather than
// kept with the pen.
PenSpec PenFor(HDC dc) {
    PenSpec spec;
    const GdiObject* pen = dc->pen;
    if (pen == nullptr || pen->style == PS_NULL)
        return spec;
    spec.none = false;
    spec.color = ToQColor(ResolveColor(dc, pen->color));
    const bool extended = (pen->penFlags & PS_TYPE_MASK) == PS_GEOMETRIC;
    // ExtCreatePen stores a logical width of 0 for its cosmetic pens, so they come through the
    // first test. A geometric pen asked for with width 0 does too, and is drawn one pixel wide.
    const bool cosmetic = pen->logicalWidth == 0 ||
                          (pen->penFlags != 0 && (pen->penFlags & PS_TYPE_MASK) == PS_COSMETIC);
    double width = cosmetic ? 1.0 : pen->logicalWidth * DeviceScale(dc);
    // Written as a negation so that a scale that is not a number also ends up as 1. A width of 1.4
    // becomes one pixel, while 1.5 stays and is stroked as a wide line.
    if (!(width >= 1.5))
        width = 1;
    width = std::min(width, MaxPenWidth(dc));
    spec.width = width;
    int style = pen->style;
    // A wide pen of CreatePen draws solid whatever its style; ExtCreatePen's geometric pens keep
    // their dashes.
    if (width > 1 && !extended && style != PS_INSIDEFRAME)
        style = PS_SOLID;
    // Dashed one-pixel pens are left out: ThinLine knows no dashes, so they go through strokePath
    // with the pattern set below.
    spec.thin = width <= 1 && (style == PS_SOLID || style == PS_INSIDEFRAME);
    QPen q(spec.color, width);
    // Dash lengths: in pixels for one-pixel pens, in pen widths for wide ones (Qt's unit).
    QList<qreal> dashes;
    // Qt multiplies each entry by the pen width. PS_DASH on a geometric pen 5 pixels wide is {3,
    // 1}, so 15 pixels drawn and 5 left out; at one pixel wide, {18, 6} is read as pixels straight
    // away.
    switch (style) {
    case PS_DASH:
        dashes = width <= 1 ? QList<qreal>{18, 6} : QList<qreal>{3, 1};
        break;
    case PS_DOT:
        dashes = width <= 1 ? QList<qreal>{3, 3} : QList<qreal>{1, 1};
        break;
    case PS_DASHDOT:
        dashes = width <= 1 ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1};
        break;
    case PS_DASHDOTDOT:
        dashes = width <= 1 ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1};
        break;
    case PS_ALTERNATE:
        dashes = {1, 1};
        break;
    case PS_USERSTYLE: {
        // A geometric pen's lengths are logical: length 10 at scale 2 with a pen 4 pixels wide is
        // 10 * 2 / 4 = 5 pen widths, or 20 pixels. The lower bound keeps a zero length from giving
        // Qt an empty dash.
        const double unit = cosmetic ? 1.0 : DeviceScale(dc);
        for (double length : pen->userStyle)
            dashes << std::clamp(length * unit / width, 0.01, 1e6);
        // Qt takes dash and gap in pairs, so an odd list gets its last entry again: {4, 2, 6}
        // becomes {4, 2, 6, 6}.
        if (dashes.size() % 2 != 0)
            dashes << dashes.last();
        break;
    }
    default:
        break;
    }
    // Setting a pattern turns the QPen into a custom-dashed one, so solid styles, which leave the
    // list empty, must not come here.
    if (!dashes.isEmpty())
        q.setDashPattern(dashes);
    // Pens without the geometric type bit keep round caps and joins; the cap and join bits are
    // read for geometric pens alone.
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    if (extended) {
        const DWORD caps = pen->penFlags & PS_ENDCAP_MASK;
        cap = caps == PS_ENDCAP_SQUARE ? Qt::SquareCap
              : caps == PS_ENDCAP_FLAT ? Qt::FlatCap
                                       : Qt::RoundCap;
        const DWORD joins = pen->penFlags & PS_JOIN_MASK;
        join = joins == PS_JOIN_BEVEL   ? Qt::BevelJoin
               : joins == PS_JOIN_MITER ? Qt::MiterJoin
                                        : Qt::RoundJoin;
    }
    // Round or square caps would lengthen each dash by half a pixel at both ends and eat into the
    // gaps: a 3-pixel dash would cover 4.
    if (width <= 1)
        cap = Qt::FlatCap;
    q.setCapStyle(cap);
    q.setJoinStyle(join);
    // Taken from the DC rather than the pen, so SetMiterLimit also affects pens created before it.
    // It matters for miter joins alone.
    q.setMiterLimit(dc->miterLimit);
    spec.pen = q;
    return spec;
}

// ---------------------------------------------------------------------------------------------
// Brushes

// The set pixels of each hatch in its 8 x 8 cell.
bool HatchPixel(int hatch, int x, int y) {
    // The cell repeats in both directions, so parallel lines lie 8 pixels apart. HS_BDIAGONAL, for
    // example, sets (0, 7), (1, 6) and so on up to (7, 0), which meets the next cell's corner and
    // runs on unbroken.
    switch (hatch) {
    case HS_HORIZONTAL:
        return y == 7;
    case HS_VERTICAL:
        return x == 7;
    case HS_FDIAGONAL:
        return x == y;
    case HS_BDIAGONAL:
        return x == 7 - y;
    case HS_CROSS:
        return x == 7 || y == 7;
    case HS_DIAGCROSS:
        return x == y || x == 7 - y;
    }
    // An unknown hatch gives an empty cell: background only, or nothing in transparent mode.
    return false;
}

} // namespace

// Leaves the painter in the chosen mode. Callers must set SourceOver again after drawing, since
// FillLogicalRect and the fills that ignore the raster operation paint with whatever mode they
// find.
bool SetRop2Mode(QPainter* painter, int rop2) {
    // Indexed by the R2_ value itself, which runs from 1 (R2_BLACK) to 16 (R2_WHITE); slot 0 is
    // there to keep the numbers aligned.
    static const QPainter::CompositionMode kModes[17] = {
        QPainter::CompositionMode_SourceOver,          // (unused)
        QPainter::CompositionMode_Clear,               // R2_BLACK
        QPainter::RasterOp_NotSourceAndNotDestination, // R2_NOTMERGEPEN
        QPainter::RasterOp_NotSourceAndDestination,    // R2_MASKNOTPEN
        QPainter::RasterOp_NotSource,                  // R2_NOTCOPYPEN
        QPainter::RasterOp_SourceAndNotDestination,    // R2_MASKPENNOT
        QPainter::RasterOp_NotDestination,             // R2_NOT
        QPainter::RasterOp_SourceXorDestination,       // R2_XORPEN
        QPainter::RasterOp_NotSourceOrNotDestination,  // R2_NOTMASKPEN
        QPainter::RasterOp_SourceAndDestination,       // R2_MASKPEN
        QPainter::RasterOp_NotSourceXorDestination,    // R2_NOTXORPEN
        QPainter::CompositionMode_SourceOver,          // R2_NOP (not drawn)
        QPainter::RasterOp_NotSourceOrDestination,     // R2_MERGENOTPEN
        QPainter::CompositionMode_SourceOver,          // R2_COPYPEN
        QPainter::RasterOp_SourceOrNotDestination,     // R2_MERGEPENNOT
        QPainter::RasterOp_SourceOrDestination,        // R2_MERGEPEN
        QPainter::RasterOp_SetDestination,             // R2_WHITE
    };
    // Returns before touching the painter, so a caller that stops here has no mode to restore.
    if (rop2 == R2_NOP)
        return false;
    // SetROP2 refuses such values already; this keeps the table index in range for a mode that
    // arrives another way.
    if (rop2 < R2_BLACK || rop2 > R2_WHITE)
        rop2 = R2_COPYPEN;
    // Clearing writes transparent black; the DIBs and bitmaps drawn on keep no alpha, so it
    // shows black.
    painter->setCompositionMode(kModes[rop2]);
    return true;
}

// Built anew for each drawing, because hatches and one-bit patterns take the DC's current colours
// and background mode, and the tile's position follows its brush origin.
QBrush BrushFor(HDC dc, HBRUSH brush) {
    if (brush == nullptr || brush->kind != GdiObject::Brush || brush->style == BS_NULL)
        return QBrush(Qt::NoBrush);
    const QColor color = ToQColor(ResolveColor(dc, brush->color));
    QImage tile;
    if (brush->style == BS_HATCHED) {
        // An alpha channel is needed here: in transparent mode the pixels between the hatch lines
        // have alpha 0 and let the picture below show through.
        tile = QImage(8, 8, QImage::Format_ARGB32);
        const QRgb background = dc->backgroundMode == OPAQUE
                                    ? ToQColor(ResolveColor(dc, dc->background)).rgb()
                                    : qRgba(0, 0, 0, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                tile.setPixel(x, y, HatchPixel(brush->hatch, x, y) ? color.rgb() : background);
    } else if (brush->style == BS_PATTERN || brush->style == BS_DIBPATTERN ||
               brush->style == BS_DIBPATTERNPT) {
        // QImage shares its pixels until one is written, so the recolouring below changes this
        // copy and leaves the brush's own pattern as black and white for the next DC.
        tile = brush->pattern;
        if (brush->monochromePattern) {
            // Clear bits take the text colour, set bits the background colour.
            const QRgb zero = ToQColor(ResolveColor(dc, dc->text)).rgb();
            const QRgb one = ToQColor(ResolveColor(dc, dc->background)).rgb();
            // The mask drops the alpha byte, which is set even in black pixels; without it every
            // pixel would count as a set bit.
            for (int y = 0; y < tile.height(); ++y)
                for (int x = 0; x < tile.width(); ++x)
                    tile.setPixel(x, y, (tile.pixel(x, y) & 0xFFFFFF) != 0 ? one : zero);
        }
    } else {
        return QBrush(color);
    }
    // A pattern brush without a picture falls back to its plain colour.
    if (tile.isNull())
        return QBrush(color);
    QBrush q(tile);
    // Tiles are laid from the brush origin: with the origin at (3, 2), the tile's top-left pixel
    // falls on device pixel (3, 2) and repeats from there in all directions, whatever shape is
    // filled.
    q.setTransform(QTransform::fromTranslate(dc->brushOrg.x(), dc->brushOrg.y()));
    return q;
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS)
        return nullptr;
    auto* brush = new GdiObject(GdiObject::Brush);
    brush->style = BS_HATCHED;
    brush->hatch = hatch;
    brush->color = color;
    return brush;
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    // The product is taken in 64 bits, so large dimensions cannot wrap round and slip under the
    // limit.
    if (bitmap == nullptr || bitmap->kind != GdiObject::Bitmap || bitmap->image.isNull() ||
        int64_t{bitmap->image.width()} * bitmap->image.height() > kMaxPatternPixels)
        return nullptr;
    auto* brush = new GdiObject(GdiObject::Brush);
    brush->style = BS_PATTERN;
    QImage picture = bitmap->image.convertToFormat(QImage::Format_RGB32);
    // A bottom-up bitmap's first image row is its lowest, so the rows are turned over to put the
    // pattern's top row first.
    brush->pattern = bitmap->flipped ? picture.mirrored(false, true) : picture;
    // The picture keeps pure black and white; BrushFor swaps in the DC's colours when the brush is
    // used.
    brush->monochromePattern = bitmap->monochrome;
    return brush;
}

// Reads a packed DIB: header, colour table and pixel rows one after the other in a single block,
// so where the rows begin depends on how many colours the table holds.
HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
    if (packedDib == nullptr)
        return nullptr;
    const auto* info = static_cast<const BITMAPINFO*>(packedDib);
    // Read in place from the caller's block. The height may be negative for a top-down picture,
    // and widening it before taking the absolute value keeps the smallest 32-bit number from
    // overflowing.
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // Palette indexes name no colour before the brush meets a DC: only RGB tables are taken.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount > 32 ||
        (usage == DIB_PAL_COLORS && header.biBitCount <= 8) ||
        int64_t{header.biWidth} * std::abs(int64_t{header.biHeight}) > kMaxPatternPixels)
        return nullptr;
    const RGBQUAD* colors = DibColors(info);
    // A used count of 0 means a full table: 16 entries at 4 bits. A count of 10 at 4 bits means 10
    // entries, so the rows begin 40 bytes after the table's start. Above 8 bits no table entries
    // are skipped.
    const int64_t colorCount =
        header.biBitCount <= 8
            ? (header.biClrUsed != 0 ? std::min<int64_t>(header.biClrUsed, 1 << header.biBitCount)
                                     : int64_t{1} << header.biBitCount)
            : 0;
    const auto* bits = reinterpret_cast<const uint8_t*>(colors) + 4 * colorCount;
    // A table shorter than the depth's would leave indexes past it: a full one is made.
    std::vector<RGBQUAD> table(header.biBitCount <= 8 ? size_t{1} << header.biBitCount : 0);
    // Entries past the ones given stay zero, which is black: with 10 colours at 4 bits, indexes 10
    // to 15 draw black.
    std::copy(colors, colors + colorCount, table.begin());
    QImage image = ImageFromDib(&header, bits, table.empty() ? nullptr : table.data());
    if (image.isNull())
        return nullptr;
    auto* brush = new GdiObject(GdiObject::Brush);
    brush->style = BS_DIBPATTERNPT;
    // The monochrome flag stays false even for a one-bit DIB, so it is drawn in the colours of its
    // own table rather than the DC's.
    brush->pattern = image;
    return brush;
}

// Creates a pen with explicit type, caps, joins and dashes. PenFor later reads the type bit in
// penFlags to decide whether the width and dash lengths scale with the mapping.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* logBrush, DWORD styleCount,
                  const DWORD* styles) {
    if (logBrush == nullptr)
        return nullptr;
    const DWORD kind = style & PS_STYLE_MASK;
    // The style array and PS_USERSTYLE must come together: a user style without lengths is
    // refused, and so are lengths with any other style.
    if (kind > PS_ALTERNATE || (kind == PS_USERSTYLE) != (styleCount > 0) ||
        styleCount > kMaxUserStyles || (styleCount > 0 && styles == nullptr))
        return nullptr;
    const bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
    // Cosmetic pens come in one width.
    if (!geometric && width != 1)
        return nullptr;
    auto* pen = new GdiObject(GdiObject::Pen);
    pen->style = static_cast<int>(kind);
    pen->penFlags = (style & ~PS_STYLE_MASK) | (geometric ? 0 : PS_COSMETIC);
    // The width arrives unsigned; it is capped before the cast so that values above the int range
    // do not turn negative.
    const int w = static_cast<int>(std::min<DWORD>(width, INT32_MAX));
    // Zero tells PenFor to draw one device pixel whatever the mapping.
    pen->logicalWidth = geometric ? w : 0;
    pen->width = std::max(w, 1);
    pen->color = logBrush->lbStyle == BS_NULL ? 0 : logBrush->lbColor;
    // A null brush gives a pen that draws nothing. The handle is still valid and can be selected
    // like the others.
    if (logBrush->lbStyle == BS_NULL)
        pen->style = PS_NULL;
    double total = 0;
    for (DWORD i = 0; i < styleCount; ++i) {
        pen->userStyle.push_back(styles[i]);
        total += styles[i];
    }
    // Dashes that are all zero, such as {0, 0}, would never move along the line, so the pen draws
    // solid. The test looks at the style asked for, but this line also runs after the null brush
    // has been handled.
    if (kind == PS_USERSTYLE && total <= 0)
        pen->style = PS_SOLID;
    return pen;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Drawing a shape

// A shape in device pixels: its area (pixel edges) and its outline (already half a pixel on).
struct Shape {
    // Meaningful when fillable is true; open figures leave it empty or have it ignored.
    QPainterPath area;
    QPainterPath outline;
    // DrawShape uses this to decide whether an outline whose ends meet gets a join there or two
    // caps.
    bool closed = true;    // the outline is closed
    bool fillable = true;  // has an area to fill
    // Half a pixel back from the outline. DrawPath adds the half again when the finished path is
    // stroked, so shapes drawn directly and shapes drawn through a path light the same pixels.
    QPainterPath pathForm; // what it adds to an open path (pixel-centre coordinates)
};

void StrokeThin(HDC dc, const QList<QPolygonF>& lines, const QColor& color);

// Draws a shape with the pen and brush, or adds it to the open path.
void DrawShape(HDC dc, const Shape& shape, bool useBrush = true, bool usePen = true) {
    // While a path is open nothing is painted: no painter, pen or brush is needed, and the raster
    // operation plays no part.
    if (dc->pathOpen) {
        // A shape that would take the path past its limit is dropped whole, and the calling
        // function still reports success.
        if (dc->path.elementCount() + shape.pathForm.elementCount() <= kMaxPathElements)
            dc->path.addPath(shape.pathForm);
        return;
    }
    if (!Ready(dc))
        return;
    QPainter* painter = dc->painter;
    if (!SetRop2Mode(painter, dc->rop2))
        return;
    PenSpec pen = PenFor(dc);
    if (!usePen)
        pen.none = true;
    // Cut edges must lie far enough outside the device that their stroke does not show: a pen 5
    // pixels wide reaches 2.5 pixels inwards from a line, and the margin is 7.
    const double margin = pen.none ? 2 : pen.width + 2;
    QRectF drawn;
    if (useBrush && shape.fillable && dc->brush != nullptr && dc->brush->style != BS_NULL) {
        const QList<QPolygonF> polygons =
            CutToDevice(dc, shape.area.toSubpathPolygons(), margin, true);
        QPainterPath area;
        // All polygons go into one path so that the rule works across them: with ALTERNATE, a
        // square inside another leaves a hole.
        area.setFillRule(dc->polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        for (const QPolygonF& polygon : polygons) {
            area.addPolygon(polygon);
            area.closeSubpath();
        }
        painter->fillPath(area, BrushFor(dc, dc->brush));
        drawn = area.boundingRect();
    }
    if (!pen.none) {
        // Cut as open lines even for closed shapes; cutting them as polygons would add sides along
        // the box, which the pen would then draw. The outline comes after the fill so that it lies
        // on top.
        const QList<QPolygonF> lines =
            CutToDevice(dc, shape.outline.toSubpathPolygons(), margin, false);
        if (pen.thin) {
            StrokeThin(dc, lines, pen.color);
        } else {
            QPainterPath outline;
            for (const QPolygonF& line : lines) {
                // A closed outline that stayed whole closes with a join, not two caps.
                const bool whole = shape.closed && line.size() > 2 && line.first() == line.last();
                // The repeated last point is taken off because closeSubpath draws that last side
                // itself; keeping both would put a zero-length side at the join.
                outline.addPolygon(whole ? QPolygonF(line.mid(0, line.size() - 1)) : line);
                if (whole)
                    outline.closeSubpath();
            }
            painter->strokePath(outline, pen.pen);
        }
        QRectF bounds;
        for (const QPolygonF& line : lines)
            bounds |= line.boundingRect();
        // Grown by the full pen width, more than the half that lies on each side of the line,
        // which leaves room for caps and joins.
        drawn |= bounds.adjusted(-pen.width, -pen.width, pen.width, pen.width);
    }
    // Put back for the drawing calls that set no mode of their own, such as FillLogicalRect.
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    CountPainted(dc, drawn);
}

// The pixels of a thin solid line from `from` to `to`, the end point left out as GDI does, filled
// in runs. Qt's thin lines leave out whichever end lies rightmost (or lowest), so a line drawn
// leftwards or upwards would lose its start and keep its end.
void ThinLine(HDC dc, QPoint from, QPoint to, const QColor& color) {
    // Bresenham's algorithm, with dy kept negative so that one error term serves both axes. From
    // (0, 0) to (4, 2), dx is 4, dy is -2 and the error starts at 2; the pixels lit are (0, 0),
    // (1, 1), (2, 1) and (3, 2), and the end (4, 2) stays dark.
    const int dx = std::abs(to.x() - from.x());
    const int dy = -std::abs(to.y() - from.y());
    const int sx = from.x() < to.x() ? 1 : -1;
    const int sy = from.y() < to.y() ? 1 : -1;
    int error = dx + dy;
    // Pixels are gathered while they stay in one row or column and filled as one rectangle. Runs
    // do not overlap, so under an XOR mode no pixel of the line is inverted twice.
    QRect run(from, QSize(1, 1));
    // Equal ends give no pixels at all.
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
        // Growth is accepted on either side, so lines drawn leftwards gather into runs just as
        // those drawn rightwards do.
        const bool extendsRow = run.height() == 1 && p.y() == run.top() &&
                                (p.x() == run.left() - 1 || p.x() == run.right() + 1);
        const bool extendsColumn = run.width() == 1 && p.x() == run.left() &&
                                   (p.y() == run.top() - 1 || p.y() == run.bottom() + 1);
        // On reaching the end the gathered run is drawn before the end pixel could join it, which
        // is how that pixel is left out.
        if (p == to || !(extendsRow || extendsColumn)) {
            dc->painter->fillRect(run, color);
            run = QRect(p, QSize(1, 1));
        } else {
            run |= QRect(p, QSize(1, 1));
        }
    }
}

// Outlines cut to the device, their points half a pixel on, drawn pixel by pixel.
void StrokeThin(HDC dc, const QList<QPolygonF>& lines, const QColor& color) {
    // Each segment leaves out its end and the next one starts there, so a shared corner is lit
    // once. In a closed outline the last segment ends on the first point, which is already lit; in
    // an open one the final point stays dark.
    for (const QPolygonF& line : lines) {
        QPoint previous;
        for (qsizetype i = 0; i < line.size(); ++i) {
            // Floor, not a plain cast: -0.5 has to become pixel -1, while a cast would give 0 and
            // bend lines just outside the left or top edge.
            const QPoint p(static_cast<int>(std::floor(line[i].x())),
                           static_cast<int>(std::floor(line[i].y())));
            // Flattened curves can have several points within one pixel; those steps are skipped.
            if (i > 0 && p != previous)
                ThinLine(dc, previous, p, color);
            previous = p;
        }
    }
}

// A figure through device points: the area with the points as they are, the outline half a
// pixel on.
Shape FigureShape(const QPolygonF& points, bool closed) {
    // Builds the three forms of one figure from the same rounded points. An open figure gets no
    // area, so the brush does not touch it.
    Shape shape;
    shape.closed = closed;
    shape.fillable = closed;
    QPolygonF onCentres = points.translated(kHalf);
    if (closed && !points.isEmpty()) {
        shape.area.addPolygon(points);
        shape.area.closeSubpath();
        // The first point comes again at the end so that the closing side is drawn, and DrawShape
        // recognises a closed outline by the two being equal.
        onCentres << onCentres.first();
    }
    shape.outline.addPolygon(onCentres);
    shape.pathForm.addPolygon(points);
    if (closed)
        shape.pathForm.closeSubpath();
    return shape;
}

// Each point is rounded on its own before anything is built, so figures that share a logical
// corner also share its device pixel, at any scale.
QPolygonF DevicePoints(HDC dc, const POINT* points, int64_t count) {
    QPolygonF polygon;
    polygon.reserve(count);
    for (int64_t i = 0; i < count; ++i)
        polygon << ToPointF(MapToDevicePoint(dc, points[i].x, points[i].y));
    return polygon;
}

// Mapped at the time of the call from the stored logical position, so a mapping changed between
// MoveToEx and LineTo applies to both ends of the line.
QPointF DevicePosition(HDC dc) {
    return ToPointF(MapToDevicePoint(dc, dc->position.x(), dc->position.y()));
}

// Whether the mapping keeps axes apart (no rotation or shear): boxes then map to boxes.
bool AxisAligned(HDC dc) {
    // Relies on the order of QTransform's types: none, translate, scale, then rotate and beyond.
    // Mirrored axes count as scaling; a quarter turn counts as rotation and takes the general
    // route.
    return dc->toDevice.type() <= QTransform::TxScale;
}

// A box's ellipse-like shape in device pixels: built on the mapped box when the mapping keeps
// axes apart (GDI's way), else built in logical units and mapped.
template <typename Build>
Shape BoxShape(HDC dc, int left, int top, int right, int bottom, bool closed, Build build) {
    // The builder receives an empty path and the box to fit, in device pixels or logical units
    // depending on the route; whatever else it uses must be measured in the same space.
    Shape shape;
    shape.closed = closed;
    QPainterPath path;
    if (AxisAligned(dc)) {
        // A box mapped to (0, 0)-(10, 6) gives a curve from 0.5 to 9.5 across and 0.5 to 5.5 down,
        // so the outline lights columns 0 to 9 and rows 0 to 5. The floor at 0 keeps an empty box
        // from getting a negative size.
        const QRect box = MapRectToDevice(dc, left, top, right, bottom);
        // Through the centres of the box's outer pixels.
        const QRectF centres(box.left() + 0.5, box.top() + 0.5, std::max(box.width() - 1, 0),
                             std::max(box.height() - 1, 0));
        build(path, centres, QTransform());
    } else {
        // Normalised so that exchanged corners give the same figure; any mirroring comes from the
        // transform afterwards.
        const QRectF logical = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
        QPainterPath local;
        build(local, logical, dc->toDevice);
        // The half pixel is added after mapping. Added before, it would be scaled and turned with
        // the figure.
        path = dc->toDevice.map(local).translated(kHalf);
    }
    // Area and outline are the same path here, so the fill ends under the middle of the outline.
    shape.area = path;
    shape.outline = path;
    shape.pathForm = path.translated(-kHalf);
    return shape;
}

// Angles of the rays from the centre through two points, in degrees counter-clockwise on the
// screen, turned into the ellipse's own (parametric) angles, which Qt's arcs take; and the sweep
// from the first to the second in the DC's direction.
void ArcAngles(HDC dc, const QRectF& box, QPointF start, QPointF end, double* startAngle,
               double* sweep) {
    const QPointF c = box.center();
    // A box without width or height would divide by zero; the tiny floor gives usable angles
    // instead.
    const double a = std::max(box.width() / 2, 1e-9), b = std::max(box.height() / 2, 1e-9);
    auto parametric = [&](QPointF p) {
        // The y difference is reversed because device rows grow downwards while angles count
        // upwards.
        const double dx = p.x() - c.x(), dy = c.y() - p.y();
        // Dividing by the half axes first turns the ray's angle into the ellipse's own. On a 20 x
        // 10 ellipse, a point 5 right and 5 up lies on a 45 degree ray, but gives atan2(1, 0.5),
        // about 63.4 degrees.
        return std::atan2(dy / b, dx / a) * 180 / std::numbers::pi;
    };
    *startAngle = parametric(start);
    // Brought below to one turn at most, with its sign as the direction. From 90 to 0 degrees the
    // difference is -90, which stays for clockwise and becomes 270 for counter-clockwise. Equal
    // rays give a whole ellipse, since 0 is moved on by 360.
    double s = parametric(end) - *startAngle;
    // The direction is the one the picture shows: a mapping that turns the y axis over turns
    // the arcs over with it.
    const bool flipped =
        dc->toDevice.m11() * dc->toDevice.m22() - dc->toDevice.m12() * dc->toDevice.m21() < 0;
    const bool clockwise = (dc->arcDirection == AD_CLOCKWISE) != flipped;
    if (clockwise) {
        while (s >= 0)
            s -= 360;
    } else {
        while (s <= 0)
            s += 360;
    }
    *sweep = s;
}

// Open is the bare curve, Chord joins its ends with a straight line, and Pie joins them through
// the centre.
enum class ArcKind { Open, Chord, Pie };

Shape ArcShape(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
               int yEnd, ArcKind kind) {
    // The ray points must be in the space BoxShape hands to the builder, device pixel centres or
    // logical units, because ArcAngles subtracts that box's centre from them. Both therefore make
    // the same AxisAligned test.
    const bool axisAligned = AxisAligned(dc);
    const QPointF start = axisAligned ? ToPointF(MapToDevicePoint(dc, xStart, yStart)) + kHalf
                                      : QPointF(xStart, yStart);
    const QPointF end =
        axisAligned ? ToPointF(MapToDevicePoint(dc, xEnd, yEnd)) + kHalf : QPointF(xEnd, yEnd);
    return BoxShape(dc, left, top, right, bottom, kind != ArcKind::Open,
                    [&](QPainterPath& path, const QRectF& box, const QTransform&) {
                        double from, sweep;
                        ArcAngles(dc, box, start, end, &from, &sweep);
                        // Starting at the centre makes arcTo draw the first radius, and closing
                        // draws the second. The other kinds move to the arc's start first, or
                        // arcTo would draw a line in from the path's origin.
                        if (kind == ArcKind::Pie)
                            path.moveTo(box.center());
                        else
                            path.arcMoveTo(box, from);
                        path.arcTo(box, from, sweep);
                        if (kind != ArcKind::Open)
                            path.closeSubpath();
                    });
}

} // namespace

// Sets no composition mode, so it depends on earlier drawing having put SourceOver back. The
// rectangle is filled without an outline, even when a pen is selected.
void FillLogicalRect(HDC dc, const RECT& rect, HBRUSH brush) {
    if (!Ready(dc) || brush == nullptr || brush->style == BS_NULL)
        return;
    // The common case, a plain colour under a mapping that just moves, needs no path or cutting.
    if (dc->translationOnly && brush->style == BS_SOLID) {
        const QRect r = MapRectToDevice(dc, rect.left, rect.top, rect.right, rect.bottom);
        if (!r.isEmpty())
            dc->painter->fillRect(r, ToQColor(ResolveColor(dc, brush->color)));
        CountPainted(dc, r);
        return;
    }
    // The corners are mapped one by one, so a turned mapping gives a slanted four-sided figure
    // instead of its bounding box.
    QPolygonF corners;
    for (QPoint p : {QPoint(rect.left, rect.top), QPoint(rect.right, rect.top),
                     QPoint(rect.right, rect.bottom), QPoint(rect.left, rect.bottom)})
        corners << ToPointF(MapToDevicePoint(dc, p.x(), p.y()));
    const QList<QPolygonF> cut = CutToDevice(dc, {corners}, 2, true);
    // The rectangle lies wholly outside the device, so there is nothing to paint or count.
    if (cut.isEmpty())
        return;
    QPainterPath area;
    area.addPolygon(cut.first());
    dc->painter->fillPath(area, BrushFor(dc, brush));
    CountPainted(dc, area.boundingRect());
}

// ---------------------------------------------------------------------------------------------
// State

int SetROP2(HDC dc, int mode) {
    // Zero is not an R2_ mode, so callers can tell a refusal from a previous mode. The other
    // setters here report failure the same way.
    if (dc == nullptr || mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    const int previous = dc->rop2;
    dc->rop2 = mode;
    return previous;
}

int GetROP2(HDC dc) {
    return dc != nullptr ? dc->rop2 : 0;
}

int SetPolyFillMode(HDC dc, int mode) {
    if (dc == nullptr || (mode != ALTERNATE && mode != WINDING))
        return 0;
    const int previous = dc->polyFillMode;
    // Read when a shape is filled or a path becomes a region, not when the points are given, so it
    // can still be changed after EndPath.
    dc->polyFillMode = mode;
    return previous;
}

int GetPolyFillMode(HDC dc) {
    return dc != nullptr ? dc->polyFillMode : 0;
}

int SetArcDirection(HDC dc, int direction) {
    if (dc == nullptr || (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE))
        return 0;
    const int previous = dc->arcDirection;
    // Applied when an arc is built. Arcs already in an open path keep the direction they were
    // added with.
    dc->arcDirection = direction;
    return previous;
}

int GetArcDirection(HDC dc) {
    return dc != nullptr ? dc->arcDirection : 0;
}

BOOL SetMiterLimit(HDC dc, float limit, float* previous) {
    // The negated comparison also refuses a value that is not a number. Below 1 a limit would have
    // no meaning, as a miter is at least as long as the line is wide.
    if (dc == nullptr || !(limit >= 1.0f) || !std::isfinite(limit))
        return FALSE;
    if (previous != nullptr)
        *previous = dc->miterLimit;
    // Larger limits are accepted but stored as 1000, which is also what the next call reports as
    // the previous one.
    dc->miterLimit = std::min(limit, 1000.0f);
    return TRUE;
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = POINT{dc->brushOrg.x(), dc->brushOrg.y()};
    // Used by BrushFor as an offset in device pixels, without passing through the mapping.
    dc->brushOrg = QPoint(x, y);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Lines

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = POINT{dc->position.x(), dc->position.y()};
    // An open path is not told of the move. The next LineTo, PolylineTo or PolyBezierTo sees that
    // the path's end differs from this position and starts a new figure itself.
    dc->position = QPoint(x, y);
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* position) {
    if (dc == nullptr || position == nullptr)
        return FALSE;
    *position = POINT{dc->position.x(), dc->position.y()};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    // An open path takes lines even when the DC has nothing to paint on.
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen))
        return FALSE;
    // Must be read before the position is overwritten, since both ends come from DevicePosition.
    const QPointF from = DevicePosition(dc);
    dc->position = QPoint(x, y);
    const QPointF to = DevicePosition(dc);
    if (dc->pathOpen) {
        // A full path ignores the line, but the position has already moved, so later calls
        // continue from where the program expects.
        if (dc->path.elementCount() >= kMaxPathElements)
            return TRUE;
        // A new figure is begun only when the line does not continue the last one. Consecutive
        // LineTo calls thus form one figure, with joins at the corners, that CloseFigure can
        // close.
        if (dc->path.elementCount() == 0 || dc->path.currentPosition() != from)
            dc->path.moveTo(from);
        dc->path.lineTo(to);
        return TRUE;
    }
    // Ends that round to the same pixel draw nothing, as the end point is left out anyway.
    if (from == to)
        return TRUE;
    DrawShape(dc, FigureShape(QPolygonF{from, to}, false));
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    if (dc == nullptr || points == nullptr || count < 2)
        return FALSE;
    // Neither uses nor moves the current position, unlike PolylineTo.
    DrawShape(dc, FigureShape(DevicePoints(dc, points, count), false));
    return TRUE;
}

BOOL PolylineTo(HDC dc, const POINT* points, DWORD count) {
    if (dc == nullptr || points == nullptr || count < 1)
        return FALSE;
    QPolygonF line = DevicePoints(dc, points, count);
    // The old position becomes the first point, so this must happen before the position moves on
    // to the last point given.
    line.prepend(DevicePosition(dc));
    dc->position = QPoint(points[count - 1].x, points[count - 1].y);
    if (dc->pathOpen) {
        if (dc->path.elementCount() + line.size() > kMaxPathElements)
            return TRUE;
        if (dc->path.elementCount() == 0 || dc->path.currentPosition() != line.first())
            dc->path.moveTo(line.first());
        // Starts at 1 because the path already stands on the first point.
        for (qsizetype i = 1; i < line.size(); ++i)
            dc->path.lineTo(line[i]);
        return TRUE;
    }
    DrawShape(dc, FigureShape(line, false));
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    if (dc == nullptr || points == nullptr || count < 2)
        return FALSE;
    DrawShape(dc, FigureShape(DevicePoints(dc, points, count), true));
    return TRUE;
}

BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons) {
    if (dc == nullptr || points == nullptr || counts == nullptr || polygons < 1)
        return FALSE;
    Shape shape;
    const POINT* p = points;
    for (int i = 0; i < polygons; ++i) {
        // Found while building, before DrawShape is called, so a bad count means that no polygon
        // is drawn, not even those before it.
        if (counts[i] < 2)
            return FALSE;
        const Shape one = FigureShape(DevicePoints(dc, p, counts[i]), true);
        // One shape for all polygons lets the fill rule see them together; drawn one by one, an
        // inner polygon would cover the outer one instead of cutting a hole.
        shape.area.addPath(one.area);
        shape.outline.addPath(one.outline);
        shape.pathForm.addPath(one.pathForm);
        p += counts[i];
    }
    DrawShape(dc, shape);
    return TRUE;
}

BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD lines) {
    if (dc == nullptr || points == nullptr || counts == nullptr || lines < 1)
        return FALSE;
    Shape shape;
    shape.closed = false;
    shape.fillable = false;
    const POINT* p = points;
    for (DWORD i = 0; i < lines; ++i) {
        const Shape one = FigureShape(DevicePoints(dc, p, counts[i]), false);
        shape.outline.addPath(one.outline);
        shape.pathForm.addPath(one.pathForm);
        // The points of all lines lie in one array, so the pointer moves past those just used.
        p += counts[i];
    }
    DrawShape(dc, shape);
    return TRUE;
}

namespace {

// The start is already in device pixels while the points are logical; each group of three holds
// two control points and an end. Six points make two curves, the second starting where the first
// ended.
Shape BezierShape(HDC dc, QPointF start, const POINT* points, DWORD count) {
    QPainterPath path(start);
    for (DWORD i = 0; i + 2 < count; i += 3)
        path.cubicTo(ToPointF(MapToDevicePoint(dc, points[i].x, points[i].y)),
                     ToPointF(MapToDevicePoint(dc, points[i + 1].x, points[i + 1].y)),
                     ToPointF(MapToDevicePoint(dc, points[i + 2].x, points[i + 2].y)));
    Shape shape;
    shape.closed = false;
    shape.fillable = false;
    shape.outline = path.translated(kHalf);
    shape.pathForm = path;
    return shape;
}

} // namespace

BOOL PolyBezier(HDC dc, const POINT* points, DWORD count) {
    // One starting point plus three for each curve: 4, 7, 10 and so on.
    if (dc == nullptr || points == nullptr || count < 4 || (count - 1) % 3 != 0)
        return FALSE;
    DrawShape(dc, BezierShape(dc, ToPointF(MapToDevicePoint(dc, points[0].x, points[0].y)),
                              points + 1, count - 1));
    return TRUE;
}

BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count) {
    // The current position is the starting point, so the count is a plain multiple of three.
    if (dc == nullptr || points == nullptr || count < 3 || count % 3 != 0)
        return FALSE;
    const QPointF start = DevicePosition(dc);
    dc->position = QPoint(points[count - 1].x, points[count - 1].y);
    const Shape shape = BezierShape(dc, start, points, count);
    if (dc->pathOpen) {
        if (dc->path.elementCount() + shape.pathForm.elementCount() > kMaxPathElements)
            return TRUE;
        // connectPath draws a line from the path's end to the new piece's start. Moving there
        // first when they differ keeps that line from showing.
        if (dc->path.elementCount() == 0 || dc->path.currentPosition() != start)
            dc->path.moveTo(start);
        dc->path.connectPath(shape.pathForm);
        return TRUE;
    }
    DrawShape(dc, shape);
    return TRUE;
}

BOOL PolyDraw(HDC dc, const POINT* points, const BYTE* types, int count) {
    if (dc == nullptr || points == nullptr || types == nullptr || count < 1)
        return FALSE;
    // Checked whole before anything is drawn: Bezier points come in threes.
    for (int i = 0; i < count; ++i) {
        // The close flag can be combined with a line or curve type, so it is masked off before the
        // types are compared.
        const BYTE kind = types[i] & ~PT_CLOSEFIGURE;
        if (kind == PT_BEZIERTO) {
            // The bounds test comes first so that the two types after it are not read past the
            // end. The drawing loop relies on this check and reads its groups of three without
            // another.
            if (i + 2 >= count || (types[i + 1] & ~PT_CLOSEFIGURE) != PT_BEZIERTO ||
                (types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO)
                return FALSE;
            i += 2;
        } else if (kind != PT_MOVETO && kind != PT_LINETO) {
            return FALSE;
        }
    }
    QPainterPath path;
    // Figures that begin without a PT_MOVETO start at the current position, and closing returns
    // there.
    QPointF figureStart = DevicePosition(dc);
    path.moveTo(figureStart);
    for (int i = 0; i < count; ++i) {
        const BYTE kind = types[i] & ~PT_CLOSEFIGURE;
        const QPointF p = ToPointF(MapToDevicePoint(dc, points[i].x, points[i].y));
        if (kind == PT_MOVETO) {
            path.moveTo(p);
            figureStart = p;
        } else if (kind == PT_LINETO) {
            path.lineTo(p);
        } else {
            path.cubicTo(p, ToPointF(MapToDevicePoint(dc, points[i + 1].x, points[i + 1].y)),
                         ToPointF(MapToDevicePoint(dc, points[i + 2].x, points[i + 2].y)));
            // Moves to the group's third point, so that the test below looks at the close flag of
            // the curve's end.
            i += 2;
        }
        if (types[i] & PT_CLOSEFIGURE) {
            path.closeSubpath();
            // What follows a closed figure starts from that figure's first point unless a
            // PT_MOVETO comes next.
            path.moveTo(figureStart);
        }
    }
    // The last point given, even when the last figure was closed and the path itself ended at its
    // start.
    dc->position = QPoint(points[count - 1].x, points[count - 1].y);
    Shape shape;
    shape.closed = false;
    shape.fillable = false;
    shape.outline = path.translated(kHalf);
    shape.pathForm = path;
    DrawShape(dc, shape);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Boxes and arcs

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen))
        return FALSE;
    QPolygonF corners;
    for (QPoint p :
         {QPoint(left, top), QPoint(right, top), QPoint(right, bottom), QPoint(left, bottom)})
        corners << ToPointF(MapToDevicePoint(dc, p.x(), p.y()));
    // The bounding box puts exchanged or mirrored edges in order.
    const QRectF box = corners.boundingRect();
    // A rectangle that rounds to less than a pixel either way draws nothing, which counts as
    // success.
    if (box.width() < 1 || box.height() < 1)
        return TRUE;
    Shape shape;
    if (AxisAligned(dc)) {
        // Filled from edge to edge, outlined through the outer pixels' centres.
        shape.area.addRect(box);
        // For (0, 0) to (4, 4) the area fills columns 0 to 3, and the outline runs from 0.5 to
        // 3.5, over the outermost of those same pixels.
        const QRectF centres = box.adjusted(0.5, 0.5, -0.5, -0.5);
        shape.outline.addPolygon(QPolygonF{centres.topLeft(), centres.topRight(),
                                           centres.bottomRight(), centres.bottomLeft(),
                                           centres.topLeft()});
        // One pixel smaller, so that the half pixel DrawPath adds puts the outline on the same
        // centres as above.
        shape.pathForm.addRect(box.adjusted(0, 0, -1, -1));
    } else {
        shape = FigureShape(corners, true);
    }
    DrawShape(dc, shape);
    return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen))
        return FALSE;
    DrawShape(dc, BoxShape(dc, left, top, right, bottom, true,
                           [](QPainterPath& path, const QRectF& box, const QTransform&) {
                               path.addEllipse(box);
                           }));
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen))
        return FALSE;
    // The corners' ellipse measured where the box is built: in device pixels when the mapping
    // keeps axes apart, else in logical units.
    const QPointF corner = AxisAligned(dc) ? QPointF(std::fabs(width * dc->toDevice.m11()),
                                                     std::fabs(height * dc->toDevice.m22()))
                                           : QPointF(std::abs(width), std::abs(height));
    DrawShape(dc, BoxShape(dc, left, top, right, bottom, true,
                           [&](QPainterPath& path, const QRectF& box, const QTransform&) {
                               // Width and height are the corner ellipse's full axes, so the radii
                               // are half of them, limited to half the box. A width of 10 at scale
                               // 2 gives a radius of 10; in a box 12 pixels wide, measured as 11
                               // between centres, it is held to 5.5.
                               path.addRoundedRect(box, std::min(corner.x() / 2, box.width() / 2),
                                                   std::min(corner.y() / 2, box.height() / 2));
                           }));
    return TRUE;
}

BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd) {
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen))
        return FALSE;
    Shape shape = ArcShape(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Open);
    // BoxShape fills in an area for every curve; without this the brush would fill the part
    // between the arc and its chord.
    shape.fillable = false;
    DrawShape(dc, shape);
    return TRUE;
}

BOOL ArcTo(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
           int yEnd) {
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen))
        return FALSE;
    Shape arc = ArcShape(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Open);
    // A line from the current position to the arc's start, then the arc; the position moves to
    // the arc's end.
    Shape shape;
    shape.closed = false;
    shape.fillable = false;
    // Read before the position is moved at the end of this function.
    const QPointF from = DevicePosition(dc);
    QPainterPath form(from);
    form.connectPath(arc.pathForm);
    shape.pathForm = form;
    shape.outline = form.translated(kHalf);
    DrawShape(dc, shape);
    // The form without the half pixel is used, as the position has to match plain device points.
    const QPointF end = arc.pathForm.currentPosition();
    bool invertible = false;
    const QPointF logical = dc->toDevice.inverted(&invertible).map(end);
    // The position is kept in logical units, so the device end is mapped back. A mapping without
    // an inverse leaves the position where it was. The clamp keeps the rounded value within an
    // int.
    if (invertible)
        dc->position = QPoint(static_cast<int>(std::lround(std::clamp(logical.x(), -2e9, 2e9))),
                              static_cast<int>(std::lround(std::clamp(logical.y(), -2e9, 2e9))));
    return TRUE;
}

BOOL Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
           int yEnd) {
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen))
        return FALSE;
    DrawShape(dc,
              ArcShape(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Chord));
    return TRUE;
}

BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
         int yEnd) {
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen))
        return FALSE;
    DrawShape(dc, ArcShape(dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Pie));
    return TRUE;
}

BOOL AngleArc(HDC dc, int x, int y, DWORD radius, float startAngle, float sweepAngle) {
    if (dc == nullptr || (!Ready(dc) && !dc->pathOpen) || radius > INT32_MAX ||
        !std::isfinite(startAngle) || !std::isfinite(sweepAngle))
        return FALSE;
    const double r = radius;
    // At most ten full turns either way, so a huge angle cannot produce an endless row of curve
    // pieces.
    const double sweep = std::clamp<double>(sweepAngle, -3600.0, 3600.0);
    // The circle in logical units, mapped; angles counter-clockwise on the logical axes.
    QPainterPath local;
    // Worked out in doubles, so a large centre plus a large radius does not overflow.
    const QRectF circle(x - r, y - r, 2 * r, 2 * r);
    local.arcMoveTo(circle, startAngle);
    const QPointF arcStart = local.currentPosition();
    local.arcTo(circle, startAngle, sweep);
    const QPointF arcEnd = local.currentPosition();
    // From the current position, a straight line leads to the arc's start, then the arc follows.
    // The mapped curve is not rounded to whole pixels.
    QPainterPath path(DevicePosition(dc));
    path.lineTo(dc->toDevice.map(arcStart));
    path.connectPath(dc->toDevice.map(local));
    Shape shape;
    shape.closed = false;
    shape.fillable = false;
    shape.pathForm = path;
    shape.outline = path.translated(kHalf);
    DrawShape(dc, shape);
    // The arc was built in logical units, so its end is the new position directly, without the
    // inverse mapping that ArcTo needs.
    dc->position = QPoint(static_cast<int>(std::lround(std::clamp(arcEnd.x(), -2e9, 2e9))),
                          static_cast<int>(std::lround(std::clamp(arcEnd.y(), -2e9, 2e9))));
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Paths

BOOL BeginPath(HDC dc) {
    if (dc == nullptr)
        return FALSE;
    // Open and done are not set together: from here drawing calls record, and after EndPath they
    // paint again. A path left over from before, finished or not, is thrown away.
    dc->pathOpen = true;
    dc->pathDone = false;
    dc->path = QPainterPath();
    return TRUE;
}

BOOL EndPath(HDC dc) {
    if (dc == nullptr || !dc->pathOpen)
        return FALSE;
    // The path now waits to be used: filled, stroked, turned into a region or clip, or reshaped by
    // FlattenPath and WidenPath first.
    dc->pathOpen = false;
    dc->pathDone = true;
    return TRUE;
}

BOOL AbortPath(HDC dc) {
    if (dc == nullptr)
        return FALSE;
    dc->pathOpen = false;
    dc->pathDone = false;
    dc->path = QPainterPath();
    return TRUE;
}

BOOL CloseFigure(HDC dc) {
    if (dc == nullptr || !dc->pathOpen)
        return FALSE;
    // The DC's current position does not change, so a LineTo that follows starts a new figure
    // there unless it already lies on the closed figure's start.
    dc->path.closeSubpath();
    return TRUE;
}

namespace {

// Takes the finished path, or nothing when there is none.
bool TakePath(HDC dc, QPainterPath* path) {
    // A finished path can be used once: taking it empties the DC, and a second FillPath without a
    // new path fails.
    if (dc == nullptr || !dc->pathDone)
        return false;
    *path = dc->path;
    dc->path = QPainterPath();
    dc->pathDone = false;
    return true;
}

BOOL DrawPath(HDC dc, bool fill, bool stroke) {
    QPainterPath path;
    if (!TakePath(dc, &path))
        return FALSE;
    // EndPath has cleared pathOpen, so DrawShape paints this shape rather than recording it again.
    // The path is used up even when the painting then draws nothing.
    Shape shape;
    shape.area = path;
    shape.outline = path.translated(kHalf);
    shape.fillable = fill;
    shape.closed = true;
    DrawShape(dc, shape, fill, stroke);
    return TRUE;
}

QRegion PathRegion(const QPainterPath& path, int fillMode) {
    // Regions hold whole-number coordinates, so far-off points are cut to 65536 pixels around the
    // origin before the conversion.
    const QRectF box(-65536, -65536, 131072, 131072);
    QRegion region;
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        const QPolygonF cut = CutPolygonToBox(polygon, box);
        if (cut.size() < 3)
            continue;
        const QRegion part(cut.toPolygon(),
                           fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        // Combines the figures as the fill rule would: with ALTERNATE, a square inside another is
        // taken out and leaves a ring, while with WINDING the two merge into the full outer
        // square.
        region = fillMode == WINDING ? region.united(part) : region.xored(part);
    }
    return region;
}

} // namespace

BOOL FillPath(HDC dc) {
    return DrawPath(dc, true, false);
}

BOOL StrokePath(HDC dc) {
    return DrawPath(dc, false, true);
}

BOOL StrokeAndFillPath(HDC dc) {
    return DrawPath(dc, true, true);
}

BOOL FlattenPath(HDC dc) {
    if (dc == nullptr || !dc->pathDone)
        return FALSE;
    // Curves become the short straight lines that Qt flattens them to. The path stays finished and
    // can still be drawn or widened.
    QPainterPath flat;
    for (const QPolygonF& polygon : dc->path.toSubpathPolygons()) {
        flat.addPolygon(polygon);
        // Polygons do not record that they were closed, so equal ends are taken as the sign;
        // otherwise a later stroke would put caps there.
        if (polygon.size() > 2 && polygon.first() == polygon.last())
            flat.closeSubpath();
    }
    dc->path = flat;
    return TRUE;
}

BOOL WidenPath(HDC dc) {
    if (dc == nullptr || !dc->pathDone)
        return FALSE;
    const PenSpec pen = PenFor(dc);
    // Without a pen there is no width to give, and the path is kept as it was.
    if (pen.none)
        return FALSE;
    QPainterPathStroker stroker(pen.pen);
    stroker.setWidth(pen.width);
    // The path becomes the outline of what the pen would have drawn, dashes included, and stays
    // finished, so FillPath can fill it.
    dc->path = stroker.createStroke(dc->path);
    return TRUE;
}

BOOL SelectClipPath(HDC dc, int mode) {
    QPainterPath path;
    if (!TakePath(dc, &path))
        return FALSE;
    // Lives on the stack and is gone when this function returns, so ExtSelectClipRgn must be done
    // with it by then. Its coordinates are device pixels, like the DC's clip.
    GdiObject region(GdiObject::Region);
    region.region = PathRegion(path, dc->polyFillMode);
    return ExtSelectClipRgn(dc, &region, mode) != ERROR;
}

HRGN PathToRegion(HDC dc) {
    QPainterPath path;
    if (!TakePath(dc, &path))
        return nullptr;
    // The caller owns the new region. It is in device pixels, whatever the mapping.
    auto* region = new GdiObject(GdiObject::Region);
    region->region = PathRegion(path, dc->polyFillMode);
    return region;
}

// ---------------------------------------------------------------------------------------------
// Regions drawn

namespace {

// A region in logical units as device pixels: moved, scaled, or (turned) as polygons.
QRegion RegionToDevice(HDC dc, const QRegion& region) {
    // A whole-pixel move keeps the region exact and avoids going through its rectangles.
    if (dc->translationOnly)
        return region.translated(dc->translation);
    QRegion result;
    for (const QRect& r : region) {
        // QRect's right() and bottom() name the last pixel inside, one less than the edge. At
        // scale 2, a rectangle 10 wide from 0 must reach 20; using right() would give 18 and leave
        // gaps between neighbours.
        const int right = r.left() + r.width(), bottom = r.top() + r.height();
        if (AxisAligned(dc)) {
            const QRect box = MapRectToDevice(dc, r.left(), r.top(), right, bottom);
            // Rectangles that shrink to nothing under the mapping are left out.
            if (!box.isEmpty())
                result += box;
        } else {
            QPolygonF corners;
            for (QPoint p : {r.topLeft(), QPoint(right, r.top()), QPoint(right, bottom),
                             QPoint(r.left(), bottom)})
                corners << ToPointF(MapToDevicePoint(dc, p.x(), p.y()));
            const QPolygonF cut = CutPolygonToBox(corners, QRectF(-65536, -65536, 131072, 131072));
            // Fewer than three corners are left when the piece lies outside the box.
            if (cut.size() >= 3)
                result += QRegion(cut.toPolygon());
        }
    }
    return result;
}

// Paints a region already in device pixels. FillRgn and FrameRgn ignore the raster operation;
// PaintRgn and InvertRgn ask for it.
void FillDeviceRegion(HDC dc, const QRegion& region, const QBrush& brush, bool useRop) {
    if (!Ready(dc) || region.isEmpty())
        return;
    const QSize size = DeviceSize(dc);
    // Cut to the device first, so a huge region costs no more than its visible part and the
    // painted count covers just that.
    const QRegion visible = region.intersected(QRect(QPoint(0, 0), size));
    if (useRop && !SetRop2Mode(dc->painter, dc->rop2))
        return;
    QPainterPath area;
    area.addRegion(visible);
    dc->painter->fillPath(area, brush);
    dc->painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    CountPainted(dc, visible.boundingRect());
}

} // namespace

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    if (dc == nullptr || region == nullptr || region->kind != GdiObject::Region ||
        brush == nullptr || brush->kind != GdiObject::Brush)
        return FALSE;
    FillDeviceRegion(dc, RegionToDevice(dc, region->region), BrushFor(dc, brush), false);
    return TRUE;
}

BOOL PaintRgn(HDC dc, HRGN region) {
    if (dc == nullptr || region == nullptr || region->kind != GdiObject::Region)
        return FALSE;
    // Uses the selected brush; with a null one, BrushFor gives a brush that paints nothing.
    FillDeviceRegion(dc, RegionToDevice(dc, region->region), BrushFor(dc, dc->brush), true);
    return TRUE;
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height) {
    if (dc == nullptr || region == nullptr || region->kind != GdiObject::Region ||
        brush == nullptr || brush->kind != GdiObject::Brush || width < 1 || height < 1)
        return FALSE;
    const QRegion area = RegionToDevice(dc, region->region);
    const double scale = DeviceScale(dc);
    // At least one pixel, so a frame does not vanish when the mapping shrinks it; the upper bound
    // keeps the shifts below within range.
    const int w = std::clamp(static_cast<int>(std::lround(width * scale)), 1, 65536);
    const int h = std::clamp(static_cast<int>(std::lround(height * scale)), 1, 65536);
    // The frame is what the region loses when it shrinks by the width and height.
    const QRegion inner = area.intersected(area.translated(w, 0))
                              .intersected(area.translated(-w, 0))
                              .intersected(area.translated(0, h))
                              .intersected(area.translated(0, -h));
    // For a 10 x 10 region and a frame of 2, the four shifted copies have columns and rows 2 to 7
    // in common, so 36 pixels are inner and the remaining 64 make the frame. Holes in the region
    // get a frame too.
    FillDeviceRegion(dc, area.subtracted(inner), BrushFor(dc, brush), false);
    return TRUE;
}

BOOL InvertRgn(HDC dc, HRGN region) {
    if (dc == nullptr || region == nullptr || region->kind != GdiObject::Region)
        return FALSE;
    const int rop2 = dc->rop2;
    // Set on the DC for a moment because FillDeviceRegion takes the mode from there. R2_NOT
    // ignores the brush colour, so the black below is just a filler, and inverting the same region
    // twice brings the picture back.
    dc->rop2 = R2_NOT;
    FillDeviceRegion(dc, RegionToDevice(dc, region->region), QBrush(Qt::black), true);
    dc->rop2 = rop2;
    return TRUE;
}
