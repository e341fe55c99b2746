// Text: the windows' own upright text in their fonts' pixel sizes, and text placed through the
// mapping with the DC's alignment, the font's escapement and per-character advances (what
// metafiles draw).
#include "platform/framework/GdiPrivate.h"
#include "platform/framework/TextMetrics.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void FillDeviceRect(HDC dc, const QRect& rect, COLORREF color) {
    if (rect.isEmpty())
        return;
    dc->painter->fillRect(rect, ToQColor(color));
    CountPainted(dc, rect);
}

// Text that needs no more than a move: left and top aligned, the current position unused, an
// upright font.
bool PlainPlacement(HDC dc) {
    const LOGFONT* font = dc->font != nullptr ? &dc->font->font : nullptr;
    return dc->translationOnly && dc->textAlign == (TA_LEFT | TA_TOP) && dc->textExtra == 0 &&
           (font == nullptr || font->lfEscapement == 0);
}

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
    QString string =
        text != nullptr ? QString::fromUtf8(text, static_cast<qsizetype>(count)) : QString();
    // The windows' own text (a move at most, left and top aligned, upright) takes the short way;
    // the rest is placed as the mapping, alignment and font say.
    if (!PlainPlacement(dc)) {
        const RECT* opaque = (options & ETO_OPAQUE) != 0 ? rect : nullptr;
        return ExtTextOutW(dc, x, y, options & (ETO_OPAQUE | ETO_CLIPPED),
                           opaque != nullptr ? opaque : rect,
                           reinterpret_cast<const char16_t*>(string.utf16()),
                           static_cast<UINT>(string.size()), nullptr);
    }
    x += dc->translation.x();
    y += dc->translation.y();
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr)
        FillDeviceRect(dc, MapRectToDevice(dc, rect->left, rect->top, rect->right, rect->bottom),
                       ResolveColor(dc, dc->background));
    if (string.isEmpty())
        return TRUE;
    const FontFace& face = FaceOf(dc->font);
    QPainter* painter = dc->painter;
    // Only a clip needs putting back afterwards; the painter's font is the selected font's (set
    // by SelectObject) and its pen is set by every call that draws with one.
    const bool clipped = (options & ETO_CLIPPED) != 0 && rect != nullptr;
    if (clipped) {
        painter->save();
        painter->setClipRect(MapRectToDevice(dc, rect->left, rect->top, rect->right, rect->bottom),
                             Qt::IntersectClip);
    }
    if (painter->font() != face.font)
        painter->setFont(face.font);
    QGlyphRun run;
    qreal advance = 0;
    const bool glyphs = PlainGlyphRun(face, string, &run, &advance);
    const int width = glyphs ? qRound(advance) : face.metrics.horizontalAdvance(string);
    if (dc->backgroundMode == OPAQUE)
        painter->fillRect(QRect(x, y, width, face.metrics.height()),
                          ToQColor(ResolveColor(dc, dc->background)));
    painter->setPen(ToQColor(ResolveColor(dc, dc->text)));
    if (glyphs)
        painter->drawGlyphRun(QPointF(x, y + face.metrics.ascent()), run);
    else
        painter->drawText(x, y + face.metrics.ascent(), string);
    if (clipped)
        painter->restore();
    CountPainted(dc, QRectF(x, y, width, face.metrics.height()));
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
    QRect box = MapRectToDevice(dc, rect->left, rect->top, rect->right, rect->bottom);
    if (format & DT_END_ELLIPSIS)
        string = metrics.elidedText(string, Qt::ElideRight, box.width());
    QRect bounds = metrics.boundingRect(box, flags, string);
    if (format & DT_CALCRECT) {
        bounds = metrics.boundingRect(ToQRect(*rect), flags, string);
        rect->right = rect->left + bounds.width();
        rect->bottom = rect->top + bounds.height();
        return bounds.height();
    }
    if (!Ready(dc))
        return 0;
    dc->painter->save();
    dc->painter->setFont(face.font);
    if (dc->backgroundMode == OPAQUE)
        dc->painter->fillRect(bounds.intersected(box), ToQColor(ResolveColor(dc, dc->background)));
    dc->painter->setPen(ToQColor(ResolveColor(dc, dc->text)));
    dc->painter->drawText(box, flags, string);
    CountPainted(dc, bounds.intersected(box));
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

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
    if (dc == nullptr || metrics == nullptr)
        return FALSE;
    const FontFace& face = FaceOf(dc->font);
    const QFontMetrics& m = face.metrics;
    *metrics = TEXTMETRIC{};
    metrics->tmHeight = m.height();
    metrics->tmAscent = m.ascent();
    metrics->tmDescent = m.descent();
    // Qt's pixel size is the character height, so what the line holds beyond it is the leading
    // inside the cell.
    metrics->tmInternalLeading = std::max(0, m.height() - face.font.pixelSize());
    metrics->tmExternalLeading = std::max(0, m.leading());
    metrics->tmAveCharWidth = m.averageCharWidth();
    metrics->tmMaxCharWidth = m.maxWidth();
    metrics->tmWeight = face.font.bold() ? FW_BOLD : FW_NORMAL;
    metrics->tmItalic = face.font.italic() ? 1 : 0;
    metrics->tmUnderlined = face.font.underline() ? 1 : 0;
    metrics->tmStruckOut = face.font.strikeOut() ? 1 : 0;
    return TRUE;
}

