// The narrow strip of page thumbnails beside a multi-page picture in the preview: one 100-pixel
// tile per page, top to bottom, each captioned "Page %d". A worker thread renders the tiles one
// after the other through the page provider the owner hands in; each finished tile is repainted
// at once. Picking a tile with the mouse or the keyboard tells the owner.
#pragma once

#include "core/CancelToken.h"
#include "core/PagedRowBuffer.h"
#include "platform/framework/Dc.h"
#include "platform/framework/Wnd.h"
#include "platform/win32/TaskThread.h"
#include "platform/win32/WinDib.h"

#include <cstdint>
#include <memory>
#include <mutex>

// The page provider (owned by whoever hands it in; the strip never deletes it).
class CFilmstripPageSource {
public:
    virtual ~CFilmstripPageSource() = default;
    virtual int GetPageCount() = 0;
    // Renders the page into zeroed pixels laid out as the header says (96 x 96 on entry); the
    // provider may lower the size to what it drew and lays the rows out for that. stop is the
    // strip's own: set, the provider gives up the page at its next row and answers
    // ERR_CANCELLED, so that a strip that stops (a new provider, its window closing) waits for
    // no page's whole work. 0 or an error code; ERR_CANCELLED stops the whole run.
    [[nodiscard]] virtual uint32_t DrawPage(BITMAPINFOHEADER* header, void* pixels, int page,
                                            COLORREF background, const CancelToken* stop) = 0;
};

constexpr UINT UM_SET_PAGE_SOURCE = WM_USER + 1;
constexpr UINT UM_TILE_READY = WM_USER + 2;

constexpr int FILMSTRIP_NOTIFY_CURRENT = -2;
constexpr int FILMSTRIP_NOTIFY_DBLCLK = -3;
constexpr int FILMSTRIP_NOTIFY_ENTER = -4;
typedef void (*FilmstripNotifyFn)(HWND strip, int code, int tile, uintptr_t user);

constexpr uint32_t FILMSTRIP_TILE_SELECTED = 0x2;
struct FilmstripTile {
    uint32_t flags;
    int32_t width; // of the rendered thumbnail; 0 until rendered or after a failure
    int32_t height;
};
static_assert(sizeof(FilmstripTile) == 12);

constexpr int FILMSTRIP_TILE_WIDTH = 100;
constexpr int FILMSTRIP_THUMB_SIZE = 96;
// Tiles up to this many bytes in all live in one heap block; more go to the swap storage.
constexpr int64_t FILMSTRIP_BLOCK_LIMIT = 8388608;
constexpr int32_t FILMSTRIP_PAGED_WINDOW = 20;

// Bytes of one tile's pixels at a bit count: row bytes x 96.
int64_t FilmstripTileBytes(int bits);

class CFilmstripView : public CWnd {
    DECLARE_DYNCREATE(CFilmstripView)
    DECLARE_MESSAGE_MAP()
public:
    CFilmstripView();
    ~CFilmstripView() override;

    [[nodiscard]] BOOL Create(CWnd* parent, DWORD style, const RECT& rect, UINT id);
    void SetNotify(FilmstripNotifyFn notify, uintptr_t user);
    COLORREF SetBackgroundColor(COLORREF color);

    int GetTileHeight();
    // The tile under a client point, or -1.
    int HitTest(POINT point);
    [[nodiscard]] BOOL SelectTile(int index);
    [[nodiscard]] BOOL EnsureVisible(int index);
    void UpdateScrollBars();

    // For the owner and the tests.
    int GetPageCount() const { return m_pageCount; }
    int GetCurrentIndex() const { return m_current; }
    int GetTilesPerPage() const { return m_tilesPerPage; }
    bool UsesPagedBuffer() const { return m_paged != nullptr; }
    int64_t GetTileByteSize() const { return m_tileBytes; }
    FilmstripTile GetTile(int index);
    COLORREF GetTextColor() const { return m_textColor; }
    // Waits for the worker of the present run (tests; the user-interface thread never does).
    void WaitForWorker();

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnHScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnSetFocus(CWnd* oldWindow);
    void OnKillFocus(CWnd* newWindow);
    UINT OnGetDlgCode();
    LRESULT OnSetPageSource(WPARAM wParam, LPARAM lParam);
    LRESULT OnTileReady(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;

private:
    struct WorkerRun;
    static DWORD WorkerProc(LPVOID parameter);
    void StopWorker();
    void FreeTiles();
    [[nodiscard]] bool TileRect(int index, RECT* rect); // window coordinates
    int CenteringOffset();
    void DrawTile(HDC dc, int index, const RECT& tile);
    void DeselectRange(int first, int last);
    void MoveTo(int target);
    void ScrollBy(int bar, UINT code, UINT position);

    COLORREF m_background;
    COLORREF m_textColor;
    FilmstripNotifyFn m_notify = nullptr;
    uintptr_t m_user = 0;
    CFilmstripPageSource* m_source = nullptr;
    int m_pageCount = 0;
    int64_t m_tileBytes = 0;
    int m_current = -1;
    CancelToken m_stop;
    int m_captionHeight = -1;
    // Guards the tile array, the header, the tile pixels and the stop flag's writes. The
    // worker holds it while it renders one page; the user-interface thread takes it to draw,
    // select or read a tile. Neither calls back into the strip while holding it.
    std::mutex m_lock;
    std::unique_ptr<FilmstripTile[]> m_tiles;
    std::unique_ptr<uint8_t[]> m_header; // BITMAPINFO of one tile
    size_t m_headerBytes = 0;
    std::unique_ptr<uint8_t[]> m_pixels;
    std::unique_ptr<CPagedRowBuffer> m_paged;
    CPalette m_palette;
    int m_wheel = 0;
    bool m_hasFocus = false;
    bool m_layoutGuard = false;
    int m_tilesPerPage = 1;
    // Started and waited for by the user-interface thread only. Last: it ends before anything
    // its work uses goes.
    CTaskThread m_worker;
};
