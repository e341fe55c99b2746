// Ctrl+C over a large selection: what putting a list of 10,000, 100,000 and 1,000,000 paths on
// the clipboard costs the interface thread, until the set-clipboard call returns. Ours is
// OleSetClipboard through the clipboard bridge, which makes the desktop's forms in its render
// task; the peer is the synchronous path the bridge took before, the same forms made, set as
// QMimeData and handed to QClipboard in the call. In turns, best of five with the spread; the URI
// list and GNOME's list each side offers are checked to be the same bytes.
//
// clipboard_file_list_bench
#include "BenchTiming.h"

#include "browser/DropObjects.h"
#include "platform/framework/ClipboardBridge.h"
#include "platform/framework/QtMime.h"
#include "platform/win32/WinGlobalMemory.h"
#include "platform/win32/WinOle.h"
#include "platform/win32/WinOleMime.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRuns = 5;
constexpr const char* kProgram = "clipboard_file_list_bench";

// A copy's data object over count paths, with its "Preferred DropEffect", as the file list makes
// it.
IDataObject* NewCopy(int count) {
    std::string paths;
    char path[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "/home/user/Pictures/Holiday 2024/IMG_%07d.jpg", i);
        paths.append(path).push_back('\0');
    }
    paths.push_back('\0');
    auto* data = new CFileDataObject;
    HGLOBAL effect = GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD));
    if (effect == nullptr)
        BenchFail(kProgram, "no memory");
    *static_cast<DWORD*>(GlobalLock(effect)) = DROPEFFECT_COPY;
    GlobalUnlock(effect);
    if (SetDataHGlobal(data, CF_HDROP, CreateDropFilesBlock(paths.data(), paths.size())) != S_OK ||
        SetDataHGlobal(data,
                       static_cast<CLIPFORMAT>(RegisterClipboardFormat("Preferred DropEffect")),
                       effect) != S_OK)
        BenchFail(kProgram, "the data object refused its list");
    return data;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The URI list and GNOME's list the clipboard offers, once it offers them.
std::string OfferedLists() {
    for (;;) {
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
        if (offered != nullptr && offered->hasFormat(MIME_URI_LIST))
            return (offered->data(MIME_URI_LIST) + '\n' + offered->data(MIME_GNOME_COPIED_FILES))
                .toStdString();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    InstallClipboardBridge();
    std::printf("The interface thread's cost of putting a copied list on the clipboard (%s)\n",
                bench::LoadNow().c_str());
    std::printf("%10s  %-26s %-26s %s\n", "paths", "ours: OleSetClipboard", "peer: synchronous",
                "ratio");
    for (int count : {10000, 100000, 1000000}) {
        IDataObject* data = NewCopy(count);
        bench::RunTimes ours, peer;
        for (int run = 0; run < kRuns; ++run) {
            auto start = std::chrono::steady_clock::now();
            if (OleSetClipboard(data) != S_OK)
                BenchFail(kProgram, "OleSetClipboard failed");
            ours.wall.push_back(Seconds(start));
            const std::string ourLists = OfferedLists();
            if (OleSetClipboard(nullptr) != S_OK)
                BenchFail(kProgram, "the clipboard was not emptied");
            QCoreApplication::processEvents();

            start = std::chrono::steady_clock::now();
            MimeData mime;
            if (ExportDataObjectAsMime(data, &mime) != S_OK)
                BenchFail(kProgram, "the peer's export failed");
            QGuiApplication::clipboard()->setMimeData(NewQMimeData(mime));
            peer.wall.push_back(Seconds(start));
            if (OfferedLists() != ourLists)
                BenchFail(kProgram, "the two sides offer different lists");
            QGuiApplication::clipboard()->clear();
            QCoreApplication::processEvents();
        }
        data->Release();
        std::printf("%10d  %-26s %-26s %.1fx\n", count,
                    bench::RunTimes::Describe(ours.wall).c_str(),
                    bench::RunTimes::Describe(peer.wall).c_str(),
                    ours.BestWall() > 0 ? peer.BestWall() / ours.BestWall() : 0.0);
        std::fflush(stdout);
    }
    RemoveClipboardBridge();
    return 0;
}
