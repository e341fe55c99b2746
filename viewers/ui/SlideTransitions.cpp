// The slide transitions and the buffers they draw in.
#include "viewers/ui/SlideTransitions.h"

#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "platform/framework/ScreenDepth.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr DWORD kMask565[3] = {0xF800, 0x07E0, 0x001F};

// A 24-bit row of one colour, converted into a buffer's row by the row reader of its depth.
void FillRows(ScreenDib* dib, COLORREF color) {
    const DibRowReader reader = GetDibRowReader(dib->Header(), 24);
    if (reader == nullptr)
        return;
    std::vector<uint8_t> row(static_cast<size_t>(dib->width) * 3);
    for (int32_t x = 0; x < dib->width; ++x) {
        row[x * 3] = GetBValue(color);
        row[x * 3 + 1] = GetGValue(color);
        row[x * 3 + 2] = GetRValue(color);
    }
    for (int32_t y = 0; y < dib->height; ++y)
        reader(dib->Row(y), row.data(), dib->width, y, 0, 0);
}

// Pixel access for the depths below a byte.
uint32_t GetPixelBits(const uint8_t* row, int32_t x, int32_t bits) {
    const int32_t perByte = 8 / bits;
    const int32_t shift = (perByte - 1 - x % perByte) * bits;
    return (row[x / perByte] >> shift) & ((1u << bits) - 1);
}
void SetPixelBits(uint8_t* row, int32_t x, int32_t bits, uint32_t value) {
    const int32_t perByte = 8 / bits;
    const int32_t shift = (perByte - 1 - x % perByte) * bits;
    const uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
    row[x / perByte] = static_cast<uint8_t>((row[x / perByte] & ~mask) | ((value << shift) & mask));
}

// A horizontal run of pixels from one row to another.
void CopyRun(uint8_t* target, int32_t x, const uint8_t* source, int32_t sourceX, int32_t count,
             int32_t bits) {
    if (bits >= 8) {
        const int32_t bytes = bits / 8;
        std::memmove(target + static_cast<int64_t>(x) * bytes,
                     source + static_cast<int64_t>(sourceX) * bytes,
                     static_cast<size_t>(count) * bytes);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        SetPixelBits(target, x + i, bits, GetPixelBits(source, sourceX + i, bits));
}

QImage::Format QtFormatOf(int32_t bits) {
    switch (bits) {
    case 16:
        return QImage::Format_RGB16;
    case 24:
        return QImage::Format_BGR888;
    case 32:
        return QImage::Format_RGB32;
    }
    return QImage::Format_Invalid;
}

// 16.16 fractions of the context's size at p percent.
struct Progress {
    int32_t w, h, p, pw, ph, cx, cy;
};
Progress Measure(const TransitionContext* c, int p) {
    p = std::clamp(p, 0, 100);
    const int64_t t = int64_t{p} * 65536 / 100;
    return {c->width,
            c->height,
            p,
            p * c->width / 100,
            p * c->height / 100,
            static_cast<int32_t>(c->width * t / 65536),
            static_cast<int32_t>(c->height * t / 65536)};
}

// A copy of a rectangle of the display from the same place of the source.
void Same(TransitionContext* c, int32_t x, int32_t y, int32_t w, int32_t h) {
    CopyDibRect(&c->display, x, y, w, h, c->source, x, y);
}
void Stretch(TransitionContext* c, int32_t x, int32_t y, int32_t w, int32_t h) {
    StretchDibInto(&c->display, x, y, w, h, c->source, true);
}

[[nodiscard]] BOOL BeginCommon(TransitionContext* c) {
    if (!c->buffersMade || !c->display.Valid() || !c->source.Valid())
        return FALSE;
    if (c->begun)
        return TRUE;
    if (c->pendingDib) {
        DrawDibWithBackground(&c->source, c->pendingDib.Get(), c->background, 3);
        c->pendingDib.Reset();
    }
    // The display's stretching becomes smooth while the transition runs.
    c->savedStretchMode = 0;
    c->begun = true;
    return TRUE;
}
void EndCommon(TransitionContext* c) {
    c->begun = false;
}
[[nodiscard]] BOOL BeginWithSnapshot(TransitionContext* c) {
    const bool wasBegun = c->begun;
    if (!BeginCommon(c))
        return FALSE;
    if (wasBegun && c->snapshot.Valid())
        return TRUE;
    // The old picture: a copy of the display buffer as it stands.
    c->snapshot = c->display;
    if (!c->snapshot.Valid()) {
        EndCommon(c);
        return FALSE;
    }
    return TRUE;
}
void EndWithSnapshot(TransitionContext* c) {
    c->snapshot.Free();
    EndCommon(c);
}

void Blinds(TransitionContext* c, int p, bool vertical) {
    const int32_t a = std::clamp(p, 0, 100) * 16 / 100;
    if (a <= 0)
        return;
    const int32_t offset = (16 - a) / 2;
    const int32_t extent = vertical ? c->width : c->height;
    const int32_t slats = (extent + 15) / 16;
    for (int32_t i = 0; i < slats; ++i) {
        if (vertical)
            Same(c, i * 16 + offset, 0, a, c->height);
        else
            Same(c, 0, i * 16 + offset, c->width, a);
    }
}

void ClockWipe(TransitionContext* c, int p, double angleStep) {
    p = std::clamp(p, 0, 100);
    if (p >= 100) {
        // The full turn's polygon leaves out the corners of a window of odd size (its radius is
        // measured from the halved size): the finished wipe shows the whole new picture.
        Same(c, 0, 0, c->width, c->height);
        return;
    }
    const int32_t cx = c->width / 2, cy = c->height / 2;
    const double radius = std::sqrt(double(cx) * cx + double(cy) * cy);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    QPolygon polygon;
    polygon << QPoint(cx, cy);
    double angle = std::numbers::pi / 2;
    for (int i = 0; i <= p; ++i, angle += angleStep)
        polygon << QPoint(static_cast<int>(std::lround(cx + radius * std::cos(angle))),
                          static_cast<int>(std::lround(cy - radius * std::sin(angle))));
    path.addPolygon(QPolygonF(polygon));
    const QRegion clip = QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill) &
                         QRect(0, 0, c->width, c->height);
    for (const QRect& r : clip)
        Same(c, r.x(), r.y(), r.width(), r.height());
}

