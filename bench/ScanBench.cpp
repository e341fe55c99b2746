// A scan of SANE's test backend at its largest colour page (200 x 200 mm at 300 dpi, the colour
// pattern) by the program's way, against scanimage writing the same page as a PNM file: both in
// one run, five rounds taking turns, best of five with the spread. Ours is the whole road of an
// acquire without its dialogs: the source manager loaded and opened, the source opened and
// enabled, the page read by native transfer into a packed DIB and written as the scan folder's
// new BMP file (UniqueDateFileName, then the BMP writer that never replaces a file), everything
// closed again. The peer is scanimage as a process. The pixels of both files are compared
// through ImageMagick after the rounds.
//
// scan_bench [folder]   works in the folder (default: $TMPDIR, else /tmp)
#include "core/DibFile.h"
#include "core/PathHelpers.h"
#include "platform/framework/MessagePump.h"
#include "platform/framework/WinApp.h"
#include "platform/sane/SourceManager.h"

#include "BenchTiming.h"
#include "BenchWindow.h"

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
    bool done = false;
    bool failed = false;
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
        g_scan.failed = UniqueDateFileName(path, g_scan.folder.c_str(), "scan", "bmp") != 0 ||
                        SaveDibAsBmpFile(dib, path.c_str(), BmpTarget::KeepExisting) != 0;
        g_scan.written = path;
    }
    if (dib != nullptr)
        GlobalFree(dib);
    g_scan.done = true;
    return 0;
}

void ScanOnce(HWND parent) {
    void* library = LoadSourceManagerLibrary();
    g_scan.entry = GetSourceManagerEntry(library);
    if (g_scan.entry == nullptr)
        Fail("libsane.so.1 cannot be loaded");
    g_scan.done = g_scan.failed = false;
    g_scan.source = {};
    std::snprintf(g_scan.source.ProductName, sizeof g_scan.source.ProductName, "test:0");
    TW_USERINTERFACE ui = {0, 0, parent};
    if (Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS ||
        Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_scan.source) != TWRC_SUCCESS ||
        Call(&g_scan.source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS)
        Fail("the test backend's source does not open");
    while (!g_scan.done)
        AfxPumpWaitingMessages();
    if (g_scan.failed)
        Fail("the page was not scanned and saved");
    ui.ShowUI = 0xFF;
    (void)Call(&g_scan.source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    (void)Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_scan.source);
    (void)Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    FreeSourceManagerLibrary(library);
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
    bench::RunTimes ours, theirs;
    for (int round = 0; round < kRuns; ++round) {
        // Each round leaves one file behind, so that the names stay the first of their second.
        for (const auto& entry : fs::directory_iterator(base / "scans"))
            fs::remove(entry.path());
        bench::TimeInProcess(ours, [&] { ScanOnce(parent); });
        bench::ProcessOptions options;
        options.output = peerFile;
        if (!bench::TimeProcess(theirs, peer, options))
            Fail("scanimage failed");
    }
    const std::string oursRgb = Rgb(g_scan.written), theirsRgb = Rgb(peerFile);
    if (oursRgb.empty() || oursRgb != theirsRgb)
        Fail("the two scans' pixels differ");
    std::printf("scan of test:0, colour, 300 dpi, 200 x 200 mm (%zu bytes of pixels), %s\n",
                oursRgb.size(), bench::LoadNow().c_str());
    std::printf("  ours (native transfer to BMP)   wall %s  cpu %s\n",
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(ours.cpu).c_str());
    std::printf("  scanimage (PNM to a file)       wall %s  cpu %s\n",
                bench::RunTimes::Describe(theirs.wall).c_str(),
                bench::RunTimes::Describe(theirs.cpu).c_str());
    std::printf("  ratio ours / scanimage          wall %.2f  cpu %.2f\n",
                ours.BestWall() / theirs.BestWall(), ours.BestCpu() / theirs.BestCpu());
    DestroyWindow(parent);
    fs::remove_all(base);
    return 0;
}
