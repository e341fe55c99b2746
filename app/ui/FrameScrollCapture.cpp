// The scrolling capture: a picked window that can scroll is scrolled one step at a time, the
// rows each step brings into sight go to a file, and one tall picture is built at the end. The
// movement of each step is measured with marker pixels drawn into the window before it; the
// program's own windows also report their scroll position, which serves when the markers are
// not found. Another program's window is turned with the mouse wheel and gets no message; most
// toolkits (GTK, Qt, browsers) paint such a window anew from a picture of their own as it
// scrolls, over the markers, and its movement is then read from its content: the shift between
// the pictures before and after the step of the band that moved, a fixed header and footer left
// where they stand.
// Each step reads the whole area, and the picture of the last step whose rows all went to the
// file gives the lower half at the end: a step that moved the window by an amount it could not
// measure adds nothing, and the lower half of the window as it stands after it would lose the
// lines the step scrolled away.
#include "app/ui/FrameCapture.h"

#include "app/ScrollCapture.h"
#include "app/ui/ImagoroApp.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/ScreenScroll.h"
#include "platform/win32/WinHandle.h"
#include "platform/win32/WinThread.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Four border widths, as the markers keep away from a window's edge.
const int kMarkerMargin = 4 * GetSystemMetrics(SM_CXBORDER);
// How long another program may take to draw a wheel step before the step counts as no movement:
// time it had a processor for, or waited for nothing else (CDrawTime).
constexpr DWORD kForeignRedrawWait = 1000;
// How long a step waits at most, however long the other program waits for a processor.
constexpr DWORD kForeignRedrawCeiling = 10000;
constexpr DWORD kPollMilliseconds = 10;
// How long another program's window must stay unchanged after it moved for its step to count as
// drawn: xterm draws a wheel click of five lines as five scrolls, each when less writes it.
constexpr DWORD kForeignQuietTime = 120;

// Whether two captured DIBs hold the same bytes.
bool SameDib(HGLOBAL a, HGLOBAL b) {
    const size_t size = GlobalSize(a);
    if (size == 0 || size != GlobalSize(b))
        return false;
    const void* x = GlobalLock(a);
    const void* y = GlobalLock(b);
    const bool same = x != nullptr && y != nullptr && std::memcmp(x, y, size) == 0;
    GlobalUnlock(b);
    GlobalUnlock(a);
    return same;
}

int DepthClass() {
    const CImagoroApp* app = GetImagoroApp();
    return app != nullptr ? app->m_colorDepthClass : 24;
}

// The first ancestor that is not a child window.
HWND TopLevelOf(HWND window) {
    while (window != nullptr && (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0)
        window = GetParent(window);
    return window;
}

// Lets the windows draw for a moment while the scrolling goes on: what waits is handled at once,
// and again after each poll time until the time is up, the thread asleep in between (0: once).
void PumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        PumpWaitingMessages();
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds)
            return;
        (void)MsgWaitForMultipleObjectsEx(
            0, nullptr, std::min(kPollMilliseconds, milliseconds - elapsed), QS_ALLINPUT, 0);
    }
}

// The time another program has had to draw since a start: the time passed less what the
// processes that draw its window waited for a processor meanwhile, which on a busy machine is
// the machine's and not the program's. It never goes back: a wait that began before the start
// is told whole when it ends, more than the time passed since the last look.
class CDrawTime {
public:
    explicit CDrawTime(CScreenDrawers& drawers)
        : m_drawers(drawers), m_start(GetTickCount()), m_waited(drawers.WaitedMs()) {}
    DWORD Now() {
        const int64_t waited = m_drawers.WaitedMs() - m_waited;
        m_now = std::max(m_now, std::max<int64_t>(int64_t{Wall()} - waited, 0));
        return static_cast<DWORD>(m_now);
    }
    DWORD Wall() const { return GetTickCount() - m_start; }

private:
    CScreenDrawers& m_drawers;
    DWORD m_start;
    int64_t m_waited;
    int64_t m_now = 0;
};

