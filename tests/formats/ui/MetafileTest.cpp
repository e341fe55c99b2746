// Windows metafiles through the format registry's reader: the reader's cases, then one fixture
// per family of records with known pixels, compared also with the oracles (wmf2gd for WMF,
// emf2svg-conv then rsvg-convert for EMF, Inkscape for the EMF records only it draws) away from
// the shapes' edges.
#include "formats/ui/MetafileReader.h"

#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/FormatRegistry.h"
#include "formats/ui/MetafileSupport.h"
#include "platform/win32/WinError.h"
#include "tests/formats/ui/MetafileTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace metafile_test {

using namespace metafiletest;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kMagenta = 0xFF00FF;

struct Rendered {
    uint32_t result = 0;
    Rgb picture;
    int32_t pixelFormat = 0;
    int32_t bitsPerChannel = 0;
    int32_t hasAlpha = -1;
    int32_t xResolution = 0;
    int32_t pageCount = 0;
};

Rendered Render(const std::string& bytes, int32_t loadFlags = 0) {
    Rendered out;
    ImagePtr image = NewImage(PIXEL_ANY, 1, loadFlags);
    auto stream = MemoryOver(bytes);
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_METAFILE);
    out.result = entry.Load(image.get(), stream.get(), nullptr);
    out.pixelFormat = image->pixelFormat;
    out.bitsPerChannel = image->bitsPerChannel;
    out.hasAlpha = image->hasAlpha;
    out.xResolution = image->xResolution;
    out.pageCount = image->pageCount;
    if (out.result != 0 || (loadFlags & LOADFLAG_COUNT_PAGES) != 0)
        return out;
    out.picture.width = image->width;
    out.picture.height = image->rowCount;
    const std::string rows = PackedRows(image.get());
    // Blue, green, red in the image; red, green, blue here.
    out.picture.pixels.resize(rows.size());
    for (size_t i = 0; i + 2 < rows.size(); i += 3) {
        out.picture.pixels[i] = rows[i + 2];
        out.picture.pixels[i + 1] = rows[i + 1];
        out.picture.pixels[i + 2] = rows[i];
    }
    return out;
}

// The oracles resample pictures: their channels may stray a little from the file's.
bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 16)
            return false;
    return true;
}

class MetafileTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        RegisterMetafileLoader();
    }
};

// ---------------------------------------------------------------------------------------------
// WMF records

enum : uint16_t {
    kSetBkColor = 0x0201,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetPolyFillMode = 0x0106,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kPie = 0x081A,
    kRectangle = 0x041B,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kSaveDc = 0x001E,
    kTextOut = 0x0521,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kEscape = 0x0626,
    kRestoreDc = 0x0127,
    kFillRegion = 0x0228,
    kSelectClipRegion = 0x012C,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kChord = 0x0830,
    kExtTextOut = 0x0A32,
    kPolyPolygon = 0x0538,
    kDibStretchBlt = 0x0B41,
    kDibCreatePatternBrush = 0x0142,
    kStretchDib = 0x0F43,
    kDeleteObject = 0x01F0,
    kCreatePalette = 0x00F7,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kCreateRegion = 0x06FF,
};

// A COLORREF of 0xRRGGBB as its two words.
int Low(uint32_t rgb) {
    return static_cast<int>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00));
}
int High(uint32_t rgb) {
    return static_cast<int>(rgb & 0xFF);
}
uint32_t Colorref(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// A 96 x 96 picture: a placeable header of 96 units per inch over a window of 96 x 96, painted
// white edge to edge first (so that wmf2gd, which scales what is drawn, scales as the reader
// does); objects 0 and 1 are the null pen and white brush of that, 2 a black pen now selected.
WmfBuilder WmfCanvas() {
    WmfBuilder wmf;
    wmf.Record(kSetWindowOrg, {0, 0}).Record(kSetWindowExt, {96, 96});
    wmf.Record(kCreatePenIndirect, {5, 0, 0, 0, 0}).Record(kSelectObject, {0});
    wmf.Record(kCreateBrushIndirect, {0, Low(kWhite), High(kWhite), 0}).Record(kSelectObject, {1});
    wmf.Record(kRectangle, {96, 96, 0, 0});
    wmf.Record(kCreatePenIndirect, {0, 1, 0, 0, 0}).Record(kSelectObject, {2});
    return wmf;
}

Bytes WmfFile(const WmfBuilder& wmf) {
    return wmf.BuildPlaceable(16, 96, 0, 0, 96, 96);
}

// A solid brush record of the colour.
WmfBuilder& Brush(WmfBuilder& wmf, uint32_t rgb) {
    return wmf.Record(kCreateBrushIndirect, {0, Low(rgb), High(rgb), 0});
}

// An 8 x 8 picture of four 4 x 4 quadrants: top left, top right, bottom left, bottom right.
std::vector<uint32_t> Quadrants(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pixels.push_back(y < 4 ? (x < 4 ? a : b) : (x < 4 ? c : d));
    return pixels;
}

// Points as 16-bit x, y words.
std::string Points16(std::initializer_list<std::pair<int, int>> points) {
    Bytes bytes;
    for (auto [x, y] : points)
        bytes.U16(static_cast<uint16_t>(x)).U16(static_cast<uint16_t>(y));
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// EMF records

enum : uint32_t {
    kEmrPolyBezier16 = 85,
    kEmrPolygon16 = 86,
    kEmrPolyPolygon16 = 91,
    kEmrSetWindowExtEx = 9,
    kEmrSetWindowOrgEx = 10,
    kEmrSetViewportExtEx = 11,
    kEmrSetMapMode = 17,
    kEmrSetBkMode = 18,
    kEmrSetPolyFillMode = 19,
    kEmrSetTextColor = 24,
    kEmrSetBkColor = 25,
    kEmrMoveToEx = 27,
    kEmrSetWorldTransform = 35,
    kEmrModifyWorldTransform = 36,
    kEmrSelectObject = 37,
    kEmrCreatePen = 38,
    kEmrCreateBrushIndirect = 39,
    kEmrDeleteObject = 40,
    kEmrEllipse = 42,
    kEmrRectangle = 43,
    kEmrLineTo = 54,
    kEmrBeginPath = 59,
    kEmrEndPath = 60,
    kEmrCloseFigure = 61,
    kEmrFillPath = 62,
    kEmrStrokePath = 64,
    kEmrGdiComment = 70,
    kEmrFillRgn = 71,
    kEmrIntersectClipRect = 30,
    kEmrExtSelectClipRgn = 75,
    kEmrStretchBlt = 77,
    kEmrStretchDiBits = 81,
    kEmrExtCreateFontIndirectW = 82,
    kEmrExtTextOutW = 84,
    kEmrCreateDibPatternBrushPt = 94,
    kEmrExtCreatePen = 95,
};

constexpr uint32_t kStockNullPen = 0x80000008;

Bytes Rectl(int left, int top, int right, int bottom) {
    return Bytes().U32(left).U32(top).U32(right).U32(bottom);
}

// The EMF canvas: 96 x 96 pixels, a black pen in slot 1 selected.
EmfBuilder EmfCanvas() {
    EmfBuilder emf;
    emf.Record(kEmrCreatePen, Bytes().U32(1).U32(0).U32(1).U32(0).U32(0));
    emf.Record(kEmrSelectObject, Bytes().U32(1));
    return emf;
}

Bytes EmfFile(const EmfBuilder& emf) {
    return emf.Build(2539, 2539, 16);
}

// A solid brush into a slot, selected.
EmfBuilder& EmfBrush(EmfBuilder& emf, int slot, uint32_t rgb) {
    emf.Record(kEmrCreateBrushIndirect, Bytes().U32(slot).U32(0).U32(Colorref(rgb)).U32(0));
    return emf.Record(kEmrSelectObject, Bytes().U32(slot));
}

// ---------------------------------------------------------------------------------------------
// Fixtures

struct Probe {
    int x, y;
    uint32_t colour;
    bool oracle = true; // the oracle draws this pixel as the reader does
    bool near = false;  // a shade between colours: the reader's within a few steps too
};

// Which independent renderer draws a fixture: wmf2gd (libwmf) or emf2svg (libemf2svg) by the
// file's kind, Inkscape (for the records only it draws), or none.
enum class Oracle { kLibraries, kInkscape, kNone };

struct Fixture {
    const char* name;
    Bytes bytes;
    bool enhanced;
    std::vector<Probe> probes;
    // Boxes (left, top, right, bottom) where text must have left dark pixels, and where none.
    std::vector<RECT> inked = {};
    std::vector<RECT> blank = {};
    Oracle oracle = Oracle::kLibraries;
};

// Pixels darker than mid-grey in the box.
int DarkPixels(const Rgb& picture, const RECT& box) {
    int dark = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const uint32_t c = picture.At(x, y);
            if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128)
                ++dark;
        }
    return dark;
}

// ---------------------------------------------------------------------------------------------
// EMF blits, gradient fills and short text

