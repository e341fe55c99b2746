// Editing a 6000 x 4000 RGB picture in the program's own frame (1920 x 1080, paging on, the
// program's own swap file), undo depth 16:
//  (a) ten commands (Invert and Mirror in turn), then ten Undo and ten Redo. Each Undo or Redo
//      brings one image back from the swap file and writes the one it replaces out to it; the
//      reference is plain pwrite of the picture's bytes plus pread of them again, of a file in
//      the same folder as the swap file. Also the resident growth over the ten commands, against
//      the current image and one row window.
//  (b) Auto levels from the command to the repainted view, against AdjustLevels alone with the
//      same levels record on the same picture.
// Every state after a command, an Undo or a Redo is checked by digest against the state the
// commands made; the reference's read-back against what it wrote; the command's result against
// AdjustLevels' own. Each time is the best of 5 runs with the spread (worst over best) beside it;
// a ratio is ours over the reference's (1.00 = the same speed). Auto levels is also given in
// processor time of the whole process (every thread counted), the steadier figure on a machine
// that others load; the load averages are printed with the results. Run under
// QT_QPA_PLATFORM=offscreen.
#include "BenchTiming.h"

#include "app/ui/ImagoroApp.h"
#include "app/ui/ImagoroDoc.h"
#include "app/ui/ImagoroView.h"
#include "app/ui/MainFrame.h"
#include "core/RasterImage.h"
#include "processing/ImageStatistics.h"
#include "processing/ToneAdjust.h"
#include "processing/Turns.h"
#include "resources/ResourceIds.h"

#include <QApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 5;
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

template <class Work, class Prepare>
WallAndCpu TimeWallAndCpu(int runs, Work work, Prepare prepare) {
    WallAndCpu timing;
    for (int run = 0; run < runs; ++run) {
        prepare();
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
    return timing;
}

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

// Something like a photograph: broad gradients, hard edges and grain, as a binary PPM.
void WritePicture(const std::string& ppm) {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    std::vector<char> row(kWidth * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28);
            const bool block = ((x / 300) + (y / 250)) % 3 == 0;
            row[x * 3] = static_cast<char>(x * 150 / kWidth + 30 + grain + (block ? 40 : 0));
            row[x * 3 + 1] = static_cast<char>(y * 140 / kHeight + 50 + grain);
            row[x * 3 + 2] = static_cast<char>((x + y) * 120 / (kWidth + kHeight) + 60 + grain);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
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

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A user of its own: settings, the private temporary folder (and swap file) and the
    // running-instance socket.
    char home[] = "/tmp/orvx-undo-bench-XXXXXX";
    if (::mkdtemp(home) == nullptr)
        Fail("no folder");
    for (const char* name : {"TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = std::string(home) + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        ::setenv(name, folder.c_str(), 1);
    }
    const std::string ppm = std::string(home) + "/picture.ppm";
    WritePicture(ppm);

    QApplication qt(argc, argv);
    CImagoroApp app;
    char name[] = "orvalix";
    char* arguments[] = {name, nullptr};
    app.m_argc = 1;
    app.m_argv = arguments;
    if (!app.InitInstance())
        Fail("the program did not start");
    app.m_settings.prefs.undoDepth = 16;
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    frame->MoveWindow(0, 0, kFrameWidth, kFrameHeight);
    QApplication::processEvents();
    if (app.OpenDocumentFile(ppm.c_str()) == nullptr)
        Fail("the program did not open the picture");
    if ((frame->GetViewMode() & FRAME_MODE_EDIT) == 0)
        Fail("the frame is not in edit mode");
    auto* document = dynamic_cast<CImagoroDoc*>(frame->GetActiveDocument());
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

    BenchTiming undo, redo;
    auto timeStep = [&](BenchTiming& timing, UINT id, size_t expected) {
        const auto start = std::chrono::steady_clock::now();
        command(id);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        timing.best = std::min(timing.best, seconds);
        timing.worst = std::max(timing.worst, seconds);
        if (ImageDigest(document->GetImage()) != states[expected])
            Fail("an Undo or Redo did not give the state the commands made");
    };
    for (int run = 0; run < kRuns; ++run) {
        for (int i = kSteps - 1; i >= 0; --i)
            timeStep(undo, ID_EDIT_UNDO, static_cast<size_t>(i));
        for (int i = 1; i <= kSteps; ++i)
            timeStep(redo, ID_EDIT_REDO, static_cast<size_t>(i));
    }

    // The reference: the picture's bytes written to a file of the swap file's folder and read
    // back, each run in full.
    std::vector<uint8_t> bytes(pictureBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    std::vector<uint8_t> back(pictureBytes);
    const std::string plainPath = std::string(home) + "/TMPDIR/plain.bin";
    const int plain = ::open(plainPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (plain < 0)
        Fail("no reference file");
    auto fullIo = [&](bool write, uint8_t* data) {
        size_t done = 0;
        while (done < pictureBytes) {
            const ssize_t n =
                write ? ::pwrite(plain, data + done, pictureBytes - done, static_cast<off_t>(done))
                      : ::pread(plain, data + done, pictureBytes - done, static_cast<off_t>(done));
            if (n <= 0)
                Fail("the reference file failed");
            done += static_cast<size_t>(n);
        }
    };
    const BenchTiming plainStep = TimeBestOf(
        kRuns * kSteps,
        [&] {
            fullIo(true, bytes.data());
            fullIo(false, back.data());
        },
        [] {});
    if (Digest(back.data(), back.size()) != Digest(bytes.data(), bytes.size()))
        Fail("the reference read back other bytes");
    ::close(plain);
    std::remove(plainPath.c_str());

    // (b) Auto levels from the command to the repainted view; each run from the opened picture.
    while (!document->m_undoStack.empty())
        command(ID_EDIT_UNDO);
    const uint64_t opened = ImageDigest(document->GetImage());
    if (opened != states[0])
        Fail("the undo stack did not lead back to the opened picture");
    const LevelsParams levels = AutoLevelsRecord(document->GetImage());
    const WallAndCpu autoLevels = TimeWallAndCpu(
        kRuns, [&] { command(ID_ADJUST_AUTO_LEVELS); },
        [&] {
            if (ImageDigest(document->GetImage()) != opened)
                command(ID_EDIT_UNDO);
            QApplication::processEvents();
        });
    const uint64_t commanded = ImageDigest(document->GetImage());
    command(ID_EDIT_UNDO);
    CRasterImage* source = document->GetImage();
    CRasterImage* result = nullptr;
    const WallAndCpu plainLevels = TimeWallAndCpu(
        kRuns,
        [&] {
            if (CopyImageLayout(result, source) != 0 ||
                result->Create(source->width, source->rowCount) == 0 ||
                AdjustLevels(result, source, &levels, nullptr) != 0)
                Fail("AdjustLevels failed");
        },
        [&] {
            delete result;
            result = source->NewPage(0);
        });
    if (ImageDigest(result) != commanded)
        Fail("the command's levels differ from AdjustLevels' own");
    delete result;

    RECT client;
    view()->GetClientRect(&client);
    std::printf("%d x %d RGB picture in a %d x %d frame (view %ld x %ld), undo depth 16, %.1f MiB "
                "of pixels\n",
                kWidth, kHeight, kFrameWidth, kFrameHeight, static_cast<long>(client.right),
                static_cast<long>(client.bottom), static_cast<double>(pictureBytes) / 1048576);
    Report("(a) one Undo", undo, plainStep);
    Report("(a) one Redo", redo, plainStep);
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
    std::system(("rm -rf " + std::string(home)).c_str());
    return 0;
}
