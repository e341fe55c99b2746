/*
 * Runs the organizer's long catalogue work on the calling thread while a dialog can show it and
 * cancel it. A COrganizerJob claims the process's job slot, fills a progress record and puts its
 * Poll into that record; the worker functions get the record, and a poll shows the dialog when it
 * is due and lets messages run. Rating, linking and unlinking go through RunInTransaction, which
 * wraps the worker in a CatalogTransaction; deleting and moving hand the connection straight to
 * their workers. The connection is tested before a job is made, and Refused() before work starts.
 */
#include "browser/ui/OrganizerJob.h"

#include "browser/Catalog.h"
#include "browser/FileOperation.h"
#include "browser/OrganizerLinks.h"
#include "browser/ui/BrowserDialogHelpers.h"
#include "browser/ui/DelayedProgress.h"
#include "browser/ui/FolderController.h"
#include "browser/ui/ShellHelpers.h"
#include "platform/framework/CmdTarget.h"
#include "platform/framework/DelayedProgressDlg.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"

#include <atomic>
#include <memory>
#include <new>

namespace {

// Atomic, so the clock can be exchanged while another thread reads it; null stands for the
// system's tick count.
std::atomic<OrganizerClockFn> g_clock{nullptr};

uint64_t Now() {
    // Loaded once into a local: a clock reset between the test and the call cannot turn into a
    // call through null.
    OrganizerClockFn clock = g_clock.load();
    return clock != nullptr ? clock() : GetTickCount64();
}

// Template 250: the caption and text of the job, and Cancel, which only asks the job to stop.
class COrganizerProgressDlg : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit COrganizerProgressDlg(OrganizerProgress* progress) : m_progress(progress) {}

    BOOL OnInitDialog() override {
        SetProgressDialogTexts(m_hWnd, m_progress->captionId, m_progress->textId);
        return TRUE;
    }
    // The base version would end the dialog while the job still holds its window, so this one just
    // stores the flag.
    void OnCancel() override { m_progress->cancel.store(1); }
    // Empty, so that Enter does not end the dialog as the base version would.
    void OnOK() override {}
    // The job closes the dialog when it ends, not the user.
    void OnClose() {}
    LRESULT OnJobDone(WPARAM, LPARAM) { return 0; }

private:
    OrganizerProgress* m_progress;
};

BEGIN_MESSAGE_MAP(COrganizerProgressDlg, CDialog)
ON_WM_CLOSE()
ON_MESSAGE(UM_JOB_DONE, OnJobDone)
END_MESSAGE_MAP()

HWND MainWindow() {
    CWnd* main = AfxGetMainWnd();
    return main != nullptr ? main->m_hWnd : nullptr;
}

// No window, or one without a top-level owner, falls back to the main window; the result is null
// when there is no main window either.
HWND DialogOwner(HWND window) {
    HWND top = window != nullptr ? GetTopLevelOwner(window) : nullptr;
    return top != nullptr ? top : MainWindow();
}

// Runs work(progress) inside one transaction behind the job's dialog.
template <typename Work>
[[nodiscard]] uint32_t RunInTransaction(HWND owner, UINT captionId, UINT textId,
                                        sqlite3* connection, Work&& work) {
    // Tested before the job is made, so a missing catalogue neither claims the job slot nor
    // disables the owner.
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    COrganizerJob job(owner, captionId, textId);
    if (job.Refused() != 0)
        return job.Refused();
    // Declared after the job and so destroyed before it: the transaction is over by the time the
    // slot is free for another job.
    CatalogTransaction transaction(connection);
    if (transaction.BeginResult() != 0)
        return transaction.BeginResult();
    // The worker's code passes through End, and what End returns is what the caller gets.
    return transaction.End(work(job.Progress()));
}

} // namespace

void SetOrganizerClock(OrganizerClockFn clock) {
    g_clock.store(clock);
}

// Poll reads dialog and lastPump, which no line here sets; m_state() value-initialises the state
// for that reason.
COrganizerJob::COrganizerJob(HWND owner, UINT captionId, UINT textId) : m_state() {
    OrganizerProgress& progress = m_state.progress;
    progress.cancel.store(0);
    progress.owner = owner;
    progress.captionId = captionId;
    progress.textId = textId;
    progress.started = Now();
    // The callback refers to the record inside m_state, so the record must outlive the delayed
    // object. The destructor keeps to this by resetting that object first.
    m_state.delayed = std::make_unique<CDelayedProgress>(
        owner,
        [&progress](CWnd* parent) -> CDialog* {
            // The pointer owns the dialog until Create has succeeded, so a failure destroys it and
            // returns null; release() then hands it over.
            std::unique_ptr<COrganizerProgressDlg> dialog(new (std::nothrow)
                                                              COrganizerProgressDlg(&progress));
            if (dialog == nullptr || !dialog->Create(IDD_DELAYED_PROGRESS, parent))
                return nullptr;
            CenterWindowOnOwner(progress.owner, dialog->m_hWnd);
            return dialog.release();
        },
        Now);
    // A refused job gets no poll function, and the destructor must know that it holds no slot.
    m_began = TryBeginBrowserJob();
    if (m_began)
        progress.poll = Poll;
}

