/*
 * Shows the document's image through a memory bitmap that holds just the visible part of the
 * zoomed picture, so a paint only copies finished pixels. A change of image, zoom or window size
 * runs in a fixed order: the scroll bars are settled first, because they change the client area,
 * then EnsurePreviewDib fits the bitmap to that area, then RenderVisible fills it. Scrolling moves
 * the pixels that stay in view and draws the rest. The erase, the paint and the previews all work
 * out their places from m_totalSize and the bar positions, so these must agree with the bitmap.
 */
#include "app/ui/ImagoroView.h"

#include "app/ui/DocumentFrame.h"
#include "app/ui/ImageDialogs.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/PanAnchorWnd.h"
#include "app/ui/ZoomComboBoxButton.h"
#include "app/ui/ZoomDlg.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/WindowSystem.h"
#include "processing/Stretch.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Rounds to the nearest integer, halves to even.
int RoundEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// Keeps a global memory block locked for one scope. The header stays null when the handle is null
// or the lock fails, so users test it before reading, and the destructor then has nothing to
// unlock.
struct DibLock {
    explicit DibLock(HGLOBAL dib)
        : block(dib),
          header(static_cast<BITMAPINFOHEADER*>(dib != nullptr ? GlobalLock(dib) : nullptr)) {}
    ~DibLock() {
        if (header != nullptr)
            GlobalUnlock(block);
    }
    DibLock(const DibLock&) = delete;
    DibLock& operator=(const DibLock&) = delete;
    HGLOBAL block;
    BITMAPINFOHEADER* header;
};

// Rectangles that do not meet give a reversed result, such as left 20 and right 10, so it must go
// through Empty before its width or height is used.
RECT Intersection(const RECT& a, const RECT& b) {
    RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    return r;
}

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

IMPLEMENT_DYNCREATE(CImagoroView, CView)

BEGIN_MESSAGE_MAP(CImagoroView, CView)
ON_WM_KEYDOWN()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_QUERYNEWPALETTE()
ON_WM_PALETTECHANGED()
ON_WM_MOUSEWHEEL()
ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
ON_WM_MBUTTONDOWN()
ON_COMMAND_RANGE(ID_VIEW_ZOOM_IN, ID_VIEW_FIT, OnZoomCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_ZOOM_IN, ID_VIEW_FIT, OnUpdateZoomCommand)
ON_COMMAND(ID_VIEW_ZOOM, OnZoomTo)
ON_UPDATE_COMMAND_UI(ID_VIEW_ZOOM, OnUpdateZoomTo)
ON_COMMAND(ID_IMAGE_CROP, OnCrop)
ON_COMMAND(ID_FILE_PAGE_SETUP, OnFilePageSetup)
ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PAGE_SETUP, OnUpdatePrintCommands)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, OnUpdatePrintCommands)
END_MESSAGE_MAP()

CImagoroView::CImagoroView() = default;

CImagoroView::~CImagoroView() {
    if (m_anchor != nullptr && m_anchor->m_hWnd != nullptr)
        m_anchor->DestroyWindow();
}

CImagoroDoc* CImagoroView::GetDocument() const {
    return CImagoroDoc::FromDocument(m_pDocument);
}

CRasterImage* CImagoroView::GetImage() const {
    CImagoroDoc* document = GetDocument();
    return document != nullptr ? document->GetImage() : nullptr;
}

BOOL CImagoroView::PreCreateWindow(CREATESTRUCT& create) {
    if (!CView::PreCreateWindow(create))
        return FALSE;
    create.dwExStyle &= ~WS_EX_CLIENTEDGE;
    // The bars come and go with the zoomed size.
    create.style |= WS_HSCROLL | WS_VSCROLL;
    return TRUE;
}

void CImagoroView::FreeDib() {
    // The palette is built from this bitmap's colour table, so the two are dropped together.
    m_previewDib.Reset();
    m_palette.reset();
}

int CImagoroView::DisplayDepth() const {
    CImagoroApp* app = GetImagoroApp();
    int depth = app != nullptr ? app->m_colorDepthClass : 24;
    // Deeper displays are drawn through a 24-bit DIB: there are no 32-bit routines, and a view
    // that drew nothing would stay blank.
    return std::min(depth, 24);
}

SIZE CImagoroView::ZoomedSize(const CRasterImage* image) const {
    if (image == nullptr)
        return SIZE{0, 0};
    return SIZE{std::max(RoundEven(static_cast<double>(image->width) * m_zoom), 1),
                std::max(RoundEven(static_cast<double>(image->rowCount) * m_zoom), 1)};
}

SIZE CImagoroView::TrueClientSize() const {
    RECT client;
    GetClientRect(&client);
    // Bars that are showing are added back. Otherwise UpdateBars would judge the need for a bar by
    // an area which that bar had already reduced.
    SIZE size = {client.right, client.bottom};
    DWORD style = GetStyle();
    if ((style & WS_VSCROLL) != 0)
        size.cx += GetSystemMetrics(SM_CXVSCROLL);
    if ((style & WS_HSCROLL) != 0)
        size.cy += GetSystemMetrics(SM_CYHSCROLL);
    return size;
}

