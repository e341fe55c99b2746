/*
 * Runs CFolderController against real folders on disk and checks the rows, the items and the disk
 * afterwards. A test makes a folder, attaches a controller to the list window of a ListHarness and
 * lists it; Refill or Update starts a listing, a notice carrying the listing's number reports its
 * end, and MoveItemsToList or MergeReloadSlice then brings the items into the rows. Expected
 * values come from outside the controller where possible: find, stat, or the sqlite3 tool on a
 * copy of the catalogue. The string source, the mount table path, the environment and the host's
 * hooks are shared by the whole process, so a test that changes one puts it back.
 */
#include "browser/ui/FolderController.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/ItemEnumerator.h"
#include "browser/ui/BrowserHost.h"
#include "browser/ui/ItemInfo.h"
#include "browser/ui/ShellHelpers.h"
#include "core/AppServices.h"
#include "core/Arrays.h"
#include "core/FileType.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/ShellFileInfo.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinResource.h"
#include "platform/win32/WinThread.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/browser/ui/ListHarness.h"
#include "tests/support/EventWait.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {
namespace folder_controller_test {

// The time from 1601, where FILETIME starts, to 1970, in units of 100 ns: 11644473600 seconds
// times 10000000. Subtracting it from a FILETIME leaves Unix time in the same units.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;

// The check is an EXPECT because an ASSERT can only stand in a function returning void. After a
// failure the path is still returned, and the caller's own steps fail on it.
std::string MakeFolder(const std::string& suffix) {
    std::string folder = UniqueTestPath(suffix);
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    return folder;
}

// Sets the access and the modification time to the same moment, on a link itself and not on its
// target. A failed ASSERT here leaves only this helper; the calling test runs on.
void SetTimes(const std::string& path, time_t seconds, long nanoseconds) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The high half counts units of 2^32, so high 1 and low 5 give 4294967301. Both halves must be
// joined before any arithmetic, or a carry between them is lost.
uint64_t Ticks(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The result of the read is dropped, so a file that cannot be read shows up as a text that differs
// from the expected one.
std::string ReadText(const std::string& path) {
    std::string text;
    ReadWholeFile(path, text);
    return text;
}

// Adds nothing to FrameworkTest; it gives the tests their group name and is the base of the
// catalogue and desktop fixtures below.
class ControllerTest : public FrameworkTest {};

// What find tells of a folder's entries, against the controller's listing on its thread.
TEST_F(ControllerTest, ListingMatchesFind) {
    std::string folder = MakeFolder("-find");
    // The names cover what could upset the listing or the parsing below: a space, a leading dot,
    // bytes that are not UTF-8, an empty file, and capitals that a plain byte order would put
    // before the small letters.
    const std::map<std::string, std::string> files = {
        {"a.jpg", std::string(100, 'a')}, {"B.txt", "bbbbb"}, {"c d.bin", ""}, {".hidden", "hid"},
        {"n\xff\xfe.raw", "1234567"},     {"Zed", "z"}};
    long nanoseconds = 100;
    for (const auto& [name, content] : files) {
        ASSERT_TRUE(WriteWholeFile(folder + "/" + name, content));
        // Every file gets a time of its own. The steps are multiples of 100, so the nanoseconds
        // are whole FILETIME ticks and nothing is rounded: the first file gets 123456700 ns, the
        // sixth 740740200, still below the limit of one second.
        SetTimes(folder + "/" + name, 1600000000 + nanoseconds, nanoseconds * 1234567);
        nanoseconds += 100;
    }
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0644), 0);

    // The doubled backslash leaves the \n for find to interpret. Each line holds the name, the
    // size and the modification time with its fraction.
    std::string output = RunToolChecked(
        {"find", folder, "-mindepth", "1", "-maxdepth", "1", "-printf", "%f %s %T@\\n"});
    struct Seen {
        uint64_t size;
        uint64_t ticks;
    };
    std::map<std::string, Seen> expected;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Split from the right, because a name may hold spaces while the size and the time cannot.
        // In "c d.bin 0 1600000500.6172835000" the last space starts the time and the one before
        // it the size, which leaves "c d.bin" whole.
        size_t timeAt = line.find_last_of(' ');
        size_t sizeAt = line.find_last_of(' ', timeAt - 1);
        std::string name = line.substr(0, sizeAt);
        std::string time = line.substr(timeAt + 1);
        size_t dot = time.find('.');
        // The fraction is padded with zeros and cut to seven digits, which are units of 100 ns.
        // For 1600000500.6172835000 that gives 16000005000000000 + 6172835 = 16000005006172835.
        uint64_t ticks = std::stoull(time.substr(0, dot)) * 10000000ULL +
                         std::stoull((time.substr(dot + 1) + "0000000").substr(0, 7));
        // The listing below is asked to hide hidden entries, so the dot name must not be expected
        // either.
        if (name[0] != '.')
            expected[name] = {std::stoull(line.substr(sizeAt + 1, timeAt - sizeAt - 1)), ticks};
    }
    // Six files less ".hidden", plus the folder and the FIFO, make seven. This also guards against
    // lines of find that were parsed wrongly and fell together under one name.
    ASSERT_EQ(expected.size(), files.size() + 1) << "every entry but the dot name";

    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->IsThreaded());
    ASSERT_TRUE(harness.List(controller, LISTFLAG_HIDE_HIDDEN));
    ASSERT_EQ(harness.RowCount(), static_cast<int>(expected.size()));
    for (int row = 0; row < harness.RowCount(); ++row) {
        FileListItem* item = harness.Item(row);
        SCOPED_TRACE(item->name);
        ASSERT_EQ(expected.count(item->name), 1u);
        const Seen& seen = expected[item->name];
        // For a folder, find prints the size of the directory itself, which is no measure for the
        // item, so only the other entries are compared.
        if (!(item->flags & ITEM_FOLDER)) {
            EXPECT_EQ(item->size, seen.size);
        }
        EXPECT_EQ(Ticks(item->lastWriteTime) - kUnixEpochTicks, seen.ticks);
        EXPECT_EQ(item->controller, controller);
        EXPECT_EQ(std::string(item->path), folder + "/" + item->name);
    }
    // Folders first, then the natural order of names, case folded.
    EXPECT_EQ(harness.RowNames(), (std::vector<std::string>{"sub", "a.jpg", "B.txt", "c d.bin",
                                                            "n\xff\xfe.raw", "pipe", "Zed"}));

    // The FIFO is listed but never opened; the image is typed by its content.
    FileListItem* pipe = harness.Item(harness.RowOf("pipe"));
    // Opening a FIFO for reading blocks until a writer comes, and none ever does here. If the type
    // lookup or OpenItem opened it, the test would hang instead of failing.
    EXPECT_EQ(GetItemFileType(pipe), FILETYPE_UNKNOWN);
    EXPECT_EQ(controller->OpenItem(nullptr, harness.RowOf("pipe")), FALSE);
    EXPECT_EQ(GetItemFileType(harness.Item(harness.RowOf("sub"))), FILETYPE_UNKNOWN);
}

TEST_F(ControllerTest, VanishedFolderListsNothing) {
    std::string folder = MakeFolder("-vanished");
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    // The folder goes after Attach and before the listing, so the controller holds a location that
    // was good when it was given.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    ASSERT_TRUE(harness.List(controller)) << "the notice comes also for an empty listing";
    EXPECT_EQ(harness.RowCount(), 0);
    EXPECT_EQ(controller->NewFolder(nullptr, FALSE), -1);
}

