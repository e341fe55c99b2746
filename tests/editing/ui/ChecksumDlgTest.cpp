// The checksum tool, run as a user runs it: a path typed, an algorithm chosen, Compute or
// Compare pressed, the worker's messages flowing; the digests checked against the system's tools.
#include "editing/ui/ChecksumDlg.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace checksum_dlg_test {

// Drives the checksum dialog through its own controls and compares what it shows with digests from
// rhash, md5sum and sha1sum and with the program's message texts. A test that opens the dialog
// queues its steps with ExpectDialog before DoModal, and the steps end by pressing Cancel. Digests
// come from a worker, so messages must be pumped until IsRunning turns false before a result is
// read. The last test opens no dialog and calls the worker procedure itself. Throughout, algorithm
// 0 is CRC-32, 1 is MD5 and 2 is SHA-1, the order of the combo box.
class ChecksumTest : public FrameworkTest {};

// Replaces the edit's text as a user who selects all and types would.
void Retype(HWND edit, const std::string& text) {
    // Emptied first, so that the typed text replaces the old path instead of joining it.
    SetWindowText(edit, "");
    TypeText(edit, text);
}

void Choose(HWND dialog, int algorithm) {
    SendDlgItemMessage(dialog, IDC_CHECKSUM_ALGORITHM, CB_SETCURSEL, algorithm, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the notification a user's choice would
    // cause is sent by hand.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_CHECKSUM_ALGORITHM, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_CHECKSUM_ALGORITHM)));
}

// Presses a button and lets the worker run until the dialog is idle again.
void PressAndWait(HWND dialog, int button, CChecksumDlg& object) {
    ClickButton(dialog, button);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(8000));
    // Pumps in short slices, because the worker's messages are handled on this thread. The
    // deadline turns a worker that never ends into a failure at the check below instead of a hang.
    while (object.IsRunning() && std::chrono::steady_clock::now() < end)
        PumpFor(5);
    EXPECT_FALSE(object.IsRunning());
}

// The first word of each line: the digest of sha1sum and md5sum, the number of rhash's printf.
std::vector<std::string> FirstWords(const std::string& out) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        // On a last line without a line feed, end is npos; the huge count is cut to what is left
        // of the string.
        const std::string line = out.substr(at, end - at);
        // With no space in the line, find gives npos and the whole line is kept, which is the case
        // for rhash's bare numbers.
        words.push_back(line.substr(0, line.find(' ')));
        // After a closing line feed, at equals the size and the loop stops, so "a x\nb y\n" gives
        // two words and no empty third.
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return words;
}

TEST_F(ChecksumTest, DigestsMatchTheSystemsTools) {
    const std::string empty = UniqueTestPath(".bin");
    const std::string random = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(empty, ""));
    // Not a multiple of the read size, and more than one progress step.
    ASSERT_TRUE(WriteWholeFile(random, RandomBytes(3 * 4096 * 101 + 17, 7)));

    // The doubled backslash hands rhash a literal \n to expand itself; without it the two numbers
    // would run together on one line. All three tools get the empty file first, which fixes the
    // file index used below.
    const ToolRun crc = RunProgram({tool::kRhash, "--crc32", "--printf=%c\\n", empty, random});
    const ToolRun md5 = RunProgram({tool::kMd5sum, empty, random});
    const ToolRun sha1 = RunProgram({tool::kSha1sum, empty, random});
    ASSERT_TRUE(crc.Succeeded() && md5.Succeeded() && sha1.Succeeded())
        << crc.Describe() << md5.Describe() << sha1.Describe();
    // Indexed by algorithm, then by file: expected[2][1] is the SHA-1 of the random file.
    const std::vector<std::string> expected[3] = {FirstWords(crc.out), FirstWords(md5.out),
                                                  FirstWords(sha1.out)};
    ASSERT_EQ(expected[0].size(), 2u);
    // The CRC-32 of no data is zero, so this also pins the padding to eight digits.
    EXPECT_EQ(expected[0][0], "00000000");

    CChecksumDlg dialog;
    Script().ExpectDialog(IDD_CHECKSUM, [&](ModalRun& run) {
        HWND h = run.handle;
        EXPECT_EQ(SendDlgItemMessage(h, IDC_CHECKSUM_ALGORITHM, CB_GETCURSEL, 0, 0), 1);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_CHECKSUM_COMPUTE)));
        int file = 0;
        for (const std::string& path : {empty, random}) {
            Retype(GetDlgItem(h, IDC_CHECKSUM_PATH), path);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDC_CHECKSUM_COMPUTE)));
            // No expected value has been typed, so there is nothing to compare with.
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_CHECKSUM_COMPARE)));
            for (int algorithm = 0; algorithm < 3; ++algorithm) {
                Choose(h, algorithm);
                PressAndWait(h, IDC_CHECKSUM_COMPUTE, dialog);
                EXPECT_EQ(WindowText(GetDlgItem(h, IDC_CHECKSUM_RESULT)), expected[algorithm][file])
                    << path << " algorithm " << algorithm;
                // The bar is back at its start once a run has ended.
                EXPECT_EQ(SendDlgItemMessage(h, IDC_CHECKSUM_PROGRESS, PBM_GETPOS, 0, 0), 0);
            }
            // Index 0 is the empty file. PBM_GETRANGE with FALSE returns the upper limit.
            if (file == 0) {
                // An empty file has a progress range of 0 to 0.
                EXPECT_EQ(SendDlgItemMessage(h, IDC_CHECKSUM_PROGRESS, PBM_GETRANGE, FALSE, 0), 0);
            }
            ++file;
        }
        // Another algorithm clears the result.
        Choose(h, 1);
        // The loop ended on algorithm 2 with a digest showing, so choosing 1 was a real change.
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_CHECKSUM_RESULT)), "");
        ClickButton(h, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_TRUE(Script().Done());
}

