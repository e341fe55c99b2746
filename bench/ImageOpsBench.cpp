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
#include "core/AppServices.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "platform/win32/WinFile.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "processing/RotateAngle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000; // 24 megapixels
constexpr int kRuns = 3;

using Image = std::unique_ptr<CRasterImage>;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

Image NewImage(int32_t width, int32_t height, int32_t alpha) {
    Image image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    image->hasAlpha = alpha;
    if (!image->Create(width, height))
        Fail("Create failed: error " + std::to_string(image->lastError));
    return image;
}

uint8_t* Row(CRasterImage* image, int32_t y) {
    int32_t count = 1;
    uint8_t** rows = image->LockRows(y, &count, ROWLOCK_LOAD | ROWLOCK_WRITE);
    if (rows == nullptr)
        Fail("LockRows failed");
    image->dirty = 1;
    return rows[0];
}

// Smooth shapes with a little noise, as photographs have.
Image MakePicture(int32_t alpha, uint32_t seed) {
    Image image = NewImage(kWidth, kHeight, alpha);
    const int bytes = 3 + alpha;
    uint32_t state = seed;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = Row(image.get(), y);
        for (int32_t x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            for (int c = 0; c < 3; ++c) {
                const double v = 127.5 + 110 * std::sin(x * (0.003 + 0.001 * c) + seed) *
                                             std::cos(y * 0.004 - c);
                row[x * bytes + c] = static_cast<uint8_t>(std::clamp(int(v) + noise, 0, 255));
            }
            if (alpha)
                row[x * bytes + 3] = static_cast<uint8_t>((x / 7 + y / 5) % 256);
        }
    }
    return image;
}

// Netpbm files in red, green, blue order: P6 for RGB, P7 with alpha.
void WriteNetpbm(CRasterImage* image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const int bytes = 3 + image->hasAlpha;
    if (image->hasAlpha)
        out << "P7\nWIDTH " << image->width << "\nHEIGHT " << image->rowCount
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    else
        out << "P6\n" << image->width << " " << image->rowCount << "\n255\n";
    std::vector<uint8_t> line(static_cast<size_t>(image->width) * bytes);
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = Row(image, y);
        for (int32_t x = 0; x < image->width; ++x) {
            line[x * bytes] = row[x * bytes + 2];
            line[x * bytes + 1] = row[x * bytes + 1];
            line[x * bytes + 2] = row[x * bytes];
            if (bytes == 4)
                line[x * bytes + 3] = row[x * bytes + 3];
        }
        out.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size()));
    }
    if (!out.good())
        Fail("cannot write " + path);
}

void WriteAlphaPlane(CRasterImage* image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << image->width << " " << image->rowCount << "\n255\n";
    std::vector<uint8_t> line(static_cast<size_t>(image->width));
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = Row(image, y);
        for (int32_t x = 0; x < image->width; ++x)
            line[x] = row[x * 4 + 3];
        out.write(reinterpret_cast<const char*>(line.data()), static_cast<std::streamsize>(line.size()));
    }
}

// A P6 file's samples in red, green, blue order.
std::vector<uint8_t> ReadP6(const std::string& path, int32_t& width, int32_t& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255)
        Fail("not an 8-bit P6 file: " + path);
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    if (!in.good())
        Fail("short file: " + path);
    return samples;
}

std::string Signed(int32_t v) { return (v < 0 ? "-" : "+") + std::to_string(std::abs(v)); }