void CImagoroView::SetScrollSizes(int mapMode, SIZE total, SIZE page, SIZE line) {
    m_nMapMode = mapMode;
    m_totalSize = total;
    // Without given steps a page is a tenth of the total and a line a tenth of the page: a total
    // of 2000 gives 200 and 20.
    m_pageSize = page.cx != 0 || page.cy != 0 ? page : SIZE{total.cx / 10, total.cy / 10};
    m_lineSize = line.cx != 0 || line.cy != 0 ? line : SIZE{m_pageSize.cx / 10, m_pageSize.cy / 10};
    UpdateBars();
}

void CImagoroView::UpdateBars() {
    // Showing or hiding a bar resizes the client area, and the resulting OnSize calls this method
    // again; the flag stops that nested call.
    if (m_bInsideUpdate || m_hWnd == nullptr)
        return;
    m_bInsideUpdate = TRUE;
    // A bar is needed where the zoomed image is larger than the room left beside the other bar.
    const SIZE room = TrueClientSize();
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    bool horizontal = m_totalSize.cx > room.cx;
    bool vertical = m_totalSize.cy > room.cy;
    // A bar takes room from the other direction. With a room of 800 by 600 and bars 17 thick, a
    // picture of 900 by 590 needs the horizontal bar, and the 583 rows then left call for the
    // vertical one too.
    if (horizontal && !vertical)
        vertical = m_totalSize.cy > room.cy - barHeight;
    if (vertical && !horizontal)
        horizontal = m_totalSize.cx > room.cx - barWidth;
    const SIZE client = {room.cx - (vertical ? barWidth : 0),
                         room.cy - (horizontal ? barHeight : 0)};
    const int bars[2] = {SB_HORZ, SB_VERT};
    const bool needed[2] = {horizontal, vertical};
    const int totals[2] = {m_totalSize.cx, m_totalSize.cy};
    const int pages[2] = {client.cx, client.cy};
    for (int i = 0; i < 2; ++i) {
        // A bar that is not needed gets an empty range at position 0, which makes Windows hide it.
        SCROLLINFO info = {sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
        if (needed[i]) {
            // The range is inclusive, so 900 pixels end at 899. With a page of 783 the last
            // position is 117, where the picture's far edge meets that of the window.
            info.nMax = totals[i] - 1;
            info.nPage = static_cast<UINT>(std::max(pages[i], 1));
            // A position that no longer fits moves back; the visible part is drawn again by
            // whoever changed the sizes.
            info.nPos = std::clamp(GetScrollPos(bars[i]), 0, std::max(totals[i] - pages[i], 0));
        }
        ::SetScrollInfo(m_hWnd, bars[i], &info, TRUE);
    }
    m_bInsideUpdate = FALSE;
}

SIZE CImagoroView::DibSize() const {
    DibLock lock(m_previewDib.Get());
    if (lock.header == nullptr)
        return SIZE{0, 0};
    return SIZE{lock.header->biWidth, std::abs(lock.header->biHeight)};
}

// Gives the point of the zoomed picture that the bitmap's top left corner shows. The bitmap is
// held inside the picture: with a total of 900 and a bitmap 783 wide, position 200 comes back as
// 117.
POINT CImagoroView::DibOrigin(int x, int y) const {
    const SIZE dib = DibSize();
    return POINT{std::max(std::min(x, m_totalSize.cx - dib.cx), 0),
                 std::max(std::min(y, m_totalSize.cy - dib.cy), 0)};
}

// Sizes the bitmap to the smaller of picture and client area, so m_totalSize must be up to date
// before the call. It keeps the bitmap untouched, reuses its block under a new header, or
// allocates another. A reset rules out the first choice, because a changed image may bring other
// colours at the same size. RenderVisible and OnDraw do nothing when no bitmap results.
void CImagoroView::EnsurePreviewDib(int clientWidth, int clientHeight, CRasterImage* image,
                                    BOOL reset) {
    const int width = std::min(static_cast<int>(m_totalSize.cx), clientWidth);
    const int height = std::min(static_cast<int>(m_totalSize.cy), clientHeight);
    const int depth = DisplayDepth();
    {
        // The inner scope ends this lock before FreeDib gives the block back below.
        DibLock lock(m_previewDib.Get());
        BITMAPINFOHEADER* header = lock.header;
        if (header != nullptr && header->biBitCount == depth) {
            const bool sameSize = header->biWidth == width && std::abs(header->biHeight) == height;
            if (sameSize && !reset)
                return;
            // A block already there is used again when it holds the new size without wasting
            // more than as much again: a zoom does not give back and take memory of its size.
            const int64_t table = depth <= 8 ? int64_t{4} << depth : 0;
            // The colour table takes four bytes per colour, 1024 bytes at depth 8. If 500 bytes
            // are needed in all, blocks of 500 to 1000 pass the test below.
            const int64_t needed = static_cast<int64_t>(sizeof(BITMAPINFOHEADER)) + table +
                                   DibStride(width, depth) * height;
            const auto capacity = static_cast<int64_t>(GlobalSize(m_previewDib.Get()));
            if (sameSize || (needed <= capacity && capacity <= 2 * needed)) {
                m_palette.reset();
                header->biWidth = width;
                header->biHeight = height;
                header->biSizeImage = 0;
                header->biClrUsed = 0;
                if (SetDibColorTable(header, image))
                    m_palette.reset(CreateDibPalette(header));
                // The full drawing that follows every call writes each pixel (and clears them
                // when it fails): only the bytes that pad the rows are cleared here.
                const int64_t stride = DibStride(width, depth);
                // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits use 15 bytes of
                // 16, so one byte per row is cleared.
                const int64_t used = (static_cast<int64_t>(width) * depth + 7) / 8;
                uint8_t* bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
                if (used < stride)
                    for (int r = 0; r < height; ++r)
                        std::memset(bits + r * stride + used, 0,
                                    static_cast<size_t>(stride - used));
                return;
            }
        }
    }
    // Reached with no bitmap, another depth or a block of unsuitable size. The old block is freed
    // first, so the two do not take up memory together.
    FreeDib();
    m_previewDib.Reset(CreatePackedDib(width, height, depth));
    DibLock lock(m_previewDib.Get());
    if (lock.header != nullptr && SetDibColorTable(lock.header, image))
        m_palette.reset(CreateDibPalette(lock.header));
}

// Brings the bitmap to scroll position x, y. The previous position is x + dx, y + dy, and without
// full the bitmap must still hold the pixels drawn for it. The rectangles are in pixels of the
// zoomed picture, not of the bitmap.
void CImagoroView::RenderVisible(CRasterImage* image, int x, int dx, int y, int dy, BOOL full) {
    if (m_previewDib.Get() == nullptr || image == nullptr)
        return;
    const SIZE dib = DibSize();
    const POINT origin = DibOrigin(x, y);
    const RECT now = {origin.x, origin.y, origin.x + dib.cx, origin.y + dib.cy};
    const SIZE total = m_totalSize;
    RECT overlap = {0, 0, 0, 0};
    if (!full) {
        const POINT before = DibOrigin(x + dx, y + dy);
        const RECT then = {before.x, before.y, before.x + dib.cx, before.y + dib.cy};
        // A bitmap of 100 rows moving from 0 to 30 keeps the rows 30 to 100. They are taken from
        // its row 30 and put at row 0, and then only the strip from 100 to 130 is drawn.
        overlap = Intersection(now, then);
        if (!Empty(overlap)) {
            DibLock lock(m_previewDib.Get());
            // Nothing moves only for an empty overlap, which was ruled out above.
            (void)MoveDibRect(lock.header, static_cast<int64_t>(GlobalSize(m_previewDib.Get())),
                              overlap.left - now.left, overlap.top - now.top,
                              overlap.left - then.left, overlap.top - then.top,
                              overlap.right - overlap.left, overlap.bottom - overlap.top);
        }
    }
    if (full || Empty(overlap)) {
        // A picture that cannot be read shows black, never what the DIB held before.
        if (DrawImageIntoDib(m_previewDib.Get(), origin, total, now, image, nullptr) != 0) {
            DibLock lock(m_previewDib.Get());
            if (lock.header != nullptr)
                std::memset(
                    reinterpret_cast<uint8_t*>(lock.header) + GetDibBitsOffset(lock.header), 0,
                    static_cast<size_t>(DibStride(dib.cx, lock.header->biBitCount) * dib.cy));
        }
        return;
    }
    // Only what came into view: above, left, right (as high as the overlap), below.
    const RECT strips[4] = {
        {now.left, now.top, now.right, overlap.top},
        {now.left, overlap.top, overlap.left, overlap.bottom},
        {overlap.right, overlap.top, now.right, overlap.bottom},
        {now.left, overlap.bottom, now.right, now.bottom},
    };
    // A strip that cannot be drawn keeps its old pixels until the next full paint.
    for (const RECT& strip : strips)
        if (!Empty(strip))
            (void)DrawImageIntoDib(m_previewDib.Get(), origin, total, strip, image, nullptr);
}

void CImagoroView::SetZoom(float zoom) {
    CRasterImage* image = GetImage();
    if (image == nullptr || image->width < 1 || image->rowCount < 1)
        return;
    // At the smallest zoom the shorter side still makes one pixel: 1000 by 50 gives 0.02, while
    // 4000 by 3000 is held at 0.01.
    const float smallest = std::max({1.0f / static_cast<float>(image->width),
                                     1.0f / static_cast<float>(image->rowCount), 0.01f});
    // NaN is handled apart because its comparisons are all false and std::clamp would hand it
    // back.
    m_zoom = std::isnan(zoom) ? smallest : std::clamp(zoom, smallest, MAX_ZOOM);
    const SIZE total = ZoomedSize(image);
    if (total.cx == m_totalSize.cx && total.cy == m_totalSize.cy && m_nMapMode == MM_TEXT)
        return;
    // Read before SetScrollSizes, which changes the limits and may pull the positions back.
    const int oldX = GetScrollPos(SB_HORZ), oldY = GetScrollPos(SB_VERT);
    const int oldLimitX = GetScrollLimit(SB_HORZ), oldLimitY = GetScrollLimit(SB_VERT);
    SetScrollSizes(MM_TEXT, total);
    RECT client;
    GetClientRect(&client);
    EnsurePreviewDib(client.right, client.bottom, image, FALSE);
    if (m_previewDib.Get() == nullptr) {
        Invalidate(TRUE);
        return;
    }
    // Each position keeps its place in proportion to what can be scrolled.
    auto keep = [](int position, int oldLimit, int newLimit) {
        // With no scroll range before or after the change there is no proportion to keep.
        // Otherwise position 50 of 100 becomes 150 of 300; half the old limit is added for
        // rounding, and 64 bits hold the product.
        if (oldLimit == 0 || newLimit == 0)
            return position;
        return static_cast<int>((static_cast<int64_t>(position) * newLimit + oldLimit / 2) /
                                oldLimit);
    };
    const int newX = keep(oldX, oldLimitX, GetScrollLimit(SB_HORZ));
    const int newY = keep(oldY, oldLimitY, GetScrollLimit(SB_VERT));
    if (newX != GetScrollPos(SB_HORZ))
        SetScrollPos(SB_HORZ, newX, TRUE);
    if (newY != GetScrollPos(SB_VERT))
        SetScrollPos(SB_VERT, newY, TRUE);
    // Drawn after the positions are set, since it reads them back, and in full because pixels of
    // the old scale cannot be reused.
    RenderVisible(image, GetScrollPos(SB_HORZ), 0, GetScrollPos(SB_VERT), 0, TRUE);
    Invalidate(TRUE);
}

float CImagoroView::GetFitZoom() const {
    CRasterImage* image = GetImage();
    if (image == nullptr)
        return 1.0f;
    const SIZE room = TrueClientSize();
    if (room.cx <= 0 || room.cy <= 0)
        return 1.0f;
    // Fitting only shrinks: a picture that already fits stays at its own size. Otherwise a room of
    // 800 by 600 and a picture of 1600 by 900 give 0.5, the lesser of 0.5 and 0.67.
    if (room.cx >= image->width && room.cy >= image->rowCount)
        return 1.0f;
    return std::min(static_cast<float>(room.cx) / static_cast<float>(image->width),
                    static_cast<float>(room.cy) / static_cast<float>(image->rowCount));
}

// Without update only the zoom and the positions change; m_totalSize and the bitmap keep their old
// state until a later OnUpdate brings them into line.
void CImagoroView::ResetView(BOOL update) {
    m_zoom = 1.0f;
    SetScrollPos(SB_HORZ, 0, FALSE);
    SetScrollPos(SB_VERT, 0, FALSE);
    if (update)
        OnUpdate(nullptr, 0, nullptr);
}

void CImagoroView::OnInitialUpdate() {
    // The erase fills what the picture leaves of the client area and the paint covers the rest.
    SetWindowPaintsItsArea(m_hWnd);
    OnUpdate(nullptr, 0, nullptr);
}

// The four named hints do their own work and return; other values lead to the full refresh below.
// That resets the bitmap, as the image may have new colours at an unchanged size.
void CImagoroView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    if (sender == this || m_hWnd == nullptr)
        return;
    switch (hint) {
    case HINT_RESET_ZOOM:
        ResetView(FALSE);
        return;
    case HINT_NEW_IMAGE:
        ResetView(TRUE);
        return;
    case HINT_PREVIEW_OPERATION:
        if (hintObject != nullptr) {
            const auto* preview = static_cast<const CPreviewOperationHint*>(hintObject);
            PreviewOperation(preview->op, preview->params);
        }
        return;
    case HINT_END_PREVIEW:
        EndPreview();
        return;
    default:
        break;
    }
    CRasterImage* image = GetImage();
    const SIZE total = ZoomedSize(image);
    if (m_nMapMode != MM_TEXT || total.cx != m_totalSize.cx || total.cy != m_totalSize.cy)
        SetScrollSizes(MM_TEXT, total);
    if (image != nullptr) {
        RECT client;
        GetClientRect(&client);
        EnsurePreviewDib(client.right, client.bottom, image, TRUE);
        RenderVisible(image, GetScrollPos(SB_HORZ), 0, GetScrollPos(SB_VERT), 0, TRUE);
    } else {
        FreeDib();
    }
    Invalidate(TRUE);
    UpdateWindow();
}

