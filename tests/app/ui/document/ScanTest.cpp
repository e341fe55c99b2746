// Scanning through the running program with SANE's test backend as the scanner: File > Acquire
// with the source dialog answered as a user would, each page checked against scanimage's scan
// with the same settings, in the document and in the scan folder; the feeder's pages, failing
// devices, cancelling, a scan folder that is read-only or full, the scanner chosen last, and no
// SANE at all.
#include "app/ui/TwainScanner.h"
#include "core/RasterImage.h"
#include "platform/sane/SourceManager.h"
#include "resources/ResourceIds.h"
#include "tests/app/ui/document/DocumentTestSupport.h"
#include "tests/support/SaneTestBackend.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {
namespace scan_test {

namespace fs = std::filesystem;

std::vector<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().string());
    return std::vector<std::string>(names.begin(), names.end());
}

// Whether the dialog's control is set to show (the dialog itself may not be on the screen).
bool Shown(HWND dialog, int id) {
    return (GetWindowLongPtr(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

void SelectIn(HWND dialog, int id, const std::string& text) {
    const auto index = SendDlgItemMessage(dialog, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_GE(index, 0) << text << " is not offered";
    SendDlgItemMessage(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// FileRgb for several files in one start of ImageMagick: each file's size and pixels, read when
// Run has converted them all.
class FileRgbBatch {
public:
    size_t Add(const std::string& path) {
        const std::string out = UniqueTestPath("");
        m_files.push_back(out);
        m_jobs.push_back({Argv{path}.Options("-format '%w %h'"), "info:" + out + ".size"});
        m_jobs.push_back({Argv{path}.Options("-depth 8"), "rgb:" + out + ".rgb"});
        return m_files.size() - 1;
    }
    bool Run() const { return RunMagickBatchChecked(m_jobs); }
    ScanimagePicture Get(size_t index) const {
        ScanimagePicture picture;
        const std::string size = FileBytes(m_files[index] + ".size");
        EXPECT_EQ(std::sscanf(size.c_str(), "%d %d", &picture.width, &picture.height), 2) << size;
        picture.rgb = FileBytes(m_files[index] + ".rgb");
        return picture;
    }

private:
    std::vector<std::string> m_files;
    std::vector<MagickJob> m_jobs;
};

class ScanTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        m_scanFolder = UniqueTestPath("-scans");
        std::snprintf(m_app->m_settings.scanFolder, sizeof m_app->m_settings.scanFolder, "%s",
                      m_scanFolder.c_str());
        // Acquire is a command of the picture's side of the window.
        Frame()->SetBrowseMode(FALSE);
    }

    // The source dialog, set as given, scans; then, shown again, closes.
    void ExpectScan(const std::string& mode, const std::string& depth,
                    const std::string& source = "") {
        Script().ExpectDialog(IDD_SCAN_SOURCE, [=](ModalRun& run) {
            SelectIn(run.handle, IDC_SCAN_MODE, mode);
            SelectIn(run.handle, IDC_SCAN_DEPTH, depth);
            if (!source.empty())
                SelectIn(run.handle, IDC_SCAN_SOURCE, source);
            ClickButton(run.handle, IDOK);
        });
    }
    void ExpectClose() {
        Script().ExpectDialog(IDD_SCAN_SOURCE,
                              [](ModalRun& run) { ClickButton(run.handle, IDCANCEL); });
    }
    // Acquire, then the window's messages until the scanner is closed again.
    void Acquire() {
        Command(ID_FILE_ACQUIRE);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(30000));
        while (Frame()->Scanner().IsManagerOpen() && std::chrono::steady_clock::now() < end)
            PumpFor(20);
        EXPECT_FALSE(Frame()->Scanner().IsManagerOpen()) << "the scanner stayed open";
    }

    std::string m_scanFolder;
};

TEST_F(ScanTest, EachKindOfPageReachesTheDocumentAndTheScanFolderAsScanimageScansIt) {
    struct Case {
        const char* what;
        std::vector<std::string> settings; // of the test backend
        const char* mode;
        const char* depth;
    };
    const Case cases[] = {
        {"colour 8", {}, "Color", "8"},
        {"grey 8", {}, "Gray", "8"},
        {"grey 1", {}, "Gray", "1"},
        {"colour 16", {}, "Color", "16"},
        {"three-pass colour", {"three-pass true", "three-pass-order GBR"}, "Color", "8"},
        {"hand scanner", {"hand-scanner true"}, "Gray", "8"},
    };
    // Each page as the program took it; the files are read by one start of ImageMagick after
    // the last scan.
    struct Page {
        const char* what;
        size_t file, oracle;
        int width, height;
        std::string pixels;
    };
    std::vector<Page> pages;
    FileRgbBatch magick;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseSaneTestBackend(SanePatternSettings(c.settings));
        const std::vector<std::string> before = FilesIn(m_scanFolder);
        ExpectScan(c.mode, c.depth);
        ExpectClose();
        Acquire();
        ASSERT_TRUE(Script().Done());
        std::vector<std::string> files = FilesIn(m_scanFolder);
        ASSERT_EQ(files.size(), before.size() + 1);
        std::string added;
        for (const std::string& file : files)
            if (std::find(before.begin(), before.end(), file) == before.end())
                added = file;
        EXPECT_EQ(fs::path(added).extension(), ".bmp");
        EXPECT_EQ(fs::path(added).filename().string().substr(0, 4), "scan");

        const std::string scanned =
            ScanimagePnm("test:0", std::string("--mode ") + c.mode + " --depth " + c.depth);
        ASSERT_FALSE(scanned.empty());
        CRasterImage* image = Doc()->GetImage();
        ASSERT_NE(image, nullptr);
        pages.push_back({c.what, magick.Add(added), magick.Add(scanned), image->width,
                         image->rowCount, ImagePixels(image)});
        EXPECT_FALSE(Doc()->IsModified()) << "the page is saved in the scan folder";
        EXPECT_EQ(StatusText().find("(*)"), std::string::npos) << StatusText();
    }
    ASSERT_TRUE(magick.Run());
    for (const Page& page : pages) {
        SCOPED_TRACE(page.what);
        const ScanimagePicture oracle = magick.Get(page.oracle);
        ASSERT_FALSE(oracle.rgb.empty());
        const ScanimagePicture file = magick.Get(page.file);
        EXPECT_EQ(file.width, oracle.width);
        EXPECT_EQ(file.height, oracle.height);
        EXPECT_TRUE(file.rgb == oracle.rgb) << "the scan folder's file differs from scanimage";
        EXPECT_EQ(page.width, oracle.width);
        EXPECT_EQ(page.height, oracle.height);
        EXPECT_TRUE(page.pixels == oracle.rgb) << "the document differs from scanimage";
    }
}

TEST_F(ScanTest, TheFeedersPagesEachBecomeAFileAndTheFirstIsTheDocument) {
    UseSaneTestBackend(SanePatternSettings());
    const std::string batch = UniqueTestPath("-batch");
    fs::create_directories(batch);
    const ToolRun oracle =
        RunProgram({tool::kScanimage, "-d", "test:0", "--source", "Automatic Document Feeder",
                    "--mode", "Gray", "--format=pnm", "--batch=" + batch + "/p%d.pnm"},
                   ErrorOutput::Merged);
    ASSERT_TRUE(oracle.Succeeded()) << oracle.Describe();
    const size_t pages = FilesIn(batch).size();
    ASSERT_GT(pages, 1u);

    ExpectScan("Gray", "8", "Automatic Document Feeder");
    ExpectClose();
    Acquire();
    const std::vector<std::string> files = FilesIn(m_scanFolder);
    ASSERT_EQ(files.size(), pages);
    // Named in the order they came, and each one scanimage's page.
    FileRgbBatch magick;
    const size_t scanned = magick.Add(batch + "/p1.pnm"), front = magick.Add(files.front()),
                 back = magick.Add(files.back());
    ASSERT_TRUE(magick.Run());
    const ScanimagePicture first = magick.Get(scanned);
    EXPECT_TRUE(magick.Get(front).rgb == first.rgb);
    EXPECT_TRUE(magick.Get(back).rgb == first.rgb) << "the test pages are all alike";
    EXPECT_TRUE(ImagePixels(Doc()->GetImage()) == first.rgb);
}

TEST_F(ScanTest, AFailingDeviceGivesTheTransferMessageAndPlacesNothing) {
    const char* statuses[] = {
        "SANE_STATUS_UNSUPPORTED", "SANE_STATUS_CANCELLED",    "SANE_STATUS_DEVICE_BUSY",
        "SANE_STATUS_INVAL",       "SANE_STATUS_EOF",          "SANE_STATUS_JAMMED",
        "SANE_STATUS_NO_DOCS",     "SANE_STATUS_COVER_OPEN",   "SANE_STATUS_IO_ERROR",
        "SANE_STATUS_NO_MEM",      "SANE_STATUS_ACCESS_DENIED"};
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 7, 5), FALSE, nullptr), 1);
    Doc()->GetImage()->savedFlag = 1;
    Doc()->SetModifiedFlag(FALSE);
    std::string failed;
    AfxLoadString(IDS_SCAN_TRANSFER_FAILED, failed);
    for (const char* status : statuses) {
        SCOPED_TRACE(status);
        UseSaneTestBackend(
            SanePatternSettings({std::string("read-status-code \"") + status + "\""}));
        Script().messageBoxTexts.clear();
        ExpectScan("Color", "8");
        Script().ExpectMessageBox(IDOK);
        ExpectClose();
        Acquire();
        ASSERT_TRUE(Script().Done());
        EXPECT_EQ(Script().messageBoxTexts, std::vector<std::string>{failed});
        EXPECT_TRUE(FilesIn(m_scanFolder).empty());
        EXPECT_EQ(Doc()->GetImage()->width, 7) << "the document keeps its picture";
        EXPECT_FALSE(Doc()->IsModified());
    }
}

