/*
 * Tests the buffered file stream against real files: reading, seeking, writing, truncating, saving
 * and handing its handle over. Streams opened for reading or for both directions work on the
 * existing file, while a write-only stream leaves the target alone until Close succeeds, and many
 * tests here check what remains when it does not. Single cases cover the edges of the buffer and
 * of the file. A random test then runs long mixes of operations beside an in-memory copy of the
 * file and compares position, length and bytes. Calls report through their result and the stream's
 * error field, so the tests check both.
 */
#include "core/FileByteStream.h"
#include "core/MemoryByteStream.h"
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace file_byte_stream_test {

constexpr uint32_t kRead = GENERIC_READ;
constexpr uint32_t kWrite = GENERIC_WRITE;
constexpr uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;

std::string NewFile(const std::string& bytes) {
    std::string path = UniqueTestPath(".bin");
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
}

// lstat does not follow links, so a link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A set makes comparisons independent of the order in which readdir delivers the names. A folder
// that cannot be opened gives the same empty set as an empty one.
std::set<std::string> FolderEntries(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.insert(entryName);
    }
    ::closedir(dir);
    return names;
}

// Makes the system refuse to write a file beyond the given size (EFBIG) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the
        // write fail with EFBIG, which the stream can then report.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_saved;
        // Lowering just the soft limit lets the destructor raise it again without privileges. The
        // limit holds for the whole process, so a test must not write other large files while this
        // object lives.
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // The old handler comes back after the old limit, so the signal is still ignored for as
        // long as the low limit is in force.
        std::signal(SIGXFSZ, m_handler);
    }

private:
    struct rlimit m_saved;
    void (*m_handler)(int);
};

TEST(FileByteStream, ReadPastTheEndDeliversWhatIsThere) {
    std::string bytes = RandomBytes(100, 1);
    for (uint32_t access : {kRead, kReadWrite}) {
        std::string path = NewFile(bytes);
        CFileByteStream s;
        ASSERT_EQ(s.Open(path.c_str(), access), 1);
        std::string buffer(150, '\0');
        // A short read is not a total failure: the bytes that exist are delivered and counted, and
        // the error tells that the end was met. The next read gives 0 and leaves the position at
        // 100.
        EXPECT_EQ(s.Read(buffer.data(), 150), 100u) << access;
        EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
        EXPECT_EQ(buffer.substr(0, 100), bytes);
        EXPECT_EQ(s.Read(buffer.data(), 150), 0u);
        EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
        EXPECT_EQ(s.Tell(), 100);
        EXPECT_EQ(s.GetLength64(), 100);
    }
}

TEST(FileByteStream, SeekTargets) {
    struct Case {
        const char* name;
        uint32_t access;
        int64_t from;
        int64_t offset;
        int32_t origin;
        int64_t expected;
    };
    // Origin 0 counts from the start, 1 from the position, and 2 or an unknown value from the end
    // of the 100 bytes. A target below 0 becomes 0 in either mode: 50 - 80 = -30 gives 0. A target
    // beyond the end is clamped for a reading stream and kept for a writing one, so 100 + 10 gives
    // 100 or 110. The last row would overflow if the sum were formed unchecked.
    const Case cases[] = {
        {"beyond the end, reading", kRead, 0, 150, 0, 100},
        {"beyond the end, writing", kReadWrite, 0, 150, 0, 150},
        {"after the end, reading", kRead, 0, 10, 2, 100},
        {"after the end, writing", kReadWrite, 0, 10, 2, 110},
        {"before the start", kRead, 0, -5, 0, 0},
        {"back past the start", kReadWrite, 50, -80, 1, 0},
        {"from the end", kRead, 0, -10, 2, 90},
        {"unknown origin counts from the end", kRead, 0, -10, 7, 90},
        {"forward from the position", kRead, 40, 25, 1, 65},
        {"32-bit offset is signed", kRead, 60, -1, 1, 59},
        {"overflowing sum, reading", kRead, 50, INT64_MAX, 1, 100},
    };
    std::string path = NewFile(RandomBytes(100, 2));
    for (const Case& c : cases) {
        CFileByteStream s;
        ASSERT_EQ(s.Open(path.c_str(), c.access), 1);
        ASSERT_EQ(s.Seek(c.from, 0), 1);
        // Offsets that fit in 32 bits go through Seek32, which shows that it keeps their sign; the
        // INT64_MAX row is the one that needs Seek.
        int result = c.offset == static_cast<int32_t>(c.offset)
                         ? s.Seek32(static_cast<int32_t>(c.offset), c.origin)
                         : s.Seek(c.offset, c.origin);
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(s.Tell(), c.expected) << c.name;
    }
}

TEST(FileByteStream, WriteAfterSeekingPastTheEndExtendsTheFile) {
    std::string bytes = RandomBytes(100, 3);
    std::string path = NewFile(bytes);
    CFileByteStream s;
    ASSERT_EQ(s.Open(path.c_str(), kReadWrite), 1);
    // The seek leaves a gap of 50 bytes after the first 100. Writing 3 bytes at 150 makes the
    // length 153, and the gap must hold zeros in the file.
    ASSERT_EQ(s.Seek(150, 0), 1);
    ASSERT_EQ(s.Write("xyz", 3), 1);
    EXPECT_EQ(s.GetLength64(), 153);
    ASSERT_EQ(s.Close(), 1);
    EXPECT_EQ(FileBytes(path), bytes + std::string(50, '\0') + "xyz");
}

