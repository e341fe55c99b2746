// Editing a 6000 x 4000 RGB picture in the program's own frame (1920 x 1080, paging on, the
// program's own swap file), undo depth 16:
//  (a) ten commands (Invert and Mirror in turn), then five rounds of ten Undo and ten Redo. An
//      Undo or Redo brings one image back from the swap file and puts the one it replaces out
//      there, which writes it only when it changed since it was last read; it ends with the view
//      repainted. The reference is plain pwrite of the picture's bytes plus pread of them again
//      at one image-sized place of a file in the swap file's folder, a file as large as the swap
//      file and kept, as the swap file is kept, for every run. Each Undo or Redo is followed by
//      one run of the reference, so that the load of the machine and the page cache fall on both
//      sides alike; every run's time is kept, and the best, the median and the worst are printed.
//      The view's update alone (the repaint an Undo ends with) is timed in the same turns. The
//      first Undo after the commands also writes the last command's result out for the first
//      time; it is given on its own and left out of the rest. Also the resident growth over the
//      ten commands, against the current image and one row window.
//  (b) Auto levels from the command to the repainted view, against AdjustLevels alone with the
//      same levels record on the same picture (the destination made and filled), the two taking
//      turns, nine rounds, each from the opened picture; the best of each with its spread.
// Every state after a command, an Undo or a Redo is checked by digest against the state the
// commands made; every reference read-back against what that run wrote; the command's result
// against AdjustLevels' own. A ratio is ours over the reference's (1.00 = the same speed).
// Processor times are of the whole process (every thread counted), the steadier figures on a
// machine that others load; the load averages are printed with the results. Run under
// QT_QPA_PLATFORM=offscreen.
#include "BenchPicture.h"
#include "BenchTiming.h"

#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/ImagoroView.h"
#include "app/ui/MainFrame.h"
#include "bench/BenchProgram.h"
#include "core/AppServices.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "processing/ImageStatistics.h"
#include "processing/ToneAdjust.h"
#include "processing/Turns.h"
#include "resources/ResourceIds.h"

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kWidth = bench::kWidth;
constexpr int kHeight = bench::kHeight;
constexpr int kRuns = 5;
// Rounds of (b): its two sides are quick, and more turns steady the best of each.
constexpr int kLevelsRuns = 9;
constexpr int kSteps = 10;
constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

[[noreturn]] void Fail(const std::string& what) {
    BenchFail("edit_undo_bench", what);
}

// Wall-clock and process processor time of the same runs.
struct WallAndCpu {
    BenchTiming wall;
    BenchTiming cpu;
};

// One timed run of work, taken into the timing's best and worst.
template <class Work> void TimeOnce(WallAndCpu& timing, Work work) {
    const double cpuStart = bench::ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = bench::ProcessCpuSeconds() - cpuStart;
    timing.wall.best = std::min(timing.wall.best, wall);
    timing.wall.worst = std::max(timing.wall.worst, wall);
    timing.cpu.best = std::min(timing.cpu.best, cpu);
    timing.cpu.worst = std::max(timing.cpu.worst, cpu);
}

// Every run's time, for the best, the median and the worst.
struct AllRuns {
    std::vector<double> seconds;

    void Add(double run) { seconds.push_back(run); }
    double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double Worst() const { return *std::max_element(seconds.begin(), seconds.end()); }
    double Median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    // "best 9.8 ms, median 10.4 ms, worst 13.7 ms (+40 %), 50 runs"
    std::string Describe() const {
        char text[128];
        std::snprintf(text, sizeof text,
                      "best %6.2f ms, median %6.2f ms, worst %6.2f ms (+%.0f %%)", Best() * 1e3,
                      Median() * 1e3, Worst() * 1e3, (Worst() - Best()) / Best() * 100);
        return text;
    }
};

// The wall-clock and processor times of the same runs.
struct TimedRuns {
    AllRuns wall;
    AllRuns cpu;

    template <class Work> void Time(Work work) {
        const double cpuStart = bench::ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        wall.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.Add(bench::ProcessCpuSeconds() - cpuStart);
    }
};

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

void Report(const char* name, const BenchTiming& ours, const BenchTiming& reference) {
    std::printf("%-36s ours %7.1f ms (spread %.2f)  reference %7.1f ms (spread %.2f)  ratio %.2f\n",
                name, ours.best * 1e3, ours.worst / ours.best, reference.best * 1e3,
                reference.worst / reference.best, ours.best / reference.best);
}

