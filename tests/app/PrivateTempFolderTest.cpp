// The program's private temporary folder and its swap file.
#include "app/PrivateTempFolder.h"
#include "core/FileByteStream.h"
#include "core/SaveJournal.h"
#include "core/TempStorage.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace private_temp_folder_test {

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(PrivateTempFolderTest, MadePrivateAndRemovedWithoutFollowingLinks) {
    std::string parent = UniqueTestPath("-TSRTemp");
    std::string folder;
    ASSERT_EQ(MakePrivateTempFolder(parent.c_str(), folder), 0u);
    EXPECT_EQ(folder.rfind(parent + "/orvx-", 0), 0u) << folder;
    struct stat info;
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Things outside that links inside point at must survive the removal.
    std::string outside = UniqueTestPath("-outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(outside + "/keep.txt", "keep"));
    ASSERT_EQ(::mkdir((folder + "/Archives").c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/Archives/Content[1].txt", "x"));
    ASSERT_TRUE(WriteWholeFile(folder + "/tsrIconCache1.dat", "y"));
    ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), (folder + "/Archives/link").c_str()), 0);

    EXPECT_EQ(RemovePrivateTempFolder(folder.c_str()), 0u);
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(parent)) << "only the private folder goes";
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
}

TEST(PrivateTempFolderTest, ALinkInThePlaceOfTheFolderIsLeftAlone) {
    std::string outside = UniqueTestPath("-outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(outside + "/keep.txt", "keep"));
    std::string link = UniqueTestPath("-link");
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_NE(RemovePrivateTempFolder(link.c_str()), 0u);
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
    EXPECT_NE(RemovePrivateTempFolder("relative"), 0u);
}

TEST(PrivateTempFolderTest, TheSwapFileIsMadeNewAndLeavesNoName) {
    std::string parent = UniqueTestPath("-TSRTemp");
    std::string folder;
    ASSERT_EQ(MakePrivateTempFolder(parent.c_str(), folder), 0u);
    CTempStorage storage;
    ASSERT_EQ(CreateSwapFile(&storage, folder.c_str()), 0u);
    std::string name = storage.path;
    EXPECT_EQ(name.rfind(folder + "/orvx", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // Deleted on close: the name is gone at once, so a crash leaves nothing behind.
    EXPECT_FALSE(Exists(name));

    CTempStorage none;
    EXPECT_NE(CreateSwapFile(&none, (folder + "/missing").c_str()), 0u);
    EXPECT_EQ(RemovePrivateTempFolder(folder.c_str()), 0u);
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

constexpr char kKilledSave[] = "ORVALIX_KILLED_SAVE";

// The run that is killed: its private folder in the temporary folder, a save of a large file
// under way, and the kill, as the user's kill -9 or a crash comes, before the save ends.
[[noreturn]] void SaveAndBeKilled(const std::string& parent, const std::string& target) {
    std::string folder;
    if (MakePrivateTempFolder(parent.c_str(), folder) == 0) {
        SetSaveJournalFolder(folder.c_str());
        CFileByteStream stream;
        if (stream.Open(target.c_str(), GENERIC_WRITE)) {
            const std::string block(1 << 16, 'x');
            for (int i = 0; i < 128; ++i)
                if (!stream.Write(block.data(), static_cast<uint32_t>(block.size())))
                    break;
        }
        ::raise(SIGKILL); // with the stream still open
    }
    ::raise(SIGKILL);
    std::abort();
}

// A run killed mid-save leaves its private folder and the hidden temporary file beside the
// save's target; the next start takes both away, and nothing it did not make: a live run's
// folder and a look-alike file of someone else's stay.
TEST(PrivateTempFolderTest, TheNextStartSweepsWhatARunKilledMidSaveLeft) {
    const std::string parent = UniqueTestPath("-TSRTemp");
    const std::string pictures = UniqueTestPath("-pictures");
    const std::string target = pictures + "/large.bmp";
    if (const char* killed = std::getenv(kKilledSave))
        SaveAndBeKilled(std::string(killed, std::strchr(killed, '\n')),
                        std::strchr(killed, '\n') + 1);

    ASSERT_EQ(::mkdir(pictures.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(pictures + "/.orvxBEEF.tmp", "not the program's"));
    std::string live;
    ASSERT_EQ(MakePrivateTempFolder(parent.c_str(), live), 0u);
    // A folder without a lock, from long ago: its run may never have made one and still work in
    // it, so it stays.
    const std::string old = parent + "/orvx-earlier";
    ASSERT_EQ(::mkdir(old.c_str(), 0700), 0);
    const struct timespec longAgo[2] = {{std::time(nullptr) - 3600, 0},
                                        {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), longAgo, 0), 0);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const ToolRun child = RunProgram({"env", "-u", "ORVALIX_TEST_TIMES",
                                      std::string(kKilledSave) + "=" + parent + "\n" + target, self,
                                      "--orvalix_each=PrivateTempFolderTest." + test});
    EXPECT_NE(child.status, 0) << "the saving run was not killed: " << child.Describe();
    const std::vector<std::string> left = Names(pictures);
    ASSERT_EQ(left.size(), 2u) << "the killed save left no temporary file beside its target";
    const std::string temporary = pictures + "/" + (left[0] == ".orvxBEEF.tmp" ? left[1] : left[0]);
    EXPECT_GE(std::filesystem::file_size(temporary), 1u << 20);
    ASSERT_EQ(Names(parent).size(), 3u) << "the killed run left no folder";

    SweepEndedRuns(parent.c_str(), live, true);
    EXPECT_EQ(Names(pictures), std::vector<std::string>{".orvxBEEF.tmp"});
    std::vector<std::string> kept = Names(parent);
    std::vector<std::string> expected = {"orvx-earlier", live.substr(parent.size() + 1)};
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    // The live run's own saves are noted and swept by no one.
    SetSaveJournalFolder(live.c_str());
    {
        CFileByteStream stream;
        ASSERT_TRUE(stream.Open(target.c_str(), GENERIC_WRITE));
        SweepEndedRuns(parent.c_str(), std::string(), true);
        EXPECT_EQ(Names(pictures).size(), 2u) << "a live run's save was swept";
        EXPECT_TRUE(stream.Close());
    }
    SetSaveJournalFolder("");
    EXPECT_TRUE(Exists(target));
    EXPECT_EQ(RemovePrivateTempFolder(live.c_str()), 0u);
}

// Keeps the process from opening any further descriptor while it lives: the limit is lowered to
// the lowest free one, as for a run started with every descriptor it may have in use.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp() {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(lowestFree, 0);
        ::close(lowestFree);
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorsUsedUp() { EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &m_saved), 0); }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

private:
    struct rlimit m_saved {};
};

// A run that could not lock its folder (it had no descriptor left when it made it) still works
// in it: a second run's start, with the preference to delete the temporary folder, leaves its
// folder, its notes and the temporary file of its save under way alone, however old the folder
// is, and the save ends as it should.
TEST(PrivateTempFolderTest, ARunThatCouldNotLockItsFolderIsNeverSweptWhileItRuns) {
    const std::string parent = UniqueTestPath("-TSRTemp");
    const std::string pictures = UniqueTestPath("-pictures");
    ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(pictures.c_str(), 0700), 0);
    std::string first;
    {
        DescriptorsUsedUp full;
        ASSERT_EQ(MakePrivateTempFolder(parent.c_str(), first), 0u);
    }
    ASSERT_EQ(Names(first), std::vector<std::string>{}) << "the first run's lock was made";
    SetSaveJournalFolder(first.c_str());
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open((pictures + "/large.bmp").c_str(), GENERIC_WRITE));
    const std::string block(1 << 16, 'x');
    ASSERT_TRUE(stream.Write(block.data(), static_cast<uint32_t>(block.size())));
    ASSERT_EQ(Names(first).size(), 1u) << "the save was not noted";
    // An hour later.
    const struct timespec longAgo[2] = {{std::time(nullptr) - 3600, 0},
                                        {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, first.c_str(), longAgo, 0), 0);

    std::string second;
    ASSERT_EQ(MakePrivateTempFolder(parent.c_str(), second), 0u);
    SweepEndedRuns(parent.c_str(), second, true);
    EXPECT_EQ(Names(first).size(), 1u) << "the first run's folder or its note was swept";
    EXPECT_EQ(Names(pictures).size(), 1u) << "the save's temporary file was swept";
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(Names(pictures), std::vector<std::string>{"large.bmp"});
    EXPECT_EQ(std::filesystem::file_size(pictures + "/large.bmp"), block.size());
    EXPECT_EQ(Names(first), std::vector<std::string>{}) << "the note outlived the save";
    SetSaveJournalFolder("");
    EXPECT_EQ(RemovePrivateTempFolder(first.c_str()), 0u);
    EXPECT_EQ(RemovePrivateTempFolder(second.c_str()), 0u);
}

// A save's note is taken back from the folder it was written into: when that folder has been
// moved away and another put at its path, the note goes from the moved folder, and the file of
// the same name in the one now at the path stays.
TEST(PrivateTempFolderTest, ANoteIsTakenBackFromTheFolderItWentInto) {
    const std::string journal = UniqueTestPath("-journal");
    const std::string moved = journal + "-moved";
    const std::string pictures = UniqueTestPath("-pictures");
    ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(pictures.c_str(), 0700), 0);
    SetSaveJournalFolder(journal.c_str());
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open((pictures + "/photo.bmp").c_str(), GENERIC_WRITE));
    const std::vector<std::string> notes = Names(journal);
    ASSERT_EQ(notes.size(), 1u) << "the save was not noted";
    ASSERT_EQ(::rename(journal.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
    ASSERT_TRUE(WriteWholeFile(journal + "/" + notes[0], "another's"));

    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(Names(moved), std::vector<std::string>{}) << "the note stayed where it was written";
    EXPECT_EQ(FileBytes(journal + "/" + notes[0]), "another's");
    SetSaveJournalFolder("");
}

} // namespace private_temp_folder_test
} // namespace
