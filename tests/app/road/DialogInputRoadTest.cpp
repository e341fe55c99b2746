// The user's road through the dialogs' own input: the open dialog's name and type boxes, the
// date and time pickers' typed digits, and the checksum tool's choices while it reads a file.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace dialog_input_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

bool Dark(Rgb pixel) {
    return pixel.Grey() < 100;
}

// Opened from a terminal in a folder, the open dialog shows that folder; the type list opened
// and left with Esc, a folder's path typed with Enter goes into it. The dialog then shows the
// folder with its type box as it was, no list left open over it: the type box opens again and
// its choice lists the folder's pictures, and the dialog opens the one chosen.
TEST_F(UsersRoad, TheOpenDialogKeepsItsTypeThroughEscAndAFolderTypedIntoIt) {
    const fs::path home = Home();
    fs::create_directories(home / "docs");
    MakePictures({{home / "png" / "a_red.png", "-size 64x48 xc:red"},
                  {home / "png" / "b_blue.png", "-size 64x48 xc:blue"}});
    ASSERT_TRUE(WriteWholeFile((home / "png" / "notes.txt").string(), "no picture\n"));
    const fs::path before = fs::current_path();
    fs::current_path(home / "docs");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    fs::current_path(before);

    Keys({"ctrl+o"});
    const std::optional<FoundWindow> open = WaitForWindow("Open");
    ASSERT_TRUE(open.has_value()) << ScreenPicture();
    const ScreenRect dialog = open->area;
    WaitForStill(dialog);
    // The name box above the type box along the foot of the dialog, left of its buttons.
    const int boxX = dialog.x + dialog.width / 2;
    const int nameY = dialog.Bottom() - 54;
    const int typeY = dialog.Bottom() - 24;
    const ScreenRect typeText = {dialog.x + 100, typeY - 6, dialog.width - 220, 12};
    auto typeShows = [&](const ScreenShot& shot) { return shot.Count(typeText, Dark) > 30; };
    ASSERT_TRUE(typeShows(TakeShot(typeText))) << "no type box at its place; " << ScreenPicture();
    const int windows = VisibleProgramWindows();

    Click(boxX, typeY);
    ASSERT_TRUE(WaitForShot(
        dialog, [&](const ScreenShot&) { return VisibleProgramWindows() == windows + 1; }))
        << "the type box shows no list; " << ScreenPicture();
    Keys({"Escape"});
    ASSERT_TRUE(
        WaitForShot(dialog, [&](const ScreenShot&) { return VisibleProgramWindows() == windows; }))
        << "Esc left the type list open; " << ScreenPicture();
    ASSERT_TRUE(WindowShows("Open")) << "Esc in the type list closed the dialog";
    Click(boxX, nameY);
    TypeText("../png");
    Keys({"Return"});
    WaitForStill(dialog);
    EXPECT_EQ(VisibleProgramWindows(), windows)
        << "a list stays open over the dialog; " << ScreenPicture();
    EXPECT_TRUE(typeShows(TakeShot(typeText))) << "the type box is blank; " << ScreenPicture();

    // All image files, the last but one type, lists the two pictures and not the text file.
    Click(boxX, typeY);
    ASSERT_TRUE(WaitForShot(
        dialog, [&](const ScreenShot&) { return VisibleProgramWindows() == windows + 1; }))
        << "the type box no longer opens; " << ScreenPicture();
    Keys({"End", "Up", "Return"});
    ASSERT_TRUE(
        WaitForShot(dialog, [&](const ScreenShot&) { return VisibleProgramWindows() == windows; }))
        << "the type list stayed open; " << ScreenPicture();
    // The rows counted from the first one's highlight to the last one's, the list focused by a
    // click below its rows.
    const ScreenRect rows = {dialog.x + 110, dialog.y + 64, dialog.width - 126,
                             dialog.height - 140};
    // The list fills again after the type changed, off the dialog's thread: as a user does, look
    // for its rows before choosing one.
    ASSERT_TRUE(
        WaitForShot(rows, [&](const ScreenShot& shot) { return shot.Count(rows, Dark) > 30; }))
        << "the folder lists nothing; " << ScreenPicture();
    WaitForStill(rows);
    Click(rows.CentreX(), rows.Bottom() - 10);
    auto highlighted = [&](const char* key) {
        KeysHandled({key}, rows);
        return OneHighlightedRow(rows);
    };
    const std::vector<Band> first = highlighted("Home");
    const std::vector<Band> last = highlighted("End");
    ASSERT_TRUE(first.size() == 1 && last.size() == 1)
        << "no row to choose: " << first.size() << " highlighted after Home, " << last.size()
        << " after End; " << ScreenPicture();
    EXPECT_EQ((last[0].top - first[0].top) / first[0].height + 1, 2)
        << "the folder's pictures are not what the list shows; " << ScreenPicture();

    // Enter opens the last one, the blue picture.
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) { return !WindowShows("Open"); }))
        << "the dialog stays; " << ScreenPicture();
    const ScreenRect middle = Middle(m_layout.Centre());
    EXPECT_TRUE(WaitForShot(
        middle, [&](const ScreenShot& shot) { return Share(shot, middle, 'B') > 0.95; }))
        << "the chosen picture is not shown; " << ScreenPicture();
}

