/*
 * Splits a metafile held in memory into records and plays them on a DC. MakeWmf finds where the
 * records lie; EnumWmf then hands them in order to a callback together with one WmfPlayback, and
 * the callback decides whether to call Play on them. Play looks the function up in a table, checks
 * that the fixed parameters are there, and then either makes an object for the object table or
 * runs the handler of the function's family. Later records name objects by their slot and draw
 * with the state earlier ones left in the DC, so playing records out of order changes the picture.
 */
#include "formats/ui/WmfPlayer.h"

#include "core/ErrorCodes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

// The record functions the player plays. Parameters are 16-bit words, coordinates signed, and
// most records list them last first (a rectangle's bottom, right, top, left).
enum : uint16_t {
    // The high byte is often the number of parameter words, as in 0x041B with four, and PlayBlit
    // relies on that to recognise records without a bitmap. KindOf indexes its table by the low
    // byte.
    kWmfSetBkColor = 0x0201,
    kWmfSetBkMode = 0x0102,
    kWmfSetRop2 = 0x0104,
    kWmfSetRelAbs = 0x0105,
    kWmfSetPolyFillMode = 0x0106,
    kWmfSetStretchBltMode = 0x0107,
    kWmfSetTextCharExtra = 0x0108,
    kWmfSetTextColor = 0x0209,
    kWmfSetTextJustification = 0x020A,
    kWmfSetWindowOrg = 0x020B,
    kWmfSetWindowExt = 0x020C,
    kWmfOffsetWindowOrg = 0x020F,
    kWmfScaleWindowExt = 0x0410,
    kWmfLineTo = 0x0213,
    kWmfMoveTo = 0x0214,
    kWmfExcludeClipRect = 0x0415,
    kWmfIntersectClipRect = 0x0416,
    kWmfArc = 0x0817,
    kWmfEllipse = 0x0418,
    kWmfFloodFill = 0x0419,
    kWmfPie = 0x081A,
    kWmfRectangle = 0x041B,
    kWmfRoundRect = 0x061C,
    kWmfPatBlt = 0x061D,
    kWmfSaveDc = 0x001E,
    kWmfSetPixel = 0x041F,
    kWmfOffsetClipRgn = 0x0220,
    kWmfTextOut = 0x0521,
    kWmfBitBlt = 0x0922,
    kWmfStretchBlt = 0x0B23,
    kWmfPolygon = 0x0324,
    kWmfPolyline = 0x0325,
    kWmfRestoreDc = 0x0127,
    kWmfFillRegion = 0x0228,
    kWmfFrameRegion = 0x0429,
    kWmfInvertRegion = 0x012A,
    kWmfPaintRegion = 0x012B,
    kWmfSelectClipRegion = 0x012C,
    kWmfSelectObject = 0x012D,
    kWmfSetTextAlign = 0x012E,
    kWmfChord = 0x0830,
    kWmfSetMapperFlags = 0x0231,
    kWmfExtTextOut = 0x0A32,
    kWmfSetDibToDev = 0x0D33,
    kWmfSelectPalette = 0x0234,
    kWmfRealizePalette = 0x0035,
    kWmfAnimatePalette = 0x0436,
    kWmfSetPalEntries = 0x0037,
    kWmfPolyPolygon = 0x0538,
    kWmfResizePalette = 0x0139,
    kWmfDibBitBlt = 0x0940,
    kWmfDibStretchBlt = 0x0B41,
    kWmfDibCreatePatternBrush = 0x0142,
    kWmfStretchDib = 0x0F43,
    kWmfExtFloodFill = 0x0548,
    kWmfDeleteObject = 0x01F0,
    kWmfCreatePalette = 0x00F7,
    kWmfCreatePatternBrush = 0x01F9,
    kWmfCreatePenIndirect = 0x02FA,
    kWmfCreateFontIndirect = 0x02FB,
    kWmfCreateBrushIndirect = 0x02FC,
    kWmfCreateRegion = 0x06FF,
};

// A rectangle listed bottom, right, top, left from word `at`.
RECT ReversedRect(const RecordBytes& p, uint64_t at) {
    // Words 10, 20, 3, 4 give left 4, top 3, right 20, bottom 10. Nothing is checked here: the
    // eight bytes are covered by the minimum word counts in kRows.
    return RECT{p.I16(at + 6), p.I16(at + 4), p.I16(at + 2), p.I16(at)};
}

// A checked DIB whose bytes run from offset to the record's end.
bool RecordDib(const RecordBytes& p, uint64_t offset, UINT usage, PlayableDib* dib) {
    // The zero-length check comes first because the subtraction below is unsigned: an offset past
    // the end would wrap to a huge length.
    return p.Has(offset, 0) &&
           ReadPlayableDib(p.At(offset), p.Size() - offset, nullptr, 0, usage, dib);
}

// Points of 16-bit x, y pairs.
std::vector<POINT> ReadPoints(const RecordBytes& p, uint64_t offset, uint64_t count) {
    // The caller must already have checked that count points of four bytes fit at offset, both for
    // the reads and to keep a false count from sizing the vector.
    std::vector<POINT> points(count);
    for (uint64_t i = 0; i < count; ++i)
        points[i] = POINT{p.I16(offset + 4 * i), p.I16(offset + 4 * i + 2)};
    return points;
}

