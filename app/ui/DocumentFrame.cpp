/*
 * Finds the frame object behind a window through a list of live frames, which the constructor and
 * destructor keep up to date. FromWindow climbs to the top-level window and compares handles.
 */
#include "app/ui/DocumentFrame.h"

#include "platform/framework/WinApp.h"

#include <algorithm>
#include <vector>

namespace {

// The frames alive; created, found and destroyed on the user-interface thread only.
std::vector<CDocumentFrame*>& LiveFrames() {
    static std::vector<CDocumentFrame*> frames;
    return frames;
}

} // namespace

CDocumentFrame::CDocumentFrame(CWnd* window) : m_window(window) {
    LiveFrames().push_back(this);
}

CDocumentFrame::~CDocumentFrame() {
    auto& frames = LiveFrames();
    frames.erase(std::remove(frames.begin(), frames.end(), this), frames.end());
}

CDocumentFrame* CDocumentFrame::FromWindow(HWND child) {
    if (child == nullptr)
        return nullptr;
    HWND window = child;
    // The style test ends the climb at the top-level window, for which GetParent could return an
    // owner instead of a parent.
    while ((GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0 && ::GetParent(window) != nullptr)
        window = ::GetParent(window);
    for (CDocumentFrame* frame : LiveFrames())
        if (frame->m_window != nullptr && frame->m_window->m_hWnd == window)
            return frame;
    return nullptr;
}

CDocumentFrame* CDocumentFrame::OfMainWindow() {
    const CWnd* main = AfxGetMainWnd();
    return main != nullptr ? FromWindow(main->m_hWnd) : nullptr;
}
