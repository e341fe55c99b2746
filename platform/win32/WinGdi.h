// The device-independent bitmap structures and constants of GDI, and logical palettes as GDI
// objects. Nothing here draws.
#pragma once

#include "platform/win32/WinTypes.h"

// BITMAPINFOHEADER::biCompression.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

#pragma pack(push, 2)
// The 12-byte header of OS/2-style bitmaps.
struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPCOREHEADER) == 12);

#pragma pack(push, 1)
struct RGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
};
#pragma pack(pop)
static_assert(sizeof(RGBTRIPLE) == 3);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion; // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

// GDI objects are opaque, pointer-sized handles.
typedef void* HGDIOBJ;
struct GdiPaletteObject;
typedef GdiPaletteObject* HPALETTE;

// A palette object holding a copy of the entries; null with 87 for a null palette, a version
// other than 0x300 or no entries, with 8 without memory.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// Copies up to count entries from index start; returns the number copied. With a null entries
// pointer returns the palette's size. 0 for an invalid handle.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
// Deletes a GDI object; FALSE (last error 6) when the handle names none.
BOOL DeleteObject(HGDIOBJ object);
