// The PNG reader on arbitrary bytes, with the load request taken from the input's last byte. For
// half of the inputs the chunks' CRCs are made right first, so that mutated headers get past
// the CRC check to the code behind it. A small image that loads is saved again with filters and
// interlacing from that byte and must read back to the same rows.
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "formats/SaveOptions.h"
#include "formats/png/PngCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Rewrites the CRC of every whole chunk after the signature.
void RepairChunkCrcs(std::vector<uint8_t>& file) {
    size_t at = 8;
    // The smallest chunk takes 12 bytes: length, type and CRC of 4 each, with no data. A file too
    // short for one after the signature is left alone.
    while (at + 12 <= file.size()) {
        const uint64_t length = uint64_t{file[at]} << 24 | uint64_t{file[at + 1]} << 16 |
                                uint64_t{file[at + 2]} << 8 | file[at + 3];
        // The loop condition keeps this subtraction from wrapping. With 33 bytes and at = 8, a
        // length of 13 just fits; 14 ends the repair, as no later chunk can be located.
        if (length > file.size() - at - 12)
            return;
        // The CRC covers the type and the data but not the length field, so 13 data bytes give 17.
        const uInt covered = static_cast<uInt>(4 + length);
        uint32_t crc = crc32(0, file.data() + at + 4, covered);
        uint8_t* stored = file.data() + at + 4 + covered;
        stored[0] = static_cast<uint8_t>(crc >> 24);
        stored[1] = static_cast<uint8_t>(crc >> 16);
        stored[2] = static_cast<uint8_t>(crc >> 8);
        stored[3] = static_cast<uint8_t>(crc);
        at += 12 + length;
    }
}

// Returns null only if no image could be created, and then leaves code unset, so callers must test
// the pointer before the code.
std::unique_ptr<CRasterImage> Load(const uint8_t* data, size_t size, int32_t format, int32_t alpha,
                                   int32_t bits, uint32_t* code) {
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (image == nullptr)
        return nullptr;
    image->pixelFormat = format;
    image->hasAlpha = alpha;
    image->bitsPerChannel = bits;
    CMemoryByteStream stream;
    stream.Attach(const_cast<uint8_t*>(data), static_cast<int64_t>(size), GENERIC_READ, 0);
    *code = LoadPngImage(image.get(), &stream, nullptr);
    return image;
}

} // namespace

// Up to the size check a refused input simply returns; from the save on, any failure traps,
// because an image that loaded must survive the round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    // The byte is read but not cut off, so it also stays part of the file. As an example, 0xD5
    // asks for RGB, no alpha and 16 bits, repairs the CRCs, and saves without interlacing using
    // filter entry 5, PNG_FILTER_ALL.
    const uint8_t knobs = size > 0 ? data[size - 1] : 0;
    const int32_t format = (knobs & 1) ? PIXEL_RGB : PIXEL_ANY;
    // The repair writes into this copy, since the fuzzer's own input must not be changed.
    std::vector<uint8_t> file(data, data + size);
    if (knobs & 0x80)
        RepairChunkCrcs(file);
    uint32_t code;
    std::unique_ptr<CRasterImage> image =
        Load(file.data(), file.size(), format, (knobs >> 1) & 1, (knobs & 4) ? 16 : 8, &code);
    // The product is taken in 64 bits so that large dimensions cannot overflow it; 256 x 256
    // pixels still pass.
    if (image == nullptr || code != 0 || !image->created ||
        int64_t{image->width} * image->rowCount > 65536)
        return 0;

    // Eight entries, one for each value of the three-bit index.
    static const int32_t kFilters[8] = {PNG_FILTER_NONE,
                                        PNG_FILTER_SUB,
                                        PNG_FILTER_UP,
                                        PNG_FILTER_AVERAGE,
                                        PNG_FILTER_PAETH,
                                        PNG_FILTER_ALL,
                                        PNG_FILTER_SUB | PNG_FILTER_PAETH,
                                        0};
    const PngSaveOptions options = {(knobs >> 3) & 1, kFilters[(knobs >> 4) & 7]};
    CMemoryByteStream saved;
    if (!saved.Open(nullptr, GENERIC_READ | GENERIC_WRITE) ||
        SavePngImage(&saved, image.get(), &options, nullptr) != 0)
        __builtin_trap();
    // The request follows what the first load delivered, not what the knobs asked for, so that the
    // second load has no reason to convert.
    std::unique_ptr<CRasterImage> again =
        Load(saved.bufferStart, static_cast<size_t>(saved.GetLength64()),
             image->pixelFormat == PIXEL_RGB ? PIXEL_RGB : PIXEL_ANY, image->hasAlpha,
             image->bitsPerChannel, &code);
    // Equal rowBytes and rowCount must be established here, as the loop below uses the first
    // image's values for both.
    if (again == nullptr || code != 0 || again->pixelFormat != image->pixelFormat ||
        again->hasAlpha != image->hasAlpha || again->bitsPerChannel != image->bitsPerChannel ||
        again->rowBytes != image->rowBytes || again->rowCount != image->rowCount)
        __builtin_trap();
    for (int32_t y = 0; y < image->rowCount; ++y) {
        int32_t one = 1, other = 1;
        uint8_t** a = image->LockRows(y, &one, ROWLOCK_LOAD);
        uint8_t** b = again->LockRows(y, &other, ROWLOCK_LOAD);
        if (a == nullptr || b == nullptr || std::memcmp(*a, *b, image->rowBytes) != 0)
            __builtin_trap();
    }
    return 0;
}
