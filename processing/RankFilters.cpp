#include "processing/RankFilters.h"

#include "core/CheckedAlloc.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The quickselect of the median filter over any entry that carries a level; entries move whole,
// so which of several equal levels ends at the middle depends only on the levels' order.
template <typename Entry, typename LevelOf>
int32_t SelectLowerMedian(Entry* e, int32_t n, LevelOf level) {
    int32_t low = 0, high = n - 1;
    const int32_t m = (n - 1) / 2;
    auto swap = [e](int32_t a, int32_t b) { std::swap(e[a], e[b]); };
    while (high > low) {
        if (high == low + 1) {
            if (level(e[low]) > level(e[high]))
                swap(low, high);
            break;
        }
        const int32_t mid = (low + high) / 2;
        if (level(e[mid]) > level(e[high]))
            swap(mid, high);
        if (level(e[low]) > level(e[high]))
            swap(low, high);
        if (level(e[mid]) > level(e[low]))
            swap(mid, low);
        swap(mid, low + 1);
        const auto pivot = level(e[low]);
        int32_t ll = low + 1, hh = high;
        for (;;) {
            do
                ++ll;
            while (level(e[ll]) < pivot);
            do
                --hh;
            while (level(e[hh]) > pivot);
            if (hh < ll)
                break;
            swap(ll, hh);
        }
        swap(low, hh);
        if (hh <= m)
            low = ll;
        if (hh >= m)
            high = hh - 1;
    }
    return m;
}

// The same quickselect over at most kSmallWindow candidates, held as a byte array of levels and
// one of their indexes that move together, with the scans of each partition read from bit masks
// rather than stepped entry by entry: one vector comparison of the levels with the pivot gives,
// for every position the partition has not reached yet, whether its scan passes it. A swap puts
// a level at least the pivot at the right-hand position and one at most the pivot at the left,
// which the masks then note, so the scans stop exactly where the steps stop them.
constexpr int32_t kSmallWindow = 128;

class SmallSelection {
public:
    uint8_t* Levels() { return m_levels; }

    // The index (into the order the levels were written in) of the candidate that the steps leave
    // at (n - 1) / 2. median is the lower median's level when the caller knows it, else -1: once
    // the part still to be partitioned holds one candidate of that level, that candidate is the
    // one the steps leave in the middle, as nothing outside that part moves again.
    int32_t Select(int32_t n, int32_t median) {
        // Every mask reads 128 positions from the part's start: the rest are padding.
        std::memset(m_levels + n, 0xFF, size_t(kSmallWindow));
        std::memcpy(m_order, kOrder.data(), size_t(n));
        int32_t low = 0, high = n - 1;
        const int32_t m = (n - 1) / 2;
        // A partition may leave the middle between its two parts (an entry equal to the pivot
        // there): the steps then go on in a part without it, which cannot move it any more.
        while (high > low && low <= m && m <= high) {
            if (high == low + 1) {
                if (m_levels[low] > m_levels[high])
                    Swap(low, high);
                break;
            }
            const int32_t mid = (low + high) / 2;
            if (m_levels[mid] > m_levels[high])
                Swap(mid, high);
            if (m_levels[low] > m_levels[high])
                Swap(low, high);
            if (m_levels[mid] > m_levels[low])
                Swap(mid, low);
            Swap(mid, low + 1);
            int32_t ll = 0, hh = 0;
            const int32_t only = high - low < 64 ? Partition<uint64_t>(low, high, median, &ll, &hh)
                                                 : Partition<Mask128>(low, high, median, &ll, &hh);
            if (only >= 0)
                return m_order[only];
            Swap(low, hh);
            if (hh <= m)
                low = ll;
            if (hh >= m)
                high = hh - 1;
        }
        return m_order[m];
    }

private:
    __extension__ using Mask128 = unsigned __int128;

    static int32_t LowestSet(uint64_t mask) { return __builtin_ctzll(mask); }
    static int32_t LowestSet(Mask128 mask) {
        const auto lowWord = uint64_t(mask);
        return lowWord != 0 ? __builtin_ctzll(lowWord) : 64 + __builtin_ctzll(uint64_t(mask >> 64));
    }
    static int32_t HighestSet(uint64_t mask) { return 63 - __builtin_clzll(mask); }
    static int32_t HighestSet(Mask128 mask) {
        const auto highWord = uint64_t(mask >> 64);
        return highWord != 0 ? 127 - __builtin_clzll(highWord)
                             : 63 - __builtin_clzll(uint64_t(mask));
    }
    // Bits 0 to count - 1, count below the mask's width.
    template <typename M> static M Ones(int32_t count) { return (M{1} << count) - 1; }

