// The row loop every image operation shares, with its progress protocol, on the calling thread
// or in bands on the band pool (core/BandPool.h).
//
// In bands: a picture's rows are handed out to the pool's threads, the calling thread among
// them, where every image the loop touches holds all of its rows in memory. There locking a row
// moves no window and only reads the image's fields, so any thread may lock any row. A paged
// image keeps one thread: its rows pass through its window in the order the loop locks them,
// and a window moved by one thread under another's rows would lose them.
//
// The results are those of one thread, bit for bit: every row is computed from the same inputs
// by the same routine whichever thread runs it. The calling thread steps the progress once per
// row, in row order, as the bands before it are done. A cancel stops every thread after the row
// it is on, so every row is whole, written or not, and rows after the cancelled one may have
// been written; an error stops the rows after it in the same way and ends the loop with the
// first error in row order, the rows before it stepped, as one thread would.
#pragma once

#include "core/ErrorCodes.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

// The progress protocol: Begin once (none without a sink); Step after each row only while the
// last answer of Begin or Step was not 1; ERR_CANCELLED stops the operation at once. End is the
// caller's.
class RowProgress {
public:
    // Begin(total) on the sink; with beginCounts false the answer of Begin is not consulted and
    // every row is stepped until a Step answers 1 (the resampler's passes).
    RowProgress(CProgressSink* sink, int32_t total, bool beginCounts = true);
    // A progress that goes on where another Begin left it (a later pass of one call).
    static RowProgress Continue(CProgressSink* sink);
    // After a row: 0 to go on, or ERR_CANCELLED.
    [[nodiscard]] uint32_t Step(int32_t position);
    // Whether the sink tells of a cancel without a step (CProgressSink::CancelAsked).
    [[nodiscard]] bool CancelAsked() const { return m_sink != nullptr && m_sink->CancelAsked(); }
    // The sink's token that any thread may read (CProgressSink::SharedCancel), or nullptr.
    [[nodiscard]] const CancelToken* SharedCancel() const {
        return m_sink != nullptr ? m_sink->SharedCancel() : nullptr;
    }

private:
    RowProgress() = default;
    CProgressSink* m_sink = nullptr;
    uint32_t m_token = 1;
};

// The position handed to Step after each row: rows done so far, or 0 for the operations whose
// sinks count each call as one step.
enum class StepPosition { RowsDone, Zero };

