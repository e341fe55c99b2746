// Tree views: an item handle is the Qt item itself, known live through the tree's own set. The
// owner fills an item's children lazily when it first expands (TVN_ITEMEXPANDING), and may
// announce children before it has inserted any. Items carry the control's own state bits (cut,
// drop highlight, bold, a state image) and are drawn by a delegate that first offers each item
// to the owner's custom drawing.
#include "platform/framework/ControlsPrivate.h"

#include "platform/framework/ImageList.h"
#include "platform/framework/ImageListPicture.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The owner's lParam, kept as a qlonglong. It goes back to the owner in notices, custom drawing
// and sort comparisons.
constexpr int kTreeParamRole = Qt::UserRole;
// Holds only the bits of kKeptTreeStates. TreeState adds the expanded and selected bits when an
// item is queried, so they must not be stored here.
constexpr int kTreeStateRole = Qt::UserRole + 1;
// The child count the owner announced. A value above 0 shows the expand button even while the item
// has no Qt children yet.
constexpr int kTreeChildrenRole = Qt::UserRole + 2;
// True when the owner gave LPSTR_TEXTCALLBACK instead of a text, so FillTreeItem asks the owner
// each time the text is wanted.
constexpr int kTreeCallbackRole = Qt::UserRole + 3;
// The image index is stored even while no image list is set, so that OnSetImageList can build the
// icons later.
constexpr int kTreeImageRole = Qt::UserRole + 4;
// The item's own address, stored in its data so that the delegate, which is handed only a model
// index, can get back to the item.
constexpr int kTreeHandleRole = Qt::UserRole + 5;

// The state bits an item keeps itself; selection and expansion come from the Qt item.
constexpr UINT kKeptTreeStates =
    TVIS_EXPANDEDONCE | TVIS_CUT | TVIS_DROPHILITED | TVIS_BOLD | TVIS_STATEIMAGEMASK;

class TreeItemDelegate;

// The state of one tree beyond what Qt keeps. It is a child object of the tree, which is how
// TreeDataOf finds it again and why it is destroyed along with the tree.
class TreeViewData : public QObject {
public:
    explicit TreeViewData(QTreeWidget* tree);
    // An item is in here from its insertion until its TVN_DELETEITEM notice has been sent. Handles
    // from the owner are looked up here before they are used as pointers, and the size of the set
    // is the item count.
    std::unordered_set<QTreeWidgetItem*> live;
    // Both lists are set by OnSetImageList, which hands the previous one back to the caller.
    // Nothing in this class frees them.
    HIMAGELIST images = nullptr;
    HIMAGELIST stateImages = nullptr;
    // Set while the tree itself expands or rebuilds items, so that Qt's signals are not taken
    // for the user's.
    bool quiet = false;
    // The item a left button went down on, until the pointer moves far enough to drag it.
    QTreeWidgetItem* pressed = nullptr;
    // In viewport coordinates, like the points OnMouseMove compares it with.
    QPoint pressPoint;
};

// Yields null for an index whose data has no handle, since the empty value converts to 0. The
// caller still has to check the result against the live set.
QTreeWidgetItem* ItemOfIndex(const QModelIndex& index) {
    return reinterpret_cast<QTreeWidgetItem*>(index.data(kTreeHandleRole).value<qulonglong>());
}

// The width the state images take before an item's icon; 0 without a state image list.
int StateImageWidth(const TreeViewData* data) {
    int width = 0, height = 0;
    if (data->stateImages == nullptr || !ImageListIconSize(data->stateImages, &width, &height))
        return 0;
    return width;
}

// Used by hit testing to tell where the icon ends; 0 without an image list.
int NormalImageWidth(const TreeViewData* data) {
    int width = 0, height = 0;
    if (data->images == nullptr || !ImageListIconSize(data->images, &width, &height))
        return 0;
    return width;
}

// Draws each item: the owner's custom drawing first (it may take the item over), then the
// state image, the icon and the text, the drop-highlighted item as selected, a cut item faded.
class TreeItemDelegate : public QStyledItemDelegate {
public:
    TreeItemDelegate(QTreeWidget* tree, TreeViewData* data)
        : QStyledItemDelegate(tree), m_tree(tree), m_data(data) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QTreeWidgetItem* item = ItemOfIndex(index);
        // An item outside the live set is drawn the plain Qt way and never offered to the owner,
        // who would not know its handle.
        if (item == nullptr || m_data->live.count(item) == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        UINT state = item->data(0, kTreeStateRole).toUInt();
        if (OwnerDrew(painter, option, item))
            return;
        QStyleOptionViewItem look(option);
        if (state & TVIS_DROPHILITED)
            look.state |= QStyle::State_Selected;
        if (state & TVIS_BOLD)
            look.font.setBold(true);
        const int stateWidth = StateImageWidth(m_data);
        if (stateWidth > 0) {
            // The state image index sits in bits 12 to 15 of the state: 0x2000 & 0xF000 is 0x2000,
            // and shifted right by 12 that gives image 2.
            int index = static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12);
            int width = 0, height = 0;
            ImageListIconSize(m_data->stateImages, &width, &height);
            QIcon picture = ImageListPicture(m_data->stateImages, index);
            if (!picture.isNull())
                picture.paint(painter, QRect(look.rect.left(),
                                             look.rect.top() + (look.rect.height() - height) / 2,
                                             width, height));
            // The room is taken even when the picture is null, so that the icons and texts of all
            // rows stay aligned. TreeHitFlags counts on the same offset.
            look.rect.setLeft(look.rect.left() + stateWidth);
        }
        // The fade covers only the icon and text drawn by the base class, as the state image is
        // already painted. Save and restore keep the opacity from leaking into the rows painted
        // next.
        painter->save();
        if (state & TVIS_CUT)
            painter->setOpacity(0.5);
        QStyledItemDelegate::paint(painter, look, index);
        painter->restore();
    }