TEST_F(ChecksumTest, AnUpperCaseExpectedValueMatches) {
    const std::string path = UniqueTestPath(".txt");
    ASSERT_TRUE(WriteWholeFile(path, "abc"));
    struct Case {
        const char* expected;
        UINT stringId;
    };
    // No algorithm is chosen here, so the dialog's starting one, MD5, applies. The first value is
    // the MD5 of "abc" in capitals; the second differs from it only in its last digit, 3 for 2.
    const Case cases[] = {
        {"900150983CD24FB0D6963F7D28E17F72", IDS_CHECKSUM_EQUAL},
        {"900150983cd24fb0d6963f7d28e17f73", IDS_CHECKSUM_DIFFERENT},
    };
    for (const Case& c : cases) {
        std::string shown;
        std::string wanted;
        AfxLoadString(c.stringId, wanted);
        CChecksumDlg dialog;
        Script().ExpectDialog(IDD_CHECKSUM, [&](ModalRun& run) {
            Retype(GetDlgItem(run.handle, IDC_CHECKSUM_PATH), path);
            Retype(GetDlgItem(run.handle, IDC_CHECKSUM_EXPECTED), c.expected);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, IDC_CHECKSUM_COMPARE)));
            // The answer must be queued before the press, since the box comes up while
            // PressAndWait is still running.
            Script().ExpectMessageBox(IDOK);
            Script().messageBoxTexts.clear();
            PressAndWait(run.handle, IDC_CHECKSUM_COMPARE, dialog);
            // If no box came up, shown stays empty and the comparison after DoModal fails, where
            // back() on an empty vector would be undefined.
            if (!Script().messageBoxTexts.empty())
                shown = Script().messageBoxTexts.back();
            ClickButton(run.handle, IDCANCEL);
        });
        dialog.DoModal();
        EXPECT_EQ(shown, wanted) << c.expected;
        EXPECT_TRUE(Script().Done());
    }
}

TEST_F(ChecksumTest, AnUnopenableFileShowsItsPathAndTheButtonsStay) {
    const std::string path = TestTempDir() + "/no such file.bin";
    std::string shown;
    CChecksumDlg dialog;
    Script().ExpectDialog(IDD_CHECKSUM, [&](ModalRun& run) {
        Retype(GetDlgItem(run.handle, IDC_CHECKSUM_PATH), path);
        Script().ExpectMessageBox(IDOK);
        Script().messageBoxTexts.clear();
        ClickButton(run.handle, IDC_CHECKSUM_COMPUTE);
        if (!Script().messageBoxTexts.empty())
            shown = Script().messageBoxTexts.back();
        // Nothing was pumped since the click, so the failure is reported within the click itself
        // and no worker is left running.
        EXPECT_FALSE(dialog.IsRunning());
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.handle, IDC_CHECKSUM_COMPUTE)));
        ClickButton(run.handle, IDCANCEL);
    });
    dialog.DoModal();
    char message[256];
    ASSERT_GT(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, message,
                            sizeof message, nullptr),
              0u);
    // The system's text for the error follows the path on a line of its own.
    EXPECT_EQ(shown, path + "\n" + message);
}