    // Steps 4 and 5 on the part from low to high, whose pivot is at low, with the masks read
    // from low on; ll and hh as the scans leave them. Answers the position of the part's one
    // candidate of the median level when it holds just one, else -1.
    template <typename M>
    int32_t Partition(int32_t low, int32_t high, int32_t median, int32_t* llOut, int32_t* hhOut) {
        const uint8_t pivot = m_levels[low];
        M below = 0, above = 0, equal = 0;
        Compare(low, pivot, median, &below, &above, &equal);
        const int32_t last = high - low;
        if (median >= 0) {
            equal &= last + 1 < int32_t(sizeof(M) * 8) ? Ones<M>(last + 1) : ~M{0};
            if (equal != 0 && (equal & (equal - 1)) == 0)
                return low + LowestSet(equal);
        }
        // Positions from here on count from low. The scans stop inside the part: a level at
        // least the pivot at its end, the pivot itself at its start.
        int32_t ll = 1, hh = last;
        for (;;) {
            ll = LowestSet(M(~below & ~Ones<M>(ll + 1)));
            hh = HighestSet(M(~above & Ones<M>(hh)));
            if (hh < ll)
                break;
            Swap(low + ll, low + hh);
            below &= ~(M{1} << hh);
            above &= ~(M{1} << ll);
        }
        *llOut = low + ll;
        *hhOut = low + hh;
        return -1;
    }

    void Swap(int32_t a, int32_t b) {
        std::swap(m_levels[a], m_levels[b]);
        std::swap(m_order[a], m_order[b]);
    }

    // Which of the levels from start on lie below and above the pivot, and which equal the
    // median level, as many as the mask holds.
    template <typename M>
    void Compare(int32_t start, uint8_t pivot, int32_t median, M* below, M* above, M* equal) const {
        M lt = 0, gt = 0, eq = 0;
        const uint8_t* levels = m_levels + start;
#if defined(__SSE2__)
        const __m128i bias = _mm_set1_epi8(char(0x80));
        const __m128i p = _mm_set1_epi8(char(pivot ^ 0x80));
        const __m128i q = _mm_set1_epi8(char(median));
        for (int c = 0; c < int(sizeof(M) * 8 / 16); ++c) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 16 * c));
            const __m128i v = _mm_xor_si128(raw, bias);
            lt |= M(uint32_t(_mm_movemask_epi8(_mm_cmplt_epi8(v, p)))) << (16 * c);
            gt |= M(uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(v, p)))) << (16 * c);
            eq |= M(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, q)))) << (16 * c);
        }
#else
        for (int32_t i = 0; i < int32_t(sizeof(M) * 8); ++i) {
            lt |= M(levels[i] < pivot) << i;
            gt |= M(levels[i] > pivot) << i;
            eq |= M(levels[i] == median) << i;
        }
#endif
        *below = lt;
        *above = gt;
        *equal = eq;
    }

    static constexpr std::array<uint8_t, kSmallWindow> kOrder = [] {
        std::array<uint8_t, kSmallWindow> order{};
        for (int32_t i = 0; i < kSmallWindow; ++i)
            order[size_t(i)] = uint8_t(i);
        return order;
    }();

    // The candidates' levels, then padding for masks read from the last part's start.
    alignas(16) uint8_t m_levels[2 * kSmallWindow];
    uint8_t m_order[kSmallWindow];
};

} // namespace

int32_t SelectMedianEntry(MedianEntry* e, int32_t n) {
    return SelectLowerMedian(e, n, [](const MedianEntry& entry) { return entry.level; });
}

