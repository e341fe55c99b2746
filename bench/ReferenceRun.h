// What a benchmark against ImageMagick and libvips sets up before its first figure: a private
// temporary folder, the program's swap storage with paging off (rows stay in memory, as the two
// references keep them), an ImageMagick policy that lifts Debian's memory caps, one thread for
// each reference and for ours, and timing by the best of a few runs with their spread.
#pragma once

#include "core/TempStorage.h"

#include <functional>
#include <string>
#include <vector>

// How many timed runs each side makes in a round of ReferenceRun::MeasureWarmInTurn, after a
// first run of its own; a peer's child process makes as many (bench/OwnProcessPeer.h).
inline constexpr int kWarmRunsPerRound = 3;

// The best and the worst of several timed runs, in seconds; for runs in turn, also the best of
// the processor time the process took, which other programs' load on a shared machine does not
// stretch as it stretches the clock. Where the first runs are kept apart (a side's first run in
// its process pays for fresh pages and cold caches), they are in `first` and not in the rest.
struct Timing {
    double best = 1e30;
    double worst = 0;
    double bestProcessor = 1e30;
    std::vector<double> runs;  // every counted run, in order
    std::vector<double> first; // the first runs, apart
    // Counts one more run.
    void Add(double seconds) {
        best = seconds < best ? seconds : best;
        worst = seconds > worst ? seconds : worst;
        runs.push_back(seconds);
    }
    double Median() const { return MedianOf(runs); }
    // The median of the first runs (a peer's child processes each make one), 0 for none.
    double FirstRun() const { return MedianOf(first); }
    static double MedianOf(std::vector<double> values);
    // "123.4 +5%": the best in milliseconds and how far the worst run lay above it.
    std::string Show() const;
    // "123.4/125.0 +5%": the best and the median in milliseconds, and the spread.
    std::string ShowWarm() const;
};

// One side of a comparison: its work, and what runs before each of its runs outside the time.
// A side that times its runs itself (a peer's child process) is `once`: MeasureWarmInTurn calls
// it once a round and makes no first run of it.
struct TimedSide {
    std::function<void()> work;
    std::function<void()> prepare;
    bool once = false;
};

// The best processor times of ours and the peers that have a figure (null for none), in
// milliseconds, with each peer's ratio over ours: "  processor: ours 33.1, IM 900.2 (27.19x), ..."
std::string ProcessorLine(const Timing& ours, const Timing* magick, const Timing* vips);

class ReferenceRun {
public:
    // Creates the folder under $TMPDIR (or /tmp) named after the benchmark; exits on failure.
    explicit ReferenceRun(const std::string& name);
    ~ReferenceRun();

    const std::string& Folder() const { return m_folder; }
    // A folder in memory for the references' outputs when there is one, else Folder().
    const std::string& Scratch() const { return m_scratch; }

    // The times of runs calls; prepare, when given, runs before each call outside the time (a
    // fresh destination, or freeing the last call's result, say).
    static Timing Measure(int runs, const std::function<void()>& work,
                          const std::function<void()>& prepare = nullptr);
    // The times of runs rounds in which every side runs once, in turn, so that a change in the
    // machine's load falls on all of them alike.
    static std::vector<Timing> MeasureInTurn(int runs, const std::vector<TimedSide>& sides);
    // The same with the first runs apart: every side runs once, its time kept in `first`, then
    // rounds runs in which every side runs kWarmRunsPerRound times in a row, in turn, each run
    // counted; best, median and spread are those of the warm runs.
    static std::vector<Timing> MeasureWarmInTurn(int rounds, const std::vector<TimedSide>& sides);
    // Runs a shell command line of the benchmark's own making; exits when it fails.
    static void Run(const std::string& command);
    [[noreturn]] static void Fail(const std::string& what);

private:
    std::string m_folder;
    std::string m_scratch;
    CTempStorage m_storage;
};
