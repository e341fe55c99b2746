// Screen capture for the main frame. On X the screen is the root window; other programs' windows
// are read, never sent anything, so a program that hangs cannot stall a capture.
#include "app/ui/FrameCapture.h"

#include "app/Settings.h"
#include "app/ui/CaptureHelpers.h"
#include "app/ui/CaptureOptionsDlg.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/IconListDlg.h"
#include "app/ui/RegionSelectorWnd.h"
#include "core/DibFile.h"
#include "core/ErrorCodes.h"
#include "core/PathHelpers.h"
#include "core/ui/GdiHelpers.h"
#include "formats/ui/IconHandles.h"
#include "inputmon/InputMonitor.h"
#include "platform/framework/ScreenCapture.h"
#include "platform/framework/ScreenScroll.h"
#include "platform/framework/Sound.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowPlacement.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinResource.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// The monitor's mode that grabs the pointer: the picking cursor shows everywhere and the click
// that picks reaches no other program.
constexpr unsigned long kPickingMode = 7;
constexpr UINT kBlinkInterval = 500;
constexpr COLORREF kHighlightColor = 0x8080FF;
constexpr int kHighlightWidth = 2;
// How long the windows get to repaint what the closed menu or the hidden main window uncovered.
constexpr int kScreenSettle = 150;
// A name taken by another writer between the choice and the write is skipped this many times.
constexpr int kNameRetries = 5;

bool IsAreaCapture(UINT id) {
    return id >= ID_CAPTURE_RECTANGLE && id <= ID_CAPTURE_COLOR;
}

// A window's rectangle: for a top-level client its window manager's frame, else its own.
[[nodiscard]] BOOL TargetWindowRect(XWINDOW window, RECT* rect) {
    const XWINDOW topLevel = ScreenTopLevelWindow(window);
    if (topLevel != 0 && topLevel != window && ScreenClientWindow(topLevel) == window)
        return GetScreenWindowRect(topLevel, rect);
    return GetScreenWindowRect(window, rect);
}

// The window's shape in the coordinates of its rectangle; null for a rectangular window.
HRGN TargetRegion(XWINDOW window) {
    RECT outer, own;
    if (!TargetWindowRect(window, &outer) || !GetScreenWindowRect(window, &own))
        return nullptr;
    if (HRGN shape = GetScreenWindowShape(window)) {
        OffsetRgn(shape, own.left - outer.left, own.top - outer.top);
        return shape;
    }
    // A window manager may shape its frame around a shaped client instead.
    const XWINDOW topLevel = ScreenTopLevelWindow(window);
    if (topLevel != 0 && topLevel != window && ScreenClientWindow(topLevel) == window)
        return GetScreenWindowShape(topLevel);
    return nullptr;
}

void PlayShutter() {
    (void)PlayWaveResource(AfxGetResourceHandle(), IDR_SHUTTER_SOUND, SND_ASYNC);
}

// Makes the window's top-level window the active one and waits, a second at most, until the
// window manager says it is. The manager activates a client, never the frame it puts around it
// (asked for a frame, it drops the focus altogether), and it does so in its own time; a scrolling
// capture that starts before then stops at its first step, with only the window as it stood.
void ActivateForScrolling(XWINDOW window) {
    constexpr int kActivationWait = 1000;
    constexpr int kActivationPoll = 20;
    const XWINDOW topLevel = ScreenTopLevelWindow(window);
    const XWINDOW client = ScreenClientWindow(topLevel);
    ActivateScreenWindow(client != 0 ? client : topLevel);
    for (int waited = 0; waited < kActivationWait; waited += kActivationPoll) {
        const XWINDOW active = ScreenForegroundWindow();
        if (active != 0 && (active == topLevel || ScreenTopLevelWindow(active) == topLevel))
            return;
        WaitForScreenToSettle(kActivationPoll);
    }
}

} // namespace

