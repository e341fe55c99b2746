// The hex view of a 4 GiB sparse file. (1) Formatting 256 MiB of it from an offset past 3 GiB
// into rows, written out, against xxd -g1 -s OFFSET -l 256M in the same run (both from the
// page cache, both into /dev/null); best of five with the spread; every row of xxd's checked
// against ours (offset and bytes, and the characters where the bytes are ASCII). (2) The view's
// row cache opened on the file, at its end and paged up 100 times: the time of each page and the
// resident memory above the start. (3) The hex view's window, offscreen, on the same file: opened,
// at its end and paged up 100 times, each page the key's scroll and the window's repaint: the
// time of each page, the rows shown checked against the file's offsets, and the resident memory
// above the start.
//
// hex_view_bench [folder]     the file is made there once (default $TMPDIR or /tmp)
#include "bench/BenchTiming.h"
#include "bench/BenchWindow.h"
#include "core/FileByteStream.h"
#include "platform/framework/WindowWidgets.h"
#include "platform/win32/Win32.h"
#include "viewers/HexRows.h"
#include "viewers/ui/HexViewWnd.h"

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int64_t kFileBytes = int64_t{4} << 30;
constexpr int64_t kOffset = (int64_t{3} << 30) + 16 * 12345;
constexpr int64_t kLength = int64_t{256} << 20;
constexpr int kRuns = 5;
constexpr int32_t kPageRows = 50;
constexpr uint32_t kChunk = 1 << 20;

void MakeFile(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size == kFileBytes)
        return;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, kFileBytes) != 0)
        BenchFail("hex_view_bench", "cannot make " + path);
    // The formatted range holds text-like bytes with every other byte value mixed in; the rest
    // of the file is a hole, but for its last bytes.
    std::mt19937 random(99);
    std::vector<uint8_t> chunk(kChunk);
    for (int64_t at = 0; at < kLength; at += kChunk) {
        for (uint8_t& byte : chunk)
            byte = random() % 4 ? static_cast<uint8_t>(' ' + random() % 95)
                                : static_cast<uint8_t>(random());
        if (::pwrite(fd, chunk.data(), kChunk, kOffset + at) != static_cast<ssize_t>(kChunk))
            BenchFail("hex_view_bench", "cannot write " + path);
    }
    if (::pwrite(fd, "end of the file\n", 16, kFileBytes - 16) != 16 || ::close(fd) != 0)
        BenchFail("hex_view_bench", "cannot write " + path);
}

// Formats length bytes from offset into rows and hands every chunk of row text to out.
template <class Out> void FormatRange(CFileByteStream& stream, int32_t digits, Out out) {
    std::vector<uint8_t> bytes(kChunk);
    std::vector<char> text(static_cast<size_t>(kChunk / HEX_BYTES_PER_ROW) *
                           (HEX_ROW_TEXT_MAX + 1));
    if (!stream.Seek(kOffset, 0))
        BenchFail("hex_view_bench", "cannot seek");
    for (int64_t at = 0; at < kLength; at += kChunk) {
        if (stream.Read(bytes.data(), kChunk) != kChunk)
            BenchFail("hex_view_bench", "short read");
        char* end = text.data();
        for (uint32_t row = 0; row < kChunk; row += HEX_BYTES_PER_ROW) {
            end += FormatHexRow(kOffset + at + row, bytes.data() + row, HEX_BYTES_PER_ROW, digits,
                                end);
            *end++ = '\n';
        }
        out(text.data(), static_cast<size_t>(end - text.data()));
    }
}

struct Row {
    uint64_t offset = 0;
    std::string hex;        // the pairs, without blanks
    std::string characters; // when every byte is ASCII
};

// A row of either dump: "OFFSET: " and 16 columns of three (xxd), or "OFFSET  " and two groups
// of eight columns with a blank after each (ours).
Row Parse(const char* line, size_t length, bool xxd) {
    Row row;
    const std::string text(line, length);
    const size_t offsetEnd = text.find_first_of(": ");
    row.offset = std::stoull(text.substr(0, offsetEnd), nullptr, 16);
    size_t at = offsetEnd + 2;
    bool ascii = true;
    for (int i = 0; i < 16; ++i) {
        row.hex += text.substr(at, 2);
        ascii = ascii && text[at] < '8';
        at += 3 + (!xxd && i % 8 == 7 ? 1 : 0);
    }
    at += xxd ? 1 : 0;
    if (ascii)
        row.characters = text.substr(at);
    return row;
}

