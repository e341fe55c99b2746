// The Photo CD reader on packs built around the fuzzer's bytes: a pack is far larger than a
// fuzz input, so the input gives the header's orientation, resolution code and sector of
// resolution 4, the table sector of resolution 3 and the residual stream behind it; the base
// images are a fixed pattern.
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/pcd/PcdCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 5 || size > (1u << 20))
        return 0;
    const uint8_t flags = data[0];
    constexpr size_t kTableSector = 388;
    std::vector<uint8_t> pack(kTableSector * PCD_SECTOR_BYTES);
    for (size_t i = PCD_HEADER_BYTES; i < pack.size(); i++)
        pack[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    std::memcpy(&pack[2048], "PCD_IPI", 7);
    pack[3586] = data[1];
    pack[3587] = data[2];
    pack[3588] = data[3];
    pack[3593] = data[4] & 1;
    pack.insert(pack.end(), data + 5, data + size);
    CMemoryByteStream input;
    if (!input.Open("pcd", GENERIC_READ | GENERIC_WRITE) ||
        !input.Write(pack.data(), static_cast<uint32_t>(pack.size())) ||
        !input.Open("pcd", GENERIC_READ))
        return 0;
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (!image)
        return 0;
    image->loadFlags = (flags & 1) ? LOADFLAG_SUBIMAGE : 0;
    LoadPcdImage(image.get(), &input, nullptr);
    return 0;
}
