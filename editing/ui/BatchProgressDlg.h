// The modal dialog over a batch job's run: the file under way, a bar of the listed items done,
// and Cancel, which stops the worker in the file under way at the work's next poll.
#pragma once

#include "editing/WizardJob.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/WinUser.h"

// The worker's reports as the dialog's message: wParam the report (JOB_PROGRESS_COUNT with the
// running item count in lParam, JOB_PROGRESS_DONE once the run ended, both posted;
// JOB_PROGRESS_PATH sent, with the path under way in lParam).
constexpr UINT UM_JOB_PROGRESS = WM_USER + 23;

class CBatchProgressDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // The worker starts when the dialog is shown, so that it reports to a window that exists;
    // the dialog takes the job's reports. The job's cancel token is the worker's (RunWizardJob
    // sets it).
    CBatchProgressDlg(WizardJob* job, CTask* worker, int totalItems, CWnd* parent = nullptr);

    // False when no thread could be made: the dialog then ended at once and nothing ran.
    bool WorkerStarted() const { return m_started; }

protected:
    BOOL OnInitDialog() override;
    // Cancels the worker's task; the dialog stays until the worker's final report.
    void OnCancel() override;
    LRESULT OnJobProgress(WPARAM wParam, LPARAM lParam);

private:
    WizardJob* m_job;
    CTask* m_worker;
    int m_total;
    bool m_started = false;
};
