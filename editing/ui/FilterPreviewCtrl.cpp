#include "editing/ui/FilterPreviewCtrl.h"

#include "core/DibDrawing.h"
#include "core/RasterImage.h"
#include "processing/FilterDriver.h"
#include "processing/Stretch.h"

#include <cmath>

BEGIN_MESSAGE_MAP(CFilterPreviewCtrl, CImagePreviewCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CFilterPreviewCtrl::StartPanning() {}

void CFilterPreviewCtrl::ComputeFilteredPreview(ImageFilterFn kernel, const void* params) {
    if (m_hWnd == nullptr || m_image == nullptr || m_picture == nullptr || kernel == nullptr)
        return;
    SIZE dib = {0, 0};
    if (auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(m_picture))) {
        dib = {header->biWidth, std::abs(header->biHeight)};
        GlobalUnlock(m_picture);
    }
    if (dib.cx < 1 || dib.cy < 1)
        return;
    TemporaryImage source(CreateRasterImage(LOADFLAG_ALL_PAGES));
    TemporaryImage destination(CreateRasterImage(LOADFLAG_ALL_PAGES));
    if (source == nullptr || destination == nullptr)
        return;
    // Both pieces are small and used at once: they stay in memory.
    source->pagingEnabled = 0;
    destination->pagingEnabled = 0;
    if (CopyImageLayout(source.get(), const_cast<CRasterImage*>(m_image)) != 0 ||
        source->Create(dib.cx, dib.cy) == 0)
        return;
    const SIZE scaled = {static_cast<LONG>(std::lround(m_image->width * m_zoom)),
                         static_cast<LONG>(std::lround(m_image->rowCount * m_zoom))};
    const POINT pan = {0, 0};
    const RECT clip = {pan.x, pan.y, pan.x + dib.cx, pan.y + dib.cy};
    if (StretchImageNearest(source.get(), &pan, &scaled, &clip, m_image) != 0)
        return;
    // A filter that fails leaves the picture as it was.
    if (kernel(destination.get(), source.get(), FILTER_WHOLE_IMAGE, params, nullptr) != 0)
        return;
    DrawImageIntoDib(m_picture, POINT{0, 0}, dib, RECT{0, 0, dib.cx, dib.cy}, destination.get(),
                     nullptr);
    Invalidate(FALSE);
}

void CFilterPreviewCtrl::SetShowFiltered(int32_t on) {
    on = on != 0 ? 1 : 0;
    if (on == m_showFiltered)
        return;
    m_showFiltered = on;
    if (on != 0)
        RequestRefresh();
    else
        RebuildPicture();
}

void CFilterPreviewCtrl::RequestRefresh() {
    if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
        ::SendMessage(parent, UM_PREVIEW_REFRESH, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

void CFilterPreviewCtrl::OnLButtonDown(UINT, CPoint) {
    SetCapture();
    if (m_showFiltered != 0)
        RebuildPicture();
}

void CFilterPreviewCtrl::OnLButtonUp(UINT, CPoint) {
    if (::GetCapture() != m_hWnd)
        return;
    ::ReleaseCapture();
    if (m_showFiltered != 0)
        RequestRefresh();
}