// One side of (a) against the reference, by wall clock and by processor time.
void ReportRuns(const char* name, const TimedRuns& ours, const TimedRuns& reference) {
    std::printf("%s (%zu runs)\n", name, ours.wall.seconds.size());
    std::printf("  wall       ours %s\n", ours.wall.Describe().c_str());
    std::printf("             reference %s\n", reference.wall.Describe().c_str());
    std::printf("             ratio of the best %.2f, of the medians %.2f\n",
                ours.wall.Best() / reference.wall.Best(),
                ours.wall.Median() / reference.wall.Median());
    std::printf("  processor  ours %s\n", ours.cpu.Describe().c_str());
    std::printf("             reference %s\n", reference.cpu.Describe().c_str());
    std::printf("             ratio of the best %.2f, of the medians %.2f\n",
                ours.cpu.Best() / reference.cpu.Best(), ours.cpu.Median() / reference.cpu.Median());
}

uint64_t Digest(const uint8_t* bytes, size_t count, uint64_t hash = 1469598103934665603ull) {
    for (size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// The pixels of every row (not the padding), row after row.
uint64_t ImageDigest(CRasterImage* image) {
    uint64_t hash = 1469598103934665603ull;
    const size_t rowBytes = static_cast<size_t>(image->width) * 3;
    for (int32_t y = 0; y < image->rowCount; ++y) {
        int32_t count = 1;
        uint8_t** rows = image->LockRows(y, &count, ROWLOCK_LOAD);
        if (rows == nullptr)
            Fail("a row of the document's image cannot be read");
        hash = Digest(rows[0], rowBytes, hash);
    }
    return hash;
}

int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(field));
    return -1;
}

// The levels record of the auto-levels command for an RGB image.
LevelsParams AutoLevelsRecord(CRasterImage* image) {
    std::vector<int32_t> histogram(4 * 256, 0);
    if (ComputeHistogram(histogram.data(), image, 0, nullptr) != 0)
        Fail("no histogram");
    const int64_t cutoff = AutoLevelCutoff(image->width, image->rowCount, 5);
    LevelsParams levels = {};
    for (LevelsCurve& curve : levels.curves)
        curve = {0, 255, 1.0f, 0, 255};
    for (int c = 1; c <= 3; ++c)
        FindAutoLevelRange(&levels.curves[c].inputLow, &levels.curves[c].inputHigh, cutoff,
                           histogram.data() + (3 - c) * 256, 8);
    return levels;
}

// The reference of (a): a file beside the swap file, as large as the swap file and written
// through once before the first run, as the commands wrote the swap file; each run writes the
// picture's bytes at the next image-sized place of it and reads them back.
class PlainReference {
public:
    PlainReference(const std::string& path, int64_t fileBytes, size_t pictureBytes)
        : m_path(path), m_pictureBytes(pictureBytes), m_bytes(pictureBytes), m_back(pictureBytes) {
        for (size_t i = 0; i < m_bytes.size(); ++i)
            m_bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
        m_places = std::max<int64_t>(1, fileBytes / static_cast<int64_t>(pictureBytes));
        m_file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (m_file < 0)
            Fail("no reference file");
        for (int64_t place = 0; place < m_places; ++place)
            Io(true, m_bytes.data(), place);
    }
    ~PlainReference() {
        ::close(m_file);
        std::remove(m_path.c_str());
    }
    PlainReference(const PlainReference&) = delete;
    PlainReference& operator=(const PlainReference&) = delete;

    // One run, timed into runs; what it read back is checked outside the time.
    void Run(TimedRuns& runs) {
        const int64_t place = m_run % m_places;
        // Each run writes other bytes than the run before, so a read that missed the write shows.
        std::memcpy(m_bytes.data(), &m_run, sizeof m_run);
        ++m_run;
        runs.Time([&] {
            Io(true, m_bytes.data(), place);
            Io(false, m_back.data(), place);
        });
        if (std::memcmp(m_back.data(), m_bytes.data(), m_pictureBytes) != 0)
            Fail("the reference read back other bytes than it wrote");
    }

private:
    void Io(bool write, uint8_t* data, int64_t place) {
        const off_t base = static_cast<off_t>(place * static_cast<int64_t>(m_pictureBytes));
        size_t done = 0;
        while (done < m_pictureBytes) {
            const ssize_t n =
                write ? ::pwrite(m_file, data + done, m_pictureBytes - done, base + done)
                      : ::pread(m_file, data + done, m_pictureBytes - done, base + done);
            if (n <= 0)
                Fail("the reference file failed");
            done += static_cast<size_t>(n);
        }
    }

