// The dialog that lists the batch conversion's error log: one entry per failed file, its text
// and its error's message on two lines of the log.
#pragma once

#include "core/StringList.h"
#include "platform/framework/Dialog.h"

class CBatchLogDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit CBatchLogDlg(CWnd* parent = nullptr);
    ~CBatchLogDlg() override;

    // Reads the whole log and makes its lines the dialog's (split at 0x0A, which is removed; a
    // carriage return before it stays; a last line without 0x0A counts). 1, or 0 for no path,
    // a file that cannot be opened or read, an empty file, or without memory.
    [[nodiscard]] int LoadLogFile(const char* path);
    const StringList& Lines() const { return m_lines; }

protected:
    BOOL OnInitDialog() override;
    void OnGetDispInfo(NMHDR* header, LRESULT* result);

private:
    StringList m_lines;
};
