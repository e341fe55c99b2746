// A 1 GB file typed as text, shown through its stream (too large to hold): the time to the first
// page, and to every line broken at 120 fixed-width characters, against fold -s -w 120 on the
// same file in the same run (both from the page cache). Best of five with the spread; fold's
// lines checked against ours one by one; the heap the line table takes.
//
// text_view_bench [folder]     the file is made there once (default $TMPDIR or /tmp)
//
// The file's words are laid out so that fold's rule and ours agree: fold -s moves the last word
// of a line whose next character, a blank, would pass the width, where ours ends the line before
// that blank; a word that would end exactly at the width is made one character longer, so that
// neither rule meets that case.
//
// Then the text view's window, offscreen, 120 characters of a 13-pixel fixed-pitch font wide:
// the time to the first page of the 1 GB file painted; and on its first 64 MiB (the most the
// program holds in memory) the time until every line is broken, slice by slice while the
// window is idle, checked against the same breaking done in one go outside the window (the same
// line count; sampled lines within the width), and the heap the window's line table takes.
//
// text_view_bench [folder] [window]   "window" runs the window's part alone
//
// Then breaking per megabyte, in memory as the window breaks a text it holds (a slice at a time,
// the font measured by a new window's measure), against the loop that measured runs of the text
// (as the view broke lines before it kept each character's advance; Qt's own QTextLayout was
// no peer: a paragraph of 256 KB took it 6.6 s, four times as long as one of 128 KB) at 10 and
// 100 times the size of the unit tests' long line (32 KB): for lines of words, for one line
// without a blank, and for lines of ideographs (three bytes each). The sides run in turns, best
// of five with the spread; both sides' lines must start at the same offsets.
//
// text_view_bench [folder] breaking   runs the breaking part alone (no file is made)
//
// Then the text test that places a file of a kind without a viewer of its own (the test of every
// byte, and the text read into memory when the file is small enough to hold), per megabyte,
// against a plain read of the same file into memory (as cat reads it, in this process, in
// pieces of 1 MB, into memory made before the time starts), at 10 and 100 times the size of the
// viewers' test's file (1 MB of text and a NUL): for lines of words, for the same after a UTF-8
// mark (converted as they are read) and for lines of words with a NUL at the end (read to the end,
// then a dump). At 100 times the file is too large to hold: text is only tested, and a marked file
// is not read at all. Both from the page cache, the sides in turns, best of five with the spread;
// our text must be the file's (after its mark), the plain read's bytes the file's.
//
// text_view_bench [folder] texttest   runs the text test's part alone
#include "bench/BenchTiming.h"
#include "bench/BenchWindow.h"
#include "core/FileByteStream.h"
#include "platform/framework/WindowWidgets.h"
#include "platform/win32/Win32.h"
#include "viewers/TextFile.h"
#include "viewers/TextLines.h"
#include "viewers/ui/TextViewWnd.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int64_t kFileBytes = int64_t{1} << 30;
constexpr int32_t kWidth = 120;
constexpr int kRuns = 5;
constexpr int64_t kSlice = int64_t{1} << 20;
constexpr int32_t kPageLines = 60;

// Appends lines of words to buffer, laid out so that the breaking rules of fold -s, of Qt and
// ours agree at kWidth characters.
void AppendLineOfWords(std::mt19937& random, std::string& buffer) {
    // A line of 0 to 400 characters of words, now and then a word longer than a line.
    const int lineLength = static_cast<int>(random() % 401);
    int column = 0; // the column where the next word starts, as the breaker wraps
    bool lineHasWord = false;
    int produced = 0;
    while (produced < lineLength) {
        // A line that a blank opened has no room for a word longer than a line: fold would
        // break after that blank, where ours cuts the word.
        int length = random() % 50 == 0 && (column == 0 || lineHasWord)
                         ? 121 + static_cast<int>(random() % 200)
                         : 1 + static_cast<int>(random() % 12);
        // A word that would end exactly at the width is made longer: after another word fold
        // would move it, and with a blank after it Qt lets the blank hang where ours starts the
        // next line with it.
        for (;;) {
            const int start = lineHasWord && column + length > kWidth ? 0 : column;
            int end = start + length;
            while (end > kWidth)
                end -= kWidth;
            if (end != kWidth || (start == 0 && produced + length + 1 >= lineLength))
                break;
            ++length;
        }
        if (lineHasWord && column + length > kWidth)
            column = 0; // the word moves to the next line
        for (int i = 0; i < length; ++i)
            buffer += static_cast<char>('a' + random() % 26);
        column += length;
        while (column > kWidth)
            column -= kWidth; // a long word cut into lines of the width
        lineHasWord = true;
        produced += length + 1;
        if (produced < lineLength) {
            buffer += ' ';
            if (column == kWidth) {
                column = 1; // a blank past a full line opens the next one
                lineHasWord = false;
            } else {
                ++column;
            }
        }
    }
    buffer += '\n';
}

void MakeFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size >= kFileBytes)
        return;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        BenchFail("text_view_bench", "cannot make " + path);
    std::mt19937 random(12345);
    std::string buffer;
    int64_t written = 0;
    while (written < kFileBytes) {
        AppendLineOfWords(random, buffer);
        if (buffer.size() > (1 << 20)) {
            std::fwrite(buffer.data(), 1, buffer.size(), file);
            written += static_cast<int64_t>(buffer.size());
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), file);
    if (std::fclose(file) != 0)
        BenchFail("text_view_bench", "cannot write " + path);
}

void WindowBreaking(const std::string& path) {
    int64_t fileBytes = 0;
    bench::StartWindowApplication("text_view_bench");
    HFONT font = bench::MonoFont();
    CDcTextMeasure measure;
    measure.SetFont(font);
    const int32_t width = kWidth * measure.MeasureText("0", 1);
    CWnd host;
    if (!host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 2000, 1200, nullptr, nullptr))
        BenchFail("text_view_bench", "cannot make a window");
    CTextViewWnd view;
    if (!view.Create(&host, 1))
        BenchFail("text_view_bench", "cannot make the view");
    view.SetFont(font);
    view.MoveWindow(0, 0, width + GetSystemMetrics(SM_CXVSCROLL), kPageLines * measure.lineHeight);
    QWidget* widget = WidgetFromWindow(view.m_hWnd);
    QImage picture(widget->size(), QImage::Format_RGB32);

    CFileByteStream stream;
    std::string shown = path;
    const auto show = [&] {
        (void)stream.Close(); // read only: its close has nothing to say
        if (!stream.Open(shown.c_str(), GENERIC_READ) || view.SetStream(&stream) != 0)
            BenchFail("text_view_bench", "cannot show " + shown + " in the window");
    };
    const BenchTiming firstPage = TimeBestOf(
        kRuns,
        [&] {
            show();
            widget->render(&picture);
        },
        [] {});
    // The first 64 MiB, ending at a line end.
    shown = path + ".64m";
    if (std::system(("head -c 67108864 '" + path + "' | sed '$d' > '" + shown + "'").c_str()) != 0)
        BenchFail("text_view_bench", "cannot make " + shown);
    struct stat info;
    if (::stat(shown.c_str(), &info) != 0)
        BenchFail("text_view_bench", "cannot read " + shown);
    fileBytes = static_cast<int64_t>(info.st_size);
    size_t heapBefore = 0, heapAfter = 0;
    const BenchTiming allLines = TimeBestOf(
        kRuns,
        [&] {
            show();
            while (!view.LayoutComplete())
                QApplication::processEvents();
            heapAfter = HeapInUse();
        },
        [&] {
            (void)stream.Close(); // read only: its close has nothing to say
            view.SetFont(font);   // drops the table of the run before
            heapBefore = HeapInUse();
        });

    // The same breaking in one go, outside the window.
    CFileByteStream direct;
    CStreamedText text;
    if (!direct.Open(shown.c_str(), GENERIC_READ) || text.Open(&direct) != 0)
        BenchFail("text_view_bench", "cannot open " + shown);
    bool done = false;
    while (!done)
        if (text.BreakSlice(measure, width, kSlice, 0, &done) != 0)
            BenchFail("text_view_bench", "breaking failed");
    if (view.LineCount() != text.Lines().Count() || view.GetTextLength() != fileBytes)
        BenchFail("text_view_bench", "the window has " + std::to_string(view.LineCount()) +
                                         " lines, the breaking in one go " +
                                         std::to_string(text.Lines().Count()));
    std::string line;
    for (int64_t i = 0; i < view.LineCount(); i += 9973) {
        if (!view.GetLineText(i, &line) ||
            measure.MeasureText(line.data(), static_cast<int32_t>(line.size())) > width)
            BenchFail("text_view_bench",
                      "the window's line " + std::to_string(i) + " is wider than the window");
    }
    std::printf("window, %d pixels wide, first page of the 1 GB file painted: best %.2f ms, "
                "spread %.1f%% over %d runs\n",
                width, firstPage.best * 1e3, firstPage.Spread(), kRuns);
    std::printf("window, the first %.1f MB: %lld lines, as many as broken in one go\n",
                static_cast<double>(fileBytes) / 1e6, static_cast<long long>(view.LineCount() - 1));
    std::printf("window every line of them: best %.3f s, spread %.1f%% over %d runs\n",
                allLines.best, allLines.Spread(), kRuns);
    std::printf("window line table heap   : %.1f MB\n",
                static_cast<double>(heapAfter - heapBefore) / 1e6);
    view.DestroyWindow();
    host.DestroyWindow();
    DeleteObject(font);
}

