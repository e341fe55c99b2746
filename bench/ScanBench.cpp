// A scan of SANE's test backend at its largest colour page (200 x 200 mm at 300 dpi, the colour
// pattern) by the program's way, against scanimage writing the same page as a PNM file: both in
// one run, five rounds taking turns, best of five with the spread. The program's road is timed
// in its three parts, as the user meets them:
//   open   File > Acquire up to the source's dialog: the helper process started on libsane,
//          the manager opened, the source opened. The user waits for it before the dialog
//          shows, never after pressing Scan.
//   scan   Scan pressed up to the page saved: the source enabled without its dialog (as the
//          dialog's Scan enables the transfer), the page read by native transfer into a packed
//          DIB and written as the scan folder's new BMP file (UniqueDateFileName, then the BMP
//          writer that never replaces a file and syncs the file to the disk). This is what the
//          user waits for after Scan; its save is also shown alone, beside the disk's floor:
//          the same bytes written once to a new file and synced, without and with a sync of
//          the folder.
//   close  the source and the manager closed and the helper ended, when the dialog is closed.
// The peer is scanimage as a whole process (its own start, libsane's and the device's, the
// page, a PNM file without a sync). The pixels of both files are compared through ImageMagick
// after the rounds. CPU times count the helper's too (it is reaped at the close).
//
// scan_bench [folder]   works in the folder (default: $TMPDIR, else /tmp)
#include "core/DibFile.h"
#include "core/PathHelpers.h"
#include "platform/framework/MessagePump.h"
#include "platform/framework/WinApp.h"
#include "platform/sane/SourceManager.h"

#include "BenchTiming.h"
#include "BenchWindow.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "scan_bench: %s\n", what.c_str());
    std::exit(1);
}

