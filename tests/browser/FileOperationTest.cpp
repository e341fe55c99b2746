// The file operation engine on trees made by the tests: copies and moves checked against diff and
// stat, links, devices, clashes, cancel, refusals, the catalogue's rows and failures of the disk.
#include "browser/FileOperation.h"
#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/FileCopyTuning.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/browser/ChildProcess.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
namespace file_operation_test {

// A FIFO, a socket and a device node: entries that must never be opened.
void MakeSpecialEntries(const std::string& folder) {
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0644), 0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Bound through the open folder: a socket's address holds 107 bytes, less than the path of
    // a test folder in a deep checkout.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/socket", folderFd);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(folderFd);
    ::close(fd);
    ASSERT_EQ(bound, 0);
    ASSERT_EQ(::mknod((folder + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
}

class FileOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAppStringSource(TestStringSource);
        m_catalogPath = UniqueTestPath(".dbf");
        ASSERT_EQ(OpenCatalog(&m_catalog, m_catalogPath.c_str()), 0u);
    }
    void TearDown() override {
        CloseCatalog(m_catalog);
        SetAppStringSource(nullptr);
        for (const std::string& folder : m_removeAfter)
            RunShellLine("chmod -R u+w " + ShellQuote(folder) + "; rm -rf " + ShellQuote(folder));
    }

    void CatalogFile(const std::string& path) {
        CatalogFileRecord record = {};
        record.fields = FILE_FIELD_NAME | FILE_FIELD_BY_PATH | FILE_FIELD_AUTHOR;
        record.name = path.c_str();
        record.author = "tester";
        int64_t rowId = -1;
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(AddFileRecord(&rowId, nullptr, m_catalog, &record), 0u) << path;
    }
    // A query through the sqlite3 tool on a plain copy of the catalogue.
    std::string Query(const std::string& sql) {
        std::string output;
        EXPECT_EQ(RunSqliteTool(PlainCopy(m_catalogPath), sql, output), 0) << output;
        return output;
    }
    // "path author" of every file row below a folder, the path relative to it, sorted.
    std::string FileRows(const std::string& folder) {
        std::string rows = Query(
            "WITH RECURSIVE p(id, path) AS (SELECT rowid, '' FROM qzPathTable WHERE pid = -1 UNION "
            "ALL SELECT c.rowid, p.path || '/' || c.name FROM qzPathTable c JOIN p ON c.pid = "
            "p.id) "
            "SELECT p.path || '/' || f.name || ' ' || ifnull(f.author, '') FROM qzFileTable f "
            "JOIN p ON f.dir = p.id ORDER BY 1;");
        std::string prefix = folder + "/";
        std::string below;
        size_t start = 0;
        while (start < rows.size()) {
            size_t end = rows.find('\n', start);
            std::string line = rows.substr(start, end - start);
            if (line.compare(0, prefix.size(), prefix) == 0)
                below += line.substr(prefix.size()) + "\n";
            start = end == std::string::npos ? rows.size() : end + 1;
        }
        return below;
    }
    std::string Folder(const std::string& root = std::string()) {
        std::string folder = MakeTestFolder(root);
        if (!root.empty())
            m_removeAfter.push_back(folder);
        return folder;
    }

    // count small files f000.txt... in folder, each of its own bytes, mode and time, catalogued
    // in one transaction; their names in order.
    std::vector<std::string> MakeSmallFiles(const std::string& folder, int count) {
        static const int modes[] = {0644, 0600, 0755, 0444, 0664};
        std::vector<std::string> names;
        CriticalSectionLock lock(&CATALOG_LOCK);
        EXPECT_EQ(ExecCatalogSql(m_catalog, "BEGIN TRANSACTION"), 0u);
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.txt", i);
            names.push_back(name);
            std::string path = folder + "/" + name;
            MakeFile(path, SmallFileText(path, i), modes[i % 5], 1400000000 + i * 977);
            CatalogFileRecord record = {};
            record.fields = FILE_FIELD_NAME | FILE_FIELD_BY_PATH | FILE_FIELD_AUTHOR;
            record.name = path.c_str();
            record.author = "tester";
            int64_t rowId = -1;
            EXPECT_EQ(AddFileRecord(&rowId, nullptr, m_catalog, &record), 0u) << path;
        }
        EXPECT_EQ(ExecCatalogSql(m_catalog, "COMMIT TRANSACTION"), 0u);
        return names;
    }
    static std::string SmallFileText(const std::string& path, int i) {
        return RandomBytes(static_cast<size_t>(i * 131 % 9000), static_cast<uint32_t>(i)) + path;
    }

    std::string m_catalogPath;
    sqlite3* m_catalog = nullptr;
    std::vector<std::string> m_removeAfter;
};

TEST_F(FileOperationTest, CopiedTreeMatchesItsSourceWithModesTimesAndLinks) {
    std::string source = Folder() + "/album";
    MakeFolder(source, 0750);
    MakeFolder(source + "/nested");
    MakeFolder(source + "/nested/deeper", 0700);
    MakeFile(source + "/empty.txt", "", 0600, 1400000000);
    MakeFile(source + "/photo.jpg", RandomBytes(200000, 1), 0644, 1500000123);
    MakeFile(source + "/readonly.txt", "fixed", 0444, 1600000000);
    MakeFile(source + "/nested/run.sh", "#!/bin/sh\n", 0755, 1300000000);
    MakeFile(source + "/nested/deeper/big.bin", RandomBytes(3 * 1024 * 1024 + 17, 2), 0640);
    ASSERT_EQ(::symlink("photo.jpg", (source + "/link-to-photo").c_str()), 0);
    ASSERT_EQ(::symlink("nested", (source + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("/nowhere/at/all", (source + "/dangling").c_str()), 0);
    struct timespec folderTimes[2] = {{1200000000, 0}, {1200000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (source + "/nested").c_str(), folderTimes, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), folderTimes, 0), 0);

    std::string destination = Folder() + "/copies";
    ScriptedUi ui;
    FileOperation done;
    ASSERT_EQ(RunOperation(FO_COPY, {source}, destination, &ui, nullptr, REPLACE_ASK, &done), 0u);
    EXPECT_EQ(DiffTrees(source, destination + "/album"), "");
    EXPECT_EQ(StatListing(destination + "/album"), StatListing(source));
    EXPECT_EQ(StatListing(destination).substr(0, 25), "./album 750 1200000000 di");
    EXPECT_EQ(done.foldersDone, 1u);
    EXPECT_EQ(done.filesDone, 0u);
    EXPECT_FALSE(done.fAnyOperationsAborted);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(ui.finished, 1);
    EXPECT_GT(ui.polls, 3) << "polls come between entries and blocks";
    char target[64] = {};
    ASSERT_GT(::readlink((destination + "/album/link-to-folder").c_str(), target, sizeof target),
              0);
    EXPECT_STREQ(target, "nested") << "a link is copied as itself";
    EXPECT_EQ(TemporaryLeftovers(destination), "");
}

// Gives a folder a default ACL under which new entries get nothing for their group and others.
void RestrictNewEntries(const std::string& folder) {
    struct Entry {
        uint16_t tag, permissions;
        uint32_t id;
    };
    struct {
        uint32_t version = 2;
        Entry entries[3] = {{0x01, 7, 0xFFFFFFFFu}, {0x04, 0, 0xFFFFFFFFu}, {0x20, 0, 0xFFFFFFFFu}};
    } acl;
    ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0), 0)
        << std::strerror(errno);
}

