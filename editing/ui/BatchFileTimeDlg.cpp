/*
 * Sets the last-write and last-access times of the listed files to what the date and time pickers
 * show. The pickers start at the current time and can be loaded again from the clock or from a
 * chosen file, in both cases only where the time's box is checked. OK reads them back as UTC file
 * times, collects the names still in the list and runs the batch through the base dialog. OK does
 * not end the dialog, so several batches can be run before the close command.
 */
#include "editing/ui/BatchFileTimeDlg.h"

#include "core/ui/DialogHelpers.h"
#include "editing/ui/BatchRename.h"
#include "platform/framework/MessageWait.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinTime.h"
#include "resources/ResourceIds.h"

BEGIN_MESSAGE_MAP(CBatchFileTimeDlg, CBatchDlg)
ON_BN_CLICKED(IDC_FILE_TIME_NOW, OnNow)
ON_BN_CLICKED(IDC_FILE_TIME_FROM_FILE, OnFromFile)
END_MESSAGE_MAP()

CBatchFileTimeDlg::CBatchFileTimeDlg(CWnd* parent) : CBatchDlg(IDD_BATCH_FILE_TIME, parent) {
    // A creation time cannot be set here: the box shows unchecked, so no one expects it to be.
    m_setCreation = 0;
    // With these two ids the list itself keeps the count text right when the user deletes rows.
    m_list.m_countStringId = IDS_SELECT_COUNT;
    m_list.m_countControlId = IDC_FILE_TIME_COUNT;
}

void CBatchFileTimeDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_BATCH_FILE_LIST, m_list);
    DDX_Check(dx, IDC_SET_CREATION, m_setCreation);
    DDX_Check(dx, IDC_SET_LAST_WRITE, m_setLastWrite);
    DDX_Check(dx, IDC_SET_LAST_ACCESS, m_setLastAccess);
}

BOOL CBatchFileTimeDlg::OnInitDialog() {
    // The base step comes first: it parses the remembered filter into m_patterns, which
    // RefreshList below needs.
    CBatchDlg::OnInitDialog();
    for (int id : {IDC_SET_CREATION, IDC_CREATION_DATE, IDC_CREATION_TIME}) {
        if (CWnd* item = GetDlgItem(id); item != nullptr)
            item->EnableWindow(FALSE);
    }
    RefreshList();
    SYSTEMTIME now;
    GetLocalTime(&now);
    for (int id : {IDC_CREATION_DATE, IDC_CREATION_TIME, IDC_LAST_WRITE_DATE, IDC_LAST_WRITE_TIME,
                   IDC_LAST_ACCESS_DATE, IDC_LAST_ACCESS_TIME})
        SendDlgItemMessage(id, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&now));
    return TRUE;
}

void CBatchFileTimeDlg::RefreshList() {
    {
        CWaitCursor wait;
        // Redrawing is off while the rows change, so the list does not repaint for each one. It
        // must be turned on again before Invalidate, or the new rows would not show.
        m_list.SendMessage(WM_SETREDRAW, FALSE);
        // FillFromFolder appends, so the old rows must go first. Rows the user had deleted come
        // back if their files still match.
        m_list.DeleteAllItems();
        (void)m_list.FillFromFolder( // the count shows in the list itself
            m_folder.c_str(), &m_patterns, FILE_ATTRIBUTE_DIRECTORY);
        m_list.SendMessage(WM_SETREDRAW, TRUE);
        m_list.Invalidate();
    }
    const int rows = m_list.GetItemCount();
    // OK works only with rows to work on; the list applies the same rule after a deletion.
    if (CWnd* ok = GetDlgItem(IDOK); ok != nullptr)
        ok->EnableWindow(rows > 0);
    SetDlgItemText(IDC_FILE_TIME_COUNT, FormatCountText(IDS_SELECT_COUNT, rows).c_str());
}

