// JPEG 2000 through OpenJPEG: JP2 files and bare code streams are read tile by tile into the
// image rows, at a lower resolution level for a load that asks for less; the writer always produces
// a JP2 file of 64-row tiles.
#pragma once

#include <cstddef>
#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;
typedef struct opj_image opj_image_t;

// Codec formats of OpenJPEG's opj_create_decompress and opj_create_compress.
constexpr int32_t JPEG2000_CODESTREAM = 0;
constexpr int32_t JPEG2000_JP2 = 2;

// Writes one row segment of pixelCount pixels at firstColumn of an image row from the
// component planes of a decoded tile, reading each plane at rowOffset bytes.
typedef void (*Jpeg2000TileConverter)(uint8_t* row, int32_t firstColumn,
                                      const uint8_t* const* planes, size_t rowOffset,
                                      int32_t pixelCount, const opj_image_t* image);
// Splits one image row into the component planes of the tile buffer at position (bytes into
// plane 0); the planes follow each other planeBytes apart.
typedef void (*Jpeg2000RowPacker)(uint8_t* position, size_t planeBytes, const uint8_t* row,
                                  int32_t pixelCount);

// The format registry's functions of JP2 files and code streams.
[[nodiscard]] uint32_t LoadJp2Image(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t LoadJ2kImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
// Options are ignored; the result is a JP2 file whatever the name says.
[[nodiscard]] uint32_t SaveJpeg2000Image(CByteStream* stream, CRasterImage* image,
                                         const void* options, CProgressSink* progress);

// The picture's size from a JP2 file's or a code stream's main header, for a load that asks
// for less (fitWidth and fitHeight: a reduced load leaves out resolution levels). 0 or an
// error code.
[[nodiscard]] uint32_t ReadJp2ImageSize(CByteStream* stream, int32_t* width, int32_t* height);
[[nodiscard]] uint32_t ReadJ2kImageSize(CByteStream* stream, int32_t* width, int32_t* height);

// Reads a file of the given codec format into the image. 0 or an error code.
[[nodiscard]] uint32_t ReadJpeg2000Image(int32_t format, CRasterImage* image, CByteStream* stream,
                                         CProgressSink* progress);
