// libvips as a benchmark's peer, in this process: one worker thread (as VIPS_CONCURRENCY=1 gives)
// and no operation cache, so that every run computes afresh. Its input is our picture's samples
// in memory and its output is written into memory, as ours is, so both sides time the same span:
// from pixels in memory to a new image in memory.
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

// The time of building a pipeline on input and writing its result into memory; the last run's
// result is kept in result, in whatever sample format the pipeline ends with. build answers a new
// reference (null on failure).
Timing TimeVips(int runs, VipsImage* input, const std::function<VipsImage*(VipsImage*)>& build,
                Samples* result);

} // namespace bench
