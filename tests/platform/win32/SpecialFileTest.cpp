/*
 * Checks how the file calls treat entries that need care: a FIFO, which must be listed but not
 * opened, and names holding wildcard characters, which must be taken as they stand. Each test
 * makes its own folder, and files of different sizes show which entry a call really described.
 */
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {
namespace special_file_test {

// A FIFO without a writer would block a plain open for ever: it is described as a device and
// refused at once, for reading and for writing.
TEST(SpecialFileTest, FifosAreListedButNeverOpened) {
    std::string folder = UniqueTestPath("-fifo");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string fifo = folder + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

    // On Linux a FIFO opened for both reading and writing does not block and would succeed, so the
    // third case shows that the refusal comes from the kind of file and not from a failed open.
    for (DWORD access : {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE}) {
        ULONGLONG start = GetTickCount64();
        HANDLE file = CreateFile(fifo.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << access;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << access;
        EXPECT_LT(GetTickCount64() - start, static_cast<ULONGLONG>(ScaledTestTime(1000)));
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }

    // Comparing under a mask of both bits asks in one step that the device bit is set and the
    // directory bit is not. INVALID_FILE_ATTRIBUTES has all bits set, so a failed query does not
    // pass either.
    EXPECT_EQ(GetFileAttributes(fifo.c_str()) & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_DIRECTORY),
              FILE_ATTRIBUTE_DEVICE);
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile((folder + "/*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    bool listed = false;
    // FindFirstFile has already delivered an entry, so data is looked at before FindNextFile
    // overwrites it.
    do
        listed = listed || (std::string(data.cFileName) == "pipe" &&
                            (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE));
    while (FindNextFile(find, &data));
    FindClose(find);
    EXPECT_TRUE(listed);
}

// Names may hold "*" and "?": describing one path looks at that entry alone.
TEST(SpecialFileTest, AttributesOfAPathTakeItsNameLiterally) {
    std::string folder = UniqueTestPath("-literal");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/aXb", "twelve bytes"));
    ASSERT_TRUE(WriteWholeFile(folder + "/a*b", "three"));
    ASSERT_TRUE(WriteWholeFile(folder + "/.dot", ""));

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesEx((folder + "/a*b").c_str(), GetFileExInfoStandard, &data));
    // As a pattern "a*b" would match "aXb" too; 5 bytes, not 12, prove that the right file was
    // described.
    EXPECT_EQ(data.nFileSizeLow, 5u);
    ASSERT_TRUE(GetFileAttributesEx((folder + "/.dot").c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(GetFileAttributesEx(folder.c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(GetFileAttributesEx((folder + "/a?").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GetFileAttributesEx((folder + "/none/x").c_str(), GetFileExInfoStandard, &data));
    // A missing last component and a missing folder on the way to it give different errors.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    FILE_ID_INFO first, second;
    ASSERT_TRUE(GetFileIdInfo((folder + "/aXb").c_str(), &first));
    ASSERT_TRUE(GetFileIdInfo((folder + "/./aXb").c_str(), &second));
    // Two spellings of one path must lead to the same file id and volume, which together identify
    // a file.
    EXPECT_EQ(first.FileId, second.FileId);
    EXPECT_EQ(first.VolumeSerialNumber, second.VolumeSerialNumber);
}

} // namespace special_file_test
} // namespace
