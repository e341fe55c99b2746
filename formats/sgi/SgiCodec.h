// SGI image files: a 512-byte big-endian header, then one plane of rows per channel, bottom row
// first, each row verbatim or run-length encoded; run-length files carry a table of row start
// offsets and one of row lengths after the header. Samples are 8 or 16 bits.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

constexpr uint16_t SGI_MAGIC = 474;
constexpr int32_t SGI_HEADER_BYTES = 512;

struct SgiCodec;
// Decodes channel z of row y (counted from the bottom) into out, samples stride apart; or
// encodes the samples of one channel row spaced step apart as row y of channel z. 1, or 0 with
// codec->error.
typedef int (*SgiChannelFn)(SgiCodec* codec, uint8_t* samples, int32_t step, int32_t y, int32_t z)
    __attribute__((warn_unused_result));

// Where the channels of a file row land in an image row: channel c at sample offset[c] of
// each pixel of stride samples; grey shown as RGB is copied from red to green and blue.
struct SgiRowLayout {
    int32_t channels; // the file channels that are decoded
    int32_t offset[4];
    int32_t stride;
    bool greyToRgb;
};

struct SgiCodec {
    int32_t width;
    int32_t height;
    int32_t storage; // 1 = run-length
    int16_t bitsPerSample;
    int16_t dimension;
    int16_t zsize;
    int32_t pixmin;
    int32_t pixmax;
    int32_t colourMapId;
    int32_t pixelFormat;    // in: the format asked for; out: PIXEL_GREY or PIXEL_RGB
    int32_t bitsPerChannel; // in: asked (16 or other); out: 8 or 16
    int32_t alpha;          // in: alpha welcome; out: rows carry alpha
    CByteStream* stream;    // not owned
    uint32_t error;
    const SgiRowLayout* rowAssembler;
    int32_t rowsDone;
    int64_t fileLength;  // reading: the stream's length
    int64_t writeOffset; // writing: where the next encoded row goes
    uint8_t* startTable; // zsize x height big-endian offsets, y + z x height
    uint8_t* lengthTable;
    uint8_t* buffer; // one heap block holding the tables and the row buffer
    SgiChannelFn channelCoder;
};

// Zero-fills the codec. 1.
int InitSgiCodec(SgiCodec* codec);
// Reads and checks the header, reads a run-length file's start table and picks the layout and
// the decoder. 1, or 0 with ERROR_NOT_READY, ERROR_NOT_ENOUGH_MEMORY, ERR_SGI_SIGNATURE,
// ERR_UNSUPPORTED or the stream's code.
[[nodiscard]] int ReadSgiHeader(SgiCodec* codec);
// Assembles up to count rows in file order, bottom row first; the number delivered.
int32_t ReadSgiRows(SgiCodec* codec, uint8_t** rowPointers, int32_t count);
// Writes the header (and a run-length file's zeroed tables) and prepares the buffer. 1, or 0
// with ERROR_NOT_READY, ERR_UNSUPPORTED, 8 or the stream's code.
[[nodiscard]] int WriteSgiHeader(SgiCodec* codec);
// Encodes one channel row from samples spaced step samples apart as row rowsDone; 0 when all
// rows are done or on a failure.
[[nodiscard]] int WriteSgiRow(SgiCodec* codec, uint8_t* samples, int32_t step, int32_t channel);
// Writes a finished run-length file's tables, then frees the buffer. Called on every path.
void FinishSgiCodec(SgiCodec* codec);

// Run-length encodes n samples of sampleBytes (1, or 2 as host-order words) spaced step apart,
// packets ending with a zero count; the bytes written to out, which holds at least
// sampleBytes x (2n + 1) bytes.
int64_t EncodeSgiRow(const uint8_t* samples, int32_t n, int32_t step, int32_t sampleBytes,
                     uint8_t* out);

// The format registry's functions.
[[nodiscard]] uint32_t LoadSgiImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SaveSgiImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
