// Contact sheets: the layout's arithmetic, cells found on the written sheets by their flat
// colours (against ImageMagick's montage too), the name templates under a fixed clock, the
// footers' sheet numbers, the thumbnails in their cells, the backgrounds and the sheets' names.
#include "editing/ContactSheet.h"
#include "editing/ui/ContactSheetText.h"

#include "core/CancelToken.h"
#include "core/ErrorCodes.h"
#include "core/ErrorMessages.h"
#include "platform/framework/TextMetrics.h"
#include "platform/win32/Win32.h"
#include "processing/ColorValue.h"
#include "tests/support/FrameworkTestSupport.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {
namespace contact_sheet_test {

namespace fs = std::filesystem;

using Colour = uint32_t; // 0xRRGGBB

// Pixels held as three bytes each with no padding between rows, so a pixel's place follows from
// the width alone. At does no range check: x and y must lie inside the picture, and an empty Rgb
// has no pixel to ask for.
struct Rgb {
    int width = 0;
    int height = 0;
    std::string bytes; // red, green, blue, row after row
    Colour At(int x, int y) const {
        // For a picture 74 wide, the pixel (13, 13) starts at byte (13 * 74 + 13) * 3 = 2925. The
        // size_t cast makes the sum run in the wider type.
        const size_t i = (size_t(y) * width + x) * 3;
        // The uint8_t casts come first because char may be signed: a byte of 0xFF would otherwise
        // widen to -1 and spill ones over the other channels.
        return uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
               uint8_t(bytes[i + 2]);
    }
};

// Compares channel by channel, so a large difference in one channel is not averaged away by the
// other two. With the default tolerance 0x2040C0 matches 0x2046C0, which differs by 6 in green,
// but not 0x2047C0. The top byte is not looked at, so alpha plays no part.
bool Near(Colour a, Colour b, int tolerance = 6) {
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Writes a one-colour binary PPM: a text header, then red, green and blue of every pixel. The
// narrowing to char keeps the low eight bits of each shift, so 0x2040C0 becomes the bytes 20, 40
// and C0. A failed write marks the test as failed but returns from this helper alone; the calling
// test goes on.
void WritePpm(const std::string& path, int width, int height, Colour colour) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height; ++i) {
        bytes += char(colour >> 16);
        bytes += char(colour >> 8);
        bytes += char(colour);
    }
    ASSERT_TRUE(WriteWholeFile(path, bytes));
}

// The picture of a PPM file that ImageMagick wrote of path.
Rgb PictureOfPpm(const std::string& ppm, const std::string& path) {
    Rgb picture;
    // Filled by %n with the number of characters read up to the end of "255". %n does not count
    // towards sscanf's result, which is why two conversions are expected and not three.
    int consumed = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d 255%n", &picture.width, &picture.height, &consumed) != 2)
        return Rgb{};
    // Exactly one whitespace byte parts the header from the pixels, hence the + 1. A blank at the
    // end of the scan format would not do: it would also swallow first pixel bytes that happen to
    // have the value of a space or a line break.
    picture.bytes = ppm.substr(size_t(consumed) + 1);
    EXPECT_EQ(picture.bytes.size(), size_t(picture.width) * picture.height * 3) << path;
    return picture;
}

// Written pictures as ImageMagick reads them, and conversions that make files, in one start of
// ImageMagick: the pictures are there once Run has run every job in the order they were added.
class MagickBatch {
public:
    // Queues a conversion without reading the result back; the target's extension tells
    // ImageMagick which format to write.
    void Convert(const std::string& from, const std::string& to) { m_jobs.push_back({{from}, to}); }
    // Queues the reading of a picture and returns a ticket for Picture. The ticket is an index
    // into this batch's own list, so it stays good as more pictures are added but means nothing to
    // another batch. The file need not exist yet when Read is called, only when Run reaches its
    // job.
    size_t Read(const std::string& path) {
        m_read.push_back({path, UniqueTestPath(".ppm")});
        // Eight bits a sample are asked for because Rgb::At counts on one byte per channel; a
        // deeper PPM would have two.
        m_jobs.push_back({Argv{path}.Options("-depth 8"), "ppm:" + m_read.back().second});
        return m_read.size() - 1;
    }
    bool Run() const { return RunMagickBatchChecked(m_jobs); }
    // Call it after Run: the PPM it loads is made by the queued job. It is loaded and parsed anew
    // on each call, so callers keep the result in a local.
    Rgb Picture(size_t index) const {
        return PictureOfPpm(FileBytes(m_read[index].second), m_read[index].first);
    }

private:
    // Jobs stay queued after Run, so a second Run on the same batch would do them all again.
    std::vector<MagickJob> m_jobs;
    std::vector<std::pair<std::string, std::string>> m_read; // the file, ImageMagick's PPM of it
};

// The pixels of an RGB image without alpha, or with it (then alpha goes in the top byte).
Colour PixelOf(CRasterImage* image, int x, int y) {
    // The bits are valid between LockBits and UnlockBits, so the colour is put together before the
    // unlock. The rows are stepped by rowBytes, not by width times channels, as a row may be
    // padded. Bytes lie as blue, green, red and then alpha, the reverse of Rgb's order.
    uint8_t* bits = image->LockBits();
    const int channels = 3 + (image->hasAlpha ? 1 : 0);
    const uint8_t* p = bits + size_t(y) * image->rowBytes + size_t(x) * channels;
    Colour colour = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    if (image->hasAlpha)
        colour |= uint32_t(p[3]) << 24;
    (void)image->UnlockBits();
    return colour;
}

// The smallest rectangle holding the pixels near the colour within the area, or an empty one.
RECT FindColour(const Rgb& picture, Colour colour, const RECT& area) {
    // Starts inside out, so the first match sets all four edges through min and max. With no match
    // right and bottom stay -1, which is how a caller can tell that the colour was not found.
    RECT found = {1 << 20, 1 << 20, -1, -1};
    for (int y = std::max<int>(area.top, 0); y < std::min<int>(area.bottom, picture.height); ++y)
        for (int x = std::max<int>(area.left, 0); x < std::min<int>(area.right, picture.width); ++x)
            if (Near(picture.At(x, y), colour)) {
                found.left = std::min<LONG>(found.left, x);
                found.top = std::min<LONG>(found.top, y);
                // One past the pixel, so that right and bottom are exclusive as in other RECTs: a
                // single match at (5, 7) gives {5, 7, 6, 8}.
                found.right = std::max<LONG>(found.right, x + 1);
                found.bottom = std::max<LONG>(found.bottom, y + 1);
            }
    return found;
}

