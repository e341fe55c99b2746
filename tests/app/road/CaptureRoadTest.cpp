// The capture commands on the user's road: a terminal with its scroll-back captured whole, the
// screen captured with the main window left in sight, and the hot-key field of the hot-key
// dialog typed into; a terminal that draws late captured as it stood.
#include "tests/app/road/RoadJourney.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
namespace capture_road_test {

using namespace road_journey;

// The screen from its corner.
ScreenRect WholeScreen(const Desktop& desktop) {
    return ScreenRect{0, 0, desktop.Width(), desktop.Height()};
}

// Whether the picture's rows from pictureY on show what the screen showed from (x, y) on, over
// the picture's width and rows rows.
bool ShowsAt(const FilePicture& picture, int pictureY, const ScreenShot& shot, int x, int y,
             int rows) {
    if (pictureY < 0 || pictureY + rows > picture.height)
        return false;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < picture.width; ++column)
            if (!(picture.At(column, pictureY + row) == shot.At(x + column, y + row)))
                return false;
    return true;
}

// The picture rows where a page shows, -1 when it shows nowhere.
int PageRow(const FilePicture& picture, const ScreenShot& page, int x, int y, int rows) {
    for (int at = 0; at + rows <= picture.height; ++at)
        if (ShowsAt(picture, at, page, x, y, rows))
            return at;
    return -1;
}

