// Paint Shop Pro images: the composites of the composite bank (full image and thumbnail), then
// the layers of the layer bank, each a page of its own size. Every channel of the current page
// is held in memory, one heap block per plane, and rows are converted from there.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CodecProgress;
class CProgressSink;
class CRasterImage;
class CTempStorage;
struct PspReader;

// Converts row currentRow of the planes into one image row.
typedef void (*PspRowConverter)(uint8_t* destination, PspReader* reader);
// The channel decompressors: fill rows x rowBytes bytes of destination. 1 unless setup fails.
typedef int (*PspChannelReader)(uint8_t* destination, int32_t rowBytes, int32_t rows,
                                uint32_t compressedLength, PspReader* reader, CByteStream* stream)
    __attribute__((warn_unused_result));

struct PspLayerEntry {
    uint16_t compression, bitDepth;
    uint8_t greyscale, layerType;
    int32_t left, top, right, bottom;
    int32_t bitmapCount, channelCount;
    int64_t contentsPosition;
    uint32_t initialChunkLength;
};

struct PspCompositeEntry {
    uint32_t width, height;
    uint16_t bitDepth, compression, planeCount;
    uint32_t colourCount;
    uint16_t compositeType;
    int64_t contentsPosition;
};

struct PspPlane {
    uint8_t* data;
    uint32_t size;
};

constexpr int32_t PSP_PLANE_FIRST = 0; // grey, index, red or the decoded JPEG composite
constexpr int32_t PSP_PLANE_GREEN = 1;
constexpr int32_t PSP_PLANE_BLUE = 2;
constexpr int32_t PSP_PLANE_ALPHA = 3;

// The reader's record: zeroed and owned by the caller.
struct PspReader {
    CByteStream* stream;
    int32_t error;
    int32_t pixelFormat, bitsPerChannel, alpha; // in: asked; out: delivered
    int32_t pageWidth, pageHeight;
    int32_t pagePaletteCount;
    RGBQUAD* pagePalette;
    int32_t sourceBitsPerPixel;
    uint32_t imageWidth, imageHeight;
    double resolution;
    uint8_t resolutionMetric;
    uint16_t compression, bitDepth, planeCount;
    uint32_t colourCount;
    uint8_t greyscale;
    uint32_t totalImageSize, activeLayer;
    uint16_t layerCount;
    int32_t paletteCount;
    RGBQUAD palette[256];
    int32_t pageCount;
    int32_t layersFound;
    PspLayerEntry* layers;
    int32_t compositeCount;
    PspCompositeEntry* composites;
    int32_t compositePaletteCount;
    RGBQUAD compositePalette[256];
    int32_t currentRow;
    uint16_t majorVersion, minorVersion;
    PspPlane planes[4];
    uint8_t* inflateInput;
    PspRowConverter rowConverter;
    CTempStorage* storage;
    int32_t rowSize; // stored bytes per row of the current page's first plane
    // Stepped after each row a page's channels are read into, so that a cancel is heard while
    // a large page is decompressed; null: nothing polled.
    CodecProgress* progress;
    // The bytes of its plane the last channel read filled from the start; the rest is cleared.
    int64_t channelFilled;
};

[[nodiscard]] uint32_t LoadPspImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);

// Walks the blocks. 1 when at least one page exists, else 0 with error.
[[nodiscard]] int OpenPspReader(PspReader* reader);
// Reads page i into the planes and chooses its converter and layout. 1, or 0 with error.
[[nodiscard]] int ReadPspPage(PspReader* reader, int32_t page);
// Converts up to n rows; the number converted (0 with error ERROR_NOT_READY without a converter).
int32_t ConvertPspRows(PspReader* reader, uint8_t** rows, int32_t n);
// Frees the tables, the inflate buffer and the planes; safe on a partly filled record and null.
void FreePspReader(PspReader* reader);

[[nodiscard]] int ReadPspRawChannel(uint8_t* destination, int32_t rowBytes, int32_t rows,
                                    uint32_t compressedLength, PspReader* reader,
                                    CByteStream* stream);
[[nodiscard]] int ReadPspRleChannel(uint8_t* destination, int32_t rowBytes, int32_t rows,
                                    uint32_t compressedLength, PspReader* reader,
                                    CByteStream* stream);
[[nodiscard]] int ReadPspZlibChannel(uint8_t* destination, int32_t rowBytes, int32_t rows,
                                     uint32_t compressedLength, PspReader* reader,
                                     CByteStream* stream);
