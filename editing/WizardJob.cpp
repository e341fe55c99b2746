/*
 * Runs a batch job over the listed files first and the listed folders second. Both routes end in
 * ProcessListedFile, which prepares the mirrored output folder and calls the tool's file function.
 * WalkSourceFolder gathers one folder's names, closes the listing, processes the files and only
 * then takes the next folder from its stack. The newFolder flag links these steps: it is set
 * whenever the source folder changes and cleared once the output folder exists. A failure marks
 * the job and ends the run unless continueOnFailure is set, while a cancel ends it without
 * counting as a failure.
 */
#include "editing/WizardJob.h"

#include "core/CancelToken.h"
#include "core/ErrorMessages.h"
#include "core/FolderWalk.h"
#include "core/PathHelpers.h"
#include "core/StringList.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinFolder.h"
#include "platform/win32/WinHandle.h"

#include <new>
#include <set>
#include <utility>
#include <vector>

namespace {

bool EndsInSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string WithoutTrailingSeparators(std::string path) {
    // The last character always stays, so a root of "/" is not reduced to an empty text.
    while (path.size() > 1 && EndsInSeparator(path))
        path.pop_back();
    return path;
}

void ReportProgress(const WizardJob* job, int32_t event, int64_t count, const char* path) {
    if (job->report != nullptr)
        job->report(job->watcher, event, count, path);
}

void LogFailure(WizardJob* job, HANDLE logFile, const char* text, uint32_t code) {
    WriteErrorLogLine(logFile, text, code);
    job->failed = 1;
}

// Closes a listing on every way out of a folder, running out of memory included.
struct FindCloser {
    HANDLE find;
    ~FindCloser() { FindClose(find); }
};

// A folder still to be walked. Depth 0 is the listed folder itself, and each level below adds 1.
struct PendingFolder {
    std::string path;
    int32_t depth;
};

// A file id is unique only within its volume, so both parts have to agree.
bool SameEntry(const FILE_ID_INFO& a, const FILE_ID_INFO& b) {
    return a.VolumeSerialNumber == b.VolumeSerialNumber && a.FileId == b.FileId;
}

// The output root as the walks see it: its text, and which folder it is once it exists (it may
// be made by the run itself, so it is looked up again until it is found).
class OutputRootMatch {
public:
    explicit OutputRootMatch(const char* root)
        : m_text(WithoutTrailingSeparators(root != nullptr ? root : "")) {}
    bool Matches(const std::string& folder, const FILE_ID_INFO* folderId) {
        // The text comparison comes first because it also works while the output root does not
        // exist yet. Without a folderId it is the only test that can succeed.
        if (folder == m_text)
            return true;
        if (!m_known && !m_text.empty())
            m_known = GetFileIdInfo(m_text.c_str(), &m_id) != FALSE;
        return m_known && folderId != nullptr && SameEntry(*folderId, m_id);
    }

private:
    std::string m_text;
    FILE_ID_INFO m_id = {};
    bool m_known = false;
};

} // namespace

// By device and inode.
struct WalkedFolders {
    std::set<std::pair<ULONGLONG, ULONGLONG>> ids;
};

bool IsJobCancelled(const WizardJob* job) {
    return job->cancel != nullptr && job->cancel->IsCancelled();
}

