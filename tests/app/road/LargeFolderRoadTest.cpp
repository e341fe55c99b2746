// The user's road through folders of many thousands of files: ten thousand files selected with
// Ctrl+A, moved to another folder with Browse > Move To Folder, deleted to the Trash with Browse >
// Delete and removed by another program, the window answering the window manager's pings all
// along and the list following each change within a second; Shift+Down held over a hundred
// thousand files, and a file added to them by another program; and a folder of twenty thousand
// shown as thumbnails, whose scroll bar's thumb dragged to the end shows the end, and whose cell's
// tip goes when a dialog opens over it; and a tree of thousands of folders left and closed while
// its watch is made; and twenty thousand files rated at once; and ten thousand copied, left on
// the clipboard while the window rests.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace large_folder_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using Clock = std::chrono::steady_clock;

int MillisecondsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Empty files named by the pattern and their number, 1 to count.
void MakeEmptyFiles(const fs::path& folder, int count, const char* pattern) {
    fs::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, i);
        ASSERT_TRUE(WriteWholeFile((folder / name).string(), "")) << name;
    }
}

// "file://" and the path, every byte other than an unreserved character or '/' escaped, as the
// URI lists of the desktop's clipboard name files.
std::string FileUri(const std::string& path) {
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

bool FolderEmpty(const fs::path& folder) {
    std::error_code error;
    return fs::is_empty(folder, error) && !error;
}

class LargeFolderRoad : public UsersRoad {
protected:
    void TearDown() override {
        if (m_pinger != nullptr)
            m_pinger->Stop();
        UsersRoad::TearDown();
    }
    // The list's rows' area shows its own light background alone: no row, no highlight, and
    // not the grey of a list that waits while an operation runs.
    bool ListEmptyNow() {
        const ScreenRect rows = m_layout.ListRows();
        return TakeShot(rows).Count(rows, [](Rgb pixel) { return pixel.Grey() < 230; }) < 20;
    }
    // Opens the list's row (a folder) and selects every row of it with Ctrl+A.
    void OpenAndSelectAll(int row) {
        ASSERT_NO_FATAL_FAILURE(OpenListRow(row));
        ASSERT_NO_FATAL_FAILURE(SelectAll());
    }
    // Selects every row of the list with Ctrl+A.
    void SelectAll() {
        ASSERT_TRUE(ListShowsText(true)) << ScreenPicture();
        ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
        Keys({"ctrl+a"});
        ASSERT_TRUE(AllRowsHighlighted()) << ScreenPicture();
    }
    // The list's rows all show the selection's highlight: one band over the rows' area.
    bool AllRowsHighlighted() {
        const ScreenRect rows = m_layout.ListRows();
        return WaitForShot(rows, [&](const ScreenShot& shot) {
            const std::vector<Band> bands = HighlightedRows(shot, rows);
            return bands.size() == 1 && bands[0].height >= rows.height * 8 / 10;
        });
    }
    // Waits for the files of the folder to go, and then for the list to show none: how long the
    // list took after the last file went, less the time the window's interface thread and the
    // test waited meanwhile for a processor (on a busy machine, the machine's), or -1 when
    // either never happened. The list counts as empty once the window has answered a ping with
    // its rows' area still empty: a window whose drawing is held can leave that area blank for a
    // moment while it works.
    int ListFollowsTheFolderEmptying(const fs::path& folder) {
        const Clock::time_point start = Clock::now();
        while (!FolderEmpty(folder) && MillisecondsSince(start) < ScaledTestTime(120000))
            Wait(10);
        if (!FolderEmpty(folder))
            return -1;
        road_ping::Pinger pinger(m_window.id);
        const int64_t machineBefore = pinger.MachineWaitMs();
        const Clock::time_point gone = Clock::now();
        while (MillisecondsSince(gone) < ScaledTestTime(20000)) {
            if (ListEmptyNow()) {
                const int answered = MillisecondsSince(gone);
                const int64_t machine = pinger.MachineWaitMs() - machineBefore;
                std::printf("[ ROAD     ] the list empty %d ms after the folder, %lld ms of it "
                            "waiting for a processor\n",
                            answered, static_cast<long long>(machine));
                if (pinger.Ping(static_cast<int>(ScaledTestTime(20000))) >= 0 && ListEmptyNow())
                    return static_cast<int>(std::max<int64_t>(answered - machine, 0));
            }
            Wait(10);
        }
        return -1;
    }
    // The pings since the last check were all answered within the bound, and some were.
    void ExpectAnswered(const char* step) {
        SCOPED_TRACE(step);
        EXPECT_LT(m_pinger->LongestHeldMs(), ScaledTestTime(300))
            << "the program held a ping " << m_pinger->LongestHeldMs() << " ms; "
            << ScreenPicture();
        EXPECT_GT(m_pinger->Answered(), 0);
        std::printf("[ ROAD     ] %s: slowest ping %d ms, held by the program %d ms\n", step,
                    m_pinger->LongestMs(), m_pinger->LongestHeldMs());
        m_pinger->Restart();
    }

    // The program started on the home folder's first row (a folder of many files) and rested
    // with every row in, the pings counted from there.
    void OpenFirstFolderAtRest() {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
        WaitForStill(m_window.area);
        ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
        ASSERT_TRUE(ListShowsRows()) << ScreenPicture();
        WaitForTheProgramToRest();
    }
    void StartPinging() {
        m_pinger = std::make_unique<road_ping::BackgroundPinger>(m_window.id);
        m_pinger->Restart();
    }
    // Whether the key, pressed again until it is, brings the preview of a red picture.
    bool KeyShowsRedPicture(const char* key) {
        const ScreenRect rows = m_layout.ListRows();
        const ScreenRect middle = Middle(m_layout.Centre());
        for (const Clock::time_point start = Clock::now();
             MillisecondsSince(start) < ScaledTestTime(30000);) {
            KeysHandled({key}, rows);
            if (WaitForShot(
                    middle, [&](const ScreenShot& shot) { return Share(shot, middle, 'R') > 0.5; },
                    1000))
                return true;
        }
        return false;
    }

    std::unique_ptr<road_ping::BackgroundPinger> m_pinger;
};

TEST_F(LargeFolderRoad, TenThousandFilesSelectedMovedDeletedAndRemovedWhileTheWindowAnswers) {
    constexpr int kFiles = 10000;
    const fs::path many = fs::path(Home()) / "many";
    const fs::path moved = fs::path(Home()) / "moved";
    const fs::path shell = fs::path(Home()) / "shell";
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(many, kFiles, "f%05d.txt"));
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(shell, kFiles, "s%05d.txt"));
    fs::create_directories(moved);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    // Home holds many, moved and shell, in that order.
    // Ctrl+A, then Browse > Move To Folder into moved: the list empties as the files go.
    ASSERT_NO_FATAL_FAILURE(OpenAndSelectAll(0));
    m_pinger = std::make_unique<road_ping::BackgroundPinger>(m_window.id);
    Keys({"alt+b", "v"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(moved.string() + "/");
    Keys({"Return"});
    m_pinger->Restart();
    const int afterMove = ListFollowsTheFolderEmptying(many);
    EXPECT_GE(afterMove, 0) << "the files were not moved, or the list kept them; "
                            << ScreenPicture();
    EXPECT_LT(afterMove, ScaledTestTime(1000)) << "the list followed the move that late";
    EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), kFiles);
    ExpectAnswered("Move To Folder");

    // Up to home and into moved: Ctrl+A and Browse > Delete send them all to the Trash.
    Keys({"alt+b", "u"}); // Browse > Up One Level
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenAndSelectAll(1));
    Keys({"alt+b", "d"});
    // On a busy machine the files are gathered long enough for the progress window, of the
    // same title, to show before the question.
    ASSERT_TRUE(WaitForQuestion("Delete", 30000).has_value()) << ScreenPicture();
    Keys({"Return"});
    m_pinger->Restart();
    const int afterDelete = ListFollowsTheFolderEmptying(moved);
    EXPECT_GE(afterDelete, 0) << "the files did not go, or the list kept them; " << ScreenPicture();
    EXPECT_LT(afterDelete, ScaledTestTime(1000)) << "the list followed the delete that late";
    ExpectAnswered("Delete");

    // Into shell, every row selected; another program removes the files: the folder watcher's
    // second, then the list follows.
    Keys({"alt+b", "u"}); // Browse > Up One Level
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenAndSelectAll(2));
    m_pinger->Restart();
    for (const auto& entry : fs::directory_iterator(shell))
        fs::remove(entry.path());
    const int afterRemoval = ListFollowsTheFolderEmptying(shell);
    EXPECT_GE(afterRemoval, 0) << "the list kept the removed files; " << ScreenPicture();
    EXPECT_LT(afterRemoval, ScaledTestTime(2500)) << "the list followed the removal that late";
    ExpectAnswered("removed by another program");
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the large folders"));
}

