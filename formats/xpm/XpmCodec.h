// X pixmaps (version 3): a C array of string literals holding the values line, the colour
// definitions and one string of pixel keys per row. Read only; colours by hexadecimal value or
// by X11 colour name.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;
class CProgressSink;
class CRasterImage;

struct XpmReader;
// Converts the pixel keys of one row of text into one image row.
typedef void (*XpmRowFn)(XpmReader* reader, const char* text, uint8_t* row);

struct XpmReader {
    CByteStream* stream;
    uint32_t error;
    int32_t pixelFormat; // in: asked for; out: PIXEL_PALETTE or PIXEL_RGB
    int32_t bits;        // out: 8
    int32_t alpha;       // in: alpha welcome; out: 1 when welcome and a colour is transparent
    int32_t width;
    int32_t height;
    int32_t colorCount;
    int32_t charsPerPixel;
    int32_t xHot; // read, not used
    int32_t yHot;
    int32_t hasTransparent;
    int32_t lineCapacity;
    char* line; // the text of the last token, NUL-terminated
    // One XpmColorEntry is entryStride 32-bit words: blue, green, red, flags (bits 0-6 the
    // priority of the key that set the colour, 0 none; bit 7 transparent), then the key and a NUL.
    int32_t entryStride;
    uint32_t* colorTable;
    // For one or two characters per pixel: the entry of each possible key, -1 for none.
    int32_t* directIndex;
    XpmRowFn convertRow;
    int32_t rowsRead;
};

constexpr uint8_t XPM_FLAG_TRANSPARENT = 0x80;
constexpr uint8_t XPM_PRIORITY_MASK = 0x7F;

struct NamedColor {
    const char* name;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};
extern const NamedColor NamedColorTable[];
extern const int32_t NamedColorCount;

// The colour of an X11 colour name in any letter case, "none" (transparent) and the numbered
// greys included. 1 found; 0 not found, with all four outputs 0.
[[nodiscard]] int LookupNamedColor(uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha,
                                   const char* name);

// Checks the opening comment, reads the declaration, the values line and the colours, and picks
// the row converter. 1, or 0 with ERROR_NOT_READY, ERROR_NOT_ENOUGH_MEMORY, ERR_UNSUPPORTED or the
// stream's code.
[[nodiscard]] int ReadXpmHeader(XpmReader* reader);
// The colours of the table as palette entries (fourth byte 0): colour count of them when the
// output is PIXEL_PALETTE, else none; at most capacity.
int32_t GetXpmPalette(RGBQUAD* palette, int32_t capacity, XpmReader* reader);
// Converts up to n rows; the number converted (21 in error without a converter).
int32_t ReadXpmRows(XpmReader* reader, uint8_t** rows, int32_t n);
void FreeXpmReader(XpmReader* reader);

// The text up to the delimiter (consumed, not stored) into reader->line. With dropComments the
// text is read as C source: comments are left out, and string literals are taken whole, so a
// delimiter or "/*" inside quotes belongs to the string. Without it the text is taken as it
// stands. 1 (also at the end of the data), or 0 with the error stored.
[[nodiscard]] int ReadXpmToken(XpmReader* reader, char delimiter, int dropComments);

// Sets the entry's colour from one colour word when the key's priority (1 highest) is not
// below the entry's; returns the text behind the word.
char* ParseXpmColorValue(uint8_t* entry, char* text, int32_t priority);
// Orders two colour keys as NUL-terminated unsigned bytes.
[[nodiscard]] int CompareXpmColorKeys(const void* left, const void* right);
// The table entry of the key's cpp characters, its colour dword in *color; -1 unknown.
int32_t FindXpmColor(XpmReader* reader, const char* key, uint32_t* color);

void XpmRowToIndices(XpmReader* reader, const char* text, uint8_t* row);
void XpmRowToRgb(XpmReader* reader, const char* text, uint8_t* row);
void XpmRowToRgba(XpmReader* reader, const char* text, uint8_t* row);

// The format registry's Load function.
[[nodiscard]] uint32_t LoadXpmImage(CRasterImage* image, CByteStream* stream,
                                    CProgressSink* progress);
