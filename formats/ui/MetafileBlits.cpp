#include "formats/ui/MetafileBlits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// A band holds at most this many device pixels, so that a blit over a picture of hundreds of
// megapixels works through a few megabytes at a time.
constexpr int64_t kBandPixels = int64_t{1} << 20;

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r << 16 | g << 8 | b;
}

uint32_t RgbOf(COLORREF c) {
    return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The world transform set aside while it lives, so that logical units are device pixels.
class DeviceUnits {
public:
    explicit DeviceUnits(HDC dc) : m_dc(dc), m_saved(GetWorldTransform(dc, &m_world) != FALSE) {
        ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    }
    ~DeviceUnits() {
        if (m_saved)
            SetWorldTransform(m_dc, &m_world);
    }
    DeviceUnits(const DeviceUnits&) = delete;
    DeviceUnits& operator=(const DeviceUnits&) = delete;

private:
    HDC m_dc;
    XFORM m_world{};
    bool m_saved;
};

// The device's pixels over a band (device pixels, on the device) in a bitmap of 32-bit pixels,
// 0xRRGGBB with rows from the top: read from the DC, and written back through its clip.
class DeviceBand {
public:
    DeviceBand(HDC dc, const RECT& band) : m_dc(dc), m_band(band) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = Width();
        info.bmiHeader.biHeight = -Height();
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap.reset(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        m_memory.reset(CreateCompatibleDC(dc));
        if (m_bitmap == nullptr || m_memory == nullptr || bits == nullptr)
            return;
        SelectObject(m_memory.get(), m_bitmap.get());
        m_pixels = static_cast<uint32_t*>(bits);
    }
    bool Ok() const { return m_pixels != nullptr; }
    int Width() const { return m_band.right - m_band.left; }
    int Height() const { return m_band.bottom - m_band.top; }
    size_t Count() const { return static_cast<size_t>(Width()) * static_cast<size_t>(Height()); }
    // Where the pixel at device (x, y) lies in the band's rows.
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y - m_band.top) * static_cast<size_t>(Width()) +
               static_cast<size_t>(x - m_band.left);
    }
    uint32_t& At(int x, int y) { return m_pixels[Index(x, y)]; }
    uint32_t* Pixels() { return m_pixels; }
    void Read() {
        const DeviceUnits units(m_dc);
        BitBlt(m_memory.get(), 0, 0, Width(), Height(), m_dc, m_band.left, m_band.top, SRCCOPY);
    }
    void Write() {
        // What was combined here left the unused fourth byte as it was; the bitmap's layout
        // wants it full.
        for (size_t i = 0; i < Count(); ++i)
            m_pixels[i] |= 0xFF000000u;
        const DeviceUnits units(m_dc);
        BitBlt(m_dc, m_band.left, m_band.top, Width(), Height(), m_memory.get(), 0, 0, SRCCOPY);
    }

private:
    HDC m_dc;
    RECT m_band;
    // The bitmap outlives the DC it is selected into.
    GdiObjectPtr m_bitmap;
    DcPtr m_memory;
    uint32_t* m_pixels = nullptr;
};

// Calls work(band) for bands of rows of a device area, each at most kBandPixels, while it
// answers true; TRUE when every band was worked.
template <typename Work> BOOL ForEachBand(const RECT& area, Work work) {
    const int64_t width = std::max<int64_t>(int64_t{area.right} - area.left, 1);
    const int rows = static_cast<int>(std::max<int64_t>(1, kBandPixels / width));
    for (int top = area.top; top < area.bottom; top += rows) {
        const RECT band = {area.left, top, area.right, std::min(area.bottom, top + rows)};
        if (!work(band))
            return FALSE;
    }
    return TRUE;
}

// Paints bands of a device area: each read from the device, handed to paint(pixels, band), and
// written back, while paint answers true; TRUE when every band was painted.
template <typename Paint> BOOL PaintBands(HDC dc, const RECT& area, Paint paint) {
    return ForEachBand(area, [&](const RECT& band) {
        DeviceBand pixels(dc, band);
        if (!pixels.Ok())
            return false;
        pixels.Read();
        const bool more = paint(pixels, band);
        pixels.Write();
        return more;
    });
}

