#include "processing/RotateAngle.h"

#include "ProcessingTestSupport.h"
#include "core/DibImage.h"
#include "core/ErrorCodes.h"
#include "processing/RegionCopy.h"
#include "processing/Turns.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace rotate_angle_test {

using namespace optest;

// Rotates about the origin into the bounding rectangle of the turned picture.
Image RotatedWhole(const CRasterImage* source, int32_t angle, int32_t interpolate,
                   const ColorValue* background = nullptr) {
    RECT in = {0, 0, source->width - 1, source->rowCount - 1}, out;
    RotatedBoundingRect(&out, &in, 0, 0, angle);
    Image target = MakeLike(source, out.right - out.left + 1, out.bottom - out.top + 1);
    POINT origin = {out.left, out.top};
    EXPECT_EQ(RotateImageByAngle(target.get(), &origin, source, 0, 0, angle, interpolate,
                                 background, nullptr),
              0);
    return target;
}

TEST(RotatedBoundingRect, QuarterTurnsAndDiagonals) {
    RECT in = {0, 0, 9, 4}, out;
    RotatedBoundingRect(&out, &in, 0, 0, 90);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, -9);
    EXPECT_EQ(out.right, 4);
    EXPECT_EQ(out.bottom, 0);
    RECT square = {0, 0, 99, 99};
    RotatedBoundingRect(&out, &square, 0, 0, 45);
    EXPECT_NEAR(out.right - out.left + 1, 141, 1);
    EXPECT_NEAR(out.bottom - out.top + 1, 141, 1);
}

// Quarter and half turns through the angle path are the exact turns, in both modes.
TEST(RotateImageByAngle, RightAnglesEqualTheTurns) {
    struct Layout {
        int32_t format, alpha;
    } layouts[] = {{PIXEL_BILEVEL, 0}, {PIXEL_PALETTE, 0}, {PIXEL_GREY, 0},
                   {PIXEL_GREY, 1},    {PIXEL_RGB, 0},     {PIXEL_RGB, 1}};
    for (const Layout& l : layouts) {
        Image probe = MakeImage(l.format, l.alpha, 7, 4);
        std::vector<uint8_t> bytes = Noise(PixelRowBytes(probe.get()) * 4, 8);
        if (l.alpha) // keep alpha above 1, where the interpolating mode clears pixels
            for (size_t i = l.format == PIXEL_RGB ? 3 : 1; i < bytes.size();
                 i += l.format == PIXEL_RGB ? 4 : 2)
                bytes[i] = std::max<uint8_t>(bytes[i], 2);
        if (l.format == PIXEL_BILEVEL) // the eighth bit of each row is padding
            for (auto& b : bytes)
                b &= 0xFE;
        Image source = MakeImage(l.format, l.alpha, 7, 4, bytes);
        Image left = MakeLike(source.get(), 4, 7), right = MakeLike(source.get(), 4, 7),
              half = MakeLike(source.get(), 7, 4), same = MakeLike(source.get(), 7, 4);
        ASSERT_EQ(RotateImageLeft(left.get(), source.get(), nullptr), 0);
        ASSERT_EQ(RotateImageRight(right.get(), source.get(), nullptr), 0);
        ASSERT_EQ(RotateImage180(half.get(), source.get(), nullptr), 0);
        for (int32_t interpolate : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << l.format << "/" << l.alpha << " mode " << interpolate);
            EXPECT_EQ(RowBytes(RotatedWhole(source.get(), 0, interpolate).get()),
                      RowBytes(source.get()));
            EXPECT_EQ(RowBytes(RotatedWhole(source.get(), 90, interpolate).get()),
                      RowBytes(left.get()));
            EXPECT_EQ(RowBytes(RotatedWhole(source.get(), 180, interpolate).get()),
                      RowBytes(half.get()));
            EXPECT_EQ(RowBytes(RotatedWhole(source.get(), 270, interpolate).get()),
                      RowBytes(right.get()));
            EXPECT_EQ(RowBytes(RotatedWhole(source.get(), -90, interpolate).get()),
                      RowBytes(right.get()));
        }
    }
}

