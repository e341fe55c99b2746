// The document: the edited image and its path.
#pragma once

#include "platform/framework/FrameWnd.h"

class CImagoroDoc : public CDocument {
    DECLARE_DYNCREATE(CImagoroDoc)
public:
    BOOL OnNewDocument() override;
    // Takes the path of an existing regular file; anything else is refused.
    BOOL OnOpenDocument(LPCSTR path) override;
};
