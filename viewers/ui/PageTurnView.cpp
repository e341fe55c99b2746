/*
 * Shows a page source as an open book whose leaves are turned by mouse, wheel or keys. Four DIBs
 * carry the state: m_pageA and m_pageB hold the two pages of one spread, m_saved the book as it
 * stood before a turn, and m_book what OnPaint puts on the screen. A turn renders the spread
 * turned to, saves the book, and then draws each frame as a fold over the saved picture. A drag
 * gives the fold's point first, and timer ticks carry it to an edge, where FinishAnimation settles
 * which spread is shown. Notices from the source come in between and redraw pages whose pictures
 * have arrived late.
 */
#include "viewers/ui/PageTurnView.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/Dc.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/Sound.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"
#include "viewers/ui/DocumentViewInput.h"
#include "viewers/ui/PageSource.h"
#include "viewers/ui/SlideTransitions.h"

#include <agg_gamma_functions.h>
#include <agg_pixfmt_gray.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr COLORREF kMidGrey = RGB(128, 128, 128);

// The DIB depth of the display's depth class.
int32_t DibBitsForScreen() {
    // A depth between two classes goes to the upper one, so 15 bits use 16. Anything above 16, a
    // 32-bit screen included, uses 24.
    const int depth = ScreenColorDepth();
    if (depth <= 1)
        return 1;
    if (depth <= 4)
        return 4;
    if (depth <= 8)
        return 8;
    if (depth <= 16)
        return 16;
    return 24;
}

} // namespace

bool PackedDib::Make(int32_t width, int32_t height, int32_t bitCount) {
    // The old block goes first, so after a failure the object is empty and not left with a picture
    // of the former size.
    Free();
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitCount);
    // At 16 bits BI_RGB would mean 5-5-5. The bit fields with the masks written below make it
    // 5-6-5, the layout ColorToDibValue packs for when it sees BI_BITFIELDS.
    header.biCompression = bitCount == 16 ? BI_BITFIELDS : BI_RGB;
    const int64_t size = GetPackedDibSize(&header);
    if (size <= 0)
        return false;
    m_bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
    if (m_bytes == nullptr)
        return false;
    m_size = size;
    std::memcpy(m_bytes.get(), &header, sizeof header);
    if (bitCount == 16) {
        const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(m_bytes.get() + sizeof header, masks, sizeof masks);
    } else if (bitCount <= 8) {
        (void)FillColorCubeTable(Header()); // 8 bits at most: the table is filled
    }
    return true;
}

void PackedDib::Free() {
    m_bytes.reset();
    m_size = 0;
}

uint8_t* PackedDib::Bits() const {
    return m_bytes.get() + GetDibBitsOffset(Header());
}

void PackedDib::CopyFrom(const PackedDib& other) {
    // Copies header, colour table and pixels in one go, and does nothing when either is empty or
    // the sizes differ. Relayout makes m_book and m_saved with the same measures, so copies
    // between those two go through.
    if (m_bytes != nullptr && other.m_bytes != nullptr && m_size == other.m_size)
        std::memcpy(m_bytes.get(), other.m_bytes.get(), static_cast<size_t>(m_size));
}

