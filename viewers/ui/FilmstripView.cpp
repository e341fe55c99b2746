/*
 * Shows a column of page thumbnails that a worker thread draws while the user scrolls and selects.
 * UM_SET_PAGE_SOURCE stops the old run, prepares the header, tile entries and pixel store, and
 * starts a new run; the worker copies in each finished tile and posts UM_TILE_READY, which
 * repaints it. The m_lock mutex guards what both threads touch: tile entries, header, pixels and
 * the stop flag. The buffers may be freed or replaced only after StopWorker has joined the worker.
 * Mouse and keys change the selection and the current tile, and report through the notify
 * callback.
 */
#include "viewers/ui/FilmstripView.h"

#include "core/AppServices.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/HalftoneFrame.h"
#include "platform/framework/OffscreenDc.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/framework/WinApp.h"
#include "platform/win32/WinThread.h"
#include "viewers/ui/SlideTransitions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr char kStripClass[] = "tsrfvWndClass";

// Rows of a bitmap are padded to whole 32-bit words: a width of 96 at 24 bits is 2304 bits, which
// makes 72 words or 288 bytes.
int64_t RowBytes(int bits) {
    return (int64_t{bits} * FILMSTRIP_THUMB_SIZE + 31) / 32 * 4;
}

} // namespace

// Each tile takes a full square, however small its page is drawn, so tile i starts at i times this
// size.
int64_t FilmstripTileBytes(int bits) {
    return RowBytes(bits) * FILMSTRIP_THUMB_SIZE;
}

// Everything a run needs, taken when it starts: a later run has its own.
struct CFilmstripView::WorkerRun {
    CFilmstripView* view;
    HWND window;
    int count;
    CFilmstripPageSource* source;
    // The pointers from here to paged are borrowed from the view. They stay valid because the view
    // joins the worker before it frees or replaces any of them.
    FilmstripTile* tiles;
    BITMAPINFOHEADER* header;
    uint8_t* pixels;
    CPagedRowBuffer* paged;
    COLORREF background;
    int64_t tileBytes;
};

IMPLEMENT_DYNCREATE(CFilmstripView, CWnd)

BEGIN_MESSAGE_MAP(CFilmstripView, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
ON_WM_MOUSEWHEEL()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_GETDLGCODE()
ON_MESSAGE(UM_SET_PAGE_SOURCE, OnSetPageSource)
ON_MESSAGE(UM_TILE_READY, OnTileReady)
END_MESSAGE_MAP()

CFilmstripView::CFilmstripView()
    : m_background(GetSysColor(COLOR_WINDOW)), m_textColor(GetSysColor(COLOR_BTNTEXT)) {}

CFilmstripView::~CFilmstripView() {
    // OnDestroy normally has stopped the worker already, and then this returns at once; it also
    // covers a view whose window was never made.
    StopWorker();
    FreeTiles();
}

// The view deletes itself with its window, so it must be created with new and not be used after
// the window is destroyed.
void CFilmstripView::PostNcDestroy() {
    delete this;
}

BOOL CFilmstripView::Create(CWnd* parent, DWORD style, const RECT& rect, UINT id) {
    WNDCLASS existing;
    if (!GetClassInfo(AfxGetInstanceHandle(), kStripClass, &existing)) {
        WNDCLASS wc = {};
        // CS_DBLCLKS is what makes the window receive WM_LBUTTONDBLCLK; the redraw styles repaint
        // the centred column when the size changes.
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProc;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kStripClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    return CWnd::Create(kStripClass, "", style, rect, parent, id);
}

void CFilmstripView::SetNotify(FilmstripNotifyFn notify, uintptr_t user) {
    m_notify = notify;
    m_user = user;
}

COLORREF CFilmstripView::SetBackgroundColor(COLORREF color) {
    const COLORREF previous = m_background;
    if (color == CLR_INVALID || color == m_background)
        return previous;
    // A run in progress keeps the colour it copied at its start, so thumbnails are not drawn
    // again; just the area around them changes.
    m_background = color;
    // On a colour other than the window colour the captions use its complement: RGB(0, 0, 64)
    // gives text in RGB(255, 255, 191).
    m_textColor = color == GetSysColor(COLOR_WINDOW)
                      ? GetSysColor(COLOR_BTNTEXT)
                      : RGB(255 - GetRValue(color), 255 - GetGValue(color), 255 - GetBValue(color));
    if (m_hWnd != nullptr)
        Invalidate(FALSE);
    return previous;
}

void CFilmstripView::StopWorker() {
    if (!m_worker.IsStarted())
        return;
    {
        // The worker tests the flag under the same lock, so once this block ends it copies no
        // further tile. The lock must be released before Join: the worker needs it to reach its
        // end, and both threads would wait forever.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop.Cancel();
    }
    m_worker.Join();
}

void CFilmstripView::WaitForWorker() {
    (void)m_worker.Wait(); // without limit: WAIT_OBJECT_0 is the only answer
}

// Call only after StopWorker, since the worker writes to these stores. The tile entries and the
// header stay; OnSetPageSource replaces them under the lock.
void CFilmstripView::FreeTiles() {
    m_palette.DeleteObject();
    m_pixels.reset();
    m_paged.reset();
}

// Returns a copy made under the lock, as the worker may be writing the entry. An index out of
// range gives an entry of zeros, which looks the same as a page not drawn yet.
FilmstripTile CFilmstripView::GetTile(int index) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_tiles == nullptr || index < 0 || index >= m_pageCount)
        return {0, 0, 0};
    return m_tiles[index];
}

