// Alias PIX images: a 10-byte big-endian header (width, height, two ignored offsets, 8 or 24
// bits per pixel) and rows of run packets, (count, grey) or (count, blue, green, red), that
// never continue into the next row. The file has no signature.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct PixCodec;
// Transfers one row between the file and the image's row bytes. 1, or 0 with codec->error.
typedef int (*PixRowFn)(uint8_t* row, PixCodec* codec) __attribute__((warn_unused_result));

struct PixCodec {
    CByteStream* stream;
    int32_t width;
    int32_t height;
    int32_t pixelFormat;  // reading: in, the format wanted; out, PIXEL_GREY or PIXEL_RGB
    int32_t bitsPerPixel; // 8 or 24
    uint32_t error;
    PixRowFn rowFunction;
    int32_t rowsDone;
};

// Zeroes the codec. Returns 1.
int InitPixCodec(PixCodec* codec);
// Reads the header and picks the row reader. 1, or 0 with ERROR_NOT_READY or ERR_PIX_BAD_HEADER.
[[nodiscard]] int ReadPixHeader(PixCodec* codec);
// Writes the header for width, height and bitsPerPixel and picks the row writer. 1, or 0 with
// ERROR_NOT_READY, ERR_UNSUPPORTED or the stream's code.
[[nodiscard]] int WritePixHeader(PixCodec* codec);
// Reads or writes up to n rows (never past the last); the number done. ERROR_NOT_READY without a
// row function.
int32_t TransferPixRows(PixCodec* codec, uint8_t** rows, int32_t n);

[[nodiscard]] int ReadPixGreyRow(uint8_t* row, PixCodec* codec);
[[nodiscard]] int ReadPixGreyRowAsRgb(uint8_t* row, PixCodec* codec);
[[nodiscard]] int ReadPixRgbRow(uint8_t* row, PixCodec* codec);
[[nodiscard]] int WritePixGreyRow(uint8_t* row, PixCodec* codec);
[[nodiscard]] int WritePixRgbRow(uint8_t* row, PixCodec* codec);

// The format registry's functions.
[[nodiscard]] uint32_t LoadPixImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SavePixImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
