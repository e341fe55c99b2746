// The batch job's worker over a real folder tree, with a file function that records its calls.
#include "editing/WizardJob.h"

#include "core/ui/PageMessages.h"
#include "editing/EditingHost.h"
#include "editing/ui/BatchProgressDlg.h"
#include "editing/ui/MyPropertySheet.h"
#include "resources/ResourceIds.h"

#include "core/CancelToken.h"
#include "core/ErrorMessages.h"
#include "core/StringList.h"
#include "core/UserDataPath.h"
#include "platform/framework/Wnd.h"
#include "tests/browser/ChildProcess.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace wizard_job_test {

// Records what the worker reports, in the order it reports: the status paths, the counts and
// the final report.
struct ProgressRecorder {
    std::vector<std::string> reports;
    static void Hear(void* watcher, int32_t event, int64_t count, const char* path) {
        auto* recorder = static_cast<ProgressRecorder*>(watcher);
        if (event == JOB_PROGRESS_PATH)
            recorder->reports.push_back(std::string("path ") + path);
        else
            recorder->reports.push_back((event == JOB_PROGRESS_DONE ? "done " : "count ") +
                                        std::to_string(count));
    }
};

struct Recording {
    std::string source;
    std::vector<std::string> calls; // output folder | source path, both relative
    std::string failOn;             // a source name whose call fails with 5
    std::string cancelOn;           // a source name whose call cancels the job
    WizardJob* job = nullptr;
    CancelToken* cancel = nullptr; // the job's token, for cancelOn
    int endCalls = 0;
};

std::string Relative(const std::string& path, const std::string& base) {
    return path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path;
}

uint32_t RecordFile(const char* outputFolder, const char* sourcePath, void* context,
                    HANDLE logFile) {
    auto* r = static_cast<Recording*>(context);
    std::string name = Relative(sourcePath, r->source + "/");
    r->calls.push_back(Relative(outputFolder, r->source) + "|" + name);
    if (name == r->cancelOn)
        r->cancel->Cancel();
    if (name == r->failOn) {
        WriteErrorLogLine(logFile, sourcePath, 5);
        return 5;
    }
    return 0;
}

void RecordEnd(const char*, void* context, HANDLE) {
    ++static_cast<Recording*>(context)->endCalls;
}

void Touch(const std::string& path) {
    ASSERT_TRUE(WriteWholeFile(path, "x")) << path;
}

// src: a.jpg b.png sub1/{c.jpg c.txt deep/d.jpg loop -> ..} sub2/{e.txt away -> elsewhere};
// elsewhere/x.jpg lies beside src.
struct JobTree {
    JobTree() : root(UniqueTestPath(".job")) {
        source = root + "/src";
        for (const char* folder :
             {"", "/src", "/src/sub1", "/src/sub1/deep", "/src/sub2", "/elsewhere"})
            EXPECT_EQ(::mkdir((root + folder).c_str(), 0755), 0);
        for (const char* file :
             {"/a.jpg", "/b.png", "/sub1/c.jpg", "/sub1/c.txt", "/sub1/deep/d.jpg", "/sub2/e.txt"})
            Touch(source + file);
        Touch(root + "/elsewhere/x.jpg");
        EXPECT_EQ(::symlink("..", (source + "/sub1/loop").c_str()), 0);
        EXPECT_EQ(::symlink("../../elsewhere", (source + "/sub2/away").c_str()), 0);
    }
    std::string root;
    std::string source;
};

struct JobRun {
    JobRun(const JobTree& tree, const std::string& outputRoot) : output(outputRoot) {
        files.Init(1024, 10);
        folders.Init(1024, 10);
        patterns.Init(64, 4);
        recording.source = tree.source;
        recording.job = &job;
        recording.cancel = &cancel;
        job.cancel = &cancel;
        job.sourceFolder = tree.source.c_str();
        job.files = &files;
        job.folders = &folders;
        job.outputRoot = output.c_str();
        job.outputFolder = &outputFolder;
        job.fileFunction = RecordFile;
        job.endFunction = RecordEnd;
        job.context = &recording;
        job.extensionPatterns = &patterns;
        job.continueOnFailure = 1;
        logPath = tree.root + "/error.log";
        job.logPath = logPath.c_str();
    }
    int Run(ProgressRecorder* recorder) {
        job.report = recorder != nullptr ? ProgressRecorder::Hear : nullptr;
        job.watcher = recorder;
        return BatchWorkerProc(&job);
    }
    std::string output;
    std::string outputFolder;
    std::string logPath;
    StringList files, folders, patterns;
    Recording recording;
    CancelToken cancel;
    WizardJob job;
};

