// Deleting to the freedesktop.org Trash, with trash-cli's trash-list as the oracle of what the
// desktop sees in it.
#include "browser/Trash.h"
#include "browser/FileOperation.h"
#include "core/ErrorCodes.h"
#include "tests/browser/FileOperationTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {
namespace trash_test {

// Points XDG_DATA_HOME at a fresh folder for each test, so the home trash seen here is m_data +
// "/Trash" and not the user's own. A volume trash lies outside that folder, so a test that reaches
// one has to enter what it leaves there in m_removeAfter and m_removeWhenEmpty.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("XDG_DATA_HOME");
        // An unset variable and an empty one are both kept as "", and TearDown unsets it in either
        // case. The freedesktop.org base directory rules treat the two alike.
        m_previousData = previous != nullptr ? previous : "";
        // A data folder of the test's own, so that every test starts with an empty home trash.
        m_data = MakeTestFolder();
        ::setenv("XDG_DATA_HOME", m_data.c_str(), 1);
    }
    void TearDown() override {
        if (m_previousData.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", m_previousData.c_str(), 1);
        // This loop has to run before the next one: rmdir removes only empty folders, so the
        // trashed files and their info files must be gone first.
        for (const std::string& path : m_removeAfter)
            RunProgram({"rm", "-rf", path});
        // A volume trash the test made goes again unless someone else put something there.
        for (const std::string& path : m_removeWhenEmpty)
            ::rmdir(path.c_str());
    }
    // What trash-list shows of the paths below the given folders: its lines without their
    // dates, sorted and without repeats (it lists a volume once per mount of it). Volume
    // trashes are shared with whatever else runs, so other lines are not this test's.
    std::string TrashList(const std::vector<std::string>& folders) {
        // A trash-list line is date, time and path, parted by spaces. Cutting from field 3 to the
        // end keeps a path with spaces whole: "2024-05-01 10:00:00 /x/photo one.jpg" gives
        // "/x/photo one.jpg".
        std::string lines = RunShellLineChecked("trash-list 2>&1 | cut -d' ' -f3- | sort -u");
        std::string kept;
        // Walks the output line by line. A last line without a newline ends at lines.size(), which
        // puts start one past the end and stops the loop.
        for (size_t start = 0, end; start < lines.size(); start = end + 1) {
            end = lines.find('\n', start);
            if (end == std::string::npos)
                end = lines.size();
            std::string line = lines.substr(start, end - start);
            // The slash is part of the comparison, so "/tmp/a" does not claim the lines of
            // "/tmp/ab". The break keeps a line once even if two of the folders contain it.
            for (const std::string& folder : folders)
                if (line.compare(0, folder.size() + 1, folder + "/") == 0) {
                    kept += line + "\n";
                    break;
                }
        }
        return kept;
    }
    // The flags given replace the default instead of adding to it, so a caller that wants the
    // trash and another flag must repeat FOF_ALLOWUNDO.
    uint32_t Delete(const std::vector<std::string>& paths, ScriptedUi& ui,
                    FileOperation* done = nullptr, FILEOP_FLAGS flags = FOF_ALLOWUNDO) {
        return RunOperation(FO_DELETE, paths, std::string(), &ui, nullptr, REPLACE_ASK, done,
                            flags);
    }

    std::string m_data;
    std::string m_previousData;
    std::vector<std::string> m_removeAfter;
    // Removed in the order listed, so a folder's subfolders have to come before the folder itself.
    std::vector<std::string> m_removeWhenEmpty;
};

TEST_F(TrashTest, TrashListShowsTheOriginalPaths) {
    std::string folder = MakeTestFolder();
    MakeFile(folder + "/photo one.jpg", "1");
    MakeFile(folder + "/100% sure.txt", "2");
    MakeFolder(folder + "/album");
    MakeFile(folder + "/album/inside.jpg", "3");
    // The link's target does not exist, so the delete succeeds only if it handles the link itself
    // and does not follow it.
    ASSERT_EQ(::symlink("/nowhere", (folder + "/link").c_str()), 0);
    ScriptedUi ui;
    FileOperation done;
    ASSERT_EQ(Delete({folder + "/photo one.jpg", folder + "/100% sure.txt", folder + "/album",
                      folder + "/link"},
                     ui, &done),
              0u);
    EXPECT_EQ(ui.deleteQuestions, 1) << "one confirmation for the whole delete";
    EXPECT_EQ(ui.permanentQuestions, 0);
    // The two files and the link make three. The album counts once as a folder, and the file
    // inside it is not counted because it moves along with its folder.
    EXPECT_EQ(done.filesDone, 3u);
    EXPECT_EQ(done.foldersDone, 1u);
    EXPECT_EQ(TrashList({folder}), folder + "/100% sure.txt\n" + folder + "/album\n" + folder +
                                       "/link\n" + folder + "/photo one.jpg\n");
    EXPECT_EQ(StatListing(folder), "");
    EXPECT_EQ(FileText(m_data + "/Trash/files/album/inside.jpg"), "3");
    // The text is cut before DeletionDate, whose value differs from run to run. The space in the
    // name must appear as %20 in the Path line.
    std::string info = FileText(m_data + "/Trash/info/photo one.jpg.trashinfo");
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
              "[Trash Info]\nPath=" + folder + "/photo%20one.jpg\n");
    std::string mode = RunToolChecked(
        {"stat", "-c", "%a", m_data + "/Trash", m_data + "/Trash/files", m_data + "/Trash/info"});
    EXPECT_EQ(mode, "700\n700\n700\n") << "the trash is private";

    // Declining the confirmation leaves everything where it is.
    MakeFile(folder + "/kept.jpg", "kept");
    ScriptedUi declining;
    declining.confirmDelete = FALSE;
    EXPECT_EQ(Delete({folder + "/kept.jpg"}, declining, &done), ERR_CANCELLED);
    EXPECT_TRUE(done.fAnyOperationsAborted);
    EXPECT_EQ(FileText(folder + "/kept.jpg"), "kept");
}

