// The batch conversion's job over 200 JPEG files of 12 megapixels: each resized to 50 % with the
// linear filter and saved as JPEG at quality 85, against mogrify and vips resize, as a user
// converts a folder with each. Every side is timed as whole processes, from the start of the
// first to the end of the last:
// - ours: this program started again with --job, one process for all the files, as the
//   conversion sheet's job runs them: its start (the swap storage and the settings a program's
//   start makes), the sheet's load, pipeline and writer on its one thread, and its exit;
// - mogrify: one process for all the files (ImageMagick on one thread, its Triangle filter);
// - vips resize: one process per file, one after the other (one thread, its linear kernel),
//   as its command line takes one file a call; its figure is the sum of the processes' times;
// - libvips in one process: this program started again with --vips-job, making the command
//   line's calls (the file opened for sequential reading, vips_resize with the linear kernel,
//   the JPEG written at the quality) for every file in one process on one thread. A vips process
//   per file spends much of its time starting (libvips' start, its modules and its thread pool),
//   which a program that converts a folder pays once: this line is libvips' own speed at the
//   work, the line above its speed as a user's shell loop runs it.
//
// The inputs are made once and kept (the folder given, else /tmp/orvx-batch-bench) and read into
// the page cache before the first round. Every round runs each side once, in turn, from the same
// start: an emptied output folder in memory (/dev/shm when there is one), made outside the time.
// Each figure is the best of five with the spread of all, by wall clock and by processor time
// (every side: its processes'), with the one-minute load average read before each run beside it
// (that of the best run and the range). The outputs of the last round are checked: every side
// wrote every file at 2000 x 1500 (identify), and ours and both vips sides' pixels are compared
// with ImageMagick's, file by file (PSNR of the decoded RGB samples).
//
// batch_convert_bench [folder [files [rounds]]]     (200 files, 5 rounds, /tmp/orvx-batch-bench)
#include "BenchPicture.h"
#include "BenchTiming.h"
#include "ReferenceRun.h"

#include "core/AppServices.h"
#include "core/StringList.h"
#include "editing/BatchLoad.h"
#include "editing/BatchProcess.h"
#include "editing/WizardJob.h"
#include "formats/SaveOptions.h"
#include "processing/Resample.h"

#include <jpeglib.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::RunTimes;

// The task's size; the command line may ask for fewer files and rounds on a machine too busy to
// run it whole.
int g_files = 200;
int g_rounds = 5;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kQuality = 85;
// Below these the outputs are not the same picture: ours and ImageMagick's use the same
// triangle filter, libvips places its samples a little differently.
constexpr double kOursMinimumPsnr = 40;
constexpr double kVipsMinimumPsnr = 30;

[[noreturn]] void Fail(const std::string& what) {
    ReferenceRun::Fail("batch_convert_bench: " + what);
}

std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
    return name;
}

// Something like photographs, each file its own: one picture with broad gradients, blocks and
// grain, rolled by a different offset for each file. Files already there are kept.
void MakeInputs(const std::string& folder) {
    fs::create_directories(folder);
    const std::string base = folder + "/base.ppm";
    std::vector<int> missing;
    for (int i = 0; i < g_files; ++i)
        if (!fs::exists(folder + "/" + Name(i)))
            missing.push_back(i);
    if (missing.empty())
        return;
    std::printf("making %zu inputs in %s\n", missing.size(), folder.c_str());
    std::fflush(stdout);
    bench::WritePhotoPpm(base, kWidth, kHeight);
    // One ImageMagick process writes a batch of them from one decoded picture.
    for (size_t first = 0; first < missing.size(); first += 25) {
        std::string command = "convert-im6.q16 '" + base + "'";
        for (size_t k = first; k < std::min(missing.size(), first + 25); ++k) {
            const int i = missing[k];
            command += " \\( +clone -roll +" + std::to_string(i * 37 % kWidth) + "+" +
                       std::to_string(i * 23 % kHeight) +
                       " -sampling-factor 2x2 -quality 90 -write '" + folder + "/" + Name(i) +
                       "' +delete \\)";
        }
        command += " null:";
        ReferenceRun::Run(command);
    }
    fs::remove(base);
}