TEST_F(FileOperationTest, CopiesKeepTheirModesWhateverTheRulesForNewFiles) {
    std::string sourceRoot = Folder();
    std::string source = sourceRoot + "/modes";
    MakeFolder(source, 0775);
    MakeFile(source + "/shared.txt", "a", 0664);
    MakeFile(source + "/plain.txt", "b", 0644);
    MakeFile(source + "/private.txt", "c", 0600);
    MakeFile(source + "/tool.sh", "d", 0755);
    MakeFile(source + "/fixed.txt", "e", 0444);
    MakeFile(source + "/sticky.txt", "f", 01644);
    // A strict umask, and the usual one in a folder whose default ACL takes bits away; the
    // umask is the process's, so each copy runs in a child.
    std::string strict = Folder(), restricted = Folder();
    RestrictNewEntries(restricted);
    for (const auto& [destination, mask] : {std::pair{strict, 077}, std::pair{restricted, 022}}) {
        int status = RunInChild(CHILD_PLAIN, [&, mask = mask, destination = destination] {
            ::umask(static_cast<mode_t>(mask));
            ScriptedUi ui;
            return RunOperation(FO_COPY, {source}, destination, &ui) == 0 && ui.errors.empty() ? 0
                                                                                               : 90;
        });
        EXPECT_EQ(status, 0) << destination;
        EXPECT_EQ(StatListing(destination), StatListing(sourceRoot)) << destination;
    }
}

TEST_F(FileOperationTest, ATreeDeeperThanTheOpenFileLimitIsCopiedWhole) {
    std::string source = Folder() + "/deep";
    std::string folder = source;
    for (int level = 0; level < 40; ++level) {
        MakeFolder(folder);
        MakeFile(folder + "/a.txt", "level " + std::to_string(level));
        folder += "/d";
        MakeFile(source + "/z" + std::to_string(level) + ".txt", "after");
    }
    std::string destination = Folder();
    int status = RunInChild(CHILD_PLAIN, [&] {
        // A few descriptors beyond those already open: fewer than the tree has levels.
        rlimit limit = {0, 0};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 90;
        // Above the highest descriptor open, which earlier tests of the process may have left
        // above a free one.
        int highest = ::open("/dev/null", O_RDONLY);
        if (DIR* open = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(open))
                highest = std::max(highest, std::atoi(entry->d_name));
            ::closedir(open);
        }
        limit.rlim_cur = static_cast<rlim_t>(highest) + 8;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 91;
        ScriptedUi ui;
        if (RunOperation(FO_COPY, {source}, destination, &ui) != 0 || !ui.errors.empty())
            return 92;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DiffTrees(source, destination + "/deep"), "");
}

TEST_F(FileOperationTest, MoveOnOneFileSystemRenamesWholeFoldersAndTheirRows) {
    std::string root = Folder();
    std::string source = root + "/trip";
    MakeFolder(source);
    MakeFile(source + "/a.jpg", "a");
    MakeFile(root + "/loose.jpg", "loose");
    CatalogFile(source + "/a.jpg");
    CatalogFile(root + "/loose.jpg");
    unsigned long long inode = InodeOf(source);
    std::string destination = root + "/sorted";

    ScriptedUi ui;
    FileOperation done;
    ASSERT_EQ(RunOperation(FO_MOVE, {source, root + "/loose.jpg"}, destination, &ui, m_catalog,
                           REPLACE_ASK, &done),
              0u);
    EXPECT_EQ(InodeOf(destination + "/trip"), inode) << "the folder was renamed, not copied";
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(FileText(destination + "/loose.jpg"), "loose");
    EXPECT_EQ(done.foldersDone, 1u);
    EXPECT_EQ(done.filesDone, 1u);
    EXPECT_EQ(FileRows(root), "sorted/loose.jpg tester\nsorted/trip/a.jpg tester\n");
}

TEST_F(FileOperationTest, MoveToAnotherFileSystemCopiesThenRemovesAndKeepsWhatWasLeftBehind) {
    std::string source = Folder() + "/photos";
    MakeFolder(source);
    MakeFolder(source + "/keep");
    MakeFolder(source + "/keep/inner");
    MakeFolder(source + "/go");
    MakeFile(source + "/top.jpg", RandomBytes(150000, 3), 0640, 1450000000);
    MakeFile(source + "/go/a.txt", "a");
    MakeFile(source + "/keep/b.txt", "b");
    MakeFile(source + "/keep/inner/c.txt", "c");
    ASSERT_EQ(::symlink("top.jpg", (source + "/link").c_str()), 0);
    MakeSpecialEntries(source + "/keep/inner");
    CatalogFile(source + "/top.jpg");
    // An old time on the folder that keeps children: taking its children out makes it new, and
    // the copy must carry the time it had.
    RunToolChecked({"touch", "-h", "-d", "@1400000000", source + "/keep"});
    std::string expected = Folder() + "/expected";
    RunToolChecked({"cp", "-a", source, expected});

    std::string destination = Folder("/dev/shm");
    ScriptedUi ui;
    FileOperation done;
    ASSERT_EQ(RunOperation(FO_MOVE, {source}, destination, &ui, m_catalog, REPLACE_ASK, &done), 0u);
    std::string moved = destination + "/photos";
    // Everything but the FIFO, the socket and the device arrived; they stay where they were,
    // and so do the folders holding them, and nothing else.
    RunToolChecked({"rm", expected + "/keep/inner/pipe", expected + "/keep/inner/socket",
                    expected + "/keep/inner/null"});
    EXPECT_EQ(DiffTrees(expected, moved), "");
    std::string movedStat =
        RunToolChecked({"stat", "-c", "%a %Y", moved + "/top.jpg", moved + "/keep"});
    std::string expectedStat =
        RunToolChecked({"stat", "-c", "%a %Y", expected + "/top.jpg", expected + "/keep"});
    EXPECT_EQ(movedStat, "640 1450000000\n755 1400000000\n");
    EXPECT_EQ(expectedStat, movedStat);
    std::string left =
        RunShellLineChecked("cd " + ShellQuote(source) + " && find . -mindepth 1 | sort");
    EXPECT_EQ(left, "./keep\n./keep/inner\n./keep/inner/null\n./keep/inner/pipe\n"
                    "./keep/inner/socket\n");
    EXPECT_TRUE(Exists(source + "/keep/inner/pipe"));
    EXPECT_TRUE(Exists(source + "/keep/inner/socket"));
    EXPECT_TRUE(Exists(source + "/keep/inner/null"));
    EXPECT_FALSE(Exists(source + "/keep/b.txt"));
    EXPECT_FALSE(Exists(source + "/keep/inner/c.txt"));
    EXPECT_FALSE(Exists(source + "/go"));
    EXPECT_FALSE(Exists(source + "/top.jpg"));
    EXPECT_EQ(done.foldersDone, 1u);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(TemporaryLeftovers(destination), "");
    EXPECT_EQ(FileRows(destination), "photos/top.jpg tester\n");
    EXPECT_EQ(FileRows(source), "");
}

