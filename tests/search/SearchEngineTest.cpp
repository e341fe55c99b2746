/*
 * Puts the same question to the search engine and to an independent tool (find, grep or an SQL
 * query) and demands equal sorted lists of full paths. Search runs the engine over folders or over
 * the catalogue, while Oracle and Query produce the reference lists; where a rule of the engine
 * has no counterpart in a tool, the expected names are written out by hand. Finds goes beneath the
 * file layer and feeds SearchText from a string, so that a hit can be placed exactly on a read
 * boundary. Criteria must be filled in before Search is called, because it prepares the matcher
 * from them first.
 */
#include "search/Search.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/FileItems.h"
#include "core/Arrays.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinFile.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ZoneGuard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
namespace search_engine_test {

// The block comes from malloc and includes the closing NUL. The callers hand it straight to an
// owning field of the criteria with reset, so they don't free it themselves.
char* HeapCopy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A NUL-separated list with one more NUL.
char* HeapList(const std::vector<std::string>& items) {
    // Built as a std::string because the items are divided by NULs: {"*.jpg", "*.png"} becomes
    // 5+1+5+1 bytes plus the last NUL, 13 in all. The copy below therefore goes by size(); a
    // string copy would stop after the first item. An empty vector gives a single NUL.
    std::string list;
    for (const std::string& item : items)
        list.append(item.c_str(), item.size() + 1);
    list.push_back('\0');
    char* copy = static_cast<char*>(std::malloc(list.size()));
    std::memcpy(copy, list.data(), list.size());
    return copy;
}

// Text and length are set together; the length leaves out the closing NUL, so "cat" is stored with
// 3.
void SetContent(SearchCriteria& criteria, const std::string& text) {
    criteria.contentText.reset(HeapCopy(text));
    criteria.contentLength = static_cast<int32_t>(text.size());
}

// The hits of one search: every listed folder walked (or the catalogue without folders), the
// hits' full paths sorted.
std::vector<std::string> Search(SearchCriteria& criteria, const std::vector<std::string>& folders,
                                sqlite3* connection = nullptr, uint32_t* code = nullptr,
                                bool cancelled = false) {
    SearchMatcher matcher;
    EXPECT_TRUE(matcher.Prepare(&criteria));
    // The token is cancelled before the run starts, so a cancelled search meets it at its first
    // check and the outcome doesn't depend on timing.
    CancelToken cancel;
    if (cancelled)
        cancel.Cancel();
    PointerArray* items = CreatePointerArray(64);
    SearchRun run(&criteria, &matcher, nullptr, &cancel, items);
    uint32_t result = 0;
    // The catalogue is asked only when no folder is given. With folders, the connection is still
    // passed on, since a walk may have catalogue criteria to test.
    if (folders.empty()) {
        result = SearchCatalogFiles(&run, connection);
    } else {
        for (const std::string& folder : folders) {
            // The first folder that returns an error ends the loop, so its code is the one
            // reported and isn't overwritten by a later folder.
            if ((result = SearchFolderTree(&run, folder.c_str(), connection)) != 0)
                break;
        }
    }
    // A caller that passes no code thereby states that the search must succeed. One that expects
    // an error has to pass a pointer and check the value itself.
    if (code != nullptr)
        *code = result;
    else
        EXPECT_EQ(result, 0u);
    std::vector<std::string> hits;
    for (int32_t i = 0; i < items->count; ++i) {
        // The array holds untyped entries, hence the cast. Each item is a block of its own that is
        // released here, after its path has been copied into hits; the array itself follows after
        // the loop.
        auto* item = reinterpret_cast<FileListItem*>(items->data[i]);
        hits.emplace_back(item->path);
        std::free(item);
    }
    FreeArray(items);
    // Neither a walk nor the catalogue has to deliver hits in a fixed order. The reference lists
    // are sorted too, so plain vector equality is enough.
    std::sort(hits.begin(), hits.end());
    return hits;
}

// The sorted lines a find or grep command printed.
std::vector<std::string> Oracle(const std::string& line) {
    ToolRun run = RunShellLine(line);
    // grep exits with 1 when nothing matches, which is a valid empty answer here. Higher codes
    // mean that the command itself failed.
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.Describe();
    return SortedLines(run.out);
}

// A tree of awkward entries: names in mixed case, without an extension, ending in a dot, hidden or
// not valid UTF-8, a folder named like a picture, links and a pipe.
class SearchTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = MakeTestFolder();
        MakeFolder(m_root + "/sub");
        MakeFolder(m_root + "/sub/deeper");
        MakeFolder(m_root + "/x.jpg");
        const char* files[] = {"a.jpg",
                               "B.JPG",
                               "c.png",
                               "d.txt",
                               "a.",
                               "abc",
                               "noext",
                               ".hidden.jpg",
                               "bad\xff\xfe.jpg",
                               "sub/e.Jpg",
                               "sub/f.gif",
                               "sub/deeper/g.png",
                               "sub/.h",
                               "x.jpg/inside.jpg"};
        // The size follows the length of the name, ten bytes for each byte of it: "a.jpg" gets 50.
        for (const char* name : files)
            MakeFile(m_root + "/" + name, std::string(std::strlen(name) * 10, 'z'));
        MakeFile(m_root + "/readonly.jpg", "r", 0444);
        // The link leads back to sub, the folder it lies in. A walk that followed it would find
        // sub/loop/loop/... without end.
        ASSERT_EQ(::symlink(".", (m_root + "/sub/loop").c_str()), 0);
        // The target is resolved from sub, so this link leads to a.jpg in the root.
        ASSERT_EQ(::symlink("../a.jpg", (m_root + "/sub/link.jpg").c_str()), 0);
        // A pipe whose name fits *.jpg: the name tests must list it like any other entry, although
        // it isn't a regular file.
        ASSERT_TRUE(RunProgram({tool::kMkfifo, m_root + "/fifo.jpg"}).Succeeded());
    }

    // -mindepth 1 leaves out the start folder, which the search doesn't report either. find
    // doesn't follow links by default, so sub/loop is listed but not entered.
    std::string Find(const std::string& tests) {
        return "find " + ShellQuote(m_root) + " -mindepth 1 " + tests;
    }

    std::string m_root;
};

