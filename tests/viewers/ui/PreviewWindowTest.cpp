// The browse-mode preview and its playback strip: items shown through their viewers, the strip
// for animations only, the silent failure, the bare layout, and the strip's geometry and
// notifications driven by mouse messages.
#include "viewers/ui/PreviewWindow.h"

#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/viewers/ui/MediaTestSupport.h"
#include "viewers/ui/AnimationViewers.h"
#include "viewers/ui/ArchiveListCtrl.h"
#include "viewers/ui/ArchiveViewer.h"
#include "viewers/ui/ContentViewer.h"
#include "viewers/ui/ImageViewer.h"
#include "viewers/ui/ViewWnd.h"
#include "viewers/ui/ViewerFactory.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace preview_window_test {

class CStripOwner : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::pair<WPARAM, LPARAM>> notices;
    LRESULT answer = 0;

protected:
    LRESULT OnPlayback(WPARAM wParam, LPARAM lParam) {
        notices.emplace_back(wParam, lParam);
        return answer;
    }
};

BEGIN_MESSAGE_MAP(CStripOwner, CWnd)
ON_MESSAGE(UM_PLAYBACK_COMMAND, OnPlayback)
END_MESSAGE_MAP()

class PreviewTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        folder = UniqueTestPath("-preview");
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        ASSERT_TRUE(frame.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                   320, 240, nullptr, nullptr));
        ASSERT_TRUE(preview.Create(&frame, WS_CHILD | WS_VISIBLE, ID_PREVIEW_WINDOW));
        preview.MoveWindow(0, 0, 320, 240);
    }
    void TearDown() override {
        preview.DestroyWindow();
        frame.DestroyWindow();
        FrameworkTest::TearDown();
    }
    // Files are made first and listed once: a new listing frees the items of the last.
    // Without dithering: ImageMagick's GIF writer would otherwise dither every frame into its
    // palette, about a second each, and these pictures have a few flat colours anyway.
    void Convert(const std::string& arguments, const std::string& name) {
        RunToolChecked(Argv{tool::kConvert, "+dither"}.Options(arguments).Add(folder + "/" + name));
    }
    FileListItem* Make(const std::string& arguments, const std::string& name) {
        Convert(arguments, name);
        ListAll();
        return Item(name);
    }
    void ListAll() {
        if (controller == nullptr)
            controller = list.Attach(folder);
        ASSERT_NE(controller, nullptr);
        EXPECT_TRUE(list.List(controller));
    }
    FileListItem* Item(const std::string& name) {
        const int row = list.RowOf(name);
        return row >= 0 ? list.Item(row) : nullptr;
    }
    QImage Grab() { return WidgetFromWindow(preview.m_hWnd)->grab().toImage(); }
    // A still picture is decoded off the interface thread; its completion message shows it.
    void WaitForPicture() {
        if (auto* image = dynamic_cast<CImageViewer*>(preview.GetViewer()))
            image->WaitForLoader();
        PumpFor(50);
    }

    std::string folder;
    CWnd frame;
    CPreviewWnd preview;
    ListHarness list;
    CFolderController* controller = nullptr;
};

TEST_F(PreviewTest, AnAnimationGetsTheStripWithItsFramesAsTheRange) {
    FileListItem* item =
        Make("-delay 10 -size 40x30 xc:red xc:lime xc:blue xc:yellow xc:white -loop 0", "five.gif");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(preview.ShowItem(item, FALSE));
    CPlaybackCtrl& strip = preview.GetPlaybackStrip();
    EXPECT_TRUE(strip.IsWindowVisible());
    EXPECT_EQ(strip.GetRangeMaximum(), 4);
    EXPECT_EQ(strip.GetPlayState(), 2);
    EXPECT_EQ(preview.GetItem(), item);
    // The preview plays it over and over: repeat went on.
    BOOL repeat = FALSE;
    preview.GetViewer()->ExchangeRepeat(&repeat);
    EXPECT_TRUE(repeat);
    preview.GetViewer()->ExchangeRepeat(&repeat);
    // Dragging the thumb of a paused animation seeks frames: press on the track, move to the
    // right end, release.
    ASSERT_TRUE(preview.Pause());
    RECT track = strip.GetElementRect(PLAYBACK_TRACK);
    const int y = (track.top + track.bottom) / 2;
    strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, y));
    strip.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(track.right, y));
    strip.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(track.right, y));
    // The frame is made off the interface thread and shows when its message comes.
    int64_t frame = -1;
    EXPECT_TRUE(WaitUntil(
        [&] { return SUCCEEDED(preview.GetViewer()->GetPosition(&frame)) && frame == 4; }, 5000))
        << "at frame " << frame;
    EXPECT_EQ(strip.GetPosition(), 4);
    Grab().save(QString::fromStdString(TestTempDir() + "/preview-animation.png"));
}

