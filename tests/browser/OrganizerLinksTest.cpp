/*
 * Runs the operations that take lists of disk paths (linking to a category, unlinking, rating) on
 * a real folder tree and checks the catalogue rows they leave. The fixture builds the tree with
 * entries that must be skipped: symbolic links, a pipe and a folder on another file system. What
 * find and stat print serves as an independent answer for what should be linked and stored. Row
 * ids are turned back into full category and file paths, so results are compared as sorted text.
 * Skipped paths do not make a call fail.
 */
#include "browser/OrganizerLinks.h"

#include "core/ErrorCodes.h"
#include "platform/win32/WinError.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/support/OracleTools.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace organizer_links_test {

class OrganizerLinksTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        Exec("DELETE FROM qzCategory");
        // The icon 9 is also what Link() passes, so that one query can check the icon of every
        // category in the mode test.
        ASSERT_EQ(InsertCategoryRow(&m_category, m_db, -1, 9, "C"), 0u);
        m_root = MakeTestFolder();
        m_tree = m_root + "/tree";
        MakeFolder(m_tree);
        MakeFile(m_tree + "/top.jpg", "top");
        // A leading dot does not hide a file from the walks: find lists it, so it has to be linked
        // too.
        MakeFile(m_tree + "/.hidden.jpg", "hidden!");
        MakeFolder(m_tree + "/a");
        // The fixed modification time lets the rating test expect exactly 1400000000 in the new
        // row.
        MakeFile(m_tree + "/a/x.jpg", "x", 0644, 1400000000);
        MakeFolder(m_tree + "/a/b");
        MakeFile(m_tree + "/a/b/y.jpg", "yyyy", 0444, 1600000000);
        MakeFolder(m_tree + "/c");
        MakeFile(m_tree + "/c/z.png", "zz");
        // Holds no files, yet the modes that mirror folders must still make a category for it.
        MakeFolder(m_tree + "/empty");
        // What the walks must neither follow nor take as files.
        ASSERT_EQ(symlink("..", (m_tree + "/a/b/loop").c_str()), 0);
        ASSERT_EQ(symlink("top.jpg", (m_tree + "/filelink.jpg").c_str()), 0);
        ASSERT_EQ(mkfifo((m_tree + "/pipe").c_str(), 0644), 0);
        std::string outside = m_root + "/outside";
        MakeFolder(outside);
        MakeFile(outside + "/o.jpg", "o");
        ASSERT_EQ(symlink(outside.c_str(), (m_tree + "/outside").c_str()), 0);
        // On Linux /dev/shm is kept in memory and so does not count as a fixed disk. The process
        // id keeps test runs going on at the same time apart.
        m_shm = "/dev/shm/orvalix-links-" + std::to_string(getpid());
        MakeFolder(m_shm);
        MakeFile(m_shm + "/s.jpg", "s");
        ASSERT_EQ(symlink(m_shm.c_str(), (m_tree + "/shm").c_str()), 0);
    }
    // The folder in /dev/shm lies outside m_root, so it has to be removed by name.
    void TearDown() override {
        // rm, not std::filesystem: one test's folders reach past the longest path.
        std::system(("rm -rf " + ShellQuote(m_shm) + " " + ShellQuote(m_tree)).c_str());
        CatalogTest::TearDown();
    }

    // The path's text and row id list are allocated for the caller and are freed here after the
    // text has been copied. A null text becomes an empty string.
    std::string CategoryPathOf(int64_t rowId) const {
        CategoryPath path = {};
        EXPECT_EQ(GetCategoryPath(&path, m_db, rowId), 0u);
        std::string text = path.text != nullptr ? path.text : "";
        std::free(path.text);
        std::free(path.rowIds);
        return text;
    }
    // As with the category paths, the caller owns the buffer and frees it once the text is copied.
    std::string FilePathOf(int64_t rowId) const {
        CatalogPathBuffer buffer = {};
        EXPECT_EQ(GetCatalogItemPath(&buffer, m_db, rowId, 1, 1), 0u);
        std::string text = buffer.text != nullptr ? buffer.text : "";
        std::free(buffer.text);
        return text;
    }
    // "category path|file path" of every link, sorted.
    std::vector<std::string> LinkedPaths() const {
        std::vector<std::string> links;
        // Rows() joins columns with '|', so a row such as "3|12" splits at the bar into category 3
        // and file 12.
        for (const std::string& row : Rows("SELECT cid,fid FROM qzJoinFileCategory")) {
            size_t bar = row.find('|');
            links.push_back(CategoryPathOf(std::stoll(row.substr(0, bar))) + "|" +
                            FilePathOf(std::stoll(row.substr(bar + 1))));
        }
        // Sorted here because the query has no order and because the order of ids says nothing
        // about the order of paths.
        std::sort(links.begin(), links.end());
        return links;
    }
    std::vector<std::string> CategoryPaths() const {
        std::vector<std::string> paths;
        for (const std::string& row : Rows("SELECT ROWID FROM qzCategory"))
            paths.push_back(CategoryPathOf(std::stoll(row)));
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // A folder path below the test's root as a category path below C.
    std::string MirroredCategory(const std::string& folder) const {
        // The extra 1 drops the slash after the root: for the folder a/b of the tree, "tree/a/b"
        // is left, which becomes "C\tree\a\b".
        std::string relative = folder.substr(m_root.size() + 1);
        std::replace(relative.begin(), relative.end(), '/', '\\');
        return "C\\" + relative;
    }
    std::string Folder(const std::string& path) const { return path.substr(0, path.rfind('/')); }

    // The path list is kept in a local string because the call gets a bare pointer into it, which
    // must stay valid until it returns.
    uint32_t Link(int64_t category, const std::vector<std::string>& paths, int32_t mode) {
        std::string list = PathList(paths);
        return LinkPathsToCategory(m_db, category, 9, list.data(), mode, nullptr);
    }

    int64_t m_category = -1;
    std::string m_root;
    std::string m_tree;
    std::string m_shm;
};

