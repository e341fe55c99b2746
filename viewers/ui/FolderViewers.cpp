/*
 * Fits three kinds of folder window to the content viewer interface. The constructors make only
 * the window objects; a successful Attach leaves a window filled with the folder, and until a
 * window exists SetRect answers E_FAIL. Attach drops VIEWER_OPENED first and sets it again only as
 * its last step, so a second Attach that fails leaves the viewer not opened. The book and
 * thumbnail viewers keep their enumerator reference until they are destroyed.
 */
#include "viewers/ui/FolderViewers.h"

#include "browser/ItemEnumerator.h"
#include "browser/ui/FolderItemListCtrl.h"
#include "browser/ui/ThumbnailWnd.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"
#include "viewers/ui/PageTurnView.h"

#include <cstdio>
#include <string>

CFolderBookViewer::CFolderBookViewer(CItemEnumerator* enumerator)
    : m_enumerator(enumerator), m_view(std::make_unique<CPageTurnView>()) {}

CFolderBookViewer::~CFolderBookViewer() {
    if (m_view->m_hWnd != nullptr)
        m_view->DestroyWindow();
    // Gives back the reference taken over by the constructor; it is null when the viewer was made
    // without an enumerator.
    if (m_enumerator != nullptr)
        m_enumerator->Release();
    // Then the view, which lets go of the page source, and the page source with its own
    // reference to the enumerator.
    m_view.reset();
}

HRESULT CFolderBookViewer::SetRect(int x, int y, int width, int height) {
    if (m_view->m_hWnd == nullptr)
        return E_FAIL;
    m_view->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CFolderBookViewer::Attach(CWnd* host) {
    m_stateFlags &= ~VIEWER_OPENED;
    if (m_enumerator == nullptr)
        return E_INVALIDARG;
    if (m_view->m_hWnd == nullptr) {
        // The book starts with no area and shows nothing until SetRect gives it a size.
        const RECT empty = {0, 0, 0, 0};
        if (host == nullptr ||
            !m_view->Create(host, WS_CHILD | WS_VISIBLE, empty, PAGE_TURN_VIEW_ID))
            return E_FAIL;
    }
    // The window must exist by now, because the page source takes its handle, and the source is
    // filled before the view gets it. After a failure the window stays, and the next Attach uses
    // it again.
    if (!m_source.SetEnumerator(m_enumerator, m_view->m_hWnd) || !m_view->SetPageSource(&m_source))
        return E_FAIL;
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

CFolderThumbnailViewer::CFolderThumbnailViewer(CItemEnumerator* enumerator)
    : m_enumerator(enumerator), m_window(std::make_unique<CThumbnailWnd>()) {}

CFolderThumbnailViewer::~CFolderThumbnailViewer() {
    if (m_window->m_hWnd != nullptr)
        m_window->DestroyWindow();
    m_window.reset();
    if (m_enumerator != nullptr)
        m_enumerator->Release();
}

HRESULT CFolderThumbnailViewer::SetRect(int x, int y, int width, int height) {
    if (m_window->m_hWnd == nullptr)
        return E_FAIL;
    m_window->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CFolderThumbnailViewer::Attach(CWnd* host) {
    m_stateFlags &= ~VIEWER_OPENED;
    if (m_enumerator == nullptr)
        return E_INVALIDARG;
    // The host matters only while there is no window; a later Attach may pass null.
    if (m_window->m_hWnd == nullptr &&
        (host == nullptr || !m_window->Create(host, VIEWER_WINDOW_ID)))
        return E_FAIL;
    // The window's reference is its own; it lets go of it when it ends.
    m_enumerator->AddRef();
    CItemEnumerator* sources[1] = {m_enumerator};
    if (!m_window->SetSources(sources, 1))
        return E_FAIL;
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

HRESULT CFolderThumbnailViewer::GetInfoText(char* buffer, int size) {
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    if (FAILED(cleared))
        return cleared;
    return (m_stateFlags & VIEWER_OPENED) ? S_OK : E_FAIL;
}

CShellFolderViewer::CShellFolderViewer(PCIDLIST_ABSOLUTE idList)
    : m_idList(idList), m_list(std::make_unique<CFolderItemListCtrl>()) {}

CShellFolderViewer::~CShellFolderViewer() {
    if (m_list->m_hWnd != nullptr)
        m_list->DestroyWindow();
}

HRESULT CShellFolderViewer::SetRect(int x, int y, int width, int height) {
    if (m_list->m_hWnd == nullptr)
        return E_FAIL;
    m_list->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CShellFolderViewer::Attach(CWnd* host) {
    m_stateFlags &= ~VIEWER_OPENED;
    // Runs at each Attach, even when the list already has a window.
    if (!m_list->ShowFolder(host, VIEWER_WINDOW_ID, m_idList))
        return E_FAIL;
    m_stateFlags |= VIEWER_OPENED;
    return S_OK;
}

HRESULT CShellFolderViewer::GetInfoText(char* buffer, int size) {
    const HRESULT cleared = ClearInfoBuffer(buffer, size);
    if (FAILED(cleared))
        return cleared;
    if (!(m_stateFlags & VIEWER_OPENED))
        return E_FAIL;
    // The qualified call takes the base class's count, even if the list class declares a
    // GetItemCount of its own.
    const int count = m_list->m_hWnd != nullptr ? m_list->CListCtrl::GetItemCount() : 0;
    std::string format;
    // The resource text is the format and gets one int, so it may hold no other conversion. Longer
    // text is cut to size - 1 characters; without the resource the result is still S_OK.
    if (AfxLoadString(IDS_ITEM_COUNT, format))
        std::snprintf(buffer, static_cast<size_t>(size), format.c_str(), count);
    return S_OK;
}
