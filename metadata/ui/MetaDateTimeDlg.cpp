/*
 * Edits a UTC time through a date picker and a time picker that work in local time. Opening
 * converts m_time and remembers what the pickers were given; OK joins the two pickers' values and
 * converts them back only if they differ from that.
 */
#include "metadata/ui/MetaDateTimeDlg.h"

#include "metadata/MetaDateTime.h"
#include "resources/ResourceIds.h"

IMPLEMENT_DYNAMIC(CMetaDateTimeDlg, CDialog)

CMetaDateTimeDlg::CMetaDateTimeDlg(CWnd* parent) : CDialog(IDD_META_DATE_TIME, parent) {}

BOOL CMetaDateTimeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SYSTEMTIME local;
    m_openedValid = MetaUtcToLocal(m_time, local) != FALSE;
    // If the conversion fails, the pickers keep their own initial time, and OK then treats
    // whatever they show as a change.
    if (m_openedValid) {
        SendDlgItemMessage(IDC_META_DATE, DTM_SETSYSTEMTIME, GDT_VALID,
                           reinterpret_cast<LPARAM>(&local));
        SendDlgItemMessage(IDC_META_TIME, DTM_SETSYSTEMTIME, GDT_VALID,
                           reinterpret_cast<LPARAM>(&local));
        m_opened = local;
    }
    return TRUE;
}

void CMetaDateTimeDlg::OnOK() {
    SYSTEMTIME date = {};
    SYSTEMTIME time = {};
    SendDlgItemMessage(IDC_META_DATE, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date));
    SendDlgItemMessage(IDC_META_TIME, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
    // The calendar fields come from the date picker and the clock fields from the time picker;
    // each control's other half is ignored.
    SYSTEMTIME local = date;
    local.wHour = time.wHour;
    local.wMinute = time.wMinute;
    local.wSecond = time.wSecond;
    local.wMilliseconds = time.wMilliseconds;
    // Milliseconds are left out of the comparison, so a difference in them alone still keeps
    // m_time.
    const bool unchanged = m_openedValid && local.wYear == m_opened.wYear &&
                           local.wMonth == m_opened.wMonth && local.wDay == m_opened.wDay &&
                           local.wHour == m_opened.wHour && local.wMinute == m_opened.wMinute &&
                           local.wSecond == m_opened.wSecond;
    // A time that does not convert leaves the held time as it was.
    SYSTEMTIME universal;
    if (!unchanged && MetaLocalToUtc(local, universal))
        m_time = universal;
    CDialog::OnOK();
}
