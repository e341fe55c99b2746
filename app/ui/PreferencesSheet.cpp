/*
 * Carries preferences from the application's settings through one page of controls and back. The
 * page's constructor copies the settings into members, OnInitDialog builds the lists, and
 * FillControls shows the values. OnKillActive then collects what the controls hold, and OnOK
 * writes members only, so it depends on OnKillActive having run. The undo depth's edit and spin
 * button mirror each other, with m_updating telling their handlers that a change comes from the
 * code and not from the user.
 */
#include "app/ui/PreferencesSheet.h"

#include "app/AppHelpers.h"
#include "app/ui/ImagoroApp.h"
#include "core/ui/DialogHelpers.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr uint32_t kUndoDepthLowest = 1;
constexpr uint32_t kUndoDepthHighest = UNDO_DEPTH_MAX;
constexpr int kFilterCount = 3;

// A folder from the page is stored only when it is a whole absolute path that fits: anything
// else would leave the setting naming a place relative to wherever the program starts.
bool UsableFolder(const char* folder) {
    // An empty folder fails the first test. The length must stay below MAX_PATH to leave room for
    // the terminator, and strnlen does not read past that limit.
    return folder[0] == '/' && strnlen(folder, MAX_PATH) < static_cast<size_t>(MAX_PATH);
}

// The target must have room for MAX_PATH bytes; a longer folder is cut and still terminated.
void CopyFolder(char* out, const char* folder) {
    std::snprintf(out, MAX_PATH, "%s", folder);
}

} // namespace

IMPLEMENT_DYNCREATE(CAppPage, CPropertyPage)
IMPLEMENT_DYNAMIC(CPreferencesSheet, CPropertySheet)

BEGIN_MESSAGE_MAP(CAppPage, CPropertyPage)
ON_EN_CHANGE(IDC_PREF_UNDO_DEPTH, OnUndoDepthChange)
ON_WM_VSCROLL()
ON_BN_CLICKED(IDC_PREF_SCAN_BROWSE, OnBrowseScanFolder)
ON_BN_CLICKED(IDC_PREF_TEMP_BROWSE, OnBrowseTempFolder)
END_MESSAGE_MAP()

CAppPage::CAppPage() : CPropertyPage(IDD_PREFERENCES_PAGE) {
    // The values are copied without the lock: only this thread writes them.
    const CImagoroApp* app = GetImagoroApp();
    // Without an application the members keep the defaults they are declared with.
    if (app == nullptr)
        return;
    const AppPreferences& prefs = app->m_settings.prefs;
    m_playRealMedia = prefs.playRealMedia;
    m_deleteTempFolder = prefs.deleteTempFolder;
    m_filterIndex = prefs.resampleFilter;
    m_swapDrive = prefs.swapDrive;
    CopyFolder(m_scanFolder, app->m_settings.scanFolder);
    m_undoDepth = prefs.undoDepth;
    CopyFolder(m_tempFolder, app->m_settings.tempFolder);
}

// The two lists and the undo depth take no part in this exchange; OnKillActive reads them itself.
void CAppPage::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_PREF_UNDO_DEPTH, m_undoEdit);
    DDX_Control(dx, IDC_PREF_UNDO_SPIN, m_undoSpin);
    DDX_Check(dx, IDC_PREF_REALMEDIA, m_playRealMedia);
    DDX_Check(dx, IDC_PREF_DELETE_TEMP, m_deleteTempFolder);
}

