// What the WMF and EMF players share: reading record fields within their record, DIBs taken out
// of records and made whole for drawing, 8-bit text decoded by its font's character set, the
// table of drawing objects a metafile creates, and the bounds on what one playback may do.
#pragma once

#include "platform/framework/WinGdi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A record's bytes. Every read is checked against the record: a field that does not lie wholly
// inside it reads as 0, and Has() says beforehand whether it does (offsets and counts in 64 bits).
class RecordBytes {
public:
    RecordBytes(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const { return m_size; }
    bool Has(uint64_t offset, uint64_t count) const {
        return offset <= m_size && count <= m_size - offset;
    }
    // count items of itemSize bytes each at offset.
    bool HasArray(uint64_t offset, uint64_t count, uint64_t itemSize) const {
        return itemSize == 0 || (count <= UINT64_MAX / itemSize && Has(offset, count * itemSize));
    }
    const uint8_t* At(uint64_t offset) const { return m_data + offset; }
    uint8_t U8(uint64_t offset) const { return Has(offset, 1) ? m_data[offset] : 0; }
    uint16_t U16(uint64_t offset) const;
    int16_t I16(uint64_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(uint64_t offset) const;
    int32_t I32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }
    float F32(uint64_t offset) const;

private:
    const uint8_t* m_data;
    uint64_t m_size;
};

// A DIB out of a record, checked and made whole: a 40-byte header, the three masks of
// BI_BITFIELDS, a colour table with an entry for every index the depth can hold (RGBQUADs, or
// palette indexes for DIB_PAL_COLORS), then the rows (still in the record).
struct PlayableDib {
    std::vector<uint8_t> info;
    const uint8_t* bits = nullptr;
    UINT usage = DIB_RGB_COLORS;
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    int32_t Width() const { return Info()->bmiHeader.biWidth; }
    int32_t Height() const;
};

// Checks a DIB whose header starts at header (headerBytes available there) and whose rows start
// at bits (bitsBytes available): a 12-, 40-, 108- or 124-byte header, 1 to 32 bits uncompressed
// or with bit fields, 1 to 32767 pixels a side, and every row there. False when anything does
// not fit. With bits null the rows follow the header and its colour table in the same bytes.
[[nodiscard]] bool ReadPlayableDib(const uint8_t* header, uint64_t headerBytes, const uint8_t* bits,
                                   uint64_t bitsBytes, UINT usage, PlayableDib* dib);

// A Windows 3 device-dependent bitmap of a WMF record (type, width, height, row bytes, planes and
// bits per pixel at offset; its rows from the top at bitsOffset) as a packed DIB: one plane of
// 1 or 24 bits. False otherwise.
[[nodiscard]] bool ReadBitmap16(const RecordBytes& record, uint64_t offset, uint64_t bitsOffset,
                                std::vector<uint8_t>* packedDib);

// 8-bit text decoded by the font's character set (Windows-1252 for ANSI and the default set;
// the other sets through iconv), with the advances given per byte turned into advances per
// UTF-16 unit (a character of two bytes advances by both; a character of two units takes its
// advance on the first). advances may be null.
std::u16string DecodeAnsiText(const uint8_t* bytes, size_t count, uint8_t charset,
                              std::vector<int>* advances);

// What stands in the slot of an object a record names but could not make, so that the indexes
// after it keep their meaning: an object of the kind (OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_PAL or
// OBJ_REGION) that draws nothing of its own where it is selected: a null pen, a hollow brush, the
// default font, a palette of one black entry, an empty region.
HGDIOBJ MakeStandInObject(DWORD kind);

// The objects a metafile creates, in slots: the first free one for WMF, the slot named for EMF.
// An object still selected into the DC, now or in a state SaveDC keeps, is not deleted until it
// no longer is (the DC holds it by address); every object goes with the table.
class MetafileObjects {
public:
    MetafileObjects(HDC dc, size_t slots);
    ~MetafileObjects();
    MetafileObjects(const MetafileObjects&) = delete;
    MetafileObjects& operator=(const MetafileObjects&) = delete;

    size_t Slots() const { return m_slots.size(); }
    // The object in a slot, or null for a free or absent slot.
    HGDIOBJ At(size_t index) const {
        return index < m_slots.size() ? m_slots[index].get() : nullptr;
    }
    // Puts the object in the first free slot; false (the object deleted) when none is free.
    [[nodiscard]] bool Add(HGDIOBJ object);
    // Puts the object in the slot, the slot's object deleted first; false (the object deleted)
    // for a slot outside the table.
    [[nodiscard]] bool Put(size_t index, HGDIOBJ object);
    void Delete(size_t index);
    // Selects an object into the DC, keeping account of what is selected.
    void Select(HGDIOBJ object);
    // SaveDC and RestoreDC through the table, so that it knows the states the DC keeps.
    void Save();
    void Restore(int saved);
    size_t SaveDepth() const { return m_saved.size(); }
    // What is selected now.
    HGDIOBJ CurrentFont() const { return m_current.font; }
    HGDIOBJ CurrentPalette() const { return m_current.palette; }

private:
    struct Selection {
        HGDIOBJ pen = nullptr;
        HGDIOBJ brush = nullptr;
        HGDIOBJ font = nullptr;
        HGDIOBJ palette = nullptr;
    };
    bool Selected(HGDIOBJ object) const;
    void Release(GdiObjectPtr object);
    void Sweep();

    HDC m_dc;
    std::vector<GdiObjectPtr> m_slots;
    Selection m_current;
    std::vector<Selection> m_saved;
    std::vector<GdiObjectPtr> m_waiting; // deleted by the metafile, still held by the DC
};

// The bounds of one playback: at most this many records, and drawing that covers at most the
// area of this many output bitmaps.
constexpr int64_t kMaxPlayedRecords = 5000000;
constexpr int64_t kMaxPaintedBitmaps = 1000;
// SaveDC nests at most this deep.
constexpr size_t kMaxSaveDepth = 1000;

class PlaybackBudget {
public:
    PlaybackBudget(HDC dc, int64_t width, int64_t height)
        : m_dc(dc), m_paintLimit(kMaxPaintedBitmaps * width * height) {}
    // Counts a record about to play; false once either bound is passed.
    bool Next() { return ++m_records <= kMaxPlayedRecords && Painted() <= m_paintLimit; }
    // Counts pixels a record shades in memory before they reach the DC, beyond what the DC counts
    // as it draws; false once the bound is passed.
    bool Shade(int64_t pixels) {
        m_shaded += pixels;
        return Painted() <= m_paintLimit;
    }

private:
    int64_t Painted() const { return GetDCPaintedPixels(m_dc) + m_shaded; }

    HDC m_dc;
    int64_t m_paintLimit;
    int64_t m_records = 0;
    int64_t m_shaded = 0;
};

// Clamps a 64-bit value into int.
int ClampToInt(int64_t value);

// Whether a rectangle of a DIB to be drawn from (width and height may be negative) lies within
// 2^30 of the origin on both axes. No picture reaches that far, and the drawing layer builds the
// source's rectangle in 32 bits: one beyond it is not drawn at all.
bool SourceRectFits(int64_t x, int64_t y, int64_t width, int64_t height);
