// Truevision Targa files: an 18-byte little-endian header, an optional ID and colour map, then
// the pixels, raw or run-length encoded, rows top to bottom or bottom to top.
#pragma once

#include "core/MemoryPool.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct TgaCodec;
// Converts one row of file pixels into an image row. 1, or 0 with codec->error.
typedef int (*TgaRowFn)(TgaCodec* codec, uint8_t* row) __attribute__((warn_unused_result));
// Fetches one file pixel into codec->pixel; false when the stream ran dry (pixel zeroed).
typedef bool (*TgaPixelFn)(TgaCodec* codec) __attribute__((warn_unused_result));

struct TgaCodec {
    int32_t width;
    int32_t height;
    int16_t outputBits;  // bits per delivered pixel: 8, 24 or 32
    int32_t alpha;       // in: alpha welcome; out: rows carry alpha (32-bit output)
    int32_t expandToRgb; // in: colour-mapped and grey pixels become blue, green, red
    int32_t topDown;     // rows stored top to bottom
    int32_t grey;        // 8-bit output holds grey levels, not palette indices
    int32_t rle;
    RGBQUAD* palette; // 256 entries from the pool, zeroed
    int32_t paletteCount;
    int32_t idLength;
    uint8_t* idData;
    CByteStream* stream; // not owned
    uint32_t error;
    int32_t pixelDepth;
    MemoryPool pool;
    TgaRowFn rowConverter;
    int32_t rowsDone;
    int32_t rightToLeft;
    TgaPixelFn pixelFetcher;
    int32_t bytesPerPixel;
    uint8_t pixel[4]; // the last file pixel fetched
    int32_t runRepeat;
    int32_t runRaw;
    uint8_t* packetBuffer; // writing: one run-length encoded row
};

// Zero-fills the codec and readies its pool. 1, or 0 with 8.
int InitTgaCodec(TgaCodec* codec);
// Frees the pool and everything taken from it.
void FreeCodecPool(TgaCodec* codec);

// Reads the header, the ID and the colour map and picks the row converter. 1, or 0 with
// ERROR_NOT_READY, 8, ERR_TGA_NO_IMAGE, ERR_TGA_UNSUPPORTED or the stream's code.
[[nodiscard]] int ReadTgaHeader(TgaCodec* codec);
// Converts up to count rows in file order; the number delivered.
int32_t ReadTgaRows(TgaCodec* codec, uint8_t** rows, int32_t count);

// Writes the header and colour map for outputBits 8 (palette or grey) or 24. 1, or 0 with
// ERROR_NOT_READY, ERR_UNSUPPORTED, 8 or the stream's code.
[[nodiscard]] int WriteTgaHeader(TgaCodec* codec);
// Encodes up to count rows, raw or run-length encoded; the number written.
int32_t WriteTgaRows(TgaCodec* codec, uint8_t** rows, int32_t count);

// Run-length encodes one row of pixelBytes-byte pixels into out, no packet crossing the row;
// the bytes produced. out holds at least width x (pixelBytes + 1) bytes.
int64_t EncodeTgaRow(const uint8_t* row, int32_t width, int32_t pixelBytes, uint8_t* out);

// The format registry's functions.
[[nodiscard]] uint32_t LoadTgaImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SaveTgaImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
