// The archive's road: an archive double-clicked in the file list is listed like a folder while
// the window goes on answering. A hundred thousand entries show when their listing ends; Back or
// Up while a long listing runs is back in the folder at once; a damaged archive says why it does
// not open once its listing has failed.
#include "tests/app/road/RoadJourney.h"
#include "tests/app/road/WindowPinger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {
namespace archive_road_test {

namespace fs = std::filesystem;
using namespace road_journey;
using road_ping::Pinger;

// The rows of an area that hold dark text, counted as lines from the top.
int TextLines(const ScreenShot& shot, const ScreenRect& area) {
    int lines = 0;
    int lastText = -100;
    for (int y = area.y; y < area.Bottom(); ++y) {
        const ScreenRect row{area.x, y, area.width, 1};
        if (shot.Count(row, [](Rgb pixel) { return pixel.Grey() < 90; }) < 2)
            continue;
        // A gap of a few pixels is inside a line (between accents, letters and descenders).
        if (y - lastText > 3)
            ++lines;
        lastText = y;
    }
    return lines;
}

class ArchiveRoad : public UsersRoad {
protected:
    int ListTextLines() {
        const ScreenRect rows = m_layout.ListRows();
        return TextLines(TakeShot(rows), rows);
    }
    // Pings the window every tenth of a second until the condition holds or the time is up: the
    // slowest answer, less the time the program's interface thread and this test waited for a
    // processor meanwhile (a busy machine's, not the program's), or -1 when the condition never
    // held.
    int PingUntil(Pinger& pinger, const std::function<bool()>& holds, int milliseconds) {
        int slowest = 0;
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds)) {
            const int took = pinger.PingHeld(5000);
            slowest = took < 0 ? 5000 : std::max(slowest, took);
            if (holds())
                return slowest;
            Wait(100);
        }
        return -1;
    }
    // Double-clicks row n of the list, as the user opens a folder or an archive.
    void DoubleClickRow(int n) {
        const std::vector<Band> first = FocusListFirstRow();
        ASSERT_EQ(first.size(), 1u) << "the list has no first row; " << ScreenPicture();
        DoubleClick(m_layout.ListRows().x + 60, ListRowY(first[0], n));
    }
};

// A file a Python script writes, made once for the build: kept beside the test program under the
// script's checksum, and copied for each run (its entries never change). A file being made has a
// name of its own until it is whole, so that a journey beside this one finds all of it or none.
void MakeByScript(const fs::path& path, const std::string& script) {
    std::error_code error;
    const fs::path kept = fs::read_symlink("/proc/self/exe", error).parent_path() /
                          "road-fixtures" /
                          (std::to_string(crc32(0, reinterpret_cast<const Bytef*>(script.data()),
                                                uInt(script.size()))) +
                           "-" + path.filename().string());
    if (!fs::exists(kept)) {
        fs::create_directories(kept.parent_path());
        const fs::path made = kept.string() + "." + std::to_string(::getpid());
        RunToolChecked({"/usr/bin/python3", "-c", script, made.string()});
        fs::rename(made, kept);
    }
    fs::copy_file(kept, path);
}

// A tar.gz of a hundred thousand one-byte entries, written straight (a few seconds).
void MakeManyEntries(const fs::path& path) {
    MakeByScript(path, "import io, sys, tarfile\n"
                       "with tarfile.open(sys.argv[1], 'w:gz', compresslevel=1) as out:\n"
                       "    for i in range(100000):\n"
                       "        entry = tarfile.TarInfo('f%06d.txt' % i)\n"
                       "        entry.size = 1\n"
                       "        entry.mtime = 1614834367\n"
                       "        out.addfile(entry, io.BytesIO(b'x'))\n");
}

// A tar.gz of one entry of six gibibytes of zeros between two small ones, a few megabytes on
// the disk (the gzip member of a mebibyte of zeros, repeated): its listing inflates every byte,
// which takes seconds.
void MakeZeros(const fs::path& path) {
    MakeByScript(path, "import gzip, sys, tarfile\n"
                       "def header(name, size):\n"
                       "    entry = tarfile.TarInfo(name)\n"
                       "    entry.size = size\n"
                       "    entry.mtime = 1614834367\n"
                       "    return entry.tobuf(tarfile.USTAR_FORMAT)\n"
                       "zeros = gzip.compress(bytes(1 << 20), 9)\n"
                       "with open(sys.argv[1], 'wb') as out:\n"
                       "    out.write(gzip.compress(header('first.txt', 5) + "
                       "b'first'.ljust(512, b'\\0') + header('zeros.bin', 6144 << 20)))\n"
                       "    for _ in range(6144):\n"
                       "        out.write(zeros)\n"
                       "    out.write(gzip.compress(header('last.txt', 4) + "
                       "b'last'.ljust(512, b'\\0') + bytes(1024)))\n");
}

