// The window that shows the program's help file: a top-level window holding the compiled-help
// panes (contents on the left, the topic on the right), never a web browser.
#pragma once

#include "platform/framework/Wnd.h"

class CContentViewer;

class CHelpWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CHelpWnd() = default;
    ~CHelpWnd() override;
    // Opens the window over the help file; FALSE when the window or the file does not open.
    [[nodiscard]] BOOL Open(const char* path, CWnd* owner);

    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();

private:
    CContentViewer* m_viewer = nullptr;
};
