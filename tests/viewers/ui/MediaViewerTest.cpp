// The media viewer in the browse-mode preview, played headless through the real GStreamer
// backend: files made by sox and ffmpeg, facts compared with ffprobe, the ID3v1 tag of an MP3,
// the strip's media cases, and the media control that holds playback still during a drag. A
// file opens and its facts are read while messages run: the tests wait for that as the user
// does.
#include "viewers/ui/MediaViewer.h"

#include "metadata/MediaInfo.h"
#include "metadata/ui/MediaInfoDlg.h"
#include "resources/ResourceIds.h"
#include "ui/controls/PanelStackWnd.h"
#include "viewers/ArchiveClient.h"
#include "viewers/ui/ArchiveFolderController.h"

#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/viewers/ui/MediaTestSupport.h"
#include "tests/viewers/ui/PreviewTestSupport.h"
#include "viewers/ui/PreviewWindow.h"
#include "viewers/ui/ViewerFactory.h"
#include "viewers/ui/ViewerHost.h"

#include <QImage>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <string>

namespace {
namespace media_viewer_test {

// A 128-byte ID3v1 tag: the fields are copied as given, padded with NULs to their widths.
std::string Id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                     const std::string& year, const std::string& comment, uint8_t track) {
    std::string tag = "TAG";
    auto field = [&tag](const std::string& text, size_t width) {
        std::string bytes = text.substr(0, width);
        bytes.resize(width, '\0');
        tag += bytes;
    };
    field(title, 30);
    field(artist, 30);
    field(album, 30);
    field(year, 4);
    field(comment, 28);
    tag += '\0';
    tag += static_cast<char>(track);
    tag += '\x11'; // genre
    return tag;
}

// How often the frame was asked to show the preview's information (or to show none).
int* ShownInfoCount() {
    static int count = 0;
    return &count;
}

class MediaViewerTest : public PreviewItemTest {
protected:
    MediaViewerTest() : PreviewItemTest(353) {}

    void TearDown() override {
        if (stack.m_hWnd != nullptr)
            stack.DestroyWindow();
        GetViewerHostCalls().showPreviewInfo = nullptr;
        GetViewerHostCalls().showProperties = nullptr;
        PreviewItemTest::TearDown();
    }
    // Shows the item and waits until its file has opened (or failed) and its facts are read.
    CMediaViewer* ShowAndWait(FileListItem* item) {
        EXPECT_TRUE(preview.ShowItem(item, FALSE));
        CMediaViewer* viewer = Viewer();
        EXPECT_NE(viewer, nullptr);
        if (viewer != nullptr) {
            EXPECT_TRUE(WaitUntil([&] { return !viewer->IsPending(); },
                                  static_cast<int>(ScaledTestTime(20000))));
        }
        return viewer;
    }
    void MakeWav(const std::string& name, const std::string& options, const std::string& synth) {
        RunToolChecked(Argv{"sox", "-n"}.Options(options).Add(folder + "/" + name).Options(synth));
    }
    void MakeWithFfmpeg(const std::string& options, const std::string& name) {
        RunToolChecked(Argv{"ffmpeg"}.Options("-v error -y " + options).Add(folder + "/" + name));
    }
    // ffprobe's answer for the first stream of a kind: the entries joined by commas.
    std::string Probe(const std::string& name, const std::string& stream,
                      const std::string& entries) {
        return RunToolChecked(Argv{"ffprobe", "-v", "error", "-select_streams", stream,
                                   "-show_entries", "stream=" + entries, "-of", "csv=p=0",
                                   folder + "/" + name});
    }
    CMediaViewer* Viewer() { return dynamic_cast<CMediaViewer*>(preview.GetViewer()); }
    // The properties pane's file stack, beside the preview.
    void MakeStack() {
        ASSERT_TRUE(stack.Create(&frame, WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 300}, 7));
    }
    std::string PageText(int id) {
        if (stack.GetSectionCount() < 1)
            return "(no page)";
        return WindowText(
            GetDlgItem(stack.GetSection(stack.GetSectionCount() - 1)->dialog->m_hWnd, id));
    }

    CPanelStackWnd stack;
};

