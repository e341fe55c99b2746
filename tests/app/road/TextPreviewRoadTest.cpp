// The user's road with text previews whose lines are long: a 30 MB file of one line and a
// 2.7 MB minified JSON file, each chosen in the file list with a click. The window answers
// every ping of the window manager within 300 ms while they are broken into lines, the first
// page shows within a second, and End in the text reaches the end of the 30 MB line. A 100 MB
// file of zeros (a disk image never written to) shows as a hexadecimal dump, as 16 zeros do.
//
// And with files that the text test must read whole to place: a 60 MB log, and a 1 GB file of
// a kind the program does not know, text up to a hole of zeros near its end. The window answers
// every ping within 300 ms while each is tested and read; the log's text shows when it is ready,
// the same first page as a short copy of its head shows, and the large file's dump the same
// rows as a dump of its head. A click on another file while the large one is tested shows that
// file at once, and the large file's answer never replaces it.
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

// A log's lines, as a server writes them.
std::string LogLines(size_t size) {
    std::string text;
    text.reserve(size + 100);
    for (int i = 0; text.size() < size; ++i)
        text += "2024-05-01 12:" + std::to_string(10 + i / 60000 % 50) + ":" +
                std::to_string(10 + i / 1000 % 50) + " INFO worker-" + std::to_string(i % 7) +
                " request " + std::to_string(i) + " served in " + std::to_string(i * 37 % 900) +
                " ms\n";
    return text;
}

// Files the test makes in the home folder, too large to leave behind.
struct RemovedAtEnd {
    std::vector<fs::path> paths;
    ~RemovedAtEnd() {
        std::error_code ignored;
        for (const fs::path& path : paths)
            fs::remove(path, ignored);
    }
};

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
    // slowest answer as the program held it is kept. The milliseconds it took from the start,
    // or -1.
    using Clock = std::chrono::steady_clock;
    int slowest = 0;
    auto answering = [&](int milliseconds, const std::function<bool(const ScreenShot&)>& done,
                         Clock::time_point start = Clock::now()) {
        for (;;) {
            const int took = pinger.PingHeld(static_cast<int>(ScaledTestTime(5000)));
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
        EXPECT_LT(slowest, ScaledTestTime(300)) << "the program held a ping " << slowest << " ms";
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
        EXPECT_LT(slowest, ScaledTestTime(300)) << "the program held a ping " << slowest << " ms";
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
    EXPECT_LT(slowest, ScaledTestTime(300)) << "the program held a ping " << slowest << " ms";
    RunProgram({"import", "-window", "root", UniqueTestPath("-dump.png")});
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the previews"));
}

} // namespace text_preview_road_test
} // namespace

namespace {
namespace text_preview_road_test {

TEST_F(UsersRoad, TextTestedWholeWhileTheWindowAnswersAndAnotherFileShowsAtOnce) {
    // In the list's order: a note, the log, the large file, the log's head and the large file's
    // head with a NUL after it (a dump, as the large file's NUL makes it one).
    const fs::path home = Home();
    RemovedAtEnd large;
    ASSERT_TRUE(WriteWholeFile((home / "a-notes.txt").string(), "notes\n"));
    const std::string log = LogLines(60u << 20);
    large.paths.push_back(home / "b-server.log");
    ASSERT_TRUE(WriteWholeFile(large.paths.back().string(), log));
    {
        // 1 GB less a hole of 1 MB at its end, text written a megabyte at a time.
        const std::string piece = log.substr(0, 1u << 20);
        large.paths.push_back(home / "c-capture.blob");
        std::ofstream out(large.paths.back(), std::ios::binary);
        for (int i = 0; i < 1023; ++i)
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        ASSERT_TRUE(out.good());
    }
    fs::resize_file(large.paths.back(), 1u << 30);
    ASSERT_TRUE(WriteWholeFile((home / "d-head.log").string(), log.substr(0, 20000)));
    ASSERT_TRUE(WriteWholeFile((home / "e-head.blob").string(),
                               log.substr(0, 4096) + std::string(1, '\0')));

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u) << ScreenPicture();
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";
    const ScreenRect centre = m_layout.Centre();
    // The shown part of the centre, away from the scroll bars.
    const ScreenRect page = {centre.x + 4, centre.y + 4, centre.width - 40, centre.height - 40};
    const int rowX = m_layout.ListRows().x + 60;
    auto showRow = [&](int row) {
        Click(rowX, ListRowY(first[0], row));
        WaitForStill(centre);
        return TakeShot(page);
    };
    // What the heads show: the log's first page, and the dump's first rows.
    const ScreenShot notes = TakeShot(page);
    const ScreenShot logPage = showRow(3);
    const ScreenShot dumpPage = showRow(4);
    ASSERT_GT(DarkPixels(logPage, page), DarkPixels(notes, page) + 5000) << ScreenPicture();
    ASSERT_GT(DarkPixels(dumpPage, page), DarkPixels(notes, page) + 5000) << ScreenPicture();
    ASSERT_NE(logPage.rgb, dumpPage.rgb);

