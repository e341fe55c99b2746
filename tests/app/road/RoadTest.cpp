// The user's road, walked in the real program: each test starts it on a desktop and a profile of
// its own and drives it with the mouse and keys only; the screen's pixels, the files on disk
// and the catalogue (read with the sqlite3 tool) tell what it did.
#include "tests/app/road/RoadJourney.h"

#include <gtest/gtest.h>

namespace {
namespace road_test {

namespace fs = std::filesystem;
using namespace road_journey;

TEST_F(UsersRoad, ToolsMenuOpensItsDialogsConvertsMakesASheetRenamesAndGoesToTheTray) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    // The preferences open from the Tools menu by its keys and close with Escape.
    Keys({"alt+t", "p"});
    EXPECT_TRUE(WaitForWindow("Preferences", 8000).has_value())
        << "Tools > Preferences shows no sheet; " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return VisibleProgramWindows() == 1;
    })) << "the preferences did not close";

    // The checksum tool opens from the same menu and closes with Escape.
    Keys({"alt+t", "h"});
    EXPECT_TRUE(WaitForWindow("Checksums", 8000).has_value())
        << "Tools > Checksums shows no dialog; " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return VisibleProgramWindows() == 1;
    })) << "the checksum dialog did not close";

    // Two pictures converted by Tools > Batch Conversion: each folder typed into the folder
    // dialog that Browse opens (a trailing slash leaves nothing to complete), the PNG files
    // listed, and OK writes them in the first output format, Windows bitmaps. Both folders lie
    // outside the home folder, whose listing the browsing roads check.
    const fs::path batchIn = fs::path(TestTempDir()) / "batch-in";
    const fs::path batchOut = fs::path(TestTempDir()) / "batch-out";
    MakePictures({{batchIn / "one.png", "-size 64x48 xc:red"},
                  {batchIn / "two.png", "-size 32x24 xc:blue"}});
    fs::create_directories(batchOut);
    Keys({"alt+t", "b"});
    const std::optional<FoundWindow> sheet = WaitForWindow("Batch Conversion", 8000);
    ASSERT_TRUE(sheet.has_value())
        << "Tools > Batch Conversion shows no sheet; " << ScreenPicture();
    WaitForStill(sheet->area);
    Keys({"alt+b"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(batchIn.string() + "/");
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));
    // The type list opened from the keyboard: a choice in the open list is what the page hears.
    KeysHandled({"Tab", "alt+Down"}, m_window.area);
    TypeText("PNG");
    Keys({"Return"});
    Keys({"alt+r"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(batchOut.string() + "/");
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) {
                                return VisibleProgramWindows() == 1 &&
                                       fs::exists(batchOut / "two.bmp");
                            }))
        << "the batch conversion wrote no file; " << ScreenPicture();
    std::vector<std::string> converted;
    for (const auto& entry : fs::directory_iterator(batchOut))
        converted.push_back(entry.path().filename().string());
    std::sort(converted.begin(), converted.end());
    EXPECT_EQ(converted, (std::vector<std::string>{"one.bmp", "two.bmp"}));
    EXPECT_EQ(RunToolChecked({tool::kIdentify, "-format", "%w %h ", (batchOut / "one.bmp").string(),
                              (batchOut / "two.bmp").string()}),
              "64 48 32 24 ");
    // The frame has the activation back when the sheet ends: the keys below reach its menus.
    WaitForStill(m_window.area);

    // A contact sheet of the same two pictures through Tools > Contact Sheet: the folders chosen
    // as for the conversion, then on the Thumbnails tab a header typed into the text field at the
    // foot of the page and Return pressed at once, so the text reaches the sheet without the
    // field being left. The sheet is a bitmap, the first output format: two cells of the default
    // 100 x 105 side by side, each picture at its own size, the header's text above them.
    const fs::path sheetOut = fs::path(TestTempDir()) / "sheet-out";
    fs::create_directories(sheetOut);
    Keys({"alt+t", "c"});
    const std::optional<FoundWindow> contact = WaitForWindow("Contact Sheet", 8000);
    ASSERT_TRUE(contact.has_value()) << "Tools > Contact Sheet shows no sheet; " << ScreenPicture();
    WaitForStill(contact->area);
    Keys({"alt+b"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(batchIn.string() + "/");
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));
    KeysHandled({"Tab", "alt+Down"}, m_window.area);
    TypeText("PNG");
    Keys({"Return"});
    Keys({"alt+r"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText(sheetOut.string() + "/");
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return !WindowShows("Choose a folder:"); }));
    // The Thumbnails tab is the right half of the row of tabs along the sheet's top.
    ClickInWindow(contact->id, contact->area.width * 3 / 4, 19);
    WaitForStill(contact->area);
    // The text field's middle from its place in the page's dialog units (x 12, y 176, 294 by
    // 12), the page lying 7 pixels in from the sheet's left and 31 down, below the tabs.
    ClickInWindow(contact->id, 7 + (2 * 12 + 294) * 6 / 8, 31 + (2 * 176 + 12) * 13 / 16);
    TypeText("Road sheet");
    Keys({"Return"});
    const fs::path sheetFile = sheetOut / "Contact Sheet.bmp";
    EXPECT_TRUE(WaitForShot(
        m_window.area,
        [&](const ScreenShot&) { return VisibleProgramWindows() == 1 && fs::exists(sheetFile); }))
        << "the contact sheet wrote no file; " << ScreenPicture();
    {
        const FilePicture sheetPicture = ReadFilePicture(sheetFile);
        EXPECT_EQ(sheetPicture.width, 2 * 110 + 5 + 5 - 10) << sheetFile;
        // Each picture whole and unscaled, in a cell of its own; the list's order is the
        // folder's, so either may come first.
        int red = 0, blue = 0, redLeft = 0, blueLeft = 0, firstPictureRow = sheetPicture.height;
        for (int y = 0; y < sheetPicture.height; ++y)
            for (int x = 0; x < sheetPicture.width; ++x) {
                const Rgb pixel = sheetPicture.At(x, y);
                const bool isRed = pixel == Rgb{255, 0, 0};
                const bool isBlue = pixel == Rgb{0, 0, 255};
                red += isRed;
                blue += isBlue;
                redLeft += isRed && x < sheetPicture.width / 2;
                blueLeft += isBlue && x < sheetPicture.width / 2;
                if (isRed || isBlue)
                    firstPictureRow = std::min(firstPictureRow, y);
            }
        EXPECT_EQ(red, 64 * 48);
        EXPECT_EQ(blue, 32 * 24);
        // The list holds the folder in name order: one.png, the red one, takes the first cell.
        EXPECT_TRUE(redLeft == red && blueLeft == 0) << "the cells do not follow the names";
        int headerInk = 0;
        for (int y = 0; y < firstPictureRow; ++y)
            for (int x = 0; x < sheetPicture.width; ++x)
                headerInk += sheetPicture.At(x, y).Grey() < 100;
        EXPECT_GT(headerInk, 20) << "no header above the cells";
    }
    WaitForStill(m_window.area);

    // Batch rename from the same menu: Browse chooses a folder, a pattern is typed into its field
    // and Rename renames both files; Close ends the dialog.
    const fs::path renames = fs::path(TestTempDir()) / "renames";
    MakePictures(
        {{renames / "one.png", "-size 8x8 xc:red"}, {renames / "two.png", "-size 8x8 xc:blue"}});
    Keys({"alt+t", "r"});
    const std::optional<FoundWindow> rename = WaitForWindow("Batch Rename", 8000);
    ASSERT_TRUE(rename.has_value()) << "Tools > Batch Rename shows no dialog; " << ScreenPicture();
    // A click on a control's middle, from its place in the dialog's units (6 by 13 pixels make 4
    // by 8), inside the dialog's window.
    auto clickControl = [&](int x, int y, int width, int height) {
        ClickInWindow(rename->id, (2 * x + width) * 6 / 8, (2 * y + height) * 13 / 16);
    };
    // The dark pixels inside a control, its edges left out, from its place in dialog units.
    auto inkIn = [&](const ScreenShot& shot, int x, int y, int width, int height) {
        const ScreenRect inside = {rename->area.x + x * 6 / 4 + 3, rename->area.y + y * 13 / 8 + 3,
                                   width * 6 / 4 - 6, height * 13 / 8 - 6};
        return shot.Count(inside, [](Rgb pixel) { return pixel.Grey() < 100; });
    };
    // It opens in the folder the batch sheets left, as they open in it: the folder field names
    // it and the list, below its header, shows its two pictures.
    EXPECT_TRUE(WaitForShot(rename->area,
                            [&](const ScreenShot& shot) {
                                return inkIn(shot, 45, 7, 220, 12) > 20 &&
                                       inkIn(shot, 7, 152, 316, 82) > 20;
                            }))
        << "Batch Rename opened without the batch folder; " << ScreenPicture();
    clickControl(270, 6, 53, 14); // Browse...
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value())
        << "Browse shows no folder picker; " << ScreenPicture();
    TypeText(renames.string());
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return !WindowShows("Choose a folder:");
    })) << "the folder picker did not close";
    clickControl(70, 73, 130, 14); // the name pattern
    TypeText("pic_#");
    WaitForStill(rename->area);
    // The numbers start at 0.
    clickControl(163, 240, 50, 14); // Rename
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) {
                                return fs::exists(renames / "pic_0.png") &&
                                       fs::exists(renames / "pic_1.png");
                            }))
        << "the files were not renamed; " << ScreenPicture();
    EXPECT_FALSE(fs::exists(renames / "one.png") || fs::exists(renames / "two.png"));
    clickControl(218, 240, 50, 14); // Close
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return VisibleProgramWindows() == 1;
    })) << "the batch rename dialog did not close";

    ASSERT_NO_FATAL_FAILURE(ToTrayAndBack());
}

