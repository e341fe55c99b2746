/*
 * Checks the raster image that keeps only a window of its rows in memory and the rest in swap
 * storage. A test sets format fields, calls Create, then reaches rows through LockRows, LockBits
 * or a SwapOut and SwapIn pair, marking the image dirty after it writes. Many checks write a row,
 * force the window elsewhere and read the row back, which shows that the data went through
 * storage. The memory override and the paging switch are shared by all images, so tests set them
 * before the call whose window they are to shape.
 */
#include "core/RasterImage.h"
#include "core/AppServices.h"
#include "core/Arrays.h"
#include "core/ErrorCodes.h"
#include "core/ImageMemory.h"
#include "core/ImagePtr.h"
#include "core/TempStorage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {
namespace raster_image_test {

class RasterImageTest : public ::testing::Test {
protected:
    // Window sizes come from a fixed memory figure, not from the machine.
    void SetUp() override { SetAvailableMemoryOverride(64ull << 20); }
    // Tests change the figure partway through, so it goes back to 0 after each one, whether the
    // test passed or not.
    void TearDown() override { SetAvailableMemoryOverride(0); }

    // The format fields must be set before Create, which reads them to work out the row size and
    // may correct them. The image returned has no rows yet; a test that needs a palette can set it
    // at this stage.
    static ImagePtr NewImage(int32_t format, int32_t bits, int32_t alpha) {
        ImagePtr image(CreateRasterImage(0));
        image->pixelFormat = format;
        image->bitsPerChannel = bits;
        image->hasAlpha = alpha;
        return image;
    }
};

TEST_F(RasterImageTest, RowBytesAndForcedBitsOfEveryFormat) {
    struct Case {
        const char* name;
        int32_t format, bits, alpha, width;
        int32_t rowBytes, bitsAfter, alphaAfter;
    };
    // A row is width times channels times bits, rounded up to a multiple of 4 bytes. Bilevel 33
    // wide needs 33 bits, so 5 bytes, stored as 8; CMYK with alpha, 3 wide, needs 3 x 5 = 15,
    // stored as 16. Depths other than 8 and 16 go up to the next of the two, while bilevel and
    // palette force their own depth and drop alpha.
    const Case cases[] = {
        {"bilevel 33 wide", PIXEL_BILEVEL, 8, 1, 33, 8, 1, 0},
        {"bilevel 32 wide", PIXEL_BILEVEL, 1, 0, 32, 4, 1, 0},
        {"palette ignores bits and alpha", PIXEL_PALETTE, 16, 1, 5, 8, 8, 0},
        {"grey 8", PIXEL_GREY, 8, 0, 5, 8, 8, 0},
        {"grey 16 with alpha", PIXEL_GREY, 16, 1, 3, 12, 16, 1},
        {"rgb 3 bits becomes 8", PIXEL_RGB, 3, 0, 10, 32, 8, 0},
        {"rgb 12 bits becomes 16", PIXEL_RGB, 12, 0, 10, 60, 16, 0},
        {"rgb alpha 16 bits, 10 wide", PIXEL_RGB, 16, 1, 10, 80, 16, 1},
        {"rgb alpha 8 bits", PIXEL_RGB, 8, 1, 7, 28, 8, 1},
        {"lab", PIXEL_LAB, 8, 0, 2, 8, 8, 0},
        {"cmyk 16", PIXEL_CMYK, 16, 0, 3, 24, 16, 0},
        {"cmyk with alpha", PIXEL_CMYK, 8, 1, 3, 16, 8, 1},
        {"reserved three-channel code", PIXEL_RESERVED5, 8, 0, 3, 12, 8, 0},
        {"reserved four-channel code", PIXEL_RESERVED9, 8, 0, 3, 12, 8, 0},
    };
    for (const Case& c : cases) {
        auto image = NewImage(c.format, c.bits, c.alpha);
        ASSERT_EQ(image->Create(c.width, 4), 1) << c.name << ": " << image->lastError;
        EXPECT_EQ(image->rowBytes, c.rowBytes) << c.name;
        EXPECT_EQ(image->bitsPerChannel, c.bitsAfter) << c.name;
        EXPECT_EQ(image->hasAlpha, c.alphaAfter) << c.name;
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->rowCount, 4) << c.name;
        // No selection has been set, so GetSelection reports the whole image.
        ImageSelection s = image->GetSelection();
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, 4);
    }
}

