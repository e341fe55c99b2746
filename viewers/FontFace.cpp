/*
 * Turns a font read through a CByteStream into cell sizes and uncompressed DIB glyph images.
 * OpenFont starts a FreeType library, hands FreeType a stream record whose reads come back through
 * ReadStream, and ends in SetPixelSize, which derives the cell from the face. RenderGlyph then has
 * FreeType rasterise one glyph and passes the bitmap to GlyphBitmapToDib for conversion. The face,
 * library, stream record and stream live together in CFontFace, and Close takes them down in
 * dependency order. The grid functions are plain arithmetic and need no face.
 */
#include "viewers/FontFace.h"

#include "core/ByteStream.h"
#include "core/CheckedMath.h"
#include "platform/win32/WinError.h"

#include FT_ERRORS_H

#include <algorithm>
#include <cstring>

// Each column takes its cell plus one spacing, after the leading spacing is taken off: width 100
// with cells of 24 gives 96 / 28 = 3 columns. The sums are in 64 bits so that extreme arguments
// cannot overflow.
int32_t FontGridColumns(int32_t width, int32_t cellWidth) {
    const int64_t columns = (int64_t{width} - FONT_CELL_SPACING) /
                            (int64_t{std::max(cellWidth, 1)} + FONT_CELL_SPACING);
    return static_cast<int32_t>(std::max<int64_t>(1, columns));
}

int64_t FontGridHeight(int64_t glyphs, int32_t columns, int32_t cellHeight) {
    if (glyphs <= 0)
        return 0;
    // Rounds up, so a partly filled last row counts: 10 glyphs in 3 columns make 4 rows, and with
    // cells 24 high the grid is 4 x 28 + 4 = 116 pixels.
    const int64_t rows = (glyphs + std::max(columns, 1) - 1) / std::max(columns, 1);
    return rows * (int64_t{std::max(cellHeight, 1)} + FONT_CELL_SPACING) + FONT_CELL_SPACING;
}

