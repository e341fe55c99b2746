// Message boxes, answered by the modal hook where one is set, and the beep.

#include "platform/framework/WindowSystemPrivate.h"

#include "platform/framework/ModalHook.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <vector>

namespace {

// Counts every MessageBeep call, sounded or not; atomic, so that calls from several threads are
// not lost.
std::atomic<int> g_beepCount{0};

// The answer a message box gives when it is dismissed without a choice.
int EscapeAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    }
    // The remaining types with a Cancel button end here, such as MB_OKCANCEL and MB_RETRYCANCEL.
    return IDCANCEL;
}

} // namespace

BOOL MessageBeep(UINT) {
    ++g_beepCount;
    // With a hook installed the beep is counted but not sounded.
    if (QApplication::instance() != nullptr && AfxGetModalHook() == nullptr)
        QApplication::beep();
    return TRUE;
}

int GetMessageBeepCount() {
    return g_beepCount.load();
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    ModalRun run;
    run.kind = MODAL_MESSAGE_BOX;
    run.text = text != nullptr ? text : "";
    run.caption = caption != nullptr ? caption : "Error";
    run.type = type;
    if (CModalHook* hook = AfxGetModalHook()) {
        if (hook->Answer(run))
            return run.result;
        // Nobody will answer: wait as a person would be waited for, then give up.
        QEventLoop loop;
        // The loop is the timer's receiver, so if a cancel ends the wait early, the pending quit
        // is dropped when the loop is destroyed.
        QTimer::singleShot(AfxGetModalTimeout(), &loop, &QEventLoop::quit);
        bool cancelled = false;
        {
            // Registers the wait as an open run, so that the session's end can cancel it. A
            // cancelled wait is not reported as unanswered, though both return the dismissal
            // answer.
            ModalRunScope scope(nullptr, [&] {
                cancelled = true;
                loop.quit();
            });
            loop.exec();
        }
        if (!cancelled)
            hook->Unanswered(run);
        return EscapeAnswer(type);
    }
    // Qt cannot show a widget without an application; 0 is the failure value of MessageBox.
    if (QApplication::instance() == nullptr)
        return 0;
    // The box lives on this stack: its owner's widget must not own it (see PlaceOverOwner).
    QMessageBox box;
    PlaceOverOwner(&box, WidgetFromWindow(owner));
    box.setWindowTitle(ToQString(run.caption.c_str()));
    box.setText(ToQString(run.text.c_str()));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    }
    struct ButtonAnswer {
        QMessageBox::StandardButton button;
        int answer;
    };
    // One table serves both directions: it supplies the buttons to show and translates the pressed
    // one back into its answer.
    std::vector<ButtonAnswer> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT},
                   {QMessageBox::Retry, IDRETRY},
                   {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (auto& b : buttons)
        set |= b.button;
    box.setStandardButtons(set);
    // The index follows the order of the table, not the order on screen, which Qt chooses by
    // platform. MB_YESNO with MB_DEFBUTTON2 makes No the default; a lone OK button stays the
    // default at index 0.
    size_t defaultIndex = (type & MB_DEFBUTTON2) != 0 && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[defaultIndex].button);
    int chosen = 0;
    {
        // Cancelled, the box gives the answer of its dismissal.
        ModalRunScope scope(&box, [&box] { box.done(0); });
        chosen = box.exec();
    }
    // A cancelled box returns 0, which matches no button, so the dismissal answer below applies:
    // IDNO for MB_YESNO.
    for (auto& b : buttons)
        if (chosen == b.button)
            return b.answer;
    return EscapeAnswer(type);
}
