// List views in report view: rows of items and sub-item texts under a header of columns, on a
// Qt tree view over the list's own model; in icon view (LVS_ICON) the same rows as large icons
// with their labels, on a Qt list view. The owner may give texts and images on demand
// (LVN_GETDISPINFO), draw cells itself (NM_CUSTOMDRAW), edit labels and drag rows.
#include "platform/framework/ControlsPrivate.h"
#include "platform/framework/ImageList.h"
#include "platform/framework/ImageListPicture.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace {

class ListViewModel : public QAbstractTableModel {
public:
    struct Item {
        std::vector<std::string> texts;
        std::vector<bool> callback;
        // Every column's text is the owner's, beyond those set one by one.
        bool allCallback = false;
        LPARAM lParam = 0;
        UINT state = 0;
        int image = 0;
        // The row whose label is being edited: the flag moves with the row as rows come, go
        // and are sorted around it.
        bool editing = false;
    };
    struct Column {
        std::string title;
        int format = LVCFMT_LEFT;
        // The header item's picture (HDF_BITMAP, HDF_BITMAP_ON_RIGHT) and its bitmap.
        int headerFormat = 0;
        HBITMAP bitmap = nullptr;
    };

    explicit ListViewModel(HWND window) : m_window(window) {}

    // Every change of a row's state goes through here, so that the count of selected rows is
    // known without a pass over the rows (the commands' states ask for it at every idle turn).
    void SetRowState(Item& item, UINT state) {
        selectedCount +=
            ((state & LVIS_SELECTED) != 0 ? 1 : 0) - ((item.state & LVIS_SELECTED) != 0 ? 1 : 0);
        item.state = state;
    }
    // Rows coming and going.
    void CountRow(const Item& item, int sign) {
        if ((item.state & LVIS_SELECTED) != 0)
            selectedCount += sign;
    }

    using QAbstractItemModel::beginInsertColumns;
    using QAbstractItemModel::beginInsertRows;
    using QAbstractItemModel::beginRemoveColumns;
    using QAbstractItemModel::beginRemoveRows;
    using QAbstractItemModel::beginResetModel;
    using QAbstractItemModel::endInsertColumns;
    using QAbstractItemModel::endInsertRows;
    using QAbstractItemModel::endRemoveColumns;
    using QAbstractItemModel::endRemoveRows;
    using QAbstractItemModel::endResetModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : stale ? shown : static_cast<int>(items.size());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        // An icon view has no columns, yet shows its items' labels: the first column is there
        // all the same.
        if (parent.isValid())
            return 0;
        return iconView ? std::max(1, static_cast<int>(columns.size()))
                        : static_cast<int>(columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return QVariant();
        if (index.row() >= static_cast<int>(items.size()))
            return QVariant();
        const Item& item = items[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole)
            return ToQString(ItemText(index.row(), index.column()).c_str());
        if (role == Qt::DecorationRole && index.column() == 0) {
            const int first = iconView ? LVSIL_NORMAL : LVSIL_SMALL;
            HIMAGELIST list =
                imageLists[first] != nullptr ? imageLists[first] : imageLists[first ^ 1];
            if (list == nullptr)
                return QVariant();
            // The program's own lists (pictures cut from a bitmap) as well as the system's.
            QIcon icon = ImageListPicture(list, ItemImage(index.row()));
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
            if (item.state & LVIS_DROPHILITED)
                return QApplication::palette().brush(
                    role == Qt::BackgroundRole ? QPalette::Highlight : QPalette::HighlightedText);
            if (role == Qt::BackgroundRole) {
                COLORREF shade = SubItemBackground(index.row(), index.column());
                if (shade != CLR_DEFAULT)
                    return QColor(GetRValue(shade), GetGValue(shade), GetBValue(shade));
            }
            return QVariant();
        }
        if (role == Qt::TextAlignmentRole) {
            if (iconView)
                return QVariant::fromValue<int>(Qt::AlignHCenter | Qt::AlignTop);
            int format = columns[static_cast<size_t>(index.column())].format & 3;
            return QVariant::fromValue<int>(Qt::AlignVCenter |
                                            (format == LVCFMT_RIGHT    ? Qt::AlignRight
                                             : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft));
        }
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 ||
            section >= static_cast<int>(columns.size()))
            return QVariant();
        const Column& column = columns[static_cast<size_t>(section)];
        if (role == Qt::DisplayRole)
            return ToQString(column.title.c_str());
        if (role == Qt::DecorationRole && (column.headerFormat & HDF_BITMAP) &&
            column.bitmap != nullptr) {
            QPixmap picture = PixmapOfBitmap(column.bitmap);
            return picture.isNull() ? QVariant() : QVariant(picture);
        }
        return QVariant();
    }

    // An item's text: its own, or the owner's answer to LVN_GETDISPINFO for a callback text.
    std::string ItemText(int row, int column) const {
        if (row < 0 || row >= static_cast<int>(items.size()) || column < 0)
            return std::string();
        const Item& item = items[static_cast<size_t>(row)];
        size_t c = static_cast<size_t>(column);
        bool callback = c < item.callback.size() ? item.callback[c] : item.allCallback;
        if (!callback)
            return c < item.texts.size() ? item.texts[c] : std::string();
        char buffer[260] = {};
        NMLVDISPINFO info = {};
        info.hdr.code = LVN_GETDISPINFO;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = row;
        info.item.iSubItem = column;
        info.item.pszText = buffer;
        info.item.cchTextMax = sizeof buffer;
        info.item.lParam = item.lParam;
        NotifyParent(m_window, &info.hdr);
        if (info.item.pszText == nullptr || info.item.pszText == LPSTR_TEXTCALLBACK)
            return std::string();
        // The owner may point at its own text instead of filling the buffer.
        std::string text = info.item.pszText == buffer
                               ? std::string(buffer, strnlen(buffer, sizeof buffer))
                               : std::string(info.item.pszText);
        // An answer the owner wants kept becomes the row's own text: it is asked no more. The
        // row may have gone meanwhile.
        if ((info.item.mask & LVIF_DI_SETITEM) && row < static_cast<int>(items.size()))
            KeepText(const_cast<Item&>(items[static_cast<size_t>(row)]), column, text);
        return text;
    }

    // An item's icon index: its own, or the owner's answer for a callback image.
    int ItemImage(int row) const {
        const Item& item = items[static_cast<size_t>(row)];
        if (item.image != I_IMAGECALLBACK)
            return item.image;
        NMLVDISPINFO info = {};
        info.hdr.code = LVN_GETDISPINFO;
        info.item.mask = LVIF_IMAGE;
        info.item.iItem = row;
        info.item.iImage = I_IMAGECALLBACK;
        info.item.lParam = item.lParam;
        NotifyParent(m_window, &info.hdr);
        if ((info.item.mask & LVIF_DI_SETITEM) && row < static_cast<int>(items.size()))
            const_cast<Item&>(items[static_cast<size_t>(row)]).image = info.item.iImage;
        return info.item.iImage;
    }

    // The text background the owner's custom drawing chooses for a cell, CLR_DEFAULT for the
    // list's own: asked stage by stage as the owner's answers request.
    COLORREF SubItemBackground(int row, int column) const {
        NMLVCUSTOMDRAW draw = {};
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = CDDS_PREPAINT;
        draw.clrTextBk = CLR_DEFAULT;
        if ((NotifyParent(m_window, &draw.nmcd.hdr) & CDRF_NOTIFYITEMDRAW) == 0)
            return CLR_DEFAULT;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        draw.nmcd.lItemlParam = items[static_cast<size_t>(row)].lParam;
        if ((NotifyParent(m_window, &draw.nmcd.hdr) & CDRF_NOTIFYSUBITEMDRAW) == 0)
            return CLR_DEFAULT;
        draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
        draw.iSubItem = column;
        NotifyParent(m_window, &draw.nmcd.hdr);
        return draw.clrTextBk;
    }

    void Refresh() {
        beginResetModel();
        endResetModel();
    }

    // While redrawing is off, inserted rows wait here and reach the view as one reset when
    // it comes back on: told one by one, a view re-lays out (and the selection was
    // re-synced) on every row, which made filling a long list quadratic.
    bool redrawOff = false;
    // The rows whose state holds LVIS_SELECTED.
    int selectedCount = 0;
    bool stale = false;
    // States changed while redrawing was off: the view's selection follows them when it comes
    // back on, once for the whole batch.
    bool selectionStale = false;
    int shown = 0;
    // While rows wait: whether every change since the view last heard was a row added at the
    // end. The view then hears of those rows as an insertion and keeps its place, its selection
    // and its layout of the rows before them; a list filled a slice at a time was otherwise
    // reset with every slice, the view taking every row's selection again.
    bool appendedOnly = false;
    // The label being edited: its edit window and row.
    HWND editWindow = nullptr;
    // The row of the label being edited, -1 when none.
    int EditRow() const {
        if (editWindow == nullptr)
            return -1;
        for (size_t row = 0; row < items.size(); ++row)
            if (items[row].editing)
                return static_cast<int>(row);
        return -1;
    }
    // The row the left button went down on and where (in the rows' area), until the button
    // comes up; and whether that press has started the row's drag.
    int pressedRow = -1;
    QPoint pressPoint;
    bool dragged = false;

    std::vector<Item> items;
    std::vector<Column> columns;
    HIMAGELIST imageLists[2] = {};
    // Large icons (LVS_ICON) rather than report rows.
    bool iconView = false;
    DWORD exStyle = 0;
    COLORREF background = CLR_DEFAULT;
    int bitmapMargin = 0;