TEST_F(UsersRoad, BrowseShowAPictureAFolderAsABookAndAsThumbnailsAndAFolderAsASlideShow) {
    const fs::path pictures = MakeBrowsingPictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    // The home folder chosen in the tree fills the list: the list shows its names (dark text
    // over its white rows).
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    const ScreenRect rows = m_layout.ListRows();
    ASSERT_TRUE(ListShowsRows()) << "no names in the file list; " << ScreenPicture();

    // Into Pictures: the show folder, the target folder, the archive, the photo.
    OpenListRow(0);
    std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u);
    // A click on the photo's row shows it in the preview.
    const ScreenRect centre = m_layout.Centre();
    Click(rows.x + 60, ListRowY(first[0], 3));
    EXPECT_TRUE(WaitForShot(Middle(centre), [&](const ScreenShot& shot) {
        return Share(shot, Middle(centre), 'M') > 0.9;
    })) << "the photo is not in the preview";

    // A click on the show folder's row shows it as a book: one of its pictures alone on the
    // right page (the pages come in the folder's own order). The lower right corner dragged
    // across the spine turns the leaf: the other two pictures face each other; Page Up turns
    // back.
    Click(rows.x + 60, ListRowY(first[0], 0));
    const ScreenRect leftPage = {centre.x + centre.width / 4 - 10, centre.CentreY() - 7, 20, 14};
    const ScreenRect rightPage = {centre.x + 3 * centre.width / 4 - 10, centre.CentreY() - 7, 20,
                                  14};
    auto pageColour = [](const ScreenShot& shot, const ScreenRect& page) {
        for (char colour : {'R', 'G', 'B'})
            if (Share(shot, page, colour) > 0.9)
                return colour;
        return '\0';
    };
    char firstPage = 0;
    EXPECT_TRUE(WaitForShot(centre,
                            [&](const ScreenShot& shot) {
                                firstPage = pageColour(shot, rightPage);
                                return firstPage != 0 && pageColour(shot, leftPage) == 0;
                            }))
        << "the folder is not a book in the preview; " << ScreenPicture();
    Drag(centre.Right() - 8, centre.Bottom() - 8, centre.x + centre.width / 4, centre.Bottom() - 8);
    EXPECT_TRUE(WaitForShot(centre,
                            [&](const ScreenShot& shot) {
                                const char left = pageColour(shot, leftPage),
                                           right = pageColour(shot, rightPage);
                                return left != 0 && right != 0 && left != right &&
                                       left != firstPage && right != firstPage;
                            }))
        << "the leaf did not turn; " << ScreenPicture();
    WaitForStill(centre);
    Keys({"Prior"});
    EXPECT_TRUE(WaitForShot(centre,
                            [&](const ScreenShot& shot) {
                                return pageColour(shot, rightPage) == firstPage &&
                                       pageColour(shot, leftPage) == 0;
                            }))
        << "Page Up did not turn back; " << ScreenPicture();
    WaitForStill(centre);
    // View > Folder Preview > As Thumbnails: the same folder as a sheet of its pictures, made by
    // the thumbnail worker, all three at once where the book showed two at the most; then back
    // to the book.
    Keys({"alt+v", "v", "t"});
    EXPECT_TRUE(WaitForShot(centre,
                            [&](const ScreenShot& shot) {
                                for (char colour : {'R', 'G', 'B'})
                                    if (shot.Count(centre, [colour](Rgb pixel) {
                                            return PureColour(pixel) == colour;
                                        }) < 1500)
                                        return false;
                                return true;
                            }))
        << "the folder is not a sheet of thumbnails; " << ScreenPicture();
    Keys({"alt+v", "v", "b"});
    WaitForStill(centre);
    // The photo's row again, so that the list's first row is not its current one.
    Click(rows.x + 60, ListRowY(first[0], 3));

    // The slide show of the three pictures shows them in their order.
    OpenListRow(0);
    Keys({"alt+v", "w", "p"});
    const std::string seen = ColoursSeen(static_cast<int>(ScaledTestTime(15000)), 3);
    EXPECT_EQ(seen, "RGB") << "the colours the show went through";
    Keys({"Escape"});
    WaitForStill(m_window.area);
    Keys({"alt+Up"});
    WaitForStill(m_window.area);
}

TEST_F(UsersRoad, OrganiseDragOpenAnArchiveAndComeBackAsLeft) {
    const fs::path pictures = MakeBrowsingPictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // Home, then Pictures: the show folder, the target folder, the archive, the photo.
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    OpenListRow(0);
    const ScreenRect rows = m_layout.ListRows();
    const ScreenRect centre = m_layout.Centre();

    // The photo linked to the first category and rated 3 through the organizer's menus.
    std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u);
    Click(rows.x + 60, ListRowY(first[0], 3));
    const ScreenRect organizer = m_layout.Organizer();
    std::vector<Band> headers = DarkBars(TakeShot(organizer), organizer);
    ASSERT_EQ(headers.size(), 2u) << "the organizer's categories and ratings headers";
    const int item = (headers[1].top - headers[0].top - headers[0].height) / 5;
    Click(organizer.x + 80, headers[0].top + headers[0].height + item / 2, 3);
    ASSERT_TRUE(WaitForStill(m_window.area));
    Keys({"a"});
    Click(organizer.x + 80, headers[1].top + headers[1].height + item * 2 + item / 2, 3);
    ASSERT_TRUE(WaitForStill(m_window.area));
    Keys({"r"});
    WaitForStill(m_window.area);
    EXPECT_EQ(CatalogQuery(Catalog(), "SELECT c.name, f.rating FROM qzJoinFileCategory j "
                                      "JOIN qzFileTable f ON f.rowid = j.fid "
                                      "JOIN qzCategory c ON c.rowid = j.cid "
                                      "WHERE f.name = 'photo.jpg'"),
              "Family|3\n");

    // The photo dragged onto the target folder's row moves into it.
    Drag(rows.x + 50, ListRowY(first[0], 3), rows.x + 50, ListRowY(first[0], 1));
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return fs::exists(pictures / "target" / "photo.jpg");
    }));
    EXPECT_FALSE(fs::exists(pictures / "photo.jpg"));
    // The list follows the folder: the photo's row goes.
    EXPECT_TRUE(ListShows(3));

    // The archive (now the third row) opens like a folder; its red picture shows in the preview.
    OpenListRow(2);
    FocusListFirstRow();
    EXPECT_TRUE(
        WaitForShot(Middle(centre),
                    [&](const ScreenShot& shot) { return Share(shot, Middle(centre), 'R') > 0.9; }))
        << "the picture in the archive is not in the preview: " << ScreenPicture();

    // The border beside the left column moves with the mouse.
    const int border = m_layout.leftBorder;
    Drag(border + 2, m_layout.TreeItems().CentreY(), border + 82, m_layout.TreeItems().CentreY());
    WaitForStill(m_window.area);
    FindPanes();
    EXPECT_NEAR(m_layout.leftBorder, border + 80, 2);

    // Moved and quit from the menu, the window comes back where it was, as it was.
    MoveWindow(m_window.id, 40, 30);
    WaitForStill(m_window.area);
    const ScreenRect left = WindowArea(m_window.id);
    const int movedBorder = FindLayout(left).leftBorder - left.x;
    Keys({"alt+f", "x"});
    ASSERT_TRUE(m_program->WaitForEnd(10000)) << "the program did not end";
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_EQ(m_window.area, left);
    EXPECT_EQ(m_layout.leftBorder - m_layout.window.x, movedBorder);
}

