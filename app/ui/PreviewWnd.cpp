/*
 * Creates the preview as a plain child window and registers its window class the first time it is
 * needed.
 */
#include "app/ui/PreviewWnd.h"

#include "platform/framework/WinApp.h"

namespace {

constexpr char kPreviewClass[] = "OrvalixPreview";

} // namespace

IMPLEMENT_DYNCREATE(CPreviewWnd, CWnd)

BEGIN_MESSAGE_MAP(CPreviewWnd, CWnd)
END_MESSAGE_MAP()

BOOL CPreviewWnd::Create(CWnd* frame) {
    if (frame == nullptr || frame->m_hWnd == nullptr)
        return FALSE;
    WNDCLASS existing;
    if (!GetClassInfo(AfxGetInstanceHandle(), kPreviewClass, &existing)) {
        WNDCLASS wc = {};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        wc.lpszClassName = kPreviewClass;
        RegisterClass(&wc);
    }
    // The window starts with no size and without the visible style, so the frame has to place and
    // show it.
    RECT empty = {0, 0, 0, 0};
    return CWnd::Create(kPreviewClass, "", WS_CHILD | WS_CLIPCHILDREN, empty, frame,
                        ID_CENTRE_HIDDEN);
}
