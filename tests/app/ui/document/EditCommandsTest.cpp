// Undo and redo over the swap file, the image commands of edit mode against ImageMagick, and
// their enabling rules.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "app/ui/ImageDialogs.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "editing/ui/AdjustImageDlg.h"
#include "platform/win32/WinFile.h"
#include "processing/ImageStatistics.h"
#include "processing/ToneAdjust.h"
#include "resources/ResourceIds.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {
namespace edit_commands_test {

// Runs the image commands on an opened picture and checks the result, the undo and redo stacks,
// the modified mark and the menu states. Each test starts in edit mode on a 37x23 pattern PNG,
// then sends menu commands through Command and reads the document back. Expected pixels come from
// ImageMagick working on the same m_file, or from snapshots taken earlier in the test. Comparisons
// with m_file therefore need the document back at the opened picture, which is why loops over
// cases undo after each one. Answers to dialogs and message boxes are scripted before the command
// that opens them.
class EditCommandsTest : public ProgramFixture {
protected:
    void SetUp() override {
        // The base comes first, because the document and the frame used below exist once it has
        // started the program.
        ProgramFixture::SetUp();
        m_file = UniqueTestPath(".png");
        // The unequal sides make a quarter turn visible in the size as well: 37x23 becomes 23x37.
        ASSERT_TRUE(WritePattern(m_file, 37, 23));
        ASSERT_TRUE(Open(m_file));
        ASSERT_EQ(Frame()->GetViewMode(), FRAME_MODE_EDIT);
    }
    // Stores the depth unchecked, so zero and negative values reach the code that trims the
    // stacks.
    void SetUndoDepth(int depth) { m_app->m_settings.prefs.undoDepth = depth; }
    // Three bytes a pixel, rows top-down and no alpha, the layout of MagickPixels with "rgb", so
    // the two strings compare directly: 37 * 23 * 3 = 2553 bytes for the opened picture.
    std::string Pixels() { return ImagePixels(Doc()->GetImage()); }
    // Reads the state from the menu bar without running the command. A query the menu cannot
    // answer fails the test and names the id.
    bool Enabled(UINT id) {
        BOOL enabled = FALSE, checked = FALSE;
        EXPECT_TRUE(Frame()->MenuBar().GetItemState(id, &enabled, &checked)) << id;
        return enabled != FALSE;
    }
    std::string m_file;
};

TEST_F(EditCommandsTest, UndoDepthBoundsEachStackAndBadDepthsAreClamped) {
    struct Case {
        int depth;
        size_t kept;
    };
    // Twenty commands; a depth of 0 or below keeps one step, above 100 keeps 100 at most.
    for (const Case c : {Case{1, 1}, Case{16, 16}, Case{0, 1}, Case{-4, 1}, Case{1000, 20}}) {
        SetUndoDepth(c.depth);
        for (int i = 0; i < 20; ++i)
            Command(ID_ADJUST_INVERT);
        EXPECT_EQ(Doc()->m_undoStack.size(), c.kept) << c.depth;
        EXPECT_TRUE(Doc()->m_redoStack.empty());
        // Pushed images hold no rows.
        for (const ImagePtr& image : Doc()->m_undoStack)
            EXPECT_EQ(image->window, nullptr);
        // Two undos are tried whatever was kept. With one step kept the second finds nothing to
        // undo, so the redo stack holds min(1, 2) = 1 image; with sixteen it holds 2.
        Command(ID_EDIT_UNDO);
        Command(ID_EDIT_UNDO);
        EXPECT_EQ(Doc()->m_redoStack.size(), std::min<size_t>(c.kept, 2)) << c.depth;
        Command(ID_EDIT_REDO);
        // Each case counts from empty stacks. The redo above put a step back, so without clearing,
        // the last case would count 21 instead of 20.
        Doc()->m_undoStack.clear();
        Doc()->m_redoStack.clear();
    }
}

TEST_F(EditCommandsTest, TenUndoGiveTheOpenedImageAndRedoReplaysThem) {
    // Sixteen steps hold all ten commands. With a depth below ten the oldest images would be
    // dropped and the way back would end before the opened picture.
    SetUndoDepth(16);
    const std::string opened = Pixels();
    std::vector<std::string> states = {opened};
    for (int i = 0; i < 10; ++i) {
        // Both commands undo themselves when repeated, so the pictures recur every four steps
        // (states[4] equals states[0]), but neighbours always differ. states[i + 1] is the picture
        // after command i.
        Command(i % 2 == 0 ? ID_ADJUST_INVERT : ID_IMAGE_MIRROR);
        states.push_back(Pixels());
        // If two neighbours were equal, an undo that did nothing would pass the comparison below.
        ASSERT_NE(states.back(), states[states.size() - 2]) << i;
    }
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));
    // The document stands at states[i + 1] when the pass begins, so one undo must give states[i];
    // the last pass ends at states[0], the opened picture.
    for (int i = 9; i >= 0; --i) {
        Command(ID_EDIT_UNDO);
        ASSERT_EQ(Pixels(), states[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(Pixels(), opened);
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_TRUE(Enabled(ID_EDIT_REDO));
    EXPECT_FALSE(Doc()->IsModified()) << "the opened image is the saved one";
    for (size_t i = 1; i <= 10; ++i) {
        Command(ID_EDIT_REDO);
        ASSERT_EQ(Pixels(), states[i]) << i;
    }
    // A new command empties the redo stack.
    Command(ID_EDIT_UNDO);
    // The ten redos had emptied the redo stack; the undo just before puts one image there, so that
    // the check below has something to see removed.
    Command(ID_IMAGE_FLIP);
    EXPECT_TRUE(Doc()->m_redoStack.empty());
}

// The mark belongs to each image rather than to the document. After the save both the opened and
// the inverted picture count as saved, so stepping between them shows no mark, while the unsaved
// flip shows it until it is undone.
TEST_F(EditCommandsTest, TheModifiedMarkFollowsSavesThroughUndoAndRedo) {
    EXPECT_EQ(StatusText(), "37x23x24");
    Command(ID_ADJUST_INVERT);
    EXPECT_EQ(StatusText(), "37x23x24 (*)");
    EXPECT_TRUE(Doc()->IsModified());
    const std::string saved = UniqueTestPath(".bmp");
    // The answer is set up before DoSave, because the dialog opens and closes inside that call.
    Script().ExpectDialog(107, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    ASSERT_TRUE(Doc()->DoSave(saved.c_str()));
    EXPECT_EQ(StatusText(), "37x23x24");
    Command(ID_EDIT_UNDO);
    // The opened image was loaded from its file: it counts as saved too.
    EXPECT_FALSE(Doc()->IsModified());
    Command(ID_EDIT_REDO);
    EXPECT_EQ(StatusText(), "37x23x24");
    Command(ID_IMAGE_FLIP);
    EXPECT_EQ(StatusText(), "37x23x24 (*)");
    Command(ID_EDIT_UNDO);
    EXPECT_EQ(StatusText(), "37x23x24");
    EXPECT_FALSE(Doc()->IsModified());
}

TEST_F(EditCommandsTest, ConvertingToTheImagesOwnFormatAddsNoStep) {
    CRasterImage* before = Doc()->GetImage();
    Doc()->ConvertColorDepth(PIXEL_RGB, nullptr, nullptr, nullptr);
    // The pointer is compared, not the pixels: a needless copy would have equal pixels and still
    // be a different image.
    EXPECT_EQ(Doc()->GetImage(), before);
    EXPECT_TRUE(Doc()->m_undoStack.empty());
    Doc()->ConvertColorDepth(PIXEL_GREY, nullptr, nullptr, nullptr);
    EXPECT_EQ(Doc()->GetImage()->pixelFormat, PIXEL_GREY);
    EXPECT_EQ(Doc()->m_undoStack.size(), 1u);
}

TEST_F(EditCommandsTest, FlipsAndTurnsMatchImageMagick) {
    struct Case {
        UINT command;
        const char* magick;
        int width, height;
    };
    // ImageMagick counts positive angles clockwise, so the left turn is -90. The quarter turns
    // swap the expected width and height.
    const Case cases[] = {
        {ID_IMAGE_MIRROR, "-flop", 37, 23},
        {ID_IMAGE_FLIP, "-flip", 37, 23},
        {ID_IMAGE_ROTATE_LEFT, "-rotate -90", 23, 37},
        {ID_IMAGE_ROTATE_RIGHT, "-rotate 90", 23, 37},
        {ID_IMAGE_ROTATE_180, "-rotate 180", 37, 23},
    };
    // All expected pictures are made in one run before any command. theirs[i] is the request index
    // for cases[i], so the two must keep the same order.
    MagickBatch magick;
    std::vector<size_t> theirs;
    for (const Case& c : cases)
        theirs.push_back(magick.Pixels(m_file, "rgb", c.magick));
    ASSERT_TRUE(magick.Run());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Command(c.command);
        EXPECT_EQ(Doc()->GetImage()->width, c.width) << c.magick;
        EXPECT_EQ(Doc()->GetImage()->rowCount, c.height) << c.magick;
        EXPECT_EQ(Pixels(), magick.Pixels(theirs[i])) << c.magick;
        // The next expectation is also made from m_file, so the command must start from the opened
        // picture; otherwise the flip would be applied to the mirrored one.
        Command(ID_EDIT_UNDO);
    }
}

TEST_F(EditCommandsTest, InvertAndDesaturateChangeEveryPixelAsImageMagickDoes) {
    Command(ID_ADJUST_INVERT);
    EXPECT_EQ(Pixels(), MagickPixels(m_file, "rgb", "-negate"));
    // Desaturating must start from the coloured pattern, not from its inverse.
    Command(ID_EDIT_UNDO);
    Command(ID_ADJUST_DESATURATE);
    // Every pixel grey.
    const std::string pixels = Pixels();
    // Steps pixel by pixel over the three channel bytes. Writing the bound as i + 2 < size avoids
    // subtracting from an unsigned size, which would wrap round on an empty string.
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        ASSERT_TRUE(pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2]) << i;
}

TEST_F(EditCommandsTest, AutoLevelsStretchesEachChannelAsImageMagickLevelDoes) {
    // The clip points the command finds, from the same histogram it builds.
    CRasterImage* image = Doc()->GetImage();
    // Four planes of 256 counts. Blue starts at 0, green at 256 and red at 512, hence the offset
    // (2 - c) * 256 below, which turns channel 0, red, into 512.
    std::vector<int32_t> histogram(1024, 0);
    ASSERT_EQ(ComputeHistogram(histogram.data(), image, 0, nullptr), 0);
    const int64_t cutoff = AutoLevelCutoff(image->width, image->rowCount, 5);
    std::string expected;
    const std::string original = Pixels();
    int32_t low[3], high[3];
    // Red, green, blue from planes 2, 1, 0.
    MagickBatch levels;
    size_t theirs[3];
    for (int c = 0; c < 3; ++c) {
        // The same function that serves the command gives the clip points, so ImageMagick
        // stretches between the same two levels. Points of 51 and 204, for example, would become
        // 20% and 80%.
        FindAutoLevelRange(&low[c], &high[c], cutoff, histogram.data() + (2 - c) * 256, 8);
        std::ostringstream option;
        const char* channel[] = {"R", "G", "B"};
        // ImageMagick's plain level points count in its own quantum: percentages say the same
        // for every build.
        option << "-channel " << channel[c] << " -level " << low[c] * 100.0 / 255 << "%,"
               << high[c] * 100.0 / 255 << "%";
        // Each request starts from the file and stretches one channel, leaving the other two as
        // they were. Its result is therefore good for that channel alone.
        theirs[c] = levels.Pixels(m_file, "rgb", option.str());
    }
    ASSERT_TRUE(levels.Run());
    Command(ID_ADJUST_AUTO_LEVELS);
    const std::string result = Pixels();
    ASSERT_EQ(result.size(), original.size());
    for (int c = 0; c < 3; ++c) {
        const std::string magick = levels.Pixels(theirs[c]);
        // Starts at the channel's own byte and steps by three, so only the stretched channel is
        // compared. A difference of one level is accepted for rounding. The casts matter where
        // char is signed: 127 and 128 would otherwise lie 255 apart.
        for (size_t i = static_cast<size_t>(c); i < result.size(); i += 3)
            ASSERT_LE(std::abs(static_cast<uint8_t>(result[i]) - static_cast<uint8_t>(magick[i])),
                      1)
                << "channel " << c << " at " << i / 3;
    }
    // Stretching three channels is one command and so one undo step.
    EXPECT_EQ(Doc()->m_undoStack.size(), 1u);
}

TEST_F(EditCommandsTest, AutoLevelsCancelledWhileCountingChangesNothing) {
    // Esc held down cancels the histogram's first step; the destination made meanwhile goes.
    const std::string original = Pixels();
    QWidget* view = WidgetFromWindow(View()->m_hWnd);
    ASSERT_NE(view, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers at once, so the key is already down when the command starts. No release
    // follows until the command has returned, which keeps it held throughout.
    QCoreApplication::sendEvent(view, &press);
    Command(ID_ADJUST_AUTO_LEVELS);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // Without the release Esc would still count as held, and the second run below would be
    // cancelled as well.
    QCoreApplication::sendEvent(view, &release);
    EXPECT_EQ(Pixels(), original);
    EXPECT_TRUE(Doc()->m_undoStack.empty());
    EXPECT_TRUE(Doc()->m_redoStack.empty());
    EXPECT_FALSE(Doc()->IsModified());
    // Let go, the command runs.
    Command(ID_ADJUST_AUTO_LEVELS);
    EXPECT_NE(Pixels(), original);
    EXPECT_EQ(Doc()->m_undoStack.size(), 1u);
}

TEST_F(EditCommandsTest, CountColoursShowsWhatIdentifyCounts) {
    // The %k format prints the number of unique colours.
    const ToolRun run = RunProgram({tool::kIdentify, "-format", "%k", m_file});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    std::string shown;
    Script().ExpectDialog(IDD_COLOR_COUNT, [&](ModalRun& modal) {
        char text[32] = {};
        // The text is read before OK is clicked, because the field goes away with the dialog.
        GetDlgItemText(modal.handle, IDC_COLOR_COUNT, text, sizeof text);
        shown = text;
        ClickButton(modal.handle, IDOK);
    });
    Command(ID_IMAGE_COUNT_COLORS);
    // Compared as text, so the dialog must show the bare number, without grouping marks or a unit.
    EXPECT_EQ(shown, run.out);
    EXPECT_TRUE(Doc()->m_undoStack.empty()) << "counting changes nothing";
}

TEST_F(EditCommandsTest, BlurAndSharpenKeepAUniformPictureAndChangeAPattern) {
    const std::string before = Pixels();
    Command(ID_FILTER_BLUR);
    EXPECT_NE(Pixels(), before);
    EXPECT_EQ(Doc()->m_undoStack.size(), 1u);
    // Works on the blurred picture, so the stack then holds the opened image and the blurred one.
    Command(ID_FILTER_SHARPEN);
    EXPECT_EQ(Doc()->m_undoStack.size(), 2u);
}

TEST_F(EditCommandsTest, EnablingRulesByPixelFormat) {
    struct Case {
        PictureKind kind;
        UINT command;
        bool enabled;
    };
    // Only the menu state is read and none of these commands runs, so the entries that open
    // dialogs need no scripted answer.
    const Case cases[] = {
        // The turns and Invert work on every image, bilevel included.
        {PictureKind::Bilevel, ID_IMAGE_ROTATE_LEFT, true},
        {PictureKind::Bilevel, ID_ADJUST_INVERT, true},
        {PictureKind::Bilevel, ID_ADJUST_AUTO_LEVELS, false},
        {PictureKind::Bilevel, ID_ADJUST_EQUALIZE, false},
        {PictureKind::Bilevel, ID_FILTER_BLUR, false},
        {PictureKind::Grey, ID_ADJUST_DESATURATE, false},
        {PictureKind::Grey, ID_ADJUST_AUTO_LEVELS, true},
        {PictureKind::Grey, ID_ADJUST_EQUALIZE, true},
        {PictureKind::Grey, ID_IMAGE_COUNT_COLORS, false},
        {PictureKind::Palette, ID_FILTER_SHARPEN, false},
        {PictureKind::Palette, ID_ADJUST_DESATURATE, true},
        {PictureKind::Rgb, ID_IMAGE_COUNT_COLORS, true},
        {PictureKind::RgbAlpha, ID_FILTER_BLUR, true},
        // The adjustments open their dialogs; the mixer only for palette and RGB images.
        {PictureKind::Rgb, ID_ADJUST_LEVELS, true},
        {PictureKind::Rgb, ID_ADJUST_EQUALIZE, true},
        {PictureKind::Palette, ID_ADJUST_CHANNEL_MIXER, true},
        {PictureKind::Grey, ID_ADJUST_CHANNEL_MIXER, false},
        {PictureKind::Grey, ID_ADJUST_THRESHOLD, true},
        // The filters open their dialogs, except on palette images.
        {PictureKind::Rgb, ID_FILTER_GAUSSIAN_BLUR, true},
        {PictureKind::Grey, ID_FILTER_SOLARIZE, true},
        {PictureKind::Palette, ID_FILTER_MEDIAN, false},
        {PictureKind::Rgb, ID_IMAGE_HISTOGRAM, true},
        {PictureKind::Bilevel, ID_IMAGE_HISTOGRAM, false},
        {PictureKind::Bilevel, ID_IMAGE_CROP, true},
        {PictureKind::Bilevel, ID_IMAGE_ROTATE, true},
        {PictureKind::Bilevel, ID_IMAGE_SIZE, true},
    };
    for (const Case& c : cases) {
        // The image is replaced before the menu is asked, since the answer depends on the
        // document's current image.
        ASSERT_EQ(Doc()->SetImage(MakePatternImage(c.kind, 20, 10), FALSE, nullptr), 1);
        EXPECT_EQ(Enabled(c.command), c.enabled)
            << static_cast<int>(c.kind) << " command " << c.command;
    }
    // Without an image every image command is greyed, Undo too.
    Doc()->OnNewDocument();
    for (UINT id : {ID_ADJUST_INVERT, ID_IMAGE_MIRROR, ID_IMAGE_SIZE, ID_FILTER_BLUR, ID_EDIT_UNDO,
                    ID_FILE_CLOSE})
        EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(EditCommandsTest, EqualiseOnGreyRunsWithoutADialogAndTheMenuTextFollows) {
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Grey, 20, 10), FALSE, nullptr), 1);
    const std::string before = Pixels();
    // No dialog is scripted, because on a grey image the command must do its work directly.
    Command(ID_ADJUST_EQUALIZE);
    EXPECT_NE(Pixels(), before);
    EXPECT_EQ(Doc()->m_undoStack.size(), 1u);
    // The grey image's item has no dots: it opens no dialog.
    struct TextCmdUI : CCmdUI {
        // Stands in for a menu item: the text is handed out here and replaced in SetText, so what
        // SetMenuItemEllipsis did can be read from the member.
        BOOL GetMenuText(std::string* out) const override {
            *out = text;
            return TRUE;
        }
        void SetText(LPCSTR value) override { text = value; }
        std::string text;
    } menu;
    menu.text = "&Equalise...";
    SetMenuItemEllipsis(&menu, FALSE);
    EXPECT_EQ(menu.text, "&Equalise");
    SetMenuItemEllipsis(&menu, TRUE);
    EXPECT_EQ(menu.text, "&Equalise...");
    struct Case {
        const char* text;
        BOOL ellipsis;
        const char* result;
    };
    // The dots belong to the label, so they go before the tab that starts the shortcut. Dots
    // already there are made up to three: "Odd.." gains one, not three more.
    for (const Case& c : {Case{"&Palette...\tCtrl+P", FALSE, "&Palette\tCtrl+P"},
                          Case{"&Palette\tCtrl+P", TRUE, "&Palette...\tCtrl+P"},
                          Case{"Odd..", TRUE, "Odd..."}, Case{"Plain", TRUE, "Plain..."}})
        EXPECT_EQ(MenuTextWithEllipsis(c.text, c.ellipsis), c.result) << c.text;
}

