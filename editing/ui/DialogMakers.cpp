/*
 * Turns a command id into a function pointer that creates or runs the matching editing dialog, so
 * callers need not know the concrete dialog classes. The Get functions only choose the pointer; a
 * dialog comes into being when the caller invokes it. The adjustment and filter makers return a
 * heap object whose ownership passes to the caller, while the histogram and overlay runners build
 * the dialog on the stack and stay inside DoModal until it closes. A null pointer means that no
 * dialog serves the command.
 */
#include "editing/ui/DialogMakers.h"

#include "editing/ui/AdjustDialogs.h"
#include "editing/ui/FilterDialogs.h"
#include "editing/ui/HistogramDlg.h"
#include "editing/ui/OverlayPlacementDlg.h"
#include "resources/ResourceIds.h"

#include <new>

namespace {

// The unnamed histogram parameter is ignored and exists to fit AdjustDialogMaker. The result is
// null when the allocation fails, because new is nothrow.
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

namespace {

template <typename Dialog> CFilterDlg* MakeFilter(UINT, CWnd* parent) {
    return new (std::nothrow) Dialog(parent);
}

// Serves five commands with one class, so the command id must travel on to the constructor, which
// picks the variant by it.
CFilterDlg* MakeRandomEffect(UINT command, CWnd* parent) {
    return new (std::nothrow) CRandomEffectDlg(command, parent);
}

} // namespace

FilterDialogMaker GetFilterDialogMaker(UINT command) {
    switch (command) {
    case ID_FILTER_GAUSSIAN_BLUR:
        return MakeFilter<CGaussianBlurDlg>;
    case ID_FILTER_UNSHARP_MASK:
        return MakeFilter<CUnsharpMaskDlg>;
    case ID_FILTER_MEDIAN:
        return MakeFilter<CMedianFilterDlg>;
    case ID_FILTER_CONVOLUTION:
        return MakeFilter<CConvolutionDlg>;
    case ID_FILTER_ADD_NOISE:
        return MakeFilter<CAddNoiseDlg>;
    case ID_FILTER_RANDOM_DISPLACEMENT:
    case ID_FILTER_MAXIMUM:
    case ID_FILTER_MINIMUM:
    case ID_FILTER_MOSAIC:
    case ID_FILTER_SOLARIZE:
        return MakeRandomEffect;
    default:
        return nullptr;
    }
}

namespace {

// The fields are set before DoModal so that they are in place when the window opens. The counts
// are passed on by pointer, so the array must outlive the dialog.
BOOL RunHistogramDialog(const int32_t* histogram, int64_t pixelCount, int32_t pixelFormat,
                        CWnd* parent) {
    CHistogramDlg dialog(parent);
    dialog.m_histogram = reinterpret_cast<const uint32_t*>(histogram);
    dialog.m_pixelCount = pixelCount;
    dialog.SetPixelFormat(pixelFormat);
    dialog.DoModal();
    return TRUE;
}

} // namespace

HistogramDialogRunner GetHistogramDialogRunner() {
    return RunHistogramDialog;
}

namespace {

int RunOverlayPlacement(CRasterImage* image, CRasterImage* overlay, OverlayItem* placement,
                        CWnd* parent) {
    COverlayPlacementDlg dialog(parent);
    dialog.m_baseImage = image;
    dialog.m_overlayImage = overlay;
    dialog.m_limit = 1;
    const int answer = static_cast<int>(dialog.DoModal());
    // The placement is written on OK alone; after any other answer the caller's struct is
    // untouched.
    if (answer == IDOK)
        dialog.GetPlacement(placement);
    return answer;
}

} // namespace

OverlayPlacementRunner GetOverlayPlacementRunner() {
    return RunOverlayPlacement;
}

// The dialogs these run are still to come: until they exist the commands stay greyed.

OverlayItemsBuilder GetOverlayItemsBuilder(UINT) {
    return nullptr;
}

PatternFillDialogRunner GetPatternFillDialogRunner() {
    return nullptr;
}
