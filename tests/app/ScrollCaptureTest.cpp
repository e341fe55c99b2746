// The scrolling capture's parts that need no window: the marker pattern and its runs, the search
// for the movement on synthetic screens, and the rows written to the capture's file.
#include "app/ScrollCapture.h"

#include "core/DibImage.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinHandle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace scroll_capture_test {

// A 24-bit picture whose pixel (x, y), counted from the top, has blue x, green y and red
// `shade`; bottom-up (positive height) or top-down.
HGLOBAL MakePicture(int width, int height, bool topDown, int shade = 7) {
    HGLOBAL dib = CreatePackedDib(width, height, 24);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    const int rowBytes = (24 * width + 31) / 32 * 4;
    uint8_t* bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bits + static_cast<size_t>(topDown ? y : height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<uint8_t>(x);
            row[x * 3 + 1] = static_cast<uint8_t>(y);
            row[x * 3 + 2] = static_cast<uint8_t>(shade);
        }
    }
    if (topDown)
        header->biHeight = -height;
    GlobalUnlock(dib);
    return dib;
}

// Paints the three marker runs of the pattern onto row y (from the top) of the picture.
void PaintMarkers(HGLOBAL dib, int y, int margin, int span, const DWORD* pattern) {
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const int rowBytes = (24 * header->biWidth + 31) / 32 * 4;
    uint8_t* row = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header) +
                   static_cast<size_t>(header->biHeight < 0 ? y : height - 1 - y) * rowBytes;
    MarkerRun runs[3];
    ScrollMarkerRuns(margin, span, runs);
    for (const MarkerRun& run : runs)
        for (int i = 0; i < run.length; ++i) {
            uint8_t* pixel = row + (run.start + i) * 3;
            pixel[0] = static_cast<uint8_t>(pattern[i] >> 16);
            pixel[1] = static_cast<uint8_t>(pattern[i] >> 8);
            pixel[2] = static_cast<uint8_t>(pattern[i]);
        }
    GlobalUnlock(dib);
}

TEST(ScrollMarkers, PatternsAndRunsStayInsideTheSpan) {
    InitScrollMarkers();
    const DWORD* deep = ScrollMarkersForDepth(24);
    const DWORD* shallow = ScrollMarkersForDepth(16);
    for (int i = 0; i < SCROLL_MARKER_LENGTH; ++i) {
        const DWORD grey = static_cast<DWORD>(8 * i + 3) * 0x010101u;
        EXPECT_EQ(deep[i], grey) << i;
        EXPECT_TRUE(shallow[i] == 0 || shallow[i] == 0xFFFFFF) << i;
    }
    EXPECT_EQ(ScrollMarkersForDepth(32), deep);
    struct Case {
        int span;
        MarkerRun left, right, middle;
    } cases[] = {
        {100, {10, 16}, {94, 16}, {52, 16}}, // three full runs, the middle one centred
        {40, {10, 16}, {34, 16}, {26, 8}},   // room for half a middle run
        {20, {10, 16}, {26, 4}, {20, 0}},    // a short right run and no middle one
        {5, {10, 5}, {15, 0}, {12, 0}},      // narrower than one run
        {-3, {10, 0}, {7, 0}, {8, 0}},       // an area narrower than its margins gets none
    };
    for (const Case& c : cases) {
        MarkerRun runs[3];
        ScrollMarkerRuns(10, c.span, runs);
        EXPECT_EQ(runs[0].start, c.left.start) << c.span;
        EXPECT_EQ(runs[0].length, c.left.length) << c.span;
        EXPECT_EQ(runs[1].length, c.right.length) << c.span;
        if (c.right.length > 0) {
            EXPECT_EQ(runs[1].start, c.right.start) << c.span;
        }
        EXPECT_EQ(runs[2].length, c.middle.length) << c.span;
        if (c.middle.length > 0) {
            EXPECT_EQ(runs[2].start, c.middle.start) << c.span;
        }
        for (const MarkerRun& run : runs)
            if (run.length > 0) {
                EXPECT_GE(run.start, 10) << c.span;
                EXPECT_LE(run.start + run.length, 10 + c.span) << c.span;
            }
    }
}

TEST(ScrollMarkers, TheSearchFindsHowFarTheMarkersMoved) {
    InitScrollMarkers();
    const DWORD* pattern = ScrollMarkersForDepth(24);
    const int margin = 4, span = 120 - 2 * margin, markerRow = 40;
    struct Case {
        const char* name;
        bool topDown;
        int paintedAt; // -1: no markers
        int expected;
    } cases[] = {
        {"moved 16 rows (a list of 16-pixel lines)", false, markerRow - 16, 16},
        {"moved 16 rows, top-down picture", true, markerRow - 16, 16},
        {"moved to the top row", false, 0, markerRow},
        {"did not move: the end was reached", false, markerRow, 0},
        {"scrolled out of sight", false, -1, 0},
    };
    for (const Case& c : cases) {
        HGLOBAL dib = MakePicture(120, 48, c.topDown);
        if (c.paintedAt >= 0)
            PaintMarkers(dib, c.paintedAt, margin, span, pattern);
        EXPECT_EQ(FindScrollMovement(dib, markerRow, margin, span, pattern), c.expected) << c.name;
        GlobalFree(dib);
    }
    // A marker row outside the picture, or a picture of another depth, finds nothing.
    HGLOBAL dib = MakePicture(120, 48, false);
    PaintMarkers(dib, 10, margin, span, pattern);
    EXPECT_EQ(FindScrollMovement(dib, 48, margin, span, pattern), 0);
    EXPECT_EQ(FindScrollMovement(dib, -1, margin, span, pattern), 0);
    GlobalFree(dib);
    HGLOBAL deep = CreatePackedDib(120, 48, 32);
    EXPECT_EQ(FindScrollMovement(deep, 20, margin, span, pattern), 0);
    GlobalFree(deep);
}