class WizardJobTest : public FrameworkTest {
protected:
    ProgressRecorder m_recorder;
};

TEST(WizardJob, OutputFolderMirrorsTheSourceTree) {
    struct Case {
        const char* source;
        const char* path;
        const char* root;
        const char* expected;
    };
    const Case cases[] = {
        {"/s", "/s/a.jpg", "/o", "/o/"},
        {"/s/", "/s/x/y/a.jpg", "/o/", "/o/x/y"},
        {"/s", "/s/x/a.jpg", "/s", "/s/x"},
    };
    for (const Case& c : cases) {
        WizardJob job;
        job.sourceFolder = c.source;
        job.outputRoot = c.root;
        std::string folder;
        ASSERT_EQ(MakeOutputFolderPath(&job, c.path, &folder), 0u);
        EXPECT_EQ(folder, c.expected) << c.path;
    }
}

// Listed files first in list order, then each listed folder depth first with its own files
// before its subfolders; patterns filter only the walks; links to folders and the output root
// inside the source are not walked; one progress count per listed item; the log holds the
// failure's two lines and the run goes on after it.
TEST_F(WizardJobTest, RunsFilesThenFoldersAndMirrorsTheTree) {
    JobTree tree;
    JobRun run(tree, tree.source + "/sub1/out");
    ASSERT_EQ(::mkdir(run.output.c_str(), 0755), 0);
    Touch(run.output + "/old.jpg");
    for (const char* name : {"b.png", "a.jpg"})
        ASSERT_GE(run.files.Insert(-1, name), 0);
    for (const char* name : {"sub1", "sub2"})
        ASSERT_GE(run.folders.Insert(-1, name), 0);
    ASSERT_GE(run.patterns.Insert(-1, "*.jpg"), 0);
    run.recording.failOn = "a.jpg";

    EXPECT_EQ(run.Run(&m_recorder), -1);
    EXPECT_EQ(run.recording.calls,
              (std::vector<std::string>{"/sub1/out/|b.png", "/sub1/out/|a.jpg",
                                        "/sub1/out/sub1|sub1/c.jpg",
                                        "/sub1/out/sub1/deep|sub1/deep/d.jpg"}));
    EXPECT_EQ(run.recording.endCalls, 1);
    EXPECT_EQ(run.job.failed, 1);
    EXPECT_EQ(FileBytes(run.logPath), tree.source + "/a.jpg\n" + LoadErrorMessage(5) + "\n");
    const std::string s = tree.source + "/";
    EXPECT_EQ(m_recorder.reports,
              (std::vector<std::string>{"path " + s + "b.png", "count 1", "path " + s + "a.jpg",
                                        "count 2", "path " + s + "sub1/c.jpg",
                                        "path " + s + "sub1/deep/d.jpg", "count 3", "count 4",
                                        "done 0"}));
    // Only folders that received a file were made.
    EXPECT_EQ(RunToolChecked({"find", run.output, "-mindepth", "1", "-type", "d"}),
              run.output + "/sub1\n" + run.output + "/sub1/deep\n");
}

std::vector<std::string> SourcesOf(const std::vector<std::string>& calls) {
    std::vector<std::string> sources;
    for (const std::string& call : calls)
        sources.push_back(call.substr(call.find('|') + 1));
    return sources;
}

