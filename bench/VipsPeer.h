// libvips as a benchmark's peer, in this process: one worker thread (as VIPS_CONCURRENCY=1 gives)
// and no operation cache, so that every run computes afresh. Its input is our picture's samples
// in memory and its output is written into memory, as ours is, so both sides time the same span:
// from pixels in memory to a new image in memory already in use.
#pragma once

#include "BenchPicture.h"
#include "ReferenceRun.h"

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
