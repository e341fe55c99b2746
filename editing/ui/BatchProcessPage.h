// The batch conversion's second page: what happens to each picture before it is written (an
// adjustment, a resize, a rotation, a border, text and picture overlays, a colour depth).
#pragma once

#include "editing/BatchProcess.h"
#include "editing/ui/ImageOverlayDlg.h"
#include "editing/ui/TextOverlayDlg.h"
#include "platform/framework/PropertySheet.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>
#include <memory>

class CAdjustImageDlg;

// Sent by the page to its sheet when the colour depth changes: wParam the PixelFormat, lParam
// the bits per channel in the high word and an alpha flag in the low word.
constexpr UINT UM_SHEET_VALUES = WM_USER + 22;

class CBatchProcessPage : public CPropertyPage {
    DECLARE_DYNAMIC(CBatchProcessPage)
    DECLARE_MESSAGE_MAP()
public:
    CBatchProcessPage();
    ~CBatchProcessPage() override;
    CBatchProcessPage(const CBatchProcessPage&) = delete;
    CBatchProcessPage& operator=(const CBatchProcessPage&) = delete;

    // The step table of the page's settings (FreeBatchSteps). 0 or an error code.
    [[nodiscard]] int BuildBatchSteps(BatchStep** steps, int32_t* stepCount);
    // Makes the dialog of an adjustment kind (none for kinds without parameters), keeping the
    // one there is when the kind stays.
    void SelectAdjustment(int32_t kind);
    // The dialog of the chosen adjustment kind, or none.
    CAdjustImageDlg* AdjustmentDialog() const { return m_adjustDialog.get(); }
    // Keeps the page while the width, height or angle is out of its range.
    BOOL OnKillActive() override;

    BatchProcessSettings m_settings;
    // They keep their lists between showings; the page renders their items after each OK.
    CTextOverlayDlg m_textOverlays;
    CImageOverlayDlg m_imageOverlays;
    CNumericEditCtrl m_widthEdit;
    CNumericEditCtrl m_heightEdit;
    CNumericEditCtrl m_angleEdit;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    void OnResizeCheck();
    void OnUnitChange(UINT id);
    void OnSizeChange(UINT id);
    void OnKeepProportions();
    void OnRotateCheck();
    void OnDirection(UINT id);
    void OnAngleChange();
    void OnAdjustmentChange();
    void OnAdjustmentSettings();
    void OnBorderCheck();
    void OnBorderSettings();
    void OnOverlaysCheck();
    void OnOverlaysFirst();
    void OnTextOverlays();
    void OnImageOverlays();
    void OnDepth(UINT id);
    void OnDepthOptions();
    LRESULT OnQueryPageValid(WPARAM, LPARAM);

private:
    void SetSizeRange(CNumericEditCtrl& edit, int32_t inPercent, int32_t* value);
    void EnableGroups();
    void FreeOverlayLists();

    std::unique_ptr<CAdjustImageDlg> m_adjustDialog;
    // Set while the page writes its own controls, whose change notices are then not edits.
    int32_t m_updating = 0;
};
