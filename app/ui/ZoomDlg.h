// The dialog that asks for a zoom percentage, 1 to 1600, when the zoom command does not come
// from the tool bar's zoom box.
#pragma once

#include "platform/framework/Dialog.h"
#include "ui/controls/NumericEditCtrl.h"

class CZoomDlg : public CDialog {
public:
    explicit CZoomDlg(CWnd* parent = nullptr);

    // 1.0 is 100 %: set before the dialog runs, read after OK.
    float m_zoom = 1.0f;
    CNumericEditCtrl m_edit;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};
