// The factory and the image viewers over real files of a folder listed by the folder
// controller: which viewer each item gets, the slide show stepping through a list on sent
// timers, GIF frames against ImageMagick's coalesced frames, and a multi-page TIFF with its
// filmstrip, whose work on large pages leaves the viewer to the window.
#include "viewers/ui/AnimationViewers.h"
#include "viewers/ui/DocumentViewers.h"
#include "viewers/ui/ImageViewer.h"
#include "viewers/ui/PictureDecode.h"
#include "viewers/ui/ViewWnd.h"
#include "viewers/ui/ViewerFactory.h"
#include "viewers/ui/ViewerHost.h"

#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "platform/framework/SplitterWnd.h"
#include "resources/ResourceIds.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/HugePng.h"
#include "tests/support/HugeTiff.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/viewers/ui/MediaTestSupport.h"
#include "ui/controls/PanelStackWnd.h"

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace image_viewers_test {

class ViewersTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        folder = UniqueTestPath("-viewers");
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                  320, 240, nullptr, nullptr));
    }
    void TearDown() override {
        host.DestroyWindow();
        GetViewerHostCalls() = {};
        FrameworkTest::TearDown();
    }
    // Without dithering: ImageMagick's GIF writer would otherwise dither every frame into its
    // palette, about a second each, and these pictures have a few flat colours anyway.
    void Convert(const std::string& arguments, const std::string& name) {
        RunToolChecked(Argv{tool::kConvert, "+dither"}.Options(arguments).Add(folder + "/" + name));
    }
    // Several pictures, each its arguments and name, made by one start of ImageMagick.
    void Convert(std::initializer_list<std::pair<std::string, std::string>> pictures) {
        std::vector<MagickJob> jobs;
        for (const auto& [arguments, name] : pictures)
            jobs.push_back({Argv{"+dither"}.Options(arguments), folder + "/" + name});
        ASSERT_TRUE(RunMagickBatchChecked(jobs));
    }
    void Text(const std::string& name) {
        std::ofstream(folder + "/" + name) << "plain words, not a picture\n";
    }
    // The folder listed into the harness's rows (sorted by name).
    CFolderController* List() {
        CFolderController* controller = list.Attach(folder);
        EXPECT_NE(controller, nullptr);
        if (controller != nullptr) {
            EXPECT_TRUE(list.List(controller));
        }
        return controller;
    }
    FileListItem* Item(const std::string& name) {
        const int row = list.RowOf(name);
        return row >= 0 ? list.Item(row) : nullptr;
    }
    // As the preview shows an attached viewer: sized, played, and a still picture's decode
    // off the interface thread waited for.
    void ShowPicture(CContentViewer* viewer) {
        ASSERT_EQ(viewer->SetRect(0, 0, 320, 240), S_OK);
        ASSERT_EQ(viewer->Play(), S_OK);
        if (auto* image = dynamic_cast<CImageViewer*>(viewer))
            image->WaitForLoader();
        PumpFor(50);
    }

    std::string folder;
    CWnd host;
    ListHarness list;
};

TEST_F(ViewersTest, TheFactoryChoosesByKindAndImagesOnlyRefusesTheRest) {
    Convert({{"-size 8x6 xc:red", "a.png"},
             {"-size 8x6 xc:red -size 8x6 xc:blue -loop 0", "b.gif"},
             {"-size 8x6 xc:green", "gone.png"}});
    Text("c.txt");
    std::filesystem::create_directory(folder + "/d");
    List();
    std::filesystem::remove(folder + "/gone.png");
    struct Case {
        const char* name;
        BOOL imagesOnly;
        HRESULT result;
        const char* viewer;
    };
    const Case cases[] = {
        {"a.png", FALSE, S_OK, "image"},      {"a.png", TRUE, S_OK, "image"},
        {"b.gif", TRUE, S_OK, "gif"},         {"c.txt", TRUE, E_UNEXPECTED, nullptr},
        {"c.txt", FALSE, S_OK, "text test"},  {"d", TRUE, E_UNEXPECTED, nullptr},
        {"gone.png", FALSE, E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.imagesOnly ? " images only" : ""));
        FileListItem* item = Item(c.name);
        ASSERT_NE(item, nullptr);
        CContentViewer* viewer = reinterpret_cast<CContentViewer*>(1);
        EXPECT_EQ(CreateViewerForItem(&viewer, item, c.imagesOnly), c.result);
        if (c.viewer == nullptr) {
            EXPECT_EQ(viewer, nullptr);
            continue;
        }
        ASSERT_NE(viewer, nullptr);
        const bool gif = dynamic_cast<CGifViewer*>(viewer) != nullptr;
        const bool image = dynamic_cast<CImageViewer*>(viewer) != nullptr;
        EXPECT_EQ(gif, std::string(c.viewer) == "gif");
        EXPECT_EQ(image, std::string(c.viewer) == "image");
        // Text is read whole to be told from a dump: beside the window, by a viewer that stands
        // in for the one its test chooses.
        EXPECT_EQ(dynamic_cast<CTextTestViewer*>(viewer) != nullptr,
                  std::string(c.viewer) == "text test");
        // The factory's reference is the only one.
        EXPECT_EQ(viewer->AddRef(), 2u);
        viewer->Release();
        EXPECT_EQ(viewer->Release(), 0u);
    }
    CContentViewer* none = nullptr;
    EXPECT_EQ(CreateViewerForItem(nullptr, Item("a.png"), FALSE), E_INVALIDARG);
    EXPECT_EQ(CreateViewerForItem(&none, nullptr, FALSE), E_INVALIDARG);
}