void CImagoroView::OnPrepareDC(CDC* dc) {
    RECT client;
    GetClientRect(&client);
    // Moves the origin so that drawing can use coordinates of the zoomed picture: at position 100
    // its pixel 100 lands on the window's left edge. With m_bCenter, a smaller picture is centred
    // instead.
    int x = -GetScrollPos(SB_HORZ), y = -GetScrollPos(SB_VERT);
    if (m_bCenter && m_totalSize.cx < client.right)
        x = (client.right - m_totalSize.cx) / 2;
    if (m_bCenter && m_totalSize.cy < client.bottom)
        y = (client.bottom - m_totalSize.cy) / 2;
    SetViewportOrgEx(dc->GetSafeHdc(), x, y, nullptr);
}

void CImagoroView::OnDraw(CDC* dc) {
    DibLock lock(m_previewDib.Get());
    if (lock.header == nullptr)
        return;
    HPALETTE previous = nullptr;
    if (m_palette.get() != nullptr) {
        // Realised before the pixels are sent, so that their colours are matched through this
        // palette. The old one goes back at the end, so m_palette does not stay selected.
        previous = dc->SelectPalette(m_palette.get(), FALSE);
        dc->RealizePalette();
    }
    const int64_t offset = GetDibBitsOffset(lock.header);
    const int height = std::abs(lock.header->biHeight);
    // The destination is the scroll position because OnPrepareDC has shifted the origin by its
    // negative: the two cancel, and the bitmap starts at the client area's corner.
    SetDIBitsToDevice(dc->GetSafeHdc(), GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT),
                      static_cast<DWORD>(lock.header->biWidth), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height),
                      reinterpret_cast<const uint8_t*>(lock.header) + offset,
                      reinterpret_cast<const BITMAPINFO*>(lock.header), DIB_RGB_COLORS);
    if (m_palette.get() != nullptr)
        dc->SelectPalette(previous, FALSE);
}

