// The neighbourhood filters on a 24-megapixel RGB picture against ImageMagick (one thread) and
// libvips (one thread) doing the same work in this process from the same start: the picture in
// memory, the result a new image in memory. The work: a 3 x 3 convolution, the Gaussian blur
// with radius 2 and 20, the unsharp mask (blur, difference, sum, on all three channels), and the
// median with radius 1 and 4. Each figure is the best of five runs, with how far the worst lay
// above it; the runs of the three sides take turns, so that a change in the machine's load falls
// on all of them. ImageMagick's median of radius 4 takes minutes a run: it runs once, apart.
//
// Every result is checked before its figure counts: ours against ImageMagick's (its separable
// blur weighs the same Gaussian), and each peer's against ours. The median is compared on the
// same work rather than on equal outputs: ours writes the whole pixel of lower median luminance,
// so the peers take the median of the picture's luminance. Ours is held to the selection's
// steps pixel for pixel on a sample; each peer is held to what a rank filter of luminance
// computes: ImageMagick's level to ours within its luminance rounding, and libvips' (whose 9 x 9
// rank is not always the exact middle of its window) to a level of its own luminance window,
// with how far its place lies from the middle printed. The median of a grey picture is the same
// work on all three sides.
#include "BenchPicture.h"
#include "MagickPeer.h"
#include "MedianWork.h"
#include "ReferenceRun.h"
#include "VipsPeer.h"

#include "processing/Convolution.h"
#include "processing/GaussianBlur.h"
#include "processing/ImageOperation.h"
#include "processing/RankFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;
using bench::Difference;
using bench::Samples;
using OurFilter = std::function<int(CRasterImage* out, const CRasterImage* in)>;
using VipsBuild = std::function<VipsImage*(VipsImage*)>;

enum class Check { Magick, Median };

struct Work {
    std::string name;
    bool grey; // on the grey picture
    OurFilter ours;
    std::string magick; // convert arguments between the input and the output
    VipsBuild vips;
    Check check;
    int32_t tolerance;      // ours against ImageMagick's
    int32_t peerTolerance;  // each peer's against ours
    int32_t edge;           // columns and rows at the edges that the peers extend another way
    int magickRuns = kRuns; // fewer where ImageMagick takes minutes a run
};

// The Gaussian of our weights, for the peers: half-width n, sigma = a / sqrt(2 ln 255).
std::string GaussianGeometry(float radius, double* sigma) {
    std::vector<int32_t> weights;
    if (!MakeBlurWeights(radius, weights))
        ReferenceRun::Fail("no blur weights for radius " + std::to_string(radius));
    *sigma = (std::fabs(radius) + 1) / std::sqrt(2 * std::log(255.0));
    std::ostringstream out;
    out << weights.size() / 2 << "x" << *sigma;
    return out.str();
}

// The pixels a median check samples: every 997th, inside the edges where the peers extend the
// picture.
template <typename Each> void EverySampledPixel(int32_t edge, Each each) {
    for (int64_t i = 0; i < int64_t(bench::kWidth) * bench::kHeight; i += 997) {
        const int32_t x = int32_t(i % bench::kWidth), y = int32_t(i / bench::kWidth);
        if (x >= edge && y >= edge && x < bench::kWidth - edge && y < bench::kHeight - edge)
            each(x, y);
    }
}

// A peer's median of levels against the levels it was given: at each sampled pixel its level
// must be one of its window's, and its place in the window's sorted levels is compared with the
// middle.
struct RankCheck {
    int64_t foreign = 0;   // levels not in the window
    int64_t offMiddle = 0; // pixels whose level is not the middle one
    int32_t farthest = 0;  // places between its level and the middle, at most
};
RankCheck CheckRank(const bench::Samples& levels, const bench::Samples& peer, int32_t radius) {
    RankCheck check;
    std::vector<uint8_t> window;
    EverySampledPixel(radius, [&](int32_t x, int32_t y) {
        window.clear();
        for (int32_t wy = y - radius; wy <= y + radius; ++wy)
            for (int32_t wx = x - radius; wx <= x + radius; ++wx)
                window.push_back(levels.data[size_t(wy) * levels.width + wx]);
        std::sort(window.begin(), window.end());
        const uint8_t level = peer.data[size_t(y) * peer.width + x];
        const auto first = std::lower_bound(window.begin(), window.end(), level);
        const auto last = std::upper_bound(window.begin(), window.end(), level);
        if (first == last) {
            ++check.foreign;
            return;
        }
        const auto middle = int32_t(window.size() - 1) / 2;
        const int32_t from = int32_t(first - window.begin()), to = int32_t(last - window.begin());
        const int32_t off = middle < from ? from - middle : middle >= to ? middle - to + 1 : 0;
        check.offMiddle += off > 0;
        check.farthest = std::max(check.farthest, off);
    });
    return check;
}