// The fade's two rounding rules for 24 and 32 bits, old - (((old - new) x f + 32767) >> 16) for
// the first two bytes and ((new - old) x f + old x 65536 + 32768) >> 16 for the third, give the
// same value: old plus (new - old) x f rounded half up. One rule for every byte keeps the row
// loop simple enough to vectorise; a difference of at most 255 times a weight of at most 65536
// fits 32 bits.
inline uint8_t FadeByte(int32_t o, int32_t n, int32_t f) {
    return static_cast<uint8_t>(o + (((n - o) * f + 32768) >> 16));
}
// The fade's row loop is the slide show's only per-pixel work at every step: GCC vectorises it
// even at an optimisation level that would leave it byte by byte, and makes a copy for
// processors with 32-bit vector multiplies (the baseline's emulated ones are ten times slower),
// chosen when the program loads (not under the sanitizers: their instrumented dispatch runs
// before they are ready).
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) &&                  \
    !defined(__SANITIZE_THREAD__)
#define FADE_VECTORISED                                                                            \
    __attribute__((target_clones("avx2", "default"),                                               \
                   optimize("tree-vectorize", "vect-cost-model=dynamic")))
#else
#define FADE_VECTORISED
#endif
FADE_VECTORISED void FadeRow(uint8_t* __restrict out, const uint8_t* __restrict o,
                             const uint8_t* __restrict n, int32_t bytes, int32_t f) {
    for (int32_t i = 0; i < bytes; ++i)
        out[i] = FadeByte(o[i], n[i], f);
}
// The fourth byte of each 32-bit pixel back from the new picture, a pixel at a time: a loop over
// every fourth byte would store them one by one.
FADE_VECTORISED void TakeFourthBytes(uint8_t* __restrict out, const uint8_t* __restrict n,
                                     int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i) {
        uint32_t faded, fresh;
        std::memcpy(&faded, out + 4 * i, 4);
        std::memcpy(&fresh, n + 4 * i, 4);
        faded = (faded & 0x00FFFFFFu) | (fresh & 0xFF000000u);
        std::memcpy(out + 4 * i, &faded, 4);
    }
}
#undef FADE_VECTORISED