TEST_F(FileOperationTest, KeepBothNamesPutTheNumberBeforeTheLastExtension) {
    struct Case {
        const char* name;
        const char* second;
    };
    const Case cases[] = {
        {"photo.jpg", "photo(2).jpg"}, {"a.tar.gz", "a.tar(2).gz"},
        {".profile", ".profile(2)"},   {".config.json", ".config(2).json"},
        {"README", "README(2)"},       {"name.", "name(2)."},
    };
    for (const Case& c : cases) {
        std::string result;
        EXPECT_TRUE(FormatKeepBothName(c.name, 2, result)) << c.name;
        EXPECT_EQ(result, c.second);
    }
    std::string result;
    EXPECT_TRUE(FormatKeepBothName(std::string(252, 'x').c_str(), 9, result));
    EXPECT_FALSE(FormatKeepBothName(std::string(253, 'x').c_str(), 2, result))
        << "a name never passes 255 bytes";

    // The first free number; a dangling link takes its name too.
    std::string folder = Folder();
    MakeFile(folder + "/photo.jpg", "1");
    MakeFile(folder + "/photo(2).jpg", "2");
    ASSERT_EQ(::symlink("/nowhere", (folder + "/photo(3).jpg").c_str()), 0);
    std::string path;
    ASSERT_EQ(MakeUniqueTargetName(folder.c_str(), "photo.jpg", path), 0u);
    EXPECT_EQ(path, folder + "/photo(4).jpg");
    EXPECT_EQ(MakeUniqueTargetName(folder.c_str(), std::string(254, 'x').c_str(), path),
              ERROR_FILENAME_EXCED_RANGE);

    // Copying photo.jpg into a folder that has one, keeping both, twice.
    std::string source = Folder();
    MakeFile(source + "/photo.jpg", "new");
    std::string destination = Folder();
    MakeFile(destination + "/photo.jpg", "old");
    for (const char* made : {"photo(2).jpg", "photo(3).jpg"}) {
        ScriptedUi ui;
        ui.replaceAnswers = {REPLACE_KEEP_BOTH};
        ASSERT_EQ(RunOperation(FO_COPY, {source + "/photo.jpg"}, destination, &ui), 0u);
        EXPECT_EQ(FileText(destination + "/" + made), "new");
        EXPECT_EQ(ui.questions, std::vector<std::string>{destination + "/photo.jpg"});
    }
    EXPECT_EQ(FileText(destination + "/photo.jpg"), "old");
}

TEST_F(FileOperationTest, ClashAnswersSkipKeepBothAndReplaceWithoutTruncating) {
    struct Case {
        const char* name;
        UINT function;
        int32_t answer;
        const char* existingAfter; // the destination file's text afterwards
        bool sourceKept;
    };
    const Case cases[] = {
        {"copy, skip", FO_COPY, REPLACE_SKIP, "old", true},
        {"move, skip", FO_MOVE, REPLACE_SKIP, "old", true},
        {"copy, replace", FO_COPY, REPLACE_REPLACE, "new", true},
        {"move, replace", FO_MOVE, REPLACE_REPLACE, "new", false},
        {"move, keep both", FO_MOVE, REPLACE_KEEP_BOTH, "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = Folder();
        MakeFile(source + "/a.txt", "new", 0600, 1234567890);
        std::string destination = Folder();
        MakeFile(destination + "/a.txt", "old");
        // A second name of the existing file: a replace must leave its data alone.
        ASSERT_EQ(::link((destination + "/a.txt").c_str(), (source + "/old-link").c_str()), 0);
        unsigned long long sourceInode = InodeOf(source + "/a.txt");
        ScriptedUi ui;
        ui.replaceAnswers = {c.answer};
        ASSERT_EQ(RunOperation(c.function, {source + "/a.txt"}, destination, &ui), 0u);
        EXPECT_EQ(FileText(destination + "/a.txt"), c.existingAfter);
        EXPECT_EQ(FileText(source + "/old-link"), "old") << "the replaced file was not written";
        EXPECT_EQ(Exists(source + "/a.txt"), c.sourceKept);
        if (c.answer == REPLACE_KEEP_BOTH) {
            EXPECT_EQ(FileText(destination + "/a(2).txt"), "new");
        }
        if (c.function == FO_MOVE && c.answer == REPLACE_REPLACE) {
            EXPECT_EQ(InodeOf(destination + "/a.txt"), sourceInode) << "one rename";
            EXPECT_EQ(StatListing(destination), "./a.txt 600 1234567890 regular file\n");
        }
        EXPECT_TRUE(ui.replaceAnswers.empty());
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(TemporaryLeftovers(destination), "");
    }
}

TEST_F(FileOperationTest, ANameTakenInAFolderTheCopyMadeIsStillAsked) {
    // Another program writes a file of the name into the folder the copy has just made, right
    // before that file is copied: the clash is found when the copy is named, and asked.
    struct Case {
        int32_t answer;
        const char* numberedText; // album/b(2).txt afterwards, or null for none
    };
    for (const Case& c : {Case{REPLACE_KEEP_BOTH, "new"}, Case{REPLACE_SKIP, nullptr}}) {
        std::string source = Folder();
        MakeFolder(source + "/album");
        MakeFile(source + "/album/b.txt", "new");
        std::string destination = Folder();
        ScriptedUi ui;
        ui.replaceAnswers = {c.answer};
        bool written = false;
        ui.TakeNameWhenShown("b.txt", destination + "/album/b.txt", &written);
        ASSERT_EQ(RunOperation(FO_COPY, {source + "/album"}, destination, &ui), 0u);
        ASSERT_TRUE(written);
        EXPECT_EQ(ui.questions.size(), 1u);
        EXPECT_EQ(FileText(destination + "/album/b.txt"), "other");
        EXPECT_EQ(Exists(destination + "/album/b(2).txt"), c.numberedText != nullptr);
        if (c.numberedText != nullptr) {
            EXPECT_EQ(FileText(destination + "/album/b(2).txt"), c.numberedText);
        }
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(TemporaryLeftovers(destination), "");
    }
}

TEST_F(FileOperationTest, ReplaceForAllIsAskedOnce) {
    std::string source = Folder();
    std::string destination = Folder();
    std::vector<std::string> sources;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        MakeFile(source + "/" + name, std::string("new ") + name);
        MakeFile(destination + "/" + name, "old");
        sources.push_back(source + "/" + name);
    }
    MakeFolder(source + "/sub");
    MakeFile(source + "/sub/d.txt", "new d");
    MakeFolder(destination + "/sub");
    MakeFile(destination + "/sub/d.txt", "old");
    sources.push_back(source + "/sub");
    ScriptedUi ui;
    ui.replaceAnswers = {REPLACE_REPLACE | REPLACE_APPLY_TO_ALL};
    FileOperation done;
    ASSERT_EQ(RunOperation(FO_COPY, sources, destination, &ui, nullptr, REPLACE_ASK, &done), 0u);
    EXPECT_EQ(ui.questions.size(), 1u);
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(FileText(destination + "/" + name), std::string("new ") + name);
    EXPECT_EQ(FileText(destination + "/sub/d.txt"), "new d") << "folders merge";
    EXPECT_EQ(done.filesDone, 3u);
    EXPECT_EQ(done.foldersDone, 1u);
}