private:
    static void KeepText(Item& item, int column, const std::string& text);
    // A bitmap's picture for the header, through a memory DC like any other drawing of it.
    static QPixmap PixmapOfBitmap(HBITMAP bitmap);

    HWND m_window;
};

void SetItemText(ListViewModel::Item& item, int column, LPCSTR text);

void ListViewModel::KeepText(Item& item, int column, const std::string& text) {
    SetItemText(item, column, text.c_str());
}

QPixmap ListViewModel::PixmapOfBitmap(HBITMAP bitmap) {
    BITMAP size = {};
    if (GetObject(bitmap, sizeof size, &size) == 0 || size.bmWidth <= 0 || size.bmHeight == 0)
        return QPixmap();
    const int height = std::abs(static_cast<int>(size.bmHeight));
    QImage image(size.bmWidth, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    HDC target = CreatePainterDC(new QPainter(&image), &image);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(source, bitmap);
    BitBlt(target, 0, 0, size.bmWidth, height, source, 0, 0, SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
    DeletePainterDC(target);
    return QPixmap::fromImage(image);
}

QAbstractItemView* ListViewOf(HWND window) {
    return qobject_cast<QAbstractItemView*>(WidgetFromWindow(window));
}
ListViewModel* ModelOf(QAbstractItemView* view) {
    return view != nullptr ? static_cast<ListViewModel*>(view->model()) : nullptr;
}

void SetItemText(ListViewModel::Item& item, int column, LPCSTR text) {
    size_t c = static_cast<size_t>(column);
    if (item.texts.size() <= c) {
        item.texts.resize(c + 1);
        item.callback.resize(c + 1, item.allCallback);
    }
    item.callback[c] = text == LPSTR_TEXTCALLBACK;
    item.texts[c] = text != nullptr && text != LPSTR_TEXTCALLBACK ? text : "";
}

// Tells the parent that a row goes, so that it can free what the row's data points at.
void NotifyRowDeleted(HWND window, UINT code, int row, LPARAM data) {
    NMLISTVIEW notice = {};
    notice.hdr.code = code;
    notice.iItem = row;
    notice.lParam = data;
    NotifyParent(window, &notice.hdr);
}

// Tells the owner of the rows whose state changed (each row with its old state), from the top, as
// the user's changes are told. A row changed twice is told once, and not at all when it is back
// where it was. The owner may change the rows as it hears: rows gone by then are not told.
void NotifyStateChanges(HWND window, ListViewModel* model,
                        std::vector<std::pair<int, UINT>>& changed) {
    std::stable_sort(changed.begin(), changed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    changed.erase(std::unique(changed.begin(), changed.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  changed.end());
    for (const auto& [row, old] : changed) {
        if (row >= static_cast<int>(model->items.size()))
            break;
        const ListViewModel::Item& item = model->items[static_cast<size_t>(row)];
        if (item.state == old)
            continue;
        NMLISTVIEW change = {};
        change.hdr.code = LVN_ITEMCHANGED;
        change.iItem = row;
        change.uNewState = item.state;
        change.uOldState = old;
        change.uChanged = LVIF_STATE;
        change.lParam = item.lParam;
        NotifyParent(window, &change.hdr);
    }
}

// Gives the view the rows' selection in one change: a run of selected rows is one range, and the
// view hears of it once. Selected row by row, each selection merged into all the ranges before
// it, a long list took seconds; and with the view's signals held back it was never repainted.
void SyncSelection(QAbstractItemView* view, ListViewModel* model) {
    model->selectionStale = false;
    QItemSelection selection;
    const int rows = static_cast<int>(model->items.size());
    const int lastColumn = std::max(0, model->columnCount() - 1);
    for (int row = 0; row < rows;) {
        if ((model->items[static_cast<size_t>(row)].state & LVIS_SELECTED) == 0) {
            ++row;
            continue;
        }
        int end = row;
        while (end + 1 < rows &&
               (model->items[static_cast<size_t>(end + 1)].state & LVIS_SELECTED) != 0)
            ++end;
        selection.append(QItemSelectionRange(model->index(row, 0), model->index(end, lastColumn)));
        row = end + 1;
    }
    {
        // The rows' states are the list's own already: the view only follows them, the focused
        // row included (a reset of the rows forgets it).
        QSignalBlocker blocker(view->selectionModel());
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        for (int row = 0; row < rows; ++row)
            if (model->items[static_cast<size_t>(row)].state & LVIS_FOCUSED) {
                if (view->currentIndex().row() != row)
                    view->selectionModel()->setCurrentIndex(model->index(row, 0),
                                                            QItemSelectionModel::NoUpdate);
                break;
            }
    }
    view->viewport()->update();
}

void PlaceLabelEdit(QAbstractItemView* view, ListViewModel* model);

// Hands the rows inserted while redrawing was off to the view, all at once, and the selection
// their states give.
void PublishRows(QAbstractItemView* view, ListViewModel* model) {
    const int rows = static_cast<int>(model->items.size());
    if (model->stale && model->appendedOnly && model->shown < rows) {
        // The view asks for the row count between the two calls: the waiting rows count from
        // the second on.
        model->beginInsertRows(QModelIndex(), model->shown, rows - 1);
        model->stale = false;
        model->endInsertRows();
        for (int row = model->shown; row < rows; ++row)
            if (model->items[static_cast<size_t>(row)].state & (LVIS_SELECTED | LVIS_FOCUSED)) {
                model->selectionStale = true;
                break;
            }
    } else if (model->stale) {
        model->beginResetModel();
        model->stale = false;
        model->endResetModel();
        model->selectionStale = true;
    }
    if (model->selectionStale)
        SyncSelection(view, model);
    PlaceLabelEdit(view, model);
}

// Messages that work on the rows alone, so they may run while inserted rows still wait for
// the view; every other message first hands those rows over.
bool WorksOnWaitingRows(UINT message) {
    switch (message) {
    case LVM_INSERTITEM:
    case LVM_GETITEMCOUNT:
    case LVM_GETSELECTEDCOUNT:
    case LVM_GETITEM:
    case LVM_GETITEMTEXT:
    case LVM_SETITEM:
    case LVM_SETITEMTEXT:
    case LVM_GETITEMSTATE:
    case LVM_SETITEMSTATE:
    case LVM_GETNEXTITEM:
    case LVM_FINDITEM:
    case LVM_SORTITEMS:
    case LVM_SETITEMCOUNT:
    case LVM_DELETEITEMS:
    case LVM_GETITEMSDATA:
    case WM_SETREDRAW:
        return true;
    default:
        return false;
    }
}

// Ends a label edit: posted by the edit, so that the edit is never destroyed while its own
// procedure (or a subclass of it) still runs.
constexpr UINT LVM_FINISHLABELEDIT = LVM_FIRST + 241;

// The label edit's own keys: Enter keeps the text, Esc cancels, losing the focus keeps it.
LRESULT LabelEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND list = GetParent(edit);
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            PostMessage(list, LVM_FINISHLABELEDIT, wParam == VK_RETURN,
                        reinterpret_cast<LPARAM>(edit));
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE)
            return 0;
        break;
    case WM_KILLFOCUS:
        PostMessage(list, LVM_FINISHLABELEDIT, TRUE, reinterpret_cast<LPARAM>(edit));
        break;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    }
    return EditProc(edit, message, wParam, lParam);
}

void FinishLabelEdit(HWND window, ListViewModel* model, HWND edit, bool keep) {
    if (edit == nullptr || edit != model->editWindow)
        return;
    int row = model->EditRow();
    if (row >= 0)
        model->items[static_cast<size_t>(row)].editing = false;
    model->editWindow = nullptr;
    std::string text;
    if (keep) {
        text.resize(static_cast<size_t>(std::max(GetWindowTextLength(edit), 0)) + 1);
        int length = GetWindowText(edit, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<size_t>(std::max(length, 0)));
    }
    bool rowThere = row >= 0 && row < static_cast<int>(model->items.size());
    NMLVDISPINFO info = {};
    info.hdr.code = LVN_ENDLABELEDIT;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = rowThere ? row : -1;
    info.item.pszText = keep ? text.data() : nullptr;
    info.item.cchTextMax = static_cast<int>(text.size() + 1);
    info.item.lParam = rowThere ? model->items[static_cast<size_t>(row)].lParam : 0;
    bool accepted = NotifyParent(window, &info.hdr) != 0;
    // The owner may have changed the rows meanwhile: the row is looked up again.
    if (accepted && keep && row >= 0 && row < static_cast<int>(model->items.size())) {
        ListViewModel::Item& item = model->items[static_cast<size_t>(row)];
        if (!(item.callback.empty() ? item.allCallback : item.callback[0]))
            SetItemText(item, 0, text.c_str());
        Q_EMIT model->dataChanged(model->index(row, 0), model->index(row, 0));
    }
    bool hadFocus = GetFocus() == edit;
    DestroyWindow(edit);
    if (hadFocus && IsWindow(window))
        SetFocus(window);
}

// Keeps a label edit over its row as rows come, go or are sorted around it.
void PlaceLabelEdit(QAbstractItemView* view, ListViewModel* model) {
    const int row = model->EditRow();
    if (row < 0 || model->stale)
        return;
    QRect box = view->visualRect(model->index(row, 0));
    if (!box.isValid())
        return;
    box.moveTopLeft(view->viewport()->mapTo(view, box.topLeft()));
    MoveWindow(model->editWindow, box.left(), box.top(), std::max(box.width(), 40),
               box.height() + 2, TRUE);
}

// The list view's widget. The rows are drawn on the view's viewport, below the header, while
// the list's client area (the coordinates of its messages) starts at the view's own top: the
// device contexts of its painting draw on the viewport in client coordinates. Painting goes as
// on Windows: the background first (WM_ERASEBKGND, which the owner may take over), then
// WM_PAINT, whose default draws the rows over that background. The report view is a tree view,
// the icon view a list view; both paint and show tips alike.
class ListViewPainting {
public:
    virtual ~ListViewPainting() = default;
    // Ends the painter of the paint DC, so that the view's own painting can draw on the
    // viewport (one painter at a time); the DC draws nothing more.
    virtual void EndClientPainter() = 0;
    // Places the header and the rows' area now rather than at the next layout pass.
    virtual void PlaceHeader() = 0;
};

template <class View> class ListViewWidget : public Bridged<View>, public ListViewPainting {
public:
    ListViewWidget(HWND handle, QWidget* parent)
        : Bridged<View>(handle, parent), m_window(handle) {}

    void EndClientPainter() override {
        if (m_clientPainter != nullptr && m_clientPainter->isActive())
            m_clientPainter->end();
    }

    // Not while the list paints: the view has laid itself out for this paint already, and an
    // empty tree view lays its rows out again on every placing, which asks for another paint,
    // so that an owner reading a column's rectangle as it erases would repaint it for ever.
    void PlaceHeader() override {
        if (!m_painting)
            this->updateGeometries();
    }

    // The text of a cell would not show whole in its column.
    bool IsFolded(const QModelIndex& cell, const QString& text) const {
        const int icon =
            cell.column() == 0 && !this->model()->data(cell, Qt::DecorationRole).isNull()
                ? this->iconSize().width() + 4
                : 0;
        return this->fontMetrics().horizontalAdvance(text) + icon + 8 >
               this->visualRect(cell).width();
    }

protected:
    // The rows between a rectangle's top and bottom, as one range: the report view's rows are
    // flat and of one height. The tree view made a range of each row and merged them, so that
    // every step of Shift+Down cost as many rows as the selection held.
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override {
        if constexpr (std::is_same_v<View, QTreeView>) {
            const int x = rect.center().x();
            const QModelIndex top = this->indexAt(QPoint(x, std::min(rect.top(), rect.bottom())));
            const QModelIndex bottom =
                this->indexAt(QPoint(x, std::max(rect.top(), rect.bottom())));
            const int lastColumn = this->model()->columnCount() - 1;
            if (this->selectionModel() != nullptr && top.isValid() && bottom.isValid() &&
                lastColumn >= 0) {
                this->selectionModel()->select(
                    QItemSelection(this->model()->index(top.row(), 0),
                                   this->model()->index(bottom.row(), lastColumn)),
                    command);
                return;
            }
        }
        View::setSelection(rect, command);
    }

    void paintEvent(QPaintEvent* event) override {
        WindowRecord* record = FindWindowRecord(m_window);
        if (record == nullptr)
            return;
        const QScopedValueRollback painting(m_painting, true);
        QPaintEvent* savedEvent = record->paintEvent;
        HDC savedDC = record->paintDC;
        HDC eraser = ClientDC(nullptr);
        SendMessage(m_window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(eraser), 0);
        DeletePainterDC(eraser);
        record = FindWindowRecord(m_window);
        if (record == nullptr)
            return;
        record->paintEvent = event;
        record->paintDC = ClientDC(&m_clientPainter);
        record->eraseNeeded = false;
        DispatchNativeEvent(m_window, WM_PAINT, 0, 0, event);
        m_clientPainter = nullptr;
        record = FindWindowRecord(m_window);
        if (record != nullptr) {
            if (record->paintDC != nullptr)
                DeletePainterDC(record->paintDC);
            record->paintEvent = savedEvent;
            record->paintDC = savedDC;
            record->eraseNeeded = true;
        }
    }

    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && ShowInfoTip(static_cast<QHelpEvent*>(event)))
            return true;
        return Bridged<View>::viewportEvent(event);
    }

