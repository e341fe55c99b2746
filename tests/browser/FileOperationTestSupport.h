// Shared pieces of the file operation tests: an interface that answers the engine from a
// script, trees made on disk, and their comparison by diff and stat.
#pragma once

#include "browser/FileOperation.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class ScriptedUi : public CFileOperationUi {
public:
    int Poll(const FileOperationProgress& progress) override;
    int32_t AskReplace(const ReplaceQuestion& question) override;
    void ShowError(const char* caption, const char* text) override;
    BOOL ConfirmDelete(const char* paths, uint32_t count, BOOL toTrash) override;
    BOOL ConfirmPermanentDelete(const char* paths, uint32_t count) override;
    void Finish() override { ++finished; }

    // Called at each poll; a nonzero result cancels.
    std::function<int(const FileOperationProgress&)> onPoll;
    // Sets onPoll so that at the first poll showing name another program makes path (holding
    // "other"), as if it took the name while the operation runs; *taken tells whether it came.
    void TakeNameWhenShown(const std::string& name, const std::string& path, bool* taken);
    // The answers of the clash question in order; an unexpected question fails the test.
    std::deque<int32_t> replaceAnswers;
    // The existing paths the clash question named.
    std::vector<std::string> questions;
    // The texts of the failures shown.
    std::vector<std::string> errors;
    BOOL confirmDelete = TRUE;
    BOOL confirmPermanentDelete = FALSE;
    int deleteQuestions = 0;
    int permanentQuestions = 0;
    int polls = 0;
    int finished = 0;
};

// A unique new folder under the test's temporary folder, or under root when given.
std::string MakeTestFolder(const std::string& root = std::string());
void MakeFolder(const std::string& path, int mode = 0755);
void MakeFile(const std::string& path, const std::string& bytes, int mode = 0644,
              long long mtime = 1500000000);
std::string FileText(const std::string& path);
bool Exists(const std::string& path);
unsigned long long InodeOf(const std::string& path);

// "name mode mtime kind" of every entry below root, sorted (links described themselves).
std::string StatListing(const std::string& root);
// diff -r of two trees, links compared as links: its output, empty when they are the same.
std::string DiffTrees(const std::string& first, const std::string& second);
// The names of a folder's entries in the order find-file gives them, which is a walk's.
std::vector<std::string> ListingOrder(const std::string& folder);
// The names of a folder's entries, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// The entries whose names begin as the engine's temporary copies, below root.
std::string TemporaryLeftovers(const std::string& root);

// Runs one request with the interface: the result, and the request's counts in *request.
uint32_t RunOperation(UINT function, const std::vector<std::string>& sources,
                      const std::string& destination, CFileOperationUi* ui,
                      sqlite3* catalog = nullptr, int32_t replaceMode = REPLACE_ASK,
                      FileOperation* done = nullptr, FILEOP_FLAGS flags = 0);
