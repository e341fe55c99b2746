// The user's road fixture: the real program on a desktop of its own, and what the journeys
// share to drive it and to read what it did. Each journey file uses it through `UsersRoad`.
#pragma once

#include "tests/app/road/RoadDesktop.h"
#include "tests/app/road/WindowPinger.h"
#include "tests/support/CupsServer.h"

#include "tests/support/OracleTools.h"
#include "tests/support/SaneTestBackend.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TrayHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace road_journey {

namespace fs = std::filesystem;

inline void Wait(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Writes pictures with ImageMagick, each from its options ("-size 64x48 xc:red"), in one start.
inline void MakePictures(const std::vector<std::pair<fs::path, std::string>>& pictures) {
    std::vector<MagickJob> jobs;
    for (const auto& [path, options] : pictures) {
        fs::create_directories(path.parent_path());
        jobs.push_back({Argv{}.Options(options), path.string()});
    }
    EXPECT_TRUE(RunMagickBatchChecked(jobs));
}

inline void MakePicture(const fs::path& path, const std::string& options) {
    MakePictures({{path, options}});
}

// The rows of the catalogue's answer to a query, read by the sqlite3 tool from a copy whose
// header is SQLite's own again (the program's file carries a header of its own).
inline std::string CatalogQuery(const std::string& catalog, const std::string& sql) {
    const std::string copy = UniqueTestPath(".db");
    std::string bytes;
    if (!ReadWholeFile(catalog, bytes) || bytes.size() < 16)
        return "(no catalogue)";
    bytes.replace(0, 16, std::string("SQLite format 3\0", 16));
    WriteWholeFile(copy, bytes);
    ToolRun run = RunProgram({tool::kSqlite, copy, sql});
    fs::remove(copy);
    return run.Succeeded() ? run.out : run.Describe();
}

// The share of an area's pixels of one pure colour.
inline double Share(const ScreenShot& shot, const ScreenRect& area, char colour) {
    const int matching =
        shot.Count(area, [colour](Rgb pixel) { return PureColour(pixel) == colour; });
    return static_cast<double>(matching) / std::max(area.width * area.height, 1);
}

// A picture file as ImageMagick reads it: its size and its pixels, red, green and blue, row
// after row.
struct FilePicture {
    int width = 0;
    int height = 0;
    std::string bytes;
    Rgb At(int x, int y) const {
        const size_t i = (size_t(y) * width + x) * 3;
        return Rgb{uint8_t(bytes[i]), uint8_t(bytes[i + 1]), uint8_t(bytes[i + 2])};
    }
};

inline FilePicture ReadFilePicture(const fs::path& path) {
    FilePicture picture;
    ToolRun run = RunProgram({tool::kConvert, path.string(), "-depth", "8", "ppm:-"});
    int consumed = 0;
    if (!run.Succeeded() || std::sscanf(run.out.c_str(), "P6 %d %d 255%n", &picture.width,
                                        &picture.height, &consumed) != 2)
        return FilePicture{};
    picture.bytes = run.out.substr(size_t(consumed) + 1);
    if (picture.bytes.size() != size_t(picture.width) * picture.height * 3)
        return FilePicture{};
    return picture;
}

// The part of the centre where a picture shows (the middle, away from the edges' bars).
inline ScreenRect Middle(const ScreenRect& area) {
    return ScreenRect{area.CentreX() - 20, area.CentreY() - 15, 40, 30};
}

inline std::string Describe(const FrameLayout& layout) {
    return "window " + std::to_string(layout.window.x) + "," + std::to_string(layout.window.y) +
           " " + std::to_string(layout.window.width) + "x" + std::to_string(layout.window.height) +
           ", borders at " + std::to_string(layout.leftBorder) + " and " +
           std::to_string(layout.rightBorder) + ", columns from " +
           std::to_string(layout.columnTop) + " to " + std::to_string(layout.columnBottom) +
           ", groups parted at " + std::to_string(layout.groupBorder);
}

class UsersRoad : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        ASSERT_TRUE(m_desktop.Start(&reason)) << reason;
        m_program = std::make_unique<Program>(UniqueTestPath("-profile"));
    }
    void TearDown() override {
        if (m_program != nullptr && m_program->Running()) {
            // What the program showed last, for the one who reads the failure.
            if (HasFailure())
                RunProgram({"import", "-window", "root", UniqueTestPath("-last.png")});
            m_program->Kill();
        }
    }
    CTestCupsServer m_printServer;
    static fs::path ProgramFolder() {
        std::error_code error;
        return fs::read_symlink("/proc/self/exe", error).parent_path();
    }

    // Starts the program and finds its main window and its panes.
    void StartProgram(const std::string& file = {}) {
        ASSERT_TRUE(m_program->Start(file));
        std::optional<FoundWindow> window = WaitForWindow("Orvalix");
        ASSERT_TRUE(window.has_value()) << "the main window never showed";
        m_window = *window;
        WaitForStill(m_window.area);
        FindPanes();
    }
    // The window can stand still before its panes are laid out when the program starts slowly
    // (a sanitizer's build on a busy machine): the panes are looked for until they show.
    void FindPanes() {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            m_window.area = WindowArea(m_window.id);
            m_layout = FindLayout(m_window.area);
            if (m_layout.Found() || std::chrono::steady_clock::now() - start >
                                        std::chrono::milliseconds(ScaledTestTime(10000)))
                break;
            Wait(100);
        }
        ASSERT_TRUE(m_layout.Found())
            << "the panes' borders are not where a user sees them: " << Describe(m_layout);
    }
    // Clicks the home folder in the tree: the tree starts on the desktop, and home is the item
    // below it.
    void ClickHomeInTree() {
        const ScreenRect tree = m_layout.TreeItems();
        std::vector<Band> desktop = HighlightedRows(TakeShot(tree), tree);
        ASSERT_EQ(desktop.size(), 1u) << "the tree's selection; " << Describe(m_layout);
        Click(tree.x + 70, desktop[0].Centre() + desktop[0].height);
        // Handled before anything else looks: until then the list still shows the desktop's
        // rows, which home's listing then takes away from under a row chosen among them.
        (void)road_ping::Pinger(m_window.id).Ping(static_cast<int>(ScaledTestTime(10000)));
    }
    // Sends keys and gives the program the time to handle them: it answers a ping sent after
    // them once it has taken them in, and the area is then left to finish painting. A shot taken
    // at once can still show what was there before the keys, on a slow or busy machine.
    void KeysHandled(const std::vector<std::string>& keys, const ScreenRect& area) {
        Keys(keys);
        (void)road_ping::Pinger(m_window.id).Ping(static_cast<int>(ScaledTestTime(10000)));
        WaitForStill(area);
    }
    // Focuses the file list by a click on its empty lower part, and selects its first row with
    // the keyboard; the rows then lie one highlight high from there. The click leaves the
    // current row current but no longer selected: End first, so that Home moves and selects.
    std::vector<Band> FocusListFirstRow() {
        const ScreenRect rows = m_layout.ListRows();
        Click(rows.CentreX(), rows.Bottom() - 8);
        KeysHandled({"End", "Home"}, rows);
        return OneHighlightedRow(rows);
    }
    // The middle of row n of the list, counted from the first row's highlight.
    int ListRowY(const Band& first, int n) const { return first.Centre() + n * first.height; }
    // The rows of the list, counted between the first row's highlight and the last's.
    int ListRowCount() {
        const std::vector<Band> first = FocusListFirstRow();
        if (first.size() != 1)
            return 0;
        const ScreenRect rows = m_layout.ListRows();
        KeysHandled({"End"}, rows);
        const std::vector<Band> last = OneHighlightedRow(rows);
        return last.size() == 1 ? (last[0].top - first[0].top) / first[0].height + 1 : 0;
    }
    // Opens the folder (or archive) of row n of the list with Enter.
    void OpenListRow(int n) {
        ASSERT_TRUE(ListShowsRows()) << "the list shows no rows; " << ScreenPicture();
        std::vector<Band> first = FocusListFirstRow();
        ASSERT_EQ(first.size(), 1u) << "the list has no first row to choose; " << ScreenPicture();
        for (int i = 0; i < n; ++i)
            Keys({"Down"});
        // The folder's rows go as Enter is handled: the next look sees the folder's own.
        KeysHandled({"Return"}, m_window.area);
    }
    // The colours a picture in the centre shows over a time, in the order they came.
    std::string ColoursSeen(int milliseconds, size_t enough) {
        const ScreenRect middle = Middle(m_layout.Centre());
        std::string seen;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds) &&
               seen.size() < enough) {
            ScreenShot shot = TakeShot(middle);
            for (char colour : {'R', 'G', 'B'})
                if (Share(shot, middle, colour) > 0.95 && (seen.empty() || seen.back() != colour))
                    seen += colour;
            Wait(60);
        }
        return seen;
    }
    // The Properties tab (the right half of the tab bar under the organizer) and its File page
    // (the second of the pane's own tabs just above); the area of the page's first lines: the
    // name, the folder, the type and the size.
    ScreenRect ShowPropertiesFilePage() {
        const int rightColumn = m_window.area.Right() - m_layout.rightBorder;
        Click(m_layout.rightBorder + rightColumn * 3 / 4, m_layout.columnBottom - 10);
        WaitForStill(m_window.area);
        Click(m_layout.rightBorder + 88, m_layout.columnBottom - 34);
        WaitForStill(m_window.area);
        const ScreenRect properties = m_layout.Organizer();
        return {properties.x, properties.y, properties.width, 100};
    }
    // Waits until the program rests: its threads together under a tenth of a processor over a
    // fifth of a second, or a minute past. The interface thread alone is not enough: on a slow
    // machine it rests between the slices of a large listing while the listing reads on, and a
    // Ctrl+A then selects the rows come so far.
    void WaitForTheProgramToRest() {
        const int interval = static_cast<int>(ScaledTestTime(200));
        double worked = m_program->ProcessorSeconds();
        const auto resting = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - resting <
               std::chrono::milliseconds(ScaledTestTime(60000))) {
            Wait(interval);
            const double now = m_program->ProcessorSeconds();
            if (now - worked < interval * 1e-3 * 0.1)
                break;
            worked = now;
        }
    }
    // The program still answers its user: its About box opens from the menu and closes.
    // Once the window stands still and the program's work has ended (a slow machine may still
    // be listing or making a copy's forms behind a still window), the program's interface
    // thread works under a twentieth of a processor for three seconds, and wakes at most twice
    // in them (no timer of a second or less keeps it going), and then answers: idle, not stuck.
    // A program that never rests fails here all the same.
    void ExpectIdle() {
        ASSERT_TRUE(WaitForStill(m_window.area))
            << "the window keeps changing; " << ScreenPicture();
        WaitForTheProgramToRest();
        const double before = m_program->InterfaceThreadSeconds();
        const long long wakesBefore = m_program->InterfaceThreadWakes();
        Wait(3000);
        const double busy = (m_program->InterfaceThreadSeconds() - before) / 3.0;
        const long long wakes = m_program->InterfaceThreadWakes() - wakesBefore;
        EXPECT_LT(busy, 0.05) << "the interface thread kept " << busy * 100
                              << " % of a processor while nothing changed; " << ScreenPicture();
        EXPECT_LE(wakes, 2) << "the interface thread woke " << wakes
                            << " times in three seconds while nothing changed";
        ExpectAnswering("idle");
    }
    void ExpectAnswering(const char* after) {
        SCOPED_TRACE(after);
        Keys({"alt+h", "a"});
        EXPECT_TRUE(WaitForWindow("About Orvalix", 8000).has_value())
            << "the program does not answer";
        Keys({"Escape"});
        EXPECT_TRUE(m_program->Running());
    }
    // View > To Tray hides the window behind an icon in the desktop's notification area (a panel
    // of the test's own at the bottom right); the icon's double click brings the window back,
    // active again, with its panes where they were.
    void ToTrayAndBack() {
        TrayHost tray;
        std::string trayReason;
        ASSERT_TRUE(tray.Start(m_desktop.Width() - 5 * TrayHost::kIconSize,
                               m_desktop.Height() - TrayHost::kIconSize, &trayReason))
            << trayReason;
        Keys({"alt+v", "y"});
        ASSERT_TRUE(WaitForShot(
            m_window.area,
            [&](const ScreenShot&) { return !WindowShows("Orvalix") && tray.Icons().size() == 1; }))
            << "View > To Tray left the window or docked no icon; " << ScreenPicture();
        // The pointer rests on the icon before the double click, as a hand's does: the embedded
        // icon takes a click that lands with the pointer's first move as a leave.
        MovePointer(tray.IconCentreX(0), tray.IconCentreY());
        Wait(300);
        DoubleClick(tray.IconCentreX(0), tray.IconCentreY());
        ASSERT_TRUE(WaitForWindow("Orvalix", 8000).has_value())
            << "the icon's double click did not bring the window back; " << ScreenPicture();
        EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
            return tray.Icons().empty();
        })) << "the icon stayed";
        WaitForStill(m_window.area);
        ASSERT_NO_FATAL_FAILURE(FindPanes());
        // The window came back active: its tree shows its selection as the user left it.
        const ScreenRect tree = m_layout.TreeItems();
        EXPECT_EQ(HighlightedRows(TakeShot(tree), tree).size(), 1u)
            << "the tree's selection after the tray; " << ScreenPicture();
    }
    // A picture of the screen now, kept for the one who reads a failure: its path, and the window
    // that holds the keyboard's focus.
    static std::string ScreenPicture() {
        const std::string path = UniqueTestPath("-screen.png");
        RunProgram({"import", "-window", "root", path});
        return path + " (the keyboard's focus: " + FocusedWindowTitle() + ")";
    }
    // The browsing roads' Pictures folder: a folder of three pictures (the show), an empty
    // target folder, an archive of one picture and a photo, in that order.
    fs::path MakeBrowsingPictures() {
        const fs::path pictures = fs::path(Home()) / "Pictures";
        MakePictures({{pictures / "show" / "a_red.png", "-size 64x48 xc:red"},
                      {pictures / "show" / "b_green.png", "-size 64x48 xc:lime"},
                      {pictures / "show" / "c_blue.png", "-size 64x48 xc:blue"},
                      {pictures / "photo.jpg", "-size 320x240 xc:magenta"},
                      {fs::path(TestTempDir()) / "zip" / "red.png", "-size 64x48 xc:red"}});
        fs::create_directories(pictures / "target");
        RunToolChecked(
            {"zip", "-j", "-q", (pictures / "box.zip").string(), TestTempDir() + "/zip/red.png"});
        return pictures;
    }
    // The editing roads' Pictures folder: a green picture, then a portrait, red on the left and
    // blue on the right, with the camera's tags.
    fs::path MakeEditingPictures() {
        const fs::path pictures = fs::path(Home()) / "Pictures";
        MakePictures({{pictures / "green.jpg", "-size 64x48 xc:green"},
                      {pictures / "portrait.jpg",
                       "-size 30x40 xc:red -size 30x40 xc:blue +append -density 150 -units "
                       "PixelsPerInch -quality 95"}});
        RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-Make=RoadCam",
                        "-Orientation#=1", "-ExifImageWidth=60", "-ExifImageHeight=40",
                        (pictures / "portrait.jpg").string()});
        return pictures;
    }
    // Home in the tree, then Pictures, its first row, opened from the list; its first row chosen
    // again, whose highlight tells where the rows lie.
    void OpenPictures(std::vector<Band>* first) {
        ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
        WaitForStill(m_window.area);
        ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
        *first = FocusListFirstRow();
        ASSERT_EQ(first->size(), 1u) << ScreenPicture();
    }
    // Home, Pictures, the portrait opened with Enter.
    void OpenThePortrait() {
        ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
        WaitForStill(m_window.area);
        OpenListRow(0);
        OpenListRow(1);
    }
    // Ctrl+C, and the picture another program then reads from the clipboard as PNG once the
    // clipboard offers it, written to the file: its size, or why none came.
    std::string CopyThePicture(const std::string& file) {
        Keys({"ctrl+c"});
        WaitForStill(m_window.area);
        if (!ClipboardOffers("image/png"))
            return "the clipboard never offered PNG";
        ToolRun copied = RunProgram({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"});
        if (!copied.Succeeded())
            return copied.Describe();
        WriteWholeFile(file, copied.out);
        return RunToolChecked({tool::kIdentify, "-format", "%wx%h", file});
    }
    // Whether the clipboard's list of types names the type within the time, as another
    // program's paste asks for it.
    bool ClipboardOffers(const std::string& type, int milliseconds = 20000) {
        const auto start = std::chrono::steady_clock::now();
        const auto limit = std::chrono::milliseconds(ScaledTestTime(milliseconds));
        do {
            const ToolRun targets =
                RunProgram({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
            if (targets.Succeeded() && targets.out.find(type) != std::string::npos)
                return true;
            Wait(100);
        } while (std::chrono::steady_clock::now() - start < limit);
        return false;
    }
    // The keys open the dialog of that title from the menu, and the key given closes it.
    void OpenAndCloseDialog(const std::vector<std::string>& keys, const std::string& title,
                            const std::string& closing) {
        Keys(keys);
        ASSERT_TRUE(WaitForWindow(title).has_value())
            << "the menu shows no " << title << " dialog; " << ScreenPicture();
        Keys({closing});
        ASSERT_TRUE(
            WaitForShot(m_window.area, [&](const ScreenShot&) { return !WindowShows(title); }))
            << title << " did not close; " << ScreenPicture();
    }
    // The user's own capture and scan folders, in the profile's data folder.
    fs::path UserFolder(const char* name) const {
        return fs::path(m_program->DataFolder()) / "Tessaro" / "Orvalix" / name;
    }
    // The pictures that came into the capture folder since the last call (the first call only
    // notes what is there).
    std::vector<fs::path> NewCaptures() {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(UserFolder("Snap"), error)) {
            // A capture is written to a hidden temporary file first and renamed when whole.
            if (entry.path().filename().string().starts_with("."))
                continue;
            if (m_seenCaptures.insert(entry.path()).second)
                found.push_back(entry.path());
        }
        return found;
    }
    // Waits for the pictures a capture writes into the capture folder, watching the area
    // meanwhile; none when nothing came in the time.
    std::vector<fs::path> WaitForCaptures(const ScreenRect& area, int milliseconds = 8000) {
        std::vector<fs::path> shots;
        WaitForShot(
            area,
            [&](const ScreenShot&) {
                for (const fs::path& path : NewCaptures())
                    shots.push_back(path);
                // A program that has ended captures nothing more: the wait (minutes for a long
                // scrolling capture under a sanitizer's slowdown) ends with it.
                return !shots.empty() || !m_program->Running();
            },
            milliseconds);
        if (shots.empty())
            ExpectRunning("while the journey waited for its capture");
        return shots;
    }
    static int DarkPixels(const ScreenShot& shot, const ScreenRect& area) {
        return shot.Count(area, [](Rgb pixel) { return pixel.Grey() < 100; });
    }
    // Waits for the list to show text over its rows (names, or what it says in their place), or
    // to show none; checked again once the list has settled, since a listing shows its waiting
    // text for a moment.
    bool ListShowsText(bool text) {
        const ScreenRect rows = m_layout.ListRows();
        const ScreenRect top = ListTopRow();
        // Rows are names at the top of the rows' area; the text that says a listing runs is
        // centred in it, and is no rows.
        auto holds = [&](const ScreenShot& shot) {
            return text ? DarkPixels(shot, top) > 20 : DarkPixels(shot, rows) <= 60;
        };
        return WaitForShot(rows, holds) && WaitForStill(rows) && holds(TakeShot(rows));
    }
    // The list says something in its rows' area (why a folder shows no rows), and stays so.
    bool ListShowsMessage() {
        const ScreenRect rows = m_layout.ListRows();
        auto holds = [&](const ScreenShot& shot) { return DarkPixels(shot, rows) > 60; };
        return WaitForShot(rows, holds) && WaitForStill(rows) && holds(TakeShot(rows));
    }
    // The list shows its rows: names at the top of its rows' area, where the text that says a
    // listing runs never is. A listing of many files may take a while.
    bool ListShowsRows() {
        const ScreenRect top = ListTopRow();
        return WaitForShot(
            top, [&](const ScreenShot& shot) { return DarkPixels(shot, top) > 20; }, 60000);
    }
    // The band of the list's first row, left half.
    ScreenRect ListTopRow() const {
        const ScreenRect rows = m_layout.ListRows();
        return {rows.x, rows.y, rows.width / 2, 18};
    }
    std::string Home() const { return m_program->Home(); }
    std::string Catalog() const { return m_program->DataFolder() + "/Tessaro/Orvalix/orvalix.dbf"; }

    // The tree's one highlighted item.
    std::vector<Band> TreeSelection() { return OneHighlightedRow(m_layout.TreeItems()); }
    // Clicks the list's last row, as a user picks the last picture of a folder: the preview
    // shows it, and every row above it goes before it when the list lets go of its rows.
    void PreviewLastListRow() {
        const int rows = ListRowCount();
        ASSERT_GE(rows, 2) << ScreenPicture();
        const std::vector<Band> first = FocusListFirstRow();
        ASSERT_EQ(first.size(), 1u);
        Click(m_layout.ListRows().x + 60, ListRowY(first[0], rows - 1));
        WaitForStill(m_window.area);
    }
    // The program is still there after a step: a crash ends the test with its report. A
    // sanitizer's report counts as soon as it starts; the program is given the time to finish
    // writing it.
    void ExpectRunning(const char* step) {
        constexpr char kReport[] = "ERROR: AddressSanitizer";
        if (m_program->Running() && m_program->Log().find(kReport) == std::string::npos)
            return;
        m_program->WaitForEnd(60000);
        const std::string log = m_program->Log();
        const size_t report = log.find(kReport);
        constexpr size_t kShown = 12000;
        FAIL() << "the program ended " << step << "; what it wrote last:\n"
               << (report != std::string::npos
                       ? log.substr(report, kShown)
                       : log.substr(log.size() > kShown ? log.size() - kShown : 0));
    }
    // A click that leaves the folder shown (for another in the tree or the organizer), after
    // which the program must still run.
    void LeaveBy(int x, int y, const char* step) {
        Click(x, y);
        WaitForStill(m_window.area);
        ASSERT_NO_FATAL_FAILURE(ExpectRunning(step));
    }
    // The organizer's categories and ratings, under their two header bars: the middle of a
    // category's item, and of a rating's (1 to 5, then Not rated).
    struct OrganizerItems {
        ScreenRect area;
        std::vector<Band> headers;
        int itemHeight = 0;
        int CategoryY(int n) const {
            return headers[0].top + headers[0].height + itemHeight * n + itemHeight / 2;
        }
        int RatingY(int n) const {
            return headers[1].top + headers[1].height + itemHeight * n + itemHeight / 2;
        }
        int X() const { return area.x + 80; }
    };
    void FindOrganizerItems(OrganizerItems* items) {
        items->area = m_layout.Organizer();
        items->headers = DarkBars(TakeShot(items->area), items->area);
        ASSERT_EQ(items->headers.size(), 2u) << "the organizer's categories and ratings headers";
        // Five categories on a new profile.
        items->itemHeight =
            (items->headers[1].top - items->headers[0].top - items->headers[0].height) / 5;
    }
    // The search pane, brought in front of the tree by its tab (the right half of the tab bar
    // under the tree). The rows of its first grid end in lines across their values, where the
    // first rows are empty: the lines tell where the rows lie.
    struct SearchPaneRows {
        ScreenRect pane;
        int firstLine = 0, rowHeight = 0;
        int RowY(int row) const { return firstLine + row * rowHeight - rowHeight / 2; }
        // Where a row's value is clicked and typed into.
        int TypeX() const { return pane.x + pane.width * 3 / 5; }
        // Below the seventh row's line: the file and catalogue sections' captions.
        int Captions() const { return firstLine + 6 * rowHeight; }
    };
    void OpenSearchPane(SearchPaneRows* rows) {
        const int column = m_layout.leftBorder - m_layout.window.x;
        Click(m_layout.window.x + column * 3 / 4, m_layout.columnBottom - 10);
        WaitForStill(m_window.area);
        rows->pane = m_layout.TreeItems();
        const ScreenRect pane = rows->pane;
        const int valueX = pane.Right() - 22;
        std::vector<int> lines;
        ASSERT_TRUE(WaitForShot(pane,
                                [&](const ScreenShot& shot) {
                                    lines.clear();
                                    for (int y = pane.y + 1; y < pane.Bottom(); ++y)
                                        if (shot.At(valueX, y).Grey() < 250 &&
                                            shot.At(valueX, y - 1).Grey() >= 250)
                                            lines.push_back(y);
                                    return lines.size() >= 7;
                                }))
            << "the search pane does not show its rows; " << ScreenPicture();
        rows->firstLine = lines[0];
        rows->rowHeight = lines[1] - lines[0];
    }
    // Folds the file and catalogue sections away under their captions: the Search button then
    // shows in the middle below them.
    void FoldSearchSections(const SearchPaneRows& rows) {
        Click(rows.pane.x + 40, rows.Captions() + 7);
        WaitForStill(rows.pane);
        Click(rows.pane.x + 40, rows.Captions() + 25);
        WaitForStill(rows.pane);
    }
    void ClickSearch(const SearchPaneRows& rows) {
        Click((rows.pane.x + rows.pane.Right() - 16) / 2, rows.Captions() + 56);
        WaitForStill(m_window.area);
    }
    // A text typed over a row's value, taken with Enter.
    void TypeIntoRow(const SearchPaneRows& rows, int row, const std::string& text) {
        Click(rows.TypeX(), rows.RowY(row));
        Keys({"ctrl+a"});
        TypeText(text);
        Keys({"Return"});
    }
    // A new pane's first search: the names typed into the first row, the folder into the sixth
    // (Look in), the sections folded and Search clicked.
    void FirstSearch(const SearchPaneRows& rows, const std::string& names,
                     const std::string& folder) {
        TypeIntoRow(rows, 0, names);
        TypeIntoRow(rows, 5, folder);
        FoldSearchSections(rows);
        ClickSearch(rows);
    }
    // Waits for the list to show a number of rows.
    bool ListShows(int rows) {
        return WaitForShot(
            m_window.area, [&](const ScreenShot&) { return ListRowCount() == rows; }, 10000);
    }
    // The Folders tab, the left half of the tab bar, brings the tree back in front.
    void ShowFolders() {
        const int column = m_layout.leftBorder - m_layout.window.x;
        Click(m_layout.window.x + column / 4, m_layout.columnBottom - 10);
        WaitForStill(m_window.area);
    }

    Desktop m_desktop;
    std::unique_ptr<Program> m_program;
    FoundWindow m_window;
    FrameLayout m_layout;
    std::set<fs::path> m_seenCaptures;
};

} // namespace road_journey
