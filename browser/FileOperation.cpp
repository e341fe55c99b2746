#include "browser/FileOperation.h"

#include "browser/Catalog.h"
#include "browser/CatalogRecords.h"
#include "browser/FileCopyTuning.h"
#include "browser/FileItems.h"
#include "browser/OrderedWorkers.h"
#include "browser/Trash.h"
#include "core/AppServices.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "core/FolderWalk.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinHandle.h"
#include "platform/win32/WinModule.h"
#include "platform/win32/WinShell.h"
#include "platform/win32/WinThread.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Bytes move in whole units of this size; each full one counts as one progress unit.
constexpr uint64_t kBlockBytes = 65536;
// Bytes handed to the kernel per call: whole blocks, with a poll after each call. Calls start at
// the smallest size and double while each takes well under the target time, up to the largest,
// so that a large file takes few calls on a fast disk while a slow one still lets the progress
// and the cancel answer within about the target time; a slow call halves the size again.
constexpr DWORD kSmallestCallBytes = 16 * kBlockBytes;
constexpr DWORD kLargestCallBytes = 256 * kBlockBytes;
constexpr ULONGLONG kCallTargetMs = 100;
// Polls while a folder is listed.
constexpr ULONGLONG kCollectPollInterval = 100;
constexpr size_t kNameLimit = 255;
constexpr size_t kPathLimit = 4095;
constexpr uint32_t kKeepBothLimit = 100000;
// Copies of files up to this size go to worker threads, several at once: for small files the
// time goes to the system's work per file (opening, making, naming), which one thread does one
// file after the other. Larger files are copied here, with their polls between calls.
constexpr uint64_t kHandOutBytes = 1 << 20;
// Worker threads at most, and copies handed out and not yet named at most. Much of a small
// file's copy is the kernel's work on the destination folder's entries, under a lock of that
// folder: more threads than two mostly wait on it. Measured on ext4, 10,000 small files, 6
// processors, against cp -r: two workers 1.28 times cp's speed for 1.34 times its processor time,
// three 1.46 times for 1.54 times, five (spinning before they sleep, handed out one by one)
// 1.47 times for 1.94 times. With folders of small files given to one worker whole (below), on
// 8 processors shared with other work (load 8-23), against the same two workers filling one folder
// side by side in the same run: 226.8-330.0 ms for 350.6-510.2 ms, processor time 435-588 ms for
// 478-612 ms (cp -r: 366-442 ms, 364-432 ms of processor time).
constexpr unsigned kMostCopyWorkers = 2;
constexpr size_t kCopyWindow = 32;
// A folder that holds nothing but small files, at most this many and this many bytes together,
// goes to one worker whole while the walk goes on to the next: the workers then make their files
// in different folders and seldom wait on one folder's lock. The bounds keep the wait for one
// such folder (the operation's thread does not poll meanwhile) near that for the copies of single
// files under way. Whole folders under way at most: two for each worker.
constexpr size_t kMostWholeFolderFiles = 128;
constexpr uint64_t kMostWholeFolderBytes = 8 * kHandOutBytes;
constexpr size_t kWholeFoldersPerWorker = 2;

// Set while a file operation or an organizer job runs on this process.
std::atomic<bool> g_operationRunning{false};

// Read when an operation starts its workers; changed only while none runs.
FileCopyTuning g_copyTuning;

struct Identity {
    ULONGLONG volume = 0;
    ULONGLONG fileId = 0;
    bool operator==(const Identity& other) const {
        return volume == other.volume && fileId == other.fileId;
    }
};

bool IdentityOf(const std::string& path, BOOL followLinks, Identity& identity) {
    ENTRY_STATUS status;
    if (!GetEntryStatus(path.c_str(), followLinks, &status))
        return false;
    identity.volume = status.volume;
    identity.fileId = status.fileId;
    return true;
}

std::string ParentPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const char* NamePart(const char* path) {
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    return slash != nullptr ? slash + 1 : path;
}