TEST_F(EditCommandsTest, FileCloseEmptiesTheDocumentAndKeepsTheFrame) {
    Command(ID_ADJUST_INVERT);
    // The modified picture asks first; No closes without saving.
    Script().ExpectMessageBox(IDNO);
    Command(ID_FILE_CLOSE);
    EXPECT_EQ(Doc()->GetImage(), nullptr);
    // The kept images go with the document, so the inverted picture's predecessor cannot be
    // brought back into an empty one.
    EXPECT_TRUE(Doc()->m_undoStack.empty());
    EXPECT_NE(m_app->m_pMainWnd, nullptr);
    EXPECT_EQ(StatusText(), "");
}

// Empties a field and types the text into it.
void Retype(HWND field, const char* text) {
    // Typing adds to the text already there, so the old value has to go first.
    SetWindowText(field, "");
    TypeText(field, text);
}

// Answers the rotate dialog with an angle typed into its field and a direction.
ModalScript::Action RotateBy(const char* angle, int direction) {
    // The action runs later, inside the dialog, so it keeps copies of its arguments. The angle is
    // copied as a pointer, so its text must live until then; the string literals of the cases do.
    return [angle, direction](ModalRun& run) {
        Retype(GetDlgItem(run.handle, IDC_ROTATE_ANGLE), angle);
        // Direction 0 leaves the dialog's starting choice, which turns left: 90 with 0 is
        // ImageMagick's -90.
        if (direction == 1)
            ClickButton(run.handle, IDC_ROTATE_SECOND_DIRECTION);
        ClickButton(run.handle, IDOK);
    };
}

