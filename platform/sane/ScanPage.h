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
    CScanPage() = default;
    ~CScanPage();
    CScanPage(const CScanPage&) = delete;
    CScanPage& operator=(const CScanPage&) = delete;

    // Each of these three failing fails the page for good: nothing is taken after it, and no
    // DIB comes of it.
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
    // The page as a packed DIB in a movable block (bottom-up rows), handed to the caller; null
    // before the page is complete, a second time, or without memory.
    HGLOBAL MakeDib();

private:
    [[nodiscard]] bool TryBeginFrame(const SANE_Parameters& parameters);
    [[nodiscard]] bool TryAddData(const uint8_t* data, size_t bytes);
    [[nodiscard]] bool TryEndFrame();
    // Makes the DIB for a page of that many lines and keeps it locked while lines arrive.
    [[nodiscard]] bool AllocateDib(int64_t lines);
    // One line of the current frame's format into the DIB's row for page line y.
    void PlaceLine(const uint8_t* line, int64_t y, int band);

    SANE_Parameters m_first = {};
    SANE_Parameters m_current = {};
    bool m_inFrame = false;
    bool m_done = false;
    // A page that failed once: a first frame begun again after a failed one would otherwise
    // make its DIB anew while the old one is still locked.
    bool m_failed = false;
    int m_frames = 0;
    int32_t m_lines = 0; // of the page, known once the first frame ended
    double m_dotsPerInch = 0;
    int m_band = 0;
    bool m_seen[3] = {false, false, false};
    // The bytes of the current frame so far.
    int64_t m_received = 0;
    // A page of known height goes straight into its DIB, line by line; a line split between
    // reads waits in m_partLine. A page of unknown height is kept whole in m_bands ([0] for
    // grey or colour, else the red, green and blue bands) until its height is known.
    bool m_direct = false;
    std::vector<uint8_t> m_partLine;
    std::vector<uint8_t> m_bands[3];
    GlobalMemoryGuard m_dib;
    uint8_t* m_pixels = nullptr; // the DIB's rows while it is locked
    int64_t m_stride = 0;
    int64_t m_dibLines = 0;
};
