// The About box, the Save As dialog and the error reports, run headless.
#include "app/ui/AboutDlg.h"
#include "app/ui/ErrorReport.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "ui/controls/SaveDialog.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace dialogs_test {

// Runs modal dialogs without a user. A test queues a handler or an answer with Script(), then
// makes the call that opens the dialog, and the handler works on the live window from inside that
// call, so queuing has to come first. Checks are made on both sides: in the handler while the
// window exists, and on the dialog object or the returned code afterwards. The save tests share a
// filter list and a temporary folder, which Prepare puts into each dialog before it is shown. The
// extension rule they depend on is also tested alone, as a plain function.
class AppDialogsTest : public FrameworkTest {};

// Qt renders the widget into the image, so pixel positions count from the widget's own corner.
// Rectangles from GetWindowRect are in screen coordinates and must go through ScreenToClient
// before they index it.
QImage Grab(HWND window) {
    return WidgetFromWindow(window)->grab().toImage();
}

// Repacks the channels because the two formats order them differently: a QRgb of 0xFF0A141E
// becomes the COLORREF 0x001E140A. Alpha is dropped, so the result compares directly with
// GetSysColor.
COLORREF PixelAt(const QImage& image, POINT p) {
    QRgb c = image.pixel(p.x, p.y);
    return RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)),
               static_cast<BYTE>(qBlue(c)));
}

