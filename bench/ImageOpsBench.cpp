// The image operations on a 24-megapixel RGB picture against ImageMagick (one thread) and
// libvips (VIPS_CONCURRENCY=1) doing the same work on the same input in the same run: shrinking
// to 25 % by area averages, enlarging to 200 % with the linear and the cubic filter, rotating
// by 30 degrees with bilinear sampling, and laying a picture with alpha over another.
//
// Every figure is of the operation alone, on pictures already decoded: ours works on images in
// memory; ImageMagick's time is its run with the operation less its run that only reads the
// input (both writing to null:); libvips reads its own memory-mapped format, and its time is its
// run less a copy of a picture of the output's size. Each figure is the best of three runs.
// Before any figure counts, our result is compared with ImageMagick's: a benchmark whose
// result is wrong fails.
#include "BenchPicture.h"
#include "ReferenceRun.h"

#include "core/RasterImage.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "processing/RotateAngle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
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
double TimeCommand(const std::string& command) {
    return ReferenceRun::TimeCommand(kRuns, command);
}

std::string Signed(int32_t v) {
    return (v < 0 ? "-" : "+") + std::to_string(std::abs(v));
}

struct Work {
    const char* name;
    // Runs our operation on fresh images and returns the result.
    std::function<Image()> ours;
    std::string magickInput;     // ImageMagick's input files
    std::string magickOperation; // ImageMagick's operation
    std::string vipsCommand;     // libvips' operation with {out} for the output
    int32_t tolerance;           // levels our result may differ from ImageMagick's
    // Pixels to leave out of the comparison (edges the two treat differently); none when null.
    std::function<bool(int32_t x, int32_t y)> skip;
};

} // namespace