// Neighbouring numbers differ by 8 in red and 7 in green, both above Near's default tolerance of
// 6, so no two of these colours are taken for one another. FlatColour(1) is red 38, green 213,
// blue 53. Keep i from 0 to 28: at 29 red would be 262 and run out of its byte. Green stays at 220
// or below, so none of them looks like the white sheet.
Colour FlatColour(int i) {
    return Colour(30 + i * 8) << 16 | Colour(220 - i * 7) << 8 | Colour((i * 53) % 190);
}

// A job writing PNG sheets of small cells and no texts.
ContactSheetJob SmallJob(int files, int rows, int columns) {
    // The numbers give a pitch of 24 pixels from cell to cell (20 and a gap of 4) with the first
    // cell at 3. A full sheet of 2 rows by 3 columns is 3 + 3 * 20 + 2 * 4 + 3 = 74 wide and 3 + 2
    // * 20 + 4 + 3 = 50 high. The tests' pixel positions are worked out from these values, so a
    // change here moves them all.
    ContactSheetJob job;
    // The count of listed files, including those that turn out unreadable; it must agree with the
    // sources later handed over, since the last sheet's size comes from it.
    job.fileCount = files;
    job.output.extension = "png";
    job.output.existsMode = OUTPUT_NUMBERED_NAME;
    job.rows = rows;
    job.columns = columns;
    job.cellWidth = 20;
    job.cellHeight = 20;
    job.leftMargin = job.topMargin = job.rightMargin = job.bottomMargin = 3;
    job.horizontalGap = job.verticalGap = 4;
    job.sheetBackground = RGB(255, 255, 255);
    return job;
}

// Every source placed in order and the run ended, as the batch worker does it; the log's text.
std::string RunSheets(ContactSheetJob& job, const std::string& folder,
                      const std::vector<std::string>& sources) {
    // The job is changed by the run: its sheet and its position move on with each file, so a job
    // serves one run. Failures of single files do not stop the loop; a caller learns of them from
    // the returned text, which is empty when nothing was logged.
    std::string logPath = UniqueTestPath(".log");
    HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    for (const std::string& source : sources)
        (void)PlaceContactThumbnail(folder.c_str(), source.c_str(), &job, log); // logged
    // Has to follow the last source, because a sheet that is not yet full is written here.
    FinishContactSheet(folder.c_str(), &job, log);
    // The log was opened with no sharing, so it is closed before FileBytes opens it again.
    CloseHandle(log);
    return FileBytes(logPath);
}

// Looks at one level and takes in folders as well as files. The set puts the names in order, so
// the order in which the file system lists them does not matter.
std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The tests compare a folder's whole contents, so each run gets one that starts out empty.
std::string NewFolder() {
    std::string folder = UniqueTestPath(".sheets");
    fs::create_directories(folder);
    return folder;
}

// The tests below use fonts, device contexts and message texts, so each of them starts by making
// sure that the framework's application is there.
class ContactSheet : public ::testing::Test {
protected:
    void SetUp() override { EnsureFrameworkTestApp(); }
};

// A sheet's width is the margins, the cells and the gaps between them: 5 + 5 * 100 + 4 * 10 + 5 =
// 550 for five columns. Its height goes the same way, plus 4 for each header or footer above the
// text's own height. The files are those of one sheet, so columns and rows shrink to what they
// fill: 7 files down first in 5 rows need 2 columns.
TEST_F(ContactSheet, LayoutArithmetic) {
    struct Case {
        const char* name;
        int files, rows, columns, fillOrder;
        // These widen the outer cell: a frame counts on both sides, a shadow once, a caption with
        // 2 pixels more than its height. With frame 3, shadow 4 and caption 30, a cell of 100 by
        // 105 becomes 100 + 6 + 4 = 110 by 105 + 6 + 4 + 32 = 147.
        int header, footer, caption, frame, shadow, cellHeight;
        ContactSheetLayout expected; // columns, rows, width, height, outer width, outer height
    };
    // Margins 5, gaps 10 and cells 100 by 105 (unless the case says) throughout.
    const Case cases[] = {
        {"a full sheet of 5 by 5", 25, 5, 5, 0, 0, 0, 0, 0, 0, 105, {5, 5, 550, 575, 100, 105}},
        {"30 files: the second sheet's 5 make one row",
         5,
         5,
         5,
         0,
         0,
         0,
         0,
         0,
         0,
         105,
         {5, 1, 550, 115, 100, 105}},
        {"3 files down first in 5 rows",
         3,
         5,
         5,
         1,
         0,
         0,
         0,
         0,
         0,
         105,
         {1, 3, 110, 345, 100, 105}},
        {"7 files down first in 5 rows",
         7,
         5,
         5,
         1,
         0,
         0,
         0,
         0,
         0,
         105,
         {2, 5, 220, 575, 100, 105}},
        {"7 files across in 3 columns", 7, 5, 3, 0, 0, 0, 0, 0, 0, 105, {3, 3, 330, 345, 100, 105}},
        {"header and footer",
         1,
         5,
         5,
         0,
         20,
         15,
         0,
         0,
         0,
         105,
         {1, 1, 110, 115 + 24 + 19, 100, 105}},
        {"caption, frame and shadow widen the cell",
         2,
         5,
         5,
         0,
         0,
         0,
         30,
         3,
         4,
         105,
         {2, 1, 240, 157, 110, 147}},
        {"a huge caption stops at 30000",
         1024,
         32,
         32,
         0,
         0,
         0,
         5000,
         0,
         0,
         255,
         {32, 32, 3520, 30000, 100, 5257}},
    };
    for (const Case& c : cases) {
        // A new job for each case, so what the case does not name (the margins, the gaps and the
        // cell width) comes from the job's own defaults. The expected numbers depend on those
        // defaults.
        ContactSheetJob job;
        job.rows = c.rows;
        job.columns = c.columns;
        job.fillOrder = c.fillOrder;
        job.header.height = c.header;
        job.footer.height = c.footer;
        job.caption.height = c.caption;
        job.frameWidth = c.frame;
        job.shadowSize = c.shadow;
        job.cellHeight = c.cellHeight;
        const ContactSheetLayout layout = ComputeContactSheetLayout(job, c.files);
        EXPECT_EQ(layout.columns, c.expected.columns) << c.name;
        EXPECT_EQ(layout.rows, c.expected.rows) << c.name;
        EXPECT_EQ(layout.width, c.expected.width) << c.name;
        EXPECT_EQ(layout.height, c.expected.height) << c.name;
        EXPECT_EQ(layout.cellOuterWidth, c.expected.cellOuterWidth) << c.name;
        EXPECT_EQ(layout.cellOuterHeight, c.expected.cellOuterHeight) << c.name;
    }
}

