/*
 * Moves the capture settings between the dialog's public members and its controls. The check boxes
 * and the colour format travel through DoDataExchange, while the interval, prefix and folder are
 * carried by hand: OnInitDialog fills their controls, and OnBrowse and OnOK store what the user
 * chose. OnOK goes on to close the dialog only with a prefix that is not empty and an interval
 * that passes its check.
 */
#include "app/ui/CaptureOptionsDlg.h"

#include "core/ui/DialogHelpers.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The nine characters file names may not hold; '/' among them is also the path separator here.
constexpr char kPrefixForbidden[] = "<>:\"/\\|*?";
// Must equal the length of kPrefixForbidden without its terminating null, because
// SetForbiddenChars gets the count separately.
constexpr int kPrefixForbiddenCount = 9;
constexpr int kPrefixLimit = 80;
constexpr uint32_t kIntervalLowest = 10, kIntervalHighest = 1000, kIntervalDefault = 50;

} // namespace

void SanitizeCapturePrefix(char* prefix, size_t size) {
    if (prefix == nullptr || size == 0)
        return;
    // The text is judged as a whole and replaced in place: "shot" stays as it is, while "a/b" is
    // dropped entirely rather than losing just its slash.
    const bool unusable = prefix[0] == '\0' || std::strcmp(prefix, ".") == 0 ||
                          std::strcmp(prefix, "..") == 0 ||
                          std::strpbrk(prefix, kPrefixForbidden) != nullptr;
    if (unusable)
        std::snprintf(prefix, size, "%s", "snap");
}

BEGIN_MESSAGE_MAP(CCaptureOptionsDlg, CDialog)
ON_BN_CLICKED(IDC_CAPTURE_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CCaptureOptionsDlg::CCaptureOptionsDlg(CWnd* parent) : CDialog(IDD_CAPTURE_OPTIONS, parent) {}

void CCaptureOptionsDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_CAPTURE_PREFIX, m_prefixEdit);
    DDX_Control(dx, IDC_CAPTURE_INTERVAL, m_intervalEdit);
    DDX_Check(dx, IDC_CAPTURE_HIDE_WINDOW, m_settings.hideMainWindow);
    DDX_Check(dx, IDC_CAPTURE_SOUND, m_settings.shutterSound);
    DDX_Check(dx, IDC_CAPTURE_INCLUDE_CURSOR, m_settings.includeCursor);
    DDX_Check(dx, IDC_CAPTURE_WEB_TRIM, m_settings.webPageTrim);
    DDX_Check(dx, IDC_CAPTURE_SCROLLING, m_settings.scrollingCapture);
    DDX_CBIndex(dx, IDC_CAPTURE_COLOR_FORMAT, m_settings.colorTextFormat);
}

BOOL CCaptureOptionsDlg::OnInitDialog() {
    // The combo box has its texts before the data exchange selects the format.
    for (UINT format = 0; format < 2; ++format) {
        std::string text;
        if (AfxLoadString(IDS_COLOR_FORMAT_FIRST + format, text))
            SendDlgItemMessage(IDC_CAPTURE_COLOR_FORMAT, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(text.c_str()));
    }
    // This call runs the data exchange, whose DDX_Control lines attach m_prefixEdit and
    // m_intervalEdit, so the calls on both must come after it.
    CDialog::OnInitDialog();
    m_intervalEdit.SetValueType(NUMERIC_INT16, 0);
    m_intervalEdit.SetRange(&kIntervalLowest, &kIntervalHighest);
    m_intervalEdit.m_hasDefault = 1;
    m_intervalEdit.m_default = kIntervalDefault;
    const auto interval = static_cast<uint32_t>(m_settings.scrollInterval);
    m_intervalEdit.SetValue(&interval);
    m_prefixEdit.SetForbiddenChars(kPrefixForbidden, kPrefixForbiddenCount);
    m_prefixEdit.SetLimitText(kPrefixLimit);
    // Cleaned before it is shown, so a stored "a:b" already appears as "snap" instead of changing
    // unseen at OK.
    SanitizeCapturePrefix(m_prefix, sizeof m_prefix);
    SetDlgItemText(IDC_CAPTURE_PREFIX, m_prefix);
    SetDlgItemText(IDC_CAPTURE_FOLDER, m_folder);
    return TRUE;
}

void CCaptureOptionsDlg::OnBrowse() {
    char chosen[MAX_PATH] = {};
    // The choice lands in a buffer of its own, so leaving the folder browser without one keeps
    // m_folder as it was.
    if (BrowseForFolder(m_hWnd, chosen, m_folder, TRUE) == 0)
        return;
    std::snprintf(m_folder, sizeof m_folder, "%s", chosen);
    SetDlgItemText(IDC_CAPTURE_FOLDER, m_folder);
}

void CCaptureOptionsDlg::OnOK() {
    char prefix[MAX_PATH] = {};
    ::GetDlgItemText(m_hWnd, IDC_CAPTURE_PREFIX, prefix, sizeof prefix);
    // Caught before SanitizeCapturePrefix would turn an empty prefix into "snap" without a word. A
    // "." gets no message and does become "snap" below.
    if (prefix[0] == '\0') {
        std::string text;
        AfxLoadString(IDS_EMPTY_PREFIX, text);
        ::MessageBox(m_hWnd, text.c_str(), AfxGetAppName(), MB_OK | MB_ICONWARNING);
        GotoDlgCtrl(&m_prefixEdit);
        return;
    }
    // Returning before CDialog::OnOK keeps the dialog open for a correction.
    if (!m_intervalEdit.Validate())
        return;
    uint32_t interval = kIntervalDefault;
    if (m_intervalEdit.GetRawValue(&interval))
        m_settings.scrollInterval = static_cast<int32_t>(interval);
    else
        m_settings.scrollInterval = static_cast<int32_t>(kIntervalDefault);
    SanitizeCapturePrefix(prefix, sizeof prefix);
    std::snprintf(m_prefix, sizeof m_prefix, "%s", prefix);
    CDialog::OnOK();
}
