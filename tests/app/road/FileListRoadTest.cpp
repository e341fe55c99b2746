// The file list's road: selecting all of a long folder by the keys and the menu, a rename that a
// refresh from outside does not end, rows made outside coming in at the end, the organizer
// letting go of its choice when the list goes elsewhere, and an archive entry's file page.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
namespace file_list_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

class FileListRoad : public UsersRoad {
protected:
    // The list's rows all show the selection's highlight: one band over the rows' area.
    bool AllRowsHighlighted() {
        const ScreenRect rows = m_layout.ListRows();
        return WaitForShot(rows, [&](const ScreenShot& shot) {
            const std::vector<Band> bands = HighlightedRows(shot, rows);
            return bands.size() == 1 && bands[0].height >= rows.height * 8 / 10;
        });
    }
    // Ctrl+C in the list, and the files another program then reads from the clipboard.
    int CopiedFiles() {
        Keys({"ctrl+c"});
        WaitForStill(m_window.area);
        ToolRun copied =
            RunProgram({"xclip", "-selection", "clipboard", "-o", "-t", "text/uri-list"});
        std::istringstream lines(copied.out);
        int files = 0;
        for (std::string line; std::getline(lines, line);)
            files += line.rfind("file://", 0) == 0 ? 1 : 0;
        return files;
    }
    // The rows of an area that hold dark text, as bands from the top.
    static std::vector<Band> TextBands(const ScreenShot& shot, const ScreenRect& area) {
        std::vector<Band> bands;
        bool inLine = false;
        for (int y = area.y; y < area.Bottom(); ++y) {
            const ScreenRect row{area.x, y, area.width, 1};
            const bool text = shot.Count(row, [](Rgb pixel) { return pixel.Grey() < 90; }) >= 2;
            // A gap of a few pixels is inside a line (between accents, letters and descenders).
            if (text && !inLine &&
                (bands.empty() || y - bands.back().top - bands.back().height > 3))
                bands.push_back(Band{y, 1});
            else if (text)
                bands.back().height = y - bands.back().top + 1;
            inLine = text;
        }
        return bands;
    }
};

