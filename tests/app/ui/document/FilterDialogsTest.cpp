// The filter dialogs run from the document's commands: the records they hand their kernels,
// the before-and-after preview against the kernel run on the same visible part, and the
// values they remember.
#include "editing/ui/FilterDialogs.h"
#include "core/DibDrawing.h"
#include "core/DibImage.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "editing/ui/FilterPreviewCtrl.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/ScreenDepth.h"
#include "processing/FilterDriver.h"
#include "processing/Stretch.h"
#include "resources/ResourceIds.h"
#include "tests/app/ui/document/DocumentTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "viewers/ui/SlideTransitions.h"

#include <QWidget>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace {
namespace filter_dialogs_test {

// Copies the whole global block, header and pixels alike, so two DIBs compare equal only if size,
// bit depth and every pixel byte agree. The length is passed explicitly because the data holds
// zero bytes. A block that cannot be locked gives an empty string.
std::string DibBytes(HGLOBAL dib) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    if (header == nullptr)
        return {};
    std::string bytes(reinterpret_cast<const char*>(header), GlobalSize(dib));
    GlobalUnlock(dib);
    return bytes;
}

// The handle must be a valid packed DIB, as the lock's result is used unchecked. A top-down DIB
// stores its height as a negative number, hence the absolute value: -150 counts as 150 rows.
SIZE DibSize(HGLOBAL dib) {
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    SIZE size = {header->biWidth, std::abs(header->biHeight)};
    GlobalUnlock(dib);
    return size;
}

// The dialogs react to the new text at once, so a test can read a clamped value or a recomputed
// preview on its next line, without pumping messages.
void SetField(HWND dialog, UINT id, const char* text) {
    SetWindowText(GetDlgItem(dialog, static_cast<int>(id)), text);
}

std::string FieldText(HWND dialog, UINT id) {
    return WindowText(GetDlgItem(dialog, static_cast<int>(id)));
}

// Runs each test with a 400 x 300 picture open, the preview box on and the screen depth fixed at
// 24 bits. The tests drive the dialogs through RunCommand, read the records with ParamsAfterOk and
// compare the preview with KernelOnCrop.
class FilterDialogsTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        m_file = UniqueTestPath(".png");
        // Larger than the preview, so that it shows a part.
        ASSERT_TRUE(WritePattern(m_file, 400, 300));
        ASSERT_TRUE(Open(m_file));
        SetSharedPreviewSetting(1);
        // The previews are drawn at the 24-bit class; at the 32-bit class the preview control
        // draws no pixels yet (reported), which would hide what these tests check.
        SetScreenBitsForTesting(24);
    }
    void TearDown() override {
        // The depth override is global to the program, so it is cleared here, or the 24 bits would
        // carry over into tests of other fixtures.
        SetScreenBitsForTesting(0);
        ProgramFixture::TearDown();
    }
    // The kernel run by the test on the image's top-left part of the DIB's size, drawn into a
    // DIB like the control's.
    std::string KernelOnCrop(HGLOBAL shownDib, ImageFilterFn kernel, const void* params) {
        // The crop takes its size from the DIB on show, so the expected picture has the control's
        // dimensions whatever the layout made them.
        const SIZE size = DibSize(shownDib);
        CRasterImage* image = Doc()->GetImage();
        ImagePtr crop(CreateRasterImage(0));
        ImagePtr filtered(CreateRasterImage(0));
        // The helpers report success differently: Create returns 1, while the layout copy, the
        // stretch, the kernel and the drawing return 0.
        EXPECT_EQ(CopyImageLayout(crop.get(), image), 0u);
        EXPECT_EQ(crop->Create(size.cx, size.cy), 1);
        const POINT origin = {0, 0};
        // The target rectangle is the image's full size, so the stretch runs at 1:1 and the clip
        // alone does the cropping. For a 200 x 150 DIB, pixel (10, 10) of the crop is pixel (10,
        // 10) of the 400 x 300 image. Passing the crop's size here would shrink the whole picture
        // into it.
        const SIZE whole = {image->width, image->rowCount};
        const RECT clip = {0, 0, size.cx, size.cy};
        EXPECT_EQ(StretchImageNearest(crop.get(), &origin, &whole, &clip, image), 0);
        // The kernel runs on the crop, not on the full image cut down afterwards. A blur near the
        // right and bottom borders would otherwise mix in pixels that the preview never had, and
        // the bytes would differ.
        EXPECT_EQ(kernel(filtered.get(), crop.get(), FILTER_WHOLE_IMAGE, params, nullptr), 0);
        const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(shownDib));
        // The expected DIB takes the shown one's bit depth, since a byte comparison fails between
        // different formats.
        const int bits = header->biBitCount;
        GlobalUnlock(shownDib);
        HGLOBAL expected = CreatePackedDib(size.cx, size.cy, bits);
        EXPECT_EQ(DrawImageIntoDib(expected, POINT{0, 0}, size, clip, filtered.get(), nullptr), 0u);
        std::string bytes = DibBytes(expected);
        GlobalFree(expected);
        return bytes;
    }
    // Runs the command with the action inside its dialog; the action ends it.
    void RunCommand(UINT command, UINT templateId, std::function<void(CFilterDlg&, HWND)> action) {
        // The script must be set before the command is sent: the dialog is modal, so Command
        // returns after the action has closed it. That also lets the actions write to the test's
        // locals by reference, and the test read them once RunCommand is back.
        Script().ExpectDialog(templateId, [&](ModalRun& run) {
            auto* dialog = dynamic_cast<CFilterDlg*>(run.window);
            ASSERT_NE(dialog, nullptr);
            action(*dialog, run.handle);
        });
        Command(command);
        PumpFor(0);
    }
    std::string m_file;
};

