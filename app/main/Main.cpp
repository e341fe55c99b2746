// The program's entry: the one application object, the end of the program on a termination
// signal, and the answers to message boxes when a test runs the program.
#include "app/ui/ImagoroApp.h"
#include "platform/framework/ModalHook.h"
#include "platform/framework/SignalConnection.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    char byte = 1;
    ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;
}

// A termination request ends the session: the dialogs and menus open end as if cancelled, then the
// main window closes, as the user would close it, so that the settings are saved and the
// temporary files go.
void CloseOnSignal() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    AfxConnectSignal(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        while (::read(g_signalPipe[0], &byte, 1) == 1) {
        }
        AfxEndSession();
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// With ORVALIX_MODAL_LOG set, every message box is answered with OK and its text appended to
// that file, and any other modal run is cancelled: a test that starts the program never waits
// for a person.
class LoggingModalHook : public CModalHook {
public:
    explicit LoggingModalHook(const char* path) : m_path(path) {}
    bool Answer(ModalRun& run) override {
        if (FILE* file = std::fopen(m_path, "a")) {
            std::fprintf(file, "%s\n", run.text.c_str());
            std::fclose(file);
        }
        if (run.kind != MODAL_MESSAGE_BOX)
            return false;
        run.result = IDOK;
        return true;
    }
    void Unanswered(const ModalRun&) override {}

private:
    const char* m_path;
};

} // namespace

int main(int argc, char** argv) {
    // The application object lives in main, not among the globals: its end takes the program's
    // temporary folder and the settings the modules keep for it (the save journal's folder, the
    // archives' root), and the exit handlers that run after main would already have destroyed
    // some of those. Made before the toolkit and ended after it, as the framework expects.
    CImagoroApp app;
    const char* modalLog = std::getenv("ORVALIX_MODAL_LOG");
    static LoggingModalHook hook(modalLog != nullptr ? modalLog : "");
    if (modalLog != nullptr && modalLog[0] != '\0') {
        AfxSetModalHook(&hook);
        AfxSetModalTimeout(2000);
    }
    QApplication qt(argc, argv);
    CloseOnSignal();
    return AfxWinMain(argc, argv);
}
