/*
 * Shows the entries of item enumerators as a scrolling grid and keeps it in step with a worker
 * thread. SetSources restarts the worker, timer ticks append entries in FillFromSources,
 * SortNewItems orders each finished run, and UpdateLayout turns the count into columns and scroll
 * ranges. Painting and the worker meet in m_worker: DrawCell asks for a picture by setting the
 * priority entry, and the worker stores one in a slot and posts the index back. The list and the
 * worker's counters are guarded by m_worker.lock, which is not recursive, so layout and message
 * sending happen outside it.
 */
#include "browser/ui/ThumbnailWnd.h"

#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "browser/ui/Thumbnails.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ui/DialogHelpers.h"
#include "core/ui/GdiHelpers.h"
#include "platform/framework/Dc.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinThread.h"
#include "processing/ColorValue.h"

#include <QWidget>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr char kClassName[] = "OrvxThumbnails";
constexpr UINT kTickInterval = 150;
// In milliseconds, like the interval above: a tick that stops just past 99 ms leaves about a third
// of the 150 ms period for input and painting.
constexpr DWORD kTickLength = 99;

void RegisterThumbnailClass() {
    static bool registered = false;
    if (registered)
        return;
    WNDCLASS windowClass = {};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = DefWindowProc;
    windowClass.lpszClassName = kClassName;
    // The flag stays false after a failed registration, so the next Create tries again.
    registered = RegisterClass(&windowClass) != 0;
}

// Fills the band between the outer and the inner rectangle.
void FillRectFrame(CDC& dc, const RECT& outer, const RECT& inner, COLORREF color) {
    // The top and bottom bands take the full width and the side bands only the inner height, so no
    // pixel is filled twice. The inner rectangle must lie inside the outer one, and its pixels are
    // left alone.
    dc.FillSolidRect(outer.left, outer.top, outer.right - outer.left, inner.top - outer.top, color);
    dc.FillSolidRect(outer.left, inner.top, inner.left - outer.left, inner.bottom - inner.top,
                     color);
    dc.FillSolidRect(inner.right, inner.top, outer.right - inner.right, inner.bottom - inner.top,
                     color);
    dc.FillSolidRect(outer.left, inner.bottom, outer.right - outer.left,
                     outer.bottom - inner.bottom, color);
}

} // namespace

IMPLEMENT_DYNAMIC(CThumbnailWnd, CWnd)

BEGIN_MESSAGE_MAP(CThumbnailWnd, CWnd)
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_KEYDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_MOUSEWHEEL()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_MESSAGE(UM_THUMBNAILS_READY, OnThumbnailsReady)
ON_MESSAGE(WM_QUERYNEWPALETTE, OnQueryNewPalette)
ON_MESSAGE(WM_PALETTECHANGED, OnPaletteChanged)
END_MESSAGE_MAP()

CThumbnailWnd::~CThumbnailWnd() {
    // The worker opens streams through the sources and writes into the slot buffer, so it has to
    // be finished before either is given up.
    StopWorker();
    DropOffscreen();
    for (CItemEnumerator* source : m_sources)
        source->Release();
    CloseIconCacheFile(&m_worker);
}

