// The DDS reader on arbitrary bytes, asking for alpha and for every page in turn.
#include "core/AppServices.h"
#include "core/RasterImage.h"
#include "formats/dds/DdsReader.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    SetLoadAllPagesSwitch(1);
    if (size < 1)
        return 0;
    // The first byte picks alpha and whether every page is loaded.
    const uint8_t selector = data[0];
    const FuzzRequest request = {PIXEL_ANY, selector & 1, 8,
                                 (selector & 2) ? LOADFLAG_ALL_PAGES : 0};
    FuzzLoadAndSave(data + 1, size - 1, request, LoadDdsImage, nullptr, nullptr);
    return 0;
}
