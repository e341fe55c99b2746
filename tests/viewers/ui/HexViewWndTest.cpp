// The hexadecimal view on the screen: its rows, both scroll bars, the rows read per scroll,
// refused streams, and a sparse file with more rows than a scroll bar counts.
#include "viewers/ui/HexViewWnd.h"
#include "core/FileByteStream.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetAccess.h"
#include "tests/viewers/ui/DocumentViewHarness.h"

#include <QScrollBar>

#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
namespace hex_view_wnd_test {

// A file stream that counts the reads that reach it.
class CCountingStream : public CFileByteStream {
public:
    uint32_t Read(void* buffer, uint32_t count) override {
        ++reads;
        bytes += count;
        return CFileByteStream::Read(buffer, count);
    }
    int reads = 0;
    int64_t bytes = 0;
};

class HexViewWndTest : public DocumentViewTest {
protected:
    void Make(CHexViewWnd& view, int columns, int rows) {
        ASSERT_TRUE(view.Create(&host, 1));
        view.SetFont(mono);
        view.MoveWindow(0, 0, columns * characterWidth, rows * lineHeight);
    }
    QRgb WindowColour() const {
        const COLORREF c = GetSysColor(COLOR_WINDOW);
        return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
};

TEST_F(HexViewWndTest, ATwentyByteFileShowsTwoRowsAndScrollsSidewaysToItsCharacters) {
    const std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, "ABCDEFGHIJKLMNOPQRST"));
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));

    // Wide enough for a whole row: no scroll bar, two rows, the second of four bytes.
    CHexViewWnd wide;
    Make(wide, 90, 10);
    EXPECT_EQ(wide.CharacterWidth(), characterWidth);
    ASSERT_EQ(wide.SetStream(&stream), 0u);
    EXPECT_EQ(wide.GetStyle() & (WS_HSCROLL | WS_VSCROLL), 0u);
    ASSERT_EQ(wide.Rows().CachedRows(), 2);
    EXPECT_EQ(std::string(wide.Rows().RowText(1)),
              "00000010  51 52 53 54 " + std::string(38, ' ') + "QRST");
    const QImage full = Grab(wide);
    EXPECT_FALSE(
        AllOneColour(full, QRect(0, lineHeight, 8 * characterWidth, lineHeight), WindowColour()));
    EXPECT_TRUE(AllOneColour(full, QRect(0, 2 * lineHeight, 90 * characterWidth, lineHeight),
                             WindowColour()));

    // Narrower than 76 characters: the horizontal bar reaches the character column.
    CHexViewWnd narrow;
    Make(narrow, 40, 10);
    narrow.MoveWindow(0, 300, 40 * characterWidth, 10 * lineHeight);
    CFileByteStream second;
    ASSERT_TRUE(second.Open(path.c_str(), GENERIC_READ));
    ASSERT_EQ(narrow.SetStream(&second), 0u);
    EXPECT_NE(narrow.GetStyle() & WS_HSCROLL, 0u);
    EXPECT_EQ(narrow.GetStyle() & WS_VSCROLL, 0u);
    SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(narrow.GetScrollInfo(SB_HORZ, &info));
    EXPECT_EQ(info.nMax, 75);
    EXPECT_EQ(info.nPage, static_cast<UINT>(narrow.ColumnsPerPage()));
    narrow.SendMessage(WM_HSCROLL, SB_BOTTOM, 0);
    const int first = narrow.FirstVisibleColumn();
    EXPECT_EQ(first, 76 - narrow.ColumnsPerPage());
    // What shows is the row's end: the "QRST" of the second row at the same place as in the
    // wide view, less the columns scrolled past.
    const QImage shifted = Grab(narrow);
    const int x = 72 * characterWidth;
    EXPECT_EQ(shifted.copy(x - first * characterWidth, lineHeight, 4 * characterWidth, lineHeight),
              full.copy(x, lineHeight, 4 * characterWidth, lineHeight));
    narrow.SendMessage(WM_HSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(narrow.FirstVisibleColumn(), first - 1);
}