TEST_F(PreviewTest, AStillPictureHasNoStripAndIsDrawnInTheCentre) {
    FileListItem* item = Make("-size 40x30 xc:blue", "still.png");
    ASSERT_TRUE(preview.ShowItem(item, FALSE));
    WaitForPicture();
    EXPECT_FALSE(preview.GetPlaybackStrip().IsWindowVisible());
    const QImage shown = Grab();
    EXPECT_EQ(shown.pixelColor(160, 120), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(255, 255, 255));
    char info[32];
    EXPECT_EQ(preview.GetViewer()->GetInfoText(info, sizeof info), S_OK);
    EXPECT_STREQ(info, "40x30");
}

// A picture larger than the preview is held at the size the preview shows it, while the
// status tells its own size; a larger preview has it decoded again for that size.
TEST_F(PreviewTest, ALargePictureIsHeldAtThePreviewsSizeAndDecodedAgainWhenItGrows) {
    FileListItem* item = Make("-size 2400x1800 gradient:red-blue", "large.png");
    ASSERT_NE(item, nullptr);
    GetViewSettings().fitMode = 0;
    preview.MoveWindow(0, 0, 160, 120);
    ASSERT_TRUE(preview.ShowItem(item, FALSE));
    WaitForPicture();
    auto* viewer = dynamic_cast<CImageViewer*>(preview.GetViewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetPictureHeldSize().cx, 160);
    EXPECT_EQ(viewer->GetPictureHeldSize().cy, 120);
    char info[32];
    EXPECT_EQ(viewer->GetInfoText(info, sizeof info), S_OK);
    EXPECT_STREQ(info, "2400x1800");
    // Fit width: the picture is shown as wide as the window, and held so.
    preview.SendMessage(WM_COMMAND, ID_VIEW_FIT_WIDTH, 0);
    preview.MoveWindow(0, 0, 320, 240);
    WaitForPicture();
    EXPECT_EQ(viewer->GetPictureHeldSize().cx, 320);
    EXPECT_EQ(viewer->GetPictureHeldSize().cy, 240);
    // The middle of the gradient, drawn from the larger picture.
    const QColor middle = Grab().pixelColor(160, 120);
    EXPECT_NEAR(middle.red(), 128, 4);
    EXPECT_NEAR(middle.blue(), 128, 4);
    GetViewSettings().fitMode = 1;
}

// A picture that cannot be made (here a header claiming 30000 x 30000 pixels over a few bytes
// of data) leaves the preview with the reason in its place, not blank.
TEST_F(PreviewTest, APictureThatCannotBeMadeSaysWhyInThePreview) {
    Convert("-size 4x4 xc:red", "liar.png");
    std::string bytes = FileBytes(folder + "/liar.png");
    ASSERT_GT(bytes.size(), 33u);
    for (int at : {18, 22}) { // IHDR's width and height, the two low bytes
        bytes[at] = static_cast<char>(30000 >> 8);
        bytes[at + 1] = static_cast<char>(30000 & 0xFF);
    }
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17));
    for (int i = 0; i < 4; ++i)
        bytes[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    ASSERT_TRUE(WriteWholeFile(folder + "/liar.png", bytes));
    ListAll();
    ASSERT_TRUE(preview.ShowItem(Item("liar.png"), FALSE));
    WaitForPicture();
    auto* viewer = dynamic_cast<CImageViewer*>(preview.GetViewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetCanvas()->GetMessage(), LoadErrorMessage(ERR_BAD_IMAGE_SIZE));
    EXPECT_FALSE(viewer->GetCanvas()->GetMessage().empty());
    // Text is drawn across the middle: some pixel there differs from the background.
    const QImage shown = Grab();
    bool text = false;
    for (int y = 100; y < 140 && !text; ++y)
        for (int x = 0; x < 320 && !text; ++x)
            text = shown.pixelColor(x, y) != QColor(255, 255, 255);
    EXPECT_TRUE(text);
    shown.save(QString::fromStdString(TestTempDir() + "/preview-refused.png"));
}

