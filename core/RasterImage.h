// The in-memory image that readers, writers, operations and views pass around: a paged row
// buffer with a pixel description, a selection, page fields and a list of further pages.
#pragma once

#include "core/PagedRowBuffer.h"
#include "platform/win32/WinTypes.h"

#include <cstdint>

struct MetadataRecord;
struct PointerArray;

enum PixelFormat : int32_t {
    PIXEL_BILEVEL = 0, // 1 bit per pixel, no palette, a set bit white
    PIXEL_PALETTE = 1, // 8-bit indices into up to 256 RGBQUAD entries
    PIXEL_GREY = 2,
    PIXEL_RGB = 3, // blue, green, red, then alpha, as a Windows DIB
    PIXEL_RESERVED4 = 4,
    PIXEL_RESERVED5 = 5,
    PIXEL_LAB = 6,
    PIXEL_RESERVED7 = 7,
    PIXEL_RESERVED8 = 8,
    PIXEL_RESERVED9 = 9,
    PIXEL_CMYK = 10,
    PIXEL_ANY = 11, // asks a reader to keep the file's own format; never created
};

// Flags a reader sees in CRasterImage::loadFlags.
constexpr int32_t LOADFLAG_ALL_PAGES = 1;
constexpr int32_t LOADFLAG_SUBIMAGE = 2;
constexpr int32_t LOADFLAG_PAGES_IF_NO_INDEX = 4;
constexpr int32_t LOADFLAG_COUNT_PAGES = 8;

// Images are at most this many pixels wide and high.
constexpr int32_t MAX_IMAGE_SIDE = 30000;

// CRasterImage::geometryChanges.
constexpr uint32_t IMAGE_CHANGE_REORIENTED = 0x1; // turned or flipped
constexpr uint32_t IMAGE_CHANGE_SIZE = 0x2;       // its pixel size changed

// The bytes ahead of row 0 of a palette image's region, where the palette waits while the image
// is swapped out.
constexpr int32_t PALETTE_AREA_BYTES = 256 * 4;

// Channels of a pixel format, alpha not counted; -1 for PIXEL_ANY and unknown codes.
int32_t GetFormatChannelCount(int32_t pixelFormat);

// Bytes of one row: ((channels + alpha) x bits x width + 31) / 32 x 4; -1 when an argument is
// out of range or the size does not fit 32 bits.
int32_t CheckedRowBytes(int32_t channels, int32_t hasAlpha, int32_t bitsPerChannel, int32_t width);

// A JFIF density as a JPEG file stored it.
struct JfifDensity {
    int32_t unit = -1; // 0 an aspect ratio only, 1 dots per inch, 2 dots per centimetre; -1 none
    uint16_t x = 0;
    uint16_t y = 0;
};

struct ImageSelection {
    int32_t x;
    int32_t y;
    int32_t width; // -1 (with height -1): no selection, the whole image
    int32_t height;
};

class CRasterImage : public CPagedRowBuffer {
public:
    CRasterImage(CTempStorage* storage, int32_t loadFlags, int32_t notOwned);
    ~CRasterImage() override;

    using CPagedRowBuffer::Create;
    // Creates the rows for the preset pixelFormat, bitsPerChannel and hasAlpha. 1/0.
    [[nodiscard]] virtual int Create(int32_t width, int32_t height);
    // Create for a reader that writes every row whole before anything reads the image: the
    // rows in the window are not zeroed first, so the reader zeroes those it did not reach when
    // it stops early. 1/0.
    [[nodiscard]] int CreateForFill(int32_t width, int32_t height);
    // Frees the window and the palette block of an image not in use. 1/0.
    [[nodiscard]] virtual int SwapOut();
    // Brings back what SwapOut freed, hearing cancel (may be null) every few megabytes of rows:
    // 0 with ERR_CANCELLED when it asks, the image left swapped out. 1/0.
    [[nodiscard]] virtual int SwapIn(CProgressSink* cancel = nullptr);
    [[nodiscard]] virtual int SetPalette(const RGBQUAD* entries, int32_t n);
    virtual RGBQUAD* GetPalette(int32_t* n);
    // All rows in memory, row r at the result + r x rowBytes; null on failure.
    virtual uint8_t* LockBits();
    [[nodiscard]] virtual int UnlockBits();
    // A new empty image of this kind; appended to the page list when append is non-zero.
    virtual CRasterImage* NewPage(int append);
    virtual int IsBottomUp();