private:
    HDC ClientDC(QPainter** painterOut) {
        QWidget* rows = this->viewport();
        auto* painter = new QPainter(rows);
        if (painterOut != nullptr)
            *painterOut = painter;
        HDC dc = CreatePainterDC(painter, rows);
        SetViewportOrgEx(dc, -rows->x(), -rows->y(), nullptr);
        return dc;
    }

    // With LVS_EX_INFOTIP the owner gives the tip of the cell under the pointer
    // (LVN_GETINFOTIP), offered the cell's text when it does not show whole. False when the
    // list has no info tips, so that the view handles the event itself.
    bool ShowInfoTip(QHelpEvent* help) {
        auto* rows = static_cast<ListViewModel*>(this->model());
        if ((rows->exStyle & LVS_EX_INFOTIP) == 0)
            return false;
        const QModelIndex cell = this->indexAt(help->pos());
        if (!cell.isValid() || cell.row() >= static_cast<int>(rows->items.size())) {
            QToolTip::hideText();
            return true;
        }
        const std::string text = rows->ItemText(cell.row(), cell.column());
        const bool folded = IsFolded(cell, ToQString(text.c_str()));
        char buffer[1024] = "";
        if (folded)
            CopyTextToBuffer(text, buffer, sizeof buffer);
        NMLVGETINFOTIP tip = {};
        tip.hdr.code = LVN_GETINFOTIP;
        tip.dwFlags = folded ? 0 : LVGIT_UNFOLDED;
        tip.pszText = buffer;
        tip.cchTextMax = sizeof buffer;
        tip.iItem = cell.row();
        tip.iSubItem = cell.column();
        tip.lParam = rows->items[static_cast<size_t>(cell.row())].lParam;
        NotifyParent(m_window, &tip.hdr);
        const QString shown = tip.pszText != nullptr ? ToQString(tip.pszText) : QString();
        if (shown.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), shown, this->viewport(), this->visualRect(cell));
        return true;
    }

    HWND m_window;
    QPainter* m_clientPainter = nullptr;
    bool m_painting = false;
};

// The header's formats of a column: alignment, string, sort mark and picture.
int HeaderFormat(QTreeView* view, const ListViewModel::Column& column, int section) {
    int format = (column.format & 3) | HDF_STRING | column.headerFormat;
    QHeaderView* header = view->header();
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
        format |= header->sortIndicatorOrder() == Qt::AscendingOrder ? HDF_SORTUP : HDF_SORTDOWN;
    return format;
}