private:
    // Offers the item to the owner's custom drawing on a device context over the whole row;
    // true when the owner drew it and the default drawing is skipped.
    bool OwnerDrew(QPainter* painter, const QStyleOptionViewItem& option,
                   QTreeWidgetItem* item) const {
        HWND window = WindowFromWidget(m_tree);
        if (window == nullptr)
            return false;
        NMTVCUSTOMDRAW draw = {};
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = CDDS_PREPAINT;
        draw.clrText = CLR_DEFAULT;
        draw.clrTextBk = CLR_DEFAULT;
        // The owner must first ask for item notices by answering the CDDS_PREPAINT stage. That
        // question is put again for every item painted, not once for the whole tree.
        if ((NotifyParent(window, &draw.nmcd.hdr) & CDRF_NOTIFYITEMDRAW) == 0)
            return false;
        // The row across the whole width, as the control's own items are: the owner may draw
        // where the expand buttons would be.
        const QRect row(0, option.rect.top(), m_tree->viewport()->width(), option.rect.height());
        // A row without width or height would give a null image, on which no painter can work.
        if (row.isEmpty())
            return false;
        // The owner draws on an image of its own, not on the widget, so that whatever it drew can
        // be dropped if it then leaves the item to the default drawing.
        QImage canvas(row.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is filled with the tree's background before
        // the owner draws only parts of it.
        canvas.fill(m_tree->viewport()->palette().color(QPalette::Base));
        auto* canvasPainter = new QPainter(&canvas);
        // Lets the owner draw in viewport coordinates. For a row whose top is 40 the painter moves
        // up by 40, so that drawing at y = 40 lands on the first line of the canvas.
        canvasPainter->translate(-row.left(), -row.top());
        HDC dc = CreatePainterDC(canvasPainter, &canvas);
        // Depth counted from the top: 0 for a top-level item, 2 for a child of its child.
        int level = 0;
        for (QTreeWidgetItem* at = item->parent(); at != nullptr; at = at->parent())
            ++level;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        draw.nmcd.hdc = dc;
        // QRect's right and bottom are inclusive and RECT's are exclusive, hence the + 1: a row at
        // top 40 with height 20 has bottom() 59 and gives 60 here.
        draw.nmcd.rc = RECT{row.left(), row.top(), row.right() + 1, row.bottom() + 1};
        draw.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(item);
        draw.nmcd.lItemlParam = TreeParamOf(item);
        draw.nmcd.uItemState = ((option.state & QStyle::State_Selected) ? CDIS_SELECTED : 0) |
                               ((option.state & QStyle::State_HasFocus) ? CDIS_FOCUS : 0);
        draw.iLevel = level;
        LRESULT answer = NotifyParent(window, &draw.nmcd.hdr);
        DeletePainterDC(dc);
        // Without CDRF_SKIPDEFAULT the canvas is thrown away and paint goes on with the normal
        // drawing.
        if ((answer & CDRF_SKIPDEFAULT) == 0)
            return false;
        painter->drawImage(row.topLeft(), canvas);
        return true;
    }
    static LPARAM TreeParamOf(QTreeWidgetItem* item) {
        return static_cast<LPARAM>(item->data(0, kTreeParamRole).toLongLong());
    }

    QTreeWidget* m_tree;
    TreeViewData* m_data;
};

// Defined after the delegate because it needs the complete class. The tree does not take ownership
// of a delegate set on it, so the delegate gets the tree as its parent.
TreeViewData::TreeViewData(QTreeWidget* tree) : QObject(tree) {
    tree->setItemDelegate(new TreeItemDelegate(tree, this));
}

// Null when the window has no widget or its widget is not a tree; TreeDataOf then passes the null
// on to TreeViewProc.
QTreeWidget* TreeWidgetOf(HWND window) {
    return qobject_cast<QTreeWidget*>(WidgetFromWindow(window));
}

// The tree's own data among its children (the class has no meta-object of its own, so it is
// told apart by its C++ type).
TreeViewData* TreeDataOf(QTreeWidget* tree) {
    if (tree == nullptr)
        return nullptr;
    for (QObject* child : tree->children())
        if (auto* data = dynamic_cast<TreeViewData*>(child))
            return data;
    return nullptr;
}

HTREEITEM HandleOf(QTreeWidgetItem* item) {
    return reinterpret_cast<HTREEITEM>(item);
}

// Turns a handle from the owner into an item, or null. The handle is only compared as an address
// and not read through, so a value missing from the set, including the special ones such as
// TVI_ROOT, simply gives null.
QTreeWidgetItem* LiveItem(TreeViewData* data, HTREEITEM handle) {
    auto* item = reinterpret_cast<QTreeWidgetItem*>(handle);
    return item != nullptr && data->live.count(item) != 0 ? item : nullptr;
}

// Accepts null and gives 0, which the selection notices need when there is no old or no new item.
LPARAM TreeParam(QTreeWidgetItem* item) {
    return item != nullptr ? static_cast<LPARAM>(item->data(0, kTreeParamRole).toLongLong()) : 0;
}

// The full state the owner sees: the kept bits plus expansion and selection as Qt has them now.
// The current item counts as selected even if Qt has not marked it so.
UINT TreeState(QTreeWidgetItem* item) {
    UINT state = item->data(0, kTreeStateRole).toUInt();
    if (item->isExpanded())
        state |= TVIS_EXPANDED;
    if (item->isSelected() ||
        (item->treeWidget() != nullptr && item->treeWidget()->currentItem() == item))
        state |= TVIS_SELECTED;
    return state;
}

