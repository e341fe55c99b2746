// The user's road with a picture whose header lies: a BMP that claims 30000 x 30000 pixels over
// a few bytes, opened for editing from the file list with Enter. The program says at once that
// the file ended, answers the window manager's pings all the while, and stays small.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"
#include "tests/support/ByteBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

namespace {
namespace lying_picture_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using road_ping::Pinger;

// 70 bytes: a 24-bit header of 30000 x 30000 pixels and 16 bytes of them.
std::string LyingBmp() {
    std::string file = "BM" + Le32(0) + Le32(0) + Le32(54);
    file += Le32(40) + Le32(30000) + Le32(30000) + Le16(1) + Le16(24) + Le32(0);
    file += Le32(0) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
    return file + std::string(16, '\x7f');
}

TEST_F(UsersRoad, ALyingPictureOpenedForEditingSaysAtOnceThatItsFileEnded) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    fs::create_directories(pictures);
    std::ofstream(pictures / "lying.bmp", std::ios::binary) << LyingBmp();
    ASSERT_EQ(fs::file_size(pictures / "lying.bmp"), 70u);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    std::vector<Band> first;
    ASSERT_NO_FATAL_FAILURE(OpenPictures(&first));
    WaitForStill(m_window.area);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";
    const int windows = VisibleProgramWindows();

    // Enter opens the chosen file for editing: its message comes as a window of its own, while
    // the main window answers every ping and the program stays small.
    const auto start = std::chrono::steady_clock::now();
    Keys({"Return"});
    int slowest = 0;
    long largest = 0;
    bool said = false;
    int64_t waited = 0;
    while (!said && waited < ScaledTestTime(20000)) {
        const int took = pinger.Ping(5000);
        slowest = took < 0 ? 5000 : std::max(slowest, took);
        largest = std::max(largest, pinger.ResidentMegabytes());
        said = VisibleProgramWindows() > windows;
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
        if (!said)
            Wait(50);
    }
    ASSERT_TRUE(said) << "no message about the lying file; " << ScreenPicture();
    EXPECT_LT(waited, ScaledTestTime(2000)) << "the message came after " << waited << " ms";
    EXPECT_LT(slowest, ScaledTestTime(500)) << "a ping waited " << slowest << " ms";
    EXPECT_LT(largest, 400) << "the program held " << largest << " MB";
    std::printf("[ ROAD     ] message after %lld ms, slowest ping %d ms, largest %ld MB\n",
                static_cast<long long>(waited), slowest, largest);
    WaitForStill(m_window.area);
    RunProgram({"import", "-window", "root", TestTempDir() + "/lying-road-message.png"});
    Keys({"Return"});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the message"));
    ExpectAnswering("after the lying picture");
}

} // namespace lying_picture_road_test
} // namespace
