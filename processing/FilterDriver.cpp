#include "processing/FilterDriver.h"

#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cstring>

int32_t FilterSlot(const CRasterImage* source, bool rgbOnly) {
    int32_t group;
    if (source->pixelFormat == PIXEL_GREY)
        group = 0;
    else if (rgbOnly ? source->pixelFormat == PIXEL_RGB
                     : GetLayoutGroup(source->pixelFormat) == LAYOUT_RGB)
        group = 4;
    else
        return -1;
    return group + (source->hasAlpha ? 1 : 0) + (source->bitsPerChannel == 16 ? 2 : 0);
}

FilterRowFn FindFilterRoutine(const FilterTable& table, const CRasterImage* source, bool rgbOnly) {
    return table.Find(FilterSlot(source, rgbOnly));
}

ImageSelection FilterArea(const CRasterImage* source) {
    ImageSelection area = source->GetSelection();
    if (area.width < 0 || area.height < 0)
        return {0, 0, source->width, source->rowCount};
    return area;
}

bool LockNeighbourRows(const CRasterImage* source, int32_t y, int32_t k, int32_t top,
                       int32_t bottom, const uint8_t** rows) {
    const int32_t first = std::max(top, y - k);
    const int32_t last = std::min(bottom, y + k);
    uint8_t* const* table = LockSourceRows(source, first, last - first + 1);
    if (table == nullptr)
        return false;
    for (int32_t i = -k; i <= k; ++i)
        rows[i + k] = table[std::clamp(y + i, first, last) - first];
    return true;
}

int CopyImageRows(CRasterImage* destination, const CRasterImage* source, int first, int count,
                  CProgressSink* progress) {
    for (int i = 0; i < count; ++i) {
        const uint8_t* from = LockSourceRow(source, first + i);
        if (from == nullptr)
            return static_cast<int>(ImageError(source));
        uint8_t* to = LockImageRow(destination, first + i, ROW_WRITE);
        if (to == nullptr)
            return static_cast<int>(destination->lastError);
        std::memcpy(to, from, static_cast<size_t>(source->rowBytes));
        destination->dirty = 1;
        if (progress != nullptr && progress->Step(0) == ERR_CANCELLED)
            return static_cast<int>(ERR_CANCELLED);
    }
    return 0;
}

namespace {

// Gives a resident-source filter the whole source in its window and puts the window back at
// the end of the call, whatever the outcome.
class ResidentWindow {
public:
    explicit ResidentWindow(const CRasterImage* source) : m_source(Unconst(source)) {}
    ~ResidentWindow() {
        // The source was only read: a window that cannot shrink back stays whole.
        if (m_savedRows > 0)
            (void)m_source->SetWindowRows(m_savedRows);
    }
    bool Enlarge() {
        if (m_source->storage == nullptr || m_source->windowCapacity >= m_source->rowCount)
            return true;
        m_savedRows = m_source->windowCapacity;
        return m_source->SetWindowRows(m_source->rowCount) != 0;
    }

private:
    CRasterImage* m_source;
    int32_t m_savedRows = 0;
};

} // namespace

int RunRowFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                 FilterRowFn routine, const void* params, CProgressSink* progress) {
    return RunRowFilterInBands(destination, source, flags, routine, &params, 1, progress);
}

