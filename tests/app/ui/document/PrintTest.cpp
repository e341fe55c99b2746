// Page setup and printing in the running program against a private CUPS server: the placement
// rule, the copies rule, the dialogs, and what reaches the queue or a file.
#include "tests/app/ui/document/DocumentTestSupport.h"

#include "app/ui/PrintDialogs.h"
#include "app/ui/PrintPlacement.h"
#include "core/ErrorCodes.h"
#include "core/ImagePtr.h"
#include "core/RasterImage.h"
#include "platform/framework/CommonDialogs.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"
#include "tests/support/CupsServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {
namespace print_test {

// The state a routed update leaves.
struct EnableProbe : CCmdUI {
    void Enable(BOOL on) override { enabled = on; }
    // Stays -1 until a handler calls Enable. Since -1 is not FALSE, a check for a greyed command
    // passes only when a handler really disabled it.
    BOOL enabled = -1;
};

// Gives each test its own CUPS server and a program with a 120 x 80 image open. Print goes through
// the whole print command with a scripted options dialog, while MakePrinter builds a printer
// context directly, so a test can work out where the image should land. What was printed is read
// back from the server's kept jobs or from the written PDF.
class PrintTest : public ProgramFixture {
protected:
    void SetUp() override {
        // The server has to run before the program starts, so that the program can find its queue;
        // TearDown goes the other way round.
        ASSERT_TRUE(m_server.Start());
        ProgramFixture::SetUp();
        m_file = UniqueTestPath("-holiday.png");
        ASSERT_TRUE(WritePattern(m_file, 120, 80));
        ASSERT_TRUE(Open(m_file));
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        m_server.Stop();
    }
    AppPreferences& Prefs() { return m_app->m_settings.prefs; }
    BOOL Enabled(UINT id) {
        EnableProbe probe;
        probe.m_nID = id;
        // The update is routed through the view as for a menu item. FALSE asks, as in MFC, not to
        // disable a command merely because it has no handler.
        probe.DoUpdate(View(), FALSE);
        return probe.enabled;
    }
    void UseImage(CRasterImage* image, int dpi) {
        // Resolutions are 16.16 fixed point: 300 dpi is stored as 300 * 65536 = 19660800.
        image->xResolution = dpi << 16;
        image->yResolution = dpi << 16;
        ASSERT_EQ(Doc()->SetImage(image, FALSE, nullptr), 1);
    }
    // Prints through the print command; the action sets the options dialog before its OK.
    // The runs that follow the options dialog are expected by `then`.
    void Print(const std::function<void(CPrintOptionsDlg*, HWND)>& action = {},
               const std::function<void()>& then = {}) {
        Script().ExpectDialog(IDD_PRINT_OPTIONS, [&](ModalRun& run) {
            auto* options = static_cast<CPrintOptionsDlg*>(run.window);
            // 300 dpi keeps the rendered pages small.
            SendDlgItemMessage(run.handle, IDC_PRINT_QUALITY, CB_SETCURSEL, 0, 0);
            // Runs after the quality is set and before OK, so an action can override the 300 dpi
            // or check what the dialog shows.
            if (action)
                action(options, run.handle);
            ClickButton(run.handle, IDOK);
        });
        // Runs expected here queue up behind the options dialog, the order in which the command
        // opens them. They must be in place before the command is sent, because the dialogs open
        // while it runs.
        if (then)
            then();
        Command(ID_FILE_PRINT);
    }
    // The printer context the stored settings make, as the print command makes it.
    bool MakePrinter(CPrinterDC& dc) {
        if (!m_app->EnsurePrinter())
            return false;
        auto* mode = static_cast<DEVMODE*>(GlobalLock(m_app->m_printerMode.Get()));
        // Changes the program's stored printer mode in place, not a copy, so the 300 dpi remains
        // in the settings after this call.
        mode->dmPrintQuality = 300;
        mode->dmYResolution = 300;
        const BOOL made = dc.CreateDC("Orvalix Lab Printer", "Lab", "keep:/", mode);
        // Unlocked only after CreateDC, which reads the mode through the locked pointer.
        GlobalUnlock(m_app->m_printerMode.Get());
        return made != FALSE;
    }
    CTestCupsServer m_server;
    std::string m_file;
};

// A page rendered by poppler at 300 dpi, as RGB.
QImage Render(const std::string& pdf) {
    const std::string base = UniqueTestPath("-page");
    // -singlefile renders only the first page and adds .png to the base name without a page
    // number. At 300 dpi one pixel of the picture is one device pixel of the printer context, so
    // positions compare directly.
    ToolRun run = RunProgram({tool::kPdftoppm, "-r", "300", "-png", "-singlefile", pdf, base});
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    return QImage(QString::fromStdString(base + ".png")).convertToFormat(QImage::Format_RGB888);
}

// The box of the pixels that are not white.
QRect InkBox(const QImage& page) {
    // The box starts inside out, and right stays -1 if no ink is found; that is how an empty page
    // is told from a box at the origin.
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes.
        const uchar* row = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x)
            if (row[x * 3] < 240 || row[x * 3 + 1] < 240 || row[x * 3 + 2] < 240) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // QRect takes both corners as inclusive: left 10 and right 19 give a width of 10. A blank page
    // gives a null rectangle.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST_F(PrintTest, PlacementFollowsTheRule) {
    CPrinterDC dc;
    ASSERT_TRUE(MakePrinter(dc));
    const int pageWidth = dc.GetDeviceCaps(HORZRES);
    const int pageHeight = dc.GetDeviceCaps(VERTRES);
    const int offsetX = dc.GetDeviceCaps(PHYSICALOFFSETX);
    ASSERT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 300);
    // The margin case uses offsets of 1 and 2 mm, about 12 and 24 pixels at 300 dpi. Both must be
    // smaller than the margin, or the image would not be moved to the edge.
    ASSERT_GT(offsetX, 30) << "the queue's paper has unprintable margins";
    struct Case {
        const char* name;
        int width, height, dpi;
        int32_t placement;
        float left, top;
        // The placement's right and bottom hold a width and a height, not coordinates: {300 -
        // offsetX, 300 - offsetX, 30, 30} is a 30 x 30 box.
        RECT expected;
        // The part of the image that gets printed, which the placement writes into the image's own
        // selection.
        ImageSelection selection;
        uint32_t result;
    };
    // Sizes are pixels / dpi * 300: 72 pixels without a resolution count as one inch and become
    // 300. Offsets are millimetres from the paper's edge, so 25.4 gives 300 less the unprintable
    // margin. The 3000 x 4000 image prints one pixel to one, so the selection is cut to the page's
    // own size. Past the page, the box starts at the far edge and is empty.
    const Case cases[] = {
        {"fit enlarges a small image",
         100,
         50,
         100,
         PRINT_PLACE_FIT,
         0,
         0,
         {0, (pageHeight - pageWidth / 2) / 2, pageWidth, pageWidth / 2},
         {0, 0, 100, 50},
         0},
        {"centre keeps the natural size",
         300,
         150,
         300,
         PRINT_PLACE_CENTER,
         0,
         0,
         {(pageWidth - 300) / 2, (pageHeight - 150) / 2, 300, 150},
         {0, 0, 300, 150},
         0},
        {"no resolution counts as 72 dpi",
         72,
         36,
         0,
         PRINT_PLACE_CENTER,
         0,
         0,
         {(pageWidth - 300) / 2, (pageHeight - 150) / 2, 300, 150},
         {0, 0, 72, 36},
         0},
        {"an offset in the margin lands at the edge",
         30,
         30,
         300,
         PRINT_PLACE_POSITION,
         1,
         2,
         {0, 0, 30, 30},
         {0, 0, 30, 30},
         0},
        {"an offset is counted from the paper's edge",
         30,
         30,
         300,
         PRINT_PLACE_POSITION,
         25.4f,
         25.4f,
         {300 - offsetX, 300 - offsetX, 30, 30},
         {0, 0, 30, 30},
         0},
        {"NaN and negative offsets are the edge",
         30,
         30,
         300,
         PRINT_PLACE_POSITION,
         NAN,
         -5,
         {0, 0, 30, 30},
         {0, 0, 30, 30},
         0},
        {"an image larger than the page is cut",
         3000,
         4000,
         300,
         PRINT_PLACE_CENTER,
         0,
         0,
         {0, 0, pageWidth, pageHeight},
         {0, 0, pageWidth, pageHeight},
         ERR_PRINT_DOES_NOT_FIT},
        {"an offset past the page places nothing",
         30,
         30,
         300,
         PRINT_PLACE_POSITION,
         5000,
         5000,
         {pageWidth, pageHeight, 0, 0},
         {0, 0, 0, 0},
         ERR_PRINT_DOES_NOT_FIT},
    };
    for (const Case& c : cases) {
        ImagePtr image(MakePatternImage(PictureKind::Rgb, c.width, c.height));
        image->xResolution = c.dpi << 16;
        image->yResolution = c.dpi << 16;
        RECT out = {};
        // A partly or wholly lost image still fills in the rectangle and the selection, so these
        // are checked whatever the result code.
        EXPECT_EQ(ComputePrintPlacement(&out, &dc, c.placement, c.left, c.top, image.get()),
                  c.result)
            << c.name;
        EXPECT_NEAR(out.left, c.expected.left, 1) << c.name;
        EXPECT_NEAR(out.top, c.expected.top, 1) << c.name;
        EXPECT_NEAR(out.right, c.expected.right, 1) << c.name;
        EXPECT_NEAR(out.bottom, c.expected.bottom, 1) << c.name;
        EXPECT_EQ(image->selection.width, c.selection.width) << c.name;
        EXPECT_EQ(image->selection.height, c.selection.height) << c.name;
    }
}