// Answers only the fields asked for in out.mask. Asking for the text of a callback item sends a
// notice to the owner, so its code may run in the middle of this call.
void FillTreeItem(HWND window, QTreeWidgetItem* item, TVITEM& out) {
    out.hItem = HandleOf(item);
    if (out.mask & TVIF_PARAM)
        out.lParam = TreeParam(item);
    if (out.mask & TVIF_STATE)
        out.state = TreeState(item) & out.stateMask;
    if (out.mask & TVIF_IMAGE)
        out.iImage = item->data(0, kTreeImageRole).toInt();
    if (out.mask & TVIF_CHILDREN) {
        int announced = item->data(0, kTreeChildrenRole).toInt();
        // Only ever 1 or 0: an item with real children, or with an announced count above 0,
        // reports 1.
        out.cChildren = item->childCount() > 0 || announced > 0 ? 1 : 0;
    }
    if ((out.mask & TVIF_TEXT) && out.pszText != nullptr && out.cchTextMax > 0) {
        std::string text = FromQString(item->text(0));
        if (item->data(0, kTreeCallbackRole).toBool()) {
            NMTVDISPINFO info = {};
            info.hdr.code = TVN_GETDISPINFO;
            info.item.mask = TVIF_TEXT;
            info.item.hItem = HandleOf(item);
            info.item.lParam = TreeParam(item);
            // The owner may either write into this buffer or point pszText at a string of its own.
            // The pointer is compared afterwards, and only in the second case is there something
            // left to copy.
            info.item.pszText = out.pszText;
            info.item.cchTextMax = out.cchTextMax;
            // Emptied first, so that an owner that does not answer leaves an empty text and not
            // the caller's old bytes.
            out.pszText[0] = '\0';
            NotifyParent(window, &info.hdr);
            if (info.item.pszText != out.pszText && info.item.pszText != nullptr)
                CopyTextToBuffer(info.item.pszText, out.pszText, out.cchTextMax);
            return;
        }
        CopyTextToBuffer(text, out.pszText, out.cchTextMax);
    }
}

// The owner's text of a callback item, asked when the item's data is set.
void RefreshCallbackText(HWND window, QTreeWidgetItem* item) {
    if (!item->data(0, kTreeCallbackRole).toBool())
        return;
    char buffer[1024] = "";
    TVITEM query = {};
    query.mask = TVIF_TEXT;
    query.pszText = buffer;
    query.cchTextMax = sizeof buffer;
    FillTreeItem(window, item, query);
    // Qt draws and measures its own stored text, so the owner's answer is kept there. It stays as
    // it is until the item is next set, even if the owner would answer differently by then.
    item->setText(0, ToQString(buffer));
}

// Rebuilds the icon from the stored index, or clears it when the tree has no image list. Needed
// whenever the index or the list changes.
void ApplyTreeImage(TreeViewData* data, QTreeWidgetItem* item) {
    int image = item->data(0, kTreeImageRole).toInt();
    item->setIcon(0, data->images != nullptr ? ImageListPicture(data->images, image) : QIcon());
}

// Declared ahead because SortTreeChildren uses it before its definition.
void CollectExpanded(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out);

// Sorts an item's children (the root's for the invisible root) by the comparison, keeping
// which were open and which was current: taking the children out forgets both.
void SortTreeChildren(QTreeWidget* tree, TreeViewData* data, QTreeWidgetItem* parent,
                      const std::function<bool(QTreeWidgetItem*, QTreeWidgetItem*)>& less) {
    // Gathered over all levels below the parent, not just its children, because taking a child out
    // loses the open state of its whole subtree. The parent itself stays in the tree and is not in
    // the list.
    std::vector<QTreeWidgetItem*> expanded;
    CollectExpanded(parent, expanded);
    QTreeWidgetItem* current = tree->currentItem();
    // Moving items out and back changes Qt's current item. With the tree and its selection model
    // both silenced, and quiet set, the owner gets no TVN_SELCHANGED for a selection that ends
    // where it began.
    QSignalBlocker blocker(tree);
    QSignalBlocker selectionBlocker(tree->selectionModel());
    bool wasQuiet = data->quiet;
    data->quiet = true;
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    // Stable, so children the comparison finds equal keep the order they had.
    std::stable_sort(children.begin(), children.end(), less);
    parent->addChildren(children);
    for (QTreeWidgetItem* item : expanded)
        item->setExpanded(true);
    if (current != nullptr)
        tree->setCurrentItem(current);
    data->quiet = wasQuiet;
}

// An item's text as shown, the owner's for a callback item.
std::string ShownTreeText(HWND window, QTreeWidgetItem* item) {
    char buffer[1024] = "";
    TVITEM query = {};
    query.mask = TVIF_TEXT;
    query.pszText = buffer;
    query.cchTextMax = sizeof buffer;
    FillTreeItem(window, item, query);
    return buffer;
}

// Where a point of the viewport lies on an item: on its state image, its icon, its text, left
// of it (its button) or right of it.
UINT TreeHitFlags(QTreeWidget* tree, TreeViewData* data, QTreeWidgetItem* item, QPoint at) {
    QRect cell = tree->visualItemRect(item);
    if (at.x() < cell.left())
        return TVHT_ONITEMBUTTON;
    const int stateWidth = StateImageWidth(data);
    if (at.x() < cell.left() + stateWidth)
        return TVHT_ONITEMSTATEICON;
    const int iconEnd = cell.left() + stateWidth + NormalImageWidth(data) + 4;
    if (data->images != nullptr && at.x() < iconEnd)
        return TVHT_ONITEMICON;
    QFontMetrics metrics(tree->font());
    const int textEnd = iconEnd + metrics.horizontalAdvance(item->text(0)) + 8;
    return at.x() < textEnd ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
}