TEST_F(RasterImageTest, CreateRefusesBadSizesAndFormats) {
    struct Case {
        const char* name;
        int32_t format, bits, alpha, width, height;
        uint32_t error;
    };
    // Sides run from 1 to 30000, and the two ways of leaving that range have different errors. In
    // the last row both sides are within it and a row is 23170 x 8 = 185360 bytes, so only the
    // total size can refuse it.
    const Case cases[] = {
        {"zero width", PIXEL_GREY, 8, 0, 0, 5, 87},
        {"negative height", PIXEL_GREY, 8, 0, 5, -1, 87},
        {"too wide", PIXEL_GREY, 8, 0, 30001, 1, ERR_BAD_IMAGE_SIZE},
        {"too high", PIXEL_GREY, 8, 0, 1, 30001, ERR_BAD_IMAGE_SIZE},
        {"any format", PIXEL_ANY, 8, 0, 5, 5, ERR_UNSUPPORTED},
        {"unknown format", 42, 8, 0, 5, 5, ERR_UNSUPPORTED},
        // Rows times row bytes just above 4 GiB: a 32-bit product would wrap to 9264 bytes.
        {"16-bit RGBA 23170 x 23171", PIXEL_RGB, 16, 1, 23170, 23171, 87},
    };
    for (const Case& c : cases) {
        auto image = NewImage(c.format, c.bits, c.alpha);
        EXPECT_EQ(image->Create(c.width, c.height), 0) << c.name;
        EXPECT_EQ(image->lastError, c.error) << c.name;
        // A refused Create must leave neither a window nor a width behind, so that the image still
        // reads as empty.
        EXPECT_EQ(image->window, nullptr) << c.name;
        EXPECT_EQ(image->width, 0) << c.name;
    }
}

TEST_F(RasterImageTest, LargestGreyImageIsCreatedWithAWindow) {
    auto image = NewImage(PIXEL_GREY, 8, 0);
    // The rows come to 900,000,000 bytes against the 64 MiB set by the fixture, so the image
    // cannot be held whole and has to work through a window.
    ASSERT_EQ(image->Create(30000, 30000), 1) << image->lastError;
    EXPECT_GE(image->windowCapacity, 5);
    EXPECT_LT(image->windowCapacity, 30000);
    int32_t count = 1;
    uint8_t** rows = image->LockRows(29999, &count, ROWLOCK_WRITE);
    ASSERT_NE(rows, nullptr);
    std::memset(rows[0], 0x5A, 30000);
    image->dirty = 1;
    // The count is passed by address and the call may change it, so it is set anew before each
    // lock.
    count = 1;
    // The window is smaller than the image, so rows 0 and 29999 cannot be in it together. Loading
    // row 0 pushes the written row out, and the 0x5A read below has to come from storage.
    ASSERT_NE(image->LockRows(0, &count, ROWLOCK_LOAD), nullptr);
    count = 1;
    rows = image->LockRows(29999, &count, ROWLOCK_LOAD);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows[0][29999], 0x5A);
}

TEST_F(RasterImageTest, WindowSizeFollowsPagingSwitchAndMemory) {
    // 64 MiB of free memory: a 1000 x 1000 grey image fits 67 times, so it is held whole.
    auto whole = NewImage(PIXEL_GREY, 8, 0);
    ASSERT_EQ(whole->Create(1000, 1000), 1);
    EXPECT_EQ(whole->windowCapacity, 1000);

    // Too little memory for even a tenth: never fewer than 5 rows.
    SetAvailableMemoryOverride(1000);
    auto small = NewImage(PIXEL_GREY, 8, 0);
    ASSERT_EQ(small->Create(1000, 1000), 1);
    EXPECT_EQ(small->windowCapacity, 5);
    // The minimum of 5 rows is itself limited by the height: an image of 3 rows gets a window of
    // 3.
    auto tiny = NewImage(PIXEL_GREY, 8, 0);
    ASSERT_EQ(tiny->Create(10, 3), 1);
    EXPECT_EQ(tiny->windowCapacity, 3);

    // The image takes the switch over when it is constructed. Paging is back on before Create
    // runs, yet this image still holds all 1000 rows, although the memory figure is still 1000
    // bytes. Switching back at once also keeps a failed assertion below from leaving paging off
    // for other tests.
    SetPagingSwitch(0);
    auto unpaged = NewImage(PIXEL_GREY, 8, 0);
    SetPagingSwitch(1);
    EXPECT_EQ(unpaged->pagingEnabled, 0);
    ASSERT_EQ(unpaged->Create(1000, 1000), 1);
    EXPECT_EQ(unpaged->windowCapacity, 1000);
}