// Another folder chosen while an item of the list shows in the preview, from every kind of
// folder the list shows. The list lets go of its rows and the preview of its item; nothing of a
// row that went may be painted meanwhile (the status bar's text, drawn at once as the preview
// clears, paints the whole window). The item previewed is the last row, so that every row above
// it has gone by then.
TEST_F(UsersRoad, LeavingEveryKindOfFolderWhileItsLastItemIsPreviewed) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    const fs::path zipped = fs::path(TestTempDir()) / "zip";
    MakePictures({{pictures / "album" / "a_red.png", "-size 64x48 xc:red"},
                  {pictures / "album" / "b_blue.png", "-size 64x48 xc:blue"},
                  {pictures / "photo.jpg", "-size 320x240 xc:magenta"},
                  {zipped / "a_red.png", "-size 64x48 xc:red"},
                  {zipped / "b_blue.png", "-size 64x48 xc:blue"}});
    fs::create_directories(pictures / "empty");
    RunToolChecked({"zip", "-j", "-q", (pictures / "box.zip").string(),
                    (zipped / "a_red.png").string(), (zipped / "b_blue.png").string()});
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const ScreenRect centre = m_layout.Centre();
    const ScreenRect tree = m_layout.TreeItems();
    auto previewShows = [&](char colour) {
        return WaitForShot(Middle(centre), [&](const ScreenShot& shot) {
            return Share(shot, Middle(centre), colour) > 0.9;
        });
    };
    // The tree starts on the desktop, with home and the root below it.
    const std::vector<Band> desktop = TreeSelection();
    ASSERT_EQ(desktop.size(), 1u);
    const int treeX = tree.x + 70;
    const int desktopY = desktop[0].Centre();
    const int homeY = desktopY + desktop[0].height;

    // A folder: home, then Pictures from the list (album, empty, box.zip, photo.jpg); the photo
    // clicked shows in the preview, and the tree's home, Pictures' parent, is clicked.
    Click(treeX, homeY);
    WaitForStill(m_window.area);
    OpenListRow(0);
    ASSERT_NO_FATAL_FAILURE(PreviewLastListRow());
    EXPECT_TRUE(previewShows('M')) << "the photo is not in the preview; " << ScreenPicture();
    ASSERT_NO_FATAL_FAILURE(LeaveBy(treeX, homeY, "leaving a folder for its parent in the tree"));
    EXPECT_EQ(ListRowCount(), 1) << "home does not show its one folder; " << ScreenPicture();

    // The desktop: from Pictures with its second folder previewed, the tree's desktop; then its
    // last row previewed and home chosen in the tree.
    OpenListRow(0);
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u);
    Click(m_layout.ListRows().x + 60, ListRowY(first[0], 1));
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(LeaveBy(treeX, desktopY, "leaving a folder for the desktop"));
    ASSERT_NO_FATAL_FAILURE(PreviewLastListRow());
    ASSERT_NO_FATAL_FAILURE(LeaveBy(treeX, homeY, "leaving the desktop"));

    // An archive: Pictures, then box.zip (the third row); its blue picture previewed, the
    // tree's desktop chosen.
    OpenListRow(0);
    OpenListRow(2);
    ASSERT_NO_FATAL_FAILURE(PreviewLastListRow());
    EXPECT_TRUE(previewShows('B'))
        << "the archive's picture is not in the preview; " << ScreenPicture();
    ASSERT_NO_FATAL_FAILURE(LeaveBy(treeX, desktopY, "leaving an archive"));

    // A category and a rating of the catalogue: the album's two pictures selected, linked to
    // the first category and rated 3 through the organizer's menus; the category clicked, its
    // last picture previewed, the rating clicked, its last picture previewed, and the desktop.
    Click(treeX, homeY);
    WaitForStill(m_window.area);
    OpenListRow(0);
    OpenListRow(0);
    ASSERT_EQ(FocusListFirstRow().size(), 1u);
    Keys({"shift+End"});
    OrganizerItems organizer;
    ASSERT_NO_FATAL_FAILURE(FindOrganizerItems(&organizer));
    Click(organizer.X(), organizer.CategoryY(0), 3);
    ASSERT_TRUE(WaitForStill(m_window.area));
    Keys({"a"});
    Click(organizer.X(), organizer.RatingY(2), 3);
    ASSERT_TRUE(WaitForStill(m_window.area));
    Keys({"r"});
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(
        LeaveBy(organizer.X(), organizer.CategoryY(0), "leaving a folder for a category"));
    ASSERT_NO_FATAL_FAILURE(PreviewLastListRow());
    EXPECT_TRUE(previewShows('B'))
        << "the category's picture is not in the preview; " << ScreenPicture();
    ASSERT_NO_FATAL_FAILURE(
        LeaveBy(organizer.X(), organizer.RatingY(2), "leaving a category for a rating"));
    ASSERT_NO_FATAL_FAILURE(PreviewLastListRow());
    ASSERT_NO_FATAL_FAILURE(LeaveBy(treeX, desktopY, "leaving a rating"));

    // A search's hits: the pictures under Pictures, the last previewed, and the tree's home.
    SearchPaneRows rows;
    ASSERT_NO_FATAL_FAILURE(OpenSearchPane(&rows));
    FirstSearch(rows, "*.png", pictures.string());
    ASSERT_NO_FATAL_FAILURE(PreviewLastListRow());
    ShowFolders();
    ASSERT_NO_FATAL_FAILURE(LeaveBy(treeX, homeY, "leaving a search's hits"));
    ExpectAnswering("every kind of folder");
}

// A double click that lands on another folder of the tree than its first click did (the hand
// moved a few pixels across the line between two items): the toolkit takes the second click as
// a press on that folder, which the tree then shows, once.
TEST_F(UsersRoad, ADoubleClickAcrossTwoFoldersOfTheTreeShowsTheSecond) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // The desktop, then home and the root below it: home clicked gives the items' spacing.
    const std::vector<Band> desktop = TreeSelection();
    ASSERT_EQ(desktop.size(), 1u);
    const int x = m_layout.TreeItems().x + 70;
    Click(x, desktop[0].Centre() + desktop[0].height);
    WaitForStill(m_window.area);
    const std::vector<Band> home = TreeSelection();
    ASSERT_EQ(home.size(), 1u);
    const int spacing = home[0].top - desktop[0].top;
    ASSERT_GT(spacing, 0) << ScreenPicture();
    // Four pixels apart, within the distance of a double click, across the line between home
    // and the root.
    const int between = home[0].top + spacing;
    Click(x, between - 2);
    Click(x, between + 2);
    WaitForStill(m_window.area);
    ASSERT_NO_FATAL_FAILURE(ExpectRunning("after the double click"));
    const std::vector<Band> chosen = TreeSelection();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].top, between) << "the root is not chosen; " << ScreenPicture();
    ExpectAnswering("the double click");
}

