// Extraction through the windows: the destination dialog, the worker's questions answered by
// the dialogs on the user-interface thread, the password dialog and the message about what was
// not written. Results are checked against bsdtar's own extraction.
#include "viewers/ui/ArchiveExtractionUi.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ArchiveTestSupport.h"
#include "tests/viewers/ui/ArchiveUiTestSupport.h"
#include "viewers/ArchiveExtraction.h"
#include "viewers/ui/ExtractToDlg.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace archive_extraction_ui_test {

class ArchiveExtractionUiTest : public FrameworkTest {};

std::string MakeFolder() {
    std::string folder = UniqueTestPath("-out");
    std::filesystem::create_directories(folder);
    return folder;
}

// Answers the destination dialog with a folder and an overwrite choice (a radio id).
void ExpectDestination(const std::string& folder, int choice = IDC_EXTRACT_ASK,
                       std::string* proposed = nullptr) {
    Script().ExpectDialog(IDD_EXTRACT_TO, [=](ModalRun& run) {
        if (proposed != nullptr)
            *proposed = WindowText(GetDlgItem(run.handle, IDC_EXTRACT_FOLDER));
        SetDlgItemText(run.handle, IDC_EXTRACT_FOLDER, folder.c_str());
        CheckRadioButton(run.handle, IDC_EXTRACT_ASK, IDC_EXTRACT_RENAME, choice);
        ClickButton(run.handle, IDOK);
    });
}

void ExpectPassword(const std::string& password, bool ok = true) {
    Script().ExpectDialog(IDD_ARCHIVE_PASSWORD, [=](ModalRun& run) {
        HWND edit = GetDlgItem(run.handle, IDC_ARCHIVE_PASSWORD);
        EXPECT_NE(GetWindowLongPtr(edit, GWL_STYLE) & ES_PASSWORD, 0) << "never shown";
        TypeText(edit, password);
        ClickButton(run.handle, ok ? IDOK : IDCANCEL);
    });
}

void RunExtract(ArchiveListWindow& window) {
    window.list->SendMessage(WM_COMMAND, MAKEWPARAM(ID_ARCHIVE_EXTRACT, 0), 0);
}

std::string Read(const std::string& path) {
    return FileBytes(path);
}

// Extracts a zip of one.txt and two.txt, both under the password "right", answering the first
// question with wrong and the next with "right": the first entry fails with the one message,
// which is returned, and the second lands.
std::string ExtractWithWrongThenRight(const std::string& archive, const std::string& wrong) {
    ArchiveListWindow window(archive);
    EXPECT_EQ(window.opened, S_OK);
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME)[0], "one.txt *");
    std::string out = MakeFolder();
    ExpectDestination(out);
    ExpectPassword(wrong);
    ExpectPassword("right");
    Script().ExpectMessageBox(IDOK);
    RunExtract(window);
    EXPECT_FALSE(std::filesystem::exists(out + "/one.txt"));
    EXPECT_EQ(Read(out + "/two.txt"), "two");
    EXPECT_EQ(Script().messageBoxTexts.size(), 1u);
    std::string message = Script().messageBoxTexts.empty() ? "" : Script().messageBoxTexts[0];
    Script().messageBoxTexts.clear();
    return message;
}

// Whether a password passes the one-byte check of each ZipCrypto entry of a zip, in the order of
// the local headers: the last of the 12 decrypted header bytes against the high byte of the CRC,
// or of the modification time when the sizes follow the data.
std::vector<bool> ZipCryptoChecks(const std::string& zip, const std::string& password) {
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    auto crc = [&](uint32_t value, uint8_t byte) {
        return table[(value ^ byte) & 0xFF] ^ (value >> 8);
    };
    auto at16 = [&](size_t i) {
        return uint32_t(uint8_t(zip[i])) | uint32_t(uint8_t(zip[i + 1])) << 8;
    };
    std::vector<bool> passes;
    for (size_t at = 0; at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0;) {
        uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
        auto update = [&](uint8_t plain) {
            keys[0] = crc(keys[0], plain);
            keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
            keys[2] = crc(keys[2], uint8_t(keys[1] >> 24));
        };
        for (char c : password)
            update(uint8_t(c));
        const uint32_t flags = at16(at + 6);
        const uint32_t compressed = at16(at + 18) | at16(at + 20) << 16;
        const size_t data = at + 30 + at16(at + 26) + at16(at + 28);
        uint8_t plain = 0;
        for (size_t i = 0; i < 12 && data + i < zip.size(); ++i) {
            const uint32_t temp = (keys[2] | 2) & 0xFFFF;
            plain = uint8_t(zip[data + i]) ^ uint8_t((temp * (temp ^ 1)) >> 8);
            update(plain);
        }
        const uint8_t expected =
            (flags & 8) != 0 ? uint8_t(at16(at + 10) >> 8) : uint8_t(zip[at + 17]);
        passes.push_back(plain == expected);
        // With the sizes after the data, the next header is found by its signature.
        const size_t next =
            (flags & 8) != 0 ? zip.find("PK\x03\x04", data) : data + size_t{compressed};
        if (next == std::string::npos || next <= at)
            break;
        at = next;
    }
    return passes;
}