namespace {

// Device sizes of placed text are held to this, and a call draws at most this many units of it.
constexpr double kMaxFontPixels = 4096;
constexpr UINT kMaxPlacedUnits = 8192;

// The Qt font of a LOGFONT at a pixel size, with how many pixels of character height one pixel of
// cell height gives (a LOGFONT's positive height is the cell's).
struct PlacedFont {
    QFont font;
    double emPerCell = 1;
};

PlacedFont MakePlacedFont(const LOGFONT& lf) {
    PlacedFont placed;
    char face[sizeof lf.lfFaceName + 1] = {};
    std::memcpy(face, lf.lfFaceName, sizeof lf.lfFaceName);
    placed.font = QFont(QString::fromUtf8(face[0] != '\0' ? face : "DejaVu Sans"));
    placed.font.setWeight(static_cast<QFont::Weight>(
        std::clamp<int>(lf.lfWeight == 0 ? 400 : static_cast<int>(lf.lfWeight), 100, 900)));
    placed.font.setItalic(lf.lfItalic != 0);
    placed.font.setUnderline(lf.lfUnderline != 0);
    placed.font.setStrikeOut(lf.lfStrikeOut != 0);
    placed.font.setPixelSize(100);
    const double height = QFontMetricsF(placed.font).height();
    placed.emPerCell = height > 0 ? 100 / height : 1;
    return placed;
}

// The length of a logical vector in device pixels.
double MappedLength(HDC dc, double x, double y) {
    const QTransform& t = dc->toDevice;
    return std::hypot(x * t.m11() + y * t.m21(), x * t.m12() + y * t.m22());
}

} // namespace

UINT SetTextAlign(HDC dc, UINT align) {
    if (dc == nullptr)
        return 0xFFFFFFFF;
    const UINT previous = dc->textAlign;
    dc->textAlign = align;
    return previous;
}

UINT GetTextAlign(HDC dc) {
    return dc != nullptr ? dc->textAlign : 0xFFFFFFFF;
}

