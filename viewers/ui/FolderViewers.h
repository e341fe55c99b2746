// The preview's viewers of a folder: its files as an open book whose pages turn, or as a grid
// of thumbnails, as the file list's folder preview setting chooses; and a folder of the
// namespace without a path, as large icons of its items.
#pragma once

#include "platform/win32/WinShell.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/PageSource.h"

#include <memory>

class CFolderItemListCtrl;
class CItemEnumerator;
class CPageTurnView;
class CThumbnailWnd;

class CFolderBookViewer : public CContentViewer {
public:
    // Takes over one reference to the folder's enumerator.
    explicit CFolderBookViewer(CItemEnumerator* enumerator);

    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;
    // Creates the book in the host (once) and lists the folder into it: E_INVALIDARG without an
    // enumerator, E_FAIL when the window, the listing or the layout fails.
    [[nodiscard]] HRESULT Attach(CWnd* host) override;

    CPageTurnView* GetView() const { return m_view.get(); }
    CPageSource& GetPageSource() { return m_source; }

protected:
    ~CFolderBookViewer() override;

private:
    CItemEnumerator* m_enumerator;
    // Embedded: the view's references to it count nothing, and it goes with the viewer.
    CPageSource m_source{0};
    std::unique_ptr<CPageTurnView> m_view;
};

class CFolderThumbnailViewer : public CContentViewer {
public:
    // Takes over one reference to the folder's enumerator.
    explicit CFolderThumbnailViewer(CItemEnumerator* enumerator);

    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;
    // Creates the thumbnail window in the host (once) and hands it the enumerator with a
    // reference of its own: E_INVALIDARG without an enumerator, else E_FAIL on failure.
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    // Empty text: S_OK once opened, else E_FAIL.
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;

    CThumbnailWnd* GetWindow() const { return m_window.get(); }

protected:
    ~CFolderThumbnailViewer() override;

private:
    CItemEnumerator* m_enumerator;
    std::unique_ptr<CThumbnailWnd> m_window;
};

class CShellFolderViewer : public CContentViewer {
public:
    // Borrows the item's id list, which outlives the viewer.
    explicit CShellFolderViewer(PCIDLIST_ABSOLUTE idList);

    [[nodiscard]] HRESULT SetRect(int x, int y, int width, int height) override;
    // Lists the folder into its icon list in the host: E_FAIL when that fails.
    [[nodiscard]] HRESULT Attach(CWnd* host) override;
    // The count of the folder's items; E_FAIL when not opened.
    [[nodiscard]] HRESULT GetInfoText(char* buffer, int size) override;

    CFolderItemListCtrl* GetList() const { return m_list.get(); }

protected:
    ~CShellFolderViewer() override;

private:
    PCIDLIST_ABSOLUTE m_idList;
    std::unique_ptr<CFolderItemListCtrl> m_list;
};