enum : uint32_t {
    kEmrMaskBlt = 78,
    kEmrPlgBlt = 79,
    kEmrSmallTextOut = 108,
    kEmrAlphaBlend = 114,
    kEmrTransparentBlt = 116,
    kEmrGradientFill = 118,
};

Bytes Floats(std::initializer_list<float> values) {
    Bytes bytes;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        bytes.U32(bits);
    }
    return bytes;
}

const Bytes kIdentity = Floats({1, 0, 0, 1, 0, 0});

// The offset and size fields of a DIB that lies at `at` from its record's start: its header with
// the colour table, then its rows.
Bytes DibFields(uint32_t at, const std::string& dib) {
    const uint32_t header = DibHeaderBytes(dib);
    return Bytes()
        .U32(at)
        .U32(header)
        .U32(at + header)
        .U32(static_cast<uint32_t>(dib.size() - header));
}

struct Area {
    int x, y, width, height;
};

// An alpha-blend, transparent or stretch blit record (their layouts are one): the destination,
// the blend function, transparent colour or raster operation, the source rectangle and the DIB
// after the 108 fixed bytes.
Bytes BlendRecord(const Area& to, uint32_t blendOrKey, const Area& from, const std::string& dib) {
    return Bytes()
        .Add(Rectl(to.x, to.y, to.x + to.width, to.y + to.height))
        .U32(to.x)
        .U32(to.y)
        .U32(to.width)
        .U32(to.height)
        .U32(blendOrKey)
        .U32(from.x)
        .U32(from.y)
        .Add(kIdentity)
        .U32(0)
        .U32(DIB_RGB_COLORS)
        .Add(DibFields(108, dib))
        .U32(from.width)
        .U32(from.height)
        .Add(dib);
}

// A blend function: source over, the constant alpha, and whether the source's own alpha counts.
uint32_t Blend(int constantAlpha, bool sourceAlpha) {
    return static_cast<uint32_t>(constantAlpha) << 16 | (sourceAlpha ? 1u << 24 : 0);
}

// A mask blit record: the destination, the four raster operations, the source (none when empty)
// from (xSrc, ySrc), the mask (none when empty) from (xMask, yMask).
Bytes MaskBltRecord(const Area& to, uint32_t rop4, const std::string& source, int xSrc, int ySrc,
                    const std::string& mask, int xMask, int yMask) {
    const uint32_t maskAt = static_cast<uint32_t>(128 + source.size());
    return Bytes()
        .Add(Rectl(to.x, to.y, to.x + to.width, to.y + to.height))
        .U32(to.x)
        .U32(to.y)
        .U32(to.width)
        .U32(to.height)
        .U32(rop4)
        .U32(xSrc)
        .U32(ySrc)
        .Add(kIdentity)
        .U32(0)
        .U32(DIB_RGB_COLORS)
        .Add(source.empty() ? Bytes().Fill(16) : DibFields(128, source))
        .U32(xMask)
        .U32(yMask)
        .U32(DIB_RGB_COLORS)
        .Add(mask.empty() ? Bytes().Fill(16) : DibFields(maskAt, mask))
        .Add(source)
        .Add(mask);
}

// A parallelogram blit record: the upper-left, upper-right and lower-left corners, the source
// rectangle and DIB, the mask (none when empty) from (xMask, yMask).
Bytes PlgBltRecord(std::initializer_list<std::pair<int, int>> corners, const Area& from,
                   const std::string& source, const std::string& mask, int xMask, int yMask) {
    Bytes record = Rectl(0, 0, 96, 96);
    for (auto [x, y] : corners)
        record.U32(x).U32(y);
    record.U32(from.x).U32(from.y).U32(from.width).U32(from.height).Add(kIdentity);
    record.U32(0).U32(DIB_RGB_COLORS).Add(DibFields(140, source));
    record.U32(xMask).U32(yMask).U32(DIB_RGB_COLORS);
    const uint32_t maskAt = static_cast<uint32_t>(140 + source.size());
    return record.Add(mask.empty() ? Bytes().Fill(16) : DibFields(maskAt, mask))
        .Add(source)
        .Add(mask);
}

struct Vertex {
    int x, y;
    uint32_t rgb;
};

// A gradient fill record: the vertices (colours of 16 bits a channel) and the shapes' indexes;
// rectangles are padded to the size of triangles, as the system writes them.
Bytes GradientRecord(uint32_t mode, std::initializer_list<Vertex> vertices,
                     std::vector<uint32_t> indexes) {
    const size_t corners = mode == 2 ? 3 : 2;
    Bytes record = Rectl(0, 0, 96, 96);
    record.U32(vertices.size()).U32(indexes.size() / corners).U32(mode);
    for (const Vertex& v : vertices)
        record.U32(v.x)
            .U32(v.y)
            .U16((v.rgb >> 16) << 8)
            .U16(((v.rgb >> 8) & 0xFF) << 8)
            .U16((v.rgb & 0xFF) << 8)
            .U16(0);
    for (uint32_t i : indexes)
        record.U32(i);
    return record.Fill(corners == 2 ? 4 * indexes.size() / 2 : 0);
}

constexpr uint32_t kEtoNoRect = 0x0100;
constexpr uint32_t kEtoSmallChars = 0x0200;

// A short text record: one byte a character with ETO_SMALL_CHARS, else two; the rectangle unless
// ETO_NO_RECT. Sixteen bytes more stand after the text, so that Inkscape's reader, which asks for
// a rectangle's room whether or not the record has one, takes the file.
Bytes SmallTextRecord(int x, int y, uint32_t options, const std::u16string& text,
                      const RECT& rect = {}) {
    Bytes record = Bytes().U32(x).U32(y).U32(text.size()).U32(options).U32(GM_COMPATIBLE);
    record.Add(Floats({0, 0}));
    if ((options & kEtoNoRect) == 0)
        record.Add(Rectl(rect.left, rect.top, rect.right, rect.bottom));
    for (char16_t c : text)
        (options & kEtoSmallChars) != 0 ? record.U8(c) : record.U16(c);
    return record.Fill(16);
}

// A 20-pixel DejaVu Sans in the slot, selected.
EmfBuilder& EmfFont(EmfBuilder& emf, int slot) {
    Bytes font = Bytes().U32(slot).U32(static_cast<uint32_t>(-20)).U32(0).U32(0).U32(0).U32(400);
    font.U8(0).U8(0).U8(0).U8(ANSI_CHARSET).U8(0).U8(0).U8(0).U8(0);
    for (char c : std::string("DejaVu Sans"))
        font.U16(static_cast<uint8_t>(c));
    font.Fill(64 - 2 * std::string("DejaVu Sans").size());
    emf.Record(kEmrExtCreateFontIndirectW, font);
    return emf.Record(kEmrSelectObject, Bytes().U32(slot));
}

// The EMF canvas filled with a colour edge to edge.
EmfBuilder EmfGround(uint32_t rgb) {
    EmfBuilder emf = EmfCanvas();
    emf.Record(kEmrSelectObject, Bytes().U32(kStockNullPen));
    EmfBrush(emf, 2, rgb).Record(kEmrRectangle, Rectl(0, 0, 97, 97));
    return emf;
}

const std::vector<std::string> kTopHalf = {"11111111", "11111111", "11111111", "11111111",
                                           "00000000", "00000000", "00000000", "00000000"};