TEST_F(ViewersTest, TheItemsCachedTypeIsUsedWithoutASecondDetection) {
    Convert("-size 8x6 xc:red -size 8x6 xc:blue -loop 0", "anim.gif");
    List();
    FileListItem* item = Item("anim.gif");
    ASSERT_NE(item, nullptr);
    item->fileType = FILETYPE_PNG;
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, item, FALSE), S_OK);
    EXPECT_NE(dynamic_cast<CImageViewer*>(viewer), nullptr);
    EXPECT_EQ(item->fileType, FILETYPE_PNG);
    viewer->Release();
}

TEST(FitImageToWindowTest, SizesFollowFitModeRotationAndEnlarging) {
    struct Case {
        const char* name;
        int fit, rotation;
        bool enlarge;
        int imageWidth, imageHeight;
        LONG width, height;
    };
    // A 200 x 100 window.
    const Case cases[] = {
        {"small picture stays", 0, 0, false, 50, 40, 50, 40},
        {"small picture enlarged whole", 0, 0, true, 50, 40, 125, 100},
        {"wide picture shrinks whole", 0, 0, false, 400, 100, 200, 50},
        {"tall picture shrinks whole", 0, 0, false, 100, 400, 25, 100},
        {"fit width keeps a tall picture's height", 1, 0, false, 400, 800, 200, 400},
        {"fit width leaves a narrow picture", 1, 0, false, 100, 800, 100, 800},
        {"fit width enlarges a narrow picture", 1, 0, true, 100, 800, 200, 1600},
        {"fit height", 2, 0, false, 800, 400, 200, 100},
        {"quarter turn fits the turned sides", 0, 1, false, 100, 400, 50, 200},
        {"quarter turn shrinks by the turned height", 0, 3, false, 100, 800, 25, 200},
        {"half turn as none", 0, 2, false, 400, 100, 200, 50},
        {"never below one pixel", 0, 0, false, 30000, 1, 200, 1},
    };
    for (const Case& c : cases) {
        const SIZE size = FittedPictureSize(200, 100, c.imageWidth, c.imageHeight,
                                            MakeViewWord(c.fit, c.rotation, c.enlarge));
        EXPECT_EQ(size.cx, c.width) << c.name;
        EXPECT_EQ(size.cy, c.height) << c.name;
    }
    EXPECT_EQ(FittedPictureSize(0, 100, 10, 10, 0).cx, 0);
    EXPECT_EQ(FittedPictureSize(100, 100, 0, 10, 0).cx, 0);
}

// A slide show over the harness's list, stepped by sent timers.
class SlideShowTest : public ViewersTest {
protected:
    CViewWnd* Show(int width = 64, int height = 48) {
        auto* show = new CViewWnd;
        show->m_slideShow = true;
        const RECT rect = {0, 0, width, height};
        EXPECT_TRUE(show->Create(&host, WS_CHILD | WS_VISIBLE, rect, 0xEA21));
        return show;
    }
    // Runs a transition to its end as its timer would.
    void FinishTransition(CViewWnd* show) {
        for (int i = 0;
             i < 10 && show->GetRunningTransition() >= 0 && show->GetTransitionProgress() < 100;
             ++i)
            show->SendMessage(WM_TIMER, TIMER_TRANSITION, 0);
    }
    // Lets the decode of the picture on show end and its message draw it, as the show's
    // message loop does; an item whose picture cannot be made is dropped meanwhile and the next
    // one decoded.
    void Decoded(CViewWnd* show) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            auto* viewer = dynamic_cast<CImageViewer*>(show->GetViewer());
            if (viewer == nullptr || !viewer->IsDecoding() ||
                timer.elapsed() > ScaledTestTime(10000))
                return;
            viewer->WaitForLoader();
            PumpFor(5);
        }
    }
    bool Play(CViewWnd* show) {
        const bool played = show->Play();
        Decoded(show);
        return played;
    }
    void NextSlide(CViewWnd* show) {
        FinishTransition(show);
        show->SendMessage(WM_TIMER, TIMER_SLIDE, 0);
        Decoded(show);
    }
    QColor Middle(CViewWnd* show) {
        const QImage picture = WidgetFromWindow(show->m_hWnd)->grab().toImage();
        return picture.pixelColor(picture.width() / 2, picture.height() / 2);
    }
};

TEST_F(SlideShowTest, ShowsOnlyTheImagesInListOrderAndStartsAgainAfterTheLast) {
    Convert({{"-size 8x6 xc:red", "1.png"},
             {"-size 8x6 xc:lime", "3.png"},
             {"-size 8x6 xc:blue", "5.bmp"}});
    Text("2.txt");
    Text("4.txt");
    List();
    CViewWnd* show = Show();
    // Text files of a known type are left out at once.
    for (int row = 0; row < list.RowCount(); ++row)
        list.Item(row)->fileType = -1;
    list.Item(list.RowOf("2.txt"))->fileType = FILETYPE_TEXT;
    list.Item(list.RowOf("4.txt"))->fileType = FILETYPE_TEXT;
    EXPECT_EQ(show->SetItemList(list.list), 3);
    ASSERT_TRUE(Play(show));
    std::vector<int> shown = {show->GetItems()[show->GetCurrentIndex()]};
    for (int i = 0; i < 3; ++i) {
        NextSlide(show);
        shown.push_back(show->GetItems()[show->GetCurrentIndex()]);
    }
    EXPECT_EQ(shown, (std::vector<int>{list.RowOf("1.png"), list.RowOf("3.png"),
                                       list.RowOf("5.bmp"), list.RowOf("1.png")}));
    show->DestroyWindow();
}