TEST_F(ArchiveRoad, ALargeArchiveIsListedWhileTheWindowAnswersAndBackOrUpLeavesItAtOnce) {
    const fs::path home = Home();
    // A note at either end of home's rows: the keys that find the rows (End, Home) select them
    // rather than an archive, which the preview would list each time.
    constexpr int kHomeRows = 5;
    ASSERT_TRUE(WriteWholeFile((home / "a_note.txt").string(), "first\n"));
    MakeManyEntries(home / "b_many.tgz");
    // The 7z signature and version, then a start header that points nowhere.
    ASSERT_TRUE(
        WriteWholeFile((home / "c_damaged.7z").string(),
                       std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\x5A')));
    MakeZeros(home / "d_zeros.tgz");
    ASSERT_TRUE(WriteWholeFile((home / "e_note.txt").string(), "last\n"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ClickHomeInTree());
    WaitForStill(m_window.area);
    Pinger pinger(m_window.id);
    ASSERT_GE(pinger.Ping(5000), 0) << "the window answers no ping at all";
    ASSERT_EQ(ListRowCount(), kHomeRows) << ScreenPicture();

    // The hundred thousand entries: the window answers every ping until the list shows rows
    // from its top to its bottom (eight lines), more than home's five.
    {
        SCOPED_TRACE("a hundred thousand entries");
        const auto opened = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(DoubleClickRow(1));
        const int slowest = PingUntil(
            pinger, [&] { return ListTextLines() > kHomeRows; },
            static_cast<int>(ScaledTestTime(60000)));
        const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - opened)
                                                .count());
        std::printf("[ ROAD     ] 100000 entries: %d lines after %ld ms, slowest ping %d ms\n",
                    ListTextLines(), took, slowest);
        ASSERT_GE(slowest, 0) << "the archive's rows never showed; " << ScreenPicture();
        EXPECT_LT(slowest, ScaledTestTime(300)) << "a ping waited " << slowest << " ms";
        RunProgram({"import", "-window", "root", TestTempDir() + "/archive-many.png"});
        Keys({"alt+Left"});
        ASSERT_TRUE(WaitForShot(m_window.area,
                                [&](const ScreenShot&) { return ListTextLines() <= kHomeRows; }))
            << "Back did not leave the archive; " << ScreenPicture();
        WaitForStill(m_window.area);
        ASSERT_EQ(ListRowCount(), kHomeRows) << ScreenPicture();
    }

    // Six gibibytes to inflate: Back, or Up, while the list still waits for them is back in home
    // at once, and the window answered all along.
    for (const char* key : {"alt+Left", "alt+Up"}) {
        SCOPED_TRACE(std::string(key) + " while the listing runs");
        ASSERT_NO_FATAL_FAILURE(DoubleClickRow(3));
        // The list waits for the listing: it says so, one line in place of the rows.
        int slowest = PingUntil(
            pinger, [&] { return ListTextLines() == 1; }, static_cast<int>(ScaledTestTime(5000)));
        ASSERT_GE(slowest, 0) << "the list never waited for the listing; " << ScreenPicture();
        // Half a second into the listing, the window still answers.
        const auto into = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - into < std::chrono::milliseconds(500)) {
            const int took = pinger.PingHeld(5000);
            slowest = took < 0 ? 5000 : std::max(slowest, took);
            Wait(100);
        }
        ASSERT_EQ(ListTextLines(), 1) << "the listing ended too soon; " << ScreenPicture();
        const auto left = std::chrono::steady_clock::now();
        Keys({key});
        const int back = PingUntil(
            pinger, [&] { return ListTextLines() >= 2; }, static_cast<int>(ScaledTestTime(5000)));
        const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - left)
                                                .count());
        std::printf("[ ROAD     ] %s during the listing: home after %ld ms, slowest ping %d ms\n",
                    key, took, std::max(slowest, back));
        ASSERT_GE(back, 0) << "the key did not return to home; " << ScreenPicture();
        EXPECT_LT(std::max(slowest, back), ScaledTestTime(300)) << "a ping waited too long";
        EXPECT_LT(took, ScaledTestTime(1000)) << "leaving took " << took << " ms";
        WaitForStill(m_window.area);
        ASSERT_EQ(ListRowCount(), kHomeRows) << ScreenPicture();
    }

    // The damaged 7z: a message says why it does not open, over home's rows.
    {
        SCOPED_TRACE("a damaged archive");
        ASSERT_NO_FATAL_FAILURE(DoubleClickRow(2));
        const int slowest = PingUntil(
            pinger, [] { return VisibleProgramWindows() == 2; },
            static_cast<int>(ScaledTestTime(10000)));
        ASSERT_GE(slowest, 0) << "no message came; " << ScreenPicture();
        EXPECT_LT(slowest, ScaledTestTime(300)) << "a ping waited " << slowest << " ms";
        RunProgram({"import", "-window", "root", TestTempDir() + "/archive-damaged.png"});
        Keys({"Return"});
        ASSERT_TRUE(WaitForShot(m_window.area,
                                [](const ScreenShot&) { return VisibleProgramWindows() == 1; }))
            << "the message stayed; " << ScreenPicture();
        WaitForStill(m_window.area);
        ASSERT_EQ(ListRowCount(), kHomeRows) << ScreenPicture();
    }
    ExpectAnswering("the archives");
}

} // namespace archive_road_test
} // namespace