// The whole device pixels a box of fractional ones touches.
RECT BoxAround(double left, double top, double right, double bottom) {
    auto whole = [](double v) {
        return ClampToInt(static_cast<int64_t>(std::clamp(v, -4e9, 4e9)));
    };
    return RECT{whole(std::floor(left)), whole(std::floor(top)), whole(std::ceil(right)),
                whole(std::ceil(bottom))};
}

// The device area the DC's bitmap has.
RECT DeviceArea(HDC dc) {
    return RECT{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
}

RECT Intersection(const RECT& a, const RECT& b) {
    RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        r = RECT{0, 0, 0, 0};
    return r;
}

bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// A checked DIB's pixels read one at a time, (x, y) counted from the picture's top: colours as
// 0xRRGGBB (DIB_PAL_COLORS indexes through the palette), and the fourth byte of 32-bit pixels.
class DibReader {
public:
    DibReader(const PlayableDib& dib, HPALETTE palette) : m_bits(dib.bits) {
        const BITMAPINFOHEADER& h = dib.Info()->bmiHeader;
        m_width = h.biWidth;
        m_height = dib.Height();
        m_bitCount = h.biBitCount;
        m_topDown = h.biHeight < 0;
        m_stride = (int64_t{m_width} * m_bitCount + 31) / 32 * 4;
        const uint8_t* after = dib.info.data() + sizeof(BITMAPINFOHEADER);
        if (h.biCompression == BI_BITFIELDS) {
            std::memcpy(m_masks, after, sizeof m_masks);
            after += sizeof m_masks;
        } else if (m_bitCount == 16) {
            m_masks[0] = 0x7C00, m_masks[1] = 0x03E0, m_masks[2] = 0x001F;
        } else {
            m_masks[0] = 0xFF0000, m_masks[1] = 0xFF00, m_masks[2] = 0xFF;
        }
        if (m_bitCount > 8)
            return;
        // The checked DIB holds an entry for every index its depth can hold.
        m_table.resize(size_t{1} << m_bitCount);
        for (size_t i = 0; i < m_table.size(); ++i) {
            if (dib.usage == DIB_PAL_COLORS) {
                uint16_t index;
                std::memcpy(&index, after + 2 * i, 2);
                PALETTEENTRY entry{};
                if (palette != nullptr && GetPaletteEntries(palette, index, 1, &entry) == 1)
                    m_table[i] = Rgb(entry.peRed, entry.peGreen, entry.peBlue);
            } else {
                const uint8_t* quad = after + 4 * i;
                m_table[i] = Rgb(quad[2], quad[1], quad[0]);
            }
        }
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Contains(const DibRect& r) const {
        return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
               int64_t{r.x} + r.width <= m_width && int64_t{r.y} + r.height <= m_height;
    }
    uint32_t Colour(int x, int y) const {
        const uint8_t* row = Row(y);
        switch (m_bitCount) {
        case 1:
            return m_table[(row[x >> 3] >> (7 - (x & 7))) & 1];
        case 4:
            return m_table[(x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4];
        case 8:
            return m_table[row[x]];
        case 24:
            return Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        case 16:
            return FromMasks(static_cast<uint32_t>(row[2 * x] | row[2 * x + 1] << 8));
        default: {
            uint32_t v;
            std::memcpy(&v, row + 4 * int64_t{x}, 4);
            return FromMasks(v);
        }
        }
    }
    // The fourth byte of a 32-bit pixel.
    uint32_t Alpha(int x, int y) const { return Row(y)[4 * int64_t{x} + 3]; }
    // Whether a pixel is nearer white than black, as a mask takes it.
    bool White(int x, int y) const {
        const uint32_t c = Colour(x, y);
        return (c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF) >= 3 * 128;
    }

private:
    const uint8_t* Row(int y) const {
        return m_bits + (m_topDown ? y : m_height - 1 - y) * m_stride;
    }
    static uint32_t Channel(uint32_t value, uint32_t mask) {
        if (mask == 0)
            return 0;
        const int shift = __builtin_ctz(mask);
        return ((value & mask) >> shift) * 255 / (mask >> shift);
    }
    uint32_t FromMasks(uint32_t v) const {
        return Rgb(Channel(v, m_masks[0]), Channel(v, m_masks[1]), Channel(v, m_masks[2]));
    }

    const uint8_t* m_bits;
    int m_width = 0, m_height = 0, m_bitCount = 0;
    int64_t m_stride = 0;
    bool m_topDown = false;
    uint32_t m_masks[3] = {0, 0, 0};
    std::vector<uint32_t> m_table;
};

// A logical rectangle on the device: its corners mapped as the layer maps a blit's (the first
// kept first, so that a negative size mirrors), and the part of it on the device.
struct DeviceTarget {
    POINT a{}, b{};
    RECT visible{};
};

DeviceTarget MapTarget(HDC dc, int x, int y, int width, int height) {
    DeviceTarget t;
    POINT corners[2] = {{x, y}, {ClampToInt(int64_t{x} + width), ClampToInt(int64_t{y} + height)}};
    LPtoDP(dc, corners, 2);
    t.a = corners[0];
    t.b = corners[1];
    const RECT box = {std::min(t.a.x, t.b.x), std::min(t.a.y, t.b.y), std::max(t.a.x, t.b.x),
                      std::max(t.a.y, t.b.y)};
    t.visible = Intersection(box, DeviceArea(dc));
    return t;
}

// The source position that each device position from `first` to `last` (exclusive) of a target
// running from `start` to `end` shows, sampled at the pixel's centre, when the target shows
// `count` source positions from `from` (a target running backwards mirrors them); -1 for
// positions outside the source's `limit`.
std::vector<int> SampleAxis(int first, int last, int start, int end, int from, int count,
                            int limit) {
    std::vector<int> sources(static_cast<size_t>(last - first), -1);
    const double low = std::min(start, end), size = std::abs(static_cast<double>(end) - start);
    for (int d = first; d < last; ++d) {
        double u = (d + 0.5 - low) / size;
        if (end < start)
            u = 1 - u;
        const auto s = static_cast<int64_t>(std::floor(from + u * count));
        if (s >= 0 && s < limit && s >= from && s < int64_t{from} + count)
            sources[static_cast<size_t>(d - first)] = static_cast<int>(s);
    }
    return sources;
}

// Where each device pixel of a target's visible part samples a source rectangle.
struct Sampling {
    std::vector<int> columns, rows;
    Sampling(const DeviceTarget& t, const DibRect& from, int width, int height)
        : columns(
              SampleAxis(t.visible.left, t.visible.right, t.a.x, t.b.x, from.x, from.width, width)),
          rows(SampleAxis(t.visible.top, t.visible.bottom, t.a.y, t.b.y, from.y, from.height,
                          height)) {}
};

// Combines a DIB's rectangle, stretched over a target, with the device's pixels: combine(device
// pixel, source x, source y) for each device pixel the source covers.
template <typename Combine>
BOOL CombineStretched(HDC dc, const DeviceTarget& target, const DibReader& source,
                      const DibRect& from, Combine combine) {
    const Sampling at(target, from, source.Width(), source.Height());
    const RECT& v = target.visible;
    auto paint = [&](DeviceBand& pixels, const RECT& band) {
        for (int y = band.top; y < band.bottom; ++y) {
            const int sy = at.rows[static_cast<size_t>(y - v.top)];
            if (sy < 0)
                continue;
            for (int x = band.left; x < band.right; ++x) {
                const int sx = at.columns[static_cast<size_t>(x - v.left)];
                if (sx >= 0)
                    combine(pixels.At(x, y), sx, sy);
            }
        }
        return true;
    };
    return PaintBands(dc, v, paint);
}

uint32_t Mix(uint32_t source, uint32_t sourceWeight, uint32_t dest, uint32_t destWeight) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const uint32_t s = (source >> shift) & 0xFF, d = (dest >> shift) & 0xFF;
        out |= std::min<uint32_t>((s * sourceWeight + d * destWeight + 127) / 255, 255) << shift;
    }
    return out;
}

} // namespace

