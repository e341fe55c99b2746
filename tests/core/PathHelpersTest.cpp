/*
 * Checks path and file name helpers, mostly through tables of cases in which a row holds the
 * arguments and the exact result wanted. The simpler helpers are called straight on literals. The
 * pattern tests go in two steps: ParsePatternList fills a StringList, and MatchPatternList then
 * gives the position of an entry in that same list, so the order of parsing decides the numbers
 * expected. The date name tests work on real files, because the number chosen depends on which
 * names the folder already holds.
 */
#include "core/PathHelpers.h"
#include "core/StringList.h"
#include "platform/win32/WinTypes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace path_helpers_test {

// Copies the items out in list order, so that a test can compare the whole list with one expected
// vector; a wrong order, a surplus item or a missing one then fails in a single check.
std::vector<std::string> Strings(const StringList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i)
        out.emplace_back(list.GetAt(i));
    return out;
}

TEST(PathHelpers, ExtensionComesFromTheLastComponent) {
    struct Case {
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"photo.jpg", "jpg"},
        {"/home/me/archive.tar.gz", "gz"},
        {"/data/a.b/file", ""}, // a period in a folder name never counts
        {"a.b/file", ""},
        {"a.b/c.d/e.TIF", "TIF"},
        {"file", ""},
        {"name.", ""},
        {".hidden", "hidden"},
        {"dir/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The result points into the argument and nothing is allocated, so it is valid only as
        // long as the name is, and there is nothing to free.
        const char* extension = GetFileExtension(c.name);
        ASSERT_NE(extension, nullptr) << c.name;
        EXPECT_STREQ(extension, c.extension) << c.name;
        // Always a pointer into the name: the terminating NUL when there is no extension.
        EXPECT_TRUE(extension >= c.name && extension <= c.name + std::strlen(c.name)) << c.name;
    }
    // The name has four characters, so plain + 4 is its terminating NUL. A null name is the one
    // input here that gives a null result.
    const char* plain = "file";
    EXPECT_EQ(GetFileExtension(plain), plain + 4);
    EXPECT_EQ(GetFileExtension(nullptr), nullptr);
}

TEST(PathHelpers, CopyFirstListItem) {
    struct Case {
        const char* text;
        int32_t size;
        const char* copied;
        int result;
    };
    // The size counts the terminating NUL, and the result tells whether the whole first item
    // fitted. "*.jpg" has five characters: size 6 copies it and gives 1, while size 5 leaves
    // "*.jp" and gives 0. An empty first item fits in size 1.
    const Case cases[] = {
        {"*.jpg;*.png", 4, "*.j", 0},
        {"*.jpg;*.png", 6, "*.jpg", 1},
        {"*.jpg;*.png", 5, "*.jp", 0},
        {"*.bmp", 6, "*.bmp", 1},
        {"*.bmp", 5, "*.bm", 0},
        {";*.bmp", 1, "", 1},
        {"", 1, "", 1},
        {"x", 1, "", 0},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // The fill holds no NUL, so the terminator that EXPECT_STREQ stops at has to come from the
        // call itself.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(CopyFirstListItem(buffer, c.size, c.text), c.result)
            << c.text << " in " << c.size;
        EXPECT_STREQ(buffer, c.copied) << c.text << " in " << c.size;
    }
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
    char untouched[4] = "abc";
    EXPECT_EQ(CopyFirstListItem(untouched, 0, "*.jpg"), 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST(PathHelpers, FindInExtensionList) {
    struct Case {
        const char* list;
        const char* extension;
        int32_t index;
    };
    // The index counts list positions, empty ones included: in "*.a;;*.c" the last item is 2, not
    // 1. The whole extension has to agree, so neither "jp" nor "jpegx" finds "*.jpeg". Case is
    // ignored for ASCII letters only; the last row holds the UTF-8 bytes of an accented letter in
    // both cases, and they do not match.
    const Case cases[] = {
        {"*.jpg;*.jpeg", "JPEG", 1},
        {"*.jpg;*.jpeg", "jpg", 0},
        {"*.jpg;*.jpeg", "jp", -1},
        {"*.jpg;*.jpeg", "jpegx", -1},
        {"*.jpg;*.jpeg", "", -1},
        {"*.a;*.b;*.c", "C", 2},
        {"*.a;;*.c", "c", 2},
        // A short entry is skipped over on its own, never together with the next one.
        {"a;*.png", "png", 1},
        {"a;png", "png", -1},
        {"*.\xC3\xA9", "\xC3\x89", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindInExtensionList(c.list, c.extension), c.index)
            << c.list << " / " << c.extension;
    EXPECT_EQ(FindInExtensionList(nullptr, "jpg"), -1);
    EXPECT_EQ(FindInExtensionList("*.jpg", nullptr), -1);
}

TEST(PathHelpers, ParsePatternList) {
    const std::string longest = "*." + std::string(257, 'x'); // 259 characters
    struct Case {
        std::string text;
        std::vector<std::string> patterns;
        int result;
    };
    // A refused item is left out without ending the parse, so the items after it still count: the
    // pattern of 259 characters is kept, the one of 260 is dropped, and "*.png" follows.
    // Duplicates are found without regard to case and the first spelling stays. "*.*" replaces
    // what came before it and makes later items needless. The result is 0 where no pattern was
    // accepted.
    const Case cases[] = {
        {"*.jpg;*.JPG;*.png", {"*.jpg", "*.png"}, 1},
        {"*.j<g;*.bmp", {"*.bmp"}, 1},
        {"*.png;*.*;*.bmp", {"*.*"}, 1},
        {"jpg", {}, 0},
        {"*.", {}, 0},
        {"*.a/b;*.a\\b;*.a|b;*.a:b;*.a\"b;*.a>b", {}, 0},
        {"*.j?g;*.t*", {"*.j?g", "*.t*"}, 1},
        {"x.jpg;**.png;*.gif", {"*.gif"}, 1},
        {longest + ";" + longest + "x;*.png", {longest, "*.png"}, 1},
        {"", {}, 0},
        {";;", {}, 0},
    };
    for (const Case& c : cases) {
        // A new list for each case, since parsing adds to a list and patterns of the case before
        // would remain in it.
        StringList list;
        list.Init(1024, 10);
        EXPECT_EQ(ParsePatternList(&list, c.text.c_str()), c.result) << c.text;
        EXPECT_EQ(Strings(list), c.patterns) << c.text;
    }
}

TEST(PathHelpers, ParsePatternListAddsToWhatTheListHolds) {
    StringList list;
    list.Init(1024, 10);
    ASSERT_EQ(ParsePatternList(&list, "*.png"), 1);
    // "*.PNG" is a duplicate of an entry from the earlier call, so only "*.tif" is added. The
    // "*.*" below likewise clears entries of earlier calls, not just those of its own text.
    EXPECT_EQ(ParsePatternList(&list, "*.PNG;*.tif"), 1);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"*.png", "*.tif"}));
    EXPECT_EQ(ParsePatternList(&list, "*.*"), 1);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"*.*"}));
    EXPECT_EQ(ParsePatternList(&list, nullptr), 0);
}