double TimeCommand(const std::string& command) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            Fail("failed: " + command);
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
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
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-opsbench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
        Fail("no folder under " + folder);
    char swapPath[MAX_PATH];
    if (!GetTempFileName(folder.c_str(), "orvx", 0, swapPath))
        Fail("no temporary name");
    DeleteFile(swapPath);
    CTempStorage storage;
    if (!storage.Create(swapPath, 1))
        Fail("swap file: error " + std::to_string(storage.lastError));
    SetAppTempStorage(&storage);
    SetPagingSwitch(0); // every image keeps its rows in memory, as ImageMagick and libvips do
    InitCubicTables(-0.75f);

    // Debian's ImageMagick policy caps memory at 256 MiB; the enlarged pictures need more.
    {
        std::ofstream policy(folder + "/policy.xml");
        policy << "<policymap>\n"
                  "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
                  "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                  "  <policy domain=\"resource\" name=\"area\" value=\"2GP\"/>\n"
                  "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                  "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                  "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                  "</policymap>\n";
    }
    ::setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
    ::setenv("VIPS_CONCURRENCY", "1", 1);
    const std::string magick = "convert-im6.q16 -limit thread 1 ";
    const std::string shm = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : folder;
    const std::string vipsOut = shm + "/orvx-opsbench-out.v";

    Image base = MakePicture(0, 1), over = MakePicture(1, 2);
    const std::string basePpm = folder + "/base.ppm", overPam = folder + "/over.pam";
    WriteNetpbm(base.get(), basePpm);
    WriteNetpbm(over.get(), overPam);
    {
        Image overRgb = NewImage(kWidth, kHeight, 0);
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint8_t* s = Row(over.get(), y);
            uint8_t* t = Row(overRgb.get(), y);
            for (int32_t x = 0; x < kWidth; ++x)
                std::memcpy(t + x * 3, s + x * 4, 3);
        }
        WriteNetpbm(overRgb.get(), folder + "/over.ppm");
        WriteAlphaPlane(over.get(), folder + "/alpha.pgm");
    }
    auto run = [](const std::string& command) {
        if (std::system(command.c_str()) != 0)
            Fail("failed: " + command);
    };
    run("vips copy " + basePpm + " " + folder + "/base.v");
    run("vips bandjoin '" + folder + "/over.ppm " + folder + "/alpha.pgm' " + folder + "/over.v");

    // Rotation by 30 degrees about the centre into the turned picture's bounding rectangle.
    const int32_t cx = kWidth / 2, cy = kHeight / 2;
    RECT all = {0, 0, kWidth - 1, kHeight - 1}, turned;
    RotatedBoundingRect(&turned, &all, cx, cy, 30);
    const int32_t turnedWidth = turned.right - turned.left + 1;
    const int32_t turnedHeight = turned.bottom - turned.top + 1;

    auto resize = [&](int32_t width, int32_t height, int32_t filter) {
        return [&, width, height, filter]() {
            Image target = NewImage(width, height, 0);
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
        {"shrink to 25 % (area average)", resize(kWidth / 4, kHeight / 4, RESAMPLE_LINEAR),
         basePpm, "-scale 25%", "shrink {in} {out} 4 4", 1, nullptr},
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
             Image target = NewImage(turnedWidth, turnedHeight, 0);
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
             Image target = NewImage(kWidth, kHeight, 0);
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
        double ours = 1e9;
        Image result;
        for (int i = 0; i < kRuns; ++i) {
            if (blend) {
                Image target = work.ours();
                auto start = std::chrono::steady_clock::now();
                if (int code = BlendImages(target.get(), 0, 0, kWidth, kHeight, nullptr, 0, 0,
                                           over.get(), 0, 0, nullptr, 0, 0, 255, nullptr))
                    Fail("BlendImages: error " + std::to_string(code));
                ours = std::min(ours, Seconds(std::chrono::steady_clock::now() - start));
                result = std::move(target);
            } else {
                result.reset();
                auto start = std::chrono::steady_clock::now();
                Image target = work.ours();
                ours = std::min(ours, Seconds(std::chrono::steady_clock::now() - start));
                result = std::move(target);
            }
        }

        // The result against ImageMagick's.
        const std::string reference = folder + "/reference.ppm";
        run(magick + work.magickInput + " " + work.magickOperation + " -alpha off PPM:" + reference);
        int32_t w = 0, h = 0;
        std::vector<uint8_t> theirs = ReadP6(reference, w, h);
        if (w != result->width || h != result->rowCount)
            Fail(std::string(work.name) + ": ImageMagick's result is " + std::to_string(w) + " x " +
                 std::to_string(h));
        int32_t largest = 0;
        int64_t over = 0;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = Row(result.get(), y);
            for (int32_t x = 0; x < w; ++x) {
                if (work.skip && work.skip(x, y))
                    continue;
                for (int c = 0; c < 3; ++c) {
                    int d = std::abs(int(row[x * 3 + c]) - int(theirs[(size_t(y) * w + x) * 3 + 2 - c]));
                    largest = std::max(largest, d);
                    over += d > work.tolerance;
                }
            }
        }
        std::remove(reference.c_str());
        const bool passed = over == 0;
        allPassed = allPassed && passed;

        const double magickTime = TimeCommand(magick + work.magickInput + " " + work.magickOperation + " null:") -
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
        run("vips black " + sized + " " + std::to_string(result->width) + " " +
            std::to_string(result->rowCount) + " --bands " + (blend ? "4" : "3"));
        const double vipsTime = TimeCommand("vips " + vips) - TimeCommand("vips copy " + sized + " " + vipsOut);
        std::remove(vipsOut.c_str());
        std::remove(sized.c_str());

        std::printf("%-34s %9.1f %9.1f %9.1f %8.2fx %8.2fx  %s (largest difference %d)\n",
                    work.name, ours * 1e3, magickTime * 1e3, vipsTime * 1e3, magickTime / ours,
                    vipsTime / ours, passed ? "result checked" : "RESULT WRONG", largest);
        std::fflush(stdout);
    }
    std::remove((folder + "/base.v").c_str());
    std::remove((folder + "/over.v").c_str());
    std::remove(basePpm.c_str());
    std::remove(overPam.c_str());
    std::remove((folder + "/over.ppm").c_str());
    std::remove((folder + "/alpha.pgm").c_str());
    std::remove((folder + "/policy.xml").c_str());
    SetAppTempStorage(nullptr);
    return allPassed ? 0 : 1;
}