// The face name of a font record: up to 32 bytes, in Windows-1252, as UTF-8.
void CopyFaceName(const RecordBytes& p, uint64_t offset, LOGFONT* font) {
    // Zero when the record ends at or before the name, which the nine-word minimum for fonts
    // allows; the face name then comes out empty.
    const uint64_t available = p.Size() > offset ? std::min<uint64_t>(p.Size() - offset, 32) : 0;
    const uint8_t* bytes = p.At(offset);
    // The name ends at its first zero byte, or with the available bytes when it has no terminator.
    const size_t length =
        available == 0 ? 0 : static_cast<size_t>(std::find(bytes, bytes + available, 0) - bytes);
    const std::u16string name = DecodeAnsiText(bytes, length, ANSI_CHARSET, nullptr);
    std::string utf8;
    // Encodes by hand in one to three bytes: U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
    // Windows-1252 has no characters beyond 16 bits, so no four-byte form is needed.
    for (char16_t c : name) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // One byte of the array is kept for the terminator, which the copy below takes along from
    // c_str().
    utf8.resize(std::min<size_t>(utf8.size(), sizeof font->lfFaceName - 1));
    std::memcpy(font->lfFaceName, utf8.c_str(), utf8.size() + 1);
}

// The rectangles of a region object: its scans, each a count of x values, the scan's top and
// bottom, the x pairs, and the count again.
HRGN MakeRegion(const RecordBytes& p) {
    // The eleven-word minimum in kRows covers the fixed part, bytes 0 to 21, so this read needs no
    // check; the scans start right after it.
    const uint64_t scans = p.U16(10);
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER));
    std::vector<RECT> rects;
    uint64_t at = 22;
    for (uint64_t s = 0; s < scans; ++s) {
        // Six bytes hold the count, top and bottom, which must be present before the count can be
        // used to check the rest.
        if (!p.Has(at, 6))
            return nullptr;
        const uint64_t count = p.U16(at);
        const int top = p.I16(at + 2), bottom = p.I16(at + 4);
        // The x values come in left and right pairs, so an odd count is refused. The one added to
        // count stands for the repeated count after the pairs.
        if (count % 2 != 0 || !p.HasArray(at + 6, count + 1, 2))
            return nullptr;
        for (uint64_t k = 0; k < count; k += 2)
            rects.push_back(RECT{p.I16(at + 6 + 2 * k), top, p.I16(at + 8 + 2 * k), bottom});
        // A scan with four x values yields two rectangles and takes 6 + 8 + 2 = 16 bytes.
        at += 6 + 2 * count + 2;
    }
    RGNDATAHEADER header{};
    header.dwSize = sizeof header;
    header.nCount = static_cast<DWORD>(rects.size());
    data.resize(sizeof header + rects.size() * sizeof(RECT));
    std::memcpy(data.data(), &header, sizeof header);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!rects.empty())
        std::memcpy(data.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
    // The null transform leaves the rectangles as they are. The region passes to the caller, or
    // null when it cannot be made.
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                           reinterpret_cast<const RGNDATA*>(data.data()));
}

} // namespace

// On an error wmf may already hold some records but not the bytes they refer to, so it is fit for
// playing only after a return of 0.
uint32_t MakeWmf(std::vector<uint8_t> bytes, Wmf* wmf) {
    const RecordBytes all(bytes.data(), bytes.size());
    if (!all.Has(0, 18))
        return ERR_METAFILE_FORMAT;
    // The number of object slots, with which WmfPlayback sets up its object table.
    wmf->objectCount = all.U16(10);
    wmf->records.clear();
    // The header gives its own size in 16-bit words: 9 means that the first record starts at byte
    // 18.
    uint64_t at = all.U16(2) * uint64_t{2};
    while (all.Has(at, 6)) {
        // Record sizes are in words too. Doubling in 64 bits keeps a large 32-bit size from
        // wrapping to a small one that would pass the check below.
        const uint64_t size = all.U32(at) * uint64_t{2};
        const uint16_t function = all.U16(at + 4);
        // A size of 0 would leave the position unchanged and the loop would not end. Six bytes,
        // three words, is a record without parameters.
        if (size < 6 || !all.Has(at, size))
            return ERR_METAFILE_FORMAT;
        // The end record is not stored, and whatever follows it is not looked at. Without one, the
        // walk ends once fewer than six bytes remain.
        if (function == META_EOF)
            break;
        wmf->records.push_back(WmfRecord{at, size, function});
        at += size;
    }
    // Moved last, since the reads above go through a view of this buffer. The records hold
    // offsets, not pointers, so they stay valid in the new owner.
    wmf->bytes = std::move(bytes);
    return 0;
}

// Keeps a reference to the metafile, not a copy: wmf must outlive the playback and its bytes must
// not change meanwhile.
WmfPlayback::WmfPlayback(HDC dc, const Wmf& wmf)
    : m_dc(dc), m_wmf(wmf), m_objects(dc, wmf.objectCount) {}

