// The thumbnail worker over real folders: pictures into slots, the unnamed cache file and its
// spill, the slot depths, the catalogue's thumbnails reused and stored, a stop while another
// thread holds the catalogue, and the decodes on several threads: the same slots, messages and
// catalogue rows as on one, their threads' names and priority, pauses, stops and re-sorts while
// decodes are under way.
#include "browser/ui/ThumbnailWorker.h"

#include "browser/Catalog.h"
#include "browser/ui/Thumbnails.h"
#include "core/AppServices.h"
#include "core/FileByteStream.h"
#include "formats/SaveOptions.h"
#include "formats/jpeg/JpegCodec.h"
#include "platform/framework/ScreenDepth.h"
#include "platform/win32/ProcessStat.h"
#include "platform/win32/WinThread.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/ImageFactory.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace thumbnail_worker_test {

namespace fs = std::filesystem;

// A 24-bit BMP of one colour, written here so that many files cost no process each.
void WriteBmp(const fs::path& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    int row = ((width * 3 + 3) / 4) * 4;
    std::string pixels(static_cast<size_t>(row * height), '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t at = static_cast<size_t>(y * row + x * 3);
            pixels[at] = static_cast<char>(b);
            pixels[at + 1] = static_cast<char>(g);
            pixels[at + 2] = static_cast<char>(r);
        }
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [](std::string& s, uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    std::string file = "BM";
    u32(file, static_cast<uint32_t>(54 + pixels.size()));
    u32(file, 0);
    u32(file, 54);
    u32(file, 40);
    u32(file, static_cast<uint32_t>(width));
    u32(file, static_cast<uint32_t>(height));
    u16(file, 1);
    u16(file, 24);
    for (int i = 0; i < 6; ++i)
        u32(file, 0);
    std::ofstream(path, std::ios::binary) << file << pixels;
}

// The indices of the UM_THUMBNAILS_READY messages the listening window received, in order.
std::vector<int> g_posted;

LRESULT ListeningProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == UM_THUMBNAILS_READY)
        g_posted.push_back(static_cast<int>(wParam));
    return DefWindowProc(window, message, wParam, lParam);
}

// The threads of this process with their names and nice values.
struct TaskInfo {
    std::string name;
    int nice;
};
std::vector<TaskInfo> Tasks() {
    std::vector<TaskInfo> tasks;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ProcessStat stat;
        if (ReadProcessStat((entry.path() / "stat").string(), &stat) && !stat.command.empty())
            tasks.push_back({stat.command, stat.nice});
    }
    return tasks;
}

class ThumbnailWorkerTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        folder = UniqueTestPath("-worker");
        fs::create_directories(folder / "sub");
    }
    void TearDown() override {
        // A test that failed halfway may leave its worker waiting for more entries.
        StopThumbnailWorkerThread(&worker);
        if (listener != nullptr)
            DestroyWindow(listener);
        SetThumbnailProcessorsForTesting(0);
        worker.items.clear();
        CloseIconCacheFile(&worker);
        if (enumerator != nullptr)
            enumerator->Release();
        SetAppCatalog(nullptr);
        SetScreenBitsForTesting(0);
        if (catalog != nullptr)
            CloseCatalog(catalog);
        SetAppStringSource(nullptr);
        fs::remove_all(folder);
        FrameworkTest::TearDown();
    }

    // The folder's entries as the window would take them.
    void TakeEntries() {
        worker.items.clear();
        if (enumerator != nullptr)
            enumerator->Release();
        enumerator = new CFolderItemEnumerator(folder.c_str(), 1, 0);
        enumerator->AddRef();
        const char* path = nullptr;
        int32_t nameOffset = 0;
        ItemFindData found = {};
        while (enumerator->Next(&path, &nameOffset, &found, nullptr) == S_OK) {
            std::string name = path + nameOffset;
            if (name == "." || name == "..")
                continue;
            worker.items.push_back(NewThumbnailItem(enumerator, path, nameOffset, found, 0));
        }
        worker.pending = static_cast<int>(worker.items.size());
        worker.listingDone = true;
        worker.lastChosen = -1;
    }
    // Starts the worker as the window does.
    bool Start() {
        EXPECT_TRUE(CreateIconCacheFile(&worker, kThumbnailBoxSize, kThumbnailBoxSize));
        worker.decoded = 0;
        const bool started = StartThumbnailWorkerThread(&worker);
        EXPECT_TRUE(started);
        return started;
    }
    // Runs the worker over the entries to its end.
    void Run() {
        ASSERT_TRUE(Start());
        worker.task.Wait();
        worker.running = false;
    }
    // Waits until the worker's record satisfies done, looked at under its lock.
    bool WaitForWorker(const std::function<bool()>& done, int milliseconds = 20000) {
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(ScaledTestTime(milliseconds));
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(worker.lock);
                if (done())
                    return true;
            }
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // A window that records the worker's messages in g_posted.
    void Listen() {
        if (listener == nullptr) {
            WNDCLASS windowClass = {};
            windowClass.lpfnWndProc = ListeningProc;
            windowClass.lpszClassName = "OrvxTestThumbnailListener";
            WNDCLASS existing;
            if (!GetClassInfo(nullptr, windowClass.lpszClassName, &existing))
                RegisterClass(&windowClass);
            listener = CreateWindowEx(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 10, 10,
                                      nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(listener, nullptr);
        }
        worker.window = listener;
        g_posted.clear();
    }
    // Lets the posted messages arrive: one for every entry with a slot.
    void ReceivePosts() {
        size_t slotted = 0;
        for (const auto& item : worker.items)
            slotted += item->slot >= 0;
        for (int i = 0; i < 200 && g_posted.size() < slotted; ++i)
            PumpFor(10);
        PumpFor(0);
    }
    // A picture that takes a while to decode.
    void MakeLargePicture(const fs::path& path) {
        RunToolChecked(
            Argv{tool::kConvert, "-size", "2000x2000", "gradient:#204080-#c0a060", path.string()});
    }
    ThumbnailItem* Item(const std::string& name) {
        for (const auto& item : worker.items)
            if (item->path.substr(static_cast<size_t>(item->nameOffset)) == name)
                return item.get();
        return nullptr;
    }
    std::vector<uint8_t> Slot(const ThumbnailItem* item) {
        std::vector<uint8_t> bytes(static_cast<size_t>(worker.slotBytes));
        EXPECT_TRUE(ReadThumbnailSlot(&worker, item->slot, bytes.data()));
        return bytes;
    }
    void OpenTestCatalog() {
        if (catalog != nullptr) {
            SetAppCatalog(nullptr);
            CloseCatalog(catalog);
            catalog = nullptr;
        }
        SetAppStringSource(TestStringSource);
        catalogPath = UniqueTestPath(".dbf");
        ASSERT_EQ(OpenCatalog(&catalog, catalogPath.c_str()), 0u);
        SetAppCatalog(catalog);
    }
    std::string Sql(const std::string& sql) {
        std::string output;
        EXPECT_EQ(RunSqliteTool(PlainCopy(catalogPath), sql, output), 0) << output;
        return output;
    }

    fs::path folder;
    ThumbnailWorker worker;
    CItemEnumerator* enumerator = nullptr;
    sqlite3* catalog = nullptr;
    std::string catalogPath;
    HWND listener = nullptr;
};