// Builds the parts in order of need: image lists and font first, then the slot file, whose depth
// decides the background colour and the palette, then the window. The worker is only given its
// window handle here; it starts in SetSources.
BOOL CThumbnailWnd::Create(CWnd* parent, UINT id) {
    if (m_hWnd != nullptr)
        return TRUE;
    m_large = GetSystemImageList(FALSE);
    m_small = GetSystemImageList(TRUE);
    if (m_large == nullptr || m_small == nullptr)
        return FALSE;
    int width = 0, height = 0;
    // If the size cannot be read, the defaults of 32 and 16 pixels from the class stay in force.
    if (ImageList_GetIconSize(m_large, &width, &height))
        m_largeSize = SIZE{width, height};
    if (ImageList_GetIconSize(m_small, &width, &height))
        m_smallSize = SIZE{width, height};
    // The labels are in the status bar's font; without the metrics the stock GUI font serves.
    NONCLIENTMETRICS metrics = {};
    metrics.cbSize = sizeof metrics;
    if (m_font.GetSafeHandle() == nullptr &&
        SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        m_font.Attach(CreateFontIndirect(&metrics.lfStatusFont));
    if (m_font.GetSafeHandle() == nullptr)
        m_font.Attach(GetStockObject(DEFAULT_GUI_FONT)); // deleting a stock object does nothing
    if (!CreateIconCacheFile(&m_worker, kThumbnailBoxSize, kThumbnailBoxSize))
        return FALSE;
    RegisterThumbnailClass();
    if (!CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0, 0, 0,
                  parent != nullptr ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)))) {
        // Closing the file here leaves the worker without slots or buffer, so a later Create
        // begins afresh.
        CloseIconCacheFile(&m_worker);
        return FALSE;
    }
    // The slots have the screen's depth: a palette display gets the button face and the slots'
    // colour cube as its palette.
    m_background = m_worker.slotDepth > 8 ? OffsetColor(GetSysColor(COLOR_WINDOW), -15)
                                          : GetSysColor(COLOR_BTNFACE);
    // The slot header carries its colour table directly behind it, so the palette holds the same
    // colours as the stored pictures.
    if (m_worker.slotDepth <= 8 && m_worker.slotHeader.size() >= sizeof(BITMAPINFOHEADER))
        m_palette.Attach(CreateDibPalette(
            reinterpret_cast<const BITMAPINFOHEADER*>(m_worker.slotHeader.data())));
    {
        // Measured with a capital and a descender in the label font. Should the measurement fail,
        // the height keeps its default of 8, and the cell height and the scrolling step follow
        // from that.
        CClientDC dc(this);
        HGDIOBJ old = ::SelectObject(dc, m_font);
        SIZE text = {};
        if (GetTextExtentPoint32(dc, "Ag", 2, &text) && text.cy > 0)
            m_labelHeight = text.cy;
        ::SelectObject(dc, old);
    }
    m_worker.window = m_hWnd;
    m_worker.background = m_background;
    m_tip.Create(this, TTS_ALWAYSTIP);
    return TRUE;
}

// Gives 0 when the bar has no information, so cells are then placed as if unscrolled.
int CThumbnailWnd::ScrollPosition(int bar) const {
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    return ::GetScrollInfo(m_hWnd, bar, &info) ? info.nPos : 0;
}

// The width is the thumbnail box plus one small icon's width, half of it on either side of the
// label, plus a 2-pixel frame left and right; the other operand of the maximum takes over for a
// small box. The height adds up the strip, the box and the label with 8 pixels of spacing: 2 above
// the strip, 2 below it, 2 above the label and 2 below. DrawCell relies on these same distances.
SIZE CThumbnailWnd::CellSize() const {
    int s = m_smallSize.cx;
    int t = std::max<int>(m_smallSize.cy, kStrip);
    int width = s + std::max(kThumbnailBoxSize, s + 2 * kStrip + 4) + 4;
    int height = m_labelHeight + kThumbnailBoxSize + t + 8;
    return SIZE{width, height};
}

// Two thirds of a cell are added before dividing, so a column that nearly fits is still taken and
// the grid scrolls sideways. With a client width of 500 and cells of 120, (500 + 80) / 128 gives 4
// columns, although they need 4 * 128 + 8 = 520 pixels. The result is at least 1, which keeps the
// divisions by m_columns valid, and never exceeds the count of a list that has entries.
int CThumbnailWnd::ColumnsFor(int clientWidth, int cellWidth, int count) {
    int columns = (clientWidth + cellWidth * 2 / 3) / (cellWidth + kGap);
    return std::clamp(columns, 1, std::max(count, 1));
}

// Takes the lock itself, so a caller that already holds it, such as the painting loop, must read
// the size directly.
int CThumbnailWnd::GetEntryCount() {
    std::lock_guard<std::mutex> guard(m_worker.lock);
    return static_cast<int>(m_worker.items.size());
}

RECT CThumbnailWnd::CellRect(int index) const {
    SIZE cell = CellSize();
    int column = index % m_columns;
    int row = index / m_columns;
    int x = kGap + column * (cell.cx + kGap) - ScrollPosition(SB_HORZ);
    int y = kGap + row * (cell.cy + kGap) - ScrollPosition(SB_VERT);
    return RECT{x, y, x + cell.cx, y + cell.cy};
}

