#include "metadata/ui/InfoPageLayout.h"

namespace {

// The control's rectangle in the dialog's client coordinates; false without such a control.
bool ControlRect(HWND dialog, int id, HWND* control, RECT* rect) {
    *control = GetDlgItem(dialog, id);
    if (*control == nullptr || !GetWindowRect(*control, rect))
        return false;
    POINT topLeft = {rect->left, rect->top};
    POINT bottomRight = {rect->right, rect->bottom};
    ScreenToClient(dialog, &topLeft);
    ScreenToClient(dialog, &bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    return true;
}

} // namespace

void StretchDialogControls(HWND dialog, int width, const int* ids, int count, int* margin) {
    if (dialog == nullptr || ids == nullptr || count < 1 || margin == nullptr)
        return;
    HWND control = nullptr;
    RECT rect;
    if (*margin == -1) {
        if (!ControlRect(dialog, ids[0], &control, &rect))
            return;
        *margin = rect.left;
    }
    for (int i = 1; i < count; ++i) {
        if (!ControlRect(dialog, ids[i], &control, &rect))
            continue;
        int controlWidth = width - rect.left - *margin;
        if (controlWidth < 0)
            controlWidth = 0;
        MoveWindow(control, rect.left, rect.top, controlWidth, rect.bottom - rect.top, TRUE);
    }
}

void LayoutInfoPage(HWND dialog, int width, const int* ids, int count, int* margin) {
    if (dialog == nullptr || GetWindow(dialog, GW_CHILD) == nullptr)
        return;
    HWND band = nullptr;
    RECT rect;
    if (ControlRect(dialog, IDC_INFO_PAGE_BAND, &band, &rect))
        MoveWindow(band, 0, rect.top, width < 0 ? 0 : width, rect.bottom - rect.top, TRUE);
    StretchDialogControls(dialog, width, ids, count, margin);
}
