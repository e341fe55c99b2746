#include "platform/framework/ScrollBarStyle.h"

#include "platform/framework/WinGdi.h"
#include "platform/framework/WinUser.h"

#include <QCommonStyle>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

QColor SysColor(int index) {
    const COLORREF color = GetSysColor(index);
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// Solid rectangles only: the raster engine fills them directly, where gradients, antialiased
// paths and pixmap pieces go through its general blending.
void FillEdges(QPainter* painter, const QRect& r, const QColor& topLeft,
               const QColor& bottomRight) {
    painter->fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter->fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), topLeft);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height() - 1), bottomRight);
}

// A raised button (arrow or thumb), or the flat pressed form of an arrow button.
void DrawButton(QPainter* painter, const QRect& r, bool pressed) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter->fillRect(r, SysColor(COLOR_BTNFACE));
    if (r.width() < 2 || r.height() < 2)
        return;
    if (pressed) {
        FillEdges(painter, r, SysColor(COLOR_BTNSHADOW), SysColor(COLOR_BTNSHADOW));
        return;
    }
    FillEdges(painter, r, SysColor(COLOR_3DLIGHT), SysColor(COLOR_3DDKSHADOW));
    if (r.width() > 4 && r.height() > 4)
        FillEdges(painter, r.adjusted(1, 1, -1, -1), SysColor(COLOR_BTNHIGHLIGHT),
                  SysColor(COLOR_BTNSHADOW));
}

enum class ArrowPoints { Up, Down, Left, Right };

// A solid triangle centred in r, drawn one row (or column) of pixels at a time.
void DrawArrow(QPainter* painter, QRect r, ArrowPoints points, bool pressed, const QColor& color) {
    if (pressed)
        r.translate(1, 1);
    const int side = std::min(r.width(), r.height());
    const int depth = std::max(1, (side - 4) / 4 + 1);
    const int base = 2 * depth - 1;
    const bool vertical = points == ArrowPoints::Up || points == ArrowPoints::Down;
    const int left = r.left() + (r.width() - (vertical ? base : depth)) / 2;
    const int top = r.top() + (r.height() - (vertical ? depth : base)) / 2;
    for (int i = 0; i < depth; ++i) {
        // Row i counted from the tip: 2i + 1 pixels, centred on the base.
        const int from = depth - 1 - i;
        const int length = 2 * i + 1;
        switch (points) {
        case ArrowPoints::Up:
            painter->fillRect(QRect(left + from, top + i, length, 1), color);
            break;
        case ArrowPoints::Down:
            painter->fillRect(QRect(left + from, top + depth - 1 - i, length, 1), color);
            break;
        case ArrowPoints::Left:
            painter->fillRect(QRect(left + i, top + from, 1, length), color);
            break;
        case ArrowPoints::Right:
            painter->fillRect(QRect(left + depth - 1 - i, top + from, 1, length), color);
            break;
        }
    }
}

class CClassicScrollBarStyle : public QCommonStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // The application style's thickness, which GetSystemMetrics gives and client areas
        // are measured with.
        if (metric == PM_ScrollBarExtent)
            return GetSystemMetrics(SM_CXVSCROLL);
        return QCommonStyle::pixelMetric(metric, option, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || bar == nullptr) {
            QCommonStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const bool enabled = (bar->state & State_Enabled) != 0 && bar->maximum > bar->minimum;
        auto pressed = [bar](SubControl part) {
            return (bar->activeSubControls & part) != 0 && (bar->state & State_Sunken) != 0;
        };
        auto rect = [&](SubControl part) {
            return subControlRect(CC_ScrollBar, bar, part, widget);
        };
        painter->fillRect(bar->rect, SysColor(COLOR_SCROLLBAR));
        // The part of the groove held down pages, and shows dark while it does.
        for (SubControl page : {SC_ScrollBarSubPage, SC_ScrollBarAddPage})
            if (enabled && pressed(page))
                painter->fillRect(rect(page), SysColor(COLOR_3DDKSHADOW));
        const QColor arrow = SysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        const QRect subLine = rect(SC_ScrollBarSubLine);
        const QRect addLine = rect(SC_ScrollBarAddLine);
        DrawButton(painter, subLine, enabled && pressed(SC_ScrollBarSubLine));
        DrawArrow(painter, subLine, horizontal ? ArrowPoints::Left : ArrowPoints::Up,
                  enabled && pressed(SC_ScrollBarSubLine), arrow);
        DrawButton(painter, addLine, enabled && pressed(SC_ScrollBarAddLine));
        DrawArrow(painter, addLine, horizontal ? ArrowPoints::Right : ArrowPoints::Down,
                  enabled && pressed(SC_ScrollBarAddLine), arrow);
        if (enabled)
            DrawButton(painter, rect(SC_ScrollBarSlider), false);
    }
};

} // namespace

QStyle* ClassicScrollBarStyle() {
    // Never deleted: a bar of a window that outlives the application object still paints with
    // it, and a style deleted under its widgets would leave them a dangling pointer.
    static QStyle* style = new CClassicScrollBarStyle;
    return style;
}
