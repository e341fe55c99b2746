/*
 * Shows a compiled-help file in two panes with a draggable bar between them. Selecting a row of
 * the contents tree hands its topic and the topic view to the entry's owner. Navigating the view
 * sets the browser's source, and the browser then asks back for the page and each picture on it.
 * Every such request is split into a file and a topic, matched to an open storage and read from
 * there, so nothing is loaded from anywhere else. The bar's position outlives the panes in a
 * file-level variable, written when a complete splitter is destroyed and read when the next is
 * created.
 */
#include "viewers/ui/ChmPaneHolder.h"

#include "core/AnsiText.h"
#include "core/ScopeGuard.h"
#include "platform/framework/QtWidgetHost.h"
#include "platform/framework/SignalConnection.h"
#include "platform/framework/WinApp.h"
#include "viewers/ChmStorage.h"
#include "viewers/ui/DocumentViewInput.h"
#include "viewers/ui/PictureImage.h"

#include <QHeaderView>
#include <QImage>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

const char kChmPaneClass[] = "orvalixChmPane";
// The framework's id of the first pane of a splitter.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
// More compiled-help files of the same folder kept open at once for their topics.
constexpr size_t kMaxOtherFiles = 8;
// The left column's width kept for the program's run (-1: none yet).
int g_chmLeftWidth = -1;

LPCSTR ChmPaneClassName() {
    return ViewerWindowClass(kChmPaneClass, IDC_ARROW);
}

// The length is checked first, so the loop never reads past the end of the text.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (AnsiToLower(text[i]) != AnsiToLower(prefix[i]))
            return false;
    return true;
}

