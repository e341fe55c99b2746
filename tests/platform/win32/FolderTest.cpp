/*
 * Checks folder searches, the stopping of a listing from another thread, and the making and
 * removing of folders through the Win32-style calls, against entries made with POSIX calls. Two
 * helpers run a search from FindFirstFile through FindNextFile to FindClose: Search returns
 * attributes keyed by name, while Names keeps the order in which entries came. Tests that don't
 * care about order use the first, and the ordering test uses the second. The listing test shares
 * one structure between two threads, with an event to release each listing and atomic results to
 * report it.
 */
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace folder_test {

// Every entry a search yields, by name, with its attributes.
std::map<std::string, DWORD> Search(const std::string& pattern, DWORD* error = nullptr) {
    // The map sorts by name, so the search's own order is lost here and an entry yielded twice
    // would count once.
    std::map<std::string, DWORD> found;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        // Handed out through the pointer because later calls may replace the thread's last error
        // before the caller looks.
        if (error != nullptr)
            *error = GetLastError();
        return found;
    }
    // FindFirstFile has already filled in the first entry, so it is stored before the next is
    // asked for.
    do
        found[data.cFileName] = data.dwFileAttributes;
    while (FindNextFile(find, &data));
    // The loop ends on any failure; only this code says that the entries really ran out. It is
    // read before FindClose can change it.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    if (error != nullptr)
        *error = 0;
    return found;
}

std::string MakeFolder() {
    std::string folder = UniqueTestPath();
    EXPECT_EQ(::mkdir(folder.c_str(), 0777), 0);
    return folder;
}

