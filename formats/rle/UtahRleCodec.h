// Utah Raster Toolkit run-length images with 8-bit channels: one colour channel (grey, or
// indexes into a colour map) or three (RGB), optionally with an alpha channel. Scanlines run
// from the bottom of the picture up and are a stream of two-byte instructions (skip lines,
// set colour, skip pixels, literal bytes, runs, end of image).
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

// Header flags.
constexpr uint8_t RLE_CLEAR_FIRST = 1;
constexpr uint8_t RLE_NO_BACKGROUND = 2;
constexpr uint8_t RLE_ALPHA = 4;
constexpr uint8_t RLE_COMMENTS = 8;

struct UtahRleCodec;
// Decodes one scanline into the locked row; 1, or 0 with codec->error.
typedef int (*UtahRleRowFn)(UtahRleCodec* codec, uint8_t* row) __attribute__((warn_unused_result));
// Fills n rows with the fill colour.
typedef void (*UtahRleFillFn)(UtahRleCodec* codec, uint8_t** rows, int32_t n);

struct UtahRleChannel {
    int32_t isAlpha;
    int32_t offset; // byte offset inside a pixel
};

struct UtahRleCodec {
    CByteStream* stream;
    int32_t width;
    int32_t height;
    // The file's flags; the bits above say which blocks the codec allocated.
    uint32_t flags;
    int32_t pixelFormat; // in: requested; out: delivered
    int32_t sourceBitsPerPixel;
    int32_t bitsPerChannel;
    int32_t hasAlpha;     // in: alpha welcome; out: alpha delivered
    int32_t channelCount; // colour channels of the file: 1 or 3
    uint8_t* background;
    RGBQUAD* colorMap;
    int32_t colorMapEntries;
    char* comment;
    int32_t commentLength;
    uint32_t error;
    UtahRleRowFn rowFunction;
    int32_t scanline;           // the next scanline to decode, counted from the bottom
    UtahRleChannel channels[4]; // the colour channels, then alpha
    uint8_t* rowBuffer;         // one-channel lines before the colour map (RGB output)
    UtahRleFillFn fillFunction;
    uint8_t fill[4]; // red, green, blue, alpha
    int32_t rowsWritten;
};

void InitUtahRleCodec(UtahRleCodec* codec);
// Reads the header, background, colour map and comments and decides the output. 1, or 0 with
// ERROR_NOT_READY, ERR_RLE_SIGNATURE, ERR_UNSUPPORTED, 8 or the stream's code.
[[nodiscard]] int ReadUtahRleHeader(UtahRleCodec* codec);
// Decodes the instructions of one scanline into row (through the row function).
[[nodiscard]] int DecodeUtahRleLine(UtahRleCodec* codec, uint8_t* row);
void FillUtahRleBackgroundRows(UtahRleCodec* codec, uint8_t** rows, int32_t n);
// Writes the header, and for a palette image the colour map from colorMap (lent by the
// caller). 1, or 0 with ERROR_NOT_READY,
// ERR_UNSUPPORTED or the stream's code.
[[nodiscard]] int WriteUtahRleHeader(UtahRleCodec* codec);
// Writes n rows, given from the bottom of the picture up; the end-of-image instruction after
// the last. The number written.
int32_t WriteUtahRleRows(UtahRleCodec* codec, uint8_t** rows, int32_t n);
void FreeUtahRleCodec(UtahRleCodec* codec);

// The format registry's functions.
[[nodiscard]] uint32_t LoadUtahRleImage(CRasterImage* image, CByteStream* stream,
                                        CProgressSink* progress);
[[nodiscard]] uint32_t SaveUtahRleImage(CByteStream* stream, CRasterImage* image,
                                        const void* options, CProgressSink* progress);
