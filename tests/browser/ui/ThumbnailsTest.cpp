// Thumbnails from real files: the box filter against ImageMagick's -scale, the fitted sizes,
// small pictures kept, damaged files and stopped decodes giving none.
#include "browser/ui/Thumbnails.h"

#include "core/CancelToken.h"
#include "core/FileByteStream.h"
#include "formats/FileTypeDetection.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace thumbnails_test {

namespace fs = std::filesystem;

// Plain copy of a decoded picture, so the tests hold no global memory. When made is false the size
// and pixels keep their defaults; rgb is filled only for 24-bit results.
struct Thumbnail {
    int width = 0;
    int height = 0;
    int bits = 0;
    SIZE source = {0, 0};
    std::string rgb; // top row first, red, green, blue
    bool made = false;
};

// Runs a file through type detection and the thumbnail decoder, then copies the result out. A file
// that can't be opened, a failed seek and a null handle all come back as made == false, so a test
// can't tell these apart.
Thumbnail Decode(const std::string& path, int box = kThumbnailBoxSize,
                 const CancelToken* cancel = nullptr) {
    Thumbnail result;
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        return result;
    FileType type = DetectFileType(&stream);
    // Detection is handed the same stream, so it is put back to the start before the decoder reads
    // the picture from its first byte.
    if (!stream.Seek(0, 0))
        return result;
    HGLOBAL dib = DecodeThumbnail(&stream, type, box, box, &result.source, cancel);
    if (dib == nullptr)
        return result;
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    result.made = true;
    result.width = header->biWidth;
    result.height = std::abs(header->biHeight);
    result.bits = header->biBitCount;
    if (result.bits == 24) {
        // A 24-bit DIB normally has no colour table, so the pixels are taken to start right behind
        // the header.
        const uint8_t* pixels = reinterpret_cast<const uint8_t*>(header + 1);
        // DIB rows are padded to four bytes: 37 pixels are 888 bits, which round up to 28 words or
        // 112 bytes, one more than the 111 in use.
        size_t row = ((static_cast<size_t>(result.width) * 24 + 31) / 32) * 4;
        for (int y = 0; y < result.height; ++y) {
            // A positive biHeight means the bottom row is stored first. With 48 rows, y = 0 then
            // reads stored row 47; a negative height is read in order.
            int stored = header->biHeight > 0 ? result.height - 1 - y : y;
            for (int x = 0; x < result.width; ++x) {
                const uint8_t* p = pixels + static_cast<size_t>(stored) * row + x * 3;
                // The DIB stores blue, green, red; the reversed order matches the raw rgb output
                // the tests compare with.
                result.rgb += static_cast<char>(p[2]);
                result.rgb += static_cast<char>(p[1]);
                result.rgb += static_cast<char>(p[0]);
            }
        }
    }
    // The handle belongs to this function once the decoder returns it, and may go only after the
    // pixels are copied.
    GlobalUnlock(dib);
    GlobalFree(dib);
    return result;
}

class ThumbnailsTest : public ::testing::Test {
protected:
    // Each test gets its own folder, which is removed with everything in it afterwards.
    void SetUp() override {
        folder = UniqueTestPath("-thumbs");
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Path(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
};

TEST_F(ThumbnailsTest, PicturesShrinkIntoTheBoxLikeImageMagicksScale) {
    struct Case {
        const char* name;
        const char* size;
        int width, height; // the fitted size
    };
    // The longer side becomes 96 and the other is rounded to nearest: 37 * 96 / 301 is 11.8 and
    // gives 12, 91 * 96 / 173 is 50.5 less a little and gives 50. The 97x97 picture covers the
    // smallest possible shrink.
    const Case kCases[] = {
        {"wide.png", "200x100", 96, 48},  {"tall.bmp", "37x301", 12, 96},
        {"odd.png", "173x91", 96, 50},    {"square.png", "97x97", 96, 96},
        {"alpha.png", "250x120", 96, 46},
    };
    // One start of ImageMagick makes every picture and then scales each to its fitted size.
    std::vector<MagickJob> jobs;
    // All the pictures are queued before any scaling, because the second group of jobs reads the
    // files that this one writes.
    for (const Case& c : kCases) {
        Argv make{"-seed", "7", "-size", c.size, "xc:", "+noise", "Random"};
        // The alpha case has uniform partial opacity. Its reference below drops alpha without
        // blending, so the thumbnail must keep the stored colours too.
        if (std::string(c.name) == "alpha.png")
            make.Options("-alpha set -channel A -evaluate set 60% +channel");
        jobs.push_back({make, Path(c.name)});
    }
    // The "!" forces the exact size, so the fitted size comes from the table and not from
    // ImageMagick's own rounding. The output is headerless, three bytes a pixel.
    for (const Case& c : kCases)
        jobs.push_back(
            {Argv{Path(c.name), "-alpha", "off", "-scale",
                  std::to_string(c.width) + "x" + std::to_string(c.height) + "!", "-depth", "8"},
             "rgb:" + Path(c.name) + ".scaled"});
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = Path(c.name);
        Thumbnail thumbnail = Decode(path);
        ASSERT_TRUE(thumbnail.made);
        EXPECT_EQ(thumbnail.width, c.width);
        EXPECT_EQ(thumbnail.height, c.height);
        EXPECT_EQ(thumbnail.bits, 24);
        std::string expected = FileBytes(path + ".scaled");
        // The loop below indexes both strings by one length, so a mismatch has to end the test
        // here.
        ASSERT_EQ(expected.size(), thumbnail.rgb.size());
        // Each pass rounds to 8 bits, ImageMagick once at 16: two halves apart at most.
        int worst = 0;
        double total = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            int difference = std::abs(static_cast<uint8_t>(expected[i]) -
                                      static_cast<uint8_t>(thumbnail.rgb[i]));
            worst = std::max(worst, difference);
            total += difference;
        }
        EXPECT_LE(worst, 2) << "each pixel the average of the pixels it covers";
        // The mean catches what the limit of 2 lets through: a picture uniformly one level too
        // bright has a worst difference of 1 but a mean of 1.0.
        EXPECT_LT(total / static_cast<double>(expected.size()), 0.7);
    }
}

