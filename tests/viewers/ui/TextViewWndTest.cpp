// The text view on the screen: line breaking at the window's width, the scroll bar that comes
// with a taller text, keys and wheel, tabs, and text read through its stream.
#include "viewers/ui/TextViewWnd.h"
#include "core/FileByteStream.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinFile.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ui/DocumentViewHarness.h"
#include "viewers/TextFile.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace text_view_wnd_test {

GlobalMemoryGuard Block(const std::string& text) {
    GlobalMemoryGuard block(GlobalAlloc(GMEM_MOVEABLE, text.size() + 1));
    auto* bytes = static_cast<char*>(GlobalLock(block.Get()));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block.Get());
    return block;
}

std::vector<std::string> Lines(CTextViewWnd& view) {
    std::vector<std::string> lines;
    std::string line;
    for (int64_t i = 0; i < view.LineCount(); ++i) {
        EXPECT_TRUE(view.GetLineText(i, &line)) << i;
        lines.push_back(line);
    }
    return lines;
}

class TextViewWndTest : public DocumentViewTest {
protected:
    // The client area's picture, without the scroll bar.
    static QImage Client(const CWnd& view) {
        RECT client;
        view.GetClientRect(&client);
        return Grab(view).copy(0, 0, client.right, client.bottom);
    }
    // A view of width characters (plus the room of a scroll bar when bar) and height lines.
    void Make(CTextViewWnd& view, int width, int height, bool bar = false) {
        ASSERT_TRUE(view.Create(&host, 1));
        view.SetFont(mono);
        const int barWidth = bar ? GetSystemMetrics(SM_CXVSCROLL) : 0;
        view.MoveWindow(0, 0, width * characterWidth + barWidth, height * lineHeight);
    }
    // Lets the window break the rest of its text while it is idle, as it does between messages.
    static void WaitForLayout(CTextViewWnd& view) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledTestTime(30000));
        while (!view.LayoutComplete() && std::chrono::steady_clock::now() < deadline)
            PumpFor(5);
        ASSERT_TRUE(view.LayoutComplete());
    }
};

TEST_F(TextViewWndTest, BreaksLinesAtTheWindowsWidth) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines; // without line ends; the last one the final empty line
    };
    const Case cases[] = {
        {"a long first word is cut where it passes the width",
         "abcdefghijklmno",
         {"abcdefghij", "klmno", ""}},
        {"a word after a blank moves whole", "ab cdefghijkl", {"ab ", "cdefghijkl", ""}},
        {"CR, CR LF and CR CR LF are one line end each",
         "a\rb\r\nc\r\r\nd",
         {"a", "b", "c", "d", ""}},
        {"n lines scroll over n + 1 positions", "one\ntwo\n", {"one", "two", ""}},
        {"UTF-8 characters are kept whole",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
          "\xC3\xA9", ""}},
    };
    for (const Case& c : cases) {
        CTextViewWnd view;
        Make(view, 10, 20);
        ASSERT_EQ(view.SetText(Block(c.text), static_cast<int64_t>(c.text.size())), 1);
        EXPECT_EQ(Lines(view), c.lines) << c.name;
        EXPECT_EQ(view.GetStyle() & WS_VSCROLL, 0u) << c.name;
        EXPECT_EQ(view.GetTextLength(), static_cast<int64_t>(c.text.size()));
    }
    CTextViewWnd view;
    ASSERT_TRUE(view.Create(&host, 1));
    EXPECT_EQ(view.SetText(GlobalMemoryGuard(), 0), 0);
}

TEST_F(TextViewWndTest, ATallerTextGetsTheScrollBarAndIsBrokenBesideIt) {
    // Ten characters and a scroll bar's room: without the bar each line fits; with it the
    // lines are broken at ten characters.
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "abcdefghijklm\n";
    CTextViewWnd view;
    Make(view, 10, 8, true);
    ASSERT_EQ(view.SetText(Block(text), static_cast<int64_t>(text.size())), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForLayout(view));
    EXPECT_NE(view.GetStyle() & WS_VSCROLL, 0u);
    EXPECT_EQ(view.LineCount(), 61);
    std::string line;
    ASSERT_TRUE(view.GetLineText(0, &line));
    EXPECT_EQ(line, "abcdefghij");
    EXPECT_EQ(view.LinesPerPage(), 8);
    SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(view.GetScrollInfo(SB_VERT, &info));
    EXPECT_EQ(info.nMax, 60);
    EXPECT_EQ(info.nPage, 8u);

    // A short text in the same window has no bar and uses the whole width.
    const std::string shortText = "abcdefghijk";
    ASSERT_EQ(view.SetText(Block(shortText), static_cast<int64_t>(shortText.size())), 1);
    EXPECT_EQ(view.GetStyle() & WS_VSCROLL, 0u);
    ASSERT_TRUE(view.GetLineText(0, &line));
    EXPECT_EQ(line, "abcdefghijk");
}