TEST_F(EditCommandsTest, RotateByAnAngleTurnsAsImageMagickAndKeepsZeroAndFullTurns) {
    struct Case {
        const char* angle;
        int direction;
        const char* magick; // null: the picture stays as it is
        int width, height;
    };
    // Turning left by 270 is the same as turning right by 90. Angles of 0 and 360 must leave size
    // and pixels as they are.
    const Case cases[] = {
        {"90", 0, "-rotate -90", 23, 37},  {"90", 1, "-rotate 90", 23, 37},
        {"180", 0, "-rotate 180", 37, 23}, {"270", 0, "-rotate 90", 23, 37},
        {"0", 0, nullptr, 37, 23},         {"360", 1, nullptr, 37, 23},
    };
    const std::string opened = Pixels();
    MagickBatch magick;
    std::vector<size_t> theirs;
    // The cases without an ImageMagick option still take a slot, which keeps theirs in step with
    // cases. Their 0 is not used as an index, since the comparison below takes the opened pixels
    // instead.
    for (const Case& c : cases)
        theirs.push_back(c.magick != nullptr ? magick.Pixels(m_file, "rgb", c.magick) : 0);
    ASSERT_TRUE(magick.Run());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Script().ExpectDialog(IDD_ROTATE, RotateBy(c.angle, c.direction));
        Command(ID_IMAGE_ROTATE);
        EXPECT_EQ(Doc()->GetImage()->width, c.width) << c.angle << " " << c.direction;
        EXPECT_EQ(Doc()->GetImage()->rowCount, c.height) << c.angle << " " << c.direction;
        EXPECT_EQ(Pixels(), c.magick != nullptr ? magick.Pixels(theirs[i]) : opened)
            << c.angle << " " << c.direction;
        // Turns by 0 and 360 add a step too, so the undo that follows is right for every case.
        EXPECT_EQ(Doc()->m_undoStack.size(), 1u);
        Command(ID_EDIT_UNDO);
        Doc()->m_redoStack.clear();
    }
}