BOOL AlphaBlendDib(HDC dc, int x, int y, int width, int height, const PlayableDib& source,
                   const DibRect& from, int constantAlpha, bool perPixelAlpha, HPALETTE palette) {
    const DibReader reader(source, palette);
    const BITMAPINFOHEADER& h = source.Info()->bmiHeader;
    if (width <= 0 || height <= 0 || !reader.Contains(from) || constantAlpha < 0 ||
        constantAlpha > 255 || (perPixelAlpha && (h.biBitCount != 32 || h.biCompression != BI_RGB)))
        return FALSE;
    const DeviceTarget target = MapTarget(dc, x, y, width, height);
    if (Empty(target.visible))
        return TRUE;
    const auto constant = static_cast<uint32_t>(constantAlpha);
    auto blend = [&](uint32_t& d, int sx, int sy) {
        if (!perPixelAlpha) {
            d = Mix(reader.Colour(sx, sy), constant, d, 255 - constant);
            return;
        }
        // The colours are premultiplied: the constant alpha scales colour and alpha alike, and
        // what shows through is what the scaled alpha leaves.
        const uint32_t alpha = (reader.Alpha(sx, sy) * constant + 127) / 255;
        d = Mix(reader.Colour(sx, sy), constant, d, 255 - alpha);
    };
    return CombineStretched(dc, target, reader, from, blend);
}

