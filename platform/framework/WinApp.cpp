/*
 * Runs a program from its entry point to its exit code, and keeps its recent files and workspace
 * in the registry between runs. AfxWinMain needs an application object that is already
 * constructed: the constructor puts it in g_app, where AfxGetApp and the other free functions find
 * it. InitInstance, Run and ExitInstance then follow in that order, on top of Qt's event loop,
 * whose moments before waiting become OnIdle calls. The registry parts hang on SetRegistryKey:
 * without a company name the recent files are neither read nor written. Screen changes reach the
 * main window as WM_DISPLAYCHANGE.
 */
#include "platform/framework/WinApp.h"

#include "platform/framework/FrameWnd.h"
#include "platform/framework/KeyboardManager.h"
#include "platform/framework/ThreadHandOff.h"
#include "platform/framework/WindowSystemPrivate.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinRegistry.h"
#include "platform/win32/WinResource.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

// The application object, not owned here. The constructor sets it and the destructor clears it, so
// code that reads it must cope with null before and after.
CWinApp* g_app = nullptr;

} // namespace

// ---------------------------------------------------------------------------------------------
// The recent-file list

CRecentFileList::CRecentFileList(UINT firstCommand, LPCSTR section, int size)
    : m_firstCommand(firstCommand), m_section(section != nullptr ? section : ""),
      m_size(std::max(size, 1)) {}

// Puts the path at the front as the newest entry. With A, B, C in the list, adding C gives C, A,
// B; adding D to a full list of three gives D, A, B.
void CRecentFileList::Add(LPCSTR path) {
    if (path == nullptr || *path == '\0')
        return;
    // The error_code overload reports failure instead of throwing; the path is then kept as given.
    // Normalising makes /work/a/../b.txt and /work/b.txt one entry, but it works on the text alone
    // and does not resolve symbolic links.
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error)
        absolute = path;
    // The old place of the path goes first, so that the insertion moves the entry instead of
    // doubling it. The comparison is exact, so paths that differ in case stay apart.
    m_names.erase(std::remove(m_names.begin(), m_names.end(), absolute), m_names.end());
    m_names.insert(m_names.begin(), absolute);
    if (static_cast<int>(m_names.size()) > m_size)
        m_names.resize(static_cast<size_t>(m_size));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < GetCount())
        m_names.erase(m_names.begin() + index);
}