// Gives the path without its last part: "/help/a.chm" gives "/help". A bare name gives an empty
// string, and so does a file directly under the root, such as "/a.chm".
std::string FolderOf(const std::string& path) {
    const size_t separator = path.find_last_of('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The topic browser: every resource comes from the view, which reads it from a compiled-help
// file; anything else (the network, local files) is answered with nothing.
class CChmTopicBrowser : public QTextBrowser {
public:
    // Links open inside the browser, so a click becomes a new source and passes through
    // loadResource like any other address; external opening is off, so none is handed to the
    // desktop.
    explicit CChmTopicBrowser(CQZHtmlView* view) : m_view(view) {
        setOpenExternalLinks(false);
        setOpenLinks(true);
        setUndoRedoEnabled(false);
    }

    // Answers the page itself and whatever it refers to. A relative name is resolved against the
    // current source, which gives the full address that ReadAddress needs to find the file and the
    // topic.
    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        std::string data;
        // An empty answer, never a null one: the document would otherwise look for the
        // resource on its own, in local files.
        if (!m_view->ReadAddress(url.toEncoded().toStdString(), &data))
            return QVariant(QByteArray());
        if (type == QTextDocument::ImageResource) {
            DocumentPicture picture;
            if (!DecodeDocumentPicture(data.data(), data.size(), &picture))
                return QVariant(QByteArray());
            // The row length is given explicitly because the pixels are packed: a picture 5 pixels
            // wide has rows of 15 bytes, where QImage would otherwise expect 16. The image only
            // points into the decoded buffer, which goes at the return, hence the copy.
            return QVariant(QImage(picture.pixels.data(), picture.width, picture.height,
                                   picture.width * 3, QImage::Format_BGR888)
                                .copy());
        }
        return QVariant(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    }

private:
    // Borrowed: the view creates this browser and must be there for as long as the browser loads
    // anything.
    CQZHtmlView* m_view;
};

// A row that points to its contents record instead of copying the name. The record is not owned,
// so it has to outlive the row.
class CContentsItem : public QTreeWidgetItem {
public:
    explicit CContentsItem(ChmTocEntry* entry) : m_entry(entry) {}
    // The name is asked for when the item is shown, as the entry holds it.
    QVariant data(int column, int role) const override {
        if (column == 0 && role == Qt::DisplayRole)
            return m_entry != nullptr && m_entry->name != nullptr ? QString::fromUtf8(m_entry->name)
                                                                  : QString();
        return QTreeWidgetItem::data(column, role);
    }
    ChmTocEntry* Entry() const { return m_entry; }

private:
    ChmTocEntry* m_entry;
};

} // namespace

// Splits a compiled-help address into the file and the topic in it.
// "mk:@MSITStore:/docs/a.chm::/html/p.htm#top" skips 14 characters and gives "/docs/a.chm" and
// "/html/p.htm". The file may already be written when the topic turns out to be missing, so both
// results count only when true is returned.
bool SplitChmAddress(const std::string& address, std::string* file, std::string* topic) {
    static const char* const kPrefixes[] = {"mk:@MSITStore:", "ms-its:", "its:"};
    // Zero also stands for "no prefix matched", which works because no prefix is empty.
    size_t skip = 0;
    for (const char* prefix : kPrefixes) {
        if (StartsWithNoCase(address, prefix)) {
            skip = std::strlen(prefix);
            break;
        }
    }
    if (skip == 0)
        return false;
    const std::string rest =
        QUrl::fromPercentEncoding(QByteArray::fromStdString(address.substr(skip))).toStdString();
    const size_t joint = rest.find("::");
    // Without the "::" there is no topic, and with it at the very start there is no file name.
    if (joint == std::string::npos || joint == 0)
        return false;
    *file = rest.substr(0, joint);
    // The topic begins after the two colons; an anchor or a query is cut off, as neither is part
    // of the name stored in the file.
    std::string name = rest.substr(joint + 2);
    const size_t end = name.find_first_of("#?");
    if (end != std::string::npos)
        name.resize(end);
    if (name.empty() || name == "/")
        return false;
    *topic = name[0] == '/' ? name : "/" + name;
    return true;
}

IMPLEMENT_DYNCREATE(CQZHtmlView, CWnd)

BEGIN_MESSAGE_MAP(CQZHtmlView, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

CQZHtmlView::CQZHtmlView() = default;

// The window goes first and the storages after it, because the browser's loads are answered from
// them.
CQZHtmlView::~CQZHtmlView() {
    if (m_hWnd != nullptr)
        DestroyWindow();
    ReleaseStorages();
}

// Gives back the one reference held on each storage, whether it came from SetFile or from opening
// the file here. The two lists of other files run in parallel by index and must be cleared
// together. The path is left alone.
void CQZHtmlView::ReleaseStorages() {
    if (m_storage != nullptr)
        m_storage->Release();
    m_storage = nullptr;
    for (CChmStorage* other : m_others)
        other->Release();
    m_others.clear();
    m_otherPaths.clear();
}

// Returning -1 makes the creation of the window fail, so a view whose window was created has its
// browser.
int CQZHtmlView::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    m_browser = static_cast<QTextBrowser*>(HostQtWidget(m_hWnd, new CChmTopicBrowser(this)));
    return m_browser != nullptr ? 0 : -1;
}

// Changes the shown file, dropping the storages of the previous one along with the neighbours
// opened for it. The view takes its own reference, so it does not depend on the file object
// keeping its storage. A null file leaves the view with neither path nor storage.
void CQZHtmlView::SetFile(const CChmFile* file) {
    ReleaseStorages();
    m_path.clear();
    if (file == nullptr || file->Path() == nullptr)
        return;
    m_path = file->Path();
    m_storage = file->Storage();
    if (m_storage != nullptr)
        m_storage->AddRef();
}

// Only the address is used; the remaining parameters are ignored. Setting the source makes the
// browser load the page through loadResource.
void CQZHtmlView::Navigate(const char* address, DWORD, const char*, const char*, const void*,
                           DWORD) {
    if (m_browser == nullptr || address == nullptr)
        return;
    m_browser->setSource(QUrl(QString::fromUtf8(address)));
}

// The address with its percent escapes decoded; empty while there is no browser.
std::string CQZHtmlView::CurrentAddress() const {
    if (m_browser == nullptr)
        return std::string();
    return QUrl::fromPercentEncoding(m_browser->source().toEncoded()).toStdString();
}

// Finds or opens the storage of a named file. The result is borrowed: the view keeps the reference
// until ReleaseStorages, so callers must not release it. Null means the file is refused or did not
// open.
CChmStorage* CQZHtmlView::StorageFor(const std::string& named) {
    std::string file = named;
    // A bare file name is a compiled-help file beside the shown one.
    if (file.find('/') == std::string::npos && !m_path.empty())
        file = FolderOf(m_path) + "/" + file;
    // With no file set, the first one asked for becomes the shown file, and its folder then
    // decides which others are allowed.
    if (m_path.empty())
        m_path = file;
    CChmStorageSystem system;
    const DWORD mode = STGM_READ | STGM_SHARE_DENY_WRITE;
    if (file == m_path) {
        // Opened on first use when SetFile brought no storage. A failed opening is not remembered,
        // so the next request tries again.
        if (m_storage == nullptr) {
            const std::unique_ptr<WCHAR, FreeDeleter> wide(AnsiToWide(file.c_str()));
            // A failure leaves the storage null, which is what is asked below.
            if (wide != nullptr)
                (void)system.StgOpenStorage(wide.get(), nullptr, mode, nullptr, 0, &m_storage);
        }
        return m_storage;
    }
    // Another file only from the same folder, by its bare name.
    const size_t separator = file.find_last_of('/');
    // Without a separator the position is npos, and adding 1 wraps it to 0, so the whole name is
    // the base.
    const std::string base = file.substr(separator + 1);
    // With "/help/a.chm" shown, "/help/b.chm" passes and "/help/sub/b.chm" does not. The dot names
    // need their own test, since "/help/.." also has "/help" as its folder.
    if (FolderOf(file) != FolderOf(m_path) || base.empty() || base == "." || base == "..")
        return nullptr;
    for (size_t i = 0; i < m_otherPaths.size(); ++i)
        if (m_otherPaths[i] == file)
            return m_others[i];
    // A full list refuses further files instead of dropping an old one, so storages already in use
    // stay open until the shown file changes.
    if (m_others.size() >= kMaxOtherFiles)
        return nullptr;
    CChmStorage* storage = nullptr;
    const std::unique_ptr<WCHAR, FreeDeleter> wide(AnsiToWide(file.c_str()));
    if (wide != nullptr) // a failure leaves the storage null, which is asked below
        (void)system.StgOpenStorage(wide.get(), nullptr, mode, nullptr, 0, &storage);
    if (storage == nullptr)
        return nullptr;
    // Only opened files are listed, and both lists grow together so that one index serves both.
    m_otherPaths.push_back(file);
    m_others.push_back(storage);
    return storage;
}

// Reads the topic an address names. The output is written only on success; a foreign address, a
// refused file or a failed read returns false and leaves it as it was.
bool CQZHtmlView::ReadAddress(const std::string& address, std::string* data) {
    std::string file;
    std::string topic;
    if (!SplitChmAddress(address, &file, &topic))
        return false;
    CChmStorage* storage = StorageFor(file);
    if (storage == nullptr)
        return false;
    const std::unique_ptr<WCHAR, FreeDeleter> name(AnsiToWide(topic.c_str()));
    if (name == nullptr)
        return false;
    uint8_t* read = nullptr;
    int64_t size = 0;
    const HRESULT result = ReadChmInternalFile(storage, name.get(), &read, &size);
    // Takes over the buffer before the result is checked, so it is freed on the failure path too.
    const std::unique_ptr<uint8_t, FreeDeleter> buffer(read);
    if (FAILED(result))
        return false;
    data->assign(reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(size));
    return true;
}

BEGIN_MESSAGE_MAP(CChmContentsTree, CWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

CChmContentsTree::CChmContentsTree() = default;

CChmContentsTree::~CChmContentsTree() {
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CChmContentsTree::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(ChmPaneClassName(), "", style, rect, parent, id);
}

int CChmContentsTree::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    auto* tree = new QTreeWidget;
    tree->setColumnCount(1);
    tree->header()->hide();
    tree->setRootIsDecorated(true); // lines and buttons at the root
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree = static_cast<QTreeWidget*>(HostQtWidget(m_hWnd, tree));
    if (m_tree == nullptr)
        return -1;
    AfxConnectSignal(m_tree, &QTreeWidget::itemSelectionChanged, m_tree,
                     [this] { OnSelectionChanged(); });
    return 0;
}

// Adds a row at the end of its parent, or at the top level when the parent is null. The tree owns
// the row; the returned pointer is for hanging children under it.
QTreeWidgetItem* CChmContentsTree::InsertItem(ChmTocEntry* entry, QTreeWidgetItem* parent,
                                              bool hasChildren) {
    if (m_tree == nullptr)
        return nullptr;
    auto* item = new CContentsItem(entry);
    // The expand mark is set from the computed tree, because the row's children are added only
    // after the row itself.
    item->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicator);
    if (parent != nullptr)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    return item;
}

