#include "processing/RotateAngle.h"

#include "processing/ImageOperation.h"

#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kRadiansPerDegree = 0.01745329252;

// The resident source: row n of the picture at rows + n x stride (a bottom-up source counts
// from its last stored row with a negative stride), and the inclusive rectangle that may be read.
struct SourceView {
    const uint8_t* top;
    ptrdiff_t stride;
    int32_t left, topRow, right, bottom;

    bool Inside(int64_t x, int64_t y) const {
        return x >= left && x <= right && y >= topRow && y <= bottom;
    }
    const uint8_t* Row(int64_t y) const { return top + y * stride; }
};

// The background in the source's layout: value (or blue, green, red) and alpha.
struct Background {
    uint8_t bytes[4];
};

// Fills count pixels from column first of a destination row, the source position (22.10)
// starting at (x, y) and moving by (dx, dy) per pixel.
using RotateRowFn = void (*)(uint8_t* target, int32_t first, int32_t count, const SourceView& view,
                             int64_t x, int64_t y, int64_t dx, int64_t dy, const Background& back);

// Nearest index of a 22.10 coordinate; negative coordinates stay negative, and so outside.
inline int64_t NearestFixedIndex(int64_t v) {
    return v >= 0 ? (v + 512) >> 10 : (v - 512) >> 10;
}

void NearestBits(uint8_t* target, int32_t first, int32_t count, const SourceView& view, int64_t x,
                 int64_t y, int64_t dx, int64_t dy, const Background& back) {
    for (int32_t k = 0; k < count; ++k, x += dx, y += dy) {
        const int64_t ix = NearestFixedIndex(x), iy = NearestFixedIndex(y);
        const int32_t bit = view.Inside(ix, iy) ? GetRowBit(view.Row(iy), ix) : back.bytes[0] & 1;
        SetRowBit(target, int64_t{first} + k, bit);
    }
}

template <int Bytes>
void NearestPixels(uint8_t* target, int32_t first, int32_t count, const SourceView& view, int64_t x,
                   int64_t y, int64_t dx, int64_t dy, const Background& back) {
    uint8_t* t = target + static_cast<int64_t>(first) * Bytes;
    for (int32_t k = 0; k < count; ++k, x += dx, y += dy, t += Bytes) {
        const int64_t ix = NearestFixedIndex(x), iy = NearestFixedIndex(y);
        std::memcpy(t, view.Inside(ix, iy) ? view.Row(iy) + ix * Bytes : back.bytes, Bytes);
    }
}

template <int Channels>
void BilinearPixels(uint8_t* target, int32_t first, int32_t count, const SourceView& view,
                    int64_t x, int64_t y, int64_t dx, int64_t dy, const Background& back) {
    uint8_t* t = target + static_cast<int64_t>(first) * Channels;
    for (int32_t k = 0; k < count; ++k, x += dx, y += dy, t += Channels) {
        const int64_t ix = x >> 10, iy = y >> 10;
        const int32_t fx = static_cast<int32_t>(x & 1023), fy = static_cast<int32_t>(y & 1023);
        const uint8_t* p[4];
        if (ix >= view.left && ix < view.right && iy >= view.topRow && iy < view.bottom) {
            // All four neighbours inside: the common case, without per-neighbour tests.
            const uint8_t* row = view.Row(iy) + ix * Channels;
            p[0] = row, p[1] = row + Channels;
            p[2] = row + view.stride, p[3] = row + view.stride + Channels;
        } else {
            for (int j = 0; j < 4; ++j) {
                const int64_t nx = ix + (j & 1), ny = iy + (j >> 1);
                p[j] = view.Inside(nx, ny) ? view.Row(ny) + nx * Channels : back.bytes;
            }
        }
        for (int c = 0; c < Channels; ++c) {
            const int32_t top = (p[0][c] * 1024 + (p[1][c] - p[0][c]) * fx + 512) >> 10;
            const int32_t bottom = (p[2][c] * 1024 + (p[3][c] - p[2][c]) * fx + 512) >> 10;
            t[c] = static_cast<uint8_t>((top * 1024 + (bottom - top) * fy + 512) >> 10);
        }
    }
}