// Fills only the border round the picture and returns TRUE to stop the default erase; blanking the
// picture just before OnDraw covers it would flicker. The rectangle must match the origin set in
// OnPrepareDC.
BOOL CImagoroView::OnEraseBkgnd(CDC* dc) {
    RECT client;
    GetClientRect(&client);
    RECT picture = {0, 0, 0, 0};
    const int positions[2] = {GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT)};
    const int totals[2] = {m_totalSize.cx, m_totalSize.cy};
    const int sizes[2] = {client.right, client.bottom};
    int starts[2], lengths[2];
    for (int i = 0; i < 2; ++i) {
        if (totals[i] < sizes[i]) {
            starts[i] = m_bCenter ? (sizes[i] - totals[i]) / 2 : 0;
            lengths[i] = totals[i];
        } else {
            starts[i] = 0;
            lengths[i] = std::min(totals[i] - positions[i], sizes[i]);
        }
    }
    picture = {starts[0], starts[1], starts[0] + lengths[0], starts[1] + lengths[1]};
    if (picture.left <= 0 && picture.top <= 0 && picture.right >= client.right &&
        picture.bottom >= client.bottom)
        return TRUE;
    const CDocumentFrame* frame = CDocumentFrame::FromWindow(m_hWnd);
    const bool fullWindow = frame != nullptr && frame->IsPanesHiddenLayout();
    FillRectExcept(dc, &client, &picture, fullWindow ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOW));
    return TRUE;
}