// With an announced count the button shows even without children, so the user can open the item
// and trigger the owner's filling. Otherwise it shows only when children exist.
void UpdateChildIndicator(QTreeWidgetItem* item) {
    item->setChildIndicatorPolicy(item->data(0, kTreeChildrenRole).toInt() > 0
                                      ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Sends TVN_DELETEITEM for a whole subtree, children before their parent, so that the owner can
// release what each lParam stands for. The Qt items are not freed here: the caller does that
// afterwards, as the notice still reads the item's data.
void ForgetTreeItems(HWND window, TreeViewData* data, QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i)
        ForgetTreeItems(window, data, item->child(i));
    NMTREEVIEW notice = {};
    notice.hdr.code = TVN_DELETEITEM;
    notice.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    notice.itemOld.hItem = HandleOf(item);
    notice.itemOld.lParam = TreeParam(item);
    NotifyParent(window, &notice.hdr);
    // Erased only after the notice, so the owner can still query the item by its handle while
    // handling it.
    data->live.erase(item);
}

// Expands or collapses an item; a first expansion asks the owner to fill it.
bool ExpandTreeItem(HWND window, QTreeWidget* tree, TreeViewData* data, QTreeWidgetItem* item,
                    UINT action) {
    bool expand = action == TVE_TOGGLE ? !item->isExpanded() : action == TVE_EXPAND;
    // Already in the wanted state: this counts as success and sends no notice.
    if (expand == item->isExpanded())
        return true;
    if (expand) {
        NMTREEVIEW notice = {};
        notice.hdr.code = TVN_ITEMEXPANDING;
        notice.action = TVE_EXPAND;
        notice.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        notice.itemNew.hItem = HandleOf(item);
        notice.itemNew.lParam = TreeParam(item);
        // The notice goes out whenever a closed item is opened, not only the first time.
        // TVIS_EXPANDEDONCE is set after it, so the owner can tell a first opening by the bit
        // being absent from this state.
        notice.itemNew.state = TreeState(item);
        // A nonzero answer refuses the expansion, and the item stays closed.
        if (NotifyParent(window, &notice.hdr) != 0)
            return false;
        // The owner may have deleted the item while handling the notice, so it is looked up again
        // before it is touched.
        if (data->live.count(item) == 0)
            return false;
        item->setData(0, kTreeStateRole,
                      item->data(0, kTreeStateRole).toUInt() | TVIS_EXPANDEDONCE);
    }
    bool wasQuiet = data->quiet;
    // setExpanded makes Qt emit itemExpanded; without quiet the handler in CreateTreeViewWidget
    // would take it for the user's and start the expansion over.
    data->quiet = true;
    item->setExpanded(expand);
    data->quiet = wasQuiet;
    (void)tree;
    return true;
}

// The items of the whole tree that are expanded, so that a rebuild can open them again.
void CollectExpanded(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (child->isExpanded())
            out.push_back(child);
        CollectExpanded(child, out);
    }
}

// A message to the tree with what its handlers share.
struct TreeViewCall : ControlMessage {
    QTreeWidget* tree;
    TreeViewData* data;
};

// Creates an item and returns its handle, or 0 when there is no insert data or the parent is not
// live. The item's data is filled in before it joins the tree, and a callback text is asked for
// last.
LRESULT OnInsertItem(const TreeViewCall& c) {
    auto* insert = reinterpret_cast<const TVINSERTSTRUCT*>(c.lParam);
    if (insert == nullptr)
        return 0;
    QTreeWidgetItem* parent = nullptr;
    if (insert->hParent != nullptr && insert->hParent != TVI_ROOT) {
        parent = LiveItem(c.data, insert->hParent);
        if (parent == nullptr)
            return 0;
    }
    int count = parent != nullptr ? parent->childCount() : c.tree->topLevelItemCount();
    int at = count;
    if (insert->hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (insert->hInsertAfter != TVI_LAST && insert->hInsertAfter != TVI_SORT &&
               insert->hInsertAfter != nullptr) {
        // The new item goes right behind a given sibling: after index 1 it lands at 2. A handle
        // that is not live or sits under another parent leaves it at the end.
        QTreeWidgetItem* after = LiveItem(c.data, insert->hInsertAfter);
        if (after != nullptr && after->parent() == parent)
            at = (parent != nullptr ? parent->indexOfChild(after)
                                    : c.tree->indexOfTopLevelItem(after)) +
                 1;
    }
    auto* item = new QTreeWidgetItem();
    const TVITEM& source = insert->item;
    bool callback = (source.mask & TVIF_TEXT) && source.pszText == LPSTR_TEXTCALLBACK;
    item->setData(0, kTreeCallbackRole, callback);
    if ((source.mask & TVIF_TEXT) && !callback && source.pszText != nullptr)
        item->setText(0, ToQString(source.pszText));
    item->setData(0, kTreeParamRole,
                  QVariant::fromValue<qlonglong>((source.mask & TVIF_PARAM) ? source.lParam : 0));
    // Only bits that are in the caller's mask and among the kept ones are stored, so a request for
    // TVIS_EXPANDED or TVIS_SELECTED at insertion is dropped.
    item->setData(0, kTreeStateRole,
                  (source.mask & TVIF_STATE) ? (source.state & source.stateMask & kKeptTreeStates)
                                             : 0u);
    item->setData(0, kTreeHandleRole,
                  QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(item)));
    item->setData(0, kTreeChildrenRole, (source.mask & TVIF_CHILDREN) ? source.cChildren : 0);
    item->setData(0, kTreeImageRole, (source.mask & TVIF_IMAGE) ? source.iImage : 0);
    c.data->live.insert(item);
    bool wasQuiet = c.data->quiet;
    c.data->quiet = true;
    if (parent != nullptr)
        parent->insertChild(at, item);
    else
        c.tree->insertTopLevelItem(at, item);
    c.data->quiet = wasQuiet;
    UpdateChildIndicator(item);
    ApplyTreeImage(c.data, item);
    // The owner may be asked for the text before this call has returned the handle to it. The
    // lParam, stored above, is what lets it recognise the item.
    RefreshCallbackText(c.window, item);
    return reinterpret_cast<LRESULT>(HandleOf(item));
}

