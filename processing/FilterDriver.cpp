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
        if (m_savedRows > 0)
            m_source->SetWindowRows(m_savedRows);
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
    if (destination == nullptr || source == nullptr || routine == nullptr)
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
    if (!destination->Create(width, height))
        return static_cast<int>(destination->lastError);

    ResidentWindow resident(source);
    if ((flags & FILTER_RESIDENT_SOURCE) && !resident.Enlarge())
        return static_cast<int>(ImageError(source));

    RowProgress rows(progress, height);
    auto filterRow = [&](uint8_t* out, int32_t y) -> uint32_t {
        if (int code = routine(out, area.width, source, area.x, y, params))
            return static_cast<uint32_t>(code);
        destination->dirty = 1;
        return rows.Step(0);
    };

    if (!wholeImage) {
        for (int32_t i = 0; i < height; ++i) {
            uint8_t* out = LockImageRow(destination, i, ROW_WRITE);
            if (out == nullptr)
                return static_cast<int>(destination->lastError);
            if (uint32_t code = filterRow(out, area.y + i))
                return static_cast<int>(code);
        }
        return 0;
    }

    destination->SetSelection(area);
    if (int code = CopyImageRows(destination, source, 0, area.y, progress))
        return code;
    const int32_t pixelBytes = BytesPerPixel(source);
    const int32_t left = area.x * pixelBytes;
    const int32_t right = (area.x + area.width) * pixelBytes;
    const int32_t end = source->width * pixelBytes;
    const bool sidesKept = left > 0 || right < end;
    for (int32_t y = area.y; y < area.y + area.height; ++y) {
        uint8_t* out = LockImageRow(destination, y, ROW_WRITE);
        if (out == nullptr)
            return static_cast<int>(destination->lastError);
        if (sidesKept) {
            const uint8_t* from = LockSourceRow(source, y);
            if (from == nullptr)
                return static_cast<int>(ImageError(source));
            CopyRowBytes(out, 0, from, 0, left);
            CopyRowBytes(out, right, from, right, end - right);
        }
        if (uint32_t code = filterRow(out + left, y))
            return static_cast<int>(code);
    }
    const int32_t below = area.y + area.height;
    return CopyImageRows(destination, source, below, source->rowCount - below, progress);
}