TEST_F(ThumbnailWorkerTest, PicturesGetSlotsAndEverythingElseKeepsItsIcon) {
    SetScreenBitsForTesting(24);
    RunToolChecked(
        Argv{tool::kConvert, "-size", "200x100", "xc:#204080", (folder / "wide.png").string()});
    WriteBmp(folder / "small.bmp", 40, 30, 0x33, 0x66, 0xCC);
    RunToolChecked(
        Argv{tool::kConvert, "-size", "300x300", "xc:red", (folder / "cut.jpg").string()});
    fs::resize_file(folder / "cut.jpg", 150);
    std::ofstream(folder / "notes.txt") << "not a picture";
    ASSERT_EQ(mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    TakeEntries();
    Run();
    for (const auto& item : worker.items)
        EXPECT_NE(item->state & THUMBNAIL_HANDLED, 0u) << item->path;
    EXPECT_EQ(worker.pending, 0);

    ThumbnailItem* wide = Item("wide.png");
    ASSERT_NE(wide, nullptr);
    ASSERT_GE(wide->slot, 0);
    EXPECT_EQ(wide->width, 96);
    EXPECT_EQ(wide->height, 48);
    ThumbnailItem* small = Item("small.bmp");
    ASSERT_NE(small, nullptr);
    ASSERT_GE(small->slot, 0);
    EXPECT_EQ(small->width, 40) << "a small picture keeps its size";
    EXPECT_EQ(small->height, 30);
    std::vector<uint8_t> pixels = Slot(small);
    EXPECT_EQ(pixels[0], 0xCC);
    EXPECT_EQ(pixels[1], 0x66);
    EXPECT_EQ(pixels[2], 0x33);
    for (const char* name : {"cut.jpg", "notes.txt", "sub", "pipe.jpg"}) {
        ASSERT_NE(Item(name), nullptr) << name;
        EXPECT_EQ(Item(name)->slot, -1) << name << " keeps its icon";
    }
}

TEST_F(ThumbnailWorkerTest, TheCacheFileIsPrivateUnnamedAndTakesTheSpill) {
    SetScreenBitsForTesting(24);
    for (int i = 0; i < 130; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "c%03d.bmp", i);
        WriteBmp(folder / name, 8, 6, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7);
    }
    TakeEntries();
    Run();
    struct stat info;
    ASSERT_EQ(fstat(worker.file, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_nlink, 0u) << "the cache file has no name";
    EXPECT_EQ(worker.slotsInFile, kThumbnailBufferSlots);
    EXPECT_EQ(worker.slotsInMemory, 2);
    EXPECT_EQ(info.st_size, static_cast<off_t>(kThumbnailBufferSlots * worker.slotBytes));
    // Every slot, from the file or from memory, holds its own file's colour.
    int slotted = 0;
    for (const auto& item : worker.items) {
        if (item->slot < 0)
            continue; // the sub-folder
        ++slotted;
        int i = std::stoi(item->path.substr(static_cast<size_t>(item->nameOffset) + 1, 3));
        std::vector<uint8_t> pixels = Slot(item.get());
        ASSERT_EQ(pixels.size(), static_cast<size_t>(worker.slotBytes));
        EXPECT_EQ(pixels[1], 255 - i) << item->path;
        EXPECT_EQ(pixels[2], i) << item->path;
    }
    EXPECT_EQ(slotted, 130);
}

TEST_F(ThumbnailWorkerTest, SlotsTakeTheScreensDepth) {
    WriteBmp(folder / "red.bmp", 10, 10, 255, 0, 0);
    struct Case {
        int depth;
        int64_t slotBytes;
        std::vector<uint8_t> first; // the first pixel's bytes
    };
    const Case kCases[] = {
        {32, 96 * 4 * 96, {0, 0, 255}},  // the fourth byte is not looked at
        {16, 96 * 2 * 96, {0x00, 0xF8}}, // 5-6-5
        {8, 96 * 96, {}},                // an index into the colour cube
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.depth);
        SetScreenBitsForTesting(c.depth);
        TakeEntries();
        Run();
        EXPECT_EQ(worker.slotDepth, c.depth);
        EXPECT_EQ(worker.slotBytes, c.slotBytes);
        ThumbnailItem* red = Item("red.bmp");
        ASSERT_NE(red, nullptr);
        ASSERT_GE(red->slot, 0);
        std::vector<uint8_t> pixels = Slot(red);
        if (!c.first.empty()) {
            EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + c.first.size()),
                      c.first);
        } else {
            auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(worker.slotHeader.data());
            const auto* table = reinterpret_cast<const RGBQUAD*>(header + 1);
            EXPECT_EQ(table[pixels[0]].rgbRed, 255);
            EXPECT_EQ(table[pixels[0]].rgbGreen, 0);
            EXPECT_EQ(table[pixels[0]].rgbBlue, 0);
        }
    }
}

