// The TIFF reader: camera RAW files in TIFF form go to the RAW loader, every other TIFF is read
// through libtiff, one page or all of them, strip by strip or tile by tile.
#pragma once

#include <cstdint>
#include <tiffio.h>

class CByteStream;
class CProgressSink;
class CRasterImage;

// The registry's Load for TIFF files. Camera RAW files in TIFF form are loaded by the RAW loader
// and marked rawDecoded, so that they are not saved as TIFF. 0 or an error code.
[[nodiscard]] uint32_t ReadTiff(CRasterImage* image, CByteStream* stream, CProgressSink* progress);

// Decodes the handle's current directory into image, which it creates, honouring the pixel
// format, alpha and bits the image asks for. 0 or an error code.
[[nodiscard]] uint32_t ReadTiffPage(CRasterImage* image, TIFF* handle, CProgressSink* progress);

// The largest decoded strip or tile buffer the reader allocates; a larger block is refused as
// out of memory rather than allocated on a file's word.
constexpr int64_t TIFF_MAX_BLOCK_BYTES = 1ll << 30;