// HDM_SETITEM's format: the sort mark goes to the view's header, the picture is kept.
void SetHeaderFormat(QTreeView* view, ListViewModel::Column& column, int section, int format) {
    QHeaderView* header = view->header();
    if (format & (HDF_SORTUP | HDF_SORTDOWN)) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(section,
                                 (format & HDF_SORTUP) ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section) {
        header->setSortIndicatorShown(false);
    }
    column.format = (column.format & ~3) | (format & 3);
    column.headerFormat = format & (HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
}

// A message to the list with what its handlers share. index is the message's wParam as a row
// or column; valid says whether it names a row.
struct ListViewCall : ControlMessage {
    QAbstractItemView* view;
    // The report view's tree, with its header and columns; none in icon view.
    QTreeView* tree;
    ListViewModel* model;
    int count;
    int index;
    bool valid;
};

// Brings the view's selection in line with the rows' states: at once, or, while redrawing is off,
// once when it comes back on.
void FollowSelection(const ListViewCall& c) {
    if (c.model->redrawOff || c.model->stale)
        c.model->selectionStale = true;
    else
        SyncSelection(c.view, c.model);
}

LRESULT OnGetItemCount(const ListViewCall& c) {
    return c.count;
}

LRESULT OnInsertColumn(const ListViewCall& c) {
    auto* column = reinterpret_cast<const LVCOLUMN*>(c.lParam);
    if (column == nullptr)
        return -1;
    int at = std::clamp(c.index, 0, static_cast<int>(c.model->columns.size()));
    ListViewModel::Column entry;
    if (column->mask & LVCF_TEXT)
        entry.title = column->pszText != nullptr ? column->pszText : "";
    if (column->mask & LVCF_FMT)
        entry.format = column->fmt;
    c.model->beginInsertColumns(QModelIndex(), at, at);
    c.model->columns.insert(c.model->columns.begin() + at, entry);
    c.model->endInsertColumns();
    if ((column->mask & LVCF_WIDTH) && c.tree != nullptr)
        c.tree->setColumnWidth(at, std::max(column->cx, 0));
    return at;
}

LRESULT OnDeleteColumn(const ListViewCall& c) {
    if (c.index < 0 || c.index >= static_cast<int>(c.model->columns.size()))
        return FALSE;
    c.model->beginRemoveColumns(QModelIndex(), c.index, c.index);
    c.model->columns.erase(c.model->columns.begin() + c.index);
    for (auto& item : c.model->items)
        if (static_cast<size_t>(c.index) < item.texts.size()) {
            item.texts.erase(item.texts.begin() + c.index);
            item.callback.erase(item.callback.begin() + c.index);
        }
    c.model->endRemoveColumns();
    return TRUE;
}

LRESULT OnGetColumnWidth(const ListViewCall& c) {
    return c.tree != nullptr && c.index >= 0 && c.index < static_cast<int>(c.model->columns.size())
               ? c.tree->columnWidth(c.index)
               : 0;
}

LRESULT OnSetColumnWidth(const ListViewCall& c) {
    if (c.tree == nullptr || c.index < 0 || c.index >= static_cast<int>(c.model->columns.size()))
        return FALSE;
    c.tree->setColumnWidth(
        c.index,
        std::max(static_cast<int>(static_cast<short>(LOWORD(static_cast<uintptr_t>(c.lParam)))),
                 0));
    return TRUE;
}

LRESULT OnInsertItem(const ListViewCall& c) {
    auto* item = reinterpret_cast<const LVITEM*>(c.lParam);
    if (item == nullptr || item->iSubItem != 0)
        return -1;
    int at = std::clamp(item->iItem, 0, c.count);
    ListViewModel::Item entry;
    // An item whose text comes from its owner asks the owner for its sub-item texts too,
    // and keeps no texts of its own: a long list of such rows holds no strings per cell.
    LPCSTR text = (item->mask & LVIF_TEXT) ? item->pszText : "";
    if (text == LPSTR_TEXTCALLBACK)
        entry.allCallback = true;
    else
        SetItemText(entry, 0, text);
    if (item->mask & LVIF_PARAM)
        entry.lParam = item->lParam;
    if (item->mask & LVIF_STATE)
        entry.state = item->state & item->stateMask;
    if (item->mask & LVIF_IMAGE)
        entry.image = item->iImage;
    if (c.model->redrawOff) {
        if (!c.model->stale) {
            c.model->shown = c.count;
            c.model->appendedOnly = true;
        }
        c.model->stale = true;
        if (at != c.count)
            c.model->appendedOnly = false;
        c.model->items.insert(c.model->items.begin() + at, entry);
        c.model->CountRow(entry, 1);
    } else {
        c.model->beginInsertRows(QModelIndex(), at, at);
        c.model->items.insert(c.model->items.begin() + at, entry);
        c.model->CountRow(entry, 1);
        c.model->endInsertRows();
        // The selection model moves the rows below; only the new row may add to it.
        if (entry.state & LVIS_SELECTED) {
            QSignalBlocker blocker(c.view->selectionModel());
            c.view->selectionModel()->select(c.model->index(at, 0), QItemSelectionModel::Select |
                                                                        QItemSelectionModel::Rows);
        }
        PlaceLabelEdit(c.view, c.model);
    }
    NMLISTVIEW notice = {};
    notice.hdr.code = LVN_INSERTITEM;
    notice.iItem = at;
    notice.lParam = entry.lParam;
    NotifyParent(c.window, &notice.hdr);
    return at;
}

// Rows leave the view before their owner hears that they go. The owner frees what a row's data
// points at, and whatever it does meanwhile may paint the list: a widget repainted at once (a
// status pane's new text) paints every part of its window that waits for paint, so a row still
// shown would ask the owner for the text of an item it has freed.
LRESULT OnDeleteItem(const ListViewCall& c) {
    if (!c.valid)
        return FALSE;
    const LPARAM data = c.model->items[static_cast<size_t>(c.index)].lParam;
    // A row whose label is being edited goes: the edit is cancelled first, as the system's list
    // does, while the owner can still name the row.
    if (c.model->items[static_cast<size_t>(c.index)].editing) {
        FinishLabelEdit(c.window, c.model, c.model->editWindow, false);
        if (c.index >= static_cast<int>(c.model->items.size()) ||
            c.model->items[static_cast<size_t>(c.index)].lParam != data)
            return FALSE;
    }
    c.model->beginRemoveRows(QModelIndex(), c.index, c.index);
    c.model->CountRow(c.model->items[static_cast<size_t>(c.index)], -1);
    c.model->items.erase(c.model->items.begin() + c.index);
    c.model->endRemoveRows();
    PlaceLabelEdit(c.view, c.model);
    NotifyRowDeleted(c.window, LVN_DELETEITEM, c.index, data);
    return TRUE;
}

// Many rows at once: one pass keeps the rows that stay, and the view hears of one change, as for
// a sort. Deleted one by one, each row was looked for from the top and the rows after it moved
// up, and the view followed each removal through the whole selection.
LRESULT OnDeleteItems(const ListViewCall& c) {
    const auto* data = reinterpret_cast<const LPARAM*>(c.lParam);
    if (data == nullptr || c.wParam == 0 || c.count == 0)
        return 0;
    const std::unordered_set<LPARAM> going(data, data + c.wParam);
    // A row whose label is being edited goes: the edit is cancelled first, as for one row.
    if (const int row = c.model->EditRow();
        row >= 0 && going.count(c.model->items[static_cast<size_t>(row)].lParam) != 0)
        FinishLabelEdit(c.window, c.model, c.model->editWindow, false);
    std::vector<std::pair<int, LPARAM>> deleted;
    std::vector<ListViewModel::Item>& items = c.model->items;
    c.model->beginResetModel();
    size_t kept = 0;
    for (size_t row = 0; row < items.size(); ++row) {
        if (going.count(items[row].lParam) != 0) {
            deleted.emplace_back(static_cast<int>(row), items[row].lParam);
            c.model->CountRow(items[row], -1);
            continue;
        }
        if (kept != row)
            items[kept] = std::move(items[row]);
        ++kept;
    }
    items.resize(kept);
    // The rows waiting for the view reach it in the same change.
    c.model->stale = false;
    c.model->endResetModel();
    // The reset forgot the view's selection: it follows the rows' states again, now or when
    // redrawing comes back on.
    if (c.model->redrawOff)
        c.model->selectionStale = true;
    else
        SyncSelection(c.view, c.model);
    PlaceLabelEdit(c.view, c.model);
    for (auto row = deleted.rbegin(); row != deleted.rend(); ++row)
        NotifyRowDeleted(c.window, LVN_DELETEITEM, row->first, row->second);
    return static_cast<LRESULT>(deleted.size());
}

LRESULT OnDeleteAllItems(const ListViewCall& c) {
    FinishLabelEdit(c.window, c.model, c.model->editWindow, false);
    // A parent that answers the first notice takes care of every row itself.
    NMLISTVIEW notice = {};
    notice.hdr.code = LVN_DELETEALLITEMS;
    notice.iItem = -1;
    const bool eachRow = NotifyParent(c.window, &notice.hdr) == FALSE;
    std::vector<ListViewModel::Item> gone;
    c.model->beginResetModel();
    gone.swap(c.model->items);
    c.model->selectedCount = 0;
    c.model->endResetModel();
    if (eachRow)
        for (size_t row = 0; row < gone.size(); ++row)
            NotifyRowDeleted(c.window, LVN_DELETEITEM, static_cast<int>(row), gone[row].lParam);
    return TRUE;
}

LRESULT OnSetItem(const ListViewCall& c) {
    auto* item = reinterpret_cast<const LVITEM*>(c.lParam);
    int row = c.message == LVM_SETITEM ? (item != nullptr ? item->iItem : -1) : c.index;
    if (item == nullptr || row < 0 || row >= c.count || item->iSubItem < 0)
        return FALSE;
    // A row given other data tells its owner before and after, as a change of state does: the
    // owner may hold the old data elsewhere (what it shows of the row) and may refuse.
    const bool newParam = c.message == LVM_SETITEM && (item->mask & LVIF_PARAM) &&
                          c.model->items[static_cast<size_t>(row)].lParam != item->lParam;
    if (newParam) {
        NMLISTVIEW changing = {};
        changing.hdr.code = LVN_ITEMCHANGING;
        changing.iItem = row;
        changing.uChanged = LVIF_PARAM;
        changing.lParam = c.model->items[static_cast<size_t>(row)].lParam;
        if (NotifyParent(c.window, &changing.hdr) != 0 ||
            row >= static_cast<int>(c.model->items.size()))
            return FALSE;
    }
    ListViewModel::Item& entry = c.model->items[static_cast<size_t>(row)];
    if (c.message == LVM_SETITEMTEXT || (item->mask & LVIF_TEXT))
        SetItemText(entry, item->iSubItem, item->pszText);
    if (c.message == LVM_SETITEM && (item->mask & LVIF_PARAM))
        entry.lParam = item->lParam;
    if (c.message == LVM_SETITEM && (item->mask & LVIF_STATE))
        c.model->SetRowState(entry,
                             (entry.state & ~item->stateMask) | (item->state & item->stateMask));
    if (c.message == LVM_SETITEM && (item->mask & LVIF_IMAGE))
        entry.image = item->iImage;
    if (!c.model->stale) {
        Q_EMIT c.model->dataChanged(c.model->index(row, 0),
                                    c.model->index(row, std::max(0, c.model->columnCount() - 1)));
    } else if (row < c.model->shown) {
        c.model->appendedOnly = false;
    }
    if (c.message == LVM_SETITEM && (item->mask & LVIF_STATE))
        FollowSelection(c);
    if (newParam) {
        NMLISTVIEW changed = {};
        changed.hdr.code = LVN_ITEMCHANGED;
        changed.iItem = row;
        changed.uChanged = LVIF_PARAM;
        changed.lParam = item->lParam;
        NotifyParent(c.window, &changed.hdr);
    }
    return TRUE;
}

LRESULT OnGetItem(const ListViewCall& c) {
    auto* item = reinterpret_cast<LVITEM*>(c.lParam);
    int row = c.message == LVM_GETITEM ? (item != nullptr ? item->iItem : -1) : c.index;
    if (item == nullptr || row < 0 || row >= c.count)
        return c.message == LVM_GETITEM ? FALSE : 0;
    const ListViewModel::Item& entry = c.model->items[static_cast<size_t>(row)];
    int copied = 0;
    if (c.message == LVM_GETITEMTEXT || (item->mask & LVIF_TEXT))
        copied = CopyTextToBuffer(c.model->ItemText(row, item->iSubItem), item->pszText,
                                  item->cchTextMax);
    if (c.message == LVM_GETITEM) {
        if (item->mask & LVIF_PARAM)
            item->lParam = entry.lParam;
        if (item->mask & LVIF_STATE)
            item->state = entry.state & item->stateMask;
        if (item->mask & LVIF_IMAGE)
            item->iImage = entry.image;
        return TRUE;
    }
    return copied;
}

// One row (index), or every row (-1) in one change, as the system's list does. A row's state is
// its own; one row has the focus, so focusing a row takes the focus from the row that had it.
LRESULT OnSetItemState(const ListViewCall& c) {
    auto* item = reinterpret_cast<const LVITEM*>(c.lParam);
    if (item == nullptr || c.index < -1 || c.index >= c.count)
        return FALSE;
    const UINT mask = item->stateMask;
    const UINT wanted = item->state & mask;
    int focused = (mask & wanted & LVIS_FOCUSED) && c.index >= 0 ? c.index : -1;
    std::vector<std::pair<int, UINT>> changed;
    auto apply = [&](int row, UINT newBits, UINT bitMask) {
        ListViewModel::Item& entry = c.model->items[static_cast<size_t>(row)];
        const UINT old = entry.state;
        c.model->SetRowState(entry, (old & ~bitMask) | (newBits & bitMask));
        if (entry.state != old)
            changed.emplace_back(row, old);
    };
    if (c.index == -1) {
        for (int row = 0; row < c.count; ++row)
            apply(row, wanted, mask);
    } else {
        if (focused >= 0)
            for (int row = 0; row < c.count; ++row)
                if (row != c.index &&
                    (c.model->items[static_cast<size_t>(row)].state & LVIS_FOCUSED))
                    apply(row, 0, LVIS_FOCUSED);
        apply(c.index, wanted, mask);
    }
    if (mask & LVIS_SELECTED)
        FollowSelection(c);
    if (c.model->stale)
        c.model->appendedOnly = false;
    if (!c.model->stale) {
        if (focused >= 0) {
            QSignalBlocker blocker(c.view->selectionModel());
            c.view->selectionModel()->setCurrentIndex(c.model->index(focused, 0),
                                                      QItemSelectionModel::NoUpdate);
        }
        if (mask & LVIS_DROPHILITED)
            c.view->viewport()->update();
    }
    // The owner hears of every row whose state the message changed, as from the user.
    NotifyStateChanges(c.window, c.model, changed);
    return TRUE;
}

LRESULT OnGetSelectedCount(const ListViewCall& c) {
    return c.model->selectedCount;
}

LRESULT OnGetItemState(const ListViewCall& c) {
    return c.valid ? static_cast<LRESULT>(c.model->items[static_cast<size_t>(c.index)].state &
                                          static_cast<UINT>(c.lParam))
                   : 0;
}

LRESULT OnGetNextItem(const ListViewCall& c) {
    UINT flags = static_cast<UINT>(c.lParam);
    UINT wanted =
        ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
    // One row has the focus, and it is the view's current row whenever the view has the rows:
    // asked at every idle turn (Rename's state), it is not looked for through a long list.
    if ((wanted & LVIS_FOCUSED) != 0 && c.index < 0 && !c.model->stale) {
        const int current = c.view->currentIndex().row();
        if (current >= 0 && current < c.count) {
            const UINT state = c.model->items[static_cast<size_t>(current)].state;
            if ((state & LVIS_FOCUSED) != 0)
                return (state & wanted) == wanted ? current : -1;
        }
    }
    // Nothing selected is nothing to look for.
    if ((wanted & LVIS_SELECTED) != 0 && c.model->selectedCount == 0)
        return -1;
    for (int row = std::max(c.index + 1, 0); row < c.count; ++row)
        if ((c.model->items[static_cast<size_t>(row)].state & wanted) == wanted)
            return row;
    return -1;
}

LRESULT OnGetItemsData(const ListViewCall& c) {
    auto* request = reinterpret_cast<LVITEMSDATA*>(c.lParam);
    if (request == nullptr)
        return 0;
    const UINT wanted = request->stateMask;
    if ((wanted & LVIS_SELECTED) != 0 && c.model->selectedCount == 0)
        return 0;
    int matched = 0;
    for (const ListViewModel::Item& item : c.model->items) {
        if ((item.state & wanted) != wanted)
            continue;
        if (request->data != nullptr && matched < request->room)
            request->data[matched] = item.lParam;
        ++matched;
    }
    return matched;
}

LRESULT OnFindItem(const ListViewCall& c) {
    auto* find = reinterpret_cast<const LVFINDINFO*>(c.lParam);
    if (find == nullptr || (find->flags & LVFI_PARAM) == 0)
        return -1;
    for (int row = std::max(c.index + 1, 0); row < c.count; ++row)
        if (c.model->items[static_cast<size_t>(row)].lParam == find->lParam)
            return row;
    return -1;
}

LRESULT OnSortItems(const ListViewCall& c) {
    auto compare = reinterpret_cast<PFNLVCOMPARE>(c.lParam);
    if (compare == nullptr)
        return FALSE;
    LPARAM sortParam = static_cast<LPARAM>(c.wParam);
    auto sortRows = [&] {
        std::stable_sort(c.model->items.begin(), c.model->items.end(),
                         [&](const ListViewModel::Item& a, const ListViewModel::Item& b) {
                             return compare(a.lParam, b.lParam, sortParam) < 0;
                         });
    };
    if (c.model->stale) {
        sortRows();
        c.model->appendedOnly = false;
        return TRUE;
    }
    c.model->beginResetModel();
    sortRows();
    c.model->endResetModel();
    SyncSelection(c.view, c.model);
    PlaceLabelEdit(c.view, c.model);
    return TRUE;
}

LRESULT OnHitTest(const ListViewCall& c) {
    auto* hit = reinterpret_cast<LVHITTESTINFO*>(c.lParam);
    if (hit == nullptr)
        return -1;
    // Client coordinates of the list: the rows' area starts below the header.
    QPoint at = c.view->viewport()->mapFrom(c.view, QPoint(hit->pt.x, hit->pt.y));
    QModelIndex cell =
        c.view->viewport()->rect().contains(at) ? c.view->indexAt(at) : QModelIndex();
    hit->iItem = cell.isValid() ? cell.row() : -1;
    hit->iSubItem = cell.isValid() ? cell.column() : 0;
    hit->flags =
        !cell.isValid() ? LVHT_NOWHERE
        : cell.column() == 0 &&
                at.x() - c.view->visualRect(cell).left() < c.view->iconSize().width() + 4 &&
                !c.model->data(cell, Qt::DecorationRole).isNull()
            ? LVHT_ONITEMICON
            : LVHT_ONITEMLABEL;
    return hit->iItem;
}

LRESULT OnColumnOrderArray(const ListViewCall& c) {
    auto* order = reinterpret_cast<int*>(c.lParam);
    int columns = static_cast<int>(c.model->columns.size());
    if (c.tree == nullptr || order == nullptr || c.index != columns)
        return FALSE;
    QHeaderView* header = c.tree->header();
    if (c.message == LVM_GETCOLUMNORDERARRAY) {
        for (int visual = 0; visual < columns; ++visual)
            order[visual] = header->logicalIndex(visual);
        return TRUE;
    }
    std::vector<bool> seen(static_cast<size_t>(columns), false);
    for (int visual = 0; visual < columns; ++visual) {
        if (order[visual] < 0 || order[visual] >= columns ||
            seen[static_cast<size_t>(order[visual])])
            return FALSE; // not a permutation of the columns
        seen[static_cast<size_t>(order[visual])] = true;
    }
    for (int visual = 0; visual < columns; ++visual)
        header->moveSection(header->visualIndex(order[visual]), visual);
    return TRUE;
}

LRESULT OnSetSortMark(const ListViewCall& c) {
    if (c.tree == nullptr)
        return FALSE;
    QHeaderView* header = c.tree->header();
    bool shown = c.index >= 0 && c.index < static_cast<int>(c.model->columns.size());
    header->setSortIndicatorShown(shown);
    if (shown)
        header->setSortIndicator(c.index, c.lParam != 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    return TRUE;
}

LRESULT OnEditLabel(const ListViewCall& c) {
    FinishLabelEdit(c.window, c.model, c.model->editWindow, false);
    if (!c.valid || (GetWindowLongPtr(c.window, GWL_STYLE) & LVS_EDITLABELS) == 0)
        return 0;
    QModelIndex cell = c.model->index(c.index, 0);
    c.view->scrollTo(cell);
    QRect box = c.view->visualRect(cell);
    box.moveTopLeft(c.view->viewport()->mapTo(c.view, box.topLeft()));
    std::string text = c.model->ItemText(c.index, 0);
    HWND edit =
        CreateWindowEx(0, "Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                       box.left(), box.top(), std::max(box.width(), 40), box.height() + 2, c.window,
                       nullptr, nullptr, nullptr);
    if (edit == nullptr)
        return 0;
    SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabelEditProc));
    c.model->editWindow = edit;
    c.model->items[static_cast<size_t>(c.index)].editing = true;
    // The owner sees the edit already there, so it can subclass it or refuse the edit.
    NMLVDISPINFO info = {};
    info.hdr.code = LVN_BEGINLABELEDIT;
    info.item.mask = LVIF_TEXT;
    info.item.iItem = c.index;
    info.item.pszText = text.data();
    info.item.lParam = c.model->items[static_cast<size_t>(c.index)].lParam;
    if (NotifyParent(c.window, &info.hdr) != 0) {
        if (c.model->editWindow == edit) {
            if (const int row = c.model->EditRow(); row >= 0)
                c.model->items[static_cast<size_t>(row)].editing = false;
            c.model->editWindow = nullptr;
        }
        DestroyWindow(edit);
        return 0;
    }
    if (!IsWindow(edit))
        return 0;
    SendMessage(edit, EM_SETSEL, 0, -1);
    SetFocus(edit);
    return reinterpret_cast<LRESULT>(edit);
}