TEST_F(HexViewWndTest, ScrollingReadsOnlyTheRowsThatComeIntoView) {
    const std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, RandomBytes(16 * 1000, 5)));
    CCountingStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
    CHexViewWnd view;
    Make(view, 90, 20);
    ASSERT_EQ(view.SetStream(&stream), 0u);
    EXPECT_NE(view.GetStyle() & WS_VSCROLL, 0u);
    const int page = view.RowsPerPage();
    struct Step {
        const char* name;
        UINT key;
        int64_t first;
        int64_t bytesRead; // the rows that came into view
    };
    const Step steps[] = {
        {"Down", VK_DOWN, 1, 16},
        {"Up", VK_UP, 0, 16},
        {"Page Down", VK_NEXT, page, int64_t{page} * 16},
        {"End", VK_END, 1000 - page, int64_t{page + 1} * 16},
        {"Down at the end", VK_DOWN, 1000 - page, 0},
    };
    for (const Step& step : steps) {
        stream.reads = 0;
        stream.bytes = 0;
        PressKey(view, step.key);
        EXPECT_EQ(view.FirstVisibleRow(), step.first) << step.name;
        EXPECT_LE(stream.reads, 1) << step.name;
        EXPECT_LE(stream.bytes, step.bytesRead) << step.name;
        EXPECT_EQ(stream.bytes > 0, step.bytesRead > 0) << step.name;
    }
    // The wheel goes a row per notch.
    TurnWheel(view, 240);
    EXPECT_EQ(view.FirstVisibleRow(), 998 - page);
}

TEST_F(HexViewWndTest, RefusedStreams) {
    const std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, "data"));
    CHexViewWnd unmade;
    CFileByteStream reading;
    ASSERT_TRUE(reading.Open(path.c_str(), GENERIC_READ));
    EXPECT_EQ(unmade.SetStream(&reading), static_cast<DWORD>(ERROR_NOT_READY));

    CHexViewWnd view;
    Make(view, 90, 10);
    EXPECT_EQ(view.SetStream(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CFileByteStream writing;
    ASSERT_TRUE(writing.Open(path.c_str(), GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(view.SetStream(&writing), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_EQ(view.Rows().CachedRows(), 0);
}

TEST_F(HexViewWndTest, ASparseFileWithMoreRowsThanAScrollBarCounts) {
    // 40 GiB: 2.5 billion rows, more than INT_MAX.
    const std::string path = UniqueTestPath(".bin");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const int64_t end = (int64_t{40} << 30) + 4;
    ASSERT_EQ(::pwrite(fd, "tail", 4, end - 4), 4);
    ::close(fd);
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
    CHexViewWnd view;
    Make(view, 90, 20);
    ASSERT_EQ(view.SetStream(&stream), 0u);
    const int64_t rows = (end + 15) / 16;
    ASSERT_GT(rows, INT_MAX);
    SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(view.GetScrollInfo(SB_VERT, &info));
    EXPECT_GT(info.nMax, 0);

    PressKey(view, VK_END);
    EXPECT_EQ(view.FirstVisibleRow(), rows - view.RowsPerPage());
    const int32_t last = view.Rows().CachedRows() - 1;
    ASSERT_GE(last, 0);
    EXPECT_EQ(std::string(view.Rows().RowText(last)).substr(0, 10), "A00000000 ");
    // The offsets past 4 GiB take nine digits; the first row too.
    PressKey(view, VK_HOME);
    EXPECT_EQ(std::string(view.Rows().RowText(0)).substr(0, 11), "000000000  ");
    // Page Down goes a page of rows, not a page of scroll units.
    PressKey(view, VK_NEXT);
    EXPECT_EQ(view.FirstVisibleRow(), view.RowsPerPage());
    // The thumb dragged to its end shows the last rows; dragged half way, the middle ones.
    QScrollBar* bar = nullptr;
    for (QScrollBar* child : WidgetFromWindow(view.m_hWnd)->findChildren<QScrollBar*>())
        if (child->orientation() == Qt::Vertical)
            bar = child;
    ASSERT_NE(bar, nullptr);
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum());
    EXPECT_EQ(view.FirstVisibleRow(), rows - view.RowsPerPage());
    bar->setSliderPosition(bar->maximum() / 2);
    EXPECT_NEAR(static_cast<double>(view.FirstVisibleRow()), rows / 2.0, rows / 1000.0);
    bar->setSliderDown(false);
}

} // namespace hex_view_wnd_test
} // namespace
