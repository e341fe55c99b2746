// Windows metafiles, enhanced (EMF) and classic (WMF, with or without the placeable header), as
// the format registry's metafile row: the picture is played into a 24-bit DIB section at the
// screen's logical resolution, whose rows become the image's. No writer.
#pragma once

#include "platform/framework/WinGdi.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;
struct Wmf;

struct MetafileReader;
// Copies one image row out of the bitmap. 1, or 0 with the reader's error.
typedef int (*MetafileRowFn)(uint8_t* row, MetafileReader* reader);

struct MetafileReader {
    CByteStream* stream;
    int32_t width; // rendered size in pixels
    int32_t height;
    int32_t bits;        // 8
    int32_t pixelFormat; // PIXEL_RGB
    int32_t hasAlpha;    // always 0
    COLORREF background; // CLR_INVALID: the system window colour
    int32_t xResolution; // 16.16 dots per inch
    int32_t yResolution;
    uint32_t error;
    int64_t streamLength;
    HBITMAP dibSection;
    uint8_t* dibBits; // bottom-up rows
    int64_t rowBytes; // (width x 24 + 31) / 32 x 4
    int32_t currentRow;
    MetafileRowFn rowFunction;
    HDC memoryDc; // while the picture plays
};

// Zeroes the reader. 1.
int InitMetafileReader(MetafileReader* reader);
// Reads the metafile from the stream and plays it into the reader's bitmap. 1, or 0 with
// ERROR_NOT_READY for a closed stream, ERR_METAFILE_FORMAT, ERR_METAFILE_BITMAP,
// ERR_METAFILE_CHECKSUM, 8, or the stream's error for short data; nothing is drawn before the whole
// metafile is read and checked.
[[nodiscard]] int RenderMetafile(MetafileReader* reader);
// Copies up to n image rows (never past the last); the number copied. ERROR_NOT_READY without a row
// function.
int32_t ReadMetafileRows(MetafileReader* reader, uint8_t** rows, int32_t n);
// Deletes the bitmap.
void FreeMetafileReader(MetafileReader* reader);

// The bitmap for a picture of width by height hundredths of a millimetre at the screen's logical
// resolution (a side below one pixel is 320), and a memory DC to play into: 0, the system's code
// when it refuses the screen or memory DC, or ERR_METAFILE_BITMAP for a bitmap it cannot make or
// one beyond 20,000 pixels a side or 200 megapixels.
[[nodiscard]] uint32_t CreateMetafileBitmap(MetafileReader* reader, int64_t width, int64_t height);
// Reads the placeable header when the stream starts with its key: the picture's size from its
// box into *width and *height (hundredths of a millimetre) and *remaining less its 22 bytes;
// without one, a quarter of the screen's size. 0, ERR_METAFILE_FORMAT, ERR_METAFILE_CHECKSUM or
// the stream's error.
[[nodiscard]] uint32_t ReadPlaceableWmfHeader(MetafileReader* reader, int64_t* remaining,
                                              int64_t* width, int64_t* height);
// Plays a classic metafile into a new bitmap of the size: the metafile's own window stretched
// over the whole bitmap. 0 or an error code.
[[nodiscard]] uint32_t PlayWmfIntoBitmap(MetafileReader* reader, const Wmf& wmf, int64_t width,
                                         int64_t height);

class WmfPlayback;
struct WmfRecord;
// Plays every record except those that would move or size the viewport: SETMAPMODE,
// SETVIEWPORTORG, SETVIEWPORTEXT, OFFSETVIEWPORTORG and SCALEVIEWPORTEXT. 1 to go on.
int FilterWmfRecord(HDC dc, WmfPlayback* playback, const WmfRecord* record, void* data);

// The format registry's Load of the metafile row: one page, PIXEL_RGB, 8 bits, no alpha.
[[nodiscard]] uint32_t LoadMetafileImage(CRasterImage* image, CByteStream* stream,
                                         CProgressSink* progress);

// Puts LoadMetafileImage in the format registry's metafile row (at start-up).
void RegisterMetafileLoader();

// Test hook: pictures of more pixels than this are refused as too large (ERR_METAFILE_BITMAP),
// so that a fuzz run spends its time on records rather than on painting huge bitmaps; 0 puts
// back the 200-megapixel limit.
void SetMetafilePixelLimitForTests(int64_t pixels);
