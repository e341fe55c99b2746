/*
 * Keeps a ready-to-copy DIB of the part of a scaled image that fits in a dialog control and paints
 * it framed and centred. A change of image or zoom first settles the zoom, then the scaled size,
 * then sizes the DIB and fills it, so painting does no scaling. All panning works in scaled-image
 * pixels, and the DIB is a window into that space starting at the pan position. Mouse input either
 * moves this window or sends image coordinates to the parent. The selection variant adds a
 * rectangle, drawn at paint time and never into the DIB.
 */
#include "editing/ui/ImagePreviewCtrl.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/RasterImage.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cmath>

namespace {

// Loaded by the first preview control and kept for the process.
struct PreviewResources {
    HICON placeholder = nullptr;
    HCURSOR pick = nullptr;
    HCURSOR pan = nullptr;
    HCURSOR arrow = nullptr;
};
PreviewResources g_resources;
bool g_resourcesLoaded = false;

void LoadPreviewResources() {
    if (g_resourcesLoaded)
        return;
    // Set before the loads, so a resource that failed to load is not tried again; Paint therefore
    // tests the placeholder for null.
    g_resourcesLoaded = true;
    HINSTANCE library = AfxGetResourceHandle();
    g_resources.placeholder = LoadIcon(library, MAKEINTRESOURCE(IDI_NO_IMAGE));
    SetPreviewPlaceholderIcon(g_resources.placeholder);
    g_resources.pick = LoadCursor(library, MAKEINTRESOURCE(IDC_PICK_COLOR));
    g_resources.pan = LoadCursor(library, MAKEINTRESOURCE(IDC_PAN_IMAGE));
    g_resources.arrow = LoadCursor(nullptr, IDC_ARROW);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt(double value) {
    return static_cast<int32_t>(std::lround(value));
}

// Locks a packed DIB for as long as the guard lives.
class LockedPackedDib {
public:
    // A null handle is allowed and gives a null Header(), as does a failed lock, so callers test
    // Header() before they use it.
    explicit LockedPackedDib(HGLOBAL dib)
        : m_dib(dib),
          m_header(dib != nullptr ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr) {}
    ~LockedPackedDib() {
        if (m_header != nullptr)
            GlobalUnlock(m_dib);
    }
    // A copy would unlock the same handle a second time and upset its lock count.
    LockedPackedDib(const LockedPackedDib&) = delete;
    LockedPackedDib& operator=(const LockedPackedDib&) = delete;
    BITMAPINFOHEADER* Header() const { return m_header; }

private:
    HGLOBAL m_dib;
    BITMAPINFOHEADER* m_header;
};

} // namespace

// A depth between two steps takes the higher one, so 15 gives 16; everything above 16, such as 32,
// gives 24.
int PreviewDibBitCount(int screenBits) {
    return screenBits <= 1    ? 1
           : screenBits <= 4  ? 4
           : screenBits <= 8  ? 8
           : screenBits <= 16 ? 16
                              : 24;
}

// Both handles are set to null after freeing, so a repeated call does nothing. The palette must
// not be selected into a device context at this point, which is why Paint puts the previous one
// back.
void FreePreviewDib(HGLOBAL* dib, HPALETTE* palette) {
    if (*dib != nullptr) {
        GlobalFree(*dib);
        *dib = nullptr;
    }
    if (*palette != nullptr) {
        DeleteObject(*palette);
        *palette = nullptr;
    }
}

bool EnsurePreviewDib(HGLOBAL* dib, HPALETTE* palette, int32_t width, int32_t height, int bitDepth,
                      CRasterImage* image) {
    const int bits = PreviewDibBitCount(bitDepth);
    if (*dib != nullptr) {
        // The guard lives only in this block, so the DIB is unlocked again before FreePreviewDib
        // releases it. The height is compared without its sign because a DIB header may hold it
        // negative for top-down rows. A DIB that is kept also keeps its colour table, so a caller
        // that changes the image must free the DIB first, as SetImage does.
        LockedPackedDib locked(*dib);
        const BITMAPINFOHEADER* header = locked.Header();
        if (header != nullptr && header->biWidth == width && std::abs(header->biHeight) == height &&
            header->biBitCount == bits)
            return true;
    }
    FreePreviewDib(dib, palette);
    if (width < 1 || height < 1)
        return false;
    *dib = CreatePackedDib(width, height, bits);
    LockedPackedDib locked(*dib);
    if (locked.Header() != nullptr && SetDibColorTable(locked.Header(), image))
        *palette = CreateDibPalette(locked.Header());
    return *dib != nullptr;
}

void RegisterImagePreviewClass() {
    WNDCLASS existing;
    // A class that is already there is left as it is, so the function may be called repeatedly.
    if (GetClassInfo(nullptr, IMAGE_PREVIEW_CLASS, &existing))
        return;
    WNDCLASS wc = {};
    wc.lpfnWndProc = ::DefWindowProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = IMAGE_PREVIEW_CLASS;
    RegisterClass(&wc);
}

// OnNcHitTest answers HTCLIENT because a plain static control reports itself as transparent to the
// mouse, and the button and move messages would then go to the window beneath it.
BEGIN_MESSAGE_MAP(CImagePreviewCtrl, CCustomStaticCtrl)
ON_WM_NCHITTEST()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_MESSAGE(WM_SETCURSOR, OnSetCursorMessage)
END_MESSAGE_MAP()

CImagePreviewCtrl::CImagePreviewCtrl() {
    LoadPreviewResources();
}

CImagePreviewCtrl::~CImagePreviewCtrl() {
    FreePreview();
}

void CImagePreviewCtrl::FreePreview() {
    FreePreviewDib(&m_dib, &m_palette);
}

SIZE CImagePreviewCtrl::DibSize() const {
    LockedPackedDib locked(m_dib);
    if (locked.Header() == nullptr)
        return SIZE{0, 0};
    return SIZE{locked.Header()->biWidth, std::abs(locked.Header()->biHeight)};
}

float CImagePreviewCtrl::GetFitZoom(const CRasterImage* image, BOOL allowEnlarging) const {
    if (m_hWnd == nullptr || image == nullptr || image->width < 1 || image->rowCount < 1)
        return 1.0f;
    CRect client;
    GetClientRect(&client);
    const float across = static_cast<float>(client.Width() - 2) / static_cast<float>(image->width);
    const float down =
        static_cast<float>(client.Height() - 2) / static_cast<float>(image->rowCount);
    const float zoom = std::min(across, down);
    return allowEnlarging ? zoom : std::min(zoom, 1.0f);
}

// Must run after each change of m_zoom and before RebuildPreview, which takes its size from the
// scaled width and height set here.
void CImagePreviewCtrl::ClampZoom() {
    if (m_image == nullptr)
        return;
    // Written as a negation so that NaN is caught along with zero and negative values. The
    // replacement shrinks the longer side of the image to one pixel.
    if (!(m_zoom > 0))
        m_zoom = 1.0f / static_cast<float>(std::max(m_image->width, m_image->rowCount));
    else if (m_zoom > 16.0f)
        m_zoom = 16.0f;
    m_scaledWidth = RoundToInt(static_cast<double>(m_zoom) * m_image->width);
    m_scaledHeight = RoundToInt(static_cast<double>(m_zoom) * m_image->rowCount);
}

void CImagePreviewCtrl::SetImage(const CRasterImage* image, float zoom, BOOL redraw) {
    if (image != nullptr && (image->width < 1 || image->rowCount < 1))
        image = nullptr;
    // Freed even when the new image has the same size: EnsurePreviewDib would otherwise keep the
    // DIB with the colour table of the old image.
    FreePreview();
    m_scaledWidth = m_scaledHeight = -1;
    m_panX = m_panY = 0;
    m_fitted = 0;
    // The control only reads the image; the drawing routines take it unqualified.
    m_image = const_cast<CRasterImage*>(image);
    // Without a window there is no client area to fit or fill, so the zoom argument is dropped
    // here; a later SetZoom or ZoomToFit builds the preview.
    if (m_hWnd == nullptr)
        return;
    if (m_image == nullptr) {
        Invalidate(TRUE);
        UpdateWindow();
        return;
    }
    if (zoom < 0) {
        zoom = GetFitZoom(m_image, FALSE);
        m_fitted = 1;
    }
    m_zoom = zoom;
    ClampZoom();
    RebuildPreview(ScreenColorDepth(), redraw);
}

// The pan is kept; DrawPreviewRegion pulls it back if the image at the new zoom ends before it.
void CImagePreviewCtrl::SetZoom(float zoom, BOOL redraw) {
    m_fitted = 0;
    m_zoom = zoom;
    if (m_image == nullptr)
        return;
    ClampZoom();
    RebuildPreview(ScreenColorDepth(), redraw);
}

void CImagePreviewCtrl::ZoomToFit(BOOL allowEnlarging, BOOL redraw) {
    m_zoom = GetFitZoom(m_image, allowEnlarging);
    ClampZoom();
    RebuildPreview(ScreenColorDepth(), redraw);
    m_fitted = 1;
}

int CImagePreviewCtrl::RebuildPreview(int bitDepth, BOOL redraw) {
    if (m_hWnd == nullptr || m_image == nullptr)
        return 0;
    CRect client;
    GetClientRect(&client);
    // The DIB never exceeds the client area less the frame: an image scaled to 1000 x 150 in a 202
    // x 202 client area gets a DIB of 200 x 150, and the remaining 800 columns are reached by
    // panning.
    const int32_t width = std::min(m_scaledWidth, static_cast<int32_t>(client.Width() - 2));
    const int32_t height = std::min(m_scaledHeight, static_cast<int32_t>(client.Height() - 2));
    // Without a DIB the preview draws nothing until the next size or image.
    (void)EnsurePreviewDib(&m_dib, &m_palette, width, height, bitDepth, m_image);
    // Drawn in full because a reused DIB still holds the pixels of the previous zoom.
    DrawPreviewRegion(m_panX, m_panY, TRUE);
    if (redraw) {
        Invalidate(TRUE);
        UpdateWindow();
    }
    return m_dib != nullptr ? 1 : 0;
}

// Panning reuses what is already drawn: the part visible both before and after is moved inside the
// DIB, and only the rest is drawn from the image. All rectangles are in scaled-image pixels;
// subtracting a pan turns them into DIB positions. Only the upper end of the pan is limited here,
// so callers pass values of 0 or more.
void CImagePreviewCtrl::DrawPreviewRegion(int panX, int panY, BOOL full) {
    if (m_image == nullptr || m_dib == nullptr)
        return;
    const SIZE dib = DibSize();
    auto clampPan = [&](int& x, int& y) {
        if (x + dib.cx > m_scaledWidth)
            x = std::max(0, m_scaledWidth - static_cast<int>(dib.cx));
        if (y + dib.cy > m_scaledHeight)
            y = std::max(0, m_scaledHeight - static_cast<int>(dib.cy));
    };
    clampPan(panX, panY);
    int oldX = m_panX;
    int oldY = m_panY;
    clampPan(oldX, oldY);
    m_panX = panX;
    m_panY = panY;
    const SIZE scaled = {m_scaledWidth, m_scaledHeight};
    const POINT origin = {panX, panY};
    const RECT now = {panX, panY, panX + dib.cx, panY + dib.cy};
    // A part that cannot be drawn keeps its old pixels until the next full drawing.
    auto draw = [&](const RECT& clip) {
        (void)DrawImageIntoDib(m_dib, origin, scaled, clip, m_image, nullptr);
    };
    if (full) {
        draw(now);
        return;
    }
    const RECT before = {oldX, oldY, oldX + dib.cx, oldY + dib.cy};
    RECT kept;
    // A jump farther than the DIB is wide or high leaves nothing to move, so everything is drawn.
    if (!IntersectRect(&kept, &before, &now)) {
        draw(now);
        return;
    }
    {
        // With a 200 x 150 DIB panned from (0,0) to (30,10), the kept part is (30,10)-(200,150).
        // Its 170 x 140 pixels move from DIB position (30,10) to (0,0). That leaves a right strip
        // of 30 x 140 and a bottom strip of 200 x 10 to draw; the top and left strips are empty
        // and skipped.
        LockedPackedDib locked(m_dib);
        if (locked.Header() == nullptr)
            return;
        // Nothing moves only for an empty rectangle: then nothing was to be kept.
        (void)MoveDibRect(locked.Header(), static_cast<int64_t>(GlobalSize(m_dib)),
                          kept.left - panX, kept.top - panY, kept.left - oldX, kept.top - oldY,
                          kept.right - kept.left, kept.bottom - kept.top);
    }
    // The uncovered strips: above across the width, left and right beside the kept part, below.
    const RECT strips[] = {
        {now.left, now.top, now.right, kept.top},
        {now.left, kept.top, kept.left, kept.bottom},
        {kept.right, kept.top, now.right, kept.bottom},
        {now.left, kept.bottom, now.right, now.bottom},
    };
    for (const RECT& strip : strips)
        if (strip.right > strip.left && strip.bottom > strip.top)
            draw(strip);
}

// The frame is one pixel wide and lies outside the DIB, hence the 2 added to each side and the
// origin one pixel further in. In a client area 202 wide, a DIB 100 wide gets its frame from 50 to
// 152 and its origin at 51.
int CImagePreviewCtrl::PlaceImage(POINT* origin, HDC dc, const RECT* client, HGLOBAL dib) {
    LockedPackedDib locked(dib);
    const LONG width = locked.Header() != nullptr ? locked.Header()->biWidth : 0;
    const LONG height = locked.Header() != nullptr ? std::abs(locked.Header()->biHeight) : 0;
    RECT frame;
    frame.left = (client->left + client->right - width - 2) / 2;
    frame.top = (client->top + client->bottom - height - 2) / 2;
    frame.right = frame.left + width + 2;
    frame.bottom = frame.top + height + 2;
    const GdiObjectPtr brush(CreateSolidBrush(GetSysColor(COLOR_BTNTEXT)));
    FrameRect(dc, &frame, brush.get());
    *origin = POINT{frame.left + 1, frame.top + 1};
    return 1;
}

// Empty for a plain image; Paint calls it last, so whatever a derived class draws here lies on
// top.
void CImagePreviewCtrl::DrawOverlay(HDC, const RECT*, int, int, HGLOBAL) {}

void CImagePreviewCtrl::Paint(HDC dc) {
    CRect client;
    GetClientRect(&client);
    if (m_dib == nullptr) {
        if (g_resources.placeholder != nullptr) {
            const int cx = GetSystemMetrics(SM_CXICON);
            const int cy = GetSystemMetrics(SM_CYICON);
            DrawIconEx(dc, (client.left + client.right - cx) / 2,
                       (client.top + client.bottom - cy) / 2, g_resources.placeholder, cx, cy, 0,
                       nullptr, DI_NORMAL | DI_DEFAULTSIZE);
        }
        return;
    }
    POINT origin;
    // An override that answers 0 stops the painting here, before the image and the overlay.
    if (!PlaceImage(&origin, dc, &client, m_dib))
        return;
    HPALETTE previous = nullptr;
    // The palette has to be selected and realized before the copy, so that the DIB's colours are
    // matched to it on a palette display.
    if (m_palette != nullptr) {
        previous = SelectPalette(dc, m_palette, FALSE);
        RealizePalette(dc);
    }
    {
        LockedPackedDib locked(m_dib);
        if (const BITMAPINFOHEADER* header = locked.Header(); header != nullptr) {
            const auto height = static_cast<DWORD>(std::abs(header->biHeight));
            // A one-to-one copy of all rows: the DIB already has the zoomed size. In a packed DIB
            // the pixels follow the header and colour table in the same memory block, so their
            // address is the header's plus an offset.
            SetDIBitsToDevice(dc, origin.x, origin.y, static_cast<DWORD>(header->biWidth), height,
                              0, 0, 0, height,
                              reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header),
                              reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
        }
    }
    // Restored before the overlay is drawn, since a palette that is still selected cannot be
    // deleted by FreePreviewDib.
    if (m_palette != nullptr)
        SelectPalette(dc, previous, FALSE);
    DrawOverlay(dc, &client, origin.x, origin.y, m_dib);
}

bool CImagePreviewCtrl::PointOnImage(CPoint point) const {
    if (m_scaledWidth < 1 || m_scaledHeight < 1)
        return false;
    CRect inner;
    GetClientRect(&inner);
    inner.DeflateRect(1, 1);
    // The margin left of a centred image, 0 once the image is wider than the area. For a 202 wide
    // client and a scaled width of 100 it is (1 + 201 - 100) / 2 = 51, the origin PlaceImage
    // gives, so x from 51 to 150 counts as on the image.
    const int c = std::max(0, static_cast<int>(inner.left + inner.right - m_scaledWidth) / 2);
    const int d = std::max(0, static_cast<int>(inner.top + inner.bottom - m_scaledHeight) / 2);
    const int x = point.x + m_panX;
    const int y = point.y + m_panY;
    return x >= c && x < c + m_scaledWidth && y >= d && y < d + m_scaledHeight;
}

// Reverses the drawing: add the pan, take off the centring margin, divide by the zoom. With a
// margin of 51, no pan and zoom 2, client x 71 gives (71 - 51) / 2 = 10. The result is not limited
// to the image, and the zoom must not be 0, which ReportPick checks.
POINT CImagePreviewCtrl::ImagePoint(CPoint point) const {
    CRect inner;
    GetClientRect(&inner);
    inner.DeflateRect(1, 1);
    const int c = std::max(0, static_cast<int>(inner.left + inner.right - m_scaledWidth) / 2);
    const int d = std::max(0, static_cast<int>(inner.top + inner.bottom - m_scaledHeight) / 2);
    return POINT{RoundToInt((point.x + m_panX - c) / static_cast<double>(m_zoom)),
                 RoundToInt((point.y + m_panY - d) / static_cast<double>(m_zoom))};
}

void CImagePreviewCtrl::ReportPick(CPoint point, WPARAM pressed) {
    HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr || m_zoom == 0)
        return;
    // Lives on the stack for the length of the SendMessage call, so the parent must copy the point
    // if it needs it later.
    POINT picked = ImagePoint(point);
    ::SendMessage(parent, UM_PICK_COLOR, pressed, reinterpret_cast<LPARAM>(&picked));
}

