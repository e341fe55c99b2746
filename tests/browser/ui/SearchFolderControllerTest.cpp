/*
 * Runs searches over small folder trees on disk and checks what the controller lists, drags,
 * refuses and how fast it stops. NameSearch builds the criteria, a controller takes them over and
 * is attached to a list window, and the harness then fills and reads the rows. Attach has to
 * succeed before a listing is started. A controller put into harness.shown belongs to the harness,
 * while the other tests end their controllers themselves.
 */
#include "browser/ui/SearchFolderController.h"

#include "browser/Catalog.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinOleMime.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace search_folder_controller_test {

// Packs the items as one block in which each string keeps its own NUL and one more NUL closes the
// list: {"a", "bc"} becomes a, NUL, b, c, NUL, NUL, six bytes. No items give a single NUL. The
// block comes from malloc and the caller owns it.
char* HeapList(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items)
        list.append(item.c_str(), item.size() + 1);
    list.push_back('\0');
    char* copy = static_cast<char*>(std::malloc(list.size()));
    std::memcpy(copy, list.data(), list.size());
    return copy;
}

SearchCriteria NameSearch(const std::vector<std::string>& folders,
                          const std::vector<std::string>& patterns) {
    SearchCriteria criteria;
    // Without folders the pointer stays null instead of holding an empty list; the first
    // eligibility case depends on this.
    if (!folders.empty())
        criteria.folders.reset(HeapList(folders));
    criteria.includeSubfolders = TRUE;
    criteria.namePatterns.reset(HeapList(patterns));
    return criteria;
}

// The paths of a drop list and their folder flags.
std::vector<std::pair<std::string, int>> DropEntries(HGLOBAL block, const BYTE* flags) {
    std::vector<std::pair<std::string, int>> entries;
    auto* header = static_cast<const DROPFILES*>(GlobalLock(block));
    BOOL allocated = FALSE;
    // The list may lie inside the locked block or be a separate copy, and allocated tells which.
    // The entries are copied into strings before either is released.
    char* list = GetDropFilesList(header, GlobalSize(block), &allocated);
    int index = 0;
    // An empty string ends the list. The flags run parallel to the paths, so the index moves on by
    // one for each path.
    for (const char* at = list; at != nullptr && *at != '\0'; at += std::strlen(at) + 1)
        entries.emplace_back(at, flags[index++]);
    if (allocated)
        std::free(list);
    GlobalUnlock(block);
    return entries;
}

class SearchControllerTest : public FrameworkTest {};

TEST_F(SearchControllerTest, ASelectedFolderHitDragsTheHitsInsideIt) {
    std::string root = MakeTestFolder();
    MakeFolder(root + "/x.jpg");
    MakeFile(root + "/x.jpg/in.jpg", "in");
    MakeFile(root + "/out.jpg", "out");
    ListHarness harness;
    auto* controller = new CSearchFolderController(NameSearch({root}, {"*.jpg"}));
    ASSERT_TRUE(controller->Attach(harness.list, harness.parent, nullptr, 0));
    harness.shown.emplace_back(0, controller); // the harness deletes it
    ASSERT_TRUE(harness.List(controller));
    // Folders come first.
    ASSERT_EQ(harness.RowNames(), (std::vector<std::string>{"x.jpg", "in.jpg", "out.jpg"}));
    EXPECT_TRUE(controller->HasFolderHit());
    for (int row = 0; row < harness.RowCount(); ++row)
        harness.SetState(row, LVIS_SELECTED, LVIS_SELECTED);
    BYTE* flags = nullptr;
    HGLOBAL block = controller->GetSelectionDropFiles(&flags);
    ASSERT_NE(block, nullptr);
    // in.jpg is selected too but left out, because dragging x.jpg already carries it. The folder
    // comes after the file here, with flag 1.
    EXPECT_EQ(DropEntries(block, flags), (std::vector<std::pair<std::string, int>>{
                                             {root + "/out.jpg", 0}, {root + "/x.jpg", 1}}));
    GlobalFree(block);
    std::free(flags);
    // The file inside alone is dragged as itself.
    harness.SetState(harness.RowOf("x.jpg"), 0, LVIS_SELECTED);
    harness.SetState(harness.RowOf("out.jpg"), 0, LVIS_SELECTED);
    block = controller->GetSelectionDropFiles(&flags);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(DropEntries(block, flags),
              (std::vector<std::pair<std::string, int>>{{root + "/x.jpg/in.jpg", 0}}));
    GlobalFree(block);
    std::free(flags);
}

