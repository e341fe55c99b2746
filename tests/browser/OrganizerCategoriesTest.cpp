/*
 * Checks creating, changing, moving, copying, deleting and linking categories in a catalogue
 * database. Each test builds a small tree through the fixture, calls one or more of the
 * operations, and compares the tables with expected text. Trees and links are read back as sorted
 * lines, while refusals and rollbacks are checked with a dump of the category and link tables, ids
 * included. Results are error codes with 0 for success, and -1 as a parent or target stands for
 * the top level, which has no row of its own.
 */
#include "browser/OrganizerCategories.h"

#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "tests/browser/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace organizer_categories_test {

class OrganizerCategoriesTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        // The tests build their own trees of categories.
        Exec("DELETE FROM qzCategory");
        // The inner call makes the root folder and hands its row id to the outer one as the
        // parent, so m_folder ends up as the row of /photos.
        m_folder = AddFolderRow(AddFolderRow(-1, "/"), "photos");
    }

    // Returns the new row id so that calls can be nested to build a branch. The check is EXPECT
    // and not ASSERT because ASSERT can only be used in a function that returns void. After a
    // failed insert the test runs on, with rowId still -1 unless the call stored something else.
    int64_t Category(int64_t parent, const std::string& name, int32_t icon = 7) {
        int64_t rowId = -1;
        EXPECT_EQ(InsertCategoryRow(&rowId, m_db, parent, icon, name.c_str()), 0u);
        return rowId;
    }
    // The files share one folder and Links() prints bare names, so a test has to give its files
    // different names to tell them apart.
    int64_t File(const std::string& name) { return AddFile(m_folder, name.c_str()); }

    // The categories as "name<parent's name" lines, sorted, and the links as "category:file".
    std::vector<std::string> Tree() const {
        // The LEFT JOIN keeps categories without a parent row and prints '-' for them, be they
        // top-level ones or orphans. The joined text sorts by bytes, so capitals come first:
        // "SUB<a" stands before "a<B".
        return Rows("SELECT c.name || '<' || IFNULL(p.name, '-') FROM qzCategory c LEFT JOIN "
                    "qzCategory p ON p.ROWID = c.pid ORDER BY 1");
    }
    std::vector<std::string> Links() const {
        // Inner joins drop a link whose category or file row is gone. Such leftovers never show up
        // here and need a count of their own, as the merge test makes.
        return Rows("SELECT c.name || ':' || f.name FROM qzJoinFileCategory j JOIN qzCategory c "
                    "ON c.ROWID = j.cid JOIN qzFileTable f ON f.ROWID = j.fid ORDER BY 1");
    }
    std::vector<std::string> Everything() const {
        // With the row ids included, equal dumps mean that no row was deleted and inserted again
        // under another id, which Tree() and Links() could not show.
        std::vector<std::string> rows = Rows("SELECT ROWID,* FROM qzCategory ORDER BY ROWID");
        for (const std::string& row : Rows("SELECT ROWID,* FROM qzJoinFileCategory ORDER BY ROWID"))
            rows.push_back(row);
        return rows;
    }

    int64_t m_folder = -1;
};

