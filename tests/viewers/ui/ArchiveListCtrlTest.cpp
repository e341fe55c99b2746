// The archive list over archives made by the archivers: its rows and column texts, going in and
// out of folders, sorting, what Extract takes, and its context menu.
#include "viewers/ui/ArchiveListCtrl.h"
#include "core/FileByteStream.h"
#include "platform/framework/ContextMenuManager.h"
#include "resources/ResourceIds.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ArchiveTestSupport.h"
#include "tests/viewers/ui/ArchiveUiTestSupport.h"
#include "viewers/ui/ArchiveViewer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

namespace {
namespace archive_list_ctrl_test {

using Names = std::vector<std::string>;

// The fixture adds no state of its own: each test builds its archives and windows itself, so no
// test depends on what another left behind.
class ArchiveListCtrlTest : public FrameworkTest {};

// Makes a node that belongs to no archive tree, enough for asking column texts. The node only
// borrows the name, so the string must outlive it, as the literals passed here do. Fields not set
// below stay zero.
ArchiveItemNode MakeNode(const char* name, uint32_t flags, uint64_t size, uint64_t packed,
                         FILETIME time, uint32_t crc) {
    ArchiveItemNode node = {};
    node.flags = flags;
    node.name = const_cast<char*>(name);
    node.size = size;
    node.packedSize = packed;
    node.lastWriteTime = time;
    node.crc = crc;
    node.itemIndex = 0;
    return node;
}

// Returns what GetArchiveColumnText writes for one column; a null node stands for the ".." row.
// The buffer starts full of 'x' with no terminator, so a column with nothing to show must still
// write an empty string, or the 'x's would turn up in the result.
std::string Text(ArchiveItemNode* node, int column, int size = 260) {
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    GetArchiveColumnText(node, column, buffer.data(), size);
    return std::string(buffer.data());
}

// 2021-03-04 05:06:07 UTC.
constexpr FILETIME kTime = {0x1567C980u, 0x01D710B4u};

TEST_F(ArchiveListCtrlTest, EachColumnShowsWhatTheEntryHas) {
    struct Case {
        const char* what;
        ArchiveItemNode node;
        int column;
        // The size told to the column code, terminator included. "s.txt *" needs 8 bytes, so with
        // 7 only "s.txt" is left, which needs 6. In the same way the eight digits of a CRC need 9,
        // and with 8 the column stays empty instead of being cut short.
        int bufferSize;
        const char* expected;
    };
    const uint32_t file = 0, folder = ARCHIVE_NODE_FOLDER, locked = ARCHIVE_NODE_ENCRYPTED;
    const Case cases[] = {
        {"a name", MakeNode("a.jpg", file, 5, 5, kTime, 0), ARCHIVE_COLUMN_NAME, 260, "a.jpg"},
        {"an encrypted entry is marked", MakeNode("s.txt", locked, 5, 5, kTime, 0),
         ARCHIVE_COLUMN_NAME, 260, "s.txt *"},
        {"the mark only when it fits whole", MakeNode("s.txt", locked, 5, 5, kTime, 0),
         ARCHIVE_COLUMN_NAME, 7, "s.txt"},
        {"a 0-byte file with nothing packed shows 0", MakeNode("z", file, 0, 0, kTime, 0),
         ARCHIVE_COLUMN_SIZE, 260, "0 byte"},
        {"size 0 with packed bytes shows nothing", MakeNode("z", file, 0, 7, kTime, 0),
         ARCHIVE_COLUMN_SIZE, 260, ""},
        {"a folder has no size", MakeNode("d", folder, 0, 0, kTime, 0), ARCHIVE_COLUMN_SIZE, 260,
         ""},
        {"packed size", MakeNode("p", file, 9000, 2048, kTime, 0), ARCHIVE_COLUMN_PACKED, 260,
         "2.00KB"},
        {"no packed size: the size", MakeNode("p", file, 900, 0, kTime, 0), ARCHIVE_COLUMN_PACKED,
         260, "900 bytes"},
        {"a folder has no packed size", MakeNode("d", folder, 0, 0, kTime, 0),
         ARCHIVE_COLUMN_PACKED, 260, ""},
        {"no time (all ones)", MakeNode("t", file, 1, 1, ARCHIVE_NO_TIME, 0),
         ARCHIVE_COLUMN_MODIFIED, 260, ""},
        {"no time (zero)", MakeNode("t", file, 1, 1, FILETIME{0, 0}, 0), ARCHIVE_COLUMN_MODIFIED,
         260, ""},
        {"CRC", MakeNode("c", file, 1, 1, kTime, 0xBEEF), ARCHIVE_COLUMN_CRC, 260, "0000BEEF"},
        {"no CRC", MakeNode("c", file, 1, 1, kTime, 0), ARCHIVE_COLUMN_CRC, 260, ""},
        {"CRC only where more than 8 characters fit", MakeNode("c", file, 1, 1, kTime, 0xBEEF),
         ARCHIVE_COLUMN_CRC, 8, ""},
    };
    for (const Case& c : cases) {
        // The table is const while the text function takes a plain pointer, hence the copy.
        ArchiveItemNode node = c.node;
        EXPECT_EQ(Text(&node, c.column, c.bufferSize), c.expected) << c.what;
    }
    ArchiveItemNode timed = MakeNode("t", file, 1, 1, kTime, 0);
    // Only the year and the time of day are looked for, which leaves the order and separators of
    // the date open.
    std::string modified = Text(&timed, ARCHIVE_COLUMN_MODIFIED);
    EXPECT_NE(modified.find("2021"), std::string::npos) << modified;
    EXPECT_NE(modified.find("05:06:07"), std::string::npos) << modified;
    // The ".." row shows its name and nothing else.
    EXPECT_EQ(Text(nullptr, ARCHIVE_COLUMN_NAME), "..");
    // The name column was checked just above; the loop covers the others by number, so a column
    // added before ARCHIVE_COLUMN_COUNT is checked too.
    for (int column = 1; column < ARCHIVE_COLUMN_COUNT; ++column)
        EXPECT_EQ(Text(nullptr, column), "") << column;
}

// The preview's archive viewer opens its archive off the interface thread: the attach is back at
// once with an empty list, and releasing the viewer stops the opening at once, even inside an
// entry of gigabytes that the library inflates to reach the next header.
TEST_F(ArchiveListCtrlTest, TheViewerOpensItsArchiveAsATaskThatItsReleaseStops) {
    const std::string archive = UniqueTestPath("-zeros.tgz");
    MakeTarOfZeros(archive, 6144);
    CWnd host;
    ASSERT_TRUE(
        host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 700, 400, nullptr, nullptr));
    auto stream = std::make_unique<CFileByteStream>();
    ASSERT_TRUE(stream->Open(archive.c_str(), GENERIC_READ));
    // The viewer takes the stream over, so the archive file stays open until the viewer lets go of
    // it; the last position check relies on this.
    auto* viewer = new CArchiveViewer(std::move(stream), -1);
    viewer->AddRef(); // a viewer is made without references, as its factory makes it
    QElapsedTimer attaching;
    attaching.start();
    ASSERT_EQ(viewer->Attach(&host), S_OK);
    const int64_t attached = attaching.elapsed();
    // The limit only has to be far below the time needed to inflate the whole archive, and it is
    // scaled for slow builds.
    EXPECT_LT(attached, ScaledTestTime(1500)) << "the attach took " << attached << " ms";
    ASSERT_NE(viewer->GetList(), nullptr);
    // The test has pumped no messages since the attach, so rows here would mean that the attach
    // itself had filled the list.
    EXPECT_EQ(viewer->GetList()->GetItemCount(), 0);

