#include "app/ui/ClipboardImageCodec.h"

#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/ScopeGuard.h"
#include "formats/png/PngCodec.h"
#include "platform/win32/WinOleMime.h"
#include "processing/ImageToDib.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A movable block holding a copy of the bytes; null without memory.
HGLOBAL BlockOf(const std::string& bytes) {
    GlobalMemoryGuard block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
    void* data = block ? GlobalLock(block.Get()) : nullptr;
    if (data == nullptr)
        return nullptr;
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(block.Get());
    return block.Release();
}

const ClipboardImageCodec kCodec = {ClipboardDibToPng, ClipboardPngToDib};

} // namespace

bool ClipboardDibToPng(const std::string& packedDib, std::string* png) {
    if (png == nullptr || packedDib.empty() || packedDib.size() > UINT32_MAX)
        return false;
    GlobalMemoryGuard dib(BlockOf(packedDib));
    if (!dib)
        return false;
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr)
        return false;
    // A 32-bit DIB's fourth byte is its alpha, which PNG keeps.
    image->hasAlpha = 1;
    const uint32_t read = DibToImage(image.get(), dib.Get(), nullptr);
    dib.Reset();
    if (read != 0)
        return false;
    CMemoryByteStream stream;
    if (!stream.Open("clipboard.png", GENERIC_READ | GENERIC_WRITE) ||
        SavePngImage(&stream, image.get(), nullptr, nullptr) != 0)
        return false;
    int64_t length = 0;
    const std::unique_ptr<void, FreeDeleter> block(stream.Detach(&length));
    if (block == nullptr)
        return false;
    try {
        png->assign(static_cast<const char*>(block.get()), static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool ClipboardPngToDib(const std::string& png, std::string* packedDib) {
    if (packedDib == nullptr || png.empty() || png.size() > UINT32_MAX)
        return false;
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr)
        return false;
    image->pixelFormat = PIXEL_RGB;
    image->hasAlpha = 1;
    CMemoryByteStream stream;
    stream.Attach(const_cast<char*>(png.data()), static_cast<int64_t>(png.size()), GENERIC_READ, 0);
    if (LoadPngImage(image.get(), &stream, nullptr) != 0)
        return false;
    HGLOBAL made = nullptr;
    if (ImageToDib(&made, image.get(), nullptr) != 0)
        return false;
    const GlobalMemoryGuard dib(made);
    bool done = false;
    if (const void* data = GlobalLock(dib.Get())) {
        try {
            packedDib->assign(static_cast<const char*>(data), GlobalSize(dib.Get()));
            done = true;
        } catch (const std::bad_alloc&) {
        }
        GlobalUnlock(dib.Get());
    }
    return done;
}

void InstallClipboardImageCodec() {
    SetClipboardImageCodec(&kCodec);
}
