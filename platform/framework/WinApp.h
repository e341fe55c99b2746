// The application object: start, the message loop with its idle-time command-state update,
// and the process-wide services of the framework (the application's name, the main window,
// the resource module).
#pragma once

#include "platform/framework/Wnd.h"
#include "platform/win32/WinModule.h"

#include <string>
#include <vector>

class QApplication;
class CDocTemplate;
class CDocument;
class CCommandLineInfo;

// The most recently opened files, newest first, kept in the registry under the application's
// key as "File1", "File2"... of a section.
class CRecentFileList {
public:
    CRecentFileList(UINT firstCommand, LPCSTR section, int size);
    // Puts the file first (an entry already there moves up); relative paths are made absolute.
    void Add(LPCSTR path);
    void Remove(int index);
    int GetCount() const { return static_cast<int>(m_names.size()); }
    const std::string& GetAt(int index) const { return m_names[static_cast<size_t>(index)]; }
    int GetMaxSize() const { return m_size; }
    UINT GetFirstCommand() const { return m_firstCommand; }
    // Reads and writes the list under the key path ("Software\<company>\<profile>").
    void ReadList(const std::string& keyPath);
    void WriteList(const std::string& keyPath) const;

private:
    std::vector<std::string> m_names;
    UINT m_firstCommand;
    std::string m_section;
    int m_size;
};

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
    DECLARE_MESSAGE_MAP()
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
    // A message's handler ran out of memory (a std::bad_alloc reached the message dispatch, which
    // stops it there): says so to the user. The message's answer is that of a failure.
    virtual void ProcessWndProcException(UINT message);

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
    // The application's settings live under "Software\<company>\<profile name>".
    void SetRegistryKey(LPCSTR company);
    std::string GetProfileKeyPath() const;
    BOOL HasRegistryKey() const { return !m_registryCompany.empty(); }
    // Makes the recent-file list of the given size and reads it from the settings.
    void LoadStdProfileSettings(UINT maxRecentFiles = 4);
    virtual void AddToRecentFileList(LPCSTR path);
    // Called once a top-level frame has been made, before it loads its state: the application
    // registers its context menus with the manager here.
    virtual void PreLoadState();
    // Opens a file of the recent-file list; an entry that does not open is dropped.
    void OnOpenRecentFile(UINT id);
    void OnUpdateRecentFileMenu(CCmdUI* cmdUI);
    CRecentFileList* GetRecentFileList() const { return m_pRecentFileList; }

    const char* m_pszAppName = nullptr;
    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CDocTemplate* m_pDocTemplate = nullptr;
    int m_argc = 0;
    char** m_argv = nullptr;
    const char* m_pszProfileName = nullptr;

private:
    std::string m_appName;
    std::string m_registryCompany;
    std::string m_profileName;
    CRecentFileList* m_pRecentFileList = nullptr;
};

class CFrameWnd;

// The application with the framework's workspace: the state of its frame's window, bars and
// panes, kept between runs under a base key of the application's settings.
class CWinAppEx : public CWinApp {
    DECLARE_DYNAMIC(CWinAppEx)
public:
    explicit CWinAppEx(LPCSTR appName = nullptr) : CWinApp(appName) {}
    void SetRegistryBase(LPCSTR base);
    const std::string& GetRegistryBase() const { return m_registryBase; }
    // "Software\<company>\<profile>\<base>"; empty while the application has no registry key
    // or no base.
    std::string GetWorkspaceKeyPath() const;
    // Writes and reads the frame's workspace; FALSE without a workspace key (or, for reading,
    // when none was saved).
    virtual BOOL SaveState(CFrameWnd* frame);
    virtual BOOL LoadState(CFrameWnd* frame);
    // From now on the frame's shortcut keys are saved and read with its workspace.
    BOOL InitKeyboardManager();

private:
    std::string m_registryBase;
};

// Runs the application: makes the Qt application when there is none, then InitInstance, Run
// and ExitInstance of the one CWinApp.
int AfxWinMain(int argc, char** argv);
// The display's changes as Windows reports them: from then on a screen added, a new primary
// screen or a change of the primary screen's geometry sends WM_DISPLAYCHANGE (wParam the
// primary screen's bits per pixel, lParam its width and height) to the main window. Qt reports
// no depth change of its own; on X11 one comes with the screen's reconfiguration. AfxWinMain
// starts it; it needs the Qt application.
void AfxWatchDisplayChanges();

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
// The end of the session (a termination signal, the desktop's log-out): the modal runs open now
// end as if cancelled, innermost first, and the main window is asked to close (WM_CLOSE) once
// none is left, as if the user had closed it; without a main window the message loop ends. A run
// that starts before that close has arrived is cancelled too.
void AfxEndSession();

// Long operations that run on the user-interface thread (loading, saving, image operations)
// keep the windows alive through these. Between AfxBeginOperation and AfxEndOperation (which
// nest) the pump delivers painting and the window system's events, drops every input event meant
// for the program's windows (so no command starts inside the operation), drops timer ticks and
// holds posted messages, which go out again in their order when the outermost operation ends.
void AfxBeginOperation();
void AfxEndOperation();
BOOL AfxInOperation();
void AfxPumpOperationMessages();
// Inside an operation, a short wait's pump: painting and the window system's events (the window
// manager's pings among them) go through, and the user's input stays queued for after the wait
// rather than being dropped; for waits with no progress window to take it.
void AfxPumpOperationMessagesHoldingInput();
// TRUE when Esc or Ctrl+Break is held down, or was pressed in one of the program's windows since
// the last call or the start of the outermost operation; the press is taken.
BOOL AfxTakeCancelKey();
// The one window of the program that still takes input while an operation runs: the
// operation's own progress window, whose Cancel stops it; null for none.
void AfxSetOperationWindow(HWND window);
