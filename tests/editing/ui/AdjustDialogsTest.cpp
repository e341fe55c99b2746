// The adjustment dialogs filled through their edits and sliders and closed: the records they
// hand out, in the form their kernels read.
#include "editing/ui/AdjustDialogs.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "editing/ui/DialogMakers.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include "tests/support/WidgetAccess.h"

#include <QImage>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace {
namespace adjust_dialogs_test {

// Runs adjustment dialogs modally under a script, works their controls as a user would, and
// compares the parameter record left behind with the exact numbers expected. A test attaches an
// image where the case needs one and hands RunDialog an action to perform while the dialog is up;
// the action ends by pressing OK or Cancel. The helpers send the messages that the controls would
// send, so converting, clamping and enabling are left to the dialog's own handlers. Some settings
// outlive a dialog object, so several tests build a second dialog to see what the first one left.
void SetField(HWND dialog, UINT id, const char* text) {
    HWND edit = GetDlgItem(dialog, static_cast<int>(id));
    // A fatal assertion leaves only this helper: the calling test goes on with its next step. The
    // id in the message tells which control was absent.
    ASSERT_NE(edit, nullptr) << id;
    SetWindowText(edit, text);
}

// Reads the text as displayed, so checks made with it cover the dialog's formatting and rounding
// too, such as 5.50 for a gamma slider at 75.
std::string FieldText(HWND dialog, UINT id) {
    return WindowText(GetDlgItem(dialog, static_cast<int>(id)));
}

// CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE that a
// user's choice would cause is sent by hand. Without it the list would show the new row while the
// dialog went on editing the old one.
void SelectRow(HWND dialog, UINT id, int row) {
    HWND list = GetDlgItem(dialog, static_cast<int>(id));
    SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// A slider drag as the slider reports it: the value, then the settled change.
void DragSlider(HWND dialog, UINT sliderId, int value) {
    HWND slider = GetDlgItem(dialog, static_cast<int>(sliderId));
    ASSERT_NE(slider, nullptr) << sliderId;
    // Both messages go to the dialog, with the slider's handle in LPARAM to say which one moved.
    // The helper does not move the thumb itself, so a change in the edit beside it comes from the
    // dialog's handler.
    SendMessage(dialog, UM_PREVIEW_CHANGED, static_cast<WPARAM>(value),
                reinterpret_cast<LPARAM>(slider));
    SendMessage(dialog, UM_SLIDER_CHANGED, 0, reinterpret_cast<LPARAM>(slider));
}

// Builds an 8 by 8 image. Format and depth are set before Create, which is given nothing but the
// size.
ImagePtr MakeImage(int format, int bits) {
    ImagePtr image(CreateRasterImage(0));
    image->pixelFormat = format;
    image->bitsPerChannel = bits;
    if (format == PIXEL_PALETTE) {
        RGBQUAD grey[256];
        for (int i = 0; i < 256; ++i)
            grey[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        image->SetPalette(grey, 256);
    }
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed Create is
    // recorded here and the image is still returned.
    EXPECT_EQ(image->Create(8, 8), 1);
    return image;
}

// Runs the dialog with the action inside its loop and returns its result.
INT_PTR RunDialog(CAdjustImageDlg& dialog, UINT templateId, std::function<void(HWND)> action) {
    // The expectation has to be queued before DoModal, which blocks until the dialog closes. That
    // blocking is also what makes capturing the local action by reference sound.
    Script().ExpectDialog(templateId, [&](ModalRun& run) { action(run.handle); });
    return dialog.DoModal();
}

// The message is sent, not posted, so the OK handler has finished when this returns, along with
// any message box it raised. Such a box must therefore be scripted before the call.
void PressOk(HWND dialog) {
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
}

// Cancel ends the dialog but does not by itself roll the record back: an edit already stored stays
// in m_params, as ABatchCopyRestoresACancelledDialog shows for brightness.
void PressCancel(HWND dialog) {
    SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
}

class AdjustDialogsTest : public FrameworkTest {
protected:
    // The preview setting is shared between dialogs and outlives them, so it is put back to off
    // for each test. Otherwise the test that leaves it at 1 would change the starting point of
    // those after it.
    void SetUp() override {
        FrameworkTest::SetUp();
        SetSharedPreviewSetting(0);
    }
};

// Checks the lookup from command to dialog, the size of each record and that opening and
// confirming a dialog changes nothing. A conversion to display units and back that lost a step
// would show up here as a changed byte.
TEST_F(AdjustDialogsTest, EveryAdjustmentCommandHasItsDialogOnItsTemplate) {
    struct Case {
        UINT command;
        UINT templateId;
        // Size in bytes of the whole record. The channel mixer's 80, for example, is four rows of
        // five 32-bit values.
        int32_t recordSize;
    };
    const Case cases[] = {
        {ID_ADJUST_LEVELS, IDD_LEVELS, 100},
        {ID_ADJUST_COLOR_BALANCE, IDD_COLOR_BALANCE, 40},
        {ID_ADJUST_BRIGHTNESS_CONTRAST, IDD_BRIGHTNESS_CONTRAST, 12},
        {ID_ADJUST_HUE_SATURATION, IDD_HUE_SATURATION, 140},
        {ID_ADJUST_COLORIZE, IDD_COLORIZE, 20},
        {ID_ADJUST_CHANNEL_MIXER, IDD_CHANNEL_MIXER, 80},
        {ID_ADJUST_THRESHOLD, IDD_THRESHOLD, 4},
        {ID_ADJUST_EQUALIZE, IDD_EQUALIZE, 4},
        {ID_ADJUST_POSTERIZE, IDD_POSTERIZE, 4},
    };
    // The dialogs are given the raw pointer, so this owner is declared outside the loop and
    // outlives each of them.
    auto image = MakeImage(PIXEL_RGB, 8);
    for (const Case& c : cases) {
        AdjustDialogMaker maker = GetAdjustDialogMaker(c.command);
        // Fatal, because the maker is called on the next line.
        ASSERT_NE(maker, nullptr) << c.command;
        std::unique_ptr<CAdjustImageDlg> dialog(maker(nullptr, nullptr));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->GetParamsSize(), c.recordSize) << c.command;
        dialog->SetImage(image.get());
        // The copy is taken after SetImage, so the comparison covers only what the dialog's run
        // does to the record.
        const std::vector<uint8_t> before(static_cast<uint8_t*>(dialog->GetParams()),
                                          static_cast<uint8_t*>(dialog->GetParams()) +
                                              dialog->GetParamsSize());
        // Closed at once, every dialog hands its record back as it was.
        EXPECT_EQ(RunDialog(*dialog, c.templateId, PressOk), IDOK) << c.command;
        EXPECT_EQ(std::memcmp(before.data(), dialog->GetParams(), before.size()), 0) << c.command;
    }
    // A null maker is the answer for a command that has no dialog to show.
    EXPECT_EQ(GetAdjustDialogMaker(ID_ADJUST_INVERT), nullptr);
}

// The number of distinct colours in a control's part of the dialog's picture.
int ColoursIn(HWND dialog, UINT id) {
    // Rendering the whole dialog and cutting out the control's rectangle shows what really appears
    // at that place. The conversion to RGB32 gives the pixels one form, so that equal colours
    // compare equal.
    const QImage picture =
        WidgetFromWindow(dialog)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    RECT r;
    GetWindowRect(GetDlgItem(dialog, static_cast<int>(id)), &r);
    POINT corner = {r.left, r.top};
    // GetWindowRect answers in screen coordinates while the picture starts at the dialog's client
    // corner, hence the conversion. Width and height are still taken from the unconverted
    // rectangle.
    ScreenToClient(dialog, &corner);
    std::set<QRgb> colours;
    for (int y = corner.y; y < corner.y + (r.bottom - r.top); ++y)
        for (int x = corner.x; x < corner.x + (r.right - r.left); ++x)
            if (picture.valid(x, y))
                colours.insert(picture.pixel(x, y));
    return static_cast<int>(colours.size());
}

// A control that painted nothing would leave a flat background, which counts as one colour, so
// anything above 1 means that something was drawn there.
TEST_F(AdjustDialogsTest, TheSliderOfADialogIsDrawnBesideItsEdit) {
    CBrightnessContrastDlg dialog;
    RunDialog(dialog, IDD_BRIGHTNESS_CONTRAST, [](HWND handle) {
        EXPECT_GT(ColoursIn(handle, IDC_BRIGHTNESS_SLIDER), 1) << "the scale and the thumb";
        EXPECT_EQ(FieldText(handle, IDC_BRIGHTNESS_EDIT), "0");
        PressCancel(handle);
    });
}

// The edits show percentages, while the records hold fixed-point factors in which 65536 stands for
// 100 %. Each block fills one dialog and compares whole rows, so a value written into the wrong
// column fails as well.
TEST_F(AdjustDialogsTest, RecordsLeaveInTheKernelsForm) {
    auto rgb = MakeImage(PIXEL_RGB, 8);
    {
        CChannelMixerDlg dialog;
        dialog.SetImage(rgb.get());
        ASSERT_EQ(RunDialog(dialog, IDD_CHANNEL_MIXER,
                            [](HWND h) {
                                EXPECT_EQ(FieldText(h, IDC_MIX_RED_EDIT), "100") << "in percent";
                                SetField(h, IDC_MIX_RED_EDIT, "50");
                                DragSlider(h, IDC_MIX_GREEN_SLIDER, -25);
                                EXPECT_EQ(FieldText(h, IDC_MIX_GREEN_EDIT), "-25");
                                SetField(h, IDC_MIX_OFFSET_EDIT, "100");
                                // Switching the row must keep the edits made so far in row 0 and
                                // load row 2, whose own identity value is the 100 in the blue
                                // edit.
                                SelectRow(h, IDC_CHANNEL_LIST, 2);
                                EXPECT_EQ(FieldText(h, IDC_MIX_BLUE_EDIT), "100");
                                SetField(h, IDC_MIX_RED_EDIT, "-3");
                                PressOk(h);
                            }),
                  IDOK);
        // 50 % is 65536 / 2 = 32768 and -25 % is -16384. The offset of 100 lands in the last
        // column as 65536.
        const int32_t red[5] = {32768, -16384, 0, 0, 65536};
        // -3 * 65536 / 100 is -1966.08, so -1966 is expected. Adding 50 before a truncating
        // division, which works for positive values, would give -1965 here.
        const int32_t blue[5] = {-1966, 0, 65536, 0, 0}; // -3 % rounds half away from zero
        // Row 1 was never selected, so it must still be the identity.
        const int32_t green[5] = {0, 65536, 0, 0, 0};
        EXPECT_EQ(std::memcmp(dialog.m_params.rows[0], red, sizeof red), 0);
        EXPECT_EQ(std::memcmp(dialog.m_params.rows[1], green, sizeof green), 0);
        EXPECT_EQ(std::memcmp(dialog.m_params.rows[2], blue, sizeof blue), 0);
        // Shown again, the dialog starts from what was confirmed.
        RunDialog(dialog, IDD_CHANNEL_MIXER, [](HWND h) {
            EXPECT_EQ(FieldText(h, IDC_MIX_RED_EDIT), "50");
            EXPECT_EQ(FieldText(h, IDC_MIX_OFFSET_EDIT), "100");
            PressCancel(h);
        });
        EXPECT_EQ(std::memcmp(dialog.m_params.rows[0], red, sizeof red), 0) << "cancelled";
    }
    {
        CHueSaturationDlg dialog;
        dialog.SetImage(rgb.get());
        ASSERT_EQ(RunDialog(dialog, IDD_HUE_SATURATION,
                            [](HWND h) {
                                SetField(h, IDC_HUE_EDIT, "30");
                                SetField(h, IDC_SATURATION_EDIT, "-40");
                                SetField(h, IDC_LIGHTNESS_EDIT, "20");
                                // Each range has its own values: after the switch hue reads 0
                                // again, and the 30 typed before must stay with range 0.
                                SelectRow(h, IDC_CHANNEL_LIST, 4);
                                EXPECT_EQ(FieldText(h, IDC_HUE_EDIT), "0");
                                DragSlider(h, IDC_SATURATION_SLIDER, 100);
                                PressOk(h);
                            }),
                  IDOK);
        // Saturation and lightness are each stored as a factor without sign and a target, the sign
        // being carried by the target: 0 for a cut, 255 for a raise. So -40 becomes (2621440 + 50)
        // / 100 = 26214 with target 0, and +20 becomes 13107 with target 255.
        const HueSaturationRange all = {30, (40 * 65536 + 50) / 100, 0, (20 * 65536 + 50) / 100,
                                        255};
        const HueSaturationRange cyans = {0, 65536, 255, 0, 255};
        // An unused range has zero factors but still aims at 255, so its bytes are not all zero.
        const HueSaturationRange untouched = {0, 0, 255, 0, 255};
        EXPECT_EQ(std::memcmp(&dialog.m_params.ranges[0], &all, sizeof all), 0);
        EXPECT_EQ(std::memcmp(&dialog.m_params.ranges[4], &cyans, sizeof cyans), 0);
        EXPECT_EQ(std::memcmp(&dialog.m_params.ranges[1], &untouched, sizeof untouched), 0);
        // A cut confirmed once reads back as a cut, and turning it into a raise aims at 255.
        RunDialog(dialog, IDD_HUE_SATURATION, [](HWND h) {
            EXPECT_EQ(FieldText(h, IDC_SATURATION_EDIT), "-40");
            SetField(h, IDC_SATURATION_EDIT, "10");
            PressOk(h);
        });
        // 10 % gives (655360 + 50) / 100 = 6554. The target has to change together with the
        // factor, or the raise would be applied as a cut.
        EXPECT_EQ(dialog.m_params.ranges[0].saturationFactor, (10 * 65536 + 50) / 100);
        EXPECT_EQ(dialog.m_params.ranges[0].saturationTarget, 255);
    }
    {
        CColorizeDlg dialog;
        // The record holds 0..255 and the edit shows percent: 128 * 100 / 255 is about 50.2,
        // displayed as 50, and a typed 100 is stored as 255.
        EXPECT_EQ(dialog.m_params.saturation, 128) << "never shown: already the kernel's 0..255";
        ASSERT_EQ(RunDialog(dialog, IDD_COLORIZE,
                            [](HWND h) {
                                EXPECT_EQ(FieldText(h, IDC_SATURATION_EDIT), "50");
                                SetField(h, IDC_HUE_EDIT, "200");
                                SetField(h, IDC_SATURATION_EDIT, "100");
                                PressOk(h);
                            }),
                  IDOK);
        const ColorizeParams expected = {200, 0, 255, 0, 0};
        EXPECT_EQ(std::memcmp(&dialog.m_params, &expected, sizeof expected), 0);
    }
}

// One set of three axis edits serves several tonal ranges, and the range buttons choose which of
// them the edits show.
TEST_F(AdjustDialogsTest, ColourBalanceEditsTheChosenRangeAndRemembersPreserveLuminosity) {
    auto rgb = MakeImage(PIXEL_RGB, 8);
    {
        CColorBalanceDlg dialog;
        dialog.SetImage(rgb.get());
        EXPECT_EQ(dialog.m_params.preserveLuminosity, 0);
        RunDialog(dialog, IDD_COLOR_BALANCE, [](HWND h) {
            SetField(h, IDC_BALANCE_AXIS0_EDIT, "-30");
            ClickButton(h, IDC_BALANCE_HIGHLIGHTS);
            EXPECT_EQ(FieldText(h, IDC_BALANCE_AXIS0_EDIT), "0");
            SetField(h, IDC_BALANCE_AXIS1_EDIT, "40");
            SetField(h, IDC_BALANCE_AXIS2_EDIT, "250"); // stored clamped to the edit's range
            ClickButton(h, IDC_BALANCE_PRESERVE);
            // Queued before PressOk, because the box opens and is answered inside that call.
            Script().ExpectMessageBox(IDOK);
            PressOk(h); // the text itself is out of range: OK corrects it and stays
            EXPECT_EQ(FieldText(h, IDC_BALANCE_AXIS2_EDIT), "100");
            PressOk(h);
        });
        // The first index is the axis and the second the range. The -30 was typed before any range
        // button was clicked, so the dialog starts on range 1; highlights are range 2.
        EXPECT_EQ(dialog.m_params.amount[0][1], -30);
        EXPECT_EQ(dialog.m_params.amount[1][2], 40);
        EXPECT_EQ(dialog.m_params.amount[2][2], 100);
        EXPECT_EQ(dialog.m_params.preserveLuminosity, 1);
    }
    // Built after the first dialog was confirmed and never shown: the constructor alone has to
    // pick up the remembered flag.
    CColorBalanceDlg next;
    EXPECT_EQ(next.m_params.preserveLuminosity, 1) << "remembered after OK";
}

// Limits come from the depth of the attached image, with a fallback when there is none. Typing too
// high a value is allowed; the first OK reports and corrects it, and the second one closes the
// dialog.
TEST_F(AdjustDialogsTest, RangesFollowTheImage) {
    struct Case {
        const char* name;
        int format; // -1: no image
        int bits;
        UINT templateId;
        UINT edit;
        const char* tooHigh;
        const char* clamped;
    };
    const Case cases[] = {
        {"threshold without image", -1, 8, IDD_THRESHOLD, IDC_LEVEL_EDIT, "300", "255"},
        {"threshold at 16 bits", PIXEL_GREY, 16, IDD_THRESHOLD, IDC_LEVEL_EDIT, "70000", "65535"},
        {"posterize without image", -1, 8, IDD_POSTERIZE, IDC_POSTERIZE_LEVELS, "300", "256"},
        {"posterize at 16 bits", PIXEL_RGB, 16, IDD_POSTERIZE, IDC_POSTERIZE_LEVELS, "70000",
         "65535"},
        {"levels at 16 bits", PIXEL_RGB, 16, IDD_LEVELS, IDC_OUTPUT_HIGH, "70000", "65535"},
    };
    for (const Case& c : cases) {
        // Stays empty for format -1, so SetImage receives a null pointer and the dialog must use
        // its 8-bit limits.
        ImagePtr image;
        if (c.format >= 0)
            image = MakeImage(c.format, c.bits);
        std::unique_ptr<CAdjustImageDlg> dialog;
        if (c.templateId == IDD_THRESHOLD)
            dialog = std::make_unique<CThresholdDlg>();
        else if (c.templateId == IDD_POSTERIZE)
            dialog = std::make_unique<CPosterizeDlg>();
        else
            dialog = std::make_unique<CLevelsDlg>(nullptr);
        dialog->SetImage(image.get());
        int32_t stored = -1;
        RunDialog(*dialog, c.templateId, [&](HWND h) {
            if (c.templateId == IDD_THRESHOLD) {
                // The threshold starts at 128 in both cases, with no image and at 16 bits: the
                // depth raises the limit, not the starting value.
                EXPECT_EQ(FieldText(h, c.edit), "128") << c.name;
            }
            SetField(h, c.edit, c.tooHigh);
            EXPECT_EQ(FieldText(h, c.edit), c.tooHigh) << "typing is not corrected at once";
            Script().ExpectMessageBox(IDOK);
            PressOk(h); // out of range: the message, the corrected value, the dialog stays
            EXPECT_EQ(FieldText(h, c.edit), c.clamped) << c.name;
            PressOk(h);
        });
        // Threshold and posterize records are a single 32-bit value and can be read directly. The
        // levels record is larger, so the field that was edited is picked out by name.
        stored = c.templateId == IDD_LEVELS
                     ? static_cast<CLevelsDlg*>(dialog.get())->m_params.curves[0].outputHigh
                     : *static_cast<int32_t*>(dialog->GetParams());
        EXPECT_EQ(std::to_string(stored), c.clamped) << c.name;
    }
}

// Input low and input high limit one another so that they stay at least 2 apart, and the gamma
// slider's 0..100 covers 0.10 to 9.99 with 1.00 in the middle.
TEST_F(AdjustDialogsTest, LevelsKeepTheirGapAndMapTheGammaSlider) {
    auto rgb = MakeImage(PIXEL_RGB, 8);
    CLevelsDlg dialog(nullptr);
    dialog.SetImage(rgb.get());
    RunDialog(dialog, IDD_LEVELS, [&](HWND h) {
        CWnd* low = CWnd::FromHandle(GetDlgItem(h, IDC_INPUT_LOW));
        auto* lowEdit = static_cast<CNumericEditCtrl*>(low);
        EXPECT_EQ(FieldText(h, IDC_INPUT_HIGH), "255");
        SetField(h, IDC_INPUT_HIGH, "10");
        // The limit follows the other edit at once: 10 - 2 = 8.
        EXPECT_EQ(lowEdit->m_maximum, 8u) << "input low limited to 0..8";
        SetField(h, IDC_INPUT_LOW, "4");
        auto* highEdit =
            static_cast<CNumericEditCtrl*>(CWnd::FromHandle(GetDlgItem(h, IDC_INPUT_HIGH)));
        // The same rule from the other side: 4 + 2 = 6.
        EXPECT_EQ(highEdit->m_minimum, 6u);
        struct Gamma {
            int position;
            const char* shown;
        };
        // The expected values lie on two straight pieces that meet at 50. Position 25 gives 0.1 +
        // 0.9 / 2 = 0.55, and 75 gives 1 + 8.99 / 2 = 5.495, shown as 5.50.
        for (const Gamma& g : {Gamma{100, "9.99"}, Gamma{0, "0.10"}, Gamma{50, "1.00"},
                               Gamma{25, "0.55"}, Gamma{75, "5.50"}}) {
            DragSlider(h, IDC_GAMMA_SLIDER, g.position);
            EXPECT_EQ(FieldText(h, IDC_GAMMA_EDIT), g.shown) << g.position;
        }
        SetField(h, IDC_GAMMA_EDIT, "1.0");
        auto* slider =
            static_cast<CSliderBarCtrl*>(CWnd::FromHandle(GetDlgItem(h, IDC_GAMMA_SLIDER)));
        // The link works in both directions: a gamma typed into the edit places the slider, and
        // 1.0 is its middle.
        EXPECT_EQ(slider->GetPos(), 50);
        // Another channel shows its own row, with its own gap.
        SelectRow(h, IDC_CHANNEL_LIST, 2);
        EXPECT_EQ(FieldText(h, IDC_INPUT_HIGH), "255");
        // Row 2 still has its high input at 255, so the limit is recomputed as 253. Keeping the 8
        // from row 0 would block valid input for this channel.
        EXPECT_EQ(lowEdit->m_maximum, 253u);
        PressOk(h);
    });
    EXPECT_EQ(dialog.m_params.curves[0].inputLow, 4);
    EXPECT_EQ(dialog.m_params.curves[0].inputHigh, 10);
    EXPECT_FLOAT_EQ(dialog.m_params.curves[0].gamma, 1.0f);
    EXPECT_EQ(dialog.m_params.curves[2].inputHigh, 255);
    EXPECT_EQ(CLevelsDlg::PositionOfGamma(0.1f), 0);
    EXPECT_EQ(CLevelsDlg::PositionOfGamma(9.99f), 100);
}

// With a grey image the mixer has no channel to offer: the list is empty and the edit disabled.
// The slider message is sent all the same, and the dialog must not let it reach a row.
TEST_F(AdjustDialogsTest, AMixerOnAGreyImageKeepsTheIdentity) {
    auto grey = MakeImage(PIXEL_GREY, 8);
    CChannelMixerDlg dialog;
    dialog.SetImage(grey.get());
    RunDialog(dialog, IDD_CHANNEL_MIXER, [](HWND h) {
        EXPECT_EQ(SendDlgItemMessage(h, IDC_CHANNEL_LIST, CB_GETCOUNT, 0, 0), 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_MIX_RED_EDIT)));
        DragSlider(h, IDC_MIX_RED_SLIDER, 150);
        PressOk(h);
    });
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(dialog.m_params.rows[row][column], row == column ? 65536 : 0);
}