// A picture cut short after its header says in the preview what opening it says: that the file
// ended, not the generic message the error table keeps for the system's codes.
TEST_F(PreviewTest, APictureCutShortSaysInThePreviewThatItsFileEnded) {
    Convert("-size 16x16 xc:red", "whole.png");
    ASSERT_TRUE(
        WriteWholeFile(folder + "/cut.png", FileBytes(folder + "/whole.png").substr(0, 60)));
    ListAll();
    ASSERT_TRUE(preview.ShowItem(Item("cut.png"), FALSE));
    WaitForPicture();
    auto* viewer = dynamic_cast<CImageViewer*>(preview.GetViewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetCanvas()->GetMessage(), "The end of the file was reached.");
}

TEST_F(PreviewTest, RotationCommandsReachThePictureAndRedrawItAtOnce) {
    // Red on the left, blue on the right: a quarter turn to the right puts red on top.
    FileListItem* item = Make("-size 20x10 xc:red -size 20x10 xc:blue +append", "halves.png");
    ASSERT_TRUE(preview.ShowItem(item, FALSE));
    WaitForPicture();
    QImage shown = Grab();
    EXPECT_EQ(shown.pixelColor(150, 120), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(170, 120), QColor(0, 0, 255));
    preview.SendMessage(WM_COMMAND, ID_VIEW_ROTATE_RIGHT, 0);
    shown = Grab();
    EXPECT_EQ(shown.pixelColor(160, 110), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(160, 130), QColor(0, 0, 255));
    preview.SendMessage(WM_COMMAND, ID_VIEW_ROTATE_NONE, 0);
    EXPECT_EQ(GetViewSettings().rotation, 0);
}

TEST_F(PreviewTest, AFileGoneBeforeItIsShownLeavesThePreviewEmptyAndSilent) {
    Convert("-size 40x30 xc:red xc:blue -loop 0", "two.gif");
    Convert("-size 40x30 xc:red", "gone.png");
    ListAll();
    FileListItem* gif = Item("two.gif");
    FileListItem* gone = Item("gone.png");
    ASSERT_TRUE(preview.ShowItem(gif, FALSE));
    std::filesystem::remove(folder + "/gone.png");
    EXPECT_FALSE(preview.ShowItem(gone, FALSE));
    EXPECT_EQ(preview.GetViewer(), nullptr);
    EXPECT_EQ(preview.GetItem(), nullptr);
    EXPECT_TRUE(preview.PaintsBackground());
    EXPECT_FALSE(preview.GetPlaybackStrip().IsWindowVisible());
    EXPECT_EQ(Grab().pixelColor(160, 120), QColor(255, 255, 255));
}

TEST_F(PreviewTest, TheBareLayoutPlaysWithoutAStripOnBlack) {
    FileListItem* item = Make("-size 40x30 xc:red xc:blue -loop 0", "two.gif");
    preview.SetBareLayout(TRUE);
    ASSERT_TRUE(preview.ShowItem(item, FALSE));
    EXPECT_FALSE(preview.GetPlaybackStrip().IsWindowVisible());
    preview.SetBareLayout(FALSE);
    EXPECT_TRUE(preview.GetPlaybackStrip().IsWindowVisible());
    preview.SetBareLayout(TRUE);
    EXPECT_FALSE(preview.ShowItem(nullptr, FALSE));
    EXPECT_EQ(Grab().pixelColor(5, 5), QColor(0, 0, 0));
}

TEST_F(PreviewTest, SavedPlayStateComesBackAfterAPause) {
    FileListItem* item = Make("-delay 10 -size 40x30 xc:red xc:blue -loop 0", "two.gif");
    ASSERT_TRUE(preview.ShowItem(item, FALSE));
    EXPECT_TRUE(preview.SavePlayState() & VIEWER_PLAYING);
    ASSERT_TRUE(preview.Pause());
    EXPECT_EQ(preview.GetPlaybackStrip().GetPlayState(), 1);
    preview.RestorePlayState();
    EXPECT_TRUE(preview.GetViewer()->GetStateFlags() & VIEWER_PLAYING);
    EXPECT_EQ(preview.GetPlaybackStrip().GetPlayState(), 2);
}