namespace {

// The window of (x, y), cut at the selection's edges, and all source rows from the row table.
struct Window {
    int32_t top, bottom, left, right;
};
Window WindowAt(const ImageSelection& r, int32_t x, int32_t y, int32_t rx, int32_t ry) {
    return {std::max(r.y, y - ry), std::min(r.y + r.height - 1, y + ry), std::max(r.x, x - rx),
            std::min(r.x + r.width - 1, x + rx)};
}

uint8_t* const* AllRows(const CRasterImage* source) {
    return LockSourceRows(source, 0, source->rowCount);
}

// The call's own copy of the median record, with its candidate array and, for RGB, the
// luminance of the selection's columns in the rows the windows last covered (row r in slot
// r mod slots), so that each pixel's luminance is worked out once rather than once per window.
// Every buffer is taken once for the call.
struct MedianCall {
    MedianFilterParams params;
    // The candidates as {level, position} packed into one word (level in the top 8 bits) while
    // a window holds fewer than 2^24 of them: the selection then moves 4 bytes per swap. The
    // positions index the candidates' addresses.
    bool packed = false;
    mutable CheckedBuffer<uint32_t> keys;
    mutable CheckedBuffer<const uint8_t*> pixels;
    mutable CheckedBuffer<MedianEntry> entries; // for larger windows
    mutable CheckedBuffer<uint8_t> levels;
    mutable CheckedBuffer<int32_t> levelRows; // the row each slot holds, -1 for none
    // The luminance rows of the window's rows, top to bottom, for the row being filtered.
    mutable CheckedBuffer<const uint8_t*> windowLevels;
};

// The luminance row of source row y, filled when its slot holds another row.
const uint8_t* LevelRow(const MedianCall& call, uint8_t* const* rows, const ImageSelection& r,
                        int32_t y, int32_t pixelBytes) {
    const auto slots = static_cast<int32_t>(call.levelRows.size());
    const int32_t slot = y % slots;
    uint8_t* levels = call.levels.data() + size_t(slot) * r.width;
    if (call.levelRows[slot] != y) {
        const uint8_t* p = rows[y] + r.x * pixelBytes;
        for (int32_t i = 0; i < r.width; ++i, p += pixelBytes)
            levels[i] = static_cast<uint8_t>(Luminance(p[2], p[1], p[0]));
        call.levelRows[slot] = y;
    }
    return levels;
}

// A histogram of the levels of a window's columns, moved one column at a time along a row, and
// its lower median. rows[i] holds the levels of the window's i-th row, indexed by column.
class LevelHistogram {
public:
    LevelHistogram(const uint8_t* const* rows, int32_t height) : m_rows(rows), m_height(height) {}

    // Adds (step 1) or removes (step -1) a column's levels.
    void Column(int32_t column, int32_t step) {
        for (int32_t i = 0; i < m_height; ++i) {
            const uint8_t v = m_rows[i][column];
            m_counts[v] += step;
            m_below += v < m_level ? step : 0;
        }
        m_n += step * m_height;
    }

    // The lower median of the levels held: the level at index (n - 1) / 2 of their sorted order.
    int32_t LowerMedian() {
        const int32_t m = (m_n - 1) / 2;
        while (m_below > m)
            m_below -= m_counts[--m_level];
        while (m_below + m_counts[m_level] <= m)
            m_below += m_counts[m_level++];
        return m_level;
    }

    int32_t Count(int32_t level) const { return m_counts[level]; }

    // Calls each(j, lower median) for the windows of columns x to x + count - 1 of a row whose
    // columns run from first to last, each window reaching radius columns either way.
    template <typename Each>
    void Walk(int32_t first, int32_t last, int32_t x, int32_t count, int32_t radius, Each each) {
        // Starts from the window of the column before x.
        for (int32_t c = std::max(first, x - 1 - radius); c <= std::min(last, x - 1 + radius); ++c)
            Column(c, 1);
        for (int32_t j = 0; j < count; ++j) {
            const int32_t at = x + j;
            // The column entering on the right, the one leaving on the left.
            if (at + radius <= last)
                Column(at + radius, 1);
            if (at - radius - 1 >= first)
                Column(at - radius - 1, -1);
            each(j, LowerMedian());
        }
    }

private:
    const uint8_t* const* m_rows;
    int32_t m_height;
    int32_t m_counts[256] = {};
    int32_t m_n = 0;
    // The level of the median so far and how many levels lie below it.
    int32_t m_level = 0, m_below = 0;
};

// Bit i set where levels[i] equals level, for the first count (at most 16) of the levels; reads
// 16 bytes.
[[nodiscard]] uint32_t EqualLevels(const uint8_t* levels, int32_t count, int32_t level) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels));
    const auto equal = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(level)))));
#else
    uint32_t equal = 0;
    for (int32_t i = 0; i < count; ++i)
        equal |= uint32_t(levels[i] == level) << i;
#endif
    return equal & ((1u << count) - 1);
}