TEST_F(OrganizerLinksTest, ModesLinkWhatFindListsAndMirrorItsFolders) {
    // Without -L, find does not follow symbolic links, and -type f leaves out links and pipes.
    // That is the same choice the walks have to make.
    std::vector<std::string> files =
        SortedLines(RunShellLineChecked("find " + ShellQuote(m_tree) + " -type f"));
    std::vector<std::string> folders =
        SortedLines(RunShellLineChecked("find " + ShellQuote(m_tree) + " -type d"));
    // Guards the expectation itself. The files are top, .hidden, x, y and z; the folders are tree,
    // a, a/b, c and empty.
    ASSERT_EQ(files.size(), 5u);
    ASSERT_EQ(folders.size(), 5u);

    // The first mode links every file straight to C, the second only mirrors the folders as
    // categories, and the third does both, linking each file to the category of its own folder.
    for (int32_t mode : {LINK_MODE_FILES, LINK_MODE_FOLDERS, LINK_MODE_FOLDER_FILES}) {
        // Links and mirrored categories are cleared for each mode but file rows are kept, so later
        // rounds have to find the rows of the first one again.
        Exec("DELETE FROM qzJoinFileCategory");
        Exec("DELETE FROM qzCategory WHERE ROWID <> " + std::to_string(m_category));
        ASSERT_EQ(Link(m_category, {m_tree}, mode), 0u) << mode;
        std::vector<std::string> expectedLinks;
        std::vector<std::string> expectedCategories = {"C"};
        for (const std::string& file : files) {
            if (mode == LINK_MODE_FILES)
                expectedLinks.push_back("C|" + file);
            else if (mode == LINK_MODE_FOLDER_FILES)
                expectedLinks.push_back(MirroredCategory(Folder(file)) + "|" + file);
        }
        if (mode != LINK_MODE_FILES)
            for (const std::string& folder : folders)
                expectedCategories.push_back(MirroredCategory(folder));
        std::sort(expectedLinks.begin(), expectedLinks.end());
        std::sort(expectedCategories.begin(), expectedCategories.end());
        EXPECT_EQ(LinkedPaths(), expectedLinks) << mode;
        EXPECT_EQ(CategoryPaths(), expectedCategories) << mode;
        // One distinct icon whose smallest value is 9 means that C and the mirrored categories all
        // carry icon 9.
        EXPECT_EQ(Row("SELECT count(DISTINCT icon) || ',' || min(icon) FROM qzCategory"), "1,9");

        // Linking again adds nothing (in mode 0 a file given beside its folder neither).
        std::vector<std::string> before = Rows("SELECT * FROM qzJoinFileCategory ORDER BY 1, 2");
        std::vector<std::string> again = {m_tree};
        if (mode == LINK_MODE_FILES)
            again.push_back(m_tree + "/a/x.jpg");
        ASSERT_EQ(Link(m_category, again, mode), 0u);
        EXPECT_EQ(Rows("SELECT * FROM qzJoinFileCategory ORDER BY 1, 2"), before) << mode;
        EXPECT_EQ(CategoryPaths(), expectedCategories) << mode;
    }

    // Every file row was made from the file as stat sees it.
    std::string statLines;
    for (const std::string& file : files)
        statLines += RunToolChecked({"stat", "-c", "%n %s %Y", file});
    std::vector<std::string> rows;
    // lastwrite_time counts 100-nanosecond steps from 1601. Dividing by 10000000 gives seconds,
    // and 11644473600 seconds lie between 1601 and 1970: 13044473600 becomes 1400000000, the form
    // stat prints for %Y.
    for (const std::string& row :
         Rows("SELECT ROWID, size, lastwrite_time / 10000000 - 11644473600 FROM qzFileTable")) {
        // Only the first bar separates the row id. The one between size and time becomes a space,
        // which gives "path size time" as stat writes it. A file with two rows would add a line
        // and fail the comparison.
        size_t bar = row.find('|');
        std::string rest = row.substr(bar + 1);
        std::replace(rest.begin(), rest.end(), '|', ' ');
        rows.push_back(FilePathOf(std::stoll(row.substr(0, bar))) + " " + rest);
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, SortedLines(statLines));
    EXPECT_EQ(Row("SELECT count(*) FROM qzFileTable WHERE creation_time <= 0 OR "
                  "lastaccess_time <= 0"),
              "0");
}

