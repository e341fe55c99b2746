// The spooler calls and the printer context against a private CUPS server: what a queue offers,
// the settings blocks, and documents that reach the queue, a file, or nothing when aborted.
#include "platform/printing/Spooler.h"

#include "platform/win32/WinError.h"
#include "tests/support/CupsServer.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {
namespace spooler_test {

// Gives each test a CUPS server of its own and an empty spool folder, so a test can tell from the
// kept jobs and the folder's contents what a document left behind. The listing and settings tests
// ask for sizes first and then for the data, while the printing tests drive CPrinterDC through
// CreateDC, StartDoc, StartPage, EndPage and EndDoc, or break off on the way. Defaults supplies
// the settings block that tests alter before they print or merge. PrintToFile runs one of the
// fixture's tests again under strace, so that test's name and its single finished document matter
// to it.
class SpoolerTest : public FrameworkTest {
protected:
    // When the server does not start, the assertion leaves SetUp before the folder is made.
    // GoogleTest then skips the test's body but still runs TearDown, which therefore has to work
    // after a half-done setup.
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(m_server.Start());
        m_spool = UniqueTestPath("-spool");
        std::filesystem::create_directories(m_spool);
        // The folder is kept in a member, so the text passed here stays valid until TearDown has
        // reset the setting.
        SetPrintSpoolFolder(m_spool.c_str());
    }
    void TearDown() override {
        SetPrintSpoolFolder(nullptr);
        m_server.Stop();
        FrameworkTest::TearDown();
    }
    // Asks twice, in the Win32 manner: with no buffer the call fails and reports the bytes needed,
    // then a buffer of that size is filled. The first call's failure is itself expected, so this
    // helper suits only a server that has a queue. The records hold pointers to their strings, so
    // the caller must keep the returned buffer for as long as it reads them.
    std::vector<BYTE> ListPrinters(DWORD* count) {
        DWORD needed = 0;
        EXPECT_FALSE(EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, count));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<BYTE> buffer(needed);
        EXPECT_TRUE(
            EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, count));
        return buffer;
    }
    // Fetches the queue's own settings. The checks are EXPECTs because an ASSERT cannot be used in
    // a function that returns a value, so after a failure the caller gets a block that may still
    // be zeros.
    PrinterSettingsBlock Defaults() {
        PrinterSettingsBlock block = {};
        HANDLE printer = nullptr;
        EXPECT_TRUE(OpenPrinter(CTestCupsServer::kQueue, &printer, nullptr));
        // With no mode flags the call returns the size it needs. That must be the size of the
        // whole block, the driver part included, although the next call is handed only the address
        // of its mode member.
        EXPECT_EQ(
            DocumentProperties(nullptr, printer, CTestCupsServer::kQueue, nullptr, nullptr, 0),
            static_cast<LONG>(sizeof block));
        EXPECT_EQ(DocumentProperties(nullptr, printer, CTestCupsServer::kQueue, &block.mode,
                                     nullptr, DM_OUT_BUFFER),
                  IDOK);
        ClosePrinter(printer);
        return block;
    }
    // One page of a 3-row, 4-pixel 24-bit picture drawn row by row at (x, y).
    static void DrawRows(CPrinterDC& dc, int x, int y, int rows) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = 4;
        // Each call carries a single row, so the bottom-up order of a DIB's rows plays no part.
        info.bmiHeader.biHeight = 1;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        // Pixels are stored blue, green, red: this row is red, green, blue, black. Four pixels of
        // 3 bytes make 12, already a multiple of four, so the row needs no padding.
        const uint8_t row[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
        // The result is the number of lines taken, hence 1 for each call. A failed ASSERT leaves
        // only this helper, and the calling test goes on.
        for (int r = 0; r < rows; ++r)
            ASSERT_EQ(dc.SetDIBitsToDevice(x, y + r, 4, 1, 0, 0, 0, 1, row, &info, DIB_RGB_COLORS),
                      1);
    }
    CTestCupsServer m_server;
    std::string m_spool;
};

