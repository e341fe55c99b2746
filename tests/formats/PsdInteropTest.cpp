// PSD files written by ImageMagick load to the pixels ImageMagick reads from them: composite
// and layers, in grey, RGB, RGB with alpha, CMYK and 16 bits, raw and run-length encoded, and as
// a large document. The
// layers are asked for raw or run-length encoded: ImageMagick's default for them is deflate,
// which the reader does not take.
#include "core/AppServices.h"
#include "core/RasterImage.h"
#include "formats/psd/PsdReader.h"
#include "tests/formats/CodecOracle.h"
#include "tests/formats/PsdTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {
namespace psd_interop_test {

using namespace codectest;

struct Written {
    const char* name;
    const char* options; // ImageMagick's options for the written file
    int32_t pixelFormat; // asked of the reader
    int32_t bits;        // asked of the reader
    int32_t alpha;       // asked of the reader
    const char* layout;  // ImageMagick's raw layout of the same samples
    int32_t layers;      // further pages in the file
    // ImageMagick corrects the colours of a composite with transparency as it reads them, so
    // only the composite's alpha is compared; the layers it reads as stored.
    bool compositeAlphaOnly = false;
    const char* writer = ""; // "psb:" for a large document
};

// Three pictures of different sizes, the same for every case: the first becomes the composite,
// the others layers.
struct Pictures {
    std::string a = UniqueTestPath(".png"), b = UniqueTestPath(".png"), d = UniqueTestPath(".png");
    std::vector<MagickJob> Jobs() const {
        return {{Argv{"-size", "21x11", "gradient:red-blue"}, a},
                {Argv{"-size", "9x4", "-seed", "3", "plasma:fractal"}, b},
                {Argv{"-size", "6x3", "gradient:yellow-purple"}, d}};
    }
};

MagickJob WritePictures(const Pictures& pictures, const Written& c, const std::string& out) {
    return {Argv{pictures.a, pictures.b, pictures.d}.Options(c.options), c.writer + out};
}

// ImageMagick's samples of frame n in the layout, 8 or 16 bits (big-endian raw), written to
// `out`.
MagickJob MagickSamplesJob(const std::string& file, int32_t n, const std::string& layout,
                           int32_t bits, const std::string& out) {
    return {Argv{file + "[" + std::to_string(n) + "]", "-depth", std::to_string(bits), "-endian",
                 "MSB"},
            layout + ":" + out};
}

// The samples of a file MagickSamplesJob wrote.
std::vector<uint16_t> MagickSamples(const std::string& out, int32_t bits) {
    std::string raw;
    EXPECT_TRUE(ReadWholeFile(out, raw));
    std::vector<uint16_t> samples;
    for (size_t i = 0; i < raw.size(); i += bits / 8) {
        const auto* p = reinterpret_cast<const uint8_t*>(raw.data() + i);
        samples.push_back(bits == 16 ? static_cast<uint16_t>(p[0] << 8 | p[1]) : p[0]);
    }
    return samples;
}

// The image's samples in ImageMagick's order: red first for RGB, inks C, M, Y, K as they are.
std::vector<uint16_t> InMagickOrder(CRasterImage* image, int32_t channels) {
    std::vector<uint16_t> samples = psdtest::ImageSamples(image);
    if (image->pixelFormat == PIXEL_RGB)
        for (size_t i = 0; i + 2 < samples.size(); i += channels)
            std::swap(samples[i], samples[i + 2]);
    return samples;
}

TEST(PsdInterop, ImageMagickFilesLoadToItsCompositeAndLayerPixels) {
    SetLoadAllPagesSwitch(1);
    const Written kCases[] = {
        {"rgb rle", "-depth 8 -type TrueColor -compress RLE", PIXEL_RGB, 8, 0, "rgb", 2},
        {"rgb raw", "-depth 8 -type TrueColor -compress None", PIXEL_RGB, 8, 0, "rgb", 2},
        {"large document", "-depth 8 -type TrueColor -compress RLE", PIXEL_RGB, 8, 0, "rgb", 2,
         false, "psb:"},
        {"rgb 16", "-depth 16 -type TrueColor -compress RLE", PIXEL_RGB, 16, 0, "rgb", 2},
        {"grey", "-colorspace gray -depth 8 -compress RLE", PIXEL_ANY, 8, 0, "gray", 2},
        {"grey 16", "-colorspace gray -depth 16 -compress None", PIXEL_ANY, 16, 0, "gray", 2},
        {"rgba",
         "-alpha set -channel A -evaluate set 40% +channel -depth 8 -type TrueColorAlpha -compress "
         "RLE",
         PIXEL_RGB, 8, 1, "rgba", 2, true},
        {"cmyk", "-colorspace CMYK -depth 8 -compress RLE", PIXEL_ANY, 8, 0, "cmyk", 2},
        {"cmyk 16", "-colorspace CMYK -depth 16 -compress RLE", PIXEL_ANY, 16, 0, "cmyk", 2},
    };
    // One convert makes the pictures, writes every document and reads back each of its pages.
    const Pictures pictures;
    std::vector<MagickJob> jobs = pictures.Jobs();
    std::vector<std::string> files;
    std::vector<std::vector<std::string>> samples;
    for (const Written& c : kCases) {
        files.push_back(UniqueTestPath(".psd"));
        jobs.push_back(WritePictures(pictures, c, files.back()));
        samples.emplace_back();
        for (int32_t page = 0; page <= c.layers; page++) {
            samples.back().push_back(UniqueTestPath(std::string(".") + c.layout));
            jobs.push_back(
                MagickSamplesJob(files.back(), page, c.layout, c.bits, samples.back().back()));
        }
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (size_t i = 0; i < std::size(kCases); i++) {
        const Written& c = kCases[i];
        SCOPED_TRACE(c.name);
        const std::string& file = files[i];
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(file, bytes));
        auto image = NewImage(c.pixelFormat, c.alpha, LOADFLAG_ALL_PAGES);
        image->bitsPerChannel = c.bits;
        ASSERT_EQ(0u, LoadFromBytes(LoadPsdImage, bytes, image.get()));
        ASSERT_EQ(1 + c.layers, image->pageCount);
        EXPECT_EQ(c.bits, image->bitsPerChannel);
        const std::string layout = c.layout;
        const int32_t channels = layout == "gray" ? 1 : static_cast<int32_t>(layout.size());
        EXPECT_EQ(channels, image->GetChannelCount() + image->hasAlpha);
        for (int32_t page = 0; page <= c.layers; page++) {
            SCOPED_TRACE(page);
            CRasterImage* target = image->GetPage(page);
            ASSERT_NE(nullptr, target);
            // Further pages are swapped out once complete.
            ASSERT_TRUE(page == 0 || target->SwapIn());
            EXPECT_EQ(page, target->pageIndex);
            std::vector<uint16_t> expected = MagickSamples(samples[i][page], c.bits);
            std::vector<uint16_t> actual = InMagickOrder(target, channels);
            if (page == 0 && c.compositeAlphaOnly) {
                ASSERT_EQ(expected.size(), actual.size());
                for (size_t i = 0; i < expected.size(); i++)
                    if (i % channels != static_cast<size_t>(channels - 1))
                        expected[i] = actual[i] = 0;
            }
            EXPECT_EQ(expected, actual);
        }
    }
    SetLoadAllPagesSwitch(0);
}

// ImageMagick stores the layers it takes from PNG files deflated unless asked otherwise; the
// reader does not read them, so they are not counted either: the count is what a load delivers.
TEST(PsdInterop, TheCountIsWhatTheLoadDelivers) {
    SetLoadAllPagesSwitch(1);
    const std::string composite = UniqueTestPath(".png"), layer = UniqueTestPath(".png");
    struct Case {
        const char* name;
        const char* options;
        int32_t pages;
    };
    const Case kCases[] = {{"layer deflated", "", 1},
                           {"layer run-length encoded", "-compress RLE", 2}};
    std::vector<MagickJob> jobs = {{Argv{"-size", "21x11", "gradient:red-blue"}, composite},
                                   {Argv{"-size", "9x4", "gradient:yellow-purple", "-alpha", "set",
                                         "-channel", "A", "-evaluate", "set", "40%", "+channel"},
                                    layer}};
    std::vector<std::string> files;
    for (const Case& c : kCases) {
        files.push_back(UniqueTestPath(".psd"));
        jobs.push_back({Argv{composite, layer}.Options(c.options), files.back()});
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (size_t i = 0; i < std::size(kCases); i++) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(files[i], bytes));
        auto counted = NewImage(PIXEL_RGB, 1, LOADFLAG_COUNT_PAGES);
        ASSERT_EQ(0u, LoadFromBytes(LoadPsdImage, bytes, counted.get()));
        EXPECT_EQ(c.pages, counted->pageCount);
        auto image = NewImage(PIXEL_RGB, 1, LOADFLAG_ALL_PAGES);
        ASSERT_EQ(0u, LoadFromBytes(LoadPsdImage, bytes, image.get()));
        int32_t further = 0;
        image->GetPages(&further);
        EXPECT_EQ(c.pages, 1 + further);
        EXPECT_EQ(c.pages, image->pageCount);
    }
    SetLoadAllPagesSwitch(0);
}

TEST(PsdInterop, BitmapDocumentsShowWhatImageMagickShows) {
    const std::string file = UniqueTestPath(".psd");
    ASSERT_EQ("", MagickConvert({"-size", "13x5", "gradient:white-black", "-type", "bilevel",
                                 "-depth", "1", file}));
    std::string bytes, grey;
    ASSERT_TRUE(ReadWholeFile(file, bytes));
    ASSERT_EQ(0, bytes[24]);
    ASSERT_EQ(0, bytes[25]); // written in bitmap mode
    ASSERT_EQ("", MagickPixels(file + "[0]", "gray", grey));
    for (int32_t format : {PIXEL_ANY, PIXEL_RGB}) {
        auto image = NewImage(format);
        ASSERT_EQ(0u, LoadFromBytes(LoadPsdImage, bytes, image.get()));
        EXPECT_EQ(format == PIXEL_RGB ? PIXEL_RGB : PIXEL_BILEVEL, image->pixelFormat);
        std::string expected;
        for (char g : grey)
            expected.append(3, g);
        EXPECT_EQ(expected, ImageRgbBytes(image.get()));
    }
}

} // namespace psd_interop_test
} // namespace
