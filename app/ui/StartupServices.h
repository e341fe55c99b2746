// Services that start-up and the frame call in their places: the tables start-up fills and the
// frame's end of running activities.
#pragma once

#include "platform/framework/FrameWnd.h"

#include <cstdint>

class CMainFrame;

// The text viewer's table of double-byte lead bytes. The system code page is UTF-8, which has
// none, so every entry is 0.
void BuildLeadByteTable();
bool IsLeadByte(uint8_t byte);

// The scrolling capture's markers.
void InitScrollMarkers();
bool ScrollMarkersReady();

// Ends what runs inside the frame before it closes: captures, the full-screen viewer and the
// scanner connection.
void EndFrameActivities(CMainFrame* frame);
