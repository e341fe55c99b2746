// The camera's tags on the user's road: pictures converted by the batch tool with their metadata
// and turned or resized carry tags that fit what was written, and a plain save of a camera's
// picture keeps its tags. What was written is read back with exiftool.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

namespace {
namespace batch_metadata_road_test {

namespace fs = std::filesystem;
using namespace road_journey;

// A camera's picture stored sideways: Orientation 6 (turn it clockwise to show it), with the
// camera's Exif pixel sizes, an IPTC keyword and an XMP subject.
void MakeCameraPicture(const fs::path& path) {
    MakePicture(path, "-size 80x60 gradient:red-blue");
    RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-Make=RoadCam",
                    "-Artist=Road Person", "-Orientation#=6", "-ExifImageWidth=80",
                    "-ExifImageHeight=60", "-IPTC:Keywords=road", "-XMP:Subject=walked",
                    path.string()});
}

// The tags a file's reader sees, one per line (exiftool's "-" for a missing one).
std::string Tags(const fs::path& path, const std::vector<std::string>& names) {
    Argv argv{tool::kExiftool, "-s3", "-n", "-f"};
    for (const std::string& name : names)
        argv.Add("-" + name);
    argv.Add(path.string());
    return RunToolChecked(argv);
}

class BatchMetadataRoad : public UsersRoad {
protected:
    // Tools > Batch Conversion with the JPEG files of a folder, written as JPEG into another:
    // the folders typed into the pickers Browse opens, the types chosen from the open lists. The
    // sheet stays open on its Files page.
    std::optional<FoundWindow> OpenConversionToJpeg(const fs::path& from, const fs::path& to) {
        Keys({"alt+t", "b"});
        std::optional<FoundWindow> sheet = WaitForWindow("Batch Conversion", 8000);
        EXPECT_TRUE(sheet.has_value())
            << "Tools > Batch Conversion shows no sheet; " << ScreenPicture();
        if (!sheet.has_value())
            return sheet;
        WaitForStill(sheet->area);
        ChooseFolder("alt+b", from);
        // The first JPEG entry of each list is JPEG 2000's: the parenthesis tells them apart.
        KeysHandled({"alt+t", "alt+Down"}, m_window.area);
        TypeText("JPEG (");
        Keys({"Return"});
        ChooseFolder("alt+r", to);
        KeysHandled({"alt+f", "alt+Down"}, m_window.area);
        TypeText("JPEG (");
        Keys({"Return"});
        WaitForStill(sheet->area);
        return sheet;
    }
    void ChooseFolder(const char* browse, const fs::path& folder) {
        Keys({browse});
        ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
        // A trailing slash leaves the picker nothing to complete.
        TypeText(folder.string() + "/");
        Keys({"Return"});
        EXPECT_TRUE(WaitForShot(
            m_window.area, [&](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));
    }
    // Options... of the Files page: the JPEG options open with the metadata box as the program
    // chose it; the box is ticked when it is not, and OK taken. Whether it was ticked already.
    bool TickMetadataInOptions() {
        Keys({"alt+p"});
        const std::optional<FoundWindow> options = WaitForWindow("JPEG Options", 8000);
        EXPECT_TRUE(options.has_value()) << "Options... shows no JPEG options; " << ScreenPicture();
        if (!options.has_value())
            return false;
        EXPECT_TRUE(BoxDrawn(*options)) << "the JPEG options show no box; " << ScreenPicture();
        WaitForStill(options->area);
        const bool ticked = BoxTicked(*options);
        if (!ticked)
            Keys({"alt+m"});
        Keys({"Return"});
        EXPECT_TRUE(WaitForShot(m_window.area,
                                [&](const ScreenShot&) { return !WindowShows("JPEG Options"); }));
        return ticked;
    }
    // Inside the JPEG options' metadata box (its square at x 7, y 44 in dialog units, 10
    // high).
    static ScreenRect BoxInside(const FoundWindow& options) {
        return {options.area.x + 7 * 6 / 4 + 3, options.area.y + 44 * 13 / 8 + 3, 7, 9};
    }
    // The tick: dark pixels inside the square.
    static bool BoxTicked(const FoundWindow& options) {
        const ScreenRect square = BoxInside(options);
        return TakeShot(square).Count(square, [](Rgb pixel) { return pixel.Grey() < 90; }) > 6;
    }
    // The box's frame shows around its inside. A busy machine can map the dialog, and let it
    // stand still, before its controls are drawn: its inside is then as white as an empty box's.
    static bool BoxDrawn(const FoundWindow& options) {
        const ScreenRect inside = BoxInside(options);
        const ScreenRect around = {inside.x - 4, inside.y - 4, inside.width + 8, inside.height + 8};
        return WaitForShot(around, [&](const ScreenShot& shot) {
            return shot.Count(around, [](Rgb pixel) { return pixel.Grey() < 200; }) > 12;
        });
    }
    // A click on the middle of a control of the conversion page, from its place in the page's
    // dialog units; the page lies 7 pixels in from the sheet's left and 31 down, below the tabs.
    static void ClickOnPage(const FoundWindow& sheet, int x, int y, int width, int height) {
        ClickInWindow(sheet.id, 7 + (2 * x + width) * 6 / 8, 31 + (2 * y + height) * 13 / 16);
    }
    // A click on the box of a check box or a radio button (10 dialog units high) whose left edge
    // is at the place: a click on the button's text far right of it would miss.
    static void ClickOnBox(const FoundWindow& sheet, int x, int y) {
        ClickOnPage(sheet, x, y, 10, 10);
    }
    // A number typed over a field's text.
    static void TypeIntoField(const FoundWindow& sheet, int x, int y, const std::string& value) {
        ClickOnPage(sheet, x, y, 40, 14);
        Keys({"End", "shift+Home"});
        TypeText(value);
    }
    // The Processing tab is the right half of the row of tabs along the sheet's top.
    static void ShowProcessing(const FoundWindow& sheet) {
        ClickInWindow(sheet.id, sheet.area.width * 3 / 4, 19);
        WaitForStill(sheet.area);
    }
    // OK runs the job and closes the sheet; the file written.
    bool RunAndWaitFor(const fs::path& written) {
        Keys({"Return"});
        return WaitForShot(m_window.area, [&](const ScreenShot&) {
            return VisibleProgramWindows() == 1 && fs::exists(written);
        });
    }
};

// A camera's sideways picture turned upright by the batch tool on a new profile, its options
// never opened: the written file is stored as it is to be shown (Orientation 1) and its Exif
// sizes are its own. A second run resizes it to half: the written file keeps the camera's
// Orientation, and its Exif sizes are the half ones. Every other tag comes along.
TEST_F(BatchMetadataRoad, TurnedAndResizedConversionsCarryTagsThatFitThem) {
    const fs::path in = fs::path(TestTempDir()) / "camera-in";
    const fs::path turned = fs::path(TestTempDir()) / "turned-out";
    const fs::path halved = fs::path(TestTempDir()) / "halved-out";
    ASSERT_NO_FATAL_FAILURE(MakeCameraPicture(in / "camera.jpg"));
    fs::create_directories(turned);
    fs::create_directories(halved);
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    // On a new profile the options are left as they start: they keep the sources' metadata.
    std::optional<FoundWindow> sheet = OpenConversionToJpeg(in, turned);
    ASSERT_TRUE(sheet.has_value());
    ShowProcessing(*sheet);
    // Rotate, Clockwise, and an angle of 90.
    ClickOnBox(*sheet, 14, 109);
    ClickOnBox(*sheet, 14, 140);
    TypeIntoField(*sheet, 110, 137, "90");
    ASSERT_TRUE(RunAndWaitFor(turned / "camera.jpg"))
        << "the conversion wrote no file; " << ScreenPicture();
    WaitForStill(m_window.area);
    EXPECT_EQ(Tags(turned / "camera.jpg",
                   {"Orientation", "ExifImageWidth", "ExifImageHeight", "ImageWidth", "ImageHeight",
                    "Make", "Artist", "Keywords", "Subject"}),
              "1\n60\n80\n60\n80\nRoadCam\nRoad Person\nroad\nwalked\n");

    // The next sheet of the run keeps the folders and the source type; the output format and its
    // options are the page's own again, and they open with the metadata box ticked.
    sheet = OpenConversionToJpeg(in, halved);
    ASSERT_TRUE(sheet.has_value());
    EXPECT_TRUE(TickMetadataInOptions())
        << "a batch tool's options start without the metadata on a new profile";
    ShowProcessing(*sheet);
    // Resize, to 50 percent each way (the unit the page starts with).
    ClickOnBox(*sheet, 14, 19);
    TypeIntoField(*sheet, 50, 34, "50");
    TypeIntoField(*sheet, 50, 52, "50");
    ASSERT_TRUE(RunAndWaitFor(halved / "camera.jpg"))
        << "the conversion wrote no file; " << ScreenPicture();
    WaitForStill(m_window.area);
    EXPECT_EQ(Tags(halved / "camera.jpg", {"Orientation", "ExifImageWidth", "ExifImageHeight",
                                           "ImageWidth", "ImageHeight", "Make", "Keywords"}),
              "6\n40\n30\n40\n30\nRoadCam\nroad\n");
}

// File > Save and Enter on a camera's picture keep its Exif, IPTC and XMP: the options open with
// the metadata box ticked. Saved as PNG, which holds no tags, and then again as JPEG with the
// box as the user left it, the picture gets no Exif segment at all rather than an empty one.
TEST_F(BatchMetadataRoad, ASaveKeepsTheCameraTagsAndAPngRoundWritesNoEmptyExif) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    const fs::path camera = pictures / "camera.jpg";
    ASSERT_NO_FATAL_FAILURE(MakeCameraPicture(camera));
    ASSERT_NO_FATAL_FAILURE(StartProgram(camera.string()));
    WaitForStill(m_window.area);
    const auto written = fs::last_write_time(camera);