// Works in three steps whose order matters: tell the owner about every item, delete the Qt items,
// then report a changed selection. Returns FALSE only for a handle that is not live.
LRESULT OnDeleteItem(const TreeViewCall& c) {
    auto handle = reinterpret_cast<HTREEITEM>(c.lParam);
    QTreeWidgetItem* current = c.tree->currentItem();
    std::vector<QTreeWidgetItem*> doomed;
    // A null handle means the same as TVI_ROOT here and empties the whole tree. The top-level
    // items are copied to a list first because deleting one shifts the indexes of the rest.
    if (handle == TVI_ROOT || handle == nullptr) {
        for (int i = 0; i < c.tree->topLevelItemCount(); ++i)
            doomed.push_back(c.tree->topLevelItem(i));
    } else if (QTreeWidgetItem* item = LiveItem(c.data, handle)) {
        doomed.push_back(item);
    } else {
        return FALSE;
    }
    bool currentGoes = false;
    for (QTreeWidgetItem* item : doomed) {
        // The current item is lost if it or any ancestor is being deleted, so the walk goes up
        // from it. This has to be settled before the deletion, after which the pointer may no
        // longer be followed.
        for (QTreeWidgetItem* at = current; at != nullptr; at = at->parent())
            if (at == item)
                currentGoes = true;
        ForgetTreeItems(c.window, c.data, item);
    }
    {
        // Qt picks another current item while items go. That signal is held back, and the single
        // notice below reports the final choice once the deletion is complete.
        QSignalBlocker blocker(c.tree);
        bool wasQuiet = c.data->quiet;
        c.data->quiet = true;
        for (QTreeWidgetItem* item : doomed)
            delete item;
        c.data->quiet = wasQuiet;
    }
    if (currentGoes) {
        // The selection moved because its item went: the owner hears of the new one.
        NMTREEVIEW notice = {};
        notice.hdr.code = TVN_SELCHANGED;
        notice.action = TVC_UNKNOWN;
        notice.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
        // Null with an lParam of 0 when the tree has no current item left.
        notice.itemNew.hItem = HandleOf(c.tree->currentItem());
        notice.itemNew.lParam = TreeParam(c.tree->currentItem());
        NotifyParent(c.window, &notice.hdr);
    }
    return TRUE;
}

LRESULT OnExpand(const TreeViewCall& c) {
    QTreeWidgetItem* item = LiveItem(c.data, reinterpret_cast<HTREEITEM>(c.lParam));
    if (item == nullptr)
        return FALSE;
    // The low two bits carry the action: 1 collapses, 2 expands, 3 toggles. Masking drops the
    // higher flag bits, which would otherwise match none of the actions.
    return ExpandTreeItem(c.window, c.tree, c.data, item, static_cast<UINT>(c.wParam) & 3) ? TRUE
                                                                                           : FALSE;
}

// Counts items at all levels, including those hidden under closed parents.
LRESULT OnGetCount(const TreeViewCall& c) {
    return static_cast<LRESULT>(c.data->live.size());
}

LRESULT OnSetImageList(const TreeViewCall& c) {
    if (c.wParam == TVSIL_STATE) {
        HIMAGELIST previous = c.data->stateImages;
        c.data->stateImages = reinterpret_cast<HIMAGELIST>(c.lParam);
        // State images are fetched anew at each painting, so a repaint is enough. The normal
        // images are stored as icons in the items and have to be applied to each one below.
        c.tree->viewport()->update();
        return reinterpret_cast<LRESULT>(previous);
    }
    HIMAGELIST previous = c.data->images;
    c.data->images = reinterpret_cast<HIMAGELIST>(c.lParam);
    for (QTreeWidgetItem* item : c.data->live)
        ApplyTreeImage(c.data, item);
    return reinterpret_cast<LRESULT>(previous);
}

LRESULT OnGetImageList(const TreeViewCall& c) {
    return reinterpret_cast<LRESULT>(c.wParam == TVSIL_STATE ? c.data->stateImages
                                                             : c.data->images);
}

LRESULT OnGetItemRect(const TreeViewCall& c) {
    auto* rect = reinterpret_cast<RECT*>(c.lParam);
    // The item comes in the first bytes of the rectangle that takes the answer.
    HTREEITEM handle = nullptr;
    // A handle is a pointer and RECT holds 32-bit fields, so the bytes are copied out before the
    // rectangle is overwritten with the answer.
    if (rect != nullptr)
        std::memcpy(&handle, rect, sizeof handle);
    QTreeWidgetItem* item = rect != nullptr ? LiveItem(c.data, handle) : nullptr;
    if (item == nullptr)
        return FALSE;
    QRect cell = c.tree->visualItemRect(item);
    // Qt gives an empty rectangle for an item under a closed parent, which is reported as not
    // visible.
    if (cell.isEmpty())
        return FALSE;
    // A zero wParam asks for the whole row across the viewport; otherwise the cell as Qt lays it
    // out is returned.
    if (c.wParam == 0)
        cell = QRect(0, cell.top(), c.tree->viewport()->width(), cell.height());
    // Item rectangles are relative to the viewport, while the owner works in the coordinates of
    // the tree widget. OnHitTest and the mouse handlers convert the other way.
    cell.translate(c.tree->viewport()->mapTo(c.tree, QPoint(0, 0)));
    *rect = RECT{cell.left(), cell.top(), cell.right() + 1, cell.bottom() + 1};
    return TRUE;
}