TEST_F(SpoolerTest, ListsTheQueueWithItsNamesAttributesAndStatus) {
    DWORD count = 0;
    std::vector<BYTE> buffer = ListPrinters(&count);
    ASSERT_EQ(count, 1u);
    const auto* printer = reinterpret_cast<const PRINTER_INFO_2*>(buffer.data());
    EXPECT_STREQ(printer->pPrinterName, "Lab");
    EXPECT_STREQ(printer->pPortName, "keep:/");
    EXPECT_STREQ(printer->pDriverName, "Orvalix Lab Printer");
    EXPECT_STREQ(printer->pComment, "The lab's printer");
    EXPECT_STREQ(printer->pLocation, "Room 2");
    // Only these two bits are compared, so the queue may carry other attributes.
    EXPECT_EQ(printer->Attributes & (PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_LOCAL),
              PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_LOCAL);
    EXPECT_EQ(printer->Status, 0u);

    ASSERT_TRUE(m_server.Tool({tool::kCupsdisable, CTestCupsServer::kQueue}));
    buffer = ListPrinters(&count);
    ASSERT_EQ(count, 1u);
    // The assignment above replaced the buffer that the earlier printer pointer looked into, so
    // the record is found anew. Only the status's low byte is compared, which leaves room for
    // higher bits.
    EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2*>(buffer.data())->Status & 0xFF,
              PRINTER_STATUS_PAUSED);
}