// Reads the area until its picture shows what the step waits for and has stayed unchanged for
// the quiet time, or until the time is up (the quiet time added once it shows it), both counted
// in the time the window's drawers had: the last picture, null when the screen could not be
// read, and whether it shows it.
struct SettledPicture {
    GlobalMemoryGuard picture;
    bool shows = false;
};
SettledPicture WaitForSettledPicture(CFrameCapture& capture, const RECT& area,
                                     CScreenDrawers& drawers,
                                     const std::function<bool(HGLOBAL)>& shows) {
    SettledPicture settled;
    GlobalMemoryGuard previous;
    CDrawTime time(drawers);
    DWORD changed = 0;
    for (;;) {
        previous = std::move(settled.picture);
        RECT part = area;
        HGLOBAL taken = nullptr;
        const uint32_t captured = capture.ReadScreenToDib(&taken, &part, nullptr, nullptr);
        settled.picture.Reset(taken);
        if (captured != 0 || !settled.picture) {
            settled.picture.Reset();
            settled.shows = false;
            return settled;
        }
        settled.shows = shows(settled.picture.Get());
        const DWORD now = time.Now();
        if (!settled.shows || !previous || !SameDib(previous.Get(), settled.picture.Get()))
            changed = now;
        else if (now - changed >= kForeignQuietTime)
            return settled;
        if (now >= (settled.shows ? kForeignRedrawWait + kForeignQuietTime : kForeignRedrawWait) ||
            time.Wall() >= kForeignRedrawCeiling)
            return settled;
        PumpFor(kPollMilliseconds);
    }
}

// The capture whose window scrolls now: one at a time, on the user-interface thread.
CFrameCapture* g_scrolling = nullptr;

void ScrollTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (g_scrolling != nullptr)
        g_scrolling->OnScrollCaptureTimer();
}

} // namespace

void CFrameCapture::WaitForWindowDrawn(const RECT& area, XWINDOW window) {
    WaitForScreenToSettle(0);
    CScreenDrawers drawers(window);
    (void)WaitForSettledPicture(*this, area, drawers, [](HGLOBAL) { return true; });
}

HGLOBAL CFrameCapture::CaptureScrolling(HGLOBAL first, const RECT& area, CaptureTarget& target) {
    const int middle = (area.top + area.bottom) / 2;
    RECT upper = {area.left, area.top, area.right, middle};
    RECT lower = {area.left, middle, area.right, area.bottom};
    const CImagoroApp* app = GetImagoroApp();
    if (IsRectEmpty(&upper) || IsRectEmpty(&lower) || app == nullptr ||
        app->PrivateTempFolder().empty() || app->PrivateTempFolder().size() > MAX_PATH)
        return first;
    HandleGuard file(CreateScrollCaptureFile(app->PrivateTempFolder().c_str()));
    if (!file.Valid())
        return first;
    m_scrollStepDue = FALSE;
    m_scrollStopAsked = FALSE;
    m_scrollArea = area;
    m_scrollLatest.Reset();
    m_scrollByContent = FALSE;
    m_scrollWheelClicks = 0;
    m_scrollUnmovedAtEnd.Reset();
    m_scrollDrawers = std::make_unique<CScreenDrawers>(target.scrollWindow);
    CWnd* frame = m_host.GetCaptureWindow();
    g_scrolling = this;
    if (frame->SetTimer(TIMER_SCROLL_CAPTURE,
                        static_cast<UINT>(m_host.GetCaptureSettings().scrollInterval),
                        ScrollTimerProc) == 0) {
        g_scrolling = nullptr;
        return first;
    }
    int64_t rows = WriteDibRows(file.Get(), first, 0, middle - area.top);
    m_scrollCapturing = TRUE;
    // Esc and the right button stop it whichever window has the keyboard, also a press let go
    // while a step ran.
    CScreenPressLatch stopKeys({VK_ESCAPE, VK_RBUTTON});
    while (!m_scrollStopAsked) {
        if (stopKeys.Pressed())
            break;
        // The step's timer and the keys are waited for asleep, a poll time at a time.
        if (!m_scrollStepDue) {
            PumpFor(kPollMilliseconds);
            continue;
        }
        m_scrollStepDue = FALSE;
        const int64_t step = ScrollCaptureStep(file.Get(), upper, target);
        rows += step;
        if (step == 0 || rows >= SCROLL_CAPTURE_MOST_ROWS)
            break;
    }
    m_scrollCapturing = FALSE;
    frame->KillTimer(TIMER_SCROLL_CAPTURE);
    g_scrolling = nullptr;
    if (target.scrollHandle == nullptr)
        TurnForeignWindowBack();
    m_scrollDrawers.reset();

    // The lower half goes on from where the rows in the file end: the last picture whose upper
    // rows all went there, the first one until a step moved the window.
    const GlobalMemoryGuard latest(std::exchange(m_scrollLatest, GlobalMemoryGuard()));
    rows += WriteDibRows(file.Get(), latest ? latest.Get() : first, middle - area.top,
                         std::max<int64_t>(SCROLL_CAPTURE_MOST_ROWS - rows, 0));
    if (target.scrollHandle != nullptr && IsWindow(target.scrollHandle)) {
        ::InvalidateRect(target.scrollHandle, nullptr, TRUE);
        ::UpdateWindow(target.scrollHandle);
    }
    if (target.window != 0 && IsScreenWindow(target.window))
        ExposeScreenWindow(target.window);
    HGLOBAL tall = BuildScrolledPicture(file.Get(), first, rows);
    if (tall == nullptr)
        return first;
    GlobalMemoryGuard(first).Reset(); // the taller picture replaces the first
    return tall;
}