TEST_F(ScanTest, CancellingLoadsNothing) {
    UseSaneTestBackend(SanePatternSettings());
    ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 7, 5), FALSE, nullptr), 1);
    Doc()->GetImage()->savedFlag = 1;
    Doc()->SetModifiedFlag(FALSE);

    // Close in the source dialog; and inside it, Acquire and Select Source while the scanner
    // is open do nothing (an unexpected dialog would fail the script).
    Script().ExpectDialog(IDD_SCAN_SOURCE, [this](ModalRun& run) {
        Command(ID_FILE_ACQUIRE);
        Command(ID_FILE_SELECT_SOURCE);
        ClickButton(run.handle, IDCANCEL);
    });
    Acquire();
    EXPECT_TRUE(FilesIn(m_scanFolder).empty());
    EXPECT_EQ(Doc()->GetImage()->width, 7);

    // Cancel at the question whether to save a modified picture first.
    Doc()->GetImage()->savedFlag = 0;
    Doc()->SetModifiedFlag(TRUE);
    Script().ExpectMessageBox(IDCANCEL);
    Acquire();
    EXPECT_TRUE(FilesIn(m_scanFolder).empty());
    EXPECT_EQ(Doc()->GetImage()->width, 7);
    EXPECT_TRUE(Doc()->IsModified());
}