    // A tenth of the compressed file, since the position watched is that of the file on disk and
    // not of the inflated data. Releasing before that point could stop a task that had hardly
    // begun and would prove little.
    const int64_t tenth = static_cast<int64_t>(std::filesystem::file_size(archive) / 10);
    QElapsedTimer reading;
    reading.start();
    // The position is -1 while the archive is not open, which also counts as not there yet.
    // Pumping in short steps keeps the interface thread handling messages while the task reads,
    // and the time limit keeps a stuck opening from hanging the test.
    while (OpenFilePosition(archive) < tenth && reading.elapsed() < ScaledTestTime(30000))
        PumpFor(5);
    ASSERT_GE(OpenFilePosition(archive), tenth) << "the opening never read into the zeros";
    QElapsedTimer releasing;
    releasing.start();
    // Release returns the references left. Zero shows that the AddRef above was the only one, so
    // the running task holds no reference that would keep the viewer alive.
    EXPECT_EQ(viewer->Release(), 0);
    const int64_t released = releasing.elapsed();
    EXPECT_LT(released, ScaledTestTime(300)) << "the release waited " << released << " ms";
    // A position of -1 means the file is no longer open: the task has ended and the stream has
    // gone with the viewer.
    EXPECT_EQ(OpenFilePosition(archive), -1);
    host.DestroyWindow();
}

TEST_F(ArchiveListCtrlTest, FoldersComeFirstAndDotDotLeadsBackUp) {
    std::string archive = MakeSampleArchive("zip -q -r $OUT photos docs zero.bin top.txt", "zip");
    ArchiveListWindow window(archive);
    ASSERT_EQ(window.opened, S_OK);
    // The root has no ".." row. Folders come before files, and each group is ordered by name.
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME), (Names{"docs", "photos", "top.txt", "zero.bin"}));
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_SIZE), (Names{"", "", "3 bytes", "0 byte"}));
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_CRC)[2], "") << "libarchive gives no CRC";
    EXPECT_NE(window.Column(ARCHIVE_COLUMN_MODIFIED)[2].find("05:06:07"), std::string::npos);
    EXPECT_FALSE(window.Column(ARCHIVE_COLUMN_TYPE)[2].empty());

    // Double click goes into a folder, which starts with "..".
    window.Select({window.RowOf("photos")});
    window.Notify(NM_DBLCLK, window.RowOf("photos"));
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME), (Names{"..", "2021", "a.jpg"}));
    // A file row does nothing.
    window.Select({2});
    window.Notify(NM_DBLCLK, 2);
    EXPECT_EQ(window.list->GetItemCount(), 3);

    // Descending: ".." stays first, files come before folders.
    window.Notify(LVN_COLUMNCLICK, -1, ARCHIVE_COLUMN_NAME);
    EXPECT_FALSE(window.list->IsSortAscending());
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME), (Names{"..", "a.jpg", "2021"}));

    // Enter on ".." goes back to the root.
    window.Select({0});
    // The key notice is built by hand because the list's parent reads the virtual key from
    // NMLVKEYDOWN, which begins with the common header. SendMessage returns only after the notice
    // is handled, so a local structure is enough.
    NMLVKEYDOWN key = {};
    key.hdr.hwndFrom = window.list->m_hWnd;
    key.hdr.idFrom = 1;
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = VK_RETURN;
    window.host.SendMessage(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&key));
    // The descending order chosen inside photos still holds in the root, so the whole first
    // listing is reversed, files before folders.
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME), (Names{"zero.bin", "top.txt", "photos", "docs"}));
}

