// Screen capture on an Xvfb server of the benchmark's own at 1920 x 1080 x 24, against
// ImageMagick's grab of the same pixels:
// - the whole screen (command 32886) to its BMP file, against
//   `import-im6.q16 -window root BMP3:out.bmp`;
// - the active window (32887), an xlogo of 1200 x 800, against `import-im6.q16 -window <id>`;
// - a rectangle, the last area again (32895) after one chosen with the region selector, against
//   `import-im6.q16 -window root -crop WxH+X+Y`.
// The program runs in this process and each of its captures is timed from the command to the
// written file; ImageMagick runs as a whole process. The sides take turns, each round starting
// with the other, five rounds; a figure is the best run with the range of all runs beside it,
// with the machine's one-minute load average. Every pair of files is read back and must be equal
// pixel for pixel. The frame is hidden beforehand and the capture's own hiding is off, so neither
// side waits for the screen to settle.
// Then the region selector: one mouse motion (XTEST) with the band anchored, to the frame
// repainted (band, size label and magnifier) and on the server, five runs of 20 moves across
// most of the screen; each run's mean per move and its slowest move.
// Needs Xvfb, x11-apps and imagemagick-6.q16.
#include "app/Settings.h"
#include "app/ui/ImagoroApp.h"
#include "app/ui/MainFrame.h"
#include "app/ui/RegionSelectorWnd.h"
#include "bench/BenchProgram.h"
#include "bench/BenchTiming.h"
#include "platform/framework/XConnection.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "capture_bench";
constexpr int kRuns = 5;
constexpr int kMovesPerRun = 20;
// The rectangle of the area capture: left, top, right, bottom (exclusive).
constexpr RECT kArea = {310, 205, 1510, 905};

// The server: Xvfb with the display it picks written to a pipe.
pid_t g_server = -1;

