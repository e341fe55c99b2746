// The edit-mode centre view: the document's image at a zoom factor, with scroll bars. It keeps
// one packed DIB as large as the visible part of the zoomed image, at the screen's depth, fills
// it from the image by nearest-neighbour scaling and paints it; scrolling shifts the DIB's
// contents and fills only the strips that came into view.
#pragma once

#include "platform/framework/FrameWnd.h"
#include "platform/win32/WinGlobalMemory.h"
#include "processing/ImageFunctions.h"

#include <cstdint>
#include <memory>

class CImagoroDoc;
class CPanAnchorWnd;
class CProgressSink;
class CRasterImage;

// The zoom limits: at most 16; at least the larger of 0.01 and one pixel on the shorter side.
constexpr float MAX_ZOOM = 16.0f;

class CImagoroView : public CView {
    DECLARE_DYNCREATE(CImagoroView)
    DECLARE_MESSAGE_MAP()
public:
    CImagoroView();
    ~CImagoroView() override;

    CImagoroDoc* GetDocument() const;
    CRasterImage* GetImage() const;

    // The one way the zoom changes: clamped to the limits, the scroll positions kept in
    // proportion, the visible part drawn again.
    void SetZoom(float zoom);
    float GetZoom() const { return m_zoom; }
    // The largest zoom up to 1.0 at which the whole image fits the view.
    float GetFitZoom() const;
    // Zoom 1.0 and both scroll positions 0 for a new image; with update, drawn again.
    void ResetView(BOOL update);
    // Shows op applied to a copy of the visible part, until EndPreview.
    void PreviewOperation(ImageOperationFn op, const void* parameter);
    void EndPreview();

    // The DIB to the window's client size (no larger than the zoomed image), at the screen's
    // depth; with reset its colour table and palette start again. Its pixels are left to the
    // full RenderVisible that follows every call.
    void EnsurePreviewDib(int clientWidth, int clientHeight, CRasterImage* image, BOOL reset);
    // Fills the DIB for the scroll position (x, y): whole with full, else the part the view
    // showed at (x + dx, y + dy) is moved and only the strips that came into view are drawn.
    void RenderVisible(CRasterImage* image, int x, int dx, int y, int dy, BOOL full);

    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    void OnPrepareDC(CDC* dc) override;
    void OnDraw(CDC* dc) override;
    // Scroll-bar codes: the horizontal one in the low byte, the vertical one in the high byte,
    // 0xFF for an axis that does not move. TRUE when the view scrolled.
    BOOL OnScroll(UINT scrollCode, UINT position, BOOL doScroll = TRUE);
    BOOL OnScrollBy(SIZE scrollSize, BOOL doScroll = TRUE);

    // The scroll view's state.
    int m_nMapMode = 0;
    SIZE m_totalSize = {0, 0};
    SIZE m_pageSize = {0, 0};
    SIZE m_lineSize = {0, 0};
    BOOL m_bCenter = TRUE;
    BOOL m_bInsideUpdate = FALSE;
    GlobalMemoryGuard m_previewDib;
    GdiObjectPtr m_palette;
    float m_zoom = 1.0f;
    std::unique_ptr<CPanAnchorWnd> m_anchor;

protected:
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnHScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    BOOL OnQueryNewPalette();
    void OnPaletteChanged(CWnd* changingWindow);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    LRESULT OnDisplayChange(WPARAM wParam, LPARAM lParam);
    void OnMButtonDown(UINT flags, CPoint point);
    void OnZoomCommand(UINT id);
    void OnUpdateZoomCommand(CCmdUI* cmdUI);
    void OnZoomTo();
    void OnUpdateZoomTo(CCmdUI* cmdUI);
    // Page setup and print: enabled with an image and at least one printer.
    void OnUpdatePrintCommands(CCmdUI* cmdUI);
    void OnFilePageSetup();
    void OnFilePrint();
    // The crop dialog over the image; on OK the document crops to its rectangle.
    void OnCrop();

private:
    // The zoomed size of the image at the current zoom; 0 x 0 without one.
    SIZE ZoomedSize(const CRasterImage* image) const;
    // Sets the scroll sizes (page and line of 0 are worked out) and brings the bars up to date.
    void SetScrollSizes(int mapMode, SIZE total, SIZE page = {0, 0}, SIZE line = {0, 0});
    void UpdateBars();
    // The client size as if no scroll bar were shown.
    SIZE TrueClientSize() const;
    // The canvas point shown at the DIB's top-left pixel for a scroll position.
    POINT DibOrigin(int x, int y) const;
    SIZE DibSize() const;
    void FreeDib();
    int DisplayDepth() const;
};

// Copies a palette image's palette into an 8-bit DIB's colour table (and the palette's entries);
// FALSE, with nothing changed, for anything else.
[[nodiscard]] BOOL UpdateDibPaletteFromImage(HPALETTE palette, HGLOBAL dib, CRasterImage* image);
