// Files that do not show or open, and names that cannot be, say why on the user's road: a cut
// picture's preview gives the reason its opening gives, a damaged archive's double-click says
// that it cannot be opened, and a rename to a name longer than the file system takes says so.
// The words the program draws are read back from the screen with tesseract.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace {
namespace rough_edges_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

// The words an area of the screen shows, as tesseract reads them from a picture of it three
// times as large, in black and white: lower case, one space between words. Dark text on a
// message's grey is lost to tesseract unless the grey turns white.
std::string WordsShown(const ScreenRect& area) {
    const std::string picture = UniqueTestPath("-words.png");
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", area.width, area.height, area.x,
                  area.y);
    RunToolChecked({tool::kImport, "-window", "root", "-crop", geometry, "+repage", picture});
    RunToolChecked({tool::kConvert, picture, "-resize", "300%", "-colorspace", "Gray", "-threshold",
                    "55%", picture});
    // One thread: tesseract's OpenMP threads spin for their work, and beside a busy suite they
    // took minutes over a few words.
    const std::string read =
        RunToolChecked({"env", "OMP_THREAD_LIMIT=1", "tesseract", picture, "stdout"});
    std::string words;
    bool gap = false;
    for (const char c : read) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            gap = !words.empty();
            continue;
        }
        if (gap)
            words += ' ';
        gap = false;
        words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return words;
}

class RoughEdgesRoad : public UsersRoad {
protected:
    // Waits for a message over the window and reads its words once it stands still, a few
    // times at most (a message still drawing its text reads short). A message stands in the
    // middle of the window, a little above its centre.
    std::string MessageSaying(const std::string& phrase) {
        const ScreenRect middle = {m_window.area.CentreX() - 340, m_window.area.CentreY() - 150,
                                   680, 240};
        if (!WaitForShot(
                middle, [](const ScreenShot&) { return VisibleProgramWindows() == 2; },
                static_cast<int>(ScaledTestTime(20000))))
            return "(no message)";
        std::string words;
        for (int look = 0; look < 3 && words.find(phrase) == std::string::npos; ++look) {
            WaitForStill(middle);
            words = WordsShown(middle);
        }
        return words;
    }
    // Enter answers the message, and the window is alone again.
    void AnswerMessage() {
        Keys({"Return"});
        EXPECT_TRUE(WaitForShot(m_window.area,
                                [&](const ScreenShot&) { return VisibleProgramWindows() == 1; }))
            << "the message stayed; " << ScreenPicture();
    }
};

// A picture cut short after its header and a 7z archive damaged behind its signature, the first
// two rows of Pictures. The picture, chosen, shows in the preview the reason that opening it
// gives, the file's end; the archive, double-clicked, says it cannot be opened, and the list
// stays on the folder.
TEST_F(RoughEdgesRoad, ACutPicturesPreviewAndADamagedArchiveSayWhy) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    MakePictures({{pictures / "c_green.png", "-size 64x48 xc:lime"}});
    WriteWholeFile((pictures / "a_cut.png").string(),
                   FileBytes((pictures / "c_green.png").string()).substr(0, 60));
    // The 7z signature and version, then a start header that points nowhere.
    WriteWholeFile((pictures / "b_damaged.7z").string(),
                   std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\x5A'));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    std::vector<Band> first;
    ASSERT_NO_FATAL_FAILURE(OpenPictures(&first));

    const ScreenRect centre = m_layout.Centre();
    const ScreenRect middle = {centre.x + 10, centre.CentreY() - 40, centre.width - 20, 80};
    ASSERT_TRUE(
        WaitForShot(middle, [&](const ScreenShot& shot) { return DarkPixels(shot, middle) > 40; }))
        << "the preview says nothing about the cut picture; " << ScreenPicture();
    WaitForStill(centre);
    const std::string preview = WordsShown(middle);
    EXPECT_NE(preview.find("end of the file"), std::string::npos)
        << "the preview reads \"" << preview << "\"; " << ScreenPicture();
    EXPECT_EQ(preview.find("could not be completed"), std::string::npos) << preview;

    DoubleClick(m_layout.ListRows().x + 60, ListRowY(first[0], 1));
    const std::string message = MessageSaying("cannot be opened as an archive");
    EXPECT_NE(message.find("cannot be opened as an archive"), std::string::npos)
        << "the message reads \"" << message << "\"; " << ScreenPicture();
    EXPECT_NE(message.find("b_damaged.7z"), std::string::npos) << message;
    ASSERT_NO_FATAL_FAILURE(AnswerMessage());
    EXPECT_EQ(ListRowCount(), 3) << "the list left the folder; " << ScreenPicture();
    ExpectAnswering("the damaged archive");
}

// F2 on a file and a name of 304 characters, which the rename box cuts to 259, still more than
// the 255 bytes a name may have: a message says the name is too long, and the file keeps its
// name.
TEST_F(RoughEdgesRoad, ARenameToANameTooLongSaysSo) {
    const fs::path work = fs::path(Home()) / "work";
    fs::create_directories(work);
    WriteWholeFile((work / "note.txt").string(), "a note");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(OpenListRow(0));
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();

    Keys({"F2"});
    WaitForStill(m_window.area);
    Keys({"ctrl+a"});
    TypeText(std::string(300, 'n') + ".txt");
    Keys({"Return"});
    const std::optional<FoundWindow> told = WaitForWindow("File Operation", 10000);
    ASSERT_TRUE(told.has_value()) << "the rename said nothing; " << ScreenPicture();
    EXPECT_TRUE(WaitForFocusToLeave(m_window.id)) << "the message takes no keys";
    WaitForStill(told->area);
    const std::string words = WordsShown(told->area);
    EXPECT_NE(words.find("renaming"), std::string::npos)
        << "the message reads \"" << words << "\"; " << ScreenPicture();
    EXPECT_NE(words.find("too long"), std::string::npos) << words;
    ASSERT_NO_FATAL_FAILURE(AnswerMessage());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"note.txt"});
    ExpectAnswering("the refused rename");
}

} // namespace rough_edges_road_test
} // namespace