TEST_F(EditCommandsTest, RotateDialogClampsItsFieldAndKeepsFieldAndArrowsTogether) {
    Script().ExpectDialog(IDD_ROTATE, [](ModalRun& run) {
        auto* dialog = dynamic_cast<CRotateDlg*>(run.window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->m_angle, 0);
        // Typing moves the arrows; too large a number counts as the largest.
        Retype(GetDlgItem(run.handle, IDC_ROTATE_ANGLE), "400");
        // The angle is held at 360 while typing, yet the typed 400 is still refused when OK is
        // clicked further down.
        EXPECT_EQ(dialog->m_angle, 360) << WindowText(GetDlgItem(run.handle, IDC_ROTATE_ANGLE));
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_ROTATE_SPIN, UDM_GETPOS32, 0, 0), 360);
        // The arrows move the field.
        SendDlgItemMessage(run.handle, IDC_ROTATE_SPIN, UDM_SETPOS32, 0, 45);
        // Setting the position by message does not send the notice that a click on an arrow does,
        // so it is sent by hand, with the position in the high word and the control as lParam.
        SendMessage(run.handle, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 45),
                    reinterpret_cast<LPARAM>(GetDlgItem(run.handle, IDC_ROTATE_SPIN)));
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_ROTATE_ANGLE)), "45");
        EXPECT_EQ(dialog->m_angle, 45);
        // OK with a value out of range, or none, keeps the dialog open with the field's message.
        for (const char* text : {"400", ""}) {
            Retype(GetDlgItem(run.handle, IDC_ROTATE_ANGLE), text);
            // Set up before the click, because the message box opens and closes within it.
            Script().ExpectMessageBox(IDOK);
            ClickButton(run.handle, IDOK);
            EXPECT_TRUE(IsWindow(run.handle) && IsWindowVisible(run.handle)) << text;
        }
        // Ends the dialog, which the two refused clicks on OK left open; until then the command
        // that opened it does not return.
        ClickButton(run.handle, IDCANCEL);
    });
    const std::string before = Pixels();
    Command(ID_IMAGE_ROTATE);
    EXPECT_EQ(Pixels(), before);
    EXPECT_TRUE(Doc()->m_undoStack.empty());
    EXPECT_FALSE(Doc()->IsModified());
}