// The archive viewer opens its archive off the interface thread: its rows come with the
// opening's end.
bool WaitOpened(CArchiveViewer* viewer) {
    QElapsedTimer waited;
    waited.start();
    while (viewer->GetList()->IsOpening() && waited.elapsed() < ScaledTestTime(10000))
        PumpFor(5);
    return !viewer->GetList()->IsOpening();
}

TEST_F(PreviewTest, AnArchiveIsListedFromItsRootAndADamagedOneLeavesThePreviewEmpty) {
    std::filesystem::create_directories(folder + "/pack/sub");
    ASSERT_TRUE(WriteWholeFile(folder + "/pack/a.txt", "alpha"));
    ASSERT_TRUE(WriteWholeFile(folder + "/pack/sub/b.txt", "beta"));
    RunShellLineChecked("cd " + ShellQuote(folder + "/pack") + " && zip -qr ../box.zip a.txt sub");
    // Only the signature of a zip: detected as one, but no archive can be read from it.
    ASSERT_TRUE(
        WriteWholeFile(folder + "/broken.zip", std::string("PK\x03\x04", 4) + "not an archive"));
    ListAll();
    FileListItem* box = Item("box.zip");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(preview.ShowItem(box, FALSE));
    auto* viewer = dynamic_cast<CArchiveViewer*>(preview.GetViewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetStateFlags() & VIEWER_OPENED, VIEWER_OPENED);
    EXPECT_EQ(std::string(viewer->GetFilePath()), folder + "/box.zip");
    char info[16] = "x";
    EXPECT_EQ(viewer->GetInfoText(info, sizeof info), E_NOTIMPL);
    EXPECT_STREQ(info, "");
    CArchiveListCtrl* shown = viewer->GetList();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(WaitOpened(viewer));
    EXPECT_EQ(::GetParent(shown->m_hWnd), preview.m_hWnd);
    EXPECT_EQ(shown->GetDlgCtrlID(), VIEWER_WINDOW_ID);
    EXPECT_TRUE(shown->IsWindowVisible());
    RECT area = {};
    shown->GetClientRect(&area);
    EXPECT_GT(area.right, 0);
    ASSERT_EQ(shown->GetItemCount(), 2);
    // The root: no ".." row, the folder before the file.
    EXPECT_EQ(shown->GetItemText(0, ARCHIVE_COLUMN_NAME), "sub");
    EXPECT_EQ(shown->GetItemText(1, ARCHIVE_COLUMN_NAME), "a.txt");

    // An archive is no image: images-only mode makes no viewer of it.
    CContentViewer* imageOnly = nullptr;
    EXPECT_EQ(CreateViewerForItem(&imageOnly, box, TRUE), E_UNEXPECTED);
    EXPECT_EQ(imageOnly, nullptr);

    // The damaged one is found out when its opening ends: its list goes and the preview paints
    // its own background again.
    ASSERT_TRUE(preview.ShowItem(Item("broken.zip"), FALSE));
    auto* broken = dynamic_cast<CArchiveViewer*>(preview.GetViewer());
    ASSERT_NE(broken, nullptr);
    ASSERT_TRUE(WaitOpened(broken));
    EXPECT_NE(broken->GetList()->GetOpenResult(), S_OK);
    EXPECT_EQ(broken->GetStateFlags() & VIEWER_OPENED, 0u);
    EXPECT_FALSE(broken->GetList()->IsWindowVisible());
    EXPECT_TRUE(preview.PaintsBackground());
    PumpFor(20);
    EXPECT_EQ(Grab().pixelColor(160, 120), QColor(255, 255, 255));
}

class PlaybackStripTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(owner.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 100, nullptr,
                                   nullptr));
        ASSERT_TRUE(strip.Create(&owner, WS_CHILD | WS_VISIBLE, ID_PLAYBACK_STRIP));
        strip.MoveWindow(0, 0, 272, PLAYBACK_STRIP_HEIGHT);
        strip.SetRange(0, 100, 0);
    }
    void TearDown() override {
        strip.DestroyWindow();
        owner.DestroyWindow();
        FrameworkTest::TearDown();
    }
    void Click(int x, int y, int upX, int upY) {
        strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        strip.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(upX, upY));
    }
    CStripOwner owner;
    CPlaybackCtrl strip;
};