BOOL TransparentBltDib(HDC dc, int x, int y, int width, int height, const PlayableDib& source,
                       const DibRect& from, COLORREF transparent, HPALETTE palette) {
    const DibReader reader(source, palette);
    if (width <= 0 || height <= 0 || !reader.Contains(from))
        return FALSE;
    const DeviceTarget target = MapTarget(dc, x, y, width, height);
    if (Empty(target.visible))
        return TRUE;
    const uint32_t key = RgbOf(transparent);
    auto keyed = [&](uint32_t& d, int sx, int sy) {
        const uint32_t c = reader.Colour(sx, sy);
        if (c != key)
            d = c;
    };
    return CombineStretched(dc, target, reader, from, keyed);
}

BOOL MaskBltDib(HDC dc, int x, int y, int width, int height, const PlayableDib* source, int xSrc,
                int ySrc, const PlayableDib* mask, int xMask, int yMask, DWORD rop4) {
    if (width <= 0 || height <= 0)
        return FALSE;
    const DWORD fore = rop4 & 0x00FFFFFF, back = (rop4 >> 24) << 16;
    auto draw = [&](DWORD rop) {
        if (source == nullptr)
            return PatBlt(dc, x, y, width, height, rop) != FALSE;
        // The source's y counts from its top, as a blit from a DC does; StretchDIBits counts
        // from the bottom.
        const int64_t bottom = int64_t{source->Height()} - ySrc - height;
        return SourceRectFits(xSrc, bottom, width, height) &&
               StretchDIBits(dc, x, y, width, height, xSrc, static_cast<int>(bottom), width, height,
                             source->bits, source->Info(), source->usage, rop) != 0;
    };
    if (mask == nullptr || (fore >> 16) == (back >> 16))
        return draw(fore) ? TRUE : FALSE;
    const DibReader masks(*mask, nullptr);
    const DibRect maskRect = {xMask, yMask, width, height};
    if (!masks.Contains(maskRect))
        return FALSE;
    const DeviceTarget target = MapTarget(dc, x, y, width, height);
    if (Empty(target.visible))
        return TRUE;
    // Each operation draws through the layer, the one over the other's pixels put back, and the
    // mask picks between them pixel by pixel; a band at a time, the clip cut to the band.
    const Sampling at(target, maskRect, masks.Width(), masks.Height());
    const RECT& v = target.visible;
    bool drawn = true;
    auto work = [&](const RECT& band) {
        DeviceBand pixels(dc, band);
        if (!pixels.Ok() || SaveDC(dc) == 0)
            return false;
        {
            const DeviceUnits units(dc);
            IntersectClipRect(dc, band.left, band.top, band.right, band.bottom);
        }
        pixels.Read();
        const std::vector<uint32_t> under(pixels.Pixels(), pixels.Pixels() + pixels.Count());
        drawn = draw(fore) && drawn;
        pixels.Read();
        const std::vector<uint32_t> foreground(pixels.Pixels(), pixels.Pixels() + pixels.Count());
        std::copy(under.begin(), under.end(), pixels.Pixels());
        pixels.Write();
        drawn = draw(back) && drawn;
        pixels.Read();
        for (int py = band.top; py < band.bottom; ++py) {
            const int my = at.rows[static_cast<size_t>(py - v.top)];
            for (int px = band.left; px < band.right; ++px) {
                const int mx = at.columns[static_cast<size_t>(px - v.left)];
                if (mx >= 0 && my >= 0 && masks.White(mx, my))
                    pixels.At(px, py) = foreground[pixels.Index(px, py)];
            }
        }
        pixels.Write();
        RestoreDC(dc, -1);
        return true;
    };
    return ForEachBand(v, work) && drawn ? TRUE : FALSE;
}