TEST_F(SearchTreeTest, NamePatternsAgreeWithFindAndThePatternRules) {
    struct Case {
        std::vector<std::string> patterns;
        std::string find; // empty: the expected names below
        std::vector<std::string> expected;
    };
    // "*.*" and a missing pattern are both expected to give every entry, whereas "*" gives just
    // the names without an extension; .h isn't among them, so it counts as having one. "?.jpg"
    // covers a.jpg, B.JPG, sub/e.Jpg and the folder x.jpg, which shows that folders are hits as
    // well.
    const Case cases[] = {
        {{"*.jpg"}, "-iname '*.jpg'", {}},
        {{"*.jpg", "*.png"}, "\\( -iname '*.jpg' -o -iname '*.png' \\)", {}},
        {{"*.*"}, "", {}},
        {{}, "", {}},
        // The pattern * passes names without an extension, a name ending in a dot among them.
        {{"*"}, "-name xx", {"a.", "abc", "deeper", "loop", "noext", "sub"}},
        {{"abc"}, "-name xx", {"abc"}},
        {{"?.jpg"}, "-iname '?.jpg'", {}},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.includeSubfolders = TRUE;
        // Without patterns the field stays unset, which is a different input from a list that
        // holds no items.
        if (!c.patterns.empty())
            criteria.namePatterns.reset(HeapList(c.patterns));
        // An empty find text lists the whole tree. The rows with "-name xx" start from nothing, as
        // no entry has that name, and take their paths from the names added below.
        std::vector<std::string> expected = Oracle(Find(c.find));
        for (const std::string& name : c.expected) {
            // find turns each bare name into its full paths at whatever depth it occurs, so
            // "deeper" becomes the path of sub/deeper under the root.
            ToolRun run = RunShellLine(Find("-name " + ShellQuote(name)));
            for (const std::string& line : SortedLines(run.out))
                expected.push_back(line);
        }
        // The added names stand behind the first list, so the joined list has to be sorted again
        // before it is compared.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Search(criteria, {m_root}), expected) << c.find;
    }
}

TEST_F(SearchTreeTest, WithoutSubfoldersOnlyTheFoldersOwnEntries) {
    SearchCriteria criteria;
    criteria.namePatterns.reset(HeapList({"*.jpg"}));
    EXPECT_EQ(Search(criteria, {m_root}), Oracle(Find("-maxdepth 1 -iname '*.jpg'")));
}

TEST_F(SearchTreeTest, ACancelledListingEndsTheWalkWithoutHits) {
    SearchCriteria criteria;
    criteria.includeSubfolders = TRUE;
    uint32_t code = 0;
    // The code is asked for, since without it Search would expect 0 and the cancelled run would
    // fail there.
    EXPECT_EQ(Search(criteria, {m_root}, nullptr, &code, true), std::vector<std::string>());
    EXPECT_EQ(code, ERR_CANCELLED);
}

TEST_F(SearchTreeTest, AttributesAgreeWithFind) {
    struct Case {
        DWORD required;
        DWORD excluded;
        std::string find;
    };
    // Required bits are alternatives: with DIRECTORY and HIDDEN both set, sub passes as a folder
    // and sub/.h passes as hidden, though neither has both. The -xtype d in the find texts brings
    // in sub/loop, a link whose target is a folder.
    const Case cases[] = {
        {FILE_ATTRIBUTE_HIDDEN, 0, "-name '.*'"},
        {0, FILE_ATTRIBUTE_HIDDEN, "! -name '.*'"},
        // A link is never read-only; find looks at its own mode bits, which permit everything.
        {FILE_ATTRIBUTE_READONLY, 0, "! -perm -u+w"},
        // A link to a folder is described as a folder, as a listing shows it.
        {FILE_ATTRIBUTE_DIRECTORY, 0, "\\( -type d -o -xtype d \\)"},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0,
         "\\( -type d -o -xtype d -o -name '.*' \\)"},
        // There is no system attribute: +s finds nothing, -s excludes nothing.
        {FILE_ATTRIBUTE_SYSTEM, 0, "-name nothing-at-all"},
        {0, FILE_ATTRIBUTE_SYSTEM, ""},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.includeSubfolders = TRUE;
        criteria.attributesRequired = c.required;
        criteria.attributesExcluded = c.excluded;
        EXPECT_EQ(Search(criteria, {m_root}), Oracle(Find(c.find))) << c.find;
    }
}

