// The document's clipboard, colour-depth, palette and wallpaper commands in the running program:
// the picture on the clipboard, conversions through their dialogs, and the desktop's wallpaper
// through GNOME's settings (a key file of the test's own) or stand-ins for Plasma's and XFCE's
// tools.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "app/Settings.h"
#include "app/Wallpaper.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/framework/WinUser.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinOleMime.h"
#include "platform/win32/WinRegistry.h"
#include "processing/ImageToDib.h"
#include "resources/ResourceIds.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {
namespace clipboard_commands_test {

// Puts a packed DIB on the clipboard as a program does.
void PutDib(const std::string& dib) {
    // A failed ASSERT leaves just this helper, so the calling test runs on with whatever the
    // clipboard then holds.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // The clipboard takes a movable block, whose handle must be locked to get at its bytes. Once
    // SetClipboardData succeeds the block belongs to the clipboard, which is why it is not freed
    // here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
    std::memcpy(GlobalLock(block), dib.data(), dib.size());
    GlobalUnlock(block);
    EXPECT_NE(SetClipboardData(CF_DIB, block), nullptr);
    EXPECT_TRUE(CloseClipboard());
}

// Goes through ImageToDib and a string copy, because PutDib allocates a block of its own. The
// image stays the caller's.
void PutImage(CRasterImage* image) {
    HGLOBAL dib = nullptr;
    ASSERT_EQ(ImageToDib(&dib, image, nullptr), 0u);
    // The bytes must be copied while the block is locked and before it is freed. The length is
    // what GlobalSize reports for the block.
    std::string bytes(static_cast<const char*>(GlobalLock(dib)), GlobalSize(dib));
    GlobalUnlock(dib);
    GlobalFree(dib);
    PutDib(bytes);
}

// The picture on the clipboard as a new image, or null.
ImagePtr ClipboardImage() {
    if (!OpenClipboard(nullptr))
        return nullptr;
    ImagePtr image(CreateRasterImage(0));
    // The handle still belongs to the clipboard: it is read before CloseClipboard and never freed
    // here.
    HANDLE data = GetClipboardData(CF_DIB);
    // DibToImage returns 0 on success. With no DIB on the clipboard the null check comes first and
    // the conversion is not tried.
    const bool read = data != nullptr && DibToImage(image.get(), data, nullptr) == 0;
    CloseClipboard();
    return read ? std::move(image) : nullptr;
}

// Fixture for tests that need an open picture in edit mode and an empty clipboard. WallpaperTest
// builds on it and prepares its environment before this SetUp runs.
class ClipboardCommandsTest : public ProgramFixture {
protected:
    // The base SetUp must come first, since Open and Frame need the running program.
    void SetUp() override {
        ProgramFixture::SetUp();
        // The document's commands reach it in edit mode, which an opened picture brings.
        m_opened = UniqueTestPath(".png");
        ASSERT_TRUE(WritePattern(m_opened, 8, 8));
        ASSERT_TRUE(Open(m_opened));
        ASSERT_EQ(Frame()->GetViewMode(), FRAME_MODE_EDIT);
        // Each test starts with an empty clipboard.
        ASSERT_TRUE(OpenClipboard(nullptr));
        // Emptying works only between OpenClipboard and CloseClipboard. Leaving it open would make
        // a later OpenClipboard in the test or the program fail.
        EmptyClipboard();
        CloseClipboard();
    }
    // Reads a command's state from the menu bar. An id the menu does not have fails the test and
    // returns false, so a check for a greyed command cannot pass on a missing item.
    bool Enabled(UINT id, BOOL* checked = nullptr) {
        BOOL enabled = FALSE, check = FALSE;
        EXPECT_TRUE(Frame()->MenuBar().GetItemState(id, &enabled, &check)) << id;
        if (checked != nullptr)
            *checked = check;
        return enabled != FALSE;
    }
    // Path of the picture SetUp opened, and the document's path name until a test replaces the
    // picture.
    std::string m_opened;
};

TEST_F(ClipboardCommandsTest, CopyTakesTheSelectionAndPasteAsNewMakesAnUntitledModifiedImage) {
    const std::string file = UniqueTestPath(".png");
    MagickBatch magick;
    magick.WritePattern(file, 37, 23);
    // Pixels queues a job and returns its index; the result can be fetched by that index only
    // after Run. The crop 10x7+5+3 is width, height, then offset, the same area as the selection
    // {5, 3, 10, 7} below.
    const size_t cropped = magick.Pixels(file, "rgb", "-crop 10x7+5+3");
    ASSERT_TRUE(magick.Run());
    ASSERT_TRUE(Open(file));
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE_NEW)) << "nothing on the clipboard yet";
    Doc()->GetImage()->SetSelection(ImageSelection{5, 3, 10, 7});
    Command(ID_EDIT_COPY);
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    // Taken as a separate image, so it still holds the copied pixels after the document's picture
    // is inverted and replaced.
    ImagePtr copied = ClipboardImage();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->width, 10);
    EXPECT_EQ(copied->rowCount, 7);
    EXPECT_EQ(ImagePixels(copied.get()), magick.Pixels(cropped));

    // Inverting makes the document differ from the clipboard. If the paste did nothing, the pixel
    // comparison below would fail.
    Command(ID_ADJUST_INVERT);
    ASSERT_EQ(Doc()->m_undoStack.size(), 1u);
    // The inverted picture is modified: the paste asks first, and No pastes without saving.
    Script().ExpectMessageBox(IDNO);
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE_NEW));
    Command(ID_EDIT_PASTE_NEW);
    // The image pointer is fetched again after the command, as the paste has replaced the
    // document's image.
    CRasterImage* pasted = Doc()->GetImage();
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(ImagePixels(pasted), ImagePixels(copied.get()));
    EXPECT_TRUE(Doc()->IsModified());
    EXPECT_TRUE(Doc()->GetPathName().empty());
    // The undo step of the inverted picture must not carry over to the pasted one.
    EXPECT_TRUE(Doc()->m_undoStack.empty());
    EXPECT_NE(StatusText().find("(*)"), std::string::npos);
    // Without a name Save asks for one.
    Script().Expect(MODAL_FILE_DIALOG,
                    [](ModalRun& run) { static_cast<CFileDialog*>(run.window)->PressCancel(); });
    Command(ID_FILE_SAVE);
}