void CImagoroView::OnSize(UINT type, int cx, int cy) {
    if (const CDocumentFrame* frame = CDocumentFrame::FromWindow(m_hWnd);
        frame != nullptr && frame->IsChangingLayout())
        return;
    CView::OnSize(type, cx, cy);
    UpdateBars();
    // True when UpdateBars itself caused this resize; the outer call goes on to fit and draw the
    // bitmap once the bars are settled.
    if (m_bInsideUpdate)
        return;
    if (CRasterImage* image = GetImage()) {
        // Measured again rather than taken from cx and cy, since UpdateBars may just have changed
        // the client area.
        RECT client;
        GetClientRect(&client);
        EnsurePreviewDib(client.right, client.bottom, image, FALSE);
        RenderVisible(image, GetScrollPos(SB_HORZ), 0, GetScrollPos(SB_VERT), 0, TRUE);
    }
}

LRESULT CImagoroView::OnDisplayChange(WPARAM, LPARAM) {
    if (CRasterImage* image = GetImage()) {
        RECT client;
        GetClientRect(&client);
        // If DisplayDepth now gives another depth, the bitmap is replaced here; at the same depth
        // and size it is kept and only drawn afresh.
        EnsurePreviewDib(client.right, client.bottom, image, FALSE);
        RenderVisible(image, GetScrollPos(SB_HORZ), 0, GetScrollPos(SB_VERT), 0, TRUE);
    }
    return Default();
}

void CImagoroView::OnHScroll(UINT code, UINT position, CWnd* scrollBar) {
    // Another scroll-bar control handles its own notification.
    if (scrollBar != nullptr && scrollBar->m_hWnd != nullptr)
        return;
    // OnScroll takes both directions in one code, horizontal in the low byte and vertical in the
    // high byte. 0xFF matches no case there, so that direction stays put: SB_LINEDOWN arrives as
    // 0xFF01.
    OnScroll(MAKEWPARAM(static_cast<WORD>((code & 0xFF) | 0xFF00), 0), position);
}

void CImagoroView::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    if (scrollBar != nullptr && scrollBar->m_hWnd != nullptr)
        return;
    OnScroll(MAKEWPARAM(static_cast<WORD>(((code & 0xFF) << 8) | 0xFF), 0), position);
}