TEST(SearchSizeTest, SizesAgreeWithFindInBytes) {
    std::string root = MakeTestFolder();
    // The sizes lie on, just below and just above the limits 100 and 1024 used below, so that a
    // comparison wrong by one byte changes the result. The empty file covers the lower end.
    for (int size : {0, 1, 99, 100, 101, 1023, 1024, 1025, 5000})
        MakeFile(root + "/f" + std::to_string(size), std::string(static_cast<size_t>(size), 'q'));
    struct Case {
        SizeCriterion size;
        std::string find;
    };
    // With the suffix c, find counts single bytes, and + and - exclude the number itself. So "+98c
    // -1025c" means 99 to 1024 and gives f99, f100, f101, f1023 and f1024, while the OR row gives
    // f0, f1025 and f5000.
    const Case cases[] = {
        {{CRITERION_EQUAL, 0, 100, 0, 0, 0, 0}, "-size 100c"},
        {{CRITERION_LESS, 0, 100, 0, 0, 0, 0}, "-size -100c"},
        {{CRITERION_GREATER, 0, 1024, 0, 0, 0, 0}, "-size +1024c"},
        {{CRITERION_GREATER_EQUAL, 0, 99, CRITERION_AND, CRITERION_LESS_EQUAL, 0, 1024},
         "-size +98c -size -1025c"},
        {{CRITERION_LESS, 0, 1, CRITERION_OR, CRITERION_GREATER, 0, 1024},
         "\\( -size -1c -o -size +1024c \\)"},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.size = c.size;
        EXPECT_EQ(Search(criteria, {root}),
                  Oracle("find " + ShellQuote(root) + " -type f " + c.find))
            << c.find;
    }
}

// Dates are local calendar dates on both sides: "= D" finds the files of local day D, in a zone
// west, at or east of UTC.
TEST(SearchDateTest, ModifiedDatesAgreeWithFindNewermtInEveryZone) {
    // The sign in a TZ value is reversed: JST-9 is nine hours ahead of UTC.
    for (const char* zone : {"UTC", "JST-9"}) {
        // Sets the zone for the search in this process. find runs as a separate command and gets
        // the same zone through the TZ prefix in zoned.
        ZoneGuard guard(zone);
        std::string root = MakeTestFolder();
        // The stamps are fixed in UTC, so the files carry the same instants in both rounds and
        // only their local day changes. 23:30 UTC on 4 March is 08:30 on 5 March in JST, and 15:01
        // UTC on 5 March is 00:01 on 6 March. "= 5 March" thus finds t1 to t4 under UTC but t0 to
        // t2 under JST.
        const char* stamps[] = {"2020-03-04 23:30 UTC", "2020-03-05 01:00 UTC",
                                "2020-03-05 14:59 UTC", "2020-03-05 15:01 UTC",
                                "2020-03-05 23:59 UTC", "2020-03-06 00:30 UTC"};
        int index = 0;
        for (const char* stamp : stamps) {
            std::string path = root + "/t" + std::to_string(index++);
            MakeFile(path, "t");
            ASSERT_TRUE(RunProgram({tool::kTouch, "-d", stamp, path}).Succeeded());
        }
        std::string zoned = "TZ=" + std::string(zone) + " find " + ShellQuote(root) + " -type f ";
        // Zeroed first, so that the conjunction and the second condition stay empty; the other two
        // entries start as copies of this one.
        DateEntry day = {};
        day.firstOperator = CRITERION_EQUAL;
        day.firstDate.wYear = 2020;
        day.firstDate.wMonth = 3;
        day.firstDate.wDay = 5;
        DateEntry before = day;
        before.firstOperator = CRITERION_LESS;
        // 5 or 6 March. As the days are neighbours, find can express this as one range that ends
        // at midnight on the 7th: t1 to t5 under UTC, all six files under JST.
        DateEntry either = day;
        either.conjunction = CRITERION_OR;
        either.secondOperator = CRITERION_EQUAL;
        either.secondDate = day.firstDate;
        either.secondDate.wDay = 6;
        struct Case {
            DateEntry entry;
            std::string find;
        };
        // Each day runs from its midnight to the next. -newermt asks for strictly newer, but no
        // stamp falls on a midnight in either zone, so the edge itself plays no part.
        const Case cases[] = {
            {day, "-newermt '2020-03-05 00:00:00' ! -newermt '2020-03-06 00:00:00'"},
            {before, "! -newermt '2020-03-05 00:00:00'"},
            {either, "-newermt '2020-03-05 00:00:00' ! -newermt '2020-03-07 00:00:00'"},
        };
        for (const Case& c : cases) {
            SearchCriteria criteria;
            criteria.modified = MakeDateCriterion(c.entry);
            EXPECT_EQ(Search(criteria, {root}), Oracle(zoned + c.find)) << zone << " " << c.find;
        }
    }
}