VipsImage* Median(VipsImage* in, int32_t radius) {
    VipsImage* out = nullptr;
    const int side = 2 * radius + 1;
    return vips_rank(in, &out, side, side, side * side / 2, nullptr) == 0 ? out : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    // An argument runs only the operations whose names contain it.
    const std::string only = argc > 1 ? argv[1] : "";
    ReferenceRun setup("filterbench");
    bench::StartVips(argv[0]);
    bench::MagickPeer magick;
    bench::Image picture = bench::MakeShapesPicture(0, 1);
    bench::Image grey = bench::Grey(picture.get());
    const Samples rgbSamples = bench::SamplesOf(picture.get());
    const Samples greySamples = bench::SamplesOf(grey.get());
    VipsImage* vipsRgb = bench::VipsOver(rgbSamples);
    VipsImage* vipsGrey = bench::VipsOver(greySamples);
    // The luminance libvips' median of the RGB picture works on, for checking that median.
    bench::VipsRun luminance(vipsRgb, bench::VipsLuminance601);
    const TimedSide luminanceSide = luminance.Side();
    luminanceSide.work();
    const Samples vipsLevels = luminance.Result();
    magick.Hold("rgb", rgbSamples);
    magick.Hold("grey", greySamples);

    const ConvolutionParams blur3 = {{0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0};
    double sigma2 = 0, sigma20 = 0, sigma5 = 0;
    const std::string g2 = GaussianGeometry(2.0f, &sigma2), g20 = GaussianGeometry(20.0f, &sigma20),
                      g5 = GaussianGeometry(5.0f, &sigma5);
    auto gaussian = [](float radius) {
        return [radius](CRasterImage* out, const CRasterImage* in) {
            const GaussianBlurParams p = {radius};
            return GaussianBlur(out, in, 0, &p, nullptr);
        };
    };
    auto median = [](int32_t radius) {
        return [radius](CRasterImage* out, const CRasterImage* in) {
            const MedianFilterParams p = {radius, radius, 0, 255, nullptr};
            return MedianFilter(out, in, 0, &p, nullptr);
        };
    };
    auto luminanceMedian = [](int32_t radius) {
        return [radius](VipsImage* in) {
            VipsImage* level = bench::VipsLuminance601(in);
            return level != nullptr ? bench::VipsTake(level, Median(level, radius)) : nullptr;
        };
    };
    const Work works[] = {
        {"3x3 convolution", false,
         [&](CRasterImage* out, const CRasterImage* in) {
             return ApplyConvolution3x3(out, in, 0, &blur3, nullptr);
         },
         "-define convolve:scale=0.125 -morphology Convolve '3x3: 0,1,0 1,4,1 0,1,0'",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             int weights[] = {0, 1, 0, 1, 4, 1, 0, 1, 0};
             VipsImage* mask = vips_image_new_matrix(3, 3);
             for (int i = 0; i < 9; ++i)
                 *VIPS_MATRIX(mask, i % 3, i / 3) = weights[i];
             vips_image_set_double(mask, "scale", 8);
             const int failed =
                 vips_conv(in, &out, mask, "precision", VIPS_PRECISION_INTEGER, nullptr);
             g_object_unref(mask);
             return failed ? nullptr : out;
         },
         Check::Magick, 1, 1, 0},
        {"Gaussian blur, radius 2", false, gaussian(2.0f), "-virtual-pixel edge -blur " + g2,
         [&](VipsImage* in) { return bench::VipsBlur(in, sigma2); }, Check::Magick, 2, 12, 0},
        {"Gaussian blur, radius 20", false, gaussian(20.0f), "-virtual-pixel edge -blur " + g20,
         [&](VipsImage* in) { return bench::VipsBlur(in, sigma20); }, Check::Magick, 2, 12, 0},
        {"unsharp mask, radius 5, 100 %", false,
         [](CRasterImage* out, const CRasterImage* in) {
             const UnsharpMaskParams p = {5.0f, 65536, 0, nullptr};
             return UnsharpMask(out, in, 0, &p, nullptr);
         },
         "-virtual-pixel edge -unsharp " + g5 + "+1+0",
         [&](VipsImage* in) { return bench::VipsUnsharp(in, sigma5); }, Check::Magick, 2, 12, 0},
        {"median, radius 1", false, median(1), "-grayscale Rec601Luma -statistic median 3x3",
         luminanceMedian(1), Check::Median, 0, 1, 1},
        {"median, radius 4", false, median(4), "-grayscale Rec601Luma -statistic median 9x9",
         luminanceMedian(4), Check::Median, 0, 1, 4, 1},
        {"median, radius 4, grey picture", true, median(4), "-statistic median 9x9",
         [](VipsImage* in) { return Median(in, 4); }, Check::Median, 0, 0, 4, 1},
    };

    std::printf("%d x %d RGB; best of %d runs in ms, +spread (worst over best); ratios above 1 "
                "mean ours is faster\n",
                bench::kWidth, bench::kHeight, kRuns);
    std::printf("%-32s %12s %12s %12s %9s %9s\n", "operation", "ours", "ImageMagick", "libvips",
                "IM/ours", "vips/ours");
    std::fflush(stdout);
    bool allPassed = true;
    for (const Work& work : works) {
        if (work.name.find(only) == std::string::npos)
            continue;
        CRasterImage* source = work.grey ? grey.get() : picture.get();
        bench::Image result;
        const TimedSide oursSide = {[&] {
                                        if (int code = work.ours(result.get(), source))
                                            ReferenceRun::Fail(work.name + ": error " +
                                                               std::to_string(code));
                                    },
                                    [&] { result.reset(CreateRasterImage(0)); }};
        bench::VipsRun vips(work.grey ? vipsGrey : vipsRgb, work.vips);
        const std::string input = work.grey ? "mpr:grey " : "mpr:rgb ";
        const TimedSide magickSide = magick.Side(input + work.magick + " mpr:out");
        // ImageMagick's slow lines run once, after the interleaved runs of the other two.
        const bool magickInTurn = work.magickRuns == kRuns;
        std::vector<TimedSide> sides = {oursSide, vips.Side()};
        if (magickInTurn)
            sides.push_back(magickSide);
        const std::vector<Timing> times = ReferenceRun::MeasureInTurn(kRuns, sides);
        const Timing ours = times[0], vipsTime = times[1];
        const Timing magickTime =
            magickInTurn
                ? times[2]
                : ReferenceRun::Measure(work.magickRuns, magickSide.work, magickSide.prepare);
        Samples theirs = magick.Fetch("out", work.check == Check::Median ? 1 : 3);
        magick.Forget("out");
        const Samples& vipsResult = vips.Result();

        // The median's peers give levels: they are compared with the levels of our pixels,
        // inside the edges, where the windows are whole on all sides.
        bench::Image levels =
            work.check == Check::Median && !work.grey ? bench::Grey(result.get()) : nullptr;
        CRasterImage* compared = levels ? levels.get() : result.get();
        const int32_t edge = work.edge;
        auto inside = [edge](int32_t x, int32_t y) {
            return x < edge || y < edge || x >= bench::kWidth - edge || y >= bench::kHeight - edge;
        };
        std::string note;
        bool passed;
        if (work.check == Check::Magick) {
            const Difference d = bench::CompareSamples(compared, theirs, work.tolerance);
            passed = d.over == 0;
            note = "largest differences from ours: ImageMagick " + std::to_string(d.largest);
            const Difference v = bench::CompareSamples(compared, vipsResult, work.peerTolerance,
                                                       edge > 0 ? std::function(inside) : nullptr);
            passed = passed && v.over == 0;
            note += ", libvips " + std::to_string(v.largest);
        } else {
            const int64_t wrong = bench::CountUnlikeTheSelection(source, result.get(), edge, edge);
            const Difference d = bench::CompareSamples(compared, theirs, 1, inside);
            const RankCheck v = CheckRank(work.grey ? greySamples : vipsLevels, vipsResult, edge);
            passed = wrong == 0 && d.over == 0 && v.foreign == 0;
            note = std::to_string(wrong) + " sampled pixels unlike the selection's, ImageMagick " +
                   std::to_string(d.largest) + ", libvips " + std::to_string(v.foreign) +
                   " sampled levels not in their window, " + std::to_string(v.offMiddle) +
                   " off its middle by up to " + std::to_string(v.farthest) + " places";
        }
        allPassed = allPassed && passed;
        if (!magickInTurn)
            note += "; ImageMagick timed " + std::to_string(work.magickRuns) + " time(s), apart";
        std::printf("%-32s %12s %12s %12s %8.2fx %8.2fx  %s (%s)\n", work.name.c_str(),
                    ours.Show().c_str(), magickTime.Show().c_str(), vipsTime.Show().c_str(),
                    magickTime.best / ours.best, vipsTime.best / ours.best,
                    passed ? "results checked" : "RESULT WRONG", note.c_str());
        std::printf("%s\n", ProcessorLine(ours, &magickTime, &vipsTime).c_str());
        if (work.check == Check::Median)
            std::printf("  work: ours the whole %s of lower median %s in scan-order selection; "
                        "ImageMagick and libvips the median of %s\n",
                        work.grey ? "pixel" : "RGB pixel", work.grey ? "level" : "luminance",
                        work.grey ? "the grey levels" : "the picture's Rec.601 luminance");
        std::fflush(stdout);
    }
    g_object_unref(vipsRgb);
    g_object_unref(vipsGrey);
    return allPassed ? 0 : 1;
}