// Grey without alpha: the candidates with the median level are all that one byte, so which of
// them the selection would leave in the middle cannot matter, and the histogram gives it
// without selecting.
int MedianGreyRow(uint8_t* to, int count, uint8_t* const* rows, const ImageSelection& r, int x,
                  int y, const MedianFilterParams& p) {
    const int32_t top = std::max(r.y, y - p.radiusY);
    const int32_t bottom = std::min(r.y + r.height - 1, y + p.radiusY);
    LevelHistogram histogram(rows + top, bottom - top + 1);
    histogram.Walk(r.x, r.x + r.width - 1, x, count, p.radiusX, [&](int32_t j, int32_t level) {
        const uint8_t own = rows[y][x + j];
        to[j] = own < p.lowestLevel || own > p.highestLevel ? own : static_cast<uint8_t>(level);
    });
    return 0;
}

template <int C, bool A>
int MedianRow(void* out, int count, const CRasterImage* source, int x, int y, const void* record) {
    constexpr int B = C + (A ? 1 : 0);
    const auto& call = *static_cast<const MedianCall*>(record);
    const MedianFilterParams& p = call.params;
    uint8_t* const* rows = AllRows(source);
    if (rows == nullptr)
        return static_cast<int>(ImageError(source));
    const ImageSelection r = FilterArea(source);
    if constexpr (C == 1 && !A)
        return MedianGreyRow(static_cast<uint8_t*>(out), count, rows, r, x, y, p);
    const bool packed = call.packed;
    uint32_t* keys = call.keys.data();
    const uint8_t** pixels = call.pixels.data();
    MedianEntry* entries = call.entries.data();
    auto* to = static_cast<uint8_t*>(out);
    // The levels of the window's rows: the bytes themselves for grey, the cached luminance
    // rows for RGB (indexed by column - r.x).
    const int32_t top = std::max(r.y, y - p.radiusY);
    const int32_t bottom = std::min(r.y + r.height - 1, y + p.radiusY);
    const uint8_t** levelRows = call.windowLevels.data();
    if constexpr (C == 3)
        for (int32_t wy = top; wy <= bottom; ++wy)
            levelRows[wy - top] = LevelRow(call, rows, r, wy, B);
    auto levelAt = [&](int32_t wx, int32_t wy, const uint8_t* q) -> int32_t {
        if constexpr (C == 1)
            return q[0];
        else
            return levelRows[wy - top][wx - r.x];
    };
    // Windows of at most kSmallWindow candidates select on bytes.
    SmallSelection small;
    const bool fewCandidates =
        int64_t(std::min(2 * p.radiusX + 1, r.width)) * std::min(2 * p.radiusY + 1, r.height) <=
        kSmallWindow;
    // The selection among the window's candidates of pixel j, whose output is at; median is the
    // lower median's level when known, else -1.
    auto select = [&](int32_t j, uint8_t* at, int32_t median) {
        const Window w = WindowAt(r, x + j, y, p.radiusX, p.radiusY);
        int32_t n = 0;
        if (fewCandidates) {
            uint8_t* levels = small.Levels();
            if constexpr (C == 3 && !A) {
                const int32_t across = w.right - w.left + 1;
                for (int32_t wy = w.top; wy <= w.bottom; ++wy, n += across)
                    std::memcpy(levels + n, levelRows[wy - top] + (w.left - r.x), size_t(across));
                const int32_t chosen = small.Select(n, median);
                std::memcpy(at, rows[w.top + chosen / across] + (w.left + chosen % across) * B, B);
            } else {
                for (int32_t wy = w.top; wy <= w.bottom; ++wy) {
                    const uint8_t* q = rows[wy] + w.left * B;
                    for (int32_t wx = w.left; wx <= w.right; ++wx, q += B)
                        if (!A || q[C] != 0) {
                            levels[n] = static_cast<uint8_t>(levelAt(wx, wy, q));
                            pixels[n++] = q;
                        }
                }
                std::memcpy(at, pixels[small.Select(n, median)], B);
            }
            return;
        }
        if (packed) {
            for (int32_t wy = w.top; wy <= w.bottom; ++wy) {
                const uint8_t* q = rows[wy] + w.left * B;
                for (int32_t wx = w.left; wx <= w.right; ++wx, q += B)
                    if (!A || q[C] != 0) {
                        keys[n] = uint32_t(levelAt(wx, wy, q)) << 24 | uint32_t(n);
                        pixels[n++] = q;
                    }
            }
            const int32_t m = SelectLowerMedian(keys, n, [](uint32_t key) { return key >> 24; });
            std::memcpy(at, pixels[keys[m] & 0xFFFFFF], B);
            return;
        }
        for (int32_t wy = w.top; wy <= w.bottom; ++wy) {
            const uint8_t* q = rows[wy] + w.left * B;
            for (int32_t wx = w.left; wx <= w.right; ++wx, q += B)
                if (!A || q[C] != 0)
                    entries[n++] = {q, levelAt(wx, wy, q)};
        }
        std::memcpy(at, entries[SelectMedianEntry(entries, n)].pixel, B);
    };
    if constexpr (C == 3 && !A) {
        // The selection leaves some candidate of the median level in the middle; the histogram
        // gives that level. When every candidate of that level is the same colour (one
        // candidate, or ties of one colour), which of them the selection would leave cannot
        // matter and the selection is skipped.
        LevelHistogram histogram(levelRows, bottom - top + 1);
        histogram.Walk(0, r.width - 1, x - r.x, count, p.radiusX, [&](int32_t j, int32_t median) {
            uint8_t* at = to + j * B;
            const uint8_t* own = rows[y] + (x + j) * B;
            const int32_t level = levelRows[y - top][x + j - r.x];
            if (level < p.lowestLevel || level > p.highestLevel) {
                std::memcpy(at, own, B);
                return;
            }
            const Window w = WindowAt(r, x + j, y, p.radiusX, p.radiusY);
            int32_t left = histogram.Count(median);
            const uint8_t* chosen = nullptr;
            // Whether candidate q differs from the first of the median level seen.
            auto differs = [&](const uint8_t* q) {
                if (chosen == nullptr) {
                    chosen = q;
                    return false;
                }
                return std::memcmp(q, chosen, B) != 0;
            };
            const int32_t across = w.right - w.left + 1;
            for (int32_t wy = w.top; wy <= w.bottom && left > 0; ++wy) {
                const uint8_t* levels = levelRows[wy - top] + (w.left - r.x);
                const uint8_t* row = rows[wy] + w.left * B;
                if (across <= 16) {
                    // The row's candidates of the median level at once; the level rows have
                    // room to be read 16 bytes at a time.
                    for (uint32_t bits = EqualLevels(levels, across, median); bits != 0;
                         bits &= bits - 1, --left)
                        if (differs(row + __builtin_ctz(bits) * B)) {
                            select(j, at, median);
                            return;
                        }
                    continue;
                }
                for (int32_t i = 0; i < across && left > 0; ++i)
                    if (levels[i] == median) {
                        if (differs(row + i * B)) {
                            select(j, at, median);
                            return;
                        }
                        --left;
                    }
            }
            std::memcpy(at, chosen, B);
        });
        return 0;
    }
    for (int j = 0; j < count; ++j, to += B) {
        const uint8_t* own = rows[y] + (x + j) * B;
        const int32_t level = levelAt(x + j, y, own);
        if ((A && own[C] == 0) || level < p.lowestLevel || level > p.highestLevel) {
            std::memcpy(to, own, B);
            continue;
        }
        select(j, to, -1);
    }
    return 0;
}

