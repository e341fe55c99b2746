// The tone and colour operations on a 24-megapixel RGB picture against ImageMagick (one thread)
// and libvips (one thread) doing the same work in this process from the same start, the picture
// in memory, each result a new image in memory: levels, a hue rotation, conversion to grey by the
// Rec. 601 weights, conversion to one bit by error diffusion, reduction to 256 colours with
// dithering, and a histogram. Each figure is the best of five runs, with how far the worst lay
// above it; the runs of the three sides take turns, so that a change in the machine's load falls
// on all of them.
//
// libvips' hue rotation runs through its 8-bit HSV (the hue of HSV is the hue of HSL, and turning
// it keeps the largest and smallest channel in both); it has no error diffusion to one bit, so its
// figure there is a plain threshold, less work than ours; its 256 colours are those of
// libimagequant, the quantiser it saves palette PNGs with, timed alone; it has no histogram
// drawing, and ImageMagick no histogram without one, so ImageMagick has no histogram figure.
//
// Every result is checked before its figure counts: ours against ImageMagick's pixels, an
// independent count or the property that defines it, and each peer's against ours or against the
// same property, so a fast wrong answer fails the benchmark.
#include "BenchPicture.h"
#include "MagickPeer.h"
#include "ReferenceRun.h"
#include "VipsPeer.h"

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

#include <libimagequant.h>

namespace {

using bench::Image;
using bench::kHeight;
using bench::kWidth;
using bench::Row;
using bench::Samples;
constexpr int kRuns = 5;

void Fail(const std::string& what) {
    ReferenceRun::Fail(what);
}

// Smooth colour fields with a little noise, as photographs have.
Image MakePicture() {
    return bench::MakePicture(kWidth, kHeight, 0, 7, [](int32_t x, int32_t y, int c) {
        return 127.5 + 115 * std::sin(x * (0.0011 + 0.0007 * c) + c) *
                           std::cos(y * (0.0013 - 0.0003 * c) - 2 * c);
    });
}

struct Check {
    bool passed;
    std::string note;
};

// Our result against a peer's samples: the largest difference, and whether none exceeds the
// tolerance.
Check CompareWith(const char* peer, CRasterImage* ours, const Samples& theirs, int tolerance) {
    const bench::Difference d = bench::CompareSamples(ours, theirs, tolerance);
    return {d.over == 0, std::string(peer) + " " + std::to_string(d.largest) +
                             (d.over ? " (" + std::to_string(d.over) + " samples over)" : "")};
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

// The largest difference, over 100 x 100 blocks, between the mean luminance of the picture and
// the mean of a one-bit result (white counting 255): error diffusion keeps it within a few levels.
double WorstBlockMean(CRasterImage* picture,
                      const std::function<bool(int32_t x, int32_t y)>& white) {
    double worst = 0;
    for (int32_t by = 0; by < kHeight; by += 100)
        for (int32_t bx = 0; bx < kWidth; bx += 100) {
            int64_t level = 0, whites = 0;
            for (int32_t y = by; y < by + 100; ++y) {
                const uint8_t* p = Row(picture, y);
                for (int32_t x = bx; x < bx + 100; ++x) {
                    whites += white(x, y);
                    level += Luminance(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
                }
            }
            worst = std::max(worst, std::abs(whites * 255.0 - level) / 10000.0);
        }
    return worst;
}

Check BlockMeanCheck(const char* who, double worst) {
    char note[80];
    std::snprintf(note, sizeof note, "%s: largest block mean off by %.2f levels", who, worst);
    return {worst < 4.0, note};
}

// What libimagequant keeps of a run: its palette and the indexes of the remapped picture.
struct Quantised {
    std::vector<uint8_t> indexes;
    liq_palette palette{};
};

// Quantises RGBA samples to 256 colours with full dithering at libvips' default speed.
void Quantise(const std::vector<uint8_t>& rgba, Quantised& out) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_set_speed(attr, 4);
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), kWidth, kHeight, 0);
    liq_result* result = nullptr;
    if (image == nullptr || liq_image_quantize(image, attr, &result) != LIQ_OK)
        Fail("libimagequant failed");
    liq_set_dithering_level(result, 1.0f);
    out.indexes.resize(size_t(kWidth) * kHeight);
    if (liq_write_remapped_image(result, image, out.indexes.data(), out.indexes.size()) != LIQ_OK)
        Fail("libimagequant could not remap");
    out.palette = *liq_get_palette(result);
    liq_result_destroy(result);
    liq_image_destroy(image);
    liq_attr_destroy(attr);
}

struct Work {
    const char* name;
    std::function<void()> ours;   // the operation, result kept by the closure
    std::function<Check()> check; // our result against ImageMagick's, or its defining property
    std::string magick;           // ImageMagick's options between input and output; "" for none
    int magickBands;              // of its result
    std::function<VipsImage*(VipsImage*)> vips; // libvips' pipeline; null for another peer
    // A peer's result against ours or its defining property.
    std::function<Check(const Samples&)> vipsCheck;
};

