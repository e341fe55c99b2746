// Sun raster files: a 32-byte big-endian header, an optional colour map (planar or as triples),
// then rows padded to 16 bits, plain or run-length encoded (0x80, count, value) with runs that
// may cross rows. 1-bit files without a map hold black as a set bit, the way Sun's monochrome
// displays and every other reader and writer of the format take it.
#pragma once

#include "core/MemoryPool.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

constexpr uint32_t SUN_RASTER_MAGIC = 0x59A66A95;
// File types: 1 plain, 2 run-length encoded, 3 plain with red first in 24- and 32-bit pixels;
// 0, 4 and 5 read as plain.
constexpr int32_t SUN_TYPE_STANDARD = 1;
constexpr int32_t SUN_TYPE_BYTE_ENCODED = 2;
constexpr int32_t SUN_TYPE_RGB = 3;

struct SunCodec;
// Moves one row between the image and the file. 1, or 0 with codec->error.
typedef int (*SunRowFn)(SunCodec* codec, uint8_t* row) __attribute__((warn_unused_result));

struct SunCodec {
    int32_t width;
    int32_t height;
    int32_t type;     // the file's type (reading) or the type to write
    RGBQUAD* palette; // reading: 2^depth entries from the pool; writing: the image's
    int32_t paletteEntries;
    uint16_t depth;      // bits per pixel of the file
    int32_t pixelFormat; // in: the format asked for; out (reading): the format delivered
    int32_t bits;        // bits per channel (reading: out; writing: in)
    int32_t alpha;       // in: alpha welcome; reading keeps it for depth 32 only
    CByteStream* stream; // not owned
    uint32_t error;
    MemoryPool pool; // every buffer of the codec
    SunRowFn rowConverter;
    int32_t rowsDone;
    int32_t rowPadding; // pad bytes per row, 0 or 1
    // Reading: the stream's buffer cursor and the bytes still buffered there. Writing: the row
    // buffer and the padded row byte count.
    uint8_t* cursor;
    int64_t bytesLeft;
    int32_t runCount; // pending copies of runValue in a run-length file
    uint8_t runValue;
    int64_t dataBytes; // writing: the image data bytes written so far
};

// The row converters by index: reading by depth, map and request (18 entries), writing by
// layout, alpha and encoding (12 entries, some empty).
extern const SunRowFn SunReadConverters[18];
extern const SunRowFn SunWriteConverters[12];

// Zero-fills the codec and readies its pool. 1.
int InitSunCodec(SunCodec* codec);
// Frees the pool and everything taken from it.
void FreeSunCodec(SunCodec* codec);

// Reads the header and the colour map and picks the converter; the caller sets stream,
// pixelFormat and alpha first. 1, or 0 with ERROR_NOT_READY, ERROR_NOT_ENOUGH_MEMORY,
// ERR_SUN_SIGNATURE, ERR_SUN_FORMAT or the stream's code.
[[nodiscard]] int ReadSunHeader(SunCodec* codec);
// Decodes up to n rows (never past the last); the number delivered. A row the data does not
// reach is completed with zeros and not counted.
int32_t ReadSunRows(SunCodec* codec, uint8_t** rows, int32_t n);
// Writes the header and the planar colour map; the caller sets width, height, type,
// pixelFormat, bits, alpha, palette and stream. The length word counts the padded rows; for a
// run-length file SaveSunRasterImage replaces it by the encoded size once the rows are written.
// 1, or 0 with ERROR_NOT_READY, ERR_UNSUPPORTED, 8 or the stream's code.
[[nodiscard]] int WriteSunHeader(SunCodec* codec);
// Encodes up to n rows; the number written.
int32_t WriteSunRows(SunCodec* codec, uint8_t** rows, int32_t n);

// The next data byte through the run-length decoder; 0 once the data has failed (the error is
// stored).
uint8_t ReadSunByte(SunCodec* codec);
// Refills the stream's buffer when the codec has used it up. 1, or 0 with the error stored.
[[nodiscard]] int EnsureSunInput(SunCodec* codec);
// Writes count bytes run-length encoded, no run longer than 256 bytes. 1, or 0 with the error.
[[nodiscard]] int WriteSunRle(SunCodec* codec, const uint8_t* bytes, int32_t count);

// The format registry's functions.
[[nodiscard]] uint32_t LoadSunRasterImage(CRasterImage* image, CByteStream* stream,
                                          CProgressSink* progress);
[[nodiscard]] uint32_t SaveSunRasterImage(CByteStream* stream, CRasterImage* image,
                                          const void* options, CProgressSink* progress);
