// The capture options dialog (command 32899): hiding the main window, the shutter sound, the
// cursor, scrolling capture and its interval, the colour text, and the captures' file prefix and
// folder. The delay has no control and is not the dialog's.
#pragma once

#include "app/Preferences.h"
#include "platform/framework/Dialog.h"
#include "ui/controls/NumericEditCtrl.h"

// A capture file prefix as the program uses it: an empty one, ".", "..", or one holding a
// character that file names may not hold (or '/'), gives "snap".
void SanitizeCapturePrefix(char* prefix, size_t size);

class CCaptureOptionsDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CCaptureOptionsDlg(CWnd* parent = nullptr);

    // Set before the dialog runs, read after OK.
    CaptureSettings m_settings = {};
    char m_prefix[MAX_PATH] = {};
    char m_folder[MAX_PATH] = {};

    CCharFilterEditCtrl m_prefixEdit;
    CNumericEditCtrl m_intervalEdit;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnBrowse();
};