TEST_F(OrganizerCategoriesTest, NewCategoryTakesTheFirstFreeNumberedName) {
    // Names are compared without regard to case and the lowest free number from 2 up is taken.
    // With TRIPS and trips(3) present, Trips is taken but Trips(2) is free, so the gap is used
    // rather than 4. The quoted name has to arrive in the table unaltered.
    struct Case {
        std::vector<std::string> existing;
        const char* name;
        const char* expected;
    } cases[] = {
        {{}, "Trips", "Trips"},
        {{"trips"}, "Trips", "Trips(2)"},
        {{"trips", "Trips(2)"}, "Trips", "Trips(3)"},
        {{"TRIPS", "trips(3)"}, "Trips", "Trips(2)"},
        {{"Other"}, "it's \"quoted\"", "it's \"quoted\""},
    };
    for (const Case& c : cases) {
        Exec("DELETE FROM qzCategory");
        int64_t parent = Category(-1, "Parent");
        for (const std::string& name : c.existing)
            Category(parent, name);
        // A sibling of the parent with the same name does not count.
        Category(-1, c.name);
        int64_t rowId = -1;
        std::string used;
        ASSERT_EQ(NewCategoryRow(&rowId, &used, m_db, parent, c.name, 9), 0u) << c.name;
        EXPECT_EQ(used, c.expected);
        // The row must hold the same name that was reported through used, along with the given
        // parent and icon.
        EXPECT_EQ(
            Row("SELECT pid,icon,name FROM qzCategory WHERE ROWID = " + std::to_string(rowId)),
            std::to_string(parent) + "|9|" + c.expected);
    }
    // A name of 10000 characters has to be stored whole, neither cut nor refused.
    std::string longName(10000, 'n');
    std::string used;
    ASSERT_EQ(NewCategoryRow(nullptr, &used, m_db, -1, longName.c_str(), 6), 0u);
    EXPECT_EQ(Row("SELECT length(name) FROM qzCategory WHERE name = '" + longName + "'"), "10000");
    // A missing database has an error code of its own. The row id and name outputs may be null.
    EXPECT_EQ(NewCategoryRow(nullptr, nullptr, nullptr, -1, "x", 6), ERR_CATEGORY_NO_CATALOG);
    // The byte 0xFF cannot occur in UTF-8, and a name holding it is refused with the out-of-memory
    // code.
    EXPECT_EQ(NewCategoryRow(nullptr, nullptr, m_db, -1, "bad\xff", 6), ERROR_NOT_ENOUGH_MEMORY);
}

TEST_F(OrganizerCategoriesTest, PropertiesRefuseASiblingsNameAndWriteOnlyWhatChanged) {
    // The bits say which of icon and name count: a name-only case passes icon 0, yet the stored
    // icon stays 7. In written, 1 stands for the icon and 2 for the name, so changing both gives
    // 3. Values equal to the stored ones are not written, whereas a change of case alone is, so
    // TRIPS replaces Trips and gives 2.
    struct Case {
        const char* label;
        uint32_t bits;
        int32_t icon;
        const char* name;
        uint32_t result;
        uint32_t written;
        const char* stored; // icon|name afterwards
    } cases[] = {
        {"sibling name in other case", CATEGORY_CHANGE_NAME, 0, "BEACH", 183, 0, "7|Trips"},
        {"own name in other case", CATEGORY_CHANGE_NAME, 0, "TRIPS", 0, 2, "7|TRIPS"},
        {"own name byte for byte", CATEGORY_CHANGE_NAME | CATEGORY_CHANGE_ICON, 7, "Trips", 0, 0,
         "7|Trips"},
        {"icon only", CATEGORY_CHANGE_ICON, 12, nullptr, 0, 1, "12|Trips"},
        {"both", CATEGORY_CHANGE_NAME | CATEGORY_CHANGE_ICON, 3, "Journeys", 0, 3, "3|Journeys"},
        {"a cousin's name is free", CATEGORY_CHANGE_NAME, 0, "Inner", 0, 2, "7|Inner"},
    };
    for (const Case& c : cases) {
        Exec("DELETE FROM qzCategory");
        int64_t parent = Category(-1, "Parent");
        int64_t trips = Category(parent, "Trips");
        Category(parent, "beach");
        // This inner lies under another parent, so it must not stop Trips from being renamed to
        // Inner.
        Category(Category(-1, "Other"), "inner");
        // Starts at a value no case expects, which proves that the call stores 0 itself when it
        // refuses or finds nothing to change.
        uint32_t written = 99;
        EXPECT_EQ(SetCategoryRowProperties(&written, m_db, trips, c.bits, c.icon, c.name), c.result)
            << c.label;
        EXPECT_EQ(written, c.written) << c.label;
        EXPECT_EQ(Row("SELECT icon,name FROM qzCategory WHERE ROWID = " + std::to_string(trips)),
                  c.stored)
            << c.label;
    }
    // An id without a row is an error and not a change of zero rows. The written output may be
    // null.
    EXPECT_EQ(SetCategoryRowProperties(nullptr, m_db, 424242, CATEGORY_CHANGE_ICON, 1, nullptr),
              ERR_CATEGORY_ROW_MISSING);
}

