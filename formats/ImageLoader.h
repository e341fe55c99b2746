// Loading a picture from a stream, the one way every window, worker and dialog does it: the kind
// found (given, by extension or by content), its reader taken from the format registry, a new
// image preset with what the caller asks for, and the reader run with progress and a cancel
// token. The caller owns what comes back; a failure leaves nothing behind.
#pragma once

#include "core/FileType.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CancelToken;
class CByteStream;
class CProgressSink;

// ImageLoadRequest::type: find the kind.
constexpr FileType FILETYPE_DETECT = -1;

struct ImageLoadRequest {
    // FILETYPE_DETECT takes the kind from extensionHint when that is given and not empty (the
    // extension alone, the content unread), else from the content.
    FileType type = FILETYPE_DETECT;
    const char* extensionHint = nullptr;
    // A reader the caller already holds (a viewer made for one format); null: the kind's.
    LoadImageFn reader = nullptr;
    // Requests the reader reads from the new image: the pixel format wanted (PIXEL_ANY keeps
    // the file's own), the load flags (LOADFLAG_*) and the page asked for (-1 with
    // LOADFLAG_PAGES_IF_NO_INDEX: every page). An alpha channel is welcome unless alpha is
    // cleared.
    int32_t pixelFormat = PIXEL_RGB;
    bool alpha = true;
    int32_t loadFlags = 0;
    int32_t pageIndex = 0;
    // A CDibImage, whose rows can leave as a packed DIB (DetachDib).
    bool dibBacked = false;
    // The box the picture will be shown in, no larger; {0, 0} for the full size. A reader that
    // decodes at a reduced scale (JPEG, and JPEG 2000 at a lower resolution level) may then
    // deliver a smaller image, from which the fit of the whole picture into the box is still
    // reached by shrinking; the rows of the readers that write each row once (PNG, GIF, BMP,
    // TIFF, PSD and others) are shrunk to that fit as they come, with an area average, so that
    // a huge page never stands whole in memory. One page only: a request for every page gets
    // them whole.
    SIZE targetBox = {0, 0};
    // Polled at every progress step of the reader, whether or not progress shows anything.
    const CancelToken* cancel = nullptr;
    CProgressSink* progress = nullptr;
};

struct LoadedImage {
    ImagePtr image;
    // The picture's own size in the file: the image's size, unless a reduced decode made the
    // image smaller.
    SIZE sourceSize = {0, 0};
};

// Reads the picture that starts at the stream's position into a new image in out->image.
// 0, or an error code with out->image null: ERROR_INVALID_PARAMETER without a stream or out,
// ERR_GENERAL for a kind without a reader, ERROR_NOT_ENOUGH_MEMORY when no image can be made,
// ERR_CANCELLED once the token is set, or the reader's code.
[[nodiscard]] uint32_t LoadImageFromStream(CByteStream* stream, const ImageLoadRequest& request,
                                           LoadedImage* out);