// A scan folder that takes no page: read-only (immutable too for the superuser, whom modes do
// not stop), or full. A full folder is a 4 KiB tmpfs where the process may mount one, else the
// process's file size limit, which fails a write part of the way through just the same.
class UnwritableFolder {
public:
    UnwritableFolder(const std::string& folder, bool full) : m_folder(folder), m_full(full) {
        fs::create_directories(folder);
        const bool superuser = ::geteuid() == 0;
        if (!full) {
            ::chmod(folder.c_str(), 0555);
            if (superuser)
                m_immutable = RunProgram({"chattr", "+i", folder}).Succeeded();
            EXPECT_TRUE(m_immutable || !superuser);
            return;
        }
        if (superuser && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4k") == 0) {
            m_mounted = true;
            return;
        }
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        m_oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small = {4096, m_limit.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    // What the folder holds, read before it is given back.
    std::vector<std::string> Release() {
        if (!m_full) {
            if (m_immutable)
                RunToolChecked({"chattr", "-i", m_folder});
            ::chmod(m_folder.c_str(), 0755);
            return FilesIn(m_folder);
        }
        std::vector<std::string> files = FilesIn(m_folder);
        if (m_mounted) {
            EXPECT_EQ(::umount2(m_folder.c_str(), MNT_DETACH), 0);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
            ::signal(SIGXFSZ, m_oldSignal);
        }
        return files;
    }

private:
    std::string m_folder;
    bool m_full;
    bool m_immutable = false;
    bool m_mounted = false;
    rlimit m_limit = {};
    sighandler_t m_oldSignal = SIG_DFL;
};

TEST_F(ScanTest, AScanFolderThatTakesNoPageKeepsTheFirstPageModifiedAndStopsTheRest) {
    UseSaneTestBackend(SanePatternSettings());
    const std::string page = ScanimageRgb("test:0", "--mode Gray").rgb;
    ASSERT_FALSE(page.empty());
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        ASSERT_EQ(Doc()->SetImage(MakePatternImage(PictureKind::Rgb, 7, 5), FALSE, nullptr), 1);
        Doc()->GetImage()->savedFlag = 1;
        Doc()->SetModifiedFlag(FALSE);
        UnwritableFolder folder(m_scanFolder, full);
        // The feeder's first page cannot be saved but is placed; the second cannot be saved and
        // stops the feeder.
        ExpectScan("Gray", "8", "Automatic Document Feeder");
        Script().ExpectMessageBox(IDOK);
        Script().ExpectMessageBox(IDOK);
        ExpectClose();
        Acquire();
        EXPECT_TRUE(folder.Release().empty()) << "a page written in part is removed";
        EXPECT_TRUE(Script().Done());
        ASSERT_NE(Doc()->GetImage(), nullptr);
        EXPECT_TRUE(ImagePixels(Doc()->GetImage()) == page);
        EXPECT_TRUE(Doc()->IsModified()) << "the only copy of the page is the document";
        EXPECT_NE(StatusText().find("(*)"), std::string::npos) << StatusText();
    }
    // The question at the program's end is for that picture.
    Doc()->OnNewDocument();
}

TEST_F(ScanTest, TheScannerChosenLastIsTheDefaultOfTheNextRun) {
    UseSaneTestBackend(SanePatternSettings());
    Script().ExpectDialog(IDD_SCAN_PICKER, [](ModalRun& run) {
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_SCAN_DEVICES, LB_GETCURSEL, 0, 0), 0)
            << "the first device while none was chosen";
        EXPECT_TRUE(Shown(run.handle, IDC_SCAN_DEVICES));
        EXPECT_FALSE(Shown(run.handle, IDC_SCAN_NO_DEVICES));
        SendDlgItemMessage(run.handle, IDC_SCAN_DEVICES, LB_SETCURSEL, 1, 0);
        ClickButton(run.handle, IDOK);
    });
    Command(ID_FILE_SELECT_SOURCE);
    ASSERT_TRUE(Script().Done());
    StopApp();
    // A new run starts knowing nothing but its settings.
    SetLastChosenScanSource(nullptr);
    StartApp();
    Frame()->SetBrowseMode(FALSE);
    Script().ExpectDialog(IDD_SCAN_PICKER, [](ModalRun& run) {
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_SCAN_DEVICES, LB_GETCURSEL, 0, 0), 1)
            << "test:1, chosen in the last run";
        ClickButton(run.handle, IDCANCEL);
    });
    Command(ID_FILE_SELECT_SOURCE);
    EXPECT_TRUE(Script().Done());
    EXPECT_EQ(LastChosenScanSource(), "test:1");
    SetLastChosenScanSource(nullptr);
}

