// The registry kept in one file: keys and typed values survive a reread, names ignore case,
// sizes are reported as Windows reports them, and a damaged file is an empty hive.
#include "platform/win32/WinError.h"
#include "platform/win32/WinRegistry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
namespace registry_test {

class RegistryTest : public ::testing::Test {
protected:
    // Each test starts without a hive; the result is ignored because there may be no file to
    // remove.
    void SetUp() override { std::remove(GetRegistryFilePath().c_str()); }
};

TEST_F(RegistryTest, ValuesOfEachTypeReadBackFromTheFile) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Tessaro\\Orvalix\\Settings", 0, nullptr,
                             0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const char text[] = "/home/someone/Pictures";
    const DWORD number = 0x12345678;
    // Zeros inside and at the end show that the value is kept by its length and not cut at a
    // terminator.
    const BYTE blob[] = {0, 1, 2, 0xFF, 0};
    // The size counts the terminating null, 22 characters and 1, so 23 bytes are stored and must
    // be reported again below.
    EXPECT_EQ(RegSetValueEx(key, "TextValue", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            sizeof text),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    // A value may have no bytes at all, and then the data pointer may be null; it still exists and
    // keeps its type.
    EXPECT_EQ(RegSetValueEx(key, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    struct stat info;
    ASSERT_EQ(::stat(GetRegistryFilePath().c_str(), &info), 0);
    // The mask 0077 picks the permission bits of group and others, and none of them may be set.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the hive is the user's alone";

    // Another spelling of the same key, opened afresh.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\TESSARO\\\\orvalix\\settings\\", 0,
                           KEY_READ, &key),
              ERROR_SUCCESS);
    // The expected bytes are held in a std::string built with an explicit length, so embedded
    // zeros and the final null of the text take part in the comparison.
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    const Case cases[] = {
        {"textvalue", REG_SZ, std::string(text, sizeof text)},
        {"NUMBER", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)},
        {"Blob", REG_BINARY, std::string(reinterpret_cast<const char*>(blob), sizeof blob)},
        {"Empty", REG_BINARY, std::string()},
    };
    for (const Case& c : cases) {
        DWORD type = REG_NONE, size = 0;
        // Without a buffer the query succeeds and gives only the type and the size needed.
        ASSERT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS)
            << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        ASSERT_EQ(size, c.bytes.size()) << c.name;
        // The buffer is 4 bytes longer than the value, so the second query has to lower the size
        // it was given: for the text, room goes in as 27 and must come out as 23. Only that many
        // bytes are compared, and the filler after them is left out.
        std::string got(size + 4, '\x55');
        DWORD room = static_cast<DWORD>(got.size());
        ASSERT_EQ(RegQueryValueEx(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(got.data()),
                                  &room),
                  ERROR_SUCCESS);
        EXPECT_EQ(got.substr(0, room), c.bytes) << c.name;
    }
    // Too small a buffer: 234 and the size needed, nothing half-copied counted as success.
    BYTE small[4];
    DWORD room = sizeof small;
    EXPECT_EQ(RegQueryValueEx(key, "TextValue", nullptr, nullptr, small, &room), ERROR_MORE_DATA);
    // The 4 bytes offered come back as 23, so a caller can allocate that much and ask again.
    EXPECT_EQ(room, sizeof text);
    EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, nullptr, nullptr, &room),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(key, "blob"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key, "Blob", nullptr, nullptr, nullptr, &room), ERROR_FILE_NOT_FOUND);
    // The second delete finds nothing, which shows that the first, spelled in another case than
    // the value was set with, removed it.
    EXPECT_EQ(RegDeleteValue(key, "blob"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);

    // The keys above a created key exist; an unknown one does not.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Tessaro", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ADamagedFileIsAnEmptyHiveAndIsReplacedWhole) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    const BYTE value[] = {1, 2, 3};
    ASSERT_EQ(RegSetValueEx(key, "V", 0, REG_BINARY, value, 3), ERROR_SUCCESS);
    RegCloseKey(key);

    std::string bytes;
    // The intact bytes are kept in memory, and each damaged file below is made from them, not from
    // the damaged file before it.
    ASSERT_TRUE(ReadWholeFile(GetRegistryFilePath(), bytes));
    // The cuts run from one missing last byte down to a file of 3 bytes. In each case the key must
    // be reported as not found, and no part of the hive may be used.
    for (size_t cut : {bytes.size() - 1, size_t{20}, size_t{8}, size_t{3}}) {
        ASSERT_TRUE(WriteWholeFile(GetRegistryFilePath(), bytes.substr(0, cut)));
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
            << "cut at " << cut;
    }
    // A length field pointing far past the end is refused, not followed.
    std::string hostile = bytes;
    // Bytes 12 to 15 all become 0xFF, which reads as 4294967295 when taken as an unsigned 32-bit
    // length, while the file keeps its size.
    std::memset(hostile.data() + 12, 0xFF, 4);
    ASSERT_TRUE(WriteWholeFile(GetRegistryFilePath(), hostile));
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // Creating a key must work on top of the damaged file. The open that follows finds the key
    // only if the create left a readable hive behind.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A\\B", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace registry_test
} // namespace