// Returns 0 or an error code as the message's result. The view keeps just the pointer to the
// source, which therefore must outlive the run.
LRESULT CFilmstripView::OnSetPageSource(WPARAM, LPARAM lParam) {
    auto* source = reinterpret_cast<CFilmstripPageSource*>(lParam);
    if (source == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The old run stops before any of its buffers goes.
    StopWorker();
    FreeTiles();
    const int bits = ScreenColorDepth();
    auto* old = reinterpret_cast<BITMAPINFOHEADER*>(m_header.get());
    // The header depends on the colour depth alone, so it is made again only when the screen's
    // depth has changed.
    if (old == nullptr || old->biBitCount != bits) {
        // Room for what follows the header: 8 bits need 4 << 8 = 1024 bytes for 256 colours, 16
        // bits need three masks of 4 bytes, and deeper formats need nothing.
        const size_t bytes = sizeof(BITMAPINFOHEADER) + (bits <= 8    ? (size_t{4} << bits)
                                                         : bits == 16 ? 12
                                                                      : 0);
        std::unique_ptr<uint8_t[]> header(new (std::nothrow) uint8_t[bytes]());
        if (header == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(header.get());
        h->biSize = sizeof(BITMAPINFOHEADER);
        h->biPlanes = 1;
        h->biBitCount = static_cast<WORD>(bits);
        h->biCompression = BI_RGB;
        if (bits <= 8) {
            (void)FillColorCubeTable(h); // a header of ours, at most 8 bits deep
        } else if (bits == 16) {
            // Without masks a 16-bit bitmap is read as 5-5-5; these describe 5-6-5, and
            // BI_BITFIELDS tells GDI to use them.
            static const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
            h->biCompression = BI_BITFIELDS;
            std::memcpy(header.get() + sizeof(BITMAPINFOHEADER), masks, sizeof masks);
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_header = std::move(header);
        m_headerBytes = bytes;
    }
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(m_header.get());
    if (bits <= 8)
        m_palette.Attach(CreateDibPalette(header));
    m_tileBytes = FilmstripTileBytes(bits);
    // Safe only after the old worker has been joined; a flag still set would end the new run
    // before its first page.
    m_stop.Reset();
    m_current = -1;
    m_source = source;
    const int count = std::max(0, source->GetPageCount());
    bool tilesMade = true;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The count is 0 while the entries are replaced and rises only when the new array exists,
        // so no index passes the check against a null array.
        m_pageCount = 0;
        m_tiles.reset();
        if (count > 0) {
            // The entries start zeroed, and a width of 0 makes DrawTile show just the frame and
            // caption until the page is ready.
            m_tiles.reset(new (std::nothrow) FilmstripTile[count]());
            tilesMade = m_tiles != nullptr;
        }
        if (tilesMade)
            m_pageCount = count;
    }
    // Scroll bars repaint tiles, which takes the lock: never under it.
    UpdateScrollBars();
    if (!tilesMade)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (count <= 0)
        return 0;
    // Multiplied in 64 bits, as many pages would overflow an int. A total above the limit, or a
    // block that cannot be allocated, leads to the paged buffer in temporary storage.
    const int64_t total = int64_t{count} * m_tileBytes;
    if (total <= FILMSTRIP_BLOCK_LIMIT)
        m_pixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total)]);
    if (m_pixels == nullptr) {
        m_paged.reset(new (std::nothrow) CPagedRowBuffer(GetAppTempStorage()));
        if (m_paged == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (!m_paged->Create(static_cast<int32_t>(m_tileBytes), count, FILMSTRIP_PAGED_WINDOW, 0)) {
            // The code is read before the reset below destroys the buffer that holds it.
            const uint32_t code =
                m_paged->lastError != 0 ? m_paged->lastError : ERROR_NOT_ENOUGH_MEMORY;
            m_paged.reset();
            std::lock_guard<std::mutex> hold(m_lock);
            m_pageCount = 0;
            return code;
        }
    }
    // The run is allocated on the heap because it outlives this call; WorkerProc takes it over and
    // frees it.
    auto* run = new (std::nothrow)
        WorkerRun{this,   m_hWnd,         count,         source,       m_tiles.get(),
                  header, m_pixels.get(), m_paged.get(), m_background, m_tileBytes};
    if (run == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    // A worker that cannot start renders in place.
    if (!m_worker.Start("orvx-filmstrip", THREAD_PRIORITY_BELOW_NORMAL, [run] { WorkerProc(run); }))
        WorkerProc(run);
    return 0;
}

DWORD CFilmstripView::WorkerProc(LPVOID parameter) {
    // Owns the run from here, so that each way out of the function frees it.
    std::unique_ptr<WorkerRun> run(static_cast<WorkerRun*>(parameter));
    CFilmstripView* view = run->view;
    if (run->source == nullptr || run->tiles == nullptr || run->header == nullptr ||
        (run->pixels == nullptr && run->paged == nullptr))
        return 0;
    // Each page is drawn outside the strip's lock, into a tile and header of the worker's own:
    // drawing takes the source's lock, which the user-interface thread holds while it paints
    // the strip (and so takes the strip's lock). The finished tile is copied in under the lock.
    std::vector<uint8_t> info;
    std::vector<uint8_t> tile;
    {
        // The private copy includes the colour table or masks that follow the header, hence
        // m_headerBytes and not the size of the structure.
        std::lock_guard<std::mutex> hold(view->m_lock);
        const auto* shared = reinterpret_cast<const uint8_t*>(run->header);
        info.assign(shared, shared + view->m_headerBytes);
    }
    tile.resize(static_cast<size_t>(run->tileBytes));
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    for (int i = 0; i < run->count; ++i) {
        {
            std::lock_guard<std::mutex> hold(view->m_lock);
            if (view->m_stop.IsCancelled())
                break;
        }
        // DrawPage leaves the size it really drew in the header, so the full square is offered
        // anew for each page.
        header->biWidth = FILMSTRIP_THUMB_SIZE;
        header->biHeight = FILMSTRIP_THUMB_SIZE;
        // Clears what the page before left in the tile.
        std::memset(tile.data(), 0, tile.size());
        uint32_t result =
            run->source->DrawPage(header, tile.data(), i, run->background, &view->m_stop);
        // A size outside the tile is a failed page: painting it would read past the tile.
        if (result == 0 && (header->biWidth < 1 || header->biWidth > 96 || header->biHeight < 1 ||
                            header->biHeight > 96))
            result = ERR_GENERAL;
        // A size of zero marks the page as failed: DrawTile then leaves the picture out, and the
        // run goes on with the next page.
        if (result != 0)
            header->biWidth = header->biHeight = 0;
        {
            std::lock_guard<std::mutex> hold(view->m_lock);
            // Tested again because StopWorker may have run during the long unlocked drawing; the
            // finished tile is then dropped.
            if (view->m_stop.IsCancelled())
                break;
            uint8_t* pixels;
            if (run->paged != nullptr) {
                int32_t rows = 1;
                uint8_t** row = run->paged->LockRows(i, &rows, ROWLOCK_WRITE);
                // When the paged buffer cannot supply the row, the whole run ends and the
                // remaining tiles stay without a picture.
                if (row == nullptr)
                    break;
                pixels = *row;
            } else {
                pixels = run->pixels + i * run->tileBytes;
            }
            std::memcpy(pixels, tile.data(), tile.size());
            std::memcpy(run->header, info.data(), info.size());
            if (run->paged != nullptr)
                run->paged->dirty = 1;
            // Written after the pixels and under the same hold of the lock, so a painter never
            // finds a size whose pixels are not there yet.
            run->tiles[i] = {0, header->biWidth, header->biHeight};
        }
        // The messages below are posted, not sent: the user-interface thread may be waiting in
        // Join, and a send would wait for that thread in turn. Index -1 follows the last page,
        // also when the run was cut short.
        if (result == ERR_CANCELLED)
            break;
        ::PostMessage(run->window, UM_TILE_READY, static_cast<WPARAM>(i), 0);
    }
    ::PostMessage(run->window, UM_TILE_READY, static_cast<WPARAM>(-1), 0);
    return 0;
}

LRESULT CFilmstripView::OnTileReady(WPARAM wParam, LPARAM) {
    // Through intptr_t the value posted for the end of the run comes back as -1. A message left
    // from an earlier run does no harm: TileRect refuses an index past the new count, and any
    // other just causes a repaint.
    const int index = static_cast<int>(static_cast<intptr_t>(wParam));
    RECT tile;
    if (index != -1 && TileRect(index, &tile)) {
        RECT client, visible;
        GetClientRect(&client);
        if (IntersectRect(&visible, &tile, &client))
            InvalidateRect(&visible, TRUE);
    }
    return 0;
}

int CFilmstripView::GetTileHeight() {
    // A negative height means not measured yet. The caption's height is taken once from the
    // window's text metrics and kept; with a tile width of 100 and a caption of 16, a tile is 118
    // high.
    if (m_captionHeight < 0) {
        m_captionHeight = 0;
        if (m_hWnd != nullptr) {
            CClientDC dc(this);
            SIZE size = {0, 0};
            if (GetTextExtentPoint32(dc.m_hDC, "Pg", 2, &size))
                m_captionHeight = size.cy;
        }
    }
    return m_captionHeight > 0 ? FILMSTRIP_TILE_WIDTH + 2 + m_captionHeight : FILMSTRIP_TILE_WIDTH;
}

int CFilmstripView::CenteringOffset() {
    RECT client;
    GetClientRect(&client);
    // The column is centred in a wider client area; in a narrower one it starts at 0 and scrolls
    // sideways.
    return client.right > FILMSTRIP_TILE_WIDTH ? (client.right - FILMSTRIP_TILE_WIDTH) / 2 : 0;
}

// Gives client coordinates, with the scroll positions already taken off. The refusal of a bad
// index lets callers pass an m_current of -1 without a test of their own.
bool CFilmstripView::TileRect(int index, RECT* rect) {
    if (index < 0 || index >= m_pageCount)
        return false;
    const int height = GetTileHeight();
    const int x = CenteringOffset() - GetScrollPos(SB_HORZ);
    const int y = index * height - GetScrollPos(SB_VERT);
    *rect = {x, y, x + FILMSTRIP_TILE_WIDTH, y + height};
    return true;
}

// The reverse of TileRect, with -1 for a point beside or below the tiles. With tiles 118 high and
// a scroll position of 200, y = 50 is content row 250, which is tile 2. The caption counts as part
// of its tile.
int CFilmstripView::HitTest(POINT point) {
    const int x = point.x + GetScrollPos(SB_HORZ);
    const int64_t y = int64_t{point.y} + GetScrollPos(SB_VERT);
    const int offset = CenteringOffset();
    const int height = GetTileHeight();
    if (x < offset || x >= offset + FILMSTRIP_TILE_WIDTH || y < 0 ||
        y >= int64_t{m_pageCount} * height)
        return -1;
    return static_cast<int>(y / height);
}

void CFilmstripView::UpdateScrollBars() {
    // Showing or hiding a bar changes the client area and sends WM_SIZE, which comes back here
    // through OnSize; the guard stops that recursion.
    if (m_layoutGuard || m_hWnd == nullptr)
        return;
    m_layoutGuard = true;
    const int tileHeight = GetTileHeight();
    const int64_t contentHeight64 = int64_t{m_pageCount} * tileHeight;
    // Scroll bars count in int, so the height is capped there; the product before it needs 64
    // bits.
    const int contentHeight = static_cast<int>(std::min<int64_t>(contentHeight64, INT32_MAX));
    const int contentWidth = FILMSTRIP_TILE_WIDTH;
    const int oldX = GetScrollPos(SB_HORZ), oldY = GetScrollPos(SB_VERT);
    RECT window;
    GetWindowRect(&window);
    // Starts from the window's outer size, which does not change with the bars, so the decision
    // does not depend on which of them are showing now.
    int cw = window.right - window.left, ch = window.bottom - window.top;
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    bool needH = false, needV = false;
    if (cw > barWidth && ch > barHeight) {
        if (cw < contentWidth) {
            needH = true;
            ch -= barHeight;
        }
        // One bar can make the other necessary. A window of 110 by 200 with bars of 17 and content
        // of 100 by 300 needs the vertical bar; that leaves 93 of width, so the horizontal bar
        // comes too and the height falls to 183.
        if (ch < contentHeight) {
            needV = true;
            cw -= barWidth;
            if (!needH && cw < contentWidth) {
                needH = true;
                ch -= barHeight;
            }
        }
    }
    auto setBar = [&](int bar, bool needed, int content, int client, int old) {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        if (needed) {
            // The range is inclusive, hence content - 1. The old position is kept as far as the
            // new range allows: content of 300 with 183 visible ends at 117.
            info.nMax = content - 1;
            info.nPage = static_cast<UINT>(client);
            info.nPos = std::clamp(old, 0, std::max(0, content - client));
        }
        SetScrollInfo(bar, &info, TRUE);
        ShowScrollBar(m_hWnd, bar, needed);
    };
    setBar(SB_HORZ, needH, contentWidth, cw, oldX);
    setBar(SB_VERT, needV, contentHeight, ch, oldY);
    RECT client;
    GetClientRect(&client);
    // Rounded up so that a partly visible tile counts: a client height of 300 with tiles of 118
    // gives 3. At least 1, so that Page Up and Page Down move.
    m_tilesPerPage = std::max(1, (client.bottom + tileHeight - 1) / tileHeight);
    m_layoutGuard = false;
    Invalidate(TRUE);
    UpdateWindow();
}

void CFilmstripView::OnSize(UINT, int, int) {
    UpdateScrollBars();
}

void CFilmstripView::OnDestroy() {
    // The worker posts to this window's handle, so it must have ended before the window is gone.
    StopWorker();
    CWnd::OnDestroy();
}

BOOL CFilmstripView::OnEraseBkgnd(CDC*) {
    // Claims the erasing as done: OnPaint fills the background itself, and erasing first would
    // flicker.
    return TRUE;
}

UINT CFilmstripView::OnGetDlgCode() {
    // Keeps the arrow keys for OnKeyDown when the strip is in a dialog, which would otherwise use
    // them to move the focus.
    return DLGC_WANTARROWS;
}

void CFilmstripView::DrawTile(HDC dc, int index, const RECT& tile) {
    // Held until the tile is drawn, because the worker may be writing the same pixels, header or
    // paged buffer. Nothing called from here may take m_lock again: the mutex is not recursive.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_tiles == nullptr || index >= m_pageCount)
        return;
    const FilmstripTile stored = m_tiles[index];
    // The bit for the current tile is added for this painting alone; m_current is where that state
    // is kept.
    const uint32_t flags = stored.flags | (index == m_current ? 0x1u : 0u);
    const bool selected = (flags & FILMSTRIP_TILE_SELECTED) != 0;
    const COLORREF frame = m_hasFocus ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_BTNFACE);
    const RECT square = {tile.left, tile.top, tile.left + 100, tile.top + 100};
    // A border of 2 on each side of the 100 pixel square leaves 96 by 96 for the picture.
    const RECT box = {square.left + 2, square.top + 2, square.right - 2, square.bottom - 2};
    CDC wrapper;
    wrapper.m_hDC = dc;
    if (selected) {
        FillRectExcept(&wrapper, &square, &box, frame);
    } else {
        const RECT outline = {box.left - 1, box.top - 1, box.right + 1, box.bottom + 1};
        CBrush brush(GetSysColor(COLOR_BTNSHADOW));
        FrameRect(dc, &outline, brush.GetSafeHandle());
    }
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(m_header.get());
    if (header != nullptr && stored.width > 0 && stored.height > 0) {
        const uint8_t* pixels = nullptr;
        if (m_paged != nullptr) {
            int32_t rows = 1;
            uint8_t** row = m_paged->LockRows(index, &rows, ROWLOCK_LOAD);
            pixels = row != nullptr ? *row : nullptr;
        } else if (m_pixels != nullptr) {
            pixels = m_pixels.get() + index * m_tileBytes;
        }
        if (pixels != nullptr) {
            // The header is shared by all tiles, so this tile's size goes into a copy and the
            // shared one keeps its own.
            std::vector<uint8_t> info(m_header.get(), m_header.get() + m_headerBytes);
            auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
            h->biWidth = stored.width;
            h->biHeight = stored.height;
            // Drawn at its own size and centred in the box: a picture of 96 by 64 is moved down by
            // (96 - 64) / 2 = 16 and not sideways.
            SetDIBitsToDevice(dc, box.left + (96 - stored.width) / 2,
                              box.top + (96 - stored.height) / 2, stored.width, stored.height, 0, 0,
                              0, stored.height, pixels,
                              reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
        }
    }
    if (m_captionHeight > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "Page %d", index + 1);
        RECT caption = {tile.left + 2, tile.bottom - 2 - m_captionHeight, tile.right - 2,
                        tile.bottom - 2};
        const UINT format = DT_SINGLELINE | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
        if (flags & 0x3) {
            SIZE extent = {0, 0};
            GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &extent);
            // The mark hugs the text and not the whole caption: text 40 wide in a caption of 96 is
            // shifted by 28. Text wider than the caption is limited to it, and DrawText ends it
            // with an ellipsis.
            const int width = std::min<int>(extent.cx, caption.right - caption.left);
            const int shift =
                std::max(0, (static_cast<int>(caption.right - caption.left) - width) / 2);
            RECT mark = {caption.left + shift, caption.top, caption.left + shift + width,
                         caption.bottom};
            if (selected)
                ::FillSolidRect(dc, &mark, frame);
            if (flags & 0x1) {
                // One pixel larger on each side, so that the dotted frame of the current tile lies
                // around the selection's fill.
                RECT dotted = {mark.left - 1, mark.top - 1, mark.right + 1, mark.bottom + 1};
                DrawHalftoneFrame(dc, &dotted, frame, GetSysColor(COLOR_INFOBK));
            }
        }
        SetTextColor(dc, m_textColor);
        DrawText(dc, text, -1, &caption, format);
    }
}