TEST_F(RasterImageTest, PaletteIsKeptOnlyForPaletteImages) {
    RGBQUAD entries[300];
    for (int i = 0; i < 300; ++i)
        entries[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i * 3), static_cast<BYTE>(i * 7), 0};
    auto image = NewImage(PIXEL_PALETTE, 8, 0);
    // The count is cut to 256, the most that 8-bit indices can address. The channel values wrap to
    // a byte: 255 x 7 = 1785 is stored as 249.
    ASSERT_EQ(image->SetPalette(entries, 300), 1);
    int32_t n = 0;
    RGBQUAD* palette = image->GetPalette(&n);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(n, 256);
    EXPECT_EQ(palette[255].rgbRed, static_cast<BYTE>(255 * 7));
    EXPECT_EQ(image->SetPalette(entries, 0), 0);
    EXPECT_EQ(image->SetPalette(nullptr, 4), 0);
    EXPECT_EQ(image->lastError, 87u);

    RGBQUAD copy[8];
    // The 0xFF fill makes the clearing visible: only 3 entries exist, and the other 5 of the 8
    // asked for must come back as zeros, while the result still counts just the 3.
    std::memset(copy, 0xFF, sizeof copy);
    ASSERT_EQ(image->SetPalette(entries, 3), 1);
    EXPECT_EQ(image->CopyPalette(copy, 8, 1), 3);
    EXPECT_EQ(copy[2].rgbGreen, 6);
    EXPECT_EQ(copy[3].rgbBlue, 0);
    EXPECT_EQ(copy[7].rgbReserved, 0);

    auto rgb = NewImage(PIXEL_RGB, 8, 0);
    EXPECT_EQ(rgb->SetPalette(entries, 4), 0);
    EXPECT_EQ(rgb->lastError, 87u);
    EXPECT_EQ(rgb->GetPalette(&n), nullptr);
    // The count still held 256 from the earlier call, so the 0 shows that it is written even when
    // there is no palette.
    EXPECT_EQ(n, 0);
}

TEST_F(RasterImageTest, SwapOutAndInRestorePaletteWindowAndRows) {
    SetAvailableMemoryOverride(1); // windows of 5 rows
    auto image = NewImage(PIXEL_PALETTE, 8, 0);
    RGBQUAD entries[16];
    for (int i = 0; i < 16; ++i)
        entries[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 9, 0};
    ASSERT_EQ(image->SetPalette(entries, 16), 1);
    ASSERT_EQ(image->Create(64, 40), 1);
    ASSERT_EQ(image->windowCapacity, 5);
    // Each row is filled with its own number. With 40 rows and a window of 5, most of them have
    // left memory by the end of the loop.
    for (int32_t r = 0; r < 40; ++r) {
        int32_t count = 1;
        uint8_t** row = image->LockRows(r, &count, ROWLOCK_WRITE);
        ASSERT_NE(row, nullptr);
        std::memset(row[0], r, 64);
        image->dirty = 1;
    }

    // Swapping out gives up the window and the palette memory but keeps the entry count and the
    // window's row count, which SwapIn needs to rebuild both.
    ASSERT_EQ(image->SwapOut(), 1);
    EXPECT_EQ(image->window, nullptr);
    EXPECT_EQ(image->palette, nullptr);
    EXPECT_EQ(image->paletteEntries, 16);
    EXPECT_EQ(image->savedWindowRows, 5);
    ASSERT_EQ(image->SwapOut(), 1); // a second one does nothing more
    EXPECT_EQ(image->savedWindowRows, 5);
    int32_t n = -1;
    EXPECT_EQ(image->GetPalette(&n), nullptr);
    EXPECT_EQ(n, 0);

    ASSERT_EQ(image->SwapIn(), 1);
    EXPECT_EQ(image->windowCapacity, 5);
    // -1 means that no window size is waiting to be restored.
    EXPECT_EQ(image->savedWindowRows, -1);
    RGBQUAD* palette = image->GetPalette(&n);
    ASSERT_EQ(n, 16);
    EXPECT_EQ(std::memcmp(palette, entries, sizeof entries), 0);
    for (int32_t r = 0; r < 40; ++r) {
        int32_t count = 1;
        uint8_t** row = image->LockRows(r, &count, ROWLOCK_LOAD);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row[0][0], r);
        EXPECT_EQ(row[0][63], r);
    }
}

