#include "fuzz/FuzzSupport.h"

#include "core/AppServices.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinFile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

void EnsureFuzzSwapStorage() {
    static CTempStorage* storage = [] {
        // Window sizes should not depend on the machine, and a hostile size must not make the
        // fuzzer allocate gigabytes for a window.
        SetAvailableMemoryOverride(256ull << 20);
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-fuzz-" +
                           std::to_string(::getpid()) + ".tmp";
        auto* created = new CTempStorage;
        if (!created->Create(path.c_str(), 1)) {
            std::fprintf(stderr, "swap file %s: error %u\n", path.c_str(), created->lastError);
            std::abort();
        }
        SetAppTempStorage(created);
        return created;
    }();
    (void)storage;
}

void FuzzLoadAndSave(const uint8_t* bytes, size_t size, const FuzzRequest& request,
                     LoadImageFn load, SaveImageFn save, const void* options) {
    if (size > UINT32_MAX)
        return;
    CMemoryByteStream input;
    if (!input.Open("input", GENERIC_READ | GENERIC_WRITE) ||
        (size > 0 && !input.Write(bytes, static_cast<uint32_t>(size))) ||
        !input.Open("input", GENERIC_READ))
        return;
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    if (!image)
        return;
    image->pixelFormat = request.pixelFormat;
    image->hasAlpha = request.hasAlpha;
    image->bitsPerChannel = request.bitsPerChannel;
    if (load(image.get(), &input, nullptr) != 0)
        return;
    CMemoryByteStream output;
    if (output.Open("output", GENERIC_READ | GENERIC_WRITE))
        save(&output, image.get(), options, nullptr);
}
