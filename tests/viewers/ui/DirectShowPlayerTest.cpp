// The media player over Qt Multimedia, played headless without a sound device: a host window
// records the player's messages and hands its events back as the preview does. Files open while
// messages run: the tests wait for the open's end as the host hears it.
#include "viewers/ui/DirectShowPlayer.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/viewers/ui/MediaTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/types.h>

namespace {
namespace direct_show_player_test {

class CHostWindow : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    CDirectShowPlayer* player = nullptr;
    std::vector<WPARAM> states;
    int events = 0;
    int ticks = 0;

protected:
    LRESULT OnMediaState(WPARAM state, LPARAM) {
        states.push_back(state);
        return 0;
    }
    LRESULT OnMediaEvent(WPARAM, LPARAM) {
        ++events;
        if (player != nullptr)
            player->HandleEvents();
        return 0;
    }
    void OnTimer(UINT_PTR id) {
        if (id == TIMER_MEDIA_POSITION)
            ++ticks;
    }
};

BEGIN_MESSAGE_MAP(CHostWindow, CWnd)
ON_MESSAGE(UM_MEDIA_STATE, OnMediaState)
ON_MESSAGE(UM_MEDIA_EVENT, OnMediaEvent)
ON_WM_TIMER()
END_MESSAGE_MAP()

class DirectShowPlayerTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // The tone and the clip are made once for the tests that share a process: they only
        // read them.
        static const std::string media = [] {
            const std::string made = UniqueTestPath("-media");
            std::filesystem::create_directories(made);
            RunToolChecked(Argv{"sox", "-n"}
                               .Options("-r 22050 -c 1 -b 16")
                               .Add(made + "/tone.wav")
                               .Options("synth 1 sine 440"));
            RunToolChecked(
                Argv{"ffmpeg"}
                    .Options("-v error -f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg4")
                    .Add(made + "/clip.avi"));
            return made;
        }();
        folder = media;
        ASSERT_TRUE(std::filesystem::exists(folder + "/tone.wav"));
        ASSERT_TRUE(std::filesystem::exists(folder + "/clip.avi"));
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 600, nullptr,
                                  nullptr));
        host.player = &player;
        player.SetNotifyWindow(host.m_hWnd);
        player.SetOwnerWindow(host.m_hWnd);
        player.SetOpenListener([this](HRESULT result) { opens.push_back(result); });
    }
    // Opens the file and waits for the open to end; its result as the listener heard it.
    HRESULT OpenAndWait(const std::string& name, FileType type) {
        opens.clear();
        const HRESULT begun = player.Open((folder + "/" + name).c_str(), type);
        if (FAILED(begun))
            return begun;
        if (!WaitUntil([&] { return !opens.empty(); }, static_cast<int>(ScaledTestTime(20000))))
            return E_UNEXPECTED; // never heard of again
        return opens.front();
    }
    void TearDown() override {
        player.Close();
        host.DestroyWindow();
        FrameworkTest::TearDown();
    }

    std::string folder;
    CHostWindow host;
    CDirectShowPlayer player;
    std::vector<HRESULT> opens;
};

TEST_F(DirectShowPlayerTest, AudioPlaysToItsEndAndStops) {
    ASSERT_EQ(OpenAndWait("tone.wav", FILETYPE_WAV), S_OK);
    // No video: the host hears it at once and paints its own background.
    EXPECT_EQ(host.states, (std::vector<WPARAM>{MEDIA_STATE_NO_VIDEO, MEDIA_STATE_OPENED}));
    EXPECT_TRUE(player.NoVideo());
    EXPECT_FALSE(player.NoAudio());
    EXPECT_EQ(player.VideoWindow(), nullptr);
    int64_t duration = 0;
    ASSERT_EQ(player.GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration), 1e7, 1e6);
    EXPECT_EQ(player.SetVolume(-2000), S_OK);
    int32_t volume = 0;
    ASSERT_EQ(player.GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -2000);

    player.SetRepeat(false);
    host.states.clear();
    ASSERT_EQ(player.Run(), S_OK);
    EXPECT_EQ(player.State(), 2);
    ASSERT_TRUE(WaitUntil([&] { return !host.states.empty(); }, 10000));
    // At the end: stopped, back at the start, the host told; the position ticks came meanwhile.
    EXPECT_EQ(host.states, (std::vector<WPARAM>{MEDIA_STATE_STOPPED}));
    EXPECT_EQ(host.events, 1);
    EXPECT_GT(host.ticks, 3);
    EXPECT_EQ(player.State(), 0);
    int64_t position = -1;
    ASSERT_EQ(player.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0);

    host.states.clear();
    player.Close();
    EXPECT_EQ(host.states, (std::vector<WPARAM>{MEDIA_STATE_CLOSED}));
    EXPECT_EQ(player.Run(), E_FAIL);
}

