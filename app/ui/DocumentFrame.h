// What the document and its view ask of the frame that shows them: the owner of their dialogs,
// the image text and progress bar of the status bar, the properties pane and the frame's layout.
// The main frame implements it; the document and the view find it from the view's top-level
// window, and a long operation from the main window, without knowing the frame's class.
#pragma once

#include "platform/framework/Wnd.h"

class CPropertiesPane;

class CDocumentFrame {
public:
    CDocumentFrame(const CDocumentFrame&) = delete;
    CDocumentFrame& operator=(const CDocumentFrame&) = delete;

    // The frame whose window is the top-level window of child (or child itself), or null.
    static CDocumentFrame* FromWindow(HWND child);
    // The frame of the application's main window, or null (no main window, or one without a
    // window yet).
    static CDocumentFrame* OfMainWindow();

    // The frame's window: the owner of the document's dialogs and message boxes.
    CWnd* GetFrameWindow() const { return m_window; }
    // Rewrites the image text of status pane 2.
    virtual void SetImageInfoText(LPCSTR text) = 0;
    // The pane that shows the document's file and lends its metadata to a save, or null.
    virtual CPropertiesPane* GetPropertiesPane() const = 0;
    // The progress bar of status pane 1: a value below 0 takes it away, one above 100 shows it
    // without a position, 0 to 100 is the percentage.
    virtual void SetProgress(int value) = 0;
    // Whether the panes-hidden layout is on: bars and panes hidden, the window in front covering
    // the monitor.
    virtual BOOL IsPanesHiddenLayout() const = 0;
    // Set while the frame hides, shows or rearranges its bars and panes: the windows inside leave
    // their size changes alone meanwhile.
    virtual BOOL IsChangingLayout() const = 0;

protected:
    // The frame passes itself; it is found by its window's handle for as long as it lives.
    explicit CDocumentFrame(CWnd* window);
    ~CDocumentFrame();

private:
    CWnd* m_window;
};
