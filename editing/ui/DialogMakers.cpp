#include "editing/ui/DialogMakers.h"

#include "editing/ui/AdjustDialogs.h"
#include "resources/ResourceIds.h"

#include <new>

namespace {

template <typename Dialog> CAdjustImageDlg* MakeAdjust(const int32_t*, CWnd* parent) {
    return new (std::nothrow) Dialog(parent);
}

CAdjustImageDlg* MakeLevels(const int32_t* histogram, CWnd* parent) {
    return new (std::nothrow) CLevelsDlg(histogram, parent);
}

} // namespace

AdjustDialogMaker GetAdjustDialogMaker(UINT command) {
    switch (command) {
    case ID_ADJUST_LEVELS:
        return MakeLevels;
    case ID_ADJUST_COLOR_BALANCE:
        return MakeAdjust<CColorBalanceDlg>;
    case ID_ADJUST_BRIGHTNESS_CONTRAST:
        return MakeAdjust<CBrightnessContrastDlg>;
    case ID_ADJUST_HUE_SATURATION:
        return MakeAdjust<CHueSaturationDlg>;
    case ID_ADJUST_COLORIZE:
        return MakeAdjust<CColorizeDlg>;
    case ID_ADJUST_CHANNEL_MIXER:
        return MakeAdjust<CChannelMixerDlg>;
    case ID_ADJUST_THRESHOLD:
        return MakeAdjust<CThresholdDlg>;
    case ID_ADJUST_EQUALIZE:
        return MakeAdjust<CEqualizeDlg>;
    case ID_ADJUST_POSTERIZE:
        return MakeAdjust<CPosterizeDlg>;
    default:
        return nullptr;
    }
}

FilterDialogMaker GetFilterDialogMaker(UINT) {
    return nullptr;
}

HistogramDialogRunner GetHistogramDialogRunner() {
    return nullptr;
}