TEST_F(ThumbnailsTest, SmallPicturesKeepTheirSizeAndDamagedOnesGiveNone) {
    std::string small = Path("small.png"), big = Path("big.jpg");
    ASSERT_TRUE(RunMagickBatchChecked({{Argv{"-size", "40x30", "xc:#3366cc"}, small},
                                       {Argv{"-size", "640x480", "gradient:red-blue"}, big}}));
    Thumbnail kept = Decode(small);
    ASSERT_TRUE(kept.made);
    EXPECT_EQ(kept.width, 40);
    EXPECT_EQ(kept.height, 30);
    EXPECT_EQ(kept.bits, 24) << "only converted to 24 bits";
    EXPECT_EQ(kept.source.cx, 40);
    // One pixel is enough to show the channel order, since the picture is a single colour with
    // three different channel values.
    EXPECT_EQ(kept.rgb.substr(0, 3), std::string("\x33\x66\xcc"));

    Thumbnail fitted = Decode(big);
    ASSERT_TRUE(fitted.made);
    EXPECT_EQ(fitted.source.cx, 640);
    EXPECT_EQ(fitted.source.cy, 480);
    // The width sets the scale: 96 / 640 is 0.15, and 480 * 0.15 is 72.
    EXPECT_EQ(fitted.width, 96);
    EXPECT_EQ(fitted.height, 72);
    // The token is cancelled before the decode starts, so the outcome doesn't depend on timing.
    // The same file has just decoded well, which leaves the token as the only difference.
    CancelToken stopped;
    stopped.Cancel();
    EXPECT_FALSE(Decode(big, kThumbnailBoxSize, &stopped).made) << "a stop reaches the reader";

    // A truncated JPEG and a PNG whose header was overwritten.
    std::string truncated = Path("cut.jpg");
    fs::copy_file(big, truncated);
    fs::resize_file(truncated, 200);
    std::string damaged = Path("damaged.png");
    fs::copy_file(small, damaged);
    {
        // Opening for both reading and writing keeps the existing bytes; writing alone would empty
        // the file. The enclosing block closes the stream, so the change is on disk before the
        // decode.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // A PNG has an 8-byte signature, then the length and type of its first chunk, 4 bytes
        // each. Offset 16 is therefore the width, and the eight bytes cover width and height while
        // the signature stays intact.
        file.seekp(16);
        file << std::string(8, '\xff');
    }
    // The missing file is never created, so it fails at the open and not in the decoder.
    for (const std::string& path : {truncated, damaged, Path("missing.png")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Decode(path).made);
    }
}

TEST_F(ThumbnailsTest, AJpegDecodedAtAnEighthStaysCloseToTheFullDecode) {
    // A photograph-like picture: the reduced decode keeps its low frequencies only.
    std::string photo = Path("photo.jpg");
    // An eighth of 1600x1200 is 200x150, still larger than the 96x72 result, so a reduced decode
    // needs no enlarging.
    RunToolChecked(Argv{tool::kConvert, "-seed", "3", "-size", "1600x1200", "plasma:", "-blur",
                        "0x2", "-quality", "92", photo});
    Thumbnail thumbnail = Decode(photo);
    ASSERT_TRUE(thumbnail.made);
    EXPECT_EQ(thumbnail.source.cx, 1600) << "the full size, not the reduced one";
    EXPECT_EQ(thumbnail.source.cy, 1200);
    EXPECT_EQ(thumbnail.width, 96);
    EXPECT_EQ(thumbnail.height, 72);
    // The reference scales the same JPEG from its full decode, so the compression loss is common
    // to both sides.
    std::string full =
        RunToolChecked(Argv{tool::kConvert, photo, "-scale", "96x72!", "-depth", "8", "rgb:-"});
    ASSERT_EQ(full.size(), thumbnail.rgb.size());
    double squares = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        double difference = static_cast<double>(static_cast<uint8_t>(full[i])) -
                            static_cast<double>(static_cast<uint8_t>(thumbnail.rgb[i]));
        squares += difference * difference;
    }
    double mse = squares / static_cast<double>(full.size());
    // Identical pictures would divide by zero, so they get a fixed 99. The 40 dB limit allows a
    // mean squared error of about 6.5, roughly 2.5 levels a channel.
    double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    EXPECT_GE(psnr, 40.0);
}

} // namespace thumbnails_test
} // namespace
