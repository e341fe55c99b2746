// The batch job's worker over a real folder tree, with a file function that records its calls.
#include "editing/ui/WizardJob.h"

#include "app/ErrorMessages.h"
#include "core/StringList.h"
#include "platform/framework/Wnd.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Records what the worker reports: counts, the status paths and the final report.
class CProgressRecorder : public CWnd {
public:
    std::vector<std::string> reports;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == UM_JOB_PROGRESS) {
            if (wParam == JOB_PROGRESS_PATH)
                reports.push_back(std::string("path ") + reinterpret_cast<const char*>(lParam));
            else
                reports.push_back((wParam == JOB_PROGRESS_DONE ? "done " : "count ") +
                                  std::to_string(lParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

struct Recording {
    std::string source;
    std::vector<std::string> calls; // output folder | source path, both relative
    std::string failOn;             // a source name whose call fails with 5
    std::string cancelOn;           // a source name whose call cancels the job
    WizardJob* job = nullptr;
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
        CancelJob(r->job);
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

// src: a.jpg b.png sub1/{c.jpg c.txt deep/d.jpg loop -> ..} sub2/e.txt; out lies inside src.
struct JobTree {
    JobTree() : root(UniqueTestPath(".job")) {
        source = root + "/src";
        for (const char* folder : {"", "/src", "/src/sub1", "/src/sub1/deep", "/src/sub2"})
            EXPECT_EQ(::mkdir((root + folder).c_str(), 0755), 0);
        for (const char* file :
             {"/a.jpg", "/b.png", "/sub1/c.jpg", "/sub1/c.txt", "/sub1/deep/d.jpg", "/sub2/e.txt"})
            Touch(source + file);
        EXPECT_EQ(::symlink("..", (source + "/sub1/loop").c_str()), 0);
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
    int Run(CProgressRecorder* window) {
        job.progressWindow = window != nullptr ? window->m_hWnd : nullptr;
        int result = BatchWorkerProc(&job);
        PumpFor(20);
        return result;
    }
    std::string output;
    std::string outputFolder;
    std::string logPath;
    StringList files, folders, patterns;
    Recording recording;
    WizardJob job;
};

class WizardJobTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_TRUE(m_window.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    }
    void TearDown() override {
        m_window.DestroyWindow();
        FrameworkTest::TearDown();
    }
    CProgressRecorder m_window;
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

    EXPECT_EQ(run.Run(&m_window), -1);
    EXPECT_EQ(run.recording.calls,
              (std::vector<std::string>{"/sub1/out/|b.png", "/sub1/out/|a.jpg",
                                        "/sub1/out/sub1|sub1/c.jpg",
                                        "/sub1/out/sub1/deep|sub1/deep/d.jpg"}));
    EXPECT_EQ(run.recording.endCalls, 1);
    EXPECT_EQ(run.job.failed, 1);
    EXPECT_EQ(FileBytes(run.logPath), tree.source + "/a.jpg\n" + LoadErrorMessage(5) + "\n");
    const std::string s = tree.source + "/";
    EXPECT_EQ(m_window.reports,
              (std::vector<std::string>{"path " + s + "b.png", "path " + s + "a.jpg",
                                        "path " + s + "sub1/c.jpg", "path " + s + "sub1/deep/d.jpg",
                                        "count 1", "count 2", "count 3", "count 4", "done 0"}));
    // Only folders that received a file were made.
    EXPECT_EQ(RunToolChecked({"find", run.output, "-mindepth", "1", "-type", "d"}),
              run.output + "/sub1\n" + run.output + "/sub1/deep\n");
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
        m_window.reports.clear();
        EXPECT_EQ(run.Run(&m_window), -1);
        std::vector<std::string> calls = run.recording.calls;
        // c.txt comes before or after c.jpg as the folder lists them: drop it from the check.
        std::erase(calls, "/sub1|sub1/c.txt");
        EXPECT_EQ(calls, c.calls) << c.cancelOn;
        EXPECT_EQ(run.recording.endCalls, 1) << c.cancelOn;
        std::vector<std::string> counts;
        for (const std::string& report : m_window.reports)
            if (report.rfind("path ", 0) != 0)
                counts.push_back(report);
        EXPECT_EQ(counts, c.counts) << c.cancelOn;
        EXPECT_EQ(FileBytes(run.logPath), "") << c.cancelOn;
    }
}

} // namespace