// Select All of three thousand files, by Ctrl+A in the list and by Browse > Select All: every row
// is selected at once (another program reads all of them from the clipboard), and the program
// spends less than a second of processor time on it.
TEST_F(FileListRoad, SelectAllOfAFolderOfThreeThousandFilesSelectsThemAllAtOnce) {
    const fs::path many = fs::path(Home()) / "many";
    fs::create_directories(many);
    for (int i = 1; i <= 3000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        WriteWholeFile((many / name).string(), "");
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u) << ScreenPicture();

    struct Case {
        const char* how;
        std::vector<std::string> keys;
    };
    const Case cases[] = {{"Ctrl+A in the list", {"ctrl+a"}},
                          {"Browse > Select All", {"alt+b", "a"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // One row chosen first, by a click.
        Click(m_layout.ListRows().x + 40, ListRowY(first[0], 1));
        WaitForStill(m_window.area);
        ASSERT_EQ(HighlightedRows(TakeShot(m_layout.ListRows()), m_layout.ListRows()).size(), 1u);
        const double before = m_program->ProcessorSeconds();
        Keys(c.keys);
        EXPECT_TRUE(AllRowsHighlighted()) << ScreenPicture();
        WaitForStill(m_window.area);
        EXPECT_LT(m_program->ProcessorSeconds() - before, 1.0) << "processor seconds";
        ASSERT_NO_FATAL_FAILURE(ExpectRunning(c.how));
        EXPECT_EQ(CopiedFiles(), 3000) << ScreenPicture();
    }
}

// A rename begun before the watcher's refresh (another program renamed and added files) is not
// ended by it: Enter renames the file. The files added outside come in at the end of the list,
// sorted by name though it is, until it sorts again.
TEST_F(FileListRoad, ARenameOutlivesARefreshAndFilesMadeOutsideComeInLast) {
    const fs::path work = fs::path(Home()) / "work";
    fs::create_directories(work);
    for (const char* name : {"a.txt", "c.txt", "e.txt"})
        WriteWholeFile((work / name).string(), name);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();

    // F2 on e.txt; meanwhile another program renames a.txt, above it, to b.txt and writes d.txt.
    Keys({"Down", "Down", "F2"});
    WaitForStill(m_window.area);
    fs::rename(work / "a.txt", work / "b.txt");
    WriteWholeFile((work / "d.txt").string(), "d");
    Wait(2500); // the watcher's second, and the refresh
    WaitForStill(m_window.area);
    TypeText("renamed.txt");
    Keys({"Return"});
    WaitForStill(m_window.area);
    EXPECT_TRUE(fs::exists(work / "renamed.txt"))
        << "the rename came to nothing; " << ScreenPicture();
    EXPECT_FALSE(fs::exists(work / "e.txt")) << "another file took the new name";
    EXPECT_TRUE(fs::exists(work / "b.txt") && fs::exists(work / "c.txt") &&
                fs::exists(work / "d.txt"));

    // The rows are c.txt, renamed.txt, b.txt, d.txt: the first row is the one the refresh kept,
    // the last the last file added outside.
    struct Case {
        const char* row;
        std::vector<std::string> keys;
        const char* was;
        const char* now;
    };
    const Case cases[] = {{"the first row", {"Home"}, "c.txt", "first.txt"},
                          {"the last row", {"End"}, "d.txt", "last.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Keys(c.keys);
        WaitForStill(m_window.area);
        Keys({"F2"});
        WaitForStill(m_window.area);
        TypeText(c.now);
        Keys({"Return"});
        WaitForStill(m_window.area);
        EXPECT_TRUE(fs::exists(work / c.now)) << ScreenPicture();
        EXPECT_FALSE(fs::exists(work / c.was))
            << "another file was in the row; " << ScreenPicture();
    }
    EXPECT_TRUE(fs::exists(work / "b.txt"));
}

// A rating chosen in the organizer stays highlighted only while the list shows its files: once
// the list shows a folder or search hits, the organizer shows no choice.
TEST_F(FileListRoad, TheOrganizerLetsGoOfItsChoiceWhenTheListGoesElsewhere) {
    fs::create_directories(fs::path(Home()) / "pictures");
    WriteWholeFile((fs::path(Home()) / "pictures" / "note.txt").string(), "x");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OrganizerItems items;
    ASSERT_NO_FATAL_FAILURE(FindOrganizerItems(&items));
    auto organizerChoices = [&] { return HighlightedRows(TakeShot(items.area), items.area); };

    Click(items.X(), items.RatingY(2));
    WaitForStill(m_window.area);
    ASSERT_EQ(organizerChoices().size(), 1u) << "rating 3 chosen; " << ScreenPicture();
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    EXPECT_TRUE(WaitForShot(
        items.area,
        [&](const ScreenShot& shot) { return HighlightedRows(shot, items.area).empty(); }))
        << "a folder in the list, a rating still chosen; " << ScreenPicture();

    Click(items.X(), items.RatingY(2));
    WaitForStill(m_window.area);
    ASSERT_EQ(organizerChoices().size(), 1u) << "rating 3 chosen again; " << ScreenPicture();
    SearchPaneRows rows;
    ASSERT_NO_FATAL_FAILURE(OpenSearchPane(&rows));
    FirstSearch(rows, "*.txt", Home());
    EXPECT_TRUE(ListShows(1)) << ScreenPicture();
    EXPECT_TRUE(organizerChoices().empty())
        << "search hits in the list, a rating still chosen; " << ScreenPicture();
}

// An entry of a ZIP that holds no access or creation time: its file page shows neither, and its
// attribute boxes and Apply are greyed, since nothing can be set on an entry.
TEST_F(FileListRoad, AnArchiveEntrysFilePageShowsNoTimeItsArchiveLacksAndNoAttributes) {
    const fs::path made = fs::path(TestTempDir()) / "zip";
    fs::create_directories(made);
    WriteWholeFile((made / "note.txt").string(), "a note");
    RunToolChecked({"zip", "-X", "-j", "-q", (fs::path(Home()) / "plain.zip").string(),
                    (made / "note.txt").string()});
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    const ScreenRect facts = ShowPropertiesFilePage();
    // The page's labels, one a line: its caption, the name, Folder, Type, Size, Created,
    // Modified and Accessed; each line's value lies right of its label.
    const ScreenRect page{facts.x, facts.y, facts.width, 260};
    ASSERT_TRUE(WaitForStill(page));
    const ScreenShot shot = TakeShot(page);
    const std::vector<Band> labels = TextBands(shot, {page.x + 4, page.y, 60, page.height});
    ASSERT_GE(labels.size(), 8u) << "no file page; " << ScreenPicture();
    auto value = [&](size_t line) {
        return DarkPixels(
            shot, {page.x + 72, labels[line].top - 2, page.width - 76, labels[line].height + 4});
    };
    EXPECT_EQ(value(5), 0) << "Created shows a time; " << ScreenPicture();
    EXPECT_GT(value(6), 20) << "Modified shows none; " << ScreenPicture();
    EXPECT_EQ(value(7), 0) << "Accessed shows a time; " << ScreenPicture();
    // Below Accessed: the attribute boxes and Apply, their labels drawn grey, as on controls
    // that cannot be used.
    const int below = labels[7].top + labels[7].height + 4;
    EXPECT_EQ(DarkPixels(shot, {page.x + 4, below, page.width - 8, 70}), 0)
        << "the attributes or Apply are offered; " << ScreenPicture();
}

} // namespace file_list_road_test
} // namespace