TEST_F(UsersRoad, EditAPictureSaveItTurnedPrintItAndCopyIt) {
    const fs::path pictures = MakeEditingPictures();
    ASSERT_TRUE(m_printServer.Start());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OpenThePortrait());
    const ScreenRect centre = m_layout.Centre();
    // The red half lies left of the blue one, and after a turn to the right, above it.
    auto redAboveBlue = [&](bool turned) {
        return [&, turned](const ScreenShot& shot) {
            long redX = 0, redY = 0, blueX = 0, blueY = 0, red = 0, blue = 0;
            for (int y = centre.y; y < centre.Bottom(); ++y)
                for (int x = centre.x; x < centre.Right(); ++x) {
                    const char colour = PureColour(shot.At(x, y));
                    if (colour == 'R') {
                        redX += x, redY += y, ++red;
                    } else if (colour == 'B') {
                        blueX += x, blueY += y, ++blue;
                    }
                }
            if (red < 200 || blue < 200)
                return false;
            return turned ? redY / red < blueY / blue : redX / red < blueX / blue;
        };
    };
    ASSERT_TRUE(WaitForShot(centre, redAboveBlue(false))) << "the picture is not in the view";
    Keys({"alt+i", "r"});
    EXPECT_TRUE(WaitForShot(centre, redAboveBlue(true))) << "the picture did not turn";

    // Adjust > Threshold shows its result in the view while its dialog is open (both pure halves
    // fall below 128 and turn black), and Esc puts the picture back as it was.
    auto blackPixels = [&](const ScreenShot& shot) {
        long black = 0;
        for (int y = centre.y; y < centre.Bottom(); ++y)
            for (int x = centre.x; x < centre.Right(); ++x) {
                const Rgb pixel = shot.At(x, y);
                black += pixel.r <= 30 && pixel.g <= 30 && pixel.b <= 30;
            }
        return black;
    };
    ASSERT_LT(blackPixels(TakeShot(centre)), 200) << "the view is black before the threshold";
    Keys({"alt+a", "t"});
    const std::optional<FoundWindow> threshold = WaitForWindow("Threshold");
    ASSERT_TRUE(threshold.has_value()) << "Adjust > Threshold shows no dialog; " << ScreenPicture();
    // The dialog opens over the small picture: it is moved aside, as a user would drag it, and
    // its Preview box ticked from the keyboard (a new profile starts with it clear).
    MoveWindow(threshold->id, 0, 0);
    Keys({"alt+p"});
    EXPECT_TRUE(WaitForShot(centre,
                            [&](const ScreenShot& shot) {
                                return blackPixels(shot) >= 400 && !redAboveBlue(true)(shot);
                            }))
        << "the threshold is not previewed in the view; " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForShot(centre, redAboveBlue(true)))
        << "the picture did not come back after the preview; " << ScreenPicture();

    // Filter > Custom Filter's weights saved where no file can be made: a message tells the
    // user, and the dialog stays open behind it.
    Keys({"alt+l", "c"});
    ASSERT_TRUE(WaitForWindow("Custom Filter").has_value())
        << "Filter > Custom Filter shows no dialog; " << ScreenPicture();
    Keys({"alt+s"});
    ASSERT_TRUE(WaitForWindow("Save Kernel").has_value())
        << "the weights' Save shows no dialog; " << ScreenPicture();
    const int windowsBefore = VisibleProgramWindows();
    // Typed without its extension: the dialog adds it and waits for a second Return.
    TypeText("/proc/self/weights");
    Keys({"Return"});
    Wait(300);
    EXPECT_TRUE(WindowShows("Save Kernel")) << "the corrected name was not shown to confirm";
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) {
                                return !WindowShows("Save Kernel") &&
                                       VisibleProgramWindows() == windowsBefore;
                            }))
        << "no message for weights that could not be saved; " << ScreenPicture();
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) {
                                return VisibleProgramWindows() == windowsBefore - 1 &&
                                       WindowShows("Custom Filter");
                            }))
        << "the message did not close back to the dialog; " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return !WindowShows("Custom Filter"); }));
    WaitForStill(m_window.area);

    // Filter > Gaussian Blur with the radius it offers: the picture keeps its 150 dots per inch.
    Keys({"alt+l", "g"});
    ASSERT_TRUE(WaitForWindow("Gaussian Blur").has_value())
        << "Filter > Gaussian Blur shows no dialog; " << ScreenPicture();
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return !WindowShows("Gaussian Blur"); }));
    WaitForStill(m_window.area);
    // The keys go to the view again as the dialog ends: Ctrl+Z undoes the blur and the turn,
    // Ctrl+Y does them again.
    Keys({"ctrl+z", "ctrl+z"});
    EXPECT_TRUE(WaitForShot(centre, redAboveBlue(false)))
        << "Ctrl+Z after a dialog did not undo the turn; " << ScreenPicture();
    Keys({"ctrl+y", "ctrl+y"});
    EXPECT_TRUE(WaitForShot(centre, redAboveBlue(true)))
        << "Ctrl+Y after a dialog did not redo the turn; " << ScreenPicture();
    WaitForStill(m_window.area);

    // Save As, with its metadata: the file is the turned picture and keeps the camera's tags.
    Keys({"alt+f", "v"});
    ASSERT_TRUE(WaitForWindow("Save As").has_value());
    const std::string saved = (pictures / "turned.jpg").string();
    // The folder's path typed and Enter go into the folder; the name typed there is the file's.
    TypeText(pictures.string());
    Keys({"Return"});
    TypeText("turned.jpg");
    Keys({"Return"});
    ASSERT_TRUE(WaitForWindow("JPEG Options").has_value());
    // The metadata box starts ticked for a picture that has tags.
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(centre, [&](const ScreenShot&) { return fs::exists(saved); }));
    WaitForStill(m_window.area);
    EXPECT_EQ(RunToolChecked({tool::kIdentify, "-format", "%wx%h", saved}), "40x60");
    EXPECT_EQ(RunToolChecked({tool::kExiftool, "-s3", "-n", "-Make", "-Orientation",
                              "-ExifImageWidth", "-ExifImageHeight", saved}),
              "RoadCam\n1\n40\n60\n");
    EXPECT_EQ(RunToolChecked({tool::kExiftool, "-s3", "-n", "-JFIF:XResolution",
                              "-JFIF:YResolution", "-JFIF:ResolutionUnit", saved}),
              "150\n150\n1\n")
        << "the blurred picture lost its resolution";

    // Printed to a PDF through File > Print: the options dialog's print to file, then the file's
    // name; one page holds the turned picture, and the print server gets no job.
    const std::string printed = (pictures / "turned.pdf").string();
    Keys({"alt+f", "p"});
    ASSERT_TRUE(WaitForWindow("Print").has_value())
        << "File > Print shows no dialog; " << ScreenPicture();
    Keys({"alt+f", "Return"});
    const std::optional<FoundWindow> printToFile = WaitForWindow("Print to File");
    ASSERT_TRUE(printToFile.has_value());
    // The view keeps its picture while the dialog runs (moved aside, as a user would drag it).
    MoveWindow(printToFile->id, m_window.area.x, m_window.area.Bottom() + 30);
    EXPECT_TRUE(WaitForShot(centre, redAboveBlue(true)))
        << "the picture left the view under the dialog; " << ScreenPicture();
    TypeText(printed);
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(centre, [&](const ScreenShot&) { return fs::exists(printed); }))
        << "the PDF was not written";
    WaitForStill(m_window.area);
    const std::string info = RunToolChecked({tool::kPdfinfo, printed});
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("turned.jpg"), std::string::npos) << info;
    EXPECT_TRUE(m_printServer.Jobs(0, 300).empty());

    // Copied with Ctrl+C, which the view takes again as the print dialogs end, the turned picture
    // reaches another program as PNG: red above blue.
    const std::string copiedFile = UniqueTestPath(".png");
    ASSERT_EQ(CopyThePicture(copiedFile), "40x60");
    const std::string halves = RunToolChecked(
        Argv{tool::kConvert, copiedFile}.Options("-scale 1x2! -depth 8").Add("rgb:-"));
    ASSERT_EQ(halves.size(), 6u);
    EXPECT_GT(static_cast<uint8_t>(halves[0]), 200);
    EXPECT_GT(static_cast<uint8_t>(halves[5]), 200);

    // Image > Size opens with the width's text selected: 20 typed over it is a width of 20, and
    // the height follows at the picture's proportions.
    Keys({"alt+i", "s"});
    ASSERT_TRUE(WaitForWindow("Image Size").has_value())
        << "Image > Size shows no dialog; " << ScreenPicture();
    TypeText("20");
    Keys({"Return"});
    EXPECT_TRUE(
        WaitForShot(m_window.area, [&](const ScreenShot&) { return !WindowShows("Image Size"); }));
    WaitForStill(m_window.area);
    EXPECT_EQ(CopyThePicture(copiedFile), "20x30")
        << "the width typed did not replace the one shown";
}

// Image > Border and Shadow: the widths' spin buttons show their arrows, a click on the up arrow
// steps the width (every side's, while they are the same) and the Down key in the width steps it
// back; without the shadow the picture grows by the widths.
TEST_F(UsersRoad, TheBorderDialogsSpinButtonsShowTheirArrowsAndStepByClicksAndKeys) {
    MakeEditingPictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OpenThePortrait());
    WaitForStill(m_window.area);
    Keys({"alt+i", "b"});
    const std::optional<FoundWindow> border = WaitForWindow("Border");
    ASSERT_TRUE(border.has_value())
        << "Image > Border and Shadow shows no dialog; " << ScreenPicture();
    // The Left width's spin, from its place in dialog units (6 x 13 base units).
    const ScreenRect spin{border->area.x + 76 * 6 / 4, border->area.y + 39 * 13 / 8, 10 * 6 / 4,
                          14 * 13 / 8};
    WaitForStill(border->area);
    const ScreenShot shot = TakeShot(spin);
    auto darkIn = [&](int top, int bottom) {
        return shot.Count({spin.x + 2, top, spin.width - 4, bottom - top},
                          [](Rgb pixel) { return pixel.Grey() < 80; });
    };
    EXPECT_GE(darkIn(spin.y + 2, spin.CentreY() - 1), 4) << "no up arrow; " << ScreenPicture();
    EXPECT_GE(darkIn(spin.CentreY() + 1, spin.Bottom() - 2), 4)
        << "no down arrow; " << ScreenPicture();
    // Two clicks in quick succession are two steps, not a double click.
    for (int click = 0; click < 2; ++click)
        Click(spin.CentreX(), spin.y + spin.height / 4);
    Keys({"alt+l", "Down", "alt+d", "Return"});
    EXPECT_TRUE(
        WaitForShot(m_window.area, [&](const ScreenShot&) { return !WindowShows("Border"); }));
    WaitForStill(m_window.area);
    // Four, two steps up and one down: five pixels on each side of the 60 x 40 picture.
    EXPECT_EQ(CopyThePicture(UniqueTestPath(".png")), "70x50");
}