// The dialog's kernel record after OK, read while the dialog object still lives.
template <typename Record> Record ParamsAfterOk(CFilterDlg& dialog, HWND handle) {
    // Sent, not posted, so OK has been handled in full before the record is read.
    SendMessage(handle, WM_COMMAND, IDOK, 0);
    // Some records hold pointers, such as the median's scratch, so the byte buffer is aligned for
    // them. Record must be trivially copyable and no larger than the buffer.
    alignas(8) uint8_t buffer[CFilterDlg::FILTER_PARAMS_BUFFER] = {};
    dialog.GetParams(buffer);
    Record record;
    std::memcpy(&record, buffer, sizeof record);
    return record;
}

// Takes three dialogs through OK and checks the units their records use, which differ from what
// the fields show.
TEST_F(FilterDialogsTest, EachDialogHandsItsKernelTheKernelsRecord) {
    MedianFilterParams median = {};
    RunCommand(ID_FILTER_MEDIAN, IDD_MEDIAN, [&](CFilterDlg& d, HWND h) {
        SetField(h, IDC_RADIUS_EDIT, "3");
        SetField(h, IDC_LEVEL_EDIT, "10");
        median = ParamsAfterOk<MedianFilterParams>(d, h);
        EXPECT_EQ(d.GetFilterFunction(), MedianFilter);
    });
    EXPECT_EQ(median.radiusX, 3);
    EXPECT_EQ(median.radiusY, 3);
    EXPECT_EQ(median.lowestLevel, 0);
    // The level field's 10 arrives as an upper bound: 255 - 10 = 245.
    EXPECT_EQ(median.highestLevel, 245);
    EXPECT_EQ(median.scratch, nullptr);
    // Checked before the next dialogs run, as their OK would add undo steps of its own.
    EXPECT_EQ(Doc()->m_undoStack.size(), 1u) << "OK filtered the document";

    UnsharpMaskParams unsharp = {};
    RunCommand(ID_FILTER_UNSHARP_MASK, IDD_UNSHARP_MASK, [&](CFilterDlg& d, HWND h) {
        EXPECT_EQ(FieldText(h, IDC_RADIUS_EDIT), "5.00");
        EXPECT_EQ(FieldText(h, IDC_AMOUNT_EDIT), "100");
        // The slider counts in hundredths, so position 1234 is radius 12.34. The LPARAM names the
        // control that moved.
        SendMessage(h, UM_PREVIEW_CHANGED, 1234,
                    reinterpret_cast<LPARAM>(GetDlgItem(h, IDC_RADIUS_SLIDER)));
        EXPECT_EQ(FieldText(h, IDC_RADIUS_EDIT), "12.34");
        SetField(h, IDC_AMOUNT_EDIT, "150");
        SetField(h, IDC_LEVEL_EDIT, "7");
        unsharp = ParamsAfterOk<UnsharpMaskParams>(d, h);
    });
    EXPECT_FLOAT_EQ(unsharp.radius, 12.34f);
    // The percentage becomes 16.16 fixed point: 150 % is 1.5 x 65536 = 98304.
    EXPECT_EQ(unsharp.amount, 150 * 65536 / 100);
    EXPECT_EQ(unsharp.threshold, 7);
    EXPECT_EQ(unsharp.blurred, nullptr);
    // The next dialog starts from what was confirmed.
    RunCommand(ID_FILTER_UNSHARP_MASK, IDD_UNSHARP_MASK, [&](CFilterDlg&, HWND h) {
        EXPECT_EQ(FieldText(h, IDC_RADIUS_EDIT), "12.34");
        EXPECT_EQ(FieldText(h, IDC_AMOUNT_EDIT), "150");
        SendMessage(h, WM_COMMAND, IDCANCEL, 0);
    });

    AddNoiseParams noise = {};
    RunCommand(ID_FILTER_ADD_NOISE, IDD_ADD_NOISE, [&](CFilterDlg& d, HWND h) {
        EXPECT_EQ(FieldText(h, IDC_NOISE_EDIT), "10");
        ClickButton(h, IDC_NOISE_MONOCHROME);
        noise = ParamsAfterOk<AddNoiseParams>(d, h);
    });
    EXPECT_EQ(noise.amount, 10);
    EXPECT_EQ(noise.reserved, 0);
    EXPECT_EQ(noise.monochrome, 1);
}