BOOL PlayWaveResource(HINSTANCE module, UINT id, DWORD flags) {
    const ResBlob* sound = FindBlobResource(module, RES_SOUND, id);
    if (sound == nullptr || sound->data == nullptr)
        return 0;
    return PlaySound(reinterpret_cast<LPCSTR>(sound->data), module, flags | SND_MEMORY);
}

std::string CapturePrefix(const char* prefix) {
    const std::string text = prefix != nullptr ? prefix : "";
    if (text.empty() || text == "." || text == ".." ||
        text.find_first_of("<>:\"/\\|*?") != std::string::npos)
        return "snap";
    return text;
}

uint32_t SaveCaptureToFile(HGLOBAL dib) {
    const GlobalMemoryGuard owned(dib);
    uint32_t code = 0;
    const std::string prefix = CapturePrefix(g_snapFile);
    // Names are chosen by looking; a file made under the chosen name meanwhile is never replaced:
    // the next name is taken instead.
    for (int attempt = 0; attempt < kNameRetries; ++attempt) {
        std::string path;
        code = UniqueDateFileName(path, g_snapFolder, prefix.c_str(), "bmp");
        if (code != 0)
            break;
        code = SaveDibAsBmpFile(dib, path.c_str(), BmpTarget::KeepExisting);
        if (code != ERROR_ALREADY_EXISTS)
            break;
    }
    return code;
}

std::string ColorClipboardText(COLORREF color, int format) {
    char text[12];
    if (format == 1)
        std::snprintf(text, sizeof text, "0x00%02X%02X%02X", GetBValue(color), GetGValue(color),
                      GetRValue(color));
    else
        std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(color), GetGValue(color),
                      GetBValue(color));
    return text;
}

CFrameCapture::CFrameCapture(CCaptureHost& host) : m_host(host) {
    m_pickCursor = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(IDC_PICK_WINDOW));
    m_scrollCursor = LoadCursor(AfxGetResourceHandle(), MAKEINTRESOURCE(IDC_PICK_SCROLLING));
}

CFrameCapture::~CFrameCapture() {
    if (m_captureCursor != nullptr)
        DestroyCursor(m_captureCursor);
    DestroyCursor(m_pickCursor);
    DestroyCursor(m_scrollCursor);
}

void CFrameCapture::OnUpdateCaptureCommand(CCmdUI* cmdUI) {
    // Without an X display there is no screen to read: the captures are greyed.
    BOOL enable = IsScreenReadable();
    if (cmdUI->m_nID == ID_CAPTURE_MAIN_WINDOW)
        enable = enable && m_host.GetCaptureWindow()->IsWindowVisible();
    cmdUI->Enable(enable);
}