void CBatchFileTimeDlg::ShowInCheckedPickers(const SYSTEMTIME* creation,
                                             const SYSTEMTIME* lastWrite,
                                             const SYSTEMTIME* lastAccess) {
    struct Row {
        UINT box;
        UINT date;
        UINT time;
        const SYSTEMTIME* value;
    };
    const Row rows[] = {
        {IDC_SET_CREATION, IDC_CREATION_DATE, IDC_CREATION_TIME, creation},
        {IDC_SET_LAST_WRITE, IDC_LAST_WRITE_DATE, IDC_LAST_WRITE_TIME, lastWrite},
        {IDC_SET_LAST_ACCESS, IDC_LAST_ACCESS_DATE, IDC_LAST_ACCESS_TIME, lastAccess},
    };
    for (const Row& row : rows) {
        // An unchecked time keeps what its pickers show. The creation box is cleared and disabled,
        // so its row is passed over here.
        if (IsDlgButtonChecked(static_cast<int>(row.box)) == 0)
            continue;
        // Both pickers get the full value, though PickedTime later takes only the day from the
        // first and only the time of day from the second.
        for (UINT id : {row.date, row.time})
            SendDlgItemMessage(static_cast<int>(id), DTM_SETSYSTEMTIME, GDT_VALID,
                               reinterpret_cast<LPARAM>(row.value));
    }
}

void CBatchFileTimeDlg::OnNow() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    ShowInCheckedPickers(&now, &now, &now);
}

void CBatchFileTimeDlg::OnFromFile() {
    char path[MAX_PATH] = {};
    if (PromptOpenFileName(path, sizeof path, IDS_FILTER_ALL_FILES, IDS_FILTER_ALL_FILES_PATTERN,
                           IDS_OPEN_TITLE, this) == 0)
        return;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesEx(path, GetFileExInfoStandard, &data))
        return; // a file that cannot be found changes nothing
    SYSTEMTIME local[3];
    const FILETIME* times[3] = {&data.ftCreationTime, &data.ftLastWriteTime,
                                &data.ftLastAccessTime};
    // All three times are converted before any is shown, so a failed conversion leaves the pickers
    // as they were.
    for (int i = 0; i < 3; ++i) {
        SYSTEMTIME universal;
        if (!FileTimeToSystemTime(times[i], &universal) ||
            !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local[i]))
            return;
    }
    ShowInCheckedPickers(&local[0], &local[1], &local[2]);
}

// A date picker holding 09:12:40 and a time picker holding 14:30:20 give 14:30:20.000 on the first
// one's day, then converted to UTC. On false the caller must not use the output.
bool CBatchFileTimeDlg::PickedTime(int dateId, int timeId, FILETIME* time) {
    SYSTEMTIME date;
    SYSTEMTIME clock;
    // A picker answers something other than GDT_VALID when it holds no date or on an error; there
    // is then no time to set.
    if (SendDlgItemMessage(dateId, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date)) !=
            GDT_VALID ||
        SendDlgItemMessage(timeId, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&clock)) !=
            GDT_VALID)
        return false;
    SYSTEMTIME local = date;
    local.wHour = clock.wHour;
    local.wMinute = clock.wMinute;
    local.wSecond = clock.wSecond;
    // To the second the pickers show: a part the user cannot see never reaches the file.
    local.wMilliseconds = 0;
    SYSTEMTIME universal;
    // The null zone means the system's current one, the same as OnFromFile uses in the other
    // direction.
    return TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
           SystemTimeToFileTime(&universal, time);
}

void CBatchFileTimeDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    // A flag is set only when its box is checked and its pickers gave a time, so a time without
    // its flag is not asked for. With no flag left there is nothing to do and the files are not
    // visited.
    FileTimesContext context;
    if (m_setLastWrite != 0 &&
        PickedTime(IDC_LAST_WRITE_DATE, IDC_LAST_WRITE_TIME, &context.lastWrite))
        context.flags |= FILETIMES_LAST_WRITE;
    if (m_setLastAccess != 0 &&
        PickedTime(IDC_LAST_ACCESS_DATE, IDC_LAST_ACCESS_TIME, &context.lastAccess))
        context.flags |= FILETIMES_LAST_ACCESS;
    if (context.flags == 0)
        return;
    // The names are taken at the moment of OK, so rows deleted before it are left out. This must
    // come before RunOverNames, which works on m_names.
    CollectListedNames(m_list, &m_names);
    RunOverNames(SetFileTimesCallback, &context, &context.catalog, &context.folderId);
}
