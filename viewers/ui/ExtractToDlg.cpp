/*
 * Asks where an archive's items are to go. The constructor works out a proposed folder from the
 * archive's path, OnInitDialog puts it in the edit field, Browse may replace it, and OnOK copies
 * the field back to m_folder for the caller to read with m_overwriteChoice.
 */
#include "viewers/ui/ExtractToDlg.h"

#include "core/ui/DialogHelpers.h"
#include "resources/ResourceIds.h"
#include "viewers/ArchiveClient.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The terminator is included, so the field is limited to 259 characters.
constexpr int kFolderCapacity = 260;

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // A HOME that is unset or relative gives way to /tmp, so the result is an absolute path.
    return home != nullptr && home[0] == '/' ? std::string(home) : std::string("/tmp");
}

} // namespace

std::string DefaultExtractDestination(const char* archivePath) {
    std::string path = archivePath != nullptr ? archivePath : "";
    // Beside the archive, where the user keeps it, rather than at the root of its file system.
    // An archive taken out of another lives in the program's temporary folder, which goes at
    // exit, and a folder the user cannot write to takes nothing: both give way to home.
    const size_t slash = path.rfind('/');
    std::string base;
    if (!path.empty() && path[0] == '/' && slash != std::string::npos) {
        base = slash > 0 ? path.substr(0, slash) : "/";
        const std::string temp = GetArchiveTempRoot();
        // The prefix must end at a path separator: with a root of /tmp/a, the archive /tmp/a/x.zip
        // is temporary but /tmp/ab/x.zip is not.
        const bool temporary = !temp.empty() && path.size() > temp.size() &&
                               path.compare(0, temp.size(), temp) == 0 &&
                               (temp.back() == '/' || path[temp.size()] == '/');
        if (temporary || access(base.c_str(), W_OK) != 0)
            base = HomeFolder();
    } else {
        base = HomeFolder();
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (slash == std::string::npos)
        return base;
    std::string name = path.substr(slash + 1);
    size_t dot = name.rfind('.');
    // Just the last extension goes: "a.tar.gz" gives "a.tar". A name such as ".zip" becomes empty,
    // and the base folder is proposed alone.
    if (dot != std::string::npos)
        name.resize(dot);
    if (name.empty())
        return base;
    std::string folder = base == "/" ? "/" + name : base + "/" + name;
    struct stat entry;
    // lstat does not follow links, so a symbolic link of that name counts as no folder even when
    // it points to one. A name that does not exist yet is accepted.
    if (lstat(folder.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode))
        return base;
    return folder;
}

BEGIN_MESSAGE_MAP(CExtractToDlg, CDialog)
ON_BN_CLICKED(IDC_EXTRACT_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CExtractToDlg::CExtractToDlg(const char* archivePath, CWnd* parent)
    : CDialog(IDD_EXTRACT_TO, parent), m_folder(DefaultExtractDestination(archivePath)) {}

BOOL CExtractToDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SendDlgItemMessage(IDC_EXTRACT_FOLDER, EM_SETLIMITTEXT, kFolderCapacity - 1);
    SetDlgItemText(IDC_EXTRACT_FOLDER, m_folder.c_str());
    return TRUE;
}

void CExtractToDlg::DoDataExchange(CDataExchange* dx) {
    // DDX_Radio works on an int while the member is an int32_t, so the value passes through a
    // local in both directions.
    int choice = m_overwriteChoice;
    DDX_Radio(dx, IDC_EXTRACT_ASK, choice);
    m_overwriteChoice = choice;
}

void CExtractToDlg::OnBrowse() {
    char current[kFolderCapacity] = "";
    ::GetDlgItemText(m_hWnd, IDC_EXTRACT_FOLDER, current, sizeof current);
    char chosen[4096] = "";
    if (BrowseForFolder(m_hWnd, chosen, current, TRUE))
        SetDlgItemText(IDC_EXTRACT_FOLDER, chosen);
}

void CExtractToDlg::OnOK() {
    char folder[kFolderCapacity] = "";
    ::GetDlgItemText(m_hWnd, IDC_EXTRACT_FOLDER, folder, sizeof folder);
    // Read before CDialog::OnOK ends the dialog, while the edit field still exists.
    m_folder = folder;
    CDialog::OnOK();
}
