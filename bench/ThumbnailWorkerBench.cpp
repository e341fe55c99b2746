// The thumbnail worker over a folder of camera-like JPEG files of 7 to 12 megapixels, each its own
// picture (MakeFolder), into the 96 x 96 box, filling an empty catalogue, against vipsthumbnail on
// the same files. Every side is a whole process (ours is this program started again with --worker),
// and every round runs each side once, in turn, from the same start: the sources read into the page
// cache before the first round, a new catalogue for ours and an emptied output folder for vips
// before each run, outside the time. The sides:
//   ours on one decode thread, and on one per processor (the worker's own thread besides);
//   vipsthumbnail given every file in one call, with VIPS_CONCURRENCY=1 and at its default
//   concurrency (a thread per processor);
//   as many vipsthumbnail processes side by side as there are processors, each given its share
//   of the files in one call at its default concurrency, as `parallel -j N -X vipsthumbnail`
//   runs them;
//   one vipsthumbnail per file, as many at once as there are processors, as plain
//   `parallel -j N vipsthumbnail` runs them (every start loads libvips again).
// Each figure is the best of five with the range of all, by wall clock and by CPU time (user
// and system of every process of the side), with the one-minute load average read before each
// run (the range of all and the load of the best run) and the most threads the side's processes
// held at once, sampled while they ran. Every run's output is checked: ours has a fitted
// thumbnail in its slot for every file, decoded each file once and holds one row per file;
// vips wrote one thumbnail of the fitted size per file. Afterwards our catalogues of one thread
// and of many are compared row by row (the same rows, the same JPEG bytes), our pixels are
// compared with vips' (PSNR), and a second pass takes every thumbnail from the catalogue.
//
// thumbnail_worker_bench [count] [folder]     (1000 files in /tmp/orvx-thumbnail-bench)
#include "BenchTiming.h"

#include "browser/Catalog.h"
#include "browser/ItemEnumerator.h"
#include "browser/ui/ThumbnailWorker.h"
#include "browser/ui/Thumbnails.h"
#include "core/AppServices.h"
#include "core/DibImage.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "formats/jpeg/JpegCodec.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/win32/WinDib.h"
#include "resources/ResourceIds.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kFitWidth = 96;
constexpr int kFitHeight = 72;

[[noreturn]] void Fail(const std::string& what) {
    BenchFail("thumbnail_worker_bench", what);
}

std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
    return name;
}

// A folder as a camera fills it: every file a picture of its own, of one of several sizes,
// with detail at every scale and grain, so that the decoder's work and the caches are those of
// real photographs (one smooth picture copied a thousand times would decode faster and compress
// smaller than any camera's files). Twenty pictures are made (ImageMagick's plasma, sharp edges
// from a swirl of it, and Gaussian grain), and each file is a lossless crop of one of them
// (jpegtran) at one of five sizes and its own place, some of them mirrored, so no two files
// hold the same pixels. Every size is 4:3, so every file fits the box at 96 x 72. Files already
// there are kept.
constexpr int kBases = 20;

// Runs the shell commands four at a time; fails on the first that fails.
void RunCommands(const std::vector<std::string>& commands) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (size_t i = next++; i < commands.size() && !failed; i = next++)
                if (std::system(commands[i].c_str()) != 0)
                    failed = true;
        });
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        Fail("cannot make the inputs");
}

void MakeFolder(const std::string& folder, int count) {
    fs::create_directories(folder);
    std::vector<int> missing;
    for (int i = 0; i < count; ++i)
        if (!fs::exists(folder + "/" + Name(i)))
            missing.push_back(i);
    if (missing.empty())
        return;
    std::printf("making %zu varied inputs in %s\n", missing.size(), folder.c_str());
    std::fflush(stdout);
    // Beside the folder, not in it: the worker would list a folder among the files.
    const std::string bases = folder + "-bases";
    fs::create_directories(bases);
    auto baseName = [&](int b) { return bases + "/base" + std::to_string(b) + ".jpg"; };
    std::vector<std::string> commands;
    for (int b = 0; b < kBases; ++b) {
        if (fs::exists(baseName(b)))
            continue;
        // Written beside its name and renamed, so that a stopped run leaves no half a picture.
        const std::string command =
            "convert-im6.q16 -seed " + std::to_string(11 + b) + " -size " + std::to_string(kWidth) +
            "x" + std::to_string(kHeight) + " plasma: \\( +clone -swirl " +
            std::to_string(60 + 20 * b) + " -threshold " + std::to_string(35 + b) +
            "% \\) -compose Overlay -composite -attenuate " + std::to_string(0.4 + 0.05 * (b % 5)) +
            " +noise Gaussian -quality " + std::to_string(85 + b % 10) + " -sampling-factor 2x2 '" +
            baseName(b) + ".part.jpg' && mv '" + baseName(b) + ".part.jpg' '" + baseName(b) + "'";
        commands.push_back(command);
    }
    RunCommands(commands);
    commands.clear();
    // Sizes of 64 k x 48 k: whole blocks of 16, exactly 4:3.
    const int steps[] = {62, 58, 54, 50, 46};
    for (int i : missing) {
        const int k = steps[i % 5];
        const int width = 64 * k, height = 48 * k;
        const int x = (i * 37) % (kWidth - width + 1) / 16 * 16;
        const int y = (i * 23) % (kHeight - height + 1) / 16 * 16;
        const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
        const std::string target = folder + "/" + Name(i);
        std::string command =
            "jpegtran -copy none -crop " + crop + " '" + baseName(i % kBases) + "'";
        if (i / kBases % 2 == 1)
            command += " | jpegtran -copy none -flip horizontal -trim";
        command += " > '" + target + ".part' && mv '" + target + ".part' '" + target + "'";
        commands.push_back(command);
    }
    RunCommands(commands);
}

