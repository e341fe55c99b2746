// The properties pane's folder count against du -sb, in one run, sides in turns from a warm
// cache, best of five with the spread: the file page shown the search benchmarks' tree of
// 200,000 files in 2,000 folders, timed from ShowItem to its last count, against du -sb over the
// same tree. Both answers are checked against find's count and sum of the regular files (du also
// counts the folders' own sizes, so its total is checked as find's sum plus the folders').
//
// properties_pane_bench [folder]
#include "BenchFolder.h"
#include "BenchPicture.h"
#include "BenchTiming.h"

#include "app/ui/ImagoroApp.h"
#include "app/ui/MainFrame.h"
#include "app/ui/PropertiesPane.h"
#include "core/Formatting.h"
#include "metadata/ui/FilePropertyDlg.h"
#include "resources/ResourceIds.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kProgram = "properties_pane_bench";
constexpr int kRuns = 5;

[[noreturn]] void Fail(const std::string& what) {
    BenchFail(kProgram, what);
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        Fail("cannot run " + command);
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    if (::pclose(pipe) != 0)
        Fail(command + " failed");
    return out;
}

std::string ShownText(CFilePropertyDlg& page) {
    std::string text;
    page.GetDlgItem(IDC_FILE_PROP_SIZE)->GetWindowText(text);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const char* tmp = std::getenv("TMPDIR");
    const std::string root =
        argc > 1 ? argv[1] : std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-search-names";
    bench::MakeSearchNameTree(root, kProgram);
    bench::MakeBenchUser("orvx-properties-bench");

    // The oracle: find's regular files, and the folders' own sizes that du adds.
    unsigned long long files = 0, bytes = 0, folderBytes = 0;
    {
        // awk's %d stops at 2^31 - 1 in Debian's mawk; %.0f carries its doubles' 53 bits.
        std::istringstream found(Output("find '" + root +
                                        "' -type f -printf '%s\\n' | awk '{n++; s+=$1} END "
                                        "{printf \"%.0f %.0f\", n, s}'"));
        found >> files >> bytes;
        std::istringstream folders(Output("find '" + root +
                                          "' -type d -printf '%s\\n' | awk '{s+=$1} END "
                                          "{printf \"%.0f\", s}'"));
        folders >> folderBytes;
    }
    char size[64];
    FormatByteSize(size, bytes);
    const std::string expected = std::to_string(files) + " files, " + size;
    std::printf("tree %s: %llu files, %llu bytes in them, %llu in its folders\n", root.c_str(),
                files, bytes, folderBytes);

    QApplication qt(argc, argv);
    CImagoroApp app;
    char name[] = "orvalix";
    char* arguments[] = {name, nullptr};
    app.m_argc = 1;
    app.m_argv = arguments;
    if (!app.InitInstance())
        Fail("the program did not start");
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    CFilePropertyDlg& page = frame->GetPropertiesPane()->FilePage();
    FileListItem* item = CreateFileItemForPath(root.c_str());
    if (item == nullptr)
        Fail("no item for " + root);

    bench::RunTimes ours, du;
    const std::string duOutput = std::string(tmp != nullptr ? tmp : "/tmp") + "/orvx-du.txt";
    // A first pass of each side warms the cache; it is not counted.
    for (int run = -1; run < kRuns; ++run) {
        bench::RunTimes* ourSamples = run < 0 ? nullptr : &ours;
        bench::RunTimes warm;
        bench::TimeInProcess(ourSamples != nullptr ? *ourSamples : warm, [&] {
            page.ShowItem(item);
            while (page.IsCounting())
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            QApplication::processEvents();
        });
        if (ShownText(page) != expected)
            Fail("the page shows \"" + ShownText(page) + "\", find says \"" + expected + "\"");
        page.ShowItem(nullptr);
        bench::ProcessOptions options;
        options.output = duOutput;
        if (!bench::TimeProcess(run < 0 ? warm : du, {"du", "-sb", root}, options))
            Fail("du failed");
        std::ifstream answer(duOutput);
        unsigned long long total = 0;
        answer >> total;
        if (total != bytes + folderBytes)
            Fail("du says " + std::to_string(total) + ", find " +
                 std::to_string(bytes + folderBytes));
    }
    std::free(item);
    std::printf("folder count to its last report: %s wall, %s CPU\n",
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(ours.cpu).c_str());
    std::printf("du -sb:                          %s wall, %s CPU\n",
                bench::RunTimes::Describe(du.wall).c_str(),
                bench::RunTimes::Describe(du.cpu).c_str());
    std::printf("ratio (du / ours, best wall): %.2f\n", du.BestWall() / ours.BestWall());
    frame->DestroyWindow();
    app.ExitInstance();
    return 0;
}
