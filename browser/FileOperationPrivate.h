// What the files of the file-operation engine share: its limits, the state of an operation under
// way, the folder walk's frames, the copies handed to worker threads, and the steps one file
// calls of another. The walk (FileOperationWalk.cpp) goes through the folders and calls the copy
// step (FileOperationCopy.cpp) for each file, or hands small files and folders to the workers
// (FileOperationWorkers.cpp); the catalogue rows follow in FileOperationCatalog.cpp. Only those
// files and FileOperation.cpp include it.
#pragma once

#include "browser/Catalog.h"
#include "browser/FileOperation.h"
#include "browser/OrderedWorkers.h"
#include "platform/win32/WinHandle.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace file_operation {

// Bytes move in whole units of this size; each full one counts as one progress unit.
inline constexpr uint64_t kBlockBytes = 65536;
inline constexpr size_t kPathLimit = 4095;
// Copies of files up to this size go to worker threads, several at once: for small files the
// time goes to the system's work per file (opening, making, naming), which one thread does one
// file after the other. Larger files are copied on the operation's thread, with their polls
// between calls.
inline constexpr uint64_t kHandOutBytes = 1 << 20;

// The last item's state.
inline constexpr int STATE_SKIPPED = 0;
inline constexpr int STATE_FOLDER_CREATED = 1;
inline constexpr int STATE_FOLDER_MOVED = 3;
inline constexpr int STATE_FILE_COPIED = 5;
inline constexpr int STATE_FILE_MOVED = 6;

struct Identity {
    ULONGLONG volume = 0;
    ULONGLONG fileId = 0;
    bool operator==(const Identity& other) const {
        return volume == other.volume && fileId == other.fileId;
    }
};

bool IdentityOf(const std::string& path, BOOL followLinks, Identity& identity);
std::string ParentPath(const std::string& path);
const char* NamePart(const char* path);
std::string JoinPath(const std::string& folder, const char* name);
bool IsLink(const WIN32_FIND_DATA& data);
// A real folder: a link to a folder is a link.
bool IsFolder(const WIN32_FIND_DATA& data);
// FIFOs, sockets and devices: never opened.
bool IsDevice(const WIN32_FIND_DATA& data);
uint64_t SizeOf(const WIN32_FIND_DATA& data);
bool DescribeEntry(const std::string& path, WIN32_FIND_DATA& data);
// An entry of the name exists (a dangling link too); false also when the folder cannot be
// looked into, with the code in *error.
bool EntryExists(const std::string& path, DWORD* error);
// The same for a name in an open folder.
bool EntryExistsAt(HANDLE folder, const char* name, DWORD* error);

// One folder being copied or moved, on the walk's explicit stack.
struct FolderFrame {
    std::string source;
    std::string destinationParent;
    WIN32_FIND_DATA data = {};
    bool entered = false;
    std::vector<WIN32_FIND_DATA> children;
    size_t next = 0;
    uint32_t leftBehind = 0;
    std::string destination;
    // Open while its files are copied, and only then: a deep tree holds one folder at a time.
    // A folder that cannot be opened is written into by path.
    HandleGuard destinationFolder;
    bool destinationUnopened = false;
    // The source folder, open as long as the destination is, so that each file is opened by its
    // name alone; a folder that cannot be opened is read by path.
    HandleGuard sourceFolder;
    bool sourceUnopened = false;
    int64_t sourceId = -1;
    int64_t destinationId = -1;
    bool movedWhole = false;
    bool created = false;
    // The source's permission bits and times as they were when the folder was made: a move
    // takes the children out of the source, which changes its times before the frame ends.
    bool sourceStatusKnown = false;
    struct stat sourceStatus = {};
    ptrdiff_t parent = -1;
};

// A small file's copy handed to a worker thread once its target is decided: the worker makes
// the copy under its name, never over an existing entry, with the source's bytes, permission bits
// and times; the operation's thread then takes it in the order the copies were handed out, and
// does everything else a copy entails (progress, catalogue, messages) as if it had made the copy
// itself.
struct CopyJob {
    // Given by the operation's thread; the folders stay open until the job is completed.
    std::string sourcePath;
    WIN32_FIND_DATA sourceData = {};
    std::string folder;
    HANDLE sourceFolder = nullptr;
    HANDLE folderHandle = nullptr;
    int64_t sourceId = -1;
    int64_t folderId = -1;
    uint32_t* leftBehind = nullptr;
    // Held around making the copy, where the workers make their files one at a time.
    std::mutex* createLock = nullptr;
    // Filled in by the worker: failed when it left no copy (the operation's thread then copies
    // the file itself, and meets the clash or the failure there).
    uint64_t copied = 0;
    bool failed = false;

