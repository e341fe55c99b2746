// The image size dialog: how its fields follow one another, and the image command that
// resamples the document's image with what it returns.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "app/ui/ImageDialogs.h"
#include "core/RasterImage.h"
#include "resources/ResourceIds.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <cstdlib>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {
namespace image_size_dialog_test {

class ImageSizeDialogTest : public ProgramFixture {
protected:
    // An opened picture puts the frame in edit mode, where the image commands reach the
    // document.
    void SetUp() override {
        ProgramFixture::SetUp();
        m_file = UniqueTestPath(".png");
        ASSERT_TRUE(WritePattern(m_file, 40, 30));
        ASSERT_TRUE(Open(m_file));
    }
    // A pattern image of the size at the resolution (dots per inch, 0 for none) as the document's.
    void UseImage(int width, int height, int dpi) {
        CRasterImage* image = MakePatternImage(PictureKind::Rgb, width, height);
        image->xResolution = dpi << 16;
        image->yResolution = dpi << 16;
        ASSERT_EQ(Doc()->SetImage(image, FALSE, nullptr), 1);
    }
    std::string Pixels() { return ImagePixels(Doc()->GetImage()); }
    std::string m_file;
};

std::string Field(HWND dialog, UINT id) {
    return WindowText(GetDlgItem(dialog, static_cast<int>(id)));
}

void Retype(HWND dialog, UINT id, const char* text) {
    HWND field = GetDlgItem(dialog, static_cast<int>(id));
    SetWindowText(field, "");
    TypeText(field, text);
}

// Chooses a list's item as a user does: the selection moves and the dialog hears of it.
void Choose(HWND dialog, UINT id, int index) {
    HWND list = GetDlgItem(dialog, static_cast<int>(id));
    SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

struct Shown {
    std::string width, height, printWidth, printHeight, resolution;
};

Shown Fields(HWND dialog) {
    return {Field(dialog, IDC_SIZE_WIDTH), Field(dialog, IDC_SIZE_HEIGHT),
            Field(dialog, IDC_SIZE_PRINT_WIDTH), Field(dialog, IDC_SIZE_PRINT_HEIGHT),
            Field(dialog, IDC_SIZE_RESOLUTION)};
}

void ExpectFields(HWND dialog, const Shown& expected, const char* when) {
    const Shown shown = Fields(dialog);
    EXPECT_EQ(shown.width, expected.width) << when;
    EXPECT_EQ(shown.height, expected.height) << when;
    EXPECT_EQ(shown.printWidth, expected.printWidth) << when;
    EXPECT_EQ(shown.printHeight, expected.printHeight) << when;
    EXPECT_EQ(shown.resolution, expected.resolution) << when;
}

TEST_F(ImageSizeDialogTest, FieldsFollowEachOtherFromTheImagesSizeAndResolution) {
    UseImage(640, 480, 72);
    Script().ExpectDialog(IDD_IMAGE_SIZE, [](ModalRun& run) {
        HWND dialog = run.handle;
        const Shown original = {"640", "480", "22.58", "16.93", "28.35"};
        ExpectFields(dialog, original, "opened");
        EXPECT_EQ(Field(dialog, IDC_SIZE_ESTIMATE), "Uncompressed size: 900.00 K");
        EXPECT_EQ(SendDlgItemMessage(dialog, IDC_SIZE_FILTER, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SIZE_KEEP_ASPECT), BST_CHECKED);

        // With proportions kept the other side and both print sizes follow.
        Retype(dialog, IDC_SIZE_WIDTH, "320");
        ExpectFields(dialog, {"320", "240", "11.29", "8.47", "28.35"}, "width 320");
        EXPECT_EQ(Field(dialog, IDC_SIZE_ESTIMATE), "Uncompressed size: 225.00 K");
        // The print width follows the typed print height, not the rounded pixels.
        Retype(dialog, IDC_SIZE_PRINT_HEIGHT, "16.93");
        ExpectFields(dialog, {"640", "480", "22.57", "16.93", "28.35"}, "print height back");

        // Per inch, twice the resolution at the same print size doubles the pixels.
        Choose(dialog, IDC_SIZE_RESOLUTION_UNIT, 1);
        EXPECT_EQ(Field(dialog, IDC_SIZE_RESOLUTION), "72.00");
        Retype(dialog, IDC_SIZE_RESOLUTION, "144");
        ExpectFields(dialog, {"1280", "960", "22.57", "16.93", "144"}, "144 per inch");
        EXPECT_EQ(Field(dialog, IDC_SIZE_ESTIMATE), "Uncompressed size: 3.52 M");

        // The width in percent of the original.
        Choose(dialog, IDC_SIZE_WIDTH_UNIT, 1);
        EXPECT_EQ(Field(dialog, IDC_SIZE_WIDTH), "200.00");
        Choose(dialog, IDC_SIZE_PRINT_WIDTH_UNIT, 1);
        EXPECT_EQ(Field(dialog, IDC_SIZE_PRINT_WIDTH), "8.89");

        // Without proportions one side changes alone; turning them on again puts back the
        // original image in every field.
        ClickButton(dialog, IDC_SIZE_KEEP_ASPECT);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SIZE_KEEP_ASPECT), BST_UNCHECKED);
        Retype(dialog, IDC_SIZE_HEIGHT, "100");
        EXPECT_EQ(Field(dialog, IDC_SIZE_WIDTH), "200.00");
        EXPECT_EQ(Field(dialog, IDC_SIZE_ESTIMATE), "Uncompressed size: 375.00 K");
        ClickButton(dialog, IDC_SIZE_KEEP_ASPECT);
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SIZE_KEEP_ASPECT), BST_CHECKED);
        ExpectFields(dialog, {"100.00", "480", "8.89", "16.93", "72.00"}, "reset");
        EXPECT_EQ(Field(dialog, IDC_SIZE_ESTIMATE), "Uncompressed size: 900.00 K");
        ClickButton(dialog, IDCANCEL);
    });
    Command(ID_IMAGE_SIZE);
    // Cancel keeps the image and the remembered settings.
    EXPECT_EQ(Doc()->GetImage()->width, 640);
    EXPECT_TRUE(Doc()->m_undoStack.empty());
    const int32_t defaults[7] = {2, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Doc()->m_resizeSettings[i], defaults[i]) << i;
}

