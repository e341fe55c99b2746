// The reduced decode the browse preview asks for: a TIFF of 10,000 and of 30,000 pixels a side,
// in 512 x 512 tiles and in strips of 64 rows (deflate), read into a box of 1000 x 1000 through
// the load service, against vipsthumbnail into the same box (one thread, VIPS_CONCURRENCY=1),
// and against the service's full decode of the 10,000-pixel files. The sides run in turns from
// the same start; each figure is the best of five runs with how far the worst lay above it.
// Both reduced pictures are checked: the fit's size, and each close to the other on average
// (the two resample differently).
#include "core/FileByteStream.h"
#include "core/RasterImage.h"
#include "formats/ImageLoader.h"

#include "BenchTiming.h"
#include "ReferenceRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

constexpr int kRuns = 5;
constexpr int32_t kBox = 1000;

// A photograph-like sample at (x, y) of a picture `side` pixels a side: gradients, a wave and a
// little noise, so that deflate has something to find and something to miss.
uint8_t Sample(int64_t x, int64_t y, int c, int64_t side) {
    const uint32_t noise = static_cast<uint32_t>((x * 2654435761u) ^ (y * 40503u)) >> 29;
    int value = 0;
    switch (c) {
    case 0:
        value = static_cast<int>(x * 255 / side);
        break;
    case 1:
        value = static_cast<int>(y * 255 / side);
        break;
    default:
        value = static_cast<int>(127 + 120 * std::sin((x + y) * 3000.0 / side / 300.0));
        break;
    }
    return static_cast<uint8_t>(std::clamp(value + static_cast<int>(noise) - 4, 0, 255));
}

// Writes the picture with libtiff: tiles of 512 x 512 or strips of 64 rows, deflate at its
// fastest.
void WriteTiff(const std::string& path, int32_t side, bool tiled) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr)
        ReferenceRun::Fail("opening " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 1);
    const int32_t block = tiled ? 512 : 64;
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, block);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, block);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, block);
    }
    const int32_t blockWidth = tiled ? block : side;
    std::vector<uint8_t> buffer(static_cast<size_t>(blockWidth) * block * 3);
    for (int32_t top = 0; top < side; top += block) {
        for (int32_t left = 0; left < side; left += blockWidth) {
            for (int32_t y = 0; y < block; ++y) {
                uint8_t* out = buffer.data() + static_cast<size_t>(y) * blockWidth * 3;
                for (int32_t x = 0; x < blockWidth; ++x)
                    for (int c = 0; c < 3; ++c)
                        out[x * 3 + c] = Sample(left + x, top + y, c, side);
            }
            const tmsize_t bytes =
                tiled ? static_cast<tmsize_t>(buffer.size())
                      : static_cast<tmsize_t>(std::min(block, side - top)) * blockWidth * 3;
            const tmsize_t written =
                tiled ? TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, 0),
                                             buffer.data(), bytes)
                      : TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, top, 0), buffer.data(),
                                              bytes);
            if (written < 0)
                ReferenceRun::Fail("writing " + path);
        }
    }
    TIFFClose(tiff);
}

LoadedImage LoadThroughService(const std::string& path, SIZE box) {
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        ReferenceRun::Fail("opening " + path);
    ImageLoadRequest request;
    request.type = FILETYPE_TIFF;
    request.targetBox = box;
    LoadedImage loaded;
    if (const uint32_t code = LoadImageFromStream(&stream, request, &loaded)) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08X", code);
        ReferenceRun::Fail("loading " + path + ": " + text);
    }
    return loaded;
}

// The mean difference of our reduced picture's samples from vipsthumbnail's PPM; -1 when the
// sizes differ or the file is not a PPM of 8 bits.
double MeanDifference(CRasterImage* ours, const std::string& ppmPath) {
    std::ifstream in(ppmPath, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic;
    in.get();
    // libvips writes a comment line after the magic number.
    std::string comment;
    while (in.peek() == '#')
        std::getline(in, comment);
    in >> width >> height >> maximum;
    in.get();
    if (magic != "P6" || width != ours->width || height != ours->rowCount || maximum != 255)
        return -1;
    std::vector<uint8_t> theirs(static_cast<size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
    if (!in)
        return -1;
    double sum = 0;
    for (int32_t y = 0; y < height; ++y) {
        int32_t count = 1;
        const uint8_t* row = *ours->LockRows(y, &count, ROWLOCK_LOAD);
        const uint8_t* other = theirs.data() + static_cast<size_t>(y) * width * 3;
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) // ours blue, green, red; the PPM red, green, blue
                sum += std::abs(row[x * 3 + 2 - c] - other[x * 3 + c]);
    }
    return sum / (double(width) * height * 3);
}

} // namespace

int main() {
    ReferenceRun run("reduced-decode-bench");
    std::printf("Reduced decode of RGB TIFFs (deflate) into a %d x %d box: the load service "
                "against vipsthumbnail (one thread), and the service's full decode where it "
                "fits; best of %d runs in ms, +spread; %s\n",
                kBox, kBox, kRuns, bench::LoadNow().c_str());
    std::printf("%-22s %16s %16s %8s %16s %8s  %s\n", "file", "ours reduced", "vipsthumbnail",
                "ratio", "ours full", "ratio", "check");
    bool allGood = true;
    for (int32_t side : {10000, 30000}) {
        for (bool tiled : {true, false}) {
            const std::string name = std::to_string(side) + (tiled ? " tiles 512" : " strips 64");
            const std::string path = run.Folder() + "/picture.tif";
            WriteTiff(path, side, tiled);
            const std::string theirs = run.Scratch() + "/vips.ppm";
            LoadedImage reduced;
            std::vector<TimedSide> sides = {
                {[&] {
                     reduced = LoadThroughService(path, {kBox, kBox});
                 },
                 [&] { reduced.image.reset(); }},
                {[&] {
                     bench::RunTimes ignored;
                     if (!bench::TimeProcess(ignored,
                                             {"vipsthumbnail", path, "--size",
                                              std::to_string(kBox) + "x" + std::to_string(kBox),
                                              "-o", theirs}))
                         ReferenceRun::Fail("vipsthumbnail");
                 },
                 nullptr}};
            const bool fullFits = side <= 10000;
            LoadedImage whole;
            if (fullFits)
                sides.push_back({[&] {
                                     whole = LoadThroughService(path, {0, 0});
                                 },
                                 [&] { whole.image.reset(); }});
            const std::vector<Timing> times = ReferenceRun::MeasureInTurn(kRuns, sides);
            const double difference = MeanDifference(reduced.image.get(), theirs);
            const bool good =
                reduced.image->width == kBox && reduced.image->rowCount == kBox &&
                reduced.sourceSize.cx == side && difference >= 0 && difference < 3 &&
                (!fullFits || (whole.image->width == side && whole.image->rowCount == side));
            allGood = allGood && good;
            char check[96];
            std::snprintf(check, sizeof check, "%s (mean difference %.2f)",
                          good ? "pictures checked" : "A PICTURE DIFFERS", difference);
            std::printf(
                "%-22s %16s %16s %7.2fx %16s %8s  %s\n", name.c_str(), times[0].Show().c_str(),
                times[1].Show().c_str(), times[0].best / times[1].best,
                fullFits ? times[2].Show().c_str() : "-",
                fullFits
                    ? (std::to_string(times[0].best / times[2].best).substr(0, 4) + "x").c_str()
                    : "-",
                check);
            std::fflush(stdout);
            reduced.image.reset();
            whole.image.reset();
            std::remove(path.c_str());
            std::remove(theirs.c_str());
        }
    }
    return allGood ? 0 : 1;
}