void CFrameCapture::OnCaptureCommand(UINT id) {
    if (m_captureRunning || m_host.IsFullScreenViewerOpen() || !IsScreenReadable())
        return;
    m_captureRunning = TRUE;
    m_captureCommand = static_cast<int>(id);
    CWnd* frame = m_host.GetCaptureWindow();
    const CaptureSettings& settings = m_host.GetCaptureSettings();
    if (m_captureCursor != nullptr) {
        DestroyCursor(m_captureCursor);
        m_captureCursor = nullptr;
    }
    if (settings.includeCursor != 0)
        m_captureCursor = CopyIcon(GetCursorUnderMouse(&m_captureCursorPos));
    else
        GetCursorPos(&m_captureCursorPos);
    m_frameHiddenForCapture = FALSE;
    // The menu the command came from is taken down before the screen is read, whether the main
    // window steps aside or stays: the windows under it must repaint first, the program's own
    // among them, or the picture (and the selector's frozen screen) shows the open menu.
    EndMenu();
    if (!m_host.IsInTray()) {
        if (settings.hideMainWindow != 0 && id != ID_CAPTURE_MAIN_WINDOW) {
            if (frame->IsWindowVisible()) {
                m_host.HideMainWindow();
                m_frameHiddenForCapture = TRUE;
            }
        } else {
            m_host.HoldPreviewPlayback();
        }
    }
    WaitForScreenToSettle(kScreenSettle);
    switch (id) {
    case ID_CAPTURE_SCREEN:
    case ID_CAPTURE_WINDOW:
    case ID_CAPTURE_CLIENT:
    case ID_CAPTURE_MAIN_WINDOW: {
        CaptureTarget target;
        if (id == ID_CAPTURE_MAIN_WINDOW) {
            SetForegroundWindow(frame->m_hWnd);
            target.window = ScreenWindowOf(frame->m_hWnd);
            WaitForScreenToSettle(0);
        } else if (id != ID_CAPTURE_SCREEN) {
            target.window = ScreenForegroundWindow();
        }
        target.clientArea = id == ID_CAPTURE_CLIENT;
        if (target.window != 0)
            target.region.reset(TargetRegion(target.window));
        EndCapture(CaptureWindow(target));
        return;
    }
    case ID_CAPTURE_PICK_WINDOW: {
        m_highlightShown = FALSE;
        frame->SetTimer(TIMER_CAPTURE_BLINK, kBlinkInterval);
        if (!picInstallInputMonitor(frame->m_hWnd, kPickingMode)) {
            EndCapture(ERR_CAPTURE_MONITOR);
            return;
        }
        picSetCursor(m_pickCursor);
        // Where the pointer is now: it may have moved while the screen settled, before the grab
        // that reports its moves, and no move may follow before the click.
        POINT at = m_captureCursorPos;
        (void)GetCursorPos(&at); // where it cannot be read, where it was at the command
        PickWindowAt(at);
        return;
    }
    case ID_CAPTURE_RECTANGLE:
    case ID_CAPTURE_ELLIPSE:
    case ID_CAPTURE_FREEHAND:
    case ID_CAPTURE_COLOR: {
        std::unique_ptr<CRegionSelectorWnd> selector(new (std::nothrow) CRegionSelectorWnd);
        if (selector == nullptr) {
            EndCapture(ERROR_NOT_ENOUGH_MEMORY);
            return;
        }
        // A window that was made deletes its object with it.
        if (selector->Start(frame, id, m_captureCursor, m_captureCursorPos)) {
            selector.release();
            return;
        }
        if (selector->m_hWnd != nullptr)
            selector.release()->DestroyWindow();
        EndCapture(ERR_CAPTURE_NO_REGION);
        return;
    }
    case ID_CAPTURE_LAST_AREA: {
        RECT area = m_lastCaptureRect;
        const bool whole = area.right <= area.left || area.bottom <= area.top;
        HGLOBAL dib = nullptr;
        uint32_t code = CaptureScreenToDib(&dib, whole ? nullptr : &area,
                                           whole ? nullptr : m_lastCaptureRegion.get());
        if (code == 0)
            code = SaveCaptureToFile(dib);
        EndCapture(code);
        return;
    }
    default:
        EndCapture(0);
        return;
    }
}

