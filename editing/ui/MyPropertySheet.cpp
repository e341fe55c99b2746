#include "editing/ui/MyPropertySheet.h"

#include "core/StringList.h"
#include "core/UserDataPath.h"
#include "core/ui/PageMessages.h"
#include "editing/EditingHost.h"
#include "editing/ui/BatchProgressDlg.h"
#include "platform/framework/TaskService.h"

#include <string>

BEGIN_MESSAGE_MAP(CMyPropertySheet, CPropertySheet)
ON_MESSAGE(UM_PAGE_VALIDITY_CHANGED, OnPageValidityChanged)
END_MESSAGE_MAP()

CMyPropertySheet::CMyPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {
    m_buttonsByOwner = TRUE;
}

bool CMyPropertySheet::CollectJob(WizardJob*) {
    return false;
}

void CMyPropertySheet::EndJob(WizardJob*) {}

BOOL CMyPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    auto sender = reinterpret_cast<HWND>(lParam);
    if ((id == IDOK || id == ID_APPLY_NOW) && sender != nullptr && ::GetParent(sender) == m_hWnd) {
        if (!RunWizardJob() || id == ID_APPLY_NOW)
            return TRUE;
    }
    return CPropertySheet::OnCommand(wParam, lParam);
}

bool CMyPropertySheet::RunWizardJob() {
    if (CPropertyPage* page = GetActivePage(); page != nullptr && page->m_hWnd != nullptr) {
        NMHDR header = {m_hWnd, static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd)), PSN_KILLACTIVE};
        if (::SendMessage(page->m_hWnd, WM_NOTIFY, header.idFrom,
                          reinterpret_cast<LPARAM>(&header)) != 0)
            return false;
    }
    char logPath[MAX_PATH * 4];
    bool haveLog = GetUserDataPath(logPath, sizeof logPath, "Tessaro/Orvalix", "error.log") == 0;

    StringList files;
    StringList folders;
    files.Init(1024, 10);
    folders.Init(1024, 10);
    std::string outputFolder;
    WizardJob job;
    job.files = &files;
    job.folders = &folders;
    job.outputFolder = &outputFolder;
    job.continueOnFailure = 1;
    job.logPath = haveLog ? logPath : nullptr;
    // Made before the job is collected, so that the tools' records take its token; declared
    // after the job and its lists, so that it ends before them.
    CTask worker;
    job.cancel = &worker.Token();
    if (CollectJob(&job)) {
        CBatchProgressDlg progress(&job, &worker, files.count + folders.count, this);
        (void)progress.DoModal(); // it always ends with -1: the job's flags tell the outcome
        worker.Wait();
        if (progress.WorkerStarted() && job.failed && job.logPath != nullptr &&
            GetEditingHostCalls().showBatchLog != nullptr)
            GetEditingHostCalls().showBatchLog(job.logPath, this);
    }
    EndJob(&job);
    return true;
}

// OK and Apply are on only while the sender and every other page made so far accept what they
// hold; the last page is asked first and the first refusal ends the asking.
LRESULT CMyPropertySheet::OnPageValidityChanged(WPARAM wParam, LPARAM lParam) {
    auto* sender = reinterpret_cast<CPropertyPage*>(lParam);
    bool valid = wParam != 0;
    for (int i = GetPageCount() - 1; i >= 0 && valid; --i) {
        CPropertyPage* page = GetPage(i);
        if (page == sender || page->m_hWnd == nullptr)
            continue;
        valid = page->SendMessage(UM_QUERY_PAGE_VALID) != 0;
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), valid);
    ::EnableWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), valid);
    return 0;
}
