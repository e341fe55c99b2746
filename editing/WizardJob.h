// The job the batch tools share: a list of files and folders of one source folder, each handed
// to the tool's file function on a worker thread, with the results mirrored under an output
// root, progress told to whoever watches the run and every failure written to an error log.
// It runs without windows: a dialog that shows the run turns the reports into its messages.
#pragma once

#include "platform/win32/WinHandle.h"

#include <cstdint>
#include <string>

class CancelToken;
struct StringList;
struct WalkedFolders;

// What the worker reports, in the order a run makes them: the path of each file as its work
// begins, the running count of listed items after each of them, and the end of the run, which
// is always the last report.
constexpr int32_t JOB_PROGRESS_COUNT = 0;
constexpr int32_t JOB_PROGRESS_PATH = 1;
constexpr int32_t JOB_PROGRESS_DONE = 2;

// Called on the worker's thread. count: the items done (JOB_PROGRESS_COUNT); path: the file
// about to be processed (JOB_PROGRESS_PATH), valid only during the call; both 0 otherwise.
using JobReportFunction = void (*)(void* watcher, int32_t event, int64_t count, const char* path);

// Folder levels a walk goes below a listed folder before it logs the folder and goes no deeper.
constexpr int32_t JOB_WALK_DEPTH_LIMIT = 256;

// 0 or the code of the failure, which the function has logged itself.
using JobFileFunction = uint32_t (*)(const char* outputFolder, const char* sourcePath,
                                     void* context, HANDLE logFile);
using JobEndFunction = void (*)(const char* outputFolder, void* context, HANDLE logFile);

struct WizardJob {
    const char* sourceFolder = nullptr;
    StringList* files = nullptr;
    StringList* folders = nullptr;
    const char* outputRoot = nullptr;
    // The output folder of the source folder under way, built before its first file.
    std::string* outputFolder = nullptr;
    int newFolder = 0;
    JobFileFunction fileFunction = nullptr;
    void* context = nullptr;
    JobEndFunction endFunction = nullptr;
    // Star-dot patterns; folder walks take only files whose extension matches one (none or an
    // empty list takes all).
    StringList* extensionPatterns = nullptr;
    uint32_t attributeMask = 0;
    int continueOnFailure = 0;
    const char* logPath = nullptr;
    // Who hears the run's progress; none: nobody.
    JobReportFunction report = nullptr;
    void* watcher = nullptr;
    // Written by the worker only; read by the user-interface thread after the worker ended.
    int failed = 0;
    // The token of the task that runs the worker, set by the progress dialog's Cancel. The tools
    // hand it down to the load, the steps and the writer of the file under way, so a cancel
    // stops that file too, not only the run between files. None: the run cannot be cancelled.
    // Being atomic, it needs no lock of its own.
    const CancelToken* cancel = nullptr;
    // The folders the walks of this run went through, set by the worker, so that a folder
    // reached from two listed folders gives its files once; without it each walk keeps its own.
    WalkedFolders* walked = nullptr;
};

// The worker's body: both passes, the end function and the final report. -1 after a run.
[[nodiscard]] int BatchWorkerProc(WizardJob* job);
// One file: its output folder made when a new one is due, its path reported, the file
// function run. False on failure (failed flag set).
[[nodiscard]] bool ProcessListedFile(const char* sourcePath, WizardJob* job, HANDLE logFile);
// One listed folder with its whole subtree, depth first, a folder's files before its
// subfolders. Links to folders are not followed, a folder reached twice (a bind mount) is
// walked once, and the output root (by its text or as the same folder) is not walked when it
// lies inside the source. True when nothing failed.
[[nodiscard]] bool WalkSourceFolder(const char* folderPath, WizardJob* job, HANDLE logFile);
// The folder that mirrors sourcePath's folder under the output root. 0 or 8.
[[nodiscard]] uint32_t MakeOutputFolderPath(const WizardJob* job, const char* sourcePath,
                                            std::string* outputFolder);
bool IsJobCancelled(const WizardJob* job);