TEST_F(TextViewWndTest, KeysAndWheelScrollAndThePictureFollows) {
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    CTextViewWnd view;
    Make(view, 20, 10, true);
    ASSERT_EQ(view.SetText(Block(text), static_cast<int64_t>(text.size())), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForLayout(view));
    ASSERT_EQ(view.LineCount(), 101);
    const int page = view.LinesPerPage();
    ASSERT_EQ(page, 10);

    struct Step {
        const char* name;
        std::function<void()> act;
        int64_t first;
    };
    const Step steps[] = {
        {"Down", [&] { PressKey(view, VK_DOWN); }, 1},
        {"Page Down", [&] { PressKey(view, VK_NEXT); }, 11},
        {"Up", [&] { PressKey(view, VK_UP); }, 10},
        {"End", [&] { PressKey(view, VK_END); }, 101 - page},
        {"Page Up", [&] { PressKey(view, VK_PRIOR); }, 91 - page},
        {"Home", [&] { PressKey(view, VK_HOME); }, 0},
        {"a notch towards the user is a page down", [&] { TurnWheel(view, -120); }, page},
        {"two half notches are one page up",
         [&] {
             TurnWheel(view, 60);
             TurnWheel(view, 60);
         },
         0},
        {"a half notch back and forth is nothing",
         [&] {
             TurnWheel(view, -60);
             TurnWheel(view, 60);
             TurnWheel(view, -60);
         },
         0},
        {"the wheel with Ctrl is left alone", [&] { TurnWheel(view, -120, MK_CONTROL); }, 0},
        {"another key is left alone", [&] { PressKey(view, 'A'); }, 0},
        {"Page Down again", [&] { PressKey(view, VK_NEXT); }, page},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(view.FirstVisibleLine(), step.first) << step.name;
    }

    // Scrolled to line 10, the view paints what a view of the text from line 10 paints.
    std::string rest;
    for (int i = 10; i < 100; ++i)
        rest += "line " + std::to_string(i) + "\n";
    CTextViewWnd other;
    Make(other, 20, 10, true);
    other.MoveWindow(0, 200, 20 * characterWidth + GetSystemMetrics(SM_CXVSCROLL), 10 * lineHeight);
    ASSERT_EQ(other.SetText(Block(rest), static_cast<int64_t>(rest.size())), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForLayout(other));
    const QImage scrolled = Client(view);
    EXPECT_EQ(scrolled, Client(other));
    // Text is drawn: the first line has pixels of the text's colour.
    const QRgb window = GetSysColor(COLOR_WINDOW);
    const QRgb windowColour = qRgb(GetRValue(window), GetGValue(window), GetBValue(window));
    EXPECT_FALSE(AllOneColour(scrolled, QRect(0, 0, 5 * characterWidth, lineHeight), windowColour));

    // At the end the last position shows the final empty line below the last text line.
    PressKey(view, VK_END);
    const QImage end = Client(view);
    EXPECT_TRUE(AllOneColour(
        end, QRect(0, (page - 1) * lineHeight, 20 * characterWidth, lineHeight), windowColour));
    EXPECT_FALSE(AllOneColour(
        end, QRect(0, (page - 2) * lineHeight, 20 * characterWidth, lineHeight), windowColour));
}

TEST_F(TextViewWndTest, ARunOfTabsAdvancesByFourSpacesEach) {
    // The text between tabs is drawn where the tabs end: X after two tab widths, Y after X's
    // width and one more tab width.
    const std::string tabs = "\t\tX\tY";
    CTextViewWnd view;
    Make(view, 30, 1);
    ASSERT_EQ(view.SetText(Block(tabs), static_cast<int64_t>(tabs.size())), 1);
    CTextViewWnd x;
    CTextViewWnd y;
    Make(x, 30, 1);
    Make(y, 30, 1);
    x.MoveWindow(0, 100, 30 * characterWidth, lineHeight);
    y.MoveWindow(0, 200, 30 * characterWidth, lineHeight);
    ASSERT_EQ(x.SetText(Block("X"), 1), 1);
    ASSERT_EQ(y.SetText(Block("Y"), 1), 1);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, mono);
    SIZE space = {0, 0};
    SIZE letter = {0, 0};
    GetTextExtentPoint32(dc, " ", 1, &space);
    GetTextExtentPoint32(dc, "X", 1, &letter);
    DeleteDC(dc);
    const int tab = 4 * space.cx;
    const QImage line = Grab(view);
    EXPECT_EQ(line.copy(2 * tab, 0, letter.cx, lineHeight),
              Grab(x).copy(0, 0, letter.cx, lineHeight));
    EXPECT_EQ(line.copy(2 * tab + letter.cx + tab, 0, letter.cx, lineHeight),
              Grab(y).copy(0, 0, letter.cx, lineHeight));
}