// The weight fields are numbered row by row over a 5 x 5 grid, so field 6 is row 1, column 1, the
// first of the inner nine, and field 12 is the centre.
TEST_F(FilterDialogsTest, TheCustomFilterPicksItsKernelByTheOuterRing) {
    ConvolutionParams params = {};
    ImageFilterFn kernel = nullptr;
    RunCommand(ID_FILTER_CONVOLUTION, IDD_CONVOLUTION, [&](CFilterDlg& d, HWND h) {
        // Entry 14 stands for weights that are not a chosen preset; the list goes back to it below
        // when a preset's weight is edited.
        EXPECT_EQ(SendDlgItemMessage(h, IDC_KERNEL_PRESETS, CB_GETCURSEL, 0, 0), 14);
        // The identity: only the centre weight of the inner nine.
        SetField(h, IDC_KERNEL_FIRST_WEIGHT + 6, "2000");
        // The field limits the typed 2000 to 999 at once, before OK.
        EXPECT_EQ(FieldText(h, IDC_KERNEL_FIRST_WEIGHT + 6), "999");
        SetField(h, IDC_KERNEL_FIRST_WEIGHT + 6, "");
        SetField(h, IDC_KERNEL_FIRST_WEIGHT + 7, "2");
        SetField(h, IDC_KERNEL_DIVISOR, "3");
        // The kernel is chosen from the fields as they stand, so it can be asked for before OK.
        kernel = d.GetFilterFunction();
        params = ParamsAfterOk<ConvolutionParams>(d, h);
    });
    // For the 3 x 3 kernel the inner nine are packed at the front of the record: field 7 becomes
    // weight 1, the centre field 12 becomes weight 4, and the emptied field 6 counts as 0. The
    // record's layout thus depends on the kernel, and the two must be used together.
    const int32_t inner[9] = {0, 2, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(kernel, ApplyConvolution3x3);
    EXPECT_EQ(std::memcmp(params.weights, inner, sizeof inner), 0);
    EXPECT_EQ(params.divisor, 3);

    RunCommand(ID_FILTER_CONVOLUTION, IDD_CONVOLUTION, [&](CFilterDlg& d, HWND h) {
        EXPECT_EQ(FieldText(h, IDC_KERNEL_FIRST_WEIGHT + 7), "2") << "remembered";
        // A preset replaces the record; one outer weight then needs the 5 x 5 kernel.
        SendDlgItemMessage(h, IDC_KERNEL_PRESETS, CB_SETCURSEL, 13, 0);
        // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand;
        // without it the fields would keep the old weights.
        SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_KERNEL_PRESETS, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(h, IDC_KERNEL_PRESETS)));
        EXPECT_EQ(FieldText(h, IDC_KERNEL_DIVISOR), "16");
        SetField(h, IDC_KERNEL_FIRST_WEIGHT + 24, "-1");
        EXPECT_EQ(SendDlgItemMessage(h, IDC_KERNEL_PRESETS, CB_GETCURSEL, 0, 0), 14);
        kernel = d.GetFilterFunction();
        params = ParamsAfterOk<ConvolutionParams>(d, h);
    });
    EXPECT_EQ(kernel, ApplyConvolution5x5);
    // With the 5 x 5 kernel the weights keep their grid positions: the centre is 12 and the last
    // corner 24.
    EXPECT_EQ(params.weights[12], 4);
    EXPECT_EQ(params.weights[24], -1);
    EXPECT_EQ(params.divisor, 16);
}