// Shift+Down held over a folder of a hundred thousand files costs the interface thread what it
// costs over a folder of a hundred, step for step, and the window answers all along.
TEST_F(LargeFolderRoad, ShiftDownOverAHundredThousandFilesCostsWhatItDoesOverAHundred) {
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(fs::path(Home()) / "few", 100, "f%05d.txt"));
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(fs::path(Home()) / "huge", 100000, "h%06d.txt"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    m_pinger = std::make_unique<road_ping::BackgroundPinger>(m_window.id);
    // Ninety steps from the first row, at a held key's pace: the interface thread's processor
    // seconds a step.
    constexpr int kSteps = 90;
    auto stepCost = [&] {
        // A listing of a hundred thousand files shows its first rows before it ends, and the
        // list takes its final order when it ends: on a busy machine that can come after Home
        // chose the first row. The steps start once the first row stays chosen.
        std::vector<Band> first;
        const Clock::time_point start = Clock::now();
        while ((first = FocusListFirstRow()).size() != 1 &&
               MillisecondsSince(start) < ScaledTestTime(60000))
            WaitForStill(m_window.area);
        EXPECT_EQ(first.size(), 1u) << ScreenPicture();
        WaitForStill(m_window.area);
        // The rest of the rows come in slices after the first page: the steps start once the
        // program rests, so that a step's cost is the step's alone.
        WaitForTheProgramToRest();
        std::vector<std::string> keys = {"xdotool", "key", "--delay",
                                         std::to_string(ScaledTestTime(25))};
        keys.insert(keys.end(), kSteps, "shift+Down");
        const double before = m_program->InterfaceThreadSeconds();
        RunToolChecked(keys);
        WaitForStill(m_layout.ListRows());
        return (m_program->InterfaceThreadSeconds() - before) / kSteps;
    };
    // Home holds few and huge, in that order.
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    ASSERT_TRUE(ListShowsRows()) << ScreenPicture();
    m_pinger->Restart();
    const double few = stepCost();
    ExpectAnswered("Shift+Down over a hundred files");
    // Up, and the hundred thousand files' row chosen on the way into it: the preview shows that
    // folder's files as a book meanwhile.
    Keys({"alt+b", "u"}); // Browse > Up One Level
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenListRow(1));
    ASSERT_TRUE(ListShowsRows()) << ScreenPicture();
    WaitForStill(m_window.area);
    ExpectAnswered("up, and into a hundred thousand files past their preview");
    const double huge = stepCost();
    ExpectAnswered("Shift+Down over a hundred thousand files");
    std::printf("[ ROAD     ] a step of Shift+Down: %.2f ms over 100 files, %.2f ms over 100,000\n",
                few * 1e3, huge * 1e3);
    EXPECT_LT(huge, few * 1.8 + 0.001) << "a step over the long list costs more";
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after Shift+Down"));
}