TEST_F(TextViewWndTest, ALongLineShowsItsFirstPageAtOnceAndBreaksTheRestWhileIdle) {
    // 8 MB on one line, no blank in it: a word cut into lines of the window's width, more of
    // them than 16 bits count.
    const size_t size = size_t{8} << 20;
    std::string text;
    text.reserve(size);
    for (size_t i = 0; text.size() < size; ++i)
        text += "0123456789abcdefghijklmnopqrstuvwxyz"[i * 7 % 36];
    CTextViewWnd view;
    Make(view, 40, 30, true);
    ASSERT_EQ(view.SetText(Block(text), static_cast<int64_t>(size)), 1);
    EXPECT_FALSE(view.LayoutComplete()) << "the whole line was broken before the window answered";
    std::string first;
    ASSERT_TRUE(view.GetLineText(0, &first));
    ASSERT_EQ(first, text.substr(0, first.size()));

    // The line is as wide as a run of it measures, within the width, and a character more
    // would pass it.
    RECT client;
    view.GetClientRect(&client);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, mono);
    const auto runWidth = [&](size_t length) {
        SIZE extent = {0, 0};
        GetTextExtentPoint32(dc, text.data(), static_cast<int>(length), &extent);
        return extent.cx;
    };
    EXPECT_LE(runWidth(first.size()), client.right);
    EXPECT_GT(runWidth(first.size() + 1), client.right);
    DeleteDC(dc);

    ASSERT_NO_FATAL_FAILURE(WaitForLayout(view));
    const int64_t perLine = static_cast<int64_t>(first.size());
    const int64_t lines = (static_cast<int64_t>(size) + perLine - 1) / perLine;
    ASSERT_EQ(view.LineCount(), lines + 1);
    ASSERT_GT(lines, 65535);
    PressKey(view, VK_END);
    EXPECT_EQ(view.FirstVisibleLine(), view.LineCount() - view.LinesPerPage());
    std::string last;
    ASSERT_TRUE(view.GetLineText(lines - 1, &last));
    EXPECT_EQ(last, text.substr(static_cast<size_t>((lines - 1) * perLine)));
}

TEST_F(TextViewWndTest, ANewWidthKeepsTheFirstLineShown) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    CTextViewWnd view;
    Make(view, 20, 10, true);
    ASSERT_EQ(view.SetText(Block(text), static_cast<int64_t>(text.size())), 1);
    ASSERT_NO_FATAL_FAILURE(WaitForLayout(view));
    for (int i = 0; i < 100; ++i)
        PressKey(view, VK_NEXT);
    ASSERT_EQ(view.FirstVisibleLine(), 1000);
    // Wider and taller: the lines are broken again from the first, and line 1000 comes back
    // once they reach it.
    view.MoveWindow(0, 0, 30 * characterWidth + GetSystemMetrics(SM_CXVSCROLL), 20 * lineHeight);
    ASSERT_NO_FATAL_FAILURE(WaitForLayout(view));
    EXPECT_EQ(view.FirstVisibleLine(), 1000);
    std::string line;
    ASSERT_TRUE(view.GetLineText(view.FirstVisibleLine(), &line));
    EXPECT_EQ(line, "line 1000");
}

class StreamedTextTest : public TextViewWndTest {
protected:
    void SetUp() override {
        TextViewWndTest::SetUp();
        folder = UniqueTestPath("-text");
        ASSERT_TRUE(std::filesystem::create_directories(folder));
    }
    // The text of a file as the view shows it from memory.
    void LoadInMemory(CTextViewWnd& view, const std::string& path) {
        CFileByteStream stream;
        ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
        HGLOBAL text = nullptr;
        int64_t length = 0;
        ASSERT_EQ(LoadTextFile(&stream, &text, &length, 0), 0u);
        ASSERT_EQ(view.SetText(GlobalMemoryGuard(text), length), 1);
    }
    std::string folder;
};

