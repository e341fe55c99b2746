// One maker per document command whose dialog belongs to the editing subsystem: the
// adjustments, the histogram and the filters. A maker answers null while its dialog does not
// exist, and the document keeps that command greyed.
#pragma once

#include "editing/OverlayImage.h"
#include "editing/ui/AdjustImageDlg.h"
#include "processing/ColorValue.h"

#include <cstdint>

// An adjustment dialog of the command (levels, colour balance, brightness and contrast, hue and
// saturation, colourise, channel mixer, threshold, equalise, posterize); histogram is the
// levels dialog's (the caller's, read only). Null when the command has no such dialog yet.
typedef CAdjustImageDlg* (*AdjustDialogMaker)(const int32_t* histogram, CWnd* parent);
AdjustDialogMaker GetAdjustDialogMaker(UINT command);

// A filter dialog of the command (Gaussian blur, unsharp mask, median, custom convolution, add
// noise and the one-value filters, which the command selects).
typedef CFilterDlg* (*FilterDialogMaker)(UINT command, CWnd* parent);
FilterDialogMaker GetFilterDialogMaker(UINT command);

// Runs the histogram dialog over the histogram, the pixel count and the channels of the pixel
// format; FALSE when there is no histogram dialog yet.
typedef BOOL (*HistogramDialogRunner)(const int32_t* histogram, int64_t pixelCount,
                                      int32_t pixelFormat, CWnd* parent);
HistogramDialogRunner GetHistogramDialogRunner();

// Runs the overlay placement dialog with the image as its preview and the overlay to place;
// IDOK with the placement filled in (its image not set), anything else when the user declined.
typedef int (*OverlayPlacementRunner)(CRasterImage* image, CRasterImage* overlay,
                                      OverlayItem* placement, CWnd* parent);
OverlayPlacementRunner GetOverlayPlacementRunner();

// Runs the image or text overlay dialog of the command on the image, offsets bounded by its
// size, and on OK builds the items (each listed file loaded in the image's pixel format, each
// text rendered). IDOK with *items (C heap, FreeOverlayItems) and *count, or *code set from the
// building; anything else when the user declined. Null for another command.
typedef int (*OverlayItemsBuilder)(UINT command, CRasterImage* image, CWnd* parent,
                                   OverlayItem** items, int32_t* count, uint32_t* code);
OverlayItemsBuilder GetOverlayItemsBuilder(UINT command);

// Runs the pattern editor, its colour starting at startColor; TRUE on OK with its colour,
// pattern and opacity (0..255).
typedef BOOL (*PatternFillDialogRunner)(CWnd* parent, COLORREF startColor, ColorValue* colour,
                                        FillPattern* pattern, int32_t* opacity);
PatternFillDialogRunner GetPatternFillDialogRunner();
