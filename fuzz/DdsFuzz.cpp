// The DDS reader on arbitrary bytes, asking for alpha and for every page in turn.
#include "core/AppServices.h"
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/dds/DdsReader.h"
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
    // The first byte picks alpha and whether every page is loaded.
    const uint8_t selector = data[0];
    CMemoryByteStream input;
    input.Attach(const_cast<uint8_t*>(data + 1), static_cast<int64_t>(size - 1), GENERIC_READ, 0);
    std::unique_ptr<CRasterImage> image(CreateRasterImage((selector & 2) ? LOADFLAG_ALL_PAGES : 0));
    if (!image)
        return 0;
    image->hasAlpha = selector & 1;
    LoadDdsImage(image.get(), &input, nullptr);
    return 0;
}