uint32_t CFrameCapture::CaptureWindow(CaptureTarget& target) {
    CaptureSettings& settings = m_host.GetCaptureSettings();
    if (settings.delay > 0)
        WaitForScreenToSettle(settings.delay);
    // A window that went away meanwhile, even while its rectangles are read, leaves the whole
    // screen rather than an empty area at the corner of the screen.
    RECT area = {0, 0, 0, 0};
    RECT windowRect = {0, 0, 0, 0};
    if (target.window != 0) {
        bool known = IsScreenWindow(target.window) && TargetWindowRect(target.window, &windowRect);
        area = windowRect;
        if (known && target.clientArea)
            known = GetScreenWindowRect(target.window, &area) != FALSE;
        if (!known) {
            target.window = 0;
            target.region.reset();
        }
    }
    const bool scrolling = settings.scrollingCapture != 0 && target.window != 0 &&
                           (target.scrollWindow != 0 || target.scrollHandle != nullptr);
    // The program's own window that scrolls is a child window that X does not know: the area is
    // its client area, not the whole top-level window around it, whose other parts stand still.
    if (scrolling && target.scrollHandle != nullptr && ::IsWindow(target.scrollHandle)) {
        RECT client = {};
        ::GetClientRect(target.scrollHandle, &client);
        POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
        ::MapWindowPoints(target.scrollHandle, nullptr, corners, 2);
        area = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        windowRect = area;
        target.region.reset();
    }
    // Another program's window may hold its scroll bars as windows of their own, which stand
    // still while the content moves: the area is the part that scrolls, as a window's client
    // area leaves its scroll bar out.
    RECT part = {};
    if (scrolling && target.scrollWindow != 0 &&
        GetScreenScrollingPart(target.scrollWindow, &part) && IntersectRect(&part, &part, &area) &&
        !EqualRect(&part, &area)) {
        area = part;
        windowRect = area;
        target.region.reset();
    }
    GdiObjectPtr region;
    if (target.window != 0 && target.region != nullptr) {
        OffsetRgn(target.region.get(), windowRect.left, windowRect.top);
        RECT box;
        GetRgnBox(target.region.get(), &box);
        IntersectRect(&area, &area, &box);
        if (IsRectEmpty(&area)) {
            target.window = 0;
            target.region.reset();
        } else {
            OffsetRgn(target.region.get(), -std::max(area.left, LONG{0}),
                      -std::max(area.top, LONG{0}));
            region = std::move(target.region);
        }
    }
    if (target.window == 0)
        SetRectEmpty(&area);
    m_lastCaptureRect = area;
    m_lastCaptureRegion = std::move(region);
    // The window must have drawn again what the program's own windows uncovered (the menu, the
    // main window stepping aside, a pick's bars) and what its activation changed: the X server
    // fills what they uncover with the window's background, and another program draws its
    // content there in its own time, late on a busy machine.
    if (target.window != 0)
        WaitForWindowDrawn(area, target.window);
    HGLOBAL dib = nullptr;
    const uint32_t code =
        CaptureScreenToDib(&dib, target.window != 0 ? &area : nullptr, m_lastCaptureRegion.get());
    if (code != 0)
        return code;
    if (scrolling && target.window != 0) {
        // No shutter and no cursor in the rows that scroll into sight.
        const int32_t sound = settings.shutterSound;
        HCURSOR cursor = m_captureCursor;
        settings.shutterSound = 0;
        m_captureCursor = nullptr;
        dib = CaptureScrolling(dib, area, target);
        settings.shutterSound = sound;
        m_captureCursor = cursor;
    }
    return SaveCaptureToFile(dib);
}

uint32_t CFrameCapture::CaptureScreenToDib(HGLOBAL* dib, RECT* area, HRGN region) {
    if (m_host.GetCaptureSettings().shutterSound != 0)
        PlayShutter();
    return ReadScreenToDib(dib, area, region, m_captureCursor);
}

uint32_t CFrameCapture::ReadScreenToDib(HGLOBAL* dib, RECT* area, HRGN region, HCURSOR cursor) {
    *dib = nullptr;
    POINT cursorAt = m_captureCursorPos;
    if (area != nullptr) {
        cursorAt.x -= area->left;
        cursorAt.y -= area->top;
    }
    const GdiObjectPtr bitmap(CaptureScreen(area, region, cursor, &cursorAt));
    if (!IsScreenReadable())
        return ERR_CAPTURE_FAILED;
    if (bitmap == nullptr)
        return ERR_CAPTURE_NO_REGION;
    HDC screen = GetDC(nullptr);
    const GdiObjectPtr palette(CreateSystemPalette(screen));
    *dib = BitmapToDib(screen, bitmap.get(), palette.get(), 24);
    ReleaseDC(nullptr, screen);
    return *dib != nullptr ? 0 : ERR_CAPTURE_NO_REGION;
}