// The darkest (Lowest) or brightest candidate by level, or by level x alpha with alpha; the
// first in scan order among equal keys.
template <int C, bool A, bool Lowest>
int ExtremeRow(void* out, int count, const CRasterImage* source, int x, int y, const void* params) {
    constexpr int B = C + (A ? 1 : 0);
    const int32_t radius = *static_cast<const int32_t*>(params);
    uint8_t* const* rows = AllRows(source);
    if (rows == nullptr)
        return static_cast<int>(ImageError(source));
    const ImageSelection r = FilterArea(source);
    auto* to = static_cast<uint8_t*>(out);
    for (int j = 0; j < count; ++j, to += B) {
        const uint8_t* own = rows[y] + (x + j) * B;
        if (A && own[C] == 0) {
            std::memset(to, 0, B);
            continue;
        }
        const Window w = WindowAt(r, x + j, y, radius, radius);
        const uint8_t* best = nullptr;
        int32_t bestKey = 0;
        for (int32_t wy = w.top; wy <= w.bottom; ++wy) {
            const uint8_t* q = rows[wy] + w.left * B;
            for (int32_t wx = w.left; wx <= w.right; ++wx, q += B) {
                if (A && q[C] == 0)
                    continue;
                const int32_t key = A ? PixelLevel<C>(q) * q[C] : PixelLevel<C>(q);
                if (best == nullptr || (Lowest ? key < bestKey : key > bestKey)) {
                    best = q;
                    bestKey = key;
                }
            }
        }
        std::memcpy(to, best, B);
    }
    return 0;
}

