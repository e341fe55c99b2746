// The load service on its own: a target box that reduces a JPEG decode and still tells the
// picture's own size, a cancel token heard by the decoder between rows whether or not progress
// shows anything, and nothing left behind by a load that fails at any point.
#include "formats/ImageLoader.h"
#include "core/ImagePtr.h"

#include "core/AppServices.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "core/PagedRowBuffer.h"
#include "core/TempStorage.h"
#include "formats/jpeg/JpegCodec.h"
#include "formats/png/PngCodec.h"
#include "formats/sgi/SgiCodec.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinSync.h"
#include "processing/Resample.h"
#include "tests/support/MemoryStreams.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
namespace image_loader_test {

// A smooth 8-bit RGB picture written by the program's own writer.
std::string Encode(SaveImageFn save, int32_t width, int32_t height) {
    ImagePtr image(CreateRasterImage(0));
    if (image == nullptr || !image->Create(width, height))
        return {};
    for (int32_t y = 0; y < height; ++y) {
        int32_t count = 1;
        uint8_t** rows = image->LockRows(y, &count, ROWLOCK_WRITE);
        if (rows == nullptr)
            return {};
        for (int32_t x = 0; x < width; ++x) {
            rows[0][x * 3] = static_cast<uint8_t>(x);
            rows[0][x * 3 + 1] = static_cast<uint8_t>(y);
            rows[0][x * 3 + 2] = static_cast<uint8_t>(x + y);
        }
        image->dirty = 1;
    }
    CMemoryByteStream stream;
    if (!stream.Open(nullptr, GENERIC_READ | GENERIC_WRITE) ||
        save(&stream, image.get(), nullptr, nullptr) != 0)
        return {};
    return MemoryContents(stream);
}

const std::string& Jpeg640x480() {
    static const std::string bytes = Encode(SaveJpegImage, 640, 480);
    return bytes;
}

// Swap-file regions held by images: an image the service made and did not hand out must have
// given its region back.
int HeldSwapRegions() {
    CTempStorage* storage = GetAppTempStorage();
    CriticalSectionLock guard(&storage->lock);
    int held = 0;
    for (const SwapRegion* region = storage->regions; region != nullptr; region = region->next)
        held += region->owner != nullptr ? 1 : 0;
    return held;
}

uint32_t Load(const std::string& bytes, const ImageLoadRequest& request, LoadedImage* out) {
    auto stream = MemoryOver(bytes);
    return LoadImageFromStream(stream.get(), request, out);
}

TEST(ImageLoader, ATargetBoxReducesAJpegDecodeAndTheSourceSizeStaysThePictures) {
    ASSERT_FALSE(Jpeg640x480().empty());
    const std::string png = Encode(SavePngImage, 640, 480);
    const std::string sgi = Encode(SaveSgiImage, 640, 480);
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(sgi.empty());
    struct Case {
        const char* name;
        const std::string& bytes;
        SIZE box;
        int32_t width, height; // of the delivered image
    };
    const Case kCases[] = {
        {"no box: the full size", Jpeg640x480(), {0, 0}, 640, 480},
        {"a box an eighth covers", Jpeg640x480(), {80, 80}, 80, 60},
        {"a thumbnail box: an eighth would not cover its width", Jpeg640x480(), {96, 96}, 160, 120},
        {"a box of a third: a quarter would not cover it", Jpeg640x480(), {200, 200}, 320, 240},
        {"a box larger than the picture: the full size", Jpeg640x480(), {1000, 1000}, 640, 480},
        {"a PNG shrunk as its rows come: the fit itself", png, {96, 96}, 96, 72},
        {"a reader that cannot reduce: the full size", sgi, {96, 96}, 640, 480},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ImageLoadRequest request;
        request.targetBox = c.box;
        LoadedImage loaded;
        ASSERT_EQ(Load(c.bytes, request, &loaded), 0u);
        EXPECT_EQ(loaded.image->width, c.width);
        EXPECT_EQ(loaded.image->rowCount, c.height);
        EXPECT_EQ(loaded.sourceSize.cx, 640);
        EXPECT_EQ(loaded.sourceSize.cy, 480);
    }
}

// Answers Begin as told and cancels the token when its Begin, or its step-th Step, comes.
class UserSink : public CProgressSink {
public:
    UserSink(CancelToken* token, int32_t beginAnswer, int32_t cancelAt)
        : m_token(token), m_beginAnswer(beginAnswer), m_cancelAt(cancelAt) {}
    int32_t Begin(int32_t) override {
        if (m_cancelAt == 0)
            m_token->Cancel();
        return m_beginAnswer;
    }
    uint32_t Step(int32_t) override {
        if (++steps == m_cancelAt)
            m_token->Cancel();
        return 0;
    }
    void End() override {}
    int32_t steps = 0;

private:
    CancelToken* m_token;
    int32_t m_beginAnswer;
    int32_t m_cancelAt;
};

TEST(ImageLoader, TheDecoderHearsTheCancelTokenAtItsNextRow) {
    struct Case {
        const char* name;
        int32_t beginAnswer; // 1: the sink shows nothing and wants no steps
        int32_t cancelAt;    // the sink's step that sets the token; 0 its Begin, -1 never
        uint32_t result;
        int32_t sinkSteps;
    };
    const Case kCases[] = {
        {"never cancelled: every row reaches the sink", 0, -1, 0, 480},
        {"cancelled at row 5: the row after it stops the load", 0, 5, ERR_CANCELLED, 5},
        {"a sink that shows nothing still lets the token stop the load", 1, 0, ERR_CANCELLED, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int heldBefore = HeldSwapRegions();
        CancelToken token;
        UserSink sink(&token, c.beginAnswer, c.cancelAt);
        ImageLoadRequest request;
        request.cancel = &token;
        request.progress = &sink;
        LoadedImage loaded;
        EXPECT_EQ(Load(Jpeg640x480(), request, &loaded), c.result);
        EXPECT_EQ(sink.steps, c.sinkSteps);
        EXPECT_EQ(loaded.image == nullptr, c.result != 0);
        loaded.image.reset();
        EXPECT_EQ(HeldSwapRegions(), heldBefore);
    }

    // A token set before the load: no reader runs.
    CancelToken token;
    token.Cancel();
    UserSink sink(&token, 0, -1);
    ImageLoadRequest request;
    request.cancel = &token;
    request.progress = &sink;
    LoadedImage loaded;
    EXPECT_EQ(Load(Jpeg640x480(), request, &loaded), ERR_CANCELLED);
    EXPECT_EQ(sink.steps, 0);
}

// A reader that hangs a page on the image and then fails.
uint32_t FailAfterAPage(CRasterImage* image, CByteStream*, CProgressSink*) {
    if (!image->Create(16, 16))
        return image->lastError;
    CRasterImage* page = image->NewPage(1);
    if (page == nullptr || !page->Create(16, 16))
        return ERROR_NOT_ENOUGH_MEMORY;
    return ERR_BAD_IMAGE_SIZE;
}

TEST(ImageLoader, AFailedLoadHandsOutNothingAndLeavesNoImageBehind) {
    struct Case {
        const char* name;
        std::string bytes;
        LoadImageFn reader;
        uint32_t result; // 0: any error code
    };
    const Case kCases[] = {
        {"bytes of no known kind", std::string(600, '\x5A'), nullptr, ERR_GENERAL},
        {"a JPEG cut inside its header", Jpeg640x480().substr(0, 120), nullptr, 0},
        {"a reader that fails after making a page", Jpeg640x480(), FailAfterAPage,
         ERR_BAD_IMAGE_SIZE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int heldBefore = HeldSwapRegions();
        ImageLoadRequest request;
        request.reader = c.reader;
        LoadedImage loaded;
        loaded.image.reset(CreateRasterImage(0)); // whatever was there goes first
        const uint32_t result = Load(c.bytes, request, &loaded);
        EXPECT_NE(result, 0u);
        if (c.result != 0) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(loaded.image, nullptr);
        EXPECT_EQ(HeldSwapRegions(), heldBefore);
    }
    // The same count sees a loaded image's region while it lives.
    const int heldBefore = HeldSwapRegions();
    LoadedImage loaded;
    ASSERT_EQ(Load(Jpeg640x480(), ImageLoadRequest{}, &loaded), 0u);
    EXPECT_EQ(HeldSwapRegions(), heldBefore + 1);

    EXPECT_EQ(LoadImageFromStream(nullptr, ImageLoadRequest{}, &loaded), 87u);
    EXPECT_EQ(loaded.image, nullptr);
}

// The rows of every reader the service shrinks as they come, against the whole picture shrunk
// by the resampler's area average afterwards: the same pixels but for the rounding of the two
// passes, in every layout and row order those readers have (interlaced and palette rows,
// bottom-up files, tiles, alpha), and the picture's own size still told.
TEST(ImageLoader, ARowByRowReductionMatchesTheWholePictureShrunk) {
    const std::string folder = UniqueTestPath("-reduced");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Rough detail everywhere, so that a pixel out of place shows; alpha from a gradient.
    const std::string picture = "-seed 7 -size 317x241 plasma:";
    const std::string alpha = picture + " ( -size 317x241 gradient:white-black ) -alpha off "
                                        "-compose CopyOpacity -composite";
    struct Case {
        const char* name;
        std::string options;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"PNG", picture, "plain.png"},
        {"PNG interlaced", picture + " -interlace PNG", "interlaced.png"},
        {"PNG palette", picture + " -colors 64 -type Palette", "png8:palette.png"},
        {"PNG grey of 16 bits", picture + " -colorspace Gray -depth 16", "grey16.png"},
        {"PNG with alpha", alpha, "alpha.png"},
        {"GIF", picture + " -colors 128", "plain.gif"},
        {"GIF interlaced", picture + " -colors 128 -interlace GIF", "interlaced.gif"},
        {"TIFF in strips", picture + " -compress lzw", "strips.tif"},
        {"TIFF in tiles", picture + " -define tiff:tile-geometry=64x48", "tiles.tif"},
        {"TIFF with alpha", alpha + " -compress zip", "alpha.tif"},
        {"BMP, bottom row first", picture, "plain.bmp"},
        {"BMP of 8 bits run-length", picture + " -colors 100 -type Palette -compress RLE",
         "rle.bmp"},
        {"Targa", picture, "plain.tga"},
        {"PNM", picture, "plain.ppm"},
    };
    std::vector<MagickJob> jobs;
    // "coder:name" writes with that coder.
    auto pathOf = [&](const std::string& file) {
        const size_t colon = file.find(':');
        return folder + "/" + (colon == std::string::npos ? file : file.substr(colon + 1));
    };
    for (const Case& c : cases) {
        const size_t colon = c.file.find(':');
        jobs.push_back({Argv{}.Options(c.options),
                        colon == std::string::npos ? pathOf(c.file)
                                                   : c.file.substr(0, colon + 1) + pathOf(c.file)});
    }
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    // Windows of 16 rows: rows leave the window and passes and tiles come back to them.
    SetAvailableMemoryOverride(64 << 10);
    struct MemoryBack {
        ~MemoryBack() { SetAvailableMemoryOverride(0); }
    } memoryBack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = FileBytes(pathOf(c.file));
        ASSERT_FALSE(bytes.empty());
        // Targa has no signature: the kinds come from the names.
        const std::string extension = c.file.substr(c.file.rfind('.') + 1);
        ImageLoadRequest full;
        full.extensionHint = extension.c_str();
        LoadedImage whole, reduced;
        ASSERT_EQ(Load(bytes, full, &whole), 0u);
        ImageLoadRequest request = full;
        request.targetBox = {40, 40};
        ASSERT_EQ(Load(bytes, request, &reduced), 0u);
        EXPECT_EQ(reduced.sourceSize.cx, 317);
        EXPECT_EQ(reduced.sourceSize.cy, 241);
        ASSERT_EQ(reduced.image->width, 40);
        ASSERT_EQ(reduced.image->rowCount, 30);
        ASSERT_EQ(reduced.image->pixelFormat, whole.image->pixelFormat);
        ASSERT_EQ(reduced.image->hasAlpha, whole.image->hasAlpha);
        ImagePtr shrunk(CreateRasterImage(0));
        ASSERT_EQ(CopyImageLayout(shrunk.get(), whole.image.get()), 0u);
        ASSERT_TRUE(shrunk->Create(40, 30));
        ASSERT_EQ(ResizeImage(shrunk.get(), whole.image.get(), RESAMPLE_LINEAR, nullptr), 0);
        const int32_t samples = reduced.image->rowBytes;
        int worst = 0;
        for (int32_t y = 0; y < 30; ++y) {
            int32_t one = 1, other = 1;
            const uint8_t* a = *reduced.image->LockRows(y, &one, ROWLOCK_LOAD);
            const uint8_t* b = *shrunk->LockRows(y, &other, ROWLOCK_LOAD);
            for (int32_t i = 0; i < samples; ++i)
                worst = std::max(worst, std::abs(a[i] - b[i]));
        }
        EXPECT_LE(worst, 1);
    }
}

uint32_t Crc32Of(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A header that asks for more pixels than the rest of the file could hold at the format's
// best compression is refused before any row is made, and at once; a real file compressed
// about as far as the format goes still loads.
TEST(ImageLoader, AHeaderTheDataCannotHoldIsRefusedAtOnce) {
    const std::string folder = UniqueTestPath("-claims");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(RunMagickBatchChecked(
        {{Argv{}.Options("-size 4x4 xc:red"), folder + "/small.png"},
         {Argv{}.Options("-size 4x4 xc:red"), folder + "/small.gif"},
         {Argv{}.Options("-size 3000x3000 xc:gray40 -depth 8 -type Grayscale -define "
                         "png:compression-level=9"),
          folder + "/flat.png"}}));
    // The small files with their headers claiming 30000 x 30000 pixels.
    std::string png = FileBytes(folder + "/small.png");
    std::string gif = FileBytes(folder + "/small.gif");
    ASSERT_GT(png.size(), 24u);
    ASSERT_GT(gif.size(), 24u);
    for (int at : {16, 20}) { // IHDR's width and height, big-endian
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = static_cast<char>(30000 >> 8);
        png[at + 3] = static_cast<char>(30000 & 0xFF);
    }
    // The IHDR's CRC is checked: it is made again.
    const uint32_t crc = Crc32Of(png.substr(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    const size_t descriptor = gif.find(',');
    ASSERT_NE(descriptor, std::string::npos);
    for (size_t at : {descriptor + 5, descriptor + 7}) { // the frame's width and height
        gif[at] = static_cast<char>(30000 & 0xFF);
        gif[at + 1] = static_cast<char>(30000 >> 8);
    }
    for (const std::string* bytes : {&png, &gif}) {
        const auto start = std::chrono::steady_clock::now();
        LoadedImage loaded;
        EXPECT_EQ(Load(*bytes, ImageLoadRequest{}, &loaded), ERR_BAD_IMAGE_SIZE);
        EXPECT_EQ(loaded.image, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(ScaledTestTime(200)));
    }
    const std::string flat = FileBytes(folder + "/flat.png");
    ASSERT_LT(flat.size() * 500, 3000u * 3001u) << "not compressed near deflate's limit";
    LoadedImage loaded;
    ImageLoadRequest request;
    request.targetBox = {300, 300};
    ASSERT_EQ(Load(flat, request, &loaded), 0u);
    EXPECT_EQ(loaded.sourceSize.cx, 3000);
    EXPECT_EQ(loaded.image->width, 300);
}

} // namespace image_loader_test
} // namespace
