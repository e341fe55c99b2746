// Documents and their views.

#include "platform/framework/FrameWnd.h"

#include "platform/framework/CommonDialogs.h"
#include "platform/framework/WinApp.h"

IMPLEMENT_DYNCREATE(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
ON_COMMAND(AFX_ID_FILE_SAVE, OnFileSave)
ON_COMMAND(AFX_ID_FILE_SAVE_AS, OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::~CDocument() {
    if (m_view != nullptr && m_view->m_pDocument == this)
        m_view->m_pDocument = nullptr;
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    m_strPathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(LPCSTR) {
    return FALSE;
}

BOOL CDocument::OnSaveDocument(LPCSTR) {
    return FALSE;
}

void CDocument::DeleteContents() {}

void CDocument::SetPathName(LPCSTR path, BOOL addToRecentFiles) {
    m_strPathName = path != nullptr ? path : "";
    size_t slash = m_strPathName.rfind('/');
    SetTitle(
        (slash == std::string::npos ? m_strPathName : m_strPathName.substr(slash + 1)).c_str());
    if (addToRecentFiles && !m_strPathName.empty())
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(m_strPathName.c_str());
}

void CDocument::SetTitle(LPCSTR title) {
    m_strTitle = title != nullptr ? title : "";
}

BOOL CDocument::IsModified() {
    return m_bModified;
}

void CDocument::SetModifiedFlag(BOOL modified) {
    m_bModified = modified;
}

BOOL CDocument::DoSave(LPCSTR path, BOOL replace) {
    std::string name = path != nullptr ? path : "";
    if (name.empty()) {
        CFileDialog dialog(FALSE, nullptr, m_strPathName.c_str(),
                           OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, AfxGetMainWnd());
        if (dialog.DoModal() != IDOK)
            return FALSE;
        name = dialog.GetPathName();
    }
    if (!OnSaveDocument(name.c_str()))
        return FALSE;
    if (replace)
        SetPathName(name.c_str(), TRUE);
    return TRUE;
}

BOOL CDocument::DoFileSave() {
    // A read-only file is saved under another name.
    if (m_strPathName.empty() ||
        (::access(m_strPathName.c_str(), F_OK) == 0 && ::access(m_strPathName.c_str(), W_OK) != 0))
        return DoSave(nullptr, TRUE);
    return DoSave(m_strPathName.c_str(), TRUE);
}

BOOL CDocument::SaveModified() {
    if (!IsModified())
        return TRUE;
    std::string name = m_strTitle;
    if (!m_strPathName.empty()) {
        size_t slash = m_strPathName.rfind('/');
        name = slash == std::string::npos ? m_strPathName : m_strPathName.substr(slash + 1);
    }
    if (name.empty())
        AfxLoadString(AFX_IDS_UNTITLED, name);
    std::string question;
    AfxLoadString(AFX_IDP_ASK_TO_SAVE, question);
    if (size_t mark = question.find("%1"); mark != std::string::npos)
        question.replace(mark, 2, name);
    switch (AfxMessageBox(question.c_str(), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return DoFileSave();
    default:
        return TRUE;
    }
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
    if (m_view != nullptr && m_view != sender && m_view->m_hWnd != nullptr)
        m_view->OnUpdate(sender, hint, hintObject);
}

void CDocument::OnFileSave() {
    DoFileSave();
}

void CDocument::OnFileSaveAs() {
    DoSave(nullptr, TRUE);
}

IMPLEMENT_DYNCREATE(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CView::~CView() {
    if (m_pDocument != nullptr && m_pDocument->m_view == this)
        m_pDocument->m_view = nullptr;
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    return m_pDocument != nullptr && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CView::PostNcDestroy() {
    delete this;
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CObject*) {
    Invalidate(TRUE);
}

void CView::OnPrepareDC(CDC*) {}

void CView::OnDraw(CDC*) {}