inline uint32_t FadeField(int32_t o, int32_t n, int32_t f) {
    return static_cast<uint32_t>((o * 65536 + 32768 + (n - o) * f) >> 16);
}

void CrossFade(TransitionContext* c, int p) {
    const int32_t bits = c->display.bitCount;
    if (!c->snapshot.Valid() || c->snapshot.bitCount != bits ||
        (bits != 16 && bits != 24 && bits != 32)) {
        Same(c, 0, 0, c->width, c->height);
        return;
    }
    const int32_t f = std::clamp(p, 0, 100) * 65536 / 100;
    const int32_t w = c->width;
    for (int32_t y = 0; y < c->height; ++y) {
        uint8_t* out = c->display.Row(y);
        const uint8_t* o = c->snapshot.Row(y);
        const uint8_t* n = c->source.Row(y);
        if (bits == 16) {
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t ov = o[2 * x] | (o[2 * x + 1] << 8);
                const uint32_t nv = n[2 * x] | (n[2 * x + 1] << 8);
                const int32_t oi = static_cast<int32_t>(ov), ni = static_cast<int32_t>(nv);
                const uint32_t r = FadeField(oi >> 11, ni >> 11, f) & 0x1F;
                const uint32_t g = FadeField((oi >> 5) & 0x3F, (ni >> 5) & 0x3F, f) & 0x3F;
                const uint32_t b = FadeField(oi & 0x1F, ni & 0x1F, f) & 0x1F;
                const uint32_t v = (r << 11) | (g << 5) | b;
                out[2 * x] = static_cast<uint8_t>(v);
                out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            }
        } else {
            const int32_t bytes = w * (bits / 8);
            FadeRow(out, o, n, bytes, f);
            // The fourth byte of a 32-bit pixel is the new picture's.
            if (bits == 32)
                TakeFourthBytes(out, n, w);
        }
    }
}

// Push: the old picture from the snapshot moves out while the new one comes in.
void FromSnapshot(TransitionContext* c, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                  int32_t sy) {
    CopyDibRect(&c->display, x, y, w, h, c->snapshot, sx, sy);
}

#define STEP(body)                                                                                 \
    [](TransitionContext* c, int percent) {                                                        \
        if (!c->begun)                                                                             \
            return;                                                                                \
        const Progress m = Measure(c, percent);                                                    \
        const int32_t w = m.w, h = m.h, pw = m.pw, ph = m.ph, cx = m.cx, cy = m.cy;                \
        (void)w, (void)h, (void)pw, (void)ph, (void)cx, (void)cy;                                  \
        body;                                                                                      \
    }
#define COPY(x, y, ww, hh, sx, sy) CopyDibRect(&c->display, x, y, ww, hh, c->source, sx, sy)
#define PLAIN(body)                                                                                \
    { BeginCommon, STEP(body), EndCommon }
#define SNAP(body)                                                                                 \
    { BeginWithSnapshot, STEP(body), EndWithSnapshot }

} // namespace

