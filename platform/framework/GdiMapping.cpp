// The mapping from logical units to device pixels, the clip region, the saved states of a DC,
// and regions.
#include "platform/framework/GdiPrivate.h"

#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinError.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Mapped coordinates are held within this: far beyond any device, and exact in a double.
constexpr double kDeviceLimit = 67108864.0; // 2^26
// Region outlines are cut to this box before Qt scan-converts them, whose cost grows with the
// outline's height: far beyond the largest device the program draws on.
constexpr double kRegionLimit = 65536.0;
// At most this many rectangles make a region from data.
constexpr DWORD kMaxRegionRects = 100000;

// Maps page units to device pixels. Qt applies the left factor first, so the window origin moves
// to zero, the extents' ratio scales, and the viewport origin is added last, in pixels. With a
// window extent of 254 and a viewport extent of 96, 254 units become 96 pixels. The window extents
// are divisors and so must not be zero; SetExtent and ScaledExtent refuse zeros for that reason.
QTransform PageTransform(const DcMapping& m) {
    double sx = static_cast<double>(m.viewportExt.width()) / m.windowExt.width();
    double sy = static_cast<double>(m.viewportExt.height()) / m.windowExt.height();
    if (m.mapMode == MM_ISOTROPIC) {
        // One unit measures the same both ways: the smaller scale, each axis keeping its sign.
        const double s = std::min(std::fabs(sx), std::fabs(sy));
        // With scales of 2 and -0.5 the common size is 0.5, giving 0.5 and -0.5, so an axis that
        // was flipped stays flipped.
        sx = std::copysign(s, sx);
        sy = std::copysign(s, sy);
    }
    return QTransform::fromTranslate(-m.windowOrg.x(), -m.windowOrg.y()) *
           QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(m.viewportOrg.x(), m.viewportOrg.y());
}

double HoldInLimit(double v) {
    // True for NaN alone, which std::clamp would pass through and which has no defined conversion
    // to int.
    if (!(v == v))
        return 0;
    return std::clamp(v, -kDeviceLimit, kDeviceLimit);
}

int RoundToPixel(double v) {
    // Halves go up towards positive infinity: 2.5 gives 3 and -2.5 gives -2. Holding the value in
    // the limit first is what makes the cast to int defined for huge or NaN input.
    return static_cast<int>(std::floor(HoldInLimit(v) + 0.5));
}

// Wraps the shape in a new heap object that belongs to the caller. An empty shape still yields a
// usable handle, not null.
HRGN MakeRegion(const QRegion& region) {
    auto* object = new GdiObject(GdiObject::Region);
    object->region = region;
    return object;
}

