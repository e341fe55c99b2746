/*
 * Parses an EMF byte buffer into a checked list of records and replays them on a GDI device
 * context. MakeEmf walks the buffer and fills an Emf; PlayEmf then hands its records, in order and
 * within a budget, to an EmfPlayback. Play looks each type up in a table and calls a family
 * handler, which reads fields at fixed byte offsets and makes the matching GDI calls. Window,
 * viewport and world records change a shared MappingState, which ApplyMapping joins with the
 * frame-to-rectangle transform. Created objects go into a table of slots that later records name
 * by index.
 */
#include "formats/ui/EmfPlayer.h"

#include "core/ErrorCodes.h"
#include "formats/ui/MetafileBlits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Record type numbers as the EMF format stores them. The 16-bit poly records from kPolyBezier16 to
// kPolyPolygon16 follow the order of their 32-bit forms, 83 higher, and PlayPolys relies on that
// to map one onto the other.
enum : uint32_t {
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kSetBrushOrgEx = 13,
    kSetPixelV = 15,
    kSetMapperFlags = 16,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetStretchBltMode = 21,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kOffsetClipRgn = 26,
    kMoveToEx = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kAngleArc = 41,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kSelectPalette = 48,
    kCreatePalette = 49,
    kSetPaletteEntries = 50,
    kRealizePalette = 52,
    kExtFloodFill = 53,
    kLineTo = 54,
    kArcTo = 55,
    kPolyDraw = 56,
    kSetArcDirection = 57,
    kSetMiterLimit = 58,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kFlattenPath = 65,
    kWidenPath = 66,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kFillRgn = 71,
    kFrameRgn = 72,
    kInvertRgn = 73,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kPolyDraw16 = 92,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
    kPolyTextOutA = 96,
    kPolyTextOutW = 97,
    kMaskBlt = 78,
    kPlgBlt = 79,
    kSmallTextOut = 108,
    kAlphaBlend = 114,
    kTransparentBlt = 116,
    kGradientFill = 118,
};

// Text options of the short text record: no rectangle in the record, and one byte a character
// (the low byte of its UTF-16 unit).
constexpr UINT kEtoNoRect = 0x0100;
constexpr UINT kEtoSmallChars = 0x0200;
// The alpha format of a blend function that blends by the source's own alpha as well.
constexpr uint32_t kAlphaFormatSourceAlpha = 1;