TEST_F(SlideShowTest, FailingItemsAreDroppedAndTheCurrentOneKeepsItsPlace) {
    Convert({{"-size 8x6 xc:red", "1.png"},
             {"-size 8x6 xc:lime", "2.png"},
             {"-size 8x6 xc:blue", "3.png"},
             {"-size 8x6 xc:white", "4.png"}});
    List();
    CViewWnd* show = Show();
    ASSERT_EQ(show->SetItemList(list.list), 4);
    show->ForceTransition(8);
    ASSERT_TRUE(Play(show));
    NextSlide(show);
    NextSlide(show);
    ASSERT_EQ(show->GetItems()[show->GetCurrentIndex()], list.RowOf("3.png"));
    // The next one and the first one go away: the show wraps past both to the one on show.
    std::filesystem::remove(folder + "/4.png");
    std::filesystem::remove(folder + "/1.png");
    NextSlide(show);
    EXPECT_EQ(show->GetItems(), (std::vector<int>{list.RowOf("2.png"), list.RowOf("3.png")}));
    EXPECT_EQ(show->GetItems()[show->GetCurrentIndex()], list.RowOf("2.png"));
    NextSlide(show);
    EXPECT_EQ(show->GetItems()[show->GetCurrentIndex()], list.RowOf("3.png"));
    show->DestroyWindow();
}

TEST_F(SlideShowTest, AListWhoseFilesAllFailStopsAtOnceWithABlankWindow) {
    Convert({{"-size 8x6 xc:red", "1.png"}, {"-size 8x6 xc:blue", "2.png"}});
    List();
    std::filesystem::remove(folder + "/1.png");
    std::filesystem::remove(folder + "/2.png");
    CViewWnd* show = Show();
    ASSERT_EQ(show->SetItemList(list.list), 2);
    EXPECT_FALSE(show->Play());
    EXPECT_EQ(show->GetPlayState(), 0);
    EXPECT_TRUE(show->GetItems().empty());
    const QImage picture = WidgetFromWindow(show->m_hWnd)->grab().toImage();
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(255, 255, 255));
    show->DestroyWindow();
}

TEST_F(SlideShowTest, APaintAfterAFinishedTransitionShowsTheNewPicture) {
    Convert({{"-size 64x48 xc:red", "1.png"}, {"-size 64x48 xc:blue", "2.png"}});
    List();
    CViewWnd* show = Show();
    ASSERT_EQ(show->SetItemList(list.list), 2);
    show->ForceTransition(8);
    ASSERT_TRUE(Play(show));
    EXPECT_EQ(show->GetRunningTransition(), 8);
    // Half-way the wipe from the left shows the new picture on the left only.
    for (int i = 0; i < 5; ++i)
        show->SendMessage(WM_TIMER, TIMER_TRANSITION, 0);
    QImage picture = WidgetFromWindow(show->m_hWnd)->grab().toImage();
    EXPECT_EQ(picture.pixelColor(5, 20), QColor(255, 0, 0));
    EXPECT_EQ(picture.pixelColor(60, 20), QColor(255, 255, 255));
    picture.save(QString::fromStdString(TestTempDir() + "/slide-show-mid-transition.png"));
    FinishTransition(show);
    // Painted again later (a window uncovered): still the picture, not the background.
    show->Invalidate(TRUE);
    picture = WidgetFromWindow(show->m_hWnd)->grab().toImage();
    EXPECT_EQ(picture.pixelColor(60, 20), QColor(255, 0, 0));
    show->DestroyWindow();
}

TEST_F(SlideShowTest, AMultiPageTiffShowsEachPageBeforeTheNextFile) {
    Convert({{"-size 8x6 xc:red xc:lime xc:blue", "1.tif"}, {"-size 8x6 xc:white", "2.png"}});
    List();
    CViewWnd* show = Show();
    ASSERT_EQ(show->SetItemList(list.list), 2);
    show->EnableTransitions(FALSE);
    ASSERT_TRUE(Play(show));
    std::vector<std::pair<int, int64_t>> seen;
    for (int i = 0; i < 4; ++i) {
        int64_t page = -1;
        show->GetViewer()->GetPosition(&page);
        seen.emplace_back(show->GetItems()[show->GetCurrentIndex()], page);
        NextSlide(show);
    }
    const int tif = list.RowOf("1.tif"), png = list.RowOf("2.png");
    EXPECT_EQ(seen, (std::vector<std::pair<int, int64_t>>{{tif, 0}, {tif, 1}, {tif, 2}, {png, 0}}));
    show->DestroyWindow();
}

TEST_F(SlideShowTest, ArrowKeysMoveOnlyWhileTheShowIsNotPlaying) {
    Convert({{"-size 8x6 xc:red", "1.png"}, {"-size 8x6 xc:blue", "2.png"}});
    List();
    CViewWnd* show = Show();
    ASSERT_EQ(show->SetItemList(list.list), 2);
    ASSERT_TRUE(Play(show));
    FinishTransition(show);
    const int first = show->GetCurrentIndex();
    show->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(show->GetCurrentIndex(), first);
    ASSERT_TRUE(show->Pause());
    EXPECT_EQ(show->GetPlayState(), 1);
    show->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_NE(show->GetCurrentIndex(), first);
    // Without a transition, also once its picture is decoded.
    Decoded(show);
    EXPECT_EQ(show->GetRunningTransition(), -1);
    EXPECT_EQ(Middle(show), QColor(0, 0, 255));
    show->SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(show->GetCurrentIndex(), first);
    show->DestroyWindow();
}