// The choice in the dialog and the mode in the record run opposite ways: choice 1, each channel,
// is mode 0, and choice 0, luminance, is mode 1. Code that reads the record must get the mode.
TEST_F(AdjustDialogsTest, EqualisationKeepsTheKernelsModeForEveryReader) {
    {
        CEqualizeDlg dialog;
        EXPECT_EQ(dialog.m_choice, 1) << "each channel at first";
        EXPECT_EQ(*static_cast<int32_t*>(dialog.GetParams()), 0);
        RunDialog(dialog, IDD_EQUALIZE, [](HWND h) {
            EXPECT_EQ(IsDlgButtonChecked(h, IDC_EQUALIZE_CHANNELS), BST_CHECKED);
            ClickButton(h, IDC_EQUALIZE_LUMINANCE);
            PressOk(h);
        });
        EXPECT_EQ(*static_cast<int32_t*>(dialog.GetParams()), 1) << "luminance";
    }
    // A new dialog starts from the confirmed choice, with both numbers already in step before it
    // is shown.
    CEqualizeDlg next;
    EXPECT_EQ(next.m_choice, 0);
    EXPECT_EQ(next.m_mode, 1);
}

// Edits go straight into the dialog's record, and Cancel leaves them there. A caller that wants
// the old values must copy the record before the run and give it back through SetParams
// afterwards.
TEST_F(AdjustDialogsTest, ABatchCopyRestoresACancelledDialog) {
    CBrightnessContrastDlg dialog;
    dialog.SetPreviewAvailable(0);
    dialog.m_params.brightness = 12;
    std::vector<uint8_t> saved(static_cast<size_t>(dialog.GetParamsSize()));
    std::memcpy(saved.data(), dialog.GetParams(), saved.size());
    EXPECT_EQ(RunDialog(dialog, IDD_BRIGHTNESS_CONTRAST,
                        [](HWND h) {
                            // With no preview available the switch is hidden.
                            EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, IDC_LIVE_PREVIEW)));
                            SetField(h, IDC_BRIGHTNESS_EDIT, "-70");
                            PressCancel(h);
                        }),
              IDCANCEL);
    EXPECT_EQ(dialog.m_params.brightness, -70) << "the dialog's own record took the edit";
    dialog.SetParams(saved.data(), static_cast<int32_t>(saved.size()));
    EXPECT_EQ(dialog.m_params.brightness, 12);
}

