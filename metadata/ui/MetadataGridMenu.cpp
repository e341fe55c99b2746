#include "metadata/ui/MetadataGridMenu.h"

#include "platform/framework/ContextMenuManager.h"
#include "platform/framework/WinApp.h"
#include "resources/ResourceIds.h"

namespace {

constexpr int kFileTypeJpeg = 4;
constexpr int kFileTypeTiff = 13;

} // namespace

void RequestMetadataGridMenu(CWnd* grid, CPoint point) {
    POINT screen = {point.x, point.y};
    grid->ClientToScreen(&screen);
    grid->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(grid->m_hWnd),
                      MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

void ShowMetadataGridMenu(CWnd* grid, WPARAM wParam, LPARAM lParam) {
    if (reinterpret_cast<HWND>(wParam) != grid->m_hWnd)
        return;
    grid->SetFocus();
    GetContextMenuManager()->ShowPopupMenu(IDR_METADATA_MENU, GET_X_LPARAM(lParam),
                                           GET_Y_LPARAM(lParam), grid);
}

BOOL MetadataCommandsApply(const CMetadataGridOwner* owner) {
    const int type = owner != nullptr ? owner->GetShownFileType() : -1;
    return type == kFileTypeJpeg || type == kFileTypeTiff ? TRUE : FALSE;
}