std::string JoinPath(const std::string& folder, const char* name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool IsLink(const WIN32_FIND_DATA& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A real folder: a link to a folder is a link.
bool IsFolder(const WIN32_FIND_DATA& data) {
    return !IsLink(data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// FIFOs, sockets and devices: never opened.
bool IsDevice(const WIN32_FIND_DATA& data) {
    return !IsLink(data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
}

uint64_t SizeOf(const WIN32_FIND_DATA& data) {
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool DescribeEntry(const std::string& path, WIN32_FIND_DATA& data) {
    return DescribePath(path.c_str(), &data);
}

// An entry of the name exists (a dangling link too); false also when the folder cannot be
// looked into, with the code in *error.
bool EntryExists(const std::string& path, DWORD* error) {
    ENTRY_STATUS status;
    if (GetEntryStatus(path.c_str(), FALSE, &status)) {
        *error = 0;
        return true;
    }
    DWORD code = GetLastError();
    *error = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? 0 : code;
    return false;
}

// The same for a name in an open folder.
bool EntryExistsAt(HANDLE folder, const char* name, DWORD* error) {
    ENTRY_STATUS status;
    if (GetEntryStatusAt(folder, name, FALSE, &status)) {
        *error = 0;
        return true;
    }
    DWORD code = GetLastError();
    *error = code == ERROR_FILE_NOT_FOUND ? 0 : code;
    return false;
}

const char* AppString(UINT id) {
    AppStringSource source = GetAppStringSource();
    const char* text = source != nullptr ? source(id) : nullptr;
    return text != nullptr ? text : "";
}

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

// The last item's state.
constexpr int STATE_SKIPPED = 0;
constexpr int STATE_FOLDER_CREATED = 1;
constexpr int STATE_FOLDER_MOVED = 3;
constexpr int STATE_FILE_COPIED = 5;
constexpr int STATE_FILE_MOVED = 6;

} // namespace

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
    int lastState = STATE_SKIPPED;
    int32_t replaceMode = REPLACE_ASK;
    uint64_t fileWeight = 1;
    uint64_t folderWeight = 1;
    uint64_t blockWeight = 1;
    uint64_t totalUnits = 0;
    uint64_t currentUnits = 0;
    std::string progressName;
    std::string progressSource;
    std::string progressDestination;
    Identity program;
    bool programKnown = false;
    std::string destination;
    HandleGuard destinationFolder;
    Identity destinationIdentity;
    std::vector<Identity> destinationChain; // the destination and every folder above it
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
    std::unique_ptr<CopyJobs> copies;
    bool noCopyWorkers = false;
    // Set while the operation's thread finishes a whole folder a worker could not: its steps
    // go one after the other here, with the copies handed out after it left under way.
    bool holdCopies = false;
};

namespace {

bool Poll(FileOperationContext* ctx) {
    if (ctx->cancel)
        return false;
    if (ctx->ui == nullptr)
        return true;
    FileOperationProgress progress = {};
    progress.function = ctx->function;
    progress.silent = (ctx->flags & FOF_SILENT) != 0;
    progress.totalUnits = ctx->totalUnits;
    progress.currentUnits = std::min(ctx->currentUnits, ctx->totalUnits);
    progress.name = ctx->progressName.empty() ? nullptr : ctx->progressName.c_str();
    progress.sourceFolder = ctx->progressSource.empty() ? nullptr : ctx->progressSource.c_str();
    progress.destinationFolder =
        ctx->progressDestination.empty() ? nullptr : ctx->progressDestination.c_str();
    if (ctx->ui->Poll(progress) != 0)
        ctx->cancel = true;
    return !ctx->cancel;
}

void ShowProgressItem(FileOperationContext* ctx, const std::string& source,
                      const std::string& destinationFolder) {
    ctx->progressName = NamePart(source.c_str());
    ctx->progressSource = ParentPath(source);
    ctx->progressDestination = destinationFolder;
}

uint64_t UnitsOfFile(const FileOperationContext* ctx, const WIN32_FIND_DATA& data) {
    return ctx->fileWeight + (SizeOf(data) / kBlockBytes) * ctx->blockWeight;
}

// ---------------------------------------------------------------------------------------------
// Catalogue steps. A path that does not convert to the catalogue's text, or whose folder has no
// row, is not catalogued: it changes nothing and is no failure.

// The folder row of a folder path; -1 when it is not catalogued. With add, missing rows are made.
int64_t CatalogFolderId(FileOperationContext* ctx, TextConvertBuffer* text,
                        const std::string& folder, int add) {
    if (ctx->catalog == nullptr)
        return -1;
    const char* utf8 = AnsiToUtf8(text, folder.c_str());
    if (utf8 == nullptr)
        return -1;
    int64_t id = -1;
    uint32_t result = FindOrAddFolderPath(&id, nullptr, ctx->catalog, utf8, 0, add, -1);
    if (result == ERROR_PATH_NOT_FOUND || result == ERROR_INVALID_NAME)
        return -1;
    if (result != 0) {
        ctx->catalogFailed = true;
        return -1;
    }
    return id;
}

void NoteCatalogResult(FileOperationContext* ctx, uint32_t result) {
    if (result != 0)
        ctx->catalogFailed = true;
}

// The file row follows a copied (state 5) or moved (state 6) file.
void CatalogFileStep(FileOperationContext* ctx, int64_t sourceId, const char* sourceName,
                     int64_t targetId, const char* targetName) {
    if (ctx->catalog == nullptr || sourceId == -1 || targetId == -1)
        return;
    const char* source = AnsiToUtf8(&ctx->sourceText, sourceName);
    const char* target = AnsiToUtf8(&ctx->targetText, targetName);
    if (source == nullptr || target == nullptr)
        return;
    if (ctx->lastState == STATE_FILE_MOVED)
        NoteCatalogResult(ctx, MoveFileRecord(ctx->catalog, targetId, target, sourceId, source));
    else if (ctx->lastState == STATE_FILE_COPIED)
        NoteCatalogResult(ctx, CopyFileRecord(&ctx->copyStatement, ctx->catalog, targetId, target,
                                              sourceId, source));
}

// ---------------------------------------------------------------------------------------------
// Clashes

// The answer for a destination entry that exists: REPLACE_SKIP, _CANCEL, _KEEP_BOTH or
// _REPLACE, asking in ask mode.
int32_t ResolveClash(FileOperationContext* ctx, const std::string& existingPath,
                     const std::string& sourcePath, const WIN32_FIND_DATA& sourceData) {
    if (ctx->replaceMode != REPLACE_ASK)
        return ctx->replaceMode;
    WIN32_FIND_DATA existing;
    if (!DescribeEntry(existingPath, existing))
        existing = WIN32_FIND_DATA{};
    ReplaceQuestion question = {existingPath.c_str(), &existing, IsFolder(existing) ? TRUE : FALSE,
                                sourcePath.c_str(), &sourceData};
    int32_t answer = ctx->ui != nullptr ? ctx->ui->AskReplace(question) : REPLACE_CANCEL;
    int32_t mode = answer & ~REPLACE_APPLY_TO_ALL;
    if (mode < REPLACE_SKIP || mode > REPLACE_REPLACE)
        mode = REPLACE_CANCEL;
    if ((answer & REPLACE_APPLY_TO_ALL) && mode != REPLACE_CANCEL)
        ctx->replaceMode = mode;
    return mode;
}

// ---------------------------------------------------------------------------------------------
// Copying one entry

// A new temporary entry in the folder: a file opened for writing, or (with linkTarget) a
// symbolic link. Its path goes to temp.
HANDLE CreateTemporaryTarget(FileOperationContext* ctx, const std::string& folder,
                             const std::string* linkTarget, std::string& temp, DWORD* error) {
    static std::atomic<uint32_t> s_seed{static_cast<uint32_t>(GetTickCount64() * 2654435761u)};
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, ".orvx-%08x%04x.part", s_seed.fetch_add(0x9E3779B9u),
                      ctx->tempCounter++ & 0xFFFF);
        temp = JoinPath(folder, name);
        if (temp.size() > kPathLimit) {
            *error = ERROR_FILENAME_EXCED_RANGE;
            return INVALID_HANDLE_VALUE;
        }
        if (linkTarget != nullptr) {
            if (CreateSymbolicLink(temp.c_str(), linkTarget->c_str(), 0))
                return nullptr;
        } else {
            HANDLE file = CreateFile(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                return file;
        }
        *error = GetLastError();
        if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    *error = ERROR_FILE_EXISTS;
    return INVALID_HANDLE_VALUE;
}

// Removes a temporary entry, which may already carry its source's read-only mode.
// Only called after a failure, which is the one to report: an entry that stays is found by
// its temporary name.
void RemoveTemporary(const std::string& temp, bool link) {
    if (!link)
        (void)SetFileAttributes(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    (void)DeleteFile(temp.c_str());
}

struct CopyFailure {
    uint32_t error = 0;
    uint32_t operation = 0;
    bool namesSource = false;
};

// Moves the bytes of an open source into an open target: whole blocks through the kernel where
// it can, else through the buffer (kBlockBytes); with a context, its progress grows and a poll
// follows each call. The count of bytes moved goes to *bytesMoved.
CopyFailure CopyBytes(FileOperationContext* ctx, char* buffer, HANDLE source, HANDLE target,
                      uint64_t size, uint64_t* bytesMoved = nullptr) {
    CopyFailure failure;
    bool kernel = true;
    uint64_t done = 0;
    uint64_t counted = 0;
    DWORD callBytes = kSmallestCallBytes;
    while (done < size) {
        DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(size - done, callBytes));
        DWORD copied = 0;
        if (kernel) {
            ULONGLONG start = chunk == callBytes ? GetTickCount64() : 0;
            bool moved = CopyFileRange(source, target, chunk, &copied) != FALSE;
            if (moved && start != 0) {
                ULONGLONG took = GetTickCount64() - start;
                if (took < kCallTargetMs / 4 && callBytes < kLargestCallBytes)
                    callBytes *= 2;
                else if (took > kCallTargetMs && callBytes > kSmallestCallBytes)
                    callBytes /= 2;
            }
            if (!moved) {
                // Unsupported, or failed: the block goes through the buffer, which also tells
                // whether reading or writing failed.
                kernel = false;
                done += copied;
                continue;
            }
        } else {
            DWORD want = static_cast<DWORD>(std::min<uint64_t>(chunk, kBlockBytes));
            DWORD read = 0;
            if (!ReadFile(source, buffer, want, &read, nullptr)) {
                failure = {GetLastError(), FILEOP_READ_FILE, true};
                return failure;
            }
            if (read == 0)
                break;
            DWORD written = 0;
            if (!WriteFile(target, buffer, read, &written, nullptr) || written != read) {
                DWORD error = GetLastError();
                failure = {error != 0 ? error : ERROR_DISK_FULL, FILEOP_WRITE_FILE, false};
                return failure;
            }
            copied = read;
        }
        // A source that became shorter ends here.
        if (copied == 0)
            break;
        done += copied;
        if (ctx == nullptr)
            continue;
        uint64_t blocks = done / kBlockBytes;
        ctx->currentUnits += (blocks - counted) * ctx->blockWeight;
        counted = blocks;
        if (!Poll(ctx)) {
            failure.error = ERR_CANCELLED;
            return failure;
        }
    }
    if (bytesMoved != nullptr)
        *bytesMoved = done;
    return failure;
}

// Is the path the running program's own file?
bool IsProgramFile(FileOperationContext* ctx, const std::string& path) {
    Identity identity;
    return ctx->programKnown && IdentityOf(path, TRUE, identity) && identity == ctx->program;
}

// The keep-both answer: target becomes a free numbered name in folder and finalName its name
// part. 0, or the code after it was reported against target under operation.
[[nodiscard]] uint32_t TakeUniqueTarget(FileOperationContext* ctx, const std::string& folder,
                                        uint32_t operation, std::string& target,
                                        std::string& finalName) {
    std::string unique;
    uint32_t result = MakeUniqueTargetName(folder.c_str(), finalName.c_str(), unique);
    if (result != 0) {
        ReportFileError(ctx, target.c_str(), nullptr, result, operation | FILEOP_NAME_FIRST);
        return result;
    }
    target = unique;
    finalName = NamePart(target.c_str());
    return 0;
}

// Whether an existing entry may be replaced: never a folder by a file, never the running
// program's own file. 0, or the code of the refusal after it was shown (the folder under
// folderOperation, the program's file under programOperation).
[[nodiscard]] uint32_t RefuseReplacing(FileOperationContext* ctx, const std::string& target,
                                       uint32_t folderOperation, uint32_t programOperation) {
    ENTRY_STATUS existing;
    if (GetEntryStatus(target.c_str(), FALSE, &existing) &&
        (existing.mode & ENTRY_TYPE_MASK) == ENTRY_TYPE_FOLDER) {
        ReportFileError(ctx, target.c_str(), nullptr, ERROR_ALREADY_EXISTS,
                        folderOperation | FILEOP_NAME_FIRST);
        return ERROR_ALREADY_EXISTS;
    }
    if (IsProgramFile(ctx, target)) {
        ReportFileError(ctx, target.c_str(), nullptr, ERR_MODULE_IN_USE,
                        programOperation | FILEOP_NAME_FIRST);
        return ERR_MODULE_IN_USE;
    }
    return 0;
}

// Copies one file or link into the folder (open as folderHandle, or null) under its name (a
// keep-both name when asked for), never over an existing entry: a small file is made under its
// name, a larger one unnamed and linked into place when complete; where the file system cannot
// make unnamed files, and for links and replacing copies, a temporary entry is renamed into
// place. With a move the source is removed afterwards; a source that cannot be removed counts as
// left behind (state 5 instead of 6).
[[nodiscard]] uint32_t CopyStep(FileOperationContext* ctx, const std::string& sourcePath,
                                const WIN32_FIND_DATA& sourceData, const std::string& folder,
                                HANDLE folderHandle, bool move, uint32_t* leftBehind,
                                std::string& finalName) {
    uint32_t code = move ? FILEOP_MOVE_FILE : FILEOP_COPY_FILE;
    finalName = NamePart(sourcePath.c_str());
    std::string target = JoinPath(folder, finalName.c_str());
    ctx->lastState = STATE_SKIPPED;
    ShowProgressItem(ctx, sourcePath, folder);
    if (!Poll(ctx))
        return ERR_CANCELLED;
    if (!ctx->buffer) {
        ctx->buffer.reset(new (std::nothrow) char[kBlockBytes]);
        if (!ctx->buffer) {
            ReportFileError(ctx, sourcePath.c_str(), nullptr, ERROR_NOT_ENOUGH_MEMORY,
                            code | FILEOP_NAME_FIRST);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    bool link = IsLink(sourceData);
    bool replacing = false;
    for (int round = 0;; ++round) {
        DWORD error = 0;
        bool exists =
            !replacing && !(round == 0 && ctx->freshFolder) &&
            (folderHandle != nullptr ? EntryExistsAt(folderHandle, finalName.c_str(), &error)
                                     : EntryExists(target, &error));
        if (exists) {
            // Only an existing entry can be the running program's own file.
            if (IsProgramFile(ctx, target)) {
                ReportFileError(ctx, target.c_str(), nullptr, ERR_MODULE_IN_USE,
                                code | FILEOP_NAME_FIRST);
                return ERR_MODULE_IN_USE;
            }
            int32_t answer = ResolveClash(ctx, target, sourcePath, sourceData);
            if (answer == REPLACE_SKIP) {
                ++*leftBehind;
                return 0;
            }
            if (answer == REPLACE_CANCEL) {
                ctx->cancel = true;
                return ERR_CANCELLED;
            }
            if (answer == REPLACE_KEEP_BOTH) {
                if (uint32_t result =
                        TakeUniqueTarget(ctx, folder, FILEOP_OPEN_FILE, target, finalName))
                    return result;
            } else {
                replacing = true;
            }
            continue;
        }
        if (error != 0) {
            ReportFileError(ctx, target.c_str(), nullptr, error,
                            FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
            return error;
        }
        if (replacing) {
            uint32_t refused = RefuseReplacing(ctx, target, FILEOP_OPEN_FILE, code);
            if (refused != 0)
                return refused;
        }

        std::string temp;
        bool unnamed = false;
        if (link) {
            std::string linkTarget;
            if (!GetSymbolicLinkTarget(sourcePath.c_str(), linkTarget)) {
                error = GetLastError();
                ReportFileError(ctx, sourcePath.c_str(), nullptr, error,
                                FILEOP_READ_FILE | FILEOP_NAME_FIRST);
                return error;
            }
            if (CreateTemporaryTarget(ctx, folder, &linkTarget, temp, &error) ==
                INVALID_HANDLE_VALUE) {
                ReportFileError(ctx, target.c_str(), nullptr, error,
                                FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
                return error;
            }
            // As for files: a link whose times could not be set is a copy all the same.
            (void)CopyEntryMetadata(sourcePath.c_str(), temp.c_str());
        } else {
            LARGE_INTEGER size = {};
            const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            HandleGuard in(ctx->sourceFolder != nullptr
                               ? OpenFileToCopyAt(ctx->sourceFolder, NamePart(sourcePath.c_str()),
                                                  share, &size)
                               : OpenFileToCopy(sourcePath.c_str(), share, &size));
            if (!in.Valid()) {
                error = GetLastError();
                ReportFileError(ctx, sourcePath.c_str(), nullptr, error,
                                FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
                return error;
            }
            // A small file is written in one call: it is made under its name and removed again
            // when the copy fails. A larger one, whose copy takes calls with polls between, has
            // no name until it is complete. A replacing copy must be renamed over the existing
            // entry, which a link cannot do.
            HandleGuard out;
            bool direct = false;
            if (!replacing && folderHandle != nullptr &&
                static_cast<uint64_t>(size.QuadPart) <= kHandOutBytes) {
                out.Reset(CreateNewFileAt(folderHandle, finalName.c_str(), in.Get()));
                direct = out.Valid();
                error = direct ? 0 : GetLastError();
                // The name was taken since it was looked for: the clash is handled like any
                // other.
                if (error == ERROR_ALREADY_EXISTS && round < 16)
                    continue;
            } else if (!replacing && folderHandle != nullptr) {
                out.Reset(CreateUnnamedFile(folderHandle, in.Get()));
                unnamed = out.Valid();
                error = unnamed ? 0 : GetLastError();
            }
            if (!unnamed && !direct &&
                (replacing || folderHandle == nullptr || error == ERROR_NOT_SUPPORTED))
                out.Reset(CreateTemporaryTarget(ctx, folder, nullptr, temp, &error));
            if (!out.Valid()) {
                ReportFileError(ctx, target.c_str(), nullptr, error,
                                FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
                return error;
            }
            CopyFailure failure = CopyBytes(ctx, ctx->buffer.get(), in.Get(), out.Get(),
                                            static_cast<uint64_t>(size.QuadPart));
            // Times, mode and owner are kept where the system lets them be set; a copy without
            // them is a copy all the same.
            if (failure.error == 0)
                (void)CopyFileMetadata(in.Get(), out.Get());
            in.Reset();
            if (direct) {
                // A write error the system reports only when the file closes is a write error
                // all the same.
                if (!out.Close() && failure.error == 0)
                    failure = {GetLastError(), FILEOP_WRITE_FILE, false};
                if (failure.error != 0) {
                    RemoveTemporary(target, false);
                    if (failure.error != ERR_CANCELLED)
                        ReportFileError(ctx, (failure.namesSource ? sourcePath : target).c_str(),
                                        nullptr, failure.error,
                                        failure.operation | FILEOP_NAME_FIRST);
                    return failure.error;
                }
                break;
            }
            if (unnamed) {
                // Named while still open; a failure before closes it and nothing remains.
                bool named = failure.error == 0 &&
                             LinkUnnamedFile(out.Get(), folderHandle, finalName.c_str()) != FALSE;
                error = named || failure.error != 0 ? 0 : GetLastError();
                // A write error the system reports only when the file closes is a write error
                // all the same: the name just given goes again.
                if (!out.Close() && failure.error == 0 && named) {
                    failure = {GetLastError(), FILEOP_WRITE_FILE, false};
                    RemoveTemporary(target, false);
                }
                if (failure.error != 0) {
                    if (failure.error != ERR_CANCELLED)
                        ReportFileError(ctx, (failure.namesSource ? sourcePath : target).c_str(),
                                        nullptr, failure.error,
                                        failure.operation | FILEOP_NAME_FIRST);
                    return failure.error;
                }
                if (named)
                    break;
                // The name was taken while the copy was made: the clash is handled like any
                // other.
                if (error == ERROR_ALREADY_EXISTS && round < 16)
                    continue;
                ReportFileError(ctx, target.c_str(), nullptr, error,
                                FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
                return error;
            }
            // A write error the system reports only when the file closes (a quota, a network
            // file system) is a write error all the same.
            if (!out.Close() && failure.error == 0)
                failure = {GetLastError(), FILEOP_WRITE_FILE, false};
            if (failure.error != 0) {
                RemoveTemporary(temp, false);
                if (failure.error != ERR_CANCELLED)
                    ReportFileError(ctx, (failure.namesSource ? sourcePath : target).c_str(),
                                    nullptr, failure.error, failure.operation | FILEOP_NAME_FIRST);
                return failure.error;
            }
        }

        if (MoveFileEx(temp.c_str(), target.c_str(), replacing ? MOVEFILE_REPLACE_EXISTING : 0))
            break;
        error = GetLastError();
        RemoveTemporary(temp, link);
        // The name was taken while the copy was made: the clash is handled like any other.
        if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && !replacing &&
            round < 16)
            continue;
        ReportFileError(ctx, target.c_str(), nullptr, error, FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
        return error;
    }

    ctx->lastState = STATE_FILE_COPIED;
    if (move) {
        bool removed = DeleteFile(sourcePath.c_str()) != FALSE;
        if (!removed && GetLastError() == ERROR_ACCESS_DENIED && !link) {
            (void)SetFileAttributes(sourcePath.c_str(), FILE_ATTRIBUTE_NORMAL); // see below
            removed = DeleteFile(sourcePath.c_str()) != FALSE;
        }
        if (removed)
            ctx->lastState = STATE_FILE_MOVED;
        else
            ++*leftBehind;
    }
    return 0;
}

// Moves one file or link: a rename on one file system, a copy and removal across two.
[[nodiscard]] uint32_t MoveStep(FileOperationContext* ctx, const std::string& sourcePath,
                                const WIN32_FIND_DATA& sourceData, const std::string& folder,
                                HANDLE folderHandle, uint32_t* leftBehind, std::string& finalName) {
    finalName = NamePart(sourcePath.c_str());
    std::string target = JoinPath(folder, finalName.c_str());
    ctx->lastState = STATE_SKIPPED;
    if (PathIsDriveRoot(sourcePath.c_str()))
        return 0;
    if (IsProgramFile(ctx, sourcePath)) {
        ReportFileError(ctx, sourcePath.c_str(), nullptr, ERR_MODULE_IN_USE,
                        FILEOP_MOVE_FILE | FILEOP_NAME_FIRST);
        return ERR_MODULE_IN_USE;
    }
    ShowProgressItem(ctx, sourcePath, folder);
    if (!Poll(ctx))
        return ERR_CANCELLED;
    bool retried = false;
    DWORD flags = 0;
    for (;;) {
        if (MoveFileEx(sourcePath.c_str(), target.c_str(), flags)) {
            ctx->lastState = STATE_FILE_MOVED;
            return 0;
        }
        DWORD error = GetLastError();
        if (error == ERROR_NOT_SAME_DEVICE)
            return CopyStep(ctx, sourcePath, sourceData, folder, folderHandle, true, leftBehind,
                            finalName);
        DWORD lookError = 0;
        if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && flags == 0 &&
            EntryExists(target, &lookError)) {
            int32_t answer = ResolveClash(ctx, target, sourcePath, sourceData);
            if (answer == REPLACE_SKIP) {
                ++*leftBehind;
                return 0;
            }
            if (answer == REPLACE_CANCEL) {
                ctx->cancel = true;
                return ERR_CANCELLED;
            }
            retried = true;
            if (answer == REPLACE_KEEP_BOTH) {
                if (uint32_t result =
                        TakeUniqueTarget(ctx, folder, FILEOP_MOVE_FILE, target, finalName))
                    return result;
                continue;
            }
            // A replacing move is one rename over the existing entry.
            uint32_t refused = RefuseReplacing(ctx, target, FILEOP_MOVE_FILE, FILEOP_MOVE_FILE);
            if (refused != 0)
                return refused;
            flags = MOVEFILE_REPLACE_EXISTING;
            continue;
        }
        ReportFileError(ctx, (retried ? target : sourcePath).c_str(), nullptr, error,
                        FILEOP_MOVE_FILE | FILEOP_NAME_FIRST);
        return error;
    }
}

// Copies or moves one file or link and keeps its row in step.
[[nodiscard]] uint32_t FileStep(FileOperationContext* ctx, const std::string& sourcePath,
                                const WIN32_FIND_DATA& sourceData, const std::string& folder,
                                HANDLE folderHandle, int64_t sourceId, int64_t folderId,
                                uint32_t* leftBehind) {
    std::string finalName;
    uint32_t result =
        ctx->function == FO_MOVE
            ? MoveStep(ctx, sourcePath, sourceData, folder, folderHandle, leftBehind, finalName)
            : CopyStep(ctx, sourcePath, sourceData, folder, folderHandle, false, leftBehind,
                       finalName);
    if (result != 0)
        return result;
    if (ctx->lastState == STATE_SKIPPED)
        return 0;
    ctx->currentUnits += ctx->fileWeight;
    CatalogFileStep(ctx, sourceId, sourceData.cFileName, folderId, finalName.c_str());
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Copies on worker threads

// On a worker thread: copies the file of the name from one open folder into the other where the
// name is free, or fails without a trace. The bytes copied go to *copied.
bool CopySmallFile(HANDLE sourceFolder, HANDLE folder, const std::string& folderPath,
                   const char* name, std::mutex* createLock, uint64_t* copied) {
    *copied = 0;
    LARGE_INTEGER size = {};
    HandleGuard in(OpenFileToCopyAt(sourceFolder, name, FILE_SHARE_READ | FILE_SHARE_WRITE, &size));
    if (!in.Valid())
        return false;
    // A file that grew since it was listed is copied by the operation's thread, which polls.
    HandleGuard out;
    if (static_cast<uint64_t>(size.QuadPart) <= kHandOutBytes) {
        std::unique_lock<std::mutex> lock;
        if (createLock != nullptr)
            lock = std::unique_lock<std::mutex>(*createLock);
        out.Reset(CreateNewFileAt(folder, name, in.Get()));
    }
    if (!out.Valid())
        return false;
    // Needed only where the kernel cannot copy between the two files.
    thread_local std::unique_ptr<char[]> t_buffer(new (std::nothrow) char[kBlockBytes]);
    CopyFailure failure;
    if (t_buffer)
        failure = CopyBytes(nullptr, t_buffer.get(), in.Get(), out.Get(),
                            static_cast<uint64_t>(size.QuadPart), copied);
    // As in CopyStep: a copy whose times or owner could not be set is a copy all the same.
    if (t_buffer && failure.error == 0)
        (void)CopyFileMetadata(in.Get(), out.Get());
    in.Reset();
    // A write error the system reports only when the file closes fails the copy too.
    bool closed = out.Close() != FALSE;
    if (!t_buffer || failure.error != 0 || !closed) {
        RemoveTemporary(JoinPath(folderPath, name), false);
        return false;
    }
    return true;
}

// A folder made by the copy takes its source's permission bits and times once its contents are
// in. Failures leave the folder as it was made: its contents are what counts.
void GiveFolderSourceStatus(const std::string& folder, const struct stat& source) {
    ::chmod(folder.c_str(), source.st_mode & 01777);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// On a worker thread: makes a whole folder's copy, as far as it goes without a failure (the
// operation's thread takes it from there). An existing folder of the name is left alone.
void RunWholeFolderJob(CopyJob& job) {
    job.folderMade = false;
    job.folderFinished = false;
    job.filesCopied.clear();
    if (!CreateDirectory(job.folder.c_str(), nullptr))
        return;
    job.folderMade = true;
    job.sourceStatusKnown = ::lstat(job.sourcePath.c_str(), &job.sourceStatus) == 0;
    HandleGuard source(OpenFolder(job.sourcePath.c_str()));
    HandleGuard folder(OpenFolder(job.folder.c_str()));
    if (!source.Valid() || !folder.Valid())
        return;
    for (const WIN32_FIND_DATA& child : job.children) {
        uint64_t copied = 0;
        if (!CopySmallFile(source.Get(), folder.Get(), job.folder, child.cFileName, job.createLock,
                           &copied))
            return;
        // Room for every file was made before the job was handed out.
        job.filesCopied.push_back(copied);
    }
    if (job.sourceStatusKnown)
        GiveFolderSourceStatus(job.folder, job.sourceStatus);
    job.folderFinished = true;
}

// On a worker thread: makes the job's copy where the name is free, or fails without a trace. It
// touches nothing of the operation's but the job.
void RunCopyJob(void* data) {
    CopyJob* job = static_cast<CopyJob*>(data);
    if (job->wholeFolder) {
        RunWholeFolderJob(*job);
        return;
    }
    job->failed = !CopySmallFile(job->sourceFolder, job->folderHandle, job->folder,
                                 NamePart(job->sourcePath.c_str()), job->createLock, &job->copied);
}

// The processors this process may run on: a process held to fewer than the machine has gains
// nothing from workers beyond them, which would only wait for one another.
unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// The workers of the operation, started when first needed: up to kMostCopyWorkers, one
// processor left to the operation's thread; none on a single processor, or where the open file
// limit leaves too little room for the copies under way. Null without them.
CopyJobs* CopyWorkers(FileOperationContext* ctx) {
    if (ctx->copies || ctx->noCopyWorkers)
        return ctx->copies.get();
    ctx->noCopyWorkers = true;
    const FileCopyTuning tuning = g_copyTuning;
    unsigned processors = UsableProcessors();
    unsigned threads = processors > 1 ? std::min(kMostCopyWorkers, processors - 1) : 0;
    if (tuning.workers >= 0)
        threads =
            std::min(static_cast<unsigned>(tuning.workers), static_cast<unsigned>(kCopyWindow / 2));
    if (threads == 0)
        return nullptr;
    // A worker holds its source and its copy open, and a copy whose name was taken stays open
    // until the operation's thread completes it; the operation's own work keeps a few more.
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return nullptr;
    size_t open = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds) != nullptr)
            ++open;
        ::closedir(fds);
    } else {
        return nullptr;
    }
    size_t room = limit.rlim_cur > open + 32 + threads ? limit.rlim_cur - open - 32 - threads : 0;
    size_t window = std::min(kCopyWindow, room);
    if (window < 2 * threads)
        return nullptr;
    auto copies = std::unique_ptr<CopyJobs>(new (std::nothrow) CopyJobs);
    if (!copies)
        return nullptr;
    try {
        copies->jobs.resize(window);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    copies->workers.SetWaitsWithoutSpinning(tuning.waitsWithoutSpinning);
    copies->oneCreateAtATime = tuning.oneCreateAtATime;
    copies->refillInBatches = tuning.refillInBatches;
    copies->wholeFolders = tuning.wholeFoldersToOneWorker;
    if (!copies->workers.Start(threads, window, RunCopyJob))
        return nullptr;
    ctx->copies = std::move(copies);
    ctx->noCopyWorkers = false;
    return ctx->copies.get();
}

// Takes away a whole folder a worker made: the walk never got to it.
void RemoveWholeFolder(const CopyJob& job) {
    // Its mode may already be its source's, which need not let its files be removed. What
    // cannot be removed stays; the failure before it is the one to report.
    (void)SetFileAttributes(job.folder.c_str(), FILE_ATTRIBUTE_DIRECTORY);
    for (size_t i = 0; i < job.filesCopied.size(); ++i)
        RemoveTemporary(JoinPath(job.folder, job.children[i].cFileName), false);
    (void)RemoveDirectory(job.folder.c_str());
}

// Drops the copies still under way, which come after a failure: what they made goes again.
void DropCopies(FileOperationContext* ctx) {
    if (!ctx->copies)
        return;
    while (void* data = ctx->copies->workers.CollectOldest()) {
        CopyJob* job = static_cast<CopyJob*>(data);
        if (job->wholeFolder) {
            --ctx->copies->wholeFoldersUnderWay;
            if (job->folderMade)
                RemoveWholeFolder(*job);
        } else if (!job->failed) {
            RemoveTemporary(JoinPath(job->folder, NamePart(job->sourcePath.c_str())), false);
        }
    }
}

[[nodiscard]] uint32_t WalkFolders(FileOperationContext* ctx, std::vector<FolderFrame>& stack,
                                   uint32_t* leftBehind);

// The catalogue rows of a folder being copied and of its copy (added where missing); -1 where
// the source has none.
void CatalogFolderPair(FileOperationContext* ctx, const std::string& source,
                       const std::string& destination, int64_t* sourceId, int64_t* destinationId) {
    *sourceId = CatalogFolderId(ctx, &ctx->sourceText, source, 0);
    *destinationId = *sourceId != -1 ? CatalogFolderId(ctx, &ctx->targetText, destination, 1) : -1;
}

// Completes a whole folder a worker copied, as the walk would have entered it, copied each file
// and left it: progress, catalogue rows, last state. Where the worker stopped, at a failure or
// before making the folder (an entry of the name was there), the walk takes the folder from that
// point here, one step after the other; its failure drops the copies handed out after it.
[[nodiscard]] uint32_t CompleteWholeFolder(FileOperationContext* ctx, CopyJob& job) {
    --ctx->copies->wholeFoldersUnderWay;
    std::vector<FolderFrame> stack;
    try {
        stack.emplace_back();
    } catch (const std::bad_alloc&) {
        if (job.folderMade)
            RemoveWholeFolder(job);
        DropCopies(ctx);
        ReportFileError(ctx, job.sourcePath.c_str(), nullptr, ERROR_NOT_ENOUGH_MEMORY,
                        FILEOP_COPY_FOLDER | FILEOP_NAME_FIRST);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    FolderFrame& frame = stack.back();
    frame.source = job.sourcePath;
    frame.destinationParent = job.destinationParent;
    frame.data = job.sourceData;
    if (!job.folderMade) {
        // Entered again, it is listed again.
        ctx->totalUnits -= std::min(ctx->totalUnits, job.units);
    } else {
        ShowProgressItem(ctx, job.sourcePath, job.destinationParent);
        // The copies are made: a cancel ends the walk after them, as with all copies under way.
        (void)Poll(ctx);
        ctx->lastState = STATE_FOLDER_CREATED;
        ctx->currentUnits += ctx->folderWeight;
        CatalogFolderPair(ctx, job.sourcePath, job.folder, &frame.sourceId, &frame.destinationId);
        for (size_t i = 0; i < job.filesCopied.size(); ++i) {
            const WIN32_FIND_DATA& child = job.children[i];
            ShowProgressItem(ctx, JoinPath(job.sourcePath, child.cFileName), job.folder);
            (void)Poll(ctx);
            ctx->lastState = STATE_FILE_COPIED;
            ctx->currentUnits +=
                (job.filesCopied[i] / kBlockBytes) * ctx->blockWeight + ctx->fileWeight;
            CatalogFileStep(ctx, frame.sourceId, child.cFileName, frame.destinationId,
                            child.cFileName);
        }
        if (job.folderFinished)
            return 0;
        frame.entered = true;
        frame.created = true;
        frame.destination = job.folder;
        frame.children = std::move(job.children);
        frame.next = job.filesCopied.size();
        frame.sourceStatusKnown = job.sourceStatusKnown;
        frame.sourceStatus = job.sourceStatus;
    }
    // The walk this completion interrupts goes on with its own file's state.
    bool freshFolder = ctx->freshFolder;
    HANDLE sourceFolder = ctx->sourceFolder;
    uint32_t leftBehind = 0;
    ctx->holdCopies = true;
    uint32_t result = WalkFolders(ctx, stack, &leftBehind);
    ctx->holdCopies = false;
    ctx->freshFolder = freshFolder;
    ctx->sourceFolder = sourceFolder;
    if (result != 0)
        DropCopies(ctx);
    return result;
}

// Completes one copy made by a worker, as the copy step would have finished it: its progress and
// its catalogue row. Where the worker made no copy (the name was taken meanwhile, or the copy
// failed), the file goes through the copy step here, which asks the clash question or shows the
// failure exactly as without workers. A failure drops the copies handed out after it.
[[nodiscard]] uint32_t CompleteCopy(FileOperationContext* ctx, CopyJob& job) {
    if (job.wholeFolder)
        return CompleteWholeFolder(ctx, job);
    const char* name = NamePart(job.sourcePath.c_str());
    if (!job.failed) {
        ctx->lastState = STATE_FILE_COPIED;
        ctx->currentUnits += (job.copied / kBlockBytes) * ctx->blockWeight + ctx->fileWeight;
        CatalogFileStep(ctx, job.sourceId, job.sourceData.cFileName, job.folderId, name);
        return 0;
    }
    bool freshFolder = ctx->freshFolder;
    HANDLE sourceFolder = ctx->sourceFolder;
    ctx->freshFolder = false;
    ctx->sourceFolder = job.sourceFolder;
    uint32_t result = FileStep(ctx, job.sourcePath, job.sourceData, job.folder, job.folderHandle,
                               job.sourceId, job.folderId, job.leftBehind);
    ctx->freshFolder = freshFolder;
    ctx->sourceFolder = sourceFolder;
    if (result != 0)
        DropCopies(ctx);
    return result;
}

// Completes the copies handed out, in order: all of them, or (without wait) those the workers
// have finished. 0, or the failure of one, after which the rest were dropped.
[[nodiscard]] uint32_t CompleteCopies(FileOperationContext* ctx, bool wait) {
    if (!ctx->copies || ctx->holdCopies)
        return 0;
    COrderedWorkers& workers = ctx->copies->workers;
    // In batches: one wait for the newest instead of one for each.
    if (wait && ctx->copies->refillInBatches && workers.Pending() > 1)
        workers.WaitUntilRun(workers.Pending() - 1);
    while (void* data = wait ? workers.CollectOldest() : workers.CollectOldestIfDone()) {
        uint32_t result = CompleteCopy(ctx, *static_cast<CopyJob*>(data));
        if (result != 0)
            return result;
    }
    return 0;
}

// Completes copies until one more can be handed out.
[[nodiscard]] uint32_t MakeRoomForCopy(FileOperationContext* ctx, CopyJobs* copies) {
    if (!copies->workers.Full())
        return 0;
    // In batches, the window drains to half before more is handed out: the operation's thread
    // then waits once for several copies instead of once for each.
    size_t keep = copies->refillInBatches ? copies->jobs.size() / 2 : copies->jobs.size() - 1;
    // The copies were taken in order, so when the newest of the batch has run the others mostly
    // have too.
    if (copies->refillInBatches)
        copies->workers.WaitUntilRun(copies->workers.Pending() - keep - 1);
    while (copies->workers.Pending() > keep) {
        void* oldest = copies->workers.CollectOldest();
        if (uint32_t result = CompleteCopy(ctx, *static_cast<CopyJob*>(oldest)))
            return result;
    }
    return 0;
}

struct WholeFolderListing {
    std::vector<WIN32_FIND_DATA>* children;
    uint64_t bytes;
    bool fits;
};

int ListWholeFolderChild(const char*, int32_t, const WIN32_FIND_DATA* data, void* user) {
    auto* listing = static_cast<WholeFolderListing*>(user);
    listing->bytes += SizeOf(*data);
    if (IsLink(*data) || IsFolder(*data) || IsDevice(*data) || SizeOf(*data) > kHandOutBytes ||
        listing->bytes > kMostWholeFolderBytes ||
        listing->children->size() >= kMostWholeFolderFiles) {
        listing->fits = false;
        return 0;
    }
    try {
        listing->children->push_back(*data);
    } catch (const std::bad_alloc&) {
        listing->fits = false;
        return 0;
    }
    return 1;
}

// Hands a folder met by the walk to a worker whole, where the copy makes it and it holds nothing
// but a few small files; the walk then goes on with the next entry. It is listed here, and
// shown and polled for as the walk enters a folder. *handedOut false: the walk enters it itself
// (the listing goes again, which the poll could not have stopped).
[[nodiscard]] uint32_t HandOutWholeFolder(FileOperationContext* ctx, FolderFrame& frame,
                                          const WIN32_FIND_DATA& child,
                                          const std::string& childPath, bool* handedOut) {
    *handedOut = false;
    if (ctx->function != FO_COPY || ctx->holdCopies)
        return 0;
    CopyJobs* copies = CopyWorkers(ctx);
    if (copies == nullptr || !copies->wholeFolders)
        return 0;
    std::string destination = JoinPath(frame.destination, child.cFileName);
    if (destination.size() > kPathLimit)
        return 0;
    if (!frame.created) {
        DWORD error = 0;
        if (EntryExists(destination, &error) || error != 0)
            return 0;
    }
    if (uint32_t result = MakeRoomForCopy(ctx, copies))
        return result;
    while (copies->wholeFoldersUnderWay >= kWholeFoldersPerWorker * copies->workers.ThreadCount()) {
        void* oldest = copies->workers.CollectOldest();
        if (uint32_t result = CompleteCopy(ctx, *static_cast<CopyJob*>(oldest)))
            return result;
    }
    CopyJob& job = copies->jobs[copies->handedOut % copies->jobs.size()];
    job.children.clear();
    WholeFolderListing listing = {&job.children, 0, true};
    if (!EnumFolderFiles(childPath.c_str(), 0, nullptr, ListWholeFolderChild, &listing) ||
        !listing.fits)
        return 0;
    try {
        job.filesCopied.reserve(job.children.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ShowProgressItem(ctx, childPath, frame.destination);
    if (!Poll(ctx))
        return ERR_CANCELLED;
    job.units = 0;
    for (const WIN32_FIND_DATA& file : job.children)
        job.units += UnitsOfFile(ctx, file);
    ctx->totalUnits += job.units;
    ++copies->handedOut;
    job.wholeFolder = true;
    job.sourcePath = childPath;
    job.sourceData = child;
    job.folder = std::move(destination);
    job.destinationParent = frame.destination;
    job.sourceFolder = nullptr;
    job.folderHandle = nullptr;
    job.leftBehind = nullptr;
    job.createLock = copies->oneCreateAtATime ? &copies->createLock : nullptr;
    ++copies->wholeFoldersUnderWay;
    copies->workers.Submit(&job);
    *handedOut = true;
    return CompleteCopies(ctx, false);
}

// Hands the copy of a small file of a folder being copied to a worker, once its target is
// decided: after the poll, and where the folder was not made by this operation, after finding
// no entry of the name. *handedOut false: the file is to go through the copy step here (after
// the copies under way are completed).
[[nodiscard]] uint32_t HandOutCopy(FileOperationContext* ctx, FolderFrame& frame,
                                   const WIN32_FIND_DATA& child, const std::string& childPath,
                                   bool* handedOut) {
    *handedOut = false;
    if (ctx->function != FO_COPY || ctx->holdCopies || IsLink(child) ||
        SizeOf(child) > kHandOutBytes || frame.destinationFolder.Get() == nullptr ||
        frame.sourceFolder.Get() == nullptr)
        return 0;
    CopyJobs* copies = CopyWorkers(ctx);
    if (copies == nullptr)
        return 0;
    ShowProgressItem(ctx, childPath, frame.destination);
    if (!Poll(ctx))
        return ERR_CANCELLED;
    if (!frame.created) {
        DWORD error = 0;
        if (EntryExistsAt(frame.destinationFolder.Get(), child.cFileName, &error) || error != 0)
            return 0;
    }
    if (uint32_t result = MakeRoomForCopy(ctx, copies))
        return result;
    CopyJob& job = copies->jobs[copies->handedOut++ % copies->jobs.size()];
    job.wholeFolder = false;
    job.sourcePath = childPath;
    job.sourceData = child;
    job.folder = frame.destination;
    job.sourceFolder = frame.sourceFolder.Get();
    job.folderHandle = frame.destinationFolder.Get();
    job.sourceId = frame.sourceId;
    job.folderId = frame.destinationId;
    job.leftBehind = &frame.leftBehind;
    job.createLock = copies->oneCreateAtATime ? &copies->createLock : nullptr;
    copies->workers.Submit(&job);
    *handedOut = true;
    return CompleteCopies(ctx, false);
}

// ---------------------------------------------------------------------------------------------
// Folders

struct CollectContext {
    FileOperationContext* ctx;
    std::vector<WIN32_FIND_DATA>* children;
    ULONGLONG lastPoll;
    bool failed;
};

int CollectChild(const char*, int32_t, const WIN32_FIND_DATA* data, void* user) {
    auto* collect = static_cast<CollectContext*>(user);
    FileOperationContext* ctx = collect->ctx;
    try {
        collect->children->push_back(*data);
    } catch (const std::bad_alloc&) {
        collect->failed = true;
        return 0;
    }
    if (IsFolder(*data))
        ctx->totalUnits += ctx->folderWeight;
    else if (!IsDevice(*data))
        ctx->totalUnits += IsLink(*data) ? ctx->fileWeight : UnitsOfFile(ctx, *data);
    ULONGLONG now = GetTickCount64();
    if (now - collect->lastPoll >= kCollectPollInterval) {
        collect->lastPoll = now;
        if (!Poll(ctx))
            return 0;
    }
    return 1;
}

// Enters a frame: the folder is moved whole, or its destination made and its children listed.
[[nodiscard]] uint32_t EnterFrame(FileOperationContext* ctx, FolderFrame& frame) {
    uint32_t folderCode = ctx->function == FO_MOVE ? FILEOP_MOVE_FOLDER : FILEOP_COPY_FOLDER;
    frame.entered = true;
    frame.destination = JoinPath(frame.destinationParent, frame.data.cFileName);
    if (frame.destination.size() > kPathLimit) {
        ReportFileError(ctx, frame.destination.c_str(), nullptr, ERROR_FILENAME_EXCED_RANGE,
                        FILEOP_CREATE_FOLDER | FILEOP_NAME_FIRST);
        return ERROR_FILENAME_EXCED_RANGE;
    }
    ShowProgressItem(ctx, frame.source, frame.destinationParent);
    if (!Poll(ctx))
        return ERR_CANCELLED;
    if (ctx->function == FO_MOVE && !PathIsDriveRoot(frame.source.c_str()) &&
        MoveFile(frame.source.c_str(), frame.destination.c_str())) {
        frame.movedWhole = true;
        ctx->lastState = STATE_FOLDER_MOVED;
        ctx->currentUnits += ctx->folderWeight;
        if (ctx->catalog != nullptr) {
            int64_t sourceParent =
                CatalogFolderId(ctx, &ctx->sourceText, ParentPath(frame.source), 0);
            if (sourceParent != -1) {
                int64_t targetParent =
                    CatalogFolderId(ctx, &ctx->targetText, frame.destinationParent, 1);
                const char* source = AnsiToUtf8(&ctx->sourceText, frame.data.cFileName);
                const char* target = AnsiToUtf8(&ctx->targetText, frame.data.cFileName);
                if (targetParent != -1 && source != nullptr && target != nullptr)
                    NoteCatalogResult(ctx, MoveFolderRecord(ctx->catalog, targetParent, target,
                                                            sourceParent, source));
            }
        }
        return 0;
    }
    // The destination is made here, or merged with a folder of the name; anything else of the
    // name (a file, a link) is not written through.
    ENTRY_STATUS existing;
    if (GetEntryStatus(frame.destination.c_str(), FALSE, &existing)) {
        if ((existing.mode & ENTRY_TYPE_MASK) != ENTRY_TYPE_FOLDER) {
            ReportFileError(ctx, frame.destination.c_str(), nullptr, ERROR_ALREADY_EXISTS,
                            FILEOP_CREATE_FOLDER | FILEOP_NAME_FIRST);
            return ERROR_ALREADY_EXISTS;
        }
    } else if (CreateDirectory(frame.destination.c_str(), nullptr)) {
        frame.created = true;
        frame.sourceStatusKnown = ::lstat(frame.source.c_str(), &frame.sourceStatus) == 0;
    } else {
        DWORD error = GetLastError();
        ReportFileError(ctx, frame.destination.c_str(), nullptr, error,
                        FILEOP_CREATE_FOLDER | FILEOP_NAME_FIRST);
        return error;
    }
    ctx->lastState = STATE_FOLDER_CREATED;
    ctx->currentUnits += ctx->folderWeight;

    CatalogFolderPair(ctx, frame.source, frame.destination, &frame.sourceId, &frame.destinationId);

    CollectContext collect = {ctx, &frame.children, GetTickCount64(), false};
    if (!EnumFolderFiles(frame.source.c_str(), 0, nullptr, CollectChild, &collect)) {
        DWORD error = GetLastError();
        ReportFileError(ctx, frame.source.c_str(), nullptr, error,
                        FILEOP_LIST_FOLDER | FILEOP_NAME_FIRST);
        return error;
    }
    if (collect.failed) {
        ReportFileError(ctx, frame.source.c_str(), nullptr, ERROR_NOT_ENOUGH_MEMORY,
                        folderCode | FILEOP_NAME_FIRST);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (ctx->cancel)
        return ERR_CANCELLED;
    return 0;
}

// Ends a frame whose children are done: a moved folder's source goes when nothing was left
// behind in it; a made folder takes its source's permissions and times.
[[nodiscard]] uint32_t LeaveFrame(FileOperationContext* ctx, std::vector<FolderFrame>& stack) {
    FolderFrame& frame = stack.back();
    if (!frame.movedWhole) {
        if (frame.created && frame.sourceStatusKnown)
            GiveFolderSourceStatus(frame.destination, frame.sourceStatus);
        if (ctx->function == FO_MOVE) {
            if (frame.leftBehind == 0) {
                bool removed = PathIsDriveRoot(frame.source.c_str()) == FALSE &&
                               RemoveDirectory(frame.source.c_str());
                DWORD error = removed ? 0 : GetLastError();
                if (error == ERROR_ACCESS_DENIED) {
                    // The removal that follows answers for it.
                    (void)SetFileAttributes(frame.source.c_str(), FILE_ATTRIBUTE_DIRECTORY);
                    removed = RemoveDirectory(frame.source.c_str()) != FALSE;
                    error = removed ? 0 : GetLastError();
                }
                if (removed || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                    if (ctx->catalog != nullptr && frame.sourceId != -1)
                        NoteCatalogResult(ctx,
                                          DeleteFolderTree(ctx->catalog, frame.sourceId, nullptr));
                } else {
                    ReportFileError(ctx, frame.source.c_str(), nullptr, error,
                                    FILEOP_REMOVE_FOLDER | FILEOP_NAME_FIRST);
                    return error;
                }
            } else if (frame.parent >= 0) {
                ++stack[static_cast<size_t>(frame.parent)].leftBehind;
            }
        }
    }
    stack.pop_back();
    return 0;
}

// The steps of the folder walk. Copies handed to workers are completed before any other step,
// so that everything happens in the order of the walk; only polls come between.
[[nodiscard]] uint32_t WalkFolders(FileOperationContext* ctx, std::vector<FolderFrame>& stack,
                                   uint32_t* leftBehind) {
    while (!stack.empty()) {
        if (!Poll(ctx))
            return ERR_CANCELLED;
        FolderFrame& frame = stack.back();
        if (!frame.entered) {
            uint32_t result = EnterFrame(ctx, frame);
            if (result != 0)
                return result;
            continue;
        }
        if (frame.movedWhole || frame.next >= frame.children.size()) {
            if (uint32_t result = CompleteCopies(ctx, true))
                return result;
            bool top = stack.size() == 1;
            bool leftSome = frame.leftBehind > 0 && !frame.movedWhole;
            uint32_t result = LeaveFrame(ctx, stack);
            if (result != 0)
                return result;
            if (top && leftSome)
                ++*leftBehind;
            continue;
        }
        const WIN32_FIND_DATA child = frame.children[frame.next++];
        std::string childPath = JoinPath(frame.source, child.cFileName);
        if (IsDevice(child)) {
            ++frame.leftBehind;
            continue;
        }
        if (IsFolder(child)) {
            bool handedOut = false;
            if (uint32_t result = HandOutWholeFolder(ctx, frame, child, childPath, &handedOut))
                return result;
            if (handedOut)
                continue;
            // The copies under way use the folders about to be closed.
            if (uint32_t result = CompleteCopies(ctx, true))
                return result;
            frame.destinationFolder = HandleGuard();
            frame.sourceFolder = HandleGuard();
            ptrdiff_t parent = static_cast<ptrdiff_t>(stack.size() - 1);
            std::string childDestination = frame.destination;
            try {
                stack.emplace_back();
            } catch (const std::bad_alloc&) {
                ReportFileError(
                    ctx, childPath.c_str(), nullptr, ERROR_NOT_ENOUGH_MEMORY,
                    (ctx->function == FO_MOVE ? FILEOP_MOVE_FOLDER : FILEOP_COPY_FOLDER) |
                        FILEOP_NAME_FIRST);
                return ERROR_NOT_ENOUGH_MEMORY;
            }
            FolderFrame& next = stack.back();
            next.source = std::move(childPath);
            next.destinationParent = std::move(childDestination);
            next.data = child;
            next.parent = parent;
            continue;
        }
        if (frame.destinationFolder.Get() == nullptr && !frame.destinationUnopened) {
            frame.destinationFolder = HandleGuard(OpenFolder(frame.destination.c_str()));
            frame.destinationUnopened = frame.destinationFolder.Get() == nullptr;
        }
        if (frame.sourceFolder.Get() == nullptr && !frame.sourceUnopened) {
            frame.sourceFolder = HandleGuard(OpenFolder(frame.source.c_str()));
            frame.sourceUnopened = frame.sourceFolder.Get() == nullptr;
        }
        ctx->freshFolder = frame.created;
        ctx->sourceFolder = frame.sourceFolder.Get();
        bool handedOut = false;
        uint32_t result = HandOutCopy(ctx, frame, child, childPath, &handedOut);
        if (result == 0 && !handedOut) {
            result = CompleteCopies(ctx, true);
            if (result == 0)
                result = FileStep(ctx, childPath, child, frame.destination,
                                  frame.destinationFolder.Get(), frame.sourceId,
                                  frame.destinationId, &frame.leftBehind);
        }
        ctx->freshFolder = false;
        ctx->sourceFolder = nullptr;
        if (result != 0)
            return result;
    }
    return 0;
}

// Copies or moves one source folder, depth first over an explicit stack.
[[nodiscard]] uint32_t FolderWalk(FileOperationContext* ctx, const std::string& source,
                                  const WIN32_FIND_DATA& data, const std::string& destination,
                                  uint32_t* leftBehind) {
    std::vector<FolderFrame> stack;
    try {
        stack.emplace_back();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    stack.back().source = source;
    stack.back().destinationParent = destination;
    stack.back().data = data;
    uint32_t result = WalkFolders(ctx, stack, leftBehind);
    // A cancel stops the walk with copies under way: they are completed, so that what was
    // copied stays with its rows. A failure of one of them comes before the cancel.
    uint32_t completed = CompleteCopies(ctx, true);
    return completed != 0 ? completed : result;
}

// ---------------------------------------------------------------------------------------------
// Sources and refusals

struct SourceEntry {
    std::string path;
    WIN32_FIND_DATA data;
};

// The path of a source with its folder resolved by the system, so that one entry has one text
// (for the catalogue); false for a path without a name of its own ("/", "a/..", "a/.").
bool ResolveSourcePath(const char* given, std::string& path) {
    std::string text = given;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const char* name = NamePart(text.c_str());
    if (name == nullptr || name == text.c_str() || name[0] == '\0' || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return false;
    std::string folder;
    if (!GetFinalPathName(ParentPath(text).c_str(), folder))
        return false;
    path = JoinPath(folder, name);
    return true;
}

// Collects the existing sources; missing ones are skipped.
[[nodiscard]] uint32_t CollectSources(FileOperationContext* ctx, const char* list,
                                      std::vector<SourceEntry>& sources) {
    for (const char* given = list; *given != '\0'; given += std::strlen(given) + 1) {
        SourceEntry entry;
        if (!ResolveSourcePath(given, entry.path) || !DescribeEntry(entry.path, entry.data))
            continue;
        try {
            sources.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        const WIN32_FIND_DATA& data = sources.back().data;
        if (IsFolder(data))
            ctx->totalUnits += ctx->folderWeight;
        else if (!IsDevice(data))
            ctx->totalUnits += IsLink(data) ? ctx->fileWeight : UnitsOfFile(ctx, data);
        if (!Poll(ctx))
            return ERR_CANCELLED;
    }
    return 0;
}

// 0, or the refusal code of a source.
[[nodiscard]] uint32_t CheckSource(FileOperationContext* ctx, const SourceEntry& source) {
    if (ctx->destinationOnCdrom)
        return FILEOP_REFUSED_TO_CDROM;
    Identity self;
    if (IdentityOf(source.path, FALSE, self)) {
        if (self == ctx->destinationIdentity)
            return FILEOP_REFUSED_SAME_FOLDER;
        if (IsFolder(source.data))
            for (const Identity& above : ctx->destinationChain)
                if (above == self)
                    return FILEOP_REFUSED_INSIDE_SOURCE;
    }
    Identity parent;
    if (IdentityOf(ParentPath(source.path), TRUE, parent) && parent == ctx->destinationIdentity)
        return FILEOP_REFUSED_ALREADY_THERE;
    if (ctx->function == FO_MOVE && GetDriveType(source.path.c_str()) == DRIVE_CDROM)
        return FILEOP_REFUSED_MOVE_FROM_CDROM;
    return 0;
}

// The destination's identity and that of every folder above it.
void LearnDestination(FileOperationContext* ctx) {
    IdentityOf(ctx->destination, TRUE, ctx->destinationIdentity);
    std::string path = ctx->destination;
    for (;;) {
        Identity identity;
        if (IdentityOf(path, TRUE, identity))
            ctx->destinationChain.push_back(identity);
        if (path == "/" || path.empty())
            break;
        path = ParentPath(path);
    }
    ctx->destinationOnCdrom = GetDriveType(ctx->destination.c_str()) == DRIVE_CDROM;
    char program[4096];
    DWORD length = GetModuleFileName(nullptr, program, sizeof program);
    ctx->programKnown =
        length > 0 && length < sizeof program && IdentityOf(program, TRUE, ctx->program);
}

// Opens the catalogue's transaction; without it the catalogue is left alone.
void BeginCatalog(FileOperationContext* ctx, std::optional<CatalogTransaction>& transaction,
                  sqlite3* catalog) {
    if (catalog == nullptr)
        return;
    transaction.emplace(catalog);
    if (transaction->BeginResult() == 0)
        ctx->catalog = catalog;
}

void EndCatalog(FileOperationContext* ctx, std::optional<CatalogTransaction>& transaction) {
    if (ctx->copyStatement != nullptr) {
        sqlite3_finalize(ctx->copyStatement);
        ctx->copyStatement = nullptr;
    }
    // The files are where the operation put them whatever the catalogue answers: a catalogue
    // that cannot keep up is no failure of the operation (as with each source's rows).
    if (ctx->catalog != nullptr)
        (void)transaction->End(0);
    ctx->catalog = nullptr;
}

[[nodiscard]] uint32_t CopyOrMove(FileOperationContext* ctx) {
    FileOperation* request = ctx->request;
    if (request->pTo == nullptr || request->pTo[0] == '\0')
        return ERROR_INVALID_PARAMETER;
    uint32_t result = CreateDirectoryTree(request->pTo, nullptr);
    if (result == 0 && !GetFinalPathName(request->pTo, ctx->destination))
        result = GetLastError();
    if (result == 0)
        ctx->destinationFolder = HandleGuard(OpenFolder(ctx->destination.c_str()));
    if (result != 0) {
        ReportFileError(ctx, request->pTo, nullptr, result,
                        FILEOP_CREATE_FOLDER | FILEOP_NAME_FIRST);
        return result;
    }
    LearnDestination(ctx);

    std::vector<SourceEntry> sources;
    // The weights: a move on one file system moves no bytes.
    if (ctx->function == FO_MOVE) {
        const char* first = request->pFrom;
        std::string resolved;
        Identity folder;
        bool sameVolume = ResolveSourcePath(first, resolved) &&
                          IdentityOf(ParentPath(resolved), TRUE, folder) &&
                          folder.volume == ctx->destinationIdentity.volume;
        ctx->fileWeight = ctx->folderWeight = sameVolume ? 1 : 2;
        ctx->blockWeight = sameVolume ? 0 : 1;
    }
    result = CollectSources(ctx, request->pFrom, sources);
    if (result != 0) {
        if (result != ERR_CANCELLED)
            ReportFileError(ctx, request->pFrom, nullptr, result,
                            FILEOP_LIST_FOLDER | FILEOP_NAME_FIRST);
        return result;
    }

    CriticalSectionLock lock(&CATALOG_LOCK);
    std::optional<CatalogTransaction> transaction;
    BeginCatalog(ctx, transaction, request->catalog);
    for (const SourceEntry& source : sources) {
        if (!Poll(ctx))
            break;
        result = CheckSource(ctx, source);
        if (result != 0)
            break;
        if (IsDevice(source.data))
            continue;
        ctx->catalogFailed = false;
        bool savepoint = ctx->catalog != nullptr &&
                         ExecCatalogSql(ctx->catalog, "SAVEPOINT file_operation_source") == 0;
        uint32_t leftBehind = 0;
        if (IsFolder(source.data)) {
            result = FolderWalk(ctx, source.path, source.data, ctx->destination, &leftBehind);
            if (result == 0 && ctx->lastState != STATE_SKIPPED)
                ++ctx->foldersDone;
        } else {
            int64_t sourceId = CatalogFolderId(ctx, &ctx->sourceText, ParentPath(source.path), 0);
            int64_t folderId =
                sourceId != -1 ? CatalogFolderId(ctx, &ctx->targetText, ctx->destination, 1) : -1;
            result = FileStep(ctx, source.path, source.data, ctx->destination,
                              ctx->destinationFolder.Get(), sourceId, folderId, &leftBehind);
            if (result == 0 && ctx->lastState != STATE_SKIPPED)
                ++ctx->filesDone;
        }
        if (savepoint) {
            // A catalogue failure undoes the rows of this source only; what is on disk stays.
            // A savepoint that cannot be undone or released leaves its rows to the transaction,
            // which still ends: the catalogue is no reason to stop the operation.
            if (ctx->catalogFailed)
                (void)ExecCatalogSql(ctx->catalog, "ROLLBACK TO file_operation_source");
            (void)ExecCatalogSql(ctx->catalog, "RELEASE file_operation_source");
        }
        if (result != 0)
            break;
    }
    EndCatalog(ctx, transaction);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Deleting

[[nodiscard]] uint32_t DeleteForGood(const SourceEntry& entry) {
    if (IsFolder(entry.data)) {
        // Links inside are removed themselves, never followed. The removal answers for the
        // attribute.
        (void)SetFileAttributes(entry.path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
        return DeleteDirectoryTree(entry.path.c_str(), 1, -1);
    }
    if (DeleteFile(entry.path.c_str()))
        return 0;
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && !IsLink(entry.data)) {
        (void)SetFileAttributes(entry.path.c_str(), FILE_ATTRIBUTE_NORMAL); // see below
        if (DeleteFile(entry.path.c_str()))
            return 0;
        error = GetLastError();
    }
    return error;
}

[[nodiscard]] uint32_t DeleteItems(FileOperationContext* ctx) {
    FileOperation* request = ctx->request;
    std::vector<SourceEntry> sources;
    uint32_t result = CollectSources(ctx, request->pFrom, sources);
    if (result != 0)
        return result;
    if (sources.empty())
        return 0;
    bool toTrash = (ctx->flags & FOF_ALLOWUNDO) != 0;
    std::string list;
    for (const SourceEntry& source : sources)
        list.append(source.path.c_str(), source.path.size() + 1);
    list.push_back('\0');
    if (!(ctx->flags & FOF_NOCONFIRMATION) &&
        (ctx->ui == nullptr ||
         !ctx->ui->ConfirmDelete(list.c_str(), static_cast<uint32_t>(sources.size()),
                                 toTrash ? TRUE : FALSE))) {
        ctx->cancel = true;
        return ERR_CANCELLED;
    }
    std::vector<const SourceEntry*> untrashable;
    for (const SourceEntry& source : sources) {
        ShowProgressItem(ctx, source.path, std::string());
        if (!Poll(ctx))
            return ERR_CANCELLED;
        uint32_t error = 0;
        if (toTrash) {
            error = MoveToTrash(source.path.c_str(), nullptr);
            if (error == TRASH_NOT_AVAILABLE) {
                untrashable.push_back(&source);
                continue;
            }
        } else {
            error = DeleteForGood(source);
        }
        if (error != 0) {
            ReportFileError(ctx, source.path.c_str(), nullptr, error,
                            (IsFolder(source.data) ? FILEOP_REMOVE_FOLDER : FILEOP_DELETE_FILE) |
                                FILEOP_NAME_FIRST);
            return error;
        }
        ctx->currentUnits += IsFolder(source.data) ? ctx->folderWeight : ctx->fileWeight;
        ++(IsFolder(source.data) ? ctx->foldersDone : ctx->filesDone);
    }
    if (untrashable.empty())
        return 0;
    // What has no trash is deleted only with the user's yes.
    std::string rest;
    for (const SourceEntry* source : untrashable)
        rest.append(source->path.c_str(), source->path.size() + 1);
    rest.push_back('\0');
    if (ctx->ui == nullptr ||
        !ctx->ui->ConfirmPermanentDelete(rest.c_str(), static_cast<uint32_t>(untrashable.size()))) {
        ctx->cancel = true;
        return 0;
    }
    for (const SourceEntry* source : untrashable) {
        ShowProgressItem(ctx, source->path, std::string());
        if (!Poll(ctx))
            return ERR_CANCELLED;
        uint32_t error = DeleteForGood(*source);
        if (error != 0) {
            ReportFileError(ctx, source->path.c_str(), nullptr, error,
                            (IsFolder(source->data) ? FILEOP_REMOVE_FOLDER : FILEOP_DELETE_FILE) |
                                FILEOP_NAME_FIRST);
            return error;
        }
        ++(IsFolder(source->data) ? ctx->foldersDone : ctx->filesDone);
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

uint32_t ExecuteFileOperation(FileOperation* request, CFileOperationUi* ui) {
    if (request == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (request->pFrom == nullptr || request->pFrom[0] == '\0' ||
        (request->wFunc != FO_COPY && request->wFunc != FO_MOVE && request->wFunc != FO_DELETE))
        return ERROR_INVALID_PARAMETER;
    if (!TryBeginBrowserJob())
        return ERROR_BUSY;
    request->fAnyOperationsAborted = FALSE;
    request->foldersDone = 0;
    request->filesDone = 0;
    uint32_t result;
    {
        FileOperationContext context;
        context.request = request;
        context.ui = ui;
        context.function = request->wFunc;
        context.flags = request->fFlags;
        context.replaceMode = request->replaceMode;
        if (context.replaceMode < REPLACE_SKIP || context.replaceMode > REPLACE_ASK)
            context.replaceMode = REPLACE_ASK;
        result = request->wFunc == FO_DELETE ? DeleteItems(&context) : CopyOrMove(&context);
        if (context.cancel)
            request->fAnyOperationsAborted = TRUE;
        request->foldersDone = context.foldersDone;
        request->filesDone = context.filesDone;
        FreeTextConvertBuffer(&context.sourceText);
        FreeTextConvertBuffer(&context.targetText);
        if (ui != nullptr)
            ui->Finish();
    }
    EndBrowserJob();
    return result;
}

void SetFileCopyTuning(const FileCopyTuning& tuning) {
    g_copyTuning = tuning;
}

FileCopyTuning GetFileCopyTuning() {
    return g_copyTuning;
}

bool TryBeginBrowserJob() {
    bool expected = false;
    return g_operationRunning.compare_exchange_strong(expected, true);
}

void EndBrowserJob() {
    g_operationRunning.store(false);
}

std::string FormatFileErrorText(const char* firstPath, const char* secondPath, uint32_t error,
                                uint32_t operation) {
    std::string text;
    uint32_t code = operation & ~FILEOP_NAME_FIRST;
    const char* named = (operation & FILEOP_NAME_FIRST) ? firstPath : secondPath;
    if (code >= FILEOP_CREATE_FOLDER && code <= FILEOP_RENAME) {
        text = AppString(IDS_FILE_ERROR_OPENING);
        text += AppString(IDS_FILE_ERROR_OPERATIONS + code);
        text += " \"";
        if (named != nullptr)
            text += NamePart(named);
        text += "\"";
    } else {
        // Listing a folder: the general opening, still naming the folder.
        text = AppString(IDS_FILE_ERROR_GENERAL);
        if (named != nullptr && named[0] != '\0') {
            text += " \"";
            text += NamePart(named);
            text += "\"";
        }
    }
    std::string reason;
    if ((error & 0x20000000u) == 0) {
        std::vector<char> buffer(772);
        for (;;) {
            DWORD length =
                FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                              error, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
            if (length > 0)
                reason.assign(buffer.data(), length);
            if (length > 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() > 65536)
                break;
            buffer.resize(buffer.size() * 2);
        }
    } else {
        reason = LoadErrorMessage(error);
    }
    if (!reason.empty()) {
        text += '\n';
        text += reason;
    }
    return text;
}

void ReportFileError(FileOperationContext* context, const char* firstPath, const char* secondPath,
                     uint32_t error, uint32_t operation) {
    if (context == nullptr || context->ui == nullptr || error == ERR_CANCELLED)
        return;
    std::string text = FormatFileErrorText(firstPath, secondPath, error, operation);
    context->ui->ShowError(AppString(IDS_FILE_ERROR_CAPTION), text.c_str());
}

bool FormatKeepBothName(const char* name, uint32_t number, std::string& result) {
    if (name == nullptr)
        return false;
    std::string text = name;
    // The last dot after the first character starts the extension: a leading dot is part of
    // the name itself.
    size_t dot = text.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        dot = text.size();
    char counter[16];
    std::snprintf(counter, sizeof counter, "(%u)", number);
    result = text.substr(0, dot) + counter + text.substr(dot);
    return result.size() <= kNameLimit;
}

uint32_t MakeUniqueTargetName(const char* folder, const char* name, std::string& path) {
    if (folder == nullptr || name == nullptr || name[0] == '\0')
        return ERROR_INVALID_PARAMETER;
    std::string candidate;
    for (uint32_t number = 2; number < kKeepBothLimit; ++number) {
        if (!FormatKeepBothName(name, number, candidate))
            return ERROR_FILENAME_EXCED_RANGE;
        path = JoinPath(folder, candidate.c_str());
        if (path.size() > kPathLimit)
            return ERROR_FILENAME_EXCED_RANGE;
        DWORD error = 0;
        if (!EntryExists(path, &error)) {
            if (error != 0)
                return error;
            return 0;
        }
    }
    return ERROR_FILE_EXISTS;
}