TEST_F(UsersRoad, ScanPasteWriteOnAPictureExportAnIconCaptureAndGoBackToBrowsing) {
    const fs::path pictures = MakeEditingPictures();
    // SANE's test backend is the desk's scanner.
    UseSaneTestBackend(SanePatternSettings());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OpenThePortrait());
    const ScreenRect centre = m_layout.Centre();

    // A page scanned through File > Acquire: the source dialog set to colour scans with Enter
    // and, shown again for the next page, closes with Escape; the page is a new file of the
    // scan folder (the user's own, whoever runs the program), as scanimage scans it.
    const fs::path scans = UserFolder("Scan");
    const bool scansBesideProgram = fs::exists(ProgramFolder() / "Scan");
    const bool capturesBesideProgram = fs::exists(ProgramFolder() / "Snap");
    std::set<fs::path> before;
    if (fs::exists(scans))
        for (const auto& entry : fs::directory_iterator(scans))
            before.insert(entry.path());
    Keys({"alt+f", "q"});
    ASSERT_TRUE(WaitForWindow("Scan").has_value())
        << "File > Acquire shows no source dialog; " << ScreenPicture();
    // The mode list has the focus: Gray, then Color.
    Keys({"Down"});
    WaitForStill(m_window.area);
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(
        m_window.area,
        [&](const ScreenShot&) {
            return WindowShows("Scan") && fs::exists(scans) &&
                   std::distance(fs::directory_iterator(scans), fs::directory_iterator()) >
                       static_cast<long>(before.size());
        },
        15000))
        << "no page came; " << ScreenPicture();
    Keys({"Escape"});
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return VisibleProgramWindows() == 1;
    })) << "the source dialog did not close";
    fs::path page;
    for (const auto& entry : fs::directory_iterator(scans))
        if (before.count(entry.path()) == 0)
            page = entry.path();
    const ScanimagePicture oracle = ScanimageRgb("test:0", "--mode Color");
    const ScanimagePicture scanned = FileRgb(page.string());
    EXPECT_EQ(scanned.width, oracle.width);
    EXPECT_TRUE(!oracle.rgb.empty() && scanned.rgb == oracle.rgb) << page;
    fs::remove(page);

    // Another program's PNG pastes as a new picture without a name: Save asks for one.
    const fs::path pasted = pictures / "pasted.png";
    MakePicture(pasted, "-size 50x40 xc:lime");
    const uint32_t owner = ClipboardOwner();
    RunShellLine(FillShellLine("xclip -selection clipboard -t image/png -i {in} >/dev/null 2>&1",
                               {{"{in}", pasted.string()}}));
    // xclip stays behind to serve the clipboard, once it has taken it.
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) {
        return ClipboardOwner() != owner;
    })) << "xclip did not take the clipboard";
    Keys({"alt+e", "n"});
    EXPECT_TRUE(
        WaitForShot(Middle(centre),
                    [&](const ScreenShot& shot) { return Share(shot, Middle(centre), 'G') > 0.9; }))
        << "the pasted picture does not show; " << ScreenPicture();
    // Text drawn on it through Image > Text Overlays shows in the middle of the picture; Save
    // then asks for a name.
    Keys({"alt+i", "t"});
    ASSERT_TRUE(WaitForWindow("Text Overlay").has_value())
        << "Image > Text Overlays shows no dialog; " << ScreenPicture();
    Keys({"alt+t"});
    TypeText("WWWW");
    Keys({"alt+a", "Return"});
    // The black text darkens part of the lime, its smoothed edges as well as its strokes.
    auto inked = [&](const ScreenShot& shot) {
        const ScreenRect middle = Middle(centre);
        const int dark = shot.Count(
            middle, [](Rgb pixel) { return pixel.r <= 60 && pixel.b <= 60 && pixel.g < 200; });
        return double(dark) / (middle.width * middle.height);
    };
    EXPECT_TRUE(
        WaitForShot(Middle(centre),
                    [&](const ScreenShot& shot) { return inked(shot) > 0.1 && inked(shot) < 0.7; }))
        << "the text does not show on the picture; " << ScreenPicture();
    Keys({"ctrl+s"});
    EXPECT_TRUE(WaitForWindow("Save As").has_value()) << "the pasted picture has a name";
    Keys({"Escape"});
    WaitForStill(m_window.area);

    // Exported as an icon of the page's first size and depth: the file holds that one entry.
    const std::string icon = (pictures / "lime.ico").string();
    Keys({"alt+i", "x"});
    ASSERT_TRUE(WaitForWindow("Export as Icon").has_value())
        << "Image > Export as Icon shows nothing";
    Keys({"alt+d", "Return"}); // Add, with the first size and depth
    WaitForStill(m_window.area);
    const std::optional<FoundWindow> saveIcon = WaitForWindow("Export as Icon");
    ASSERT_TRUE(saveIcon.has_value()) << "no save dialog";
    // The view keeps its picture while the dialog runs (moved aside, as a user would drag it).
    MoveWindow(saveIcon->id, m_window.area.x, m_window.area.Bottom() + 30);
    EXPECT_TRUE(
        WaitForShot(Middle(centre),
                    [&](const ScreenShot& shot) { return inked(shot) > 0.1 && inked(shot) < 0.7; }))
        << "the picture left the view under the dialog; " << ScreenPicture();
    TypeText(icon);
    Keys({"Return"});
    ASSERT_TRUE(WaitForShot(centre, [&](const ScreenShot&) { return fs::exists(icon); }))
        << "the icon was not written";
    WaitForStill(m_window.area);
    const std::string entries = RunToolChecked({tool::kIcotool, "-l", icon});
    EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 1) << entries;

    // Capture > Screen: the window steps aside for the picture and comes back, and the picture
    // of the whole screen lands in the user's capture folder.
    NewCaptures();
    Keys({"alt+c", "s"});
    std::vector<fs::path> shots = WaitForCaptures(centre);
    std::vector<fs::path> taken = shots;
    EXPECT_FALSE(shots.empty()) << "Capture > Screen wrote nothing; " << ScreenPicture();
    ASSERT_TRUE(WaitForWindow("Orvalix").has_value())
        << "the window did not come back; " << ScreenPicture();
    WaitForStill(m_window.area);
    if (!shots.empty()) {
        EXPECT_EQ(RunToolChecked({tool::kIdentify, "-format", "%wx%h", shots[0].string()}),
                  std::to_string(m_desktop.Width()) + "x" + std::to_string(m_desktop.Height()));
    }
    // Capture > Rectangle: two clicks on the frozen screen choose 40 x 30 pixels.
    Keys({"alt+c", "r"});
    // The frozen screen is up once the main window has stepped aside and the selector, a window
    // of the program without a title, alone shows.
    EXPECT_TRUE(WaitForShot(
        m_window.area,
        [&](const ScreenShot&) { return !WindowShows("Orvalix") && VisibleProgramWindows() == 1; }))
        << "Capture > Rectangle shows no frozen screen; " << ScreenPicture();
    Wait(300);
    Click(100, 100);
    Click(139, 129);
    shots = WaitForCaptures(centre);
    taken.insert(taken.end(), shots.begin(), shots.end());
    EXPECT_FALSE(shots.empty()) << "Capture > Rectangle wrote nothing; " << ScreenPicture();
    if (!shots.empty()) {
        EXPECT_EQ(RunToolChecked({tool::kIdentify, "-format", "%wx%h", shots[0].string()}),
                  "40x30");
    }
    ASSERT_TRUE(WaitForWindow("Orvalix").has_value())
        << "the window did not come back; " << ScreenPicture();
    WaitForStill(m_window.area);
    {
        // The captures go with the test.
        std::error_code error;
        for (const fs::path& path : taken)
            fs::remove(path, error);
    }
    EXPECT_EQ(fs::exists(ProgramFolder() / "Scan"), scansBesideProgram)
        << "the scan folder was made beside the program";
    EXPECT_EQ(fs::exists(ProgramFolder() / "Snap"), capturesBesideProgram)
        << "the capture folder was made beside the program";

    // Back to browsing: a row chosen in the list shows in the preview again.
    Keys({"ctrl+b"});
    WaitForStill(m_window.area);
    FocusListFirstRow();
    EXPECT_TRUE(WaitForShot(Middle(centre), [&](const ScreenShot& shot) {
        return Share(shot, Middle(centre), 'G') > 0.9;
    })) << "the list's selection does not show in the preview";
}

// SANE without a scanner: the File menu, looked at first in browse mode (where the scanner's and
// the new picture's commands are the picture side's and greyed), offers them once a picture is
// open; Select Source says that no scanner was found, Acquire that none could be opened, and New
// does what Ctrl+N does.
TEST_F(UsersRoad, WithSaneAndNoScannerTheFileMenuOffersScanningAndSaysNoneWasFound) {
    MakeEditingPictures();
    const std::string sane = UniqueTestPath("-sane");
    fs::create_directories(sane);
    ASSERT_TRUE(WriteWholeFile(sane + "/dll.conf", "")); // no backend: no device
    ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Keys({"alt+f"});
    WaitForStill(m_window.area);
    Keys({"Escape"});
    ASSERT_NO_FATAL_FAILURE(OpenThePortrait());
    const ScreenRect middle = Middle(m_layout.Centre());
    auto pictureShows = [&](const ScreenShot& shot) {
        return Share(shot, middle, 'R') + Share(shot, middle, 'B') > 0.9;
    };
    ASSERT_TRUE(WaitForShot(middle, pictureShows)) << "the portrait does not show";

    ASSERT_NO_FATAL_FAILURE(OpenAndCloseDialog({"alt+f", "r"}, "Select Source", "Escape"));
    const int windows = VisibleProgramWindows();
    Keys({"alt+f", "q"});
    EXPECT_TRUE(WaitForShot(
        m_window.area, [&](const ScreenShot&) { return VisibleProgramWindows() == windows + 1; }))
        << "File > Acquire said nothing; " << ScreenPicture();
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) { return VisibleProgramWindows() == windows; }))
        << "the message did not close; " << ScreenPicture();

    Keys({"alt+f", "n"});
    EXPECT_TRUE(WaitForShot(middle, [&](const ScreenShot& shot) { return !pictureShows(shot); }))
        << "File > New left the picture; " << ScreenPicture();
}