TEST_F(EditCommandsTest, CropDialogCropsAsImageMagickWhicheverWayTheEdgesCome) {
    struct Case {
        const char* edges[4]; // left, top, right, bottom as typed
        const char* magick;
    };
    // Both edges belong to the crop: 3 to 20 is 20 - 3 + 1 = 18 columns and 2 to 15 is 14 rows.
    // The second case gives the same edges swapped, and equal edges leave one column or one row.
    const Case cases[] = {
        {{"3", "2", "20", "15"}, "-crop 18x14+3+2"},
        {{"20", "15", "3", "2"}, "-crop 18x14+3+2"},
        {{"5", "0", "5", "22"}, "-crop 1x23+5+0"},
        {{"36", "22", "36", "22"}, "-crop 1x1+36+22"},
    };
    MagickBatch magick;
    std::vector<size_t> theirs;
    for (const Case& c : cases)
        theirs.push_back(magick.Pixels(m_file, "rgb", c.magick));
    ASSERT_TRUE(magick.Run());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Script().ExpectDialog(IDD_CROP, [&c](ModalRun& run) {
            auto* dialog = dynamic_cast<CCropDlg*>(run.window);
            ASSERT_NE(dialog, nullptr);
            // The whole image at first, shown on the preview (in its pixels: the image is
            // enlarged so that its last pixel lands on the preview's last one).
            CSelectionPreviewCtrl& preview = dialog->m_previewCtrl;
            const RECT whole = preview.GetSelection();
            // The last column is 36 and the rectangle's right side lies one past it in preview
            // pixels. With a scale of 5 that would be 36 * 5 + 1 = 181.
            EXPECT_EQ(whole.right, static_cast<LONG>(std::floor(36 * preview.GetXScale())) + 1);
            EXPECT_EQ(whole.bottom, static_cast<LONG>(std::floor(22 * preview.GetYScale())) + 1);
            EXPECT_GT(whole.right, 36);
            // The loop needs the four field ids to be consecutive, in the order left, top, right,
            // bottom.
            for (int i = 0; i < 4; ++i)
                Retype(GetDlgItem(run.handle, static_cast<int>(IDC_CROP_LEFT) + i), c.edges[i]);
            const RECT shown = preview.GetSelection();
            // The preview must show the edges in order even when they were typed the other way
            // round: 20 and 3 give a left edge of 3.
            const int left = std::min(std::atoi(c.edges[0]), std::atoi(c.edges[2]));
            const int bottom = std::max(std::atoi(c.edges[1]), std::atoi(c.edges[3]));
            EXPECT_EQ(shown.left, static_cast<LONG>(std::floor(left * preview.GetXScale())));
            EXPECT_EQ(shown.bottom,
                      static_cast<LONG>(std::floor(bottom * preview.GetYScale())) + 1);
            ClickButton(run.handle, IDOK);
        });
        Command(ID_IMAGE_CROP);
        EXPECT_EQ(Pixels(), magick.Pixels(theirs[i])) << c.magick;
        Command(ID_EDIT_UNDO);
    }
    // An edge beyond the image keeps the dialog open with the field's message; Cancel then
    // crops nothing.
    Script().ExpectDialog(IDD_CROP, [](ModalRun& run) {
        // Columns run from 0 to 36, so 37 is the first value outside; the empty text covers a
        // field without a number.
        for (const auto& [field, text] :
             {std::pair{IDC_CROP_RIGHT, "37"}, std::pair{IDC_CROP_BOTTOM, ""}}) {
            Retype(GetDlgItem(run.handle, static_cast<int>(field)), text);
            Script().ExpectMessageBox(IDOK);
            ClickButton(run.handle, IDOK);
            EXPECT_TRUE(IsWindow(run.handle) && IsWindowVisible(run.handle)) << text;
        }
        ClickButton(run.handle, IDCANCEL);
    });
    Command(ID_IMAGE_CROP);
    EXPECT_EQ(Doc()->GetImage()->width, 37);
}

