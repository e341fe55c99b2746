// The GIF reader on arbitrary bytes: through the registry's load (one page or all of them), and
// frame by frame onto a screen canvas as the animation player decodes. Palette images read are
// written back and read again, and must come back the same.
#include "core/AppServices.h"
#include "core/DibImage.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"
#include "formats/FormatRegistry.h"
#include "formats/SaveOptions.h"
#include "formats/gif/GifCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Larger pictures only repeat the same work row after row; they would slow the search down.
constexpr int64_t kMostPixels = 1 << 22;
constexpr int32_t kMostFrames = 64;

bool OpenInput(CMemoryByteStream& stream, const uint8_t* data, size_t size) {
    return stream.Open("in", GENERIC_READ | GENERIC_WRITE) &&
           (size == 0 || stream.Write(data, static_cast<uint32_t>(size))) &&
           stream.Open("in", GENERIC_READ);
}

struct Reader {
    Reader() { (void)InitGifReader(&codec); } // a failure shows in the reads that follow
    ~Reader() { FreeGifCodec(&codec); }
    GifCodec codec;
};

// The screen and the first frames, read with the frame functions; false when any is too large.
bool SmallEnough(CMemoryByteStream& input) {
    Reader probe;
    probe.codec.stream = &input;
    bool small = true;
    if (ReadGifHeader(&probe.codec) && SkipGifImages(&probe.codec, 0) == 0) {
        small = int64_t{probe.codec.screenWidth} * probe.codec.screenHeight <= kMostPixels;
        for (int32_t i = 0; small && i < kMostFrames && ReadGifImageHeader(&probe.codec); ++i)
            small = int64_t{probe.codec.imageWidth} * probe.codec.imageHeight <= kMostPixels;
    }
    return small && input.Seek(0, 0);
}

void ComposeFrames(CMemoryByteStream& input, uint8_t selector) {
    Reader reader;
    GifCodec& codec = reader.codec;
    codec.stream = &input;
    codec.composeOnScreen = 1;
    if (!ReadGifHeader(&codec) || SkipGifImages(&codec, 0) != 0)
        return;
    std::unique_ptr<CRasterImage> canvas((selector & 16) ? CreateDibImage(0)
                                                         : CreateRasterImage(0));
    if (!canvas)
        return;
    canvas->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_PALETTE;
    canvas->hasAlpha = (selector & 2) ? 1 : 0;
    const RGBQUAD black = {0, 0, 0, 0};
    if (canvas->pixelFormat == PIXEL_PALETTE)
        // Results are not the target's concern: it looks for faults on every path.
        (void)canvas->SetPalette(&black, 1);
    if (!canvas->Create(codec.screenWidth, codec.screenHeight))
        return;
    for (int32_t frame = 0; frame < kMostFrames; ++frame) {
        codec.truecolor = canvas->pixelFormat == PIXEL_RGB;
        codec.withAlpha = canvas->hasAlpha;
        codec.rowsDone = 0;
        if (!ReadGifImageHeader(&codec))
            return;
        if (codec.interlaced)
            (void)ReadGifRowsInterlaced(canvas.get(), &codec, nullptr);
        else
            (void)ReadGifRows(canvas.get(), &codec, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 1 || size > UINT32_MAX)
        return 0;
    // The first byte picks the request: RGB, alpha, all pages, the frame-by-frame pass and its
    // canvas, and the options written back with.
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    if (!OpenInput(input, data + 1, size - 1) || !SmallEnough(input))
        return 0;
    if (selector & 8) {
        ComposeFrames(input, selector);
        return 0;
    }

    std::unique_ptr<CRasterImage> image(CreateRasterImage((selector & 4) ? LOADFLAG_ALL_PAGES : 0));
    if (!image)
        return 0;
    image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
    image->hasAlpha = (selector & 2) ? 1 : 0;
    SetLoadAllPagesSwitch((selector & 4) ? 1 : 0);
    const uint32_t loaded = LoadGifImage(image.get(), &input, nullptr);
    SetLoadAllPagesSwitch(0);
    if (loaded != 0 || !CanSaveGifImage(image.get()))
        return 0;

    // The memory stream grows by its block size; sized once for the largest LZW output (12 bits
    // a pixel), it does not copy itself over and over for a large picture.
    CMemoryByteStream output;
    if (!output.Open("out", GENERIC_READ | GENERIC_WRITE) ||
        !output.Grow(int64_t{image->width} * image->rowCount * 2 + 4096))
        return 0;
    const GifSaveOptions options = {(selector & 32) ? 1 : 0, (selector & 64) ? selector & 7 : -1};
    if (SaveGifImage(&output, image.get(), &options, nullptr) != 0 || !output.Seek(0, 0))
        __builtin_trap();
    std::unique_ptr<CRasterImage> back(CreateRasterImage(0));
    back->pixelFormat = PIXEL_ANY;
    if (LoadGifImage(back.get(), &output, nullptr) != 0 || back->width != image->width ||
        back->rowCount != image->rowCount)
        __builtin_trap();
    for (int32_t y = 0; y < image->rowCount; ++y) {
        const uint8_t* a = LockRowForRead(image.get(), y);
        const uint8_t* b = LockRowForRead(back.get(), y);
        if (a == nullptr || b == nullptr ||
            std::memcmp(a, b, static_cast<size_t>(image->width)) != 0)
            __builtin_trap();
    }
    return 0;
}