TEST_F(FileOperationTest, CancelKeepsFinishedFilesAndTheirRowsAndLeavesNoPartialFile) {
    std::string source = Folder();
    MakeFile(source + "/a.bin", RandomBytes(1000, 4));
    MakeFile(source + "/b.bin", RandomBytes(1000, 5));
    MakeFile(source + "/c.bin", RandomBytes(4 * 1024 * 1024, 6));
    MakeFile(source + "/d.bin", "d");
    std::vector<std::string> sources;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        CatalogFile(source + "/" + name);
        sources.push_back(source + "/" + name);
    }
    std::string destination = Folder();
    ScriptedUi ui;
    // Cancelled in the middle of c.bin, after its first call moved bytes; the copy under way
    // shows under no name, neither its own nor a temporary one.
    int pollsInC = 0;
    std::string whileCopying;
    ui.onPoll = [&](const FileOperationProgress& progress) {
        if (progress.name != nullptr && std::string(progress.name) == "c.bin" && ++pollsInC >= 2) {
            whileCopying = RunToolChecked({"ls", "-A", destination});
            return 1;
        }
        return 0;
    };
    FileOperation done;
    EXPECT_EQ(RunOperation(FO_COPY, sources, destination, &ui, m_catalog, REPLACE_ASK, &done),
              ERR_CANCELLED);
    EXPECT_TRUE(done.fAnyOperationsAborted);
    EXPECT_EQ(done.filesDone, 2u);
    EXPECT_EQ(FileText(destination + "/a.bin"), RandomBytes(1000, 4));
    EXPECT_EQ(FileText(destination + "/b.bin"), RandomBytes(1000, 5));
    EXPECT_FALSE(Exists(destination + "/c.bin"));
    EXPECT_FALSE(Exists(destination + "/d.bin"));
    EXPECT_EQ(TemporaryLeftovers(destination), "");
    EXPECT_EQ(whileCopying, "a.bin\nb.bin\n");
    EXPECT_TRUE(ui.errors.empty()) << "a cancel shows nothing";
    EXPECT_EQ(FileRows(destination), "a.bin tester\nb.bin tester\n");
    EXPECT_EQ(FileRows(source), "a.bin tester\nb.bin tester\nc.bin tester\nd.bin tester\n");
}

TEST_F(FileOperationTest, RefusalsGoByTheResolvedDestination) {
    std::string root = Folder();
    std::string source = root + "/src";
    MakeFolder(source);
    MakeFolder(source + "/sub");
    MakeFile(source + "/file.txt", "f");
    ASSERT_EQ(::symlink(source.c_str(), (root + "/link-to-src").c_str()), 0);
    ASSERT_EQ(::symlink((source + "/sub").c_str(), (root + "/link-to-sub").c_str()), 0);
    std::string cdrom = root + "/disc";
    MakeFolder(cdrom);
    MakeFile(cdrom + "/on-disc.txt", "disc");
    struct stat device;
    ASSERT_EQ(::stat(cdrom.c_str(), &device), 0);
    std::string table = UniqueTestPath("-mountinfo");
    std::ofstream(table) << "1 0 " << major(device.st_dev) << ":" << minor(device.st_dev) << " / "
                         << cdrom << " ro - iso9660 /dev/sr0 ro\n";

    struct Case {
        const char* name;
        UINT function;
        std::string source;
        std::string destination;
        uint32_t refusal;
    };
    const Case cases[] = {
        {"a folder into itself", FO_COPY, source, source, FILEOP_REFUSED_SAME_FOLDER},
        {"a folder into itself through a link", FO_COPY, source, root + "/link-to-src",
         FILEOP_REFUSED_SAME_FOLDER},
        {"a folder into itself through a/b/..", FO_COPY, source, source + "/sub/..",
         FILEOP_REFUSED_SAME_FOLDER},
        {"a folder into its own sub-folder", FO_MOVE, source, source + "/sub",
         FILEOP_REFUSED_INSIDE_SOURCE},
        {"a folder into its sub-folder through a link", FO_COPY, source, root + "/link-to-sub",
         FILEOP_REFUSED_INSIDE_SOURCE},
        {"a folder into a new folder inside it", FO_COPY, source, source + "/sub/new",
         FILEOP_REFUSED_INSIDE_SOURCE},
        {"a file into its own folder", FO_COPY, source + "/file.txt", source,
         FILEOP_REFUSED_ALREADY_THERE},
        {"a file into its own folder through a link", FO_MOVE, source + "/file.txt",
         root + "/link-to-src", FILEOP_REFUSED_ALREADY_THERE},
        {"a file onto a CD-ROM", FO_COPY, source + "/file.txt", cdrom, FILEOP_REFUSED_TO_CDROM},
        {"a move from a CD-ROM", FO_MOVE, cdrom + "/on-disc.txt", root,
         FILEOP_REFUSED_MOVE_FROM_CDROM},
    };
    SetMountTablePath(table.c_str());
    RunToolChecked({"touch", "-d", "@1400000000", source + "/sub"});
    std::string before = StatListing(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUi ui;
        EXPECT_EQ(RunOperation(c.function, {c.source}, c.destination, &ui), c.refusal);
        EXPECT_TRUE(ui.errors.empty()) << "a refusal shows nothing";
        EXPECT_TRUE(ui.questions.empty());
    }
    // The new folder of one case was made before the refusal; nothing else changed. Its
    // making and removal touch the time of the folder holding it, which is put back.
    ASSERT_EQ(::rmdir((source + "/sub/new").c_str()), 0);
    RunToolChecked({"touch", "-d", "@1400000000", source + "/sub"});
    EXPECT_EQ(StatListing(root), before);
    // A copy from the CD-ROM is fine.
    ScriptedUi ui;
    EXPECT_EQ(RunOperation(FO_COPY, {cdrom + "/on-disc.txt"}, root, &ui), 0u);
    SetMountTablePath(nullptr);
    EXPECT_EQ(FileText(root + "/on-disc.txt"), "disc");
    // Sources that are gone are skipped; a drive root or "a/.." names no entry to copy.
    EXPECT_EQ(RunOperation(FO_COPY, {root + "/gone", "/", source + "/sub/.."}, root + "/out", &ui),
              0u);
    EXPECT_EQ(StatListing(root + "/out"), "");
}