// The effective length counts a position past the end even when nothing was written there;
// what a read-write stream shows of that stretch is zeros, never bytes an earlier file or span
// left in its buffer, and a write into it is not refused.
TEST(FileByteStream, StretchPastTheEndReadsAsZeros) {
    CFileByteStream s;
    // The same stream object is used for all three files of this test. Reading 0xAA bytes first
    // leaves them in its buffer, so stale content would be recognisable in the later reads and
    // files.
    std::string first = NewFile(std::string(3 * STREAM_BUFFER_UNIT, '\xAA'));
    ASSERT_EQ(s.Open(first.c_str(), kReadWrite), 1);
    std::string scratch(2 * STREAM_BUFFER_UNIT + 100, '\0');
    ASSERT_EQ(s.Read(scratch.data(), static_cast<uint32_t>(scratch.size())), scratch.size());
    ASSERT_EQ(s.Close(), 1);

    std::string bytes = RandomBytes(100, 4);
    std::string path = NewFile(bytes);
    ASSERT_EQ(s.Open(path.c_str(), kReadWrite), 1);
    // Going to 200 and back raises the reported length to 200 although the file still holds 100
    // bytes.
    ASSERT_EQ(s.Seek(200, 0), 1);
    ASSERT_EQ(s.Seek(0, 0), 1);
    EXPECT_EQ(s.GetLength64(), 200);
    // Prefilled with 0x55, so the zeros expected below must have been delivered by the stream and
    // cannot be left over from the buffer's creation.
    std::string buffer(150, '\x55');
    // This read stops where the file's own bytes end, at 100, although the reported length is 200.
    // The next one starts in the stretch and delivers 50 zeros.
    EXPECT_EQ(s.Read(buffer.data(), 150), 100u);
    EXPECT_EQ(buffer.substr(0, 100), bytes);
    EXPECT_EQ(s.Read(buffer.data(), 50), 50u);
    EXPECT_EQ(buffer.substr(0, 50), std::string(50, '\0'));

    // Written back, the span reaches the length the stream reported.
    ASSERT_EQ(s.Seek(150, 0), 1);
    EXPECT_EQ(s.Write("x", 1), 1) << s.error;
    ASSERT_EQ(s.Close(), 1);
    // 100 old bytes, 50 zeros, the x at 150 and 49 more zeros make up the 200 bytes that
    // GetLength64 reported.
    EXPECT_EQ(FileBytes(path), bytes + std::string(50, '\0') + "x" + std::string(49, '\0'));

    // A write whose span the file cannot fill is not refused; whatever of the stretch reaches
    // the file is zeros and stays within the reported length.
    std::string second = NewFile(bytes);
    ASSERT_EQ(s.Open(second.c_str(), kReadWrite), 1);
    // 9000 lies beyond the first buffer span, so the span around offset 50 cannot account for the
    // whole stretch.
    ASSERT_EQ(s.Seek(9000, 0), 1);
    ASSERT_EQ(s.Seek(50, 0), 1);
    ASSERT_EQ(s.Write("y", 1), 1) << s.error;
    ASSERT_EQ(s.Close(), 1);
    std::string expected = bytes;
    expected[50] = 'y';
    std::string written = FileBytes(second);
    // How much of the stretch reaches the file is left open, from none (100 bytes) to all of it
    // (9000). What is fixed is that byte 50 is changed and that everything after the old data is
    // zero.
    ASSERT_GE(written.size(), 100u);
    ASSERT_LE(written.size(), 9000u);
    EXPECT_EQ(written, expected + std::string(written.size() - 100, '\0'));
}

TEST(FileByteStream, SeekToThePositionKeepsAnEarlierError) {
    std::string path = NewFile(RandomBytes(100, 5));
    CFileByteStream s;
    ASSERT_EQ(s.Open(path.c_str(), kRead), 1);
    char buffer[150];
    ASSERT_EQ(s.Read(buffer, 150), 100u);
    ASSERT_EQ(s.error, ERROR_HANDLE_EOF);
    // A seek that does not move leaves the error as it was, so a caller can still see that the
    // last read was cut short. The seek to 10 below does move and clears it.
    EXPECT_EQ(s.Seek(0, 1), 1);
    EXPECT_EQ(s.Seek(500, 0), 1); // clamped to where it already is
    EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
    EXPECT_EQ(s.Seek(10, 0), 1);
    EXPECT_EQ(s.error, 0u);
}

// Reads of whole buffers go straight to the caller; the buffer then holds only the span after
// them. Every sequence delivers the file's bytes in order.
TEST(FileByteStream, LargeReadsBypassTheBuffer) {
    const std::string bytes = RandomBytes(50000, 6);
    std::string path = NewFile(bytes);
    {
        CFileByteStream s;
        ASSERT_EQ(s.Open(path.c_str(), kRead), 1);
        std::string buffer(20000, '\0');
        // 20000 bytes are two whole units of 8192 read directly (16384) and 3616 taken from the
        // buffer. The buffer therefore starts at 16384 and still has 24576 - 20000 = 4576 bytes to
        // give.
        ASSERT_EQ(s.Read(buffer.data(), 20000), 20000u);
        EXPECT_EQ(buffer, bytes.substr(0, 20000));
        EXPECT_EQ(s.bufferPos, 16384);
        EXPECT_EQ(s.bufferEnd - s.bufferStart, STREAM_BUFFER_UNIT);
        EXPECT_EQ(s.GetBufferedBytes(), 16384 + 8192 - 20000);
    }
    // The sizes put reads before, on and across the unit borders: 3 + 16381 ends exactly at 16384,
    // and 8191 + 2 crosses 8192. The third sequence asks for more than is left, so its last read
    // gets 50000 - 16389 = 33611 bytes.
    const std::vector<std::vector<uint32_t>> sequences = {
        {1, 20000, 29999}, {8192, 8192, 1, 16384}, {3, 16381, 5, 40000}, {8191, 2, 8191}};
    // A read-write stream has to deliver the same bytes as a reading one, although its buffer may
    // also have to be written back.
    for (uint32_t access : {kRead, kReadWrite}) {
        for (const auto& sequence : sequences) {
            CFileByteStream s;
            ASSERT_EQ(s.Open(path.c_str(), access), 1);
            int64_t at = 0;
            for (uint32_t n : sequence) {
                std::string buffer(n, '\0');
                uint32_t expected = static_cast<uint32_t>(
                    std::min<int64_t>(n, static_cast<int64_t>(bytes.size()) - at));
                ASSERT_EQ(s.Read(buffer.data(), n), expected) << at << "+" << n;
                ASSERT_EQ(buffer.substr(0, expected), bytes.substr(at, expected)) << at;
                at += expected;
                ASSERT_EQ(s.Tell(), at);
            }
        }
    }
}