const SlideTransition SlideTransitions[SLIDE_TRANSITION_COUNT] = {
    PLAIN(COPY(0, 0, pw, h, w - pw, 0)),       // slide in from the left
    PLAIN(COPY(0, 0, w, ph, 0, h - ph)),       // from the top
    PLAIN(COPY(w - pw, 0, pw, h, 0, 0)),       // from the right
    PLAIN(COPY(0, h - ph, w, ph, 0, 0)),       // from the bottom
    PLAIN(COPY(0, 0, cx, cy, w - cx, h - cy)), // from the top-left corner
    PLAIN(COPY(w - cx, 0, cx, cy, 0, h - cy)), // from the top-right corner
    PLAIN(COPY(0, h - cy, cx, cy, w - cx, 0)), // from the bottom-left corner
    PLAIN(COPY(w - cx, h - cy, cx, cy, 0, 0)), // from the bottom-right corner
    PLAIN(Same(c, 0, 0, pw, h)),               // wipe from the left
    PLAIN(Same(c, 0, 0, w, ph)),               // from the top
    PLAIN(Same(c, w - pw, 0, pw, h)),          // from the right
    PLAIN(Same(c, 0, h - ph, w, ph)),          // from the bottom
    PLAIN(Same(c, 0, 0, cx, cy)),              // from the top-left corner
    PLAIN(Same(c, w - cx, 0, cx, cy)),         // from the top-right corner
    PLAIN(Same(c, 0, h - cy, cx, cy)),         // from the bottom-left corner
    PLAIN(Same(c, w - cx, h - cy, cx, cy)),    // from the bottom-right corner
    PLAIN(Same(c, 0, 0, pw / 2, h); const int32_t r = pw - pw / 2;
          Same(c, w - r, 0, r, h)), // both sides to the middle
    PLAIN(Same(c, 0, 0, w, ph / 2); const int32_t r = ph - ph / 2;
          Same(c, 0, h - r, w, r)), // top and bottom to the middle
    PLAIN(const int32_t a = cx / 2; Same(c, 0, 0, a, h); Same(c, w + a - cx, 0, cx - a, h);
          if (w - cx >= 1) {
              const int32_t b = cy / 2;
              Same(c, a, 0, w - cx, b);
              Same(c, a, h - (cy - b), w - cx, cy - b);
          }),                                              // all four sides to the centre
    PLAIN(Same(c, (w - cx) / 2, (h - cy) / 2, cx, cy)),    // box out from the centre
    PLAIN(Stretch(c, 0, 0, pw, h)),                        // stretch in from the left
    PLAIN(Stretch(c, 0, 0, w, ph)),                        // from the top
    PLAIN(Stretch(c, w - pw, 0, pw, h)),                   // from the right
    PLAIN(Stretch(c, 0, h - ph, w, ph)),                   // from the bottom
    PLAIN(Stretch(c, 0, 0, cx, cy)),                       // from the top-left corner
    PLAIN(Stretch(c, w - cx, 0, cx, cy)),                  // from the top-right corner
    PLAIN(Stretch(c, 0, h - cy, cx, cy)),                  // from the bottom-left corner
    PLAIN(Stretch(c, w - cx, h - cy, cx, cy)),             // from the bottom-right corner
    PLAIN(Stretch(c, (w - pw) / 2, 0, pw, h)),             // out from the vertical centre line
    PLAIN(Stretch(c, 0, (h - ph) / 2, w, ph)),             // out from the horizontal centre line
    PLAIN(Stretch(c, (w - cx) / 2, (h - cy) / 2, cx, cy)), // zoom from the centre
    PLAIN(Blinds(c, m.p, true)),                           // vertical blinds
    PLAIN(Blinds(c, m.p, false)),                          // horizontal blinds
    PLAIN(ClockWipe(c, m.p, -2 * std::numbers::pi / 100)), // clock wipe, clockwise
    PLAIN(ClockWipe(c, m.p, 2 * std::numbers::pi / 100)),  // counter-clockwise
    SNAP(FromSnapshot(c, 0, 0, w - pw, h, pw, 0); COPY(w - pw, 0, pw, h, 0, 0)), // push left
    SNAP(FromSnapshot(c, pw, 0, w - pw, h, 0, 0); COPY(0, 0, pw, h, w - pw, 0)), // push right
    SNAP(FromSnapshot(c, 0, 0, w, h - ph, 0, ph); COPY(0, h - ph, w, ph, 0, 0)), // push up
    SNAP(FromSnapshot(c, 0, ph, w, h - ph, 0, 0); COPY(0, 0, w, ph, 0, h - ph)), // push down
    SNAP(CrossFade(c, m.p)),                                                     // cross-fade
};

#undef SNAP
#undef PLAIN
#undef COPY
#undef STEP

void ScreenDib::Free() {
    info.clear();
    info.shrink_to_fit();
    bits.clear();
    bits.shrink_to_fit();
    width = height = bitCount = 0;
    stride = 0;
}

