#include "app/ui/ImagoroView.h"

IMPLEMENT_DYNCREATE(CImagoroView, CView)

void CImagoroView::OnDraw(CDC* dc) {
    RECT rect;
    GetClientRect(&rect);
    dc->FillSolidRect(&rect, GetSysColor(COLOR_WINDOW));
}