// Replaces the list with the stored values File1 to File<m_size>. A missing or unsuitable value is
// skipped and the later ones move up: with File1 and File3 stored, File3 becomes the second entry.
// If the key does not open, the list stays empty.
void CRecentFileList::ReadList(const std::string& keyPath) {
    m_names.clear();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (keyPath + "\\" + m_section).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (int i = 1; i <= m_size; ++i) {
        std::string name = "File" + std::to_string(i);
        DWORD type = REG_NONE;
        DWORD size = 0;
        // The first query fetches only type and size, so that the buffer can be made to fit.
        // Values that are empty, not strings or above 65536 bytes are passed over before anything
        // is allocated.
        if (RegQueryValueEx(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ || size == 0 || size > 65536)
            continue;
        std::string value(size, '\0');
        if (RegQueryValueEx(key, name.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
            continue;
        // The stored size counts the terminating zero, which must not stay in the string: it would
        // make the path unequal to the same path given to Add.
        value.resize(std::strlen(value.c_str()));
        if (!value.empty())
            m_names.push_back(value);
    }
    RegCloseKey(key);
}

// Writes the entries as File1, File2 and so on, and deletes the remaining values up to m_size.
// With a size of 4 and two entries, File3 and File4 go; otherwise removed entries would come back
// at the next ReadList.
void CRecentFileList::WriteList(const std::string& keyPath) const {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, (keyPath + "\\" + m_section).c_str(), 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    for (int i = 1; i <= m_size; ++i) {
        std::string name = "File" + std::to_string(i);
        if (i <= GetCount()) {
            const std::string& value = m_names[static_cast<size_t>(i - 1)];
            // The list is a convenience: an entry not saved is not offered next time.
            (void)RegSetValueEx(key, name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1));
        } else {
            (void)RegDeleteValue(key, name.c_str()); // absent already, most of the time
        }
    }
    RegCloseKey(key);
}

// ---------------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND_RANGE(AFX_ID_FILE_MRU_FIRST, AFX_ID_FILE_MRU_LAST, OnOpenRecentFile)
ON_UPDATE_COMMAND_UI_RANGE(AFX_ID_FILE_MRU_FIRST, AFX_ID_FILE_MRU_LAST, OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName) {
    // m_pszAppName points into m_appName, so whatever changes the string must set the pointer
    // again, as SetAppName does.
    if (appName != nullptr) {
        m_appName = appName;
        m_pszAppName = m_appName.c_str();
    }
    g_app = this;
}

// The template and the recent-file list belong to the application and are deleted here. g_app is
// cleared only if it still names this object, since a later constructed application may have taken
// its place.
CWinApp::~CWinApp() {
    delete m_pDocTemplate;
    m_pDocTemplate = nullptr;
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

// Saves the recent files. An override that does not call this one loses the changes made to the
// list during the run.
int CWinApp::ExitInstance() {
    if (m_pRecentFileList != nullptr && !m_registryCompany.empty())
        m_pRecentFileList->WriteList(GetProfileKeyPath());
    return 0;
}

// Copies the application name as it is now into the profile name, so a later SetAppName does not
// move the registry path. Call it before LoadStdProfileSettings, which reads the stored list only
// when a company is set.
void CWinApp::SetRegistryKey(LPCSTR company) {
    m_registryCompany = company != nullptr ? company : "";
    m_profileName = m_pszAppName != nullptr ? m_pszAppName : "";
    m_pszProfileName = m_profileName.c_str();
}

std::string CWinApp::GetProfileKeyPath() const {
    return "Software\\" + m_registryCompany + "\\" + m_profileName;
}

// Starts a new list in place of any earlier one; a maximum of 0 leaves the program without a list.
// The size is capped at the number of recent-file command ids, so that each entry has a command.
// The cap is applied while the value is unsigned, before the cast to int could turn a huge one
// negative.
void CWinApp::LoadStdProfileSettings(UINT maxRecentFiles) {
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    if (maxRecentFiles == 0)
        return;
    m_pRecentFileList =
        new CRecentFileList(AFX_ID_FILE_MRU_FIRST, "Recent File List",
                            static_cast<int>(std::min<UINT>(
                                maxRecentFiles, AFX_ID_FILE_MRU_LAST - AFX_ID_FILE_MRU_FIRST + 1)));
    if (!m_registryCompany.empty())
        m_pRecentFileList->ReadList(GetProfileKeyPath());
}

void CWinApp::PreLoadState() {}

void CWinApp::AddToRecentFileList(LPCSTR path) {
    if (m_pRecentFileList != nullptr)
        m_pRecentFileList->Add(path);
}

void CWinApp::OnOpenRecentFile(UINT id) {
    if (m_pRecentFileList == nullptr)
        return;
    int index = static_cast<int>(id - AFX_ID_FILE_MRU_FIRST);
    if (index < 0 || index >= m_pRecentFileList->GetCount())
        return;
    // The path is copied because opening a document may change the list; afterwards the entry is
    // searched for by path, as the index may then mean another file.
    std::string path = m_pRecentFileList->GetAt(index);
    if (OpenDocumentFile(path.c_str()) != nullptr)
        return;
    // The document has told the user why; the entry goes unless the user only kept the document
    // that was open.
    if (m_pDocTemplate != nullptr && m_pDocTemplate->LastOpenCancelled())
        return;
    for (int i = 0; i < m_pRecentFileList->GetCount(); ++i)
        if (m_pRecentFileList->GetAt(i) == path) {
            m_pRecentFileList->Remove(i);
            break;
        }
}

// Called for one menu item at a time. With two entries, items 0 and 1 show them and the rest are
// hidden. With none, item 0 stays as a disabled placeholder. A path /a&b in first place gives the
// text "&1 /a&&b", with 1 as its key.
void CWinApp::OnUpdateRecentFileMenu(CCmdUI* cmdUI) {
    int index = static_cast<int>(cmdUI->m_nID - AFX_ID_FILE_MRU_FIRST);
    int count = m_pRecentFileList != nullptr ? m_pRecentFileList->GetCount() : 0;
    if (index < count) {
        // A '&' of the path shows as itself, not as the mark of a key.
        std::string text = "&" + std::to_string(index + 1) + " ";
        for (char c : m_pRecentFileList->GetAt(index))
            text += c == '&' ? std::string("&&") : std::string(1, c);
        cmdUI->SetText(text.c_str());
        cmdUI->Enable(TRUE);
        cmdUI->SetVisible(TRUE);
    } else if (index == 0) {
        cmdUI->SetText("Recent File");
        cmdUI->Enable(FALSE);
        cmdUI->SetVisible(TRUE);
    } else {
        cmdUI->Enable(FALSE);
        cmdUI->SetVisible(FALSE);
    }
}

// Takes ownership of the template and deletes the one before. Adding the same template again must
// do nothing, or the pointer kept would be to a deleted object.
void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) {
    if (docTemplate == m_pDocTemplate)
        return;
    delete m_pDocTemplate;
    m_pDocTemplate = docTemplate;
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR path) {
    return m_pDocTemplate != nullptr ? m_pDocTemplate->OpenDocumentFile(path) : nullptr;
}

// The arguments are stored by AfxWinMain just before InitInstance, so this is of use from
// InitInstance on, not in a constructor.
void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    info.Parse(m_argc, m_argv);
}

// Success is judged by whether there is a main window, not by whether a document opened.
// FileNothing opens nothing and succeeds even without a window.
BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    if (info.m_nShellCommand == CCommandLineInfo::FileNothing)
        return TRUE;
    if (info.m_nShellCommand == CCommandLineInfo::FileOpen) {
        // A file that does not open still leaves the frame to the user.
        OpenDocumentFile(info.m_strFileName.c_str());
        return m_pMainWnd != nullptr;
    }
    OpenDocumentFile(nullptr);
    return m_pMainWnd != nullptr;
}

