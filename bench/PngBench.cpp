// Decoding and encoding a 24-megapixel RGB PNG with the program's own codec against libpng doing
// the same in this process, with the same settings: zlib level 9, the same row filters (libpng
// chooses among several by the same least-sum rule) and the same deflate strategy (Z_FILTERED
// unless None is among the filters). Both encoders write into memory from the same blue, green,
// red rows; both decoders read libpng's file from memory into blue, green, red rows of newly
// allocated memory. Each figure is the best of five runs, with how far the worst lay above it, and
// the ratio of our best time to libpng's.
// Usage: png_bench [filter ...] with filters none, sub, up, average, paeth, all (default: all six).
#include "bench/LibpngReference.h"
#include "bench/ReferenceRun.h"
#include "core/AppServices.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/SaveOptions.h"
#include "formats/png/PngCodec.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000; // 24 megapixels
constexpr size_t kRowBytes = kWidth * 3;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename F> double Time(F work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start);
}

constexpr int kRuns = 5;

[[noreturn]] void Die(const char* what, unsigned code = 0) {
    std::fprintf(stderr, "%s failed (%u)\n", what, code);
    std::exit(1);
}

// A photograph-like picture: smooth shading, edges between regions and a little sensor noise.
std::vector<uint8_t> MakePicture() {
    std::vector<uint8_t> bgr(kRowBytes * kHeight);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = bgr.data() + y * kRowBytes;
        for (int32_t x = 0; x < kWidth; ++x) {
            const int region = ((x / 700) + (y / 500)) % 3;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                double shade = 110 + 60 * std::sin(x / (240.0 + 40 * c) + region) +
                               45 * std::cos(y / (310.0 - 30 * c)) + 25 * region;
                int noise = static_cast<int>(seed >> 29) - 4;
                row[x * 3 + c] = static_cast<uint8_t>(std::clamp(int(shade) + noise, 0, 255));
            }
        }
    }
    return bgr;
}

struct Filter {
    const char* name;
    int32_t ours;
    LibpngFilters libpng;
};

const Filter kFilters[] = {
    {"none", PNG_FILTER_NONE, LibpngFilters::None},
    {"sub", PNG_FILTER_SUB, LibpngFilters::Sub},
    {"up", PNG_FILTER_UP, LibpngFilters::Up},
    {"average", PNG_FILTER_AVERAGE, LibpngFilters::Average},
    {"paeth", PNG_FILTER_PAETH, LibpngFilters::Paeth},
    {"all", PNG_FILTER_ALL, LibpngFilters::All},
};