// Another program adds a red picture to a folder of a hundred thousand files that the list shows:
// the folder watcher has the list read the folder again, and the window answers every ping all
// the while (the reload held it half a second in one piece); the picture's row then comes last,
// and End shows it in the preview.
TEST_F(LargeFolderRoad, AFileAddedByAnotherProgramToAHundredThousandComesWhileTheWindowAnswers) {
    const fs::path huge = fs::path(Home()) / "huge";
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(huge, 100000, "h%06d.txt"));
    const fs::path made = fs::path(TestTempDir()) / "added-red.png";
    MakePicture(made, "-size 640x480 xc:red");
    ASSERT_NO_FATAL_FAILURE(OpenFirstFolderAtRest());
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    StartPinging();

    fs::rename(made, huge / "added-red.png");
    EXPECT_TRUE(KeyShowsRedPicture("End"))
        << "the added picture's row is not the last; " << ScreenPicture();
    ExpectAnswered("a file added to a hundred thousand by another program");
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the reload"));
}

// A hundred thousand text files and, after them by name, a red picture of another type: a click
// on the Type column's header puts the picture's row first, the window answering all along
// (every file's type is looked up as the order by type begins).
TEST_F(LargeFolderRoad, AHundredThousandFilesOrderedByTypeWhileTheWindowAnswers) {
    // A slower build lists and sorts a tenth of them.
    const int files = ScaledTestTime(1000) > 1000 ? 10000 : 100000;
    const fs::path huge = fs::path(Home()) / "huge";
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(huge, files, "t%06d.txt"));
    MakePicture(huge / "zz-red.gif", "-size 640x480 xc:red");
    ASSERT_NO_FATAL_FAILURE(OpenFirstFolderAtRest());
    StartPinging();

    // The Type column is the header's last one in the list's width.
    const ScreenRect rows = m_layout.ListRows();
    Click(rows.Right() - 12, rows.y - 9);
    EXPECT_TRUE(KeyShowsRedPicture("Home"))
        << "the picture's row is not the first; " << ScreenPicture();
    ExpectAnswered("a hundred thousand files ordered by type");
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the order by type"));
}

