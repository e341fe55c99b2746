// Packed DIBs, the program's exchange format with GDI, the clipboard, capture and scanning, and
// CDibImage, an image whose rows are the rows of a packed DIB, so that a reader, a resampler or
// a copy writes straight into a bitmap that can be shown.
//
// A packed DIB is one movable global block: a 40-byte BITMAPINFOHEADER (a 12-byte
// BITMAPCOREHEADER where a function says so), the three masks of BI_BITFIELDS, the colour table
// and the rows, each padded to 4 bytes; a positive height stores the bottom row first. The
// palette object of a DIB's colour table (CreateDibPalette) is a drawing object and lives with
// the drawing helpers in core/ui/GdiHelpers.h.
#pragma once

#include "core/RasterImage.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinGlobalMemory.h"

#include <cstdint>

// The most colour-table entries a DIB header may claim for more than 8 bits per pixel; above
// that, and in every header whose sizes do not fit, the header is refused.
constexpr int64_t MAX_DIB_COLOR_ENTRIES = 1 << 16;

class CDibImage : public CRasterImage {
public:
    CDibImage(int32_t loadFlags, int32_t notOwned);
    ~CDibImage() override;

    using CPagedRowBuffer::Create;
    // The table entry of row first (rows top-down, each next row in the next entry). count is
    // set to the rows from there to the end, or with ROWLOCK_UPWARD to the rows from there up
    // to row 0, whatever was asked. Locks the DIB when it is not locked. Null with
    // ERROR_INVALID_PARAMETER for a row outside the image.
    uint8_t** LockRows(int32_t first, int32_t* count, uint32_t flags) override;
    // The rows never leave the DIB: only the window size the image already has is accepted.
    [[nodiscard]] int SetWindowRows(int32_t n, CProgressSink* cancel = nullptr) override;
    // Makes the DIB for the preset pixel format: bilevel 1 bit, palette and 8-bit grey 8 bits,
    // 8-bit RGB 24 bits or 32 with alpha; ERR_UNSUPPORTED otherwise. 1/0.
    [[nodiscard]] int Create(int32_t width, int32_t height) override;
    [[nodiscard]] int SwapOut() override;                               // nothing to do; 0
    [[nodiscard]] int SwapIn(CProgressSink* cancel = nullptr) override; // nothing to do; 1
    // Address of the first row in memory (the bottom row of a bottom-up DIB); locks the DIB
    // until UnlockBits.
    uint8_t* LockBits() override;
    [[nodiscard]] int UnlockBits() override;
    CRasterImage* NewPage(int append) override;
    // 1 when the rows of LockBits run bottom-up (every DIB the program makes), 0 for top-down.
    int IsBottomUp() override;

    // Hands the DIB to the caller, who frees it with GlobalFree; the image is empty afterwards
    // and may be created again. Null without a DIB.
    HGLOBAL DetachDib();
    // Keeps a copy of the whole DIB in dibCopy (an older copy is freed). 1/0.
    [[nodiscard]] int DuplicateDib();

    HGLOBAL dib = nullptr;                    // owned; null before Create and after DetachDib
    HGLOBAL dibCopy = nullptr;                // owned
    BITMAPINFOHEADER* lockedHeader = nullptr; // the locked DIB between LockBits and UnlockBits
    uint8_t** rowTable = nullptr;             // row addresses, top row first, while locked
};

// A new DIB-backed image with notOwned 0; null when memory runs out.
CDibImage* CreateDibImage(int32_t loadFlags);

// A zeroed, unlocked, bottom-up BI_RGB DIB with a 40-byte header; the bit count is rounded up
// to 1, 4, 8, 16, 24 or 32. Null for a width or height below 1 or without memory.
HGLOBAL CreatePackedDib(int32_t width, int32_t height, int32_t bitCount);

// Colour-table entries of a 40-byte header: biClrUsed capped at 2^bits for 8 bits or less
// (2^bits when 0), biClrUsed for more bits; -1 when the header is unusable (null, another size,
// a bit count of 0 or above 32, or more than MAX_DIB_COLOR_ENTRIES entries).
int64_t GetDibColorCount(const BITMAPINFOHEADER* header);
// Bytes from the header to the first row: 40, 12 more for BI_BITFIELDS, 4 per colour entry;
// -1 for an unusable header.
int64_t GetDibBitsOffset(const BITMAPINFOHEADER* header);
// Bits offset plus row bytes x |height| of a 40-byte-header DIB (biSizeImage is not consulted);
// 0 for an unusable header or a width or height of 0 or less.
int64_t GetPackedDibSize(const BITMAPINFOHEADER* header);

// Writes the colour cube for the header's bit count and sets biClrUsed; 0 for a null or
// non-40-byte header, or for more than 8 bits (or none).
[[nodiscard]] int FillColorCubeTable(BITMAPINFOHEADER* header);
// Chooses and writes the colour table of a DIB that is to show the image. 1/0.
[[nodiscard]] int SetDibColorTable(BITMAPINFOHEADER* header, CRasterImage* image);
// The 2^bits-entry grey ramp from black to white (bits 1 to 8).
void FillGreyColorTable(RGBQUAD* entries, int32_t bits);