int CThumbnailWnd::HitTestCell(int x, int y) const {
    SIZE cell = CellSize();
    x += ScrollPosition(SB_HORZ) - kGap;
    y += ScrollPosition(SB_VERT) - kGap;
    // Checked before dividing, because integer division rounds towards zero and would put a point
    // in the left or top margin into column or row 0.
    if (x < 0 || y < 0)
        return -1;
    int column = x / (cell.cx + kGap);
    int row = y / (cell.cy + kGap);
    // Each column repeats every cell.cx + kGap pixels: with cells 120 wide, remainders 0 to 119
    // are in the cell and 120 to 127 in the gap to its right. The column test keeps a point right
    // of the grid from being taken for an entry of the next row.
    if (x % (cell.cx + kGap) >= cell.cx || y % (cell.cy + kGap) >= cell.cy || column >= m_columns)
        return -1;
    int index = row * m_columns + column;
    return index < static_cast<int>(m_worker.items.size()) ? index : -1;
}

// Cancels and then waits for the thread. It must not be called with the worker's lock held, since
// the worker takes that lock while it winds up.
void CThumbnailWnd::StopWorker() {
    StopThumbnailWorkerThread(&m_worker);
    m_worker.running = false;
}

// Expects a stopped worker: the fields below are reset without the lock, before the new thread can
// read them.
void CThumbnailWnd::StartWorker() {
    if (!m_timer)
        m_timer = SetTimer(kReadTimer, kTickInterval) != 0;
    m_worker.background = m_background;
    m_worker.pending = 0;
    m_worker.listingDone = false;
    m_worker.restart = false;
    m_worker.priority = -1;
    m_worker.lastChosen = -1;
    // Entries already present count as laid out, so SortNewItems(false) touches only what is read
    // from now on.
    m_worker.laidOut = static_cast<int>(m_worker.items.size());
    // A worker that cannot start leaves the cells without pictures; the running flag says so.
    (void)StartThumbnailWorkerThread(&m_worker);
    // Without a timer no tick would ever read the sources, so the whole listing is read here in
    // one go.
    if (!m_timer)
        FillFromSources(true);
}

// Ownership depends on where it fails: with a null array or a count below 1 nothing is released,
// while without a window the references are released before returning FALSE. Null entries in the
// array are skipped.
BOOL CThumbnailWnd::SetSources(CItemEnumerator** sources, int count) {
    if (sources == nullptr || count < 1)
        return FALSE;
    if (m_hWnd == nullptr) {
        for (int i = 0; i < count; ++i)
            if (sources[i] != nullptr)
                sources[i]->Release();
        return FALSE;
    }
    // The stop comes first because the entries point at their sources and the worker may be
    // reading through them. Once it has returned, the list can be cleared without the lock.
    StopWorker();
    SendMessage(WM_SETREDRAW, FALSE);
    for (CItemEnumerator* source : m_sources)
        source->Release();
    m_sources.clear();
    m_worker.items.clear();
    // With both counts at zero the new pictures overwrite the old slots from the start; the buffer
    // and the file themselves are kept.
    m_worker.slotsInMemory = 0;
    m_worker.slotsInFile = 0;
    m_folderGroup = 0;
    m_sourceIndex = 0;
    for (int i = 0; i < count; ++i)
        if (sources[i] != nullptr)
            m_sources.push_back(sources[i]);
    StartWorker();
    SendMessage(WM_SETREDRAW, TRUE);
    UpdateLayout();
    return TRUE;
}