// Null becomes an empty name, and AfxGetAppName then returns that empty name rather than its
// default.
void CWinApp::SetAppName(LPCSTR name) {
    m_appName = name != nullptr ? name : "";
    m_pszAppName = m_appName.c_str();
}

// Does its work on the first call of an idle turn and returns FALSE, which ends the turn. An
// override that returns TRUE is called again at once with the next count, and the event loop waits
// until it returns FALSE.
BOOL CWinApp::OnIdle(LONG count) {
    if (count == 0 && m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr) {
        m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
        m_pMainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    }
    return FALSE;
}

namespace {

// Whether the loop has handled an event since its last idle turn that may change what the idle
// turn shows. Painting does not: an idle update that repaints a control would otherwise bring
// its own next turn, and an idle window would keep a processor busy. Events sent while the idle
// turn runs are its own and do not count either, unless a loop the turn started (a message box)
// handles them.
class IdleEventWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        // The application's filters see a posted message before its window does.
        MarkReceived(event);
        // If the idle turn runs at loop level 1, events sent during it are also at level 1 and are
        // ignored, while those of a message box it opens are at level 2 and count. Outside an idle
        // turn the level is -1 and only painting is left out.
        if (!IsPainting(event->type()) &&
            (m_idleLevel < 0 || QThread::currentThread()->loopLevel() > m_idleLevel))
            m_arrived = true;
        // The filter only watches: returning false lets the event go on to its receiver.
        return false;
    }
    // Takes the news: true once after any such event.
    bool TakeArrived() { return std::exchange(m_arrived, false); }
    // The loop level of the idle turn under way, -1 when none is.
    int IdleLevel() const { return m_idleLevel; }
    void SetIdleLevel(int level) { m_idleLevel = level; }

