// The folder viewers on an offscreen host: the factory's choice between the book and the
// thumbnails, what each shows of a real folder, and the enumerator's references given back
// when the preview lets the viewer go; the desktop, a folder without a path, as its icons.
#include "viewers/ui/FolderViewers.h"

#include "browser/ItemEnumerator.h"
#include "browser/ui/FileListCtrl.h"
#include "browser/ui/FolderItemListCtrl.h"
#include "browser/ui/ThumbnailWnd.h"
#include "platform/framework/ScreenDepth.h"
#include "tests/browser/ui/DesktopPlaces.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "viewers/ui/PageTurnView.h"
#include "viewers/ui/SlideTransitions.h"
#include "viewers/ui/ViewerFactory.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace folder_viewers_test {

class FolderViewersTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        SetScreenBitsForTesting(24);
        root = UniqueTestPath("-folders");
        folder = root + "/pictures";
        ASSERT_TRUE(std::filesystem::create_directories(folder + "/inner"));
        RunToolChecked(Argv{tool::kConvert}.Options("-size 16x12 xc:red").Add(folder + "/a.png"));
        std::ofstream(folder + "/b.txt") << "words\n";
        std::ofstream(folder + "/c.txt") << "more words\n";
        ASSERT_TRUE(host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                  320, 240, nullptr, nullptr));
        savedSetting = g_folderPreviewAsBook;
    }
    void TearDown() override {
        g_folderPreviewAsBook = savedSetting;
        host.DestroyWindow();
        SetScreenBitsForTesting(0);
        FrameworkTest::TearDown();
    }
    // A folder enumerator with one reference of the test's own.
    CItemEnumerator* Enumerator() {
        auto* enumerator = new CFolderItemEnumerator(folder.c_str(), 1, 0);
        enumerator->AddRef();
        return enumerator;
    }
    // The references an enumerator holds besides the test's: one added and dropped to read it.
    static int32_t OtherReferences(CItemEnumerator* enumerator) {
        const int32_t count = enumerator->AddRef();
        enumerator->Release();
        return count - 2;
    }

    std::string root, folder;
    CWnd host;
    ListHarness list;
    int savedSetting = 1;
};

TEST_F(FolderViewersTest, TheSettingChoosesBookOrThumbnailsForAFolderRow) {
    CFolderController* controller = list.Attach(root);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(list.List(controller));
    FileListItem* item = list.Item(list.RowOf("pictures"));
    ASSERT_NE(item, nullptr);
    for (int book : {1, 0}) {
        g_folderPreviewAsBook = book;
        CContentViewer* viewer = nullptr;
        ASSERT_EQ(CreateViewerForItem(&viewer, item, FALSE), S_OK) << book;
        ASSERT_EQ(viewer->Attach(&host), S_OK) << book;
        EXPECT_EQ(viewer->SetRect(0, 0, 320, 240), S_OK);
        EXPECT_NE(viewer->GetStateFlags() & VIEWER_OPENED, 0u);
        EXPECT_EQ(viewer->GetFilePath(), nullptr);
        if (book) {
            auto* bookViewer = dynamic_cast<CFolderBookViewer*>(viewer);
            ASSERT_NE(bookViewer, nullptr);
            // The sub-folder is no page; three files make a book of four, once listed.
            for (auto start = std::chrono::steady_clock::now();
                 bookViewer->GetPageSource().IsListing() &&
                 std::chrono::steady_clock::now() - start <
                     std::chrono::milliseconds(ScaledTestTime(20000));)
                PumpFor(5);
            EXPECT_EQ(bookViewer->GetPageSource().pageCount, 3);
            EXPECT_EQ(bookViewer->GetView()->GetPageCount(), 4);
            EXPECT_EQ(GetDlgItem(host.m_hWnd, PAGE_TURN_VIEW_ID), bookViewer->GetView()->m_hWnd);
        } else {
            auto* thumbnails = dynamic_cast<CFolderThumbnailViewer*>(viewer);
            ASSERT_NE(thumbnails, nullptr);
            EXPECT_EQ(GetDlgItem(host.m_hWnd, VIEWER_WINDOW_ID), thumbnails->GetWindow()->m_hWnd);
            char text[8] = "x";
            EXPECT_EQ(viewer->GetInfoText(text, sizeof text), S_OK);
            EXPECT_STREQ(text, "");
        }
        EXPECT_EQ(viewer->Release(), 0u);
        EXPECT_EQ(GetDlgItem(host.m_hWnd, VIEWER_WINDOW_ID), nullptr) << book;
    }
    CContentViewer* none = reinterpret_cast<CContentViewer*>(1);
    EXPECT_EQ(CreateViewerForItem(&none, item, TRUE), E_UNEXPECTED);
    EXPECT_EQ(none, nullptr);
}