TEST_F(ThumbnailWorkerTest, TheCatalogueKeepsThumbnailsOfUnchangedFiles) {
    OpenTestCatalog();
    SetScreenBitsForTesting(24);
    RunToolChecked(Argv{tool::kConvert, "-size", "200x100", "gradient:red-blue",
                        (folder / "wide.png").string()});
    WriteBmp(folder / "small.bmp", 40, 30, 10, 20, 30);
    TakeEntries();
    Run();
    EXPECT_EQ(worker.decoded.load(), 2);
    std::string rows = Sql("SELECT name, type, data2, data3, length(thumbnail) > 0 FROM "
                           "qzFileTable ORDER BY name;");
    EXPECT_EQ(rows, "small.bmp|" + std::to_string(static_cast<int>(FILETYPE_BMP)) +
                        "|6291552|128849018920|1\nwide.png|" +
                        std::to_string(static_cast<int>(FILETYPE_PNG)) +
                        "|6291552|429496729800|1\n");
    // The stored blob is a JPEG of the thumbnail's size.
    std::string blob = (folder / "blob.jpg").string();
    Sql("SELECT writefile('" + blob + "', thumbnail) FROM qzFileTable WHERE name = 'wide.png';");
    EXPECT_EQ(RunToolChecked(Argv{"identify", "-format", "%m %wx%h", blob}), "JPEG 96x48");
    fs::remove(blob);

    // Opened again: nothing is decoded, the pictures come from the catalogue.
    TakeEntries();
    Run();
    EXPECT_EQ(worker.decoded.load(), 0);
    ASSERT_NE(Item("wide.png"), nullptr);
    EXPECT_EQ(Item("wide.png")->width, 96);
    EXPECT_EQ(Item("wide.png")->height, 48);

    // A touched file alone is decoded again.
    fs::last_write_time(folder / "small.bmp",
                        fs::last_write_time(folder / "small.bmp") + std::chrono::seconds(5));
    TakeEntries();
    Run();
    EXPECT_EQ(worker.decoded.load(), 1);
    EXPECT_EQ(Sql("SELECT count(*) FROM qzFileTable;"), "2\n") << "the row was updated";
}

TEST_F(ThumbnailWorkerTest, AStopIsTakenWhileAnotherThreadHoldsTheCatalogue) {
    OpenTestCatalog();
    SetScreenBitsForTesting(24);
    WriteBmp(folder / "a.bmp", 4, 4, 1, 2, 3);
    TakeEntries();
    ASSERT_TRUE(CreateIconCacheFile(&worker, kThumbnailBoxSize, kThumbnailBoxSize));
    EnterCriticalSection(&CATALOG_LOCK);
    std::thread thread([this] { ThumbnailWorkerProc(&worker); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto started = std::chrono::steady_clock::now();
    worker.task.Cancel();
    thread.join();
    LeaveCriticalSection(&CATALOG_LOCK);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(ScaledTestTime(5000)));
}

// A short mark of a run of bytes, so that a difference names its entry without pages of bytes.
std::string Fingerprint(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return std::to_string(hash);
}

TEST_F(ThumbnailWorkerTest, OneDecodeThreadAndManyGiveTheSameMessagesSlotsAndRows) {
    SetScreenBitsForTesting(24);
    // Slow pictures first and in the middle: on several threads the small ones after them are
    // decoded long before them, and must still come after them.
    MakeLargePicture(folder / "a-large.png");
    fs::copy_file(folder / "a-large.png", folder / "m-large.png");
    std::vector<MagickJob> jobs;
    for (int i = 0; i < 6; ++i)
        jobs.push_back(
            {Argv{"-size", std::to_string(300 + 97 * i) + "x" + std::to_string(200 + 31 * i),
                  "gradient:red-blue", "-quality", "90"},
             (folder / ("j" + std::to_string(i) + ".jpg")).string()});
    jobs.push_back({Argv{"-size", "300x300", "xc:red"}, (folder / "cut.jpg").string()});
    ASSERT_TRUE(RunMagickBatchChecked(jobs));
    fs::resize_file(folder / "cut.jpg", 150);
    for (int i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "c%02d.bmp", i);
        WriteBmp(folder / name, 10 + i, 8 + i, static_cast<uint8_t>(10 * i),
                 static_cast<uint8_t>(255 - 10 * i), 128);
    }
    std::ofstream(folder / "notes.txt") << "not a picture";

    struct Outcome {
        int threads = 0;
        std::vector<int> posts;
        std::vector<std::string> entries; // name, slot, size, state and pixels, in entry order
        std::vector<std::string> rows;    // the catalogue's folder and file rows
    };
    auto runWith = [&](int processors) {
        SetThumbnailProcessorsForTesting(processors);
        OpenTestCatalog();
        TakeEntries();
        Listen();
        Run();
        ReceivePosts();
        Outcome outcome;
        outcome.threads = worker.decodeThreads.load();
        outcome.posts = g_posted;
        for (const auto& item : worker.items) {
            std::string line = item->path.substr(static_cast<size_t>(item->nameOffset)) + " slot " +
                               std::to_string(item->slot) + " " + std::to_string(item->width) +
                               "x" + std::to_string(item->height) + " state " +
                               std::to_string(item->state);
            if (item->slot >= 0) {
                std::vector<uint8_t> pixels = Slot(item.get());
                line += " " + Fingerprint(std::string(pixels.begin(), pixels.end()));
            }
            outcome.entries.push_back(line);
        }
        outcome.rows =
            QueryRows(catalog, "SELECT ROWID, pid, name FROM qzPathTable ORDER BY ROWID");
        for (std::string& row :
             QueryRows(catalog, "SELECT ROWID, dir, name, creation_time, "
                                "lastwrite_time, size, attributes, type, data2, data3, "
                                "hex(thumbnail) FROM qzFileTable ORDER BY ROWID")) {
            size_t last = row.rfind('|');
            outcome.rows.push_back(row.substr(0, last + 1) + Fingerprint(row.substr(last + 1)));
        }
        return outcome;
    };

    Outcome one = runWith(1);
    EXPECT_EQ(one.threads, 1);
    EXPECT_EQ(one.posts.size(), 28u) << "two large pictures, six JPEGs and twenty bitmaps";
    EXPECT_TRUE(std::is_sorted(one.posts.begin(), one.posts.end()));
    EXPECT_EQ(std::count_if(one.rows.begin(), one.rows.end(),
                            [](const std::string& row) {
                                return std::count(row.begin(), row.end(), '|') > 2;
                            }),
              28)
        << "a row with its thumbnail for every picture";
    for (int processors : {3, 8}) {
        SCOPED_TRACE(processors);
        Outcome many = runWith(processors);
        EXPECT_EQ(many.threads, processors);
        EXPECT_EQ(many.posts, one.posts);
        EXPECT_EQ(many.entries, one.entries);
        EXPECT_EQ(many.rows, one.rows);
    }
}