int RunRowFilterInBands(CRasterImage* destination, const CRasterImage* source, int flags,
                        FilterRowFn routine, const void* const* params, int32_t records,
                        CProgressSink* progress, std::initializer_list<const CRasterImage*> read) {
    if (destination == nullptr || source == nullptr || routine == nullptr || params == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (source->pixelFormat == PIXEL_BILEVEL || source->pixelFormat == PIXEL_PALETTE)
        return static_cast<int>(ERR_UNSUPPORTED);
    const ImageSelection area = FilterArea(source);
    bool wholeImage = (flags & FILTER_WHOLE_IMAGE) != 0;
    if (wholeImage && area.x == 0 && area.y == 0 && area.width == source->width &&
        area.height == source->rowCount)
        wholeImage = false; // the plain path does the same work
    const int32_t width = (flags & FILTER_WHOLE_IMAGE) ? source->width : area.width;
    const int32_t height = (flags & FILTER_WHOLE_IMAGE) ? source->rowCount : area.height;

    destination->pixelFormat = source->pixelFormat;
    destination->bitsPerChannel = source->bitsPerChannel;
    destination->hasAlpha = source->hasAlpha;
    // A filter changes pixels, not the picture's size on paper: without the source's resolution
    // a blurred 72-dpi photograph would be saved as 0 dpi. The two-pass filters pass it on
    // through their temporary image.
    CopyResolution(destination, source);
    // Every row is written whole, filtered or copied, so the rows are not zeroed first. A call
    // that fails zeroes the rows after the last one done in row order, as a fresh image has
    // them: rows other bands did after it too, so that a cancel leaves what one thread leaves.
    if (!destination->CreateForFill(width, height))
        return static_cast<int>(destination->lastError);
    auto fail = [destination](int code, int32_t written) {
        ClearRowsFrom(destination, written);
        return code;
    };

    ResidentWindow resident(source);
    if ((flags & FILTER_RESIDENT_SOURCE) && !resident.Enlarge())
        return fail(static_cast<int>(ImageError(source)), 0);

    int32_t workers =
        BandWorkersFor(records, int64_t{area.width} * area.height, {destination, source});
    for (const CRasterImage* image : read)
        if (workers > 1 && !HoldsAllRows(image))
            workers = 1;
    // A resident window never moves, so one mark covers every row; a paged one is written
    // back and unmarked whenever it moves.
    if (workers > 1)
        destination->dirty = 1;

    // Destination row `row` from source row y, the pixels left and right of the selection
    // copied first when they are kept.
    const int32_t pixelBytes = BytesPerPixel(source);
    const int32_t left = wholeImage ? area.x * pixelBytes : 0;
    const int32_t right = (area.x + area.width) * pixelBytes;
    const int32_t end = source->width * pixelBytes;
    const bool sidesKept = wholeImage && (left > 0 || right < end);
    // The bytes past the pixels pad the row; the memory may still hold an earlier image.
    const int32_t used = width * pixelBytes;
    const size_t padding = static_cast<size_t>(std::max(destination->rowBytes - used, 0));
    auto filterRow = [&](int32_t row, int32_t y, int32_t worker) -> uint32_t {
        uint8_t* out = LockImageRow(destination, row, ROW_WRITE);
        if (out == nullptr)
            return destination->lastError;
        if (sidesKept) {
            const uint8_t* from = LockSourceRow(source, y);
            if (from == nullptr)
                return ImageError(source);
            CopyRowBytes(out, 0, from, 0, left);
            CopyRowBytes(out, right, from, right, end - right);
        }
        if (int code = routine(out + left, area.width, source, area.x, y, params[worker]))
            return static_cast<uint32_t>(code);
        if (padding > 0)
            std::memset(out + used, 0, padding);
        if (workers == 1)
            destination->dirty = 1;
        return 0;
    };

    RowProgress rows(progress, height);
    int32_t done = 0;
    if (!wholeImage) {
        const uint32_t code = RunRowsInBands(
            height, rows, StepPosition::Zero, workers,
            [&](int32_t i, int32_t worker) { return filterRow(i, area.y + i, worker); }, &done);
        return code == 0 ? 0 : fail(static_cast<int>(code), done);
    }

    destination->SetSelection(area);
    // A copy that fails leaves no count of its rows: the rows from its first one are zeroed.
    if (int code = CopyImageRows(destination, source, 0, area.y, progress))
        return fail(code, 0);
    if (uint32_t code = RunRowsInBands(
            area.height, rows, StepPosition::Zero, workers,
            [&](int32_t i, int32_t worker) { return filterRow(area.y + i, area.y + i, worker); },
            &done))
        return fail(static_cast<int>(code), area.y + done);
    const int32_t below = area.y + area.height;
    if (int code = CopyImageRows(destination, source, below, source->rowCount - below, progress))
        return fail(code, below);
    return 0;
}
