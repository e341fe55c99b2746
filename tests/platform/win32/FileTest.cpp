/*
 * Checks with GoogleTest that the Win32-style calls declared in platform/win32/Win32.h give, on a
 * POSIX system, the results and error numbers a Windows program expects, for files, links,
 * critical sections and memory status. The file tests set up state with WriteWholeFile or plain
 * POSIX calls, act through a handle, and then read the bytes back by path, so both the handle's
 * view and the folder's view are checked. A failure is recognised by its last error, which later
 * calls on the same thread may replace, so it is read straight after the call under test. Expected
 * codes are written as plain numbers.
 */
#include "platform/win32/Win32.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
namespace file_test {

TEST(Win32Error, ErrnoMapsToWindowsCodes) {
    struct Case {
        int err;
        DWORD code;
    };
    // Several errno values may share one code: EACCES and EISDIR both become 5. EWOULDBLOCK
    // becomes 32, the code the sharing tests below expect from a refused open.
    const Case cases[] = {{ENOENT, 2},       {ENOTDIR, 3}, {EACCES, 5},   {ENOMEM, 8},
                          {EEXIST, 80},      {EINVAL, 87}, {ENOSPC, 112}, {ENAMETOOLONG, 206},
                          {EWOULDBLOCK, 32}, {EFBIG, 223}, {EISDIR, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(Win32ErrorFromErrno(c.err), c.code) << "errno " << c.err;
}

// The new thread must start at 0 although its creator has just set 87, and its own 5 must not leak
// back.
TEST(Win32Error, LastErrorIsPerThread) {
    SetLastError(87);
    std::thread other([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(5);
    });
    // Joining first makes sure the other thread has stored its 5 before this thread's value is
    // looked at.
    other.join();
    EXPECT_EQ(GetLastError(), 87u);
}

// Fills in the arguments these tests don't vary. It checks nothing itself, so callers compare the
// handle with INVALID_HANDLE_VALUE, read the last error, and close what was opened.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD creation,
            DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFile(path.c_str(), access, share, nullptr, creation, flags, nullptr);
}

// A failed read is reported with EXPECT because ASSERT can't be used in a function that returns a
// value; the caller then goes on with whatever bytes holds.
std::string ReadBack(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes));
    return bytes;
}

