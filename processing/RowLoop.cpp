#include "processing/RowLoop.h"

#include "core/BandPool.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

RowProgress::RowProgress(CProgressSink* sink, int32_t total, bool beginCounts) : m_sink(sink) {
    if (sink == nullptr)
        return;
    int32_t answer = sink->Begin(total);
    m_token = beginCounts ? static_cast<uint32_t>(answer) : 0;
}

RowProgress RowProgress::Continue(CProgressSink* sink) {
    RowProgress progress;
    progress.m_sink = sink;
    progress.m_token = sink != nullptr ? 0 : 1;
    return progress;
}

uint32_t RowProgress::Step(int32_t position) {
    if (m_token == 1 || m_sink == nullptr)
        return 0;
    m_token = m_sink->Step(position);
    return m_token == ERR_CANCELLED ? ERR_CANCELLED : 0;
}

int32_t BandWorkerLimit() {
    const std::shared_ptr<CBandPool> pool = AcquireBandPool();
    return pool != nullptr ? pool->ThreadCount() : 1;
}

int32_t BandRecordsFor(int64_t pixels) {
    return pixels < kBandedRowsMinPixels ? 1 : BandWorkerLimit();
}

bool HoldsAllRows(const CRasterImage* image) {
    if (image == nullptr || image->rowCount < 1)
        return false;
    if (image->dibBacked) {
        // Every row is in the DIB; the first lock makes the row table, after which a lock only
        // reads it.
        int32_t count = 1;
        return image->created &&
               const_cast<CRasterImage*>(image)->LockRows(0, &count, 0) != nullptr;
    }
    if (image->window == nullptr)
        return false;
    if (image->windowFirstRow == 0 && image->windowValidRows >= image->rowCount)
        return true;
    if (image->windowCapacity < image->rowCount)
        return false;
    int32_t count = image->rowCount;
    return const_cast<CRasterImage*>(image)->LockRows(0, &count, ROWLOCK_LOAD) != nullptr &&
           count == image->rowCount && image->windowFirstRow == 0;
}

int32_t BandWorkersFor(int32_t limit, int64_t pixels,
                       std::initializer_list<const CRasterImage*> images) {
    if (limit <= 1 || pixels < kBandedRowsMinPixels)
        return 1;
    for (const CRasterImage* image : images)
        if (!HoldsAllRows(image))
            return 1;
    return std::min(limit, BandWorkerLimit());
}

namespace band_detail {
namespace {

struct BandState {
    std::atomic<int32_t> finished{0};
    int32_t done = 0;
    uint32_t code = 0;
};

// What the workers of one loop share. The band counter, the stop mark, the cancel heard and each
// band's finished mark are the only fields more than one thread writes; a band's done and code are
// written by the worker that ran it before its finished mark, and read after it.
struct Loop {
    int32_t rows = 0;
    int32_t bandRows = 0;
    int32_t bandCount = 0;
    BandFn band = nullptr;
    void* context = nullptr;
    std::atomic<int32_t> next{0};
    // Bands after this one stop: -1 after a cancel, the band of the first error after one.
    std::atomic<int32_t> stopAt{INT32_MAX};
    std::unique_ptr<BandState[]> states;
    // The progress's token any thread reads, and whether another thread than the calling one
    // heard it: its band then stopped short for a cancel, not for a fault.
    const CancelToken* token = nullptr;
    std::atomic<bool> cancelHeard{false};

    // The calling thread's own: the progress, the bands stepped so far, and why stepping ended
    // before the last band.
    RowProgress* progress = nullptr;
    StepPosition position = StepPosition::RowsDone;
    int32_t stepped = 0;
    int32_t inOrder = 0; // rows done from row 0 on
    bool halted = false;
    uint32_t result = 0;

    static void Work(void* context, int32_t worker) {
        auto& loop = *static_cast<Loop*>(context);
        for (;;) {
            const int32_t b = loop.next.fetch_add(1, std::memory_order_relaxed);
            if (b >= loop.bandCount || b > loop.stopAt.load(std::memory_order_relaxed))
                break;
            BandState& state = loop.states[b];
            const int32_t first = b * loop.bandRows;
            const int32_t count = std::min(loop.bandRows, loop.rows - first);
            // The calling thread owns the progress: its rows also ask it for a cancel, which
            // then stops every band at its next row. The others read the progress's token
            // themselves, so that they stop as soon even while the calling thread waits for
            // the processor.
            const BandStop stop = worker == 0 ? BandStop(loop.stopAt, b, PollCancel, &loop)
                                              : BandStop(loop.stopAt, b, HearToken, &loop);
            state.code = loop.band(loop.context, first, count, worker, stop, &state.done);
            if (state.code != 0)
                loop.StopAfter(b);
            state.finished.store(1, std::memory_order_release);
            if (worker == 0)
                loop.StepFinished();
        }
    }

