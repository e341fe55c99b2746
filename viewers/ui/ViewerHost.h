// What the viewers ask of the application above them: the main frame shows a page's
// information, a page goes to the editor as a copy, and the frame tells how its layout stands.
// The application sets the calls when it starts; until then a page choice only changes the
// picture and the layout counts as the normal one.
#pragma once

#include "platform/win32/WinTypes.h"

class CContentViewer;
class CRasterImage;
struct FileListItem;

struct ViewerHostCalls;
ViewerHostCalls& GetViewerHostCalls();

struct ViewerHostCalls {
    // The frame shows the preview's item information for a page (-1: the viewer's own).
    void (*showPreviewInfo)(int page) = nullptr;
    // The properties pane shows an item (not handed over) with its viewer and page; null for
    // both when the preview could show nothing.
    void (*showProperties)(CContentViewer* viewer, FileListItem* item, int page) = nullptr;
    // The frame switches to edit mode and the document takes the page, a copy made for it and
    // handed over, named after the file.
    void (*editPage)(CRasterImage* page, const char* path) = nullptr;
    // TRUE while the frame switches between its normal and full-screen layouts: the windows of
    // the centre ignore the sizes they pass through meanwhile.
    BOOL (*isLayoutChanging)() = nullptr;
    // TRUE while the frame shows its full-screen layout (every pane hidden).
    BOOL (*isPanesHidden)() = nullptr;
    // The preference that lets RealMedia files play (off while unset, as by default).
    bool (*playRealMedia)() = nullptr;
};

inline BOOL IsHostLayoutChanging() {
    return GetViewerHostCalls().isLayoutChanging != nullptr &&
           GetViewerHostCalls().isLayoutChanging();
}
inline BOOL IsHostPanesHidden() {
    return GetViewerHostCalls().isPanesHidden != nullptr && GetViewerHostCalls().isPanesHidden();
}