// The played functions with the fewest parameter words each needs, the family that plays it and
// the kind of object it creates. The low byte of a function tells it from the others.
const WmfPlayback::RecordKind WmfPlayback::kRows[] = {
    {kWmfSetBkColor, 2, &P::PlayState},
    {kWmfSetBkMode, 1, &P::PlayState},
    {META_SETMAPMODE, 1, &P::PlayState},
    {kWmfSetRop2, 1, &P::PlayState},
    {kWmfSetRelAbs, 0, &P::PlayState},
    {kWmfSetMapperFlags, 0, &P::PlayState},
    {kWmfSetTextJustification, 2, &P::PlayState},
    {kWmfRealizePalette, 0, &P::PlayState},
    {kWmfSetPolyFillMode, 1, &P::PlayState},
    {kWmfSetStretchBltMode, 1, &P::PlayState},
    {kWmfSetTextCharExtra, 1, &P::PlayState},
    {kWmfSetTextColor, 2, &P::PlayState},
    {kWmfSetTextAlign, 1, &P::PlayState},
    {kWmfSetWindowOrg, 2, &P::PlayMapping},
    {kWmfSetWindowExt, 2, &P::PlayMapping},
    {META_SETVIEWPORTORG, 2, &P::PlayMapping},
    {META_SETVIEWPORTEXT, 2, &P::PlayMapping},
    {kWmfOffsetWindowOrg, 2, &P::PlayMapping},
    {META_OFFSETVIEWPORTORG, 2, &P::PlayMapping},
    {kWmfScaleWindowExt, 4, &P::PlayMapping},
    {META_SCALEVIEWPORTEXT, 4, &P::PlayMapping},
    {kWmfExcludeClipRect, 4, &P::PlayClip},
    {kWmfIntersectClipRect, 4, &P::PlayClip},
    {kWmfOffsetClipRgn, 2, &P::PlayClip},
    {kWmfSelectClipRegion, 1, &P::PlayClip},
    {kWmfSaveDc, 0, &P::PlaySaveRestore},
    {kWmfRestoreDc, 1, &P::PlaySaveRestore},
    {kWmfLineTo, 2, &P::PlayShape},
    {kWmfMoveTo, 2, &P::PlayShape},
    {kWmfArc, 8, &P::PlayShape},
    {kWmfPie, 8, &P::PlayShape},
    {kWmfChord, 8, &P::PlayShape},
    {kWmfEllipse, 4, &P::PlayShape},
    {kWmfRectangle, 4, &P::PlayShape},
    {kWmfRoundRect, 6, &P::PlayShape},
    {kWmfFloodFill, 4, &P::PlayShape},
    {kWmfExtFloodFill, 5, &P::PlayShape},
    {kWmfPatBlt, 6, &P::PlayShape},
    {kWmfSetPixel, 4, &P::PlayShape},
    {kWmfPolygon, 1, &P::PlayPolys},
    {kWmfPolyline, 1, &P::PlayPolys},
    {kWmfPolyPolygon, 1, &P::PlayPolys},
    {kWmfSelectObject, 1, &P::PlaySelect},
    {kWmfSelectPalette, 1, &P::PlaySelect},
    {kWmfDeleteObject, 1, &P::PlaySelect},
    {kWmfSetPalEntries, 2, &P::PlayPaletteEntries},
    {kWmfAnimatePalette, 2, &P::PlayPaletteEntries},
    {kWmfResizePalette, 1, &P::PlayPaletteEntries},
    {kWmfFillRegion, 2, &P::PlayRegion},
    {kWmfFrameRegion, 4, &P::PlayRegion},
    {kWmfInvertRegion, 1, &P::PlayRegion},
    {kWmfPaintRegion, 1, &P::PlayRegion},
    {kWmfTextOut, 3, &P::PlayText},
    {kWmfExtTextOut, 4, &P::PlayText},
    {kWmfBitBlt, 8, &P::PlayBlit},
    {kWmfStretchBlt, 10, &P::PlayBlit},
    {kWmfDibBitBlt, 8, &P::PlayBlit},
    {kWmfDibStretchBlt, 10, &P::PlayBlit},
    {kWmfStretchDib, 10, &P::PlayBlit},
    {kWmfSetDibToDev, 9, &P::PlayBlit},
    {kWmfCreatePenIndirect, 5, nullptr, OBJ_PEN},
    {kWmfCreateBrushIndirect, 4, nullptr, OBJ_BRUSH},
    {kWmfCreatePatternBrush, 7, nullptr, OBJ_BRUSH},
    {kWmfDibCreatePatternBrush, 2, nullptr, OBJ_BRUSH},
    {kWmfCreateFontIndirect, 9, nullptr, OBJ_FONT},
    {kWmfCreatePalette, 2, nullptr, OBJ_PAL},
    {kWmfCreateRegion, 11, nullptr, OBJ_REGION},
};