namespace {

// A source row's pixel x as 8-bit coverage.
inline uint8_t Coverage(const uint8_t* row, int32_t x, unsigned char mode) {
    // Packed pixels start at the high bits of a byte. Multiplying by 0x55 or 0x11 repeats the
    // value's bits across the byte, so the largest value (3 or 15) becomes exactly 255 and 0 stays
    // 0.
    switch (mode) {
    case FT_PIXEL_MODE_MONO:
        return (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0xFF : 0;
    case FT_PIXEL_MODE_GRAY2:
        return static_cast<uint8_t>((row[x >> 2] >> (6 - 2 * (x & 3)) & 3) * 0x55);
    case FT_PIXEL_MODE_GRAY4:
        return static_cast<uint8_t>((row[x >> 1] >> (4 - 4 * (x & 1)) & 15) * 0x11);
    default:
        return row[x];
    }
}

// The bytes of a source row that hold width pixels.
int64_t SourceRowBytes(unsigned char mode, int64_t width) {
    // Partial bytes round up: 10 pixels need 2 bytes in mono, 3 at two bits and 5 at four bits.
    switch (mode) {
    case FT_PIXEL_MODE_MONO:
        return (width + 7) / 8;
    case FT_PIXEL_MODE_GRAY2:
        return (width + 3) / 4;
    case FT_PIXEL_MODE_GRAY4:
        return (width + 1) / 2;
    default:
        return width;
    }
}

} // namespace

DWORD GlyphBitmapToDib(BITMAPINFOHEADER* header, CheckedBuffer<uint8_t>* buffer,
                       const FT_Bitmap* bitmap, int32_t invert) {
    // The header is input as well as output: its depth must be set before the call.
    int32_t depth = header->biBitCount;
    if (depth > 8)
        depth = 8;
    if (depth != 1 && depth != 4 && depth != 8)
        return ERR_FREETYPE_BASE + 6;
    const unsigned char mode = bitmap->pixel_mode;
    if (mode != FT_PIXEL_MODE_MONO && mode != FT_PIXEL_MODE_GRAY && mode != FT_PIXEL_MODE_GRAY2 &&
        mode != FT_PIXEL_MODE_GRAY4)
        return ERR_FREETYPE_BASE + 0x12;
    const int64_t width = bitmap->width;
    const int64_t rows = bitmap->rows;
    // This limit also bounds the arithmetic below: at most 4096 x 4096 bytes at 8 bits, which fits
    // the DWORD of biSizeImage.
    if (width > FONT_MAX_GLYPH_BITMAP || rows > FONT_MAX_GLYPH_BITMAP)
        return ERR_FREETYPE_BASE + 0x12;
    // A pitch smaller than a row's bytes would read into the next row or past the buffer.
    const int64_t pitch = bitmap->pitch;
    const int64_t stride = pitch < 0 ? -pitch : pitch;
    // An empty bitmap may come without a buffer, so the pointer and pitch are checked only when
    // there are pixels to read.
    if ((width > 0 && rows > 0) &&
        (bitmap->buffer == nullptr || stride < SourceRowBytes(mode, width)))
        return ERR_FREETYPE_BASE + 0x12;
    // Rounds the row up to whole 32-bit words: 10 pixels at 4 bits are 40 bits, so 8 bytes.
    const int64_t rowBytes = (width * depth + 31) / 32 * 4;
    const int64_t bytes = rowBytes * rows;
    // The buffer only grows here, so a caller can reuse one across glyphs; its size may therefore
    // exceed biSizeImage.
    if (buffer->size() < static_cast<size_t>(bytes) && !buffer->Allocate(bytes))
        return ERROR_NOT_ENOUGH_MEMORY;
    // The 1- and 4-bit cases below OR their pixels in, so old contents must be cleared first. This
    // also zeroes the row padding, which invert leaves alone.
    if (bytes > 0)
        std::memset(buffer->data(), 0, static_cast<size_t>(bytes));
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = static_cast<LONG>(width);
    header->biHeight = static_cast<LONG>(rows);
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(depth);
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(bytes);
    const uint8_t flip = invert ? 0xFF : 0;
    // The top row of a bitmap with a negative pitch is the last in its buffer.
    const uint8_t* top = bitmap->buffer + (pitch < 0 ? stride * (rows - 1) : 0);
    for (int64_t y = 0; y < rows; ++y) {
        const uint8_t* source = top + y * pitch;
        uint8_t* target = buffer->data() + (rows - 1 - y) * rowBytes; // bottom-up
        for (int64_t x = 0; x < width; ++x) {
            // Inversion happens at 8 bits, before the depth is reduced, so one mask serves all
            // depths.
            const uint8_t value = Coverage(source, static_cast<int32_t>(x), mode) ^ flip;
            if (depth == 8) {
                target[x] = value;
            } else if (depth == 4) {
                // Keeps the upper four bits of the coverage; the even pixel goes into the high
                // nibble.
                target[x >> 1] |= static_cast<uint8_t>((value >> 4) << (x & 1 ? 0 : 4));
            } else {
                // Keeps the top bit only, so values from 128 up set the pixel.
                target[x >> 3] |= static_cast<uint8_t>((value >> 7) << (7 - (x & 7)));
            }
        }
    }
    return 0;
}

CFontFace::~CFontFace() {
    Close();
}

// The order matters: the face belongs to the library and reads through the stream, so it goes
// first and the stream last. Fields are reset so that a second call, or the destructor after it,
// does nothing more.
void CFontFace::Close() {
    if (m_face != nullptr)
        FT_Done_Face(m_face);
    m_face = nullptr;
    if (m_library != nullptr)
        FT_Done_FreeType(m_library);
    m_library = nullptr;
    if (m_ownsStream)
        delete m_stream;
    m_stream = nullptr;
    m_ownsStream = 0;
    m_cellWidth = m_cellHeight = FONT_DEFAULT_PIXELS;
}

unsigned long CFontFace::ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                    unsigned long count) {
    auto* source = static_cast<CByteStream*>(stream->descriptor.pointer);
    // A count of 0 is a seek, answered 0 on success; a failed one is reported, so that FreeType
    // does not read on from the wrong place.
    if (offset > stream->size || !source->Seek(static_cast<int64_t>(offset), 0))
        return count == 0 ? 1 : 0;
    if (count == 0)
        return 0;
    // unsigned long may be 64 bits wide while the stream reads 32-bit counts. The bytes actually
    // read are returned, and FreeType treats fewer than it asked for as an error.
    const uint32_t want = static_cast<uint32_t>(std::min<unsigned long>(count, UINT32_MAX));
    return source->Read(buffer, want);
}

namespace {

void CloseStream(FT_Stream) {
    // The stream belongs to the face's owner.
}

} // namespace

