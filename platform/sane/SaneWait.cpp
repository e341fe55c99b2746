#include "platform/sane/SaneWait.h"

#include "platform/framework/DelayedProgressDlg.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/MessageWait.h"
#include "platform/framework/TaskService.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "resources/ResourceIds.h"

#include <memory>
#include <new>
#include <string>

namespace {

// Most calls answer within this: they show nothing and take no input away.
constexpr DWORD kMoment = 50;
// How often the interface thread looks at the work and its own messages while it waits.
constexpr DWORD kTick = 10;

// Set while a wait runs; the interface thread alone uses it.
bool g_waiting = false;

class CSaneWaitDlg : public CDialog {
public:
    CSaneWaitDlg(CTask& task, UINT textId) : m_task(task), m_textId(textId) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        std::string text;
        AfxLoadString(IDS_SCAN_WAIT_CAPTION, text);
        SetWindowText(text.c_str());
        AfxLoadString(m_textId, text);
        SetDlgItemText(IDC_PROGRESS_TEXT, text.c_str());
        CenterWindow();
        return TRUE;
    }
    // The window stays until the work has let go of the helper, which is at once: the helper's
    // wait hook hears the token within a tenth of a second.
    void OnCancel() override { m_task.Cancel(); }
    void OnOK() override {}

private:
    CTask& m_task;
    UINT m_textId;
};

} // namespace

bool RunSaneWork(const SaneWait& wait, const std::function<void(const CancelToken&)>& work) {
    if (g_waiting)
        return false;
    g_waiting = true;
    struct WaitingReset {
        ~WaitingReset() { g_waiting = false; }
    } waitingReset;

    CTask task;
    TaskStart start;
    start.name = "orvx-sane";
    start.priority = THREAD_PRIORITY_NORMAL;
    const CTask::Work run = [&work](const CancelToken& cancel, CProgressSink*) {
        work(cancel);
        return 0u;
    };
    if (!task.Start(start, run)) {
        // Without a thread the work runs here, and nothing can stop it.
        CWaitCursor cursor;
        (void)task.RunInPlace(start, run); // the work keeps its own results
        return true;
    }
    if (task.Wait(kMoment) == WAIT_OBJECT_0)
        return !task.IsCancelled();

    CWaitCursor cursor;
    AfxBeginOperation();
    {
        const HWND owner = wait.owner != nullptr ? wait.owner : GetActiveWindow();
        CDelayedProgress progress(owner, [&task, &wait](CWnd* parent) -> CDialog* {
            std::unique_ptr<CSaneWaitDlg> dialog(new (std::nothrow)
                                                     CSaneWaitDlg(task, wait.textId));
            if (dialog == nullptr || !dialog->Create(IDD_DELAYED_PROGRESS, parent))
                return nullptr;
            return dialog.release();
        });
        const bool windowed = wait.textId != 0 && wait.stoppable;
        const HANDLE thread = task.Handle();
        while (!task.IsDone()) {
            (void)MsgWaitForMultipleObjectsEx(1, &thread, kTick, QS_ALLINPUT,
                                              MWMO_INPUTAVAILABLE); // any end rechecks the work
            AfxPumpOperationMessages();
            const bool escape = AfxTakeCancelKey() && wait.stoppable;
            if (escape || (wait.keepGoing && !wait.keepGoing()))
                task.Cancel();
            if (windowed) {
                progress.Poll();
                // Its Cancel is the one control that takes input while the wait holds it off
                // the others.
                if (progress.Dialog() != nullptr)
                    AfxSetOperationWindow(progress.Dialog()->m_hWnd);
            }
        }
        progress.Finish();
        AfxSetOperationWindow(nullptr);
    }
    AfxEndOperation();
    task.Wait();
    return !task.IsCancelled();
}

bool SaneWaitRunning() {
    return g_waiting;
}