TEST_F(ClipboardCommandsTest, AThirtyTwoBitDibPastesAsANewImageWithoutADocumentImage) {
    ImagePtr picture(MakePatternImage(PictureKind::RgbAlpha, 9, 5));
    // The clipboard is filled before the document is closed, so the paste can draw on nothing but
    // the clipboard.
    PutImage(picture.get());
    Command(ID_FILE_CLOSE);
    ASSERT_EQ(Doc()->GetImage(), nullptr);
    EXPECT_TRUE(Enabled(ID_EDIT_PASTE_NEW)) << "works without an image";
    Command(ID_EDIT_PASTE_NEW);
    ASSERT_NE(Doc()->GetImage(), nullptr);
    EXPECT_EQ(ImagePixels(Doc()->GetImage()), ImagePixels(picture.get()));
    EXPECT_TRUE(Doc()->IsModified());
}

TEST_F(ClipboardCommandsTest, ADibWhoseSizesDoNotFitIsRefusedAndReported) {
    const std::string& file = m_opened;
    // A 40-byte header claiming 1000 x 1000 at 24 bits, with 16 bytes of rows.
    std::string dib(40 + 16, '\0');
    // Three 32-bit values fill bytes 0 to 11: header size, width and height. Planes and bit count
    // follow as 16-bit values at 12 and 14, and the rest stays zero. Rows of 1000 x 3 = 3000 bytes
    // would need 3,000,000 bytes, against the 16 present.
    const int32_t header[] = {40, 1000, 1000};
    std::memcpy(dib.data(), header, sizeof header);
    const uint16_t planes = 1, bits = 24;
    std::memcpy(dib.data() + 12, &planes, 2);
    std::memcpy(dib.data() + 14, &bits, 2);
    PutDib(dib);
    const std::string before = ImagePixels(Doc()->GetImage());
    Script().ExpectMessageBox(IDOK);
    Command(ID_EDIT_PASTE_NEW);
    // One message in total: the refusal is reported once, and the picture and its path stay as
    // they were.
    EXPECT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(ImagePixels(Doc()->GetImage()), before);
    EXPECT_EQ(Doc()->GetPathName(), file);
}