// Twenty thousand files and a red picture after them, shown as thumbnails: the vertical scroll
// bar's thumb dragged to the bar's end shows the last cells, the red picture's among them, and
// stays there. A cell's tip then goes when Tools > Batch Conversion opens over it, and does not
// come back when the sheet closes.
TEST_F(LargeFolderRoad, TwentyThousandThumbnailsScrollToTheirEndAndATipLeavesForADialog) {
    const fs::path thumbs = fs::path(Home()) / "thumbs";
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(thumbs, 20000, "t%05d.txt"));
    MakePicture(thumbs / "zz_red.png", "-size 64x48 xc:red");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // View > Folder Preview > As Thumbnails, then the folder chosen in the list.
    Keys({"alt+v", "v", "t"});
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    const ScreenRect centre = m_layout.Centre();

    // The bar stands at the centre's right edge: its groove is the one run of the groove's
    // grey across a row near the bottom; the thumb, at the top, ends where the groove begins.
    // It comes with the thumbnails, once the folder's rows are listed: a busy machine can show
    // a still centre before then.
    const int low = centre.Bottom() - 30;
    auto groove = [](Rgb pixel) { return pixel == Rgb{200, 200, 200}; };
    int grooveLeft = -1, grooveRight = -1;
    auto findGroove = [&](const ScreenShot& shot) {
        grooveLeft = grooveRight = -1;
        for (int x = centre.Right() - 30; x < centre.Right(); ++x)
            if (groove(shot.At(x, low))) {
                grooveLeft = grooveLeft < 0 ? x : grooveLeft;
                grooveRight = x;
            }
        return grooveLeft >= 0;
    };
    EXPECT_TRUE(WaitForShot(centre, findGroove, 30000)) << ScreenPicture();
    ASSERT_TRUE(WaitForStill(centre, 30000)) << ScreenPicture();
    const ScreenShot before = TakeShot(centre);
    ASSERT_TRUE(findGroove(before))
        << "no scroll bar at the centre's right edge; " << ScreenPicture();
    const int barX = (grooveLeft + grooveRight) / 2;
    int grooveTop = centre.y;
    while (grooveTop < low && !groove(before.At(barX, grooveTop)))
        ++grooveTop;
    ASSERT_LT(grooveTop, low) << ScreenPicture();
    auto redShows = [&](const ScreenShot& shot) { return Share(shot, centre, 'R') > 0.005; };
    ASSERT_FALSE(redShows(before));

    Drag(barX, grooveTop - 4, barX, centre.Bottom() + 40);
    EXPECT_TRUE(WaitForShot(centre, redShows, 20000))
        << "the end of the folder does not show; " << ScreenPicture();
    Wait(1500);
    EXPECT_TRUE(redShows(TakeShot(centre))) << "the view went back; " << ScreenPicture();
    RunProgram({"import", "-window", "root", TestTempDir() + "/thumbnails-end.png"});

    // A cell's tip, then the sheet over it.
    MovePointer(centre.x + 60, centre.y + 60);
    Wait(200);
    MovePointer(centre.x + 62, centre.y + 62);
    ASSERT_TRUE(WaitForShot(centre, [](const ScreenShot&) { return VisibleProgramWindows() == 2; }))
        << "no tip over the cell; " << ScreenPicture();
    Keys({"alt+t", "b"});
    ASSERT_TRUE(WaitForWindow("Batch Conversion", 8000).has_value()) << ScreenPicture();
    EXPECT_TRUE(
        WaitForShot(m_window.area, [](const ScreenShot&) { return VisibleProgramWindows() == 2; }))
        << "the tip stays over the sheet; " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(
        WaitForShot(m_window.area, [](const ScreenShot&) { return VisibleProgramWindows() == 1; }))
        << "the tip stays after the sheet; " << ScreenPicture();
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the thumbnails"));
}

