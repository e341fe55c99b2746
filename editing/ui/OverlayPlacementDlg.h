// Where one overlay goes on an image: its position across and down in pixels or percent, its
// turn, whether it shrinks to fit and how opaque it is, over a live preview reduced to the
// preview's size once, so that every change recomposes only a preview-sized image.
#pragma once

#include "core/ImagePtr.h"
#include "editing/OverlayImage.h"
#include "editing/ui/ImagePreviewCtrl.h"
#include "platform/framework/Dialog.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>

class COverlayPlacementDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit COverlayPlacementDlg(CWnd* parent = nullptr);
    ~COverlayPlacementDlg() override;

    // The placement with no image and the opacity as 0..255, for composing.
    void GetPlacement(OverlayItem* out) const;
    const CRasterImage* GetComposite() const { return m_composite.get(); }
    float GetPreviewZoom() const { return m_zoom; }

    CImagePreviewCtrl m_preview;
    CNumericEditCtrl m_opacityEdit;
    CNumericEditCtrl m_angleEdit;
    CNumericEditCtrl m_yEdit;
    CNumericEditCtrl m_xEdit;
    // Set by the owner before the run and read after it; the opacity is a percentage here.
    OverlayItem m_placement;
    const CRasterImage* m_baseImage = nullptr;    // borrowed
    const CRasterImage* m_overlayImage = nullptr; // borrowed; null: nothing to move
    // Pixel positions range over the base image's size (else over 30000 pixels).
    int32_t m_limit = 1;
    // A change of unit keeps the number instead of converting it.
    int32_t m_keepValues = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnXUnit();
    void OnYUnit();
    void OnXChange();
    void OnYChange();
    void OnAngleChange();
    void OnOpacityChange();
    void OnDirection();
    void OnShrink();

private:
    void ChangeUnit(bool across);
    void ReadAngle();
    void SetupPreview();
    void Recompose();
    void FreePreviewImages();

    ImagePtr m_reducedBase;
    ImagePtr m_reducedOverlay;
    ImagePtr m_composite;
    float m_zoom = 1.0f;
    int32_t m_xUnit = -1;
    int32_t m_yUnit = -1;
    int32_t m_negativeAngle = 0;
    int32_t m_updating = 0;
};
