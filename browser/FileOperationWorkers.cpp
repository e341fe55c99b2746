#include "browser/FileOperationPrivate.h"

#include "browser/FileCopyTuning.h"
#include "browser/FileItems.h"
#include "core/FolderWalk.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinHandle.h"
#include "platform/win32/WinShell.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>

namespace file_operation {
namespace {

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

// Read when an operation starts its workers; changed only while none runs.
FileCopyTuning g_copyTuning;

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

} // namespace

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

} // namespace file_operation

void SetFileCopyTuning(const FileCopyTuning& tuning) {
    file_operation::g_copyTuning = tuning;
}

FileCopyTuning GetFileCopyTuning() {
    return file_operation::g_copyTuning;
}