TEST_F(ArchiveListCtrlTest, ColumnClicksChooseTheKeyAndKeepTheDirection) {
    // Files of 30, 2 and 1000 bytes named so that name and size order differ.
    std::string archive = MakeSampleArchive(
        "mkdir sizes && head -c 30 /dev/zero > sizes/a && head -c 2 /dev/zero > sizes/b"
        " && head -c 1000 /dev/zero > sizes/c && cd sizes && bsdtar -cf $OUT a b c",
        "tar");
    ArchiveListWindow window(archive);
    ASSERT_EQ(window.opened, S_OK);
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME), (Names{"a", "b", "c"}));
    // A click on another column changes the key but not the direction: 2, 30, 1000 bytes gives b,
    // a, c. The second click on the same column turns it round to c, a, b.
    window.Notify(LVN_COLUMNCLICK, -1, ARCHIVE_COLUMN_SIZE);
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME), (Names{"b", "a", "c"}));
    window.Notify(LVN_COLUMNCLICK, -1, ARCHIVE_COLUMN_SIZE);
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME), (Names{"c", "a", "b"})) << "size descending";
    // Going back to the name changes the key alone. The direction is still descending from the
    // size column, so the result is c, b, a and not the first order.
    window.Notify(LVN_COLUMNCLICK, -1, ARCHIVE_COLUMN_NAME);
    EXPECT_EQ(window.list->GetSortColumn(), ARCHIVE_COLUMN_NAME);
    EXPECT_EQ(window.Column(ARCHIVE_COLUMN_NAME), (Names{"c", "b", "a"})) << "name, still down";
}

