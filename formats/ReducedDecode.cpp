#include "formats/ReducedDecode.h"

#include "core/AppServices.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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

// Per source pixel of an axis of length `source` shrunk to `target`: the target pixel its area
// starts in and the part of the pixel that falls there (the rest falls into the next one).
// Target pixel k covers [k r, (k + 1) r) of the source, r = source / target >= 1, so a source
// pixel meets at most two of them.
void ShareAxis(int32_t source, int32_t target, std::vector<int32_t>* into,
               std::vector<float>* shares) {
    into->resize(static_cast<size_t>(source));
    shares->resize(static_cast<size_t>(source));
    const double ratio = static_cast<double>(source) / target;
    for (int32_t i = 0; i < source; ++i) {
        const int32_t k = std::min(target - 1, static_cast<int32_t>(i / ratio));
        const double end = (k + 1) * ratio;
        (*into)[static_cast<size_t>(i)] = k;
        (*shares)[static_cast<size_t>(i)] =
            k + 1 < target && end < i + 1 ? static_cast<float>(end - i) : 1.0f;
    }
}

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
    m_bilevel = pixelFormat == PIXEL_BILEVEL;
    m_expandPalette = pixelFormat == PIXEL_PALETTE;
    m_alpha = hasAlpha != 0;
    m_colours = m_expandPalette ? 3 : channels;
    m_sourceSamples = channels + hasAlpha;
    m_samples = m_colours + (m_alpha ? 1 : 0);
    m_maxValue = bitsPerChannel == 16 ? 0xFFFF : 0xFF;
    const int64_t sumBytes = int64_t{targetWidth} * targetHeight * m_samples * 8;
    if (scale >= 1.0 || sumBytes * kReducingWorthRatio > int64_t{bytesPerRow} * height) {
        m_fitsWhole = true;
        lastError = ERR_GENERAL;
        return 0;
    }

    ImagePtr picture(m_dibBacked ? CreateDibImage(loadFlags) : CreateRasterImage(loadFlags));
    if (picture == nullptr) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    // Palettes come out as their colours and two levels as grey: an average of indices or bits
    // means nothing.
    picture->pixelFormat = m_expandPalette ? PIXEL_RGB : m_bilevel ? PIXEL_GREY : pixelFormat;
    picture->bitsPerChannel = m_bilevel || m_expandPalette ? 8 : bitsPerChannel;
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
        ShareAxis(newWidth, targetWidth, &m_across.target, &m_across.share);
        ShareAxis(height, targetHeight, &m_down.target, &m_down.share);
        m_sums.assign(static_cast<size_t>(int64_t{targetWidth} * targetHeight * m_samples), 0.0);
        m_rowWhole.assign(static_cast<size_t>(int64_t{targetWidth} * m_samples), 0);
        m_rowParts.assign(static_cast<size_t>(int64_t{targetWidth} * m_samples), 0.0);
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
    std::fill(m_sums.begin(), m_sums.end(), 0.0);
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

int CReducingImage::SetWindowRows(int32_t) {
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

uint32_t CReducingImage::SampleAt(const uint8_t* pixels, int32_t x, int32_t sample) const {
    if (bitsPerChannel == 16) {
        const uint8_t* at = pixels + (static_cast<int64_t>(x) * m_sourceSamples + sample) * 2;
        return static_cast<uint32_t>(at[0] | at[1] << 8);
    }
    return pixels[static_cast<int64_t>(x) * m_sourceSamples + sample];
}

void CReducingImage::FoldColumns(int32_t row, const uint8_t* pixels, int32_t left, int32_t count) {
    left = std::max(left, 0);
    const int32_t end = std::min(width, left + std::max(count, 0));
    if (m_picture == nullptr || row < 0 || row >= rowCount || left >= end)
        return;
    m_folded += end - left;
    const int32_t samples = m_samples;
    uint32_t values[8] = {};
    // Each source pixel's samples as the picture has them: colours (times alpha with alpha),
    // then alpha.
    auto pixel = [&](int32_t x) {
        if (m_bilevel) {
            values[0] = (pixels[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255u : 0u;
        } else if (m_expandPalette) {
            const uint8_t index = pixels[x];
            const RGBQUAD entry =
                palette != nullptr && index < paletteEntries ? palette[index] : RGBQUAD{};
            values[0] = entry.rgbBlue;
            values[1] = entry.rgbGreen;
            values[2] = entry.rgbRed;
        } else if (m_alpha) {
            const uint32_t a = SampleAt(pixels, x, m_colours);
            for (int32_t c = 0; c < m_colours; ++c)
                values[c] = SampleAt(pixels, x, c) * a;
            values[m_colours] = a;
        } else {
            for (int32_t c = 0; c < m_colours; ++c)
                values[c] = SampleAt(pixels, x, c);
        }
    };
    // Across: whole pixels summed exactly, the split ones by their parts.
    const int32_t* target = m_across.target.data();
    const float* share = m_across.share.data();
    for (int32_t x = left; x < end; ++x) {
        pixel(x);
        const int64_t at = int64_t{target[x]} * samples;
        if (share[x] >= 1.0f) {
            for (int32_t s = 0; s < samples; ++s)
                m_rowWhole[static_cast<size_t>(at + s)] += values[s];
        } else {
            const double part = share[x];
            for (int32_t s = 0; s < samples; ++s) {
                m_rowParts[static_cast<size_t>(at + s)] += values[s] * part;
                m_rowParts[static_cast<size_t>(at + samples + s)] += values[s] * (1.0 - part);
            }
        }
    }
    // Down: the row's part of the one or two target rows its area falls in, for the target
    // columns these pixels reached alone.
    const auto from = static_cast<size_t>(int64_t{target[left]} * samples);
    const auto to =
        static_cast<size_t>((int64_t{target[end - 1]} + (share[end - 1] < 1.0f ? 2 : 1)) * samples);
    const int32_t targetRow = m_down.target[static_cast<size_t>(row)];
    const double part = m_down.share[static_cast<size_t>(row)];
    const size_t rowSamples = m_rowWhole.size();
    double* first = m_sums.data() + static_cast<size_t>(targetRow) * rowSamples;
    double* next = part < 1.0 ? first + rowSamples : nullptr;
    for (size_t i = from; i < to; ++i) {
        const double sum = static_cast<double>(m_rowWhole[i]) + m_rowParts[i];
        first[i] += sum * part;
        if (next != nullptr)
            next[i] += sum * (1.0 - part);
        m_rowWhole[i] = 0;
        m_rowParts[i] = 0.0;
    }
}

uint32_t CReducingImage::Finish(ImagePtr* out) {
    if (m_refused || m_picture == nullptr)
        return ERR_UNSUPPORTED;
    FoldWindow();
    CRasterImage* picture = m_picture.get();
    const int32_t targetWidth = picture->width;
    const int32_t targetHeight = picture->rowCount;
    const double area =
        (static_cast<double>(width) / targetWidth) * (static_cast<double>(rowCount) / targetHeight);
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
        const double* sums = m_sums.data() + static_cast<size_t>(y) * targetWidth * m_samples;
        for (int32_t x = 0; x < targetWidth; ++x, sums += m_samples) {
            if (m_alpha) {
                const double alphaSum = sums[m_colours];
                const uint32_t alpha = nearest(alphaSum / area);
                for (int32_t c = 0; c < m_colours; ++c)
                    values[c] = alpha == 0 ? 0 : nearest(sums[c] / alphaSum);
                values[m_colours] = alpha;
            } else {
                for (int32_t c = 0; c < m_colours; ++c)
                    values[c] = nearest(sums[c] / area);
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
