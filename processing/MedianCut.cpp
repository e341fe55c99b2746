/*
 * Picks a reduced palette for an 8-bit RGB image without alpha. The rows are first counted into a
 * 64 x 64 x 64 histogram, and from then on only the histogram is read. One box over the whole cube
 * is shrunk to its occupied cells, then boxes are split in two until enough exist or none can be
 * split. Each box ends as one palette entry, the weighted mean of its cells. ShrinkBox must follow
 * a change of a box's ranges, because ChooseBox relies on the volume and colour count it stores.
 */
#include "processing/MedianCut.h"

#include "processing/ImageOperation.h"

#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSide = 64;
constexpr size_t kCells = size_t{kSide} * kSide * kSide;

// Red is the most significant digit in base 64: cell (1, 2, 3) is 4096 + 128 + 3 = 4227.
inline size_t Cell(int r, int g, int b) {
    return size_t(r) * 4096 + size_t(g) * 64 + size_t(b);
}

// Whether a plane of the box (axis 0 red, 1 green, 2 blue, at position v) holds a pixel.
bool PlaneOccupied(const uint32_t* histogram, const MedianCutBox& box, int axis, int v) {
    // The tested axis is pinned to v while the other two run over the box's present ranges.
    const int r0 = axis == 0 ? v : box.rMin, r1 = axis == 0 ? v : box.rMax;
    const int g0 = axis == 1 ? v : box.gMin, g1 = axis == 1 ? v : box.gMax;
    const int b0 = axis == 2 ? v : box.bMin, b1 = axis == 2 ? v : box.bMax;
    for (int r = r0; r <= r1; ++r)
        for (int g = g0; g <= g1; ++g)
            for (int b = b0; b <= b1; ++b)
                if (histogram[Cell(r, g, b)] != 0)
                    return true;
    return false;
}

// Tightens each axis, red then green then blue, to the planes that hold pixels, then counts.
void ShrinkBox(const uint32_t* histogram, MedianCutBox& box) {
    int32_t* ranges[3][2] = {
        {&box.rMin, &box.rMax}, {&box.gMin, &box.gMax}, {&box.bMin, &box.bMax}};
    for (int axis = 0; axis < 3; ++axis) {
        int32_t& lo = *ranges[axis][0];
        int32_t& hi = *ranges[axis][1];
        if (lo < hi) {
            // Stopping at lo == hi leaves an empty box as one cell instead of an inverted range.
            // Later axes scan planes already narrowed by the earlier ones.
            while (lo < hi && !PlaneOccupied(histogram, box, axis, lo))
                ++lo;
            while (lo < hi && !PlaneOccupied(histogram, box, axis, hi))
                --hi;
        }
    }
    const int32_t dr = (box.rMax - box.rMin) * 8, dg = (box.gMax - box.gMin) * 12,
                  db = (box.bMax - box.bMin) * 4;
    // At most 504^2 + 756^2 + 252^2 = 889056, well within 32 bits. Zero means that the box is a
    // single cell.
    box.volume = dr * dr + dg * dg + db * db;
    int32_t colors = 0;
    for (int r = box.rMin; r <= box.rMax; ++r)
        for (int g = box.gMin; g <= box.gMax; ++g)
            for (int b = box.bMin; b <= box.bMax; ++b)
                colors += histogram[Cell(r, g, b)] != 0 ? 1 : 0;
    box.colorCount = colors;
}

RGBQUAD BoxColor(const uint32_t* histogram, const MedianCutBox& box) {
    uint64_t total = 0, sr = 0, sg = 0, sb = 0;
    for (int r = box.rMin; r <= box.rMax; ++r)
        for (int g = box.gMin; g <= box.gMax; ++g)
            for (int b = box.bMin; b <= box.bMax; ++b) {
                const uint64_t w = histogram[Cell(r, g, b)];
                total += w;
                // A cell counts as the middle of the four levels it covers: cell 50 holds 200 to
                // 203 and stands for 202.
                sr += w * uint64_t(r * 4 + 2);
                sg += w * uint64_t(g * 4 + 2);
                sb += w * uint64_t(b * 4 + 2);
            }
    // Only an image that gave no pixels gets here; the test keeps the divisions below from
    // dividing by zero.
    if (total == 0)
        return {0, 0, 0, 0};
    // Adding half the total rounds to nearest: one pixel at 2 and three at 6 give (20 + 2) / 4 =
    // 5. RGBQUAD starts with blue.
    return {uint8_t((sb + total / 2) / total), uint8_t((sg + total / 2) / total),
            uint8_t((sr + total / 2) / total), 0};
}

