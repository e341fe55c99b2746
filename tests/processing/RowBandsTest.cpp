// Row work on several threads: every operation that runs its rows in bands gives, on four
// processors, the bytes it gives on one, for images held in memory, in DIBs and paged alike; the
// progress is stepped once per row in order; a cancel or an error leaves whole rows; one
// processor gives one thread.
#include "FilterTestSupport.h"
#include "ProcessingTestSupport.h"
#include "core/BandPool.h"
#include "core/CancelToken.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "processing/ColorAdjust.h"
#include "processing/Convolution.h"
#include "processing/GaussianBlur.h"
#include "processing/PixelEffects.h"
#include "processing/RankFilters.h"
#include "processing/RegionCopy.h"
#include "processing/Resample.h"
#include "processing/RotateAngle.h"
#include "processing/RowLoop.h"
#include "processing/ToneAdjust.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {
namespace row_bands_test {

using namespace optest;

// Sizes the band pool by a processor count for the life of the object.
struct Processors {
    explicit Processors(int32_t count) { SetProcessorCountOverride(count); }
    ~Processors() { SetProcessorCountOverride(0); }
};

// Windows of a few rows for every image made while it lives.
struct Paged {
    Paged() { SetAvailableMemoryOverride(1); }
    ~Paged() { SetAvailableMemoryOverride(0); }
};

// Past the pixels below which rows stay on one thread, also inside the selection.
constexpr int32_t kWidth = 420, kHeight = 330;
constexpr ImageSelection kSelection = {17, 11, 380, 290};

const ConvolutionParams kSharpen3 = {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0};
const ConvolutionParams kBlur5 = {
    {1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, 9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1}, 81, 0};
const GaussianBlurParams kRadius2 = {2.0f}, kRadius20 = {20.0f};
const UnsharpMaskParams kUnsharp = {5.0f, 65536, 4, nullptr};
const int32_t kRadius1 = 1, kThreshold = 100;
constexpr LevelsCurve kCurve = {20, 230, 1.4f, 5, 250};
const LevelsParams kLevels = {{kCurve, kCurve, {0, 255, 0.8f, 0, 255}, kCurve, kCurve}};

HueSaturationParams HueTurn() {
    HueSaturationParams p = {};
    p.ranges[0] = {40, 30000, 255, 20000, 200};
    return p;
}
const HueSaturationParams kHue = HueTurn();

// An operation run on a source into a new image; 0 or its error.
using Operation = std::function<int(const CRasterImage* source, Image& result)>;

Operation Filter(ImageFilterFn filter, const void* params) {
    return [=](const CRasterImage* source, Image& result) {
        result.reset(Unconst(source)->NewPage(0));
        // With a selection the whole image comes back, the part outside it copied.
        return filter(result.get(), source, FILTER_WHOLE_IMAGE, params, nullptr);
    };
}

Operation Adjustment(ImageOperationFn adjust, const void* params) {
    return [=](const CRasterImage* source, Image& result) {
        result.reset(Unconst(source)->NewPage(0));
        if (CopyImageLayout(result.get(), Unconst(source)) != 0 ||
            !result->Create(source->width, source->rowCount))
            return int(result->lastError);
        return adjust(result.get(), source, params, nullptr);
    };
}

Operation Resize(int32_t filter, int32_t width, int32_t height) {
    return [=](const CRasterImage* source, Image& result) {
        result = MakeLike(source, width, height);
        return ResizeImage(result.get(), source, filter, nullptr);
    };
}

Operation Rotate(int32_t interpolate) {
    return [=](const CRasterImage* source, Image& result) {
        RECT all = {0, 0, source->width - 1, source->rowCount - 1}, turned;
        RotatedBoundingRect(&turned, &all, source->width / 2, source->rowCount / 2, 30);
        result = MakeLike(source, turned.right - turned.left + 1, turned.bottom - turned.top + 1);
        POINT origin = {turned.left, turned.top};
        return RotateImageByAngle(result.get(), &origin, source, source->width / 2,
                                  source->rowCount / 2, 30, interpolate, nullptr, nullptr);
    };
}

struct OperationCase {
    const char* name;
    Operation run;
    bool rgbOnly;
    // The blur's second pass reads its temporary image through the row table of a paged row
    // buffer, which a DIB-backed temporary does not have: the program blurs no DIBs.
    bool dibs = true;
};

struct ImageKind {
    const char* name;
    int32_t format;
    int32_t alpha;
};

std::string Describe(const char* operation, const ImageKind& kind, bool selected) {
    return std::string(operation) + ", " + kind.name + (selected ? ", with a selection" : "");
}

TEST(RowBands, EveryBandedOperationGivesTheBytesOfOneThread) {
    const OperationCase operations[] = {
        {"Gaussian blur, radius 2", Filter(GaussianBlur, &kRadius2), false, false},
        {"Gaussian blur, radius 20", Filter(GaussianBlur, &kRadius20), false, false},
        {"unsharp mask", Filter(UnsharpMask, &kUnsharp), false, false},
        {"3 x 3 convolution", Filter(ApplyConvolution3x3, &kSharpen3), false},
        {"5 x 5 convolution", Filter(ApplyConvolution5x5, &kBlur5), false},
        {"soften", Filter(SoftenImage, nullptr), false},
        {"solarize", Filter(Solarize, &kThreshold), false},
        {"minimum", Filter(MinimumFilter, &kRadius1), false},
        {"maximum", Filter(MaximumFilter, &kRadius1), false},
        {"levels", Adjustment(AdjustLevels, &kLevels), false},
        {"hue", Adjustment(AdjustHueSaturation, &kHue), true},
        {"invert", Adjustment(InvertColors, nullptr), false},
        // Shrinking, by area averages; at 80 % the result is still large enough for bands.
        {"resize to 80 %, linear", Resize(RESAMPLE_LINEAR, 336, 264), false},
        {"resize to 80 %, cubic", Resize(RESAMPLE_CUBIC, 336, 264), false},
        {"resize to 200 %, linear", Resize(RESAMPLE_LINEAR, 2 * kWidth, 2 * kHeight), false},
        {"resize to 200 %, cubic", Resize(RESAMPLE_CUBIC, 2 * kWidth, 2 * kHeight), false},
        {"resize to 170 %, nearest", Resize(RESAMPLE_NEAREST, 714, 561), false},
        {"rotate by 30 degrees, bilinear", Rotate(1), false},
        {"rotate by 30 degrees, nearest", Rotate(0), false},
    };
    const ImageKind kinds[] = {{"grey", PIXEL_GREY, 0},
                               {"grey with alpha", PIXEL_GREY, 1},
                               {"RGB", PIXEL_RGB, 0},
                               {"RGB with alpha", PIXEL_RGB, 1}};
    for (const ImageKind& kind : kinds)
        for (const bool selected : {false, true}) {
            auto make = [&](bool withSelection) {
                Image source = filtertest::RandomImage(kind.format, kind.alpha, kWidth, kHeight,
                                                       kind.format * 2 + kind.alpha);
                if (withSelection)
                    source->SetSelection(kSelection);
                return source;
            };
            Image resident = make(selected);
            Image paged;
            {
                Paged windows;
                paged = make(selected);
            }
            // DIBs hold grey without alpha and RGB with or without.
            Image inDib;
            if (kind.format == PIXEL_RGB || !kind.alpha) {
                inDib.reset(CreateDibImage(0));
                ASSERT_EQ(CopyImageLayout(inDib.get(), resident.get()), 0u);
                ASSERT_EQ(inDib->Create(kWidth, kHeight), 1);
                // From the picture before its selection is set, which the copy would keep to.
                ASSERT_EQ(CopyImageRegion(inDib.get(), 0, 0, kWidth, kHeight, make(false).get(), 0,
                                          0, nullptr),
                          0);
                if (selected)
                    inDib->SetSelection(kSelection);
            }
            ASSERT_EQ(resident->windowCapacity, kHeight);
            ASSERT_LT(paged->windowCapacity, kHeight);
            for (const OperationCase& operation : operations) {
                if (operation.rgbOnly && kind.format != PIXEL_RGB)
                    continue;
                SCOPED_TRACE(Describe(operation.name, kind, selected));
                Image one, many, fromPaged;
                {
                    Processors processors(1);
                    ASSERT_EQ(operation.run(resident.get(), one), 0);
                }
                Processors processors(4);
                ASSERT_EQ(operation.run(resident.get(), many), 0);
                {
                    // Every image of the call is paged, the source and what the call makes.
                    Paged windows;
                    ASSERT_EQ(operation.run(paged.get(), fromPaged), 0);
                }
                const std::string expected = PackedRows(one.get());
                ASSERT_TRUE(PackedRows(many.get()) == expected) << "in bands";
                ASSERT_TRUE(PackedRows(fromPaged.get()) == expected) << "paged";
                if (inDib != nullptr && operation.dibs) {
                    Image fromDib;
                    ASSERT_EQ(operation.run(inDib.get(), fromDib), 0);
                    ASSERT_TRUE(PackedRows(fromDib.get()) == expected) << "in a DIB";
                }
            }
        }
}

// Records the threads that ran rows. With waitForSecond, a thread's first row waits (at most
// ten seconds) until a second thread has run one, so that a loop that hands out no bands shows
// as one thread however the system schedules the others.
struct ThreadLog {
    std::mutex lock;
    std::condition_variable arrived;
    std::set<std::thread::id> threads;
    bool waitForSecond = false;
    int32_t failAt = -1; // the row that answers an error, -1 for none
};

constexpr int32_t kRowError = 1234;

int LoggingRow(void* out, int count, const CRasterImage* source, int x, int y, const void* params) {
    auto& log = *static_cast<ThreadLog*>(const_cast<void*>(params));
    {
        std::unique_lock<std::mutex> guard(log.lock);
        const bool first = log.threads.insert(std::this_thread::get_id()).second;
        log.arrived.notify_all();
        if (first && log.waitForSecond)
            log.arrived.wait_for(guard, std::chrono::milliseconds(ScaledTestTime(10000)),
                                 [&] { return log.threads.size() >= 2; });
    }
    if (y == log.failAt)
        return kRowError;
    const uint8_t* from = LockSourceRow(source, y);
    if (from == nullptr)
        return int(ImageError(source));
    const int32_t bytes = BytesPerPixel(source);
    std::copy(from + x * bytes, from + (x + count) * bytes, static_cast<uint8_t*>(out));
    return 0;
}

int RunLogged(ThreadLog& log, const CRasterImage* source, Image& result, CProgressSink* sink) {
    WorkerRecords<ThreadLog> records;
    EXPECT_TRUE(records.Share(&log, BandWorkerLimit()));
    result.reset(Unconst(source)->NewPage(0));
    return RunRowFilterInBands(result.get(), source, 0, LoggingRow, records.Table(),
                               records.Count(), sink);
}

TEST(RowBands, OneProcessorGivesOneThreadAndMoreGiveBands) {
    Image source = filtertest::RandomImage(PIXEL_RGB, 0, kWidth, kHeight, 3);
    {
        Processors processors(1);
        EXPECT_EQ(GetProcessorCount(), 1);
        EXPECT_EQ(BandWorkerLimit(), 1);
        ThreadLog log;
        Image copy;
        ASSERT_EQ(RunLogged(log, source.get(), copy, nullptr), 0);
        EXPECT_EQ(log.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(PackedRows(copy.get()), PackedRows(source.get()));
    }
    Processors processors(4);
    EXPECT_EQ(BandWorkerLimit(), 4);
    ThreadLog log;
    log.waitForSecond = true;
    RecordingSink sink;
    Image copy;
    ASSERT_EQ(RunLogged(log, source.get(), copy, &sink), 0);
    EXPECT_GE(log.threads.size(), 2u);
    EXPECT_LE(log.threads.size(), 4u);
    EXPECT_EQ(PackedRows(copy.get()), PackedRows(source.get()));
    // The filters step with 0, once per row.
    EXPECT_EQ(sink.steps, std::vector<int32_t>(kHeight, 0));

    // Small work stays on the calling thread.
    Image small = filtertest::RandomImage(PIXEL_GREY, 0, 100, 100, 4);
    ThreadLog alone;
    ASSERT_EQ(RunLogged(alone, small.get(), copy, nullptr), 0);
    EXPECT_EQ(alone.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(RowBands, ProgressInOrderAndCancelOrErrorLeaveWholeRows) {
    Processors processors(4);
    Image source = filtertest::RandomImage(PIXEL_RGB, 0, kWidth, kHeight, 8);
    Image expected;
    ASSERT_EQ(Adjustment(InvertColors, nullptr)(source.get(), expected), 0);
    const size_t rowBytes = PixelRowBytes(source.get());
    const std::string want = PackedRows(expected.get());

    // The adjustments step with the rows done, in order.
    Image stepped = MakeLike(source.get(), kWidth, kHeight);
    RecordingSink counting;
    ASSERT_EQ(InvertColors(stepped.get(), source.get(), nullptr, &counting), 0);
    ASSERT_EQ(counting.steps.size(), size_t(kHeight));
    for (int32_t i = 0; i < kHeight; ++i)
        ASSERT_EQ(counting.steps[i], i + 1);
    EXPECT_EQ(PackedRows(stepped.get()), want);

    // A cancel at row 57: the rows before it are written, every later row is whole, written
    // or as it was.
    Image partial = MakeLike(source.get(), kWidth, kHeight);
    RecordingSink cancelling(0, 57);
    EXPECT_EQ(InvertColors(partial.get(), source.get(), nullptr, &cancelling), int(ERR_CANCELLED));
    EXPECT_EQ(cancelling.steps.size(), 57u);
    const std::string got = PackedRows(partial.get());
    const std::string untouched(rowBytes, char(0xEE));
    for (int32_t y = 0; y < kHeight; ++y) {
        const std::string row = got.substr(y * rowBytes, rowBytes);
        if (y < 57)
            ASSERT_EQ(row, want.substr(y * rowBytes, rowBytes)) << "row " << y;
        else
            ASSERT_TRUE(row == want.substr(y * rowBytes, rowBytes) || row == untouched)
                << "row " << y;
    }

    // A filter makes its destination: the rows after the cancelled one are zero, as on one
    // thread, whatever other bands did.
    Image filtered;
    ASSERT_EQ(Filter(ApplyConvolution3x3, &kSharpen3)(source.get(), filtered), 0);
    const std::string sharp = PackedRows(filtered.get());
    Image cut(source->NewPage(0));
    RecordingSink stop(0, 90);
    EXPECT_EQ(ApplyConvolution3x3(cut.get(), source.get(), 0, &kSharpen3, &stop),
              int(ERR_CANCELLED));
    EXPECT_EQ(stop.steps.size(), 90u);
    const std::string cutRows = PackedRows(cut.get());
    EXPECT_TRUE(cutRows.substr(0, 90 * rowBytes) == sharp.substr(0, 90 * rowBytes));
    EXPECT_TRUE(cutRows.substr(90 * rowBytes) == std::string((kHeight - 90) * rowBytes, '\0'));

    // An error ends the loop with the rows before it stepped, as on one thread, though later
    // bands may have run.
    ThreadLog failing;
    failing.failAt = 200;
    RecordingSink before;
    Image unused;
    EXPECT_EQ(RunLogged(failing, source.get(), unused, &before), kRowError);
    EXPECT_EQ(before.steps.size(), 200u);
}

// A cancel told without a step (a task's token, which the work's sink reads) reaches every band
// at its next row: the calling thread's band does not run to its end before its rows are
// stepped, and the other threads stop with it, also while the calling thread is held back (a
// busy machine's scheduler; here its row goes on for 30 ms after the cancel).
TEST(RowBands, ACancelToldBetweenStepsStopsEveryBandAtItsNextRow) {
    constexpr int32_t kWorkers = 4, kRows = 4000;
    Processors processors(kWorkers);
    CancelToken token;
    CCancelTokenSink sink(&token, nullptr);
    RowProgress progress(&sink, kRows);
    std::atomic<bool> cancelled{false};
    std::atomic<int32_t> afterCancel{0};
    const uint32_t code = RunRowsInBands(
        kRows, progress, StepPosition::RowsDone, kWorkers, [&](int32_t, int32_t worker) {
            if (cancelled.load())
                ++afterCancel;
            else if (worker == 0) {
                token.Cancel();
                cancelled.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            // A row's work takes a while, as a large picture's rows do.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return 0u;
        });
    EXPECT_EQ(code, ERR_CANCELLED);
    EXPECT_TRUE(cancelled.load());
    // Each thread may finish the row it was in and begin one more before it looks.
    EXPECT_LE(afterCancel.load(), 2 * kWorkers) << "rows run after the cancel";
}

// A filter's destination is made in memory an earlier image may have left, without zeroing it
// first: every row is written whole, its padding too, and a failed call zeroes the rows it did
// not finish, with the selection's surround copied or not.
TEST(RowBands, FilterDestinationsLeaveNothingOfEarlierImages) {
    Processors processors(4);
    // Rows of 1101 RGB pixels have a padding byte; the earlier image's rows lie across it.
    const int32_t width = 1101, height = 700;
    Image earlier = filtertest::RandomImage(PIXEL_RGB, 0, width - 1, height, 21);
    Image source = filtertest::RandomImage(PIXEL_RGB, 0, width, height, 22);
    const size_t used = size_t(width) * 3;
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "with a selection" : "whole");
        if (selected)
            source->SetSelection({30, 40, 1000, 600});
        const int flags = selected ? FILTER_WHOLE_IMAGE : 0;
        for (const int32_t cancelAt : {0, 120}) {
            Image stale;
            ASSERT_EQ(Filter(SoftenImage, nullptr)(earlier.get(), stale), 0);
            stale.reset(); // its block is kept, written all over
            Image out(source->NewPage(0));
            RecordingSink sink(0, cancelAt);
            const int code = SoftenImage(out.get(), source.get(), flags, nullptr, &sink);
            ASSERT_EQ(code, cancelAt == 0 ? 0 : int(ERR_CANCELLED));
            ASSERT_EQ(size_t(out->rowBytes), used + 1);
            const int32_t rowsKept = cancelAt == 0 ? out->rowCount : cancelAt;
            for (int32_t y = 0; y < out->rowCount; ++y) {
                int32_t count = 1;
                const uint8_t* row = out->LockRows(y, &count, ROWLOCK_LOAD)[0];
                ASSERT_EQ(row[used], 0) << "padding of row " << y;
                if (y >= rowsKept) {
                    ASSERT_EQ(std::count(row, row + used, 0), ptrdiff_t(used)) << "row " << y;
                }
            }
        }
    }
}

// A resize into rows made for filling (not zeroed first, over memory an earlier image left)
// writes them whole: every padding byte is zero and the pixels are those of a resize into a
// zeroed picture, for each filter, shrinking and growing.
TEST(RowBands, AResizeFillsRowsMadeForFillingWhole) {
    Processors processors(4);
    // Rows of 1101 RGB pixels have a padding byte.
    const int32_t width = 1101;
    Image earlier = filtertest::RandomImage(PIXEL_RGB, 0, width, 900, 31);
    Image source = filtertest::RandomImage(PIXEL_RGB, 0, 700, 500, 32);
    const size_t used = size_t(width) * 3;
    for (const int32_t filter : {RESAMPLE_NEAREST, RESAMPLE_LINEAR, RESAMPLE_CUBIC}) {
        SCOPED_TRACE(filter);
        Image zeroed(source->NewPage(0));
        ASSERT_NE(zeroed->Create(width, 900), 0);
        ASSERT_EQ(ResizeImage(zeroed.get(), source.get(), filter, nullptr), 0);
        {
            // Its block is kept, written all over, for the next picture of its size.
            Image stale(earlier->NewPage(0));
            ASSERT_EQ(CopyImageLayout(stale.get(), earlier.get()), 0u);
            ASSERT_NE(stale->Create(width, 900), 0);
            for (int32_t y = 0; y < 900; ++y) {
                int32_t count = 1;
                uint8_t* row = stale->LockRows(y, &count, ROWLOCK_WRITE)[0];
                std::memset(row, 0xEE, size_t(stale->rowBytes));
            }
        }
        Image filled(source->NewPage(0));
        ASSERT_NE(filled->CreateForFill(width, 900), 0);
        ASSERT_EQ(ResizeImage(filled.get(), source.get(), filter, nullptr), 0);
        ASSERT_EQ(size_t(filled->rowBytes), used + 1);
        for (int32_t y = 0; y < 900; ++y) {
            int32_t count = 1;
            const uint8_t* row = filled->LockRows(y, &count, ROWLOCK_LOAD)[0];
            ASSERT_EQ(row[used], 0) << "padding of row " << y;
        }
        EXPECT_TRUE(PackedRows(filled.get()) == PackedRows(zeroed.get()));
    }
}

} // namespace row_bands_test
} // namespace
