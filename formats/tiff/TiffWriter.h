// The TIFF writer: one image as a single-directory little-endian TIFF in strips, through
// libtiff, with its resolution and, when asked, the metadata the image lends.
#pragma once

#include <cstdint>
#include <tiffio.h>

class CByteStream;
class CProgressSink;
class CRasterImage;
struct TiffSaveOptions;

// The registry's Save for TIFF files; null options mean no compression and no metadata. Further
// pages of the image are not written. 0 or an error code.
[[nodiscard]] uint32_t WriteTiff(CByteStream* stream, CRasterImage* image, const void* options,
                                 CProgressSink* progress);

// Writes image as the handle's directory. 0 or an error code.
[[nodiscard]] uint32_t WriteTiffPage(TIFF* handle, CRasterImage* image,
                                     const TiffSaveOptions* options, CProgressSink* progress);

// Fills buffer with up to rowsPerStrip image rows from *nextRow on (the rest of the buffer with
// zeros past the image's last row) in the file's sample order, and advances *nextRow. 0 or the
// image's error.
typedef uint32_t (*TiffStripFiller)(uint8_t* buffer, int32_t* nextRow, int32_t* rowsFilled,
                                    CRasterImage* image, int64_t rowBytes, int32_t rowsPerStrip)
    __attribute__((warn_unused_result));