TEST_F(AppDialogsTest, AboutShowsThePictureInItsFrameAndTheLink) {
    CAboutDlg dialog;
    Script().ExpectDialog(IDD_ABOUTBOX, [](ModalRun& run) {
        auto* about = static_cast<CAboutDlg*>(run.window);
        EXPECT_EQ(WindowText(about->m_link.m_hWnd), ABOUT_WEB_ADDRESS);
        EXPECT_EQ(about->m_link.GetTarget(), std::string("https://") + ABOUT_WEB_ADDRESS);
        CRect frame;
        ::GetWindowRect(GetDlgItem(run.handle, IDC_ABOUT_PICTURE), &frame);
        about->ScreenToClient(&frame);
        QImage image = Grab(run.handle);
        // The picture fills its frame (its sky is not the dialog's face) and the face is around it.
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        // A rectangle's right and bottom lie one past its last pixel, so right - 3 is two pixels
        // in from the last column, just as left + 2 is from the first. right + 2 is already
        // outside the frame.
        EXPECT_NE(PixelAt(image, {frame.left + 2, frame.top + 2}), face);
        EXPECT_NE(PixelAt(image, {frame.right - 3, frame.bottom - 3}), face);
        EXPECT_EQ(PixelAt(image, {frame.right + 2, frame.bottom + 2}), face);
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

// Without its picture the About box fills the frame with a vertical gradient.
class CAboutWithoutPicture : public CAboutDlg {
protected:
    // The reset follows the base call so that nothing the base sets up can bring the picture back
    // before the dialog paints.
    BOOL OnInitDialog() override {
        CAboutDlg::OnInitDialog();
        m_picture.reset();
        return TRUE;
    }
};

TEST_F(AppDialogsTest, AboutWithoutItsPictureShowsAGradient) {
    CAboutWithoutPicture dialog;
    Script().ExpectDialog(IDD_ABOUTBOX, [](ModalRun& run) {
        CRect frame;
        ::GetWindowRect(GetDlgItem(run.handle, IDC_ABOUT_PICTURE), &frame);
        run.window->ScreenToClient(&frame);
        QImage image = Grab(run.handle);
        // Both ends of the gradient have to be exact: the first row is the pure highlight colour
        // and the last row, bottom - 1, the pure face colour. A blend that stopped one step short
        // would fail here.
        EXPECT_EQ(PixelAt(image, {frame.left + 1, frame.top}), GetSysColor(COLOR_HIGHLIGHT));
        EXPECT_EQ(PixelAt(image, {frame.left + 1, frame.bottom - 1}), GetSysColor(COLOR_BTNFACE));
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST(FitExtensionToPattern, TheNameFollowsTheChosenType) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* result;
    };
    // An extension found anywhere in the pattern is kept, whatever its case; otherwise the
    // pattern's first one is used. Only the part after the last dot is replaced, so my.photo.bmp
    // becomes my.photo.png, and a bare trailing dot is not doubled.
    const Case cases[] = {
        {"photo", "*.jpg;*.jpeg", "photo.jpg"},       {"photo.", "*.jpg;*.jpeg", "photo.jpg"},
        {"photo.png", "*.tif;*.tiff", "photo.tif"},   {"photo.JPEG", "*.jpg;*.jpeg", "photo.JPEG"},
        {"photo.jpeg", "*.jpg;*.jpeg", "photo.jpeg"}, {"my.photo.bmp", "*.png", "my.photo.png"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        bool changed = FitExtensionToPattern(name, c.pattern);
        EXPECT_EQ(name, c.result) << c.name;
        // The return value tells whether the name was altered, so it must be false for photo.JPEG
        // and photo.jpeg.
        EXPECT_EQ(changed, std::string(c.name) != c.result) << c.name;
    }
    // A name near the length limit gets what still fits of the extension.
    std::string longName(256, 'a');
    // The limit is 259 characters: 256 are taken, three remain, and the four of .jpg are cut to
    // .jp.
    FitExtensionToPattern(longName, "*.jpg");
    EXPECT_EQ(longName.size(), 259u);
    EXPECT_EQ(longName.substr(256), ".jp");
}

class SaveDialogTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        filters.Init(1024, 10);
        // Entries alternate between a label and its pattern. A filter index counts these pairs
        // from 1, so 1 is JPEG, 2 is TIFF and 3 is PNG.
        for (const char* text : {"JPEG", "*.jpg;*.jpeg", "TIFF", "*.tif;*.tiff", "PNG", "*.png"})
            filters.Insert(-1, text);
        folder = TestTempDir();
    }
    // The dialog receives pointers to the fixture's list, buffer and folder string, so these must
    // stay unchanged and alive until DoModal has returned.
    void Prepare(CSaveDialog& dialog, DWORD filterIndex) {
        dialog.m_filterList = &filters;
        dialog.m_ofn.lpstrFilter = filters.buffer;
        dialog.m_ofn.nFilterIndex = filterIndex;
        dialog.m_ofn.lpstrInitialDir = folder.c_str();
    }
    StringList filters;
    std::string folder;
};

TEST_F(SaveDialogTest, ConfirmingANameWithoutTheTypesExtensionCorrectsItFirst) {
    CSaveDialog dialog;
    Prepare(dialog, 1);
    Script().Expect(MODAL_FILE_DIALOG, [](ModalRun& run) {
        auto* save = dynamic_cast<CSaveDialog*>(run.window);
        ASSERT_NE(save, nullptr);
        save->SetFileNameBoxText("photo");
        // The first press only rewrites the box, using the first extension of filter 1, and leaves
        // the dialog open. The second press finds nothing to correct and closes it.
        EXPECT_FALSE(save->PressOK()) << "the corrected name waits to be confirmed";
        EXPECT_EQ(save->GetFileNameBoxText(), "photo.jpg");
        EXPECT_TRUE(save->PressOK());
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), folder + "/photo.jpg");
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 1u);
}

TEST_F(SaveDialogTest, ANameTypedWithAnotherFolderIsCorrectedInThatFolder) {
    const std::string other = TestTempDir() + "/other";
    // create_directory returns true only when it makes the directory, so one that already exists
    // fails the test here.
    ASSERT_TRUE(std::filesystem::create_directory(other));
    CSaveDialog dialog;
    Prepare(dialog, 1);
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        auto* save = dynamic_cast<CSaveDialog*>(run.window);
        // Typed into the box, which leaves the dialog in its folder until it is confirmed.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* files = qobject_cast<QFileDialog*>(window); files && files->isVisible())
                files->findChild<QLineEdit*>("fileNameEdit")
                    ->setText(QString::fromStdString(other + "/photo.flt"));
        EXPECT_FALSE(save->PressOK()) << "the corrected name waits to be confirmed";
        // The box shows the bare name after the correction, so the folder that was typed can only
        // be checked through GetPathName once the dialog has closed.
        EXPECT_EQ(save->GetFileNameBoxText(), "photo.jpg");
        EXPECT_TRUE(save->PressOK());
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), other + "/photo.jpg");
}

TEST_F(SaveDialogTest, SwitchingTheTypeRewritesTheExtensionAndCaseIsIgnored) {
    CSaveDialog dialog;
    Prepare(dialog, 3);
    Script().Expect(MODAL_FILE_DIALOG, [](ModalRun& run) {
        auto* save = dynamic_cast<CSaveDialog*>(run.window);
        save->SetFileNameBoxText("photo.png");
        // Choosing a filter rewrites the name at once, without a press of OK: .png is not among
        // *.tif;*.tiff, so the first of those takes its place.
        save->SelectFilter(2);
        EXPECT_EQ(save->GetFileNameBoxText(), "photo.tif");
        save->SetFileNameBoxText("photo.JPEG");
        save->SelectFilter(1);
        EXPECT_EQ(save->GetFileNameBoxText(), "photo.JPEG");
        // One press is enough because .JPEG already satisfies the pattern. The index read after
        // DoModal is 1 although the dialog was opened with 3, so the user's choice is written
        // back.
        EXPECT_TRUE(save->PressOK());
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetFileName(), "photo.JPEG");
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 1u);
}

