#include "core/PagedRowBuffer.h"
#include "core/AppServices.h"
#include "core/ImageMemory.h"
#include "core/ProgressSink.h"
#include "core/TempStorage.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinSync.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace paged_row_buffer_test {

// The byte that row r carries at column c in the pattern tests write and check.
uint8_t PatternByte(int32_t row, int32_t column, uint8_t salt) {
    return static_cast<uint8_t>(row * 31 + column * 7 + salt);
}

void FillRow(uint8_t* row, int32_t r, int32_t rowBytes, uint8_t salt) {
    for (int32_t c = 0; c < rowBytes; ++c)
        row[c] = PatternByte(r, c, salt);
}

bool RowMatches(const uint8_t* row, int32_t r, int32_t rowBytes, uint8_t salt) {
    for (int32_t c = 0; c < rowBytes; ++c)
        if (row[c] != PatternByte(r, c, salt))
            return false;
    return true;
}

// Writes every row through LockRows in the given direction, marking the window dirty.
void WriteAllRows(CPagedRowBuffer& buffer, bool upward, uint8_t salt) {
    int32_t r = upward ? buffer.rowCount - 1 : 0;
    while (r >= 0 && r < buffer.rowCount) {
        int32_t count = 3;
        uint8_t** rows = buffer.LockRows(r, &count, ROWLOCK_WRITE | (upward ? ROWLOCK_UPWARD : 0));
        ASSERT_NE(rows, nullptr) << "row " << r << " error " << buffer.lastError;
        for (int32_t i = 0; i < count; ++i, r += upward ? -1 : 1)
            FillRow(upward ? rows[-i] : rows[i], r, buffer.rowBytes, salt);
        buffer.dirty = 1;
    }
}

// Reads every row through LockRows in the given direction; false at the first wrong row.
void CheckAllRows(CPagedRowBuffer& buffer, bool upward, uint8_t salt) {
    int32_t r = upward ? buffer.rowCount - 1 : 0;
    while (r >= 0 && r < buffer.rowCount) {
        int32_t count = 2;
        uint8_t** rows = buffer.LockRows(r, &count, ROWLOCK_LOAD | (upward ? ROWLOCK_UPWARD : 0));
        ASSERT_NE(rows, nullptr) << "row " << r << " error " << buffer.lastError;
        for (int32_t i = 0; i < count; ++i, r += upward ? -1 : 1)
            ASSERT_TRUE(RowMatches(upward ? rows[-i] : rows[i], r, buffer.rowBytes, salt))
                << "row " << r;
    }
}

class PagedRowBufferTest : public ::testing::Test {
protected:
    CTempStorage* Storage() { return GetAppTempStorage(); }
};

TEST_F(PagedRowBufferTest, LockRowsClipsTheCountToTheImageEdge) {
    CPagedRowBuffer buffer(Storage());
    ASSERT_EQ(buffer.Create(16, 20, 20, 0), 1);
    int32_t count = 10;
    uint8_t** rows = buffer.LockRows(19, &count, ROWLOCK_LOAD);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rows, buffer.GetRowTable() + 19);

    count = 10;
    rows = buffer.LockRows(2, &count, ROWLOCK_LOAD | ROWLOCK_UPWARD);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rows, buffer.GetRowTable() + 2);
}

TEST_F(PagedRowBufferTest, FreshWindowCountsAsHoldingItsFirstRows) {
    CPagedRowBuffer buffer(Storage());
    ASSERT_EQ(buffer.Create(8, 20, 5, 0), 1);
    int32_t count = 1;
    ASSERT_NE(buffer.LockRows(0, &count, ROWLOCK_LOAD), nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buffer.windowFirstRow, 0);

    count = 1;
    uint8_t** rows = buffer.LockRows(7, &count, ROWLOCK_LOAD);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(buffer.windowFirstRow, 7);
    EXPECT_EQ(buffer.windowValidRows, 5);
    EXPECT_EQ(rows, buffer.GetRowTable());

    // Upwards the window ends at the asked row.
    count = 1;
    rows = buffer.LockRows(3, &count, ROWLOCK_LOAD | ROWLOCK_UPWARD);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(buffer.windowFirstRow, 0);
    EXPECT_EQ(rows, buffer.GetRowTable() + 3);
}