LRESULT OnGetEditControl(const ListViewCall& c) {
    return reinterpret_cast<LRESULT>(c.model->editWindow);
}

LRESULT OnFinishLabelEdit(const ListViewCall& c) {
    FinishLabelEdit(c.window, c.model, reinterpret_cast<HWND>(c.lParam), c.wParam != 0);
    return 0;
}

LRESULT OnLButtonDown(const ListViewCall& c) {
    // Points of mouse messages come from the rows' area.
    const QPoint at(GET_X_LPARAM(c.lParam), GET_Y_LPARAM(c.lParam));
    const QModelIndex cell = c.view->indexAt(at);
    c.model->pressedRow = cell.isValid() ? cell.row() : -1;
    c.model->pressPoint = at;
    c.model->dragged = false;
    RunNative(c.window, c.message);
    return 0;
}

LRESULT OnLButtonUp(const ListViewCall& c) {
    c.model->pressedRow = -1;
    c.model->dragged = false;
    RunNative(c.window, c.message);
    return 0;
}

LRESULT OnMouseMove(const ListViewCall& c) {
    const QPoint at(GET_X_LPARAM(c.lParam), GET_Y_LPARAM(c.lParam));
    if ((c.wParam & MK_LBUTTON) == 0) {
        c.model->pressedRow = -1;
        c.model->dragged = false;
    }
    // The rest of a press whose row was dragged selects nothing.
    if (c.model->dragged)
        return 0;
    if (c.model->pressedRow >= 0 && c.model->pressedRow < c.count) {
        // A row pressed and moved is dragged, as on Windows: the owner runs the drag (of the
        // selection, which the press made or kept). Until the pointer has gone far enough it
        // is still a click: the selection does not follow it over other rows.
        if ((at - c.model->pressPoint).manhattanLength() < QApplication::startDragDistance())
            return 0;
        const int row = c.model->pressedRow;
        c.model->pressedRow = -1;
        c.model->dragged = true;
        const QPoint client = c.view->viewport()->mapTo(c.view, c.model->pressPoint);
        NMLISTVIEW notice = {};
        notice.hdr.code = LVN_BEGINDRAG;
        notice.iItem = row;
        notice.ptAction = POINT{client.x(), client.y()};
        notice.lParam = c.model->items[static_cast<size_t>(row)].lParam;
        NotifyParent(c.window, &notice.hdr);
        return 0;
    }
    RunNative(c.window, c.message);
    return 0;
}

