// A user task: a 24-megapixel JPEG file to a 25 % thumbnail saved as a JPEG file at quality 85,
// by the program (the format registry's reduced load, a resize by the image operations where the
// load did not already give the fitted size, the registry's save) against vipsthumbnail,
// ImageMagick and GraphicsMagick, each of which also decodes at a reduced scale. Every side runs
// as a whole process from the same file on the same (in-memory where possible) folder, one
// thread each, interleaved pass by pass; our process is this program started again with
// --thumbnail. Each figure is the best of several passes with the spread of all, by wall clock
// and by CPU time; ratios are ours over the peer's (below 1: we are faster). Every output is
// decoded and its PSNR measured against 4 x 4 box averages of the input's full decode. Our time
// inside one process, with its image memory warm, is given too.
#include "BenchPicture.h"
#include "BenchTiming.h"
#include "ReferenceRun.h"

#include "core/AppServices.h"
#include "core/FileByteStream.h"
#include "core/FileType.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "platform/win32/WinFile.h"
#include "processing/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace {

using bench::RunTimes;

constexpr int32_t kFitWidth = bench::kWidth / 4;
constexpr int32_t kFitHeight = bench::kHeight / 4;
constexpr int kPasses = 7;
constexpr int kInputQuality = 90;
constexpr int kThumbnailQuality = 85;

FormatEntry JpegRow() {
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_JPEG);
    return entry;
}

// The task as the program does it; 0 or the first error.
uint32_t MakeThumbnail(const std::string& input, const std::string& output) {
    CFileByteStream source;
    if (!source.Open(input.c_str(), GENERIC_READ))
        return source.error != 0 ? source.error : 1u;
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (image == nullptr)
        return 8;
    image->pixelFormat = PIXEL_RGB;
    image->fitWidth = kFitWidth;
    image->fitHeight = kFitHeight;
    if (uint32_t result = JpegRow().Load(image.get(), &source, nullptr))
        return result;
    (void)source.Close(); // read only: its close has nothing to say

    // The fit of the delivered image into the box, which keeps its sides' ratio.
    const double scale =
        std::min({1.0, double(kFitWidth) / image->width, double(kFitHeight) / image->rowCount});
    const auto width =
        std::max<int32_t>(1, static_cast<int32_t>(std::lround(image->width * scale)));
    const auto height =
        std::max<int32_t>(1, static_cast<int32_t>(std::lround(image->rowCount * scale)));
    if (width != image->width || height != image->rowCount) {
        std::unique_ptr<CRasterImage> fitted(CreateRasterImage(0));
        if (fitted == nullptr)
            return 8;
        if (uint32_t result = CopyImageLayout(fitted.get(), image.get()))
            return result;
        if (!fitted->Create(width, height))
            return fitted->lastError;
        if (int result = ResizeImage(fitted.get(), image.get(), RESAMPLE_LINEAR, nullptr))
            return static_cast<uint32_t>(result);
        image = std::move(fitted);
    }

    CFileByteStream target;
    if (!target.Open(output.c_str(), GENERIC_WRITE))
        return target.error != 0 ? target.error : 1u;
    const JpegSaveOptions options = {0, kThumbnailQuality, 0};
    if (uint32_t result = JpegRow().Save(&target, image.get(), &options, nullptr)) {
        (void)target.CloseAndDelete(); // the failure above is what counts
        return result;
    }
    return target.Close() ? 0u : (target.error != 0 ? target.error : 1u);
}

// The process the benchmark times: a program's start with its swap storage, then the task.
int ThumbnailProcess(const std::string& input, const std::string& output) {
    const char* tmp = std::getenv("TMPDIR");
    char swapPath[MAX_PATH];
    if (!GetTempFileName(tmp != nullptr ? tmp : "/tmp", "orvx", 0, swapPath))
        return 2;
    (void)DeleteFile(swapPath); // Create makes it anew, exclusively
    CTempStorage storage;
    if (!storage.Create(swapPath, 1))
        return 2;
    SetAppTempStorage(&storage);
    const uint32_t result = MakeThumbnail(input, output);
    SetAppTempStorage(nullptr);
    if (result != 0)
        std::fprintf(stderr, "thumbnail: error 0x%x\n", result);
    return result == 0 ? 0 : 1;
}

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// libjpeg's own full decode with its default settings: the reference for every output.
Picture Decode(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        ReferenceRun::Fail("cannot read " + path);
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Picture picture;
    picture.width = static_cast<int32_t>(info.output_width);
    picture.height = static_cast<int32_t>(info.output_height);
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row =
            picture.rgb.data() + static_cast<size_t>(info.output_scanline) * picture.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return picture;
}