TEST_F(ClipboardCommandsTest, EnablingRulesOfTheClipboardDepthAndPaletteCommands) {
    ImagePtr picture(MakePatternImage(PictureKind::Rgb, 4, 4));
    // The clipboard holds the same RGB picture for the whole table, so the paste rows differ only
    // by the kind of the document's image.
    PutImage(picture.get());
    struct Case {
        PictureKind kind;
        UINT command;
        bool enabled;
        int checked; // -1: not looked at
    };
    const Case cases[] = {
        {PictureKind::Palette, ID_EDIT_PALETTE, true, -1},
        {PictureKind::Rgb, ID_EDIT_PALETTE, false, -1},
        {PictureKind::Grey, ID_DEPTH_GREY, true, 1},
        {PictureKind::Grey, ID_DEPTH_RGB, true, 0},
        {PictureKind::Bilevel, ID_DEPTH_BILEVEL, true, 1},
        {PictureKind::Palette, ID_DEPTH_PALETTE, true, 1},
        {PictureKind::Rgb, ID_EDIT_COPY, true, -1},
        {PictureKind::Bilevel, ID_EDIT_COPY, true, -1},
        {PictureKind::Palette, ID_EDIT_PASTE, false, -1},
        {PictureKind::Bilevel, ID_EDIT_PASTE, false, -1},
        {PictureKind::Grey, ID_EDIT_PASTE, true, -1},
        {PictureKind::Palette, ID_EDIT_PASTE_NEW, true, -1},
        {PictureKind::Bilevel, ID_IMAGE_BORDER, true, -1},
    };
    for (const Case& c : cases) {
        // SetImage returns 1 on success and takes over the image passed to it, so nothing is
        // deleted here. The new picture replaces that of the row before.
        ASSERT_EQ(Doc()->SetImage(MakePatternImage(c.kind, 20, 10), FALSE, nullptr), 1);
        BOOL checked = FALSE;
        EXPECT_EQ(Enabled(c.command, &checked), c.enabled)
            << static_cast<int>(c.kind) << " command " << c.command;
        if (c.checked >= 0) {
            // Compared as truth values, as a BOOL may be any nonzero number. Rows with -1 skip
            // this check.
            EXPECT_EQ(checked != FALSE, c.checked == 1)
                << static_cast<int>(c.kind) << " command " << c.command;
        }
    }
}

TEST_F(ClipboardCommandsTest, EmptyClipboardAsksAndWorksInBrowseModeToo) {
    ImagePtr picture(MakePatternImage(PictureKind::Rgb, 4, 4));
    PutImage(picture.get());
    // The picture goes on the clipboard first, so the command has something to empty once browse
    // mode is on.
    Frame()->SetBrowseMode(TRUE);
    ASSERT_TRUE(Enabled(ID_EDIT_EMPTY_CLIPBOARD));
    Script().ExpectMessageBox(IDNO);
    Frame()->SendMessage(WM_COMMAND, ID_EDIT_EMPTY_CLIPBOARD, 0);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB)) << "No keeps it";
    Script().ExpectMessageBox(IDYES);
    Frame()->SendMessage(WM_COMMAND, ID_EDIT_EMPTY_CLIPBOARD, 0);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    // With the clipboard empty the command greys itself.
    EXPECT_FALSE(Enabled(ID_EDIT_EMPTY_CLIPBOARD));
}

