// The operations whose rows run in bands on several threads, on a 24-megapixel RGB picture,
// against libvips at its default concurrency doing the same work from the same start: the
// picture in memory, each result a new image in memory.
//
// What each side times:
// - ours, in this process: the destination made and the operation run (the image arena kept
//   from the run before), with its band pool sized to the processors, and again with one and
//   with four threads for the efficiency of its bands: the single-thread time over four times
//   the four-thread time;
// - libvips in a process of its own, the ratio's figure: this program started again for every
//   round (bench/OwnProcessPeer.h), the picture read from a memory file, the pipeline built and
//   written into memory once and then three times more, each run timed;
// - libvips in this process, beside it so that the difference shows: the same pipeline into
//   one buffer kept from run to run, after every operation before it in this process (after
//   convolutions libvips' later operations ran up to four times slower here than alone).
//
// Every side is timed alike: its first run in its process apart (the column "1st", for libvips
// the median of its children's), then five rounds in which every side runs three times, in
// turn, so that a change in the machine's load falls on all of them; a figure is the best and
// the median of those fifteen warm runs, with how far the worst lay above the best.
// The machine's load (the one-minute average from /proc/loadavg) is printed beside each line,
// and the thread count of each side at the top.
//
// Before a figure counts, the outputs are checked: ours on every thread count must be the same
// bytes, and libvips' from both of its processes are compared with ours within what their
// different roundings and kernels allow, so a fast wrong answer fails the benchmark.
//
// The median of radius 4 on colour pictures is left out: its scan-order selection runs on one
// thread.
#include "BenchPicture.h"
#include "OwnProcessPeer.h"
#include "ReferenceRun.h"
#include "VipsPeer.h"

#include "core/BandPool.h"
#include "core/RasterImage.h"
#include "processing/ColorAdjust.h"
#include "processing/Convolution.h"
#include "processing/GaussianBlur.h"
#include "processing/Resample.h"
#include "processing/RotateAngle.h"
#include "processing/ToneAdjust.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::Image;
using bench::kHeight;
using bench::kWidth;
using bench::Samples;
constexpr int kRuns = 5;
constexpr int32_t kFourThreads = 4;

void Fail(const std::string& what) {
    ReferenceRun::Fail(what);
}