TEST(FileByteStream, ReadThenWriteChangesOnlyTheWrittenBytes) {
    // The smaller file fits in one buffer, the larger one does not. In both, the read has already
    // loaded bytes beyond offset 10, and writing the buffer back must neither change nor shorten
    // them.
    for (size_t size : {100, 30000}) {
        std::string bytes = RandomBytes(size, 7);
        std::string path = NewFile(bytes);
        CFileByteStream s;
        ASSERT_EQ(s.Open(path.c_str(), kReadWrite), 1);
        char head[10];
        ASSERT_EQ(s.Read(head, 10), 10u);
        ASSERT_EQ(s.Write("ABCDE", 5), 1);
        ASSERT_EQ(s.Close(), 1);
        std::string expected = bytes;
        expected.replace(10, 5, "ABCDE");
        EXPECT_EQ(FileBytes(path), expected) << size;
    }
}

TEST(FileByteStream, FailedFillKeepsPositionAndWhatIsBuffered) {
    struct Case {
        size_t fileSize;
        uint32_t readFirst;
        uint32_t fill;
    };
    // Each fill asks for more than the file has left: 10, 5 and 1000 bytes remain. In the second
    // row these 5 bytes lie on both sides of the 8192 border, so the fill has to keep the 2
    // already loaded and add the 3 after them.
    const Case cases[] = {{100, 90, 20}, {8195, 8190, 10}, {20000, 19000, 1500}};
    for (uint32_t access : {kRead, kReadWrite}) {
        for (const Case& c : cases) {
            std::string bytes = RandomBytes(c.fileSize, 8);
            std::string path = NewFile(bytes);
            CFileByteStream s;
            ASSERT_EQ(s.Open(path.c_str(), access), 1);
            std::string buffer(c.fileSize, '\0');
            ASSERT_EQ(s.Read(buffer.data(), c.readFirst), c.readFirst);
            // A failed fill still buffers all that is left and does not move the position. A
            // decoder can therefore ask for more than there is and then work with the rest.
            EXPECT_EQ(s.Fill(c.fill), 0) << c.fileSize;
            EXPECT_EQ(s.error, ERROR_HANDLE_EOF);
            EXPECT_EQ(s.Tell(), c.readFirst);
            int64_t rest = static_cast<int64_t>(c.fileSize - c.readFirst);
            EXPECT_EQ(s.GetBufferedBytes(), rest) << c.fileSize;
            ASSERT_EQ(s.Read(buffer.data(), static_cast<uint32_t>(rest)), rest);
            EXPECT_EQ(buffer.substr(0, rest), bytes.substr(c.readFirst));
        }
    }
}

TEST(FileByteStream, TruncateCutsAtThePosition) {
    std::string bytes = RandomBytes(30000, 9);
    std::string path = NewFile(bytes);
    CFileByteStream s;
    ASSERT_EQ(s.Open(path.c_str(), kReadWrite), 1);
    ASSERT_EQ(s.Seek(10000, 0), 1);
    ASSERT_EQ(s.Write("abc", 3), 1);
    // The cut comes right after the unflushed write: the three bytes at 10000 must survive, and
    // the length is then 10003. The seek to the end checks that the stream uses the new length and
    // not the old 30000.
    ASSERT_EQ(s.Truncate(), 1);
    EXPECT_EQ(s.GetLength64(), 10003);
    ASSERT_EQ(s.Seek(0, 2), 1);
    EXPECT_EQ(s.Tell(), 10003);
    ASSERT_EQ(s.Close(), 1);
    EXPECT_EQ(FileBytes(path), bytes.substr(0, 10000) + "abc");

    CFileByteStream reader;
    ASSERT_EQ(reader.Open(path.c_str(), kRead), 1);
    // Truncating needs write access; a reading stream refuses it and gives a reason.
    EXPECT_EQ(reader.Truncate(), 0);
    EXPECT_EQ(reader.error, ERROR_ACCESS_DENIED);
}

