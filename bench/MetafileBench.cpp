// A generated classic metafile of 100,000 records rendered to a 4000 x 3000 PNG: the program's
// reader and PNG writer in this process against wmf2gd (libwmf over gd) as a whole process, in
// turns from the same file, five rounds each. The picture is a grid of cells, each an ellipse, a
// diamond and a square of solid brushes one inside the other with black outlines, and lines along
// the gutters; both PNGs are read back and every cell's centre (inside its square, away from every
// edge) is checked against the square's colour. Figures: the best run and the range of all runs,
// wall clock and CPU, our rendering and PNG writing apart, and the ratio of our best to wmf2gd's.
#include "bench/BenchTiming.h"
#include "core/AppServices.h"
#include "core/FileByteStream.h"
#include "core/RasterImage.h"
#include "core/TempStorage.h"
#include "formats/png/PngCodec.h"
#include "formats/ui/MetafileReader.h"
#include "platform/win32/Win32.h"

#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "metafile_bench";
constexpr int kRuns = 5;
constexpr int kRecords = 100000;
// A placeable box of 5292 x 3969 units at 127 units per inch is 4000 x 3000 pixels at 96 dots
// per inch; cells of 52 units.
constexpr int kBoxWidth = 5292, kBoxHeight = 3969, kUnitsPerInch = 127;
constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kCell = 52, kColumns = 100, kRows = 76;

// A classic metafile built record by record.
class Wmf {
public:
    void Record(uint16_t function, std::initializer_list<int> words) {
        Word32(static_cast<uint32_t>(3 + words.size()));
        Word(function);
        for (int w : words)
            Word(static_cast<uint16_t>(w));
        ++m_count;
    }
    int Count() const { return m_count; }
    std::string File() const {
        std::string file;
        auto put16 = [&](uint16_t v) {
            file.push_back(static_cast<char>(v & 0xFF)), file.push_back(static_cast<char>(v >> 8));
        };
        auto put32 = [&](uint32_t v) {
            put16(static_cast<uint16_t>(v)), put16(static_cast<uint16_t>(v >> 16));
        };
        const uint16_t placeable[10] = {0xCDD7,     0x9AC6,        0, 0, 0, kBoxWidth,
                                        kBoxHeight, kUnitsPerInch, 0, 0};
        uint16_t checksum = 0;
        for (uint16_t w : placeable) {
            put16(w);
            checksum ^= w;
        }
        put16(checksum);
        put16(1), put16(9), put16(0x300);
        put32(static_cast<uint32_t>(9 + m_words.size() + 3));
        put16(8), put32(16), put16(0);
        for (uint16_t w : m_words)
            put16(w);
        put32(3), put16(0);
        return file;
    }

private:
    void Word(uint16_t w) { m_words.push_back(w); }
    void Word32(uint32_t v) {
        Word(static_cast<uint16_t>(v)), Word(static_cast<uint16_t>(v >> 16));
    }
    std::vector<uint16_t> m_words;
    int m_count = 0;
};

uint32_t CellColour(int cell, int layer) {
    uint32_t v = static_cast<uint32_t>(cell) * 2654435761u + static_cast<uint32_t>(layer) * 40503u;
    v ^= v >> 13;
    return v & 0xFFFFFF; // 0xBBGGRR, a COLORREF
}

