// Microsoft Paint images: a 32-byte little-endian header ("DanM" for version 1, "LinS" for
// version 2) with an XOR checksum over its first twelve words, then one-bit rows, top row
// first. Version 1 stores the rows as they are; version 2 has a map of each row's encoded length
// and run-length encodes every row on its own.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct MspCodec;
// Transfers one row between the file and the image's row bytes. 1, or 0 with codec->error.
typedef int (*MspRowFn)(uint8_t* row, MspCodec* codec) __attribute__((warn_unused_result));

struct MspCodec {
    CByteStream* stream;
    int32_t version; // 1 or 2
    int32_t width;
    int32_t height;
    int32_t bits;        // 1 (bilevel) or 8 (RGB from bilevel)
    int32_t pixelFormat; // reading: in, the format wanted; out, PIXEL_BILEVEL or PIXEL_RGB
    uint32_t error;
    MspRowFn rowFunction;
    int32_t currentRow;
    int64_t remaining;  // bytes of the stream after the header (reader)
    uint16_t* rowMap;   // encoded length of each row (version-2 writer)
    uint8_t* rowBuffer; // one row of packed bits (reader of RGB output)
};

// The options record of SaveMspImage: version 0 writes version 1, anything else version 2.
struct MspSaveOptions {
    int32_t version;
};

// Zeroes the codec. Returns 1.
int InitMspCodec(MspCodec* codec);
// Reads and checks the header and picks the row reader. 1, or 0 with ERROR_NOT_READY,
// ERR_MSP_FORMAT, ERR_MSP_CORRUPT or 8.
[[nodiscard]] int ReadMspHeader(MspCodec* codec);
// Reads up to n rows (never past the last); the number read. ERROR_NOT_READY without a row
// function.
int32_t ReadMspRows(MspCodec* codec, uint8_t** rows, int32_t n);
// Writes the header (and an empty row map for version 2) for a one-bit bilevel image. 1, or 0
// with ERROR_NOT_READY, ERR_UNSUPPORTED, 8 or the stream's code.
[[nodiscard]] int WriteMspHeader(MspCodec* codec);
// Writes up to n rows; after the last one of version 2 the row map is written over its
// placeholder. The number written.
int32_t WriteMspRows(MspCodec* codec, uint8_t** rows, int32_t n);
// Frees what the codec allocated.
void FreeMspCodec(MspCodec* codec);

// The format registry's functions.
[[nodiscard]] uint32_t LoadMspImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SaveMspImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