TEST_F(OrganizerCategoriesTest, MovingOntoASiblingMergesByName) {
    int64_t a = Category(-1, "A");
    int64_t b = Category(-1, "B");
    int64_t aUnderB = Category(b, "a");
    int64_t sub = Category(a, "Sub");
    int64_t other = Category(a, "Other");
    // Differs from Sub only in case, so the merge has to go on below the first level.
    Category(aUnderB, "SUB");
    int64_t one = File("one.jpg"), two = File("two.jpg"), three = File("three.jpg");
    Link(a, one);
    Link(a, two);
    Link(aUnderB, two); // already linked where it goes: no second link
    Link(sub, three);
    Link(other, one);

    int32_t changed = 0;
    // A meets its namesake a under B and is dissolved into it. File one is carried over, two is
    // linked there already, Sub merges into SUB and brings three along, and Other has no namesake,
    // so it moves with its link. The categories already at the target keep their spelling.
    ASSERT_EQ(MoveCategoryRows(&changed, m_db, b, a, nullptr), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"B<-", "Other<a", "SUB<a", "a<B"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"Other:one.jpg", "SUB:three.jpg", "a:one.jpg",
                                                 "a:two.jpg"}));
    // Links() hides links to deleted categories, so those that A and Sub might leave behind are
    // counted directly.
    EXPECT_EQ(Row("SELECT count(*) FROM qzJoinFileCategory WHERE cid NOT IN (SELECT ROWID FROM "
                  "qzCategory)"),
              "0");
    EXPECT_EQ(Row("SELECT count(*) FROM qzFileTable"), "3");
}

TEST_F(OrganizerCategoriesTest, MovesThatWouldChangeNothingOrCutTheTreeAreRefused) {
    int64_t a = Category(-1, "A");
    int64_t child = Category(a, "Child");
    int64_t grandChild = Category(child, "Grand");
    int64_t b = Category(-1, "B");
    // The first two cases succeed without doing anything, the others fail. The root cannot be a
    // source because every target lies inside it. A missing source and a missing target give
    // different codes, the latter an SQLite error shifted by ERR_SQLITE_BASE.
    struct Case {
        const char* label;
        int64_t target;
        int64_t source;
        uint32_t result;
    } cases[] = {
        {"into its current parent", -1, a, 0},
        {"child into its parent", a, child, 0},
        {"onto itself", a, a, ERR_CATEGORY_ONTO_ITSELF},
        {"into its child", child, a, ERR_CATEGORY_INSIDE_SOURCE},
        {"into its grandchild", grandChild, a, ERR_CATEGORY_INSIDE_SOURCE},
        {"the categories root", b, -1, ERR_CATEGORY_INSIDE_SOURCE},
        {"a missing source", b, 4242, ERR_CATEGORY_ROW_MISSING},
        {"onto a missing target", 4242, a, ERR_SQLITE_BASE + SQLITE_ERROR},
    };
    std::vector<std::string> before = Everything();
    for (const Case& c : cases) {
        for (bool copy : {false, true}) {
            // Set to 1 beforehand so that the call has to clear it, on success as well as on
            // failure.
            int32_t changed = 1;
            uint32_t result = copy ? CopyCategoryRows(&changed, m_db, c.target, c.source, nullptr)
                                   : MoveCategoryRows(&changed, m_db, c.target, c.source, nullptr);
            EXPECT_EQ(result, c.result) << c.label << (copy ? " (copy)" : " (move)");
            EXPECT_EQ(changed, 0) << c.label;
            EXPECT_EQ(Everything(), before) << c.label;
        }
    }
}

TEST_F(OrganizerCategoriesTest, MovesAndCopiesToTheTopLevel) {
    int64_t a = Category(-1, "A");
    int64_t child = Category(a, "Child");
    Category(child, "Grand");
    Category(-1, "child"); // a top-level namesake: the moved category merges into it
    int64_t file = File("f.jpg");
    Link(child, file);

    int32_t changed = 0;
    // Child merges into the top-level child, which gains a Grand of its own and the link to the
    // file, while the original branch under A stays.
    ASSERT_EQ(CopyCategoryRows(&changed, m_db, -1, child, nullptr), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"A<-", "Child<A", "Grand<Child", "Grand<child",
                                                "child<-"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"Child:f.jpg", "child:f.jpg"}));

    // After the copy the top-level child already has Grand and the link. The move therefore adds
    // nothing there and only takes the branch away from A.
    ASSERT_EQ(MoveCategoryRows(&changed, m_db, -1, child, nullptr), 0u);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"A<-", "Grand<child", "child<-"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"child:f.jpg"}));
}

