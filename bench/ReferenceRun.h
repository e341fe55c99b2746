// What a benchmark against ImageMagick and libvips sets up before its first figure: a private
// temporary folder, the program's swap storage with paging off (rows stay in memory, as the two
// references keep them), an ImageMagick policy that lifts Debian's memory caps, one thread for
// each reference and for ours, and timing by the best of a few runs with their spread.
#pragma once

#include "core/TempStorage.h"

#include <functional>
#include <string>
#include <vector>

// The best and the worst of several timed runs, in seconds; for runs in turn, also the best of
// the processor time the process took, which other programs' load on a shared machine does not
// stretch as it stretches the clock.
struct Timing {
    double best = 1e30;
    double worst = 0;
    double bestProcessor = 1e30;
    // Counts one more run.
    void Add(double seconds) {
        best = seconds < best ? seconds : best;
        worst = seconds > worst ? seconds : worst;
    }
    // "123.4 +5%": the best in milliseconds and how far the worst run lay above it.
    std::string Show() const;
};

// One side of a comparison: its work, and what runs before each of its runs outside the time.
struct TimedSide {
    std::function<void()> work;
    std::function<void()> prepare;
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
    // Runs a shell command line of the benchmark's own making; exits when it fails.
    static void Run(const std::string& command);
    [[noreturn]] static void Fail(const std::string& what);

private:
    std::string m_folder;
    std::string m_scratch;
    CTempStorage m_storage;
};
