// Photoshop documents ("8BPS", version 1) and large documents (version 2, with 64-bit section
// and channel lengths): the merged composite as page 0 and every usable layer as a further
// page, each read into one paged row buffer per channel and converted row by row. The image
// resource walk also serves the metadata reader, with a handler of its own.
#pragma once

#include "formats/ColorSpaceTables.h"
#include "formats/RowReaders.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CPagedRowBuffer;
class CProgressSink;
class CRasterImage;
class CTempStorage;

struct PsdReader;

// Handles one image resource block. The stream stands at its first data byte and is left after
// the data, padded to an even length. Nonzero to go on, 0 after setting the reader's error.
typedef int (*PsdResourceCallback)(unsigned id, const char* name, unsigned size, PsdReader* reader)
    __attribute__((warn_unused_result));
// Called after every channel row that ReadPsdPage reads; 0 stops the read.
typedef int (*PsdRowCallback)(PsdReader* reader, int32_t row) __attribute__((warn_unused_result));
// Builds image row currentRow from the planes; 1, or 0 with the plane's error in the reader.
typedef int (*PsdRowConverter)(uint8_t* destination, PsdReader* reader)
    __attribute__((warn_unused_result));

struct PsdLayerChannel {
    int64_t length;
    int16_t id;     // -1 transparency, -2 user mask, 0.. colour channels
    int64_t offset; // of its block from layerDataOffset
};

// One heap block per layer, sized for its channels.
struct PsdLayerRecord {
    int32_t top, left, bottom, right;
    uint16_t channelCount;
    uint8_t blendSignature[4];
    uint8_t blendMode[4];
    uint8_t opacity, clipping, flags, filler;
    uint32_t extraLength;
    PsdLayerChannel channels[1]; // channelCount entries
};

constexpr uint32_t PSD_HOLDS_COLOUR_DATA = 0x10000;
constexpr uint32_t PSD_HOLDS_LAYER_TABLE = 0x20000;
constexpr uint32_t PSD_HOLDS_LAB_TABLE = 0x40000;
constexpr int32_t PSD_MAX_PLANES = 8;

// The reader's record: zeroed and owned by the caller.
struct PsdReader {
    int32_t pixelFormat;    // in: asked; out: delivered
    int32_t bitsPerChannel; // in: asked (only 8 changes anything); out: 1, 8 or 16
    int32_t alpha;          // in: wanted; out: the page being read has alpha
    int32_t pageWidth, pageHeight;
    int32_t sourceBitsPerPixel;
    int32_t pageCount;
    uint32_t allocations;
    CByteStream* stream;
    PsdResourceCallback resourceHandler; // null: the built-in handlers
    void* callbackContext;
    PsdRowCallback rowCallback;
    int64_t fileLength;
    int32_t isLarge;
    uint32_t fileHeight, fileWidth;
    uint16_t depth, colourMode, channelCount;
    int32_t xResolution, yResolution; // 16.16 dots per inch from resource 1005
    int32_t error;
    void* colourData; // 256 RGBQUADs (indexed) or the raw duotone bytes
    int32_t colourDataSize;
    int64_t resourcesOffset;
    uint32_t resourcesLength;
    int64_t layerSectionOffset;
    int64_t layerSectionLength;
    int64_t imageDataOffset;
    int32_t storedLayerCount;
    PsdLayerRecord** layerTable; // the records, then the usable layers
    int32_t layerCount;
    int64_t layerDataOffset;
    PsdRowConverter rowConverter;
    int32_t channelsUsed;
    CPagedRowBuffer* planes[PSD_MAX_PLANES];
    int32_t currentRow;
    int32_t currentPage;
    CTempStorage* storage;
    XyzToSrgbTable labTable;
    double referenceWhite[3];
    int32_t usableLayers; // entries in the second half of layerTable
};

// The format registry's Load of Photoshop documents.
[[nodiscard]] uint32_t LoadPsdImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);

// Reads every header and the layer records and chooses the row converter. 1, or 0 with error.
[[nodiscard]] int OpenPsdReader(PsdReader* reader);
// Progress steps of reading and converting a page; 0 for a page out of range.
int32_t CountPsdPageSteps(PsdReader* reader, int32_t page);
// Loads the channel planes of one page. 1, or 0 with error.
[[nodiscard]] int ReadPsdPage(PsdReader* reader, int32_t page);
// Converts up to n rows of the page read; the number converted.
int32_t ConvertPsdRows(PsdReader* reader, uint8_t** rows, int32_t n);
// Walks the image resource blocks from the stream's position. 1, or 0 with error.
[[nodiscard]] int ReadPsdImageResources(PsdReader* reader);
[[nodiscard]] int ReadPsdResolutionResource(unsigned id, const char* name, unsigned size,
                                            PsdReader* reader);
[[nodiscard]] int SkipPsdResource(unsigned id, const char* name, unsigned size, PsdReader* reader);
// Frees what the record holds; safe on a zeroed record.
void FreePsdReader(PsdReader* reader);
// The row callback LoadPsdImage installs: steps the progress of callbackContext.
[[nodiscard]] int PsdRowProgress(PsdReader* reader, int32_t row);

// The row converters (PsdRowConverters.cpp), by colour mode, file depth and output.
PsdRowConverter ChoosePsdRowConverter(int32_t colourMode, int32_t depth, bool rgbOutput,
                                      bool sixteenBitOutput);