void EnhancedBlitFixtures(std::vector<Fixture>& fixtures) {
    const std::string four = Dib24(8, 8, Quadrants(kRed, kGreen, kBlue, kCyan));
    const std::string topHalf = Dib1(kTopHalf);
    {
        // Through a mask whose top half is white: the source where it is white, the destination
        // kept (top left) or inverted (bottom right) where it is black; five times as large by
        // the world transform. Inkscape copies the source whole, mask unread.
        EmfBuilder emf = EmfGround(kYellow);
        emf.Record(kEmrSetWorldTransform, Floats({5, 0, 0, 5, 8, 8}));
        emf.Record(kEmrMaskBlt,
                   MaskBltRecord({0, 0, 8, 8}, SRCCOPY | 0xAAu << 24, four, 0, 0, topHalf, 0, 0));
        emf.Record(kEmrSetWorldTransform, Floats({5, 0, 0, 5, 48, 48}));
        emf.Record(kEmrMaskBlt,
                   MaskBltRecord({0, 0, 8, 8}, SRCCOPY | 0x55u << 24, four, 0, 0, topHalf, 0, 0));
        fixtures.push_back({"EMF mask blits",
                            EmfFile(emf),
                            true,
                            {{18, 18, kRed},
                             {38, 18, kGreen},
                             {18, 38, kYellow, false},
                             {38, 38, kYellow, false},
                             {58, 58, kRed},
                             {78, 58, kGreen},
                             {58, 78, kBlue, false},
                             {78, 78, kBlue, false},
                             {4, 60, kYellow}},
                            {},
                            {},
                            Oracle::kInkscape});
    }
    {
        // Mirrored across a band, and turned a quarter counter-clockwise through a mask whose
        // top half is white.
        EmfBuilder emf = EmfGround(kYellow);
        emf.Record(kEmrPlgBlt,
                   PlgBltRecord({{88, 8}, {8, 8}, {88, 48}}, {0, 0, 8, 8}, four, "", 0, 0));
        emf.Record(kEmrPlgBlt,
                   PlgBltRecord({{8, 88}, {8, 56}, {40, 88}}, {0, 0, 8, 8}, four, topHalf, 0, 0));
        fixtures.push_back({"EMF parallelogram blits",
                            EmfFile(emf),
                            true,
                            {{78, 18, kRed},
                             {18, 18, kGreen},
                             {78, 38, kBlue},
                             {18, 38, kCyan},
                             {16, 80, kRed},
                             {16, 64, kGreen},
                             {32, 80, kYellow},
                             {32, 64, kYellow},
                             {60, 70, kYellow}},
                            {},
                            {},
                            Oracle::kNone});
    }
    {
        // Red at half strength over green, the right half clipped away; transparent pixels,
        // blue at half alpha (premultiplied) and opaque blue; opaque white at half strength by
        // the constant alpha with its own alpha. emf2svg draws the source's own alpha only, and
        // takes it as not premultiplied.
        EmfBuilder emf = EmfGround(kGreen);
        emf.Record(kEmrIntersectClipRect, Rectl(0, 0, 28, 96));
        emf.Record(kEmrAlphaBlend, BlendRecord({8, 8, 40, 40}, Blend(128, false), {0, 0, 8, 8},
                                               Dib24(8, 8, std::vector<uint32_t>(64, kRed))));
        emf.Record(kEmrExtSelectClipRgn, Bytes().U32(0).U32(RGN_COPY));
        std::vector<uint32_t> bands;
        for (int i = 0; i < 64; ++i)
            bands.push_back(i % 8 < 4 ? 0 : i % 8 < 6 ? 0x80000080 : 0xFF0000FF);
        emf.Record(kEmrAlphaBlend, BlendRecord({48, 48, 40, 40}, Blend(255, true), {0, 0, 8, 8},
                                               Dib32(8, 8, bands)));
        emf.Record(kEmrAlphaBlend, BlendRecord({8, 56, 32, 32}, Blend(128, true), {0, 0, 4, 4},
                                               Dib32(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF))));
        fixtures.push_back({"EMF alpha blends",
                            EmfFile(emf),
                            true,
                            {{18, 28, 0x807F00, false},
                             {38, 28, kGreen, false},
                             {58, 68, kGreen},
                             {72, 68, 0x007F80, false},
                             {84, 68, kBlue},
                             {24, 72, 0x80FF80, false},
                             {60, 30, kGreen}}});
    }
    {
        // A picture ten times as large with its magenta quarter left out.
        EmfBuilder emf = EmfGround(kYellow);
        emf.Record(kEmrTransparentBlt,
                   BlendRecord({8, 8, 80, 80}, Colorref(kMagenta), {0, 0, 8, 8},
                               Dib24(8, 8, Quadrants(kRed, kGreen, kBlue, kMagenta))));
        fixtures.push_back({"EMF transparent blits",
                            EmfFile(emf),
                            true,
                            {{28, 28, kRed},
                             {68, 28, kGreen},
                             {28, 68, kBlue},
                             {68, 68, kYellow},
                             {4, 4, kYellow}},
                            {},
                            {},
                            Oracle::kNone});
    }
    {
        // Red to blue across, green to white downwards, and a triangle of red, green and blue
        // (Inkscape fills triangles with one colour).
        EmfBuilder emf = EmfCanvas();
        emf.Record(kEmrGradientFill, GradientRecord(0, {{8, 8, kRed}, {88, 40, kBlue}}, {0, 1}));
        emf.Record(kEmrGradientFill,
                   GradientRecord(1, {{8, 48, kGreen}, {48, 88, kWhite}}, {0, 1}));
        emf.Record(
            kEmrGradientFill,
            GradientRecord(2, {{56, 48, kRed}, {88, 48, kGreen}, {72, 88, kBlue}}, {0, 1, 2}));
        fixtures.push_back({"EMF gradient fills",
                            EmfFile(emf),
                            true,
                            {{8, 24, kRed},
                             {48, 24, 0x800080},
                             {87, 24, kBlue, true, true},
                             {28, 48, kGreen},
                             {28, 68, 0x80FF80},
                             {72, 61, 0x555555, false, true},
                             {58, 84, kWhite},
                             {92, 24, kWhite},
                             {28, 90, kWhite}},
                            {},
                            {},
                            Oracle::kInkscape});
    }
    {
        // Characters of one byte without a rectangle; of two bytes over an opaque rectangle.
        EmfBuilder emf = EmfCanvas();
        EmfFont(emf, 3).Record(kEmrSetBkMode, Bytes().U32(TRANSPARENT));
        emf.Record(kEmrSmallTextOut, SmallTextRecord(8, 8, kEtoSmallChars | kEtoNoRect, u"Left"));
        emf.Record(kEmrSetBkColor, Bytes().U32(Colorref(kCyan)));
        emf.Record(kEmrSmallTextOut, SmallTextRecord(8, 50, ETO_OPAQUE, u"Wide", {4, 46, 92, 80}));
        fixtures.push_back({"EMF short text",
                            EmfFile(emf),
                            true,
                            {{88, 76, kCyan, false}, {88, 88, kWhite}},
                            {{8, 8, 60, 32}, {8, 50, 60, 76}},
                            {{64, 4, 96, 40}, {4, 82, 96, 96}},
                            Oracle::kInkscape});
    }
}

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> fixtures;
    {
        WmfBuilder wmf = WmfCanvas();
        Brush(wmf, kRed).Record(kSelectObject, {3}).Record(kRectangle, {40, 40, 8, 8});
        Brush(wmf, kGreen).Record(kSelectObject, {4}).Record(kEllipse, {48, 90, 8, 50});
        Brush(wmf, kBlue).Record(kSelectObject, {5}).Record(kRoundRect, {12, 12, 88, 40, 56, 8});
        Brush(wmf, kYellow).Record(kSelectObject, {6});
        wmf.Record(kPolygon, Bytes().U16(3).Add(Points16({{52, 88}, {88, 88}, {70, 56}})));
        fixtures.push_back({"WMF rectangle, ellipse, rounded rectangle and polygon",
                            WmfFile(wmf),
                            false,
                            {{24, 24, kRed},
                             {70, 28, kGreen, false},
                             {24, 72, kBlue},
                             {70, 80, kYellow},
                             {46, 50, kWhite},
                             {8, 24, kBlack}}});
    }
    {
        // A wide pen along a line and a thin one along a polyline.
        WmfBuilder wmf = WmfCanvas();
        wmf.Record(kCreatePenIndirect, {0, 5, 0, Low(kBlue), High(kBlue)})
            .Record(kSelectObject, {3});
        wmf.Record(kMoveTo, {20, 8}).Record(kLineTo, {20, 88});
        wmf.Record(kCreatePenIndirect, {0, 3, 0, 0, 0}).Record(kSelectObject, {4});
        wmf.Record(kPolyline, Bytes().U16(3).Add(Points16({{8, 40}, {80, 40}, {80, 80}})));
        fixtures.push_back({"WMF lines and polylines",
                            WmfFile(wmf),
                            false,
                            {{48, 20, kBlue},
                             {48, 22, kBlue},
                             {48, 26, kWhite},
                             {48, 40, kBlack},
                             {80, 60, kBlack},
                             {60, 60, kWhite}}});
    }
    {
        // Two polygons each, one inside the other and drawn the same way round: alternate
        // filling leaves the inner one empty, winding filling fills it.
        WmfBuilder wmf = WmfCanvas();
        Brush(wmf, kMagenta).Record(kSelectObject, {3}).Record(kSelectObject, {0});
        const auto squares = [](int x) {
            return Bytes()
                .U16(2)
                .U16(4)
                .U16(4)
                .Add(Points16({{x, 8}, {x + 40, 8}, {x + 40, 48}, {x, 48}}))
                .Add(Points16({{x + 10, 18}, {x + 30, 18}, {x + 30, 38}, {x + 10, 38}}));
        };
        wmf.Record(kSetPolyFillMode, {1}).Record(kPolyPolygon, squares(4));
        wmf.Record(kSetPolyFillMode, {2}).Record(kPolyPolygon, squares(52));
        fixtures.push_back({"WMF polygons in both fill modes",
                            WmfFile(wmf),
                            false,
                            {{8, 12, kMagenta},
                             {24, 28, kWhite},
                             {56, 12, kMagenta},
                             {72, 28, kMagenta, false},
                             {48, 70, kWhite}}});
    }
    {
        // A pie over the top right quarter of a circle and a chord over its bottom left.
        WmfBuilder wmf = WmfCanvas();
        Brush(wmf, kCyan).Record(kSelectObject, {3}).Record(kSelectObject, {0});
        wmf.Record(kPie, {8, 48, 48, 88, 88, 88, 8, 8});
        wmf.Record(kChord, {88, 48, 48, 8, 88, 88, 8, 8});
        fixtures.push_back({"WMF pie and chord",
                            WmfFile(wmf),
                            false,
                            {{68, 28, kCyan},
                             {28, 28, kWhite},
                             {68, 68, kWhite},
                             {20, 72, kCyan, false},
                             {36, 58, kWhite, false}}});
    }
    {
        // A 2 x 2 picture stretched over a square, and a 1-bit one over another.
        WmfBuilder wmf = WmfCanvas();
        const std::string four = Dib24(8, 8, Quadrants(kRed, kGreen, kBlue, kYellow));
        wmf.Record(kStretchDib, Bytes()
                                    .U32(SRCCOPY)
                                    .U16(0)
                                    .U16(8)
                                    .U16(8)
                                    .U16(0)
                                    .U16(0)
                                    .U16(40)
                                    .U16(40)
                                    .U16(8)
                                    .U16(8)
                                    .Add(four));
        const std::string bits = Dib1({"11110000", "11110000", "11110000", "11110000", "00001111",
                                       "00001111", "00001111", "00001111"});
        wmf.Record(
            kDibStretchBlt,
            Bytes().U32(SRCCOPY).U16(8).U16(8).U16(0).U16(0).U16(40).U16(40).U16(48).U16(48).Add(
                bits));
        fixtures.push_back({"WMF DIBs stretched",
                            WmfFile(wmf),
                            false,
                            {{16, 16, kRed},
                             {40, 16, kGreen},
                             {16, 40, kBlue},
                             {40, 40, kYellow},
                             {56, 56, kWhite},
                             {80, 56, kBlack},
                             {56, 80, kBlack},
                             {80, 80, kWhite}}});
    }
    {
        // A cross-hatched brush over white with the background left alone, and an 8 x 8 checker
        // pattern brush of a DIB.
        WmfBuilder wmf = WmfCanvas();
        wmf.Record(kSelectObject, {0}).Record(kSetBkMode, {1});
        wmf.Record(kCreateBrushIndirect, {2, Low(kBlue), High(kBlue), 4})
            .Record(kSelectObject, {3});
        wmf.Record(kRectangle, {40, 40, 8, 8});
        const std::string checker = Dib1({"11110000", "11110000", "11110000", "11110000",
                                          "00001111", "00001111", "00001111", "00001111"});
        wmf.Record(kDibCreatePatternBrush, Bytes().U16(5).U16(0).Add(checker));
        wmf.Record(kSelectObject, {4}).Record(kRectangle, {88, 88, 56, 56});
        fixtures.push_back({"WMF hatched and pattern brushes",
                            WmfFile(wmf),
                            false,
                            {{15, 12, kBlue, false},
                             {12, 15, kBlue, false},
                             {12, 12, kWhite, false},
                             {58, 58, kWhite, false},
                             {62, 58, kBlack, false},
                             {58, 62, kBlack, false},
                             {62, 62, kWhite, false}}});
    }
    {
        // White exclusive-ored over red gives cyan; inverting white gives black.
        WmfBuilder wmf = WmfCanvas();
        wmf.Record(kSelectObject, {0});
        Brush(wmf, kRed).Record(kSelectObject, {3}).Record(kRectangle, {48, 88, 8, 8});
        wmf.Record(kSetRop2, {7}).Record(kSelectObject, {1}).Record(kRectangle, {48, 88, 8, 48});
        wmf.Record(kSetRop2, {6}).Record(kRectangle, {88, 88, 56, 56});
        fixtures.push_back({"WMF line and fill modes (ROP2)",
                            WmfFile(wmf),
                            false,
                            {{24, 24, kRed, false},
                             {70, 24, kCyan, false},
                             {70, 70, kBlack, false},
                             {24, 70, kWhite}}});
    }
    {
        // A clip rectangle around one fill, undone by RestoreDC, then a hole cut out of the
        // next; a region filled and one made the clip.
        WmfBuilder wmf = WmfCanvas();
        wmf.Record(kSelectObject, {0});
        Brush(wmf, kBlue).Record(kSelectObject, {3});
        wmf.Record(kSaveDc, {}).Record(kIntersectClipRect, {40, 40, 8, 8});
        wmf.Record(kRectangle, {96, 96, 0, 0}).Record(kRestoreDc, {-1});
        Brush(wmf, kGreen).Record(kSelectObject, {4});
        wmf.Record(kExcludeClipRect, {80, 80, 64, 64}).Record(kRectangle, {88, 88, 56, 56});
        // A region of one scan: x from 8 to 40, y from 56 to 88.
        wmf.Record(kCreateRegion, Bytes()
                                      .U16(0)
                                      .U16(6)
                                      .U32(0)
                                      .U16(34)
                                      .U16(1)
                                      .U16(4)
                                      .U16(8)
                                      .U16(56)
                                      .U16(40)
                                      .U16(88)
                                      .U16(2)
                                      .U16(56)
                                      .U16(88)
                                      .U16(8)
                                      .U16(40)
                                      .U16(2));
        Brush(wmf, kRed);
        wmf.Record(kFillRegion, {5, 6});
        fixtures.push_back({"WMF clipping, saved states and regions",
                            WmfFile(wmf),
                            false,
                            {{24, 24, kBlue},
                             {44, 44, kWhite},
                             {60, 60, kGreen},
                             {72, 72, kWhite, false},
                             {24, 72, kRed},
                             {48, 72, kWhite}}});
    }
    {
        // A window half the size stretches everything twice; viewport records change nothing.
        WmfBuilder wmf;
        wmf.Record(kSetWindowOrg, {0, 0}).Record(kSetWindowExt, {48, 48});
        wmf.Record(kSetMapMode, {1})
            .Record(kSetViewportOrg, {50, 50})
            .Record(kSetViewportExt, {7, 7});
        wmf.Record(kCreatePenIndirect, {5, 0, 0, 0, 0}).Record(kSelectObject, {0});
        Brush(wmf, kWhite).Record(kSelectObject, {1}).Record(kRectangle, {48, 48, 0, 0});
        Brush(wmf, kRed).Record(kSelectObject, {2}).Record(kRectangle, {20, 20, 4, 4});
        fixtures.push_back({"WMF window stretched over the bitmap, viewport records left out",
                            wmf.BuildPlaceable(4, 96, 0, 0, 96, 96),
                            false,
                            {{24, 24, kRed}, {44, 44, kWhite}, {6, 24, kWhite}}});
    }
    {
        // The brush alone over a rectangle, then the destination inverted over part of it.
        WmfBuilder wmf = WmfCanvas();
        Brush(wmf, kYellow).Record(kSelectObject, {3});
        wmf.Record(kPatBlt, {0x0021, 0x00F0, 40, 80, 8, 8});
        wmf.Record(kPatBlt, {0x0009, 0x0055, 40, 40, 48, 48});
        fixtures.push_back(
            {"WMF pattern blits",
             WmfFile(wmf),
             false,
             {{24, 24, kYellow}, {72, 24, kYellow}, {72, 60, kBlack, false}, {24, 60, kWhite}}});
    }
    {
        // An escape between two records plays nothing.
        WmfBuilder wmf = WmfCanvas();
        wmf.Record(kEscape, Bytes().U16(15).U16(4).U32(0xDEADBEEF));
        Brush(wmf, kGreen).Record(kSelectObject, {3}).Record(kRectangle, {88, 88, 8, 8});
        fixtures.push_back({"WMF escapes", WmfFile(wmf), false, {{48, 48, kGreen}}});
    }

    {
        // Text: a 20-pixel font; left and top aligned at (8, 8); right aligned at x = 88 with an
        // opaque rectangle and advances; turned a quarter (escapement 900) upwards from (20, 92).
        WmfBuilder wmf = WmfCanvas();
        const auto font = [](int escapement) {
            Bytes bytes;
            bytes.U16(static_cast<uint16_t>(-20)).U16(0).U16(escapement).U16(escapement).U16(400);
            bytes.U8(0).U8(0).U8(0).U8(ANSI_CHARSET).U8(0).U8(0).U8(0).U8(0).Add("DejaVu Sans");
            return bytes.Fill(1);
        };
        wmf.Record(kCreateFontIndirect, font(0)).Record(kSelectObject, {3});
        wmf.Record(kSetBkMode, {1}).Record(kSetTextColor, {Low(kBlack), High(kBlack)});
        wmf.Record(kTextOut, Bytes().U16(4).Add("Left").U16(8).U16(8));
        wmf.Record(kSetTextAlign, {2});
        wmf.Record(kSetBkColor, {Low(kCyan), High(kCyan)});
        wmf.Record(kExtTextOut, Bytes()
                                    .U16(40)
                                    .U16(88)
                                    .U16(3)
                                    .U16(ETO_OPAQUE)
                                    .U16(40)
                                    .U16(40)
                                    .U16(92)
                                    .U16(64)
                                    .Add("WWW")
                                    .Fill(1)
                                    .U16(20)
                                    .U16(20)
                                    .U16(20));
        wmf.Record(kSetTextAlign, {0});
        wmf.Record(kCreateFontIndirect, font(900)).Record(kSelectObject, {4});
        wmf.Record(kTextOut, Bytes().U16(2).Add("Up").U16(92).U16(20));
        fixtures.push_back({"WMF text placed, aligned, turned, over an opaque rectangle",
                            WmfFile(wmf),
                            false,
                            {{42, 62, kCyan, false}, {90, 62, kCyan, false}},
                            {{8, 8, 60, 32}, {50, 40, 88, 64}, {18, 60, 46, 92}},
                            {{88, 40, 96, 60}, {60, 8, 96, 32}, {48, 66, 96, 96}}});
    }
    {
        // Records that do not hold what they say are passed over and the rest play: a polygon
        // counting more points than it has, a text longer than its record, an object index past
        // the table, a brush deleted while selected and one deleted while a saved state holds it.
        WmfBuilder wmf = WmfCanvas();
        wmf.Record(kSelectObject, {0});
        wmf.Record(kPolygon, Bytes().U16(1000).Add(Points16({{0, 0}, {96, 0}, {96, 96}})));
        wmf.Record(kTextOut, Bytes().U16(500).Add("short"));
        wmf.Record(kSelectObject, {40});
        Brush(wmf, kRed).Record(kSelectObject, {3}).Record(kSaveDc, {});
        Brush(wmf, kBlue).Record(kSelectObject, {4}).Record(kDeleteObject, {4});
        wmf.Record(kRectangle, {40, 40, 8, 8}).Record(kDeleteObject, {3});
        wmf.Record(kRestoreDc, {-1}).Record(kRectangle, {88, 88, 56, 56});
        Brush(wmf, kGreen).Record(kSelectObject, {3}).Record(kRectangle, {88, 40, 56, 8});
        fixtures.push_back({"WMF records that do not fit or name no object",
                            WmfFile(wmf),
                            false,
                            {{24, 24, kBlue}, {72, 72, kRed}, {24, 72, kGreen}, {72, 24, kWhite}},
                            {},
                            {},
                            Oracle::kNone});
    }

    // ---- EMF
    {
        EmfBuilder emf = EmfCanvas();
        EmfBrush(emf, 2, kRed).Record(kEmrRectangle, Rectl(8, 8, 40, 40));
        EmfBrush(emf, 3, kGreen).Record(kEmrEllipse, Rectl(50, 8, 90, 48));
        EmfBrush(emf, 4, kYellow);
        emf.Record(kEmrPolygon16, Bytes()
                                      .Add(Rectl(52, 56, 88, 88))
                                      .U32(3)
                                      .Add(Points16({{52, 88}, {88, 88}, {70, 56}})));
        emf.Record(kEmrDeleteObject, Bytes().U32(2));
        fixtures.push_back(
            {"EMF rectangle, ellipse and polygon",
             EmfFile(emf),
             true,
             {{24, 24, kRed}, {70, 28, kGreen}, {70, 80, kYellow}, {24, 72, kWhite}}});
    }
    {
        // World transforms: a square of 16 scaled twice and moved; a bar turned a quarter.
        EmfBuilder emf = EmfCanvas();
        emf.Record(kEmrSelectObject, Bytes().U32(kStockNullPen));
        EmfBrush(emf, 2, kBlue);
        const auto xform = [](float a, float b, float c, float d, float e, float f) {
            Bytes bytes;
            for (float v : {a, b, c, d, e, f}) {
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                bytes.U32(bits);
            }
            return bytes;
        };
        emf.Record(kEmrSetWorldTransform, xform(2, 0, 0, 2, 8, 8));
        emf.Record(kEmrRectangle, Rectl(0, 0, 16, 16));
        // A quarter turn: (x, y) to (-y, x), then moved right.
        emf.Record(kEmrModifyWorldTransform, Bytes().Add(xform(0, 1, -1, 0, 0, 0)).U32(2));
        emf.Record(kEmrRectangle, Rectl(0, -40, 40, -34));
        fixtures.push_back({"EMF world transforms",
                            EmfFile(emf),
                            true,
                            {{24, 24, kBlue},
                             {44, 24, kWhite},
                             {82, 24, kBlue},
                             {82, 80, kBlue},
                             {60, 60, kWhite}}});
    }
    {
        // A triangle filled through a path, and a stroked open path.
        EmfBuilder emf = EmfCanvas();
        EmfBrush(emf, 2, kMagenta);
        emf.Record(kEmrBeginPath, "").Record(kEmrMoveToEx, Bytes().U32(8).U32(88));
        emf.Record(kEmrLineTo, Bytes().U32(48).U32(8)).Record(kEmrLineTo, Bytes().U32(88).U32(88));
        emf.Record(kEmrCloseFigure, "").Record(kEmrEndPath, "");
        emf.Record(kEmrFillPath, Rectl(8, 8, 88, 88));
        fixtures.push_back({"EMF paths",
                            EmfFile(emf),
                            true,
                            {{48, 60, kMagenta}, {12, 20, kWhite}, {84, 20, kWhite}}});
    }
    {
        // A thick flat-capped geometric pen along a Bezier curve that is a straight line.
        EmfBuilder emf = EmfCanvas();
        emf.Record(kEmrExtCreatePen, Bytes()
                                         .U32(2)
                                         .U32(0)
                                         .U32(0)
                                         .U32(0)
                                         .U32(0)
                                         .U32(PS_GEOMETRIC | PS_ENDCAP_FLAT)
                                         .U32(9)
                                         .U32(0)
                                         .U32(Colorref(kGreen))
                                         .U32(0)
                                         .U32(0));
        emf.Record(kEmrSelectObject, Bytes().U32(2));
        emf.Record(kEmrPolyBezier16, Bytes()
                                         .Add(Rectl(8, 48, 88, 48))
                                         .U32(4)
                                         .Add(Points16({{8, 48}, {30, 48}, {60, 48}, {88, 48}})));
        fixtures.push_back({"EMF extended pens and Bezier curves",
                            EmfFile(emf),
                            true,
                            {{48, 48, kGreen},
                             {48, 44, kGreen},
                             {48, 52, kGreen},
                             {48, 56, kWhite},
                             {4, 48, kWhite}}});
    }
    {
        // A 2 x 2 picture stretched over the top left square.
        EmfBuilder emf = EmfCanvas();
        const std::string four = Dib24(8, 8, Quadrants(kRed, kGreen, kBlue, kYellow));
        const uint32_t headerAt = 80, bitsAt = 80 + 40;
        emf.Record(kEmrStretchDiBits, Bytes()
                                          .Add(Rectl(8, 8, 48, 48))
                                          .U32(8)
                                          .U32(8)
                                          .U32(0)
                                          .U32(0)
                                          .U32(8)
                                          .U32(8)
                                          .U32(headerAt)
                                          .U32(40)
                                          .U32(bitsAt)
                                          .U32(static_cast<uint32_t>(four.size() - 40))
                                          .U32(0)
                                          .U32(SRCCOPY)
                                          .U32(40)
                                          .U32(40)
                                          .Add(four));
        fixtures.push_back({"EMF DIBs stretched",
                            EmfFile(emf),
                            true,
                            {{16, 16, kRed},
                             {40, 16, kGreen},
                             {16, 40, kBlue},
                             {40, 40, kYellow},
                             {60, 60, kWhite}}});
    }
    {
        // A region made the clip (in reference pixels), and a region filled with a brush.
        EmfBuilder emf = EmfCanvas();
        EmfBrush(emf, 2, kBlue);
        const auto region = [](int left, int top, int right, int bottom) {
            return Bytes()
                .U32(32)
                .U32(1)
                .U32(1)
                .U32(16)
                .Add(Rectl(left, top, right, bottom))
                .Add(Rectl(left, top, right, bottom));
        };
        const Bytes clip = region(8, 8, 40, 40);
        emf.Record(kEmrExtSelectClipRgn,
                   Bytes().U32(static_cast<uint32_t>(clip.size())).U32(RGN_COPY).Add(clip));
        emf.Record(kEmrRectangle, Rectl(0, 0, 96, 96));
        emf.Record(kEmrExtSelectClipRgn, Bytes().U32(0).U32(RGN_COPY));
        const Bytes filled = region(56, 56, 88, 88);
        emf.Record(kEmrFillRgn, Bytes()
                                    .Add(Rectl(56, 56, 88, 88))
                                    .U32(static_cast<uint32_t>(filled.size()))
                                    .U32(2)
                                    .Add(filled));
        fixtures.push_back(
            {"EMF clip regions and filled regions",
             EmfFile(emf),
             true,
             {{24, 24, kBlue}, {60, 24, kWhite, false}, {72, 72, kBlue}, {24, 72, kWhite, false}}});
    }
    {
        // An anisotropic mapping of a 48-unit window over the 96-pixel viewport, a comment
        // between records (played as nothing).
        EmfBuilder emf = EmfCanvas();
        emf.Record(kEmrSetMapMode, Bytes().U32(MM_ANISOTROPIC));
        emf.Record(kEmrSetWindowExtEx, Bytes().U32(48).U32(48));
        emf.Record(kEmrSetViewportExtEx, Bytes().U32(96).U32(96));
        emf.Record(kEmrGdiComment, Bytes().U32(8).Add("EMF+....."));
        EmfBrush(emf, 2, kRed).Record(kEmrRectangle, Rectl(4, 4, 20, 20));
        fixtures.push_back(
            {"EMF map modes and comments", EmfFile(emf), true, {{24, 24, kRed}, {44, 44, kWhite}}});
    }
    {
        // An opaque rectangle behind text in the background colour.
        EmfBuilder emf = EmfCanvas();
        emf.Record(kEmrSetBkColor, Bytes().U32(Colorref(kCyan)));
        const std::u16string text = u"Hi";
        Bytes record = Bytes().Add(Rectl(8, 8, 88, 40)).U32(GM_COMPATIBLE).U32(0).U32(0);
        // EMRTEXT: reference, count, string offset, options, rectangle, advances offset.
        record.U32(12).U32(12).U32(2).U32(76).U32(ETO_OPAQUE).Add(Rectl(8, 8, 88, 40)).U32(0);
        for (char16_t c : text)
            record.U16(c);
        emf.Record(kEmrExtTextOutW, record);
        fixtures.push_back({"EMF text with an opaque rectangle",
                            EmfFile(emf),
                            true,
                            {{84, 36, kCyan, false}, {12, 44, kWhite}}});
    }
    EnhancedBlitFixtures(fixtures);
    return fixtures;
}