// A picture wider and taller than the bands and strips the rows are filled in.
TEST(RotateImageByAngle, LargePictureHalfTurn) {
    Image source = MakeImage(PIXEL_RGB, 0, 300, 70, Noise(300 * 70 * 3, 12));
    Image half = MakeLike(source.get(), 300, 70);
    ASSERT_EQ(RotateImage180(half.get(), source.get(), nullptr), 0);
    for (int32_t interpolate : {0, 1})
        EXPECT_EQ(RowBytes(RotatedWhole(source.get(), 180, interpolate).get()),
                  RowBytes(half.get()));
}

// Other angles against ImageMagick's rotation of the same picture about the same centre with
// bilinear interpolation and a black surround; pixels whose source point lies within a pixel of
// the edge are left out, where the two differ in how far the surround reaches.
TEST(RotateImageByAngle, BilinearMatchesImageMagickDistort) {
    const int w = 48, h = 36, cx = 20, cy = 17;
    const int32_t formats[] = {PIXEL_GREY, PIXEL_RGB};
    const int angles[] = {30, 45, -17, 123};
    // ImageMagick turns every picture by every angle in one start, each into a file of its own.
    std::vector<Image> sources;
    std::vector<std::string> references;
    std::vector<MagickJob> jobs;
    for (int32_t format : formats) {
        const int channels = format == PIXEL_RGB ? 3 : 1;
        sources.push_back(MakeImage(format, 0, w, h, Smooth(w, h, channels, 0.23, 0.19)));
        std::string in = UniqueTestPath(".pam");
        WritePam(sources.back().get(), in);
        for (int angle : angles) {
            references.push_back(UniqueTestPath(".pam"));
            // ImageMagick turns clockwise for positive angles and puts pixel centres at +0.5.
            jobs.push_back({ImageMagickJob()
                                .Add(in)
                                .Options("-virtual-pixel background -background black "
                                         "-interpolate bilinear -filter point -distort SRT")
                                .Add(std::to_string(cx) + ".5," + std::to_string(cy) + ".5 1 " +
                                     std::to_string(-angle)),
                            "PAM:" + references.back()});
        }
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    auto reference = references.begin();
    for (size_t f = 0; f < std::size(formats); ++f) {
        const int32_t format = formats[f];
        const int channels = format == PIXEL_RGB ? 3 : 1;
        const Image& source = sources[f];
        for (int angle : angles) {
            Image theirs = ReadPam(*reference++, format, 0);
            Image ours = MakeLike(source.get(), w, h);
            ColorValue black;
            black.model = PIXEL_RGB;
            ASSERT_EQ(RotateImageByAngle(ours.get(), nullptr, source.get(), cx, cy, angle, 1,
                                         &black, nullptr),
                      0);
            std::vector<uint8_t> a = RowBytes(ours.get()), b = RowBytes(theirs.get());
            const double t = (360 - angle) * 0.01745329252;
            int compared = 0, largest = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double sx = cx + (x - cx) * std::cos(t) + (y - cy) * std::sin(t);
                    const double sy = cy - (x - cx) * std::sin(t) + (y - cy) * std::cos(t);
                    if (sx < 1 || sy < 1 || sx > w - 2 || sy > h - 2)
                        continue;
                    ++compared;
                    for (int c = 0; c < channels; ++c) {
                        const size_t i = (size_t(y) * w + x) * channels + c;
                        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
                    }
                }
            EXPECT_GT(compared, w * h / 3);
            EXPECT_LE(largest, 2) << "angle " << angle << " format " << format;
        }
    }
}

