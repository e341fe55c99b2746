/*
 * Resizes the value controls of an information page to its width and updates control texts with as
 * little repainting as possible. LayoutInfoPage opens a batch, adds the band and passes the batch
 * through StretchDialogControls, which measures each control with DialogControlRect. A null batch
 * means that none is open, so it must be neither extended nor ended.
 */
#include "metadata/ui/InfoPageLayout.h"

#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstring>
#include <string>

bool DialogControlRect(HWND dialog, HWND control, RECT* rect) {
    if (control == nullptr || !GetWindowRect(control, rect))
        return false;
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return true;
}

HDWP StretchDialogControls(HWND dialog, int width, HDWP batch, const int* ids, int count,
                           int* margin) {
    if (dialog == nullptr || ids == nullptr || count < 1 || margin == nullptr)
        return batch;
    // Measured once and then kept by the caller, so later calls use the same margin; a caller that
    // starts with another value skips the measuring.
    if (*margin == -1) {
        RECT first;
        if (!DialogControlRect(dialog, GetDlgItem(dialog, ids[0]), &first))
            return batch;
        *margin = first.left;
    }
    for (int i = 1; i < count; ++i) {
        HWND control = GetDlgItem(dialog, ids[i]);
        RECT rect;
        if (!DialogControlRect(dialog, control, &rect))
            continue;
        // At width 400, a control starting at 100 with margin 8 becomes 292 wide. A page narrower
        // than that start gives 0, not a negative width.
        const int wide = std::max(0, width - static_cast<int>(rect.left) - *margin);
        constexpr UINT kResizeOnly = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
        if (batch == nullptr) {
            SetWindowPos(control, nullptr, 0, 0, wide, rect.bottom - rect.top, kResizeOnly);
            continue;
        }
        // The handle may change with each call, so the returned one must replace the old. After a
        // null the batch is lost and must not be ended.
        batch = DeferWindowPos(batch, control, nullptr, 0, 0, wide, rect.bottom - rect.top,
                               kResizeOnly);
        if (batch == nullptr)
            return nullptr;
    }
    return batch;
}

void LayoutInfoPage(HWND dialog, int width, const int* ids, int count, int* margin) {
    // A size message can arrive before the dialog's controls exist.
    if (dialog == nullptr || GetWindow(dialog, GW_CHILD) == nullptr)
        return;
    HDWP batch = BeginDeferWindowPos(count);
    HWND band = GetDlgItem(dialog, IDC_INFO_BAND);
    RECT rect;
    if (batch != nullptr && DialogControlRect(dialog, band, &rect))
        batch = DeferWindowPos(batch, band, nullptr, 0, 0, std::max(0, width),
                               rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // If adding the band failed, batch is null here and the value controls are moved one by one
    // instead.
    batch = StretchDialogControls(dialog, width, batch, ids, count, margin);
    if (batch != nullptr)
        EndDeferWindowPos(batch);
}

void SetDlgItemTextIfChanged(HWND dialog, int id, const char* text) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
        return;
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    const int shownLength = GetWindowTextLength(control);
    // Comparing lengths first avoids fetching the text when it must differ; two empty texts need
    // no fetch at all.
    if (shownLength >= 0 && static_cast<size_t>(shownLength) == length) {
        if (length == 0)
            return;
        std::string shown(length + 1, '\0');
        // The buffer has one char more than the text for the terminator, which the returned count
        // leaves out. A shorter count means the text was not read whole, so it is set anew.
        if (GetWindowText(control, shown.data(), static_cast<int>(length) + 1) ==
                static_cast<int>(length) &&
            std::memcmp(shown.data(), text, length) == 0)
            return;
    }
    SetWindowText(control, text);
}