// Each row runs one creation disposition against a file that is absent or holds "old", and checks
// three things: whether it opens, the last error, and what is left on disk. The last error counts
// on success too: CREATE_ALWAYS and OPEN_ALWAYS give 183 when the file was already there and 0
// when they made it.
TEST(Win32File, CreationDispositionsReportLikeWindows) {
    std::string path = UniqueTestPath(".bin");
    struct Case {
        const char* name;
        bool exists;
        DWORD creation;
        DWORD access;
        bool opens;
        DWORD error;       // after the call
        std::string after; // the file's bytes afterwards ("-" = absent)
    };
    const Case cases[] = {
        {"create new, absent", false, CREATE_NEW, GENERIC_WRITE, true, 0, ""},
        {"create new, present", true, CREATE_NEW, GENERIC_WRITE, false, 80, "old"},
        {"create always, present", true, CREATE_ALWAYS, GENERIC_WRITE, true, 183, ""},
        {"create always, absent", false, CREATE_ALWAYS, GENERIC_WRITE, true, 0, ""},
        {"open existing, absent", false, OPEN_EXISTING, GENERIC_READ, false, 2, "-"},
        {"open existing, present", true, OPEN_EXISTING, GENERIC_READ, true, 0, "old"},
        {"open always, present", true, OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, true, 183, "old"},
        {"open always, absent", false, OPEN_ALWAYS, GENERIC_READ | GENERIC_WRITE, true, 0, ""},
        {"truncate existing", true, TRUNCATE_EXISTING, GENERIC_WRITE, true, 0, ""},
        {"truncate without write access", true, TRUNCATE_EXISTING, GENERIC_READ, false, 87, "old"},
    };
    // All rows share one path, so the file is removed before each; the result of unlink is ignored
    // because the file may already be absent.
    for (const Case& c : cases) {
        ::unlink(path.c_str());
        if (c.exists) {
            ASSERT_TRUE(WriteWholeFile(path, "old"));
        }
        HANDLE h = Open(path, c.access, FILE_SHARE_READ, c.creation);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.name;
        // Read before CloseHandle and the calls that inspect the file, which could set a last
        // error of their own.
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // An absent file and an empty one are different outcomes: a failed OPEN_EXISTING must
        // leave no file, while CREATE_NEW leaves one of zero bytes.
        if (c.after == "-") {
            EXPECT_EQ(GetFileAttributes(path.c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
        } else {
            EXPECT_EQ(ReadBack(path), c.after) << c.name;
        }
    }
}

// A missing folder on the way gives 3, whereas a missing file in an existing folder gives 2 in the
// table above.
TEST(Win32File, PathErrors) {
    EXPECT_EQ(Open(TestTempDir() + "/missing/x.bin", GENERIC_READ, 0, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 3u);
    EXPECT_EQ(Open(TestTempDir(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 5u); // a folder is not a file
    // Calls CreateFile directly because Open takes a std::string, which can't carry a null
    // pointer.
    EXPECT_EQ(CreateFile(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 87u);
    // POSIX reports an empty path as ENOENT, which the errno table turns into 2, so the expected 3
    // needs a case of its own.
    EXPECT_EQ(Open("", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 3u);
    // A single name of 300 bytes is over the usual limit of 255, so the failure comes from the
    // name's length and not from a missing folder.
    EXPECT_EQ(Open(TestTempDir() + "/" + std::string(300, 'n'), GENERIC_WRITE, 0, CREATE_NEW),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 206u);
}

// Root may write anything; the program still treats a file without owner write permission as
// read-only, as Windows does with its read-only attribute.
TEST(Win32File, ReadOnlyFileIsRefusedForWritingAndDeleting) {
    std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, "keep"));
    ASSERT_TRUE(SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributes(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    // CREATE_NEW is left out because it would fail on the existing file whatever its attributes.
    // Two of the others would empty the file, so the refusal has to come before any truncation;
    // the read of "keep" below proves that.
    for (DWORD creation : {CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(Open(path, GENERIC_WRITE, 0, creation), INVALID_HANDLE_VALUE) << creation;
        EXPECT_EQ(GetLastError(), 5u);
    }
    HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    // POSIX unlink looks at the folder's permissions, not the file's, so this refusal depends on
    // the file's own mode being checked first.
    EXPECT_FALSE(DeleteFile(path.c_str()));
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_EQ(ReadBack(path), "keep");

    ASSERT_TRUE(SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    // Compared as a whole, not by bit: once the read-only bit is cleared, no other attribute may
    // remain.
    EXPECT_EQ(GetFileAttributes(path.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFile(path.c_str()));
    // The second delete finds the folder but no file, hence 2 and not 3.
    EXPECT_FALSE(DeleteFile(path.c_str()));
    EXPECT_EQ(GetLastError(), 2u);
}

TEST(Win32File, FileHeldWithoutSharingIsNeitherOpenedNorTruncated) {
    std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, "content"));
    // A share mode of 0 lets no other CreateFile caller in while this handle is open.
    HANDLE exclusive = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);

    // CREATE_ALWAYS must find the conflict before it cuts the file. Truncating as part of the open
    // would lose the bytes even though the call then failed.
    EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 32u);
    // The newcomer's own generous share mode doesn't help, since the holder's mode decides too.
    EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 32u);
    // ReadWholeFile gets through while the exclusive handle is open, so it is not subject to the
    // share modes.
    EXPECT_EQ(ReadBack(path), "content");
    CloseHandle(exclusive);

    // Openers that share can hold the file together.
    HANDLE a = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    // Each handle's access must fit the other's share mode: b writes, which a permits, and a only
    // reads, which b permits.
    HANDLE b = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    // This opener shares nothing, so it is refused although a and b get along.
    EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Win32File, ReadWriteAndFilePointer) {
    std::string path = UniqueTestPath(".bin");
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);

    LARGE_INTEGER to, at;
    to.QuadPart = 4;
    // The new position comes back through the third argument, which may also be null, as in later
    // calls.
    ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_BEGIN));
    EXPECT_EQ(at.QuadPart, 4);
    char buffer[16] = {};
    // The pointer stands at 4 of 10 bytes, so 6 are delivered for the 16 asked. The zeroed buffer
    // ends the text for the string comparison.
    ASSERT_TRUE(ReadFile(h, buffer, 16, &done, nullptr)); // short read at the end is not an error
    EXPECT_EQ(done, 6u);
    EXPECT_STREQ(buffer, "456789");

    // From position 10, a step of -20 would lead to -10; a position before the start is refused
    // with 131.
    to.QuadPart = -20;
    EXPECT_FALSE(SetFilePointerEx(h, to, nullptr, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), 131u);

    // Writing past the end fills the gap with zeros; SetEndOfFile cuts at the pointer.
    to.QuadPart = 4;
    // Four past the end of 10 bytes is position 14, so the one byte written there makes the size
    // 15.
    ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_END));
    ASSERT_TRUE(WriteFile(h, "X", 1, &done, nullptr));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 15);
    // Cutting at pointer 3 drops everything from "3" on, the zero gap and the "X" included, which
    // leaves "012".
    to.QuadPart = 3;
    ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(FlushFileBuffers(h));
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(ReadBack(path), "012");

    // A handle opened for reading only is refused both writing and cutting, even though the file
    // itself is writable.
    HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), 5u);
    EXPECT_FALSE(SetEndOfFile(reader));
    CloseHandle(reader);
    // Both INVALID_HANDLE_VALUE and a null handle must be turned down with 6.
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), 6u);
    EXPECT_FALSE(ReadFile(nullptr, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), 6u);
}

