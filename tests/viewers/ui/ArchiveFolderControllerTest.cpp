#include "viewers/ui/ArchiveFolderController.h"

#include "browser/ItemEnumerator.h"
#include "browser/ui/FilePropertyDlg.h"
#include "core/Formatting.h"
#include "platform/win32/WinError.h"
#include "resources/ResourceIds.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ArchiveTestSupport.h"
#include "viewers/ArchiveItemStreams.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
namespace archive_folder_controller_test {

class ArchiveControllerTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        SetArchiveTempRoot(TestTempDir().c_str());
        InstallArchiveFolders();
    }
    void TearDown() override {
        SetArchiveTempRoot("");
        FrameworkTest::TearDown();
    }

    // Opens the row's entry and lists the controller it hands to the list.
    CArchiveFolderController* Enter(ListHarness& harness, CFolderController* from,
                                    const std::string& name) {
        int row = harness.RowOf(name);
        EXPECT_GE(row, 0) << name;
        size_t before = harness.shown.size();
        if (!from->OpenItem(nullptr, row) || harness.shown.size() != before + 1)
            return nullptr;
        auto* controller = dynamic_cast<CArchiveFolderController*>(harness.shown.back().second);
        if (controller == nullptr || !harness.List(controller))
            return nullptr;
        return controller;
    }
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Folders and nested archives open as folders; going up walks back out to the disk folder.
TEST_F(ArchiveControllerTest, BrowsingFoldersAndAZipInsideA7z) {
    std::string tree = MakeSampleTree();
    std::string folder = UniqueTestPath("-browse");
    RunShellLineChecked("mkdir -p " + folder + " && cd " + ShellQuote(tree) +
                        " && zip -qr inner.zip photos && " + "7z a -bd " +
                        ShellQuote(folder + "/outer.7z") + " inner.zip docs top.txt >/dev/null");
    ListHarness harness;
    CFolderController* shell = harness.Attach(folder);
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(harness.List(shell));
    CArchiveFolderController* outer = Enter(harness, shell, "outer.7z");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(Sorted(harness.RowNames()),
              (std::vector<std::string>{"docs", "inner.zip", "top.txt"}));
    EXPECT_EQ(std::string(outer->GetDisplayPath()), folder + "/outer.7z");
    FileListItem* top = harness.Item(harness.RowOf("top.txt"));
    EXPECT_EQ(top->flags & (ITEM_ARCHIVE_ENTRY | ITEM_FILESYSTEM),
              ITEM_ARCHIVE_ENTRY | ITEM_FILESYSTEM);
    EXPECT_EQ(top->size, 3u);

    CArchiveFolderController* docs = Enter(harness, outer, "docs");
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(harness.RowNames(), (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(std::string(docs->GetDisplayPath()), folder + "/outer.7z/docs");
    // A text item is neither an image nor an archive: a double click does nothing.
    EXPECT_FALSE(docs->OpenItem(nullptr, 0));
    CFolderController* up = nullptr;
    ASSERT_TRUE(docs->GetParentFolder(&up));
    std::unique_ptr<CFolderController> upOwner(up);
    EXPECT_EQ(static_cast<CArchiveFolderController*>(up)->GetCurrentFolder(),
              outer->GetCurrentFolder());

    ASSERT_TRUE(harness.List(outer));
    CArchiveFolderController* inner = Enter(harness, outer, "inner.zip");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(harness.RowNames(), (std::vector<std::string>{"photos"}));
    // Up from the nested archive's root: the outer archive's folder that holds it.
    CFolderController* back = nullptr;
    ASSERT_TRUE(inner->GetParentFolder(&back));
    std::unique_ptr<CFolderController> backOwner(back);
    auto* backArchive = dynamic_cast<CArchiveFolderController*>(back);
    ASSERT_NE(backArchive, nullptr);
    EXPECT_EQ(backArchive->GetContext(), outer->GetContext());
    // Its sub-folder knows the way out only through its root.
    CArchiveFolderController* photos = Enter(harness, inner, "photos");
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(Sorted(harness.RowNames()), (std::vector<std::string>{"2021", "a.jpg"}));
    CArchiveFolderController* year = Enter(harness, photos, "2021");
    ASSERT_NE(year, nullptr);
    CFolderController* rootAgain = nullptr;
    ASSERT_TRUE(year->GetParentFolder(&rootAgain));
    std::unique_ptr<CFolderController> rootOwner(rootAgain);
    CFolderController* nestedRoot = nullptr;
    ASSERT_TRUE(rootAgain->GetParentFolder(&nestedRoot));
    std::unique_ptr<CFolderController> nestedOwner(nestedRoot);
    // Two levels down and back: the nested root no longer knows the outer archive, and its
    // stream's name is no path of the disk.
    EXPECT_FALSE(nestedRoot->GetParentFolder(nullptr));

    // Up from the outer archive's root: the disk folder.
    CFolderController* disk = nullptr;
    ASSERT_TRUE(outer->GetParentFolder(&disk));
    std::unique_ptr<CFolderController> diskOwner(disk);
    EXPECT_EQ(dynamic_cast<CArchiveFolderController*>(disk), nullptr);
    EXPECT_EQ(std::string(disk->GetDisplayPath()), folder);
}

// An entry's file page shows only the times its archive holds (a ZIP without extra fields holds
// the modification time alone; 7-Zip asked for it holds the access time too), and offers no
// attribute change, which could not be applied to an entry.
TEST_F(ArchiveControllerTest, AnEntrysFilePageShowsTheTimesItsArchiveHoldsAndNoAttributes) {
    const std::string folder = UniqueTestPath("-times");
    RunShellLineChecked("mkdir -p " + folder + " && cd " + folder +
                        " && echo hi > a.txt && zip -qX plain.zip a.txt && 7z a -bd -mtc=on "
                        "-mta=on timed.7z a.txt >/dev/null");
    CWnd host;
    ASSERT_TRUE(
        host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    CFilePropertyDlg page;
    ASSERT_TRUE(page.Create(&host));
    auto text = [&](int id) { return WindowText(page.GetDlgItem(id)->m_hWnd); };
    struct Case {
        const char* archive;
        bool created, accessed;
    };
    for (const Case& c : {Case{"plain.zip", false, false}, Case{"timed.7z", false, true}}) {
        SCOPED_TRACE(c.archive);
        ListHarness harness;
        CFolderController* shell = harness.Attach(folder);
        ASSERT_NE(shell, nullptr);
        ASSERT_TRUE(harness.List(shell));
        CArchiveFolderController* archive = Enter(harness, shell, c.archive);
        ASSERT_NE(archive, nullptr);
        FileListItem* entry = harness.Item(harness.RowOf("a.txt"));
        ASSERT_NE(entry, nullptr);
        page.ShowItem(entry);
        EXPECT_EQ(text(IDC_FILE_PROP_NAME), "a.txt");
        EXPECT_FALSE(text(IDC_FILE_PROP_MODIFIED).empty());
        EXPECT_EQ(!text(IDC_FILE_PROP_CREATED).empty(), c.created) << text(IDC_FILE_PROP_CREATED);
        EXPECT_EQ(!text(IDC_FILE_PROP_ACCESSED).empty(), c.accessed)
            << text(IDC_FILE_PROP_ACCESSED);
        if (c.accessed) {
            EXPECT_EQ(text(IDC_FILE_PROP_ACCESSED).find("1970"), std::string::npos);
        }
        for (int id : {IDC_ATTRIBUTE_READONLY, IDC_ATTRIBUTE_HIDDEN, IDC_FILE_PROP_APPLY})
            EXPECT_FALSE(page.GetDlgItem(id)->IsWindowEnabled()) << id;
        page.ShowItem(nullptr);
    }
    host.DestroyWindow();
}

// The toolbar asks for the way up on its timer, on the interface thread, while the first listing
// of an archive opened from its file reads the item tree on the listing thread: the folder shown
// is handed over between them (the thread sanitizer's build sees any access that is not).
TEST_F(ArchiveControllerTest, TheWayUpIsAskedWhileTheFirstListingReadsTheTree) {
    std::string work = UniqueTestPath("-first");
    RunShellLineChecked("mkdir -p " + work + "/src && cd " + work +
                        "/src && for i in $(seq 1 300); do printf x > f$i.txt; done"
                        " && zip -q ../a.zip *.txt");
    ListHarness harness;
    CFolderController* shell = harness.Attach(work);
    ASSERT_TRUE(harness.List(shell));
    ASSERT_TRUE(shell->OpenItem(nullptr, harness.RowOf("a.zip")));
    auto* archive = dynamic_cast<CArchiveFolderController*>(harness.shown.back().second);
    ASSERT_NE(archive, nullptr);
    archive->Refill(0, nullptr);
    const BOOL upWhileListing = archive->GetParentFolder(nullptr);
    ASSERT_TRUE(harness.WaitFilled(archive, 20000));
    archive->MoveItemsToList(nullptr, TRUE, CompareRowsByName, 0);
    EXPECT_EQ(harness.RowCount(), 300);
    // The way up leads to the disk before the tree has been read as after.
    ASSERT_NE(archive->GetCurrentFolder(), nullptr);
    EXPECT_EQ(archive->GetCurrentFolder(), archive->GetContext()->root);
    EXPECT_TRUE(upWhileListing);
    EXPECT_TRUE(archive->GetParentFolder(nullptr));
}

// An archive double-clicked in the list is opened by its listing, on the listing's thread, not
// by the attach; leaving it stops the listing at once, even inside an entry of gigabytes that
// the library inflates to reach the next header, and the next listing opens it afresh.
TEST_F(ArchiveControllerTest, TheListingOpensTheArchiveAndLeavingItStopsAtOnce) {
    const std::string work = UniqueTestPath("-zeros");
    std::filesystem::create_directories(work);
    const std::string archive = work + "/big.tgz";
    MakeTarOfZeros(archive, 6144);
    ListHarness harness;
    CFolderController* shell = harness.Attach(work);
    ASSERT_TRUE(harness.List(shell));
    ASSERT_TRUE(shell->OpenItem(nullptr, harness.RowOf("big.tgz")));
    auto* controller = dynamic_cast<CArchiveFolderController*>(harness.shown.back().second);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(OpenFilePosition(archive), -1) << "the attach opened the archive";
    EXPECT_EQ(std::string(controller->GetDisplayPath()), archive);
    EXPECT_EQ(controller->GetCurrentFolder(), nullptr);

    controller->Refill(0, nullptr);
    const int64_t tenth = static_cast<int64_t>(std::filesystem::file_size(archive) / 10);
    QElapsedTimer reading;
    reading.start();
    while (OpenFilePosition(archive) < tenth && reading.elapsed() < ScaledTestTime(30000))
        PumpFor(5);
    ASSERT_GE(OpenFilePosition(archive), tenth) << "the listing never read into the zeros";
    // Up is there while the listing reads: the folder that holds the archive.
    CFolderController* up = nullptr;
    ASSERT_TRUE(controller->GetParentFolder(&up));
    std::unique_ptr<CFolderController> upOwner(up);
    EXPECT_EQ(std::string(up->GetDisplayPath()), work);
    QElapsedTimer stopping;
    stopping.start();
    controller->StopListing();
    const int64_t stopped = stopping.elapsed();
    EXPECT_LT(stopped, ScaledTestTime(300)) << "leaving the listing waited " << stopped << " ms";
    EXPECT_EQ(OpenFilePosition(archive), -1) << "the stopped listing left the archive open";
    PumpFor(50);
    for (const auto& notice : harness.filled)
        EXPECT_NE(notice.second, controller) << "a stopped listing filled the list";
    EXPECT_EQ(controller->GetCurrentFolder(), nullptr);

    // The file is another archive now: the next listing reads it from its start.
    RunShellLineChecked("cd " + ShellQuote(work) +
                        " && printf a > a.txt && printf b > b.txt && rm big.tgz"
                        " && bsdtar -czf big.tgz a.txt b.txt");
    ASSERT_TRUE(harness.List(controller));
    EXPECT_EQ(Sorted(harness.RowNames()), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(controller->GetParentFolder(nullptr));
}

// An archive that does not open is told only once its listing has failed: with its name, while
// the list ends its wait on no rows, with the reason to say in their place should it stay. One
// inside another archive is told the same way.
TEST_F(ArchiveControllerTest, AnArchiveThatDoesNotOpenSaysSoOnceItsListingFailed) {
    const std::string work = UniqueTestPath("-damaged");
    std::filesystem::create_directories(work + "/inner");
    // The 7z signature and version, then a start header that points nowhere.
    ASSERT_TRUE(
        WriteWholeFile(work + "/b_damaged.7z",
                       std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\x5A')));
    std::filesystem::copy_file(work + "/b_damaged.7z", work + "/inner/b_damaged.7z");
    RunShellLineChecked("cd " + ShellQuote(work + "/inner") +
                        " && zip -q ../a_box.zip b_damaged.7z");
    for (const bool inner : {false, true}) {
        SCOPED_TRACE(inner ? "inside a zip" : "in a folder");
        Script().messageBoxTexts.clear();
        ListHarness harness;
        CFolderController* shell = harness.Attach(work);
        ASSERT_TRUE(harness.List(shell));
        CFolderController* from = shell;
        if (inner) {
            ASSERT_TRUE(shell->OpenItem(nullptr, harness.RowOf("a_box.zip")));
            from = harness.shown.back().second;
            ASSERT_TRUE(harness.List(from));
        }
        ASSERT_TRUE(from->OpenItem(nullptr, harness.RowOf("b_damaged.7z")));
        EXPECT_TRUE(Script().messageBoxTexts.empty()) << "told before the listing";
        auto* controller = dynamic_cast<CArchiveFolderController*>(harness.shown.back().second);
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(controller, from);
        Script().ExpectMessageBox(IDOK);
        controller->Refill(0, nullptr);
        ASSERT_TRUE(harness.WaitFilled(controller, 20000));
        ASSERT_EQ(Script().messageBoxTexts.size(), 1u);
        const std::string& said = Script().messageBoxTexts[0];
        EXPECT_NE(said.find("\"b_damaged.7z\" cannot be opened as an archive"), std::string::npos)
            << said;
        controller->MoveItemsToList(nullptr, TRUE, CompareRowsByName, 0);
        controller->StopListing();
        EXPECT_EQ(harness.RowCount(), 0);
        EXPECT_EQ(controller->GetListingError(), ERROR_BAD_FORMAT);
    }
}

// Hidden entries list even when the list hides hidden files; streams and enumerators.
TEST_F(ArchiveControllerTest, ItemsStreamsAndEnumerators) {
    std::string work = UniqueTestPath("-items");
    RunShellLineChecked(
        "mkdir -p " + work + "/src/album && cd " + work +
        "/src && printf 'JPEGDATA' > album/photo.jpg"
        " && printf 'text' > album/notes.txt && printf h > .hidden && zip -qr ../a.zip . ");
    ListHarness harness;
    CFolderController* shell = harness.Attach(work);
    ASSERT_TRUE(harness.List(shell));
    CArchiveFolderController* archive = Enter(harness, shell, "a.zip");
    ASSERT_NE(archive, nullptr);
    archive->Refill(LISTFLAG_HIDE_HIDDEN, nullptr);
    ASSERT_TRUE(harness.WaitFilled(archive, 10000));
    archive->MoveItemsToList(nullptr, TRUE, CompareRowsByName, 0);
    archive->StopListing();
    EXPECT_EQ(Sorted(harness.RowNames()), (std::vector<std::string>{".hidden", "album"}));

    CItemEnumerator* enumerator = archive->CreateItemEnumerator("ALBUM", 0);
    ASSERT_NE(enumerator, nullptr);
    const char* path = nullptr;
    ItemFindData data;
    std::vector<std::string> names;
    uintptr_t photo = 0;
    uintptr_t notes = 0;
    while (enumerator->Next(&path, nullptr, &data, nullptr) == S_OK) {
        names.push_back(path);
        if (std::string(path) == "photo.jpg")
            photo = data.sourceEntry;
        if (std::string(path) == "notes.txt")
            notes = data.sourceEntry;
    }
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"notes.txt", "photo.jpg"}));
    CByteStream* stream = nullptr;
    EXPECT_EQ(enumerator->GetStream(&stream, 0, notes), E_FAIL);
    ASSERT_EQ(enumerator->GetStream(&stream, 1, photo), S_OK);
    ASSERT_TRUE(stream->Open("photo.jpg", GENERIC_READ));
    char bytes[16] = {};
    EXPECT_EQ(stream->Read(bytes, sizeof bytes), 8u);
    EXPECT_EQ(std::string(bytes, 8), "JPEGDATA");
    EXPECT_EQ(stream->GetLength64(), 8);
    EXPECT_EQ(enumerator->Release(), 0);

    CItemEnumerator* none = archive->CreateItemEnumerator("missing", 1);
    EXPECT_EQ(none->Next(&path, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(none->Reset(), E_INVALIDARG);
    none->Release();
}

// The same item opened twice is extracted once: the second open finds the file by its index.
TEST_F(ArchiveControllerTest, ItemOpenedTwiceIsExtractedOnce) {
    std::string tree = MakeSampleTree();
    std::string archive = UniqueTestPath(".zip");
    RunShellLineChecked("cd " + ShellQuote(tree) + " && zip -qr " + ShellQuote(archive) +
                        " photos/a.jpg");
    ContextPtr context = OpenFile(archive, -1);
    ASSERT_NE(context, nullptr);
    ArchiveItemNode* photo = ArchiveChildFile(ArchiveChildFolder(context->root, 0), 0);
    std::string temp;
    {
        CArchiveItemFileStream stream(context.get(), photo);
        ASSERT_TRUE(stream.Open(nullptr, GENERIC_READ));
        temp = stream.TempPath();
        EXPECT_EQ(std::string(stream.GetName()), archive + "/photos/a.jpg");
    }
    EXPECT_EQ(temp.substr(temp.rfind('/')), "/" + std::to_string(photo->itemIndex) + ".jpg");
    struct stat status;
    ASSERT_EQ(stat(temp.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Mark the copy: a second extraction would lose the mark.
    ASSERT_TRUE(WriteWholeFile(temp, "marked"));
    CArchiveItemFileStream again(context.get(), photo);
    ASSERT_TRUE(again.Open(nullptr, GENERIC_READ));
    char bytes[8] = {};
    EXPECT_EQ(again.Read(bytes, sizeof bytes), 6u);
    EXPECT_EQ(std::string(bytes, 6), "marked");
    EXPECT_EQ(Files(temp.substr(0, temp.rfind('/'))),
              "./" + std::to_string(photo->itemIndex) + ".jpg\n");
}

TEST_F(ArchiveControllerTest, MemoryStreamsRefuseLargeAndEmptyItems) {
    std::string work = UniqueTestPath("-big");
    RunShellLineChecked(
        "mkdir -p " + work + " && cd " + work +
        " && truncate -s 300M big.raw && printf '' > empty.raw && bsdtar -czf big.tgz big.raw "
        "empty.raw");
    ContextPtr context = OpenFile(work + "/big.tgz", -1);
    ASSERT_NE(context, nullptr);
    for (int32_t i = 0; i < ArchiveFileCount(context->root); ++i) {
        ArchiveItemNode* node = ArchiveChildFile(context->root, i);
        CArchiveItemMemoryStream stream;
        stream.SetItem(context.get(), node->itemIndex, node->size);
        EXPECT_FALSE(stream.Open(node->name, GENERIC_READ)) << node->name;
        EXPECT_EQ(stream.error, 87u);
    }
}

} // namespace archive_folder_controller_test
} // namespace