// The position lives in m_sourceIndex and in the enumerators, so a call that stops early is
// continued by the next tick. Entries read in an unfinished run stay in reading order and outside
// the layout until SortNewItems takes them in.
void CThumbnailWnd::FillFromSources(bool toTheEnd) {
    DWORD started = GetTickCount();
    int read = 0;
    bool newItems = false;
    while (m_sourceIndex < m_sources.size()) {
        const char* path = nullptr;
        int32_t nameOffset = 0;
        int32_t folderStarted = 0;
        ItemFindData found = {};
        CItemEnumerator* source = m_sources[m_sourceIndex];
        // Any result other than S_OK, a failure included, ends this source. Its entries are sorted
        // before the next source adds its own, so sources are never mixed.
        if (source->Next(&path, &nameOffset, &found, &folderStarted) != S_OK) {
            ++m_sourceIndex;
            SortNewItems(false);
            continue;
        }
        // The entry just read is not in the list yet, so this sort covers only the entries before
        // it and each folder keeps its own block.
        if (folderStarted && newItems) {
            ++m_folderGroup;
            SortNewItems(false);
        }
        const char* name = path + nameOffset;
        if ((found.findData.dwFileAttributes & g_listFlags) != 0 || std::strcmp(name, ".") == 0 ||
            std::strcmp(name, "..") == 0)
            continue;
        std::unique_ptr<ThumbnailItem> item =
            NewThumbnailItem(source, path, nameOffset, found, m_folderGroup);
        if (item == nullptr)
            return;
        {
            // The entry and its count go in under one lock, because the worker picks nothing while
            // pending is 0.
            std::lock_guard<std::mutex> guard(m_worker.lock);
            m_worker.items.push_back(std::move(item));
            ++m_worker.pending;
        }
        newItems = true;
        // The clock is looked at after every 100th entry added, so a tick can overrun its limit by
        // the time those entries take.
        if (!toTheEnd && ++read % 100 == 0 && GetTickCount() - started > kTickLength)
            return;
    }
    if (m_timer) {
        KillTimer(kReadTimer);
        m_timer = false;
    }
    std::lock_guard<std::mutex> guard(m_worker.lock);
    // Set only when every source is used up: a worker that finds nothing to choose ends its run on
    // seeing this flag, whereas without it the worker pauses and looks again.
    m_worker.listingDone = true;
}

// Sorts the entries from laidOut onwards, or the whole list, then counts them as laid out. Only
// the owning pointers move, so an entry the worker is busy with stays valid and its index is
// looked up again afterwards.
void CThumbnailWnd::SortNewItems(bool all) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(m_worker.lock);
        auto first = m_worker.items.begin() +
                     (all ? 0 : std::min<size_t>(m_worker.laidOut, m_worker.items.size()));
        if (m_worker.items.end() - first > 1) {
            // Folders first, then names ignoring case, then times and sizes.
            std::stable_sort(first, m_worker.items.end(),
                             [](const std::unique_ptr<ThumbnailItem>& a,
                                const std::unique_ptr<ThumbnailItem>& b) {
                                 bool folderA = (a->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                                 bool folderB = (b->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                                 if (folderA != folderB)
                                     return folderA;
                                 int order = strcasecmp(a->path.c_str() + a->nameOffset,
                                                        b->path.c_str() + b->nameOffset);
                                 if (order != 0)
                                     return order < 0;
                                 if (a->lastWriteTime != b->lastWriteTime)
                                     return a->lastWriteTime < b->lastWriteTime;
                                 return a->size < b->size;
                             });
            // Indexes have shifted, so the worker's last chosen position means nothing now; this
            // makes it search from the start again.
            m_worker.restart = true;
        }
        changed = static_cast<int>(m_worker.items.size()) != m_worker.laidOut;
        m_worker.laidOut = static_cast<int>(m_worker.items.size());
    }
    // Done after the lock is released: UpdateLayout counts the entries under the same lock and
    // paints at once, and either would block on it.
    if (changed)
        UpdateLayout();
}