TEST(PathHelpers, MatchPatternList) {
    StringList list;
    list.Init(1024, 10);
    ASSERT_EQ(ParsePatternList(&list, "*.jp?;*.tif*;*.png"), 1);
    struct Case {
        const char* extension;
        int32_t index;
    };
    // Only the part after "*." is matched against the extension, ignoring case. A "?" stands for
    // exactly one character, so "*.jp?" takes "jpe" but not "jpeg"; a "*" may stand for none, so
    // "*.tif*" takes "TIF" as well as "tiff".
    const Case cases[] = {{"JPG", 0}, {"jpe", 0}, {"jpeg", -1}, {"tiff", 1},
                          {"TIF", 1}, {"png", 2}, {"gif", -1},  {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(MatchPatternList(&list, c.extension), c.index) << c.extension;
    EXPECT_EQ(MatchPatternList(&list, nullptr), -1);
    EXPECT_EQ(MatchPatternList(nullptr, "png"), -1);

    StringList all;
    all.Init(1024, 10);
    (void)ParsePatternList(&all, "*.*"); // what it holds is asked below
    EXPECT_EQ(MatchPatternList(&all, "anything"), 0);
}

TEST(PathHelpers, MatchPatternListOfATypedPatternWithManyStars) {
    // Found by fuzzing: matching this pattern against a long extension took exponential time.
    StringList list;
    list.Init(1024, 10);
    ASSERT_EQ(ParsePatternList(&list, "*..;*.*?*n*?*?*n*?*?*n*?*n**\xd6*\xd7**\x0a***\x9b*"), 1);
    const std::string extension = ";*nJ*n*?*?" + std::string(91, '\xff') +
                                  "*n*?*n**\xd6*\xd7**\x0a**\x9b*" + std::string(20, 'l') +
                                  "\xc1\xbb\x0f";
    // Index 1 is the long pattern; the "*.." before it is accepted by the parser as entry 0 but
    // does not match this extension.
    EXPECT_EQ(MatchPatternList(&list, extension.c_str()), 1);
    // The pattern needs a 0x9b byte near its end, and the extension has just one. With that byte
    // replaced the match must fail, which is the costly outcome: a matcher that backtracks over
    // every star tries all the ways to share out the characters before it gives up.
    std::string without = extension;
    without[without.find('\x9b')] = 'x';
    EXPECT_EQ(MatchPatternList(&list, without.c_str()), -1);
}

TEST(PathHelpers, HasNoForbiddenChars) {
    struct Case {
        const char* characters;
        int32_t count;
        const char* text;
        int result;
    };
    // Only the first count characters of the set are looked for: with count 1 that is "<", so ">"
    // passes. A null set or a count of 0 forbids nothing and gives 1, whereas a null text gives 0.
    const Case cases[] = {
        {FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_NAME_CHARACTER_COUNT, "photo 1.jpg", 1},
        {FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_NAME_CHARACTER_COUNT, "a?b", 0},
        {FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_NAME_CHARACTER_COUNT, "a/b", 0},
        {FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_NAME_CHARACTER_COUNT, "a\\b", 0},
        {FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_PATTERN_CHARACTER_COUNT, "*.j?g", 1},
        {FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_PATTERN_CHARACTER_COUNT, "a|b", 0},
        {FORBIDDEN_NAME_CHARACTERS, 1, ">", 1},
        {nullptr, 9, "a/b", 1},
        {FORBIDDEN_NAME_CHARACTERS, 0, "a/b", 1},
        {"ab", 2, "", 1},
        {FORBIDDEN_NAME_CHARACTERS, FORBIDDEN_NAME_CHARACTER_COUNT, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasNoForbiddenChars(c.characters, c.count, c.text), c.result)
            << (c.text ? c.text : "(null)") << " / " << c.count;
    // The order is part of the contract, because the counts select a prefix. "*" and "?" stand
    // last, so the shorter pattern count of 7 ends at "|" and lets wildcards through.
    EXPECT_STREQ(FORBIDDEN_NAME_CHARACTERS, "<>:\"/\\|*?");
}

TEST(PathHelpers, JoinDrivePath) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined; // null: refused
    };
    // The folder must start with "/" and the name must be one plain component, so that the result
    // stays directly inside the folder. A name that merely begins with two periods, such as "..a",
    // is still accepted.
    const Case cases[] = {
        {"/home/me", "a.jpg", "/home/me/a.jpg"},
        {"/home/me/", "a.jpg", "/home/me/a.jpg"},
        {"/", "etc", "/etc"},
        {"relative/dir", "a", nullptr},
        {"", "a", nullptr},
        {nullptr, "a", nullptr},
        {"/home", "", nullptr},
        {"/home", nullptr, nullptr},
        {"/home/me", "../etc", nullptr},
        {"/home/me", "a/b", nullptr},
        {"/home/me", "..", nullptr},
        {"/home/me", "..a", "/home/me/..a"},
    };
    for (const Case& c : cases) {
        char* joined = JoinDrivePath(c.folder, c.name);
        if (c.joined == nullptr)
            EXPECT_EQ(joined, nullptr) << (c.folder ? c.folder : "(null)");
        else
            EXPECT_STREQ(joined, c.joined);
        // The joined path belongs to the caller and is released with free. For a refused case the
        // pointer is null, which free accepts, so no branch is needed.
        std::free(joined);
    }
}

TEST(PathHelpers, BuildTargetPath) {
    struct Case {
        const char* name;
        const char* folder;
        const char* file;
        int dropExtension;
        const char* extension;
        int keepExtension;
        const char* want;
    };
    // With keepExtension 0 the given extension is added only to a name that has none: "photo"
    // becomes "photo.jpg" but "photo.tif" stays. With 1 it is added in any case, after
    // dropExtension has taken the old one off if asked.
    const Case cases[] = {
        {"plain join", "/out", "photo", 0, "jpg", 1, "/out/photo.jpg"},
        {"trailing slash dropped", "/out/", "photo", 0, "jpg", 1, "/out/photo.jpg"},
        {"root folder", "/", "photo", 0, "png", 1, "/photo.png"},
        {"own extension dropped", "/out", "photo.tif", 1, "jpg", 1, "/out/photo.jpg"},
        {"own extension kept in place of the given", "/out", "photo.tif", 0, "jpg", 0,
         "/out/photo.tif"},
        {"both extensions", "/out", "photo.tif", 0, "jpg", 1, "/out/photo.tif.jpg"},
        {"no extension given", "/out", "photo.tif", 1, nullptr, 1, "/out/photo"},
        {"a name without extension takes the given one", "/out", "photo", 0, "jpg", 0,
         "/out/photo.jpg"},
    };
    for (const Case& c : cases) {
        std::string path;
        ASSERT_EQ(
            BuildTargetPath(path, c.folder, c.file, c.dropExtension, c.extension, c.keepExtension),
            0)
            << c.name;
        EXPECT_EQ(path, c.want) << c.name;
    }
}

TEST(ReplaceExtension, LastComponentOnlyAndSizes) {
    struct Case {
        const char* name;
        const char* separators;
        int32_t size;
        int32_t result;
        const char* text;
    } cases[] = {
        {"picture.gif", "/", 260, 11, "picture.pal"},
        {"scan", "/", 260, 8, "scan.pal"},
        {"/home/a.b/scan", "/", 260, 18, "/home/a.b/scan.pal"}, // the folder's dot does not count
        {"/home/a.b/x.tar.gz", "/", 260, 19, "/home/a.b/x.tar.pal"},
        {"picture.gif", "/", 12, 11, "picture.pal"},
        {"picture.gif", "/", 11, -11, ""},
        // A container path's "\" ends a component too; a file system name keeps it as a character.
        {"scans.v2\\photo", "/\\", 260, 18, "scans.v2\\photo.pal"},
        {"scans.v2\\photo", "/", 260, 9, "scans.pal"},
    };
    // The result is the length without the NUL. "picture.pal" has 11 characters and needs a size
    // of 12; with 11 the call returns -11 and leaves an empty string. The fill of 'x' proves that
    // the terminator is written in that case too.
    for (const Case& c : cases) {
        char buffer[260];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(ReplaceExtension(buffer, c.size, c.name, "pal", c.separators), c.result)
            << c.name;
        EXPECT_EQ(std::string(buffer), c.text) << c.name;
    }
    // A null buffer gives the needed length negated, whatever the size says: "a.pal" has 5
    // characters.
    EXPECT_EQ(ReplaceExtension(nullptr, 100, "a.b", "pal"), -5);
}

TEST(UniqueDateFileName, NumbersTheNamesOfOneSecondUpTo99) {
    const std::string folder = UniqueTestPath() + "/scans/new";
    // SYSTEMTIME holds the day of the week third, ahead of the day, so this is 3 March 2012,
    // 09:05:07, written as 20120303090507 in the names.
    const SYSTEMTIME time = {2012, 3, 0, 3, 9, 5, 7, 0};
    std::string path;
    // The folder is made with its missing parents; a dot in the prefix is part of the name.
    ASSERT_EQ(UniqueDateFileName(path, folder.c_str(), "snap", "bmp", time), 0u);
    EXPECT_EQ(path, folder + "/snap2012030309050701.bmp");
    ASSERT_EQ(UniqueDateFileName(path, folder.c_str(), "v1.2", "bmp", time), 0u);
    EXPECT_EQ(path, folder + "/v1.22012030309050701.bmp");
    // A returned name is not reserved. The first round gets 01 again, although it was handed out
    // above, because no file of that name was written. Writing the file is what moves the next
    // call on to the following number.
    for (int n = 1; n <= 98; ++n) {
        ASSERT_EQ(UniqueDateFileName(path, folder.c_str(), "snap", "bmp", time), 0u);
        char expected[64];
        std::snprintf(expected, sizeof expected, "/snap20120303090507%.2d.bmp", n);
        ASSERT_EQ(path, folder + expected);
        ASSERT_TRUE(WriteWholeFile(path, "x"));
    }
    // The 99th is the last of that second.
    ASSERT_EQ(UniqueDateFileName(path, folder.c_str(), "snap", "bmp", time), 0u);
    EXPECT_EQ(path, folder + "/snap2012030309050799.bmp");
    ASSERT_TRUE(WriteWholeFile(path, "x"));
    // With 01 to 99 all present the call fails instead of going on to three digits, and it empties
    // the path, which still held name 99 from the call before.
    EXPECT_EQ(UniqueDateFileName(path, folder.c_str(), "snap", "bmp", time), 80u);
    EXPECT_TRUE(path.empty());
    // The next second starts again at 01.
    const SYSTEMTIME later = {2012, 3, 0, 3, 9, 5, 8, 0};
    ASSERT_EQ(UniqueDateFileName(path, folder.c_str(), "snap", "bmp", later), 0u);
    EXPECT_EQ(path, folder + "/snap2012030309050801.bmp");
}

TEST(UniqueDateFileName, AFolderThatCannotBeMadeIsAnError) {
    const std::string file = UniqueTestPath();
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    std::string path;
    EXPECT_EQ(UniqueDateFileName(path, (file + "/sub").c_str(), "scan", "bmp"), 80u)
        << "a file stands where a folder should";
    // An empty folder has an error code of its own, apart from that of a folder that cannot be
    // made. No name is left in the path after either failure.
    EXPECT_EQ(UniqueDateFileName(path, "", "scan", "bmp"), 161u);
    EXPECT_TRUE(path.empty());
}

} // namespace path_helpers_test
} // namespace