TEST_F(SlideShowTest, ThePictureOnShowStaysUntilTheNextIsDecoded) {
    Convert({{"-size 64x48 xc:red", "1.png"}, {"-size 64x48 xc:blue", "2.png"}});
    List();
    CViewWnd* show = Show();
    ASSERT_EQ(show->SetItemList(list.list), 2);
    show->EnableTransitions(FALSE);
    ASSERT_TRUE(Play(show));
    EXPECT_EQ(Middle(show), QColor(255, 0, 0));
    // The slide's time is up: the next picture is decoded off this thread, and until its
    // message is handled the window shows the last one, not its background.
    show->SendMessage(WM_TIMER, TIMER_SLIDE, 0);
    EXPECT_EQ(show->GetItems()[show->GetCurrentIndex()], list.RowOf("2.png"));
    EXPECT_EQ(Middle(show), QColor(255, 0, 0));
    Decoded(show);
    EXPECT_EQ(Middle(show), QColor(0, 0, 255));
    show->DestroyWindow();
}

TEST_F(SlideShowTest, APictureWhoseDecodeFailsIsDroppedAndTheShowGoesOn) {
    Convert({{"-size 64x48 xc:red", "1.png"},
             {"-size 64x48 xc:lime", "2.png"},
             {"-size 64x48 xc:blue", "3.png"}});
    // A PNG cut after its header and the start of its pixels: its kind is known at once, and
    // the read that fails runs on the decode's thread.
    std::string cut;
    ASSERT_TRUE(ReadWholeFile(folder + "/2.png", cut));
    ASSERT_TRUE(WriteWholeFile(folder + "/2.png", cut.substr(0, 50)));
    List();
    CViewWnd* show = Show();
    ASSERT_EQ(show->SetItemList(list.list), 3);
    show->EnableTransitions(FALSE);
    ASSERT_TRUE(Play(show));
    NextSlide(show);
    EXPECT_EQ(show->GetItems(), (std::vector<int>{list.RowOf("1.png"), list.RowOf("3.png")}));
    EXPECT_EQ(show->GetItems()[show->GetCurrentIndex()], list.RowOf("3.png"));
    EXPECT_EQ(Middle(show), QColor(0, 0, 255));
    show->DestroyWindow();

    // A show of nothing but such files stops once the last decode has failed, blank.
    std::filesystem::remove(folder + "/1.png");
    std::filesystem::remove(folder + "/3.png");
    List();
    show = Show();
    ASSERT_EQ(show->SetItemList(list.list), 1);
    Play(show);
    EXPECT_EQ(show->GetPlayState(), 0);
    EXPECT_TRUE(show->GetItems().empty());
    EXPECT_EQ(Middle(show), QColor(255, 255, 255));
    show->DestroyWindow();
}

TEST_F(SlideShowTest, APictureReadOnlyWholeIsHeldAtTheShowsSize) {
    // PSD pages are read whole, whatever the box: the decode shrinks the picture itself.
    Convert({{"-size 640x480 xc:red", "1.psd"}});
    List();
    CViewWnd* show = Show(64, 48);
    ASSERT_EQ(show->SetItemList(list.list), 1);
    show->EnableTransitions(FALSE);
    ASSERT_TRUE(Play(show));
    auto* viewer = dynamic_cast<CImageViewer*>(show->GetViewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetPictureSourceSize().cx, 640);
    const SIZE held = viewer->GetPictureHeldSize();
    EXPECT_LE(held.cx, 64);
    EXPECT_LE(held.cy, 48);
    EXPECT_EQ(Middle(show), QColor(255, 0, 0));
    show->DestroyWindow();
}

TEST(PictureDecodeTest, AGivenUpTaskEndsOnItsOwnWithoutAWait) {
    auto task = std::make_unique<CTask>();
    std::atomic<bool> release{false};
    // Work that does not hear its cancel, as a reader inside one large tile.
    ASSERT_TRUE(task->Start(TaskStart{}, [&release](const CancelToken&, CProgressSink*) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 0u;
    }));
    QElapsedTimer timer;
    timer.start();
    LetTaskEndAlone(std::move(task));
    EXPECT_LT(timer.elapsed(), ScaledTestTime(100));
    EXPECT_EQ(TasksEndingAlone(), 1u);
    release.store(true);
    while (TasksEndingAlone() != 0 && timer.elapsed() < ScaledTestTime(5000))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(TasksEndingAlone(), 0u);
}

