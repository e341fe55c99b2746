#include "platform/framework/OwnerDrawnCombo.h"

#include "platform/framework/WindowSystemPrivate.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPixmap>

BOOL RenderComboEntries(HWND combo, int width, int height, ComboEntryDrawFn draw, void* drawer) {
    auto* box = qobject_cast<QComboBox*>(WidgetFromWindow(combo));
    if (box == nullptr || draw == nullptr || width <= 0 || height <= 0)
        return FALSE;
    // Each row is drawn twice, as it shows and as it shows highlighted, since the list's own
    // highlight lies under the picture and the owner draws its own for a selected row.
    auto render = [&](int row, UINT state) {
        QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        HDC dc = CreatePainterDC(new QPainter(&canvas), &canvas);
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_COMBOBOX;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(combo));
        item.itemID = static_cast<UINT>(row);
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = state;
        item.hwndItem = combo;
        item.hDC = dc;
        item.rcItem = RECT{0, 0, width, height};
        item.itemData = static_cast<ULONG_PTR>(box->itemData(row).toULongLong());
        draw(drawer, &item);
        DeletePainterDC(dc);
        return QPixmap::fromImage(canvas);
    };
    for (int i = 0; i < box->count(); ++i) {
        QIcon icon(render(i, 0));
        const QPixmap selected = render(i, ODS_SELECTED);
        // Item views draw a highlighted row's picture in the Selected mode, menus in the Active.
        icon.addPixmap(selected, QIcon::Selected);
        icon.addPixmap(selected, QIcon::Active);
        box->setItemIcon(i, icon);
    }
    box->setIconSize(QSize(width, height));
    return TRUE;
}