TEST_F(MediaViewerTest, AnMp3ShowsItsTagLengthAndFormat) {
    MakeWithFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -ac 2 "
                   "-c:a libmp3lame -id3v2_version 0",
                   "song.mp3");
    // A title that fills its 30 bytes, and a comment whose last two bytes hold a track number.
    const std::string title = "A title of exactly thirty char";
    ASSERT_EQ(title.size(), 30u);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder + "/song.mp3", bytes));
    bytes += Id3v1Tag(title, "Artist", "Album", "2026", "Twenty-eight chars of commen", 7);
    ASSERT_TRUE(WriteWholeFile(folder + "/song.mp3", bytes));
    FileListItem* item = List("song.mp3");
    ASSERT_NE(item, nullptr);
    item->fileType = FILETYPE_MP3;

    // The frame learns of the facts once they are in: the status text and the properties pane
    // are read again from the viewer then.
    GetViewerHostCalls().showPreviewInfo = [](int) { ++*ShownInfoCount(); };
    *ShownInfoCount() = 0;
    CMediaViewer* viewer = ShowAndWait(item);
    ASSERT_NE(viewer, nullptr);
    EXPECT_GE(*ShownInfoCount(), 1);
    EXPECT_EQ(viewer->GetTitle(), title);
    EXPECT_EQ(viewer->GetArtist(), "Artist");
    EXPECT_EQ(viewer->GetAlbum(), "Album");
    EXPECT_EQ(viewer->GetYear(), "2026");
    EXPECT_EQ(viewer->GetComment(), "Twenty-eight chars of commen");
    EXPECT_EQ(viewer->GetDurationSeconds(), 2);
    const std::string probed = Probe("song.mp3", "a:0", "sample_rate,channels");
    EXPECT_EQ(probed.substr(0, probed.find_last_not_of("\n") + 1),
              std::to_string(viewer->GetSampleRate()) + "," +
                  std::to_string(viewer->GetChannels()));
    EXPECT_EQ(viewer->GetVideoWidth(), -1);
    EXPECT_EQ(viewer->GetFramesPerSecond(), -1);
    char text[32];
    EXPECT_EQ(viewer->GetInfoText(text, sizeof text), S_OK);
    EXPECT_STREQ(text, "0:0:2");
    EXPECT_STREQ(viewer->GetFilePath(), (folder + "/song.mp3").c_str());
    // Audio only: the strip shows seconds, and the preview paints its own background.
    CPlaybackCtrl& strip = preview.GetPlaybackStrip();
    EXPECT_TRUE(strip.IsWindowVisible());
    EXPECT_EQ(strip.GetRangeMaximum(), 2);
    EXPECT_EQ(strip.GetPlayState(), 2);
    EXPECT_TRUE(preview.PaintsBackground());
    EXPECT_EQ(viewer->GetStateFlags(), VIEWER_PLAYING);

    // The audio page, filled from the tag and the stream.
    MakeStack();
    EXPECT_EQ(viewer->AddInfoPage(nullptr), E_INVALIDARG);
    ASSERT_EQ(viewer->AddInfoPage(&stack), S_OK);
    ASSERT_EQ(stack.GetSectionCount(), 1);
    EXPECT_NE(dynamic_cast<CAudioInfoDlg*>(viewer->GetInfoPage()), nullptr);
    EXPECT_EQ(stack.GetSection(0)->caption, nullptr);
    EXPECT_EQ(PageText(IDC_AUDIO_DURATION), "0:0:2");
    EXPECT_EQ(PageText(IDC_AUDIO_TITLE), title);
    EXPECT_EQ(PageText(IDC_AUDIO_COMMENT), "Twenty-eight chars of commen");
    EXPECT_EQ(PageText(IDC_AUDIO_SAMPLE_RATE), "22.05 KHz");
    EXPECT_EQ(PageText(IDC_AUDIO_CHANNELS), "Stereo");
    // Added again it replaces its page; the viewer's end takes the page out of the stack.
    ASSERT_EQ(viewer->AddInfoPage(&stack), S_OK);
    EXPECT_EQ(stack.GetSectionCount(), 1);
    EXPECT_FALSE(preview.ShowItem(nullptr, FALSE));
    EXPECT_EQ(stack.GetSectionCount(), 0);
}

