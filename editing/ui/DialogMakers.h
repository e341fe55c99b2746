// One maker per document command whose dialog belongs to the editing subsystem: the
// adjustments, the histogram and the filters. A maker answers null while its dialog does not
// exist, and the document keeps that command greyed.
#pragma once

#include "editing/ui/AdjustImageDlg.h"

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