TEST_F(OrganizerCategoriesTest, CopyDuplicatesTheSubtreeWithoutDuplicatingLinks) {
    int64_t trips = Category(-1, "Trips");
    int64_t summer = Category(trips, "Summer");
    int64_t beach = Category(summer, "Beach");
    int64_t target = Category(-1, "Target");
    int64_t existing = Category(target, "trips"); // merges with the copy by name
    int64_t one = File("one.jpg"), two = File("two.jpg");
    Link(trips, one);
    Link(existing, one);
    Link(beach, two);

    int32_t changed = 0;
    // The copy of Trips merges into trips, whose link to one.jpg must not be doubled. Summer and
    // Beach have no namesakes there and are created anew, so two.jpg is rightly listed twice, once
    // for each Beach.
    ASSERT_EQ(CopyCategoryRows(&changed, m_db, target, trips, nullptr), 0u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Tree(),
              (std::vector<std::string>{"Beach<Summer", "Beach<Summer", "Summer<Trips",
                                        "Summer<trips", "Target<-", "Trips<-", "trips<Target"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"Beach:two.jpg", "Beach:two.jpg", "Trips:one.jpg",
                                                 "trips:one.jpg"}));
    // The original Summer still has one child, so the copied Beach went under the new Summer and
    // not under the old one.
    EXPECT_EQ(Row("SELECT count(*) FROM qzCategory WHERE pid = " + std::to_string(summer)), "1");

    // Copying into its own parent changes nothing.
    std::vector<std::string> before = Everything();
    ASSERT_EQ(CopyCategoryRows(&changed, m_db, trips, summer, nullptr), 0u);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Everything(), before);
}

TEST_F(OrganizerCategoriesTest, DeleteRemovesTheSubtreeAndItsLinksButKeepsTheFiles) {
    int64_t top = Category(-1, "Top");
    int64_t middle = Category(top, "Middle");
    int64_t bottom = Category(middle, "Bottom");
    int64_t kept = Category(-1, "Kept");
    int64_t file = File("f.jpg");
    for (int64_t category : {top, middle, bottom, kept})
        Link(category, file);

    ASSERT_EQ(DeleteCategoryTree(m_db, top, nullptr), 0u);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Kept<-"}));
    EXPECT_EQ(Links(), (std::vector<std::string>{"Kept:f.jpg"}));
    EXPECT_EQ(Row("SELECT count(*) FROM qzFileTable"), "1");
    // Deleting the root id succeeds but removes nothing: the Tree() check further down still finds
    // Kept.
    EXPECT_EQ(DeleteCategoryTree(m_db, -1, nullptr), 0u);
    EXPECT_EQ(DeleteCategoryTree(nullptr, kept, nullptr), ERR_CATEGORY_NO_CATALOG);

    // The rows go from the last of the list back to the first.
    int64_t parent = Category(-1, "P");
    int64_t child = Category(parent, "C");
    Link(child, file);
    // Going backwards, C is deleted before P. In the other order, deleting P would already take C
    // along and the list would name a row that is gone.
    int64_t list[] = {parent, child};
    ASSERT_EQ(DeleteCategoryRows(m_db, list, 2, nullptr), 0u);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"Kept<-"}));
    // An empty list is a success, even with a list pointer that is not null.
    EXPECT_EQ(DeleteCategoryRows(m_db, list, 0, nullptr), 0u);
}

TEST_F(OrganizerCategoriesTest, DamagedChainsEndWithAnErrorInsteadOfLooping) {
    int64_t a = Category(-1, "A");
    int64_t b = Category(a, "B");
    int64_t target = Category(-1, "Target");
    // A cycle below A: B's child is A again.
    Exec("UPDATE qzCategory SET pid = " + std::to_string(b) +
         " WHERE ROWID = " + std::to_string(a));
    Category(b, "C");
    // Taken with the cycle in place, as none of the five failing calls below may write anything.
    std::vector<std::string> before = Everything();
    constexpr uint32_t kCorrupt = ERR_SQLITE_BASE + SQLITE_CORRUPT;
    // Going down from A, the walk meets B and then A again. It has to notice this before the first
    // row is deleted.
    EXPECT_EQ(DeleteCategoryTree(m_db, a, nullptr), kCorrupt);
    int32_t changed = 0;
    EXPECT_EQ(MoveCategoryRows(&changed, m_db, target, a, nullptr), kCorrupt);
    EXPECT_EQ(CopyCategoryRows(&changed, m_db, target, b, nullptr), kCorrupt);
    // A target inside the cycle has a path that never reaches the top.
    EXPECT_EQ(MoveCategoryRows(&changed, m_db, a, target, nullptr), kCorrupt);
    std::vector<int64_t> subtree;
    EXPECT_EQ(CollectCategorySubtree(&subtree, m_db, b, nullptr), kCorrupt);
    EXPECT_EQ(Everything(), before);

    // A category whose parent row is missing still moves, with its subtree.
    int64_t orphan = Category(9999, "Orphan");
    // Gives the orphan a subtree. Its own parent id, 9999, belongs to no row, so the path upwards
    // ends there without reaching the top level.
    Category(orphan, "Below");
    ASSERT_EQ(MoveCategoryRows(&changed, m_db, target, orphan, nullptr), 0u);
    // Only Orphan hangs directly below Target, because Below stays under Orphan.
    EXPECT_EQ(Row("SELECT count(*) FROM qzCategory WHERE pid = " + std::to_string(target)), "1");
}