TEST_F(MediaViewerTest, AWavWithoutATagPlaysLoopsAndStops) {
    MakeWav("tone.wav", "-r 8000 -c 1 -b 16", "synth 1 sine 440");
    FileListItem* item = List("tone.wav");
    ASSERT_NE(item, nullptr);
    CMediaViewer* viewer = ShowAndWait(item);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->GetTitle(), ""); // only MP3 files are read for a tag
    EXPECT_EQ(viewer->GetChannels(), 1);
    EXPECT_EQ(viewer->GetSampleRate(), 8000);
    EXPECT_EQ(viewer->GetBitsPerSample(), 16);
    BOOL audio = FALSE;
    ASSERT_EQ(viewer->HasAudio(&audio), S_OK);
    EXPECT_TRUE(audio);
    // The preview turned repeat on: past its one second it plays again from the start.
    PumpFor(1500);
    EXPECT_EQ(viewer->GetStateFlags(), VIEWER_PLAYING);
    EXPECT_EQ(preview.GetPlaybackStrip().GetPlayState(), 2);
    int64_t looped = -1;
    ASSERT_EQ(viewer->GetPosition(&looped), S_OK);
    EXPECT_EQ(looped, 0);

    ASSERT_EQ(viewer->SetVolume(-2500), S_OK);
    long volume = 0;
    ASSERT_EQ(viewer->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -2500);
    EXPECT_EQ(viewer->GetVolume(nullptr), E_INVALIDARG);

    ASSERT_EQ(viewer->Pause(), S_OK);
    EXPECT_EQ(viewer->GetStateFlags(), VIEWER_PAUSED);
    ASSERT_EQ(viewer->Stop(), S_OK);
    EXPECT_EQ(viewer->GetStateFlags(), VIEWER_STOPPED);
    // Stopping tells the preview, whose strip goes to stopped at the start.
    EXPECT_EQ(preview.GetPlaybackStrip().GetPlayState(), 0);
    EXPECT_EQ(preview.GetPlaybackStrip().GetPosition(), 0);

    // Without repeat the end stops it, back at 0.
    BOOL repeat = FALSE;
    ASSERT_EQ(viewer->ExchangeRepeat(&repeat), S_OK);
    EXPECT_TRUE(repeat);
    ASSERT_EQ(viewer->Play(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return viewer->GetStateFlags() == VIEWER_STOPPED; }, 5000));
    int64_t position = -1;
    ASSERT_EQ(viewer->GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(preview.GetPlaybackStrip().GetPlayState(), 0);

    ASSERT_EQ(viewer->Close(), S_OK);
    EXPECT_EQ(viewer->GetStateFlags(), 0u);
    char text[16] = "x";
    EXPECT_EQ(viewer->GetInfoText(text, sizeof text), E_FAIL);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(viewer->GetLength(&position, nullptr), E_FAIL);
    EXPECT_EQ(viewer->Play(), E_FAIL);
}

