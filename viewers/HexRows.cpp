/*
 * Formats a stream's bytes as hexadecimal text rows and keeps the rows in view in one block of
 * fixed-size slots. SetStream measures the stream and SetRowsPerPage allocates the slots; they can
 * come in either order, as rows are read only once both are done. Both end in ScrollTo, which
 * moves rows that stay in view and has ReadRows fetch and format the others. Slot i holds the text
 * of row m_firstRow + i.
 */
#include "viewers/HexRows.h"

#include "core/ByteStream.h"
#include "core/CheckedAlloc.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Bytes of one row slot: the text with its NUL, rounded up.
constexpr int32_t kSlotBytes = (HEX_ROW_TEXT_MAX + 1 + 7) / 8 * 8;

} // namespace

int32_t HexOffsetDigits(int64_t length) {
    // The offset of the last row, not of the last byte, decides the width: a length of exactly 4
    // GiB ends in row FFFFFFF0 and keeps 8 digits, while one byte more needs 9.
    const uint64_t lastOffset =
        length > 0 ? static_cast<uint64_t>(length - 1) / HEX_BYTES_PER_ROW * HEX_BYTES_PER_ROW : 0;
    int32_t digits = 8;
    // Stopping at 16 also keeps the shift below 64 bits, where it would be undefined.
    while (digits < 16 && (lastOffset >> (4 * digits)) != 0)
        ++digits;
    return digits;
}

int32_t FormatHexRow(int64_t offset, const uint8_t* bytes, int32_t count, int32_t digits,
                     char* text) {
    // The clamps keep the text within HEX_ROW_TEXT_MAX whatever is passed in.
    count = std::clamp(count, 0, HEX_BYTES_PER_ROW);
    digits = std::clamp(digits, 1, 16);
    char* out = text;
    for (int32_t i = digits - 1; i >= 0; --i)
        *out++ = kHexDigits[(static_cast<uint64_t>(offset) >> (4 * i)) & 0xF];
    *out++ = ' ';
    *out++ = ' ';
    // Missing bytes still take three columns, so the characters start at the same place in short
    // rows: with 8 digits and 3 bytes the length is 8 + 2 + 50 + 3 = 63.
    for (int32_t i = 0; i < HEX_BYTES_PER_ROW; ++i) {
        if (i < count) {
            *out++ = kHexDigits[bytes[i] >> 4];
            *out++ = kHexDigits[bytes[i] & 0xF];
        } else {
            *out++ = ' ';
            *out++ = ' ';
        }
        *out++ = ' ';
        if (i % 8 == 7)
            *out++ = ' ';
    }
    // One byte, one cell: a byte that is not printable ASCII is a dot. Bytes decoded as UTF-8
    // would join into one character, or reorder the row as right-to-left letters, so that the
    // column no longer lines up with the bytes beside it.
    for (int32_t i = 0; i < count; ++i)
        *out++ = bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    *out = '\0';
    return static_cast<int32_t>(out - text);
}

int64_t HexScrollUnit(int64_t rows) {
    // Rounds up so that rows / unit fits an int: INT_MAX + 1 rows give a unit of 2.
    return rows <= INT_MAX ? 1 : (rows + INT_MAX - 1) / INT_MAX;
}

CHexRowCache::~CHexRowCache() {
    std::free(m_block);
}