// The size of the unit tests' long line, of which the breaking benchmark takes 10 and 100 times.
constexpr size_t kTestLineBytes = size_t{32} << 10;

std::string LinesOfWords(size_t size) {
    std::mt19937 random(777);
    std::string text;
    while (text.size() < size)
        AppendLineOfWords(random, text);
    return text;
}

std::string OneLongLine(size_t size) {
    std::string text;
    text.reserve(size);
    for (size_t i = 0; text.size() < size; ++i)
        text += static_cast<char>('a' + i * 7 % 26);
    return text;
}

// Lines of 0 to 400 ideographs of the CJK block, no blank in them.
std::string LinesOfIdeographs(size_t size) {
    std::mt19937 random(4242);
    std::string text;
    while (text.size() < size) {
        const int count = static_cast<int>(random() % 401);
        for (int i = 0; i < count; ++i) {
            const uint32_t codePoint = 0x4E00 + random() % 3000;
            text += static_cast<char>(0xE0 | codePoint >> 12);
            text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
        text += '\n';
    }
    return text;
}

// Ours: the text held in memory broken a slice at a time, with the font measured from the start
// as a new window's measure does. The offsets where the lines start.
std::vector<int64_t> OurLines(const std::string& text, HFONT font, int32_t width) {
    CDcTextMeasure measure;
    measure.SetFont(font);
    CMemoryText memory;
    memory.SetText(text.data(), static_cast<int64_t>(text.size()));
    bool done = false;
    while (!done)
        if (memory.BreakSlice(measure, width, TEXT_BREAK_SLICE, 0, &done) != 0)
            BenchFail("text_view_bench", "breaking failed");
    std::vector<int64_t> starts(static_cast<size_t>(memory.Lines().Count()));
    for (size_t i = 0; i < starts.size(); ++i)
        starts[i] = memory.Lines().At(static_cast<int64_t>(i));
    return starts;
}

// The peer: the loop that measured runs of the text, as the view broke lines before it kept
// each character's advance. A word is measured whole (pieces of up to 4 KB), and a word longer
// than the line is cut by measuring runs of it between what fits and what does not; the widths
// of short pieces are kept, as the view kept them.
namespace measuring_peer {

class CRunMeasure {
public:
    explicit CRunMeasure(HFONT font) {
        m_dc.CreateCompatibleDC(nullptr);
        SelectObject(m_dc, font);
        SIZE space = {0, 0};
        GetTextExtentPoint32(m_dc, " ", 1, &space);
        spaceWidth = space.cx;
        tabWidth = 4 * spaceWidth;
    }
    int32_t Measure(const uint8_t* text, int64_t from, int64_t to) const {
        const std::string piece(reinterpret_cast<const char*>(text + from),
                                static_cast<size_t>(to - from));
        const bool cached = !piece.empty() && piece.size() <= 64;
        if (cached) {
            const auto found = m_widths.find(piece);
            if (found != m_widths.end())
                return found->second;
        }
        SIZE size = {0, 0};
        GetTextExtentPoint32(m_dc, piece.data(), static_cast<int>(piece.size()), &size);
        if (cached) {
            if (m_widths.size() >= 65536)
                m_widths.clear();
            m_widths.emplace(piece, size.cx);
        }
        return size.cx;
    }
    int32_t spaceWidth = 8;
    int32_t tabWidth = 32;

private:
    CDC m_dc;
    mutable std::unordered_map<std::string, int32_t> m_widths;
};

bool IsContinuation(uint8_t value) {
    return (value & 0xC0) == 0x80;
}

bool IsWordEnd(uint8_t value) {
    return value == ' ' || value == '\t' || value == '\r' || value == '\n';
}

int64_t CharacterBoundary(const uint8_t* text, int64_t from, int64_t to) {
    int64_t at = to;
    while (at > from && IsContinuation(text[at]))
        --at;
    return at > from ? at : to;
}

int64_t LongestFittingRun(const CRunMeasure& measure, const uint8_t* text, int64_t from,
                          int64_t fits, int64_t end, int64_t room) {
    int64_t low = fits;
    int64_t high = end;
    while (high - low > 1) {
        const int64_t half = low + (high - low) / 2;
        int64_t middle = CharacterBoundary(text, low, half);
        if (middle == half && IsContinuation(text[half])) {
            middle = half + 1;
            while (middle < high && IsContinuation(text[middle]))
                ++middle;
            if (middle >= high)
                break;
        }
        if (measure.Measure(text, from, middle) <= room)
            low = middle;
        else
            high = middle;
    }
    return low;
}

// Where the lines of a whole text without CR start, the text's end last, as the view found them.
std::vector<int64_t> Lines(const std::string& whole, HFONT font, int32_t width) {
    const CRunMeasure measure(font);
    const auto* text = reinterpret_cast<const uint8_t*>(whole.data());
    const int64_t size = static_cast<int64_t>(whole.size());
    std::vector<int64_t> starts = {0};
    int64_t start = 0;
    while (start < size) {
        int64_t at = start;
        int64_t lineWidth = 0;
        bool hasWord = false;
        for (;;) {
            if (at == size)
                break;
            const uint8_t c = text[at];
            if (c == '\n') {
                ++at;
                break;
            }
            if (c == ' ' || c == '\t') {
                const int64_t blank = c == ' ' ? measure.spaceWidth : measure.tabWidth;
                if (lineWidth + blank > width)
                    break;
                lineWidth += blank;
                ++at;
                continue;
            }
            const int64_t room = width - lineWidth;
            int64_t wordWidth = 0;
            int64_t measured = at;
            bool fits = true;
            for (;;) {
                const int64_t limit = std::min(size, measured + 4096);
                int64_t pieceEnd = measured;
                while (pieceEnd < limit && !IsWordEnd(text[pieceEnd]))
                    ++pieceEnd;
                if (pieceEnd == limit && limit < size)
                    pieceEnd = CharacterBoundary(text, measured, pieceEnd);
                const int64_t pieceWidth = measure.Measure(text, measured, pieceEnd);
                if (wordWidth + pieceWidth > room) {
                    fits = false;
                    if (!hasWord)
                        at = LongestFittingRun(measure, text, at, measured, pieceEnd, room);
                    break;
                }
                wordWidth += pieceWidth;
                measured = pieceEnd;
                if (measured == size || IsWordEnd(text[measured]))
                    break;
            }
            if (!fits)
                break;
            lineWidth += wordWidth;
            hasWord = true;
            at = measured;
        }
        if (at == start) {
            at = start + 1;
            while (at < size && IsContinuation(text[at]))
                ++at;
        }
        start = at;
        starts.push_back(start);
    }
    return starts;
}

} // namespace measuring_peer

void BreakingPerMegabyte() {
    bench::StartWindowApplication("text_view_bench");
    HFONT font = bench::MonoFont();
    CDcTextMeasure measure;
    measure.SetFont(font);
    const int32_t width = measure.MeasureText(std::string(kWidth, '0').data(), kWidth);
    struct Kind {
        const char* name;
        std::string (*make)(size_t);
    };
    const Kind kinds[] = {{"lines of words", LinesOfWords},
                          {"one line without a blank", OneLongLine},
                          {"lines of ideographs", LinesOfIdeographs}};
    std::printf("breaking in memory at %d pixels (%d characters of DejaVu Sans Mono 13 px), best "
                "of %d with the spread, in turns with the loop that measured runs:\n",
                width, kWidth, kRuns);
    for (const Kind& kind : kinds) {
        for (const size_t times : {size_t{10}, size_t{100}}) {
            const std::string text = kind.make(kTestLineBytes * times);
            const double megabytes = static_cast<double>(text.size()) / (1 << 20);
            BenchTiming ours;
            BenchTiming peer;
            std::vector<int64_t> ourLines;
            std::vector<int64_t> peerLines;
            // In turns: each run of ours followed by one of the peer's, from the same start; a
            // first round untimed, in which the memory both sides write into is first touched.
            for (int run = -1; run < kRuns; ++run) {
                const BenchTiming one = TimeBestOf(
                    1, [&] { ourLines = OurLines(text, font, width); }, [&] { ourLines.clear(); });
                const BenchTiming other = TimeBestOf(
                    1, [&] { peerLines = measuring_peer::Lines(text, font, width); },
                    [&] { peerLines.clear(); });
                ours.best = std::min(ours.best, one.best);
                ours.worst = std::max(ours.worst, one.best);
                peer.best = std::min(peer.best, other.best);
                peer.worst = std::max(peer.worst, other.best);
            }
            for (size_t i = 0; i < std::min(ourLines.size(), peerLines.size()); ++i)
                if (ourLines[i] != peerLines[i])
                    BenchFail("text_view_bench",
                              std::string(kind.name) + ": line " + std::to_string(i) +
                                  " starts at " + std::to_string(ourLines[i]) + ", the peer's at " +
                                  std::to_string(peerLines[i]));
            if (ourLines.size() != peerLines.size())
                BenchFail("text_view_bench",
                          std::string(kind.name) + ": ours " + std::to_string(ourLines.size()) +
                              " lines, the peer's " + std::to_string(peerLines.size()));
            std::printf("%-25s %5.2f MB (%3zux), %7zu lines (the same): ours %8.2f ms/MB (spread "
                        "%5.1f%%), the measuring loop %9.1f ms/MB (spread %5.1f%%): %.0fx\n",
                        kind.name, megabytes, times, ourLines.size(), ours.best * 1e3 / megabytes,
                        ours.Spread(), peer.best * 1e3 / megabytes, peer.Spread(),
                        peer.best / ours.best);
            std::fflush(stdout);
        }
    }
    DeleteObject(font);
}

// The size of the viewers' test's file for the text test, of which this part takes 10 and 100
// times.
constexpr size_t kTestFileBytes = size_t{1} << 20;

// The peer: the file read whole, as cat reads it, in pieces of 1 MB, into memory that is
// there before the time starts (so that the peer's figure is the reading alone). The bytes
// read.
size_t PlainRead(const std::string& path, std::vector<char>* bytes) {
    const int file = ::open(path.c_str(), O_RDONLY);
    if (file < 0)
        BenchFail("text_view_bench", "cannot open " + path);
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got =
            ::read(file, bytes->data() + done, std::min<size_t>(bytes->size() - done, 1 << 20));
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(file);
    return done;
}

void TextTestPerMegabyte(const std::string& folder) {
    struct Kind {
        const char* name;
        std::string mark;
        bool nul;
    };
    const Kind kinds[] = {{"lines of words", "", false},
                          {"after a UTF-8 mark", "\xEF\xBB\xBF", false},
                          {"with a NUL at the end", "", true}};
    std::printf("the text test of files of an unknown kind, best of %d with the spread, in turns "
                "with a plain read:\n",
                kRuns);
    for (const Kind& kind : kinds) {
        for (const size_t times : {size_t{10}, size_t{100}}) {
            const size_t size = kTestFileBytes * times;
            const std::string words = LinesOfWords(size - kind.mark.size() - (kind.nul ? 1 : 0));
            const std::string content = kind.mark + words + (kind.nul ? std::string(1, '\0') : "");
            const std::string path = folder + "/text_test_bench.unknown";
            FILE* file = std::fopen(path.c_str(), "wb");
            if (file == nullptr ||
                std::fwrite(content.data(), 1, content.size(), file) != content.size() ||
                std::fclose(file) != 0)
                BenchFail("text_view_bench", "cannot make " + path);
            const TextVerdict expected = kind.nul ? TextVerdict::NotText
                                         : static_cast<int64_t>(content.size()) > TEXT_LOAD_LIMIT
                                             ? TextVerdict::Streamed
                                             : TextVerdict::Held;
            BenchTiming ours;
            BenchTiming peer;
            TextTestResult result;
            std::vector<char> read(content.size(), 1);
            size_t readBytes = 0;
            // In turns: each run of ours followed by one of the peer's, from the same start; a
            // first round untimed, in which the memory both sides write into is first touched.
            for (int run = -1; run < kRuns; ++run) {
                const BenchTiming one = TimeBestOf(
                    1,
                    [&] {
                        CFileByteStream stream;
                        if (!stream.Open(path.c_str(), GENERIC_READ) ||
                            RunTextTest(&stream, 1, nullptr, &result) != 0)
                            BenchFail("text_view_bench", "the text test failed");
                        (void)stream.Close(); // read only: its close has nothing to say
                    },
                    [&] { result = TextTestResult(); });
                const BenchTiming other = TimeBestOf(
                    1, [&] { readBytes = PlainRead(path, &read); },
                    [&] { std::fill(read.begin(), read.end(), 1); });
                if (run < 0)
                    continue;
                ours.best = std::min(ours.best, one.best);
                ours.worst = std::max(ours.worst, one.best);
                peer.best = std::min(peer.best, other.best);
                peer.worst = std::max(peer.worst, other.best);
            }
            if (result.verdict != expected)
                BenchFail("text_view_bench", std::string(kind.name) + ": the test found " +
                                                 std::to_string(static_cast<int>(result.verdict)));
            if (expected == TextVerdict::Held) {
                const char* text = static_cast<const char*>(GlobalLock(result.text.Get()));
                const bool same = text != nullptr &&
                                  result.length == static_cast<int64_t>(words.size()) &&
                                  std::memcmp(text, words.data(), words.size()) == 0;
                GlobalUnlock(result.text.Get());
                if (!same)
                    BenchFail("text_view_bench",
                              std::string(kind.name) + ": our text is not the file's");
            }
            if (readBytes != content.size() ||
                std::memcmp(read.data(), content.data(), readBytes) != 0)
                BenchFail("text_view_bench",
                          std::string(kind.name) + ": the plain read is not the file");
            const double megabytes = static_cast<double>(content.size()) / (1 << 20);
            const char* verdict = expected == TextVerdict::Held       ? "held"
                                  : expected == TextVerdict::Streamed ? "streamed"
                                                                      : "a dump";
            std::printf(
                "%-22s %6.1f MB (%3zux, %-8s): ours %7.3f ms/MB (spread %5.1f%%), the plain "
                "read %7.3f ms/MB (spread %5.1f%%): %.2fx\n",
                kind.name, megabytes, times, verdict, ours.best * 1e3 / megabytes, ours.Spread(),
                peer.best * 1e3 / megabytes, peer.Spread(), ours.best / peer.best);
            std::fflush(stdout);
            std::remove(path.c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
    const std::string path = folder + "/text_view_bench.txt";
    if (argc > 2 && std::strcmp(argv[2], "breaking") == 0) {
        BreakingPerMegabyte();
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[2], "texttest") == 0) {
        TextTestPerMegabyte(folder);
        return 0;
    }
    MakeFile(path);
    if (argc > 2 && std::strcmp(argv[2], "window") == 0) {
        WindowBreaking(path);
        return 0;
    }
    // Both sides read the file from the page cache.
    if (std::system(("cat '" + path + "' > /dev/null").c_str()) != 0)
        BenchFail("text_view_bench", "cannot read " + path);

    const CFixedTextMeasure measure(1, 16);
    CFileByteStream stream;
    CStreamedText text;
    const auto open = [&] {
        (void)stream.Close(); // read only: its close has nothing to say
        text.ResetLayout();
        if (!stream.Open(path.c_str(), GENERIC_READ) || text.Open(&stream) != 0)
            BenchFail("text_view_bench", "cannot open " + path);
    };
    const BenchTiming firstPage = TimeBestOf(
        kRuns,
        [&] {
            open();
            bool done;
            if (text.BreakSlice(measure, kWidth, kSlice, kPageLines, &done) != 0)
                BenchFail("text_view_bench", "breaking failed");
            std::string line;
            for (int32_t i = 0; i < kPageLines; ++i)
                if (text.ReadLine(i, &line) != 0)
                    BenchFail("text_view_bench", "line " + std::to_string(i) + " unread");
        },
        [] {});

    size_t heapBefore = 0, heapAfter = 0;
    const BenchTiming allLines = TimeBestOf(
        kRuns,
        [&] {
            open();
            bool done = false;
            while (!done)
                if (text.BreakSlice(measure, kWidth, kSlice, 0, &done) != 0)
                    BenchFail("text_view_bench", "breaking failed");
            heapAfter = HeapInUse();
        },
        [&] {
            text.ResetLayout();
            heapBefore = HeapInUse();
        });
    const int64_t lines = text.Lines().Count();

    const std::string foldCommand = "fold -s -w 120 '" + path + "'";
    const BenchTiming fold = TimeBestOf(
        kRuns,
        [&] {
            if (std::system((foldCommand + " > /dev/null").c_str()) != 0)
                BenchFail("text_view_bench", "fold failed");
        },
        [] {});

    // fold's lines against ours: the same lengths, line by line (fold adds the line ends of its
    // breaks, ours keep the file's in the line).
    FILE* pipe = popen(foldCommand.c_str(), "r");
    if (pipe == nullptr)
        BenchFail("text_view_bench", "cannot run fold");
    char* foldLine = nullptr;
    size_t capacity = 0;
    int64_t index = 0;
    ssize_t got;
    while ((got = getline(&foldLine, &capacity, pipe)) >= 0) {
        const int64_t foldLength = got - (got > 0 && foldLine[got - 1] == '\n' ? 1 : 0);
        if (index + 1 >= lines)
            BenchFail("text_view_bench", "fold gave more lines than ours");
        int64_t ours = text.Lines().At(index + 1) - text.Lines().At(index);
        std::string line;
        if (text.ReadLine(index, &line) != 0)
            BenchFail("text_view_bench", "line " + std::to_string(index) + " unread");
        if (!line.empty() && line.back() == '\n')
            --ours;
        if (ours != foldLength)
            BenchFail("text_view_bench", "line " + std::to_string(index) + ": ours " +
                                             std::to_string(ours) + " bytes, fold's " +
                                             std::to_string(foldLength));
        ++index;
    }
    std::free(foldLine);
    pclose(pipe);
    if (index + 1 != lines)
        BenchFail("text_view_bench", "fold gave " + std::to_string(index) + " lines, ours " +
                                         std::to_string(lines - 1));

    std::printf("text of %.2f GB, %lld lines at %d characters (all equal to fold's)\n",
                static_cast<double>(kFileBytes) / 1e9, static_cast<long long>(lines - 1), kWidth);
    std::printf("first page : best %.2f ms, spread %.1f%% over %d runs\n", firstPage.best * 1e3,
                firstPage.Spread(), kRuns);
    std::printf("every line : best %.3f s, spread %.1f%% over %d runs\n", allLines.best,
                allLines.Spread(), kRuns);
    std::printf("fold -s    : best %.3f s, spread %.1f%% over %d runs\n", fold.best, fold.Spread(),
                kRuns);
    std::printf("every line / fold: %.2fx\n", allLines.best / fold.best);
    std::printf("heap growth of the line table: %.1f MB (%.2f bytes a line)\n",
                static_cast<double>(heapAfter - heapBefore) / 1e6,
                static_cast<double>(heapAfter - heapBefore) / static_cast<double>(lines));
    std::fflush(stdout);
    WindowBreaking(path);
    BreakingPerMegabyte();
    TextTestPerMegabyte(folder);
    return 0;
}