int RegionKind(const QRegion& region) {
    // Qt keeps a region as a set of non-overlapping rectangles, so one rectangle means a simple
    // region and more than one a complex one.
    return region.isEmpty() ? NULLREGION : region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool IsRegion(HRGN region) {
    return region != nullptr && region->kind == GdiObject::Region;
}

// The region inside a polygon, its outline cut to the region box first.
QRegion PolygonRegion(const QPolygonF& polygon, Qt::FillRule rule) {
    // The box runs from -65536 to 65536 on both axes.
    const QRectF box(-kRegionLimit, -kRegionLimit, 2 * kRegionLimit, 2 * kRegionLimit);
    QPolygonF cut = polygon;
    if (!box.contains(polygon.boundingRect()))
        cut = CutPolygonToBox(polygon, box);
    // Fewer than three points enclose no area, whether they came in that way or were left by the
    // cut.
    if (cut.size() < 3)
        return QRegion();
    // The corners are rounded to whole pixels here, after the cut, so the integer polygon stays
    // within the box.
    return QRegion(cut.toPolygon(), rule);
}

// Unites the rectangles half by half, so that n rectangles cost n log n rather than n^2.
QRegion UniteRects(const std::vector<QRect>& rects, size_t first, size_t count) {
    if (count == 0)
        return QRegion();
    if (count == 1)
        return QRegion(rects[first]);
    const size_t half = count / 2;
    // The second half takes the odd one: five rectangles split into two and three. The depth grows
    // with the logarithm of the count, about 17 levels for 100000 rectangles.
    return UniteRects(rects, first, half).united(UniteRects(rects, first + half, count - half));
}

// The device area a DC has without a clip.
QRegion WholeDevice(HDC dc) {
    const QSize size = DeviceSize(dc);
    // A DC whose device has no size gets a square around the origin, from -2^24 with side 2^25, so
    // that subtracting from it or intersecting with it still works.
    if (size.isEmpty())
        return QRegion(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25);
    return QRegion(0, 0, size.width(), size.height());
}

// Without a clip the answer is a simple region, as the whole device is one rectangle.
int ClipResult(HDC dc) {
    return dc->clipped ? RegionKind(dc->clip) : SIMPLEREGION;
}

// The device region of a logical rectangle.
QRegion LogicalRectRegion(HDC dc, int left, int top, int right, int bottom) {
    // Qt orders transform types by complexity, so this holds for identity, translation and
    // scaling, under which a rectangle stays upright. Rotation and shear go on to the polygon
    // below.
    if (dc->toDevice.type() <= QTransform::TxScale) {
        const QRect r = MapRectToDevice(dc, left, top, right, bottom);
        return r.isEmpty() ? QRegion() : QRegion(r);
    }
    QPolygonF corners;
    for (QPoint p :
         {QPoint(left, top), QPoint(right, top), QPoint(right, bottom), QPoint(left, bottom)})
        corners << QPointF(MapToDevicePoint(dc, p.x(), p.y()));
    return PolygonRegion(corners, Qt::OddEvenFill);
}

// Accepts a transform whose six entries are finite and at most 1e12 in size and whose determinant
// is not zero. A zero determinant would flatten the plane to a line or point, leaving DPtoLP no
// inverse to map back with.
bool ValidTransform(const QTransform& t) {
    for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
        if (!std::isfinite(v) || std::fabs(v) > 1e12)
            return false;
    const double det = t.m11() * t.m22() - t.m12() * t.m21();
    return std::isfinite(det) && det != 0;
}

// Both types multiply a row vector from the left, so the entries carry over in the same order
// without transposing.
QTransform FromXform(const XFORM& x) {
    return QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
}

// Extents are scaled by whole-number ratios; a zero result or denominator leaves them.
bool ScaledExtent(QSize& extent, int xNum, int xDenom, int yNum, int yDenom) {
    if (xDenom == 0 || yDenom == 0)
        return false;
    // Multiplying in 64 bits before dividing keeps the product from overflowing and the precision
    // from being lost: 100 scaled by 3/2 is 300 / 2 = 150. The division truncates, so 3 scaled by
    // 1/4 gives 0 and is refused below.
    const int64_t x = int64_t{extent.width()} * xNum / xDenom;
    const int64_t y = int64_t{extent.height()} * yNum / yDenom;
    // Both axes are checked before either is stored, so a refused call leaves the extent as it
    // was.
    if (x == 0 || y == 0 || x > INT32_MAX || x < INT32_MIN || y > INT32_MAX || y < INT32_MIN)
        return false;
    extent = QSize(static_cast<int>(x), static_cast<int>(y));
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Polygon cutting

QPolygonF CutPolygonToBox(const QPolygonF& polygon, const QRectF& box) {
    // Sutherland-Hodgman against the four edges: the inside of a polygon cut by a convex box
    // keeps every winding number it had there.
    QPolygonF current = polygon;
    // The output of one edge's pass is the input of the next, and the loop stops early once
    // nothing is left.
    for (int edge = 0; edge < 4 && !current.isEmpty(); ++edge) {
        // Points exactly on the edge count as inside, so an outline that touches the box is not
        // cut there.
        auto inside = [&](const QPointF& p) {
            switch (edge) {
            case 0:
                return p.x() >= box.left();
            case 1:
                return p.x() <= box.right();
            case 2:
                return p.y() >= box.top();
            default:
                return p.y() <= box.bottom();
            }
        };
        // Finds where the segment meets the current edge. It is called just for two points on
        // opposite sides, so their coordinates on this axis differ and the divisor is not zero.
        // With the left edge at -16, a at x = -32 and b at x = 0, t is 16 / 32 = 0.5.
        auto crossing = [&](const QPointF& a, const QPointF& b) {
            double t;
            switch (edge) {
            case 0:
                t = (box.left() - a.x()) / (b.x() - a.x());
                break;
            case 1:
                t = (box.right() - a.x()) / (b.x() - a.x());
                break;
            case 2:
                t = (box.top() - a.y()) / (b.y() - a.y());
                break;
            default:
                t = (box.bottom() - a.y()) / (b.y() - a.y());
                break;
            }
            return a + (b - a) * t;
        };
        QPolygonF next;
        next.reserve(current.size() + 4);
        // Starting from the last point makes the closing segment, last to first, go through the
        // same test as the others.
        QPointF previous = current.last();
        bool previousInside = inside(previous);
        for (const QPointF& p : current) {
            const bool pInside = inside(p);
            // The crossing goes in before the point itself, which keeps the outline in order:
            // entering adds the crossing and then the point, leaving adds the crossing alone.
            if (pInside != previousInside)
                next << crossing(previous, p);
            if (pInside)
                next << p;
            previous = p;
            previousInside = pInside;
        }
        current = std::move(next);
    }
    return current;
}

QList<QPolygonF> CutLineToBox(const QPolygonF& line, const QRectF& box) {
    // Liang-Barsky on each segment; the pieces that stay join where they meet.
    QList<QPolygonF> pieces;
    // The piece being built. It grows while successive segments join up and moves to the list once
    // it has at least two points.
    QPolygonF piece;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QPointF a = line[i - 1], b = line[i];
        // The visible part of the segment as fractions of its length, starting as the whole of it
        // and narrowed by each edge in turn.
        double t0 = 0, t1 = 1;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        // For left, right, top and bottom in that order, p tells how fast the segment moves
        // outwards through the edge and q how far the start lies inside it. Negative p means the
        // segment is entering, positive that it is leaving.
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(),
                             box.bottom() - a.y()};
        bool visible = true;
        for (int k = 0; k < 4 && visible; ++k) {
            // The segment runs parallel to this edge, so there is no crossing to compute and
            // dividing would be by zero. It stays visible if it lies inside or on the edge.
            if (p[k] == 0) {
                visible = q[k] >= 0;
                continue;
            }
            const double t = q[k] / p[k];
            // Entering raises the start and leaving lowers the end. From (-10, 5) to (30, 5) in a
            // box 20 wide from x = 0, the left edge gives 10 / 40 = 0.25 and the right one 30 / 40
            // = 0.75, which leaves (0, 5) to (20, 5).
            if (p[k] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            visible = t0 <= t1;
        }
        // A segment wholly outside ends the current piece, so that the parts before and after it
        // are not joined by a false line.
        if (!visible) {
            if (piece.size() > 1)
                pieces << piece;
            piece.clear();
            continue;
        }
        const QPointF from = a + (b - a) * t0, to = a + (b - a) * t1;
        // A segment that does not start where the piece ended was cut at its start, so the old
        // piece is closed and a new one begins. Qt compares these points approximately, so
        // rounding in the cut does not split a line.
        if (piece.isEmpty() || piece.last() != from) {
            if (piece.size() > 1)
                pieces << piece;
            piece.clear();
            piece << from;
        }
        piece << to;
    }
    if (piece.size() > 1)
        pieces << piece;
    return pieces;
}

// Cuts shapes to the device area widened by a margin on each side, so that Qt gets no coordinates
// far outside it. Closed shapes stay one outline each, while an open line can come back as several
// pieces or none, so results do not match the input by index.
QList<QPolygonF> CutToDevice(HDC dc, const QList<QPolygonF>& polygons, double margin, bool closed) {
    const QSize size = DeviceSize(dc);
    // The 16 extra pixels keep the cut edges themselves outside the device. For an 800 by 600
    // device and a margin of 4, the box runs from (-20, -20) to (820, 620).
    const double extra = std::clamp(margin, 0.0, kDeviceLimit) + 16;
    const QRectF box(-extra, -extra, size.width() + 2 * extra, size.height() + 2 * extra);
    QList<QPolygonF> result;
    for (const QPolygonF& polygon : polygons) {
        if (polygon.isEmpty())
            continue;
        if (box.contains(polygon.boundingRect())) {
            result << polygon;
        } else if (closed) {
            QPolygonF cut = CutPolygonToBox(polygon, box);
            if (cut.size() >= 2)
                result << cut;
        } else {
            result << CutLineToBox(polygon, box);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The mapping

void UpdateMapping(HDC dc) {
    // The world transform counts in advanced mode alone, and it applies before the page transform.
    const QTransform world =
        dc->mapping.graphicsMode == GM_ADVANCED ? dc->mapping.world : QTransform();
    dc->toDevice = world * PageTransform(dc->mapping);
    const QTransform& t = dc->toDevice;
    // The shortcut needs a whole-pixel shift within the limit; a fractional one would have to be
    // rounded point by point.
    dc->translationOnly = t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
                          t.dy() == std::floor(t.dy()) && std::fabs(t.dx()) < kDeviceLimit &&
                          std::fabs(t.dy()) < kDeviceLimit;
    dc->translation =
        dc->translationOnly ? QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy())) : QPoint();
}

// Keeps fractions of a pixel, unlike MapToDevicePoint, but holds the result within the same limit.
QPointF MapToDevice(HDC dc, double x, double y) {
    const QPointF p = dc->toDevice.map(QPointF(x, y));
    return QPointF(HoldInLimit(p.x()), HoldInLimit(p.y()));
}

QPoint MapToDevicePoint(HDC dc, int x, int y) {
    if (dc->translationOnly) {
        // Adding in 64 bits cannot overflow for two ints. A sum outside the limit falls through to
        // the general path, which clamps it.
        const int64_t dx = int64_t{x} + dc->translation.x(), dy = int64_t{y} + dc->translation.y();
        if (std::llabs(dx) < kDeviceLimit && std::llabs(dy) < kDeviceLimit)
            return QPoint(static_cast<int>(dx), static_cast<int>(dy));
    }
    const QPointF p = dc->toDevice.map(QPointF(x, y));
    return QPoint(RoundToPixel(p.x()), RoundToPixel(p.y()));
}

// Gives the pixels a logical rectangle covers, with its right and bottom edges excluded. Under
// rotation or shear it is the box around the four mapped corners, which is larger than the shape
// itself; LogicalRectRegion handles that case by polygon instead.
QRect MapRectToDevice(HDC dc, int left, int top, int right, int bottom) {
    if (dc->toDevice.type() <= QTransform::TxScale) {
        const QPoint a = MapToDevicePoint(dc, left, top), b = MapToDevicePoint(dc, right, bottom);
        // Min and max put the corners in order when an axis is flipped or the caller swapped them.
        // QRect's second corner is inclusive, hence the -1: edges 10 and 20 cover pixels 10 to 19.
        // Equal edges give a width of zero.
        return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                     QPoint(std::max(a.x(), b.x()) - 1, std::max(a.y(), b.y()) - 1));
    }
    QPolygon corners;
    for (QPoint p :
         {QPoint(left, top), QPoint(right, top), QPoint(right, bottom), QPoint(left, bottom)})
        corners << MapToDevicePoint(dc, p.x(), p.y());
    const QRect box = corners.boundingRect();
    // The polygon's bounding box counts its far corner points as covered pixels, so one is taken
    // off each dimension to exclude that edge here too.
    return QRect(box.topLeft(), box.size() - QSize(1, 1));
}

// One scale for both axes, the square root of the area scale: factors of 2 and 8 give 4. Flips and
// rotation do not affect it.
double DeviceScale(HDC dc) {
    const QTransform& t = dc->toDevice;
    return std::sqrt(std::fabs(t.m11() * t.m22() - t.m12() * t.m21()));
}

// Returns the previous mode, or 0 if the mode is out of range; valid modes start at 1, so the two
// cannot be confused. The origins are left alone.
int SetMapMode(HDC dc, int mode) {
    if (dc == nullptr || mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    const int previous = dc->mapping.mapMode;
    DcMapping& m = dc->mapping;
    m.mapMode = mode;
    // The fixed modes' scales at 96 dots per inch, y growing upwards: a tenth and a hundredth of
    // a millimetre, a hundredth and a thousandth of an inch, a twentieth of a point. The two
    // free modes start from what the previous mode had.
    const int units[] = {0, 1, 254, 2540, 100, 1000, 1440};
    if (mode == MM_TEXT) {
        m.windowExt = QSize(1, 1);
        m.viewportExt = QSize(1, 1);
    } else if (mode < MM_ISOTROPIC) {
        m.windowExt = QSize(units[mode], units[mode]);
        m.viewportExt = QSize(96, -96);
    }
    UpdateMapping(dc);
    return previous;
}

int GetMapMode(HDC dc) {
    return dc != nullptr ? dc->mapping.mapMode : 0;
}

namespace {

// The member pointer picks the window or viewport origin, so both share this code. The old value
// is written out before the new one replaces it.
BOOL SetOrigin(HDC dc, QPoint DcMapping::*which, int x, int y, POINT* previous) {
    if (dc == nullptr)
        return FALSE;
    QPoint& origin = dc->mapping.*which;
    if (previous != nullptr)
        *previous = POINT{origin.x(), origin.y()};
    origin = QPoint(x, y);
    UpdateMapping(dc);
    return TRUE;
}

BOOL GetOrigin(HDC dc, QPoint DcMapping::*which, POINT* origin) {
    if (dc == nullptr || origin == nullptr)
        return FALSE;
    const QPoint& o = dc->mapping.*which;
    *origin = POINT{o.x(), o.y()};
    return TRUE;
}

BOOL OffsetOrigin(HDC dc, QPoint DcMapping::*which, int dx, int dy, POINT* previous) {
    if (dc == nullptr)
        return FALSE;
    // A copy, as SetOrigin overwrites the field. The sum is formed in 64 bits, because adding two
    // ints could overflow.
    const QPoint o = dc->mapping.*which;
    return SetOrigin(dc, which, static_cast<int>(int64_t{o.x()} + dx),
                     static_cast<int>(int64_t{o.y()} + dy), previous);
}

} // namespace

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
    return SetOrigin(dc, &DcMapping::windowOrg, x, y, previous);
}

BOOL GetWindowOrgEx(HDC dc, POINT* origin) {
    return GetOrigin(dc, &DcMapping::windowOrg, origin);
}

BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    return OffsetOrigin(dc, &DcMapping::windowOrg, dx, dy, previous);
}