// The box to split: by colour count while the boxes can still double, then by volume; boxes of a
// single cell never qualify. -1 when none does.
int ChooseBox(const MedianCutBox* boxes, int n, bool byCount) {
    int best = -1;
    int64_t bestKey = 0;
    for (int i = 0; i < n; ++i) {
        if (boxes[i].volume == 0)
            continue;
        const int64_t key = byCount ? boxes[i].colorCount : boxes[i].volume;
        // The strict comparison keeps the earliest box on a tie, so the same image gives the same
        // palette.
        if (best < 0 || key > bestKey) {
            best = i;
            bestKey = key;
        }
    }
    return best;
}

} // namespace

int BuildMedianCutPalette(RGBQUAD* palette, int* count, const CRasterImage* image,
                          CProgressSink* progress) {
    if (palette == nullptr || count == nullptr)
        return ERROR_INVALID_PARAMETER;
    const int wanted = *count;
    *count = 0;
    if (image == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (image->pixelFormat != PIXEL_RGB || image->bitsPerChannel != 8 || image->hasAlpha)
        return static_cast<int>(ERR_UNSUPPORTED);
    // A request outside 1..256 has no palette to make.
    if (wanted < 1 || wanted > 256)
        return ERROR_INVALID_PARAMETER;
    CheckedBuffer<MedianCutBox> boxes;
    CheckedBuffer<uint32_t> histogramBlock;
    if (!boxes.Allocate(wanted) || !histogramBlock.Allocate(int64_t{kCells}))
        return ERROR_NOT_ENOUGH_MEMORY;
    uint32_t* histogram = histogramBlock.data();

    const int32_t width = image->width;
    RowProgress rows(progress, image->rowCount);
    uint32_t code = RunRows(image->rowCount, rows, StepPosition::Zero, [&](int32_t y) -> uint32_t {
        const uint8_t* row = LockSourceRow(image, y);
        if (row == nullptr)
            return ImageError(image);
        for (int32_t x = 0; x < width; ++x, row += 3)
            ++histogram[Cell(row[2] >> 2, row[1] >> 2, row[0] >> 2)];
        return 0;
    });
    if (code != 0)
        return static_cast<int>(code);

    boxes[0] = {0, kSide - 1, 0, kSide - 1, 0, kSide - 1, 0, 0};
    ShrinkBox(histogram, boxes[0]);
    int n = 1;
    while (n < wanted) {
        // For 16 colours, the splits made with 1 to 8 boxes go by colour count and those with 9 to
        // 15 by volume.
        const int chosen = ChooseBox(boxes.data(), n, 2 * n <= wanted);
        if (chosen < 0)
            break;
        MedianCutBox& box = boxes[chosen];
        MedianCutBox& added = boxes[n];
        added = box;
        // The same weights as in the volume: extents of 10, 8 and 30 cells become 80, 96 and 120,
        // so blue is cut. The volume is not zero, so the longest axis spans at least two cells.
        const int32_t lr = (box.rMax - box.rMin) * 8, lg = (box.gMax - box.gMin) * 12,
                      lb = (box.bMax - box.bMin) * 4;
        // Ties favour red, then green.
        int axis = 0;
        if (lg > lr)
            axis = 1;
        if (lb > std::max(lr, lg))
            axis = 2;
        int32_t* lo[3] = {&box.rMin, &box.gMin, &box.bMin};
        int32_t* hi[3] = {&box.rMax, &box.gMax, &box.bMax};
        int32_t* addedLo[3] = {&added.rMin, &added.gMin, &added.bMin};
        // A range of 10..13 splits into 10..11 and 12..13. Both end planes hold pixels after the
        // shrink, so neither half is empty.
        const int32_t mid = (*lo[axis] + *hi[axis]) >> 1;
        *hi[axis] = mid;
        *addedLo[axis] = mid + 1;
        ShrinkBox(histogram, box);
        ShrinkBox(histogram, added);
        ++n;
    }
    for (int i = 0; i < n; ++i)
        palette[i] = BoxColor(histogram, boxes[i]);
    // The palette needs room for the wanted number of entries even when fewer colours are made.
    for (int i = n; i < wanted; ++i)
        palette[i] = {0, 0, 0, 0};
    *count = n;
    return 0;
}
