// The modal dialogs of the image commands: the colour count, the crop rectangle and the
// rotation by an angle.
#pragma once

#include "app/ui/controls/NumericEditCtrl.h"
#include "editing/ui/ImagePreviewCtrl.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/StdControls.h"

#include <cstdint>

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