// The logical point that maps to the device's (0, 0) is minus the viewport origin.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    return SetOrigin(dc, &DcMapping::viewportOrg, x, y, previous);
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    return GetOrigin(dc, &DcMapping::viewportOrg, origin);
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    return OffsetOrigin(dc, &DcMapping::viewportOrg, dx, dy, previous);
}

namespace {

// Sets an extent in the two free modes, so SetMapMode must come first. The old extent is reported
// even if the call then changes nothing.
BOOL SetExtent(HDC dc, QSize DcMapping::*which, int x, int y, SIZE* previous) {
    if (dc == nullptr)
        return FALSE;
    QSize& extent = dc->mapping.*which;
    if (previous != nullptr)
        *previous = SIZE{extent.width(), extent.height()};
    // In the other modes the extents belong to the mode: the call succeeds but leaves them
    // unchanged.
    if (dc->mapping.mapMode != MM_ISOTROPIC && dc->mapping.mapMode != MM_ANISOTROPIC)
        return TRUE;
    if (x == 0 || y == 0)
        return FALSE;
    // Stored as given even in isotropic mode; the scales are made equal in PageTransform, not
    // here.
    extent = QSize(x, y);
    UpdateMapping(dc);
    return TRUE;
}

// Follows the same order as SetExtent: report the old extent, ignore the call in a fixed mode,
// then scale. A failed ScaledExtent has not touched the extent, so the mapping needs no update.
BOOL ScaleExtent(HDC dc, QSize DcMapping::*which, int xNum, int xDenom, int yNum, int yDenom,
                 SIZE* previous) {
    if (dc == nullptr)
        return FALSE;
    QSize& extent = dc->mapping.*which;
    if (previous != nullptr)
        *previous = SIZE{extent.width(), extent.height()};
    if (dc->mapping.mapMode != MM_ISOTROPIC && dc->mapping.mapMode != MM_ANISOTROPIC)
        return TRUE;
    if (!ScaledExtent(extent, xNum, xDenom, yNum, yDenom))
        return FALSE;
    UpdateMapping(dc);
    return TRUE;
}

} // namespace

BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) {
    return SetExtent(dc, &DcMapping::windowExt, x, y, previous);
}

BOOL GetWindowExtEx(HDC dc, SIZE* extent) {
    if (dc == nullptr || extent == nullptr)
        return FALSE;
    *extent = SIZE{dc->mapping.windowExt.width(), dc->mapping.windowExt.height()};
    return TRUE;
}

BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) {
    return SetExtent(dc, &DcMapping::viewportExt, x, y, previous);
}

BOOL GetViewportExtEx(HDC dc, SIZE* extent) {
    if (dc == nullptr || extent == nullptr)
        return FALSE;
    *extent = SIZE{dc->mapping.viewportExt.width(), dc->mapping.viewportExt.height()};
    return TRUE;
}

BOOL ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, SIZE* previous) {
    return ScaleExtent(dc, &DcMapping::windowExt, xNum, xDenom, yNum, yDenom, previous);
}

BOOL ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, SIZE* previous) {
    return ScaleExtent(dc, &DcMapping::viewportExt, xNum, xDenom, yNum, yDenom, previous);
}

// Returns the previous mode, or 0 if the change is refused.
int SetGraphicsMode(HDC dc, int mode) {
    if (dc == nullptr || (mode != GM_COMPATIBLE && mode != GM_ADVANCED))
        return 0;
    const int previous = dc->mapping.graphicsMode;
    // Going back to the compatible mode needs the world transform to be the identity.
    if (mode == GM_COMPATIBLE && !dc->mapping.world.isIdentity())
        return 0;
    dc->mapping.graphicsMode = mode;
    UpdateMapping(dc);
    return previous;
}

