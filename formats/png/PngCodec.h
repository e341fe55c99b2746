// The program's own PNG codec over zlib. The image loader and saver of the format registry, the
// icon codec and the bitmap loader of the user interface all go through these entry points; all
// state of one load or save lives in a PngCodecState that its caller owns.
#pragma once

#include "platform/win32/WinTypes.h"

#include <zlib.h>

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;
struct MemoryPool;

// PngCodecState::flags while reading.
constexpr uint32_t PNG_READ_HEADER = 0x1;
constexpr uint32_t PNG_READ_PALETTE = 0x2;
constexpr uint32_t PNG_READ_IMAGE_DATA = 0x4;
constexpr uint32_t PNG_READ_END = 0x8;
constexpr uint32_t PNG_READ_ZLIB_ENDED = 0x80000000;
// While writing, the flags hold the allowed PNG_FILTER_ bits of formats/SaveOptions.h.

// Bytes of compressed data read or written at a time.
constexpr int32_t PNG_IO_BUFFER_BYTES = 8192;

// The largest chunk length a PNG file may state.
constexpr uint32_t PNG_MAX_CHUNK_BYTES = 0x7FFFFFFF;

// The signature every PNG file starts with.
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct PngCodecState;

// Reader: unpacks the current row into a destination image row. Writer: packs an image row
// into the current row.
typedef void (*PngRowFunction)(PngCodecState* state, uint8_t* imageRow);

struct PngCodecState {
    uint32_t width;
    uint32_t height;
    uint8_t bitDepth;
    int32_t colourType;
    uint8_t compressionMethod;
    uint8_t filterMethod;
    uint8_t interlaceMethod; // 0 none, 1 Adam7
    CByteStream* stream;     // not owned
    int32_t pass;            // 0..6 with Adam7, else 0
    uint32_t error;          // the code of the failure of an entry point that returned 0
    RGBQUAD* palette;        // 256 entries, zero-filled; null until a PLTE chunk is read
    int32_t paletteCount;
    // In: the bits per channel the caller asks for. Out: 8 or 16 as the rows are unpacked.
    int32_t outputBits;
    // In: 6 asks for RGB with alpha, 2 for RGB, -1 for the file's own model. Out: the PNG colour
    // type of the unpacked rows (0, 2, 3 or 6).
    int32_t outputColourType;
    uint32_t flags;
    uint8_t chunkType[4];
    // Reader: data bytes of the current chunk not read yet. Writer: data bytes of the open IDAT
    // chunk written so far.
    uint32_t chunkBytesLeft;
    uint32_t crc; // running CRC-32 of the current chunk
    MemoryPool* pool;
    uint8_t* ioBuffer;
    int32_t ioBufferSize;
    z_stream zlib;
    // A filter-type byte followed by the row's bytes; exchanged by pointer after every row.
    uint8_t* previousRow;
    uint8_t* currentRow;
    int32_t channels;     // samples per pixel in the file
    int32_t bitsPerPixel; // bit depth x channels
    int32_t rowBytes;     // of one row of the current pass, filter byte included
    int32_t rowPixels;    // of one row of the current pass
    PngRowFunction rowFunction;
    // Writer: one row per allowed filter, its first byte the filter type.
    uint8_t* subRow;
    uint8_t* upRow;
    uint8_t* averageRow;
    uint8_t* paethRow;
    // Writer: the data bytes after which the image data goes on in a further IDAT chunk, so
    // that no chunk outgrows the length field; PNG_MAX_CHUNK_BYTES unless a caller lowers it.
    uint32_t idatChunkLimit;
};

// Reader.
[[nodiscard]] uint32_t LoadPngImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
// 0, ERROR_NOT_ENOUGH_MEMORY when memory is short, or inflate's start-up failure as an error code.
[[nodiscard]] uint32_t CreatePngReader(PngCodecState** state);
void FreePngReader(PngCodecState** state);
// These return 1, or 0 with the code in state->error.
[[nodiscard]] int ReadPngSignature(PngCodecState* state);
[[nodiscard]] int ReadPngHeaderChunks(PngCodecState* state);
[[nodiscard]] int DecodePngRow(PngCodecState* state, uint8_t* destination);
[[nodiscard]] int EndPngImageData(PngCodecState* state);
[[nodiscard]] int ReadPngTrailingChunks(PngCodecState* state);

// Pass geometry, shared by reader and writer: sets rowPixels and rowBytes for state->pass and
// returns rowPixels (0 for a pass without columns, -1 for a pass above 6 with interlacing).
int32_t BeginPngPass(PngCodecState* state);
// Rows of all passes whose rows have pixels; the height without interlacing.
int32_t CountPngPassRows(const PngCodecState* state);
// Bytes of the image data once inflated: every row of every pass with its filter byte.
int64_t CountPngImageDataBytes(const PngCodecState* state);
// First row, row step, first column and column step of state->pass.
void GetPngPassGeometry(const PngCodecState* state, int32_t* firstRow, int32_t* rowStep,
                        int32_t* firstColumn, int32_t* columnStep);
// Exchanges the two bytes of each of count 16-bit values; nothing for count 0 or less.
void SwapBytes16InPlace(void* values, int32_t count);

// Writer.
[[nodiscard]] uint32_t SavePngImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
// 0, ERROR_NOT_ENOUGH_MEMORY when memory is short, or deflate's start-up failure as an error code.
[[nodiscard]] uint32_t CreatePngWriter(PngCodecState** state);
void FreePngWriter(PngCodecState** state);
// These return 1, or 0 with the code in state->error.
[[nodiscard]] int WritePngHeader(PngCodecState* state);
[[nodiscard]] int WritePngPalette(PngCodecState* state, const RGBQUAD* entries, int32_t count);
[[nodiscard]] int BeginPngImageData(PngCodecState* state);
[[nodiscard]] int WritePngRow(PngCodecState* state, uint8_t* imageRow);
[[nodiscard]] int FinishPngImageData(PngCodecState* state);
[[nodiscard]] int WritePngEnd(PngCodecState* state);
[[nodiscard]] int WritePngChunk(PngCodecState* state, const char* type, const void* data,
                                uint32_t length);

// zlib's allocation callbacks: zero-filled blocks of the state's pool.
voidpf PngZlibAlloc(voidpf pool, uInt items, uInt size);
void PngZlibFree(voidpf pool, voidpf block);
