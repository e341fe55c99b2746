// The date and time dialog of the metadata grids' date rows: a date picker and a time picker
// showing local time, while the caller hands in and reads back UTC.
#pragma once

#include "platform/framework/DateTimePicker.h"
#include "platform/framework/Dialog.h"

class CMetaDateTimeDlg : public CDialog {
    DECLARE_DYNAMIC(CMetaDateTimeDlg)
public:
    explicit CMetaDateTimeDlg(CWnd* parent = nullptr);

    // The pickers show the held time in local time when it converts.
    BOOL OnInitDialog() override;
    // The pickers' local time, back to UTC into the held time; pickers left as they were
    // opened keep the held time as it was.
    void OnOK() override;

    // UTC: set before DoModal, read after IDOK.
    SYSTEMTIME m_time = {};

private:
    // What the pickers were opened on: an hour that the change back to winter time repeats
    // would otherwise come back an hour off after an OK without changes.
    SYSTEMTIME m_opened = {};
    bool m_openedValid = false;
};