DWORD CHexRowCache::SetStream(CByteStream* stream) {
    if (stream == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A failure here or below returns before any member changes, so the previous stream stays
    // shown.
    if (!stream->IsOpen() || stream->access != GENERIC_READ)
        return ERROR_NOT_READY;
    stream->error = 0;
    const int64_t length = stream->GetLength64();
    if (stream->error != 0)
        return stream->error;
    m_stream = stream;
    m_length = length;
    // Adds the partial row separately instead of rounding length up, which could overflow near the
    // top of the range. 33 bytes make 3 rows.
    m_rows = length / HEX_BYTES_PER_ROW + (length % HEX_BYTES_PER_ROW != 0);
    m_digits = HexOffsetDigits(length);
    // Forgets the cached rows, as ScrollTo would otherwise keep text of the previous stream.
    m_cachedRows = 0;
    m_firstRow = 0;
    return m_capacity > 0 ? ScrollTo(0) : 0;
}

const char* CHexRowCache::RowText(int32_t index) const {
    if (index < 0 || index >= m_cachedRows)
        return nullptr;
    return reinterpret_cast<const char*>(m_block) + static_cast<size_t>(index) * kSlotBytes;
}

int32_t CHexRowCache::RowLength(int32_t index) const {
    const char* text = RowText(index);
    return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
}

// Changes the number of slots, then lets ScrollTo fill those without a row. The new block is
// obtained before the old one is freed, so running out of memory leaves the cache as it was.
DWORD CHexRowCache::SetRowsPerPage(int32_t rowsPerPage) {
    const int32_t capacity = std::max(rowsPerPage, 1) + 1;
    if (capacity != m_capacity) {
        // One block: the row texts, then the raw bytes of a whole page of rows.
        auto* block = static_cast<uint8_t*>(
            CheckedAllocate(capacity, int64_t{kSlotBytes} + HEX_BYTES_PER_ROW));
        if (block == nullptr)
            return ERROR_NOT_ENOUGH_MEMORY;
        // Only texts are copied; the raw bytes are scratch space that ReadRows refills.
        const int32_t kept = std::min(m_cachedRows, capacity);
        if (kept > 0)
            std::memcpy(block, m_block, static_cast<size_t>(kept) * kSlotBytes);
        std::free(m_block);
        m_block = block;
        m_capacity = capacity;
        m_cachedRows = kept;
    }
    return m_stream != nullptr ? ScrollTo(m_firstRow) : 0;
}

// Reads count rows from row on into the raw area and formats them into the slots from slot on. The
// caller must keep row + count within m_rows and slot + count within m_capacity.
DWORD CHexRowCache::ReadRows(int32_t slot, int64_t row, int32_t count) {
    uint8_t* raw = m_block + static_cast<size_t>(m_capacity) * kSlotBytes;
    const int64_t offset = row * HEX_BYTES_PER_ROW;
    // The stream's last row may be partial, so the end of the stream limits the request and a
    // short last row is no error.
    const int64_t want = std::min<int64_t>(int64_t{count} * HEX_BYTES_PER_ROW, m_length - offset);
    DWORD error = 0;
    int64_t got = 0;
    if (!m_stream->Seek(offset, 0)) {
        error = m_stream->error != 0 ? m_stream->error : ERROR_SEEK;
    } else {
        got = m_stream->Read(raw, static_cast<uint32_t>(want));
        if (got < want)
            error = m_stream->error != 0 ? m_stream->error : ERROR_HANDLE_EOF;
    }
    // Rows are formatted even after a failure, so no slot keeps stale text. If 20 bytes of 48
    // arrived, the rows get 16, 4 and 0 present bytes.
    for (int32_t i = 0; i < count; ++i) {
        const int64_t present =
            std::clamp<int64_t>(got - int64_t{i} * HEX_BYTES_PER_ROW, 0, HEX_BYTES_PER_ROW);
        FormatHexRow(offset + int64_t{i} * HEX_BYTES_PER_ROW, raw + i * HEX_BYTES_PER_ROW,
                     static_cast<int32_t>(present), m_digits,
                     reinterpret_cast<char*>(m_block) + static_cast<size_t>(slot + i) * kSlotBytes);
    }
    return error;
}

DWORD CHexRowCache::ScrollTo(int64_t firstRow) {
    if (m_stream == nullptr || m_capacity == 0)
        return 0;
    const int64_t newFirst = std::clamp<int64_t>(firstRow, 0, std::max<int64_t>(m_rows - 1, 0));
    // Near the end fewer rows remain than there are slots; an empty stream gives 0.
    const int32_t newCount = static_cast<int32_t>(std::min<int64_t>(m_rows - newFirst, m_capacity));
    const int64_t oldFirst = m_firstRow;
    // The overlap of the old and new windows. Going from row 10 to 12 with 31 slots keeps rows 12
    // to 40, moves them from slot 2 to slot 0 and reads rows 41 and 42 into slots 29 and 30.
    const int64_t keptFirst = std::max(newFirst, oldFirst);
    const int64_t keptEnd = std::min(newFirst + newCount, oldFirst + m_cachedRows);
    DWORD error = 0;
    int64_t readFirst = newFirst;
    int64_t readEnd = newFirst + newCount;
    if (keptFirst < keptEnd) {
        // The rows still in view move to their new slots without being read again; at most the
        // rows before them and the rows after them are new.
        std::memmove(m_block + static_cast<size_t>(keptFirst - newFirst) * kSlotBytes,
                     m_block + static_cast<size_t>(keptFirst - oldFirst) * kSlotBytes,
                     static_cast<size_t>(keptEnd - keptFirst) * kSlotBytes);
        // Must follow the move, since these slots may have held rows that are kept.
        if (keptFirst > newFirst)
            error = ReadRows(0, newFirst, static_cast<int32_t>(keptFirst - newFirst));
        readFirst = keptEnd;
    }
    if (readFirst < readEnd) {
        const DWORD tailError = ReadRows(static_cast<int32_t>(readFirst - newFirst), readFirst,
                                         static_cast<int32_t>(readEnd - readFirst));
        // The first error is the one returned, but both reads are still made.
        if (error == 0)
            error = tailError;
    }
    // Updated even after an error, since the slots then hold the new rows with the unread bytes
    // blank.
    m_firstRow = newFirst;
    m_cachedRows = newCount;
    return error;
}