// The time of the save alone: the copy of the file out of the stream is not part of it.
std::vector<uint8_t> EncodeWithOurs(CRasterImage* image, const Filter& filter, double* seconds) {
    const PngSaveOptions options = {0, filter.ours};
    CMemoryByteStream stream(128 << 20); // one block, so that the stream never grows
    if (!stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
        Die("memory stream");
    uint32_t code = 0;
    *seconds = Time([&] { code = SavePngImage(&stream, image, &options, nullptr); });
    if (code != 0)
        Die("SavePngImage", code);
    return std::vector<uint8_t>(stream.bufferStart, stream.bufferStart + stream.GetLength64());
}

std::unique_ptr<CRasterImage> DecodeWithOurs(const std::vector<uint8_t>& file) {
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    CMemoryByteStream stream;
    stream.Attach(const_cast<uint8_t*>(file.data()), static_cast<int64_t>(file.size()),
                  GENERIC_READ, 0);
    uint32_t code = LoadPngImage(image.get(), &stream, nullptr);
    if (code != 0)
        Die("LoadPngImage", code);
    return image;
}

bool SameRows(CRasterImage* image, const std::vector<uint8_t>& bgr) {
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t count = 1;
        uint8_t** row = image->LockRows(y, &count, ROWLOCK_LOAD);
        if (row == nullptr || std::memcmp(*row, bgr.data() + y * kRowBytes, kRowBytes) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr ? tmp : "/tmp";
    char swapPath[MAX_PATH];
    if (!GetTempFileName(folder.c_str(), "orvx", 0, swapPath))
        Die("temporary name");
    (void)DeleteFile(swapPath); // Create makes it anew, exclusively
    CTempStorage storage;
    if (!storage.Create(swapPath, 1))
        Die("swap file", storage.lastError);
    SetAppTempStorage(&storage);

    std::vector<const Filter*> filters;
    for (int i = 1; i < argc; ++i)
        for (const Filter& filter : kFilters)
            if (std::strcmp(argv[i], filter.name) == 0)
                filters.push_back(&filter);
    if (filters.empty())
        for (const Filter& filter : kFilters)
            filters.push_back(&filter);

    const std::vector<uint8_t> bgr = MakePicture();
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    if (!image->Create(kWidth, kHeight))
        Die("Create", image->lastError);
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t count = 1;
        std::memcpy(*image->LockRows(y, &count, ROWLOCK_WRITE), bgr.data() + y * kRowBytes,
                    kRowBytes);
        image->dirty = 1;
    }

    std::printf("%d x %d RGB, 8 bits, zlib level 9; ratios are our time (or size) over libpng's "
                "(%s)\n",
                kWidth, kHeight, LibpngVersion());
    std::printf("best of %d runs in ms, +spread (worst over best)\n", kRuns);
    std::printf("%-8s %12s %12s %7s   %12s %12s %7s   %12s %12s %7s\n", "filter", "enc ours",
                "enc libpng", "ratio", "size ours", "size libpng", "ratio", "dec ours",
                "dec libpng", "ratio");
    std::vector<uint8_t> decoded(bgr.size());
    for (const Filter* filter : filters) {
        std::vector<uint8_t> ours, theirs;
        Timing encodeOurs, encodeTheirs;
        const int strategy = (filter->ours & PNG_FILTER_NONE) ? Z_DEFAULT_STRATEGY : Z_FILTERED;
        for (int run = 0; run < kRuns; ++run) {
            double seconds;
            ours = EncodeWithOurs(image.get(), *filter, &seconds);
            encodeOurs.Add(seconds);
            encodeTheirs.Add(Time(
                [&] { theirs = LibpngEncode(bgr, kWidth, kHeight, filter->libpng, strategy); }));
        }

        // Both files must hold the picture, or the figures mean nothing.
        LibpngDecode(ours, decoded.data(), kWidth, kHeight);
        if (decoded != bgr)
            Die("libpng reading our file back");

        Timing decodeOurs, decodeTheirs;
        for (int pass = 0; pass < kRuns; ++pass) {
            std::unique_ptr<CRasterImage> back;
            decodeOurs.Add(Time([&] { back = DecodeWithOurs(theirs); }));
            if (!SameRows(back.get(), bgr))
                Die("our reading of libpng's file");
            back.reset();
            // Into new memory, as our decoder fills a new image: on some machines the first
            // touch of fresh pages costs as much as the decoding.
            std::unique_ptr<uint8_t[]> fresh;
            decodeTheirs.Add(Time([&] {
                fresh.reset(new uint8_t[bgr.size()]);
                LibpngDecode(theirs, fresh.get(), kWidth, kHeight);
            }));
            if (std::memcmp(fresh.get(), bgr.data(), bgr.size()) != 0)
                Die("libpng reading its own file");
        }
        std::printf("%-8s %12s %12s %6.2fx   %12zu %12zu %6.3fx   %12s %12s %6.2fx\n", filter->name,
                    encodeOurs.Show().c_str(), encodeTheirs.Show().c_str(),
                    encodeOurs.best / encodeTheirs.best, ours.size(), theirs.size(),
                    double(ours.size()) / double(theirs.size()), decodeOurs.Show().c_str(),
                    decodeTheirs.Show().c_str(), decodeOurs.best / decodeTheirs.best);
        std::fflush(stdout);
    }
    image.reset();
    SetAppTempStorage(nullptr);
    return 0;
}