TEST_F(ThumbnailWorkerTest, DecodeThreadsFollowTheProcessorsAndRunBelowNormal) {
    SetScreenBitsForTesting(24);
    WriteBmp(folder / "a.bmp", 4, 4, 1, 2, 3);
    WriteBmp(folder / "b.bmp", 4, 4, 4, 5, 6);
    const int below = std::min(getpriority(PRIO_PROCESS, 0) + 5, 19);
    for (int processors : {1, 3}) {
        SCOPED_TRACE(processors);
        SetThumbnailProcessorsForTesting(processors);
        TakeEntries();
        worker.listingDone = false; // the worker rests, its threads kept, once both are made
        ASSERT_TRUE(Start());
        ASSERT_TRUE(WaitForWorker([&] { return worker.pending == 0; }));
        int workers = 0;
        int decoders = 0;
        for (const TaskInfo& task : Tasks()) {
            if (task.name == "orvx-thumbwork") {
                ++workers;
                EXPECT_EQ(task.nice, below) << task.name;
            } else if (task.name.rfind("orvx-thumb-", 0) == 0) {
                ++decoders;
                EXPECT_EQ(task.nice, below) << task.name;
            }
        }
        EXPECT_EQ(workers, 1);
        EXPECT_EQ(decoders, processors == 1 ? 0 : processors) << "one processor: no pool";
        EXPECT_EQ(worker.decodeThreads.load(), processors);
        {
            std::lock_guard<std::mutex> guard(worker.lock);
            worker.listingDone = true;
        }
        EXPECT_EQ(worker.task.Wait(static_cast<DWORD>(ScaledTestTime(10000))), WAIT_OBJECT_0);
        worker.task.Wait();
        // A joined thread can still be listed for a moment (its exit is not yet complete): the
        // next round counts only its own.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(10000));
        auto ours = [] {
            const std::vector<TaskInfo> tasks = Tasks();
            return std::count_if(tasks.begin(), tasks.end(), [](const TaskInfo& task) {
                return task.name.rfind("orvx-thumb", 0) == 0;
            });
        };
        while (ours() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(ours(), 0) << "the worker's threads outlived their run";
    }
}

TEST_F(ThumbnailWorkerTest, DecodeThreadsCountTheProcessorsThisThreadMayRunOn) {
    SetThumbnailProcessorsForTesting(0);
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int onOne = GetThumbnailDecodeThreads();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne, 1);
    EXPECT_EQ(GetThumbnailDecodeThreads(), std::min(CPU_COUNT(&all), kMostThumbnailDecodeThreads));
}