void ReadIntoCache(const std::string& folder) {
    std::vector<char> buffer(1 << 20);
    for (int i = 0; i < g_files; ++i) {
        FILE* file = std::fopen((folder + "/" + Name(i)).c_str(), "rb");
        if (file == nullptr)
            Fail("cannot read " + Name(i));
        while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
        }
        std::fclose(file);
    }
}

void EmptyFolder(const std::string& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

int32_t LinearFilter() {
    return RESAMPLE_LINEAR;
}

// The conversion as the sheet hands it to its worker: the listed files of the source folder,
// resized and written as JPEG files into the output folder.
void ConvertOurs(const std::string& source, const std::string& output) {
    BatchProcessSettings settings;
    settings.resizeOn = 1;
    settings.width = settings.height = 50;
    settings.widthInPercent = settings.heightInPercent = 1;
    settings.keepProportions = 1;
    static const JpegSaveOptions jpegOptions = {7, kQuality, 0};
    ConvertJobParams params{};
    params.output.extension = "jpg";
    params.output.saveOptions = &jpegOptions;
    if (BuildBatchSteps(&settings, &params.steps, &params.stepCount) != 0)
        Fail("no steps");
    LoadContext context;
    context.metadata = 1; // as the sheet asks for JPEG outputs
    context.imageFunction = RunBatchPipeline;
    context.parameters = &params;

    StringList files;
    StringList folders;
    files.Init(8192, 256);
    folders.Init(64, 4);
    for (int i = 0; i < g_files; ++i)
        if (files.Insert(-1, Name(i).c_str()) < 0)
            Fail("no memory for the file list");
    std::string outputFolder;
    const std::string logPath = output + ".log";
    WizardJob job;
    job.sourceFolder = source.c_str();
    job.files = &files;
    job.folders = &folders;
    job.outputRoot = output.c_str();
    job.outputFolder = &outputFolder;
    job.fileFunction = LoadAndDispatch;
    job.context = &context;
    job.endFunction = FinishLoadJob;
    job.continueOnFailure = 1;
    job.logPath = logPath.c_str();
    (void)BatchWorkerProc(&job); // the outcome is the failed flag and the log
    FreeBatchSteps(params.steps, params.stepCount);
    if (job.failed)
        Fail("the job failed; see " + logPath);
    std::remove(logPath.c_str());
}

std::vector<std::string> MogrifyCommand(const std::string& source, const std::string& output) {
    std::vector<std::string> argv = {
        "mogrify-im6.q16", "-limit",  "thread", "1",        "-filter",
        "Triangle",        "-resize", "50%",    "-quality", std::to_string(kQuality),
        "-path",           output};
    for (int i = 0; i < g_files; ++i)
        argv.push_back(source + "/" + Name(i));
    return argv;
}

// One vips process per file, one after the other; the times of all of them as one run.
void ConvertVips(RunTimes& samples, const std::string& source, const std::string& output) {
    RunTimes files;
    for (int i = 0; i < g_files; ++i)
        if (!bench::TimeProcess(files,
                                {"vips", "resize", source + "/" + Name(i),
                                 output + "/" + Name(i) + "[Q=" + std::to_string(kQuality) + "]",
                                 "0.5", "--kernel", "linear"}))
            Fail("vips resize failed on " + Name(i));
    double wall = 0;
    double cpu = 0;
    for (size_t i = 0; i < files.wall.size(); ++i) {
        wall += files.wall[i];
        cpu += files.cpu[i];
    }
    samples.wall.push_back(wall);
    samples.cpu.push_back(cpu);
}

// libvips' side in one process: the calls of `vips resize in out[Q=85] 0.5 --kernel linear` for
// every file, on one thread (VIPS_CONCURRENCY=1 from the set-up) and without the operation
// cache, which files met once cannot use.
int VipsJobProcess(const char* argv0, const std::string& source, const std::string& output) {
    if (VIPS_INIT(argv0) != 0)
        Fail("libvips does not start");
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    const std::string options = "[Q=" + std::to_string(kQuality) + "]";
    for (int i = 0; i < g_files; ++i) {
        VipsImage* in = vips_image_new_from_file((source + "/" + Name(i)).c_str(), "access",
                                                 VIPS_ACCESS_SEQUENTIAL, nullptr);
        VipsImage* out = nullptr;
        const bool failed =
            in == nullptr ||
            vips_resize(in, &out, 0.5, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0 ||
            vips_image_write_to_file(out, (output + "/" + Name(i) + options).c_str(), nullptr) != 0;
        if (out != nullptr)
            g_object_unref(out);
        if (in != nullptr)
            g_object_unref(in);
        if (failed)
            Fail("libvips failed on " + Name(i) + ": " + vips_error_buffer());
    }
    vips_shutdown();
    return 0;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The file's samples as 8-bit RGB by libjpeg itself, so that the check leans on no decoder of
// ours; false when it cannot be read.
bool DecodeRgb(const std::string& path, int* width, int* height, std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);
    };
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    const size_t stride = size_t(info.output_width) * 3;
    rgb.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
    }
    const double mse = squares / double(a.size());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// Every side wrote every file at half the size.
void CheckSizes(const std::map<std::string, std::string>& outputs) {
    std::string command = "identify-im6.q16 -format '%d %f %w %h\\n'";
    for (const auto& [side, folder] : outputs)
        command += " '" + folder + "'/*.jpg";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        Fail("cannot run identify");
    std::map<std::string, int> counts;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string folder, name;
        int width = 0, height = 0;
        fields >> folder >> name >> width >> height;
        if (width != kWidth / 2 || height != kHeight / 2)
            Fail(folder + "/" + name + " is " + std::to_string(width) + " x " +
                 std::to_string(height));
        ++counts[folder];
    }
    if (::pclose(pipe) != 0)
        Fail("identify failed");
    for (const auto& [side, folder] : outputs)
        if (counts[folder] != g_files)
            Fail(side + " wrote " + std::to_string(counts[folder]) + " files");
}

