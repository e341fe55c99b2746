// Rotating the selection of an image by whole degrees into a new image, for the rotate command
// and the overlays.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

// The application sets this from its resampling preference (RESAMPLE_NEAREST, _LINEAR or
// _CUBIC): shrunk overlays are resampled with it, and rotations interpolate bilinearly unless it
// is nearest pixel.
void SetOverlayInterpolation(int32_t filter);
// The resampling filter last set (RESAMPLE_CUBIC until then), for previews of the overlays.
int32_t GetOverlayInterpolation();

// Rotates the source's selection by angle degrees (positive counter-clockwise) about (0, 0)
// into a new image of the source's layout and of the rotated bounding rectangle's size, with the
// default background. With addAlpha an image without alpha is first given an opaque alpha
// channel (two-level images become grey, palette images RGB), so the uncovered corners come out
// transparent. 0 with *result the caller's new image, or an error code (ERR_BAD_IMAGE_SIZE, before
// anything is allocated, for a result above the largest image side).
[[nodiscard]] int PrepareOverlayImage(CRasterImage** result, const CRasterImage* source, int angle,
                                      int addAlpha, CProgressSink* progress);

// One overlay to compose onto a target: its own image, where it goes, how it is turned or
// shrunk, and how opaque it is.
struct OverlayItem {
    // Owned by the array the item lives in (unless marked not owned); an item without image is
    // skipped.
    CRasterImage* image;
    // A percentage of the free width when xIsPercent, else pixels; a negative pixel position
    // counts from the right edge.
    int32_t x;
    int32_t xOffset; // added to a pixel position; set for rotated images
    uint32_t xIsPercent;
    int32_t y;
    int32_t yOffset;
    uint32_t yIsPercent;
    int32_t angle; // whole degrees, turned while composing
    uint32_t shrinkToFit;
    // 0..255 for composing; the dialogs keep a percentage here while editing.
    int32_t opacity;
};

// The placement a new overlay starts from: centred, unturned, fully opaque (opacity as the
// dialogs' percentage). The overlay dialogs write it back on OK, so it lasts for the run.
extern OverlayItem OverlayDefaultPlacement;

// Draws the items with an image onto the target in array order, later ones on top, stopping at
// the first failure (items drawn before stay drawn). With measureFirst the work in rows is
// counted first: without a progress sink that count is returned and nothing is drawn, with one
// it goes to Begin. ERROR_INVALID_PARAMETER for no target, no items or a count below 1.
[[nodiscard]] int ComposeOverlays(CRasterImage* target, OverlayItem* items, int32_t count,
                                  int measureFirst, CProgressSink* progress);

// One item onto the target's selection. measureOnly returns the rows of work the drawing would
// take, drawing nothing; otherwise 0 or an error code. A rotated item's offsets are set here.
[[nodiscard]] int PlaceOverlay(CRasterImage* target, int measureOnly, OverlayItem* item,
                               CProgressSink* progress);

// The bounds of the image's selection (inclusive corners) turned by angle degrees about its
// centre, into bounds when given; an item's pixel positions get offsets that keep the turned
// overlay's centre where the unturned one's would be.
void ComputeRotationOffsets(OverlayItem* item, RECT* bounds, const CRasterImage* image,
                            int32_t angle);

// Deletes each item's image (unless not owned) and frees the array, which came from the C
// heap (malloc or calloc). Null is ignored.
void FreeOverlayItems(OverlayItem* items, int32_t count);

// An item array being filled: made zeroed for a number of items on the C heap, and freed with the
// items counted so far when it goes, unless handed out first.
class OverlayItemArray {
public:
    explicit OverlayItemArray(size_t capacity);
    ~OverlayItemArray() { FreeOverlayItems(m_items, m_count); }
    OverlayItemArray(const OverlayItemArray&) = delete;
    OverlayItemArray& operator=(const OverlayItemArray&) = delete;

    bool Allocated() const { return m_items != nullptr; }
    // The next slot, counted from now on as holding an item.
    OverlayItem& Append() { return m_items[m_count++]; }
    // Hands the items and their count to the caller, who frees them with FreeOverlayItems.
    void Release(OverlayItem** items, int32_t* count);

private:
    OverlayItem* m_items = nullptr;
    int32_t m_count = 0;
};