TEST_F(FileOperationTest, CatalogueRowsFollowPerSource) {
    std::string source = Folder();
    MakeFolder(source + "/album");
    MakeFile(source + "/album/one.jpg", "1");
    MakeFile(source + "/album/two.jpg", "2");
    MakeFile(source + "/bad.jpg", "bad");
    MakeFile(source + "/plain.jpg", "plain");
    for (const char* name : {"album/one.jpg", "album/two.jpg", "bad.jpg", "plain.jpg"})
        CatalogFile(source + "/" + name);
    std::string uncatalogued = Folder();
    MakeFile(uncatalogued + "/stray.jpg", "stray");
    // A real failure of the catalogue for one source's row.
    {
        CriticalSectionLock lock(&CATALOG_LOCK);
        ASSERT_EQ(ExecCatalogSql(m_catalog, "CREATE TRIGGER refuse BEFORE INSERT ON qzFileTable "
                                            "WHEN NEW.name = 'bad.jpg' BEGIN SELECT "
                                            "RAISE(ABORT, 'refused'); END"),
                  0u);
    }
    std::string before = FileRows(source);
    std::string destination = Folder();
    ScriptedUi ui;
    FileOperation done;
    ASSERT_EQ(RunOperation(FO_COPY,
                           {source + "/album", source + "/bad.jpg", uncatalogued + "/stray.jpg",
                            source + "/plain.jpg"},
                           destination, &ui, m_catalog, REPLACE_ASK, &done),
              0u);
    EXPECT_EQ(done.foldersDone, 1u);
    EXPECT_EQ(done.filesDone, 3u);
    EXPECT_EQ(FileText(destination + "/bad.jpg"), "bad") << "the disk does not depend on rows";
    EXPECT_EQ(FileRows(destination),
              "album/one.jpg tester\nalbum/two.jpg tester\nplain.jpg tester\n");
    EXPECT_EQ(FileRows(source), before);
    EXPECT_EQ(Query("SELECT count(*) FROM qzPathTable WHERE name = '" +
                    uncatalogued.substr(uncatalogued.rfind('/') + 1) + "';"),
              "0\n")
        << "an uncatalogued source adds no rows";
}