// Each source a flat colour of its own, one of them unreadable: every cell's centre on the
// written sheets shows the colour of the file that took it, and the failure leaves no gap.
TEST_F(ContactSheet, CellsOnWrittenSheetsFollowTheFillOrder) {
    std::string sources = NewFolder();
    std::vector<std::string> listed;
    // Colours in the order of the cells. It is one shorter than the list: the unreadable file adds
    // nothing, so placed[2] is the colour of file 3.
    std::vector<Colour> placed;
    for (int i = 0; i < 8; ++i) {
        std::string path = sources + "/s" + std::to_string(i) + ".ppm";
        if (i == 2) {
            ASSERT_TRUE(WriteWholeFile(path, "plain words, no picture\n"));
        } else {
            WritePpm(path, 20, 20, FlatColour(i));
            placed.push_back(FlatColour(i));
        }
        listed.push_back(path);
    }
    struct Case {
        const char* name;
        int fillOrder;
        // The second sheet is sized for the 8 - 6 = 2 files still listed: 3 + 20 + 4 + 20 + 3 = 50
        // along the fill direction and 3 + 20 + 3 = 26 across it. Filling across puts the two side
        // by side, filling down puts one under the other.
        SIZE first, second;       // the sheets' sizes: 6 cells, then 2 listed of which 1 is placed
        std::vector<POINT> cells; // (column, row) of positions 0..5
    };
    const Case cases[] = {
        {"across", 0, {74, 50}, {50, 26}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {"down", 1, {74, 50}, {26, 50}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
    };
    // Both cases queue their sheets here and are checked in a second loop after one Run, so
    // ImageMagick starts once.
    MagickBatch magick;
    std::vector<std::pair<size_t, size_t>> sheets;
    for (const Case& c : cases) {
        std::string out = NewFolder();
        ContactSheetJob job = SmallJob(8, 2, 3);
        job.fillOrder = c.fillOrder;
        std::string log = RunSheets(job, out, listed);
        // One entry of two lines, the file's path and the message. The other seven files must
        // leave nothing in the log.
        EXPECT_EQ(log, listed[2] + "\n" + LoadErrorMessage(ERR_GENERAL) + "\n") << c.name;
        EXPECT_EQ(FolderNames(out),
                  (std::set<std::string>{"Contact Sheet.png", "Contact Sheet1.png"}))
            << c.name;
        // The end of the run gives the image up, so the job holds no sheet afterwards.
        EXPECT_EQ(job.sheet, nullptr) << c.name;
        sheets.emplace_back(magick.Read(out + "/Contact Sheet.png"),
                            magick.Read(out + "/Contact Sheet1.png"));
    }
    ASSERT_TRUE(magick.Run());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Rgb first = magick.Picture(sheets[i].first);
        Rgb second = magick.Picture(sheets[i].second);
        ASSERT_EQ(first.width, c.first.cx) << c.name;
        ASSERT_EQ(first.height, c.first.cy) << c.name;
        ASSERT_EQ(second.width, c.second.cx) << c.name;
        ASSERT_EQ(second.height, c.second.cy) << c.name;
        // The middle of a cell is the margin, its pitch times 24 and half of 20. Position 5 at
        // column 2, row 1 is (3 + 48 + 10, 3 + 24 + 10) = (61, 37). Sources of 20 by 20 fill their
        // cells without scaling and PNG loses nothing, so the colours are compared exactly.
        for (size_t p = 0; p < 6; ++p) {
            const int x = 3 + c.cells[p].x * 24 + 10;
            const int y = 3 + c.cells[p].y * 24 + 10;
            EXPECT_EQ(first.At(x, y), placed[p]) << c.name << " position " << p;
        }
        // Seven files were placed: six on the first sheet, and the seventh, placed[6], in the
        // first cell of this one, whose middle is 3 + 10 = 13.
        EXPECT_EQ(second.At(13, 13), placed[6]) << c.name;
        // The second sheet's other cell stays the sheet's background.
        const int x = c.fillOrder == 0 ? 37 : 13;
        // One pitch further on, 13 + 24 = 37, along the direction in which this case fills.
        const int y = c.fillOrder == 0 ? 13 : 37;
        EXPECT_EQ(second.At(x, y), 0xFFFFFFu) << c.name;
    }
}

// Sheets of one size share one image; each sheet of a run gets a name of its own in every mode,
// and a later sheet meeting an older file of its name follows the mode.
TEST_F(ContactSheet, SheetNamesAndTheReusedImage) {
    std::string sources = NewFolder();
    std::vector<std::string> listed;
    for (int i = 0; i < 3; ++i) {
        listed.push_back(sources + "/n" + std::to_string(i) + ".ppm");
        WritePpm(listed.back(), 20, 20, FlatColour(i));
    }
    struct Case {
        const char* name;
        int mode;
        std::string baseName;
        std::set<std::string> names;
        // The name ending in 1 is the one the run's second sheet would take, so this tells whether
        // the older file survived (oldColour) or gave way to the second source's colour,
        // FlatColour(1).
        Colour older; // what the older "<base>1.png" shows afterwards
        bool logged;
    };
    // Far from the three sources' colours in green (52 against 206 and more), so Near cannot take
    // one for the other.
    const Colour oldColour = 0x123456;
    const Case cases[] = {
        {"keep: the older file stays and is reported",
         OUTPUT_KEEP_EXISTING,
         "Contact Sheet",
         {"Contact Sheet.png", "Contact Sheet1.png", "Contact Sheet2.png"},
         oldColour,
         true},
        {"overwrite: only the older file is replaced",
         OUTPUT_OVERWRITE,
         "Contact Sheet",
         {"Contact Sheet.png", "Contact Sheet1.png", "Contact Sheet2.png"},
         FlatColour(1),
         false},
        {"numbered: the next free numbers",
         OUTPUT_NUMBERED_NAME,
         "Contact Sheet",
         {"Contact Sheet.png", "Contact Sheet1.png", "Contact Sheet2.png", "Contact Sheet3.png"},
         oldColour,
         false},
    };
    // Each case's folder holds an older "<base>1.png" before the run.
    std::string olderPpm = sources + "/older.ppm";
    WritePpm(olderPpm, 20, 20, oldColour);
    std::vector<std::string> outs;
    // A batch of its own, because the older files must be on disk before the sheets are written;
    // the sheets are read by another batch afterwards.
    MagickBatch olders;
    for (const Case& c : cases) {
        outs.push_back(NewFolder());
        olders.Convert(olderPpm, outs.back() + "/" + c.baseName + "1.png");
    }
    ASSERT_TRUE(olders.Run());
    MagickBatch magick;
    std::vector<size_t> after;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string& out = outs[i];
        const std::string older = out + "/" + c.baseName + "1.png";
        // With one cell a sheet, three files make three sheets of one size, which is what lets
        // them share an image.
        ContactSheetJob job = SmallJob(3, 1, 1);
        job.output.existsMode = c.mode;
        job.baseName = c.baseName;
        std::string logPath = UniqueTestPath(".log");
        HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        // The addresses are kept to be compared with one another, which shows that the image was
        // reused. The job owns the images, so do not read through these pointers after the run has
        // ended.
        std::vector<CRasterImage*> sheets;
        for (const std::string& source : listed) {
            (void)PlaceContactThumbnail(out.c_str(), source.c_str(), &job, log);
            sheets.push_back(job.sheet.get());
        }
        FinishContactSheet(out.c_str(), &job, log);
        CloseHandle(log);
        EXPECT_EQ(sheets[0], sheets[1]) << c.name;
        EXPECT_EQ(sheets[1], sheets[2]) << c.name;
        EXPECT_EQ(FolderNames(out), c.names) << c.name;
        after.push_back(magick.Read(older));
        // In the keep mode the sheet that could not take its name has to show in the log; the
        // other two modes must leave the log empty.
        EXPECT_EQ(FileBytes(logPath).empty(), !c.logged) << c.name << FileBytes(logPath);
    }
    // The pixel (10, 10) serves for both outcomes: it lies inside the older picture of 20 by 20
    // and inside the cell, which covers 3 to 22, of a new sheet of 26 by 26.
    ASSERT_TRUE(magick.Run());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(Near(magick.Picture(after[i]).At(10, 10), cases[i].older)) << cases[i].name;
}