LRESULT CFrameCapture::OnRegionSelected(WPARAM wParam, LPARAM lParam) {
    // Only the open selector answers, and only for the capture that opened it.
    CRegionSelectorWnd* selector = CRegionSelectorWnd::Current();
    if (selector == nullptr || reinterpret_cast<LPARAM>(selector) != lParam || !m_captureRunning ||
        !IsAreaCapture(static_cast<UINT>(m_captureCommand)))
        return 0;
    uint32_t code = 0;
    if (wParam != 0) {
        if (m_captureCommand == static_cast<int>(ID_CAPTURE_COLOR)) {
            code = CopyColorToClipboard(selector->GetPickedColor());
        } else {
            RECT area;
            HRGN region = nullptr;
            code = selector->GetSelection(&area, &region);
            if (code == 0) {
                HGLOBAL dib = nullptr;
                code = CaptureScreenToDib(&dib, &area, region);
                if (code == 0)
                    code = SaveCaptureToFile(dib);
                m_lastCaptureRect = area;
                m_lastCaptureRegion.reset(region);
            }
        }
    }
    // The selector takes its window down itself once this returns; the main window comes back
    // after that, so it is not shown under the selector's full-screen window.
    m_host.GetCaptureWindow()->PostMessage(UM_CAPTURE_END, code, m_captureCommand);
    return 0;
}

LRESULT CFrameCapture::OnCaptureEnd(WPARAM wParam, LPARAM lParam) {
    // A capture ended meanwhile (the frame closing ends it at once) is not ended twice.
    if (m_captureRunning && m_captureCommand == static_cast<int>(lParam))
        EndCapture(static_cast<uint32_t>(wParam));
    return 0;
}

uint32_t CFrameCapture::CopyColorToClipboard(COLORREF color) {
    const CaptureSettings& settings = m_host.GetCaptureSettings();
    if (settings.shutterSound != 0)
        PlayShutter();
    if (color == static_cast<COLORREF>(-1))
        return ERR_CAPTURE_NO_REGION;
    const int format = settings.colorTextFormat == 1 ? 1 : 0;
    const std::string text = ColorClipboardText(color, format);
    GlobalMemoryGuard memory(GlobalAlloc(GMEM_MOVEABLE, 12));
    if (!memory)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* bytes = static_cast<char*>(GlobalLock(memory.Get()));
    if (bytes == nullptr)
        return GetLastError();
    std::memset(bytes, 0, 12);
    std::memcpy(bytes, text.c_str(), text.size());
    GlobalUnlock(memory.Get());
    if (!OpenClipboard(m_host.GetCaptureWindow()->m_hWnd))
        return GetLastError();
    uint32_t code = 0;
    if (!EmptyClipboard() || SetClipboardData(CF_TEXT, memory.Get()) == nullptr) {
        code = GetLastError();
        if (code == 0)
            code = ERR_GENERAL;
    } else {
        memory.Release(); // the clipboard's now
    }
    CloseClipboard();
    return code;
}

void CFrameCapture::OnCaptureCursor() {
    if (m_captureRunning || !IsScreenReadable())
        return;
    if (m_host.GetCaptureSettings().shutterSound != 0)
        PlayShutter();
    std::string path;
    uint32_t code =
        UniqueDateFileName(path, g_snapFolder, CapturePrefix(g_snapFile).c_str(), "cur");
    if (code == 0) {
        HCURSOR cursor = GetCursorUnderMouse(nullptr);
        code = cursor != nullptr ? WriteIconFileFromHandles(path.c_str(), &cursor, 1, 0, 0)
                                 : ERR_CAPTURE_FAILED;
    }
    ReportError(code);
}

