// The book view: the pages of a page source shown as an open book whose leaves turn by dragging
// a corner across the spine, or by keys and the wheel in one animated movement. Every frame is
// composed in memory in the display's depth and reaches the screen in one copy.
#pragma once

#include "platform/framework/Wnd.h"
#include "platform/win32/WinDib.h"
#include "viewers/PageTurn.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

class CPageSourceBase;

constexpr int32_t TURN_CORNER_TOP_LEFT = 0;
constexpr int32_t TURN_CORNER_BOTTOM_LEFT = 1;
constexpr int32_t TURN_CORNER_TOP_RIGHT = 2;
constexpr int32_t TURN_CORNER_BOTTOM_RIGHT = 3;

constexpr UINT_PTR PAGE_TURN_TIMER_ID = 200;
constexpr UINT PAGE_TURN_TICK_MS = 80;
constexpr int32_t PAGE_TURN_STEPS = 25;
constexpr UINT PAGE_TURN_VIEW_ID = 1001;

// A packed DIB in plain memory: header, masks or colour table, then the rows.
class PackedDib {
public:
    // A zeroed DIB of the size in the depth class (1, 4, 8, 16 as 5-6-5, else 24 bits); DIBs of
    // 8 bits or less get the even colour cube. False without memory.
    [[nodiscard]] bool Make(int32_t width, int32_t height, int32_t bitCount);
    void Free();
    BITMAPINFOHEADER* Header() const { return reinterpret_cast<BITMAPINFOHEADER*>(m_bytes.get()); }
    uint8_t* Bits() const;
    int64_t Size() const { return m_size; }
    explicit operator bool() const { return m_bytes != nullptr; }
    // Copies another DIB of the same layout over this one.
    void CopyFrom(const PackedDib& other);

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    int64_t m_size = 0;
};

class CPageTurnView : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CPageTurnView();
    ~CPageTurnView() override;

    [[nodiscard]] BOOL Create(CWnd* parent, DWORD style, const RECT& rect, UINT id);
    // Shows the source's pages from the first spread, holding one reference to it. 1, or 0 for
    // none or when the book cannot be laid out (the source then is not taken).
    [[nodiscard]] int SetPageSource(CPageSourceBase* source);
    // Turns, in one animation, to the spread holding the page. 1, or 0 when refused.
    [[nodiscard]] int GoToPage(int32_t page);

    // The state the tests look at.
    int32_t GetLeftPage() const { return m_leftPage; }
    int32_t GetRightPage() const { return m_rightPage; }
    int32_t GetPageCount() const { return m_pageCount; }
    bool IsDragging() const { return m_dragging; }
    bool IsAnimating() const { return m_animating; }
    const PackedDib& GetBookPicture() const { return m_book; }
    RECT GetSpreadRect() const { return m_spread; }
    // Every later page jump draws from a generator started at this seed, not at the tick count.
    void SetJumpSeed(uint32_t seed);
    // One frame of a turn, as a drag or a tick draws it: the saved picture, then the uncovered
    // page and the back of the leaf for the fold of the point. False for a point without a fold.
    [[nodiscard]] bool DrawTurnFrame(POINT point, int32_t corner);

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    UINT OnGetDlgCode();
    // A page's picture has come in: the page is drawn again wherever the view holds it.
    LRESULT OnPagePictureReady(WPARAM code, LPARAM page);
    LRESULT OnPagesListed(WPARAM code, LPARAM listing);

private:
    [[nodiscard]] int Relayout(bool invalidate);
    void FreePictures();
    void BuildShadeTable(int32_t width);
    void RenderSpreadPages(int32_t left);
    void RenderPageInto(PackedDib& buffer, int32_t number);
    void ComposeSpread();
    [[nodiscard]] bool BeginTurn(POINT point);
    [[nodiscard]] bool FoldFor(POINT point, PageFold* fold) const;
    void RenderCurl(const PageFold& fold, bool invalidate);
    [[nodiscard]] bool RasterizeMask(const POINT* points, int32_t count, RECT* bounds);
    void FillDrawParams(PageDrawParams* params, const PageFold& fold, const RECT& bounds);
    void AnimateRelease(POINT from, bool completed);
    void StartAnimation(POINT from, POINT to);
    void AnimationTick();
    void FinishAnimation();
    void Repaint();

    CPageSourceBase* m_source = nullptr;
    int32_t m_pageCount = 0;
    CPalette m_palette;
    PackedDib m_book;
    PackedDib m_saved;
    uint32_t m_background = 0;
    int32_t m_leftPage = 0;
    int32_t m_rightPage = 0x7FFFFFFF;
    bool m_dragging = false;
    int32_t m_corner = TURN_CORNER_BOTTOM_RIGHT;
    RECT m_turnRect = {0, 0, 0, 0};
    POINT m_lastPoint = {0, 0};
    int32_t m_cachedSpread = -1;
    // A page of the shown spread got its picture during a turn: drawn again when a fall back
    // ends on that spread.
    bool m_shownStale = false;
    PackedDib m_pageA;
    PackedDib m_pageB;
    std::vector<uint8_t> m_mask;
    std::vector<int32_t> m_shadeTable;
    int32_t m_shadeWidth = 0;
    RECT m_spread = {0, 0, 0, 0};
    int32_t m_pageWidth = 0;
    int32_t m_pageHeight = 0;
    POINT m_bookOrigin = {0, 0};
    const uint8_t* m_sound = nullptr;
    bool m_animating = false;
    POINT m_target = {0, 0};
    double m_currentX = 0, m_currentY = 0;
    double m_stepX = 0, m_stepY = 0;
    double m_stepLength = 1.0;
    int32_t m_stepCount = PAGE_TURN_STEPS;
    bool m_fallBack = false;
    int32_t m_targetSpread = -1;
    UINT_PTR m_timer = 0;
    int32_t m_wheel = 0;
    std::minstd_rand m_random;
    bool m_seeded = false;
    uint32_t m_seed = 0;
};