int GetGraphicsMode(HDC dc) {
    return dc != nullptr ? dc->mapping.graphicsMode : 0;
}

// Replaces the world transform, which needs advanced mode to be on already. A refused transform
// leaves the old one in place.
BOOL SetWorldTransform(HDC dc, const XFORM* transform) {
    if (dc == nullptr || transform == nullptr || dc->mapping.graphicsMode != GM_ADVANCED)
        return FALSE;
    const QTransform t = FromXform(*transform);
    if (!ValidTransform(t))
        return FALSE;
    dc->mapping.world = t;
    UpdateMapping(dc);
    return TRUE;
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* transform, DWORD mode) {
    if (dc == nullptr || dc->mapping.graphicsMode != GM_ADVANCED)
        return FALSE;
    // Starts as the identity, which is what MWT_IDENTITY stores; that mode does not look at the
    // transform argument, so null is fine there.
    QTransform t;
    switch (mode) {
    case MWT_IDENTITY:
        break;
    case MWT_LEFTMULTIPLY:
    case MWT_RIGHTMULTIPLY:
        if (transform == nullptr)
            return FALSE;
        // Left: the given transform applies first; right: after the current one.
        t = mode == MWT_LEFTMULTIPLY ? FromXform(*transform) * dc->mapping.world
                                     : dc->mapping.world * FromXform(*transform);
        break;
    default:
        return FALSE;
    }
    // The product is checked, not the factors, since repeated multiplying can outgrow the limit or
    // reach a zero determinant even from acceptable parts.
    if (!ValidTransform(t))
        return FALSE;
    dc->mapping.world = t;
    UpdateMapping(dc);
    return TRUE;
}

