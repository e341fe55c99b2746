// The windows of the compiled-help viewer: a splitter with the contents pane on the left (one
// tab, "Contents", holding the contents tree) and the topic view on the right. Selecting a
// contents entry shows its topic. The topic view is a Qt text browser whose pages, pictures
// and style sheets come from the compiled-help file's own internal files: no scripts run and
// nothing is fetched from the network.
#pragma once

#include "core/Arrays.h"
#include "platform/framework/Wnd.h"
#include "viewers/ChmFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChmStorage;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

// The topic view (the right pane).
class CQZHtmlView : public CWnd, public CChmTopicView {
    DECLARE_DYNCREATE(CQZHtmlView)
    DECLARE_MESSAGE_MAP()
public:
    CQZHtmlView();
    ~CQZHtmlView() override;

    // The compiled-help file whose topics the view shows: its internal files are read through
    // its storage (also for a file that is an archive item read in memory), and only it and
    // the compiled-help files in its folder may be shown.
    void SetFile(const CChmFile* file);
    // Shows the address ("mk:@MSITStore:", the file's path, "::" and the topic). The flags,
    // target frame, headers and post data have no use in a read-only view and are not sent
    // anywhere.
    void Navigate(const char* address, DWORD flags, const char* targetFrame, const char* headers,
                  const void* postData, DWORD postLength) override;

    QTextBrowser* Browser() const { return m_browser; }
    // The address last shown.
    std::string CurrentAddress() const;
    // Reads the internal file an address names; false when the address is not one the view may
    // show or the file cannot be read.
    [[nodiscard]] bool ReadAddress(const std::string& address, std::string* data);

protected:
    int OnCreate(LPCREATESTRUCT create);

private:
    CChmStorage* StorageFor(const std::string& file);
    void ReleaseStorages();

    QTextBrowser* m_browser = nullptr;
    std::string m_path;                    // the file's path as its addresses name it
    CChmStorage* m_storage = nullptr;      // its storage (one reference)
    std::vector<std::string> m_otherPaths; // compiled-help files of the same folder, opened
    std::vector<CChmStorage*> m_others;    // when their topics are asked for
};

// Splits an address into the compiled-help file's path and the internal file's name (with a
// leading "/", without "#fragment" or "?query", percent-escapes decoded). False for an
// address that does not begin with "mk:@MSITStore:" (case ignored) or has no "::".
[[nodiscard]] bool SplitChmAddress(const std::string& address, std::string* file,
                                   std::string* topic);

// The contents tree: its items show the names of their contents entries, and selecting one
// shows its topic in the topic view.
class CChmContentsTree : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CChmContentsTree();
    ~CChmContentsTree() override;

    [[nodiscard]] BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Adds an item for entry last under parent (null: the root), with a children button when
    // hasChildren. Null when it cannot be added.
    QTreeWidgetItem* InsertItem(ChmTocEntry* entry, QTreeWidgetItem* parent, bool hasChildren);
    void SetView(CQZHtmlView* view) { m_view = view; }
    CQZHtmlView* View() const { return m_view; }
    QTreeWidget* Tree() const { return m_tree; }
    // The entry of an item; null for none.
    static ChmTocEntry* EntryOf(const QTreeWidgetItem* item);

protected:
    int OnCreate(LPCREATESTRUCT create);

private:
    void OnSelectionChanged();

    QTreeWidget* m_tree = nullptr;
    CQZHtmlView* m_view = nullptr;
};

// Inserts the entries of contents (ChmTocEntry records, in list order) under parent: an entry
// deeper than the one before it hangs below it, a shallower one climbs a level per level of
// difference. A failed insertion ends the fill. The number of items inserted.
int64_t FillContentsTree(CChmContentsTree* tree, QTreeWidgetItem* parent,
                         const RecordArray* contents);

// The tab strip of the contents pane: its one page fills the area below the tabs.
class CChmTabCtrl : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    [[nodiscard]] BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void AddTab(CWnd* page, const char* label);
    int TabHeight() const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);

private:
    void PlacePage();

    CWnd* m_page = nullptr;
    std::string m_label;
};

// The contents pane (the left pane).
class CHtmlHelpTab : public CWnd {
    DECLARE_DYNCREATE(CHtmlHelpTab)
    DECLARE_MESSAGE_MAP()
public:
    CChmContentsTree& Tree() { return m_tree; }
    CChmTabCtrl& Tabs() { return m_tabs; }

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);

private:
    CChmTabCtrl m_tabs;
    CChmContentsTree m_tree;
};

// A static splitter of one row and two columns whose divider the user drags.
class CChmSplitter : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CChmSplitter();
    ~CChmSplitter() override;

    [[nodiscard]] BOOL Create(CWnd* parent, UINT id);
    // Makes the pane of a column from its runtime class; the splitter owns it.
    [[nodiscard]] BOOL CreateView(int column, CRuntimeClass* paneClass, int width);
    CWnd* GetPane(int column) const {
        return column == 0 || column == 1 ? m_panes[column].get() : nullptr;
    }
    int ColumnCount() const { return (m_panes[0] != nullptr) + (m_panes[1] != nullptr); }
    int LeftWidth() const { return m_leftWidth; }
    void SetLeftWidth(int width);
    static constexpr int kBarWidth = 6;

protected:
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCancelMode();
    void OnDestroy();

private:
    void LayoutPanes();

    std::unique_ptr<CWnd> m_panes[2];
    int m_leftWidth = 0;
    bool m_dragging = false;
    int m_dragOffset = 0;
};

// The compiled-help viewer's windows.
class CChmPaneHolder {
public:
    CChmPaneHolder() = default;
    virtual ~CChmPaneHolder();
    CChmPaneHolder(const CChmPaneHolder&) = delete;
    CChmPaneHolder& operator=(const CChmPaneHolder&) = delete;

    // Makes the splitter in parent and its two panes from their runtime classes; the left one a
    // third of the parent's width the first time in the program's run, afterwards as wide as the
    // user left it (at most the parent's width). toolbarId -1: no tool bar (the only form the
    // viewer uses). 1, or 0 when the splitter or a pane cannot be made.
    [[nodiscard]] int Create(CWnd* parent, int toolbarId, CRuntimeClass* leftClass,
                             CRuntimeClass* rightClass);
    void SetRect(int x, int y, int width, int height);
    // Destroys the windows, remembering the left column's width for the next viewer.
    void Destroy();

    CChmSplitter* Splitter() const { return m_splitter.get(); }

    // The left column's width remembered for the program's run; -1 before any.
    static int RememberedLeftWidth();
    static void ForgetLeftWidth();

private:
    std::unique_ptr<CChmSplitter> m_splitter;
};
