// Fixed-width rows kept in a region of the swap file, with a window of consecutive rows in
// memory that moves on demand.
#pragma once

#include <cstdint>

class CProgressSink;
class CTempStorage;

// Flags of CPagedRowBuffer::LockRows.
constexpr uint32_t ROWLOCK_WRITE = 1;  // the caller intends to write (not tested by LockRows)
constexpr uint32_t ROWLOCK_LOAD = 2;   // rows entering the window are read from the file
constexpr uint32_t ROWLOCK_UPWARD = 4; // the count runs from the given row towards row 0

// Flags of CPagedRowBuffer::Create: zero every row of the region; leave the window's rows with
// whatever the memory held (for a caller that writes every row whole before anything reads it,
// and zeroes the rows it did not reach when it stops early).
constexpr uint32_t ROWBUFFER_CLEAR = 1;
constexpr uint32_t ROWBUFFER_UNZEROED = 4;

// The most bytes one call moves between the swap file and memory: a window of gigabytes is moved
// in pieces, its stop heard between them.
constexpr int64_t SWAP_TRANSFER_PIECE = int64_t{8} << 20;

// The largest region a buffer may have. Sizes are 64-bit here, but a region (and a window that
// holds all of it) stays below 4 GiB, which also covers the largest 8-bit RGBA image of
// 30000 x 30000 pixels.
constexpr int64_t MAX_REGION_BYTES = 0xFFFFFFFFll;

class CPagedRowBuffer {
public:
    explicit CPagedRowBuffer(CTempStorage* storage);
    virtual ~CPagedRowBuffer();
    CPagedRowBuffer(const CPagedRowBuffer&) = delete;
    CPagedRowBuffer& operator=(const CPagedRowBuffer&) = delete;

    // Allocates the window (windowRows rows, cut to rowCount) and the region. 1/0.
    [[nodiscard]] virtual int Create(int32_t rowBytes, int32_t rowCount, int32_t windowRows,
                                     uint32_t flags);
    // The window's row-pointer table (entry i addresses slot i); null with ERROR_NOT_READY without
    // a window.
    virtual uint8_t** GetRowTable();
    // Zeroes the window's slots and every row of the region (not the extra area). 1/0.
    [[nodiscard]] virtual int Clear();
    // Writes a dirty window back and clears dirty. 1/0.
    [[nodiscard]] virtual int Flush();
    // The table entry of row and, through count, how many rows from there are in the window in
    // the asked direction; moves the window when needed. Null on failure.
    virtual uint8_t** LockRows(int32_t row, int32_t* count, uint32_t flags);
    // Row row for reading, the window left where it stands: the row's slot when the window holds
    // it, else the row's bytes from..to (clamped to the row) read from the swap file into
    // scratch, a buffer of rowBytes, at their places in the row. A reader that samples rows
    // across the whole image then costs the bytes it reads, not a window of rows at each move.
    // Rows wholly in memory (or no window at all) are read through LockRows. Null on failure.
    [[nodiscard]] const uint8_t* PeekRow(int32_t row, int64_t from, int64_t to, uint8_t* scratch);
    // Whether the window holds only some of the rows, the rest in the swap file: PeekRow then
    // reads those from the file.
    bool Paged() const {
        return storage != nullptr && window != nullptr && windowCapacity < rowCount;
    }
    // Resizes the window to n rows (0 frees it), keeping the rows it can; the rows it could not
    // read are zeroed. Rows read from the file hear cancel (may be null) every few megabytes: 0
    // with ERR_CANCELLED when it asks, and then no window at all (every row is in the file).
    // 1/0.
    [[nodiscard]] virtual int SetWindowRows(int32_t n, CProgressSink* cancel = nullptr);
    // Writes (write non-zero) or reads the extraBytes bytes ahead of row 0. 1/0.
    [[nodiscard]] virtual int TransferExtra(void* buffer, int write);

    // Moves count rows from image row firstRow between their window slots and the file, hearing
    // cancel (may be null) as SetWindowRows does. 1/0.
    [[nodiscard]] int TransferRows(int32_t firstRow, int32_t count, int write,
                                   CProgressSink* cancel = nullptr);

    uint32_t lastError = 0;
    CTempStorage* storage;
    int64_t regionOffset = 0;
    int32_t rowBytes = 0;
    int32_t rowCount = 0;
    int32_t extraBytes = 0;
    uint8_t* window = nullptr; // row-pointer table, then the row slots, in one block
    int32_t windowValidRows = 0;
    int32_t windowCapacity = 0;
    int32_t windowFirstRow = 0;
    int32_t dirty = 0;
    int32_t created = 0;

protected:
    // The checks every LockRows makes before it hands out rows: a count to answer through
    // (ERROR_INVALID_PARAMETER), rows ready to hand out (ERROR_NOT_READY), the row inside the
    // buffer and at least one row asked (ERROR_INVALID_PARAMETER). *count is 0 from here until
    // rows are handed out. The rows asked for, or 0 with lastError set.
    [[nodiscard]] int32_t CheckRowLock(int32_t row, int32_t* count, bool ready);
    // The rows from row to the buffer's end in the lock's direction (to row 0 with
    // ROWLOCK_UPWARD), row included.
    int32_t RowLockRoom(int32_t row, uint32_t flags) const {
        return (flags & ROWLOCK_UPWARD) != 0 ? row + 1 : rowCount - row;
    }

private:
    uint8_t** Table() const { return reinterpret_cast<uint8_t**>(window); }
    // Moves bytes between data and the swap file at offset, a piece at a time, hearing cancel
    // between pieces. Each buffer owns its region and transfers at offsets, so no lock is held:
    // the interface thread reading a row from the file never waits for another buffer's window.
    [[nodiscard]] int TransferAt(int64_t offset, uint8_t* data, int64_t bytes, int write,
                                 CProgressSink* cancel);
    [[nodiscard]] int WriteBackIfDirty();
};

// Rows of this width worth holding in memory: whole copies of the image that fit into free
// physical memory give tenths of the rows (all of them from ten copies on), a larger image a
// tenth of what fits; 0 when either argument is 0, else at least 1.
[[nodiscard]] uint32_t RowsForAvailableMemory(uint32_t rowBytes, uint32_t rowCount);

// Free physical memory as RowsForAvailableMemory sees it. Tests fix it with
// SetAvailableMemoryOverride so that window sizes do not depend on the machine; 0 restores the
// system's figure.
uint64_t GetAvailablePhysicalMemory();
void SetAvailableMemoryOverride(uint64_t bytes);
