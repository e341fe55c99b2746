// An image's selection as a new packed DIB: the form in which pictures go to the clipboard and
// to the windows that paint through device-independent bitmaps.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "platform/win32/WinGlobalMemory.h"

// A new bottom-up packed DIB (the caller frees it) holding the selection: bilevel 1 bit, palette
// and 8-bit grey 8 bits, 8-bit RGB 24 bits or 32 with its alpha as the fourth byte. 0,
// ERROR_INVALID_PARAMETER for a null pointer, ERR_UNSUPPORTED for a layout a DIB cannot hold, or
// the copy's code; no DIB is left behind on failure.
[[nodiscard]] uint32_t ImageToDib(HGLOBAL* dib, CRasterImage* image, CProgressSink* progress);

// Fills a new image (not yet created) from a packed DIB of 1, 4, 8, 16, 24 or 32 bits with a
// 40- or 12-byte header, BI_RGB or BI_BITFIELDS. An image preset to PIXEL_RGB (the default)
// gets RGB; another preset keeps 1 to 8 bits as palette indices (bilevel for a black-and-white
// 1-bit table). A 32-bit BI_RGB DIB keeps its fourth byte as alpha when alpha was preset. The
// DIB comes from outside the program (the clipboard, a scanner), so a header, masks, colour
// table or rows that do not fit its block, or masks that are not one run of bits, are refused
// before anything is allocated. 0, ERROR_INVALID_PARAMETER for a null argument, ERR_UNSUPPORTED,
// ERR_BMP_BAD_LAYOUT, ERR_BAD_IMAGE_SIZE, the image's lastError, or ERR_CANCELLED with the rows
// converted so far.
[[nodiscard]] uint32_t DibToImage(CRasterImage* image, HGLOBAL dib, CProgressSink* progress);