TEST_F(ViewersTest, GifFramesMatchImageMagicksCoalescedFrames) {
    // Frame 2 is drawn over frame 1 and thrown away again (disposal 3); frame 3 lands on what
    // frame 1 left; a fourth full-screen frame is cleared to the background after it shows.
    // ImageMagick's coalesced frames of it, from the same start of ImageMagick.
    ASSERT_TRUE(RunMagickBatchChecked(
        {{Argv{"+dither"}.Options("-dispose none -delay 0 -size 16x12 xc:red "
                                  "-dispose previous -delay 20 -page +2+3 -size 5x4 xc:blue "
                                  "-dispose none -delay 5 -page +8+6 -size 6x5 xc:lime "
                                  "-dispose background -page +0+0 -size 16x12 xc:yellow -loop 0"),
          folder + "/anim.gif"},
         {Argv{folder + "/anim.gif"}.Options("-coalesce -depth 8"), folder + "/frame-%d.ppm"}}));
    List();
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("anim.gif"), FALSE), S_OK);
    auto* gif = dynamic_cast<CGifViewer*>(viewer);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    ASSERT_EQ(viewer->SetRect(0, 0, 16, 12), S_OK);
    // As the preview plays it: over and over.
    BOOL repeat = TRUE;
    ASSERT_EQ(viewer->ExchangeRepeat(&repeat), S_OK);
    EXPECT_FALSE(repeat);
    EXPECT_TRUE(viewer->IsMedia());
    char info[64];
    EXPECT_EQ(viewer->GetInfoText(info, sizeof info), S_OK);
    EXPECT_STREQ(info, "16x12x4");
    const UINT delays[4] = {100, 200, 50, 50};
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Each frame is made off the interface thread and shows when its message comes. After
        // the first the play is paused, so that the frame timer moves on no further than the
        // test does; the next frame is already being made then.
        const HRESULT asked = frame == 0 ? viewer->Play() : viewer->NextPage();
        ASSERT_EQ(asked, S_OK);
        ASSERT_TRUE(WaitUntil([&] { return gif->GetCurrentFrame() == frame; }, 5000));
        if (frame == 0) {
            ASSERT_EQ(viewer->Pause(), S_OK);
        }
        EXPECT_EQ(gif->GetFrameDelay(), delays[frame]);
        const QImage expected(
            QString::fromStdString(folder + "/frame-" + std::to_string(frame) + ".ppm"));
        ASSERT_FALSE(expected.isNull());
        const QImage shown = WidgetFromWindow(gif->GetCanvas()->m_hWnd)->grab().toImage();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(shown.pixelColor(x, y), expected.pixelColor(x, y)) << x << "," << y;
    }
    // Disposal to the background cleared the whole screen after the last frame.
    ASSERT_TRUE(WaitUntil([&] { return !gif->IsMakingFrame(); }, 5000));
    int32_t rows = 12;
    ASSERT_NE(gif->GetFrameBuffer(), nullptr);
    uint8_t** table = gif->GetFrameBuffer()->LockRows(0, &rows, 0);
    EXPECT_EQ(QColor(table[5][2], table[5][1], table[5][0]), QColor(255, 255, 255));
    viewer->Release();
}

TEST_F(ViewersTest, AStillGifIsMadeAgainWhenItsCanvasGrows) {
    // Made for the canvas's size, the frame is made again, larger, when the canvas grows, as a
    // preview's pane does when the window is made larger.
    Convert("-size 400x300 xc:red", "still.gif");
    List();
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("still.gif"), FALSE), S_OK);
    auto* gif = dynamic_cast<CGifViewer*>(viewer);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    ASSERT_EQ(viewer->SetRect(0, 0, 100, 75), S_OK);
    ASSERT_EQ(viewer->Play(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return gif->GetCurrentFrame() == 0; }, 5000));
    EXPECT_EQ(gif->GetFrameHeldSize().cx, 100);
    ASSERT_EQ(viewer->SetRect(0, 0, 200, 150), S_OK);
    EXPECT_TRUE(WaitUntil([&] { return gif->GetFrameHeldSize().cx == 200; }, 5000))
        << "held at " << gif->GetFrameHeldSize().cx << " pixels across";
    EXPECT_EQ(gif->GetFrameHeldSize().cy, 150);
    viewer->Release();
}

TEST_F(ViewersTest, AGifWithAnImpossibleScreenOpensNothing) {
    // A valid one-frame GIF whose logical screen claims 65535 x 65535 pixels.
    Convert("-size 4x4 xc:red", "huge.gif");
    std::string bytes = FileBytes(folder + "/huge.gif");
    ASSERT_GT(bytes.size(), 10u);
    bytes[6] = bytes[7] = bytes[8] = bytes[9] = static_cast<char>(0xFF);
    ASSERT_TRUE(WriteWholeFile(folder + "/huge.gif", bytes));
    List();
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("huge.gif"), FALSE), S_OK);
    EXPECT_EQ(viewer->Attach(&host), E_FAIL);
    EXPECT_EQ(viewer->GetStateFlags() & VIEWER_OPENED, 0u);
    viewer->Release();
}

