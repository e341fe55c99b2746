// Screen capture for the main frame: the Capture menu's commands and the hot keys' captures, the
// region selector's answer, picking a window with the mouse and keys, the scrolling capture, and
// the end of every capture. The frame owns it, hands it the input that belongs to a running
// capture, and answers what it asks through CCaptureHost.
#pragma once

#include "app/Preferences.h"
#include "platform/framework/ScreenCapture.h"
#include "platform/framework/ScreenScroll.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/WinGlobalMemory.h"

#include <cstdint>
#include <memory>
#include <string>

// The end of an area capture, posted once the selector that answered has gone: wParam the code.
constexpr UINT UM_CAPTURE_END = WM_APP + 14;
// The blink of the picked window's highlight.
constexpr UINT_PTR TIMER_CAPTURE_BLINK = 514;
// The steps of a scrolling capture.
constexpr UINT_PTR TIMER_SCROLL_CAPTURE = 515;

// What a capture of a window takes: the window (an X window: the program's own or another
// program's), its shape, whether the client area alone counts, and what could be scrolled.
struct CaptureTarget {
    XWINDOW window = 0;
    GdiObjectPtr region; // in the window rectangle's coordinates
    BOOL clientArea = FALSE;
    BOOL webBrowser = FALSE;
    // The window to scroll for a capture of the whole content: another program's client area
    // (scrollWindow), or one of the program's own windows with a vertical scroll bar
    // (scrollHandle); none when both are empty.
    XWINDOW scrollWindow = 0;
    HWND scrollHandle = nullptr;
    int scrollBarKind = 0; // 0 none, 1 the window's own vertical bar, 2 a scroll-bar control
    SCROLLINFO scrollInfo = {};
};

// The file-name prefix of captures as the settings hold it, made safe: an empty one, "." and
// "..", and one holding a character that file names may not hold or '/', give "snap".
std::string CapturePrefix(const char* prefix);
// Writes a capture into the capture folder under a new date-and-time name, never over an
// existing file, and frees the DIB. 0 or the first error.
[[nodiscard]] uint32_t SaveCaptureToFile(HGLOBAL dib);
// The clipboard text of a colour: "#RRGGBB" for format 0, "0x00BBGGRR" for format 1.
std::string ColorClipboardText(COLORREF color, int format);

// Plays the WAVE resource id of the module from memory (SND_MEMORY added to flags): the
// PlaySound result, 0 when the module has no such sound.
[[nodiscard]] BOOL PlayWaveResource(HINSTANCE module, UINT id, DWORD flags);

// What a capture asks of the frame it runs for.
class CCaptureHost {
public:
    // The frame's window: the owner of the selector, the timers, the clipboard and the input
    // monitor's grabs, and the window a capture of the main window takes.
    virtual CWnd* GetCaptureWindow() = 0;
    // The capture part of the settings; the options dialog changes them.
    virtual CaptureSettings& GetCaptureSettings() = 0;
    // No capture starts over the full-screen viewer.
    virtual BOOL IsFullScreenViewerOpen() const = 0;
    // Set while the frame hides behind its tray icon: it is neither hidden nor shown again.
    virtual BOOL IsInTray() const = 0;
    // The main window out of sight while the screen is read, and back.
    virtual void HideMainWindow() = 0;
    virtual void ShowMainWindow() = 0;
    // The preview's playback held while a capture runs in sight of it, and its state restored.
    virtual void HoldPreviewPlayback() = 0;
    virtual void RestorePreviewPlayback() = 0;

protected:
    ~CCaptureHost() = default;
};

class CFrameCapture {
public:
    explicit CFrameCapture(CCaptureHost& host);
    ~CFrameCapture();
    CFrameCapture(const CFrameCapture&) = delete;
    CFrameCapture& operator=(const CFrameCapture&) = delete;

    // The commands of the Capture menu, their states, and the cursor's capture.
    void OnCaptureCommand(UINT id);
    void OnUpdateCaptureCommand(CCmdUI* cmdUI);
    void OnCaptureCursor();
    // A capture hot key: the colour under the mouse at once, the cursor, or the capture command.
    void OnHotKey(UINT id);
    // Commands 32899 and 32897: the capture-options and system-icon dialogs.
    void OnCaptureOptions();
    void OnCaptureIconList();
    // The region selector's answer (UM_REGION_SELECTED) and the area capture's end.
    LRESULT OnRegionSelected(WPARAM wParam, LPARAM lParam);
    LRESULT OnCaptureEnd(WPARAM wParam, LPARAM lParam);
    // The frame's mouse input and timers while a capture runs: FALSE when they are not the
    // capture's, and the frame handles them as usual.
    BOOL OnMouseMove();
    BOOL OnButtonUp(BOOL left);
    BOOL OnTimer(UINT_PTR id);
    // Enter takes the picked window, Esc gives up picking: TRUE when the key was taken.
    BOOL OnPickingKey(UINT key);
    // The frame is closing: a window scrolling for a capture is asked to stop and FALSE answered
    // (the close waits for it); otherwise a running capture ends, keeping nothing, and TRUE.
    BOOL EndForClose();

