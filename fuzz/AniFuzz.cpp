// The ani reader on arbitrary bytes, asking for palette or RGB output, with or without alpha,
// and for every page or one.
#include "core/AppServices.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/ico/AniCursor.h"
#include "formats/ico/IconReader.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    SetLoadAllPagesSwitch(1);
    if (size < 1 || size > UINT32_MAX)
        return 0;
    // The first byte picks the pixel format, alpha, and whether every page is loaded.
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    input.Attach(const_cast<uint8_t*>(data + 1), static_cast<int64_t>(size - 1), GENERIC_READ, 0);
    std::unique_ptr<CRasterImage> image(CreateRasterImage((selector & 4) ? LOADFLAG_ALL_PAGES : 0));
    if (!image)
        return 0;
    image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
    image->hasAlpha = (selector >> 1) & 1;
    image->pageIndex = selector >> 4;
    LoadAniImage(image.get(), &input, nullptr);
    return 0;
}