LRESULT OnGetNextItem(const TreeViewCall& c) {
    auto handle = reinterpret_cast<HTREEITEM>(c.lParam);
    QTreeWidgetItem* item =
        handle == TVI_ROOT || handle == nullptr ? nullptr : LiveItem(c.data, handle);
    // A handle that is not live ends the query, except for the root and the caret, whose answers
    // do not depend on the handle.
    if (item == nullptr && handle != nullptr && handle != TVI_ROOT && c.wParam != TVGN_ROOT &&
        c.wParam != TVGN_CARET)
        return 0;
    QTreeWidgetItem* answer = nullptr;
    switch (c.wParam) {
    case TVGN_ROOT:
        answer = c.tree->topLevelItem(0);
        break;
    case TVGN_CARET:
        answer = c.tree->currentItem();
        break;
    case TVGN_CHILD:
        // Without an item the children meant are those of the root, so the first top-level item is
        // the answer.
        answer = item != nullptr ? item->child(0) : c.tree->topLevelItem(0);
        break;
    case TVGN_PARENT:
        answer = item != nullptr ? item->parent() : nullptr;
        break;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        if (item == nullptr)
            break;
        int step = c.wParam == TVGN_NEXT ? 1 : -1;
        QTreeWidgetItem* parent = item->parent();
        int index =
            parent != nullptr ? parent->indexOfChild(item) : c.tree->indexOfTopLevelItem(item);
        // Stepping past either end gives index -1 or the child count, for which Qt returns null,
        // and so the caller gets a null handle.
        answer =
            parent != nullptr ? parent->child(index + step) : c.tree->topLevelItem(index + step);
        break;
    }
    default:
        break;
    }
    return reinterpret_cast<LRESULT>(HandleOf(answer));
}

LRESULT OnSelectItem(const TreeViewCall& c) {
    if (c.wParam != TVGN_CARET)
        return FALSE;
    auto handle = reinterpret_cast<HTREEITEM>(c.lParam);
    QTreeWidgetItem* item = handle != nullptr ? LiveItem(c.data, handle) : nullptr;
    if (handle != nullptr && item == nullptr)
        return FALSE;
    // The owner hears of the change through the tree's current-item signal.
    c.tree->setCurrentItem(item);
    // Qt keeps the current item and the selection apart, so with no item given the selection is
    // cleared as well.
    if (item == nullptr)
        c.tree->clearSelection();
    return TRUE;
}

LRESULT OnGetItem(const TreeViewCall& c) {
    auto* item = reinterpret_cast<TVITEM*>(c.lParam);
    QTreeWidgetItem* node = item != nullptr ? LiveItem(c.data, item->hItem) : nullptr;
    if (node == nullptr)
        return FALSE;
    FillTreeItem(c.window, node, *item);
    return TRUE;
}

// Changes only the fields named in the mask. The parameter is stored before the callback text is
// asked for, so the owner is asked with the new lParam.
LRESULT OnSetItem(const TreeViewCall& c) {
    auto* item = reinterpret_cast<const TVITEM*>(c.lParam);
    QTreeWidgetItem* node = item != nullptr ? LiveItem(c.data, item->hItem) : nullptr;
    if (node == nullptr)
        return FALSE;
    if (item->mask & TVIF_PARAM)
        node->setData(0, kTreeParamRole, QVariant::fromValue<qlonglong>(item->lParam));
    if (item->mask & TVIF_CHILDREN) {
        node->setData(0, kTreeChildrenRole, item->cChildren);
        UpdateChildIndicator(node);
    }
    if (item->mask & TVIF_IMAGE) {
        node->setData(0, kTreeImageRole, item->iImage);
        ApplyTreeImage(c.data, node);
    }
    if (item->mask & TVIF_STATE) {
        UINT kept = item->stateMask & kKeptTreeStates;
        UINT state = node->data(0, kTreeStateRole).toUInt();
        // Bits outside the mask survive. A state of 0x1004 (state image 1, cut) set to 0x2000
        // under the mask 0xF000 becomes 0x2004: image 2, still cut.
        node->setData(0, kTreeStateRole, (state & ~kept) | (item->state & kept));
    }
    if (item->mask & TVIF_TEXT) {
        bool callback = item->pszText == LPSTR_TEXTCALLBACK;
        node->setData(0, kTreeCallbackRole, callback);
        if (!callback)
            node->setText(0, ToQString(item->pszText != nullptr ? item->pszText : ""));
    }
    // Runs for each set of a callback item, even one that did not touch the text. This is how the
    // owner gets a changed text shown.
    RefreshCallbackText(c.window, node);
    return TRUE;
}

// The handle comes in wParam and the mask of wanted bits in lParam. An unknown handle gives 0, the
// same as an item with none of those bits.
LRESULT OnGetItemState(const TreeViewCall& c) {
    QTreeWidgetItem* node = LiveItem(c.data, reinterpret_cast<HTREEITEM>(c.wParam));
    return node != nullptr ? static_cast<LRESULT>(TreeState(node) & static_cast<UINT>(c.lParam))
                           : 0;
}

LRESULT OnHitTest(const TreeViewCall& c) {
    auto* hit = reinterpret_cast<TVHITTESTINFO*>(c.lParam);
    if (hit == nullptr)
        return 0;
    QPoint at = c.tree->viewport()->mapFrom(c.tree, QPoint(hit->pt.x, hit->pt.y));
    // A point on the frame or a scroll bar lies outside the viewport and counts as nowhere.
    QTreeWidgetItem* item = c.tree->viewport()->rect().contains(at) ? c.tree->itemAt(at) : nullptr;
    hit->hItem = HandleOf(item);
    hit->flags = item != nullptr ? TreeHitFlags(c.tree, c.data, item, at) : TVHT_NOWHERE;
    return reinterpret_cast<LRESULT>(hit->hItem);
}

LRESULT OnEnsureVisible(const TreeViewCall& c) {
    QTreeWidgetItem* item = LiveItem(c.data, reinterpret_cast<HTREEITEM>(c.lParam));
    if (item == nullptr)
        return FALSE;
    std::vector<QTreeWidgetItem*> above;
    for (QTreeWidgetItem* at = item->parent(); at != nullptr; at = at->parent())
        above.push_back(at);
    // The parents were collected from the inside out and are opened from the outside in: for C in
    // B in A, first A, then B. Each opening can run the owner's code, which may delete items, so
    // every one is checked again before use.
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        if (c.data->live.count(*it) != 0)
            ExpandTreeItem(c.window, c.tree, c.data, *it, TVE_EXPAND);
    if (c.data->live.count(item) != 0)
        c.tree->scrollToItem(item);
    return TRUE;
}

