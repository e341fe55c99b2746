// What a window read back from the swap file costs the threads beside it, at a window of 24 MiB
// (the tests' size), 240 MiB and 2.4 GiB:
// - the longest wait of a one-row read from the file (the interface thread drawing) while
//   another thread reads its whole window, and
// - how long a stop asked halfway through a window's read takes to be heard.
// The peer is the transfer as it was before rows moved at offsets: the file's lock held across
// one read of the whole window, positioned with the file pointer, the row read under the same
// lock, and no stop heard until the read ends. Both sides read the same region into the same
// memory; every read is checked against the rows written. The row reads: best of 5 runs with the
// spread; the stop: the median of 5 with the range.
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/PagedRowBuffer.h"
#include "core/TempStorage.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinSync.h"

#include "BenchSwapFile.h"
#include "BenchTiming.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kRowBytes = 1 << 16;
constexpr int kRuns = 5;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

uint8_t RowByte(int32_t row) {
    return static_cast<uint8_t>(row * 7 + 1);
}

[[noreturn]] void Fail(const char* what, uint32_t code) {
    std::fprintf(stderr, "%s failed: error %u\n", what, code);
    std::exit(1);
}

// The rows of the window against the pattern, first and last byte of every 97th row.
void CheckWindow(CPagedRowBuffer& buffer) {
    uint8_t** rows = buffer.GetRowTable();
    for (int32_t r = 0; r < buffer.rowCount; r += 97)
        if (rows[r][0] != RowByte(r) || rows[r][kRowBytes - 1] != RowByte(r))
            Fail("the window's rows", static_cast<uint32_t>(r));
}

// The peer's window read: the file's lock across one read of the whole region.
int LockedWholeRead(CPagedRowBuffer& buffer) {
    CriticalSectionLock guard(&buffer.storage->lock);
    LARGE_INTEGER position;
    position.QuadPart = buffer.regionOffset;
    const DWORD bytes = static_cast<DWORD>(int64_t{buffer.rowCount} * kRowBytes);
    DWORD moved = 0;
    return SetFilePointerEx(buffer.storage->file, position, nullptr, FILE_BEGIN) &&
           ReadFile(buffer.storage->file, buffer.GetRowTable()[0], bytes, &moved, nullptr) &&
           moved == bytes;
}

// The peer's row read: positioned under the same lock.
int LockedRowRead(CPagedRowBuffer& buffer, int32_t row, uint8_t* into) {
    CriticalSectionLock guard(&buffer.storage->lock);
    LARGE_INTEGER position;
    position.QuadPart = buffer.regionOffset + int64_t{row} * kRowBytes;
    DWORD moved = 0;
    return SetFilePointerEx(buffer.storage->file, position, nullptr, FILE_BEGIN) &&
           ReadFile(buffer.storage->file, into, kRowBytes, &moved, nullptr) && moved == kRowBytes;
}

class TokenSink final : public CProgressSink {
public:
    explicit TokenSink(const CancelToken* token) : m_token(token) {}
    int32_t Begin(int32_t) override { return 0; }
    [[nodiscard]] uint32_t Step(int32_t) override { return CancelAsked() ? ERR_CANCELLED : 0; }
    void End() override {}
    [[nodiscard]] bool CancelAsked() override { return m_token->IsCancelled(); }

private:
    const CancelToken* m_token;
};

// "12.3 ms median (1.0-20.0)": where a stop lands in the read varies from run to run, so the
// middle run stands for it, with the range beside it.
std::string Median(std::vector<double> runs) {
    std::sort(runs.begin(), runs.end());
    char text[64];
    std::snprintf(text, sizeof text, "%7.1f ms median (%.1f-%.1f)", runs[runs.size() / 2] * 1e3,
                  runs.front() * 1e3, runs.back() * 1e3);
    return text;
}

struct Figures {
    std::vector<double> rowWait; // the longest row read during one window's read
    std::vector<double> stop;    // from the stop to the read's end
};

