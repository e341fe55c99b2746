#include "processing/ImageToDib.h"

#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "processing/RegionCopy.h"

uint32_t ImageToDib(HGLOBAL* dib, CRasterImage* image, CProgressSink* progress) {
    if (dib == nullptr || image == nullptr)
        return 87;
    *dib = nullptr;
    CDibImage copy(LOADFLAG_ALL_PAGES, 1);
    copy.pixelFormat = image->pixelFormat;
    copy.bitsPerChannel = image->bitsPerChannel;
    copy.hasAlpha = image->hasAlpha;
    if (image->paletteEntries > 0 && image->palette != nullptr &&
        !copy.SetPalette(image->palette, image->paletteEntries))
        return copy.lastError != 0 ? copy.lastError : 8;
    const ImageSelection s = image->GetSelection();
    if (!copy.Create(s.width, s.height))
        return copy.lastError != 0 ? copy.lastError : ERR_UNSUPPORTED;
    const int code = CopyImageRegion(&copy, 0, 0, s.width, s.height, image, s.x, s.y, progress);
    if (code != 0)
        return static_cast<uint32_t>(code);
    (void)copy.UnlockBits(); // it answers 1 whatever the lock count
    *dib = copy.DetachDib();
    return *dib != nullptr ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}
