/*
 * Turns untrusted bytes of metafile records into things that can be drawn, and keeps track of the
 * drawing objects those records create. Field reads go through RecordBytes, whose bounds checks
 * the two bitmap readers build on; ReadBitmap16 writes a packed DIB that ReadPlayableDib accepts
 * when given no separate row pointer. Text is decoded one character at a time, so that per-byte
 * advances can follow the characters. MetafileObjects mirrors what the DC has selected, now and in
 * its saved states, which works only while selecting, saving and restoring go through it.
 */
#include "formats/ui/MetafileSupport.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

uint16_t RecordBytes::U16(uint64_t offset) const {
    if (!Has(offset, 2))
        return 0;
    // Little-endian: the bytes 34 12 read as 0x1234.
    return static_cast<uint16_t>(m_data[offset] | m_data[offset + 1] << 8);
}

uint32_t RecordBytes::U32(uint64_t offset) const {
    if (!Has(offset, 4))
        return 0;
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return static_cast<uint32_t>(m_data[offset]) | static_cast<uint32_t>(m_data[offset + 1]) << 8 |
           static_cast<uint32_t>(m_data[offset + 2]) << 16 |
           static_cast<uint32_t>(m_data[offset + 3]) << 24;
}

float RecordBytes::F32(uint64_t offset) const {
    // A field outside the record arrives as zero bits and so becomes 0.0. Other bit patterns pass
    // through unchecked, NaN and infinity among them.
    const uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int ClampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Checking two opposite corners is enough, whichever way a negative width or height runs. With x
// at 2^30 - 10 and a width of 20 the far edge lies 10 past the limit, so the answer is false; an
// edge exactly at 2^30 still passes.
bool SourceRectFits(int64_t x, int64_t y, int64_t width, int64_t height) {
    constexpr int64_t kReach = int64_t{1} << 30;
    for (int64_t v : {x, y, x + width, y + height})
        if (v < -kReach || v > kReach)
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// DIBs

int32_t PlayableDib::Height() const {
    // A negative height marks rows stored from the top. Negating it cannot overflow for a DIB that
    // ReadPlayableDib filled, as that bounds the height to 32767.
    const int32_t h = Info()->bmiHeader.biHeight;
    return h < 0 ? -h : h;
}

// Builds a fresh header in info and writes to dib only after the last check, so a false return
// leaves dib as it was. The rows are not copied: dib->bits points into the caller's bytes, which
// must outlive it.
bool ReadPlayableDib(const uint8_t* header, uint64_t headerBytes, const uint8_t* bits,
                     uint64_t bitsBytes, UINT usage, PlayableDib* dib) {
    const RecordBytes h(header, headerBytes);
    if (header == nullptr || !h.Has(0, 4) || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS))
        return false;
    const uint32_t size = h.U32(0);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(BITMAPINFOHEADER);
    info.biPlanes = 1;
    uint64_t tableEntrySize = usage == DIB_PAL_COLORS ? 2 : 4;
    if (size == sizeof(BITMAPCOREHEADER)) {
        if (!h.Has(0, 12))
            return false;
        // This header's sides are unsigned 16-bit values, so the rows run from the bottom up. It
        // has no count of colours either; biClrUsed stays 0, which below means a full table.
        info.biWidth = h.U16(4);
        info.biHeight = h.U16(6);
        info.biBitCount = h.U16(10);
        info.biCompression = BI_RGB;
        if (usage == DIB_RGB_COLORS)
            tableEntrySize = 3; // RGBTRIPLEs
    } else if (size == 40 || size == 108 || size == 124) {
        if (!h.Has(0, size))
            return false;
        info.biWidth = h.I32(4);
        info.biHeight = h.I32(8);
        info.biBitCount = h.U16(14);
        info.biCompression = h.U32(16);
        info.biClrUsed = h.U32(32);
    } else {
        return false;
    }
    const int64_t width = info.biWidth;
    // Widened before the negation, because the lowest 32-bit height has no positive counterpart in
    // 32 bits.
    const int64_t height = info.biHeight < 0 ? -int64_t{info.biHeight} : info.biHeight;
    const uint32_t bitCount = info.biBitCount;
    if (width < 1 || width > 32767 || height < 1 || height > 32767)
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        return false;
    const bool bitFields = info.biCompression == BI_BITFIELDS;
    // Run-length and other packed forms are refused, as the row size below is worked out from
    // width and depth alone.
    if (info.biCompression != BI_RGB && !(bitFields && (bitCount == 16 || bitCount == 32)))
        return false;
    if (bitCount > 8 && usage == DIB_PAL_COLORS)
        usage = DIB_RGB_COLORS; // no table to take indexes from
    // The masks follow a 40-byte header and lie inside the larger ones.
    uint64_t offset = size;
    uint32_t masks[3] = {0, 0, 0};
    if (bitFields) {
        // The masks sit at byte 40 in either case, but only after a 40-byte header do they push
        // the colour table 12 bytes further on.
        if (!h.Has(40, 12))
            return false;
        for (int i = 0; i < 3; ++i)
            masks[i] = h.U32(40 + 4 * static_cast<uint64_t>(i));
        if (size == 40)
            offset += 12;
    }
    // Colours the file holds, and the full table the drawing may index.
    const uint64_t entries = bitCount <= 8 ? uint64_t{1} << bitCount : 0;
    // For 4 bits a biClrUsed of 0 means all 16 colours, 5 means five, and 17 is refused below.
    // Above 8 bits a table is only a hint: its size counts towards where the rows start, but its
    // colours are not copied.
    uint64_t given = bitCount <= 8 ? (info.biClrUsed != 0 ? info.biClrUsed : entries)
                                   : (size == 12 ? 0 : info.biClrUsed);
    if (bitCount <= 8 && given > entries)
        return false;
    if (!h.HasArray(offset, given, tableEntrySize))
        return false;
    const uint64_t tableBytes = given * tableEntrySize;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, and (120 + 31) / 32 * 4 gives
    // 16. With both sides at most 32767 the products stay far within 64 bits.
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    const uint64_t rowBytes = stride * static_cast<uint64_t>(height);
    if (bits == nullptr) {
        if (!h.Has(offset + tableBytes, rowBytes))
            return false;
        bits = header + offset + tableBytes;
    } else if (bitsBytes < rowBytes) {
        return false;
    }
    info.biClrUsed = bitCount <= 8 ? static_cast<DWORD>(entries) : 0;
    const size_t outEntrySize = usage == DIB_PAL_COLORS ? 2 : 4;
    // The zero fill matters: entries the file left out stay black, or palette index 0, so a pixel
    // with a high index still finds an entry.
    dib->info.assign(sizeof info + (bitFields ? 12 : 0) + entries * outEntrySize, 0);
    std::memcpy(dib->info.data(), &info, sizeof info);
    uint8_t* out = dib->info.data() + sizeof info;
    if (bitFields) {
        std::memcpy(out, masks, sizeof masks);
        out += sizeof masks;
    }
    for (uint64_t i = 0; i < given && bitCount <= 8; ++i) {
        const uint8_t* entry = header + offset + i * tableEntrySize;
        // Three-byte colours widen to four, the last byte staying 0 from the fill.
        if (tableEntrySize == 3)
            std::memcpy(out + 4 * i, entry, 3);
        else
            std::memcpy(out + outEntrySize * i, entry, outEntrySize);
    }
    dib->bits = bits;
    dib->usage = usage;
    return true;
}

// Copies row by row because the two layouts pad differently: the record states its own row length,
// while a DIB's rows end on 4 bytes. packedDib is touched only once everything has been checked.
bool ReadBitmap16(const RecordBytes& record, uint64_t offset, uint64_t bitsOffset,
                  std::vector<uint8_t>* packedDib) {
    if (!record.Has(offset, 10))
        return false;
    const int64_t width = record.I16(offset + 2), height = record.I16(offset + 4);
    const int64_t widthBytes = record.I16(offset + 6);
    const int planes = record.U8(offset + 8), bitsPixel = record.U8(offset + 9);
    // A row length shorter than its pixels is refused, so the copy below never runs past a row.
    if (width < 1 || height < 1 || planes != 1 || (bitsPixel != 1 && bitsPixel != 24) ||
        widthBytes < (width * bitsPixel + 7) / 8)
        return false;
    const uint64_t rows = bitsOffset;
    if (!record.HasArray(rows, static_cast<uint64_t>(height), static_cast<uint64_t>(widthBytes)))
        return false;
    // A 1-bit row of 20 pixels has 3 bytes to copy and a stride of 4; the spare byte stays 0.
    const int64_t stride = (width * bitsPixel + 31) / 32 * 4;
    const int64_t colors = bitsPixel == 1 ? 2 : 0;
    packedDib->assign(static_cast<size_t>(40 + 4 * colors + stride * height), 0);
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = static_cast<LONG>(width);
    info.biHeight = static_cast<LONG>(-height); // top-down, as the rows lie
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(bitsPixel);
    info.biClrUsed = static_cast<DWORD>(colors);
    std::memcpy(packedDib->data(), &info, sizeof info);
    if (bitsPixel == 1) {
        // Entry 0, at byte 40, stays black from the fill and entry 1 is white, so set bits show
        // white.
        const uint8_t white[4] = {255, 255, 255, 0};
        std::memcpy(packedDib->data() + 44, white, 4);
    }
    uint8_t* out = packedDib->data() + 40 + 4 * colors;
    const int64_t copy = (width * bitsPixel + 7) / 8;
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(out + y * stride, record.At(rows + static_cast<uint64_t>(y * widthBytes)),
                    static_cast<size_t>(copy));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of the set is Latin-1 (unassigned bytes stay as
// their C1 controls, as Windows maps them).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The names are those iconv_open takes. Null sends DecodeAnsiText to its built-in Windows-1252
// table.
const char* CodePageOf(uint8_t charset) {
    switch (charset) {
    case 77:
        return "MACINTOSH";
    case 128:
        return "CP932";
    case 129:
        return "CP949";
    case 130:
        return "JOHAB";
    case 134:
        return "CP936";
    case 136:
        return "CP950";
    case 161:
        return "CP1253";
    case 162:
        return "CP1254";
    case 163:
        return "CP1258";
    case 177:
        return "CP1255";
    case 178:
        return "CP1256";
    case 186:
        return "CP1257";
    case 204:
        return "CP1251";
    case 222:
        return "CP874";
    case 238:
        return "CP1250";
    case 255:
        return "CP437";
    }
    return nullptr; // ANSI, default, symbol and unknown sets: Windows-1252
}

// One character of at most two bytes through iconv: its UTF-16 units, and how many bytes it
// took (0 when the bytes make none).
size_t DecodeOne(iconv_t converter, const uint8_t* bytes, size_t available, char16_t* units,
                 size_t* unitCount) {
    // Tries one byte, and adds the second only when iconv reports an incomplete sequence (EINVAL).
    // In CP932 the byte 0x82 alone is incomplete, and 0x82 0xA0 gives one unit, U+3042. A lead
    // byte at the very end of the text runs out of bytes and returns 0.
    for (size_t take = 1; take <= std::min<size_t>(available, 2); ++take) {
        // Puts the converter back in its initial state, so that nothing from an earlier attempt or
        // character affects this one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char in[2];
        std::memcpy(in, bytes, take);
        char* inPointer = in;
        size_t inLeft = take;
        // Room for four UTF-16 units, as many as the caller's array holds.
        char out[8];
        char* outPointer = out;
        size_t outLeft = sizeof out;
        if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) !=
                static_cast<size_t>(-1) &&
            inLeft == 0) {
            *unitCount = (sizeof out - outLeft) / 2;
            std::memcpy(units, out, *unitCount * 2);
            return take;
        }
        if (errno != EINVAL)
            break; // not the start of a longer sequence
    }
    return 0;
}

} // namespace

