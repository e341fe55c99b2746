// The user's road with sound and video on a new profile, where GStreamer has no plugin registry
// yet and builds one on its first start (its scanner of plugins, a process of its own, takes
// seconds): a WAV, an MP4 and an MPEG video clicked in the file list. The window answers every
// ping within 300 ms all along; the MP4, no media type of the program's, shows its bytes as
// before; the MPEG video's picture shows, and the sound plays with its strip's thumb moving.
// Leaving while GStreamer starts ends the program at once.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {
namespace media_preview_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using road_ping::Pinger;
using Clock = std::chrono::steady_clock;

class MediaRoad : public UsersRoad {
protected:
    // The home folder's files: a picture first and last, so that choosing the list's first row
    // with the keys passes no media, and between them a four-second tone, an MP4 clip and a red
    // MPEG clip with sound (rows 1 to 3).
    void MakeMedia() {
        const fs::path home = Home();
        MakePictures({{home / "a-first.png", "-size 64x48 xc:lime"},
                      {home / "e-last.png", "-size 64x48 xc:blue"}});
        RunToolChecked(Argv{"sox", "-n"}
                           .Options("-r 22050 -c 1 -b 16")
                           .Add((home / "b-tone.wav").string())
                           .Options("synth 4 sine 440"));
        const std::string red = "-v error -f lavfi -i color=c=red:size=160x120:rate=25 -f lavfi "
                                "-i sine=frequency=300:sample_rate=44100 -t 4 ";
        RunToolChecked(Argv{"ffmpeg"}
                           .Options(red + "-c:v libx264 -pix_fmt yuv420p -c:a aac")
                           .Add((home / "c-clip.mp4").string()));
        RunToolChecked(Argv{"ffmpeg"}
                           .Options(red + "-c:v mpeg1video -c:a mp2")
                           .Add((home / "d-clip.mpg").string()));
        // A new user's profile: GStreamer's registry is made on the program's first start of it.
        ASSERT_FALSE(fs::exists(home / ".cache" / "gstreamer-1.0"));
    }
    // The list's first row, chosen with the keys; the media rows lie below it.
    Band ListFirstRow() {
        const std::vector<Band> first = FocusListFirstRow();
        EXPECT_EQ(first.size(), 1u) << ScreenPicture();
        return first.empty() ? Band{} : first[0];
    }
    void ClickRow(const Band& first, int row) {
        Click(m_layout.ListRows().x + 60, ListRowY(first, row));
    }
    // Pings the window every 100 ms until done() holds or the time is up, keeping the slowest
    // answer (the limit when one never came) as the program held it, less the time its
    // interface thread and the test waited for a processor meanwhile (on a busy machine, the
    // machine's), and the step it came in; whether done() held.
    bool PingUntil(Pinger& pinger, const char* step, int milliseconds,
                   const std::function<bool()>& done) {
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(milliseconds)) {
            const int limit = static_cast<int>(ScaledTestTime(5000));
            const int64_t machineBefore = pinger.MachineWaitMs();
            int took = pinger.Ping(limit);
            took = took < 0 ? limit : took;
            const int held = static_cast<int>(
                std::max<int64_t>(took - (pinger.MachineWaitMs() - machineBefore), 0));
            if (held > m_slowest) {
                m_slowest = held;
                m_slowestWhole = took;
                m_slowestStep =
                    step + std::string(", ") +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                            .count()) +
                    " ms in";
            }
            if (done())
                return true;
            Wait(100);
        }
        return false;
    }
    // The playback strip's bottom band of the centre.
    ScreenRect Strip() const {
        const ScreenRect centre = m_layout.Centre();
        return ScreenRect{centre.x, centre.Bottom() - 56, centre.width, 56};
    }

    int m_slowest = 0, m_slowestWhole = 0;
    std::string m_slowestStep;
};

TEST_F(MediaRoad, SoundAndVideoOnANewProfileKeepTheWindowAnswering) {
    ASSERT_NO_FATAL_FAILURE(MakeMedia());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    const Band first = ListFirstRow();
    ASSERT_GT(first.height, 0);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";
    const ScreenRect middle = Middle(m_layout.Centre());

    // The tone, then the MP4 while GStreamer is still starting for the tone: its bytes show,
    // then the MPEG clip, whose red picture comes; the window answers all the while.
    ClickRow(first, 1);
    EXPECT_FALSE(PingUntil(pinger, "the tone", 1500, [] { return false; }));
    ClickRow(first, 2);
    const bool bytes = PingUntil(pinger, "the MP4", static_cast<int>(ScaledTestTime(10000)),
                                 [&] { return DarkPixels(TakeShot(middle), middle) > 40; });
    EXPECT_TRUE(bytes) << "the MP4's bytes never showed; " << ScreenPicture();
    ClickRow(first, 3);
    const bool red = PingUntil(pinger, "the MPEG clip", static_cast<int>(ScaledTestTime(60000)),
                               [&] { return Share(TakeShot(middle), middle, 'R') > 0.9; });
    EXPECT_TRUE(red) << "the MPEG clip's picture never showed; " << ScreenPicture();
    RunProgram({"import", "-window", "root", TestTempDir() + "/media-road-clip.png"});
    EXPECT_TRUE(fs::exists(fs::path(Home()) / ".cache" / "gstreamer-1.0"))
        << "GStreamer made no registry: the start this road is about did not happen";

    // The tone again: it plays, its strip's thumb moving along as the seconds pass.
    ClickRow(first, 1);
    const ScreenRect strip = Strip();
    ScreenShot before = TakeShot(strip);
    int moves = 0;
    auto start = Clock::now();
    const bool moving =
        PingUntil(pinger, "the tone again", static_cast<int>(ScaledTestTime(20000)), [&] {
            if (Clock::now() - start < std::chrono::milliseconds(700))
                return false;
            ScreenShot now = TakeShot(strip);
            moves += now.rgb != before.rgb;
            before = std::move(now);
            start = Clock::now();
            return moves >= 2;
        });
    EXPECT_TRUE(moving) << "the tone's strip did not move; " << ScreenPicture();
    RunProgram({"import", "-window", "root", TestTempDir() + "/media-road-tone.png"});

    EXPECT_LT(m_slowest, ScaledTestTime(300))
        << "the program held a ping " << m_slowest << " ms (" << m_slowestStep << ")";
    std::printf("[ ROAD     ] slowest ping held by the program %d ms, %d ms in all (%s)\n",
                m_slowest, m_slowestWhole, m_slowestStep.c_str());
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the media"));
}

TEST_F(MediaRoad, LeavingWhileGStreamerStartsEndsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(MakeMedia());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    const Band first = ListFirstRow();
    ASSERT_GT(first.height, 0);
    ClickRow(first, 1);
    Wait(300);
    // The end of a session, as the window's close: the registry's scan is not waited for.
    const auto asked = Clock::now();
    EXPECT_EQ(m_program->Terminate(static_cast<int>(ScaledTestTime(20000))), 0) << m_program->Log();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    EXPECT_LT(took, ScaledTestTime(2000)) << "the program took " << took << " ms to end";
    std::printf("[ ROAD     ] ended %lld ms after it was asked\n", static_cast<long long>(took));
}

} // namespace media_preview_road_test
} // namespace