void CImagePreviewCtrl::OnLButtonDown(UINT flags, CPoint point) {
    if (m_mode == PREVIEW_MODE_NONE || !PointOnImage(point)) {
        CCustomStaticCtrl::OnLButtonDown(flags, point);
        return;
    }
    // With the capture, moves and the button release arrive even when the pointer leaves the
    // control.
    SetCapture();
    m_lastX = point.x;
    m_lastY = point.y;
    // Set in pick mode too: a held button then pans, and hover reports pause until it is released.
    m_dragging = 1;
    if (m_mode == PREVIEW_MODE_PICK)
        ReportPick(point, 1);
}

void CImagePreviewCtrl::OnMouseMove(UINT flags, CPoint point) {
    if (m_mode == PREVIEW_MODE_NONE) {
        CCustomStaticCtrl::OnMouseMove(flags, point);
        return;
    }
    if (m_dragging) {
        CRect client;
        GetClientRect(&client);
        // The farthest pan that still fills the view: a scaled width of 500 in a client area 202
        // wide gives 300. An image that fits gives 0 and stays put.
        const int maxX = std::max(0, m_scaledWidth - (client.Width() - 2));
        const int maxY = std::max(0, m_scaledHeight - (client.Height() - 2));
        const int panX = std::clamp(m_panX + (point.x - m_lastX), 0, maxX);
        const int panY = std::clamp(m_panY + (point.y - m_lastY), 0, maxY);
        if (panX != m_panX || panY != m_panY) {
            DrawPreviewRegion(panX, panY, FALSE);
            Invalidate(TRUE);
            UpdateWindow();
            // Stored only after DrawPreviewRegion, which reads the old pan from these members to
            // find the pixels it can move; set earlier, old and new would be equal and nothing
            // would be redrawn. Without a DIB that method returns early, and the pan is recorded
            // here alone.
            m_panX = panX;
            m_panY = panY;
        }
        // Updated even when the pan has hit its limit, so that reversing the drag takes effect at
        // once.
        m_lastX = point.x;
        m_lastY = point.y;
        return;
    }
    // The scaled size is -1 without an image, so nothing is reported then.
    if (m_mode == PREVIEW_MODE_PICK && m_scaledWidth >= 1 && m_scaledHeight >= 1)
        ReportPick(point, 0);
}

