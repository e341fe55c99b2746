// GIF files: the frame-by-frame reader that the registry's load and the animation player share,
// the writer, and the record both keep their state in. The LZW coder is the program's own.
#pragma once

#include "core/MemoryPool.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct GifCodec;

// Delivers the next image row from the decoder into a row buffer (a screen row in
// composeOnScreen mode). 1/0.
typedef int (*GifRowFunction)(GifCodec* state, uint8_t* row);

// The largest LZW code and the size of the encoder's hash table.
constexpr int32_t GIF_MAX_CODES = 4096;
constexpr int32_t GIF_HASH_SLOTS = 9973;

struct GifCodec {
    CByteStream* stream; // set by the caller before the header call
    uint16_t screenWidth;
    uint16_t screenHeight;
    int32_t background;
    // Reader, set by the caller: rows handed in are rows of the logical screen; the image lands
    // at its offsets, clipped to the screen, and transparent pixels leave the screen as it was.
    int32_t composeOnScreen;
    uint16_t imageLeft;
    uint16_t imageTop;
    uint16_t imageWidth;
    uint16_t imageHeight;
    int32_t interlaced;
    // The graphic control extension of the current image.
    int32_t disposal;
    int32_t userInput;
    int32_t hasTransparent;
    int32_t transparentIndex;
    uint16_t delay; // hundredths of a second
    int32_t colorCount;
    RGBQUAD* palette; // the current colour table: 256 entries, zero beyond colorCount
    int32_t usesGlobalTable;
    int32_t truecolor; // reader, set by the caller: blue, green, red bytes per pixel
    // Reader, set by the caller before each image header: a fourth byte of alpha; kept only in
    // true colour for an image whose control extension names a transparent colour.
    int32_t withAlpha;
    uint32_t error;
    MemoryPool pool;
    uint8_t* globalTable; // 768 bytes, red, green, blue per entry, as read
    int32_t globalCount;
    int32_t rowsDone; // rows of the current image passed so far
    // LZW state. A sub-block is its length byte and up to 255 data bytes.
    uint8_t* block;
    int32_t blockLength;   // data bytes in the block (reader: read; writer: waiting)
    int32_t blockPosition; // reader: the next data byte
    uint32_t bitBuffer;
    int32_t bitCount;
    int32_t minCodeSize;
    int32_t clearCode;
    int32_t endCode;
    int32_t codeSize;
    int32_t codeLimit; // reader: 2^codeSize; writer: 2^codeSize - 1
    int32_t nextFree;
    int32_t firstFree;
    int32_t previousCode; // reader: -1 before the first code of a table
    int32_t firstChar;
    uint16_t* prefix; // GIF_MAX_CODES entries
    uint8_t* suffix;  // GIF_MAX_CODES entries
    uint8_t* stack;   // reader: GIF_MAX_CODES pixels of the string being handed out
    int32_t stackSize;
    // Reader, kept while tableSound holds: for each entry its string's length, its last 1 to 8
    // pixels (8 bytes an entry) and the entry whose string is the rest.
    uint16_t* length;
    uint8_t* tails;
    uint16_t* heads;
    // Reader: every entry since the last clear chains back through entries made before it, so
    // the lengths hold; a code naming an entry not made yet ends that until the next clear.
    int32_t tableSound;
    uint8_t* pixelRow;   // reader: an image row of palette indices, 65536 bytes
    int16_t* hash;       // writer: GIF_HASH_SLOTS codes, -1 where empty
    int32_t currentCode; // writer: the string being matched, -1 for none
    // The image's data sub-blocks have not been read to their terminator yet; the next image
    // header skips what is left of them.
    int32_t dataOpen;
    // Reader: the end code, the terminator or a failure came; every further pixel is 0.
    int32_t dataEnded;
    uint8_t* scratchRow; // reader: interlaced screen rows that fall outside the image
    uint8_t* rowBuffer;  // writer: a bilevel row widened to one byte per pixel
    GifRowFunction rowFunction;
};

// Reader functions. Each returns non-zero or a count on success, 0 or -1 with the error set.

// Zeroes the record and takes its tables from its pool. Error ERROR_NOT_ENOUGH_MEMORY without
// memory.
[[nodiscard]] int InitGifReader(GifCodec* state);
// The 13-byte header and the global colour table.
[[nodiscard]] int ReadGifHeader(GifCodec* state);
// Moves to the first block and passes n images (-1: all); the number passed, or -1.
int32_t SkipGifImages(GifCodec* state, int32_t n);
// Reads the blocks up to the next image descriptor, the descriptor, its colour table and the
// minimum code size, and resets the decoder.
[[nodiscard]] int ReadGifImageHeader(GifCodec* state);
// Decodes up to n rows of the current image into the row buffers; the number done.
int32_t ReadGifImageRows(GifCodec* state, uint8_t** rows, int32_t n);
// Fill an image's rows in order or in the four interlace passes; 0 or an error code. The rows
// a damaged image does not reach are still filled (with index 0) before the error is returned.
[[nodiscard]] uint32_t ReadGifRows(CRasterImage* image, GifCodec* state, CProgressSink* progress);
[[nodiscard]] uint32_t ReadGifRowsInterlaced(CRasterImage* image, GifCodec* state,
                                             CProgressSink* progress);
// Frees the pool of a reader or a writer.
void FreeGifCodec(GifCodec* state);

// Writer functions; they record the stream's error in the error field.

[[nodiscard]] int InitGifWriter(GifCodec* state);
[[nodiscard]] int WriteGifHeader(GifCodec* state);
[[nodiscard]] int WriteGifControlExtension(GifCodec* state);
[[nodiscard]] int WriteGifImageHeader(GifCodec* state);
// LZW-encodes up to n rows of one index byte per pixel; after the image's last row it ends the
// data. The rows taken.
int32_t WriteGifImageRows(GifCodec* state, uint8_t** rows, int32_t n);
[[nodiscard]] int WriteGifTrailer(GifCodec* state);
// Feed an image's rows to the encoder, in order or in the interlace passes; 0 or an error code.
[[nodiscard]] uint32_t WriteGifRows(CRasterImage* image, GifCodec* state, CProgressSink* progress);
[[nodiscard]] uint32_t WriteGifRowsInterlaced(CRasterImage* image, GifCodec* state,
                                              CProgressSink* progress);

// The size code of a colour table: 0 for none, else the smallest s with 2^s entries holding
// count colours (at most 8).
int32_t GifColorSizeCode(int32_t count);

[[nodiscard]] uint32_t LoadGifImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
[[nodiscard]] uint32_t SaveGifImage(CByteStream* stream, CRasterImage* image, const void* options,
                                    CProgressSink* progress);