// A refill makes the earlier listing's notice late: the list tells it by its number.
TEST_F(ControllerTest, LateNoticesCarryAnOldListingNumber) {
    std::string folder = MakeFolder("-late");
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(WriteWholeFile(folder + "/f" + std::to_string(i), ""));
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    // The second Refill follows with no message handled in between, so the first listing may have
    // ended or not when it is replaced. Both outcomes are accepted below.
    controller->Refill(0, nullptr);
    uint32_t first = controller->GetListingNumber();
    controller->Refill(0, nullptr);
    uint32_t second = controller->GetListingNumber();
    EXPECT_NE(first, second);
    ASSERT_TRUE(harness.WaitFilled(controller, 20000));
    // WaitFilled may return as soon as the current notice is in. The extra time lets a late notice
    // of the first listing arrive, so that the loop below gets to see it.
    PumpFor(50);
    int current = 0;
    for (auto& entry : harness.filled) {
        EXPECT_EQ(entry.second, controller);
        // Adds 1 for a notice of the second listing and 0 for one of the first. Exactly one
        // current notice must come, while a late one may or may not.
        current += entry.first == second;
        EXPECT_TRUE(entry.first == first || entry.first == second);
    }
    EXPECT_EQ(current, 1);
    // 200 and not 400: only the items of the latest listing are handed over, whatever the replaced
    // one had already gathered.
    EXPECT_EQ(controller->MoveItemsToList(nullptr, FALSE, nullptr, 0), 200);
    controller->StopListing();
}