TEST_F(ClipboardCommandsTest, PaletteConversionOfGreyAsksNothingAndOfAlphaFlattensOntoWhite) {
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Grey, 20, 10), FALSE, nullptr), 1);
    // No dialog is scripted for this conversion, unlike the one with alpha further down.
    Command(ID_DEPTH_PALETTE);
    EXPECT_EQ(Doc()->GetImage()->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(Doc()->m_undoStack.size(), 1u);

    // Half transparent, half opaque red: the palette holds white and red, exactly.
    ImagePtr picture(CreateRasterImage(0));
    // The format and the alpha flag are set before Create, which lays out the rows by them: four
    // bytes a pixel here.
    picture->pixelFormat = PIXEL_RGB;
    picture->hasAlpha = 1;
    ASSERT_TRUE(picture->Create(8, 2));
    uint8_t* bits = picture->LockBits();
    // Rows are stepped by rowBytes rather than by width x 4, because a row may be padded.
    const int64_t rowBytes = picture->rowBytes;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            // The bytes are blue, green, red, alpha. Columns 0 to 3 get red with alpha 0, which
            // must turn white when flattened; columns 4 to 7 get red with alpha 255, which must
            // stay red.
            uint8_t* pixel = bits + y * rowBytes + x * 4;
            pixel[0] = 0, pixel[1] = 0, pixel[2] = 255, pixel[3] = x < 4 ? 0 : 255;
        }
    ASSERT_TRUE(picture->UnlockBits());
    // release hands the image to the document. The ImagePtr is empty afterwards and must not be
    // used again.
    ASSERT_EQ(Doc()->SetImage(picture.release(), FALSE, nullptr), 1);
    Script().ExpectDialog(178, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    Command(ID_DEPTH_PALETTE);
    CRasterImage* result = Doc()->GetImage();
    ASSERT_EQ(result->pixelFormat, PIXEL_PALETTE);
    // The palette's cells are 6 bits a channel wide: the colours come out within a step.
    const std::string pixels = ImagePixels(result);
    // The palette image is read out as three bytes a pixel, 2 x 8 x 3 = 48. The loop below relies
    // on this length for its i + 2.
    ASSERT_EQ(pixels.size(), 2u * 8 * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        // i / 3 is the pixel's number and its remainder by 8 the column. For i = 36 that is pixel
        // 12, column 4 of the second row: opaque.
        const bool transparent = (i / 3) % 8 < 4;
        const auto r = static_cast<uint8_t>(pixels[i]), g = static_cast<uint8_t>(pixels[i + 1]),
                   b = static_cast<uint8_t>(pixels[i + 2]);
        // White and red both have full red, so green and blue tell them apart. A 6-bit channel has
        // steps of 256 / 64 = 4, which the margin of 5 covers.
        EXPECT_GE(r, 250) << i / 3;
        EXPECT_EQ(g >= 250 && b >= 250, transparent) << i / 3;
        EXPECT_EQ(g <= 5 && b <= 5, !transparent) << i / 3;
    }
}

TEST_F(ClipboardCommandsTest, BilevelThroughItsDialogAndAnUnchangedPaletteAddsNoStep) {
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 20, 10), FALSE, nullptr), 1);
    // Cancelling must leave the picture in RGB, so the second run below starts from the same
    // picture.
    Script().ExpectDialog(173, [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    Command(ID_DEPTH_BILEVEL);
    EXPECT_EQ(Doc()->GetImage()->pixelFormat, PIXEL_RGB);
    Script().ExpectDialog(173, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    Command(ID_DEPTH_BILEVEL);
    EXPECT_EQ(Doc()->GetImage()->pixelFormat, PIXEL_BILEVEL);
    BOOL checked = FALSE;
    EXPECT_TRUE(Enabled(ID_DEPTH_BILEVEL, &checked));
    EXPECT_TRUE(checked);

    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Palette, 20, 10), FALSE, nullptr), 1);
    // Counted after SetImage, so the comparison sees only what the palette command adds.
    const size_t steps = Doc()->m_undoStack.size();
    Script().ExpectDialog(176, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    Command(ID_EDIT_PALETTE);
    EXPECT_EQ(Doc()->m_undoStack.size(), steps);
}

// ---------------------------------------------------------------------------------------------
// The wallpaper

std::string Gsettings(const char* key) {
    // gsettings prints a string value with its single quotes, so callers compare with text such as
    // 'centered' including the quotes. Only the trailing newlines are taken off.
    ToolRun run = RunProgram({"gsettings", "get", "org.gnome.desktop.background", key});
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    while (!run.out.empty() && run.out.back() == '\n')
        run.out.pop_back();
    return run.out;
}

// The value is passed as gsettings parses it, so a string must bring its own single quotes. A
// failure ends this helper but not the test that called it.
void SetGsettings(const char* key, const std::string& value) {
    ToolRun run = RunProgram({"gsettings", "set", "org.gnome.desktop.background", key, value});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
}