void CFilmstripView::OnPaint() {
    CPaintDC paint(this);
    RECT update = paint.m_ps.rcPaint;
    RECT client;
    GetClientRect(&client);
    if (IsRectEmpty(&update))
        update = client;
    COffscreenDC dc(&paint, client.right, client.bottom, &update);
    // Without an offscreen bitmap the strip is painted straight to the window.
    HDC target = dc.IsActive() ? dc.m_hDC : paint.m_hDC;
    // Only depths up to 8 bits have a palette; it must be realized before anything is drawn with
    // its colours.
    if (m_palette.GetSafeHandle() != nullptr) {
        SelectPalette(target, m_palette.GetSafeHandle(), FALSE);
        RealizePalette(target);
    }
    ::FillSolidRect(target, &update, m_background);
    SetBkMode(target, TRANSPARENT);
    const int tileHeight = GetTileHeight();
    for (int i = 0; i < m_pageCount; ++i) {
        RECT tile;
        // The tiles run from top to bottom, so the first one below the update area ends the loop;
        // those above it are passed over by the test that follows.
        if (!TileRect(i, &tile) || tile.top >= update.bottom)
            break;
        if (tile.right > update.left && tile.bottom > update.top)
            DrawTile(target, i, tile);
    }
    (void)tileHeight;
}

