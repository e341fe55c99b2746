// The thumbnail window: the entries of item enumerators as a scrolling grid of cells (small
// icon, thumbnail or large icon, name). Entries are read on timer ticks of bounded length; the
// worker thread makes the thumbnails and reports each with UM_THUMBNAILS_READY.
#pragma once

#include "browser/ui/ThumbnailWorker.h"
#include "platform/framework/StdControls.h"
#include "platform/framework/Wnd.h"

#include <algorithm>
#include <memory>
#include <vector>

class CThumbnailWnd : public CWnd {
    DECLARE_DYNAMIC(CThumbnailWnd)
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT_PTR kReadTimer = 512;
    static constexpr int kGap = 8;
    static constexpr int kStrip = 16;

    CThumbnailWnd() = default;
    ~CThumbnailWnd() override;

    // Makes the window as a visible child with both scroll bars, with its image lists, label
    // font and cache file; TRUE at once when it exists. FALSE when a part cannot be made.
    [[nodiscard]] BOOL Create(CWnd* parent, UINT id);
    // Takes over the enumerators' references and starts reading them and making thumbnails.
    [[nodiscard]] BOOL SetSources(CItemEnumerator** sources, int count);

    // The cell under a client point, or -1 (gaps, beyond the last column or entry).
    int HitTestCell(int x, int y) const;
    // A cell's rectangle in client coordinates (scroll positions taken off).
    RECT CellRect(int index) const;
    SIZE CellSize() const;
    int GetColumnCount() const { return m_columns; }
    // The entry the tip describes, or -1.
    int GetTipIndex() const { return m_tipIndex; }
    // The step of a line of scrolling: the label's height.
    int GetLineHeight() const { return std::max(m_labelHeight, 1); }
    int GetEntryCount();
    ThumbnailWorker& Worker() { return m_worker; }
    // The columns a client width gives for a cell width and an entry count.
    static int ColumnsFor(int clientWidth, int cellWidth, int count);

protected:
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnHScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnLButtonDown(UINT flags, CPoint point);
    // The tip names the entry under the pointer; none between cells.
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    // The tip's text request: the entry's name.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnSetFocus(CWnd* previous);
    void OnKillFocus(CWnd* next);
    LRESULT OnThumbnailsReady(WPARAM wParam, LPARAM lParam);
    LRESULT OnQueryNewPalette(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaletteChanged(WPARAM wParam, LPARAM lParam);

private:
    void StartWorker();
    void StopWorker();
    // Reads entries until the sources end, or (with the timer) until a tick has run long enough.
    void FillFromSources(bool toTheEnd);
    void SortNewItems(bool all);
    void UpdateLayout();
    // Moves the bar for a scroll code and repaints when the position changed.
    void ScrollBy(int bar, UINT code);
    int ScrollPosition(int bar) const;
    // Gives the tip a tool for the cell under the point when that changed, and relays the mouse
    // message to it.
    void RelayToTip(UINT message, UINT flags, CPoint point);
    void DropTipTool();
    // Frees the off-screen bitmap; the next paint makes it at the client's size.
    void DropOffscreen();
    void DrawCell(CDC& dc, const RECT& cell, int index);

    std::vector<CItemEnumerator*> m_sources;
    size_t m_sourceIndex = 0;
    int m_folderGroup = 0;
    ThumbnailWorker m_worker;
    HIMAGELIST m_large = nullptr;
    HIMAGELIST m_small = nullptr;
    SIZE m_largeSize = {32, 32};
    SIZE m_smallSize = {16, 16};
    CFont m_font;
    int m_labelHeight = 8;
    COLORREF m_background = 0;
    bool m_timer = false;
    int m_columns = 1;
    bool m_inLayout = false;
    bool m_focus = false;
    int m_wheel = 0;
    int m_tipIndex = -1;
    CToolTipCtrl m_tip;
    std::string m_tipText;
    // The bitmap the cells are drawn into, selected into its DC until both go.
    struct Offscreen {
        CBitmap bitmap;
        CDC dc;
        HGDIOBJ old = nullptr;
        ~Offscreen() {
            if (old != nullptr)
                ::SelectObject(dc, old);
        }
    };
    std::unique_ptr<Offscreen> m_offscreen;
    // The slots' colour cube on displays of 8 bits or fewer, else none.
    CPalette m_palette;

public:
    HPALETTE GetPalette() const { return m_palette.GetSafeHandle(); }
    COLORREF GetCellBackground() const { return m_background; }
    HFONT GetLabelFont() const { return m_font.GetSafeHandle(); }
    int GetLabelHeight() const { return m_labelHeight; }
    BOOL HasOffscreenBitmap() const { return m_offscreen != nullptr; }
    const CToolTipCtrl& GetToolTip() const { return m_tip; }
};