// Capture > Options with "Capture scrolling windows whole" on, Capture > Pick a Window and a click
// on a terminal where less shows a long text: the picture holds every line, from the window as it
// stood to the window at the text's end, and the terminal is left as it stood.
TEST_F(UsersRoad, PickAScrollingTerminalThroughTheMenuAndCaptureItWhole) {
    constexpr int kLines = 120, kRows = 24;
    const std::string text = Home() + "/lines.txt";
    {
        std::string lines;
        for (int i = 1; i <= kLines; ++i)
            lines += "line " + std::to_string(i) + "\n";
        ASSERT_TRUE(WriteWholeFile(text, lines));
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // The terminal at the screen's right edge, beside the main window; less turns with the wheel.
    const std::string title = "less-" + std::to_string(::getpid());
    ASSERT_TRUE(RunShellLine("setsid " + std::string(tool::kXterm) + " -T " + ShellQuote(title) +
                             " -xrm '*alternateScroll: true' -b 0 -geometry 20x" +
                             std::to_string(kRows) + "-0+0 -e less " + ShellQuote(text) +
                             " >/dev/null 2>&1 &")
                    .Succeeded());
    const std::optional<FoundWindow> terminal = WaitForWindow(title);
    ASSERT_TRUE(terminal.has_value()) << "the terminal never showed";
    const ScreenRect area = terminal->area;
    ASSERT_TRUE(area.x >= m_window.area.Right() + 10 || area.y >= m_window.area.Bottom() + 30)
        << "the terminal lies over the main window";
    ASSERT_EQ(area.height % kRows, 0) << "the terminal is not whole lines";
    const int line = area.height / kRows;
    // less has drawn its first page once its first line and its prompt show: on a busy machine
    // the terminal stands still, empty, well before less draws in it.
    const ScreenRect firstLine = {area.x, area.y, area.width, line};
    const ScreenRect prompt = {area.x, area.Bottom() - line, area.width, line};
    ASSERT_TRUE(WaitForShot(area,
                            [&](const ScreenShot& shot) {
                                return DarkPixels(shot, firstLine) > 10 &&
                                       DarkPixels(shot, prompt) > 0;
                            }))
        << "less never showed its first page; " << ScreenPicture();
    // The program is the active window again, as it was before the terminal came.
    Click(m_window.area.CentreX(), m_window.area.y - 8);
    ASSERT_TRUE(WaitForStill(area));
    const ScreenShot before = TakeShot(area);

    NewCaptures();
    ASSERT_NO_FATAL_FAILURE(OpenAndCloseDialog({"alt+c", "t"}, "Capture Options", "Return"));
    Keys({"alt+c", "p"});
    ASSERT_TRUE(WaitForShot(area, [](const ScreenShot&) { return !WindowShows("Orvalix"); }))
        << "Capture > Pick a Window left the main window; " << ScreenPicture();
    MovePointer(area.CentreX(), area.CentreY());
    road_test::Wait(300);
    Click(area.CentreX(), area.CentreY());
    const std::vector<fs::path> shots = WaitForCaptures(area, 60000);
    ASSERT_FALSE(shots.empty()) << "the click on the terminal captured nothing; "
                                << ScreenPicture();
    ASSERT_TRUE(WaitForWindow("Orvalix").has_value())
        << "the window did not come back; " << ScreenPicture();
    ASSERT_TRUE(WaitForStill(area));
    const FilePicture tall = ReadFilePicture(shots[0]);
    auto shotsAlike = [&](const ScreenShot& a, const ScreenShot& b, int y) {
        for (int x = 0; x < area.width; ++x)
            if (!(a.At(area.x + x, area.y + y) == b.At(area.x + x, area.y + y)))
                return false;
        return true;
    };
    // The terminal is left showing what it showed, its prompt's line aside (below).
    const ScreenShot after = TakeShot(area);
    for (int y = 0; y < area.height - line; ++y)
        ASSERT_TRUE(shotsAlike(after, before, y))
            << "the capture left the text scrolled; row " << y << "; " << ScreenPicture();
    // The text's end, as less shows it.
    Click(area.CentreX(), area.y - 8); // its title bar: the keys go to it
    ASSERT_TRUE(WaitForStill(area));
    Keys({"G"});
    ASSERT_TRUE(WaitForStill(area));
    const ScreenShot atEnd = TakeShot(area);

    // less shows kRows - 1 lines above its prompt, and the wheel turns it until the last line is
    // at the bottom: every line is in the picture once.
    ASSERT_EQ(tall.width, area.width);
    ASSERT_EQ(tall.height, area.height + (kLines - (kRows - 1)) * line)
        << "the picture is not the whole text; " << shots[0];
    auto rowMatches = [&](const ScreenShot& shot, int shotY, int pictureY) {
        for (int x = 0; x < area.width; ++x)
            if (!(tall.At(x, pictureY) == shot.At(area.x + x, area.y + shotY)))
                return false;
        return true;
    };
    for (int y = 0; y < area.height / 2; ++y)
        ASSERT_TRUE(rowMatches(before, y, y)) << "row " << y << " is not the window as it stood";
    // The prompt's line shows the terminal's cursor, drawn otherwise once it lost the focus.
    for (int y = 0; y < area.height - line; ++y)
        ASSERT_TRUE(rowMatches(atEnd, y, tall.height - area.height + y))
            << "row " << y << " from the end is not the window at the text's end";
    fs::remove(shots[0]); // one that shows a failure stays for its reader
}

TEST_F(UsersRoad, ThePropertiesPaneShowsAPicturesFieldsAndRemovesItsIptc) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    const fs::path tagged = pictures / "tagged.jpg";
    MakePicture(tagged, "-size 64x48 xc:orange");
    RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-Make=RoadCam",
                    "-IPTC:Keywords=harbour", tagged.string()});
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    OpenListRow(0);
    // The picture selected: the preview shows it and the properties pane takes it.
    ASSERT_EQ(FocusListFirstRow().size(), 1u) << ScreenPicture();
    WaitForStill(m_window.area);

    // The Properties tab, the right half of the tab bar under the organizer, brings the pane in
    // front; the pane's own tabs lie in a bar just above, the IPTC tab the last of four.
    const int column = m_window.area.Right() - m_layout.rightBorder;
    Click(m_layout.rightBorder + column * 3 / 4, m_layout.columnBottom - 10);
    WaitForStill(m_window.area);
    const ScreenRect pane = m_layout.Organizer();
    const ScreenShot before = TakeShot(pane);
    // The pane's tabs: Database, File, EXIF and IPTC. The file tab's page, with the file's size
    // and times, as the file was before the pane wrote it.
    const int tabsY = m_layout.columnBottom - 34;
    Click(m_layout.rightBorder + column * 2 / 5, tabsY);
    WaitForStill(m_window.area);
    const ScreenShot fileBefore = TakeShot(pane);
    // The grid's group rows are dark bands across the pane.
    Click(m_layout.rightBorder + column * 3 / 4, tabsY);
    auto darkRows = [&](const ScreenShot& shot) {
        int dark = 0;
        for (int y = pane.y; y < pane.Bottom(); ++y)
            dark += shot.At(pane.x + 40, y).Grey() < 200;
        return dark;
    };
    ASSERT_TRUE(WaitForShot(pane, [&](const ScreenShot& shot) { return darkRows(shot) > 20; }))
        << "the IPTC tab shows no grid; " << ScreenPicture();
    EXPECT_NE(darkRows(before), darkRows(TakeShot(pane)));

    // Its context menu, by a right click on the grid: Remove These Fields from the File.
    Click(pane.CentreX(), pane.y + 60, 3);
    Wait(400);
    Keys({"r"});
    EXPECT_TRUE(WaitForShot(
        pane,
        [&](const ScreenShot&) {
            return RunToolChecked({tool::kExiftool, "-s3", "-Keywords", tagged.string()}).empty();
        }))
        << "the IPTC fields are still in the file; " << ScreenPicture();
    EXPECT_EQ(RunToolChecked({tool::kExiftool, "-s3", "-Make", tagged.string()}), "RoadCam\n");
    // The file page shows the smaller file the removal left.
    const ScreenShot grid = TakeShot(pane);
    Click(m_layout.rightBorder + column * 2 / 5, tabsY);
    EXPECT_TRUE(WaitForShot(
        pane,
        [&](const ScreenShot& shot) { return shot.rgb != grid.rgb && shot.rgb != fileBefore.rgb; }))
        << "the file page still shows the file as it was; " << ScreenPicture();
    // The page's Hidden box takes its Alt+H only while the focus is in the page: here the keys
    // still open the Help menu.
    ExpectAnswering("removing the IPTC fields");
}

TEST_F(UsersRoad, SearchAFolderByNameSeeTheHitsAndGoBackToTheEarlierSearch) {
    const fs::path trips = fs::path(Home()) / "Trips";
    MakePictures({{trips / "a.jpg", "-size 64x48 xc:red"},
                  {trips / "2019" / "b.JPG", "-size 64x48 xc:blue"},
                  {trips / "c.png", "-size 64x48 xc:lime"}});
    WriteWholeFile((trips / "notes.txt").string(), "notes");
    // Two logs that hold "note": one as a word of its own, one inside a longer word.
    WriteWholeFile((trips / "a.log").string(), "note taking");
    WriteWholeFile((trips / "b.log").string(), "notebook");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const ScreenRect centre = m_layout.Centre();
    SearchPaneRows rows;
    ASSERT_NO_FATAL_FAILURE(OpenSearchPane(&rows));
    // The wheel over the grid, whose rows all fit it, scrolls the pane (its Search button lies
    // below the window's edge); turned back, it shows the pane as it was.
    const ScreenShot unscrolled = TakeShot(rows.pane);
    Click(rows.TypeX(), rows.RowY(2), 5);
    EXPECT_TRUE(
        WaitForShot(rows.pane, [&](const ScreenShot& shot) { return shot.rgb != unscrolled.rgb; }))
        << "the wheel over the grid does not scroll the pane; " << ScreenPicture();
    Click(rows.TypeX(), rows.RowY(2), 4);
    EXPECT_TRUE(
        WaitForShot(rows.pane, [&](const ScreenShot& shot) { return shot.rgb == unscrolled.rgb; }))
        << "the pane did not scroll back; " << ScreenPicture();
    FirstSearch(rows, "*.jpg", trips.string());
    // The hits fill the file list: the two pictures, the sub-folder's too; the first is red.
    EXPECT_TRUE(ListShows(2)) << "the search's hits are not listed; " << ScreenPicture();
    FocusListFirstRow();
    EXPECT_TRUE(
        WaitForShot(Middle(centre),
                    [&](const ScreenShot& shot) { return Share(shot, Middle(centre), 'R') > 0.9; }))
        << "the first hit does not show in the preview; " << ScreenPicture();

    // Another search, for the notes: its one hit replaces them.
    TypeIntoRow(rows, 0, "*.txt");
    ClickSearch(rows);
    EXPECT_TRUE(ListShows(1)) << "the second search's hit is not listed; " << ScreenPicture();

    // Back in the list returns to the first search: its two pictures again.
    Keys({"alt+Left"});
    WaitForStill(m_window.area);
    EXPECT_TRUE(ListShows(2)) << "back does not return to the first search; " << ScreenPicture();

    // The logs' text searched for "note": whole words, on in a new pane, find the one log that
    // holds it as a word.
    TypeIntoRow(rows, 0, "*.log");
    TypeIntoRow(rows, 1, "note");
    ClickSearch(rows);
    EXPECT_TRUE(ListShows(1)) << "the whole word is not found alone; " << ScreenPicture();
    // Whole words turned off with the mouse: a click on its value starts the edit, a click on
    // the arrow at the row's end drops its list, which stays open, and a click on the choice
    // below the highlighted one (Yes) takes No.
    Click(rows.TypeX(), rows.RowY(3));
    WaitForStill(rows.pane);
    // The arrow: the first dark line, three pixels or more, from the row's right end.
    int arrowX = 0;
    const ScreenShot row = TakeShot(rows.pane);
    auto dark = [&](int x, int y) { return row.At(x, y).Grey() < 60; };
    for (int x = rows.pane.Right() - 1; x > rows.TypeX() && arrowX == 0; --x)
        for (int y = rows.RowY(3) - 3; y <= rows.RowY(3) + 3 && arrowX == 0; ++y)
            if (dark(x, y) && dark(x - 1, y) && dark(x - 2, y))
                arrowX = x - 3;
    ASSERT_NE(arrowX, 0) << "the row shows no arrow; " << ScreenPicture();
    Click(arrowX, rows.RowY(3));
    const ScreenRect around = {rows.pane.x, rows.RowY(3) - 3 * rows.rowHeight, rows.pane.width,
                               6 * rows.rowHeight};
    std::vector<Band> choice;
    ASSERT_TRUE(WaitForShot(around,
                            [&](const ScreenShot& shot) {
                                choice = HighlightedRows(shot, around);
                                return choice.size() == 1 && choice[0].height >= 10;
                            }))
        << "the arrow drops no list that stays open; " << ScreenPicture();
    WaitForStill(around);
    Click(rows.TypeX(), choice[0].Centre() + choice[0].height);
    WaitForStill(rows.pane);
    ClickSearch(rows);
    EXPECT_TRUE(ListShows(2)) << "whole words did not turn off; " << ScreenPicture();
    ExpectAnswering("the searches");
}

