#include "core/PagedRowBuffer.h"

#include "core/CheckedMath.h"
#include "core/ErrorCodes.h"
#include "core/ImageMemory.h"
#include "core/ProgressSink.h"
#include "core/TempStorage.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<uint64_t> g_availableMemoryOverride{0};

// Bytes of one window slot: its table entry and its row.
constexpr int64_t kPointerBytes = static_cast<int64_t>(sizeof(uint8_t*));

// A window block of n slots with its table filled, its rows zeroed when zeroed is true; null
// when it cannot be had.
uint8_t* AllocateWindow(int32_t rowBytes, int32_t n, bool zeroed = true) {
    int64_t bytes;
    if (!CheckedMul(n, static_cast<int64_t>(rowBytes) + kPointerBytes, bytes) ||
        !FitsAllocation(bytes))
        return nullptr;
    auto* block = static_cast<uint8_t*>(AllocateImageMemory(static_cast<size_t>(bytes), zeroed));
    if (block == nullptr)
        return nullptr;
    auto** table = reinterpret_cast<uint8_t**>(block);
    uint8_t* rows = block + kPointerBytes * n;
    for (int32_t i = 0; i < n; ++i)
        table[i] = rows + static_cast<int64_t>(i) * rowBytes;
    return block;
}

} // namespace

uint64_t GetAvailablePhysicalMemory() {
    uint64_t forced = g_availableMemoryOverride.load();
    if (forced != 0)
        return forced;
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return status.ullAvailPhys;
}

void SetAvailableMemoryOverride(uint64_t bytes) {
    g_availableMemoryOverride.store(bytes);
}

uint32_t RowsForAvailableMemory(uint32_t rowBytes, uint32_t rowCount) {
    if (rowBytes == 0 || rowCount == 0)
        return 0;
    uint64_t rows = GetAvailablePhysicalMemory() / rowBytes;
    uint64_t copies = rows / rowCount;
    if (copies > 10)
        rows = 10ull * rowCount;
    else if (copies >= 1)
        rows = copies * rowCount;
    rows /= 10;
    if (rows == 0)
        return 1;
    return rows > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rows);
}

CPagedRowBuffer::CPagedRowBuffer(CTempStorage* boundStorage) : storage(boundStorage) {}

CPagedRowBuffer::~CPagedRowBuffer() {
    if (storage != nullptr && created) {
        CriticalSectionLock guard(&storage->lock);
        // A region that cannot be handed back stays unused until the swap file goes.
        (void)storage->ReleaseRegion(this);
    }
    FreeImageMemory(window);
    window = nullptr;
}