// Spreads kRows over 256 entries by low byte on the first call, so that a lookup takes one step
// however many functions there are.
const WmfPlayback::RecordKind& WmfPlayback::KindOf(uint16_t function) {
    static const std::array<RecordKind, 256> kinds = [] {
        std::array<RecordKind, 256> table{};
        // Two rows with the same low byte would overwrite one another here, so a new row needs a
        // low byte that no other row has.
        for (const RecordKind& row : kRows)
            table[row.function & 0xFF] = row;
        return table;
    }();
    static const RecordKind kNone;
    const RecordKind& kind = kinds[function & 0xFF];
    // The whole function must match, not just the low byte: 0x051B lands on the entry of 0x041B
    // but gets kNone, which has no handler and creates nothing.
    return kind.function == function ? kind : kNone;
}

// The record must come from the same metafile the playback was made with, because its offset is
// applied to those bytes without a further check.
BOOL WmfPlayback::Play(const WmfRecord& record) {
    // Skips the size and function, so byte 0 of p is the first parameter. MakeWmf refuses sizes
    // under six, which keeps the subtraction from wrapping.
    const RecordBytes p(m_wmf.bytes.data() + record.offset + 6, record.size - 6);
    const RecordKind& kind = KindOf(record.function);
    // Thanks to this check the handlers read their fixed parameters unchecked. Parts of variable
    // length, such as points, text and bitmaps, they check themselves.
    const bool whole = p.Has(0, 2 * kind.minimumWords);
    if (kind.creates != 0) {
        // Every record that creates an object takes a slot, so that later indexes keep their
        // meaning: one too short for its object, or whose object cannot be made, takes a
        // stand-in of its kind.
        HGDIOBJ made = whole ? MakeObject(p, record.function) : nullptr;
        return m_objects.Add(made != nullptr ? made : MakeStandInObject(kind.creates)) &&
               made != nullptr;
    }
    // Covers unknown functions, whose kind has no handler, and known ones that are too short.
    if (kind.play == nullptr || !whole)
        return FALSE;
    return (this->*kind.play)(p, record.function);
}

// The results of the DC calls are dropped, so a mode value that the system refuses still counts as
// played. Colours take two words, the modes one.
BOOL WmfPlayback::PlayState(const RecordBytes& p, uint16_t function) {
    HDC dc = m_dc;
    switch (function) {
    case kWmfSetBkColor:
        SetBkColor(dc, p.U32(0));
        break;
    case kWmfSetBkMode:
        SetBkMode(dc, p.U16(0));
        break;
    case META_SETMAPMODE:
        SetMapMode(dc, p.U16(0));
        break;
    case kWmfSetRop2:
        SetROP2(dc, p.U16(0));
        break;
    case kWmfSetPolyFillMode:
        SetPolyFillMode(dc, p.U16(0));
        break;
    case kWmfSetStretchBltMode:
        SetStretchBltMode(dc, p.U16(0));
        break;
    case kWmfSetTextCharExtra:
        // Signed, since a negative extra draws the characters closer together.
        SetTextCharacterExtra(dc, p.I16(0));
        break;
    case kWmfSetTextColor:
        SetTextColor(dc, p.U32(0));
        break;
    case kWmfSetTextAlign:
        SetTextAlign(dc, p.U16(0));
        break;
    }
    // The relative-coordinates and font-mapper flags, justification and palette realisation
    // change nothing the player draws.
    return TRUE;
}

// These records list y before x, so word 1 is passed ahead of word 0: words 5, 10 set an origin of
// x 10, y 5. The system call's own result is returned.
BOOL WmfPlayback::PlayMapping(const RecordBytes& p, uint16_t function) {
    HDC dc = m_dc;
    auto x = [&](uint64_t word) { return static_cast<int>(p.I16(2 * word)); };
    switch (function) {
    case kWmfSetWindowOrg:
        return SetWindowOrgEx(dc, x(1), x(0), nullptr);
    case kWmfSetWindowExt:
        return SetWindowExtEx(dc, x(1), x(0), nullptr);
    case META_SETVIEWPORTORG:
        return SetViewportOrgEx(dc, x(1), x(0), nullptr);
    case META_SETVIEWPORTEXT:
        return SetViewportExtEx(dc, x(1), x(0), nullptr);
    case kWmfOffsetWindowOrg:
        return OffsetWindowOrgEx(dc, x(1), x(0), nullptr);
    case META_OFFSETVIEWPORTORG:
        return OffsetViewportOrgEx(dc, x(1), x(0), nullptr);
    case kWmfScaleWindowExt:
        // Words 2, 1, 4, 3 scale x by 3/4 and y by 1/2: the denominator comes before the numerator
        // and the y pair before the x pair.
        return ScaleWindowExtEx(dc, x(3), x(2), x(1), x(0), nullptr);
    case META_SCALEVIEWPORTEXT:
        return ScaleViewportExtEx(dc, x(3), x(2), x(1), x(0), nullptr);
    }
    return FALSE;
}