BEGIN_MESSAGE_MAP(CPageTurnView, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_GETDLGCODE()
ON_MESSAGE(UM_PAGE_PICTURE_READY, OnPagePictureReady)
ON_MESSAGE(UM_PAGES_LISTED, OnPagesListed)
END_MESSAGE_MAP()

CPageTurnView::CPageTurnView() {
    // The sound stays with the resource library for the program's life; without it the turns
    // are silent.
    const ResBlob* sound = FindBlobResource(GetResourceModule(), RES_SOUND, IDR_PAGE_TURN_SOUND);
    // PlaySound is given a bare pointer and no length, so the size can be checked only here.
    if (sound != nullptr && sound->size >= 12)
        m_sound = sound->data;
}

CPageTurnView::~CPageTurnView() {
    if (m_source != nullptr)
        m_source->Release();
}

BOOL CPageTurnView::Create(CWnd* parent, DWORD style, const RECT& rect, UINT id) {
    return CWnd::Create(ViewerWindowClass("OrvalixPageTurnView", IDC_ARROW), "", style, rect,
                        parent, id);
}

// GoToPage seeds its generator anew for each jump, so with a fixed seed each jump draws the same
// three numbers.
void CPageTurnView::SetJumpSeed(uint32_t seed) {
    m_seeded = true;
    m_seed = seed;
}

void CPageTurnView::FreePictures() {
    m_book.Free();
    m_saved.Free();
    m_pageA.Free();
    m_pageB.Free();
}

// Puts the book on a source and opens it at the front. It is also called with the source already
// held, once that one's pages have been listed. When the pictures cannot be made, the old source
// and page numbers come back and the answer is 0.
int CPageTurnView::SetPageSource(CPageSourceBase* source) {
    if (source == nullptr)
        return 0;
    CPageSourceBase* old = m_source;
    m_source = source;
    const int32_t oldCount = m_pageCount, oldLeft = m_leftPage, oldRight = m_rightPage;
    // The book's count is even: an odd count ends on a white page.
    m_pageCount = source->pageCount + (source->pageCount & 1);
    // Spreads are numbered by their even left page. The first has 0 on the left, which is no page,
    // and page 1 on the right. For an empty book the right number is larger than any count, so
    // BeginTurn refuses to turn forward.
    m_leftPage = 0;
    m_rightPage = m_pageCount > 0 ? 1 : 0x7FFFFFFF;
    if (m_dragging) {
        m_dragging = false;
        if (GetCapture() == this)
            ReleaseCapture();
    }
    // The page buffers belong to the former pages. With -1 no spread counts as rendered, so
    // nothing is drawn from them by mistake.
    m_cachedSpread = -1;
    if (!Relayout(true)) {
        m_source = old;
        m_pageCount = oldCount;
        m_leftPage = oldLeft;
        m_rightPage = oldRight;
        return 0;
    }
    if (old != nullptr && old != source) {
        old->readyWindow = nullptr;
        old->KeepSpreads(-2, -2); // its pictures are no longer wanted here
    }
    // Taken before the old one goes: the two may be the same source.
    source->AddRef();
    if (old != nullptr)
        old->Release();
    return 1;
}

void CPageTurnView::BuildShadeTable(int32_t width) {
    if (width == m_shadeWidth && (width == 0 || !m_shadeTable.empty()))
        return;
    m_shadeTable.clear();
    m_shadeWidth = width;
    if (width <= 0)
        return;
    // The table climbs from 0xC000 to about 0x10000 in equal steps. A width of 32 gives a step of
    // 512, so entry 0 is 49152 and entry 32 is 65536, hence the one entry more than the width.
    const int32_t step = static_cast<int32_t>(std::lround(16384.0 / width));
    try {
        m_shadeTable.resize(static_cast<size_t>(width) + 1);
    } catch (const std::bad_alloc&) {
        m_shadeWidth = 0; // the pages are drawn without the shade
        return;
    }
    for (int32_t i = 0; i <= width; ++i)
        m_shadeTable[static_cast<size_t>(i)] = 0xC000 + i * step;
}

// Makes the pictures anew for the window's present size. Without a source, or in a window too
// small for two pages, the book stays empty and the answer is still 1; 0 means that a picture
// could not be made.
int CPageTurnView::Relayout(bool invalidate) {
    FreePictures();
    RECT client = {0, 0, 0, 0};
    if (m_hWnd != nullptr)
        GetClientRect(&client);
    const int32_t areaWidth = client.right - client.left;
    const int32_t areaHeight = client.bottom - client.top;
    // Whole division gives both pages the same width. A client area 801 wide has two pages of 400,
    // and the column left over keeps the background.
    m_pageWidth = areaWidth / 2;
    m_pageHeight = areaHeight;
    if (areaWidth < 2 || areaHeight < 1 || m_source == nullptr) {
        if (invalidate)
            Repaint();
        return 1;
    }
    BuildShadeTable(m_source->shadeWidth);
    // Set before any page is rendered, because a decode started by the rendering below takes its
    // window from this field.
    m_source->readyWindow = m_hWnd;
    m_spread.left = client.left + (areaWidth - 2 * m_pageWidth) / 2;
    m_spread.top = client.top;
    m_spread.right = m_spread.left + 2 * m_pageWidth;
    m_spread.bottom = m_spread.top + m_pageHeight;
    m_bookOrigin = POINT{client.left, client.top};

    const int32_t bits = DibBitsForScreen();
    if (!m_pageA.Make(m_pageWidth, m_pageHeight, bits) ||
        !m_pageB.Make(m_pageWidth, m_pageHeight, bits) ||
        !m_saved.Make(areaWidth, areaHeight, bits) || !m_book.Make(areaWidth, areaHeight, bits)) {
        FreePictures();
        return 0;
    }
    // The source has to know the pixel format before it is asked for pages, since it fills with a
    // colour value made for that format.
    m_source->SetPageFormat(m_saved.Header());
    m_background = ColorToDibValue(m_saved.Header(), kMidGrey);
    // Both pictures start out grey all over. Composing covers the spread alone, so whatever lies
    // beside it stays grey in the saved picture as well.
    FillDibRect(m_saved.Header(), 0, 0, -1, -1, m_background);
    m_book.CopyFrom(m_saved);
    m_palette.DeleteObject();
    m_palette.Attach(CreateDibPalette(m_book.Header()));

    RenderSpreadPages(m_leftPage);
    ComposeSpread();
    if (invalidate)
        Repaint();
    return 1;
}

void CPageTurnView::RenderSpreadPages(int32_t left) {
    if (!m_pageA || !m_pageB)
        return;
    // Pictures of pages the view no longer holds stop decoding.
    if (m_source != nullptr)
        m_source->KeepSpreads(m_leftPage, left);
    // The left page goes to m_pageA and the right one to m_pageB. m_cachedSpread then names what
    // the buffers hold, which during a turn is not the spread in m_leftPage.
    RenderPageInto(m_pageA, left);
    RenderPageInto(m_pageB, left + 1);
    m_cachedSpread = left;
}

void CPageTurnView::RenderPageInto(PackedDib& buffer, int32_t number) {
    // The numbers just outside the book, 0 on the first spread and one past the count on the last,
    // are not asked of the source and show the grey background.
    const bool drawn = number >= 1 && number <= m_pageCount && m_source != nullptr &&
                       m_source->RenderPage(buffer.Header(), number, 0) != 0;
    if (!drawn)
        FillDibRect(buffer.Header(), 0, 0, -1, -1, m_background);
}

LRESULT CPageTurnView::OnPagesListed(WPARAM, LPARAM listing) {
    // The source's pages have come: the book opens on them as it would on a new source.
    if (m_source != nullptr && m_source->TakeListedPages(listing))
        (void)SetPageSource(m_source);
    return 0;
}

LRESULT CPageTurnView::OnPagePictureReady(WPARAM code, LPARAM lParam) {
    if (static_cast<uint32_t>(code) == ERR_CANCELLED || !m_book || !m_pageA || !m_pageB)
        return 0;
    const auto page = static_cast<int32_t>(lParam);
    // Page 7 belongs to spread 6. The buffers may hold another spread than the one on show, so the
    // two are tested apart: cached decides whether a buffer is redrawn, shown whether the visible
    // book is out of date.
    const bool cached = m_cachedSpread >= 0 && (page & ~1) == m_cachedSpread;
    const bool shown = (page & ~1) == m_leftPage;
    if (cached)
        RenderPageInto(page == m_cachedSpread ? m_pageA : m_pageB, page);
    if (m_dragging || m_animating) {
        // The spread turned from lies in the saved picture; the one turned to is drawn afresh
        // by the next frame (a tick, or here for a held drag).
        if (shown)
            m_shownStale = true;
        PageFold fold;
        if (cached && m_dragging && FoldFor(m_lastPoint, &fold))
            RenderCurl(fold, true);
        return 0;
    }
    if (shown) {
        // After a turn that fell back the buffers still hold the spread that was turned to. The
        // shown one must be rendered into them before it can be composed.
        if (!cached)
            RenderSpreadPages(m_leftPage);
        ComposeSpread();
        Repaint();
    }
    return 0;
}

void CPageTurnView::ComposeSpread() {
    PageDrawParams params = {};
    params.target = m_book.Header();
    params.x = m_spread.left - m_bookOrigin.x;
    params.y = m_spread.top - m_bookOrigin.y;
    params.firstPage = m_pageA.Header();
    params.secondPage = m_pageB.Header();
    // The line x + C = 0 runs straight down the gutter. With the spread at the picture's left edge
    // and pages 400 wide, C is -400. All positions are relative to the book picture, hence the
    // subtracted origin.
    params.lineA = 1;
    params.lineB = 0;
    params.lineC = -static_cast<float>(m_spread.left + m_pageWidth - m_bookOrigin.x);
    // The gutter's shadow only where both pages of the spread are real pages.
    params.shade = !m_shadeTable.empty() && m_leftPage >= 2 && m_leftPage <= m_pageCount - 2;
    params.shadeCount = m_shadeWidth;
    params.shadeTable = m_shadeTable.empty() ? nullptr : m_shadeTable.data();
    DrawPageSpread(&params);
}

void CPageTurnView::Repaint() {
    if (m_hWnd == nullptr)
        return;
    // No erasing is asked for, and UpdateWindow paints at once instead of when the queue runs
    // empty, so each frame of a turn gets on the screen.
    InvalidateRect(nullptr, FALSE);
    UpdateWindow();
}

void CPageTurnView::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    if (!m_book) {
        dc.FillSolidRect(&client, kMidGrey);
        return;
    }
    HPALETTE oldPalette = nullptr;
    if (m_palette.GetSafeHandle() != nullptr) {
        // The book's palette must be selected and realized before the DIB is drawn, and the former
        // one is put back before the paint context is released.
        oldPalette = SelectPalette(dc.m_hDC, m_palette.GetSafeHandle(), FALSE);
        RealizePalette(dc.m_hDC);
    }
    const BITMAPINFOHEADER* header = m_book.Header();
    SetDIBitsToDevice(dc.m_hDC, m_bookOrigin.x, m_bookOrigin.y, header->biWidth, header->biHeight,
                      0, 0, 0, header->biHeight, m_book.Bits(),
                      reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
    if (oldPalette != nullptr)
        SelectPalette(dc.m_hDC, oldPalette, FALSE);
}

BOOL CPageTurnView::OnEraseBkgnd(CDC*) {
    // OnPaint covers the window itself; erasing before it would make each frame flicker.
    return TRUE;
}

UINT CPageTurnView::OnGetDlgCode() {
    // In a dialog the arrow keys would otherwise move the focus and not reach OnKeyDown.
    return DLGC_WANTALLKEYS;
}

void CPageTurnView::OnSize(UINT, int, int) {
    // A running turn is put at its target, so the tick finds no distance left and finishes it.
    // That must come before the new layout, since the turn's coordinates and pictures belong to
    // the old size.
    if (m_animating) {
        m_currentX = m_target.x;
        m_currentY = m_target.y;
        AnimationTick();
    }
    (void)Relayout(false); // without memory the book stays empty
    // without memory the book stays empty
}

bool CPageTurnView::FoldFor(POINT point, PageFold* fold) const {
    *fold = PageFold{};
    // Client coordinates become positions in the book picture. The answer is false when
    // ComputePageFold finds no fold for the point, and callers then keep what they have drawn.
    fold->left = m_turnRect.left - m_bookOrigin.x;
    fold->top = m_turnRect.top - m_bookOrigin.y;
    fold->right = m_turnRect.right + 1 - m_bookOrigin.x;
    fold->bottom = m_turnRect.bottom + 1 - m_bookOrigin.y;
    fold->spine = m_spread.left + m_pageWidth - m_bookOrigin.x;
    return ComputePageFold(fold, point.x - m_bookOrigin.x, point.y - m_bookOrigin.y, m_corner) != 0;
}

// Starts a drag from the half of the spread and the upper or lower part that was hit. False hands
// the click back to the window's default handling.
bool CPageTurnView::BeginTurn(POINT point) {
    if (!m_book || m_dragging)
        return false;
    const int32_t spine = m_spread.left + m_pageWidth;
    int32_t target;
    const bool lower = point.y >= (m_spread.top + m_spread.bottom) / 2;
    if (point.x < spine) {
        // The first spread has 0 on the left and cannot be turned back. On the other side a book
        // of 8 pages ends on spread 8 with right number 9, which is past the count, so there is no
        // turn forward.
        if (m_leftPage < 1)
            return false;
        m_corner = lower ? TURN_CORNER_BOTTOM_LEFT : TURN_CORNER_TOP_LEFT;
        target = m_leftPage - 2;
    } else {
        if (m_rightPage > m_pageCount)
            return false;
        m_corner = lower ? TURN_CORNER_BOTTOM_RIGHT : TURN_CORNER_TOP_RIGHT;
        target = m_rightPage + 1;
    }
    if (!PtInRect(&m_spread, point))
        return false;
    // After a turn that fell back the buffers still hold the same neighbour, and trying it again
    // need not render it a second time.
    if (target != m_cachedSpread)
        RenderSpreadPages(target);
    // Saved before the first fold is drawn, because each frame starts from this picture and a turn
    // that falls back returns to it.
    m_saved.CopyFrom(m_book);
    m_dragging = true;
    m_turnRect = m_spread;
    PageFold fold;
    if (FoldFor(point, &fold)) {
        SetCapture();
        RenderCurl(fold, true);
        m_lastPoint = point;
    } else {
        // Without a fold there is no drag, and the capture has not been taken. The click still
        // counts as handled.
        m_dragging = false;
    }
    return true;
}

// Draws one frame into m_book without repainting or starting a drag. The frame lies over whatever
// m_saved holds and uses the pages now in the buffers.
bool CPageTurnView::DrawTurnFrame(POINT point, int32_t corner) {
    if (!m_book)
        return false;
    m_corner = corner;
    m_turnRect = m_spread;
    PageFold fold;
    if (!FoldFor(point, &fold))
        return false;
    RenderCurl(fold, false);
    return true;
}

bool CPageTurnView::RasterizeMask(const POINT* points, int32_t count, RECT* bounds) {
    GetPolygonBounds(bounds, points, count);
    // Only what can be seen is covered: a point dragged far outside costs no more than the
    // window.
    const BITMAPINFOHEADER* book = m_book.Header();
    const RECT picture = {0, 0, book->biWidth, book->biHeight};
    if (!IntersectRect(bounds, bounds, &picture))
        return false;
    const int32_t width = bounds->right - bounds->left;
    const int32_t height = bounds->bottom - bounds->top;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    try {
        // The mask grows to the largest area needed and is used again after that. Just the part
        // for these bounds is cleared, with rows packed at the bounds' width.
        if (m_mask.size() < bytes)
            m_mask.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memset(m_mask.data(), 0, bytes);
    agg::rendering_buffer buffer(m_mask.data(), static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), width);
    agg::pixfmt_gray8 pixels(buffer);
    agg::renderer_base<agg::pixfmt_gray8> renderer(pixels);
    agg::rasterizer_scanline_aa<> rasterizer;
    rasterizer.gamma(agg::gamma_none());
    // The bounds were cut to the picture, but the points were not. The clip box keeps the parts of
    // the polygon outside from being written beyond the mask.
    rasterizer.clip_box(0, 0, width, height);
    for (int32_t i = 0; i < count; ++i) {
        // The rasterizer takes coordinates in 1/256 of a pixel, counted from the mask's corner: a
        // point 10 pixels to the right of it becomes 2560. It closes the polygon by itself after
        // the last point.
        const int x = (points[i].x - bounds->left) * 256;
        const int y = (points[i].y - bounds->top) * 256;
        if (i == 0)
            rasterizer.move_to(x, y);
        else
            rasterizer.line_to(x, y);
    }
    agg::scanline_u8 scanline;
    // Each mask byte ends up as the pixel's coverage, 0 outside and 255 fully inside, with values
    // between along the edges.
    agg::render_scanlines_aa_solid(rasterizer, scanline, renderer, agg::gray8(255));
    return true;
}

void CPageTurnView::FillDrawParams(PageDrawParams* params, const PageFold& fold,
                                   const RECT& bounds) {
    params->target = m_book.Header();
    params->x = m_spread.left - m_bookOrigin.x;
    params->y = m_spread.top - m_bookOrigin.y;
    params->firstPage = m_pageA.Header();
    params->secondPage = m_pageB.Header();
    // The two left corners come before TURN_CORNER_TOP_RIGHT in value, and this comparison stands
    // for "turned from the left" throughout the view.
    params->fromLeft = m_corner < TURN_CORNER_TOP_RIGHT ? 1 : 0;
    params->mask = m_mask.data();
    params->maskWidth = bounds.right - bounds.left;
    params->maskHeight = bounds.bottom - bounds.top;
    params->maskStride = params->maskWidth;
    params->maskLeft = bounds.left;
    params->maskTop = bounds.top;
    params->lineA = fold.lineA;
    params->lineB = fold.lineB;
    params->lineC = fold.lineC;
    params->shade = m_shadeTable.empty() ? 0 : 1;
    params->shadeCount = m_shadeWidth;
    params->shadeTable = m_shadeTable.empty() ? nullptr : m_shadeTable.data();
    params->angle = fold.angle;
    params->pivotX = fold.foldX;
    params->pivotY = fold.foldY;
    params->offsetX = fold.offsetX;
    params->offsetY = fold.offsetY;
}

void CPageTurnView::RenderCurl(const PageFold& fold, bool invalidate) {
    // Each frame starts from the saved book, otherwise the folds of earlier frames would remain
    // visible under the new one.
    m_book.CopyFrom(m_saved);
    RECT bounds;
    if (!RasterizeMask(fold.lifted, fold.liftedCount, &bounds))
        return;
    PageDrawParams params = {};
    FillDrawParams(&params, fold, bounds);
    DrawMaskedPagePart(&params);
    // The same mask buffer now takes the second polygon and may move as it grows. The parameters
    // are therefore filled in again, with the new pointer and bounds.
    if (RasterizeMask(fold.turned, fold.turnedCount, &bounds)) {
        FillDrawParams(&params, fold, bounds);
        DrawPageBackside(&params);
    }
    if (invalidate)
        Repaint();
}

void CPageTurnView::OnLButtonDown(UINT flags, CPoint point) {
    SetFocus();
    if (m_animating)
        return;
    if (!BeginTurn(point))
        CWnd::OnLButtonDown(flags, point);
}

void CPageTurnView::OnMouseMove(UINT flags, CPoint point) {
    if (!m_dragging) {
        CWnd::OnMouseMove(flags, point);
        return;
    }
    PageFold fold;
    if (FoldFor(point, &fold)) {
        // Just points that gave a fold are remembered. Release and cancel start from the last one,
        // so the animation takes up where the drawn leaf lies.
        m_lastPoint = point;
        RenderCurl(fold, true);
    }
}

void CPageTurnView::OnLButtonUp(UINT flags, CPoint point) {
    if (!m_dragging) {
        CWnd::OnLButtonUp(flags, point);
        return;
    }
    m_dragging = false;
    ReleaseCapture();
    PageFold fold;
    // The button may come up at a point no mouse move has reported, so the leaf is drawn there
    // once more before it is let go.
    if ((point.x != m_lastPoint.x || point.y != m_lastPoint.y) && FoldFor(point, &fold)) {
        RenderCurl(fold, true);
        m_lastPoint = point;
    }
    // The leaf goes over once its corner has crossed the spine. With the spine at 400, a right
    // leaf let go at x 400 completes its turn, while a left one needs 401.
    const int32_t spine = m_spread.left + m_pageWidth;
    const bool completed =
        m_corner < TURN_CORNER_TOP_RIGHT ? spine < m_lastPoint.x : m_lastPoint.x <= spine;
    AnimateRelease(m_lastPoint, completed);
}

void CPageTurnView::OnCancelMode() {
    CWnd::OnCancelMode();
    if (!m_dragging)
        return;
    m_dragging = false;
    if (GetCapture() == this)
        ReleaseCapture();
    // A drag broken off by the system falls back, however far the leaf had come.
    AnimateRelease(m_lastPoint, false);
}

void CPageTurnView::AnimateRelease(POINT from, bool completed) {
    const bool leftCorner = m_corner < TURN_CORNER_TOP_RIGHT;
    // The lowest bit of the corner value marks the bottom corners.
    const bool bottomCorner = (m_corner & 1) != 0;
    POINT to;
    to.y = bottomCorner ? m_turnRect.bottom - 1 : m_turnRect.top;
    if (completed) {
        // -1 tells FinishAnimation to move by one spread in the corner's direction; GoToPage puts
        // the spread itself here.
        m_targetSpread = -1;
        m_fallBack = false;
        to.x = leftCorner ? m_turnRect.right - 1 : m_turnRect.left;
    } else {
        m_fallBack = true;
        to.x = leftCorner ? m_turnRect.left : m_turnRect.right - 1;
    }
    StartAnimation(from, to);
}

void CPageTurnView::StartAnimation(POINT from, POINT to) {
    m_target = to;
    m_animating = true;
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    // The way is cut into m_stepCount equal steps. For example, 600 pixels to the left in 10 steps
    // makes 60 a tick: from x 700 the first tick draws at 640, as the frame at 700 is already on
    // view.
    m_stepLength = distance / m_stepCount;
    // With no way to go the step is set to 1, and the first tick finishes the turn.
    if (m_stepLength == 0)
        m_stepLength = 1.0;
    m_stepX = distance > 0 ? dx / distance * m_stepLength : 0;
    m_stepY = distance > 0 ? dy / distance * m_stepLength : 0;
    m_currentX = from.x + m_stepX;
    m_currentY = from.y + m_stepY;
    if (m_timer == 0)
        m_timer = SetTimer(PAGE_TURN_TIMER_ID, PAGE_TURN_TICK_MS);
    // Without a timer no tick would ever come, so the position jumps to the target and the turn
    // finishes here.
    if (m_timer == 0) {
        m_currentX = to.x;
        m_currentY = to.y;
        m_stepX = m_stepY = 0;
        AnimationTick();
    }
}

void CPageTurnView::AnimationTick() {
    if (!m_animating)
        return;
    const double dx = m_target.x - m_currentX, dy = m_target.y - m_currentY;
    // While more than one step remains, a frame is drawn and the position moves on. In the example
    // with target 100 the frames run from 640 to 220; at 160 exactly one step remains, and the
    // turn finishes instead.
    if (std::sqrt(dx * dx + dy * dy) > m_stepLength) {
        PageFold fold;
        const POINT point = {static_cast<LONG>(std::lround(m_currentX)),
                             static_cast<LONG>(std::lround(m_currentY))};
        if (FoldFor(point, &fold))
            RenderCurl(fold, true);
        m_currentX += m_stepX;
        m_currentY += m_stepY;
        return;
    }
    FinishAnimation();
}

void CPageTurnView::FinishAnimation() {
    if (m_fallBack) {
        m_book.CopyFrom(m_saved);
        // A picture for the shown spread came in during the turn, so the saved book is out of date
        // and the spread is rendered and composed afresh.
        if (m_shownStale) {
            RenderSpreadPages(m_leftPage);
            ComposeSpread();
        }
    } else {
        if (m_targetSpread == -1) {
            // A right corner moves the book on from 2 and 3 to 4 and 5, a left one moves it back
            // by the same two.
            const int32_t move = m_corner >= TURN_CORNER_TOP_RIGHT ? 2 : -2;
            m_leftPage += move;
            m_rightPage += move;
        } else {
            m_leftPage = m_targetSpread;
            m_rightPage = m_leftPage + 1;
        }
        // The saved picture clears the last fold away. It still shows the old spread, which
        // ComposeSpread covers with the new pages from the buffers. The page numbers must be
        // changed before that, since the gutter's shade depends on them.
        m_book.CopyFrom(m_saved);
        ComposeSpread();
        if (m_sound != nullptr)
            PlaySound(reinterpret_cast<LPCSTR>(m_sound), nullptr, SND_MEMORY | SND_ASYNC);
    }
    m_shownStale = false;
    // The spread turned from is no longer held: its pictures stop decoding.
    if (m_source != nullptr)
        m_source->KeepSpreads(m_leftPage, m_cachedSpread);
    Repaint();
    if (m_timer != 0) {
        KillTimer(PAGE_TURN_TIMER_ID);
        m_timer = 0;
    }
    m_animating = false;
}

void CPageTurnView::OnTimer(UINT_PTR id) {
    if (id != PAGE_TURN_TIMER_ID) {
        CWnd::OnTimer(id);
        return;
    }
    AnimationTick();
}

int CPageTurnView::GoToPage(int32_t page) {
    if (!m_book || page < 0)
        return 0;
    // Either page of a spread leads to it: 7 goes to spread 6. A target equal to the count is
    // allowed, as that is the last spread.
    const int32_t left = page & ~1;
    if (left > m_pageCount)
        return 0;
    // A turn under way is finished first, so m_leftPage is settled before the target is compared
    // with it and the book is saved.
    if (m_animating) {
        m_currentX = m_target.x;
        m_currentY = m_target.y;
        AnimationTick();
    }
    if (left == m_leftPage)
        return 1;
    RenderSpreadPages(left);

    m_random.seed(m_seeded ? m_seed : GetTickCount());
    // The three draws stand in statements of their own, which fixes their order; a given seed then
    // leads to the same start point for the same page size.
    const uint32_t row = m_random() % 32768;
    const uint32_t across = m_random() % 32768;
    const uint32_t down = m_random() % 32768;
    const bool bottom = 2 * row < 32767;
    // The leaf is picked up as much as a page's width in from the edge and half its height from
    // the corner. On a 400 by 600 page, 16384 across gives 200 and 32767 down gives 300. The
    // product is taken in 64 bits so that it cannot overflow.
    const int32_t insetX = static_cast<int32_t>(int64_t{across} * m_pageWidth / 32767);
    const int32_t insetY = static_cast<int32_t>(int64_t{down} * m_pageHeight / 65534);
    const bool forward = left > m_leftPage;

    POINT corner;
    corner.x = forward ? m_spread.right - 1 : m_spread.left;
    corner.y = bottom ? m_spread.bottom - 1 : m_spread.top;
    POINT start = {forward ? corner.x - insetX : corner.x + insetX,
                   bottom ? corner.y - insetY : corner.y + insetY};
    m_corner = forward ? (bottom ? TURN_CORNER_BOTTOM_RIGHT : TURN_CORNER_TOP_RIGHT)
                       : (bottom ? TURN_CORNER_BOTTOM_LEFT : TURN_CORNER_TOP_LEFT);
    m_turnRect = m_spread;
    m_targetSpread = left;
    m_saved.CopyFrom(m_book);
    PageFold fold;
    // When the drawn point gives no fold, the turn starts at the bare corner with no first frame.
    if (FoldFor(start, &fold))
        RenderCurl(fold, true);
    else
        start = corner;
    m_fallBack = false;
    // The leaf travels to the far edge of the spread in its corner's row. However many pages are
    // skipped, a jump is a single turn, because m_targetSpread names the spread to end on.
    StartAnimation(start, POINT{forward ? m_spread.left : m_spread.right - 1, corner.y});
    return 1;
}

BOOL CPageTurnView::OnMouseWheel(UINT flags, short delta, CPoint) {
    if (flags & (MK_SHIFT | MK_CONTROL))
        return FALSE;
    // What is left over from turning one way is dropped when the wheel changes direction, so the
    // first notch back counts in full.
    if ((m_wheel > 0 && delta < 0) || (m_wheel < 0 && delta > 0))
        m_wheel = 0;
    m_wheel += delta;
    int32_t moves = 0;
    // A notch is 120, and smaller movements add up until they reach it. A delta of 300 from rest
    // gives two spreads back, a move of -4, and leaves 60 for the next message.
    while (m_wheel > 119 || m_wheel < -119) {
        moves += m_wheel < 0 ? 2 : -2;
        m_wheel += m_wheel < 0 ? 120 : -120;
    }
    (void)GoToPage(m_leftPage + moves); // refused at either end: no turn
    return TRUE;
}

void CPageTurnView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    int32_t target;
    switch (key) {
    case VK_NEXT:
    case VK_RIGHT:
    case VK_DOWN:
        target = m_leftPage + 2;
        break;
    case VK_PRIOR:
    case VK_LEFT:
    case VK_UP:
        target = m_leftPage - 2;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        // The count is even, so this is the left number of the last spread.
        target = m_pageCount;
        break;
    default:
        CWnd::OnKeyDown(key, repeat, flags);
        return;
    }
    (void)GoToPage(target); // refused at either end: no turn
    // refused at either end: no turn
}

void CPageTurnView::OnDestroy() {
    if (m_timer != 0) {
        KillTimer(PAGE_TURN_TIMER_ID);
        m_timer = 0;
    }
    // Nothing is drawn any more: the pictures under way stop.
    if (m_source != nullptr) {
        // Decodes started later would find no window to tell. The -2 names no spread a page
        // belongs to, so all the source's decodes are cancelled.
        m_source->readyWindow = nullptr;
        m_source->KeepSpreads(-2, -2);
    }
    CWnd::OnDestroy();
}