    std::string m_path;
    size_t m_pictureBytes;
    std::vector<uint8_t> m_bytes;
    std::vector<uint8_t> m_back;
    int64_t m_places = 1;
    int64_t m_run = 0;
    int m_file = -1;
};

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A user of its own: settings, the private temporary folder (and swap file) and the
    // running-instance socket.
    const std::string home = bench::MakeBenchUser("orvx-undo-bench");
    const std::string ppm = home + "/picture.ppm";
    bench::WritePhotoPpm(ppm, kWidth, kHeight);

    QApplication qt(argc, argv);
    CImagoroApp app;
    if (!bench::StartProgram(app))
        Fail("the program did not start");
    app.m_settings.prefs.undoDepth = 16;
    auto* frame = GetMainFrame();
    frame->MoveWindow(0, 0, kFrameWidth, kFrameHeight);
    QApplication::processEvents();
    if (app.OpenDocumentFile(ppm.c_str()) == nullptr)
        Fail("the program did not open the picture");
    if ((frame->GetViewMode() & FRAME_MODE_EDIT) == 0)
        Fail("the frame is not in edit mode");
    auto* document = frame->GetActiveImageDocument();
    auto view = [&] { return dynamic_cast<CImagoroView*>(frame->GetActiveView()); };
    auto command = [&](UINT id) {
        frame->SendMessage(WM_COMMAND, id);
        view()->UpdateWindow();
    };
    PrintLoad("at the start");
    const size_t pictureBytes = static_cast<size_t>(kWidth) * kHeight * 3;
    const int64_t rowWindowKiB =
        static_cast<int64_t>(document->GetImage()->windowCapacity) * kWidth * 3 / 1024;

    // (a) The ten commands, with the digest of every state.
    std::vector<uint64_t> states = {ImageDigest(document->GetImage())};
    const int64_t residentBefore = StatusKiB("VmRSS:");
    for (int i = 0; i < kSteps; ++i) {
        command(i % 2 == 0 ? ID_ADJUST_INVERT : ID_IMAGE_MIRROR);
        states.push_back(ImageDigest(document->GetImage()));
        if (states.back() == states[states.size() - 2])
            Fail("a command left the picture as it was");
    }
    const int64_t residentAfter = StatusKiB("VmRSS:");
    if (document->m_undoStack.size() != kSteps)
        Fail("the undo stack does not hold ten steps");

    TimedRuns undo, redo, viewUpdate, plainForUndo, plainForRedo;
    double firstUndo = 0;
    int64_t swapBytes = 0;
    {
        // The reference lives in the swap file's folder, as large as the swap file is now; it goes
        // before (b).
        CTempStorage* swap = GetAppTempStorage();
        if (swap == nullptr || swap->file == nullptr)
            Fail("the program has no swap file");
        std::string swapFolder = swap->path;
        swapFolder.erase(swapFolder.rfind('/'));
        {
            CriticalSectionLock guard(&swap->lock);
            swapBytes = swap->usedEnd;
        }
        PlainReference reference(swapFolder + "/plain.bin", swapBytes, pictureBytes);
        auto timeStep = [&](TimedRuns* timing, UINT id, size_t expected, TimedRuns* plain) {
            TimedRuns step;
            step.Time([&] { command(id); });
            if (ImageDigest(document->GetImage()) != states[expected])
                Fail("an Undo or Redo did not give the state the commands made");
            if (timing == nullptr) {
                firstUndo = step.wall.seconds[0];
                return;
            }
            timing->wall.Add(step.wall.seconds[0]);
            timing->cpu.Add(step.cpu.seconds[0]);
            reference.Run(*plain);
            // The repaint that ends the step, on its own.
            viewUpdate.Time([&] {
                document->UpdateAllViews(nullptr, 0, nullptr);
                view()->UpdateWindow();
            });
        };
        for (int run = 0; run < kRuns; ++run) {
            for (int i = kSteps - 1; i >= 0; --i)
                timeStep(run == 0 && i == kSteps - 1 ? nullptr : &undo, ID_EDIT_UNDO,
                         static_cast<size_t>(i), &plainForUndo);
            for (int i = 1; i <= kSteps; ++i)
                timeStep(&redo, ID_EDIT_REDO, static_cast<size_t>(i), &plainForRedo);
        }
    }

    // (b) Auto levels from the command to the repainted view; each run from the opened picture.
    while (!document->m_undoStack.empty())
        command(ID_EDIT_UNDO);
    const uint64_t opened = ImageDigest(document->GetImage());
    if (opened != states[0])
        Fail("the undo stack did not lead back to the opened picture");
    const LevelsParams levels = AutoLevelsRecord(document->GetImage());
    // The command and the reference take turns, a round each, so that a change in the
    // machine's speed falls on both; each starts from the opened picture, with the image of
    // the other's last run freed.
    WallAndCpu autoLevels, plainLevels;
    CRasterImage* result = nullptr;
    uint64_t commanded = 0;
    for (int run = 0; run < kLevelsRuns; ++run) {
        QApplication::processEvents();
        TimeOnce(autoLevels, [&] { command(ID_ADJUST_AUTO_LEVELS); });
        const uint64_t digest = ImageDigest(document->GetImage());
        if (run > 0 && digest != commanded)
            Fail("auto levels gave another picture than the first time");
        commanded = digest;
        command(ID_EDIT_UNDO);
        CRasterImage* source = document->GetImage();
        if (ImageDigest(source) != opened)
            Fail("Undo did not bring the opened picture back");
        QApplication::processEvents();
        result = source->NewPage(0);
        TimeOnce(plainLevels, [&] {
            if (CopyImageLayout(result, source) != 0 ||
                result->Create(source->width, source->rowCount) == 0 ||
                AdjustLevels(result, source, &levels, nullptr) != 0)
                Fail("AdjustLevels failed");
        });
        if (ImageDigest(result) != commanded)
            Fail("the command's levels differ from AdjustLevels' own");
        delete result;
        result = nullptr;
    }

    RECT client;
    view()->GetClientRect(&client);
    std::printf("%d x %d RGB picture in a %d x %d frame (view %ld x %ld), undo depth 16, %.1f MiB "
                "of pixels; swap file %.1f MiB\n",
                kWidth, kHeight, kFrameWidth, kFrameHeight, static_cast<long>(client.right),
                static_cast<long>(client.bottom), static_cast<double>(pictureBytes) / 1048576,
                static_cast<double>(swapBytes) / 1048576);
    ReportRuns("(a) one Undo, against pwrite + pread", undo, plainForUndo);
    ReportRuns("(a) one Redo, against pwrite + pread", redo, plainForRedo);
    std::printf("(a) the view's update an Undo or Redo ends with, alone (%zu runs):\n"
                "  wall       %s\n  processor  %s\n",
                viewUpdate.wall.seconds.size(), viewUpdate.wall.Describe().c_str(),
                viewUpdate.cpu.Describe().c_str());
    // What the swap file's part of a step costs, from the medians: the step less its repaint.
    for (const auto& [name, step, plain] :
         {std::tuple{"Undo", &undo, &plainForUndo}, std::tuple{"Redo", &redo, &plainForRedo}})
        std::printf("(a) one %s less the view's update, medians: %.2f ms, ratio to the reference's "
                    "median %.2f\n",
                    name, (step->wall.Median() - viewUpdate.wall.Median()) * 1e3,
                    (step->wall.Median() - viewUpdate.wall.Median()) / plain->wall.Median());
    std::printf("(a) the first Undo after the commands, which also writes the last result out: "
                "%.1f ms\n",
                firstUndo * 1e3);
    std::printf("(a) resident growth over the ten commands: %.1f MiB; the current image and one "
                "row window: %.1f MiB\n",
                static_cast<double>(residentAfter - residentBefore) / 1024,
                static_cast<double>(pictureBytes) / 1048576 +
                    static_cast<double>(rowWindowKiB) / 1024);
    Report("(b) auto levels to repaint", autoLevels.wall, plainLevels.wall);
    Report("(b) the same, processor time", autoLevels.cpu, plainLevels.cpu);
    PrintLoad("at the end");

    frame->SendMessage(WM_CLOSE);
    app.ExitInstance();
    std::filesystem::remove_all(home);
    return 0;
}
