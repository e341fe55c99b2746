#include "BenchPicture.h"

#include "ReferenceRun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace bench {

Image NewImage(int32_t format, int32_t width, int32_t height, int32_t alpha) {
    Image image(CreateRasterImage(0));
    image->pixelFormat = format;
    image->hasAlpha = alpha;
    if (!image->Create(width, height))
        ReferenceRun::Fail("Create failed: error " + std::to_string(image->lastError));
    return image;
}

uint8_t* Row(CRasterImage* image, int32_t y) {
    int32_t count = 1;
    uint8_t** rows = image->LockRows(y, &count, ROWLOCK_LOAD | ROWLOCK_WRITE);
    if (rows == nullptr)
        ReferenceRun::Fail("LockRows failed");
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
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            for (int c = 0; c < 3; ++c)
                row[x * bytes + c] =
                    static_cast<uint8_t>(std::clamp(int(level(x, y, c)) + noise, 0, 255));
            if (alpha)
                row[x * bytes + 3] = static_cast<uint8_t>((x / 7 + y / 5) % 256);
        }
    }
    return image;
}

Image MakeShapesPicture(int32_t alpha, uint32_t seed) {
    return MakePicture(kWidth, kHeight, alpha, seed, [seed](int32_t x, int32_t y, int c) {
        return 127.5 + 110 * std::sin(x * (0.003 + 0.001 * c) + seed) * std::cos(y * 0.004 - c);
    });
}

void WriteNetpbm(CRasterImage* image, const std::string& path, bool withAlpha) {
    std::ofstream out(path, std::ios::binary);
    const int bytes = 3 + image->hasAlpha;
    const int written = withAlpha ? bytes : 3;
    if (written == 4)
        out << "P7\nWIDTH " << image->width << "\nHEIGHT " << image->rowCount
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    else
        out << "P6\n" << image->width << " " << image->rowCount << "\n255\n";
    std::vector<uint8_t> line(static_cast<size_t>(image->width) * written);
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = Row(image, y);
        for (int32_t x = 0; x < image->width; ++x) {
            // Our rows are blue, green, red; netpbm's red, green, blue.
            line[x * written] = row[x * bytes + 2];
            line[x * written + 1] = row[x * bytes + 1];
            line[x * written + 2] = row[x * bytes];
            if (written == 4)
                line[x * written + 3] = row[x * bytes + 3];
        }
        out.write(reinterpret_cast<const char*>(line.data()),
                  static_cast<std::streamsize>(line.size()));
    }
    if (!out.good())
        ReferenceRun::Fail("cannot write " + path);
}

void WriteAlphaPlane(CRasterImage* image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << image->width << " " << image->rowCount << "\n255\n";
    std::vector<uint8_t> line(static_cast<size_t>(image->width));
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* row = Row(image, y);
        for (int32_t x = 0; x < image->width; ++x)
            line[x] = row[x * 4 + 3];
        out.write(reinterpret_cast<const char*>(line.data()),
                  static_cast<std::streamsize>(line.size()));
    }
    if (!out.good())
        ReferenceRun::Fail("cannot write " + path);
}

std::vector<uint8_t> ReadNetpbm(const std::string& path, int channels, int32_t& width,
                                int32_t& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    width = height = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != (channels == 1 ? "P5" : "P6") || maxval != 255 || width <= 0 || height <= 0)
        ReferenceRun::Fail("not an 8-bit " + std::string(channels == 1 ? "P5" : "P6") +
                           " file: " + path);
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * channels);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    if (!in.good())
        ReferenceRun::Fail("short file: " + path);
    return samples;
}

Difference CompareSamples(CRasterImage* ours, const std::vector<uint8_t>& theirs, int channels,
                          int tolerance, const std::function<bool(int32_t x, int32_t y)>& skip) {
    const int32_t width = ours->width;
    if (theirs.size() != static_cast<size_t>(width) * ours->rowCount * channels)
        ReferenceRun::Fail("the reference's size differs from ours");
    Difference result;
    int64_t sum = 0, compared = 0;
    for (int32_t y = 0; y < ours->rowCount; ++y) {
        const uint8_t* row = Row(ours, y);
        const uint8_t* ref = theirs.data() + static_cast<size_t>(y) * width * channels;
        for (int32_t x = 0; x < width; ++x) {
            if (skip && skip(x, y))
                continue;
            for (int c = 0; c < channels; ++c) {
                // Our rows are blue, green, red; the file's red, green, blue.
                const int d = std::abs(int(row[x * channels + c]) -
                                       int(ref[x * channels + channels - 1 - c]));
                result.largest = std::max(result.largest, d);
                result.over += d > tolerance;
                sum += d;
            }
            compared += channels;
        }
    }
    result.mean = compared != 0 ? double(sum) / double(compared) : 0;
    return result;
}

} // namespace bench
