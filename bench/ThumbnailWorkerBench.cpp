// The thumbnail worker over a folder of 12-megapixel JPEG files, with an empty catalogue that it
// fills, against vipsthumbnail -s 96x96 (VIPS_CONCURRENCY=1) on the same files in the same run,
// interleaved run by run; best of five with the spread, wall and CPU time. The sources are read
// once first, so that both sides find them in the page cache. Checked: every thumbnail has the
// fitted size of its file, the catalogue holds one row per file whose thumbnail decodes at that
// size, and our pixels stay near vips' (PSNR). Then a second pass that takes every thumbnail from
// the catalogue, and the peak resident memory of both sides.
//
// thumbnail_worker_bench [count] [folder]     (1000 files in /tmp/orvx-thumbnail-bench)
#include "BenchTiming.h"

#include "browser/Catalog.h"
#include "browser/ItemEnumerator.h"
#include "browser/ui/ThumbnailWorker.h"
#include "browser/ui/Thumbnails.h"
#include "core/AppServices.h"
#include "core/DibImage.h"
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "formats/jpeg/JpegCodec.h"
#include "platform/win32/WinDib.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kFitWidth = 96;
constexpr int kFitHeight = 72;

[[noreturn]] void Fail(const std::string& what) {
    BenchFail("thumbnail_worker_bench", what);
}

std::string Name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
    return name;
}

void MakeFolder(const std::string& folder, int count) {
    fs::create_directories(folder);
    std::string first = folder + "/" + Name(0);
    if (!fs::exists(first)) {
        std::string command = "convert-im6.q16 -seed 11 -size " + std::to_string(kWidth) + "x" +
                              std::to_string(kHeight) +
                              " plasma: -blur 0x3 -quality 90 -sampling-factor 2x2 '" + first + "'";
        if (std::system(command.c_str()) != 0)
            Fail("cannot make " + first);
    }
    for (int i = 1; i < count; ++i)
        if (!fs::exists(folder + "/" + Name(i)))
            fs::copy_file(first, folder + "/" + Name(i));
}

void ReadOnce(const std::string& folder, int count) {
    std::vector<char> buffer(1 << 20);
    for (int i = 0; i < count; ++i)
        if (FILE* file = std::fopen((folder + "/" + Name(i)).c_str(), "rb")) {
            while (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) {
            }
            std::fclose(file);
        }
}