    // Pings the window until done says so of a shot of the page, or the time is up; the slowest
    // answer as the program held it is kept. The milliseconds it took from the start, or -1.
    using Clock = std::chrono::steady_clock;
    int slowest = 0;
    auto answering = [&](int milliseconds, const std::function<bool(const ScreenShot&)>& done,
                         Clock::time_point start) {
        for (;;) {
            const int took = pinger.PingHeld(static_cast<int>(ScaledTestTime(5000)));
            slowest = took < 0 ? 5000 : std::max(slowest, took);
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (done(TakeShot(page)))
                return static_cast<int>(waited);
            if (waited > milliseconds)
                return -1;
            Wait(10);
        }
    };
    auto shows = [](const ScreenShot& wanted) {
        return [rgb = wanted.rgb](const ScreenShot& shot) { return shot.rgb == rgb; };
    };

    struct Case {
        const char* name;
        int row;
        const ScreenShot& shown;
    };
    for (const Case& c : {Case{"the 60 MB log", 1, logPage}, Case{"the 1 GB file", 2, dumpPage}}) {
        SCOPED_TRACE(c.name);
        slowest = 0;
        const Clock::time_point clicked = Clock::now();
        Click(rowX, ListRowY(first[0], c.row));
        // A busy machine reads a gigabyte slowly: the bound is the test's, not the user's.
        const int ready =
            answering(static_cast<int>(ScaledTestTime(60000)), shows(c.shown), clicked);
        EXPECT_GE(ready, 0) << "it never showed what its head shows; " << ScreenPicture();
        EXPECT_LT(slowest, ScaledTestTime(300)) << "the program held a ping " << slowest << " ms";
        std::printf("[ ROAD     ] %s: shown after %d ms, slowest ping %d ms\n", c.name, ready,
                    slowest);
        RunProgram({"import", "-window", "root", UniqueTestPath("-tested.png")});
    }

    // The large file again, from the note: while its test runs the preview is blank, and the
    // log's head chosen then shows at once; the large file's dump never comes after it.
    showRow(0);
    slowest = 0;
    Click(rowX, ListRowY(first[0], 2));
    const int blank = answering(
        static_cast<int>(ScaledTestTime(5000)),
        [&](const ScreenShot& shot) { return DarkPixels(shot, page) == 0; }, Clock::now());
    ASSERT_GE(blank, 0) << "the preview showed no blank while the test ran; " << ScreenPicture();
    RunProgram({"import", "-window", "root", UniqueTestPath("-testing.png")});
    const Clock::time_point clicked = Clock::now();
    Click(rowX, ListRowY(first[0], 3));
    const int head = answering(static_cast<int>(ScaledTestTime(5000)), shows(logPage), clicked);
    EXPECT_GE(head, 0) << "the log's head never showed; " << ScreenPicture();
    EXPECT_LT(head, ScaledTestTime(1000)) << "the log's head took " << head << " ms";
    const int replaced = answering(
        static_cast<int>(ScaledTestTime(3000)),
        [&](const ScreenShot& shot) { return shot.rgb != logPage.rgb; }, Clock::now());
    EXPECT_LT(replaced, 0) << "the large file's answer replaced the log's head; "
                           << ScreenPicture();
    EXPECT_LT(slowest, ScaledTestTime(300)) << "the program held a ping " << slowest << " ms";
    std::printf("[ ROAD     ] another file while the 1 GB file is tested: shown after %d ms, "
                "slowest ping %d ms\n",
                head, slowest);
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the tested files"));
}

} // namespace text_preview_road_test
} // namespace