// Makes index the only selected tile. The result tells just whether that tile was newly selected,
// not whether others lost their selection.
BOOL CFilmstripView::SelectTile(int index) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_tiles != nullptr && index >= 0 && index < m_pageCount &&
            !(m_tiles[index].flags & FILMSTRIP_TILE_SELECTED)) {
            m_tiles[index].flags |= FILMSTRIP_TILE_SELECTED;
            changed = true;
        }
    }
    // The invalidation happens after the lock is released, so that no window call runs under it.
    if (changed) {
        RECT tile;
        if (TileRect(index, &tile))
            InvalidateRect(&tile, FALSE);
    }
    const int before = m_pageCount;
    DeselectRange(0, index - 1);
    DeselectRange(index + 1, before - 1);
    return changed;
}

void CFilmstripView::DeselectRange(int first, int last) {
    // The bounds are clamped, so SelectTile can pass ranges such as 0 to -1 for the first tile,
    // and nothing happens. The lock is taken for one tile at a time, which lets the worker in
    // between.
    for (int i = std::max(first, 0); i <= last && i < m_pageCount; ++i) {
        bool changed = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_tiles != nullptr && (m_tiles[i].flags & FILMSTRIP_TILE_SELECTED)) {
                m_tiles[i].flags &= ~FILMSTRIP_TILE_SELECTED;
                changed = true;
            }
        }
        RECT tile;
        if (changed && TileRect(i, &tile))
            InvalidateRect(&tile, FALSE);
    }
}