void ReadOnce(const std::string& folder, int count) {
    std::vector<char> buffer(1 << 20);
    for (int i = 0; i < count; ++i)
        if (FILE* file = std::fopen((folder + "/" + Name(i)).c_str(), "rb")) {
            while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
            }
            std::fclose(file);
        }
}

double Load() {
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

int ProcessThreads(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

// A JPEG decoded into 24-bit rows, top row first, as red, green, blue.
bool DecodeRgb(CByteStream* stream, int* width, int* height, std::vector<uint8_t>& rgb) {
    CDibImage image(0, 0);
    image.pixelFormat = PIXEL_RGB;
    image.bitsPerChannel = 8;
    image.hasAlpha = 0;
    if (LoadJpegImage(&image, stream, nullptr) != 0)
        return false;
    *width = image.width;
    *height = image.rowCount;
    HGLOBAL dib = image.DetachDib();
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(header) + header->biSize;
    int64_t stride = ((int64_t{*width} * header->biBitCount + 31) / 32) * 4;
    int step = header->biBitCount / 8;
    rgb.clear();
    for (int y = 0; y < *height; ++y) {
        int stored = header->biHeight > 0 ? *height - 1 - y : y;
        for (int x = 0; x < *width; ++x) {
            const uint8_t* p = pixels + stored * stride + x * step;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
    return true;
}

bool DecodeFile(const std::string& path, int* width, int* height, std::vector<uint8_t>& rgb) {
    CFileByteStream stream;
    return stream.Open(path.c_str(), GENERIC_READ) && DecodeRgb(&stream, width, height, rgb);
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        squares += d * d;
    }
    double mse = squares / static_cast<double>(a.size());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

struct Pass {
    ThumbnailWorker worker;
    CItemEnumerator* source = nullptr;
    ~Pass() {
        CloseIconCacheFile(&worker);
        if (source != nullptr)
            source->Release();
    }
};

// One pass of the worker over the folder with the application's catalogue (if any), on a
// thread of the same priority as the peers' threads.
void RunWorker(Pass& pass, const std::string& folder) {
    pass.source = new CFolderItemEnumerator(folder.c_str(), 1, 0);
    pass.source->AddRef();
    const char* path = nullptr;
    int32_t nameOffset = 0;
    ItemFindData found = {};
    while (pass.source->Next(&path, &nameOffset, &found, nullptr) == S_OK) {
        std::string name = path + nameOffset;
        if (name != "." && name != "..")
            pass.worker.items.push_back(NewThumbnailItem(pass.source, path, nameOffset, found, 0));
    }
    pass.worker.pending = static_cast<int>(pass.worker.items.size());
    pass.worker.listingDone = true;
    if (!CreateIconCacheFile(&pass.worker, kThumbnailBoxSize, kThumbnailBoxSize))
        Fail("no cache file");
    std::thread thread([&] { ThumbnailWorkerProc(&pass.worker); });
    thread.join();
}

void PrepareProcess() {
    SetScreenBitsForTesting(24);
    // A new catalogue gets its default categories from the string table.
    SetAppStringSource([](uint32_t id) -> const char* {
        return id == IDS_DEFAULT_CATEGORY_NAMES ? "Family\nFriends\n" : nullptr;
    });
}

// Our side's process: the worker over the folder into a new catalogue, its output checked.
int WorkerProcess(const std::string& folder, const std::string& catalogPath, int threads) {
    PrepareProcess();
    SetThumbnailProcessorsForTesting(threads);
    sqlite3* catalog = nullptr;
    if (OpenCatalog(&catalog, catalogPath.c_str()) != 0)
        Fail("no catalogue");
    SetAppCatalog(catalog);
    int count = 0;
    {
        Pass pass;
        RunWorker(pass, folder);
        for (const auto& item : pass.worker.items)
            if (item->slot < 0 || item->width != kFitWidth || item->height != kFitHeight)
                Fail("no fitted thumbnail for " + item->path);
        count = static_cast<int>(pass.worker.items.size());
        if (pass.worker.decoded.load() != count)
            Fail("not every file was decoded once");
        if (pass.worker.decodeThreads.load() != threads)
            Fail("decoded on " + std::to_string(pass.worker.decodeThreads.load()) + " threads");
    }
    SetAppCatalog(nullptr);
    CloseCatalog(catalog);
    return count > 0 ? 0 : 1;
}

// One side of the comparison: the processes of one run, started together.
struct Side {
    std::string name;
    std::string threads; // how it was asked to run
    std::vector<std::vector<std::string>> processes;
    // How many of the processes run at once, the next started as one ends; 0: all together.
    size_t atOnce = 0;
    const char* vipsConcurrency = nullptr; // VIPS_CONCURRENCY for its processes, or unset
    std::function<void()> prepare;         // before each run, outside the time
    std::function<void()> check;           // after each run, outside the time
    bench::RunTimes samples;
    std::vector<double> loads;
    int mostThreads = 0;
    long mostRssKb = 0;
};

pid_t StartProcess(const Side& side, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0)
        Fail("cannot start " + arguments[0]);
    if (child == 0) {
        if (side.vipsConcurrency != nullptr)
            setenv("VIPS_CONCURRENCY", side.vipsConcurrency, 1);
        else
            unsetenv("VIPS_CONCURRENCY");
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Runs the side's processes (together, or atOnce at a time); wall time until the last one
// ends, CPU time of all of them, and the most threads they held at once.
void RunSide(Side& side) {
    side.loads.push_back(Load());
    std::vector<pid_t> children;
    const size_t atOnce = side.atOnce > 0 ? side.atOnce : side.processes.size();
    size_t started = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; started < std::min(atOnce, side.processes.size()); ++started)
        children.push_back(StartProcess(side, side.processes[started]));
    double cpu = 0;
    size_t running = children.size();
    while (running > 0) {
        int threads = 0;
        for (pid_t child : children)
            if (child > 0)
                threads += ProcessThreads(child);
        side.mostThreads = std::max(side.mostThreads, threads);
        for (pid_t& child : children) {
            if (child <= 0)
                continue;
            int status = 0;
            rusage usage{};
            pid_t done = wait4(child, &status, WNOHANG, &usage);
            if (done == 0)
                continue;
            if (done != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                Fail(side.name + " failed");
            cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
            side.mostRssKb = std::max(side.mostRssKb, usage.ru_maxrss);
            child = 0;
            --running;
            if (started < side.processes.size()) {
                child = StartProcess(side, side.processes[started++]);
                ++running;
            }
        }
        if (running > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    side.samples.wall.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    side.samples.cpu.push_back(cpu);
}

// The catalogue's file rows: count, and (with rows) each row with its JPEG's bytes.
std::vector<std::string> CatalogRows(const std::string& path, bool checkPictures) {
    sqlite3* catalog = nullptr;
    if (OpenCatalog(&catalog, path.c_str()) != 0)
        Fail("cannot read " + path);
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(catalog,
                           "SELECT ROWID, dir, name, type, data2, data3, thumbnail FROM "
                           "qzFileTable ORDER BY ROWID",
                           -1, &rows, nullptr) != SQLITE_OK)
        Fail("no rows in " + path);
    std::vector<std::string> result;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        std::string row;
        for (int column = 0; column < 6; ++column)
            row +=
                reinterpret_cast<const char*>(sqlite3_column_text(rows, column)) + std::string("|");
        auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(rows, 6));
        int length = sqlite3_column_bytes(rows, 6);
        row.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        if (checkPictures) {
            void* copy = std::malloc(static_cast<size_t>(length));
            std::memcpy(copy, bytes, static_cast<size_t>(length));
            CMemoryByteStream stream;
            stream.Attach(copy, length, GENERIC_READ, 1);
            int width = 0, height = 0;
            std::vector<uint8_t> rgb;
            if (!DecodeRgb(&stream, &width, &height, rgb) || width != kFitWidth ||
                height != kFitHeight)
                Fail("a stored thumbnail does not decode at its size");
        }
        result.push_back(std::move(row));
    }
    sqlite3_finalize(rows);
    CloseCatalog(catalog);
    return result;
}

std::string Describe(const std::vector<double>& loads, const bench::RunTimes& samples) {
    size_t best = static_cast<size_t>(std::min_element(samples.wall.begin(), samples.wall.end()) -
                                      samples.wall.begin());
    char text[96];
    std::snprintf(text, sizeof text, "load %.1f (%.1f-%.1f)", loads[best],
                  *std::min_element(loads.begin(), loads.end()),
                  *std::max_element(loads.begin(), loads.end()));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--worker")
        return WorkerProcess(argv[2], argv[3], std::atoi(argv[4]));

    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::string folder = argc > 2 ? argv[2] : "/tmp/orvx-thumbnail-bench";
    // Not "in": a folder made before the inputs were varied holds copies of one picture.
    std::string sources = folder + "/varied";
    std::string vipsOut = folder + "/vips";
    if (count < 1)
        Fail("no files to make");
    MakeFolder(sources, count);
    fs::create_directories(vipsOut);
    ReadOnce(sources, count);
    PrepareProcess();
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        Fail("no path of this program");
    self[length] = '\0';
    const int processors = GetThumbnailDecodeThreads();

    std::vector<std::string> files;
    for (int i = 0; i < count; ++i)
        files.push_back(sources + "/" + Name(i));
    auto vipsCall = [&](size_t first, size_t end) {
        std::vector<std::string> command = {"vipsthumbnail", "-s", "96x96", "-o",
                                            vipsOut + "/%s.jpg"};
        command.insert(command.end(), files.begin() + static_cast<std::ptrdiff_t>(first),
                       files.begin() + static_cast<std::ptrdiff_t>(end));
        return command;
    };
    auto emptyVips = [&] {
        for (const auto& entry : fs::directory_iterator(vipsOut))
            fs::remove(entry.path());
    };
    auto checkVips = [&] {
        for (int i = 0; i < count; ++i) {
            int width = 0, height = 0;
            std::vector<uint8_t> rgb;
            if (!DecodeFile(vipsOut + "/" + Name(i), &width, &height, rgb) || width != kFitWidth ||
                height != kFitHeight)
                Fail("vips made no fitted thumbnail of " + Name(i));
        }
    };
    auto catalogOf = [&](int threads) {
        return folder + "/catalog-" + std::to_string(threads) + ".dbf";
    };
    auto oursSide = [&](int threads) {
        Side side;
        side.name =
            "ours, " + std::to_string(threads) + " decode thread" + (threads > 1 ? "s" : "");
        side.threads = std::to_string(threads) + " decoding + the worker's";
        side.processes = {{self, "--worker", sources, catalogOf(threads), std::to_string(threads)}};
        side.prepare = [&, threads] { fs::remove(catalogOf(threads)); };
        side.check = [&, threads] {
            if (CatalogRows(catalogOf(threads), false).size() != static_cast<size_t>(count))
                Fail("the catalogue lacks rows");
        };
        return side;
    };

    std::vector<Side> sides;
    sides.push_back(oursSide(1));
    sides.push_back(oursSide(processors));
    {
        Side side;
        side.name = "vipsthumbnail, 1 thread";
        side.threads = "VIPS_CONCURRENCY=1";
        side.processes = {vipsCall(0, files.size())};
        side.vipsConcurrency = "1";
        side.prepare = emptyVips;
        side.check = checkVips;
        sides.push_back(std::move(side));
    }
    {
        Side side;
        side.name = "vipsthumbnail, default";
        side.threads = "default concurrency (" + std::to_string(processors) + ")";
        side.processes = {vipsCall(0, files.size())};
        side.prepare = emptyVips;
        side.check = checkVips;
        sides.push_back(std::move(side));
    }
    {
        Side side;
        side.name = "parallel -j" + std::to_string(processors) + " -X vipsthumbnail";
        side.threads = std::to_string(processors) + " processes at default concurrency";
        for (int p = 0; p < processors; ++p)
            side.processes.push_back(vipsCall(
                files.size() * static_cast<size_t>(p) / static_cast<size_t>(processors),
                files.size() * static_cast<size_t>(p + 1) / static_cast<size_t>(processors)));
        side.prepare = emptyVips;
        side.check = checkVips;
        sides.push_back(std::move(side));
    }
    {
        Side side;
        side.name = "parallel -j" + std::to_string(processors) + " vipsthumbnail";
        side.threads =
            "one process per file, " + std::to_string(processors) + " at once, default concurrency";
        for (size_t file = 0; file < files.size(); ++file)
            side.processes.push_back(vipsCall(file, file + 1));
        side.atOnce = static_cast<size_t>(processors);
        side.prepare = emptyVips;
        side.check = checkVips;
        sides.push_back(std::move(side));
    }

    for (int round = 0; round < kRounds; ++round)
        for (Side& side : sides) {
            side.prepare();
            RunSide(side);
            side.check();
        }

    // Ours on one thread and on many wrote the same catalogue, row for row.
    std::vector<std::string> oneRows = CatalogRows(catalogOf(1), true);
    if (oneRows != CatalogRows(catalogOf(processors), true))
        Fail("the catalogues of one and of many decode threads differ");

    // A second pass takes every thumbnail from the catalogue.
    sqlite3* filled = nullptr;
    if (OpenCatalog(&filled, catalogOf(processors).c_str()) != 0)
        Fail("cannot open the catalogue again");
    SetAppCatalog(filled);
    bench::RunTimes reuse;
    {
        Pass again;
        bench::TimeInProcess(reuse, [&] { RunWorker(again, sources); });
        if (again.worker.decoded.load() != 0)
            Fail("the second pass decoded files");
    }
    SetAppCatalog(nullptr);
    CloseCatalog(filled);

    // Our pixels as decoded, against vips' (the last run's files).
    Pass fresh;
    RunWorker(fresh, sources);
    double worst = 99;
    std::vector<uint8_t> slot(static_cast<size_t>(fresh.worker.slotBytes));
    for (const auto& item : fresh.worker.items) {
        std::string name = item->path.substr(static_cast<size_t>(item->nameOffset));
        int width = 0, height = 0;
        std::vector<uint8_t> theirs;
        if (!DecodeFile(vipsOut + "/" + name, &width, &height, theirs) || width != item->width ||
            height != item->height)
            Fail("vips' thumbnail of " + name + " differs in size");
        if (!ReadThumbnailSlot(&fresh.worker, item->slot, slot.data()))
            Fail("no slot");
        std::vector<uint8_t> mine;
        int64_t stride = ((int64_t{item->width} * 24 + 31) / 32) * 4;
        for (int y = 0; y < item->height; ++y)
            for (int x = 0; x < item->width; ++x) {
                const uint8_t* p = slot.data() + (item->height - 1 - y) * stride + x * 3;
                mine.insert(mine.end(), {p[2], p[1], p[0]});
            }
        worst = std::min(worst, Psnr(mine, theirs));
    }

    std::printf("thumbnails of %d JPEG files, each its own picture of 2944x2208 to 3968x2976, "
                "into 96x96 on %d processors; whole processes in turn, best of %d (range), load = "
                "one-minute average before the run\n",
                count, processors, kRounds);
    for (const Side& side : sides)
        std::printf("  %-30s wall %s  CPU %s  %s  threads: %s, at most %d seen; peak RSS %ld MB\n",
                    side.name.c_str(), bench::RunTimes::Describe(side.samples.wall).c_str(),
                    bench::RunTimes::Describe(side.samples.cpu).c_str(),
                    Describe(side.loads, side.samples).c_str(), side.threads.c_str(),
                    side.mostThreads, side.mostRssKb / 1024);
    const bench::RunTimes& one = sides[0].samples;
    const bench::RunTimes& many = sides[1].samples;
    std::printf("peer's time over ours (above 1: ours is faster), wall and CPU:\n");
    std::printf("  ours on 1 against vipsthumbnail on 1:            %.2f  %.2f\n",
                sides[2].samples.BestWall() / one.BestWall(),
                sides[2].samples.BestCpu() / one.BestCpu());
    for (size_t peer = 3; peer < sides.size(); ++peer)
        std::printf("  ours on %d against %-30s %.2f  %.2f\n", processors,
                    (sides[peer].name + ":").c_str(),
                    sides[peer].samples.BestWall() / many.BestWall(),
                    sides[peer].samples.BestCpu() / many.BestCpu());
    std::printf("  ours on %d against ours on 1 (speed-up):          %.2f\n", processors,
                one.BestWall() / many.BestWall());
    std::printf("the catalogues of 1 and %d decode threads: the same %zu rows\n", processors,
                oneRows.size());
    std::printf("second pass from the catalogue (in this process, %d threads): wall %s\n",
                processors, bench::RunTimes::Describe(reuse.wall).c_str());
    std::printf("lowest PSNR of ours against vips': %.1f dB\n", worst);
    // The two shrink the grain of these pictures with different kernels, which leaves 28 to
    // 29 dB between them at worst; another picture, or another crop of the same one, lies near
    // 13 dB.
    return worst >= 25 ? 0 : 1;
}
