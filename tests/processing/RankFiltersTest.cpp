/*
 * Compares the median, minimum and maximum filters with slow reference answers built from sorted
 * windows, and SelectMedianEntry with a plain version of its steps. Sources are read into a Grid
 * in full-image coordinates and filtered through RunFilter; the result's Grid starts at the
 * selection's corner, so an output pixel is looked up at x - r.x, y - r.y. The reference clips
 * each window to the selection and leaves out pixels with alpha 0. Where several colours share the
 * median luminance, candidates must be gathered in scan order, because the selection's swaps
 * decide which one is written.
 */
#include "processing/RankFilters.h"
#include "FilterTestSupport.h"
#include "core/ErrorCodes.h"
#include "processing/ImageOperation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
namespace rank_filters_test {

using namespace filtertest;

// One or two bytes are grey without or with alpha, three or four are colour stored blue first; the
// alpha is not part of the level.
int32_t Level(const uint8_t* p, int bytes) {
    return bytes <= 2 ? p[0] : Luminance(p[2], p[1], p[0]);
}

enum class Rank { Median, Minimum, Maximum };

// Checks every output pixel against a sort of its window's candidates: the median must be a
// candidate of the lower median level (grey: that exact pixel), the extremes the first
// candidate of the lowest or highest key in scan order.
void CheckAgainstSort(const Grid& g, ImageSelection r, const Grid& out, Rank rank, int rx, int ry,
                      int lowest = 0, int highest = 255) {
    const bool alpha = g.bytes % 2 == 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const uint8_t* own = g.At(x, y);
            const uint8_t* got = out.At(x - r.x, y - r.y);
            std::vector<const uint8_t*> candidates;
            // The window is cut at the selection, not at the picture, so pixels just outside it
            // must not influence the result. For x = r.x and rx = 2 it spans at most three
            // columns.
            for (int wy = std::max(r.y, y - ry); wy <= std::min(r.y + r.height - 1, y + ry); ++wy)
                for (int wx = std::max(r.x, x - rx); wx <= std::min(r.x + r.width - 1, x + rx);
                     ++wx)
                    if (!alpha || g.At(wx, wy)[g.bytes - 1] != 0)
                        candidates.push_back(g.At(wx, wy));
            // Stays the expectation for a median pixel that is transparent or outside lowest to
            // highest: such a pixel is copied.
            std::vector<uint8_t> expected(own, own + g.bytes);
            const bool transparent = alpha && own[g.bytes - 1] == 0;
            if (rank == Rank::Median) {
                const int level = Level(own, g.bytes);
                if (!transparent && level >= lowest && level <= highest) {
                    std::vector<int32_t> levels;
                    for (auto* c : candidates)
                        levels.push_back(Level(c, g.bytes));
                    std::sort(levels.begin(), levels.end());
                    // The pixel itself is a candidate here, so the list is not empty. An even
                    // count takes the lower of the two middle levels: 4 levels give index 1, 9
                    // give index 4.
                    const int32_t median = levels[(levels.size() - 1) / 2];
                    ASSERT_EQ(Level(got, g.bytes), median) << x << "," << y;
                    // Different colours can share one luminance, so a matching level is not
                    // enough: the bytes written must be those of a candidate, not a mix.
                    bool isCandidate = false;
                    for (auto* c : candidates)
                        isCandidate |= std::equal(c, c + g.bytes, got);
                    ASSERT_TRUE(isCandidate) << x << "," << y;
                    continue;
                }
            } else if (transparent) {
                expected.assign(g.bytes, 0);
            } else {
                // Alpha weighs the level: for the maximum, 100 at alpha 255 counts 25500 and beats
                // 200 at alpha 100, which counts 20000.
                auto key = [&](const uint8_t* p) {
                    return Level(p, g.bytes) * (alpha ? p[g.bytes - 1] : 1);
                };
                // The strict comparison keeps the earliest candidate on a tie. The pixel itself is
                // not transparent here, so there is at least one candidate.
                const uint8_t* best = candidates[0];
                for (auto* c : candidates)
                    if (rank == Rank::Minimum ? key(c) < key(best) : key(c) > key(best))
                        best = c;
                expected.assign(best, best + g.bytes);
            }
            ASSERT_EQ(std::vector<uint8_t>(got, got + g.bytes), expected) << x << "," << y;
        }
}

