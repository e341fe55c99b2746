#include "editing/ui/FilterPreviewCtrl.h"

#include "core/DibDrawing.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "processing/FilterDriver.h"
#include "processing/Stretch.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CFilterPreviewCtrl, CImagePreviewCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CFilterPreviewCtrl::StartPanning() {
    m_mode = PREVIEW_MODE_PAN;
}

void CFilterPreviewCtrl::ComputeFilteredPreview(ImageFilterFn kernel, const void* params) {
    if (m_hWnd == nullptr || m_image == nullptr || m_dib == nullptr || kernel == nullptr)
        return;
    const SIZE dib = DibSize();
    if (dib.cx < 1 || dib.cy < 1)
        return;
    ImagePtr source(CreateRasterImage(LOADFLAG_ALL_PAGES));
    ImagePtr destination(CreateRasterImage(LOADFLAG_ALL_PAGES));
    if (source == nullptr || destination == nullptr)
        return;
    // Both pieces are small and used at once: they stay in memory.
    source->pagingEnabled = 0;
    destination->pagingEnabled = 0;
    if (CopyImageLayout(source.get(), m_image) != 0 || source->Create(dib.cx, dib.cy) == 0)
        return;
    // The pan clamped as the control clamps it when it draws.
    POINT pan = {m_panX, m_panY};
    if (pan.x + dib.cx > m_scaledWidth)
        pan.x = std::max(0, m_scaledWidth - static_cast<int>(dib.cx));
    if (pan.y + dib.cy > m_scaledHeight)
        pan.y = std::max(0, m_scaledHeight - static_cast<int>(dib.cy));
    const SIZE scaled = {m_scaledWidth, m_scaledHeight};
    const RECT clip = {pan.x, pan.y, pan.x + dib.cx, pan.y + dib.cy};
    if (StretchImageNearest(source.get(), &pan, &scaled, &clip, m_image) != 0)
        return;
    // A filter that fails leaves the picture as it was.
    if (kernel(destination.get(), source.get(), FILTER_WHOLE_IMAGE, params, nullptr) != 0)
        return;
    // A drawing that fails leaves the picture as it was, like a failing filter.
    (void)DrawImageIntoDib(m_dib, POINT{0, 0}, dib, RECT{0, 0, dib.cx, dib.cy}, destination.get(),
                           &pan);
    Invalidate(FALSE);
}

void CFilterPreviewCtrl::SetShowFiltered(int32_t on) {
    on = on != 0 ? 1 : 0;
    if (on == m_showFiltered)
        return;
    m_showFiltered = on;
    if (on != 0) {
        RequestRefresh();
    } else if (m_hWnd != nullptr) {
        DrawPreviewRegion(m_panX, m_panY, TRUE);
        Invalidate(FALSE);
    }
}

void CFilterPreviewCtrl::RequestRefresh() {
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
        ::SendMessage(parent, UM_PREVIEW_REFRESH, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

void CFilterPreviewCtrl::OnLButtonDown(UINT flags, CPoint point) {
    CImagePreviewCtrl::OnLButtonDown(flags, point);
    // While the button is held the user sees, and pans, the image itself.
    if (m_dragging != 0 && m_showFiltered != 0) {
        DrawPreviewRegion(m_panX, m_panY, TRUE);
        Invalidate(FALSE);
    }
}

void CFilterPreviewCtrl::OnLButtonUp(UINT flags, CPoint point) {
    const bool dragged = m_dragging != 0;
    CImagePreviewCtrl::OnLButtonUp(flags, point);
    if (dragged && m_showFiltered != 0)
        RequestRefresh();
}