BOOL CImagoroView::OnScroll(UINT scrollCode, UINT position, BOOL doScroll) {
    const int codes[2] = {static_cast<int>(scrollCode & 0xFF),
                          static_cast<int>((scrollCode >> 8) & 0xFF)};
    const int bars[2] = {SB_HORZ, SB_VERT};
    const int lines[2] = {m_lineSize.cx, m_lineSize.cy};
    const int pages[2] = {m_pageSize.cx, m_pageSize.cy};
    int moves[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const int current = GetScrollPos(bars[i]);
        switch (codes[i]) {
        case SB_LINEUP:
            moves[i] = -lines[i];
            break;
        case SB_LINEDOWN:
            moves[i] = lines[i];
            break;
        case SB_PAGEUP:
            moves[i] = -pages[i];
            break;
        case SB_PAGEDOWN:
            moves[i] = pages[i];
            break;
        case SB_THUMBTRACK: {
            // The 16 bits of the message cut large positions: the bar's own track position.
            SCROLLINFO info = {};
            moves[i] = (GetScrollInfo(bars[i], &info, SIF_TRACKPOS) ? info.nTrackPos
                                                                    : static_cast<int>(position)) -
                       current;
            break;
        }
        case SB_TOP:
            moves[i] = -current;
            break;
        case SB_BOTTOM:
            // The move leads to INT_MAX, and OnScrollBy cuts that to the real limit.
            moves[i] = INT_MAX - current;
            break;
        // The end-of-scroll and thumb-release codes and the 0xFF filler cause no move; tracking
        // has already followed the thumb.
        default:
            break;
        }
    }
    BOOL scrolled = OnScrollBy(SIZE{moves[0], moves[1]}, doScroll);
    if (scrolled && doScroll)
        UpdateWindow();
    return scrolled;
}

// Returns whether the position changes, or with doScroll FALSE whether it would. A direction
// without a bar stays where it is, and a request past either end is cut to the limit, so scrolling
// at the edge returns FALSE.
BOOL CImagoroView::OnScrollBy(SIZE scrollSize, BOOL doScroll) {
    CRasterImage* image = GetImage();
    if (image == nullptr || m_previewDib.Get() == nullptr)
        return FALSE;
    const DWORD style = GetStyle();
    const int oldX = GetScrollPos(SB_HORZ), oldY = GetScrollPos(SB_VERT);
    int64_t x = oldX, y = oldY;
    if ((style & WS_HSCROLL) != 0)
        x = std::clamp<int64_t>(int64_t{oldX} + scrollSize.cx, 0, GetScrollLimit(SB_HORZ));
    if ((style & WS_VSCROLL) != 0)
        y = std::clamp<int64_t>(int64_t{oldY} + scrollSize.cy, 0, GetScrollLimit(SB_VERT));
    if (x == oldX && y == oldY)
        return FALSE;
    if (!doScroll)
        return TRUE;
    const int newX = static_cast<int>(x), newY = static_cast<int>(y);
    // The bars still hold the old positions here, so the new ones go in as arguments with the
    // offsets back to the old. ScrollWindow shifts the screen and marks the uncovered strip for
    // painting. The bars must be set before that paint runs, as OnPrepareDC and OnDraw read them.
    RenderVisible(image, newX, oldX - newX, newY, oldY - newY, FALSE);
    ScrollWindow(oldX - newX, oldY - newY);
    if (newX != oldX)
        SetScrollPos(SB_HORZ, newX, TRUE);
    if (newY != oldY)
        SetScrollPos(SB_VERT, newY, TRUE);
    return TRUE;
}

// Keys are turned into scroll messages, so they take the same path through OnScroll as the bars
// do. Home and End move sideways, or up and down with Ctrl.
void CImagoroView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (key) {
    case VK_PRIOR:
        SendMessage(WM_VSCROLL, SB_PAGEUP);
        return;
    case VK_NEXT:
        SendMessage(WM_VSCROLL, SB_PAGEDOWN);
        return;
    case VK_HOME:
        SendMessage(control ? WM_VSCROLL : WM_HSCROLL, SB_TOP);
        return;
    case VK_END:
        SendMessage(control ? WM_VSCROLL : WM_HSCROLL, SB_BOTTOM);
        return;
    case VK_LEFT:
        SendMessage(WM_HSCROLL, SB_LINEUP);
        return;
    case VK_RIGHT:
        SendMessage(WM_HSCROLL, SB_LINEDOWN);
        return;
    case VK_UP:
        SendMessage(WM_VSCROLL, SB_LINEUP);
        return;
    case VK_DOWN:
        SendMessage(WM_VSCROLL, SB_LINEDOWN);
        return;
    default:
        CView::OnKeyDown(key, repeat, flags);
    }
}

