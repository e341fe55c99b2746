// JPEG files over libjpeg: row 4 of the format registry, also called directly by the thumbnail
// cache (into a DIB-backed image, and into a memory stream).
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

// Decodes the stream into the image in the pixel format preset in it (PIXEL_ANY: the file's
// own model; PIXEL_GREY, PIXEL_RGB or PIXEL_CMYK where the file's colour space allows it).
// 0 or an error code.
[[nodiscard]] uint32_t LoadJpegImage(CRasterImage* image, CByteStream* stream,
                                     CProgressSink* progress);

// The picture's size from its header alone: what a reduced load (fitWidth and fitHeight set)
// shrinks from. The stream is left wherever the header ended. 0 or an error code.
[[nodiscard]] uint32_t ReadJpegImageSize(CByteStream* stream, int32_t* width, int32_t* height);

// Encodes an 8-bit grey, RGB or CMYK image without alpha; options is a JpegSaveOptions or null
// for quality 75, baseline, no metadata. 0 or an error code.
[[nodiscard]] uint32_t SaveJpegImage(CByteStream* stream, CRasterImage* image, const void* options,
                                     CProgressSink* progress);