// Sorts the direct children only. The owner's function gets the two lParams and its own value, and
// a negative result puts the first item ahead.
LRESULT OnSortChildrenCallback(const TreeViewCall& c) {
    auto* sort = reinterpret_cast<const TVSORTCB*>(c.lParam);
    if (sort == nullptr || sort->lpfnCompare == nullptr)
        return FALSE;
    QTreeWidgetItem* parent = sort->hParent == nullptr || sort->hParent == TVI_ROOT
                                  ? c.tree->invisibleRootItem()
                                  : LiveItem(c.data, sort->hParent);
    if (parent == nullptr)
        return FALSE;
    SortTreeChildren(c.tree, c.data, parent, [sort](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return sort->lpfnCompare(TreeParam(a), TreeParam(b), sort->lParam) < 0;
    });
    return TRUE;
}

LRESULT OnSortChildren(const TreeViewCall& c) {
    // By the shown texts without regard to case, their bytes deciding between texts equal
    // but for case.
    auto handle = reinterpret_cast<HTREEITEM>(c.lParam);
    QTreeWidgetItem* parent = handle == nullptr || handle == TVI_ROOT ? c.tree->invisibleRootItem()
                                                                      : LiveItem(c.data, handle);
    if (parent == nullptr)
        return FALSE;
    // A list of parents that grows as it is worked through: with a nonzero wParam each child is
    // added and gets its own children sorted in turn. The loop goes by index because push_back may
    // move the vector's storage.
    std::vector<QTreeWidgetItem*> parents = {parent};
    for (size_t i = 0; i < parents.size(); ++i) {
        QTreeWidgetItem* at = parents[i];
        // The texts are fetched before sorting, so the owner is asked once per child and not
        // during each comparison, and the order cannot change halfway through the sort.
        std::unordered_map<QTreeWidgetItem*, std::string> texts;
        for (int j = 0; j < at->childCount(); ++j) {
            texts[at->child(j)] = ShownTreeText(c.window, at->child(j));
            if (c.wParam != 0)
                parents.push_back(at->child(j));
        }
        SortTreeChildren(c.tree, c.data, at, [&texts](QTreeWidgetItem* a, QTreeWidgetItem* b) {
            const std::string& first = texts[a];
            const std::string& second = texts[b];
            int order = QString::fromUtf8(first.c_str())
                            .compare(QString::fromUtf8(second.c_str()), Qt::CaseInsensitive);
            // "apple" and "Apple" are equal without case, so the bytes decide: 'A' is 65 and 'a'
            // is 97, which puts "Apple" first.
            return order != 0 ? order < 0 : first < second;
        });
    }
    return TRUE;
}

LRESULT OnSetRedraw(const TreeViewCall& c) {
    c.tree->setUpdatesEnabled(c.wParam != 0);
    return 0;
}

LRESULT OnKeyDown(const TreeViewCall& c) {
    // The owner hears of the key before the tree acts on it.
    NMTVKEYDOWN key = {};
    key.hdr.code = TVN_KEYDOWN;
    key.wVKey = static_cast<WORD>(c.wParam);
    NotifyParent(c.window, &key.hdr);
    // The owner may have destroyed the window while handling the key, for instance by closing its
    // dialog.
    if (IsWindow(c.window))
        RunNative(c.window, c.message);
    return 0;
}

// Only notes where a drag could start; the press itself still goes to Qt, which does the
// selecting.
LRESULT OnLButtonDown(const TreeViewCall& c) {
    // The coordinates are signed 16-bit values: without the cast a point left of the window, such
    // as 0xFFFB for -5, would read as 65531.
    QPoint at = c.tree->viewport()->mapFrom(c.tree, QPoint(static_cast<int16_t>(LOWORD(c.lParam)),
                                                           static_cast<int16_t>(HIWORD(c.lParam))));
    c.data->pressed = c.tree->itemAt(at);
    c.data->pressPoint = at;
    RunNative(c.window, c.message);
    return 0;
}

LRESULT OnLButtonUp(const TreeViewCall& c) {
    c.data->pressed = nullptr;
    RunNative(c.window, c.message);
    return 0;
}

LRESULT OnRButtonDown(const TreeViewCall&) {
    // A right press leaves the selection where it is, as a tree view of the system does: the
    // owner decides what its menu acts on.
    return 0;
}

LRESULT OnRButtonUp(const TreeViewCall& c) {
    // Unhandled, the click asks for the context menu.
    NMHDR click = {};
    click.code = NM_RCLICK;
    // A nonzero answer means the owner dealt with the click, and no context menu is asked for. The
    // window is checked because the notice may have destroyed it.
    if (NotifyParent(c.window, &click) == 0 && IsWindow(c.window))
        AskForContextMenu(c.window, c.tree, c.lParam);
    return 0;
}

