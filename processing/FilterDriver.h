// What the neighbourhood filters share: their calling shape, the row routine shape, the
// eight-slot table by pixel layout and the row driver that creates the destination, keeps the
// area outside the selection, hands each row to the routine and reports progress.
#pragma once

#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "processing/ImageFunctions.h"
#include "processing/ImageOperation.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>

// The destination gets the source's full size; only the selection is filtered, the rest copied.
constexpr int FILTER_WHOLE_IMAGE = 1;
// All source rows are held in memory for the call (routines that read rows at random).
constexpr int FILTER_RESIDENT_SOURCE = 2;

// Writes count pixels in the source's layout for source row y, columns x .. x + count - 1,
// fetching the source rows it needs itself. 0 or the source's error.
typedef int (*FilterRowFn)(void* out, int count, const CRasterImage* source, int x, int y,
                           const void* params);

// Slots: 1 for alpha + 2 for 16-bit samples + 4 for a three-channel format; the 16-bit slots
// stay empty in every filter.
using FilterTable = RowKernelTable<FilterRowFn, 8>;

// The slot of the source's layout in an eight-slot filter table: grey, or the three-channel
// formats (PIXEL_RGB alone when rgbOnly); -1 for any other layout.
int32_t FilterSlot(const CRasterImage* source, bool rgbOnly);

// The row routine of the source's layout: grey, or the three-channel formats (PIXEL_RGB alone
// when rgbOnly); null for any other layout or an empty slot.
FilterRowFn FindFilterRoutine(const FilterTable& table, const CRasterImage* source, bool rgbOnly);

// The last step of every filter. 0 or an error code.
[[nodiscard]] int RunRowFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                               FilterRowFn routine, const void* params, CProgressSink* progress);

// The last step of a filter whose rows may run at once on several threads: each row is a
// function of the source (and of the images in `read`) alone, never of another output row or of
// the order rows are done in. The routine is handed params[worker], one record for each of
// `records` workers, so that rows running at once never share a work buffer. The rows run in
// bands where the destination, the source and every image in `read` hold all their rows, else
// one after the other as RunRowFilter runs them. 0 or an error code.
[[nodiscard]] int RunRowFilterInBands(CRasterImage* destination, const CRasterImage* source,
                                      int flags, FilterRowFn routine, const void* const* params,
                                      int32_t records, CProgressSink* progress,
                                      std::initializer_list<const CRasterImage*> read = {});

// The records a banded filter hands its row routine, one for each worker: records of their own
// where the routine writes work buffers, or one record that all share where it only reads.
template <typename Record> class WorkerRecords {
public:
    // count default records of their own; false without memory.
    [[nodiscard]] bool Make(int32_t count) {
        m_own.reset(new (std::nothrow) Record[static_cast<size_t>(count)]);
        return m_own != nullptr && Fill(m_own.get(), 1, count);
    }
    // count entries for one record; false without memory.
    [[nodiscard]] bool Share(const Record* record, int32_t count) { return Fill(record, 0, count); }

    Record& operator[](int32_t worker) { return m_own[static_cast<size_t>(worker)]; }
    int32_t Count() const { return m_count; }
    const void* const* Table() const { return m_table.get(); }

private:
    [[nodiscard]] bool Fill(const Record* first, size_t step, int32_t count) {
        m_table.reset(new (std::nothrow) const void*[static_cast<size_t>(count)]);
        if (m_table == nullptr)
            return false;
        for (int32_t i = 0; i < count; ++i)
            m_table[static_cast<size_t>(i)] = first + step * static_cast<size_t>(i);
        m_count = count;
        return true;
    }

    std::unique_ptr<Record[]> m_own;
    std::unique_ptr<const void*[]> m_table;
    int32_t m_count = 0;
};

// Copies count whole rows from first between two images of one layout and width. 0 or an error.
[[nodiscard]] int CopyImageRows(CRasterImage* destination, const CRasterImage* source, int first,
                                int count, CProgressSink* progress);

// The rectangle a filter works on: the source's selection, or the whole source without one.
ImageSelection FilterArea(const CRasterImage* source);

// The rows y - k .. y + k of a neighbourhood, each clamped into rows top .. bottom, locked in one
// call (the rows in the window are consecutive, so a clamped row is the same table entry).
// Null with the source's error when the window cannot hold them.
[[nodiscard]] bool LockNeighbourRows(const CRasterImage* source, int32_t y, int32_t k, int32_t top,
                                     int32_t bottom, const uint8_t** rows);

// The level of an 8-bit pixel: a grey level (C = 1), or the luminance of blue, green, red.
template <int C> int32_t PixelLevel(const uint8_t* p) {
    if constexpr (C == 1)
        return p[0];
    else
        return Luminance(p[2], p[1], p[0]);
}
