#include "editing/ui/DialogMakers.h"

// The dialogs of the adjustments, the histogram and the filters are still to come: each of
// them adds its maker here, and its command comes alive with it.

AdjustDialogMaker GetAdjustDialogMaker(UINT) {
    return nullptr;
}

FilterDialogMaker GetFilterDialogMaker(UINT) {
    return nullptr;
}

HistogramDialogRunner GetHistogramDialogRunner() {
    return nullptr;
}