// A transfer at an offset reads and writes there and leaves the file pointer where it stood, so
// that a thread positioning the file under a lock of its own keeps its place.
TEST(Win32File, TransfersAtAnOffsetLeaveTheFilePointer) {
    std::string path = UniqueTestPath(".bin");
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
    LARGE_INTEGER to, at;
    to.QuadPart = 2;
    // Parks the pointer at 2, a place none of the transfers below use, so any movement would show.
    ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));

    // Zeroing the structure also clears OffsetHigh, the upper half of the 64-bit offset.
    OVERLAPPED where = {};
    where.Offset = 12; // past the end: the gap reads as zeros
    // Ten bytes exist, so writing two at 12 leaves 10 and 11 as zeros and makes the file 14 bytes
    // long.
    ASSERT_TRUE(WriteFile(h, "AB", 2, &done, &where));
    EXPECT_EQ(done, 2u);
    where.Offset = 7;
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, &where)); // short at the end
    // From 7 to the end at 14 there are 7 bytes. Both strings are built with a length because the
    // two zeros inside would otherwise end them.
    EXPECT_EQ(std::string(buffer, done), std::string("789\0\0AB", 7));
    to.QuadPart = 0;
    // A move by 0 from the current position changes nothing and reports where the pointer stands.
    ASSERT_TRUE(SetFilePointerEx(h, to, &at, FILE_CURRENT));
    EXPECT_EQ(at.QuadPart, 2);
    ASSERT_TRUE(ReadFile(h, buffer, 3, &done, nullptr)); // the pointer's own reads go on
    EXPECT_EQ(std::string(buffer, done), "234");

    // An offset no file can have is refused before anything moves.
    where.Offset = 0;
    where.OffsetHigh = 0x80000000u;
    // With the top bit of the high half set, the offset is negative as a signed 64-bit number.
    EXPECT_FALSE(ReadFile(h, buffer, 1, &done, &where));
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, &where));
    EXPECT_EQ(GetLastError(), 87u);
    ASSERT_TRUE(CloseHandle(h));
    // Fourteen bytes beginning with "0" show that the refused write at that offset touched
    // nothing.
    EXPECT_EQ(ReadBack(path), std::string("0123456789\0\0AB", 14));
}

TEST(Win32File, DeleteOnCloseLeavesNoNameBehind) {
    std::string path = UniqueTestPath(".tmp");
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The name is gone while the handle is still open, not just after closing; the file lives on
    // through the handle, as the write below shows.
    EXPECT_EQ(GetFileAttributes(path.c_str()), INVALID_FILE_ATTRIBUTES);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "data", 4, &done, nullptr));
    CloseHandle(h);
}