// An empty name, dots alone and names with a slash fall back to the default name instead of being
// cut down to a part. A dot inside a name is kept and the extension added after it, so "v1.2"
// gives "v1.2.png" and not "v1.png".
TEST_F(ContactSheet, BaseNamesStayInsideTheOutputFolder) {
    std::string source = UniqueTestPath(".ppm");
    WritePpm(source, 20, 20, FlatColour(3));
    const std::pair<const char*, const char*> cases[] = {
        {"", "Contact Sheet.png"},    {".", "Contact Sheet.png"},
        {"..", "Contact Sheet.png"},  {"../escape", "Contact Sheet.png"},
        {"a/b", "Contact Sheet.png"}, {"/tmp/abs", "Contact Sheet.png"},
        {"v1.2", "v1.2.png"},         {"Proofs", "Proofs.png"},
    };
    for (const auto& [name, written] : cases) {
        // The output folder sits in an otherwise empty parent, so a sheet written one level up by
        // "../escape" would show in the parent's listing.
        std::string out = NewFolder() + "/inner";
        fs::create_directories(out);
        ContactSheetJob job = SmallJob(1, 1, 1);
        job.baseName = name;
        EXPECT_EQ(RunSheets(job, out, {source}), "") << name;
        EXPECT_EQ(FolderNames(out), (std::set<std::string>{written})) << name;
        EXPECT_EQ(FolderNames(fs::path(out).parent_path().string()),
                  (std::set<std::string>{"inner"}))
            << name;
    }
}

// montage -tile 5x5 -geometry '100x105>+10+10' on the same 25 pictures: its tiles are our cells
// of 100 by 105 with gaps of 20 and margins of 10, each picture shrunk to fit and centred.
TEST_F(ContactSheet, LayoutMatchesMontage) {
    std::string sources = NewFolder();
    // Wide and tall pictures, smaller ones that must not grow, one of exactly the cell's size, and
    // two that are a single pixel too large: 101 wide and 106 high. The ten sizes repeat over the
    // 25 files, while the colours do not.
    const SIZE sizes[] = {{200, 150}, {150, 200}, {80, 60},   {300, 100}, {100, 300},
                          {100, 105}, {50, 50},   {420, 400}, {101, 20},  {20, 106}};
    std::vector<std::string> listed;
    for (int i = 0; i < 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/m%02d.ppm", i);
        listed.push_back(sources + name);
        WritePpm(listed.back(), sizes[i % 10].cx, sizes[i % 10].cy, FlatColour(i));
    }
    std::string out = NewFolder();
    ContactSheetJob job;
    job.fileCount = 25;
    job.output.extension = "png";
    job.output.existsMode = OUTPUT_OVERWRITE;
    job.leftMargin = job.topMargin = job.rightMargin = job.bottomMargin = 10;
    job.horizontalGap = job.verticalGap = 20;
    job.sheetBackground = RGB(255, 255, 255);
    EXPECT_EQ(RunSheets(job, out, listed), "");
    const std::string montagePath = out + "/montage.png";
    std::vector<std::string> argv = {tool::kMontage};
    argv.insert(argv.end(), listed.begin(), listed.end());
    for (const char* word : {"-tile", "5x5", "-geometry", "100x105>+10+10", "-background", "white"})
        argv.push_back(word);
    argv.push_back(montagePath);
    // Runs after our own sheet is finished, on the same files in the same order, so tile i on both
    // pictures holds source i.
    RunToolChecked(argv);

    MagickBatch magick;
    const size_t sheet = magick.Read(out + "/Contact Sheet.png"),
                 montage = magick.Read(montagePath);
    ASSERT_TRUE(magick.Run());
    Rgb ours = magick.Picture(sheet);
    Rgb theirs = magick.Picture(montage);
    // Ours is 10 + 5 * 100 + 4 * 20 + 10 = 600 wide and 10 + 5 * 105 + 4 * 20 + 10 = 625 high.
    // Montage reaches the same with five tiles of 120 by 125, as it puts 10 on both sides of each
    // tile.
    ASSERT_EQ(ours.width, 600);
    ASSERT_EQ(ours.height, 625);
    ASSERT_EQ(theirs.width, 600);
    ASSERT_EQ(theirs.height, 625);
    for (int i = 0; i < 25; ++i) {
        // A tile is the cell with half a gap round it. Source 7 stands in column 2, row 1, so its
        // tile runs from (240, 125) to (360, 250). Searching within the tile keeps a picture that
        // landed in the wrong cell from being accepted.
        const RECT tile = {(i % 5) * 120, (i / 5) * 125, (i % 5) * 120 + 120, (i / 5) * 125 + 125};
        const RECT a = FindColour(ours, FlatColour(i), tile);
        const RECT b = FindColour(theirs, FlatColour(i), tile);
        // Checked first, since an unfound colour leaves the rectangle inside out. The edges below
        // may differ by one pixel, which leaves room for the two programs to round a shrunk size
        // or an odd remainder differently.
        ASSERT_GE(a.right, 0) << "cell " << i;
        EXPECT_NEAR(a.left, b.left, 1) << "cell " << i;
        EXPECT_NEAR(a.top, b.top, 1) << "cell " << i;
        EXPECT_NEAR(a.right, b.right, 1) << "cell " << i;
        EXPECT_NEAR(a.bottom, b.bottom, 1) << "cell " << i;
    }
}