TEST(RotateImageByAngle, BackgroundsAndTransparency) {
    // Uncovered corners: grey 0 by default, a user colour as its luminance; RGB with alpha
    // transparent; palette the index nearest to black.
    Image grey = MakeImage(PIXEL_GREY, 0, 10, 10, std::vector<uint8_t>(100, 200));
    EXPECT_EQ(RowBytes(RotatedWhole(grey.get(), 45, 1).get())[0], 0);
    ColorValue red;
    red.model = PIXEL_RGB, red.red = 255;
    EXPECT_EQ(RowBytes(RotatedWhole(grey.get(), 45, 0, &red).get())[0], 76);
    Image rgba = MakeImage(PIXEL_RGB, 1, 10, 10, std::vector<uint8_t>(400, 255));
    std::vector<uint8_t> corners = RowBytes(RotatedWhole(rgba.get(), 45, 1).get());
    EXPECT_EQ(std::vector<uint8_t>(corners.begin(), corners.begin() + 4),
              std::vector<uint8_t>(4, 0));
    std::vector<RGBQUAD> palette = {{200, 200, 200, 0}, {10, 5, 0, 0}, {0, 0, 0, 0}};
    Image indexed = MakeImage(PIXEL_PALETTE, 0, 10, 10, std::vector<uint8_t>(100, 0), 8, palette);
    EXPECT_EQ(RowBytes(RotatedWhole(indexed.get(), 45, 0).get())[0], 2);

    // Alpha 1 comes out as zero bytes even unturned when interpolating.
    Image faint = MakeImage(PIXEL_GREY, 1, 2, 1, {90, 1, 90, 2});
    EXPECT_EQ(RowBytes(RotatedWhole(faint.get(), 0, 1).get()), (std::vector<uint8_t>{0, 0, 90, 2}));

    Image wide = MakeImage(PIXEL_GREY, 0, 2, 2, {}, 16);
    Image target = MakeLike(wide.get(), 2, 2);
    EXPECT_EQ(RotateImageByAngle(target.get(), nullptr, wide.get(), 0, 0, 30, 1, nullptr, nullptr),
              int(ERR_UNSUPPORTED));
    EXPECT_EQ(RotateImageByAngle(nullptr, nullptr, wide.get(), 0, 0, 30, 1, nullptr, nullptr), 87);
}

TEST(RotateImageByAngle, BottomUpSourceAndCancel) {
    Image source = MakeImage(PIXEL_RGB, 0, 12, 9, Noise(12 * 9 * 3, 4));
    Image dib(CreateDibImage(0));
    ASSERT_EQ(CopyImageLayout(dib.get(), source.get()), 0u);
    ASSERT_EQ(dib->Create(12, 9), 1);
    ASSERT_EQ(CopyImageRegion(dib.get(), 0, 0, 12, 9, source.get(), 0, 0, nullptr), 0);
    for (int32_t interpolate : {0, 1})
        EXPECT_EQ(RowBytes(RotatedWhole(dib.get(), 33, interpolate).get()),
                  RowBytes(RotatedWhole(source.get(), 33, interpolate).get()));

    // Rows are filled in short bands; a cancel stops the stepping at once and leaves the rows
    // of later bands unwritten.
    Image tall = MakeImage(PIXEL_RGB, 0, 12, 100, Noise(12 * 100 * 3, 6));
    Image target = MakeLike(tall.get(), 12, 100);
    RecordingSink cancel(0, 2);
    EXPECT_EQ(RotateImageByAngle(target.get(), nullptr, tall.get(), 6, 50, 30, 1, nullptr, &cancel),
              int(ERR_CANCELLED));
    EXPECT_EQ(cancel.steps, (std::vector<int32_t>{0, 0}));
    std::vector<uint8_t> rows = RowBytes(target.get());
    EXPECT_EQ(std::vector<uint8_t>(rows.end() - 36, rows.end()), std::vector<uint8_t>(36, 0xEE));
}

} // namespace rotate_angle_test
} // namespace