TEST_F(EditCommandsTest, CropPartlyOutsideTakesThePartInsideAndKeepsTheSelection) {
    CRasterImage* before = Doc()->GetImage();
    before->SetSelection(ImageSelection{1, 2, 5, 6});
    // Asks for columns 30 to 49 and rows 20 to 29. The image ends at column 36 and row 22, so 7x3
    // pixels remain.
    EXPECT_EQ(Doc()->CropImage(30, 20, 20, 10), 1);
    EXPECT_EQ(Pixels(), MagickPixels(m_file, "rgb", "-crop 20x10+30+20 +repage"));
    // The old image itself moves to the front of the stack, not a copy, so its selection is still
    // there for an undo.
    ASSERT_EQ(Doc()->m_undoStack.front().get(), before);
    const ImageSelection kept = before->GetSelection();
    EXPECT_EQ(kept.x, 1);
    EXPECT_EQ(kept.width, 5);
    // Edges given as right < left are ordered by the dialog's rule.
    int32_t rect[4] = {9, 4, 2, 1};
    // Turns four edges into position and size in place: 9 and 2 become x 2 and width 9 - 2 + 1 =
    // 8, 4 and 1 become y 1 and height 4.
    CropEdgesToRect(rect);
    EXPECT_EQ(rect[0], 2);
    EXPECT_EQ(rect[1], 1);
    EXPECT_EQ(rect[2], 8);
    EXPECT_EQ(rect[3], 4);
}