TEST(Win32Find, MatchesNamesLikeWindows) {
    const std::string dir = MakeFolder();
    for (const char* name : {"a.jpg", "b.JPG", "noext", "two.dots.txt"})
        ASSERT_TRUE(WriteWholeFile(dir + "/" + name, "x"));
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // A trailing ".*" also matches a name without a dot, so "*.*" finds everything and "noext.*"
    // finds noext. "?.*" takes exactly one character before that, which fits "." and ".." but not
    // noext. Expected names stand in byte order, as Search's map returns them.
    const Case cases[] = {
        {"*", {".", "..", "a.jpg", "b.JPG", "noext", "two.dots.txt"}},
        {"*.*", {".", "..", "a.jpg", "b.JPG", "noext", "two.dots.txt"}},
        {"*.jpg", {"a.jpg"}}, // names are told apart by case here
        {"?.*", {".", "..", "a.jpg", "b.JPG"}},
        {"noext.*", {"noext"}},
        {"*.txt", {"two.dots.txt"}},
        {"noext", {"noext"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto& [name, attributes] : Search(dir + "/" + c.pattern))
            names.push_back(name);
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    // An existing folder without a match gives ERROR_FILE_NOT_FOUND, and a missing folder gives
    // ERROR_PATH_NOT_FOUND, with or without wildcards.
    DWORD error = 0;
    EXPECT_TRUE(Search(dir + "/*.png", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Search(dir + "/absent", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Search(dir + "/missing/*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(Search(dir + "/missing/x", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

// The names a search yields, in its order.
std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFile(find, &data));
    EXPECT_TRUE(FindClose(find));
    return names;
}

// Whatever order the entries were made in and the file system keeps them in, a search gives
// them as an NTFS folder's index does: letters compared upper-cased (so "_" comes after every
// letter), names differing only in case by their bytes, "." and ".." first.
TEST(Win32Find, GivesAFoldersEntriesInNameOrder) {
    // "aB" precedes "a_1" because "B" sorts before "_", which a lower-case comparison would
    // reverse. "d10" precedes "d9" because digits compare as characters, not as numbers.
    const std::vector<std::string> sorted = {
        "A.png", "aB.png", "a_1.png", "b.png", "C.png", "c.png", "d10", "d9", "\xc3\xa9t\xc3\xa9"};
    const std::string dir = MakeFolder();
    // Created in reverse, so returning entries in creation order would fail.
    for (auto name = sorted.rbegin(); name != sorted.rend(); ++name)
        ASSERT_TRUE(WriteWholeFile(dir + "/" + *name, "x"));
    ASSERT_EQ(::mkdir((dir + "/B-folder").c_str(), 0777), 0);
    std::vector<std::string> expected = {".", ".."};
    expected.insert(expected.end(), sorted.begin(), sorted.end());
    // Index 5 follows ".", "..", "A.png", "aB.png" and "a_1.png". The folder sorts among the
    // files, ahead of "b.png" because "-" comes before ".".
    expected.insert(expected.begin() + 5, "B-folder");
    EXPECT_EQ(Names(dir + "/*"), expected);
    EXPECT_EQ(Names(dir + "/*.png"),
              (std::vector<std::string>{"A.png", "aB.png", "a_1.png", "b.png", "C.png", "c.png"}));

    // The folder is read as the search starts: an entry removed before its turn is passed over.
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((dir + "/?.png").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "A.png");
    // b.png would have been next after A.png; with it gone, the search must go on to C.png instead
    // of ending or reporting it.
    ASSERT_EQ(::unlink((dir + "/b.png").c_str()), 0);
    std::vector<std::string> rest;
    while (FindNextFile(find, &data))
        rest.push_back(data.cFileName);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(rest, (std::vector<std::string>{"C.png", "c.png"}));
    FindClose(find);
}

TEST(Win32Find, DescribesEntriesWithWindowsAttributes) {
    const std::string dir = MakeFolder();
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0777), 0);
    ASSERT_TRUE(WriteWholeFile(dir + "/file", std::string(70000, 'x')));
    ASSERT_TRUE(WriteWholeFile(dir + "/locked", "x"));
    // Without the owner's write permission, the file counts as read-only.
    ASSERT_EQ(::chmod((dir + "/locked").c_str(), 0444), 0);
    ASSERT_TRUE(WriteWholeFile(dir + "/.dotfile", "x"));
    ASSERT_EQ(::symlink("folder", (dir + "/folder-link").c_str()), 0);
    ASSERT_EQ(::symlink("locked", (dir + "/file-link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir + "/dangling").c_str()), 0);

    std::map<std::string, DWORD> found = Search(dir + "/*");
    EXPECT_EQ(found["folder"], FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(found["file"], FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(found["locked"], FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(found[".dotfile"], FILE_ATTRIBUTE_HIDDEN);
    // A link carries the directory flag of its target as well as its own reparse flag.
    EXPECT_EQ(found["folder-link"], FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    // The target is read-only, yet the link doesn't take over that attribute.
    EXPECT_EQ(found["file-link"], FILE_ATTRIBUTE_REPARSE_POINT);
    // A link to nothing is still listed and does not end the search.
    EXPECT_EQ(found["dangling"], FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(found["."], FILE_ATTRIBUTE_DIRECTORY);

    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((dir + "/file").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "file");
    EXPECT_EQ(data.nFileSizeLow, 70000u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // Last write time in 100 ns units since 1601: after 2020-01-01.
    uint64_t written = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                       data.ftLastWriteTime.dwLowDateTime;
    // From 1601 to 2020 there are 13222310400 seconds, times 10000000 units each.
    EXPECT_GT(written, 132223104000000000ull);
    EXPECT_FALSE(FindNextFile(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(find);
}

// A folder of many names listed on a thread of its own: CancelSynchronousIo stops a listing
// the thread said may be stopped, which fails as stopped; a listing outside such a scope (a
// clean-up's, a name check's) and a thread in none have nothing to stop.
TEST(Win32Find, CancelSynchronousIoStopsAListingMarkedStoppable) {
    const std::string folder = MakeFolder();
    // So many entries make the listing last long enough for the other thread to catch it under
    // way.
    for (int i = 0; i < 50000; ++i) {
        const int fd =
            ::open((folder + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    struct Listing {
        std::string pattern;
        HANDLE go = nullptr;
        // The listings' last errors (the stoppable one's, then the other's), 0 for one that went
        // through.
        std::atomic<DWORD> errors[2] = {1, 1};
    } listing{folder + "/*"};
    // An auto-reset event: each SetEvent lets one listing start, and the second waits for its own
    // signal.
    listing.go = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    auto body = [](LPVOID parameter) -> DWORD {
        auto* l = static_cast<Listing*>(parameter);
        auto list = [l](std::atomic<DWORD>& error) {
            WaitForSingleObject(l->go, INFINITE);
            WIN32_FIND_DATA data;
            HANDLE find = FindFirstFile(l->pattern.c_str(), &data);
            error = find == INVALID_HANDLE_VALUE ? GetLastError() : 0;
            if (find != INVALID_HANDLE_VALUE)
                FindClose(find);
        };
        {
            // The mark lasts for this block only, so it is gone before the second listing starts.
            const CSynchronousIo stoppable;
            list(l->errors[0]);
        }
        list(l->errors[1]);
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, body, &listing, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    SetEvent(listing.go);
    // Retried because a call made before the listing is under way has nothing to stop. The second
    // condition ends the loop if the listing finishes first, and the check of its error then
    // fails.
    while (!CancelSynchronousIo(thread) && listing.errors[0] == 1)
        std::this_thread::yield();
    // A successful cancel only asks for the stop; the listing reports its result a little later.
    while (listing.errors[0] == 1)
        std::this_thread::yield();
    SetEvent(listing.go);
    // Cancels again and again for as long as the unmarked listing runs, so that any effect on it
    // would show in its error.
    while (listing.errors[1] == 1)
        (void)CancelSynchronousIo(thread);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // The thread has ended but its handle is still open, so this tests a valid handle with nothing
    // to stop.
    EXPECT_FALSE(CancelSynchronousIo(thread)) << "nothing is under way";
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    CloseHandle(thread);
    CloseHandle(listing.go);
    EXPECT_EQ(listing.errors[0].load(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(listing.errors[1].load(), 0u) << "a listing not marked stoppable was stopped";
    std::filesystem::remove_all(folder);
}

TEST(Win32Folder, CreateAndRemoveLikeWindows) {
    const std::string dir = MakeFolder();
    const std::string sub = dir + "/sub";
    EXPECT_TRUE(CreateDirectory(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectory(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only the last folder of a path is created; a missing parent is an error.
    EXPECT_FALSE(CreateDirectory((dir + "/missing/sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    ASSERT_TRUE(WriteWholeFile(sub + "/f", "x"));
    EXPECT_FALSE(RemoveDirectory(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // The path exists but names a file, which has its own error, distinct from a missing path.
    EXPECT_FALSE(RemoveDirectory((sub + "/f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    ASSERT_EQ(::unlink((sub + "/f").c_str()), 0);

    // A read-only folder is refused until its attribute is cleared, as on Windows.
    ASSERT_TRUE(SetFileAttributes(sub.c_str(), FILE_ATTRIBUTE_READONLY));
    // POSIX rmdir ignores the folder's own mode, so the read-only refusal needs a check of its
    // own.
    EXPECT_FALSE(RemoveDirectory(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(SetFileAttributes(sub.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectory(sub.c_str()));

    // A link to a folder goes itself; the folder it names stays.
    const std::string target = dir + "/target";
    ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(target.c_str(), (dir + "/link").c_str()), 0);
    // POSIX rmdir refuses a symbolic link, so a link has to be recognised and removed as one.
    EXPECT_TRUE(RemoveDirectory((dir + "/link").c_str()));
    struct stat st;
    // lstat looks at the link itself, and stat below confirms that the target folder is still
    // there.
    EXPECT_NE(::lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_EQ(::stat(target.c_str(), &st), 0);
}

} // namespace folder_test
} // namespace