TEST_F(ImageSizeDialogTest, OkResamplesToTheSizeAndResolutionAndRemembersTheSettings) {
    UseImage(101, 60, 0);
    Script().ExpectDialog(IDD_IMAGE_SIZE, [](ModalRun& run) {
        HWND dialog = run.handle;
        // No resolution in the image: 72 dots per inch.
        EXPECT_EQ(Field(dialog, IDC_SIZE_PRINT_WIDTH), "3.56");
        // Half of an odd width rounds up.
        Choose(dialog, IDC_SIZE_WIDTH_UNIT, 1);
        EXPECT_EQ(Field(dialog, IDC_SIZE_WIDTH), "100.00");
        Retype(dialog, IDC_SIZE_WIDTH, "50");
        EXPECT_EQ(Field(dialog, IDC_SIZE_HEIGHT), "30");
        EXPECT_EQ(Field(dialog, IDC_SIZE_ESTIMATE), "Uncompressed size: 4.57 K") << "51 x 30";
        Choose(dialog, IDC_SIZE_RESOLUTION_UNIT, 1);
        Choose(dialog, IDC_SIZE_FILTER, 0);
        ClickButton(dialog, IDC_SIZE_KEEP_ASPECT);
        Retype(dialog, IDC_SIZE_HEIGHT, "7");
        // One pixel at 72 per inch is 0.0139 inches: the print field shows a value its own
        // check accepts, so OK goes through.
        Choose(dialog, IDC_SIZE_PRINT_HEIGHT_UNIT, 1);
        Retype(dialog, IDC_SIZE_HEIGHT, "1");
        EXPECT_EQ(Field(dialog, IDC_SIZE_PRINT_HEIGHT), "0.02");
        Retype(dialog, IDC_SIZE_RESOLUTION, "300");
        ClickButton(dialog, IDOK);
    });
    Command(ID_IMAGE_SIZE);
    CRasterImage* image = Doc()->GetImage();
    // The print sizes stayed when the resolution changed: 1.80 cm and 0.02 inches at 300 dots
    // per inch.
    EXPECT_EQ(image->width, 213);
    EXPECT_EQ(image->rowCount, 6);
    EXPECT_EQ(image->xResolution, 300 << 16);
    EXPECT_EQ(image->yResolution, 300 << 16);
    EXPECT_EQ(Doc()->m_undoStack.size(), 1u);
    EXPECT_EQ(Doc()->m_undoStack.front()->width, 101);
    const int32_t kept[7] = {0, 0, 0, 1, 1, 0, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Doc()->m_resizeSettings[i], kept[i]) << i;
    // The next run starts from the remembered units.
    Script().ExpectDialog(IDD_IMAGE_SIZE, [](ModalRun& run) {
        EXPECT_EQ(Field(run.handle, IDC_SIZE_WIDTH), "100.00");
        EXPECT_EQ(Field(run.handle, IDC_SIZE_RESOLUTION), "300.00");
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_SIZE_FILTER, CB_GETCURSEL, 0, 0), 0);
        ClickButton(run.handle, IDCANCEL);
    });
    Command(ID_IMAGE_SIZE);
}

