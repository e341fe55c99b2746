// The load service on its own: a target box that reduces a JPEG decode and still tells the
// picture's own size, a cancel token heard by the decoder between rows whether or not progress
// shows anything, and nothing left behind by a load that fails at any point.
#include "formats/ImageLoader.h"
#include "core/ImagePtr.h"

#include "core/AppServices.h"
#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/MemoryByteStream.h"
#include "core/TempStorage.h"
#include "formats/jpeg/JpegCodec.h"
#include "formats/png/PngCodec.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinSync.h"
#include "tests/support/MemoryStreams.h"

#include <gtest/gtest.h>

#include <string>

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
    ASSERT_FALSE(png.empty());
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
        {"a reader that cannot reduce: the full size", png, {96, 96}, 640, 480},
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

} // namespace image_loader_test
} // namespace
