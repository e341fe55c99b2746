// A control that shows an image at a zoom (or fitted), and one that draws a selection
// rectangle over it: the crop dialog's preview.
#pragma once

#include "platform/framework/Wnd.h"
#include "platform/win32/WinGlobalMemory.h"

class CRasterImage;

// The window class the dialog templates name for these controls.
constexpr char IMAGE_PREVIEW_CLASS[] = "OrvalixImagePreview";
void RegisterImagePreviewClass();

class CImagePreviewCtrl : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CImagePreviewCtrl() = default;
    ~CImagePreviewCtrl() override;

    // The image (kept, not owned; null or one without pixels shows nothing) and its zoom: a
    // negative zoom fits the image, never above 1; otherwise at most 16. The picture is built
    // again.
    void SetImage(const CRasterImage* image, float zoom, int flag);
    const CRasterImage* GetImage() const { return m_image; }
    float GetZoom() const { return m_zoom; }

protected:
    void RebuildPicture();
    // The fitted zoom of the image in the client area less 2 pixels, at most 1.
    float FitZoom() const;
    void OnPaint();
    virtual void DrawOverlay(HDC) {}
    const CRasterImage* m_image = nullptr;
    float m_zoom = 1.0f;
    int m_flag = 0;
    HGLOBAL m_picture = nullptr;
};

class CSelectionPreviewCtrl : public CImagePreviewCtrl {
public:
    // Chooses the zoom at which the whole image fits and scales the rectangle with it.
    void ZoomToFit();
    // The rectangle from image coordinates left, top, right, bottom (inclusive, corners in
    // either order), scaled to the preview; with redraw the control repaints at once.
    void SetSelection(const RECT* rect, int redraw);
    // The rectangle in image coordinates, corners ordered.
    RECT GetSelection() const { return m_selection; }

protected:
    void DrawOverlay(HDC dc) override;
    RECT m_selection = {0, 0, 0, 0};
};
