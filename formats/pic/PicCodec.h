// Softimage PIC: a 104-byte big-endian header, a chain of channel packets naming which of red,
// green, blue and alpha each carries and how, then the rows, packet by packet. Read in the three
// packet encodings; written uncompressed.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;
struct RecordArray;

// PicChannelPacket::mask.
constexpr uint8_t PIC_CHANNEL_RED = 0x80;
constexpr uint8_t PIC_CHANNEL_GREEN = 0x40;
constexpr uint8_t PIC_CHANNEL_BLUE = 0x20;
constexpr uint8_t PIC_CHANNEL_ALPHA = 0x10;

// PicChannelPacket::type (its low four bits).
constexpr uint8_t PIC_PACKET_RAW = 0;
constexpr uint8_t PIC_PACKET_PURE_RUNS = 1;
constexpr uint8_t PIC_PACKET_MIXED_RUNS = 2;

struct PicChannelPacket {
    uint8_t bits;
    uint8_t type;
    uint8_t mask;
};

struct PicCodec;
// Writes one image row into the file. 1, or 0 with codec->error.
typedef int (*PicRowFn)(PicCodec* codec, const uint8_t* row) __attribute__((warn_unused_result));

struct PicCodec {
    CByteStream* stream;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel; // 24
    int32_t pixelFormat;
    int32_t bitsPerChannel;
    int32_t alpha;
    RecordArray* packets; // PicChannelPacket, in chain order
    uint32_t error;
    PicRowFn writeRow;
    int32_t rowsDone;
};

// Zeroes the codec. Returns 1.
int InitPicCodec(PicCodec* codec);
void FreePicCodec(PicCodec* codec);

// Reads the header and the packet chain. 1, or 0 with ERROR_NOT_READY, ERROR_NOT_ENOUGH_MEMORY,
// ERR_PIC_SIGNATURE, ERR_PIC_FIELDS, ERR_UNSUPPORTED or the stream's code.
[[nodiscard]] int ReadPicHeader(PicCodec* codec);
// Decodes up to n rows (BGR or BGRA); the number decoded.
int32_t ReadPicRows(PicCodec* codec, uint8_t** rows, int32_t n);
// Decodes one packet's data of one row in the mixed run-length encoding into the pixel bytes
// given by offsets (-1: read and dropped). 1, or 0 with the error stored.
[[nodiscard]] int DecodePicMixedRun(PicCodec* codec, uint8_t* row, const int32_t* offsets,
                                    int32_t channels, int32_t stride);

// Writes the header and the packets of an 8-bit RGB image (a second packet for alpha). 1, or 0
// with ERROR_NOT_READY, ERR_UNSUPPORTED or the stream's code.
[[nodiscard]] int WritePicHeader(PicCodec* codec);
// Writes up to n rows; the number written (21 in error without a row writer).
int32_t WritePicRows(PicCodec* codec, uint8_t** rows, int32_t n);
// One row uncompressed: red, green and blue of every pixel, then the alpha of every pixel.
[[nodiscard]] int WritePicRowRaw(PicCodec* codec, const uint8_t* row);

// The format registry's functions; the save options are not used.
[[nodiscard]] uint32_t LoadPicImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SavePicImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
