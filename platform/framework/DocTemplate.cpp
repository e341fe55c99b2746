// The document template that makes the document, its frame and its view, and the command line
// that names the file to open.

#include "platform/framework/FrameWnd.h"

#include "platform/framework/WinApp.h"

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)

CDocTemplate::CDocTemplate(UINT resourceId, CRuntimeClass* documentClass, CRuntimeClass* frameClass,
                           CRuntimeClass* viewClass)
    : m_resourceId(resourceId), m_documentClass(documentClass), m_frameClass(frameClass),
      m_viewClass(viewClass) {}

CDocTemplate::~CDocTemplate() {
    if (m_frame != nullptr && m_frame->m_hWnd != nullptr)
        m_frame->DestroyWindow();
    delete m_document;
}

CDocument* CDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible) {
    m_lastOpenCancelled = FALSE;
    if (m_document == nullptr) {
        m_document = dynamic_cast<CDocument*>(m_documentClass->CreateObject());
        if (m_document == nullptr)
            return nullptr;
        m_document->m_pDocTemplate = this;
    }
    bool newFrame = m_frame == nullptr;
    if (!newFrame && !m_document->SaveModified()) {
        m_lastOpenCancelled = TRUE;
        return nullptr;
    }
    if (m_frame == nullptr) {
        auto* frame = dynamic_cast<CFrameWnd*>(m_frameClass->CreateObject());
        if (frame == nullptr)
            return nullptr;
        CCreateContext context;
        context.m_pNewViewClass = m_viewClass;
        context.m_pCurrentDoc = m_document;
        context.m_pNewDocTemplate = this;
        if (!frame->LoadFrame(m_resourceId, WS_OVERLAPPEDWINDOW, nullptr, &context)) {
            // A frame whose window was never made is not deleted by its window's end.
            if (frame->m_hWnd == nullptr)
                delete frame;
            return nullptr;
        }
        m_frame = frame;
        if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == nullptr)
            app->m_pMainWnd = frame;
    }
    BOOL opened = FALSE;
    if (path != nullptr && path[0] != '\0') {
        // The document reads the file; on failure it keeps what it held (a new frame starts
        // empty).
        opened = m_document->OnOpenDocument(path);
        if (opened)
            m_document->SetPathName(path, TRUE);
        else if (newFrame)
            m_document->OnNewDocument();
    } else {
        opened = m_document->OnNewDocument();
    }
    if ((opened || newFrame) && m_document->m_view != nullptr &&
        m_document->m_view->m_hWnd != nullptr)
        m_document->m_view->OnInitialUpdate();
    if (makeVisible && m_frame != nullptr)
        m_frame->ShowWindow(SW_SHOW);
    return opened ? m_document : nullptr;
}

void CDocTemplate::FrameDestroyed(CFrameWnd* frame) {
    if (frame != m_frame)
        return;
    m_frame = nullptr;
}

void CCommandLineInfo::Parse(int argc, const char* const* argv) {
    m_nShellCommand = FileNew;
    m_strFileName.clear();
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || argv[i][0] == '\0' || argv[i][0] == '-')
            continue;
        m_strFileName = argv[i];
        m_nShellCommand = FileOpen;
        return;
    }
}
