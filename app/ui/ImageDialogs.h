// The modal dialogs of the image commands: the colour count.
#pragma once

#include "platform/framework/Dialog.h"

#include <cstdint>

class CColorCountDlg : public CDialog {
public:
    explicit CColorCountDlg(CWnd* parent = nullptr);
    int32_t m_count = 0;

protected:
    BOOL OnInitDialog() override;
};