// The clip calls return the kind of region that results. Only ERROR is a failure; a clip area that
// has become empty is still a success.
BOOL WmfPlayback::PlayClip(const RecordBytes& p, uint16_t function) {
    HDC dc = m_dc;
    switch (function) {
    case kWmfExcludeClipRect: {
        const RECT r = ReversedRect(p, 0);
        return ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom) != ERROR;
    }
    case kWmfIntersectClipRect: {
        const RECT r = ReversedRect(p, 0);
        return IntersectClipRect(dc, r.left, r.top, r.right, r.bottom) != ERROR;
    }
    case kWmfOffsetClipRgn:
        return OffsetClipRgn(dc, p.I16(2), p.I16(0)) != ERROR;
    case kWmfSelectClipRegion:
        // SelectClipRgn works on a copy of the region, so a later record may delete the object
        // without changing the clip.
        return SelectClipRgn(dc, m_objects.At(p.U16(0))) != ERROR;
    }
    return FALSE;
}

BOOL WmfPlayback::PlaySaveRestore(const RecordBytes& p, uint16_t function) {
    if (function == kWmfRestoreDc) {
        // Read as signed so that a relative level survives: -1 is stored as 0xFFFF and would
        // otherwise become 65535.
        m_objects.Restore(p.I16(0));
        return TRUE;
    }
    // Bounds what a metafile made of nothing but save records can pile up.
    if (m_objects.SaveDepth() >= kMaxSaveDepth)
        return FALSE;
    m_objects.Save();
    return TRUE;
}

BOOL WmfPlayback::PlayShape(const RecordBytes& p, uint16_t function) {
    HDC dc = m_dc;
    auto x = [&](uint64_t word) { return static_cast<int>(p.I16(2 * word)); };
    switch (function) {
    case kWmfLineTo:
        return LineTo(dc, x(1), x(0));
    case kWmfMoveTo:
        return MoveToEx(dc, x(1), x(0), nullptr);
    case kWmfArc:
    case kWmfPie:
    case kWmfChord: {
        // The first four words are the end point's y and x and then the start point's y and x, so
        // the rectangle begins at byte 8.
        const RECT r = ReversedRect(p, 8);
        // The three functions share one signature, so only the choice between them differs.
        auto draw = function == kWmfArc ? Arc : function == kWmfPie ? Pie : Chord;
        return draw(dc, r.left, r.top, r.right, r.bottom, x(3), x(2), x(1), x(0));
    }
    case kWmfEllipse: {
        const RECT r = ReversedRect(p, 0);
        return Ellipse(dc, r.left, r.top, r.right, r.bottom);
    }
    case kWmfRectangle: {
        const RECT r = ReversedRect(p, 0);
        return Rectangle(dc, r.left, r.top, r.right, r.bottom);
    }
    case kWmfRoundRect: {
        // Words 0 and 1 are the height and width of the corner ellipse; the rectangle follows at
        // byte 4.
        const RECT r = ReversedRect(p, 4);
        return RoundRect(dc, r.left, r.top, r.right, r.bottom, x(1), x(0));
    }
    case kWmfFloodFill:
        // The plain flood fill names the colour of the border where filling stops, hence the fixed
        // mode. The extended record carries its mode in word 0, which moves its colour and point
        // one word on.
        return ExtFloodFill(dc, x(3), x(2), p.U32(0), FLOODFILLBORDER);
    case kWmfExtFloodFill:
        return ExtFloodFill(dc, x(4), x(3), p.U32(2), p.U16(0));
    case kWmfPatBlt:
        return PatBlt(dc, x(5), x(4), x(3), x(2), p.U32(0));
    case kWmfSetPixel:
        // SetPixel returns the colour it set, and black is 0, so a test for non-zero would report
        // black pixels as failures.
        return SetPixel(dc, x(3), x(2), p.U32(0)) != CLR_INVALID;
    }
    return FALSE;
}

BOOL WmfPlayback::PlayPolys(const RecordBytes& p, uint16_t function) {
    if (function != kWmfPolyPolygon) {
        const uint64_t count = p.U16(0);
        // Checked before ReadPoints allocates and reads, as the record's minimum covers only the
        // count itself.
        if (!p.HasArray(2, count, 4))
            return FALSE;
        const std::vector<POINT> points = ReadPoints(p, 2, count);
        // Polygon closes the figure and fills it, while Polyline only draws the lines; they take
        // the same arguments.
        return (function == kWmfPolygon ? Polygon : Polyline)(m_dc, points.data(),
                                                              static_cast<int>(count));
    }
    const uint64_t polygons = p.U16(0);
    if (polygons == 0 || !p.HasArray(2, polygons, 2))
        return FALSE;
    std::vector<INT> counts(polygons);
    uint64_t total = 0;
    // Stores the counts as PolyPolygon wants them and adds them up in 64 bits, since 65535
    // polygons of 65535 points do not fit in 32 signed bits.
    for (uint64_t i = 0; i < polygons; ++i)
        total += counts[i] = p.U16(2 + 2 * i);
    // The points of all polygons follow the counts. Two polygons with 3 and 4 points put them at
    // byte 6 and need 7 * 4 = 28 bytes.
    const uint64_t points = 2 + 2 * polygons;
    if (!p.HasArray(points, total, 4))
        return FALSE;
    const std::vector<POINT> all = ReadPoints(p, points, total);
    return PolyPolygon(m_dc, all.data(), counts.data(), static_cast<int>(polygons));
}

