// The Photo CD reader on packs built around the fuzzer's bytes: a pack is far larger than a
// fuzz input, so the input gives the header's orientation, resolution code and sector of
// resolution 4, the table sector of resolution 3 and the residual stream behind it; the base
// images are a fixed pattern. The first byte picks what runs.
#include "core/MemoryByteStream.h"
#include "core/RasterImage.h"
#include "formats/pcd/PcdCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    switch (flags & 3) {
    case 0: {
        // The registry's load at the smallest resolution.
        std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
        if (image) {
            image->loadFlags = LOADFLAG_SUBIMAGE;
            // Results are not the target's concern: it looks for faults on every path.
            (void)LoadPcdImage(image.get(), &input, nullptr);
        }
        return 0;
    }
    case 1:
    case 2: {
        // The tables and the residual decoder alone, for resolution 3 or 4: upsampling the
        // large planes costs far more than decoding and holds no parsing.
        const int32_t resolution = (flags & 3) == 1 ? 3 : 4;
        const int32_t slot = resolution - 3;
        const size_t luma = (size_t{192} << resolution) * (size_t{128} << resolution);
        PcdReader reader = {};
        reader.stream = &input;
        reader.residualY[slot] = static_cast<uint8_t*>(std::calloc(luma, 1));
        if (resolution == 4) {
            reader.residualC1[1] = static_cast<uint8_t*>(std::calloc(luma / 4, 1));
            reader.residualC2[1] = static_cast<uint8_t*>(std::calloc(luma / 4, 1));
        }
        auto tables = std::make_unique<PcdHuffmanTable[]>(3);
        if (reader.residualY[slot] != nullptr &&
            (resolution == 3 ||
             (reader.residualC1[1] != nullptr && reader.residualC2[1] != nullptr)) &&
            ReadPcdHuffmanTables(&reader, int64_t{kTableSector} * PCD_SECTOR_BYTES, tables.get(),
                                 resolution == 3 ? 1 : 3) &&
            input.Seek(int64_t{kTableSector + 1} * PCD_SECTOR_BYTES, 0))
            (void)DecodePcdResiduals(&reader, tables.get(), resolution);
        FreePcdReader(&reader);
        return 0;
    }
    default: {
        // The whole reader; the output rows go to one scratch row instead of an image of up to
        // 3072 x 2048 pixels.
        PcdReader reader = {};
        reader.stream = &input;
        // The highest resolution costs about a second a run, so only a sixteenth of these
        // inputs ask for it; the rest ask for the largest base image.
        reader.resolution = (flags & 0xF0) == 0xF0 ? PCD_RESOLUTIONS - 1 : 2;
        if (ReadPcdHeader(&reader)) {
            std::vector<uint8_t> row(static_cast<size_t>(reader.outputWidth) * 3);
            uint8_t* rows[] = {row.data()};
            while (ReadPcdRows(&reader, rows, 1) == 1) {
            }
        }
        FreePcdReader(&reader);
        return 0;
    }
    }
}