TEST(SelectMedianEntry, FindsTheLowerMedianOfAnyOrder) {
    std::vector<uint8_t> noise = optest::Noise(4000, 3);
    size_t used = 0;
    for (int n = 1; n <= 60; ++n)
        for (int round = 0; round < 3; ++round) {
            std::vector<MedianEntry> entries;
            // Round 0 draws from four levels to force ties. The running index wraps round, as the
            // loops need 5490 bytes and noise has 4000.
            for (int i = 0; i < n; ++i)
                entries.push_back({nullptr, noise[used++ % noise.size()] % (round == 0 ? 4 : 256)});
            // The levels are copied first because SelectMedianEntry rearranges entries; afterwards
            // the entry at m must hold the level that sorting puts there.
            std::vector<int32_t> levels;
            for (auto& e : entries)
                levels.push_back(e.level);
            std::sort(levels.begin(), levels.end());
            const int32_t m = SelectMedianEntry(entries.data(), n);
            ASSERT_EQ(m, (n - 1) / 2);
            ASSERT_EQ(entries[m].level, levels[m]) << "n " << n;
        }
}

// The selection's steps as they read, one entry at a time.
void SelectStepByStep(std::vector<MedianEntry>& e) {
    const int32_t n = int32_t(e.size());
    int32_t low = 0, high = n - 1;
    const int32_t m = (n - 1) / 2;
    while (high > low) {
        if (high == low + 1) {
            if (e[low].level > e[high].level)
                std::swap(e[low], e[high]);
            return;
        }
        // Orders three samples so that mid <= low <= high, which leaves their median at low as the
        // pivot. Levels 5, 9, 2 at low, mid, high become 5, 2, 9, and the pivot is 5.
        const int32_t mid = (low + high) / 2;
        if (e[mid].level > e[high].level)
            std::swap(e[mid], e[high]);
        if (e[low].level > e[high].level)
            std::swap(e[low], e[high]);
        if (e[mid].level > e[low].level)
            std::swap(e[mid], e[low]);
        // The smallest sample goes to low + 1. It stops the downward scan there, and the sample at
        // high, not below the pivot, stops the upward one, so neither scan needs a bounds test.
        std::swap(e[mid], e[low + 1]);
        const int32_t pivot = e[low].level;
        int32_t ll = low + 1, hh = high;
        for (;;) {
            // Both scans move before they compare and halt on levels equal to the pivot. Ties are
            // therefore swapped too, and testing with <= could leave them in a different order.
            do
                ++ll;
            while (e[ll].level < pivot);
            do
                --hh;
            while (e[hh].level > pivot);
            if (hh < ll)
                break;
            std::swap(e[ll], e[hh]);
        }
        // hh is now the last place not above the pivot, so the pivot belongs there for good.
        std::swap(e[low], e[hh]);
        // Keeps the side that holds m. When hh equals m both bounds move, they cross and the loop
        // ends.
        if (hh <= m)
            low = ll;
        if (hh >= m)
            high = hh - 1;
    }
}

TEST(SelectMedianEntry, LeavesEveryEntryWhereTheStepsLeaveIt) {
    // Few levels (ties everywhere), many, and runs already in order, up to windows of radius 8;
    // the entries' addresses tell equal levels apart, so the order of ties is held too.
    std::vector<uint8_t> noise = optest::Noise(20000, 5);
    const uint8_t* base = noise.data();
    size_t used = 0;
    // Single steps up to 140, then steps of 7 up to 294, past the 17 by 17 = 289 candidates of a
    // radius 8 window.
    for (int n = 1; n <= 300; n += n < 140 ? 1 : 7)
        for (int kind = 0; kind < 4; ++kind) {
            std::vector<MedianEntry> entries;
            for (int i = 0; i < n; ++i) {
                const int32_t v = noise[used++ % noise.size()];
                const int32_t level = kind == 0 ? v % 3 : kind == 1 ? v : kind == 2 ? i : n - i;
                // The address is only a label for the starting position; no pixel is read through
                // it here.
                entries.push_back({base + i, level});
            }
            std::vector<MedianEntry> expected = entries;
            SelectStepByStep(expected);
            ASSERT_EQ(SelectMedianEntry(entries.data(), n), (n - 1) / 2);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(entries[i].pixel, expected[i].pixel) << "n " << n << " kind " << kind;
        }
}