TEST_F(SaveDialogTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    ASSERT_TRUE(WriteWholeFile(folder + "/old.png", "x"));
    CSaveDialog dialog;
    Prepare(dialog, 3);
    Script().Expect(MODAL_FILE_DIALOG, [](ModalRun& run) {
        auto* save = dynamic_cast<CSaveDialog*>(run.window);
        // The name already has the PNG filter's extension, so neither press is spent on a
        // correction and each one reaches the question about replacing the file.
        save->SetFileNameBoxText("old.png");
        EXPECT_FALSE(save->PressOK()) << "No keeps the dialog open";
        EXPECT_TRUE(save->PressOK());
    });
    // The answers are used in the order they are queued: No meets the first press and Yes the
    // second. Both boxes open inside PressOK while the file dialog's handler is still running, so
    // they must be queued before DoModal.
    Script().ExpectMessageBox(IDNO);
    Script().ExpectMessageBox(IDYES);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), folder + "/old.png");
}

TEST_F(SaveDialogTest, CancelLeavesNoName) {
    CSaveDialog dialog;
    Prepare(dialog, 1);
    Script().Expect(MODAL_FILE_DIALOG,
                    [](ModalRun& run) { dynamic_cast<CSaveDialog*>(run.window)->PressCancel(); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetPathName(), "");
}

// The dialog types its entries by their names and never reads them: a file that does not answer
// a read (a device, /proc/kmsg for root) would otherwise hang it as its folder is listed.
TEST_F(SaveDialogTest, EntriesAreTypedByTheirNamesWithoutBeingRead) {
    // A GIF's bytes under a picture's name of another kind, and under no extension at all.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"drawn.png", "image/png"}, {"drawn", "application/octet-stream"}};
    // Both files hold the same bytes, so a provider that looked at the contents would give them
    // the same type. Different results can only come from the names.
    for (const auto& [name, mime] : cases)
        ASSERT_TRUE(WriteWholeFile(folder + "/" + name, "GIF89a"));
    CSaveDialog dialog;
    Prepare(dialog, 3);
    std::vector<QString> types;
    Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* files = qobject_cast<QFileDialog*>(window); files && files->isVisible()) {
                ASSERT_NE(files->iconProvider(), nullptr);
                for (const auto& [name, mime] : cases)
                    types.push_back(files->iconProvider()->type(
                        QFileInfo(QString::fromStdString(folder + "/" + name))));
            }
        dynamic_cast<CSaveDialog*>(run.window)->PressCancel();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // If no visible file dialog was found the list is still empty, and this stops the test before
    // the loop indexes it.
    ASSERT_EQ(types.size(), cases.size());
    // The provider returns a readable description that may be translated, so it is compared with
    // Qt's own text for the MIME type instead of a fixed string.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(types[i].toStdString(),
                  QMimeDatabase().mimeTypeForName(cases[i].second).comment().toStdString())
            << cases[i].first;
}

TEST_F(AppDialogsTest, ReportErrorShowsTheCodesMessageOrNothing) {
    // Success and a cancelled operation are not reported: both return 0 and open no box. For other
    // codes the return value is the box's answer.
    EXPECT_EQ(ReportError(0), 0);
    EXPECT_EQ(ReportError(ERR_CANCELLED), 0);
    EXPECT_TRUE(Script().messageBoxTexts.empty());
    Script().ExpectMessageBox(IDOK);
    EXPECT_EQ(ReportError(2), IDOK);
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(Script().messageBoxTexts[0], LoadErrorMessage(2));
    EXPECT_EQ(Script().messageBoxTypes[0], MB_OK);
    Script().ExpectMessageBox(IDOK);
    ReportError(ERR_SQLITE_BASE + 5);
    // Codes from the SQLite base are looked up at ERR_GENERAL + 0x1194, which is 4500, with the
    // offset carried over, here 5. The recorded texts accumulate through the test, so this second
    // box is at index 1.
    EXPECT_EQ(Script().messageBoxTexts[1], LoadErrorMessage(ERR_GENERAL + 0x1194 + 5));
}

TEST_F(AppDialogsTest, TheBatchLogIsOfferedOnlyWhenItCanBeRead) {
    ShowBatchLogDialog(nullptr, nullptr);
    ShowBatchLogDialog((TestTempDir() + "/missing.log").c_str(), nullptr);
    std::string empty = UniqueTestPath(".log");
    // An empty log counts as nothing to show, like a null path or a missing file.
    WriteWholeFile(empty, "");
    ShowBatchLogDialog(empty.c_str(), nullptr); // the script expects no dialog for any of these

    std::string log = UniqueTestPath(".log");
    WriteWholeFile(log, "a.jpg\nfailed\n");
    // Queued only now, so that a dialog opened by one of the earlier calls would have met no
    // expectation.
    Script().ExpectDialog(IDD_BATCH_LOG, [](ModalRun& run) { ClickButton(run.handle, IDOK); });
    ShowBatchLogDialog(log.c_str(), nullptr);
}

} // namespace dialogs_test
} // namespace