class WallpaperTest : public ClipboardCommandsTest {
protected:
    // The environment is set before the base SetUp, so the program and the tools it starts see it
    // from the beginning.
    void SetUp() override {
        // The wallpaper file and GNOME's settings in the test's own folders.
        m_data = UniqueTestPath("-data");
        std::filesystem::create_directories(m_data);
        ::setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        // Kept so that StandInFolder can put a folder in front of it and TearDown can put it back.
        m_path = std::getenv("PATH");
        ClipboardCommandsTest::SetUp();
        // Where the program is expected to write the wallpaper, below the data folder set above.
        m_wallpaper = m_data + "/Tessaro/Orvalix/orvalix.bmp";
    }
    void TearDown() override {
        ClipboardCommandsTest::TearDown();
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::setenv("PATH", m_path.c_str(), 1);
    }
    // "Wallpaper" and "WallpaperStyle" of the program's settings, as "path|style".
    std::string SavedPrevious() {
        char keyPath[256];
        SettingsKeyPath(&m_app->m_settings, keyPath, sizeof keyPath);
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "none";
        // Zero-filled, and the size passed is one less than the buffer, so the path ends in a null
        // even if the stored value has none.
        char path[1024] = {};
        DWORD type = 0, size = sizeof path - 1, style = 99, styleSize = sizeof style;
        const bool read = RegQueryValueEx(key, "Wallpaper", nullptr, &type,
                                          reinterpret_cast<BYTE*>(path), &size) == ERROR_SUCCESS;
        // A style that cannot be read shows as 99.
        (void)RegQueryValueEx(key, "WallpaperStyle", nullptr, &type,
                              reinterpret_cast<BYTE*>(&style), &styleSize);
        RegCloseKey(key);
        return read ? std::string(path) + "|" + std::to_string(style) : "none";
    }
    // A folder first on PATH holding stand-in tools.
    std::string StandInFolder() {
        const std::string folder = UniqueTestPath("-bin");
        std::filesystem::create_directories(folder);
        ::setenv("PATH", (folder + ":" + m_path).c_str(), 1);
        return folder;
    }
    // The test's data folder, the wallpaper file expected in it, and PATH as it was before the
    // test.
    std::string m_data, m_wallpaper, m_path;
};

void WriteScript(const std::string& path, const std::string& body) {
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is made executable and run. An existing script is overwritten.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// A file that cannot be opened gives an empty string, so callers that need the file must check for
// that.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(WallpaperTest, SetTwiceKeepsTheFirstPreviousAndRestoreSwapsBack) {
    // The space in the name tests the way from a file URI back to a plain path: SavedPrevious must
    // give the name with its space.
    const std::string earlier = UniqueTestPath(" earlier.png");
    // The picture with alpha, and the same pattern in a file for ImageMagick.
    const std::string file = UniqueTestPath(".png");
    MagickBatch magick;
    magick.WritePattern(earlier, 4, 4);
    magick.WritePattern(file, 12, 9, true);
    const size_t flattened = magick.Pixels(file, "rgb", "-background white -flatten");
    ASSERT_TRUE(magick.Run());
    SetGsettings("picture-uri", "'" + FileUriFromPath(earlier.c_str()) + "'");
    SetGsettings("picture-options", "'wallpaper'");
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::RgbAlpha, 12, 9), FALSE, nullptr), 1);
    ASSERT_TRUE(Enabled(ID_WALLPAPER_STRETCH));

    Command(ID_WALLPAPER_STRETCH);
    const std::string ours = "'" + FileUriFromPath(m_wallpaper.c_str()) + "'";
    EXPECT_EQ(Gsettings("picture-uri"), ours);
    EXPECT_EQ(Gsettings("picture-uri-dark"), ours);
    EXPECT_EQ(Gsettings("picture-options"), "'stretched'");
    // The saved style 1 stands for GNOME's 'wallpaper', the option that the tile command sets. The
    // 0 further down stands for 'centered'.
    EXPECT_EQ(SavedPrevious(), earlier + "|1");
    // The alpha picture is written flattened onto white (rounded its own way: within 1).
    const std::string written = MagickPixels(m_wallpaper, "rgb");
    const std::string white = magick.Pixels(flattened);
    ASSERT_EQ(written.size(), white.size());
    // 12 x 9 pixels of three bytes, 324 in all. Two empty results would pass the comparison of
    // sizes above, but not this one.
    ASSERT_EQ(written.size(), 12u * 9 * 3);
    // The casts to uint8_t matter where char is signed: 127 and 128 would otherwise come out 255
    // apart instead of 1.
    for (size_t i = 0; i < written.size(); ++i)
        ASSERT_LE(std::abs(static_cast<uint8_t>(written[i]) - static_cast<uint8_t>(white[i])), 1)
            << "byte " << i;

    // Setting it again keeps the picture from before the first time.
    Command(ID_WALLPAPER_CENTER);
    EXPECT_EQ(Gsettings("picture-options"), "'centered'");
    EXPECT_EQ(SavedPrevious(), earlier + "|1");

    Command(ID_WALLPAPER_RESTORE);
    EXPECT_EQ(Gsettings("picture-uri"), "'" + FileUriFromPath(earlier.c_str()) + "'");
    EXPECT_EQ(Gsettings("picture-options"), "'wallpaper'");
    // Restoring saves what it replaces, here the program's own file shown centred, so a second
    // restore brings that back.
    EXPECT_EQ(SavedPrevious(), m_wallpaper + "|0");
    Command(ID_WALLPAPER_RESTORE);
    EXPECT_EQ(Gsettings("picture-uri"), ours);
    EXPECT_EQ(Gsettings("picture-options"), "'centered'");
}