std::string StartServer() {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    g_server = ::fork();
    if (g_server == 0) {
        // The read end may be descriptor 3 itself.
        ::close(fds[0]);
        ::dup2(fds[1], 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                 "1920x1080x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd wait = {fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&wait, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// The other programs on the server, ended by their ids before it stops.
std::vector<pid_t> g_programs;

void StopServer() {
    for (pid_t program : g_programs) {
        ::kill(program, SIGTERM);
        ::waitpid(program, nullptr, 0);
    }
    g_programs.clear();
    if (g_server > 0) {
        ::kill(g_server, SIGTERM);
        ::waitpid(g_server, nullptr, 0);
        g_server = -1;
    }
}

// Starts a program on the server with its arguments, its output thrown away.
void StartProgram(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::freopen("/dev/null", "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (child > 0)
        g_programs.push_back(child);
}

[[noreturn]] void Fail(const std::string& what) {
    StopServer();
    BenchFail(kProgram, what);
}

// The output of a shell command line.
std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

void Pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (timer.elapsed() < milliseconds);
}

// Every request sent so far has been carried out by the server.
void Sync() {
    xcb_connection_t* connection = QtXConnection();
    xcb_flush(connection);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The one file in the folder, taken out of it: its new name.
std::string TakeOnlyFile(const std::string& folder, const std::string& to) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    if (files.size() != 1)
        Fail("the capture wrote " + std::to_string(files.size()) + " files");
    std::filesystem::rename(files[0], to);
    return to;
}

// Whether the two files hold the same picture; says where they differ when not.
bool SamePicture(const std::string& ours, const std::string& theirs, const char* what) {
    const QImage a = QImage(QString::fromStdString(ours)).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(QString::fromStdString(theirs)).convertToFormat(QImage::Format_RGB32);
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        std::fprintf(stderr, "%s: %s: sizes %dx%d and %dx%d\n", kProgram, what, a.width(),
                     a.height(), b.width(), b.height());
        return false;
    }
    int64_t differing = 0;
    for (int y = 0; y < a.height(); ++y)
        differing += std::memcmp(a.constScanLine(y), b.constScanLine(y), a.width() * 4) != 0;
    if (differing != 0)
        std::fprintf(stderr, "%s: %s: %jd rows differ\n", kProgram, what,
                     static_cast<intmax_t>(differing));
    return differing == 0;
}

struct Case {
    const char* name;
    UINT command;
    std::vector<std::string> peer;
};

} // namespace

int main(int argc, char** argv) {
    char home[] = "/tmp/orvx-capture-bench-XXXXXX";
    if (::mkdtemp(home) == nullptr)
        BenchFail(kProgram, "no folder");
    for (const char* name : {"TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = std::string(home) + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        ::setenv(name, folder.c_str(), 1);
    }
    const std::string folder = home;
    const std::string display = StartServer();
    if (display.empty())
        BenchFail(kProgram, "Xvfb did not start");
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    // Something to see: the root's weave, an xlogo to capture as a window, an xclock beside it.
    StartProgram({"xlogo", "-bw", "0", "-geometry", "1200x800+200+120"});
    StartProgram({"xclock", "-bw", "0", "-geometry", "300x300+1500+700"});
    std::string window;
    for (int attempt = 0; attempt < 100 && window.empty(); ++attempt) {
        window = Run("xdotool search --onlyvisible --class xlogo 2>/dev/null");
        window = window.substr(0, window.find('\n'));
        if (window.empty())
            ::usleep(100000);
    }
    if (window.empty())
        Fail("xlogo did not show (x11-apps)");

    QApplication qt(argc, argv);
    CImagoroApp app;
    if (!bench::StartProgram(app))
        Fail("the program did not start");
    auto* frame = GetMainFrame();
    if (frame == nullptr)
        Fail("no main frame");
    const std::string snaps = folder + "/snaps";
    std::filesystem::create_directories(snaps);
    std::snprintf(g_snapFolder, sizeof g_snapFolder, "%s", snaps.c_str());
    std::snprintf(g_snapFile, sizeof g_snapFile, "%s", "shot");
    CaptureSettings& settings = frame->m_prefs.capture;
    settings.shutterSound = 0;
    settings.includeCursor = 0;
    settings.hideMainWindow = 0;
    settings.delay = 0;
    settings.scrollingCapture = 0;
    frame->ShowWindow(SW_HIDE);
    if (std::system(("xdotool windowfocus --sync " + window).c_str()) != 0)
        Fail("xdotool cannot focus the xlogo");
    Pump(500);

    // The rectangle: chosen once with the selector, as a user does, then taken again by 32895.
    std::system(
        ("xdotool mousemove " + std::to_string(kArea.left) + " " + std::to_string(kArea.top))
            .c_str());
    frame->SendMessage(WM_COMMAND, ID_CAPTURE_RECTANGLE, 0);
    Pump(300);
    if (CRegionSelectorWnd::Current() == nullptr)
        Fail("the region selector did not open");
    for (const POINT corner :
         {POINT{kArea.left, kArea.top}, POINT{kArea.right - 1, kArea.bottom - 1}})
        std::system(("xdotool mousemove " + std::to_string(corner.x) + " " +
                     std::to_string(corner.y) + " click 1")
                        .c_str());
    for (int wait = 0; wait < 100 && frame->Capture().IsCaptureRunning(); ++wait)
        Pump(20);
    const RECT& last = frame->Capture().GetLastCaptureRect();
    if (last.left != kArea.left || last.top != kArea.top || last.right != kArea.right ||
        last.bottom != kArea.bottom)
        Fail("the selector chose another rectangle");
    std::filesystem::remove_all(snaps);
    std::filesystem::create_directories(snaps);
    Pump(300); // the selector's window has gone from the screen
    if (std::system(("xdotool windowfocus --sync " + window).c_str()) != 0)
        Fail("xdotool cannot focus the xlogo");
    std::system("xdotool mousemove 1919 0");

    const std::string crop = std::to_string(kArea.right - kArea.left) + "x" +
                             std::to_string(kArea.bottom - kArea.top) + "+" +
                             std::to_string(kArea.left) + "+" + std::to_string(kArea.top);
    const std::string theirs = folder + "/theirs.bmp";
    // The rectangle first: the other two commands make their own area the last one.
    const Case cases[] = {
        {"rectangle (32895)",
         ID_CAPTURE_LAST_AREA,
         {"import-im6.q16", "-window", "root", "-crop", crop, "BMP3:" + theirs}},
        {"screen (32886)",
         ID_CAPTURE_SCREEN,
         {"import-im6.q16", "-window", "root", "BMP3:" + theirs}},
        {"window (32887)",
         ID_CAPTURE_WINDOW,
         {"import-im6.q16", "-window", window, "BMP3:" + theirs}},
    };
    bool right = true;
    std::printf("capture on Xvfb 1920 x 1080 x 24; best of %d (range of all runs)\n", kRuns);
    for (const Case& c : cases) {
        bench::RunTimes ours, peer;
        const std::string ourFile = folder + "/ours.bmp";
        for (int round = 0; round < kRuns; ++round) {
            auto runOurs = [&] {
                bench::TimeInProcess(ours, [&] {
                    frame->SendMessage(WM_COMMAND, c.command, 0);
                    if (frame->Capture().IsCaptureRunning())
                        Fail(std::string(c.name) + " did not end");
                });
                TakeOnlyFile(snaps, ourFile);
            };
            auto runTheirs = [&] {
                if (!bench::TimeProcess(peer, c.peer))
                    Fail("import-im6.q16 failed (imagemagick-6.q16)");
            };
            if (round % 2 == 0)
                runOurs(), runTheirs();
            else
                runTheirs(), runOurs();
            right = SamePicture(ourFile, theirs, c.name) && right;
        }
        std::printf("%-18s ours %s wall, %s CPU; import %s wall, %s CPU; ratio %.2f wall; %s\n",
                    c.name, bench::RunTimes::Describe(ours.wall).c_str(),
                    bench::RunTimes::Describe(ours.cpu).c_str(),
                    bench::RunTimes::Describe(peer.wall).c_str(),
                    bench::RunTimes::Describe(peer.cpu).c_str(), ours.BestWall() / peer.BestWall(),
                    bench::LoadNow().c_str());
    }

    // The selector: the band anchored near the top-left corner, the pointer moved by XTEST
    // between corners far down the screen, so that each move repaints most of it.
    const POINT anchor = {60, 50};
    std::system(
        ("xdotool mousemove " + std::to_string(anchor.x) + " " + std::to_string(anchor.y)).c_str());
    frame->SendMessage(WM_COMMAND, ID_CAPTURE_RECTANGLE, 0);
    Pump(300);
    CRegionSelectorWnd* selector = CRegionSelectorWnd::Current();
    if (selector == nullptr)
        Fail("the region selector did not open");
    std::system(("xdotool mousemove " + std::to_string(anchor.x) + " " + std::to_string(anchor.y) +
                 " click 1")
                    .c_str());
    Pump(200);
    if (selector->GetPoints().size() != 1)
        Fail("the band was not anchored");
    xcb_connection_t* connection = QtXConnection();
    const xcb_window_t root = QtXRoot(connection);
    std::vector<double> means, slowest;
    int move = 0;
    for (int run = 0; run < kRuns; ++run) {
        double total = 0, worst = 0;
        for (int i = 0; i < kMovesPerRun; ++i, ++move) {
            const int x = 1700 + (move % 2) * 150 + move % 7;
            const int y = 900 + ((move / 2) % 2) * 120 + move % 5;
            const RECT before = selector->GetLabelRect();
            const auto start = std::chrono::steady_clock::now();
            xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                                static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
            xcb_flush(connection);
            // The label is placed when the band is drawn: a new place means a new frame.
            QElapsedTimer waited;
            waited.start();
            while (std::memcmp(&selector->GetLabelRect(), &before, sizeof before) == 0) {
                if (waited.elapsed() > 2000)
                    Fail("the selector did not repaint after a move");
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
            Sync();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total += seconds;
            worst = std::max(worst, seconds);
            // The frame shows the move: the label's yellow at its new place on the screen.
            const RECT label = selector->GetLabelRect();
            const QImage shown = QImage(QGuiApplication::primaryScreen()
                                            ->grabWindow(0, label.left, label.top, 1, 1)
                                            .toImage())
                                     .convertToFormat(QImage::Format_RGB32);
            if (shown.isNull() || (shown.pixel(0, 0) & 0xFFFFFF) != 0xFFFF00) {
                std::fprintf(stderr, "%s: the label is not on the screen after move %d\n", kProgram,
                             move);
                right = false;
            }
        }
        means.push_back(total / kMovesPerRun);
        slowest.push_back(worst);
    }
    std::printf("selector move (band, label, magnifier) to the frame on the server: mean per move "
                "%s, slowest move %s; %s\n",
                bench::RunTimes::Describe(means).c_str(),
                bench::RunTimes::Describe(slowest).c_str(), bench::LoadNow().c_str());
    selector->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    Pump(200);

    if (!right)
        std::fprintf(stderr, "%s: a result is not right\n", kProgram);
    frame->SendMessage(WM_CLOSE);
    app.ExitInstance();
    StopServer();
    std::filesystem::remove_all(folder);
    return right ? 0 : 1;
}
