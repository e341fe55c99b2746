// The parts of the scrolling capture that need no window: the marker pattern painted onto the
// screen before each step and found again afterwards, where its three runs go on the marker
// row, the search for how far the picture moved, and the rows written to the capture's file.
#pragma once

#include "platform/win32/WinFile.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

// Colours are 0x00BBGGRR values, as the screen DC takes them.
constexpr int SCROLL_MARKER_LENGTH = 16;

// The two patterns: black or white at random for screens below 24 bits (where greys would be
// dithered or mapped away), the greys 3, 11, ... 123 for deeper ones.
struct ScrollMarkerPattern {
    DWORD lowDepth[SCROLL_MARKER_LENGTH];
    DWORD highDepth[SCROLL_MARKER_LENGTH];
};

// Makes both patterns once; start-up calls it before the hot keys are registered.
void InitScrollMarkers();
const ScrollMarkerPattern& GetScrollMarkerPattern();
// The pattern of a screen of the colour-depth class (1 to 32 bits).
const DWORD* ScrollMarkersForDepth(int depthClass);

// The three runs of the marker row across a span of d pixels from x0: left, right (ending at
// x0 + d) and middle. A run is never longer than 16 pixels and never leaves the span: a narrow
// span gives shorter runs or none (length 0).
struct MarkerRun {
    int start;
    int length;
};
void ScrollMarkerRuns(int x0, int span, MarkerRun runs[3]);

// How many rows the picture moved: the rows m, m - 1, ... 0 of a 24-bit BI_RGB DIB are searched
// (m the marker row, in picture order from the top) for the three runs (columns from margin over
// the span). The count of the first row where all three match; 0 for a match at the marker row
// itself, no match, another kind of DIB, or a marker row outside it.
int FindScrollMovement(HGLOBAL dib, int markerRow, int margin, int span, const DWORD* pattern);
// The same search, telling markers that stayed on their row (0) from markers found nowhere (-1):
// a window that paints itself anew from a picture of its own draws over them as it scrolls.
int FindScrollMarkers(HGLOBAL dib, int markerRow, int margin, int span, const DWORD* pattern);
// Whether a piece of a marker run (three of its pixels side by side, in their columns) shows on
// any row of the picture: markers left standing where a window repainted only part of itself.
bool ScrollMarkerPiecesShow(HGLOBAL dib, int margin, int span, const DWORD* pattern);

// How many rows the content moved up between two pictures of the same window (24-bit BI_RGB
// DIBs of one size), found from the content alone. The rows alike at the top and at the bottom
// of both (a fixed header and footer) stay out; in the band between, the shift is the one under
// which most of the band's rows that are not one flat colour show again, that many rows higher
// (a scroll bar's moving slider or a caret spoil only their own rows). The rows above the split
// row are the ones the caller takes from the picture after, so the band must hold the split row
// and the shift must leave them inside it. 0 when the pictures are alike, when no shift holds,
// or for DIBs of another kind or size. Linear in the pictures' area.
int FindContentShift(HGLOBAL before, HGLOBAL after, int split);

// Writes whole stored rows of the packed DIB, from row first (clamped to 0) downwards in picture
// order whatever the DIB's row order, count rows or, with -1, the rest. The rows written; it
// stops at the first failed or short write.
int64_t WriteDibRows(HANDLE file, HGLOBAL dib, int64_t first, int64_t count);

// A scrolling capture never grows its picture beyond this many rows: a window that scrolls
// without end (a log that keeps growing) still ends.
constexpr int64_t SCROLL_CAPTURE_MOST_ROWS = 30000;

// The capture's row file: made by mkstemp in the folder (the program's private temporary
// folder), opened for reading and writing and unlinked at once, so it leaves nothing behind.
// Null when it cannot be made.
HANDLE CreateScrollCaptureFile(const char* folder);

// The tall picture of a scrolling capture: a new zero-filled movable DIB with the first picture's
// header and colour table and rows rows (at most SCROLL_CAPTURE_MOST_ROWS), read from the file's
// start top row first; rows the file does not hold stay black. Null for no rows, a first picture
// that is not a usable DIB, or without memory.
HGLOBAL BuildScrolledPicture(HANDLE file, HGLOBAL first, int64_t rows);