TEST(Win32File, TemporaryNamesAreUniqueAndCreated) {
    char first[MAX_PATH], second[MAX_PATH];
    // With 0 as the number, the call picks a free one, creates the file and returns the number, so
    // 0 can only mean failure.
    UINT a = GetTempFileName(TestTempDir().c_str(), "orvx", 0, first);
    UINT b = GetTempFileName(TestTempDir().c_str(), "orvx", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_STRNE(first, second);
    // All four letters of the prefix appear in the name.
    EXPECT_EQ(std::string(first).find(TestTempDir() + "/orvx"), 0u);
    EXPECT_EQ(std::string(first).substr(std::string(first).size() - 4), ".tmp");
    EXPECT_NE(GetFileAttributes(first), INVALID_FILE_ATTRIBUTES);

    char named[MAX_PATH];
    // With a number given, the name is only put together: the folder need not exist, and 0x1F
    // appears as upper-case hexadecimal "1F".
    EXPECT_EQ(GetTempFileName("/nowhere", "abc", 0x1F, named), 0x1Fu);
    EXPECT_STREQ(named, "/nowhere/abc1F.tmp");
    // Picking a number means creating the file, so here the missing folder does matter.
    EXPECT_EQ(GetTempFileName((TestTempDir() + "/missing").c_str(), "abc", 0, named), 0u);
    EXPECT_EQ(GetLastError(), 3u);
}

// A plain POSIX rename replaces its target silently, so refusing with 183 unless
// MOVEFILE_REPLACE_EXISTING is given is behaviour of its own.
TEST(Win32File, MovesNeverReplaceUnlessAsked) {
    std::string from = UniqueTestPath(".a"), to = UniqueTestPath(".b");
    ASSERT_TRUE(WriteWholeFile(from, "new"));
    ASSERT_TRUE(WriteWholeFile(to, "old"));
    for (DWORD flags : {DWORD{0}, MOVEFILE_WRITE_THROUGH}) {
        EXPECT_FALSE(MoveFileEx(from.c_str(), to.c_str(), flags));
        EXPECT_EQ(GetLastError(), 183u);
        EXPECT_EQ(ReadBack(to), "old");
    }
    // Waiting for the folder to reach the disk changes nothing else.
    const std::string free = UniqueTestPath(".c");
    EXPECT_TRUE(MoveFileEx(from.c_str(), free.c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadBack(free), "new");
    // Moves the file back so that the replacing move below starts from the same two names.
    EXPECT_TRUE(MoveFileEx(free.c_str(), from.c_str(), 0));
    EXPECT_TRUE(MoveFileEx(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadBack(to), "new");
    EXPECT_EQ(GetFileAttributes(from.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Follows a file that has no name from creation through a folder handle to its link, and checks
// that linking never takes over an existing name.
TEST(Win32File, AnUnnamedFileShowsOnlyOnceLinkedAndNeverOverAnEntry) {
    std::string folderPath = UniqueTestPath(".d");
    ASSERT_EQ(::mkdir(folderPath.c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(folderPath + "/taken", "old"));
    HANDLE folder = OpenFolder(folderPath.c_str());
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    ENTRY_STATUS status;
    EXPECT_FALSE(GetEntryStatusAt(folder, "missing", FALSE, &status));
    EXPECT_EQ(GetLastError(), 2u) << "the folder is there, so only the file is missing";
    ASSERT_TRUE(GetEntryStatusAt(folder, "taken", FALSE, &status));
    EXPECT_EQ(status.size, 3u);

    // Closed without a name, it leaves nothing.
    HANDLE dropped = CreateUnnamedFile(folder);
    ASSERT_NE(dropped, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(dropped, "lost", 4, &done, nullptr));
    CloseHandle(dropped);

    HANDLE file = CreateUnnamedFile(folder);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(file, "data", 4, &done, nullptr));
    // A refused link doesn't use up the file: the same handle is linked under a free name next,
    // with its data intact.
    EXPECT_FALSE(LinkUnnamedFile(file, folder, "taken"));
    EXPECT_EQ(GetLastError(), 183u);
    EXPECT_EQ(ReadBack(folderPath + "/taken"), "old");
    EXPECT_TRUE(LinkUnnamedFile(file, folder, "fresh"));
    CloseHandle(file);
    CloseHandle(folder);
    EXPECT_EQ(ReadBack(folderPath + "/fresh"), "data");
    // ls -A also shows names starting with a dot, so a helper name left by the dropped file or by
    // the refused link would appear here.
    EXPECT_EQ(RunToolChecked({"ls", "-A", folderPath}), "fresh\ntaken\n");
}

TEST(Win32File, AFileToCopyIsRefusedWhenAnythingElseTookItsPlace) {
    std::string path = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(path, "content"));
    LARGE_INTEGER size = {};
    // The size is delivered together with the handle; "content" has 7 bytes.
    HANDLE in = OpenFileToCopy(path.c_str(), FILE_SHARE_READ | FILE_SHARE_WRITE, &size);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    EXPECT_EQ(size.QuadPart, 7);
    CloseHandle(in);

    // Opening for a copy obeys share modes as CreateFile does: a holder that shares nothing gives
    // 32.
    HANDLE exclusive = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenFileToCopy(path.c_str(), FILE_SHARE_READ, &size), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 32u);
    CloseHandle(exclusive);

    // A link and a FIFO without a writer: refused at once, the FIFO without waiting, whether
    // named by path or by name in their open folder.
    std::string folderPath = UniqueTestPath(".d");
    ASSERT_EQ(::mkdir(folderPath.c_str(), 0755), 0);
    // The link leads to an ordinary, readable file, so following it would succeed; the refusal
    // therefore concerns the link itself.
    ASSERT_EQ(::symlink(path.c_str(), (folderPath + "/link").c_str()), 0);
    // A plain POSIX open of a FIFO for reading blocks until a writer appears, which would hang
    // this test.
    ASSERT_EQ(::mkfifo((folderPath + "/fifo").c_str(), 0644), 0);
    HANDLE folder = OpenFolder(folderPath.c_str());
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    for (const char* other : {"link", "fifo"}) {
        EXPECT_EQ(OpenFileToCopy((folderPath + "/" + other).c_str(), FILE_SHARE_READ, &size),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), 5u) << other;
        EXPECT_EQ(OpenFileToCopyAt(folder, other, FILE_SHARE_READ, &size), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), 5u) << other;
    }
    EXPECT_EQ(OpenFileToCopyAt(folder, "missing", FILE_SHARE_READ, &size), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 2u);
    // A slash makes the name invalid and gives 123, rather than the 2 that looking up a missing
    // entry would give.
    EXPECT_EQ(OpenFileToCopyAt(folder, "a/b", FILE_SHARE_READ, &size), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 123u) << "a name, never a path";
    CloseHandle(folder);
}

TEST(Win32File, AnUnnamedCopyIsMadeWithItsSourcesModeAndReadsBackWhole) {
    std::string folderPath = UniqueTestPath(".d");
    ASSERT_EQ(::mkdir(folderPath.c_str(), 0755), 0);
    std::string bytes(300000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 1. A block copied to the wrong place, such as 65536 bytes off, where the value is 5, then
    // shows up in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(WriteWholeFile(folderPath + "/source", bytes));
    // Set by chmod because the mode given when a file is created is reduced by the umask.
    ASSERT_EQ(::chmod((folderPath + "/source").c_str(), 0640), 0);
    HANDLE folder = OpenFolder(folderPath.c_str());
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size = {};
    HANDLE in = OpenFileToCopyAt(folder, "source", FILE_SHARE_READ | FILE_SHARE_WRITE, &size);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    EXPECT_EQ(size.QuadPart, 300000);
    // Passing the source handle gives the new file the source's mode from the start.
    HANDLE out = CreateUnnamedFile(folder, in);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD copied = 0;
    EXPECT_TRUE(CopyFileRange(in, out, 300000, &copied));
    EXPECT_EQ(copied, 300000u);
    EXPECT_TRUE(LinkUnnamedFile(out, folder, "copy"));
    CloseHandle(out);
    CloseHandle(in);
    CloseHandle(folder);
    EXPECT_EQ(ReadBack(folderPath + "/copy"), bytes);
    struct stat st;
    ASSERT_EQ(::stat((folderPath + "/copy").c_str(), &st), 0);
    // The umask can only be read by setting it, so it is changed to 0 and put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // A mode given at creation loses the umask's bits, while chmod would ignore them. With a umask
    // of 077, 0640 becomes 0600.
    EXPECT_EQ(st.st_mode & 07777, 0640u & ~mask) << "made with the mode, without a later call";
}

TEST(Win32File, ReplaceKeepsTheReplacedFilesMode) {
    std::string target = UniqueTestPath(".a"), replacement = UniqueTestPath(".b");
    ASSERT_TRUE(WriteWholeFile(target, "old"));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(WriteWholeFile(replacement, "new"));
    // The two modes differ on purpose: renaming the replacement over the target would bring 0600
    // along, but 0640 must survive.
    ASSERT_EQ(::chmod(replacement.c_str(), 0600), 0);
    ASSERT_TRUE(ReplaceFile(target.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBack(target), "new");
    EXPECT_EQ(GetFileAttributes(replacement.c_str()), INVALID_FILE_ATTRIBUTES);
    // With no file to replace, the call fails with 2 instead of acting as a move.
    EXPECT_FALSE(
        ReplaceFile(UniqueTestPath().c_str(), target.c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), 2u);
}

TEST(Win32File, SymbolicLinksResolveToTheirFinalTarget) {
    std::string folder = UniqueTestPath(".d");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The relative target "middle" counts from the link's own folder, and middle then leads on by
    // an absolute path to real.
    ASSERT_EQ(::symlink("middle", (folder + "/first").c_str()), 0);
    ASSERT_EQ(::symlink((folder + "/real").c_str(), (folder + "/middle").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (folder + "/loop").c_str()), 0);
    std::string result;
    ASSERT_TRUE(ResolveSymbolicLinks((folder + "/first").c_str(), result));
    EXPECT_EQ(result, folder + "/real"); // need not exist
    // A path that is no link comes back unchanged, even though nothing exists there.
    ASSERT_TRUE(ResolveSymbolicLinks((folder + "/plain").c_str(), result));
    EXPECT_EQ(result, folder + "/plain");
    // A link naming itself never reaches an end, so following must stop and fail with 1921.
    EXPECT_FALSE(ResolveSymbolicLinks((folder + "/loop").c_str(), result));
    EXPECT_EQ(GetLastError(), 1921u);
}

TEST(Win32File, ZeroedRangeReadsAsZerosAndKeepsTheSize) {
    std::string path = UniqueTestPath(".bin");
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string data(20000, '\x7f');
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr));
    // Clears bytes 100 to 12099. Neither end is a multiple of 4096, so partly covered blocks must
    // be cleared to the exact byte.
    ASSERT_TRUE(ZeroFileRange(h, 100, 12000));
    EXPECT_FALSE(ZeroFileRange(h, -1, 10));
    CloseHandle(h);
    std::string back = ReadBack(path);
    ASSERT_EQ(back.size(), 20000u);
    EXPECT_EQ(back[99], '\x7f');
    // One search covers the range: starting at 100, the first byte that isn't zero must be at 100
    // + 12000 = 12100.
    EXPECT_EQ(back.find_first_not_of('\0', 100), 12100u);
}

TEST(Win32Sync, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // Starts as true, so only a refused attempt in the other thread can make it false.
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = TryEnterCriticalSection(&section); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    // The section was entered twice by this thread and is free for others only after the second
    // leave.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    std::thread again([&] {
        otherGotIt = TryEnterCriticalSection(&section);
        // The thread that entered must be the one to leave, before the section is deleted.
        if (otherGotIt)
            LeaveCriticalSection(&section);
    });
    again.join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&section);
}