BOOL WmfPlayback::PlaySelect(const RecordBytes& p, uint16_t function) {
    if (function == kWmfDeleteObject) {
        // Reports success whether or not the slot held an object.
        m_objects.Delete(p.U16(0));
        return TRUE;
    }
    HGDIOBJ object = m_objects.At(p.U16(0));
    // A palette record must name a palette; the general select record takes whatever kind of
    // object the slot holds.
    if (object == nullptr || (function == kWmfSelectPalette && GetObjectType(object) != OBJ_PAL))
        return FALSE;
    // Selecting goes through the object table rather than straight to the DC, because PlayText and
    // PlayPaletteEntries ask that table for the current font and palette.
    m_objects.Select(object);
    return TRUE;
}

// Setting and animating entries are played alike, by changing the current palette object: word 0
// is the first entry, word 1 the count, and four bytes per entry follow. Resizing plays nothing.
BOOL WmfPlayback::PlayPaletteEntries(const RecordBytes& p, uint16_t function) {
    if (function == kWmfResizePalette)
        return FALSE;
    HGDIOBJ palette = m_objects.CurrentPalette();
    const uint64_t count = p.U16(2);
    if (palette == nullptr || !p.HasArray(4, count, 4))
        return FALSE;
    std::vector<PALETTEENTRY> entries(count);
    if (count > 0)
        std::memcpy(entries.data(), p.At(4), count * 4);
    // SetPaletteEntries returns how many entries it set, so a record with a count of zero ends as
    // FALSE.
    return SetPaletteEntries(palette, p.U16(0), static_cast<UINT>(count), entries.data()) != 0;
}

// Object parameters are slots of the object table, with the region first and then the brush.
// Inverting needs no brush, and painting uses the one selected in the DC.
BOOL WmfPlayback::PlayRegion(const RecordBytes& p, uint16_t function) {
    HDC dc = m_dc;
    auto object = [&](uint64_t word) { return m_objects.At(p.U16(2 * word)); };
    switch (function) {
    case kWmfFillRegion:
        return FillRgn(dc, object(0), object(1));
    case kWmfFrameRegion:
        // Word 2 is the frame's height and word 3 its width, the reverse of the order FrameRgn
        // takes.
        return FrameRgn(dc, object(0), object(1), p.I16(6), p.I16(4));
    case kWmfInvertRegion:
        return InvertRgn(dc, object(0));
    case kWmfPaintRegion:
        return PaintRgn(dc, object(0));
    }
    return FALSE;
}

// Brings two layouts to one call: the plain record has its position after the text, the extended
// one has position, length, options and perhaps a rectangle before it.
BOOL WmfPlayback::PlayText(const RecordBytes& p, uint16_t function) {
    uint64_t length, text;
    int x, y;
    UINT options = 0;
    RECT rect{};
    bool hasRect = false;
    if (function == kWmfTextOut) {
        length = p.U16(0);
        text = 2;
        // Text is padded to whole words: five characters take six bytes, so the position starts at
        // byte 8.
        const uint64_t after = text + ((length + 1) & ~uint64_t{1});
        if (!p.Has(after, 4))
            return FALSE;
        y = p.I16(after);
        x = p.I16(after + 2);
    } else {
        y = p.I16(0);
        x = p.I16(2);
        length = p.U16(4);
        options = p.U16(6);
        text = 8;
        // The rectangle is in the record only when one of these options is set, and then it pushes
        // the text from byte 8 to byte 16. Unlike other rectangles it runs left, top, right,
        // bottom.
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            if (!p.Has(8, 8))
                return FALSE;
            rect = RECT{p.I16(8), p.I16(10), p.I16(12), p.I16(14)};
            hasRect = true;
            text = 16;
        }
    }
    // Needed for the extended record, whose length has not been compared with the record's size so
    // far.
    if (!p.Has(text, length))
        return FALSE;
    // Advances follow the text (padded to a whole word) when the record holds them all.
    const uint64_t dxAt = text + ((length + 1) & ~uint64_t{1});
    std::vector<int> dx;
    // A record with only some of the advances is treated as having none, and the font's own widths
    // apply.
    const bool hasDx = function == kWmfExtTextOut && length > 0 && p.HasArray(dxAt, length, 2);
    if (hasDx)
        for (uint64_t i = 0; i < length; ++i)
            dx.push_back(p.I16(dxAt + 2 * i));
    // The text is bytes whose meaning depends on the selected font's character set; ANSI serves
    // when no font is selected or its description cannot be read.
    uint8_t charset = ANSI_CHARSET;
    LOGFONT font{};
    if (m_objects.CurrentFont() != nullptr &&
        GetObject(m_objects.CurrentFont(), sizeof font, &font) == sizeof font)
        charset = font.lfCharSet;
    // ExtTextOutW reads one advance per UTF-16 unit, not per byte, which is why the decoder gets
    // the advances too.
    const std::u16string units =
        DecodeAnsiText(p.At(text), static_cast<size_t>(length), charset, hasDx ? &dx : nullptr);
    // Other option bits are masked off. One of them, for instance, would have the decoded
    // characters taken as glyph numbers.
    return ExtTextOutW(m_dc, x, y, options & (ETO_OPAQUE | ETO_CLIPPED), hasRect ? &rect : nullptr,
                       units.data(), static_cast<UINT>(units.size()), hasDx ? dx.data() : nullptr);
}