TEST(RankFilters, MatchSortedWindowsInEveryLayout) {
    struct Case {
        int32_t format, alpha;
        ImageSelection selection;
        int radius;
        int32_t width = 15, height = 11;
    } cases[] = {
        {PIXEL_GREY, 0, {-1, -1, -1, -1}, 1},
        {PIXEL_GREY, 1, {2, 1, 9, 8}, 2},
        {PIXEL_RGB, 0, {0, 0, 15, 3}, 1},
        {PIXEL_RGB, 1, {4, 2, 8, 9}, 3},
        {PIXEL_RGB, 0, {6, 6, 1, 1}, 2},
        // Windows wider and taller than the selection, odd widths, single rows and columns.
        {PIXEL_GREY, 0, {3, 2, 7, 5}, 4},
        {PIXEL_GREY, 0, {-1, -1, -1, -1}, 4, 1, 13},
        {PIXEL_GREY, 0, {-1, -1, -1, -1}, 4, 13, 1},
        {PIXEL_GREY, 0, {-1, -1, -1, -1}, 2, 41, 9},
        {PIXEL_RGB, 0, {1, 1, 11, 9}, 4},
        {PIXEL_RGB, 0, {-1, -1, -1, -1}, 4, 1, 13},
        {PIXEL_RGB, 0, {-1, -1, -1, -1}, 4, 13, 1},
    };
    uint32_t seed = 90;
    for (const Case& c : cases) {
        auto source = RandomImage(c.format, c.alpha, c.width, c.height, seed++);
        source->SetSelection(c.selection);
        const Grid g = ReadGrid(source.get());
        const ImageSelection r = FilterArea(source.get());
        int code = 0;
        // The two median radii differ, across and down, so exchanging them would show. The minimum
        // and maximum take a single radius, passed by address.
        MedianFilterParams median = {c.radius, c.radius + 1, 0, 255, nullptr};
        auto out = RunFilter(MedianFilter, source.get(), 0, &median, &code);
        ASSERT_EQ(code, 0);
        CheckAgainstSort(g, r, ReadGrid(out.get()), Rank::Median, c.radius, c.radius + 1);
        // A threshold spares bright pixels, which still count for their neighbours.
        median = {c.radius, c.radius, 0, 150, nullptr};
        out = RunFilter(MedianFilter, source.get(), 0, &median, &code);
        CheckAgainstSort(g, r, ReadGrid(out.get()), Rank::Median, c.radius, c.radius, 0, 150);
        out = RunFilter(MinimumFilter, source.get(), 0, &c.radius, &code);
        ASSERT_EQ(code, 0);
        CheckAgainstSort(g, r, ReadGrid(out.get()), Rank::Minimum, c.radius, c.radius);
        out = RunFilter(MaximumFilter, source.get(), 0, &c.radius, &code);
        ASSERT_EQ(code, 0);
        CheckAgainstSort(g, r, ReadGrid(out.get()), Rank::Maximum, c.radius, c.radius);
    }
}

