// A user task: one contact sheet of 100 JPEG files of 12 megapixels, 10 by 10 cells of 200 by 150
// with gaps of 10 and margins of 5, no texts, the resampling filter linear, written as PNG; by
// the program's contact sheet job (this program started again with --sheet: the job's functions
// as the batch worker calls them, one thread) against ImageMagick's montage on one thread with
// the same filter and geometry. Neither side gives the JPEG decoder a size hint: both decode
// every picture whole. Both sides are whole processes and run in turn from the same start: the
// sources read into the page cache and no output file, outside the time. Each figure is the best
// of five with the range of all, by wall clock and by CPU time, with the one-minute load average
// before and after; the ratio is ours over montage's (below 1: we are faster).
//
// The sources are made once, into /tmp/orvx-contact-sheet-bench (or the folder given), from
// WritePhotoPpm's picture, landscape and portrait, each tinted a colour of its own, through
// cjpeg. Both sheets are checked: 2100 by 1600, and in every tile the picture's box and its mean
// colour within a small tolerance of montage's, so that a cell out of place or out of order fails.
//
// contact_sheet_bench [folder]
#include "BenchPicture.h"
#include "BenchTiming.h"
#include "ReferenceRun.h"

#include "core/AppServices.h"
#include "core/BandPool.h"
#include "core/TempStorage.h"
#include "editing/ContactSheet.h"
#include "platform/win32/WinFile.h"
#include "processing/Resample.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "contact_sheet_bench";
constexpr int kFiles = 100;
constexpr int kRuns = 5;
constexpr int kPhotoWidth = 4000;
constexpr int kPhotoHeight = 3000;
constexpr int kCellWidth = 200;
constexpr int kCellHeight = 150;
constexpr int kTileWidth = kCellWidth + 10; // montage's tile: the cell and its border of 5
constexpr int kTileHeight = kCellHeight + 10;
constexpr int kSheetWidth = 10 * kTileWidth;
constexpr int kSheetHeight = 10 * kTileHeight;
constexpr const char* kSheetName = "Contact Sheet.png";

[[noreturn]] void Fail(const std::string& what) {
    BenchFail(kProgram, what);
}

std::string SourceName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%03d.jpg", i);
    return name;
}

// Every tenth picture stands upright, so some cells hold a picture narrower than the cell.
bool Portrait(int i) {
    return i % 10 == 3 || i % 10 == 7;
}

// A colour of the file's own, far enough from every other's that a swapped cell shows.
void Tint(int i, int tint[3]) {
    tint[0] = (i % 5) * 50;
    tint[1] = (i / 5 % 5) * 50;
    tint[2] = (i / 25) * 60;
}

// The sources, unless the last of them is there already.
void MakeSources(const std::string& folder) {
    if (fs::exists(folder + "/" + SourceName(kFiles - 1)))
        return;
    fs::create_directories(folder);
    std::vector<char> photos[2];
    for (int upright = 0; upright < 2; ++upright) {
        const std::string ppm = folder + "/photo.ppm";
        bench::WritePhotoPpm(ppm, upright ? kPhotoHeight : kPhotoWidth,
                             upright ? kPhotoWidth : kPhotoHeight);
        std::ifstream in(ppm, std::ios::binary);
        photos[upright].assign(std::istreambuf_iterator<char>(in), {});
        fs::remove(ppm);
    }
    const size_t header = std::string("P6\n4000 3000\n255\n").size();
    for (int i = 0; i < kFiles; ++i) {
        std::vector<char> bytes = photos[Portrait(i) ? 1 : 0];
        int tint[3];
        Tint(i, tint);
        for (size_t at = header; at < bytes.size(); ++at) {
            const int level = static_cast<uint8_t>(bytes[at]);
            bytes[at] = static_cast<char>((level + tint[(at - header) % 3]) / 2);
        }
        const std::string target = folder + "/" + SourceName(i);
        const std::string command = "cjpeg -quality 90 -outfile '" + target + ".part'";
        FILE* pipe = ::popen(command.c_str(), "w");
        if (pipe == nullptr)
            Fail("cannot run cjpeg (libjpeg-turbo-progs)");
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), pipe) == bytes.size();
        if (::pclose(pipe) != 0 || !written)
            Fail("cjpeg failed for " + target);
        fs::rename(target + ".part", target);
    }
}

// Reads every source once, so that no run waits for the disk.
void ReadIntoPageCache(const std::vector<std::string>& sources) {
    std::vector<char> buffer(1 << 20);
    for (const std::string& source : sources) {
        FILE* file = std::fopen(source.c_str(), "rb");
        if (file == nullptr)
            Fail("cannot read " + source);
        while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
        }
        std::fclose(file);
    }
}