// The picture, and the COLORREF each cell's centre must show.
std::string MakeMetafile(std::vector<uint32_t>& centres) {
    Wmf wmf;
    wmf.Record(0x020B, {0, 0});                        // SETWINDOWORG
    wmf.Record(0x020C, {kBoxHeight, kBoxWidth});       // SETWINDOWEXT
    wmf.Record(0x02FA, {5, 0, 0, 0, 0});               // a null pen, slot 0
    wmf.Record(0x02FC, {0, 0xFFFF, 0x00FF, 0});        // a white brush, slot 1
    wmf.Record(0x012D, {0}), wmf.Record(0x012D, {1});  // both selected
    wmf.Record(0x041B, {kBoxHeight, kBoxWidth, 0, 0}); // the white ground
    wmf.Record(0x02FA, {0, 1, 0, 0, 0});               // a black pen, slot 2
    wmf.Record(0x012D, {2});
    for (int cell = 0; cell < kColumns * kRows; ++cell) {
        const int cx = (cell % kColumns) * kCell + kCell / 2;
        const int cy = (cell / kColumns) * kCell + kCell / 2;
        for (int layer = 0; layer < 3; ++layer) {
            const uint32_t colour = CellColour(cell, layer);
            wmf.Record(0x02FC,
                       {0, static_cast<int>(colour & 0xFFFF), static_cast<int>(colour >> 16), 0});
            wmf.Record(0x012D, {3});
            const int r = 24 - 7 * layer;
            if (layer == 0)
                wmf.Record(0x0418, {cy + r, cx + r, cy - r, cx - r}); // ELLIPSE
            else if (layer == 1)
                wmf.Record(0x0324, {4, cx, cy - r, cx + r, cy, cx, cy + r, cx - r, cy}); // POLYGON
            else
                wmf.Record(0x041B, {cy + r, cx + r, cy - r, cx - r}); // RECTANGLE
            wmf.Record(0x012D, {1});
            wmf.Record(0x01F0, {3}); // DELETEOBJECT
        }
        centres.push_back(CellColour(cell, 2));
    }
    // Lines along the gutters until the count is reached.
    for (int i = 0; wmf.Count() + 2 <= kRecords; ++i) {
        const int row = i % kRows;
        wmf.Record(0x0214, {row * kCell, (i * 37) % kBoxWidth});       // MOVETO
        wmf.Record(0x0213, {row * kCell, (i * 37 + 400) % kBoxWidth}); // LINETO
    }
    while (wmf.Count() < kRecords)
        wmf.Record(0x0102, {1}); // SETBKMODE
    return wmf.File();
}

// A PNG read back as blue, green, red rows.
std::unique_ptr<CRasterImage> ReadPng(const std::string& path) {
    std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    CFileByteStream stream;
    if (!stream.Open(path.c_str(), GENERIC_READ) ||
        LoadPngImage(image.get(), &stream, nullptr) != 0)
        BenchFail(kProgram, "cannot read " + path);
    return image;
}

