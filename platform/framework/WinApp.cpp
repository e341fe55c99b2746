#include "platform/framework/WinApp.h"

#include "platform/framework/FrameWnd.h"
#include "platform/framework/WindowSystem.h"
#include "platform/win32/WinResource.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <memory>

namespace {

CWinApp* g_app = nullptr;

} // namespace

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

CWinApp::CWinApp(LPCSTR appName) {
    if (appName != nullptr) {
        m_appName = appName;
        m_pszAppName = m_appName.c_str();
    }
    g_app = this;
}

CWinApp::~CWinApp() {
    delete m_pDocTemplate;
    m_pDocTemplate = nullptr;
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) {
    if (docTemplate == m_pDocTemplate)
        return;
    delete m_pDocTemplate;
    m_pDocTemplate = docTemplate;
}

CDocument* CWinApp::OpenDocumentFile(LPCSTR path) {
    return m_pDocTemplate != nullptr ? m_pDocTemplate->OpenDocumentFile(path) : nullptr;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    info.Parse(m_argc, m_argv);
}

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

void CWinApp::SetAppName(LPCSTR name) {
    m_appName = name != nullptr ? name : "";
    m_pszAppName = m_appName.c_str();
}

BOOL CWinApp::OnIdle(LONG count) {
    if (count == 0 && m_pMainWnd != nullptr && m_pMainWnd->m_hWnd != nullptr) {
        m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
        m_pMainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    }
    return FALSE;
}

int CWinApp::Run() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return -1;
    LONG count = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Idle time is the moment the loop is about to wait; new events start the count again.
    QMetaObject::Connection idle =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
            while (OnIdle(count++)) {
            }
        });
    QMetaObject::Connection awake =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { count = 0; });
    int result = app->exec();
    QObject::disconnect(idle);
    QObject::disconnect(awake);
    return result;
}

int AfxWinMain(int argc, char** argv) {
    std::unique_ptr<QApplication> qtApp;
    if (QApplication::instance() == nullptr)
        qtApp = std::make_unique<QApplication>(argc, argv);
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

BOOL AfxLoadString(UINT id, std::string& text) {
    const char* found = FindStringResource(AfxGetResourceHandle(), id);
    text = found != nullptr ? found : "";
    return found != nullptr;
}

int AfxMessageBox(LPCSTR text, UINT type) {
    CWnd* main = AfxGetMainWnd();
    return ::MessageBox(main != nullptr ? main->m_hWnd : nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT textId, UINT type) {
    std::string text;
    AfxLoadString(textId, text);
    return AfxMessageBox(text.c_str(), type);
}

void PostQuitMessage(int exitCode) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}
