// The user's road with pictures too large to hold: a PNG whose header claims 30000 x 30000
// pixels over a few bytes, and a valid one of that size, chosen in the file list with the keys.
// The window answers the window manager's pings all along, the program's memory stays small,
// the lying file says why it shows nothing and the large one shows.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"
#include "tests/support/HugePng.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

namespace {
namespace huge_picture_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using namespace huge_png;
using road_ping::Pinger;

// 68 bytes: an RGB header of 30000 x 30000 pixels and three bytes of image data.
std::string LyingPng() {
    Bytef packed[64];
    uLongf packedSize = sizeof packed;
    const Bytef zeros[3] = {};
    EXPECT_EQ(compress2(packed, &packedSize, zeros, sizeof zeros, 9), Z_OK);
    return Header(2) +
           Chunk("IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize)) +
           Chunk("IEND", "");
}

TEST_F(UsersRoad, PicturesTooLargeToHoldKeepTheWindowAnsweringAndTheMemorySmall) {
    // In the home folder itself, which the tree's click lists: a folder of them would be
    // previewed as a book of their thumbnails on the way in.
    const fs::path pictures = Home();
    std::ofstream(pictures / "a-lying.png", std::ios::binary) << LyingPng();
    ASSERT_EQ(fs::file_size(pictures / "a-lying.png"), 68u);
    WriteBandedPng(pictures / "b-huge.png");
    ASSERT_LT(fs::file_size(pictures / "b-huge.png"), 1u << 20);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(static_cast<int>(ScaledTestTime(5000))), 0)
        << "the window answers no ping at all";
    const ScreenRect centre = m_layout.Centre();

    // The lying file, the list's first row: the preview says why it stays empty, at once.
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u) << ScreenPicture();
    const ScreenRect middle = {centre.x + 10, centre.CentreY() - 20, centre.width - 20, 40};
    EXPECT_TRUE(
        WaitForShot(middle, [&](const ScreenShot& shot) { return DarkPixels(shot, middle) > 40; }))
        << "the preview shows no reason for the lying file; " << ScreenPicture();
    EXPECT_LT(pinger.PingHeld(static_cast<int>(ScaledTestTime(2000))), ScaledTestTime(500));
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-lying.png"});

    // The large one, the next row: while it is read the window answers every ping within half
    // a second and the program stays small; then its red and blue bands show.
    Keys({"Down"});
    int slowest = 0;
    long largest = 0;
    bool shown = false;
    const auto start = std::chrono::steady_clock::now();
    while (!shown && std::chrono::steady_clock::now() - start <
                         std::chrono::milliseconds(ScaledTestTime(90000))) {
        const int took = pinger.PingHeld(static_cast<int>(ScaledTestTime(5000)));
        slowest = took < 0 ? static_cast<int>(ScaledTestTime(5000)) : std::max(slowest, took);
        largest = std::max(largest, pinger.ResidentMegabytes());
        const ScreenShot shot = TakeShot(centre);
        shown = Share(shot, centre, 'R') > 0.2 && Share(shot, centre, 'B') > 0.2;
        Wait(200);
    }
    EXPECT_TRUE(shown) << "the large picture never showed; " << ScreenPicture();
    EXPECT_LT(slowest, ScaledTestTime(500)) << "a ping waited " << slowest << " ms";
    EXPECT_LT(largest, 400) << "the program held " << largest << " MB";
    std::printf("[ ROAD     ] slowest ping %d ms, largest resident size %ld MB\n", slowest,
                largest);
    RunProgram({"import", "-window", "root", TestTempDir() + "/huge-road-shown.png"});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the large picture"));
}

} // namespace huge_picture_road_test
} // namespace