TEST_F(ArchiveListCtrlTest, ExtractTakesTheSelectionsFilesOrAllOfTheRoot) {
    std::string archive =
        MakeSampleArchive("7z a -bd $OUT photos docs zero.bin top.txt >/dev/null", "7z");
    ArchiveListWindow window(archive);
    ASSERT_EQ(window.opened, S_OK);
    CArchiveContext* context = window.list->GetContext();
    // Turns item indices into the paths the archive itself gives them, so that the checks do not
    // depend on how the archiver numbered its items. The set drops the order, and it would also
    // hide an index that was returned twice.
    auto pathsOf = [&](const std::vector<uint32_t>& indices) {
        std::set<std::string> paths;
        for (uint32_t index : indices) {
            PROPVARIANT value = {};
            EXPECT_EQ(context->Innermost()->GetProperty(index, kpidPath, &value), S_OK);
            std::string path;
            EXPECT_EQ(PropVariantToAnsi(&path, &value), S_OK);
            PropVariantClear(&value);
            paths.insert(path);
        }
        return paths;
    };
    // Asks the menu manager for the items anew on each call, with the list as their target, so the
    // answer follows the selection of that moment.
    auto extractEnabled = [&] {
        std::vector<ContextMenuItem> items =
            GetContextMenuManager()->GetMenuItems(IDR_ARCHIVE_MENU, window.list.get());
        for (const ContextMenuItem& item : items)
            if (item.id == ID_ARCHIVE_EXTRACT)
                return item.enabled;
        // Returning false alone would look like a disabled item and satisfy the checks that expect
        // one, so a missing item is recorded as a failure.
        ADD_FAILURE() << "no Extract item";
        return false;
    };
    // Tells two empty results apart: with TRUE an empty index list means the whole archive, with
    // FALSE it means there is nothing to extract.
    BOOL all = FALSE;
    // Nothing selected in the root: every item.
    window.Select({});
    EXPECT_TRUE(window.list->CollectSelectedIndices(&all).empty());
    EXPECT_TRUE(all);
    EXPECT_TRUE(extractEnabled());
    // A folder gives every file below it, with none of the folders themselves.
    window.Select({window.RowOf("photos"), window.RowOf("top.txt")});
    // photos is followed down through 2021, while top.txt stands for itself.
    EXPECT_EQ(pathsOf(window.list->CollectSelectedIndices(&all)),
              (std::set<std::string>{"photos/a.jpg", "photos/2021/b.png", "top.txt"}));
    // The flag was TRUE after the call before, so this also shows that each call sets it afresh.
    EXPECT_FALSE(all);
    // In a sub-folder nothing selected is nothing to do; ".." alone neither.
    window.Select({window.RowOf("photos")});
    window.Notify(NM_DBLCLK, window.RowOf("photos"));
    window.Select({});
    EXPECT_TRUE(window.list->CollectSelectedIndices(&all).empty());
    EXPECT_FALSE(all);
    EXPECT_FALSE(extractEnabled());
    window.Select({0});
    EXPECT_TRUE(window.list->CollectSelectedIndices(&all).empty());
    EXPECT_FALSE(extractEnabled());
    // The ".." row adds nothing, but it does not block the real row selected with it.
    window.Select({0, window.RowOf("a.jpg")});
    EXPECT_TRUE(extractEnabled());
}

TEST_F(ArchiveListCtrlTest, TheContextMenuOffersSelectAllAndExtract) {
    std::string archive = MakeSampleArchive("bsdtar -cf $OUT photos docs top.txt", "tar");
    ArchiveListWindow window(archive);
    ASSERT_EQ(window.opened, S_OK);
    ASSERT_TRUE(GetContextMenuManager()->IsMenuRegistered(IDR_ARCHIVE_MENU));
    // The real menu opens at the point; Select All is chosen in it.
    Names shown;
    // The timer must be set before the menu is asked for: the message sent below does not return
    // while the menu is open, so this code runs from the menu's own event loop. That also keeps
    // the captured locals alive.
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            ADD_FAILURE() << "no menu";
            return;
        }
        for (QAction* action : menu->actions())
            shown.push_back(action->text().toStdString());
        // Each action carries its command id as data, so the item is found by id and not by its
        // text.
        for (QAction* action : menu->actions())
            if (action->data().toUInt() == ID_ARCHIVE_SELECT_ALL)
                action->trigger();
        // Triggering an action from code does not close the menu, and without the close the
        // message sent below would not return.
        menu->close();
    });
    window.list->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window.list->m_hWnd),
                             MAKELPARAM(40, 40));
    EXPECT_EQ(shown, (Names{"Select &All", "&Extract..."}));
    // Three rows are in the root: docs, photos and top.txt. The count shows that the chosen
    // command reached the list.
    EXPECT_EQ(window.list->GetSelectedCount(), 3u);
}