// A folder of a hundred thousand hidden files, which the list leaves out: the list says it waits
// while their names are read, and then shows the folder empty, not the wait. Its text was left
// standing when the rows' area had been drawn before the listing ended, since no row came to
// draw it again (also an empty category's or rating's view on a busy machine).
TEST_F(LargeFolderRoad, AFolderOfHiddenFilesShowsEmptyOnceRead) {
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(fs::path(Home()) / "hidden", 100000, ".h%06d"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    m_pinger = std::make_unique<road_ping::BackgroundPinger>(m_window.id);
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    EXPECT_TRUE(ListShowsText(false)) << "the list still says it waits; " << ScreenPicture();
    ExpectAnswered("a hundred thousand hidden files read");
}

// Ten thousand files copied with Ctrl+A and Ctrl+C and left on the clipboard: the toolbar asks
// several times a second whether Paste could bring them here, which looks each file up; the
// window works that out once for what the clipboard holds, and then rests. Browse > Paste then
// brings them into another folder.
TEST_F(LargeFolderRoad, TenThousandFilesCopiedLeaveTheIdleWindowAlone) {
    constexpr int kFiles = 10000;
    const fs::path into = fs::path(Home()) / "into";
    fs::create_directories(into);
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(fs::path(Home()) / "many", kFiles, "f%05d.txt"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    // Home holds into and many, in that order.
    ASSERT_NO_FATAL_FAILURE(OpenAndSelectAll(1));
    Keys({"ctrl+c"});
    ASSERT_NO_FATAL_FAILURE(ExpectIdle());

    // Up, into the empty folder, and the menu's Paste (its key, P, acts only when it is enabled).
    KeysHandled({"alt+b", "u"}, m_window.area); // Browse > Up One Level
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    Keys({"alt+b", "p"});
    const auto pasted = std::chrono::steady_clock::now();
    auto count = [&] { return static_cast<int>(std::distance(fs::directory_iterator(into), {})); };
    while (count() < kFiles && std::chrono::steady_clock::now() - pasted <
                                   std::chrono::milliseconds(ScaledTestTime(60000)))
        Wait(200);
    EXPECT_EQ(count(), kFiles) << "Browse > Paste brought too few; " << ScreenPicture();
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the paste"));
}

// A hundred thousand files copied with Ctrl+A and Ctrl+C: the window answers every ping while the
// list other programs read is made (the copy once held the window a third of a second while it
// wrote that list out), another program then reads the whole list, and Paste into another folder
// copies the files, straight after the copy, while that list can still be in the making.
TEST_F(LargeFolderRoad, AHundredThousandFilesCopiedReachAnotherProgramWhileTheWindowAnswers) {
    constexpr int kFiles = 100000;
    const fs::path into = fs::path(Home()) / "into";
    const fs::path many = fs::path(Home()) / "many";
    fs::create_directories(into);
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(many, kFiles, "copied-with-ctrl-c-%06d.txt"));
    // What another program's paste reads: one file URI a line, in the list's order.
    std::string expected;
    for (int i = 1; i <= kFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/copied-with-ctrl-c-%06d.txt\r\n", i);
        expected += FileUri(many.string()) + name;
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    // Home holds into and many, in that order. Every row of many in before Ctrl+A.
    ASSERT_NO_FATAL_FAILURE(OpenListRow(1));
    WaitForTheProgramToRest();
    ASSERT_NO_FATAL_FAILURE(SelectAll());
    WaitForTheProgramToRest();

    // Ctrl+C, a ping sent right behind it, and pings until another program has read the list.
    road_ping::Pinger pinger(m_window.id);
    Keys({"ctrl+c"});
    int slowest = pinger.PingHeld(static_cast<int>(ScaledTestTime(20000)));
    const Clock::time_point copied = Clock::now();
    std::string read;
    std::string reader;
    while (read.size() < expected.size() && MillisecondsSince(copied) < ScaledTestTime(60000)) {
        ToolProcess xclip;
        ASSERT_TRUE(
            xclip.Start({tool::kXclip, "-selection", "clipboard", "-o", "-t", "text/uri-list"}));
        while (xclip.Running()) {
            const int held = pinger.PingHeld(static_cast<int>(ScaledTestTime(20000)));
            slowest = held < 0 ? std::numeric_limits<int>::max() : std::max(slowest, held);
            Wait(20);
        }
        read = xclip.Out();
        reader = xclip.Describe();
    }
    std::printf("[ ROAD     ] %d files copied: the list read after %d ms, slowest ping held %d "
                "ms\n",
                kFiles, MillisecondsSince(copied), slowest);
    EXPECT_LT(slowest, ScaledTestTime(300)) << "the copy held a ping " << slowest << " ms";
    EXPECT_TRUE(read == expected) << "another program read " << read.size() << " bytes of "
                                  << expected.size() << " (" << reader
                                  << "): " << read.substr(0, 200);

    // Straight after another Ctrl+C, while its list for other programs is made again: Up, into
    // the empty folder, and Ctrl+V copies the files there from the program's own clipboard. The
    // first thousand show it: the rest takes minutes under a sanitizer.
    // The program takes the keys in before the journey looks: on a slow machine the copy holds
    // the window still for a moment, which is no sign that the keys are done with.
    KeysHandled({"ctrl+c", "alt+b", "u"}, m_window.area); // Browse > Up One Level
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    Keys({"ctrl+v"});
    const Clock::time_point pasted = Clock::now();
    constexpr int kFirst = 1000;
    auto pastedNames = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(into)) {
            names.push_back(entry.path().filename().string());
            if (names.size() == kFirst)
                break;
        }
        return names;
    };
    while (pastedNames().size() < kFirst && MillisecondsSince(pasted) < ScaledTestTime(60000))
        Wait(200);
    const std::vector<std::string> names = pastedNames();
    EXPECT_EQ(names.size(), static_cast<size_t>(kFirst)) << ScreenPicture();
    for (const std::string& name : names)
        EXPECT_TRUE(fs::exists(many / name)) << name << " is no file that was copied";
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the paste"));
}

