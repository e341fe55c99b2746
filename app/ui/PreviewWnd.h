// The browser's preview window: browse mode's centre. It shows no content and takes no
// commands yet; the content viewers it will host come later.
#pragma once

#include "platform/framework/FrameWnd.h"

// The id of the centre window that is not in front.
constexpr UINT ID_CENTRE_HIDDEN = 0xEA22;

class CPreviewWnd : public CWnd {
    DECLARE_DYNCREATE(CPreviewWnd)
    DECLARE_MESSAGE_MAP()
public:
    CPreviewWnd() = default;
    ~CPreviewWnd() override = default;
    // A hidden child of the frame with the id of the centre window that is not in front.
    BOOL Create(CWnd* frame);
};
