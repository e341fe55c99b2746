// DirectDraw Surface files: a 128-byte header, then the pixels of each page (the faces of a cube
// map or the slices of a volume texture), each page followed by its smaller mip levels, which
// are never decoded. Uncompressed layouts are described by channel masks; DXT1, DXT3 and DXT5
// are 4 x 4 block compressions. Everything is read into 8-bit RGB.
#pragma once

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

// Channel expansions from 5 and 6 bits to 8, shared with the icon reader.
extern const uint8_t Expand5To8Table[32];
extern const uint8_t Expand6To8Table[64];

struct DdsReader;
// Decodes the next row of the current page into out (blue, green, red, then alpha when the rows
// carry it). false with the reader's error set.
typedef bool (*DdsRowDecoder)(DdsReader* reader, uint8_t* out) __attribute__((warn_unused_result));

struct DdsReader {
    CByteStream* stream;
    uint32_t error;
    int32_t bitsPerChannel; // output: always 8
    int32_t pixelFormat;    // output: always PIXEL_RGB
    int32_t hasAlpha;       // in: the caller's wish; out: whether rows carry alpha
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    uint32_t pitchOrLinearSize;
    uint32_t depth;
    uint32_t mipMapCount;
    uint32_t pixelFormatFlags;
    uint32_t fourCC;
    uint32_t rgbBitCount;
    uint32_t masks[4]; // red, green, blue, alpha
    uint32_t caps;
    uint32_t caps2;
    int32_t pageCount;
    // Page k starts at 128 + k x pageSize. The offsets are computed when a page is sought rather
    // than kept in a table, so that a volume announcing millions of slices costs no memory.
    int64_t pageSize;
    int32_t shifts[4];
    uint32_t scales[4];
    uint32_t currentRow;
    uint32_t storedRowBytes; // a stored RGB row with its padding to a multiple of 4 bytes
    uint32_t rowPadding;
    DdsRowDecoder decoder;
    uint8_t* rowBuffer;  // one stored RGB row, or one row of compressed blocks
    uint8_t* blockRows;  // four decoded rows of a block-compressed page
    uint32_t blockBytes; // 8 for DXT1, 16 for DXT3 and DXT5
};

// Reads and checks the header and chooses the row decoder. 1, or 0 with the error set:
// ERROR_NOT_READY for a stream that is not open, ERR_UNSUPPORTED for a layout not read, 8, or the
// stream's.
[[nodiscard]] int ReadDdsHeader(DdsReader* reader);
// Positions the stream at page k. 1, or 0 with ERROR_INVALID_PARAMETER for a page outside the file
// or the stream's.
[[nodiscard]] int SeekDdsPage(DdsReader* reader, int32_t page);
// Decodes up to n rows of the current page; the number decoded (ERROR_NOT_READY without a decoder).
int32_t ReadDdsRows(DdsReader* reader, uint8_t** rows, int32_t n);
void FreeDdsReader(DdsReader* reader);

// The format registry's Load of DDS files.
[[nodiscard]] uint32_t LoadDdsImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