void CFilmstripView::OnLButtonDown(UINT, CPoint point) {
    const int index = HitTest(point);
    bool changed = false;
    if (index < 0) {
        // A click beside the tiles clears the selection but leaves the current tile, and reports
        // nothing.
        DeselectRange(0, m_pageCount - 1);
    } else {
        changed = SelectTile(index);
        if (index != m_current) {
            RECT old;
            if (TileRect(m_current, &old))
                InvalidateRect(&old, FALSE);
            // Set before the callback, so that a handler that asks the view finds the new tile.
            m_current = index;
            changed = true;
            if (m_notify != nullptr)
                m_notify(m_hWnd, FILMSTRIP_NOTIFY_CURRENT, index, m_user);
        }
    }
    // Taking the focus repaints the strip through OnSetFocus, so the explicit update is needed
    // only when the focus was here already.
    if (!m_hasFocus)
        SetFocus();
    else if (changed)
        UpdateWindow();
}

void CFilmstripView::OnLButtonDblClk(UINT, CPoint point) {
    // Windows sends the button-down message of the first click before this one, so the tile is
    // already selected and current.
    const int index = HitTest(point);
    if (index >= 0 && m_notify != nullptr)
        m_notify(m_hWnd, FILMSTRIP_NOTIFY_DBLCLK, index, m_user);
}

