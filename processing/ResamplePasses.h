// Inside the resampler: the pass routines' shape, the frame every pass shares, and the area
// average passes, which live in their own file.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "processing/ImageOperation.h"

#include <cstdint>
#include <cstring>

// A pass turns the source's selection into the target's selection along one axis.
typedef int (*ResamplePassFn)(CRasterImage* target, const CRasterImage* source,
                              CProgressSink* progress) __attribute__((warn_unused_result));

[[nodiscard]] int AreaPassHorizontal(CRasterImage* target, const CRasterImage* source,
                                     CProgressSink* progress);
[[nodiscard]] int AreaPassVertical(CRasterImage* target, const CRasterImage* source,
                                   CProgressSink* progress);

// True when the target's selection is exactly half the source's on both axes and the layout
// is grey or three channels of 8 bits, with or without alpha: the areas of the linear and cubic
// filters are then pairs of whole pixels, which HalvingPass averages in one pass.
[[nodiscard]] bool CanHalve(const CRasterImage* target, const CRasterImage* source);
// The area average at the factor 2 on both axes, straight from the source's rows into the
// target, the same bytes as the horizontal and the vertical area passes give through the
// temporary image; three steps of the progress for every target row, as those passes step
// for the two source rows and the target row.
[[nodiscard]] int HalvingPass(CRasterImage* target, const CRasterImage* source,
                              CProgressSink* progress);
// ResizeImage's general way, after its checks: the horizontal pass into a temporary image and
// the vertical pass from it, whatever the factors.
[[nodiscard]] int ResizeInPasses(CRasterImage* destination, const CRasterImage* source,
                                 int32_t filter, CProgressSink* progress);

// The frame of every pass: target row T.y + i for i = 0 .. T.height - 1, locked for writing
// (and reading when T does not cover the image), handed to produce(i, row, worker) with 0 or an
// error; a row T spans whole has its padding zeroed after it, so a target made for filling
// (CreateForFill) is written whole; the target is marked dirty and the progress stepped with 0
// after each row. A target
// row is a function of the source alone, so where the target and the source hold all their
// rows the rows run in bands on up to `workers` threads (the per-worker buffers produce has).
template <typename Produce>
[[nodiscard]] int RunPassRows(CRasterImage* target, const CRasterImage* source,
                              CProgressSink* progress, int32_t workers, Produce produce) {
    const ImageSelection t = target->GetSelection();
    const uint32_t mode = RowModeForArea(target, t.x, t.y, t.width, t.height);
    workers = BandWorkersFor(workers, int64_t{t.width} * t.height, {target, source});
    // A resident window never moves, so one mark covers every row; a paged one is written
    // back and unmarked whenever it moves.
    if (workers > 1)
        target->dirty = 1;
    const int64_t used = int64_t{t.width} * BytesPerPixel(target);
    const size_t padding = target->bitsPerChannel >= 8 && t.x == 0 && t.width == target->width &&
                                   used < target->rowBytes
                               ? static_cast<size_t>(target->rowBytes - used)
                               : 0;
    RowProgress steps = RowProgress::Continue(progress);
    return static_cast<int>(RunRowsInBands(t.height, steps, StepPosition::Zero, workers,
                                           [&](int32_t i, int32_t worker) -> uint32_t {
                                               uint8_t* row = LockImageRow(target, t.y + i, mode);
                                               if (row == nullptr)
                                                   return ImageError(target);
                                               if (uint32_t code = produce(i, row, worker))
                                                   return code;
                                               if (padding > 0)
                                                   std::memset(row + used, 0, padding);
                                               if (workers == 1)
                                                   target->dirty = 1;
                                               return 0;
                                           }));
}
