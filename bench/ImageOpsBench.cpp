// The image operations on a 24-megapixel RGB picture against ImageMagick (one thread) and
// libvips (one thread) from the same start, the pictures in memory, each result a new image in
// memory: shrinking to 25 % by area averages, enlarging to 200 % with the linear and the cubic
// filter, rotating by 30 degrees with bilinear sampling into the turned picture's bounding
// rectangle, laying a picture with alpha over another, and composing a 2000 x 1000 overlay with
// alpha centred on the picture as an overlay list does.
//
// What each side times:
// - ours, in this process: the destination made and the operation run;
// - each peer in a process of its own, the ratios' figures: this program started again for
//   every round (bench/OwnProcessPeer.h), the pictures read from memory files and handed to the
//   library, the work run once and then three times more, each run timed: ImageMagick's
//   convert command line from mpr: images to mpr:out, libvips' pipeline written into memory;
// - each peer in this process, beside it so that the difference shows: the same work after
//   every work before it here.
// Every side is timed alike: its first run in its process apart (for a peer the median of its
// children's first runs), then five rounds in which each side runs three times, in turn, so that
// a change in the machine's load falls on all of them; a figure is the best and the median of
// those fifteen warm runs, with how far the worst lay above the best.
//
// Before any figure counts, our result is compared with ImageMagick's and libvips' with
// ImageMagick's, those of the peers' own processes included: a benchmark whose result is wrong
// fails.
#include "BenchPicture.h"
#include "BenchTiming.h"
#include "MagickPeer.h"
#include "OwnProcessPeer.h"
#include "ReferenceRun.h"
#include "VipsPeer.h"

#include "core/RasterImage.h"
#include "editing/OverlayImage.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "processing/RotateAngle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::Image;
using bench::kHeight;
using bench::kWidth;
using bench::NewImage;
using bench::Samples;
constexpr int kRuns = 5;

void Fail(const std::string& what) {
    ReferenceRun::Fail(what);
}

std::string Signed(int32_t v) {
    return (v < 0 ? "-" : "+") + std::to_string(std::abs(v));
}

struct Work {
    const char* name;
    // Runs our operation from the pictures and returns the result.
    std::function<Image()> ours;
    std::string magick; // ImageMagick's command line with mpr:base, mpr:over and mpr:out
    std::function<VipsImage*(VipsImage* base, VipsImage* over)> vips;
    int32_t tolerance; // levels our result may differ from ImageMagick's
    // and libvips' from ImageMagick's: its enlargements place their samples a little apart
    // from ImageMagick's and ours, up to 7 and 8 levels at steep edges.
    int32_t vipsTolerance;
    // Pixels to leave out of the comparison (edges the three treat differently); none when null.
    std::function<bool(int32_t x, int32_t y)> skip;
};

VipsImage* Resized(VipsImage* in, VipsKernel kernel) {
    VipsImage* out = nullptr;
    return vips_resize(in, &out, 2, "kernel", kernel, nullptr) == 0 ? out : nullptr;
}