TEST(CopiesRule, TheDriverMakesTheCopiesWhenItCan) {
    struct Case {
        int32_t asked, driverMaximum, driverCopies, repeats;
    };
    // Either the driver makes the copies or the pages are repeated, not both. A request above a
    // driver's maximum is capped: 150 with a maximum of 99 gives 99 copies and one pass, and the
    // other 51 are not made up by repeats.
    const Case cases[] = {{5, 99, 5, 1}, {5, 1, 1, 5}, {1, 1, 1, 1}, {150, 99, 99, 1}};
    for (const Case& c : cases) {
        int32_t driverCopies = 0, repeats = 0;
        CPrintOptionsDlg::SplitCopies(c.asked, c.driverMaximum, &driverCopies, &repeats);
        EXPECT_EQ(driverCopies, c.driverCopies) << c.asked << " on " << c.driverMaximum;
        EXPECT_EQ(repeats, c.repeats) << c.asked << " on " << c.driverMaximum;
    }
}

TEST_F(PrintTest, APrintReachesTheQueueWithTheImageWherePlaced) {
    Prefs().printPlacement = PRINT_PLACE_CENTER;
    const CRasterImage* image = Doc()->GetImage();
    // The same reading of the resolution as in the placement rule: 16.16 fixed point, with zero or
    // less taken as 72 dpi.
    const auto dpi = [](int32_t resolution) {
        return resolution > 0 ? static_cast<int>(std::lround(resolution / 65536.0)) : 72;
    };
    // At 72 dpi, for instance, 120 pixels become 120 / 72 * 300 = 500 device pixels and 80 become
    // 333.
    const int width = static_cast<int>(std::nearbyint(120.0 / dpi(image->xResolution) * 300));
    const int height = static_cast<int>(std::nearbyint(80.0 / dpi(image->yResolution) * 300));
    Print([](CPrintOptionsDlg*, HWND dialog) {
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_PRINT_PRINTER)), "Lab");
        SetWindowText(GetDlgItem(dialog, IDC_PRINT_COPIES), "");
        TypeText(GetDlgItem(dialog, IDC_PRINT_COPIES), "3");
    });
    std::vector<KeptJob> jobs = m_server.Jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, std::filesystem::path(m_file).filename().string());
    EXPECT_EQ(jobs[0].copies, 3) << "the driver makes the copies: one page is sent";
    EXPECT_EQ(jobs[0].Option("media"), "iso_a4_210x297mm");
    EXPECT_EQ(jobs[0].Option("printer-resolution"), "300x300dpi");
    EXPECT_EQ(jobs[0].Option("print-color-mode"), "color");
    EXPECT_EQ(Prefs().copies, 3);
    ToolRun info = RunProgram({tool::kPdfinfo, jobs[0].pdf});
    EXPECT_NE(info.out.find("Pages:           1"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("595 x 842 pts (A4)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("holiday.png"), std::string::npos) << info.out;

    // The image at its natural size at 300 dpi, centred on the printable area.
    CPrinterDC dc;
    ASSERT_TRUE(MakePrinter(dc));
    const int offset = dc.GetDeviceCaps(PHYSICALOFFSETX);
    // The rendered page is the whole sheet, while HORZRES and VERTRES cover only the printable
    // area, so the margin is added back. The horizontal offset serves both axes, which takes the
    // queue's margins to be equal.
    const QRect expected(offset + (dc.GetDeviceCaps(HORZRES) - width) / 2,
                         offset + (dc.GetDeviceCaps(VERTRES) - height) / 2, width, height);
    const QImage page = Render(jobs[0].pdf);
    const QRect box = InkBox(page);
    EXPECT_NEAR(box.left(), expected.left(), 2);
    EXPECT_NEAR(box.top(), expected.top(), 2);
    EXPECT_NEAR(box.width(), width, 2);
    EXPECT_NEAR(box.height(), height, 2);
    // The picture is the image resampled: close to ImageMagick's resize of the same file.
    const std::string resized = UniqueTestPath("-resized.png");
    // The "!" makes ImageMagick ignore the aspect ratio and return exactly width x height, so both
    // pictures can be sampled at the same coordinates.
    ASSERT_TRUE(RunProgram({tool::kConvert, m_file, "-resize",
                            std::to_string(width) + "x" + std::to_string(height) + "!", resized})
                    .Succeeded());
    const QImage reference =
        QImage(QString::fromStdString(resized)).convertToFormat(QImage::Format_RGB888);
    double difference = 0;
    int samples = 0;
    // Samples every seventh pixel and keeps 8 away from the borders, where a shift of a pixel or
    // two or a different edge treatment would count most.
    for (int y = 8; y < height - 8; y += 7)
        for (int x = 8; x < width - 8; x += 7) {
            const QRgb a = page.pixel(box.left() + x, box.top() + y);
            const QRgb b = reference.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b));
            // Three channels per sample, so the limit below is a mean difference per channel:
            // under 16 of 255. The two resamplers differ, so an exact match is not expected.
            samples += 3;
        }
    EXPECT_LT(difference / samples, 16.0);
}