    int32_t CopyPalette(RGBQUAD* destination, int32_t n, int zeroFill);
    int RemovePage(CRasterImage* page);
    // The page list's entries (page 1 first) and their count; null and 0 without pages.
    uintptr_t* GetPages(int32_t* count);
    CRasterImage* GetPage(int32_t n);
    ImageSelection GetSelection() const;
    void SetSelection(const ImageSelection& rectangle);
    int32_t GetChannelCount() const { return GetFormatChannelCount(pixelFormat); }
    // The layout Create gives a page of width x height in the preset pixel format: two levels
    // take 1 bit and palettes 8 bits, both without alpha; other formats 8 or 16 bits. Settles
    // bitsPerChannel and hasAlpha and gives the bytes of a row. 0, or ERROR_INVALID_PARAMETER,
    // ERR_BAD_IMAGE_SIZE (a side beyond MAX_IMAGE_SIDE) or ERR_UNSUPPORTED (no such format).
    [[nodiscard]] uint32_t SettleLayout(int32_t width, int32_t height, int32_t* bytesPerRow);

    MetadataRecord* metadata = nullptr; // lent for a save; never owned
    int32_t pageCount = 1;
    int32_t pageIndex = 0;
    int32_t sourceBitsPerPixel = -1;
    int32_t rawDecoded = 0; // the camera-RAW flag: decoded by the raw decoder on the TIFF path
    // 1 while this is the image last loaded from or saved to its file; the document derives its
    // modified state from it.
    int32_t savedFlag = 0;
    // What the editor's commands did to the picture since it was read (IMAGE_CHANGE_*), so that
    // a save can make the file's tags that describe the picture tell the truth.
    uint32_t geometryChanges = 0;
    int32_t loadFlags;
    int32_t pagingEnabled;
    int32_t pixelFormat = PIXEL_RGB;
    int32_t bitsPerChannel = 8;
    RGBQUAD* palette = nullptr; // 256 entries when present
    int32_t paletteEntries = 0;
    int32_t hasAlpha = 0;
    int32_t width = 0;
    int32_t xResolution = 0; // dots per inch, 16.16 fixed point; 0 = unknown
    int32_t yResolution = 0;
    // The density of the JPEG file the resolution was read from. A JPEG writer stores it again as
    // it was while the resolution still says what it said: an aspect ratio is no resolution, and
    // the 72 dpi that stands in for it was never the file's.
    JfifDensity jfifDensity;
    int32_t savedWindowRows = -1;
    ImageSelection selection = {0, 0, -1, -1};
    int32_t notOwned;
    int32_t dibBacked = 0;
    // A reduced load: a caller that will show the image no larger than fitWidth x fitHeight (a
    // thumbnail, a file list's picture, a slide show's fit) sets both before Load. A reader that
    // can decode at a reduced scale may then deliver any size from which the full image's fit
    // into that box is reached by shrinking. 0 (the default) asks for the full size.
    int32_t fitWidth = 0;
    int32_t fitHeight = 0;
    PointerArray* pages = nullptr;

private:
    bool m_fillOnCreate = false;
};

// A new image on the application's swap storage; null when memory runs out.
CRasterImage* CreateRasterImage(int32_t loadFlags);

// After a fill into an image made by CreateForFill stopped early: zeroes the rows from firstRow
// on that stand in the window, which hold what the memory held before or, once the window has
// moved, rows of its earlier position that the next move would write into the image. Rows
// behind the window were never written and read as zeros; rows before it that the window
// passed were written whole and stay.
void ClearRowsFrom(CRasterImage* image, int32_t firstRow);

// Copies both resolutions, with the density they were read from.
void CopyResolution(CRasterImage* destination, const CRasterImage* source);

// Copies pixel format, bits, alpha, resolution and (for palette images) the palette, before the
// destination's Create. 0 or an error code.
[[nodiscard]] uint32_t CopyImageLayout(CRasterImage* destination, CRasterImage* source);