TEST_F(WallpaperTest, APreviousPictureThatIsGoneIsRestoredAsNone) {
    const std::string earlier = UniqueTestPath(".png");
    ASSERT_TRUE(WritePattern(earlier, 4, 4));
    SetGsettings("picture-uri", "'" + FileUriFromPath(earlier.c_str()) + "'");
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 6, 6), FALSE, nullptr), 1);
    Command(ID_WALLPAPER_TILE);
    EXPECT_EQ(Gsettings("picture-options"), "'wallpaper'");
    // The picture goes only after the tile command has saved it as the previous one, so the
    // restore finds a path with no file behind it.
    std::filesystem::remove(earlier);
    Command(ID_WALLPAPER_RESTORE);
    EXPECT_EQ(Gsettings("picture-uri"), "''");
}

TEST_F(WallpaperTest, AWallpaperThatCannotBeWrittenLeavesFileAndDesktopAlone) {
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 6, 6), FALSE, nullptr), 1);
    Command(ID_WALLPAPER_CENTER);
    // The bytes of a wallpaper written successfully. The check that they are not empty matters,
    // because ReadAll gives the same empty string for a missing file.
    const std::string written = ReadAll(m_wallpaper);
    ASSERT_FALSE(written.empty());
    // A URI the program never sets, so any change it makes to the desktop afterwards shows.
    SetGsettings("picture-uri", "'file:///elsewhere.png'");
    // The BMP writer takes no 16-bit picture.
    ImagePtr deep(CreateRasterImage(0));
    // Format and depth are set before Create, as the size of the rows depends on them.
    deep->pixelFormat = PIXEL_RGB;
    deep->bitsPerChannel = 16;
    ASSERT_TRUE(deep->Create(6, 6));
    ASSERT_EQ(Doc()->SetImage(deep.release(), FALSE, nullptr), 1);
    Command(ID_WALLPAPER_STRETCH);
    EXPECT_EQ(ReadAll(m_wallpaper), written);
    EXPECT_EQ(Gsettings("picture-uri"), "'file:///elsewhere.png'");
    EXPECT_TRUE(Script().messageBoxTexts.empty());
}

TEST_F(WallpaperTest, PlasmaAndXfceGetThePathAsAnArgumentOfItsOwn) {
    const std::string bin = StandInFolder();
    const std::string log = bin + "/calls";
    // Each argument is logged in brackets of its own and each call on a line. One argument "a b"
    // gives [a b], while a path split at its space would give [a][b].
    WriteScript(bin + "/plasma-apply-wallpaperimage",
                "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + log + "'; done\necho >> '" + log +
                    "'\n");
    // xfconf-query: lists one monitor's image, tells its picture and style, records the rest.
    WriteScript(bin + "/xfconf-query",
                "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + log + "'; done\necho >> '" + log +
                    "'\n"
                    "case \"$*\" in\n"
                    "*' -l') echo /backdrop/screen0/monitorX/workspace0/last-image;"
                    " echo /backdrop/screen0/monitorX/workspace0/color-style ;;\n"
                    "*last-image) echo /old/picture.jpg ;;\n"
                    "*image-style) echo 2 ;;\n"
                    "esac\n");
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 6, 6), FALSE, nullptr), 1);

    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    ASSERT_TRUE(Enabled(ID_WALLPAPER_CENTER));
    Command(ID_WALLPAPER_CENTER);
    EXPECT_EQ(ReadAll(log), "[" + m_wallpaper + "]\n");
    // The scripts append to the log, so it is removed to keep the KDE call out of the XFCE
    // comparison.
    std::filesystem::remove(log);

    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    Command(ID_WALLPAPER_STRETCH);
    const std::string property = "/backdrop/screen0/monitorX/workspace0/";
    // The order is list, read picture, read style, write picture, write style. The old values must
    // be read before they are overwritten, or there would be nothing to restore. The listing names
    // last-image but not image-style, which the program addresses beside it.
    EXPECT_EQ(ReadAll(log), "[-c][xfce4-desktop][-l]\n"
                            "[-c][xfce4-desktop][-p][" +
                                property +
                                "last-image]\n"
                                "[-c][xfce4-desktop][-p][" +
                                property +
                                "image-style]\n"
                                "[-c][xfce4-desktop][-p][" +
                                property + "last-image][-n][-t][string][-s][" + m_wallpaper +
                                "]\n"
                                "[-c][xfce4-desktop][-p][" +
                                property + "image-style][-n][-t][int][-s][3]\n");
    // XFCE's style 2 is saved as 1, the same number that GNOME's 'wallpaper' gets, so the saved
    // style does not depend on the desktop.
    EXPECT_EQ(SavedPrevious(), "/old/picture.jpg|1");
}