// Returns TRUE when it scrolled, and then the strip has been repainted already; MoveTo relies on
// that.
BOOL CFilmstripView::EnsureVisible(int index) {
    RECT tile;
    if (!TileRect(index, &tile))
        return FALSE;
    RECT client;
    GetClientRect(&client);
    // Both rectangles in window coordinates: the view is the client area.
    auto amount = [](int viewNear, int viewFar, int tileNear, int tileFar) {
        // A tile that fits and starts inside the view moves only by what sticks out at the far
        // end: view 0 to 300, tile 236 to 354 gives 54. One that starts before the view, or is
        // larger than it, is aligned at its near edge: a tile at -50 gives -50.
        if (viewFar - viewNear >= tileFar - tileNear && tileNear >= viewNear)
            return std::max(0, tileFar - viewFar);
        return tileNear - viewNear;
    };
    const int dx = amount(client.left, client.right, tile.left, tile.right);
    const int dy = amount(client.top, client.bottom, tile.top, tile.bottom);
    if (dx == 0 && dy == 0)
        return FALSE;
    if (dx != 0)
        SetScrollPos(SB_HORZ, GetScrollPos(SB_HORZ) + dx);
    if (dy != 0)
        SetScrollPos(SB_VERT, GetScrollPos(SB_VERT) + dy);
    Invalidate(FALSE);
    UpdateWindow();
    return TRUE;
}