// Small files that place "cat" at the start, in the middle, at the end, inside a longer word,
// beside punctuation or a digit, and in other cases.
class SearchContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = MakeTestFolder();
        MakeFolder(m_root + "/sub");
        // No "_" beside a hit: grep takes it as a word character, the search does not.
        const char* texts[][2] = {
            {"start.txt", "cat at the very start"},
            {"middle.txt", "the cat sat"},
            {"punct.txt", "(cat)."},
            {"glued.txt", "concatenate"},
            {"tail.txt", "ends with cat"},
            {"capital.txt", "A CAT here"},
            {"mixed.txt", "a Cat"},
            {"none.txt", "dog"},
            {"sub/deep.txt", "\n\ncat\n"},
            {"digits.txt", "cat9"},
        };
        for (auto& text : texts)
            MakeFile(m_root + "/" + text[0], text[1]);
        // The length is given because the text begins with a NUL and would otherwise be taken as
        // empty. The word stands behind that NUL, so a search that treated the content as a C
        // string would miss it.
        MakeFile(m_root + "/bytes.bin", std::string("\0\1cat\xff", 6));
        // Opening a pipe for reading waits until someone writes to it. The content search has to
        // pass it by, as grep does with -D skip.
        ASSERT_TRUE(RunProgram({tool::kMkfifo, m_root + "/fifo"}).Succeeded());
    }

    std::string m_root;
};

TEST_F(SearchContentTest, HitsAgreeWithGrep) {
    struct Case {
        bool matchCase;
        bool wholeWords;
        std::string grep;
    };
    // Whole words drop glued.txt ("concatenate") and digits.txt ("cat9", since a digit counts as
    // part of a word). Ignoring case adds capital.txt and mixed.txt. LC_ALL=C makes grep judge
    // single bytes, so the \xff behind the word in bytes.bin is no letter.
    const Case cases[] = {
        {true, false, "grep -r -l -F -D skip"},
        {false, false, "LC_ALL=C grep -rliF -D skip"},
        {true, true, "LC_ALL=C grep -rlwF -D skip"},
        {false, true, "LC_ALL=C grep -rliwF -D skip"},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.includeSubfolders = TRUE;
        criteria.matchCase = c.matchCase;
        criteria.wholeWords = c.wholeWords;
        SetContent(criteria, "cat");
        EXPECT_EQ(Search(criteria, {m_root}), Oracle(c.grep + " cat " + ShellQuote(m_root)))
            << c.grep;
    }
}

TEST_F(SearchContentTest, ReadingLeavesTheFilesTimesAlone) {
    struct stat before;
    ASSERT_EQ(::stat((m_root + "/middle.txt").c_str(), &before), 0);
    SearchCriteria criteria;
    SetContent(criteria, "cat");
    // The search must have had hits, otherwise the unchanged times would prove nothing about
    // reading.
    ASSERT_FALSE(Search(criteria, {m_root}).empty());
    struct stat after;
    ASSERT_EQ(::stat((m_root + "/middle.txt").c_str(), &after), 0);
    // Putting the access time back after reading would itself move the change time, so an
    // unchanged change time rules out that way of hiding a read.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
}

TEST(SearchEncodingTest, MarkedUtf16AndUtf8FilesAreSearchedInTheirOwnForm) {
    std::string root = MakeTestFolder();
    const std::string text = "Un caf\xc3\xa9 au lait, le CHAT dort";
    // This copy without a mark only serves as input for iconv. It is removed before the first
    // search, so that the folder holds just the three marked files.
    std::string plain = root + "/plain.txt";
    MakeFile(plain, text);
    // iconv's UTF-16 starts with a mark in the machine's order (little-endian here).
    ASSERT_TRUE(RunShellLine("iconv -f UTF-8 -t UTF-16 " + ShellQuote(plain) + " > " +
                             ShellQuote(root + "/le.txt"))
                    .Succeeded());
    // UTF-16BE, with the order named, makes iconv write no mark, so printf puts it in front: octal
    // 376 377 is FE FF.
    ASSERT_TRUE(RunShellLine("{ printf '\\376\\377'; iconv -f UTF-8 -t UTF-16BE " +
                             ShellQuote(plain) + "; } > " + ShellQuote(root + "/be.txt"))
                    .Succeeded());
    MakeFile(root + "/bom8.txt", "\xef\xbb\xbf" + text);
    ::unlink(plain.c_str());
    // Makes sure that le.txt really is little-endian, as iconv's plain UTF-16 depends on the
    // machine.
    ASSERT_EQ(FileBytes(root + "/le.txt").substr(0, 2), "\xff\xfe");
    struct Case {
        std::string needle;
        bool matchCase;
        bool wholeWords;
        std::vector<std::string> expected;
    };
    // Written in sorted order, be before bom8 before le, because Search returns its hits sorted.
    const std::vector<std::string> all = {root + "/be.txt", root + "/bom8.txt", root + "/le.txt"};
    // The needles are given in UTF-8 throughout, so a hit in the UTF-16 files requires both sides
    // to be brought to one form. "hat" as a whole word fails because the C of CHAT stands directly
    // before it.
    const Case cases[] = {
        {"caf\xc3\xa9", false, false, all},
        {"chat", false, true, all},
        {"chat", true, false, {}},
        {"CHAT dort", true, false, all},
        {"hat", false, true, {}},
        // Only ASCII capitals fold: a capital above 127 stays itself.
        {"CAF\xc3\x89", true, false, {}},
        {"lait, le", false, false, all},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.matchCase = c.matchCase;
        criteria.wholeWords = c.wholeWords;
        SetContent(criteria, c.needle);
        EXPECT_EQ(Search(criteria, {root}), c.expected) << c.needle;
    }
    // Added after the loop, because this file would be a hit for the row that looks for
    // CAF\xc3\x89. With case ignored, CAF equals caf, but the bytes \x89 and \xa9 still differ, so
    // the file stays out of the hits.
    MakeFile(root + "/upper.txt", "CAF\xc3\x89");
    SearchCriteria folded;
    SetContent(folded, "caf\xc3\xa9");
    EXPECT_EQ(Search(folded, {root}), all) << "\xc3\x89 is not lowered to \xc3\xa9";
}