TEST(FileByteStream, RefusedCalls) {
    struct Case {
        const char* name;
        // The calls return different types; widening each result to 64 bits lets one table hold
        // them all, including the -1 from Tell.
        std::function<int64_t(CFileByteStream&)> call;
        int64_t result;
        uint32_t error;
    };
    std::string path = NewFile("abc");
    char buffer[4];
    const Case closed[] = {
        {"Read", [&](CFileByteStream& s) { return s.Read(buffer, 4); }, 0, ERROR_NOT_READY},
        {"Write", [](CFileByteStream& s) { return s.Write("a", 1); }, 0, ERROR_NOT_READY},
        {"Seek", [](CFileByteStream& s) { return s.Seek(0, 0); }, 0, ERROR_NOT_READY},
        {"Fill", [](CFileByteStream& s) { return s.Fill(1); }, 0, ERROR_NOT_READY},
        {"Flush", [](CFileByteStream& s) { return s.Flush(); }, 0, ERROR_NOT_READY},
        {"Truncate", [](CFileByteStream& s) { return s.Truncate(); }, 0, ERROR_NOT_READY},
        {"Tell", [](CFileByteStream& s) { return s.Tell(); }, -1, ERROR_NOT_READY},
        {"GetLength64", [](CFileByteStream& s) { return s.GetLength64(); }, 0, ERROR_NOT_READY},
        {"Close", [](CFileByteStream& s) { return s.Close(); }, 0, ERROR_NOT_READY},
        {"Open without a path", [](CFileByteStream& s) { return s.Open(nullptr, kRead); }, 0,
         ERROR_INVALID_PARAMETER},
        {"Open an empty path", [](CFileByteStream& s) { return s.Open("", kRead); }, 0,
         ERROR_INVALID_PARAMETER},
        {"Open a missing file",
         [](CFileByteStream& s) { return s.Open((TestTempDir() + "/none").c_str(), kRead); }, 0,
         ERROR_FILE_NOT_FOUND},
        {"AttachHandle without a handle",
         [](CFileByteStream& s) { return s.AttachHandle("x", INVALID_HANDLE_VALUE, kRead); }, 0,
         ERROR_INVALID_PARAMETER},
    };
    // Each call gets a fresh stream that was never opened. The last check also shows that a failed
    // Open or AttachHandle leaves the stream closed.
    for (const Case& c : closed) {
        CFileByteStream s;
        EXPECT_EQ(c.call(s), c.result) << c.name;
        EXPECT_EQ(s.error, c.error) << c.name;
        EXPECT_FALSE(s.IsOpen()) << c.name;
    }
    const Case reading[] = {
        {"Write", [](CFileByteStream& s) { return s.Write("a", 1); }, 0, ERROR_ACCESS_DENIED},
        {"WriteByte", [](CFileByteStream& s) { return s.WriteByte('a').error != 0 ? 0 : 1; }, 0,
         ERROR_ACCESS_DENIED},
        {"Read into nothing", [](CFileByteStream& s) { return s.Read(nullptr, 1); }, 0,
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : reading) {
        CFileByteStream s;
        ASSERT_EQ(s.Open(path.c_str(), kRead), 1);
        EXPECT_EQ(c.call(s), c.result) << c.name;
        EXPECT_EQ(s.error, c.error) << c.name;
        // A refused call must leave the stream usable and its position at the start: asking for 4
        // bytes still delivers the 3 of the file.
        EXPECT_EQ(s.Read(buffer, 4), 3u) << c.name; // the file's bytes, untouched
        EXPECT_EQ(std::string(buffer, 3), "abc") << c.name;
    }
}

TEST(FileByteStream, DeleteFileUnlessReadOnly) {
    struct Case {
        const char* name;
        std::string path; // "" = null
        bool readOnly;
        int result;
        bool remains;
    };
    // The result tells whether the path is clear, not whether something was deleted: a null path,
    // a missing file and a missing folder all give 1. A read-only file is kept and gives 0.
    const Case cases[] = {
        {"null path", "", false, 1, false},
        {"missing file", TestTempDir() + "/missing", false, 1, false},
        {"missing folder", TestTempDir() + "/missing/file", false, 1, false},
        {"read-only file", NewFile("keep"), true, 0, true},
        {"writable file", NewFile("gone"), false, 1, false},
    };
    for (const Case& c : cases) {
        if (c.readOnly) {
            ASSERT_TRUE(SetFileAttributes(c.path.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        EXPECT_EQ(DeleteFileUnlessReadOnly(c.path.empty() ? nullptr : c.path.c_str()), c.result)
            << c.name;
        if (!c.path.empty()) {
            EXPECT_EQ(Exists(c.path), c.remains) << c.name;
        }
    }
}

// Random mixes of every operation against a plain model of the file: each read must deliver
// the model's bytes, and the file must hold the model's bytes after Close. Spans of the buffer
// that are written back, reloaded or skipped show up here as soon as one goes wrong.
class FileStreamModel {
public:
    FileStreamModel(uint32_t seed, uint32_t access) : m_rng(seed), m_access(access) {}

    // Runs random operations on stream and model together. The position and the length are
    // compared after each executed step, so a difference shows at the operation that caused it and
    // not just at Close.
    void Run(int steps) {
        // Opening for writing alone starts an empty file whatever was there, so that model starts
        // empty. The other modes see the existing bytes.
        std::string initial = m_access == kWrite ? std::string() : Bytes(Pick(0, 40000));
        std::string path = NewFile(initial);
        m_data = initial;
        ASSERT_EQ(m_stream.Open(path.c_str(), m_access), 1);
        bool reads = m_access & GENERIC_READ;
        bool writes = m_access & GENERIC_WRITE;
        for (int step = 0; step < steps; ++step) {
            int op = static_cast<int>(Pick(0, 12));
            // Operations 0 to 4 need read access and 7 to 12 need write access; 5 (seek) and 6
            // (flush) run in each mode. A skipped number still counts as a step.
            if ((!reads && op <= 4) || (!writes && op >= 7))
                continue;
            SCOPED_TRACE("step " + std::to_string(step) + ", operation " + std::to_string(op));
            Apply(op);
            // A failed ASSERT inside Apply returns from Apply alone. Without this check the run
            // would go on with a model that no longer matches the stream.
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_EQ(m_stream.Tell(), m_pos);
            ASSERT_EQ(m_stream.GetLength64(), Size());
        }
        ASSERT_EQ(m_stream.Close(), 1) << m_stream.error;
        EXPECT_EQ(FileBytes(path), m_data);
    }

private:
    // Both bounds are included. The same seed repeats a run with the same standard library;
    // another library may map the generator's numbers differently.
    int64_t Pick(int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(m_rng);
    }
    // Mostly small counts, now and then several buffers' worth.
    int64_t Count() { return Pick(0, 3) == 0 ? Pick(0, 20000) : Pick(0, 64); }
    std::string Bytes(int64_t n) {
        std::string bytes(static_cast<size_t>(n), '\0');
        for (char& c : bytes)
            c = static_cast<char>(m_rng());
        return bytes;
    }
    int64_t Size() const { return static_cast<int64_t>(m_data.size()); }

    // Repeats on a plain string what a write does to a file: a gap before the position becomes
    // zeros, bytes under the write are replaced, and the rest is appended. With 10 bytes and the
    // position at 8, writing 5 replaces 2 and makes 13.
    void ModelWrite(const std::string& bytes) {
        if (m_pos > Size())
            m_data.resize(static_cast<size_t>(m_pos), '\0');
        m_data.replace(static_cast<size_t>(m_pos),
                       std::min(bytes.size(), m_data.size() - static_cast<size_t>(m_pos)), bytes);
        m_pos += static_cast<int64_t>(bytes.size());
    }
    // Reaches an absolute target through a random origin, so all three origins are tried. With the
    // position at 50, target 30 becomes offset -20 for origin 1.
    void SeekTo(int64_t target) {
        int32_t origin = static_cast<int32_t>(Pick(0, 2));
        int64_t base = origin == 0 ? 0 : origin == 1 ? m_pos : Size();
        ASSERT_EQ(m_stream.Seek(target - base, origin), 1);
        // The model follows the stream's clamping: a reading stream stops at the end, a writing
        // one may stand beyond it.
        m_pos = std::clamp<int64_t>(target, 0, m_access == kRead ? Size() : INT64_MAX);
    }

    void Apply(int op) {
        switch (op) {
        case 0: { // Read
            int64_t n = Count();
            std::string buffer(static_cast<size_t>(n), '\0');
            // Between steps the position is never beyond the end: operation 5 stays inside, and
            // operation 10 writes at once after seeking past it. The difference therefore cannot
            // be negative.
            int64_t expected = std::min(n, Size() - m_pos);
            ASSERT_EQ(m_stream.Read(buffer.data(), static_cast<uint32_t>(n)), expected);
            ASSERT_EQ(buffer.substr(0, static_cast<size_t>(expected)),
                      m_data.substr(static_cast<size_t>(m_pos), static_cast<size_t>(expected)));
            // A read of zero bytes at the end counts as complete and must report no error, not the
            // end of the file.
            ASSERT_EQ(m_stream.error, expected < n ? ERROR_HANDLE_EOF : 0u);
            m_pos += expected;
            break;
        }
        case 1: { // ReadByte
            bool atEnd = m_pos >= Size();
            // At the end the byte is 0, the same as a real zero byte, so a caller needs the error
            // to tell them apart.
            uint8_t expected = atEnd ? 0 : static_cast<uint8_t>(m_data[m_pos]);
            ASSERT_EQ(m_stream.ReadByte(), expected);
            ASSERT_EQ(m_stream.error, atEnd ? ERROR_HANDLE_EOF : 0u);
            m_pos += atEnd ? 0 : 1;
            break;
        }
        case 2: { // ReadUInt32, a value the end cuts short is 0 and consumes the rest
            uint32_t expected = 0;
            if (Size() - m_pos >= 4) {
                // Big-endian order puts the first byte highest: 01 02 03 04 gives 0x01020304.
                for (int i = 0; i < 4; ++i)
                    expected = expected << 8 | static_cast<uint8_t>(m_data[m_pos + i]);
            }
            ASSERT_EQ(m_stream.ReadUInt32(BYTE_ORDER_BIG), expected);
            m_pos = std::min(m_pos + 4, Size());
            break;
        }
        case 3: { // PeekByte
            uint8_t expected = m_pos < Size() ? static_cast<uint8_t>(m_data[m_pos]) : 0;
            // The model's position is not changed here; the comparison of Tell in Run shows that
            // peeking does not move the stream.
            ASSERT_EQ(m_stream.PeekByte(), expected);
            break;
        }
        case 4: { // Fill never moves and never buffers more than there is
            // Whether the fill succeeds is not predicted, just that result and error agree:
            // success without an error, or failure because of the end.
            int ok = m_stream.Fill(static_cast<uint32_t>(Pick(1, 9000)));
            ASSERT_EQ(m_stream.error, ok ? 0u : ERROR_HANDLE_EOF);
            ASSERT_LE(m_stream.GetBufferedBytes(), Size() - m_pos);
            break;
        }
        case 5: // Seek inside the data (beyond it only for reading streams, which clamp)
            SeekTo(Pick(0, Size() + (m_access == kRead ? 100 : 0)));
            break;
        case 6:
            // A flush changes neither the bytes nor the position, so the model does nothing. It
            // must succeed on a reading stream as well.
            ASSERT_EQ(m_stream.Flush(), 1) << m_stream.error;
            break;
        case 7: { // Write
            // The count can be 0, and writing nothing must also return 1.
            std::string bytes = Bytes(Count());
            ASSERT_EQ(m_stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
            ModelWrite(bytes);
            break;
        }
        case 8: { // WriteUInt32 and WriteByte
            uint32_t value = static_cast<uint32_t>(m_rng());
            ASSERT_EQ(m_stream.WriteUInt32(value, BYTE_ORDER_LITTLE), 1);
            // The value's own memory serves as the expected bytes, which matches BYTE_ORDER_LITTLE
            // on a little-endian machine. The single byte after it is the value's lowest one.
            ModelWrite(std::string(reinterpret_cast<char*>(&value), 4));
            m_stream.WriteByte(static_cast<uint8_t>(value));
            ModelWrite(std::string(1, static_cast<char>(value)));
            break;
        }
        case 9: // Truncate
            ASSERT_EQ(m_stream.Truncate(), 1);
            // The position is not beyond the end here, so this shortens the model or leaves it as
            // it is.
            m_data.resize(static_cast<size_t>(m_pos), '\0');
            break;
        case 10: { // Seek past the end, then write there
            // The gap can be longer than one buffer unit, so the zeros may cover spans that never
            // were in the buffer.
            SeekTo(Size() + Pick(1, 10000));
            std::string bytes = Bytes(Pick(1, 100));
            ASSERT_EQ(m_stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
            ModelWrite(bytes);
            break;
        }
        case 11:
        case 12: { // An encoding loop writes at the cursor
            // An encoder may store bytes directly at the cursor, up to the room the stream
            // reports. The count is capped by it, since a longer copy would run past the buffer.
            int64_t room = m_stream.GetWriteRoom();
            std::string bytes = Bytes(std::min<int64_t>(room, Pick(1, 3000)));
            std::memcpy(m_stream.cursor, bytes.data(), bytes.size());
            // Advancing the cursor is all that tells the stream about these bytes. Position,
            // length and a later flush must take them into account without a Write call.
            m_stream.cursor += bytes.size();
            ModelWrite(bytes);
            break;
        }
        }
    }

    std::mt19937 m_rng;
    uint32_t m_access;
    CFileByteStream m_stream;
    std::string m_data;
    int64_t m_pos = 0;
};

TEST(FileByteStream, RandomOperationsMatchAModel) {
    for (uint32_t access : {kReadWrite, kRead, kWrite}) {
        for (uint32_t seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE("access " + std::to_string(access) + ", seed " + std::to_string(seed));
            // Each run has a new stream and its own file. Access and seed in the trace are enough
            // to repeat a failing run.
            FileStreamModel(seed, access).Run(400);
            if (HasFatalFailure())
                return;
        }
    }
}

// A folder of its own holding "target" (mode 0640) and "link" -> "target".
struct SaveFixture {
    SaveFixture() : folder(UniqueTestPath(".dir")) {
        EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
        target = folder + "/target";
        link = folder + "/link";
        EXPECT_TRUE(WriteWholeFile(target, old));
        // Set explicitly, because the mode a new file gets depends on the process's umask.
        EXPECT_EQ(::chmod(target.c_str(), 0640), 0);
        // The link holds a relative name, which the system resolves from the link's own folder.
        // Saves go through this link, so they have to find the target and leave the link in place.
        EXPECT_EQ(::symlink("target", link.c_str()), 0);
    }
    // The old file, its mode and the link are as they were, and nothing else is in the folder.
    void ExpectUntouched(const char* name) const {
        EXPECT_EQ(FileBytes(target), old) << name;
        EXPECT_EQ(Mode(target), 0640u) << name;
        ExpectLink(name);
        EXPECT_EQ(FolderEntries(folder), (std::set<std::string>{"link", "target"})) << name;
    }
    void ExpectLink(const char* name) const {
        // readlink writes no terminating zero. The cleared array and the size reduced by one make
        // the result a proper string; 6 is the length of \"target\".
        char to[64] = {};
        EXPECT_EQ(::readlink(link.c_str(), to, sizeof to - 1), 6) << name;
        EXPECT_STREQ(to, "target") << name;
    }
    static unsigned Mode(const std::string& path) {
        // stat follows links, so the mode is that of the file behind one. If the call fails, the
        // cleared structure gives mode 0 and the comparison fails.
        struct stat st = {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    const std::string old = "the file as it was before the save";
    std::string folder;
    std::string target;
    std::string link;
};

TEST(FileByteStream, FailedSaveLeavesTheExistingFileAlone) {
    const std::string payload = RandomBytes(20000, 10);
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> save;
    };
    const Case cases[] = {
        {"write fails",
         [&](const std::string& path) {
             CFileByteStream s;
             ASSERT_EQ(s.Open(path.c_str(), kWrite), 1);
             {
                 // The limit covers Write alone. When Close runs it is lifted, so Close could
                 // write again; it must fail because the stream remembers that bytes were lost.
                 FileSizeLimit limit(4096);
                 EXPECT_EQ(s.Write(payload.data(), 20000), 0);
             }
             EXPECT_EQ(s.error, ERROR_FILE_TOO_LARGE);
             // The caller closes anyway: the incomplete file must not take the old one's place.
             EXPECT_EQ(s.Close(), 0);
             EXPECT_EQ(s.error, ERROR_FILE_TOO_LARGE);
         }},
        {"close fails",
         [&](const std::string& path) {
             CFileByteStream s;
             ASSERT_EQ(s.Open(path.c_str(), kWrite), 1);
             // 5000 bytes fit in the buffer, so Write succeeds without touching the disk. The
             // failure comes when Close writes them out, which is why the limit starts after this
             // line.
             ASSERT_EQ(s.Write(payload.data(), 5000), 1);
             FileSizeLimit limit(1024);
             EXPECT_EQ(s.Close(), 0);
             EXPECT_EQ(s.error, ERROR_FILE_TOO_LARGE);
         }},
        {"memory stream save fails",
         [&](const std::string& path) {
             CMemoryByteStream m;
             ASSERT_EQ(m.Open(nullptr, kReadWrite), 1);
             ASSERT_EQ(m.Write(payload.data(), 20000), 1);
             // SaveToFile creates, writes and completes the file in one call, so the limit has to
             // be in place before it.
             FileSizeLimit limit(4096);
             EXPECT_EQ(m.SaveToFile(path.c_str()), 0);
             EXPECT_EQ(m.error, ERROR_FILE_TOO_LARGE);
         }},
        {"abandoned by CloseAndDelete",
         [&](const std::string& path) {
             CFileByteStream s;
             ASSERT_EQ(s.Open(path.c_str(), kWrite), 1);
             ASSERT_EQ(s.Write(payload.data(), 20000), 1);
             // Deleting applies to the unfinished new file and not to the one that was there
             // before; the call still reports success.
             EXPECT_NE(s.CloseAndDelete(), 0);
             EXPECT_FALSE(s.IsOpen());
         }},
        {"abandoned unclosed",
         [&](const std::string& path) {
             CFileByteStream s;
             ASSERT_EQ(s.Open(path.c_str(), kWrite), 1);
             // The stream goes out of scope here without Close. Its destructor must drop the
             // unfinished file and not complete the save.
             ASSERT_EQ(s.Write(payload.data(), 20000), 1);
         }},
    };
    for (const Case& c : cases) {
        SaveFixture fixture;
        // The path is the link, so each failed save is also checked for replacing the link itself
        // with a file.
        c.save(fixture.link);
        fixture.ExpectUntouched(c.name);
    }
}

TEST(FileByteStream, SaveReplacesTheFileBehindALink) {
    const std::string payload = RandomBytes(20000, 11);
    for (bool fromMemory : {false, true}) {
        SaveFixture fixture;
        if (fromMemory) {
            CMemoryByteStream m;
            ASSERT_EQ(m.Open(nullptr, kReadWrite), 1);
            ASSERT_EQ(m.Write(payload.data(), 20000), 1);
            ASSERT_EQ(m.SaveToFile(fixture.link.c_str()), 1) << m.error;
        } else {
            CFileByteStream s;
            ASSERT_EQ(s.Open(fixture.link.c_str(), kWrite), 1);
            // The name stays the one given to Open, even though the bytes end up in the file the
            // link points to.
            EXPECT_STREQ(s.GetName(), fixture.link.c_str());
            ASSERT_EQ(s.Write(payload.data(), 20000), 1);
            // Nothing reaches the target before Close.
            EXPECT_EQ(FileBytes(fixture.target), fixture.old);
            ASSERT_EQ(s.Close(), 1) << s.error;
            // The target existed before, so this is no new file, although its whole content is.
            EXPECT_EQ(s.CreatedNewFile(), 0);
        }
        EXPECT_EQ(FileBytes(fixture.target), payload);
        // The mode is that of the old file: replacing it must not hand out the default mode of a
        // new one.
        EXPECT_EQ(SaveFixture::Mode(fixture.target), 0640u);
        fixture.ExpectLink(fromMemory ? "memory" : "file");
        EXPECT_EQ(FolderEntries(fixture.folder), (std::set<std::string>{"link", "target"}));
    }
}

TEST(FileByteStream, SaveRefusesWhatCreateAlwaysWould) {
    SaveFixture fixture;
    ASSERT_TRUE(SetFileAttributes(fixture.target.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string subfolder = fixture.folder + "/sub";
    ASSERT_EQ(::mkdir(subfolder.c_str(), 0755), 0);
    // Three ways to a refusal: a read-only file, a link to it, and a folder in place of a file.
    // The file stream has to refuse in Open, before a caller has produced any data; the memory
    // stream finds out when it saves.
    for (const std::string& path : {fixture.target, fixture.link, subfolder}) {
        CFileByteStream s;
        EXPECT_EQ(s.Open(path.c_str(), kWrite), 0) << path;
        EXPECT_EQ(s.error, ERROR_ACCESS_DENIED) << path;
        CMemoryByteStream m;
        ASSERT_EQ(m.Open(nullptr, kReadWrite), 1);
        ASSERT_EQ(m.Write("new", 3), 1);
        EXPECT_EQ(m.SaveToFile(path.c_str()), 0) << path;
        EXPECT_EQ(m.error, ERROR_ACCESS_DENIED) << path;
    }
    EXPECT_EQ(FileBytes(fixture.target), fixture.old);
    EXPECT_EQ(FolderEntries(fixture.folder), (std::set<std::string>{"link", "sub", "target"}));
}

// Whether Open created the file decides whether the clean-up of a failed save may delete it.
TEST(FileByteStream, CreatedNewFileAndCloseAndDelete) {
    struct Case {
        const char* name;
        uint32_t access;
        bool existed;
        int created;
        bool remainsAfterCloseAndDelete;
    };
    // CloseAndDelete removes a file just when this stream created it. An existing file stays,
    // whatever the access was.
    const Case cases[] = {
        {"write, new", kWrite, false, 1, false},
        {"write, existing", kWrite, true, 0, true},
        {"read and write, new", kReadWrite, false, 1, false},
        {"read and write, existing", kReadWrite, true, 0, true},
        {"read, existing", kRead, true, 0, true},
    };
    for (const Case& c : cases) {
        std::string path = c.existed ? NewFile("old") : UniqueTestPath(".bin");
        CFileByteStream s;
        ASSERT_EQ(s.Open(path.c_str(), c.access), 1) << c.name;
        EXPECT_EQ(s.CreatedNewFile(), c.created) << c.name;
        if (c.access & GENERIC_WRITE) {
            // Three bytes stay in the buffer, so the check for \"old\" further down also shows
            // that CloseAndDelete drops them and does not write them to an existing file opened
            // for both directions.
            ASSERT_EQ(s.Write("new", 3), 1);
        }
        EXPECT_NE(s.CloseAndDelete(), 0);
        // The answer has to outlive the closing, because a clean-up asks for it afterwards.
        EXPECT_EQ(s.CreatedNewFile(), c.created) << c.name;
        EXPECT_EQ(Exists(path), c.remainsAfterCloseAndDelete) << c.name;
        if (c.existed) {
            EXPECT_EQ(FileBytes(path), "old") << c.name;
        }
    }
}

// Detaching a write-only stream completes its file first; the handle then writes to it.
TEST(FileByteStream, DetachedHandleOfASaveWritesToTheTarget) {
    SaveFixture fixture;
    CFileByteStream s;
    ASSERT_EQ(s.Open(fixture.link.c_str(), kWrite), 1);
    ASSERT_EQ(s.Write("0123456789", 10), 1);
    // The target already has its new content when the handle comes back, so nothing remains for
    // the stream to complete.
    HANDLE handle = s.DetachHandle();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << s.error;
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(FileBytes(fixture.target), "0123456789");
    DWORD done = 0;
    // The handle stands after the ten bytes, so the new owner's write appends and does not
    // overwrite the start.
    EXPECT_TRUE(WriteFile(handle, "ab", 2, &done, nullptr));
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(FileBytes(fixture.target), "0123456789ab");
    EXPECT_EQ(SaveFixture::Mode(fixture.target), 0640u);
    fixture.ExpectLink("detach");
}

// Bytes still in the buffer must reach the file before its handle goes to a new owner: when
// they cannot, the stream keeps the file and says why.
TEST(FileByteStream, DetachingFailsWhenTheBufferedBytesCannotBeWritten) {
    std::string path = NewFile("");
    // Runs in a child process through EXPECT_EXIT, since it lowers the hard limit too, which an
    // unprivileged process cannot raise again. The exit code tells what went wrong: 90 the limit,
    // 91 opening or writing, 92 the detach itself.
    auto detach = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            std::_Exit(90);
        CFileByteStream s;
        // 4000 bytes fit in the buffer, so Write succeeds under a limit of 1024 and the loss first
        // appears when DetachHandle writes them out.
        std::string bytes(4000, 'x');
        if (s.Open(path.c_str(), kReadWrite) != 1 || s.Write(bytes.data(), 4000) != 1)
            std::_Exit(91);
        HANDLE handle = s.DetachHandle();
        std::_Exit(handle == INVALID_HANDLE_VALUE && s.error == ERROR_FILE_TOO_LARGE && s.IsOpen()
                       ? 0
                       : 92);
    };
    EXPECT_EXIT(detach(), ::testing::ExitedWithCode(0), "");
}

TEST(FileByteStream, AttachedHandleIsUsedInPlace) {
    std::string path = NewFile("0123456789");
    HANDLE handle = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = 4;
    ASSERT_TRUE(SetFilePointerEx(handle, at, nullptr, FILE_BEGIN));
    CFileByteStream s;
    // The stream takes over the handle's position: it starts at 4, where the handle was left, and
    // not at the start of the file.
    ASSERT_EQ(s.AttachHandle("attached", handle, GENERIC_READ | GENERIC_WRITE), 1);
    EXPECT_EQ(s.Tell(), 4);
    EXPECT_EQ(s.GetLength64(), 10);
    EXPECT_EQ(s.ReadByte(), '4');
    // Reading '4' moved the position to 5, so the X replaces the '5' and the other bytes stay.
    s.WriteByte('X');
    EXPECT_EQ(s.error, 0u);
    ASSERT_EQ(s.Close(), 1);
    EXPECT_EQ(FileBytes(path), "01234X6789");
}

// A stream opened with OpenNew writes a free name or nothing: a file that holds the name at
// Open or takes it before Close keeps its bytes, and no temporary file stays behind.
TEST(FileByteStream, OpenNewNeverReplaces) {
    const std::string payload = RandomBytes(20000, 12);
    struct Case {
        const char* name;
        bool takenAtOpen;
        bool takenBeforeClose;
        bool writeFails;
    };
    // The name can be lost at two moments: before OpenNew, which then refuses, or while the stream
    // is open, which Close has to notice.
    const Case cases[] = {
        {"free name", false, false, false},
        {"taken at open", true, false, false},
        {"taken before close", false, true, false},
        {"write fails", false, false, true},
    };
    for (const Case& c : cases) {
        std::string folder = UniqueTestPath(".dir");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        std::string path = folder + "/out.png";
        if (c.takenAtOpen) {
            ASSERT_TRUE(WriteWholeFile(path, "theirs"));
        }
        CFileByteStream s;
        int opened = s.OpenNew(path.c_str());
        if (c.takenAtOpen) {
            EXPECT_EQ(opened, 0) << c.name;
            EXPECT_EQ(s.error, ERROR_ALREADY_EXISTS) << c.name;
        } else {
            ASSERT_EQ(opened, 1) << c.name;
            // The answer is 1 for the whole life of the stream, since OpenNew accepts nothing but
            // a free name.
            EXPECT_EQ(s.CreatedNewFile(), 1) << c.name;
            if (c.writeFails) {
                // The limit ends with this block, so the failing Close below is due to the earlier
                // write and reports that write's error.
                FileSizeLimit limit(4096);
                EXPECT_EQ(s.Write(payload.data(), 20000), 0) << c.name;
            } else {
                EXPECT_EQ(s.Write(payload.data(), 20000), 1) << c.name;
            }
            if (c.takenBeforeClose) {
                // Stands for another program that takes the name while the save is in progress.
                // The finished bytes must then be given up and not put over that file.
                ASSERT_TRUE(WriteWholeFile(path, "theirs"));
            }
            int closed = s.Close();
            if (c.takenBeforeClose || c.writeFails) {
                EXPECT_EQ(closed, 0) << c.name;
                EXPECT_EQ(s.error, c.writeFails ? ERROR_FILE_TOO_LARGE : ERROR_ALREADY_EXISTS)
                    << c.name;
            } else {
                EXPECT_EQ(closed, 1) << c.name << " " << s.error;
            }
        }
        std::set<std::string> expected;
        // After a failed write the folder must be empty. In the other cases it holds out.png
        // alone, be it the saved file or the other owner's; any further name would be a temporary
        // file left behind.
        if (!c.writeFails)
            expected.insert("out.png");
        EXPECT_EQ(FolderEntries(folder), expected) << c.name;
        if (c.takenAtOpen || c.takenBeforeClose) {
            EXPECT_EQ(FileBytes(path), "theirs") << c.name;
        } else if (!c.writeFails) {
            EXPECT_EQ(FileBytes(path), payload) << c.name;
        }
    }
}

} // namespace file_byte_stream_test
} // namespace