// An xterm with its scroll bar and the settings it comes with, a numbered text scrolled back to
// its top: Capture > Pick a Window and a click on it capture the whole text, every line once, as
// the pages the user scrolls through with the keys show it, and leave it at its top.
TEST_F(UsersRoad, PickATerminalScrolledBackToItsTopAndCaptureEveryLineOnce) {
    constexpr int kLines = 400;
    const std::string text = Home() + "/numbers.txt";
    {
        std::string lines;
        for (int i = 1; i <= kLines; ++i) {
            char line[8];
            std::snprintf(line, sizeof line, "%04d\n", i);
            lines += line;
        }
        ASSERT_TRUE(WriteWholeFile(text, lines));
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::string title = "scrollback-" + std::to_string(::getpid());
    ASSERT_TRUE(RunShellLine("setsid " + std::string(tool::kXterm) + " -T " + ShellQuote(title) +
                             " -sb -geometry 20x30-0+0 -e sh -c " +
                             ShellQuote("cat " + ShellQuote(text) + "; exec sleep 100000") +
                             " >/dev/null 2>&1 &")
                    .Succeeded());
    const std::optional<FoundWindow> terminal = WaitForWindow(title);
    ASSERT_TRUE(terminal.has_value()) << "the terminal never showed";
    const ScreenRect area = terminal->area;
    ASSERT_TRUE(area.x >= m_window.area.Right() + 10 || area.y >= m_window.area.Bottom() + 30)
        << "the terminal lies over the main window";
    // The whole terminal with a margin, within the screen (the terminal stands at its edge): the
    // capture's own edges are found in it.
    const int aroundX = std::max(area.x - 4, 0), aroundY = std::max(area.y - 4, 0);
    const ScreenRect around = {aroundX, aroundY,
                               std::min(area.Right() + 4, m_desktop.Width()) - aroundX,
                               std::min(area.Bottom() + 4, m_desktop.Height()) - aroundY};
    auto toTheTop = [&] {
        Click(area.CentreX(), area.y - 8); // its title bar: the keys go to it
        ASSERT_TRUE(WaitForStill(around));
        std::vector<std::string> back(40, "shift+Prior");
        Keys(back);
        ASSERT_TRUE(WaitForStill(around));
    };
    // The main window active, the terminal as it stands, then Capture > Pick a Window and a
    // click on the terminal: the captures made, the main window back.
    auto pickTheTerminal = [&](ScreenShot* before, std::vector<fs::path>* shots) {
        Click(m_window.area.CentreX(), m_window.area.y - 8);
        ASSERT_TRUE(WaitForStill(around));
        *before = TakeShot(area);
        NewCaptures();
        Keys({"alt+c", "p"});
        ASSERT_TRUE(WaitForShot(area, [](const ScreenShot&) { return !WindowShows("Orvalix"); }))
            << "Capture > Pick a Window left the main window; " << ScreenPicture();
        MovePointer(area.CentreX(), area.CentreY());
        Wait(300);
        Click(area.CentreX(), area.CentreY());
        *shots = WaitForCaptures(area, 60000);
        ASSERT_FALSE(shots->empty())
            << "the click on the terminal captured nothing; " << ScreenPicture();
        ASSERT_TRUE(WaitForWindow("Orvalix").has_value())
            << "the window did not come back; " << ScreenPicture();
    };
    ASSERT_NO_FATAL_FAILURE(toTheTop());
    ScreenShot before;
    std::vector<fs::path> shots;
    ASSERT_NO_FATAL_FAILURE(pickTheTerminal(&before, &shots));
    const FilePicture tall = ReadFilePicture(shots[0]);
    ASSERT_GT(tall.width, area.width / 2) << shots[0];
    EXPECT_TRUE(WaitForShot(area, [&](const ScreenShot& shot) { return shot.rgb == before.rgb; }))
        << "the capture left the terminal scrolled away from its top; " << ScreenPicture();

    // The pages as the user reads them: from the top, half a page further with each key, to the
    // end. Where the picture lies on the screen is found on the first.
    ASSERT_NO_FATAL_FAILURE(toTheTop());
    std::vector<ScreenShot> pages = {TakeShot(around)};
    for (int page = 0; page < 60; ++page) {
        Keys({"shift+Next"});
        ASSERT_TRUE(WaitForStill(around));
        ScreenShot next = TakeShot(around);
        if (next.rgb == pages.back().rgb)
            break;
        pages.push_back(std::move(next));
    }
    ASSERT_GT(pages.size(), 20u) << "the terminal did not scroll through its text";
    // The text rows, inside the window's borders.
    const int rows = area.height - 8;
    int x = -1, y = -1;
    for (int dy = -2; dy <= 6 && x < 0; ++dy)
        for (int dx = -2; dx <= area.width - tall.width + 2 && x < 0; ++dx)
            if (ShowsAt(tall, 4, pages[0], area.x + dx, area.y + dy + 4, rows))
                x = area.x + dx, y = area.y + dy + 4;
    ASSERT_GE(x, 0) << "the picture does not start with the text's first page; " << shots[0];
    int last = 4;
    for (size_t page = 1; page < pages.size(); ++page) {
        const int at = PageRow(tall, pages[page], x, y, rows);
        ASSERT_GT(at, last) << "page " << page << " is not in the picture after page " << page - 1
                            << ", each line once; " << shots[0];
        ASSERT_LT(at - last, rows) << "the picture skips lines before page " << page;
        last = at;
    }
    EXPECT_LE(tall.height - (last + rows), 12) << "the picture goes on past the text's end";
    fs::remove(shots[0]); // one that shows a failure stays for its reader

    // At its last line, where a terminal stands most of the time, the wheel moves it no further:
    // a capture leaves it there, not a click above.
    ScreenShot atEnd;
    ASSERT_NO_FATAL_FAILURE(pickTheTerminal(&atEnd, &shots));
    EXPECT_TRUE(WaitForShot(area, [&](const ScreenShot& shot) { return shot.rgb == atEnd.rgb; }))
        << "the capture left the terminal scrolled away from its last line; " << ScreenPicture();
}

// Another program's text window on a numbered text of distinct lines, at its top, drawn by a
// toolkit that paints it anew from a picture of its own as it scrolls (GTK, Qt): Capture > Pick
// a Window and a click on it capture the whole text, every line once, with the window's parts
// that stand still above and below the text once, as the pages the user turns with the wheel
// show it, and leave the window where it stood. The program comes with its own settings: a profile
// of the test's own.
class ToolkitTextRoad : public UsersRoad {
protected:
    static constexpr int kLines = 400;

    // The numbered text; each line differs from the others along its whole length.
    std::string WriteText() {
        const std::string text = Home() + "/numbers.txt";
        std::string lines;
        for (int i = 1; i <= kLines; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%04d: line %04d, %04d %04d\n", i, i, i, i);
            lines += line;
        }
        EXPECT_TRUE(WriteWholeFile(text, lines));
        return text;
    }

    // Starts the other program by the shell line and captures its window of that title whole,
    // then turns its pages back from the top and finds each of them in the picture.
    void CaptureTextWindowWhole(const std::string& program, const std::string& line,
                                const std::string& title) {
        ASSERT_TRUE(RunShellLine("command -v " + program).Succeeded())
            << program << " is missing: scripts/install-deps installs it";
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        // The test's own process draws off the screen; the other program draws on the desktop.
        const std::string profile = "env QT_QPA_PLATFORM=xcb HOME=" + ShellQuote(Home()) +
                                    " XDG_CONFIG_HOME=" + ShellQuote(Home() + "/.config") +
                                    " XDG_CACHE_HOME=" + ShellQuote(Home() + "/.cache") + " ";
        ASSERT_TRUE(RunShellLine("setsid " + profile + line + " >/dev/null 2>&1 &").Succeeded());
        std::optional<FoundWindow> window = WaitForWindow(title, 30000);
        ASSERT_TRUE(window.has_value()) << program << "'s window never showed; " << ScreenPicture();
        // At the screen's right edge, where the main window covers the least of it.
        MoveWindow(window->id, m_desktop.Width() - window->area.width - 8, 40);
        ASSERT_TRUE(WaitForShot(window->area,
                                [&](const ScreenShot&) {
                                    return WindowArea(window->id).Right() >= m_desktop.Width() - 20;
                                }))
            << "the window did not move to the screen's edge; " << ScreenPicture();
        const ScreenRect area = WindowArea(window->id);
        // FeatherPad tells root of its rights in a red bar over its text for a few seconds, and
        // may tell it again as its window comes and goes. The main window may cover most of the
        // bar: a row with a long red run is one, where red in an icon is a few pixels a row.
        auto noRedBarIn = [](const ScreenRect& part) {
            return [part](const ScreenShot& shot) {
                for (int y = part.y; y < part.Bottom(); ++y)
                    if (shot.Count({part.x, y, part.width, 1}, [](Rgb pixel) {
                            return pixel.r > 120 && pixel.g < 90 && pixel.b < 90;
                        }) >= 60)
                        return false;
                return true;
            };
        };
        ASSERT_TRUE(WaitForShot(area, noRedBarIn(area), 30000)) << ScreenPicture();
        ASSERT_TRUE(WaitForStill(area));

        // The program's window active again, as it was before the other came: its title bar's
        // left end, which the other window leaves uncovered.
        Click(m_window.area.x + 60, m_window.area.y - 8);
        ASSERT_TRUE(WaitForStill(area));
        // The columns of the text, which leave out the caret at the left and the scroll bar at
        // the right, which a toolkit shows and hides as it likes.
        const int left = 32, right = area.width - 32;
        const ScreenRect columns = {area.x + left, area.y, right - left, area.height};
        ScreenShot before;
        ASSERT_TRUE(WaitForShot(
            columns,
            [&](const ScreenShot& shot) {
                before = shot;
                return noRedBarIn(columns)(shot);
            },
            30000))
            << ScreenPicture();
        NewCaptures();
        Keys({"alt+c", "p"});
        ASSERT_TRUE(WaitForShot(area, [](const ScreenShot&) { return !WindowShows("Orvalix"); }))
            << "Capture > Pick a Window left the main window; " << ScreenPicture();
        MovePointer(area.CentreX(), area.CentreY());
        Wait(300);
        const double workedBefore = m_program->InterfaceThreadSeconds();
        const auto clicked = std::chrono::steady_clock::now();
        Click(area.CentreX(), area.CentreY());
        const std::vector<fs::path> shots = WaitForCaptures(area, 240000);
        ASSERT_FALSE(shots.empty())
            << "the click on the window captured nothing; " << ScreenPicture();
        const double worked = m_program->InterfaceThreadSeconds() - workedBefore;
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
        std::printf("[ ROAD     ] the capture took %.1f s, its interface thread worked %.1f s\n",
                    took, worked);
        // Between its looks at the window the program sleeps: a capture that waits on another
        // program's drawing must not hold a processor meanwhile (on a busy machine, the one the
        // other program needs to draw).
        EXPECT_LT(worked, took * 0.5) << "the interface thread spun through the capture";
        ASSERT_TRUE(WaitForWindow("Orvalix").has_value())
            << "the window did not come back; " << ScreenPicture();
        const FilePicture tall = ReadFilePicture(shots[0]);
        ASSERT_EQ(tall.width, area.width) << "the picture is not the window's; " << shots[0];
        EXPECT_TRUE(WaitForShot(
            columns, [&](const ScreenShot& shot) { return shot.rgb == before.rgb; }, 30000))
            << "the capture left the window scrolled away from where it stood; " << ScreenPicture();
        Click(area.CentreX(), area.y - 8); // its title bar: it comes above the main window
        ASSERT_TRUE(WaitForStill(area));

        // The pages from the text's top, each five wheel clicks further, to its end, in the
        // columns above.
        auto wheel = [&](int button, int clicks) {
            MovePointer(area.CentreX(), area.CentreY());
            ASSERT_TRUE(RunProgram({tool::kXdotool, "click", "--repeat", std::to_string(clicks),
                                    "--delay", "20", std::to_string(button)})
                            .Succeeded());
            ASSERT_TRUE(WaitForStill(columns));
        };
        auto rowsAlike = [&](const ScreenShot& a, int ay, const ScreenShot& b, int by) {
            for (int x = left; x < right; ++x)
                if (!(a.At(area.x + x, area.y + ay) == b.At(area.x + x, area.y + by)))
                    return false;
            return true;
        };
        std::vector<ScreenShot> pages;
        for (int turn = 0; turn < 40; ++turn) {
            ASSERT_NO_FATAL_FAILURE(wheel(4, 50));
            ScreenShot top = TakeShot(columns);
            if (!pages.empty() && top.rgb == pages.back().rgb)
                break;
            pages = {std::move(top)};
        }
        for (int page = 0; page < 200; ++page) {
            ASSERT_NO_FATAL_FAILURE(wheel(5, 5));
            ScreenShot next = TakeShot(columns);
            if (next.rgb == pages.back().rgb)
                break;
            pages.push_back(std::move(next));
        }
        ASSERT_GT(pages.size(), 10u) << "the wheel did not turn the text; " << ScreenPicture();
        // The text's rows: those where any page differs from the first.
        int top = area.height, bottom = -1;
        for (const ScreenShot& page : pages)
            for (int y = 0; y < area.height; ++y)
                if (!rowsAlike(page, y, pages[0], y))
                    top = std::min(top, y), bottom = std::max(bottom, y + 1);
        ASSERT_LT(top, bottom);
        const int rows = bottom - top;
        auto pictureShows = [&](int pictureY, const ScreenShot& page, int y, int count) {
            if (pictureY < 0 || pictureY + count > tall.height)
                return false;
            for (int row = 0; row < count; ++row)
                for (int x = left; x < right; ++x)
                    if (!(tall.At(x, pictureY + row) == page.At(area.x + x, area.y + y + row)))
                        return false;
            return true;
        };
        // The window as it stood: the parts above the text and its first page.
        ASSERT_TRUE(pictureShows(0, pages[0], 0, bottom))
            << "the picture does not start with the window as it stood; " << shots[0];
        // Each page follows the one before by as many rows as the text moved between them on
        // the screen: no line is lost or shown twice.
        int at = top;
        for (size_t page = 1; page < pages.size(); ++page) {
            int moved = 1;
            for (; moved < rows; ++moved) {
                bool joins = true;
                for (int y = top; y + moved < bottom && joins; ++y)
                    joins = rowsAlike(pages[page], y, pages[page - 1], y + moved);
                if (joins)
                    break;
            }
            ASSERT_LT(moved, rows)
                << "pages " << page - 1 << " and " << page << " share no line; " << ScreenPicture();
            at += moved;
            ASSERT_TRUE(pictureShows(at, pages[page], top, rows))
                << "page " << page << " is not " << moved << " rows after page " << page - 1
                << " in the picture, each line once; " << shots[0];
        }
        // The parts below the text, once, end it.
        const int below = area.height - bottom;
        EXPECT_EQ(tall.height, at + rows + below) << "the picture does not end with the text's "
                                                  << "end; " << shots[0];
        EXPECT_TRUE(pictureShows(at + rows, pages.back(), bottom, below))
            << "the parts below the text are not the picture's end; " << shots[0];
        if (!HasFailure())
            fs::remove(shots[0]); // one that shows a failure stays for its reader
    }
};

TEST_F(ToolkitTextRoad, PickAGtkTextWindowAndCaptureEveryLineOnce) {
    const std::string text = WriteText();
    const std::string title = "zenity-" + std::to_string(::getpid());
    ASSERT_NO_FATAL_FAILURE(CaptureTextWindowWhole(
        "zenity",
        "zenity --text-info --width=500 --height=400 --title=" + ShellQuote(title) +
            " --filename=" + ShellQuote(text),
        title));
}

TEST_F(ToolkitTextRoad, PickAQtTextEditorAndCaptureEveryLineOnce) {
    const std::string text = WriteText();
    // FeatherPad names its window after the file's path.
    ASSERT_NO_FATAL_FAILURE(
        CaptureTextWindowWhole("featherpad", "featherpad " + ShellQuote(text), text));
}

// The same of one of the program's own windows: a long numbered text in the preview's text
// viewer, picked and captured whole, every line once, as the keys show its pages.
TEST_F(UsersRoad, PickThePreviewedTextAndCaptureEveryLineOnce) {
    const fs::path folder = fs::path(Home()) / "text";
    fs::create_directories(folder);
    {
        std::string lines;
        // Four pages and part of a fifth in the viewer: the capture joins several pages and
        // ends on a part page, where it must stop at the text's end.
        for (int i = 1; i <= 150; ++i) {
            char line[8];
            std::snprintf(line, sizeof line, "%04d\n", i);
            lines += line;
        }
        ASSERT_TRUE(WriteWholeFile((folder / "numbers.txt").string(), lines));
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    const ScreenRect centre = m_layout.Centre();
    ASSERT_TRUE(
        WaitForShot(centre, [&](const ScreenShot& shot) { return DarkPixels(shot, centre) > 200; }))
        << "the preview shows no text; " << ScreenPicture();
    ASSERT_TRUE(WaitForStill(centre));

    // The program's own window can be picked only while it stays in sight.
    Keys({"alt+c", "t"});
    ASSERT_TRUE(WaitForWindow("Capture Options").has_value()) << ScreenPicture();
    Keys({"alt+h"});
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(m_window.area, [](const ScreenShot&) {
        return !WindowShows("Capture Options");
    })) << ScreenPicture();
    ASSERT_TRUE(WaitForStill(centre));

    // The pick starts over the file list, where the user chose the text, and moves onto it.
    const ScreenRect list = m_layout.ListRows();
    MovePointer(list.CentreX(), list.CentreY());
    Wait(300);
    NewCaptures();
    Keys({"alt+c", "p"});
    Wait(500);
    MovePointer(centre.CentreX(), centre.CentreY());
    Wait(300);
    Click(centre.CentreX(), centre.CentreY());
    const std::vector<fs::path> shots = WaitForCaptures(centre, 60000);
    ASSERT_FALSE(shots.empty()) << "the click on the text captured nothing; " << ScreenPicture();
    ASSERT_TRUE(WaitForWindow("Orvalix").has_value()) << ScreenPicture();
    ASSERT_TRUE(WaitForStill(centre));
    const FilePicture tall = ReadFilePicture(shots[0]);
    ASSERT_GT(tall.height, centre.height) << "the picture is no taller than the view; " << shots[0];

    // The pages, from the top down, as the arrow keys show them: a turn of the wheel turns a
    // whole page, and pages that share no line would not show where each one joins the next.
    Click(centre.CentreX(), centre.CentreY()); // the text takes the keys
    Keys({"Home"});
    ASSERT_TRUE(WaitForStill(centre));
    std::vector<ScreenShot> pages = {TakeShot(centre)};
    for (int page = 0; page < 100; ++page) {
        Keys(std::vector<std::string>(10, "Down"));
        ASSERT_TRUE(WaitForStill(centre));
        ScreenShot next = TakeShot(centre);
        if (next.rgb == pages.back().rgb)
            break;
        pages.push_back(std::move(next));
    }
    ASSERT_GT(pages.size(), 8u) << "the keys did not scroll the text; " << ScreenPicture();
    // The text's first page shows at the picture's top: its place on the screen.
    const int rows = std::min(tall.height, centre.height) - 8;
    int x = -1, y = -1;
    for (int dy = 0; dy + rows <= centre.height && x < 0; ++dy)
        for (int dx = 0; dx + tall.width <= centre.width && x < 0; ++dx)
            if (ShowsAt(tall, 4, pages[0], centre.x + dx, centre.y + dy, rows))
                x = centre.x + dx, y = centre.y + dy;
    ASSERT_GE(x, 0) << "the picture does not start with the text's first page; " << shots[0];
    int last = 4;
    for (size_t page = 1; page < pages.size(); ++page) {
        const int at = PageRow(tall, pages[page], x, y, rows);
        ASSERT_GT(at, last) << "page " << page << " is not in the picture after page " << page - 1
                            << ", each line once; " << shots[0];
        ASSERT_LT(at - last, rows) << "the picture skips lines before page " << page;
        last = at;
    }
    EXPECT_LE(tall.height - (last + rows), 12) << "the picture goes on past the text's end";
    fs::remove(shots[0]);
}

// On a busy machine another program draws late what the program's own windows uncovered (a
// pick's highlight bars, the main window stepping aside): the X server fills it with the
// window's background meanwhile, across a terminal's text. Such a terminal, its numbered lines
// written once: it and what runs in it on one processor of the test's, beside four programs
// that want that processor all the time while the file `busy` is there and put the terminal at
// the lowest priority as the file comes: one started at that priority may not show at all
// beside a build on the same processors. Those are not the terminal's children and end with
// the file or with the terminal ($$: the shell that becomes it).
class LateTerminalRoad : public UsersRoad {
protected:
    static constexpr int kLines = 10, kRows = 16;

    // Starts the terminal at the geometry's place, showing its text: its client area.
    ScreenRect StartTerminal(const std::string& place) {
        const std::string text = Home() + "/lines.txt";
        std::string lines;
        for (int i = 1; i <= kLines; ++i)
            lines += "line " + std::to_string(i) + " of the text\n";
        EXPECT_TRUE(WriteWholeFile(text, lines));
        cpu_set_t mine;
        CPU_ZERO(&mine);
        EXPECT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
        int processor = 0;
        while (!CPU_ISSET(processor, &mine))
            ++processor;
        m_busy = Home() + "/busy";
        const std::string spin = "while [ ! -e " + ShellQuote(m_busy) +
                                 " ]; do sleep 0.02; done; renice -n 19 -p $$ >/dev/null; "
                                 "while [ -e " +
                                 ShellQuote(m_busy) + " ] && kill -0 $$ 2>/dev/null; do :; done";
        const std::string title = "late-" + std::to_string(::getpid());
        const std::string terminal = std::string(tool::kXterm) + " -T " + ShellQuote(title) +
                                     " -b 0 -geometry 30x" + std::to_string(kRows) + place +
                                     " -e sh -c " +
                                     ShellQuote("cat " + ShellQuote(text) + "; exec sleep 100000");
        EXPECT_TRUE(RunShellLine("setsid taskset -c " + std::to_string(processor) + " sh -c " +
                                 ShellQuote("for i in 1 2 3 4; do ({ " + spin +
                                            "; } &); done; exec " + terminal) +
                                 " >/dev/null 2>&1 &")
                        .Succeeded());
        const std::optional<FoundWindow> found = WaitForWindow(title);
        if (!found.has_value()) {
            ADD_FAILURE() << "the terminal never showed";
            return {};
        }
        const ScreenRect area = found->area;
        m_line = area.height / kRows;
        const ScreenRect last = {area.x, area.y + (kLines - 1) * m_line, area.width, m_line};
        EXPECT_TRUE(
            WaitForShot(area, [&](const ScreenShot& shot) { return DarkPixels(shot, last) > 10; }))
            << "the terminal never showed the text; " << ScreenPicture();
        return area;
    }
    void Busy(bool busy) {
        if (busy)
            EXPECT_TRUE(WriteWholeFile(m_busy, ""));
        else
            fs::remove(m_busy);
    }
    // The capture's picture shows the text's lines as they stood (the cursor's line below them
    // shows the focus the terminal has).
    void ExpectTextAsItStood(const fs::path& shot, const ScreenShot& before,
                             const ScreenRect& area) {
        const FilePicture picture = ReadFilePicture(shot);
        ASSERT_EQ(picture.width, area.width) << shot;
        ASSERT_GE(picture.height, kLines * m_line) << shot;
        for (int y = 0; y < kLines * m_line; ++y)
            for (int x = 0; x < area.width; ++x)
                ASSERT_TRUE(picture.At(x, y) == before.At(area.x + x, area.y + y))
                    << "row " << y << " is not the terminal as it stood; " << shot;
        fs::remove(shot);
    }
    // Capture Options: "Capture scrolling windows whole" off, a capture of the window alone.
    void CaptureWithoutScrolling() {
        Keys({"alt+c", "t"});
        ASSERT_TRUE(WaitForWindow("Capture Options").has_value()) << ScreenPicture();
        Keys({"alt+w"});
        Keys({"Return"});
        ASSERT_TRUE(WaitForShot(m_window.area, [](const ScreenShot&) {
            return !WindowShows("Capture Options");
        })) << ScreenPicture();
    }

    std::string m_busy;
    int m_line = 0;
};

// Capture > Pick a Window and a click on the terminal while the bars show round its text: the
// picture is the terminal as it stood, not with the bars' strips in its background colour.
TEST_F(LateTerminalRoad, PickATerminalThatDrawsLateAndCaptureItAsItStood) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const ScreenRect area = StartTerminal("-0+0");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(area.x >= m_window.area.Right() + 10 || area.y >= m_window.area.Bottom() + 30)
        << "the terminal lies over the main window";
    Click(m_window.area.CentreX(), m_window.area.y - 8);
    ASSERT_TRUE(WaitForStill(area));
    const ScreenShot before = TakeShot(area);
    ASSERT_NO_FATAL_FAILURE(CaptureWithoutScrolling());
    NewCaptures();
    Keys({"alt+c"});
    KeyNow("p");
    // The pointer goes onto the terminal as soon as the main window has stepped aside, while the
    // program lets the screen settle before it takes the pointer, and stays there: the window
    // picked is the one under the pointer when picking begins.
    const auto asked = std::chrono::steady_clock::now();
    while (WindowShows("Orvalix") && std::chrono::steady_clock::now() - asked <
                                         std::chrono::milliseconds(ScaledTestTime(10000)))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(WindowShows("Orvalix"))
        << "Capture > Pick a Window left the main window; " << ScreenPicture();
    MovePointer(area.CentreX(), area.CentreY());
    // The machine gets busy, and the click comes while the bars show: inside the terminal's
    // edges, in their own colour.
    Busy(true);
    auto barsShow = [&](const ScreenShot& shot) {
        const Rgb edge = shot.At(area.x, area.CentreY());
        return edge.r > 240 && std::abs(edge.g - 128) < 8 && std::abs(edge.b - 128) < 8;
    };
    const bool barsShown = WaitForShot(area, barsShow);
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("while the journey waited for the bars"));
    ASSERT_TRUE(barsShown) << "the bars never showed; " << ScreenPicture();
    Click(area.CentreX(), area.CentreY());
    const std::vector<fs::path> shots = WaitForCaptures(area, 60000);
    Busy(false);
    ASSERT_FALSE(shots.empty()) << "the click on the terminal captured nothing; "
                                << ScreenPicture();
    ExpectTextAsItStood(shots[0], before, area);
}