BOOL GetWorldTransform(HDC dc, XFORM* transform) {
    if (dc == nullptr || transform == nullptr)
        return FALSE;
    // Reads the stored transform in either graphics mode, narrowing Qt's doubles to the
    // structure's floats.
    const QTransform& w = dc->mapping.world;
    *transform =
        XFORM{static_cast<float>(w.m11()), static_cast<float>(w.m12()), static_cast<float>(w.m21()),
              static_cast<float>(w.m22()), static_cast<float>(w.dx()),  static_cast<float>(w.dy())};
    return TRUE;
}

// Converts the points in place. A count of zero succeeds, even with a null array.
BOOL LPtoDP(HDC dc, POINT* points, int count) {
    if (dc == nullptr || (points == nullptr && count > 0))
        return FALSE;
    for (int i = 0; i < count; ++i) {
        const QPoint p = MapToDevicePoint(dc, points[i].x, points[i].y);
        points[i] = POINT{p.x(), p.y()};
    }
    return TRUE;
}

BOOL DPtoLP(HDC dc, POINT* points, int count) {
    if (dc == nullptr || (points == nullptr && count > 0))
        return FALSE;
    // The inverse is worked out once, before the first point is written, so a failure leaves the
    // points untouched.
    bool invertible = false;
    const QTransform back = dc->toDevice.inverted(&invertible);
    if (!invertible)
        return FALSE;
    for (int i = 0; i < count; ++i) {
        const QPointF p = back.map(QPointF(points[i].x, points[i].y));
        points[i] = POINT{RoundToPixel(p.x()), RoundToPixel(p.y())};
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The clip

void ApplyClip(HDC dc) {
    if (!Ready(dc))
        return;
    // Clearing with NoClip rather than setClipping(false): after the latter Qt 6.4's raster
    // engine ignores the next region set.
    if (dc->clipped)
        dc->painter->setClipRegion(dc->clip);
    else
        dc->painter->setClipRegion(QRegion(), Qt::NoClip);
}

int GetClipBox(HDC dc, RECT* rect) {
    if (dc == nullptr || rect == nullptr)
        return ERROR;
    const QRect box = dc->clipped ? dc->clip.boundingRect() : WholeDevice(dc).boundingRect();
    // Uses left plus width because QRect's right() is the last pixel covered, while a RECT's right
    // edge is one past it.
    POINT corners[2] = {{box.left(), box.top()},
                        {box.left() + box.width(), box.top() + box.height()}};
    DPtoLP(dc, corners, 2);
    *rect = RECT{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                 std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    return box.isEmpty() ? NULLREGION : ClipResult(dc);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr)
        return ERROR;
    const QRegion area = LogicalRectRegion(dc, left, top, right, bottom);
    // With no clip yet, the rectangle itself becomes the clip. An empty rectangle therefore leaves
    // an empty clip that lets nothing be drawn, which differs from having no clip.
    dc->clip = dc->clipped ? dc->clip.intersected(area) : area;
    dc->clipped = true;
    ApplyClip(dc);
    return ClipResult(dc);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr)
        return ERROR;
    const QRegion area = LogicalRectRegion(dc, left, top, right, bottom);
    // Subtracting needs something to start from, so an unclipped DC starts from its whole device
    // area.
    dc->clip = (dc->clipped ? dc->clip : WholeDevice(dc)).subtracted(area);
    dc->clipped = true;
    ApplyClip(dc);
    return ClipResult(dc);
}

int OffsetClipRgn(HDC dc, int dx, int dy) {
    if (dc == nullptr)
        return ERROR;
    if (dc->clipped) {
        // The offset is a distance, not a position, so the mapped origin is taken away to cancel
        // the translation. With a scale of 2 and a shift of 100, an offset of 5 maps to 110 - 100
        // = 10 pixels.
        const QPointF shift = dc->toDevice.map(QPointF(dx, dy)) - dc->toDevice.map(QPointF(0, 0));
        dc->clip.translate(RoundToPixel(shift.x()), RoundToPixel(shift.y()));
        ApplyClip(dc);
    }
    return ClipResult(dc);
}

int SelectClipRgn(HDC dc, HRGN region) {
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

// Combines the clip with a region given in device pixels, not logical units. The shape is copied
// into the DC, so the handle stays the caller's to free.
int ExtSelectClipRgn(HDC dc, HRGN region, int mode) {
    if (dc == nullptr || mode < RGN_AND || mode > RGN_COPY)
        return ERROR;
    if (region == nullptr) {
        // A null region means removing the clip, which makes sense for a copy and not for the
        // combining modes.
        if (mode != RGN_COPY)
            return ERROR;
        dc->clipped = false;
        dc->clip = QRegion();
        ApplyClip(dc);
        return SIMPLEREGION;
    }
    if (!IsRegion(region))
        return ERROR;
    const QRegion current = dc->clipped ? dc->clip : WholeDevice(dc);
    switch (mode) {
    case RGN_AND:
        dc->clip = current.intersected(region->region);
        break;
    case RGN_OR:
        dc->clip = current.united(region->region);
        break;
    case RGN_XOR:
        dc->clip = current.xored(region->region);
        break;
    case RGN_DIFF:
        dc->clip = current.subtracted(region->region);
        break;
    case RGN_COPY:
        dc->clip = region->region;
        break;
    }
    dc->clipped = true;
    ApplyClip(dc);
    return ClipResult(dc);
}

// ---------------------------------------------------------------------------------------------
// Saved states

int SaveDC(HDC dc) {
    if (dc == nullptr)
        return 0;
    dc->saved.push_back(DcState{dc->background, dc->text, dc->backgroundMode, dc->brush, dc->pen,
                                dc->font, dc->palette, dc->mapping, dc->clipped, dc->clip, dc->rop2,
                                dc->polyFillMode, dc->textAlign, dc->textExtra, dc->arcDirection,
                                dc->stretchMode, dc->brushOrg, dc->miterLimit, dc->position});
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    if (dc == nullptr || dc->saved.empty())
        return FALSE;
    // Negative numbers count back from the newest: with three saves, -1 becomes 3 and -3 becomes
    // 1.
    if (saved < 0)
        saved = static_cast<int>(dc->saved.size()) + saved + 1;
    if (saved < 1 || saved > static_cast<int>(dc->saved.size()))
        return FALSE;
    // Copied out first, because the resize drops this entry together with the later ones.
    // Restoring 2 of 3 leaves one saved state.
    const DcState state = dc->saved[static_cast<size_t>(saved - 1)];
    dc->saved.resize(static_cast<size_t>(saved - 1));
    dc->background = state.background;
    dc->text = state.text;
    dc->backgroundMode = state.backgroundMode;
    dc->brush = state.brush;
    dc->pen = state.pen;
    dc->font = state.font;
    dc->palette = state.palette;
    dc->mapping = state.mapping;
    dc->clipped = state.clipped;
    dc->clip = state.clip;
    dc->rop2 = state.rop2;
    dc->polyFillMode = state.polyFillMode;
    dc->textAlign = state.textAlign;
    dc->textExtra = state.textExtra;
    dc->arcDirection = state.arcDirection;
    dc->stretchMode = state.stretchMode;
    dc->brushOrg = state.brushOrg;
    dc->miterLimit = state.miterLimit;
    dc->position = state.position;
    // The derived transform and the painter's clip are not part of the saved state, so they are
    // rebuilt from the restored mapping and clip.
    UpdateMapping(dc);
    ApplyClip(dc);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Regions

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Accepts the corners in either order and excludes the right and bottom edges: 0 to 10 covers
    // pixels 0 to 9. Equal edges make an empty region, which still serves as a destination for
    // CombineRgn.
    return MakeRegion(QRegion(QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                                    QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1))));
}

