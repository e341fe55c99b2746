#include "formats/ReducedDecode.h"

#include "core/AppServices.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The window the reader writes into holds about this many bytes of rows (at least 16 rows, and
// no more than an eighth of the free memory), so that a reader that comes back to rows it
// wrote a little earlier (a bottom-up file locked in bands, the passes of an interlaced one over
// a small picture) finds them still there. Tiles do not go through it: a band of tiles can be
// taller than any window.
constexpr int64_t kReducingWindowBytes = 32ll << 20;
constexpr int32_t kReducingWindowRows = 16;
// The sums of the shrunk picture take 8 bytes a sample: a reduction pays only when they stay
// well below the rows it saves. Below this ratio of the page's bytes to the sums' bytes the
// page is read whole.
constexpr int64_t kReducingWorthRatio = 4;

// Each source pixel of an axis of length `source` shrunk to `target`: the target pixel its area
// starts in and its weight there, of `one` for a whole pixel. Target pixel k covers
// [k r, (k + 1) r) of the source, r = source / target >= 1, so a source pixel meets at most two
// of them and every target pixel has a source pixel starting in it.
template <typename Axis>
void ShareAxis(int32_t source, int32_t target, uint32_t shift, Axis* axis) {
    const uint64_t one = uint64_t{1} << shift;
    axis->target.resize(static_cast<size_t>(source));
    axis->part.resize(static_cast<size_t>(source));
    axis->wholeEnd.assign(static_cast<size_t>(target), 0);
    axis->split.assign(static_cast<size_t>(target), 0);
    axis->total.assign(static_cast<size_t>(target), 0);
    const double ratio = static_cast<double>(source) / target;
    for (int32_t i = 0; i < source; ++i) {
        const int32_t k = std::min(target - 1, static_cast<int32_t>(i / ratio));
        const double end = (k + 1) * ratio;
        const bool split = k + 1 < target && end < i + 1;
        const uint64_t part =
            split ? std::min<uint64_t>(one, static_cast<uint64_t>(std::llround((end - i) * one)))
                  : one;
        const auto cell = static_cast<size_t>(k);
        axis->target[static_cast<size_t>(i)] = k;
        axis->part[static_cast<size_t>(i)] = static_cast<uint32_t>(part);
        // A split pixel is the last to start in its target pixel.
        axis->wholeEnd[cell] = split ? i : i + 1;
        axis->split[cell] = split ? 1 : 0;
        axis->total[cell] += part;
        if (split)
            axis->total[cell + 1] += one - part;
    }
}

// The weight bits of each axis: the sums of a target pixel stay below 2^63 with the source
// pixels of its area (at most ratio + 1 each way) at their largest value.
uint32_t WeightShift(double across, double down, double largestValue) {
    const double bits = std::ceil(std::log2((across + 2) * (down + 2) * largestValue));
    return static_cast<uint32_t>(std::clamp((63.0 - bits) / 2.0, 0.0, 16.0));
}

// Calls f for each sample of a pixel of the layout: unrolled where the layout fixes their count,
// so that a target pixel's sums stay in registers.
template <typename Pixels, typename F> inline void ForSamples(const Pixels& pixels, F&& f) {
    if constexpr (Pixels::kFixed) {
        [&]<size_t... I>(std::index_sequence<I...>) {
            (f(static_cast<int32_t>(I)), ...);
        }
        (std::make_index_sequence<Pixels::kSamples>());
    } else {
        for (int32_t s = 0; s < pixels.Count(); ++s)
            f(s);
    }
}