TEST_F(ScanTest, WithoutSaneOrADeviceTheCommandsSaySo) {
    SetSourceManagerLibraryName("libsane-not-installed.so.1");
    std::string missing;
    AfxLoadString(IDS_SCAN_NO_LIBRARY, missing);
    Script().ExpectMessageBox(IDOK);
    Script().ExpectMessageBox(IDOK);
    Command(ID_FILE_SELECT_SOURCE);
    Command(ID_FILE_ACQUIRE);
    SetSourceManagerLibraryName(nullptr);
    EXPECT_EQ(Script().messageBoxTexts, (std::vector<std::string>{missing, missing}));
    EXPECT_FALSE(Frame()->Scanner().IsManagerOpen());

    // SANE without a device: the picker says no scanner was found in place of an empty list,
    // and Acquire cannot open a source.
    const std::string empty = UniqueTestPath("-nodevices");
    fs::create_directories(empty);
    ASSERT_TRUE(WriteWholeFile(empty + "/dll.conf", ""));
    ::setenv("SANE_CONFIG_DIR", empty.c_str(), 1);
    Script().messageBoxTexts.clear();
    Script().ExpectDialog(IDD_SCAN_PICKER, [](ModalRun& run) {
        EXPECT_EQ(SendDlgItemMessage(run.handle, IDC_SCAN_DEVICES, LB_GETCOUNT, 0, 0), 0);
        EXPECT_FALSE(Shown(run.handle, IDC_SCAN_DEVICES));
        EXPECT_TRUE(Shown(run.handle, IDC_SCAN_NO_DEVICES));
        EXPECT_NE(WindowText(GetDlgItem(run.handle, IDC_SCAN_NO_DEVICES)).find("No scanner"),
                  std::string::npos);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.handle, IDOK)));
        ClickButton(run.handle, IDCANCEL);
    });
    Command(ID_FILE_SELECT_SOURCE);
    std::string noSource;
    AfxLoadString(IDS_SCAN_SOURCE_NOT_OPENED, noSource);
    Script().ExpectMessageBox(IDOK);
    Command(ID_FILE_ACQUIRE);
    EXPECT_EQ(Script().messageBoxTexts, std::vector<std::string>{noSource});
    EXPECT_FALSE(Frame()->Scanner().IsManagerOpen());
}

} // namespace scan_test
} // namespace