// What a click does, for the keyboard, with scrolling added. The target must be a valid index;
// OnKeyDown keeps it between 0 and the last page.
void CFilmstripView::MoveTo(int target) {
    bool changed = SelectTile(target);
    if (target != m_current) {
        RECT old;
        if (TileRect(m_current, &old))
            InvalidateRect(&old, FALSE);
        m_current = target;
        changed = true;
        if (m_notify != nullptr)
            m_notify(m_hWnd, FILMSTRIP_NOTIFY_CURRENT, target, m_user);
    }
    // EnsureVisible repaints by itself when it scrolls, so the update here covers the other case.
    if (!EnsureVisible(target) && changed)
        UpdateWindow();
}

void CFilmstripView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // With no pages there is no valid target, and last would be -1.
    if (m_pageCount <= 0) {
        CWnd::OnKeyDown(key, repeat, flags);
        return;
    }
    const int last = m_pageCount - 1;
    int target;
    switch (key) {
    case VK_RETURN:
        if (m_current >= 0 && m_notify != nullptr)
            m_notify(m_hWnd, FILMSTRIP_NOTIFY_ENTER, m_current, m_user);
        return;
    case VK_SPACE:
        if (m_current >= 0) {
            {
                // Toggles the current tile alone and sends no notification; the next MoveTo leaves
                // just its target selected. The lock is needed because the worker writes the same
                // entries.
                std::lock_guard<std::mutex> hold(m_lock);
                m_tiles[m_current].flags ^= FILMSTRIP_TILE_SELECTED;
            }
            RECT tile;
            if (TileRect(m_current, &tile))
                InvalidateRect(&tile, FALSE);
        }
        return;
    case VK_PRIOR:
        target = std::max(0, m_current - m_tilesPerPage);
        break;
    case VK_NEXT:
        // With no current tile, counting starts at 0 and not at -1: with 3 tiles to a page the
        // first Page Down goes to tile 3.
        target = std::min(last, std::max(m_current, 0) + m_tilesPerPage);
        break;
    case VK_END:
        target = last;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_LEFT:
    case VK_UP:
        target = std::max(0, m_current - 1);
        break;
    case VK_RIGHT:
    case VK_DOWN:
        // From an m_current of -1 this gives the first tile.
        target = std::min(last, m_current + 1);
        break;
    default:
        CWnd::OnKeyDown(key, repeat, flags);
        return;
    }
    MoveTo(target);
}