BOOL WmfPlayback::PlayBlit(const RecordBytes& p, uint16_t function) {
    HDC dc = m_dc;
    // The record's words, its size and function included.
    const uint64_t words = (p.Size() + 6) / 2;
    auto w = [&](uint64_t word) { return static_cast<int>(p.I16(2 * word)); };
    // The raster operation fills the first two words, except in kWmfSetDibToDev, where they hold
    // the colour usage and the number of rows and this value goes unused.
    const DWORD rop = p.U32(0);
    // The form without a bitmap is as long as the function's high byte says, plus the three
    // words of size and function; it takes its source from the DC itself, with a word more.
    const bool withoutBitmap = words == static_cast<uint64_t>((function >> 8) + 3);
    PlayableDib dib;
    // A Windows 3 bitmap (its bits after a 10-byte header) or a DIB at the given byte.
    auto bitmapAt = [&](uint64_t offset) {
        if (function == kWmfBitBlt || function == kWmfStretchBlt) {
            // A member rather than a local of the lambda, because dib.bits may still point into
            // these bytes when the drawing call reads them.
            std::vector<uint8_t>& packed = m_scratch;
            return ReadBitmap16(p, offset, offset + 10, &packed) &&
                   ReadPlayableDib(packed.data(), packed.size(), nullptr, 0, DIB_RGB_COLORS, &dib);
        }
        return RecordDib(p, offset, DIB_RGB_COLORS, &dib);
    };
    switch (function) {
    case kWmfBitBlt:
    case kWmfDibBitBlt:
        // For 0x0922 the bare form is 9 + 3 = 12 words, or 18 bytes of parameters, which makes
        // word 8 readable although the minimum is eight words.
        if (withoutBitmap)
            return function == kWmfDibBitBlt
                       ? PatBlt(dc, w(8), w(7), w(6), w(5), rop)
                       : BitBlt(dc, w(8), w(7), w(6), w(5), dc, w(3), w(2), rop);
        if (!bitmapAt(16))
            return FALSE;
        // Source and destination have the same size here, words 5 and 4, so nothing is scaled. The
        // result is a count of rows, with 0 for failure.
        return StretchDIBits(dc, w(7), w(6), w(5), w(4), w(3), w(2), w(5), w(4), dib.bits,
                             dib.Info(), DIB_RGB_COLORS, rop) != 0;
    case kWmfStretchBlt:
    case kWmfDibStretchBlt:
        if (withoutBitmap)
            return StretchBlt(dc, w(10), w(9), w(8), w(7), dc, w(5), w(4), w(3), w(2), rop);
        if (!bitmapAt(20))
            return FALSE;
        return StretchDIBits(dc, w(9), w(8), w(7), w(6), w(5), w(4), w(3), w(2), dib.bits,
                             dib.Info(), DIB_RGB_COLORS, rop) != 0;
    case kWmfStretchDib: {
        // Also guards word 10 below: the minimum is ten words, and only a DIB found at byte 22
        // shows that the eleventh is there.
        if (!RecordDib(p, 22, p.U16(4), &dib))
            return FALSE;
        return StretchDIBits(dc, w(10), w(9), w(8), w(7), w(6), w(5), w(4), w(3), dib.bits,
                             dib.Info(), dib.usage, rop) != 0;
    }
    case kWmfSetDibToDev: {
        if (!RecordDib(p, 18, p.U16(0), &dib))
            return FALSE;
        const int width = w(6), height = w(5);
        // A negative size would turn into a huge unsigned one in the call below.
        if (width < 0 || height < 0)
            return FALSE;
        return SetDIBitsToDevice(dc, w(8), w(7), static_cast<DWORD>(width),
                                 static_cast<DWORD>(height), w(4), w(3), p.U16(4), p.U16(2),
                                 dib.bits, dib.Info(), dib.usage) != 0;
    }
    }
    return FALSE;
}