// A folder whose tree holds thousands of folders, selected in the tree and left at once with the
// arrow keys, and the window closed while the tree is watched: the watch of the tree, made beside
// the window, ends when the window moves on, so that no key and no close waits for it.
TEST_F(LargeFolderRoad, AFolderOfThousandsOfFoldersLeftAndClosedWhileItsWatchIsMade) {
    const fs::path deep = fs::path(Home()) / "deep";
    for (int i = 0; i < 8000; ++i)
        ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(deep / std::to_string(i), 10, "f%02d.txt"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    m_pinger = std::make_unique<road_ping::BackgroundPinger>(m_window.id);
    const ScreenRect tree = m_layout.TreeItems();
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    for (const char* key : {"Down", "Up", "Down", "Up"})
        KeysHandled({key}, tree);
    WaitForStill(m_window.area);
    ExpectAnswered("home and the folder below it, in turns");

    // Closed at once after home was selected again: the program ends without the walk's
    // seconds.
    m_pinger->Stop();
    KeysHandled({"Down", "Up"}, tree);
    const Clock::time_point closed = Clock::now();
    Keys({"alt+F4"});
    EXPECT_TRUE(m_program->WaitForEnd(static_cast<int>(ScaledTestTime(20000))));
    EXPECT_LT(MillisecondsSince(closed), ScaledTestTime(3000)) << "the close waited";
}

// Browse > Rating > 5 Stars on twenty thousand files selected with Ctrl+A, then Browse > Delete:
// the catalogue's jobs run behind progress windows shown after a second, and the window answers
// the window manager all along, before those windows show too.
TEST_F(LargeFolderRoad, TwentyThousandFilesRatedAndDeletedWhileTheWindowAnswers) {
    constexpr int kFiles = 20000;
    const fs::path many = fs::path(Home()) / "many";
    ASSERT_NO_FATAL_FAILURE(MakeEmptyFiles(many, kFiles, "r%05d.jpg"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenAndSelectAll(0));
    m_pinger = std::make_unique<road_ping::BackgroundPinger>(m_window.id);

    const int windows = VisibleProgramWindows();
    Keys({"alt+b", "r", "5"});
    const std::string rated = std::to_string(kFiles) + "\n";
    const Clock::time_point start = Clock::now();
    std::string count;
    while (MillisecondsSince(start) < ScaledTestTime(120000) &&
           (count = CatalogQuery(Catalog(), "SELECT count(*) FROM qzFileTable "
                                            "WHERE rating = 5")) != rated)
        Wait(200);
    EXPECT_EQ(count, rated) << ScreenPicture();
    // The job's progress window, once shown, stays long enough to be read.
    ASSERT_TRUE(WaitForShot(
        m_window.area, [&](const ScreenShot&) { return VisibleProgramWindows() == windows; },
        static_cast<int>(ScaledTestTime(10000))))
        << "the rating's progress window stays; " << ScreenPicture();
    WaitForStill(m_window.area);
    ExpectAnswered("Browse > Rating > 5 Stars");

    // Browse > Delete of the rated files: their catalogue rows go too, in a job that shows its
    // progress window only after a second, and the window answers meanwhile.
    Keys({"alt+b", "d"});
    ASSERT_TRUE(WaitForQuestion("Delete", 30000).has_value()) << ScreenPicture();
    m_pinger->Restart();
    Keys({"Return"});
    const Clock::time_point deleted = Clock::now();
    while (MillisecondsSince(deleted) < ScaledTestTime(120000) &&
           (!FolderEmpty(many) ||
            (count = CatalogQuery(Catalog(), "SELECT count(*) FROM qzFileTable")) != "0\n"))
        Wait(200);
    EXPECT_TRUE(FolderEmpty(many)) << ScreenPicture();
    EXPECT_EQ(count, "0\n") << "the catalogue kept the deleted files' rows";
    WaitForStill(m_window.area);
    ExpectAnswered("Browse > Delete of the rated files");
}

} // namespace large_folder_road_test
} // namespace
