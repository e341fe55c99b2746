// Amiga Interchange File Format pictures: planar ILBM (1-24 bit planes, hold-and-modify
// included), chunky PBM, and the run-length RGB8 and RGBN forms. Read only.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct IffReader;
// Decodes the next row of the BODY into an image row. 1, or 0 with reader->error.
typedef int (*IffRowFn)(IffReader* reader, uint8_t* row) __attribute__((warn_unused_result));

// IffReader::masking.
constexpr int32_t IFF_MASK_NONE = 0;
constexpr int32_t IFF_MASK_PLANE = 1;       // a mask plane follows the bit planes of each row
constexpr int32_t IFF_MASK_TRANSPARENT = 2; // the transparent colour
constexpr int32_t IFF_MASK_LASSO = 3;       // read as none

// The viewport mode bits of hold-and-modify and extra-half-brite pictures.
constexpr uint32_t IFF_CAMG_HAM = 0x800;
constexpr uint32_t IFF_CAMG_EHB = 0x80;

struct IffReader {
    CByteStream* stream;
    uint32_t error;
    int32_t pixelFormat; // in: asked for; out: chosen
    int32_t alpha;       // in: alpha welcome; out: chosen
    int32_t width;
    int32_t height;
    int32_t bits; // out: 8
    RGBQUAD palette[256];
    int32_t colorCount; // from the CMAP
    uint16_t xDpi;
    uint16_t yDpi;
    uint32_t formType;
    int32_t planes;
    int32_t masking;
    int32_t compression;
    uint16_t transparentColor;
    uint32_t camgMode;
    int32_t hasCamg;
    int64_t bodyPosition; // -1 until a BODY is met
    int32_t planeRowBytes;
    int32_t totalRowBytes;
    uint8_t* rowBuffer;
    uint8_t* maskPlane; // inside rowBuffer
    uint8_t* workArea;  // inside rowBuffer
    int32_t rowsDone;
    IffRowFn convertRow;
    uint8_t levels[256]; // channel levels of pictures above 8 planes
    // RGBN and RGB8 runs may cross row ends.
    int32_t runLeft;
    int32_t runRed;
    int32_t runGreen;
    int32_t runBlue;
    int32_t runGenlock;
};

// Walks the chunks up to the BODY, checks the header and picks the row converter; leaves the
// stream inside the BODY. 1, or 0 with ERROR_NOT_READY, ERROR_NOT_ENOUGH_MEMORY, ERR_UNSUPPORTED or
// the stream's code.
[[nodiscard]] int ReadIffHeader(IffReader* reader);
// Picks the converter and output format for the form, planes and request. 1, or 0 with
// ERR_UNSUPPORTED or 8.
[[nodiscard]] int SelectIffConverter(IffReader* reader);
// Converts up to n rows; the number converted (21 in error without a converter).
int32_t ReadIffRows(IffReader* reader, uint8_t** rows, int32_t n);
void FreeIffReader(IffReader* reader);

// Chunk helpers; each returns 0 or the stream's code. The data of a chunk is followed by a
// pad byte when its size is odd.
[[nodiscard]] uint32_t ReadIffChunk(CByteStream* stream, uint8_t* data, uint32_t size);
// Reads at most n bytes of the chunk into data and skips the rest.
[[nodiscard]] uint32_t ReadIffChunkPrefix(CByteStream* stream, uint8_t* data, uint32_t size,
                                          uint32_t n);
[[nodiscard]] uint32_t SkipIffChunk(CByteStream* stream, uint32_t size);
[[nodiscard]] uint32_t ReadIffDpiChunk(IffReader* reader, uint32_t size);

[[nodiscard]] int IffPlanarRowToIndices(IffReader* reader, uint8_t* row);
[[nodiscard]] int IffPlanarRowToRgb(IffReader* reader, uint8_t* row);
[[nodiscard]] int IffHamRow(IffReader* reader, uint8_t* row);
[[nodiscard]] int IffDeepRow(IffReader* reader, uint8_t* row);
[[nodiscard]] int IffPbmRowToIndices(IffReader* reader, uint8_t* row);
[[nodiscard]] int IffPbmRowToRgb(IffReader* reader, uint8_t* row);
[[nodiscard]] int IffPbmRowToRgba(IffReader* reader, uint8_t* row);
[[nodiscard]] int IffRgb8Row(IffReader* reader, uint8_t* row);
[[nodiscard]] int IffRgbnRow(IffReader* reader, uint8_t* row);

// The format registry's Load function.
[[nodiscard]] uint32_t LoadIffImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