private:
    static bool IsPainting(QEvent::Type type) {
        return type == QEvent::Paint || type == QEvent::UpdateRequest ||
               type == QEvent::UpdateLater || type == QEvent::Expose;
    }
    bool m_arrived = true; // the first wait after the start is an idle turn
    int m_idleLevel = -1;
};

} // namespace

int CWinApp::Run() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return -1;
    IdleEventWatch watch;
    app->installEventFilter(&watch);
    LONG count = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Idle time is the moment the loop is about to wait after an event that counts; such an event
    // starts the count again.
    QMetaObject::Connection idle =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
            // The flag is taken before the idle work starts, so an event that counts during the
            // work stays noted and brings another turn at the next wait.
            if (!watch.TakeArrived())
                return;
            count = 0;
            // A loop opened by OnIdle can come to wait and enter this handler again. The outer
            // level is put back afterwards so that the interrupted turn still recognises its own
            // events.
            const int outer = watch.IdleLevel();
            watch.SetIdleLevel(QThread::currentThread()->loopLevel());
            while (OnIdle(count++)) {
            }
            watch.SetIdleLevel(outer);
        });
    int result = app->exec();
    // The handler refers to count and watch on this stack frame, so it must be disconnected before
    // they go.
    QObject::disconnect(idle);
    app->removeEventFilter(&watch);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The workspace

IMPLEMENT_DYNAMIC(CWinAppEx, CWinApp)

namespace {
// The frame's part of the workspace; the program has one frame.
constexpr char kFrameKey[] = "Frame";
} // namespace

void CWinAppEx::SetRegistryBase(LPCSTR base) {
    m_registryBase = base != nullptr ? base : "";
}

// An empty result means there is no place for the workspace, because the company or the base is
// not set; SaveState and LoadState then return FALSE without touching the registry.
std::string CWinAppEx::GetWorkspaceKeyPath() const {
    if (!HasRegistryKey() || m_registryBase.empty())
        return std::string();
    return GetProfileKeyPath() + "\\" + m_registryBase;
}

BOOL CWinAppEx::SaveState(CFrameWnd* frame) {
    const std::string path = GetWorkspaceKeyPath();
    if (frame == nullptr || path.empty())
        return FALSE;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, (path + "\\" + kFrameKey).c_str(), 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const BOOL saved = frame->SaveWorkspace(key);
    RegCloseKey(key);
    // The keyboard state goes under the workspace path itself, beside the frame's key. The return
    // value speaks for the frame alone.
    if (CKeyboardManager* keyboard = AfxGetKeyboardManager())
        keyboard->SaveState(path.c_str(), frame);
    return saved;
}

BOOL CWinAppEx::LoadState(CFrameWnd* frame) {
    const std::string path = GetWorkspaceKeyPath();
    if (frame == nullptr || path.empty())
        return FALSE;
    // Without a stored frame key the load ends here, and the keyboard state is not loaded either.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, (path + "\\" + kFrameKey).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return FALSE;
    const BOOL loaded = frame->LoadWorkspace(key);
    RegCloseKey(key);
    if (CKeyboardManager* keyboard = AfxGetKeyboardManager())
        keyboard->LoadState(path.c_str(), frame);
    return loaded;
}