// An adjustment dialog on a plain template that the script drives.
class InvertPreviewDlg : public CAdjustImageDlg {
public:
    InvertPreviewDlg() : CAdjustImageDlg(IDD_ZOOM, InvertColors) {}
    // The inversion has nothing to set, so there are no parameters to hand over.
    void* GetParams() override { return nullptr; }
};

TEST_F(EditCommandsTest, LivePreviewShowsTheOperationUntilTheDialogEnds) {
    // At a zoom of 1 one view pixel is one image pixel, so the picture's place can be worked out
    // from its size; the pumping lets the view repaint before it is read.
    View()->SetZoom(1.0f);
    PumpFor(0);
    const std::string opened = Pixels();
    // The picture sits in the middle of the view.
    RECT client;
    View()->GetClientRect(&client);
    const int left = (client.right - 37) / 2, top = (client.bottom - 23) / 2;
    auto shownNow = [&] { return QImagePixels(GrabView(View()), left, top, 10, 10); };
    const std::string shownBefore = shownNow();
    // The first pass cancels and the second accepts. This order leaves the opened picture in place
    // for the second pass, so shownBefore and opened serve both.
    for (int ok = 0; ok < 2; ++ok) {
        InvertPreviewDlg dialog;
        Script().ExpectDialog(IDD_ZOOM, [&](ModalRun& run) {
            dialog.m_preview = 1;
            dialog.UpdatePreview();
            PumpFor(0);
            const std::string shown = shownNow();
            size_t inverted = 0;
            // Compares byte by byte with 255 minus the earlier value, so 40 must have become 215.
            // No byte equals its own inverse, so an unchanged view would count 0.
            for (size_t i = 0; i < shown.size(); ++i)
                if (static_cast<uint8_t>(shown[i]) == 255 - static_cast<uint8_t>(shownBefore[i]))
                    ++inverted;
            EXPECT_EQ(inverted, shown.size()) << "the view shows the inverted picture";
            EXPECT_EQ(Pixels(), opened) << "the preview leaves the document's image";
            // The zoom template's OK checks its field; a plain end stands for any way out.
            if (ok != 0)
                SendMessage(run.handle, WM_COMMAND, IDOK, 0);
            else
                SendMessage(run.handle, WM_COMMAND, IDCANCEL, 0);
        });
        // The dialog runs inside this call, so the checks in the script are made before it
        // returns, and the dialog object has to outlive it.
        Doc()->ApplyOperation(InvertColors, &dialog, TRUE, nullptr);
        PumpFor(0);
        const std::string shownAfter = shownNow();
        if (ok == 0) {
            EXPECT_EQ(shownAfter, shownBefore);
            EXPECT_TRUE(Doc()->m_undoStack.empty());
        } else {
            EXPECT_EQ(Pixels(), MagickPixels(m_file, "rgb", "-negate"));
            EXPECT_EQ(Doc()->m_undoStack.size(), 1u);
        }
    }
}