// The lowest and the mean PSNR of a side's files against ImageMagick's.
void CheckPixels(const std::string& side, const std::string& folder,
                 const std::string& magickFolder, double minimum) {
    double lowest = 1e9;
    double sum = 0;
    std::vector<uint8_t> ours, theirs;
    for (int i = 0; i < g_files; ++i) {
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        if (!DecodeRgb(folder + "/" + Name(i), &w1, &h1, ours) ||
            !DecodeRgb(magickFolder + "/" + Name(i), &w2, &h2, theirs))
            Fail("cannot decode " + Name(i));
        if (w1 != w2 || h1 != h2)
            Fail(side + ": " + Name(i) + " differs in size from ImageMagick's");
        const double psnr = Psnr(ours, theirs);
        lowest = std::min(lowest, psnr);
        sum += psnr;
    }
    std::printf("%-12s PSNR against ImageMagick: lowest %.1f dB, mean %.1f dB\n", side.c_str(),
                lowest, sum / g_files);
    if (lowest < minimum)
        Fail(side + ": a file lies below " + std::to_string(minimum) + " dB");
}

struct Side {
    std::string name;
    std::string output;
    RunTimes times;
    std::vector<double> loads;
};

void Show(const Side& side, const Side& ours) {
    const size_t best = static_cast<size_t>(
        std::min_element(side.times.wall.begin(), side.times.wall.end()) - side.times.wall.begin());
    const auto [low, high] = std::minmax_element(side.loads.begin(), side.loads.end());
    std::printf("%-12s wall %s  processor %s  load %.2f (%.2f-%.2f)", side.name.c_str(),
                RunTimes::Describe(side.times.wall).c_str(),
                RunTimes::Describe(side.times.cpu).c_str(), side.loads[best], *low, *high);
    if (&side != &ours)
        std::printf("  ours over it: wall %.2fx, processor %.2fx",
                    ours.times.BestWall() / side.times.BestWall(),
                    ours.times.BestCpu() / side.times.BestCpu());
    std::printf("\n");
}

