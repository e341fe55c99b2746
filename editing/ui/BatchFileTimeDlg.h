// The batch file times tool: the last-write and last-access times of a folder's files set from
// the date and time pickers. A file's creation time cannot be set on this system, so its box and
// pickers stay disabled with a note.
#pragma once

#include "editing/ui/BatchDlg.h"
#include "editing/ui/BatchFileListCtrl.h"
#include "platform/framework/DateTimePicker.h"

class CBatchFileTimeDlg : public CBatchDlg {
    DECLARE_MESSAGE_MAP()
public:
    explicit CBatchFileTimeDlg(CWnd* parent = nullptr);

    void RefreshList() override;

    int m_setCreation = 1;
    int m_setLastWrite = 1;
    int m_setLastAccess = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnNow();
    void OnFromFile();

private:
    // Shows the local time in the pickers of every checked time.
    void ShowInCheckedPickers(const SYSTEMTIME* creation, const SYSTEMTIME* lastWrite,
                              const SYSTEMTIME* lastAccess);
    // The date of one picker with the time of day of the other, as a UTC file time.
    bool PickedTime(int dateId, int timeId, FILETIME* time);

    CBatchFileListCtrl m_list;
};