    [[nodiscard]] uint32_t CaptureWindow(CaptureTarget& target);
    [[nodiscard]] uint32_t CaptureScreenToDib(HGLOBAL* dib, RECT* area, HRGN region);
    // The screen as it stands, with the cursor given (null: none) and no shutter.
    [[nodiscard]] uint32_t ReadScreenToDib(HGLOBAL* dib, RECT* area, HRGN region, HCURSOR cursor);
    [[nodiscard]] uint32_t CopyColorToClipboard(COLORREF color);
    XWINDOW HitTestCaptureTarget(CaptureTarget* target, POINT point);
    void DrawCaptureHighlight(const CaptureTarget& target);
    void EndCapture(uint32_t code);
    // The scrolling capture (FrameScrollCapture.cpp): the picked window scrolled through from the
    // first picture of the area; the tall picture, or the first one when scrolling cannot start
    // or the tall one cannot be built. A step appends the rows it brought into sight to the file
    // and answers their number; 0 ends the scrolling.
    HGLOBAL CaptureScrolling(HGLOBAL first, const RECT& area, CaptureTarget& target);
    int64_t ScrollCaptureStep(HANDLE file, const RECT& upper, CaptureTarget& target);
    // Turns another program's window back up by the wheel clicks sent to it, while the pointer
    // stays over it, so that it is left showing what the user had in sight.
    void TurnForeignWindowBack();
    // Waits until the window has drawn the area again and left it unchanged for a while, in the
    // time the processes that draw it had (FrameScrollCapture.cpp).
    void WaitForWindowDrawn(const RECT& area, XWINDOW window);
    // The scrolling capture's timer: the next step is due.
    void OnScrollCaptureTimer() { m_scrollStepDue = TRUE; }

    // Set while a capture runs: the frame then routes no commands.
    BOOL IsCaptureRunning() const { return m_captureRunning; }
    int GetCaptureCommand() const { return m_captureCommand; }
    const RECT& GetLastCaptureRect() const { return m_lastCaptureRect; }
    const CaptureTarget& GetPickedTarget() const { return m_pickedTarget; }

private:
    // Window picking: the target follows the mouse until a click, Enter or Esc.
    BOOL IsPicking() const;
    void PickWindowAt(POINT point);
    void FinishPicking(BOOL capture);

    CCaptureHost& m_host;
    BOOL m_captureRunning = FALSE;
    int m_captureCommand = -1;
    HCURSOR m_captureCursor = nullptr; // a copy, owned
    POINT m_captureCursorPos = {0, 0};
    RECT m_lastCaptureRect = {0, 0, 0, 0};
    GdiObjectPtr m_lastCaptureRegion;
    CaptureTarget m_pickedTarget;
    BOOL m_highlightShown = FALSE;
    BOOL m_frameHiddenForCapture = FALSE;
    CScreenFrame m_highlight;
    // While a window scrolls for a capture: a step is due, closing asked it to stop.
    BOOL m_scrollCapturing = FALSE;
    BOOL m_scrollStepDue = FALSE;
    BOOL m_scrollStopAsked = FALSE;
    // The scrolled area, and the last step's picture of it whose rows all went to the file.
    RECT m_scrollArea = {0, 0, 0, 0};
    GlobalMemoryGuard m_scrollLatest;
    // Another program's window that painted over the markers: its steps are measured from its
    // content alone, and no more markers are drawn into it.
    BOOL m_scrollByContent = FALSE;
    // The wheel clicks sent to another program's window, turned back up at the end.
    int m_scrollWheelClicks = 0;
    // The window as it stood when the last click's step gave up waiting for it to move (the
    // window at its end), else null.
    GlobalMemoryGuard m_scrollUnmovedAtEnd;
    // The processes that draw the scrolled window, whose waits for a processor a step's wait
    // for the window to be drawn does not count.
    std::unique_ptr<CScreenDrawers> m_scrollDrawers;
    HCURSOR m_pickCursor = nullptr;
    HCURSOR m_scrollCursor = nullptr;
};