// A settings daemon that hangs holds the window only for the command's few seconds, however
// many calls the command makes and whether or not the hung tool keeps its output open.
TEST_F(WallpaperTest, AHungDesktopToolHoldsTheCommandOnlyForItsDeadlineAndIsKilled) {
    const std::string bin = StandInFolder();
    const std::string pids = bin + "/pids";
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 6, 6), FALSE, nullptr), 1);
    // With the first script the output stays open as long as the tool runs. The second closes it
    // at once, so the end of the output comes while the process still lives.
    for (const char* hang : {"exec sleep 120", "exec >&-; exec sleep 120"}) {
        SCOPED_TRACE(hang);
        // The script's exec turns the shell into sleep under the same process id, so the id noted
        // by echo is that of the hanging process itself.
        WriteScript(bin + "/gsettings", std::string("echo $$ >> '") + pids + "'\n" + hang + "\n");
        const auto start = std::chrono::steady_clock::now();
        Command(ID_WALLPAPER_STRETCH);
        const auto took = std::chrono::steady_clock::now() - start;
        // A single call waited out would take 120 seconds, so the limit fails for even one, yet
        // leaves slow machines room through ScaledTestTime.
        EXPECT_LT(took, std::chrono::milliseconds(ScaledTestTime(10000)))
            << "the command waited on the hung tool";
        EXPECT_TRUE(Script().messageBoxTexts.empty());
    }
    std::string text;
    ASSERT_TRUE(ReadWholeFile(pids, text));
    std::istringstream lines(text);
    int tools = 0;
    // Signal 0 only asks whether the process exists. One that was killed but not yet waited for
    // would still answer 0, so this also checks that the program collected its tools.
    for (pid_t pid; lines >> pid; ++tools)
        EXPECT_NE(::kill(pid, 0), 0) << "tool " << pid << " left running";
    // At least one tool for each of the two scripts. Without this the loop above would pass on an
    // empty list.
    EXPECT_GE(tools, 2);
}

TEST_F(WallpaperTest, WithoutAKnownDesktopTheCommandsAreGreyed) {
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 6, 6), FALSE, nullptr), 1);
    // GNOME comes last because its turn replaces PATH with an empty folder alone. StandInFolder
    // sets PATH too, but it runs as the argument and is overwritten by the outer call.
    for (const char* desktop : {"", "LXQt", "GNOME"}) {
        ::setenv("XDG_CURRENT_DESKTOP", desktop, 1);
        // GNOME without its tool on PATH counts as unknown as well.
        if (std::string(desktop) == "GNOME")
            ::setenv("PATH", StandInFolder().c_str(), 1);
        for (UINT id :
             {ID_WALLPAPER_CENTER, ID_WALLPAPER_TILE, ID_WALLPAPER_STRETCH, ID_WALLPAPER_RESTORE})
            EXPECT_FALSE(Enabled(id)) << desktop << " " << id;
        // The function itself must refuse with 0 as well, not just the menu.
        EXPECT_EQ(SetDesktopWallpaper(m_wallpaper.c_str(), WALLPAPER_CENTER, ""), 0) << desktop;
    }
}