XWINDOW CFrameCapture::HitTestCaptureTarget(CaptureTarget* target, POINT point) {
    *target = CaptureTarget();
    XWINDOW ignore[4];
    const int ignored = m_highlight.GetWindows(ignore);
    const XWINDOW deepest = ScreenWindowFromPoint(point, ignore, ignored);
    if (deepest == 0)
        return 0;
    const XWINDOW topLevel = ScreenTopLevelWindow(deepest);
    const XWINDOW client = topLevel != 0 ? ScreenClientWindow(topLevel) : deepest;
    // The frame of a top-level window stands for its client, whose frame it is.
    target->window = deepest == topLevel ? client : deepest;
    target->region.reset(TargetRegion(target->window));
    RECT clientRect;
    target->clientArea =
        GetScreenWindowRect(target->window, &clientRect) && PtInRect(&clientRect, point);
    if (!target->clientArea)
        return target->window;
    const HWND own = WindowOfScreenWindow(client);
    if (own == nullptr) {
        // Another program keeps no scroll state that X could tell: its client area is offered
        // for scrolling as it stands.
        target->scrollWindow = target->window;
        target->scrollBarKind = 1;
        return target->window;
    }
    HWND under = ::WindowFromPoint(point);
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (under != nullptr && ::GetScrollInfo(under, SB_VERT, &info) && info.nMax > info.nMin &&
        info.nPos < info.nMax - static_cast<int>(info.nPage) + 1) {
        target->scrollHandle = under;
        target->scrollBarKind = 1;
        target->scrollInfo = info;
    }
    return target->window;
}

void CFrameCapture::DrawCaptureHighlight(const CaptureTarget& target) {
    // Bars of the program's own over the window: nothing is drawn into another program's window,
    // and drawing twice takes them away again.
    if (m_highlight.IsShown()) {
        m_highlight.Hide();
        return;
    }
    if (target.window == 0 || !IsScreenWindow(target.window))
        return;
    RECT rect;
    const BOOL known = target.clientArea ? GetScreenWindowRect(target.window, &rect)
                                         : TargetWindowRect(target.window, &rect);
    if (known)
        m_highlight.Show(rect, kHighlightWidth, kHighlightColor);
}

void CFrameCapture::PickWindowAt(POINT point) {
    CaptureTarget found;
    HitTestCaptureTarget(&found, point);
    // The program's own child windows share their top-level window's X window: the one under
    // the pointer (the one that scrolls) tells them apart.
    if (found.window == m_pickedTarget.window && found.clientArea == m_pickedTarget.clientArea &&
        found.scrollHandle == m_pickedTarget.scrollHandle)
        return;
    if (m_highlightShown) {
        m_highlight.Hide();
        m_highlightShown = FALSE;
    }
    m_pickedTarget = std::move(found);
    const bool scrolls = m_pickedTarget.scrollWindow != 0 ||
                         m_pickedTarget.scrollHandle != nullptr || m_pickedTarget.webBrowser;
    picSetCursor(scrolls ? m_scrollCursor : m_pickCursor);
}

void CFrameCapture::FinishPicking(BOOL capture) {
    if (!capture) {
        EndCapture(0);
        WaitForScreenToSettle(0);
        return;
    }
    m_host.GetCaptureWindow()->KillTimer(TIMER_CAPTURE_BLINK);
    if (m_highlightShown || m_highlight.IsShown()) {
        m_highlight.Hide();
        m_highlightShown = FALSE;
    }
    if (m_host.GetCaptureSettings().scrollingCapture != 0 &&
        (m_pickedTarget.scrollWindow != 0 || m_pickedTarget.scrollHandle != nullptr)) {
        // The wheel must reach the window, not the monitor's pointer grab, and the window's
        // top-level window must be the active one while it scrolls.
        (void)picUninstallInputMonitor();
        ActivateForScrolling(m_pickedTarget.window);
    }
    // The bars must be off the screen before it is read.
    WaitForScreenToSettle(0);
    const uint32_t code = CaptureWindow(m_pickedTarget);
    EndCapture(code);
}

BOOL CFrameCapture::IsPicking() const {
    return m_captureRunning && m_captureCommand == static_cast<int>(ID_CAPTURE_PICK_WINDOW);
}

BOOL CFrameCapture::OnPickingKey(UINT key) {
    if (!IsPicking() || (key != VK_RETURN && key != VK_ESCAPE))
        return FALSE;
    FinishPicking(key == VK_RETURN);
    return TRUE;
}