int SetTextCharacterExtra(HDC dc, int extra) {
    if (dc == nullptr)
        return static_cast<int>(0x80000000);
    const int previous = dc->textExtra;
    dc->textExtra = extra;
    return previous;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const char16_t* text,
                 UINT count, const int* dx) {
    if (dc == nullptr)
        return FALSE;
    // Text adds no outlines to a path here: it is left out of it.
    if (dc->pathOpen)
        return TRUE;
    if (!Ready(dc))
        return FALSE;
    QPainter* painter = dc->painter;
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr) {
        GdiObject fill(GdiObject::Brush);
        fill.style = BS_SOLID;
        fill.color = ResolveColor(dc, dc->background);
        FillLogicalRect(dc, *rect, &fill);
    }
    if (text == nullptr || count == 0 || (options & ETO_GLYPH_INDEX) != 0)
        return TRUE;
    count = std::min(count, kMaxPlacedUnits);

    LOGFONT lf{};
    if (dc->font != nullptr)
        lf = dc->font->font;
    else
        lf.lfHeight = -11;
    // The character height in device pixels: a negative height is the character's, a positive
    // one the cell's, 0 the usual 12 points.
    const double unitY = MappedLength(dc, 0, 1);
    const double unitX = MappedLength(dc, 1, 0);
    PlacedFont placed = MakePlacedFont(lf);
    double em = lf.lfHeight < 0   ? -static_cast<double>(lf.lfHeight) * unitY
                : lf.lfHeight > 0 ? lf.lfHeight * unitY * placed.emPerCell
                                  : 16.0;
    if (!(em >= 0.5))
        return TRUE; // too small to show
    em = std::min(em, kMaxFontPixels);
    placed.font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    const QFontMetricsF metrics(placed.font);

    const QString string = QString::fromUtf16(text, count);
    // Advances along the baseline in device pixels: the given ones mapped, or the font's.
    const double extra = dc->textExtra * unitX;
    std::vector<double> advances(count);
    double total = 0;
    for (UINT i = 0; i < count; ++i) {
        double advance;
        if (dx != nullptr)
            advance = ((options & ETO_PDY) != 0 ? dx[2 * i] : dx[i]) * unitX;
        else if (QChar::isHighSurrogate(text[i]) && i + 1 < count)
            advance = metrics.horizontalAdvance(string.mid(static_cast<qsizetype>(i), 2));
        else if (QChar::isLowSurrogate(text[i]))
            advance = 0;
        else
            advance = metrics.horizontalAdvance(string.at(static_cast<qsizetype>(i)));
        advance = std::clamp(advance + extra, -1e7, 1e7);
        advances[i] = advance;
        total += advance;
    }

    // The reference point, and the baseline's direction: the font's escapement in device space,
    // turned further by the world transform of the advanced mode.
    const bool updateCp = (dc->textAlign & TA_UPDATECP) != 0;
    const QPointF reference =
        updateCp ? QPointF(MapToDevicePoint(dc, dc->position.x(), dc->position.y()))
                 : QPointF(MapToDevicePoint(dc, x, y));
    double degrees = -lf.lfEscapement / 10.0;
    if (dc->mapping.graphicsMode == GM_ADVANCED)
        degrees += std::atan2(dc->toDevice.m12(), dc->toDevice.m11()) * 180 / std::numbers::pi;
    const UINT horizontal = dc->textAlign & (TA_LEFT | TA_RIGHT | TA_CENTER);
    const UINT vertical = dc->textAlign & (TA_TOP | TA_BOTTOM | TA_BASELINE);
    const double startX = horizontal == TA_RIGHT    ? -total
                          : horizontal == TA_CENTER ? -total / 2
                                                    : 0;
    const double baseline = vertical == TA_BASELINE ? 0
                            : vertical == TA_BOTTOM ? -metrics.descent()
                                                    : metrics.ascent();
    if (updateCp && horizontal != TA_CENTER && unitX > 0) {
        // The position moves past the text, along the logical x axis.
        const double move = (horizontal == TA_RIGHT ? -total : total) / unitX;
        dc->position.rx() = static_cast<int>(
            std::clamp<double>(dc->position.x() + std::lround(move), INT32_MIN, INT32_MAX));
    }

    const bool clipped = (options & ETO_CLIPPED) != 0 && rect != nullptr;
    if (clipped) {
        const QRect box = MapRectToDevice(dc, rect->left, rect->top, rect->right, rect->bottom);
        painter->setClipRect(box, dc->clipped ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    QTransform place;
    place.translate(reference.x(), reference.y());
    place.rotate(degrees);
    const QRectF cell(startX, baseline - metrics.ascent(), total, metrics.height());
    // Text wholly off the device is not handed to Qt, whose text positions overflow far out.
    const QSize device = DeviceSize(dc);
    if (!place.mapRect(cell.normalized())
             .intersects(QRectF(0, 0, device.width(), device.height()))) {
        if (clipped)
            ApplyClip(dc);
        return TRUE;
    }
    if (dc->backgroundMode == OPAQUE) {
        // The cell in device pixels, cut to the device before Qt fills it.
        const QList<QPolygonF> cut = CutToDevice(dc, {place.map(QPolygonF(cell))}, 2, true);
        if (!cut.isEmpty()) {
            QPainterPath area;
            area.addPolygon(cut.first());
            painter->fillPath(area, ToQColor(ResolveColor(dc, dc->background)));
        }
    }
    painter->setTransform(place * dc->base);
    painter->setFont(placed.font);
    painter->setPen(ToQColor(ResolveColor(dc, dc->text)));
    const QRectF reachable = QRectF(0, 0, device.width(), device.height())
                                 .adjusted(-2 * kMaxFontPixels, -2 * kMaxFontPixels,
                                           2 * kMaxFontPixels, 2 * kMaxFontPixels);
    if (dx == nullptr && dc->textExtra == 0 && reachable.contains(reference)) {
        painter->drawText(QPointF(startX, baseline), string);
    } else {
        // Character by character, each placed from its own origin so that the painter's
        // coordinates stay small, and only those near the device.
        double at = startX;
        for (UINT i = 0; i < count; ++i) {
            if (QChar::isLowSurrogate(text[i]))
                continue;
            const qsizetype length = QChar::isHighSurrogate(text[i]) && i + 1 < count ? 2 : 1;
            const QPointF origin = place.map(QPointF(at, baseline));
            if (reachable.contains(origin)) {
                QTransform glyph;
                glyph.translate(origin.x(), origin.y());
                glyph.rotate(degrees);
                painter->setTransform(glyph * dc->base);
                painter->drawText(QPointF(0, 0), string.mid(static_cast<qsizetype>(i), length));
            }
            at += advances[i] + (length == 2 ? advances[i + 1] : 0);
        }
    }
    painter->setTransform(dc->base);
    if (clipped)
        ApplyClip(dc);
    CountPainted(dc, place.mapRect(cell));
    return TRUE;
}
