/*
 * Makes synthetic pictures, in memory or as a file, and measures how far an image of ours lies
 * from a reference's result. Pixels enter and leave our images through Row, one row at a time, in
 * blue, green, red order; the order is reversed where samples are copied out or compared. The same
 * arguments give the same picture, since the noise comes from a seeded generator and not from a
 * clock. MakeBenchUser stands apart: it changes the process environment, so it has to run before
 * the program's frame reads it.
 */
#include "BenchPicture.h"

#include "ReferenceRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace bench {

Image NewImage(int32_t format, int32_t width, int32_t height, int32_t alpha) {
    Image image(CreateRasterImage(0));
    image->pixelFormat = format;
    // Format and alpha are set first, because Create is handed only the width and height.
    image->hasAlpha = alpha;
    if (!image->Create(width, height))
        ReferenceRun::Fail("Create failed: error " + std::to_string(image->lastError));
    return image;
}

uint8_t* Row(CRasterImage* image, int32_t y) {
    int32_t count = 1;
    // The count of 1 asks for a single row, so rows[0] is row y and not the top of the image.
    uint8_t** rows = image->LockRows(y, &count, ROWLOCK_LOAD | ROWLOCK_WRITE);
    if (rows == nullptr)
        ReferenceRun::Fail("LockRows failed");
    // Set on every call, so SamplesOf and the comparison also mark an image changed, although they
    // only read it.
    image->dirty = 1;
    return rows[0];
}

Image MakePicture(int32_t width, int32_t height, int32_t alpha, uint32_t seed,
                  const LevelField& level) {
    Image image = NewImage(PIXEL_RGB, width, height, alpha);
    const int bytes = 3 + alpha;
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = Row(image.get(), y);
        for (int32_t x = 0; x < width; ++x) {
            // The generator relies on unsigned arithmetic wrapping at 32 bits. Its top four bits
            // give 0 to 15, hence noise from -8 to 7, and one draw serves all three colours of a
            // pixel.
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            // The clamp has to come before the cast: a level of 250 with noise 7 is 257, which
            // would wrap to 1.
            for (int c = 0; c < 3; ++c)
                row[x * bytes + c] =
                    static_cast<uint8_t>(std::clamp(int(level(x, y, c)) + noise, 0, 255));
            // Integer division keeps alpha constant over blocks of 7 x 5 pixels: x = 700, y = 500
            // gives 100 + 100 = 200.
            if (alpha)
                row[x * bytes + 3] = static_cast<uint8_t>((x / 7 + y / 5) % 256);
        }
    }
    return image;
}

Image MakeShapesPicture(int32_t alpha, uint32_t seed) {
    return MakePicture(kWidth, kHeight, alpha, seed, [seed](int32_t x, int32_t y, int c) {
        // Stays between 17.5 and 237.5, so the noise cannot push it into the clamp. Blue has the
        // longest wave across the picture, about 2,094 pixels, and red the shortest, about 1,257.
        return 127.5 + 110 * std::sin(x * (0.003 + 0.001 * c) + seed) * std::cos(y * 0.004 - c);
    });
}

Samples SamplesOf(CRasterImage* image) {
    // With one colour the reversal below changes nothing, and a grey image's alpha lands at index
    // 1 instead of 3.
    const int colours = image->pixelFormat == PIXEL_GREY ? 1 : 3;
    Samples samples;
    samples.width = image->width;
    samples.height = image->rowCount;
    samples.bands = colours + image->hasAlpha;
    samples.data.resize(size_t(samples.width) * samples.height * samples.bands);
    uint8_t* to = samples.data.data();
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = Row(image, y);
        for (int32_t x = 0; x < image->width; ++x, row += samples.bands, to += samples.bands) {
            // Our colours are blue, green, red; theirs red, green, blue.
            for (int c = 0; c < colours; ++c)
                to[c] = row[colours - 1 - c];
            if (image->hasAlpha)
                to[colours] = row[colours];
        }
    }
    return samples;
}