bool IsMoveKey(UINT key) {
    switch (key) {
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
        return true;
    default:
        return false;
    }
}

LRESULT OnKeyDown(const ListViewCall& c) {
    NMLVKEYDOWN key = {};
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = static_cast<WORD>(c.wParam);
    NotifyParent(c.window, &key.hdr);
    // Enter is also told as the list's own notification, after the key.
    if (c.wParam == VK_RETURN && IsWindow(c.window)) {
        NMHDR enter = {};
        enter.code = NM_RETURN;
        NotifyParent(c.window, &enter);
    }
    if (!IsWindow(c.window))
        return 0;
    RunNative(c.window, c.message);
    // A plain move key selects the row it leaves the focus on, as on Windows, also when the
    // focus was there already: the toolkit selects only when the focus moves, so after a click
    // on the empty rows (which clears the selection and leaves the focus) Home chose nothing.
    const bool plain = GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0;
    if (plain && IsMoveKey(static_cast<UINT>(c.wParam)) && IsWindow(c.window)) {
        const QModelIndex current = c.view->currentIndex();
        if (current.isValid() && !c.view->selectionModel()->isRowSelected(current.row(), {}))
            c.view->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    }
    return 0;
}

LRESULT OnDestroy(const ListViewCall& c) {
    FinishLabelEdit(c.window, c.model, c.model->editWindow, false);
    return DefWindowProc(c.window, c.message, c.wParam, c.lParam);
}