void CImagePreviewCtrl::OnLButtonUp(UINT flags, CPoint point) {
    if (m_mode == PREVIEW_MODE_NONE || !m_dragging) {
        CCustomStaticCtrl::OnLButtonUp(flags, point);
        return;
    }
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    // Cleared before OnMouseMove is called, which then takes its hover branch and in pick mode
    // reports the release point with 0.
    m_dragging = 0;
    m_lastX = m_lastY = -1;
    OnMouseMove(flags, point);
}

// Ends a drag that the system interrupts, for example when a dialog opens, since the button
// release may never arrive. The current pointer position is then handled as a hover, as after a
// normal release.
void CImagePreviewCtrl::OnCancelMode() {
    CCustomStaticCtrl::OnCancelMode();
    if (m_mode == PREVIEW_MODE_NONE)
        return;
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_dragging = 0;
    m_lastX = m_lastY = -1;
    POINT cursor;
    if (::GetCursorPos(&cursor)) {
        ::ScreenToClient(m_hWnd, &cursor);
        OnMouseMove(0, CPoint(cursor.x, cursor.y));
    }
}

// TRUE ends the handling, so the cursor chosen here stays; off the image the default handling
// picks it.
LRESULT CImagePreviewCtrl::OnSetCursorMessage(WPARAM, LPARAM) {
    POINT cursor;
    if (m_mode != PREVIEW_MODE_NONE && ::GetCursorPos(&cursor)) {
        ::ScreenToClient(m_hWnd, &cursor);
        if (PointOnImage(CPoint(cursor.x, cursor.y))) {
            SetCursor(m_mode == PREVIEW_MODE_PAN    ? g_resources.pan
                      : m_mode == PREVIEW_MODE_PICK ? g_resources.pick
                                                    : g_resources.arrow);
            return TRUE;
        }
    }
    return Default();
}