TEST_F(ArchiveExtractionUiTest, ExtractWritesWhatBsdtarWrites) {
    for (const char* pack : {"zip -q -r $OUT photos docs zero.bin top.txt",
                             "bsdtar -czf $OUT photos docs zero.bin top.txt"}) {
        SCOPED_TRACE(pack);
        std::string archive = MakeSampleArchive(pack, "arc");
        ArchiveListWindow window(archive);
        ASSERT_EQ(window.opened, S_OK);
        std::string out = MakeFolder() + "/new/place";
        std::string proposed;
        ExpectDestination(out, IDC_EXTRACT_ASK, &proposed);
        RunExtract(window);
        EXPECT_EQ(proposed, DefaultExtractDestination(archive.c_str()));
        // Empty folders are made only as files need them.
        std::string reference = MakeFolder();
        RunShellLineChecked("bsdtar -xf " + ShellQuote(archive) + " -C " + reference + " && find " +
                            reference + " -type d -empty -delete");
        ToolRun diff = RunShellLine("diff -r " + reference + " " + ShellQuote(out));
        EXPECT_TRUE(diff.Succeeded()) << diff.out;
        EXPECT_TRUE(Script().messageBoxTexts.empty());
    }
}

TEST_F(ArchiveExtractionUiTest, TheWorkersClashQuestionsReachTheDialog) {
    std::string archive = MakeSampleArchive("zip -q -r $OUT photos top.txt zero.bin", "zip");
    ArchiveListWindow window(archive);
    ASSERT_EQ(window.opened, S_OK);
    std::string out = MakeFolder();
    RunShellLineChecked("cd " + out + " && mkdir photos zero.bin && printf old > photos/a.jpg" +
                        " && printf old > top.txt && chmod 444 top.txt");

    // Keep both, for every clash: asked once, on the first; the folder in the way is kept too.
    ExpectDestination(out);
    Script().ExpectDialog(IDD_REPLACE_CONFIRM, [](ModalRun& run) {
        EXPECT_EQ(WindowText(GetDlgItem(run.handle, IDC_REPLACE_QUESTION)),
                  "The destination already holds a file named \"a.jpg\".");
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_REPLACE_CHOICE, CB_GETCOUNT, 0, 0), 3);
        CheckDlgButton(run.handle, IDC_REPLACE_APPLY_TO_ALL, BST_CHECKED);
        ClickButton(run.handle, IDOK); // the proposed answer: keep both
    });
    RunExtract(window);
    EXPECT_EQ(Read(out + "/photos/a.jpg"), "old");
    EXPECT_EQ(Read(out + "/photos/a1.jpg"), "first");
    EXPECT_EQ(Read(out + "/top1.txt"), "top");
    EXPECT_EQ(Read(out + "/zero1.bin"), "");
    EXPECT_TRUE(Script().messageBoxTexts.empty());

    // Overwrite chosen beforehand: the read-only file is replaced, the folder of the item's name
    // cannot be, and the user is told.
    ExpectDestination(out, IDC_EXTRACT_OVERWRITE);
    Script().ExpectMessageBox(IDOK);
    RunExtract(window);
    EXPECT_EQ(Read(out + "/top.txt"), "top");
    EXPECT_EQ(Read(out + "/photos/a.jpg"), "first");
    EXPECT_TRUE(std::filesystem::is_directory(out + "/zero.bin"));
    ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
    EXPECT_NE(Script().messageBoxTexts[0].find("1 items were not extracted"), std::string::npos)
        << Script().messageBoxTexts[0];
    EXPECT_NE(Script().messageBoxTexts[0].find("zero.bin"), std::string::npos);

    // Cancel in the question stops the extraction: nothing after it is written.
    std::string fresh = MakeFolder();
    RunShellLineChecked("mkdir " + fresh + "/photos && printf old > " + fresh + "/photos/a.jpg");
    ExpectDestination(fresh);
    Script().ExpectDialog(IDD_REPLACE_CONFIRM,
                          [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    RunExtract(window);
    EXPECT_FALSE(std::filesystem::exists(fresh + "/top.txt"));
    EXPECT_EQ(Read(fresh + "/photos/a.jpg"), "old");
}

TEST_F(ArchiveExtractionUiTest, PasswordsWrongThenRightOrCancelled) {
    struct Case {
        const char* name;
        const char* pack;
        bool oneByteCheck; // a wrong password gets through one time in 256
    };
    const Case cases[] = {
        {"ZipCrypto", "zip -q -P right $OUT one.txt two.txt", true},
        {"AES", "7z a -bd -tzip -mem=AES256 -pright $OUT one.txt two.txt >/dev/null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = MakeSampleArchive(
            "printf one > one.txt && printf two > two.txt && " + std::string(c.pack), "zip");
        // ZipCrypto checks a password against one byte of each entry's random header, so one
        // wrong password in 256 gets through to a CRC failure instead. The wrong password below
        // must be refused as such, so the archive is made again until unzip refuses it for both
        // entries.
        for (int tries = 0; c.oneByteCheck; ++tries) {
            ToolRun test = RunShellLine("unzip -P xyzzy42 -t " + ShellQuote(archive) +
                                        " | grep -c 'skipping:.*incorrect password'");
            if (test.out.find('2') == 0)
                break;
            ASSERT_LT(tries, 20) << test.out;
            archive = MakeSampleArchive(
                "printf one > one.txt && printf two > two.txt && " + std::string(c.pack), "zip");
        }
        {
            // The wrong password fails the first item and is forgotten: the second asks again.
            const std::string message = ExtractWithWrongThenRight(archive, "xyzzy42");
            EXPECT_NE(message.find("one.txt"), std::string::npos);
            EXPECT_EQ(message.find("right"), std::string::npos);
            EXPECT_EQ(message.find("xyzzy42"), std::string::npos);
        }
        {
            ArchiveListWindow window(archive);
            std::string out = MakeFolder();
            ExpectDestination(out);
            ExpectPassword("", false);
            RunExtract(window);
            EXPECT_EQ(Files(out), "");
            EXPECT_TRUE(Script().messageBoxTexts.empty()) << "a cancel needs no message";
        }
    }
}

TEST_F(ArchiveExtractionUiTest, AWrongPasswordIsNotTriedAgainOnTheNextEntry) {
    // A wrong password that the first entry's check byte refuses but the second's lets through
    // (ZipCrypto checks one byte): were it still tried first on the second entry, that entry
    // would fail its CRC although the right password comes next.
    std::string archive = MakeSampleArchive(
        "printf one > one.txt && printf two > two.txt && zip -q -P right $OUT one.txt two.txt",
        "zip");
    const std::string bytes = FileBytes(archive);
    ASSERT_EQ(ZipCryptoChecks(bytes, "right"), (std::vector<bool>{true, true}));
    std::string wrong;
    for (int i = 0; i < 100000 && wrong.empty(); ++i)
        if (ZipCryptoChecks(bytes, "w" + std::to_string(i)) == std::vector<bool>{false, true})
            wrong = "w" + std::to_string(i);
    ASSERT_FALSE(wrong.empty());
    // unzip agrees: the first entry refuses it, the second lets it through to its CRC.
    ToolRun test = RunShellLine("unzip -P " + wrong + " -t " + ShellQuote(archive) + " 2>&1");
    ASSERT_NE(test.out.find("one.txt"), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("incorrect password"), std::string::npos) << test.out;
    EXPECT_EQ(test.out.find("two.txt  incorrect password"), std::string::npos) << test.out;
    const std::string message = ExtractWithWrongThenRight(archive, wrong);
    EXPECT_NE(message.find("one.txt"), std::string::npos);
    EXPECT_EQ(message.find("two.txt"), std::string::npos);
}

// The program ending while the worker waits for an answer: the question and the local loop end,
// the worker is answered "cancel" and waited for, nothing after the question is written. Run in
// a process of its own, because the end of the application ends every later event loop too; a
// hang there ends it by the alarm.
TEST_F(ArchiveExtractionUiTest, QuittingWhileTheWorkerAsksDoesNotHang) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(60);
            std::string archive = MakeSampleArchive("zip -q -r $OUT photos top.txt", "zip");
            ArchiveListWindow window(archive);
            ASSERT_EQ(window.opened, S_OK);
            std::string out = MakeFolder();
            RunShellLineChecked("mkdir " + out + "/photos && printf old > " + out +
                                "/photos/a.jpg");
            ExpectDestination(out);
            Script().ExpectDialog(IDD_REPLACE_CONFIRM, [](ModalRun&) { PostQuitMessage(0); });
            RunExtract(window);
            EXPECT_FALSE(window.list->GetContext()->extractionThread.IsStarted())
                << "the worker has ended";
            EXPECT_FALSE(std::filesystem::exists(out + "/top.txt"));
            EXPECT_EQ(Read(out + "/photos/a.jpg"), "old");
            // The application has ended: leave without its teardown, saying whether every
            // check held.
            std::fprintf(stderr, "quit handled\n");
            ExitTestProcess(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "quit handled");
}

