// The picture's resolution through the edit commands: every command that makes a new picture
// from the open one gives it the open one's dots per inch, and a saved file carries them.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "core/RasterImage.h"
#include "resources/ResourceIds.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <filesystem>

namespace {
namespace resolution_commands_test {

constexpr int32_t kDpi = 150;
// Resolutions are held as 16.16 fixed point, so 150 becomes 150 * 65536 = 9830400. Dividing by
// 65536.0, as the Image > Size check does, gives dots per inch again.
constexpr int32_t kFixedDpi = kDpi << 16;

// Each test starts with the photograph open at 150 dpi and goes through Run, which sends a command
// and judges from the undo stack whether a new picture came of it.
class ResolutionCommandsTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        m_folder = UniqueTestPath("-files");
        std::filesystem::create_directories(m_folder);
        // A camera's JPEG at a resolution no reader or writer takes as its default.
        m_photo = m_folder + "/photo.jpg";
        // The units option matters as much as the density: without it the file could carry 150
        // with no unit or another one.
        RunToolChecked(Argv{tool::kConvert}
                           .Options("-size 37x23 gradient:red-blue -density 150 -units "
                                    "PixelsPerInch -quality 95")
                           .Add(m_photo));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // an open picture that starts at the expected resolution.
        ASSERT_TRUE(Open(m_photo));
        ASSERT_EQ(Doc()->GetImage()->xResolution, kFixedDpi);
        ASSERT_EQ(Doc()->GetImage()->yResolution, kFixedDpi);
    }
    // Runs the command, pressing OK in its dialog when it has one; false when no new picture
    // came of it.
    bool Run(UINT command, UINT dialog) {
        const size_t before = Doc()->m_undoStack.size();
        // The answer is registered before the command is sent, because the dialog is met while the
        // command is being carried out.
        if (dialog != 0)
            Script().ExpectDialog(dialog, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
        Command(command);
        PumpFor(0);
        // ASSERT macros return void and cannot be used in a function returning bool. Execution
        // therefore goes on to Clear, which keeps an unmet expectation from reaching the next
        // command.
        EXPECT_TRUE(Script().Done()) << "no dialog " << dialog;
        Script().Clear();
        // Exactly one new undo entry counts as success; none, or two from one command, gives
        // false.
        return Doc()->m_undoStack.size() == before + 1;
    }
    std::string m_folder;
    std::string m_photo;
};

TEST_F(ResolutionCommandsTest, EveryCommandThatMakesANewPictureKeepsTheResolution) {
    struct Case {
        const char* name;
        UINT command;
        UINT dialog; // 0: the command has none
    } cases[] = {
        {"Blur", ID_FILTER_BLUR, 0},
        {"Sharpen", ID_FILTER_SHARPEN, 0},
        {"Gaussian Blur", ID_FILTER_GAUSSIAN_BLUR, IDD_GAUSSIAN_BLUR},
        {"Unsharp Mask", ID_FILTER_UNSHARP_MASK, IDD_UNSHARP_MASK},
        {"Median", ID_FILTER_MEDIAN, IDD_MEDIAN},
        {"Custom Filter", ID_FILTER_CONVOLUTION, IDD_CONVOLUTION},
        {"Add Noise", ID_FILTER_ADD_NOISE, IDD_ADD_NOISE},
        {"Random Displacement", ID_FILTER_RANDOM_DISPLACEMENT, IDD_RANDOM_EFFECT},
        {"Maximum", ID_FILTER_MAXIMUM, IDD_RANDOM_EFFECT},
        {"Minimum", ID_FILTER_MINIMUM, IDD_RANDOM_EFFECT},
        {"Mosaic", ID_FILTER_MOSAIC, IDD_RANDOM_EFFECT},
        {"Solarize", ID_FILTER_SOLARIZE, IDD_RANDOM_EFFECT},
        {"Levels", ID_ADJUST_LEVELS, IDD_LEVELS},
        {"Auto Levels", ID_ADJUST_AUTO_LEVELS, 0},
        {"Colour Balance", ID_ADJUST_COLOR_BALANCE, IDD_COLOR_BALANCE},
        {"Brightness and Contrast", ID_ADJUST_BRIGHTNESS_CONTRAST, IDD_BRIGHTNESS_CONTRAST},
        {"Hue and Saturation", ID_ADJUST_HUE_SATURATION, IDD_HUE_SATURATION},
        {"Desaturate", ID_ADJUST_DESATURATE, 0},
        {"Colorize", ID_ADJUST_COLORIZE, IDD_COLORIZE},
        {"Channel Mixer", ID_ADJUST_CHANNEL_MIXER, IDD_CHANNEL_MIXER},
        {"Invert", ID_ADJUST_INVERT, 0},
        {"Threshold", ID_ADJUST_THRESHOLD, IDD_THRESHOLD},
        {"Equalize", ID_ADJUST_EQUALIZE, IDD_EQUALIZE},
        {"Posterize", ID_ADJUST_POSTERIZE, IDD_POSTERIZE},
        {"Mirror", ID_IMAGE_MIRROR, 0},
        {"Flip", ID_IMAGE_FLIP, 0},
        {"Rotate Left", ID_IMAGE_ROTATE_LEFT, 0},
        {"Rotate Right", ID_IMAGE_ROTATE_RIGHT, 0},
        {"Rotate 180", ID_IMAGE_ROTATE_180, 0},
        {"Rotate by an angle", ID_IMAGE_ROTATE, IDD_ROTATE},
        {"Crop", ID_IMAGE_CROP, IDD_CROP},
        {"Border", ID_IMAGE_BORDER, IDD_BORDER},
        {"Pattern Fill", ID_IMAGE_PATTERN_FILL, IDD_PATTERN_EDIT},
        {"Grey", ID_DEPTH_GREY, 0},
        {"Two levels", ID_DEPTH_BILEVEL, IDD_PALETTE_TYPE},
        {"Indexed colours", ID_DEPTH_PALETTE, IDD_INDEXED_COLOR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this stop, a command that did nothing would pass the checks below on the
        // untouched photograph, and Undo would have no step of its own to take back.
        ASSERT_TRUE(Run(c.command, c.dialog)) << "the command made no new picture";
        // Fetched anew in each round, since both the command and Undo change which picture the
        // document holds.
        const CRasterImage* image = Doc()->GetImage();
        EXPECT_EQ(image->xResolution, kFixedDpi);
        EXPECT_EQ(image->yResolution, kFixedDpi);
        // Going back to the photograph keeps the cases independent: Mirror, for example, does not
        // work on the posterized picture.
        Doc()->Undo();
        ASSERT_EQ(Doc()->GetImage()->xResolution, kFixedDpi);
    }

    // Image > Size gives the picture the resolution its dialog shows: per centimetre, with two
    // decimals, by default, so 150 dpi comes back as 59.06 px/cm, 150.01 dpi.
    ASSERT_TRUE(Run(ID_IMAGE_SIZE, IDD_IMAGE_SIZE));
    const double sized = Doc()->GetImage()->xResolution / 65536.0;
    // 59.06 * 2.54 is 150.0124. One fixed-point step is about 0.000015, so rounding fits the
    // tolerance, while an unchanged 150 would miss by 0.0124 and fail.
    EXPECT_NEAR(sized, 59.06 * 2.54, 0.0001);
    EXPECT_EQ(Doc()->GetImage()->yResolution, Doc()->GetImage()->xResolution);
}

TEST_F(ResolutionCommandsTest, ABlurredPhotographSavedAsTiffKeepsItsDotsPerInch) {
    ASSERT_TRUE(Run(ID_FILTER_GAUSSIAN_BLUR, IDD_GAUSSIAN_BLUR));
    const std::string saved = m_folder + "/blurred.tif";
    Script().ExpectDialog(IDD_TIFF_OPTIONS, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    ASSERT_TRUE(Doc()->DoSave(saved.c_str(), TRUE));
    ASSERT_TRUE(Script().Done());
    const std::string info = RunToolChecked({tool::kTiffinfo, saved});
    // The text covers both axes and the unit, so 150 stored per centimetre would not match.
    EXPECT_NE(info.find("Resolution: 150, 150 pixels/inch"), std::string::npos) << info;
}

} // namespace resolution_commands_test
} // namespace