// The curve is flattened into polygons that are then scan-converted, so the result is a stack of
// pixel rectangles approximating the ellipse.
HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    QPainterPath path;
    path.addEllipse(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized());
    QRegion region;
    for (const QPolygonF& polygon : path.toSubpathPolygons())
        region = region.united(PolygonRegion(polygon, Qt::OddEvenFill));
    return MakeRegion(region);
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    return rect != nullptr ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom)
                           : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
    QPainterPath path;
    // The width and height are those of the whole corner ellipse, so the radii are half of them:
    // 20 gives a radius of 10.
    path.addRoundedRect(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized(),
                        std::abs(width) / 2.0, std::abs(height) / 2.0);
    QRegion region;
    for (const QPolygonF& polygon : path.toSubpathPolygons())
        region = region.united(PolygonRegion(polygon, Qt::OddEvenFill));
    return MakeRegion(region);
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    const INT counts[1] = {count};
    return CreatePolyPolygonRgn(points, counts, 1, fillMode);
}

HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode) {
    if (points == nullptr || counts == nullptr || polygons < 1 ||
        (fillMode != ALTERNATE && fillMode != WINDING))
        return nullptr;
    // Alternate filling of several polygons is the odd ones of them all: each polygon's region
    // taken with XOR. Winding filling unites them.
    QRegion region;
    // The polygons' points lie end to end in one array. With counts of 4 and 3, the second polygon
    // starts at index 4.
    const POINT* p = points;
    for (int i = 0; i < polygons; ++i) {
        // The region object is made after the loop, so returning here leaves nothing to free.
        if (counts[i] < 0)
            return nullptr;
        QPolygonF polygon;
        for (int k = 0; k < counts[i]; ++k)
            polygon << QPointF(p[k].x, p[k].y);
        p += counts[i];
        const QRegion part =
            PolygonRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        region = fillMode == WINDING ? region.united(part) : region.xored(part);
    }
    return MakeRegion(region);
}

