// Windows and OS/2 bitmap files: the codec over a caller-owned state record and a byte stream,
// and the registry's load and save functions over it.
#pragma once

#include "core/MemoryPool.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct BmpCodec;

// Decodes the next stored row into an image row (reader), or stores one image row (writer). A
// reader's row is filled completely even when the data runs out. 1/0 with the error set.
typedef int (*BmpRowFunction)(BmpCodec* state, uint8_t* row) __attribute__((warn_unused_result));

// Channel lookup of 16- and 32-bit pixels: channel c is table[c][(pixel AND mask[c]) >>
// shift[c]], scaled to 0..255; c runs red, green, blue.
struct BmpBitFields {
    uint32_t mask[3];
    int32_t shift[3];
    uint8_t* table[3]; // at most 2^16 entries each
};

struct BmpCodec {
    int32_t width;
    int32_t height;  // rows, however they are stored
    int32_t topDown; // reader: the file stores the top row first (its height was negative)
    uint32_t compression;
    int32_t xPixelsPerMetre;
    int32_t yPixelsPerMetre;
    int32_t os2Format;   // the 12-byte core header with three-byte colour entries
    RGBQUAD* colorTable; // the reader's holds 256 entries, zero beyond colorCount
    int32_t colorCount;
    uint16_t bitCount;
    uint16_t outputBits; // reader: 8 (palette indices) or 24 (blue, green, red)
    int32_t expandToRgb; // set by the caller: 24-bit output even for palette files
    CByteStream* stream;
    uint32_t error;
    MemoryPool pool;
    uint8_t* rowBuffer; // one stored row, padding included
    uint8_t* indexRow;  // reader: one palette index per pixel
    BmpBitFields* bitFields;
    int32_t rowsDone;
    int32_t padBytes; // stride minus the bytes the pixels of a row fill
    int32_t stride;
    BmpRowFunction rowFunction;
    // Run-length state that outlives a row: rows a delta still skips, the column where the row
    // after a delta starts, and whether the end-of-bitmap code came.
    int32_t rleSkipRows;
    int32_t rleStartColumn;
    int32_t rleEnded;
};

// Zeroes the record and sets up its pool. 1.
int InitBmpCodec(BmpCodec* state);
// Reads the file header, the info header and the colour table or masks, moves to the pixels
// and chooses the row decoder. Needs stream (and expandToRgb). 1/0.
[[nodiscard]] int ReadBmpHeader(BmpCodec* state);
// Builds the channel tables of the three masks (red, green, blue). 1/0 (ERR_BMP_BAD_LAYOUT for
// a mask that is zero, not contiguous, or outside the bit count).
[[nodiscard]] int SetupBmpBitFields(BmpCodec* state, const uint32_t masks[3]);
// Runs the row function over at most the rows that remain; the number done, or 0 with the
// error set (ERROR_NOT_READY when no row function was chosen).
int32_t TransferBmpRows(BmpCodec* state, uint8_t** rows, int32_t count);
// Writes both headers and the colour table and chooses the row encoder. Needs stream, width,
// height, bitCount, the resolutions, os2Format, colorTable and colorCount. 1/0.
[[nodiscard]] int WriteBmpHeader(BmpCodec* state);
void FreeBmpCodec(BmpCodec* state);

// Resolution conversions of the format: pixels per metre and 16.16 dots per inch.
int32_t BmpResolutionToFixed(int32_t pixelsPerMetre);
int32_t FixedToBmpResolution(int32_t fixed);

[[nodiscard]] uint32_t LoadBmpImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SaveBmpImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