TEST_F(OrganizerCategoriesTest, CancelRollsTheWholeOperationBack) {
    int64_t a = Category(-1, "A");
    int64_t b = Category(-1, "B");
    // A namesake under B turns the move into a merge, so the rollback also covers a category that
    // existed before.
    int64_t into = Category(b, "A");
    // Five Sub categories with a Leaf each, plus A itself, make the subtree of 1 + 5 * 2 = 11
    // categories.
    for (int i = 0; i < 5; ++i)
        Category(Category(a, "Sub" + std::to_string(i)), "Leaf");
    Link(a, File("f.jpg"));
    std::vector<std::string> before = Everything();

    // Cancelled at the fourteenth poll: the eleven categories of the subtree have been
    // polled and two records written by then.
    static int polls;
    OrganizerProgress progress = {};
    // The lambda captures nothing and can still count because polls is static. The comparison with
    // 14 sets the flag just once per run.
    progress.poll = [](OrganizerProgress* p) {
        if (++polls == 14)
            p->cancel.store(1);
    };
    // Both the counter and the cancel flag outlive a call. Without the reset the next operation
    // would start out cancelled, and the counter would already be past 14.
    auto restart = [&] {
        polls = 0;
        progress.cancel.store(0);
    };
    int32_t changed = 1;
    restart();
    EXPECT_EQ(MoveCategoryRows(&changed, m_db, b, a, &progress), ERR_CANCELLED);
    // Exactly 14 shows that the operation stops at the poll that cancels it and does not poll
    // again.
    EXPECT_EQ(polls, 14);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Everything(), before);
    restart();
    EXPECT_EQ(CopyCategoryRows(&changed, m_db, into, a, &progress), ERR_CANCELLED);
    EXPECT_EQ(Everything(), before);
    restart();
    EXPECT_EQ(DeleteCategoryTree(m_db, a, &progress), ERR_CANCELLED);
    EXPECT_EQ(Everything(), before);
}

TEST_F(OrganizerCategoriesTest, LinkingRowsTouchesOnlyFilesNotYetLinked) {
    int64_t target = Category(-1, "Target");
    int64_t from = Category(-1, "From");
    int64_t one = File("one"), two = File("two"), three = File("three");
    Link(target, one);
    // One is linked already, and three and two appear twice, so five entries add only two links.
    int64_t list[] = {three, one, two, three, two};
    ASSERT_EQ(LinkFileRowsToCategory(m_db, target, list, 5, -1), 0u);
    EXPECT_EQ(Links(), (std::vector<std::string>{"Target:one", "Target:three", "Target:two"}));

    // Carrying links over: a file already linked to the target keeps its link to the source.
    int64_t other = Category(-1, "Other");
    int64_t four = File("four");
    Link(from, one);
    Link(from, four);
    // Only four changes hands: its link to From is replaced by one to Target. In the first call
    // the last argument was -1, which names no category to take links from.
    int64_t carried[] = {one, four};
    ASSERT_EQ(LinkFileRowsToCategory(m_db, target, carried, 2, from), 0u);
    EXPECT_EQ(Links(), (std::vector<std::string>{"From:one", "Target:four", "Target:one",
                                                 "Target:three", "Target:two"}));
    // With a count of 0 the list pointer may be null.
    EXPECT_EQ(LinkFileRowsToCategory(m_db, other, nullptr, 0, -1), 0u);
}

} // namespace organizer_categories_test
} // namespace
