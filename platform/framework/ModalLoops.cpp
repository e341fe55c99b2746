// Modal runs of windows and of Qt dialogs: the nested event loop, the modal hook that answers
// them in tests and scripted runs, the waiting time after which an unanswered run ends, and what
// a close or the session's end does while runs are open.

#include "platform/framework/WindowSystemPrivate.h"

#include "platform/framework/ModalHook.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/WindowState.h"
#include "platform/framework/Wnd.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

CModalHook* g_modalHook = nullptr;
int g_modalTimeout = 10000;

struct ActiveRun {
    uint64_t serial = 0;
    QPointer<QWidget> window;
    std::function<void()> cancel;
};
// The runs open now, the innermost last.
std::vector<ActiveRun> g_runs;
uint64_t g_nextSerial = 1;
// Closes that came for windows under a run.
std::vector<HWND> g_heldCloses;
// Set from the session's end until its close reaches the main window: every run is cancelled.
bool g_sessionEnding = false;

// Cancels the innermost run from the event loop it runs, where its cancel can act (a menu that
// is not open yet cannot be closed). A run that does not end when cancelled (work that must
// finish first) is waited for; the next innermost is cancelled when it ends.
void CancelInnermostLater() {
    if (g_runs.empty() || QCoreApplication::instance() == nullptr)
        return;
    const uint64_t serial = g_runs.back().serial;
    QTimer::singleShot(0, QCoreApplication::instance(), [serial] {
        if (!g_sessionEnding || g_runs.empty() || g_runs.back().serial != serial)
            return;
        // A copy: the run may end, and leave the list, inside its cancel.
        const std::function<void()> cancel = g_runs.back().cancel;
        cancel();
    });
}

void RepostHeldCloses() {
    std::vector<HWND> held;
    held.swap(g_heldCloses);
    for (HWND window : held)
        PostMessage(window, WM_CLOSE, 0, 0);
}

} // namespace

ModalRunScope::ModalRunScope(QWidget* window, std::function<void()> cancel)
    : m_serial(g_nextSerial++) {
    g_runs.push_back(ActiveRun{m_serial, window, std::move(cancel)});
    if (g_sessionEnding)
        CancelInnermostLater();
}

ModalRunScope::~ModalRunScope() {
    g_runs.erase(std::remove_if(g_runs.begin(), g_runs.end(),
                                [this](const ActiveRun& run) { return run.serial == m_serial; }),
                 g_runs.end());
    // Held closes are delivered, or held again under the runs still open.
    RepostHeldCloses();
    if (g_sessionEnding)
        CancelInnermostLater();
}

bool HoldCloseUnderModalRun(HWND window) {
    if (g_runs.empty())
        return false;
    QWidget* widget = WidgetFromWindow(window);
    if (widget == nullptr)
        return false;
    // The innermost run's own window, and the windows it owns, close as usual: the run is theirs.
    const QWidget* innermost = g_runs.back().window;
    for (const QWidget* top = widget->window(); top != nullptr && innermost != nullptr;
         top = top->parentWidget() != nullptr ? top->parentWidget()->window() : nullptr)
        if (top == innermost)
            return false;
    g_heldCloses.push_back(window);
    return true;
}

void NoteCloseDelivered(HWND window) {
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->m_hWnd == window)
        g_sessionEnding = false;
}

void AfxEndSession() {
    CWnd* main = AfxGetMainWnd();
    if (main == nullptr || main->m_hWnd == nullptr) {
        PostQuitMessage(0);
        return;
    }
    g_sessionEnding = true;
    CancelInnermostLater();
    // Held under the runs until they have ended.
    main->PostMessage(WM_CLOSE);
}