// The row loop written once: body(i) for i = 0 .. rows - 1, each returning 0 or an error code
// that ends the loop, then a progress step. 0, the first error, or ERR_CANCELLED.
template <typename Body>
[[nodiscard]] uint32_t RunRows(int32_t rows, RowProgress& progress, StepPosition position,
                               Body body) {
    for (int32_t i = 0; i < rows; ++i) {
        if (uint32_t code = body(i))
            return code;
        if (uint32_t code = progress.Step(position == StepPosition::Zero ? 0 : i + 1))
            return code;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// In bands.

// Below this many pixels written, handing bands to other threads costs more than it saves.
constexpr int64_t kBandedRowsMinPixels = int64_t{1} << 16;

// The most workers a banded loop can have now (the band pool's threads, the calling one
// included), for sizing per-worker buffers before the loop; at least 1.
int32_t BandWorkerLimit();

// The per-worker records an operation writing `pixels` pixels should make: BandWorkerLimit(),
// or 1 where the work is too small for bands.
int32_t BandRecordsFor(int64_t pixels);

// True when every row of the image is in its window from slot 0 on, or in its DIB; a window
// large enough for every row that holds fewer (one a failed read left short) is filled first.
// False for a paged image and one without rows.
[[nodiscard]] bool HoldsAllRows(const CRasterImage* image);

// The workers a row loop writing `pixels` pixels over these images may have: up to `limit`
// (the per-worker buffers it has) and BandWorkerLimit(); 1 for small work or where an image
// does not hold all its rows.
int32_t BandWorkersFor(int32_t limit, int64_t pixels,
                       std::initializer_list<const CRasterImage*> images);

namespace band_detail {
// Whether a band is to stop before its next row: a cancel stops every band, an error the bands
// after its own, so that the bands before it still run to their end and the first error in
// row order is the one found.
class BandStop {
public:
    // poll, when given, is asked too (with its context): the calling thread's band hears a
    // cancel between its rows, not only once its band is done and stepped.
    BandStop(const std::atomic<int32_t>& stopAt, int32_t band, bool (*poll)(void*) = nullptr,
             void* pollContext = nullptr)
        : m_stopAt(stopAt), m_band(band), m_poll(poll), m_pollContext(pollContext) {}
    bool operator()() const {
        return m_band > m_stopAt.load(std::memory_order_relaxed) ||
               (m_poll != nullptr && m_poll(m_pollContext));
    }

private:
    const std::atomic<int32_t>& m_stopAt;
    int32_t m_band;
    bool (*m_poll)(void*);
    void* m_pollContext;
};

// One band: rows first .. first + count - 1 on worker; *done is set to the rows done whole
// before a stop or an error. 0 or the error.
typedef uint32_t (*BandFn)(void* context, int32_t first, int32_t count, int32_t worker,
                           const BandStop& stop, int32_t* done) __attribute__((warn_unused_result));

// The banded loop written once. bandRows 0 chooses the band height. *inOrder is set to the
// rows done from the first one on, in row order, before the loop ended.
[[nodiscard]] uint32_t RunBands(int32_t rows, int32_t bandRows, int32_t workers,
                                RowProgress& progress, StepPosition position, BandFn band,
                                void* context, int32_t* inOrder);

template <typename Body>
[[nodiscard]] uint32_t RowBand(void* context, int32_t first, int32_t count, int32_t worker,
                               const BandStop& stop, int32_t* done) {
    Body& body = *static_cast<Body*>(context);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0 && stop()) {
            *done = i;
            return 0;
        }
        if (uint32_t code = body(first + i, worker)) {
            *done = i;
            return code;
        }
    }
    *done = count;
    return 0;
}

template <typename Body>
[[nodiscard]] uint32_t WholeBand(void* context, int32_t first, int32_t count, int32_t worker,
                                 const BandStop&, int32_t* done) {
    Body& body = *static_cast<Body*>(context);
    const uint32_t code = body(first, count, worker);
    *done = code == 0 ? count : 0;
    return code;
}
} // namespace band_detail

// body(i, worker) for i = 0 .. rows - 1, each returning 0 or an error code, with the progress
// stepped after each row as RunRows steps it. body must allow several rows at once; worker is
// below `workers` and picks the worker's own buffers. With one worker this is RunRows, on the
// calling thread, row after row. 0, the first error in row order, or ERR_CANCELLED; *inOrder,
// when given, is set to the rows done from row 0 on before the loop ended (all of them after a
// 0), whatever other bands did after them.
template <typename Body>
[[nodiscard]] uint32_t RunRowsInBands(int32_t rows, RowProgress& progress, StepPosition position,
                                      int32_t workers, Body&& body, int32_t* inOrder = nullptr) {
    int32_t done = 0;
    uint32_t code;
    if (workers <= 1) {
        code = RunRows(rows, progress, position, [&](int32_t i) {
            const uint32_t rowCode = body(i, 0);
            done += rowCode == 0 ? 1 : 0;
            return rowCode;
        });
    } else {
        using Bare = std::remove_reference_t<Body>;
        code = band_detail::RunBands(rows, 0, workers, progress, position,
                                     band_detail::RowBand<Bare>, &body, &done);
    }
    if (inOrder != nullptr)
        *inOrder = done;
    return code;
}

// The same for work done a band at a time: body(first, count, worker) writes rows first ..
// first + count - 1 (at most bandRows of them) together, so a stop falls between bands. With
// one worker the bands run in order on the calling thread, each stepped after it is done.
template <typename Body>
[[nodiscard]] uint32_t RunBandsOfRows(int32_t rows, int32_t bandRows, RowProgress& progress,
                                      StepPosition position, int32_t workers, Body&& body) {
    using Bare = std::remove_reference_t<Body>;
    int32_t done = 0;
    return band_detail::RunBands(rows, bandRows, workers, progress, position,
                                 band_detail::WholeBand<Bare>, &body, &done);
}
