// ZSoft PCX images (read and written) and DCX files, a page directory followed by PCX images
// (read only). A PCX image is a 128-byte header, scan lines of bytes-per-line bytes per plane,
// run-length encoded with counts of 0xC0 + n, and for 8-bit images a trailing 256-colour
// palette.
#pragma once

#include "core/MemoryPool.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct PcxCodec;
// Turns one decoded line (all planes) into an image row, or an image row into a line.
typedef void (*PcxRowFn)(PcxCodec* codec, const uint8_t* from, uint8_t* to);

struct PcxCodec {
    int32_t width;
    int32_t height;
    int16_t outputBits; // 1, 8 or 24
    int32_t horizontalDpi;
    int32_t verticalDpi;
    RGBQUAD* palette; // 256 entries from the pool
    int32_t paletteCount;
    int32_t grey;        // palette info 2
    int32_t expandToRgb; // in: deliver 24-bit blue, green, red
    CByteStream* stream;
    int64_t imageStart;  // offset of the PCX image in the stream
    int32_t imageLength; // its byte count, which places the 256-colour palette
    uint32_t error;
    int32_t bitsPerPixel; // per plane
    MemoryPool pool;
    int32_t raw; // encoding 0
    PcxRowFn rowConverter;
    uint8_t* lineBuffer; // bytesPerLine x planes bytes
    int32_t rowsDone;
    int32_t bytesPerLine;
    int32_t planes;
};

// Zero-fills the codec and sets up its pool. 1, or 0 with 8.
int InitPcxCodec(PcxCodec* codec);
void FreeCodecPool(PcxCodec* codec);

// Reads the header at imageStart, picks the row converter and takes the palette. 1, or 0 with
// ERROR_INVALID_PARAMETER, ERR_PCX_BAD_HEADER, ERR_PCX_UNSUPPORTED, 8 or the stream's code.
[[nodiscard]] int ReadPcxHeader(PcxCodec* codec);
// Decodes up to count lines into the rows given; the number delivered (21 before the header).
int32_t ReadPcxRows(PcxCodec* codec, uint8_t** rowPointers, int32_t count);
// Writes the header for outputBits 1, 8 or 24. 1, or 0 with ERROR_INVALID_PARAMETER,
// ERR_UNSUPPORTED, 8 or the stream's code.
[[nodiscard]] int WritePcxHeader(PcxCodec* codec);
// Encodes up to count rows; the number written.
int32_t WritePcxRows(PcxCodec* codec, uint8_t** rowPointers, int32_t count);
// Writes the 256-colour palette of 8-bit output, then flushes the stream. 1, or 0 with the
// stream's code.
[[nodiscard]] int WritePcxTrailer(PcxCodec* codec);

// Loads the PCX image the codec's imageStart and imageLength point at. 0 or a code.
[[nodiscard]] uint32_t LoadPcxPage(CRasterImage* image, PcxCodec* codec, CByteStream* stream,
                                   CProgressSink* progress);

// The format registry's functions.
[[nodiscard]] uint32_t LoadPcxImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t LoadDcxImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SavePcxImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