// ---------------------------------------------------------------------------------------------

void CSelectionPreviewCtrl::SetSelection(const RECT* rect, BOOL redraw) {
    if (rect == nullptr)
        return;
    const int32_t left = static_cast<int32_t>(std::floor(rect->left * m_xScale));
    const int32_t right = static_cast<int32_t>(std::floor(rect->right * m_xScale));
    const int32_t top = static_cast<int32_t>(std::floor(rect->top * m_yScale));
    const int32_t bottom = static_cast<int32_t>(std::floor(rect->bottom * m_yScale));
    // Sorting lets a selection be dragged in any direction. The 1 added turns the inclusive far
    // corner into an exclusive edge and keeps the rectangle at least one pixel wide: at a scale of
    // 0.25, columns 40 to 99 become 10 and 24, stored as 10 and 25.
    m_left = std::min(left, right);
    m_right = std::max(left, right) + 1;
    m_top = std::min(top, bottom);
    m_bottom = std::max(top, bottom) + 1;
    if (redraw && m_hWnd != nullptr) {
        // Repainting is enough, with no new DIB, because the rectangle is drawn over the copied
        // image in Paint.
        Invalidate(FALSE);
        UpdateWindow();
    }
}

void CSelectionPreviewCtrl::ZoomToFit() {
    SetZoom(GetFitZoom(m_image, TRUE), FALSE);
    // Set after SetZoom, which clears it. The scales likewise read m_zoom only now, after
    // ClampZoom may have cut it to 16.
    m_fitted = 1;
    m_xScale = m_yScale = m_zoom;
    // Enlarged pixels cover several DIB pixels, and the plain zoom would map the last one to its
    // near edge. An image 11 wide at zoom 16 with a 176 wide DIB gets 175 / 10 = 17.5, so column
    // 10 lands on 175 instead of 160. A side of one pixel keeps the zoom, as the division would be
    // by 0.
    if (m_zoom > 1 && m_dib != nullptr && m_image != nullptr) {
        const SIZE dib = DibSize();
        // The last image pixel lands on the last DIB pixel.
        if (m_image->width >= 2)
            m_xScale = static_cast<float>(dib.cx - 1) / static_cast<float>(m_image->width - 1);
        if (m_image->rowCount >= 2)
            m_yScale = static_cast<float>(dib.cy - 1) / static_cast<float>(m_image->rowCount - 1);
    }
}

void CSelectionPreviewCtrl::DrawOverlay(HDC dc, const RECT*, int originX, int originY, HGLOBAL) {
    // Made at the first painting and reused by later ones, since the overlay is redrawn with each
    // change of the selection.
    if (m_frameBrush == nullptr)
        m_frameBrush.reset(CreateSolidBrush(RGB(255, 74, 74)));
    const RECT frame = {originX + m_left, originY + m_top, originX + m_right, originY + m_bottom};
    FrameRect(dc, &frame, m_frameBrush.get());
}
