// The median filter on a 24-megapixel picture against libvips (one thread) doing the same work in
// this process from the same start: the picture in memory, the result a new image in memory.
// Our median of an RGB picture writes the pixel of median luminance; libvips takes the median of
// each channel on its own, so it is given the same work: the luminance of the picture, then its
// median, whose level must be the luminance of our pixel. The grey picture is the same work on
// both sides. Each figure is the best of five runs, with how far the worst lay above it; the
// sides take turns, so that a change in the machine's load falls on both.
//
// Which of several colours of the median luminance ours writes is decided by the quickselect's
// steps, so every 997th pixel of ours is also checked against those steps run on its window's
// candidates gathered in scan order, pixel for pixel. The shapes picture has a little noise on
// smooth gradients: a 9 x 9 window holds about twenty levels, so colours of equal luminance tie
// in nearly every window; the noise picture has few ties.
#include "BenchPicture.h"
#include "MedianWork.h"
#include "ReferenceRun.h"
#include "VipsPeer.h"

#include "processing/RankFilters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;

VipsImage* VipsMedian(VipsImage* in, int32_t radius) {
    VipsImage* out = nullptr;
    const int side = 2 * radius + 1;
    return vips_rank(in, &out, side, side, side * side / 2, nullptr) == 0 ? out : nullptr;
}

struct Work {
    std::string name;
    CRasterImage* picture;
    VipsImage* vipsInput;
    int32_t radius;
};

} // namespace

int main(int argc, char** argv) {
    // An argument runs only the lines whose names contain it.
    const std::string only = argc > 1 ? argv[1] : "";
    ReferenceRun setup("rankfilterbench");
    bench::StartVips(argv[0]);
    bench::Image shapes = bench::MakeShapesPicture(0, 1);
    bench::Image noise =
        bench::MakePicture(bench::kWidth, bench::kHeight, 0, 7, [](int32_t x, int32_t y, int c) {
            uint32_t h =
                uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            return double((h ^ (h >> 15)) & 0xFF);
        });
    bench::Image grey = bench::Grey(shapes.get());
    const bench::Samples shapesSamples = bench::SamplesOf(shapes.get());
    const bench::Samples noiseSamples = bench::SamplesOf(noise.get());
    const bench::Samples greySamples = bench::SamplesOf(grey.get());
    VipsImage* vipsShapes = bench::VipsOver(shapesSamples);
    VipsImage* vipsNoise = bench::VipsOver(noiseSamples);
    VipsImage* vipsGrey = bench::VipsOver(greySamples);

    const Work works[] = {
        {"RGB median, radius 1, shapes", shapes.get(), vipsShapes, 1},
        {"RGB median, radius 4, shapes", shapes.get(), vipsShapes, 4},
        {"RGB median, radius 4, noise", noise.get(), vipsNoise, 4},
        {"grey median, radius 4, shapes", grey.get(), vipsGrey, 4},
    };

    std::printf("%d x %d; best of %d runs in ms, +spread (worst over best); ratios above 1 mean "
                "ours is faster\n",
                bench::kWidth, bench::kHeight, kRuns);
    std::printf("%-32s %14s %14s %9s\n", "operation", "ours", "libvips", "vips/ours");
    std::fflush(stdout);
    bool allPassed = true;
    for (const Work& work : works) {
        if (work.name.find(only) == std::string::npos)
            continue;
        const bool rgb = work.picture->pixelFormat == PIXEL_RGB;
        const int32_t radius = work.radius;
        bench::Image result;
        const TimedSide ours = {
            [&] {
                const MedianFilterParams p = {radius, radius, 0, 255, nullptr};
                if (int code = MedianFilter(result.get(), work.picture, 0, &p, nullptr))
                    ReferenceRun::Fail(work.name + ": error " + std::to_string(code));
            },
            [&] { result.reset(CreateRasterImage(0)); }};
        bench::VipsRun vips(work.vipsInput, [rgb, radius](VipsImage* in) -> VipsImage* {
            if (!rgb)
                return VipsMedian(in, radius);
            VipsImage* level = bench::VipsLuminance601(in);
            return level != nullptr ? bench::VipsTake(level, VipsMedian(level, radius)) : nullptr;
        });
        const std::vector<Timing> times = ReferenceRun::MeasureInTurn(kRuns, {ours, vips.Side()});

        // libvips extends the picture at its edges where ours cuts the window: the levels are
        // compared inside the edges only.
        bench::Image levels = rgb ? bench::Grey(result.get()) : nullptr;
        auto atEdge = [radius](int32_t x, int32_t y) {
            return x < radius || y < radius || x >= bench::kWidth - radius ||
                   y >= bench::kHeight - radius;
        };
        const bench::Difference v =
            bench::CompareSamples(rgb ? levels.get() : result.get(), vips.Result(), 0, atEdge);
        const int64_t wrong = bench::CountUnlikeTheSelection(work.picture, result.get(), radius, 0);
        // libvips' rank of larger windows is not always the exact lower median: its differences
        // are shown, ours is held to the selection's steps.
        const bool passed = wrong == 0;
        allPassed = allPassed && passed;
        std::printf("%-32s %14s %14s %8.2fx  %s (%lld sampled pixels unlike the selection's, "
                    "libvips' level differs at %lld pixels, by up to %d)\n",
                    work.name.c_str(), times[0].Show().c_str(), times[1].Show().c_str(),
                    times[1].best / times[0].best, passed ? "results checked" : "RESULT WRONG",
                    static_cast<long long>(wrong), static_cast<long long>(v.over), v.largest);
        std::printf("%s\n", ProcessorLine(times[0], nullptr, &times[1]).c_str());
        std::fflush(stdout);
    }
    g_object_unref(vipsShapes);
    g_object_unref(vipsNoise);
    g_object_unref(vipsGrey);
    return allPassed ? 0 : 1;
}
