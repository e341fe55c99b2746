#include "viewers/ui/ArchiveViewer.h"

#include "core/ByteStream.h"
#include "viewers/ArchiveClient.h"
#include "viewers/ui/ArchiveListCtrl.h"
#include "viewers/ui/DirectShowPlayer.h"
#include "viewers/ui/ViewerHost.h"

#include <utility>

CArchiveViewer::CArchiveViewer(std::unique_ptr<CByteStream> stream, FileType type)
    : m_stream(std::move(stream)), m_type(type), m_list(std::make_unique<CArchiveListCtrl>(1)) {}

CArchiveViewer::~CArchiveViewer() {
    // The list goes first: it stops a running opening, its context a running extraction, and
    // it releases the archive's levels, which still read from the stream.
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
    m_host = host != nullptr ? host->m_hWnd : ::GetParent(m_list->m_hWnd);
    // The list goes with the viewer, and it hears the opening's end only while it is there.
    m_list->StartOpening(m_stream.get(), m_type, [this](HRESULT result) {
        if (result != S_OK)
            ShowNothing();
    });
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

void CArchiveViewer::ShowNothing() {
    m_stateFlags &= ~VIEWER_OPENED;
    m_list->ShowWindow(SW_HIDE);
    if (m_host != nullptr) {
        // The preview paints its own background again, as it does where no video shows.
        ::SendMessage(m_host, UM_MEDIA_STATE, MEDIA_STATE_NO_VIDEO, 0);
        ::InvalidateRect(m_host, nullptr, TRUE);
    }
    if (GetViewerHostCalls().showProperties != nullptr)
        GetViewerHostCalls().showProperties(nullptr, nullptr, -1);
}

const char* CArchiveViewer::GetFilePath() {
    return m_stream != nullptr ? m_stream->GetName() : nullptr;
}