// The terminal under the main window, the machine busy: Capture > Client Area of Active Window
// takes the terminal, active once the main window has stepped aside, as it stood.
TEST_F(LateTerminalRoad, TheClientAreaOfATerminalThatDrawsLateUnderTheMainWindowAsItStood) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const ScreenRect area = StartTerminal("+" + std::to_string(m_window.area.x + 40) + "+" +
                                          std::to_string(m_window.area.y + 60));
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitForStill(area));
    const ScreenShot before = TakeShot(area);
    // The main window comes in front, over the terminal's text.
    Click(m_window.area.CentreX(), m_window.area.y - 8);
    ASSERT_TRUE(WaitForShot(area, [&](const ScreenShot& shot) { return shot.rgb != before.rgb; }))
        << "the main window did not come over the terminal; " << ScreenPicture();
    ASSERT_NO_FATAL_FAILURE(CaptureWithoutScrolling());
    NewCaptures();
    Busy(true);
    Wait(200);
    Keys({"alt+c", "c"});
    const std::vector<fs::path> shots = WaitForCaptures(area, 60000);
    Busy(false);
    ASSERT_FALSE(shots.empty()) << "the capture wrote nothing; " << ScreenPicture();
    ExpectTextAsItStood(shots[0], before, area);
}

// With "Hide the main window while capturing" off, Capture > Screen chosen from the menu: the
// picture shows the window as it stands, without the menu that was open over it.
TEST_F(UsersRoad, WithTheWindowLeftInSightTheScreenCaptureShowsNoMenu) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Keys({"alt+c", "t"});
    ASSERT_TRUE(WaitForWindow("Capture Options").has_value()) << ScreenPicture();
    Keys({"alt+h"});
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(m_window.area, [](const ScreenShot&) {
        return !WindowShows("Capture Options");
    })) << ScreenPicture();
    MovePointer(m_desktop.Width() - 2, m_desktop.Height() - 2);
    ASSERT_TRUE(WaitForStill(m_window.area));
    const ScreenRect screen = WholeScreen(m_desktop);
    const ScreenShot desktop = TakeShot(screen);
    Keys({"alt+c"});
    ASSERT_TRUE(WaitForStill(screen));
    const ScreenShot open = TakeShot(screen);
    // The menu: where the screen changed as it opened (its bar's item among it).
    int left = screen.width, top = screen.height, right = -1, bottom = -1;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (!(open.At(x, y) == desktop.At(x, y)))
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    ASSERT_GE(right, left) << "Capture showed no menu; " << ScreenPicture();

    NewCaptures();
    Keys({"s"});
    const std::vector<fs::path> shots = WaitForCaptures(screen);
    ASSERT_FALSE(shots.empty()) << "Capture > Screen wrote nothing; " << ScreenPicture();
    const FilePicture picture = ReadFilePicture(shots[0]);
    ASSERT_EQ(picture.width, screen.width);
    int differing = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            differing += picture.At(x, y) == desktop.At(x, y) ? 0 : 1;
    EXPECT_EQ(differing, 0) << "the capture shows the menu over " << left << "," << top << " to "
                            << right << "," << bottom << "; " << shots[0];
    if (differing == 0)
        fs::remove(shots[0]);
}

