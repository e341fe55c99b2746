/*
 * Recomputes the Gaussian blur slowly and plainly, then demands the same bytes from the production
 * filter. The weights come from their formula in double precision, and SeparableBlur runs them
 * over the selection, first along the rows and then down the columns. The unsharp mask's expected
 * bytes are derived from that blurred row, and both filters are also held against ImageMagick
 * within a small tolerance. The last test checks the divider alone, against ordinary integer
 * division.
 */
#include "processing/GaussianBlur.h"
#include "FilterTestSupport.h"
#include "core/ErrorCodes.h"
#include "processing/ExactDivision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {
namespace gaussian_blur_test {

using namespace filtertest;

// The blur's weights from their definition: the centre 255 and 255 exp(-i^2 ln 255 / a^2),
// a = |radius| + 1, out to the first distance where the weight has fallen to 1.
std::vector<int32_t> IndependentWeights(double radius, int n) {
    // Radius 1 gives a = 2, so distance 1 weighs 255 / 255^(1/4) = 63.8, stored as 64, and
    // distance 2 weighs 255 / 255 = 1. Adding 1 keeps a above zero for radius 0, and fabs makes a
    // negative radius act as its positive.
    const double a = std::fabs(radius) + 1;
    std::vector<int32_t> w(2 * n + 1);
    for (int i = -n; i <= n; ++i)
        w[i + n] =
            int32_t(std::nearbyint(255.0 * std::exp(-double(i) * i * std::log(255.0) / (a * a))));
    return w;
}

// Two truncating passes over the selection with edge pixels repeated, in alpha-weighted form.
std::vector<uint8_t> SeparableBlur(const Grid& g, ImageSelection r, const std::vector<int32_t>& w) {
    // The weight row has odd length, so halving it gives the centre's index: 5 weights give n = 2.
    const int n = int(w.size() / 2);
    int64_t sum = 0;
    for (int32_t v : w)
        sum += v;
    // An even byte count means an alpha byte follows the colours: 2 or 4 bytes per pixel with it,
    // 1 or 3 without. This holds for 8-bit channels.
    const bool alpha = g.bytes % 2 == 0;
    const int colours = alpha ? g.bytes - 1 : g.bytes;
    auto pass = [&](const std::vector<uint8_t>& in, int width, int height, bool across) {
        // Zero-filled, so a pixel whose averaged alpha comes to 0 is skipped below and ends with
        // all its bytes zero.
        std::vector<uint8_t> out(in.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int64_t s[4] = {}, a = 0;
                for (int k = -n; k <= n; ++k) {
                    // The clamp uses the selection's own width and height, so pixels outside the
                    // selection have no influence on the result.
                    const int sx = across ? std::clamp(x + k, 0, width - 1) : x;
                    const int sy = across ? y : std::clamp(y + k, 0, height - 1);
                    const uint8_t* p = &in[(size_t(sy) * width + sx) * g.bytes];
                    // Scaling the weight by alpha keeps the hidden colour of a transparent pixel
                    // out of the sums.
                    const int64_t wa = alpha ? w[k + n] * p[colours] : w[k + n];
                    a += wa;
                    for (int c = 0; c < colours; ++c)
                        s[c] += wa * p[c];
                }
                uint8_t* o = &out[(size_t(y) * width + x) * g.bytes];
                if (!alpha) {
                    for (int c = 0; c < colours; ++c)
                        o[c] = uint8_t(s[c] / sum);
                } else if (a / sum != 0) {
                    // Colours divide by the alpha-scaled weights, alpha by the plain ones. With
                    // weights 1, 255, 1 and one opaque end pixel beside two transparent ones, a =
                    // 255 and 255 / 257 = 0, so that pixel stays zero and gets no colour.
                    for (int c = 0; c < colours; ++c)
                        o[c] = uint8_t(s[c] / a);
                    o[colours] = uint8_t(a / sum);
                }
            }
        return out;
    };
    std::vector<uint8_t> area;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            area.insert(area.end(), g.At(x, y), g.At(x, y) + g.bytes);
    // The order matters for exact equality: the first pass has already truncated to bytes when the
    // second reads them, so columns before rows could give other values.
    return pass(pass(area, r.width, r.height, true), r.width, r.height, false);
}

// Small radii are checked against literal weights and all five against the formula. Radius 6 has
// half-width 8 although a = 7: the weight at distance 8 is about 0.18 and rounds to 0, so that row
// ends in zeros.
TEST(GaussianBlur, WeightsFollowTheirDefinition) {
    struct Case {
        float radius;
        std::vector<int32_t> weights; // empty: only the half-width is known
        int n;
    } cases[] = {
        {1.0f, {1, 64, 255, 64, 1}, 2},
        {0.0f, {1, 255, 1}, 1},
        {-3.0f, {1, 11, 64, 180, 255, 180, 64, 11, 1}, 4},
        {6.0f, {}, 8},
        {182.0f, {}, 184},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> w;
        ASSERT_TRUE(MakeBlurWeights(c.radius, w));
        EXPECT_EQ(int(w.size()), 2 * c.n + 1) << c.radius;
        if (!c.weights.empty()) {
            EXPECT_EQ(w, c.weights) << c.radius;
        }
        EXPECT_EQ(w, IndependentWeights(c.radius, c.n)) << c.radius;
    }
    std::vector<int32_t> w;
    // Here a = 183, and at distance 184 the weight is still 0.94, which rounds to 1.
    EXPECT_TRUE(MakeBlurWeights(182.0f, w) && w.front() == 1 && w.back() == 1);
    // Radii no buffer could serve are refused, not sized.
    EXPECT_FALSE(MakeBlurWeights(1e30f, w));
    // NaN compares false with any limit, so a plain "too large" test would let it through.
    EXPECT_FALSE(MakeBlurWeights(std::nanf(""), w));
}

// Covers grey, RGB and Lab, with and without alpha, over whole images and selections. A new seed
// for each case gives it an image of its own.
TEST(GaussianBlur, MatchesTwoIndependentPassesInEveryLayout) {
    struct Case {
        int32_t format, alpha;
        float radius;
        ImageSelection selection;
        int32_t width = 20, height = 13;
    } cases[] = {
        {PIXEL_GREY, 0, 2.0f, {-1, -1, -1, -1}},
        {PIXEL_GREY, 1, 1.0f, {2, 1, 12, 7}},
        {PIXEL_RGB, 0, 3.5f, {0, 3, 20, 1}},
        {PIXEL_RGB, 1, 6.0f, {5, 0, 9, 13}},
        {PIXEL_LAB, 0, 0.0f, {-1, -1, -1, -1}},
        // Rows longer than the pieces the sums are built in, and one-pixel rows and columns.
        {PIXEL_RGB, 0, 2.0f, {-1, -1, -1, -1}, 1501, 6},
        {PIXEL_GREY, 0, 4.0f, {3, 0, 4099, 3}, 4103, 3},
        {PIXEL_RGB, 0, 2.0f, {-1, -1, -1, -1}, 1, 9},
        {PIXEL_GREY, 0, 2.0f, {-1, -1, -1, -1}, 9, 1},
    };
    uint32_t seed = 40;
    for (const Case& c : cases) {
        auto source = RandomImage(c.format, c.alpha, c.width, c.height, seed++);
        source->SetSelection(c.selection);
        const GaussianBlurParams params = {c.radius};
        int code = 0;
        optest::RecordingSink sink;
        auto out = RunFilter(GaussianBlur, source.get(), 0, &params, &code, &sink);
        ASSERT_EQ(code, 0);
        std::vector<int32_t> w;
        // Just the half-width is borrowed from the production weights. The weights used for the
        // expected bytes still come from the formula.
        ASSERT_TRUE(MakeBlurWeights(c.radius, w));
        EXPECT_EQ(optest::RowBytes(out.get()),
                  SeparableBlur(ReadGrid(source.get()), FilterArea(source.get()),
                                IndependentWeights(c.radius, int(w.size() / 2))))
            << c.format << "/" << c.alpha << " radius " << c.radius;
        // One step per output row in both passes.
        EXPECT_EQ(sink.steps.size(), size_t(2 * out->rowCount));
    }
}

TEST(GaussianBlur, WholeImageStepsEveryRowOfBothPasses) {
    auto source = RandomImage(PIXEL_RGB, 0, 16, 12, 8);
    source->SetSelection({3, 4, 6, 5});
    const GaussianBlurParams params = {2.0f};
    optest::RecordingSink sink;
    int code = 0;
    auto out = RunFilter(GaussianBlur, source.get(), FILTER_WHOLE_IMAGE, &params, &code, &sink);
    ASSERT_EQ(code, 0);
    // Twice the image's 12 rows. The selection's 5 rows would have given 10.
    EXPECT_EQ(sink.steps.size(), 24u);
    EXPECT_EQ(sink.begins.front(), 24);
    // A uniform area stays exactly uniform.
    auto flat = optest::MakeImage(PIXEL_GREY, 0, 9, 9, std::vector<uint8_t>(81, 173));
    // Each pass computes 173 x sum / sum, which truncates to exactly 173. A division that came out
    // slightly low would show here as 172.
    auto blurred = RunFilter(GaussianBlur, flat.get(), 0, &params, &code);
    EXPECT_EQ(optest::RowBytes(blurred.get()), std::vector<uint8_t>(81, 173));
}

TEST(UnsharpMask, AmountThresholdAndAlphaRules) {
    // A selection one row high: the blur is horizontal only, so differences are easy to set.
    // Row: 100 x 8 then a step to 120; the blurred row is known from two passes.
    auto source = optest::MakeImage(PIXEL_GREY, 0, 12, 1,
                                    {100, 100, 100, 100, 100, 100, 120, 120, 120, 120, 120, 120});
    std::vector<uint8_t> original = optest::RowBytes(source.get());
    // With weights summing to 385, the 100 beside the step becomes 103, and the first two 120s
    // become 116 and 119. The differences the mask works on are therefore -3, 4 and 1, and 0
    // elsewhere.
    std::vector<uint8_t> blurred =
        SeparableBlur(ReadGrid(source.get()), {0, 0, 12, 1}, IndependentWeights(1.0, 2));
    struct Case {
        int32_t amount, threshold;
    } cases[] = {{0, 0},
                 {65536, 0},
                 {32768, 0} /* +1 adds 0, -1 subtracts 1 */,
                 {3 * 65536, 10},
                 {65536, 30},
                 // Beyond 32 bits before the shift, and a negative amount that blurs.
                 {INT32_MAX, 0},
                 {-65536, 1}};
    for (const Case& c : cases) {
        const UnsharpMaskParams params = {1.0f, c.amount, c.threshold, nullptr};
        optest::RecordingSink sink;
        int code = 0;
        auto out = RunFilter(UnsharpMask, source.get(), 0, &params, &code, &sink);
        ASSERT_EQ(code, 0);
        // The field must still be null once the filter has returned.
        EXPECT_EQ(params.blurred, nullptr);
        // One row takes three steps, one more than the two a plain blur of it takes.
        EXPECT_EQ(sink.steps.size(), 3u);
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < original.size(); ++i) {
            int64_t d = original[i] - blurred[i];
            // The threshold is compared with twice the difference. At threshold 10 the largest
            // difference, 4, gives 8 and is dropped, so the output equals the source.
            if (2 * std::abs(d) < c.threshold)
                d = 0;
            // The amount is 16.16 fixed point and the shift rounds down. At 32768 a difference of
            // -3 gives -1.5 and so -2, while 4 gives 2. At -65536 the result is the blurred row
            // itself.
            expected.push_back(
                uint8_t(std::clamp<int64_t>(original[i] + ((d * c.amount) >> 16), 0, 255)));
        }
        EXPECT_EQ(optest::RowBytes(out.get()), expected) << c.amount << " " << c.threshold;
    }