TEST_F(FilterDialogsTest, AWeightsFileThatCannotBeWrittenIsReportedByName) {
    // A folder no one may make files in, not even the superuser.
    const std::string path = "/proc/self/weights.ckr";
    RunCommand(ID_FILTER_CONVOLUTION, IDD_CONVOLUTION, [&](CFilterDlg&, HWND h) {
        // Both expectations are set before the click, in the order they come up, because saving
        // runs the file dialog and the message box inside ClickButton.
        Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
            auto* dialog = dynamic_cast<CFileDialog*>(run.window);
            ASSERT_NE(dialog, nullptr);
            dialog->SetFileNameBoxText(path.c_str());
            dialog->PressOK();
        });
        Script().ExpectMessageBox(IDOK);
        ClickButton(h, IDC_KERNEL_SAVE);
        SendMessage(h, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(Script().messageBoxTexts[0],
              "The filter's weights could not be saved to this file:\n" + path);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// These effects share one dialog template, so title, range and kernel must come from the command.
// Their record is a single int32_t.
TEST_F(FilterDialogsTest, TheOneValueEffectsFollowTheirCommand) {
    RunCommand(ID_FILTER_MOSAIC, IDD_RANDOM_EFFECT, [&](CFilterDlg& d, HWND h) {
        EXPECT_EQ(WindowText(h), "Mosaic");
        EXPECT_EQ(FieldText(h, IDC_RADIUS_EDIT), "2");
        EXPECT_EQ(static_cast<CNumericEditCtrl*>(CWnd::FromHandle(GetDlgItem(h, IDC_RADIUS_EDIT)))
                      ->m_maximum,
                  64u);
        EXPECT_EQ(d.GetFilterFunction(), ApplyMosaic);
        SetField(h, IDC_RADIUS_EDIT, "5");
        EXPECT_EQ(ParamsAfterOk<int32_t>(d, h), 5);
    });
    RunCommand(ID_FILTER_MOSAIC, IDD_RANDOM_EFFECT, [&](CFilterDlg&, HWND h) {
        EXPECT_EQ(FieldText(h, IDC_RADIUS_EDIT), "5");
        SendMessage(h, WM_COMMAND, IDCANCEL, 0);
    });
    RunCommand(ID_FILTER_SOLARIZE, IDD_RANDOM_EFFECT, [&](CFilterDlg& d, HWND h) {
        EXPECT_EQ(WindowText(h), "Solarize");
        EXPECT_EQ(d.GetFilterFunction(), Solarize);
        SendMessage(h, WM_COMMAND, IDCANCEL, 0);
    });
}

TEST_F(FilterDialogsTest, ThePreviewShowsTheKernelOnTheVisiblePartAndTheImageWhileHeld) {
    RunCommand(ID_FILTER_GAUSSIAN_BLUR, IDD_GAUSSIAN_BLUR, [&](CFilterDlg& d, HWND h) {
        CFilterPreviewCtrl& preview = d.PreviewControl();
        HGLOBAL dib = preview.GetPreviewDib();
        ASSERT_NE(dib, nullptr);
        const SIZE size = DibSize(dib);
        EXPECT_LT(size.cx, 400) << "only the visible part";
        const GaussianBlurParams radius5 = {5.0f};
        // Nothing has been typed yet, so this also fixes the radius the dialog opens with, 5.
        EXPECT_EQ(DibBytes(dib), KernelOnCrop(dib, GaussianBlur, &radius5));
        // What the control paints is the picture, not a placeholder.
        const QImage painted = WidgetFromWindow(preview.m_hWnd)->grab().toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                colours.insert(painted.pixel(x, y));
        EXPECT_GT(colours.size(), 100u);

        // A filter that fails leaves the picture as it was.
        const std::string filtered = DibBytes(dib);
        // Still a finite float, but a radius no blur can carry out. It goes straight to the
        // control, so the dialog's own radius stays as it was.
        const GaussianBlurParams hopeless = {3.0e38f};
        preview.ComputeFilteredPreview(GaussianBlur, &hopeless);
        EXPECT_EQ(DibBytes(preview.GetPreviewDib()), filtered);

        // Held down, the control shows the image itself; released, the filtered view again.
        SendMessage(preview.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
        const std::string plain = DibBytes(preview.GetPreviewDib());
        // Shows that the two pictures differ; otherwise the comparisons with either one below
        // would prove nothing.
        EXPECT_NE(plain, filtered);
        SendMessage(preview.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
        EXPECT_EQ(DibBytes(preview.GetPreviewDib()), filtered);

        // A new radius filters again; the preview box off shows the image without filtering.
        SetField(h, IDC_RADIUS_EDIT, "2");
        const GaussianBlurParams radius2 = {2.0f};
        EXPECT_EQ(DibBytes(preview.GetPreviewDib()),
                  KernelOnCrop(preview.GetPreviewDib(), GaussianBlur, &radius2));
        ClickButton(h, IDC_LIVE_PREVIEW);
        EXPECT_EQ(DibBytes(preview.GetPreviewDib()), plain);
        SetField(h, IDC_RADIUS_EDIT, "3");
        EXPECT_EQ(DibBytes(preview.GetPreviewDib()), plain) << "no filtering while off";
        SendMessage(h, WM_COMMAND, IDCANCEL, 0);
    });
    // The dialog ended with Cancel, so none of the previews may have touched the document.
    EXPECT_TRUE(Doc()->m_undoStack.empty());
}

} // namespace filter_dialogs_test
} // namespace
