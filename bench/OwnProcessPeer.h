// A peer's work timed in a process of its own, started afresh for every round: a library peer
// run in the benchmark's own process after other work can run slower than it does alone (libvips
// halving a picture took 84 ms after five convolutions in the same process and 19 ms alone), and
// a figure taken that way would flatter ours. The benchmark starts itself again with arguments
// that name the work; the child reads the inputs the parent left in memory files, runs the work
// once (its threads started and its output's pages touched, as ours is by its first run) and
// then kWarmRunsPerRound times, as ours runs in a round of ReferenceRun::MeasureWarmInTurn, times
// every run, writes its result for the parent to check and prints the spans. The first run is
// kept apart on both sides: a second run still paid page faults (libvips' 2:1 reduce: 45 ms on
// its second run, 15-23 ms on later ones), so timing the second alone against ours' best warm
// run favoured ours.
#pragma once

#include "BenchPicture.h"
#include "ReferenceRun.h"

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Samples to a file and back: width, height, bands and sample bytes, then the data.
void WriteSamples(const std::string& path, const Samples& samples);
Samples ReadSamples(const std::string& path);

// The argument that starts a benchmark as the child of an own-process side.
inline constexpr const char kOwnProcessArgument[] = "--own-process";

class OwnProcessPeer {
public:
    // arguments follow kOwnProcessArgument on the child's command line; the child writes its
    // result to resultPath.
    OwnProcessPeer(std::vector<std::string> arguments, std::string resultPath);
    ~OwnProcessPeer();

    // One fresh child per round (a `once` side); the time MeasureWarmInTurn takes of it (the
    // child's start and its input included) is not the figure: Span() is.
    TimedSide Side();
    // The spans the children timed: their first runs apart, the later ones counted.
    const Timing& Span() const { return m_span; }
    // The last child's result.
    Samples Result() const { return ReadSamples(m_resultPath); }

private:
    void Run();

    std::vector<std::string> m_arguments;
    std::string m_resultPath;
    std::string m_outputPath;
    Timing m_span;
};

// The child's side: runs the side 1 + kWarmRunsPerRound times, each run after its prepare and
// timed, then save (which writes the result); prints the spans for the parent, the first apart.
// Returns the child's exit code.
int RunOwnProcessChild(const TimedSide& side, const std::function<void()>& save);

} // namespace bench
