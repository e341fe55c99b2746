// The forty ways the slide show changes from one picture to the next. A transition works on
// two buffers of the window's size in the screen's depth: the display buffer, which holds what
// the window shows, and the source buffer, which receives the new picture; each step redraws
// part of the display buffer from the source (and, for the pushes and the fade, from a snapshot
// of the old picture). The buffers are DIB sections: plain memory in the DIB's own layout,
// bottom-up rows, 5-6-5 masks at 16 bits and a colour cube at 8 bits or fewer.
#pragma once

#include "platform/framework/Dc.h"
#include "platform/framework/WinGdi.h"
#include "platform/win32/WinGlobalMemory.h"

#include <cstdint>
#include <vector>

// One buffer: its header with masks or colour table, and its rows.
struct ScreenDib {
    std::vector<uint8_t> info; // BITMAPINFOHEADER, then masks or colour table
    std::vector<uint8_t> bits;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitCount = 0;
    int64_t stride = 0;

    bool Valid() const { return !bits.empty(); }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
    // Row y counted from the top.
    uint8_t* Row(int32_t y) { return bits.data() + (height - 1 - y) * stride; }
    const uint8_t* Row(int32_t y) const { return bits.data() + (height - 1 - y) * stride; }
    void Free();
};

struct TransitionContext {
    int32_t width = 0; // of the client area; 0 until known
    int32_t height = 0;
    COLORREF background = 0;
    CPalette palette;             // made for the screen, or none
    GlobalMemoryGuard pendingDib; // the new picture as a packed DIB
    int32_t savedStretchMode = 0; // of the display buffer while begun
    ScreenDib display;            // what the window shows
    ScreenDib source;             // the new picture
    ScreenDib snapshot;           // the old picture, for the pushes and the fade
    bool buffersMade = false;
    bool begun = false;
};

// Starts a transition: FALSE when it cannot run (no buffers, no memory for its snapshot).
typedef BOOL (*TransitionBeginFn)(TransitionContext* context) __attribute__((warn_unused_result));
struct SlideTransition {
    TransitionBeginFn begin;
    void (*step)(TransitionContext* context, int percent);
    void (*end)(TransitionContext* context);
};

constexpr int SLIDE_TRANSITION_COUNT = 40;
extern const SlideTransition SlideTransitions[SLIDE_TRANSITION_COUNT];

// Both buffers at the context's size, filled with its background. Nothing (FALSE) for a size
// that is not positive; TRUE when they exist already.
[[nodiscard]] BOOL CreateTransitionBuffers(TransitionContext* context);
// Frees both buffers, the snapshot, the palette and the pending DIB; clears the flags.
void FreeTransitionBuffers(TransitionContext* context);
// A buffer of the context's size in the screen's depth (out: the bit count), filled with the
// background when asked. FALSE without memory.
[[nodiscard]] BOOL CreateScreenDibSection(int* bitCount, TransitionContext* context, ScreenDib* out,
                                          BOOL fill);
// Draws a packed DIB into a buffer: shrunk to fit with its aspect kept when it is larger, centred,
// the margins in the background colour; without a usable DIB the whole buffer takes the colour.
void DrawDibWithBackground(ScreenDib* target, HGLOBAL dib, COLORREF background, int flags);
// Copies a buffer to a device context at (0, 0).
void CopyScreenDibToDC(HDC dc, const ScreenDib& dib);

// The drawing operations of the steps, on buffers of one depth: a rectangle of the display from
// a point of the source (clipped to both), and the whole source stretched into a rectangle.
void CopyDibRect(ScreenDib* target, int32_t x, int32_t y, int32_t width, int32_t height,
                 const ScreenDib& source, int32_t sourceX, int32_t sourceY);
void StretchDibInto(ScreenDib* target, int32_t x, int32_t y, int32_t width, int32_t height,
                    const ScreenDib& source, bool smooth);