TEST_F(PagedRowBufferTest, CreateRefusesBadArguments) {
    struct Case {
        const char* name;
        int32_t rowBytes, rowCount, windowRows;
        uint32_t error;
    };
    const Case cases[] = {
        {"no rows", 16, 0, 5, 87},
        {"no window", 16, 20, 0, 87},
        {"negative row bytes", -4, 20, 5, 87},
        // 4 GiB and more cannot be a region; refused before anything is allocated.
        {"region of 4 GiB", 0x10000, 0x10000, 5, 87},
        {"region just above 4 GiB", 185360, 23171, 1, 87},
    };
    for (const Case& c : cases) {
        CPagedRowBuffer buffer(Storage());
        EXPECT_EQ(buffer.Create(c.rowBytes, c.rowCount, c.windowRows, 0), 0) << c.name;
        EXPECT_EQ(buffer.lastError, c.error) << c.name;
        EXPECT_EQ(buffer.window, nullptr) << c.name;
        EXPECT_EQ(buffer.created, 0) << c.name;
    }

    CPagedRowBuffer twice(Storage());
    ASSERT_EQ(twice.Create(16, 20, 50, 0), 1);
    EXPECT_EQ(twice.windowCapacity, 20); // cut to the row count
    EXPECT_EQ(twice.Create(16, 20, 5, 0), 0);
    EXPECT_EQ(twice.lastError, 85u);

    CPagedRowBuffer unbound(nullptr);
    EXPECT_EQ(unbound.Create(16, 20, 5, 0), 0);
    EXPECT_EQ(unbound.lastError, 21u);
    int32_t count = 1;
    EXPECT_EQ(unbound.LockRows(0, &count, 0), nullptr);
    EXPECT_EQ(unbound.lastError, 21u);
    EXPECT_EQ(unbound.GetRowTable(), nullptr);
    EXPECT_EQ(unbound.SetWindowRows(3), 0);
    EXPECT_EQ(unbound.TransferExtra(&count, 0), 0);
    EXPECT_EQ(unbound.Clear(), 0);
    EXPECT_EQ(unbound.Flush(), 0);
}

TEST_F(PagedRowBufferTest, LockRowsRefusesRowsOutsideTheBuffer) {
    CPagedRowBuffer buffer(Storage());
    ASSERT_EQ(buffer.Create(16, 20, 5, 0), 1);
    for (int32_t row : {-1, 20, 1 << 30}) {
        int32_t count = 1;
        EXPECT_EQ(buffer.LockRows(row, &count, ROWLOCK_LOAD), nullptr) << row;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(buffer.lastError, 87u);
    }
    int32_t zero = 0;
    EXPECT_EQ(buffer.LockRows(0, &zero, ROWLOCK_LOAD), nullptr);
    EXPECT_EQ(buffer.LockRows(0, nullptr, ROWLOCK_LOAD), nullptr);
}

// The window moves down and up across a large buffer; dirty rows are written back each time and
// every row's bytes survive.
TEST_F(PagedRowBufferTest, LargeBufferPagesThroughASmallWindow) {
    CPagedRowBuffer buffer(Storage());
    ASSERT_EQ(buffer.Create(3001, 2500, 7, 0), 1);
    WriteAllRows(buffer, false, 1);
    CheckAllRows(buffer, true, 1);
    WriteAllRows(buffer, true, 2);
    CheckAllRows(buffer, false, 2);

    // Growing and shrinking the window in the middle keeps every row.
    int32_t count = 1;
    ASSERT_NE(buffer.LockRows(1200, &count, ROWLOCK_LOAD), nullptr);
    FillRow(buffer.GetRowTable()[0], 1200, buffer.rowBytes, 9);
    buffer.dirty = 1;
    ASSERT_EQ(buffer.SetWindowRows(40), 1);
    EXPECT_EQ(buffer.dirty, 0);
    ASSERT_EQ(buffer.SetWindowRows(3), 1);
    ASSERT_EQ(buffer.SetWindowRows(2500), 1);
    EXPECT_EQ(buffer.windowFirstRow, 0);
    EXPECT_EQ(buffer.windowValidRows, 2500);
    uint8_t** table = buffer.GetRowTable();
    for (int32_t r = 0; r < 2500; ++r)
        ASSERT_TRUE(RowMatches(table[r], r, buffer.rowBytes, r == 1200 ? 9 : 2)) << r;
}

