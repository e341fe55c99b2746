#include "processing/ui/TextRender.h"
#include "core/ErrorCodes.h"
#include "processing/ImageOperation.h"
#include "tests/processing/ProcessingTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
namespace text_render_test {

struct Rendered {
    optest::Image image;
    int code = 0;
};

class TextRender : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureFrameworkTestApp();
        LOGFONT lf{};
        lf.lfHeight = -32;
        lf.lfWeight = FW_BOLD;
        std::strcpy(lf.lfFaceName, "DejaVu Sans");
        font = CreateFontIndirect(&lf);
    }
    void TearDown() override { DeleteObject(font); }

    TextRenderSettings Settings(const char* text) const {
        TextRenderSettings s{};
        s.text = text;
        s.font = font;
        s.format = DT_SINGLELINE | DT_NOPREFIX;
        s.textColour = RGB(200, 40, 10);
        s.backgroundColour = 0xFFFFFFFF;
        s.borderColour = 0xFFFFFFFF;
        return s;
    }
    Rendered Render(const TextRenderSettings& s, int32_t format = PIXEL_RGB) const {
        auto model = optest::MakeImage(format, 0, 2, 2);
        CRasterImage* out = nullptr;
        Rendered r;
        r.code = RenderTextToImage(&out, model.get(), &s);
        r.image.reset(out);
        return r;
    }

    HFONT font = nullptr;
};

// The bounding box and the number of pixels of an RGBA image whose alpha is 255 and colour is
// the given one.
struct Coverage {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};
Coverage Measure(const CRasterImage* image, const uint8_t bgra[4]) {
    Coverage c;
    std::vector<uint8_t> bytes = optest::RowBytes(image);
    for (int y = 0; y < image->rowCount; ++y)
        for (int x = 0; x < image->width; ++x) {
            const uint8_t* p = &bytes[(size_t(y) * image->width + x) * 4];
            if (std::memcmp(p, bgra, 4) != 0)
                continue;
            ++c.count;
            c.left = std::min(c.left, x), c.right = std::max(c.right, x);
            c.top = std::min(c.top, y), c.bottom = std::max(c.bottom, y);
        }
    return c;
}

constexpr uint8_t kInk[4] = {10, 40, 200, 255};

// The text keeps the coverage the platform drew it with: wholly covered pixels are the text
// colour, opaque; its smoothed edges are the same colour, partly transparent (a mask that took
// every touched pixel as text drew each glyph a pixel heavier all round); the rest is
// transparent and zero.
TEST_F(TextRender, TextOnTransparencyFillsItsBox) {
    Rendered r = Render(Settings("Orvalix 42"));
    ASSERT_EQ(r.code, 0);
    ASSERT_TRUE(r.image->hasAlpha);
    const int w = r.image->width, h = r.image->rowCount;
    // A bold 32-pixel line of ten characters.
    EXPECT_GT(w, 120);
    EXPECT_GE(h, 30);
    EXPECT_LT(h, 60);
    const Coverage ink = Measure(r.image.get(), kInk);
    EXPECT_LE(ink.left, 6);
    EXPECT_GE(ink.right, w - 8);
    EXPECT_LT(ink.top, h / 2);
    EXPECT_GT(ink.bottom, h / 2);
    EXPECT_GT(ink.count, w * h / 10);
    EXPECT_LT(ink.count, w * h * 7 / 10);
    int edges = 0, clear = 0;
    std::vector<uint8_t> bytes = optest::RowBytes(r.image.get());
    for (size_t i = 0; i < bytes.size(); i += 4) {
        if (bytes[i + 3] == 0) {
            EXPECT_EQ(bytes[i] | bytes[i + 1] | bytes[i + 2], 0) << i / 4;
            ++clear;
        } else if (bytes[i + 3] < 255) {
            EXPECT_EQ(std::memcmp(&bytes[i], kInk, 3), 0) << i / 4;
            ++edges;
        }
    }
    EXPECT_GT(edges, ink.count / 10) << "the edges are not smoothed";
    EXPECT_EQ(clear + edges + ink.count, w * h);

    // A longer text makes a wider image of the same height.
    Rendered longer = Render(Settings("Orvalix 42 Orvalix"));
    EXPECT_GT(longer.image->width, w + 60);
    EXPECT_EQ(longer.image->rowCount, h);
}

