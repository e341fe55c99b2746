// The neighbourhood filters on a 24-megapixel RGB picture against ImageMagick (one thread) and
// libvips (VIPS_CONCURRENCY=1) doing the same work on the same input in the same run: a 3 x 3
// convolution, the Gaussian blur with radius 2 and 20, the unsharp mask, and the median with
// radius 1 and 4.
//
// Every figure is of the operation alone, on pictures already decoded: ours works on images in
// memory; ImageMagick's time is its run with the operation less its run that only reads the
// input (both writing to null:); libvips reads its own memory-mapped format, and its time is its
// run less a copy of a picture of the same size. Each figure is the best of the runs.
//
// Before any figure counts the result is checked: the convolution, blurs and unsharp mask
// against ImageMagick's (its separable -blur, which weighs the same Gaussian), the median
// against a sort of the window of a sample of pixels (ImageMagick and libvips take the median
// of each channel on its own, ours the pixel of median luminance, so only their speed compares).
#include "BenchPicture.h"
#include "ReferenceRun.h"

#include "processing/Convolution.h"
#include "processing/GaussianBlur.h"
#include "processing/ImageOperation.h"
#include "processing/RankFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bench;
constexpr int kRuns = 2;

struct Work {
    std::string name;
    std::function<int(CRasterImage* out, const CRasterImage* in)> ours;
    std::string magickOperation;
    std::string vipsCommand; // {in} and {out}
    int32_t tolerance;       // -1: checked by the median sort instead
};

// The Gaussian of our weights, for the reference tools: half-width n, sigma = a / sqrt(2 ln 255).
std::string GaussianGeometry(float radius, double* sigma) {
    std::vector<int32_t> weights;
    MakeBlurWeights(radius, weights);
    *sigma = (std::fabs(radius) + 1) / std::sqrt(2 * std::log(255.0));
    std::ostringstream out;
    out << weights.size() / 2 << "x" << *sigma;
    return out.str();
}

int32_t CompareWithMagick(CRasterImage* ours, const std::string& reference, int32_t tolerance,
                          int64_t& over) {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> theirs = ReadNetpbm(reference, 3, w, h);
    if (w != ours->width || h != ours->rowCount)
        ReferenceRun::Fail("ImageMagick's result has another size");
    const Difference difference = CompareSamples(ours, theirs, 3, tolerance);
    over = difference.over;
    return difference.largest;
}

// Every 997th pixel: the luminance of ours is the lower median of its window's luminances.
int64_t CheckMedian(CRasterImage* source, CRasterImage* ours, int32_t radius) {
    int64_t wrong = 0;
    auto level = [](const uint8_t* p) { return Luminance(p[2], p[1], p[0]); };
    for (int64_t i = 0; i < int64_t(kWidth) * kHeight; i += 997) {
        const int32_t x = int32_t(i % kWidth), y = int32_t(i / kWidth);
        std::vector<int32_t> levels;
        for (int32_t wy = std::max(0, y - radius); wy <= std::min(kHeight - 1, y + radius); ++wy) {
            const uint8_t* row = Row(source, wy);
            for (int32_t wx = std::max(0, x - radius); wx <= std::min(kWidth - 1, x + radius); ++wx)
                levels.push_back(level(row + wx * 3));
        }
        std::sort(levels.begin(), levels.end());
        wrong += level(Row(ours, y) + x * 3) != levels[(levels.size() - 1) / 2];
    }
    return wrong;
}

} // namespace