// The kind comes from the content, never from the name.
TEST(SearchKindTest, KindsComeFromTheFilesContent) {
    std::string root = MakeTestFolder();
    // A folder with a picture's name. It passes the name patterns below but is expected in no row,
    // like fake.jpg, which holds plain text.
    MakeFolder(root + "/folder.png");
    MakeFile(root + "/doc.bin", "%PDF-1.4\n%\xe2\xe3\n1 0 obj\n");
    // The length 8 keeps the NULs inside the header; without it the string would end after ".snd".
    MakeFile(root + "/sound.bin", std::string(".snd\0\0\0\x18", 8) + std::string(64, '\0'));
    MakeFile(root + "/movie.bin", ".RMF" + std::string(60, '\0'));
    MakeFile(root + "/fake.jpg", "just some text");
    // The prefix png: fixes the output format, since the extension .dat gives convert no hint.
    ASSERT_TRUE(RunProgram({tool::kConvert, "-size", "4x4", "xc:red", "png:" + root + "/pic.dat"})
                    .Succeeded());
    struct Case {
        int32_t kind;
        std::vector<std::string> expected;
    };
    // SEARCH_KIND_NONE is expected to find nothing although six entries pass the patterns, so it
    // doesn't act as a way to leave out the kind test.
    const Case cases[] = {
        {SEARCH_KIND_AUDIO, {"sound.bin"}},
        {SEARCH_KIND_IMAGE, {"pic.dat"}},
        {SEARCH_KIND_PDF, {"doc.bin"}},
        {SEARCH_KIND_VIDEO, {"movie.bin"}},
        {SEARCH_KIND_NONE, {}},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.fileKind = c.kind;
        // The patterns cover every entry in the folder, so a missing hit can only be due to its
        // kind.
        criteria.namePatterns.reset(HeapList({"*.bin", "pic.dat", "*.jpg", "*.png"}));
        std::vector<std::string> expected;
        for (const std::string& name : c.expected)
            expected.push_back(root + "/" + name);
        EXPECT_EQ(Search(criteria, {root}), expected) << c.kind;
    }
}

// A reader over a string in memory, handing out what is asked.
struct StringReader {
    std::string data;
    size_t at = 0;
    // Static, so that it can be passed as a plain callback with the object as its context. Each
    // call continues at the position the last one reached.
    static uint32_t Read(void* context, void* buffer, uint32_t wanted, uint32_t* got) {
        auto* self = static_cast<StringReader*>(context);
        // Limited to what is left, so at never passes the end. Once the data is used up the count
        // is 0 with a return code of 0, which is how the end is reported.
        size_t count = std::min<size_t>(wanted, self->data.size() - self->at);
        std::memcpy(buffer, self->data.data() + self->at, count);
        self->at += count;
        *got = static_cast<uint32_t>(count);
        return 0;
    }
};

// Runs SearchText over a string from its beginning, with a new reader for each call. Needle and
// data both go by length, so they may contain NULs.
bool Finds(const std::string& data, const std::string& needle, bool matchCase, bool wholeWords) {
    SearchCriteria criteria;
    criteria.matchCase = matchCase;
    criteria.wholeWords = wholeWords;
    StringReader reader{data};
    bool found = false;
    EXPECT_EQ(SearchText(needle.data(), static_cast<int32_t>(needle.size()), &criteria,
                         StringReader::Read, &reader, &found),
              0u);
    return found;
}