TEST_F(PagedRowBufferTest, SetWindowRowsKeepsRowsAndFreesTheWindow) {
    CPagedRowBuffer buffer(Storage());
    ASSERT_EQ(buffer.Create(32, 30, 30, 0), 1);
    WriteAllRows(buffer, false, 5);

    EXPECT_EQ(buffer.SetWindowRows(30), 1); // unchanged: nothing written
    EXPECT_EQ(buffer.dirty, 1);
    EXPECT_EQ(buffer.SetWindowRows(100), 1); // clamped to the row count: still unchanged
    EXPECT_EQ(buffer.dirty, 1);

    ASSERT_EQ(buffer.SetWindowRows(0), 1); // writes the dirty window back first
    EXPECT_EQ(buffer.window, nullptr);
    EXPECT_EQ(buffer.dirty, 0);
    int32_t count = 1;
    EXPECT_EQ(buffer.LockRows(0, &count, ROWLOCK_LOAD), nullptr);
    EXPECT_EQ(buffer.lastError, 21u);

    // A window at the end is moved back so that it fits.
    buffer.windowFirstRow = 28;
    ASSERT_EQ(buffer.SetWindowRows(6), 1);
    EXPECT_EQ(buffer.windowFirstRow, 24);
    EXPECT_EQ(buffer.windowValidRows, 6);
    CheckAllRows(buffer, false, 5);
}

TEST_F(PagedRowBufferTest, ClearZeroesEveryRowAndTheExtraAreaSurvives) {
    CPagedRowBuffer buffer(Storage());
    buffer.extraBytes = 64;
    ASSERT_EQ(buffer.Create(40, 50, 4, 0), 1);
    uint8_t extra[64];
    for (int i = 0; i < 64; ++i)
        extra[i] = static_cast<uint8_t>(200 + i);
    ASSERT_EQ(buffer.TransferExtra(extra, 1), 1);
    WriteAllRows(buffer, false, 3);
    ASSERT_EQ(buffer.Flush(), 1);
    ASSERT_EQ(buffer.Clear(), 1);
    for (int32_t r = 0; r < 50; ++r) {
        int32_t count = 1;
        uint8_t** rows = buffer.LockRows(r, &count, ROWLOCK_LOAD);
        ASSERT_NE(rows, nullptr);
        for (int32_t c = 0; c < 40; ++c)
            ASSERT_EQ(rows[0][c], 0) << r;
    }
    uint8_t back[64] = {};
    ASSERT_EQ(buffer.TransferExtra(back, 0), 1);
    EXPECT_EQ(std::memcmp(back, extra, 64), 0);
    EXPECT_EQ(buffer.TransferExtra(nullptr, 0), 0);
    EXPECT_EQ(buffer.lastError, 87u);
}

// A new buffer that lands where another one lived must not show the other's rows.
TEST_F(PagedRowBufferTest, ReusedRegionReadsAsZeros) {
    const int32_t rowBytes = 4096, rows = 64;
    int64_t firstOffset;
    {
        CPagedRowBuffer first(Storage());
        ASSERT_EQ(first.Create(rowBytes, rows, rows, 0), 1);
        firstOffset = first.regionOffset;
        WriteAllRows(first, false, 7);
        ASSERT_EQ(first.Flush(), 1);
    }
    CPagedRowBuffer second(Storage());
    ASSERT_EQ(second.Create(rowBytes, rows, 4, 0), 1);
    EXPECT_EQ(second.regionOffset, firstOffset);
    for (int32_t r = 0; r < rows; ++r) {
        int32_t count = 1;
        uint8_t** row = second.LockRows(r, &count, ROWLOCK_LOAD);
        ASSERT_NE(row, nullptr);
        for (int32_t c = 0; c < rowBytes; ++c)
            ASSERT_EQ(row[0][c], 0) << "row " << r << " column " << c;
    }
}

TEST(PagedRowBufferFile, ShortSwapFileGivesEndOfData) {
    CTempStorage storage;
    storage.deleteOnClose = 0;
    std::string path = UniqueTestPath(".swap");
    ASSERT_EQ(storage.Create(path.c_str(), 1), 1);
    CPagedRowBuffer buffer(&storage);
    ASSERT_EQ(buffer.Create(100, 50, 5, 0), 1);
    ASSERT_EQ(::truncate(path.c_str(), 1000), 0); // rows 10 and up are gone

    int32_t count = 1;
    EXPECT_EQ(buffer.LockRows(30, &count, ROWLOCK_LOAD), nullptr);
    EXPECT_EQ(buffer.lastError, 38u);
    EXPECT_EQ(buffer.windowValidRows, 0);
    count = 1;
    EXPECT_NE(buffer.LockRows(2, &count, ROWLOCK_LOAD), nullptr);
}

