// The modal dialogs of the image commands: the new image size, the colour count, the crop
// rectangle and the rotation by an angle.
#pragma once

#include "editing/ui/ImagePreviewCtrl.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>
#include <string>

// The new size of the image in pixels or percent, its print size in centimetres or inches and
// its resolution per centimetre or per inch, with the resampling filter and an estimate of the
// uncompressed size. The caller fills the settings, the size and the resolution (dots per inch)
// before the run; after OK width, height and resolution hold the new values.
class CImageSizeDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CImageSizeDlg(CWnd* parent = nullptr);

    int m_filter = 0; // 0 nearest, 1 linear, 2 cubic
    int32_t m_keepAspect = 0;
    int32_t m_heightUnit = 0;      // 0 pixels, 1 percent of the original
    int32_t m_widthUnit = 0;       // 0 pixels, 1 percent of the original
    int32_t m_printHeightUnit = 0; // 0 centimetres, 1 inches
    int32_t m_printWidthUnit = 0;  // 0 centimetres, 1 inches
    int32_t m_resolutionUnit = 0;  // 0 pixels per centimetre, 1 per inch
    int32_t m_estimateChannels = 3;
    int32_t m_estimateBits = 8;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_resolution = 72.0f; // dots per inch
    int32_t m_currentWidth = 0;
    int32_t m_currentHeight = 0;
    float m_currentResolution = 1.0f;
    float m_aspect = 1.0f;
    int32_t m_updating = 0;

    // The estimate's number text and unit letter for an uncompressed image of that size.
    static void EstimateText(int64_t width, int64_t height, int32_t channels, int32_t bits,
                             std::string* number, std::string* unit);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnWidthChange();
    void OnHeightChange();
    void OnPrintWidthChange();
    void OnPrintHeightChange();
    void OnResolutionChange();
    void OnUnitChange(UINT id);
    void OnKeepAspect();

private:
    void SetUpPixelField(CNumericEditCtrl& field, int32_t unit, int32_t original, int32_t pixels);
    void SetUpPrintField(CNumericEditCtrl& field, int32_t unit, int32_t pixels, float dpi);
    void SetUpResolutionField(float dpi);
    void ShowPixels(CNumericEditCtrl& field, int32_t unit, int32_t original, int64_t pixels);
    void ShowInches(CNumericEditCtrl& field, int32_t unit, double inches);
    int32_t PixelsOf(const CNumericEditCtrl& field, int32_t unit, int32_t original) const;
    double InchesOf(const CNumericEditCtrl& field, int32_t unit) const;
    float DotsPerInch() const;
    void ShowEstimate(int32_t width, int32_t height);
    // A change of one side in pixels; with keep-proportions on the other side follows.
    void SideChanged(bool isWidth, int32_t pixels, bool showPixels, bool showPrint);
    void ResetToOriginal();

    CNumericEditCtrl m_widthField;
    CNumericEditCtrl m_heightField;
    CNumericEditCtrl m_printWidthField;
    CNumericEditCtrl m_printHeightField;
    CNumericEditCtrl m_resolutionField;
};

class CColorCountDlg : public CDialog {
public:
    explicit CColorCountDlg(CWnd* parent = nullptr);
    int32_t m_count = 0;

protected:
    BOOL OnInitDialog() override;
};

// An angle of 0 to 360 whole degrees and the direction: 0 counter-clockwise, 1 clockwise.
class CRotateDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CRotateDlg(CWnd* parent = nullptr);

    CNumericEditCtrl m_angleField;
    int m_direction = 0;
    int32_t m_angle = 0;
    int32_t m_updating = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnAngleChange();
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    CSpinButtonCtrl m_spin;
};

// The crop rectangle by its four inclusive edges over a fitted preview. The caller gives the
// preview control the image before the run; after OK m_rect holds x, y, width and height.
class CCropDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CCropDlg(CWnd* parent = nullptr);

    CSelectionPreviewCtrl m_previewCtrl;
    CNumericEditCtrl m_edges[4]; // left, top, right, bottom
    int32_t m_rect[4] = {0, 0, 0, 0};
    int32_t m_updating = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnEdgeChange(UINT id);
};

// Puts a crop's edges in order and makes the record x, y, width and height.
void CropEdgesToRect(int32_t rect[4]);