TEST_F(DirectShowPlayerTest, RepeatPlaysAgainFromTheStart) {
    ASSERT_EQ(OpenAndWait("tone.wav", FILETYPE_WAV), S_OK);
    ASSERT_TRUE(player.Repeat());
    ASSERT_EQ(player.Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return host.events > 0; }, 10000));
    PumpFor(300);
    EXPECT_EQ(player.State(), 2);
    int64_t position = 0;
    ASSERT_EQ(player.GetPosition(&position), S_OK);
    EXPECT_GT(position, 0);
    EXPECT_LT(position, 9000000);
    ASSERT_EQ(player.Pause(), S_OK);
    EXPECT_EQ(player.State(), 1);
    host.states.clear();
    ASSERT_EQ(player.Stop(), S_OK);
    EXPECT_EQ(player.State(), 0);
    EXPECT_EQ(host.states, (std::vector<WPARAM>{MEDIA_STATE_STOPPED}));
}

TEST_F(DirectShowPlayerTest, SeeksBeforeAndDuringPlay) {
    ASSERT_EQ(OpenAndWait("tone.wav", FILETYPE_WAV), S_OK);
    player.SetRepeat(false);
    int64_t position = -1;
    // A seek while stopped is where playing starts.
    ASSERT_EQ(player.SetPosition(6000000), S_OK);
    ASSERT_TRUE(WaitUntil(
        [&] { return player.GetPosition(&position) == S_OK && position >= 5900000; }, 2000));
    ASSERT_EQ(player.Run(), S_OK);
    PumpFor(100);
    ASSERT_EQ(player.GetPosition(&position), S_OK);
    EXPECT_GE(position, 6000000);
    EXPECT_LT(position, 10000000);
    // Back while paused: the position stays there until it runs again.
    ASSERT_EQ(player.Pause(), S_OK);
    ASSERT_EQ(player.SetPosition(1000000), S_OK);
    PumpFor(100);
    ASSERT_EQ(player.GetPosition(&position), S_OK);
    EXPECT_NEAR(static_cast<double>(position), 1e6, 2e5);
    EXPECT_EQ(player.SetPosition(-1), E_FAIL);
    ASSERT_EQ(player.Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return host.events > 0; }, 10000));
    EXPECT_EQ(player.State(), 0);
}

TEST_F(DirectShowPlayerTest, VideoIsLetterboxedInItsWindow) {
    ASSERT_EQ(OpenAndWait("clip.avi", FILETYPE_AVI), S_OK);
    // Until the picture's window came the host painted its own background.
    EXPECT_EQ(host.states, (std::vector<WPARAM>{MEDIA_STATE_NO_VIDEO, MEDIA_STATE_OPENED}));
    EXPECT_FALSE(player.NoVideo());
    EXPECT_TRUE(player.NoAudio());
    EXPECT_EQ(player.SetVolume(0), E_FAIL);
    ASSERT_NE(player.VideoWindow(), nullptr);
    ASSERT_EQ(player.SetVideoRect(0, 0, 640, 600), S_OK);
    player.SetRepeat(false);
    ASSERT_EQ(player.Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return player.VideoWidth() > 0; }, 10000));
    EXPECT_EQ(player.VideoWidth(), 320);
    EXPECT_EQ(player.VideoHeight(), 240);
    PumpFor(100);
    // 320 x 240 in 640 x 600: scaled to 640 x 480, with 60 rows of black above and below.
    const QImage grab = WidgetFromWindow(player.VideoWindow()->m_hWnd)->grab().toImage();
    ASSERT_EQ(grab.width(), 640);
    ASSERT_EQ(grab.height(), 600);
    EXPECT_EQ(LitPixelsInRow(grab, 5), 0);
    EXPECT_EQ(LitPixelsInRow(grab, 594), 0);
    EXPECT_GT(LitPixelsInRow(grab, 300), 20);
    // At the end without repeat the first frame shows again and the position reads 0.
    ASSERT_TRUE(WaitUntil([&] { return host.events > 0; }, 10000));
    EXPECT_EQ(player.State(), 0);
    int64_t position = -1;
    ASSERT_EQ(player.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0);
    EXPECT_TRUE(player.VideoWindow()->HasFrame());
}