TEST_F(ContactSheet, ExpandNameTemplateFields) {
    std::tm now{};
    // A tm counts years from 1900 and months from 0, so tm_mon = 2 is March and has to come out as
    // "03". The one-digit values check that fields are padded with zeros.
    now.tm_year = 2024 - 1900;
    now.tm_mon = 2;
    now.tm_mday = 7;
    now.tm_hour = 9;
    now.tm_min = 5;
    now.tm_sec = 2;
    ImagePtr image(CreateRasterImage(0));
    image->pixelFormat = PIXEL_RGB;
    ASSERT_TRUE(image->Create(1600, 1200));
    struct Case {
        const char* text;
        const char* path;
        bool withImage;
        std::string expected;
        // 1 when there is a template to expand, even if it expands to nothing, as "%f" without a
        // path does; 0 for an empty or null template.
        int result;
    };
    // The two long templates check that neither the input's length nor the result's is cut: 3000
    // characters that stay as they are, and 2000 that grow to 4000.
    const std::string percents(3000, '%');
    std::string years;
    for (int i = 0; i < 1000; ++i)
        years += "%Y";
    // Letters count in either case. An unknown field and a lone percent sign are copied as they
    // stand, and "%%" is no escape: in "%%D" the first sign is copied and "%D" gives the day, so
    // "%07". The extension is taken from the file name, not from a dot in a folder's name. In
    // these literals "\\n" is a backslash and an n in the template, while "\n" in an expected text
    // is a real line break; one at the very end is dropped.
    const Case cases[] = {
        {"%Y-%M-%D %H:%U:%S", nullptr, false, "2024-03-07 09:05:02", 1},
        {"%y%m%d%h%u%s", nullptr, false, "20240307090502", 1},
        {"%f", "/a/b/photo.jpg", false, "photo", 1},
        {"%F.E|%f.e|%F.e", "/a/b/photo.jpg", false, "photo.jpg|photo.jpg|photo.jpg", 1},
        {"%F.E", "/a.b/README", false, "README", 1},
        {"%F.x", "/a/photo.jpg", false, "photo.x", 1},
        {"%f", "/a/archive.tar.gz", false, "archive.tar", 1},
        {"%f", nullptr, false, "", 1},
        {"%X|%x", nullptr, true, "1600 x 1200|1600 x 1200", 1},
        {"[%x]", "/a/photo.jpg", false, "[]", 1},
        {"%f\\n%x", "/p/photo.jpg", true, "photo\n1600 x 1200", 1},
        {"%%D", nullptr, false, "%07", 1},
        {"100%", nullptr, false, "100%", 1},
        {"a%qb %", nullptr, false, "a%qb %", 1},
        {"one\\ntwo\\Nthree", nullptr, false, "one\ntwo\nthree", 1},
        {"end\\n", nullptr, false, "end", 1},
        {"back\\slash\\", nullptr, false, "back\\slash\\", 1},
        {"", "/a/photo.jpg", true, "", 0},
        {nullptr, "/a/photo.jpg", true, "", 0},
        {percents.c_str(), nullptr, false, percents, 1},
        {years.c_str(), nullptr, false,
         [] {
             std::string s;
             for (int i = 0; i < 1000; ++i)
                 s += "2024";
             return s;
         }(),
         1},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that the cases with result 0 also prove that the output is cleared
        // and not left as it was.
        std::string out = "stale";
        EXPECT_EQ(
            ExpandNameTemplate(&out, c.text, c.path, c.withImage ? image.get() : nullptr, &now),
            c.result)
            << (c.text != nullptr ? c.text : "(none)");
        EXPECT_EQ(out, c.expected) << (c.text != nullptr ? c.text : "(none)");
    }
}