// Over a background the edges blend the two colours and every pixel is opaque; a grey model
// takes the text's luminance.
TEST_F(TextRender, BackgroundGreyAndRefusedModels) {
    TextRenderSettings s = Settings("Ag");
    s.backgroundColour = RGB(0, 128, 255);
    Rendered r = Render(s);
    ASSERT_EQ(r.code, 0);
    const uint8_t ground[4] = {255, 128, 0, 255};
    const int w = r.image->width, h = r.image->rowCount;
    EXPECT_GT(Measure(r.image.get(), ground).count, w * h / 4);
    EXPECT_GT(Measure(r.image.get(), kInk).count, 50);
    std::vector<uint8_t> bytes = optest::RowBytes(r.image.get());
    for (size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_EQ(bytes[i + 3], 255) << i / 4;
        for (int c = 0; c < 3; ++c)
            ASSERT_TRUE(bytes[i + c] >= std::min(ground[c], kInk[c]) &&
                        bytes[i + c] <= std::max(ground[c], kInk[c]))
                << i / 4 << " " << c;
    }

    Rendered grey = Render(Settings("Ag"), PIXEL_GREY);
    ASSERT_EQ(grey.code, 0);
    bytes = optest::RowBytes(grey.image.get());
    const uint8_t level = static_cast<uint8_t>(Luminance(200, 40, 10));
    int text = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        ASSERT_TRUE((bytes[i] == 0 && bytes[i + 1] == 0) ||
                    (bytes[i] == level && bytes[i + 1] > 0));
        text += bytes[i + 1] == 255;
    }
    EXPECT_GT(text, 50);

    auto palette = optest::MakeImage(PIXEL_PALETTE, 0, 2, 2);
    CRasterImage* out = reinterpret_cast<CRasterImage*>(1);
    TextRenderSettings settings = Settings("Ag");
    EXPECT_EQ(RenderTextToImage(&out, palette.get(), &settings), int(ERR_UNSUPPORTED));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RenderTextToImage(&out, palette.get(), nullptr), 87);
}

TEST_F(TextRender, OffsetCopyLiesBehindTheDisplacedText) {
    Rendered plain = Render(Settings("Hi"));
    ASSERT_EQ(plain.code, 0);
    TextRenderSettings s = Settings("Hi");
    s.offsetCopy = 1;
    s.dx = -3;
    s.dy = 2;
    s.copyStrength = 100;
    Rendered r = Render(s);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.image->width, plain.image->width + 3);
    ASSERT_EQ(r.image->rowCount, plain.image->rowCount + 2);
    // The text at (3, 0), its copy at (0, 2): black with the strength as alpha on transparency.
    const Coverage a = Measure(plain.image.get(), kInk), b = Measure(r.image.get(), kInk);
    EXPECT_EQ(b.left, a.left + 3);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.count, a.count);
    const uint8_t shade[4] = {0, 0, 0, 100};
    const Coverage copy = Measure(r.image.get(), shade);
    EXPECT_GT(copy.count, 0);
    EXPECT_EQ(copy.left, a.left);
    EXPECT_EQ(copy.bottom, a.bottom + 2);

    // No displacement: the text's size and no copy.
    s.dx = s.dy = 0;
    Rendered same = Render(s);
    EXPECT_EQ(optest::RowBytes(same.image.get()), optest::RowBytes(plain.image.get()));
}

TEST_F(TextRender, SoftenBorderAndShadowFollowInThatOrder) {
    Rendered plain = Render(Settings("Hi"));
    TextRenderSettings s = Settings("Hi");
    s.soften = 1;
    Rendered soft = Render(s);
    ASSERT_EQ(soft.code, 0);
    auto partial = [](const CRasterImage* image) {
        const std::vector<uint8_t> bytes = optest::RowBytes(image);
        int count = 0;
        for (size_t i = 3; i < bytes.size(); i += 4)
            count += bytes[i] > 0 && bytes[i] < 255;
        return count;
    };
    EXPECT_GT(partial(soft.image.get()), partial(plain.image.get()) + 10);
    std::vector<uint8_t> bytes;

    s.soften = 0;
    s.borderColour = RGB(0, 255, 0);
    s.borderWidth = 4;
    s.dropShadow = 6;
    Rendered framed = Render(s);
    ASSERT_EQ(framed.code, 0);
    EXPECT_EQ(framed.image->width, plain.image->width + 8 + 6);
    EXPECT_EQ(framed.image->rowCount, plain.image->rowCount + 8 + 6);
    // The border's top-left corner is untouched by the shadow, which is denser at the lower
    // right than at the top right.
    bytes = optest::RowBytes(framed.image.get());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{0, 255, 0, 255}));
    const size_t topRight = (size_t(framed.image->width) - 1) * 4;
    const size_t lowerRight =
        ((size_t(framed.image->rowCount) - 4) * framed.image->width + framed.image->width - 4) * 4;
    EXPECT_LT(bytes[topRight + 3], bytes[lowerRight + 3]);
    EXPECT_EQ(bytes[lowerRight], 0); // black
}

} // namespace text_render_test
} // namespace