void PlaceOverOwner(QWidget* dialog, QWidget* owner) {
    if (dialog == nullptr || owner == nullptr)
        return;
    QWindow* ownerWindow = owner->window()->windowHandle();
    if (ownerWindow == nullptr)
        return;
    // The native window, which the link needs, is made now; Qt centres the dialog over the window
    // it is transient for when it shows.
    dialog->winId();
    if (QWindow* window = dialog->windowHandle())
        window->setTransientParent(ownerWindow);
}

void AfxSetModalHook(CModalHook* hook) {
    g_modalHook = hook;
}
CModalHook* AfxGetModalHook() {
    return g_modalHook;
}
void AfxSetModalTimeout(int milliseconds) {
    g_modalTimeout = milliseconds;
}
int AfxGetModalTimeout() {
    return g_modalTimeout;
}

int RunModalLoop(HWND window, ModalRun& run) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return -1;
    if (record->modalEnded)
        return static_cast<int>(record->dialogResult);
    QEventLoop loop;
    record->modalLoop = &loop;
    bool running = true;
    CModalHook* hook = AfxGetModalHook();

    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        if (!running)
            return;
        hook->Unanswered(run);
        EndModalLoop(window, IDABORT);
    });
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!running || FindWindowRecord(window) == nullptr)
            return;
        hook->Answer(run);
        if (running)
            timeout.start(AfxGetModalTimeout());
    });
    // The modal loop tells its window when it runs out of work, as the framework's loop does.
    QMetaObject::Connection idle;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        idle = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
            if (running && FindWindowRecord(window) != nullptr)
                SendMessage(window, WM_KICKIDLE, 0, 0);
        });
    }
    if (hook != nullptr)
        answer.start(0);
    {
        ModalRunScope scope(record->widget, [window] {
            ::SendMessage(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                          reinterpret_cast<LPARAM>(::GetDlgItem(window, IDCANCEL)));
        });
        loop.exec();
    }
    running = false;
    QObject::disconnect(idle);
    record = FindWindowRecord(window);
    if (record == nullptr)
        return IDABORT;
    record->modalLoop = nullptr;
    return static_cast<int>(record->dialogResult);
}

void CloseModalWindow(HWND window, HWND owner, bool enableOwner) {
    const bool ownerLives = owner != nullptr && ::IsWindow(owner);
    if (enableOwner && ownerLives)
        ::EnableWindow(owner, TRUE);
    if (!::IsWindow(window))
        return;
    if (ownerLives)
        HandActivationBack(window, owner);
    ::ShowWindow(window, SW_HIDE);
    ::DestroyWindow(window);
}

void EndModalLoop(HWND window, int result) {
    WindowRecord* record = FindWindowRecord(window);
    if (record == nullptr)
        return;
    record->dialogResult = result;
    record->modalEnded = true;
    if (record->modalLoop != nullptr)
        record->modalLoop->exit(0);
}

int RunQtDialogModal(QDialog* dialog, ModalRun& run) {
    // Made on the caller's stack, the dialog must not be a child of the owner's widget, which
    // would delete it if the owner were destroyed while it runs.
    if (QWidget* owner = dialog->parentWidget()) {
        dialog->setParent(nullptr, dialog->windowFlags());
        PlaceOverOwner(dialog, owner);
    }
    QEventLoop loop;
    bool running = true;
    bool aborted = false;
    int result = QDialog::Rejected;
    CModalHook* hook = AfxGetModalHook();
    QMetaObject::Connection finished = QObject::connect(dialog, &QDialog::finished, [&](int code) {
        result = code;
        running = false;
        loop.exit(0);
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        if (!running)
            return;
        hook->Unanswered(run);
        aborted = true;
        dialog->reject();
    });
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!running)
            return;
        hook->Answer(run);
        if (running)
            timeout.start(AfxGetModalTimeout());
    });
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    if (hook != nullptr)
        answer.start(0);
    if (running) {
        ModalRunScope scope(dialog, [dialog] { dialog->reject(); });
        loop.exec();
    }
    QObject::disconnect(finished);
    dialog->hide();
    if (aborted)
        return IDABORT;
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}