TEST_F(StreamedTextTest, ThroughTheStreamTheLinesAreThoseOfTheTextInMemory) {
    // Over 4 MiB, so that the lines are broken in more than one slice; words of random length
    // with every kind of line end, and a UTF-16 copy made by iconv from the same text.
    std::string text;
    const std::string random = RandomBytes(1700000, 3);
    static const char* const kPieces[] = {"word ", "a ",     "longerword ", "\n",
                                          "\r\n",  "\r\r\n", "\t",          "x"};
    for (char byte : random)
        text += kPieces[static_cast<uint8_t>(byte) % 8];
    ASSERT_GT(text.size(), size_t{5} << 20);
    const std::string ansi = folder + "/ansi.txt";
    ASSERT_TRUE(WriteWholeFile(ansi, text));
    const std::string wide = folder + "/wide.txt";
    RunShellLineChecked("printf '\\377\\376' > " + ShellQuote(wide) + " && head -c 200000 " +
                        ShellQuote(ansi) + " | iconv -f UTF-8 -t UTF-16LE >> " + ShellQuote(wide));
    ASSERT_FALSE(HasFailure());

    for (const std::string& path : {ansi, wide}) {
        CTextViewWnd inMemory;
        Make(inMemory, 40, 30, true);
        LoadInMemory(inMemory, path);
        ASSERT_NO_FATAL_FAILURE(WaitForLayout(inMemory));
        CTextViewWnd streamed;
        Make(streamed, 40, 30, true);
        CFileByteStream stream;
        ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
        ASSERT_EQ(streamed.SetStream(&stream), 0u);
        // The first page is there before the rest is broken.
        std::string first;
        ASSERT_TRUE(streamed.GetLineText(0, &first));
        std::string expected;
        ASSERT_TRUE(inMemory.GetLineText(0, &expected));
        EXPECT_EQ(first, expected);
        WaitForLayout(streamed);
        ASSERT_EQ(streamed.LineCount(), inMemory.LineCount()) << path;
        for (int64_t i = 0; i < inMemory.LineCount(); i += 997) {
            std::string a;
            std::string b;
            ASSERT_TRUE(inMemory.GetLineText(i, &a));
            ASSERT_TRUE(streamed.GetLineText(i, &b));
            ASSERT_EQ(a, b) << path << " line " << i;
        }
        PressKey(streamed, VK_END);
        PressKey(inMemory, VK_END);
        EXPECT_EQ(streamed.FirstVisibleLine(), inMemory.FirstVisibleLine());
        EXPECT_EQ(Client(streamed), Client(inMemory));
    }
}

TEST_F(StreamedTextTest, AFileThatShrinksWhileShownEndsWhereItNowEnds) {
    std::string text;
    for (int i = 0; text.size() < (size_t{9} << 20); ++i)
        text += "line " + std::to_string(i) + " of a file that shrinks\n";
    const std::string path = folder + "/shrinks.txt";
    ASSERT_TRUE(WriteWholeFile(path, text));
    CTextViewWnd view;
    Make(view, 40, 30, true);
    CFileByteStream stream;
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
    ASSERT_EQ(view.SetStream(&stream), 0u);
    ASSERT_FALSE(view.LayoutComplete());
    ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);
    WaitForLayout(view);
    EXPECT_EQ(view.GetTextLength(), 1 << 20);
    PressKey(view, VK_END);
    std::string line;
    EXPECT_TRUE(view.GetLineText(view.LineCount() - 2, &line));
    EXPECT_FALSE(line.empty());
}

// A file stream whose reads fail once some bytes have been read, as a disk that stops
// answering.
class CFailingFileStream : public CFileByteStream {
public:
    explicit CFailingFileStream(int64_t goodBytes) : m_good(goodBytes) {}
    uint32_t Read(void* buffer, uint32_t count) override {
        ++reads;
        if (Tell() + count > m_good) {
            error = ERROR_READ_FAULT;
            return 0;
        }
        return CFileByteStream::Read(buffer, count);
    }
    int reads = 0;

private:
    int64_t m_good;
};

TEST_F(StreamedTextTest, AStreamThatFailsKeepsTheLinesFoundAndIsNotAskedAgain) {
    std::string text;
    for (int i = 0; text.size() < (size_t{9} << 20); ++i)
        text += "line " + std::to_string(i) + "\n";
    const std::string path = folder + "/fails.txt";
    ASSERT_TRUE(WriteWholeFile(path, text));
    CTextViewWnd view;
    Make(view, 40, 30, true);
    CFailingFileStream stream(6 << 20);
    ASSERT_TRUE(stream.Open(path.c_str(), GENERIC_READ));
    ASSERT_EQ(view.SetStream(&stream), 0u);
    // The breaking goes on until the failing read, then stops: the reads come to rest.
    int reads = -1;
    for (int i = 0; i < 100 && stream.reads != reads; ++i) {
        reads = stream.reads;
        PumpFor(200);
    }
    const int64_t lines = view.LineCount();
    EXPECT_GT(lines, 100000);
    PumpFor(300);
    EXPECT_EQ(stream.reads, reads);
    EXPECT_EQ(view.LineCount(), lines);
    std::string line;
    EXPECT_TRUE(view.GetLineText(0, &line));
    EXPECT_EQ(line, "line 0");
}

} // namespace text_view_wnd_test
} // namespace