LRESULT OnMouseMove(const TreeViewCall& c) {
    QPoint at = c.tree->viewport()->mapFrom(c.tree, QPoint(static_cast<int16_t>(LOWORD(c.lParam)),
                                                           static_cast<int16_t>(HIWORD(c.lParam))));
    // The distance is the sum of both axes: from (50, 20) to (56, 25) it is 11, enough when the
    // drag distance is 10.
    if (c.data->pressed != nullptr && (c.wParam & MK_LBUTTON) != 0 &&
        (at - c.data->pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        // The item pressed is dragged: the owner runs the drag.
        QTreeWidgetItem* item = c.data->pressed;
        // Cleared before the notice, so that one press starts at most one drag, even if moves
        // arrive while the owner runs it.
        c.data->pressed = nullptr;
        // The item may have been deleted since the press; then no drag starts and the move is
        // handled as an ordinary one.
        if (c.data->live.count(item) != 0) {
            NMTREEVIEW notice = {};
            notice.hdr.code = TVN_BEGINDRAG;
            notice.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
            notice.itemNew.hItem = HandleOf(item);
            notice.itemNew.lParam = TreeParam(item);
            notice.itemNew.state = TreeState(item);
            // The point of the press, not of the current move, so the owner sees where on the item
            // it was grabbed.
            notice.ptDrag = POINT{c.data->pressPoint.x(), c.data->pressPoint.y()};
            NotifyParent(c.window, &notice.hdr);
            return 0;
        }
    }
    // A move with the button up shows that the press is over even if its release never came to
    // this window.
    if ((c.wParam & MK_LBUTTON) == 0)
        c.data->pressed = nullptr;
    RunNative(c.window, c.message);
    return 0;
}

LRESULT OnDestroy(const TreeViewCall& c) {
    // Every item's owner data goes with the window.
    std::vector<QTreeWidgetItem*> top;
    for (int i = 0; i < c.tree->topLevelItemCount(); ++i)
        top.push_back(c.tree->topLevelItem(i));
    // All notices go out while the Qt items still exist, because each one reads the item's lParam.
    // Only then is the tree cleared.
    for (QTreeWidgetItem* item : top)
        ForgetTreeItems(c.window, c.data, item);
    QSignalBlocker blocker(c.tree);
    // Left set for good, since nothing the tree does from here on is the user's doing.
    c.data->quiet = true;
    c.tree->clear();
    return DefWindowProc(c.window, c.message, c.wParam, c.lParam);
}

// Keeps the arrow keys and typed characters for the tree, where a dialog would otherwise use them
// to move between its controls.
LRESULT OnGetDlgCode(const TreeViewCall&) {
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

// Built at the first call and kept until the process ends. A message missing from it takes the
// fallback path of TreeViewProc.
const MessageTable<TreeViewCall>& TreeViewHandlers() {
    static const auto* table = new MessageTable<TreeViewCall>{
        {TVM_INSERTITEM, OnInsertItem},
        {TVM_DELETEITEM, OnDeleteItem},
        {TVM_EXPAND, OnExpand},
        {TVM_GETCOUNT, OnGetCount},
        {TVM_SETIMAGELIST, OnSetImageList},
        {TVM_GETIMAGELIST, OnGetImageList},
        {TVM_GETITEMRECT, OnGetItemRect},
        {TVM_GETNEXTITEM, OnGetNextItem},
        {TVM_SELECTITEM, OnSelectItem},
        {TVM_GETITEM, OnGetItem},
        {TVM_SETITEM, OnSetItem},
        {TVM_GETITEMSTATE, OnGetItemState},
        {TVM_HITTEST, OnHitTest},
        {TVM_ENSUREVISIBLE, OnEnsureVisible},
        {TVM_SORTCHILDRENCB, OnSortChildrenCallback},
        {TVM_SORTCHILDREN, OnSortChildren},
        {WM_SETREDRAW, OnSetRedraw},
        {WM_KEYDOWN, OnKeyDown},
        {WM_LBUTTONDOWN, OnLButtonDown},
        {WM_LBUTTONUP, OnLButtonUp},
        {WM_RBUTTONDOWN, OnRButtonDown},
        {WM_RBUTTONUP, OnRButtonUp},
        {WM_MOUSEMOVE, OnMouseMove},
        {WM_DESTROY, OnDestroy},
        {WM_GETDLGCODE, OnGetDlgCode},
    };
    return *table;
}

} // namespace

// A message goes to its handler if the table has one, to Qt if it is other input, and to the
// default procedure otherwise. Messages for a window that has no tree data go straight to the
// default procedure.
LRESULT TreeViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QTreeWidget* tree = TreeWidgetOf(window);
    TreeViewData* data = TreeDataOf(tree);
    if (data == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    const TreeViewCall call{{window, message, wParam, lParam}, tree, data};
    if (auto handler = TreeViewHandlers().Find(message))
        return handler(call);
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

QWidget* CreateTreeViewWidget(HWND window, DWORD style, QWidget* parent) {
    auto* tree = new Bridged<QTreeWidget>(window, parent);
    // Created before the signals are connected because the handlers below capture it. The tree
    // owns it as a child, so it is not deleted by hand.
    auto* data = new TreeViewData(tree);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    // Lets Qt take one row's height for all rows, which spares it measuring every item of a large
    // tree.
    tree->setUniformRowHeights(true);
    tree->setRootIsDecorated((style & TVS_LINESATROOT) != 0);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setExpandsOnDoubleClick(true);
    // The user's expansions: a first one asks the owner to fill the item.
    QObject::connect(tree, &QTreeWidget::itemExpanded, [window, tree, data](QTreeWidgetItem* item) {
        // The tree's own expansions, made by ExpandTreeItem or a sort, end here.
        if (data->quiet)
            return;
        // Qt signals when the item is already open. It is closed again quietly so that
        // ExpandTreeItem finds a closed item and asks the owner; left open, it would return at
        // once without a notice. If the owner refuses, the item simply stays closed.
        data->quiet = true;
        item->setExpanded(false);
        data->quiet = false;
        ExpandTreeItem(window, tree, data, item, TVE_EXPAND);
    });
    QObject::connect(tree, &QTreeWidget::currentItemChanged,
                     [window, data](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                         // Changes made while inserting, deleting or sorting are not reported from
                         // here. A selection made through TVM_SELECTITEM does come this way, as
                         // OnSelectItem leaves quiet alone.
                         if (data->quiet)
                             return;
                         NMTREEVIEW notice = {};
                         notice.hdr.code = TVN_SELCHANGED;
                         notice.action = TVC_UNKNOWN;
                         notice.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
                         // Either item may be null, for example before at the first selection; its
                         // handle and lParam are then 0.
                         notice.itemOld.hItem = HandleOf(before);
                         notice.itemOld.lParam = TreeParam(before);
                         notice.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
                         notice.itemNew.hItem = HandleOf(now);
                         notice.itemNew.lParam = TreeParam(now);
                         NotifyParent(window, &notice.hdr);
                     });
    return tree;
}