LRESULT OnPaint(const ListViewCall& c) {
    if (auto* widget = dynamic_cast<ListViewPainting*>(c.view))
        widget->EndClientPainter();
    RunNative(c.window, c.message);
    return 0;
}

LRESULT OnEraseBackground(const ListViewCall& c) {
    RECT client = {};
    GetClientRect(c.window, &client);
    HBRUSH brush =
        CreateSolidBrush(static_cast<COLORREF>(SendMessage(c.window, LVM_GETBKCOLOR, 0, 0)));
    FillRect(reinterpret_cast<HDC>(c.wParam), &client, brush);
    DeleteObject(brush);
    return 1;
}

LRESULT OnGetBackgroundColor(const ListViewCall& c) {
    return static_cast<LRESULT>(c.model->background != CLR_DEFAULT ? c.model->background
                                                                   : GetSysColor(COLOR_WINDOW));
}

LRESULT OnSetBackgroundColor(const ListViewCall& c) {
    c.model->background = static_cast<COLORREF>(c.lParam);
    c.view->viewport()->update();
    return TRUE;
}

LRESULT OnRButtonUp(const ListViewCall& c) {
    RunNative(c.window, c.message);
    if (IsWindow(c.window))
        AskForContextMenu(c.window, c.view, c.lParam);
    return 0;
}

LRESULT OnSetExtendedStyle(const ListViewCall& c) {
    const DWORD previous = c.model->exStyle;
    const DWORD mask = c.wParam != 0 ? static_cast<DWORD>(c.wParam) : 0xFFFFFFFFu;
    c.model->exStyle = (previous & ~mask) | (static_cast<DWORD>(c.lParam) & mask);
    if (c.tree != nullptr)
        c.tree->header()->setSectionsMovable((c.model->exStyle & LVS_EX_HEADERDRAGDROP) != 0);
    return static_cast<LRESULT>(previous);
}

LRESULT OnGetExtendedStyle(const ListViewCall& c) {
    return static_cast<LRESULT>(c.model->exStyle);
}

LRESULT OnGetHeader(const ListViewCall& c) {
    return c.tree == nullptr || c.tree->header()->isHidden() ? 0
                                                             : reinterpret_cast<LRESULT>(c.window);
}

LRESULT OnHeaderItemCount(const ListViewCall& c) {
    return c.tree != nullptr ? static_cast<LRESULT>(c.model->columns.size()) : 0;
}

LRESULT OnHeaderItemRect(const ListViewCall& c) {
    auto* rect = reinterpret_cast<RECT*>(c.lParam);
    if (c.tree == nullptr)
        return FALSE;
    QHeaderView* header = c.tree->header();
    if (rect == nullptr || c.index < 0 || c.index >= static_cast<int>(c.model->columns.size()) ||
        header->isHidden())
        return FALSE;
    if (auto* widget = dynamic_cast<ListViewPainting*>(c.view))
        widget->PlaceHeader();
    // In the list's client coordinates, which the header shares here: it spans the rows'
    // area across, and ends where the rows begin.
    const int left = c.view->viewport()->x() + header->sectionViewportPosition(c.index);
    *rect = RECT{left, c.view->frameWidth(), left + header->sectionSize(c.index),
                 c.view->viewport()->y()};
    return TRUE;
}

LRESULT OnHeaderItem(const ListViewCall& c) {
    auto* item = reinterpret_cast<HDITEM*>(c.lParam);
    if (c.tree == nullptr || item == nullptr || c.index < 0 ||
        c.index >= static_cast<int>(c.model->columns.size()))
        return FALSE;
    ListViewModel::Column& column = c.model->columns[static_cast<size_t>(c.index)];
    if (c.message == HDM_GETITEM) {
        if (item->mask & HDI_FORMAT)
            item->fmt = HeaderFormat(c.tree, column, c.index);
        if (item->mask & HDI_BITMAP)
            item->hbm = column.bitmap;
        if (item->mask & HDI_WIDTH)
            item->cxy = c.tree->columnWidth(c.index);
        if (item->mask & HDI_TEXT)
            CopyTextToBuffer(column.title, item->pszText, item->cchTextMax);
        return TRUE;
    }
    if (item->mask & HDI_FORMAT)
        SetHeaderFormat(c.tree, column, c.index, item->fmt);
    if (item->mask & HDI_BITMAP)
        column.bitmap = item->hbm;
    if (item->mask & HDI_WIDTH)
        c.tree->setColumnWidth(c.index, std::max(item->cxy, 0));
    if ((item->mask & HDI_TEXT) && item->pszText != nullptr)
        column.title = item->pszText;
    Q_EMIT c.model->headerDataChanged(Qt::Horizontal, c.index, c.index);
    return TRUE;
}

LRESULT OnSetBitmapMargin(const ListViewCall& c) {
    const int previous = c.model->bitmapMargin;
    c.model->bitmapMargin = std::max(static_cast<int>(c.wParam), 0);
    return previous;
}

LRESULT OnGetBitmapMargin(const ListViewCall& c) {
    return c.model->bitmapMargin;
}

LRESULT OnSetItemCount(const ListViewCall& c) {
    // Room for the rows to come: a list filled with a million rows otherwise moved every row it
    // had each time the vector grew, a tenth of a second at a time. A count past any real list
    // is not prepared for.
    constexpr WPARAM kMostRowsPrepared = WPARAM{1} << 26;
    if (c.wParam <= kMostRowsPrepared)
        c.model->items.reserve(std::max(c.model->items.size(), static_cast<size_t>(c.wParam)));
    return TRUE;
}

LRESULT OnEnsureVisible(const ListViewCall& c) {
    if (!c.valid)
        return FALSE;
    c.view->scrollTo(c.model->index(c.index, 0));
    return TRUE;
}

LRESULT OnImageList(const ListViewCall& c) {
    if (c.index != LVSIL_NORMAL && c.index != LVSIL_SMALL)
        return 0;
    HIMAGELIST previous = c.model->imageLists[c.index];
    if (c.message != LVM_SETIMAGELIST)
        return reinterpret_cast<LRESULT>(previous);
    auto* list = reinterpret_cast<HIMAGELIST>(c.lParam);
    c.model->imageLists[c.index] = list;
    // The icons of an icon view are the normal list's, at its size.
    int width = 0, height = 0;
    if (c.tree == nullptr && c.index == LVSIL_NORMAL && list != nullptr &&
        ImageListIconSize(list, &width, &height) && width > 0 && height > 0)
        c.view->setIconSize(QSize(width, height));
    c.view->viewport()->update();
    return reinterpret_cast<LRESULT>(previous);
}

LRESULT OnSetRedraw(const ListViewCall& c) {
    c.model->redrawOff = c.wParam == 0;
    if (!c.model->redrawOff)
        PublishRows(c.view, c.model);
    c.view->setUpdatesEnabled(c.wParam != 0);
    return 0;
}