Picture BoxAverage(const Picture& full, int32_t factor) {
    Picture result;
    result.width = full.width / factor;
    result.height = full.height / factor;
    result.rgb.resize(static_cast<size_t>(result.width) * result.height * 3);
    for (int32_t y = 0; y < result.height; ++y)
        for (int32_t x = 0; x < result.width; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int32_t dy = 0; dy < factor; ++dy)
                    for (int32_t dx = 0; dx < factor; ++dx)
                        sum += full.rgb[(static_cast<size_t>(y * factor + dy) * full.width +
                                         x * factor + dx) *
                                            3 +
                                        c];
                result.rgb[(static_cast<size_t>(y) * result.width + x) * 3 + c] =
                    static_cast<uint8_t>((sum + factor * factor / 2) / (factor * factor));
            }
    return result;
}

double Psnr(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height)
        ReferenceRun::Fail("a thumbnail of " + std::to_string(a.width) + " x " +
                           std::to_string(a.height) + " pixels");
    double squares = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        squares += d * d;
    }
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.rgb.size() / squares);
}

struct Side {
    std::string name;
    std::string output;
    std::vector<std::string> command;
    RunTimes samples;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--thumbnail")
        return ThumbnailProcess(argv[2], argv[3]);

    ReferenceRun run("thumbnail");
    ::setenv("OMP_NUM_THREADS", "1", 1); // GraphicsMagick's and ImageMagick's OpenMP
    const std::string input = run.Scratch() + "/orvx-thumbnail-input.jpg";
    {
        bench::Image picture = bench::MakeShapesPicture(0, 3);
        CFileByteStream file;
        const JpegSaveOptions options = {0, kInputQuality, 0};
        if (!file.Open(input.c_str(), GENERIC_WRITE) ||
            JpegRow().Save(&file, picture.get(), &options, nullptr) != 0 || !file.Close())
            ReferenceRun::Fail("cannot write " + input);
    }
    const Picture reference = BoxAverage(Decode(input), 4);
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        ReferenceRun::Fail("no path of this program");
    self[length] = '\0';

    const std::string box = std::to_string(kFitWidth) + "x" + std::to_string(kFitHeight);
    const std::string quality = std::to_string(kThumbnailQuality);
    const std::string out = run.Scratch() + "/orvx-thumbnail-";
    std::vector<Side> sides = {
        {"Orvalix", out + "ours.jpg", {self, "--thumbnail", input, out + "ours.jpg"}, {}},
        {"vipsthumbnail",
         out + "vips.jpg",
         {"vipsthumbnail", input, "--size", box, "-o", out + "vips.jpg[Q=" + quality + "]"},
         {}},
        {"ImageMagick",
         out + "im.jpg",
         {"convert-im6.q16", "-limit", "thread", "1", "-define", "jpeg:size=" + box, input,
          "-resize", box, "-quality", quality, out + "im.jpg"},
         {}},
        {"GraphicsMagick",
         out + "gm.jpg",
         {"gm", "convert", "-limit", "threads", "1", "-size", box, input, "-resize", box,
          "-quality", quality, out + "gm.jpg"},
         {}},
    };
    for (int pass = 0; pass < kPasses; ++pass)
        for (Side& side : sides)
            if (!bench::TimeProcess(side.samples, side.command))
                ReferenceRun::Fail(side.name + " failed");

    std::printf("%d x %d JPEG (quality %d) to a %s thumbnail at quality %d; whole processes, "
                "%d passes, best (range)\n",
                bench::kWidth, bench::kHeight, kInputQuality, box.c_str(), kThumbnailQuality,
                kPasses);
    const RunTimes& ours = sides[0].samples;
    for (const Side& side : sides) {
        const double psnr = Psnr(Decode(side.output), reference);
        std::printf("%-15s %s  CPU %s  PSNR %.2f dB", side.name.c_str(),
                    RunTimes::Describe(side.samples.wall).c_str(),
                    RunTimes::Describe(side.samples.cpu).c_str(), psnr);
        if (&side.samples != &ours)
            std::printf("  ratio %.3f (CPU %.3f)", ours.BestWall() / side.samples.BestWall(),
                        ours.BestCpu() / side.samples.BestCpu());
        std::printf("\n");
        std::remove(side.output.c_str());
    }

    RunTimes inProcess;
    const std::string warmOutput = out + "warm.jpg";
    for (int pass = 0; pass < kPasses; ++pass)
        bench::TimeInProcess(inProcess, [&] {
            if (uint32_t result = MakeThumbnail(input, warmOutput))
                ReferenceRun::Fail("thumbnail: error " + std::to_string(result));
        });
    std::printf("%-15s %s  CPU %s  PSNR %.2f dB (inside one process)\n", "Orvalix",
                RunTimes::Describe(inProcess.wall).c_str(),
                RunTimes::Describe(inProcess.cpu).c_str(), Psnr(Decode(warmOutput), reference));
    std::remove(warmOutput.c_str());
    std::remove(input.c_str());
    return 0;
}