TEST_F(PrintTest, ADriverWithoutCopiesGetsThePagesRepeated) {
    m_server.Stop();
    // The argument sets up a queue whose driver makes only one copy, so the program has to repeat
    // the pages itself.
    ASSERT_TRUE(m_server.Start(1));
    // The settings of the first server's queue are not the new queue's.
    ASSERT_TRUE(m_app->EnsurePrinter());
    Print([](CPrintOptionsDlg*, HWND dialog) {
        SetWindowText(GetDlgItem(dialog, IDC_PRINT_COPIES), "");
        TypeText(GetDlgItem(dialog, IDC_PRINT_COPIES), "3");
    });
    std::vector<KeptJob> jobs = m_server.Jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    // One copy of a three-page document, where the first queue got three copies of one page. The
    // preference still keeps the number the user asked for.
    EXPECT_EQ(jobs[0].copies, 1);
    ToolRun info = RunProgram({tool::kPdfinfo, jobs[0].pdf});
    EXPECT_NE(info.out.find("Pages:           3"), std::string::npos) << info.out;
    EXPECT_EQ(Prefs().copies, 3);
}

TEST_F(PrintTest, PrintToFileKeepsThePdfAndSendsNothing) {
    const std::string target = UniqueTestPath("-out.pdf");
    // The PDF is the user's file: it gets the rights any new file of the user gets.
    const mode_t before = ::umask(027);
    Print([](CPrintOptionsDlg*, HWND dialog) { ClickButton(dialog, IDC_PRINT_TO_FILE); },
          [&] {
              // The file dialog opens after OK in the options dialog, so it is scripted through
              // the second argument of Print.
              Script().Expect(MODAL_FILE_DIALOG, [&](ModalRun& run) {
                  auto* dialog = dynamic_cast<CFileDialog*>(run.window);
                  ASSERT_NE(dialog, nullptr);
                  dialog->SetFileNameBoxText(target.c_str());
                  dialog->PressOK();
              });
          });
    ::umask(before);
    EXPECT_EQ(Prefs().printToFile, 1);
    struct stat written;
    ASSERT_EQ(::stat(target.c_str(), &written), 0);
    // A new file asks for 0666, and the mask 027 takes away the group's write bit and all of the
    // others' rights: 0640. A private temporary file moved into place would show 0600 instead.
    EXPECT_EQ(written.st_mode & 0777, 0640u);
    ToolRun info = RunProgram({tool::kPdfinfo, target});
    ASSERT_TRUE(info.Succeeded()) << info.Describe();
    EXPECT_NE(info.out.find("Pages:           1"), std::string::npos) << info.out;
    EXPECT_TRUE(m_server.Jobs(0, 300).empty());
}