// The media library's pipeline as a machine busy with a build leaves it: its streaming threads
// (GStreamer names each after its element and pad, "avidemux0:sink") held to one processor among
// many spinning threads of the test, each a turn there before a streaming thread has its next.
// The streaming threads go back to GStreamer's pool for the next pipeline: each is let go to the
// processors it had as this ends.
class StarvedPipeline {
public:
    StarvedPipeline() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int cpu = 0;
        while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &allowed))
            ++cpu;
        CPU_ZERO(&m_one);
        CPU_SET(cpu, &m_one);
        for (int i = 0; i < kSpinners; ++i)
            m_spinners.emplace_back([this] {
                sched_setaffinity(0, sizeof m_one, &m_one);
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string name;
            std::ifstream(task.path() / "comm") >> name;
            if (name.find(':') == std::string::npos)
                continue;
            Held held{static_cast<pid_t>(std::stol(task.path().filename().string())), {}};
            if (sched_getaffinity(held.tid, sizeof held.had, &held.had) == 0 &&
                sched_setaffinity(held.tid, sizeof m_one, &m_one) == 0)
                m_held.push_back(held);
        }
    }
    ~StarvedPipeline() {
        for (const Held& held : m_held)
            sched_setaffinity(held.tid, sizeof held.had, &held.had); // gone: nothing to undo
        m_stop = true;
        for (std::thread& spinner : m_spinners)
            spinner.join();
    }
    StarvedPipeline(const StarvedPipeline&) = delete;
    StarvedPipeline& operator=(const StarvedPipeline&) = delete;

    size_t Starved() const { return m_held.size(); }

private:
    static constexpr int kSpinners = 24;
    struct Held {
        pid_t tid;
        cpu_set_t had;
    };
    cpu_set_t m_one;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_spinners;
    std::vector<Held> m_held;
};

// The toolkit's video renderer hands each frame to its sink's thread and waits for it, and its
// player's seek, pause and stop wait for the pipeline to reach its new state, up to a second: the
// window's thread makes none of those calls itself (it held that thread for the renderer's
// timeout, 300 ms and more, and for the second on a busy machine).
TEST_F(DirectShowPlayerTest, AVideosSeekAndStopDoNotWaitForItsPipeline) {
    ASSERT_EQ(OpenAndWait("clip.avi", FILETYPE_AVI), S_OK);
    player.SetRepeat(false);
    ASSERT_EQ(player.Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return player.VideoWidth() > 0; }, 10000));
    std::optional<StarvedPipeline> starved(std::in_place);
    ASSERT_GT(starved->Starved(), 0u) << "no streaming thread of the pipeline was found";
    struct Step {
        const char* name;
        std::function<HRESULT()> call;
    };
    const Step kSteps[] = {
        {"a seek while playing", [&] { return player.SetPosition(2000000); }},
        {"a pause", [&] { return player.Pause(); }},
        {"a seek while paused", [&] { return player.SetPosition(5000000); }},
        {"a run", [&] { return player.Run(); }},
        {"a stop", [&] { return player.Stop(); }},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.name);
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(step.call(), S_OK);
        EXPECT_LT(took.elapsed(), ScaledTestTime(150));
        PumpFor(50);
    }
    starved.reset();
    // Stopped at the start with its first frame shown, as a stop leaves a video.
    int64_t position = -1;
    ASSERT_EQ(player.GetPosition(&position), S_OK);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(player.State(), 0);
    EXPECT_TRUE(player.VideoWindow()->HasFrame());
}