void CThumbnailWnd::UpdateLayout() {
    // Showing or hiding a bar can change the client size and send WM_SIZE, which leads back here
    // through OnSize. The flag ends that recursion.
    if (m_inLayout || m_hWnd == nullptr)
        return;
    m_inLayout = true;
    RECT window = {};
    // The outer rectangle is used because the client rectangle already lacks the bars now shown,
    // and the decision about them would then depend on the previous layout.
    GetWindowRect(&window);
    int clientWidth = window.right - window.left;
    int clientHeight = window.bottom - window.top;
    int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    int count = GetEntryCount();
    SIZE cell = CellSize();
    m_columns = ColumnsFor(clientWidth, cell.cx, count);
    int rows = count > 0 ? (count + m_columns - 1) / m_columns : 0;
    int contentWidth = count > 0 ? m_columns * (cell.cx + kGap) + kGap : 0;
    int contentHeight = rows * (cell.cy + kGap) + kGap;
    bool horizontal = contentWidth > clientWidth;
    if (horizontal)
        clientHeight -= barHeight;
    bool vertical = contentHeight > clientHeight;
    if (vertical) {
        clientWidth -= barWidth;
        // The vertical bar narrows the client, which can make a second bar necessary. Content 495
        // wide fits a client of 500, but not the 483 left beside a bar of 17.
        if (!horizontal && contentWidth > clientWidth) {
            horizontal = true;
            clientHeight -= barHeight;
        }
    }
    auto setBar = [&](int bar, bool shown, int content, int page) {
        ::ShowScrollBar(m_hWnd, bar, shown);
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        if (shown) {
            info.nMin = 0;
            // The range is inclusive and the page counts towards it, so the last position is
            // content minus page: for 1000 pixels of content and a page of 300 that is 700. The
            // old position is clamped to the same limit. For a hidden bar everything stays 0,
            // which also takes the scroll offset off the cells.
            info.nMax = content - 1;
            info.nPage = static_cast<UINT>(std::max(page, 0));
            info.nPos = std::clamp(ScrollPosition(bar), 0, std::max(content - page, 0));
        }
        ::SetScrollInfo(m_hWnd, bar, &info, TRUE);
    };
    setBar(SB_HORZ, horizontal, contentWidth, clientWidth);
    setBar(SB_VERT, vertical, contentHeight, clientHeight);
    Invalidate(TRUE);
    UpdateWindow();
    m_inLayout = false;
}