TEST_F(OrganizerLinksTest, TheCategoriesRootTakesFoldersButNoFiles) {
    // Files cannot be linked to the root, and this mode makes no categories, so the call succeeds
    // and leaves nothing behind.
    ASSERT_EQ(Link(-1, {m_tree + "/top.jpg", m_tree + "/a"}, LINK_MODE_FILES), 0u);
    EXPECT_EQ(CategoryPaths(), std::vector<std::string>{"C"});
    EXPECT_EQ(Row("SELECT count(*) FROM qzJoinFileCategory"), "0");

    // The slashes at the end must not hide the folder's name: the category is called a, not an
    // empty string.
    ASSERT_EQ(Link(-1, {m_tree + "/a//", m_tree + "/top.jpg"}, LINK_MODE_FOLDERS), 0u);
    EXPECT_EQ(CategoryPaths(), (std::vector<std::string>{"C", "a", "a\\b"}));
    EXPECT_EQ(Row("SELECT count(*) FROM qzJoinFileCategory"), "0");

    // Mode 2 reuses a category named like the folder but for case, and links into it.
    Exec("DELETE FROM qzCategory WHERE ROWID <> " + std::to_string(m_category));
    ASSERT_EQ(InsertCategoryRow(nullptr, m_db, -1, 9, "A"), 0u);
    ASSERT_EQ(Link(-1, {m_tree + "/a"}, LINK_MODE_FOLDER_FILES), 0u);
    EXPECT_EQ(CategoryPaths(), (std::vector<std::string>{"A", "A\\b", "C"}));
    // The path in A\b sorts before the one in A because the backslash has a lower byte value than
    // the bar.
    EXPECT_EQ(LinkedPaths(), (std::vector<std::string>{"A\\b|" + m_tree + "/a/b/y.jpg",
                                                       "A|" + m_tree + "/a/x.jpg"}));
}

