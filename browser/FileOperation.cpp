/*
 * Runs copy, move and delete requests for the browser, one at a time in the process.
 * ExecuteFileOperation claims a shared flag, sets up a context and passes it to DeleteItems or
 * CopyOrMove, then writes the counts and the cancel state back into the request. Both first
 * collect the sources, which also adds up the units for the progress display, and then handle them
 * in order until a failure or a cancellation. Poll is the link to the user interface: it reports
 * progress and records a cancellation in the context, where later steps find it. The remaining
 * functions build error texts and free names for files kept beside existing ones.
 */
#include "browser/FileOperation.h"

#include "browser/Catalog.h"
#include "browser/FileItems.h"
#include "browser/FileOperationPrivate.h"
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
#include <new>
#include <optional>
#include <vector>

namespace file_operation {
namespace {

// Counted in bytes, as std::string::size gives them, so a name in multi-byte characters reaches it
// with fewer characters.
constexpr size_t kNameLimit = 255;
// The limit itself is not tried: the search runs from 2 to 99999.
constexpr uint32_t kKeepBothLimit = 100000;

// Set while a file operation or an organizer job runs on this process.
std::atomic<bool> g_operationRunning{false};

// A missing source or text becomes an empty string, so callers can append the result without a
// test; appending a null pointer to a std::string is undefined.
const char* AppString(UINT id) {
    AppStringSource source = GetAppStringSource();
    const char* text = source != nullptr ? source(id) : nullptr;
    return text != nullptr ? text : "";
}

} // namespace

// Volume and file id together tell whether two paths name the same entry, however they are
// written. With followLinks a link stands for its target, without it for itself. On failure
// identity is left untouched.
bool IdentityOf(const std::string& path, BOOL followLinks, Identity& identity) {
    ENTRY_STATUS status;
    if (!GetEntryStatus(path.c_str(), followLinks, &status))
        return false;
    identity.volume = status.volume;
    identity.fileId = status.fileId;
    return true;
}

// "/a/b" gives "/a", "/a" gives "/", and a text without a slash gives an empty one. "/" is its own
// parent, so a loop that climbs needs its own stop.
std::string ParentPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The result points into the argument and lives only as long as it does. Null comes back as null,
// and a path ending in a slash gives an empty name.
const char* NamePart(const char* path) {
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    return slash != nullptr ? slash + 1 : path;
}

// An empty folder counts as the root: "" and "a" give "/a", the same as "/" and "a".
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

// The link test comes first, so a link to a folder is not a folder here and deleting it removes
// the link, not what it leads to.
bool IsFolder(const WIN32_FIND_DATA& data) {
    return !IsLink(data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDevice(const WIN32_FIND_DATA& data) {
    return !IsLink(data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
}

uint64_t SizeOf(const WIN32_FIND_DATA& data) {
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool DescribeEntry(const std::string& path, WIN32_FIND_DATA& data) {
    return DescribePath(path.c_str(), &data);
}

// False has two meanings: with *error 0 the entry is not there, otherwise its state could not be
// learned and the caller must not take the name as free. Links are not followed, so a link whose
// target is gone still exists.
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

bool EntryExistsAt(HANDLE folder, const char* name, DWORD* error) {
    ENTRY_STATUS status;
    if (GetEntryStatusAt(folder, name, FALSE, &status)) {
        *error = 0;
        return true;
    }
    // Only a missing name counts as absent; ERROR_PATH_NOT_FOUND, which EntryExists also takes as
    // absent, stays an error here.
    DWORD code = GetLastError();
    *error = code == ERROR_FILE_NOT_FOUND ? 0 : code;
    return false;
}

// False means stop. Once set, the cancel flag is not cleared here, so later calls return false
// without asking the interface again. Without an interface the work goes on unless something else
// set the flag.
bool Poll(FileOperationContext* ctx) {
    if (ctx->cancel)
        return false;
    if (ctx->ui == nullptr)
        return true;
    FileOperationProgress progress = {};
    progress.function = ctx->function;
    progress.silent = (ctx->flags & FOF_SILENT) != 0;
    progress.totalUnits = ctx->totalUnits;
    // Limited to the total, because the work done can exceed what was counted in advance.
    progress.currentUnits = std::min(ctx->currentUnits, ctx->totalUnits);
    // These pointers lead into the context's strings, which stay unchanged during the call; an
    // empty text is passed as null.
    progress.name = ctx->progressName.empty() ? nullptr : ctx->progressName.c_str();
    progress.sourceFolder = ctx->progressSource.empty() ? nullptr : ctx->progressSource.c_str();
    progress.destinationFolder =
        ctx->progressDestination.empty() ? nullptr : ctx->progressDestination.c_str();
    if (ctx->ui->Poll(progress) != 0)
        ctx->cancel = true;
    return !ctx->cancel;
}

// Only stores the texts; they reach the interface with the next Poll.
void ShowProgressItem(FileOperationContext* ctx, const std::string& source,
                      const std::string& destinationFolder) {
    ctx->progressName = NamePart(source.c_str());
    ctx->progressSource = ParentPath(source);
    ctx->progressDestination = destinationFolder;
}

// Counts whole blocks only. With a file weight of 2 and a block weight of 1, a file of three and a
// half blocks costs 2 + 3 = 5 units, and one smaller than a block costs 2.
uint64_t UnitsOfFile(const FileOperationContext* ctx, const WIN32_FIND_DATA& data) {
    return ctx->fileWeight + (SizeOf(data) / kBlockBytes) * ctx->blockWeight;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Sources and refusals

struct SourceEntry {
    // The path after ResolveSourcePath: folder part resolved, own name as given.
    std::string path;
    // Read once while collecting; later steps choose between folder, link, device and file by it
    // without asking the system again.
    WIN32_FIND_DATA data;
};

// The path of a source with its folder resolved by the system, so that one entry has one text
// (for the catalogue); false for a path without a name of its own ("/", "a/..", "a/.").
bool ResolveSourcePath(const char* given, std::string& path) {
    // Trailing slashes are removed first, so "/a/b//" is handled as "/a/b". The root keeps its
    // single slash.
    std::string text = given;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // For a text without any slash NamePart returns its start, so a bare name is refused too; "/"
    // is refused for its empty name.
    const char* name = NamePart(text.c_str());
    if (name == nullptr || name == text.c_str() || name[0] == '\0' || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return false;
    std::string folder;
    // Only the parent folder is resolved. Resolving the whole path would replace a link by its
    // target, and the operation would then act on the target.
    if (!GetFinalPathName(ParentPath(text).c_str(), folder))
        return false;
    path = JoinPath(folder, name);
    return true;
}

// Collects the existing sources; missing ones are skipped.
[[nodiscard]] uint32_t CollectSources(FileOperationContext* ctx, const char* list,
                                      std::vector<SourceEntry>& sources) {
    // The list is a row of terminated paths closed by an empty one, such as "/a", "/b", "". Each
    // step passes one path and its terminator.
    for (const char* given = list; *given != '\0'; given += std::strlen(given) + 1) {
        SourceEntry entry;
        if (!ResolveSourcePath(given, entry.path) || !DescribeEntry(entry.path, entry.data))
            continue;
        try {
            sources.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        // The entry has been moved from, so its data is read from the stored one.
        const WIN32_FIND_DATA& data = sources.back().data;
        // A folder adds only its own weight here, not that of its contents. A link counts as one
        // file whatever it leads to, and a device adds nothing.
        if (IsFolder(data))
            ctx->totalUnits += ctx->folderWeight;
        else if (!IsDevice(data))
            ctx->totalUnits += IsLink(data) ? ctx->fileWeight : UnitsOfFile(ctx, data);
        // Asked after each source, so that a long list can be cancelled while it is still being
        // read.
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
    // Links are not followed, so a link that leads to the destination is not mistaken for it. When
    // the identity cannot be read, these two tests are passed over.
    if (IdentityOf(source.path, FALSE, self)) {
        if (self == ctx->destinationIdentity)
            return FILEOP_REFUSED_SAME_FOLDER;
        // A folder must not go into itself or anything below it. For "/a" into "/a/b/c" the chain
        // holds c, b, a and the root, so the match on a refuses it.
        if (IsFolder(source.data))
            for (const Identity& above : ctx->destinationChain)
                if (above == self)
                    return FILEOP_REFUSED_INSIDE_SOURCE;
    }
    // The parent is compared by identity and with links followed, so the same folder reached by
    // another path is recognised too. This holds for copies as well as moves.
    Identity parent;
    if (IdentityOf(ParentPath(source.path), TRUE, parent) && parent == ctx->destinationIdentity)
        return FILEOP_REFUSED_ALREADY_THERE;
    if (ctx->function == FO_MOVE && GetDriveType(source.path.c_str()) == DRIVE_CDROM)
        return FILEOP_REFUSED_MOVE_FROM_CDROM;
    return 0;
}

// The destination's identity and that of every folder above it.
void LearnDestination(FileOperationContext* ctx) {
    // The destination path is already resolved, so going up with ParentPath meets the real folders
    // above it.
    IdentityOf(ctx->destination, TRUE, ctx->destinationIdentity);
    std::string path = ctx->destination;
    for (;;) {
        Identity identity;
        if (IdentityOf(path, TRUE, identity))
            ctx->destinationChain.push_back(identity);
        // The root's parent is the root again, so without this stop the loop would not end.
        if (path == "/" || path.empty())
            break;
        path = ParentPath(path);
    }
    ctx->destinationOnCdrom = GetDriveType(ctx->destination.c_str()) == DRIVE_CDROM;
    char program[4096];
    DWORD length = GetModuleFileName(nullptr, program, sizeof program);
    // A length equal to the buffer's size means that the path was cut; the program then counts as
    // unknown rather than being compared by a wrong path.
    ctx->programKnown =
        length > 0 && length < sizeof program && IdentityOf(program, TRUE, ctx->program);
}

[[nodiscard]] uint32_t CopyOrMove(FileOperationContext* ctx) {
    FileOperation* request = ctx->request;
    if (request->pTo == nullptr || request->pTo[0] == '\0')
        return ERROR_INVALID_PARAMETER;
    // The folder is made before its path is resolved, since only an existing path can be resolved
    // and opened. A failure in any of these steps is reported once, below.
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
    // Must come before the weights and source checks, which read the destination's identity, and
    // the chain above it.
    LearnDestination(ctx);

    std::vector<SourceEntry> sources;
    // The weights: a move on one file system moves no bytes.
    if (ctx->function == FO_MOVE) {
        // Only the first source is looked at. Its folder's volume sets the weights for the whole
        // list, which shape the progress display and not how a file is moved.
        const char* first = request->pFrom;
        std::string resolved;
        Identity folder;
        bool sameVolume = ResolveSourcePath(first, resolved) &&
                          IdentityOf(ParentPath(resolved), TRUE, folder) &&
                          folder.volume == ctx->destinationIdentity.volume;
        // On the same volume an entry costs 1 unit and its blocks nothing; otherwise it costs 2,
        // plus 1 per whole block. CollectSources adds these up, so they must be set before it
        // runs.
        ctx->fileWeight = ctx->folderWeight = sameVolume ? 1 : 2;
        ctx->blockWeight = sameVolume ? 0 : 1;
    }
    result = CollectSources(ctx, request->pFrom, sources);
    if (result != 0) {
        // A cancellation is the user's own doing and gets no error message.
        if (result != ERR_CANCELLED)
            ReportFileError(ctx, request->pFrom, nullptr, result,
                            FILEOP_LIST_FOLDER | FILEOP_NAME_FIRST);
        return result;
    }

    // Held until the function returns. The transaction is declared after the lock and is therefore
    // destroyed before the lock is let go.
    CriticalSectionLock lock(&CATALOG_LOCK);
    std::optional<CatalogTransaction> transaction;
    BeginCatalog(ctx, transaction, request->catalog);
    for (const SourceEntry& source : sources) {
        // Leaves result at 0, so a cancellation found here reaches the caller through the abort
        // flag and not as an error code.
        if (!Poll(ctx))
            break;
        // Each source is checked just before its turn, so a refusal stops the list while the
        // sources before it stay copied or moved. Refusal codes are returned without an error
        // message here.
        result = CheckSource(ctx, source);
        if (result != 0)
            break;
        if (IsDevice(source.data))
            continue;
        // Paired with EndSourceRows below, which runs before the result is tested, so a failed
        // source is closed as well.
        bool savepoint = BeginSourceRows(ctx);
        uint32_t leftBehind = 0;
        if (IsFolder(source.data)) {
            // The walk handles the folder with its contents. Skipped sources are not counted as
            // done.
            result = FolderWalk(ctx, source.path, source.data, ctx->destination, &leftBehind);
            if (result == 0 && ctx->lastState != STATE_SKIPPED)
                ++ctx->foldersDone;
        } else {
            // Start at -1 until CatalogFolderPair fills them in for the folders on both sides.
            int64_t sourceId = -1;
            int64_t folderId = -1;
            CatalogFolderPair(ctx, ParentPath(source.path), ctx->destination, &sourceId, &folderId);
            result = FileStep(ctx, source.path, source.data, ctx->destination,
                              ctx->destinationFolder.Get(), sourceId, folderId, &leftBehind);
            if (result == 0 && ctx->lastState != STATE_SKIPPED)
                ++ctx->filesDone;
        }
        EndSourceRows(ctx, savepoint);
        if (result != 0)
            break;
    }
    // The loop is left by break and never by return, so this step also follows a failure, a
    // refusal or a cancellation.
    EndCatalog(ctx, transaction);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Deleting

[[nodiscard]] uint32_t DeleteForGood(const SourceEntry& entry) {
    // Returns 0 or the system's error code; reporting it is left to DeleteItems.
    if (IsFolder(entry.data)) {
        // Links inside are removed themselves, never followed. The removal answers for the
        // attribute.
        (void)SetFileAttributes(entry.path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
        return DeleteDirectoryTree(entry.path.c_str(), 1, -1);
    }
    if (DeleteFile(entry.path.c_str()))
        return 0;
    DWORD error = GetLastError();
    // The attributes are changed only after access was denied, so a file that fails for another
    // reason keeps them. If the second attempt fails too, its error is the one returned.
    if (error == ERROR_ACCESS_DENIED && !IsLink(entry.data)) {
        (void)SetFileAttributes(entry.path.c_str(), FILE_ATTRIBUTE_NORMAL); // see below
        if (DeleteFile(entry.path.c_str()))
            return 0;
        error = GetLastError();
    }
    return error;
}

// Asks once for the whole list, then deletes source by source and stops at the first failure; what
// is already gone stays gone.
[[nodiscard]] uint32_t DeleteItems(FileOperationContext* ctx) {
    FileOperation* request = ctx->request;
    std::vector<SourceEntry> sources;
    uint32_t result = CollectSources(ctx, request->pFrom, sources);
    if (result != 0)
        return result;
    // Sources that no longer exist were left out while collecting, so an empty list is a success
    // and no question is asked.
    if (sources.empty())
        return 0;
    bool toTrash = (ctx->flags & FOF_ALLOWUNDO) != 0;
    std::string list;
    // The length plus one takes each path's terminator along, and the extra one after the loop
    // closes the list: "/a", "/b", "".
    for (const SourceEntry& source : sources)
        list.append(source.path.c_str(), source.path.size() + 1);
    list.push_back('\0');
    // Without an interface nobody can agree, so nothing is deleted unless FOF_NOCONFIRMATION is
    // set.
    if (!(ctx->flags & FOF_NOCONFIRMATION) &&
        (ctx->ui == nullptr ||
         !ctx->ui->ConfirmDelete(list.c_str(), static_cast<uint32_t>(sources.size()),
                                 toTrash ? TRUE : FALSE))) {
        ctx->cancel = true;
        return ERR_CANCELLED;
    }
    // Points into sources, which must not grow or shrink from here on.
    std::vector<const SourceEntry*> untrashable;
    for (const SourceEntry& source : sources) {
        ShowProgressItem(ctx, source.path, std::string());
        if (!Poll(ctx))
            return ERR_CANCELLED;
        uint32_t error = 0;
        if (toTrash) {
            error = MoveToTrash(source.path.c_str(), nullptr);
            // Not a failure: the source is put aside, so that one question after the loop covers
            // them all.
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
    // Asked even with FOF_NOCONFIRMATION, since the request was for the trash. Without an
    // interface the answer is no.
    if (ctx->ui == nullptr ||
        !ctx->ui->ConfirmPermanentDelete(rest.c_str(), static_cast<uint32_t>(untrashable.size()))) {
        // Unlike a no to the first question this returns 0, because the other sources are already
        // in the trash; the cancel flag still marks the operation as aborted.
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
} // namespace file_operation

uint32_t ExecuteFileOperation(FileOperation* request, CFileOperationUi* ui) {
    if (request == nullptr)
        return ERROR_INVALID_PARAMETER;
    // All checks of the request come before the flag is claimed, so these early returns have
    // nothing to give back. They leave the request unchanged and don't call Finish.
    if (request->pFrom == nullptr || request->pFrom[0] == '\0' ||
        (request->wFunc != FO_COPY && request->wFunc != FO_MOVE && request->wFunc != FO_DELETE))
        return ERROR_INVALID_PARAMETER;
    if (!TryBeginBrowserJob())
        return ERROR_BUSY;
    // Cleared at the start, so a request used a second time does not show the results of its first
    // run.
    request->fAnyOperationsAborted = FALSE;
    request->foldersDone = 0;
    request->filesDone = 0;
    uint32_t result;
    {
        // The inner block ends the context's life before EndBrowserJob, so what it holds is
        // released before another operation can begin.
        FileOperationContext context;
        context.request = request;
        context.ui = ui;
        context.function = request->wFunc;
        context.flags = request->fFlags;
        context.replaceMode = request->replaceMode;
        // A mode outside the known range becomes asking, which replaces nothing without an answer.
        if (context.replaceMode < REPLACE_SKIP || context.replaceMode > REPLACE_ASK)
            context.replaceMode = REPLACE_ASK;
        result = request->wFunc == FO_DELETE ? file_operation::DeleteItems(&context)
                                             : file_operation::CopyOrMove(&context);
        if (context.cancel)
            request->fAnyOperationsAborted = TRUE;
        // Copied after failures and cancellations too, so the caller sees how far the operation
        // came.
        request->foldersDone = context.foldersDone;
        request->filesDone = context.filesDone;
        FreeTextConvertBuffer(&context.sourceText);
        FreeTextConvertBuffer(&context.targetText);
        // Called on success, failure and cancellation alike, after the last use of the interface
        // by this operation.
        if (ui != nullptr)
            ui->Finish();
    }
    EndBrowserJob();
    return result;
}

bool TryBeginBrowserJob() {
    bool expected = false;
    // The test and the change are one step, so of several threads calling at once only one gets
    // true. Only that caller may call EndBrowserJob.
    return file_operation::g_operationRunning.compare_exchange_strong(expected, true);
}

void EndBrowserJob() {
    // Clears the flag without checking who set it; a call without a successful TryBeginBrowserJob
    // would let two jobs run together.
    file_operation::g_operationRunning.store(false);
}

std::string FormatFileErrorText(const char* firstPath, const char* secondPath, uint32_t error,
                                uint32_t operation) {
    std::string text;
    // The operation value carries a code and one flag bit. The flag chooses which path is named
    // and must be removed before the code is compared or used as an offset.
    uint32_t code = operation & ~FILEOP_NAME_FIRST;
    const char* named = (operation & FILEOP_NAME_FIRST) ? firstPath : secondPath;
    if (code >= FILEOP_CREATE_FOLDER && code <= FILEOP_RENAME) {
        text = file_operation::AppString(IDS_FILE_ERROR_OPENING);
        // The text's id is the base plus the code, so the resource texts must stand in the same
        // order as the FILEOP codes.
        text += file_operation::AppString(IDS_FILE_ERROR_OPERATIONS + code);
        text += " \"";
        if (named != nullptr)
            text += file_operation::NamePart(named);
        text += "\"";
    } else {
        // Listing a folder: the general opening, still naming the folder.
        text = file_operation::AppString(IDS_FILE_ERROR_GENERAL);
        if (named != nullptr && named[0] != '\0') {
            text += " \"";
            text += file_operation::NamePart(named);
            text += "\"";
        }
    }
    const std::string reason = LoadErrorReason(error);
    if (!reason.empty()) {
        // The reason goes on a line of its own, and is left out when the error has no text.
        text += '\n';
        text += reason;
    }
    return text;
}

void ReportFileError(FileOperationContext* context, const char* firstPath, const char* secondPath,
                     uint32_t error, uint32_t operation) {
    // Callers may report any result without testing it first: a cancellation or a missing
    // interface shows nothing.
    if (context == nullptr || context->ui == nullptr || error == ERR_CANCELLED)
        return;
    std::string text = FormatFileErrorText(firstPath, secondPath, error, operation);
    context->ui->ShowError(file_operation::AppString(IDS_FILE_ERROR_CAPTION), text.c_str());
}

// With number 2, "a.tar.gz" becomes "a.tar(2).gz" and ".profile" becomes ".profile(2)". The name
// is written to result even when it is too long and false is returned.
bool FormatKeepBothName(const char* name, uint32_t number, std::string& result) {
    if (name == nullptr)
        return false;
    std::string text = name;
    // The last dot after the first character starts the extension: a leading dot is part of
    // the name itself.
    size_t dot = text.find_last_of('.');
    // Without an extension the counter goes at the end, and the second substr adds nothing.
    if (dot == std::string::npos || dot == 0)
        dot = text.size();
    // Ten digits at most, two brackets and the terminator make 13 bytes.
    char counter[16];
    std::snprintf(counter, sizeof counter, "(%u)", number);
    result = text.substr(0, dot) + counter + text.substr(dot);
    return result.size() <= file_operation::kNameLimit;
}

// Tries "name(2)", "name(3)" and so on until one is not there. Nothing is created, so the name is
// free only as of the moment it was looked up. After a failure path may hold the last candidate.
uint32_t MakeUniqueTargetName(const char* folder, const char* name, std::string& path) {
    if (folder == nullptr || name == nullptr || name[0] == '\0')
        return ERROR_INVALID_PARAMETER;
    std::string candidate;
    for (uint32_t number = 2; number < file_operation::kKeepBothLimit; ++number) {
        // A name that is too long ends the search, since higher numbers don't make it shorter.
        if (!FormatKeepBothName(name, number, candidate))
            return ERROR_FILENAME_EXCED_RANGE;
        path = file_operation::JoinPath(folder, candidate.c_str());
        if (path.size() > file_operation::kPathLimit)
            return ERROR_FILENAME_EXCED_RANGE;
        DWORD error = 0;
        if (!file_operation::EntryExists(path, &error)) {
            // The entry's state could not be learned, so the name is not taken as free and the
            // error goes back to the caller.
            if (error != 0)
                return error;
            return 0;
        }
    }
    return ERROR_FILE_EXISTS;
}