double LoadAverage() {
    double load[1] = {};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Our side's process: the job over the folder's first `files` files into the output folder.
int JobProcess(const std::string& source, const std::string& output) {
    ReferenceRun run("batch_convert_job");
    SetResampleFilterSource(LinearFilter);
    ConvertOurs(source, output);
    SetResampleFilterSource(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--job") {
        g_files = std::atoi(argv[4]);
        return JobProcess(argv[2], argv[3]);
    }
    if (argc == 5 && std::string(argv[1]) == "--vips-job") {
        g_files = std::atoi(argv[4]);
        return VipsJobProcess(argv[0], argv[2], argv[3]);
    }
    ReferenceRun run("batch_convert_bench");
    const std::string source = argc > 1 ? argv[1] : "/tmp/orvx-batch-bench";
    if (argc > 2)
        g_files = std::clamp(std::atoi(argv[2]), 1, 200);
    if (argc > 3)
        g_rounds = std::clamp(std::atoi(argv[3]), 1, 20);
    MakeInputs(source);
    ReadIntoCache(source);

    Side sides[] = {{"ours", run.Scratch() + "/orvx-batch-ours", {}, {}},
                    {"mogrify", run.Scratch() + "/orvx-batch-magick", {}, {}},
                    {"vips resize", run.Scratch() + "/orvx-batch-vips", {}, {}},
                    {"vips 1 proc", run.Scratch() + "/orvx-batch-libvips", {}, {}}};
    Side& ours = sides[0];
    Side& magick = sides[1];
    Side& vips = sides[2];
    Side& vipsOne = sides[3];
    for (int round = 0; round < g_rounds; ++round) {
        for (Side& side : sides) {
            EmptyFolder(side.output);
            side.loads.push_back(LoadAverage());
            if (&side == &ours) {
                if (!bench::TimeProcess(side.times, {"/proc/self/exe", "--job", source, side.output,
                                                     std::to_string(g_files)}))
                    Fail("our job's process failed");
            } else if (&side == &magick) {
                if (!bench::TimeProcess(side.times, MogrifyCommand(source, side.output)))
                    Fail("mogrify failed");
            } else if (&side == &vipsOne) {
                if (!bench::TimeProcess(side.times, {"/proc/self/exe", "--vips-job", source,
                                                     side.output, std::to_string(g_files)}))
                    Fail("libvips' process failed");
            } else {
                ConvertVips(side.times, source, side.output);
            }
            // Each run as it ends, so that a long benchmark shows where it stands.
            std::printf("round %d %-12s wall %.1f ms, processor %.1f ms, load %.2f\n", round + 1,
                        side.name.c_str(), side.times.wall.back() * 1e3,
                        side.times.cpu.back() * 1e3, side.loads.back());
            // Written out now: into a file or a pipe, standard output is held until the end.
            std::fflush(stdout);
        }
    }
    std::printf("%d JPEG files of %d x %d to 50 %% at quality %d, best of %d (ms, range); whole "
                "processes: ours, mogrify and libvips one for all files, vips resize one per "
                "file:\n",
                g_files, kWidth, kHeight, kQuality, g_rounds);
    for (const Side& side : sides)
        Show(side, ours);

    CheckSizes({{ours.name, ours.output},
                {magick.name, magick.output},
                {vips.name, vips.output},
                {vipsOne.name, vipsOne.output}});
    CheckPixels(ours.name, ours.output, magick.output, kOursMinimumPsnr);
    CheckPixels(vips.name, vips.output, magick.output, kVipsMinimumPsnr);
    CheckPixels(vipsOne.name, vipsOne.output, magick.output, kVipsMinimumPsnr);
    for (const Side& side : sides)
        fs::remove_all(side.output);
    return 0;
}
