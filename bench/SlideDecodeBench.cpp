// The slide show's decode of its next picture at the show's size (1920 x 1080): the load
// service's reduced read into that box, and for a reader that reads only whole pages the
// shrink after it, as the show's decode task does them, against a full decode of the same file.
// Pictures of 10 and 100 times the unit tests' 640 x 480: 2024 x 1518 and 6400 x 4800, as a PNG
// (whose rows are shrunk as they come) and a PSD (read whole, then shrunk). The two sides run
// in turns from the same start, best of 5 with the spread; both outputs are checked (the sizes,
// and the middle pixel's colour against the file's). ImageMagick writes the files.
#include "BenchTiming.h"

#include "core/AppServices.h"
#include "core/CancelToken.h"
#include "core/FileByteStream.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/FormatRegistry.h"
#include "formats/ImageLoader.h"
#include "platform/win32/WinFile.h"
#include "viewers/ui/PictureDecode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kRuns = 5;
constexpr SIZE kShow = {1920, 1080};

[[noreturn]] void Fail(const std::string& what) {
    BenchFail("slide_decode_bench", what);
}

// The decode: reduced into the show's box and shrunk there when the reader gave more, or full.
ImagePtr Decode(const std::string& path, SIZE box) {
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        Fail("cannot open " + path);
    CancelToken cancel;
    ImageLoadRequest request;
    request.loadFlags = LOADFLAG_PAGES_IF_NO_INDEX;
    request.targetBox = box;
    request.cancel = &cancel;
    LoadedImage loaded;
    if (LoadImageFromStream(&stream, request, &loaded) != 0)
        Fail("cannot decode " + path);
    if (box.cx > 0) {
        CCancelTokenSink polled(&cancel, nullptr);
        if (ShrinkIntoBox(&loaded.image, box, &polled) != 0)
            Fail("cannot shrink " + path);
    }
    return std::move(loaded.image);
}

// The middle pixel, blue, green, red.
uint32_t Middle(CRasterImage* image) {
    int32_t count = 1;
    uint8_t** rows = image->LockRows(image->rowCount / 2, &count, ROWLOCK_LOAD);
    if (rows == nullptr)
        Fail("cannot read a decoded row");
    const int channels = image->GetChannelCount() + (image->hasAlpha ? 1 : 0);
    const uint8_t* pixel = rows[0] + (image->width / 2) * channels;
    return uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16;
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 4)
            return false;
    return true;
}

} // namespace

int main() {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/orvx-slide-" +
                               std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    CTempStorage storage;
    if (!storage.Create((folder + "/swap.tmp").c_str(), 1))
        Fail("no swap file");
    SetAppTempStorage(&storage);

    struct Size {
        const char* name;
        int width, height;
    } const sizes[] = {{"10x", 2024, 1518}, {"100x", 6400, 4800}};
    std::printf("slide show next-picture decode into %ld x %ld, best of %d (spread), %s\n",
                long(kShow.cx), long(kShow.cy), kRuns, bench::LoadNow().c_str());
    for (const Size& size : sizes) {
        for (const char* kind : {"png", "psd"}) {
            const std::string path = folder + "/" + size.name + "." + kind;
            const std::string command =
                std::string("convert-im6.q16 -size ") + std::to_string(size.width) + "x" +
                std::to_string(size.height) + " gradient:'#ff4000'-'#0040ff' " + path;
            if (std::system(command.c_str()) != 0)
                Fail("ImageMagick did not write " + path);
            BenchTiming shown, full;
            uint32_t shownMiddle = 0, fullMiddle = 0;
            SIZE shownSize = {}, fullSize = {};
            for (int run = 0; run < kRuns; ++run) {
                // In turns: the show's decode, then the full one, each from a cold decode.
                BenchTiming one = TimeBestOf(
                    1,
                    [&] {
                        ImagePtr image = Decode(path, kShow);
                        shownSize = {image->width, image->rowCount};
                        shownMiddle = Middle(image.get());
                    },
                    [] {});
                shown.best = std::min(shown.best, one.best);
                shown.worst = std::max(shown.worst, one.worst);
                one = TimeBestOf(
                    1,
                    [&] {
                        ImagePtr image = Decode(path, {0, 0});
                        fullSize = {image->width, image->rowCount};
                        fullMiddle = Middle(image.get());
                    },
                    [] {});
                full.best = std::min(full.best, one.best);
                full.worst = std::max(full.worst, one.worst);
            }
            const SIZE fitted = FitIntoBox({size.width, size.height}, kShow);
            if (shownSize.cx != fitted.cx || shownSize.cy != fitted.cy)
                Fail(path + ": the show's picture is " + std::to_string(shownSize.cx) + " x " +
                     std::to_string(shownSize.cy));
            if (fullSize.cx != size.width || fullSize.cy != size.height)
                Fail(path + ": the full decode is not the file's size");
            if (!Near(shownMiddle, fullMiddle))
                Fail(path + ": the show's middle pixel differs from the full decode's");
            std::printf("%-4s %s %5d x %-5d  show %ld x %ld %8.1f ms (spread %4.1f%%)  full "
                        "%8.1f ms (spread %4.1f%%)  ratio %.2f\n",
                        size.name, kind, size.width, size.height, long(shownSize.cx),
                        long(shownSize.cy), shown.best * 1e3, shown.Spread(), full.best * 1e3,
                        full.Spread(), shown.best / full.best);
        }
    }
    SetAppTempStorage(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