// A hit across two reads is found at every offset around the read boundary, and a whole word
// there is judged on the real bytes beside it, also on the byte before a carried tail.
TEST(SearchTextTest, HitsStraddlingTheReadBoundary) {
    const size_t boundary = SEARCH_READ_UNITS;
    const std::string needle = "needle";
    // For a needle of 6 bytes the start runs from boundary - 8, where the hit ends two bytes short
    // of the boundary, to boundary + 2, where it lies wholly in the second read. The 11 starts
    // thus put each byte of the needle, and both neighbours, on either side of the boundary.
    for (size_t start = boundary - needle.size() - 2; start <= boundary + 2; ++start) {
        for (char before : {' ', 'x'}) {
            for (char after : {' ', 'x'}) {
                // Two reads long and filled with dots, which aren't word characters, so only the
                // two bytes set below decide whether the hit is a whole word.
                std::string data(boundary * 2, '.');
                data[start - 1] = before;
                data.replace(start, needle.size(), needle);
                data[start + needle.size()] = after;
                const bool word = before == ' ' && after == ' ';
                EXPECT_TRUE(Finds(data, needle, true, false)) << start;
                EXPECT_EQ(Finds(data, needle, true, true), word)
                    << start << " '" << before << "' '" << after << "'";
            }
        }
    }
    // A hit on the last byte of a full read waits for the next read, which may bring nothing.
    std::string ending(boundary, '.');
    // The last byte of the needle is the last byte of the read, so its right neighbour isn't known
    // yet.
    ending.replace(boundary - needle.size(), needle.size(), needle);
    // With no more data, the end of the text counts as the end of the word. In the next two checks
    // the neighbour arrives with the second read: "s" spoils the word, a space doesn't.
    EXPECT_TRUE(Finds(ending, needle, true, true));
    EXPECT_FALSE(Finds(ending + "s", needle, true, true));
    EXPECT_TRUE(Finds(ending + " ", needle, true, true));
}

TEST(SearchTextTest, MatchingStaysLinearForRepetitiveNeedlesAndLongNeedles) {
    // The classic quadratic case of a naive matcher: a needle of a's ending in b over a's.
    std::string data(8 << 20, 'a');
    // At nearly each of the 8 MiB positions a naive matcher would compare 4095 equal bytes before
    // it meets the b, about 34 billion comparisons in all.
    std::string needle(4096, 'a');
    needle.back() = 'b';
    EXPECT_FALSE(Finds(data, needle, false, false));
    // The needle replaces the last 4096 bytes, so the size stays the same and the matcher must
    // come through the whole run of a's without losing the one hit at its end.
    data.replace(data.size() - needle.size(), needle.size(), needle);
    EXPECT_TRUE(Finds(data, needle, false, false));
    // A needle of a megabyte, longer than one read.
    std::string big = RandomBytes(1 << 20, 7);
    // Made with another second argument than the needle, so that the two differ and the first
    // search finds nothing.
    std::string haystack = RandomBytes(3 << 20, 8);
    EXPECT_FALSE(Finds(haystack, big, true, false));
    // Overwrites the middle third, from 1 MiB to 2 MiB, so the match has to be carried across
    // several reads.
    haystack.replace(1 << 20, big.size(), big);
    EXPECT_TRUE(Finds(haystack, big, true, false));
    // An empty needle counts as found, even when whole words are asked for.
    EXPECT_TRUE(Finds("anything", "", true, true));
}

TEST(SearchWalkTest, BadEntriesNeverBlockOrEndTheWalk) {
    std::string root = MakeTestFolder();
    MakeFolder(root + "/a");
    MakeFolder(root + "/a/b");
    MakeFile(root + "/a/b/hit.txt", "needle");
    // Its name looks like an ordinary text file, but with no writer an attempt to open and read it
    // would wait forever.
    ASSERT_TRUE(RunProgram({tool::kMkfifo, root + "/a/pipe.txt"}).Succeeded());
    // Leads from a/b back up to a, a cycle for any walk that follows links.
    ASSERT_EQ(::symlink("..", (root + "/a/b/up").c_str()), 0);
    // Leads to the file that holds the needle. It is missing from the expected hits, so content
    // isn't searched through links.
    ASSERT_EQ(::symlink("b/hit.txt", (root + "/a/link.txt").c_str()), 0);
    // A file of 256 MB with no data: read in one bounded buffer to its end.
    std::string sparse = root + "/a/sparse.txt";
    MakeFile(sparse, "");
    // 1 << 28 is 268,435,456 bytes. Reading the hole yields zeros, so the needle is never met and
    // the search has to go through to the end.
    ASSERT_EQ(::truncate(sparse.c_str(), 1LL << 28), 0);
    SearchCriteria criteria;
    criteria.includeSubfolders = TRUE;
    SetContent(criteria, "needle");
    EXPECT_EQ(Search(criteria, {root}), std::vector<std::string>{root + "/a/b/hit.txt"});
    // A start folder that is gone is skipped.
    EXPECT_TRUE(Search(criteria, {root + "/missing"}).empty());
}

TEST(SearchWalkTest, PseudoFileSystemsAreNotEntered) {
    SearchCriteria criteria;
    criteria.includeSubfolders = TRUE;
    // /proc has an entry named self at its top level, so a walk that listed the folder at all
    // would have a hit at once.
    criteria.namePatterns.reset(HeapList({"self"}));
    EXPECT_TRUE(Search(criteria, {"/proc"}).empty());
    EXPECT_TRUE(Search(criteria, {"/sys"}).empty());
}