// Asks to stop at its stopAt-th question (from 1; 0 never), counting them all.
class StopAtQuestion final : public CProgressSink {
public:
    explicit StopAtQuestion(int stopAt) : m_stopAt(stopAt) {}
    int32_t Begin(int32_t) override { return 0; }
    // A Step counts as a question too, since it goes through CancelAsked, so stopAt numbers both
    // kinds in one sequence.
    [[nodiscard]] uint32_t Step(int32_t) override { return CancelAsked() ? ERR_CANCELLED : 0; }
    void End() override {}
    // Counting comes before the comparison, so the first question is 1 and a stopAt of 0 never
    // matches. Only the one question is answered with true; later ones get false again.
    [[nodiscard]] bool CancelAsked() override { return ++asked == m_stopAt; }
    int asked = 0;

private:
    int m_stopAt;
};

// The minor page faults this thread has taken so far.
long ThreadFaults() {
    // Counted for the calling thread alone, so page faults of other threads do not disturb the
    // comparison.
    struct rusage usage {};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_minflt : -1;
}

// The bytes this thread has read through system calls so far.
long long ThreadReadBytes() {
    std::ifstream io("/proc/thread-self/io");
    // The rchar figure counts bytes asked for through read calls even when the page cache serves
    // them, so it does not depend on whether the disk was touched. The prefix is 6 characters
    // long, and stoll skips the blank after it.
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

// Bringing a large image back from the swap file hears its stop every few megabytes: a stop
// asked before the rows, or amid them, ends the swap-in with ERR_CANCELLED having read, and
// taken the memory of, at most the pieces up to it, and the image stays out, whole in the file,
// for the next swap-in.
TEST_F(RasterImageTest, ASwapInHearsItsStopAmidTheRowsAndLeavesTheImageOut) {
    SetAvailableMemoryOverride(1ull << 30); // a window of every row
    auto image = NewImage(PIXEL_GREY, 8, 0);
    const int32_t width = 4096, height = 6144; // 24 MiB: three pieces of a transfer
    ASSERT_EQ(image->Create(width, height), 1);
    ASSERT_EQ(image->windowCapacity, height);
    int32_t count = height;
    uint8_t** rows = image->LockRows(0, &count, ROWLOCK_WRITE);
    ASSERT_NE(rows, nullptr);
    for (int32_t r = 0; r < height; ++r)
        std::memset(rows[r], r * 7 + 1, static_cast<size_t>(width));
    image->dirty = 1;
    const long long piece = SWAP_TRANSFER_PIECE;
    // The faults of a whole swap-in into memory given back to the system, each piece's pages
    // taken as it comes.
    ASSERT_EQ(image->SwapOut(), 1);
    // Without the trim the next swap-in could reuse pages that are already mapped, and its fault
    // count would say nothing about how much memory it took.
    TrimImageMemory(0);
    long wholeFaults = ThreadFaults();
    ASSERT_EQ(image->SwapIn(), 1);
    wholeFaults = ThreadFaults() - wholeFaults;
    // The stop at question k comes before piece k is read, so k - 1 pieces may have been read:
    // none for 1, two for 3.
    for (const int stopAt : {1, 2, 3}) {
        SCOPED_TRACE("a stop at question " + std::to_string(stopAt));
        // Each round begins with the image in memory, brought back by the complete swap-in that
        // ends the round before.
        ASSERT_EQ(image->SwapOut(), 1);
        TrimImageMemory(0);
        StopAtQuestion stop(stopAt);
        const long long before = ThreadReadBytes();
        // Taken after the byte count and read again before the next one, so the faults of opening
        // and parsing the proc file stay out of the difference.
        const long faultsBefore = ThreadFaults();
        EXPECT_EQ(image->SwapIn(&stop), 0);
        const long faults = ThreadFaults() - faultsBefore;
        EXPECT_EQ(image->lastError, ERR_CANCELLED);
        // The reading of the count itself comes on top, a few hundred bytes.
        EXPECT_LE(ThreadReadBytes() - before, (stopAt - 1) * piece + 4096);
        // The pieces up to the stop, of three: the window's table and rounding on top.
        EXPECT_LE(faults * 3, wholeFaults * stopAt * 11 / 10 + 8)
            << faults << " faults against " << wholeFaults << " for the whole image";
        EXPECT_EQ(image->window, nullptr);
        // The saved row count has to survive the stopped attempt, because the next SwapIn takes
        // the window size from it.
        EXPECT_EQ(image->savedWindowRows, height);

        StopAtQuestion never(0);
        ASSERT_EQ(image->SwapIn(&never), 1);
        EXPECT_GE(never.asked, 3) << "the rows were not read in pieces";
        // A stride of 509 samples 13 rows across all three pieces. The fill value repeats every
        // 256 rows, and 509 is no multiple of that, so neighbouring samples differ.
        for (int32_t r = 0; r < height; r += 509) {
            count = 1;
            rows = image->LockRows(r, &count, ROWLOCK_LOAD);
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(rows[0][0], static_cast<uint8_t>(r * 7 + 1)) << r;
            EXPECT_EQ(rows[0][width - 1], static_cast<uint8_t>(r * 7 + 1)) << r;
        }
    }
}

TEST_F(RasterImageTest, LockBitsGivesContiguousRowsAndRestoresTheWindow) {
    SetAvailableMemoryOverride(1);
    auto image = NewImage(PIXEL_RGB, 8, 0);
    ASSERT_EQ(image->Create(10, 50), 1);
    ASSERT_EQ(image->windowCapacity, 5);
    int32_t count = 1;
    ASSERT_NE(image->LockRows(30, &count, ROWLOCK_WRITE), nullptr);
    // Entry 0 of the row table is the first row locked, here row 30. It is changed but not yet
    // stored when LockBits is called, so the 0x33 found at 30 x 32 = 960 shows that pending
    // changes are carried into the contiguous block.
    std::memset(image->GetRowTable()[0], 0x33, image->rowBytes);
    image->dirty = 1;

    uint8_t* bits = image->LockBits();
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(image->savedWindowRows, 5);
    EXPECT_EQ(bits[30 * image->rowBytes], 0x33);
    // A row has 30 colour bytes and 2 of padding, so offset 29 in row 49 is the last colour byte
    // of the image. UnlockBits shrinks the window back to 5 rows, and the byte must be stored by
    // then to be read again below.
    bits[49 * image->rowBytes + 29] = 0x77;
    image->dirty = 1;
    ASSERT_EQ(image->UnlockBits(), 1);
    EXPECT_EQ(image->windowCapacity, 5);
    EXPECT_EQ(image->savedWindowRows, -1);
    count = 1;
    uint8_t** row = image->LockRows(49, &count, ROWLOCK_LOAD);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0][29], 0x77);

    // An image held whole: nothing to save or restore.
    SetAvailableMemoryOverride(64ull << 20);
    auto whole = NewImage(PIXEL_GREY, 8, 0);
    ASSERT_EQ(whole->Create(10, 10), 1);
    ASSERT_NE(whole->LockBits(), nullptr);
    EXPECT_EQ(whole->savedWindowRows, -1);
    EXPECT_EQ(whole->UnlockBits(), 1);
    EXPECT_EQ(whole->windowCapacity, 10);

    // Create was never called on this image, so there are no rows to lock.
    auto empty = NewImage(PIXEL_GREY, 8, 0);
    EXPECT_EQ(empty->LockBits(), nullptr);
}