// A 2 x 3 affine transform in doubles: x' = x m11 + y m21 + dx, y' = x m12 + y m22 + dy.
struct Affine {
    // The defaults are the identity, so a default Affine changes nothing and can stand for an
    // unset world transform.
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// a applied first, then b.
Affine Then(const Affine& a, const Affine& b) {
    // Order matters. With a a shift by 5 and b a scale by 2, dx is 5 * 2 + 0 = 10, so x becomes 2x
    // + 10; swapped, it would be 2x + 5.
    return Affine{a.m11 * b.m11 + a.m12 * b.m21,      a.m11 * b.m12 + a.m12 * b.m22,
                  a.m21 * b.m11 + a.m22 * b.m21,      a.m21 * b.m12 + a.m22 * b.m22,
                  a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

// XFORM holds floats, so transforms are combined in doubles and narrowed only here, which keeps
// rounding from building up over several products.
XFORM ToXform(const Affine& a) {
    return XFORM{static_cast<float>(a.m11), static_cast<float>(a.m12), static_cast<float>(a.m21),
                 static_cast<float>(a.m22), static_cast<float>(a.dx),  static_cast<float>(a.dy)};
}

// The metafile's own mapping, played through the DC's world transform.
struct MappingState {
    // Extents start at 1 and PlayMapping refuses to store a zero, so ApplyMapping can divide by
    // the window extents. They are 64-bit so that scaling can multiply two 32-bit values before
    // dividing.
    int mapMode = MM_TEXT;
    int64_t windowOrgX = 0, windowOrgY = 0, viewportOrgX = 0, viewportOrgY = 0;
    int64_t windowExtX = 1, windowExtY = 1, viewportExtX = 1, viewportExtY = 1;
    Affine world;
};

// Converts up to count units and stops early at a zero unit, so a fixed-size name field needs no
// terminator when it is full.
std::string Utf8FromUtf16(const char16_t* text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && text[i] != 0; ++i) {
        uint32_t c = text[i];
        // A surrogate pair is joined into one code point and uses up two units, hence the extra
        // ++i. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which leaves below as the
        // four bytes F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Replays one metafile on one DC. It keeps references to the Emf and the budget, so both must
// outlive it, and its records must be played in file order because each can depend on the objects,
// mapping and DC state that earlier ones left.
class EmfPlayback {
public:
    EmfPlayback(HDC dc, const Emf& emf, const RECT& rect, PlaybackBudget& budget);
    ~EmfPlayback();
    void Play(const EmfRecord& record);

private:
    // A family's handler, given a record at least as long as its type needs.
    using Handler = void (EmfPlayback::*)(const RecordBytes& r, uint32_t type);
    // What the player knows of a record type: the fewest bytes it needs (its 8-byte type and size
    // included), its family's handler, and the kind of object it creates (0 for none). Types
    // without a handler play nothing.
    struct RecordKind {
        uint64_t minimum = 0;
        Handler play = nullptr;
        DWORD creates = 0;
    };
    using P = EmfPlayback;
    // A played record type as the table lists it.
    struct Row {
        uint32_t type;
        uint64_t minimum;
        Handler play;
        DWORD creates = 0;
    };
    // The handlers are private, so the list is a static member. It is sparse and in reading order;
    // KindOf spreads it into an array indexed by type.
    static const Row kRows[];
    static const RecordKind& KindOf(uint32_t type);

    // To be called after a change to m_state, which has no effect on the DC until then.
    void ApplyMapping();
    // Resolves a record's object index to a handle, either from the table or, with the top bit
    // set, a stock object. The result can be null, so callers test it.
    HGDIOBJ Object(uint32_t index);
    // Reads the four 32-bit values at byte offset at: header offset, header size, bits offset,
    // bits size. Returns false, and the caller draws nothing, when they do not describe a usable
    // DIB inside the record.
    bool ReadDib(const RecordBytes& r, uint64_t at, UINT usage, PlayableDib* dib);
    void PlayMapping(const RecordBytes& r, uint32_t type);
    void PlayWorldTransform(const RecordBytes& r, uint32_t type);
    void PlaySaveRestore(const RecordBytes& r, uint32_t type);
    void PlayState(const RecordBytes& r, uint32_t type);
    void PlayClip(const RecordBytes& r, uint32_t type);
    void PlaySelect(const RecordBytes& r, uint32_t type);
    void PlayPaletteEntries(const RecordBytes& r, uint32_t type);
    void PlayShape(const RecordBytes& r, uint32_t type);
    void PlayPath(const RecordBytes& r, uint32_t type);
    void PlayPolys(const RecordBytes& r, uint32_t type);
    void PlayPolyPolys(const RecordBytes& r, uint32_t type);
    void PlayPolyDraw(const RecordBytes& r, uint32_t type);
    void PlayTexts(const RecordBytes& r, uint32_t type);
    void PlayText(const RecordBytes& r, uint64_t at, bool wide);
    void PlayRegion(const RecordBytes& r, uint32_t type);
    void PlayBlit(const RecordBytes& r, uint32_t type);
    void PlayMaskBlt(const RecordBytes& r, uint32_t type);
    void PlayPlgBlt(const RecordBytes& r, uint32_t type);
    void PlayBlendedBlit(const RecordBytes& r, uint32_t type);
    void PlayGradientFill(const RecordBytes& r, uint32_t type);
    void PlaySmallText(const RecordBytes& r, uint32_t type);
    void PlayCreate(const RecordBytes& r, uint32_t type, DWORD kind, bool whole);
    HGDIOBJ MakeObject(const RecordBytes& r, uint32_t type);

    HDC m_dc;
    const Emf& m_emf;
    PlaybackBudget& m_budget;
    MetafileObjects m_objects;
    Affine m_playback; // the reference device's pixels into the rectangle
    MappingState m_state;
    // The mapping at each open save, oldest first: level n is at index n - 1. It grows and shrinks
    // together with the saves in m_objects.
    std::vector<MappingState> m_saved;
    GdiObjectPtr m_stockFont; // the stock fonts, made for this playback alone
};

// Builds the fixed part of the mapping and readies the DC, so that the first record already draws
// into the rectangle.
EmfPlayback::EmfPlayback(HDC dc, const Emf& emf, const RECT& rect, PlaybackBudget& budget)
    : m_dc(dc), m_emf(emf), m_budget(budget), m_objects(dc, emf.handles) {
    // The frame, in hundredths of a millimetre, onto the rectangle: the reference device's pixel
    // measures its millimetres over its pixels.
    const double frameWidth =
        std::max<double>(static_cast<double>(emf.frame.right) - emf.frame.left, 1);
    // A frame side or device measure of zero or less counts as 1, so the divisions here have no
    // zero divisor and the scale does not collapse to zero through a missing measure.
    const double frameHeight =
        std::max<double>(static_cast<double>(emf.frame.bottom) - emf.frame.top, 1);
    const double mmPerPixelX = static_cast<double>(std::max(emf.deviceMillimetres.cx, 1)) /
                               std::max(emf.devicePixels.cx, 1);
    const double mmPerPixelY = static_cast<double>(std::max(emf.deviceMillimetres.cy, 1)) /
                               std::max(emf.devicePixels.cy, 1);
    const double width = static_cast<double>(rect.right) - rect.left;
    const double height = static_cast<double>(rect.bottom) - rect.top;
    // With a reference device of 1000 pixels over 250 mm, a frame 10000 wide (100 mm) and a
    // rectangle 200 wide, m11 is 200 * 100 / 10000 * 0.25 = 0.5: the frame's 400 device pixels
    // fill the rectangle's 200.
    m_playback.m11 = width * 100.0 / frameWidth * mmPerPixelX;
    m_playback.m22 = height * 100.0 / frameHeight * mmPerPixelY;
    // Brings the frame's own left edge to rect.left. On the same device, a frame from 1000 to
    // 11000 and a rectangle from 0 to 200 give dx = -20; the frame's edge is at device pixel 40,
    // and 40 * 0.5 - 20 = 0.
    m_playback.dx = rect.left - width * emf.frame.left / frameWidth;
    m_playback.dy = rect.top - height * emf.frame.top / frameHeight;
    LOGFONT font{};
    // A negative height asks for the character height without the internal leading, here 16 units,
    // and not for the cell height.
    font.lfHeight = -16;
    font.lfWeight = FW_NORMAL;
    std::strcpy(font.lfFaceName, "DejaVu Sans");
    m_stockFont.reset(CreateFontIndirect(&font));
    // SetWorldTransform works only in the advanced graphics mode, so this must come before
    // ApplyMapping. MM_TEXT keeps the DC's own page mapping one to one; otherwise it would apply
    // on top of the one computed from m_state.
    SetGraphicsMode(dc, GM_ADVANCED);
    SetMapMode(dc, MM_TEXT);
    ApplyMapping();
}

EmfPlayback::~EmfPlayback() {
    // The DC lets go of the stock font before it goes.
    SelectObject(m_dc, GetStockObject(DEFAULT_GUI_FONT));
}

// Turns m_state into one scale and offset per axis, puts the world transform before it and the
// playback transform after it, and sets the result as the DC's world transform.
void EmfPlayback::ApplyMapping() {
    const MappingState& s = m_state;
    double sx, sy;
    // The fixed modes measure the reference device: units per millimetre.
    const double unitsPerMm[] = {0, 0, 10, 100, 100 / 25.4, 1000 / 25.4, 1440 / 25.4};
    // The table is indexed by the mode's own number, and its first two entries are not used. A
    // device of 1000 pixels over 250 mm has 4 pixels a millimetre, so MM_LOMETRIC, at 10 units a
    // millimetre, gives sx = 0.4. sy is negative because y grows upwards in these modes.
    if (s.mapMode >= MM_LOMETRIC && s.mapMode <= MM_TWIPS) {
        const double pixelsPerMmX = static_cast<double>(std::max(m_emf.devicePixels.cx, 1)) /
                                    std::max(m_emf.deviceMillimetres.cx, 1);
        const double pixelsPerMmY = static_cast<double>(std::max(m_emf.devicePixels.cy, 1)) /
                                    std::max(m_emf.deviceMillimetres.cy, 1);
        sx = pixelsPerMmX / unitsPerMm[s.mapMode];
        sy = -pixelsPerMmY / unitsPerMm[s.mapMode];
    } else if (s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC) {
        sx = static_cast<double>(s.viewportExtX) / s.windowExtX;
        sy = static_cast<double>(s.viewportExtY) / s.windowExtY;
        // Isotropic units are equally long on both axes, so the smaller scale wins: viewport 300 x
        // 200 over window 100 x 100 gives 3 and 2, and both become 2. copysign keeps an axis that
        // was flipped by a negative extent flipped.
        if (s.mapMode == MM_ISOTROPIC) {
            const double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
    } else {
        sx = sy = 1;
    }
    // Maps the window origin to the viewport origin: with windowOrgX 10, sx 2 and viewportOrgX 5,
    // the offset is -10 * 2 + 5 = -15, and x = 10 lands on 20 - 15 = 5.
    const Affine page{
        sx, 0, 0, sy, -s.windowOrgX * sx + s.viewportOrgX, -s.windowOrgY * sy + s.viewportOrgY};
    // World first, then page, then playback: the first two lead from logical units to the
    // reference device's pixels, which is what m_playback expects as its input.
    const XFORM combined = ToXform(Then(Then(s.world, page), m_playback));
    // A mapping the DC refuses (one that cannot be inverted) leaves the last one in place.
    SetWorldTransform(m_dc, &combined);
}

HGDIOBJ EmfPlayback::Object(uint32_t index) {
    // With the top bit clear the index is a slot of the metafile's own table; with it set, the
    // remaining bits are a stock object number.
    if ((index & 0x80000000u) == 0)
        return m_objects.At(index);
    const int stock = static_cast<int>(index & 0x7FFFFFFF);
    // The stock fonts all become the one font made in the constructor, whatever face or pitch the
    // number asks for. The DC brush and DC pen become white and black, their default colours.
    switch (stock) {
    case 10: // the fixed, variable, system and default fonts
    case 11:
    case 12:
    case 13:
    case 14:
    case 16:
    case DEFAULT_GUI_FONT:
        return m_stockFont.get();
    case 18: // the DC's brush and pen
        return GetStockObject(WHITE_BRUSH);
    case 19:
        return GetStockObject(BLACK_PEN);
    }
    return GetStockObject(stock);
}

bool EmfPlayback::ReadDib(const RecordBytes& r, uint64_t at, UINT usage, PlayableDib* dib) {
    // Offsets and sizes of the header and the rows, each inside the record.
    const uint64_t offBmi = r.U32(at), cbBmi = r.U32(at + 4);
    const uint64_t offBits = r.U32(at + 8), cbBits = r.U32(at + 12);
    // An empty header means there is no DIB. The ranges are checked before At is used, since
    // offsets and sizes come straight from the record and can point anywhere.
    if (cbBmi == 0 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits))
        return false;
    return ReadPlayableDib(r.At(offBmi), cbBmi, r.At(offBits), cbBits, usage, dib);
}

// Record types run from 1 to 122.
constexpr uint32_t kRecordTypes = 123;

// Each record type the player plays: the fewest bytes it needs, its family's handler, and the kind
// of object it creates.
const EmfPlayback::Row EmfPlayback::kRows[] = {
    {kPolyBezier, 28, &P::PlayPolys},
    {kPolygon, 28, &P::PlayPolys},
    {kPolyline, 28, &P::PlayPolys},
    {kPolyBezierTo, 28, &P::PlayPolys},
    {kPolylineTo, 28, &P::PlayPolys},
    {kPolyBezier16, 28, &P::PlayPolys},
    {kPolygon16, 28, &P::PlayPolys},
    {kPolyline16, 28, &P::PlayPolys},
    {kPolyBezierTo16, 28, &P::PlayPolys},
    {kPolylineTo16, 28, &P::PlayPolys},
    {kPolyPolyline, 32, &P::PlayPolyPolys},
    {kPolyPolygon, 32, &P::PlayPolyPolys},
    {kPolyPolyline16, 32, &P::PlayPolyPolys},
    {kPolyPolygon16, 32, &P::PlayPolyPolys},
    {kPolyDraw, 28, &P::PlayPolyDraw},
    {kPolyDraw16, 28, &P::PlayPolyDraw},
    {kSetWindowExtEx, 16, &P::PlayMapping},
    {kSetWindowOrgEx, 16, &P::PlayMapping},
    {kSetViewportExtEx, 16, &P::PlayMapping},
    {kSetViewportOrgEx, 16, &P::PlayMapping},
    {kScaleViewportExtEx, 24, &P::PlayMapping},
    {kScaleWindowExtEx, 24, &P::PlayMapping},
    {kSetMapMode, 12, &P::PlayMapping},
    {kSetWorldTransform, 32, &P::PlayWorldTransform},
    {kModifyWorldTransform, 36, &P::PlayWorldTransform},
    {kSaveDc, 8, &P::PlaySaveRestore},
    {kRestoreDc, 12, &P::PlaySaveRestore},
    {kSetBrushOrgEx, 16, &P::PlayState},
    {kSetBkMode, 12, &P::PlayState},
    {kSetPolyFillMode, 12, &P::PlayState},
    {kSetRop2, 12, &P::PlayState},
    {kSetStretchBltMode, 12, &P::PlayState},
    {kSetTextAlign, 12, &P::PlayState},
    {kSetTextColor, 12, &P::PlayState},
    {kSetBkColor, 12, &P::PlayState},
    {kSetArcDirection, 12, &P::PlayState},
    {kSetMiterLimit, 12, &P::PlayState},
    {kOffsetClipRgn, 16, &P::PlayClip},
    {kExcludeClipRect, 24, &P::PlayClip},
    {kIntersectClipRect, 24, &P::PlayClip},
    {kSelectClipPath, 12, &P::PlayClip},
    {kSelectObject, 12, &P::PlaySelect},
    {kSelectPalette, 12, &P::PlaySelect},
    {kDeleteObject, 12, &P::PlaySelect},
    {kSetPaletteEntries, 20, &P::PlayPaletteEntries},
    {kCreatePen, 28, nullptr, OBJ_PEN},
    {kExtCreatePen, 52, nullptr, OBJ_PEN},
    {kCreateBrushIndirect, 24, nullptr, OBJ_BRUSH},
    {kCreateMonoBrush, 32, nullptr, OBJ_BRUSH},
    {kCreateDibPatternBrushPt, 32, nullptr, OBJ_BRUSH},
    {kExtCreateFontIndirectW, 104, nullptr, OBJ_FONT},
    {kCreatePalette, 16, nullptr, OBJ_PAL},
    {kSetPixelV, 20, &P::PlayShape},
    {kMoveToEx, 16, &P::PlayShape},
    {kLineTo, 16, &P::PlayShape},
    {kAngleArc, 28, &P::PlayShape},
    {kEllipse, 24, &P::PlayShape},
    {kRectangle, 24, &P::PlayShape},
    {kRoundRect, 32, &P::PlayShape},
    {kArc, 40, &P::PlayShape},
    {kChord, 40, &P::PlayShape},
    {kPie, 40, &P::PlayShape},
    {kArcTo, 40, &P::PlayShape},
    {kExtFloodFill, 24, &P::PlayShape},
    {kBeginPath, 8, &P::PlayPath},
    {kEndPath, 8, &P::PlayPath},
    {kCloseFigure, 8, &P::PlayPath},
    {kFillPath, 24, &P::PlayPath},
    {kStrokeAndFillPath, 24, &P::PlayPath},
    {kStrokePath, 24, &P::PlayPath},
    {kFlattenPath, 8, &P::PlayPath},
    {kWidenPath, 8, &P::PlayPath},
    {kAbortPath, 8, &P::PlayPath},
    {kFillRgn, 32, &P::PlayRegion},
    {kFrameRgn, 40, &P::PlayRegion},
    {kInvertRgn, 28, &P::PlayRegion},
    {kPaintRgn, 28, &P::PlayRegion},
    {kExtSelectClipRgn, 16, &P::PlayRegion},
    {kBitBlt, 100, &P::PlayBlit},
    {kStretchBlt, 108, &P::PlayBlit},
    {kSetDiBitsToDevice, 76, &P::PlayBlit},
    {kStretchDiBits, 80, &P::PlayBlit},
    {kMaskBlt, 128, &P::PlayMaskBlt},
    {kPlgBlt, 140, &P::PlayPlgBlt},
    {kAlphaBlend, 108, &P::PlayBlendedBlit},
    {kTransparentBlt, 108, &P::PlayBlendedBlit},
    {kGradientFill, 36, &P::PlayGradientFill},
    {kSmallTextOut, 36, &P::PlaySmallText},
    {kExtTextOutA, 76, &P::PlayTexts},
    {kExtTextOutW, 76, &P::PlayTexts},
    {kPolyTextOutA, 40, &P::PlayTexts},
    {kPolyTextOutW, 40, &P::PlayTexts},
};

// Builds the table once, on the first call, and returns a reference that stays valid for the life
// of the program. A type past the end or without a row gives an entry with no handler and no
// object kind, so Play passes over it.
const EmfPlayback::RecordKind& EmfPlayback::KindOf(uint32_t type) {
    static const std::array<RecordKind, kRecordTypes> kinds = [] {
        std::array<RecordKind, kRecordTypes> table{};
        for (const Row& row : kRows)
            table[row.type] = RecordKind{row.minimum, row.play, row.creates};
        return table;
    }();
    static const RecordKind kNone;
    return type < kRecordTypes ? kinds[type] : kNone;
}

// A drawing or state record shorter than its minimum is skipped, which is what lets the handlers
// read their fixed fields without checking them; parts of variable length they check themselves. A
// record that creates an object goes on even when it is short, because later records may name its
// slot.
void EmfPlayback::Play(const EmfRecord& record) {
    const RecordBytes r(m_emf.bytes.data() + record.offset, record.size);
    const RecordKind& kind = KindOf(record.type);
    if (kind.creates != 0)
        PlayCreate(r, record.type, kind.creates, r.Size() >= kind.minimum);
    else if (kind.play != nullptr && r.Size() >= kind.minimum)
        (this->*kind.play)(r, record.type);
}

// The returns inside the switch leave m_state as it was, so they also skip ApplyMapping; each
// break has changed something the DC must be given.
void EmfPlayback::PlayMapping(const RecordBytes& r, uint32_t type) {
    switch (type) {
    case kSetWindowExtEx:
    case kSetViewportExtEx: {
        const int64_t x = r.I32(8), y = r.I32(12);
        // Extents can be set in the isotropic and anisotropic modes only; in the others the scale
        // is fixed by the mode. A zero extent is dropped because it would make a scale of zero or
        // a division by zero.
        if (x == 0 || y == 0 ||
            (m_state.mapMode != MM_ISOTROPIC && m_state.mapMode != MM_ANISOTROPIC))
            return;
        (type == kSetWindowExtEx ? m_state.windowExtX : m_state.viewportExtX) = x;
        (type == kSetWindowExtEx ? m_state.windowExtY : m_state.viewportExtY) = y;
        break;
    }
    case kSetWindowOrgEx:
        m_state.windowOrgX = r.I32(8), m_state.windowOrgY = r.I32(12);
        break;
    case kSetViewportOrgEx:
        m_state.viewportOrgX = r.I32(8), m_state.viewportOrgY = r.I32(12);
        break;
    case kScaleViewportExtEx:
    case kScaleWindowExtEx: {
        if (m_state.mapMode != MM_ISOTROPIC && m_state.mapMode != MM_ANISOTROPIC)
            return;
        const int64_t xNum = r.I32(8), xDenom = r.I32(12), yNum = r.I32(16), yDenom = r.I32(20);
        int64_t& x = type == kScaleWindowExtEx ? m_state.windowExtX : m_state.viewportExtX;
        int64_t& y = type == kScaleWindowExtEx ? m_state.windowExtY : m_state.viewportExtY;
        // Both axes are tested before either is stored, so a refused record changes neither. An
        // extent of 100 scaled by 3/2 becomes 150; an extent of 1 scaled by 1/2 would round to 0
        // and is refused.
        if (xDenom == 0 || yDenom == 0 || x * xNum / xDenom == 0 || y * yNum / yDenom == 0)
            return;
        // Keeping the extents within 32 bits bounds the next scaling: a product of two such values
        // is at most 2^62 in size and fits in 64 bits, however many scale records follow.
        x = std::clamp<int64_t>(x * xNum / xDenom, INT32_MIN, INT32_MAX);
        y = std::clamp<int64_t>(y * yNum / yDenom, INT32_MIN, INT32_MAX);
        break;
    }
    case kSetMapMode: {
        const int mode = r.I32(8);
        // An unknown mode leaves the mapping as it is.
        if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
            return;
        m_state.mapMode = mode;
        // Going back to MM_TEXT forgets the extents, so a later isotropic or anisotropic mode
        // starts at one to one. A switch to another mode keeps them. The origins stay in both
        // cases.
        if (mode == MM_TEXT)
            m_state.windowExtX = m_state.windowExtY = m_state.viewportExtX = m_state.viewportExtY =
                1;
        break;
    }
    }
    ApplyMapping();
}

// Handles both the plain set and the modify record; they share the six matrix values at offset 8,
// and the modify record adds its mode at offset 32.
void EmfPlayback::PlayWorldTransform(const RecordBytes& r, uint32_t type) {
    const Affine given{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
    // One infinite, NaN or huge value drops the whole record. Stored in the world transform, it
    // would spoil the later matrices that are multiplied onto it.
    for (double v : {given.m11, given.m12, given.m21, given.m22, given.dx, given.dy})
        if (!std::isfinite(v) || std::fabs(v) > 1e12)
            return;
    // Mode 4 replaces the transform, which is what the set record means. That record may end at
    // byte 32, so the mode field is read only for the modify record.
    const uint32_t mode = type == kSetWorldTransform ? 4 : r.U32(32);
    // Left multiply applies the given matrix before the current one, right multiply after it. With
    // a world scale of 2 and a given shift of 5, left gives 2x + 10 and right gives 2x + 5.
    if (mode == MWT_IDENTITY)
        m_state.world = Affine{};
    else if (mode == MWT_LEFTMULTIPLY)
        m_state.world = Then(given, m_state.world);
    else if (mode == MWT_RIGHTMULTIPLY)
        m_state.world = Then(m_state.world, given);
    else if (mode == 4)
        m_state.world = given;
    else
        return;
    ApplyMapping();
}

void EmfPlayback::PlaySaveRestore(const RecordBytes& r, uint32_t type) {
    if (type == kSaveDc) {
        // A save past the limit is dropped before either stack is touched, so m_objects and
        // m_saved stay at the same depth.
        if (m_objects.SaveDepth() >= kMaxSaveDepth)
            return;
        m_objects.Save();
        m_saved.push_back(m_state);
        return;
    }
    const int64_t depth = static_cast<int64_t>(m_saved.size());
    const int64_t relative = r.I32(8);
    // A negative number counts back from the latest save, a positive one names the level itself.
    // With three saves open, -1 is level 3 and -3 is level 1. Zero, or a level that is not open,
    // is ignored.
    const int64_t level = relative < 0 ? depth + relative + 1 : relative;
    if (level < 1 || level > depth)
        return;
    m_objects.Restore(static_cast<int>(level));
    m_state = m_saved[static_cast<size_t>(level - 1)];
    // Restoring a level also closes it and those above it: going back to level 2 of 3 leaves one
    // saved state. The state has to be copied out before the resize.
    m_saved.resize(static_cast<size_t>(level - 1));
    ApplyMapping();
}

// These settings live in the DC and not in m_state, so the mapping needs no update. Apart from the
// miter limit, the recorded values go to GDI unchanged.
void EmfPlayback::PlayState(const RecordBytes& r, uint32_t type) {
    HDC dc = m_dc;
    switch (type) {
    case kSetBrushOrgEx:
        SetBrushOrgEx(dc, r.I32(8), r.I32(12), nullptr);
        break;
    case kSetBkMode:
        SetBkMode(dc, r.I32(8));
        break;
    case kSetPolyFillMode:
        SetPolyFillMode(dc, r.I32(8));
        break;
    case kSetRop2:
        SetROP2(dc, r.I32(8));
        break;
    case kSetStretchBltMode:
        SetStretchBltMode(dc, r.I32(8));
        break;
    case kSetTextAlign:
        SetTextAlign(dc, r.U32(8));
        break;
    case kSetTextColor:
        SetTextColor(dc, r.U32(8));
        break;
    case kSetBkColor:
        SetBkColor(dc, r.U32(8));
        break;
    case kSetArcDirection:
        SetArcDirection(dc, r.I32(8));
        break;
    case kSetMiterLimit: {
        float limit = r.F32(8);
        // The field may hold a float or a plain integer. The bits of the integer 10, read as a
        // float, are a tiny number far below 1, the least a miter limit can be, so the same four
        // bytes are then read as an integer. The negated test catches NaN as well.
        if (!(limit >= 1.0f) || !std::isfinite(limit))
            limit = static_cast<float>(r.U32(8));
        SetMiterLimit(dc, limit, nullptr);
        break;
    }
    }
}

// The offsets and rectangles are in logical units and go through the transform ApplyMapping has
// set, so a clip record depends on the mapping records before it.
void EmfPlayback::PlayClip(const RecordBytes& r, uint32_t type) {
    switch (type) {
    case kOffsetClipRgn:
        OffsetClipRgn(m_dc, r.I32(8), r.I32(12));
        break;
    case kExcludeClipRect:
        ExcludeClipRect(m_dc, r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
    case kIntersectClipRect:
        IntersectClipRect(m_dc, r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
    case kSelectClipPath:
        SelectClipPath(m_dc, r.I32(8));
        break;
    }
}

// Delete takes the raw table index, while select resolves stock objects too. A palette record
// selects nothing unless its handle really is a palette; a select-object record takes any kind.
void EmfPlayback::PlaySelect(const RecordBytes& r, uint32_t type) {
    if (type == kDeleteObject) {
        m_objects.Delete(r.U32(8));
        return;
    }
    HGDIOBJ object = Object(r.U32(8));
    if (object != nullptr && (type == kSelectObject || GetObjectType(object) == OBJ_PAL))
        m_objects.Select(object);
}

void EmfPlayback::PlayPaletteEntries(const RecordBytes& r, uint32_t) {
    HGDIOBJ palette = Object(r.U32(8));
    const uint64_t start = r.U32(12), count = r.U32(16);
    // The count is limited and checked against the record before the vector is made, so a large
    // count in a short record costs no memory. The handle's type is checked because the slot can
    // hold a pen, brush or font.
    if (palette == nullptr || GetObjectType(palette) != OBJ_PAL || count > 256 ||
        !r.HasArray(20, count, 4))
        return;
    std::vector<PALETTEENTRY> entries(count);
    if (count > 0)
        std::memcpy(entries.data(), r.At(20), count * 4);
    SetPaletteEntries(palette, static_cast<UINT>(std::min<uint64_t>(start, 256)),
                      static_cast<UINT>(count), entries.data());
}

void EmfPlayback::PlayShape(const RecordBytes& r, uint32_t type) {
    HDC dc = m_dc;
    switch (type) {
    case kSetPixelV:
        SetPixel(dc, r.I32(8), r.I32(12), r.U32(16));
        break;
    case kMoveToEx:
        MoveToEx(dc, r.I32(8), r.I32(12), nullptr);
        break;
    case kLineTo:
        LineTo(dc, r.I32(8), r.I32(12));
        break;
    case kAngleArc:
        // The centre, the radius, then the start and sweep angles in degrees, which the record
        // stores as floats unlike its other fields.
        AngleArc(dc, r.I32(8), r.I32(12), r.U32(16), r.F32(20), r.F32(24));
        break;
    case kEllipse:
        Ellipse(dc, r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
    case kRectangle:
        Rectangle(dc, r.I32(8), r.I32(12), r.I32(16), r.I32(20));
        break;
    case kRoundRect:
        RoundRect(dc, r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28));
        break;
    case kArc:
    case kChord:
    case kPie:
    case kArcTo: {
        // The four functions share one signature: the bounding box, then the points that fix the
        // start and the end of the arc. One call can therefore read the eight coordinates for each
        // of them.
        auto draw = type == kArc ? Arc : type == kChord ? Chord : type == kPie ? Pie : ArcTo;
        draw(dc, r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28), r.I32(32),
             r.I32(36));
        break;
    }
    case kExtFloodFill:
        ExtFloodFill(dc, r.I32(8), r.I32(12), r.U32(16), r.U32(20));
        break;
    }
}

// The path is collected by the DC itself between begin and end, so these records need no data. The
// fill and stroke records also carry a bounding box, which is not read.
void EmfPlayback::PlayPath(const RecordBytes&, uint32_t type) {
    HDC dc = m_dc;
    switch (type) {
    case kBeginPath:
        BeginPath(dc);
        break;
    case kEndPath:
        EndPath(dc);
        break;
    case kCloseFigure:
        CloseFigure(dc);
        break;
    case kFillPath:
        FillPath(dc);
        break;
    case kStrokeAndFillPath:
        StrokeAndFillPath(dc);
        break;
    case kStrokePath:
        StrokePath(dc);
        break;
    case kFlattenPath:
        FlattenPath(dc);
        break;
    case kWidenPath:
        WidenPath(dc);
        break;
    case kAbortPath:
        AbortPath(dc);
        break;
    }
}

void EmfPlayback::PlayTexts(const RecordBytes& r, uint32_t type) {
    // A single-string record holds its text description at byte 36. The poly records hold a string
    // count there and then an array of such descriptions, 40 bytes each, so the second one starts
    // at byte 80.
    if (type == kExtTextOutA || type == kExtTextOutW) {
        PlayText(r, 36, type == kExtTextOutW);
        return;
    }
    const uint64_t strings = r.U32(36);
    if (!r.HasArray(40, strings, 40))
        return;
    for (uint64_t i = 0; i < strings; ++i)
        PlayText(r, 40 + 40 * i, type == kPolyTextOutW);
}

// Plays the five single-figure records in both sizes: the points are widened to POINTs, then the
// type is brought back to its 32-bit form to choose the call.
void EmfPlayback::PlayPolys(const RecordBytes& r, uint32_t type) {
    const bool small = type >= kPolyBezier16;
    const uint64_t count = r.U32(24);
    const uint64_t pointSize = small ? 4 : 8;
    // HasArray holds the count to what the record really contains, so it must come before the
    // vector is sized by it. The 32-bit limit is there because some of the calls take an int.
    if (count == 0 || count > INT32_MAX || !r.HasArray(28, count, pointSize))
        return;
    std::vector<POINT> points(count);
    for (uint64_t i = 0; i < count; ++i)
        points[i] = small ? POINT{r.I16(28 + 4 * i), r.I16(30 + 4 * i)}
                          : POINT{r.I32(28 + 8 * i), r.I32(32 + 8 * i)};
    // Relies on the two runs having the same order: kPolyline16 gives 87 - 85 + 2 = 4, which is
    // kPolyline.
    const uint32_t kind = small ? type - kPolyBezier16 + kPolyBezier : type;
    const auto n = static_cast<DWORD>(count);
    switch (kind) {
    case kPolyBezier:
        PolyBezier(m_dc, points.data(), n);
        break;
    case kPolygon:
        Polygon(m_dc, points.data(), static_cast<int>(n));
        break;
    case kPolyline:
        Polyline(m_dc, points.data(), static_cast<int>(n));
        break;
    case kPolyBezierTo:
        PolyBezierTo(m_dc, points.data(), n);
        break;
    case kPolylineTo:
        PolylineTo(m_dc, points.data(), n);
        break;
    }
}

// Plays several polygons or polylines in one call. The record holds one count per figure and then
// the points of all figures in a row, so 2 figures of 3 and 4 points have their counts at byte 32
// and their 7 points from byte 40.
void EmfPlayback::PlayPolyPolys(const RecordBytes& r, uint32_t type) {
    const bool small = type == kPolyPolyline16 || type == kPolyPolygon16;
    const uint64_t polys = r.U32(24), total = r.U32(28);
    const uint64_t pointSize = small ? 4 : 8;
    if (polys == 0 || polys > INT32_MAX || !r.HasArray(32, polys, 4))
        return;
    const uint64_t pointsAt = 32 + 4 * polys;
    if (!r.HasArray(pointsAt, total, pointSize))
        return;
    // The same counts are kept in two types because PolyPolygon takes an array of INT and
    // PolyPolyline one of DWORD.
    std::vector<INT> counts(polys);
    std::vector<DWORD> lineCounts(polys);
    uint64_t sum = 0;
    for (uint64_t i = 0; i < polys; ++i) {
        const uint32_t c = r.U32(32 + 4 * i);
        sum += c;
        // GDI walks the points by these counts, so their sum must not pass the number of points
        // read. Checking the running sum stops at the first count too many; the test after the
        // loop also refuses counts that leave points over.
        if (c > INT32_MAX || sum > total)
            return;
        counts[i] = static_cast<INT>(c);
        lineCounts[i] = c;
    }
    if (sum != total)
        return;
    std::vector<POINT> points(total);
    for (uint64_t i = 0; i < total; ++i)
        points[i] = small ? POINT{r.I16(pointsAt + 4 * i), r.I16(pointsAt + 4 * i + 2)}
                          : POINT{r.I32(pointsAt + 8 * i), r.I32(pointsAt + 8 * i + 4)};
    if (type == kPolyPolygon || type == kPolyPolygon16)
        PolyPolygon(m_dc, points.data(), counts.data(), static_cast<int>(polys));
    else
        PolyPolyline(m_dc, points.data(), lineCounts.data(), static_cast<DWORD>(polys));
}

void EmfPlayback::PlayPolyDraw(const RecordBytes& r, uint32_t type) {
    const bool small = type == kPolyDraw16;
    const uint64_t count = r.U32(24);
    const uint64_t pointSize = small ? 4 : 8;
    // One type byte for each point follows the point array and is checked as well: three 16-bit
    // points take bytes 28 to 39, and their types start at byte 40.
    if (count == 0 || count > INT32_MAX || !r.HasArray(28, count, pointSize) ||
        !r.Has(28 + count * pointSize, count))
        return;
    std::vector<POINT> points(count);
    for (uint64_t i = 0; i < count; ++i)
        points[i] = small ? POINT{r.I16(28 + 4 * i), r.I16(30 + 4 * i)}
                          : POINT{r.I32(28 + 8 * i), r.I32(32 + 8 * i)};
    PolyDraw(m_dc, points.data(), r.At(28 + count * pointSize), static_cast<int>(count));
}

// Draws one string of an extended or poly text record. at is where its description starts, but the
// string and advance offsets inside it count from the start of the record.
void EmfPlayback::PlayText(const RecordBytes& r, uint64_t at, bool wide) {
    // An EMRTEXT: the reference point, the character count, where the string lies, the options,
    // the rectangle and where the advances lie.
    if (!r.Has(at, 40))
        return;
    const int x = r.I32(at), y = r.I32(at + 4);
    const uint64_t count = r.U32(at + 8), offString = r.U32(at + 12);
    const UINT options = r.U32(at + 16);
    const RECT rect = {r.I32(at + 20), r.I32(at + 24), r.I32(at + 28), r.I32(at + 32)};
    const uint64_t offDx = r.U32(at + 36);
    const bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
    // A record with no text, or with text that does not fit in it, still paints its background
    // rectangle when it is opaque; applications use such calls to fill areas.
    if (count == 0 || count > INT32_MAX || !r.HasArray(offString, count, wide ? 2 : 1)) {
        if (hasRect && (options & ETO_OPAQUE) != 0)
            ExtTextOutW(m_dc, x, y, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
        return;
    }
    // With ETO_PDY each character has an x and a y advance, so the array is twice as long: 5
    // characters have 10 values. An array that does not fit is treated as absent, and the text
    // takes the font's own advances.
    const uint64_t perChar = (options & ETO_PDY) != 0 ? 2 : 1;
    std::vector<int> dx;
    const bool hasDx = offDx != 0 && r.HasArray(offDx, count * perChar, 4);
    if (hasDx)
        for (uint64_t i = 0; i < count * perChar; ++i)
            dx.push_back(r.I32(offDx + 4 * i));
    // Other option bits are dropped here, so GDI is given only options whose data this method
    // supplies.
    const UINT shown = options & (ETO_OPAQUE | ETO_CLIPPED | ETO_GLYPH_INDEX | ETO_PDY);
    if (wide) {
        std::u16string text(count, u'\0');
        for (uint64_t i = 0; i < count; ++i)
            text[i] = static_cast<char16_t>(r.U16(offString + 2 * i));
        ExtTextOutW(m_dc, x, y, shown, hasRect ? &rect : nullptr, text.data(),
                    static_cast<UINT>(count), hasDx ? dx.data() : nullptr);
        return;
    }
    LOGFONT font{};
    // Single-byte text has no encoding of its own; the character set of the font now selected
    // decides how its bytes are decoded. ANSI is assumed when that font cannot be read.
    HGDIOBJ current = m_objects.CurrentFont();
    const uint8_t charset =
        current != nullptr && GetObject(current, sizeof font, &font) == sizeof font ? font.lfCharSet
                                                                                    : ANSI_CHARSET;
    // Pairs of advances (ETO_PDY) keep the x advances only, one per byte.
    std::vector<int> perByte;
    if (hasDx)
        for (uint64_t i = 0; i < count; ++i)
            perByte.push_back(dx[i * perChar]);
    const std::u16string text = DecodeAnsiText(r.At(offString), static_cast<size_t>(count), charset,
                                               hasDx ? &perByte : nullptr);
    // The decoded text can have fewer units than count in a multibyte character set, so its own
    // size is passed. ETO_PDY has to be cleared because perByte holds one value per character;
    // left set, the call would read pairs.
    ExtTextOutW(m_dc, x, y, shown & ~ETO_PDY, hasRect ? &rect : nullptr, text.data(),
                static_cast<UINT>(text.size()), hasDx ? perByte.data() : nullptr);
}

void EmfPlayback::PlayRegion(const RecordBytes& r, uint32_t type) {
    // Where the region data lies and how long it is, in each record.
    uint64_t sizeAt = 24, dataAt = 28;
    if (type == kFillRgn)
        dataAt = 32;
    else if (type == kFrameRgn)
        dataAt = 40;
    else if (type == kExtSelectClipRgn)
        sizeAt = 8, dataAt = 16;
    const uint64_t bytes = r.U32(sizeAt);
    if (type == kExtSelectClipRgn && bytes == 0) {
        // No region: only a copy, which removes the clip.
        ExtSelectClipRgn(m_dc, nullptr, r.I32(12));
        return;
    }
    // The data must hold at least the region header, since ExtCreateRegion reads the rectangle
    // count and sizes from it.
    if (bytes < sizeof(RGNDATAHEADER) || !r.Has(dataAt, bytes))
        return;
    // A clip region is in the reference device's pixels, which the playback maps; the others are
    // in logical units, which the DC maps.
    const XFORM playback = ToXform(m_playback);
    // A record can start at any byte offset, so the data is copied into memory of its own, aligned
    // for the RGNDATA structure it is read as.
    std::vector<uint8_t> data(r.At(dataAt), r.At(dataAt) + bytes);
    const GdiObjectPtr owned(ExtCreateRegion(type == kExtSelectClipRgn ? &playback : nullptr,
                                             static_cast<DWORD>(bytes),
                                             reinterpret_cast<const RGNDATA*>(data.data())));
    HRGN region = owned.get();
    if (region == nullptr)
        return;
    // GDI uses or copies the region during the call, so owned can free it on return. The fill and
    // frame records also name a brush by index, and draw nothing if it resolves to null.
    switch (type) {
    case kFillRgn:
        if (HGDIOBJ brush = Object(r.U32(28)))
            FillRgn(m_dc, region, brush);
        break;
    case kFrameRgn:
        if (HGDIOBJ brush = Object(r.U32(28)))
            FrameRgn(m_dc, region, brush, r.I32(32), r.I32(36));
        break;
    case kInvertRgn:
        InvertRgn(m_dc, region);
        break;
    case kPaintRgn:
        PaintRgn(m_dc, region);
        break;
    case kExtSelectClipRgn:
        ExtSelectClipRgn(m_dc, region, r.I32(12));
        break;
    }
}

// Plays the four plain bitmap records. The raster operation and sizes lie at different offsets in
// each, and the direction in which the source's y counts differs as well.
void EmfPlayback::PlayBlit(const RecordBytes& r, uint32_t type) {
    PlayableDib dib;
    switch (type) {
    case kBitBlt:
    case kStretchBlt: {
        const int x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
        const DWORD rop = r.U32(40);
        // No source bitmap: the brush alone.
        if (r.U32(88) == 0) {
            PatBlt(m_dc, x, y, cx, cy, rop);
            return;
        }
        if (!ReadDib(r, 84, r.U32(80), &dib))
            return;
        const int sx = r.I32(44), sy = r.I32(48);
        // Only the stretch record has a source size, at bytes 100 to 107. A BitBlt record may end
        // at byte 100, and its source is as large as its destination.
        const int scx = type == kStretchBlt ? r.I32(100) : cx;
        const int scy = type == kStretchBlt ? r.I32(104) : cy;
        // The source's y counts from its top, as a blit from a DC does; StretchDIBits counts
        // from the bottom.
        const int64_t bottom = int64_t{dib.Height()} - sy - scy;
        // In a DIB 100 rows high, sy = 10 and scy = 30 give bottom = 100 - 10 - 30 = 60. The sum
        // is kept in 64 bits, as the record's values could overflow an int, and is narrowed only
        // once the rectangle has been accepted.
        if (SourceRectFits(sx, bottom, scx, scy))
            StretchDIBits(m_dc, x, y, cx, cy, sx, static_cast<int>(bottom), scx, scy, dib.bits,
                          dib.Info(), dib.usage, rop);
        return;
    }
    case kSetDiBitsToDevice: {
        if (!ReadDib(r, 48, r.U32(64), &dib))
            return;
        const int64_t cx = r.I32(40), cy = r.I32(44);
        // This record's source y already counts from the bottom, as SetDIBitsToDevice wants it, so
        // it is not turned over. The sizes must not be negative because they become DWORDs in the
        // call.
        if (cx < 0 || cy < 0 || !SourceRectFits(r.I32(32), r.I32(36), cx, cy))
            return;
        SetDIBitsToDevice(m_dc, r.I32(24), r.I32(28), static_cast<DWORD>(cx),
                          static_cast<DWORD>(cy), r.I32(32), r.I32(36), r.U32(68), r.U32(72),
                          dib.bits, dib.Info(), dib.usage);
        return;
    }
    case kStretchDiBits: {
        const int x = r.I32(24), y = r.I32(28), cx = r.I32(72), cy = r.I32(76);
        const DWORD rop = r.U32(68);
        // A header size of zero means that the record has no bitmap, and the raster operation is
        // then done with the brush alone.
        if (r.U32(52) == 0) {
            PatBlt(m_dc, x, y, cx, cy, rop);
            return;
        }
        if (!ReadDib(r, 48, r.U32(64), &dib) ||
            !SourceRectFits(r.I32(32), r.I32(36), r.I32(40), r.I32(44)))
            return;
        StretchDIBits(m_dc, x, y, cx, cy, r.I32(32), r.I32(36), r.I32(40), r.I32(44), dib.bits,
                      dib.Info(), dib.usage, rop);
        return;
    }
    }
}

void EmfPlayback::PlayMaskBlt(const RecordBytes& r, uint32_t) {
    // The destination, the four raster operations, the source's position, DC transform and
    // colour (which a DIB needs not) and DIB, then the mask's position and DIB; a DIB of no
    // header is none.
    PlayableDib source, mask;
    const bool hasSource = r.U32(88) != 0, hasMask = r.U32(116) != 0;
    // A DIB that is announced but cannot be read drops the record. Played without it, the raster
    // operations would work on a missing source or mask and paint something else.
    if ((hasSource && !ReadDib(r, 84, r.U32(80), &source)) ||
        (hasMask && !ReadDib(r, 112, r.U32(108), &mask)))
        return;
    (void)MaskBltDib(m_dc, r.I32(24), r.I32(28), r.I32(32), r.I32(36),
                     hasSource ? &source : nullptr, r.I32(44), r.I32(48), hasMask ? &mask : nullptr,
                     r.I32(100), r.I32(104), r.U32(40));
}

void EmfPlayback::PlayPlgBlt(const RecordBytes& r, uint32_t) {
    // The parallelogram's upper-left, upper-right and lower-left corners, the source rectangle,
    // the source's DC transform and colour, its DIB, then the mask's position and DIB.
    PlayableDib source, mask;
    const bool hasMask = r.U32(128) != 0;
    // The source is required here, so a zero header size makes ReadDib fail and nothing is drawn.
    // The mask is optional, but a broken one drops the record.
    if (!ReadDib(r, 96, r.U32(92), &source) || (hasMask && !ReadDib(r, 124, r.U32(120), &mask)))
        return;
    const POINT corners[3] = {
        {r.I32(24), r.I32(28)}, {r.I32(32), r.I32(36)}, {r.I32(40), r.I32(44)}};
    (void)PlgBltDib(m_dc, corners, source, DibRect{r.I32(48), r.I32(52), r.I32(56), r.I32(60)},
                    hasMask ? &mask : nullptr, r.I32(112), r.I32(116), m_objects.CurrentPalette());
}

void EmfPlayback::PlayBlendedBlit(const RecordBytes& r, uint32_t type) {
    // The destination, the blend function (or the transparent colour), the source's position,
    // DC transform, colour and DIB, and the source's size.
    PlayableDib source;
    if (!ReadDib(r, 84, r.U32(80), &source))
        return;
    const int x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
    // The source size comes last in the record, at bytes 100 to 107, apart from the source
    // position at byte 44.
    const DibRect from{r.I32(44), r.I32(48), r.I32(100), r.I32(104)};
    HPALETTE palette = m_objects.CurrentPalette();
    if (type == kTransparentBlt) {
        (void)TransparentBltDib(m_dc, x, y, cx, cy, source, from, r.U32(40), palette);
        return;
    }
    // The blend function's bytes: the operation (source over, 0, the only one), flags, the
    // constant alpha, and the alpha format.
    const uint32_t blend = r.U32(40);
    // For 0x01FF0000 the operation is 0, the constant alpha is 0xFF and the format is 1: full
    // constant alpha on top of the source's own alpha. Another operation or format draws nothing.
    const uint32_t operation = blend & 0xFF, format = blend >> 24;
    if (operation != 0 || (format != 0 && format != kAlphaFormatSourceAlpha))
        return;
    (void)AlphaBlendDib(m_dc, x, y, cx, cy, source, from, static_cast<int>((blend >> 16) & 0xFF),
                        format == kAlphaFormatSourceAlpha, palette);
}

void EmfPlayback::PlayGradientFill(const RecordBytes& r, uint32_t) {
    // The vertex count, the shape count and the mode, the vertices (a point and four 16-bit
    // channels, the alpha not used), then the shapes' vertex indexes (rectangles may be padded
    // to the triangles' size after them).
    const uint64_t count = r.U32(24), shapes = r.U32(28);
    const uint32_t mode = r.U32(32);
    // A triangle takes three vertex indexes and a rectangle two, its opposite corners. With 4
    // vertices and 2 triangles, the indexes start at byte 36 + 64 = 100 and there are 6 of them.
    const uint64_t corners = mode == kGradientTriangles ? 3 : 2;
    const uint64_t indexesAt = 36 + 16 * std::min<uint64_t>(count, r.Size());
    if (!r.HasArray(36, count, 16) || !r.HasArray(indexesAt, shapes * corners, 4))
        return;
    std::vector<GradientVertex> vertices(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = 36 + 16 * i;
        vertices[i] =
            GradientVertex{r.I32(at), r.I32(at + 4), r.U16(at + 8), r.U16(at + 10), r.U16(at + 12)};
    }
    std::vector<uint32_t> indexes(shapes * corners);
    for (uint64_t i = 0; i < indexes.size(); ++i)
        indexes[i] = r.U32(indexesAt + 4 * i);
    (void)GradientFillVertices(m_dc, vertices, indexes, mode, m_budget);
}

void EmfPlayback::PlaySmallText(const RecordBytes& r, uint32_t) {
    // The reference point, the character count, the options, the graphics mode and scales (not
    // played, as the extended text records' are not), the rectangle unless the options say there
    // is none, then the characters.
    const uint64_t count = r.U32(16);
    const UINT options = r.U32(20);
    const bool hasRect = (options & kEtoNoRect) == 0;
    const bool small = (options & kEtoSmallChars) != 0;
    // The optional rectangle takes 16 bytes, so the characters start at byte 52 after it, or at
    // byte 36 without it.
    const uint64_t textAt = hasRect ? 52 : 36;
    // A count of zero is let through, so an opaque record without text still fills its rectangle.
    if (count > INT32_MAX || !r.HasArray(textAt, count, small ? 1 : 2))
        return;
    std::u16string text(count, u'\0');
    for (uint64_t i = 0; i < count; ++i)
        text[i] = small ? r.U8(textAt + i) : static_cast<char16_t>(r.U16(textAt + 2 * i));
    // The rectangle is the one the text call was given, opaque or clipping as the options say.
    const RECT rect = {r.I32(36), r.I32(40), r.I32(44), r.I32(48)};
    // Without a rectangle, the bytes from 36 on are characters, so the call is given a null
    // rectangle and the opaque and clipping options, which need one, are dropped.
    const UINT shown =
        options & (hasRect ? ETO_OPAQUE | ETO_CLIPPED | ETO_GLYPH_INDEX : ETO_GLYPH_INDEX);
    ExtTextOutW(m_dc, r.I32(8), r.I32(12), shown, hasRect ? &rect : nullptr, text.data(),
                static_cast<UINT>(count), nullptr);
}

// Called for short records too, with whole false, so it has to check for itself that the slot
// index at byte 8 is there.
void EmfPlayback::PlayCreate(const RecordBytes& r, uint32_t type, DWORD kind, bool whole) {
    // Index 0 stands for the metafile itself.
    if (!r.Has(8, 4) || r.U32(8) == 0)
        return;
    // A record too short for its object, or whose object cannot be made, still fills the slot it
    // names, with a stand-in of its kind, as the classic player does.
    HGDIOBJ made = whole ? MakeObject(r, type) : nullptr;
    // An index outside the table is dropped.
    (void)m_objects.Put(r.U32(8), made != nullptr ? made : MakeStandInObject(kind));
}

HGDIOBJ EmfPlayback::MakeObject(const RecordBytes& r, uint32_t type) {
    switch (type) {
    case kCreatePen:
        // Only the line style is kept from the style field. The width is stored as a point, of
        // which x is the width, and the colour follows it at byte 24.
        return CreatePen(static_cast<int>(r.U32(12) & PS_STYLE_MASK), r.I32(16), r.U32(24));
    case kCreateBrushIndirect: {
        LOGBRUSH brush = {r.U32(12), r.U32(16), r.U32(20)};
        // This record carries no pattern data, so a style other than null or hatched becomes a
        // solid brush in the recorded colour.
        if (brush.lbStyle != BS_NULL && brush.lbStyle != BS_HATCHED)
            brush.lbStyle = BS_SOLID;
        return CreateBrushIndirect(&brush);
    }
    case kCreatePalette: {
        const uint64_t count = r.U16(14);
        if (count == 0 || !r.HasArray(16, count, 4))
            return nullptr;
        // Rebuilds a LOGPALETTE in aligned memory: 4 bytes of version and count, then 4 bytes per
        // entry, so 16 entries make 68 bytes. The count in the copied header is the one just
        // checked.
        std::vector<uint8_t> data(4 + count * 4);
        std::memcpy(data.data(), r.At(12), 4 + count * 4);
        return CreatePalette(reinterpret_cast<const LOGPALETTE*>(data.data()));
    }
    case kExtCreateFontIndirectW: {
        LOGFONT font{};
        font.lfHeight = r.I32(12);
        font.lfWidth = r.I32(16);
        font.lfEscapement = r.I32(20);
        font.lfOrientation = r.I32(24);
        font.lfWeight = r.I32(28);
        font.lfItalic = r.U8(32);
        font.lfUnderline = r.U8(33);
        font.lfStrikeOut = r.U8(34);
        font.lfCharSet = r.U8(35);
        font.lfOutPrecision = r.U8(36);
        font.lfClipPrecision = r.U8(37);
        font.lfQuality = r.U8(38);
        font.lfPitchAndFamily = r.U8(39);
        char16_t face[32];
        for (int i = 0; i < 32; ++i)
            face[i] = static_cast<char16_t>(r.U16(40 + 2 * static_cast<uint64_t>(i)));
        std::string name = Utf8FromUtf16(face, 32);
        // The name can grow in UTF-8, up to three bytes for one unit, so it is cut to leave room
        // for the terminating zero that the copy below includes.
        name.resize(std::min<size_t>(name.size(), sizeof font.lfFaceName - 1));
        std::memcpy(font.lfFaceName, name.c_str(), name.size() + 1);
        return CreateFontIndirect(&font);
    }
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt: {
        PlayableDib dib;
        if (!ReadDib(r, 16, r.U32(12), &dib))
            return nullptr;
        // DIB rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
        // units, so the stride is 32 bytes.
        const uint64_t stride =
            (static_cast<uint64_t>(dib.Width()) * dib.Info()->bmiHeader.biBitCount + 31) / 32 * 4;
        const uint64_t rows = stride * static_cast<uint64_t>(dib.Height());
        if (type == kCreateMonoBrush && dib.Info()->bmiHeader.biBitCount == 1) {
            // A one-bit pattern takes the DC's text and background colours: a bitmap of 16-bit
            // rows from the top.
            const int width = dib.Width(), height = dib.Height();
            // CreateBitmap wants rows padded to 2 bytes and not 4. For 10 one-bit pixels, words is
            // 2 while the DIB's stride is 4, so each row is copied by itself and the extra padding
            // left behind.
            const uint64_t words = (static_cast<uint64_t>(width) + 15) / 16 * 2;
            std::vector<uint8_t> bits(words * static_cast<uint64_t>(height));
            // A positive height means that the DIB stores its lowest row first, so row y is taken
            // from height - 1 - y.
            const bool bottomUp = dib.Info()->bmiHeader.biHeight > 0;
            for (int y = 0; y < height; ++y)
                std::memcpy(bits.data() + words * static_cast<uint64_t>(y),
                            dib.bits +
                                stride * static_cast<uint64_t>(bottomUp ? height - 1 - y : y),
                            static_cast<size_t>(std::min(words, stride)));
            // The brush keeps its own copy of the pattern.
            const GdiObjectPtr bitmap(CreateBitmap(width, height, 1, 1, bits.data()));
            return bitmap != nullptr ? CreatePatternBrush(bitmap.get()) : nullptr;
        }
        // A packed DIB is the header with its colours and the rows right behind it, which may lie
        // apart in the record. A mono brush record whose DIB has more than one bit per pixel comes
        // this way too.
        std::vector<uint8_t> packed = dib.info;
        packed.insert(packed.end(), dib.bits, dib.bits + rows);
        return CreateDIBPatternBrushPt(packed.data(), dib.usage);
    }
    case kExtCreatePen: {
        const DWORD style = r.U32(28), width = r.U32(32);
        LOGBRUSH brush = {r.U32(36), r.U32(40), r.U32(44)};
        const uint64_t entries = r.U32(48);
        // The pen's pattern is not read, so a brush style other than null becomes solid in the
        // recorded colour.
        if (brush.lbStyle != BS_NULL)
            brush.lbStyle = BS_SOLID;
        std::vector<DWORD> styles;
        // User dash lengths count only for the user style, and 16 is the most GDI takes. When they
        // are too many or do not fit in the record, the list stays empty.
        if ((style & PS_STYLE_MASK) == PS_USERSTYLE && entries <= 16 && r.HasArray(52, entries, 4))
            for (uint64_t i = 0; i < entries; ++i)
                styles.push_back(r.U32(52 + 4 * i));
        HPEN pen = ExtCreatePen(style, width, &brush, static_cast<DWORD>(styles.size()),
                                styles.empty() ? nullptr : styles.data());
        // A pen ExtCreatePen refuses is tried again as a simple one, so that lines still show.
        // CreatePen has no user style, which becomes solid, and its width is an int, so the
        // unsigned one is capped.
        if (pen == nullptr)
            pen = CreatePen(static_cast<int>(style & PS_STYLE_MASK) == PS_USERSTYLE
                                ? PS_SOLID
                                : static_cast<int>(style & PS_STYLE_MASK),
                            static_cast<int>(std::min<DWORD>(width, INT32_MAX)),
                            brush.lbStyle == BS_NULL ? 0 : brush.lbColor);
        return pen;
    }
    }
    return nullptr;
}

} // namespace

// Checks the record chain once, so playback can trust each stored offset and size to lie inside
// the bytes. On an error emf may already hold part of the new record list, so it is to be used
// only after a 0.
uint32_t MakeEmf(std::vector<uint8_t> bytes, Emf* emf) {
    const RecordBytes all(bytes.data(), bytes.size());
    if (!all.Has(0, 88) || all.U32(0) != EMR_HEADER)
        return ERR_METAFILE_FORMAT;
    emf->records.clear();
    uint64_t at = 0;
    // Stops at the end-of-file record, ignoring bytes after it, or when fewer than 8 bytes are
    // left, so a metafile that lacks that record is accepted.
    while (all.Has(at, 8)) {
        const uint32_t type = all.U32(at);
        const uint64_t size = all.U32(at + 4);
        // A size of zero would keep the walk in place forever, and one past the buffer would let
        // the handlers read outside it. Either one rejects the whole metafile, including the
        // records before it. The first record must also cover the header fields read below.
        if (size < 8 || !all.Has(at, size) || (at == 0 && size < 88))
            return ERR_METAFILE_FORMAT;
        // Records are kept as offsets and not pointers, so they stay right when the byte vector is
        // moved into emf.
        emf->records.push_back(EmfRecord{at, size, type});
        if (type == EMR_EOF)
            break;
        at += size;
    }
    emf->frame = RECT{all.I32(24), all.I32(28), all.I32(32), all.I32(36)};
    emf->handles = all.U16(56);
    emf->devicePixels = SIZE{all.I32(72), all.I32(76)};
    emf->deviceMillimetres = SIZE{all.I32(80), all.I32(84)};
    // Moved last, because the header fields above are read through a view of this buffer.
    emf->bytes = std::move(bytes);
    return 0;
}

// Returns FALSE when the budget runs out; what was drawn up to then stays on the DC. The header
// and end records are handed over like the others, but have no handler and so draw nothing.
BOOL PlayEmf(HDC dc, const Emf& emf, const RECT& rect, int64_t width, int64_t height) {
    PlaybackBudget budget(dc, width, height);
    // The playback keeps a reference to the budget, so the budget is declared first and destroyed
    // last.
    EmfPlayback playback(dc, emf, rect, budget);
    for (const EmfRecord& record : emf.records) {
        if (!budget.Next())
            return FALSE;
        playback.Play(record);
    }
    return TRUE;
}