int main() {
    ReferenceRun setup("opsbench");
    const std::string folder = setup.Folder();
    const std::string magick = ReferenceRun::Magick();
    const std::string vipsOut = setup.Scratch() + "/orvx-opsbench-out.v";
    InitCubicTables(-0.75f);

    Image base = MakeShapesPicture(0, 1), over = MakeShapesPicture(1, 2);
    const std::string basePpm = folder + "/base.ppm", overPam = folder + "/over.pam";
    bench::WriteNetpbm(base.get(), basePpm);
    bench::WriteNetpbm(over.get(), overPam);
    bench::WriteNetpbm(over.get(), folder + "/over.ppm", false);
    bench::WriteAlphaPlane(over.get(), folder + "/alpha.pgm");
    Run("vips copy " + basePpm + " " + folder + "/base.v");
    Run("vips bandjoin '" + folder + "/over.ppm " + folder + "/alpha.pgm' " + folder + "/over.v");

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
    // The rotation works with the sine and cosine as whole 1/1024ths, which turns by a hair
    // more or less than 30 degrees and scales by a hair; ImageMagick is given that same turn,
    // which over 3000 pixels from the centre differs from 30 degrees by more than a pixel.
    const double turnedRadians = (360 - 30) * 0.01745329252;
    const double sine = std::nearbyint(1024 * std::sin(turnedRadians));
    const double cosine = std::nearbyint(1024 * std::cos(turnedRadians));
    const double turnDegrees = std::atan2(sine, cosine) * 180 / std::numbers::pi;
    const double turnScale = 1024 / std::hypot(sine, cosine);
    char srt[128];
    std::snprintf(srt, sizeof srt, "%d.5,%d.5 %.9f %.9f", cx, cy, turnScale, turnDegrees);
    const Work works[] = {
        {"shrink to 25 % (area average)", resize(kWidth / 4, kHeight / 4, RESAMPLE_LINEAR), basePpm,
         "-scale 25%", "shrink {in} {out} 4 4", 1, nullptr},
        {"enlarge to 200 % (linear)", resize(kWidth * 2, kHeight * 2, RESAMPLE_LINEAR), basePpm,
         "-filter Triangle -resize 200%", "resize {in} {out} 2 --kernel linear", 1, nullptr},
        // Before the first pixel centre our positions are raised to it; ImageMagick's cubic
        // still weighs the pixels beyond, so the first column and row differ.
        {"enlarge to 200 % (cubic)", resize(kWidth * 2, kHeight * 2, RESAMPLE_CUBIC), basePpm,
         "-filter Cubic -define filter:b=0 -define filter:c=0.75 -resize 200%",
         "resize {in} {out} 2 --kernel cubic", 2,
         [](int32_t x, int32_t y) { return x == 0 || y == 0; }},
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
         basePpm,
         "-virtual-pixel background -background black -interpolate bilinear -filter point "
         "-define distort:viewport=" +
             std::to_string(turnedWidth) + "x" + std::to_string(turnedHeight) +
             Signed(turned.left) + Signed(turned.top) + " -distort SRT '" + srt + "'",
         "rotate {in} {out} 30 --interpolate bilinear", 2,
         // Only points that fall a pixel or more inside the picture: the two reach the
         // surround differently.
         [&](int32_t x, int32_t y) {
             const double dx = x + turned.left - cx, dy = y + turned.top - cy;
             const double sx = cx + (dx * cosine + dy * sine) / 1024;
             const double sy = cy + (dy * cosine - dx * sine) / 1024;
             return sx < 1 || sy < 1 || sx > kWidth - 2 || sy > kHeight - 2;
         }},
        {"blend with alpha (over)",
         [&]() {
             Image target = NewImage(PIXEL_RGB, kWidth, kHeight);
             if (CopyImageRegion(target.get(), 0, 0, kWidth, kHeight, base.get(), 0, 0, nullptr))
                 Fail("CopyImageRegion failed");
             return target;
         },
         basePpm + " " + overPam, "-compose Over -composite", "composite2 {in} {over} {out} over",
         1, nullptr},
    };

    std::printf("%d x %d RGB; best of %d runs; ratios above 1 mean ours is faster\n", kWidth,
                kHeight, kRuns);
    std::printf("%-34s %9s %9s %9s %9s %9s\n", "operation", "ours ms", "IM ms", "vips ms",
                "IM/ours", "vips/ours");
    bool allPassed = true;
    for (const Work& work : works) {
        const bool blend = std::strstr(work.name, "blend") != nullptr;
        // Ours: the operation alone (the blend's fresh destination is copied outside the time).
        Image result;
        double ours;
        if (blend)
            ours = ReferenceRun::BestOf(
                kRuns,
                [&] {
                    if (int code = BlendImages(result.get(), 0, 0, kWidth, kHeight, nullptr, 0, 0,
                                               over.get(), 0, 0, nullptr, 0, 0, 255, nullptr))
                        Fail("BlendImages: error " + std::to_string(code));
                },
                [&] { result = work.ours(); });
        else
            ours = ReferenceRun::BestOf(
                kRuns, [&] { result = work.ours(); }, [&] { result.reset(); });

        // The result against ImageMagick's.
        const std::string reference = folder + "/reference.ppm";
        Run(magick + work.magickInput + " " + work.magickOperation +
            " -alpha off PPM:" + reference);
        int32_t w = 0, h = 0;
        std::vector<uint8_t> theirs = bench::ReadNetpbm(reference, 3, w, h);
        if (w != result->width || h != result->rowCount)
            Fail(std::string(work.name) + ": ImageMagick's result is " + std::to_string(w) + " x " +
                 std::to_string(h));
        const bench::Difference difference =
            bench::CompareSamples(result.get(), theirs, 3, work.tolerance, work.skip);
        std::remove(reference.c_str());
        const bool passed = difference.over == 0;
        allPassed = allPassed && passed;

        const double magickTime =
            TimeCommand(magick + work.magickInput + " " + work.magickOperation + " null:") -
            TimeCommand(magick + work.magickInput + " null:");
        std::string vips = work.vipsCommand;
        auto replace = [&](const std::string& key, const std::string& value) {
            vips.replace(vips.find(key), key.size(), value);
        };
        replace("{in}", folder + "/base.v");
        replace("{out}", vipsOut);
        if (vips.find("{over}") != std::string::npos)
            replace("{over}", folder + "/over.v");
        const std::string sized = folder + "/sized.v";
        Run("vips black " + sized + " " + std::to_string(result->width) + " " +
            std::to_string(result->rowCount) + " --bands " + (blend ? "4" : "3"));
        const double vipsTime =
            TimeCommand("vips " + vips) - TimeCommand("vips copy " + sized + " " + vipsOut);
        std::remove(vipsOut.c_str());
        std::remove(sized.c_str());

        std::printf("%-34s %9.1f %9.1f %9.1f %8.2fx %8.2fx  %s (largest difference %d)\n",
                    work.name, ours * 1e3, magickTime * 1e3, vipsTime * 1e3, magickTime / ours,
                    vipsTime / ours, passed ? "result checked" : "RESULT WRONG",
                    difference.largest);
        std::fflush(stdout);
    }
    std::remove((folder + "/base.v").c_str());
    std::remove((folder + "/over.v").c_str());
    std::remove(basePpm.c_str());
    std::remove(overPam.c_str());
    std::remove((folder + "/over.ppm").c_str());
    std::remove((folder + "/alpha.pgm").c_str());
    return allPassed ? 0 : 1;
}
