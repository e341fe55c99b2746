/*
 * Converts pictures between packed DIBs and PNG bytes in memory, each way through a raster image,
 * and gives the clipboard both functions in one table. A failed step returns false at once, and
 * the caller's string is written only in the last step. Cancelling works from DIB to PNG only,
 * where one CCancelPollSink serves both the DIB reading and the PNG writing.
 */
#include "app/ui/ClipboardImageCodec.h"

#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/MemoryByteStream.h"
#include "core/ProgressSink.h"
#include "core/ScopeGuard.h"
#include "formats/png/PngCodec.h"
#include "platform/win32/WinOleMime.h"
#include "processing/ImageToDib.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// InstallClipboardImageCodec passes on this table's address, so it has static storage rather than
// being a local there.
const ClipboardImageCodec kCodec = {ClipboardDibToPng, ClipboardPngToDib};

// Shows nothing; each step asks the caller's cancel, when there is one.
class CCancelPollSink final : public CProgressSink {
public:
    // Keeps only the pointer, so the caller's function must outlive the sink.
    explicit CCancelPollSink(const std::function<bool()>* cancelled) : m_cancelled(cancelled) {}
    int32_t Begin(int32_t) override { return 0; }
    uint32_t Step(int32_t) override { return CancelAsked() ? ERR_CANCELLED : 0; }
    void End() override {}
    bool CancelAsked() override { return m_cancelled != nullptr && (*m_cancelled)(); }

private:
    const std::function<bool()>* m_cancelled;
};

} // namespace

bool ClipboardDibToPng(HGLOBAL packedDib, std::string* png,
                       const std::function<bool()>* cancelled) {
    // The null test comes before GlobalSize, and an empty block is refused before any image is
    // made.
    if (png == nullptr || packedDib == nullptr || GlobalSize(packedDib) == 0 ||
        GlobalSize(packedDib) > UINT32_MAX)
        return false;
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr)
        return false;
    // A 32-bit DIB's fourth byte is its alpha, which PNG keeps.
    image->hasAlpha = 1;
    CCancelPollSink sink(cancelled);
    if (DibToImage(image.get(), packedDib, &sink) != 0)
        return false;
    CMemoryByteStream stream;
    if (!stream.Open("clipboard.png", GENERIC_READ | GENERIC_WRITE) ||
        SavePngImage(&stream, image.get(), nullptr, &sink) != 0)
        return false;
    int64_t length = 0;
    // Detach hands over the encoded bytes, and the unique_ptr frees them on each way out,
    // including a throwing assign.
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
    // The cast is there for Attach's parameter type; the stream is given read access only.
    stream.Attach(const_cast<char*>(png.data()), static_cast<int64_t>(png.size()), GENERIC_READ, 0);
    if (LoadPngImage(image.get(), &stream, nullptr) != 0)
        return false;
    HGLOBAL made = nullptr;
    if (ImageToDib(&made, image.get(), nullptr) != 0)
        return false;
    // Owns the block from here on, so a failed lock or copy still releases it.
    const GlobalMemoryGuard dib(made);
    bool done = false;
    if (const void* data = GlobalLock(dib.Get())) {
        try {
            packedDib->assign(static_cast<const char*>(data), GlobalSize(dib.Get()));
            done = true;
        } catch (const std::bad_alloc&) {
        }
        // Reached after a failed copy too, because bad_alloc is caught inside the lock, so the
        // lock is matched either way.
        GlobalUnlock(dib.Get());
    }
    return done;
}

void InstallClipboardImageCodec() {
    SetClipboardImageCodec(&kCodec);
}