// The oracles' pictures of the fixtures at 96 x 96, each tool started once for all its files
// where it allows: wmf2gd for the WMF files, emf2svg-conv then rsvg-convert for each EMF file,
// Inkscape for the EMF files only it draws, ImageMagick to read every picture back. An empty
// picture for fixtures without an oracle.
std::vector<Rgb> OraclePictures(const std::vector<Fixture>& fixtures) {
    const std::string folder = UniqueTestPath("-oracle");
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::vector<std::string> pngs;
    Argv wmf2gd{"wmf2gd", "--maxwidth=96", "--maxheight=96", "--maxsize", "--auto"};
    Argv inkscape{
        "inkscape",           "--export-type=png",         "--export-width=96",
        "--export-height=96", "--export-background=white", "--export-background-opacity=1"};
    std::string emfLine = "set -e";
    for (size_t i = 0; i < fixtures.size(); ++i) {
        if (fixtures[i].oracle == Oracle::kNone)
            continue;
        const std::string base = folder + "/" + std::to_string(i);
        const std::string file = base + (fixtures[i].enhanced ? ".emf" : ".wmf");
        EXPECT_TRUE(WriteWholeFile(file, fixtures[i].bytes));
        if (fixtures[i].oracle == Oracle::kInkscape)
            inkscape.Add(file);
        else if (fixtures[i].enhanced)
            emfLine += "; emf2svg-conv -i " + ShellQuote(file) + " -o " +
                       ShellQuote(base + ".svg") +
                       " -w 96 -h 96; rsvg-convert -w 96 -h 96 -b white -o " +
                       ShellQuote(base + ".png") + " " + ShellQuote(base + ".svg");
        else
            wmf2gd.Add(file);
        pngs.push_back(base + ".png");
    }
    RunToolChecked(wmf2gd);
    RunShellLineChecked(emfLine);
    RunToolChecked(inkscape);
    Argv read{tool::kConvert};
    for (const std::string& path : pngs)
        read.Add(path);
    read.Options("-background white -alpha remove -depth 8").Add("rgb:-");
    const std::string all = RunToolChecked(read);
    std::vector<Rgb> pictures(fixtures.size());
    size_t at = 0;
    for (size_t i = 0; i < fixtures.size(); ++i) {
        if (fixtures[i].oracle == Oracle::kNone)
            continue;
        pictures[i].width = pictures[i].height = 96;
        pictures[i].pixels = all.substr(at, 96 * 96 * 3);
        at += 96 * 96 * 3;
    }
    return pictures;
}