TEST(RowsForAvailableMemory, WindowIsTenthsOfTheWholeCopiesThatFit) {
    struct Case {
        const char* name;
        uint64_t memory;
        uint32_t rowBytes, rowCount, rows;
    };
    const uint32_t rb = 1000, rc = 100; // one copy = 100000 bytes
    const Case cases[] = {
        {"no row bytes", 1u << 30, 0, rc, 0},
        {"no rows", 1u << 30, rb, 0, 0},
        {"3.5 copies", 350000, rb, rc, 30},
        {"exactly one copy", 100000, rb, rc, 10},
        {"ten copies", 1000000, rb, rc, 100},
        {"more than ten copies", 50000000, rb, rc, 100},
        {"half a copy: a tenth of what fits", 50000, rb, rc, 5},
        {"almost nothing", 5000, rb, rc, 1},
        {"nothing", 1, rb, rc, 1},
    };
    for (const Case& c : cases) {
        SetAvailableMemoryOverride(c.memory);
        EXPECT_EQ(RowsForAvailableMemory(c.rowBytes, c.rowCount), c.rows) << c.name;
    }
    SetAvailableMemoryOverride(0);
    EXPECT_GT(GetAvailablePhysicalMemory(), 0u);
}

// Buffers on several threads share the one swap file; the storage lock keeps positioning and
// transfer together.
TEST_F(PagedRowBufferTest, ThreadsPageTheirOwnBuffersOnOneStorage) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &failures] {
            for (int round = 0; round < 5; ++round) {
                CPagedRowBuffer buffer(Storage());
                if (!buffer.Create(517 + t, 300, 6, 0)) {
                    ++failures[t];
                    return;
                }
                uint8_t salt = static_cast<uint8_t>(t * 16 + round);
                WriteAllRows(buffer, round % 2 == 0, salt);
                CheckAllRows(buffer, round % 2 != 0, salt);
                if (::testing::Test::HasFailure())
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// The minor page faults the calling thread has taken.
long ThreadFaults() {
    struct rusage usage {};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_minflt : -1;
}

// Counts the questions a transfer asks between its pieces, and the faults its thread had taken
// by the first, before anything was read.
class PieceProbe final : public CProgressSink {
public:
    int32_t Begin(int32_t) override { return 0; }
    [[nodiscard]] uint32_t Step(int32_t) override { return 0; }
    void End() override {}
    [[nodiscard]] bool CancelAsked() override {
        if (asked++ == 0)
            faultsAtFirst = ThreadFaults();
        return false;
    }
    int asked = 0;
    long faultsAtFirst = -1;
};

// A window read back from the swap file takes no lock of the file: the interface thread reading
// a row from the file never waits for a worker's window, however large. It reads in pieces,
// hearing its stop between them, and takes each piece's pages before its read, by this thread's
// own writes: a read would take them inside the kernel, where a worker that loses its processor
// holds the address space's lock (which the interface thread needs to map memory).
TEST_F(PagedRowBufferTest, AWindowReadTakesItsPagesFirstAndNoLockOfTheFile) {
    const int32_t rowBytes = 1 << 16, rows = 1024; // 64 MiB, 32 huge pages or 16384 small ones
    CPagedRowBuffer buffer(Storage());
    ASSERT_EQ(buffer.Create(rowBytes, rows, rows, 0), 1);
    int32_t count = rows;
    uint8_t** all = buffer.LockRows(0, &count, ROWLOCK_WRITE);
    ASSERT_NE(all, nullptr);
    for (int32_t r = 0; r < rows; ++r)
        std::memset(all[r], r & 0xFF, static_cast<size_t>(rowBytes));
    buffer.dirty = 1;
    ASSERT_EQ(buffer.SetWindowRows(0), 1); // the rows go to the file, the window's memory back
    TrimImageMemory(0);                    // to the system: the next window is fresh memory

    std::atomic<int> read{-1};
    PieceProbe probe;
    long faultsBefore = -1;
    std::thread reader;
    {
        // The file's lock held throughout: another thread giving out or taking back a region.
        CriticalSectionLock held(&Storage()->lock);
        reader = std::thread([&] {
            faultsBefore = ThreadFaults();
            read = buffer.SetWindowRows(rows, &probe);
        });
        const auto start = std::chrono::steady_clock::now();
        while (read == -1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_NE(read, -1) << "the window's read waited for the file's lock";
    }
    reader.join();
    ASSERT_EQ(read, 1) << buffer.lastError;
    EXPECT_EQ(probe.asked, long{rowBytes} * rows / SWAP_TRANSFER_PIECE)
        << "64 MiB were not read in pieces";
    EXPECT_GE(probe.faultsAtFirst - faultsBefore,
              SWAP_TRANSFER_PIECE / static_cast<long>(IMAGE_MEMORY_BLOCK))
        << "the first piece's pages were not taken before its read";
    count = rows;
    all = buffer.LockRows(0, &count, ROWLOCK_LOAD);
    ASSERT_NE(all, nullptr);
    for (int32_t r = 0; r < rows; r += 97)
        ASSERT_EQ(all[r][rowBytes - 1], r & 0xFF) << r;
}

} // namespace paged_row_buffer_test
} // namespace
