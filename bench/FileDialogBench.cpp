// The open dialog over a folder of N files, N = 20,000 and 200,000 (and 2,000,000 with --huge):
// from DoModal to the folder's last row in the dialog's model, and the longest time the
// interface thread went without turning its event loop meanwhile (a timer ticking every 10 ms,
// its largest gap, from the call on, and for half a second after the last row, when the
// toolkit sorts and the columns fit). Against a bare QFileDialog (the toolkit's own, not the
// platform's, with its default icon provider) over the same folder, the two sides in turns from
// the same start, best of five with the spread; checked by the rows each model reports (every
// file made).
//
// The folder is as the exerciser's: small pictures of two formats and a note among every ten.
//
// file_dialog_bench [--huge] [folder]   (the folders are made when they are not there)
#include "BenchTiming.h"

#include "platform/framework/CommonDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIcon>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr const char* kProgram = "file_dialog_bench";
// After the last row: the toolkit's sort and the columns' fit come on later turns of the loop.
constexpr qint64 kSettleMs = 500;

std::string EntryName(int i) {
    char name[32];
    const char* extension = i % 10 == 9 ? "txt" : i % 10 == 4 ? "jpg" : "png";
    std::snprintf(name, sizeof name, "f%07d.%s", i, extension);
    return name;
}

// A folder of count small files, made unless its last file is there.
void MakeFolder(const std::string& folder, int count) {
    struct stat st;
    if (::stat((folder + "/" + EntryName(count - 1)).c_str(), &st) == 0)
        return;
    ::mkdir(folder.c_str(), 0755);
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    static const char kJpg[] = "\xff\xd8\xff\xe0";
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/" + EntryName(i);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        const char* bytes = i % 10 == 9 ? "Note\n" : i % 10 == 4 ? kJpg : kPng;
        const size_t size = std::strlen(bytes);
        if (fd < 0 || ::write(fd, bytes, size) != static_cast<ssize_t>(size))
            BenchFail(kProgram, "cannot make " + path);
        ::close(fd);
    }
}

struct Listing {
    double complete = 0;   // seconds from the call to the last row
    double longestGap = 0; // seconds
    int rows = -1;
};

// Ticks every 10 ms from its making until the dialog's model holds the folder's rows and the
// settling time has passed, then ends the dialog with close.
class Watch {
public:
    Watch(const std::string& folder, int expected, std::function<void()> close)
        : m_folder(QString::fromStdString(folder)), m_expected(expected),
          m_close(std::move(close)) {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start();
    }
    Listing Result() const { return m_result; }

private:
    void Tick() {
        const qint64 now = m_clock.nsecsElapsed();
        m_result.longestGap = std::max(m_result.longestGap, (now - m_last) * 1e-9);
        m_last = now;
        if (m_closing)
            return;
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* model = dialog != nullptr ? dialog->findChild<QFileSystemModel*>() : nullptr;
        if (model == nullptr)
            return;
        const int rows = model->rowCount(model->index(m_folder));
        if (m_completeNs < 0 && rows >= m_expected) {
            m_completeNs = now;
            m_result.complete = now * 1e-9;
        }
        if (m_completeNs >= 0 && now - m_completeNs >= kSettleMs * 1000000) {
            m_result.rows = rows;
            m_closing = true;
            m_close();
        }
    }

    QString m_folder;
    int m_expected;
    std::function<void()> m_close;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_completeNs = -1;
    bool m_closing = false;
    Listing m_result;
};

Listing Ours(const std::string& folder, int expected) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, nullptr);
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    Watch watch(folder, expected, [&] { dialog.PressCancel(); });
    if (dialog.DoModal() != IDCANCEL)
        BenchFail(kProgram, "the dialog did not end with Cancel");
    return watch.Result();
}

Listing Peer(const std::string& folder, int expected) {
    Watch watch(folder, expected, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(QString::fromStdString(folder));
    if (dialog.exec() != QDialog::Rejected)
        BenchFail(kProgram, "the peer did not end with Cancel");
    return watch.Result();
}

void Check(const char* side, const Listing& listing, int expected) {
    if (listing.rows != expected)
        BenchFail(kProgram, std::string(side) + " listed " + std::to_string(listing.rows) +
                                " rows of " + std::to_string(expected));
}

void Print(const char* what, const bench::RunTimes& ours, const bench::RunTimes& peer) {
    std::printf("  %s: ours %s  peer %s  ratio %.3f\n", what,
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(peer.wall).c_str(),
                ours.BestWall() / std::max(peer.BestWall(), 1e-9));
}

void Compare(const std::string& folder, int files) {
    MakeFolder(folder, files);
    // Each side's times: wall holds the time to the last row, cpu the longest gap.
    bench::RunTimes ours, peer;
    for (int run = 0; run < kRuns; ++run) {
        const bool oursFirst = run % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool isOurs = (side == 0) == oursFirst;
            const Listing listing = isOurs ? Ours(folder, files) : Peer(folder, files);
            Check(isOurs ? "the program's dialog" : "the toolkit's dialog", listing, files);
            bench::RunTimes& times = isOurs ? ours : peer;
            times.wall.push_back(listing.complete);
            times.cpu.push_back(listing.longestGap);
        }
    }
    std::printf("open dialog over %d files (%s)\n", files, bench::LoadNow().c_str());
    Print("to the last row", ours, peer);
    bench::RunTimes oursGap{ours.cpu, {}}, peerGap{peer.cpu, {}};
    Print("longest stall  ", oursGap, peerGap);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    bool huge = false;
    std::string folder = "/tmp/orvx-file-dialog-bench";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--huge") == 0)
            huge = true;
        else
            folder = argv[i];
    }
    // The offscreen platform names no icon theme, and a look-up in none costs nothing; on the
    // desktop the toolkit's generic theme names hicolor, whose look-ups are part of what is
    // measured.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName("hicolor");
    std::printf("icon theme \"%s\"\n", QIcon::themeName().toUtf8().constData());
    std::vector<int> sizes = {20000, 200000};
    if (huge)
        sizes.push_back(2000000);
    for (const int files : sizes)
        Compare(folder + "-" + std::to_string(files), files);
    return 0;
}