namespace {

Difference Compare(CRasterImage* ours, const uint8_t* theirs, int bands, int channels,
                   int tolerance, const std::function<bool(int32_t x, int32_t y)>& skip) {
    const int32_t width = ours->width;
    Difference result;
    // 64 bits, as a full-size RGB picture has 72 million samples and their differences can add up
    // to 18 billion.
    int64_t sum = 0, compared = 0;
    for (int32_t y = 0; y < ours->rowCount; ++y) {
        const uint8_t* row = Row(ours, y);
        const uint8_t* ref = theirs + static_cast<size_t>(y) * width * bands;
        for (int32_t x = 0; x < width; ++x) {
            if (skip && skip(x, y))
                continue;
            for (int c = 0; c < channels; ++c) {
                // Our rows are blue, green, red; the reference's red, green, blue.
                const int d =
                    std::abs(int(row[x * channels + c]) - int(ref[x * bands + channels - 1 - c]));
                result.largest = std::max(result.largest, d);
                // A difference equal to the tolerance is not counted: with a tolerance of 2, a 2
                // passes and a 3 counts.
                result.over += d > tolerance;
                sum += d;
            }
            compared += channels;
        }
    }
    // When skip names every pixel nothing was compared, and the mean is 0 instead of a division by
    // zero.
    result.mean = compared != 0 ? double(sum) / double(compared) : 0;
    return result;
}

} // namespace

Difference CompareSamples(CRasterImage* ours, const Samples& theirs, int tolerance,
                          const std::function<bool(int32_t x, int32_t y)>& skip) {
    const int channels = ours->pixelFormat == PIXEL_GREY ? 1 : 3;
    // Has to precede Compare, which gets a bare pointer and cannot check sizes itself. It reads
    // one byte per sample, so wider samples are refused.
    if (theirs.width != ours->width || theirs.height != ours->rowCount || theirs.bands < channels ||
        theirs.sampleBytes != 1)
        ReferenceRun::Fail("the reference's result is " + std::to_string(theirs.width) + " x " +
                           std::to_string(theirs.height) + " x " + std::to_string(theirs.bands) +
                           ", ours " + std::to_string(ours->width) + " x " +
                           std::to_string(ours->rowCount) + " x " + std::to_string(channels));
    return Compare(ours, theirs.data.data(), theirs.bands, channels, tolerance, skip);
}

void WritePhotoPpm(const std::string& path, int32_t width, int32_t height) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    std::vector<char> row(static_cast<size_t>(width) * 3);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28);
            // Blocks measure 300 x 250 pixels; every third one along a row or column gets 40 more
            // red. The largest sums are 234 red, 204 green and 194 blue, so each fits a byte.
            const bool block = ((x / 300) + (y / 250)) % 3 == 0;
            row[x * 3] = static_cast<char>(x * 150 / width + 30 + grain + (block ? 40 : 0));
            row[x * 3 + 1] = static_cast<char>(y * 140 / height + 50 + grain);
            row[x * 3 + 2] = static_cast<char>((x + y) * 120 / (width + height) + 60 + grain);
        }
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // The stream remembers a failed open or write, so one test at the end covers them all, once
    // flush has passed on what was still buffered.
    if (!out.flush())
        ReferenceRun::Fail("cannot write " + path);
}

std::string MakeBenchUser(const std::string& prefix) {
    std::string home = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in home itself, so the paths below lead into the
    // new folder.
    if (::mkdtemp(home.data()) == nullptr)
        ReferenceRun::Fail("cannot make a folder under /tmp");
    for (const char* name : {"TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = home + "/" + name;
        if (::mkdir(folder.c_str(), 0700) != 0)
            ReferenceRun::Fail("cannot make " + folder);
        ::setenv(name, folder.c_str(), 1);
    }
    return home;
}

} // namespace bench
