// The destination of an extraction: the folder the items go to and what to do with files that
// are already there.
#pragma once

#include "platform/framework/Dialog.h"

#include <cstdint>
#include <string>

// The folder proposed for an archive: the archive's own folder when that is writable and not
// the program's temporary folder, else the home folder, then the archive's file name without
// its extension below it; that folder alone when an entry of that name exists and is no folder.
std::string DefaultExtractDestination(const char* archivePath);

class CExtractToDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CExtractToDlg(const char* archivePath, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;

    // The choice of the radio group: 0 ask, 1 overwrite, 2 skip, 3 rename.
    int32_t m_overwriteChoice = 0;
    // The destination folder (at most 260 bytes).
    std::string m_folder;

protected:
    void OnBrowse();
};
