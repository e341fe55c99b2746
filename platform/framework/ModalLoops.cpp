// Modal runs of windows and of Qt dialogs: the nested event loop, the modal hook that answers
// them in tests and scripted runs, and the waiting time after which an unanswered run ends.

#include "platform/framework/WindowSystemPrivate.h"

#include "platform/framework/ModalHook.h"
#include "platform/framework/WindowState.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

namespace {

CModalHook* g_modalHook = nullptr;
int g_modalTimeout = 10000;

} // namespace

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
    loop.exec();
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
    if (ownerLives && ::GetActiveWindow() == window)
        ::SetActiveWindow(owner);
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
    if (running)
        loop.exec();
    QObject::disconnect(finished);
    dialog->hide();
    if (aborted)
        return IDABORT;
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}