// The file's rows, each as its first pixel's green value (the row number it was made with).
std::vector<int> RowsInFile(const std::string& path, int rowBytes) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> rows;
    for (size_t at = 0; at + static_cast<size_t>(rowBytes) <= bytes.size(); at += rowBytes)
        rows.push_back(static_cast<uint8_t>(bytes[at + 1]));
    EXPECT_EQ(bytes.size() % static_cast<size_t>(rowBytes), 0u);
    return rows;
}

TEST(WriteDibRows, WritesWholeRowsInPictureOrderClampedToThePicture) {
    const int width = 5, rowBytes = 16; // 15 bytes of pixels padded to 16
    struct Case {
        const char* name;
        bool topDown;
        int64_t first, count;
        std::vector<int> rows;
    } cases[] = {
        {"bottom-up, three from row 2", false, 2, 3, {2, 3, 4}},
        {"top-down, three from row 2", true, 2, 3, {2, 3, 4}},
        {"the rest", false, 4, -1, {4, 5}},
        {"a negative first row starts at the top", true, -3, 2, {0, 1}},
        {"a count past the end is cut", false, 5, 10, {5}},
        {"nothing past the end", false, 6, 1, {}},
    };
    for (const Case& c : cases) {
        HGLOBAL dib = MakePicture(width, 6, c.topDown);
        const std::string path = UniqueTestPath(".rows");
        HandleGuard file(CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file.Valid()) << c.name;
        EXPECT_EQ(WriteDibRows(file.Get(), dib, c.first, c.count),
                  static_cast<int64_t>(c.rows.size()))
            << c.name;
        file.Reset();
        EXPECT_EQ(RowsInFile(path, rowBytes), c.rows) << c.name;
        GlobalFree(dib);
    }
    // A write that fails stops at once: a file opened for reading takes no row.
    HGLOBAL dib = MakePicture(width, 6, false);
    const std::string path = UniqueTestPath(".rows");
    std::ofstream(path).put('x');
    HandleGuard reading(CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reading.Valid());
    EXPECT_EQ(WriteDibRows(reading.Get(), dib, 0, -1), 0);
    EXPECT_EQ(WriteDibRows(reading.Get(), nullptr, 0, -1), 0);
    GlobalFree(dib);
}

TEST(ScrolledPicture, TheFileLeavesNoNameAndItsRowsBuildTheTallPictureTopFirst) {
    const std::string folder = UniqueTestPath("-private");
    std::filesystem::create_directories(folder);
    HandleGuard file(CreateScrollCaptureFile(folder.c_str()));
    ASSERT_TRUE(file.Valid());
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the file's name stays behind";
    EXPECT_FALSE(HandleGuard(CreateScrollCaptureFile((folder + "/missing").c_str())).Valid());

    // Rows 0 to 3 of a bottom-up picture, then 2 to 5 of a top-down one: a picture of 8 rows.
    HGLOBAL first = MakePicture(5, 6, false);
    HGLOBAL second = MakePicture(5, 6, true);
    ASSERT_EQ(WriteDibRows(file.Get(), first, 0, 4), 4);
    ASSERT_EQ(WriteDibRows(file.Get(), second, 2, -1), 4);
    struct Case {
        int64_t rows;
        std::vector<int> greens; // each row's green from the top; a row past the file is black
    } cases[] = {
        {8, {0, 1, 2, 3, 2, 3, 4, 5}}, {10, {0, 1, 2, 3, 2, 3, 4, 5, 0, 0}}, {3, {0, 1, 2}}};
    for (const Case& c : cases) {
        HGLOBAL tall = BuildScrolledPicture(file.Get(), first, c.rows);
        ASSERT_NE(tall, nullptr);
        const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(tall));
        EXPECT_EQ(header->biHeight, c.rows);
        EXPECT_EQ(header->biWidth, 5);
        EXPECT_EQ(header->biBitCount, 24);
        const uint8_t* bits = reinterpret_cast<const uint8_t*>(header) + GetDibBitsOffset(header);
        std::vector<int> greens, reds;
        for (int64_t y = 0; y < c.rows; ++y) {
            const uint8_t* row = bits + (c.rows - 1 - y) * 16;
            greens.push_back(row[1]);
            reds.push_back(row[2]);
        }
        EXPECT_EQ(greens, c.greens) << c.rows;
        EXPECT_EQ(reds[0], 7) << c.rows;
        GlobalUnlock(tall);
        GlobalFree(tall);
    }
    // An endless scroll ends at the most rows; nothing to build without rows.
    HGLOBAL endless = BuildScrolledPicture(file.Get(), first, SCROLL_CAPTURE_MOST_ROWS + 5);
    ASSERT_NE(endless, nullptr);
    EXPECT_EQ(static_cast<const BITMAPINFOHEADER*>(GlobalLock(endless))->biHeight,
              SCROLL_CAPTURE_MOST_ROWS);
    GlobalUnlock(endless);
    GlobalFree(endless);
    EXPECT_EQ(BuildScrolledPicture(file.Get(), first, 0), nullptr);
    GlobalFree(first);
    GlobalFree(second);
}

} // namespace scroll_capture_test
} // namespace
