/*
 * Builds the rows of a property grid once and passes its context menu's commands to an owner. The
 * derived class supplies the rows through AddRows, and its ForgetRows undoes the bookkeeping when
 * that fails. Commands and their enabling go through m_owner, which may be null: commands then do
 * nothing.
 */
#include "metadata/ui/MetadataGridCtrl.h"

#include "metadata/MetadataReader.h"
#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

#include <new>

IMPLEMENT_DYNAMIC(CMetadataGridCtrl, CMFCPropertyGridCtrl)

BEGIN_MESSAGE_MAP(CMetadataGridCtrl, CMFCPropertyGridCtrl)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
ON_COMMAND_RANGE(ID_METADATA_WRITE_PART, ID_METADATA_IMPORT, OnMetadataCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_METADATA_WRITE_PART, ID_METADATA_IMPORT, OnUpdateMetadataCommand)
END_MESSAGE_MAP()

CMetadataGridCtrl::CMetadataGridCtrl(int gridNumber) : m_gridNumber(gridNumber) {}

CMetadataGridCtrl::~CMetadataGridCtrl() = default;

std::string CMetadataGridCtrl::LoadRowText(UINT id) {
    std::string text;
    (void)AfxLoadString(id, text); // a missing string leaves the name empty, nothing worse
    return text;
}

BOOL CMetadataGridCtrl::BuildRows() {
    if (m_hWnd == nullptr)
        return FALSE;
    if (m_built)
        return TRUE;
    EnableHeaderCtrl(FALSE, "Property", "Value");
    SetAlphabeticMode(FALSE);
    SetVSDotNetLook(TRUE);
    // AddRows may run out of memory halfway. The grid is then emptied and the derived class drops
    // its row pointers, and because m_built is still false, a later call can start afresh.
    try {
        AddRows();
    } catch (const std::bad_alloc&) {
        RemoveAll();
        ForgetRows();
        return FALSE;
    }
    AdjustLayout();
    m_built = true;
    return TRUE;
}

LRESULT CMetadataGridCtrl::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    // The request can come from another window, such as a child of the grid; only the grid's own
    // is answered.
    if (reinterpret_cast<HWND>(wParam) != m_hWnd)
        return 0;
    SetFocus();
    POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (at.x == -1 && at.y == -1) {
        // Asked from the keyboard (the menu key, Shift+F10): below the selected row, else at
        // the grid's corner, never where the pointer happens to be.
        at = {0, 0};
        if (CMFCPropertyGridProperty* selected = GetCurSel())
            at = {selected->GetRect().left, selected->GetRect().bottom};
        // The row's rectangle is in the grid's client coordinates, while the menu is placed on the
        // screen.
        ClientToScreen(&at);
    }
    GetContextMenuManager()->ShowPopupMenu(IDR_METADATA_MENU, at.x, at.y, this);
    return 0;
}

void CMetadataGridCtrl::OnMetadataCommand(UINT id) {
    if (m_owner != nullptr)
        m_owner->OnMetadataCommand(m_gridNumber, id);
}

void CMetadataGridCtrl::OnUpdateMetadataCommand(CCmdUI* cmdUI) {
    // Without an owner the type is -1, the same value an owner gives when it has no item on show.
    const int type = m_owner != nullptr ? m_owner->GetShownFileType() : -1;
    cmdUI->Enable(MetadataPartsOf(type).written != 0 ? TRUE : FALSE);
}
