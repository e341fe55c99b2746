// The body of the fuzz targets of multi-page readers that take no save: the first byte picks
// the request (RGB or the file's model, 8 or 16 bits, alpha, one page or all of them), the rest
// is the file. A progress sink cancels the load after a few thousand rows: a few bytes may
// announce pages of 30000 x 30000 pixels whose missing data these readers fill with black, and
// writing such pages would take the fuzzer's time without reaching new code.
#pragma once

#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class RowLimitProgress : public CProgressSink {
public:
    int32_t Begin(int32_t) override { return 0; }
    uint32_t Step(int32_t) override { return ++m_steps > 4096 ? ERR_CANCELLED : 0; }
    void End() override {}

private:
    int32_t m_steps = 0;
};

inline int FuzzPagedLoad(const uint8_t* data, size_t size, LoadImageFn load) {
    EnsureFuzzSwapStorage();
    if (size < 1 || size > UINT32_MAX)
        return 0;
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    if (!input.Open("input", GENERIC_READ | GENERIC_WRITE) ||
        !input.Write(data + 1, static_cast<uint32_t>(size - 1)) ||
        !input.Open("input", GENERIC_READ))
        return 0;
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (!image)
        return 0;
    image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
    image->bitsPerChannel = (selector & 2) ? 16 : 8;
    image->hasAlpha = (selector & 4) ? 1 : 0;
    if (selector & 8) {
        image->loadFlags = LOADFLAG_PAGES_IF_NO_INDEX;
        image->pageIndex = -1;
    } else {
        image->pageIndex = selector >> 4;
    }
    RowLimitProgress progress;
    // The load's result is not the target's concern: it looks for faults on every path.
    [[maybe_unused]] const uint32_t loaded = load(image.get(), &input, &progress);
    return 0;
}
