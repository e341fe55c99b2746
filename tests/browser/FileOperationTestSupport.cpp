/*
 * Stands in for the user and the shell around a file operation, so that a test can run one request
 * without a window and then look at the disk. RunOperation packs the paths into a request and
 * passes it to the engine with a ScriptedUi, which answers from queued values and records what it
 * was asked. The folder and file makers fix modes and times exactly, so that the listing and diff
 * helpers can compare trees afterwards.
 */
#include "tests/browser/FileOperationTestSupport.h"
#include "platform/win32/WinFolder.h"

#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Replaces any onPoll set before. The callback keeps the taken pointer, so the flag must outlive
// the operation; it also limits the file to one creation, and the 0 returned lets the operation go
// on.
void ScriptedUi::TakeNameWhenShown(const std::string& name, const std::string& path, bool* taken) {
    *taken = false;
    onPoll = [name, path, taken](const FileOperationProgress& progress) {
        if (!*taken && progress.name != nullptr && progress.name == name) {
            MakeFile(path, "other");
            *taken = true;
        }
        return 0;
    };
}

int ScriptedUi::Poll(const FileOperationProgress& progress) {
    ++polls;
    EXPECT_LE(progress.currentUnits, progress.totalUnits);
    return onPoll ? onPoll(progress) : 0;
}

int32_t ScriptedUi::AskReplace(const ReplaceQuestion& question) {
    questions.push_back(question.existingPath);
    // ADD_FAILURE does not leave the function, so an answer must still be returned when the script
    // has run out.
    if (replaceAnswers.empty()) {
        ADD_FAILURE() << "unexpected clash question for " << question.existingPath;
        return REPLACE_CANCEL;
    }
    int32_t answer = replaceAnswers.front();
    replaceAnswers.pop_front();
    return answer;
}

void ScriptedUi::ShowError(const char*, const char* text) {
    errors.push_back(text);
}

BOOL ScriptedUi::ConfirmDelete(const char*, uint32_t, BOOL) {
    ++deleteQuestions;
    return confirmDelete;
}

BOOL ScriptedUi::ConfirmPermanentDelete(const char*, uint32_t) {
    ++permanentQuestions;
    return confirmPermanentDelete;
}

std::string MakeTestFolder(const std::string& root) {
    static int counter = 0;
    // The process id separates test processes running under the same root, and the counter
    // separates calls within one: process 4242 gets names ending in 4242-0, then 4242-1.
    std::string path = root.empty() ? UniqueTestPath("-files")
                                    : root + "/orvalix-test-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(counter++);
    MakeFolder(path);
    return path;
}

void MakeFolder(const std::string& path, int mode) {
    // mkdir filters its mode through the umask, so chmod sets the exact one. An existing path
    // fails here.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0) << path;
}

void MakeFile(const std::string& path, const std::string& bytes, int mode, long long mtime) {
    ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0) << path;
    // The time is set last because writing the bytes would move it.
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string FileText(const std::string& path) {
    std::string bytes;
    // A marker instead of an empty string keeps a missing file distinct from an empty one.
    if (!ReadWholeFile(path, bytes))
        return "(missing)";
    return bytes;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link still exists.
    return ::lstat(path.c_str(), &st) == 0;
}

unsigned long long InodeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string StatListing(const std::string& root) {
    // Running inside root makes the names relative, so listings of two trees can be compared; -r
    // skips stat when root is empty.
    return RunShellLineChecked("cd " + ShellQuote(root) +
                               " && find . -mindepth 1 -print0 | sort -z | xargs -0 -r stat -c "
                               "'%n %a %Y %F'");
}

std::string DiffTrees(const std::string& first, const std::string& second) {
    ToolRun run =
        RunProgram({"diff", "-r", "--no-dereference", first, second}, ErrorOutput::Merged);
    // diff also exits with nonzero when the trees differ, so only a failure without output needs
    // describing.
    if (!run.Succeeded() && run.out.empty())
        return run.Describe();
    return run.out;
}

std::vector<std::string> ListingOrder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATA entry;
    HANDLE find = FindFirstFile((folder + "/*").c_str(), &entry);
    EXPECT_NE(find, INVALID_HANDLE_VALUE) << folder;
    // A function returning a value cannot use ASSERT, hence the explicit return.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0)
            names.push_back(entry.cFileName);
    while (FindNextFile(find, &entry));
    FindClose(find);
    return names;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names = ListingOrder(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string TemporaryLeftovers(const std::string& root) {
    return RunToolChecked({"find", root, "-name", ".orvx-*"});
}

uint32_t RunOperation(UINT function, const std::vector<std::string>& sources,
                      const std::string& destination, CFileOperationUi* ui, sqlite3* catalog,
                      int32_t replaceMode, FileOperation* done, FILEOP_FLAGS flags) {
    std::string list;
    // Each path is copied with its terminator and one more ends the list: "/a" and "/b" become
    // "/a\0/b\0\0".
    for (const std::string& source : sources)
        list.append(source.c_str(), source.size() + 1);
    list.push_back('\0');
    FileOperation request = {};
    request.wFunc = function;
    request.pFrom = list.c_str();
    request.pTo = destination.empty() ? nullptr : destination.c_str();
    request.fFlags = flags;
    request.catalog = catalog;
    request.replaceMode = replaceMode;
    uint32_t result = ExecuteFileOperation(&request, ui);
    if (done != nullptr) {
        *done = request;
        // These pointed into list and destination, which need not outlive the call.
        done->pFrom = nullptr;
        done->pTo = nullptr;
    }
    return result;
}