int CPagedRowBuffer::Create(int32_t newRowBytes, int32_t newRowCount, int32_t windowRows,
                            uint32_t flags) {
    if (created) {
        lastError = ERROR_ALREADY_ASSIGNED;
        return 0;
    }
    if (storage == nullptr || storage->file == nullptr) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    windowRows = std::min(windowRows, newRowCount);
    int64_t regionBytes;
    if (windowRows < 1 || newRowCount < 1 || newRowBytes < 1 || extraBytes < 0 ||
        !CheckedMulAdd(newRowBytes, newRowCount, extraBytes, regionBytes) ||
        regionBytes > MAX_REGION_BYTES) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    // Memory the arena kept from an earlier image costs a pass over every byte to zero, as much
    // as a fast decoder's own pass to fill it.
    uint8_t* block = AllocateWindow(newRowBytes, windowRows, (flags & ROWBUFFER_UNZEROED) == 0);
    if (block == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    {
        CriticalSectionLock guard(&storage->lock);
        if (!storage->AllocRegion(this, regionBytes)) {
            lastError = storage->lastError;
            FreeImageMemory(block);
            return 0;
        }
    }
    rowCount = newRowCount;
    rowBytes = newRowBytes;
    window = block;
    windowCapacity = windowValidRows = windowRows;
    created = 1;
    lastError = 0;
    if (flags & ROWBUFFER_CLEAR)
        return Clear();
    return 1;
}

uint8_t** CPagedRowBuffer::GetRowTable() {
    if (window == nullptr) {
        lastError = ERROR_NOT_READY;
        return nullptr;
    }
    return Table();
}

int CPagedRowBuffer::Clear() {
    if (window == nullptr) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    std::memset(Table()[0], 0, static_cast<size_t>(windowCapacity) * rowBytes);
    if (!ZeroFileRange(storage->file, regionOffset + extraBytes,
                       static_cast<int64_t>(rowBytes) * rowCount)) {
        lastError = GetLastError();
        return 0;
    }
    lastError = 0;
    return 1;
}

int CPagedRowBuffer::WriteBackIfDirty() {
    if (!dirty)
        return 1;
    if (!TransferRows(windowFirstRow, windowValidRows, 1))
        return 0;
    dirty = 0;
    return 1;
}

int CPagedRowBuffer::Flush() {
    if (window == nullptr) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    return WriteBackIfDirty();
}

int32_t CPagedRowBuffer::CheckRowLock(int32_t row, int32_t* count, bool ready) {
    if (count == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const int32_t asked = *count;
    *count = 0;
    if (!ready) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    if (row < 0 || row >= rowCount || asked < 1) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    return asked;
}

uint8_t** CPagedRowBuffer::LockRows(int32_t row, int32_t* count, uint32_t flags) {
    int32_t n = CheckRowLock(row, count, window != nullptr);
    if (n == 0)
        return nullptr;
    const bool upward = (flags & ROWLOCK_UPWARD) != 0;
    const int32_t room = RowLockRoom(row, flags);
    n = std::min(n, room);
    int32_t start = upward ? row - n + 1 : row;
    if (start >= windowFirstRow && start + n <= windowFirstRow + windowValidRows) {
        *count = n;
        return Table() + (row - windowFirstRow);
    }

    if (!WriteBackIfDirty())
        return nullptr;
    n = std::min(room, windowCapacity);
    windowFirstRow = upward ? row - n + 1 : row;
    if (flags & ROWLOCK_LOAD) {
        if (!TransferRows(windowFirstRow, n, 0)) {
            windowValidRows = 0;
            return nullptr;
        }
    }
    windowValidRows = n;
    *count = n;
    return Table() + (row - windowFirstRow);
}

const uint8_t* CPagedRowBuffer::PeekRow(int32_t row, int64_t from, int64_t to, uint8_t* scratch) {
    int32_t count = 1;
    if (!Paged()) {
        uint8_t** rows = LockRows(row, &count, ROWLOCK_LOAD);
        return rows != nullptr ? *rows : nullptr;
    }
    if (CheckRowLock(row, &count, true) == 0)
        return nullptr;
    if (scratch == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (row >= windowFirstRow && row < windowFirstRow + windowValidRows)
        return Table()[row - windowFirstRow];
    from = std::clamp<int64_t>(from, 0, rowBytes);
    to = std::clamp<int64_t>(to, from, rowBytes);
    if (to == from)
        return scratch;
    const int64_t offset = regionOffset + extraBytes + static_cast<int64_t>(rowBytes) * row + from;
    return TransferAt(offset, scratch + from, to - from, 0, nullptr) ? scratch : nullptr;
}

int CPagedRowBuffer::SetWindowRows(int32_t n, CProgressSink* cancel) {
    if (!created) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    n = std::clamp(n, 0, rowCount);
    if (n == windowCapacity)
        return 1;
    if (!WriteBackIfDirty())
        return 0;

    // Every slot of the new window is filled below, from the file or the old window; clearing
    // a block of the image's size first would cost as much as the read.
    uint8_t* newBlock = nullptr;
    if (n > 0) {
        newBlock = AllocateWindow(rowBytes, n, false);
        if (newBlock == nullptr) {
            lastError = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
    }
    uint8_t* oldBlock = window;
    const int32_t oldValid = oldBlock != nullptr ? windowValidRows : 0;
    const int32_t oldFirst = windowFirstRow;
    window = newBlock;
    windowCapacity = n;
    windowValidRows = 0;
    const int32_t newFirst =
        (static_cast<int64_t>(oldFirst) + n > rowCount) ? rowCount - n : oldFirst;
    windowFirstRow = newFirst;
    if (n == 0) {
        FreeImageMemory(oldBlock);
        return 1;
    }

    // A fill that fails clears the slots it did not reach. One stopped gives its window up
    // (every row is in the file, the old window written back above): a stop waits for no pass
    // over memory the size of the window.
    auto failed = [&] {
        if (lastError == ERR_CANCELLED) {
            FreeImageMemory(window);
            window = nullptr;
            windowCapacity = windowValidRows = windowFirstRow = 0;
            return;
        }
        const int32_t from = std::max(windowValidRows, 0);
        if (from < n)
            std::memset(Table()[from], 0, static_cast<size_t>(n - from) * rowBytes);
    };
    // Rows ahead of the old window, then the old window's rows, then the rest from the file.
    int32_t filled = std::min(oldFirst - newFirst, n);
    if (filled > 0 && !TransferRows(newFirst, filled, 0, cancel)) {
        failed();
        FreeImageMemory(oldBlock);
        return 0;
    }
    windowValidRows = filled;
    int32_t copied = std::min(oldValid, n - filled);
    if (copied > 0) {
        auto** oldTable = reinterpret_cast<uint8_t**>(oldBlock);
        std::memcpy(Table()[filled], oldTable[0], static_cast<size_t>(copied) * rowBytes);
        filled += copied;
        windowValidRows = filled;
    }
    FreeImageMemory(oldBlock);
    int ok = TransferRows(newFirst + filled, n - filled, 0, cancel);
    if (ok)
        windowValidRows = n;
    else
        failed();
    return ok;
}

int CPagedRowBuffer::TransferRows(int32_t firstRow, int32_t count, int write,
                                  CProgressSink* cancel) {
    if (count < 1)
        return 1;
    lastError = 0;
    int32_t slot = firstRow - windowFirstRow;
    if (window == nullptr || slot < 0 || slot + static_cast<int64_t>(count) > windowCapacity ||
        firstRow < 0 || firstRow + static_cast<int64_t>(count) > rowCount) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const int64_t bytes = static_cast<int64_t>(count) * rowBytes; // below 4 GiB by Create
    const int64_t offset = regionOffset + extraBytes + static_cast<int64_t>(rowBytes) * firstRow;
    return TransferAt(offset, Table()[slot], bytes, write, cancel);
}

int CPagedRowBuffer::TransferAt(int64_t offset, uint8_t* data, int64_t bytes, int write,
                                CProgressSink* cancel) {
    lastError = 0;
    for (int64_t done = 0; done < bytes;) {
        const int64_t piece = std::min(bytes - done, SWAP_TRANSFER_PIECE);
        // A piece's pages are taken before its read, by this thread's own writes: a read would
        // take them inside the kernel, where a worker that loses its processor holds the
        // address space's lock (which the interface thread needs to map memory). A piece at a
        // time, so that a stop waits for no more than one piece's pages.
        if (!write)
            FaultInImageMemory(data + done, static_cast<size_t>(piece));
        if (cancel != nullptr && cancel->CancelAsked()) {
            lastError = ERR_CANCELLED;
            return 0;
        }
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset + done));
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset + done) >> 32);
        DWORD moved = 0;
        const BOOL ok =
            write ? WriteFile(storage->file, data + done, static_cast<DWORD>(piece), &moved, &at)
                  : ReadFile(storage->file, data + done, static_cast<DWORD>(piece), &moved, &at);
        if (!ok) {
            lastError = GetLastError();
            return 0;
        }
        if (moved != piece) {
            lastError = ERROR_HANDLE_EOF; // the swap file was cut short under us
            return 0;
        }
        done += piece;
    }
    return 1;
}

int CPagedRowBuffer::TransferExtra(void* buffer, int write) {
    if (!created) {
        lastError = ERROR_NOT_READY;
        return 0;
    }
    if (buffer == nullptr) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (extraBytes == 0) {
        lastError = 0;
        return 1;
    }
    return TransferAt(regionOffset, static_cast<uint8_t*>(buffer), extraBytes, write, nullptr);
}