uint32_t MakeOutputFolderPath(const WizardJob* job, const char* sourcePath,
                              std::string* outputFolder) {
    try {
        const char* folder = job->sourceFolder != nullptr ? job->sourceFolder : "";
        const char* rest = sourcePath;
        // Drops the part shared with the source folder. With source "/in" and output root "/out",
        // "/in/a/b.png" leaves "a/b.png", then "a", and gives "/out/a". A file directly in "/in"
        // leaves nothing and gives "/out/".
        while (*folder != '\0' && *folder == *rest) {
            ++folder;
            ++rest;
        }
        if (*rest == '/' || *rest == '\\')
            ++rest;
        std::string relative(rest);
        size_t last = relative.find_last_of("/\\");
        relative.resize(last == std::string::npos ? 0 : last);
        std::string result(job->outputRoot != nullptr ? job->outputRoot : "");
        if (!EndsInSeparator(result))
            result += '/';
        // The caller's string is replaced only once the whole path is built, so running out of
        // memory leaves it as it was.
        result += relative;
        *outputFolder = std::move(result);
        return 0;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

bool ProcessListedFile(const char* sourcePath, WizardJob* job, HANDLE logFile) {
    // The folder is made when its first file comes up, so a source folder without matching files
    // leaves no empty folder in the output.
    if (job->newFolder) {
        if (MakeOutputFolderPath(job, sourcePath, job->outputFolder) != 0) {
            job->outputFolder->clear();
            LogFailure(job, logFile, "", ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        uint32_t code = CreateDirectoryTree(job->outputFolder->c_str(), nullptr);
        if (code != 0) {
            LogFailure(job, logFile, job->outputFolder->c_str(), code);
            return false;
        }
        // Cleared only after success. If the folder could not be made and the run continues, the
        // next file tries again.
        job->newFolder = 0;
    }
    ReportProgress(job, JOB_PROGRESS_PATH, 0, sourcePath);
    if (job->fileFunction(job->outputFolder->c_str(), sourcePath, job->context, logFile) != 0) {
        // The file function has already logged its failure, so only the flag is set here and no
        // second line is written.
        job->failed = 1;
        return false;
    }
    return true;
}

bool WalkSourceFolder(const char* folderPath, WizardJob* job, HANDLE logFile) {
    bool result = true;
    try {
        // Results written inside the source tree must not be walked as sources of this same
        // run, whichever spelling of the output root the tool was given.
        OutputRootMatch outputRoot(job->outputRoot);
        // Folders already walked: a bind mount, or a link listed as a folder itself, can bring
        // a walk back to a folder it has done, and a folder must neither give its files twice
        // nor lead the walk round in a circle.
        WalkedFolders own;
        // The set shared by the run makes overlapping listed folders give their files once; the
        // local one covers only this walk.
        WalkedFolders& walked = job->walked != nullptr ? *job->walked : own;
        std::vector<PendingFolder> stack;
        stack.reserve(64);
        stack.push_back({folderPath, 0});
        while (!stack.empty() && !IsJobCancelled(job)) {
            PendingFolder current = std::move(stack.back());
            stack.pop_back();
            // A folder that cannot be looked at is left to the listing below to report.
            FILE_ID_INFO id;
            const bool identified = GetFileIdInfo(current.path.c_str(), &id) != FALSE;
            if (identified) {
                if (outputRoot.Matches(current.path, &id))
                    continue;
                // Insertion doubles as the test: it fails when the folder is already in the set.
                // Folders are entered when taken from the stack, not when found, so one reached by
                // two paths may wait there twice but is walked once.
                if (!walked.ids.insert({id.VolumeSerialNumber, id.FileId}).second)
                    continue;
            }
            std::string prefix = current.path;
            if (!EndsInSeparator(prefix))
                prefix += '/';
            WIN32_FIND_DATA entry;
            HANDLE find = FindFirstFile((prefix + "*.*").c_str(), &entry);
            if (find == INVALID_HANDLE_VALUE) {
                // The error code is read right here, before another system call can replace it.
                LogFailure(job, logFile, prefix.c_str(), GetLastError());
                result = false;
                if (!job->continueOnFailure)
                    break;
                continue;
            }
            // Names are collected first and processed after the listing is closed. Results that
            // land in this folder while its files are being processed are therefore not picked up
            // as sources, and only one listing is open at a time.
            std::vector<std::string> names;
            bool stopped = false;
            {
                FindCloser closer{find};
                auto take = [&] {
                    std::string name = entry.cFileName;
                    // One matching attribute bit is enough to leave an entry out, and a folder
                    // left out this way takes its whole subtree with it.
                    if (name == "." || name == ".." ||
                        (entry.dwFileAttributes & job->attributeMask))
                        return;
                    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                        // A link to a folder is never followed, so no walk loops or leaves the
                        // tree the user chose.
                        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                            return;
                        std::string sub = prefix + name;
                        // Only the text is compared here, as the entry's identity has not been
                        // looked up. The same folder under another spelling is caught when it
                        // comes off the stack.
                        if (outputRoot.Matches(sub, nullptr))
                            return;
                        // A folder at depth 256 is still walked; its subfolders would be at 257
                        // and are logged instead. The walk goes on with the remaining entries but
                        // reports failure at the end.
                        if (current.depth + 1 > JOB_WALK_DEPTH_LIMIT) {
                            LogFailure(job, logFile, sub.c_str(), ERROR_FILENAME_EXCED_RANGE);
                            result = false;
                            return;
                        }
                        // The stack hands back the last folder found first, so sibling folders are
                        // walked in reverse order of the listing.
                        stack.push_back({std::move(sub), current.depth + 1});
                    } else if (job->extensionPatterns == nullptr ||
                               job->extensionPatterns->count == 0 ||
                               MatchPatternList(job->extensionPatterns,
                                                GetFileExtension(entry.cFileName)) >= 0) {
                        names.push_back(std::move(name));
                    }
                };
                do {
                    take();
                    if (IsJobCancelled(job)) {
                        stopped = true;
                        break;
                    }
                } while (FindNextFile(find, &entry));
            }
            // A listing cut short by a cancel is dropped whole, so none of the names gathered from
            // it are processed.
            if (stopped)
                break;
            // Each walked folder mirrors to an output folder of its own, so the one made for the
            // previous folder must not be reused.
            job->newFolder = 1;
            for (const std::string& name : names) {
                if (!ProcessListedFile((prefix + name).c_str(), job, logFile)) {
                    result = false;
                    if (!job->continueOnFailure)
                        return false;
                }
                if (IsJobCancelled(job))
                    return result;
            }
        }
    } catch (const std::bad_alloc&) {
        // Ends the walk of this listed folder even with continueOnFailure; the worker can then
        // still go on to the next listed item.
        LogFailure(job, logFile, folderPath, ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return result;
}

int BatchWorkerProc(WizardJob* job) {
    auto finalReport = [job] { ReportProgress(job, JOB_PROGRESS_DONE, 0, nullptr); };
    std::string prefix;
    try {
        prefix = job->sourceFolder != nullptr ? job->sourceFolder : "";
        if (!EndsInSeparator(prefix))
            prefix += '/';
    } catch (const std::bad_alloc&) {
        // Without the prefix no source path can be formed, so the run ends before the log is
        // opened or the end function called. The final report is still made, so that a watcher is
        // not left waiting.
        job->failed = 1;
        finalReport();
        return 0;
    }
    // The run goes ahead with an invalid handle when no log is wanted or it cannot be created.
    HANDLE logFile = INVALID_HANDLE_VALUE;
    HandleGuard logGuard;
    if (job->logPath != nullptr) {
        logFile = CreateFile(job->logPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        logGuard = HandleGuard(logFile);
    }
    WalkedFolders walked;
    // The set lives on this function's stack, so the pointer is cleared again before returning.
    job->walked = &walked;
    int64_t count = 0;
    bool stop = false;
    for (int pass = 0; pass < 2 && !stop; ++pass) {
        StringList* list = pass == 0 ? job->files : job->folders;
        // Once per list is enough for the files, which share the output folder built from the
        // first of them. Folder walks set the flag again for each folder they enter.
        job->newFolder = 1;
        for (int32_t i = 0; list != nullptr && i < list->count && !stop; ++i) {
            bool done;
            try {
                std::string path = prefix + list->GetAt(i);
                done = pass == 0 ? ProcessListedFile(path.c_str(), job, logFile)
                                 : WalkSourceFolder(path.c_str(), job, logFile);
            } catch (const std::bad_alloc&) {
                LogFailure(job, logFile, list->GetAt(i), ERROR_NOT_ENOUGH_MEMORY);
                done = false;
            }
            if (!done && !job->continueOnFailure)
                stop = true;
            if (IsJobCancelled(job))
                stop = true;
            // Failed items count too, and a listed folder counts as one however many files it
            // holds, so the count follows the lists and not the files processed.
            ++count;
            ReportProgress(job, JOB_PROGRESS_COUNT, count, nullptr);
        }
    }
    // Runs after a cancel or an early stop as well, while the log is still open. The folder passed
    // is the one last built.
    if (job->endFunction != nullptr)
        job->endFunction(job->outputFolder->c_str(), job->context, logFile);
    job->walked = nullptr;
    // The log is complete before the report of the end reaches anyone who reads it.
    logGuard.Reset();
    finalReport();
    return -1;
}
