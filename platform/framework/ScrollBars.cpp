// The live scroll bars of windows made with WS_HSCROLL or WS_VSCROLL: their ranges and
// positions, showing them as the range asks, and scrolling a window's pixels.

#include "platform/framework/WindowSystemPrivate.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdint>

// A used bar tells its window with WM_HSCROLL or WM_VSCROLL; the window then decides the position
// with SetScrollInfo, which the bar shows.
void ConnectScrollBar(HWND window, int bar, QScrollBar* scrollBar) {
    UINT message = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
    auto send = [window, bar, message, scrollBar](int code) {
        WindowRecord* record = FindWindowRecord(window);
        if (record == nullptr)
            return;
        int position = scrollBar->sliderPosition();
        record->scroll[bar].nTrackPos = position;
        SendMessage(window, message,
                    MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position)), 0);
        record = FindWindowRecord(window);
        if (record != nullptr && !scrollBar->isSliderDown())
            scrollBar->setSliderPosition(record->scroll[bar].nPos);
    };
    QObject::connect(scrollBar, &QAbstractSlider::actionTriggered, [send](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            send(SB_LINEDOWN);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            send(SB_LINEUP);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            send(SB_PAGEDOWN);
            break;
        case QAbstractSlider::SliderPageStepSub:
            send(SB_PAGEUP);
            break;
        case QAbstractSlider::SliderToMinimum:
            send(SB_TOP);
            break;
        case QAbstractSlider::SliderToMaximum:
            send(SB_BOTTOM);
            break;
        case QAbstractSlider::SliderMove:
            send(SB_THUMBTRACK);
            break;
        default:
            break;
        }
    });
    QObject::connect(scrollBar, &QAbstractSlider::sliderReleased, [send] {
        send(SB_THUMBPOSITION);
        send(SB_ENDSCROLL);
    });
}

void LayoutScrollBars(WindowRecord* record) {
    if (record == nullptr || !record->liveScrollBars || record->widget == nullptr)
        return;
    const int width = record->widget->width();
    const int height = record->widget->height();
    const int thickness = GetSystemMetrics(SM_CXVSCROLL);
    const bool horizontal = (record->style & WS_HSCROLL) != 0;
    const bool vertical = (record->style & WS_VSCROLL) != 0;
    if (QScrollBar* bar = record->scrollBars[SB_HORZ]) {
        bar->setGeometry(0, height - thickness, width - (vertical ? thickness : 0), thickness);
        bar->setVisible(horizontal);
    }
    if (QScrollBar* bar = record->scrollBars[SB_VERT]) {
        bar->setGeometry(width - thickness, 0, thickness, height - (horizontal ? thickness : 0));
        bar->setVisible(vertical);
    }
}

// Shows or hides a live bar, keeping the style bit in step; the window hears of its new client
// size.
static void SetLiveScrollBar(HWND window, int bar, bool show) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return;
    DWORD styleBit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    if (((record->style & styleBit) != 0) == show)
        return;
    QSize before = ClientAreaSize(record);
    if (show)
        record->style |= styleBit;
    else
        record->style &= ~styleBit;
    LayoutScrollBars(record);
    QSize after = ClientAreaSize(record);
    if (after != before && record->created)
        SendMessage(
            window, WM_SIZE, 0,
            MAKELPARAM(static_cast<WORD>(after.width()), static_cast<WORD>(after.height())));
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT))
        return FALSE;
    SCROLLINFO stored = record->scroll[bar];
    DWORD styleBit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    // A control on a Qt scroll area (a list box) keeps its position in its own bar.
    auto* scrollArea = qobject_cast<QAbstractScrollArea*>(record->widget);
    if (stored.cbSize == 0 && scrollArea != nullptr) {
        const QScrollBar* own =
            bar == SB_HORZ ? scrollArea->horizontalScrollBar() : scrollArea->verticalScrollBar();
        stored.cbSize = sizeof stored;
        stored.nMin = own->minimum();
        stored.nPage = static_cast<UINT>(std::max(own->pageStep(), 0));
        stored.nMax = own->maximum() + std::max(own->pageStep(), 1) - 1;
        stored.nPos = own->value();
        stored.nTrackPos = own->sliderPosition();
    }
    if (stored.cbSize == 0 && (record->style & styleBit) == 0)
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = stored.nMin;
        info->nMax = stored.nMax;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = stored.nPage;
    if (info->fMask & SIF_POS)
        info->nPos = stored.nPos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = stored.nTrackPos;
    return TRUE;
}

