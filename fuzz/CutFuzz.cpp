// The Dr. Halo CUT reader with its companion palette on arbitrary bytes: the input is split
// into a picture and a palette file, both put into a container in memory, and the picture is
// loaded from there (which finds the palette beside it). What is read is written back into the
// container, so the writer sees every size the reader accepts and writes a palette too.
#include "core/ContainerFile.h"
#include "core/ContainerStream.h"
#include "core/RasterImage.h"
#include "formats/cut/CutCodec.h"
#include "fuzz/FuzzSupport.h"
#include "platform/win32/Win32.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

bool PutEntry(CContainerFile* container, const char* name, const uint8_t* data, size_t size) {
    CContainerStream stream(container);
    return stream.Open(name, GENERIC_WRITE) && stream.Write(data, static_cast<uint32_t>(size)) &&
           stream.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureFuzzSwapStorage();
    if (size < 3 || size > (1u << 20))
        return 0;
    // The first byte picks the pixel format asked for; the next two, where the palette starts.
    const uint8_t selector = data[0];
    const size_t split = std::min<size_t>(size - 3, data[1] | data[2] << 8);
    const uint8_t* picture = data + 3;
    FuzzMemoryFile file;
    CContainerFile* container = nullptr;
    const uint32_t blocks = static_cast<uint32_t>(size / 512 + 64);
    if (CContainerFile::Create(&container, FuzzMemoryFileIo(), &file, 512, blocks) != 0)
        return 0;
    if (PutEntry(container, "scan.cut", picture, split) &&
        PutEntry(container, "scan.pal", picture + split, size - 3 - split)) {
        std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
        CContainerStream input(container);
        if (image && input.Open("scan.cut", GENERIC_READ)) {
            image->pixelFormat = (selector & 1) ? PIXEL_RGB : PIXEL_ANY;
            if (LoadCutImage(image.get(), &input, nullptr) == 0) {
                // Results are not the target's concern: it looks for faults on every path.
                (void)input.Close();
                CContainerStream output(container);
                if (output.Open("copy.cut", GENERIC_WRITE)) {
                    (void)SaveCutImage(&output, image.get(), nullptr, nullptr);
                    (void)output.Close();
                }
            }
        }
    }
    (void)CContainerFile::Release(&container);
    return 0;
}