TEST_F(ClipboardCommandsTest, ABorderWithoutShadowMakesNoShadowPass) {
    ImagePtr original(MakePatternImage(PictureKind::Rgb, 20, 10));
    // The pixels are read before release gives the image to the document.
    const std::string inside = ImagePixels(original.get());
    ASSERT_EQ(Doc()->SetImage(original.release(), FALSE, nullptr), 1);
    // The dialog starts with 4 pixels of white on each side and a shadow 4 pixels off.
    Script().ExpectDialog(186, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    Command(ID_IMAGE_BORDER);
    // 20 + 4 + 4 for the border and 4 more for the shadow make 32; the height is 10 + 8 + 4 = 22.
    EXPECT_EQ(Doc()->GetImage()->width, 20 + 8 + 4);
    EXPECT_EQ(Doc()->GetImage()->rowCount, 10 + 8 + 4);
    // Back to 20 x 10, so the second border is not put around the first.
    Command(ID_EDIT_UNDO);
    Script().ExpectDialog(186, [](ModalRun& run) {
        // The box starts checked, so one click turns the shadow off.
        ClickButton(run.handle, IDC_BORDER_SHADOW);
        ClickButton(run.handle, IDOK);
    });
    Command(ID_IMAGE_BORDER);
    CRasterImage* bordered = Doc()->GetImage();
    ASSERT_EQ(bordered->width, 28);
    ASSERT_EQ(bordered->rowCount, 18);
    const std::string pixels = ImagePixels(bordered);
    std::string middle;
    // Cuts the original out of the bordered rows: columns 4 to 23 of rows 4 to 13. Row 4 starts at
    // byte (4 x 28 + 4) x 3 = 348.
    for (int y = 4; y < 14; ++y)
        middle += pixels.substr((static_cast<size_t>(y) * 28 + 4) * 3, 20 * 3);
    EXPECT_EQ(middle, inside);
    EXPECT_EQ(pixels.substr(0, 3), std::string("\xff\xff\xff", 3));
    // The last pixel is the bottom right corner, the side on which the shadow would fall.
    EXPECT_EQ(pixels.substr(pixels.size() - 3), std::string("\xff\xff\xff", 3))
        << "no shadow in the corner";
}

TEST_F(ClipboardCommandsTest, APalettePicturePastedIntoAnRgbImageIsPlacedAsRgb) {
    ImagePtr pasted(MakePatternImage(PictureKind::Palette, 4, 2));
    PutImage(pasted.get());
    ImagePtr base(MakePatternImage(PictureKind::Rgb, 20, 10));
    const std::string before = ImagePixels(base.get());
    ASSERT_EQ(Doc()->SetImage(base.release(), FALSE, nullptr), 1);
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
    Script().ExpectDialog(IDD_OVERLAY_PLACEMENT,
                          [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    Command(ID_EDIT_PASTE);
    EXPECT_EQ(ImagePixels(Doc()->GetImage()), before) << "cancelled: nothing placed";
    // Placed in the middle, fully opaque, by the dialog's first values.
    Script().ExpectDialog(IDD_OVERLAY_PLACEMENT,
                          [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    Command(ID_EDIT_PASTE);
    CRasterImage* result = Doc()->GetImage();
    ASSERT_EQ(result->pixelFormat, PIXEL_RGB);
    // One step after two pastes: the cancelled one left nothing to undo.
    ASSERT_EQ(Doc()->m_undoStack.size(), 1u);
    const std::string pixels = ImagePixels(result);
    std::string placed, outside;
    // The 4 x 2 picture lies in the middle of 20 x 10: it starts at (20 - 4) / 2 = 8 and (10 - 2)
    // / 2 = 4, so it covers columns 8 to 11 of rows 4 and 5. Those pixels go to placed, the others
    // to outside.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const std::string pixel = pixels.substr((static_cast<size_t>(y) * 20 + x) * 3, 3);
            if (x >= 8 && x < 12 && y >= 4 && y < 6)
                placed += pixel;
            else
                outside += pixel;
        }
    EXPECT_EQ(placed, ImagePixels(pasted.get()));
    std::string kept;
    // Takes the same pixels from the picture before the paste, in the same row order as outside,
    // so the two strings can be compared directly.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            if (!(x >= 8 && x < 12 && y >= 4 && y < 6))
                kept += before.substr((static_cast<size_t>(y) * 20 + x) * 3, 3);
    EXPECT_EQ(outside, kept);
}

} // namespace clipboard_commands_test
} // namespace
