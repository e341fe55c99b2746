/*
 * Lets tests drive windows and modal runs with nobody at the screen. Tests queue expectations in
 * one script shared by the whole process and installed as the modal hook; Answer matches each run
 * against the front of that queue and Unanswered reports one left open. FrameworkTest empties the
 * script before a test and checks afterwards that nothing is left in it. The helpers send messages
 * directly to windows, while PumpFor lets queued events run.
 */
#include "tests/support/FrameworkTestSupport.h"

#include "platform/win32/WinResource.h"
#include "tests/support/EventWait.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>

// The font configuration library keeps caches it never frees; they are not the program's. So do
// the media libraries under Qt Multimedia: GStreamer and GLib their type registrations and plugin
// registry, PulseAudio and ALSA what a failed connection on a machine without sound leaves. One
// string of those is made by vasprintf, whose caller the fast unwinding cannot see; the program
// itself never calls asprintf. On a real X server the toolkit's session bus connection keeps a
// buffer of the D-Bus library's.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its exact name and ignores a leak when a pattern
    // matches a function, source file or module in its allocation stack.
    return "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libpulse.so\n"
           "leak:libasound.so\n"
           "leak:__vasprintf_internal\n"
           "leak:libdbus-1.so\n";
}

namespace {

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("Orvalix") {}
};

ModalScript g_script;

} // namespace

void EnsureFrameworkTestApp() {
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "orvalix-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (app != nullptr)
        return;
    app = new QApplication(argc, argv);
    new TestApp; // the one application object, alive for the whole process
    HINSTANCE resources = LoadLibrary("orvxres.so");
    ASSERT_NE(resources, nullptr) << "the resource library is missing beside the test program";
    AfxSetResourceHandle(resources);
    AfxSetModalHook(&g_script);
}

ModalScript& Script() {
    return g_script;
}

void ModalScript::ExpectDialog(UINT templateId, Action action) {
    m_expected.push_back(Expected{MODAL_DIALOG, templateId, std::move(action), 0});
}

void ModalScript::Expect(ModalKind kind, Action action) {
    m_expected.push_back(Expected{kind, 0, std::move(action), 0});
}

void ModalScript::ExpectMessageBox(int answer) {
    m_expected.push_back(Expected{MODAL_MESSAGE_BOX, 0, nullptr, answer});
}

bool ModalScript::Answer(ModalRun& run) {
    if (run.kind == MODAL_MESSAGE_BOX) {
        // Recorded before the script is consulted, so the text and type of an unexpected box are
        // kept too.
        messageBoxTexts.push_back(run.text);
        messageBoxTypes.push_back(run.type);
    }
    if (m_expected.empty()) {
        ADD_FAILURE() << "unexpected modal run of kind " << run.kind << ", template "
                      << run.templateId << ", text \"" << run.text << "\"";
        return false;
    }
    // A copy, taken off the queue before the action runs: the action may add expectations or open
    // another modal run, which is then matched against the next entry.
    Expected next = m_expected.front();
    // A property sheet also satisfies ExpectDialog, but its template must match as well.
    bool kindMatches =
        next.kind == run.kind || (next.kind == MODAL_DIALOG && run.kind == MODAL_PROPERTY_SHEET);
    // A mismatch leaves the expectation in the queue, so TearDown will report it as well unless a
    // later run takes it.
    if (!kindMatches || (next.kind == MODAL_DIALOG && next.templateId != run.templateId)) {
        ADD_FAILURE() << "modal run of kind " << run.kind << ", template " << run.templateId
                      << " where the script expected kind " << next.kind << ", template "
                      << next.templateId;
        return false;
    }
    m_expected.pop_front();
    if (run.kind == MODAL_MESSAGE_BOX) {
        run.result = next.answer;
        return true;
    }
    if (next.action)
        next.action(run);
    return true;
}

void ModalScript::Unanswered(const ModalRun& run) {
    ADD_FAILURE() << "modal run of kind " << run.kind << ", template " << run.templateId
                  << " was still open after " << AfxGetModalTimeout() << " ms";
}

// Installs the hook and the timeout again for each test, so a change made by one test does not
// carry over to the next.
void FrameworkTest::SetUp() {
    EnsureFrameworkTestApp();
    g_script.Clear();
    g_script.messageBoxTexts.clear();
    g_script.messageBoxTypes.clear();
    AfxSetModalHook(&g_script);
    AfxSetModalTimeout(10000);
}

void FrameworkTest::TearDown() {
    EXPECT_TRUE(g_script.Done()) << "the script expected more modal runs";
    g_script.Clear();
    // One pass over the events still waiting, deferred deletions included, so that they run within
    // the test that caused them.
    PumpFor(0);
}

void ClickButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    // ASSERT leaves only this helper; the calling test goes on unless it checks for the failure.
    ASSERT_NE(button, nullptr) << "no control " << id;
    SendMessage(button, BM_CLICK, 0, 0);
}

void TypeText(HWND control, const std::string& text) {
    // Unsigned, so that a byte such as 0xE9 is sent as 0xE9 and not sign-extended. The last
    // argument is a repeat count of 1.
    for (unsigned char c : text)
        SendMessage(control, WM_CHAR, c, 1);
}

std::string WindowText(HWND window) {
    int length = GetWindowTextLength(window);
    // One more than the length, for the terminator GetWindowText writes; the resize below cuts the
    // text to what was copied.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = GetWindowText(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied));
    return text;
}

LRESULT ReflectingOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        LRESULT result = 0;
        // Finds only a window that already has a CWnd attached. Without one, or when the control
        // does not handle the notification, the answer is 0.
        if (CWnd* control = CWnd::FromHandlePermanent(header->hwndFrom);
            control != nullptr && control->OnChildNotify(message, wParam, lParam, &result))
            return result;
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

BOOL CreateOwnerWindow(CWnd& window, LPCSTR title, int width, int height) {
    static constexpr char kOwnerClass[] = "TestOwnerWindow";
    WNDCLASS existing;
    // A class can be registered only once, so later calls find the one the first call made.
    if (!GetClassInfo(nullptr, kOwnerClass, &existing)) {
        WNDCLASS wc = {};
        wc.lpfnWndProc = ::DefWindowProc;
        wc.lpszClassName = kOwnerClass;
        if (!RegisterClass(&wc))
            return FALSE;
    }
    return window.CreateEx(0, kOwnerClass, title, WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                           nullptr, nullptr);
}

void PumpFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // The body runs at least once, so PumpFor(0) still handles what is waiting. Slices of at most
    // 10 ms bound how late the end is noticed: 25 ms without events takes about 10, 10 and 5.
    do
        WaitForEvents(static_cast<int>(std::min<qint64>(milliseconds - timer.elapsed(), 10)));
    while (timer.elapsed() < milliseconds);
}