TEST_F(SearchControllerTest, ASearchHasNoParentFolderOrDropTargetAndRunsAgainOnUpdate) {
    std::string root = MakeTestFolder();
    MakeFile(root + "/a.png", "a");
    ListHarness harness;
    auto* controller = new CSearchFolderController(NameSearch({root}, {"*.png"}));
    EXPECT_FALSE(controller->Attach(nullptr, nullptr, nullptr, 0));
    ASSERT_TRUE(controller->Attach(harness.list, harness.parent, nullptr, 0));
    harness.shown.emplace_back(0, controller);
    EXPECT_EQ(controller->GetOwnerWindow(), nullptr);
    // The pointer starts out non-null, so the check below proves that the refusal also clears it.
    CFolderController* parent = controller;
    EXPECT_FALSE(controller->GetParentFolder(&parent));
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(controller->NewFolder("new", TRUE), -1);
    EXPECT_EQ(controller->GetFolderDropTarget(), nullptr);
    ASSERT_TRUE(harness.List(controller));
    EXPECT_EQ(harness.RowNames(), std::vector<std::string>{"a.png"});
    MakeFile(root + "/b.png", "b");
    EXPECT_TRUE(controller->Update(0, nullptr));
    ASSERT_TRUE(harness.WaitFilled(controller, 20000));
    // Sorting by name keeps the expected rows independent of the order in which the walk met the
    // files.
    controller->MoveItemsToList(nullptr, FALSE, CompareRowsByName, 0);
    EXPECT_EQ(harness.RowNames(), (std::vector<std::string>{"a.png", "b.png"}));
}

TEST_F(SearchControllerTest, CatalogueEligibilityFollowsTheWalkedFoldersDrives) {
    std::string fixed = MakeTestFolder();
    // Both assertions guard the table: it needs one folder on a fixed drive and one that is not,
    // or its cases would show nothing.
    ASSERT_TRUE(IsFixedDrivePath(fixed.c_str())) << fixed;
    ASSERT_FALSE(IsFixedDrivePath("/dev/shm"));
    ListHarness harness;
    struct Case {
        std::vector<std::string> folders;
        BOOL expected;
    };
    const Case cases[] = {
        {{}, FALSE},
        {{fixed}, TRUE},
        {{"/dev/shm"}, FALSE},
        // With both kinds, the selection decides: nothing is selected.
        {{fixed, "/dev/shm"}, FALSE},
    };
    for (const Case& c : cases) {
        CSearchFolderController controller(NameSearch(c.folders, {"*.none"}));
        ASSERT_TRUE(controller.Attach(harness.list, nullptr, nullptr, 0));
        EXPECT_EQ(controller.IsCatalogEligible(), c.expected) << c.folders.size();
    }
}

// Stopping a search is heard between reads: a content search inside a file of 10 GB without
// data ends at once when its controller goes.
TEST_F(SearchControllerTest, ReplacingARunningSearchReturnsPromptly) {
    std::string root = MakeTestFolder();
    std::string sparse = root + "/huge.txt";
    MakeFile(sparse, "");
    // Lengthens the empty file to 10 * 2^30 bytes, 10737418240, without writing any data.
    ASSERT_EQ(::truncate(sparse.c_str(), 10LL << 30), 0);
    ListHarness harness;
    SearchCriteria criteria = NameSearch({root}, {"*.txt"});
    criteria.contentText.reset(strdup("needle"));
    // The length counts the six letters of the text without its NUL.
    criteria.contentLength = 6;
    auto* controller = new CSearchFolderController(std::move(criteria));
    ASSERT_TRUE(controller->Attach(harness.list, nullptr, nullptr, 0));
    controller->Refill(0, nullptr);
    // Gives the search time to get into the file. The timer starts only afterwards, so it measures
    // the stop and the delete alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QElapsedTimer timer;
    timer.start();
    // As the file list does before it deletes a controller.
    controller->StopListing();
    delete controller;
    EXPECT_LT(timer.elapsed(), ScaledTestTime(2000));
}

} // namespace search_folder_controller_test
} // namespace