BOOL CImagoroView::OnMouseWheel(UINT flags, short delta, CPoint) {
    if ((flags & (MK_SHIFT | MK_CONTROL)) != 0)
        return TRUE;
    // One notch of 120 doubles or halves the zoom; away from the user zooms out.
    const float factor =
        static_cast<float>(std::abs(static_cast<int>(delta))) * 0.008333334f + 1.0f;
    // The factor grows in step with the distance: 120 gives 2, 60 gives 1.5 and 240 gives 3, not
    // 4. SetZoom limits the result.
    SetZoom(delta > 0 ? m_zoom / factor : m_zoom * factor);
    return TRUE;
}

void CImagoroView::OnMButtonDown(UINT flags, CPoint point) {
    if ((flags & (MK_SHIFT | MK_CONTROL)) != 0 || GetSystemMetrics(SM_MOUSEWHEELPRESENT) == 0) {
        CView::OnMButtonDown(flags, point);
        return;
    }
    if (m_anchor != nullptr) {
        // A second middle click ends panning.
        const bool panning = m_anchor->m_hWnd != nullptr;
        if (panning)
            m_anchor->DestroyWindow();
        // An object whose window has already gone is just dropped, and the click goes on to start
        // panning anew.
        m_anchor.reset();
        if (panning)
            return;
    }
    const DWORD style = GetStyle();
    UINT cursor = 0;
    if ((style & WS_VSCROLL) != 0)
        cursor = (style & WS_HSCROLL) != 0 ? IDC_PAN_BOTH : IDC_PAN_VERTICAL;
    else if ((style & WS_HSCROLL) != 0)
        cursor = IDC_PAN_HORIZONTAL;
    if (cursor == 0) {
        CView::OnMButtonDown(flags, point);
        return;
    }
    m_anchor = std::make_unique<CPanAnchorWnd>();
    m_anchor->SetCursorId(cursor);
    if (!m_anchor->Create(point, this))
        m_anchor.reset();
}

BOOL CImagoroView::OnQueryNewPalette() {
    // A true-colour display maps every colour itself: realising the palette changes nothing,
    // but the picture is still painted again for a display that might need it.
    if (m_hWnd == nullptr || m_previewDib.Get() == nullptr || m_palette.get() == nullptr)
        return FALSE;
    CClientDC dc(this);
    HPALETTE previous = dc.SelectPalette(m_palette.get(), FALSE);
    dc.RealizePalette();
    dc.SelectPalette(previous, FALSE);
    Invalidate(TRUE);
    UpdateWindow();
    return TRUE;
}

void CImagoroView::OnPaletteChanged(CWnd* changingWindow) {
    // The window that caused the change is left out: realising again in answer to its own message
    // could go on without end.
    if (m_hWnd == nullptr || m_previewDib.Get() == nullptr || m_palette.get() == nullptr ||
        (changingWindow != nullptr && changingWindow->m_hWnd == m_hWnd))
        return;
    CClientDC dc(this);
    // TRUE makes it a background palette, which takes what the active window's palette has left.
    HPALETTE previous = dc.SelectPalette(m_palette.get(), TRUE);
    dc.RealizePalette();
    dc.SelectPalette(previous, FALSE);
}

void CImagoroView::OnZoomCommand(UINT id) {
    CRasterImage* image = GetImage();
    if (image == nullptr)
        return;
    float z = m_zoom;
    switch (id) {
    case ID_VIEW_ZOOM_IN:
        // Doubles below 0.5, stops at 1 on the way and then takes whole steps: 0.3 gives 0.6, 0.7
        // gives 1 and 2.5 gives 3.
        z = z < 0.5f ? 2.0f * z : z < 1.0f ? 1.0f : std::floor(z) + 1.0f;
        break;
    case ID_VIEW_ZOOM_OUT:
        // Halves from 1 downwards and takes whole steps above: 1 gives 0.5, 1.5 gives 1 and 3.6
        // gives 3.
        z = z <= 1.0f ? z / 2.0f : z < 2.0f ? 1.0f : std::nearbyint(z) - 1.0f;
        break;
    case ID_VIEW_ACTUAL_SIZE:
        z = 1.0f;
        break;
    // The constant is 72 times 65536, so the resolution carries 16 fraction bits: 144 dots per
    // inch is stored as 9437184 and gives 0.5.
    case ID_VIEW_PRINT_SIZE:
        // 72 dots per inch show at their own size; unequal or unknown resolutions count as 72.
        z = image->xResolution == image->yResolution && image->xResolution != 0
                ? static_cast<float>(4718592.0 / image->xResolution)
                : 1.0f;
        break;
    case ID_VIEW_FIT:
        z = GetFitZoom();
        break;
    default:
        return;
    }
    SetZoom(z);
}

void CImagoroView::OnUpdateZoomCommand(CCmdUI* cmdUI) {
    cmdUI->Enable(GetImage() != nullptr);
}

void CImagoroView::OnZoomTo() {
    // A negative value means that nothing was chosen; a cancelled dialog leaves it so, and the
    // zoom stays.
    float zoom = -1.0f;
    if (!TakeZoomFromCombo(ID_VIEW_ZOOM, &zoom)) {
        CZoomDlg dialog(AfxGetMainWnd());
        dialog.m_zoom = m_zoom;
        if (dialog.DoModal() == IDOK)
            zoom = dialog.m_zoom;
    } else {
        SetFocus();
    }
    if (zoom >= 0.0f)
        SetZoom(zoom);
}