TEST_F(ContactSheet, TemplateHeightCountsLines) {
    LOGFONT lf{};
    // A negative height asks for the size of the characters without the internal leading, so the
    // line's height, which includes it, comes out at 20 or more.
    lf.lfHeight = -20;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT font = CreateFontIndirect(&lf);
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRIC metrics{};
    ASSERT_TRUE(GetTextMetrics(dc, &metrics));
    // The font is taken out again for two reasons: the metrics read next must be those of the
    // context's own font, and a font must not be selected when it is deleted at the end.
    SelectObject(dc, previous);
    TEXTMETRIC standard{};
    ASSERT_TRUE(GetTextMetrics(dc, &standard));
    ReleaseDC(nullptr, dc);
    const int line = metrics.tmHeight;
    EXPECT_GE(line, 20);
    EXPECT_EQ(line, metrics.tmAscent + metrics.tmDescent);
    struct Case {
        const char* text;
        int lines;
    };
    // A break ends a line, and nothing after the last break counts as no line: "a\\n" is one line
    // and "\\n\\n" two. Other backslashes are plain characters. The fields are not expanded for
    // the count.
    const Case cases[] = {{nullptr, 0}, {"", 0},       {"a", 1},    {"a\\nb", 2},  {"a\\Nb\\nc", 3},
                          {"a\\n", 1},  {"\\n\\n", 2}, {"a\\b", 1}, {"%f\\n%x", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(MeasureTemplateHeight(c.text, font), c.lines * line)
            << (c.text != nullptr ? c.text : "(none)");
    // Without a font the height is that of the device context's default one.
    EXPECT_EQ(MeasureTemplateHeight("a\\nb", nullptr), 2 * standard.tmHeight);
    DeleteObject(font);
}

// The footer of a run of several sheets carries each sheet's number; it is drawn exactly as the
// same text is drawn on its own.
TEST_F(ContactSheet, FooterNumbersTheSheets) {
    LOGFONT lf{};
    lf.lfHeight = -14;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT font = CreateFontIndirect(&lf);
    std::string sources = NewFolder();
    std::vector<std::string> listed;
    for (int i = 0; i < 2; ++i) {
        listed.push_back(sources + "/f" + std::to_string(i) + ".ppm");
        WritePpm(listed.back(), 20, 20, FlatColour(i));
    }
    // Builds the sheet the footer should appear on, with no cell filled, and draws the finished
    // text straight into the footer's place. It is written by WriteBatchOutput, so both pictures
    // reach ImageMagick by the same way.
    auto reference = [&](const ContactSheetJob& job, const char* text) {
        const ContactSheetLayout layout = ComputeContactSheetLayout(job, 1);
        ImagePtr sheet(CreateRasterImage(0));
        sheet->pixelFormat = PIXEL_RGB;
        EXPECT_TRUE(sheet->Create(layout.width, layout.height));
        EXPECT_EQ(FillImageWithColor(sheet.get(), RGB(255, 255, 255), nullptr), 0);
        // The footer's place ends 2 pixels above the bottom margin and starts 2 inside the side
        // margins. With SmallJob's margins of 3 and a cell of 150 the sheet is 156 wide, so the
        // text lies between 5 and 151.
        const RECT area = {
            job.leftMargin + 2, layout.height - job.bottomMargin - 2 - job.footer.height,
            layout.width - job.rightMargin - 2, layout.height - job.bottomMargin - 2};
        EXPECT_EQ(DrawSheetText(sheet.get(), area, text, job.footer), 0u);
        std::string folder = NewFolder();
        OutputSpec spec;
        spec.extension = "png";
        EXPECT_EQ(
            WriteBatchOutput(folder.c_str(), "ref.", sheet.get(), &spec, INVALID_HANDLE_VALUE), 0u);
        return folder + "/ref.png";
    };
    struct Case {
        const char* name;
        int files; // at one cell a sheet
        // One text for each sheet of the run, in the sheets' order. A run of a single sheet
        // carries the footer as typed; with two or more, the page number is added.
        std::vector<const char*> footers;
    };
    const Case cases[] = {
        {"one sheet, no number", 1, {"Run %Y"}},
        {"two sheets, numbered", 2, {"Run %Y Page 1", "Run %Y Page 2"}},
    };
    // Each written sheet with its reference, read by one start of ImageMagick after the last.
    struct Sheet {
        const char* name;
        int bottom; // where the footer's area ends above the sheet's bottom
        int footerHeight;
        size_t written, expected;
    };
    std::vector<Sheet> sheets;
    MagickBatch magick;
    for (const Case& c : cases) {
        std::string out = NewFolder();
        ContactSheetJob job = SmallJob(c.files, 1, 1);
        job.cellWidth = 150;
        job.footer.text = "Run %Y";
        job.drawText = DrawSheetText;
        job.footer.font = font;
        job.footer.colour = RGB(200, 0, 0);
        // The height is measured here and stored by the caller; the layout takes it as given, so
        // it has to be set before the run and with the same font.
        job.footer.height = MeasureTemplateHeight(job.footer.text, font);
        ASSERT_GT(job.footer.height, 0);
        EXPECT_EQ(
            RunSheets(job, out, std::vector<std::string>(listed.begin(), listed.begin() + c.files)),
            "");
        for (size_t s = 0; s < c.footers.size(); ++s) {
            std::string expanded;
            ASSERT_EQ(ExpandNameTemplate(&expanded, c.footers[s], nullptr, nullptr), 1);
            const std::string expected = reference(job, expanded.c_str());
            // The first sheet has the bare name and the second the number 1, so the file's number
            // is one behind the page number in its footer.
            sheets.push_back(
                {c.name, job.bottomMargin + 2, job.footer.height,
                 magick.Read(out + "/Contact Sheet" + (s > 0 ? std::to_string(s) : "") + ".png"),
                 magick.Read(expected)});
        }
    }
    // The last text has been drawn by now, on the sheets and on the references alike; what follows
    // works on the written files.
    DeleteObject(font);
    ASSERT_TRUE(magick.Run());
    for (const Sheet& sheet : sheets) {
        Rgb expected = magick.Picture(sheet.expected);
        Rgb written = magick.Picture(sheet.written);
        ASSERT_EQ(written.width, expected.width) << sheet.name;
        ASSERT_EQ(written.height, expected.height) << sheet.name;
        // Compares from the footer's top edge down to the sheet's last row. The rows above are
        // left out because the reference has no thumbnail there.
        const int top = written.height - sheet.bottom - sheet.footerHeight;
        int red = 0;
        for (int y = top; y < written.height; ++y)
            for (int x = 0; x < written.width; ++x) {
                ASSERT_EQ(written.At(x, y), expected.At(x, y))
                    << sheet.name << " at " << x << "," << y;
                red += written.At(x, y) != 0xFFFFFF;
            }
        // Two blank footers would match as well, so a fair number of pixels must differ from
        // white.
        EXPECT_GT(red, 20) << sheet.name;
    }
}

// Thumbnails in their cells: shrunk to fit or stretched, never enlarged, centred on the cell's
// background or on nothing, framed and shadowed outside the cell.
// A caption is the platform's own drawing of its text in the default font, smoothed, placed as
// the sheet places it: the written sheet matches that text drawn black on white by itself.
// Taking every pixel the text touched as ink drew each glyph a pixel heavier all round and ran
// the dots of "iptc" into their stems.
TEST_F(ContactSheet, CaptionsAreTheirTextAsThePlatformDrawsIt) {
    const std::string source = NewFolder() + "/iptc.ppm";
    WritePpm(source, 20, 20, FlatColour(1));
    const std::string out = NewFolder();
    ContactSheetJob job = SmallJob(1, 1, 1);
    job.cellWidth = 100;
    job.caption.text = "%f";
    job.drawText = DrawSheetText;
    job.caption.colour = RGB(0, 0, 0);
    // Measured with a null font, the default one, which is also the font of the reference context
    // below.
    job.caption.height = MeasureTemplateHeight(job.caption.text, nullptr);
    ASSERT_GT(job.caption.height, 0);
    ASSERT_EQ(RunSheets(job, out, {source}), "");
    MagickBatch magick;
    const size_t written = magick.Read(out + "/Contact Sheet.png");
    ASSERT_TRUE(magick.Run());
    const Rgb sheet = magick.Picture(written);
    ASSERT_GT(sheet.width, 0);

    // The reference: "iptc" drawn by the platform in a memory bitmap, at the text's own size.
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    RECT extent = {0, 0, 0, 0};
    // With DT_CALCRECT nothing is drawn; the rectangle is grown to the text's size, which then
    // sets the size of the bitmap.
    DrawText(dc, "iptc", -1, &extent, DT_NOPREFIX | DT_CENTER | DT_CALCRECT);
    const int w = extent.right, h = extent.bottom;
    ASSERT_GT(w, 10);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    RECT all = {0, 0, w, h};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, "iptc", -1, &all, DT_NOPREFIX | DT_CENTER);
    SelectObject(dc, previous); // ends the drawing
    SelectObject(dc, bitmap);
    // One channel is enough for black text on white, where the three are alike. Blue is taken
    // because it is the low byte that the sheet's pixels are masked to further down.
    std::vector<int> reference(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reference[size_t(y) * w + x] = GetBValue(GetPixel(dc, x, y));
    SelectObject(dc, previous);
    DeleteObject(white);
    DeleteObject(bitmap);
    DeleteDC(dc);

    // Centred in the caption's place under the cell, as DrawSheetText puts it.
    const ContactSheetLayout layout = ComputeContactSheetLayout(job, 1);
    const POINT corner = ContactCellCorner(job, 0);
    // The caption takes the lowest part of the outer cell, under the picture. A text narrower or
    // lower than its place is centred, with the odd pixel left over on the far side.
    const int top = corner.y + layout.cellOuterHeight - job.caption.height;
    const int left = corner.x + (layout.cellOuterWidth - w) / 2;
    const int y0 = top + (job.caption.height - h) / 2;
    // Four views of one comparison: greys shows that edges are smoothed, worst catches a single
    // misplaced stroke, difference a slight drift over the whole text, and the two ink sums
    // compare its total weight.
    int greys = 0, worst = 0;
    int64_t difference = 0, ink = 0, referenceInk = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int drawn = int(sheet.At(left + x, y0 + y) & 0xFF);
            const int expected = reference[size_t(y) * w + x];
            worst = std::max(worst, std::abs(drawn - expected));
            difference += std::abs(drawn - expected);
            // Ink is the distance from white. The sum shows glyphs that are too heavy even where
            // no single pixel is far off; the limit below allows less than a tenth more than the
            // reference.
            ink += 255 - drawn;
            referenceInk += 255 - expected;
            greys += drawn > 0 && drawn < 255;
        }
    EXPECT_GT(greys, 10) << "the caption is drawn in two levels";
    EXPECT_LE(worst, 48);
    EXPECT_LE(difference, int64_t(w) * h * 4) << "mean difference above 4 levels";
    EXPECT_LT(ink, referenceInk * 11 / 10) << "the caption is heavier than its text";
}

// The run's token reaches the file under way: a cancel heard while a sheet is started leaves
// no sheet, and one heard while a thumbnail is made leaves the cell for no file; neither is a
// failure the log shows. The run's end writes what was placed before.
TEST_F(ContactSheet, ACancelStopsTheSheetAndTheThumbnailUnderWay) {
    const std::string sources = NewFolder();
    std::vector<std::string> listed;
    for (int i = 0; i < 2; ++i) {
        listed.push_back(sources + "/f" + std::to_string(i) + ".ppm");
        WritePpm(listed.back(), 20, 20, FlatColour(i));
    }
    std::string logPath = UniqueTestPath(".log");
    HANDLE log = CreateFile(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    CancelToken cancel;
    const std::string started = NewFolder(), placed = NewFolder();

    ContactSheetJob job = SmallJob(2, 1, 2);
    job.cancel = &cancel;
    // Cancelled before the first file, so the sheet itself is what is stopped: the job has no
    // image, and finishing it has nothing to write.
    cancel.Cancel();
    EXPECT_EQ(PlaceContactThumbnail(started.c_str(), listed[0].c_str(), &job, log), ERR_CANCELLED);
    EXPECT_EQ(job.sheet, nullptr);
    FinishContactSheet(started.c_str(), &job, log);
    EXPECT_TRUE(FolderNames(started).empty());

    ContactSheetJob second = SmallJob(2, 1, 2);
    second.cancel = &cancel;
    // The same token serves the second job, so it is cleared before that job starts; otherwise its
    // first file would be refused too.
    cancel.Reset();
    EXPECT_EQ(PlaceContactThumbnail(placed.c_str(), listed[0].c_str(), &second, log), 0u);
    cancel.Cancel();
    EXPECT_EQ(PlaceContactThumbnail(placed.c_str(), listed[1].c_str(), &second, log),
              ERR_CANCELLED);
    // The first file moved the position to 1 and the cancelled one must leave it there, with the
    // cell still free. Finishing then writes the sheet with its one thumbnail.
    EXPECT_EQ(second.nextIndex, 1);
    FinishContactSheet(placed.c_str(), &second, log);
    EXPECT_EQ(FolderNames(placed), std::set<std::string>{"Contact Sheet.png"});
    CloseHandle(log);
    // Both jobs shared this log, so an empty text covers both cancelled files.
    EXPECT_EQ(FileBytes(logPath), "");
}

TEST_F(ContactSheet, ThumbnailsInTheirCells) {
    std::string small = UniqueTestPath("-small.ppm");
    std::string wide = UniqueTestPath("-wide.ppm");
    WritePpm(small, 10, 6, 0x2040C0);
    WritePpm(wide, 200, 100, 0x2040C0);
    struct Case {
        const char* name;
        std::string source;
        int keep;
        int64_t background;
        int frame, shadow;
        SIZE cell;     // the cell image's size
        // A picture of 10 by 6 in a cell of 40 starts at (40 - 10) / 2 = 15 and (40 - 6) / 2 = 17.
        // One of 200 by 100 shrinks to 40 by 20 and starts at row 10. A frame of 2 moves both
        // edges on by 2, and the cell image grows to 40 + 2 * 2 + 3 = 47 with a shadow of 3.
        RECT picture;  // where the picture's colour is (right and bottom exclusive)
        Colour around; // alpha and colour at the cell's corner inside any frame
    };
    const Case cases[] = {
        {"a small picture is not enlarged",
         small,
         1,
         CONTACT_CELL_TRANSPARENT,
         0,
         0,
         {40, 40},
         {15, 17, 25, 23},
         0x00000000},
        {"on the cell background",
         small,
         1,
         0xFFFFFF,
         0,
         0,
         {40, 40},
         {15, 17, 25, 23},
         0xFFFFFFFF},
        {"a large one shrinks to fit",
         wide,
         1,
         CONTACT_CELL_TRANSPARENT,
         0,
         0,
         {40, 40},
         {0, 10, 40, 30},
         0x00000000},
        {"without proportions it fills the cell",
         small,
         0,
         CONTACT_CELL_TRANSPARENT,
         0,
         0,
         {40, 40},
         {0, 0, 40, 40},
         0xFF2040C0},
        {"frame and shadow grow the cell",
         wide,
         1,
         0x00FF00,
         2,
         3,
         {47, 47},
         {2, 12, 42, 32},
         0xFF00FF00},
    };
    for (const Case& c : cases) {
        ContactSheetJob job;
        job.cellWidth = 40;
        job.cellHeight = 40;
        job.keepProportions = c.keep;
        job.cellBackground = c.background;
        job.frameWidth = c.frame;
        job.frameColour = RGB(0, 0, 0);
        job.shadowSize = c.shadow;
        job.caption.text = "%f.e %x";
        // The caption's height must not show in the cell image, which keeps the sizes given in the
        // cases; the caption is handed back as text to be drawn on the sheet.
        job.caption.height = 10;
        ImagePtr cell;
        std::string caption;
        ASSERT_EQ(MakeContactThumbnail(&cell, &caption, c.source.c_str(), &job), 0u) << c.name;
        // The size in the caption is the source's own, not that of the shrunk thumbnail.
        EXPECT_EQ(caption, c.source == small ? fs::path(small).filename().string() + " 10 x 6"
                                             : fs::path(wide).filename().string() + " 200 x 100")
            << c.name;
        ASSERT_EQ(cell->width, c.cell.cx) << c.name;
        ASSERT_EQ(cell->rowCount, c.cell.cy) << c.name;
        ASSERT_TRUE(cell->hasAlpha) << c.name;
        for (int y = 0; y < cell->rowCount; ++y)
            for (int x = 0; x < cell->width; ++x) {
                const bool inside = x >= c.picture.left && x < c.picture.right &&
                                    y >= c.picture.top && y < c.picture.bottom;
                // Within the rectangle each pixel must be opaque and of the picture's colour, with
                // a little room for scaling. What lies around it is checked at single points
                // below.
                if (inside) {
                    const Colour pixel = PixelOf(cell.get(), x, y);
                    ASSERT_EQ(pixel >> 24, 0xFFu) << c.name << " " << x << "," << y;
                    ASSERT_TRUE(Near(pixel & 0xFFFFFF, 0x2040C0, 2))
                        << c.name << " " << x << "," << y;
                }
            }
        // The first pixel inside the frame, at (0, 0) when there is none. When the picture fills
        // the cell, this is the picture's own colour.
        EXPECT_EQ(PixelOf(cell.get(), c.frame, c.frame), c.around) << c.name;
        if (c.frame > 0) {
            EXPECT_EQ(PixelOf(cell.get(), 0, 0), 0xFF000000u) << c.name;
        }
    }
    ImagePtr cell;
    std::string caption;
    ContactSheetJob job;
    // A missing file gives the system's error code and leaves the image pointer empty, so a caller
    // must look at the result before using the cell.
    EXPECT_EQ(MakeContactThumbnail(&cell, &caption, UniqueTestPath("-missing.ppm").c_str(), &job),
              uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(cell, nullptr);
}

// The three background modes under cells with a transparent background: a small thumbnail shows
// the background image around it.
TEST_F(ContactSheet, BackgroundImageModes) {
    std::string source = UniqueTestPath(".ppm");
    WritePpm(source, 4, 4, 0x2040C0);
    // Left half red, right half blue, 8 by 4.
    ImagePtr background(CreateRasterImage(0));
    background->pixelFormat = PIXEL_RGB;
    background->hasAlpha = 1;
    ASSERT_TRUE(background->Create(8, 4));
    RECT left = {0, 0, 4, 4};
    RECT right = {4, 0, 8, 4};
    ColorValue red;
    red.red = 255;
    ColorValue blue;
    blue.value = 255;
    ASSERT_EQ(FillImage(background.get(), &left, &red, nullptr), 0);
    ASSERT_EQ(FillImage(background.get(), &right, &blue, nullptr), 0);
    struct Case {
        const char* name;
        int mode;
        // The thumbnail of 4 by 4 covers 16 to 19 both ways, so the points keep clear of it.
        // Centred, the background spans columns 14 to 21 and turns blue at 18: 15 is red, 20 blue
        // and 24 the white sheet. Tiled, it repeats every 8 columns and 4 rows from the sheet's
        // corner, so column 9 is red again. Stretched, the colours meet at column 18.
        std::vector<std::pair<POINT, Colour>> pixels;
    };
    // The sheet is 36 by 36: margins 3, one cell of 30.
    const Case cases[] = {
        {"stretch",
         CONTACT_BACKGROUND_STRETCH,
         {{{1, 1}, 0xFF0000}, {{34, 1}, 0x0000FF}, {{6, 18}, 0xFF0000}}},
        {"centre",
         CONTACT_BACKGROUND_CENTRE,
         {{{1, 1}, 0xFFFFFF}, {{15, 16}, 0xFF0000}, {{20, 16}, 0x0000FF}, {{24, 16}, 0xFFFFFF}}},
        {"tile",
         CONTACT_BACKGROUND_TILE,
         {{{1, 1}, 0xFF0000}, {{5, 1}, 0x0000FF}, {{9, 1}, 0xFF0000}, {{5, 5}, 0x0000FF}}},
    };
    MagickBatch magick;
    std::vector<size_t> sheets;
    for (const Case& c : cases) {
        std::string out = NewFolder();
        ContactSheetJob job = SmallJob(1, 1, 1);
        job.cellWidth = job.cellHeight = 30;
        job.backgroundMode = c.mode;
        // The job takes over the image it is given, so each case gets a copy and the original
        // stays for the next one.
        CRasterImage* copy = nullptr;
        ASSERT_EQ(DuplicateImage(&copy, background.get(), nullptr), 0);
        job.backgroundImage.reset(copy);
        EXPECT_EQ(RunSheets(job, out, {source}), "") << c.name;
        sheets.push_back(magick.Read(out + "/Contact Sheet.png"));
    }
    ASSERT_TRUE(magick.Run());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Rgb sheet = magick.Picture(sheets[i]);
        ASSERT_EQ(sheet.width, 36) << c.name;
        // The thumbnail has to lie on top of the background in all three modes.
        EXPECT_TRUE(Near(sheet.At(18, 18), 0x2040C0, 2)) << c.name;
        for (const auto& [point, colour] : c.pixels)
            EXPECT_TRUE(Near(sheet.At(point.x, point.y), colour, 2))
                << c.name << " at " << point.x << "," << point.y << ": " << std::hex
                << sheet.At(point.x, point.y);
    }
}

} // namespace contact_sheet_test
} // namespace