// Capture > Hot Keys: a chord typed into the hot-key field shows at once as the one key it is,
// the next chord replaces it, and after OK that key captures the screen.
TEST_F(UsersRoad, TheHotKeyFieldHoldsOneChordWhichTheNextReplaces) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Keys({"alt+c", "h"});
    const std::optional<FoundWindow> dialog = WaitForWindow("Capture Hot Keys");
    ASSERT_TRUE(dialog.has_value()) << ScreenPicture();
    // The list's first entry, the screen's capture, then the field beside it (dialog units of
    // 6 x 13 pixels: 195, 18, 90 x 14).
    Keys({"alt+c", "Down", "alt+h"});
    const ScreenRect field = {dialog->area.x + 295, dialog->area.y + 31, 130, 19};
    ASSERT_TRUE(WaitForStill(field));
    Keys({"ctrl+shift+F9"});
    // The key shows as soon as the program has drawn the field (a slow build takes a while).
    EXPECT_TRUE(
        WaitForShot(field, [&](const ScreenShot& shot) { return DarkPixels(shot, field) > 20; }))
        << "the field shows no key; " << ScreenPicture();
    const ScreenShot typed = TakeShot(field);
    Wait(1500);
    const ScreenShot later = TakeShot(field);
    EXPECT_TRUE(typed.rgb == later.rgb)
        << "the field changed a second after the key, as if it awaited another; "
        << ScreenPicture();
    Keys({"ctrl+F10"});
    Wait(300);
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(m_window.area, [](const ScreenShot&) {
        return !WindowShows("Capture Hot Keys");
    })) << ScreenPicture();
    ASSERT_TRUE(WaitForStill(m_window.area));

    NewCaptures();
    Keys({"ctrl+F10"});
    const std::vector<fs::path> shots = WaitForCaptures(m_window.area);
    EXPECT_FALSE(shots.empty()) << "Ctrl+F10, the key typed last, captured nothing; "
                                << ScreenPicture();
    ASSERT_TRUE(WaitForWindow("Orvalix").has_value()) << ScreenPicture();
    for (const fs::path& path : shots)
        fs::remove(path);
}

} // namespace capture_road_test
} // namespace
