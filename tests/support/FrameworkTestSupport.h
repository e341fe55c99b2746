// The user-interface tests' side of the framework: one Qt application with the resource library
// loaded, and a script of answers for the modal runs a test expects, so that no test waits for
// a person. A modal run the script does not expect, or leaves open, fails the test.
#pragma once

#include "platform/framework/ModalHook.h"
#include "platform/framework/WinApp.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Makes the Qt application, the application object and the resource module once per process.
void EnsureFrameworkTestApp();

class ModalScript : public CModalHook {
public:
    using Action = std::function<void(ModalRun&)>;

    // Expects a dialog (or sheet) of the template next and runs the action inside its loop.
    void ExpectDialog(UINT templateId, Action action);
    // Expects a run of another kind (file, colour, folder dialog) next.
    void Expect(ModalKind kind, Action action);
    // Expects a message box next and answers it; its text is kept in messageBoxTexts.
    void ExpectMessageBox(int answer);

    bool Answer(ModalRun& run) override;
    void Unanswered(const ModalRun& run) override;

    bool Done() const { return m_expected.empty(); }
    void Clear() { m_expected.clear(); }
    std::vector<std::string> messageBoxTexts;
    std::vector<UINT> messageBoxTypes;

private:
    struct Expected {
        ModalKind kind;
        UINT templateId;
        Action action;
        int answer;
    };
    std::deque<Expected> m_expected;
};

// The script of the running test (installed as the framework's modal hook).
ModalScript& Script();

// Each user-interface test starts with an empty script and checks at the end that every
// expected run took place.
class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Helpers that act as a user would, through messages.
void ClickButton(HWND dialog, int id);
void TypeText(HWND control, const std::string& text);
std::string WindowText(HWND window);
// Lets posted messages, timers and deferred deletions run for a while.
void PumpFor(int milliseconds);
// The window procedure of a plain owner window that hands each WM_NOTIFY back to the control
// that sent it, as a framework parent does; everything else goes to DefWindowProc.
LRESULT ReflectingOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Makes window a shown top-level popup of the size at the screen's top-left corner, of a plain
// class whose procedure is DefWindowProc: the parent a control under test is put in. FALSE when
// the class or the window cannot be made.
[[nodiscard]] BOOL CreateOwnerWindow(CWnd& window, LPCSTR title, int width, int height);
