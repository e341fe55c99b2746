// Portable bitmaps, greymaps and pixmaps (P1-P6): a short decimal header, then the samples as
// decimal text (plain forms) or binary bytes (raw forms).
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct PnmCodec;
// Converts one row between the file and an image row. 1, or 0 with codec->error.
typedef int (*PnmRowFn)(PnmCodec* codec, uint8_t* row) __attribute__((warn_unused_result));

struct PnmCodec {
    CByteStream* stream; // not owned
    char magic[2];
    int32_t width;
    int32_t height;
    int32_t maxval;
    int32_t colour;        // in: the pixel format asked for; out: bilevel, grey or RGB
    int32_t bitsPerSample; // in: 16 asks for 16-bit samples; out: 1, 8 or 16
    int32_t plain;
    int32_t fileBitsPerPixel;
    uint32_t error;
    PnmRowFn converter;
    int32_t rowsDone;
    double scale; // output maximum / maxval
    int32_t lineBudget;
};

// The save option: plain (decimal) forms when non-zero.
struct PnmSaveOptions {
    int32_t plain;
};

// Zero-fills the codec. Returns 1.
int InitPnmCodec(PnmCodec* codec);

// Reads the magic and the header numbers and picks the row converter. 1, or 0 with ERROR_NOT_READY,
// ERR_PNM_FORMAT, ERR_UNSUPPORTED or the stream's code.
[[nodiscard]] int ReadPnmHeader(PnmCodec* codec);
// Converts up to count rows; the number converted.
int32_t ReadPnmRows(PnmCodec* codec, uint8_t** rows, int32_t count);
// The next decimal number; a number ended by the end of the data is taken as it stands.
// 0 once error is set.
[[nodiscard]] uint32_t ReadPnmNumber(PnmCodec* codec);

// Writes the header for a bilevel, grey or RGB image and picks the row converter. 1, or 0 with
// ERROR_NOT_READY, ERR_UNSUPPORTED or the stream's code.
[[nodiscard]] int WritePnmHeader(PnmCodec* codec);
int32_t WritePnmRows(PnmCodec* codec, uint8_t** rows, int32_t count);
// One number of a plain raster and its separator, a line feed when the line would grow past
// 70 characters.
void WritePnmNumber(PnmCodec* codec, int32_t value, int32_t widthHint);

// The format registry's functions.
[[nodiscard]] uint32_t LoadPnmImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SavePnmImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