TEST_F(RasterImageTest, SelectionIsClippedToTheImage) {
    struct Case {
        const char* name;
        ImageSelection in;
        ImageSelection stored;
    };
    // A negative origin moves to 0 and the size stays 20. At the far edges the size is cut: from x
    // = 90 only 10 of 50 columns are left, from y = 95 only 5 rows. A selection with nothing
    // inside the image is stored with width and height -1.
    const Case cases[] = {
        {"negative origin", {-5, -5, 20, 20}, {0, 0, 20, 20}},
        {"past the right edge", {100, 0, 5, 5}, {0, 0, -1, -1}},
        {"cut at the edges", {90, 95, 50, 50}, {90, 95, 10, 5}},
        {"empty", {10, 10, 0, 5}, {0, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        auto image = NewImage(PIXEL_GREY, 8, 0);
        ASSERT_EQ(image->Create(100, 100), 1);
        // Starting from a full selection shows that the -1 comes from SetSelection and not from
        // the state after Create.
        image->selection = {0, 0, 100, 100};
        image->SetSelection(c.in);
        EXPECT_EQ(image->selection.width, c.stored.width) << c.name;
        EXPECT_EQ(image->selection.height, c.stored.height) << c.name;
        if (c.stored.width != -1) {
            EXPECT_EQ(image->selection.x, c.stored.x) << c.name;
            EXPECT_EQ(image->selection.y, c.stored.y) << c.name;
        } else {
            // GetSelection turns the stored -1 into the whole image, so callers never have to
            // handle it themselves.
            ImageSelection whole = image->GetSelection();
            EXPECT_EQ(whole.x, 0);
            EXPECT_EQ(whole.width, 100) << c.name;
            EXPECT_EQ(whole.height, 100) << c.name;
        }
    }
}

// Counts its own destruction, so the tests can see which pages a list deleted.
struct CountedImage : CRasterImage {
    explicit CountedImage(int* deaths)
        : CRasterImage(GetAppTempStorage(), 0, 0), m_deaths(deaths) {}
    // The counter is reached through a pointer and has to outlive the image; the test declares it
    // ahead of the holder for that reason.
    ~CountedImage() override { ++*m_deaths; }
    int* m_deaths;
};

TEST_F(RasterImageTest, PagesBelongToTheirFirstPage) {
    auto image = NewImage(PIXEL_GREY, 8, 0);
    EXPECT_EQ(image->GetPage(0), image.get());
    EXPECT_EQ(image->GetPage(1), nullptr);
    int32_t count = -1;
    EXPECT_EQ(image->GetPages(&count), nullptr);
    EXPECT_EQ(count, 0);

    // With 1 the new page is added to the image's list and belongs to the image, so the plain
    // pointer is not to be deleted here. Page numbers start with the image itself as 0, whereas
    // the array from GetPages holds only the added pages, with page 1 at index 0.
    CRasterImage* page1 = image->NewPage(1);
    ASSERT_NE(page1, nullptr);
    EXPECT_EQ(page1->loadFlags, LOADFLAG_ALL_PAGES);
    CRasterImage* page2 = image->NewPage(1);
    EXPECT_EQ(image->GetPage(1), page1);
    EXPECT_EQ(image->GetPage(2), page2);
    EXPECT_EQ(image->GetPage(3), nullptr);
    EXPECT_EQ(image->GetPage(-1), nullptr);
    ASSERT_NE(image->GetPages(&count), nullptr);
    EXPECT_EQ(count, 2);

    // With 0 the page stays out of the list and the caller owns it, hence the ImagePtr. RemovePage
    // does not find it and gives 0.
    ImagePtr loose(image->NewPage(0));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(image->GetPages(&count)[0], reinterpret_cast<uintptr_t>(page1));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(image->RemovePage(loose.get()), 0);
    EXPECT_EQ(image->RemovePage(page1), 1);
    // Removal closes the gap, so the former page 2 now answers to number 1.
    EXPECT_EQ(image->GetPage(1), page2);

    int deaths = 0;
    auto* owned = new CountedImage(&deaths);
    auto* kept = new CountedImage(&deaths);
    kept->notOwned = 1;
    auto holder = NewImage(PIXEL_GREY, 8, 0);
    CRasterImage* added = holder->NewPage(1); // creates the list
    ASSERT_NE(added, nullptr);
    ASSERT_GE(
        PointerArrayInsert(holder->pages, holder->pages->count, reinterpret_cast<uintptr_t>(owned)),
        0);
    ASSERT_GE(
        PointerArrayInsert(holder->pages, holder->pages->count, reinterpret_cast<uintptr_t>(kept)),
        0);
    holder.reset(); // deletes `added` and `owned`, keeps `kept`
    EXPECT_EQ(deaths, 1);
    // The holder left this page alone because of notOwned, so the test has to delete it; that
    // second death comes after the count was checked.
    delete kept;
}

TEST_F(RasterImageTest, CopyImageLayoutCopiesDescriptionAndPalette) {
    auto source = NewImage(PIXEL_PALETTE, 8, 0);
    source->xResolution = 0x480000;
    source->yResolution = 0x960000;
    // The destination starts with another format, depth and alpha, so each value checked below
    // must have come from the source.
    auto destination = NewImage(PIXEL_RGB, 16, 1);
    // A palette source without palette cannot give one.
    EXPECT_EQ(CopyImageLayout(destination.get(), source.get()), 87u);

    RGBQUAD entries[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    ASSERT_EQ(source->SetPalette(entries, 2), 1);
    ASSERT_EQ(CopyImageLayout(destination.get(), source.get()), 0u);
    EXPECT_EQ(destination->pixelFormat, PIXEL_PALETTE);
    EXPECT_EQ(destination->bitsPerChannel, 8);
    EXPECT_EQ(destination->hasAlpha, 0);
    EXPECT_EQ(destination->yResolution, 0x960000);
    int32_t n = 0;
    ASSERT_NE(destination->GetPalette(&n), nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(CopyImageLayout(nullptr, source.get()), 87u);
}

} // namespace raster_image_test
} // namespace
