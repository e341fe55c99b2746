/*
 * Sets up a process so that its own picture code and the reference programs can be timed on equal
 * terms, then times them. Constructing the object changes state of the whole process: the
 * application's swap storage, the paging switch, the processor count and environment variables
 * that commands started later inherit. It must therefore exist before the work being measured
 * begins. The timing functions are static and hand back Timing values, which the formatting
 * functions turn into text in milliseconds.
 */
#include "ReferenceRun.h"

#include "core/AppServices.h"
#include "core/BandPool.h"
#include "platform/win32/WinFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

ReferenceRun::ReferenceRun(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so m_folder holds the real folder name only after
    // that call.
    m_folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-" + name + "-XXXXXX";
    if (::mkdtemp(m_folder.data()) == nullptr)
        Fail("no folder under " + m_folder);
    // When /dev/shm is chosen, outputs lie outside m_folder and the destructor does not remove
    // them; whoever writes there cleans up.
    m_scratch = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : m_folder;
    char swapPath[MAX_PATH];
    if (!GetTempFileName(m_folder.c_str(), "orvx", 0, swapPath))
        Fail("no temporary name");
    (void)DeleteFile(swapPath); // Create makes it anew, exclusively
    if (!m_storage.Create(swapPath, 1))
        Fail("swap file: error " + std::to_string(m_storage.lastError));
    // The application keeps a pointer to this member, so the object must stay at its address and
    // outlive all work that uses the storage.
    SetAppTempStorage(&m_storage);
    SetPagingSwitch(0);
    {
        // Debian's ImageMagick policy caps memory below what a 24-megapixel picture needs.
        std::ofstream policy(m_folder + "/policy.xml");
        // The enclosing block closes the stream, so the policy is completely on file before any
        // command can read it.
        policy << "<policymap>\n"
                  "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
                  "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                  "  <policy domain=\"resource\" name=\"area\" value=\"2GP\"/>\n"
                  "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                  "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                  "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                  "</policymap>\n";
    }
    ::setenv("MAGICK_CONFIGURE_PATH", m_folder.c_str(), 1);
    ::setenv("VIPS_CONCURRENCY", "1", 1);
    // Ours on one thread too, as the references are; a benchmark of the bands sizes the pool
    // itself.
    SetProcessorCountOverride(1);
}

ReferenceRun::~ReferenceRun() {
    // Cleared here because m_storage is destroyed only after this body ends, and the pointer must
    // not outlast it.
    SetAppTempStorage(nullptr);
    // rmdir takes only an empty folder, so the policy goes first.
    std::remove((m_folder + "/policy.xml").c_str());
    ::rmdir(m_folder.c_str());
}

namespace {

// The processor time of every thread of the process, the peers' workers included.
double ProcessorSeconds() {
    // Summed over threads: four threads busy for 10 ms count as 40 ms, so this can exceed the
    // elapsed time. Child processes are not counted.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

std::string Timing::Show() const {
    char text[48];
    // Best 0.1234 s and worst 0.1296 s give "123.4 +5%". The test on best avoids a division by
    // zero.
    std::snprintf(text, sizeof text, "%.1f +%.0f%%", best * 1e3,
                  best > 0 ? (worst - best) / best * 100 : 0.0);
    return text;
}

// Takes a copy because the selection reorders it, which leaves the caller's runs in order.
double Timing::MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 != 0)
        return upper;
    // For an even count nth_element leaves the lower half unsorted before the middle, so its
    // largest value is the other middle one: {4, 1, 3, 2} gives upper 3, then 2, hence 2.5.
    return (upper + *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(middle))) / 2;
}

std::string Timing::ShowWarm() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f/%.1f +%.0f%%", best * 1e3, Median() * 1e3,
                  best > 0 ? (worst - best) / best * 100 : 0.0);
    return text;
}

std::string ProcessorLine(const Timing& ours, const Timing* magick, const Timing* vips) {
    char text[160];
    int at =
        std::snprintf(text, sizeof text, "  processor ms: ours %.1f", ours.bestProcessor * 1e3);
    const struct {
        const char* name;
        const Timing* timing;
    } peers[] = {{"ImageMagick", magick}, {"libvips", vips}};
    // snprintf returns the length it wanted, not what fitted, so the position is checked before
    // each append; otherwise the remaining size would wrap around.
    for (const auto& peer : peers)
        if (peer.timing != nullptr && at > 0 && size_t(at) < sizeof text)
            at += std::snprintf(text + at, sizeof text - size_t(at), ", %s %.1f (%.2fx)", peer.name,
                                peer.timing->bestProcessor * 1e3,
                                peer.timing->bestProcessor / ours.bestProcessor);
    return text;
}

Timing ReferenceRun::Measure(int runs, const std::function<void()>& work,
                             const std::function<void()>& prepare) {
    return MeasureInTurn(runs, {{work, prepare}})[0];
}

std::vector<Timing> ReferenceRun::MeasureInTurn(int runs, const std::vector<TimedSide>& sides) {
    std::vector<Timing> timings(sides.size());
    for (int i = 0; i < runs; ++i)
        for (size_t s = 0; s < sides.size(); ++s) {
            // Runs before both clocks are read, so its cost enters neither figure.
            if (sides[s].prepare)
                sides[s].prepare();
            const double processor = ProcessorSeconds();
            auto start = std::chrono::steady_clock::now();
            sides[s].work();
            timings[s].Add(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // Kept as a minimum of its own, so it may come from a different run than the best
            // elapsed time.
            timings[s].bestProcessor =
                std::min(timings[s].bestProcessor, ProcessorSeconds() - processor);
        }
    return timings;
}

std::vector<Timing> ReferenceRun::MeasureWarmInTurn(int rounds,
                                                    const std::vector<TimedSide>& sides) {
    std::vector<Timing> timings(sides.size());
    auto timed = [&](size_t s) {
        if (sides[s].prepare)
            sides[s].prepare();
        const double processor = ProcessorSeconds();
        auto start = std::chrono::steady_clock::now();
        sides[s].work();
        return std::make_pair(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ProcessorSeconds() - processor);
    };
    // The processor time of these runs is dropped. A side marked once keeps an empty list here.
    for (size_t s = 0; s < sides.size(); ++s)
        if (!sides[s].once)
            timings[s].first.push_back(timed(s).first);
    // With 5 rounds an ordinary side gets 15 counted runs and a side marked once gets 5.
    for (int i = 0; i < rounds; ++i)
        for (size_t s = 0; s < sides.size(); ++s)
            for (int run = 0; run < (sides[s].once ? 1 : kWarmRunsPerRound); ++run) {
                const auto [seconds, processor] = timed(s);
                timings[s].Add(seconds);
                timings[s].bestProcessor = std::min(timings[s].bestProcessor, processor);
            }
    return timings;
}

void ReferenceRun::Run(const std::string& command) {
    // Any nonzero status counts as failure, be it the command's own exit code or a shell that
    // could not start it.
    if (std::system(command.c_str()) != 0)
        Fail("failed: " + command);
}

void ReferenceRun::Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}