TEST_F(MediaViewerTest, AMutedStripStartsTheNextItemSilent) {
    MakeWav("a.wav", "-r 8000 -c 2 -b 16", "synth 3 sine 300");
    FileListItem* item = List("a.wav");
    ASSERT_NE(item, nullptr);
    CPlaybackCtrl& strip = preview.GetPlaybackStrip();
    ASSERT_NE(ShowAndWait(item), nullptr);
    const RECT mute = strip.GetElementRect(PLAYBACK_MUTE);
    const LPARAM at = MAKELPARAM((mute.left + mute.right) / 2, (mute.top + mute.bottom) / 2);
    strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    strip.SendMessage(WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(strip.IsMuted());
    long volume = 0;
    ASSERT_EQ(Viewer()->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -10000);
    // Set as the next item still opens, the silence holds once it has.
    ASSERT_TRUE(preview.ShowItem(item, FALSE));
    ASSERT_TRUE(Viewer()->IsPending());
    ASSERT_TRUE(
        WaitUntil([&] { return !Viewer()->IsPending(); }, static_cast<int>(ScaledTestTime(20000))));
    ASSERT_EQ(Viewer()->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -10000);
    EXPECT_EQ(Viewer()->GetChannels(), 2);
}

TEST_F(MediaViewerTest, AVideoIsLetterboxedInThePreviewAndItsFactsMatchFfprobe) {
    MakeWithFfmpeg("-f lavfi -i testsrc=size=320x180:rate=15 -f lavfi "
                   "-i sine=frequency=440:sample_rate=16000 -t 2 -c:v mpeg4 -c:a pcm_s16le -ac 1",
                   "clip.avi");
    FileListItem* item = List("clip.avi");
    ASSERT_NE(item, nullptr);
    CMediaViewer* viewer = ShowAndWait(item);
    ASSERT_NE(viewer, nullptr);
    // The strip learnt the length the file told as it opened.
    EXPECT_EQ(preview.GetPlaybackStrip().GetRangeMaximum(), 2);
    const std::string video = Probe("clip.avi", "v:0", "width,height,r_frame_rate");
    EXPECT_EQ(video.substr(0, video.find('\n')),
              std::to_string(viewer->GetVideoWidth()) + "," +
                  std::to_string(viewer->GetVideoHeight()) + "," +
                  std::to_string(viewer->GetFramesPerSecond()) + "/1");
    EXPECT_EQ(viewer->GetChannels(), 1);
    EXPECT_EQ(viewer->GetSampleRate(), 16000);

    // The picture sits above the strip, 320 x 180 scaled to the 400 x 300 left: 400 x 225,
    // with black bands of 37 rows above and below.
    ASSERT_TRUE(WaitUntil([&] { return viewer->GetPlayer().VideoWidth() > 0; }, 5000));
    PumpFor(150);
    const QImage grab = WidgetFromWindow(preview.m_hWnd)->grab().toImage();
    ASSERT_EQ(grab.height(), 353);
    EXPECT_EQ(LitPixelsInRow(grab, 10), 0);
    EXPECT_EQ(LitPixelsInRow(grab, 290), 0);
    EXPECT_GT(LitPixelsInRow(grab, 150), 15);

    // The preview's drag holds the player still through the media control, leaving the
    // viewer's own state as it was.
    IMediaControl* control = nullptr;
    ASSERT_EQ(viewer->QueryInterface(&IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Pause(), S_OK);
    EXPECT_EQ(viewer->GetStateFlags(), VIEWER_PLAYING);
    const int64_t seconds = 1;
    ASSERT_EQ(viewer->Seek(&seconds), S_OK);
    PumpFor(300);
    int64_t position = -1;
    ASSERT_EQ(viewer->GetPosition(&position), S_OK);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(control->Run(), S_OK);
    control->Release();
    IBasicAudio* audio = nullptr;
    ASSERT_EQ(viewer->QueryInterface(&IID_IBasicAudio, reinterpret_cast<void**>(&audio)), S_OK);
    EXPECT_EQ(audio->put_Volume(-500), S_OK);
    long volume = 0;
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -500);
    audio->Release();
    // No other interface is handed out, and never the viewer itself.
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    void* out = this;
    EXPECT_EQ(viewer->QueryInterface(&other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(viewer->QueryInterface(&IID_IMediaControl, nullptr), E_INVALIDARG);

    MakeStack();
    ASSERT_EQ(viewer->AddInfoPage(&stack), S_OK);
    EXPECT_NE(dynamic_cast<CVideoInfoDlg*>(viewer->GetInfoPage()), nullptr);
    EXPECT_EQ(PageText(IDC_VIDEO_DURATION), "0:0:2");
    EXPECT_EQ(PageText(IDC_VIDEO_FRAME_RATE), "15");
    EXPECT_EQ(PageText(IDC_VIDEO_BIT_RATE), "Unknown");
    EXPECT_EQ(PageText(IDC_VIDEO_FRAME_SIZE), "320 x 180");
    EXPECT_EQ(PageText(IDC_VIDEO_CHANNELS), "Mono");
    // The stack may go first: its page goes with it, and the viewer's end leaves it alone.
    stack.DestroyWindow();
    EXPECT_EQ(viewer->GetInfoPage()->m_hWnd, nullptr);
}

TEST_F(MediaViewerTest, ASilentVideoHasNoVolume) {
    MakeWithFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v mpeg4", "mute.avi");
    FileListItem* item = List("mute.avi");
    ASSERT_NE(item, nullptr);
    CMediaViewer* viewer = ShowAndWait(item);
    ASSERT_NE(viewer, nullptr);
    BOOL audio = TRUE;
    ASSERT_EQ(viewer->HasAudio(&audio), S_OK);
    EXPECT_FALSE(audio);
    EXPECT_EQ(viewer->SetVolume(0), E_FAIL);
    void* out = nullptr;
    EXPECT_EQ(viewer->QueryInterface(&IID_IBasicAudio, &out), E_NOINTERFACE);
    EXPECT_EQ(viewer->GetChannels(), -1);
    EXPECT_EQ(viewer->GetVideoWidth(), 64);
}

TEST_F(MediaViewerTest, AnArchiveItemPlaysFromItsExtractedCopy) {
    SetArchiveTempRoot(TestTempDir().c_str());
    InstallArchiveFolders();
    const std::string source = UniqueTestPath("-zipped");
    ASSERT_TRUE(std::filesystem::create_directories(source));
    RunToolChecked(Argv{"sox", "-n"}
                       .Options("-r 8000 -c 1 -b 16")
                       .Add(source + "/inside.wav")
                       .Options("synth 1 sine 600"));
    RunShellLineChecked("cd " + ShellQuote(source) + " && zip -q " +
                        ShellQuote(folder + "/songs.zip") + " inside.wav");
    ASSERT_NE(List("songs.zip"), nullptr);
    const size_t shown = list.shown.size();
    ASSERT_TRUE(controller->OpenItem(nullptr, list.RowOf("songs.zip")));
    ASSERT_EQ(list.shown.size(), shown + 1);
    auto* archive = dynamic_cast<CArchiveFolderController*>(list.shown.back().second);
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(list.List(archive));
    FileListItem* item = list.Item(list.RowOf("inside.wav"));
    ASSERT_NE(item, nullptr);
    CMediaViewer* viewer = ShowAndWait(item);
    ASSERT_NE(viewer, nullptr);
    // The player reads the extracted file, not the item's name inside the archive.
    const std::string played = viewer->GetFilePath();
    EXPECT_NE(played, folder + "/songs.zip/inside.wav");
    EXPECT_TRUE(std::filesystem::is_regular_file(played)) << played;
    EXPECT_EQ(viewer->GetDurationSeconds(), 1);
    EXPECT_EQ(viewer->GetSampleRate(), 8000);
    EXPECT_FALSE(preview.ShowItem(nullptr, FALSE));
    SetArchiveTempRoot("");
}

TEST_F(MediaViewerTest, RealMediaPlaysOnlyWithItsPreference) {
    MakeWav("voice.wav", "-r 8000 -c 1 -b 16", "synth 1 sine 500");
    FileListItem* item = List("voice.wav");
    ASSERT_NE(item, nullptr);
    // The factory goes by the item's type; the file itself only has to play.
    item->fileType = FILETYPE_REALMEDIA;
    CContentViewer* viewer = nullptr;
    ASSERT_EQ(CreateViewerForItem(&viewer, item, FALSE), S_OK);
    EXPECT_EQ(dynamic_cast<CMediaViewer*>(viewer), nullptr);
    EXPECT_FALSE(viewer->IsMedia());
    EXPECT_EQ(viewer->Release(), 0u);
    GetViewerHostCalls().playRealMedia = [] { return true; };
    ASSERT_EQ(CreateViewerForItem(&viewer, item, FALSE), S_OK);
    EXPECT_NE(dynamic_cast<CMediaViewer*>(viewer), nullptr);
    EXPECT_TRUE(viewer->IsMedia());
    EXPECT_EQ(viewer->Release(), 0u);
    // Images-only mode has no media.
    item->fileType = FILETYPE_WAV;
    EXPECT_EQ(CreateViewerForItem(&viewer, item, TRUE), E_UNEXPECTED);
}

TEST_F(MediaViewerTest, AFileThatIsNotMediaLeavesThePreviewEmpty) {
    ASSERT_TRUE(WriteWholeFile(folder + "/fake.mp3", std::string(4096, 'x') + "TAG"));
    FileListItem* item = List("fake.mp3");
    ASSERT_NE(item, nullptr);
    item->fileType = FILETYPE_MP3;
    // Found out as it loads: the strip goes, the preview paints its background and the
    // properties pane is told that nothing shows.
    *ShownInfoCount() = 0;
    GetViewerHostCalls().showProperties = [](CContentViewer* shown, FileListItem* of, int page) {
        *ShownInfoCount() += shown == nullptr && of == nullptr && page == -1;
    };
    CMediaViewer* failed = ShowAndWait(item);
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(preview.GetPlaybackStrip().IsWindowVisible());
    EXPECT_TRUE(preview.PaintsBackground());
    EXPECT_EQ(*ShownInfoCount(), 1);
    EXPECT_EQ(failed->GetStateFlags(), 0u);
    EXPECT_EQ(failed->Play(), E_FAIL);
    // Without a host there is nothing to play in.
    CMediaViewer* viewer = new CMediaViewer((folder + "/fake.mp3").c_str(), FILETYPE_MP3);
    viewer->AddRef();
    EXPECT_EQ(viewer->Attach(nullptr), E_INVALIDARG);
    EXPECT_EQ(viewer->GetStateFlags(), 0u);
    int64_t length = 0;
    EXPECT_EQ(viewer->GetLength(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(viewer->GetLength(&length, nullptr), E_FAIL);
    EXPECT_EQ(viewer->Seek(nullptr), E_INVALIDARG);
    EXPECT_EQ(viewer->ExchangeRepeat(nullptr), E_INVALIDARG);
    // Not open: neither sound nor picture to describe.
    MakeStack();
    EXPECT_EQ(viewer->AddInfoPage(&stack), VFW_E_NO_AUDIO_OR_VIDEO);
    EXPECT_EQ(stack.GetSectionCount(), 0);
    viewer->Release();
}

} // namespace media_viewer_test
} // namespace