TEST_F(ViewersTest, AMultiPageTiffFillsItsFilmstripAndAClickShowsThePage) {
    Convert("-size 200x150 xc:red -size 100x300 xc:lime -size 30x30 xc:blue", "pages.tif");
    List();
    struct Edited {
        int width = 0;
        std::string path;
        std::string infoShown; // what the frame's information call read back from the viewer
    };
    static Edited edited;
    static CContentViewer* viewer = nullptr;
    edited = {};
    // As the frame does, both calls ask the viewer for its text while the notification runs.
    GetViewerHostCalls().editPage = [](CRasterImage* page, const char* path) {
        const ImagePtr owned(page); // the copy is handed over
        edited.width = page->width;
        edited.path = path;
        char text[64];
        viewer->GetInfoText(text, sizeof text);
    };
    GetViewerHostCalls().showPreviewInfo = [](int) {
        char text[64];
        viewer->GetInfoText(text, sizeof text);
        edited.infoShown = text;
    };
    viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("pages.tif"), FALSE), S_OK);
    auto* image = dynamic_cast<CImageViewer*>(viewer);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    ASSERT_EQ(viewer->SetRect(0, 0, 320, 240), S_OK);
    EXPECT_FALSE(viewer->IsMedia());
    ASSERT_EQ(viewer->Play(), S_OK);
    ASSERT_NE(image->GetSplitter(), nullptr);
    CFilmstripView* strip = image->GetFilmstrip();
    ASSERT_NE(strip, nullptr);
    image->WaitForLoader();
    PumpFor(50);
    ASSERT_EQ(strip->GetPageCount(), 3);
    strip->WaitForWorker();
    PumpFor(50);
    // Each tile is the page shrunk into 96 x 96, aspect kept.
    EXPECT_EQ(strip->GetTile(0).width, 96);
    EXPECT_EQ(strip->GetTile(0).height, 72);
    EXPECT_EQ(strip->GetTile(1).width, 32);
    EXPECT_EQ(strip->GetTile(1).height, 96);
    EXPECT_EQ(strip->GetTile(2).width, 30);
    EXPECT_EQ(image->GetCurrentPage(), -1);
    RECT tile;
    const int tileHeight = strip->GetTileHeight();
    RECT client;
    strip->GetClientRect(&client);
    const int x = (client.right - 100) / 2 + 50;
    strip->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, tileHeight * 2 + 10));
    // The page is fitted off the window's thread; it shows, and the status learns of it, once in.
    image->WaitForLoader();
    PumpFor(20);
    EXPECT_FALSE(image->IsDecoding());
    EXPECT_EQ(image->GetCurrentPage(), 2);
    char info[64];
    viewer->GetInfoText(info, sizeof info);
    EXPECT_STREQ(info, "30x30");
    EXPECT_EQ(edited.infoShown, "30x30");
    const QImage picture = WidgetFromWindow(image->GetCanvas()->m_hWnd)->grab().toImage();
    picture.save(QString::fromStdString(TestTempDir() + "/preview-multipage.png"));
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(0, 0, 255));
    // A double click hands the editor a copy of the page, made off the window's thread.
    strip->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, tileHeight + 10));
    EXPECT_EQ(edited.width, 0);
    image->WaitForLoader();
    PumpFor(20);
    EXPECT_EQ(edited.width, 100);
    EXPECT_EQ(edited.path, folder + "/pages.tif");
    (void)tile;
    viewer->Release();
    GetViewerHostCalls().editPage = nullptr;
    GetViewerHostCalls().showPreviewInfo = nullptr;
}

TEST_F(ViewersTest, TheStripDrawingALargePageHoldsNeitherTheWindowNorItsStop) {
    // Two small pages, red and green, then large grey ones that the strip works on a while
    // each; a slower build gets smaller ones.
    const uint32_t side = std::min<uint32_t>(12000, huge_png::BandedSide());
    const huge_tiff::Page red = {320, 240, {0xFF0000}}, green = {320, 240, {0x00FF00}};
    const huge_tiff::Page large = {side, side, {0x808080}, true};
    huge_tiff::WriteTiledTiff(folder + "/pages.tif", {red, green, large, large, large, large});
    List();
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("pages.tif"), FALSE), S_OK);
    auto* image = dynamic_cast<CImageViewer*>(viewer);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    ASSERT_EQ(viewer->SetRect(0, 0, 320, 240), S_OK);
    ASSERT_EQ(viewer->Play(), S_OK);
    image->WaitForLoader();
    PumpFor(20);
    CFilmstripView* strip = image->GetFilmstrip();
    ASSERT_EQ(strip->GetPageCount(), 6);
    using Clock = std::chrono::steady_clock;
    auto msSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    // When the tile shows: the strip has moved on to the next page.
    auto waitForTile = [&](int tile) {
        const Clock::time_point start = Clock::now();
        while (strip->GetTile(tile).width == 0 && msSince(start) < ScaledTestTime(60000))
            PumpFor(1);
        EXPECT_GT(strip->GetTile(tile).width, 0) << "tile " << tile << " never came";
        return Clock::now();
    };
    RECT client;
    strip->GetClientRect(&client);
    auto click = [&](int tile) {
        const Clock::time_point start = Clock::now();
        strip->SendMessage(
            WM_LBUTTONDOWN, MK_LBUTTON,
            MAKELPARAM((client.right - 100) / 2 + 50, strip->GetTileHeight() * tile + 10));
        return msSince(start);
    };
    auto centre = [&] {
        const QImage shown = WidgetFromWindow(image->GetCanvas()->m_hWnd)->grab().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    // The page chosen, once its copy fitted off the window's thread is in.
    auto shownOnceFitted = [&] {
        const Clock::time_point start = Clock::now();
        while (image->IsDecoding() && msSince(start) < ScaledTestTime(60000))
            PumpFor(1);
        EXPECT_FALSE(image->IsDecoding()) << "the page chosen never came";
        return centre();
    };
    // A large page's time, untouched. Later steps act well into a page, past the read of its
    // rows back from the swap file, which holds the file (and the small page's read of the
    // click) for its whole length.
    const Clock::time_point firstLarge = waitForTile(1);
    const double page =
        std::chrono::duration<double, std::milli>(waitForTile(2) - firstLarge).count();
    const int intoPage = static_cast<int>(page * 0.4);

    // A click on a small page's tile shows it at once, and the frame's information call
    // answers at once.
    PumpFor(intoPage);
    const double clicked = click(0);
    EXPECT_EQ(shownOnceFitted(), QColor(255, 0, 0));
    const Clock::time_point asked = Clock::now();
    char info[64];
    ASSERT_EQ(viewer->GetInfoText(info, sizeof info), S_OK);
    const double answered = msSince(asked);
    EXPECT_STREQ(info, "320x240");

    // A new run of the strip stops the page under way at its next row.
    waitForTile(3);
    PumpFor(intoPage);
    const Clock::time_point restart = Clock::now();
    strip->SendMessage(UM_SET_PAGE_SOURCE, 0,
                       reinterpret_cast<LPARAM>(static_cast<CFilmstripPageSource*>(image)));
    const double restarted = msSince(restart);
    std::printf("[ TIMES    ] a large page %.0f ms; click %.1f ms, information %.1f ms, new run "
                "%.1f ms\n",
                page, clicked, answered, restarted);
    EXPECT_LT(clicked, page / 4);
    EXPECT_LT(answered, page / 4);
    EXPECT_LT(restarted, page / 4);

    // A click on the tile of the page under way: the strip gives the page up to be fitted, the
    // click leaving that work to a task: the red page stays until the grey one is in, and the
    // status then tells the page's size in the file, not its copy's.
    waitForTile(1);
    PumpFor(intoPage);
    const double clickedLarge = click(2);
    EXPECT_EQ(centre(), QColor(255, 0, 0));
    const Clock::time_point chosen = Clock::now();
    EXPECT_EQ(shownOnceFitted(), QColor(128, 128, 128));
    const double fitted = msSince(chosen);
    ASSERT_EQ(viewer->GetInfoText(info, sizeof info), S_OK);
    EXPECT_EQ(std::string(info), std::to_string(side) + "x" + std::to_string(side));
    std::printf("[ TIMES    ] a large page chosen: click %.1f ms, shown %.0f ms later\n",
                clickedLarge, fitted);
    EXPECT_LT(clickedLarge, page / 4);

    // A wider preview: the page is fitted again for it, the narrower copy shown meanwhile.
    const SIZE narrow = image->GetCanvas()->GetPictureSize();
    ASSERT_EQ(viewer->SetRect(0, 0, 640, 480), S_OK);
    PumpFor(20);
    EXPECT_EQ(shownOnceFitted(), QColor(128, 128, 128));
    EXPECT_GT(image->GetCanvas()->GetPictureSize().cx, narrow.cx);

    // A large page chosen and, before it is in, the green one: the grey page's fit is given up
    // and the green one shows; the large pages' tiles all come.
    click(3);
    const double clickedAgain = click(1);
    EXPECT_LT(clickedAgain, page / 4);
    EXPECT_EQ(shownOnceFitted(), QColor(0, 255, 0));
    EXPECT_EQ(image->GetCurrentPage(), 1);
    strip->WaitForWorker();
    for (int tile = 0; tile < 6; ++tile)
        EXPECT_EQ(strip->GetTile(tile).width, 96) << tile;
    EXPECT_EQ(strip->GetTile(0).height, 72);
    EXPECT_EQ(strip->GetTile(5).height, 96);
    viewer->Release();
}

