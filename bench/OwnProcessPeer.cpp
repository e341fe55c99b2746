/*
 * Runs a benchmark side in a fresh copy of the current executable and collects its figures in the
 * parent. Run() starts the child with its standard output sent to a text file, waits for it to
 * exit, then adds the spans it finds there to m_span, which accumulates over the rounds. The
 * picture itself comes back through a second file in the raw layout shared by WriteSamples and
 * ReadSamples. RunOwnProcessChild is the other end: the lines it prints are what Run() parses, so
 * both must change together.
 */
#include "OwnProcessPeer.h"

#include "BenchTiming.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

void WriteSamples(const std::string& path, const Samples& samples) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const int32_t header[4] = {samples.width, samples.height, samples.bands, samples.sampleBytes};
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    file.write(reinterpret_cast<const char*>(samples.data.data()),
               std::streamsize(samples.data.size()));
    if (!file)
        ReferenceRun::Fail("cannot write " + path);
}

Samples ReadSamples(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    int32_t header[4] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    Samples samples;
    samples.width = header[0];
    samples.height = header[1];
    samples.bands = header[2];
    samples.sampleBytes = header[3];
    // Widened before multiplying: 30000 x 30000 x 3 x 1 is 2.7 billion, too many for int32_t. A
    // file that cannot be opened leaves the header zero, so data stays empty and the check below
    // fails.
    samples.data.resize(size_t(samples.width) * size_t(samples.height) * size_t(samples.bands) *
                        size_t(samples.sampleBytes));
    file.read(reinterpret_cast<char*>(samples.data.data()), std::streamsize(samples.data.size()));
    if (!file || samples.data.empty())
        ReferenceRun::Fail("cannot read " + path);
    return samples;
}

OwnProcessPeer::OwnProcessPeer(std::vector<std::string> arguments, std::string resultPath)
    : m_arguments(std::move(arguments)), m_resultPath(std::move(resultPath)),
      m_outputPath(m_resultPath + ".out") {}

OwnProcessPeer::~OwnProcessPeer() {
    std::remove(m_resultPath.c_str());
    std::remove(m_outputPath.c_str());
}

// The closure holds this, so the peer must outlive the returned side.
TimedSide OwnProcessPeer::Side() {
    return {[this] { Run(); }, nullptr, true};
}

void OwnProcessPeer::Run() {
    std::vector<std::string> words = {"/proc/self/exe", kOwnProcessArgument};
    words.insert(words.end(), m_arguments.begin(), m_arguments.end());
    words.push_back(m_resultPath);
    std::vector<char*> argv;
    // argv points into the strings, so words must not change from here until the spawn.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating drops the previous round's lines, which would otherwise be counted again.
    posix_spawn_file_actions_addopen(&actions, 1, m_outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Spawned, not forked: a fork would copy the benchmark's page tables into the peer's start.
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: there is a child to wait for only if the spawn succeeded, and status
    // means something only after the wait.
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        ReferenceRun::Fail("the own-process peer failed: " + words[2]);
    std::ifstream output(m_outputPath);
    std::string word;
    int spans = 0;
    while (output >> word) {
        double seconds = 0, processor = 0;
        if (word != "first" && word != "span")
            continue;
        output >> seconds >> processor;
        // Seconds stay 0 when the number is missing or unreadable; the count below then falls
        // short.
        if (seconds <= 0)
            break;
        if (word == "first") {
            m_span.first.push_back(seconds);
        } else {
            m_span.Add(seconds);
            m_span.bestProcessor = std::min(m_span.bestProcessor, processor);
        }
        ++spans;
    }
    if (spans != 1 + kWarmRunsPerRound)
        ReferenceRun::Fail("the own-process peer gave too few spans: " + words[2]);
}

int RunOwnProcessChild(const TimedSide& side, const std::function<void()>& save) {
    auto prepare = [&] {
        if (side.prepare)
            side.prepare();
    };
    // Printed after the runs, so that no output falls inside a span.
    std::vector<std::pair<double, double>> spans;
    for (int run = 0; run <= kWarmRunsPerRound; ++run) {
        prepare();
        // Read before the wall clock starts, so that its own cost stays outside the span.
        const double processor = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        side.work();
        spans.emplace_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ProcessCpuSeconds() - processor);
    }
    save();
    for (size_t run = 0; run < spans.size(); ++run)
        std::printf("%s %.9f %.9f\n", run == 0 ? "first" : "span", spans[run].first,
                    spans[run].second);
    // Run() accepts only exit code 0, and a normal exit flushes the printed spans to the file.
    return 0;
}

} // namespace bench
