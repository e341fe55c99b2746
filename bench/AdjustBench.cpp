// The tone and colour operations on a 24-megapixel RGB picture against ImageMagick (one thread)
// and libvips (VIPS_CONCURRENCY=1) doing the nearest work they offer on the same input in the
// same run: levels, a hue rotation, conversion to grey, conversion to one bit by error diffusion,
// reduction to 256 colours with dithering, and a histogram.
//
// Every figure is of the operation alone on a picture already decoded: ours works on images in
// memory; ImageMagick's time is its run with the operation less its run that only reads the input
// (both writing to null:); libvips reads its own memory-mapped format, and its time is its run
// less a copy of the input. Each figure is the best of three runs. Every result of ours is
// checked before its figure counts (against ImageMagick's pixels, an independent count, or the
// property that defines it), so a fast wrong answer fails the benchmark.
#include "BenchPicture.h"
#include "ReferenceRun.h"

#include "core/RasterImage.h"
#include "processing/ColorAdjust.h"
#include "processing/ColorMapper.h"
#include "processing/ImageStatistics.h"
#include "processing/MedianCut.h"
#include "processing/PixelFormatConvert.h"
#include "processing/ToneAdjust.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bench;
constexpr int kRuns = 3;

void Fail(const std::string& what) {
    ReferenceRun::Fail(what);
}
void Run(const std::string& command) {
    ReferenceRun::Run(command);
}
double BestOf(const std::function<void()>& work) {
    return ReferenceRun::BestOf(kRuns, work);
}
double TimeCommand(const std::string& command) {
    return ReferenceRun::TimeCommand(kRuns, command);
}

// Smooth colour fields with a little noise, as photographs have.
Image MakePicture() {
    return bench::MakePicture(kWidth, kHeight, 0, 7, [](int32_t x, int32_t y, int c) {
        return 127.5 + 115 * std::sin(x * (0.0011 + 0.0007 * c) + c) *
                           std::cos(y * (0.0013 - 0.0003 * c) - 2 * c);
    });
}

// The samples of an 8-bit P5 or P6 file of the picture's size, in file order.
std::vector<uint8_t> ReadNetpbm(const std::string& path, int channels) {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> samples = bench::ReadNetpbm(path, channels, width, height);
    if (width != kWidth || height != kHeight)
        Fail("unexpected file: " + path);
    return samples;
}

// Largest difference from ImageMagick's pixels and how many samples exceed the tolerance.
struct Check {
    bool passed;
    std::string note;
};

Check CompareWith(CRasterImage* ours, const std::vector<uint8_t>& theirs, int channels,
                  int tolerance) {
    const bench::Difference d = bench::CompareSamples(ours, theirs, channels, tolerance);
    return {d.over == 0, "largest difference from ImageMagick " + std::to_string(d.largest) +
                             (d.over ? ", " + std::to_string(d.over) + " samples over" : "")};
}

double MeanError(CRasterImage* a, CRasterImage* b) {
    double sum = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* ra = Row(a, y);
        const uint8_t* rb = Row(b, y);
        for (int32_t x = 0; x < kWidth * 3; ++x)
            sum += std::abs(int(ra[x]) - int(rb[x]));
    }
    return sum / (double(kWidth) * kHeight * 3);
}

double MeanErrorOfFile(CRasterImage* source, const std::string& path) {
    return bench::CompareSamples(source, ReadNetpbm(path, 3), 3, 255).mean;
}

Image Adjusted(ImageOperationFn op, CRasterImage* source, const void* params) {
    Image target(source->NewPage(0));
    if (CopyImageLayout(target.get(), source) != 0 ||
        !target->Create(source->width, source->rowCount))
        Fail("destination failed");
    if (int code = op(target.get(), source, params, nullptr))
        Fail("operation: error " + std::to_string(code));
    return target;
}

Image Converted(CRasterImage* source, int32_t format, const void* options) {
    Image target(CreateRasterImage(0));
    target->pixelFormat = format;
    if (int code = ConvertPixelFormat(target.get(), source, options, nullptr))
        Fail("ConvertPixelFormat: error " + std::to_string(code));
    return target;
}

// Median cut to 256 colours and error diffusion, as the document's reduction does.
Image Reduced(CRasterImage* source) {
    RGBQUAD palette[256];
    int count = 256;
    if (int code = BuildMedianCutPalette(palette, &count, source, nullptr))
        Fail("BuildMedianCutPalette: error " + std::to_string(code));
    ColorMapper mapper;
    int dither = 1;
    if (InitColorMapper(&mapper, &dither) != 0)
        Fail("InitColorMapper failed");
    mapper.palette = palette;
    mapper.count = count;
    if (BeginColorMapping(&mapper, source, &dither) != 0 || dither != 1)
        Fail("BeginColorMapping failed");
    Image indexed = Converted(source, PIXEL_PALETTE, &mapper);
    FreeColorMapper(&mapper);
    return indexed;
}

