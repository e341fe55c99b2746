#include "browser/FileOperationPrivate.h"

#include "core/ErrorCodes.h"
#include "platform/win32/WinDrive.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinHandle.h"
#include "platform/win32/WinShell.h"
#include "platform/win32/WinThread.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

namespace file_operation {
namespace {

// Bytes handed to the kernel per call: whole blocks, with a poll after each call. Calls start at
// the smallest size and double while each takes well under the target time, up to the largest,
// so that a large file takes few calls on a fast disk while a slow one still lets the progress
// and the cancel answer within about the target time; a slow call halves the size again.
constexpr DWORD kSmallestCallBytes = 16 * kBlockBytes;
constexpr DWORD kLargestCallBytes = 256 * kBlockBytes;
constexpr ULONGLONG kCallTargetMs = 100;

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

// One copy step's target across its rounds: each round looks for a clash, makes the copy and
// names it; a name taken meanwhile starts another round.
struct CopyTarget {
    const std::string& sourcePath;
    const WIN32_FIND_DATA& sourceData;
    const std::string& folder;
    HANDLE folderHandle;
    uint32_t code; // FILEOP_COPY_FILE or FILEOP_MOVE_FILE
    std::string& finalName;
    std::string target;
    bool replacing = false;
    int round = 0;
};

// What a round's attempt to put the copy in place came to.
enum class Placement {
    Named,     // the copy is under its final name
    Temporary, // the copy is complete under a temporary name, to be renamed into place
    Retry,     // the name was taken since it was looked for: the clash is handled like any other
    Failed,    // the failure was shown
};

// How the copy of a file is made: under its name (a small file, written in one call and removed
// again when the copy fails), unnamed and linked under its name when complete, or under a
// temporary name.
enum class TargetKind { Direct, Unnamed, Temporary };

// An entry of the target's name exists: the clash question decides. True when the step goes on
// with another round (with a keep-both name, or replacing); false when it ends with *result (0
// for a skip, which leaves the source behind).
bool AnswerClash(FileOperationContext* ctx, CopyTarget& step, uint32_t* leftBehind,
                 uint32_t* result) {
    // Only an existing entry can be the running program's own file.
    if (IsProgramFile(ctx, step.target)) {
        ReportFileError(ctx, step.target.c_str(), nullptr, ERR_MODULE_IN_USE,
                        step.code | FILEOP_NAME_FIRST);
        *result = ERR_MODULE_IN_USE;
        return false;
    }
    int32_t answer = ResolveClash(ctx, step.target, step.sourcePath, step.sourceData);
    if (answer == REPLACE_SKIP) {
        ++*leftBehind;
        *result = 0;
        return false;
    }
    if (answer == REPLACE_CANCEL) {
        ctx->cancel = true;
        *result = ERR_CANCELLED;
        return false;
    }
    if (answer == REPLACE_KEEP_BOTH) {
        *result = TakeUniqueTarget(ctx, step.folder, FILEOP_OPEN_FILE, step.target, step.finalName);
        return *result == 0;
    }
    step.replacing = true;
    return true;
}

// Shows a failure of the bytes' copy against the file it names; a cancel shows nothing.
void ReportCopyFailure(FileOperationContext* ctx, const CopyTarget& step,
                       const CopyFailure& failure) {
    if (failure.error != ERR_CANCELLED)
        ReportFileError(ctx, (failure.namesSource ? step.sourcePath : step.target).c_str(), nullptr,
                        failure.error, failure.operation | FILEOP_NAME_FIRST);
}

// A symbolic link is copied as a new link under a temporary name.
Placement PlaceLink(FileOperationContext* ctx, const CopyTarget& step, std::string& temp,
                    DWORD* error) {
    std::string linkTarget;
    if (!GetSymbolicLinkTarget(step.sourcePath.c_str(), linkTarget)) {
        *error = GetLastError();
        ReportFileError(ctx, step.sourcePath.c_str(), nullptr, *error,
                        FILEOP_READ_FILE | FILEOP_NAME_FIRST);
        return Placement::Failed;
    }
    if (CreateTemporaryTarget(ctx, step.folder, &linkTarget, temp, error) == INVALID_HANDLE_VALUE) {
        ReportFileError(ctx, step.target.c_str(), nullptr, *error,
                        FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
        return Placement::Failed;
    }
    // As for files: a link whose times could not be set is a copy all the same.
    (void)CopyEntryMetadata(step.sourcePath.c_str(), temp.c_str());
    return Placement::Temporary;
}

// Names an unnamed copy while it is still open; a failure before closes it and nothing remains.
Placement NameUnnamedCopy(FileOperationContext* ctx, const CopyTarget& step, HandleGuard& out,
                          CopyFailure failure, DWORD* error) {
    bool named = failure.error == 0 &&
                 LinkUnnamedFile(out.Get(), step.folderHandle, step.finalName.c_str()) != FALSE;
    *error = named || failure.error != 0 ? 0 : GetLastError();
    // A write error the system reports only when the file closes is a write error all the
    // same: the name just given goes again.
    if (!out.Close() && failure.error == 0 && named) {
        failure = {GetLastError(), FILEOP_WRITE_FILE, false};
        RemoveTemporary(step.target, false);
    }
    if (failure.error != 0) {
        ReportCopyFailure(ctx, step, failure);
        *error = failure.error;
        return Placement::Failed;
    }
    if (named)
        return Placement::Named;
    if (*error == ERROR_ALREADY_EXISTS && step.round < 16)
        return Placement::Retry;
    ReportFileError(ctx, step.target.c_str(), nullptr, *error,
                    FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
    return Placement::Failed;
}

// Moves the bytes from the open source into the open copy, with the source's times, mode and
// owner where the system lets them be set (a copy without them is a copy all the same), and
// closes both.
Placement FinishFileCopy(FileOperationContext* ctx, const CopyTarget& step, HandleGuard& in,
                         HandleGuard& out, uint64_t size, TargetKind kind, const std::string& temp,
                         DWORD* error) {
    CopyFailure failure = CopyBytes(ctx, ctx->buffer.get(), in.Get(), out.Get(), size);
    if (failure.error == 0)
        (void)CopyFileMetadata(in.Get(), out.Get());
    in.Reset();
    if (kind == TargetKind::Unnamed)
        return NameUnnamedCopy(ctx, step, out, failure, error);
    // A write error the system reports only when the file closes (a quota, a network file
    // system) is a write error all the same.
    if (!out.Close() && failure.error == 0)
        failure = {GetLastError(), FILEOP_WRITE_FILE, false};
    if (failure.error != 0) {
        RemoveTemporary(kind == TargetKind::Direct ? step.target : temp, false);
        ReportCopyFailure(ctx, step, failure);
        *error = failure.error;
        return Placement::Failed;
    }
    return kind == TargetKind::Direct ? Placement::Named : Placement::Temporary;
}

// Copies a file: a small one is made under its name, a larger one, whose copy takes calls with
// polls between, has no name until it is complete. A replacing copy must be renamed over the
// existing entry, which a link cannot do; so must a copy where the file system cannot make
// unnamed files or the folder is not open.
Placement PlaceFile(FileOperationContext* ctx, const CopyTarget& step, std::string& temp,
                    DWORD* error) {
    LARGE_INTEGER size = {};
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HandleGuard in(
        ctx->sourceFolder != nullptr
            ? OpenFileToCopyAt(ctx->sourceFolder, NamePart(step.sourcePath.c_str()), share, &size)
            : OpenFileToCopy(step.sourcePath.c_str(), share, &size));
    if (!in.Valid()) {
        *error = GetLastError();
        ReportFileError(ctx, step.sourcePath.c_str(), nullptr, *error,
                        FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
        return Placement::Failed;
    }
    HandleGuard out;
    TargetKind kind = TargetKind::Temporary;
    const bool inFolder = !step.replacing && step.folderHandle != nullptr;
    if (inFolder && static_cast<uint64_t>(size.QuadPart) <= kHandOutBytes) {
        out.Reset(CreateNewFileAt(step.folderHandle, step.finalName.c_str(), in.Get()));
        kind = TargetKind::Direct;
        *error = out.Valid() ? 0 : GetLastError();
        if (*error == ERROR_ALREADY_EXISTS && step.round < 16)
            return Placement::Retry;
    } else if (inFolder) {
        out.Reset(CreateUnnamedFile(step.folderHandle, in.Get()));
        kind = TargetKind::Unnamed;
        *error = out.Valid() ? 0 : GetLastError();
    }
    if (!out.Valid() && (!inFolder || *error == ERROR_NOT_SUPPORTED)) {
        out.Reset(CreateTemporaryTarget(ctx, step.folder, nullptr, temp, error));
        kind = TargetKind::Temporary;
    }
    if (!out.Valid()) {
        ReportFileError(ctx, step.target.c_str(), nullptr, *error,
                        FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
        return Placement::Failed;
    }
    return FinishFileCopy(ctx, step, in, out, static_cast<uint64_t>(size.QuadPart), kind, temp,
                          error);
}

// Renames a complete temporary copy into place, over the existing entry when replacing.
Placement RenameIntoPlace(FileOperationContext* ctx, const CopyTarget& step,
                          const std::string& temp, bool link, DWORD* error) {
    if (MoveFileEx(temp.c_str(), step.target.c_str(),
                   step.replacing ? MOVEFILE_REPLACE_EXISTING : 0))
        return Placement::Named;
    *error = GetLastError();
    RemoveTemporary(temp, link);
    if ((*error == ERROR_ALREADY_EXISTS || *error == ERROR_FILE_EXISTS) && !step.replacing &&
        step.round < 16)
        return Placement::Retry;
    ReportFileError(ctx, step.target.c_str(), nullptr, *error,
                    FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
    return Placement::Failed;
}

// A moved file's source goes once the copy is in place; one that cannot be removed is left
// behind.
void RemoveMovedSource(FileOperationContext* ctx, const std::string& sourcePath, bool link,
                       uint32_t* leftBehind) {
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
    CopyTarget step = {sourcePath, sourceData, folder, folderHandle, code, finalName, target};
    bool link = IsLink(sourceData);
    for (;; ++step.round) {
        DWORD error = 0;
        bool exists =
            !step.replacing && !(step.round == 0 && ctx->freshFolder) &&
            (folderHandle != nullptr ? EntryExistsAt(folderHandle, finalName.c_str(), &error)
                                     : EntryExists(step.target, &error));
        if (exists) {
            uint32_t result = 0;
            if (AnswerClash(ctx, step, leftBehind, &result))
                continue;
            return result;
        }
        if (error != 0) {
            ReportFileError(ctx, step.target.c_str(), nullptr, error,
                            FILEOP_OPEN_FILE | FILEOP_NAME_FIRST);
            return error;
        }
        if (step.replacing) {
            uint32_t refused = RefuseReplacing(ctx, step.target, FILEOP_OPEN_FILE, code);
            if (refused != 0)
                return refused;
        }
        std::string temp;
        Placement placement =
            link ? PlaceLink(ctx, step, temp, &error) : PlaceFile(ctx, step, temp, &error);
        if (placement == Placement::Temporary)
            placement = RenameIntoPlace(ctx, step, temp, link, &error);
        if (placement == Placement::Retry)
            continue;
        if (placement == Placement::Failed)
            return error;
        break;
    }
    ctx->lastState = STATE_FILE_COPIED;
    if (move)
        RemoveMovedSource(ctx, sourcePath, link, leftBehind);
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

} // namespace

void RemoveTemporary(const std::string& temp, bool link) {
    if (!link)
        (void)SetFileAttributes(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    (void)DeleteFile(temp.c_str());
}

CopyFailure CopyBytes(FileOperationContext* ctx, char* buffer, HANDLE source, HANDLE target,
                      uint64_t size, uint64_t* bytesMoved) {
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

void GiveFolderSourceStatus(const std::string& folder, const struct stat& source) {
    ::chmod(folder.c_str(), source.st_mode & 01777);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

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

} // namespace file_operation