    // On the calling thread, between the rows of its bands.
    static bool PollCancel(void* context) {
        auto& loop = *static_cast<Loop*>(context);
        if (!loop.halted && loop.progress->CancelAsked())
            loop.Halt(ERR_CANCELLED);
        return loop.halted;
    }

    // On the other threads, between their rows.
    static bool HearToken(void* context) {
        auto& loop = *static_cast<Loop*>(context);
        if (loop.token == nullptr || !loop.token->IsCancelled())
            return false;
        loop.cancelHeard.store(true, std::memory_order_relaxed);
        loop.StopAfter(-1);
        return true;
    }

    // Why a band stopped short with no error of its own.
    uint32_t ShortBandCode() const {
        return cancelHeard.load(std::memory_order_relaxed) ? ERR_CANCELLED : ERR_GENERAL;
    }

    void StopAfter(int32_t band) {
        int32_t at = stopAt.load(std::memory_order_relaxed);
        while (band < at && !stopAt.compare_exchange_weak(at, band, std::memory_order_relaxed)) {
        }
    }

    // Steps the rows of the bands done, in order, up to the first band not yet done. A band
    // that stopped short ends the stepping with its error; only a cancel stops a band before an
    // error's.
    void StepFinished() {
        while (!halted && stepped < bandCount &&
               states[stepped].finished.load(std::memory_order_acquire) != 0) {
            const BandState& state = states[stepped];
            const int32_t first = stepped * bandRows;
            const int32_t count = std::min(bandRows, rows - first);
            for (int32_t i = 0; i < state.done; ++i) {
                const int32_t at = position == StepPosition::Zero ? 0 : first + i + 1;
                ++inOrder;
                if (uint32_t code = progress->Step(at)) {
                    Halt(code);
                    return;
                }
            }
            if (state.code != 0 || state.done < count) {
                Halt(state.code != 0 ? state.code : ShortBandCode());
                return;
            }
            ++stepped;
        }
    }

    void Halt(uint32_t code) {
        halted = true;
        result = code;
        stopAt.store(-1, std::memory_order_relaxed);
    }
};

[[nodiscard]] uint32_t RunInOrder(int32_t rows, int32_t bandRows, RowProgress& progress,
                                  StepPosition position, BandFn band, void* context,
                                  int32_t* inOrder) {
    const std::atomic<int32_t> never{INT32_MAX};
    for (int32_t first = 0; first < rows; first += bandRows) {
        const int32_t count = std::min(bandRows, rows - first);
        int32_t done = 0;
        const uint32_t code = band(context, first, count, 0, BandStop(never, 0), &done);
        for (int32_t i = 0; i < done; ++i) {
            ++*inOrder;
            if (uint32_t stepped =
                    progress.Step(position == StepPosition::Zero ? 0 : first + i + 1))
                return stepped;
        }
        if (code != 0)
            return code;
    }
    return 0;
}

} // namespace

uint32_t RunBands(int32_t rows, int32_t bandRows, int32_t workers, RowProgress& progress,
                  StepPosition position, BandFn band, void* context, int32_t* inOrder) {
    *inOrder = 0;
    if (rows < 1)
        return 0;
    if (bandRows <= 0) {
        // Several bands a worker, so that a thread the system holds back leaves its share to
        // the others; at most 64 rows, so that the progress moves often.
        const int64_t share = int64_t{workers} * 6;
        bandRows = static_cast<int32_t>(std::clamp<int64_t>((rows + share - 1) / share, 1, 64));
    }
    const std::shared_ptr<CBandPool> pool = workers > 1 ? AcquireBandPool() : nullptr;
    if (pool == nullptr || pool->ThreadCount() < 2)
        return RunInOrder(rows, bandRows, progress, position, band, context, inOrder);

    Loop loop;
    loop.rows = rows;
    loop.bandRows = bandRows;
    loop.bandCount = static_cast<int32_t>((int64_t{rows} + bandRows - 1) / bandRows);
    loop.band = band;
    loop.context = context;
    loop.states.reset(new (std::nothrow) BandState[static_cast<size_t>(loop.bandCount)]);
    if (loop.states == nullptr)
        return RunInOrder(rows, bandRows, progress, position, band, context, inOrder);
    loop.progress = &progress;
    loop.position = position;
    loop.token = progress.SharedCancel();
    pool->Run(workers, Loop::Work, &loop);
    // Every worker has returned: what is left to step was done by the others after the calling
    // thread's last band.
    loop.StepFinished();
    *inOrder = loop.inOrder;
    if (loop.halted)
        return loop.result;
    // Every band ran to its end unless one stopped the loop, and stepping stops at that one.
    return loop.stepped == loop.bandCount ? 0 : loop.ShortBandCode();
}

} // namespace band_detail