struct Work {
    const char* name;
    std::function<void()> ours;    // the operation, result kept by the closure
    std::function<Check()> check;  // our result against its reference
    std::string magickOperation;   // ImageMagick's options between input and output
    std::vector<std::string> vips; // libvips' commands with {in}, {tmp} and {out}
};

} // namespace

int main() {
    ReferenceRun setup("adjustbench");
    const std::string folder = setup.Folder();
    const std::string magick = ReferenceRun::Magick();
    const std::string shm = setup.Scratch();

    Image picture = MakePicture();
    const std::string ppm = folder + "/picture.ppm", vin = folder + "/picture.v";
    bench::WriteNetpbm(picture.get(), ppm);
    Run("vips copy " + ppm + " " + vin);
    const std::string reference = folder + "/reference.pnm";
    auto magickReference = [&](const std::string& operation, int channels) {
        Run(magick + ppm + " " + operation + " -depth 8 " + (channels == 1 ? "PGM:" : "PPM:") +
            reference);
        std::vector<uint8_t> samples = ReadNetpbm(reference, channels);
        std::remove(reference.c_str());
        return samples;
    };

    Image result;
    std::vector<int32_t> histogram(1024);

    const LevelsCurve identity = {0, 255, 1.0f, 0, 255};
    const LevelsParams levels = {{{20, 235, 1.0f, 0, 255}, identity, identity, identity, identity}};
    HueSaturationParams hue{};
    hue.ranges[0].hueShift = 60;
    const int32_t diffusion = BILEVEL_ERROR_DIFFUSION;
    double reductionError = 0, magickReductionError = 0;

    const Work works[] = {
        {"levels 20..235",
         [&] { result = Adjusted(AdjustLevels, picture.get(), &levels); },
         [&] {
             return CompareWith(result.get(), magickReference("-level 7.843137%,92.156863%", 3), 3,
                                1);
         },
         "-level 7.843137%,92.156863%", // ImageMagick reads plain numbers in its 16-bit range
         {"linear {in} {out} 1.186047 ' -23.72093' --uchar"}},
        {"hue rotation by 60 degrees",
         [&] { result = Adjusted(AdjustHueSaturation, picture.get(), &hue); },
         [&] {
             // ImageMagick turns the hue in floating point; ours rounds through 8-bit
             // lightness and saturation, a few levels at most.
             return CompareWith(result.get(), magickReference("-modulate 100,100,133.3333333", 3),
                                3, 4);
         },
         "-modulate 100,100,133.3333333",
         {"colourspace {in} {tmp} lch", "linear {tmp} {tmp2} '1 1 1' '0 0 60'",
          "colourspace {tmp2} {out} srgb"}},
        {"conversion to grey",
         [&] { result = Converted(picture.get(), PIXEL_GREY, nullptr); },
         [&] {
             return CompareWith(result.get(), magickReference("-grayscale Rec601Luma", 1), 1, 1);
         },
         "-grayscale Rec601Luma",
         {"colourspace {in} {out} b-w"}},
        {"1 bit by error diffusion",
         [&] { result = Converted(picture.get(), PIXEL_BILEVEL, &diffusion); },
         [&] {
             // Error diffusion keeps the mean level of every 100 x 100 block of the luminance.
             double worst = 0;
             for (int32_t by = 0; by < kHeight; by += 100)
                 for (int32_t bx = 0; bx < kWidth; bx += 100) {
                     int64_t level = 0, white = 0;
                     for (int32_t y = by; y < by + 100; ++y) {
                         const uint8_t* bits = Row(result.get(), y);
                         for (int32_t x = bx; x < bx + 100; ++x)
                             white += (bits[x >> 3] >> (7 - (x & 7))) & 1;
                         const uint8_t* p = Row(picture.get(), y);
                         for (int32_t x = bx; x < bx + 100; ++x)
                             level += Luminance(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
                     }
                     worst = std::max(worst, std::abs(white * 255.0 - level) / 10000.0);
                 }
             return Check{worst < 4.0,
                          "largest block mean off by " + std::to_string(worst) + " levels"};
         },
         "-grayscale Rec601Luma -dither FloydSteinberg -monochrome",
         // libvips has no error diffusion to one bit: a threshold of the grey, less work than ours.
         {"colourspace {in} {tmp} b-w", "relational_const {tmp} {out} moreeq 128"}},
        {"256 colours with dithering",
         [&] { result = Reduced(picture.get()); },
         [&] {
             Image back = Converted(result.get(), PIXEL_RGB, nullptr);
             reductionError = MeanError(back.get(), picture.get());
             const std::string reduced = folder + "/reduced.ppm";
             Run(magick + ppm + " -dither FloydSteinberg -colors 256 -depth 8 PPM:" + reduced);
             magickReductionError = MeanErrorOfFile(picture.get(), reduced);
             std::remove(reduced.c_str());
             char note[120];
             std::snprintf(note, sizeof note, "mean error %.2f, ImageMagick's %.2f", reductionError,
                           magickReductionError);
             return Check{reductionError < magickReductionError * 1.6 + 1.0, note};
         },
         "-dither FloydSteinberg -colors 256",
         // libvips reduces colours only when saving a palette PNG; its time is that save less a
         // plain uncompressed save.
         {"pngsave {in} {png} --palette --colours 256 --dither 1 --compression 0"}},
        {"histogram",
         [&] {
             std::fill(histogram.begin(), histogram.end(), 0);
             if (ComputeHistogram(histogram.data(), picture.get(), 0, nullptr) != 0)
                 Fail("ComputeHistogram failed");
         },
         [&] {
             std::vector<int64_t> counted(1024);
             for (int32_t y = 0; y < kHeight; ++y) {
                 const uint8_t* p = Row(picture.get(), y);
                 for (int32_t x = 0; x < kWidth; ++x, p += 3) {
                     ++counted[p[0]];
                     ++counted[256 + p[1]];
                     ++counted[512 + p[2]];
                     ++counted[768 + Luminance(p[2], p[1], p[0])];
                 }
             }
             for (int i = 0; i < 1024; ++i)
                 if (counted[i] != histogram[i])
                     return Check{false,
                                  "bin " + std::to_string(i) + " differs from a direct count"};
             return Check{true, "equal to a direct count"};
         },
         "-define histogram:unique-colors=false -write histogram:" + folder + "/h.miff",
         {"hist_find {in} {out}"}},
    };

    std::printf("%d x %d RGB; best of %d runs; ratios above 1 mean ours is faster\n", kWidth,
                kHeight, kRuns);
    std::printf("%-30s %9s %9s %9s %9s %9s\n", "operation", "ours ms", "IM ms", "vips ms",
                "IM/ours", "vips/ours");
    const double magickRead = TimeCommand(magick + ppm + " null:");
    bool allPassed = true;
    for (const Work& work : works) {
        const double ours = BestOf(work.ours);
        const Check check = work.check();
        allPassed = allPassed && check.passed;
        const double magickTime =
            TimeCommand(magick + ppm + " " + work.magickOperation + " null:") - magickRead;

        std::string script;
        std::vector<std::string> outputs;
        for (std::string command : work.vips) {
            auto replace = [&](const std::string& key, const std::string& value) {
                for (size_t at; (at = command.find(key)) != std::string::npos;) {
                    command.replace(at, key.size(), value);
                    outputs.push_back(value);
                }
            };
            replace("{in}", vin);
            replace("{tmp2}", shm + "/orvx-adjust-tmp2.v");
            replace("{tmp}", shm + "/orvx-adjust-tmp.v");
            replace("{out}", shm + "/orvx-adjust-out.v");
            replace("{png}", shm + "/orvx-adjust-out.png");
            script += (script.empty() ? "vips " : " && vips ") + command;
        }
        // What libvips spends besides the operation: writing a picture of the output's kind, or,
        // for a histogram, whose output is a single row, only opening the input.
        std::string baseline = "vips copy " + vin + " " + shm + "/orvx-adjust-out.v";
        if (script.find("pngsave") != std::string::npos)
            baseline = "vips pngsave " + vin + " " + shm + "/orvx-adjust-out.png --compression 0";
        else if (script.find("hist_find") != std::string::npos)
            baseline = "vips getpoint " + vin + " 0 0 > /dev/null";
        const double vipsTime = TimeCommand(script) - TimeCommand(baseline);
        for (const std::string& path : outputs)
            if (path != vin)
                std::remove(path.c_str());

        std::printf("%-30s %9.1f %9.1f %9.1f %8.2fx %8.2fx  %s (%s)\n", work.name, ours * 1e3,
                    magickTime * 1e3, vipsTime * 1e3, magickTime / ours, vipsTime / ours,
                    check.passed ? "result checked" : "RESULT WRONG", check.note.c_str());
        std::fflush(stdout);
    }
    std::remove(ppm.c_str());
    std::remove(vin.c_str());
    std::remove((folder + "/h.miff").c_str());
    return allPassed ? 0 : 1;
}
