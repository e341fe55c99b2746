/*
 * Requests and shows the shared context menu for a grid passed in as a plain window. A right click
 * is turned into a WM_CONTEXTMENU message to the grid, whose handler can pass it on to
 * ShowMetadataGridMenu.
 */
#include "metadata/ui/MetadataGridMenu.h"

#include "metadata/MetadataReader.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/PropertyGrid.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

void RequestMetadataGridMenu(CWnd* grid, CPoint point) {
    POINT screen = {point.x, point.y};
    grid->ClientToScreen(&screen);
    // The casts to WORD keep the low 16 bits, which GET_X_LPARAM and GET_Y_LPARAM read back as
    // signed: an x of -5, left of the main screen, travels as 65531 and comes out as -5.
    grid->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(grid->m_hWnd),
                      MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

void ShowMetadataGridMenu(CWnd* grid, WPARAM wParam, LPARAM lParam) {
    if (reinterpret_cast<HWND>(wParam) != grid->m_hWnd)
        return;
    grid->SetFocus();
    POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (at.x == -1 && at.y == -1) {
        // Asked from the keyboard (the menu key, Shift+F10): below the selected row, else at
        // the grid's corner, never where the pointer happens to be.
        at = {0, 0};
        // A window that is not a property grid has no selected row, so its menu opens at the
        // corner.
        if (auto* rows = dynamic_cast<CMFCPropertyGridCtrl*>(grid))
            if (CMFCPropertyGridProperty* selected = rows->GetCurSel())
                at = {selected->GetRect().left, selected->GetRect().bottom};
        grid->ClientToScreen(&at);
    }
    GetContextMenuManager()->ShowPopupMenu(IDR_METADATA_MENU, at.x, at.y, grid);
}

BOOL MetadataCommandsApply(const CMetadataGridOwner* owner) {
    const int type = owner != nullptr ? owner->GetShownFileType() : -1;
    return MetadataPartsOf(type).written != 0 ? TRUE : FALSE;
}
