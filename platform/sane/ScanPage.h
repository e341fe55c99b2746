// One scanned page put together from the frames a scanner sends: a single grey or colour
// frame, or the red, green and blue frames of a three-pass scanner, each with a known height or
// one that grows until the frame ends. The page becomes a packed DIB of 1 bit (bilevel), 8 bits
// (grey) or 24 bits (colour); 16-bit samples are reduced to 8.
#pragma once

#include "platform/win32/WinGlobalMemory.h"

#include <sane/sane.h>

#include <cstdint>
#include <vector>

// The longest side a page may have, across or down.
constexpr int32_t SCAN_PAGE_MAX_SIDE = 30000;

class CScanPage {
public:
    // Checks the frame's parameters before anything is allocated: a grey or colour frame
    // alone, or one of the red, green and blue frames once each with the same size and depth;
    // depth 1 only for grey, else 8 or 16; sides of 1 to SCAN_PAGE_MAX_SIDE (lines -1 when the
    // height is unknown); bytes per line that hold the pixels. false refuses the frame.
    [[nodiscard]] bool BeginFrame(const SANE_Parameters& parameters);
    // Takes the frame's next bytes. false when they run past the frame's size or past the
    // longest side, or when memory runs out.
    [[nodiscard]] bool AddData(const uint8_t* data, size_t bytes);
    // The frame ended: false when it ended early (fewer lines than announced, a part line, or
    // no line at all).
    [[nodiscard]] bool EndFrame();
    // Every frame of the page is in.
    bool Complete() const;
    // The bytes the current frame announces; -1 when its height is unknown.
    int64_t FrameBytes() const;
    // Stored in the DIB's header as pixels per metre.
    void SetResolution(double dotsPerInch) { m_dotsPerInch = dotsPerInch; }
    // The page as a packed DIB in a movable block (bottom-up rows); null before the page is
    // complete or without memory.
    HGLOBAL MakeDib() const;

private:
    int SampleAt(const std::vector<uint8_t>& band, int64_t line, int64_t index) const;

    SANE_Parameters m_first = {};
    SANE_Parameters m_current = {};
    bool m_inFrame = false;
    bool m_done = false;
    int m_frames = 0;
    int32_t m_lines = 0; // of the page, known once the first frame ended
    double m_dotsPerInch = 0;
    // GRAY or RGB data in [0]; the red, green and blue bands in [0], [1], [2].
    std::vector<uint8_t> m_bands[3];
    bool m_seen[3] = {false, false, false};
    int m_band = 0;
};
