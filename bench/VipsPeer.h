// libvips as a benchmark's peer, in this process: one worker thread (as VIPS_CONCURRENCY=1 gives)
// and no operation cache, so that every run computes afresh. Its input is our picture's samples
// in memory and its output is written into memory, as ours is, so both sides time the same span:
// from pixels in memory to a new image in memory already in use.
#pragma once

#include "BenchPicture.h"
#include "ReferenceRun.h"

#include <cstdint>
#include <functional>
#include <string>

#include <vips/vips.h>

namespace bench {

// Starts libvips; exits when it cannot.
void StartVips(const char* argv0);

// A libvips image over the samples, which must outlive it (they are not copied).
VipsImage* VipsOver(const Samples& samples);

// A libvips result or a failure: exits with libvips' message when image is null.
VipsImage* VipsCheck(VipsImage* image, const std::string& what);

// Answers output after releasing input: a pipeline's step that keeps no reference of its own to
// its input.
VipsImage* VipsTake(VipsImage* input, VipsImage* output);

// The Rec. 601 luminance of an RGB image, 0.299 R + 0.587 G + 0.114 B rounded to 8 bits, as our
// grey conversion weighs it; null on failure.
VipsImage* VipsLuminance601(VipsImage* in);

// The same work as ours in libvips' terms, shared by the benchmarks; each answers a new
// reference, or null on failure.

// The Gaussian blur of sigma at libvips' own precision for 8-bit pictures, its fastest: an
// integer mask that rounds the Gaussian more coarsely than ours (up to 10 levels apart at
// radius 2).
VipsImage* VipsBlur(VipsImage* in, double sigma);
// The unsharp mask at 100 %: the picture plus its difference from the blurred picture, clipped
// to 8 bits.
VipsImage* VipsUnsharp(VipsImage* in, double sigma);
// Levels low..high stretched to 0..255, in libvips' quickest form for 8-bit samples: the line
// through a table of the 256 levels, then the table applied.
VipsImage* VipsLevels(VipsImage* in, int32_t low, int32_t high);
// The hue turned by degrees through libvips' 8-bit HSV (the hue of HSV is the hue of HSL, and
// turning it keeps the largest and smallest channel in both); a table turns H alone.
VipsImage* VipsHueTurn(VipsImage* in, int32_t degrees);

// Our rotation by angle degrees about (cx, cy) into the rectangle `turned` (the bounding
// rectangle of the turned picture, inclusive), for libvips: ours works with the sine and cosine
// as whole 1/1024ths, which turns by a hair more or less than the angle and scales by a hair,
// so the peers are given that same turn.
struct OurTurn {
    OurTurn(int32_t angle, int32_t cx, int32_t cy, int32_t left, int32_t top, int32_t width,
            int32_t height);
    // (x, y) of our result falls a pixel or more inside a picture of the size: the part every
    // tool reaches the same way.
    bool Inside(int32_t x, int32_t y, int32_t pictureWidth, int32_t pictureHeight) const;
    double sine, cosine; // 1024ths
    double degrees;      // the turn they make
    double scale;        // and the scale
    int32_t cx, cy, left, top, width, height;
};
// The turn with bilinear sampling onto the rectangle, as vips_affine maps source to output.
VipsImage* VipsTurned(VipsImage* in, const OurTurn& turn);

// A libvips pipeline from an input to memory, as one side of a comparison. Its result goes into
// one buffer kept from run to run, as ours goes into arena memory already in use, so that after
// the first run neither side's time is mostly that of touching fresh pages.
class VipsRun {
public:
    // build answers a new reference (null on failure); input must outlive the run.
    VipsRun(VipsImage* input, std::function<VipsImage*(VipsImage*)> build);
    ~VipsRun();
    VipsRun(const VipsRun&) = delete;
    VipsRun& operator=(const VipsRun&) = delete;

    // Building the pipeline and writing its result; before each run the last pipeline goes.
    TimedSide Side();
    // The last run's result, in whatever sample format the pipeline ends with.
    const Samples& Result() const { return m_result; }

private:
    void Run();
    void Release();

    VipsImage* m_input;
    std::function<VipsImage*(VipsImage*)> m_build;
    VipsImage* m_output = nullptr;
    Samples m_result;
};

} // namespace bench