LRESULT OnListViewGetDlgCode(const ListViewCall&) {
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

const MessageTable<ListViewCall>& ListViewHandlers() {
    static const auto* table = new MessageTable<ListViewCall>{
        {LVM_GETITEMCOUNT, OnGetItemCount},
        {LVM_INSERTCOLUMN, OnInsertColumn},
        {LVM_DELETECOLUMN, OnDeleteColumn},
        {LVM_GETCOLUMNWIDTH, OnGetColumnWidth},
        {LVM_SETCOLUMNWIDTH, OnSetColumnWidth},
        {LVM_INSERTITEM, OnInsertItem},
        {LVM_DELETEITEM, OnDeleteItem},
        {LVM_DELETEALLITEMS, OnDeleteAllItems},
        {LVM_DELETEITEMS, OnDeleteItems},
        {LVM_SETITEM, OnSetItem},
        {LVM_SETITEMTEXT, OnSetItem},
        {LVM_GETITEM, OnGetItem},
        {LVM_GETITEMTEXT, OnGetItem},
        {LVM_SETITEMSTATE, OnSetItemState},
        {LVM_GETSELECTEDCOUNT, OnGetSelectedCount},
        {LVM_GETITEMSTATE, OnGetItemState},
        {LVM_GETNEXTITEM, OnGetNextItem},
        {LVM_GETITEMSDATA, OnGetItemsData},
        {LVM_FINDITEM, OnFindItem},
        {LVM_SORTITEMS, OnSortItems},
        {LVM_HITTEST, OnHitTest},
        {LVM_SETCOLUMNORDERARRAY, OnColumnOrderArray},
        {LVM_GETCOLUMNORDERARRAY, OnColumnOrderArray},
        {LVM_SETSORTMARK, OnSetSortMark},
        {LVM_EDITLABEL, OnEditLabel},
        {LVM_GETEDITCONTROL, OnGetEditControl},
        {LVM_FINISHLABELEDIT, OnFinishLabelEdit},
        {WM_LBUTTONDOWN, OnLButtonDown},
        {WM_LBUTTONUP, OnLButtonUp},
        {WM_MOUSEMOVE, OnMouseMove},
        {WM_KEYDOWN, OnKeyDown},
        {WM_DESTROY, OnDestroy},
        {WM_PAINT, OnPaint},
        {WM_ERASEBKGND, OnEraseBackground},
        {LVM_GETBKCOLOR, OnGetBackgroundColor},
        {LVM_SETBKCOLOR, OnSetBackgroundColor},
        {WM_RBUTTONUP, OnRButtonUp},
        {LVM_SETEXTENDEDLISTVIEWSTYLE, OnSetExtendedStyle},
        {LVM_GETEXTENDEDLISTVIEWSTYLE, OnGetExtendedStyle},
        {LVM_GETHEADER, OnGetHeader},
        {HDM_GETITEMCOUNT, OnHeaderItemCount},
        {HDM_GETITEMRECT, OnHeaderItemRect},
        {HDM_GETITEM, OnHeaderItem},
        {HDM_SETITEM, OnHeaderItem},
        {HDM_SETBITMAPMARGIN, OnSetBitmapMargin},
        {HDM_GETBITMAPMARGIN, OnGetBitmapMargin},
        {LVM_SETITEMCOUNT, OnSetItemCount},
        {LVM_ENSUREVISIBLE, OnEnsureVisible},
        {LVM_SETIMAGELIST, OnImageList},
        {LVM_GETIMAGELIST, OnImageList},
        {WM_SETREDRAW, OnSetRedraw},
        {WM_GETDLGCODE, OnListViewGetDlgCode},
    };
    return *table;
}

} // namespace

LRESULT ListViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QAbstractItemView* view = ListViewOf(window);
    ListViewModel* model = ModelOf(view);
    if (model == nullptr)
        return DefWindowProc(window, message, wParam, lParam);
    if ((model->stale || model->selectionStale) && !WorksOnWaitingRows(message))
        PublishRows(view, model);
    const int count = static_cast<int>(model->items.size());
    const int index = static_cast<int>(wParam);
    const ListViewCall call{{window, message, wParam, lParam},
                            view,
                            qobject_cast<QTreeView*>(view),
                            model,
                            count,
                            index,
                            index >= 0 && index < count};
    if (auto handler = ListViewHandlers().Find(message))
        return handler(call);
    if (IsInputMessage(message)) {
        RunNative(window, message);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

namespace {

// The view's current row moved: the focus moves with it, from the row that had it. That is the
// view's previous row, unless a message moved the focus while the view did not follow (the rows
// waiting for it); only then is the row that has it looked for.
void FollowViewCurrent(HWND window, ListViewModel* model, int current, int previous) {
    const int rows = static_cast<int>(model->items.size());
    std::vector<std::pair<int, UINT>> changed;
    auto focus = [&](int row, bool focused) {
        ListViewModel::Item& entry = model->items[static_cast<size_t>(row)];
        const UINT old = entry.state;
        model->SetRowState(entry, focused ? (old | LVIS_FOCUSED)
                                          : (old & ~static_cast<UINT>(LVIS_FOCUSED)));
        if (entry.state != old)
            changed.emplace_back(row, old);
    };
    if (previous >= 0 && previous < rows && previous != current &&
        (model->items[static_cast<size_t>(previous)].state & LVIS_FOCUSED) != 0) {
        focus(previous, false);
    } else {
        for (int row = 0; row < rows; ++row)
            if (row != current && (model->items[static_cast<size_t>(row)].state & LVIS_FOCUSED))
                focus(row, false);
    }
    if (current >= 0 && current < rows)
        focus(current, true);
    NotifyStateChanges(window, model, changed);
}

// The user selected rows or let them go: only the rows the view names change, so that a step of
// Shift+Down costs the same at the top of a long list as at its end. Rows are selected whole; a
// range of some columns only leaves the row to the view's own answer.
void FollowViewSelection(HWND window, QAbstractItemView* view, ListViewModel* model,
                         const QItemSelection& selected, const QItemSelection& deselected) {
    const int rows = static_cast<int>(model->items.size());
    const int lastColumn = std::max(0, model->columnCount() - 1);
    std::vector<std::pair<int, UINT>> changed;
    auto follow = [&](const QItemSelection& ranges, bool nowSelected) {
        for (const QItemSelectionRange& range : ranges) {
            const bool whole = range.left() <= 0 && range.right() >= lastColumn;
            const int last = std::min(range.bottom(), rows - 1);
            for (int row = std::max(range.top(), 0); row <= last; ++row) {
                const bool on =
                    whole ? nowSelected : view->selectionModel()->isRowSelected(row, QModelIndex());
                ListViewModel::Item& entry = model->items[static_cast<size_t>(row)];
                const UINT old = entry.state;
                model->SetRowState(entry, on ? (old | LVIS_SELECTED)
                                             : (old & ~static_cast<UINT>(LVIS_SELECTED)));
                if (entry.state != old)
                    changed.emplace_back(row, old);
            }
        }
    };
    follow(deselected, false);
    follow(selected, true);
    NotifyStateChanges(window, model, changed);
}

QAbstractItemView* CreateReportView(HWND window, DWORD style, QWidget* parent) {
    auto* view = new ListViewWidget<QTreeView>(window, parent);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->header()->setStretchLastSection(false);
    view->header()->setMinimumSectionSize(0);
    // Columns move by dragging only with LVS_EX_HEADERDRAGDROP.
    view->header()->setSectionsMovable(false);
    view->header()->setSectionsClickable((style & LVS_NOSORTHEADER) == 0);
    if (style & LVS_NOCOLUMNHEADER)
        view->header()->hide();
    QObject::connect(view->header(), &QHeaderView::sectionClicked, [window](int column) {
        NMLISTVIEW click = {};
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = column;
        NotifyParent(window, &click.hdr);
    });
    return view;
}

// Icons in rows that wrap at the window's width, each with its label below it. The icons are
// always arranged (LVS_AUTOARRANGE): they flow again whenever the width changes or rows come
// and go, and cannot be dragged to places of their own.
QAbstractItemView* CreateIconView(HWND window, QWidget* parent) {
    auto* view = new ListViewWidget<QListView>(window, parent);
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setMovement(QListView::Static);
    view->setResizeMode(QListView::Adjust);
    view->setWordWrap(true);
    view->setTextElideMode(Qt::ElideRight);
    view->setUniformItemSizes(true);
    view->setIconSize(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    // The system's icon spacing: room for the icon and two lines of its label.
    view->setGridSize(
        QSize(GetSystemMetrics(SM_CXICONSPACING), GetSystemMetrics(SM_CYICONSPACING)));
    view->setSpacing(2);
    return view;
}

} // namespace

QWidget* CreateListViewWidget(HWND window, DWORD style, QWidget* parent) {
    const bool icons = (style & LVS_TYPEMASK) == LVS_ICON;
    QAbstractItemView* view =
        icons ? CreateIconView(window, parent) : CreateReportView(window, style, parent);
    auto* model = new ListViewModel(window);
    model->iconView = icons;
    model->setParent(view);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(view, &QAbstractItemView::doubleClicked, [window](const QModelIndex& cell) {
        NMLISTVIEW click = {};
        click.hdr.code = NM_DBLCLK;
        click.iItem = cell.row();
        click.iSubItem = cell.column();
        NotifyParent(window, &click.hdr);
    });
    // The user's current row is the focused one; the rows the user selects or lets go are the
    // rows the signal names, each told to the owner.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged,
                     [window, model](const QModelIndex& current, const QModelIndex& previous) {
                         FollowViewCurrent(window, model, current.row(), previous.row());
                     });
    QObject::connect(
        view->selectionModel(), &QItemSelectionModel::selectionChanged,
        [window, view, model](const QItemSelection& selected, const QItemSelection& deselected) {
            FollowViewSelection(window, view, model, selected, deselected);
        });
    return view;
}