TEST_F(ArchiveExtractionUiTest, APasswordLongerThanTheRequestsBufferGetsABlockOfItsOwn) {
    for (size_t length : {size_t{0}, size_t{5}, size_t{255}, size_t{300}}) {
        SCOPED_TRACE(length);
        std::string password(length, 'p');
        if (length > 0)
            password[length - 1] = 'q';
        ArchivePasswordRequest request = {};
        request.buffer = request.inlineBuffer;
        request.capacity = sizeof request.inlineBuffer;
        ExpectPassword(password);
        EXPECT_EQ(RunPasswordDialog(nullptr, &request), 1);
        EXPECT_EQ(std::string(request.buffer), password);
        EXPECT_EQ(request.buffer == request.inlineBuffer, length < 256);
        if (request.buffer != request.inlineBuffer)
            std::free(request.buffer);
    }
    ArchivePasswordRequest request = {};
    request.buffer = request.inlineBuffer;
    request.capacity = sizeof request.inlineBuffer;
    ExpectPassword("typed", false);
    EXPECT_EQ(RunPasswordDialog(nullptr, &request), 0);
    EXPECT_EQ(request.inlineBuffer[0], '\0') << "nothing kept from a cancelled dialog";
}

TEST_F(ArchiveExtractionUiTest, AClosedBridgeReleasesAWaitingWorkerWithCancel) {
    CWnd dialog;
    ASSERT_TRUE(dialog.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    CExtractionQuestionBridge bridge(dialog.m_hWnd);
    std::atomic<int32_t> overwrite{-1};
    std::atomic<int> password{-1};
    // Nothing answers: the dialog's thread does not run its messages here.
    std::thread worker([&] {
        OverwriteRequest request = {};
        overwrite = bridge.AskOverwrite(&request);
        ArchivePasswordRequest question = {};
        question.buffer = question.inlineBuffer;
        question.capacity = sizeof question.inlineBuffer;
        password = bridge.AskPassword(&question);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(overwrite.load(), -1) << "the worker waits for its answer";
    bridge.Close();
    worker.join();
    EXPECT_EQ(overwrite.load(), OVERWRITE_CANCEL);
    EXPECT_EQ(password.load(), 0);
    // The wake-ups it posted find the bridge closed.
    bridge.AnswerWaiting();
    PumpFor(20);
    dialog.DestroyWindow();
}

TEST_F(ArchiveExtractionUiTest, TheProgressDialogShowsTheItemAndCancels) {
    std::string archive = MakeSampleArchive("bsdtar -cf $OUT top.txt", "tar");
    ArchiveListWindow window(archive);
    ASSERT_EQ(window.opened, S_OK);
    CArchiveOpenCallback* callback = window.list->GetContext()->callback;
    CExtractProgressDlg dialog(callback, nullptr);
    ASSERT_TRUE(dialog.Create(IDD_FILE_PROGRESS, &window.host));
    HWND bar = GetDlgItem(dialog.m_hWnd, IDC_FILE_PROGRESS_BAR);
    dialog.SendMessage(UM_EXTRACT_PROGRESS, 0, 42);
    EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 42);

    struct Case {
        const char* what;
        std::string archive, folder;
        const char* name;
        std::string source;
    };
    std::string longName(500, 'a'), longFolder(19, 'f');
    const Case cases[] = {
        {"archive and folder", "/p/x.zip", "photos/2021", "b.png", "/p/x.zip/photos/2021"},
        {"in the root", "/p/x.zip", "", "top.txt", "/p/x.zip"},
        {"too long together: the folder alone", longName, longFolder, "c", longFolder},
    };
    for (const Case& c : cases) {
        ExtractStatusInfo info = {c.archive.c_str(), c.folder.empty() ? nullptr : c.folder.c_str(),
                                  c.name, "/out/b.png"};
        EXPECT_EQ(dialog.SendMessage(UM_EXTRACT_STATUS, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
        EXPECT_EQ(WindowText(GetDlgItem(dialog.m_hWnd, IDC_FILE_PROGRESS_NAME)), c.name) << c.what;
        EXPECT_EQ(WindowText(GetDlgItem(dialog.m_hWnd, IDC_FILE_PROGRESS_FROM)), c.source)
            << c.what;
        EXPECT_EQ(WindowText(GetDlgItem(dialog.m_hWnd, IDC_FILE_PROGRESS_TO)), "/out/b.png");
    }
    // The session does not end under a running extraction; Cancel stops the worker.
    EXPECT_EQ(dialog.SendMessage(WM_QUERYENDSESSION), 0);
    EXPECT_EQ(callback->cancel.load(), 0);
    ClickButton(dialog.m_hWnd, IDCANCEL);
    EXPECT_EQ(callback->cancel.load(), 1);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << "it stays until the worker has ended";
    callback->cancel.store(0);
    dialog.DestroyWindow();
}

// Outside an extraction the main window asks, and only on the user-interface thread: a worker
// cannot wait for it safely and gets no password.
TEST_F(ArchiveExtractionUiTest, TheMainWindowAsksForPasswordsOnItsOwnThreadOnly) {
    std::string archive =
        MakeSampleArchive("printf one > one.txt && zip -q -P right $OUT one.txt", "zip");
    ArchiveListWindow window(archive);
    ASSERT_EQ(window.opened, S_OK);
    CArchiveOpenCallback* callback = window.list->GetContext()->callback;
    CWinApp* app = AfxGetApp();
    CWnd* oldMain = app->m_pMainWnd;
    app->m_pMainWnd = &window.host;
    InstallArchivePasswordAsker();

    HRESULT fromWorker = S_OK;
    std::thread worker([&] {
        BSTR password = nullptr;
        fromWorker = callback->CryptoGetTextPassword(&password);
        SecureFreeString(password);
    });
    worker.join();
    EXPECT_EQ(fromWorker, E_ABORT);
    EXPECT_FALSE(callback->HasPassword());

    ExpectPassword("right");
    BSTR password = nullptr;
    EXPECT_EQ(callback->CryptoGetTextPassword(&password), S_OK);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(SysStringLen(password), 5u);
    SecureFreeString(password);
    EXPECT_TRUE(callback->HasPassword());

    SetArchivePasswordAsker(nullptr, nullptr);
    app->m_pMainWnd = oldMain;
}

TEST(ExtractDestination, BesideTheArchiveOrInHomeUnderItsName) {
    const std::string root = UniqueTestPath("-beside");
    const std::string data = root + "/data";
    // The program's temporary folder, and a folder whose name only begins like it.
    const std::string temp = root + "/orvx-1";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(temp + "/Archives");
    std::filesystem::create_directories(root + "/orvx-12");
    SetArchiveTempRoot(temp.c_str());
    const char* home = std::getenv("HOME");
    const std::string homeFolder = home != nullptr ? home : "/tmp";
    struct Case {
        std::string archive;
        std::string expected;
    };
    const Case cases[] = {
        {data + "/backup.zip", data + "/backup"},
        {data + "/photos.tar.gz", data + "/photos.tar"},
        {data + "/noext", data + "/noext"},
        {"backup.zip", homeFolder},
        // An archive taken out of another one: its folder goes when the program ends.
        {temp + "/Archives/0123/inner.zip", homeFolder + "/inner"},
        {root + "/orvx-12/kept.zip", root + "/orvx-12/kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultExtractDestination(c.archive.c_str()), c.expected) << c.archive;
    // A file of that name takes the place: the archive's folder alone; a folder of that name is
    // the destination itself.
    WriteWholeFile(data + "/backup", "x");
    EXPECT_EQ(DefaultExtractDestination((data + "/backup.zip").c_str()), data);
    std::filesystem::create_directories(data + "/noext");
    EXPECT_EQ(DefaultExtractDestination((data + "/noext").c_str()), data + "/noext");
    SetArchiveTempRoot("");
}

} // namespace archive_extraction_ui_test
} // namespace