TEST_F(ImageSizeDialogTest, ResampledPixelsMatchImageMagickSample) {
    Script().ExpectDialog(IDD_IMAGE_SIZE, [](ModalRun& run) {
        Choose(run.handle, IDC_SIZE_FILTER, 0);
        Retype(run.handle, IDC_SIZE_WIDTH, "80");
        ClickButton(run.handle, IDOK);
    });
    Command(ID_IMAGE_SIZE);
    EXPECT_EQ(Pixels(), MagickPixels(m_file, "rgb", "-sample 200%"));
}

TEST_F(ImageSizeDialogTest, OutOfRangeValuesKeepTheDialogOpenAndTheImageAsItWas) {
    UseImage(64, 48, 72);
    // Both stacks hold a step and the picture is not saved.
    Command(ID_ADJUST_INVERT);
    Command(ID_IMAGE_MIRROR);
    Command(ID_EDIT_UNDO);
    const std::string before = Pixels();
    CRasterImage* undoStep = Doc()->m_undoStack.front().get();
    CRasterImage* redoStep = Doc()->m_redoStack.front().get();
    Script().ExpectDialog(IDD_IMAGE_SIZE, [](ModalRun& run) {
        HWND dialog = run.handle;
        ClickButton(dialog, IDC_SIZE_KEEP_ASPECT);
        // Fields hold the text as typed; the value counts clamped to its range.
        struct Case {
            UINT field;
            const char* text;
        };
        for (const Case c : {Case{IDC_SIZE_WIDTH, "40000"}, Case{IDC_SIZE_HEIGHT, "0"},
                             Case{IDC_SIZE_HEIGHT, ""}, Case{IDC_SIZE_RESOLUTION, "5000"}}) {
            Retype(dialog, c.field, c.text);
            Script().ExpectMessageBox(IDOK);
            ClickButton(dialog, IDOK);
            EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << c.text;
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, static_cast<int>(c.field))) << c.text;
            // The field put a value of its range in.
            Retype(dialog, c.field, c.field == IDC_SIZE_RESOLUTION ? "28.35" : "48");
        }
        // Esc in a field ends the dialog as Cancel does.
        QPointer<QWidget> field = WidgetFromWindow(GetFocus());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &press);
        // The key goes up again wherever the focus is now, or later work would see it held.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(field != nullptr ? field.data() : qApp->focusWidget(),
                                    &release);
    });
    Command(ID_IMAGE_SIZE);
    EXPECT_EQ(Pixels(), before);
    ASSERT_EQ(Doc()->m_undoStack.size(), 1u);
    ASSERT_EQ(Doc()->m_redoStack.size(), 1u);
    EXPECT_EQ(Doc()->m_undoStack.front().get(), undoStep);
    EXPECT_EQ(Doc()->m_redoStack.front().get(), redoStep);
    EXPECT_TRUE(Doc()->IsModified());
}

TEST(ImageSizeEstimate, UnitsChangeAtOneKilobyteAndOneMegabyte) {
    struct Case {
        int64_t width, height;
        const char* number;
        const char* unit;
    };
    // Rows are padded to four bytes: 5 pixels take 16 bytes, not 15.
    const Case cases[] = {
        {5, 2, "32", "B"},         {1, 255, "1020", "B"},          {1, 256, "1.00", "K"},
        {640, 480, "900.00", "K"}, {30000, 30000, "2574.92", "M"},
    };
    for (const Case& c : cases) {
        std::string number, unit;
        CImageSizeDlg::EstimateText(c.width, c.height, 3, 8, &number, &unit);
        EXPECT_EQ(number, c.number) << c.width << "x" << c.height;
        EXPECT_EQ(unit, c.unit) << c.width << "x" << c.height;
    }
}

} // namespace image_size_dialog_test
} // namespace
