// An image's selection as a new packed DIB: the form in which pictures go to the clipboard and
// to the windows that paint through device-independent bitmaps.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinGlobalMemory.h"

// A new bottom-up packed DIB (the caller frees it) holding the selection: bilevel 1 bit, palette
// and 8-bit grey 8 bits, 8-bit RGB 24 bits or 32 with its alpha as the fourth byte. 0, 87 for a
// null pointer, ERR_UNSUPPORTED for a layout a DIB cannot hold, or the copy's code; no DIB is
// left behind on failure.
[[nodiscard]] uint32_t ImageToDib(HGLOBAL* dib, CRasterImage* image, CProgressSink* progress);