// Redrawing means the bar, whose changes below schedule one paint of it; the client area is the
// window's to invalidate (a scrolled view has moved its pixels already).
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || info == nullptr || (bar != SB_HORZ && bar != SB_VERT))
        return 0;
    SCROLLINFO& stored = record->scroll[bar];
    stored.cbSize = sizeof(SCROLLINFO);
    if (info->fMask & SIF_RANGE) {
        stored.nMin = info->nMin;
        stored.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        stored.nPage =
            std::min<UINT>(info->nPage, static_cast<UINT>(stored.nMax - stored.nMin + 1));
    if (info->fMask & SIF_POS)
        stored.nPos = info->nPos;
    // The position stays within the range less one page, as the scroll bar keeps it.
    int64_t highest = static_cast<int64_t>(stored.nMax) -
                      std::max<int64_t>(static_cast<int64_t>(stored.nPage) - 1, 0);
    stored.nPos = static_cast<int>(
        std::clamp<int64_t>(stored.nPos, stored.nMin, std::max<int64_t>(highest, stored.nMin)));
    stored.nTrackPos = stored.nPos;
    if (record->liveScrollBars) {
        // The bar shows while the range is larger than the page, as a standard bar does.
        bool show =
            stored.nMax > stored.nMin &&
            static_cast<int64_t>(stored.nPage) <= static_cast<int64_t>(stored.nMax) - stored.nMin;
        if (QScrollBar* scrollBar = record->scrollBars[bar]) {
            QSignalBlocker block(scrollBar);
            int64_t highest = static_cast<int64_t>(stored.nMax) -
                              std::max<int64_t>(static_cast<int64_t>(stored.nPage), 1) + 1;
            // Each setter that changes something schedules a paint of the bar; they coalesce.
            scrollBar->setRange(stored.nMin,
                                static_cast<int>(std::max<int64_t>(highest, stored.nMin)));
            const int pageStep = static_cast<int>(std::max<UINT>(stored.nPage, 1));
            if (scrollBar->pageStep() != pageStep)
                scrollBar->setPageStep(pageStep);
            if (!scrollBar->isSliderDown())
                scrollBar->setValue(stored.nPos);
        }
        SetLiveScrollBar(window, bar, show);
        record = FindWindowRecord(window);
        if (record == nullptr)
            return 0;
    }
    return record->scroll[bar].nPos;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || bar < SB_HORZ || bar > SB_VERT + 1)
        return FALSE;
    if (bar == SB_VERT + 1) { // SB_BOTH
        SetLiveScrollBar(window, SB_HORZ, show != FALSE);
        SetLiveScrollBar(window, SB_VERT, show != FALSE);
    } else {
        SetLiveScrollBar(window, bar, show != FALSE);
    }
    return TRUE;
}

BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* rect, const RECT* clip) {
    WindowRecord* record = RequireRecord(window);
    if (record == nullptr || record->widget == nullptr)
        return FALSE;
    QSize client = ClientAreaSize(record);
    QRect area(0, 0, client.width(), client.height());
    if (rect != nullptr)
        area &= QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    if (clip != nullptr)
        area &= QRect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
    // Only the area moves: the live scroll bars are children and stay where they are. What it
    // uncovers joins the update region.
    if (!area.isEmpty()) {
        record->widget->scroll(dx, dy, area);
        record->invalid += QRegion(area) - QRegion(area.translated(dx, dy));
    }
    return TRUE;
}