struct Scan {
    DSMENTRYPROC entry = nullptr;
    TW_IDENTITY application = {};
    TW_IDENTITY source = {};
    std::string folder;
    std::string written;
    double saveSeconds = 0;
    bool done = false;
    bool failed = false;
};

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// This process's CPU time and that of its reaped children (the helper, once closed).
double CpuWithHelpers() {
    rusage self = {}, children = {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
           seconds(children.ru_stime);
}

struct Phases {
    bench::RunTimes open, scan, save, close, whole;
};

Scan g_scan;

TW_UINT16 Call(pTW_IDENTITY destination, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
               TW_MEMREF data) {
    return g_scan.entry(&g_scan.application, destination, group, type, message, data);
}

// The parent's procedure does what the program's message filter and scan handler do.
LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_SCAN_SOURCE_EVENT || g_scan.done)
        return DefWindowProc(window, message, wParam, lParam);
    MSG posted = {window, message, wParam, lParam, 0, {0, 0}};
    TW_EVENT event = {&posted, 0};
    if (Call(&g_scan.source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT ||
        event.TWMessage != MSG_XFERREADY)
        return 0;
    TW_HANDLE dib = nullptr;
    const TW_UINT16 got = Call(&g_scan.source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    TW_PENDINGXFERS pending = {};
    (void)Call(&g_scan.source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    g_scan.failed = got != TWRC_XFERDONE;
    if (!g_scan.failed) {
        std::string path;
        const double start = Now();
        g_scan.failed = UniqueDateFileName(path, g_scan.folder.c_str(), "scan", "bmp") != 0 ||
                        SaveDibAsBmpFile(dib, path.c_str(), BmpTarget::KeepExisting) != 0;
        g_scan.saveSeconds = Now() - start;
        g_scan.written = path;
    }
    if (dib != nullptr)
        GlobalFree(dib);
    g_scan.done = true;
    return 0;
}

void ScanOnce(HWND parent, Phases& phases) {
    const double cpuStart = CpuWithHelpers();
    const double start = Now();
    void* library = LoadSourceManagerLibrary();
    g_scan.entry = GetSourceManagerEntry(library);
    if (g_scan.entry == nullptr)
        Fail("libsane.so.1 cannot be loaded");
    g_scan.done = g_scan.failed = false;
    g_scan.source = {};
    std::snprintf(g_scan.source.ProductName, sizeof g_scan.source.ProductName, "test:0");
    TW_USERINTERFACE ui = {0, 0, parent};
    if (Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS ||
        Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_scan.source) != TWRC_SUCCESS)
        Fail("the test backend's source does not open");
    const double opened = Now();
    if (Call(&g_scan.source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS)
        Fail("the test backend's source cannot be enabled");
    while (!g_scan.done)
        AfxPumpWaitingMessages();
    if (g_scan.failed)
        Fail("the page was not scanned and saved");
    const double scanned = Now();
    ui.ShowUI = 0xFF;
    (void)Call(&g_scan.source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    (void)Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_scan.source);
    (void)Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    FreeSourceManagerLibrary(library);
    const double closed = Now();
    phases.open.wall.push_back(opened - start);
    phases.scan.wall.push_back(scanned - opened);
    phases.save.wall.push_back(g_scan.saveSeconds);
    phases.close.wall.push_back(closed - scanned);
    phases.whole.wall.push_back(closed - start);
    phases.whole.cpu.push_back(CpuWithHelpers() - cpuStart);
}

// The disk's floor for the save: the saved file's bytes written with one write to a new file
// in the same folder and synced, then renamed to a free name; with the folder synced too when
// asked, which a renamed file needs to keep its name through a crash.
double WriteOnceAndSync(const std::string& bytes, const fs::path& folder, bool syncFolder) {
    const std::string temporary = (folder / ".floor.tmp").string();
    const std::string target = (folder / "floor.bmp").string();
    const double start = Now();
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0 || write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fsync(file) != 0 || close(file) != 0 || rename(temporary.c_str(), target.c_str()) != 0)
        Fail("the floor's file could not be written");
    if (syncFolder) {
        const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0 || fsync(directory) != 0 || close(directory) != 0)
            Fail("the floor's folder could not be synced");
    }
    const double seconds = Now() - start;
    fs::remove(target);
    return seconds;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Rgb(const std::string& path) {
    const std::string out = path + ".rgb";
    const std::string command = "convert-im6.q16 '" + path + "' -depth 8 'rgb:" + out + "'";
    if (std::system(command.c_str()) != 0)
        Fail("ImageMagick could not read " + path);
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base =
        fs::path(argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp")) / "scan_bench";
    fs::remove_all(base);
    fs::create_directories(base / "sane");
    fs::create_directories(base / "scans");
    {
        std::ofstream(base / "sane" / "dll.conf") << "test\n";
        // The page the peer's options ask for, as the test backend's defaults.
        std::ofstream(base / "sane" / "test.conf")
            << "number_of_devices 2\nmode Color\ndepth 8\nresolution_min 1.0\n"
               "resolution_max 1200.0\nresolution_quant 1.0\nresolution 300.0\n"
               "test-picture \"Color pattern\"\ngeometry_min 0.0\ngeometry_max 200.0\n"
               "geometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 200.0\nbr_y 200.0\n";
    }
    setenv("SANE_CONFIG_DIR", ((base / "sane").string() + ":").c_str(), 1);
    g_scan.folder = (base / "scans").string();

    bench::StartWindowApplication("scan_bench");
    WNDCLASS windowClass = {};
    windowClass.lpfnWndProc = ParentProc;
    windowClass.lpszClassName = "OrvxScanBench";
    RegisterClass(&windowClass);
    HWND parent = CreateWindowEx(0, "OrvxScanBench", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    if (parent == nullptr)
        Fail("no window");

    const std::string peerFile = (base / "peer.pnm").string();
    const std::vector<std::string> peer = {
        "scanimage", "-d",  "test:0", "--mode", "Color",          "--resolution",  "300",
        "-x",        "200", "-y",     "200",    "--test-picture", "Color pattern", "--format=pnm"};
    Phases ours;
    bench::RunTimes theirs, floor, floorWithFolder;
    for (int round = 0; round < kRuns; ++round) {
        // Each round leaves one file behind, so that the names stay the first of their second.
        for (const auto& entry : fs::directory_iterator(base / "scans"))
            fs::remove(entry.path());
        ScanOnce(parent, ours);
        const std::string saved = FileBytes(g_scan.written);
        floor.wall.push_back(WriteOnceAndSync(saved, base / "scans", false));
        floorWithFolder.wall.push_back(WriteOnceAndSync(saved, base / "scans", true));
        bench::ProcessOptions options;
        options.output = peerFile;
        if (!bench::TimeProcess(theirs, peer, options))
            Fail("scanimage failed");
    }
    const std::string oursRgb = Rgb(g_scan.written), theirsRgb = Rgb(peerFile);
    if (oursRgb.empty() || oursRgb != theirsRgb)
        Fail("the two scans' pixels differ");
    using bench::RunTimes;
    std::printf("scan of test:0, colour, 300 dpi, 200 x 200 mm (%zu bytes of pixels), %s\n",
                oursRgb.size(), bench::LoadNow().c_str());
    std::printf("  ours, Scan to the saved BMP          wall %s\n",
                RunTimes::Describe(ours.scan.wall).c_str());
    std::printf("    of which the save (with its sync)  wall %s\n",
                RunTimes::Describe(ours.save.wall).c_str());
    std::printf("    floor: one write, sync, rename     wall %s\n",
                RunTimes::Describe(floor.wall).c_str());
    std::printf("    floor and the folder's sync        wall %s\n",
                RunTimes::Describe(floorWithFolder.wall).c_str());
    std::printf("  ours, open before the dialog         wall %s\n",
                RunTimes::Describe(ours.open.wall).c_str());
    std::printf("  ours, close after the dialog         wall %s\n",
                RunTimes::Describe(ours.close.wall).c_str());
    std::printf("  ours, open + scan + close            wall %s  cpu %s\n",
                RunTimes::Describe(ours.whole.wall).c_str(),
                RunTimes::Describe(ours.whole.cpu).c_str());
    std::printf("  scanimage (PNM to a file, no sync)   wall %s  cpu %s\n",
                RunTimes::Describe(theirs.wall).c_str(), RunTimes::Describe(theirs.cpu).c_str());
    std::printf("  ratio Scan to saved / scanimage      wall %.2f\n",
                ours.scan.BestWall() / theirs.BestWall());
    std::printf("  ratio open + scan + close / scanimage wall %.2f  cpu %.2f\n",
                ours.whole.BestWall() / theirs.BestWall(), ours.whole.BestCpu() / theirs.BestCpu());
    DestroyWindow(parent);
    fs::remove_all(base);
    return 0;
}