TEST_F(OrganizerLinksTest, PathsOutsideFixedDisksAndEntriesTheCatalogueCannotHoldAreSkipped) {
    MakeFile(m_tree + "/c/bad\xff.jpg", "bad");
    // Folders reaching past the longest path, made one level at a time from the one above.
    std::string longName(250, 'n');
    // Twenty levels of 250 characters and a slash add 5020 bytes to the path, past the 4096 of
    // Linux's PATH_MAX. The relative cd steps get there where a full path could not.
    RunShellLineChecked("cd " + ShellQuote(m_tree + "/c") + " && for i in $(seq 20); do mkdir " +
                        longName + " && cd " + longName + " || exit 1; done && echo far > far.jpg");
    // Three of the four paths are unusable and the fourth holds entries that cannot be stored, yet
    // the call succeeds and links the one file that is left.
    ASSERT_EQ(Link(m_category, {m_shm, m_shm + "/s.jpg", m_tree + "/missing.jpg", m_tree + "/c"},
                   LINK_MODE_FILES),
              0u);
    EXPECT_EQ(LinkedPaths(), std::vector<std::string>{"C|" + m_tree + "/c/z.png"});
    // Skipped files must not leave a file row behind either, even one without a link.
    EXPECT_EQ(Row("SELECT count(*) FROM qzFileTable"), "1");
    EXPECT_EQ(Link(m_category, {m_tree}, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LinkPathsToCategory(nullptr, m_category, 9, "\0", 0, nullptr),
              ERR_CATEGORY_NO_CATALOG);
}

TEST_F(OrganizerLinksTest, RatingsAreSetAndClearedThroughFoldersAtEveryDepth) {
    std::string r3 = m_tree + "/a/x.jpg", r4 = m_tree + "/top.jpg";
    std::string fresh = m_tree + "/c/z.png", deep = m_tree + "/a/b/y.jpg";
    // Every case starts with x rated 3 and top rated 4. The filter matters only when clearing:
    // with rating 0 and filter 3, x goes to 0 and top keeps its 4. Ratings are limited to 0
    // through 5 first, so -2 acts as a clear, and filter 2 then spares the 4. A usable path
    // without a row gets one, even when its rating is 0.
    struct Case {
        const char* label;
        int32_t rating;
        std::vector<std::string> paths;
        int32_t filter;
        const char* expected; // ratings of x, top, z, y; "-" for no row
    } cases[] = {
        {"clear only the threes", 0, {r3, r4, fresh}, 3, "0 4 0 -"},
        {"clear everything", 0, {r3, r4, fresh}, -1, "0 0 0 -"},
        {"a folder rates every depth", 4, {m_tree + "/a"}, -1, "4 4 - 4"},
        {"above five is five", 9, {fresh}, -1, "3 4 5 -"},
        {"below zero is zero", -2, {r4}, 2, "3 4 - -"},
        {"the filter does not hold back a rating", 2, {r3}, 4, "2 4 - -"},
        {"missing and non-fixed paths", 1, {m_tree + "/gone.jpg", m_shm}, -1, "3 4 - -"},
    };
    for (const Case& c : cases) {
        // Rows from the case before would turn an expected "-" into a rating.
        Exec("DELETE FROM qzFileTable");
        std::string threes = PathList({r3}), fours = PathList({r4});
        ASSERT_EQ(SetRatingOfPaths(m_db, 3, threes.data(), -1, nullptr), 0u);
        ASSERT_EQ(SetRatingOfPaths(m_db, 4, fours.data(), -1, nullptr), 0u);
        std::string list = PathList(c.paths);
        ASSERT_EQ(SetRatingOfPaths(m_db, c.rating, list.data(), c.filter, nullptr), 0u) << c.label;
        std::string ratings;
        for (const std::string& path : {r3, r4, fresh, deep}) {
            std::string found = "-";
            // Looks for the row by its full rebuilt path. If none matches, found stays "-".
            for (const std::string& row : Rows("SELECT ROWID, rating FROM qzFileTable"))
                if (FilePathOf(std::stoll(row.substr(0, row.find('|')))) == path)
                    found = row.substr(row.find('|') + 1);
            ratings += (ratings.empty() ? "" : " ") + found;
        }
        EXPECT_EQ(ratings, c.expected) << c.label;
    }
    // A new row carries the file's size and times.
    EXPECT_EQ(Row("SELECT size, lastwrite_time / 10000000 - 11644473600 FROM qzFileTable "
                  "WHERE name = 'x.jpg'"),
              "1|1400000000");
}

TEST_F(OrganizerLinksTest, UnlinkingRemovesOnlyTheGivenLinks) {
    ASSERT_EQ(Link(m_category, {m_tree}, LINK_MODE_FILES), 0u);
    // A second category with a link to top.jpg, which has to survive when that file is unlinked
    // from C.
    int64_t other = -1;
    ASSERT_EQ(InsertCategoryRow(&other, m_db, -1, 9, "Other"), 0u);
    ASSERT_EQ(Link(other, {m_tree + "/top.jpg"}, LINK_MODE_FILES), 0u);
    std::string stray = m_root + "/stray";
    MakeFolder(stray);
    MakeFile(stray + "/s.jpg", "s");
    struct Case {
        const char* label;
        std::vector<std::string> paths;
        std::vector<std::string> gone; // links of C that go
    } cases[] = {
        {"a file", {m_tree + "/top.jpg"}, {"top.jpg"}},
        {"a folder at every depth", {m_tree + "/a"}, {"x.jpg", "y.jpg"}},
        {"uncatalogued, missing and outside", {stray + "/s.jpg", stray, m_tree + "/no.jpg"}, {}},
    };
    for (const Case& c : cases) {
        // Restores the full set of links of C, since the case before took some away. Links of the
        // other category are left alone.
        Exec("DELETE FROM qzJoinFileCategory WHERE cid = " + std::to_string(m_category));
        ASSERT_EQ(Link(m_category, {m_tree}, LINK_MODE_FILES), 0u);
        std::vector<std::string> before = LinkedPaths();
        // Counted after linking, so that only folder rows added by the unlink call itself could
        // make a difference.
        std::string folders = Row("SELECT count(*) FROM qzPathTable");
        std::string list = PathList(c.paths);
        ASSERT_EQ(UnlinkPathsFromCategory(m_db, m_category, list.data(), nullptr), 0u) << c.label;
        std::vector<std::string> expected;
        for (const std::string& link : before) {
            // A link goes if it belongs to C and its path ends in a slash and one of the names.
            // The prefix "C|" leaves out "Other|", so the second link to top.jpg stays expected.
            bool gone = link.rfind("C|", 0) == 0 &&
                        std::any_of(c.gone.begin(), c.gone.end(), [&](const std::string& name) {
                            // The length check comes first because the sizes are unsigned: for a
                            // link no longer than the name, the subtraction below would wrap round
                            // to a huge position.
                            return link.size() > name.size() &&
                                   link.compare(link.size() - name.size() - 1, std::string::npos,
                                                "/" + name) == 0;
                        });
            if (!gone)
                expected.push_back(link);
        }
        EXPECT_EQ(LinkedPaths(), expected) << c.label;
        // Looking up what is not catalogued adds no folder rows.
        EXPECT_EQ(Row("SELECT count(*) FROM qzPathTable"), folders) << c.label;
    }
}

} // namespace organizer_links_test
} // namespace