TEST_F(UsersRoad, BadInputGivesAMessageOrAFallbackAndNeverAHang) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    MakePictures({{pictures / "broken" / "a_red.png", "-size 64x48 xc:red"},
                  {pictures / "broken" / "c_blue.png", "-size 64x48 xc:blue"},
                  {pictures / "gone" / "inside.png", "-size 64x48 xc:blue"},
                  {pictures / "keep.jpg", "-size 64x48 xc:green"}});
    // A picture whose data ends after its first bytes.
    std::string png = FileBytes((pictures / "broken" / "a_red.png").string());
    WriteWholeFile((pictures / "broken" / "b_damaged.png").string(), png.substr(0, 40));
    fs::create_directory(fs::path(Home()) / "zero");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);

    // An empty folder, the second row of home, leaves the program idle once it is shown.
    OpenListRow(1);
    WaitForStill(m_window.area);
    const double busyBefore = m_program->ProcessorSeconds();
    Wait(2000);
    EXPECT_LT(m_program->ProcessorSeconds() - busyBefore, 0.4)
        << "the program kept a processor busy over an empty folder";
    Keys({"alt+Up"});
    WaitForStill(m_window.area);
    OpenListRow(0);

    // A slide show over a damaged picture passes it by.
    OpenListRow(0);
    Keys({"alt+v", "w", "p"});
    EXPECT_EQ(ColoursSeen(static_cast<int>(ScaledTestTime(12000)), 2), "RB");
    Keys({"Escape"});
    WaitForStill(m_window.area);
    ExpectAnswering("the show");
    Keys({"alt+Up"});
    WaitForStill(m_window.area);

    // A folder that goes while it is listed.
    OpenListRow(1);
    fs::remove_all(pictures / "gone");
    // The folder watcher speaks a second after a change.
    Wait(1300);
    WaitForStill(m_window.area);
    // A message may tell the user; whatever it is, it closes with Enter.
    if (VisibleProgramWindows() > 1)
        Keys({"Return"});
    ExpectAnswering("the listed folder went");

    // A file renamed under the preview.
    Keys({"alt+Up"});
    WaitForStill(m_window.area);
    std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u);
    Keys({"End"});
    WaitForStill(m_window.area);
    fs::rename(pictures / "keep.jpg", pictures / "kept.jpg");
    Wait(1300);
    WaitForStill(m_window.area);
    ExpectAnswering("the previewed file was renamed");

    // The picture's row, the second, clicked and renamed in place with F2: the colon, which no
    // name may hold, is refused as it is typed, and the file takes the rest of the name.
    Click(m_layout.ListRows().x + 30, ListRowY(first[0], 1));
    WaitForStill(m_window.area);
    Keys({"F2"});
    WaitForStill(m_window.area);
    Keys({"ctrl+a"});
    TypeText("ke:pt2.jpg");
    Keys({"Return"});
    EXPECT_TRUE(WaitForShot(
        m_window.area, [&](const ScreenShot&) { return fs::exists(pictures / "kept2.jpg"); },
        10000))
        << "the row was not renamed; " << ScreenPicture();
    EXPECT_FALSE(fs::exists(pictures / "ke:pt2.jpg"));
    EXPECT_FALSE(fs::exists(pictures / "kept.jpg"));
    ExpectAnswering("the rename");

    // The renamed picture stays previewed under its new name: the full-screen view opens and
    // closes over it, and the Properties pane's File page (the right half of the tab bar under
    // the organizer, then the page's second tab) shows what a fresh click on the row shows.
    Keys({"alt+v", "w", "p"});
    WaitForStill(m_window.area);
    Keys({"Escape"});
    WaitForStill(m_window.area);
    ExpectAnswering("the full-screen view over the renamed picture");
    const ScreenRect facts = ShowPropertiesFilePage();
    const ScreenShot afterRename = TakeShot(facts);
    Click(m_layout.ListRows().x + 30, ListRowY(first[0], 0));
    WaitForStill(m_window.area);
    Click(m_layout.ListRows().x + 30, ListRowY(first[0], 1));
    WaitForStill(m_window.area);
    EXPECT_EQ(afterRename.rgb, TakeShot(facts).rgb)
        << "the Properties pane kept the old name; " << ScreenPicture();

    // A folder of folders of small files copied through Browse > Copy To Folder: the copy holds
    // the same files, and each folder keeps its times.
    const fs::path album = pictures / "album";
    for (const char* day : {"day1", "day2"}) {
        fs::create_directories(album / day);
        for (int i = 0; i < 20; ++i)
            WriteWholeFile((album / day / ("f" + std::to_string(i) + ".dat")).string(),
                           std::string(1000 + 37 * i, static_cast<char>('a' + i)));
    }
    Wait(1300); // the folder watcher adds the new folder at the end of the list
    WaitForStill(m_window.area);
    ASSERT_EQ(FocusListFirstRow().size(), 1u);
    Keys({"End"});
    WaitForStill(m_window.area);
    Keys({"alt+b", "y"});
    ASSERT_TRUE(WaitForWindow("Choose a folder:", 8000).has_value()) << ScreenPicture();
    TypeText((pictures / "broken").string());
    Keys({"Return"});
    const fs::path copy = pictures / "broken" / "album";
    auto copied = [&] {
        std::error_code error;
        return RunProgram({"diff", "-r", album.string(), copy.string()}).status == 0 &&
               fs::last_write_time(album / "day1", error) ==
                   fs::last_write_time(copy / "day1", error) &&
               fs::last_write_time(album / "day2", error) ==
                   fs::last_write_time(copy / "day2", error);
    };
    EXPECT_TRUE(WaitForShot(m_window.area, [&](const ScreenShot&) { return copied(); }))
        << "Copy To Folder made no whole copy; " << ScreenPicture();
    EXPECT_TRUE(m_program->Running());
}