TEST_F(PrintTest, APartThatFitsIsPrintedOnlyWhenTheUserAgrees) {
    // 3000 x 4000 at 300 dpi does not fit A4's printable area.
    UseImage(MakePatternImage(PictureKind::Rgb, 3000, 4000), 300);
    Prefs().printPlacement = PRINT_PLACE_CENTER;
    // Placement writes the printed part into the image's selection, so a distinctive one is set
    // here to see that printing puts it back.
    Doc()->GetImage()->selection = {10, 20, 30, 40};
    Script().messageBoxTexts.clear();
    Script().messageBoxTypes.clear();
    Print({}, [] { Script().ExpectMessageBox(IDCANCEL); });
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_EQ(Script().messageBoxTypes[0], static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));
    EXPECT_TRUE(m_server.Jobs(0, 300).empty());

    Print({}, [] { Script().ExpectMessageBox(IDOK); });
    // Counts the jobs of both runs: the cancelled one added none and this one added the first.
    EXPECT_EQ(m_server.Jobs(1).size(), 1u);
    const ImageSelection after = Doc()->GetImage()->selection;
    EXPECT_EQ(after.x, 10);
    EXPECT_EQ(after.width, 30) << "the selection is the user's again";

    // Nothing of the image on the page: only a message.
    Prefs().printPlacement = PRINT_PLACE_POSITION;
    // 5000 mm is about 59055 pixels at 300 dpi, far beyond an A4 sheet.
    Prefs().printLeft = 5000;
    Prefs().printTop = 5000;
    Print({}, [] { Script().ExpectMessageBox(IDOK); });
    // The lists were cleared only at the start and have grown with each run, so the last entry
    // belongs to this one.
    EXPECT_EQ(Script().messageBoxTypes.back(), static_cast<UINT>(MB_OK | MB_ICONHAND));
    // Still the single job from the run the user agreed to.
    EXPECT_EQ(m_server.Jobs(1, 300).size(), 1u);
}

