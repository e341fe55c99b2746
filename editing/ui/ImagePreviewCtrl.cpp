#include "editing/ui/ImagePreviewCtrl.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/RasterImage.h"
#include "platform/framework/Dc.h"

#include <algorithm>
#include <cmath>

void RegisterImagePreviewClass() {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, IMAGE_PREVIEW_CLASS, &existing))
        return;
    WNDCLASS wc = {};
    wc.lpfnWndProc = ::DefWindowProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = IMAGE_PREVIEW_CLASS;
    RegisterClass(&wc);
}

BEGIN_MESSAGE_MAP(CImagePreviewCtrl, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CImagePreviewCtrl::~CImagePreviewCtrl() {
    if (m_picture != nullptr)
        GlobalFree(m_picture);
}

float CImagePreviewCtrl::FitZoom() const {
    if (m_image == nullptr || m_image->width <= 0 || m_image->rowCount <= 0 || m_hWnd == nullptr)
        return 1.0f;
    RECT client;
    GetClientRect(&client);
    const float across = static_cast<float>(std::max<LONG>(client.right - 2, 1)) /
                         static_cast<float>(m_image->width);
    const float down = static_cast<float>(std::max<LONG>(client.bottom - 2, 1)) /
                       static_cast<float>(m_image->rowCount);
    return std::min({across, down, 1.0f});
}

void CImagePreviewCtrl::SetImage(const CRasterImage* image, float zoom, int flag) {
    m_image = image != nullptr && image->width > 0 && image->rowCount > 0 ? image : nullptr;
    m_flag = flag;
    m_zoom = zoom < 0 ? FitZoom() : std::min(zoom, 16.0f);
    RebuildPicture();
}

void CImagePreviewCtrl::RebuildPicture() {
    if (m_picture != nullptr) {
        GlobalFree(m_picture);
        m_picture = nullptr;
    }
    if (m_image != nullptr && m_hWnd != nullptr) {
        RECT client;
        GetClientRect(&client);
        // Never more than the control shows, whatever the zoom.
        const SIZE zoomed = {
            static_cast<LONG>(std::max(1L, std::lround(m_image->width * m_zoom))),
            static_cast<LONG>(std::max(1L, std::lround(m_image->rowCount * m_zoom)))};
        const int width = static_cast<int>(std::min<LONG>(zoomed.cx, client.right));
        const int height = static_cast<int>(std::min<LONG>(zoomed.cy, client.bottom));
        if (width > 0 && height > 0) {
            m_picture = CreatePackedDib(width, height, 24);
            if (m_picture != nullptr)
                DrawImageIntoDib(m_picture, POINT{0, 0}, zoomed, RECT{0, 0, width, height},
                                 const_cast<CRasterImage*>(m_image), nullptr);
        }
    }
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

void CImagePreviewCtrl::OnPaint() {
    CPaintDC dc(this);
    auto* header =
        static_cast<BITMAPINFOHEADER*>(m_picture != nullptr ? GlobalLock(m_picture) : nullptr);
    if (header != nullptr) {
        const int height = std::abs(header->biHeight);
        SetDIBitsToDevice(dc.GetSafeHdc(), 1, 1, static_cast<DWORD>(header->biWidth),
                          static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height),
                          reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header),
                          reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
        GlobalUnlock(m_picture);
    }
    DrawOverlay(dc.GetSafeHdc());
}

void CSelectionPreviewCtrl::ZoomToFit() {
    m_zoom = FitZoom();
    RebuildPicture();
}

void CSelectionPreviewCtrl::SetSelection(const RECT* rect, int redraw) {
    if (rect == nullptr)
        return;
    m_selection = {std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                   std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    if (m_hWnd == nullptr)
        return;
    Invalidate(TRUE);
    if (redraw != 0)
        ::UpdateWindow(m_hWnd);
}

void CSelectionPreviewCtrl::DrawOverlay(HDC dc) {
    if (m_image == nullptr)
        return;
    // Inclusive image edges to the preview's pixels, one pixel in from the border.
    const RECT shown = {1 + static_cast<LONG>(std::floor(m_selection.left * m_zoom)),
                        1 + static_cast<LONG>(std::floor(m_selection.top * m_zoom)),
                        1 + static_cast<LONG>(std::ceil((m_selection.right + 1) * m_zoom)),
                        1 + static_cast<LONG>(std::ceil((m_selection.bottom + 1) * m_zoom))};
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    FrameRect(dc, &shown, brush);
    DeleteObject(brush);
}
