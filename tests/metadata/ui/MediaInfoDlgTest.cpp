// The audio and video information pages: their value texts and their layout as they are
// resized.
#include "metadata/ui/MediaInfoDlg.h"
#include "metadata/ui/InfoPageLayout.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"

#include <string>

namespace {
namespace media_info_dlg_test {

// The fixture supplies only the host window. Each test creates its own page on it and destroys
// that page before TearDown destroys the host.
class MediaInfoDlgTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                                  nullptr));
    }
    void TearDown() override {
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }
    static std::string Text(CWnd& dialog, int id) {
        return WindowText(dialog.GetDlgItem(id)->m_hWnd);
    }
    // Positions are given in the dialog's client coordinates, so they can be compared with its
    // width.
    static RECT ControlRect(CWnd& dialog, int id) {
        RECT rect;
        dialog.GetDlgItem(id)->GetWindowRect(&rect);
        dialog.ScreenToClient(&rect);
        return rect;
    }

    CWnd host;
};

TEST(MediaInfoTexts, RatesAndChannels) {
    // This test does not use the fixture, so it has to ask for the framework application itself.
    EnsureFrameworkTestApp();
    struct Case {
        int32_t rate;
        const char* text;
    };
    // The unit changes above 1000, not at it: 1000 stays in Hz, while 1001 becomes 1.00 KHz. A
    // rate of -1 means unknown.
    for (const Case& c : {Case{44100, "44.10 KHz"}, Case{1000, "1000 Hz"}, Case{1001, "1.00 KHz"},
                          Case{8000, "8.00 KHz"}, Case{-1, "Unknown"}}) {
        char text[32];
        FormatSampleRate(text, sizeof text, c.rate);
        EXPECT_STREQ(text, c.text) << c.rate;
    }
    struct BitRateCase {
        uint32_t rate;
        const char* text;
    };
    // Rates are rounded to whole units: 1500 gives 2 kbps, and 9999999 gives 10000 kbps because
    // mbps starts at exactly 10000000. The value is unsigned, so the largest one stands for
    // unknown, and the one just below it is still a rate.
    for (const BitRateCase& c :
         {BitRateCase{9999999, "10000 kbps"}, BitRateCase{10000000, "10 mbps"},
          BitRateCase{1000, "1000 bps"}, BitRateCase{1001, "1 kbps"}, BitRateCase{1500, "2 kbps"},
          BitRateCase{0xFFFFFFFEu, "4295 mbps"}, BitRateCase{0xFFFFFFFFu, "Unknown"}}) {
        char text[32];
        FormatBitRate(text, sizeof text, c.rate);
        EXPECT_STREQ(text, c.text) << c.rate;
    }
    struct ChannelCase {
        int32_t channels;
        const char* text;
    };
    // Only one and two channels have names; six is shown as its number.
    for (const ChannelCase& c : {ChannelCase{1, "Mono"}, ChannelCase{2, "Stereo"},
                                 ChannelCase{6, "6"}, ChannelCase{-1, "Unknown"}}) {
        char text[32];
        FormatChannels(text, sizeof text, c.channels);
        EXPECT_STREQ(text, c.text) << c.channels;
    }
}