TEST_F(FileOperationTest, AFullDiskLeavesNoPartialFileAndOneMessage) {
    std::string source = Folder();
    MakeFile(source + "/large.bin", RandomBytes(3 * 1024 * 1024, 7));
    MakeFile(source + "/small.txt", "small");
    std::string destination = Folder();
    ScriptedUi ui;
    // In a child whose files may not grow past 1 MiB; like the program, it ignores SIGXFSZ.
    int status = RunInChild(CHILD_PLAIN, [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {1024 * 1024, 1024 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 90;
        uint32_t result =
            RunOperation(FO_COPY, {source + "/small.txt", source + "/large.bin"}, destination, &ui);
        if (result != ERROR_FILE_TOO_LARGE)
            return 91;
        if (ui.errors.size() != 1 ||
            ui.errors[0].find("\"large.bin\"\nThe file is larger than the system allows.") ==
                std::string::npos)
            return 92;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FileText(destination + "/small.txt"), "small");
    EXPECT_FALSE(Exists(destination + "/large.bin"));
    EXPECT_EQ(TemporaryLeftovers(destination), "");
    EXPECT_EQ(FileText(source + "/large.bin"), RandomBytes(3 * 1024 * 1024, 7));
}

TEST_F(FileOperationTest, ASmallFileFailingInItsWriteIsRemovedAgain) {
    // A small file is made under its own name: a write that fails takes the name away again,
    // whether the operation's thread copied it (a top-level file) or a worker did first (a file
    // among many in a copied folder).
    struct Case {
        const char* what;
        bool inFolder;
    };
    for (const Case& c : {Case{"top-level file", false}, Case{"file in a folder", true}}) {
        SCOPED_TRACE(c.what);
        std::string source = Folder();
        MakeFolder(source + "/album");
        MakeSmallFiles(source + "/album", 40);
        MakeFile(source + "/album/big.bin", RandomBytes(600 * 1024, 8));
        MakeFile(source + "/big.bin", RandomBytes(600 * 1024, 8));
        std::string destination = Folder();
        std::string copied = c.inFolder ? source + "/album" : source + "/big.bin";
        ScriptedUi ui;
        // In a child whose files may not grow past 100 KiB; like the program, it ignores SIGXFSZ.
        int status = RunInChild(CHILD_PLAIN, [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {100 * 1024, 100 * 1024};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 90;
            if (RunOperation(FO_COPY, {copied}, destination, &ui) != ERROR_FILE_TOO_LARGE)
                return 91;
            return ui.errors.size() == 1 && ui.errors[0].find("\"big.bin\"\n") != std::string::npos
                       ? 0
                       : 92;
        });
        EXPECT_EQ(status, 0);
        std::string target = destination + (c.inFolder ? "/album/big.bin" : "/big.bin");
        EXPECT_FALSE(Exists(target));
        EXPECT_EQ(TemporaryLeftovers(destination), "");
    }
}

// Every way out of a file's copy closes what it opened: a destination that refuses the copy
// (the source open), a disk that fills under a small file made in place and under a large one
// made unnamed, and a cancel in the middle of a large one. Each runs twice in a child that
// counts its descriptors around the second run.
TEST_F(FileOperationTest, EveryFailedCopyClosesWhatItOpened) {
    std::string source = Folder();
    MakeFile(source + "/small.bin", RandomBytes(200 * 1024, 11));
    MakeFile(source + "/large.bin", RandomBytes(6 * 1024 * 1024, 12));
    std::string readOnly = Folder();
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    m_removeAfter.push_back(readOnly);
    auto descriptors = [] {
        int count = 0;
        if (DIR* folder = ::opendir("/proc/self/fd")) {
            while (::readdir(folder) != nullptr)
                ++count;
            ::closedir(folder);
        }
        return count;
    };
    struct Case {
        const char* what;
        const char* name;
        bool toReadOnly;
        rlim_t fileLimit; // 0: none
        bool cancel;
        uint32_t expected;
    };
    const Case cases[] = {
        {"refused destination", "small.bin", true, 0, false, ERROR_ACCESS_DENIED},
        {"full disk, small file", "small.bin", false, 100 * 1024, false, ERROR_FILE_TOO_LARGE},
        {"full disk, large file", "large.bin", false, 1024 * 1024, false, ERROR_FILE_TOO_LARGE},
        {"cancel in a large file", "large.bin", false, 0, true, ERR_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string destination = c.toReadOnly ? readOnly : Folder();
        ScriptedUi ui;
        int polls = 0;
        if (c.cancel)
            ui.onPoll = [&](const FileOperationProgress& progress) {
                return progress.name != nullptr && std::string(progress.name) == c.name &&
                               ++polls >= 2
                           ? 1
                           : 0;
            };
        int status = RunInChild(CHILD_NO_READ_PRIVILEGE, [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            if (c.fileLimit != 0) {
                rlimit limit = {c.fileLimit, c.fileLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 90;
            }
            auto run = [&] {
                polls = 0;
                return RunOperation(FO_COPY, {source + "/" + c.name}, destination, &ui);
            };
            // The first run may set up what lives as long as the process (workers, buffers).
            if (run() != c.expected)
                return 91;
            int before = descriptors();
            if (run() != c.expected)
                return 92;
            return descriptors() == before ? 0 : 93;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(TemporaryLeftovers(destination), "");
    }
}

TEST_F(FileOperationTest, AReadOnlyTargetIsRefusedWithTheFileNamed) {
    std::string source = Folder();
    MakeFile(source + "/a.txt", "a");
    std::string destination = Folder();
    ASSERT_EQ(::chmod(destination.c_str(), 0555), 0);
    m_removeAfter.push_back(destination);
    // Without the privilege to override permissions, so that the mode holds for root too.
    int status = RunInChild(CHILD_NO_READ_PRIVILEGE, [&] {
        for (UINT function : {FO_COPY, FO_MOVE}) {
            ScriptedUi ui;
            uint32_t result = RunOperation(function, {source + "/a.txt"}, destination, &ui);
            if (result != ERROR_ACCESS_DENIED)
                return 91;
            if (ui.errors.size() != 1 ||
                ui.errors[0].find("\"a.txt\"\nAccess is denied.") == std::string::npos)
                return 92;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FileText(source + "/a.txt"), "a");
    EXPECT_EQ(StatListing(destination), "");
}

TEST_F(FileOperationTest, AnOperationStartedDuringAPollIsRefused) {
    std::string source = Folder();
    MakeFile(source + "/a.txt", "a");
    std::string destination = Folder();
    ScriptedUi inner;
    uint32_t nested = 0;
    ScriptedUi ui;
    ui.onPoll = [&](const FileOperationProgress&) {
        if (nested == 0)
            nested = RunOperation(FO_COPY, {source + "/a.txt"}, destination + "/other", &inner);
        return 0;
    };
    ASSERT_EQ(RunOperation(FO_COPY, {source + "/a.txt"}, destination, &ui), 0u);
    EXPECT_EQ(nested, ERROR_BUSY);
    EXPECT_FALSE(Exists(destination + "/other"));
    EXPECT_EQ(RunOperation(FO_COPY, {source + "/a.txt"}, destination + "/later", &inner), 0u)
        << "the next operation runs";
}

// Small files are copied several at once; everything else about the copy keeps the walk's order.
// These trees are large enough that many copies are under way at each step. Each runs through
// every form the workers can take: as the program runs (which on one processor has none), and
// with set numbers of workers whatever the machine, waiting without spinning, handing out in
// batches and making their files one at a time.

struct WorkerForm {
    const char* name;
    FileCopyTuning tuning;
};
const WorkerForm kWorkerForms[] = {
    {"as the program runs", FileCopyTuning{}},
    {"six workers spinning, handed out one by one", FileCopyTuning{6, false, false, false}},
    {"five workers, one create at a time, folders file by file",
     FileCopyTuning{5, false, true, false, false}},
};

class TuningScope {
public:
    explicit TuningScope(const FileCopyTuning& tuning) : m_saved(GetFileCopyTuning()) {
        SetFileCopyTuning(tuning);
    }
    ~TuningScope() { SetFileCopyTuning(m_saved); }
    TuningScope(const TuningScope&) = delete;
    TuningScope& operator=(const TuningScope&) = delete;

private:
    FileCopyTuning m_saved;
};

TEST_F(FileOperationTest, ManySmallFilesAmongFoldersLargeFilesLinksAndPipesCopyWhole) {
    for (const WorkerForm& form : kWorkerForms) {
        SCOPED_TRACE(form.name);
        TuningScope tuning(form.tuning);
        std::string source = Folder() + "/tree";
        MakeFolder(source, 0750);
        MakeSmallFiles(source, 150);
        MakeFile(source + "/large.bin", RandomBytes(3 * 1024 * 1024 / 2, 9), 0640, 1300000000);
        ASSERT_EQ(::symlink("f001.txt", (source + "/link").c_str()), 0);
        ASSERT_EQ(::mkfifo((source + "/pipe").c_str(), 0644), 0);
        MakeFolder(source + "/inner", 0700);
        MakeSmallFiles(source + "/inner", 60);
        MakeFolder(source + "/inner/empty");
        struct timespec folderTimes[2] = {{1200000000, 0}, {1200000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (source + "/inner").c_str(), folderTimes, 0), 0);

        std::string destination = Folder();
        ScriptedUi ui;
        FileOperation done;
        ASSERT_EQ(RunOperation(FO_COPY, {source}, destination, &ui, m_catalog, REPLACE_ASK, &done),
                  0u);
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(done.foldersDone, 1u);
        std::string copy = destination + "/tree";
        // The pipe is left out; everything else is the same, modes and times too.
        ASSERT_EQ(::unlink((source + "/pipe").c_str()), 0);
        EXPECT_EQ(DiffTrees(source, copy), "");
        EXPECT_EQ(StatListing(copy), StatListing(source));
        EXPECT_EQ(TemporaryLeftovers(destination), "");
        std::string rows = FileRows(source);
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 210);
        EXPECT_EQ(FileRows(copy), rows);
    }
}

// Folders that hold only small files may be copied whole on the workers while the walk goes on
// to the next: they are still shown and catalogued in the walk's order, get their modes and
// times, and a failure inside one (a file larger than the process may write) or in making one (a
// file that took its name meanwhile) leaves the tree as the copy one step at a time would: the
// entries before it whole, the failing folder up to the failing file, nothing after it.
TEST_F(FileOperationTest, FoldersOfSmallFilesCopiedSideBySideEndInTheWalksOrder) {
    enum Failure { NONE, FILE_TOO_LARGE, NAME_TAKEN };
    struct Case {
        const char* what;
        Failure failure;
    };
    const Case cases[] = {{"whole", NONE},
                          {"a file too large in d3", FILE_TOO_LARGE},
                          {"d3's name taken by a file", NAME_TAKEN}};
    for (const WorkerForm& form : kWorkerForms) {
        SCOPED_TRACE(form.name);
        TuningScope tuning(form.tuning);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string source = Folder() + "/tree";
            MakeFolder(source);
            MakeFile(source + "/top.txt", "top");
            for (int i = 0; i < 6; ++i) {
                std::string folder = source + "/d" + std::to_string(i);
                MakeFolder(folder);
                MakeSmallFiles(folder, 40);
                if (i == 3 && c.failure == FILE_TOO_LARGE)
                    MakeFile(folder + "/big.bin", RandomBytes(200 * 1024, 3));
                // Odd ones read-only: their copies too, once their files are in.
                ASSERT_EQ(::chmod(folder.c_str(), i % 2 != 0 ? 0555 : 0750), 0);
                struct timespec times[2] = {{1100000000 + i, 0}, {1100000000 + i, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
            }
            std::string destination = Folder();
            std::string copy = destination + "/tree";
            ScriptedUi ui;
            // The source folder of each file shown, in order.
            std::vector<std::string> shownFolders;
            ui.onPoll = [&](const FileOperationProgress& progress) {
                if (progress.name == nullptr || progress.sourceFolder == nullptr)
                    return 0;
                std::string folder = progress.sourceFolder;
                bool inside = folder.compare(0, source.size() + 1, source + "/") == 0;
                if (inside && (shownFolders.empty() || shownFolders.back() != folder))
                    shownFolders.push_back(folder);
                // Another program makes a file of d3's name once the copy has made the tree.
                if (c.failure == NAME_TAKEN && !Exists(copy + "/d3") && Exists(copy))
                    MakeFile(copy + "/d3", "other");
                return 0;
            };
            uint32_t result = 0;
            if (c.failure == FILE_TOO_LARGE) {
                // In a child whose files may not grow past 100 KiB; like the program, it ignores
                // SIGXFSZ. The catalogue stays with the parent.
                int status = RunInChild(CHILD_PLAIN, [&] {
                    std::signal(SIGXFSZ, SIG_IGN);
                    rlimit limit = {100 * 1024, 100 * 1024};
                    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                        return 90;
                    if (RunOperation(FO_COPY, {source}, destination, &ui) != ERROR_FILE_TOO_LARGE)
                        return 91;
                    return ui.errors.size() == 1 &&
                                   ui.errors[0].find("\"big.bin\"\n") != std::string::npos
                               ? 0
                               : 92;
                });
                EXPECT_EQ(status, 0);
            } else {
                result = RunOperation(FO_COPY, {source}, destination, &ui, m_catalog);
            }
            std::vector<std::string> walk = ListingOrder(source);
            auto failed =
                c.failure == NONE ? walk.end() : std::find(walk.begin(), walk.end(), "d3");
            if (c.failure == NONE) {
                EXPECT_EQ(result, 0u);
                EXPECT_TRUE(ui.errors.empty());
                EXPECT_EQ(DiffTrees(source, copy), "");
                EXPECT_EQ(StatListing(copy), StatListing(source));
                std::string rows = FileRows(source);
                EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 240);
                EXPECT_EQ(FileRows(copy), rows);
                // Each folder's files shown together, the folders in the walk's order.
                std::vector<std::string> expected;
                for (const std::string& name : walk)
                    if (name != "top.txt")
                        expected.push_back(source + "/" + name);
                EXPECT_EQ(shownFolders, expected);
            } else if (c.failure == NAME_TAKEN) {
                EXPECT_EQ(result, ERROR_ALREADY_EXISTS);
                ASSERT_EQ(ui.errors.size(), 1u);
                EXPECT_NE(ui.errors[0].find("\"d3\"\n"), std::string::npos) << ui.errors[0];
                EXPECT_EQ(FileText(copy + "/d3"), "other");
            } else {
                // The files of d3 listed before the large one are in, with nothing else.
                std::vector<std::string> inside = ListingOrder(source + "/d3");
                std::vector<std::string> before(inside.begin(),
                                                std::find(inside.begin(), inside.end(), "big.bin"));
                std::sort(before.begin(), before.end());
                EXPECT_EQ(ListFolder(copy + "/d3"), before);
                for (const std::string& name : before)
                    EXPECT_EQ(FileText(copy + "/d3/" + name), FileText(source + "/d3/" + name));
            }
            if (c.failure != NONE) {
                ASSERT_NE(failed, walk.end());
                for (auto entry = walk.begin(); entry != walk.end(); ++entry) {
                    SCOPED_TRACE(*entry);
                    if (entry < failed) {
                        EXPECT_EQ(DiffTrees(source + "/" + *entry, copy + "/" + *entry), "");
                    } else if (entry > failed) {
                        EXPECT_FALSE(Exists(copy + "/" + *entry));
                    }
                }
                // The rows of the folders before the failure, and only those.
                if (c.failure == NAME_TAKEN) {
                    std::string rows = FileRows(source), expectedRows;
                    for (size_t start = 0, end; start < rows.size(); start = end + 1) {
                        end = rows.find('\n', start);
                        std::string line = rows.substr(start, end + 1 - start);
                        if (std::find(walk.begin(), failed, line.substr(0, line.find('/'))) !=
                            failed)
                            expectedRows += line;
                    }
                    EXPECT_EQ(FileRows(copy), expectedRows);
                }
            }
            EXPECT_EQ(TemporaryLeftovers(destination), "");
            RunShellLine("chmod -R u+w " + ShellQuote(source) + " " + ShellQuote(destination));
        }
    }
}

TEST_F(FileOperationTest, AFileFailingAmongCopiesUnderWayEndsTheOperationAfterThoseBeforeIt) {
    for (const WorkerForm& form : kWorkerForms) {
        SCOPED_TRACE(form.name);
        TuningScope tuning(form.tuning);
        // The file goes between the walk and its copy: removed, or a pipe put in its place (which
        // is never opened). Its one message ends the operation as it would one file at a time:
        // the files before it are copied with their rows, nothing after it remains.
        struct Case {
            const char* what;
            uint32_t result;
            const char* reason;
        };
        for (const Case& c : {Case{"removed", ERROR_FILE_NOT_FOUND, "The file cannot be found."},
                              Case{"pipe", ERROR_ACCESS_DENIED, "Access is denied."}}) {
            SCOPED_TRACE(c.what);
            std::string source = Folder() + "/tree";
            MakeFolder(source);
            MakeSmallFiles(source, 200);
            std::string destination = Folder();
            ScriptedUi ui;
            std::vector<std::string> order;
            bool spoilt = false;
            ui.onPoll = [&](const FileOperationProgress& progress) {
                if (progress.name == nullptr || (!order.empty() && order.back() == progress.name))
                    return 0;
                order.push_back(progress.name);
                // Once: the copy step that meets the failure shows the file again.
                if (order.back() == "f120.txt" && !spoilt) {
                    spoilt = true;
                    std::string path = source + "/f120.txt";
                    EXPECT_EQ(::unlink(path.c_str()), 0);
                    if (std::string(c.what) == "pipe") {
                        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
                    }
                }
                return 0;
            };
            EXPECT_EQ(RunOperation(FO_COPY, {source}, destination, &ui, m_catalog), c.result);
            ASSERT_EQ(ui.errors.size(), 1u);
            EXPECT_NE(ui.errors[0].find("\"f120.txt\"\n"), std::string::npos) << ui.errors[0];
            EXPECT_NE(ui.errors[0].find(c.reason), std::string::npos) << ui.errors[0];
            auto failed = std::find(order.begin(), order.end(), "f120.txt");
            ASSERT_NE(failed, order.end());
            ASSERT_EQ(order[0], "tree");
            std::vector<std::string> before(order.begin() + 1, failed);
            std::sort(before.begin(), before.end());
            std::string expectedRows, landed;
            for (const std::string& name : before)
                expectedRows += name + " tester\n";
            for (const std::string& name : ListFolder(destination + "/tree"))
                landed += name + " tester\n";
            EXPECT_EQ(landed, expectedRows) << "exactly the files before the failure";
            EXPECT_EQ(FileRows(destination + "/tree"), expectedRows);
            for (const std::string& name : before)
                EXPECT_EQ(FileText(destination + "/tree/" + name), FileText(source + "/" + name))
                    << name;
            EXPECT_EQ(TemporaryLeftovers(destination), "");
        }
    }
}

TEST_F(FileOperationTest, ANameTakenWhileCopiesAreUnderWayIsAskedWhenTheCopyIsNamed) {
    for (const WorkerForm& form : kWorkerForms) {
        SCOPED_TRACE(form.name);
        TuningScope tuning(form.tuning);
        std::string source = Folder() + "/tree";
        MakeFolder(source);
        std::vector<std::string> names = MakeSmallFiles(source, 120);
        std::string destination = Folder();
        ScriptedUi ui;
        ui.replaceAnswers = {REPLACE_KEEP_BOTH};
        bool written = false;
        ui.TakeNameWhenShown("f050.txt", destination + "/tree/f050.txt", &written);
        ASSERT_EQ(RunOperation(FO_COPY, {source}, destination, &ui, m_catalog), 0u);
        ASSERT_TRUE(written);
        EXPECT_EQ(ui.questions, std::vector<std::string>{destination + "/tree/f050.txt"});
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(FileText(destination + "/tree/f050.txt"), "other");
        EXPECT_EQ(FileText(destination + "/tree/f050(2).txt"), FileText(source + "/f050.txt"));
        ASSERT_EQ(::rename((destination + "/tree/f050(2).txt").c_str(),
                           (destination + "/tree/f050.txt").c_str()),
                  0);
        EXPECT_EQ(DiffTrees(source, destination + "/tree"), "");
        std::string rows = FileRows(destination + "/tree");
        EXPECT_NE(rows.find("f050(2).txt tester\n"), std::string::npos);
        EXPECT_EQ(rows.find("f050.txt "), std::string::npos)
            << "the other program's file has no row";
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 120);
        EXPECT_EQ(TemporaryLeftovers(destination), "");
    }
}

// Copied into a folder of its name that already holds some of its files: the copies handed out
// side by side never go over one of them, and each taken name is asked about (in the order the
// folder lists them).
TEST_F(FileOperationTest, MergingAmongCopiesUnderWayAsksForEveryTakenName) {
    for (const WorkerForm& form : kWorkerForms) {
        SCOPED_TRACE(form.name);
        TuningScope tuning(form.tuning);
        std::string source = Folder() + "/tree";
        MakeFolder(source);
        MakeSmallFiles(source, 120);
        std::string destination = Folder();
        MakeFolder(destination + "/tree");
        std::vector<std::string> taken;
        for (const char* name : {"f000.txt", "f061.txt", "f119.txt"}) {
            taken.push_back(destination + "/tree/" + name);
            MakeFile(taken.back(), "old");
        }
        ScriptedUi ui;
        ui.replaceAnswers = {REPLACE_SKIP, REPLACE_SKIP, REPLACE_SKIP};
        ASSERT_EQ(RunOperation(FO_COPY, {source}, destination, &ui, m_catalog), 0u);
        std::sort(ui.questions.begin(), ui.questions.end());
        EXPECT_EQ(ui.questions, taken);
        EXPECT_TRUE(ui.errors.empty());
        for (const std::string& path : taken)
            EXPECT_EQ(FileText(path), "old");
        // With the skipped files given the source's bytes, the trees are alike.
        for (const char* name : {"f000.txt", "f061.txt", "f119.txt"})
            MakeFile(destination + "/tree/" + name, FileText(source + "/" + name));
        EXPECT_EQ(DiffTrees(source, destination + "/tree"), "");
        EXPECT_EQ(TemporaryLeftovers(destination), "");
    }
}

TEST_F(FileOperationTest, CancelWhileCopiesAreUnderWayKeepsThoseHandedOutAndTheirRows) {
    for (const WorkerForm& form : kWorkerForms) {
        SCOPED_TRACE(form.name);
        TuningScope tuning(form.tuning);
        std::string source = Folder() + "/tree";
        MakeFolder(source);
        MakeSmallFiles(source, 200);
        std::string destination = Folder();
        ScriptedUi ui;
        std::vector<std::string> order;
        ui.onPoll = [&](const FileOperationProgress& progress) {
            if (progress.name == nullptr || (!order.empty() && order.back() == progress.name))
                return 0;
            order.push_back(progress.name);
            return order.size() == 101 ? 1 : 0; // the folder, then 100 files
        };
        FileOperation done;
        EXPECT_EQ(RunOperation(FO_COPY, {source}, destination, &ui, m_catalog, REPLACE_ASK, &done),
                  ERR_CANCELLED);
        EXPECT_TRUE(done.fAnyOperationsAborted);
        EXPECT_TRUE(ui.errors.empty());
        ASSERT_EQ(order.size(), 101u);
        EXPECT_EQ(order[0], "tree");
        std::vector<std::string> before(order.begin() + 1, order.end() - 1);
        std::sort(before.begin(), before.end());
        EXPECT_EQ(ListFolder(destination + "/tree"), before);
        std::string expectedRows;
        for (const std::string& name : before) {
            expectedRows += name + " tester\n";
            EXPECT_EQ(FileText(destination + "/tree/" + name), FileText(source + "/" + name))
                << name;
        }
        EXPECT_EQ(FileRows(destination + "/tree"), expectedRows);
        EXPECT_EQ(TemporaryLeftovers(destination), "");
    }
}

} // namespace file_operation_test
} // namespace
