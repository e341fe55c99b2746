#include "browser/ui/DelayedProgress.h"

#include "browser/ui/BrowserDialogHelpers.h"
#include "platform/framework/DelayedProgressDlg.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"

#include <memory>
#include <new>

namespace {

class CDelayedProgressDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    CDelayedProgressDlg(DelayedJob* job, CTask* task) : m_job(job), m_task(task) {}

    BOOL OnInitDialog() override {
        SetProgressDialogTexts(m_hWnd, m_job->captionId, m_job->textId);
        CenterWindowOnOwner(m_job->parent, m_hWnd);
        return TRUE;
    }
    // The job decides when it stops: the dialog stays until it has ended.
    void OnCancel() override {
        if (m_job->cancelFunction != nullptr)
            m_job->cancelFunction(m_job->user);
        m_task->Cancel();
    }
    void OnOK() override {}
    LRESULT OnJobDone(WPARAM, LPARAM) { return 0; }

private:
    DelayedJob* m_job;
    CTask* m_task;
};

BEGIN_MESSAGE_MAP(CDelayedProgressDlg, CDialog)
ON_MESSAGE(UM_JOB_DONE, OnJobDone)
END_MESSAGE_MAP()

DWORD DelayedJobThread(LPVOID parameter) {
    auto* job = static_cast<DelayedJob*>(parameter);
    job->job(job);
    CriticalSectionLock lock(&job->lock);
    job->done = 1;
    // Under the lock the dialog is either not there yet or still alive.
    if (job->dialog != nullptr)
        PostMessage(job->dialog, UM_JOB_DONE, 0, 0);
    return 0;
}

bool IsDone(DelayedJob* job) {
    CriticalSectionLock lock(&job->lock);
    return job->done != 0;
}

// Called once the job has run its second: the one delayed progress dialog shows at once and
// stays until the job has ended, at least a second.
void ShowProgressUntilDone(DelayedJob* job, CTask* task) {
    CDelayedProgress progress(job->parent, [job, task](CWnd* parent) -> CDialog* {
        std::unique_ptr<CDelayedProgressDlg> dialog(new (std::nothrow)
                                                        CDelayedProgressDlg(job, task));
        if (dialog == nullptr || !dialog->Create(IDD_DELAYED_PROGRESS, parent))
            return nullptr;
        return dialog.release();
    });
    progress.ShowNow();
    if (progress.Dialog() == nullptr)
        return;
    {
        CriticalSectionLock lock(&job->lock);
        job->dialog = progress.Dialog()->m_hWnd;
    }
    HANDLE thread = task->Handle();
    while (!IsDone(job)) {
        MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        PumpWaitingMessages();
    }
    {
        CriticalSectionLock lock(&job->lock);
        job->dialog = nullptr;
    }
    progress.Finish();
}

} // namespace

uint32_t RunWithDelayedProgress(HWND parent, UINT captionId, UINT textId, DelayedJobFn job,
                                DelayedCancelFn cancelFunction, void* user) {
    if (job == nullptr)
        return ERROR_INVALID_PARAMETER;
    DelayedJob record;
    record.user = user;
    record.cancel = nullptr;
    record.done = 0;
    record.parent = parent;
    record.dialog = nullptr;
    record.result = 0;
    record.captionId = captionId;
    record.textId = textId;
    record.job = job;
    record.cancelFunction = cancelFunction;
    InitializeCriticalSection(&record.lock);

    {
        // Declared after the record, so that it ends before it.
        CTask task;
        record.cancel = &task.Token();
        TaskStart start;
        start.name = "orvx-delayedjob";
        start.priority = THREAD_PRIORITY_NORMAL;
        auto work = [&record](const CancelToken&, CProgressSink*) {
            DelayedJobThread(&record);
            return 0u;
        };
        if (!task.Start(start, work)) {
            CWaitCursor wait;
            (void)task.RunInPlace(start, work); // the job's result is in the record
        } else {
            // A job that ends within the delay shows nothing: the wait ends with it. Meanwhile
            // the windows paint and answer the window manager, the user's input held for after
            // the job.
            constexpr DWORD kSliceMs = 20;
            const ULONGLONG start = GetTickCount64();
            bool ended = false;
            AfxBeginOperation();
            for (;;) {
                ended = task.Wait(kSliceMs) != WAIT_TIMEOUT;
                if (ended || GetTickCount64() - start >= DELAYED_PROGRESS_DELAY)
                    break;
                AfxPumpOperationMessagesHoldingInput();
            }
            AfxEndOperation();
            if (!ended && !IsDone(&record))
                ShowProgressUntilDone(&record, &task);
            task.Wait();
        }
    }
    DeleteCriticalSection(&record.lock);
    return record.result;
}

DWORD WaitWithMessages(HANDLE handle, DWORD milliseconds) {
    ULONGLONG start = GetTickCount64();
    DWORD remaining = milliseconds;
    for (;;) {
        DWORD result =
            MsgWaitForMultipleObjectsEx(1, &handle, remaining, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result != WAIT_OBJECT_0 + 1)
            return result;
        PumpWaitingMessages();
        if (milliseconds != INFINITE) {
            ULONGLONG elapsed = GetTickCount64() - start;
            if (elapsed >= milliseconds)
                return WAIT_TIMEOUT;
            remaining = static_cast<DWORD>(milliseconds - elapsed);
        }
    }
}