HRGN ExtCreateRegion(const XFORM* transform, DWORD count, const RGNDATA* data) {
    // The size test comes first: it makes sure the header can be read and keeps the unsigned
    // subtraction from wrapping. The product is taken in 64 bits so that a huge count cannot wrap
    // to a small one. If a RECT takes 16 bytes, 32 bytes after the header hold two, and a count of
    // three is refused.
    if (data == nullptr || count < sizeof(RGNDATAHEADER) || data->rdh.nCount > kMaxRegionRects ||
        uint64_t{data->rdh.nCount} * sizeof(RECT) > count - sizeof(RGNDATAHEADER))
        return nullptr;
    const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
    std::vector<QRect> parts;
    parts.reserve(data->rdh.nCount);
    for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        RECT r;
        // Copied bytewise, as the buffer is raw bytes with no promise of RECT's alignment.
        std::memcpy(&r, rects + i, sizeof r);
        double left = r.left, top = r.top, right = r.right, bottom = r.bottom;
        if (transform != nullptr) {
            left = left * transform->eM11 + transform->eDx;
            right = right * transform->eM11 + transform->eDx;
            top = top * transform->eM22 + transform->eDy;
            bottom = bottom * transform->eM22 + transform->eDy;
        }
        // A negative scale swaps the edges, so they are ordered before rounding. The -1 again
        // turns an excluded edge into QRect's last covered pixel.
        const QRect box(
            QPoint(RoundToPixel(std::min(left, right)), RoundToPixel(std::min(top, bottom))),
            QPoint(RoundToPixel(std::max(left, right)) - 1,
                   RoundToPixel(std::max(top, bottom)) - 1));
        // Empty rectangles are left out, so there may be fewer parts than nCount. With none left,
        // UniteRects returns an empty region.
        if (!box.isEmpty())
            parts.push_back(box);
    }
    return MakeRegion(UniteRects(parts, 0, parts.size()));
}

// The destination must be an existing region, whose shape is replaced. It may also be one of the
// sources, since the result is complete before it is assigned. For RGN_COPY the second source is
// not looked at and may be null.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    if (!IsRegion(dest) || !IsRegion(a) || (mode != RGN_COPY && !IsRegion(b)))
        return ERROR;
    switch (mode) {
    case RGN_AND:
        dest->region = a->region.intersected(b->region);
        break;
    case RGN_OR:
        dest->region = a->region.united(b->region);
        break;
    case RGN_XOR:
        dest->region = a->region.xored(b->region);
        break;
    case RGN_DIFF:
        dest->region = a->region.subtracted(b->region);
        break;
    case RGN_COPY:
        dest->region = a->region;
        break;
    default:
        // An unknown mode leaves the destination as it was.
        return ERROR;
    }
    return RegionKind(dest->region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    if (!IsRegion(region))
        return ERROR;
    region->region.translate(dx, dy);
    return RegionKind(region->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    return IsRegion(region) && region->region.contains(QPoint(x, y));
}

int GetRgnBox(HRGN region, RECT* box) {
    if (!IsRegion(region) || box == nullptr)
        return 0;
    // An empty region has a box of zero width and height, so the call still fills the RECT and
    // reports NULLREGION.
    QRect r = region->region.boundingRect();
    *box = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return RegionKind(region->region);
}

// Makes the region the window's mask; a null region removes the mask. On success the handle is
// deleted and must not be used again. When 0 is returned it has not been deleted and is still the
// caller's.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || (region != nullptr && region->kind != GdiObject::Region))
        return 0;
    // The system owns the region from here on.
    if (region != nullptr) {
        // The mask takes its own copy of the shape, which is why the object can be deleted right
        // after.
        widget->setMask(region->region);
        delete region;
    } else {
        widget->clearMask();
    }
    if (redraw)
        widget->update();
    return 1;
}

// Copies the window's mask into a region the caller has already created. A window without a mask
// gives 0 and leaves that region unchanged.
int GetWindowRgn(HWND window, HRGN region) {
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr || region == nullptr || region->kind != GdiObject::Region ||
        widget->mask().isEmpty())
        return 0;
    region->region = widget->mask();
    return RegionKind(region->region);
}