int32_t LinearFilter() {
    return RESAMPLE_LINEAR;
}

// The process the benchmark times: the program's start with its swap storage, then the job as
// the batch worker runs it over the files, its log kept beside the sheet. 0 when the log stayed
// empty and the sheet was written.
int SheetProcess(const std::string& outputFolder, int count, char** sources) {
    const char* tmp = std::getenv("TMPDIR");
    char swapPath[MAX_PATH];
    if (!GetTempFileName(tmp != nullptr ? tmp : "/tmp", "orvx", 0, swapPath))
        return 2;
    (void)DeleteFile(swapPath); // Create makes it anew, exclusively
    CTempStorage storage;
    if (!storage.Create(swapPath, 1))
        return 2;
    SetAppTempStorage(&storage);
    SetPagingSwitch(0);
    SetProcessorCountOverride(1); // montage runs on one thread too
    SetResampleFilterSource(LinearFilter);

    const std::string logPath = outputFolder + "/sheet.log";
    HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return 2;
    ContactSheetJob job;
    job.fileCount = count;
    job.output.extension = "png";
    job.output.existsMode = OUTPUT_OVERWRITE;
    job.rows = job.columns = 10;
    job.cellWidth = kCellWidth;
    job.cellHeight = kCellHeight;
    job.horizontalGap = job.verticalGap = 10;
    job.leftMargin = job.topMargin = job.rightMargin = job.bottomMargin = 5;
    job.sheetBackground = 0xFFFFFF;
    int failures = 0;
    for (int i = 0; i < count; ++i)
        if (PlaceContactThumbnail(outputFolder.c_str(), sources[i], &job, log) != 0)
            ++failures;
    FinishContactSheet(outputFolder.c_str(), &job, log);
    CloseHandle(log);
    SetAppTempStorage(nullptr);
    std::error_code error;
    if (failures != 0 || fs::file_size(logPath, error) != 0) {
        std::fprintf(stderr, "%s: %d failures; see %s\n", kProgram, failures, logPath.c_str());
        return 1;
    }
    fs::remove(logPath);
    return 0;
}

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* At(int x, int y) const { return &bytes[(size_t(y) * width + x) * 3]; }
};

// A written sheet as ImageMagick reads it, 8 bits a sample.
Rgb ReadSheet(const std::string& path) {
    const std::string command = "convert-im6.q16 '" + path + "' -depth 8 ppm:-";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        Fail("cannot run convert-im6.q16");
    Rgb picture;
    int maximum = 0;
    if (std::fscanf(pipe, "P6 %d %d %d", &picture.width, &picture.height, &maximum) != 3 ||
        maximum != 255 || std::fgetc(pipe) == EOF)
        Fail("cannot read " + path);
    picture.bytes.resize(size_t(picture.width) * picture.height * 3);
    const bool read =
        std::fread(picture.bytes.data(), 1, picture.bytes.size(), pipe) == picture.bytes.size();
    if (::pclose(pipe) != 0 || !read)
        Fail("cannot read " + path);
    return picture;
}

// The box of the pixels that are not the white background in a tile, and their mean colour.
struct TilePicture {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    double mean[3] = {};
};

TilePicture FindPicture(const Rgb& sheet, int tile) {
    TilePicture found;
    const int x0 = tile % 10 * kTileWidth;
    const int y0 = tile / 10 * kTileHeight;
    double sums[3] = {};
    int64_t pixels = 0;
    for (int y = y0; y < y0 + kTileHeight; ++y)
        for (int x = x0; x < x0 + kTileWidth; ++x) {
            const uint8_t* p = sheet.At(x, y);
            // The tinted pictures stay below 240 in at least one channel everywhere.
            if (p[0] >= 240 && p[1] >= 240 && p[2] >= 240)
                continue;
            found.left = std::min(found.left, x);
            found.top = std::min(found.top, y);
            found.right = std::max(found.right, x + 1);
            found.bottom = std::max(found.bottom, y + 1);
            for (int c = 0; c < 3; ++c)
                sums[c] += p[c];
            ++pixels;
        }
    for (int c = 0; c < 3; ++c)
        found.mean[c] = pixels > 0 ? sums[c] / double(pixels) : -1;
    return found;
}

