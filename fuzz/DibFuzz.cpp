// Packed DIBs as another program puts them on the clipboard: arbitrary bytes in a movable block,
// read into an image preset as the paste command or a palette-keeping caller presets it.
#include "core/RasterImage.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/WinGlobalMemory.h"
#include "processing/ImageToDib.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    // The first byte picks the preset: RGB or the DIB's own model, alpha welcome or not.
    if (size < 1 || size > (64u << 20))
        return 0;
    const uint8_t selector = data[0];
    HGLOBAL dib = GlobalAlloc(GHND, size - 1);
    if (dib == nullptr)
        return 0;
    if (size > 1) {
        void* bytes = GlobalLock(dib);
        std::memcpy(bytes, data + 1, size - 1);
        GlobalUnlock(dib);
    }
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (image) {
        image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
        image->hasAlpha = (selector & 2) ? 1 : 0;
        if (DibToImage(image.get(), dib, nullptr) == 0) {
            // Every row must be there to read.
            for (int32_t y = 0; y < image->rowCount; ++y) {
                int32_t count = 1;
                if (image->LockRows(y, &count, ROWLOCK_LOAD) == nullptr)
                    __builtin_trap();
            }
        }
    }
    GlobalFree(dib);
    return 0;
}
