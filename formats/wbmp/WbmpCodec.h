// Wireless bitmaps of type 0: a type field, a fixed header, width and height as multi-byte
// integers (big-endian 7-bit groups, the top bit set on every byte but the last), then one-bit
// rows, top row first, a set bit white.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct WbmpCodec;
// Transfers one row between the file and the image's row bytes. 1, or 0 with codec->error.
typedef int (*WbmpRowFn)(uint8_t* row, WbmpCodec* codec) __attribute__((warn_unused_result));

struct WbmpCodec {
    CByteStream* stream;
    int32_t width;
    int32_t height;
    int32_t bits;        // 1 (bilevel) or 8 (RGB from bilevel)
    int32_t pixelFormat; // reading: in, the format wanted; out, PIXEL_BILEVEL or PIXEL_RGB
    uint32_t error;
    WbmpRowFn rowFunction;
    int32_t currentRow;
    uint8_t* rowBuffer; // one row of packed bits (reader of RGB output)
};

int InitWbmpCodec(WbmpCodec* codec);
// Reads the header and picks the row reader. 1, or 0 with ERROR_NOT_READY, ERR_WBMP_FORMAT, 8 or
// the stream's code.
[[nodiscard]] int ReadWbmpHeader(WbmpCodec* codec);
// Reads up to n rows (never past the last); the number read. ERROR_NOT_READY without a row
// function.
int32_t ReadWbmpRows(WbmpCodec* codec, uint8_t** rows, int32_t n);
// Writes the header of a one-bit bilevel image. 1, or 0 with ERROR_NOT_READY, ERR_UNSUPPORTED or
// the stream's code.
[[nodiscard]] int WriteWbmpHeader(WbmpCodec* codec);
int32_t WriteWbmpRows(WbmpCodec* codec, uint8_t** rows, int32_t n);
void FreeWbmpCodec(WbmpCodec* codec);

// The format registry's functions.
[[nodiscard]] uint32_t LoadWbmpImage(CRasterImage* image, CByteStream* stream,
                                     CProgressSink* progress);
[[nodiscard]] uint32_t SaveWbmpImage(CByteStream* stream, CRasterImage* image, const void* options,
                                     CProgressSink* progress);