// Bilinear on colours premultiplied by alpha; outside neighbours are transparent.
template <int Colours>
void BilinearAlphaPixels(uint8_t* target, int32_t first, int32_t count, const SourceView& view,
                         int64_t x, int64_t y, int64_t dx, int64_t dy, const Background&) {
    constexpr int Bytes = Colours + 1;
    uint8_t* t = target + static_cast<int64_t>(first) * Bytes;
    for (int32_t k = 0; k < count; ++k, x += dx, y += dy, t += Bytes) {
        const int64_t ix = x >> 10, iy = y >> 10;
        const int64_t gx = (x & 1023) << 6, gy = (y & 1023) << 6;
        int64_t q[4][Bytes]; // per neighbour: premultiplied colours, then the alpha scale
        for (int j = 0; j < 4; ++j) {
            const int64_t nx = ix + (j & 1), ny = iy + (j >> 1);
            if (!view.Inside(nx, ny)) {
                std::fill(q[j], q[j] + Bytes, 0);
                continue;
            }
            const uint8_t* s = view.Row(ny) + nx * Bytes;
            const int64_t n = UnitFractionTable[s[Colours]];
            for (int c = 0; c < Colours; ++c)
                q[j][c] = s[c] * n;
            q[j][Colours] = n;
        }
        int64_t v[Bytes];
        for (int c = 0; c < Bytes; ++c) {
            const int64_t top = q[0][c] + (((q[1][c] - q[0][c]) * gx + 32768) >> 16);
            const int64_t bottom = q[2][c] + (((q[3][c] - q[2][c]) * gx + 32768) >> 16);
            v[c] = top + (((bottom - top) * gy + 32768) >> 16);
        }
        const int64_t w = v[Colours];
        if (w <= 257) { // alpha 1 or less
            std::memset(t, 0, Bytes);
            continue;
        }
        int64_t reciprocal = (int64_t{1} << 32) / w;
        if ((int64_t{1} << 32) % w >= (w + 1) / 2)
            ++reciprocal;
        for (int c = 0; c < Colours; ++c) {
            const int64_t colour = (((v[c] * reciprocal + 32768) >> 16) + 32768) >> 16;
            t[c] = static_cast<uint8_t>(std::clamp<int64_t>(colour, 0, 255));
        }
        t[Colours] = static_cast<uint8_t>(std::min<int64_t>((w * 255 + 32768) >> 16, 255));
    }
}

constexpr RowKernelTable<RotateRowFn, 16> kNearestRows = {{
    NearestBits, nullptr, nullptr, nullptr,               // bilevel
    NearestPixels<1>, nullptr, nullptr, nullptr,          // palette
    NearestPixels<1>, NearestPixels<2>, nullptr, nullptr, // grey
    NearestPixels<3>, NearestPixels<4>, nullptr, nullptr, // three channels
}};

constexpr RowKernelTable<RotateRowFn, 16> kInterpolatingRows = {{
    NearestBits, nullptr, nullptr, nullptr,                      // bilevel
    NearestPixels<1>, nullptr, nullptr, nullptr,                 // palette
    BilinearPixels<1>, BilinearAlphaPixels<1>, nullptr, nullptr, // grey
    BilinearPixels<3>, BilinearAlphaPixels<3>, nullptr, nullptr, // three channels
}};

} // namespace

RECT* RotatedBoundingRect(RECT* out, const RECT* in, int32_t cx, int32_t cy, int32_t angle) {
    const double theta = angle * kRadiansPerDegree;
    const double c = std::cos(theta), s = std::sin(theta);
    const double corners[4][2] = {
        {double(in->left), double(in->top)},
        {double(in->right), double(in->top)},
        {double(in->right), double(in->bottom)},
        {double(in->left), double(in->bottom)},
    };
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i][0] - cx, y = corners[i][1] - cy;
        const auto rx = static_cast<LONG>(std::nearbyint(cx + x * c + y * s));
        const auto ry = static_cast<LONG>(std::nearbyint(cy + y * c - x * s));
        if (i == 0) {
            *out = {rx, ry, rx, ry};
            continue;
        }
        out->left = std::min(out->left, rx);
        out->top = std::min(out->top, ry);
        out->right = std::max(out->right, rx);
        out->bottom = std::max(out->bottom, ry);
    }
    return out;
}