TEST_F(FolderViewersTest, ClosingGivesBackEveryReferenceToTheEnumerator) {
    CItemEnumerator* enumerator = Enumerator();
    enumerator->AddRef(); // the viewer's
    CContentViewer* book = new CFolderBookViewer(enumerator);
    book->AddRef();
    ASSERT_EQ(book->Attach(&host), S_OK);
    EXPECT_EQ(OtherReferences(enumerator), 2); // the viewer's and the page source's
    book->Release();
    EXPECT_EQ(OtherReferences(enumerator), 0);

    enumerator->AddRef();
    CContentViewer* thumbnails = new CFolderThumbnailViewer(enumerator);
    thumbnails->AddRef();
    char text[8];
    EXPECT_EQ(thumbnails->GetInfoText(text, sizeof text), E_FAIL);
    ASSERT_EQ(thumbnails->Attach(&host), S_OK);
    EXPECT_EQ(OtherReferences(enumerator), 2); // the viewer's and the window's
    thumbnails->Release();
    EXPECT_EQ(OtherReferences(enumerator), 0);
    enumerator->Release();

    // Without an enumerator nothing is made.
    for (CContentViewer* viewer :
         {static_cast<CContentViewer*>(new CFolderBookViewer(nullptr)),
          static_cast<CContentViewer*>(new CFolderThumbnailViewer(nullptr))}) {
        viewer->AddRef();
        EXPECT_EQ(viewer->Attach(&host), E_INVALIDARG);
        EXPECT_EQ(GetDlgItem(host.m_hWnd, VIEWER_WINDOW_ID), nullptr);
        viewer->Release();
    }
}

// No row of a list holds the desktop, so its item is made here as a row of a virtual folder
// would be: an id list without a file-system path.
TEST_F(FolderViewersTest, TheDesktopShowsItsPlacesAndCountsThem) {
    DesktopPlaces desktop(10); // the home folder, the root and ten volumes
    char idList[1] = "";
    FileListItem item = {};
    item.flags = ITEM_PIDL;
    item.fileType = -1;
    item.path = idList;
    item.name = idList;
    CContentViewer* viewer = reinterpret_cast<CContentViewer*>(1);
    EXPECT_EQ(CreateViewerForItem(&viewer, &item, TRUE), E_UNEXPECTED);
    EXPECT_EQ(viewer, nullptr);
    ASSERT_EQ(CreateViewerForItem(&viewer, &item, FALSE), S_OK);
    auto* shell = dynamic_cast<CShellFolderViewer*>(viewer);
    ASSERT_NE(shell, nullptr);
    char text[64] = "x";
    EXPECT_EQ(viewer->GetInfoText(text, sizeof text), E_FAIL);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(viewer->SetRect(0, 0, 320, 240), E_FAIL) << "no window before Attach";

    ASSERT_EQ(viewer->Attach(&host), S_OK);
    EXPECT_EQ(viewer->SetRect(0, 0, 320, 240), S_OK);
    EXPECT_EQ(viewer->Play(), S_OK);
    EXPECT_EQ(viewer->GetFilePath(), nullptr);
    EXPECT_EQ(GetDlgItem(host.m_hWnd, VIEWER_WINDOW_ID), shell->GetList()->m_hWnd);
    EXPECT_EQ(viewer->GetInfoText(text, sizeof text), S_OK);
    EXPECT_STREQ(text, "12 items");
    // The caller's buffer bounds the text.
    char shortText[4] = "xyz";
    EXPECT_EQ(viewer->GetInfoText(shortText, sizeof shortText), S_OK);
    EXPECT_STREQ(shortText, "12 ");
    EXPECT_EQ(viewer->Release(), 0u);
    EXPECT_EQ(GetDlgItem(host.m_hWnd, VIEWER_WINDOW_ID), nullptr);

    // Without an id list there is nothing to show.
    item.flags = 0;
    EXPECT_EQ(CreateViewerForItem(&viewer, &item, FALSE), E_UNEXPECTED);
    EXPECT_EQ(viewer, nullptr);
}

} // namespace folder_viewers_test
} // namespace
