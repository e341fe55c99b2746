// Decoding a 24-megapixel baseline JPEG through the format registry into a CRasterImage, and
// encoding that image at quality 75, each against libjpeg's plain API doing the same work in the
// same process from the same bytes in memory. Both sides use the fast integer transform, the
// reader's and writer's normal one, and both decodes are checked to give the same pixels.
//
// The decodes are timed twice, each time with both sides writing into the same kind of memory:
// - warm: the plain API decodes into one buffer used again in every pass; ours makes and destroys
//   an image in every pass (inside the timed span), whose rows come from the image memory kept
//   from the pass before, as they do for every image after the first;
// - cold: every pass starts with memory fresh from the system on both sides, as for the first
//   image of a process (on a virtual machine the page faults of 72 MB of pixels can weigh more
//   than the decoding itself).
// Each figure is the best of five passes with the spread of all, the two sides taking turns in
// every pass; wall-clock and CPU times are both given, and the ratios are ours over the plain
// API's (1.00 = the same speed). Both sides decode on one thread; the machine's load (the
// one-minute average) is printed beside each figure.
#include "BenchTiming.h"

#include "core/AppServices.h"
#include "core/FileType.h"
#include "core/ImageMemory.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "platform/win32/WinFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <malloc.h>

namespace {

using bench::RunTimes;

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000; // 24 megapixels
constexpr int kPasses = 5;
constexpr int kQuality = 75;

// Something like a photograph: broad gradients, a few hard edges and fine grain.
std::vector<uint8_t> MakePicture() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    uint8_t* p = rgb.data();
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int grain = static_cast<int>(seed >> 29);
            bool block = ((x / 300) + (y / 250)) % 3 == 0;
            p[0] = static_cast<uint8_t>(x * 200 / kWidth + grain + (block ? 40 : 0));
            p[1] = static_cast<uint8_t>(y * 180 / kHeight + grain);
            p[2] = static_cast<uint8_t>((x + y) * 120 / (kWidth + kHeight) + 60 + grain);
            p += 3;
        }
    }
    return rgb;
}

[[noreturn]] void Fail(const char* what, uint32_t code) {
    std::fprintf(stderr, "%s failed: 0x%x\n", what, code);
    std::exit(1);
}

std::vector<uint8_t> PlainEncode(const std::vector<uint8_t>& rgb) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    info.dct_method = JDCT_IFAST;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(info.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

// Decodes into pixels (width x height x 3, red, green, blue), one row per call as ours does.
void PlainDecode(const std::vector<uint8_t>& jpeg, uint8_t* pixels) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&info);
    const size_t stride = static_cast<size_t>(info.output_width) * 3;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

FormatEntry JpegRow() {
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_JPEG);
    return entry;
}

std::unique_ptr<CRasterImage> RegistryDecode(const std::vector<uint8_t>& jpeg) {
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_ANY;
    CMemoryByteStream stream;
    stream.Attach(const_cast<uint8_t*>(jpeg.data()), static_cast<int64_t>(jpeg.size()),
                  GENERIC_READ, 0);
    if (uint32_t result = JpegRow().Load(image.get(), &stream, nullptr))
        Fail("the registry's JPEG load", result);
    return image;
}

int64_t RegistryEncode(CRasterImage* image) {
    CMemoryByteStream stream;
    if (!stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE))
        Fail("a memory stream", 8);
    JpegSaveOptions options = {0, kQuality, 0};
    if (uint32_t result = JpegRow().Save(&stream, image, &options, nullptr))
        Fail("the registry's JPEG save", result);
    return stream.GetLength64();
}

// Our rows, blue-green-red, against the plain decode's red-green-blue pixels.
void CheckSamePixels(CRasterImage* image, const uint8_t* plain) {
    if (image->width != kWidth || image->rowCount != kHeight)
        Fail("the decoded size", 0);
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t count = 1;
        uint8_t** rows = image->LockRows(y, &count, ROWLOCK_LOAD);
        const uint8_t* ours = rows[0];
        const uint8_t* theirs = plain + static_cast<size_t>(y) * kWidth * 3;
        for (int32_t x = 0; x < kWidth * 3; x += 3) {
            if (ours[x] != theirs[x + 2] || ours[x + 1] != theirs[x + 1] ||
                ours[x + 2] != theirs[x])
                Fail("the comparison of the decoded pixels", static_cast<uint32_t>(y));
        }
    }
}

