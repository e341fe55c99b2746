// The user's road with text previews whose lines are long: a 30 MB file of one line and a
// 2.7 MB minified JSON file, each chosen in the file list with a click. The window answers
// every ping of the window manager within 300 ms while they are broken into lines, the first
// page shows within a second, and End in the text reaches the end of the 30 MB line. A 100 MB
// file of zeros (a disk image never written to) shows as a hexadecimal dump, as 16 zeros do.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace {
namespace text_preview_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using road_ping::Pinger;

// One line of letters with no blank, as long as the size less its tail: pages of dots, whose
// little ink tells the end of the line on the screen.
std::string LongLine(size_t size) {
    constexpr size_t kDots = 12000;
    std::string text;
    text.reserve(size);
    for (size_t i = 0; text.size() < size - kDots; ++i)
        text += static_cast<char>('a' + i * 7 % 26);
    text.append(kDots, '.');
    return text;
}

// A JSON array of records with no white space in it, as minifiers write them.
std::string MinifiedJson(size_t size) {
    std::string text = "[";
    for (int i = 0; text.size() < size; ++i) {
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item" + std::to_string(i) +
                "\",\"tags\":[\"alpha\",\"beta\"],\"value\":" + std::to_string(i % 997) +
                ".25,\"ok\":true},";
    }
    text.back() = ']';
    return text;
}

TEST_F(UsersRoad, LongLinesPreviewWhileTheWindowAnswersAndZerosAreADump) {
    // In the home folder itself, in the list's order: a short note to start from, the long
    // line, the JSON, the disk image, and 16 zeros.
    const fs::path home = Home();
    ASSERT_TRUE(WriteWholeFile((home / "a-notes.txt").string(), "notes\n"));
    const std::string longLine = LongLine(30u << 20);
    ASSERT_TRUE(WriteWholeFile((home / "b-long.txt").string(), longLine));
    ASSERT_TRUE(WriteWholeFile((home / "c-minified.json").string(), MinifiedJson(2700000)));
    { std::ofstream create(home / "d-disk.img", std::ios::binary); }
    fs::resize_file(home / "d-disk.img", 100u << 20); // sparse
    ASSERT_TRUE(WriteWholeFile((home / "e-zeros.dat").string(), std::string(16, '\0')));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u) << ScreenPicture();
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";
    const ScreenRect centre = m_layout.Centre();
    // The text's own part of the centre, away from the scroll bars.
    const ScreenRect page = {centre.x + 4, centre.y + 4, centre.width - 40, centre.height - 40};
    const int notes = DarkPixels(TakeShot(page), page);

    // Pings the window until done says so of a shot of the page, or the time is up; the
    // slowest answer is kept. The milliseconds it took from the start, or -1.
    using Clock = std::chrono::steady_clock;
    int slowest = 0;
    auto answering = [&](int milliseconds, const std::function<bool(const ScreenShot&)>& done,
                         Clock::time_point start = Clock::now()) {
        for (;;) {
            const int took = pinger.Ping(static_cast<int>(ScaledTestTime(5000)));
            slowest = took < 0 ? 5000 : std::max(slowest, took);
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (done(TakeShot(page)))
                return static_cast<int>(waited);
            if (waited > milliseconds)
                return -1;
            Wait(20);
        }
    };
    const int rowX = m_layout.ListRows().x + 60;
    // A page of text in place of what was there: far more ink than the note's one word.
    ScreenShot before;
    auto newPage = [&](const ScreenShot& shot) {
        return shot.rgb != before.rgb && DarkPixels(shot, page) > notes + 5000;
    };

    struct Case {
        const char* name;
        int row;
    };
    for (const Case& c : {Case{"the 30 MB line", 1}, Case{"the minified JSON", 2}}) {
        SCOPED_TRACE(c.name);
        slowest = 0;
        WaitForStill(centre);
        before = TakeShot(page);
        const Clock::time_point clicked = Clock::now();
        Click(rowX, ListRowY(first[0], c.row));
        const int shown = answering(static_cast<int>(ScaledTestTime(10000)), newPage, clicked);
        EXPECT_GE(shown, 0) << "no page of text showed; " << ScreenPicture();
        EXPECT_LT(shown, ScaledTestTime(1000)) << "the first page took " << shown << " ms";
        // The rest of the text is broken while the window answers.
        answering(static_cast<int>(ScaledTestTime(2000)), [](const ScreenShot&) { return false; });
        EXPECT_LT(slowest, ScaledTestTime(300)) << "a ping waited " << slowest << " ms";
        std::printf("[ ROAD     ] %s: first page after %d ms, slowest ping %d ms\n", c.name, shown,
                    slowest);
        RunProgram({"import", "-window", "root", UniqueTestPath("-text.png")});
        if (c.row != 1)
            continue;
        // End in the text (a click gives it the keys) shows the line's end: its dots, little
        // ink where the letters were. Until every line is broken, End goes as far as they reach.
        const int letters = DarkPixels(TakeShot(page), page);
        Click(page.CentreX(), page.CentreY());
        const int end =
            answering(static_cast<int>(ScaledTestTime(20000)), [&](const ScreenShot& shot) {
                const int ink = DarkPixels(shot, page);
                if (ink > 0 && ink < letters / 4)
                    return true;
                Keys({"End"});
                return false;
            });
        EXPECT_GE(end, 0) << "End never showed the end of the line; " << ScreenPicture();
        EXPECT_LT(slowest, ScaledTestTime(300)) << "a ping waited " << slowest << " ms";
        RunProgram({"import", "-window", "root", UniqueTestPath("-text-end.png")});
    }

    // 16 zeros are a dump; the 100 MB of them show the same first row.
    const ScreenRect firstRow = {centre.x + 2, centre.y + 2, std::min(centre.width - 40, 400), 10};
    Click(rowX, ListRowY(first[0], 4));
    ASSERT_TRUE(WaitForShot(
        firstRow, [&](const ScreenShot& shot) { return DarkPixels(shot, firstRow) > 100; }))
        << "the 16 zeros show no dump; " << ScreenPicture();
    WaitForStill(centre);
    const ScreenShot zeros = TakeShot(firstRow);
    slowest = 0;
    Click(rowX, ListRowY(first[0], 3));
    const int dump = answering(static_cast<int>(ScaledTestTime(10000)), [&](const ScreenShot&) {
        const ScreenShot row = TakeShot(firstRow);
        return row.rgb == zeros.rgb && DarkPixels(TakeShot(page), page) > notes + 5000;
    });
    EXPECT_GE(dump, 0) << "the disk image is not shown as a dump; " << ScreenPicture();
    EXPECT_LT(slowest, ScaledTestTime(300)) << "a ping waited " << slowest << " ms";
    RunProgram({"import", "-window", "root", UniqueTestPath("-dump.png")});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the previews"));
}

} // namespace text_preview_road_test
} // namespace
