#include "editing/ui/BatchProgressDlg.h"

#include "platform/framework/StdControls.h"
#include "resources/ResourceIds.h"

namespace {

// On the worker's thread: the counts and the end are posted, so the worker never waits for the
// dialog; the path is sent, so that the worker's buffer is read while it still holds the text.
void ReportToWindow(void* window, int32_t event, int64_t count, const char* path) {
    auto handle = static_cast<HWND>(window);
    if (event == JOB_PROGRESS_PATH)
        ::SendMessage(handle, UM_JOB_PROGRESS, JOB_PROGRESS_PATH, reinterpret_cast<LPARAM>(path));
    else
        ::PostMessage(handle, UM_JOB_PROGRESS, static_cast<WPARAM>(event),
                      static_cast<LPARAM>(count));
}

} // namespace

BEGIN_MESSAGE_MAP(CBatchProgressDlg, CDialog)
ON_MESSAGE(UM_JOB_PROGRESS, OnJobProgress)
END_MESSAGE_MAP()

CBatchProgressDlg::CBatchProgressDlg(WizardJob* job, CTask* worker, int totalItems, CWnd* parent)
    : CDialog(IDD_BATCH_PROGRESS, parent), m_job(job), m_worker(worker), m_total(totalItems) {}

BOOL CBatchProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_job->report = ReportToWindow;
    m_job->watcher = m_hWnd;
    ::SendDlgItemMessage(m_hWnd, IDC_FILE_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    ::SendDlgItemMessage(m_hWnd, IDC_FILE_PROGRESS_BAR, PBM_SETPOS, 0, 0);
    TaskStart start;
    start.name = "orvx-batch";
    start.priority = THREAD_PRIORITY_NORMAL;
    WizardJob* job = m_job;
    m_started = m_worker->Start(start, [job](const CancelToken&, CProgressSink*) -> uint32_t {
        (void)BatchWorkerProc(job); // its outcome is the job's failed flag and its log
        return 0;
    });
    if (!m_started)
        EndDialog(-1);
    return TRUE;
}

void CBatchProgressDlg::OnCancel() {
    m_worker->Cancel();
}

LRESULT CBatchProgressDlg::OnJobProgress(WPARAM wParam, LPARAM lParam) {
    switch (wParam) {
    case JOB_PROGRESS_COUNT:
        if (m_total > 0)
            ::SendDlgItemMessage(m_hWnd, IDC_FILE_PROGRESS_BAR, PBM_SETPOS,
                                 static_cast<WPARAM>(static_cast<int64_t>(lParam) * 100 / m_total),
                                 0);
        break;
    case JOB_PROGRESS_PATH:
        if (lParam != 0)
            ::SetDlgItemText(m_hWnd, IDC_FILE_PROGRESS_NAME, reinterpret_cast<const char*>(lParam));
        break;
    case JOB_PROGRESS_DONE:
        EndDialog(-1);
        break;
    }
    return 0;
}
