// The thumbnail worker over real folders: pictures into slots, the unnamed cache file and its
// spill, the slot depths, the catalogue's thumbnails reused and stored, and a stop while another
// thread holds the catalogue.
#include "browser/ui/ThumbnailWorker.h"

#include "browser/Catalog.h"
#include "browser/ui/Thumbnails.h"
#include "core/AppServices.h"
#include "tests/browser/CatalogTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

class ThumbnailWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = UniqueTestPath("-worker");
        fs::create_directories(folder / "sub");
    }
    void TearDown() override {
        for (ThumbnailItem* item : worker.items)
            delete item;
        worker.items.clear();
        CloseIconCacheFile(&worker);
        if (enumerator != nullptr)
            enumerator->Release();
        SetAppCatalog(nullptr);
        SetThumbnailSlotDepthForTesting(0);
        if (catalog != nullptr)
            CloseCatalog(catalog);
        SetAppStringSource(nullptr);
        fs::remove_all(folder);
    }

    // The folder's entries as the window would take them.
    void TakeEntries() {
        for (ThumbnailItem* item : worker.items)
            delete item;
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
        worker.stop.Reset();
    }
    // Runs the worker over the entries to its end.
    void Run() {
        ASSERT_TRUE(CreateIconCacheFile(&worker, kThumbnailBoxSize, kThumbnailBoxSize));
        worker.decoded = 0;
        std::thread thread([this] { ThumbnailWorkerProc(&worker); });
        thread.join();
    }
    ThumbnailItem* Item(const std::string& name) {
        for (ThumbnailItem* item : worker.items)
            if (item->path.substr(static_cast<size_t>(item->nameOffset)) == name)
                return item;
        return nullptr;
    }
    std::vector<uint8_t> Slot(const ThumbnailItem* item) {
        std::vector<uint8_t> bytes(static_cast<size_t>(worker.slotBytes));
        EXPECT_TRUE(ReadThumbnailSlot(&worker, item->slot, bytes.data()));
        return bytes;
    }
    void OpenTestCatalog() {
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
};

TEST_F(ThumbnailWorkerTest, PicturesGetSlotsAndEverythingElseKeepsItsIcon) {
    SetThumbnailSlotDepthForTesting(24);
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
    for (ThumbnailItem* item : worker.items)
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
    SetThumbnailSlotDepthForTesting(24);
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
    for (ThumbnailItem* item : worker.items) {
        if (item->slot < 0)
            continue; // the sub-folder
        ++slotted;
        int i = std::stoi(item->path.substr(static_cast<size_t>(item->nameOffset) + 1, 3));
        std::vector<uint8_t> pixels = Slot(item);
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
        SetThumbnailSlotDepthForTesting(c.depth);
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
    SetThumbnailSlotDepthForTesting(24);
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
    SetThumbnailSlotDepthForTesting(24);
    WriteBmp(folder / "a.bmp", 4, 4, 1, 2, 3);
    TakeEntries();
    ASSERT_TRUE(CreateIconCacheFile(&worker, kThumbnailBoxSize, kThumbnailBoxSize));
    EnterCriticalSection(&CATALOG_LOCK);
    std::thread thread([this] { ThumbnailWorkerProc(&worker); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto started = std::chrono::steady_clock::now();
    worker.stop.Cancel();
    thread.join();
    LeaveCriticalSection(&CATALOG_LOCK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

} // namespace