void CImagoroView::OnUpdateZoomTo(CCmdUI* cmdUI) {
    // Without a picture there is no zoom to show: the box is empty as well as greyed.
    const bool picture = GetImage() != nullptr;
    SetZoomComboText(picture ? FormatZoomText(m_zoom).c_str() : "", ID_VIEW_ZOOM);
    cmdUI->Enable(picture);
}

void CImagoroView::OnCrop() {
    CImagoroDoc* document = GetDocument();
    CRasterImage* image = GetImage();
    if (document == nullptr || image == nullptr)
        return;
    CCropDlg dialog(document->GetFrameWnd());
    dialog.m_previewCtrl.SetImage(image, 1.0f, 1);
    if (dialog.DoModal() != IDOK)
        return;
    // A failed crop, or a lost undo step, has been reported to the user by the document.
    (void)document->CropImage(dialog.m_rect[0], dialog.m_rect[1], dialog.m_rect[2],
                              dialog.m_rect[3]);
}

// Tries an operation on just the visible piece at the current zoom, so the work follows the
// window's size, not the image's. The result lives in the bitmap alone, until EndPreview or the
// next full drawing replaces it.
void CImagoroView::PreviewOperation(ImageOperationFn op, const void* parameter) {
    CRasterImage* image = GetImage();
    if (image == nullptr || m_previewDib.Get() == nullptr || op == nullptr)
        return;
    const SIZE dib = DibSize();
    const ImagePtr piece(CreateRasterImage(LOADFLAG_ALL_PAGES));
    if (piece != nullptr) {
        // The piece is small and used at once: it stays in memory.
        piece->pagingEnabled = 0;
        // The layout has to be in place before Create makes the pixels. Create reports success as
        // 1, whereas the other calls here return zero for it.
        if (CopyImageLayout(piece.get(), image) == 0 && piece->Create(dib.cx, dib.cy) == 1) {
            const POINT origin = DibOrigin(GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT));
            // This is the part of the picture that the bitmap shows, so piece and bitmap match
            // pixel for pixel. The operation works in place on the piece. If
            // UpdateDibPaletteFromImage can show the result through the colour table, no pixels
            // are drawn.
            const RECT clip = {origin.x, origin.y, origin.x + dib.cx, origin.y + dib.cy};
            // A piece the stretch or the operation could not make is not shown: the preview
            // keeps what it showed. A drawing that fails leaves it so too.
            if (StretchImageNearest(piece.get(), &origin, &m_totalSize, &clip, image) == 0 &&
                op(piece.get(), piece.get(), parameter, nullptr) == 0 &&
                !UpdateDibPaletteFromImage(m_palette.get(), m_previewDib.Get(), piece.get()))
                (void)DrawImageIntoDib(m_previewDib.Get(), POINT{0, 0}, dib,
                                       RECT{0, 0, dib.cx, dib.cy}, piece.get(), &origin);
        }
    }
    Invalidate(FALSE);
}

void CImagoroView::EndPreview() {
    CRasterImage* image = GetImage();
    if (image == nullptr || m_previewDib.Get() == nullptr)
        return;
    // Where the colours alone can be put back, the pixels are left as they are; otherwise the
    // bitmap is drawn again from the document's image.
    if (!UpdateDibPaletteFromImage(m_palette.get(), m_previewDib.Get(), image))
        RenderVisible(image, GetScrollPos(SB_HORZ), 0, GetScrollPos(SB_VERT), 0, TRUE);
    Invalidate(FALSE);
}

// Shows a palette image's colours by changing the bitmap's colour table alone. FALSE means that
// this was not possible, for instance with a bitmap that is not 8 bits deep, and the caller has to
// draw the pixels.
BOOL UpdateDibPaletteFromImage(HPALETTE palette, HGLOBAL dib, CRasterImage* image) {
    if (image == nullptr || image->pixelFormat != PIXEL_PALETTE)
        return FALSE;
    DibLock lock(dib);
    if (lock.header == nullptr || lock.header->biBitCount != 8 ||
        lock.header->biSize != sizeof(BITMAPINFOHEADER))
        return FALSE;
    // Zero in biClrUsed stands for the full 256 colours at this depth; the cap keeps the count
    // within the entries array below.
    const int count =
        lock.header->biClrUsed != 0 ? std::min<int>(lock.header->biClrUsed, 256) : 256;
    auto* table = reinterpret_cast<RGBQUAD*>(lock.header + 1);
    image->CopyPalette(table, count, 1);
    if (palette != nullptr) {
        PALETTEENTRY entries[256];
        for (int i = 0; i < count; ++i)
            entries[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
        // The new entries reach the screen when OnDraw next realises the palette, which is why
        // both callers invalidate the window afterwards.
        SetPaletteEntries(palette, 0, static_cast<UINT>(count), entries);
    }
    return TRUE;
}
