// Decoding a 24-megapixel baseline JPEG into a CRasterImage and encoding that image at quality
// 75, each against libjpeg's plain API doing the same work in the same process: decoding from
// memory into one plain buffer, and encoding that buffer into libjpeg's own memory destination.
// Both sides use the fast integer transform, the reader's and writer's normal one, and allocate
// their output inside the timed span (on a virtual machine the page faults of the 72 MB of pixels
// can weigh more than the decoding itself; both sides take the same number). Each figure is the
// best of several passes; the ratio is ours over the plain API's (1.00 = the same speed).
#include "core/AppServices.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/CodecSupport.h"
#include "formats/SaveOptions.h"
#include "formats/jpeg/JpegCodec.h"
#include "platform/win32/WinFile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <malloc.h>

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000; // 24 megapixels
constexpr int kPasses = 11;
constexpr int kQuality = 75;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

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

std::vector<uint8_t> PlainEncode(const std::vector<uint8_t>& rgb, double* seconds) {
    auto start = std::chrono::steady_clock::now();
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
    *seconds = Seconds(std::chrono::steady_clock::now() - start);
    std::vector<uint8_t> jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

double PlainDecode(const std::vector<uint8_t>& jpeg) {
    auto start = std::chrono::steady_clock::now();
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
    auto* pixels = static_cast<uint8_t*>(std::malloc(stride * info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    double seconds = Seconds(std::chrono::steady_clock::now() - start);
    std::free(pixels);
    return seconds;
}

std::unique_ptr<CRasterImage> OurDecode(const std::vector<uint8_t>& jpeg, double* seconds) {
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_ANY;
    CMemoryByteStream stream;
    stream.Attach(const_cast<uint8_t*>(jpeg.data()), static_cast<int64_t>(jpeg.size()),
                  GENERIC_READ, 0);
    uint32_t result = LoadJpegImage(image.get(), &stream, nullptr);
    *seconds = Seconds(std::chrono::steady_clock::now() - start);
    if (result != 0) {
        std::fprintf(stderr, "LoadJpegImage failed: 0x%x\n", result);
        std::exit(1);
    }
    return image;
}

double OurEncode(CRasterImage* image, int64_t* bytes) {
    auto start = std::chrono::steady_clock::now();
    CMemoryByteStream stream;
    stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE);
    JpegSaveOptions options = {0, kQuality, 0};
    uint32_t result = SaveJpegImage(&stream, image, &options, nullptr);
    double seconds = Seconds(std::chrono::steady_clock::now() - start);
    if (result != 0) {
        std::fprintf(stderr, "SaveJpegImage failed: 0x%x\n", result);
        std::exit(1);
    }
    *bytes = stream.GetLength64();
    return seconds;
}

} // namespace

int main() {
    // Every large block comes fresh from the system on both sides. Left to itself, glibc raises
    // its mapping threshold after the first large free, and whichever side allocates next gets
    // recycled heap memory that calloc must clear: the figures would then depend on the order
    // of the passes rather than on the code.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr ? tmp : "/tmp";
    char swapPath[MAX_PATH];
    if (!GetTempFileName(folder.c_str(), "orvx", 0, swapPath)) {
        std::fprintf(stderr, "no temporary name in %s\n", folder.c_str());
        return 1;
    }
    DeleteFile(swapPath); // Create makes it anew, exclusively
    CTempStorage storage;
    if (!storage.Create(swapPath, 1)) {
        std::fprintf(stderr, "swap file %s: error %u\n", swapPath, storage.lastError);
        return 1;
    }
    SetAppTempStorage(&storage);

    std::vector<uint8_t> rgb = MakePicture();
    double unused;
    std::vector<uint8_t> jpeg = PlainEncode(rgb, &unused);
    std::printf("%d x %d baseline JPEG, quality %d: %zu bytes\n", kWidth, kHeight, kQuality,
                jpeg.size());

    double plainDecode = 1e9, ourDecode = 1e9, plainEncode = 1e9, ourEncode = 1e9;
    int64_t ourBytes = 0;
    std::unique_ptr<CRasterImage> image;
    for (int pass = 0; pass < kPasses; ++pass) {
        plainDecode = std::min(plainDecode, PlainDecode(jpeg));
        double seconds;
        image = OurDecode(jpeg, &seconds);
        ourDecode = std::min(ourDecode, seconds);
    }
    for (int pass = 0; pass < kPasses; ++pass) {
        double seconds;
        PlainEncode(rgb, &seconds);
        plainEncode = std::min(plainEncode, seconds);
        ourEncode = std::min(ourEncode, OurEncode(image.get(), &ourBytes));
    }
    std::printf("decode: plain libjpeg %.1f ms, LoadJpegImage %.1f ms, ratio %.3f\n",
                plainDecode * 1e3, ourDecode * 1e3, ourDecode / plainDecode);
    std::printf("encode: plain libjpeg %.1f ms, SaveJpegImage %.1f ms (%lld bytes), ratio %.3f\n",
                plainEncode * 1e3, ourEncode * 1e3, static_cast<long long>(ourBytes),
                ourEncode / plainEncode);
    return 0;
}
