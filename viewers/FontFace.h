// The font preview's FreeType part: a font file opened through the program's stream, its glyph
// count, the cell every glyph is drawn in, the grid of cells, and glyphs rendered into grey
// device-independent bitmaps. The font preview window draws what this gives.
#pragma once

#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinDib.h"
#include "platform/win32/WinTypes.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

class CByteStream;

// The cell size with no face, and the size asked for when none is given.
constexpr int32_t FONT_DEFAULT_PIXELS = 24;
// Cells are clamped to this many pixels a side, whatever a font's bounding box says.
constexpr int32_t FONT_MAX_CELL = 1024;
// Pixels between the cells and around them.
constexpr int32_t FONT_CELL_SPACING = 4;
// A rendered glyph wider or taller than this is not drawn.
constexpr int32_t FONT_MAX_GLYPH_BITMAP = 4096;

// Glyph cells per row of a grid width pixels wide; at least 1.
int32_t FontGridColumns(int32_t width, int32_t cellWidth);
// The grid's height in pixels: rows of cells and their spacing; 0 without glyphs.
int64_t FontGridHeight(int64_t glyphs, int32_t columns, int32_t cellHeight);

// A glyph's bitmap as a bottom-up DIB of the depth header->biBitCount gives: 1, 4 or 8 bits
// (above 8 is taken as 8); rows padded to 4 bytes with zeros, in buffer (grown as needed);
// header gets the size.
// With invert the coverage is complemented (full coverage becomes 0, the darkest grey). Mono,
// 8-bit grey and 2- and 4-bit grey bitmaps convert; a bitmap's pitch may be negative (its rows
// then run bottom-up). ERR_FREETYPE_BASE + 6 for another depth, + 0x12 for another pixel mode
// or a bitmap past FONT_MAX_GLYPH_BITMAP, ERROR_NOT_ENOUGH_MEMORY without memory.
[[nodiscard]] DWORD GlyphBitmapToDib(BITMAPINFOHEADER* header, CheckedBuffer<uint8_t>* buffer,
                                     const FT_Bitmap* bitmap, int32_t invert);

class CFontFace {
public:
    CFontFace() = default;
    ~CFontFace();
    CFontFace(const CFontFace&) = delete;
    CFontFace& operator=(const CFontFace&) = delete;

    // Opens the font of stream (kept; deleted with the face when owned) and sizes its cells.
    // ERROR_INVALID_PARAMETER without a stream; ERR_FREETYPE_BASE plus FreeType's error; a stream
    // of 4 GiB or more is refused before anything is read (ERR_FREETYPE_BASE +
    // FT_Err_Cannot_Open_Stream). The previous face, library and owned stream go first.
    [[nodiscard]] DWORD OpenFont(CByteStream* stream, int32_t ownsStream, int32_t pixelWidth,
                                 int32_t pixelHeight);
    // Sizes the face (24 for a size not above 0; the first fixed size of a bitmap-only font)
    // and computes the cell from the bounding box, or from the size's advance and line height.
    [[nodiscard]] DWORD SetPixelSize(int32_t width, int32_t height);
    void Close();

    [[nodiscard]] bool HasFace() const { return m_face != nullptr; }
    FT_Face Face() const { return m_face; }
    int64_t GlyphCount() const { return m_face != nullptr ? m_face->num_glyphs : 0; }
    int32_t CellWidth() const { return m_cellWidth; }
    int32_t CellHeight() const { return m_cellHeight; }

    // Renders glyph index into a DIB as GlyphBitmapToDib does. A glyph that FreeType cannot
    // load or that has no pixels gives its error (or ERR_FREETYPE_BASE + 6 for none); its cell
    // stays empty.
    [[nodiscard]] DWORD RenderGlyph(int64_t index, int32_t depth, int32_t invert,
                                    BITMAPINFOHEADER* header, CheckedBuffer<uint8_t>* buffer);

    // FreeType's read callback over the stream.
    static unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                    unsigned long count);

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    FT_StreamRec m_streamRecord = {};
    CByteStream* m_stream = nullptr;
    int32_t m_ownsStream = 0;
    int32_t m_cellWidth = FONT_DEFAULT_PIXELS;
    int32_t m_cellHeight = FONT_DEFAULT_PIXELS;
};