std::string Ratio(const Timing& theirs, const Timing& ours) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2fx", theirs.best / ours.best);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    // An argument runs only the operations whose names contain it.
    const std::string only = argc > 1 ? argv[1] : "";
    ReferenceRun setup("adjustbench");
    bench::StartVips(argv[0]);
    bench::MagickPeer magick;

    Image picture = MakePicture();
    const Samples samples = bench::SamplesOf(picture.get());
    VipsImage* vipsPicture = bench::VipsOver(samples);
    magick.Hold("in", samples);
    // ImageMagick's result of an operation, for the checks (outside the times).
    auto magickResult = [&](const std::string& operation, int bands) {
        magick.Run("mpr:in " + operation + " mpr:check");
        Samples result = magick.Fetch("check", bands);
        magick.Forget("check");
        return result;
    };
    Image grey = Converted(picture.get(), PIXEL_GREY, nullptr);

    Image result;
    std::vector<int32_t> histogram(1024);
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

    const LevelsCurve identity = {0, 255, 1.0f, 0, 255};
    const LevelsParams levels = {{{20, 235, 1.0f, 0, 255}, identity, identity, identity, identity}};
    HueSaturationParams hue{};
    hue.ranges[0].hueShift = 60;
    const int32_t diffusion = BILEVEL_ERROR_DIFFUSION;
    double magickReductionError = 0;
    // The RGBA picture libimagequant takes, made outside its time.
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4, 255);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
        std::copy_n(&samples.data[i * 3], 3, &rgba[i * 4]);
    Quantised quantised;

    const Work works[] = {
        {"levels 20..235", [&] { result = Adjusted(AdjustLevels, picture.get(), &levels); },
         [&] {
             return CompareWith("ImageMagick", result.get(),
                                magickResult("-level 7.843137%,92.156863%", 3), 1);
         },
         "-level 7.843137%,92.156863%", 3,
         [](VipsImage* in) { return bench::VipsLevels(in, 20, 235); },
         [&](const Samples& theirs) { return CompareWith("libvips", result.get(), theirs, 1); }},
        {"hue rotation by 60 degrees",
         [&] { result = Adjusted(AdjustHueSaturation, picture.get(), &hue); },
         [&] {
             // ImageMagick turns the hue in floating point; ours rounds through 8-bit
             // lightness and saturation, a few levels at most.
             return CompareWith("ImageMagick", result.get(),
                                magickResult("-modulate 100,100,133.3333333", 3), 4);
         },
         "-modulate 100,100,133.3333333", 3,
         [](VipsImage* in) { return bench::VipsHueTurn(in, 60); },
         [&](const Samples& theirs) { return CompareWith("libvips", result.get(), theirs, 12); }},
        {"conversion to grey", [&] { result = Converted(picture.get(), PIXEL_GREY, nullptr); },
         [&] {
             return CompareWith("ImageMagick", result.get(),
                                magickResult("-grayscale Rec601Luma", 1), 1);
         },
         "-grayscale Rec601Luma", 1, bench::VipsLuminance601,
         [&](const Samples& theirs) { return CompareWith("libvips", result.get(), theirs, 1); }},
        {"1 bit by error diffusion",
         [&] { result = Converted(picture.get(), PIXEL_BILEVEL, &diffusion); },
         [&] {
             Check ours = BlockMeanCheck(
                 "ours", WorstBlockMean(picture.get(), [&](int32_t x, int32_t y) {
                     return ((Row(result.get(), y)[x >> 3] >> (7 - (x & 7))) & 1) != 0;
                 }));
             const Samples theirs = magickResult(
                 "-grayscale Rec601Luma -dither FloydSteinberg -remap pattern:gray50", 1);
             const Check magickCheck = BlockMeanCheck(
                 "ImageMagick", WorstBlockMean(picture.get(), [&](int32_t x, int32_t y) {
                     return theirs.data[size_t(y) * kWidth + x] >= 128;
                 }));
             return Check{ours.passed && magickCheck.passed, ours.note + ", " + magickCheck.note};
         },
         // Error diffusion onto black and white (-monochrome would first choose its two levels
         // from the picture).
         "-grayscale Rec601Luma -dither FloydSteinberg -remap pattern:gray50", 1,
         [](VipsImage* in) {
             VipsImage* level = bench::VipsLuminance601(in);
             VipsImage* out = nullptr;
             if (level == nullptr ||
                 vips_relational_const1(level, &out, VIPS_OPERATION_RELATIONAL_MOREEQ, 128,
                                        nullptr) != 0)
                 return static_cast<VipsImage*>(nullptr);
             return bench::VipsTake(level, out);
         },
         [&](const Samples& theirs) {
             // A threshold of the same luminance (ours, give or take a level at 128).
             int64_t wrong = 0;
             for (int32_t y = 0; y < kHeight; ++y) {
                 const uint8_t* level = Row(grey.get(), y);
                 for (int32_t x = 0; x < kWidth; ++x)
                     wrong += std::abs(level[x] - 128) > 1 &&
                              (theirs.data[size_t(y) * kWidth + x] != 0) != (level[x] >= 128);
             }
             return Check{wrong == 0, "libvips: a threshold, " + std::to_string(wrong) +
                                          " pixels on the wrong side"};
         }},
        {"256 colours with dithering", [&] { result = Reduced(picture.get()); },
         [&] {
             Image back = Converted(result.get(), PIXEL_RGB, nullptr);
             const double error = MeanError(back.get(), picture.get());
             magickReductionError =
                 bench::CompareSamples(picture.get(),
                                       magickResult("-dither FloydSteinberg -colors 256", 3), 255)
                     .mean;
             char note[120];
             std::snprintf(note, sizeof note, "mean error %.2f, ImageMagick's %.2f", error,
                           magickReductionError);
             return Check{error < magickReductionError * 1.6 + 1.0, note};
         },
         "-dither FloydSteinberg -colors 256", 3, nullptr,
         [&](const Samples&) {
             Samples back{std::vector<uint8_t>(size_t(kWidth) * kHeight * 3), kWidth, kHeight, 3};
             for (size_t i = 0; i < quantised.indexes.size(); ++i) {
                 const liq_color& c = quantised.palette.entries[quantised.indexes[i]];
                 back.data[i * 3] = c.r;
                 back.data[i * 3 + 1] = c.g;
                 back.data[i * 3 + 2] = c.b;
             }
             const double error = bench::CompareSamples(picture.get(), back, 255).mean;
             char note[80];
             std::snprintf(note, sizeof note, "libimagequant's mean error %.2f", error);
             return Check{error < magickReductionError * 1.6 + 1.0, note};
         }},
        {"histogram",
         [&] {
             std::fill(histogram.begin(), histogram.end(), 0);
             if (ComputeHistogram(histogram.data(), picture.get(), 0, nullptr) != 0)
                 Fail("ComputeHistogram failed");
         },
         [&] {
             for (int i = 0; i < 1024; ++i)
                 if (counted[i] != histogram[i])
                     return Check{false,
                                  "bin " + std::to_string(i) + " differs from a direct count"};
             return Check{true, "equal to a direct count"};
         },
         "", 0,
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             return vips_hist_find(in, &out, nullptr) == 0 ? out : nullptr;
         },
         [&](const Samples& theirs) {
             // 256 columns of 32-bit counts of red, green and blue.
             if (theirs.width != 256 || theirs.height != 1 || theirs.bands != 3 ||
                 theirs.sampleBytes != 4)
                 return Check{false, "libvips' histogram has another shape"};
             for (int i = 0; i < 256 * 3; ++i) {
                 uint32_t count;
                 std::memcpy(&count, &theirs.data[size_t(i) * 4], 4);
                 if (count != counted[(2 - i % 3) * 256 + i / 3])
                     return Check{false, "libvips' histogram differs from a direct count"};
             }
             return Check{true, "libvips' too"};
         }},
    };

    std::printf("%d x %d RGB; best of %d runs in ms, +spread (worst over best); ratios above 1 "
                "mean ours is faster\n",
                kWidth, kHeight, kRuns);
    std::printf("%-28s %12s %12s %12s %9s %9s\n", "operation", "ours", "ImageMagick", "libvips",
                "IM/ours", "vips/ours");
    bool allPassed = true;
    for (const Work& work : works) {
        if (std::string(work.name).find(only) == std::string::npos)
            continue;
        // Each run of ours frees the last result first, outside the time, as the peers' do.
        std::vector<TimedSide> sides = {{work.ours, [&] { result.reset(); }}};
        bench::VipsRun vips(vipsPicture, work.vips);
        if (work.vips)
            sides.push_back(vips.Side());
        else
            sides.push_back({[&] { Quantise(rgba, quantised); }, nullptr});
        const bool hasMagick = !work.magick.empty();
        if (hasMagick)
            sides.push_back(magick.Side("mpr:in " + work.magick + " mpr:out"));
        const std::vector<Timing> times = ReferenceRun::MeasureInTurn(kRuns, sides);
        const Timing ours = times[0], vipsTime = times[1];
        const Timing magickTime = hasMagick ? times[2] : Timing{};
        magick.Forget("out");
        const Check check = work.check();
        const Check vipsCheck = work.vipsCheck(vips.Result());
        const bool passed = check.passed && vipsCheck.passed;
        allPassed = allPassed && passed;

        std::printf("%-28s %12s %12s %12s %9s %9s  %s (%s; %s)\n", work.name, ours.Show().c_str(),
                    hasMagick ? magickTime.Show().c_str() : "-", vipsTime.Show().c_str(),
                    hasMagick ? Ratio(magickTime, ours).c_str() : "-",
                    Ratio(vipsTime, ours).c_str(), passed ? "results checked" : "RESULT WRONG",
                    check.note.c_str(), vipsCheck.note.c_str());
        std::printf("%s\n",
                    ProcessorLine(ours, hasMagick ? &magickTime : nullptr, &vipsTime).c_str());
        std::fflush(stdout);
    }
    g_object_unref(vipsPicture);
    return allPassed ? 0 : 1;
}
