// Drawn controls that show an image inside a dialog: at a zoom, pannable or picking pixels
// (CImagePreviewCtrl), with a rectangle over it (CSelectionPreviewCtrl), or placed on the paper of
// a printer (CPrintPreviewCtrl). Only the visible part is kept, as a packed DIB of the screen's
// colour depth, so painting is a plain copy. The controls borrow the image: the owner keeps it
// alive while it is shown.
#pragma once

#include "platform/framework/WinGdi.h"
#include "platform/win32/WinGlobalMemory.h"
#include "ui/controls/CustomStaticCtrl.h"

#include <cstdint>

class CRasterImage;

// Sent to the parent in pick mode: lParam points to a POINT in image coordinates; wParam 1 when
// the button went down on the image, 0 while the pointer hovers (then the point may lie outside
// the image).
constexpr UINT UM_PICK_COLOR = WM_USER + 19;

// The window class the crop dialog's template names for its preview (a static works as well).
constexpr char IMAGE_PREVIEW_CLASS[] = "OrvalixImagePreview";
void RegisterImagePreviewClass();

// The bit count of a preview DIB for a screen depth: 1, 4, 8, 16 or 24. The DIB drawing routines
// stop at 24 bits, which a 32-bit screen copies just as plainly.
int PreviewDibBitCount(int screenBits);

// The DIB a preview keeps: kept when it already has the size and the depth's bit count;
// otherwise freed with its palette and made anew with the image's colour table (and the palette
// of that table, when it has one). A width or height below 1 leaves none. Whether a DIB exists
// afterwards.
[[nodiscard]] bool EnsurePreviewDib(HGLOBAL* dib, HPALETTE* palette, int32_t width, int32_t height,
                                    int bitDepth, CRasterImage* image);
void FreePreviewDib(HGLOBAL* dib, HPALETTE* palette);

// Mouse modes of the image preview.
constexpr int32_t PREVIEW_MODE_NONE = 0;
constexpr int32_t PREVIEW_MODE_PAN = 1;
constexpr int32_t PREVIEW_MODE_PICK = 2;

class CImagePreviewCtrl : public CCustomStaticCtrl {
    DECLARE_MESSAGE_MAP()
public:
    CImagePreviewCtrl();
    ~CImagePreviewCtrl() override;

    // An image narrower or lower than 1 pixel counts as none (the placeholder icon shows). A
    // negative zoom fits the image, never above 1. Without a window only the image is kept.
    void SetImage(const CRasterImage* image, float zoom, BOOL redraw);
    void SetZoom(float zoom, BOOL redraw);
    void ZoomToFit(BOOL allowEnlarging, BOOL redraw);
    // The zoom at which the image fits this control's client area (1 without a window or for an
    // empty image); changes nothing.
    float GetFitZoom(const CRasterImage* image, BOOL allowEnlarging) const;

    const CRasterImage* GetImage() const { return m_image; }
    float GetZoom() const { return m_zoom; }
    HGLOBAL GetPreviewDib() const { return m_dib; }
    POINT GetPan() const { return POINT{m_panX, m_panY}; }

    void Paint(HDC dc) override;
    // Makes (or reuses) the DIB of the visible part at the depth and draws it. 1 when a DIB
    // exists afterwards.
    virtual int RebuildPreview(int bitDepth, BOOL redraw);
    // Moves the view to the pan (clamped) and draws the DIB: whole, or (panning) only the strips
    // the move uncovered.
    virtual void DrawPreviewRegion(int panX, int panY, BOOL full);
    // Draws the frame around the DIB centred in the client rectangle and answers the DIB's
    // origin. Always 1 (the image is to be drawn).
    virtual int PlaceImage(POINT* origin, HDC dc, const RECT* client, HGLOBAL dib);
    virtual void DrawOverlay(HDC dc, const RECT* client, int originX, int originY, HGLOBAL dib);

    // The mouse mode, written by the owner: PREVIEW_MODE_NONE, _PAN or _PICK.
    int32_t m_mode = PREVIEW_MODE_NONE;

protected:
    LRESULT OnNcHitTest(CPoint) { return HTCLIENT; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    LRESULT OnSetCursorMessage(WPARAM window, LPARAM hitTest);

    void ClampZoom();
    void FreePreview();
    // Whether a client point lies on the image, and its image coordinates.
    bool PointOnImage(CPoint point) const;
    POINT ImagePoint(CPoint point) const;
    void ReportPick(CPoint point, WPARAM pressed);
    // Width and height of the DIB, 0 without one.
    SIZE DibSize() const;

    CRasterImage* m_image = nullptr; // borrowed
    HGLOBAL m_dib = nullptr;
    HPALETTE m_palette = nullptr;
    float m_zoom = 1.0f;
    int32_t m_fitted = 0;
    int32_t m_scaledWidth = -1;
    int32_t m_scaledHeight = -1;
    int32_t m_panX = 0;
    int32_t m_panY = 0;
    // (m_mode, public above)
    int32_t m_lastX = -1;
    int32_t m_lastY = -1;
    int32_t m_dragging = 0;
};

class CSelectionPreviewCtrl : public CImagePreviewCtrl {
public:
    // Stores the rectangle (image pixels, corners in either order, inclusive) in DIB pixels.
    void SetSelection(const RECT* rect, BOOL redraw);
    // Fits the image, enlarging small ones, and maps the last image pixel onto the last DIB
    // pixel.
    void ZoomToFit();
    // The rectangle in DIB pixels (right and bottom exclusive).
    RECT GetSelection() const { return RECT{m_left, m_top, m_right, m_bottom}; }
    // DIB pixels per image pixel across and down, as ZoomToFit chose them.
    float GetXScale() const { return m_xScale; }
    float GetYScale() const { return m_yScale; }

    void DrawOverlay(HDC dc, const RECT* client, int originX, int originY, HGLOBAL dib) override;

protected:
    GdiObjectPtr m_frameBrush;
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_right = -1;
    int32_t m_bottom = -1;
    float m_xScale = 0;
    float m_yScale = 0;
};
