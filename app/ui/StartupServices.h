// Services that start-up and the frame call in their places: the scroll markers and the frame's
// end of running activities. Start-up and the frame call each of them where its work belongs,
// also where that work does nothing yet.
#pragma once

#include "platform/framework/FrameWnd.h"

#include <cstdint>

class CMainFrame;

// Makes nothing for now: the program has no scrolling capture yet, so there is no marker
// pattern to make and nothing that would read one.
void InitScrollMarkers();

// Ends nothing for now: no capture, full-screen viewer or scanner connection runs inside the
// frame yet, so the frame closes without waiting for anything.
void EndFrameActivities(CMainFrame* frame);
