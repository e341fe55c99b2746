// The organizer tree: two header items, the categories of the catalogue under the first and the
// six ratings under the second. Selecting an item shows its files in the file list; its context
// menus, keys and drag and drop make, rename, delete, cut, copy, paste, move and copy
// categories, link and unlink the file list's selection, set and clear ratings, and take files
// dropped from any window.
#pragma once

#include "browser/OrganizerCategories.h"
#include "browser/ui/FolderController.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/StdControls.h"
#include "platform/win32/WinOle.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct CatalogLocation;
#include <unordered_map>

// The timer that opens a collapsed category a drag rests on.
constexpr UINT_PTR ORGANIZER_EXPAND_TIMER = 105;
constexpr UINT ORGANIZER_EXPAND_DELAY = 1000;
// The name of the category drag format; its data is an OrganizerDragBlock.
constexpr const char* ORGANIZER_FORMAT_NAME = "CF_ORVALIX_OrganizerTreeItem";
// The number of icons of the organizer, and the first one a category may have.
constexpr int ORGANIZER_ICON_COUNT = 25;
constexpr int ORGANIZER_FIRST_CATEGORY_ICON = 6;

// The clipboard format of category drags, registered on first use.
CLIPFORMAT OrganizerClipboardFormat();

// What a category drag carries: the tree that started it and the number of that drag, never
// an item, which only the tree itself knows.
struct OrganizerDragBlock {
    uint32_t treeId;
    uint32_t dragSerial;
};
static_assert(sizeof(OrganizerDragBlock) == 8, "the drag block is 8 bytes");

// The item data of a category item.
struct CategoryItemData {
    int64_t rowId;
    int64_t parentId; // -1 for a top-level category
    int32_t icon;
    std::string name; // system code page
};

// The data object of a category drag: only the organizer format, as global memory.
class COrganizerDataObject : public CComObjectBase<ComInterface<IDataObject, &IID_IDataObject>> {
public:
    // One reference.
    COrganizerDataObject(uint32_t treeId, uint32_t dragSerial);

    // A new 8-byte block of the drag for the organizer format as TYMED_HGLOBAL; E_INVALIDARG for
    // anything else.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* canonical) override;
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override;
    HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) override;

protected:
    virtual ~COrganizerDataObject() = default;

private:
    OrganizerDragBlock m_block;
};

class COrganizerTreeCtrl;

// The tree's drop target; part of the tree, so it counts no references.
class COrganizerDropTarget
    : public CComUncountedObject<ComInterface<IDropTarget, &IID_IDropTarget>> {
public:
    explicit COrganizerDropTarget(COrganizerTreeCtrl* tree) : m_tree(tree) {}
    virtual ~COrganizerDropTarget() = default;
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

private:
    COrganizerTreeCtrl* m_tree;
};

class COrganizerTreeCtrl : public CTreeCtrl {
    DECLARE_DYNAMIC(COrganizerTreeCtrl)
    DECLARE_MESSAGE_MAP()
public:
    explicit COrganizerTreeCtrl(HWND fileList);
    ~COrganizerTreeCtrl() override;

    // Fills the tree from the catalogue once the window exists. 0x20001195 without a catalogue
    // and for category rows that do not all hang from the top level (a missing parent, a
    // circle); 0x2000119B when items cannot be made; a step's catalogue code. On failure the
    // tree stays empty and keeps no catalogue.
    [[nodiscard]] uint32_t Init(sqlite3* connection);
    // Shows the files of a category or a rating in the file list.
    void ShowItemFiles(HTREEITEM item, const CategoryItemData* data);
    // The end of a context menu of the tree: the highlight goes, and with Esc the item it was
    // opened for. Returns closedWithEscape.
    BOOL OnContextMenuClosed(BOOL closedWithEscape);

    // Links files and folder trees to an item's category (none or the root: the categories
    // root) in one job, then re-reads the item's sub-categories.
    [[nodiscard]] uint32_t LinkFiles(HTREEITEM item, const char* paths, int32_t mode);
    // The category operations; the tree follows the catalogue after each success.
    [[nodiscard]] uint32_t NewCategory(HTREEITEM parent, const char* name, int32_t icon);
    [[nodiscard]] uint32_t DeleteCategory(HTREEITEM item);
    [[nodiscard]] uint32_t SetCategoryProperties(HTREEITEM item, uint32_t changeBits, int32_t icon,
                                                 const char* name);
    [[nodiscard]] uint32_t MoveCategory(HTREEITEM target, HTREEITEM source);
    [[nodiscard]] uint32_t CopyCategory(HTREEITEM target, HTREEITEM source);
    // Brings the item's subtree of category items in line with the catalogue: new categories
    // get items, items of categories gone are deleted.
    [[nodiscard]] uint32_t RefreshCategoryItems(HTREEITEM item);