// Null for a null item and for a row that is not a contents row.
ChmTocEntry* CChmContentsTree::EntryOf(const QTreeWidgetItem* item) {
    const auto* contents = dynamic_cast<const CContentsItem*>(item);
    return contents != nullptr ? contents->Entry() : nullptr;
}

// Also runs when the selection becomes empty, which shows nothing new. An entry without an owner
// has nobody to show its topic and is skipped.
void CChmContentsTree::OnSelectionChanged() {
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    const ChmTocEntry* entry = EntryOf(selected.front());
    if (entry == nullptr || entry->owner == nullptr)
        return;
    entry->owner->ShowTopic(entry->local, m_view);
}

// Adds the records in their own order and returns how many rows were made, stopping at the first
// that fails. Links with parents -1, 0, 0 put row 0 under the given parent and rows 1 and 2 under
// row 0. A parent has to come before its children: the slot of a later one is still null, and the
// row would land at the top level.
int64_t FillContentsTree(CChmContentsTree* tree, QTreeWidgetItem* parent,
                         const RecordArray* contents) {
    std::vector<ChmTreeLink> links;
    if (tree == nullptr || contents == nullptr || !ComputeContentsTree(contents, &links))
        return 0;
    std::vector<QTreeWidgetItem*> items(links.size(), nullptr);
    for (size_t i = 0; i < links.size(); ++i) {
        auto* entry = static_cast<ChmTocEntry*>(RecordArrayAt(contents, static_cast<int32_t>(i)));
        QTreeWidgetItem* under =
            links[i].parent < 0 ? parent : items[static_cast<size_t>(links[i].parent)];
        items[i] = tree->InsertItem(entry, under, links[i].hasChildren);
        if (items[i] == nullptr)
            return static_cast<int64_t>(i);
    }
    return static_cast<int64_t>(links.size());
}