TEST_F(ThumbnailWorkerTest, EntriesListedAfterAPauseFollowInOrder) {
    SetScreenBitsForTesting(24);
    SetThumbnailProcessorsForTesting(4);
    for (int i = 0; i < 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%02d.bmp", i);
        WriteBmp(folder / name, 6 + i, 5, static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), 9);
    }
    TakeEntries();
    // The second half comes later, as from a listing still under way.
    std::vector<std::unique_ptr<ThumbnailItem>> later;
    for (size_t i = 12; i < worker.items.size(); ++i)
        later.push_back(std::move(worker.items[i]));
    worker.items.resize(12);
    worker.pending = 12;
    worker.listingDone = false;
    Listen();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForWorker([&] { return worker.pending == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into the pause
    {
        std::lock_guard<std::mutex> guard(worker.lock);
        for (auto& item : later) {
            worker.items.push_back(std::move(item));
            ++worker.pending;
        }
        worker.listingDone = true;
    }
    ASSERT_EQ(worker.task.Wait(static_cast<DWORD>(ScaledTestTime(20000))), WAIT_OBJECT_0);
    worker.task.Wait();
    ReceivePosts();
    std::vector<int> pictures;
    int64_t nextSlot = 0;
    for (size_t index = 0; index < worker.items.size(); ++index) {
        ThumbnailItem* item = worker.items[index].get();
        EXPECT_NE(item->state & THUMBNAIL_HANDLED, 0u) << item->path;
        if ((item->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        pictures.push_back(static_cast<int>(index));
        EXPECT_EQ(item->slot, nextSlot++) << item->path;
        int i = std::stoi(item->path.substr(static_cast<size_t>(item->nameOffset) + 1, 2));
        EXPECT_EQ(item->width, 6 + i) << item->path;
        EXPECT_EQ(Slot(item)[1], 2 * i) << item->path;
    }
    EXPECT_EQ(pictures.size(), 24u);
    EXPECT_EQ(g_posted, pictures);
}

// Once closed, holds each decode that ends after it on its thread until the gate opens again, so
// that a stop can fall while decodes are under way.
struct DecodeGate {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    int held = 0;
};
DecodeGate g_gate;

void WaitAtTheGate() {
    std::unique_lock<std::mutex> lock(g_gate.lock);
    if (!g_gate.closed)
        return;
    ++g_gate.held;
    g_gate.changed.notify_all();
    g_gate.changed.wait(lock, [] { return !g_gate.closed; });
}

// Opens the gate and takes the hook away, however the test ends.
struct GateOpener {
    ~GateOpener() {
        {
            std::lock_guard<std::mutex> lock(g_gate.lock);
            g_gate.closed = false;
        }
        g_gate.changed.notify_all();
        SetThumbnailAfterDecodeForTesting(nullptr);
    }
};

TEST_F(ThumbnailWorkerTest, AStopDuringTheDecodesLeavesTheirEntriesForTheNextRun) {
    SetScreenBitsForTesting(24);
    SetThumbnailProcessorsForTesting(4);
    fs::remove(folder / "sub");
    MakeLargePicture(folder / "p00.png");
    for (int i = 1; i < 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        fs::copy_file(folder / "p00.png", folder / name);
    }
    TakeEntries();
    Listen();
    g_gate.held = 0;
    SetThumbnailAfterDecodeForTesting(WaitAtTheGate);
    GateOpener opener;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitForWorker([&] {
        return std::any_of(worker.items.begin(), worker.items.end(),
                           [](const auto& item) { return (item->state & THUMBNAIL_HANDLED) != 0; });
    }));
    // The stop comes while a decode that has ended is held before its picture is handed on.
    {
        std::unique_lock<std::mutex> lock(g_gate.lock);
        g_gate.closed = true;
        ASSERT_TRUE(g_gate.changed.wait_for(lock, std::chrono::milliseconds(ScaledTestTime(20000)),
                                            [] { return g_gate.held > 0; }))
            << "no decode ended after the first entry was made";
    }
    worker.task.Cancel();
    {
        std::lock_guard<std::mutex> lock(g_gate.lock);
        g_gate.closed = false;
    }
    g_gate.changed.notify_all();
    StopThumbnailWorkerThread(&worker);
    SetThumbnailAfterDecodeForTesting(nullptr);
    ReceivePosts();
    std::vector<int> made;
    int left = 0;
    for (size_t index = 0; index < worker.items.size(); ++index) {
        const ThumbnailItem* item = worker.items[index].get();
        EXPECT_EQ(item->state & THUMBNAIL_QUEUED, 0u) << item->path;
        if ((item->state & THUMBNAIL_HANDLED) != 0) {
            EXPECT_GE(item->slot, 0) << item->path;
            made.push_back(static_cast<int>(index));
        } else {
            EXPECT_EQ(item->slot, -1) << item->path;
            ++left;
        }
    }
    EXPECT_GT(left, 0) << "the stop came before the end";
    EXPECT_EQ(worker.pending, left);
    EXPECT_GT(worker.decoded.load(), static_cast<int>(made.size()))
        << "decodes were under way and their pictures dropped";
    EXPECT_EQ(g_posted, made);

    // Started again, the worker makes exactly the entries the stop left.
    ASSERT_TRUE(StartThumbnailWorkerThread(&worker));
    ASSERT_EQ(worker.task.Wait(static_cast<DWORD>(ScaledTestTime(20000))), WAIT_OBJECT_0);
    worker.task.Wait();
    ReceivePosts();
    EXPECT_EQ(g_posted.size(), worker.items.size()) << "each entry reported once";
    for (const auto& item : worker.items) {
        EXPECT_NE(item->state & THUMBNAIL_HANDLED, 0u) << item->path;
        EXPECT_EQ(item->width, 96) << item->path;
        EXPECT_EQ(item->height, 96) << item->path;
    }
    EXPECT_EQ(worker.pending, 0);
}

// The thumbnail threads of this process (the worker's, "orvx-thumbwork", and its decode threads):
// for each by its id, the processor time it has used and the time it has waited for a processor
// while ready to run, in milliseconds, from the scheduler's own account.
struct ThreadTimes {
    int64_t ranMs = 0, waitedMs = 0;
    bool decode = false;
};
std::map<std::string, ThreadTimes> ThumbnailThreadTimes() {
    std::map<std::string, ThreadTimes> threads;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::string name, schedstat;
        if (!ReadWholeFile((task.path() / "comm").string(), name) ||
            !ReadWholeFile((task.path() / "schedstat").string(), schedstat) ||
            !name.starts_with("orvx-thumb"))
            continue;
        long long ranNs = 0, waitedNs = 0;
        std::istringstream(schedstat) >> ranNs >> waitedNs;
        threads[task.path().filename().string()] = {ranNs / 1000000, waitedNs / 1000000,
                                                    !name.starts_with("orvx-thumbwork")};
    }
    return threads;
}

int64_t DecodeThreadsProcessorMs() {
    int64_t ms = 0;
    for (const auto& [id, times] : ThumbnailThreadTimes())
        ms += times.decode ? times.ranMs : 0;
    return ms;
}

// The processor time of the whole process, in milliseconds.
int64_t ProcessProcessorMs() {
    timespec now = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// A progressive JPEG is decoded almost whole inside libjpeg before the first row: a stop while
// several decode threads are in there is heard inside the library, not after each file.
TEST_F(ThumbnailWorkerTest, AStopAmidLargeProgressiveDecodesReturnsAtOnce) {
    SetScreenBitsForTesting(24);
    SetThumbnailProcessorsForTesting(3);
    fs::remove(folder / "sub");
    {
        // Fine detail everywhere, about 36 megapixels: over a second of decoding each.
        ImagePtr image =
            MakeFilledImage(ImageSpec(PIXEL_RGB), 6000, 6000, [](int32_t y, int32_t i) {
                const uint32_t noise = (static_cast<uint32_t>(i) * 2654435761u ^ y * 40503u) >> 25;
                return static_cast<uint8_t>((y * 7 + i * 3 + ((i * i) >> 9) + noise) & 0xFF);
            });
        ASSERT_NE(image, nullptr);
        const JpegSaveOptions options = {0, 98, 1};
        CFileByteStream stream;
        ASSERT_TRUE(stream.Open((folder / "p0.jpg").c_str(), GENERIC_WRITE));
        ASSERT_EQ(SaveJpegImage(&stream, image.get(), &options, nullptr), 0u);
        ASSERT_TRUE(stream.Close());
    }
    for (const char* name : {"p1.jpg", "p2.jpg"})
        fs::copy_file(folder / "p0.jpg", folder / name);
    TakeEntries();
    Listen();
    ASSERT_TRUE(Start());
    // The decodes are well inside their files once their threads have decoded for a while,
    // however long a busy machine takes to give them that time.
    const auto started = std::chrono::steady_clock::now();
    while (DecodeThreadsProcessorMs() < 300 && std::chrono::steady_clock::now() - started <
                                                   std::chrono::milliseconds(ScaledTestTime(60000)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The threads' waits for a processor are read all through the stop, since a thread's
    // account goes with it as it ends.
    const std::map<std::string, ThreadTimes> before = ThumbnailThreadTimes();
    std::map<std::string, ThreadTimes> last = before;
    std::atomic<bool> ended{false};
    std::thread watch([&] {
        while (!ended) {
            for (const auto& [id, times] : ThumbnailThreadTimes())
                last[id] = times;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int64_t processorBefore = ProcessProcessorMs();
    const auto stopped = std::chrono::steady_clock::now();
    StopThumbnailWorkerThread(&worker);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - stopped)
                          .count();
    const int64_t processWide = ProcessProcessorMs() - processorBefore;
    ended = true;
    watch.join();
    // The threads run below normal priority, and on a busy machine wait for a processor to hear
    // the stop: the longest any of them waited so is the machine's, not the program's. What
    // they ran is theirs alone: the process's own clock also counts this test's watch of them.
    int64_t machine = 0, processor = 0, longest = 0;
    for (const auto& [id, times] : before) {
        machine = std::max(machine, last[id].waitedMs - times.waitedMs);
        processor += last[id].ranMs - times.ranMs;
        longest = std::max(longest, last[id].ranMs - times.ranMs);
    }
    EXPECT_LT(took - machine, ScaledTestTime(500))
        << "the stop took " << took << " ms, " << machine << " ms of it waiting for a processor";
    // What each decode thread did once stopped, however the machine shared its processors: a
    // stop heard only after a hundred more of libjpeg's calls cleared and decoded for a tenth of
    // a second and more in each thread. Each thread's own, since their number follows the
    // machine's processors: eight threads that each heard the stop at once came to 101 ms. The
    // thread sanitizer's runtime also clears its record of each freed buffer, a few hundred
    // megabytes of coefficients per decode here, on the thread that frees it.
#if defined(__SANITIZE_THREAD__)
    constexpr int64_t kAfterStopMs = 300;
#else
    constexpr int64_t kAfterStopMs = 100;
#endif
    EXPECT_LT(longest, ScaledTestTime(kAfterStopMs))
        << "ms of a thumbnail thread's processor time after the stop (" << processor
        << " ms for all of them, " << processWide << " ms for the whole process)";
    // Counted as each decode ends, and none begins once the stop is set: the stop fell
    // inside a decode.
    EXPECT_GE(worker.decoded.load(), 1) << "no decode had begun";
    ReceivePosts();
    EXPECT_TRUE(g_posted.empty()) << "a cancelled decode made a thumbnail";
}

TEST_F(ThumbnailWorkerTest, AnEntryMovedByASortWhileItDecodesIsReportedAtItsNewPlace) {
    SetScreenBitsForTesting(24);
    SetThumbnailProcessorsForTesting(3);
    fs::remove(folder / "sub");
    MakeLargePicture(folder / "a.png");
    for (const char* name : {"b.png", "c.png", "d.png", "e.png", "f.png"})
        fs::copy_file(folder / "a.png", folder / name);
    TakeEntries();
    auto byName = [](const auto& a, const auto& b) { return a->path < b->path; };
    // Listed from f down to a; the window sorts them once the listing ends.
    std::sort(worker.items.rbegin(), worker.items.rend(), byName);
    worker.listingDone = false;
    Listen();
    ASSERT_TRUE(Start());
    int handledAtSort = -1;
    ASSERT_TRUE(WaitForWorker([&] {
        int queued = 0;
        int handled = 0;
        for (const auto& item : worker.items) {
            queued += (item->state & THUMBNAIL_QUEUED) != 0;
            handled += (item->state & THUMBNAIL_HANDLED) != 0;
        }
        if (queued < 6 && handled == 0)
            return false;
        // All six are on their way: sort them as the window does, in the same hold of the lock.
        handledAtSort = handled;
        std::stable_sort(worker.items.begin(), worker.items.end(), byName);
        worker.restart = true;
        worker.listingDone = true;
        return true;
    }));
    ASSERT_EQ(handledAtSort, 0) << "a decode ended before all six were handed out";
    ASSERT_EQ(worker.task.Wait(static_cast<DWORD>(ScaledTestTime(20000))), WAIT_OBJECT_0);
    worker.task.Wait();
    ReceivePosts();
    // Made in the order chosen (f first); f now stands last.
    EXPECT_EQ(g_posted, (std::vector<int>{5, 4, 3, 2, 1, 0}));
}

} // namespace thumbnail_worker_test
} // namespace