// The stage counter fixes the order: at 1 the holder owns the section, and at 2 it may begin to
// let go. The short attempt in between is therefore certain to meet a held section.
TEST(Win32Sync, ATimedEnterWaitsOnTheSectionAndGivesUpAtItsTime) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    std::atomic<int> stage{0};
    int guarded = 0; // ordered by the section alone once the holder has seen stage 2
    std::thread holder([&] {
        EnterCriticalSection(&section);
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        // Gives the main thread time to be inside its long wait before the section is freed.
        Sleep(30);
        guarded = 1;
        LeaveCriticalSection(&section);
    });
    while (stage != 1)
        std::this_thread::yield();
    EXPECT_FALSE(TryEnterCriticalSectionFor(&section, 5)) << "held by another thread";
    stage = 2;
    // Freed while it waits: the wait ends with the section entered, long before its time.
    const ULONGLONG before = GetTickCount64();
    EXPECT_TRUE(TryEnterCriticalSectionFor(&section, 10000));
    // The limit lies well under the 10000 asked for, to tell being woken by the leave from running
    // out the time.
    EXPECT_LT(GetTickCount64() - before, static_cast<ULONGLONG>(ScaledTestTime(5000)));
    EXPECT_EQ(guarded, 1) << "what the holder wrote before leaving is seen by the next to enter";
    LeaveCriticalSection(&section);
    holder.join();
    DeleteCriticalSection(&section);
}

TEST(Win32Memory, StatusReportsPhysicalMemory) {
    MEMORYSTATUSEX status;
    // The caller must state the structure's size; a wrong one is refused with 87 before the real
    // call below.
    status.dwLength = 12;
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), 87u);
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    EXPECT_GT(status.ullAvailPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
}

} // namespace file_test
} // namespace