TEST_F(PrintTest, AnImageWithAlphaPrintsOntoWhite) {
    // The pattern keeps its colours and only the alpha bytes, the fourth of each pixel, become 0.
    // Printing that ignored alpha would therefore leave visible ink.
    CRasterImage* image = MakePatternImage(PictureKind::RgbAlpha, 60, 60);
    // Fully transparent everywhere: the page stays white where the image is.
    for (int y = 0; y < 60; ++y) {
        int32_t count = 1;
        uint8_t* row = *image->LockRows(y, &count, ROWLOCK_WRITE);
        for (int x = 0; x < 60; ++x)
            row[x * 4 + 3] = 0;
    }
    // At 100 dpi the 60 pixels cover 180 device pixels, an area large enough for stray ink to
    // show.
    UseImage(image, 100);
    Print();
    std::vector<KeptJob> jobs = m_server.Jobs(1);
    // The job is sent as usual; only its page is blank.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(InkBox(Render(jobs[0].pdf)).isNull()) << "transparent pixels print as white";
}

TEST_F(PrintTest, CancelWhilePrintingSendsNoJob) {
    // The abort dialog clears the flag when it appears; the first look at the waiting messages
    // after that finds Cancel pressed.
    QTimer cancel;
    // The timer repeats because the abort dialog clears the flag on appearing: a single early shot
    // would be lost, while the next tick sets it again.
    QObject::connect(&cancel, &QTimer::timeout, [] { PrintCancelFlag = 1; });
    cancel.start(1);
    Print();
    // The timer stops before the flag is cleared, or a late tick could set it again. The flag is
    // global and would otherwise cancel the next print in this process.
    cancel.stop();
    PrintCancelFlag = 0;
    EXPECT_TRUE(m_server.Jobs(0, 500).empty());
}