// (3): the window, drawn offscreen in a 13-pixel fixed-pitch font, kPageRows rows high.
void WindowPages(const std::string& path) {
    bench::StartWindowApplication("hex_view_bench");
    HFONT font = bench::MonoFont();
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    SIZE line = {0, 0};
    GetTextExtentPoint32(dc, "0", 1, &line);
    DeleteDC(dc);
    CWnd host;
    if (!host.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, nullptr))
        BenchFail("hex_view_bench", "cannot make a window");
    CHexViewWnd view;
    if (!view.Create(&host, 1))
        BenchFail("hex_view_bench", "cannot make the view");
    view.SetFont(font);
    view.MoveWindow(0, 0, 80 * line.cx + 20, kPageRows * line.cy);
    QWidget* widget = WidgetFromWindow(view.m_hWnd);

    const size_t residentBefore = ResidentBytes();
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ) || view.SetStream(&stream) != 0)
        BenchFail("hex_view_bench", "cannot show " + path + " in the window");
    const int64_t page = view.RowsPerPage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    std::vector<double> pages;
    std::vector<double> pagesCpu;
    auto press = [&](UINT key, int64_t first) {
        const double cpuStart = bench::ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        view.SendMessage(WM_KEYDOWN, key, 1);
        // The window painted into a picture of its size: what the screen would get.
        widget->render(&picture);
        pages.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        pagesCpu.push_back(bench::ProcessCpuSeconds() - cpuStart);
        char offset[32];
        const int digits = view.Rows().OffsetDigits();
        std::snprintf(offset, sizeof offset, "%0*llX", digits,
                      static_cast<unsigned long long>(first * 16));
        if (view.FirstVisibleRow() != first ||
            std::string(view.Rows().RowText(0), static_cast<size_t>(digits)) != offset)
            BenchFail("hex_view_bench", "the window shows row " +
                                            std::to_string(view.FirstVisibleRow()) + ", not " +
                                            std::to_string(first));
    };
    press(VK_END, view.Rows().Rows() - page);
    // Opening at the end reads the file's last block; it is given apart from the pages.
    const double endTime = pages.back();
    pages.clear();
    pagesCpu.clear();
    const std::string last = view.Rows().RowText(view.Rows().CachedRows() - 1);
    if (last.find("end of the file") == std::string::npos)
        BenchFail("hex_view_bench", "the window's last row is not the file's end: " + last);
    for (int i = 0; i < 100; ++i)
        press(VK_PRIOR, view.FirstVisibleRow() - page);
    // The rows were drawn: the picture holds text as well as the background.
    const QRgb background = picture.pixel(picture.width() - 1, picture.height() - 1);
    bool drawn = false;
    for (int x = 0; x < picture.width() && !drawn; ++x)
        drawn = picture.pixel(x, 5) != background;
    if (!drawn)
        BenchFail("hex_view_bench", "the window drew no rows");
    const size_t residentAfter = ResidentBytes();
    std::sort(pages.begin(), pages.end());
    std::sort(pagesCpu.begin(), pagesCpu.end());
    const auto over = std::count_if(pages.begin(), pages.end(), [](double t) { return t >= 1e-3; });
    std::printf("window: End %.3f ms; then paged up 100 times (%lld rows a page, scroll and "
                "repaint): median %.3f ms, slowest %.3f ms, %lld pages of 1 ms or more; processor "
                "time (all threads) median %.3f ms, slowest %.3f ms\n",
                endTime * 1e3, static_cast<long long>(page), pages[pages.size() / 2] * 1e3,
                pages.back() * 1e3, static_cast<long long>(over),
                pagesCpu[pagesCpu.size() / 2] * 1e3, pagesCpu.back() * 1e3);
    std::printf("window: resident memory above the start: %.2f MB\n",
                static_cast<double>(residentAfter) / 1e6 -
                    static_cast<double>(residentBefore) / 1e6);
    view.DestroyWindow();
    host.DestroyWindow();
    DeleteObject(font);
}

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
    const std::string path = folder + "/hex_view_bench.bin";
    MakeFile(path);
    // "hex_view_bench folder window" pages the window alone, for a profile of its painting.
    if (argc > 2 && std::string(argv[2]) == "window") {
        WindowPages(path);
        return 0;
    }
    const std::string xxdCommand = "xxd -g1 -u -s " + std::to_string(kOffset) + " -l " +
                                   std::to_string(kLength) + " '" + path + "'";
    if (std::system((xxdCommand + " > /dev/null").c_str()) != 0)
        BenchFail("hex_view_bench", "xxd failed");

    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ))
        BenchFail("hex_view_bench", "cannot open " + path);
    const int32_t digits = HexOffsetDigits(stream.GetLength64());
    FILE* null = std::fopen("/dev/null", "w");
    const BenchTiming ours = TimeBestOf(
        kRuns,
        [&] {
            FormatRange(stream, digits,
                        [&](const char* text, size_t size) { std::fwrite(text, 1, size, null); });
        },
        [] {});
    std::fclose(null);
    const BenchTiming xxd = TimeBestOf(
        kRuns,
        [&] {
            if (std::system((xxdCommand + " > /dev/null").c_str()) != 0)
                BenchFail("hex_view_bench", "xxd failed");
        },
        [] {});

    // xxd's rows against ours.
    FILE* pipe = popen(xxdCommand.c_str(), "r");
    if (pipe == nullptr)
        BenchFail("hex_view_bench", "cannot run xxd");
    char* xxdLine = nullptr;
    size_t capacity = 0;
    int64_t rows = 0;
    std::string pending;
    FormatRange(stream, digits, [&](const char* text, size_t size) {
        const char* at = text;
        const char* end = text + size;
        while (at < end) {
            const char* lineEnd =
                static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
            const ssize_t got = getline(&xxdLine, &capacity, pipe);
            if (got <= 0)
                BenchFail("hex_view_bench", "xxd gave fewer rows");
            const Row mine = Parse(at, static_cast<size_t>(lineEnd - at), false);
            const Row theirs = Parse(xxdLine, static_cast<size_t>(got - 1), true);
            if (mine.offset != theirs.offset || mine.hex != theirs.hex ||
                mine.characters != theirs.characters)
                BenchFail("hex_view_bench", "row " + std::to_string(rows) + " differs: " +
                                                std::string(at, lineEnd) + " / " + xxdLine);
            ++rows;
            at = lineEnd + 1;
        }
    });
    if (getline(&xxdLine, &capacity, pipe) > 0)
        BenchFail("hex_view_bench", "xxd gave more rows");
    std::free(xxdLine);
    pclose(pipe);

    // The view: opened, at its end, paged up 100 times.
    const size_t residentBefore = ResidentBytes();
    CFileByteStream viewStream;
    if (!viewStream.Open(path.c_str(), GENERIC_READ))
        BenchFail("hex_view_bench", "cannot open " + path);
    CHexRowCache cache;
    if (cache.SetRowsPerPage(kPageRows) != 0 || cache.SetStream(&viewStream) != 0)
        BenchFail("hex_view_bench", "cannot show " + path);
    std::vector<double> pages;
    auto page = [&](int64_t first) {
        const auto start = std::chrono::steady_clock::now();
        if (cache.ScrollTo(first) != 0)
            BenchFail("hex_view_bench", "cannot scroll");
        pages.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    page(cache.Rows() - kPageRows);
    const std::string last = cache.RowText(cache.CachedRows() - 1);
    if (last.find("end of the file") == std::string::npos)
        BenchFail("hex_view_bench", "the last row is not the file's end: " + last);
    for (int i = 0; i < 100; ++i)
        page(cache.FirstRow() - kPageRows);
    const size_t residentAfter = ResidentBytes();
    std::sort(pages.begin(), pages.end());

    std::printf("256 MiB of a 4 GiB file from offset %lld: %lld rows, all equal to xxd's\n",
                static_cast<long long>(kOffset), static_cast<long long>(rows));
    std::printf("ours : best %.3f s (%.0f MB/s), spread %.1f%% over %d runs\n", ours.best,
                static_cast<double>(kLength) / ours.best / 1e6, ours.Spread(), kRuns);
    std::printf("xxd  : best %.3f s (%.0f MB/s), spread %.1f%% over %d runs\n", xxd.best,
                static_cast<double>(kLength) / xxd.best / 1e6, xxd.Spread(), kRuns);
    std::printf("xxd / ours: %.2fx\n", xxd.best / ours.best);
    std::printf("view at the end, paged up 100 times (%d rows a page): median %.3f ms, "
                "slowest %.3f ms\n",
                kPageRows, pages[pages.size() / 2] * 1e3, pages.back() * 1e3);
    std::printf("resident memory above the start: %.2f MB\n",
                static_cast<double>(residentAfter) / 1e6 -
                    static_cast<double>(residentBefore) / 1e6);
    WindowPages(path);
    return 0;
}