constexpr FilterTable kMedian = {{MedianRow<1, false>, MedianRow<1, true>, nullptr, nullptr,
                                  MedianRow<3, false>, MedianRow<3, true>, nullptr, nullptr}};
template <bool Lowest>
constexpr FilterTable kExtreme = {{ExtremeRow<1, false, Lowest>, ExtremeRow<1, true, Lowest>,
                                   nullptr, nullptr, ExtremeRow<3, false, Lowest>,
                                   ExtremeRow<3, true, Lowest>, nullptr, nullptr}};

// A negative radius would leave a pixel without candidates and one beyond any image would
// overflow the window's edges: they act as 0 and as the largest image side.
int32_t UsableRadius(int32_t radius) {
    return std::clamp(radius, 0, MAX_IMAGE_SIDE);
}

int RunExtreme(const FilterTable& table, CRasterImage* destination, const CRasterImage* source,
               int flags, const void* params, CProgressSink* progress) {
    if (destination == nullptr || source == nullptr || params == nullptr)
        return ERROR_INVALID_PARAMETER;
    FilterRowFn routine = FindFilterRoutine(table, source, true);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    const int32_t radius = UsableRadius(*static_cast<const int32_t*>(params));
    // Each output pixel is the extreme of its own window, found the same way on any thread.
    WorkerRecords<int32_t> records;
    const ImageSelection r = FilterArea(source);
    if (!records.Share(&radius, BandRecordsFor(int64_t{r.width} * r.height)))
        return ERROR_NOT_ENOUGH_MEMORY;
    return RunRowFilterInBands(destination, source, flags | FILTER_RESIDENT_SOURCE, routine,
                               records.Table(), records.Count(), progress);
}

} // namespace

int MedianFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                 const void* params, CProgressSink* progress) {
    if (destination == nullptr || source == nullptr || params == nullptr)
        return ERROR_INVALID_PARAMETER;
    FilterRowFn routine = FindFilterRoutine(kMedian, source, true);
    if (routine == nullptr)
        return static_cast<int>(ERR_UNSUPPORTED);
    MedianCall call;
    call.params = *static_cast<const MedianFilterParams*>(params);
    // The window is never larger than the selection, which bounds the candidate array.
    const ImageSelection r = FilterArea(source);
    call.params.radiusX = UsableRadius(call.params.radiusX);
    call.params.radiusY = UsableRadius(call.params.radiusY);
    const int64_t across = std::min<int64_t>(2 * int64_t(call.params.radiusX) + 1, r.width);
    const int64_t down =
        std::max<int64_t>(1, std::min<int64_t>(2 * int64_t(call.params.radiusY) + 1, r.height));
    const int64_t candidates = std::max<int64_t>(1, across * down);
    call.packed = candidates < (int64_t{1} << 24);
    bool ready = call.packed ? call.keys.Allocate(candidates) && call.pixels.Allocate(candidates)
                             : call.entries.Allocate(candidates);
    if (ready && source->pixelFormat == PIXEL_RGB)
        ready = call.levelRows.Allocate(down, -1) &&
                call.levels.Allocate(down * std::max(0, r.width) + 16) &&
                call.windowLevels.Allocate(down);
    if (!ready)
        return ERROR_NOT_ENOUGH_MEMORY;
    // One thread, row after row: the selection's steps fix which of equal candidates a window
    // gives in scan order, and the luminance rows are carried from one row's windows to the
    // next.
    return RunRowFilter(destination, source, flags | FILTER_RESIDENT_SOURCE, routine, &call,
                        progress);
}

int MinimumFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                  const void* params, CProgressSink* progress) {
    return RunExtreme(kExtreme<true>, destination, source, flags, params, progress);
}

int MaximumFilter(CRasterImage* destination, const CRasterImage* source, int flags,
                  const void* params, CProgressSink* progress) {
    return RunExtreme(kExtreme<false>, destination, source, flags, params, progress);
}