    HTREEITEM GetCategoriesRoot() const { return m_categoriesRoot; }
    HTREEITEM GetRatingsRoot() const { return m_ratingsRoot; }
    HTREEITEM GetUnratedItem() const { return m_unratedItem; }
    HTREEITEM GetContextItem() const { return m_contextItem; }
    HTREEITEM GetSourceItem() const { return m_sourceItem; }
    HTREEITEM GetDropHighlightItem() const { return m_dropItem; }
    BOOL IsSourceCut() const { return m_sourceCut; }
    BOOL IsDropRegistered() const { return m_dropRegistered; }
    sqlite3* GetConnection() const { return m_connection; }
    HIMAGELIST GetIconList() const { return m_icons.GetSafeHandle(); }
    HWND GetFileList() const { return m_fileList; }
    IDropTarget* GetDropTarget() { return &m_dropTarget; }
    // The category data of an item; none for the fixed items.
    const CategoryItemData* DataOf(HTREEITEM item) const;
    // The top-level item above an item (the item itself at the top).
    HTREEITEM TopLevelOf(HTREEITEM item) const;
    // The rating of a rating item: the first character of its text when it is a digit, else 0.
    int RatingOf(HTREEITEM item) const;
    // The id of this tree in category drags, and of its running drag (0: none).
    uint32_t GetTreeId() const { return m_treeId; }
    // Marks an item as the one dragged out of this tree, as a drag of it does; the serial of the
    // drag (0 to end it).
    uint32_t BeginItemDrag(HTREEITEM item);
    void EndItemDrag();

    // The drop target's work.
    [[nodiscard]] HRESULT OnDragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                      DWORD* effect);
    [[nodiscard]] HRESULT OnDragOver(DWORD keyState, POINTL point, DWORD* effect);
    [[nodiscard]] HRESULT OnDragLeave();
    [[nodiscard]] HRESULT OnDrop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect);

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    // The list has gone on to a location (lParam, its controller) of another owner: the tree's
    // own selection no longer says what the list shows.
    LRESULT OnShowFolder(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnSetFocus(CWnd* previous);
    void OnKillFocus(CWnd* next);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnSize(UINT type, int cx, int cy);
    void OnLink();
    void OnUnlink();
    void OnNew();
    void OnProperties();
    void OnCut();
    void OnCopy();
    void OnPaste();
    void OnDelete();
    void OnSetRating();
    void OnClearRating();
    void OnUpdateLink(CCmdUI* cmdUI);
    void OnUpdateNew(CCmdUI* cmdUI);
    void OnUpdateCategoryCommand(CCmdUI* cmdUI);
    void OnUpdatePaste(CCmdUI* cmdUI);
    void OnUpdateSetRating(CCmdUI* cmdUI);
    void OnUpdateClearRating(CCmdUI* cmdUI);

private:
    // The catalogue view of a category or rating item; false for the roots and other items.
    bool ViewOfItem(HTREEITEM item, const CategoryItemData* data, CatalogLocation* view) const;
    // Whether the file list shows the item's view now.
    bool ListShowsItem(HTREEITEM item) const;
    // Moves or copies a category under another, then follows the catalogue.
    [[nodiscard]] uint32_t TransferCategory(HTREEITEM target, HTREEITEM source, BOOL copy);
    // Inserts a category item; the tree keeps its data from now on, and frees it again when the
    // item cannot be made. Null also for no data.
    HTREEITEM InsertCategoryItem(HTREEITEM parent, std::unique_ptr<CategoryItemData> data);
    HTREEITEM InsertFixedItem(HTREEITEM parent, const std::string& text, int image);
    void SetItemStateBits(HTREEITEM item, UINT state, UINT mask);
    void SetDropHighlight(HTREEITEM item);
    void ForgetItem(HTREEITEM item);
    BOOL IsCategory(HTREEITEM item) const;
    BOOL IsWithin(HTREEITEM item, HTREEITEM ancestor) const;
    // Whether the file list has selected rows and a controller that takes catalogue work.
    BOOL FileListEligible() const;
    int64_t RowIdOf(HTREEITEM item) const;
    void SortCategoryChildren(HTREEITEM item);
    void DrawHeaderItem(NMTVCUSTOMDRAW* draw);
    LRESULT OnCustomDraw(NMTVCUSTOMDRAW* draw);
    // The validated block of an organizer-format drag: true when it names this tree and its
    // running drag.
    bool IsOwnDrag(IDataObject* data) const;
    [[nodiscard]] HRESULT DropOnCategory(HTREEITEM item, IDataObject* data, DWORD keyState,
                                         DWORD* effect);
    [[nodiscard]] HRESULT DropOnRating(HTREEITEM item, IDataObject* data, DWORD* effect);
    void ReleaseDrag();

    HWND m_fileList;
    sqlite3* m_connection = nullptr;
    CImageList m_icons;
    HTREEITEM m_categoriesRoot = nullptr;
    HTREEITEM m_ratingsRoot = nullptr;
    HTREEITEM m_unratedItem = nullptr;
    COrganizerDropTarget m_dropTarget{this};
    BOOL m_dropRegistered = FALSE;
    AutoScrollState m_autoScroll = {};
    CLIPFORMAT m_acceptedFormat = 0;
    IDataObject* m_heldData = nullptr;
    bool m_ownDrag = false;
    HTREEITEM m_draggedItem = nullptr;
    uint32_t m_treeId = 0;
    uint32_t m_dragSerial = 0;
    HTREEITEM m_dropItem = nullptr;
    HTREEITEM m_expandItem = nullptr;
    BOOL m_expandTimer = FALSE;
    HTREEITEM m_contextItem = nullptr;
    HTREEITEM m_sourceItem = nullptr;
    BOOL m_sourceCut = FALSE;
    HTREEITEM m_lastSelected = nullptr;
    // The data of every category item, by the address the item holds.
    std::unordered_map<const CategoryItemData*, std::unique_ptr<CategoryItemData>> m_data;
};

// Called by a context menu of an organizer tree when it closes; the main frame sets it and
// hands the close on to the tree. Without it the tree takes the close itself.
typedef void (*OrganizerMenuClosedFn)(COrganizerTreeCtrl* tree, BOOL closedWithEscape);
void SetOrganizerMenuClosedHandler(OrganizerMenuClosedFn handler);
