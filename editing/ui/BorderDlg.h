// The border and drop-shadow dialog. It starts from the values of its last OK in this run, and
// its records hold those values from construction on, so a caller may use them without showing
// it.
#pragma once

#include "core/RasterImage.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"
#include "processing/Borders.h"
#include "ui/controls/ColorSwatchCtrl.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>

class CBorderDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CBorderDlg(CWnd* parent = nullptr);

    // The picture the border goes around (borrowed): with alpha, a shadow's added area becomes
    // transparent instead of white.
    void SetImage(const CRasterImage* image) { m_image = image; }
    const BorderSettings& GetBorderSettings() const { return m_border; }
    const DropShadowSettings& GetBorderEdgeSettings() const { return m_shadow; }

    CColorSwatchCtrl m_colorSwatch;
    CNumericEditCtrl m_widthFields[4]; // left, top, right, bottom
    CNumericEditCtrl m_offsetField;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnWidthChange(UINT id);
    void OnOffsetChange();
    void OnSameWidth();
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);

private:
    void ShowAllWidths(uint32_t width, int typedIn = -1);

    BorderSettings m_border{};
    DropShadowSettings m_shadow{};
    const CRasterImage* m_image = nullptr;
    CSpinButtonCtrl m_widthSpins[4];
    CSpinButtonCtrl m_offsetSpin;
    int m_shadowOn = 0;
    int32_t m_updating = 0;
};