HGDIOBJ WmfPlayback::MakeObject(const RecordBytes& p, uint16_t function) {
    switch (function) {
    case kWmfCreatePenIndirect:
        // The pen's width is a point of which only x counts, so bytes 4 and 5 are skipped. The
        // mask leaves the line style and drops other flag bits.
        return CreatePen(p.U16(0) & static_cast<int>(PS_STYLE_MASK), p.I16(2), p.U32(6));
    case kWmfCreateBrushIndirect: {
        LOGBRUSH brush = {p.U16(0), p.U32(2), p.U16(6)};
        // Pattern styles name no bitmap in this record: they draw as solid brushes.
        if (brush.lbStyle != BS_NULL && brush.lbStyle != BS_HATCHED)
            brush.lbStyle = BS_SOLID;
        return CreateBrushIndirect(&brush);
    }
    case kWmfCreateFontIndirect: {
        LOGFONT font{};
        // Five signed words come first, then eight single bytes, and the name starts at byte 18.
        // The sign of the height matters: negative means character height, positive cell height.
        font.lfHeight = p.I16(0);
        font.lfWidth = p.I16(2);
        font.lfEscapement = p.I16(4);
        font.lfOrientation = p.I16(6);
        font.lfWeight = p.I16(8);
        font.lfItalic = p.U8(10);
        font.lfUnderline = p.U8(11);
        font.lfStrikeOut = p.U8(12);
        font.lfCharSet = p.U8(13);
        font.lfOutPrecision = p.U8(14);
        font.lfClipPrecision = p.U8(15);
        font.lfQuality = p.U8(16);
        font.lfPitchAndFamily = p.U8(17);
        CopyFaceName(p, 18, &font);
        return CreateFontIndirect(&font);
    }
    case kWmfCreatePalette: {
        const uint64_t count = p.U16(2);
        if (count == 0 || !p.HasArray(4, count, 4))
            return nullptr;
        // LOGPALETTE declares a single entry, so it is laid out in raw bytes: version, count, then
        // four bytes per entry, 12 in all for two entries. The record's own version word is not
        // used.
        std::vector<uint8_t> data(4 + count * 4);
        const WORD version = 0x300, entries = static_cast<WORD>(count);
        std::memcpy(data.data(), &version, 2);
        std::memcpy(data.data() + 2, &entries, 2);
        std::memcpy(data.data() + 4, p.At(4), count * 4);
        return CreatePalette(reinterpret_cast<const LOGPALETTE*>(data.data()));
    }
    case kWmfCreateRegion:
        return MakeRegion(p);
    case kWmfDibCreatePatternBrush: {
        PlayableDib dib;
        if (!RecordDib(p, 4, p.U16(2), &dib))
            return nullptr;
        // The brush takes the DIB whole: header, colours and rows together.
        std::vector<uint8_t> packed = dib.info;
        // Rows are padded to 32 bits: 10 pixels of 24 bits are 240 bits, which round up to 8 * 4 =
        // 32 bytes.
        const uint64_t rows =
            (static_cast<uint64_t>(dib.Width()) * dib.Info()->bmiHeader.biBitCount + 31) / 32 * 4 *
            static_cast<uint64_t>(dib.Height());
        packed.insert(packed.end(), dib.bits, dib.bits + rows);
        return CreateDIBPatternBrushPt(packed.data(), dib.usage);
    }
    case kWmfCreatePatternBrush: {
        // A Windows 3 bitmap: one-bit ones keep the DC's colours, as pattern bitmaps do.
        if (p.U8(9) == 1 && p.U8(8) == 1) {
            const int width = p.I16(2), height = p.I16(4), rowBytes = p.I16(6);
            // A row must hold the width rounded up to 16 bits: 17 pixels need 4 bytes. This also
            // rules out negative row sizes before they are converted to unsigned.
            if (width < 1 || height < 1 || rowBytes < (width + 15) / 16 * 2 ||
                !p.HasArray(32, static_cast<uint64_t>(height), static_cast<uint64_t>(rowBytes)))
                return nullptr;
            // Rows to 16-bit words, as CreateBitmap takes them.
            const int words = (width + 15) / 16 * 2;
            // The record's rows may be longer than needed. With 17 pixels and 6 bytes per row, the
            // first 4 bytes of each are kept, so the rows lie as CreateBitmap expects.
            std::vector<uint8_t> rows(static_cast<size_t>(words) * height);
            for (int y = 0; y < height; ++y)
                std::memcpy(rows.data() + static_cast<size_t>(y) * words,
                            p.At(32 + static_cast<uint64_t>(y) * rowBytes),
                            static_cast<size_t>(words));
            // The brush keeps its own copy of the pattern.
            const GdiObjectPtr bitmap(CreateBitmap(width, height, 1, 1, rows.data()));
            return bitmap != nullptr ? CreatePatternBrush(bitmap.get()) : nullptr;
        }
        // The bitmap's header (with four unused bytes) and 18 more come before the pattern.
        std::vector<uint8_t> packed;
        if (!ReadBitmap16(p, 0, 32, &packed))
            return nullptr;
        return CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
    }
    }
    return nullptr;
}

// Plays nothing itself; the callback calls Play for the records it wants. One playback serves the
// whole walk, so objects made by one record are there for the next.
BOOL EnumWmf(HDC dc, const Wmf& wmf, WmfEnumProc proc, void* data, int64_t width, int64_t height) {
    WmfPlayback playback(dc, wmf);
    PlaybackBudget budget(dc, width, height);
    for (const WmfRecord& record : wmf.records) {
        // Asked before the callback, so a spent budget stops the walk with no further record
        // handed out.
        if (!budget.Next())
            return FALSE;
        if (proc(dc, &playback, &record, data) == 0)
            return FALSE;
    }
    return TRUE;
}