// The one-minute load average.
double Load() {
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

// Our operation from the picture to a new image: the destination made and created in the span.
using Ours = std::function<Image(CRasterImage* picture)>;
using VipsBuild = std::function<VipsImage*(VipsImage*)>;

struct Work {
    const char* name;
    Ours ours;
    VipsBuild vips;
    int32_t tolerance; // levels libvips' result may lie from ours, every sample
    // Where the two differ by kernel rather than by rounding, the mean difference they may have
    // besides (0: none asked).
    double meanTolerance;
    std::function<bool(int32_t x, int32_t y)> skip; // pixels the two reach differently
    // Where libvips' fastest peer differs by kernel: its exact counterpart of ours, run once
    // untimed, and the levels its result may lie from ours (none when null).
    VipsBuild exact = nullptr;
    int32_t exactTolerance = 0;
};

Image Filtered(ImageFilterFn filter, CRasterImage* picture, const void* params) {
    Image out(picture->NewPage(0));
    if (int code = filter(out.get(), picture, 0, params, nullptr))
        Fail("filter: error " + std::to_string(code));
    return out;
}

Image Adjusted(ImageOperationFn op, CRasterImage* picture, const void* params) {
    Image out(picture->NewPage(0));
    if (CopyImageLayout(out.get(), picture) != 0 || !out->Create(picture->width, picture->rowCount))
        Fail("destination failed");
    if (int code = op(out.get(), picture, params, nullptr))
        Fail("operation: error " + std::to_string(code));
    return out;
}

Image Resized(CRasterImage* picture, int32_t width, int32_t height, int32_t filter) {
    Image out = bench::NewImage(PIXEL_RGB, width, height);
    if (int code = ResizeImage(out.get(), picture, filter, nullptr))
        Fail("ResizeImage: error " + std::to_string(code));
    return out;
}

// The Gaussian of our weights for libvips: sigma = a / sqrt(2 ln 255).
double Sigma(float radius) {
    return (std::fabs(radius) + 1) / std::sqrt(2 * std::log(255.0));
}

VipsImage* Convolved(VipsImage* in, const std::vector<int>& weights, int side, double scale) {
    VipsImage* mask = vips_image_new_matrix(side, side);
    for (int i = 0; i < side * side; ++i)
        *VIPS_MATRIX(mask, i % side, i / side) = weights[size_t(i)];
    vips_image_set_double(mask, "scale", scale);
    VipsImage* out = nullptr;
    const int failed = vips_conv(in, &out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
    g_object_unref(mask);
    return failed ? nullptr : out;
}

VipsImage* VipsResized(VipsImage* in, double scale, VipsKernel kernel) {
    VipsImage* out = nullptr;
    return vips_resize(in, &out, scale, "kernel", kernel, nullptr) == 0 ? out : nullptr;
}

// Rows of two images of one layout and size hold the same bytes.
bool SameBytes(CRasterImage* a, CRasterImage* b) {
    if (a->width != b->width || a->rowCount != b->rowCount || a->rowBytes != b->rowBytes)
        return false;
    for (int32_t y = 0; y < a->rowCount; ++y)
        if (std::memcmp(bench::Row(a, y), bench::Row(b, y), size_t(a->rowBytes)) != 0)
            return false;
    return true;
}

std::string Ratio(double theirs, double ours) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2fx", theirs / ours);
    return text;
}

const ConvolutionParams kBlur3 = {{0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0};
const GaussianBlurParams kRadius2 = {2.0f}, kRadius20 = {20.0f};
const UnsharpMaskParams kUnsharp = {5.0f, 65536, 0, nullptr};
const LevelsCurve kIdentity = {0, 255, 1.0f, 0, 255};
const LevelsParams kLevels = {
    {{20, 235, 1.0f, 0, 255}, kIdentity, kIdentity, kIdentity, kIdentity}};

// The works of both processes: the parent runs every side, a child libvips' side of one.
std::vector<Work> Works() {
    // A binomial 5 x 5 blur: weights of 1 4 6 4 1 across and down, a sum of 256.
    static ConvolutionParams blur5 = {{}, 256, 0};
    std::vector<int> binomial5(25);
    const int row5[5] = {1, 4, 6, 4, 1};
    for (int i = 0; i < 25; ++i)
        blur5.weights[i] = binomial5[size_t(i)] = row5[i / 5] * row5[i % 5];
    static HueSaturationParams hue{};
    hue.ranges[0].hueShift = 60;

    // Rotation by 30 degrees about the centre into the turned picture's bounding rectangle.
    const int32_t cx = kWidth / 2, cy = kHeight / 2;
    RECT all = {0, 0, kWidth - 1, kHeight - 1}, turned;
    RotatedBoundingRect(&turned, &all, cx, cy, 30);
    const int32_t turnedWidth = turned.right - turned.left + 1;
    const int32_t turnedHeight = turned.bottom - turned.top + 1;
    const bench::OurTurn turn(30, cx, cy, turned.left, turned.top, turnedWidth, turnedHeight);

    return {
        {"Gaussian blur, radius 2",
         [](CRasterImage* in) { return Filtered(GaussianBlur, in, &kRadius2); },
         [](VipsImage* in) { return bench::VipsBlur(in, Sigma(2.0f)); }, 12, 0, nullptr},
        {"Gaussian blur, radius 20",
         [](CRasterImage* in) { return Filtered(GaussianBlur, in, &kRadius20); },
         [](VipsImage* in) { return bench::VipsBlur(in, Sigma(20.0f)); }, 12, 0, nullptr},
        {"unsharp mask, radius 5, 100 %",
         [](CRasterImage* in) { return Filtered(UnsharpMask, in, &kUnsharp); },
         [](VipsImage* in) { return bench::VipsUnsharp(in, Sigma(5.0f)); }, 12, 0, nullptr},
        {"3x3 convolution",
         [](CRasterImage* in) { return Filtered(ApplyConvolution3x3, in, &kBlur3); },
         [](VipsImage* in) {
             return Convolved(in, {0, 1, 0, 1, 4, 1, 0, 1, 0}, 3, 8);
         },
         1, 0, nullptr},
        {"5x5 convolution",
         [](CRasterImage* in) { return Filtered(ApplyConvolution5x5, in, &blur5); },
         // libvips' vector path works its 5 x 5 integer mask in fixed point of its own: up to
         // 2 levels from the exact sums.
         [binomial5](VipsImage* in) { return Convolved(in, binomial5, 5, 256); }, 2, 0, nullptr},
        {"levels 20..235", [](CRasterImage* in) { return Adjusted(AdjustLevels, in, &kLevels); },
         [](VipsImage* in) { return bench::VipsLevels(in, 20, 235); }, 1, 0, nullptr},
        {"hue rotation by 60 degrees",
         [](CRasterImage* in) { return Adjusted(AdjustHueSaturation, in, &hue); },
         [](VipsImage* in) { return bench::VipsHueTurn(in, 60); }, 12, 0, nullptr},
        // Shrinking, ours averages the area each target pixel covers under the linear and the
        // cubic filter alike (one row for both): at 2:1 a 2 x 2 box. Its peer is libvips'
        // fastest averaging halving, its linear reduce (105 ms on one thread, against 480 ms
        // for its 2 x 2 box, vips_shrink; its nearest reduce, 57 ms, samples without
        // averaging). The reduce weighs the pixels around the box too (1 3 3 1 eighths across
        // and down), so the two agree on the mean, not sample for sample: the box's weights lie
        // above the reduce's by 7/64 on each of its four pixels and below on the other twelve by
        // as much in all, so no sample may lie more than 255 * 28 / 64, 112 levels, apart (a
        // picture shifted by a pixel or a wrong box reaches 255). That ours is the box is
        // checked against vips_shrink, run once outside the time: both sum the same four
        // samples, ours rounding the pair across and then the pair down, each within half a
        // level, libvips the sum of four once, so no sample may lie more than one level apart.
        {"resize to 50 % (area average)",
         [](CRasterImage* in) { return Resized(in, kWidth / 2, kHeight / 2, RESAMPLE_LINEAR); },
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_reduce(in, &out, 2, 2, "kernel", VIPS_KERNEL_LINEAR, nullptr) == 0
                        ? out
                        : nullptr;
         },
         112, 2.0, nullptr,
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_shrink(in, &out, 2, 2, nullptr) == 0 ? out : nullptr;
         },
         1},
        // libvips places its enlarged samples a little apart from ours, up to 8 levels at steep
        // edges (bench/ImageOpsBench.cpp), 10 with the cubic kernel; the cubic filters also
        // reach the first column and row differently.
        {"resize to 200 % (linear)",
         [](CRasterImage* in) { return Resized(in, kWidth * 2, kHeight * 2, RESAMPLE_LINEAR); },
         [](VipsImage* in) { return VipsResized(in, 2, VIPS_KERNEL_LINEAR); }, 8, 0, nullptr},
        {"resize to 200 % (cubic)",
         [](CRasterImage* in) { return Resized(in, kWidth * 2, kHeight * 2, RESAMPLE_CUBIC); },
         [](VipsImage* in) { return VipsResized(in, 2, VIPS_KERNEL_CUBIC); }, 10, 0,
         [](int32_t x, int32_t y) { return x < 2 || y < 2; }},
        {"rotate by 30 degrees (bilinear)",
         [=](CRasterImage* in) {
             Image out = bench::NewImage(PIXEL_RGB, turnedWidth, turnedHeight);
             POINT origin = {turned.left, turned.top};
             ColorValue black;
             if (int code =
                     RotateImageByAngle(out.get(), &origin, in, cx, cy, 30, 1, &black, nullptr))
                 Fail("RotateImageByAngle: error " + std::to_string(code));
             return out;
         },
         [=](VipsImage* in) { return bench::VipsTurned(in, turn); }, 2, 0,
         // Only points that fall a pixel or more inside the picture: the two reach the
         // surround differently.
         [=](int32_t x, int32_t y) { return !turn.Inside(x, y, kWidth, kHeight); }},
    };
}