BOOL CFilmstripView::OnMouseWheel(UINT flags, short delta, CPoint) {
    // FALSE reports the message as not handled when Shift or Ctrl is held.
    if (flags & (MK_SHIFT | MK_CONTROL))
        return FALSE;
    // Turning the wheel the other way drops what was gathered, so that the new direction responds
    // at once.
    if ((m_wheel > 0 && delta < 0) || (m_wheel < 0 && delta > 0))
        m_wheel = 0;
    m_wheel += delta;
    // A message scrolls by one line at most and the rest stays: a delta of 150 scrolls once and
    // leaves 30.
    if (m_wheel > 119 || m_wheel < -119) {
        SendMessage(WM_VSCROLL, m_wheel < 0 ? SB_LINEDOWN : SB_LINEUP, 0);
        m_wheel += m_wheel < 0 ? 120 : -120;
    }
    return TRUE;
}

void CFilmstripView::ScrollBy(int bar, UINT code, UINT position) {
    const DWORD style = GetStyle();
    // A bar that UpdateScrollBars has hidden means the content fits that way, so the code is
    // ignored.
    if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)))
        return;
    SCROLLINFO info;
    GetScrollInfo(bar, &info);
    // A line step is the height of a caption, or a single pixel when captions have no height.
    const int line = m_captionHeight > 0 ? m_captionHeight : 1;
    int pos = info.nPos;
    switch (code) {
    case SB_LINEUP:
        pos -= line;
        break;
    case SB_LINEDOWN:
        pos += line;
        break;
    case SB_PAGEUP:
        pos -= static_cast<int>(info.nPage);
        break;
    case SB_PAGEDOWN:
        pos += static_cast<int>(info.nPage);
        break;
    case SB_THUMBTRACK:
        // The position in the message has only 16 bits, while nTrackPos carries the full value
        // that a long strip needs; the message serves when nTrackPos is 0.
        pos = info.nTrackPos != 0 ? info.nTrackPos : static_cast<int>(position);
        break;
    case SB_TOP:
        pos = 0;
        break;
    case SB_BOTTOM:
        pos = info.nMax;
        break;
    default:
        return;
    }
    // The same limit as in UpdateScrollBars: nMax 299 and a page of 183 give 117. SB_BOTTOM aims
    // at nMax and relies on this to stop with the last tile at the bottom.
    pos = std::clamp(pos, 0, std::max(0, info.nMax - static_cast<int>(info.nPage) + 1));
    if (pos != info.nPos) {
        SetScrollPos(bar, pos);
        Invalidate(FALSE);
        UpdateWindow();
    }
}

void CFilmstripView::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    // A null pointer means the window's own bar, also for the message that OnMouseWheel sends;
    // messages from scroll bar controls are ignored.
    if (scrollBar == nullptr)
        ScrollBy(SB_VERT, code, position);
}

void CFilmstripView::OnHScroll(UINT code, UINT position, CWnd* scrollBar) {
    if (scrollBar == nullptr)
        ScrollBy(SB_HORZ, code, position);
}

void CFilmstripView::OnSetFocus(CWnd*) {
    if (m_hasFocus)
        return;
    // Set before the repaint, since DrawTile picks the frame colour of the selected tiles by it.
    m_hasFocus = true;
    Invalidate(FALSE);
    UpdateWindow();
}

void CFilmstripView::OnKillFocus(CWnd*) {
    // The selection stays visible without the focus, but in the button face colour, which needs a
    // repaint.
    m_hasFocus = false;
    Invalidate(FALSE);
    UpdateWindow();
}