BOOL PlgBltDib(HDC dc, const POINT corners[3], const PlayableDib& source, const DibRect& from,
               const PlayableDib* mask, int xMask, int yMask, HPALETTE palette) {
    const DibReader reader(source, palette);
    if (from.width <= 0 || from.height <= 0)
        return FALSE;
    std::optional<DibReader> masks;
    if (mask != nullptr) {
        masks.emplace(*mask, nullptr);
        if (!masks->Contains(DibRect{xMask, yMask, from.width, from.height}))
            return FALSE;
    }
    POINT p[3] = {corners[0], corners[1], corners[2]};
    LPtoDP(dc, p, 3);
    // The parallelogram p0 + u e1 + v e2 for u and v from 0 to 1, in device pixels.
    const double e1x = static_cast<double>(p[1].x) - p[0].x,
                 e1y = static_cast<double>(p[1].y) - p[0].y;
    const double e2x = static_cast<double>(p[2].x) - p[0].x,
                 e2y = static_cast<double>(p[2].y) - p[0].y;
    const double det = e1x * e2y - e1y * e2x;
    if (std::fabs(det) < 1e-9)
        return TRUE;
    const double xs[] = {static_cast<double>(p[0].x), static_cast<double>(p[1].x),
                         static_cast<double>(p[2].x), p[1].x + e2x};
    const double ys[] = {static_cast<double>(p[0].y), static_cast<double>(p[1].y),
                         static_cast<double>(p[2].y), p[1].y + e2y};
    const RECT box = BoxAround(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                               *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4));
    const RECT visible = Intersection(box, DeviceArea(dc));
    if (Empty(visible))
        return TRUE;
    auto paint = [&](DeviceBand& pixels, const RECT& band) {
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x) {
                const double rx = x + 0.5 - p[0].x, ry = y + 0.5 - p[0].y;
                const double u = (rx * e2y - ry * e2x) / det, v = (e1x * ry - e1y * rx) / det;
                if (!(u >= 0 && u < 1 && v >= 0 && v < 1))
                    continue;
                const auto dx = static_cast<int>(u * from.width);
                const auto dy = static_cast<int>(v * from.height);
                const int64_t sx = int64_t{from.x} + dx, sy = int64_t{from.y} + dy;
                if (sx < 0 || sy < 0 || sx >= reader.Width() || sy >= reader.Height() ||
                    (masks && !masks->White(xMask + dx, yMask + dy)))
                    continue;
                pixels.At(x, y) = reader.Colour(static_cast<int>(sx), static_cast<int>(sy));
            }
        return true;
    };
    return PaintBands(dc, visible, paint);
}