BEGIN_MESSAGE_MAP(CChmTabCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CChmTabCtrl::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(ChmPaneClassName(), "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect,
                        parent, id);
}

// Measures the text on a memory DC, so no paint is needed. The 8 extra pixels are 5 above the
// text, as OnPaint places it, and 3 below: text 13 high gives a strip of 21.
int CChmTabCtrl::TabHeight() const {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size = {0, 0};
    GetTextExtentPoint32(dc, "Ay", 2, &size);
    return size.cy + 8;
}

// There is a single tab, so another call replaces the page and label. The page is not owned.
void CChmTabCtrl::AddTab(CWnd* page, const char* label) {
    m_page = page;
    m_label = label != nullptr ? label : "";
    PlacePage();
    Invalidate(FALSE);
}

void CChmTabCtrl::PlacePage() {
    if (m_page == nullptr || m_page->m_hWnd == nullptr)
        return;
    RECT client;
    GetClientRect(&client);
    // The strip is limited to the client height so that the page's height cannot go negative: a
    // strip of 21 in a client of 10 gives top 10 and height 0.
    const int top = std::min<int>(TabHeight(), client.bottom);
    m_page->SetWindowPos(nullptr, 0, top, client.right, client.bottom - top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reports the background as done to avoid flicker; OnPaint fills the strip and the page covers the
// area below it.
BOOL CChmTabCtrl::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CChmTabCtrl::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    const int height = TabHeight();
    const RECT strip = {0, 0, client.right, height};
    dc.FillSolidRect(&strip, GetSysColor(COLOR_BTNFACE));
    if (m_label.empty())
        return;
    SIZE text = dc.GetTextExtent(m_label.c_str(), static_cast<int>(m_label.size()));
    // The tab leaves 8 pixels on either side of the label: text 50 wide gives a tab from 2 to 68,
    // with the text starting at 10.
    const RECT tab = {2, 2, 2 + text.cx + 16, height};
    dc.FillSolidRect(&tab, GetSysColor(COLOR_WINDOW));
    dc.Draw3dRect(&tab, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc.TextOut(tab.left + 8, tab.top + 3, m_label.c_str(), static_cast<int>(m_label.size()));
}

void CChmTabCtrl::OnSize(UINT, int, int) {
    PlacePage();
    Invalidate(FALSE);
}

IMPLEMENT_DYNCREATE(CHtmlHelpTab, CWnd)

BEGIN_MESSAGE_MAP(CHtmlHelpTab, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
END_MESSAGE_MAP()

int CHtmlHelpTab::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // Both windows start empty and get their real size from OnSize and then PlacePage.
    const RECT empty = {0, 0, 0, 0};
    if (!m_tabs.Create(empty, this, 100))
        return -1;
    // The tree is a child of the tab window, not of this one, because PlacePage positions it in
    // the tab window's coordinates.
    if (!m_tree.Create(WS_CHILD | WS_VISIBLE, empty, &m_tabs, 101))
        return -1;
    m_tabs.AddTab(&m_tree, "Contents");
    return 0;
}

void CHtmlHelpTab::OnSize(UINT, int cx, int cy) {
    if (m_tabs.m_hWnd != nullptr)
        m_tabs.SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

BEGIN_MESSAGE_MAP(CChmSplitter, CWnd)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CChmSplitter::CChmSplitter() = default;

CChmSplitter::~CChmSplitter() {
    // Must happen in this destructor: OnDestroy, which keeps the width, is reached only while the
    // object is still a splitter. The pane objects are freed after their windows have gone.
    if (m_hWnd != nullptr)
        DestroyWindow();
    for (std::unique_ptr<CWnd>& pane : m_panes)
        pane.reset();
}

BOOL CChmSplitter::Create(CWnd* parent, UINT id) {
    RECT client = {0, 0, 0, 0};
    if (parent != nullptr)
        parent->GetClientRect(&client);
    return CWnd::Create(ChmPaneClassName(), "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, client,
                        parent, id);
}

// Fills one column, 0 for left or 1 for right, and only once. The width counts for the left column
// alone; the right one takes what remains.
BOOL CChmSplitter::CreateView(int column, CRuntimeClass* paneClass, int width) {
    if (column < 0 || column > 1 || paneClass == nullptr || m_panes[column] != nullptr)
        return FALSE;
    // Held here until its window exists, so a class that is not a window, or a window that cannot
    // be created, is freed on return and the column stays empty.
    std::unique_ptr<CObject> object(paneClass->CreateObject());
    auto* pane = dynamic_cast<CWnd*>(object.get());
    if (pane == nullptr)
        return FALSE;
    if (column == 0)
        m_leftWidth = std::max(width, 0);
    const RECT empty = {0, 0, 0, 0};
    if (!pane->Create(ChmPaneClassName(), "", WS_CHILD | WS_VISIBLE, empty, this,
                      AFX_IDW_PANE_FIRST + static_cast<UINT>(column)))
        return FALSE;
    (void)object.release(); // the column's now
    m_panes[column].reset(pane);
    LayoutPanes();
    return TRUE;
}

void CChmSplitter::SetLeftWidth(int width) {
    m_leftWidth = std::max(width, 0);
    LayoutPanes();
}

void CChmSplitter::LayoutPanes() {
    if (m_hWnd == nullptr)
        return;
    RECT client;
    GetClientRect(&client);
    // The limit goes into a local, so the stored width survives a window that is too small for it:
    // 300 in a client of 200 lays out at 200 - kBarWidth, and 300 returns when the window grows.
    // The inner maximum keeps the upper bound from falling below 0, which std::clamp does not
    // allow.
    const int left = std::clamp(m_leftWidth, 0, std::max<int>(client.right - kBarWidth, 0));
    if (m_panes[0] != nullptr && m_panes[0]->m_hWnd != nullptr)
        m_panes[0]->SetWindowPos(nullptr, 0, 0, left, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_panes[1] != nullptr && m_panes[1]->m_hWnd != nullptr) {
        const int right = left + kBarWidth;
        m_panes[1]->SetWindowPos(nullptr, right, 0, std::max<int>(client.right - right, 0),
                                 client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Invalidate(FALSE);
}

void CChmSplitter::OnSize(UINT, int, int) {
    LayoutPanes();
}

BOOL CChmSplitter::OnEraseBkgnd(CDC*) {
    return TRUE;
}

void CChmSplitter::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    const RECT bar = {m_leftWidth, 0, m_leftWidth + kBarWidth, client.bottom};
    dc.FillSolidRect(&bar, GetSysColor(COLOR_BTNFACE));
}

void CChmSplitter::OnLButtonDown(UINT, CPoint point) {
    if (point.x < m_leftWidth || point.x >= m_leftWidth + kBarWidth)
        return;
    m_dragging = true;
    // Remembers where in the bar it was grabbed, so that it does not jump to the pointer: pressed
    // at 301 with the bar at 300, a move to 351 puts it at 350.
    m_dragOffset = point.x - m_leftWidth;
    // Keeps the mouse messages coming here while the pointer is over a pane or outside the window.
    SetCapture();
}

void CChmSplitter::OnMouseMove(UINT, CPoint point) {
    if (!m_dragging)
        return;
    RECT client;
    GetClientRect(&client);
    // Limited before it is stored, so dragging past an edge does not leave a width beyond the
    // window.
    SetLeftWidth(
        std::clamp<int>(point.x - m_dragOffset, 0, std::max<int>(client.right - kBarWidth, 0)));
}

void CChmSplitter::OnLButtonUp(UINT, CPoint) {
    if (!m_dragging)
        return;
    m_dragging = false;
    ReleaseCapture();
}

// Ends a drag that will get no button-up; the bar stays where it was last moved.
void CChmSplitter::OnCancelMode() {
    if (m_dragging) {
        m_dragging = false;
        ReleaseCapture();
    }
}

void CChmSplitter::OnDestroy() {
    // The next compiled-help viewer of the run opens with the width the user left.
    if (ColumnCount() == 2)
        g_chmLeftWidth = m_leftWidth;
    CWnd::OnDestroy();
}

CChmPaneHolder::~CChmPaneHolder() {
    Destroy();
}

// Builds the splitter with both panes and returns 1, or returns 0 and leaves the holder empty. The
// unnamed number is ignored.
int CChmPaneHolder::Create(CWnd* parent, int, CRuntimeClass* leftClass, CRuntimeClass* rightClass) {
    // Comes before the width is read below, since destroying the old splitter is what stores the
    // width the user left.
    Destroy();
    if (parent == nullptr || parent->m_hWnd == nullptr)
        return 0;
    auto splitter = std::make_unique<CChmSplitter>();
    if (!splitter->Create(parent, AFX_IDW_PANE_FIRST))
        return 0;
    RECT client;
    parent->GetClientRect(&client);
    const int width = client.right - client.left;
    // A third of the parent the first time, so 900 gives 300; later the kept width, cut to the
    // parent, so 400 in a parent of 250 gives 250.
    const int left = g_chmLeftWidth < 0 ? width / 3 : std::min(g_chmLeftWidth, width);
    // A splitter without both panes goes here, and remembers nothing.
    if (!splitter->CreateView(0, leftClass, left) || !splitter->CreateView(1, rightClass, 0))
        return 0;
    // Taken over only when complete; on the failures above the local pointer destroys the
    // splitter.
    m_splitter = std::move(splitter);
    return 1;
}

void CChmPaneHolder::SetRect(int x, int y, int width, int height) {
    if (m_splitter != nullptr && m_splitter->m_hWnd != nullptr)
        m_splitter->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Also stores the left width, through the splitter's OnDestroy; does nothing when there is no
// splitter.
void CChmPaneHolder::Destroy() {
    m_splitter.reset();
}

int CChmPaneHolder::RememberedLeftWidth() {
    return g_chmLeftWidth;
}

// Back to "none yet", so the next Create starts from a third of the parent again.
void CChmPaneHolder::ForgetLeftWidth() {
    g_chmLeftWidth = -1;
}