TEST_F(TrashTest, AClashGetsANewName) {
    std::string first = MakeTestFolder();
    std::string second = MakeTestFolder();
    MakeFile(first + "/same.txt", "first");
    MakeFile(second + "/same.txt", "second");
    ScriptedUi ui;
    ASSERT_EQ(Delete({first + "/same.txt"}, ui), 0u);
    // With FOF_NOCONFIRMATION this delete asks nothing, so deleteQuestions stays at the 1 left by
    // the first delete.
    ASSERT_EQ(Delete({second + "/same.txt"}, ui, nullptr, FOF_ALLOWUNDO | FOF_NOCONFIRMATION), 0u);
    EXPECT_EQ(ui.deleteQuestions, 1);
    EXPECT_EQ(FileText(m_data + "/Trash/files/same.txt"), "first");
    EXPECT_EQ(FileText(m_data + "/Trash/files/same(2).txt"), "second");
    // The new name exists only inside the trash. The info file of same(2).txt still records the
    // original path, so both entries are listed as same.txt.
    EXPECT_EQ(TrashList({first, second}), first + "/same.txt\n" + second + "/same.txt\n");
    // A name in files/ without its info file is not taken over either.
    MakeFile(m_data + "/Trash/files/orphan.txt", "orphan");
    MakeFile(first + "/orphan.txt", "new");
    std::string trashed;
    ASSERT_EQ(MoveToTrash((first + "/orphan.txt").c_str(), &trashed), 0u);
    EXPECT_EQ(trashed, m_data + "/Trash/files/orphan(2).txt");
    EXPECT_EQ(FileText(m_data + "/Trash/files/orphan.txt"), "orphan");
}

TEST_F(TrashTest, AFileOnAnotherFileSystemGoesToItsVolumesTrash) {
    std::string folder = MakeTestFolder("/dev/shm");
    m_removeAfter.push_back(folder);
    MakeFile(folder + "/memo.txt", "memo");
    std::string trash = "/dev/shm/.Trash-" + std::to_string(::getuid());
    // Checked before anything is trashed, so a volume trash that was already there is not entered
    // for removal. The two subfolders come first because rmdir needs the trash folder empty.
    if (!Exists(trash))
        m_removeWhenEmpty = {trash + "/files", trash + "/info", trash};
    std::string trashed;
    ASSERT_EQ(MoveToTrash((folder + "/memo.txt").c_str(), &trashed), 0u);
    // The name is taken from the result, since this trash is shared and may already hold a
    // memo.txt, which would give the new one a number.
    std::string name = trashed.substr(trashed.rfind('/') + 1);
    m_removeAfter.push_back(trashed);
    m_removeAfter.push_back(trash + "/info/" + name + ".trashinfo");
    // The 7 is the length of "/files/".
    EXPECT_EQ(trashed.substr(0, trash.size() + 7), trash + "/files/");
    EXPECT_EQ(FileText(trashed), "memo");
    std::string info = FileText(trash + "/info/" + name + ".trashinfo");
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
              "[Trash Info]\nPath=" + folder.substr(std::string("/dev/shm/").size()) +
                  "/memo.txt\n")
        << "a volume's trash keeps paths relative to its top folder";
    // trash-list joins the volume's top folder and the relative path again, so the full path comes
    // back.
    EXPECT_EQ(TrashList({folder}), folder + "/memo.txt\n");
    EXPECT_FALSE(Exists(m_data + "/Trash/files/memo.txt"));
}

TEST_F(TrashTest, ATrashFolderThatIsALinkIsNotUsed) {
    std::string elsewhere = MakeTestFolder();
    // The link has to be in place before the first delete, while the new data folder has no Trash
    // of its own.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (m_data + "/Trash").c_str()), 0);
    std::string folder = MakeTestFolder();
    MakeFile(folder + "/a.txt", "a");
    MakeFile(folder + "/b.txt", "b");
    EXPECT_EQ(MoveToTrash((folder + "/a.txt").c_str(), nullptr), TRASH_NOT_AVAILABLE);

    // What cannot go to the trash is deleted only with the user's yes.
    ScriptedUi declining;
    FileOperation done;
    // Unlike a declined trash confirmation, which returns ERR_CANCELLED, declining the permanent
    // delete returns 0. Only fAnyOperationsAborted tells the caller that the file was left.
    EXPECT_EQ(Delete({folder + "/a.txt"}, declining, &done), 0u);
    EXPECT_EQ(declining.permanentQuestions, 1);
    EXPECT_TRUE(done.fAnyOperationsAborted);
    EXPECT_EQ(FileText(folder + "/a.txt"), "a");
    ScriptedUi agreeing;
    agreeing.confirmPermanentDelete = TRUE;
    EXPECT_EQ(Delete({folder + "/a.txt", folder + "/b.txt"}, agreeing, &done), 0u);
    EXPECT_EQ(done.filesDone, 2u);
    EXPECT_EQ(StatListing(folder), "");
    EXPECT_EQ(StatListing(elsewhere), "") << "nothing went through the link";
}

} // namespace trash_test
} // namespace
