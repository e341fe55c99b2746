// Reading and writing a 24-megapixel RGB TIFF, uncompressed and LZW, against libtiff alone in this
// process: its writer from rows of RGB samples in memory to a file, its reader from our file into
// a new buffer of the picture's size, as ours reads into a new image. Both sides read the same
// file; every file written is read back and compared with the picture, and so is every buffer
// read. Each figure is the best of five runs, with how far the worst lay above it; the ratios say
// how much the program's adapter, row converters and paged rows cost over libtiff's own work.
#include "core/AppServices.h"
#include "core/FileByteStream.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/SaveOptions.h"
#include "formats/tiff/TiffReader.h"
#include "formats/tiff/TiffWriter.h"
#include "platform/win32/WinFile.h"

#include "ReferenceRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000; // 24 megapixels
constexpr int kRuns = 5;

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

std::unique_ptr<CRasterImage> Load(const std::string& path) {
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        Fail("Open for reading", stream.error);
    if (uint32_t code = ReadTiff(image.get(), &stream, nullptr))
        Fail("ReadTiff", code);
    return image;
}

// The picture's rows as libtiff takes them: red, green, blue.
std::vector<uint8_t> RgbRows(CRasterImage* picture) {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t count = 1;
        const uint8_t* row = *picture->LockRows(y, &count, ROWLOCK_LOAD);
        uint8_t* to = &rgb[size_t(y) * kWidth * 3];
        for (int32_t x = 0; x < kWidth; ++x) {
            to[x * 3] = row[x * 3 + 2];
            to[x * 3 + 1] = row[x * 3 + 1];
            to[x * 3 + 2] = row[x * 3];
        }
    }
    return rgb;
}

void LibtiffWrite(const std::vector<uint8_t>& rgb, const std::string& path, uint16_t compression) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        Fail("TIFFOpen for writing", 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    for (int32_t y = 0; y < kHeight; ++y)
        if (TIFFWriteScanline(tiff, const_cast<uint8_t*>(&rgb[size_t(y) * kWidth * 3]), uint32_t(y),
                              0) < 0)
            Fail("TIFFWriteScanline", uint32_t(y));
    TIFFClose(tiff);
}

// libtiff's strips of the file into a new buffer of the picture's size.
std::unique_ptr<uint8_t[]> LibtiffRead(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        Fail("TIFFOpen for reading", 0);
    const size_t size = size_t(kWidth) * kHeight * 3;
    std::unique_ptr<uint8_t[]> rgb(new uint8_t[size]);
    size_t at = 0;
    for (tstrip_t strip = 0; strip < TIFFNumberOfStrips(tiff); ++strip) {
        const tmsize_t read =
            TIFFReadEncodedStrip(tiff, strip, rgb.get() + at, tmsize_t(size - at));
        if (read < 0)
            Fail("TIFFReadEncodedStrip", strip);
        at += size_t(read);
    }
    TIFFClose(tiff);
    if (at != size)
        Fail("libtiff read a short picture", uint32_t(at));
    return rgb;
}

bool SamePicture(CRasterImage* image, const std::vector<uint8_t>& rgb) {
    return image->width == kWidth && image->rowCount == kHeight && RgbRows(image) == rgb;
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
    if (!storage.Create(swapPath, 1))
        Fail("swap file", storage.lastError);
    SetAppTempStorage(&storage);

    std::unique_ptr<CRasterImage> picture = MakePicture();
    const std::vector<uint8_t> rgb = RgbRows(picture.get());
    std::printf("TIFF, %d x %d RGB (%.1f megapixels); best of %d runs in ms, +spread (worst "
                "over best); ratios are ours over libtiff's\n",
                kWidth, kHeight, kWidth * double(kHeight) / 1e6, kRuns);
    std::printf("%-12s %14s %14s %8s   %14s %14s %8s\n", "compression", "write ours",
                "write libtiff", "ratio", "read ours", "read libtiff", "ratio");
    struct Kind {
        const char* name;
        int32_t compression;
    } kinds[] = {{"none", COMPRESSION_NONE}, {"LZW", COMPRESSION_LZW}};
    bool allSame = true;
    for (const Kind& kind : kinds) {
        const std::string ours = folder + "/orvx-bench-ours-" + kind.name + ".tif";
        const std::string theirs = folder + "/orvx-bench-libtiff-" + kind.name + ".tif";
        const Timing write =
            ReferenceRun::Measure(kRuns, [&] { Save(picture.get(), ours, kind.compression); });
        const Timing libtiffWrite = ReferenceRun::Measure(
            kRuns, [&] { LibtiffWrite(rgb, theirs, uint16_t(kind.compression)); });
        std::unique_ptr<CRasterImage> loaded;
        const Timing read = ReferenceRun::Measure(kRuns, [&] {
            loaded.reset();
            loaded = Load(ours);
        });
        std::unique_ptr<uint8_t[]> buffer;
        const Timing libtiffRead = ReferenceRun::Measure(kRuns, [&] {
            buffer.reset();
            buffer = LibtiffRead(ours);
        });
        // Each side's file and each side's reading hold the picture.
        const bool same = SamePicture(loaded.get(), rgb) &&
                          std::equal(rgb.begin(), rgb.end(), buffer.get()) &&
                          SamePicture(Load(theirs).get(), rgb) &&
                          std::equal(rgb.begin(), rgb.end(), LibtiffRead(theirs).get());
        allSame = allSame && same;
        std::printf("%-12s %14s %14s %7.2fx   %14s %14s %7.2fx  %s\n", kind.name,
                    write.Show().c_str(), libtiffWrite.Show().c_str(),
                    write.best / libtiffWrite.best, read.Show().c_str(), libtiffRead.Show().c_str(),
                    read.best / libtiffRead.best,
                    same ? "files and readings checked" : "A FILE OR READING DIFFERS");
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
    }
    picture.reset();
    SetAppTempStorage(nullptr);
    return allSame ? 0 : 1;
}