TEST_F(ArchiveListCtrlTest, SortMarksFollowTheClicksInTheFormOfTheControls) {
    std::string archive = MakeSampleArchive("bsdtar -cf $OUT photos docs top.txt", "tar");
    struct Case {
        const char* what;
        // The major version is in the high word and the minor in the low one, so MAKELONG(80, 5)
        // is 5.80.
        DWORD version;
        bool infoTips;
        bool bitmaps;
    };
    const Case cases[] = {
        {"the framework's own controls", MAKELONG(10, 6), true, false},
        {"controls before 6.0 show bitmaps", MAKELONG(80, 5), true, true},
        {"controls before 4.70 have no info tips", MAKELONG(0, 4), false, true},
    };
    // The claimed version is shared by the whole process. The destructor puts the old one back
    // even when a failed ASSERT leaves the test early, so later tests do not see the last case's
    // version.
    struct Claimed {
        DWORD own = GetCommonControlsVersion();
        ~Claimed() { SetCommonControlsVersion(own); }
    } claimed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the window is made, so that the list is created under the claimed version.
        SetCommonControlsVersion(c.version);
        ArchiveListWindow window(archive);
        ASSERT_EQ(window.opened, S_OK);
        EXPECT_EQ((window.list->GetExtendedStyle() & LVS_EX_INFOTIP) != 0, c.infoTips);
        CHeaderCtrl header = window.list->GetHeaderCtrl();
        // Returns only the bits that make up a sort mark, so 0 means the column has none. Where
        // bitmaps are used, a marked column must also have a picture.
        auto mark = [&](int column) {
            HDITEM item = {};
            item.mask = HDI_FORMAT | HDI_BITMAP;
            EXPECT_TRUE(header.GetItem(column, &item));
            const int shown = item.fmt & (HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP);
            if (c.bitmaps && shown != 0) {
                EXPECT_NE(item.hbm, nullptr);
            }
            return shown;
        };
        // With bitmaps both directions set the same format bit, so these values cannot tell up
        // from down; the comparison of the pictures further down does that.
        const int up = c.bitmaps ? HDF_BITMAP : HDF_SORTUP;
        const int down = c.bitmaps ? HDF_BITMAP : HDF_SORTDOWN;
        EXPECT_EQ(mark(ARCHIVE_COLUMN_NAME), up);
        window.Notify(LVN_COLUMNCLICK, -1, ARCHIVE_COLUMN_SIZE);
        EXPECT_EQ(mark(ARCHIVE_COLUMN_NAME), 0) << "the old column's mark goes";
        EXPECT_EQ(mark(ARCHIVE_COLUMN_SIZE), up);
        window.Notify(LVN_COLUMNCLICK, -1, ARCHIVE_COLUMN_SIZE);
        EXPECT_EQ(mark(ARCHIVE_COLUMN_SIZE), down);
        if (c.bitmaps) {
            // The two directions show different pictures.
            HDITEM item = {};
            item.mask = HDI_BITMAP;
            header.GetItem(ARCHIVE_COLUMN_SIZE, &item);
            HBITMAP descending = item.hbm;
            // A third click on the size column turns it back to ascending, so the picture must
            // differ from the one just kept.
            window.Notify(LVN_COLUMNCLICK, -1, ARCHIVE_COLUMN_SIZE);
            header.GetItem(ARCHIVE_COLUMN_SIZE, &item);
            EXPECT_NE(item.hbm, descending);
        }
    }
}

TEST_F(ArchiveListCtrlTest, TheListKeepsTheNamesItShowedOnce) {
    std::string archive = MakeSampleArchive("bsdtar -cf $OUT top.txt zero.bin", "tar");
    ArchiveListWindow window(archive);
    ASSERT_EQ(window.opened, S_OK);
    const int row = window.RowOf("top.txt");
    ASSERT_GE(row, 0);
    // The row's item data is the archive's own node and not a copy, so changes made through it are
    // what the list sees when it asks again.
    auto* node = reinterpret_cast<ArchiveItemNode*>(window.list->GetItemData(row));
    ASSERT_NE(node, nullptr);
    // Changed behind the list's back: the name stays as shown, the other columns are asked anew.
    char renamed[] = "other.txt";
    char* name = node->name;
    node->name = renamed;
    const uint64_t size = node->size;
    // top.txt really has 3 bytes. With 5120 the text must change, so a size kept from the first
    // showing would fail the check.
    node->size = 5 * 1024;
    EXPECT_EQ(window.list->GetItemText(row, ARCHIVE_COLUMN_NAME), "top.txt");
    EXPECT_EQ(window.list->GetItemText(row, ARCHIVE_COLUMN_SIZE), Text(node, ARCHIVE_COLUMN_SIZE));
    // The name must be put back before the test ends: the array is local and goes before the
    // window does, which would leave the node pointing at dead memory.
    node->name = name;
    node->size = size;
}

} // namespace archive_list_ctrl_test
} // namespace
