// A 1 GB file typed as text, shown through its stream (too large to hold): the time to the first
// page, and to every line broken at 120 fixed-width characters, against fold -s -w 120 on the
// same file in the same run (both from the page cache). Best of five with the spread; fold's
// lines checked against ours one by one; the heap the line table takes.
//
// text_view_bench [folder]     the file is made there once (default $TMPDIR or /tmp)
//
// The file's words are laid out so that fold's rule and ours agree: fold -s moves the last word
// of a line whose next character, a blank, would pass the width, where ours ends the line before
// that blank; a word that would end exactly at the width after another word is made one
// character longer, so that neither rule meets that case.
//
// Then the text view's window, offscreen, 120 characters of a 13-pixel fixed-pitch font wide:
// the time to the first page of the 1 GB file painted; and on its first 64 MiB (the most the
// program holds in memory: a real font's words are measured one by one, and these words of
// random letters seldom repeat, so the whole file takes the window many minutes) the time
// until every line is broken, slice by slice while the window is idle, checked against the same
// breaking done in one go outside the window (the same line count; sampled lines within the
// width), and the heap the window's line table takes.
//
// text_view_bench [folder] [window]   "window" runs the window's part alone
#include "bench/BenchTiming.h"
#include "bench/BenchWindow.h"
#include "core/FileByteStream.h"
#include "platform/framework/WindowWidgets.h"
#include "platform/win32/Win32.h"
#include "viewers/TextLines.h"
#include "viewers/ui/TextViewWnd.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int64_t kFileBytes = int64_t{1} << 30;
constexpr int32_t kWidth = 120;
constexpr int kRuns = 5;
constexpr int64_t kSlice = int64_t{1} << 20;
constexpr int32_t kPageLines = 60;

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
            if (column > 0 && column + length == kWidth)
                ++length;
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

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
    const std::string path = folder + "/text_view_bench.txt";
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
    return 0;
}