DWORD CFontFace::OpenFont(CByteStream* stream, int32_t ownsStream, int32_t pixelWidth,
                          int32_t pixelHeight) {
    if (stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    Close();
    // From here on the object holds the stream even if opening fails: an owned one is deleted by
    // the next Close, so the caller must not delete it.
    m_stream = stream;
    m_ownsStream = ownsStream;
    // Cleared so that an error left from earlier use is not taken for a failure to get the length.
    stream->error = 0;
    const int64_t length = stream->GetLength64();
    // FreeType's stream record counts in 32 bits in the font formats it reads.
    if (stream->error != 0 || length < 0 || length > int64_t{UINT32_MAX})
        return ERR_FREETYPE_BASE + FT_Err_Cannot_Open_Stream;
    if (FT_Error error = FT_Init_FreeType(&m_library)) {
        m_library = nullptr;
        return ERR_FREETYPE_BASE + static_cast<DWORD>(error);
    }
    // FreeType keeps a pointer to this record while the face is open, which is why it is a member
    // and not a local.
    m_streamRecord = FT_StreamRec{};
    m_streamRecord.base = nullptr;
    m_streamRecord.size = static_cast<unsigned long>(length);
    m_streamRecord.pos = 0;
    m_streamRecord.descriptor.pointer = stream;
    m_streamRecord.read = ReadStream;
    m_streamRecord.close = CloseStream;
    FT_Open_Args arguments = {};
    arguments.flags = FT_OPEN_STREAM;
    arguments.stream = &m_streamRecord;
    if (FT_Error error = FT_Open_Face(m_library, &arguments, 0, &m_face)) {
        if (m_face != nullptr)
            FT_Done_Face(m_face);
        m_face = nullptr;
        return ERR_FREETYPE_BASE + static_cast<DWORD>(error);
    }
    // If sizing fails the face stays open, with the default cell that Close set.
    return SetPixelSize(pixelWidth, pixelHeight);
}

namespace {

int32_t ClampCell(int64_t pixels) {
    return static_cast<int32_t>(std::clamp<int64_t>(pixels, 1, FONT_MAX_CELL));
}

// v x ppem / unitsPerEm to the nearest pixel, in 64 bits.
int64_t ScaleRounded(int64_t value, int64_t ppem, int64_t unitsPerEm) {
    // Half the divisor is added away from zero because the division truncates: 2700 units at 24
    // ppem and 2048 units per em give (64800 + 1024) / 2048 = 32.
    const int64_t product = value * ppem;
    return (product + (product >= 0 ? unitsPerEm / 2 : -unitsPerEm / 2)) / unitsPerEm;
}

} // namespace

DWORD CFontFace::SetPixelSize(int32_t width, int32_t height) {
    if (m_face == nullptr)
        return ERR_FREETYPE_BASE + FT_Err_Invalid_Face_Handle;
    FT_UInt sizeX = width > 0 ? static_cast<FT_UInt>(width) : FONT_DEFAULT_PIXELS;
    FT_UInt sizeY = height > 0 ? static_cast<FT_UInt>(height) : FONT_DEFAULT_PIXELS;
    const bool scalable = FT_IS_SCALABLE(m_face);
    // A bitmap-only font has just its stored sizes, so the requested size is dropped. The ppem
    // values are 26.6 fixed point; adding 32 before the shift rounds to whole pixels.
    if (!scalable && m_face->num_fixed_sizes > 0 && m_face->available_sizes != nullptr) {
        sizeX = static_cast<FT_UInt>((m_face->available_sizes[0].x_ppem + 32) >> 6);
        sizeY = static_cast<FT_UInt>((m_face->available_sizes[0].y_ppem + 32) >> 6);
    }
    if (FT_Error error = FT_Set_Pixel_Sizes(m_face, sizeX, sizeY))
        return ERR_FREETYPE_BASE + static_cast<DWORD>(error);
    if (m_face->size == nullptr)
        return ERR_FREETYPE_BASE + FT_Err_Invalid_Pixel_Size;
    // The metrics are valid only after the size is set, and the cell uses their ppem rather than
    // the requested numbers.
    const FT_Size_Metrics& metrics = m_face->size->metrics;
    int64_t cellWidth, cellHeight;
    if (scalable) {
        if (m_face->units_per_EM == 0)
            return ERR_FREETYPE_BASE + FT_Err_Divide_By_Zero;
        const int64_t unitsPerEm = m_face->units_per_EM;
        cellWidth = ScaleRounded(int64_t{m_face->bbox.xMax} - m_face->bbox.xMin, metrics.x_ppem,
                                 unitsPerEm);
        cellHeight = ScaleRounded(int64_t{m_face->bbox.yMax} - m_face->bbox.yMin, metrics.y_ppem,
                                  unitsPerEm);
    } else {
        // These metrics are 26.6 fixed point too: 800 becomes (800 + 32) >> 6 = 13.
        cellWidth = (int64_t{metrics.max_advance} + 32) >> 6;
        cellHeight = (int64_t{metrics.height} + 32) >> 6;
    }
    // Checked before the clamp, which would turn an empty box into a cell of 1. On any error the
    // previous cell size stays.
    if (cellWidth <= 0 || cellHeight <= 0)
        return ERR_FREETYPE_BASE + FT_Err_Invalid_Pixel_Size;
    m_cellWidth = ClampCell(cellWidth);
    m_cellHeight = ClampCell(cellHeight);
    return 0;
}

DWORD CFontFace::RenderGlyph(int64_t index, int32_t depth, int32_t invert, BITMAPINFOHEADER* header,
                             CheckedBuffer<uint8_t>* buffer) {
    // The index must also fit FT_UInt, or the cast below would select another glyph.
    if (m_face == nullptr || index < 0 || index >= m_face->num_glyphs || index > UINT32_MAX)
        return ERR_FREETYPE_BASE + FT_Err_Invalid_Glyph_Index;
    if (FT_Error error = FT_Load_Glyph(m_face, static_cast<FT_UInt>(index), FT_LOAD_RENDER))
        return ERR_FREETYPE_BASE + static_cast<DWORD>(error);
    // The slot is the face's own and is overwritten by the next load, so its bitmap is converted
    // before returning.
    const FT_GlyphSlot slot = m_face->glyph;
    // Blank glyphs such as a space end here, before the header is touched.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.width == 0 || slot->bitmap.rows == 0)
        return ERR_FREETYPE_BASE + FT_Err_Invalid_Argument;
    std::memset(header, 0, sizeof *header);
    header->biBitCount = static_cast<WORD>(depth);
    return GlyphBitmapToDib(header, buffer, &slot->bitmap, invert);
}