TEST_F(ViewersTest, ReleasingDuringALongLoadStopsItAtItsNextProgressStep) {
    RunToolChecked(Argv{tool::kConvert}
                       .Options("-size 512x512 xc:gray50 -duplicate 299 -compress lzw")
                       .Add(folder + "/long.tif"));
    List();
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("long.tif"), FALSE), S_OK);
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    // The whole load, for the measure of the time a release may take.
    auto* whole = dynamic_cast<CImageViewer*>(viewer);
    ASSERT_NE(whole, nullptr);
    QElapsedTimer timer;
    timer.start();
    whole->WaitForLoader();
    const qint64 wholeLoad = std::max<qint64>(timer.elapsed(), 1);
    viewer->Release();
    viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("long.tif"), FALSE), S_OK);
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    timer.restart();
    viewer->Release();
    // The load hears the release at its next step: the release does not wait for the load.
    EXPECT_LT(timer.elapsed(), wholeLoad / 4) << "the whole load took " << wholeLoad << " ms";
}

std::string Le32(uint32_t v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(v >> (8 * i));
    return bytes;
}
std::string Chunk(const std::string& id, const std::string& data) {
    return id + Le32(static_cast<uint32_t>(data.size())) + data + (data.size() & 1 ? "\0" : "");
}
std::string Table(std::initializer_list<uint32_t> values) {
    std::string data;
    for (uint32_t v : values)
        data += Le32(v);
    return data;
}

TEST_F(ViewersTest, AnAnimatedCursorShowsItsStepsAtTheirRates) {
    // Two icon frames made by icotool; three steps, the last naming a frame the file lacks.
    Convert({{"-size 16x16 xc:red", "red.png"}, {"-size 16x16 xc:blue", "blue.png"}});
    for (const char* name : {"red", "blue"})
        RunToolChecked(Argv{tool::kIcotool}
                           .Options("-c -o")
                           .Add(folder + "/" + name + ".ico")
                           .Add(folder + "/" + name + ".png"));
    std::string frames = "fram";
    for (const char* name : {"red", "blue"})
        frames += Chunk("icon", FileBytes(folder + "/" + name + ".ico"));
    const std::string chunks = Chunk("anih", Table({36, 2, 3, 0, 0, 0, 0, 10, 3})) +
                               Chunk("rate", Table({0, 40, 3})) + Chunk("seq ", Table({0, 1, 7})) +
                               Chunk("LIST", frames);
    ASSERT_TRUE(
        WriteWholeFile(folder + "/spin.ani",
                       "RIFF" + Le32(static_cast<uint32_t>(chunks.size() + 4)) + "ACON" + chunks));
    List();
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("spin.ani"), FALSE), S_OK);
    auto* ani = dynamic_cast<CAniViewer*>(viewer);
    ASSERT_NE(ani, nullptr);
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    ASSERT_EQ(viewer->SetRect(0, 0, 16, 16), S_OK);
    EXPECT_TRUE(viewer->IsMedia());
    char info[32];
    viewer->GetInfoText(info, sizeof info);
    EXPECT_STREQ(info, "16x16x2");
    // The information page: the first frame's size and the frames, no resolution.
    CPanelStackWnd stack;
    ASSERT_TRUE(stack.Create(&host, WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 200}, 5));
    ASSERT_EQ(viewer->AddInfoPage(&stack), S_OK);
    ASSERT_EQ(stack.GetSectionCount(), 1);
    const HWND page = stack.GetSection(0)->dialog->m_hWnd;
    EXPECT_EQ(WindowText(GetDlgItem(page, IDC_IMAGE_INFO_SIZE)), "16x16");
    EXPECT_EQ(WindowText(GetDlgItem(page, IDC_IMAGE_INFO_PAGES)), "2");
    BOOL repeat = TRUE;
    viewer->ExchangeRepeat(&repeat);
    // A rate of 0 and one over 31 jiffies play at 80 ms; 3 jiffies at 48 ms.
    const struct {
        UINT delay;
        QColor colour;
    } steps[] = {{80, QColor(255, 0, 0)}, {80, QColor(0, 0, 255)}, {48, QColor(255, 0, 0)}};
    for (int step = 0; step < 3; ++step) {
        ASSERT_EQ(step == 0 ? viewer->Play() : viewer->NextPage(), S_OK);
        EXPECT_EQ(ani->GetStep(), step);
        EXPECT_EQ(ani->GetFrameDelay(), steps[step].delay) << step;
        const QImage shown = WidgetFromWindow(ani->GetCanvas()->m_hWnd)->grab().toImage();
        EXPECT_EQ(shown.pixelColor(8, 8), steps[step].colour) << step;
    }
    viewer->Release();
}