TEST(RankFilters, SmallPictures) {
    int code = 0;
    // Levels 1 to 9 in any order give 5; a corner window of 4 pixels gives the second lowest.
    auto nine = optest::MakeImage(PIXEL_GREY, 0, 3, 3, {7, 2, 9, 4, 1, 8, 3, 6, 5});
    MedianFilterParams median = {1, 1, 0, 255, nullptr};
    auto out = RunFilter(MedianFilter, nine.get(), 0, &median, &code);
    std::vector<uint8_t> bytes = optest::RowBytes(out.get());
    EXPECT_EQ(bytes[4], 5);
    EXPECT_EQ(bytes[0], 2); // 7 2 4 1 -> 2

    // Lowest level above highest: unchanged.
    median = {1, 1, 200, 100, nullptr};
    out = RunFilter(MedianFilter, nine.get(), 0, &median, &code);
    EXPECT_EQ(optest::RowBytes(out.get()), optest::RowBytes(nine.get()));

    // One white pixel on black.
    std::vector<uint8_t> dot(25, 0);
    // The dot is at (2,2). Radius 1 spreads it over the 3 by 3 block around it; for the minimum
    // each window also has a black pixel, and for the median one white among nine stays in the
    // minority.
    dot[12] = 255;
    auto spot = optest::MakeImage(PIXEL_GREY, 0, 5, 5, dot);
    const int32_t one = 1;
    out = RunFilter(MaximumFilter, spot.get(), 0, &one, &code);
    std::vector<uint8_t> block(25, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            block[y * 5 + x] = 255;
    EXPECT_EQ(optest::RowBytes(out.get()), block);
    out = RunFilter(MinimumFilter, spot.get(), 0, &one, &code);
    EXPECT_EQ(optest::RowBytes(out.get()), std::vector<uint8_t>(25, 0));
    median = {1, 1, 0, 255, nullptr};
    out = RunFilter(MedianFilter, spot.get(), 0, &median, &code);
    EXPECT_EQ(optest::RowBytes(out.get()), std::vector<uint8_t>(25, 0));

    // Transparent pixels: copied by the median, zeroed by the extremes, never winning.
    auto rgba = optest::MakeImage(PIXEL_RGB, 1, 2, 1, {9, 9, 9, 0, 200, 100, 50, 255});
    // The first pixel has alpha 0 but colour bytes of 9: the median has to keep those bytes and
    // the extremes have to clear them, although an opaque neighbour lies within the window.
    out = RunFilter(MaximumFilter, rgba.get(), 0, &one, &code);
    EXPECT_EQ(optest::RowBytes(out.get()), (std::vector<uint8_t>{0, 0, 0, 0, 200, 100, 50, 255}));
    out = RunFilter(MedianFilter, rgba.get(), 0, &median, &code);
    EXPECT_EQ(optest::RowBytes(out.get()), optest::RowBytes(rgba.get()));

    // Formats with three channels other than RGB are refused: the rank filters use luminance.
    auto lab = optest::MakeImage(PIXEL_LAB, 0, 2, 2);
    optest::Image none(lab->NewPage(0));
    EXPECT_EQ(MinimumFilter(none.get(), lab.get(), 0, &one, nullptr), int(ERR_UNSUPPORTED));
}

TEST(RankFilters, PagedSourceIsResidentForTheCallOnly) {
    // The small value applies while the source is made, so that it is paged, and is lifted before
    // the filter runs.
    SetAvailableMemoryOverride(1);
    auto source = RandomImage(PIXEL_GREY, 0, 40, 60, 5);
    SetAvailableMemoryOverride(0);
    ASSERT_LT(source->windowCapacity, 60);
    const int32_t before = source->windowCapacity;
    const int32_t radius = 2;
    int code = 0;
    auto out = RunFilter(MaximumFilter, source.get(), 0, &radius, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(source->windowCapacity, before);
    CheckAgainstSort(ReadGrid(source.get()), {0, 0, 40, 60}, ReadGrid(out.get()), Rank::Maximum, 2,
                     2);
    // Also when the call ends early.
    optest::RecordingSink cancel(0, 2);
    // The sink cancels on the second step. RunFilter then gives no image, and the window must
    // still be back at its earlier size.
    EXPECT_EQ(RunFilter(MaximumFilter, source.get(), 0, &radius, &code, &cancel), nullptr);
    EXPECT_EQ(code, int(ERR_CANCELLED));
    EXPECT_EQ(source->windowCapacity, before);
}

TEST(RankFilters, MedianTiesResolveAsTheQuickselectLeavesThem) {
    // Colours of three luminances, several of each: most windows hold ties at the median, and
    // the pixel written must be the one the selection over scan order leaves in the middle.
    std::vector<std::vector<uint8_t>> colours;
    std::vector<uint8_t> noise = optest::Noise(300000, 12);
    for (int level : {90, 120, 160}) {
        int found = 0;
        // Searches the noise in steps of one three-byte colour until three of the wanted luminance
        // turn up; the check after it fails if the noise runs out.
        for (size_t i = 0; i + 2 < noise.size() && found < 3; i += 3)
            if (Luminance(noise[i + 2], noise[i + 1], noise[i]) == level) {
                colours.push_back({noise[i], noise[i + 1], noise[i + 2]});
                ++found;
            }
        ASSERT_EQ(found, 3);
    }
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 23 * 17; ++i) {
        const auto& c = colours[noise[i] % colours.size()];
        bytes.insert(bytes.end(), c.begin(), c.end());
    }
    auto source = optest::MakeImage(PIXEL_RGB, 0, 23, 17, bytes);
    source->SetSelection({1, 2, 20, 14});
    for (int radius : {1, 3, 4}) {
        MedianFilterParams params = {radius, radius, 0, 255, nullptr};
        int code = 0;
        auto out = RunFilter(MedianFilter, source.get(), 0, &params, &code);
        ASSERT_EQ(code, 0);
        const Grid g = ReadGrid(source.get()), o = ReadGrid(out.get());
        // These bounds are the selection {1, 2, 20, 14} written out: columns 1 to 20, rows 2 to
        // 15.
        for (int y = 2; y < 16; ++y)
            for (int x = 1; x < 21; ++x) {
                // Filled top to bottom, left to right: the selection is not stable, so another
                // order could leave a different tied colour in the middle.
                std::vector<MedianEntry> entries;
                for (int wy = std::max(2, y - radius); wy <= std::min(15, y + radius); ++wy)
                    for (int wx = std::max(1, x - radius); wx <= std::min(20, x + radius); ++wx)
                        entries.push_back({g.At(wx, wy), Level(g.At(wx, wy), 3)});
                const uint8_t* chosen =
                    entries[SelectMedianEntry(entries.data(), int32_t(entries.size()))].pixel;
                ASSERT_TRUE(std::equal(chosen, chosen + 3, o.At(x - 1, y - 2))) << x << "," << y;
            }
    }
}

TEST(RankFilters, MedianWritesThePixelTheStepsLeaveOnRandomAndTiedPictures) {
    // Random colours hardly tie; a few colours per luminance tie in nearly every window. Radii
    // up to 5 keep a window within 128 candidates, 6 and 8 go beyond (8: rows wider than 16);
    // the selection cuts windows at its edges and the threshold spares some pixels.
    std::vector<uint8_t> noise = optest::Noise(400000, 5);
    std::vector<std::vector<uint8_t>> tied;
    for (int level : {60, 61, 100, 180}) {
        int found = 0;
        for (size_t i = 0; i + 2 < noise.size() && found < 4; i += 3)
            if (Luminance(noise[i + 2], noise[i + 1], noise[i]) == level) {
                tied.push_back({noise[i], noise[i + 1], noise[i + 2]});
                ++found;
            }
        ASSERT_EQ(found, 4);
    }
    struct Case {
        const char* name;
        int32_t format, alpha;
        bool fewColours;
        int32_t highest;
    };
    const Case cases[] = {
        {"random RGB", PIXEL_RGB, 0, false, 255},
        {"tied RGB", PIXEL_RGB, 0, true, 255},
        {"tied RGB, threshold", PIXEL_RGB, 0, true, 150},
        {"tied RGB with alpha", PIXEL_RGB, 1, true, 255},
        {"random grey with alpha", PIXEL_GREY, 1, false, 255},
    };
    constexpr int kWidth = 31, kHeight = 26;
    // Leaves picture pixels outside on all four sides: two columns left and right, one row above
    // and two below. They must not enter a window.
    const ImageSelection selection = {2, 1, 27, 23};
    for (const Case& c : cases) {
        const int colours = c.format == PIXEL_GREY ? 1 : 3;
        const int bytes = colours + c.alpha;
        std::vector<uint8_t> pixels;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            // Four noise bytes belong to each pixel: the first picks a tied colour, or up to three
            // serve as the colour, and the fourth becomes the alpha.
            const uint8_t* random = &noise[size_t(i) * 4];
            if (c.fewColours) {
                const auto& t = tied[random[0] % tied.size()];
                pixels.insert(pixels.end(), t.begin(), t.end());
            } else {
                pixels.insert(pixels.end(), random, random + colours);
            }
            // Multiples of 5 become 0, so about one pixel in five is transparent.
            if (c.alpha)
                pixels.push_back(random[3] % 5 == 0 ? 0 : random[3]);
        }
        auto source = optest::MakeImage(c.format, c.alpha, kWidth, kHeight, pixels);
        source->SetSelection(selection);
        const Grid g = ReadGrid(source.get());
        auto levelOf = [&](const uint8_t* p) {
            return colours == 1 ? int32_t(p[0]) : Luminance(p[2], p[1], p[0]);
        };
        // Full windows hold 9, 25, 121, 169 and 289 pixels.
        for (int radius : {1, 2, 5, 6, 8}) {
            MedianFilterParams params = {radius, radius, 0, c.highest, nullptr};
            int code = 0;
            auto out = RunFilter(MedianFilter, source.get(), 0, &params, &code);
            ASSERT_EQ(code, 0) << c.name;
            const Grid o = ReadGrid(out.get());
            const ImageSelection& r = selection;
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) {
                    const uint8_t* own = g.At(x, y);
                    // Pixels that are transparent or brighter than highest are copied, so their
                    // own bytes are the default. No lower bound is tested, since lowest is 0.
                    const uint8_t* expected = own;
                    if ((!c.alpha || own[colours] != 0) && levelOf(own) <= c.highest) {
                        std::vector<MedianEntry> entries;
                        for (int wy = std::max(r.y, y - radius);
                             wy <= std::min(r.y + r.height - 1, y + radius); ++wy)
                            for (int wx = std::max(r.x, x - radius);
                                 wx <= std::min(r.x + r.width - 1, x + radius); ++wx)
                                if (!c.alpha || g.At(wx, wy)[colours] != 0)
                                    entries.push_back({g.At(wx, wy), levelOf(g.At(wx, wy))});
                        expected =
                            entries[SelectMedianEntry(entries.data(), int32_t(entries.size()))]
                                .pixel;
                    }
                    ASSERT_TRUE(std::equal(expected, expected + bytes, o.At(x - r.x, y - r.y)))
                        << c.name << ", radius " << radius << " at " << x << "," << y;
                }
        }
    }
}

} // namespace rank_filters_test
} // namespace