// One side: reads of the whole window on a thread while this thread reads single rows of the
// other buffer; then a read stopped halfway.
Figures RunSide(bool peer, CPagedRowBuffer& window, CPagedRowBuffer& rows) {
    Figures figures;
    std::vector<uint8_t> row(kRowBytes);
    for (int run = 0; run < kRuns; ++run) {
        std::atomic<bool> done{false};
        std::thread reader([&] {
            if (!(peer ? LockedWholeRead(window) : window.TransferRows(0, window.rowCount, 0)))
                Fail("the window's read", window.lastError);
            done = true;
        });
        double longest = 0;
        int32_t r = 0;
        do {
            const Clock::time_point asked = Clock::now();
            const uint8_t* got = peer ? (LockedRowRead(rows, r, row.data()) ? row.data() : nullptr)
                                      : rows.PeekRow(r, 0, kRowBytes, row.data());
            if (got == nullptr || got[kRowBytes / 2] != RowByte(r))
                Fail("a row's read", rows.lastError);
            longest = std::max(longest, Seconds(Clock::now() - asked));
            r = (r + 13) % rows.rowCount;
        } while (!done);
        reader.join();
        CheckWindow(window);
        figures.rowWait.push_back(longest);

        // A stop halfway through a read, timed alone first.
        const Clock::time_point alone = Clock::now();
        if (!(peer ? LockedWholeRead(window) : window.TransferRows(0, window.rowCount, 0)))
            Fail("the window's read", window.lastError);
        const double whole = Seconds(Clock::now() - alone);
        CancelToken token;
        TokenSink sink(&token);
        std::atomic<bool> ended{false};
        Clock::time_point end;
        std::thread stopped([&] {
            (void)(peer ? LockedWholeRead(window)
                        : window.TransferRows(0, window.rowCount, 0, &sink));
            end = Clock::now();
            ended = true;
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(whole / 2));
        const Clock::time_point asked = Clock::now();
        token.Cancel();
        stopped.join();
        figures.stop.push_back(ended ? std::max(0.0, Seconds(end - asked)) : 0);
    }
    return figures;
}

} // namespace

int main() {
    CTempStorage storage;
    bench::CreateSwapFile(storage, "swap_wait_bench");

    std::printf("%-9s %-34s %-30s %s\n", "window", "side", "longest row read", "stop heard after");
    for (const int32_t windowRows : {384, 3840, 38400}) { // 24 MiB, 240 MiB, 2.4 GiB
        CPagedRowBuffer window(&storage), rows(&storage);
        if (!window.Create(kRowBytes, windowRows, windowRows, 0))
            Fail("the window", window.lastError);
        if (!rows.Create(kRowBytes, 512, 8, 0))
            Fail("the rows", rows.lastError);
        uint8_t** table = window.GetRowTable();
        for (int32_t r = 0; r < windowRows; ++r)
            std::memset(table[r], RowByte(r), kRowBytes);
        window.dirty = 1;
        if (!window.Flush())
            Fail("the window's write", window.lastError);
        for (int32_t r = 0; r < rows.rowCount; ++r) {
            int32_t count = 1;
            uint8_t** one = rows.LockRows(r, &count, ROWLOCK_WRITE);
            if (one == nullptr)
                Fail("the rows' write", rows.lastError);
            std::memset(one[0], RowByte(r), kRowBytes);
            rows.dirty = 1;
        }
        if (!rows.Flush())
            Fail("the rows' write", rows.lastError);
        // Sides in turns from the same start: the window's rows in the page cache.
        (void)window.TransferRows(0, windowRows, 0);
        char size[32];
        std::snprintf(size, sizeof size, "%.0f MiB", windowRows * double{kRowBytes} / (1 << 20));
        for (const bool peer : {true, false}) {
            const Figures figures = RunSide(peer, window, rows);
            std::printf("%-9s %-34s %-30s %s\n", size,
                        peer ? "whole read under the file's lock" : "pieces at offsets, no lock",
                        bench::RunTimes::Describe(figures.rowWait).c_str(),
                        Median(figures.stop).c_str());
        }
    }
    return 0;
}
