// Reading and writing a 24-megapixel RGB TIFF, uncompressed and LZW, against tiffcp copying the
// same file (libtiff decoding and encoding it with no image object in between). Each figure is
// the best of several runs; the ratios say how much the program's adapter, row converters and
// paged rows cost over libtiff's own work.
#include "core/AppServices.h"
#include "core/FileByteStream.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/SaveOptions.h"
#include "formats/tiff/TiffReader.h"
#include "formats/tiff/TiffWriter.h"
#include "platform/win32/WinFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000; // 24 megapixels
constexpr int kRuns = 3;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename Work> double Best(Work work) {
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    return best;
}

[[noreturn]] void Fail(const char* what, uint32_t code) {
    std::fprintf(stderr, "%s failed: error 0x%08X\n", what, code);
    std::exit(1);
}

// A photograph-like picture: smooth gradients with a little noise, so that LZW has something
// to find and something to miss.
std::unique_ptr<CRasterImage> MakePicture() {
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    if (!image->Create(kWidth, kHeight))
        Fail("Create", image->lastError);
    uint32_t noise = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t count = 1;
        uint8_t* row = *image->LockRows(y, &count, ROWLOCK_WRITE);
        for (int32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            int jitter = static_cast<int>(noise >> 29) - 4;
            row[x * 3] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + jitter, 0, 255));
            row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + jitter, 0, 255));
            row[x * 3 + 2] = static_cast<uint8_t>(
                std::clamp(int(127 + 120 * std::sin((x + y) / 300.0)) + jitter, 0, 255));
        }
        image->dirty = 1;
    }
    return image;
}

void Save(CRasterImage* image, const std::string& path, int32_t compression) {
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_WRITE))
        Fail("Open for writing", stream.error);
    TiffSaveOptions options = {compression, 0};
    if (uint32_t code = WriteTiff(&stream, image, &options, nullptr))
        Fail("WriteTiff", code);
    if (!stream.Close())
        Fail("Close", stream.error);
}

void Load(const std::string& path) {
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        Fail("Open for reading", stream.error);
    if (uint32_t code = ReadTiff(image.get(), &stream, nullptr))
        Fail("ReadTiff", code);
}

void Copy(const std::string& from, const std::string& to, const char* compression) {
    std::string command = std::string("tiffcp -c ") + compression + " '" + from + "' '" + to + "'";
    if (std::system(command.c_str()) != 0)
        Fail("tiffcp", 0);
}

} // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr ? tmp : "/tmp";
    char swapPath[MAX_PATH];
    if (!GetTempFileName(folder.c_str(), "orvx", 0, swapPath)) {
        std::fprintf(stderr, "no temporary name in %s\n", folder.c_str());
        return 1;
    }
    DeleteFile(swapPath); // Create makes it anew, exclusively
    CTempStorage storage;
    if (!storage.Create(swapPath, 1))
        Fail("swap file", storage.lastError);
    SetAppTempStorage(&storage);

    std::unique_ptr<CRasterImage> picture = MakePicture();
    std::printf("TIFF, %d x %d RGB (%.1f megapixels), best of %d runs\n", kWidth, kHeight,
                kWidth * double(kHeight) / 1e6, kRuns);
    std::printf("%-14s %10s %10s %12s %10s %10s\n", "compression", "write s", "read s", "tiffcp s",
                "write/cp", "read/cp");
    struct Kind {
        const char* name;
        int32_t compression;
        const char* tiffcpName;
    } kinds[] = {{"none", 1, "none"}, {"LZW", 5, "lzw"}};
    for (const Kind& kind : kinds) {
        std::string path = folder + "/orvx-bench-" + kind.tiffcpName + ".tif";
        std::string copy = folder + "/orvx-bench-copy-" + kind.tiffcpName + ".tif";
        double write = Best([&] { Save(picture.get(), path, kind.compression); });
        double read = Best([&] { Load(path); });
        double reference = Best([&] { Copy(path, copy, kind.tiffcpName); });
        std::printf("%-14s %10.3f %10.3f %12.3f %10.2f %10.2f\n", kind.name, write, read, reference,
                    write / reference, read / reference);
        std::remove(path.c_str());
        std::remove(copy.c_str());
    }
    picture.reset();
    SetAppTempStorage(nullptr);
    return 0;
}