// Both sheets of the right size, and every tile's picture where montage put it, in its colour.
void CheckSheets(const std::string& oursPath, const std::string& theirsPath) {
    const Rgb ours = ReadSheet(oursPath);
    const Rgb theirs = ReadSheet(theirsPath);
    for (const Rgb* sheet : {&ours, &theirs})
        if (sheet->width != kSheetWidth || sheet->height != kSheetHeight)
            Fail("a sheet of " + std::to_string(sheet->width) + " x " +
                 std::to_string(sheet->height) + " pixels");
    double largestMean = 0;
    int largestEdge = 0;
    for (int tile = 0; tile < kFiles; ++tile) {
        const TilePicture a = FindPicture(ours, tile);
        const TilePicture b = FindPicture(theirs, tile);
        if (a.right < 0 || b.right < 0)
            Fail("tile " + std::to_string(tile) + " is empty");
        const int edge = std::max({std::abs(a.left - b.left), std::abs(a.top - b.top),
                                   std::abs(a.right - b.right), std::abs(a.bottom - b.bottom)});
        largestEdge = std::max(largestEdge, edge);
        for (int c = 0; c < 3; ++c)
            largestMean = std::max(largestMean, std::abs(a.mean[c] - b.mean[c]));
        if (edge > 1 || largestMean > 3)
            Fail("tile " + std::to_string(tile) + ": ours [" + std::to_string(a.left) + "," +
                 std::to_string(a.top) + " " + std::to_string(a.right) + "," +
                 std::to_string(a.bottom) + "), montage's [" + std::to_string(b.left) + "," +
                 std::to_string(b.top) + " " + std::to_string(b.right) + "," +
                 std::to_string(b.bottom) + "), mean colours apart by " +
                 std::to_string(largestMean));
    }
    std::printf("checked: both sheets %d x %d; every picture's box within %d px of montage's, "
                "its mean colour within %.2f levels\n",
                kSheetWidth, kSheetHeight, largestEdge, largestMean);
}

struct Side {
    std::string name;
    std::string output;
    std::vector<std::string> command;
    bench::RunTimes samples;
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--sheet")
        return SheetProcess(argv[2], argc - 3, argv + 3);

    ReferenceRun run("contact-sheet"); // ImageMagick's policy without Debian's memory caps
    ::setenv("OMP_NUM_THREADS", "1", 1);
    const std::string folder = argc > 1 ? argv[1] : "/tmp/orvx-contact-sheet-bench";
    MakeSources(folder);
    std::vector<std::string> sources;
    for (int i = 0; i < kFiles; ++i)
        sources.push_back(folder + "/" + SourceName(i));

    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        Fail("no path of this program");
    self[length] = '\0';
    const std::string oursFolder = run.Folder() + "/ours";
    fs::create_directories(oursFolder);

    std::vector<Side> sides(2);
    sides[0].name = "Orvalix";
    sides[0].output = oursFolder + "/" + kSheetName;
    sides[0].command = {self, "--sheet", oursFolder};
    sides[1].name = "montage";
    sides[1].output = run.Folder() + "/montage.png";
    sides[1].command = {"montage-im6.q16", "-limit", "thread", "1",         "-filter",
                        "Triangle",        "-tile",  "10x10",  "-geometry", "200x150>+5+5"};
    for (const std::string& source : sources) {
        sides[0].command.push_back(source);
        sides[1].command.push_back(source);
    }
    sides[1].command.push_back(sides[1].output);

    const std::string loadBefore = bench::LoadNow();
    for (int pass = 0; pass < kRuns; ++pass)
        for (int turn = 0; turn < 2; ++turn) {
            // Each pass the other side goes first, so neither always runs in the other's wake.
            Side& side = sides[(pass + turn) % 2];
            fs::remove(side.output);
            ReadIntoPageCache(sources);
            if (!bench::TimeProcess(side.samples, side.command))
                Fail(side.name + " failed");
            if (!fs::exists(side.output))
                Fail(side.name + " wrote no sheet");
        }
    const std::string loadAfter = bench::LoadNow();

    std::printf("%d JPEG files of %d x %d (cjpeg -quality 90) to one PNG sheet of 10 x 10 cells "
                "of %d x %d, linear filter, one thread; whole processes in turn, best of %d "
                "(range); %s before, %s after\n",
                kFiles, kPhotoWidth, kPhotoHeight, kCellWidth, kCellHeight, kRuns,
                loadBefore.c_str(), loadAfter.c_str());
    const bench::RunTimes& ours = sides[0].samples;
    for (const Side& side : sides) {
        std::printf("%-8s %s  CPU %s", side.name.c_str(),
                    bench::RunTimes::Describe(side.samples.wall).c_str(),
                    bench::RunTimes::Describe(side.samples.cpu).c_str());
        if (&side.samples != &ours)
            std::printf("  ratio %.3f (CPU %.3f)", ours.BestWall() / side.samples.BestWall(),
                        ours.BestCpu() / side.samples.BestCpu());
        std::printf("\n");
    }
    CheckSheets(sides[0].output, sides[1].output);
    for (const Side& side : sides)
        fs::remove(side.output);
    fs::remove(oursFolder);
    return 0;
}
