// Dr. Halo CUT images: width, height and a reserved word, then run-length-encoded rows of 8-bit
// indexes, each behind its own byte count. The colours live in a companion palette file of the
// same name with the extension "pal", in 512-byte blocks of 16-bit colour triples.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct CutCodec;
// Transfers one row between the file and the image's row bytes. 1, or 0 with codec->error.
typedef int (*CutRowFn)(uint8_t* row, CutCodec* codec) __attribute__((warn_unused_result));

struct CutCodec {
    CByteStream* stream;
    int32_t width;
    int32_t height;
    int32_t pixelFormat;    // in: the caller's preset; out: the output format
    const RGBQUAD* palette; // not owned
    int32_t paletteEntries;
    uint32_t error;
    CutRowFn rowFunction;
    int32_t currentRow;
    uint8_t* rowBuffer; // reader: width bytes; writer: width x 2 + 3 bytes
};

void InitCutCodec(CutCodec* codec);
// Reads the three header words and picks the output. 1, or 0 with ERROR_NOT_READY, ERR_CUT_FORMAT
// or 8.
[[nodiscard]] int ReadCutHeader(CutCodec* codec);
// Decodes the next row of the file into width indexes; what the row's packets leave unfilled
// is index 0. 1, or 0 with the stream's code.
[[nodiscard]] int DecodeCutRow(CutCodec* codec);
// Reads up to n rows; the number read. ERROR_NOT_READY without a row function.
int32_t ReadCutRows(CutCodec* codec, uint8_t** rows, int32_t n);
// Writes the header. 1, or 0 with ERROR_NOT_READY, 8 or the stream's code.
[[nodiscard]] int WriteCutHeader(CutCodec* codec);
int32_t WriteCutRows(CutCodec* codec, uint8_t** rows, int32_t n);
void FreeCutCodec(CutCodec* codec);

// The companion palette of the stream's file: the same name in the same folder with the last
// path component's extension replaced by "pal" (or ".pal" appended when it has none), as a new
// stream of the same kind opened for reading when the stream reads and for writing otherwise.
// Null when there is no name, the name does not fit 260 bytes, the kind has no companions or
// the open fails.
CByteStream* OpenCompanionPalette(CByteStream* stream);
// With null entries stores the number of entries the palette holds; otherwise reads
// min(*count, entries held) entries and stores that number. 0, the stream's code or
// ERR_HALO_PALETTE.
[[nodiscard]] uint32_t ReadHaloPalette(RGBQUAD* entries, int32_t* count, CByteStream* stream);
// Writes count entries (none for a count below 1) and flushes. 0 or the stream's code.
[[nodiscard]] uint32_t WriteHaloPalette(CByteStream* stream, const RGBQUAD* entries, int32_t count);

// The format registry's functions.
[[nodiscard]] uint32_t LoadCutImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SaveCutImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