// A source pixel's samples as the picture has them, added to sums: colours (times alpha with
// alpha), then alpha.
template <int Colours, bool Alpha> struct Samples8 {
    static constexpr int kSamples = Colours + (Alpha ? 1 : 0);
    static constexpr bool kFixed = true;
    const uint8_t* row;
    static constexpr int32_t Count() { return kSamples; }
    void Add(int32_t x, uint64_t* sums) const {
        const uint8_t* at = row + static_cast<size_t>(x) * kSamples;
        if constexpr (Alpha) {
            const uint32_t alpha = at[Colours];
            for (int c = 0; c < Colours; ++c)
                sums[c] += uint32_t{at[c]} * alpha;
            sums[Colours] += alpha;
        } else {
            for (int c = 0; c < Colours; ++c)
                sums[c] += at[c];
        }
    }
    // The pixels [from, to), all of one target pixel: at most ratio + 1 of them, whose 8-bit
    // samples add up in 32 bits.
    void AddRun(int32_t from, int32_t to, uint64_t* sums) const {
        if constexpr (Alpha) {
            for (int32_t x = from; x < to; ++x)
                Add(x, sums);
        } else {
            // One variable a colour, so that the sums stay in registers.
            uint32_t first = 0, second = 0, third = 0, fourth = 0;
            const uint8_t* end = row + static_cast<size_t>(to) * kSamples;
            for (const uint8_t* at = row + static_cast<size_t>(from) * kSamples; at < end;
                 at += kSamples) {
                first += at[0];
                if constexpr (Colours > 1)
                    second += at[1];
                if constexpr (Colours > 2)
                    third += at[2];
                if constexpr (Colours > 3)
                    fourth += at[3];
            }
            const uint32_t run[4] = {first, second, third, fourth};
            for (int c = 0; c < Colours; ++c)
                sums[c] += run[c];
        }
    }
};

// The pixels [from, to) one by one, for the layouts a run gains nothing on.
template <typename Pixels>
void AddEachPixel(const Pixels& pixels, int32_t from, int32_t to, uint64_t* sums) {
    for (int32_t x = from; x < to; ++x)
        pixels.Add(x, sums);
}

// Any other layout of whole samples (16 bits, CMYK with alpha): up to four colours and alpha,
// each sample read by its width.
struct WideSamples {
    static constexpr int kSamples = 5; // at most
    static constexpr bool kFixed = false;
    const uint8_t* row;
    int32_t colours;
    int32_t stored; // samples stored per source pixel
    bool alpha;
    bool wide;
    int32_t Count() const { return colours + (alpha ? 1 : 0); }
    uint32_t StoredSample(int32_t x, int32_t sample) const {
        const size_t index = static_cast<size_t>(x) * stored + sample;
        if (wide)
            return static_cast<uint32_t>(row[index * 2] | row[index * 2 + 1] << 8);
        return row[index];
    }
    void Add(int32_t x, uint64_t* sums) const {
        if (alpha) {
            const uint64_t a = StoredSample(x, colours);
            for (int32_t c = 0; c < colours; ++c)
                sums[c] += StoredSample(x, c) * a;
            sums[colours] += a;
        } else {
            for (int32_t c = 0; c < colours; ++c)
                sums[c] += StoredSample(x, c);
        }
    }
    void AddRun(int32_t from, int32_t to, uint64_t* sums) const {
        AddEachPixel(*this, from, to, sums);
    }
};

// Palettes come out as their colours and two levels as grey: an average of indices or bits
// means nothing.
struct PaletteSamples {
    static constexpr int kSamples = 3;
    static constexpr bool kFixed = true;
    const uint8_t* row;
    const RGBQUAD* palette;
    int32_t entries;
    static constexpr int32_t Count() { return kSamples; }
    void Add(int32_t x, uint64_t* sums) const {
        const uint8_t index = row[x];
        const RGBQUAD entry = palette != nullptr && index < entries ? palette[index] : RGBQUAD{};
        sums[0] += entry.rgbBlue;
        sums[1] += entry.rgbGreen;
        sums[2] += entry.rgbRed;
    }
    void AddRun(int32_t from, int32_t to, uint64_t* sums) const {
        AddEachPixel(*this, from, to, sums);
    }
};

struct BilevelSamples {
    static constexpr int kSamples = 1;
    static constexpr bool kFixed = true;
    const uint8_t* row;
    static constexpr int32_t Count() { return kSamples; }
    void Add(int32_t x, uint64_t* sums) const {
        sums[0] += (row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255u : 0u;
    }
    void AddRun(int32_t from, int32_t to, uint64_t* sums) const {
        AddEachPixel(*this, from, to, sums);
    }
};

} // namespace

CReducingImage::CReducingImage(SIZE box, bool dibBacked, int32_t flags)
    : CRasterImage(GetAppTempStorage(), flags, 0), m_box(box), m_dibBacked(dibBacked) {}

CReducingImage::~CReducingImage() = default;

uint8_t** CReducingImage::Refuse() {
    m_refused = true;
    lastError = ERR_UNSUPPORTED;
    return nullptr;
}