TEST_F(MetafileTest, RecordFamiliesDrawTheirKnownPixelsAsTheOraclesDo) {
    const std::vector<Fixture> fixtures = Fixtures();
    const std::vector<Rgb> oracles = OraclePictures(fixtures);
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const Fixture& f = fixtures[i];
        SCOPED_TRACE(f.name);
        const Rendered r = Render(f.bytes);
        ASSERT_EQ(r.result, 0u);
        ASSERT_EQ(r.picture.width, 96);
        ASSERT_EQ(r.picture.height, 96);
        for (const RECT& box : f.inked)
            EXPECT_GE(DarkPixels(r.picture, box), 10)
                << "ink in " << box.left << "," << box.top << "-" << box.right << "," << box.bottom;
        for (const RECT& box : f.blank)
            EXPECT_EQ(DarkPixels(r.picture, box), 0) << "no ink in " << box.left << "," << box.top
                                                     << "-" << box.right << "," << box.bottom;
        const Rgb& oracle = oracles[i];
        const bool drawn = f.oracle != Oracle::kNone;
        if (drawn) {
            ASSERT_EQ(oracle.pixels.size(), size_t{96 * 96 * 3});
            for (const RECT& box : f.inked)
                EXPECT_GE(DarkPixels(oracle, box), 10)
                    << "the oracle's ink in " << box.left << "," << box.top << "-" << box.right
                    << "," << box.bottom;
        }
        for (const Probe& p : f.probes) {
            if (p.near)
                EXPECT_TRUE(Near(r.picture.At(p.x, p.y), p.colour))
                    << "at " << p.x << "," << p.y << ": " << std::hex << r.picture.At(p.x, p.y);
            else
                EXPECT_EQ(r.picture.At(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
            if (drawn && p.oracle) {
                EXPECT_TRUE(Near(oracle.At(p.x, p.y), p.colour))
                    << "the oracle at " << p.x << "," << p.y << ": " << std::hex
                    << oracle.At(p.x, p.y);
            }
        }
    }
}

TEST_F(MetafileTest, EnhancedBlitsFillsAndShortTextThatDoNotFitDrawNothing) {
    // Each record would paint over the green ground were it played; the picture stays the ground.
    const std::string red8 = Dib24(8, 8, std::vector<uint32_t>(64, kRed));
    const std::string red16 = Dib24(16, 16, std::vector<uint32_t>(256, kRed));
    const auto patched = [](Bytes record, size_t at, uint32_t value) {
        PatchLe32(record, at - 8, value); // offsets from the record's start
        return record;
    };
    const Bytes rectangle = GradientRecord(0, {{8, 8, kRed}, {88, 88, kRed}}, {0, 1});
    const Bytes triangle =
        GradientRecord(2, {{8, 8, kRed}, {88, 8, kRed}, {8, 88, kRed}}, {0, 1, 2});
    const Bytes text = SmallTextRecord(8, 8, ETO_OPAQUE, u"Hi", {0, 0, 96, 96});
    struct Case {
        const char* name;
        uint32_t type;
        Bytes payload;
    };
    const Case cases[] = {
        {"a gradient counting more vertices than it holds", kEmrGradientFill,
         patched(rectangle, 24, 1000)},
        {"a gradient counting more triangles than it holds", kEmrGradientFill,
         patched(triangle, 28, 1000)},
        {"a gradient naming a vertex it does not have", kEmrGradientFill,
         GradientRecord(0, {{8, 8, kRed}, {88, 88, kRed}}, {0, 2})},
        {"a gradient of no mode", kEmrGradientFill, patched(rectangle, 32, 3)},
        {"an alpha blend from beyond its picture", kEmrAlphaBlend,
         BlendRecord({0, 0, 96, 96}, Blend(255, false), {0, 0, 9, 8}, red8)},
        {"an alpha blend by the own alpha of a 24-bit picture", kEmrAlphaBlend,
         BlendRecord({0, 0, 96, 96}, Blend(255, true), {0, 0, 8, 8}, red8)},
        {"an alpha blend of another operation", kEmrAlphaBlend,
         BlendRecord({0, 0, 96, 96}, Blend(255, false) | 1, {0, 0, 8, 8}, red8)},
        {"a transparent blit whose rows run past the record", kEmrTransparentBlt,
         patched(BlendRecord({0, 0, 96, 96}, Colorref(kBlue), {0, 0, 8, 8}, red8), 96, 4096)},
        {"a mask blit whose mask is smaller than the blit", kEmrMaskBlt,
         MaskBltRecord({0, 0, 16, 16}, SRCCOPY | 0xAAu << 24, red16, 0, 0, Dib1(kTopHalf), 0, 0)},
        {"a mask blit too short for its fixed part", kEmrMaskBlt,
         MaskBltRecord({0, 0, 8, 8}, SRCCOPY, red8, 0, 0, "", 0, 0).substr(0, 100)},
        {"a mask blit from a row beyond 32 bits", kEmrMaskBlt,
         MaskBltRecord({0, 0, 8, 8}, SRCCOPY, red8, 0, INT32_MIN, "", 0, 0)},
        {"a stretch blit from a row beyond 32 bits", kEmrStretchBlt,
         BlendRecord({0, 0, 96, 96}, SRCCOPY, {0, INT32_MIN, 8, 8}, red8)},
        {"a parallelogram blit of no width", kEmrPlgBlt,
         PlgBltRecord({{0, 0}, {96, 0}, {0, 96}}, {0, 0, 0, 8}, red8, "", 0, 0)},
        {"a short text counting more characters than it holds", kEmrSmallTextOut,
         patched(text, 16, 1000)},
    };
    const Rendered ground = Render(EmfFile(EmfGround(kGreen)));
    ASSERT_EQ(ground.result, 0u);
    for (const Case& c : cases) {
        EmfBuilder emf = EmfGround(kGreen);
        emf.Record(kEmrSetBkColor, Bytes().U32(Colorref(kRed))).Record(c.type, c.payload);
        const Rendered r = Render(EmfFile(emf));
        ASSERT_EQ(r.result, 0u) << c.name;
        EXPECT_TRUE(r.picture.pixels == ground.picture.pixels) << c.name;
    }
}

TEST_F(MetafileTest, BlitsAndFillsOverSeveralBandsOfRowsJoinWithoutSeams) {
    // Pictures of 1200 x 1200 pixels, more than one band of rows: a mask blit over the whole (the
    // source's left half shown, the ground inverted beside it), and a gradient from black to
    // white downwards over the whole.
    EmfBuilder blit = EmfGround(kYellow);
    blit.Record(kEmrRectangle, Rectl(0, 0, 1201, 1201));
    blit.Record(kEmrSetWorldTransform, Floats({150, 0, 0, 150, 0, 0}));
    blit.Record(kEmrMaskBlt, MaskBltRecord({0, 0, 8, 8}, SRCCOPY | 0x55u << 24,
                                           Dib24(8, 8, Quadrants(kRed, kGreen, kMagenta, kCyan)), 0,
                                           0, Dib1(std::vector<std::string>(8, "11110000")), 0, 0));
    EmfBuilder fill = EmfCanvas();
    fill.Record(kEmrGradientFill,
                GradientRecord(1, {{0, 0, kBlack}, {1200, 1200, kWhite}}, {0, 1}));
    const Rendered blitted = Render(blit.Build(31749, 31749, 16));
    const Rendered filled = Render(fill.Build(31749, 31749, 16));
    ASSERT_EQ(blitted.result, 0u);
    ASSERT_EQ(filled.result, 0u);
    ASSERT_EQ(blitted.picture.width, 1200);
    ASSERT_EQ(blitted.picture.height, 1200);
    for (int y : {0, 599, 600, 872, 873, 874, 1199}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(blitted.picture.At(300, y), y < 600 ? kRed : kMagenta);
        EXPECT_EQ(blitted.picture.At(900, y), kBlue);
        const auto grey = static_cast<int>(filled.picture.At(600, y) & 0xFF);
        EXPECT_NEAR(grey, 255.0 * y / 1200, 1.0);
        EXPECT_EQ(filled.picture.At(600, y), static_cast<uint32_t>(grey * 0x010101));
    }
}

// ---------------------------------------------------------------------------------------------
// Object records that make nothing

constexpr uint32_t kGrey = 0xD0D0D0;

// A classic metafile whose objects after the canvas's three are unmade (the records given, each
// making nothing), a grey brush and a blue pen 3 pixels wide, both selected by index, then the
// objects named in `selected` (slots), then a rectangle from (24, 24) to (72, 72).
Bytes GreyRectangleAfter(const std::vector<std::pair<uint16_t, Bytes>>& unmade,
                         std::initializer_list<int> selected = {}) {
    WmfBuilder wmf = WmfCanvas();
    for (const auto& [function, parameters] : unmade)
        wmf.Record(function, parameters);
    const int brush = 3 + static_cast<int>(unmade.size());
    Brush(wmf, kGrey);
    wmf.Record(kCreatePenIndirect, {0, 3, 0, Low(kBlue), High(kBlue)});
    wmf.Record(kSelectObject, {brush}).Record(kSelectObject, {brush + 1});
    for (int slot : selected)
        wmf.Record(kSelectObject, {slot});
    wmf.Record(kRectangle, {72, 72, 24, 24});
    return WmfFile(wmf);
}

TEST_F(MetafileTest, AClassicRecordTooShortForItsObjectStillTakesItsSlot) {
    // A region of a bare rectangle (4 words where a region needs 11): the brush and pen after it
    // keep their indexes, and the picture is the one drawn without the region.
    const Rendered withRegion =
        Render(GreyRectangleAfter({{kCreateRegion, Bytes().U16(8).U16(8).U16(40).U16(40)}}));
    const Rendered without = Render(GreyRectangleAfter({}));
    ASSERT_EQ(withRegion.result, 0u);
    ASSERT_EQ(without.result, 0u);
    EXPECT_EQ(withRegion.picture.At(48, 48), kGrey);
    EXPECT_EQ(withRegion.picture.At(24, 48), kBlue);
    EXPECT_EQ(withRegion.picture.At(12, 12), kWhite);
    EXPECT_TRUE(withRegion.picture.pixels == without.picture.pixels);
}

TEST_F(MetafileTest, AnUnmadeObjectIsStoodInForByOneOfItsKindThatDrawsNothing) {
    // Each record makes nothing (too short, or its pattern no DIB); its slot, 3, is selected
    // after the grey brush and blue pen.
    const std::string notADib(48, '\x7F');
    struct Case {
        const char* name;
        uint16_t function;
        Bytes parameters;
        uint32_t centre, edge;
    };
    const Case cases[] = {
        {"a brush too short: hollow", kCreateBrushIndirect, Bytes().U16(0).U16(0), kWhite, kBlue},
        {"a pattern brush of no DIB: hollow", kDibCreatePatternBrush,
         Bytes().U16(5).U16(0).Add(notADib), kWhite, kBlue},
        {"a pen too short: no outline", kCreatePenIndirect, Bytes().U16(0).U16(3), kGrey, kGrey},
        {"a font too short: the default font", kCreateFontIndirect, Bytes().U16(20), kGrey, kBlue},
        {"a palette of no entries", kCreatePalette, Bytes().U16(0x300).U16(0), kGrey, kBlue},
        {"a region too short: an empty clip", kCreateRegion, Bytes().U16(0).U16(6), kWhite, kWhite},
    };
    for (const Case& c : cases) {
        const Rendered r = Render(GreyRectangleAfter({{c.function, c.parameters}}, {3}));
        ASSERT_EQ(r.result, 0u) << c.name;
        EXPECT_EQ(r.picture.At(48, 48), c.centre) << c.name;
        EXPECT_EQ(r.picture.At(24, 48), c.edge) << c.name;
    }
}

TEST_F(MetafileTest, AnEnhancedObjectRecordThatMakesNothingEmptiesTheSlotItNames) {
    // A red brush in slot 2 fills the left square; a record naming slot 2 that makes nothing
    // puts a hollow brush there, so the right square, drawn after selecting slot 2, is outlined
    // only.
    struct Case {
        const char* name;
        uint32_t type;
        Bytes payload;
    };
    const Case cases[] = {
        {"a brush record holding only its index", kEmrCreateBrushIndirect, Bytes().U32(2)},
        {"a pattern brush whose DIB lies outside the record", kEmrCreateDibPatternBrushPt,
         Bytes().U32(2).U32(DIB_RGB_COLORS).U32(4000).U32(40).U32(4040).U32(64)},
    };
    for (const Case& c : cases) {
        EmfBuilder emf = EmfCanvas();
        EmfBrush(emf, 2, kRed).Record(kEmrRectangle, Rectl(8, 8, 40, 40));
        emf.Record(c.type, c.payload).Record(kEmrSelectObject, Bytes().U32(2));
        emf.Record(kEmrRectangle, Rectl(56, 8, 88, 40));
        const Rendered r = Render(EmfFile(emf));
        ASSERT_EQ(r.result, 0u) << c.name;
        EXPECT_EQ(r.picture.At(24, 24), kRed) << c.name;
        EXPECT_EQ(r.picture.At(72, 24), kWhite) << c.name;
        EXPECT_EQ(r.picture.At(56, 24), kBlack) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The reader's cases

// A placeable WMF of the box with one record, checksum as computed or as given.
Bytes Placeable(int right, int bottom, int unitsPerInch) {
    WmfBuilder wmf;
    wmf.Record(kSetWindowExt, {bottom, right});
    return wmf.BuildPlaceable(1, unitsPerInch, 0, 0, right, bottom);
}

TEST_F(MetafileTest, ReaderCases) {
    const Bytes emf96 = EmfBuilder().Build(2539, 2539, 1);
    Bytes badChecksum = Placeable(1440, 720, 1440);
    PatchLe16(badChecksum, 20, Le16At(badChecksum, 20) ^ 1);
    // The classic header follows the 22 placeable bytes: type, header words, version, size.
    auto patched = [](Bytes bytes, size_t at, uint16_t value) {
        PatchLe16(bytes, at, value);
        return bytes;
    };
    const Bytes plain = [] {
        WmfBuilder wmf;
        Brush(wmf, kRed).Record(kSelectObject, {0});
        return wmf.Build(1);
    }();
    Bytes emfTooLong = emf96;
    PatchLe32(emfTooLong, 48, emfTooLong.size() + 1);
    Bytes emfNotHeader = emf96;
    PatchLe32(emfNotHeader, 0, 2);
    Bytes emfRecordPastEnd =
        EmfBuilder().Record(kEmrRectangle, Rectl(0, 0, 4, 4)).Build(2539, 2539, 1);
    PatchLe32(emfRecordPastEnd, 92, 4000);
    Bytes wmfRecordPastEnd = Placeable(96, 96, 96);
    PatchLe32(wmfRecordPastEnd, 22 + 18, 4000);
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t result;
        int width = 0, height = 0;
    };
    const Case cases[] = {
        {"EMF of a frame an inch square", emf96, 0, 96, 96},
        {"EMF of a frame under a pixel", EmfBuilder().Build(9, 9, 1), 0, 320, 320},
        {"placeable WMF an inch by half an inch", Placeable(1440, 720, 1440), 0, 96, 48},
        {"placeable WMF with 0 units per inch (1440)", Placeable(1440, 1440, 0), 0, 96, 96},
        {"placeable WMF of an empty box (an inch)", Placeable(0, 0, 96), 0, 96, 96},
        {"WMF without a placeable header: a quarter of the screen", plain, 0, 200, 200},
        {"placeable WMF with a wrong checksum", badChecksum, ERR_METAFILE_CHECKSUM},
        {"WMF header of 10 words", patched(Placeable(96, 96, 96), 22 + 2, 10), ERR_METAFILE_FORMAT},
        {"WMF version 0x200", patched(Placeable(96, 96, 96), 22 + 4, 0x200), ERR_METAFILE_FORMAT},
        {"WMF of type 3", patched(Placeable(96, 96, 96), 22, 3), ERR_METAFILE_FORMAT},
        {"WMF longer than its file", patched(Placeable(96, 96, 96), 22 + 6, 0x4000),
         ERR_METAFILE_FORMAT},
        {"WMF shorter than its header", patched(Placeable(96, 96, 96), 22 + 6, 4),
         ERR_METAFILE_FORMAT},
        {"WMF record past the end", wmfRecordPastEnd, ERR_METAFILE_FORMAT},
        {"placeable key and too few bytes", Bytes{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0},
         ERR_METAFILE_FORMAT},
        {"fewer than 4 bytes", Bytes{1, 0, 9}, ERR_METAFILE_FORMAT},
        {"a classic header cut short", Bytes{1, 0, 9, 0, 0, 3, 0, 0}, ERR_METAFILE_FORMAT},
        {"EMF longer than the stream", emfTooLong, ERR_METAFILE_FORMAT},
        {"EMF whose first record is no header", emfNotHeader, ERR_METAFILE_FORMAT},
        {"EMF record past the end", emfRecordPastEnd, ERR_METAFILE_FORMAT},
        {"picture beyond 20,000 pixels a side", Placeable(30000, 10, 96), ERR_METAFILE_BITMAP},
        {"picture beyond 200 megapixels", Placeable(15000, 15000, 96), ERR_METAFILE_BITMAP},
    };
    for (const Case& c : cases) {
        const Rendered r = Render(c.bytes);
        EXPECT_EQ(r.result, c.result) << c.name;
        if (c.result != 0 || r.result != 0)
            continue;
        EXPECT_EQ(r.picture.width, c.width) << c.name;
        EXPECT_EQ(r.picture.height, c.height) << c.name;
        EXPECT_EQ(r.pixelFormat, PIXEL_RGB) << c.name;
        EXPECT_EQ(r.bitsPerChannel, 8) << c.name;
        EXPECT_EQ(r.hasAlpha, 0) << c.name;
        EXPECT_EQ(r.xResolution, 96 << 16) << c.name;
        EXPECT_EQ(r.pageCount, 1) << c.name;
        // Nothing painted: the system window colour everywhere.
        EXPECT_EQ(r.picture.pixels.find_first_not_of('\xFF'), std::string::npos) << c.name;
    }
}

TEST_F(MetafileTest, CountingPagesReadsNothingAndAClosedStreamIsRefused) {
    const Rendered counted = Render(std::string(16, 'x'), LOADFLAG_COUNT_PAGES);
    EXPECT_EQ(counted.result, 0u);
    EXPECT_EQ(counted.pageCount, 1);

    ImagePtr image = NewImage(PIXEL_ANY);
    CMemoryByteStream closed;
    EXPECT_EQ(LoadMetafileImage(image.get(), &closed, nullptr), uint32_t{ERROR_NOT_READY});
}

TEST_F(MetafileTest, PlaybackStopsAfterPaintingTheAreaOfAThousandBitmaps) {
    // A 24 x 24 picture filled in red 1,002 times, then once in green: the green fill comes
    // after the budget is spent.
    WmfBuilder wmf;
    wmf.Record(kSetWindowExt, {24, 24});
    wmf.Record(kCreatePenIndirect, {5, 0, 0, 0, 0}).Record(kSelectObject, {0});
    Brush(wmf, kRed).Record(kSelectObject, {1});
    for (int i = 0; i < 1002; ++i)
        wmf.Record(kRectangle, {24, 24, 0, 0});
    Brush(wmf, kGreen).Record(kSelectObject, {2}).Record(kRectangle, {24, 24, 0, 0});
    const Rendered r = Render(wmf.BuildPlaceable(3, 96, 0, 0, 24, 24));
    ASSERT_EQ(r.result, 0u);
    EXPECT_EQ(r.picture.At(12, 12), kRed);

    // Counting records: the 5,000,001st is refused.
    HDC dc = CreateCompatibleDC(nullptr);
    PlaybackBudget budget(dc, 1, 1);
    int64_t played = 0;
    while (budget.Next() && played <= kMaxPlayedRecords)
        ++played;
    EXPECT_EQ(played, kMaxPlayedRecords);
    DeleteDC(dc);
}

TEST_F(MetafileTest, TextOfEightBitsIsReadByItsFontsCharacterSet) {
    struct Case {
        const char* name;
        std::string bytes;
        uint8_t charset;
        std::u16string text;
        std::vector<int> advances; // per unit, from per-byte advances 10, 20, 30...
    };
    const Case cases[] = {
        {"ANSI is Windows-1252", "\x80\x93\xE9", ANSI_CHARSET, u"\u20AC\u201C\u00E9", {10, 20, 30}},
        {"the default set is Windows-1252", "\x9F", DEFAULT_CHARSET, u"\u0178", {10}},
        {"Russian", "\xC0\xFF", 204, u"\u0410\u044F", {10, 20}},
        {"Shift JIS: two bytes make one character", "A\x82\xA0", 128, u"A\u3042", {10, 50}},
        {"Greek", "\xE1", 161, u"\u03B1", {10}},
    };
    for (const Case& c : cases) {
        std::vector<int> advances;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            advances.push_back(static_cast<int>(10 * (i + 1)));
        const std::u16string text = DecodeAnsiText(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                   c.bytes.size(), c.charset, &advances);
        EXPECT_TRUE(text == c.text) << c.name;
        EXPECT_EQ(advances, c.advances) << c.name;
    }
}

TEST_F(MetafileTest, WorkerThreadsLoadMetafilesSideBySide) {
    // Each load makes its own drawing objects: loads on several threads at once give what one
    // load alone gives.
    std::vector<std::string> files;
    for (const Fixture& f : Fixtures())
        files.push_back(f.bytes);
    std::vector<std::string> alone;
    for (const std::string& file : files)
        alone.push_back(Render(file).picture.pixels);
    std::vector<std::vector<std::string>> together(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < together.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (const std::string& file : files)
                    together[t].push_back(Render(file).picture.pixels);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<std::string>& pictures : together)
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_TRUE(pictures[i] == alone[i % files.size()]) << "file " << i % files.size();
}

} // namespace metafile_test
} // namespace