// Cells whose centre shows the expected colour in the picture.
int CentresMatching(CRasterImage* image, const std::vector<uint32_t>& centres) {
    if (image->width != kWidth || image->rowCount != kHeight)
        return 0;
    int matching = 0;
    const double scale = static_cast<double>(kWidth) / kBoxWidth;
    for (size_t cell = 0; cell < centres.size(); ++cell) {
        const int x = static_cast<int>(((cell % kColumns) * kCell + kCell / 2) * scale);
        const int y = static_cast<int>(((cell / kColumns) * kCell + kCell / 2) * scale);
        int32_t count = 1;
        uint8_t** row = image->LockRows(y, &count, ROWLOCK_LOAD);
        const uint8_t* p = *row + 3 * x;
        const int channels = image->hasAlpha ? 4 : 3;
        p = *row + channels * x;
        const uint32_t colourref = static_cast<uint32_t>(p[2] | p[1] << 8 | p[0] << 16);
        matching += colourref == centres[cell];
    }
    return matching;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("metafile-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    CTempStorage storage;
    if (storage.Create((folder / "swap.tmp").c_str(), 1) != 1)
        BenchFail(kProgram, "no swap file");
    SetAppTempStorage(&storage);

    std::vector<uint32_t> centres;
    const std::string file = MakeMetafile(centres);
    const std::string input = (folder / "picture.wmf").string();
    const std::string ours = (folder / "ours.png").string();
    const std::string theirs = (folder / "theirs.png").string();
    {
        CFileByteStream out;
        if (!out.Open(input.c_str(), GENERIC_WRITE) ||
            !out.Write(file.data(), static_cast<uint32_t>(file.size())) || !out.Close())
            BenchFail(kProgram, "cannot write the metafile");
    }
    std::printf("metafile: %d records, %zu bytes; picture %d x %d\n", kRecords, file.size(), kWidth,
                kHeight);

    bench::RunTimes ourTimes, renderTimes, pngTimes, peerTimes;
    for (int round = 0; round < kRuns; ++round) {
        auto runOurs = [&] {
            bench::TimeInProcess(ourTimes, [&] {
                std::unique_ptr<CRasterImage> image(CreateRasterImage(0));
                image->pixelFormat = PIXEL_ANY;
                CFileByteStream in;
                if (!in.Open(input.c_str(), GENERIC_READ))
                    BenchFail(kProgram, "cannot open the metafile");
                double renderStart = bench::ProcessCpuSeconds();
                const auto start = std::chrono::steady_clock::now();
                if (uint32_t code = LoadMetafileImage(image.get(), &in, nullptr))
                    BenchFail(kProgram, "load failed: " + std::to_string(code));
                renderTimes.wall.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count());
                renderTimes.cpu.push_back(bench::ProcessCpuSeconds() - renderStart);
                bench::TimeInProcess(pngTimes, [&] {
                    CFileByteStream out;
                    if (!out.Open(ours.c_str(), GENERIC_WRITE) ||
                        SavePngImage(&out, image.get(), nullptr, nullptr) != 0 || !out.Close())
                        BenchFail(kProgram, "cannot write our PNG");
                });
            });
        };
        auto runTheirs = [&] {
            // wmf2gd reports its progress on standard error: the child gets /dev/null there.
            std::fflush(stderr);
            const int kept = dup(STDERR_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            const bool ran =
                bench::TimeProcess(peerTimes, {"wmf2gd", "--maxwidth=4000", "--maxheight=3000",
                                               "--maxsize", "-o", theirs, input});
            dup2(kept, STDERR_FILENO);
            close(kept);
            close(null);
            if (!ran)
                BenchFail(kProgram, "wmf2gd failed (libwmf-bin)");
        };
        // Each round starts with the other side.
        if (round % 2 == 0)
            runOurs(), runTheirs();
        else
            runTheirs(), runOurs();
    }

    std::unique_ptr<CRasterImage> ourImage = ReadPng(ours), theirImage = ReadPng(theirs);
    const int ourMatches = CentresMatching(ourImage.get(), centres);
    const int theirMatches = CentresMatching(theirImage.get(), centres);
    std::printf("cell centres checked: %zu; ours right %d, wmf2gd right %d\n", centres.size(),
                ourMatches, theirMatches);
    std::printf("ours (render and PNG): %s wall, %s CPU\n",
                bench::RunTimes::Describe(ourTimes.wall).c_str(),
                bench::RunTimes::Describe(ourTimes.cpu).c_str());
    std::printf("  of which rendering:  %s wall\n",
                bench::RunTimes::Describe(renderTimes.wall).c_str());
    std::printf("  of which PNG:        %s wall\n",
                bench::RunTimes::Describe(pngTimes.wall).c_str());
    std::printf("wmf2gd:                %s wall, %s CPU\n",
                bench::RunTimes::Describe(peerTimes.wall).c_str(),
                bench::RunTimes::Describe(peerTimes.cpu).c_str());
    std::printf("ratio ours / wmf2gd: %.2f wall, %.2f CPU\n",
                ourTimes.BestWall() / peerTimes.BestWall(),
                ourTimes.BestCpu() / peerTimes.BestCpu());
    ourImage.reset();
    theirImage.reset();
    SetAppTempStorage(nullptr);
    std::filesystem::remove_all(folder);
    return ourMatches == static_cast<int>(centres.size()) ? 0 : 1;
}