// Runs under the worker's lock, held by OnPaint, because it reads slots and sets the priority
// while the worker may be finishing entries.
void CThumbnailWnd::DrawCell(CDC& dc, const RECT& cell, int index) {
    ThumbnailItem* item = m_worker.items[static_cast<size_t>(index)].get();
    RECT inner = {cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
    FillRectFrame(dc, cell, inner, m_background);
    // The icon strip with the entry's small icon at its right end.
    int strip = std::max<int>(m_smallSize.cy, kStrip);
    dc.FillSolidRect(inner.left, inner.top, inner.right - inner.left, strip, m_background);
    // Looked up once, at the first painting, and kept in the entry. The shell goes by name and
    // attributes here and does not open the file.
    if (item->icon < 0) {
        SHFILEINFO info = {};
        SHGetFileInfo(item->path.c_str(), item->attributes, &info, sizeof info,
                      SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
        item->icon = info.iIcon;
    }
    DrawImageListIcon(m_small, item->icon, dc, inner.right - m_smallSize.cx,
                      inner.top + (strip - m_smallSize.cy) / 2);
    // The picture: the thumbnail, or the large icon until it exists.
    int bandTop = inner.top + strip + 2;
    int innerWidth = inner.right - inner.left;
    RECT band = {inner.left, bandTop, inner.right, bandTop + kThumbnailBoxSize};
    if (item->slot < 0) {
        // The first unfinished cell painted becomes the worker's next choice, and the worker goes
        // on from there, so visible cells are served early. A request not yet taken is left in
        // place, and entries handled without a picture are not asked for again.
        if ((item->state & THUMBNAIL_HANDLED) == 0 && m_worker.running && m_worker.priority < 0)
            m_worker.priority = index;
        dc.FillSolidRect(&band, m_background);
        DrawImageListIcon(m_large, item->icon, dc, inner.left + (innerWidth - m_largeSize.cx) / 2,
                          bandTop + (kThumbnailBoxSize - m_largeSize.cy) / 2);
    } else {
        int x = inner.left + (innerWidth - item->width) / 2;
        int y = bandTop + (kThumbnailBoxSize - item->height) / 2;
        RECT picture = {x, y, x + item->width, y + item->height};
        FillRectFrame(dc, band, picture, m_background);
        // A copy, since the size is changed below for this picture; the vector also has room for
        // one slot of pixels behind the header.
        std::vector<uint8_t> header = m_worker.slotHeader;
        auto* info = reinterpret_cast<BITMAPINFOHEADER*>(header.data());
        int64_t bitsOffset = GetDibBitsOffset(info);
        if (bitsOffset > 0 &&
            ReadThumbnailSlot(&m_worker, item->slot, header.data() + bitsOffset)) {
            // The rows were stored at the picture's own width, not the box's. A 24-bit picture 50
            // pixels wide has rows of 152 bytes, and any other width here would shear the image.
            info->biWidth = item->width;
            info->biHeight = item->height;
            SetDIBitsToDevice(dc, x, y, item->width, item->height, 0, 0, 0, item->height,
                              header.data() + bitsOffset, reinterpret_cast<BITMAPINFO*>(info),
                              DIB_RGB_COLORS);
        }
    }
    // The name, centred on one line, cut with an ellipsis.
    RECT label = {inner.left + m_smallSize.cx / 2, inner.bottom - m_labelHeight,
                  inner.left + m_smallSize.cx / 2 + kThumbnailBoxSize, inner.bottom};
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    ::DrawText(dc, item->path.c_str() + item->nameOffset, -1, &label,
               DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CThumbnailWnd::DropOffscreen() {
    m_offscreen.reset();
}

void CThumbnailWnd::OnPaint() {
    CPaintDC target(this);
    RECT update = target.m_ps.rcPaint;
    // The cells are drawn off the screen, into a bitmap of the client's size kept from paint to
    // paint, and copied over in one piece.
    if (m_offscreen == nullptr) {
        RECT client = {};
        GetClientRect(&client);
        auto offscreen = std::make_unique<Offscreen>();
        // The new bitmap is kept only once both parts exist, so after a failure the next paint
        // tries again.
        if (!offscreen->dc.CreateCompatibleDC(&target) ||
            !offscreen->bitmap.CreateCompatibleBitmap(&target, std::max<int>(client.right, 1),
                                                      std::max<int>(client.bottom, 1)))
            return;
        offscreen->old = offscreen->dc.SelectObject(&offscreen->bitmap);
        m_offscreen = std::move(offscreen);
    }
    CDC dc;
    dc.Attach(m_offscreen->dc);
    HPALETTE oldPalette = nullptr;
    if (m_palette.GetSafeHandle() != nullptr) {
        oldPalette = ::SelectPalette(dc, m_palette, FALSE);
        ::RealizePalette(dc);
    }
    // The erase message paints nothing, so this fill is what colours the gaps and the area past
    // the last cell.
    dc.FillSolidRect(&update, GetSysColor(COLOR_WINDOW));
    HGDIOBJ oldFont = ::SelectObject(dc, m_font);
    // Held until the end of the paint, so the list and its slots cannot change between cells.
    // Nothing called from the loop may take the lock again.
    std::lock_guard<std::mutex> guard(m_worker.lock);
    int count = static_cast<int>(m_worker.items.size());
    SIZE cell = CellSize();
    // Starts at the row under the top of the update area instead of at entry 0. With cells 150
    // high and a scroll of 500, (0 + 500 - 8) / 158 gives row 3, whose top lies at -18 and is
    // partly visible.
    int firstRow = std::max(0, (update.top + ScrollPosition(SB_VERT) - kGap) / (cell.cy + kGap));
    for (int index = firstRow * m_columns; index < count; ++index) {
        RECT rect = CellRect(index);
        if (rect.top >= update.bottom)
            break;
        RECT overlap;
        if (::IntersectRect(&overlap, &rect, &update))
            DrawCell(dc, rect, index);
    }
    ::SelectObject(dc, oldFont);
    if (oldPalette != nullptr)
        ::SelectPalette(dc, oldPalette, FALSE);
    // Gives the DC back to m_offscreen, which keeps it for the next paint; otherwise the local
    // object would delete it on leaving.
    dc.Detach();
    ::BitBlt(target, update.left, update.top, update.right - update.left,
             update.bottom - update.top, m_offscreen->dc, update.left, update.top, SRCCOPY);
}

LRESULT CThumbnailWnd::OnQueryNewPalette(WPARAM, LPARAM) {
    if (m_palette.GetSafeHandle() == nullptr)
        return FALSE;
    CClientDC dc(this);
    HPALETTE old = ::SelectPalette(dc, m_palette, FALSE);
    ::RealizePalette(dc);
    ::SelectPalette(dc, old, FALSE);
    Invalidate(FALSE);
    return TRUE;
}

LRESULT CThumbnailWnd::OnPaletteChanged(WPARAM wParam, LPARAM) {
    // Another window's palette came first: ours is realised behind it.
    if (m_palette.GetSafeHandle() == nullptr || reinterpret_cast<HWND>(wParam) == m_hWnd)
        return 0;
    CClientDC dc(this);
    HPALETTE old = ::SelectPalette(dc, m_palette, TRUE);
    ::RealizePalette(dc);
    ::SelectPalette(dc, old, FALSE);
    Invalidate(FALSE);
    return 0;
}

// Reports the background as erased, which avoids a flash before OnPaint copies the finished
// picture.
BOOL CThumbnailWnd::OnEraseBkgnd(CDC*) {
    return TRUE;
}

LRESULT CThumbnailWnd::OnThumbnailsReady(WPARAM wParam, LPARAM) {
    int index = static_cast<int>(wParam);
    // The message waited in the queue, and the list may have been replaced by a shorter one since
    // it was posted.
    if (index < 0 || index >= GetEntryCount())
        return 0;
    RECT rect = CellRect(index);
    RECT client = {};
    GetClientRect(&client);
    RECT overlap;
    if (::IntersectRect(&overlap, &rect, &client))
        InvalidateRect(&rect, FALSE);
    return 0;
}

void CThumbnailWnd::OnTimer(UINT_PTR id) {
    if (id == kReadTimer)
        FillFromSources(false);
}

void CThumbnailWnd::OnSize(UINT, int, int) {
    // Dropped before the layout, which paints immediately and would otherwise draw into a bitmap
    // of the old size. This also holds for the size messages that arrive during a layout, when
    // UpdateLayout itself returns at once.
    DropOffscreen();
    UpdateLayout();
    // The tool was registered with the cell's old rectangle; the next mouse move adds one with the
    // new place.
    DropTipTool();
}

void CThumbnailWnd::ScrollBy(int bar, UINT code) {
    // Only a bar the window shows scrolls.
    if ((GetStyle() & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) == 0)
        return;
    // The thumb's place comes from the bar's track position, whole: the scroll message carries
    // 16 bits of it, which a folder of a few thousand cells passes.
    int previous = 0;
    const int position =
        ComputeScrollPos(&previous, m_hWnd, static_cast<int>(code), bar, GetLineHeight());
    if (position == previous)
        return;
    {
        // An entry chosen before the scroll may be out of sight now: the next paint chooses
        // the first visible one.
        std::lock_guard<std::mutex> guard(m_worker.lock);
        m_worker.priority = -1;
    }
    Invalidate(FALSE);
}

void CThumbnailWnd::OnHScroll(UINT code, UINT, CWnd*) {
    ScrollBy(SB_HORZ, code);
}

void CThumbnailWnd::OnVScroll(UINT code, UINT, CWnd*) {
    ScrollBy(SB_VERT, code);
}

// Keys become scroll messages to this window, so they pass the same checks as the bars. The
// vertical codes serve both directions, because SB_TOP, SB_BOTTOM, SB_LINEUP and SB_LINEDOWN have
// the values of their horizontal counterparts. Home and End move sideways unless Ctrl is held.
void CThumbnailWnd::OnKeyDown(UINT key, UINT, UINT) {
    bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (key) {
    case VK_PRIOR:
        SendMessage(WM_VSCROLL, SB_PAGEUP);
        break;
    case VK_NEXT:
        SendMessage(WM_VSCROLL, SB_PAGEDOWN);
        break;
    case VK_HOME:
        SendMessage(control ? WM_VSCROLL : WM_HSCROLL, SB_TOP);
        break;
    case VK_END:
        SendMessage(control ? WM_VSCROLL : WM_HSCROLL, SB_BOTTOM);
        break;
    case VK_UP:
        SendMessage(WM_VSCROLL, SB_LINEUP);
        break;
    case VK_DOWN:
        SendMessage(WM_VSCROLL, SB_LINEDOWN);
        break;
    case VK_LEFT:
        SendMessage(WM_HSCROLL, SB_LINEUP);
        break;
    case VK_RIGHT:
        SendMessage(WM_HSCROLL, SB_LINEDOWN);
        break;
    default:
        break;
    }
}

void CThumbnailWnd::OnLButtonDown(UINT, CPoint) {
    SetFocus();
}

void CThumbnailWnd::RelayToTip(UINT message, UINT flags, CPoint point) {
    if (m_tip.m_hWnd == nullptr)
        return;
    const int index = HitTestCell(point.x, point.y);
    const int previous = m_tipIndex;
    if (index != previous) {
        if (index < 0) {
            m_tip.Activate(FALSE);
        } else {
            RECT cell = CellRect(index);
            // The entry's index serves as the tool's id, and OnNotify gets it back in idFrom to
            // find the name.
            m_tip.AddTool(m_hWnd, static_cast<UINT_PTR>(index), cell);
            m_tip.Activate(TRUE);
        }
    }
    MSG relayed = {m_hWnd, message,
                   flags,  MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)),
                   0,      POINT{point.x, point.y}};
    m_tip.RelayEvent(&relayed);
    if (index != previous) {
        // The old tool goes only after the relay, and m_tipIndex then names the one tool left,
        // which is what DropTipTool removes.
        if (previous >= 0)
            m_tip.DelTool(m_hWnd, static_cast<UINT_PTR>(previous));
        m_tipIndex = index;
    }
}

void CThumbnailWnd::DropTipTool() {
    if (m_tip.m_hWnd != nullptr && m_tipIndex >= 0)
        m_tip.DelTool(m_hWnd, static_cast<UINT_PTR>(m_tipIndex));
    m_tipIndex = -1;
}

void CThumbnailWnd::OnMouseMove(UINT flags, CPoint point) {
    // The window system hands mouse moves to no message filter: the tip hears them here.
    RelayToTip(WM_MOUSEMOVE, flags, point);
}

void CThumbnailWnd::OnLButtonUp(UINT flags, CPoint point) {
    RelayToTip(WM_LBUTTONUP, flags, point);
}

void CThumbnailWnd::OnRButtonUp(UINT flags, CPoint point) {
    RelayToTip(WM_RBUTTONUP, flags, point);
}

BOOL CThumbnailWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || header->code != TTN_GETDISPINFO || header->hwndFrom != m_tip.m_hWnd)
        return CWnd::OnNotify(wParam, lParam, result);
    auto* info = reinterpret_cast<NMTTDISPINFO*>(header);
    const int index = static_cast<int>(header->idFrom);
    m_tipText.clear();
    {
        std::lock_guard<std::mutex> guard(m_worker.lock);
        // The id can be older than the current list; an index past its end gives an empty text.
        if (index >= 0 && index < static_cast<int>(m_worker.items.size())) {
            const ThumbnailItem* item = m_worker.items[static_cast<size_t>(index)].get();
            m_tipText = item->path.substr(static_cast<size_t>(item->nameOffset));
        }
    }
    // A long name is handed over whole rather than cut to the notice's buffer.
    info->lpszText = m_tipText.data();
    if (result != nullptr)
        *result = 0;
    return TRUE;
}

