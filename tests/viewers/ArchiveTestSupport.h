// Helpers of the archive tests: archives made by the command-line tools, listings of the item
// tree and of the oracles in one form, and a handler of our own for what no tool makes.
#pragma once

#include "viewers/ArchiveClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Names in a folder tree (temporary names included), relative to it, sorted, one a line.
std::string Files(const std::string& folder);

// A folder of files and sub-folders for the archivers, all with one fixed old time.
std::string MakeSampleTree();

// A tar.gz of first.txt, an entry of that many mebibytes of zeros, and last.txt, made in a
// moment and small on the disk (the gzip member of a mebibyte of zeros, repeated): listing it
// means inflating every byte, which takes seconds for gigabytes.
void MakeTarOfZeros(const std::string& path, int mebibytes);
// The offset of the process's own open descriptor of the file, or -1 while it has none.
int64_t OpenFilePosition(const std::string& path);

struct ListedEntry {
    bool isDir = false;
    int64_t size = -1; // -1: not given
    std::string time;  // in the oracle's own format; empty: none
    bool operator==(const ListedEntry& other) const {
        return isDir == other.isDir && size == other.size && time == other.time;
    }
};
typedef std::map<std::string, ListedEntry> Listing;

// The tree of an opened context with full paths: "bsdtar" times ("Mar  4  2021" or
// "Mar  4 05:06") or "7z" times ("2021-03-04 05:06:07").
Listing TreeListing(const CArchiveContext* context, bool sevenZipTimes, bool withFolders);
// bsdtar -tvf (the "." entries left out, "./" prefixes and trailing '/' removed).
Listing BsdtarListing(const std::string& archive, bool withFolders);
// 7z l -slt.
Listing SevenZipListing(const std::string& archive, bool withFolders);

// A context opened on the file (detecting its format with -1); null on failure.
struct ContextReleaser {
    void operator()(CArchiveContext* context) const { context->Release(); }
};
typedef std::unique_ptr<CArchiveContext, ContextReleaser> ContextPtr;
ContextPtr OpenFile(const std::string& path, FileType format, HRESULT* result = nullptr);

// A handler of our own: items given by the test, optional main sub-file whose stream opens the
// next handler of a chain, and an Extract that writes the test's bytes.
struct FakeItem {
    std::string path;
    bool isDir = false;
    uint64_t size = 0;
    bool hasSize = true;
    std::string data; // what Extract writes
    bool encrypted = false;
    uint32_t attributes = 0;
    FILETIME mtime = ARCHIVE_NO_TIME;
};
FakeItem MakeFakeItem(const std::string& path, bool isDir = false, const std::string& data = "");

struct FakeArchiveSpec {
    std::vector<FakeItem> items;
    int mainSubfile = -1;
};
// Puts the fake handlers in place of CreateObject: every row's class makes a handler that
// opens a stream whose first byte is the row's format byte, listing `spec`; while installed,
// the order of the rows asked for is recorded.
void InstallFakeHandlers(const FakeArchiveSpec& spec, const std::vector<int>& unavailableRows);
void RemoveFakeHandlers();
const std::vector<int>& FakeRowsAsked();

// Questions answered by the test.
class ScriptedQuestions : public IExtractionQuestions {
public:
    void ShowProgress(int percent) override { lastPercent = percent; }
    void ShowStatus(const ExtractStatusInfo* info) override;
    int32_t AskOverwrite(OverwriteRequest* request) override;
    int AskPassword(ArchivePasswordRequest* request) override;

    std::vector<int32_t> overwriteAnswers; // used in order; the last repeats
    std::vector<std::string> passwords;    // used in order; "" past the end cancels
    int overwriteAsked = 0;
    int passwordAsked = 0;
    int lastPercent = -1;
    std::vector<std::string> statusTargets;
    std::vector<std::string> overwriteTargets;
};