    Keys({"ctrl+s"});
    const std::optional<FoundWindow> options = WaitForWindow("JPEG Options", 8000);
    ASSERT_TRUE(options.has_value()) << "Ctrl+S shows no JPEG options; " << ScreenPicture();
    EXPECT_TRUE(BoxDrawn(*options)) << "the JPEG options show no box; " << ScreenPicture();
    WaitForStill(options->area);
    EXPECT_TRUE(BoxTicked(*options)) << "the metadata box starts empty; " << ScreenPicture();
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) {
                                return !WindowShows("JPEG Options") &&
                                       fs::last_write_time(camera) != written;
                            }))
        << "the picture was not saved; " << ScreenPicture();
    WaitForStill(m_window.area);
    EXPECT_EQ(
        Tags(camera, {"Make", "Artist", "Orientation", "ExifImageWidth", "Keywords", "Subject"}),
        "RoadCam\nRoad Person\n6\n80\nroad\nwalked\n");

    // File > Save As, the type list turned to PNG: the file's name follows it.
    Keys({"alt+f", "v"});
    ASSERT_TRUE(WaitForWindow("Save As").has_value()) << ScreenPicture();
    KeysHandled({"Tab", "alt+Down"}, m_window.area);
    TypeText("PNG");
    Keys({"Return", "Return"});
    ASSERT_TRUE(WaitForWindow("PNG Options").has_value()) << ScreenPicture();
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) {
                                return fs::exists(pictures / "camera.png") &&
                                       VisibleProgramWindows() == 1;
                            }))
        << "the PNG was not saved; " << ScreenPicture();
    WaitForStill(m_window.area);

    // Save As again, as JPEG under a new name: the box is ticked as the user left it.
    Keys({"alt+f", "v"});
    ASSERT_TRUE(WaitForWindow("Save As").has_value()) << ScreenPicture();
    KeysHandled({"Tab", "alt+Down"}, m_window.area);
    TypeText("JPEG (");
    Keys({"Return", "shift+Tab", "End", "shift+Home"});
    TypeText("copy.jpg");
    Keys({"Return"});
    const std::optional<FoundWindow> again = WaitForWindow("JPEG Options", 8000);
    ASSERT_TRUE(again.has_value()) << ScreenPicture();
    EXPECT_TRUE(BoxDrawn(*again)) << "the JPEG options show no box; " << ScreenPicture();
    WaitForStill(again->area);
    EXPECT_TRUE(BoxTicked(*again)) << ScreenPicture();
    Keys({"Return"});
    const fs::path copy = pictures / "copy.jpg";
    ASSERT_TRUE(WaitForShot(
        m_window.area,
        [&](const ScreenShot&) { return fs::exists(copy) && VisibleProgramWindows() == 1; }))
        << "the copy was not saved; " << ScreenPicture();
    WaitForStill(m_window.area);
    EXPECT_EQ(Tags(copy, {"ExifByteOrder", "Make"}), "-\n-\n") << "an Exif segment was written";
    EXPECT_EQ(RunToolChecked({tool::kExiftool, "-s3", "-validate", copy.string()}), "OK\n");
}

} // namespace batch_metadata_road_test
} // namespace
