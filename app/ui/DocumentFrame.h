// What the document asks of the frame that shows it: the owner of its dialogs, the image text of
// the status bar and the properties pane. The main frame implements it; the document finds it
// from its view's top-level window, without knowing the frame's class.
#pragma once

#include "platform/framework/Wnd.h"

class CPropertiesPane;

class CDocumentFrame {
public:
    CDocumentFrame(const CDocumentFrame&) = delete;
    CDocumentFrame& operator=(const CDocumentFrame&) = delete;

    // The frame whose window is the top-level window of child (or child itself), or null.
    static CDocumentFrame* FromWindow(HWND child);

    // The frame's window: the owner of the document's dialogs and message boxes.
    CWnd* GetFrameWindow() const { return m_window; }
    // Rewrites the image text of status pane 2.
    virtual void SetImageInfoText(LPCSTR text) = 0;
    // The pane that shows the document's file and lends its metadata to a save, or null.
    virtual CPropertiesPane* GetPropertiesPane() const = 0;

protected:
    // The frame passes itself; it is found by its window's handle for as long as it lives.
    explicit CDocumentFrame(CWnd* window);
    ~CDocumentFrame();

private:
    CWnd* m_window;
};
