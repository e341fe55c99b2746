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
    for (int i = 0; i < box->count(); ++i) {
        QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        HDC dc = CreatePainterDC(new QPainter(&canvas), &canvas);
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_COMBOBOX;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(combo));
        item.itemID = static_cast<UINT>(i);
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = combo;
        item.hDC = dc;
        item.rcItem = RECT{0, 0, width, height};
        item.itemData = static_cast<ULONG_PTR>(box->itemData(i).toULongLong());
        draw(drawer, &item);
        DeletePainterDC(dc);
        box->setItemIcon(i, QIcon(QPixmap::fromImage(canvas)));
    }
    box->setIconSize(QSize(width, height));
    return TRUE;
}