// The modified time of Tools > Set File Times typed into its pickers: a click chooses a field,
// the digits fill it and go on into the next one, and Set Times gives the folder's file that
// time.
TEST_F(UsersRoad, DigitsTypedIntoThePickersSetAFilesTime) {
    const fs::path folder = fs::path(TestTempDir()) / "times";
    MakePicture(folder / "one.png", "-size 8x8 xc:red");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Keys({"alt+t", "t"});
    const std::optional<FoundWindow> times = WaitForWindow("Set File Times", 8000);
    ASSERT_TRUE(times.has_value()) << "Tools > Set File Times shows no dialog; " << ScreenPicture();
    WaitForStill(times->area);
    Keys({"alt+b"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(folder.string());
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return !WindowShows("Choose a folder:");
    })) << "the folder picker did not close";
    WaitForStill(times->area);
    // A click on the first field of a picker, from the picker's place in the dialog's units (6
    // by 13 pixels make 4 by 8): a little in from its left, in the middle of its height.
    auto clickFirstField = [&](int x, int y) {
        ClickInWindow(times->id, x * 6 / 4 + 8, (2 * y + 14) * 13 / 16);
    };
    clickFirstField(80, 171); // Modified, its date: month, day, year
    TypeText("03202021");
    clickFirstField(165, 171); // and its time: hours, minutes, seconds
    TypeText("093000");
    Keys({"alt+s"});
    std::tm wanted = {};
    wanted.tm_year = 2021 - 1900;
    wanted.tm_mon = 2;
    wanted.tm_mday = 20;
    wanted.tm_hour = 9;
    wanted.tm_min = 30;
    const time_t expected = ::timegm(&wanted); // the program's local time is UTC
    time_t modified = 0;
    EXPECT_TRUE(WaitForShot(times->area,
                            [&](const ScreenShot&) {
                                struct stat facts = {};
                                modified = ::stat((folder / "one.png").c_str(), &facts) == 0
                                               ? facts.st_mtime
                                               : 0;
                                return modified == expected;
                            }))
        << "the file's time is " << modified << ", not " << expected << "; " << ScreenPicture();
}

// Tools > Checksums reading a large file: the algorithm cannot be changed from the keyboard
// while it runs, so the digest shown stands under the algorithm that made it; a second run
// with the choice as shown gives the same digest, the system's sha1sum's.
TEST_F(UsersRoad, TheChecksumsAlgorithmStaysWhileItsDigestIsMade) {
    const std::string file = TestTempDir() + "/large.bin";
    ASSERT_TRUE(WriteWholeFile(file, ""));
    // A sparse gigabyte: seconds of reading.
    ASSERT_EQ(::truncate(file.c_str(), 1LL << 30), 0);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Keys({"alt+t", "h"});
    const std::optional<FoundWindow> sums = WaitForWindow("Checksums", 8000);
    ASSERT_TRUE(sums.has_value()) << "Tools > Checksums shows no dialog; " << ScreenPicture();
    WaitForStill(sums->area);
    const ScreenRect area = sums->area;
    // Places of the dialog's controls from their dialog units (6 by 13 pixels make 4 by 8).
    auto place = [&](int x, int y, int width, int height) {
        return ScreenRect{area.x + x * 6 / 4, area.y + y * 13 / 8, width * 6 / 4, height * 13 / 8};
    };
    const ScreenRect bar = place(7, 86, 287, 10);
    const ScreenRect resultBox = place(50, 64, 244, 14);
    // Inside the box's edges: its text.
    const ScreenRect result = {resultBox.x + 4, resultBox.y + 4, resultBox.width - 8,
                               resultBox.height - 8};
    // The bar's share filled, along its middle.
    auto filled = [&](const ScreenShot& shot) {
        int coloured = 0;
        for (int x = bar.x + 3; x < bar.Right() - 3; ++x) {
            const Rgb pixel = shot.At(x, bar.CentreY());
            coloured += pixel.b - pixel.r > 60;
        }
        return static_cast<double>(coloured) / (bar.width - 6);
    };
    auto running = [&](const ScreenShot& shot) {
        const double share = filled(shot);
        return share > 0.0 && share < 0.97;
    };
    auto done = [&](const ScreenShot& shot) {
        return filled(shot) == 0.0 && shot.Count(result, Dark) > 40;
    };
    // The result box's text, as Ctrl+C copies it from the box.
    auto copyResult = [&] {
        Click(result.CentreX(), result.CentreY());
        Keys({"Home", "shift+End", "ctrl+c"});
        const ToolRun copied = RunProgram({"xclip", "-selection", "clipboard", "-o"});
        return copied.Succeeded() ? copied.out : copied.Describe();
    };

    TypeText(file);          // the file box has the focus
    Keys({"alt+a", "Down"}); // sha-1, after md5
    Keys({"alt+c"});
    ASSERT_TRUE(WaitForShot(bar, running)) << "no run to be seen; " << ScreenPicture();
    Keys({"alt+a", "Up"});
    ASSERT_TRUE(running(TakeShot(bar)))
        << "the run ended before the keys came: the test shows nothing; " << ScreenPicture();
    ASSERT_TRUE(WaitForShot(area, done, 120000)) << "the run never ended; " << ScreenPicture();
    const std::string first = copyResult();

    Keys({"alt+c"});
    ASSERT_TRUE(
        WaitForShot(result, [&](const ScreenShot& shot) { return shot.Count(result, Dark) == 0; }))
        << "the second run did not start; " << ScreenPicture();
    ASSERT_TRUE(WaitForShot(area, done, 120000))
        << "the second run never ended; " << ScreenPicture();
    const std::string second = copyResult();

    const ToolRun sha1 = RunProgram({tool::kSha1sum, file});
    ASSERT_TRUE(sha1.Succeeded()) << sha1.Describe();
    EXPECT_EQ(first, sha1.out.substr(0, 40)) << "the first run's result";
    EXPECT_EQ(second, first)
        << "the result stood under another algorithm than the one that made it";
}

} // namespace dialog_input_road_test
} // namespace