    // A whole folder (sourcePath, sourceData) copied by one worker into folder, which it makes:
    // its files in the order of children, then the folder's mode and times. The operation's
    // thread listed it and gave its units to the progress (units).
    bool wholeFolder = false;
    std::vector<WIN32_FIND_DATA> children;
    std::string destinationParent;
    uint64_t units = 0;
    // Filled in by the worker: the folder was made (else nothing was), the bytes of each file
    // copied in order (the copy stopped at the first that failed, which left nothing), and
    // whether the folder was finished with its mode and times.
    bool folderMade = false;
    std::vector<uint64_t> filesCopied;
    bool folderFinished = false;
    bool sourceStatusKnown = false;
    struct stat sourceStatus = {};
};

struct CopyJobs {
    bool oneCreateAtATime = false;
    bool refillInBatches = false;
    bool wholeFolders = false;
    size_t wholeFoldersUnderWay = 0;
    // Taken by the workers around making a file, with oneCreateAtATime.
    std::mutex createLock;
    COrderedWorkers workers;
    std::vector<CopyJob> jobs; // job n of the operation in jobs[n % size]
    size_t handedOut = 0;
};

} // namespace file_operation

struct FileOperationContext {
    FileOperation* request = nullptr;
    CFileOperationUi* ui = nullptr;
    UINT function = 0;
    FILEOP_FLAGS flags = 0;
    uint32_t foldersDone = 0;
    uint32_t filesDone = 0;
    // The catalogue while its transaction is open; null when it is not used.
    sqlite3* catalog = nullptr;
    sqlite3_stmt* copyStatement = nullptr;
    TextConvertBuffer sourceText = {};
    TextConvertBuffer targetText = {};
    // A catalogue step of the current source failed: its savepoint is rolled back.
    bool catalogFailed = false;
    bool cancel = false;
    std::unique_ptr<char[]> buffer;
    int lastState = file_operation::STATE_SKIPPED;
    int32_t replaceMode = REPLACE_ASK;
    uint64_t fileWeight = 1;
    uint64_t folderWeight = 1;
    uint64_t blockWeight = 1;
    uint64_t totalUnits = 0;
    uint64_t currentUnits = 0;
    std::string progressName;
    std::string progressSource;
    std::string progressDestination;
    file_operation::Identity program;
    bool programKnown = false;
    std::string destination;
    HandleGuard destinationFolder;
    file_operation::Identity destinationIdentity;
    std::vector<file_operation::Identity>
        destinationChain; // the destination and every folder above it
    bool destinationOnCdrom = false;
    uint32_t tempCounter = 0;
    // The folder the current file goes into was made by this operation: nothing is there
    // that a name could clash with, short of another program writing into it meanwhile, which
    // the link or rename that names the copy still finds.
    bool freshFolder = false;
    // The open folder of the current file's source, or null: the file is opened by path.
    HANDLE sourceFolder = nullptr;
    // Copies under way on worker threads, made when the first is handed out; none started (no
    // threads for them) ends handing out for the operation.
    std::unique_ptr<file_operation::CopyJobs> copies;
    bool noCopyWorkers = false;
    // Set while the operation's thread finishes a whole folder a worker could not: its steps
    // go one after the other here, with the copies handed out after it left under way.
    bool holdCopies = false;
};

