// Files that do not show say why on the user's road: a cut picture's preview gives the reason
// its opening gives. The words the program draws are read back from the screen with tesseract.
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
    const std::string read = RunToolChecked({"tesseract", picture, "stdout"});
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

class RoughEdgesRoad : public UsersRoad {};

// A picture cut short after its header, the first row of Pictures, chosen: the preview shows the
// reason that opening it gives, the file's end.
TEST_F(RoughEdgesRoad, ACutPicturesPreviewSaysWhy) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    MakePictures({{pictures / "c_green.png", "-size 64x48 xc:lime"}});
    WriteWholeFile((pictures / "a_cut.png").string(),
                   FileBytes((pictures / "c_green.png").string()).substr(0, 60));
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

    ExpectAnswering("the cut picture");
}

} // namespace rough_edges_road_test
} // namespace