// A new dialog reads the shared setting in its constructor, so unnamed dialogs that are never
// shown are enough to look at it.
TEST_F(AdjustDialogsTest, ThePreviewSwitchCarriesOverToTheNextDialogOfEitherFamily) {
    EXPECT_EQ(CThresholdDlg().m_preview, 0) << "off when the program starts";
    CThresholdDlg first;
    RunDialog(first, IDD_THRESHOLD, [](HWND h) {
        ClickButton(h, IDC_LIVE_PREVIEW);
        PressCancel(h);
    });
    EXPECT_EQ(CPosterizeDlg().m_preview, 0) << "only OK writes the setting";
    CThresholdDlg second;
    RunDialog(second, IDD_THRESHOLD, [](HWND h) {
        // This click turns the switch on only because the cancelled run left the setting off. Had
        // Cancel stored it, the dialog would have opened checked and the click would have cleared
        // it.
        ClickButton(h, IDC_LIVE_PREVIEW);
        PressOk(h);
    });
    EXPECT_EQ(CPosterizeDlg().m_preview, 1);
    CPosterizeDlg third;
    RunDialog(third, IDD_POSTERIZE, [](HWND h) {
        EXPECT_EQ(IsDlgButtonChecked(h, IDC_LIVE_PREVIEW), BST_CHECKED);
        PressCancel(h);
    });
}

} // namespace adjust_dialogs_test
} // namespace
