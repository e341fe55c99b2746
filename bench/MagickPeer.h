// ImageMagick as a benchmark's peer, in this process (its library, not a command per run): its
// input waits in memory under a name (mpr:name), each run is one convert command line that reads
// it from there and writes its result to mpr:out, and only that command is timed. The library's
// own headers stay in MagickPeer.cpp: their names (ImageError among them) clash with ours.
#pragma once

#include "BenchPicture.h"
#include "ReferenceRun.h"

#include <string>

namespace bench {

class MagickPeer {
public:
    // After ReferenceRun, whose policy lifts Debian's size caps; one thread.
    MagickPeer();
    ~MagickPeer();
    MagickPeer(const MagickPeer&) = delete;
    MagickPeer& operator=(const MagickPeer&) = delete;

    // Keeps the samples as the image mpr:name.
    void Hold(const std::string& name, const Samples& samples);
    // Runs a convert command line ("mpr:in -blur 2x1 mpr:out"; single quotes group words);
    // exits when it fails.
    void Run(const std::string& arguments);
    // The times of runs of a command line that writes mpr:out, each run's result freed outside
    // the time; the last result stays as mpr:out.
    Timing Time(int runs, const std::string& arguments);
    // The same runs as one side of a comparison.
    TimedSide Side(const std::string& arguments);
    // The first bands (1 or 3) of mpr:name as 8-bit samples.
    Samples Fetch(const std::string& name, int bands);
    void Forget(const std::string& name);
};

} // namespace bench