BOOL CreateScreenDibSection(int* bitCount, TransitionContext* context, ScreenDib* out, BOOL fill) {
    if (context == nullptr || out == nullptr || context->width <= 0 || context->height <= 0)
        return FALSE;
    const int bits = ScreenColorDepth();
    if (bitCount != nullptr)
        *bitCount = bits;
    out->Free();
    const size_t tableBytes = bits <= 8 ? (size_t{4} << bits) : (bits == 16 ? 12 : 0);
    const int64_t stride = DibStride(context->width, bits);
    try {
        out->info.assign(sizeof(BITMAPINFOHEADER) + tableBytes, 0);
        out->bits.assign(static_cast<size_t>(stride * context->height), 0);
    } catch (const std::bad_alloc&) {
        out->Free();
        return FALSE;
    }
    BITMAPINFOHEADER* header = out->Header();
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = context->width;
    header->biHeight = context->height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bits);
    header->biCompression = bits == 16 ? BI_BITFIELDS : BI_RGB;
    if (bits == 16)
        std::memcpy(out->info.data() + sizeof(BITMAPINFOHEADER), kMask565, sizeof kMask565);
    else if (bits <= 8)
        (void)FillColorCubeTable(header); // a header of ours, at most 8 bits deep
    out->width = context->width;
    out->height = context->height;
    out->bitCount = bits;
    out->stride = stride;
    if (fill)
        FillRows(out, context->background);
    return TRUE;
}

BOOL CreateTransitionBuffers(TransitionContext* context) {
    if (context == nullptr || context->width <= 0 || context->height <= 0)
        return FALSE;
    if (context->buffersMade)
        return TRUE;
    int bits = 0;
    if (!CreateScreenDibSection(&bits, context, &context->display, TRUE) ||
        !CreateScreenDibSection(&bits, context, &context->source, TRUE)) {
        context->display.Free();
        context->source.Free();
        return FALSE;
    }
    context->buffersMade = true;
    return TRUE;
}

void FreeTransitionBuffers(TransitionContext* context) {
    if (context == nullptr)
        return;
    context->display.Free();
    context->source.Free();
    context->snapshot.Free();
    context->palette.DeleteObject();
    context->pendingDib.Reset();
    context->buffersMade = false;
    context->begun = false;
}

void DrawDibWithBackground(ScreenDib* target, HGLOBAL dib, COLORREF background, int) {
    if (target == nullptr || !target->Valid())
        return;
    const int32_t w = target->width, h = target->height;
    // The picture is composed in a 32-bit bitmap and handed to the buffer as 24-bit rows, which
    // the row reader of the buffer's depth converts (dithered below 16 bits).
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bitmap;
    bitmap.Attach(CreateCompatibleBitmap(dc, w, h));
    if (dc.m_hDC == nullptr || bitmap.GetSafeHandle() == nullptr) {
        FillRows(target, background);
        return;
    }
    HGDIOBJ old = dc.SelectObject(&bitmap);
    RECT all = {0, 0, w, h};
    CBrush brush(background);
    dc.FillRect(&all, &brush);
    const auto* header =
        dib != nullptr ? static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
    const int64_t offset = header != nullptr ? GetDibBitsOffset(header) : -1;
    const int64_t size = header != nullptr ? GetPackedDibSize(header) : 0;
    if (header != nullptr && offset > 0 && size > 0 && size <= int64_t(GlobalSize(dib)) &&
        header->biWidth > 0 && header->biHeight != 0) {
        const int32_t dw = header->biWidth;
        const int32_t dh = header->biHeight < 0 ? -header->biHeight : header->biHeight;
        const auto* info = reinterpret_cast<const BITMAPINFO*>(header);
        const void* bits = reinterpret_cast<const uint8_t*>(header) + offset;
        if (dw > w || dh > h) {
            const int64_t scale = std::min(int64_t{h} * 65536 / dh, int64_t{w} * 65536 / dw);
            const int32_t sw = std::max<int32_t>(1, static_cast<int32_t>(dw * scale / 65536));
            const int32_t sh = std::max<int32_t>(1, static_cast<int32_t>(dh * scale / 65536));
            SetStretchBltMode(dc, HALFTONE);
            StretchDIBits(dc, (w - sw) / 2, (h - sh) / 2, sw, sh, 0, 0, dw, dh, bits, info,
                          DIB_RGB_COLORS, SRCCOPY);
        } else {
            SetDIBitsToDevice(dc, (w - dw) / 2, (h - dh) / 2, dw, dh, 0, 0, 0, dh, bits, info,
                              DIB_RGB_COLORS);
        }
    }
    if (header != nullptr)
        GlobalUnlock(dib);
    SelectObject(dc, old);
    std::vector<uint8_t> rows(static_cast<size_t>(DibStride(w, 24) * h));
    BITMAPINFO info24 = {};
    info24.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    if (GetDIBits(dc, bitmap, 0, h, rows.data(), &info24, DIB_RGB_COLORS) == h) {
        const DibRowReader reader = GetDibRowReader(target->Header(), 24);
        if (reader != nullptr)
            for (int32_t y = 0; y < h; ++y)
                reader(target->Row(y), rows.data() + y * DibStride(w, 24), w, y, 0, 0);
    }
}

