// The rows of the hexadecimal view: their text, and the cache of the rows in view that follows
// scrolling and reads only the rows that come into view. The window draws what this holds.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

class CByteStream;

constexpr int32_t HEX_BYTES_PER_ROW = 16;
// The most characters of a row: 16 offset digits, two spaces, two groups of eight "XX " and a
// space each, and 16 characters.
constexpr int32_t HEX_ROW_TEXT_MAX = 16 + 2 + 50 + 16;

// The digits of the offset column for a stream of length bytes: 8, or as many as the last row's
// offset needs when it is past 4 GiB, so that every row of one stream has the same width.
int32_t HexOffsetDigits(int64_t length);
// The characters of a full row with that many offset digits (76 for 8).
inline int32_t HexRowChars(int32_t digits) {
    return digits + 2 + 50 + HEX_BYTES_PER_ROW;
}

// Writes the row that starts at offset (at most HEX_ROW_TEXT_MAX characters and a NUL) from
// count present bytes (0 to 16; the rest of the row is missing: past the end, or not read) and
// returns its length. The offset in upper-case hexadecimal, two spaces, each present byte as two
// digits and a space, each missing one as three spaces, a space after each group of eight, then
// the characters: printable ASCII as itself, every other byte '.'.
int32_t FormatHexRow(int64_t offset, const uint8_t* bytes, int32_t count, int32_t digits,
                     char* text);

// Scroll bars count in int: a stream with more rows than that scrolls in units of this many rows.
int64_t HexScrollUnit(int64_t rows);

// The row texts in view, from the first row shown.
class CHexRowCache {
public:
    CHexRowCache() = default;
    ~CHexRowCache();
    CHexRowCache(const CHexRowCache&) = delete;
    CHexRowCache& operator=(const CHexRowCache&) = delete;

    // Shows stream (not owned) from its first row. 0; ERROR_INVALID_PARAMETER without a stream;
    // ERROR_NOT_READY when it is not open for reading only; or the stream's error from asking its
    // length.
    [[nodiscard]] DWORD SetStream(CByteStream* stream);
    // Room for rowsPerPage + 1 rows (a partly visible last row), keeping the valid rows that fit
    // and reading the rest. 0, ERROR_NOT_ENOUGH_MEMORY without memory, or the stream's error.
    [[nodiscard]] DWORD SetRowsPerPage(int32_t rowsPerPage);
    // Makes firstRow (clamped to the rows) the first row shown. Rows in view before and after are
    // kept; the rows that came into view are read with one seek and one read. 0 or the stream's
    // error (the rows it could not read show their bytes missing).
    [[nodiscard]] DWORD ScrollTo(int64_t firstRow);

    int64_t Length() const { return m_length; }
    int64_t Rows() const { return m_rows; }
    int32_t OffsetDigits() const { return m_digits; }
    int64_t FirstRow() const { return m_firstRow; }
    int32_t CachedRows() const { return m_cachedRows; }
    const char* RowText(int32_t index) const;
    int32_t RowLength(int32_t index) const;

private:
    [[nodiscard]] DWORD ReadRows(int32_t slot, int64_t row, int32_t count);

    CByteStream* m_stream = nullptr;
    int64_t m_length = 0;
    int64_t m_rows = 0;
    int32_t m_digits = 8;
    int32_t m_capacity = 0;
    int32_t m_cachedRows = 0;
    int64_t m_firstRow = 0;
    // One block: the raw bytes of a page of rows, then each row's text and its length.
    uint8_t* m_block = nullptr;
};