TEST(SearchPathsTest, ComparePathsAndParseFolderList) {
    struct Compare {
        const char* a;
        const char* b;
        int expected;
    };
    // 0 means equal, 1 that the first path is a folder above the second, 2 the reverse, and -1
    // that neither contains the other. Whole components count, so /a isn't above /ab, and case
    // matters, so /A and /a are unrelated.
    const Compare compares[] = {
        {"/a/b", "/a/b", 0}, {"/a", "/a/b", 1},    {"/a/b", "/a", 2},
        {"/a", "/ab", -1},   {"/A", "/a", -1},     {"/", "/a", 1},
        {"/a", "/", 2},      {"/a/b", "/a/c", -1}, {"", "", 0},
    };
    for (const Compare& c : compares)
        EXPECT_EQ(ComparePaths(c.a, c.b), c.expected) << c.a << " " << c.b;
    struct Parse {
        const char* text;
        BOOL sub;
        std::vector<std::string> expected;
    };
    // With subfolders, an entry beneath another one is dropped whichever comes first, as the walk
    // of the upper one covers it. Without them both stay, and only repeats go: /a/ and /a// both
    // become /a. Relative and empty pieces are left out, and "///" shrinks to "/".
    const Parse parses[] = {
        {"/a|/a/b", TRUE, {"/a"}},
        {"/a/b|/a", TRUE, {"/a"}},
        {"/a|/a/b", FALSE, {"/a", "/a/b"}},
        {"/a/|/a//|/b", FALSE, {"/a", "/b"}},
        {"///", TRUE, {"/"}},
        {"/|/x", TRUE, {"/"}},
        {"rel|./x||/c", FALSE, {"/c"}},
        {"", TRUE, {}},
        {"|||", TRUE, {}},
        {"/A|/a", TRUE, {"/A", "/a"}},
    };
    for (const Parse& p : parses) {
        char* list = ParseFolderList(p.text, p.sub);
        std::vector<std::string> got;
        // The list is a row of NUL-terminated items closed by an empty one, so each step jumps
        // over the item and its NUL. The test for null also covers a result without a list.
        for (const char* at = list; at != nullptr && *at != '\0'; at += std::strlen(at) + 1)
            got.emplace_back(at);
        std::free(list);
        EXPECT_EQ(got, p.expected) << p.text;
    }
}

class SearchCatalogTest : public CatalogTest {
protected:
    // Adds one file row and, where needed, its folder. It returns void because the ASSERT macros
    // leave the function with a plain return.
    void AddRow(const std::string& folder, const char* name, const char* caption,
                const char* author, int32_t rating) {
        int64_t folderId = -1;
        // Held over both calls, so that folder and row are added under one hold of the lock. The
        // lock object releases it on each way out, a failed ASSERT included.
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(FindOrAddFolderPath(&folderId, nullptr, m_db, folder.c_str(), 0, 1, -1), 0u);
        CatalogFileRecord record = {};
        // The mask names the members that are filled in. Caption and author add their bits only
        // when given, so a null leaves them out of the record.
        record.fields = FILE_FIELD_DIR | FILE_FIELD_NAME | FILE_FIELD_RATING;
        record.folderId = folderId;
        record.name = name;
        record.rating = rating;
        if (caption != nullptr) {
            record.fields |= FILE_FIELD_CAPTION;
            record.caption = caption;
        }
        if (author != nullptr) {
            record.fields |= FILE_FIELD_AUTHOR;
            record.author = author;
        }
        int64_t rowId = -1;
        ASSERT_EQ(AddFileRecord(&rowId, nullptr, m_db, &record), 0u);
    }
    // The full paths of the rows a condition selects, by the plain engine.
    std::vector<std::string> Query(const std::string& where) {
        std::string output;
        // The recursive part rebuilds the folder paths: rows with pid -1 start with an empty path
        // and each child appends "/" and its name. /photos/2020 thus grows in two steps, and the
        // file name is joined on last.
        EXPECT_EQ(RunSqliteTool(PlainCopy(m_path),
                                "WITH RECURSIVE folders(id, path) AS (SELECT ROWID, '' FROM "
                                "qzPathTable WHERE pid = -1 UNION ALL SELECT p.ROWID, f.path "
                                "|| '/' || p.name FROM qzPathTable p JOIN folders f ON p.pid = "
                                "f.id) SELECT folders.path || '/' || t.name FROM qzFileTable t "
                                "JOIN folders ON folders.id = t.dir WHERE " +
                                    where + ";",
                                output),
                  0)
            << output;
        return SortedLines(output);
    }
};