void CopyScreenDibToDC(HDC dc, const ScreenDib& dib) {
    if (dc == nullptr || !dib.Valid())
        return;
    SetDIBitsToDevice(dc, 0, 0, dib.width, dib.height, 0, 0, 0, dib.height, dib.bits.data(),
                      dib.Info(), DIB_RGB_COLORS);
}

void CopyDibRect(ScreenDib* target, int32_t x, int32_t y, int32_t width, int32_t height,
                 const ScreenDib& source, int32_t sourceX, int32_t sourceY) {
    if (target == nullptr || !target->Valid() || !source.Valid() ||
        target->bitCount != source.bitCount || width <= 0 || height <= 0)
        return;
    // Clipped to both buffers, as a blit is.
    if (x < 0) {
        sourceX -= x, width += x, x = 0;
    }
    if (y < 0) {
        sourceY -= y, height += y, y = 0;
    }
    if (sourceX < 0) {
        x -= sourceX, width += sourceX, sourceX = 0;
    }
    if (sourceY < 0) {
        y -= sourceY, height += sourceY, sourceY = 0;
    }
    width = std::min({width, target->width - x, source.width - sourceX});
    height = std::min({height, target->height - y, source.height - sourceY});
    if (width <= 0 || height <= 0)
        return;
    for (int32_t j = 0; j < height; ++j)
        CopyRun(target->Row(y + j), x, source.Row(sourceY + j), sourceX, width, target->bitCount);
}

void StretchDibInto(ScreenDib* target, int32_t x, int32_t y, int32_t width, int32_t height,
                    const ScreenDib& source, bool smooth) {
    if (target == nullptr || !target->Valid() || !source.Valid() ||
        target->bitCount != source.bitCount || width <= 0 || height <= 0)
        return;
    if (width == source.width && height == source.height) {
        CopyDibRect(target, x, y, width, height, source, 0, 0);
        return;
    }
    const QRect visible = QRect(x, y, width, height) & QRect(0, 0, target->width, target->height);
    if (visible.isEmpty())
        return;
    const int32_t bits = target->bitCount;
    const QImage::Format format = QtFormatOf(bits);
    if (smooth && format != QImage::Format_Invalid) {
        // The rows lie bottom-up: the wrapped picture is upside down, and so is its scaled copy.
        const QImage wrapped(source.bits.data(), source.width, source.height,
                             static_cast<qsizetype>(source.stride), format);
        const QImage scaled =
            wrapped.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.isNull()) {
            const int32_t bytes = bits / 8;
            for (int32_t ty = visible.top(); ty <= visible.bottom(); ++ty) {
                const uchar* in = scaled.constScanLine(height - 1 - (ty - y));
                std::memcpy(target->Row(ty) + static_cast<int64_t>(visible.left()) * bytes,
                            in + static_cast<int64_t>(visible.left() - x) * bytes,
                            static_cast<size_t>(visible.width()) * bytes);
            }
            return;
        }
    }
    // Nearest neighbour for the palette depths.
    for (int32_t ty = visible.top(); ty <= visible.bottom(); ++ty) {
        const int32_t sy = static_cast<int32_t>(int64_t{ty - y} * source.height / height);
        const uint8_t* in = source.Row(sy);
        uint8_t* out = target->Row(ty);
        for (int32_t tx = visible.left(); tx <= visible.right(); ++tx) {
            const int32_t sx = static_cast<int32_t>(int64_t{tx - x} * source.width / width);
            CopyRun(out, tx, in, sx, 1, bits);
        }
    }
}
