// The update region and painting: what is invalid, the paints that draw it through
// BeginPaint, and the DCs of windows.

#include "platform/framework/WindowSystemPrivate.h"

#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

void SetWindowPaintsItsArea(HWND window) {
    if (QWidget* widget = WidgetFromWindow(window))
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintScrollBarCorner(const WindowRecord* record, QWidget* widget) {
    if (record == nullptr || !record->liveScrollBars ||
        (record->style & (WS_HSCROLL | WS_VSCROLL)) != (WS_HSCROLL | WS_VSCROLL))
        return;
    const QSize client = ClientAreaSize(record);
    QPainter painter(widget);
    painter.fillRect(QRect(client.width(), client.height(), widget->width() - client.width(),
                           widget->height() - client.height()),
                     widget->palette().window());
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    if (erase)
        record->eraseNeeded = true;
    const QRect area = rect != nullptr ? QRect(rect->left, rect->top, rect->right - rect->left,
                                               rect->bottom - rect->top) &
                                             record->widget->rect()
                                       : record->widget->rect();
    record->widget->update(area);
    // A control on a Qt scroll area (a list view, a list box) draws its client area on the
    // area's viewport, which the area's own update leaves as it is.
    // Not from inside the viewport's own paint (a size or a column read as it paints), which
    // would paint it again for ever.
    if (auto* scrollArea = qobject_cast<QAbstractScrollArea*>(record->widget)) {
        QWidget* viewport = scrollArea->viewport();
        if (!viewport->testAttribute(Qt::WA_WState_InPaintEvent))
            viewport->update(area.translated(-viewport->pos()) & viewport->rect());
    }
    record->invalid += area;
    return TRUE;
}

// As on Windows, a window with nothing invalid is not painted again: a command that repainted its
// view at once and is then asked to update it draws the picture once, not twice.
BOOL UpdateWindow(HWND window) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    if (record->widget->size() != record->paintedSize)
        record->invalid = record->widget->rect();
    if (record->widget->isVisible() && !record->invalid.isEmpty()) {
        const QRegion region = record->invalid;
        record->invalid = QRegion();
        record->widget->repaint(region);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || paint == nullptr)
        return nullptr;
    *paint = PAINTSTRUCT{};
    if (record->paintDC == nullptr) {
        if (record->paintEvent != nullptr) {
            record->invalid -= record->paintEvent->region();
            record->paintedSize = record->widget->size();
            auto* painter = new QPainter(record->widget);
            record->paintDC = CreatePainterDC(painter, record->widget);
            QRect r = record->paintEvent->rect();
            paint->rcPaint = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        } else {
            // Painting asked for by a message rather than by Qt draws into a scratch surface.
            paint->hdc = GetDC(window);
            GetClientRect(window, &paint->rcPaint);
            return paint->hdc;
        }
    } else if (record->paintEvent != nullptr) {
        QRect r = record->paintEvent->rect();
        paint->rcPaint = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    }
    paint->hdc = record->paintDC;
    if (record->eraseNeeded) {
        record->eraseNeeded = false;
        paint->fErase =
            SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
    }
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    WindowRecord* record = FindWindowRecord(window);
    if (record != nullptr && paint != nullptr && paint->hdc != record->paintDC)
        ReleaseDC(window, paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    if (window == nullptr)
        return CreateScreenDC();
    WindowRecord* record = FindWindowRecord(window);
    if (record != nullptr && record->paintDC != nullptr)
        return record->paintDC;
    int width = 1;
    int height = 1;
    if (record != nullptr && record->widget != nullptr) {
        width = std::max(1, record->widget->width());
        height = std::max(1, record->widget->height());
    }
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    SelectObject(screen, bitmap);
    return screen;
}

int ReleaseDC(HWND window, HDC dc) {
    WindowRecord* record = FindWindowRecord(window);
    if (dc == nullptr || (record != nullptr && dc == record->paintDC))
        return 1;
    HBITMAP bitmap = SelectObject(dc, nullptr);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return 1;
}
