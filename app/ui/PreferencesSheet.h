// The preferences: one page of the application's own values (resampling filter, swap drive,
// undo depth, temporary and scan folders, deletion of the temporary folder, RealMedia playback)
// in a sheet without Apply. The page copies the values when it is made and writes them back,
// under the application lock, only when the sheet is closed with OK.
#pragma once

#include "platform/framework/PropertySheet.h"
#include "platform/framework/StdControls.h"
#include "platform/win32/WinTypes.h"
#include "ui/controls/NumericEditCtrl.h"

#include <cstdint>

class CAppPage : public CPropertyPage {
    DECLARE_DYNCREATE(CAppPage)
    DECLARE_MESSAGE_MAP()
public:
    CAppPage();

    BOOL OnKillActive() override;
    void OnOK() override;

    CNumericEditCtrl m_undoEdit;
    CSpinButtonCtrl m_undoSpin;
    int m_playRealMedia = 0;
    int m_deleteTempFolder = 0;
    int m_filterIndex = 0;
    char m_swapDrive = 0;
    char m_scanFolder[MAX_PATH] = {};
    int32_t m_undoDepth = 0;
    char m_tempFolder[MAX_PATH] = {};
    int m_driveIndex = -1;
    int m_updating = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnUndoDepthChange();
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnBrowseScanFolder();
    void OnBrowseTempFolder();

private:
    void FillControls();
    void BrowseInto(char* folder, UINT textId);
    char m_drives[27] = {};
};

class CPreferencesSheet : public CPropertySheet {
    DECLARE_DYNAMIC(CPreferencesSheet)
public:
    CPreferencesSheet(LPCSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);

    CAppPage m_appPage;
};