TEST_F(SearchCatalogTest, CatalogueFieldsAgreeWithSqlite) {
    AddRow("/photos/2020", "beach.jpg", "Sunset at the Sea", "Ann", 3);
    AddRow("/photos/2020", "it's.jpg", "sunny day", "ANN", 5);
    AddRow("/photos/2021", "city.jpg", "Night city", "Bob", 3);
    AddRow("/photos", "plain.jpg", nullptr, nullptr, 0);
    // Each row commits on its own (as the records' writer does); without waiting for the disk.
    Exec("PRAGMA synchronous = OFF");
    // Every 50th of the 600 rows says "sun", which makes 12, and the ratings run from 0 to 5, 100
    // rows each. Multiples of 50 are even and so never have rating 3, which leaves beach.jpg as
    // the only hit for "sun" with rating 3.
    for (int i = 0; i < 600; ++i) // more rows than one hold of the lock reads
        AddRow("/bulk", ("n" + std::to_string(i) + ".png").c_str(), i % 50 == 0 ? "sun" : "rain",
               nullptr, i % 6);
    struct Case {
        const char* caption;
        const char* author;
        int32_t rating;
        bool matchCase;
        std::string where;
    };
    // A rating of -1 leaves the rating out of the test. The quote in "it's" must be doubled in the
    // SQL text but goes to the search as it is; it occurs in a file name, not in a caption, so
    // both sides are empty.
    const Case cases[] = {
        {"sun", nullptr, -1, false, "instr(lower(caption), 'sun') > 0"},
        {"Sun", nullptr, -1, true, "instr(caption, 'Sun') > 0"},
        {nullptr, nullptr, 3, false, "rating = 3"},
        {"sun", nullptr, 3, false, "instr(lower(caption), 'sun') > 0 AND rating = 3"},
        // The author is always compared ignoring case.
        {nullptr, "ann", -1, true, "instr(lower(author), 'ann') > 0"},
        {"it's", nullptr, -1, false, "instr(lower(caption), 'it''s') > 0"},
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.matchCase = c.matchCase;
        criteria.catalogCriteria = TRUE;
        criteria.rating = c.rating;
        if (c.caption != nullptr) {
            criteria.caption.reset(HeapCopy(c.caption));
            criteria.captionLength = static_cast<int32_t>(std::strlen(c.caption));
        }
        if (c.author != nullptr) {
            criteria.author.reset(HeapCopy(c.author));
            criteria.authorLength = static_cast<int32_t>(std::strlen(c.author));
        }
        // The empty folder list sends Search to the catalogue instead of the disk.
        EXPECT_EQ(Search(criteria, {}, m_db), Query(c.where)) << c.where;
    }
    // Names pass through the name test; no connection finds nothing.
    SearchCriteria named;
    // LIKE ignores the case of ASCII letters in SQLite, as the name patterns do. The .png rows
    // must fall out, which leaves the four .jpg files.
    named.namePatterns.reset(HeapList({"*.jpg"}));
    EXPECT_EQ(Search(named, {}, m_db), Query("t.name LIKE '%.jpg'"));
    EXPECT_TRUE(Search(named, {}, nullptr).empty());
}

TEST_F(SearchCatalogTest, KeywordPatternsMatchAnyKeywordOfTheRow) {
    AddRow("/k", "one.jpg", nullptr, nullptr, 0);
    AddRow("/k", "two.jpg", nullptr, nullptr, 0);
    // AddRow has no parameter for keywords, so they are written straight into the table.
    Exec("UPDATE qzFileTable SET keywords = 'Beach;summer,Family' WHERE name = 'one.jpg'");
    Exec("UPDATE qzFileTable SET keywords = 'winter' WHERE name = 'two.jpg'");
    struct Case {
        const char* keywords;
        std::vector<std::string> expected;
    };
    // The row's keywords are divided at semicolons and commas, so "family" equals a whole keyword
    // of one.jpg. The patterns are alternatives and ignore case: "nothing" matches no row, but
    // WINTER finds two.jpg.
    const Case cases[] = {
        {"sum*", {"/k/one.jpg"}},
        {"nothing;WINTER", {"/k/two.jpg"}},
        {"family", {"/k/one.jpg"}},
        {"*", {"/k/one.jpg", "/k/two.jpg"}},
        {"beach ", {}}, // pieces are not trimmed
    };
    for (const Case& c : cases) {
        SearchCriteria criteria;
        criteria.catalogCriteria = TRUE;
        criteria.keywords.reset(HeapCopy(c.keywords));
        EXPECT_EQ(Search(criteria, {}, m_db), c.expected) << c.keywords;
    }
}

// A walk with catalogue criteria skips the folders the catalogue does not hold.
TEST_F(SearchCatalogTest, FolderWalkWithCatalogueCriteriaTestsTheRowsOfFilesOnDisk) {
    std::string root = MakeTestFolder();
    MakeFolder(root + "/known");
    // Gets no row in the catalogue. Its a.jpg has the same name as the expected hit, so a test by
    // file name alone, without the folder, would wrongly let it through.
    MakeFolder(root + "/unknown");
    MakeFile(root + "/known/a.jpg", "a");
    MakeFile(root + "/known/b.jpg", "b");
    MakeFile(root + "/unknown/a.jpg", "a");
    AddRow(root + "/known", "a.jpg", "red", nullptr, 2);
    AddRow(root + "/known", "b.jpg", "blue", nullptr, 2);
    SearchCriteria criteria;
    criteria.includeSubfolders = TRUE;
    criteria.catalogCriteria = TRUE;
    // Only known/a.jpg has this caption; b.jpg lies in the same catalogued folder and must be
    // turned down by its own row.
    criteria.caption.reset(HeapCopy("red"));
    criteria.captionLength = 3;
    EXPECT_EQ(Search(criteria, {root}, m_db), std::vector<std::string>{root + "/known/a.jpg"});
}

} // namespace search_engine_test
} // namespace