TEST_F(ViewersTest, TheImageViewersShareOneInformationPageInTheirHostsStack) {
    Convert({{"-size 30x20 gradient:red-blue -units PixelsPerInch -density 300", "photo.jpg"},
             {"-size 7x5 xc:red -size 7x5 xc:blue -size 7x5 xc:lime -loop 0", "three.gif"}});
    List();
    CPanelStackWnd stack;
    ASSERT_TRUE(stack.Create(&host, WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 200}, 5));
    auto value = [&](int id) {
        return WindowText(GetDlgItem(stack.GetSection(0)->dialog->m_hWnd, id));
    };
    struct Case {
        const char* file;
        const char* size;
        const char* depth;
        const char* pages;
        const char* resolution;
    };
    const Case cases[] = {
        {"photo.jpg", "30x20", "24", "1", "300x300"},
        {"three.gif", "7x5", "8", "3", "Unknown"},
        {"photo.jpg", "30x20", "24", "1", "300x300"},
    };
    CWnd* shared = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CContentViewer* viewer = nullptr;
        ASSERT_EQ(CreateViewerForItem(&viewer, Item(c.file), FALSE), S_OK);
        ASSERT_EQ(viewer->Attach(&host), S_OK);
        ShowPicture(viewer);
        EXPECT_EQ(viewer->AddInfoPage(nullptr), E_INVALIDARG);
        CPanelStackWnd windowless;
        EXPECT_EQ(viewer->AddInfoPage(&windowless), E_INVALIDARG);
        ASSERT_EQ(viewer->AddInfoPage(&stack), S_OK);
        // One page for all: shown again it moves to the end of the stack, never twice.
        ASSERT_EQ(stack.GetSectionCount(), 1);
        if (shared == nullptr)
            shared = stack.GetSection(0)->dialog;
        EXPECT_EQ(stack.GetSection(0)->dialog, shared);
        EXPECT_EQ(stack.GetSection(0)->caption, nullptr);
        EXPECT_TRUE(shared->IsWindowVisible());
        EXPECT_EQ(value(IDC_IMAGE_INFO_SIZE), c.size);
        EXPECT_EQ(value(IDC_IMAGE_INFO_DEPTH), c.depth);
        EXPECT_EQ(value(IDC_IMAGE_INFO_PAGES), c.pages);
        EXPECT_EQ(value(IDC_IMAGE_INFO_RESOLUTION), c.resolution);
        viewer->Release();
    }
    // The page goes with its host's window and is made again in the next one.
    stack.DestroyWindow();
    EXPECT_EQ(shared->m_hWnd, nullptr);
    CPanelStackWnd next;
    ASSERT_TRUE(next.Create(&host, WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 200}, 6));
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, Item("photo.jpg"), FALSE), S_OK);
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    ASSERT_EQ(viewer->AddInfoPage(&next), S_OK);
    EXPECT_EQ(::GetParent(next.GetSection(0)->dialog->m_hWnd), next.m_hWnd);
    viewer->Release();
    ASSERT_EQ(next.RemoveSectionAt(0, 1), 1);
    DestroyImageInfoPage();
}

TEST_F(ViewersTest, APictureWindowIgnoresSizesWhileTheFrameSwitchesItsLayout) {
    CViewWnd* canvas = nullptr;
    ASSERT_EQ(CreateViewerCanvas(&host, &canvas), S_OK);
    canvas->MoveWindow(0, 0, 120, 90);
    ASSERT_EQ(canvas->GetContext().width, 120);
    static BOOL switching = TRUE;
    GetViewerHostCalls().isLayoutChanging = [] { return switching; };
    canvas->MoveWindow(0, 0, 60, 40);
    EXPECT_EQ(canvas->GetContext().width, 120) << "a size passed through while switching";
    switching = FALSE;
    canvas->MoveWindow(0, 0, 61, 41);
    EXPECT_EQ(canvas->GetContext().width, 61);
    EXPECT_EQ(canvas->GetContext().height, 41);
    canvas->DestroyWindow();
}

} // namespace image_viewers_test
} // namespace
