/*
 * Copies or moves a folder tree without recursion, keeping a vector of folder frames as the stack.
 * FolderWalk pushes the top folder and WalkFolders loops over the last frame: it is entered, its
 * listed children are taken one by one, and it is left and popped. A subfolder goes to a worker
 * whole or becomes a new frame; a file goes to a worker or through FileStep on this thread. Worker
 * copies refer to the frames' folder handles and counters, so they are completed before those are
 * closed, moved or popped. Functions return 0 or the error that ends the walk.
 */
#include "browser/FileOperationPrivate.h"

#include "browser/FileItems.h"
#include "core/FolderWalk.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinShell.h"
#include "platform/win32/WinThread.h"

#include <sys/stat.h>

#include <new>

namespace file_operation {
namespace {

// Polls while a folder is listed.
constexpr ULONGLONG kCollectPollInterval = 100;

struct CollectContext {
    FileOperationContext* ctx;
    std::vector<WIN32_FIND_DATA>* children;
    ULONGLONG lastPoll;
    bool failed;
};

// Returning 0 stops the listing, 1 goes on. The work total grows as children are found: a folder
// holding two subfolders, a link and a device adds two folder weights and one file weight, the
// device nothing, since the walk passes over it.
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
    // With lastPoll at 1000, a child seen at 1099 does not poll and one at 1100 does, so a large
    // folder stays cancellable without a poll for each entry.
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
    // A cancel taken here leaves nothing of this folder made or moved.
    if (!Poll(ctx))
        return ERR_CANCELLED;
    // A failed rename, as across volumes or onto a taken name, is not reported: the folder is then
    // moved piece by piece below. After a rename the children are never listed, so the folder's
    // own weight is all it adds to the total and to the progress.
    if (ctx->function == FO_MOVE && !PathIsDriveRoot(frame.source.c_str()) &&
        MoveFile(frame.source.c_str(), frame.destination.c_str())) {
        frame.movedWhole = true;
        ctx->lastState = STATE_FOLDER_MOVED;
        ctx->currentUnits += ctx->folderWeight;
        CatalogFolderMoved(ctx, frame.source, frame.destinationParent, frame.data.cFileName);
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
        // Read before the children are handled, because moving them out changes the source
        // folder's modification time.
        frame.sourceStatusKnown = ::lstat(frame.source.c_str(), &frame.sourceStatus) == 0;
    } else {
        // Saved at once, since later calls may overwrite the thread's last error.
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
    // Running out of memory and a cancel both stop the listing from the callback; this flag tells
    // them apart. Either way the list is incomplete and must not be walked.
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
        // Done after the children, as adding files would change the times again and a read-only
        // mode could refuse them. A folder that was merged into keeps its own permissions and
        // times.
        if (frame.created && frame.sourceStatusKnown)
            GiveFolderSourceStatus(frame.destination, frame.sourceStatus);
        if (ctx->function == FO_MOVE) {
            if (frame.leftBehind == 0) {
                bool removed = PathIsDriveRoot(frame.source.c_str()) == FALSE &&
                               RemoveDirectory(frame.source.c_str());
                DWORD error = removed ? 0 : GetLastError();
                // Setting the attributes without the read-only one may lift the refusal; the
                // removal is tried once more.
                if (error == ERROR_ACCESS_DENIED) {
                    // The removal that follows answers for it.
                    (void)SetFileAttributes(frame.source.c_str(), FILE_ATTRIBUTE_DIRECTORY);
                    removed = RemoveDirectory(frame.source.c_str()) != FALSE;
                    error = removed ? 0 : GetLastError();
                }
                // A source that is already gone counts as removed, so its catalogue entry goes
                // too.
                if (removed || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                    CatalogFolderRemoved(ctx, frame.sourceId);
                } else {
                    ReportFileError(ctx, frame.source.c_str(), nullptr, error,
                                    FILEOP_REMOVE_FOLDER | FILEOP_NAME_FIRST);
                    return error;
                }
            } else if (frame.parent >= 0) {
                // The parent gains one for the folder, not one for each entry: three files left
                // here add 1 there. That is enough to keep the parent's source as well, and so on
                // up to the top.
                ++stack[static_cast<size_t>(frame.parent)].leftBehind;
            }
        }
    }
    stack.pop_back();
    return 0;
}

} // namespace

// Takes one step a pass: enter a frame, leave it, or handle one child. CompleteWholeFolder also
// calls it with a frame already entered: if a worker copied 5 of 8 files, next is 5 and the walk
// resumes with the sixth. On an error the remaining frames stay on the stack for the caller.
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
            // Copies under way may still add to this frame's leftBehind and use its handles, so
            // they finish before the count is read and the frame popped.
            if (uint32_t result = CompleteCopies(ctx, true))
                return result;
            bool top = stack.size() == 1;
            // Read now because LeaveFrame pops the frame; the reference is dead afterwards.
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
        // Devices are not copied; counting them keeps a moved folder's source from being removed.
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
            // Closing both before going down keeps open handles from piling up with depth; they
            // are opened again when a later file of this folder needs them.
            frame.destinationFolder = HandleGuard();
            frame.sourceFolder = HandleGuard();
            // An index, not a pointer, since growing the vector can move the frames. For the same
            // reason the destination is copied out first and frame is not used after the push.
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
        // Opened for the first file that needs it. A failed open is remembered, so it is not tried
        // again for each file; HandOutCopy then declines and FileStep gets a null handle.
        if (frame.destinationFolder.Get() == nullptr && !frame.destinationUnopened) {
            frame.destinationFolder = HandleGuard(OpenFolder(frame.destination.c_str()));
            frame.destinationUnopened = frame.destinationFolder.Get() == nullptr;
        }
        if (frame.sourceFolder.Get() == nullptr && !frame.sourceUnopened) {
            frame.sourceFolder = HandleGuard(OpenFolder(frame.source.c_str()));
            frame.sourceUnopened = frame.sourceFolder.Get() == nullptr;
        }
        // Both describe the current file's folder to the copy step. CompleteCopy puts them back if
        // it runs an earlier file in between.
        ctx->freshFolder = frame.created;
        ctx->sourceFolder = frame.sourceFolder.Get();
        bool handedOut = false;
        uint32_t result = HandOutCopy(ctx, frame, child, childPath, &handedOut);
        // Earlier copies are completed first, so files finish in the order they were listed, and a
        // failure among them comes before this file is touched.
        if (result == 0 && !handedOut) {
            result = CompleteCopies(ctx, true);
            if (result == 0)
                result = FileStep(ctx, childPath, child, frame.destination,
                                  frame.destinationFolder.Get(), frame.sourceId,
                                  frame.destinationId, &frame.leftBehind);
        }
        // Cleared on failure too, as the handle belongs to a frame that may soon be gone.
        ctx->freshFolder = false;
        ctx->sourceFolder = nullptr;
        if (result != 0)
            return result;
    }
    return 0;
}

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

} // namespace file_operation