// Each reason adds its bit to the one the state gives. The ending that tells a reason's severity
// does not change its bit: media-empty-error, toner-low-warning, door-open-report and the bare
// media-jam are all recognised. An unknown reason that ends in -error still shows as a general
// error.
TEST(PrinterStatus, TheStateAndReasonsGiveStatusBits) {
    struct Case {
        int state;
        std::vector<const char*> reasons;
        DWORD status;
    };
    const Case cases[] = {
        {3, {}, 0},
        {5, {"paused"}, PRINTER_STATUS_PAUSED},
        {4, {}, PRINTER_STATUS_PRINTING},
        {3,
         {"media-empty-error", "toner-low-warning"},
         PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_TONER_LOW},
        {3, {"door-open-report", "media-jam"}, PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_PAPER_JAM},
        {3, {"something-new-error"}, PRINTER_STATUS_ERROR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrinterStatusOf(c.state, c.reasons.data(), static_cast<int>(c.reasons.size())),
                  c.status)
            << c.state;
}

TEST_F(SpoolerTest, DeviceCapabilitiesAnswerWithTheQueuesPapersTraysAndResolutions) {
    const char* lab = CTestCupsServer::kQueue;
    const int papers = DeviceCapabilities(lab, "", DC_PAPERS, nullptr, nullptr);
    // Without an output buffer the call only counts. This has to be an ASSERT, since the arrays
    // below have room for exactly three papers.
    ASSERT_EQ(papers, 3);
    std::vector<WORD> ids(3);
    std::vector<POINT> sizes(3);
    // Names come in cells of fixed width, not one after another, so paper i starts at i *
    // PAPER_NAME_LENGTH.
    std::vector<char> names(3 * PAPER_NAME_LENGTH);
    ASSERT_EQ(DeviceCapabilities(lab, "", DC_PAPERS, reinterpret_cast<char*>(ids.data()), nullptr),
              3);
    ASSERT_EQ(
        DeviceCapabilities(lab, "", DC_PAPERSIZE, reinterpret_cast<char*>(sizes.data()), nullptr),
        3);
    ASSERT_EQ(DeviceCapabilities(lab, "", DC_PAPERNAMES, names.data(), nullptr), 3);
    // The three arrays run in parallel, so the same index gives one paper's id, size and name. The
    // order of the papers is left open, which is why each is looked up by its id.
    for (int i = 0; i < 3; ++i) {
        const std::string name = names.data() + i * PAPER_NAME_LENGTH;
        if (ids[i] == DMPAPER_A4) {
            EXPECT_EQ(name, "A4");
            // Sizes are in tenths of a millimetre. A width of 595 whole points gives 595 * 254 /
            // 72 = 2099, not the nominal 2100, and 842 points give 2970.
            EXPECT_EQ(sizes[i].x, 2099);
            EXPECT_EQ(sizes[i].y, 2970);
        } else if (ids[i] == DMPAPER_A5) {
            EXPECT_EQ(name, "A5");
        } else {
            EXPECT_EQ(ids[i], DMPAPER_LETTER);
            EXPECT_EQ(name, "Letter");
        }
    }
    std::vector<WORD> bins(3);
    std::vector<char> binNames(3 * BIN_NAME_LENGTH);
    ASSERT_EQ(DeviceCapabilities(lab, "", DC_BINS, reinterpret_cast<char*>(bins.data()), nullptr),
              3);
    ASSERT_EQ(DeviceCapabilities(lab, "", DC_BINNAMES, binNames.data(), nullptr), 3);
    EXPECT_STREQ(binNames.data(), "Tray 1");
    // The third cell and the third id below must describe the same tray, since names and ids are
    // matched by index alone.
    EXPECT_STREQ(binNames.data() + 2 * BIN_NAME_LENGTH, "Manual");
    EXPECT_EQ(bins[2], DMBIN_MANUAL);
    // Each resolution takes two numbers, across and down, so two of them fill the four places and
    // the second starts at index 2.
    LONG resolutions[4] = {};
    ASSERT_EQ(DeviceCapabilities(lab, "", DC_ENUMRESOLUTIONS, reinterpret_cast<char*>(resolutions),
                                 nullptr),
              2);
    EXPECT_EQ(resolutions[0], 300);
    EXPECT_EQ(resolutions[2], 600);
    // Here the return value is the answer itself, the most copies allowed, and no buffer is
    // involved.
    EXPECT_EQ(DeviceCapabilities(lab, "", DC_COPIES, nullptr, nullptr), 99);
    EXPECT_EQ(DeviceCapabilities("Missing", "", DC_COPIES, nullptr, nullptr), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerTest, DocumentPropertiesGiveTheDefaultsAndMergeOnlyTheSameQueuesSettings) {
    PrinterSettingsBlock block = Defaults();
    EXPECT_STREQ(block.mode.dmDeviceName, "Lab");
    EXPECT_EQ(QueueOfSettings(&block.mode), "Lab");
    EXPECT_EQ(block.mode.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(block.mode.dmPrintQuality, 600);
    EXPECT_EQ(block.mode.dmColor, DMCOLOR_COLOR);
    EXPECT_NE(block.mode.dmFields & DM_DEFAULTSOURCE, 0u);

    PrinterSettingsBlock chosen = block;
    chosen.mode.dmPaperSize = DMPAPER_A5;
    chosen.mode.dmOrientation = DMORIENT_LANDSCAPE;
    // The resolution lives in two fields, across and down, which are changed together.
    chosen.mode.dmPrintQuality = 300;
    chosen.mode.dmYResolution = 300;
    // Well above the 99 copies the queue allows, so the merge has to lower it.
    chosen.mode.dmCopies = 500;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinter("Lab", &printer, nullptr));
    PrinterSettingsBlock merged = {};
    ASSERT_EQ(DocumentProperties(nullptr, printer, "Lab", &merged.mode, &chosen.mode,
                                 DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(merged.mode.dmPaperSize, DMPAPER_A5);
    EXPECT_EQ(merged.mode.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(merged.mode.dmPrintQuality, 300);
    EXPECT_EQ(merged.mode.dmCopies, 99) << "copies are bounded by the queue";
    // The paper, orientation and resolution differ between the two blocks, yet they match, because
    // both belong to the same queue.
    EXPECT_TRUE(SettingsMatchPrinter(&merged.mode, &block.mode));

    // Another printer's block says nothing about this one.
    PrinterSettingsBlock foreign = chosen;
    // Only the queue name in the driver part changes; dmDeviceName still says Lab. The refusal
    // below thus shows that the driver part decides whose settings these are.
    std::strcpy(foreign.driver.queue, "Other");
    ASSERT_EQ(DocumentProperties(nullptr, printer, "Lab", &merged.mode, &foreign.mode,
                                 DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    // The call still succeeds, but A5 is ignored and the queue's default A4 comes back, replacing
    // what the earlier merge had left in the output.
    EXPECT_EQ(merged.mode.dmPaperSize, DMPAPER_A4);
    EXPECT_FALSE(SettingsMatchPrinter(&foreign.mode, &block.mode));

    // The properties dialog: Cancel keeps the block, OK takes the dialog's orientation.
    Script().Expect(MODAL_PRINTER_PROPERTIES, [](ModalRun& run) {
        static_cast<CPrinterPropertiesRun*>(run.window)->PressCancel();
    });
    // The same block serves as input and output, the way a program edits its settings in place.
    // The dialog's script has to be set before this call, because the call runs the dialog to its
    // end.
    EXPECT_EQ(DocumentProperties(nullptr, printer, "Lab", &merged.mode, &merged.mode,
                                 DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT),
              IDCANCEL);
    Script().Expect(MODAL_PRINTER_PROPERTIES, [](ModalRun& run) {
        EXPECT_EQ(run.caption, "Lab");
        auto* properties = static_cast<CPrinterPropertiesRun*>(run.window);
        properties->SetLandscape(true);
        properties->PressOK();
    });
    EXPECT_EQ(DocumentProperties(nullptr, printer, "Lab", &merged.mode, &merged.mode,
                                 DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT),
              IDOK);
    EXPECT_EQ(merged.mode.dmOrientation, DMORIENT_LANDSCAPE);
    // The dialog changed only the orientation, so A4, left by the merge of the foreign block, must
    // still be there.
    EXPECT_EQ(merged.mode.dmPaperSize, DMPAPER_A4);
    ClosePrinter(printer);

    HANDLE missing = nullptr;
    EXPECT_FALSE(OpenPrinter("Missing", &missing, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST(DevNames, ABlockWithoutItsThreeNamesIsRefused) {
    struct Case {
        const char* driver;
        const char* device;
        const char* port;
    };
    // Each row spoils another name, by null or by an empty string, so the check has to cover all
    // three positions and both kinds of absence.
    const Case refused[] = {
        {nullptr, "Lab", "keep:/"}, {"Lab Printer", "", "keep:/"}, {"Lab Printer", "Lab", nullptr}};
    for (const Case& c : refused)
        EXPECT_EQ(CreateDevNames(c.driver, c.device, c.port), nullptr);
    HGLOBAL names = CreateDevNames("Lab Printer", "Lab", "keep:/");
    ASSERT_NE(names, nullptr);
    const auto* block = static_cast<const DEVNAMES*>(GlobalLock(names));
    const char* text = reinterpret_cast<const char*>(block);
    // The names follow the header, whose four 16-bit fields take 8 bytes.
    EXPECT_EQ(block->wDriverOffset, 8);
    EXPECT_STREQ(text + block->wDriverOffset, "Lab Printer");
    // Offsets count from the start of the block. "Lab Printer" has 11 characters and a closing
    // zero, so the next name starts at 8 + 12 = 20.
    EXPECT_EQ(block->wDeviceOffset, 8 + 12);
    EXPECT_STREQ(text + block->wDeviceOffset, "Lab");
    EXPECT_STREQ(text + block->wOutputOffset, "keep:/");
    EXPECT_EQ(block->wDefault, 0);
    // The text pointers reach into the locked memory, so the block is unlocked only after the last
    // comparison, and freed after that.
    GlobalUnlock(names);
    GlobalFree(names);
}

TEST_F(SpoolerTest, ADocumentReachesTheQueueAsOnePdfWithTheChosenOptions) {
    PrinterSettingsBlock block = Defaults();
    block.mode.dmPaperSize = DMPAPER_A5;
    block.mode.dmOrientation = DMORIENT_LANDSCAPE;
    block.mode.dmDefaultSource = DMBIN_MANUAL;
    block.mode.dmPrintQuality = 300;
    block.mode.dmYResolution = 300;
    block.mode.dmColor = DMCOLOR_MONOCHROME;
    block.mode.dmCopies = 3;
    CPrinterDC dc;
    ASSERT_TRUE(dc.CreateDC("Orvalix Lab Printer", "Lab", "keep:/", &block.mode));
    // A5 across at 300 dpi, less the 12-point margins (50 dots) on each side.
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 300);
    // Landscape puts A5's long side across: 210 mm at 300 dpi is 210 / 25.4 * 300 = 2480 dots. The
    // tolerance allows for rounding, and is wider for the printable width, where two margins come
    // off.
    EXPECT_NEAR(dc.GetDeviceCaps(PHYSICALWIDTH), 2480, 1);
    EXPECT_NEAR(dc.GetDeviceCaps(PHYSICALOFFSETX), 50, 1);
    EXPECT_NEAR(dc.GetDeviceCaps(HORZRES), 2480 - 100, 2);

    // The document's name must arrive as the job's title. The null after it means no output file,
    // so the document goes to the queue.
    DOCINFO info = {sizeof(DOCINFO), "holiday.jpg", nullptr, nullptr, 0};
    ASSERT_GT(dc.StartDoc(&info), 0);
    ASSERT_GT(dc.StartPage(), 0);
    // Forty separate calls, each for the row below the last, which must end up as a single picture
    // in the PDF.
    DrawRows(dc, 100, 100, 40);
    ASSERT_GT(dc.EndPage(), 0);
    ASSERT_GT(dc.EndDoc(), 0);
    EXPECT_EQ(dc.PicturesDrawn(), 1) << "the rows are gathered into one picture";

    std::vector<KeptJob> jobs = m_server.Jobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    const KeptJob& job = jobs[0];
    EXPECT_EQ(job.title, "holiday.jpg");
    EXPECT_EQ(job.copies, 3);
    // The media keeps its upright name even though the page is landscape; the orientation shows in
    // the PDF's page size instead.
    EXPECT_EQ(job.Option("media"), "iso_a5_148x210mm");
    EXPECT_EQ(job.Option("media-source"), "manual");
    EXPECT_EQ(job.Option("print-color-mode"), "monochrome");
    EXPECT_EQ(job.Option("printer-resolution"), "300x300dpi");
    ToolRun pdf = RunProgram({tool::kPdfinfo, job.pdf});
    ASSERT_TRUE(pdf.Succeeded()) << pdf.Describe();
    EXPECT_NE(pdf.out.find("Pages:           1"), std::string::npos) << pdf.out;
    // The page itself is wide: 210 mm is 595 points and 148 mm is 420.
    EXPECT_NE(pdf.out.find("595 x 420 pts (A5)"), std::string::npos) << pdf.out;
    EXPECT_TRUE(std::filesystem::is_empty(m_spool)) << "the sent PDF is not left behind";
}

// An abort procedure that returns FALSE asks for the document to be stopped.
BOOL RefuseToContinue(CPrinterDC*, int) {
    return FALSE;
}

TEST_F(SpoolerTest, AnAbortedDocumentSendsNothingAndLeavesNoFile) {
    CPrinterDC dc;
    ASSERT_TRUE(dc.CreateDC("Orvalix Lab Printer", "Lab", "keep:/", nullptr));
    dc.SetAbortProc(RefuseToContinue);
    DOCINFO info = {sizeof(DOCINFO), "cancelled.png", nullptr, nullptr, 0};
    ASSERT_GT(dc.StartDoc(&info), 0);
    ASSERT_GT(dc.StartPage(), 0);
    EXPECT_LE(dc.EndPage(), 0) << "the abort procedure stops the document";
    // The refused EndPage does not spare the caller this call: the document is still open to be
    // aborted, and AbortDoc has to report success.
    EXPECT_GT(dc.AbortDoc(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(m_spool));

    // A document given up without EndDoc is aborted too.
    {
        // The inner scope makes the destructor run before the folder is checked. StartDoc
        // succeeded and nothing closes the document, so the cleaning up is left to the destructor.
        CPrinterDC dropped;
        ASSERT_TRUE(dropped.CreateDC("Orvalix Lab Printer", "Lab", "keep:/", nullptr));
        ASSERT_GT(dropped.StartDoc(&info), 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_spool));
    // One check covers both documents, the aborted one and the dropped one.
    EXPECT_TRUE(m_server.Jobs(0, 300).empty());
}

// ThePagesReachTheDiskBeforeTheFileTakesItsName runs this test by its name and expects one rename
// from it. Renaming the test, or finishing a second document in it, means changing that test as
// well.
TEST_F(SpoolerTest, ADocumentForAFileReplacesTheFileOnlyWhenComplete) {
    const std::string target = UniqueTestPath(".pdf");
    ASSERT_TRUE(WriteWholeFile(target, "earlier"));
    CPrinterDC dc;
    ASSERT_TRUE(dc.CreateDC("Orvalix Lab Printer", "Lab", "keep:/", nullptr));
    DOCINFO info = {sizeof(DOCINFO), "to-file.png", target.c_str(), nullptr, 0};
    ASSERT_GT(dc.StartDoc(&info), 0);
    ASSERT_GT(dc.StartPage(), 0);
    DrawRows(dc, 0, 0, 3);
    // The abort comes while the page is still open, with rows already drawn on it.
    ASSERT_GT(dc.AbortDoc(), 0);
    EXPECT_EQ(FileBytes(target), "earlier") << "an aborted document leaves the target alone";

    // The same context must take a new document after an abort, without another CreateDC.
    ASSERT_GT(dc.StartDoc(&info), 0);
    ASSERT_GT(dc.StartPage(), 0);
    DrawRows(dc, 0, 0, 3);
    ASSERT_GT(dc.EndPage(), 0);
    ASSERT_GT(dc.EndDoc(), 0);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the file begins with %PDF.
    EXPECT_EQ(FileBytes(target).rfind("%PDF", 0), 0u);
    EXPECT_TRUE(m_server.Jobs(0, 300).empty()) << "a document for a file is not sent";
    const auto folder = std::filesystem::path(target).parent_path();
    // Looks for leftovers named after the target with a dot and more behind it. The finished file
    // does not match, since its name ends at .pdf.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(target + "."), std::string::npos)
            << "left behind: " << entry.path();

    // A target in a folder that does not exist fails at the start.
    const std::string nowhere = UniqueTestPath("-missing") + "/out.pdf";
    DOCINFO lost = {sizeof(DOCINFO), "x", nowhere.c_str(), nullptr, 0};
    EXPECT_EQ(dc.StartDoc(&lost), SP_ERROR);
    EXPECT_NE(GetLastError(), 0u);
}

TEST_F(SpoolerTest, APrintedFileGetsTheRightsOfANewFileOfTheUser) {
    CPrinterDC dc;
    ASSERT_TRUE(dc.CreateDC("Orvalix Lab Printer", "Lab", "keep:/", nullptr));
    // The mask holds only while StartDoc runs, so the file's rights must follow the mask of that
    // moment, not the one in force at EndDoc.
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}}) {
        const std::string target = UniqueTestPath(".pdf");
        const mode_t before = ::umask(mask);
        DOCINFO info = {sizeof(DOCINFO), "rights.png", target.c_str(), nullptr, 0};
        // The result is kept rather than asserted at once: an ASSERT that returned here would
        // leave the changed mask to the whole process and to the tests after it.
        const bool started = dc.StartDoc(&info) > 0;
        ::umask(before);
        ASSERT_TRUE(started);
        ASSERT_GT(dc.StartPage(), 0);
        DrawRows(dc, 0, 0, 3);
        ASSERT_GT(dc.EndPage(), 0);
        ASSERT_GT(dc.EndDoc(), 0);
        struct stat written;
        ASSERT_EQ(::stat(target.c_str(), &written), 0);
        // A new file starts from 0666 and loses the mask's bits: 022 gives 0644, 027 gives 0640
        // and 002 gives 0664.
        EXPECT_EQ(written.st_mode & 0777, 0666u & ~mask) << "umask " << std::oct << mask;
    }
}

// The nested run prints to a file in a process of its own, which strace watches: the file's
// pages are synced before it takes its name, so a crash never leaves a cut PDF under the name.
TEST(PrintToFile, ThePagesReachTheDiskBeforeTheFileTakesItsName) {
    const std::string log = UniqueTestPath(".strace");
    // The link leads to the running test program, so the nested run uses the same build.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // -f follows threads and child processes too, and -y prints the path behind each descriptor in
    // angle brackets. The search for the sync below depends on those paths.
    ToolRun run =
        RunProgram({"strace", "-f", "-qq", "-y", "-o", log, "-e",
                    "trace=fsync,fdatasync,rename,renameat,renameat2", self,
                    "--gtest_filter=SpoolerTest.ADocumentForAFileReplacesTheFileOnlyWhenComplete"});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    std::vector<std::string> lines;
    std::istringstream text(FileBytes(log));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    int renames = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // When the line has no rename, the second search starts past its end and finds nothing, so
        // both results can be tested together afterwards.
        const size_t call = lines[i].find("rename");
        const size_t open = lines[i].find('"', call);
        if (call == std::string::npos || open == std::string::npos ||
            lines[i].find(".pdf\"", open + 1) == std::string::npos)
            continue;
        // Takes the text between the first pair of quotes, the old name: rename("/t/a.pdf.x",
        // "/t/a.pdf") gives /t/a.pdf.x.
        const std::string from = lines[i].substr(open + 1, lines[i].find('"', open + 1) - open - 1);
        ++renames;
        bool synced = false;
        // Only lines before the rename count, since a sync after it would come too late. "sync("
        // matches both fsync and fdatasync, and the path in brackets ties the call to this very
        // file.
        for (size_t j = 0; j < i && !synced; ++j)
            synced = lines[j].find("sync(") != std::string::npos &&
                     lines[j].find("<" + from + ">") != std::string::npos;
        EXPECT_TRUE(synced) << from << " took its name unsynced";
    }
    // The nested test finishes one document and aborts another, which must rename nothing. The
    // count also keeps the loop from passing when it found no rename to check.
    EXPECT_EQ(renames, 1) << FileBytes(log);
}

TEST_F(SpoolerTest, WithoutAServerThereAreNoPrinters) {
    // TearDown stops the server once more, so Stop is called twice in this test.
    m_server.Stop();
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumPrinters(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
    // A caller takes that error as a request for a larger buffer, so a missing server has to give
    // another one. ListPrinters expects exactly that error and cannot be used here.
    EXPECT_NE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(count, 0u);
    CPrinterDC dc;
    EXPECT_FALSE(dc.CreateDC("Orvalix Lab Printer", "Lab", "keep:/", nullptr));
}

} // namespace spooler_test
} // namespace