// An output root inside a walked folder is never walked, however the tool spells it.
TEST_F(WizardJobTest, OutputRootInsideTheSourceIsSkippedInAnySpelling) {
    JobTree tree;
    const std::string out = tree.source + "/sub1/out";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    Touch(out + "/old.jpg");
    ASSERT_EQ(::symlink(out.c_str(), (tree.root + "/outlink").c_str()), 0);
    for (const std::string& spelling :
         {out + "/", tree.source + "/sub2/../sub1/out", tree.root + "/outlink"}) {
        JobRun run(tree, spelling);
        ASSERT_GE(run.folders.Insert(-1, "sub1"), 0);
        ASSERT_GE(run.patterns.Insert(-1, "*.jpg"), 0);
        EXPECT_EQ(run.Run(nullptr), -1);
        EXPECT_EQ(SourcesOf(run.recording.calls),
                  (std::vector<std::string>{"sub1/c.jpg", "sub1/deep/d.jpg"}))
            << spelling;
    }
}

struct ChildResult {
    int status = -1;
    std::vector<std::string> calls;
};

// Runs the worker in a child process set up as asked (prepare runs there first); the child's
// status is the job's failed flag, its calls come back through a file.
ChildResult RunJobInChild(JobRun& run, int settings, const std::function<int()>& prepare) {
    const std::string callsPath = run.logPath + ".calls";
    ChildResult result;
    result.status = RunInChild(settings, [&] {
        if (int failure = prepare(); failure != 0)
            return failure;
        run.job.report = nullptr;
        (void)BatchWorkerProc(&run.job); // the log and the recorded calls are what is checked
        std::string bytes;
        // NUL-separated: the names may hold line feeds.
        for (const std::string& call : run.recording.calls)
            bytes += call + '\0';
        return WriteWholeFile(callsPath, bytes) ? run.job.failed : 100;
    });
    std::string bytes = FileBytes(callsPath);
    for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1)
        result.calls.push_back(bytes.substr(start, end - start));
    return result;
}