int64_t CFrameCapture::ScrollCaptureStep(HANDLE file, const RECT& upper, CaptureTarget& target) {
    const bool own = target.scrollHandle != nullptr;
    if (own && !IsWindow(target.scrollHandle))
        return 0;
    // Switching to another program stops the capture.
    const XWINDOW topLevel = own ? ScreenWindowOf(TopLevelOf(target.scrollHandle))
                                 : ScreenTopLevelWindow(target.scrollWindow);
    const XWINDOW foreground = ScreenForegroundWindow();
    if (topLevel == 0 || foreground == 0 ||
        (foreground != topLevel && ScreenTopLevelWindow(foreground) != topLevel))
        return 0;

    const int y = (upper.top + upper.bottom) / 2;
    const int span = upper.right - upper.left - 2 * kMarkerMargin;
    const COLORREF* pattern = ScrollMarkersForDepth(DepthClass());
    const int markerRow = y - upper.top;
    const int64_t upperRows = upper.bottom - upper.top;
    const XWINDOW drawn = own ? topLevel : target.scrollWindow;

    // Another program's window as it stood before the step, should its content be what tells
    // the movement: the last picture whose rows went to the file, else the window now.
    GlobalMemoryGuard unmoved;
    if (!own && !m_scrollLatest) {
        RECT part = m_scrollArea;
        HGLOBAL taken = nullptr;
        const uint32_t captured = CaptureScreenToDib(&taken, &part, nullptr);
        unmoved.Reset(taken);
        if (captured != 0 || !unmoved)
            return 0;
    }
    const HGLOBAL before = m_scrollLatest ? m_scrollLatest.Get() : unmoved.Get();

    const bool marked = own || !m_scrollByContent;
    if (marked) {
        MarkerRun runs[3];
        ScrollMarkerRuns(upper.left + kMarkerMargin, span, runs);
        for (const MarkerRun& run : runs)
            if (run.length > 0)
                DrawScreenWindowPixels(drawn, POINT{run.start, y}, pattern, run.length);
    }

    const int oldPosition = target.scrollInfo.nPos;
    if (own) {
        HWND bar = target.scrollBarKind == 2 ? target.scrollHandle : nullptr;
        HWND owner = bar != nullptr ? ::GetParent(bar) : target.scrollHandle;
        ::SendMessage(owner, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(bar));
        SCROLLINFO info = {sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        if (!::GetScrollInfo(target.scrollHandle, target.scrollBarKind == 2 ? SB_CTL : SB_VERT,
                             &info) ||
            info.nPos < oldPosition)
            return 0;
        target.scrollInfo.nPos = info.nPos;
        ::UpdateWindow(target.scrollHandle);
        PumpFor(0);
    } else {
        // The wheel turns the window under the pointer: it must still be over the picked one.
        POINT pointer = {};
        if (!GetScreenPointer(&pointer) || !PtInRect(&m_scrollArea, pointer) ||
            !SendScreenWheelDown())
            return 0;
        // Every click is turned back at the end, the one that found the window at its end too
        // when a program slow to draw has moved the window after the step stopped waiting for
        // it.
        ++m_scrollWheelClicks;
        m_scrollUnmovedAtEnd.Reset();
    }

    GlobalMemoryGuard picture;
    int count = 0;
    if (own) {
        RECT part = m_scrollArea;
        HGLOBAL taken = nullptr;
        const uint32_t captured = CaptureScreenToDib(&taken, &part, nullptr);
        picture.Reset(taken);
        if (captured != 0 || !picture)
            return 0;
        count = FindScrollMovement(picture.Get(), markerRow, kMarkerMargin, span, pattern);
        if (count == 0 && target.scrollInfo.nPage >= 1) {
            RECT client = {};
            ::GetClientRect(target.scrollHandle, &client);
            const int page = static_cast<int>(target.scrollInfo.nPage);
            count =
                ((client.bottom - client.top) * (target.scrollInfo.nPos - oldPosition) + page / 2) /
                page;
        }
    } else {
        // Another program draws the step in its own time, and a step of several lines may reach
        // the screen line by line: the step counts once the window has stopped changing, or the
        // rows the later lines bring would be lost. It has been drawn once the markers moved, or,
        // where the window was painted anew over them, once its content shows moved: a caret's
        // blink or a scroll bar fading in does not count. Markers that stay on their row, or
        // content that stays where it was, mean that nothing moved.
        const int split = static_cast<int>(upperRows);
        auto markersFound = [&](HGLOBAL shot) {
            return marked ? FindScrollMarkers(shot, markerRow, kMarkerMargin, span, pattern) : -1;
        };
        auto stepDrawn = [&](HGLOBAL shot) {
            const int found = markersFound(shot);
            return found > 0 || (found < 0 && FindContentShift(before, shot, split) > 0);
        };
        SettledPicture settled =
            WaitForSettledPicture(*this, m_scrollArea, *m_scrollDrawers, stepDrawn);
        if (!settled.shows) {
            m_scrollUnmovedAtEnd = std::move(settled.picture);
            return 0;
        }
        picture = std::move(settled.picture);
        count = markersFound(picture.Get());
        if (count < 0) {
            if (marked) {
                m_scrollByContent = TRUE;
                // Where the window repainted only part of itself, pieces of the markers stand
                // still in the rest and would go into the picture: it repaints all of itself,
                // which the toolkit does from its own picture, without them.
                // Pieces that outlast the repaint are the window's own pixels.
                if (ScrollMarkerPiecesShow(picture.Get(), kMarkerMargin, span, pattern)) {
                    ExposeScreenWindow(drawn);
                    settled = WaitForSettledPicture(
                        *this, m_scrollArea, *m_scrollDrawers, [&](HGLOBAL shot) {
                            return !ScrollMarkerPiecesShow(shot, kMarkerMargin, span, pattern);
                        });
                    if (!settled.picture)
                        return 0;
                    picture = std::move(settled.picture);
                }
            }
            count = FindContentShift(before, picture.Get(), split);
        }
    }
    if (count <= 0)
        return 0;
    // The last count rows of the upper half came into sight.
    const int64_t written = WriteDibRows(file, picture.Get(), upperRows - count, count);
    if (written == count)
        m_scrollLatest = std::move(picture);
    else
        m_scrollStopAsked = TRUE; // a file that takes no more rows ends the scrolling
    return written;
}

void CFrameCapture::TurnForeignWindowBack() {
    // The click that found the window at its end is turned back only when the window has moved
    // since (drawn after its step stopped waiting): turned back unmoved, it would leave the
    // window a click short of where it stood, a terminal at its last line five lines above it.
    const GlobalMemoryGuard unmoved(std::exchange(m_scrollUnmovedAtEnd, GlobalMemoryGuard()));
    if (unmoved && m_scrollWheelClicks > 0) {
        RECT part = m_scrollArea;
        HGLOBAL taken = nullptr;
        const uint32_t captured = CaptureScreenToDib(&taken, &part, nullptr);
        const GlobalMemoryGuard now(taken);
        if (captured == 0 && now && SameDib(unmoved.Get(), now.Get()))
            --m_scrollWheelClicks;
    }
    // One click at a time, each drawn before the next: a toolkit that animates its scrolling
    // starts the next click from where the animation stands and would stop short.
    for (; m_scrollWheelClicks > 0; --m_scrollWheelClicks) {
        RECT part = m_scrollArea;
        HGLOBAL taken = nullptr;
        const uint32_t captured = CaptureScreenToDib(&taken, &part, nullptr);
        const GlobalMemoryGuard before(taken);
        // The wheel turns the window under the pointer: the user may have moved it away.
        POINT pointer = {};
        if (captured != 0 || !before || !GetScreenPointer(&pointer) ||
            !PtInRect(&m_scrollArea, pointer) || !SendScreenWheelUp())
            break;
        (void)WaitForSettledPicture(*this, m_scrollArea, *m_scrollDrawers,
                                    [&](HGLOBAL shot) { return !SameDib(before.Get(), shot); });
    }
    m_scrollWheelClicks = 0;
}