namespace {

// Tells the main window the primary screen's colour depth in wParam and its size in lParam, width
// in the low word and height in the high word. Before the window exists there is nobody to tell
// and the change is dropped.
void SendDisplayChange() {
    QScreen* screen = QGuiApplication::primaryScreen();
    CWnd* main = AfxGetMainWnd();
    if (screen == nullptr || main == nullptr || main->m_hWnd == nullptr)
        return;
    const QSize size = screen->size();
    ::SendMessage(main->m_hWnd, WM_DISPLAYCHANGE, static_cast<WPARAM>(screen->depth()),
                  MAKELPARAM(size.width(), size.height()));
}

// The screen is also the context object of the connection, so the connection ends with the screen.
// Whether it is primary is asked at the time of the change, since that can move between screens.
void WatchScreen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, screen, [screen] {
        if (screen == QGuiApplication::primaryScreen())
            SendDisplayChange();
    });
}

} // namespace

void AfxWatchDisplayChanges() {
    static bool watching = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (watching || app == nullptr)
        return;
    // Set only once there is a Qt application, so a call that came too early can be repeated.
    // Later calls do nothing; a second set of connections would send each message twice.
    watching = true;
    for (QScreen* screen : QGuiApplication::screens())
        WatchScreen(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen* screen) {
        WatchScreen(screen);
        SendDisplayChange();
    });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app,
                     [](QScreen*) { SendDisplayChange(); });
}

// Returns -1 if no application object exists. When InitInstance returns FALSE the loop is skipped,
// but ExitInstance still runs. A result other than 0 from Run wins: 2 from Run and 3 from
// ExitInstance give 2, while 0 and 3 give 3.
int AfxWinMain(int argc, char** argv) {
    std::unique_ptr<QApplication> qtApp;
    // An existing QApplication is used and left to its owner. One made here keeps a reference to
    // argc and takes Qt's own options out of the arguments, so the application object receives
    // what remains.
    if (QApplication::instance() == nullptr)
        qtApp = std::make_unique<QApplication>(argc, argv);
    AfxWatchDisplayChanges();
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return -1;
    app->m_argc = argc;
    app->m_argv = argv;
    if (app->m_hInstance == nullptr)
        app->m_hInstance = GetModuleHandle(nullptr);
    int result = 0;
    if (app->InitInstance())
        result = app->Run();
    int exitResult = app->ExitInstance();
    return result != 0 ? result : exitResult;
}

CWinApp* AfxGetApp() {
    return g_app;
}

const char* AfxGetAppName() {
    if (g_app != nullptr && g_app->m_pszAppName != nullptr)
        return g_app->m_pszAppName;
    return "Orvalix";
}

CWnd* AfxGetMainWnd() {
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_app != nullptr ? g_app->m_hInstance : nullptr;
}

HINSTANCE AfxGetResourceHandle() {
    return GetResourceModule();
}

void AfxSetResourceHandle(HINSTANCE instance) {
    SetResourceModule(instance);
}

// On failure the text is emptied, not left as it was, and the result is FALSE.
BOOL AfxLoadString(UINT id, std::string& text) {
    const char* found = FindStringResource(AfxGetResourceHandle(), id);
    text = found != nullptr ? found : "";
    return found != nullptr;
}

// Shows the system's text for lack of memory, built in a fixed buffer on the stack; if the system
// has no such text, no box appears.
void CWinApp::ProcessWndProcException(UINT) {
    char text[256] = "";
    if (FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                      ERROR_NOT_ENOUGH_MEMORY, 0, text, sizeof text, nullptr) == 0)
        return;
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
}

int AfxMessageBox(LPCSTR text, UINT type) {
    CWnd* main = AfxGetMainWnd();
    return ::MessageBox(main != nullptr ? main->m_hWnd : nullptr, text, AfxGetAppName(), type);
}

// An id without a string still brings up the box, with an empty text.
int AfxMessageBox(UINT textId, UINT type) {
    std::string text;
    AfxLoadString(textId, text);
    return AfxMessageBox(text.c_str(), type);
}

// The exit is queued, so the code that calls this finishes first, and a call made before the loop
// starts takes effect once it runs. The exit code becomes the result of exec and so of Run.
// Without a Qt application the call does nothing.
void PostQuitMessage(int exitCode) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}
