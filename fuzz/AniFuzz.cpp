// The ani reader on arbitrary bytes, asking for palette or RGB output, with or without alpha,
// and for every page or one.
#include "core/AppServices.h"
#include "core/RasterImage.h"
#include "formats/ico/AniCursor.h"
#include "formats/ico/IconReader.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    SetLoadAllPagesSwitch(1);
    if (size < 1)
        return 0;
    // The first byte picks the pixel format, alpha, and whether every page is loaded.
    const uint8_t selector = data[0];
    const FuzzRequest request = {(selector & 1) ? PIXEL_RGB : PIXEL_ANY, (selector >> 1) & 1, 8,
                                 (selector & 4) ? LOADFLAG_ALL_PAGES : 0, selector >> 4};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadAniImage, nullptr, nullptr);
    return 0;
}