BOOL CThumbnailWnd::OnMouseWheel(UINT flags, short delta, CPoint) {
    if (flags & (MK_SHIFT | MK_CONTROL))
        return FALSE;
    // A change of direction discards the partial turn, so the wheel answers at once instead of
    // first working off the remainder.
    if ((m_wheel > 0 && delta < 0) || (m_wheel < 0 && delta > 0))
        m_wheel = 0;
    m_wheel += delta;
    // A full notch is 120, and finer wheels send parts of it. Three deltas of 50 add up to 150,
    // which scrolls one line and keeps 30 for the next message.
    if (m_wheel > 119) {
        SendMessage(WM_VSCROLL, SB_LINEUP);
        m_wheel -= 120;
    } else if (m_wheel < -119) {
        SendMessage(WM_VSCROLL, SB_LINEDOWN);
        m_wheel += 120;
    }
    return TRUE;
}

void CThumbnailWnd::OnSetFocus(CWnd*) {
    m_focus = true;
    Invalidate(FALSE);
}

void CThumbnailWnd::OnKillFocus(CWnd*) {
    m_focus = false;
    Invalidate(FALSE);
}

void CThumbnailWnd::OnDestroy() {
    if (m_timer)
        KillTimer(kReadTimer);
    m_timer = false;
    // Waits for the worker while the window still exists, because the worker posts its messages to
    // this handle.
    StopWorker();
    DropTipTool();
    if (m_tip.m_hWnd != nullptr)
        m_tip.DestroyWindow();
    CWnd::OnDestroy();
}