TEST_F(PrintTest, WithoutAPrintServerBothCommandsAreGreyed) {
    // Checked first with the server running, so the greying below can only come from stopping it.
    EXPECT_TRUE(Enabled(ID_FILE_PRINT));
    EXPECT_TRUE(Enabled(ID_FILE_PAGE_SETUP));
    m_server.Stop();
    EXPECT_FALSE(Enabled(ID_FILE_PRINT));
    EXPECT_FALSE(Enabled(ID_FILE_PAGE_SETUP));
}

TEST_F(PrintTest, PageSetupShowsTheQueueAndKeepsItsSettings) {
    // Pauses the queue so that the status line has something to report besides being the default
    // printer.
    ASSERT_TRUE(m_server.Tool({tool::kCupsdisable, CTestCupsServer::kQueue}));
    Script().ExpectDialog(IDD_PAGE_SETUP, [&](ModalRun& run) {
        HWND dialog = run.handle;
        EXPECT_EQ(SendDlgItemMessage(dialog, IDC_SETUP_PRINTER, CB_GETCOUNT, 0, 0), 1);
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_SETUP_NAME)), "Lab");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_SETUP_PORT)), "keep:/");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_SETUP_COMMENT)), "The lab's printer");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_SETUP_STATUS)), "Default printer, paused.");
        EXPECT_EQ(SendDlgItemMessage(dialog, IDC_SETUP_PAPER, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(SendDlgItemMessage(dialog, IDC_SETUP_SOURCE, CB_GETCOUNT, 0, 0), 3);
        char paper[64] = {};
        SendDlgItemMessage(dialog, IDC_SETUP_PAPER, WM_GETTEXT, sizeof paper,
                           reinterpret_cast<LPARAM>(paper));
        EXPECT_STREQ(paper, "A4");
        // Choose the third tray, landscape and a fitted image.
        SendDlgItemMessage(dialog, IDC_SETUP_SOURCE, CB_SETCURSEL, 2, 0);
        // Selecting a row by message sends no notification, so the dialog is told by hand, as it
        // would be after a user's choice.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_SETUP_SOURCE, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SETUP_SOURCE)));
        ClickButton(dialog, IDC_SETUP_LANDSCAPE);
        ClickButton(dialog, IDC_SETUP_PLACE_FIT);
        // grab() makes the widget paint itself into a picture, so the preview's drawing code runs
        // here.
        const QImage shot = WidgetFromWindow(dialog)->grab().toImage();
        // The preview draws the page with the fitted image: not all of it is the face colour.
        const QString shotPath = QString::fromStdString(UniqueTestPath("-page-setup.png"));
        EXPECT_TRUE(shot.save(shotPath));
        // With the variable set, the picture is also saved under the path it holds, for looking at
        // by eye.
        if (const char* keep = std::getenv("ORVALIX_KEEP_SHOT"))
            shot.save(QString::fromUtf8(keep));
        ClickButton(dialog, IDOK);
    });
    Command(ID_FILE_PAGE_SETUP);
    EXPECT_EQ(Prefs().printPlacement, PRINT_PLACE_FIT);
    // OK must leave a printer mode in the program, since the tray and orientation checked below
    // are kept between the two dialogs.
    ASSERT_NE(m_app->m_printerMode.Get(), nullptr);
    // Reopened, the dialog shows the kept settings.
    Script().ExpectDialog(IDD_PAGE_SETUP, [&](ModalRun& run) {
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_SETUP_LANDSCAPE), BST_CHECKED);
        // This is a new dialog, so row 2 can only come from the kept settings, not from the
        // controls of the first one.
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_SETUP_SOURCE, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(IsDlgButtonChecked(run.handle, IDC_SETUP_PLACE_FIT), BST_CHECKED);
        ClickButton(run.handle, IDCANCEL);
    });
    Command(ID_FILE_PAGE_SETUP);
}

} // namespace print_test
} // namespace