// Rebuilds the advances alongside the text, since the units may be fewer or more than the bytes: a
// two-byte character with advances 7 and 7 becomes one unit with 14.
std::u16string DecodeAnsiText(const uint8_t* bytes, size_t count, uint8_t charset,
                              std::vector<int>* advances) {
    std::u16string text;
    std::vector<int> perUnit;
    const char* codePage = CodePageOf(charset);
    // Naming the byte order keeps iconv from putting a byte order mark before the text. If the set
    // cannot be opened, the text falls back to Windows-1252.
    iconv_t converter =
        codePage != nullptr ? iconv_open("UTF-16LE", codePage) : reinterpret_cast<iconv_t>(-1);
    const bool viaIconv = converter != reinterpret_cast<iconv_t>(-1);
    for (size_t i = 0; i < count;) {
        char16_t units[4] = {0, 0, 0, 0};
        size_t unitCount = 1;
        size_t taken = 1;
        if (viaIconv) {
            taken = DecodeOne(converter, bytes + i, count - i, units, &unitCount);
            if (taken == 0) {
                // An undecodable byte becomes a question mark and uses up just that byte, so the
                // loop moves on and can pick up again at the next one.
                units[0] = u'?';
                unitCount = 1;
                taken = 1;
            }
        } else {
            const uint8_t b = bytes[i];
            units[0] = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
        }
        int advance = 0;
        // A list shorter than the text is allowed; bytes past its end add nothing.
        if (advances != nullptr)
            for (size_t k = 0; k < taken && i + k < advances->size(); ++k)
                advance += (*advances)[i + k];
        for (size_t u = 0; u < unitCount; ++u) {
            text.push_back(units[u]);
            perUnit.push_back(u == 0 ? advance : 0);
        }
        i += taken;
    }
    if (viaIconv)
        iconv_close(converter);
    if (advances != nullptr)
        *advances = std::move(perUnit);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Objects

HGDIOBJ MakeStandInObject(DWORD kind) {
    switch (kind) {
    case OBJ_PEN:
        return CreatePen(PS_NULL, 0, 0);
    case OBJ_BRUSH: {
        const LOGBRUSH hollow = {BS_NULL, 0, 0};
        return CreateBrushIndirect(&hollow);
    }
    case OBJ_FONT: {
        const LOGFONT font{};
        return CreateFontIndirect(&font);
    }
    case OBJ_PAL: {
        const LOGPALETTE palette = {0x300, 1, {{0, 0, 0, 0}}};
        return CreatePalette(&palette);
    }
    }
    // OBJ_REGION ends here, and so does a kind not listed above.
    return CreateRectRgn(0, 0, 0, 0);
}

// The DC must outlive the table, whose destructor still selects into it. Until the first Select,
// m_current is all null: the objects the DC started with are not tracked.
MetafileObjects::MetafileObjects(HDC dc, size_t slots) : m_dc(dc), m_slots(slots) {}

MetafileObjects::~MetafileObjects() {
    // The DC lets go of everything first, so that no object is deleted while it holds it.
    SelectObject(m_dc, GetStockObject(BLACK_PEN));
    SelectObject(m_dc, GetStockObject(WHITE_BRUSH));
    SelectObject(m_dc, GetStockObject(DEFAULT_GUI_FONT));
    SelectPalette(m_dc, nullptr, FALSE);
    // The objects of the slots and the waiting ones go with the members.
}

// Takes ownership at once, so the object is deleted on failure too. A null object returns true yet
// leaves the slot free, which would shift the numbering of later objects.
bool MetafileObjects::Add(HGDIOBJ object) {
    GdiObjectPtr owned(object);
    auto free = std::find(m_slots.begin(), m_slots.end(), nullptr);
    if (free == m_slots.end())
        return false;
    *free = std::move(owned);
    return true;
}

bool MetafileObjects::Put(size_t index, HGDIOBJ object) {
    GdiObjectPtr owned(object);
    if (index >= m_slots.size())
        return false;
    // Goes through Delete rather than plain assignment, which would destroy the old object even
    // while the DC has it selected.
    Delete(index);
    m_slots[index] = std::move(owned);
    return true;
}

void MetafileObjects::Delete(size_t index) {
    if (index >= m_slots.size() || m_slots[index] == nullptr)
        return;
    Release(std::move(m_slots[index]));
}

bool MetafileObjects::Selected(HGDIOBJ object) const {
    auto holds = [object](const Selection& s) {
        return s.pen == object || s.brush == object || s.font == object || s.palette == object;
    };
    // Saved states count too, because a later Restore can bring their objects back into the DC.
    return holds(m_current) || std::any_of(m_saved.begin(), m_saved.end(), holds);
}

void MetafileObjects::Release(GdiObjectPtr object) {
    // An object the DC still holds waits; any other goes when object does.
    if (Selected(object.get()))
        m_waiting.push_back(std::move(object));
}

void MetafileObjects::Sweep() {
    // Moves the objects still held to the front; erasing the rest deletes them. Call this only
    // after both the DC and the selection record have changed.
    auto keep = std::stable_partition(
        m_waiting.begin(), m_waiting.end(),
        [this](const GdiObjectPtr& object) { return Selected(object.get()); });
    m_waiting.erase(keep, m_waiting.end());
}

// Records the new object, selects it into the DC, and sweeps last: the object it replaces may be
// waiting for deletion, and must not go while the DC still has it. Null, as from a free slot,
// changes nothing.
void MetafileObjects::Select(HGDIOBJ object) {
    if (object == nullptr)
        return;
    switch (GetObjectType(object)) {
    case OBJ_PEN:
        m_current.pen = object;
        break;
    case OBJ_BRUSH:
        m_current.brush = object;
        break;
    case OBJ_FONT:
        m_current.font = object;
        break;
    case OBJ_PAL:
        m_current.palette = object;
        SelectPalette(m_dc, object, FALSE);
        Sweep();
        return;
    case OBJ_REGION:
        // A region is copied into the clip, not held.
        SelectClipRgn(m_dc, object);
        return;
    default:
        return;
    }
    SelectObject(m_dc, object);
    Sweep();
}

void MetafileObjects::Save() {
    // Recorded only when the DC really saved, so that m_saved and the DC's own stack keep the same
    // depth.
    if (SaveDC(m_dc) != 0)
        m_saved.push_back(m_current);
}

void MetafileObjects::Restore(int saved) {
    const int depth = static_cast<int>(m_saved.size());
    // A negative number counts back from the newest state and a positive one is a level from 1: at
    // depth 3, -1 is level 3 and -3 is level 1. Zero and levels out of range are ignored, without
    // touching the DC.
    const int level = saved < 0 ? depth + saved + 1 : saved;
    if (level < 1 || level > depth || !RestoreDC(m_dc, level))
        return;
    m_current = m_saved[static_cast<size_t>(level - 1)];
    // The restored state and those above it are dropped, as RestoreDC does: going back to level 2
    // of 3 leaves one. Objects that only those states held can then be deleted by the sweep.
    m_saved.resize(static_cast<size_t>(level - 1));
    Sweep();
}
