// Kodak Photo CD image packs: three base resolutions stored as 4:2:0 YCC, and two higher ones
// rebuilt by upsampling and adding Huffman-coded residuals. Read only, into 8-bit RGB, turned
// upright by the orientation the file stores.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

constexpr int32_t PCD_SECTOR_BYTES = 2048;
constexpr int32_t PCD_HEADER_BYTES = 6144;
constexpr int32_t PCD_RESOLUTIONS = 5;

// Progress callback: flag 1 announces the total number of steps, flag 0 reports one step.
// 1 to go on, 0 to stop.
typedef int (*PcdProgressFn)(int flag, int32_t value, void* context);

// One Huffman table expanded for the next 16 bits of the stream: value and code length of
// every prefix; length 31 marks an invalid code.
struct PcdHuffmanTable {
    int8_t values[65536];
    uint8_t lengths[65536];
};

constexpr uint8_t PCD_INVALID_CODE = 31;

struct PcdReader {
    CByteStream* stream;
    int32_t resolution; // in: asked for (0-4); out: decoded
    uint32_t error;
    int32_t pixelFormat;
    int32_t bits;
    int32_t alpha;
    int32_t outputWidth;
    int32_t outputHeight;
    uint8_t* header; // PCD_HEADER_BYTES
    int32_t orientation;
    int32_t resolutionCount; // resolution code + 3
    uint8_t* y;
    uint8_t* c1;
    uint8_t* c2;
    // Residual planes (signed values) of index 3 and of index 4.
    uint8_t* residualY[2];
    uint8_t* residualC1[2];
    uint8_t* residualC2[2];
    PcdProgressFn progress;
    void* progressContext;
    uint8_t sector[PCD_SECTOR_BYTES];
    int32_t sectorBytes; // bytes of the sector that came from the file
    uint32_t window;     // the next bits of the residual stream, most significant first
    int32_t windowBits;
    int32_t sectorPos;
    int32_t dataEnded; // the residual stream ran past the end of the file
    int32_t rowsDone;
};

// Reads the header, the base image and the residuals, and builds the final Y, C1 and C2 planes
// at the luma size of the decoded resolution. 1, or 0 with ERROR_NOT_READY,
// ERROR_NOT_ENOUGH_MEMORY, ERR_UNSUPPORTED, ERR_READ_CANCELLED or the stream's code.
[[nodiscard]] int ReadPcdHeader(PcdReader* reader);
// Converts up to n output rows to blue, green, red; the number produced.
int32_t ReadPcdRows(PcdReader* reader, uint8_t** rows, int32_t n);
void FreePcdReader(PcdReader* reader);

// Expands count (1 or 3) tables from the block at the file offset. 1, or 0 with the error.
[[nodiscard]] int ReadPcdHuffmanTables(PcdReader* reader, int64_t offset, PcdHuffmanTable* tables,
                                       int32_t count);
// Decodes the residual rows of resolution 3 or 4 from the stream's position into the residual
// planes of that resolution. 1, or 0 when the stream cannot be decoded.
[[nodiscard]] int DecodePcdResiduals(PcdReader* reader, const PcdHuffmanTable* tables,
                                     int32_t resolution);
// Doubles a plane of (width / 2) x (height / 2) samples into destination, adding the signed
// values destination holds when addResiduals is set. 1, or 0 with ERR_READ_CANCELLED.
[[nodiscard]] int UpsamplePcdPlane(PcdReader* reader, const uint8_t* source, uint8_t* destination,
                                   int32_t width, int32_t height, int addResiduals);

// The format registry's Load function.
[[nodiscard]] uint32_t LoadPcdImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
// The load's progress callback over a CProgressSink.
[[nodiscard]] int PcdProgressCallback(int flag, int32_t value, void* context);