namespace file_operation {

// Shows the progress through the interface: false when the operation is cancelled.
bool Poll(FileOperationContext* ctx);
void ShowProgressItem(FileOperationContext* ctx, const std::string& source,
                      const std::string& destinationFolder);
uint64_t UnitsOfFile(const FileOperationContext* ctx, const WIN32_FIND_DATA& data);

// The copy step (FileOperationCopy.cpp).

// Removes a temporary entry, which may already carry its source's read-only mode.
// Only called after a failure, which is the one to report: an entry that stays is found by
// its temporary name.
void RemoveTemporary(const std::string& temp, bool link);

struct CopyFailure {
    uint32_t error = 0;
    uint32_t operation = 0;
    bool namesSource = false;
};

// Moves the bytes of an open source into an open target: whole blocks through the kernel where
// it can, else through the buffer (kBlockBytes); with a context, its progress grows and a poll
// follows each call. The count of bytes moved goes to *bytesMoved.
CopyFailure CopyBytes(FileOperationContext* ctx, char* buffer, HANDLE source, HANDLE target,
                      uint64_t size, uint64_t* bytesMoved = nullptr);

// A folder made by the copy takes its source's permission bits and times once its contents are
// in. Failures leave the folder as it was made: its contents are what counts.
void GiveFolderSourceStatus(const std::string& folder, const struct stat& source);

// Copies or moves one file or link and keeps its row in step.
[[nodiscard]] uint32_t FileStep(FileOperationContext* ctx, const std::string& sourcePath,
                                const WIN32_FIND_DATA& sourceData, const std::string& folder,
                                HANDLE folderHandle, int64_t sourceId, int64_t folderId,
                                uint32_t* leftBehind);

// The walk (FileOperationWalk.cpp).

// The steps of the folder walk. Copies handed to workers are completed before any other step,
// so that everything happens in the order of the walk; only polls come between.
[[nodiscard]] uint32_t WalkFolders(FileOperationContext* ctx, std::vector<FolderFrame>& stack,
                                   uint32_t* leftBehind);
// Copies or moves one source folder, depth first over an explicit stack.
[[nodiscard]] uint32_t FolderWalk(FileOperationContext* ctx, const std::string& source,
                                  const WIN32_FIND_DATA& data, const std::string& destination,
                                  uint32_t* leftBehind);

// The workers (FileOperationWorkers.cpp).

// Completes the copies handed out, in order: all of them, or (without wait) those the workers
// have finished. 0, or the failure of one, after which the rest were dropped.
[[nodiscard]] uint32_t CompleteCopies(FileOperationContext* ctx, bool wait);
// Hands a folder met by the walk to a worker whole, where the copy makes it and it holds nothing
// but a few small files; the walk then goes on with the next entry. It is listed here, and
// shown and polled for as the walk enters a folder. *handedOut false: the walk enters it itself
// (the listing goes again, which the poll could not have stopped).
[[nodiscard]] uint32_t HandOutWholeFolder(FileOperationContext* ctx, FolderFrame& frame,
                                          const WIN32_FIND_DATA& child,
                                          const std::string& childPath, bool* handedOut);

// Hands the copy of a small file of a folder being copied to a worker, once its target is
// decided: after the poll, and where the folder was not made by this operation, after finding
// no entry of the name. *handedOut false: the file is to go through the copy step here (after
// the copies under way are completed).
[[nodiscard]] uint32_t HandOutCopy(FileOperationContext* ctx, FolderFrame& frame,
                                   const WIN32_FIND_DATA& child, const std::string& childPath,
                                   bool* handedOut);

// The catalogue rows (FileOperationCatalog.cpp). A path that does not convert to the catalogue's
// text, or whose folder has no row, is not catalogued: it changes nothing and is no failure.

// Opens the catalogue's transaction; without it the catalogue is left alone.
void BeginCatalog(FileOperationContext* ctx, std::optional<CatalogTransaction>& transaction,
                  sqlite3* catalog);
void EndCatalog(FileOperationContext* ctx, std::optional<CatalogTransaction>& transaction);
// A savepoint for the rows of one source: true when it was set.
bool BeginSourceRows(FileOperationContext* ctx);
// A catalogue failure undoes the rows of the source only; what is on disk stays.
void EndSourceRows(FileOperationContext* ctx, bool savepoint);
// The catalogue rows of a folder being copied and of its copy (added where missing); -1 where
// the source has none.
void CatalogFolderPair(FileOperationContext* ctx, const std::string& source,
                       const std::string& destination, int64_t* sourceId, int64_t* destinationId);
// The file row follows a copied (state 5) or moved (state 6) file.
void CatalogFileStep(FileOperationContext* ctx, int64_t sourceId, const char* sourceName,
                     int64_t targetId, const char* targetName);
// The rows of a folder moved whole (source, named name) into destinationParent follow it.
void CatalogFolderMoved(FileOperationContext* ctx, const std::string& source,
                        const std::string& destinationParent, const char* name);
// The rows of a moved folder's source, which is gone, go.
void CatalogFolderRemoved(FileOperationContext* ctx, int64_t sourceId);

} // namespace file_operation
