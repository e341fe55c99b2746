// The filter dialogs' before-and-after preview: the image at its own size, pannable, with the
// filter applied to the visible part only; while the mouse button is held on it the user sees
// (and pans) the unfiltered image.
#pragma once

#include "editing/ui/ImagePreviewCtrl.h"
#include "processing/ImageFunctions.h"

#include <cstdint>

class CProgressSink;

// Sent to the parent (lParam the control) when the filtered view is to be computed again.
constexpr UINT UM_PREVIEW_REFRESH = WM_USER + 24;

class CFilterPreviewCtrl : public CImagePreviewCtrl {
    DECLARE_MESSAGE_MAP()
public:
    // Runs the filter on a copy of the visible part and shows its result. A filter that fails
    // leaves the picture as it was.
    void ComputeFilteredPreview(ImageFilterFn kernel, const void* params);
    // Whether the filtered view is shown; switched off the unfiltered picture comes back at
    // once, switched on the parent is asked to filter again.
    void SetShowFiltered(int32_t on);
    int32_t GetShowFiltered() const { return m_showFiltered; }
    void StartPanning();

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void RequestRefresh();

    int32_t m_showFiltered = 1;
};