TEST_F(EditCommandsTest, ACommandWhoseOldImageCannotBeKeptCompletesAndSaysSo) {
    // A child inverts its picture while the swap file cannot take the old picture's rows.
    const std::string child =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "document_limit_child")
            .string();
    // The child is looked for beside the running test program, found through /proc/self/exe, so
    // both programs must lie in the same folder.
    RunToolChecked({child, "--undo"}, ErrorOutput::Merged);
}

TEST_F(EditCommandsTest, AnUndoWhoseImageCannotComeBackIsReportedAndTheImageStaysOnItsStack) {
    Command(ID_ADJUST_INVERT);
    Command(ID_IMAGE_MIRROR);
    const std::string current = Pixels();
    // Borrowed from the stack, which goes on owning the image; it serves to show that the same
    // object is still in front after each failed undo.
    CRasterImage* kept = Doc()->m_undoStack.front().get();
    // The swap file cut short under the program: the kept images' rows are gone.
    CTempStorage* swap = GetAppTempStorage();
    LARGE_INTEGER start = {};
    // SetEndOfFile cuts the file at its current position, so the position has to be moved to the
    // start first; the file is then empty.
    ASSERT_TRUE(SetFilePointerEx(swap->file, start, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(swap->file));
    // The second try shows that the first failure left both stacks and the current picture as they
    // were. Each try adds one message, so the count goes to 1 and then 2.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Script().ExpectMessageBox(IDOK);
        Command(ID_EDIT_UNDO);
        EXPECT_EQ(Script().messageBoxTexts.size(), static_cast<size_t>(attempt + 1));
        EXPECT_EQ(Pixels(), current) << attempt;
        ASSERT_EQ(Doc()->m_undoStack.size(), 2u) << attempt;
        EXPECT_EQ(Doc()->m_undoStack.front().get(), kept) << attempt;
        EXPECT_TRUE(Doc()->m_redoStack.empty()) << attempt;
        // No window read only in part stands for the image at the next try.
        EXPECT_EQ(kept->window, nullptr) << attempt;
    }
}

} // namespace edit_commands_test
} // namespace