TEST_F(ChecksumTest, ClosingDuringALargeFileStopsTheWorker) {
    const std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, ""));
    // A sparse gigabyte: far more than can be read before the dialog closes.
    ASSERT_EQ(::truncate(path.c_str(), 1LL << 30), 0);
    CChecksumDlg dialog;
    Script().ExpectDialog(IDD_CHECKSUM, [&](ModalRun& run) {
        Retype(GetDlgItem(run.handle, IDC_CHECKSUM_PATH), path);
        Choose(run.handle, 2);
        ClickButton(run.handle, IDC_CHECKSUM_COMPUTE);
        EXPECT_TRUE(dialog.IsRunning());
        // Gives the worker a moment to get into the file, so that Cancel arrives in the middle of
        // the work.
        PumpFor(20);
        ClickButton(run.handle, IDCANCEL);
    });
    dialog.DoModal();
    // Nothing is pumped after DoModal, so the worker must have ended by the time it returns.
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_TRUE(Script().Done());
}

// While a digest is made, the file and the algorithm that name it cannot change; the result
// stands under the algorithm that made it even when another was chosen by code meanwhile.
TEST_F(ChecksumTest, TheFileAndAlgorithmStayWhileTheDigestIsMade) {
    const std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, ""));
    // 64 MB of zeros: enough for the worker to be still busy during the checks after the click,
    // yet soon finished.
    ASSERT_EQ(::truncate(path.c_str(), 64LL << 20), 0);
    const ToolRun sha1 = RunProgram({tool::kSha1sum, path});
    ASSERT_TRUE(sha1.Succeeded()) << sha1.Describe();
    const int choices[] = {IDC_CHECKSUM_PATH, IDC_CHECKSUM_BROWSE, IDC_CHECKSUM_ALGORITHM};
    CChecksumDlg dialog;
    Script().ExpectDialog(IDD_CHECKSUM, [&](ModalRun& run) {
        HWND h = run.handle;
        Retype(GetDlgItem(h, IDC_CHECKSUM_PATH), path);
        Choose(h, 2);
        ClickButton(h, IDC_CHECKSUM_COMPUTE);
        ASSERT_TRUE(dialog.IsRunning());
        for (const int id : choices)
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, id))) << id;
        // A disabled combo box still obeys messages from code. No CBN_SELCHANGE is sent, so the
        // dialog is not told of the change.
        SendDlgItemMessage(h, IDC_CHECKSUM_ALGORITHM, CB_SETCURSEL, 1, 0);
        // PressAndWait would not do here, because the checks above belong between the press and
        // the end of the run.
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(30000));
        while (dialog.IsRunning() && std::chrono::steady_clock::now() < end)
            PumpFor(5);
        ASSERT_FALSE(dialog.IsRunning());
        for (const int id : choices)
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, id))) << id;
        // The selection is back at 2, the algorithm the run began with, not the 1 set meanwhile.
        EXPECT_EQ(SendDlgItemMessage(h, IDC_CHECKSUM_ALGORITHM, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(WindowText(GetDlgItem(h, IDC_CHECKSUM_RESULT)), FirstWords(sha1.out)[0]);
        ClickButton(h, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_TRUE(Script().Done());
}

TEST_F(ChecksumTest, AFileShorterThanItsSizeIsAnErrorNotADigest) {
    const std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, RandomBytes(10000, 3)));
    ChecksumJob job;
    job.file =
        HandleGuard(CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(job.file.Valid());
    job.algorithm = &GetHashAlgorithm(1);
    // With no dialog to prepare the job, the test sets up the hash state itself before the worker
    // runs.
    job.algorithm->init(job.state);
    // The size taken when the job was made; the file has shrunk since.
    job.fileSize = 12000;
    job.threaded = 1;
    // Runs on the test's own thread. The file ends after 10000 of the 12000 bytes promised; the
    // procedure still returns 0, and the failure shows only in job.error.
    EXPECT_EQ(ChecksumWorkerProc(&job), 0u);
    EXPECT_EQ(job.error, ERROR_HANDLE_EOF);
    // No digest of the 10000 bytes that could be read may be left behind, as it would pass for the
    // whole file's.
    EXPECT_STREQ(job.result, "");
}

} // namespace checksum_dlg_test
} // namespace