TEST_F(UsersRoad, AFolderLeftForAnArchiveStaysWatchedFollowedAndComesBackOnAClick) {
    const fs::path pictures = MakeBrowsingPictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    OrganizerItems organizerItems;
    ASSERT_NO_FATAL_FAILURE(FindOrganizerItems(&organizerItems));
    // Pictures: the show folder, the target folder, the archive, the photo. The tree follows the
    // list into Pictures.
    std::vector<Band> first;
    ASSERT_NO_FATAL_FAILURE(OpenPictures(&first));
    const ScreenRect rows = m_layout.ListRows();
    const ScreenRect tree = m_layout.TreeItems();
    const std::vector<Band> picturesItem = HighlightedRows(TakeShot(tree), tree);
    ASSERT_EQ(picturesItem.size(), 1u) << "the tree does not show Pictures; " << ScreenPicture();

    // Into the archive and up again: the archive's row is the chosen one, as the user left it.
    OpenListRow(2);
    Keys({"alt+Up"});
    std::vector<Band> chosen;
    EXPECT_TRUE(WaitForShot(rows,
                            [&](const ScreenShot& shot) {
                                chosen = HighlightedRows(shot, rows);
                                return chosen.size() == 1 &&
                                       std::abs(chosen[0].Centre() - ListRowY(first[0], 2)) <
                                           first[0].height / 2;
                            }))
        << "Up out of the archive does not choose the archive's row (" << chosen.size()
        << " rows chosen, the first at " << (chosen.empty() ? 0 : chosen[0].Centre()) << " for "
        << ListRowY(first[0], 2) << "); " << ScreenPicture();

    // A picture another program puts into the folder shows up in the list: the folder is
    // watched again.
    MakePicture(pictures / "added.png", "-size 16x16 xc:white");
    EXPECT_TRUE(WaitForShot(
        m_window.area, [&](const ScreenShot&) { return ListRowCount() == 5; }, 10000))
        << "the folder left for the archive is no longer watched; " << ScreenPicture();

    // The tree follows the list again: the show folder opened from the list is the tree's
    // selection, the item below Pictures.
    OpenListRow(0);
    std::vector<Band> showItem;
    EXPECT_TRUE(WaitForShot(tree,
                            [&](const ScreenShot& shot) {
                                showItem = HighlightedRows(shot, tree);
                                return showItem.size() == 1 &&
                                       showItem[0].top > picturesItem[0].top;
                            }))
        << "the tree does not follow the list after the archive; " << ScreenPicture();
    ASSERT_EQ(showItem.size(), 1u);
    ASSERT_TRUE(ListShowsText(true)) << ScreenPicture();

    // An organizer category shows its files (none), and a click on the folder's item, the
    // tree's selection all along, shows the folder again; so does a click on it after Back.
    Click(organizerItems.X(), organizerItems.CategoryY(0));
    EXPECT_TRUE(ListShowsText(false)) << "the category shows files; " << ScreenPicture();
    Click(tree.x + tree.width / 2, showItem[0].Centre());
    EXPECT_TRUE(ListShowsText(true))
        << "a click on the tree's selected folder does not show it; " << ScreenPicture();
    Keys({"alt+Left"});
    EXPECT_TRUE(ListShowsText(false))
        << "Back does not return to the category; " << ScreenPicture();
    Click(tree.x + tree.width / 2, showItem[0].Centre());
    EXPECT_TRUE(ListShowsText(true))
        << "a click on the tree's selected folder after Back does not show it; " << ScreenPicture();

    // The same in the organizer: the red picture rated 3 from the list; the view of 3 stars,
    // then of 1 star (empty), Back to 3 stars, and a click on the 1-star item, still the
    // organizer's selection, shows its view again.
    ASSERT_EQ(FocusListFirstRow().size(), 1u);
    Keys({"alt+b", "r", "3"}); // Browse > Rating > 3 Stars: no key of its own
    WaitForStill(m_window.area);
    EXPECT_EQ(CatalogQuery(Catalog(), "SELECT name, rating FROM qzFileTable WHERE rating = 3"),
              "a_red.png|3\n");
    Click(organizerItems.X(), organizerItems.RatingY(2));
    EXPECT_TRUE(ListShowsText(true)) << "the 3-star view is empty; " << ScreenPicture();
    Click(organizerItems.X(), organizerItems.RatingY(0));
    EXPECT_TRUE(ListShowsText(false)) << "the 1-star view shows files; " << ScreenPicture();
    Keys({"alt+Left"});
    EXPECT_TRUE(ListShowsText(true)) << "Back does not return to 3 stars; " << ScreenPicture();
    Click(organizerItems.X(), organizerItems.RatingY(0));
    EXPECT_TRUE(ListShowsText(false))
        << "a click on the organizer's selected item after Back does not show it; "
        << ScreenPicture();
    ExpectAnswering("the clicks on the selected items");
}

TEST_F(UsersRoad, AnUnreadableFolderSaysSoAndDropsLeaveNoHighlightNorOpenAnything) {
    const fs::path pictures = fs::path(Home()) / "Pictures";
    MakePictures({{pictures / "a_folder" / "inside.png", "-size 16x16 xc:red"},
                  {pictures / "c_locked" / "kept.png", "-size 16x16 xc:blue"},
                  {pictures / "photo.jpg", "-size 320x240 xc:magenta"}});
    fs::create_directories(pictures / "b_target");
    fs::permissions(pictures / "c_locked", fs::perms::none);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // Pictures: a folder, the target folder, the locked folder, the photo.
    std::vector<Band> first;
    ASSERT_NO_FATAL_FAILURE(OpenPictures(&first));
    const ScreenRect rows = m_layout.ListRows();
    const ScreenRect tree = m_layout.TreeItems();

    // The folder that cannot be read lists nothing, and says why where its rows would be.
    OpenListRow(2);
    EXPECT_TRUE(ListShowsMessage())
        << "the unreadable folder shows an empty list without a word; " << ScreenPicture();
    Keys({"alt+Up"});
    WaitForStill(m_window.area);

    // The first folder dragged onto the target folder's row moves into it; the target's row
    // moves up in its place and is not left highlighted.
    Drag(rows.x + 50, ListRowY(first[0], 0), rows.x + 50, ListRowY(first[0], 1));
    EXPECT_TRUE(WaitForShot(m_window.area,
                            [&](const ScreenShot&) {
                                return fs::exists(pictures / "b_target" / "a_folder" /
                                                  "inside.png");
                            }))
        << "the folder was not moved; " << ScreenPicture();
    EXPECT_TRUE(WaitForShot(
        rows, [&](const ScreenShot& shot) { return HighlightedRows(shot, rows).empty(); }))
        << "a row stays highlighted after the drop; " << ScreenPicture();

    // The photo (now the third row) dragged onto the home folder in the tree: the tree takes
    // no drop, so nothing happens: the photo stays, and the window (its menus and tool bar
    // included) stays as it was, in browse mode.
    Click(rows.x + 50, ListRowY(first[0], 2));
    WaitForStill(m_window.area);
    const std::vector<Band> picturesItem = HighlightedRows(TakeShot(tree), tree);
    ASSERT_EQ(picturesItem.size(), 1u) << ScreenPicture();
    const ScreenRect bars = {m_window.area.x, m_window.area.y, m_window.area.width,
                             m_layout.columnTop - m_window.area.y};
    const ScreenShot before = TakeShot(bars);
    Drag(rows.x + 50, ListRowY(first[0], 2), tree.x + 50,
         picturesItem[0].Centre() - picturesItem[0].height);
    WaitForStill(m_window.area);
    EXPECT_TRUE(fs::exists(pictures / "photo.jpg"));
    EXPECT_EQ(VisibleProgramWindows(), 1) << ScreenPicture();
    EXPECT_EQ(TakeShot(bars).rgb, before.rgb)
        << "the drop on the tree changed the window; " << ScreenPicture();
    ExpectAnswering("the drops");
    // The test's folders go with it.
    fs::permissions(pictures / "c_locked", fs::perms::owner_all);
}

TEST_F(UsersRoad, SearchHitsOfOneNameShowTheirFoldersInTheProperties) {
    const fs::path trips = fs::path(Home()) / "Trips";
    // The same picture in two folders: the hits differ only by their folders.
    MakePictures({{trips / "alps" / "same.png", "-size 40x30 xc:yellow"},
                  {trips / "coast" / "same.png", "-size 40x30 xc:yellow"}});
    ASSERT_NO_FATAL_FAILURE(StartProgram());

    SearchPaneRows rows;
    ASSERT_NO_FATAL_FAILURE(OpenSearchPane(&rows));
    FirstSearch(rows, "same.png", trips.string());
    ASSERT_TRUE(ListShows(2)) << "the search's hits are not listed; " << ScreenPicture();

    // The Properties pane's File page: its first lines for each hit.
    const std::vector<Band> first = FocusListFirstRow();
    ASSERT_EQ(first.size(), 1u);
    const ScreenRect facts = ShowPropertiesFilePage();
    ASSERT_GT(DarkPixels(TakeShot(facts), facts), 200) << "no file page; " << ScreenPicture();
    const ScreenShot firstHit = TakeShot(facts);
    Click(m_layout.ListRows().x + 40, ListRowY(first[0], 1));
    WaitForStill(m_window.area);
    const ScreenShot secondHit = TakeShot(facts);
    EXPECT_NE(firstHit.rgb, secondHit.rgb)
        << "the two hits of one name show the same folder; " << ScreenPicture();
}

// The session's end (SIGTERM, what a log-out sends) while dialogs are open over the window: they
// end as if cancelled, innermost first, and the program ends as if its window were closed, with
// nothing freed that the code below the dialogs still used.
TEST_F(UsersRoad, TheSessionsEndUnderOpenDialogsEndsTheProgramCleanly) {
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"File > Open",
         [&] {
             Keys({"ctrl+o"});
             ASSERT_TRUE(WaitForWindow("Open").has_value()) << ScreenPicture();
         }},
        {"a message over File > Open",
         [&] {
             Keys({"ctrl+o"});
             ASSERT_TRUE(WaitForWindow("Open").has_value()) << ScreenPicture();
             const int windows = VisibleProgramWindows();
             TypeText("/no/such/folder/picture.png");
             Keys({"Return"});
             ASSERT_TRUE(WaitForShot(
                 m_window.area,
                 [&](const ScreenShot&) { return VisibleProgramWindows() == windows + 1; }))
                 << "no message; " << ScreenPicture();
         }},
        {"a category's properties from the organizer's menu",
         [&] {
             OrganizerItems items;
             ASSERT_NO_FATAL_FAILURE(FindOrganizerItems(&items));
             Click(items.X(), items.CategoryY(0), 3);
             Wait(400);
             Keys({"i"});
             ASSERT_TRUE(WaitForWindow("Category Properties").has_value()) << ScreenPicture();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(c.open());
        EXPECT_EQ(m_program->Terminate(60000), 0) << m_program->Log();
        EXPECT_EQ(m_program->Log().find("Sanitizer"), std::string::npos) << m_program->Log();
        EXPECT_EQ(m_program->Log().find("runtime error"), std::string::npos) << m_program->Log();
    }
}

} // namespace road_test
} // namespace