TEST_F(MediaInfoDlgTest, AudioPageShowsItsRecord) {
    CAudioInfoDlg page;
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, shown as "1:2:3" without leading zeros.
    // The null album is shown as an empty text.
    const AudioInfo info = {
        3723,     0,       2,      44100,    16, "A title of thirty characters..",
        "Artist", nullptr, "1999", "Comment"};
    page.ShowInfo(&info); // no window yet: nothing happens
    ASSERT_TRUE(page.Create(&host));
    page.ShowInfo(nullptr);
    EXPECT_EQ(Text(page, IDC_AUDIO_DURATION), "");
    page.ShowInfo(&info);
    EXPECT_EQ(Text(page, IDC_AUDIO_DURATION), "1:2:3");
    EXPECT_EQ(Text(page, IDC_AUDIO_CHANNELS), "Stereo");
    EXPECT_EQ(Text(page, IDC_AUDIO_SAMPLE_RATE), "44.10 KHz");
    EXPECT_EQ(Text(page, IDC_AUDIO_BITS), "16");
    EXPECT_EQ(Text(page, IDC_AUDIO_TITLE), "A title of thirty characters..");
    EXPECT_EQ(Text(page, IDC_AUDIO_ARTIST), "Artist");
    EXPECT_EQ(Text(page, IDC_AUDIO_ALBUM), "");
    EXPECT_EQ(Text(page, IDC_AUDIO_YEAR), "1999");
    EXPECT_EQ(Text(page, IDC_AUDIO_COMMENT), "Comment");

    // Numbers of -1 read "Unknown", while missing texts are blank. Showing this record after the
    // full one also proves that the old title is cleared.
    const AudioInfo unknown = {-1, -1, -1, -1, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
    page.ShowInfo(&unknown);
    for (int id : {IDC_AUDIO_DURATION, IDC_AUDIO_CHANNELS, IDC_AUDIO_SAMPLE_RATE, IDC_AUDIO_BITS})
        EXPECT_EQ(Text(page, id), "Unknown") << id;
    EXPECT_EQ(Text(page, IDC_AUDIO_TITLE), "");
    page.DestroyWindow();
}

TEST_F(MediaInfoDlgTest, VideoPageShowsItsRecord) {
    CVideoInfoDlg page;
    ASSERT_TRUE(page.Create(&host));
    // 61 seconds are 0:1:1: the hours are shown even when they are zero.
    const VideoInfo info = {61, 0, 25, 0xFFFFFFFFu, 320, 240, 1};
    page.ShowInfo(&info);
    EXPECT_EQ(Text(page, IDC_VIDEO_DURATION), "0:1:1");
    EXPECT_EQ(Text(page, IDC_VIDEO_FRAME_RATE), "25");
    EXPECT_EQ(Text(page, IDC_VIDEO_BIT_RATE), "Unknown");
    EXPECT_EQ(Text(page, IDC_VIDEO_FRAME_SIZE), "320 x 240");
    EXPECT_EQ(Text(page, IDC_VIDEO_CHANNELS), "Mono");
    // One missing dimension is enough to make the whole frame size unknown, even though the height
    // is given.
    const VideoInfo sizeless = {-1, -1, -1, 1000, -1, 240, -1};
    page.ShowInfo(&sizeless);
    EXPECT_EQ(Text(page, IDC_VIDEO_FRAME_SIZE), "Unknown");
    EXPECT_EQ(Text(page, IDC_VIDEO_BIT_RATE), "1000 bps");
    page.DestroyWindow();
}

TEST_F(MediaInfoDlgTest, ValuesReachTheRightMarginAsThePageIsResized) {
    CVideoInfoDlg page;
    ASSERT_TRUE(page.Create(&host));
    page.ShowWindow(SW_SHOW); // as the stack shows its sections
    // The page is made narrower step by step, so the values have to shrink as well as grow. At 40
    // the labels alone may take more than the page has.
    for (int width : {380, 200, 40}) {
        page.MoveWindow(0, 0, width, 150);
        PumpFor(10);
        const RECT band = ControlRect(page, IDC_INFO_BAND);
        EXPECT_EQ(band.left, 0);
        EXPECT_EQ(band.right, width);
        for (int id : {IDC_VIDEO_DURATION, IDC_VIDEO_FRAME_RATE, IDC_VIDEO_BIT_RATE,
                       IDC_VIDEO_FRAME_SIZE, IDC_VIDEO_CHANNELS}) {
            const RECT value = ControlRect(page, id);
            // Never narrower than nothing when the page is narrower than the labels.
            EXPECT_EQ(value.right, std::max(width - 8, value.left)) << width << " " << id;
        }
    }
    page.DestroyWindow();
}

TEST_F(MediaInfoDlgTest, StretchMeasuresItsMarginOnce) {
    CAudioInfoDlg page;
    ASSERT_TRUE(page.Create(&host));
    const RECT label = ControlRect(page, IDC_AUDIO_TITLE);
    const int ids[] = {IDC_AUDIO_TITLE, IDC_AUDIO_ARTIST};
    int margin = -1;
    // Without a batch the controls move at once and null comes back. The margin of -1 asks for
    // measuring: the left edge of the first control becomes the right margin too.
    EXPECT_EQ(StretchDialogControls(page.m_hWnd, 300, nullptr, ids, 2, &margin), nullptr);
    EXPECT_EQ(margin, label.left);
    EXPECT_EQ(ControlRect(page, IDC_AUDIO_ARTIST).right, 300 - label.left);
    // A kept margin is not measured again; in a batch nothing moves before the batch ends.
    margin = 20;
    // The count is only a starting size that the system enlarges when needed, so 1 will do for two
    // controls.
    HDWP batch = BeginDeferWindowPos(1);
    ASSERT_NE(batch, nullptr);
    // The handle has to be taken from the result, since deferring a move may return a different
    // one.
    batch = StretchDialogControls(page.m_hWnd, 300, batch, ids, 2, &margin);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(margin, 20);
    EXPECT_EQ(ControlRect(page, IDC_AUDIO_ARTIST).right, 300 - label.left);
    EXPECT_TRUE(EndDeferWindowPos(batch));
    // The kept margin of 20 is used here: 300 - 20 = 280.
    EXPECT_EQ(ControlRect(page, IDC_AUDIO_ARTIST).right, 280);
    page.DestroyWindow();
}

} // namespace media_info_dlg_test
} // namespace