    // With alpha a transparent pixel is copied whole.
    auto rgba =
        optest::MakeImage(PIXEL_RGB, 1, 3, 1, {10, 20, 30, 0, 200, 100, 50, 255, 0, 0, 0, 255});
    // An amount of 5.0 is strong enough to make a wrongly sharpened pixel plain to see.
    const UnsharpMaskParams params = {1.0f, 5 * 65536, 0, nullptr};
    int code = 0;
    auto out = RunFilter(UnsharpMask, rgba.get(), 0, &params, &code);
    ASSERT_EQ(code, 0);
    std::vector<uint8_t> bytes = optest::RowBytes(out.get());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{10, 20, 30, 0}));
    // The opaque pixel keeps its alpha, although blurring with its transparent neighbour would
    // lower it.
    EXPECT_EQ(bytes[7], 255);
}

TEST(GaussianBlur, AgreesWithImageMagick) {
    // Shapes with a little noise, as photographs have: random bytes would turn the two
    // programs' different rounding into large unsharp differences.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> noise = optest::Noise(64 * 48 * 3, 11);
    // The size of bytes before the push is the index of the byte being made, so it also picks the
    // noise value. The wave spans 28 to 228 and the noise -8 to 7, which stays inside 0 to 255.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c)
                bytes.push_back(uint8_t(std::clamp(
                    int(128 + 100 * std::sin(x * (0.2 + 0.05 * c)) * std::cos(y * 0.15 - c)) +
                        noise[bytes.size()] % 16 - 8,
                    0, 255)));
    auto source = optest::MakeImage(PIXEL_RGB, 0, 64, 48, bytes);
    const float radii[] = {2.0f, 7.0f};
    const std::string in = UniqueTestPath(".pam");
    optest::WritePam(source.get(), in);
    // ImageMagick blurs and sharpens with every radius in one start.
    std::vector<std::string> blurred, sharpened;
    std::vector<MagickJob> jobs;
    for (float radius : radii) {
        std::vector<int32_t> w;
        ASSERT_TRUE(MakeBlurWeights(radius, w));
        const int n = int(w.size() / 2);
        // Our weights are exp(-i^2 ln 255 / a^2): sigma = a / sqrt(2 ln 255).
        const double sigma = (radius + 1) / std::sqrt(2 * std::log(255.0));
        std::ostringstream kernel;
        // ImageMagick reads this as radius x sigma. Giving our half-width cuts its kernel at the
        // same distance, and radius 2 gives sigma 3 / 3.33 = 0.90.
        kernel << n << "x" << sigma;
        blurred.push_back(UniqueTestPath(".ppm"));
        jobs.push_back({optest::ImageMagickJob()
                            .Add(in)
                            .Options("-virtual-pixel edge -gaussian-blur")
                            .Add(kernel.str()),
                        blurred.back()});
        sharpened.push_back(UniqueTestPath(".ppm"));
        jobs.push_back({optest::ImageMagickJob()
                            .Add(in)
                            .Options("-virtual-pixel edge -unsharp")
                            .Add(kernel.str() + "+1.5+0"),
                        sharpened.back()});
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    // The index r fits both path lists because the loop above pushed one path to each per radius.
    for (size_t r = 0; r < std::size(radii); ++r) {
        const float radius = radii[r];
        auto theirs = optest::ReadPam(blurred[r], PIXEL_RGB, 0);
        const GaussianBlurParams params = {radius};
        int code = 0;
        auto ours = RunFilter(GaussianBlur, source.get(), 0, &params, &code);
        ASSERT_EQ(code, 0);
        // Our two passes each truncate away less than one level, so a difference of up to 2 is
        // allowed.
        optest::Difference d =
            optest::Compare(optest::RowBytes(ours.get()), optest::RowBytes(theirs.get()), 2);
        EXPECT_EQ(d.over, 0u) << "radius " << radius << " largest " << d.largest;

        auto theirSharp = optest::ReadPam(sharpened[r], PIXEL_RGB, 0);
        // 3 x 65536 / 2 is 1.5 in 16.16, the same gain as the "+1.5" in the ImageMagick job.
        const UnsharpMaskParams unsharp = {radius, 3 * 65536 / 2, 0, nullptr};
        auto ourSharp = RunFilter(UnsharpMask, source.get(), 0, &unsharp, &code);
        ASSERT_EQ(code, 0);
        // The mask multiplies a blur difference by 1.5, so 2 levels grow to 3, and rounding takes
        // up the rest of the 4.
        d = optest::Compare(optest::RowBytes(ourSharp.get()), optest::RowBytes(theirSharp.get()),
                            4);
        EXPECT_EQ(d.over, 0u) << "unsharp radius " << radius << " largest " << d.largest;
    }
}

// A divider that is off by one fails next to a multiple of d, so the remainders 0, 1 and d - 1 are
// tried for all 256 quotients. The largest value, 256 x 5000011 - 1, still fits in 32 bits.
TEST(ExactDivider, MatchesDivisionOverTheWholeRange) {
    // Sums of the weights of small and large radii, powers of two and their neighbours.
    for (uint32_t d : {1u, 2u, 3u, 7u, 257u, 385u, 1023u, 1024u, 1025u, 65535u, 99991u,
                       (1u << 20) + 7, (1u << 21) - 1, 1u << 21, 5000011u}) {
        const ExactDivider divider(d);
        std::vector<uint32_t> values;
        // For d = 1 the remainder 1 is cut to 0. Otherwise quotient 255 would become 256, which a
        // byte cannot hold.
        for (uint32_t q = 0; q <= 255; ++q)
            for (uint32_t r : {0u, 1u, d / 2, d - 1})
                values.push_back(q * d + std::min(r, d - 1));
        std::vector<uint8_t> out(values.size());
        divider.DivideRow(values.data(), out.data(), int32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(out[i], values[i] / d) << values[i] << " / " << d;
    }
}

} // namespace gaussian_blur_test
} // namespace