TEST_F(PlaybackStripTest, HitTestFollowsTheElementsInOrder) {
    struct Case {
        POINT point;
        int element;
    };
    strip.SetState(2); // pause shown and enabled, play hidden
    const Case cases[] = {
        {{10, 7}, PLAYBACK_LEFT_CAP},
        {{30, 7}, PLAYBACK_THUMB},
        {{100, 7}, PLAYBACK_TRACK},
        {{260, 7}, PLAYBACK_RIGHT_CAP},
        {{18, 35}, PLAYBACK_PAUSE},
        {{46, 35}, PLAYBACK_STOP},
        {{78, 35}, PLAYBACK_MUTE},
        {{100, 34}, PLAYBACK_VOLUME_TRACK},
        {{168, 34}, PLAYBACK_VOLUME_THUMB},
        {{3, 20}, -1},
        {{200, 45}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip.HitTest(c.point), c.element) << c.point.x << "," << c.point.y;
    strip.SetState(0); // stopped: play shown, stop disabled
    EXPECT_EQ(strip.HitTest({18, 35}), PLAYBACK_PLAY);
    EXPECT_EQ(strip.HitTest({46, 35}), -1);
}

TEST_F(PlaybackStripTest, DraggingMapsThumbPositionsToTheRange) {
    // Track from 26 to cx - 46 = 226 over cx - 72 = 200 pixels.
    struct Case {
        int x;
        int position;
    };
    const Case cases[] = {{36, 0}, {10, 0}, {136, 50}, {236, 100}, {400, 100}, {87, 25}};
    for (const Case& c : cases) {
        strip.SetRange(0, 100, 50);
        owner.notices.clear();
        strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(136, 7));
        strip.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x, 7));
        strip.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, 7));
        EXPECT_EQ(strip.GetPosition(), c.position) << c.x;
        ASSERT_FALSE(owner.notices.empty());
        EXPECT_EQ(owner.notices.front().first, 8u);
        EXPECT_EQ(owner.notices.back().first, 9u);
    }
    // An empty range (a length that could not be read): the slider does not move.
    strip.SetRange(0, -1, 0);
    owner.notices.clear();
    strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(136, 7));
    EXPECT_TRUE(owner.notices.empty());
    EXPECT_EQ(strip.GetPosition(), 0);
    // Volume: the thumb's left edge 94..162 maps to -10000..0.
    strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(134, 34));
    strip.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(134, 34));
    EXPECT_EQ(strip.GetVolume(), -10000 + 10000 * 34 / 68);
}

TEST_F(PlaybackStripTest, ButtonsNotifyOnlyWhenReleasedOverThemselves) {
    strip.SetState(0);
    owner.notices.clear();
    Click(18, 35, 200, 35); // released away
    EXPECT_TRUE(owner.notices.empty());
    Click(18, 35, 18, 35);
    ASSERT_EQ(owner.notices.size(), 1u);
    EXPECT_EQ(owner.notices[0].first, static_cast<WPARAM>(PLAYBACK_PLAY));
    // Mute: the strip toggles its own check when the owner answers 0.
    owner.notices.clear();
    Click(78, 35, 78, 35);
    EXPECT_TRUE(strip.IsMuted());
    EXPECT_EQ(owner.notices.back(), (std::pair<WPARAM, LPARAM>{7, 1}));
    Click(78, 35, 78, 35);
    EXPECT_FALSE(strip.IsMuted());
}

TEST_F(PlaybackStripTest, ANarrowStripHasNoPositionSlider) {
    strip.MoveWindow(0, 0, 72, PLAYBACK_STRIP_HEIGHT);
    EXPECT_EQ(strip.HitTest({30, 7}), -1);
    owner.notices.clear();
    strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 7));
    EXPECT_TRUE(owner.notices.empty());
}

TEST_F(PlaybackStripTest, LayoutTakesTheStripOffTheBottomOfTheViewersArea) {
    RECT area = {0, 0, 300, 200};
    strip.Layout(&area, TRUE);
    EXPECT_EQ(area.bottom, 200 - PLAYBACK_STRIP_HEIGHT);
    RECT window;
    strip.GetWindowRect(&window);
    EXPECT_EQ(window.bottom - window.top, PLAYBACK_STRIP_HEIGHT);
    RECT small = {0, 0, 300, 20};
    strip.Layout(&small, FALSE);
    EXPECT_EQ(small.bottom, 0);
}

} // namespace preview_window_test
} // namespace