int main(int argc, char** argv) {
    // An argument runs only the operations whose names contain it.
    const std::string only = argc > 1 ? argv[1] : "";
    ReferenceRun setup("filterbench");
    const std::string folder = setup.Folder();
    const std::string magick = ReferenceRun::Magick();
    const std::string vipsOut = setup.Scratch() + "/orvx-filterbench-out.v";
    const std::string input = folder + "/input.ppm", vipsInput = folder + "/input.v";
    Image picture = MakeShapesPicture(0, 1);
    WriteNetpbm(picture.get(), input);
    ReferenceRun::Run("vips copy " + input + " " + vipsInput);
    const std::string sized = folder + "/sized.v";
    ReferenceRun::Run("vips black " + sized + " " + std::to_string(kWidth) + " " +
                      std::to_string(kHeight) + " --bands 3");
    {
        std::ofstream mask(folder + "/blur.mat");
        mask << "3 3 8 0\n0 1 0\n1 4 1\n0 1 0\n";
    }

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
    const Work works[] = {
        {"3x3 convolution",
         [&](CRasterImage* out, const CRasterImage* in) {
             return ApplyConvolution3x3(out, in, 0, &blur3, nullptr);
         },
         "-define convolve:scale=0.125 -morphology Convolve '3x3: 0,1,0 1,4,1 0,1,0'",
         "conv {in} {out} " + folder + "/blur.mat --precision integer", 1},
        {"Gaussian blur, radius 2", gaussian(2.0f), "-virtual-pixel edge -blur " + g2,
         "gaussblur {in} {out} " + std::to_string(sigma2) + " --min-ampl 0.004", 2},
        {"Gaussian blur, radius 20", gaussian(20.0f), "-virtual-pixel edge -blur " + g20,
         "gaussblur {in} {out} " + std::to_string(sigma20) + " --min-ampl 0.004", 2},
        {"unsharp mask, radius 5, 100 %",
         [](CRasterImage* out, const CRasterImage* in) {
             const UnsharpMaskParams p = {5.0f, 65536, 0, nullptr};
             return UnsharpMask(out, in, 0, &p, nullptr);
         },
         "-virtual-pixel edge -unsharp " + g5 + "+1+0",
         "sharpen {in} {out} --sigma " + std::to_string(sigma5), 3},
        {"median, radius 1", median(1), "-statistic median 3x3", "rank {in} {out} 3 3 4", -1},
        {"median, radius 4", median(4), "-statistic median 9x9", "rank {in} {out} 9 9 40", -1},
    };

    std::printf("%d x %d RGB; best of %d runs; ratios above 1 mean ours is faster\n", kWidth,
                kHeight, kRuns);
    std::printf("%-32s %9s %9s %9s %9s %9s\n", "operation", "ours ms", "IM ms", "vips ms",
                "IM/ours", "vips/ours");
    std::fflush(stdout);
    const double magickRead = ReferenceRun::TimeCommand(kRuns, magick + input + " null:");
    const double vipsCopy = ReferenceRun::TimeCommand(kRuns, "vips copy " + sized + " " + vipsOut);
    bool allPassed = true;
    for (const Work& work : works) {
        if (work.name.find(only) == std::string::npos)
            continue;
        Image result;
        const double ours = ReferenceRun::BestOf(
            kRuns,
            [&] {
                if (int code = work.ours(result.get(), picture.get()))
                    ReferenceRun::Fail(work.name + ": error " + std::to_string(code));
            },
            [&] { result.reset(CreateRasterImage(0)); });
        std::string check;
        bool passed;
        if (work.tolerance >= 0) {
            const std::string reference = folder + "/reference.ppm";
            ReferenceRun::Run(magick + input + " " + work.magickOperation + " PPM:" + reference);
            int64_t over = 0;
            const int32_t largest =
                CompareWithMagick(result.get(), reference, work.tolerance, over);
            std::remove(reference.c_str());
            passed = over == 0;
            check = "largest difference from ImageMagick " + std::to_string(largest);
        } else {
            const int64_t wrong =
                CheckMedian(picture.get(), result.get(), work.name.back() == '1' ? 1 : 4);
            passed = wrong == 0;
            check = std::to_string(wrong) + " sampled pixels off the median";
        }
        allPassed = allPassed && passed;
        result.reset();

        const double magickTime =
            ReferenceRun::TimeCommand(kRuns,
                                      magick + input + " " + work.magickOperation + " null:") -
            magickRead;
        std::string vips = work.vipsCommand;
        vips.replace(vips.find("{in}"), 4, vipsInput);
        vips.replace(vips.find("{out}"), 5, vipsOut);
        const double vipsTime = ReferenceRun::TimeCommand(kRuns, "vips " + vips) - vipsCopy;
        std::remove(vipsOut.c_str());
        std::printf("%-32s %9.1f %9.1f %9.1f %8.2fx %8.2fx  %s (%s)\n", work.name.c_str(),
                    ours * 1e3, magickTime * 1e3, vipsTime * 1e3, magickTime / ours,
                    vipsTime / ours, passed ? "result checked" : "RESULT WRONG", check.c_str());
        std::fflush(stdout);
    }
    for (const char* name : {"/input.ppm", "/input.v", "/sized.v", "/blur.mat"})
        std::remove((folder + name).c_str());
    return allPassed ? 0 : 1;
}