// The one-minute load average.
double Load() {
    double load = -1;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

void PrintLine(const char* what, const RunTimes& plain, const RunTimes& ours) {
    std::printf("%-13s plain libjpeg %s  CPU %s\n", what, RunTimes::Describe(plain.wall).c_str(),
                RunTimes::Describe(plain.cpu).c_str());
    std::printf("%-13s registry      %s  CPU %s\n", "", RunTimes::Describe(ours.wall).c_str(),
                RunTimes::Describe(ours.cpu).c_str());
    std::printf("%-13s ratio %.3f (CPU %.3f), load %.2f\n", "", ours.BestWall() / plain.BestWall(),
                ours.BestCpu() / plain.BestCpu(), Load());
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
    (void)DeleteFile(swapPath); // Create makes it anew, exclusively
    CTempStorage storage;
    if (!storage.Create(swapPath, 1)) {
        std::fprintf(stderr, "swap file %s: error %u\n", swapPath, storage.lastError);
        return 1;
    }
    SetAppTempStorage(&storage);

    const std::vector<uint8_t> jpeg = PlainEncode(MakePicture());
    std::printf("%d x %d baseline JPEG, quality %d: %zu bytes; %d passes in turn, best (range); "
                "one thread on each side\n",
                kWidth, kHeight, kQuality, jpeg.size(), kPasses);
    const size_t pixelBytes = static_cast<size_t>(kWidth) * kHeight * 3;

    // Warm: the plain buffer is touched once before the passes, and the arena holds the rows of
    // the image made before them.
    RunTimes plainWarm, oursWarm;
    std::vector<uint8_t> warm(pixelBytes, 1);
    RegistryDecode(jpeg).reset();
    for (int pass = 0; pass < kPasses; ++pass) {
        bench::TimeInProcess(plainWarm, [&] { PlainDecode(jpeg, warm.data()); });
        bench::TimeInProcess(oursWarm, [&] { RegistryDecode(jpeg).reset(); });
    }
    std::unique_ptr<CRasterImage> image = RegistryDecode(jpeg);
    CheckSamePixels(image.get(), warm.data());
    PrintLine("decode warm", plainWarm, oursWarm);

    // Cold: every large block comes fresh from the system on both sides. Left to itself, glibc
    // raises its mapping threshold after the first large free and would hand the plain side
    // recycled heap memory.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    RunTimes plainCold, oursCold;
    for (int pass = 0; pass < kPasses; ++pass) {
        bench::TimeInProcess(plainCold, [&] {
            auto* pixels = static_cast<uint8_t*>(std::malloc(pixelBytes));
            PlainDecode(jpeg, pixels);
            std::free(pixels);
        });
        image.reset();
        TrimImageMemory(0);
        bench::TimeInProcess(oursCold, [&] { image = RegistryDecode(jpeg); });
    }
    PrintLine("decode cold", plainCold, oursCold);

    // Both encode the decoded pixels.
    RunTimes plainEncode, oursEncode;
    int64_t ourBytes = 0;
    size_t plainBytes = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        bench::TimeInProcess(plainEncode, [&] { plainBytes = PlainEncode(warm).size(); });
        bench::TimeInProcess(oursEncode, [&] { ourBytes = RegistryEncode(image.get()); });
    }
    // The same pixels at the same settings: the files may differ only in their headers.
    if (ourBytes < static_cast<int64_t>(plainBytes) * 99 / 100 ||
        ourBytes > static_cast<int64_t>(plainBytes) * 101 / 100)
        Fail("the size of our encoding", static_cast<uint32_t>(ourBytes));
    PrintLine("encode", plainEncode, oursEncode);
    image.reset();
    SetAppTempStorage(nullptr);
    return 0;
}