// A bind mount of the source inside one of its folders brings the walk back to folders it has
// done: each folder gives its files once in a run, and the walk ends without reaching the
// depth limit.
TEST_F(WizardJobTest, FolderReachedTwiceIsWalkedOnce) {
    JobTree tree;
    const std::string mountPoint = tree.source + "/sub2/mnt";
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
    JobRun run(tree, tree.root + "/out");
    for (const char* name : {"sub1", "sub2"})
        ASSERT_GE(run.folders.Insert(-1, name), 0);
    ASSERT_GE(run.patterns.Insert(-1, "*.jpg"), 0);
    ChildResult child = RunJobInChild(run, CHILD_OWN_MOUNTS, [&] {
        return ::mount(tree.source.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0
                   ? 0
                   : 101;
    });
    EXPECT_EQ(child.status, 0) << "101: no bind mount";
    EXPECT_EQ(SourcesOf(child.calls),
              (std::vector<std::string>{"sub1/c.jpg", "sub1/deep/d.jpg", "sub2/mnt/a.jpg"}));
    EXPECT_EQ(FileBytes(run.logPath), "");
}

// Bad input in a source tree: a folder the process may not read is one log entry and the run
// goes on; names holding a line feed or bytes that are no UTF-8 reach the file function whole.
TEST_F(WizardJobTest, UnreadableFolderAndOddNames) {
    JobTree tree;
    const std::vector<std::string> odd = {"new\nline.jpg", "bad\xff.jpg"};
    for (const std::string& name : odd)
        Touch(tree.source + "/sub2/" + name);
    const std::string deep = tree.source + "/sub1/deep";
    ASSERT_EQ(::chmod(deep.c_str(), 0), 0);
    JobRun run(tree, tree.root + "/out");
    for (const char* name : {"sub1", "sub2"})
        ASSERT_GE(run.folders.Insert(-1, name), 0);
    ASSERT_GE(run.patterns.Insert(-1, "*.jpg"), 0);
    ChildResult child = RunJobInChild(run, CHILD_NO_READ_PRIVILEGE, [] { return 0; });
    ASSERT_EQ(::chmod(deep.c_str(), 0755), 0);
    EXPECT_EQ(child.status, 1) << "the failed flag";
    std::vector<std::string> sources = SourcesOf(child.calls);
    std::sort(sources.begin() + 1, sources.end());
    EXPECT_EQ(sources,
              (std::vector<std::string>{"sub1/c.jpg", "sub2/bad\xff.jpg", "sub2/new\nline.jpg"}));
    EXPECT_EQ(FileBytes(run.logPath), deep + "/\n" + LoadErrorMessage(5) + "\n");
}

// A cancel during an item lets that item finish, skips the rest and still runs the end
// function and the final report. A second run replaces the log of the first.
TEST_F(WizardJobTest, CancelAndARunAfterAnother) {
    struct Case {
        const char* cancelOn;
        std::vector<std::string> calls;
        std::vector<std::string> counts;
    };
    const Case cases[] = {
        {"sub1/c.jpg", {"/|a.jpg", "/sub1|sub1/c.jpg"}, {"count 1", "count 2", "done 0"}},
        {"a.jpg", {"/|a.jpg"}, {"count 1", "done 0"}},
        {"sub2/e.txt",
         {"/|a.jpg", "/sub1|sub1/c.jpg", "/sub1/deep|sub1/deep/d.jpg", "/sub2|sub2/e.txt"},
         {"count 1", "count 2", "count 3", "done 0"}},
    };
    JobTree tree;
    for (const Case& c : cases) {
        JobRun run(tree, tree.source);
        ASSERT_GE(run.files.Insert(-1, "a.jpg"), 0);
        for (const char* name : {"sub1", "sub2"})
            ASSERT_GE(run.folders.Insert(-1, name), 0);
        ASSERT_GE(run.patterns.Insert(-1, "*.jpg"), 0);
        ASSERT_GE(run.patterns.Insert(-1, "*.txt"), 0);
        ASSERT_TRUE(WriteWholeFile(run.logPath, "an earlier run\n\n"));
        run.recording.cancelOn = c.cancelOn;
        m_recorder.reports.clear();
        EXPECT_EQ(run.Run(&m_recorder), -1);
        std::vector<std::string> calls = run.recording.calls;
        // c.txt comes before or after c.jpg as the folder lists them: drop it from the check.
        std::erase(calls, "/sub1|sub1/c.txt");
        EXPECT_EQ(calls, c.calls) << c.cancelOn;
        EXPECT_EQ(run.recording.endCalls, 1) << c.cancelOn;
        std::vector<std::string> counts;
        for (const std::string& report : m_recorder.reports)
            if (report.rfind("path ", 0) != 0)
                counts.push_back(report);
        EXPECT_EQ(counts, c.counts) << c.cancelOn;
        EXPECT_EQ(FileBytes(run.logPath), "") << c.cancelOn;
    }
}

const ResDialogItem kPageItems[] = {
    {"Edit", "", 61, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, 5, 80, 12},
};
const ResDialogTemplate kPageTemplate = {
    9610, WS_POPUP | WS_CAPTION, 0, 0, 0, 150, 60, "Files", kPageItems, 1};

class CValidityPage : public CPropertyPage {
    DECLARE_MESSAGE_MAP()
public:
    CValidityPage() : CPropertyPage(kPageTemplate.id) { m_lpDialogTemplate = &kPageTemplate; }
    BOOL OnKillActive() override { return allowLeave; }
    LRESULT OnQueryValid(WPARAM, LPARAM) { return valid ? 1 : 0; }
    BOOL allowLeave = TRUE;
    bool valid = true;
};

BEGIN_MESSAGE_MAP(CValidityPage, CPropertyPage)
ON_MESSAGE(UM_QUERY_PAGE_VALID, OnQueryValid)
END_MESSAGE_MAP()

// A tool over the job tree: one listed file that fails when asked to.
class CJobSheet : public CMyPropertySheet {
public:
    explicit CJobSheet(const JobTree& tree) : CMyPropertySheet("Tool"), m_tree(tree) {
        AddPage(&first);
        AddPage(&second);
    }
    bool CollectJob(WizardJob* job) override {
        ++collected;
        recording.source = m_tree.source;
        recording.job = job;
        recording.calls.clear();
        job->sourceFolder = m_tree.source.c_str();
        job->outputRoot = m_tree.source.c_str();
        job->fileFunction = RecordFile;
        job->context = &recording;
        return job->files->Insert(-1, "a.jpg") >= 0;
    }
    void EndJob(WizardJob*) override { ++ended; }
    CValidityPage first, second;
    Recording recording;
    int collected = 0;
    int ended = 0;

private:
    const JobTree& m_tree;
};

std::vector<std::string> g_offeredLogs;

// Apply runs the job and keeps the sheet; the log is offered only after a run with a failure,
// and each run's log replaces the last; a page that refuses to be left stops the click; OK runs
// and closes. OK and Apply follow the pages' validity.
TEST_F(WizardJobTest, SheetRunsJobsOnApplyAndOk) {
    JobTree tree;
    CJobSheet sheet(tree);
    g_offeredLogs.clear();
    GetEditingHostCalls().showBatchLog = [](const char* path, CWnd*) {
        g_offeredLogs.push_back(FileBytes(path));
    };
    auto expectRun = [] { Script().ExpectDialog(IDD_BATCH_PROGRESS, [](ModalRun&) {}); };
    Script().ExpectDialog(kPageTemplate.id, [&](ModalRun& run) {
        HWND ok = GetDlgItem(run.handle, IDOK);
        HWND apply = GetDlgItem(run.handle, ID_APPLY_NOW);
        SendMessage(run.handle, UM_PAGE_VALIDITY_CHANGED, 1,
                    reinterpret_cast<LPARAM>(&sheet.first));
        EXPECT_TRUE(IsWindowEnabled(ok));
        EXPECT_TRUE(IsWindowEnabled(apply));
        SendMessage(run.handle, UM_PAGE_VALIDITY_CHANGED, 0,
                    reinterpret_cast<LPARAM>(&sheet.first));
        EXPECT_FALSE(IsWindowEnabled(ok));
        EXPECT_FALSE(IsWindowEnabled(apply));
        // The second page has no window yet, so it is not asked.
        sheet.second.valid = false;
        SendMessage(run.handle, UM_PAGE_VALIDITY_CHANGED, 1,
                    reinterpret_cast<LPARAM>(&sheet.first));
        EXPECT_TRUE(IsWindowEnabled(apply));
        ASSERT_TRUE(sheet.SetActivePage(1));
        SendMessage(run.handle, UM_PAGE_VALIDITY_CHANGED, 1,
                    reinterpret_cast<LPARAM>(&sheet.first));
        EXPECT_FALSE(IsWindowEnabled(apply));
        sheet.second.valid = true;
        SendMessage(run.handle, UM_PAGE_VALIDITY_CHANGED, 1,
                    reinterpret_cast<LPARAM>(&sheet.second));
        EXPECT_TRUE(IsWindowEnabled(apply));

        sheet.recording.failOn = "a.jpg";
        expectRun();
        ClickButton(run.handle, ID_APPLY_NOW);
        sheet.recording.failOn.clear();
        expectRun();
        ClickButton(run.handle, ID_APPLY_NOW);
        EXPECT_TRUE(IsWindow(run.handle));
        char logPath[4096];
        ASSERT_EQ(GetUserDataPath(logPath, sizeof logPath, "Tessaro/Orvalix", "error.log"), 0u);
        EXPECT_EQ(FileBytes(logPath), "") << "the second run's log replaced the first's";
        EXPECT_EQ(sheet.collected, 2);
        EXPECT_EQ(sheet.ended, 2);
        sheet.second.allowLeave = FALSE;
        ClickButton(run.handle, IDOK);
        EXPECT_EQ(sheet.collected, 2) << "the page refused to be left";
        EXPECT_TRUE(IsWindow(run.handle));
        sheet.second.allowLeave = TRUE;
        expectRun();
        ClickButton(run.handle, IDOK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(sheet.collected, 3);
    EXPECT_EQ(sheet.ended, 3);
    EXPECT_EQ(sheet.recording.calls, (std::vector<std::string>{"/|a.jpg"}));
    EXPECT_EQ(g_offeredLogs,
              (std::vector<std::string>{tree.source + "/a.jpg\n" + LoadErrorMessage(5) + "\n"}));
    GetEditingHostCalls().showBatchLog = nullptr;
}

// Cancel in the progress dialog cancels the worker's task, whose token is the job's: the item
// under way hears it, the next is not started, and the dialog stays until the worker's final
// report.
TEST_F(WizardJobTest, ProgressDialogCancelWaitsForTheWorker) {
    JobTree tree;
    JobRun run(tree, tree.source);
    for (const char* name : {"a.jpg", "b.png"})
        ASSERT_GE(run.files.Insert(-1, name), 0);
    static std::atomic<bool> inFirstItem;
    inFirstItem = false;
    run.job.fileFunction = [](const char* outputFolder, const char* sourcePath, void* context,
                              HANDLE logFile) -> uint32_t {
        auto* r = static_cast<Recording*>(context);
        inFirstItem = true;
        for (int i = 0; i < 5000 && !IsJobCancelled(r->job); ++i)
            ::usleep(1000);
        return RecordFile(outputFolder, sourcePath, context, logFile);
    };
    CTask worker;
    run.job.cancel = &worker.Token();
    CBatchProgressDlg dialog(&run.job, &worker, 2);
    Script().ExpectDialog(IDD_BATCH_PROGRESS, [&](ModalRun& modal) {
        for (int i = 0; i < 500 && !inFirstItem; ++i)
            PumpFor(2);
        ASSERT_TRUE(inFirstItem);
        EXPECT_EQ(WindowText(GetDlgItem(modal.handle, IDC_FILE_PROGRESS_NAME)),
                  tree.source + "/a.jpg");
        ClickButton(modal.handle, IDCANCEL);
        EXPECT_TRUE(IsWindow(modal.handle)) << "open until the worker's final report";
    });
    EXPECT_EQ(dialog.DoModal(), -1);
    worker.Wait();
    EXPECT_TRUE(dialog.WorkerStarted());
    EXPECT_EQ(run.recording.calls, (std::vector<std::string>{"/|a.jpg"}));
}

// The progress dialog shows the worker's reports: the file under way in its status text, the
// listed items done on its bar, and it ends with the run.
TEST_F(WizardJobTest, ProgressDialogShowsTheRunsReports) {
    JobTree tree;
    JobRun run(tree, tree.source);
    for (const char* name : {"a.jpg", "b.png", "sub1/c.jpg", "sub2/e.txt"})
        ASSERT_GE(run.files.Insert(-1, name), 0);
    static std::atomic<bool> released;
    released = false;
    run.job.fileFunction = [](const char* outputFolder, const char* sourcePath, void* context,
                              HANDLE logFile) -> uint32_t {
        for (int i = 0; i < 5000 && !released && std::string(sourcePath).ends_with("c.jpg"); ++i)
            ::usleep(1000);
        return RecordFile(outputFolder, sourcePath, context, logFile);
    };
    CTask worker;
    run.job.cancel = &worker.Token();
    CBatchProgressDlg dialog(&run.job, &worker, 4);
    Script().ExpectDialog(IDD_BATCH_PROGRESS, [&](ModalRun& modal) {
        HWND name = GetDlgItem(modal.handle, IDC_FILE_PROGRESS_NAME);
        for (int i = 0; i < 500 && WindowText(name) != tree.source + "/sub1/c.jpg"; ++i)
            PumpFor(2);
        EXPECT_EQ(WindowText(name), tree.source + "/sub1/c.jpg");
        PumpFor(20);
        EXPECT_EQ(SendMessage(GetDlgItem(modal.handle, IDC_FILE_PROGRESS_BAR), PBM_GETPOS, 0, 0),
                  50)
            << "two of four items done";
        released = true;
    });
    EXPECT_EQ(dialog.DoModal(), -1);
    worker.Wait();
    EXPECT_EQ(run.recording.calls.size(), 4u);
}

} // namespace wizard_job_test
} // namespace