COrganizerJob::~COrganizerJob() {
    OrganizerProgress& progress = m_state.progress;
    progress.done = 1;
    // Cleared before the dialog is destroyed, so GetDialogWindow does not return a window that is
    // about to go.
    progress.dialog = nullptr;
    // Shown at all, the dialog stays long enough to be read.
    m_state.delayed.reset();
    // A refused job must not do this: it would free the slot of the job that is still running.
    if (m_began)
        EndBrowserJob();
}

// The function pointer carries no object, so the state is found by casting the record's address; a
// member placed before progress in State would break this.
void COrganizerJob::Poll(OrganizerProgress* progress) {
    // The record is the first member of the job's state.
    auto* state = reinterpret_cast<State*>(progress);
    state->delayed->Poll();
    // Entered once per job, at the first poll that finds the dialog, since progress->dialog is set
    // from then on.
    if (state->delayed->Dialog() != nullptr && progress->dialog == nullptr) {
        progress->shown = 1;
        progress->dialog = state->delayed->Dialog()->m_hWnd;
        progress->shownAt = Now();
    }
    // Messages run every so often. Until the dialog shows, only painting and the window
    // system's events (its pings among them) go through, the user's input held for after the
    // job: nothing the user could start may run inside the job's transaction; the dialog's
    // Cancel then takes input.
    const uint64_t now = Now();
    // With the interval of 20, after a pump at 1000 the polls at 1010 and 1019 skip this block and
    // one at 1020 pumps again.
    if (now - progress->lastPump >= kPumpInterval) {
        progress->lastPump = now;
        if (progress->dialog != nullptr) {
            PumpWaitingMessages();
        } else {
            AfxBeginOperation();
            AfxPumpOperationMessagesHoldingInput();
            AfxEndOperation();
        }
    }
}

uint32_t SetFilesRating(sqlite3* connection, int rating, const char* paths, int filter) {
    // A rating of 9 becomes 5 and one of -3 becomes 0; the filter is passed on as it is.
    rating = rating < 0 ? 0 : (rating > 5 ? 5 : rating);
    return RunInTransaction(MainWindow(), IDS_RATE_FILES_CAPTION, IDS_RATE_FILES_TEXT, connection,
                            [&](OrganizerProgress* progress) {
                                return SetRatingOfPaths(connection, rating, paths, filter,
                                                        progress);
                            });
}

uint32_t RunLinkFilesJob(HWND owner, sqlite3* connection, int64_t categoryId, int32_t icon,
                         const char* paths, int32_t mode) {
    return RunInTransaction(DialogOwner(owner), IDS_LINK_FILES_CAPTION, IDS_LINK_FILES_TEXT,
                            connection, [&](OrganizerProgress* progress) {
                                return LinkPathsToCategory(connection, categoryId, icon, paths,
                                                           mode, progress);
                            });
}

uint32_t RunUnlinkFilesJob(sqlite3* connection, int64_t categoryId, const char* paths) {
    return RunInTransaction(MainWindow(), IDS_UNLINK_FILES_CAPTION, IDS_UNLINK_FILES_TEXT,
                            connection, [&](OrganizerProgress* progress) {
                                return UnlinkPathsFromCategory(connection, categoryId, paths,
                                                               progress);
                            });
}

// Opens no CatalogTransaction of its own, unlike the jobs above: DeleteCategoryTree gets the bare
// connection and the progress record.
uint32_t RunDeleteCategoryJob(HWND owner, sqlite3* connection, int64_t categoryId) {
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    COrganizerJob job(DialogOwner(owner), IDS_DELETE_CATEGORY_CAPTION, IDS_DELETE_CATEGORY_TEXT);
    if (job.Refused() != 0)
        return job.Refused();
    return DeleteCategoryTree(connection, categoryId, job.Progress());
}

uint32_t RunMoveCategoryJob(HWND owner, sqlite3* connection, int64_t targetId, int64_t sourceId,
                            BOOL copy, int32_t* changed) {
    // Zeroed before the early returns, so a caller that reads it after a refusal sees that nothing
    // was written.
    if (changed != nullptr)
        *changed = 0;
    if (connection == nullptr)
        return ERR_CATEGORY_NO_CATALOG;
    COrganizerJob job(DialogOwner(owner),
                      copy ? IDS_COPY_CATEGORY_CAPTION : IDS_MOVE_CATEGORY_CAPTION,
                      copy ? IDS_COPY_CATEGORY_TEXT : IDS_MOVE_CATEGORY_TEXT);
    if (job.Refused() != 0)
        return job.Refused();
    return copy ? CopyCategoryRows(changed, connection, targetId, sourceId, job.Progress())
                : MoveCategoryRows(changed, connection, targetId, sourceId, job.Progress());
}
