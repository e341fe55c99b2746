// What the image viewers ask of the application above them: the main frame shows a page's
// information, and a page goes to the editor as a copy. The application sets the calls when it
// starts; until then a page choice only changes the picture.
#pragma once

class CRasterImage;

struct ViewerHostCalls {
    // The frame shows the preview's item information for a page (-1: the viewer's own).
    void (*showPreviewInfo)(int page) = nullptr;
    // The frame switches to edit mode and the document takes a copy of the page, named after
    // the file.
    void (*editPage)(CRasterImage* page, const char* path) = nullptr;
    // The preference that lets RealMedia files play (off while unset, as by default).
    bool (*playRealMedia)() = nullptr;
};

ViewerHostCalls& GetViewerHostCalls();
