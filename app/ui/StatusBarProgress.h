// The progress sink of long operations started from the user-interface thread: it shows the
// progress bar of the main frame's status pane 1 and keeps the windows alive while the
// operation runs on that same thread; Esc or Ctrl+Break pressed in the program's windows stops
// the operation.
#pragma once

#include "core/ProgressSink.h"

#include <cstdint>

class CDocumentFrame;

class CStatusBarProgress : public CProgressSink {
public:
    CStatusBarProgress();
    ~CStatusBarProgress() override;
    CStatusBarProgress(const CStatusBarProgress&) = delete;
    CStatusBarProgress& operator=(const CStatusBarProgress&) = delete;

    // 0 when steps will be shown (also for a second Begin, which keeps the first count); 1 when
    // nothing is shown: a total of 0 or less, no main frame with a window, or the frame's
    // panes-hidden layout (its status bar is hidden then).
    int32_t Begin(int32_t total) override;
    // 1 while idle; ERR_CANCELLED when a cancel key was pressed; otherwise the bar moves on by
    // at least one unit (never back, never past the total) and 0.
    uint32_t Step(int32_t position) override;
    void End() override;

    int32_t m_total = 0;
    int32_t m_lastPosition = 0;
    int m_shownPercent = -1; // what the bar shows, so that a step within a percent redraws nothing
    CDocumentFrame* m_frame = nullptr;
    uint32_t m_lastPump = 0;

private:
    void Pump();
};