int RotateImageByAngle(CRasterImage* destination, const POINT* origin, const CRasterImage* source,
                       int32_t cx, int32_t cy, int32_t angle, int32_t interpolate,
                       const ColorValue* background, CProgressSink* progress) {
    if (destination == nullptr || source == nullptr)
        return ERROR_INVALID_PARAMETER;
    ColorValue given;
    given.model = PIXEL_RGB, given.bits = 8, given.alpha = 0;
    if (background != nullptr)
        given = *background;
    ColorValue converted;
    converted.model = source->pixelFormat;
    converted.bits = source->bitsPerChannel;
    converted.palette = Unconst(source)->GetPalette(&converted.paletteCount);
    // A background that cannot be converted is used as it stands.
    if (ConvertColorValue(&converted, &given) != 0)
        converted = given;
    Background back = {{static_cast<uint8_t>(converted.value),
                        static_cast<uint8_t>(converted.green), static_cast<uint8_t>(converted.red),
                        0}};
    const int32_t colours = source->GetChannelCount();
    const uint8_t alpha = static_cast<uint8_t>(std::clamp(converted.alpha, 0, 255));
    if (colours == 1)
        back.bytes[1] = alpha;
    else
        back.bytes[3] = alpha;

    RotateRowFn rotate =
        (interpolate ? kInterpolatingRows : kNearestRows).Find(PixelLayoutIndex16(source));
    // The samplers write pixels of the source's layout into the destination's rows.
    if (rotate == nullptr || destination->pixelFormat != source->pixelFormat ||
        BytesPerPixel(destination) != BytesPerPixel(source))
        return ERR_UNSUPPORTED;
    const ImageSelection r = source->GetSelection(), d = destination->GetSelection();
    if (d.width < 1 || d.height < 1)
        return 0;
    CRasterImage* resident = Unconst(source);
    uint8_t* base = resident->LockBits();
    if (base == nullptr)
        return static_cast<int>(ImageError(source));
    const ptrdiff_t rowBytes = source->rowBytes;
    SourceView view;
    if (resident->IsBottomUp()) {
        view.top = base + rowBytes * (source->rowCount - 1);
        view.stride = -rowBytes;
    } else {
        view.top = base;
        view.stride = rowBytes;
    }
    view.left = r.x, view.topRow = r.y;
    view.right = r.x + r.width - 1, view.bottom = r.y + r.height - 1;

    const double turned = (360 - static_cast<int64_t>(angle)) * kRadiansPerDegree;
    const int64_t sine = static_cast<int64_t>(std::nearbyint(1024.0 * std::sin(turned)));
    const int64_t cosine = static_cast<int64_t>(std::nearbyint(1024.0 * std::cos(turned)));
    const int64_t ox = origin != nullptr ? origin->x : 0, oy = origin != nullptr ? origin->y : 0;
    const uint32_t mode = RowModeForArea(destination, d.x, d.y, d.width, d.height);
    // A turned row runs across many source rows. The destination is therefore filled in bands
    // of rows, strip by strip, so that the source pixels one strip needs are still in the cache
    // for the next row of the band; every pixel is computed as a row-by-row pass would. The
    // source is only read, so where the destination holds all its rows the bands run on
    // several threads.
    constexpr int32_t kBandRows = 32, kStripPixels = 128;
    const int32_t workers =
        BandWorkersFor(BandWorkerLimit(), int64_t{d.width} * d.height, {destination});
    // A resident window never moves, so one mark covers every row; a paged one is written back
    // and unmarked whenever it moves.
    if (workers > 1)
        destination->dirty = 1;
    const int64_t dX0 = int64_t{d.x} - cx + ox;
    auto band = [&](int32_t first, int32_t count, int32_t) -> uint32_t {
        for (int32_t done = 0; done < count;) {
            // A paged window may hold fewer rows than the band, or more than are left of it.
            int32_t held = count - done;
            uint8_t** rows = destination->LockRows(d.y + first + done, &held, mode);
            if (rows == nullptr)
                return ImageError(destination);
            held = std::min(held, count - done);
            for (int32_t strip = 0; strip < d.width; strip += kStripPixels) {
                const int32_t n = std::min(kStripPixels, d.width - strip);
                for (int32_t i = 0; i < held; ++i) {
                    const int64_t dX = dX0 + strip, dY = int64_t{d.y} + first + done + i - cy + oy;
                    const int64_t x = int64_t{cx} * 1024 + dX * cosine + dY * sine;
                    const int64_t y = int64_t{cy} * 1024 - dX * sine + dY * cosine;
                    rotate(rows[i], d.x + strip, n, view, x, y, cosine, -sine, back);
                }
            }
            if (workers == 1)
                destination->dirty = 1;
            done += held;
        }
        return 0;
    };
    RowProgress steps(progress, d.height);
    const uint32_t code =
        RunBandsOfRows(d.height, kBandRows, steps, StepPosition::Zero, workers, band);
    (void)resident->UnlockBits(); // only read: a window that cannot shrink back stays whole
    return static_cast<int>(code);
}