// The samples of a grey or RGB image as libvips has them, as an image of ours (for the
// comparison with ImageMagick's).
Image ImageOf(const Samples& samples) {
    Image image = NewImage(PIXEL_RGB, samples.width, samples.height);
    for (int32_t y = 0; y < samples.height; ++y) {
        uint8_t* row = bench::Row(image.get(), y);
        const uint8_t* from = &samples.data[size_t(y) * samples.width * samples.bands];
        for (int32_t x = 0; x < samples.width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                row[x * 3 + ch] = from[x * samples.bands + 2 - ch];
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    // The child of a peer's own-process side: the peer ("magick" or "vips"), the work's index,
    // the three pictures' samples and the result's file.
    const bool child = argc == 8 && std::string(argv[1]) == bench::kOwnProcessArgument;
    // An argument runs only the operations whose names contain it.
    const std::string only = argc > 1 && !child ? argv[1] : "";
    std::optional<ReferenceRun> setup;
    if (!child)
        setup.emplace("opsbench");
    bench::StartVips(argv[0]);
    bench::MagickPeer magick;
    InitCubicTables(-0.75f);

    // The overlay list's picture: 2000 x 1000 with alpha, centred (50 %, 50 %).
    constexpr int32_t kOverlayWidth = 2000, kOverlayHeight = 1000;
    Image base, over, small;
    Samples baseSamples, overSamples, smallSamples;
    std::vector<std::string> pictureFiles;
    if (child) {
        baseSamples = bench::ReadSamples(argv[4]);
        overSamples = bench::ReadSamples(argv[5]);
        smallSamples = bench::ReadSamples(argv[6]);
    } else {
        base = bench::MakeShapesPicture(0, 1);
        over = bench::MakeShapesPicture(1, 2);
        small = bench::MakePicture(kOverlayWidth, kOverlayHeight, 1, 3,
                                   [](int32_t x, int32_t y, int c) {
                                       return 128 + 100 * std::sin((x + 2 * y + 40 * c) / 97.0);
                                   });
        baseSamples = bench::SamplesOf(base.get());
        overSamples = bench::SamplesOf(over.get());
        smallSamples = bench::SamplesOf(small.get());
        for (const char* name : {"base", "over", "small"})
            pictureFiles.push_back(setup->Scratch() + "/orvx-ops-" + name);
        bench::WriteSamples(pictureFiles[0], baseSamples);
        bench::WriteSamples(pictureFiles[1], overSamples);
        bench::WriteSamples(pictureFiles[2], smallSamples);
    }
    VipsImage* vipsBase = bench::VipsOver(baseSamples);
    VipsImage* vipsOver = bench::VipsOver(overSamples);
    VipsImage* vipsSmall = bench::VipsOver(smallSamples);
    magick.Hold("base", baseSamples);
    magick.Hold("over", overSamples);
    magick.Hold("small", smallSamples);
    const int32_t overlayX = (kWidth - kOverlayWidth) * 50 / 100;
    const int32_t overlayY = (kHeight - kOverlayHeight) * 50 / 100;

    // Rotation by 30 degrees about the centre into the turned picture's bounding rectangle.
    const int32_t cx = kWidth / 2, cy = kHeight / 2;
    RECT all = {0, 0, kWidth - 1, kHeight - 1}, turned;
    RotatedBoundingRect(&turned, &all, cx, cy, 30);
    const int32_t turnedWidth = turned.right - turned.left + 1;
    const int32_t turnedHeight = turned.bottom - turned.top + 1;

    auto resize = [&](int32_t width, int32_t height, int32_t filter) {
        return [&, width, height, filter]() {
            Image target = NewImage(PIXEL_RGB, width, height);
            if (int code = ResizeImage(target.get(), base.get(), filter, nullptr))
                Fail("ResizeImage: error " + std::to_string(code));
            return target;
        };
    };
    // The peers are given our turn, which over 3000 pixels from the centre differs from 30
    // degrees by more than a pixel.
    const bench::OurTurn turn(30, cx, cy, turned.left, turned.top, turnedWidth, turnedHeight);
    char srt[128];
    std::snprintf(srt, sizeof srt, "%d.5,%d.5 %.9f %.9f", cx, cy, turn.scale, turn.degrees);
    const Work works[] = {
        {"shrink to 25 % (area average)", resize(kWidth / 4, kHeight / 4, RESAMPLE_LINEAR),
         "mpr:base -scale 25% mpr:out",
         [](VipsImage* in, VipsImage*) {
             VipsImage* out = nullptr;
             return vips_shrink(in, &out, 4, 4, nullptr) == 0 ? out : nullptr;
         },
         1, 1, nullptr},
        {"enlarge to 200 % (linear)", resize(kWidth * 2, kHeight * 2, RESAMPLE_LINEAR),
         "mpr:base -filter Triangle -resize 200% mpr:out",
         [](VipsImage* in, VipsImage*) { return Resized(in, VIPS_KERNEL_LINEAR); }, 1, 8, nullptr},
        // Before the first pixel centre our positions are raised to it; ImageMagick's cubic
        // still weighs the pixels beyond, so the first column and row differ.
        {"enlarge to 200 % (cubic)", resize(kWidth * 2, kHeight * 2, RESAMPLE_CUBIC),
         "mpr:base -filter Cubic -define filter:b=0 -define filter:c=0.75 -resize 200% mpr:out",
         [](VipsImage* in, VipsImage*) { return Resized(in, VIPS_KERNEL_CUBIC); }, 2, 8,
         [](int32_t x, int32_t y) { return x < 2 || y < 2; }},
        {"rotate by 30 degrees (bilinear)",
         [&]() {
             Image target = NewImage(PIXEL_RGB, turnedWidth, turnedHeight);
             POINT origin = {turned.left, turned.top};
             ColorValue black;
             if (int code = RotateImageByAngle(target.get(), &origin, base.get(), cx, cy, 30, 1,
                                               &black, nullptr))
                 Fail("RotateImageByAngle: error " + std::to_string(code));
             return target;
         },
         "mpr:base -virtual-pixel background -background black -interpolate bilinear "
         "-filter point -define distort:viewport=" +
             std::to_string(turnedWidth) + "x" + std::to_string(turnedHeight) +
             Signed(turned.left) + Signed(turned.top) + " -distort SRT '" + srt + "' mpr:out",
         [&](VipsImage* in, VipsImage*) { return bench::VipsTurned(in, turn); }, 2, 2,
         // Only points that fall a pixel or more inside the picture: the three reach the
         // surround differently.
         [&](int32_t x, int32_t y) { return !turn.Inside(x, y, kWidth, kHeight); }},
        // Ours copies the base into a new image and blends onto it: the peers, too, leave their
        // inputs and make a new image.
        {"blend with alpha (over)",
         [&]() {
             Image target = NewImage(PIXEL_RGB, kWidth, kHeight);
             if (CopyImageRegion(target.get(), 0, 0, kWidth, kHeight, base.get(), 0, 0, nullptr))
                 Fail("CopyImageRegion failed");
             if (int code = BlendImages(target.get(), 0, 0, kWidth, kHeight, nullptr, 0, 0,
                                        over.get(), 0, 0, nullptr, 0, 0, 255, nullptr))
                 Fail("BlendImages: error " + std::to_string(code));
             return target;
         },
         "mpr:base mpr:over -compose Over -composite mpr:out",
         [](VipsImage* in, VipsImage* over) {
             VipsImage* out = nullptr;
             return vips_composite2(in, over, &out, VIPS_BLEND_MODE_OVER, nullptr) == 0 ? out
                                                                                        : nullptr;
         },
         1, 1, nullptr},
        // As with the blend, ours composes onto a copy of the base. ImageMagick's time here is
        // mostly not the 2 MP it blends: its result shares the base's pixel cache and the
        // composite's first write copies the whole 24 MP at 16 bits a sample (192 MB; Debian's
        // build is Q16), half of it in page faults (50,000 minor faults, 0.11 s of system time
        // in a fresh convert from an MPC file), and it pays them again in every run, since each
        // result is a new cache that the run after allocates afresh; ours copies 72 MB into
        // memory it keeps. Neither its threads nor the policy change that: a fresh convert
        // process from MPC files, its start included, took 195-219 ms with one thread or
        // eight, under this policy or Debian's, against 143-174 ms for its child here.
        {"overlay list (2000 x 1000 over)",
         [&]() {
             Image target = NewImage(PIXEL_RGB, kWidth, kHeight);
             if (CopyImageRegion(target.get(), 0, 0, kWidth, kHeight, base.get(), 0, 0, nullptr))
                 Fail("CopyImageRegion failed");
             OverlayItem item = OverlayDefaultPlacement;
             item.image = small.get();
             item.opacity = 255;
             if (int code = ComposeOverlays(target.get(), &item, 1, 0, nullptr))
                 Fail("ComposeOverlays: error " + std::to_string(code));
             return target;
         },
         "mpr:base mpr:small -geometry +" + std::to_string(overlayX) + "+" +
             std::to_string(overlayY) + " -compose Over -composite mpr:out",
         // libvips composes only the overlaid area and inserts its colour bands: composing
         // over the whole picture would blend 24 MP where 2 MP change and give four bands
         // where the others give three, for the same RGB.
         [&](VipsImage* in, VipsImage*) {
             VipsImage *area = nullptr, *blended = nullptr, *colour = nullptr, *out = nullptr;
             const bool made =
                 vips_extract_area(in, &area, overlayX, overlayY, kOverlayWidth, kOverlayHeight,
                                   nullptr) == 0 &&
                 vips_composite2(area, vipsSmall, &blended, VIPS_BLEND_MODE_OVER, nullptr) == 0 &&
                 vips_extract_band(blended, &colour, 0, "n", 3, nullptr) == 0 &&
                 vips_insert(in, colour, &out, overlayX, overlayY, nullptr) == 0;
             for (VipsImage* step : {area, blended, colour})
                 if (step != nullptr)
                     g_object_unref(step);
             return made ? out : nullptr;
         },
         1, 1, nullptr},
    };

    if (child) {
        const Work& work = works[size_t(std::atoi(argv[3]))];
        const std::string peer = argv[2];
        int code = 1;
        if (peer == "magick") {
            code = bench::RunOwnProcessChild(magick.Side(work.magick), [&] {
                bench::WriteSamples(argv[7], magick.Fetch("out", 3));
            });
        } else {
            bench::VipsRun vips(vipsBase, [&](VipsImage* in) { return work.vips(in, vipsOver); });
            code = bench::RunOwnProcessChild(vips.Side(),
                                             [&] { bench::WriteSamples(argv[7], vips.Result()); });
        }
        g_object_unref(vipsBase);
        g_object_unref(vipsOver);
        g_object_unref(vipsSmall);
        return code;
    }

    std::printf("%d x %d RGB; ms as best/median of %d warm runs (%d rounds of %d), +spread (worst "
                "over best); 1st = the first run in its process, apart; ratios (best; median) "
                "above 1 mean ours is faster\n",
                kWidth, kHeight, kRuns * kWarmRunsPerRound, kRuns, kWarmRunsPerRound);
    std::printf("ours in this process; each peer in a process of its own started for every round "
                "(its first run apart, the %d after it timed), the ratios' figures, and in this "
                "process beside it\n",
                kWarmRunsPerRound);
    std::printf("%-32s %17s %7s %17s %7s %17s %7s %13s %13s %17s %17s\n", "operation", "ours",
                "1st", "IM own", "1st", "libvips own", "1st", "IM/ours", "vips/ours", "IM here",
                "libvips here");
    bool allPassed = true;
    for (size_t index = 0; index < std::size(works); ++index) {
        const Work& work = works[index];
        if (std::string(work.name).find(only) == std::string::npos)
            continue;
        Image result;
        bench::VipsRun vips(vipsBase, [&](VipsImage* in) { return work.vips(in, vipsOver); });
        auto alone = [&](const char* peer) {
            return bench::OwnProcessPeer(
                {peer, std::to_string(index), pictureFiles[0], pictureFiles[1], pictureFiles[2]},
                setup->Scratch() + "/orvx-ops-" + peer + "-result");
        };
        bench::OwnProcessPeer magickAlone = alone("magick"), vipsAlone = alone("vips");
        const std::vector<Timing> times = ReferenceRun::MeasureWarmInTurn(
            kRuns, {{[&] { result = work.ours(); }, [&] { result.reset(); }},
                    magickAlone.Side(),
                    vipsAlone.Side(),
                    magick.Side(work.magick),
                    vips.Side()});
        const Timing ours = times[0], magickTime = magickAlone.Span(), vipsTime = vipsAlone.Span(),
                     magickHere = times[3], vipsHere = times[4];
        const Samples theirs = magick.Fetch("out", 3);
        magick.Forget("out");

        // Ours and libvips' against ImageMagick's; each peer's own process against the same.
        const bench::Difference difference =
            bench::CompareSamples(result.get(), theirs, work.tolerance, work.skip);
        Image magickAloneImage = ImageOf(magickAlone.Result());
        const bench::Difference magickAloneDifference =
            bench::CompareSamples(magickAloneImage.get(), theirs, 0, work.skip);
        int32_t vipsLargest = 0;
        bool vipsPassed = true;
        for (const Samples& vipsResult : {vips.Result(), vipsAlone.Result()}) {
            Image vipsImage = ImageOf(vipsResult);
            const bench::Difference vipsDifference =
                bench::CompareSamples(vipsImage.get(), theirs, work.vipsTolerance, work.skip);
            vipsLargest = std::max(vipsLargest, vipsDifference.largest);
            vipsPassed = vipsPassed && vipsDifference.over == 0;
        }
        const bool passed = difference.over == 0 && magickAloneDifference.over == 0 && vipsPassed;
        allPassed = allPassed && passed;

        auto ratios = [&](const Timing& peer) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2fx; %.2fx", peer.best / ours.best,
                          peer.Median() / ours.Median());
            return std::string(text);
        };
        std::printf("%-32s %17s %7.1f %17s %7.1f %17s %7.1f %13s %13s %17s %17s  %s (largest "
                    "differences from ImageMagick: ours %d, libvips %d), %s\n",
                    work.name, ours.ShowWarm().c_str(), ours.FirstRun() * 1e3,
                    magickTime.ShowWarm().c_str(), magickTime.FirstRun() * 1e3,
                    vipsTime.ShowWarm().c_str(), vipsTime.FirstRun() * 1e3,
                    ratios(magickTime).c_str(), ratios(vipsTime).c_str(),
                    magickHere.ShowWarm().c_str(), vipsHere.ShowWarm().c_str(),
                    passed ? "results checked" : "RESULT WRONG", difference.largest, vipsLargest,
                    bench::LoadNow().c_str());
        std::printf("%s (own processes)\n", ProcessorLine(ours, &magickTime, &vipsTime).c_str());
        std::fflush(stdout);
    }
    g_object_unref(vipsBase);
    g_object_unref(vipsOver);
    g_object_unref(vipsSmall);
    for (const std::string& file : pictureFiles)
        std::remove(file.c_str());
    return allPassed ? 0 : 1;
}