// A JPEG decoded into 24-bit rows, top row first, as red, green, blue.
bool DecodeRgb(CByteStream* stream, int* width, int* height, std::vector<uint8_t>& rgb) {
    CDibImage image(0, 0);
    image.pixelFormat = PIXEL_RGB;
    image.bitsPerChannel = 8;
    image.hasAlpha = 0;
    if (LoadJpegImage(&image, stream, nullptr) != 0)
        return false;
    *width = image.width;
    *height = image.rowCount;
    HGLOBAL dib = image.DetachDib();
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(header) + header->biSize;
    int64_t stride = ((int64_t{*width} * header->biBitCount + 31) / 32) * 4;
    int step = header->biBitCount / 8;
    rgb.clear();
    for (int y = 0; y < *height; ++y) {
        int stored = header->biHeight > 0 ? *height - 1 - y : y;
        for (int x = 0; x < *width; ++x) {
            const uint8_t* p = pixels + stored * stride + x * step;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
    return true;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        squares += d * d;
    }
    double mse = squares / static_cast<double>(a.size());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

struct Pass {
    ThumbnailWorker worker;
    CItemEnumerator* source = nullptr;
    ~Pass() {
        for (ThumbnailItem* item : worker.items)
            delete item;
        CloseIconCacheFile(&worker);
        if (source != nullptr)
            source->Release();
    }
};

// One pass of the worker over the folder with the catalogue given; the worker with its items.
void RunWorker(Pass& pass, const std::string& folder) {
    pass.source = new CFolderItemEnumerator(folder.c_str(), 1, 0);
    pass.source->AddRef();
    const char* path = nullptr;
    int32_t nameOffset = 0;
    ItemFindData found = {};
    while (pass.source->Next(&path, &nameOffset, &found, nullptr) == S_OK) {
        std::string name = path + nameOffset;
        if (name != "." && name != "..")
            pass.worker.items.push_back(NewThumbnailItem(pass.source, path, nameOffset, found, 0));
    }
    pass.worker.pending = static_cast<int>(pass.worker.items.size());
    pass.worker.listingDone = true;
    if (!CreateIconCacheFile(&pass.worker, kThumbnailBoxSize, kThumbnailBoxSize))
        Fail("no cache file");
    std::thread thread([&] { ThumbnailWorkerProc(&pass.worker); });
    thread.join();
}

} // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::string folder = argc > 2 ? argv[2] : "/tmp/orvx-thumbnail-bench";
    std::string sources = folder + "/in";
    std::string vipsOut = folder + "/vips";
    if (count < 1)
        Fail("no files to make");
    MakeFolder(sources, count);
    fs::create_directories(vipsOut);
    ReadOnce(sources, count);
    SetThumbnailSlotDepthForTesting(24);
    setenv("VIPS_CONCURRENCY", "1", 1);
    // A new catalogue gets its default categories from the string table.
    SetAppStringSource([](uint32_t id) -> const char* {
        return id == IDS_DEFAULT_CATEGORIES ? "Family\nFriends\n" : nullptr;
    });

    std::vector<std::string> vips = {"vipsthumbnail", "-s", "96x96", "-o", vipsOut + "/%s.jpg"};
    for (int i = 0; i < count; ++i)
        vips.push_back(sources + "/" + Name(i));

    bench::RunTimes ours, peer;
    std::string catalogPath;
    for (int run = 0; run < kRuns; ++run) {
        catalogPath = folder + "/catalog" + std::to_string(run) + ".dbf";
        fs::remove(catalogPath);
        sqlite3* catalog = nullptr;
        if (OpenCatalog(&catalog, catalogPath.c_str()) != 0)
            Fail("no catalogue");
        SetAppCatalog(catalog);
        Pass pass;
        bench::TimeInProcess(ours, [&] { RunWorker(pass, sources); });
        SetAppCatalog(nullptr);
        CloseCatalog(catalog);
        for (ThumbnailItem* item : pass.worker.items)
            if (item->slot < 0 || item->width != kFitWidth || item->height != kFitHeight)
                Fail("no fitted thumbnail for " + item->path);
        if (pass.worker.decoded.load() != count)
            Fail("not every file was decoded");
        if (!bench::TimeProcess(peer, vips))
            Fail("vipsthumbnail failed");
    }

    // The catalogue of the last run: one row per file whose thumbnail decodes at its size.
    sqlite3* plain = nullptr;
    if (OpenCatalog(&plain, catalogPath.c_str()) != 0)
        Fail("cannot read the catalogue back");
    sqlite3_stmt* rows = nullptr;
    int found = 0;
    if (sqlite3_prepare_v2(plain, "SELECT thumbnail FROM qzFileTable", -1, &rows, nullptr) !=
        SQLITE_OK)
        Fail("no rows");
    while (sqlite3_step(rows) == SQLITE_ROW) {
        int bytes = sqlite3_column_bytes(rows, 0);
        void* copy = std::malloc(static_cast<size_t>(bytes));
        std::memcpy(copy, sqlite3_column_blob(rows, 0), static_cast<size_t>(bytes));
        CMemoryByteStream stream;
        stream.Attach(copy, bytes, GENERIC_READ, 1);
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        if (!DecodeRgb(&stream, &width, &height, rgb) || width != kFitWidth || height != kFitHeight)
            Fail("a stored thumbnail does not decode at its size");
        ++found;
    }
    sqlite3_finalize(rows);
    if (found != count)
        Fail("rows: " + std::to_string(found) + " of " + std::to_string(count));

    // Second pass: the catalogue's thumbnails, nothing decoded; our pixels against vips'.
    SetAppCatalog(plain);
    Pass again;
    bench::RunTimes reuse;
    bench::TimeInProcess(reuse, [&] { RunWorker(again, sources); });
    SetAppCatalog(nullptr);
    if (again.worker.decoded.load() != 0)
        Fail("the second pass decoded files");
    Pass fresh;
    RunWorker(fresh, sources); // no catalogue: the pictures as decoded
    double worst = 99;
    std::vector<uint8_t> slot(static_cast<size_t>(fresh.worker.slotBytes));
    for (ThumbnailItem* item : fresh.worker.items) {
        std::string name = item->path.substr(static_cast<size_t>(item->nameOffset));
        CFileByteStream stream;
        if (!stream.Open((vipsOut + "/" + name.substr(0, name.size() - 4) + ".jpg").c_str(),
                         GENERIC_READ))
            Fail("no vips output for " + name);
        int width = 0, height = 0;
        std::vector<uint8_t> theirs;
        if (!DecodeRgb(&stream, &width, &height, theirs) || width != item->width ||
            height != item->height)
            Fail("vips' thumbnail of " + name + " differs in size");
        if (!ReadThumbnailSlot(&fresh.worker, item->slot, slot.data()))
            Fail("no slot");
        std::vector<uint8_t> mine;
        int64_t stride = ((int64_t{item->width} * 24 + 31) / 32) * 4;
        for (int y = 0; y < item->height; ++y)
            for (int x = 0; x < item->width; ++x) {
                const uint8_t* p = slot.data() + (item->height - 1 - y) * stride + x * 3;
                mine.insert(mine.end(), {p[2], p[1], p[0]});
            }
        worst = std::min(worst, Psnr(mine, theirs));
    }
    CloseCatalog(plain);

    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("thumbnails of %d JPEG files of %dx%d into 96x96 (one thread each side)\n", count,
                kWidth, kHeight);
    std::printf("  ours (empty catalogue filled) wall %s  CPU %s\n",
                bench::RunTimes::Describe(ours.wall).c_str(),
                bench::RunTimes::Describe(ours.cpu).c_str());
    std::printf("  vipsthumbnail                 wall %s  CPU %s\n",
                bench::RunTimes::Describe(peer.wall).c_str(),
                bench::RunTimes::Describe(peer.cpu).c_str());
    std::printf("  ratio ours/vips: wall %.2f, CPU %.2f\n", ours.BestWall() / peer.BestWall(),
                ours.BestCpu() / peer.BestCpu());
    std::printf("  second pass from the catalogue: wall %s\n",
                bench::RunTimes::Describe(reuse.wall).c_str());
    std::printf("  lowest PSNR of ours against vips': %.1f dB\n", worst);
    std::printf("  peak RSS: ours %ld MB (whole benchmark), vipsthumbnail %ld MB\n",
                self.ru_maxrss / 1024, children.ru_maxrss / 1024);
    return worst >= 30 ? 0 : 1;
}