TEST_F(DirectShowPlayerTest, WhatTheHostAsksWhileTheFileOpensHoldsOnceItIsOpen) {
    opens.clear();
    ASSERT_EQ(player.Open((folder + "/clip.avi").c_str(), FILETYPE_AVI), S_OK);
    ASSERT_TRUE(player.IsOpening());
    EXPECT_EQ(player.VideoWindow(), nullptr);
    EXPECT_EQ(player.SetVideoRect(20, 10, 320, 240), E_FAIL); // kept for the window to come
    ASSERT_EQ(player.Run(), S_OK);
    EXPECT_EQ(player.State(), 2);
    int64_t position = 0;
    EXPECT_EQ(player.GetPosition(&position), E_FAIL);
    void* out = nullptr;
    EXPECT_EQ(player.QueryInterface(IID_IMediaControl, &out), E_NOINTERFACE);
    ASSERT_TRUE(WaitUntil([&] { return !opens.empty(); }, static_cast<int>(ScaledTestTime(20000))));
    ASSERT_EQ(opens.front(), S_OK);
    // Opened, it runs, its picture where the host put it.
    ASSERT_NE(player.VideoWindow(), nullptr);
    RECT placed;
    player.VideoWindow()->GetWindowRect(&placed);
    host.ScreenToClient(&placed);
    EXPECT_EQ(placed.left, 20);
    EXPECT_EQ(placed.top, 10);
    EXPECT_EQ(placed.right - placed.left, 320);
    EXPECT_EQ(player.State(), 2);
    EXPECT_TRUE(WaitUntil([&] { return player.GetPosition(&position) == S_OK && position > 0; },
                          static_cast<int>(ScaledTestTime(5000))));

    // The sound's volume too, and a pause that came before the end.
    opens.clear();
    ASSERT_EQ(player.Open((folder + "/tone.wav").c_str(), FILETYPE_WAV), S_OK);
    ASSERT_EQ(player.SetVolume(-3000), S_OK);
    int32_t volume = 0;
    ASSERT_EQ(player.GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -3000);
    ASSERT_EQ(player.Run(), S_OK);
    ASSERT_EQ(player.Pause(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !opens.empty(); }, static_cast<int>(ScaledTestTime(20000))));
    ASSERT_EQ(opens.front(), S_OK);
    EXPECT_EQ(player.State(), 1);
    ASSERT_EQ(player.GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -3000);
}

TEST_F(DirectShowPlayerTest, AnOpenClosedBeforeItEndsIsNeverHeardOfAgain) {
    opens.clear();
    ASSERT_EQ(player.Open((folder + "/tone.wav").c_str(), FILETYPE_WAV), S_OK);
    ASSERT_EQ(player.Run(), S_OK);
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(host.states, (std::vector<WPARAM>{MEDIA_STATE_NO_VIDEO, MEDIA_STATE_CLOSED}));
    // Long enough for the file to have loaded: nothing of it comes.
    PumpFor(static_cast<int>(ScaledTestTime(1500)));
    EXPECT_TRUE(opens.empty());
    EXPECT_EQ(host.states, (std::vector<WPARAM>{MEDIA_STATE_NO_VIDEO, MEDIA_STATE_CLOSED}));
    EXPECT_EQ(host.ticks, 0);
    EXPECT_EQ(player.Run(), E_FAIL);
}

TEST_F(DirectShowPlayerTest, FilesThatAreNotMedia) {
    ASSERT_TRUE(WriteWholeFile(folder + "/notes.txt", "not media\n"));
    // It fails as it loads: the player closes again and says so.
    EXPECT_EQ(OpenAndWait("notes.txt", FILETYPE_MP3), E_FAIL);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(host.states, (std::vector<WPARAM>{MEDIA_STATE_NO_VIDEO, MEDIA_STATE_CLOSED}));
    EXPECT_EQ(player.Open("", FILETYPE_MP3), E_INVALIDARG);
    CDirectShowPlayer unowned;
    EXPECT_EQ(unowned.Open((folder + "/tone.wav").c_str(), FILETYPE_WAV), E_FAIL);
    EXPECT_EQ(player.Stop(), S_OK);
    int64_t duration;
    EXPECT_EQ(player.GetDuration(&duration), E_FAIL);
}

} // namespace direct_show_player_test
} // namespace