BOOL CAppPage::OnInitDialog() {
    // The base call comes first, because its data exchange attaches m_undoEdit and m_undoSpin,
    // which are used below.
    CPropertyPage::OnInitDialog();
    HWND filters = ::GetDlgItem(m_hWnd, IDC_PREF_FILTER);
    // The position in the list is the stored value: nearest is 0, linear 1, cubic 2. A new filter
    // needs its place here and a larger kFilterCount.
    for (UINT id : {IDS_RESAMPLE_NEAREST, IDS_RESAMPLE_LINEAR, IDS_RESAMPLE_CUBIC}) {
        std::string text;
        AfxLoadString(id, text);
        ::SendMessage(filters, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    HWND drives = ::GetDlgItem(m_hWnd, IDC_PREF_SWAP_DRIVE);
    const int count = ListFixedDrives(m_drives);
    for (int i = 0; i < count; ++i) {
        // Linux form of "C:\": the root is its own name.
        const char entry[2] = {m_drives[i], '\0'};
        ::SendMessage(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        // Letters are compared without regard to case, so a stored 'c' finds 'C'. With no match
        // m_driveIndex stays -1 and the list shows no selection.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(m_drives[i]) == lower(m_swapDrive))
            m_driveIndex = i;
    }
    m_undoEdit.SetValueType(NUMERIC_INT8, 0);
    m_undoEdit.SetRange(&kUndoDepthLowest, &kUndoDepthHighest);
    m_undoSpin.SetBuddy(&m_undoEdit);
    m_undoSpin.SetRange32(static_cast<int>(kUndoDepthLowest), static_cast<int>(kUndoDepthHighest));
    // Comes last because the lists must be filled and the ranges set before values are selected.
    FillControls();
    return TRUE;
}

void CAppPage::FillControls() {
    // Setting the edit's value raises its change notice, which OnUndoDepthChange must not take for
    // typing.
    m_updating = 1;
    ::SendDlgItemMessage(m_hWnd, IDC_PREF_FILTER, CB_SETCURSEL, static_cast<WPARAM>(m_filterIndex),
                         0);
    ::SendDlgItemMessage(m_hWnd, IDC_PREF_SWAP_DRIVE, CB_SETCURSEL,
                         static_cast<WPARAM>(m_driveIndex), 0);
    SetDlgItemText(IDC_PREF_SCAN_FOLDER, m_scanFolder);
    SetDlgItemText(IDC_PREF_TEMP_FOLDER, m_tempFolder);
    const uint32_t depth = static_cast<uint32_t>(m_undoDepth);
    m_undoEdit.SetValue(&depth);
    m_undoSpin.SetPos32(m_undoDepth & 0xFFFF);
    m_updating = 0;
}

void CAppPage::OnUndoDepthChange() {
    // A change notice can also arrive before the edit has been attached, when there is nothing to
    // read yet.
    if (m_updating != 0 || m_undoEdit.m_hWnd == nullptr)
        return;
    uint32_t depth = 0;
    m_undoEdit.GetValue(&depth);
    m_updating = 1;
    m_undoSpin.SetPos32(static_cast<int>(depth));
    m_updating = 0;
    m_undoDepth = static_cast<int32_t>(depth);
}

void CAppPage::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    if (scrollBar == nullptr || scrollBar->GetDlgCtrlID() != static_cast<int>(IDC_PREF_UNDO_SPIN)) {
        CPropertyPage::OnVScroll(code, position, scrollBar);
        return;
    }
    if (m_updating != 0)
        return;
    // The position is asked of the control, because the one carried by the scroll message has just
    // 16 bits.
    const int position32 = m_undoSpin.GetPos32();
    uint32_t shown = 0;
    // The text is rewritten only if it cannot be read or differs: an edit showing 7 beside a spin
    // at 8 is set to 8, while one already showing 8 is left alone.
    if (m_undoEdit.GetRawValue(&shown) == 0 || shown != static_cast<uint32_t>(position32)) {
        m_updating = 1;
        const uint32_t value = static_cast<uint32_t>(position32);
        m_undoEdit.SetValue(&value);
        m_updating = 0;
    }
    m_undoDepth = position32;
}

// The folder is both the starting point and the result. The choice lands in a separate buffer, so
// cancelling leaves the old folder, and the setting itself waits for OnOK.
void CAppPage::BrowseInto(char* folder, UINT textId) {
    char chosen[MAX_PATH] = {};
    if (BrowseForFolder(m_hWnd, chosen, folder, TRUE) == 0)
        return;
    CopyFolder(folder, chosen);
    SetDlgItemText(static_cast<int>(textId), folder);
}

void CAppPage::OnBrowseScanFolder() {
    BrowseInto(m_scanFolder, IDC_PREF_SCAN_FOLDER);
}

void CAppPage::OnBrowseTempFolder() {
    BrowseInto(m_tempFolder, IDC_PREF_TEMP_FOLDER);
}

// Returning FALSE keeps the page active, so the sheet does not close over a value that fails
// validation.
BOOL CAppPage::OnKillActive() {
    if (!UpdateData(TRUE))
        return FALSE;
    if (!m_undoEdit.Validate())
        return FALSE;
    uint32_t depth = 0;
    m_undoEdit.GetValue(&depth);
    m_undoDepth = static_cast<int32_t>(depth);
    m_filterIndex =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_PREF_FILTER, CB_GETCURSEL, 0, 0));
    m_driveIndex =
        static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_PREF_SWAP_DRIVE, CB_GETCURSEL, 0, 0));
    // With nothing selected the index is -1 and m_swapDrive keeps its earlier letter.
    if (m_driveIndex >= 0 && m_driveIndex < static_cast<int>(std::strlen(m_drives)))
        m_swapDrive = m_drives[m_driveIndex];
    return TRUE;
}

void CAppPage::OnOK() {
    CImagoroApp* app = GetImagoroApp();
    if (app == nullptr)
        return;
    // The archive client reads the temporary folder from its own threads.
    std::lock_guard<std::mutex> guard(app->m_lock);
    AppPreferences& prefs = app->m_settings.prefs;
    // Each value is checked again here: the page's members are public, and a value out of
    // range would reach the resampler, the undo stack or the exit's folder deletion.
    if (m_filterIndex >= 0 && m_filterIndex < kFilterCount)
        prefs.resampleFilter = m_filterIndex;
    // With no drive selected the stored one stays, for instance when its drive is no longer
    // listed.
    if (m_driveIndex != -1)
        prefs.swapDrive = m_swapDrive;
    if (m_undoDepth >= static_cast<int32_t>(kUndoDepthLowest) &&
        m_undoDepth <= static_cast<int32_t>(kUndoDepthHighest))
        prefs.undoDepth = m_undoDepth;
    prefs.deleteTempFolder = m_deleteTempFolder != 0 ? 1 : 0;
    prefs.playRealMedia = m_playRealMedia != 0 ? 1 : 0;
    // An unusable folder leaves the earlier setting in place. The temporary folder goes through
    // MakeTempFolderPath, while the scan folder below is stored as it stands.
    if (UsableFolder(m_tempFolder))
        MakeTempFolderPath(app->m_settings.tempFolder, MAX_PATH, m_tempFolder);
    if (UsableFolder(m_scanFolder))
        CopyFolder(app->m_settings.scanFolder, m_scanFolder);
}

CPreferencesSheet::CPreferencesSheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {
    // The flags take away the Apply and Help buttons; without Apply, OK is the one way to store.
    m_psh.dwFlags = (m_psh.dwFlags | PSH_NOAPPLYNOW) & ~PSH_HASHELP;
    // The page is a member made together with the sheet, so it shows the settings of that moment.
    // A later opening needs a new sheet to see later values.
    AddPage(&m_appPage);
}
