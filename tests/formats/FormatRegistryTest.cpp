/*
 * Checks the table that gives each image format its load, save and options functions, the rules
 * for which images a format can save, and the helpers that codecs share. GetFormatEntry copies one
 * row into the caller's FormatEntry, and SetSaveOptionsHandler changes a column that later lookups
 * see. The save rules are called directly on images that have a description but no pixels. The
 * remaining tests cover progress reports to a scripted sink, conversions between resolution units,
 * and access to single pixel rows.
 */
#include "formats/FormatRegistry.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/ProgressSink.h"
#include "core/RasterImage.h"
#include "formats/CodecSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
namespace format_registry_test {

TEST(FormatRegistry, CodesAboveTheImageRowsGiveTheEmptyRow) {
    // 35 is the first code past the image rows 0 to 34. Negative codes are tried too, because a
    // check of the upper bound alone would let -1 through.
    for (FileType code : {35, 36, 1000, 0x7FFFFFFF, -1, -35}) {
        FormatEntry entry = {};
        entry.Load = LoadUnsupportedImage; // must be overwritten
        GetFormatEntry(&entry, code);
        EXPECT_EQ(entry.ShowSaveOptions, nullptr) << code;
        EXPECT_EQ(entry.Load, nullptr) << code;
        EXPECT_EQ(entry.Save, nullptr) << code;
        EXPECT_EQ(entry.CanSave, nullptr) << code;
    }
    // Unlike the empty row, a reserved row has a Load that can be called and reports
    // ERR_UNSUPPORTED, and a CanSave that answers. Its Save is still null, so a caller has to ask
    // before saving.
    for (FileType reserved :
         {FILETYPE_RESERVED_18, FILETYPE_RESERVED_19, FILETYPE_RESERVED_24, FILETYPE_RESERVED_28}) {
        FormatEntry entry;
        GetFormatEntry(&entry, reserved);
        EXPECT_EQ(entry.Load, LoadUnsupportedImage) << reserved;
        EXPECT_EQ(entry.Save, nullptr) << reserved;
        EXPECT_EQ(entry.CanSave, CanSaveNothing) << reserved;
        EXPECT_EQ(entry.Load(nullptr, nullptr, nullptr), ERR_UNSUPPORTED);
    }
    // Every image row can at least be asked.
    for (FileType code = 0; code < 35; ++code) {
        FormatEntry entry;
        GetFormatEntry(&entry, code);
        EXPECT_NE(entry.Load, nullptr) << code;
        EXPECT_NE(entry.CanSave, nullptr) << code;
        EXPECT_EQ(entry.CanSave(nullptr), 0) << code;
    }
}

// Serves as a recognisable pointer: the test compares it and does not call it.
int FakeOptions(void**, CWnd*, int, CRasterImage*) {
    return 1;
}

TEST(FormatRegistry, SaveOptionsColumnIsFilledFromOutside) {
    SetSaveOptionsHandler(FILETYPE_PNG, FakeOptions);
    SetSaveOptionsHandler(FILETYPE_NONE, FakeOptions); // the empty row stays empty
    SetSaveOptionsHandler(-1, FakeOptions);
    FormatEntry entry;
    GetFormatEntry(&entry, FILETYPE_PNG);
    EXPECT_EQ(entry.ShowSaveOptions, FakeOptions);
    GetFormatEntry(&entry, FILETYPE_NONE);
    EXPECT_EQ(entry.ShowSaveOptions, nullptr);
    // The column outlives the test, so the handler is taken out again; setting null is the way to
    // do it.
    SetSaveOptionsHandler(FILETYPE_PNG, nullptr);
    GetFormatEntry(&entry, FILETYPE_PNG);
    EXPECT_EQ(entry.ShowSaveOptions, nullptr);
}

TEST(FormatRegistry, CanSaveRules) {
    struct Case {
        const char* name;
        CanSaveImageFn canSave;
        int32_t format, bits, alpha, width, height;
        int expected;
    };
    // Two formats limit the size: PIC takes a width of 65535 and refuses 65536, and Utah RLE has
    // the same limit for the height. The other rows are 1 x 1, so that only pixel format, bits per
    // channel and alpha can decide.
    const Case cases[] = {
        {"BMP rgb", CanSaveBmpImage, PIXEL_RGB, 8, 0, 1, 1, 1},
        {"BMP bilevel", CanSaveBmpImage, PIXEL_BILEVEL, 1, 0, 1, 1, 1},
        {"BMP alpha", CanSaveBmpImage, PIXEL_RGB, 8, 1, 1, 1, 0},
        {"BMP 16 bits", CanSaveBmpImage, PIXEL_GREY, 16, 0, 1, 1, 0},
        {"BMP cmyk", CanSaveBmpImage, PIXEL_CMYK, 8, 0, 1, 1, 0},
        {"GIF rgb", CanSaveGifImage, PIXEL_RGB, 8, 0, 1, 1, 0},
        {"GIF palette", CanSaveGifImage, PIXEL_PALETTE, 8, 0, 1, 1, 1},
        {"JPEG grey 16", CanSaveJpegImage, PIXEL_GREY, 16, 0, 1, 1, 0},
        {"JPEG rgb alpha", CanSaveJpegImage, PIXEL_RGB, 8, 1, 1, 1, 0},
        {"JPEG cmyk", CanSaveJpegImage, PIXEL_CMYK, 8, 0, 1, 1, 1},
        {"JPEG palette", CanSaveJpegImage, PIXEL_PALETTE, 8, 0, 1, 1, 0},
        {"PNG bilevel", CanSavePngImage, PIXEL_BILEVEL, 1, 0, 1, 1, 0},
        {"PNG rgb 16 alpha", CanSavePngImage, PIXEL_RGB, 16, 1, 1, 1, 1},
        {"Targa alpha", CanSaveTgaImage, PIXEL_RGB, 8, 1, 1, 1, 0},
        {"Targa grey", CanSaveTgaImage, PIXEL_GREY, 8, 0, 1, 1, 1},
        {"TIFF anything", CanSaveTiffImage, PIXEL_LAB, 16, 1, 1, 1, 1},
        {"MSP one bit", CanSaveMspImage, PIXEL_BILEVEL, 1, 0, 1, 1, 1},
        {"MSP eight bits", CanSaveMspImage, PIXEL_GREY, 8, 0, 1, 1, 0},
        {"PIX rgb", CanSavePixImage, PIXEL_RGB, 8, 0, 1, 1, 1},
        {"PIX alpha", CanSavePixImage, PIXEL_RGB, 8, 1, 1, 1, 0},
        {"PNM grey 16", CanSavePnmImage, PIXEL_GREY, 16, 0, 1, 1, 1},
        {"PNM palette", CanSavePnmImage, PIXEL_PALETTE, 8, 0, 1, 1, 0},
        {"Sun rgb alpha", CanSaveSunRasterImage, PIXEL_RGB, 8, 1, 1, 1, 1},
        {"Sun grey alpha", CanSaveSunRasterImage, PIXEL_GREY, 8, 1, 1, 1, 0},
        {"Sun grey", CanSaveSunRasterImage, PIXEL_GREY, 8, 0, 1, 1, 1},
        {"Sun 16 bits", CanSaveSunRasterImage, PIXEL_RGB, 16, 0, 1, 1, 0},
        {"SGI grey 16 alpha", CanSaveSgiImage, PIXEL_GREY, 16, 1, 1, 1, 1},
        {"SGI bilevel", CanSaveSgiImage, PIXEL_BILEVEL, 1, 0, 1, 1, 0},
        {"CUT palette", CanSaveCutImage, PIXEL_PALETTE, 8, 0, 1, 1, 1},
        {"CUT rgb", CanSaveCutImage, PIXEL_RGB, 8, 0, 1, 1, 0},
        {"XBM bilevel", CanSaveXbmImage, PIXEL_BILEVEL, 1, 0, 1, 1, 1},
        {"XBM grey", CanSaveXbmImage, PIXEL_GREY, 8, 0, 1, 1, 0},
        {"PIC rgb alpha", CanSavePicImage, PIXEL_RGB, 8, 1, 65535, 1, 1},
        {"PIC too wide", CanSavePicImage, PIXEL_RGB, 8, 0, 65536, 1, 0},
        {"Utah grey", CanSaveUtahRleImage, PIXEL_GREY, 8, 1, 1, 65535, 1},
        {"Utah too high", CanSaveUtahRleImage, PIXEL_GREY, 8, 0, 1, 65536, 0},
        {"JPEG 2000 grey 16", CanSaveJpeg2000Image, PIXEL_GREY, 16, 1, 1, 1, 1},
        {"JPEG 2000 cmyk", CanSaveJpeg2000Image, PIXEL_CMYK, 8, 0, 1, 1, 0},
        {"nothing", CanSaveNothing, PIXEL_RGB, 8, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // The rules read the description only, so the image needs no rows.
        CRasterImage image(nullptr, 0, 0);
        image.pixelFormat = c.format;
        image.bitsPerChannel = c.bits;
        image.hasAlpha = c.alpha;
        image.width = c.width;
        image.rowCount = c.height;
        EXPECT_EQ(c.canSave(&image), c.expected) << c.name;
        EXPECT_EQ(c.canSave(nullptr), 0) << c.name;
    }
    // TIFF accepts even 16-bit Lab with alpha in the table above, so the refusal here is the work
    // of rawDecoded.
    CRasterImage raw(nullptr, 0, 0);
    raw.rawDecoded = 1;
    EXPECT_EQ(CanSaveTiffImage(&raw), 0);
}

// A sink that records what the codec asked of it.
class ScriptedSink : public CProgressSink {
public:
    int32_t beginAnswer = 0;
    std::vector<uint32_t> stepAnswers; // answered in turn, then 0
    std::vector<int32_t> steps;
    int32_t Begin(int32_t) override { return beginAnswer; }
    uint32_t Step(int32_t position) override {
        steps.push_back(position);
        // The step is recorded before its answer is looked up, so the first call has index 0; once
        // the list runs out, the answer is 0.
        size_t i = steps.size() - 1;
        return i < stepAnswers.size() ? stepAnswers[i] : 0;
    }
    void End() override {}
};

TEST(CodecProgress, FollowsTheProtocol) {
    // A sink that answers 1 to Begin gets no steps, and the codec sees 0, just as it does below
    // with no sink at all.
    ScriptedSink quiet;
    quiet.beginAnswer = 1;
    CodecProgress silent(&quiet);
    silent.Begin(10);
    EXPECT_EQ(silent.Step(1), 0u);
    EXPECT_TRUE(quiet.steps.empty());

    CodecProgress none(nullptr);
    none.Begin(10);
    EXPECT_EQ(none.Step(1), 0u);

    // The answer 1 to step 2 reaches the codec as 0, and step 3 is not passed on, so the sink has
    // seen 1 and 2 only.
    ScriptedSink stopper;
    stopper.stepAnswers = {0, 1};
    CodecProgress stopping(&stopper);
    stopping.Begin(10);
    EXPECT_EQ(stopping.Step(1), 0u);
    EXPECT_EQ(stopping.Step(2), 0u); // answered 1: no further steps
    EXPECT_EQ(stopping.Step(3), 0u);
    EXPECT_EQ(stopper.steps, (std::vector<int32_t>{1, 2}));

    // Unlike the answer 1, ERR_CANCELLED is handed to the codec unchanged.
    ScriptedSink canceller;
    canceller.stepAnswers = {0, ERR_CANCELLED};
    CodecProgress cancelled(&canceller);
    cancelled.Begin(10);
    EXPECT_EQ(cancelled.Step(1), 0u);
    EXPECT_EQ(cancelled.Step(2), ERR_CANCELLED);
}

TEST(CodecSupport, ResolutionConversionsRoundToNearest) {
    // Fixed resolutions are dots per inch times 65536, so 72 is 0x480000. 0x478000 is exactly 71.5
    // and goes up to 72, while one unit less goes down to 71.
    EXPECT_EQ(DpiToFixed(72), RESOLUTION_72_DPI);
    EXPECT_EQ(FixedToDpi(RESOLUTION_72_DPI), 72);
    EXPECT_EQ(FixedToDpi(0x47FFFF), 72);
    EXPECT_EQ(FixedToDpi(0x478000), 72); // half rounds up
    EXPECT_EQ(FixedToDpi(0x477FFF), 71);
    EXPECT_EQ(PixelsPerMetreToFixed(2835), 4719191); // 2835 x 65536 / 39.37 = 4719191.2
    // 72 x 39.37 = 2834.64, which rounds to 2835. Converting 2835 back gives 4719191 and not
    // 4718592, so a trip through whole pixels per metre does not restore the fixed value exactly.
    EXPECT_EQ(FixedToPixelsPerMetre(RESOLUTION_72_DPI), 2835);
    EXPECT_EQ(PixelsPerCentimetreToFixed(118.11), 19660761); // 299.9994 dpi
    EXPECT_EQ(DpiToFixed(0), 0);
    EXPECT_EQ(PixelsPerMetreToFixed(-5), 0);
    EXPECT_EQ(DpiToFixed(1 << 20), 0x7FFFFFFF); // clamped, not wrapped
}

TEST(CodecSupport, RowLocksHandOutOneRow) {
    ImagePtr image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_GREY;
    ASSERT_EQ(image->Create(4, 3), 1);
    uint8_t* row = LockRowForWrite(image.get(), 2, true);
    ASSERT_NE(row, nullptr);
    row[3] = 9;
    // The image is marked dirty by the code that wrote to the row, and the read lock that follows
    // must show the byte just written.
    image->dirty = 1;
    row = LockRowForRead(image.get(), 2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[3], 9);
    // The three rows are 0 to 2, so 3 is the first one refused: the call returns null and leaves
    // 87 in lastError.
    EXPECT_EQ(LockRowForRead(image.get(), 3), nullptr);
    EXPECT_EQ(image->lastError, 87u);
}

} // namespace format_registry_test
} // namespace