TEST_F(ControllerTest, FoldersComeFirstForEveryKey) {
    std::string folder = MakeFolder("-keys");
    // By name "zeta" comes after both files, so under that key only the rule of folders first can
    // put it ahead.
    ASSERT_EQ(::mkdir((folder + "/zeta").c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/alpha.txt", "1"));
    ASSERT_TRUE(WriteWholeFile(folder + "/big.jpg", std::string(5000, 'b')));
    SetTimes(folder + "/zeta", 1000000000, 0);
    SetTimes(folder + "/alpha.txt", 1500000000, 0);
    SetTimes(folder + "/big.jpg", 1700000000, 0);
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    ASSERT_TRUE(harness.List(controller));
    FileListItem* zeta = harness.Item(harness.RowOf("zeta"));
    FileListItem* alpha = harness.Item(harness.RowOf("alpha.txt"));
    FileListItem* big = harness.Item(harness.RowOf("big.jpg"));
    // Key 9 is tried beside the four named keys: the folder must lead under it as well, though it
    // does not order the files.
    for (int key : {ITEM_KEY_NAME, ITEM_KEY_SIZE, ITEM_KEY_TYPE, ITEM_KEY_DATE, 9}) {
        SCOPED_TRACE(key);
        EXPECT_LT(controller->CompareItems(zeta, alpha, key), 0);
        // The folder is the second argument here and the first one above, so the sign has to flip
        // with the order of the arguments.
        EXPECT_GT(controller->CompareItems(big, zeta, key), 0);
    }
    EXPECT_LT(controller->CompareItems(alpha, big, ITEM_KEY_SIZE), 0);
    EXPECT_LT(controller->CompareItems(alpha, big, ITEM_KEY_DATE), 0);
    EXPECT_LT(controller->CompareItems(alpha, big, ITEM_KEY_NAME), 0);
    // "JPEG image" before "plain text document".
    EXPECT_GT(controller->CompareItems(alpha, big, ITEM_KEY_TYPE), 0);
    // Two files compare as equal under key 9. The folder rule alone has decided the comparisons in
    // the loop.
    EXPECT_EQ(controller->CompareItems(alpha, big, 9), 0);
}

// One folder before and after a change on disk, with the selection and the focus by name on both
// sides. Names are used because row numbers shift when entries come and go.
struct UpdateCase {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> selected;
    const char* focused;
    // The change on disk: "rename:old:new", "delete:name[:name...]", "grow:name", "add:name".
    std::string change;
    std::vector<std::string> rows; // the rows after the update, in list order
    std::vector<std::string> selectedAfter;
    const char* focusedAfter; // null: none
    // Rows whose item must be a new one (their file changed); all others keep theirs.
    std::vector<std::string> newItems;
};

// Every case gets its own folder and harness, so nothing carries over. What is kept matters as
// much as what changes: rows of untouched files must hold the very same item objects, with their
// selection and focus.
TEST_F(ControllerTest, UpdateMergesTheFolderIntoTheRows) {
    const std::vector<std::string> four = {"a.txt", "b.txt", "c.txt", "d.txt"};
    // Four of the cases delete the focused row. In them the focus goes to the nearest row before
    // it that is left, or to the first row when none is: with c, d and e gone and d focused it
    // lands on b, with a and b gone and b focused on c. The new focus does not select the row.
    const UpdateCase cases[] = {
        {"rename",
         four,
         {"b.txt", "d.txt"},
         "d.txt",
         "rename:c.txt:e.txt",
         {"a.txt", "b.txt", "d.txt", "e.txt"},
         {"b.txt", "d.txt"},
         "d.txt",
         {"e.txt"}},
        {"focused first row deleted",
         four,
         {},
         "a.txt",
         "delete:a.txt",
         {"b.txt", "c.txt", "d.txt"},
         {},
         "b.txt",
         {}},
        {"focused last row deleted",
         four,
         {},
         "d.txt",
         "delete:d.txt",
         {"a.txt", "b.txt", "c.txt"},
         {},
         "c.txt",
         {}},
        {"focused row deleted with rows around it",
         {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"},
         {"b.txt", "c.txt", "d.txt", "e.txt"},
         "d.txt",
         "delete:c.txt:d.txt:e.txt",
         {"a.txt", "b.txt", "f.txt"},
         {"b.txt"},
         "b.txt",
         {}},
        {"focused row deleted with every row before it",
         four,
         {"a.txt", "b.txt", "c.txt"},
         "b.txt",
         "delete:a.txt:b.txt",
         {"c.txt", "d.txt"},
         {"c.txt"},
         "c.txt",
         {}},
        {"changed in place",
         four,
         {"b.txt"},
         "b.txt",
         "grow:b.txt",
         four,
         {"b.txt"},
         "b.txt",
         {"b.txt"}},
        {"names differing in case",
         {"a.jpg"},
         {"a.jpg"},
         "a.jpg",
         "add:A.jpg",
         {"a.jpg", "A.jpg"},
         {"a.jpg"},
         "a.jpg",
         {"A.jpg"}},
        {"nothing changed",
         {"A.jpg", "a.jpg", "b.txt"},
         {},
         nullptr,
         "",
         {"A.jpg", "a.jpg", "b.txt"},
         {},
         nullptr,
         {}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = MakeFolder("-update");
        for (const std::string& file : c.files) {
            ASSERT_TRUE(WriteWholeFile(folder + "/" + file, file));
            // A fixed old time makes a later write certain to differ in time as well, and gives
            // the untouched files the same time at both listings.
            SetTimes(folder + "/" + file, 1600000000, 0);
        }
        ListHarness harness;
        CFolderController* controller = harness.Attach(folder);
        ASSERT_TRUE(harness.List(controller));
        for (const std::string& name : c.selected)
            harness.SetState(harness.RowOf(name), LVIS_SELECTED, LVIS_SELECTED);
        if (c.focused != nullptr)
            harness.SetState(harness.RowOf(c.focused), LVIS_FOCUSED, LVIS_FOCUSED);
        // Remembers the item pointers, not copies, so that a row whose item was needlessly rebuilt
        // is told from one that was kept.
        std::map<std::string, FileListItem*> before;
        for (int row = 0; row < harness.RowCount(); ++row)
            before[harness.Item(row)->name] = harness.Item(row);

        // Splits the change at its colons: "delete:c.txt:d.txt:e.txt" gives the verb and three
        // names. The empty change gives no parts at all, hence the check before parts[0] is read.
        // File names in the cases must hold no colon.
        std::vector<std::string> parts;
        std::stringstream change(c.change);
        for (std::string part; std::getline(change, part, ':');)
            parts.push_back(part);
        std::string verb = parts.empty() ? "" : parts[0];
        bool done = true;
        if (verb == "rename")
            done =
                ::rename((folder + "/" + parts[1]).c_str(), (folder + "/" + parts[2]).c_str()) == 0;
        else if (verb == "delete")
            for (size_t i = 1; i < parts.size(); ++i)
                done = done && ::unlink((folder + "/" + parts[i]).c_str()) == 0;
        else if (verb == "grow")
            done = WriteWholeFile(folder + "/" + parts[1], "grown to a new size");
        else if (verb == "add")
            done = WriteWholeFile(folder + "/" + parts[1], "other");
        ASSERT_TRUE(done) << c.change;

        // The items freed are counted from here. Renaming gives 4 files + 1 new item - 4 rows = 1,
        // the row that went. Growing gives 4 + 1 - 4 = 1 less 1 = 0, because its row stays and the
        // exchange of its item is not a freeing through the list.
        int freed = harness.freedItems;
        ASSERT_TRUE(harness.Reload(controller));
        EXPECT_EQ(harness.RowNames(), c.rows);
        std::vector<std::string> selected;
        for (int row : harness.SelectedRows())
            selected.push_back(harness.Item(row)->name);
        EXPECT_EQ(selected, c.selectedAfter);
        int focused = harness.FocusedRow();
        // RowOf is asked after the update, since the row of the focused name may have moved up.
        EXPECT_EQ(focused, c.focusedAfter == nullptr ? -1 : harness.RowOf(c.focusedAfter));
        for (int row = 0; row < harness.RowCount(); ++row) {
            std::string name = harness.Item(row)->name;
            bool fresh = std::find(c.newItems.begin(), c.newItems.end(), name) != c.newItems.end();
            // Looking up a name that was not there before inserts a null pointer, which differs
            // from any item. A row that is new and a row whose file changed therefore both count
            // as fresh.
            EXPECT_EQ(harness.Item(row) == before[name], !fresh)
                << name << (fresh ? " has no new item" : " lost its item");
        }
        if (verb == "grow") {
            // "grown to a new size" has 19 characters. The new size shows that the item was read
            // again from disk and not merely replaced.
            EXPECT_EQ(harness.Item(harness.RowOf(parts[1]))->size, 19u);
        }
        // The rows that went freed their items through the list.
        EXPECT_EQ(harness.freedItems - freed,
                  static_cast<int>(c.files.size()) + static_cast<int>(c.newItems.size()) -
                      static_cast<int>(c.rows.size()) - (verb == "grow" ? 1 : 0));
    }
}

// Gives the list an order opposite to the one it was filled in, so that the sort moves practically
// every row.
int CompareRowsByNameDown(LPARAM first, LPARAM second, LPARAM sortParam) {
    return -CompareRowsByName(first, second, sortParam);
}

// The merge of an update goes a slice at a time, and the user acts between the slices: rows put
// in another order are walked again (no row added twice, none missed), and a row renamed gives
// the merge up for a new listing, which knows the new name (the merge would have taken the row
// for a gone entry and put the old name back).
TEST_F(ControllerTest, AnUpdatesMergeFollowsTheRowsChangedBetweenItsSlices) {
    enum class Midway { kSortedDown, kRenamed };
    const struct {
        const char* name;
        Midway midway;
    } cases[] = {{"sorted by name downwards", Midway::kSortedDown},
                 {"a row renamed", Midway::kRenamed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = MakeFolder("-update-midway");
        std::vector<std::string> names;
        // Four digits with leading zeros make the order of creation also the order of the names,
        // so names can be compared with the rows directly.
        for (int i = 0; i < 1000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d", i);
            names.push_back(name);
            ASSERT_TRUE(WriteWholeFile(folder + "/" + name, ""));
        }
        ListHarness harness;
        CFolderController* controller = harness.Attach(folder);
        ASSERT_TRUE(harness.List(controller));
        ASSERT_EQ(harness.RowNames(), names);
        // One entry goes and one comes, at opposite ends of the order, so a merge that stopped
        // early or started over wrongly would miss one of the two.
        ASSERT_EQ(::unlink((folder + "/f0010").c_str()), 0);
        ASSERT_TRUE(WriteWholeFile(folder + "/zz", ""));

        // Update only starts the new listing. Once its notice is in, the merge is driven by hand
        // from here, one MergeReloadSlice at a time, which gives the test a place to act between
        // two slices.
        ASSERT_TRUE(controller->Update(0, nullptr));
        ASSERT_TRUE(harness.WaitFilled(controller, 20000));
        // FALSE means that rows are left to merge. The rest of the test depends on it: had all
        // thousand rows fitted into one slice, there would be no midway point to act at.
        ASSERT_FALSE(controller->MergeReloadSlice(0)) << "a thousand rows in one slice";
        std::vector<std::string> expected;
        if (c.midway == Midway::kSortedDown) {
            // The list sorts its rows without the controller taking part, so RowsReordered has to
            // follow at once. A position kept from the first slice would point at other rows after
            // the sort.
            SendMessage(harness.list, LVM_SORTITEMS, 0,
                        reinterpret_cast<LPARAM>(CompareRowsByNameDown));
            controller->RowsReordered();
            expected.assign(names.rbegin(), names.rend());
            expected.erase(std::find(expected.begin(), expected.end(), "f0010"));
            // The new entry is put after the last row and not sorted in: by name downwards "zz"
            // would have come first.
            expected.push_back("zz");
            // Events are handled between the slices, as they would be in the running program, and
            // the loop ends when a slice reports that nothing is left.
            while (!controller->MergeReloadSlice(0))
                WaitForEvents(0);
            EXPECT_FALSE(controller->TakeDeferredUpdate());
        } else {
            ASSERT_TRUE(controller->RenameItem(harness.RowOf("f0500"), "renamed", nullptr));
            // TRUE here means that there is no more merging to do, not that the rows are up to
            // date. What tells the two apart is the deferred update, which the caller has to ask
            // for next.
            EXPECT_TRUE(controller->MergeReloadSlice(0)) << "the merge goes on";
            ASSERT_TRUE(controller->TakeDeferredUpdate());
            // Asking for the deferred update does not run it; the caller starts the new listing
            // itself.
            ASSERT_TRUE(harness.Reload(controller));
            // The renamed row keeps its place between f0499 and f0501, although "renamed" would
            // sort after f0999. An update leaves the order of the rows that stay as it is.
            expected = names;
            expected.erase(std::find(expected.begin(), expected.end(), "f0010"));
            *std::find(expected.begin(), expected.end(), "f0500") = "renamed";
            expected.push_back("zz");
        }
        EXPECT_FALSE(controller->IsReloading());
        EXPECT_EQ(harness.RowNames(), expected);
    }
}

// The listing thread stops at the cancel flag: no notice, no rows, nothing left behind.
TEST_F(ControllerTest, StopListingEndsALargeListingPromptly) {
    std::string folder = MakeFolder("-large");
    // The folder has to be large enough for the listing still to be running 20 ms after Refill.
    // With a handful of files it would be over before StopListing is called, and the cancel flag
    // would not be put to the test.
    for (int i = 0; i < 100000; ++i) {
        int fd = ::open((folder + "/entry" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    controller->Refill(0, nullptr);
    Sleep(20);
    // Times StopListing alone, which has to wait for the listing thread. The limit is scaled, so a
    // slow machine gets more time.
    QElapsedTimer timer;
    timer.start();
    controller->StopListing();
    qint64 stopped = timer.elapsed();
    // Gives a notice that was posted in spite of the stop the chance to arrive, otherwise the
    // check for none would prove nothing.
    PumpFor(100);
    EXPECT_TRUE(harness.filled.empty()) << "a stopped listing sends no notice";
    EXPECT_EQ(controller->MoveItemsToList(nullptr, FALSE, nullptr, 0), 0);
    EXPECT_LT(stopped, ScaledTestTime(2000)) << "the listing did not stop at its cancel flag";

    // The same listing left alone lists every entry.
    PointerArray* items = CreatePointerArray(1024);
    // EnumItems is called directly, without Refill and its notice, so all entries are in the array
    // when it returns. The 1024 given to the array is no upper limit: a hundred thousand entries
    // go in.
    EXPECT_TRUE(controller->EnumItems(items, 0, nullptr));
    EXPECT_EQ(items->count, 100000);
    // The items belong to the caller, as they never went into a list. Each has to go back through
    // FreeItem before the array that holds the pointers is freed.
    for (int32_t i = 0; i < items->count; ++i)
        controller->FreeItem(reinterpret_cast<FileListItem*>(PointerArrayAt(items, i)));
    FreeArray(items);
}

// Adds an open catalogue in a file of its own to each test, together with helpers that put rows
// into it and read them back from outside the program.
class CatalogControllerTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // The string source is set only while the catalogue is opened. A test that checks the
        // wording of a message sets the resource strings itself and takes them away again.
        SetAppStringSource(TestStringSource);
        m_catalogPath = UniqueTestPath(".dbf");
        ASSERT_EQ(OpenCatalog(&m_catalog, m_catalogPath.c_str()), 0u);
        SetAppStringSource(nullptr);
    }
    void TearDown() override {
        CloseCatalog(m_catalog);
        ControllerTest::TearDown();
    }
    // Puts a file into the catalogue by its full path. The record only borrows the characters of
    // path, which live through the call, and the lock is held from its declaration to the end of
    // the function.
    void AddFileRow(const std::string& path) {
        CatalogFileRecord record = {};
        record.fields = FILE_FIELD_NAME | FILE_FIELD_BY_PATH;
        record.name = path.c_str();
        int64_t rowId = -1;
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(AddFileRecord(&rowId, nullptr, m_catalog, &record), 0u);
    }
    // Enters a folder the way AddFileRow enters a file, under the same lock, so that a later
    // rename has a row in the path table to change.
    void AddFolderRow(const std::string& path) {
        int64_t id = -1;
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(FindOrAddFolderPath(&id, nullptr, m_catalog, path.c_str(), 0, 1, -1), 0u);
    }
    // A query through the sqlite3 tool on a plain copy of the catalogue.
    std::string Query(const std::string& sql) {
        // Each row of the result ends in a newline, so a single name reads back as "new.jpg\n" and
        // no row at all as an empty string.
        std::string output;
        EXPECT_EQ(RunSqliteTool(PlainCopy(m_catalogPath), sql, output), 0) << output;
        return output;
    }

    std::string m_catalogPath;
    sqlite3* m_catalog = nullptr;
};

// A rename has to keep four things in step: the entry on disk, the item in its row, the row in the
// catalogue and, for a folder, the tree. The refused names come first, so that the same file can
// then be renamed properly.
TEST_F(CatalogControllerTest, RenameItemRenamesTheEntryAndItsCatalogueRow) {
    std::string folder = MakeFolder("-rename");
    ASSERT_TRUE(WriteWholeFile(folder + "/old.jpg", "picture"));
    ASSERT_TRUE(WriteWholeFile(folder + "/taken.jpg", "other"));
    ASSERT_TRUE(WriteWholeFile(folder + "/n\xff.txt", "bytes"));
    ASSERT_EQ(::mkdir((folder + "/album").c_str(), 0755), 0);
    AddFileRow(folder + "/old.jpg");
    AddFolderRow(folder + "/album");
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    ASSERT_TRUE(harness.List(controller));

    // Names that cannot name an entry here, and a name that exists, change nothing; a name
    // longer than a file system takes and the system's refusal of a name that exists are shown,
    // naming the file.
    const std::string refused[] = {
        "", ".", "..", "a/b", "../escape.jpg", std::string(256, 'x'), "taken.jpg"};
    SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
    // Two boxes for seven refused names: the one of 256 characters, one more than the usual limit
    // of 255, and "taken.jpg". The other five are turned down without a word, so a third message
    // would be an error.
    Script().ExpectMessageBox(IDOK);
    Script().ExpectMessageBox(IDOK);
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        // The pointer is compared after the attempt: a refused rename must leave the row with the
        // very item it had.
        FileListItem* item = harness.Item(harness.RowOf("old.jpg"));
        EXPECT_FALSE(controller->RenameItem(harness.RowOf("old.jpg"), name.c_str(), m_catalog));
        EXPECT_EQ(harness.Item(harness.RowOf("old.jpg")), item);
    }
    ASSERT_EQ(Script().messageBoxTexts.size(), 2u);
    EXPECT_EQ(Script().messageBoxTexts[0], "An error occurred while renaming \"old.jpg\"\n"
                                           "The file name or its path is too long.");
    EXPECT_EQ(Script().messageBoxTexts[1], "An error occurred while renaming \"old.jpg\"\n"
                                           "A file or folder of that name already exists.");
    SetAppStringSource(nullptr);
    // Both contents are read back, because a plain rename on disk would have silently replaced
    // taken.jpg.
    EXPECT_EQ(ReadText(folder + "/old.jpg"), "picture");
    EXPECT_EQ(ReadText(folder + "/taken.jpg"), "other");
    // The row count is one past the last row, so this is the smallest index that has no item.
    EXPECT_FALSE(controller->RenameItem(harness.RowCount(), "x.jpg", m_catalog));

    // The row number is good after the rename as well: the row stays where it is and is not sorted
    // anew under its new name.
    int row = harness.RowOf("old.jpg");
    ASSERT_TRUE(controller->RenameItem(row, "new.jpg", m_catalog));
    EXPECT_STREQ(harness.Item(row)->name, "new.jpg");
    EXPECT_EQ(std::string(harness.Item(row)->path), folder + "/new.jpg");
    EXPECT_EQ(ReadText(folder + "/new.jpg"), "picture");
    EXPECT_EQ(::access((folder + "/old.jpg").c_str(), F_OK), -1);
    EXPECT_EQ(Query("SELECT name FROM qzFileTable;"), "new.jpg\n");
    // Renaming a file leaves the folder tree alone; the counter moves only with the folder renamed
    // next.
    EXPECT_EQ(harness.treeRefreshes, 0);

    ASSERT_TRUE(controller->RenameItem(harness.RowOf("album"), "trips", m_catalog));
    EXPECT_EQ(harness.treeRefreshes, 1) << "a renamed folder refreshes the tree";
    // Finding "trips" is not enough, as a second row could have been added. The count of zero for
    // "album" shows that the existing row was changed.
    EXPECT_NE(Query("SELECT name FROM qzPathTable WHERE name = 'trips';"), "");
    EXPECT_EQ(Query("SELECT count(*) FROM qzPathTable WHERE name = 'album';"), "0\n");

    // A name that is not UTF-8 is renamed by its own bytes (it has no catalogue row).
    ASSERT_TRUE(controller->RenameItem(harness.RowOf("n\xff.txt"), "fine.txt", m_catalog));
    EXPECT_EQ(ReadText(folder + "/fine.txt"), "bytes");
}

// The third argument of SetItemAttributes holds the wanted bits and the fourth the bits that may
// change. After each call the disk, the flags of the item and the catalogue are compared, since
// all three have to agree.
TEST_F(CatalogControllerTest, AttributesChangeOnDiskAndInTheCatalogue) {
    std::string folder = MakeFolder("-attributes");
    // A quote in the name: every value of the catalogue's statement is bound.
    ASSERT_TRUE(WriteWholeFile(folder + "/o'neil.jpg", "picture"));
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    AddFileRow(folder + "/o'neil.jpg");
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    ASSERT_TRUE(harness.List(controller));
    FileListItem* photo = harness.Item(harness.RowOf("o'neil.jpg"));

    controller->SetItemAttributes(harness.parent, photo, FILE_ATTRIBUTE_READONLY,
                                  FILE_ATTRIBUTE_READONLY, m_catalog, FALSE);
    struct stat st;
    ASSERT_EQ(::stat((folder + "/o'neil.jpg").c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others. Read-only means that none of them is
    // left.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(photo->flags & (ITEM_READONLY | ITEM_HIDDEN), ITEM_READONLY);
    EXPECT_EQ(Query("SELECT attributes FROM qzFileTable;"), "1\n");

    // Hidden has no form on disk but the leading dot: the flags follow the disk.
    controller->SetItemAttributes(harness.parent, photo, FILE_ATTRIBUTE_HIDDEN,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, m_catalog,
                                  FALSE);
    ASSERT_EQ(::stat((folder + "/o'neil.jpg").c_str(), &st), 0);
    // The owner at least can write again. The other write bits are not checked.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(photo->flags & (ITEM_READONLY | ITEM_HIDDEN), 0u);
    // With no attribute left the catalogue stores FILE_ATTRIBUTE_NORMAL and not 0.
    EXPECT_EQ(Query("SELECT attributes FROM qzFileTable;"),
              std::to_string(FILE_ATTRIBUTE_NORMAL) + "\n");

    FileListItem* sub = harness.Item(harness.RowOf("sub"));
    controller->SetItemAttributes(harness.parent, sub, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN,
                                  m_catalog, FALSE);
    // Compares the whole set of flags, so a lost folder bit would show up as well as an added
    // hidden one.
    EXPECT_EQ(sub->flags, ITEM_FOLDER | ITEM_FILESYSTEM) << "still a folder, not hidden";
    // No command applies attributes to a folder's contents: the whole-folder request changes
    // nothing on disk and nothing of the item.
    controller->SetItemAttributes(harness.parent, sub, FILE_ATTRIBUTE_READONLY,
                                  FILE_ATTRIBUTE_READONLY, m_catalog, TRUE);
    ASSERT_EQ(::stat((folder + "/sub").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(sub->flags, ITEM_FOLDER | ITEM_FILESYSTEM);
}

// NewFolder returns the row of the folder it made, or -1 when it refuses. With TRUE as second
// argument it only answers whether a folder could be made here.
TEST_F(ControllerTest, NewFolderNamesAndCdRomRefusal) {
    std::string folder = MakeFolder("-new");
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    ASSERT_TRUE(harness.List(controller));
    // Being asked creates nothing, adds no row and does not refresh the tree: only the three
    // folders made below are counted at the end.
    EXPECT_EQ(controller->NewFolder(nullptr, TRUE), 0);
    EXPECT_EQ(harness.RowCount(), 0);

    // Without a name the default one is used, and a number is added when it is taken, starting at
    // 2. The rows are read after all three calls, so the earlier numbers must still fit once more
    // folders are added.
    int first = controller->NewFolder(nullptr, FALSE);
    int second = controller->NewFolder(nullptr, FALSE);
    int named = controller->NewFolder("trip.2024", FALSE);
    ASSERT_GE(first, 0);
    EXPECT_STREQ(harness.Item(first)->name, "New Folder");
    EXPECT_STREQ(harness.Item(second)->name, "New Folder2");
    EXPECT_STREQ(harness.Item(named)->name, "trip.2024");
    EXPECT_EQ(harness.Item(named)->flags & ITEM_FOLDER, ITEM_FOLDER);
    struct stat st;
    EXPECT_EQ(::stat((folder + "/New Folder2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(harness.treeRefreshes, 3);
    // Either name would lead out of the folder or into another one, so both are refused before
    // anything reaches the disk.
    EXPECT_EQ(controller->NewFolder("a/b", FALSE), -1);
    EXPECT_EQ(controller->NewFolder("..", FALSE), -1);

    // A folder on a CD-ROM of the mount table refuses, also when only asked.
    std::string cdrom = MakeFolder("-cdrom");
    // The entry of the mount table has to carry the device number the folder really has, as the
    // volume is looked up by more than its path. The folder itself stays an ordinary writable one,
    // so a refusal can only come from the table.
    struct stat device;
    ASSERT_EQ(::stat(cdrom.c_str(), &device), 0);
    std::string table = UniqueTestPath("-mountinfo");
    // The stream is a temporary and closes at the end of the statement, so the table is complete
    // on disk before its path is handed over.
    std::ofstream(table) << "1 0 " << major(device.st_dev) << ":" << minor(device.st_dev) << " / "
                         << cdrom << " ro - iso9660 /dev/sr0 ro\n";
    SetMountTablePath(table.c_str());
    CFolderController* disc = harness.Attach(cdrom);
    EXPECT_EQ(disc->NewFolder(nullptr, TRUE), -1);
    EXPECT_EQ(disc->NewFolder(nullptr, FALSE), -1);
    EXPECT_EQ(disc->GetItemAttributes(nullptr) & (SFGAO_CANRENAME | SFGAO_CANDELETE), 0u);
    // The path of the mount table holds for the whole process; left in place it would make later
    // tests see a made-up volume.
    SetMountTablePath(nullptr);
    // The removal has to fail, because it would succeed only if the refused call had created the
    // folder after all.
    EXPECT_EQ(::rmdir((cdrom + "/New Folder").c_str()), -1);
}

// Takes the place of the application's document template and notes which path it is asked to open.
// It hands back its own document, so the caller sees a success without any view being made. The
// document belongs to the template and must not be deleted by the caller.
class RecordingTemplate : public CDocTemplate {
public:
    RecordingTemplate() : CDocTemplate(0, nullptr, nullptr, nullptr) {}
    CDocument* OpenDocumentFile(LPCSTR path, BOOL) override {
        // A null path is noted as an empty string, since a std::string cannot be made from a null
        // pointer.
        opened.push_back(path != nullptr ? path : "");
        return &m_document;
    }
    std::vector<std::string> opened;

private:
    CDocument m_document;
};

// Follows the three ways an item can open: a picture goes to the document template, a folder to a
// new controller for the same list, and another file to the default program of its type.
TEST_F(ControllerTest, OpenItemByKind) {
    std::string folder = MakeFolder("-open");
    std::string image = folder + "/photo.jpg";
    // A real picture is needed, because the type is expected to be known as JPEG once the item was
    // opened.
    RunToolChecked({tool::kConvert, "-size", "8x8", "xc:red", image});
    ASSERT_EQ(::mkdir((folder + "/inner").c_str(), 0755), 0);
    // The space and the byte that is not UTF-8 have to survive the whole way to the program,
    // through the desktop entry and its command line.
    std::string notes = folder + "/notes \xff.txt";
    ASSERT_TRUE(WriteWholeFile(notes, "Some notes of the trip, in plain text.\n"));

    // The default program of plain text, through a private mimeapps.list: it records what it
    // was given.
    std::string config = std::getenv("XDG_CONFIG_HOME");
    std::string data = std::getenv("XDG_DATA_HOME");
    std::string record = UniqueTestPath("-opened");
    std::string recorder = UniqueTestPath("-recorder.sh");
    // The script writes to a ".part" file and moves it into place when it is done. The loop below
    // waits for the name to appear and so never reads a half-written record.
    ASSERT_TRUE(WriteWholeFile(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record +
                                             ".part' && mv '" + record + ".part' '" + record +
                                             "'\n"));
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((data + "/applications").c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(data + "/applications/orvx-recorder.desktop",
                               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                   recorder + " %f\nMimeType=text/plain;\n"));
    ASSERT_TRUE(WriteWholeFile(config + "/mimeapps.list",
                               "[Default Applications]\ntext/plain=orvx-recorder.desktop\n"));

    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    ASSERT_TRUE(harness.List(controller));

    RecordingTemplate recording;
    // The template is replaced for this one call only. It is a local object, so the application
    // must have its own back before the test ends.
    CDocTemplate* saved = AfxGetApp()->m_pDocTemplate;
    AfxGetApp()->m_pDocTemplate = &recording;
    EXPECT_TRUE(controller->OpenItem(nullptr, harness.RowOf("photo.jpg")));
    AfxGetApp()->m_pDocTemplate = saved;
    EXPECT_EQ(recording.opened, std::vector<std::string>{image});
    EXPECT_EQ(harness.Item(harness.RowOf("photo.jpg"))->fileType, FILETYPE_JPEG);

    EXPECT_TRUE(controller->OpenItem(nullptr, harness.RowOf("inner")));
    // The harness collects the controllers it is asked to show. Opening a folder must produce
    // exactly one.
    ASSERT_EQ(harness.shown.size(), 1u);
    EXPECT_EQ(harness.shown[0].first, 1u);
    EXPECT_STREQ(harness.shown[0].second->GetFileSystemPath(), (folder + "/inner").c_str());
    // The controller of the inner folder takes over the same list window; only its location
    // differs.
    EXPECT_EQ(harness.shown[0].second->GetListWindow(), harness.list);

    // xdg-open consults the default programs only where it believes a display exists.
    const char* display = std::getenv("DISPLAY");
    // Kept as a copy, because the pointer from getenv may no longer be good after the setenv that
    // follows.
    std::string savedDisplay = display != nullptr ? display : "";
    ::setenv("DISPLAY", ":orvx-none", 1);
    EXPECT_TRUE(controller->OpenItem(nullptr, harness.RowOf("notes \xff.txt")));
    if (display != nullptr)
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    // The program runs as a process of its own and OpenItem does not wait for it, so its record is
    // polled for, up to a time scaled for slow machines.
    QElapsedTimer timer;
    timer.start();
    while (::access(record.c_str(), F_OK) != 0 && timer.elapsed() < ScaledTestTime(15000))
        Sleep(20);
    EXPECT_EQ(ReadText(record), notes) << "the default program got the file by its own bytes";
}

// The superuser without the capabilities that read past the permission bits, for this thread
// while it lives: it then meets the permissions as any user does. Nothing for another user.
class PermissionsBindTheSuperuser {
public:
    // For an ordinary user, or when the capabilities cannot be read, it returns early and leaves
    // m_narrowed false, so the destructor has nothing to undo.
    PermissionsBindTheSuperuser() {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct narrowed[2] = {m_saved[0], m_saved[1]};
        // The capabilities are spread over words of 32 bits. CAP_DAC_OVERRIDE is 1 and
        // CAP_DAC_READ_SEARCH is 2, so bits 1 and 2 of word 0 are cleared. Only the effective set
        // is touched: the permitted set keeps both, which is what allows the destructor to raise
        // them again.
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            narrowed[capability / 32].effective &= ~(1u << (capability % 32));
        m_narrowed = ::syscall(SYS_capset, &m_header, narrowed) == 0;
    }
    // Restores the saved sets only if they were really narrowed. It has to run on the thread that
    // made the object, as capabilities belong to a thread.
    ~PermissionsBindTheSuperuser() {
        if (m_narrowed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // False only for a superuser whose capabilities could not be lowered. A test has to check it
    // first, because such a user could read a file of mode 0.
    bool Holds() const { return ::geteuid() != 0 || m_narrowed; }

private:
    // The pid 0 addresses the calling thread, and version 3 of the interface is the reason for the
    // two data structures below.
    __user_cap_header_struct m_header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_narrowed = false;
};

// Three files that cannot be shown, each for a reason of its own: one is empty, one is no picture
// in spite of its name, one may not be read. For each, OpenItem has to return FALSE, show exactly
// one message and start no program.
TEST_F(ControllerTest, AFileThatCannotBeOpenedIsHandedToNoProgramAndSaysWhy) {
    std::string folder = MakeFolder("-refused");
    ASSERT_TRUE(WriteWholeFile(folder + "/empty.jpg", ""));
    ASSERT_TRUE(WriteWholeFile(folder + "/notes.png", "These are notes, not a picture.\n"));
    ASSERT_TRUE(WriteWholeFile(folder + "/secret.txt", "Nobody reads this.\n"));
    ASSERT_EQ(::chmod((folder + "/secret.txt").c_str(), 0), 0);
    // Every one of their kinds opens in a default program that records what it was given.
    std::string config = std::getenv("XDG_CONFIG_HOME");
    std::string data = std::getenv("XDG_DATA_HOME");
    std::string record = UniqueTestPath("-opened");
    std::string recorder = UniqueTestPath("-recorder.sh");
    // Appends a line per start instead of replacing the file, so a start for any of the three
    // files leaves a trace that a later one cannot wipe out.
    ASSERT_TRUE(WriteWholeFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n"));
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    std::filesystem::create_directories(data + "/applications");
    // Lists the types the three files could be taken for, by name or by content. A type left out
    // would have no default program, and the check at the end would then pass for the wrong
    // reason.
    const std::string kinds = "image/jpeg;image/png;text/plain;application/x-zerosize;"
                              "inode/x-empty;application/octet-stream;";
    ASSERT_TRUE(WriteWholeFile(data + "/applications/orvx-recorder.desktop",
                               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                   recorder + " %f\nMimeType=" + kinds + "\n"));
    std::string defaults = "[Default Applications]\n";
    // Turns the list into one line per type, such as "image/jpeg=orvx-recorder.desktop". Each type
    // has to end in a semicolon, as text after the last one would be dropped.
    for (size_t start = 0, end; (end = kinds.find(';', start)) != std::string::npos;
         start = end + 1)
        defaults += kinds.substr(start, end - start) + "=orvx-recorder.desktop\n";
    ASSERT_TRUE(WriteWholeFile(config + "/mimeapps.list", defaults));

    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    ASSERT_TRUE(harness.List(controller));
    const char* display = std::getenv("DISPLAY");
    std::string savedDisplay = display != nullptr ? display : "";
    ::setenv("DISPLAY", ":orvx-none", 1);
    struct Case {
        const char* name;
        std::string message;
    };
    const Case cases[] = {
        {"empty.jpg", "\"empty.jpg\" is empty: it holds no picture."},
        {"notes.png", "\"notes.png\" cannot be read as a picture: it is damaged, or it is not the "
                      "kind of picture its name says."},
        {"secret.txt",
         "An error occurred while reading the file \"secret.txt\"\nAccess is denied."},
    };
    SetAppStringSource([](uint32_t id) { return FindStringResource(GetResourceModule(), id); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew in each pass and gone at its end, so the superuser has the full rights back
        // for the steps after the loop.
        PermissionsBindTheSuperuser bound;
        ASSERT_TRUE(bound.Holds());
        // Emptied in each pass, so that the comparison below holds just the message of this file.
        Script().messageBoxTexts.clear();
        Script().ExpectMessageBox(IDOK);
        EXPECT_FALSE(controller->OpenItem(nullptr, harness.RowOf(c.name)));
        EXPECT_TRUE(Script().Done()) << "no message";
        EXPECT_EQ(Script().messageBoxTexts, std::vector<std::string>{c.message});
    }
    SetAppStringSource(nullptr);
    if (display != nullptr)
        ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    // A program started for one of them would have written its line by now.
    Sleep(1500);
    // A process that is never started cannot be waited for, so the test can only allow time for it
    // and then look for its record.
    EXPECT_FALSE(std::filesystem::exists(record)) << ReadText(record);
    ::chmod((folder + "/secret.txt").c_str(), 0644);
}

// Builds a small machine for the desktop: a home folder, a root volume, a proc mount and a disc,
// told through a mount table of the test's own and the HOME variable.
class DesktopTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        m_root = MakeFolder("-desktop");
        ASSERT_EQ(::mkdir((m_root + "/home").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((m_root + "/disc").c_str(), 0755), 0);
        // The table has to carry real device numbers. The disc is only a subfolder and shares the
        // device of m_root, so its line takes the number from there.
        struct stat root, here;
        ASSERT_EQ(::stat("/", &root), 0);
        ASSERT_EQ(::stat(m_root.c_str(), &here), 0);
        std::string table = m_root + "/mountinfo";
        std::ofstream(table) << "1 0 " << major(root.st_dev) << ":" << minor(root.st_dev)
                             << " / / rw - overlay overlay rw\n"
                             << "2 1 0:5 / /proc rw - proc proc rw\n"
                             << "3 1 " << major(here.st_dev) << ":" << minor(here.st_dev) << " / "
                             << m_root << "/disc ro - iso9660 /dev/sr0 ro\n";
        // The table lies inside m_root and is complete by now, since the temporary stream closed
        // at the end of its statement.
        SetMountTablePath(table.c_str());
        const char* home = std::getenv("HOME");
        m_savedHome = home != nullptr ? home : "";
        ::setenv("HOME", (m_root + "/home").c_str(), 1);
    }
    // Both settings hold for the whole process, so they are put back before the base class winds
    // up.
    void TearDown() override {
        SetMountTablePath(nullptr);
        ::setenv("HOME", m_savedHome.c_str(), 1);
        ControllerTest::TearDown();
    }
    std::string m_root;
    std::string m_savedHome;
};

// An empty location stands for the desktop. Its entries are places and not files of one folder, so
// their names, sizes and dates follow rules of their own, checked entry by entry.
TEST_F(DesktopTest, DesktopListsHomeRootAndVolumesInPlace) {
    ListHarness harness;
    CFolderController* desktop = harness.Attach("");
    ASSERT_NE(desktop, nullptr);
    EXPECT_FALSE(desktop->IsThreaded());
    EXPECT_STREQ(desktop->GetDisplayPath(), "Desktop");
    EXPECT_STREQ(desktop->GetFileSystemPath(), "");
    // No thread and no waiting: the notice is already in the harness when Refill returns, so the
    // items can be taken over directly afterwards.
    desktop->Refill(0, nullptr);
    ASSERT_EQ(harness.filled.size(), 1u) << "the notice is sent before Refill returns";
    desktop->MoveItemsToList(nullptr, FALSE, CompareRowsByName, 0);
    desktop->StopListing();
    // The mount table also has /proc, which must not show up as a volume. Home comes first, then
    // the root, then the disc, which is not the plain order of the names.
    EXPECT_EQ(harness.RowNames(), (std::vector<std::string>{"home", "/", "disc"}));

    FileListItem* root = harness.Item(harness.RowOf("/"));
    // The whole set of flags is compared. What sets a volume apart from the home folder checked
    // below is ITEM_DRIVE.
    EXPECT_EQ(root->flags, ITEM_PIDL | ITEM_FILESYSTEM | ITEM_FOLDER | ITEM_DRIVE);
    EXPECT_STREQ(root->path, "/");
    EXPECT_GT(root->size, 0u) << "a fixed drive shows its capacity";
    EXPECT_EQ(Ticks(root->lastWriteTime), 0u) << "a drive shows no date";
    FileListItem* disc = harness.Item(harness.RowOf("disc"));
    EXPECT_EQ(disc->flags, ITEM_PIDL | ITEM_FILESYSTEM | ITEM_FOLDER | ITEM_DRIVE);
    // The disc has no size, unlike the fixed drive: its table entry makes it a CD-ROM.
    EXPECT_EQ(disc->size, 0u);
    FileListItem* home = harness.Item(harness.RowOf("home"));
    EXPECT_EQ(home->flags, ITEM_PIDL | ITEM_FILESYSTEM | ITEM_FOLDER);
    // For home, nameOffset leads to the complete path in the file system and not just to its last
    // part.
    EXPECT_STREQ(home->path + home->nameOffset, (m_root + "/home").c_str());
    EXPECT_NE(Ticks(home->lastWriteTime), 0u);
    EXPECT_STREQ(GetItemTypeName(disc), "mount point");

    // The places of the desktop keep their names; a folder of it opens as a controller.
    EXPECT_FALSE(desktop->RenameItem(harness.RowOf("home"), "house", nullptr));
    EXPECT_TRUE(desktop->OpenItem(nullptr, harness.RowOf("disc")));
    ASSERT_EQ(harness.shown.size(), 1u);
    EXPECT_STREQ(harness.shown[0].second->GetFileSystemPath(), (m_root + "/disc").c_str());
    // Asks without creating. The refusal shows that the controller opened from the desktop looks
    // its volume up for itself.
    EXPECT_EQ(harness.shown[0].second->NewFolder(nullptr, TRUE), -1) << "the disc is a CD-ROM";

    EXPECT_FALSE(desktop->GetParentFolder(nullptr));
}

TEST_F(DesktopTest, ParentFolders) {
    struct Case {
        std::string location;
        std::string parent; // "(none)": no parent; "": the desktop
    };
    // A step up from a folder gives the folder above, from the root the desktop, and the desktop
    // is the top. The empty string therefore cannot mean "no parent", which has a mark of its own.
    const Case cases[] = {{m_root + "/home", m_root}, {"/", ""}, {"", "(none)"}};
    ListHarness harness;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        CFolderController* controller = harness.Attach(c.location);
        ASSERT_NE(controller, nullptr);
        // With a null pointer the call only answers whether there is a parent and makes no
        // controller, so nothing has to be freed.
        EXPECT_EQ(controller->GetParentFolder(nullptr), c.parent != "(none)");
        CFolderController* parent = nullptr;
        BOOL found = controller->GetParentFolder(&parent);
        EXPECT_EQ(found, c.parent != "(none)");
        if (found) {
            ASSERT_NE(parent, nullptr);
            EXPECT_STREQ(parent->GetFileSystemPath(), c.parent.c_str());
            EXPECT_STREQ(parent->GetLocation(), c.parent.c_str());
            EXPECT_EQ(parent->GetListWindow(), harness.list);
            EXPECT_EQ(parent->GetOwnerWindow(), harness.parent);
            // The parent is a new controller already attached to the same windows, and it belongs
            // to the caller.
            delete parent;
        }
    }
    // An id list out of its normal form is not a location.
    CFolderController controller;
    EXPECT_FALSE(controller.Attach(harness.list, harness.parent, "/a/../b", 0));
    // A valid location is not enough: without a list window to fill, Attach fails as well.
    EXPECT_FALSE(controller.Attach(nullptr, harness.parent, "/", 0));
}

// The files are all empty, so neither the type name nor the icon can come from their content.
TEST_F(ControllerTest, TypeNamesAndIconsComeFromNameAndKind) {
    std::string folder = MakeFolder("-types");
    for (const char* name : {"a.jpg", "b.JPG", "c.txt", "d.orvxlong", "e.orvxcut"})
        ASSERT_TRUE(WriteWholeFile(folder + "/" + name, ""));
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    ASSERT_TRUE(harness.List(controller));
    auto item = [&](const char* name) { return harness.Item(harness.RowOf(name)); };

    // The pointer is kept in order to compare addresses with the next item: "a.jpg" and "b.JPG"
    // must share one string, not merely equal texts.
    const char* jpeg = GetItemTypeName(item("a.jpg"));
    EXPECT_STREQ(jpeg, "JPEG image");
    EXPECT_EQ(GetItemTypeName(item("b.JPG")), jpeg) << "one pooled string per type";
    EXPECT_STREQ(GetItemTypeName(item("c.txt")), "plain text document");
    EXPECT_STREQ(GetItemTypeName(item("sub")), "folder");
    // The test's own types (see the mime package below) have long names.
    EXPECT_EQ(std::string(GetItemTypeName(item("d.orvxlong"))), std::string(79, 'L'));
    // A type name holds at most 79 bytes. The 100 letters L are cut to 79; here 78 letters C are
    // followed by a character of two bytes, which would reach byte 80, so the text ends at 78.
    EXPECT_EQ(std::string(GetItemTypeName(item("e.orvxcut"))), std::string(78, 'C'))
        << "a character that does not fit whole is left out";

    // The icon is an index into the small system image list. Items of one type share it, while
    // text and folders have others.
    int32_t jpegIcon = GetItemIcon(item("a.jpg"), SHGFI_SMALLICON);
    EXPECT_GE(jpegIcon, 0);
    EXPECT_EQ(GetItemIcon(item("b.JPG"), SHGFI_SMALLICON), jpegIcon);
    EXPECT_NE(GetItemIcon(item("c.txt"), SHGFI_SMALLICON), jpegIcon);
    EXPECT_NE(GetItemIcon(item("sub"), SHGFI_SMALLICON), jpegIcon);
    // The index found is also stored in the item itself.
    EXPECT_EQ(item("a.jpg")->iconIndex, jpegIcon);
    // At least three pictures, because the JPEG, text and folder icons were all asked for above
    // and differ from the JPEG one.
    EXPECT_GE(ImageList_GetImageCount(GetSystemImageList(TRUE)), 3);
    int width = 0, height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(GetSystemImageList(TRUE), &width, &height));
    EXPECT_EQ(width, 16);
}

// Types of the test's own, with names longer than a type name may be, for the test above. The
// package must be in place before the first type is looked up in the process.
class MimePackageEnvironment : public ::testing::Environment {
public:
    // The results of the two mkdir calls are not checked, as the folders may exist already. Were
    // the package not written, the two long type names expected above would be missing.
    void SetUp() override {
        std::string packages = std::string(std::getenv("XDG_DATA_HOME")) + "/mime";
        ::mkdir(packages.c_str(), 0755);
        packages += "/packages";
        ::mkdir(packages.c_str(), 0755);
        std::string longName(100, 'L');
        // 78 letters, a character of two bytes and 10 more letters, 90 bytes in all, so that the
        // limit of 79 falls in the middle of that character.
        std::string cutName = std::string(78, 'C') + "\xc3\xa9" + std::string(10, 'C');
        WriteWholeFile(
            packages + "/orvx-test.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "<mime-type type=\"application/x-orvx-long\"><comment>" +
                longName +
                "</comment><glob pattern=\"*.orvxlong\"/></mime-type>\n"
                "<mime-type type=\"application/x-orvx-cut\"><comment>" +
                cutName +
                "</comment><glob pattern=\"*.orvxcut\"/></mime-type>\n"
                "</mime-info>\n");
    }
};
// Registered while the globals are set up, before any test can run. The framework takes over the
// object and deletes it; the variable exists only to make the call happen.
const ::testing::Environment* const g_mimePackage =
    ::testing::AddGlobalTestEnvironment(new MimePackageEnvironment);

// Covers the smaller makers of the controller: its enumerator and stream, the function that makes
// a controller by its kind, and what a controller does before it is attached.
TEST_F(ControllerTest, EnumeratorsStreamsAndControllerKinds) {
    std::string folder = MakeFolder("-kinds");
    ASSERT_TRUE(WriteWholeFile(folder + "/x", "x"));
    ListHarness harness;
    CFolderController* controller = harness.Attach(folder);
    CItemEnumerator* enumerator = controller->CreateItemEnumerator(folder.c_str(), 1);
    ASSERT_NE(enumerator, nullptr);
    int entries = 0;
    const char* path = nullptr;
    while (enumerator->Next(&path, nullptr, nullptr, nullptr) == S_OK)
        ++entries;
    // The folder holds one file, yet Next gives three entries. Whoever counts files with it has to
    // sort out the other two.
    EXPECT_EQ(entries, 3);
    // Release returns the references left, so 0 means the enumerator is gone and must not be used
    // again.
    EXPECT_EQ(enumerator->Release(), 0) << "made with one reference";
    CByteStream* stream = controller->CreateItemStream(nullptr);
    ASSERT_NE(stream, nullptr);
    // The stream comes unopened and belongs to the caller, who deletes it.
    EXPECT_FALSE(stream->IsOpen());
    delete stream;
    EXPECT_EQ(controller->Reserved(1, 2), -1);

    std::unique_ptr<CFolderController> shell(CreateFolderController(FOLDER_CONTROLLER_SHELL));
    EXPECT_NE(shell, nullptr);
    std::unique_ptr<CFolderController> catalog(CreateFolderController(FOLDER_CONTROLLER_CATALOG));
    EXPECT_NE(catalog, nullptr);
    // The archive kind is the viewers' controller, which the application's start installs.
    EXPECT_EQ(CreateFolderController(FOLDER_CONTROLLER_ARCHIVE), nullptr);
    // Static, because a lambda that serves as a plain function pointer cannot capture a local
    // variable. The pointer shows that the factory returns the very object the hook made.
    static CFolderController* made = nullptr;
    GetBrowserHostCalls().newArchiveFolderController = [] { return made = new CFolderController; };
    std::unique_ptr<CFolderController> archive(CreateFolderController(FOLDER_CONTROLLER_ARCHIVE));
    EXPECT_EQ(archive.get(), made);
    // The hooks are shared by the process, so the entry is emptied again and the archive kind is
    // once more without a maker.
    GetBrowserHostCalls().newArchiveFolderController = nullptr;
    EXPECT_EQ(CreateFolderController(2), nullptr);
    // Unattached, every operation fails quietly.
    EXPECT_EQ(shell->NewFolder(nullptr, TRUE), -1);
    EXPECT_FALSE(shell->Update(0, nullptr));
    EXPECT_EQ(shell->MoveItemsToList(nullptr, FALSE, nullptr, 0), 0);
    EXPECT_FALSE(shell->OpenItem(nullptr, 0));
    // Refill returns nothing to check. The point is that it comes back although there is no list
    // to notify.
    shell->Refill(0, nullptr);
    EXPECT_STREQ(shell->GetDisplayPath(), "");
}

// While the pointer rests near an edge the list scrolls a line; while it moves, it does not.
TEST_F(ControllerTest, AutoScrollFollowsARestingPointer) {
    struct Scrolls {
        std::vector<WPARAM> vertical;
    };
    // Static for the same reason as the window procedure is a lambda without captures: it has no
    // other way to reach the record.
    static Scrolls scrolls;
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_VSCROLL) {
            scrolls.vertical.push_back(wParam);
            return LRESULT{0};
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    windowClass.lpszClassName = "OrvxTestScrolled";
    RegisterClass(&windowClass);
    HWND window =
        CreateWindowEx(0, windowClass.lpszClassName, "", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 0, 0,
                       200, 200, nullptr, nullptr, nullptr, nullptr);
    // The range is 0 to 100 with a page of 10, and the position 50 leaves room both ways, so a
    // missing scroll cannot be blamed on having reached an end.
    SCROLLINFO info = {sizeof info, SIF_ALL, 0, 100, 10, 50, 0};
    SetScrollInfo(window, SB_VERT, &info, FALSE);

    AutoScrollState state = {};
    // The window is 200 high, so y = 190 is 10 pixels from the lower edge.
    POINT nearBottom = {100, 190};
    EXPECT_EQ(AutoScrollList(window, &state, nearBottom), 0);
    Sleep(2);
    EXPECT_EQ(AutoScrollList(window, &state, nearBottom), 0) << "three samples are needed";
    Sleep(2);
    // The third sample at the same point shows that the pointer rests, and one line is sent. The
    // state carries the samples from call to call, so a caller has to keep passing the same one.
    EXPECT_EQ(AutoScrollList(window, &state, nearBottom), 1);
    EXPECT_EQ(scrolls.vertical, std::vector<WPARAM>{static_cast<WPARAM>(SB_LINEDOWN)});

    // Half a double-click time must pass between two lines.
    EXPECT_EQ(AutoScrollList(window, &state, nearBottom), 0);
    // A moving pointer wants to scroll but does not.
    AutoScrollState moving = {};
    // A fresh state with three samples far apart: the last is near the edge but the pointer came
    // there from (20, 120).
    AutoScrollList(window, &moving, POINT{100, 60});
    AutoScrollList(window, &moving, POINT{20, 120});
    // The result 1 says that the pointer is in the zone for scrolling, not that a line was sent:
    // the number of recorded lines stays at one.
    EXPECT_EQ(AutoScrollList(window, &moving, POINT{100, 190}), 1);
    EXPECT_EQ(scrolls.vertical.size(), 1u);
    // At (100, 100) every edge is 100 pixels away, so even a pointer that rests for three samples
    // gets 0.
    AutoScrollState middle = {};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AutoScrollList(window, &middle, POINT{100, 100}), 0);
    DestroyWindow(window);
}

} // namespace folder_controller_test
} // namespace