// libvips at its default concurrency, which without VIPS_CONCURRENCY is the processor count
// (the set-up fixed 1 for the single-thread benchmarks).
void VipsAtItsConcurrency() {
    ::unsetenv("VIPS_CONCURRENCY");
    vips_concurrency_set(static_cast<int>(g_get_num_processors()));
}

// The child of libvips' own-process side: work index, the picture's samples, the result's file.
int OwnProcessChild(char** argv) {
    bench::StartVips(argv[0]);
    VipsAtItsConcurrency();
    const std::vector<Work> works = Works();
    const Work& work = works.at(size_t(std::atoi(argv[2])));
    const Samples samples = bench::ReadSamples(argv[3]);
    VipsImage* picture = bench::VipsOver(samples);
    bench::VipsRun vips(picture, work.vips);
    const int code = bench::RunOwnProcessChild(
        vips.Side(), [&] { bench::WriteSamples(argv[4], vips.Result()); });
    g_object_unref(picture);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == bench::kOwnProcessArgument)
        return OwnProcessChild(argv);
    // An argument runs only the operations whose names contain it.
    const std::string only = argc > 1 ? argv[1] : "";
    ReferenceRun setup("bandedbench");
    bench::StartVips(argv[0]);
    VipsAtItsConcurrency();
    InitCubicTables(-0.75f);

    Image picture = bench::MakeShapesPicture(0, 1);
    const Samples samples = bench::SamplesOf(picture.get());
    VipsImage* vipsPicture = bench::VipsOver(samples);
    const std::string pictureFile = setup.Scratch() + "/orvx-banded-picture";
    bench::WriteSamples(pictureFile, samples);
    const std::vector<Work> works = Works();

    SetProcessorCountOverride(0);
    const int32_t processors = GetProcessorCount();
    std::printf("%d x %d RGB; ms as best/median of %d warm runs (%d rounds of %d), +spread (worst "
                "over best); 1st = the first run in its process, apart; the sides run in turn in "
                "every round\n",
                kWidth, kHeight, kRuns * kWarmRunsPerRound, kRuns, kWarmRunsPerRound);
    std::printf("threads: ours %d (a band pool sized to the %d processors), libvips %d (its "
                "default concurrency); ours also with 1 and %d for the efficiency of its bands\n",
                BandWorkerLimit(), processors, vips_concurrency_get(), kFourThreads);
    std::printf("ours: in this process; libvips: in a process of its own started for every round "
                "(its first run apart, the %d after it timed), and beside it in this process after "
                "the works before\n",
                kWarmRunsPerRound);
    std::printf("vips/ours (best; median) above 1 means ours is faster (libvips in its own "
                "process); "
                "efficiency at %d threads = the time on 1 over %d times the time on %d; load = "
                "the one-minute load average after the line's rounds\n",
                kFourThreads, kFourThreads, kFourThreads);
    std::printf("left out: the median of radius 4 on colour pictures, whose scan-order selection "
                "runs on one thread\n\n");
    std::printf("%-48s %17s %7s %17s %7s %12s %17s %12s %12s %7s %6s\n", "operation", "ours", "1st",
                "libvips own", "1st", "vips/ours", "libvips here", "ours, 1", "ours, 4", "eff. 4",
                "load");
    std::fflush(stdout);

    bool allPassed = true;
    for (size_t index = 0; index < works.size(); ++index) {
        const Work& work = works[index];
        if (std::string(work.name).find(only) == std::string::npos)
            continue;
        // Each side frees its last result and sizes the band pool outside the time.
        Image many, one, four;
        auto ours = [&](Image& result, int32_t threads) -> TimedSide {
            return {[&] { result = work.ours(picture.get()); },
                    [&, threads] {
                        result.reset();
                        SetProcessorCountOverride(threads);
                        if (BandWorkerLimit() != (threads > 0 ? threads : processors))
                            Fail("the band pool has too few threads");
                    }};
        };
        bench::VipsRun vips(vipsPicture, work.vips);
        bench::OwnProcessPeer alone({std::to_string(index), pictureFile},
                                    setup.Scratch() + "/orvx-banded-result");
        const std::vector<Timing> times =
            ReferenceRun::MeasureWarmInTurn(kRuns, {ours(many, 0), alone.Side(), vips.Side(),
                                                    ours(one, 1), ours(four, kFourThreads)});
        const double load = Load();
        SetProcessorCountOverride(0);
        const Timing oursAll = times[0], vipsAlone = alone.Span(), vipsHere = times[2],
                     oursOne = times[3], oursFour = times[4];

        const bool same = SameBytes(many.get(), one.get()) && SameBytes(four.get(), one.get());
        bool vipsAgrees = true;
        bench::Difference d;
        for (const Samples& theirs : {vips.Result(), alone.Result()}) {
            d = bench::CompareSamples(many.get(), theirs, work.tolerance, work.skip);
            vipsAgrees = vipsAgrees && d.over == 0 &&
                         (work.meanTolerance <= 0 || d.mean <= work.meanTolerance);
        }
        if (work.exact) {
            bench::VipsRun exact(vipsPicture, work.exact);
            exact.Side().work();
            const bench::Difference e =
                bench::CompareSamples(many.get(), exact.Result(), work.exactTolerance, work.skip);
            vipsAgrees = vipsAgrees && e.over == 0;
            std::printf("  exact counterpart (untimed) from ours: largest %d, mean %.2f\n",
                        e.largest, e.mean);
        }
        const bool passed = same && vipsAgrees;
        allPassed = allPassed && passed;
        char note[200];
        std::snprintf(note, sizeof note,
                      "%s (ours the same bytes on 1, %d and %d threads: %s; "
                      "libvips from ours, in both processes: largest %d, mean %.2f)",
                      passed ? "results checked" : "RESULT WRONG", kFourThreads, processors,
                      same ? "yes" : "NO", d.largest, d.mean);
        const double efficiency = oursOne.best / (kFourThreads * oursFour.best) * 100;
        const std::string ratios = Ratio(vipsAlone.best, oursAll.best) + "; " +
                                   Ratio(vipsAlone.Median(), oursAll.Median());
        std::printf("%-48s %17s %7.1f %17s %7.1f %12s %17s %12s %12s %6.0f%% %6.2f  %s\n",
                    work.name, oursAll.ShowWarm().c_str(), oursAll.FirstRun() * 1e3,
                    vipsAlone.ShowWarm().c_str(), vipsAlone.FirstRun() * 1e3, ratios.c_str(),
                    vipsHere.ShowWarm().c_str(), oursOne.Show().c_str(), oursFour.Show().c_str(),
                    efficiency, load, note);
        std::printf("  processor ms: ours %.1f, libvips alone %.1f (%.2fx ours), libvips here "
                    "%.1f; ours on 1 thread %.1f\n",
                    oursAll.bestProcessor * 1e3, vipsAlone.bestProcessor * 1e3,
                    vipsAlone.bestProcessor / oursAll.bestProcessor, vipsHere.bestProcessor * 1e3,
                    oursOne.bestProcessor * 1e3);
        std::fflush(stdout);
    }
    g_object_unref(vipsPicture);
    std::remove(pictureFile.c_str());
    return allPassed ? 0 : 1;
}
