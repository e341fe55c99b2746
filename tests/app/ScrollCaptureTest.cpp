// The scrolling capture's parts that need no window: the marker pattern and its runs, the search
// for the movement on synthetic screens, and the rows written to the capture's file.
#include "app/ScrollCapture.h"

#include "core/DibImage.h"
#include "platform/win32/WinFile.h"
#include "platform/win32/WinHandle.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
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
        int found; // the markers' own answer: -1 where none show
    } cases[] = {
        {"moved 16 rows (a list of 16-pixel lines)", false, markerRow - 16, 16, 16},
        {"moved 16 rows, top-down picture", true, markerRow - 16, 16, 16},
        {"moved to the top row", false, 0, markerRow, markerRow},
        {"did not move: the end was reached", false, markerRow, 0, 0},
        {"scrolled out of sight, or painted over", false, -1, 0, -1},
        {"below the marker row: never a movement", false, markerRow + 3, 0, -1},
    };
    for (const Case& c : cases) {
        HGLOBAL dib = MakePicture(120, 48, c.topDown);
        if (c.paintedAt >= 0)
            PaintMarkers(dib, c.paintedAt, margin, span, pattern);
        EXPECT_EQ(FindScrollMovement(dib, markerRow, margin, span, pattern), c.expected) << c.name;
        EXPECT_EQ(FindScrollMarkers(dib, markerRow, margin, span, pattern), c.found) << c.name;
        // Wherever they stand, whole or in part, the markers show.
        EXPECT_EQ(ScrollMarkerPiecesShow(dib, margin, span, pattern), c.paintedAt >= 0) << c.name;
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

TEST(ScrollMarkers, APieceLeftStandingShowsAndNothingElseDoes) {
    InitScrollMarkers();
    const DWORD* pattern = ScrollMarkersForDepth(24);
    const int margin = 4, span = 120 - 2 * margin;
    // Markers on row 20 of which the window repainted all but three pixels of the left run.
    HGLOBAL dib = MakePicture(120, 48, false);
    PaintMarkers(dib, 20, margin, span, pattern);
    HGLOBAL clean = MakePicture(120, 48, false);
    auto* from = static_cast<uint8_t*>(GlobalLock(dib));
    auto* to = static_cast<uint8_t*>(GlobalLock(clean));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(from);
    const size_t row = GetDibBitsOffset(header) + static_cast<size_t>(48 - 1 - 20) * 360;
    std::memcpy(to + row + (margin + 5) * 3, from + row + (margin + 5) * 3, 3 * 3);
    GlobalUnlock(clean);
    GlobalUnlock(dib);
    EXPECT_TRUE(ScrollMarkerPiecesShow(clean, margin, span, pattern));
    EXPECT_EQ(FindScrollMarkers(clean, 30, margin, span, pattern), -1);
    GlobalFree(clean);
    GlobalFree(dib);
}

// A window of another program as the screen shows it: a fixed header, the band where a text
// scrolls, and a fixed footer. The text's lines are 12 rows: three rows of the background, eight
// of letters (a pattern of their own for each line) and one more of the background.
struct WindowShot {
    int offset = 0;      // the text's row at the band's top
    int text = 0;        // which text (another text shows other letters)
    int footer = 0;      // which footer (a status bar whose text changed)
    int slider = -1;     // the top row of a scroll bar's slider over the band's right edge
    bool banner = false; // a fixed bar over the band's lower part (a notice over the text)
    bool flat = false;   // one colour all over
    bool topDown = false;
};
constexpr int kShotWidth = 64, kShotHeight = 120, kHeader = 10, kFooter = 14;

HGLOBAL MakeWindowShot(const WindowShot& shot) {
    HGLOBAL dib = CreatePackedDib(kShotWidth, kShotHeight, 24);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    const int rowBytes = (24 * kShotWidth + 31) / 32 * 4;
    uint8_t* bits = reinterpret_cast<uint8_t*>(header) + GetDibBitsOffset(header);
    for (int y = 0; y < kShotHeight; ++y) {
        uint8_t* row =
            bits + static_cast<size_t>(shot.topDown ? y : kShotHeight - 1 - y) * rowBytes;
        for (int x = 0; x < kShotWidth; ++x) {
            uint8_t grey = 250;
            if (shot.flat) {
            } else if (y < kHeader) {
                grey = static_cast<uint8_t>(x * 3 + y * 11);
            } else if (y >= kShotHeight - kFooter) {
                grey = static_cast<uint8_t>(x * 5 + y * 7 + shot.footer * 40);
            } else if (shot.banner && y >= 80 && y < 92) {
                grey = static_cast<uint8_t>(90 + x % 7);
            } else if (shot.slider >= 0 && x >= kShotWidth - 6 && y >= shot.slider &&
                       y < shot.slider + 20) {
                grey = 120;
            } else {
                const int textRow = y - kHeader + shot.offset;
                const int line = textRow / 12, part = textRow % 12;
                if (part >= 3 && part < 11 &&
                    (x * (7 + shot.text * 4) + line * 13 + part * 5) % 17 < 6)
                    grey = static_cast<uint8_t>(20 + line % 50);
            }
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = grey;
        }
    }
    if (shot.topDown)
        header->biHeight = -kShotHeight;
    GlobalUnlock(dib);
    return dib;
}

TEST(ContentShift, TheBandThatMovedGivesTheShiftHeaderAndFooterStayOut) {
    struct Case {
        const char* name;
        WindowShot before, after;
        int split;
        int expected;
    } cases[] = {
        {"23 rows", {.offset = 0}, {.offset = 23}, 60, 23},
        {"one row", {.offset = 5}, {.offset = 6}, 60, 1},
        {"a bottom-up picture after a top-down one",
         {.offset = 0, .topDown = true},
         {.offset = 31},
         60,
         31},
        {"nearly as far as the rows above the split reach", {.offset = 0}, {.offset = 45}, 60, 45},
        {"a scroll bar's slider moving beside the text spoils only its own rows",
         {.offset = 0, .slider = 20},
         {.offset = 17, .slider = 26},
         60,
         17},
        {"a fixed notice over the text stays out",
         {.offset = 12, .banner = true},
         {.offset = 40, .banner = true},
         60,
         28},
        {"a status bar that changed with the step",
         {.offset = 0},
         {.offset = 9, .footer = 1},
         60,
         9},
        // Nothing to take: the capture ends there.
        {"nothing moved", {.offset = 40}, {.offset = 40}, 60, 0},
        {"only the slider moved: the end was reached",
         {.offset = 40, .slider = 60},
         {.offset = 40, .slider = 64},
         60,
         0},
        {"only the status bar changed", {.offset = 40}, {.offset = 40, .footer = 1}, 60, 0},
        {"further than the rows above the split reach", {.offset = 0}, {.offset = 55}, 60, 0},
        {"another text in place of the first", {.offset = 0}, {.offset = 12, .text = 1}, 60, 0},
        {"one flat colour", {.flat = true}, {.offset = 0, .flat = true}, 60, 0},
        {"the split in the footer, which does not move", {.offset = 0}, {.offset = 12}, 110, 0},
        {"the split in the header", {.offset = 0}, {.offset = 12}, 8, 0},
    };
    for (const Case& c : cases) {
        HGLOBAL before = MakeWindowShot(c.before);
        HGLOBAL after = MakeWindowShot(c.after);
        EXPECT_EQ(FindContentShift(before, after, c.split), c.expected) << c.name;
        GlobalFree(after);
        GlobalFree(before);
    }
    // Pictures of another size or depth, or none, are not compared.
    HGLOBAL before = MakeWindowShot({});
    HGLOBAL taller = MakePicture(kShotWidth, kShotHeight + 1, false);
    HGLOBAL deep = CreatePackedDib(kShotWidth, kShotHeight, 32);
    EXPECT_EQ(FindContentShift(before, taller, 60), 0);
    EXPECT_EQ(FindContentShift(before, deep, 60), 0);
    EXPECT_EQ(FindContentShift(before, nullptr, 60), 0);
    GlobalFree(deep);
    GlobalFree(taller);
    GlobalFree(before);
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