BOOL CFrameCapture::OnMouseMove() {
    if (!m_captureRunning)
        return FALSE;
    if (IsPicking()) {
        POINT at;
        GetCursorPos(&at);
        PickWindowAt(at);
    }
    return TRUE;
}

BOOL CFrameCapture::OnButtonUp(BOOL left) {
    if (!m_captureRunning)
        return FALSE;
    if (IsPicking())
        FinishPicking(left);
    return TRUE;
}

BOOL CFrameCapture::OnTimer(UINT_PTR id) {
    if (id != TIMER_CAPTURE_BLINK)
        return FALSE;
    if (IsPicking()) {
        DrawCaptureHighlight(m_pickedTarget);
        m_highlightShown = m_highlight.IsShown();
    }
    return TRUE;
}

BOOL CFrameCapture::EndForClose() {
    // A window scrolling for a capture ends first; the capture keeps what it has.
    if (m_scrollCapturing) {
        m_scrollStopAsked = TRUE;
        return FALSE;
    }
    if (m_captureRunning) {
        if (CRegionSelectorWnd* selector = CRegionSelectorWnd::Current())
            selector->DestroyWindow();
        EndCapture(0);
    }
    return TRUE;
}

void CFrameCapture::EndCapture(uint32_t code) {
    CWnd* frame = m_host.GetCaptureWindow();
    if (m_captureCommand == static_cast<int>(ID_CAPTURE_PICK_WINDOW)) {
        frame->KillTimer(TIMER_CAPTURE_BLINK);
        m_highlight.Hide();
        m_highlightShown = FALSE;
        m_pickedTarget = CaptureTarget();
        (void)picUninstallInputMonitor();
    }
    if (m_captureCursor != nullptr) {
        DestroyCursor(m_captureCursor);
        m_captureCursor = nullptr;
    }
    if (!m_host.IsInTray()) {
        if (m_frameHiddenForCapture)
            m_host.ShowMainWindow();
        else
            m_host.RestorePreviewPlayback();
    }
    m_frameHiddenForCapture = FALSE;
    m_captureRunning = FALSE;
    m_captureCommand = -1;
    if (code != 0 && frame->IsWindowVisible())
        ReportError(code);
}

void CFrameCapture::OnHotKey(UINT id) {
    if (id == ID_CAPTURE_COLOR) {
        // The colour under the mouse at once, without the selector.
        POINT at = {};
        if (!m_captureRunning && ::GetCursorPos(&at)) {
            // A clipboard another program holds leaves the old text; the user presses again.
            (void)CopyColorToClipboard(GetScreenPixel(at.x, at.y));
        }
    } else if (id == ID_CAPTURE_CURSOR) {
        OnCaptureCursor();
    } else {
        OnCaptureCommand(id);
    }
}

void CFrameCapture::OnCaptureOptions() {
    CaptureSettings& settings = m_host.GetCaptureSettings();
    if (settings.colorTextFormat != 0 && settings.colorTextFormat != 1)
        settings.colorTextFormat = 0;
    CCaptureOptionsDlg dialog(m_host.GetCaptureWindow());
    dialog.m_settings = settings;
    std::snprintf(dialog.m_prefix, sizeof dialog.m_prefix, "%s", g_snapFile);
    std::snprintf(dialog.m_folder, sizeof dialog.m_folder, "%s", g_snapFolder);
    if (dialog.DoModal() != IDOK)
        return;
    const int32_t delay = settings.delay;
    settings = dialog.m_settings;
    settings.delay = delay;
    std::snprintf(g_snapFile, sizeof g_snapFile, "%s", dialog.m_prefix);
    std::snprintf(g_snapFolder, sizeof g_snapFolder, "%s", dialog.m_folder);
}

void CFrameCapture::OnCaptureIconList() {
    CIconListDlg dialog(m_host.GetCaptureWindow());
    dialog.DoModal();
}
