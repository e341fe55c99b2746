#include "viewers/ui/ArchiveViewer.h"

#include "core/ByteStream.h"
#include "viewers/ArchiveClient.h"
#include "viewers/ui/ArchiveListCtrl.h"

#include <utility>

CArchiveViewer::CArchiveViewer(std::unique_ptr<CByteStream> stream, FileType type)
    : m_stream(std::move(stream)), m_type(type), m_list(std::make_unique<CArchiveListCtrl>(1)) {}

CArchiveViewer::~CArchiveViewer() {
    // The list goes first: its context stops a running extraction and releases the archive's
    // levels, which still read from the stream.
    if (m_list->m_hWnd != nullptr)
        m_list->DestroyWindow();
    m_list.reset();
}

HRESULT CArchiveViewer::SetRect(int x, int y, int width, int height) {
    if (m_list->m_hWnd == nullptr)
        return E_FAIL;
    m_list->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CArchiveViewer::Attach(CWnd* host) {
    m_stateFlags &= ~VIEWER_OPENED;
    if (m_list->m_hWnd == nullptr) {
        const RECT empty = {0, 0, 0, 0};
        if (host == nullptr ||
            !m_list->Create("SysListView32", "",
                            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHAREIMAGELISTS, empty, host,
                            VIEWER_WINDOW_ID))
            return E_FAIL;
    }
    CArchiveContext* context = m_list->GetContext();
    HRESULT result = OpenArchive(context, m_stream.get(), m_type, 0);
    if (result != S_OK)
        return result;
    result = context->LoadItemTree(nullptr);
    if (result != S_OK)
        return result;
    m_list->FillList();
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

const char* CArchiveViewer::GetFilePath() {
    return m_stream != nullptr ? m_stream->GetName() : nullptr;
}
