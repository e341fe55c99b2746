// The view in the centre of the main window.
#pragma once

#include "platform/framework/FrameWnd.h"

class CImagoroView : public CView {
    DECLARE_DYNCREATE(CImagoroView)
public:
    void OnDraw(CDC* dc) override;
};
