// The application object: start, the message loop with its idle-time command-state update,
// and the process-wide services of the framework (the application's name, the main window,
// the resource module).
#pragma once

#include "platform/framework/Wnd.h"
#include "platform/win32/WinModule.h"

#include <string>

class QApplication;
class CDocTemplate;
class CDocument;
class CCommandLineInfo;

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop: runs until PostQuitMessage; idle time goes to OnIdle.
    virtual int Run();
    // Called when the loop runs out of messages, with a count that restarts after every
    // message; TRUE asks for another call before the loop waits.
    virtual BOOL OnIdle(LONG count);

    // The one document template; the application owns it.
    void AddDocTemplate(CDocTemplate* docTemplate);
    // Opens a file (null: a new document) through the document template.
    virtual CDocument* OpenDocumentFile(LPCSTR path);
    // The program's arguments into info.
    void ParseCommandLine(CCommandLineInfo& info);
    // Carries out what the command line asks: a new document or the named file, which creates
    // the main frame. FALSE when the frame cannot be made.
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    // Replaces the application's name (the main window's title).
    void SetAppName(LPCSTR name);

    const char* m_pszAppName = nullptr;
    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CDocTemplate* m_pDocTemplate = nullptr;
    int m_argc = 0;
    char** m_argv = nullptr;

private:
    std::string m_appName;
};

// Runs the application: makes the Qt application when there is none, then InitInstance, Run
// and ExitInstance of the one CWinApp.
int AfxWinMain(int argc, char** argv);

CWinApp* AfxGetApp();
const char* AfxGetAppName();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
// Loads a string of the resource module; FALSE (and an empty text) when it is missing.
BOOL AfxLoadString(UINT id, std::string& text);
int AfxMessageBox(LPCSTR text, UINT type = MB_OK);
int AfxMessageBox(UINT textId, UINT type = MB_OK);
void PostQuitMessage(int exitCode);