namespace {

// A gradient's shape on the device: its vertices in device pixels and colours of 8 bits a
// channel, and the box it covers.
struct DeviceShape {
    double x[3] = {}, y[3] = {};
    double colour[3][3] = {};
    RECT box{};
};

void Shade(DeviceBand& pixels, const RECT& area, const DeviceShape& s, uint32_t mode) {
    auto put = [&](int x, int y, double r, double g, double b) {
        pixels.At(x, y) = Rgb(static_cast<uint32_t>(std::lround(std::clamp(r, 0.0, 255.0))),
                              static_cast<uint32_t>(std::lround(std::clamp(g, 0.0, 255.0))),
                              static_cast<uint32_t>(std::lround(std::clamp(b, 0.0, 255.0))));
    };
    if (mode != kGradientTriangles) {
        // From the colour of the vertex at the left (or top) edge to the other's.
        const bool across = mode == kGradientRectangles;
        const int first = across ? (s.x[0] <= s.x[1] ? 0 : 1) : (s.y[0] <= s.y[1] ? 0 : 1);
        const double start = across ? s.box.left : s.box.top;
        const double size = across ? s.box.right - s.box.left : s.box.bottom - s.box.top;
        const double* c0 = s.colour[first];
        const double* c1 = s.colour[1 - first];
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const double t = ((across ? x : y) - start) / size;
                put(x, y, c0[0] + (c1[0] - c0[0]) * t, c0[1] + (c1[1] - c0[1]) * t,
                    c0[2] + (c1[2] - c0[2]) * t);
            }
        return;
    }
    // Barycentric weights at each pixel's centre; the pixels whose centres lie inside.
    const double area2 =
        (s.x[1] - s.x[0]) * (s.y[2] - s.y[0]) - (s.y[1] - s.y[0]) * (s.x[2] - s.x[0]);
    if (std::fabs(area2) < 1e-9)
        return;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double w[3];
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3, k = (i + 2) % 3;
                w[i] =
                    ((s.x[k] - s.x[j]) * (py - s.y[j]) - (s.y[k] - s.y[j]) * (px - s.x[j])) / area2;
            }
            if (w[0] < 0 || w[1] < 0 || w[2] < 0)
                continue;
            double c[3];
            for (int ch = 0; ch < 3; ++ch)
                c[ch] = w[0] * s.colour[0][ch] + w[1] * s.colour[1][ch] + w[2] * s.colour[2][ch];
            put(x, y, c[0], c[1], c[2]);
        }
}

} // namespace

BOOL GradientFillVertices(HDC dc, const std::vector<GradientVertex>& vertices,
                          const std::vector<uint32_t>& indexes, uint32_t mode,
                          PlaybackBudget& budget) {
    if (mode != kGradientRectangles && mode != kGradientRectanglesDown &&
        mode != kGradientTriangles)
        return FALSE;
    const size_t corners = mode == kGradientTriangles ? 3 : 2;
    if (indexes.size() % corners != 0 ||
        std::any_of(indexes.begin(), indexes.end(),
                    [&](uint32_t i) { return i >= vertices.size(); }))
        return FALSE;
    std::vector<POINT> points(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        points[i] = POINT{vertices[i].x, vertices[i].y};
    LPtoDP(dc, points.data(), static_cast<int>(points.size()));
    const RECT device = DeviceArea(dc);
    std::vector<DeviceShape> shapes;
    RECT all = {device.right, device.bottom, device.left, device.top};
    for (size_t at = 0; at < indexes.size(); at += corners) {
        DeviceShape s;
        double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
        for (size_t k = 0; k < corners; ++k) {
            const GradientVertex& v = vertices[indexes[at + k]];
            const POINT& p = points[indexes[at + k]];
            s.x[k] = p.x, s.y[k] = p.y;
            s.colour[k][0] = v.red >> 8, s.colour[k][1] = v.green >> 8,
            s.colour[k][2] = v.blue >> 8;
            left = std::min(left, s.x[k]), right = std::max(right, s.x[k]);
            top = std::min(top, s.y[k]), bottom = std::max(bottom, s.y[k]);
        }
        s.box = BoxAround(left, top, right, bottom);
        const RECT visible = Intersection(s.box, device);
        if (Empty(visible))
            continue;
        all = RECT{std::min(all.left, visible.left), std::min(all.top, visible.top),
                   std::max(all.right, visible.right), std::max(all.bottom, visible.bottom)};
        shapes.push_back(s);
    }
    if (shapes.empty())
        return TRUE;
    auto paint = [&](DeviceBand& pixels, const RECT& band) {
        for (const DeviceShape& s : shapes) {
            const RECT area = Intersection(s.box, band);
            if (Empty(area))
                continue;
            if (!budget.Shade(int64_t{area.right - area.left} * (area.bottom - area.top)))
                return false;
            Shade(pixels, area, s, mode);
        }
        return true;
    };
    return PaintBands(dc, all, paint);
}