int CReducingImage::Create(int32_t newWidth, int32_t height) {
    if (m_picture != nullptr || m_fitsWhole) {
        Refuse(); // a second page, or the page made again
        return 0;
    }
    int32_t bytesPerRow = 0;
    if (const uint32_t code = SettleLayout(newWidth, height, &bytesPerRow)) {
        lastError = code;
        return 0;
    }
    const int32_t channels = GetChannelCount();
    width = newWidth;
    rowCount = height;
    rowBytes = bytesPerRow;
    selection = {0, 0, newWidth, height};

    const double scale =
        std::min(static_cast<double>(m_box.cx) / newWidth, static_cast<double>(m_box.cy) / height);
    const int32_t targetWidth = std::max<int32_t>(1, std::lround(scale * newWidth));
    const int32_t targetHeight = std::max<int32_t>(1, std::lround(scale * height));
    const bool bilevel = pixelFormat == PIXEL_BILEVEL;
    const bool expandPalette = pixelFormat == PIXEL_PALETTE;
    m_alpha = hasAlpha != 0;
    m_colours = expandPalette ? 3 : channels;
    m_sourceSamples = channels + hasAlpha;
    m_samples = m_colours + (m_alpha ? 1 : 0);
    m_maxValue = bitsPerChannel == 16 ? 0xFFFF : 0xFF;
    if (bilevel)
        m_layout = Layout::Bilevel;
    else if (expandPalette)
        m_layout = Layout::Palette;
    else if (bitsPerChannel != 8)
        m_layout = Layout::Wide;
    else if (channels == 1)
        m_layout = m_alpha ? Layout::Grey8Alpha : Layout::Grey8;
    else if (channels == 3)
        m_layout = m_alpha ? Layout::Rgb8Alpha : Layout::Rgb8;
    else if (channels == 4 && !m_alpha)
        m_layout = Layout::Cmyk8;
    else
        m_layout = Layout::Wide;
    const int64_t sumBytes = int64_t{targetWidth} * targetHeight * m_samples * 8;
    if (scale >= 1.0 || sumBytes * kReducingWorthRatio > int64_t{bytesPerRow} * height) {
        m_fitsWhole = true;
        lastError = ERR_GENERAL;
        return 0;
    }
    const double largest = m_alpha ? static_cast<double>(m_maxValue) * m_maxValue : m_maxValue;
    m_shift = WeightShift(static_cast<double>(newWidth) / targetWidth,
                          static_cast<double>(height) / targetHeight, largest);

    ImagePtr picture(m_dibBacked ? CreateDibImage(loadFlags) : CreateRasterImage(loadFlags));
    if (picture == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    picture->pixelFormat = expandPalette ? PIXEL_RGB : bilevel ? PIXEL_GREY : pixelFormat;
    picture->bitsPerChannel = bilevel || expandPalette ? 8 : bitsPerChannel;
    picture->hasAlpha = hasAlpha;
    if (!picture->Create(targetWidth, targetHeight)) {
        lastError = picture->lastError != 0 ? picture->lastError : ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    const int64_t windowBytes = std::min<int64_t>(
        kReducingWindowBytes, static_cast<int64_t>(GetAvailablePhysicalMemory() / 8));
    m_capacity = static_cast<int32_t>(std::clamp<int64_t>(
        windowBytes / bytesPerRow, std::min(kReducingWindowRows, height), height));
    try {
        ShareAxis(newWidth, targetWidth, m_shift, &m_across);
        ShareAxis(height, targetHeight, m_shift, &m_down);
        m_sums.assign(static_cast<size_t>(int64_t{targetWidth} * targetHeight * m_samples), 0);
    } catch (const std::bad_alloc&) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    m_picture = std::move(picture);
    created = 1;
    return 1;
}

int CReducingImage::Create(int32_t, int32_t, int32_t, uint32_t) {
    Refuse();
    return 0;
}

uint8_t** CReducingImage::GetRowTable() {
    return Refuse();
}

int CReducingImage::Clear() {
    std::fill(m_sums.begin(), m_sums.end(), 0);
    m_folded = 0;
    std::fill(m_handedOut.begin(), m_handedOut.end(), false);
    m_valid = 0;
    return 1;
}

// The rows stay in the window until it moves on: a reader may still write into a row it
// flushed.
int CReducingImage::Flush() {
    return 1;
}

int CReducingImage::SetWindowRows(int32_t, CProgressSink*) {
    Refuse();
    return 0;
}

int CReducingImage::TransferExtra(void*, int) {
    Refuse();
    return 0;
}

uint8_t* CReducingImage::LockBits() {
    Refuse();
    return nullptr;
}

CRasterImage* CReducingImage::NewPage(int) {
    Refuse();
    return nullptr;
}

bool CReducingImage::MakeWindow() {
    try {
        m_block.reset(new uint8_t[static_cast<size_t>(int64_t{m_capacity} * rowBytes)]);
        m_table.resize(static_cast<size_t>(m_capacity));
        m_handedOut.assign(static_cast<size_t>(m_capacity), false);
    } catch (const std::bad_alloc&) {
        m_block.reset();
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    for (int32_t i = 0; i < m_capacity; ++i)
        m_table[static_cast<size_t>(i)] = m_block.get() + int64_t{i} * rowBytes;
    return true;
}

uint8_t** CReducingImage::LockRows(int32_t row, int32_t* count, uint32_t flags) {
    int32_t n = CheckRowLock(row, count, m_picture != nullptr);
    if (n == 0)
        return nullptr;
    if (m_block == nullptr && !MakeWindow())
        return nullptr;
    const bool upward = (flags & ROWLOCK_UPWARD) != 0;
    if (row < m_first || row >= m_first + m_valid) {
        FoldWindow();
        m_valid = std::min(m_capacity, RowLockRoom(row, flags));
        m_first = upward ? row - m_valid + 1 : row;
    }
    // Only the rows asked for are handed out, as many as the window holds from the row on.
    n = upward ? std::min(n, row - m_first + 1) : std::min(n, m_first + m_valid - row);
    const int32_t start = upward ? row - n + 1 : row;
    for (int32_t r = start; r < start + n; ++r) {
        const auto slot = static_cast<size_t>(r - m_first);
        // A row comes back zeroed once it has left the window: what was in it is in the sums.
        if (!m_handedOut[slot]) {
            std::memset(m_table[slot], 0, static_cast<size_t>(rowBytes));
            m_handedOut[slot] = true;
        }
    }
    *count = n;
    return m_table.data() + (row - m_first);
}

void CReducingImage::FoldWindow() {
    for (int32_t i = 0; i < m_valid; ++i) {
        const auto slot = static_cast<size_t>(i);
        if (m_handedOut[slot])
            FoldColumns(m_first + i, m_table[slot], 0, width);
        m_handedOut[slot] = false;
    }
    m_valid = 0;
}

// One pass over the row's pixels [left, end): the whole source pixels of each target pixel are
// summed as they are, a split one by its two parts, and each target pixel's sums go into the
// one or two target rows the source row falls in.
template <typename Pixels>
void CReducingImage::FoldSpan(const Pixels& pixels, int32_t left, int32_t end, uint64_t* first,
                              uint64_t* next, uint64_t part) {
    constexpr int kMost = Pixels::kSamples;
    const int32_t samples = pixels.Count();
    const uint64_t one = uint64_t{1} << m_shift;
    const uint64_t rest = one - part;
    uint64_t carry[kMost] = {};
    bool carried = false;
    auto store = [&](int32_t k, const uint64_t* cell) {
        uint64_t* into = first + static_cast<size_t>(k) * samples;
        ForSamples(pixels, [&](int32_t s) { into[s] += cell[s] * part; });
        if (next != nullptr) {
            uint64_t* below = next + static_cast<size_t>(k) * samples;
            ForSamples(pixels, [&](int32_t s) { below[s] += cell[s] * rest; });
        }
    };
    int32_t x = left;
    int32_t k = m_across.target[static_cast<size_t>(x)];
    while (x < end) {
        const auto cellIndex = static_cast<size_t>(k);
        uint64_t cell[kMost] = {};
        const int32_t wholeEnd = std::min(end, m_across.wholeEnd[cellIndex]);
        if (x < wholeEnd) {
            pixels.AddRun(x, wholeEnd, cell);
            x = wholeEnd;
        }
        ForSamples(pixels, [&](int32_t s) {
            cell[s] = (cell[s] << m_shift) + carry[s];
            carry[s] = 0;
        });
        carried = false;
        if (x < end && m_across.split[cellIndex] != 0) {
            uint64_t value[kMost] = {};
            pixels.Add(x, value);
            const uint64_t weight = m_across.part[static_cast<size_t>(x)];
            ForSamples(pixels, [&](int32_t s) {
                cell[s] += value[s] * weight;
                carry[s] = value[s] * (one - weight);
            });
            carried = true;
            ++x;
        }
        store(k, cell);
        ++k;
    }
    // The piece ended with a split pixel: its second part belongs to the next target pixel.
    if (carried)
        store(k, carry);
}

void CReducingImage::FoldColumns(int32_t row, const uint8_t* pixels, int32_t left, int32_t count) {
    left = std::max(left, 0);
    const int32_t end = std::min(width, left + std::max(count, 0));
    if (m_picture == nullptr || row < 0 || row >= rowCount || left >= end)
        return;
    m_folded += end - left;
    const size_t rowSamples = static_cast<size_t>(m_picture->width) * m_samples;
    const uint64_t part = m_down.part[static_cast<size_t>(row)];
    uint64_t* first =
        m_sums.data() + static_cast<size_t>(m_down.target[static_cast<size_t>(row)]) * rowSamples;
    uint64_t* next = part < (uint64_t{1} << m_shift) ? first + rowSamples : nullptr;
    switch (m_layout) {
    case Layout::Grey8:
        FoldSpan(Samples8<1, false>{pixels}, left, end, first, next, part);
        break;
    case Layout::Grey8Alpha:
        FoldSpan(Samples8<1, true>{pixels}, left, end, first, next, part);
        break;
    case Layout::Rgb8:
        FoldSpan(Samples8<3, false>{pixels}, left, end, first, next, part);
        break;
    case Layout::Rgb8Alpha:
        FoldSpan(Samples8<3, true>{pixels}, left, end, first, next, part);
        break;
    case Layout::Cmyk8:
        FoldSpan(Samples8<4, false>{pixels}, left, end, first, next, part);
        break;
    case Layout::Wide:
        FoldSpan(WideSamples{pixels, m_colours, m_sourceSamples, m_alpha, bitsPerChannel == 16},
                 left, end, first, next, part);
        break;
    case Layout::Palette:
        FoldSpan(PaletteSamples{pixels, palette, paletteEntries}, left, end, first, next, part);
        break;
    case Layout::Bilevel:
        FoldSpan(BilevelSamples{pixels}, left, end, first, next, part);
        break;
    }
}

uint32_t CReducingImage::Finish(ImagePtr* out) {
    if (m_refused || m_picture == nullptr)
        return ERR_UNSUPPORTED;
    FoldWindow();
    CRasterImage* picture = m_picture.get();
    const int32_t targetWidth = picture->width;
    const int32_t targetHeight = picture->rowCount;
    const bool wide = picture->bitsPerChannel == 16;
    const auto top = static_cast<double>(m_maxValue);
    auto nearest = [top](double value) {
        return static_cast<uint32_t>(std::clamp(std::nearbyint(value), 0.0, top));
    };
    uint32_t values[8] = {};
    for (int32_t y = 0; y < targetHeight; ++y) {
        int32_t count = 1;
        uint8_t** rows = picture->LockRows(y, &count, ROWLOCK_WRITE);
        if (rows == nullptr)
            return picture->lastError;
        uint8_t* out8 = rows[0];
        const uint64_t* sums = m_sums.data() + static_cast<size_t>(y) * targetWidth * m_samples;
        const auto down = static_cast<double>(m_down.total[static_cast<size_t>(y)]);
        for (int32_t x = 0; x < targetWidth; ++x, sums += m_samples) {
            // The weights the pixel's area gathered: its area, as the rounded parts give it.
            const double area = static_cast<double>(m_across.total[static_cast<size_t>(x)]) * down;
            if (m_alpha) {
                const auto alphaSum = static_cast<double>(sums[m_colours]);
                const uint32_t alpha = nearest(alphaSum / area);
                for (int32_t c = 0; c < m_colours; ++c)
                    values[c] = alpha == 0 ? 0 : nearest(static_cast<double>(sums[c]) / alphaSum);
                values[m_colours] = alpha;
            } else {
                for (int32_t c = 0; c < m_colours; ++c)
                    values[c] = nearest(static_cast<double>(sums[c]) / area);
            }
            for (int32_t s = 0; s < m_samples; ++s) {
                if (wide) {
                    *out8++ = static_cast<uint8_t>(values[s]);
                    *out8++ = static_cast<uint8_t>(values[s] >> 8);
                } else {
                    *out8++ = static_cast<uint8_t>(values[s]);
                }
            }
        }
        picture->dirty = 1;
    }
    picture->pageCount = pageCount;
    picture->pageIndex = pageIndex;
    picture->sourceBitsPerPixel = sourceBitsPerPixel;
    picture->xResolution = xResolution;
    picture->yResolution = yResolution;
    *out = std::move(m_picture);
    return 0;
}
