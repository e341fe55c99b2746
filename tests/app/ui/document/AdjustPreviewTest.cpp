// The adjustment dialogs run from the document's commands: a slider dragged with the mouse
// shows the kernel's result in the view while the document keeps its image; Cancel shows the
// image again, OK applies the same record with an undo step.
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "editing/ui/AdjustDialogs.h"
#include "processing/ColorValue.h"
#include "processing/ImageStatistics.h"
#include "resources/ResourceIds.h"
#include "tests/app/ui/document/DocumentTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {
namespace adjust_preview_test {

class AdjustPreviewTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        m_file = UniqueTestPath(".png");
        ASSERT_TRUE(WritePattern(m_file, 37, 23));
        ASSERT_TRUE(Open(m_file));
        View()->SetZoom(1.0f);
        PumpFor(0);
        SetSharedPreviewSetting(1);
    }
    std::string Shown() {
        RECT client;
        View()->GetClientRect(&client);
        return QImagePixels(GrabView(View()), (client.right - 37) / 2, (client.bottom - 23) / 2, 37,
                            23);
    }
    // The document's image with the operation applied by the test itself.
    std::string KernelResult(ImageOperationFn op, const void* params) {
        CRasterImage* source = Doc()->GetImage();
        ImagePtr result(CreateRasterImage(0));
        EXPECT_EQ(CopyImageLayout(result.get(), source), 0u);
        EXPECT_EQ(result->Create(source->width, source->rowCount), 1);
        EXPECT_EQ(op(result.get(), source, params, nullptr), 0);
        return ImagePixels(result.get());
    }
    // A press on the slider's band, a move and the release, as the mouse gives them.
    static void Drag(HWND dialog, UINT sliderId, int fromX, int toX) {
        HWND slider = GetDlgItem(dialog, static_cast<int>(sliderId));
        ASSERT_NE(slider, nullptr);
        RECT client;
        GetClientRect(slider, &client);
        const int y = client.bottom / 2;
        SendMessage(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fromX, y));
        SendMessage(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(toX, y));
        SendMessage(slider, WM_LBUTTONUP, 0, MAKELPARAM(toX, y));
    }
    std::string m_file;
};

TEST_F(AdjustPreviewTest, ADraggedSliderShowsTheKernelInTheViewUntilCancel) {
    const std::string image = ImagePixels(Doc()->GetImage());
    const std::string before = Shown();
    ASSERT_EQ(before, image) << "at zoom 1 the view shows the picture's own pixels";
    BrightnessContrastParams used = {};
    Script().ExpectDialog(IDD_BRIGHTNESS_CONTRAST, [&](ModalRun& run) {
        auto* dialog = dynamic_cast<CBrightnessContrastDlg*>(run.window);
        ASSERT_NE(dialog, nullptr);
        int32_t mean = -1;
        ASSERT_EQ(ComputeMeanLevel(&mean, Doc()->GetImage(), nullptr), 0);
        EXPECT_EQ(dialog->m_params.middle, mean) << "the document measured the pivot";
        Drag(run.handle, IDC_BRIGHTNESS_SLIDER, 132, 200);
        Drag(run.handle, IDC_CONTRAST_SLIDER, 132, 90);
        used = dialog->m_params;
        EXPECT_GT(used.brightness, 0);
        EXPECT_LT(used.contrast, 0);
        PumpFor(0);
        EXPECT_EQ(Shown(), KernelResult(AdjustBrightnessContrast, &used));
        EXPECT_EQ(ImagePixels(Doc()->GetImage()), image) << "the document keeps its image";
        SendMessage(run.handle, WM_COMMAND, IDCANCEL, 0);
    });
    Command(ID_ADJUST_BRIGHTNESS_CONTRAST);
    PumpFor(0);
    EXPECT_EQ(Shown(), before);
    EXPECT_TRUE(Doc()->m_undoStack.empty());
}

TEST_F(AdjustPreviewTest, OkAppliesTheDialogsRecordWithAnUndoStep) {
    struct Case {
        UINT command;
        UINT templateId;
        UINT slider;
    };
    // The three dialogs whose record is in other units while shown: what reaches the view and
    // the document is the kernel's form.
    for (const Case& c : {Case{ID_ADJUST_HUE_SATURATION, IDD_HUE_SATURATION, IDC_HUE_SLIDER},
                          Case{ID_ADJUST_CHANNEL_MIXER, IDD_CHANNEL_MIXER, IDC_MIX_GREEN_SLIDER},
                          Case{ID_ADJUST_COLORIZE, IDD_COLORIZE, IDC_SATURATION_SLIDER}}) {
        std::string previewed;
        CAdjustImageDlg* shown = nullptr;
        Script().ExpectDialog(c.templateId, [&](ModalRun& run) {
            shown = dynamic_cast<CAdjustImageDlg*>(run.window);
            Drag(run.handle, c.slider, 132, 230);
            PumpFor(0);
            previewed = Shown();
            SendMessage(run.handle, WM_COMMAND, IDOK, 0);
        });
        ASSERT_TRUE(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 37, 23), FALSE, nullptr));
        PumpFor(0);
        const std::string start = ImagePixels(Doc()->GetImage());
        Command(c.command);
        PumpFor(0);
        ASSERT_NE(shown, nullptr);
        EXPECT_NE(ImagePixels(Doc()->GetImage()), start) << c.command;
        EXPECT_EQ(ImagePixels(Doc()->GetImage()), previewed) << "the view showed the result";
        EXPECT_EQ(Shown(), previewed) << c.command;
        EXPECT_EQ(Doc()->m_undoStack.size(), 1u) << c.command;
    }
}

} // namespace adjust_preview_test
} // namespace
